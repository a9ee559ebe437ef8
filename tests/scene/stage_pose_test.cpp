// Stage node posing: the node pose overrides against matrices worked out here from what each one
// does to points and axes, the console and float hinges, the subtree walk's bound, and smooth
// motion of nodes that move on game ticks.
#include "scene/stage_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/stage.h"
#include "util/gte_math.h"
#include "writers/synth_dancer.h"

namespace {

// A stage of four nodes: the synthetic stage mesh, or the same nodes linked as a chain
// 0 -> 1 -> 2 -> 3 with each child 200 units along z and 100 up from its parent.
struct fixture {
    tw::bytes bytes;
    std::unique_ptr<tarn_stage> stage = std::make_unique<tarn_stage>();
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_stage_pose> pose = std::make_unique<tarn_stage_pose>();
    explicit fixture(bool chain = false) {
        std::vector<tw::mesh_node> nodes = tw::stage_nodes(40);
        if (chain)
            for (int i = 0; i < 4; i++) {
                tw::mesh_node &n = nodes[size_t(i)];
                n.parent = i - 1;
                n.sibling = -1;
                n.child = i < 3 ? i + 1 : -1;
                n.trans = i ? std::array<int32_t, 3>{0, -100, 200} : std::array<int32_t, 3>{0, 0, 0};
            }
        bytes = tw::disc_mesh(nodes);
        EXPECT_TRUE(tarn_mesh_load(&stage->mesh, bytes.data(), bytes.size()));
        EXPECT_EQ(stage->mesh.node_count, 4);
        tarn_scene_init(scene.get());
        scene->stage = stage.get();
        scene->original = 0;
        scene->view.matrix = mat_mul(mat_translate(30, -20, 1500), mat_rotate_ps1(0, 200, 0));
        tarn_stage_pose_forget();
    }
    ~fixture() {
        tarn_mesh_free(&stage->mesh);
        tarn_scene_free(scene.get());
    }
    tarn_pose_cmd &add(uint8_t kind, int16_t node) {
        tarn_pose_cmd &c = scene->pose_cmds[scene->pose_count++];
        c = tarn_pose_cmd{};
        c.kind = kind, c.node = node, c.parent = -1;
        return c;
    }
    tarn_mat4 world(int n) const { return stage->mesh.nodes[n].world; }
    tarn_mat4 view() const { return scene->view.matrix; }
    void run() { ASSERT_TRUE(tarn_stage_pose_nodes(scene.get(), pose.get())); }
    // The node's matrix with the view taken off again.
    tarn_mat4 posed_world(int n) const { return mat_mul(mat_invert(view()), pose->view[n]); }
};

void expect_near(const tarn_mat4 &a, const tarn_mat4 &b, float tol = 1e-3f) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], tol * (1.0f + std::fabs(b.m[i]))) << "element " << i;
}

// The length of a matrix's x axis: the stage's rest worlds carry the mesh's scale.
float axis_len(const tarn_mat4 &m) { return v3_len(mat_transform_dir(m, 1, 0, 0)); }

void expect_point(const tarn_mat4 &m, tarn_vec3 in, tarn_vec3 want) {
    tarn_vec3 got = mat_transform_point(m, in.x, in.y, in.z);
    EXPECT_NEAR(got.x, want.x, 0.05f);
    EXPECT_NEAR(got.y, want.y, 0.05f);
    EXPECT_NEAR(got.z, want.z, 0.05f);
}

TEST(StagePose, RestWorldsThroughTheViewOrTheWorldTable) {
    fixture f;
    f.run();
    ASSERT_EQ(f.pose->node_count, 4);
    for (int n = 0; n < 4; n++) expect_near(f.pose->view[n], mat_mul(f.view(), f.world(n)));
    EXPECT_EQ(f.pose->hide, nullptr);
    f.scene->stage_world_ok = 1;
    for (int n = 0; n < 4; n++) f.scene->stage_world[n] = mat_translate(float(n), 0, 0);
    f.run();
    for (int n = 0; n < 4; n++) expect_near(f.pose->view[n], mat_mul(f.view(), mat_translate(float(n), 0, 0)));
    // The console form composes the console's view with the fixed-point rest matrices.
    f.scene->original = 1;
    f.run();
    tarn_gte_matrix g = tarn_gte_from_mat4(f.view()), v;
    tarn_gte_comp(&g, &f.stage->mesh.gte[2], &v);
    expect_near(f.pose->view[2], tarn_gte_to_mat4(v));
    f.scene->stage = nullptr;
    EXPECT_FALSE(tarn_stage_pose_nodes(f.scene.get(), f.pose.get()));
    EXPECT_EQ(f.pose->node_count, 0);
}

