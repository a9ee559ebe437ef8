// ctest-labels: window slow serial
// ctest-timeout: 300
// The whole game under an automation script: the kit's synthetic disc imported into a pack by the
// engine, then the program in a window of its own X server, driven by tests/auto/main_road.lua through the screens
// of the main road; the script's expectations decide the status. One expectation changed in a
// copy of the script makes the same run fail with status 1.
#include "app/disc_import.h"
#include "support/test_support.h"
#include "support/tree_pack.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string road_script() { return std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/main_road.lua"; }

// The synthetic disc (stages, dancers, announcer) as a raw image in root, imported into a pack in
// root/packs; the pack's path.
std::string make_pack(const tt::temp_dir &root) { return tt::tree_pack(root); }

tt::run_result play(const std::string &pack, const std::string &script, const tt::temp_dir &home,
                    const std::string &extra = "TARN_ROAD_FULL=1") {
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack",   pack,
                                     "--auto", script, "--autoplay", "best",            "--speed", "max"};
    return tt::run_in_x("timeout", args, home.path, {"SDL_AUDIODRIVER=dummy", extra});
}

}  // namespace

TEST(MainRoad, TheScriptWalksTheRoadAndPasses) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    std::string pack = make_pack(root);
    tt::run_result r = play(pack, road_script(), home);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: road: done")) << r.err;
    // The new game of the saves screen is slot 2, and the run ends with it current.
    std::string dir = home / "config/tarn_a_wimble/";
    EXPECT_TRUE(tt::file_exists(dir + "slot2.bin"));
    EXPECT_EQ(tt::read_text(dir + "last").substr(0, 1), "2");
}

TEST(MainRoad, OneChangedExpectationFailsTheRun) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    std::string pack = make_pack(root);
    std::string text = tt::read_text(road_script());
    size_t at = text.find("\"title\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 7, "\"titel\"");
    ASSERT_TRUE(tt::write_file(root / "changed.lua", text));
    tt::run_result r = play(pack, root / "changed.lua", home, "TARN_ROAD_SHORT=1");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "auto: FAIL: boot: the title first")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: road: done (short)")) << r.err;
}

TEST(MainRoad, YesToTheQuitQuestionOnTheTitleEndsWithZero) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    std::string pack = make_pack(root);
    ASSERT_TRUE(tt::write_file(root / "quit.lua", std::string(
        "wait(30) expect(state().screen == 'title', 'title')\n"
        "key('\\27') wait(2) expect(state().screen == 'quit', 'asked')\n"
        "press('up') wait(2) press('cross') wait(30)\n"
        "expect(false, 'still running after yes')\n")));
    tt::run_result r = play(pack, root / "quit.lua", home, "TARN_ROAD_SHORT=1");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
}
