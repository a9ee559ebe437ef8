// Automation scripts: the frames a script's calls produce, its waits, its failures and its state
// table, driven frame by frame as the screen flow drives it.
#include "devtools/auto.h"

#include "battle/battle.h"
#include "support/test_support.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test writes a short Lua script to a temporary file, starts it and steps it a frame at a
// time, then checks the frames it gave, the failure count and the log. The running script, its
// failure count and the log belong to the process, not to a handle, so one script must end or be
// stopped before the next test starts its own. Tests with a fixed view go through the common
// runner, while those that change the view or look between frames step by hand. Checks on what a
// script can see are made in Lua and come back only as the failure count.
struct script_file {
    // Must stay declared before the path: members are initialised in this order, and the path is
    // built from the directory.
    tt::temp_dir dir;
    std::string path;
    explicit script_file(const std::string &text) : path(dir / "run.lua") { tt::write_file(path, text); }
};

// Runs the script to its end (at most `limit` frames) with the view; the frames it gave.
std::vector<tarn_auto_frame> run_all(const std::string &text, const tarn_auto_view *view = nullptr, int limit = 100) {
    script_file f(text);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. If the start is
    // refused no script is active, so the loop below gives no frames.
    EXPECT_EQ(tarn_auto_start(f.path.c_str()), 1);
    std::vector<tarn_auto_frame> frames;
    // Activity is checked before the step, so the frame in which the script ends is kept too: it
    // is the last one and carries quit. The limit bounds a script that never ends.
    for (int i = 0; i < limit && tarn_auto_active(); i++) {
        tarn_auto_frame fr;
        tarn_auto_step(view, &fr);
        frames.push_back(fr);
    }
    return frames;
}

bool logged(const std::string &needle) {
    char line[TARN_LOG_LINE_BYTES];
    uint32_t n = tarn_log_count();
    // The count can pass the ring's size, so the search is bounded by both.
    for (uint32_t i = 0; i < n && i < TARN_LOG_RING_LINES; i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && strstr(line, needle.c_str())) return true;
    return false;
}

TEST(Auto, ThreeWaitsGiveTwoHeldFramesThenTheEnd) {
    auto frames = run_all("hold('up') wait(3)");
    // ASSERT, since the lines below index the frames. wait(3) ends three frames, all with up
    // (0x10) held; the fourth step runs off the script's end and quits.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].held, 0x10u);
    EXPECT_EQ(frames[0].quit, 0);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].pressed, 0u);
        EXPECT_EQ(frames[i].held, 0x10u);
        EXPECT_EQ(frames[i].quit, 0);
    }
    EXPECT_EQ(frames[3].quit, 1);
    EXPECT_EQ(tarn_auto_failures(), 0);
}

TEST(Auto, PressCountsInItsFrameOnlyAndHoldLastsUntilReleased) {
    auto frames = run_all("press('cross') wait() wait() hold('up') wait(2) press('start') wait() release('up') wait()");
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[0].pressed, 0x100u);
    EXPECT_EQ(frames[0].held, 0x100u);
    EXPECT_EQ(frames[1].pressed, 0u);
    EXPECT_EQ(frames[1].held, 0u);
    EXPECT_EQ(frames[2].held, 0x10u);  // hold, then the wait of 2
    EXPECT_EQ(frames[3].held, 0x10u);
    EXPECT_EQ(frames[4].pressed, 0x8u);
    // A press shows in held as well during its frame: up 0x10 and start 0x8 give 0x18.
    EXPECT_EQ(frames[4].held, 0x18u);
    EXPECT_EQ(frames[5].held, 0u);  // released
    EXPECT_EQ(frames[6].quit, 1);
}

