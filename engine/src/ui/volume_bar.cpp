/*
 * Keeps one level, its maximum and two clock readings, and works out from them at each draw where
 * the bar stands, so nothing has to be stepped per frame. A show back-dates the slide to fit the
 * bar's present position; the draw turns the hidden fraction into a height and paints quads back
 * to front. The first draw after the time is up clears shown_at. The state has no lock.
 */
#include "ui/volume_bar.h"

#include "ui/shapes.h"
#include "gfx/gfx.h"
#include "platform/frame_clock.h"

namespace {

constexpr int64_t slide_us = 150000;
constexpr int64_t stay_us = 1350000;
// Equals stay_us + slide_us, so the slide up reaches 1 just as the bar expires.
constexpr int64_t gone_us = 1500000;

struct volume_state {
    int32_t level, maximum;
    uint64_t shown_at;  // 0: hidden
    uint64_t slide_start;
};

volume_state g_vol;
uint64_t (*g_now)(void) = tarn_platform_micros;

float hidden_at(uint64_t t) {
    if (!g_vol.shown_at) return 1;
    // Signed, because a show at time 0 stores shown_at as 1, ahead of the clock; unsigned, that
    // would read as a huge age.
    int64_t sliding = (int64_t)(t - g_vol.slide_start), since = (int64_t)(t - g_vol.shown_at);
    if (sliding < slide_us) return 1.0f - (float)sliding / (float)slide_us;
    if (since <= stay_us) return 0;
    if (since < gone_us) return (float)(since - stay_us) / (float)slide_us;
    return 1;
}

void quad(tarn_gfx *gfx, float x0, float x1, float x2, float x3, float y0, float y1, float y2, float y3, uint32_t rgb,
          int32_t blend = 0) {
    const float x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3};
    tarn_shape_quad(gfx, x, y, rgb, blend);
}

}  // namespace

void tarn_volume_bar_set_clock(uint64_t (*now)(void)) { g_now = now ? now : tarn_platform_micros; }

void tarn_volume_bar_reset(void) { g_vol = volume_state{}; }

float tarn_volume_bar_hidden(void) { return hidden_at(g_now()); }

void tarn_volume_bar_show(int32_t level, int32_t maximum) {
    uint64_t t = g_now();
    float a = hidden_at(t);
    if (maximum < 0) maximum = 0;
    g_vol.level = level < 0 ? 0 : level > maximum ? maximum : level;
    g_vol.maximum = maximum;
    // Half hidden (a = 0.5) sets the start 75000 us back, so hidden_at answers 0.5 again and the
    // bar slides down from there. It needs a from before the state changes.
    g_vol.slide_start = t - (uint64_t)((1.0f - a) * (float)slide_us);
    g_vol.shown_at = t ? t : 1;  // 0 means hidden
}

void tarn_volume_bar_draw(tarn_gfx *gfx, int32_t screen_width, int32_t screen_height) {
    if (!gfx || !g_vol.shown_at || g_vol.maximum < 1) return;
    uint64_t t = g_now();
    if ((int64_t)(t - g_vol.shown_at) >= gone_us) {
        g_vol.shown_at = 0;
        return;
    }
    float a = hidden_at(t);
    bool screen = screen_width >= 1 && tarn_gfx_screen_begin(gfx, screen_width, screen_height);
    int32_t w = screen ? screen_width : tarn_gfx_width(gfx), top = screen ? 0 : tarn_gfx_view_top(gfx);
    int32_t p = w / 3 < 150 ? w / 3 : 150, l = (w - p) / 2;
    // Fully hidden, y is top - 16, so the 14 high bar ends 2 above the view; fully shown, it
    // starts at top + 6.
    float y = (float)top + 6 - 22 * a, c = y + 7, s = (float)l + 6, track = (float)(p - 26), x0 = (float)l + 20;
    const int32_t max = g_vol.maximum;
    quad(gfx, (float)l, (float)(l + p), (float)(l + p), (float)l, y, y, y + 14, y + 14, 0x101018, 5);
    quad(gfx, s, s + 3, s + 3, s, c - 2, c - 2, c + 2, c + 2, 0xE0E0E0);
    quad(gfx, s + 3, s + 8, s + 8, s + 3, c - 2, c - 5, c + 5, c + 2, 0xE0E0E0);
    if (g_vol.level == 0) quad(gfx, s - 1, s, s + 10, s + 9, c - 6, c - 7, c + 6, c + 7, 0xFF4040);
    quad(gfx, x0, x0 + track, x0 + track, x0, c - 2, c - 2, c + 2, c + 2, 0x404050);
    float level = track * (float)g_vol.level / (float)max;
    quad(gfx, x0, x0 + level, x0 + level, x0, c - 2, c - 2, c + 2, c + 2, 0xF0F0F0);
    // Dividers appear only when each step is at least 4 wide: a track of 80 shows them up to a
    // maximum of 20.
    if (max > 1 && track >= 4.0f * (float)max)
        for (int32_t i = 1; i < max; i++) {
            float tx = x0 + track * (float)i / (float)max - 0.5f;
            quad(gfx, tx, tx + 1, tx + 1, tx, c - 2, c - 2, c + 2, c + 2, 0x101018);
        }
    if (screen) tarn_gfx_screen_end(gfx);
}