TEST(StagePose, TurnYQuarterTurnMovesTheNodeNotItsSubtree) {
    fixture f(true);
    f.stage->mesh.nodes[1].world = mat_translate(100.7f, 5.0f, 0.0f);  // truncated to (100, 5, 0)
    f.add(TARN_POSE_TURN_Y, 1).ry = 1024;
    f.run();
    tarn_mat4 w = f.posed_world(1);
    EXPECT_NEAR(w.m[3], 0.0f, 1e-3f);
    EXPECT_NEAR(w.m[7], 5.0f, 1e-3f);
    EXPECT_NEAR(w.m[11], -100.0f, 1e-3f);
    // The x axis now points along -z.
    tarn_vec3 x = mat_transform_dir(w, 1, 0, 0);
    EXPECT_NEAR(x.x, 0.0f, 1e-4f);
    EXPECT_NEAR(x.z, -1.0f, 1e-4f);
    expect_near(f.pose->view[2], mat_mul(f.view(), f.world(2)));
}

TEST(StagePose, HingeWithASecondNodeIsTheFloatTurnInBothForms) {
    for (int original = 0; original < 2; original++) {
        SCOPED_TRACE(original);
        fixture f(true);
        f.scene->original = uint8_t(original);
        tarn_pose_cmd &c = f.add(TARN_POSE_HINGE, 2);
        c.parent = 0, c.rx = 1024;
        f.run();
        // Node 2 keeps its place relative to the pivot (node 0's world), its y axis turns onto z,
        // and node 3 follows: its offset (0, -100, 200) turns to (0, -200, -100).
        tarn_mat4 w0 = f.world(0);
        tarn_vec3 at = mat_transform_point(w0, 0, -100, 200);
        tarn_mat4 w2 = f.posed_world(2);
        expect_point(w2, {0, 0, 0}, at);
        expect_point(w2, {0, 10, 0}, mat_transform_point(w0, 0, -100, 210));
        expect_point(f.posed_world(3), {0, 0, 0}, mat_transform_point(w0, 0, -300, 100));
        EXPECT_TRUE(f.pose->posed_on[2] && f.pose->posed_on[3]);
        EXPECT_FALSE(f.pose->posed_on[1]);
    }
}

TEST(StagePose, ConsoleHingeWithoutASecondNodeTurnsInFixedPoint) {
    fixture f(true);
    f.scene->original = 1;
    f.add(TARN_POSE_HINGE, 2).rx = 1024;
    f.run();
    static tarn_gte_matrix hw[TARN_MESH_NODES];
    static uint8_t set[TARN_MESH_NODES];
    tarn_mesh_gte_hinge_x(&f.stage->mesh, 2, 1024, hw, set);
    ASSERT_TRUE(set[2] && set[3]);
    tarn_gte_matrix g = tarn_gte_from_mat4(f.view()), v;
    for (int k : {2, 3}) {
        tarn_gte_comp(&g, &hw[k], &v);
        expect_near(f.pose->view[k], tarn_gte_to_mat4(v), 1e-6f);
    }
    // Turned about the node's own x axis: node 2's y axis lies along the parent's z now, as in the
    // float turn, to the fixed point's precision.
    tarn_vec3 y = mat_transform_dir(f.pose->posed[2], 0, 1, 0);
    const float k = axis_len(f.world(2));
    EXPECT_NEAR(y.y, 0.0f, 2e-3f);
    EXPECT_NEAR(std::fabs(y.z), k, 2e-3f);
    // A parent fixed by an earlier override sends the hinge down the float path from that parent.
    fixture h(true);
    h.scene->original = 1;
    tarn_pose_cmd &s = h.add(TARN_POSE_SET, 1);
    s.sx = s.sy = s.sz = 4096, s.tx = 500;
    h.add(TARN_POSE_HINGE, 2).rx = 1024;
    h.run();
    // The float hinge pivots on the parent's rest world, not the set one, and still turns.
    expect_point(h.posed_world(2), {0, 0, 0}, mat_transform_point(h.world(1), 0, -100, 200));
    expect_point(h.posed_world(2), {0, 10, 0}, mat_transform_point(h.world(1), 0, -100, 210));
}

