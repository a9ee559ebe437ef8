// The renderer front in software mode: drawing space, groups, submission (clip cuts, limits,
// culling, depth keys, the dump, late polygons), drawing order, the flat layer and read-back.
#include "gfx/front.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

struct front {
    tarn_gfx *g;
    front(int32_t w, int32_t h) : g(tarn_gfx_create(w, h)) {}
    ~front() { tarn_gfx_destroy(g); }
    uint32_t at(int32_t x, int32_t y) { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }
};

// Everything the dump writes while `body` runs.
template <typename F>
std::string dumped(F body) {
    tt::temp_dir dir;
    std::string path = dir / "dump.txt";
    tarn_gfx_poly_dump = fopen(path.c_str(), "w");
    body();
    fclose(tarn_gfx_poly_dump);
    tarn_gfx_poly_dump = nullptr;
    return tt::read_text(path);
}

TEST(Gfx, DrawingSpace) {
    front f(0, 0);
    EXPECT_EQ(tarn_gfx_pixel_width(f.g), 1);
    EXPECT_EQ(tarn_gfx_pixel_height(f.g), 1);
    EXPECT_EQ(tarn_gfx_origin_x(nullptr), -256);
    EXPECT_EQ(tarn_gfx_origin_y(nullptr), -128);
    tarn_gfx_set_view(f.g, 640, 480);
    EXPECT_EQ(tarn_gfx_origin_x(f.g), 64);
    EXPECT_EQ(tarn_gfx_origin_y(f.g), 112);
    tarn_gfx_set_view(f.g, 511, 240);
    EXPECT_EQ(tarn_gfx_origin_x(f.g), 0);
    tarn_gfx_set_view_y0(f.g, 16);
    EXPECT_EQ(tarn_gfx_view_bottom(f.g), 256);
    tarn_gfx_set_view(f.g, 0, 100);  // either at or below 0: back to the pixel size
    EXPECT_EQ(tarn_gfx_width(f.g), 1);
    EXPECT_EQ(tarn_gfx_view_top(f.g), 0);

    front r(320, 240);
    tarn_gfx_set_view(r.g, 640, 480);
    tarn_gfx_resize(r.g, 320, 240);
    EXPECT_EQ(tarn_gfx_width(r.g), 640);  // unchanged size: nothing happens
    tarn_gfx_resize(r.g, 160, 120);
    EXPECT_EQ(tarn_gfx_width(r.g), 160);
    EXPECT_EQ(tarn_gfx_pixel_height(r.g), 120);

    tarn_gfx_set_depth_mode(r.g, 3);  // refined under the enhanced projection needs a GPU frame
    EXPECT_EQ(tarn_gfx_depth_mode(r.g), 2);
}

TEST(Gfx, GroupsAreMeasuredAndDumped) {
    front f(100, 100);
    std::string text = dumped([&] {
        tarn_gfx_begin(f.g, 0);
        tarn_gfx_set_group(f.g, 4);
        tarn_poly p = tw::gfx_quad(10, 20, 30, 40, 0xffffff, 0);
        tarn_gfx_submit(f.g, &p);
        tarn_gfx_set_measure_only(f.g, 1);
        p = tw::gfx_quad(-50, 0, 10, 10, 0xffffff, 0);  // measured even though off screen
        tarn_gfx_submit(f.g, &p);
        tarn_gfx_set_group(f.g, 12);
        tarn_gfx_set_group(f.g, -1);  // no change: no line
        tarn_gfx_end(f.g);
    });
    EXPECT_EQ(text.substr(0, 10), "G dancer1\n");
    EXPECT_NE(text.find("G none\n"), std::string::npos);
    EXPECT_EQ(text.find("G none\nG"), std::string::npos);
    tarn_gfx_bounds b;
    ASSERT_EQ(tarn_gfx_measured(f.g, 4, &b), 1);
    EXPECT_EQ(b.corners, 8);
    EXPECT_EQ(b.min_x, -50.0f);
    EXPECT_EQ(b.max_y, 60.0f);
    EXPECT_EQ(b.sum_x, 10 + 40 + 40 + 10 - 50 - 40 - 40 - 50.0);
    EXPECT_EQ(tarn_gfx_measured(f.g, 5, &b), 0);
    EXPECT_EQ(tarn_gfx_measured(f.g, 10, &b), 0);
}