TEST(Auto, ButtonNamesMapToTheGameBits) {
    // Names are matched with their case, and a name that is not known gives 0, as "Cross" and the
    // empty name do.
    const struct {
        const char *name;
        uint32_t bit;
    } cases[] = {{"up", 0x10},    {"down", 0x20},     {"left", 0x40},  {"right", 0x80},   {"cross", 0x100},
                 {"circle", 0x2}, {"square", 0x1},    {"triangle", 0x4}, {"start", 0x8},  {"select", 0x1000},
                 {"l1", 0x2000},  {"r1", 0x4000},     {"l2", 0x8000},  {"r2", 0x80000},   {"Cross", 0},
                 {"", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarn_auto_button(c.name), c.bit);
    }
    auto frames = run_all("press('square', 'r2', 'select') wait()");
    // Several names in one call are combined: 0x1 | 0x80000 | 0x1000.
    EXPECT_EQ(frames[0].pressed, 0x81001u);
}

TEST(Auto, FailedExpectationsAreCountedAndTheScriptGoesOn) {
    auto frames = run_all("expect(1 == 2, 'one is two') expect(nil) expect(true) wait() log('done', 3, nil)");
    ASSERT_EQ(frames.size(), 2u);
    // false and nil both count as failed. The log call after the wait still runs, in the second
    // frame.
    EXPECT_EQ(tarn_auto_failures(), 2);
    EXPECT_TRUE(logged("auto: FAIL: one is two"));
    EXPECT_TRUE(logged("auto: FAIL: expectation"));
    EXPECT_TRUE(logged("auto: done 3 nil"));
    EXPECT_EQ(frames[1].quit, 1);
}

TEST(Auto, AnUnknownButtonEndsTheScriptWithOneFailure) {
    auto frames = run_all("wait() press('cross', 'jump') wait() expect(false)");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].quit, 1);
    // The good name before the bad one is not pressed either.
    EXPECT_EQ(frames[1].pressed, 0u);
    // One failure, not two: the script stopped before its expect(false).
    EXPECT_EQ(tarn_auto_failures(), 1);
    EXPECT_TRUE(logged("unknown button \"jump\""));
    EXPECT_FALSE(tarn_auto_active());
    tarn_auto_frame after;
    tarn_auto_step(nullptr, &after);
    EXPECT_EQ(after.quit, 0);  // no script: an all-zero frame
}

TEST(Auto, QuitEndsTheTurnAndTheScript) {
    auto frames = run_all("press('up') quit() expect(false)");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].quit, 1);
    // What was set before quit() still goes out with the last frame, and nothing after the call
    // runs.
    EXPECT_EQ(frames[0].pressed, 0x10u);
    EXPECT_EQ(tarn_auto_failures(), 0);
}

TEST(Auto, WaitUntilPollsTheStateOnceAFrame) {
    tarn_auto_view view{};
    view.screen = "title";
    script_file f(
        "local ok = wait_until(function(s) return s.screen == 'menu' end, 10) expect(ok, 'menu')\n"
        "local late = wait_until(function(s) return s.loop > 100 end, 3) expect(not late, 'gives up')\n");
    ASSERT_EQ(tarn_auto_start(f.path.c_str()), 1);
    int frames = 0;
    // The second wait begins in frame 4 as well, so its waits end frames 4, 5 and 6, and its last
    // look and the script's end fall in frame 7: eight steps.
    for (; frames < 50 && tarn_auto_active(); frames++) {
        // Set before the step, because the script's condition runs inside it and reads this view.
        view.loop = (uint32_t)frames;
        if (frames == 4) view.screen = "menu";
        tarn_auto_frame fr;
        tarn_auto_step(&view, &fr);
    }
    // Frames 0..4 for the first wait (true on frame 4), then three waits and the last look.
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(tarn_auto_failures(), 0);
}

TEST(Auto, TouchDownMoveAndLift) {
    auto frames = run_all("lift() wait() touch(10, 20) wait() touch(30.7, 40) wait() lift() wait() lift() wait()");
    ASSERT_EQ(frames.size(), 6u);
    // 1 is the touch going down, 3 a touch while already down, 2 the lift. A lift with nothing
    // down gives 0, before the first touch and after the last.
    const int32_t states[] = {0, 1, 3, 2, 0};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].touch_state, states[i]);
    }
    EXPECT_EQ(frames[1].touch_x, 10);
    EXPECT_EQ(frames[1].touch_y, 20);
    // The fraction is dropped, not rounded to 31.
    EXPECT_EQ(frames[2].touch_x, 30);
}

