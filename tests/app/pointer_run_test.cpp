// ctest-labels: window slow serial
// ctest-timeout: 300
// Pointer and touch in the whole program: the kit's synthetic disc imported into a pack, then the
// program under --touch-sim in a window of its own X server, driven by tests/auto/pointer.lua,
// whose touches go through the platform's mouse injection: drags on the title, swipes on the
// dancer select and the touch controls on the practice level select; the script's expectations
// decide the status.
#include "support/test_support.h"
#include "support/tree_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(PointerRun, DragsSwipesAndTouchControlsUnderTouchSimulation) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    const std::string pack = tt::tree_pack(root);
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack", pack, "--touch-sim", "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/pointer.lua", "--speed", "max"};
    tt::run_result r = tt::run_in_x("timeout", args, home.path, {"SDL_AUDIODRIVER=dummy", "TARN_RENDERER=software"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: pointer: done")) << r.err;
}