// Measuring only lasts over frames until turned off: the benchmarks measure whole frames that
// others begin and end.
TEST(Gfx, MeasuringOnlyLastsOverFrames) {
    front f(100, 100);
    tarn_gfx_set_measure_only(f.g, 1);
    tarn_poly p = tw::gfx_quad(10, 20, 30, 40, 0xffffff, 0);
    for (int frame = 0; frame < 2; frame++) {
        tarn_gfx_begin(f.g, 0);
        tarn_gfx_set_group(f.g, 4);
        tarn_gfx_submit(f.g, &p);
        EXPECT_EQ(f.g->poly_count, 0u);
        EXPECT_EQ(f.g->bounds[4].corners, 4);
        tarn_gfx_end(f.g);
        EXPECT_EQ(f.at(20, 30), 0u);
    }
    tarn_gfx_set_measure_only(f.g, 0);
    tarn_gfx_begin(f.g, 0);
    tarn_gfx_submit(f.g, &p);
    tarn_gfx_end(f.g);
    EXPECT_EQ(f.at(20, 30), 0xffffffu);
}

TEST(Gfx, SubmissionLimits) {
    struct {
        const char *what;
        tarn_poly p;
        int kept;
    } cases[] = {
        {"1023 wide", tw::gfx_quad(0, 0, 1023, 10, 0, 0), 1},
        {"a quarter wider", tw::gfx_quad(0, 0, 1023.25f, 10, 0, 0), 0},
        {"512 tall", tw::gfx_tri(0, 0, 10, 0, 0, 512, 0, 0, 0, 0), 0},
        {"off the left", tw::gfx_quad(-20, 0, 10, 10, 0, 0), 0},
        {"touching the right edge", tw::gfx_quad(100, 0, 10, 10, 0, 0), 1},
        {"a five-corner polygon", tw::gfx_quad(0, 0, 10, 10, 0, 0), 0},
        {"a NaN corner", tw::gfx_quad(0, 0, 10, 10, 0, 0), 0},
        {"an infinite texel", tw::gfx_quad(0, 0, 10, 10, 0, 0), 0},
    };
    cases[5].p.n = 5;
    cases[6].p.x[2] = NAN;
    cases[7].p.u[1] = INFINITY;
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int front_face = 0; front_face < 2; front_face++) {
            front f(100, 100);
            tarn_gfx_begin(f.g, 0);
            if (front_face)
                tarn_gfx_submit_front(f.g, &c.p);
            else
                tarn_gfx_submit(f.g, &c.p);
            EXPECT_EQ((int)f.g->poly_count, c.kept);
        }
    }
    tarn_poly nan = tw::gfx_quad(0, 0, 10, 10, 0, 0);
    nan.y[0] = NAN;
    EXPECT_EQ(tarn_gfx_culled(nullptr, &nan), 0);
    front f(10, 10);
    EXPECT_EQ(tarn_gfx_culled(f.g, &nan), 1);
    tarn_poly pic = tw::gfx_sprite(TARN_TEX_PICTURE, -5000, -5000, 10, 10, 0, 0, 0);
    EXPECT_EQ(tarn_gfx_offscreen(f.g, &pic), 0);
}

TEST(Gfx, BackFacesAndWinding) {
    front f(100, 100);
    tarn_poly cw = tw::gfx_tri(0, 0, 10, 0, 0, 10, 0, 0, 0, 0);  // positive area in y-down space
    cw.double_sided = 0;
    tarn_poly ccw = cw;
    std::swap(ccw.x[1], ccw.x[2]);
    std::swap(ccw.y[1], ccw.y[2]);
    EXPECT_EQ(tarn_gfx_culled(f.g, &cw), 1);
    EXPECT_EQ(tarn_gfx_culled(f.g, &ccw), 0);
    cw.winding = ccw.winding = 1;
    EXPECT_EQ(tarn_gfx_culled(f.g, &cw), 0);
    EXPECT_EQ(tarn_gfx_culled(f.g, &ccw), 1);
    tarn_poly line = tw::gfx_tri(0, 0, 5, 5, 10, 10, 0, 0, 0, 0);
    line.double_sided = 0;
    EXPECT_EQ(tarn_gfx_culled(f.g, &line), 1);
    line.winding = 1;
    EXPECT_EQ(tarn_gfx_culled(f.g, &line), 1);
    line.double_sided = 1;
    EXPECT_EQ(tarn_gfx_culled(f.g, &line), 0);
    tarn_gfx_begin(f.g, 0);
    tarn_gfx_tile(f.g, 5, 5, 0, 10, 0xffffff, 0, 0);  // zero area, but tiles are double-sided
    EXPECT_EQ(f.g->poly_count, 1u);
}

