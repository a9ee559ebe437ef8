// The application's side of the cue contract and the round's music: the cue sink that hands the
// battle's and the front end's cues to a sound player, the two player adapters that pass a cue's
// samples to the platform mixer, the staging's voice-control hook, the select screen's player,
// the start of a round's music with its base volume, and the run tracker's end report. The
// players and the music statics are file-level state of the run. Main thread; the mixer is reached
// only through the platform layer, which takes the audio stream's lock.
#pragma once
#include <cstdint>

struct tarn_cue;
struct tarn_music;
struct tarn_platform;
struct tarn_run;
struct tarn_sfx;
struct tarn_assets;
struct tarn_setup;
struct tarn_custom_stage;

// The cue sink's user record: the round's sound player and the front end's (either may be null).
struct tarn_cue_players {
    tarn_sfx *battle;
    tarn_sfx *front;
};

// The one record of the run, handed to tarn_cue_set_sink with battle_cue.
tarn_cue_players *tarn_cue_players_get(void);
void battle_cue(void *user, const tarn_cue *cue);

// The adapters every player the application makes uses; the user is the platform.
void sfx_play(void *platform, int slot, const int16_t *samples, uint32_t frames, uint32_t rate, int volume);
void sfx_play_ex(void *platform, int slot, const int16_t *samples, uint32_t frames, uint32_t rate, int loop_start,
                 int left, int right);
// The staging's voice-control hook: a negative left volume stops the slot, else both volumes are
// scaled by the round player's pan gains of the slot and set.
void voice_ctl(void *user, int slot, int left, int right);
// The set-up of every player: master volume = the stage's volume (80 when 0 or less) over 80, the
// two adapters over the platform. Stage -1 is no stage (80 over 80).
void tarn_player_setup(tarn_sfx *sfx, tarn_platform *platform, int stage);

// The stage's volume level (80 is unity; 0 or less means 80) and alternate-song volume (225 is
// unity; 0 or less means 225), 0 and 0 for no stage.
void tarn_stage_volumes(int stage, int *volume, int *alt_volume);
// The music's base volume for a stage volume and an alternate-song volume (225 unity): alt x
// (volume x 96 / 80) / 225, 96 x alt / 225 for a volume of 0 or less, clamped to the mixer's 0..128.
int tarn_music_base(int volume, int alt_volume);
// The base a song request gives: (vol x alt / 225) x 155 / 127 in integer steps, clamped to 0..128.
int tarn_music_request_base(int volume, int alt_volume);

// The select screen's player over "DFS1/SELECT_E.BPE" sound entry 0, or the engine's own front-end
// sounds when the game data has none; null when neither exists.
tarn_sfx *load_select_sounds(tarn_assets *assets, tarn_platform *platform);
// The select screen's player that load_select_sounds made last (null: none).
tarn_sfx *select_sounds(void);

// Makes the front end's player again over the announcer bank the staging loads; null (and no
// front-end player) when there is none.
tarn_sfx *load_fe_sounds(tarn_setup *setup, tarn_platform *platform);

// The music statics of the round.
struct tarn_round_music {
    int32_t song_base;   // 0..128, 96 at start
    double shift;        // seconds the tutorial held the music back
    uint8_t held;        // detached until the battle's music start tick
    uint8_t sped;        // detached while the game runs at another speed than 1x
};
tarn_round_music *tarn_round_music_get(void);

// 1 when the stage plays a music file of its own (a custom stage naming one, "@chart" included)
// instead of a song of the disc; the stage's definition then goes to *def (may be null).
int tarn_stage_own_music(int stage, tarn_custom_stage *def);

// Starts the round's music for song (-1 the stage's own) and stage: a custom stage's music file
// or chart-made track, else the song of the stage's channel. *out (may be null) gets the song
// number played, -1 for a file or none. 1 when music plays.
int start_round_music(tarn_music *music, int song, int stage, int *out);

// 1 when TARN_TIMING_LOG asks for the timings of the round's reads, build and song start.
int tarn_timing_log_on(void);

// A custom stage's own music: "@chart" plays the track made from the chart of the stage's song
// (its alternate song when that is chosen), any other name a regular file played whole (a
// folder, device or pipe named by mod data is refused). Attaches it at the stage's base volume and
// prints the music line; 0 with "cannot play %s" logged when it cannot play.
int tarn_round_music_file(tarn_music *music, tarn_platform *platform, int stage, const char *name);

// The run tracker's end hook: prints the run line.
void run_ended(void *user, tarn_run *run);
