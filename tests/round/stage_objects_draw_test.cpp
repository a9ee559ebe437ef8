// Drawing the stage scripts' object sets, read back from the renderer's polygon dump: billboard
// sizes and depths, smoothing between ticks, the turn through 0, quad back texels, flares, cones
// that end on the floor, lines and rigs. Reference points come from the scene's own projection of
// where the object must be drawn.
#include "round/stage_objects_draw.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "format/file_out.h"
#include "scene/scene.h"
#include "scene/scene_prims.h"
#include "model/stage.h"
#include "script/lua_result.h"
#include "round/stage_objects.h"
#include "support/poly_dump.h"
#include "support/test_support.h"
#include "util/sink.h"

namespace {

using dumped = tt::dumped_poly;

// A scene under the console's projection with an identity view, one stage instance (0) and a
// battle whose tick the test moves.
struct drawing {
    lua_State *L = luaL_newstate();
    tarn_battle battle{};
    tarn_setup setup{};
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    tarn_frame_view view{};

    drawing() {
        luaL_openlibs(L);
        tarn_objects_register(L);
        tarn_objects_reset();
        tarn_scene_init(scene.get());
        view.matrix = mat_identity();
        scene->view = view;
        setup.scene = scene.get();
        idle();
    }
    ~drawing() {
        tarn_objects_reset();
        tarn_objects_bind(nullptr);
        tarn_scene_free(scene.get());
        lua_close(L);
    }
    void idle() {
        tarn_objects_binding b{&setup, &battle, nullptr, nullptr, 0.0f, 0};
        tarn_objects_bind(&b);
    }
    void run(const std::string &code) { ASSERT_EQ(lua_result(L, code + "; return true"), "true") << code; }
    std::vector<dumped> draw(int phase = 0, float sub = 0.0f, int owner = 0) {
        auto polys = tt::poly_dump_polys([&](tarn_gfx *g) {
            tarn_objects_binding b{&setup, &battle, g, &view, sub, owner};
            tarn_objects_bind(&b);
            tarn_objects_draw(owner, phase);
        });
        idle();
        return polys;
    }
    tarn_projected at(float x, float y, float z) const { return tarn_scene_project(scene.get(), &view.matrix, nullptr, x, y, z); }
};

float mean_x(const dumped &p) {
    float s = 0;
    for (int k = 0; k < p.n; k++) s += p.x[k];
    return s / float(p.n);
}

void same_corners(const dumped &a, const dumped &b) {
    ASSERT_EQ(a.n, b.n);
    for (int k = 0; k < a.n; k++) {
        EXPECT_NEAR(a.x[k], b.x[k], 0.011) << "corner " << k;
        EXPECT_NEAR(a.y[k], b.y[k], 0.011) << "corner " << k;
    }
}

TEST(StageObjectsDraw, OnlyBoundOwnersAndPhases) {
    drawing d;
    d.run("A = tarn.scene.billboards(1); B = tarn.scene.billboards(1, {after = true});"
          "C = tarn.scene.billboards(1, {late = true, after = true})");
    for (const char *set : {"A", "B", "C"})
        d.run(std::string("tarn.scene.billboard(") + set + ", 1, 0, 0, 1536, 0, 0, 64, 32, 48, 0, -1, 0, 'opaque')");
    // Another instance's set is not this one's.
    tarn_objects_binding other{&d.setup, &d.battle, nullptr, nullptr, 0.0f, 1};
    tarn_objects_bind(&other);
    d.run("D = tarn.scene.billboards(1); tarn.scene.billboard(D, 1, 0, 0, 1536, 0, 0, 64, 32, 48, 0, -1, 0, 'opaque')");
    d.idle();
    EXPECT_EQ(d.draw(0).size(), 1u);
    EXPECT_EQ(d.draw(1).size(), 1u);
    EXPECT_EQ(d.draw(2).size(), 1u);
    EXPECT_EQ(d.draw(0, 0.0f, 1).size(), 1u);
    EXPECT_EQ(d.draw(0, 0.0f, 2).size(), 0u);
    // Without a renderer or a view nothing is drawn.
    auto none = tt::poly_dump_polys([&](tarn_gfx *) {
        tarn_objects_binding b{&d.setup, &d.battle, nullptr, &d.view, 0.0f, 0};
        tarn_objects_bind(&b);
        tarn_objects_draw(0, 0);
    });
    EXPECT_TRUE(none.empty());
}

TEST(StageObjectsDraw, BillboardSizesAndDepths) {
    // kx = 48 * 32 * 64 / 5 = 19660 and ky = 48 * 32 * 4 = 6144 at view depth 1536 (ordering
    // depth 384): half sizes 51 and 16; in the ordering table 384 is depth 95.
    struct billboard_case {
        const char *opts;
        float dx[4], dy[4];
        int depth;  // -1: the projected depth
    };
    const billboard_case cases[] = {
        {"{}", {-51, 51, 51, -51}, {-16, -16, 16, 16}, -1},
        {"{anchor = 'bottom'}", {-51, 51, 51, -51}, {-32, -32, 0, 0}, -1},
        {"{otz = 'int', bins = 7}", {-51, 51, 51, -51}, {-16, -16, 16, 16}, -3},
        {"{depth = 'ot'}", {-51, 51, 51, -51}, {-16, -16, 16, 16}, 95},
        {"{camera = true}", {-51, 51, 51, -51}, {-16, -16, 16, 16}, 95},  // the console's own billboards
        // kx = 300 * 3 / 2 = 450 and ky = 5 * 100 = 500 from the extents a = 300, b = 100.
        {"{extent = {3, 2, 5}}", {-1, 1, 1, -1}, {-1, -1, 1, 1}, -1},
    };
    for (const billboard_case &c : cases) {
        SCOPED_TRACE(c.opts);
        drawing d;
        d.run(std::string("S = tarn.scene.billboards(1, ") + c.opts + ")");
        d.run("tarn.scene.billboard(S, 1, 0, 0, 1536, 10, 20, 64, 32, 48, 3, -1, 0, 'additive', 90)");
        d.run("tarn.scene.billboard_extent(S, 1, 300, 100)");
        auto polys = d.draw();
        ASSERT_EQ(polys.size(), 1u);
        const dumped &p = polys[0];
        tarn_projected o = d.at(0, 0, 1536);
        for (int k = 0; k < 4; k++) {
            EXPECT_FLOAT_EQ(p.x[k], o.sx + c.dx[k]) << k;
            EXPECT_FLOAT_EQ(p.y[k], o.sy + c.dy[k]) << k;
        }
        EXPECT_EQ(p.depth0, c.depth == -1 ? o.otz : c.depth == -3 ? o.otz - 2 : c.depth);
        EXPECT_EQ(p.blend, 1);
        EXPECT_EQ(p.rgb[2], 0x5a5a5au);
        EXPECT_EQ(p.palette, 3);
        const float u[4] = {10, 73, 73, 10}, v[4] = {20, 20, 51, 51};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(p.u[k], u[k]);
            EXPECT_EQ(p.v[k], v[k]);
        }
    }
}