TEST(StagePose, UnderHangsFromAnEarlierSetOrTheRestWorld) {
    fixture f(true);
    tarn_pose_cmd &s = f.add(TARN_POSE_SET, 1);
    s.sx = s.sy = s.sz = 8192, s.extra = 4096, s.tx = 10, s.ty = 20, s.tz = 30;
    f.add(TARN_POSE_UNDER, 2);
    f.run();
    // Node 1 sits at (10, 20, 30) with twice its rest scale k, so node 2 is at 2k x (0, -100, 200)
    // from it.
    const float k = 2.0f * axis_len(f.world(1));
    expect_point(f.posed_world(1), {0, 0, 0}, {10, 20, 30});
    expect_point(f.posed_world(2), {0, 0, 0}, {10, 20 - 100 * k, 30 + 200 * k});
    EXPECT_TRUE(f.pose->posed_on[2]);

    fixture r(true);
    tarn_pose_cmd &u = r.add(TARN_POSE_UNDER, 3);
    u.parent = 1, u.extra = 1, u.rx = 1024;
    r.run();
    // Under node 1's rest world, with the node's rest rotation replaced by a quarter turn about x.
    tarn_mat4 w3 = r.posed_world(3);
    expect_point(w3, {0, 0, 0}, mat_transform_point(r.world(1), 0, -100, 200));
    expect_point(w3, {0, 10, 0}, mat_transform_point(r.world(1), 0, -100, 210));
    EXPECT_FALSE(r.pose->posed_on[1]);
}

TEST(StagePose, SubtreeWorldSpinHideAndBadRecords) {
    fixture f;
    f.scene->pose_mats[0] = mat_translate(0, 0, 50);
    f.scene->pose_mat_count = 1;
    f.add(TARN_POSE_SUBTREE, 0).extra = 0;
    f.add(TARN_POSE_WORLD, 2).extra = 1;   // no such matrix
    f.add(TARN_POSE_SUBTREE, 1).extra = -1;
    f.add(TARN_POSE_HIDE, 3);
    f.add(TARN_POSE_HIDE, 4);  // beyond the mesh
    f.add(TARN_POSE_HIDE, -1);
    f.run();
    for (int n = 0; n < 4; n++) expect_near(f.posed_world(n), mat_mul(mat_translate(0, 0, 50), f.world(n)));
    ASSERT_NE(f.pose->hide, nullptr);
    EXPECT_EQ(f.pose->hidden[3], 1);
    EXPECT_EQ(f.pose->hidden[2] + f.pose->hidden[4] + f.pose->hidden[0], 0);

    fixture s;
    s.scene->pose_mats[0] = mat_translate(1, 2, 3);
    s.scene->pose_mat_count = 1;
    s.add(TARN_POSE_WORLD, 2).extra = 0;
    s.add(TARN_POSE_SPIN, 3).rz = 1024;
    s.run();
    expect_near(s.posed_world(2), mat_translate(1, 2, 3));
    tarn_mat4 w3 = s.world(3);
    expect_point(s.posed_world(3), {0, 0, 0}, {w3.m[3], w3.m[7], w3.m[11]});
    tarn_vec3 x = mat_transform_dir(s.posed_world(3), 1, 0, 0);
    EXPECT_NEAR(std::fabs(x.y), axis_len(w3), 1e-4f);
    EXPECT_NEAR(x.x, 0.0f, 1e-4f);
}

TEST(StagePose, SubtreeWalkEndsOnALinkRing) {
    fixture f(true);
    f.stage->mesh.nodes[3].first_child = 1;  // 1 -> 2 -> 3 -> 1 ...
    f.scene->pose_mats[0] = mat_translate(7, 0, 0);
    f.scene->pose_mat_count = 1;
    f.add(TARN_POSE_SUBTREE, 0).extra = 0;
    f.run();  // returns: the walk stops after 128 stacked nodes
    for (int n = 0; n < 4; n++) expect_near(f.posed_world(n), mat_mul(mat_translate(7, 0, 0), f.world(n)));
}

