// The front end's first form: the text look over the template backdrop, and the input turn that
// hands each finished frame to the presentation.
#include "app/front_end.h"

#include "app/app.h"
#include "app/fe_template.h"
#include "app/fe_text.h"
#include "app/frame_trace.h"
#include "format/music.h"
#include "app/loop.h"
#include "app/round_start.h"
#include "gfx/gfx.h"
#include "util/core.h"

#include <cstdio>
#include <cstring>

void tarn_fe_draw(tarn_fe *fe, tarn_gfx *gfx) {
    // Without the disc-art look the screens are the template backdrop under the text look.
    tarn_tpl_backdrop(gfx, tarn_gfx_width(gfx), 256);
    tarn_fe_draw_text(fe, gfx, 0);
}

// The console's requests as far as they exist: the battle request of a --battle run or a console
// line.
void pace_console(tarn_app *app) {
    if (app) serve_battle_request(app);
}

int menus_up(const tarn_app *) { return 0; }

int loop_input(tarn_app *app, int game_ticks) {
    if (!app) return 1;
    double music = app->music_player ? tarn_music_position(app->music_player) : -1.0;
    trace_loop(app->turn, game_ticks, app->front_end_on ? "front_end" : "battle",
               app->front_end_on ? nullptr : &app->fight, music);
    if (app->headless) return 0;
    if (app->frame_held)
        tarn_platform_poll_input(&app->platform);
    else
        present_frame(app, &app->platform, app->gfx);
    return tarn_platform_quit(&app->platform);
}
