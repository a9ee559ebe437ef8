/*
 * Checks the arithmetic that places a frame inside a drawable, without opening a window. A zeroed
 * tarn_platform gets just the inputs a case needs, tarn_platform_fit_picture writes the picture,
 * density and hinge fields back into it, and the tests compare those. The hinge parser, size
 * limits, mode list and environment choices are driven through plain arguments. Two tests set
 * environment variables: the hinge test removes its own again, and the mobile test runs in a
 * separate process.
 */
#include "platform/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Everything not set here stays zero, and the tests rely on that: aspect 0 takes the frame's own
// shape, and no inset applies.
tarn_platform frame_of(int w, int h, int fit, int unit) {
    tarn_platform p{};
    p.frame_width = w;
    p.frame_height = h;
    p.fit_mode = fit;
    p.integer_unit = unit;
    return p;
}

struct fit_case {
    const char *what;
    int fw, fh, fit, unit;
    float aspect;
    int W, H;
    tarn_rect want;
};

}  // namespace

TEST(Picture, FitModes) {
    // Whole multiples: 1080 / 240 gives 4, so the picture is 960 high and 1280 wide, with (1920 -
    // 1280) / 2 = 320 at the left. In 300 x 200 not even one unit fits, so the plain fit stays:
    // 200 x 4 / 3 rounds to 267, and the left margin of 16.5 drops to 16.
    const fit_case cases[] = {
        {"aspect kept", 320, 240, 0, 240, 0, 1920, 1080, {240, 0, 1440, 1080}},
        {"whole multiples of the unit", 320, 240, 1, 240, 0, 1920, 1080, {320, 60, 1280, 960}},
        {"unit 0 means the frame height", 320, 240, 1, 0, 0, 1920, 1080, {320, 60, 1280, 960}},
        {"stretched", 320, 240, 2, 240, 0, 1920, 1080, {0, 0, 1920, 1080}},
        {"smaller than one unit keeps the fitted size", 320, 240, 1, 240, 0, 300, 200, {16, 0, 267, 200}},
        {"wider frame in a tall drawable", 640, 240, 0, 240, 0, 1000, 1000, {0, 312, 1000, 375}},
        {"the aspect setting wins over the frame's", 512, 240, 0, 240, 4.0f / 3.0f, 1920, 1080, {240, 0, 1440, 1080}},
        {"no frame height: the whole drawable", 320, 0, 0, 0, 0, 800, 600, {0, 0, 800, 600}},
        {"empty drawable", 320, 240, 0, 240, 0, 0, 0, {0, 0, 0, 0}},
    };
    for (const fit_case &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_platform p = frame_of(c.fw, c.fh, c.fit, c.unit);
        p.aspect = c.aspect;
        tarn_platform_fit_picture(&p, c.W, c.H);
        EXPECT_EQ(p.picture_x, c.want.x);
        EXPECT_EQ(p.picture_y, c.want.y);
        EXPECT_EQ(p.picture_w, c.want.w);
        EXPECT_EQ(p.picture_h, c.want.h);
    }
    // Nothing to compare: a null platform just has to return.
    tarn_platform_fit_picture(nullptr, 100, 100);
}

TEST(Picture, DensityFollowsTheWindowSize) {
    tarn_platform p = frame_of(320, 240, 1, 240);
    p.window_width = 640;
    p.window_height = 480;
    // Density is drawable pixels per window unit: 1280 / 640 = 2.
    tarn_platform_fit_picture(&p, 1280, 960);
    EXPECT_FLOAT_EQ(p.density_x, 2.0f);
    EXPECT_FLOAT_EQ(p.density_y, 2.0f);
    // A window width of 0 must give density 1 instead of a division by zero.
    p.window_width = 0;
    tarn_platform_fit_picture(&p, 1280, 960);
    EXPECT_FLOAT_EQ(p.density_x, 1.0f);
}

