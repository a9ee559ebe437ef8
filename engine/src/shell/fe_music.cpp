// The front end's music over the program's one music player.
#include "shell/fe_music.h"

#include "ui/action_bar.h"
#include "shell/app.h"
#include "format/audio_file.h"
#include "format/music.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "script/bdat.h"
#include "script/mods.h"
#include "util/core.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void tarn_fe_music_reset(tarn_fe_music *m) {
    *m = tarn_fe_music{};
    // Both marks lie outside the song numbers: -2 differs from any song of 0 or more, so the first
    // one wanted starts, and it tells fe_music_frame that a battle has just ended.
    m->song = -2;
    m->settled = -3;
    m->song_base = 96;
}

int tarn_fe_music_wants(tarn_fe_music *m, int wanted, int have_music, int finished) {
    if (wanted == m->settled) return 0;
    // Forgotten even when nothing starts below. If song 5 settled and 7 is wanted, a later return
    // to 5 plays it again.
    m->settled = -3;
    if (!have_music || wanted == -3) return 0;
    // The failed test keeps a song that cannot start from being tried again on every frame, since
    // a stopped player may keep reporting finished.
    bool again = wanted == m->song && wanted >= 0 && !m->failed && finished;
    if (wanted == m->song && !again) return 0;
    m->song = wanted;
    m->failed = m->beats_known = m->fading = 0;
    tarn_music_fade_reset(&m->fade);
    return 1;
}

int tarn_fe_music_blink(const tarn_fe_music *m, int have_music, int finished, int heard_known, double p) {
    if (!m->beats_known || !have_music || m->song < 0 || m->failed || finished || !heard_known) return -1;
    // Written as a negated comparison so that a NaN beat length is refused too, along with zero
    // and negative ones, before the division below.
    if (!(m->beat_seconds > 0) || p < m->beat_offset) return -1;
    // With 0.5 s beats and an offset of 0.2, position 1.3 gives floor(2.2) = 2, an even beat, so
    // 1; position 0.8 gives floor(1.2) = 1, so 0.
    double beats = std::floor((p - m->beat_offset) / m->beat_seconds);
    return std::fmod(beats, 2.0) == 0.0 ? 1 : 0;
}

namespace {

// A row of "songs" naming the song's file, played through the music player; 1 when it plays.
// Only a regular file is opened: the name comes from a data file a mod may bring.
int play_song_file(tarn_music *music, int song) {
    char path[1200];
    tarn_engine_file("data/song_files.bdat", path, sizeof path);
    if (!path[0]) return 0;
    char err[256] = "";
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f) {
        if (err[0]) tarn_log_at(TARN_LOG_ERROR, "music: %s\n", err);
        return 0;
    }
    int played = 0;
    int s = bdat_section(f, "songs");
    if (s >= 0 && bdat_columns(f, s) == 2) {
        for (int r = 0; r < bdat_rows(f, s); r++) {
            char number[32], name[600];
            if (!bdat_row_text(f, s, r, 0, number, sizeof number)) continue;
            // Base 0 lets the table write numbers in decimal, in hex with 0x, or in octal with a
            // leading 0: "0x10" is song 16.
            if (strtol(number, nullptr, 0) != song) continue;
            // The first row with the song's number decides: without a readable name the search
            // ends and the song counts as not played.
            if (!bdat_row_text(f, s, r, 1, name, sizeof name)) break;
            const char *slash = strrchr(path, '/');
            char file[1800];
            // The name is joined to the bdat file's own folder: "x/data/song_files.bdat" and
            // "a.wav" give "x/data/a.wav"; a path without a slash gives "./a.wav".
            snprintf(file, sizeof file, "%.*s/%s", slash ? (int)(slash - path) : 1, slash ? path : ".", name);
            played = tarn_music_play_file(music, file);
            printf("music: song %d from %s%s\n", song, file, played ? "" : " (does not play)");
            break;
        }
    }
    bdat_free(f);
    return played;
}

