// ctest-labels: window serial
// ctest-timeout: 120
// A windowed software run of the whole program under the X server: it presents at the edition's
// tick rate, and a quit from the window system ends it with status 0 and the settings saved; at
// the "max" speed it waits for no frame.
#include "support/test_support.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(WindowRun, PresentsAtTheTickRateAndQuitsCleanly) {
    if (!getenv("DISPLAY") && !tt::have_tool("Xvfb")) GTEST_SKIP() << "no display";
    tt::temp_dir root, home;
    ASSERT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "disc"));
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    // Should the window system put the window in the background, the game keeps running.
    ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt", std::string("bg_active 1\n")));
    // SDL turns the terminate signal into a quit event, as closing the window does. The run gets an
    // X server of its own, so that its window takes no focus from the other window tests.
    std::vector<std::string> args = {"timeout", "--preserve-status", "-s", "TERM", "4", tt::program_path(),
                                     "--disc", root / "disc", "--preset", "original"};
    std::vector<std::string> env = {"TARN_TIMING_LOG=1", "SDL_AUDIODRIVER=dummy"};
    tt::run_result r;
    if (tt::have_tool("Xvfb")) {
        r = tt::run_in_x(args[0], std::vector<std::string>(args.begin() + 1, args.end()), home.path, env);
    } else {
        r = tt::run_command(args[0], std::vector<std::string>(args.begin() + 1, args.end()), home.path, env);
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "slots: " + home / "config/tarn_a_wimble/\n")) << r.out;
    EXPECT_TRUE(tt::file_exists(home / "config/tarn_a_wimble/settings.txt"));
    // The PAL edition ticks at 50 Hz: each one-second report counts about 50 game frames. In the
    // console's look nothing is drawn between ticks, so the frames presented follow the ticks, not
    // the 60 Hz wake-ups.
    std::istringstream lines(r.err);
    std::string line;
    int reports = 0;
    for (std::getline(lines, line); lines; std::getline(lines, line)) {
        unsigned ms = 0, frames = 0, draws = 0;
        if (sscanf(line.c_str(), "timing: %u ms, %u game frames, %u draws", &ms, &frames, &draws) != 3) continue;
        reports++;
        SCOPED_TRACE(line);
        double per_second = frames * 1000.0 / ms;
        EXPECT_GT(per_second, 30.0);
        EXPECT_LT(per_second, 62.0);
        // Never more pictures than ticks (a loaded machine may draw fewer: a late turn runs two).
        EXPECT_LE(draws, frames + 2);
        EXPECT_GE(draws * 2, frames);
        // The report ends with the pictures a second over its own span.
        size_t at = line.rfind(", ");
        double fps = -1;
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(sscanf(line.c_str() + at, ", %lf frames a second", &fps), 1);
        EXPECT_NEAR(fps, draws * 1000.0 / ms, 0.06);
        EXPECT_GT(fps, 15.0);
    }
    EXPECT_GE(reports, 2) << r.err;
}

// At the console's "max" speed the loop runs as many turns as it can, a tick each: neither the
// frame clock nor the presentation holds a turn to the 60 Hz wake-ups, so each one-second report
// counts well over 60 game frames.
TEST(WindowRun, AtMaxSpeedTheLoopWaitsForNoFrame) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    tt::temp_dir root, home;
    ASSERT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "disc"));
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt", std::string("bg_active 1\nvsync 1\n")));
    tt::run_result r = tt::run_in_x("timeout",
                                    {"--preserve-status", "-s", "TERM", "4", tt::program_path(), "--disc",
                                     root / "disc", "--preset", "original", "--speed", "max"},
                                    home.path, {"TARN_TIMING_LOG=1", "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.err);
    int reports = 0;
    for (std::string line; std::getline(lines, line);) {
        unsigned ms = 0, frames = 0;
        if (sscanf(line.c_str(), "timing: %u ms, %u game frames", &ms, &frames) != 2) continue;
        reports++;
        SCOPED_TRACE(line);
        EXPECT_GT(frames * 1000.0 / ms, 90.0);
    }
    EXPECT_GE(reports, 2) << r.err;
}