TEST(Auto, TouchesAreReportedWhileTheScriptRuns) {
    script_file f("wait() touch(1, 2) wait() wait()");
    ASSERT_EQ(tarn_auto_start(f.path.c_str()), 1);
    tarn_auto_frame fr;
    tarn_auto_step(nullptr, &fr);
    EXPECT_EQ(tarn_auto_touches(), 0);
    tarn_auto_step(nullptr, &fr);
    EXPECT_EQ(tarn_auto_touches(), 1);
    // One wait is still left in the script, so it has to be stopped by hand.
    tarn_auto_stop();
}

TEST(Auto, KeysTextAndConsoleLinesStayInTheirFields) {
    auto frames = run_all(
        "for _, k in ipairs({'a', 'bc', 'd', 'e', 'f', 'g', 'h', 'i'}) do key(k) end key('')\n"
        "type(string.rep('x', 100)) type(string.rep('y', 27)) type('z')\n"
        "console('help') console('state')\n"
        "wait()\n"
        "console(string.rep('c', 254))\n"
        "wait()\n"
        "console(string.rep('c', 255))\n");
    ASSERT_EQ(frames.size(), 3u);
    // A key gives only its first byte ("bc" gives b) and an empty one nothing. Seven fit, so the i
    // is dropped without a failure.
    EXPECT_STREQ(frames[0].keys, "abdefgh");
    // 100 + 27 letters fill the text; the z that follows is dropped, also without a failure.
    EXPECT_EQ(strlen(frames[0].text), 127u);
    EXPECT_EQ(frames[0].text[126], 'y');
    EXPECT_STREQ(frames[0].console, "help\nstate\n");
    // 254 letters and the newline make 255, the longest that fits. Unlike keys and text, a console
    // line that does not fit is refused whole, not cut.
    EXPECT_EQ(strlen(frames[1].console), 255u);
    EXPECT_EQ(frames[1].console[254], '\n');
    // The third line would not fit with its newline: the script fails.
    EXPECT_EQ(frames[2].quit, 1);
    EXPECT_EQ(tarn_auto_failures(), 1);
    EXPECT_TRUE(logged("console: the loop's lines are full, or the line holds a newline"));
}

TEST(Auto, AConsoleLineWithANewlineFails) {
    // The doubled backslash leaves the escape to Lua, which turns it into a real newline inside
    // the string.
    auto frames = run_all("console('a\\nb')");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].console[0], 0);
    EXPECT_EQ(tarn_auto_failures(), 1);
}

TEST(Auto, AScreenshotNameLongerThanItsFieldIsRefusedAndCounted) {
    std::string fits(511, 'p'), too_long(512, 'p');
    auto frames = run_all("shot('" + too_long + "') wait() shot('" + fits + "') wait() shot('a.png') wait()");
    ASSERT_EQ(frames.size(), 4u);
    // A refused name leaves the field empty and counts one failure, but the script goes on to its
    // other shots.
    EXPECT_EQ(frames[0].shot[0], 0);
    EXPECT_EQ(std::string(frames[1].shot), fits);
    EXPECT_STREQ(frames[2].shot, "a.png");
    // A name lasts one frame and is not carried into the next.
    EXPECT_EQ(frames[3].shot[0], 0);
    EXPECT_EQ(tarn_auto_failures(), 1);
    EXPECT_TRUE(logged("shot: the file name must be 1 to 511 bytes"));
}