// What emission workers leave out must be exactly what submission would drop unseen: for every
// polygon, a predicted drop leaves the frame's entries and the group's measurement unchanged, and
// a polygon submission keeps or measures is never predicted dropped. Random polygons, several
// drawing scales, with and without clip windows.
TEST(Gfx, SubmitDropsMatchesSubmission) {
    struct setup {
        int32_t w, h;
        int clip;
    } setups[] = {{512, 240, 0}, {1280, 720, 0}, {1280, 720, 1}};
    uint32_t seed = 12345;
    auto next = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    int predicted = 0, kept = 0;
    for (const setup &s : setups) {
        front f(s.w, s.h);
        tarn_gfx_set_view(f.g, 512, 240);
        tarn_gfx_begin(f.g, 0);
        tarn_gfx_set_group(f.g, 1);
        if (s.clip) {
            tarn_gfx_set_clip_x(f.g, 100, 300);
            tarn_gfx_set_clip_y(f.g, 50, 150);
        }
        for (int i = 0; i < 3000; i++) {
            tarn_poly p = tw::gfx_tri(next(-200, 700), next(-200, 400), next(-200, 700), next(-200, 400),
                                      next(-200, 700), next(-200, 400), 0x808080, 0x808080, 0x808080, 10);
            if (i % 3 == 0) p = tw::gfx_quad(next(-600, 700), next(-300, 400), next(0, 1100), next(0, 600), 0, 10);
            if (i % 3 == 0 && i % 2) p.x[1] = p.x[2] = next(-600, 700);  // not a sprite's shape
            p.double_sided = i % 4 != 0;
            p.winding = i % 5 == 0;
            if (i % 97 == 0) p.v[i % p.n] = NAN;
            if (i % 89 == 0) p.x[0] = INFINITY;
            const uint32_t count = f.g->poly_count;
            const int32_t corners = f.g->bounds[1].corners;
            const int drops = tarn_gfx_submit_drops(f.g, &p);
            tarn_gfx_submit(f.g, &p);
            const bool unchanged = f.g->poly_count == count && f.g->bounds[1].corners == corners;
            ASSERT_EQ(drops == 1, unchanged) << "polygon " << i << " at scale " << s.w;
            predicted += drops;
            kept += f.g->poly_count != count;
        }
    }
    EXPECT_GT(predicted, 1000);  // every kind of drop is in the mix
    EXPECT_GT(kept, 1000);
    // A frame that has ended counts late polygons, so nothing is predicted dropped there.
    front f(100, 100);
    tarn_poly back = tw::gfx_tri(0, 0, 10, 0, 0, 10, 0, 0, 0, 0);
    back.double_sided = 0;
    EXPECT_EQ(tarn_gfx_submit_drops(f.g, &back), 1);
    tarn_gfx_begin(f.g, 0);
    tarn_gfx_end(f.g);
    EXPECT_EQ(tarn_gfx_submit_drops(f.g, &back), 0);
    back.n = 5;
    EXPECT_EQ(tarn_gfx_submit_drops(f.g, &back), 1);
}

TEST(Gfx, ClipWindowsCutSprites) {
    front f(200, 200);
    tarn_gfx_begin(f.g, 0);
    tarn_gfx_set_clip_y(f.g, 20, 40);
    tarn_poly s = tw::gfx_sprite(1, 0, 10, 16, 40, 0, 0, 0);  // rows 10..50 across 20..40
    s.r[0] = s.r[1] = 0;
    s.r[2] = s.r[3] = 200;
    tarn_gfx_submit(f.g, &s);
    ASSERT_EQ(f.g->poly_count, 1u);
    const tarn_poly &c = f.g->polys[0].poly;
    EXPECT_FLOAT_EQ(c.y[0], 20);
    EXPECT_FLOAT_EQ(c.y[3], 40);
    EXPECT_FLOAT_EQ(c.v[0], 10);
    EXPECT_FLOAT_EQ(c.v[2], 30);
    EXPECT_EQ(c.r[0], 50);   // 200 x 0.25 + 0.5, truncated
    EXPECT_EQ(c.r[3], 150);  // 200 x 0.75
    tarn_poly rot = tw::gfx_tri(0, 10, 20, 15, 5, 50, 0, 0, 0, 0);
    tarn_gfx_submit(f.g, &rot);
    EXPECT_FLOAT_EQ(f.g->polys[1].poly.y[2], 50);  // crosses the window whole
    tarn_poly out = tw::gfx_quad(0, 40, 10, 10, 0, 0);  // touches the window's bottom only
    tarn_gfx_submit(f.g, &out);
    EXPECT_EQ(f.g->poly_count, 2u);
    tarn_gfx_set_clip_y(f.g, 0, 0);
    tarn_gfx_set_clip_x(f.g, 4, 8);
    tarn_poly h = tw::gfx_sprite(1, 0, 100, 16, 4, 0, 0, 0);
    tarn_gfx_submit(f.g, &h);
    EXPECT_FLOAT_EQ(f.g->polys[2].poly.x[0], 4);
    EXPECT_FLOAT_EQ(f.g->polys[2].poly.u[1], 8);
}

