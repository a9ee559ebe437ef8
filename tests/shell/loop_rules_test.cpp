#include "shell/loop_rules.h"

#include "settings/settings.h"

#include <gtest/gtest.h>

#include <limits>

TEST(LoopRules, IdleTurnIsSkippedOnlyWhenNothingHappens) {
    tarn_turn_facts idle{};
    EXPECT_EQ(tarn_turn_skipped(&idle), 1);
    // Any one of these makes the turn run.
    uint8_t tarn_turn_facts::*flags[] = {&tarn_turn_facts::headless,     &tarn_turn_facts::shot,
                                         &tarn_turn_facts::frozen,       &tarn_turn_facts::events,
                                         &tarn_turn_facts::automation,   &tarn_turn_facts::help_moving,
                                         &tarn_turn_facts::input_pending, &tarn_turn_facts::animates};
    for (auto f : flags) {
        tarn_turn_facts t{};
        t.*f = 1;
        EXPECT_EQ(tarn_turn_skipped(&t), 0);
    }
    tarn_turn_facts ticking{};
    ticking.game_ticks = 1;
    EXPECT_EQ(tarn_turn_skipped(&ticking), 0);
}

TEST(LoopRules, Interpolation) {
    EXPECT_EQ(tarn_interpolation_allowed(0, 60, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(tarn_interpolation_allowed(1, 60, 0, 0, 0, 0, 1), 0);  // the console look at 55 Hz or more
    EXPECT_EQ(tarn_interpolation_allowed(1, 50, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(tarn_interpolation_allowed(0, 60, 0, 0, 0, 0, 2), 0);
    EXPECT_EQ(tarn_interpolation_allowed(0, 60, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(tarn_interpolation_allowed(0, 60, 1, 0, 0, 0, 1), 0);
}

TEST(LoopRules, TicksFromTheFrameWaitAndTheSpeed) {
    const struct {
        int n, shot_with_frame, speed, want;
    } cases[] = {
        {3, 0, 1, 3}, {3, 0, 0, 1},  // "max": one tick a turn
        {0, 0, 0, 1}, {2, 0, 4, 8},  // --speed 4: four times the elapsed ticks
        {5, 1, 4, 1},                // a --shot with a shot frame: one tick
        {2, 0, -1, 2},               // a speed below 2 counts as 1
    };
    for (const auto &c : cases) EXPECT_EQ(tarn_turn_ticks(c.n, c.shot_with_frame, c.speed), c.want);
}

TEST(LoopRules, StepsRunOneTickEachAndFreezeAgain) {
    tarn_step_state s{};
    s.step_count = 3;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(tarn_turn_game_ticks(&s, 5, 0), 1);
        EXPECT_EQ(s.frozen, 0);
    }
    EXPECT_EQ(s.refreeze, 1);
    EXPECT_EQ(tarn_turn_game_ticks(&s, 5, 0), 0);
    EXPECT_EQ(s.frozen, 1);
    EXPECT_EQ(s.reset_clock, 1);
    EXPECT_EQ(s.refreeze, 0);
    tarn_step_state plain{};
    EXPECT_EQ(tarn_turn_game_ticks(&plain, 4, 0), 4);
    EXPECT_EQ(tarn_turn_game_ticks(&plain, 4, 1), 0);  // the end prompt holds the game
}

TEST(LoopRules, ShotTurnAndFrames) {
    EXPECT_EQ(tarn_shot_turn(2, 1, 10), 2);
    EXPECT_EQ(tarn_shot_turn(-1, 1, 10), 9);
    EXPECT_EQ(tarn_shot_turn(-1, 1, 1), 0);
    EXPECT_EQ(tarn_shot_turn(-1, 0, 10), 0);
    EXPECT_EQ(tarn_frames_done(2, 3), 0);
    EXPECT_EQ(tarn_frames_done(3, 3), 1);
    EXPECT_EQ(tarn_frames_done(1000, 0), 0);
    EXPECT_EQ(tarn_frames_done(1, -5), 1);
}

TEST(LoopRules, FrameRateCounter) {
    tarn_fps_counter f;
    tarn_fps_reset(&f);
    uint64_t t = 5000;
    int shown = tarn_fps_frame(&f, t);
    // Nothing during the first second.
    for (int i = 1; i < 60; i++) shown = tarn_fps_frame(&f, t + (uint64_t)i * 1000 / 60);
    EXPECT_EQ(shown, -1);
    // The 61st frame at 1000 ms: (61 * 1000 + 500) / 1000.
    EXPECT_EQ(tarn_fps_frame(&f, t + 1000), 61);
    EXPECT_EQ(f.count, 1);
    // 30 more over 1500 ms: (31 * 1000 + 750) / 1500 = 21.
    for (int i = 1; i < 30; i++) EXPECT_EQ(tarn_fps_frame(&f, t + 1000 + (uint64_t)i * 34), 61);
    EXPECT_EQ(tarn_fps_frame(&f, t + 2500), 21);
}

TEST(LoopRules, FlatLayerSize) {
    const struct {
        int mode, console_look, rw, rh, fw, fh, screen_layer, want_w, want_h;
    } cases[] = {
        {0, 0, 2560, 1440, 910, 512, 0, 1280, 720},
        {0, 0, 1280, 721, 910, 512, 0, 640, 360},
        {0, 0, 2560, 1440, 910, 512, 1, 2560, 1440},  // a screen layer takes the full size
        {0, 0, 910, 512, 910, 512, 0, 0, 0},          // equal to the frame: off
        {0, 1, 1280, 720, 512, 256, 0, 0, 0},         // automatic under the console look: off
        {2, 1, 1280, 720, 512, 256, 0, 1280, 720},    // on under the console look too
        {1, 0, 1280, 720, 512, 256, 0, 0, 0},
        {0, 0, 0, 720, 512, 256, 0, 0, 0},
    };
    for (const auto &c : cases) {
        int32_t w = -1, h = -1;
        tarn_flat_layer_size(c.mode, c.console_look, c.rw, c.rh, c.fw, c.fh, c.screen_layer, &w, &h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
    EXPECT_EQ(tarn_flat_layer_mode(nullptr), 0);
    EXPECT_EQ(tarn_flat_layer_mode(""), 0);
    EXPECT_EQ(tarn_flat_layer_mode("0"), 1);
    EXPECT_EQ(tarn_flat_layer_mode("1"), 2);
}

TEST(LoopRules, HelpBoxSlide) {
    const struct {
        float p;
        int open, changed, ms;
        float want;
    } steps[] = {
        {0.0f, 1, 0, 100, 0.5f}, {0.5f, 1, 0, 150, 1.0f},  // 200 ms to open, never past it
        {1.0f, 0, 0, 50, 0.75f}, {0.1f, 0, 0, 100, 0.0f},  // closing, never below 0
        {0.3f, 1, 1, 0, 1.0f},   {0.7f, 0, 1, 0, 0.0f},    // a new key jumps to the goal
        {0.4f, 1, 0, 0, 0.4f},   {0.4f, 1, 0, -5, 0.4f},   // no time, no move
    };
    for (const auto &s : steps)
        EXPECT_FLOAT_EQ(tarn_help_slide_step(s.p, s.open, s.changed, s.ms), s.want) << s.p << " " << s.ms;
    const struct {
        int height;
        float p;
        int want;
    } eased[] = {{20, 0.0f, 0}, {20, 1.0f, 20}, {20, 0.5f, 10}, {20, 0.25f, 3}, {21, 0.75f, 18}, {20, 2.0f, 20}};
    for (const auto &e : eased) EXPECT_EQ(tarn_help_eased(e.height, e.p), e.want) << e.p;
}


TEST(LoopRules, TouchScreenTurning) {
    // Each step: whether the size is known, the size, whether the turn tells a change.
    const struct {
        int known, w, h, changed;
    } steps[] = {
        {1, 1080, 2400, 0},  // the first known size is no change
        {1, 1080, 2400, 0}, {1, 2400, 1080, 1},  // turned on its side
        {0, 1080, 2400, 0},  // an unknown size tells nothing and keeps the last
        {1, 0, 2400, 0},     // nor does a side of 0
        {1, 2400, 1080, 0},  // still on its side
        {1, 1500, 1500, 0},  // square is not upright: no change from on its side
        {1, 1080, 2400, 1},
    };
    int last = -1;
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << s.known << " " << s.w << "x" << s.h);
        EXPECT_EQ(tarn_upright_changed(&last, s.known, s.w, s.h), s.changed);
    }
    EXPECT_EQ(tarn_upright_changed(nullptr, 1, 10, 20), 0);
}

TEST(LoopRules, DisplayModesFollowTheScreensOrientation) {
    const struct {
        int screen_w, screen_h, desktop_w, desktop_h;
        bool swapped;
    } cases[] = {
        {1080, 2400, 2400, 1080, true},   // an upright phone whose modes are reported landscape
        {2400, 1080, 2400, 1080, false},  // both landscape
        {1080, 2400, 1080, 2400, false},  // both upright
        {2400, 1080, 1080, 2400, true},
        {0, 2400, 2400, 1080, false},     // the screen's size is not known
        {1080, 0, 2400, 1080, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen_w << "x" << c.screen_h);
        tarn_display_mode modes[2] = {{c.desktop_w, c.desktop_h, 60}, {1280, 720, 120}};
        int dw = c.desktop_w, dh = c.desktop_h;
        tarn_display_modes_orient(modes, 2, &dw, &dh, c.screen_w, c.screen_h);
        EXPECT_EQ(dw, c.swapped ? c.desktop_h : c.desktop_w);
        EXPECT_EQ(dh, c.swapped ? c.desktop_w : c.desktop_h);
        EXPECT_EQ(modes[0].width, dw);
        EXPECT_EQ(modes[0].height, dh);
        EXPECT_EQ(modes[1].width, c.swapped ? 720 : 1280);
        EXPECT_EQ(modes[1].height, c.swapped ? 1280 : 720);
        EXPECT_EQ(modes[1].refresh, 120);
    }
}

TEST(LoopRules, SoundLagInGameTicks) {
    const double pal = 49.746817156684905, ntsc = 59.81733341206013;
    const struct {
        int headless, shot, bluetooth;
        double lag, hz;
        int want;
    } cases[] = {
        {0, 0, 1, 0.2, pal, 10},       // 9.95 rounds up
        {0, 0, 1, 0.2, ntsc, 12},      // 11.96
        {0, 0, 1, 0.0703, pal, 3},     // 3.497 rounds down
        {0, 0, 1, -0.1, pal, -5},      // a negative Bluetooth delay: -4.97
        {0, 0, 0, 0.2, pal, 0},        // no Bluetooth output
        {1, 0, 1, 0.2, pal, 0},        // headless
        {0, 1, 1, 0.2, pal, 0},        // a --shot run
        {0, 0, 1, std::numeric_limits<double>::infinity(), pal, 0},  // a lag beyond any count
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lag << " s at " << c.hz << " Hz");
        EXPECT_EQ(tarn_sound_lag_ticks(c.headless, c.shot, c.bluetooth, c.lag, c.hz), c.want);
    }
}

// Mouse look needs all four of its conditions; the cursor shows over a pointer screen only, while
// the pointer moves and mouse look is off.
TEST(LoopRules, MouseLookAndCursor) {
    struct look {
        int free_camera, headless, console_open, focused, want;
    } looks[] = {{1, 0, 0, 1, 1}, {0, 0, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, 0, 1, 1, 0}, {1, 0, 0, 0, 0}};
    for (const look &l : looks)
        EXPECT_EQ(tarn_turn_mouse_look(l.free_camera, l.headless, l.console_open, l.focused), l.want)
            << l.free_camera << l.headless << l.console_open << l.focused;
    struct cursor {
        int screen, idle, mouse_look, want;
    } cursors[] = {{1, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}};
    for (const cursor &c : cursors)
        EXPECT_EQ(tarn_turn_cursor(c.screen, c.idle, c.mouse_look), c.want) << c.screen << c.idle << c.mouse_look;
}