// The song's beat from "data/song_beats.bdat": the first row of the song with a tempo above 0.
void read_beats(tarn_fe_music *m, int song) {
    // Cleared first, so every early return below leaves the song without a blink rather than with
    // the previous song's beat.
    m->beats_known = 0;
    char path[1200];
    tarn_engine_file("data/song_beats.bdat", path, sizeof path);
    if (!path[0]) return;
    char err[256] = "";
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f) return;
    int s = bdat_section(f, "beats");
    if (s >= 0 && bdat_columns(f, s) == 3) {
        for (int r = 0; r < bdat_rows(f, s); r++) {
            char number[32], bpm[32], offset[32];
            if (!bdat_row_text(f, s, r, 0, number, sizeof number) ||
                !bdat_row_text(f, s, r, 1, bpm, sizeof bpm) ||
                !bdat_row_text(f, s, r, 2, offset, sizeof offset))
                continue;
            double tempo = strtod(bpm, nullptr);
            if (strtol(number, nullptr, 0) != song || !(tempo > 0)) continue;
            // Seconds per beat: a tempo of 120 gives 0.5.
            m->beat_seconds = 60.0 / tempo;
            m->beat_offset = strtod(offset, nullptr);
            m->beats_known = 1;
            break;
        }
    }
    bdat_free(f);
}

}  // namespace

// The order matters: the fade runs first, so that the finished test sees whether it is still
// going; then the wanted song is settled, and the blink is worked out last from the song that is
// now current.
void fe_music_frame(tarn_app *a, int game_ticks) {
    tarn_fe_music *m = &a->fe_music;
    tarn_music *music = a->music_player;
    tarn_platform *p = &a->platform;
    // Just back from a battle: the round's last voices go.
    if (m->song == -2) {
        // Repeats each frame until tarn_fe_music_wants accepts a song, which is what moves the
        // song off -2.
        tarn_platform_stop_slot(p, 21);
        tarn_platform_stop_slot(p, 22);
    }
    int wanted = tarn_fe_song(&a->fe);
    if (a->fe.music_fade > 0) {
        tarn_music_fade_start(&m->fade, a->fe.music_fade & 255);
        // The request is spent here, or the fade would start over on every frame.
        a->fe.music_fade = 0;
        m->fading = 1;
    }
    if (m->fading && music) {
        for (int i = 0; i < game_ticks && m->fading; i++) {
            int volume = m->song_base;
            int r = tarn_music_fade_tick(&m->fade, m->song_base, &volume);
            if (r == 2) {
                // The fade stays on after the stop; a later tick with another result ends it.
                tarn_music_stop(music);
            } else if (r == 1) {
                tarn_platform_set_music_volume(p, volume);
            } else {
                tarn_platform_set_music_volume(p, m->song_base);
                m->fading = 0;
                // The player is stopped but the song is still the wanted one; marking it settled
                // makes tarn_fe_music_wants refuse to restart it.
                m->settled = m->song;
            }
        }
    }
    // A song stopped by its fade has not finished: it settles silent instead of starting again.
    bool finished = music && tarn_music_finished(music) && !m->fading;
    if (tarn_fe_music_wants(m, wanted, music != nullptr, finished)) {
        // The player's own song comes first; the file table is read only when that does not play.
        int playing = wanted >= 0 && (tarn_music_play(music, wanted) || play_song_file(music, wanted));
        if (playing) {
            read_beats(m, wanted);
            tarn_platform_set_music(p, music);
            m->song_base = 96;
            // A new song can cut a fade short, leaving the platform at a lowered volume, so the
            // level is set again along with the base.
            tarn_platform_set_music_volume(p, 96);
        } else {
            // Reached for a negative wanted song or one that did not start; music is not null
            // here, as tarn_fe_music_wants answers 0 without a player.
            tarn_music_stop(music);
            if (wanted >= 0) m->failed = 1;
        }
    }
    double heard = 0;
    int known = music ? tarn_platform_music_heard(p, &heard) : 0;
    // Asked again because the song may have been started or stopped above, and this time without
    // the fade's exception.
    finished = music && tarn_music_finished(music);
    tarn_fe_set_name_blink(tarn_fe_music_blink(m, music != nullptr, finished, known, heard));
    tarn_fe_set_name_grid_off(tarn_platform_name_keyboard_shown(p));
}
