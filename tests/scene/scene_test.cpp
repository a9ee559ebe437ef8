// The scene record: placements, node points, the ground drop, the node-matrix helpers, the rig
// defaults and the light blending between light steps.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "scene/pose.h"
#include "script/content.h"
#include "writers/synth_dancer.h"

namespace {

std::unique_ptr<tarn_scene> make_scene() {
    auto s = std::make_unique<tarn_scene>();
    tarn_scene_init(s.get());
    return s;
}

struct scene_deleter {
    void operator()(tarn_scene *s) const {
        tarn_scene_free(s);
        delete s;
    }
};

// One character in the content: code "SD" with a scale and rig-default rows.
void commit_character(int32_t scale, const std::vector<std::array<int8_t, 4>> &rig) {
    auto staged = std::make_unique<tarn_content>();
    memset(staged.get(), 0, sizeof(tarn_content));
    tarn_character_def &c = staged->characters[0];
    strcpy(c.code, "SD");
    c.scale = scale;
    c.rig_count = int32_t(rig.size());
    for (size_t i = 0; i < rig.size() && i < 64; i++) c.rig[i] = {rig[i][0], rig[i][1], rig[i][2], rig[i][3]};
    tarn_content_commit(staged.get());
}

TEST(Scene, InitialStateAndFree) {
    std::unique_ptr<tarn_scene, scene_deleter> s(new tarn_scene);
    tarn_scene_init(s.get());
    EXPECT_EQ(s->dancers[0].clip_now, -1);
    EXPECT_EQ(s->dancers[1].clip_now, -1);
    EXPECT_EQ(s->lights_switch, 1);
    EXPECT_EQ(s->tier, 0);
    EXPECT_EQ(s->view_depth, 0);
    EXPECT_NE(s->camera.build, nullptr);
    tarn_scene_free(nullptr);
}

TEST(Scene, PlacementScaleStretchAndRange) {
    auto s = make_scene();
    commit_character(64, {});
    tarn_actor &a = s->dancers[0];
    strcpy(a.code, "SD");
    s->dancer_count = 1;
    s->dancer_pos[0][0] = 100, s->dancer_pos[0][1] = 40, s->dancer_pos[0][2] = -30;
    // Scale 0 takes the character's own, which counts 128 as one (64: one half); the actor's own
    // scale counts 4096 as one.
    tarn_mat4 m = tarn_scene_placement(s.get(), 0);
    tarn_vec3 p = mat_transform_point(m, 10, 20, 30);
    EXPECT_NEAR(p.x, 105, 1e-4);
    EXPECT_NEAR(p.y, 50, 1e-4);
    EXPECT_NEAR(p.z, -15, 1e-4);
    // A turn of 90 degrees maps +x onto -z (the console's rotation about y).
    a.scale = 4096;
    s->dancer_yaw[0] = 90;
    p = mat_transform_point(tarn_scene_placement(s.get(), 0), 10, 0, 0);
    EXPECT_NEAR(p.x, 100, 1e-3);
    EXPECT_NEAR(p.z, -40, 1e-3);
    // stretch_y 2048 halves every world y, the height of the position included.
    s->dancer_yaw[0] = 0;
    a.stretch = 1, a.stretch_y = 2048, a.stretch_z = 8192;
    p = mat_transform_point(tarn_scene_placement(s.get(), 0), 0, 20, 5);
    EXPECT_NEAR(p.y, 30, 1e-4);
    EXPECT_NEAR(p.z, -20, 1e-4);
    // The ground offset is taken off the world y before the stretch.
    a.stretch = 0, a.ground = 15;
    EXPECT_NEAR(mat_transform_point(tarn_scene_placement(s.get(), 0), 0, 0, 0).y, 25, 1e-4);
    // Indexes outside the two dancers answer the identity instead of reading past the tables.
    for (int bad : {-1, 2, 1000}) {
        tarn_mat4 id = tarn_scene_placement(s.get(), bad);
        tarn_mat4 want = mat_identity();
        EXPECT_EQ(memcmp(&id, &want, sizeof id), 0) << bad;
    }
}

TEST(Scene, NodePointsCheckTheirIndexes) {
    auto s = make_scene();
    tw::bytes mesh = tw::dancer_mesh(3);
    tarn_actor &a = s->dancers[0];
    ASSERT_TRUE(tarn_mesh_load(&a.mesh, mesh.data(), mesh.size()));
    a.scale = 4096;
    s->dancer_count = 1;
    s->dancer_pos[0][0] = 7;
    a.float_posed = 1;
    for (tarn_mat4 &w : a.world) w = mat_translate(0, 100, 0);
    float out[3] = {};
    ASSERT_EQ(tarn_scene_node_point(s.get(), 0, 1, out, 1, 2, 3), 1);
    EXPECT_NEAR(out[0], 8, 1e-4);
    EXPECT_NEAR(out[1], 102, 1e-4);
    EXPECT_NEAR(out[2], 3, 1e-4);
    EXPECT_EQ(tarn_scene_node_point(s.get(), 1, 1, out, 0, 0, 0), 0);  // a = dancer_count
    EXPECT_EQ(tarn_scene_node_point(s.get(), 0, -1, out, 0, 0, 0), 0);
    EXPECT_EQ(tarn_scene_node_point(s.get(), 0, 3, out, 0, 0, 0), 0);
    EXPECT_EQ(tarn_scene_companion_point(s.get(), 2, 0, out, 0, 0, 0), 0);
    EXPECT_EQ(tarn_scene_companion_point(s.get(), 0, 0, out, 0, 0, 0), 0);  // no mesh
    EXPECT_EQ(tarn_scene_node_point(nullptr, 0, 0, out, 0, 0, 0), 0);
}

// A one-object model whose lowest corner sits at y = low, with 61 clips.
// The ground drop of a one-node model whose lowest point is at y = low; character_scale 0 gives
// the actor a scale of its own (4096, one), else the actor takes the character's.
float drop_of(int16_t low, bool with_object = true, int32_t character_scale = 0) {
    std::vector<tw::mesh_node> n(1);
    if (with_object) {
        n[0].kind = 1;
        n[0].object.verts = {{0, int16_t(low + 30), 0}, {5, low, 5}, {-5, int16_t(low + 4), 0}};
    }
    tw::bytes mesh = tw::disc_mesh(n);
    tw::bytes clips = tw::dancer_clips(61, 1);
    auto s = make_scene();
    tarn_actor &a = s->dancers[0];
    a.scale = 4096;
    if (character_scale) {
        commit_character(character_scale, {});
        strcpy(a.code, "SD");
        a.scale = 0;
    }
    EXPECT_TRUE(tarn_mesh_load(&a.mesh, mesh.data(), mesh.size()));
    EXPECT_TRUE(tarn_anim_load(&a.clips, clips.data(), clips.size()));
    EXPECT_EQ(a.clips.clip_count, 61);
    float r = tarn_actor_ground_drop(&a, 0);
    EXPECT_EQ(a.placed, 0);
    return r;
}

TEST(Scene, GroundDrop) {
    EXPECT_EQ(drop_of(5), 0.0f);  // 5 is not above 8
    EXPECT_EQ(drop_of(12), 12.0f);
    EXPECT_EQ(drop_of(-20), 0.0f);
    EXPECT_EQ(drop_of(5, false), 0.0f);  // no visible vertex
    // The character's scale counts 128 as one: 192 makes the lowest point at 40 lie at 60.
    EXPECT_EQ(drop_of(40, true, 192), 60.0f);
    EXPECT_EQ(drop_of(40, true, 128), 40.0f);
}

TEST(Scene, WorldSameThresholds) {
    tarn_mat4 p = mat_rotate_ps1(100, 200, 300);
    p.m[3] = 10;
    tarn_mat4 q = p;
    q.m[7] += 0.04f;
    EXPECT_EQ(tarn_scene_world_same(p, q), 1);
    q.m[7] += 0.02f;
    EXPECT_EQ(tarn_scene_world_same(p, q), 0);
    q = p;
    q.m[5] += 2e-5f;
    EXPECT_EQ(tarn_scene_world_same(p, q), 0);
    q = p;
    q.m[12] = 99;  // the bottom row is not compared
    EXPECT_EQ(tarn_scene_world_same(p, q), 1);
}

TEST(Scene, TurnY) {
    tarn_mat4 m = tarn_scene_turn_y(1024, 4096, 0, 0);
    tarn_vec3 p = mat_transform_point(m, 0, 0, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, -4096);
    // Coordinates are truncated and the products shifted arithmetically: -1.5 -> -1, and
    // (-1 x 4096) >> 12 at angle 0 stays -1.
    m = tarn_scene_turn_y(0, -1.5f, 7.9f, 3.2f);
    EXPECT_EQ(m.m[3], -1);
    EXPECT_EQ(m.m[7], 7);
    EXPECT_EQ(m.m[11], 3);
    EXPECT_EQ(m.m[0], 1);
    // A quarter turn the other way: the sine is -4096.
    m = tarn_scene_turn_y(-1024, 0, 0, 100);
    EXPECT_EQ(m.m[3], -100);
    EXPECT_EQ(m.m[2], -1);
}

// A turn of `degrees` about the vertical axis through (cx, 0, cz), built here from cos and sin.
tarn_mat4 about(float cx, float cz, double degrees) {
    float c = float(std::cos(degrees * M_PI / 180)), s = float(std::sin(degrees * M_PI / 180));
    tarn_mat4 r{{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1}};
    return mat_mul(mat_mul(mat_translate(cx, 0, cz), r), mat_translate(-cx, 0, -cz));
}

TEST(Scene, StageNodeBetween) {
    // A turn of 60 degrees about a vertical axis through (100, 0, 50), with a lift of 40 along it:
    // a quarter of the way is 15 degrees about the same axis and a lift of 10.
    tarn_mat4 p = mat_identity(), q = mat_mul(mat_translate(0, 40, 0), about(100, 50, 60)), out{};
    ASSERT_EQ(tarn_scene_stage_node_between(p, q, &out, 0.25f), 1);
    tarn_mat4 want = mat_mul(mat_translate(0, 10, 0), about(100, 50, 15));
    for (int i = 0; i < 16; i++) EXPECT_NEAR(out.m[i], want.m[i], 2e-3) << i;
    // 120 degrees apart (cos below 0): element by element.
    q = mat_mul(mat_translate(30, 0, 0), mat_rotate_ps1(0, 1365, 0));
    ASSERT_EQ(tarn_scene_stage_node_between(p, q, &out, 0.25f), 1);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(out.m[i], p.m[i] + (q.m[i] - p.m[i]) * 0.25f, 1e-5) << i;
    // ... and 2001 apart that gives nothing and leaves out alone.
    q.m[3] = 2001;
    tarn_mat4 before = out;
    EXPECT_EQ(tarn_scene_stage_node_between(p, q, &out, 0.5f), 0);
    EXPECT_EQ(memcmp(&before, &out, sizeof out), 0);
    // A collapsed column falls back to the element lerp too.
    q = mat_scale(0, 1, 1);
    EXPECT_EQ(tarn_scene_stage_node_between(p, q, &out, 0.5f), 1);
    EXPECT_NEAR(out.m[0], 0.5f, 1e-6);
}

TEST(Scene, RigDefaultsNeedTheNodeCount) {
    auto s = make_scene();
    tw::bytes mesh = tw::dancer_mesh(3);
    tarn_actor &a = s->dancers[0];
    ASSERT_TRUE(tarn_mesh_load(&a.mesh, mesh.data(), mesh.size()));
    strcpy(a.code, "SD");
    commit_character(4096, tw::dancer_rig(4));
    memset(a.rig, 0x55, sizeof a.rig);
    tarn_actor_rig_reset(&a);
    EXPECT_EQ(a.rig_on, 0);
    EXPECT_EQ(a.rig[0][0], 0x55);  // left as it was
    commit_character(4096, tw::dancer_rig(3));
    tarn_actor_rig_reset(&a);
    EXPECT_EQ(a.rig_on, 1);
    EXPECT_EQ(a.rig[0][0], 1);
    EXPECT_EQ(a.rig[1][1], 2);
    EXPECT_EQ(a.rig[2][1], -1);
}

TEST(Scene, MeshThreadSetting) {
    tarn_scene_set_mesh_threads(0);
    EXPECT_EQ(tarn_scene_mesh_threads(), -1);
    tarn_scene_set_mesh_threads(40);
    EXPECT_EQ(tarn_scene_mesh_threads(), 16);
    tarn_scene_set_mesh_threads(1);
    EXPECT_EQ(tarn_scene_mesh_threads(), 1);
    tarn_scene_set_mesh_threads(-1);
}

tarn_light_set lights_with(uint8_t back) {
    tarn_light_set l;
    memset(&l, 0, sizeof l);
    l.back[0] = l.back[1] = l.back[2] = back;
    l.colour[0] = int16_t(back * 10);
    l.dir[4] = int16_t(-back);
    return l;
}

void set_live(tarn_scene *s, uint8_t back) {
    s->dancer_lights[0] = s->dancer_lights[1] = s->stage_light = lights_with(back);
}

TEST(Scene, LightStreaks) {
    struct {
        int first, second, streak;
    } cases[] = {{10, 12, 2}, {10, 13, 1}, {10, 10, 1}, {10, 8, 1}};
    for (const auto &c : cases) {
        auto s = make_scene();
        tarn_scene_note_lights(s.get(), c.first);
        tarn_scene_note_lights(s.get(), c.second);
        EXPECT_EQ(s->light_streak, c.streak) << c.first << " " << c.second;
    }
}

TEST(Scene, LightBlendRoundsAwayFromZeroAndRestores) {
    struct {
        uint8_t from, to;
        float x;
        uint8_t want;
    } cases[] = {{10, 13, 0.5f, 12}, {13, 10, 0.5f, 12}, {0, 255, 0.25f, 64}, {40, 40, 0.7f, 40}};
    for (const auto &c : cases) {
        auto s = make_scene();
        set_live(s.get(), c.from);
        tarn_scene_note_lights(s.get(), 10);
        set_live(s.get(), c.to);
        tarn_scene_note_lights(s.get(), 12);
        tarn_scene_blend_lights(s.get(), c.x);
        EXPECT_EQ(s->lights_blended, 1);
        EXPECT_EQ(s->dancer_lights[0].back[0], c.want);
        EXPECT_EQ(s->dancer_lights[1].back[2], c.want);
        EXPECT_EQ(s->stage_light.back[1], c.want);
        // Negative matrix entries round away from zero too.
        float dir = -float(c.from) + (-float(c.to) + float(c.from)) * c.x;
        EXPECT_EQ(s->stage_light.dir[4], int16_t(std::round(dir)));
        tarn_scene_unblend_lights(s.get());
        EXPECT_EQ(s->lights_blended, 0);
        EXPECT_EQ(s->dancer_lights[0].back[0], c.to);
        EXPECT_EQ(s->stage_light.colour[0], c.to * 10);
    }
}

TEST(Scene, LightBlendRefusals) {
    auto s = make_scene();
    set_live(s.get(), 10);
    tarn_scene_note_lights(s.get(), 10);
    set_live(s.get(), 20);
    tarn_scene_note_lights(s.get(), 12);
    for (float x : {1.0f, -0.1f, 1.5f}) {
        tarn_scene_blend_lights(s.get(), x);
        EXPECT_EQ(s->lights_blended, 0) << x;
        EXPECT_EQ(s->dancer_lights[0].back[0], 20);
    }
    // A light changed after the note (a script in a draw hook): taken as it is.
    s->stage_light.back[0] = 99;
    tarn_scene_blend_lights(s.get(), 0.5f);
    EXPECT_EQ(s->lights_blended, 0);
    EXPECT_EQ(s->dancer_lights[0].back[0], 20);
    // An unblend without a blend changes nothing.
    tarn_scene_unblend_lights(s.get());
    EXPECT_EQ(s->stage_light.back[0], 99);
    // A streak of one refuses too.
    s->stage_light.back[0] = 20;
    tarn_scene_note_lights(s.get(), 15);
    tarn_scene_blend_lights(s.get(), 0.5f);
    EXPECT_EQ(s->lights_blended, 0);
}

}  // namespace
