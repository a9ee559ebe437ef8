// ctest-timeout: 300
// The round staging's least form on the whole road: the game-shaped synthetic disc as a raw image
// with its cue sheet, imported into a pack by the engine's own import; the content loaded from
// that pack alone; a stage with its TIMs, mesh, lights and extracted floor and two disc dancers
// staged from the pack; the scene at WAIT frames 0 and 30 drawn in software in the console's look
// at 512 x 240 and through the float projection at 1280 x 720, against pictures looked at once.
#include "app/round_stage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/battle.h"
#include "app/disc_import.h"
#include "app/outputs.h"
#include "app/pose.h"
#include "app/scene.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "model/floor.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "support/test_support.h"
#include "util/dirs.h"
#include "util/sink.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

namespace {

struct shot {
    int32_t w, h;
    bool enhanced;
    int frame;
    uint64_t hash;
};

// Recorded from the PNGs the test writes into the build directory, after looking at them.
const shot shots[] = {
    {512, 240, false, 0, 0xea21a11d726e9619},
    {512, 240, false, 30, 0x7bee78089175c0a7},
    {1280, 720, true, 0, 0x48bc6467b61ba6bc},
    {1280, 720, true, 30, 0xc7868322502fa113},
};

// The stage drawn: one whose overlay builds a floor grid and hands over lights.
constexpr int STAGE = 1;

struct road {
    tt::temp_dir scripts, images, packs, content;
    tarn_assets *assets = nullptr;
    road() {
        EXPECT_TRUE(tw::synth_write_engine_scripts(scripts.path));
        tarn_content_set_engine_scripts(scripts.path.c_str());
        setenv("TARN_MODS", (scripts / "no_mods").c_str(), 1);
        setenv("TARN_PACKS_DIR", packs.path.c_str(), 1);
        std::vector<tw::iso_file> files = tw::synth_tree();
        EXPECT_TRUE(tt::write_file(images / "game.bin", tw::iso_raw(files)));
        EXPECT_TRUE(tt::write_file(images / "game.cue", tw::cue_sheet("game.bin")));
        char pack[1100] = "", error[512] = "";
        EXPECT_EQ(tarn_disc_import((images / "game.cue").c_str(), nullptr, pack, sizeof pack, error, sizeof error), 0)
            << error;
        assets = tarn_assets_open_pack_file(pack);
        EXPECT_NE(assets, nullptr);
        tarn_region_set(TARN_REGION_PAL);
        EXPECT_EQ(tarn_content_ensure(assets, scripts.path.c_str(), content.path.c_str()), 1);
    }
    ~road() {
        tarn_assets_close(assets);
        unsetenv("TARN_MODS");
        unsetenv("TARN_PACKS_DIR");
    }
};

TEST(RoundStage, DiscToPicture) {
    road r;
    ASSERT_NE(r.assets, nullptr);
    const char *code = tw::tree_stage_code(STAGE);
    // The WAIT pose's clip slot; the synthetic clip sets are shorter, so their last clip stands in.
    const int wait = 60;
    for (const shot &s : shots) {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << " frame " << s.frame);
        tarn_gfx *gfx = tarn_gfx_create(s.w, s.h);
        tarn_gfx_set_view(gfx, 512, 240);
        auto scene = std::make_unique<tarn_scene>();
        tarn_scene_init(scene.get());
        if (s.enhanced) {
            tarn_projection_destroy(&scene->projection);
            scene->projection = tarn_projection_enhanced();
            scene->original = 0;
            scene->camera.original = 0;
        }
        auto setup = std::make_unique<tarn_setup>();
        tarn_setup_init(setup.get(), r.assets, gfx, scene.get());
        ASSERT_EQ(tarn_round_stage_load(setup.get(), code), 1);
        const tarn_stage &st = setup->stage;
        EXPECT_GE(st.image_count, 3);
        for (int i = 0; i < st.image_count; i++) EXPECT_NE(st.textures[i], 0) << i;
        ASSERT_NE(st.floor, nullptr);
        int cols = 0, rows = 0;
        tw::tree_floor_size(STAGE, &cols, &rows);
        EXPECT_EQ(st.floor->cols, cols);
        EXPECT_EQ(st.floor->rows, rows);
        EXPECT_GE(st.floor_image_index, 0);
        EXPECT_EQ(scene->dancer_lights_on, 1);
        for (int a = 0; a < 2; a++) {
            ASSERT_EQ(tarn_round_dancer_load(setup.get(), a, tw::tree_dancer_code(a), 'A'), 1) << a;
            tarn_actor *d = &scene->dancers[a];
            EXPECT_GT(d->mesh.node_count, 1);
            EXPECT_GT(d->clips.clip_count, 0);
            const int clip = wait >= 0 && wait < d->clips.clip_count ? wait : d->clips.clip_count - 1;
            // The synthetic bodies are drawn at their own size, which suits the synthetic stage.
            d->scale = 4096;
            tarn_actor_apply_pose(d, clip, s.frame, s.frame + 1, 4096, 0.0f);
            scene->dancer_pos[a][0] = a ? 180.0f : -180.0f;
            scene->dancer_pos[a][1] = -300.0f;
            scene->dancer_yaw[a] = a ? -90.0f : 90.0f;
        }
        EXPECT_EQ(scene->dancer_count, 2);
        // The stage's first camera path at its start.
        tarn_camera_params cam{};
        if (!tarn_cam_sample(&st.cams, 0, 0.0f, cam.eye, cam.target, &cam.roll)) {
            cam.eye[1] = -300, cam.eye[2] = -900;
        }
        ASSERT_TRUE(tarn_camera_build(&scene->view, &scene->camera, &cam));

        tarn_gfx_begin(gfx, 0x102030);
        tarn_scene_render(scene.get(), gfx);
        tarn_gfx_end(gfx);
        const uint32_t *px = tarn_gfx_pixels(gfx);
        const int32_t pw = tarn_gfx_pixel_width(gfx), ph = tarn_gfx_pixel_height(gfx);
        const uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, px, size_t(pw) * size_t(ph) * 4);
        const std::string name = "round_stage_" + std::to_string(s.w) + "x" + std::to_string(s.h) + "_" +
                                 std::to_string(s.frame) + ".png";
        EXPECT_EQ(write_png((std::string(tt::build_dir()) + "/" + name).c_str(), px, pw, ph), 1);
        EXPECT_EQ(h, s.hash) << name << std::hex << ": 0x" << h;

        for (int a = 0; a < 2; a++) tarn_round_dancer_free(setup.get(), a);
        tarn_setup_free(setup.get());
        EXPECT_EQ(scene->stage, nullptr);
        tarn_scene_free(scene.get());
        tarn_gfx_destroy(gfx);
    }
}

}  // namespace
