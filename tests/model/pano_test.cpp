#include "model/pano.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/content.h"
#include "script/content_fixture.h"

namespace {

// Loads stage SA with the given panorama module text (empty: no panorama module) and reads it.
int def_of(const std::string &module, tarn_pano_def *out) {
    content_dirs d;
    std::string text = "[module]\nname = clear_fade\n";
    if (!module.empty()) text += "\n[module]\nname = panorama\n" + module;
    d.engine_file("data/stages/sa.bdat", text);
    EXPECT_EQ(d.load(), 1);
    return tarn_pano_def_for("SA", out);
}

TEST(Pano, DefinitionFromTheModule) {
    tarn_pano_def p;
    // No panorama module: 0, no layers, the default distances and forms.
    EXPECT_EQ(def_of("", &p), 0);
    EXPECT_EQ(p.layers, 0);
    EXPECT_EQ(p.dist[0], 4);
    EXPECT_EQ(p.dist[1], 3);
    for (const tarn_pano_form &f : p.form) {
        EXPECT_EQ(f.tall, 0);
        EXPECT_EQ(f.scroll_div, 2);
        EXPECT_EQ(f.scroll_mask, 511);
    }
    EXPECT_EQ(p.tex_count, 0);
    EXPECT_EQ(p.yaw_window_on, 0);

    // The module without keys: one layer.
    EXPECT_EQ(def_of("sky = 1\n", &p), 1);
    EXPECT_EQ(p.layers, 1);

    ASSERT_EQ(def_of("layers = 2\ndist = 7 9\nband = 1500\ntex = 3 1 4 1 5 9 2 6 "
                     "5\nafter_wall = 5\n"
                     "by_index = true\nyaw_window = 100 50 60\n",
                     &p),
              1);
    EXPECT_EQ(p.layers, 2);
    EXPECT_EQ(p.dist[0], 7);
    EXPECT_EQ(p.dist[1], 9);
    EXPECT_EQ(p.form[0].tall, 1500);  // one value sets only layer 0's tall
    EXPECT_EQ(p.form[0].scroll_div, 2);
    EXPECT_EQ(p.form[1].tall, 0);
    ASSERT_EQ(p.tex_count, 8);  // the ninth value has no entry
    EXPECT_EQ(p.tex[0], 3);
    EXPECT_EQ(p.tex[7], 6);
    EXPECT_EQ(p.after_wall, 1);
    EXPECT_EQ(p.by_index, 1);
    EXPECT_EQ(p.yaw_window_on, 1);
    EXPECT_EQ(p.yaw_window[0], 100);
    EXPECT_EQ(p.yaw_window[1], 50);
    EXPECT_EQ(p.yaw_window[2], 60);

    // A yaw window needs exactly three values; a single distance keeps layer 1's default.
    struct {
        const char *text;
        int32_t layers, dist1;
        uint8_t window;
    } cases[] = {
        {"yaw_window = 100 50\ndist = 8\n", 1, 3, 0},
        {"yaw_window = 100 50 60 70\n", 1, 3, 0},
        {"layers = 5\n", 2, 3, 0},  // two layers is all a definition holds
        {"layers = -1\n", 0, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(def_of(c.text, &p), 1);
        EXPECT_EQ(p.layers, c.layers);
        EXPECT_EQ(p.dist[1], c.dist1);
        EXPECT_EQ(p.yaw_window_on, c.window);
    }
}

struct recorded {
    std::vector<std::vector<int32_t>> points;
    bool sheared = false;
};

// A perspective of focal length 256 about (160, 120); the sheared form also turns the picture.
void project(const int32_t p[3], float *x, float *y, void *user) {
    auto *r = static_cast<recorded *>(user);
    r->points.push_back({p[0], p[1], p[2]});
    float z = float(p[2]);
    if (r->sheared) {
        *x = 160.0f + (float(p[0]) * 256.0f + float(p[1]) * 40.0f) / z;
        *y = 120.0f + (float(p[1]) * 256.0f - float(p[0]) * 30.0f) / z;
    } else {
        *x = 160.0f + float(p[0]) * 256.0f / z;
        *y = 120.0f + float(p[1]) * 256.0f / z;
    }
}

// Every segment at its point with the band's one step, up step and scale.
void expect_band(const tarn_pano_band &b, const int32_t xy[6][2], int32_t step_x, int32_t step_y, int32_t up_x,
                 int32_t up_y, int32_t scale) {
    EXPECT_EQ(b.first, -4);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const tarn_pano_segment &g = b.seg[i];
        EXPECT_EQ(g.x, xy[i][0]);
        EXPECT_EQ(g.y, xy[i][1]);
        EXPECT_EQ(g.step_x, step_x);
        EXPECT_EQ(g.step_y, step_y);
        EXPECT_EQ(g.up_x, up_x);
        EXPECT_EQ(g.up_y, up_y);
        EXPECT_EQ(g.scale, scale);
    }
}

uint64_t form_word(int32_t tall, int32_t div) {
    return uint64_t(uint32_t(tall)) | uint64_t(uint32_t(div)) << 32;
}

// The identity view at distance 4, worked by hand: forward (0, 16384), the screen right step 64 and up step 64
// normalised to 4096, yaw -2560 scrolling by 256 of 511, base (569, 312).
TEST(Pano, BandWorkedByHand) {
    const int16_t view[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
    const int32_t t[3] = {0, 0, 0};
    recorded r;
    tarn_pano_band b;
    tarn_pano_band_build(view, t, 4, form_word(0, 0), 511, project, &r, &b);
    ASSERT_EQ(r.points.size(), 3u);
    EXPECT_EQ(r.points[0], (std::vector<int32_t>{0, 0, 16384}));
    EXPECT_EQ(r.points[1], (std::vector<int32_t>{4096, 0, 16384}));
    EXPECT_EQ(r.points[2], (std::vector<int32_t>{0, 4096, 16384}));
    EXPECT_EQ(b.yaw, -2560);
    int32_t xy[6][2];
    for (int i = 0; i < 6; i++) xy[i][0] = 569 + (i - 4) * 409, xy[i][1] = 312;
    expect_band(b, xy, 409, 0, 0, -256, 256);
    float x, y;
    tarn_pano_point(&b.seg[4], 128, 256, &x, &y);
    EXPECT_EQ(x, 569 + 204);  // 409 x 128 / 256 truncated
    EXPECT_EQ(y, 312 - 256);
}

// A turned and pitched camera through a sheared projection, against a second reader of the layout written apart
// from this one: both forms, a tall of 1500 and the flat band.
TEST(Pano, BandMatchesASecondReader) {
    const int16_t view[3][3] = {{3547, 0, -2048}, {700, 3849, 1213}, {1924, -1401, 3333}};
    const int32_t t[3] = {-250, 80, 1800};
    struct {
        int32_t distance, tall, div, mask;
        int32_t xy[6][2];
        int32_t step[2], up[2], scale;
        int32_t p1[3];
    } cases[] = {
        {3, 1500, 3, 0x3FF, {{-660, 1707}, {-252, 1678}, {156, 1649}, {564, 1620}, {972, 1591}, {1380, 1562}},
         {408, -29}, {-360, -1484}, 1500, {-253, 4289, 13366}},
        {2, 0, -5, 511, {{-733, 459}, {-326, 429}, {81, 399}, {488, 369}, {895, 339}, {1302, 309}},
         {407, -30}, {-60, -254}, 256, {-252, 2886, 9510}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tall);
        recorded r;
        r.sheared = true;
        tarn_pano_band b;
        tarn_pano_band_build(view, t, c.distance, form_word(c.tall, c.div), c.mask, project, &r, &b);
        ASSERT_EQ(r.points.size(), 3u);
        EXPECT_EQ(r.points[0], (std::vector<int32_t>{c.p1[0], c.p1[1], c.p1[2]}));
        EXPECT_EQ(b.yaw, -2219);
        expect_band(b, c.xy, c.step[0], c.step[1], c.up[0], c.up[1], c.scale);
    }
}

// Looking straight down the horizontal forward is (0, 0): it is not normalised, so the band's base point is the
// view translation itself.
TEST(Pano, StraightDownKeepsTheForwardZero) {
    const int16_t view[3][3] = {{4096, 0, 0}, {0, 0, -4096}, {0, 4096, 0}};
    const int32_t t[3] = {10, 20, 1000};
    recorded r;
    tarn_pano_band b;
    tarn_pano_band_build(view, t, 4, form_word(0, 2), 511, project, &r, &b);
    ASSERT_EQ(r.points.size(), 3u);
    EXPECT_EQ(r.points[0], (std::vector<int32_t>{10, 20, 1000}));
    EXPECT_EQ(r.points[1], (std::vector<int32_t>{4106, 20, 1000}));
    EXPECT_EQ(r.points[2], (std::vector<int32_t>{10, 20, 5096}));
}

TEST(Pano, SegmentPoints) {
    struct {
        int32_t scale, a, b;
        float x, y;
    } cases[] = {
        {0, 0, 0, 100, 50},                          // the base point
        {0, 128, 256, 100 + 204 - 60, 50 - 3 + 64},  // scale 0 divides the up step by 256
        {512, -128, 256, 100 - 204 - 30, 50 + 3 + 32},
        {-1, 64, 3, 100 + 102 - 3 * -60, 50 - 1 - 3 * 64},  // scale -1: b whole up steps, turned over
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale * 1000 + c.a);
        tarn_pano_segment s = {100, 50, 409.0f, -7.0f, -60.0f, 64.0f, c.scale};
        float x, y;
        tarn_pano_point(&s, c.a, c.b, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(Pano, YawWindowHidesHalves) {
    tarn_pano_def def = {};
    tarn_pano_band band = {};
    band.yaw = -10;
    EXPECT_EQ(tarn_pano_half_visible(&def, &band, 3), 1);  // no window
    def.yaw_window_on = 1;
    def.yaw_window[0] = 100;
    def.yaw_window[1] = 50;
    def.yaw_window[2] = 60;
    struct {
        int32_t yaw, half, visible;
    } cases[] = {
        {-10, 0, 1},               // 40
        {-10, 1, 0},               // -60 is far above the width as an unsigned value
        {90, 1, 1},                // 40
        {10, 0, 0},                // exactly the width
        {9, 0, 1},
        {-51, 0, 0},  // -1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.yaw * 10 + c.half);
        band.yaw = c.yaw;
        EXPECT_EQ(tarn_pano_half_visible(&def, &band, c.half), c.visible);
    }
}

}  // namespace
