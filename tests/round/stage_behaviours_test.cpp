#include "round/stage_behaviours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/edition.h"
#include "round/stage_round.h"
#include "util/vecmath.h"
#include "round/round_setup.h"

namespace {

// Probe bodies that decide by ctx.tick whether to write on odd ticks.
struct behaviour_round : stage_round {
    behaviour_round() : stage_round(behaviour_entries({"probe"}), {}) {
        tarn_stage_behaviours_init(setup.get(), &battle);
    }
    void tick(uint32_t t) {
        battle.beat.tick = t;
        tarn_stage_behaviours_tick(setup.get(), &battle, nullptr, 0);
        EXPECT_EQ(probe_error(), "");
    }
};

TEST(StageBehaviours, ChangeTickFollowsTheOverrides) {
    struct {
        const char *what;
        const char *body;  // run by every hook
        int change_after_odd;
    } cases[] = {
        {"an odd tick that writes nothing", "if hook_frame then tarn.mesh.hinge(1, 2, 3, 4) end", 10},
        {"an odd tick with one hinge", "if ctx.tick % 2 == 1 then tarn.mesh.hinge(1, 2, 3, 4) end", 11},
        {"an odd tick whose writes are all dropped", "if ctx.tick % 2 == 1 then tarn.mesh.hinge(1, 2, 3, 4) end", 10},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        behaviour_round r;
        r.probe(cases[i].body);
        r.tick(10);
        if (i == 2) r.scene->pose_count = TARN_POSE_CMDS;  // a full list takes no more
        r.tick(11);
        EXPECT_EQ(r.scene->latest_tick, 11);
        EXPECT_EQ(r.scene->change_tick, cases[i].change_after_odd);
        r.tick(12);
        EXPECT_EQ(r.scene->latest_tick, 12);
        EXPECT_EQ(r.scene->change_tick, 12);
    }
}

TEST(StageBehaviours, FrameHooksRebuildTheOverrides) {
    behaviour_round r;
    r.probe("tarn.mesh.hinge(ctx.tick, 0, 0, 0)");
    r.tick(4);  // tick adds one, frame empties the list and adds one, then the light hooks add two
    EXPECT_EQ(r.scene->pose_count, 3);
    EXPECT_EQ(r.scene->pose_cmds[0].node, 4);
    r.tick(5);
    EXPECT_EQ(r.scene->pose_count, 4);
    r.tick(6);
    EXPECT_EQ(r.scene->pose_count, 3);
}

TEST(StageBehaviours, LightsStepOnlyWhenLoaded) {
    for (uint8_t loaded : {0, 1}) {
        SCOPED_TRACE(loaded);
        behaviour_round r;
        r.lua("frames = 0");
        r.probe("frames = frames + 1");
        r.setup->light_anim.active = 1;
        r.setup->light_anim.code = "";
        r.setup->light_anim.last_tier = 0;
        r.setup->light_anim.light0.back[0] = 77;
        r.scene->stage_light.back[0] = 5;
        r.scene->dancer_lights_on = loaded;
        r.scene->stage_light_on = 1;
        r.battle.beat.tick = 2;
        tarn_stage_behaviours_tick(r.setup.get(), &r.battle, nullptr, 2);
        EXPECT_EQ(r.setup->light_anim.last_tier, loaded ? 2 : 0);
        EXPECT_EQ(r.lua("assert(frames == 4, frames)"), "");  // tick, frame and both light hooks ran
        // The stage light follows the animation's light0 after the step (untouched by it here).
        EXPECT_EQ(memcmp(&r.scene->stage_light, &r.setup->light_anim.light0, sizeof r.scene->stage_light), 0);
        if (!loaded) {
            EXPECT_EQ(r.scene->stage_light.back[0], 77);
        }
        EXPECT_EQ(r.scene->light_note_tick, 2);
    }
}

TEST(StageBehaviours, InitClearsTheRound) {
    behaviour_round r;
    r.scene->pose_count = 5;
    r.scene->pose_mat_count = 2;
    r.scene->latest_tick = r.scene->change_tick = 9;
    r.scene->light_streak = 2;
    r.scene->wind = 3;
    r.setup->wind = 1;
    r.setup->offset[1][2] = 4;
    r.setup->prev_offset[0][0] = 4;
    r.setup->offset_tick[0] = 8;
    tarn_stage_behaviours_init(r.setup.get(), &r.battle);
    EXPECT_EQ(r.scene->pose_count + r.scene->pose_mat_count + r.scene->latest_tick + r.scene->change_tick, 0);
    EXPECT_EQ(r.scene->light_streak + r.scene->wind + r.setup->wind + r.setup->offset_tick[0], 0);
    EXPECT_EQ(r.setup->offset[1][2] + r.setup->prev_offset[0][0], 0.0f);
    EXPECT_EQ(tarn_stage_script_count(), 1);
}

// A node animation: frame f of node i is a move by (f, i, 0).
struct node_anim_round : behaviour_round {
    std::vector<tarn_mat4> table;
    node_anim_round(int frames, int anim_nodes) {
        setup->stage_loaded = 1;
        setup->stage.mesh.node_count = 3;
        for (int i = 0; i < 3; i++) setup->stage.mesh.nodes[i].parent = i - 1;
        setup->stage.mesh.nodes[2].parent = 2;  // not below its own index: its blended matrix stands
        for (int f = 0; f < frames; f++)
            for (int i = 0; i < anim_nodes; i++) table.push_back(mat_translate(float(f), float(i), 0));
        setup->stage.node_anim = table.data();
        setup->stage.node_anim_frames = frames;
        setup->stage.node_anim_nodes = anim_nodes;
        setup->stage.node_anim_rate = 30;
        setup->stage.node_anim_duration = 2;
    }
    ~node_anim_round() { setup->stage.node_anim = nullptr; }
};

TEST(StageBehaviours, NodeAnimation) {
    node_anim_round r(61, 3);
    double hz = tarn_region_vblank_hz();
    tarn_stage_world_at(r.setup.get(), 3 * hz);  // 3 s into a 2 s loop: frame 30
    ASSERT_EQ(r.scene->stage_world_ok, 1);
    EXPECT_NEAR(r.scene->stage_world[0].m[3], 30, 1e-3);
    EXPECT_NEAR(r.scene->stage_world[1].m[3], 60, 1e-3);  // under node 0
    EXPECT_NEAR(r.scene->stage_world[1].m[7], 1, 1e-3);
    EXPECT_NEAR(r.scene->stage_world[2].m[3], 30, 1e-3);
    EXPECT_NEAR(r.scene->stage_world[2].m[7], 2, 1e-3);
    tarn_stage_world_at(r.setup.get(), 0.25 * hz);  // frame 7.5: half way between 7 and 8
    EXPECT_NEAR(r.scene->stage_world[0].m[3], 7.5, 1e-3);
    tarn_stage_world_at(r.setup.get(), 1.99 * hz);  // near the end of the loop
    EXPECT_NEAR(r.scene->stage_world[0].m[3], 59.7, 1e-2);

    node_anim_round other(61, 2);  // made for another node count: never used
    tarn_stage_world_at(other.setup.get(), 3 * hz);
    EXPECT_EQ(other.scene->stage_world_ok, 0);
    other.setup->stage.node_anim = nullptr;
    other.scene->stage_world_ok = 1;
    tarn_stage_world_at(other.setup.get(), 3 * hz);
    EXPECT_EQ(other.scene->stage_world_ok, 0);
}

}  // namespace
