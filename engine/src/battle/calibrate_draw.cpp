// The calibration screen's picture: three list rows (the delay with its slider, Apply, Discard)
// through the list look, and under them the sweep bar: a grey field as large as the practice
// bar, the green mark at three quarters, the white line at the sweep's place and a yellow frame.
#include "battle/calibrate.h"

#include "ui/fe_art.h"
#include "ui/list_look.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/pages.h"

#include <cstdio>

namespace {

void frame(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb) {
    fill_blend(gfx, x, y, w, 2, rgb, 0);
    fill_blend(gfx, x, y + h - 2, w, 2, rgb, 0);
    fill_blend(gfx, x, y + 2, 2, h - 4, rgb, 0);
    fill_blend(gfx, x + w - 2, y + 2, 2, h - 4, rgb, 0);
}

void sweep_bar(const tarn_calibrate *c, tarn_gfx *gfx, double now) {
    const int16_t *size = tarn_layv("practice.bar"), *bar = tarn_layv("calibrate.bar");
    const int w = size[3], h = size[4];
    if (w < 4 || h < 4) return;
    const int x = (tarn_gfx_width(gfx) - w) / 2, y = tarn_gfx_view_bottom(gfx) - bar[0];
    // In front of the list screen's plates.
    const tarn_fe_draw_state saved = tarn_fe_ds;
    tarn_fe_ds.depth = 0;
    tarn_fe_ds.shade = 128;
    fill_blend(gfx, x, y, w, h, 0x808080, 2);
    const int mark = bar[1];
    fill_blend(gfx, x + w * 3 / 4 - mark / 2, y, mark, h, 0x00a825, 0);
    const int at = int(tarn_calibrate_line(c, now) * (w - 2));
    fill_blend(gfx, x + at, y, 2, h, 0xffffff, 0);
    frame(gfx, x, y, w, h, 0xffff00);
    tarn_fe_ds = saved;
}

}  // namespace

int tarn_calibrate_draw_art(const tarn_calibrate *c, tarn_gfx *gfx, const tarn_fe_art *art, int tick, double now) {
    if (!c || !c->open || !gfx) return 0;
    char value[24];
    snprintf(value, sizeof value, "%d MS", c->delay);
    tarn_list_widget slider{};
    slider.kind = TARN_LW_SLIDER;
    slider.permille = tarn_calibrate_permille(c->delay);
    slider.current = -1;
    tarn_list_row rows[3] = {};
    rows[0].label = tarn_text("calibrate.delay");
    rows[0].value = value;
    rows[0].widget = &slider;
    rows[1].label = tarn_text("calibrate.apply");
    rows[2].label = tarn_text("calibrate.discard");
    for (tarn_list_row &r : rows) r.enabled = 1;
    if (!tarn_fe_draw_list(art, gfx, tick, tarn_text("calibrate.title"), rows, 3, c->focus)) return 0;
    sweep_bar(c, gfx, now);
    return 1;
}
