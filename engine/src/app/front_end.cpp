// The front end's first form: a plain picture in the console's 512-unit drawing space, and the
// input turn that hands each finished frame to the presentation.
#include "app/front_end.h"

#include "app/app.h"
#include "app/frame_trace.h"
#include "format/music.h"
#include "app/loop.h"
#include "gfx/gfx.h"
#include "util/core.h"

#include <cstdio>
#include <cstring>

void tarn_fe_draw(tarn_fe *, tarn_gfx *gfx) {
    int32_t w = tarn_gfx_width(gfx), h = tarn_gfx_height(gfx);
    tarn_gfx_draw_rect(gfx, 0, 0, w, h, 0x101828);
    tarn_gfx_draw_rect(gfx, 0, h * 3 / 8, w, h / 4, 0x304878);
    tarn_gfx_draw_rect(gfx, 0, h * 3 / 8 + h / 4 - 2, w, 2, 0xC0D0F0);
}

void end_frame(tarn_gfx *gfx) { tarn_gfx_end(gfx); }

void notice_set(tarn_app *app, const char *line1, const char *line2, const char *line3) {
    if (!app) return;
    const char *in[3] = {line1, line2, line3};
    for (int i = 0; i < 3; i++) snprintf(app->notice[i], sizeof app->notice[i], "%.71s", in[i] ? in[i] : "");
    app->notice[3][0] = 0;
    app->notice_deadline_us = tarn_platform_micros() + 7000000;
    tarn_log_at(TARN_LOG_INFO, "notice: %s%s%s%s%s\n", app->notice[0], app->notice[1][0] ? " / " : "",
                app->notice[1], app->notice[2][0] ? " / " : "", app->notice[2]);
}

void pace_console(tarn_app *) {}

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
