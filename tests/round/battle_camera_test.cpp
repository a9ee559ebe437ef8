// The battle camera over a headless round: which generic cuts the director gets, the two-tick
// stepping and its smoothing, a cut shown at once, the environment's late values, the camera
// without the director, and Duriv Ivod's choices.
#include "round/battle_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/battle_world.h"
#include "scene/scene.h"
#include "format/assets.h"
#include "model/cam_path.h"
#include "model/camcuts.h"
#include "script/content.h"
#include "support/test_support.h"
#include "writers/cam_path.h"
#include "writers/console_formats.h"
#include "round/round_setup.h"

namespace {

// A blob of n one-key paths, path i looking from (100 i, -500, 2000) at the origin.
tw::bytes cut_blob(int n) {
    std::vector<tw::cam_record> records;
    for (int i = 0; i < n; i++) {
        tw::cam_record r;
        r.flags = 0x4000;
        tw::cam_key k;
        k.eye = {int16_t(100 * i), -500, 2000};
        k.target = {0, 0, 0};
        r.keys = {k, k};
        records.push_back(r);
    }
    return tw::cam_path(records);
}

struct rig {
    battle_world w{TARN_REGION_PAL, tw::chart_turns()};
    tt::temp_dir dir;
    tarn_assets *assets = nullptr;
    std::unique_ptr<tarn_battle> b = std::make_unique<tarn_battle>();
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_setup> s = std::make_unique<tarn_setup>();