// Smooth motion of node 1, set at x = 100 on tick 0 and x = 200 on tick 2, drawn at these ticks
// and sub-tick fractions.
TEST(StagePose, SmoothMotionBetweenTheLastTwoStates) {
    struct step {
        int32_t latest;
        float frac;
        float want_x;
    };
    const step table[] = {
        {2, 0.0f, 150.0f},   // gap 2, no fraction: halfway
        {2, 0.5f, 125.0f},   // (0.5 + 0) / 2
        {3, 0.5f, 175.0f},   // (0.5 + 1) / 2
        {3, 0.0f, 200.0f},   // no fraction one tick on: the latest state
        {4, 0.5f, 200.0f},   // beyond the gap
        {2, 1.0f, 150.0f},   // a fraction of 1 counts as none
    };
    for (const step &t : table) {
        SCOPED_TRACE(testing::Message() << t.latest << " " << t.frac);
        fixture f;
        f.scene->smooth_props = 1;
        auto frame = [&](int32_t change, int32_t latest, float frac, float x) {
            f.scene->pose_count = 0;
            if (x != 0.0f) {
                tarn_pose_cmd &c = f.add(TARN_POSE_SET, 1);
                c.sx = c.sy = c.sz = 4096, c.tx = int32_t(x);
            }
            f.scene->change_tick = change, f.scene->latest_tick = latest, f.scene->frame_frac = frac;
            f.run();
        };
        frame(0, 0, 0.0f, 100);
        EXPECT_NEAR(f.posed_world(1).m[3], 100.0f, 1e-3f);  // one record: drawn as it is
        frame(2, t.latest, t.frac, 200);
        EXPECT_NEAR(f.posed_world(1).m[3], t.want_x, 0.01f);
        EXPECT_NEAR(f.posed_world(1).m[7], 0.0f, 0.01f);
    }
}

TEST(StagePose, NodeBackAtRestIsNoLongerInterpolated) {
    fixture f;
    f.scene->smooth_props = 1;
    auto frame = [&](int32_t tick, bool set, int32_t x) {
        f.scene->pose_count = 0;
        if (set) {
            tarn_pose_cmd &c = f.add(TARN_POSE_SET, 1);
            c.sx = c.sy = c.sz = 4096, c.tx = x;
        }
        f.scene->change_tick = f.scene->latest_tick = tick;
        f.scene->frame_frac = 0.0f;
        f.run();
    };
    frame(0, true, 100);
    frame(2, true, 200);
    EXPECT_NEAR(f.posed_world(1).m[3], 150.0f, 0.01f);
    frame(4, false, 0);  // back at its rest world, recorded as not moved
    expect_near(f.pose->view[1], mat_mul(f.view(), f.world(1)));
    frame(6, true, 300);  // moving again needs two records first
    EXPECT_NEAR(f.posed_world(1).m[3], 300.0f, 0.01f);
    // A change tick that goes backwards forgets the records.
    frame(8, true, 400);
    EXPECT_NEAR(f.posed_world(1).m[3], 350.0f, 0.01f);
    frame(2, true, 500);
    EXPECT_NEAR(f.posed_world(1).m[3], 500.0f, 0.01f);
}

TEST(StagePose, LightMatricesOfALitStage) {
    fixture f;
    f.scene->stage_light_on = 1;
    for (int k = 0; k < 3; k++) f.scene->stage_light.dir[k * 4] = 4096;  // light k along axis k
    tarn_pose_cmd &s = f.add(TARN_POSE_SET, 1);
    s.sx = s.sy = s.sz = 3 * 4096, s.rz = 1024;  // scaled 3: the columns are normalised first
    f.run();
    ASSERT_TRUE(f.pose->lit);
    float want[9];
    tarn_mat4 turn = mat_rotate_ps1(0, 0, 1024);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) want[3 * r + c] = turn.m[4 * r + c];
    int16_t ref[9];
    tarn_light_node_matrix(&f.scene->stage_light, want, ref);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(f.pose->light[1][i], ref[i], 1) << i;
    EXPECT_EQ(std::abs(f.pose->light[1][1]) + std::abs(f.pose->light[1][3]), 2 * 4096);
    f.scene->lights_switch = 0;
    f.run();
    EXPECT_FALSE(f.pose->lit);
}

}  // namespace
