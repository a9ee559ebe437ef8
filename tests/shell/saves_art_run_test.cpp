// ctest-labels: window slow
// ctest-timeout: 300
// The saves screen in the disc-art look, as a player meets it: the kit's disc with the front end's
// art imported into a pack, the engine's own scripts with the kit's art table, and the program in
// an X server of its own driven by tests/auto/rename.lua: a new game renamed through the
// name-entry grid by keys, then again by the mouse on the grid's regions. The slot read back after
// the run carries the last name.
#include "frontend/slots.h"
#include "support/test_support.h"
#include "support/tree_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(SavesArtRun, RenamesThroughTheGridByKeysAndByPointer) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    const std::string pack = tt::art_tree_pack(root), scripts = tt::art_scripts(root);
    ASSERT_TRUE(tt::art_settings(home, "bg_active 1\n"));
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/rename.lua", "--speed", "max"};
    const tt::run_result r = tt::run_in_x("timeout", args, home.path,
                                          {"SDL_AUDIODRIVER=dummy", "TARN_RENDERER=software",
                                           "TARN_ENGINE_SCRIPTS=" + scripts});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: rename: keys done")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: rename: pointer done")) << r.err;
    // The keys' name, then the pointer's letter after it.
    tarn_slots *slots = tarn_slots_create();
    ASSERT_TRUE(tarn_slots_load(slots, (home / "config/tarn_a_wimble").c_str()));
    EXPECT_EQ(slots->current, 2);
    EXPECT_TRUE(slots->slots[2].used);
    EXPECT_STREQ(slots->slots[2].name, "ABC");
    tarn_slots_destroy(slots);
}