TEST(StageObjectsDraw, OrderingTableDepth) {
    // depth = max(((max(n, 97) * 1364 - 130944) >> 12) - less, 1) of the ordering depth
    // n = trunc(view z / 4): view z 388 is n = 97, the nearest bin.
    struct depth_case {
        float view_z;
        int less, want;
    };
    const depth_case cases[] = {{388, 0, 1},         {388, 3, 1},          {388 * 4, 0, 97},
                                  {388 * 4, 3, 94},    {4000 * 4, 0, 1300},  {4000 * 4, 5, 1295},
                                  {2000 * 4, 0, 634}};
    for (const depth_case &c : cases) {
        SCOPED_TRACE(c.view_z);
        drawing d;
        d.run("S = tarn.scene.billboards(1, {depth = 'ot'})");
        d.run("tarn.scene.billboard(S, 1, 0, 0, " + std::to_string(c.view_z) + ", 0, 0, 8, 8, 1, 0, -1, 0, 'opaque')");
        d.run("tarn.scene.billboard_depth(S, 1, " + std::to_string(c.less) + ")");
        auto polys = d.draw();
        ASSERT_EQ(polys.size(), 1u);
        EXPECT_EQ(polys[0].depth0, c.want);
    }
    // Outside the ordering window (z below 96) nothing is drawn.
    drawing d;
    d.run("S = tarn.scene.billboards(1); tarn.scene.billboard(S, 1, 0, 0, 380, 0, 0, 8, 8, 1, 0, -1, 0, 'opaque')");
    EXPECT_TRUE(d.draw().empty());
}