    // generic < 0: no common archive at all.
    explicit rig(int generic = 24) {
        EXPECT_TRUE(w.loaded);
        if (generic >= 0) {
            std::filesystem::create_directories(dir / "DFS1");
            EXPECT_TRUE(tt::write_file(dir / "DFS1/G_COMM_E.DFS", tw::dfs({cut_blob(generic)})));
        }
        assets = tarn_assets_open(dir.path.c_str());
        tarn_battle_start(b.get(), nullptr, 7, 0, 1, -1);
        tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
        tarn_scene_init(scene.get());
        scene->camera = tarn_camera_lookat();
        tarn_setup_init(s.get(), assets, nullptr, scene.get());
        s->battle = b.get();
    }
    ~rig() {
        tarn_scene_free(scene.get());
        tarn_battle_free(b.get());
        tarn_assets_close(assets);
    }
};

TEST(BattleCamera, GenericCutsFromTheDiscOnlyAboveTwenty) {
    size_t builtin_size = 0;
    const uint8_t *builtin = tarn_camcuts_generic(&builtin_size);
    ASSERT_NE(builtin, nullptr);
    const uint8_t *first_builtin[1] = {};
    ASSERT_EQ(tarn_cam_records(builtin, builtin_size, first_builtin, 1), 1);
    struct {
        int on_disc;  // -1: no common archive
        int count;
        bool builtin;
    } cases[] = {{-1, 21, true}, {0, 21, true}, {20, 21, true}, {21, 21, false}, {24, 24, false}, {25, 21, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.on_disc);
        rig r(c.on_disc);
        tarn_setup_reset_camera(r.s.get());
        EXPECT_EQ(r.s->cut_count, c.count);
        EXPECT_EQ(r.s->cuts[0] == first_builtin[0], c.builtin);
        // No stage is loaded: the intro cut is the stage cut list, and the director runs.
        EXPECT_EQ(r.s->stage_cut_count, 1);
        EXPECT_EQ(r.s->camdir_on, 1);
        if (!c.builtin) {
            EXPECT_EQ(r.s->cuts[3][4], 0x2c);  // key 0 eye x of path 3: 300 = 0x12c
        }
    }
}

TEST(BattleCamera, ThreeTicksStepTheDirectorOnceAndLeaveOne) {
    rig r;
    tarn_setup *s = r.s.get();
    tarn_setup_reset_camera(s);
    ASSERT_EQ(s->camdir_on, 1);
    EXPECT_EQ(s->smooth.acc, 0);
    auto ref = std::make_unique<tarn_camdir>(s->camdir);
    const size_t run = offsetof(tarn_camdir, default_view);

    tarn_setup_step_camera(s, 3);
    EXPECT_EQ(s->smooth.acc, 1);
    tarn_camdir_frame(ref.get(), &s->env);  // the battle stood still: the same environment
    EXPECT_EQ(memcmp(ref.get(), &s->camdir, run), 0);
    // Halfway from the previous output to the next: (fraction 0 + 1 tick) / 2.
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(s->cam_params.eye[i], (s->smooth.prev_eye[i] + s->smooth.next_eye[i]) / 2);
    EXPECT_FLOAT_EQ(r.scene->view.params.eye[0], s->cam_params.eye[0]);

    tarn_setup_step_camera(s, 1);
    EXPECT_EQ(s->smooth.acc, 0);
    tarn_camdir_frame(ref.get(), &s->env);
    EXPECT_EQ(memcmp(ref.get(), &s->camdir, run), 0);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(s->cam_params.eye[i], s->smooth.prev_eye[i]);

    tarn_setup_step_camera(s, 0);
    EXPECT_EQ(memcmp(ref.get(), &s->camdir, run), 0);  // no step without ticks
}

TEST(BattleCamera, ACutOfMoreThanAThousandUnitsShowsAtOnce) {
    rig r;
    tarn_setup *s = r.s.get();
    tarn_setup_reset_camera(s);
    r.scene->smooth_props = 1;
    r.b->frame_fraction = 0.5f;
    // A path far from where the camera stands, then one a few units on.
    std::vector<tw::cam_record> recs(2);
    recs[0].flags = recs[1].flags = 0x4000;
    tw::cam_key far_key, near_key;
    far_key.eye = {20000, -500, 9000};
    near_key.eye = {20010, -500, 9000};
    recs[0].keys = {far_key, far_key};
    recs[1].keys = {near_key, near_key};
    tw::bytes blob = tw::cam_path(recs);
    const uint8_t *paths[2];
    ASSERT_EQ(tarn_cam_records(blob.data(), blob.size(), paths, 2), 2);
    const int32_t at[4] = {0, 0, 0, 0};

    tarn_camdir_path_start(&s->camdir, paths[0], 1000, at);
    tarn_setup_step_camera(s, 2);
    ASSERT_EQ(s->smooth.jump, 1);
    EXPECT_FLOAT_EQ(s->cam_params.eye[0], 20000.0f);  // not halfway to it
    EXPECT_FLOAT_EQ(s->cam_params.eye[2], 9000.0f);

    tarn_camdir_path_start(&s->camdir, paths[1], 1000, at);
    tarn_setup_step_camera(s, 2);
    ASSERT_EQ(s->smooth.jump, 0);
    EXPECT_FLOAT_EQ(s->cam_params.eye[0], 20002.5f);  // f = (0.5 + 0) / 2

    // Without drawing between ticks the fraction does not count: the previous output shows.
    r.scene->smooth_props = 0;
    tarn_camdir_path_start(&s->camdir, paths[0], 1000, at);
    tarn_setup_step_camera(s, 2);
    EXPECT_EQ(s->smooth.jump, 0);
    EXPECT_FLOAT_EQ(s->cam_params.eye[0], 20010.0f);
}

TEST(BattleCamera, LateValuesReachTheDirectorOneFillLate) {
    rig r;
    tarn_setup *s = r.s.get();
    tarn_setup_reset_camera(s);
    tarn_battle *b = r.b.get();
    memset(&s->env_saved, 0, sizeof s->env_saved);  // as after a reset
    b->ctx.score[0] = 111;
    b->dancers[1].place.base[0] = 500;
    tarn_setup_fill_camera_env(s, 0);
    EXPECT_EQ(s->env.meter[0], 111);  // the first fill hands the current values
    EXPECT_EQ(s->env.dancer[1].position[0], 500 + int32_t(std::lround(s->offset[1][0])));
    b->ctx.score[0] = 222;
    b->dancers[1].place.base[0] = 600;
    b->human_side = 1;
    tarn_setup_fill_camera_env(s, 0);
    EXPECT_EQ(s->env.meter[0], 111);
    EXPECT_EQ(s->env.dancer[1].position[0], 500 + int32_t(std::lround(s->offset[1][0])));
    EXPECT_EQ(s->env.side, 1);  // not a late field
    tarn_setup_fill_camera_env(s, 0);
    EXPECT_EQ(s->env.meter[0], 222);
    EXPECT_EQ(s->env.tick_step, 2);
    EXPECT_EQ(s->env.dancer[0].dramatic_height[0], 1199);
    EXPECT_EQ(s->env.dancer[1].side_offset, 784);
    EXPECT_EQ(s->env.dancer[0].side_offset, -784);
}

TEST(BattleCamera, FixedAndPlainCamerasWithoutTheDirector) {
    rig r;
    tarn_setup *s = r.s.get();
    s->cam_given = 1;
    const float fixed[6] = {1, 2, 3, 4, 5, 6};
    memcpy(s->cam, fixed, sizeof fixed);
    tarn_setup_reset_camera(s);
    EXPECT_EQ(s->camdir_on, 0);
    EXPECT_EQ(tarn_setup_camera_path_done(s), 1);
    s->cam_override = 1;
    s->override_params = {{9, 9, 9}, {0, 0, 0}, 0};
    tarn_setup_step_camera(s, 5);
    EXPECT_FLOAT_EQ(r.scene->view.params.eye[0], 1);  // the fixed camera wins over the override
    EXPECT_FLOAT_EQ(r.scene->view.params.target[2], 6);

    // No rules bound: the default view, then the override while its flag is set.
    rig plain;
    plain.s->battle = nullptr;
    tarn_setup_reset_camera(plain.s.get());
    EXPECT_EQ(plain.s->camdir_on, 0);
    EXPECT_FLOAT_EQ(plain.scene->view.params.eye[1], 2000);
    EXPECT_FLOAT_EQ(plain.scene->view.params.eye[2], -4000);
    plain.s->cam_override = 1;
    plain.s->override_params = {{9, 8, 7}, {0, 0, 0}, 0};
    tarn_setup_step_camera(plain.s.get(), 1);
    EXPECT_FLOAT_EQ(plain.scene->view.params.eye[1], 8);
    // The free camera holds the view: nothing rebuilds it from the override.
    plain.s->free_cam = 1;
    plain.s->cam_params = {{1, 1, 1}, {2, 2, 2}, 0};
    tarn_setup_step_camera(plain.s.get(), 1);
    EXPECT_FLOAT_EQ(plain.scene->view.params.eye[1], 1);
}

TEST(BattleCamera, DurivIvodRandomChoiceNeverRepeats) {
    rig r;
    tarn_setup *s = r.s.get();
    r.b->dview = 1;
    tarn_setup_reset_camera(s);
    ASSERT_EQ(s->camdir_on, 1);
    int last = -1;
    int seen[22] = {};
    for (int i = 0; i < 400; i++) {
        int before = last;
        tarn_setup_dview_camera(s, 99, &last);
        ASSERT_GE(last, 0);
        ASSERT_LT(last, 21);  // the stage names no Duriv Ivod cuts: the 21 generic ones
        if (before >= 0) {
            ASSERT_NE(last, before) << i;
        }
        seen[last]++;
        EXPECT_EQ(s->camdir.state, TARN_CAMDIR_PATH);
        EXPECT_EQ(s->camdir.play, s->cuts[last]);
    }
    for (int i = 0; i < 21; i++) EXPECT_GT(seen[i], 0) << i;

    tarn_setup_dview_camera(s, 5, &last);
    EXPECT_EQ(s->camdir.play, s->cuts[4]);
    EXPECT_EQ(s->camdir.mode, 1);
    EXPECT_EQ(tarn_setup_camera_path_done(s), 0);
    // The stage names one Duriv Ivod cut of its own: choice 22.
    tarn_stage_def &def = tarn_content_get()->stages[r.b->stage];
    def.dview_cameras[0] = 0;
    def.dview_cameras[1] = 1;
    r.b->human_side = 1;
    tarn_setup_dview_camera(s, 22, &last);  // the stage's first Duriv Ivod cut, mirrored for side 1
    EXPECT_EQ(s->camdir.play, s->stage_cuts[0]);
    EXPECT_EQ(s->camdir.mode, 5);
    // Past the stage's Duriv Ivod cuts there is none: nothing changes.
    tarn_setup_dview_camera(s, 2, &last);
    const uint8_t *before = s->camdir.play;
    s->stage_cut_count = 0;
    tarn_setup_dview_camera(s, 22, &last);
    EXPECT_EQ(s->camdir.play, before);
    s->stage_cut_count = 1;
    tarn_setup_dview_camera(s, 0, &last);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(s->camdir.state, TARN_CAMDIR_DEFAULT);
    EXPECT_EQ(tarn_setup_camera_path_done(s), 1);
}

}  // namespace
