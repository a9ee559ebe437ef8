// ctest-labels: slow
// ctest-timeout: 600
// The battle picture of a whole round: the synthetic disc imported into a pack by the engine, the
// content made from that pack, a GLB dancer on side 2 and the fixed attack effect of the test
// data on side 1; the round staged, ticked, posed, its camera stepped and drawn in software in
// the console's look at 512 x 240 and through the float projection at 1280 x 720, at the intro,
// mid-round with the attack running, and on the result poses, each picture looked at once and
// pinned, and the same at 1 and 16 raster threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "shell/app.h"
#include "round/battle_camera.h"
#include "shell/battle_picture.h"
#include "round/battle_pose.h"
#include "import/disc_import.h"
#include "shell/loop.h"
#include "format/file_out.h"
#include "round/round_setup.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "support/test_support.h"
#include "util/dirs.h"
#include "util/sink.h"
#include "writers/glb.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

namespace {

struct shot {
    const char *moment;
    int32_t w, h;
    bool enhanced;
    uint64_t hash;
};

// Recorded from the PNGs the test writes into the build directory, after looking at them.
const shot shots[] = {
    {"intro", 512, 240, false, 0xebd5e7b37f4a00ef},  {"attack", 512, 240, false, 0xd6c708a786b3c170},
    {"result", 512, 240, false, 0x92667946005125e8}, {"intro", 1280, 720, true, 0xdf84e1ebf99736a4},
    {"attack", 1280, 720, true, 0x13b82198f9450834}, {"result", 1280, 720, true, 0x058c9b06e540bf04},
};

std::string data_text(const std::string &name) {
    std::ifstream in(std::string(tt::data_dir()) + "/round/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The synthetic disc as a raw image with its cue sheet, imported into a pack; the content made
// from the pack with the fixed attack effect among the engine scripts; the GLB dancer's file.
struct pack_round {
    tt::temp_dir scripts, images, packs, content, models;
    tarn_assets *assets = nullptr;
    pack_round() {
        // The engine's own scripts (the HUD's layout and labels) under the test kit's.
        std::filesystem::copy(std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts", scripts.path,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        EXPECT_TRUE(tw::synth_write_engine_scripts(scripts.path));
        EXPECT_TRUE(tt::write_file(scripts / "fx_fixed.lua", data_text("attack_figures.lua")));
        tarn_content_set_engine_scripts(scripts.path.c_str());
        setenv("TARN_MODS", (scripts / "no_mods").c_str(), 1);
        setenv("TARN_PACKS_DIR", packs.path.c_str(), 1);
        EXPECT_TRUE(tt::write_file(images / "game.bin", tw::iso_raw(tw::synth_tree())));
        EXPECT_TRUE(tt::write_file(images / "game.cue", tw::cue_sheet("game.bin")));
        char pack[1100] = "", error[512] = "";
        EXPECT_EQ(tarn_disc_import((images / "game.cue").c_str(), nullptr, pack, sizeof pack, error, sizeof error), 0)
            << error;
        assets = tarn_assets_open_pack_file(pack);
        tarn_region_set(TARN_REGION_PAL);
        EXPECT_EQ(tarn_content_ensure(assets, scripts.path.c_str(), content.path.c_str()), 1);
        EXPECT_TRUE(tt::write_file(models / "dancer.glb", tw::glb_dancer()));
    }
    ~pack_round() {
        tarn_assets_close(assets);
        unsetenv("TARN_MODS");
        unsetenv("TARN_PACKS_DIR");
        unsetenv("TARN_RASTER_THREADS");
    }
};

// One look's application record: its software frame, its projection and camera, the round
// staged from the pack.
struct look {
    std::unique_ptr<tarn_app> app = std::make_unique<tarn_app>();
    look(tarn_assets *assets, int32_t w, int32_t h, bool enhanced) {
        tarn_app *a = app.get();
        a->gfx = tarn_gfx_create(w, h);
        tarn_scene_init(&a->scene);
        a->scene.camera = tarn_camera_original();
        apply_view(a->gfx, &a->scene, 0, enhanced ? 1 : 0);
        a->scene.original = enhanced ? 0 : 1;
        a->scene.camera.original = enhanced ? 0 : 1;
        a->shot_frame = -1;
        a->tier_override = -1;  // as the program starts: no tier forced
        tarn_setup_init(&a->setup, assets, a->gfx, &a->scene);
    }
    ~look() {
        tarn_app *a = app.get();
        tarn_setup_free(&a->setup);
        tarn_battle_free(&a->fight);
        tarn_scene_free(&a->scene);
        tarn_gfx_destroy(a->gfx);
    }
    void frame(int ticks) {
        tarn_app *a = app.get();
        for (int i = 0; i < ticks; i++) tarn_battle_tick(&a->fight);
        tarn_setup_pose_dancers(&a->setup, &a->fight);
        tarn_setup_step_camera(&a->setup, ticks);
    }
};

TEST(BattleRoundPicture, IntroAttackAndResultInBothLooks) {
    pack_round r;
    ASSERT_NE(r.assets, nullptr);
    tarn_content *c = tarn_content_get();
    snprintf(c->characters[1].model_path, sizeof c->characters[1].model_path, "%s", (r.models / "dancer.glb").c_str());

    for (const char *threads : {"1", "16"}) {
        setenv("TARN_RASTER_THREADS", threads, 1);
        for (const shot &s : shots) {
            SCOPED_TRACE(testing::Message() << s.moment << " " << s.w << " x " << s.h << ", " << threads << " threads");
            look l(r.assets, s.w, s.h, s.enhanced);
            tarn_app *a = l.app.get();
            tarn_battle *b = &a->fight;
            c->characters[0].attack_effect[0] = 0;
            tarn_battle_start(b, r.assets, 7, 0, 1, 1);
            b->autoplay = 3;
            ASSERT_EQ(tarn_setup_load_round(&a->setup, b), 1) << a->setup.banner;
            tarn_battle_bind_anims(b, &a->scene.dancers[0].clips, &a->scene.dancers[1].clips);
            l.frame(60);
            std::string moment = s.moment;
            if (moment != "intro") {
                l.frame(400);
                snprintf(c->characters[0].attack_effect, sizeof c->characters[0].attack_effect, "fx_fixed");
                tarn_attack_init(&a->setup.attack[0], b->ctx.dancer[0], 0);
                EXPECT_EQ(tarn_attack_active(&a->setup.attack[0]), 1);
                for (int i = 0; i < 6; i++) l.frame(2);
            }
            if (moment == "result") {

                tarn_effect_free(&a->setup.attack[0].effect);
                memset(&a->setup.attack[0], 0, sizeof a->setup.attack[0]);
                tarn_battle_force_end(b, 1);
                for (int i = 0; i < 200 && b->phase < TARN_PHASE_RESULT; i++) l.frame(1);
                EXPECT_EQ(b->phase, TARN_PHASE_RESULT);
                l.frame(90);
            }
            battle_picture(a, 0, 0);
            const uint32_t *px = tarn_gfx_pixels(a->gfx);
            const int32_t pw = tarn_gfx_pixel_width(a->gfx), ph = tarn_gfx_pixel_height(a->gfx);
            const uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, px, size_t(pw) * size_t(ph) * 4);
            const std::string name = std::string("battle_round_") + s.moment + "_" + std::to_string(s.w) + "x" +
                                     std::to_string(s.h) + ".png";
            EXPECT_EQ(write_png((std::string(tt::build_dir()) + "/" + name).c_str(), px, pw, ph), 1);
            EXPECT_EQ(h, s.hash) << name << std::hex << ": 0x" << h;
        }
    }
    c->characters[0].attack_effect[0] = 0;
    c->characters[1].model_path[0] = 0;
}

}  // namespace