TEST(Gfx, DepthKeysAndDrawingOrder) {
    EXPECT_LT(depth_key(100), depth_key(50));  // farther sorts first
    EXPECT_LT(depth_key(-1), depth_key(-100000));
    EXPECT_LT(depth_key(70000), depth_key(65536));  // negative floats keep their order
    uint32_t keys[6] = {5, 3, 5, 0x01020304, 3, 0};
    uint32_t scratch[24], order[6];
    sort_entries(keys, 6, scratch, order);
    const uint32_t want[6] = {5, 1, 4, 0, 2, 3};
    for (int i = 0; i < 6; i++) EXPECT_EQ(order[i], want[i]);

    front f(10, 10);
    tarn_gfx_begin(f.g, 0);
    tarn_poly a = tw::gfx_tri(0, 0, 10, 0, 0, 10, 0, 0, 0, 0);
    a.depth[0] = 1;
    a.depth[1] = a.depth[2] = 2;
    tarn_gfx_submit(f.g, &a);
    a.depth[0] = -1;
    a.depth[1] = a.depth[2] = -2;
    tarn_gfx_submit(f.g, &a);
    EXPECT_EQ(f.g->keys[0], depth_key(1));
    EXPECT_EQ(f.g->keys[1], depth_key(-1));

    // Key order: the mean depth 100 is drawn before 50, equal depths in submission order.
    tarn_gfx_begin(f.g, 0);
    tarn_poly near = tw::gfx_quad(0, 0, 10, 10, 0x00ff00, 50);
    tarn_poly far = tw::gfx_quad(0, 0, 5, 10, 0xff0000, 100);
    tarn_poly tie = tw::gfx_quad(0, 0, 2, 10, 0x0000ff, 50);
    tarn_gfx_submit(f.g, &near);
    tarn_gfx_submit(f.g, &far);
    tarn_gfx_submit(f.g, &tie);
    tarn_gfx_end(f.g);
    EXPECT_EQ(f.at(0, 0), 0x0000ffu);
    EXPECT_EQ(f.at(3, 0), 0x00ff00u);

    // Buffer order: the opaque polygon first although the semi-transparent one sorts farther.
    front b(4, 1);
    tarn_gfx_set_depth_mode(b.g, TARN_DEPTH_BUFFER);
    tarn_gfx_begin(b.g, 0);
    tarn_poly glass = tw::gfx_quad(0, 0, 4, 1, 0x000040, 10);
    glass.blend = 1;
    glass.has_depth = 1;
    glass.explicit_depth = 1000;
    tarn_poly wall = tw::gfx_quad(0, 0, 4, 1, 0x400000, 500);
    tarn_gfx_submit(b.g, &glass);
    tarn_gfx_submit(b.g, &wall);
    tarn_gfx_end(b.g);
    EXPECT_EQ(b.at(0, 0), 0x400040u);
}