TEST(StageObjectsDraw, SmoothedBetweenTicks) {
    drawing d;
    d.run("S = tarn.scene.billboards(1); tarn.scene.billboard(S, 1, 0, 0, 1536, 0, 0, 16, 16, 8, 0, -1, 0, 'opaque')");
    d.battle.beat.tick = 8;
    d.run("tarn.scene.billboard_at(S, 1, 0, 0, 1536)");
    d.battle.beat.tick = 10;
    d.run("tarn.scene.billboard_at(S, 1, 400, 0, 1536)");
    struct smooth_case {
        uint32_t now;
        float sub, x;
    };
    // Two ticks apart: a quarter of the way at now = T, f = 0.5, three quarters at T + 1.
    const smooth_case cases[] = {{10, 0.5f, 100}, {11, 0.5f, 300}, {10, 0.0f, 400}, {12, 0.5f, 400}};
    for (const smooth_case &c : cases) {
        SCOPED_TRACE(c.now * 10 + c.sub);
        d.battle.beat.tick = c.now;
        auto polys = d.draw(0, c.sub);
        ASSERT_EQ(polys.size(), 1u);
        EXPECT_NEAR(mean_x(polys[0]), d.at(c.x, 0, 1536).sx, 1.0);
    }
    // A spawn is drawn at its new place at once; the next move blends from there, since the
    // move before the spawn (tick 10) is two ticks before it.
    d.battle.beat.tick = 11;
    d.run("tarn.scene.billboard_spawn(S, 1, -400, 0, 1536)");
    auto spawned = d.draw(0, 0.5f);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_NEAR(mean_x(spawned[0]), d.at(-400, 0, 1536).sx, 1.0);
    d.battle.beat.tick = 12;
    d.run("tarn.scene.billboard_at(S, 1, 400, 0, 1536)");
    auto moved = d.draw(0, 0.5f);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NEAR(mean_x(moved[0]), d.at(-200, 0, 1536).sx, 1.0);
}

TEST(StageObjectsDraw, TurnThroughZero) {
    // A turned set smooths 4000 -> 100 the short way: three quarters of the way is 4147 = 51,
    // drawn exactly as an unsmoothed billboard at angle 51; the long way would be 1075.
    drawing d;
    d.run("S = tarn.scene.billboards(3, {turn = 4096})");
    for (int i = 1; i <= 3; i++)
        d.run("tarn.scene.billboard(S, " + std::to_string(i) + ", 0, 0, 1536, 0, 0, 40, 20, 64, 0, -1, 0, 'opaque')");
    d.battle.beat.tick = 8;
    d.run("tarn.scene.billboard_at(S, 1, 0, 0, 1536, 4000)");
    d.battle.beat.tick = 10;
    d.run("tarn.scene.billboard_at(S, 1, 0, 0, 1536, 100)");
    d.run("tarn.scene.billboard_turn(S, 2, 51); tarn.scene.billboard_turn(S, 3, 1075)");
    d.battle.beat.tick = 11;
    auto polys = d.draw(0, 0.5f);
    ASSERT_EQ(polys.size(), 3u);
    same_corners(polys[0], polys[1]);
    EXPECT_GT(std::abs(polys[0].x[0] - polys[2].x[0]) + std::abs(polys[0].y[0] - polys[2].y[0]), 5.0f);
}

TEST(StageObjectsDraw, QuadBackTexels) {
    // Corners in rows: p1 top left, p2 top right, p3 bottom left, p4 bottom right; the mirrored
    // quad winds the other way and shows its back texels.
    drawing d;
    d.run("Q = tarn.scene.quads(2); C = tarn.scene.quads(1, {cull = true}); tarn.scene.quads_flip(Q, 2, 1, -1)");
    const std::string front = "{-100, -100, 1536}, {100, -100, 1536}, {-100, 100, 1536}, {100, 100, 1536}";
    const std::string back = "{100, -100, 1536}, {-100, -100, 1536}, {100, 100, 1536}, {-100, 100, 1536}";
    d.run("tarn.scene.quad(Q, 1, " + front + ", 10, 30, 40, 60, -1, 0, 0, 'opaque', 100, 120)");
    d.run("tarn.scene.quad(Q, 2, " + back + ", 10, 30, 40, 60, -1, 0, 0, 'opaque', 100, 120)");
    d.run("tarn.scene.quad(C, 1, " + back + ", 10, 30, 40, 60, -1, 0, 0, 'opaque', 100, 120)");
    auto polys = d.draw();
    ASSERT_EQ(polys.size(), 2u);  // the culled set drops its mirrored quad
    const float front_u[4] = {12, 32, 32, 12}, back_u[4] = {100, 120, 120, 100}, v[4] = {41, 41, 61, 61};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(polys[0].u[k], front_u[k]) << k;
        EXPECT_EQ(polys[1].u[k], back_u[k]) << k;
        EXPECT_EQ(polys[0].v[k], v[k]) << k;
    }
    // The outline p1, p2, p4, p3.
    tarn_projected br = d.at(100, 100, 1536);
    EXPECT_FLOAT_EQ(polys[0].x[2], br.sx);
    EXPECT_FLOAT_EQ(polys[0].y[2], br.sy);
    EXPECT_EQ(polys[0].rgb[0], 0x808080u);
}

