// The boot logos: the sequence's length per edition (151 ticks a logo on PAL, 181 on NTSC-U and
// the Japanese edition, 5 logos or 4), the fade at each phase, the skip (ignored on a tick that
// changes the phase), and the drawing of a logo from the kit's synthetic art: its halves and its
// subtractive fade as polygons, and a whole picture pinned by its FNV-64.
#include "frontend/logos.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/edition.h"
#include "support/screen_art_env.h"
#include "support/poly_dump.h"

namespace {

struct edition_case {
    tarn_region region;
    int logos, ticks_per_logo, ramp;
};
const edition_case editions[] = {
    {TARN_REGION_PAL, 5, 151, 50}, {TARN_REGION_NTSC, 5, 181, 60}, {TARN_REGION_JA, 4, 181, 60}};

struct region_scope {
    explicit region_scope(tarn_region r) { tarn_region_set(r); }
    ~region_scope() { tarn_region_set(TARN_REGION_PAL); }
};

}  // namespace

// Every logo takes 50 + 1 + 50 + 50 ticks (60 + 1 + 60 + 60 on NTSC); the fade is 255 on the
// tick a logo begins, still above 0 on the last tick of its fade-in, 0 while it shows, and rises
// through the fade-out.
TEST(Logos, EachLogoTakesItsTicksAndFadesInAndOut) {
    for (const edition_case &e : editions) {
        SCOPED_TRACE(tarn_region_name(e.region));
        region_scope scope(e.region);
        tarn_logos l;
        tarn_logos_init(&l);
        EXPECT_EQ(tarn_logos_fade(&l), 255);
        int ticks = 0;
        std::vector<int> starts;
        int last_index = 0;
        while (!tarn_logos_done(&l) && ticks < 10000) {
            const tarn_logos before = l;
            tarn_logos_tick(&l, 0);
            ticks++;
            if (!tarn_logos_done(&l) && l.index != last_index) {
                starts.push_back(ticks);
                last_index = l.index;
                EXPECT_EQ(l.phase, 0);
                EXPECT_EQ(tarn_logos_fade(&l), 255);
            }
            if (before.phase == 0 && l.phase == 1) {
                EXPECT_GT(tarn_logos_fade(&before), 0);
            }
            if (l.phase == 1 || l.phase == 2) {
                EXPECT_EQ(tarn_logos_fade(&l), 0);
            }
        }
        EXPECT_EQ(ticks, e.logos * e.ticks_per_logo);
        ASSERT_EQ(int(starts.size()), e.logos - 1);
        for (int i = 0; i < e.logos - 1; i++) EXPECT_EQ(starts[size_t(i)], (i + 1) * e.ticks_per_logo);
        // The phases' lengths within one logo.
        tarn_logos_init(&l);
        int phase_ticks[4] = {};
        for (int t = 0; t < e.ticks_per_logo; t++) {
            phase_ticks[l.phase]++;
            tarn_logos_tick(&l, 0);
        }
        EXPECT_EQ(phase_ticks[0], e.ramp);
        EXPECT_EQ(phase_ticks[1], 1);
        EXPECT_EQ(phase_ticks[2], e.ramp);
        EXPECT_EQ(phase_ticks[3], e.ramp);
        EXPECT_EQ(l.index, 1);
        // The fade-out's value: f = ticks x 255 / ramp.
        tarn_logos out{0, 3, e.ramp / 2};
        EXPECT_EQ(tarn_logos_fade(&out), e.ramp / 2 * 255 / e.ramp);
    }
}

// A skip ends the sequence on a tick that stays in its phase, not on one that changes it.
TEST(Logos, ASkipEndsTheSequenceOnAQuietTick) {
    tarn_logos l;
    tarn_logos_init(&l);
    tarn_logos_tick(&l, 1);
    EXPECT_TRUE(tarn_logos_done(&l));
    tarn_logos_init(&l);
    for (int t = 0; t < 49; t++) tarn_logos_tick(&l, 0);
    ASSERT_EQ(l.phase, 0);
    tarn_logos_tick(&l, 1);  // the count had reached 49: the phase changes and the skip is lost
    EXPECT_FALSE(tarn_logos_done(&l));
    EXPECT_EQ(l.phase, 1);
    tarn_logos_tick(&l, 1);  // phase 1's only tick changes the phase too
    EXPECT_EQ(l.phase, 2);
    EXPECT_FALSE(tarn_logos_done(&l));
    tarn_logos_tick(&l, 1);
    EXPECT_TRUE(tarn_logos_done(&l));
    tarn_logos_tick(&l, 0);
    EXPECT_TRUE(tarn_logos_done(&l));
}

// Logo 1's halves are art "logo" 2 and 3 at "logo.half_x" (0 and 256) in the column of a wide
// screen, each as wide as its texture; a fade adds the subtractive black over the column.
TEST(Logos, TheLogoIsItsTwoHalvesUnderItsFade) {
    screen_art_env env(640);
    ASSERT_NE(env.art.logos[2], 0);
    ASSERT_NE(env.art.logos[3], 0);
    for (int fade : {0, 1, 200}) {
        SCOPED_TRACE(fade);
        const auto ps = tt::poly_dump_polys_on(env.g, [&](tarn_gfx *g) { tarn_fe_draw_logo(&env.art, g, 1, fade); });
        ASSERT_EQ(ps.size(), fade ? 3u : 2u);
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(ps[size_t(k)].tex, env.art.logos[2 + k]);
            EXPECT_FLOAT_EQ(ps[size_t(k)].x[0], float(64 + 256 * k));
            EXPECT_FLOAT_EQ(ps[size_t(k)].x[1] - ps[size_t(k)].x[0], float(env.art.logo_w[2 + k]));
            EXPECT_FLOAT_EQ(ps[size_t(k)].y[2] - ps[size_t(k)].y[0], 256);
            EXPECT_EQ(ps[size_t(k)].rgb[0], 0x808080u);
        }
        if (!fade) continue;
        EXPECT_EQ(ps[2].blend, 2);
        EXPECT_EQ(ps[2].tex, 0);
        EXPECT_FLOAT_EQ(ps[2].x[0], 64);
        EXPECT_FLOAT_EQ(ps[2].x[1], 576);
        EXPECT_EQ(ps[2].rgb[0], unsigned(fade) * 0x010101u);
    }
    for (int index : {-1, 5}) {
        const auto ps = tt::poly_dump_polys_on(env.g, [&](tarn_gfx *g) { tarn_fe_draw_logo(&env.art, g, index, 100); });
        EXPECT_TRUE(ps.empty()) << index;
    }
}

// Logo 0 half faded in, as the software renderer draws it, looked at once and pinned.
TEST(Logos, PictureOfALogo) {
    screen_art_env env;
    tarn_gfx_begin(env.g, 0);
    tarn_fe_draw_logo(&env.art, env.g, 0, 96);
    tarn_gfx_end(env.g);
    env.show("logo0");
    EXPECT_EQ(env.hash(), 15475211049570888112ull);
}
