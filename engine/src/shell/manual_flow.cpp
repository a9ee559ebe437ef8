// The manual in the running program: opened from the menus and the practice pause when the
// disc's ASCII font is ready, ticked by the UI ticks and fed player 1's presses while open, and
// drawn over the front end or the battle.
#include "shell/manual_flow.h"
#include "shell/app.h"
#include "ui/fe_art.h"
#include "ui/ascii_font.h"
#include "battle/hud.h"
#include "frontend/manual.h"

namespace {

uint32_t g_last_tick;  // the UI tick count at the manual's last step

}  // namespace

int manual_open_app(tarn_app *a) {
    if (!a || !tarn_ascifont_ready(&a->fe_art.ascii) || !tarn_manual_open(&a->manual)) return 0;
    g_last_tick = a->ui_ticks;
    return 1;
}

int manual_turn(tarn_app *a) {
    if (!a || !a->manual.open) return 0;
    const uint32_t since = a->ui_ticks - g_last_tick;
    g_last_tick = a->ui_ticks;
    tarn_manual_tick(&a->manual, since <= 20 ? int(since) : 1);
    tarn_manual_input(&a->manual, a->input.p1_pressed);
    a->input.p1_pressed = a->input.p1_held = 0;
    return a->manual.cue;
}

void manual_draw_app(tarn_app *a) {
    if (!a || !a->manual.open || !tarn_ascifont_ready(&a->fe_art.ascii)) return;
    // Over a round the screen art is away: the dancer cards bring back the portraits alone.
    tarn_fe_art_ensure_portraits(&a->fe_art, a->gfx);
    tarn_manual_draw(&a->manual, a->gfx, &a->fe_art, tarn_hud_art_in_use(), &a->fe, a->ui_ticks);
}

void manual_portraits_turn(tarn_app *a) {
    if (!a) return;
    if (a->manual.open && !a->front_end_on)
        tarn_fe_art_ensure_portraits(&a->fe_art, a->gfx);
    else if (!a->fe_art.screens_loaded)
        tarn_fe_art_release_portraits(&a->fe_art, a->gfx);
}
