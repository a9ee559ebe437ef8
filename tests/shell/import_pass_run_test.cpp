// ctest-labels: window slow serial
// ctest-timeout: 300
// A touch device's first start, played under the desktop's mobile simulation in a window of its
// own X server: with no game data the front end comes up and asks for a pick, the picked kit disc
// (a raw image) is imported in the background while the import's notice shows its progress over
// the import screen, and the program starts again in place on the pack it made and reaches the
// title. tests/auto/touch_import.lua runs in both starts and logs what the notice and the title
// show.
#include "support/test_support.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Where the text first stands in the log, or npos.
size_t at(const std::string &log, const std::string &text) { return log.find(text); }

std::string script() { return std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/touch_import.lua"; }

}  // namespace

TEST(ImportPassRun, PickedDiscImportsWhileTheFrontEndShowsItsProgress) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    ASSERT_TRUE(tt::write_file(root / "game.bin", tw::iso_raw(tw::synth_tree())));
    const std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "TARN_MOBILE_SIM=1",
                                          "TARN_MOBILE_PICK=" + root / "game.bin", "TARN_AUTO=" + script(),
                                          "TARN_MODS=" + root / "no_mods"};
    tt::run_result r = tt::run_in_x("timeout", {"-k", "10", "240", tt::program_path()}, home.path, env);
    const std::string &log = r.err;
    EXPECT_EQ(r.status, 0) << r.out << log;
    EXPECT_FALSE(has(log, "auto: FAIL")) << log;
    EXPECT_FALSE(has(log, "no disc: give")) << log;

    // The first start: no game data, the pick offered and imported in the background.
    const std::string pack = home / "data/tarn_a_wimble/packs/game.tarnpak";
    EXPECT_TRUE(has(log, "no game data yet: the front end offers the import\n")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("import: fd:[0-9]+ into " + pack + "\n"))) << log;
    // What the notice showed, in the player's words: the title, the progress, the end.
    // The ask gives way to the import's notice in the same turn, as the pick is at hand at once.
    EXPECT_TRUE(has(log, "notice: NO GAME DATA / PICK YOUR DISC DUMP OR A PACK\n")) << log;
    EXPECT_FALSE(has(log, "THE GAME DATA HAS PROBLEMS")) << "no data is no damaged data";
    EXPECT_TRUE(has(log, "auto: import: IMPORTING THE GAME DATA\n")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("auto: import: PACKING [0-9]+ / 1000\n"))) << log;
    EXPECT_TRUE(has(log, "auto: import: DONE: THE GAME STARTS AGAIN\n")) << log;
    EXPECT_TRUE(has(log, "auto: import: PLEASE WAIT\n")) << log;

    // The start again, on the pack: the edition found, the title reached with its texts.
    const size_t done = at(log, "import: done, starting again\n"), again = at(log, "shell: starting again\n");
    const size_t found = at(log, "disc: PAL (QRPE_410.27)\n"), title = at(log, "auto: touch import: at the title\n");
    ASSERT_NE(done, std::string::npos) << log;
    ASSERT_NE(again, std::string::npos) << log;
    ASSERT_NE(found, std::string::npos) << log;
    ASSERT_NE(title, std::string::npos) << log;
    EXPECT_LT(done, again);
    EXPECT_LT(again, found);
    EXPECT_LT(found, title);
    EXPECT_FALSE(has(log.substr(0, again), "disc: PAL")) << "the first start has no disc";
    EXPECT_TRUE(has(log.substr(again), "auto: ui: title: PRESS START\n")) << log;
    EXPECT_FALSE(has(log.substr(again), "auto: import: ")) << "the second start imports nothing";

    // The pack stands in place and nothing of the import is left beside it.
    EXPECT_TRUE(tt::file_exists(pack));
    EXPECT_FALSE(tt::file_exists(pack + ".part"));
    EXPECT_FALSE(std::filesystem::exists(home / "data/tarn_a_wimble/import"));
}
