// Actor posing: cue timing and flushing, weights, node groups, the rig walk, dangles in the wind,
// reuse of a pose between ticks and posing without allocation.
#include "scene/pose.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "script/content.h"
#include "writers/synth_dancer.h"

#include "support/alloc_count.h"

namespace {

struct posed {
    tw::bytes mesh, clips;
    std::unique_ptr<tarn_actor> a{new tarn_actor()};
    int8_t map[128];
    posed(const std::vector<tw::mesh_node> &nodes, const std::vector<tw::clip_spec> &specs) {
        mesh = tw::disc_mesh(nodes);
        clips = tw::clip_set(specs);
        memset(a.get(), 0, sizeof(tarn_actor));
        a->clip_now = -1;
        a->last_clip = -1;
        a->scale = 4096;
        EXPECT_TRUE(tarn_mesh_load(&a->mesh, mesh.data(), mesh.size()));
        EXPECT_TRUE(tarn_anim_load(&a->clips, clips.data(), clips.size()));
        for (int i = 0; i < 128; i++) map[i] = int8_t(i < 30 ? i : -1);
        a->node_map = map;
        a->node_map_count = 30;
    }
    ~posed() {
        tarn_mesh_free(&a->mesh);
        tarn_anim_free(&a->clips);
    }
};

std::vector<tw::clip_spec> clips_with(int count, int groups, std::vector<tw::clip_cue> cues, uint8_t rate = 1) {
    std::vector<tw::clip_spec> s = tw::dancer_clip_specs(count, groups, cues);
    for (tw::clip_spec &c : s) c.rate = rate;
    return s;
}

void commit_none() {
    auto staged = std::make_unique<tarn_content>();
    memset(staged.get(), 0, sizeof(tarn_content));
    tarn_content_commit(staged.get());
}

TEST(Pose, CuesFollowTheTimeScaleAndFireOnce) {
    commit_none();
    posed p(tw::dancer_nodes(3), clips_with(2, 3, {{2, 10, 77}, {16, 10, 5}, {1, 10, 9}}, 2));
    tarn_actor_apply_pose(p.a.get(), 0, 4, 6, 4096, 0.2f);  // 4.4 x 2 = 8.8
    EXPECT_EQ(p.a->sound_count, 0);
    tarn_actor_apply_pose(p.a.get(), 0, 4, 6, 4096, 0.5f);  // 5 x 2 = 10
    ASSERT_EQ(p.a->sound_count, 1);
    EXPECT_EQ(p.a->sound_cues[0], 77);
    EXPECT_EQ(p.a->mark_count, 1);
    EXPECT_EQ(p.a->command_count, 1);
    EXPECT_EQ(p.a->command_cues[0], 9);
    tarn_actor_apply_pose(p.a.get(), 0, 4, 6, 4096, 0.5f);  // the same again: nothing fires
    EXPECT_EQ(p.a->sound_count, 1);
    EXPECT_EQ(p.a->mark_count, 1);
    EXPECT_EQ(p.a->command_count, 1);
    EXPECT_EQ(p.a->clip_now, 0);
    EXPECT_EQ(p.a->float_posed, 1);
}

TEST(Pose, FrameZeroCuesRewindAndClipSwitch) {
    commit_none();
    posed p(tw::dancer_nodes(3), clips_with(2, 3, {{1, 0, 3}, {2, 0, 4}, {2, 11, 50}}));
    tarn_actor *a = p.a.get();
    tarn_actor_apply_clip(a, 0, 0);
    EXPECT_EQ(a->command_count, 1);  // a frame-0 command fires right after the reset ...
    EXPECT_EQ(a->sound_count, 0);    // ... a frame-0 sound never does
    tarn_actor_apply_clip(a, 0, 10);
    tarn_actor_apply_clip(a, 0, 2);  // rewind: the cue at 11 is due within one frame of 10
    ASSERT_EQ(a->sound_count, 1);
    EXPECT_EQ(a->sound_cues[0], 50);
    EXPECT_EQ(a->command_count, 2);  // and the frame-0 command fires again
    // Switching clips at 10.5 still reports the cue at 11 of the old clip.
    a->sound_count = 0;
    tarn_actor_apply_pose(a, 0, 10, 11, 4096, 0.5f);
    EXPECT_EQ(a->sound_count, 0);
    tarn_actor_apply_clip(a, 1, 0);
    ASSERT_EQ(a->sound_count, 1);
    EXPECT_EQ(a->sound_cues[0], 50);
    EXPECT_EQ(a->last_clip, 1);
    // Lists stop at their capacity.
    for (int i = 0; i < 20; i++) tarn_actor_apply_clip(a, i % 2, 0);
    EXPECT_EQ(a->command_count, TARN_COMMAND_CUES);
}

bool same_rotation(const tarn_mat4 &p, const tarn_mat4 &q, float eps) {
    for (int i = 0; i < 16; i++)
        if (std::fabs(p.m[i] - q.m[i]) > eps) return false;
    return true;
}

TEST(Pose, Weights) {
    commit_none();
    posed p(tw::dancer_nodes(3), clips_with(1, 3, {}));
    posed fresh(tw::dancer_nodes(3), clips_with(1, 3, {}));
    tarn_actor_apply_clip(fresh.a.get(), 0, 20);
    struct {
        int32_t weight;
        bool keeps;
    } cases[] = {{0, true}, {-1, true}, {4096, false}, {9000, false}};
    for (const auto &c : cases) {
        tarn_actor_apply_clip(p.a.get(), 0, 0);
        tarn_mat4 before = p.a->local[1];
        tarn_actor_apply_pose(p.a.get(), 0, 20, 20, c.weight, 0);
        const tarn_mat4 &want = c.keeps ? before : fresh.a->local[1];
        EXPECT_TRUE(same_rotation(p.a->local[1], want, 1e-5f)) << c.weight;
        EXPECT_FALSE(same_rotation(before, fresh.a->local[1], 1e-3f));
    }
    // A half weight lands between the two.
    tarn_actor_apply_clip(p.a.get(), 0, 0);
    tarn_actor_apply_pose(p.a.get(), 0, 20, 20, 2048, 0);
    EXPECT_FALSE(same_rotation(p.a->local[1], fresh.a->local[1], 1e-3f));
}

TEST(Pose, NodeGroups) {
    commit_none();
    // Node 2 is made an orphan: its parent is not a node. Node 0's map entry is negative.
    std::vector<tw::mesh_node> nodes = tw::dancer_nodes(3);
    nodes[2].parent = 7;
    nodes[2].rot = {11, 22, 33};
    posed p(nodes, clips_with(1, 3, {}));
    p.map[0] = -1;
    tarn_actor_apply_clip(p.a.get(), 0, 5);
    EXPECT_EQ(p.a->euler[0][1], 20);  // group 0: 4 units a frame
    EXPECT_EQ(p.a->euler[1][1], 40);  // group 1
    EXPECT_EQ(p.a->euler[2][0], 11);  // the orphan keeps its rest angles
    EXPECT_EQ(p.a->euler[2][1], 22);
    EXPECT_EQ(p.a->euler[2][2], 33);
    // Root motion moves node 0 by 16 units per root unit: 2 a frame.
    EXPECT_NEAR(p.a->world[0].m[3], 16 * 10, 1e-3);
}

TEST(Pose, RigWalkCyclesAndUnreachedNodes) {
    commit_none();
    posed p(tw::dancer_nodes(4), clips_with(1, 4, {}));
    tarn_actor *a = p.a.get();
    a->rig_on = 1;
    // 0 -> 1, 1's child is 1 itself and its sibling is 0: a cycle. Node 3 is never linked.
    int8_t rig[4][4] = {{1, -1, -1, -1}, {1, 2, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
    memcpy(a->rig, rig, sizeof rig);
    tarn_actor_apply_clip(a, 0, 3);
    EXPECT_EQ(a->rig_unreached[0], 0);
    EXPECT_EQ(a->rig_unreached[1], 0);
    EXPECT_EQ(a->rig_unreached[2], 0);
    EXPECT_EQ(a->rig_unreached[3], 1);
    // The unreached node hangs from its mesh parent's world with its rest transform.
    int parent = a->mesh.nodes[3].parent;
    tarn_vec3 want = mat_transform_point(a->world[parent], 30, 120, 0);
    EXPECT_NEAR(a->world[3].m[3], want.x, 1e-2);
    EXPECT_NEAR(a->world[3].m[7], want.y, 1e-2);
}

TEST(Pose, ReusedBetweenTicksBitForBitWithoutAllocating) {
    commit_none();
    auto specs = clips_with(4, 20, {{2, 3, 1}});
    posed p(tw::dancer_nodes(20), specs), q(tw::dancer_nodes(20), specs);
    for (tarn_actor *a : {p.a.get(), q.a.get()}) {
        a->smoothing = 1;
        a->tick = 8;
        tarn_actor_apply_pose(a, 1, 6, 7, 3000, 0.25f);
        a->tween_frac = 0.5f, a->tween_a = 6, a->tween_b = 7, a->tween_t = 0.5f;
        tarn_actor_apply_pose(a, 1, 6, 7, 3000, 0.25f);
    }
    tarn_mat4 first[128];
    memcpy(first, p.a->world, sizeof first);
    p.a->tween_frac = 0.5f;
    tarn_actor_apply_pose(p.a.get(), 1, 6, 7, 3000, 0.25f);
    EXPECT_EQ(memcmp(first, p.a->world, sizeof first), 0);
    EXPECT_EQ(memcmp(p.a->world, q.a->world, sizeof first), 0);
    EXPECT_EQ(memcmp(p.a->local, q.a->local, sizeof first), 0);
    EXPECT_EQ(p.a->tween_phase, 0.25f);  // (0.5 + tick & 1) / 2
    EXPECT_EQ(p.a->tween_frac, 0.0f);    // consumed by the pose
    long before = allocations.load();
    for (int f = 0; f < 40; f++) {
        p.a->tick = uint32_t(f / 3);
        p.a->tween_frac = float(f % 3) / 3.0f;
        tarn_actor_apply_pose(p.a.get(), f % 4, f % 30, (f + 1) % 30, 2500, 0.5f);
    }
    EXPECT_EQ(allocations.load(), before);
}

// A rigged character "DG" with one dangle on node 2 (a pendulum unless told) and wind.
void commit_dangler(bool wind, int32_t kind = 0, int32_t tip = 6281) {
    auto staged = std::make_unique<tarn_content>();
    memset(staged.get(), 0, sizeof(tarn_content));
    tarn_character_def &c = staged->characters[0];
    strcpy(c.code, "DG");
    c.scale = 4096;
    auto rig = tw::dancer_rig(3);
    c.rig_count = 3;
    for (int i = 0; i < 3; i++) c.rig[i] = {rig[size_t(i)][0], rig[size_t(i)][1], rig[size_t(i)][2], rig[size_t(i)][3]};
    c.dangle.present = 1;
    c.dangle.kind = kind;
    c.dangle.pieces[0][0] = 2, c.dangle.pieces[0][1] = -1, c.dangle.pieces[0][2] = 1;
    c.dangle.piece_count = 1;
    c.dangle.tip = tip, c.dangle.chain = 4, c.dangle.wind = wind, c.dangle.wind_push = 60, c.dangle.wind_shift = 8;
    tarn_content_commit(staged.get());
}

// The x of the dangle node's y axis after two steps, with the actor's wind flag on.
float dangle_lean(bool character_wind, bool actor_wind) {
    commit_dangler(character_wind);
    posed p(tw::dancer_nodes(3), clips_with(1, 3, {}));
    tarn_actor *a = p.a.get();
    strcpy(a->code, "DG");
    tarn_actor_rig_reset(a);
    EXPECT_EQ(a->rig_on, 1);
    a->placement = mat_translate(0, -500, 0);
    a->placed = 1;
    a->wind_on = actor_wind;
    for (int h = 0; h < 2; h++) {
        a->half_tick = h;
        tarn_actor_apply_clip(a, 0, 0);
    }
    EXPECT_EQ(a->dangles[0].frame_set, 1);
    tarn_vec3 y = v3_norm(v3(a->world[2].m[1], a->world[2].m[5], a->world[2].m[9]));
    return y.x;
}

TEST(Pose, DanglesLeanWithTheWindOnlyWhenBothFlagsAreOn) {
    float calm = dangle_lean(true, false);
    EXPECT_GT(dangle_lean(true, true), calm + 0.05f);
    EXPECT_NEAR(dangle_lean(false, true), calm, 1e-5);
}

// The wind's push is exact: b = (the console sine at the phase's angle >> shift) + push is taken off
// the pendulum point's x on every new step, so the direction set is the unit vector from the point
// (pushed) to the node, 32 units lower, plus the parent's y axis over chain x 0 + 4.
TEST(Pose, TheWindPushesAPendulumByItsExactAmount) {
    const struct {
        int32_t phase;
        float b;  // shift 8, push 60: the sine is 0 at phase 0, 4096 at 4 and -4096 at 12
    } cases[] = {{0, 60}, {4, 60 + 16}, {12, 60 - 16}, {8, 60}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        commit_dangler(true);
        posed p(tw::dancer_nodes(3), clips_with(1, 3, {}));
        tarn_actor *a = p.a.get();
        strcpy(a->code, "DG");
        tarn_actor_rig_reset(a);
        a->placement = mat_translate(0, -500, 0);
        a->placed = 1;
        a->wind_on = 1;
        a->wind_phase = c.phase;
        a->half_tick = 0;
        tarn_actor_apply_clip(a, 0, 0);
        const tarn_vec3 point = v3(a->dangles[0].point[0], a->dangles[0].point[1], a->dangles[0].point[2]);
        a->half_tick = 1;
        tarn_actor_apply_clip(a, 0, 0);
        ASSERT_EQ(a->dangles[0].frame_set, 1);
        // The node's place in the stage (the placement only moves it) and its parent's y axis.
        const tarn_vec3 at = v3(a->world[2].m[3], a->world[2].m[7] - 500, a->world[2].m[11]);
        const tarn_vec3 up = v3_norm(v3(a->world[1].m[1], a->world[1].m[5], a->world[1].m[9]));
        float qy = at.y - point.y + 32;
        tarn_vec3 q = v3_norm(v3(at.x - (point.x - c.b), qy > 0 ? qy : 0, at.z - point.z));
        EXPECT_NEAR(a->dangles[0].frame[0], q.x + up.x / 4, 1e-4);
        EXPECT_NEAR(a->dangles[0].frame[1], q.y + up.y / 4, 1e-4);
        EXPECT_NEAR(a->dangles[0].frame[2], q.z + up.z / 4, 1e-4);
    }
}

TEST(Pose, DangleSetLeavesAParallelDirectionAlone) {
    commit_none();
    posed p(tw::dancer_nodes(3), clips_with(1, 3, {}));
    tarn_actor *a = p.a.get();
    tarn_actor_apply_clip(a, 0, 0);
    tarn_mat4 before = a->world[1];
    tarn_dangle_set(a, mat_identity(), mat_translate(5, 5, 5), 1, v3(0, 1, 0), v3(0, 2, 0));
    EXPECT_EQ(memcmp(&before, &a->world[1], sizeof before), 0);
    // A direction along x turns the node's y axis onto x and keeps the column lengths.
    tarn_dangle_set(a, mat_identity(), mat_scale(2, 3, 4), 1, v3(5, 0, 0), v3(0, 0, 1));
    EXPECT_NEAR(a->world[1].m[1], 3, 1e-5);
    EXPECT_NEAR(a->world[1].m[5], 0, 1e-5);
}

// A spring dangle is aimed along D' unless D' is too short or lies within about 43 degrees of the
// node's x axis; then the node keeps the clip's pose and the frame stays unset.
TEST(Pose, SpringDeadZoneLeavesTheClipPose) {
    struct {
        int32_t tip;
        bool wind;
        bool aimed;
    } cases[] = {
        {6281, false, true},  // D' hangs along the node's y axis: aimed
        {0, false, false},    // D' is zero
        {0, true, false},     // the wind's push alone: D' lies along the node's x axis
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "tip " << c.tip << (c.wind ? ", wind" : ""));
        commit_dangler(c.wind, 2, c.tip);
        posed p(tw::dancer_nodes(3), clips_with(1, 3, {}));
        tarn_actor *a = p.a.get();
        strcpy(a->code, "DG");
        tarn_actor_rig_reset(a);
        a->placement = mat_translate(0, 500, 0);  // below the floor plane's y = 0 clamp
        a->placed = 1;
        a->wind_on = c.wind;
        tarn_actor_apply_clip(a, 0, 0);
        tarn_mat4 posed_by_clip = a->world[2];
        a->half_tick = 1;
        tarn_actor_apply_clip(a, 0, 0);
        EXPECT_EQ(a->dangles[0].frame_set, c.aimed ? 1 : 0);
        if (!c.aimed) {
            EXPECT_EQ(memcmp(&posed_by_clip, &a->world[2], sizeof posed_by_clip), 0);
        }
    }
}

}  // namespace