TEST(StageObjectsDraw, QuadStyles) {
    // The world style draws a textured quad of world corners in outline order through the stage's
    // image (the set's flip TIM when it has one), the colour style a colour quad, the tri style the
    // triangle p1, p2, p3 at p3's depth.
    drawing d;
    d.setup.stage.image_count = 2;
    d.setup.stage.textures[0] = 7;
    d.setup.stage.textures[1] = 9;
    d.scene->stage = &d.setup.stage;
    const std::string ring = "{-100, -100, 1536}, {100, -100, 1536}, {100, 100, 1536}, {-100, 100, 1536}";
    d.run("W = tarn.scene.quads(1, {style = 'world'}); tarn.scene.quads_flip(W, 4, 2, 1)");
    d.run("tarn.scene.quad(W, 1, " + ring + ", 10, 30, 40, 60, 0, 0, 5, 'quarter', -1, -1, 90)");
    d.run("C = tarn.scene.quads(1, {style = 'colour'}); tarn.scene.quad(C, 1, " + ring + ", 0, 0, 0, 0, -1, 0, 0, 'additive');"
          "tarn.scene.quad_colours(C, 1, 10, 20, 30, 40, 50, 60)");
    d.run("T = tarn.scene.quads(2, {tri = true, bins = 9, less = 100});"
          "tarn.scene.quad(T, 1, {0, 0, 1536}, {100, 0, 1536}, {0, 100, 1536}, {0, 0, 0}, 0, 0, 0, 0, -1, 0, 0, 'opaque', -1, -1, 50);"
          "tarn.scene.quad(T, 2, {0, 0, 1536}, {100, 0, 1536}, {0, 100, 700}, {0, 0, 0}, 0, 0, 0, 0, -1, 0, 0, 'opaque')");
    auto polys = d.draw();
    ASSERT_EQ(polys.size(), 3u);  // the second triangle's p3 lies nearer than less + near
    const dumped &w = polys[0];
    EXPECT_EQ(w.tex, 9);
    EXPECT_EQ(w.palette, 5);
    EXPECT_EQ(w.blend, 3);
    const float u[4] = {14, 34, 34, 14}, v[4] = {42, 42, 62, 62};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(w.u[k], u[k]) << k;
        EXPECT_EQ(w.v[k], v[k]) << k;
    }
    EXPECT_EQ(w.rgb[0], 0x5a5a5au);
    const dumped &c = polys[1];
    EXPECT_EQ(c.tex, 0);
    EXPECT_EQ(c.blend, 1);
    EXPECT_EQ(c.rgb[1], 0x0a141eu);
    EXPECT_EQ(c.rgb[2], 0x28323cu);
    const dumped &t = polys[2];
    EXPECT_EQ(t.n, 3);
    EXPECT_EQ(t.depth0, d.at(0, 100, 1536).otz - 3);
    EXPECT_EQ(t.rgb[2], 0x323232u);
}

