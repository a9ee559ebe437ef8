// Attack figures: the polygon of a quad (texture source, blend mode, corner order, depth), the
// sliding of quads toward the look-ahead states, the same-figure test when the states draw
// different counts, whole pixels under the console's integer projection and the projection's own
// sub-pixel corners under the enhanced one, the fixture effect's quads through a real effect
// instance, and the staging's three records drawn in their order between two attack steps.
#include "round/attack_figures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "script/content_fixture.h"
#include "gfx/gfx.h"
#include "script/effect.h"
#include "support/pose_world.h"

namespace {

tarn_attack_quad square(int16_t x, int16_t y, int16_t size) {
    tarn_attack_quad q{};
    const int16_t xs[4] = {x, int16_t(x + size), x, int16_t(x + size)};
    const int16_t ys[4] = {y, y, int16_t(y + size), int16_t(y + size)};
    memcpy(q.x, xs, sizeof xs);
    memcpy(q.y, ys, sizeof ys);
    memset(q.shade, 128, 4);
    q.abr = 255;
    q.depth = 400;
    return q;
}

// Quads handed out per state, as a record's drawing would.
struct fake_source {
    std::vector<tarn_attack_quad> states[3];
    // World points each state projects before it answers (so the projected-point table fills).
    std::vector<std::array<int32_t, 3>> points;
    static int draw(void *ctx, int state, void *view, tarn_attack_quad *out, int capacity) {
        auto *f = static_cast<fake_source *>(ctx);
        for (const auto &p : f->points) {
            int32_t x, y, d;
            attack_project(view, p.data(), &x, &y, &d);
        }
        int n = 0;
        for (const tarn_attack_quad &q : f->states[state])
            if (n < capacity) out[n++] = q;
        return n;
    }
};

struct scene_box {
    std::unique_ptr<tarn_scene> scene{new tarn_scene()};
    scene_box(bool enhanced) {
        tarn_scene_init(scene.get());
        if (enhanced) {
            tarn_projection_destroy(&scene->projection);
            scene->projection = tarn_projection_enhanced();
        }
        scene->view.matrix = mat_identity();
    }
    ~scene_box() { tarn_scene_free(scene.get()); }
};

tarn_figure_side side_of(fake_source *f, const tarn_scene *scene, float e) {
    tarn_figure_side s{};
    s.draw = fake_source::draw;
    s.ctx = f;
    s.view = {scene, 0};
    s.e = e;
    s.was_active = 1;
    s.one_valid = 1;
    s.figure = 7;
    s.sheet = 8;
    s.common = 9;
    return s;
}

TEST(AttackFigures, PolygonOfAQuad) {
    struct row {
        const char *what;
        uint8_t abr, flat, atlas, common, frame_copy;
        int32_t depth;
        int32_t tex, blend, poly_depth;
    } rows[] = {
        {"opaque figure sheet", 255, 0, 0, 0, 0, 12, 7, 0, 3},
        {"blend 0 is mode 5", 0, 0, 0, 0, 0, 1, 7, 5, 1},
        {"blend 2 is mode 2", 2, 0, 0, 0, 0, 0, 7, 2, 1},
        {"blend 5 keeps its low bits", 5, 0, 0, 0, 0, -9, 7, 1, 1},
        {"dancer sheet", 3, 0, 1, 0, 0, 4096, 8, 3, 1364},
        {"common sheet", 255, 0, 0, 1, 0, 2, 9, 0, 1},
        {"untextured", 255, 1, 1, 0, 0, 1024, 0, 0, 341},
        {"last frame", 255, 1, 0, 0, 1, 3, TARN_TEX_PICTURE, 0, 1},
    };
    fake_source f;
    scene_box box(false);
    tarn_figure_side side = side_of(&f, box.scene.get(), 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        tarn_attack_quad q = square(10, 20, 30);
        q.abr = r.abr;
        q.flat = r.flat;
        q.atlas = r.atlas;
        q.common = r.common;
        q.frame_copy = r.frame_copy;
        q.depth = r.depth;
        q.row = 6;
        const uint8_t u[4] = {1, 2, 3, 4}, v[4] = {5, 6, 7, 8};
        memcpy(q.u, u, 4);
        memcpy(q.v, v, 4);
        const int16_t sx[4] = {100, 101, 102, 103}, sy[4] = {50, 51, 52, 53};
        memcpy(q.src_x, sx, sizeof sx);
        memcpy(q.src_y, sy, sizeof sy);
        const float x[4] = {10.4f, 40.6f, 10, 40}, y[4] = {20, 20, 50, 50};
        tarn_poly p;
        tarn_figure_poly(&q, x, y, 0, 16, &side, &p);
        EXPECT_EQ(p.n, 4);
        EXPECT_EQ(p.double_sided, 1);
        EXPECT_EQ(p.tex, r.tex);
        EXPECT_EQ(p.blend, r.blend);
        EXPECT_EQ(p.palette, 6u);
        for (int k = 0; k < 4; k++) EXPECT_EQ(p.depth[k], r.poly_depth);
        // Corners 0 1 / 2 3 become the outline 0 1 3 2, rounded, moved by the origin.
        const float px[4] = {26, 57, 56, 26}, py[4] = {20, 20, 50, 50};
        const int from[4] = {0, 1, 3, 2};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(p.x[k], px[k]);
            EXPECT_EQ(p.y[k], py[k]);
            EXPECT_EQ(p.u[k], r.frame_copy ? float(16 + sx[from[k]]) : float(u[from[k]]));
            EXPECT_EQ(p.v[k], r.frame_copy ? float(sy[from[k]]) : float(v[from[k]]));
        }
    }
    // Corner colours: the grey shade, or the corner's own colour with the coloured flag.
    tarn_attack_quad q = square(0, 0, 8);
    const uint8_t shades[4] = {10, 20, 30, 40};
    memcpy(q.shade, shades, 4);
    tarn_poly p;
    const float x[4] = {0, 8, 0, 8}, y[4] = {0, 0, 8, 8};
    tarn_figure_poly(&q, x, y, 1, 0, &side, &p);
    EXPECT_EQ(p.r[2], 40);
    EXPECT_EQ(p.g[3], 30);
    q.gouraud = 1;
    q.rgb[3][0] = 200;
    q.rgb[3][2] = 90;
    tarn_figure_poly(&q, x, y, 1, 0, &side, &p);
    EXPECT_EQ(p.r[2], 200);
    EXPECT_EQ(p.b[2], 90);
}

