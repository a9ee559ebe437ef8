// The front end's music: the song its screen wants (tarn_fe_song), started when it changes and
// again when it finishes, faded out when the front end asks, and the beat its names blink to.
// A song that failed to start is not tried again until the wanted song changes; a song whose fade
// ended stays silent (settled) until the wanted song changes; while it fades it does not count as
// finished. Songs the disc does not carry may
// come from "data/song_files.bdat" (rows of song number and file, relative to the bdat file), and
// the blink's beat from "data/song_beats.bdat" (rows of song, beats per minute, offset in
// seconds). Main thread only.
#pragma once
#include <cstdint>

#include "game/cues.h"

struct tarn_app;

struct tarn_fe_music {
    int32_t song;     // the song now played for the front end; -2 none since a battle
    int32_t settled;  // the song whose fade ended, -3 none
    uint8_t failed, fading, beats_known;
    double beat_seconds, beat_offset;
    int32_t song_base;  // the music volume the fades start from
    tarn_music_fade fade;
};

// The state at start and after a battle: no song (-2), nothing settled, volume 96.
void tarn_fe_music_reset(tarn_fe_music *m);
// Whether `wanted` becomes the current song this turn (the caller then plays it, or stops the
// music for a negative one): it differs from the settled song, the music player exists, it is not
// -3, and it differs from the current song or is that song, 0 or more, did not fail and finished.
// A wanted song other than the settled one also clears the settled song. On 1 the song is current
// with its failure, beat and fade state cleared.
int tarn_fe_music_wants(tarn_fe_music *m, int wanted, int have_music, int finished);
// The names' blink for the heard music position p: -1 unless the beat is known, the music exists,
// the current song is 0 or more and neither failed nor finished, and the position is known; then
// 1 on an even beat since the offset, 0 on an odd one, -1 before the offset.
int tarn_fe_music_blink(const tarn_fe_music *m, int have_music, int finished, int heard_known, double p);

// One front-end frame's music: the front end's fade request, the fade's ticks, the wanted song and
// the name blink.
void fe_music_frame(tarn_app *app, int game_ticks);