TEST(Gfx, DumpLines) {
    front f(100, 100);
    std::string text = dumped([&] {
        tarn_gfx_begin(f.g, 0);
        tarn_poly p = tw::gfx_tri(1, 2, 30.5f, 2, 1, 40, 0x102030, 0xff0000, 0x0000ff, 7);
        p.double_sided = 0;
        p.has_depth = 1;
        p.explicit_depth = 10.25f;
        p.tex = TARN_TEX_PICTURE;
        p.palette = 3;
        tarn_gfx_submit(f.g, &p);
        p.has_depth = 0;
        p.tex = 0;
        tarn_gfx_submit(f.g, &p);
    });
    EXPECT_EQ(text,
              "P 4294967280 3 0 3 1.00 2.00 0.0 0.0 102030 30.50 2.00 0.0 0.0 ff0000 1.00 40.00 0.0 0.0 0000ff"
              " 7 1 -1 -1 -1 -1 -1 -1 -1 -1 31\n"
              "P 0 3 0 3 1.00 2.00 0.0 0.0 102030 30.50 2.00 0.0 0.0 ff0000 1.00 40.00 0.0 0.0 0000ff"
              " 7 1 -1 -1 -1 -1 -1 -1 -1 -1 -1\n");
}

TEST(Gfx, LatePolygonsAreCountedAndLoggedOnce) {
    front f(10, 10);
    uint32_t logged = tarn_log_count();
    tarn_poly p = tw::gfx_quad(0, 0, 10, 10, 0xffffff, 0);
    for (int frame = 0; frame < 2; frame++) {
        tarn_gfx_begin(f.g, 0);
        tarn_gfx_end(f.g);
        EXPECT_EQ(tarn_gfx_ended(f.g), 1);
        tarn_gfx_submit(f.g, &p);
        tarn_gfx_submit(f.g, &p);
    }
    EXPECT_EQ(tarn_gfx_late_polys(f.g), 4);
    EXPECT_EQ(tarn_log_count() - logged, 1u);
    EXPECT_EQ(f.at(5, 5), 0u);
}

TEST(Gfx, FlatLayerDrawing) {
    front f(100, 100);
    EXPECT_EQ(tarn_gfx_flat_begin(f.g), 0);  // no layer: drawing stays in the frame
    EXPECT_EQ(tarn_gfx_screen_begin(f.g, 10, 10), 0);
    tarn_gfx_set_flat_layer(f.g, 200, 200);
    tarn_gfx_begin(f.g, 0);
    ASSERT_EQ(tarn_gfx_flat_begin(f.g), 1);
    float ux, uy;
    tarn_gfx_unit_pixels(f.g, &ux, &uy);
    EXPECT_EQ(ux, 2.0f);
    tarn_poly hud = tw::gfx_quad(0, 0, 10, 10, 0x000080, 0);
    hud.blend = 1;
    tarn_gfx_submit(f.g, &hud);
    tarn_gfx_flat_end(f.g);
    tarn_gfx_end(f.g);
    EXPECT_EQ(tarn_gfx_flat_begin(f.g), 0);
    tarn_gfx_draw_rect(f.g, 50, 50, 3, 2, 0xff0000);  // after the end: into the flat image at once

    int32_t w, h;
    const uint32_t *shown = tarn_gfx_present_pixels(f.g, &w, &h);
    ASSERT_EQ(w, 200);
    EXPECT_EQ(shown[0] & 0xffffff, 0x000080u);
    EXPECT_EQ(shown[19 * 200 + 19] & 0xffffff, 0x000080u);
    int red = 0;
    for (int i = 0; i < 200 * 200; i++) red += (shown[i] & 0xffffff) == 0xff0000;
    EXPECT_EQ(red, 6 * 4);  // twice the rows and twice the columns

    // Reading the frame bakes the layer once: the blended HUD is not added twice.
    EXPECT_EQ(f.at(5, 5), 0x000080u);
    EXPECT_EQ(f.at(5, 5), 0x000080u);
    EXPECT_EQ(f.at(51, 51), 0xff0000u);
    tarn_gfx_draw_rect(f.g, 0, 90, 1, 1, 0x00ff00);  // after the bake: also into the frame
    EXPECT_EQ(f.at(0, 90), 0x00ff00u);

    tarn_gfx_begin(f.g, 0);
    tarn_gfx_end(f.g);
    shown = tarn_gfx_present_pixels(f.g, &w, &h);
    EXPECT_EQ(w, 100);  // no flat drawing this frame: the frame itself
}

TEST(Gfx, FlatWithoutALayerDrawsLast) {
    front f(4, 1);
    tarn_gfx_set_depth_mode(f.g, TARN_DEPTH_BUFFER);
    tarn_gfx_begin(f.g, 0);
    EXPECT_EQ(tarn_gfx_flat_begin(f.g), 0);
    tarn_poly hud = tw::gfx_quad(0, 0, 4, 1, 0x00ff00, 60000);  // farther than the scene
    tarn_gfx_submit(f.g, &hud);
    tarn_gfx_flat_end(f.g);
    tarn_poly scene = tw::gfx_quad(0, 0, 2, 1, 0xff0000, 10);
    tarn_gfx_submit(f.g, &scene);
    tarn_gfx_end(f.g);
    EXPECT_EQ(f.at(0, 0), 0x00ff00u);  // drawn last, without the depth test
}