TEST(StageObjectsDraw, FlareFacingTheLight) {
    // Looking straight at a light of length 4096: k = 4096 - 3840 = 256, the screen greyed by
    // k / 2 and each sparkle by k / 4.
    drawing d;
    d.run("F = tarn.scene.flares(1, {light = {0, 0, 4096}}); tarn.scene.flare_point(F, 1, 0, 0, 1536)");
    auto polys = d.draw();
    ASSERT_EQ(polys.size(), 3u);
    const float sx[4] = {0, 512, 512, 0}, sy[4] = {0, 0, 240, 240};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(polys[0].x[k], sx[k]);
        EXPECT_EQ(polys[0].y[k], sy[k]);
    }
    EXPECT_EQ(polys[0].rgb[0], 0x808080u);
    EXPECT_EQ(polys[0].depth0, 16);
    EXPECT_EQ(polys[0].blend, 1);
    // Sparkle radius 16384 / 384 = 42, stretched by the aspect 1.6 across.
    tarn_projected o = d.at(0, 0, 1536);
    EXPECT_EQ(polys[1].rgb[0], 0x404040u);
    EXPECT_NEAR(polys[1].x[0], o.sx + 42 * 1.6f, 0.01);
    EXPECT_NEAR(polys[1].y[0], o.sy, 0.01);
    EXPECT_EQ(polys[1].depth0, o.otz);
    // The second half runs P2, P3, P4, P5 round its outline; P_j lies at 682 j of 4096 a turn.
    for (int k = 0; k < 4; k++) {
        double theta = 682.0 * (k + 2) * 6.283185307179586 / 4096.0;
        EXPECT_NEAR(polys[2].x[k], o.sx + 42 * 1.6f * std::cos(theta), 0.01) << k;
        EXPECT_NEAR(polys[2].y[k], o.sy + 42 * std::sin(theta), 0.01) << k;
    }
    // Looking away from the light draws nothing; so does a threshold that k does not pass.
    drawing away;
    away.run("F = tarn.scene.flares(1, {light = {0, 0, -4096}}); tarn.scene.flare_point(F, 1, 0, 0, 1536)");
    EXPECT_TRUE(away.draw().empty());
    drawing dim;
    dim.run("F = tarn.scene.flares(1, {light = {0, 0, 4096}, threshold = 4096}); tarn.scene.flare_point(F, 1, 0, 0, 1536)");
    EXPECT_TRUE(dim.draw().empty());
}

TEST(StageObjectsDraw, ConeEndsOnTheFloor) {
    // From y = 1000 the rays step 512 a band: 488, then 0 with the ray stopped on the floor. Two
    // bands (colours 96 and 88 fading by 8), then the floor spot at y = 0.
    drawing d;
    d.view.matrix = mat_translate(0, 0, 6000);
    d.scene->view = d.view;
    d.run("K = tarn.scene.cones(1, {top = 1000, wobble = 0, spin = 0, tilt = 0, colour = {96, 96, 0},"
          " spot = {200, 100, 0}}); tarn.scene.cone_show(K, 1, true)");
    auto polys = d.draw();
    int band1 = 0, band2 = 0, spots = 0, other = 0;
    tarn_projected floor_centre = d.at(0, 0, 0);  // the eye is at floor height: y = 0 draws at 128
    for (const dumped &p : polys) {
        if (p.n == 4 && p.rgb[0] == 0x606000u && p.rgb[2] == 0x585800u) {
            band1++;
        } else if (p.n == 4 && p.rgb[0] == 0x585800u && p.rgb[2] == 0x505000u) {
            band2++;
            // The band's far ring lies on the floor.
            for (int k = 2; k < 4; k++) EXPECT_NEAR(p.y[k], floor_centre.sy, 0.02);
        } else if (p.n == 3 && p.rgb[0] == 0xc86400u) {
            spots++;
            EXPECT_NEAR(p.x[0], floor_centre.sx, 0.02);
            EXPECT_NEAR(p.y[0], floor_centre.sy, 0.02);
            EXPECT_EQ(p.depth0, floor_centre.otz);
        } else {
            other++;
        }
        EXPECT_EQ(p.blend, 1);
    }
    EXPECT_GT(band1, 0);
    EXPECT_GT(band2, 0);
    EXPECT_EQ(spots, 16);
    EXPECT_EQ(other, 0);
    // Below the set's tier the cone is not drawn.
    drawing high;
    high.run("K = tarn.scene.cones(1, {tier = 2}); tarn.scene.cone_show(K, 1, true)");
    EXPECT_TRUE(high.draw().empty());
}