TEST(AttackFigures, SlidesThroughTheOneTickStateAtHalf) {
    fake_source f;
    f.states[0] = {square(0, 0, 10)};
    f.states[1] = {square(20, 0, 10)};
    f.states[2] = {square(60, 0, 10)};
    f.states[2][0].shade[0] = 0;
    f.states[2][0].depth = 800;
    scene_box box(false);
    struct row {
        float e;
        uint8_t one_valid;
        float x0;
    } rows[] = {
        {0.0f, 1, 0},  // no blend at all
        {0.25f, 1, 10},  // half way to the one-tick state
        {0.5f, 1, 20},   // exactly on it
        {0.75f, 1, 40},  // half way on to the full look-ahead
        {1.0f, 1, 60},
        {0.5f, 0, 30},  // without the one-tick state: straight toward the full one
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.e);
        tarn_figure_side side = side_of(&f, box.scene.get(), r.e);
        side.one_valid = r.one_valid;
        tarn_poly p[4];
        ASSERT_EQ(tarn_figure_side_polys(&side, p, 4), 1);
        EXPECT_FLOAT_EQ(p[0].x[0], r.x0);
        EXPECT_FLOAT_EQ(p[0].x[2], r.x0 + 10);
        if (r.e == 0.5f) {
            EXPECT_EQ(p[0].r[0], 64);  // 128 halfway toward 0
            EXPECT_EQ(p[0].depth[0], 600 * 341 / 1024);
        }
    }
    // An attack that was not active at the last step draws its current quads unmoved.
    tarn_figure_side side = side_of(&f, box.scene.get(), 0.5f);
    side.was_active = 0;
    tarn_poly p[1];
    ASSERT_EQ(tarn_figure_side_polys(&side, p, 1), 1);
    EXPECT_FLOAT_EQ(p[0].x[0], 0);
}

