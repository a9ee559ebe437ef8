// ctest-labels: window slow
// ctest-timeout: 300
// The manual in the whole program, driven by tests/auto/manual.lua: the kit's synthetic disc with
// the front end's art (so the disc's ASCII font draws) imported into a pack by the engine, the
// engine's own scripts with the kit's art table and a manual of three tabs whose middle one has
// no blocks, and the program in an X server of its own; the script opens the manual from the
// options menu and from the practice pause. The script's expectations decide the status; its
// pictures of the pages are pinned.
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "util/sink.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The engine's scripts with the kit's art table and the test's manual.
std::string make_scripts(const tt::temp_dir &root) {
    const std::string dir = tt::art_scripts(root);
    EXPECT_TRUE(tt::write_file(dir + "/data/manual.bdat",
                               "[tabs]\nnames = menu.sound menu.game menu.controls\n"
                               "[manual: tab kind arg id text]\n"
                               "menu.sound title x first \"First tab\"\n"
                               "menu.sound text x first_text \"The first page of the first tab.\"\n"
                               "menu.sound page x x \"\"\n"
                               "menu.sound item x second \"The second page.\"\n"
                               "menu.controls title x last \"Last tab\"\n"
                               "menu.controls key confirm confirm \"Chooses a row.\"\n"
                               "menu.controls key back back \"Goes back.\"\n"));
    return dir;
}

}  // namespace

TEST(ManualRun, TheScriptPagesThroughTheManual) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home, shots;
    const std::string pack = tt::art_tree_pack(root), scripts = make_scripts(root);
    ASSERT_TRUE(tt::art_settings(home));
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/manual.lua", "--speed", "max"};
    tt::run_result r = tt::run_in_x("timeout", args, home.path,
                                    {"SDL_AUDIODRIVER=dummy", "TARN_ENGINE_SCRIPTS=" + scripts, "TARN_SHOTS=" + shots.path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: manual: done")) << r.err;
    EXPECT_FALSE(has(r.err, "manual.bdat:")) << r.err;
    // The last page's button keys are pieces of Duriv Ivod's button sheet ("dview_ui").
    const struct {
        const char *name;
        uint64_t hash;
    } pictures[] = {{"manual_first", 2951741687139068641ull}, {"manual_last", 12407531428640539673ull},
                     {"manual_wrapped", 2951741687139068641ull}, {"manual_pause", 2951741687139068641ull}};
    for (const auto &p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string path = shots / (std::string(p.name) + ".png");
        if (const char *dir = getenv("TARN_TEST_PNG"))
            tt::write_file(std::string(dir) + "/" + p.name + ".png", tt::read_file(path));
        EXPECT_EQ(tt::png_pixels_hash(path), p.hash);
    }
    // R1 brings back the picture of the first page; over the practice pause it is the same page.
    EXPECT_EQ(tt::png_pixels_hash(shots / "manual_first.png"), tt::png_pixels_hash(shots / "manual_wrapped.png"));
}