TEST(Gfx, RectangleFills) {
    {  // Scaled: a rectangle one unit wide in a view of 0.3 pixels a unit still fills a column.
        front f(30, 10);
        tarn_gfx_set_view(f.g, 100, 10);
        tarn_gfx_begin(f.g, 0);
        tarn_gfx_draw_rect(f.g, 50, 0, 1, 1, 0xffffff);
        int lit = 0;
        for (int x = 0; x < 30; x++) lit += f.at(x, 0) != 0;
        EXPECT_EQ(lit, 1);
        EXPECT_EQ(f.at(15, 0), 0xffffffu);
    }
    {  // The console colour cuts each channel to 5 bits.
        front f(2, 2);
        tarn_gfx_set_ps1_colour(f.g, 1);
        tarn_gfx_begin(f.g, 0);
        tarn_gfx_draw_rect(f.g, -5, -5, 10, 10, 0xff8107);
        EXPECT_EQ(f.at(1, 1), 0xff8400u);
    }
    {  // Flat layer at half the drawing size, then baked into a frame twice the drawing size.
        front f(1280, 960);
        tarn_gfx_set_view(f.g, 640, 480);
        tarn_gfx_set_flat_layer(f.g, 320, 240);
        tarn_gfx_begin(f.g, 0);
        tarn_gfx_flat_begin(f.g);
        tarn_gfx_draw_rect(f.g, 3, 0, 1, 1, 0xff0000);
        tarn_gfx_draw_rect(f.g, 2, 10, 1, 1, 0x00ff00);
        tarn_gfx_flat_end(f.g);
        tarn_gfx_end(f.g);
        int32_t w, h;
        const uint32_t *img = tarn_gfx_present_pixels(f.g, &w, &h);
        ASSERT_EQ(w, 320);
        EXPECT_EQ(img[2] & 0xffffff, 0xff0000u);
        EXPECT_EQ(img[1] & 0xffffff, 0u);
        EXPECT_EQ(img[3] & 0xffffff, 0u);
        EXPECT_EQ(img[320] & 0xffffff, 0u);  // height 1 at y 0: row 0 only
        EXPECT_EQ(img[5 * 320 + 1] & 0xffffff, 0x00ff00u);
        EXPECT_EQ(f.at(5, 0), 0u);
        EXPECT_EQ(f.at(6, 0), 0xff0000u);
        EXPECT_EQ(f.at(7, 1), 0xff0000u);
        EXPECT_EQ(f.at(8, 0), 0u);
    }
}

TEST(Gfx, ReadRectangles) {
    front f(100, 50);
    tarn_gfx_begin(f.g, 0x112233);
    tarn_gfx_end(f.g);
    uint32_t out[64 * 2];
    EXPECT_EQ(tarn_gfx_read_rect(f.g, 0, 0, 65, 1, out), 0);
    EXPECT_EQ(tarn_gfx_read_rect(f.g, -1, 0, 4, 1, out), 0);
    EXPECT_EQ(tarn_gfx_read_rect(f.g, 40, 49, 4, 2, out), 0);
    EXPECT_EQ(tarn_gfx_read_rect(f.g, 36, 0, 64, 2, nullptr), 0);
    ASSERT_EQ(tarn_gfx_read_rect(f.g, 36, 48, 64, 2, out), 1);
    EXPECT_EQ(out[127], 0x112233u);
    EXPECT_EQ(tarn_gfx_load_done(f.g), 1);
    EXPECT_EQ(tarn_gfx_max_frame(f.g), 0);
}

TEST(Gfx, ResizeInsideAFrameDrawsIntoTheNewFrame) {
    front f(8, 8);
    tarn_gfx_begin(f.g, 0);
    tarn_poly p = tw::gfx_quad(0, 0, 40, 40, 0xffffff, 0);
    p.once = 1;  // the once mask still has the old size: it must not be used
    tarn_gfx_submit(f.g, &p);
    tarn_gfx_resize(f.g, 64, 64);
    tarn_gfx_end(f.g);
    EXPECT_EQ(f.at(39, 39), 0xffffffu);
    EXPECT_EQ(f.at(40, 40), 0u);
}