TEST(AttackFigures, DifferentCountsBlendOnlyTheSameFigure) {
    fake_source f;
    f.states[0] = {square(0, 0, 10), square(200, 100, 10)};
    // The look-ahead draws three: the first near (same figure), the second 300 pixels off, the
    // third with no counterpart.
    f.states[2] = {square(40, 0, 10), square(500, 100, 10), square(0, 0, 10)};
    tarn_attack_quad other = square(4, 0, 10);
    other.row = 3;  // another palette row: never the same figure
    f.states[0].push_back(other);
    f.states[2].push_back(square(8, 0, 10));
    scene_box box(false);
    tarn_figure_side side = side_of(&f, box.scene.get(), 0.5f);
    side.one_valid = 0;
    tarn_poly p[4];
    ASSERT_EQ(tarn_figure_side_polys(&side, p, 4), 3);
    EXPECT_FLOAT_EQ(p[0].x[0], 20);
    EXPECT_FLOAT_EQ(p[1].x[0], 200);
    EXPECT_FLOAT_EQ(p[2].x[0], 4);
    // With equal counts every index corresponds, however far, while the looks agree.
    f.states[0].pop_back();
    f.states[2].pop_back();
    f.states[2].pop_back();
    ASSERT_EQ(tarn_figure_side_polys(&side, p, 4), 2);
    EXPECT_FLOAT_EQ(p[1].x[0], 350);
}

// A quad whose corners are the projections of four world points.
tarn_attack_quad projected(const tarn_scene *scene, const std::vector<std::array<int32_t, 3>> &pts) {
    tarn_attack_view view{scene, 0};
    tarn_attack_quad q = square(0, 0, 0);
    for (int c = 0; c < 4; c++) {
        int32_t x, y, d;
        attack_project(&view, pts[size_t(c)].data(), &x, &y, &d);
        q.x[c] = int16_t(x);
        q.y[c] = int16_t(y);
    }
    return q;
}

TEST(AttackFigures, CornersKeepTheProjectionsFractionsOnlyInFloats) {
    const std::vector<std::array<int32_t, 3>> pts = {{{-333, -171, 2900}}, {{417, -171, 2900}},
                                                      {{-333, 229, 3100}}, {{417, 229, 3100}}};
    for (bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced);
        scene_box box(enhanced);
        fake_source f;
        f.points = pts;
        f.states[0] = {projected(box.scene.get(), pts)};
        tarn_figure_side side = side_of(&f, box.scene.get(), 0);
        tarn_poly p[1];
        ASSERT_EQ(tarn_figure_side_polys(&side, p, 1), 1);
        const tarn_projection &pr = box.scene->projection;
        const int from[4] = {0, 1, 3, 2};
        bool fractions = false;
        for (int k = 0; k < 4; k++) {
            tarn_projected o{};
            const auto &w = pts[size_t(from[k])];
            pr.project(&pr, &box.scene->view.matrix, &o, pr.user, float(w[0]), float(w[1]), float(w[2]));
            if (enhanced) {
                // The corner is the projection itself, sub-pixel part and all.
                EXPECT_NEAR(p[0].x[k], o.sx, 1e-3f);
                EXPECT_NEAR(p[0].y[k], o.sy, 1e-3f);
            } else {
                EXPECT_EQ(p[0].x[k], std::round(p[0].x[k]));
                EXPECT_EQ(p[0].y[k], std::round(p[0].y[k]));
                EXPECT_EQ(p[0].x[k], std::round(o.sx));
            }
            fractions = fractions || p[0].x[k] != std::round(p[0].x[k]) || p[0].y[k] != std::round(p[0].y[k]);
        }
        EXPECT_EQ(fractions, enhanced);
    }
}

TEST(AttackFigures, ProjectorAnswers) {
    scene_box box(true);
    tarn_attack_view view{box.scene.get(), 10};
    int32_t x = 0, y = 0, d = 0;
    const int32_t ahead[3] = {0, 0, 2002};
    EXPECT_EQ(attack_project(&view, ahead, &x, &y, &d), 1);
    EXPECT_EQ(d, 500);  // 2002 / 4, truncated
    EXPECT_EQ(x, 256 - 10);
    EXPECT_EQ(y, 128);
    const int32_t behind[3] = {0, 0, -500};
    EXPECT_EQ(attack_project(&view, behind, &x, &y, &d), 0);
    EXPECT_EQ(attack_project_view(&view, ahead, &x, &y, &d), 1);
    EXPECT_EQ(d, 500);
    // The integer projection answers the view form through itself.
    scene_box plain(false);
    tarn_attack_view pv{plain.scene.get(), 0};
    EXPECT_EQ(attack_project_view(&pv, ahead, &x, &y, &d), 1);
    EXPECT_EQ(d, 500);
    EXPECT_EQ(x, 256);
}


