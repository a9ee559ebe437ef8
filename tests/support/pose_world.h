// A battle's posing world for the posing and attack figure tests: a scene with up to two posed
// synthetic dancers (7 nodes, 70 clips), a battle whose dancers' clip sets hold 100 clips and
// play clip 5 looping, and a staging record over both; and the text of the test kit's fixed
// attack effect (tests/data/round/attack_figures.lua).
#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "round/battle_pose.h"
#include "scene/scene.h"
#include "writers/synth_dancer.h"

// A scene with `dancers` posed dancers of 7 nodes and 70 clips, a battle whose dancers' clip sets
// hold 100 clips, and a staging record over both.
struct pose_world {
    std::unique_ptr<tarn_scene> scene{new tarn_scene()};
    std::unique_ptr<tarn_setup> setup{new tarn_setup()};
    std::unique_ptr<tarn_battle> battle{new tarn_battle()};
    tw::bytes mesh = tw::dancer_mesh(7), actor_clips = tw::dancer_clips(70, 7), battle_clips = tw::dancer_clips(100, 7);
    tarn_anim sets[2] = {};
    int8_t map[128];

    explicit pose_world(int dancers) {
        tarn_scene_init(scene.get());
        tarn_setup_init(setup.get(), nullptr, nullptr, scene.get());
        setup->battle = battle.get();
        for (int i = 0; i < 128; i++) map[i] = int8_t(i < 30 ? i : -1);
        for (int s = 0; s < dancers; s++) {
            tarn_actor &a = scene->dancers[s];
            a.scale = 4096;
            a.last_clip = -1;
            EXPECT_TRUE(tarn_mesh_load(&a.mesh, mesh.data(), mesh.size()));
            EXPECT_TRUE(tarn_anim_load(&a.clips, actor_clips.data(), actor_clips.size()));
            a.node_map = map;
            a.node_map_count = 30;
            EXPECT_TRUE(tarn_anim_load(&sets[s], battle_clips.data(), battle_clips.size()));
            battle->anims[s] = &sets[s];
            tarn_dancer_start(&battle->dancers[s], &sets[s], 0, 0, 5, 0, 1, 0);
            battle->dancers[s].weight = 4096;
        }
        scene->dancer_count = dancers;
        battle->ctx.random_state = 12345;
        tarn_setup_pose_reset(setup.get());
    }
    ~pose_world() {
        tarn_setup_free(setup.get());
        tarn_scene_free(scene.get());
        for (tarn_anim &s : sets) tarn_anim_free(&s);
    }
    void at(uint32_t tick) { battle->beat.tick = tick; }
};

inline std::string tarn_test_attack_fixture() {
    std::ifstream in(std::string(TARN_TEST_DATA_DIR) + "/round/attack_figures.lua");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
