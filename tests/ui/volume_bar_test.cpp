// The volume bar on an injected clock: its slide in, stay and slide out, shows that carry on from
// where the bar is, the mute stroke, the ticks' spacing rule, a held level and one pinned frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/volume_bar.h"
#include "gfx/gfx.h"
#include "support/test_support.h"
#include "util/core.h"

namespace {

uint64_t g_t;
uint64_t fake_now() { return g_t; }

constexpr uint64_t start = 5000000;
constexpr uint64_t ms = 1000;

struct bar_env {
    tarn_gfx *g = tarn_gfx_create(480, 256);
    bar_env() {
        g_t = start;
        tarn_volume_bar_reset();
        tarn_volume_bar_set_clock(fake_now);
    }
    ~bar_env() {
        tarn_volume_bar_set_clock(nullptr);
        tarn_volume_bar_reset();
        tarn_gfx_destroy(g);
    }
    const uint32_t *frame() {
        tarn_gfx_begin(g, 0);
        tarn_volume_bar_draw(g, 0, 0);
        tarn_gfx_end(g);
        return tarn_gfx_pixels(g);
    }
    uint32_t at(int x, int y) { return tarn_gfx_pixels(g)[y * 480 + x] & 0xFFFFFF; }
    int lit() {
        const uint32_t *px = frame();
        int n = 0;
        for (int i = 0; i < 480 * 256; i++) n += (px[i] & 0xFFFFFF) != 0;
        return n;
    }
};

}  // namespace

TEST(VolumeBar, SlidesInStaysAndSlidesOut) {
    bar_env env;
    EXPECT_EQ(tarn_volume_bar_hidden(), 1.0f);
    tarn_volume_bar_show(5, 10);
    struct moment {
        uint64_t after;
        float hidden;
    } moments[] = {{0, 1}, {75 * ms, 0.5f}, {150 * ms, 0}, {1350 * ms, 0}, {1425 * ms, 0.5f}, {1500 * ms, 1}};
    for (const moment &m : moments) {
        SCOPED_TRACE(m.after);
        g_t = start + m.after;
        EXPECT_NEAR(tarn_volume_bar_hidden(), m.hidden, 1e-4);
    }
}

TEST(VolumeBar, ShowsCarryOnFromWhereTheBarIs) {
    bar_env env;
    tarn_volume_bar_show(5, 10);
    // Fully in view at 0.5 s: it stays in view and the 1.35 s start again.
    g_t = start + 500 * ms;
    tarn_volume_bar_show(6, 10);
    EXPECT_EQ(tarn_volume_bar_hidden(), 0.0f);
    g_t = start + 1850 * ms;
    EXPECT_EQ(tarn_volume_bar_hidden(), 0.0f);
    g_t = start + 1925 * ms;
    EXPECT_NEAR(tarn_volume_bar_hidden(), 0.5f, 1e-4);
    // Half way out: the slide reverses from there.
    tarn_volume_bar_show(7, 10);
    EXPECT_NEAR(tarn_volume_bar_hidden(), 0.5f, 1e-4);
    g_t += 37500;
    EXPECT_NEAR(tarn_volume_bar_hidden(), 0.25f, 1e-4);
    g_t += 37500;
    EXPECT_EQ(tarn_volume_bar_hidden(), 0.0f);
    // The first draw 1.5 s after the last show hides it; the next show slides in from the top.
    g_t += 1500 * ms;
    EXPECT_EQ(env.lit(), 0);
    tarn_volume_bar_show(7, 10);
    EXPECT_EQ(tarn_volume_bar_hidden(), 1.0f);
}

TEST(VolumeBar, DrawsTheMuteStrokeTicksAndAHeldLevel) {
    bar_env env;
    // 480 wide: the panel is 150 from x 165, its top at 6 when shown; the track runs from x 185 for
    // 124 pixels around y 13.
    struct draw_case {
        const char *what;
        int32_t level, maximum;
        bool mute, ticks;
        int level_end;  // the first x past the bright level bar
    } cases[] = {
        {"half of 8", 4, 8, false, true, 185 + 62},
        {"muted", 0, 8, true, true, 185},
        {"32 steps are too close for ticks", 16, 32, false, false, 185 + 62},
        {"a level past the maximum is held to it", 50, 10, false, true, 185 + 124},
        {"a negative level is 0", -3, 10, true, true, 185},
    };
    for (const draw_case &c : cases) {
        SCOPED_TRACE(c.what);
        g_t = start;
        tarn_volume_bar_reset();
        tarn_volume_bar_show(c.level, c.maximum);
        g_t = start + 200 * ms;
        env.frame();
        EXPECT_EQ(env.at(165, 6), 0x08080Cu);  // the panel, halved over black
        EXPECT_EQ(env.at(164, 6), 0u);
        EXPECT_EQ(env.at(172, 13), 0xE0E0E0u);  // the speaker
        EXPECT_EQ(env.at(171, 7) == 0xFF4040u || env.at(172, 7) == 0xFF4040u, c.mute);
        // Along the track's middle row: bright up to the level's end, then the track colour,
        // with tick columns in the panel's colour where ticks are drawn.
        int ticks = 0;
        for (int x = 185; x < 185 + 124; x++) {
            uint32_t v = env.at(x, 13);
            if (v == 0x101018u) {
                ticks++;
                continue;
            }
            ASSERT_EQ(v, x < c.level_end ? 0xF0F0F0u : 0x404050u) << x;
        }
        EXPECT_EQ(ticks > 0, c.ticks) << ticks;
        EXPECT_NE(env.at(185 + 124, 13), 0x404050u);
    }
    // A maximum of 0 draws nothing.
    tarn_volume_bar_reset();
    tarn_volume_bar_show(0, 0);
    g_t += 200 * ms;
    EXPECT_EQ(env.lit(), 0);
}

TEST(VolumeBar, FrameIsPinned) {
    // Looked at once: a dark half-transparent panel, a grey speaker, a dark track with seven
    // ticks, three eighths of it bright, fully slid in.
    bar_env env;
    tarn_volume_bar_show(3, 8);
    g_t = start + 200 * ms;
    const uint32_t *px = env.frame();
    tt::look_png("TARN_VOLUME_PNG", "volume.png", px, 480, 32);
    EXPECT_EQ(tarn_fnv(2166136261u, px, 480 * 256 * 4), 3191430309u);
}