TEST(StageObjectsDraw, LinesAndTriangles) {
    drawing d;
    d.run("L = tarn.scene.lines(1); tarn.scene.line(L, 1, -100, 0, 1536, 100, 0, 1536, 'additive', 10, 20, 30)");
    d.run("T = tarn.scene.tris(1); tarn.scene.tri(T, 1, 0,0,1536, 100,0,1536, 0,100,1536, 'opaque', 1,1,1, 2,2,2, 3,3,3, 7,8,9)");
    auto polys = d.draw();
    ASSERT_EQ(polys.size(), 3u);
    // A line one pixel wide, end b in colour a.
    tarn_projected a = d.at(-100, 0, 1536), b = d.at(100, 0, 1536);
    EXPECT_FLOAT_EQ(polys[0].x[0], a.sx);
    EXPECT_FLOAT_EQ(polys[0].y[0], a.sy - 0.5f);
    EXPECT_FLOAT_EQ(polys[0].y[1], a.sy + 0.5f);
    EXPECT_FLOAT_EQ(polys[0].x[2], b.sx);
    for (int k = 0; k < 4; k++) EXPECT_EQ(polys[0].rgb[k], 0x0a141eu);
    EXPECT_EQ(polys[0].depth0, a.otz);
    // The triangle, then its edge a -> b in the edge colour.
    EXPECT_EQ(polys[1].n, 3);
    EXPECT_EQ(polys[1].rgb[2], 0x030303u);
    EXPECT_EQ(polys[2].n, 4);
    EXPECT_EQ(polys[2].rgb[0], 0x070809u);
}

TEST(StageObjectsDraw, RigsCarryTheirSets) {
    // Node 1 rests at (100, 0, 1536). A quarter turn carries a point 10 along x to 10 toward -z.
    drawing d;
    d.setup.stage.mesh.node_count = 2;
    d.setup.stage.mesh.nodes[0].world = mat_identity();
    d.setup.stage.mesh.nodes[1].world = mat_translate(100, 0, 1536);
    d.setup.stage_loaded = 1;
    d.run("R = tarn.scene.rig(1); tarn.scene.rig_yaw_scale(R, 1024, 4096, 0, 0)");
    d.run("A = tarn.scene.billboards(1, {rig = R}); tarn.scene.billboard(A, 1, 10, 0, 0, 0, 0, 16, 16, 8, 0, -1, 0, 'opaque')");
    d.run("B = tarn.scene.billboards(1); tarn.scene.billboard(B, 1, 100, 0, 1526, 0, 0, 16, 16, 8, 0, -1, 0, 'opaque')");
    auto polys = d.draw();
    ASSERT_EQ(polys.size(), 2u);
    same_corners(polys[0], polys[1]);

    // A follow set moves with the rig's smoothing only: dx 0 -> 40 over two ticks is drawn at 10
    // a quarter of the way, 30 short of the rig's current place.
    drawing f;
    f.setup.stage.mesh.node_count = 1;
    f.setup.stage.mesh.nodes[0].world = mat_translate(0, 0, 1536);
    f.setup.stage_loaded = 1;
    f.battle.beat.tick = 8;
    f.run("R = tarn.scene.rig(0); tarn.scene.rig_yaw_scale(R, 0, 4096, 0, 0)");
    f.battle.beat.tick = 10;
    f.run("tarn.scene.rig_yaw_scale(R, 0, 4096, 40, 0)");
    f.run("A = tarn.scene.billboards(1, {follow = R}); tarn.scene.billboard(A, 1, 0, 0, 1536, 0, 0, 16, 16, 8, 0, -1, 0, 'opaque')");
    f.run("B = tarn.scene.billboards(1); tarn.scene.billboard(B, 1, -30, 0, 1536, 0, 0, 16, 16, 8, 0, -1, 0, 'opaque')");
    auto followed = f.draw(0, 0.5f);
    ASSERT_EQ(followed.size(), 2u);
    same_corners(followed[0], followed[1]);
    // Unsmoothed, the follow offset is zero.
    auto still = f.draw(0, 0.0f);
    ASSERT_EQ(still.size(), 2u);
    EXPECT_NEAR(mean_x(still[0]), f.at(0, 0, 1536).sx, 0.01);
}