TEST(Auto, EnvGivesNilForUnsetOrEmpty) {
    // The last argument replaces a value already in the environment, so the result does not depend
    // on where the test runs.
    setenv("TARN_AUTO_TEST_SET", "value", 1);
    setenv("TARN_AUTO_TEST_EMPTY", "", 1);
    unsetenv("TARN_AUTO_TEST_UNSET");
    run_all("expect(env('TARN_AUTO_TEST_SET') == 'value', 'set') expect(env('TARN_AUTO_TEST_EMPTY') == nil, 'empty')"
            " expect(env('TARN_AUTO_TEST_UNSET') == nil, 'unset')");
    EXPECT_EQ(tarn_auto_failures(), 0);
}

TEST(Auto, TheStateTableShowsTheView) {
    tarn_battle *battle = new tarn_battle{};
    battle->beat.tick = 77;
    battle->phase = 2;
    battle->ctx.score[0] = 1234;
    battle->ctx.meter[1] = 5120;
    battle->ctx.players[1].level = 3;
    tarn_auto_tutorial tut{4, 1, 0, 2, 1, 0};
    // Zeroed, so the parts not filled in below, such as select, versus and camera, are nil in the
    // script's table.
    tarn_auto_view view{};
    view.loop = 9;
    view.screen = "menu main";
    view.menu_name = "main";
    // Lua counts from 1, so this cursor reads as 3 there, and player 0 of the battle is
    // players[1]. The bottom is passed on unchanged as 5.
    view.menu_cursor = 2;
    view.menu_bottom = 5;
    // The view holds only pointers to the battle and the tutorial record, so both must outlive the
    // step.
    view.battle = battle;
    view.tut = &tut;
    view.help = 1;
    view.touch_shown = 1;
    view.touch_count = 1;
    view.touches[0] = tarn_auto_box{"start", 1, 2, 3, 4};
    script_file f(
        "local s = state()\n"
        "expect(s.loop == 9, 'loop') expect(s.screen == 'menu main', 'screen')\n"
        "expect(s.menu.name == 'main' and s.menu.cursor == 3 and s.menu.bottom == 5, 'menu')\n"
        "expect(s.select == nil and s.versus == nil and s.camera == nil, 'absent')\n"
        "expect(s.battle.tick == 77 and s.battle.phase == 2, 'battle')\n"
        "expect(s.battle.players[1].score == 1234 and s.battle.players[2].gauge == 5120, 'players')\n"
        "expect(s.battle.players[2].level == 3 and #s.battle.players[1].pos == 3, 'level')\n"
        "expect(s.tutorial.page == 4 and s.tutorial.part == 2, 'tutorial')\n"
        "expect(s.help == true and s.touch.shown == true, 'flags')\n"
        "expect(s.touch[1].name == 'start' and s.touch[1].h == 4, 'touch')\n");
    ASSERT_EQ(tarn_auto_start(f.path.c_str()), 1);
    tarn_auto_frame fr;
    tarn_auto_step(&view, &fr);
    // The script has no wait, so it runs to its end within this one step.
    EXPECT_EQ(fr.quit, 1);
    EXPECT_EQ(tarn_auto_failures(), 0);
    delete battle;
}

TEST(Auto, AScriptThatCannotStartIsRefused) {
    EXPECT_EQ(tarn_auto_start(nullptr), 0);
    EXPECT_TRUE(logged("auto: cannot open (null)"));
    tt::temp_dir dir;
    EXPECT_EQ(tarn_auto_start((dir / "none.lua").c_str()), 0);
    EXPECT_TRUE(logged("auto: cannot open " + (dir / "none.lua")));
    script_file bad("wait(");
    // A syntax error is found at the start, before any step, and the message names the file and
    // its line.
    EXPECT_EQ(tarn_auto_start(bad.path.c_str()), 0);
    EXPECT_TRUE(logged("run.lua:1:"));
    EXPECT_FALSE(tarn_auto_active());
}

TEST(Auto, ARuntimeErrorCountsOnceAndQuits) {
    auto frames = run_all("wait() local t = nil; t.x = 1");
    // The error comes only after the wait, so the first frame is an ordinary one and the second
    // quits.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].quit, 1);
    EXPECT_EQ(tarn_auto_failures(), 1);
    EXPECT_TRUE(logged("attempt to index"));
}

}  // namespace
