// ctest-labels: window slow
// ctest-timeout: 300
// Duriv Ivod in the whole program: the kit's synthetic disc with the front end's art (the ASCII
// font and the "dview_ui" strip) imported into a pack, then `--dview 0` in a window of its own X
// server at the fastest speed, driven by tests/auto/dview.lua; the script's expectations decide
// the status, and its pictures (looked at once) are pinned by the FNV-64 of their pixels.
#include "import/disc_import.h"
#include "format/image.h"
#include "pack/png.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/sink.h"
#include "writers/fe_art.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string view_script() { return std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/dview.lua"; }

// The disc with the front end's art as a raw image imported into root/packs, and the engine's
// scripts copied to root/scripts with the art table that names the disc's pictures.
struct view_disc {
    tt::temp_dir root, home;
    std::string pack, scripts;
    view_disc() {
        tw::tree_spec spec = tw::tree_default();
        spec.fe_art = true;
        EXPECT_TRUE(tt::write_file(root / "game.bin", tw::iso_raw(tw::synth_tree(spec))));
        EXPECT_TRUE(tt::write_file(root / "game.cue", tw::cue_sheet("game.bin")));
        setenv("TARN_PACKS_DIR", (root / "packs").c_str(), 1);
        char out[1100] = "", error[512] = "";
        EXPECT_EQ(tarn_disc_import((root / "game.cue").c_str(), nullptr, out, sizeof out, error, sizeof error), 0)
            << error;
        unsetenv("TARN_PACKS_DIR");
        pack = out;
        scripts = root / "scripts";
        std::filesystem::copy(std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts", scripts,
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(scripts + "/assets/art");
        EXPECT_TRUE(tt::write_file(scripts + "/assets/art/intl.bdat", tw::fe_art_intl_table()));
    }
    tt::run_result play(const std::vector<std::string> &env) {
        std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack", pack, "--auto",
                                         view_script(), "--speed", "max", "--dview", "0"};
        std::vector<std::string> all = {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts};
        all.insert(all.end(), env.begin(), env.end());
        return tt::run_in_x("timeout", args, home.path, all);
    }
};

}  // namespace

TEST(DviewShell, TheScriptComposesARoutineAndLeaves) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    view_disc disc;
    tt::temp_dir shots;
    tt::run_result r = disc.play({"TARN_SHOTS=" + shots.path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: dview: done")) << r.err;
    struct pinned {
        const char *name;
        uint64_t hash;
    };
    // The menu at start, the routine of slot 7 with the speed at 4, and Duriv Ivod's window open.
    // (The named buttons are drawn with the shipped pad pictures.)
    const pinned pictures[] = {
        {"menu", 4650199809071190724ull}, {"routine", 14886221449871218255ull}, {"window", 2951692855443095371ull}};
    for (const pinned &p : pictures) {
        const std::string path = shots / (std::string(p.name) + ".png");
        ASSERT_TRUE(tt::file_exists(path)) << p.name;
        if (const char *keep = getenv("TARN_LOOK")) std::filesystem::copy_file(path, std::string(keep) + "/" + p.name + ".png",
                                                                            std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(tt::png_pixels_hash(path), p.hash) << p.name;
    }
}

TEST(DviewShell, PresetSixtyFiveSelectsTheLast) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    view_disc disc;
    tt::run_result r = disc.play({"TARN_DVIEW_PRESET=65"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: dview: done (preset)")) << r.err;
}