TEST(StageObjectsDraw, SwingAndTaper) {
    // A swing set places x and z on the swing's ellipse by its extents as angles: a quarter turn
    // (1024) puts the billboard a full radius along x; y stays.
    drawing d;
    d.run("S = tarn.scene.billboards(1, {swing = true});"
          "tarn.scene.billboard(S, 1, 999, -50, 999, 0, 0, 16, 16, 8, 0, -1, 0, 'opaque');"
          "tarn.scene.billboard_swing(S, 1, 0, 1536, 400, 300); tarn.scene.billboard_extent(S, 1, 1024, 0)");
    // A taper line: half width 3840 / 384 + 1 = 11 at end a, a point at end b.
    d.run("L = tarn.scene.lines(1, {style = 'taper', width = 3840});"
          "tarn.scene.line(L, 1, 0, 0, 1536, 0, 200, 1536, 'opaque', 9, 9, 9, 1, 2, 3)");
    auto polys = d.draw();
    ASSERT_EQ(polys.size(), 2u);
    tarn_projected swung = d.at(400, -50, 1536);
    EXPECT_NEAR(mean_x(polys[0]), swung.sx, 0.01);
    EXPECT_NEAR((polys[0].y[0] + polys[0].y[2]) / 2, swung.sy, 0.01);
    tarn_projected a = d.at(0, 0, 1536), b = d.at(0, 200, 1536);
    ASSERT_EQ(polys[1].n, 3);
    EXPECT_FLOAT_EQ(polys[1].x[0], a.sx - 11);
    EXPECT_FLOAT_EQ(polys[1].x[1], a.sx + 11);
    EXPECT_FLOAT_EQ(polys[1].y[2], b.sy);
    EXPECT_EQ(polys[1].rgb[2], 0x010203u);
}

TEST(StageObjectsDraw, Picture) {
    // A searchlight cone with its floor spot, coloured billboards in a ring, a line, a triangle
    // with its edge, a colour-style quad (its corners in outline order) and a lens flare, drawn in software at 512 x 240 in the
    // console's look. Recorded from the PNG this writes into the build directory, after looking.
    drawing d;
    d.view.matrix = mat_mul(mat_translate(0, 300, 3200), mat_rotate_ps1(-200, 0, 0));
    d.scene->view = d.view;
    d.run("K = tarn.scene.cones(1, {top = 1400, step = 400, fade = 12, colour = {120, 110, 40}, spot = {90, 90, 60}});"
          "tarn.scene.cone_show(K, 1, true)");
    d.run("B = tarn.scene.billboards(12); for i = 1, 12 do local a = i * math.pi / 6;"
          " tarn.scene.billboard(B, i, math.cos(a) * 900, -100, math.sin(a) * 900, 0, 0, 16, 16, 96, 0, -1, 0, 'opaque');"
          " tarn.scene.billboard_colour(B, i, 40 + i * 15, 200 - i * 10, 90) end");
    d.run("L = tarn.scene.lines(1); tarn.scene.line(L, 1, -1200, -600, 400, 1200, -300, 400, 'opaque', 255, 0, 0, 0, 0, 255)");
    d.run("T = tarn.scene.tris(1); tarn.scene.tri(T, 1, -900,-900,0, -500,-900,0, -700,-600,0, 'opaque',"
          " 255,255,0, 0,255,255, 255,0,255, 255,255,255)");
    d.run("Q = tarn.scene.quads(1, {style = 'colour'}); tarn.scene.quad(Q, 1, {500, -900, 0}, {900, -900, 0},"
          " {900, -600, 0}, {500, -600, 0}, 0, 0, 0, 0, -1, 0, 0, 'opaque'); tarn.scene.quad_colours(Q, 1, 0, 80, 200, 200, 80, 0)");
    d.run("F = tarn.scene.flares(1, {light = {0, -1200, 4096}, threshold = 3600});"
          " tarn.scene.flare_point(F, 1, 300, -700, 300)");
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    ASSERT_NE(gfx, nullptr);
    tarn_gfx_begin(gfx, 0x101828);
    tarn_objects_binding b{&d.setup, &d.battle, gfx, &d.view, 0.0f, 0};
    tarn_objects_bind(&b);
    tarn_objects_draw(0, 0);
    d.idle();
    tarn_gfx_end(gfx);
    const uint32_t *px = tarn_gfx_pixels(gfx);
    const int32_t pw = tarn_gfx_pixel_width(gfx), ph = tarn_gfx_pixel_height(gfx);
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, px, size_t(pw) * size_t(ph) * 4);
    EXPECT_EQ(write_png((std::string(tt::build_dir()) + "/stage_objects_512x240.png").c_str(), px, pw, ph), 1);
    tarn_gfx_destroy(gfx);
    EXPECT_EQ(h, 0xb57b8f1a74668d34ull) << std::hex << "0x" << h;
}

}  // namespace
