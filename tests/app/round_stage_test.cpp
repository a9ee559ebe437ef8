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
#include "writers/console_formats.h"
#include "writers/iso9660.h"
#include "writers/synth_dancer.h"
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
    {512, 240, false, 0, 0x108ca681e168b1ab},
    {512, 240, false, 30, 0x8764bbb954305450},
    {1280, 720, true, 0, 0xd585d911cf57227f},
    {1280, 720, true, 30, 0xc49c38365dc0bfd3},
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
            scene->dancer_yaw[a] = 315.0f;  // turned so both frames show faces of both bodies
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

// A content of one stage "ABCD" whose archive lies in a disc tree of its own: a TIM, then a
// stage mesh unless `mesh` is false.
struct small_stage {
    tt::temp_dir tree;
    std::unique_ptr<tarn_content> content = std::make_unique<tarn_content>();
    tarn_assets *assets = nullptr;
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_setup> setup = std::make_unique<tarn_setup>();
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    explicit small_stage(int tim_byte, bool mesh = true) {
        std::vector<uint8_t> idx(16 * 16, 1);
        std::vector<uint16_t> clut(16, 0x7fff);
        std::vector<tw::bytes> entries = {tw::tim_indexed(4, 16, 16, idx, 16, clut), tw::tim_indexed(4, 16, 16, idx, 16, clut)};
        if (mesh) entries.push_back(tw::stage_mesh(40));
        EXPECT_TRUE(tt::write_file(tree / "STAGEE/ST_ABCD.DFS", tw::dfs(entries)));
        memset(content.get(), 0, sizeof(tarn_content));
        tarn_stage_def &d = content->stages[0];
        snprintf(d.code, sizeof d.code, "ABCD");
        d.floor_sort = 100;
        d.stage_depth = 5;
        d.shadows = 2;
        d.layer_count = 1;
        d.layers[0].under = 0;
        d.layers[0].over[0] = 2, d.layers[0].over[1] = 3;
        d.layers[0].over_count = 2;
        tarn_stage_floor &f = d.floor;
        f.present = 1;
        f.step = 64, f.cols = 2, f.rows = 2;
        f.tim = uint8_t(tim_byte);
        content->stage_count = 1;
        tarn_content_commit(content.get());
        assets = tarn_assets_open(tree.path.c_str());
        tarn_scene_init(scene.get());
        tarn_setup_init(setup.get(), assets, gfx, scene.get());
    }
    ~small_stage() {
        tarn_setup_free(setup.get());
        tarn_scene_free(scene.get());
        tarn_gfx_destroy(gfx);
        tarn_assets_close(assets);
    }
};

TEST(RoundStage, StagesAStageFromItsContent) {
    struct row {
        int tim_byte;
        int32_t image_index;  // -1: no floor image
    };
    // A negative image byte counts past the disc's own images, which a disc stage has none of.
    for (const row &r : {row{1, 1}, row{0, 0}, row{2, -1}, row{0xff, -1}}) {
        SCOPED_TRACE(r.tim_byte);
        small_stage s(r.tim_byte);
        ASSERT_EQ(tarn_round_stage_load(s.setup.get(), "ABCD"), 1);
        const tarn_stage &st = s.setup->stage;
        EXPECT_EQ(s.scene->stage, &st);
        EXPECT_EQ(st.image_count, 2);
        EXPECT_EQ(st.disc_tim_count, 2);
        for (int i = 0; i < 2; i++) EXPECT_NE(tarn_gfx_texture(s.gfx, st.textures[i]), nullptr) << i;
        ASSERT_NE(st.floor, nullptr);
        EXPECT_EQ(st.floor_image_index, r.image_index);
        EXPECT_EQ(st.floor_across, 2);
        EXPECT_EQ(st.floor_sort, 100);
        EXPECT_EQ(st.floor_rows, nullptr);
        EXPECT_EQ(s.scene->stage_depth, 5);
        EXPECT_EQ(s.scene->layer_count, 1);
        EXPECT_EQ(s.scene->layer_under[0], 0);
        EXPECT_EQ(s.scene->node_layer[2], 0);
        EXPECT_EQ(s.scene->node_layer[3], 0);
        EXPECT_EQ(s.scene->node_layer[1], 0xff);
        EXPECT_EQ(s.scene->shadows_on, 1);
        EXPECT_EQ(s.scene->dancers[0].shadow_special, 1);
        EXPECT_EQ(s.scene->dancer_lights_on, 0);  // the content gives no lights
        // Staging again releases the first stage's textures; freeing releases all.
        auto live = [&] {
            int n = 0;
            for (tarn_texture_id id = 1; id <= 32; id++) n += tarn_gfx_texture(s.gfx, id) != nullptr;
            return n;
        };
        EXPECT_EQ(live(), 2);
        ASSERT_EQ(tarn_round_stage_load(s.setup.get(), "ABCD"), 1);
        EXPECT_EQ(live(), 2);
        tarn_round_stage_free(s.setup.get());
        EXPECT_EQ(live(), 0);
        EXPECT_EQ(s.scene->stage, nullptr);
        EXPECT_EQ(s.setup->stage_loaded, 0);
    }
}

TEST(RoundStage, RefusesWhatIsMissing) {
    {
        small_stage s(0);
        EXPECT_EQ(tarn_round_stage_load(s.setup.get(), "NONE"), 0);
        EXPECT_STREQ(s.setup->banner, "NO STAGE FILE STAGEE/ST_NONE.DFS");
        EXPECT_EQ(s.scene->stage, nullptr);
        EXPECT_EQ(s.setup->stage_loaded, 0);
        EXPECT_EQ(tarn_round_dancer_load(s.setup.get(), 0, "NONE", 'A'), 0);
        EXPECT_EQ(tarn_round_dancer_load(s.setup.get(), 2, "ABCD", 'A'), 0);
        EXPECT_EQ(s.scene->dancer_count, 0);
    }
    small_stage s(0, false);
    EXPECT_EQ(tarn_round_stage_load(s.setup.get(), "ABCD"), 0);
    EXPECT_EQ(s.scene->stage, nullptr);
    EXPECT_EQ(s.setup->stage_loaded, 0);
    EXPECT_EQ(s.setup->stage.image_count, 0);
}

}  // namespace
