// The ending movie and the credits roll of a completed run.
#include "shell/ending.h"

#include "shell/app.h"
#include "shell/battle_sound.h"
#include "frontend/credits.h"
#include "shell/end_frame.h"
#include "shell/movies.h"
#include "format/assets.h"
#include "format/music.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "util/core.h"

namespace {

// The credits song started and its length is known: the roll lasts as long as the song.
bool g_song_timed = false;

constexpr uint32_t SKIP_BUTTONS = 0x108;  // cross or START

}  // namespace

int tarn_credits_open(tarn_app *a, int scroll, int with_song) {
    if (!a) return 0;
    size_t size = 0;
    const uint8_t *file = tarn_assets_file(a->assets, "BIN1/ENDING.DBI", &size);
    // Loading comes before any flag is set, so a failed load leaves the flow, the front end and
    // the music as they were.
    if (!tarn_credits_load(&a->credit_roll, file, size)) {
        tarn_log_at(TARN_LOG_WARN, "credits: the ending overlay has no credits\n");
        return 0;
    }
    a->credit_roll.scroll = scroll;
    a->flow.credits_on = 1;
    a->front_end_on = 0;
    // Cleared before the song is tried, so a roll without a song, or whose song does not start,
    // ends by its own length and not by a flag left from an earlier roll.
    g_song_timed = false;
    if (with_song && a->music_player &&
        start_round_music(a->music_player, TARN_CREDITS_SONG, a->fight.stage, &a->round_song))
        g_song_timed = tarn_music_duration(a->music_player) > 0;
    return 1;
}

int tarn_ending_movie(tarn_app *a, int dancer) {
    const tarn_character_def *d = tarn_content_character_id(dancer);
    if (!a || !d || !d->ending_movie[0]) return 0;
    return play_movie(a, d->ending_movie);
}

int tarn_ending_start(tarn_app *a) {
    if (!a) return 0;
    // The result is ignored on purpose: a dancer without an ending movie still gets the credits.
    tarn_ending_movie(a, a->flow.chosen_dancer);
    if (!tarn_credits_open(a, 0, 1)) return 0;
    // Presses left over from before the roll would otherwise count as a skip in the first
    // tarn_credits_turn.
    a->input.p1_pressed = a->input.p2_pressed = 0;
    return 1;
}

int tarn_credits_turn(tarn_app *a, int ticks) {
    if (!a || !a->flow.credits_on) return 0;
    const int skip = (a->input.p1_pressed & SKIP_BUTTONS) != 0;
    // One press skips once: with 3 ticks and cross pressed, the calls get 1, 0, 0.
    for (int i = 0; i < ticks; i++) tarn_credits_tick(&a->credit_roll, i == 0 && skip);
    a->input.p1_pressed = a->input.p2_pressed = 0;
    a->input.p1_held = a->input.p2_held = 0;
    const tarn_credits &c = a->credit_roll;
    // With a timed song the roll's own end is ignored, so pictures that run out early do not cut
    // the song; without one, only c.ended or a skip finishes the roll.
    const bool over = c.skipped || (g_song_timed ? tarn_music_finished(a->music_player) != 0 : c.ended != 0);
    if (!over) return 0;
    tarn_music_stop(a->music_player);
    a->flow.credits_on = 0;
    g_song_timed = false;
    return 1;
}

void tarn_credits_frame(tarn_app *a, float fraction) {
    if (!a || !a->gfx) return;
    tarn_fe_art_ensure_screens(&a->fe_art, a->gfx);
    tarn_gfx_begin(a->gfx, 0);
    tarn_gfx_flat_begin(a->gfx);
    tarn_credits_draw(&a->credit_roll, &a->fe_art, a->gfx, a->credit_roll.skipped ? 0.0f : fraction);
    end_frame(a->gfx);
}
