// ctest-labels: window gpu slow
// ctest-timeout: 300
// Pointer and touch in the whole program: the kit's synthetic disc imported into a pack, then the
// program under --touch-sim in a window of its own X server, driven by tests/auto/pointer.lua,
// whose touches go through the platform's mouse injection: drags on the title, swipes on the
// dancer select and the touch controls on the practice level select; the script's expectations
// decide the status. The same drags and swipes also run with a plain mouse, and under the OpenGL
// back end the layout editor opened by TARN_TOUCH_EDIT is closed by a finger that clicks nothing.
#include "support/test_support.h"
#include "support/tree_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The script over the pack in a home of its own, under touch simulation or with a plain mouse.
tt::run_result play(const std::string &pack, const tt::temp_dir &home, bool touch, std::vector<std::string> extra,
                    const std::string &renderer = "software") {
    std::vector<std::string> args = {"-k", "10", "240", tt::program_path(), "--pack", pack, "--auto",
                                     std::string(TARN_TEST_SOURCE_DIR) + "/tests/auto/pointer.lua", "--speed", "max"};
    if (touch) args.push_back("--touch-sim");
    extra.push_back("SDL_AUDIODRIVER=dummy");
    extra.push_back("TARN_RENDERER=" + renderer);
    return tt::run_in_x("timeout", args, home.path, extra);
}

}  // namespace

TEST(PointerRun, DragsSwipesAndTouchControlsUnderTouchSimulation) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    const tt::run_result r = play(tt::tree_pack(root), home, true, {"TARN_TOUCH_LOG=1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: pointer: done")) << r.err;
    // The touch log names the level select's context and the finger on the controls.
    EXPECT_TRUE(has(r.out + r.err, "touch: screen battle ctx 3 shown 1")) << r.out << r.err;
}

TEST(PointerRun, TheSameDragsAndSwipesWithAPlainMouse) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    const tt::run_result r = play(tt::tree_pack(root), home, false, {"TARN_POINTER_MOUSE=1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: pointer: done (mouse)")) << r.err;
}

TEST(PointerRun, AFingerThatClosedTheLayoutEditorClicksNothing) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    // The OpenGL back end has the screen layer the controls cover the window with.
    const tt::run_result r = play(tt::tree_pack(root), home, true, {"TARN_POINTER_EDIT=1", "TARN_TOUCH_EDIT=1"}, "gl");
    if (has(r.err, "renderer: software") || has(r.out, "renderer: software")) GTEST_SKIP() << "no OpenGL";
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(has(r.err, "auto: FAIL")) << r.err;
    EXPECT_TRUE(has(r.err, "auto: pointer: done (editor)")) << r.err;
    EXPECT_TRUE(has(r.out + r.err, "touch: the layout editor opened")) << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "touch: the layout editor closed")) << r.out << r.err;
}
