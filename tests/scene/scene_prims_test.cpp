// Scene drawing primitives, read back from the renderer's polygon dump: near-plane clipping and
// fans, colour rounding, depth biases, screen polygons and the direct path of the console's
// projection.
#include "scene/scene_prims.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "support/poly_dump.h"
#include "model/stage.h"

namespace {

using dumped = tt::dumped_poly;

// Runs the draw callback through the dump helper and hands back its polygons as structs, so tests
// compare fields instead of dump text.
template <typename F>
std::vector<dumped> capture(F draw) { return tt::poly_dump_polys(draw); }

// Texture coordinates stay 0 and c fills all three colour channels, so one number is enough to
// follow a colour through clipping.
tarn_view_vertex vtx(float x, float y, float z, float c = 100) { return {x, y, z, 0, 0, c, c, c}; }

TEST(ScenePrims, ClipNear) {
    // Cutting a convex polygon by one plane adds at most one vertex, so the quads here need five
    // slots at most.
    tarn_view_vertex out[8];
    // All in front of the plane: nothing.
    tarn_view_vertex front[4] = {vtx(0, 0, 1), vtx(1, 0, 1), vtx(1, 1, 2), vtx(0, 1, 2)};
    EXPECT_EQ(tarn_clip_near(front, 4, out, 10), 0);
    // A vertex exactly on the plane is inside.
    tarn_view_vertex on[3] = {vtx(0, 0, 10), vtx(1, 0, 10), vtx(1, 1, 10)};
    EXPECT_EQ(tarn_clip_near(on, 3, out, 10), 3);
    // One corner behind: five vertices, crossings exactly on the plane with their values halfway.
    tarn_view_vertex q[4] = {vtx(0, 0, 0, 0), vtx(10, 0, 20, 200), vtx(10, 10, 20, 200), vtx(0, 10, 20, 200)};
    // The plane at z = 10 lies halfway along both cut edges, which run between z = 0 and z = 20: x
    // goes 0 to 10 and gives 5, colour goes 0 to 200 and gives 100. The output starts with the
    // crossing on edge 0-1 and ends with the one on edge 3-0.
    ASSERT_EQ(tarn_clip_near(q, 4, out, 10), 5);
    EXPECT_EQ(out[0].z, 10);
    EXPECT_FLOAT_EQ(out[0].x, 5);
    EXPECT_FLOAT_EQ(out[0].r, 100);
    EXPECT_EQ(out[4].z, 10);
    EXPECT_FLOAT_EQ(out[4].y, 5);
    // Counts outside the accepted range give 0. q holds only four vertices, so a count of 8 has to
    // be refused before the vertices are read.
    for (int n : {2, 8}) EXPECT_EQ(tarn_clip_near(q, n, out, 10), 0);
}

TEST(ScenePrims, ViewPolygonFanAndColours) {
    tarn_projection pr = tarn_projection_enhanced();
    ASSERT_NE(pr.project_view, nullptr);
    tarn_poly templ{};
    templ.double_sided = 1;
    float near = pr.near;
    // Only vertex 0 is cut off, so the quad becomes a ring of five vertices and the fan has 5 - 2
    // = 3 triangles.
    tarn_view_vertex q[4] = {vtx(-50, -50, near - 1), vtx(50, -50, 600), vtx(50, 50, 600), vtx(-50, 50, 600)};
    // These values reach the dump as 0xff, 0x00 and 0x0a: 254.6 rounds up, 10.4 rounds down, and
    // -0.6 ends at 0 instead of wrapping round to a large byte.
    q[1].r = 254.6f, q[1].g = -0.6f, q[1].b = 10.4f;
    auto got = capture([&](tarn_gfx *g) { tarn_scene_emit_view_poly(g, &pr, &templ, q, 4, 0); });
    ASSERT_EQ(got.size(), 3u);
    for (const dumped &d : got) {
        EXPECT_EQ(d.n, 3);
        EXPECT_EQ(d.x[0], got[0].x[0]);  // all share vertex 0
        EXPECT_EQ(d.y[0], got[0].y[0]);
    }
    EXPECT_EQ(got[0].rgb[1], 0xff000aU);  // the ring is (crossing, 1, 2, 3, crossing)
    tarn_projection_destroy(&pr);
}

TEST(ScenePrims, DepthOverrideAndBias) {
    tarn_projection pr = tarn_projection_enhanced();
    tarn_poly templ{};
    tarn_view_vertex q[3] = {vtx(0, 0, 500), vtx(40, 0, 500), vtx(40, 40, 500)};
    int plain = capture([&](tarn_gfx *g) { tarn_scene_emit_view_poly(g, &pr, &templ, q, 3, 0); }).at(0).depth0;
    // The bias is global and is subtracted from the depth, so a positive value gives a smaller
    // one. It has to go back to 0 before the test ends, or later tests would inherit it.
    tarn_scene_depth_bias = 7;
    EXPECT_EQ(capture([&](tarn_gfx *g) { tarn_scene_emit_view_poly(g, &pr, &templ, q, 3, 0); }).at(0).depth0, plain - 7);
    tarn_scene_depth_bias = plain + 100;  // never below 0
    EXPECT_EQ(capture([&](tarn_gfx *g) { tarn_scene_emit_view_poly(g, &pr, &templ, q, 3, 0); }).at(0).depth0, 0);
    tarn_scene_depth_bias = 0;
    // The override replaces the computed depth outright; -1 turns it off again, and like the bias
    // it outlives the test.
    tarn_scene_depth_override = 65520;
    EXPECT_EQ(capture([&](tarn_gfx *g) { tarn_scene_emit_view_poly(g, &pr, &templ, q, 3, 0); }).at(0).depth0, 65520);
    tarn_scene_depth_override = -1;
    tarn_projection_destroy(&pr);
}

// A scene and a one-image stage that are deliberately not connected: a test sets scene->stage
// itself, so it can check the behaviour without a stage first.
struct staged_scene {
    std::unique_ptr<tarn_scene> scene{new tarn_scene};
    std::unique_ptr<tarn_stage> stage{new tarn_stage()};
    staged_scene() {
        tarn_scene_init(scene.get());
        stage->image_count = 1;
        stage->textures[0] = 7;
    }
    // The destructor body runs before the members are destroyed, so a stage attached to the scene
    // is still alive during this call.
    ~staged_scene() { tarn_scene_free(scene.get()); }
};

TEST(ScenePrims, SpriteBiasAndImages) {
    staged_scene s;
    tarn_mat4 view = mat_identity();
    int32_t dx[4] = {-4, 4, 4, -4}, dy[4] = {-4, -4, 4, 4};
    float u[4] = {0, 8, 8, 0}, v[4] = {0, 0, 8, 8};
    // The fixed 3 comes back as the palette and the 90 as the grey level, 0x5a in each channel;
    // only bias and image vary.
    auto sprite = [&](int bias, int image) {
        return capture([&](tarn_gfx *g) {
            tarn_scene_sprite(s.scene.get(), g, &view, dx, dy, u, v, image, 0, 0, 900, 3, 1, 90, bias);
        });
    };
    EXPECT_TRUE(sprite(0, 0).empty());  // no stage yet
    s.scene->stage = s.stage.get();
    auto base = sprite(0, 0);
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(base[0].tex, 7);
    EXPECT_EQ(base[0].palette, 3);
    EXPECT_EQ(base[0].rgb[0], 0x5a5a5aU);
    EXPECT_EQ(sprite(5, 0).at(0).depth0, base[0].depth0 - 1);
    // The depth drops by bias / 3, truncated towards zero: 5 / 3 is 1, and -7 / 3 is -2, so the
    // depth rises by 2. Rounding down would give 3.
    EXPECT_EQ(sprite(-7, 0).at(0).depth0, base[0].depth0 + 2);
    EXPECT_TRUE(sprite(0, 1).empty());
    EXPECT_TRUE(sprite(0, -1).empty());
    // The image index is valid again here, but a texture handle of 0 also means nothing is drawn.
    s.stage->textures[0] = 0;
    EXPECT_TRUE(sprite(0, 0).empty());
}

TEST(ScenePrims, ScreenPolygon) {
    staged_scene s;
    // The fourth corner must not show up in the three-vertex call.
    float x[4] = {10, 50, 30, 99}, y[4] = {10, 10, 40, 99}, u[4] = {1, 2, 3, 4}, v[4] = {0, 0, 0, 0};
    uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    int32_t depth[4] = {300, 300, 300, 300};
    auto got = capture([&](tarn_gfx *g) {
        // With image -1 the texture 42 is used directly and no stage is needed. Image 0 in the
        // next call asks for a stage image, and 42 does not stand in for it.
        tarn_scene_screen_poly(s.scene.get(), g, 3, x, y, u, v, rgb, depth, -1, 42, 0, 0);
        tarn_scene_screen_poly(s.scene.get(), g, 4, x, y, u, v, rgb, depth, 0, 42, 0, 0);  // no stage
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].n, 3);
    EXPECT_EQ(got[0].tex, 42);
    // Colours are packed three bytes to a vertex, so vertex 2 reads bytes 6 to 8.
    EXPECT_EQ(got[0].rgb[2], 0x070809U);
    EXPECT_EQ(got[0].depth0, 300);
}

TEST(ScenePrims, QuadsOnBothPaths) {
    staged_scene s;
    tarn_mat4 view = mat_identity();
    const float corners[4][3] = {{-20, -20, 400}, {20, -20, 400}, {20, 20, 400}, {-20, 20, 400}};
    const uint8_t colours[4][3] = {{10, 20, 30}, {10, 20, 30}, {10, 20, 30}, {10, 20, 30}};
    // The console's projection: projected directly, four corners.
    auto direct = capture([&](tarn_gfx *g) { tarn_scene_colour_quad(s.scene.get(), g, &view, corners, colours, 2); });
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].n, 4);
    EXPECT_EQ(direct[0].blend, 2);
    EXPECT_EQ(direct[0].rgb[3], 0x0a141eU);
    // The enhanced overlay: in view space; wholly in front of the near plane it draws nothing.
    tarn_projection_destroy(&s.scene->overlay);
    s.scene->overlay = tarn_projection_enhanced_overlay();
    ASSERT_NE(s.scene->overlay.to_view, nullptr);
    auto viewed = capture([&](tarn_gfx *g) { tarn_scene_colour_quad(s.scene.get(), g, &view, corners, colours, 2); });
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].n, 4);
    const float close[4][3] = {{-20, -20, 0.01f}, {20, -20, 0.01f}, {20, 20, 0.01f}, {-20, 20, 0.01f}};
    EXPECT_TRUE(capture([&](tarn_gfx *g) { tarn_scene_colour_quad(s.scene.get(), g, &view, close, colours, 2); }).empty());
    // A textured quad needs a stage image; its bias / 3 lowers the depth.
    float u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    EXPECT_TRUE(capture([&](tarn_gfx *g) {
                    tarn_scene_world_quad(s.scene.get(), g, &view, corners, u, v, 0, 1, 0, 128, 0);
                }).empty());
    s.scene->stage = s.stage.get();
    // The enhanced overlay is still in place, so both depths come from the same path and differ by
    // 9 / 3 = 3.
    auto plain = capture([&](tarn_gfx *g) { tarn_scene_world_quad(s.scene.get(), g, &view, corners, u, v, 0, 1, 0, 128, 0); });
    auto biased = capture([&](tarn_gfx *g) { tarn_scene_world_quad(s.scene.get(), g, &view, corners, u, v, 0, 1, 0, 128, 9); });
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(biased.size(), 1u);
    EXPECT_EQ(biased[0].depth0, plain[0].depth0 - 3);
    // A value left behind would shift the depth of view polygons emitted later.
    EXPECT_EQ(tarn_scene_depth_bias, 0);  // restored
    EXPECT_EQ(plain[0].tex, 7);
}

TEST(ScenePrims, ProjectAndOrderingDepth) {
    staged_scene s;
    tarn_mat4 view = mat_translate(0, 0, 100);
    tarn_projected p{};
    tarn_projected r = tarn_scene_project(s.scene.get(), &view, &p, 0, 0, 300);
    EXPECT_EQ(r.sx, p.sx);
    // The view moves z from 300 to 400, and the ordering depth is a quarter of that; x and y play
    // no part under a pure translation.
    EXPECT_FLOAT_EQ(tarn_scene_view_otz(&view, 5, 6, 300), 100.0f);
}

}  // namespace