TEST(Gfx, PreviousPictureFeedsTheNextFrame) {
    front f(8, 8);
    tarn_poly copy = tw::gfx_sprite(TARN_TEX_PICTURE, 0, 0, 4, 4, 4, 4, 0);  // the lower right corner
    for (int frame = 0; frame < 3; frame++) {
        tarn_gfx_begin(f.g, 0x000000);
        tarn_gfx_draw_rect(f.g, 4, 4, 4, 4, frame == 0 ? 0xff0000 : 0x0000ff);
        tarn_gfx_submit(f.g, &copy);
        tarn_gfx_end(f.g);
        // The first frame has no picture yet; later ones see the frame before.
        EXPECT_EQ(f.at(1, 1), frame == 0 ? 0u : (frame == 1 ? 0xff0000u : 0x0000ffu)) << frame;
    }
    EXPECT_EQ(f.g->prev_read[0], 4);
    EXPECT_EQ(f.g->prev_read[2], 8);
}

}  // namespace

// The software frame's begin only records its clear: the rasteriser's bands make it over their own
// rows, and anything that reads or writes the frame first makes it. Each case follows a frame that
// covered every pixel, its once mask and its depth buffer, so a clear left unmade shows.
TEST(Gfx, TheClearIsMadeWhereTheFrameIsFirstTouched) {
    const int32_t w = 640, h = 480;
    const uint32_t clear = 0x112233, white = 0xffffff, red = 0xff0000;
    auto covered = [&](tarn_gfx *g) {
        tarn_gfx_set_view(g, w, h);
        tarn_gfx_set_depth_mode(g, TARN_DEPTH_BUFFER);
        tarn_gfx_begin(g, 0);
        tarn_poly all = tw::gfx_quad(0, 0, float(w), float(h), white, 5);
        all.once = 1;
        all.has_depth = 1;
        all.explicit_depth = 5;
        tarn_gfx_submit(g, &all);
        tarn_gfx_end(g);
    };
    // A far quad over the rows from `top` to the bottom, drawn once, in a second frame.
    auto far_quad = [](int32_t top) {
        tarn_poly p = tw::gfx_quad(100, float(top), 200, float(h - top), 0x00ff00, 60000);
        p.once = 1;
        p.has_depth = 1;
        p.explicit_depth = 60000;
        return p;
    };
    for (int rect = 0; rect < 2; rect++) {  // Nothing drawn: the pixels, or a read rectangle, show the clear.
        front f(w, h);
        covered(f.g);
        tarn_gfx_begin(f.g, clear);
        tarn_gfx_end(f.g);
        if (rect) {
            uint32_t out[4];
            ASSERT_EQ(tarn_gfx_read_rect(f.g, 10, h - 1, 4, 1, out), 1);
            EXPECT_EQ(out[3] & 0xffffff, clear);
        } else {
            EXPECT_EQ(f.at(0, 0), clear);
            EXPECT_EQ(f.at(w - 1, h - 1), clear);
        }
    }
    {  // Drawn by the bands: the clear's colour round the quad in every band's rows, and the depth
       // buffer and once mask cleared beneath it.
        front f(w, h);
        covered(f.g);
        tarn_gfx_begin(f.g, clear);
        tarn_poly p = far_quad(0);
        tarn_gfx_submit(f.g, &p);
        tarn_gfx_end(f.g);
        for (int32_t y : {0, h / 3, h / 2, h - 1}) {
            EXPECT_EQ(f.at(50, y), clear) << y;
            EXPECT_EQ(f.at(150, y), 0x00ff00u) << y;
            EXPECT_EQ(f.at(w - 1, y), clear) << y;
        }
    }
    {  // A rectangle filled before the polygons are drawn stays under them, not under the clear.
        front f(w, h);
        covered(f.g);
        tarn_gfx_begin(f.g, clear);
        tarn_gfx_draw_rect(f.g, 0, 0, 4, 4, red);
        tarn_poly p = far_quad(h / 2);
        tarn_gfx_submit(f.g, &p);
        tarn_gfx_end(f.g);
        EXPECT_EQ(f.at(1, 1), red);
        EXPECT_EQ(f.at(50, 1), clear);
        EXPECT_EQ(f.at(150, h - 1), 0x00ff00u);
        EXPECT_EQ(f.at(150, 1), clear);
    }
}