TEST(Picture, HingeParse) {
    // The fraction names the band's centre: 0.5 of 2000 is 1000, less half of 40 gives y 980. Four
    // numbers are the rectangle itself, and its direction follows from the side it spans.
    struct hinge_case {
        const char *text;
        int W, H, ok, across;
        tarn_rect want;
    } cases[] = {
        {"across 0.5, 40", 1080, 2000, 1, 1, {0, 980, 1080, 40}},
        {"across 0.5 , 40", 1080, 2000, 1, 1, {0, 980, 1080, 40}},
        {"along 0.5, 30", 2000, 1000, 1, 0, {985, 0, 30, 1000}},
        {"0, 500, 1080, 40", 1080, 2000, 1, 1, {0, 500, 1080, 40}},
        {"990,0,20,1000", 2000, 1000, 1, 0, {990, 0, 20, 1000}},
        // A band that does not reach across 90 % of the screen is no hinge.
        {"10, 500, 900, 40", 1080, 2000, 0, 0, {}},
        // Touching an edge is no hinge either.
        {"across 0, 40", 1080, 2000, 0, 0, {}},
        {"0, 1960, 1080, 40", 1080, 2000, 0, 0, {}},
        {"along 0.5", 2000, 1000, 0, 0, {}},
        {"across nan, 40", 1080, 2000, 0, 0, {}},
        {"across 1e300, 40", 1080, 2000, 0, 0, {}},
        {"1, 2, 3", 1080, 2000, 0, 0, {}},
        {"99999999999, 1, 1, 1", 1080, 2000, 0, 0, {}},
        {"", 1080, 2000, 0, 0, {}},
        {nullptr, 1080, 2000, 0, 0, {}},
    };
    for (const hinge_case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // The sevens show that a refused text still overwrites both outputs with zeros.
        tarn_rect r{7, 7, 7, 7};
        int across = 7;
        EXPECT_EQ(tarn_hinge_parse(c.text, c.W, c.H, &r, &across), c.ok);
        EXPECT_EQ(across, c.across);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

TEST(Picture, HingeFitsThePictureBeforeIt) {
    setenv("TARN_HINGE", "across 0.5, 40", 1);
    tarn_platform p = frame_of(320, 240, 1, 240);
    testing::internal::CaptureStderr();
    tarn_platform_fit_picture(&p, 1080, 2000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.hinge_y, 980);
    EXPECT_EQ(p.hinge_h, 40);
    EXPECT_EQ(p.hinge_across, 1);
    // The upper 1080 x 980 takes the picture, without integer scaling.
    EXPECT_EQ(p.picture_x, 0);
    EXPECT_EQ(p.picture_y, 0);
    EXPECT_EQ(p.picture_w, 1080);
    // 1080 x 3 / 4 = 810; whole multiples of 240 would have stopped at 720.
    EXPECT_EQ(p.picture_h, 810);
    EXPECT_EQ(err, "hinge: across at 0,980 1080x40 in 1080x2000, picture 0,0 1080x810\n");

    // The same hinge and size again: nothing more is reported; its going away is.
    testing::internal::CaptureStderr();
    tarn_platform_fit_picture(&p, 1080, 2000);
    // The variable is read again at each fit, so removing it takes effect in the next call. One
    // capture spans both calls, which proves the repeated one silent.
    unsetenv("TARN_HINGE");
    tarn_platform_fit_picture(&p, 1080, 2000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hinge: none in 1080x2000\n");
}

TEST(Picture, AlongHingeCentresInTheLeftPart) {
    int x, y, w, h;
    // The left part is 985 wide, so the height is 985 x 3 / 4, rounded to 739. Centring gives y
    // 130, already below the inset of 50.
    tarn_hinge_fit(tarn_rect{985, 0, 30, 1000}, 0, 2000, 1000, 50, &x, &y, &w, &h, 4.0f / 3.0f);
    EXPECT_EQ(w, 985);
    EXPECT_EQ(h, 739);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 130);
    // Across, the inset pushes the picture down only as far as the band allows.
    tarn_hinge_fit(tarn_rect{0, 980, 1080, 40}, 1, 1080, 2000, 500, &x, &y, &w, &h, 4.0f / 3.0f);
    // The band starts at 980 and the picture is 810 high, so y stops at 170 although the inset
    // asks for 500.
    EXPECT_EQ(y, 170);
}

TEST(Picture, WindowSizeFit) {
    // The longer side is capped at 16384 and the other shrinks with it: 10000 x 16384 / 40000 =
    // 4096. Neither side goes below 1, even when scaling or the input would.
    struct size_case {
        int w, h, want_w, want_h;
    } cases[] = {
        {40000, 10000, 16384, 4096}, {10000, 40000, 4096, 16384}, {16384, 16384, 16384, 16384},
        {0, -5, 1, 1},               {100000, 1, 16384, 1},       {640, 480, 640, 480},
    };
    for (const size_case &c : cases) {
        int w = c.w, h = c.h;
        tarn_window_size_fit(&w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
}

TEST(Picture, DisplayModesListedOnce) {
    tarn_display_mode m[3];
    int n = 0;
    n = tarn_display_mode_add(m, n, 3, 1920, 1080, 60.0f);
    // 59.94 rounds to the 60 already listed, so the count stays at 1. The fourth distinct mode,
    // 800 x 600, finds the array full and is dropped.
    n = tarn_display_mode_add(m, n, 3, 1920, 1080, 59.94f);
    n = tarn_display_mode_add(m, n, 3, 1920, 1080, 50.0f);
    n = tarn_display_mode_add(m, n, 3, 1280, 720, 60.0f);
    n = tarn_display_mode_add(m, n, 3, 800, 600, 60.0f);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(m[0].refresh, 60);
    EXPECT_EQ(m[1].refresh, 50);
    EXPECT_EQ(m[2].width, 1280);
}

TEST(Picture, EnvironmentChoices) {
    // Numbers are clamped to 1 to 3; missing or unreadable text gives 3.
    struct ring_case {
        const char *text;
        int want;
    } rings[] = {{nullptr, 3}, {"", 3}, {"7", 3}, {"0", 1}, {"-4", 1}, {"2", 2}, {"x", 3}};
    for (const ring_case &c : rings) EXPECT_EQ(tarn_platform_ring_length(c.text), c.want) << (c.text ? c.text : "null");

    // Each order is a permutation, so the kinds not asked for remain as fallbacks.
    struct order_case {
        const char *gles;
        int a, b, c;
    } orders[] = {{nullptr, 0, 1, 2}, {"", 0, 1, 2}, {"0", 0, 1, 2}, {"1", 1, 0, 2}, {"yes", 1, 0, 2}, {"2", 2, 1, 0}};
    for (const order_case &c : orders) {
        int o[3];
        tarn_platform_gl_order(c.gles, o);
        EXPECT_EQ(o[0], c.a) << (c.gles ? c.gles : "null");
        EXPECT_EQ(o[1], c.b);
        EXPECT_EQ(o[2], c.c);
    }
}

TEST(Picture, MobileMovesThePictureUpUnderTheInset) {
    if (tt::rerun_alone()) return;  // the value is read once a process
    // Must come before the first question about mobile, whose answer then holds for the process.
    setenv("TARN_MOBILE_SIM", "1", 1);
    EXPECT_EQ(tarn_platform_mobile(), 1);
    tarn_platform p = frame_of(320, 240, 0, 240);
    p.inset_top = 90;
    tarn_platform_fit_picture(&p, 1080, 2000);
    EXPECT_EQ(p.picture_h, 810);
    // Centred, the picture would start at (2000 - 810) / 2 = 595; on mobile it starts right at the
    // inset.
    EXPECT_EQ(p.picture_y, 90);
}