// The sum of the corners' x of everything drawn in the effects group of one frame.
double effects_sum_x(tarn_gfx *gfx, tarn_setup *setup, tarn_battle *battle) {
    tarn_gfx_begin(gfx, 0);
    tarn_gfx_set_group(gfx, 8);
    tarn_setup_draw_attacks(setup, gfx, battle);
    tarn_gfx_set_group(gfx, -1);
    tarn_gfx_end(gfx);
    tarn_gfx_bounds b{};
    EXPECT_EQ(tarn_gfx_measured(gfx, 8, &b), 1);
    EXPECT_EQ(b.corners, 16);
    return b.sum_x;
}

TEST(AttackFigures, StagingRecordsSlideThroughTheOneTickStateToTheFullOne) {
    content_dirs d;
    d.engine_file("fx_fixed.lua", tarn_test_attack_fixture());
    ASSERT_EQ(d.load(), 1);
    pose_world w(2);
    tarn_projection_destroy(&w.scene->projection);
    w.scene->projection = tarn_projection_enhanced();
    w.scene->view.matrix = mat_translate(0, 0, 4000);
    w.scene->interpolate = 1;
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    ASSERT_NE(gfx, nullptr);
    tarn_gfx_set_measure_only(gfx, 1);
    tarn_setup *s = w.setup.get();
    ASSERT_EQ(tarn_effect_make(&s->attack[0].effect, "fx_fixed", "ZAP"), 1);
    s->figure_tex[0] = 1;
    // One step at tick 2 with a fraction: the current record at t = 2, one tick ahead at 3, two
    // ahead at 4; the fixture's world quad stands 8 units further for each.
    struct frame {
        uint32_t tick;
        float fraction, e;
    } frames[] = {{2, 0.25f, 0.125f}, {3, 0.0f, 0.5f}, {3, 0.5f, 0.75f}};
    double sums[3];
    for (int i = 0; i < 3; i++) {
        w.at(frames[i].tick);
        w.battle->frame_fraction = frames[i].fraction;
        tarn_setup_pose_dancers(s, w.battle.get());
        sums[i] = effects_sum_x(gfx, s, w.battle.get());
    }
    ASSERT_EQ(s->attack_steps, 2);
    ASSERT_EQ(s->ahead_valid[0], 1);
    // At e 0.125 the quad is a quarter of the way to the one-tick state (x 18), at 0.5 on it (24),
    // at 0.75 halfway on to the full look-ahead (28): at a fixed depth the screen moves with x.
    double first = sums[1] - sums[0], second = sums[2] - sums[1];
    EXPECT_GT(first, 0.1);
    EXPECT_NEAR(second / first, 4.0 / 6.0, 1e-3);
    tarn_gfx_destroy(gfx);
}

TEST(AttackFigures, FixtureEffectDrawsItsFourQuads) {
    content_dirs d;
    std::string text = tarn_test_attack_fixture();
    ASSERT_FALSE(text.empty());
    d.engine_file("fx_fixed.lua", text);
    ASSERT_EQ(d.load(), 1);
    std::unique_ptr<tarn_attack> att(new tarn_attack());
    ASSERT_EQ(tarn_effect_make(&att->effect, "fx_fixed", "ZAP"), 1);
    EXPECT_EQ(tarn_attack_active(att.get()), 1);
    scene_box box(false);
    tarn_mat4 view = mat_identity();
    view.m[11] = 4000;  // the stage's centre 4000 units ahead
    box.scene->view.matrix = view;
    tarn_attack_view av{box.scene.get(), 0};
    tarn_attack_art art{};
    tarn_attack_quad quads[8];
    int n = tarn_attack_draw(att.get(), &art, attack_project, attack_project_view, &av, quads, 8);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(quads[0].x[0], 40);
    EXPECT_EQ(quads[0].depth, 40);
    EXPECT_EQ(int8_t(quads[0].abr), -1);
    EXPECT_EQ(quads[1].abr, 1);
    EXPECT_EQ(quads[2].flat, 1);
    EXPECT_EQ(quads[3].frame_copy, 1);
    EXPECT_EQ(quads[3].src_y[0], 100);
    // Stepped, the world quad moves and the others stay.
    tarn_attack_frame(att.get(), 2, nullptr, 0, nullptr, nullptr);
    tarn_attack_quad later[8];
    ASSERT_EQ(tarn_attack_draw(att.get(), &art, attack_project, attack_project_view, &av, later, 8), 4);
    EXPECT_EQ(later[0].x[0], quads[0].x[0]);
    EXPECT_GT(later[2].x[0], quads[2].x[0]);
    tarn_effect_free(&att->effect);
}

}  // namespace
