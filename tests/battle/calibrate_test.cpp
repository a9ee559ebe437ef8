// The calibration screen on an injected clock: its input, the slider's steps, the click schedule
// (a late frame skips its click), the click heard through the platform's mixer behind its lead of
// silence (SDL's dummy audio driver, paused so the test mixes the output itself), and its picture
// through the list look.
#include "battle/calibrate.h"
#include "settings/settings.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "platform/platform.h"
#include "support/list_env.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

enum : uint32_t { SQUARE = 0x1, CIRCLE = 0x2, TRIANGLE = 0x4, START = 0x8, UP = 0x10, DOWN = 0x20, LEFT = 0x40,
                  RIGHT = 0x80, CROSS = 0x100 };

// A one-cue sound player: cue 8 plays a click of `frames` samples of the value 1000 at 44100 Hz.
struct click_player {
    std::vector<int16_t> pcm;
    tarn_sound_clip clip{};
    tarn_sound_cue cue{};
    tarn_sound_bank bank{};
    tarn_sfx *sfx = nullptr;
    explicit click_player(int frames, uint16_t id = TARN_CALIBRATE_CUE) : pcm(size_t(frames), 1000) {
        clip.samples = pcm.data();
        clip.frames = frames;
        clip.rate = 44100;
        clip.loop_start = -1;
        cue.id = id;
        cue.clip = 0;
        cue.level = 127;
        cue.gain = TARN_SOUND_FULL_GAIN;
        cue.pan = cue.program_pan = 64;
        bank = {&clip, 1, &cue, 1};
        sfx = tarn_sfx_create(&bank);
    }
    ~click_player() { tarn_sfx_destroy(sfx); }
};

struct screen {
    tarn_settings *settings = tarn_settings_create();
    tarn_calibrate c{};
    explicit screen(int delay = 0, tarn_sfx *player = nullptr, double now = 0) {
        tarn_settings_set_bt_delay(settings, delay);
        tarn_calibrate_open(&c, settings, player, now);
    }
    ~screen() {
        tarn_calibrate_close(&c);
        tarn_settings_destroy(settings);
    }
};

TEST(Calibrate, OpensWithTheSettingAndTheCueAsClick) {
    click_player player(32);
    screen s(120, player.sfx, 10.0);
    EXPECT_EQ(s.c.open, 1);
    EXPECT_EQ(s.c.delay, 120);
    EXPECT_EQ(s.c.focus, TARN_CALIBRATE_SLIDER);
    EXPECT_DOUBLE_EQ(s.c.start, 10.5);
    ASSERT_NE(s.c.click, nullptr);
    EXPECT_EQ(s.c.click_frames, 32);
    EXPECT_EQ(s.c.click_rate, 44100);
    EXPECT_GT(s.c.click_volume, 0);
    // A player without cue 8 leaves the screen silent but open.
    click_player other(32, 9);
    screen quiet(0, other.sfx);
    EXPECT_EQ(quiet.c.open, 1);
    EXPECT_EQ(quiet.c.click, nullptr);
    tarn_calibrate_close(&s.c);
    EXPECT_EQ(s.c.open, 0);
    EXPECT_EQ(s.c.click, nullptr);
}

TEST(Calibrate, StepsTheDelayWithinItsRange) {
    struct step {
        int from;
        uint32_t press;
        int to;
    } cases[] = {{500, RIGHT, 500}, {-200, LEFT, -200}, {-195, LEFT, -200}, {0, RIGHT, 5}, {495, RIGHT, 500}};
    for (const step &k : cases) {
        SCOPED_TRACE(k.from);
        screen s(k.from);
        EXPECT_EQ(tarn_calibrate_input(&s.c, k.press), 1);
        EXPECT_EQ(s.c.delay, k.to);
        EXPECT_EQ(s.c.answer, 0);
        // The setting changes only on Apply.
        EXPECT_EQ(tarn_settings_bt_delay(s.settings), k.from);
    }
    // Off the slider the directions are not the screen's.
    screen s(100);
    tarn_calibrate_point(&s.c, TARN_CALIBRATE_APPLY);
    EXPECT_EQ(tarn_calibrate_input(&s.c, RIGHT), 0);
    EXPECT_EQ(s.c.delay, 100);
    EXPECT_EQ(tarn_calibrate_input(&s.c, SQUARE), 0);
}

TEST(Calibrate, FocusCyclesAndTheRowsAnswer) {
    screen s(0);
    EXPECT_EQ(tarn_calibrate_input(&s.c, UP), 1);
    EXPECT_EQ(s.c.focus, TARN_CALIBRATE_DISCARD);
    EXPECT_EQ(s.c.answer, 257);
    tarn_calibrate_input(&s.c, UP);
    EXPECT_EQ(s.c.focus, TARN_CALIBRATE_APPLY);
    tarn_calibrate_input(&s.c, DOWN);
    tarn_calibrate_input(&s.c, DOWN);
    EXPECT_EQ(s.c.focus, TARN_CALIBRATE_SLIDER);
    // Confirm on the slider does nothing.
    EXPECT_EQ(tarn_calibrate_input(&s.c, CROSS), 1);
    EXPECT_EQ(s.c.open, 1);
    EXPECT_EQ(s.c.answer, 0);
    EXPECT_EQ(tarn_calibrate_point(&s.c, 3), 0);
    EXPECT_EQ(tarn_calibrate_point(&s.c, -1), 0);

    struct closing {
        int row;
        uint32_t press;
        int answer, setting;
    } cases[] = {
        {TARN_CALIBRATE_APPLY, CROSS, 256, 45}, {TARN_CALIBRATE_APPLY, START, 256, 45},
        {TARN_CALIBRATE_DISCARD, CROSS, 256, 0}, {TARN_CALIBRATE_SLIDER, CIRCLE, 31, 0},
        {TARN_CALIBRATE_APPLY, TRIANGLE, 31, 0},
    };
    for (const closing &k : cases) {
        SCOPED_TRACE(k.row * 1000 + int(k.press));
        screen t(0);
        for (int i = 0; i < 9; i++) tarn_calibrate_input(&t.c, RIGHT);
        ASSERT_EQ(tarn_calibrate_point(&t.c, k.row), 1);
        EXPECT_EQ(tarn_calibrate_input(&t.c, k.press), 1);
        EXPECT_EQ(t.c.open, 0);
        EXPECT_EQ(t.c.answer, k.answer);
        EXPECT_EQ(tarn_settings_bt_delay(t.settings), k.setting);
        EXPECT_EQ(tarn_calibrate_input(&t.c, CROSS), 0);
    }
}

TEST(Calibrate, SliderPositionsGiveWholeSteps) {
    struct pos {
        int permille, delay;
    } cases[] = {{1000, 500}, {0, -200}, {500, 150}, {997, 495}, {-50, -200}, {4000, 500}, {3, -200}, {5, -195}};
    for (const pos &k : cases) {
        SCOPED_TRACE(k.permille);
        screen s(0);
        tarn_calibrate_point(&s.c, TARN_CALIBRATE_DISCARD);
        tarn_calibrate_slide(&s.c, k.permille);
        EXPECT_EQ(s.c.delay, k.delay);
        EXPECT_EQ(s.c.focus, TARN_CALIBRATE_SLIDER);
    }
    EXPECT_EQ(tarn_calibrate_permille(-200), 0);
    EXPECT_EQ(tarn_calibrate_permille(500), 1000);
    EXPECT_EQ(tarn_calibrate_permille(150), 500);
}

// Click n is due at video + start + (n + 0.75) x 1.5 - output - delay / 1000, and the tick hands
// it over from 60 ms before that; the latencies here are those of no platform (no output, 1.5
// frames at 60 Hz).
TEST(Calibrate, ClickScheduleOnAnInjectedClock) {
    screen s(100, nullptr, 0.0);
    const double out = 0.04, video = 0.025;
    const double t0 = 0.025 + 0.5 + 1.125 - 0.04 - 0.1;
    EXPECT_NEAR(tarn_calibrate_click_time(&s.c, 0, out, video), t0, 1e-12);
    EXPECT_NEAR(tarn_calibrate_click_time(&s.c, 3, out, video), t0 + 4.5, 1e-12);

    const double v = tarn_platform_video_latency(nullptr);
    EXPECT_DOUBLE_EQ(tarn_platform_output_latency(nullptr), 0.0);
    screen early(100, nullptr, 0.0);
    const double t1 = v + 0.5 + 1.125 - 0.1;
    EXPECT_NEAR(tarn_calibrate_click_time(&early.c, 0, 0, v), t1, 1e-12);
    tarn_calibrate_tick(&early.c, nullptr, t1 - 0.061);
    EXPECT_EQ(early.c.clicks, 0);
    tarn_calibrate_tick(&early.c, nullptr, t1 - 0.05);
    EXPECT_EQ(early.c.clicks, 1);
    // Handed over: the same frame again schedules nothing more.
    tarn_calibrate_tick(&early.c, nullptr, t1 - 0.05);
    EXPECT_EQ(early.c.clicks, 1);

    screen late(0, nullptr, 0.0);
    const double t = tarn_calibrate_click_time(&late.c, 0, 0, v);
    tarn_calibrate_tick(&late.c, nullptr, t - 0.07);
    EXPECT_EQ(late.c.clicks, 0);
    // A frame 0.1 s late skips click 0 instead of playing it late.
    tarn_calibrate_tick(&late.c, nullptr, t + 0.1);
    EXPECT_EQ(late.c.clicks, 1);
    // On time for the next one.
    tarn_calibrate_tick(&late.c, nullptr, t + 1.5 - 0.01);
    EXPECT_EQ(late.c.clicks, 2);
    // A long stall skips every click it missed at once.
    tarn_calibrate_tick(&late.c, nullptr, t + 1.5 * 10 + 0.5);
    EXPECT_EQ(late.c.clicks, 11);

    EXPECT_EQ(tarn_calibrate_line(&late.c, 0.2), 0);
    EXPECT_NEAR(tarn_calibrate_line(&late.c, 0.5 + 0.75), 0.5, 1e-12);
    EXPECT_NEAR(tarn_calibrate_line(&late.c, 0.5 + 1.5 * 3 + 0.375), 0.25, 1e-9);
}

struct dummy_audio {
    tarn_platform p{};
    bool ok = false;
    dummy_audio() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ok = tarn_platform_open(&p, "calibrate", 320, 240) == 1 && p.audio_device != 0;
        // The test mixes the output itself; the device's callback stays out of the way.
        tarn_platform_set_audio_paused(&p, 1);
    }
    ~dummy_audio() { tarn_platform_close(&p); }
    std::vector<int16_t> left(int frames) {
        std::vector<int16_t> out(size_t(frames) * 2);
        tarn_platform_audio_fill(&p, reinterpret_cast<uint8_t *>(out.data()), frames * 4);
        std::vector<int16_t> l;
        for (int i = 0; i < frames; i++) l.push_back(out[size_t(i) * 2]);
        return l;
    }
};

// The click goes to the mixer at once behind a silence as long as it is early, so it is heard
// exactly when due.
TEST(Calibrate, ClickPlaysBehindItsLeadOfSilence) {
    dummy_audio audio;
    if (!audio.ok) GTEST_SKIP() << "no dummy audio device";
    click_player player(64);
    screen s(0, player.sfx, 2.0);
    const double out = tarn_platform_output_latency(&audio.p), video = tarn_platform_video_latency(&audio.p);
    EXPECT_GT(out, 0);
    const double t = tarn_calibrate_click_time(&s.c, 0, out, video);
    tarn_calibrate_tick(&s.c, &audio.p, t - 0.05);
    EXPECT_EQ(s.c.clicks, 1);
    const int lead = int(0.05 * 44100);
    std::vector<int16_t> l = audio.left(lead + 200);
    int first = -1, loud = 0;
    for (int i = 0; i < int(l.size()); i++)
        if (l[size_t(i)] != 0) {
            if (first < 0) first = i;
            loud++;
        }
    EXPECT_NEAR(first, lead, 1);
    EXPECT_EQ(loud, 64);
    EXPECT_EQ(l[size_t(first)], l[size_t(first + 63)]);
    // Nothing more until the next click is due; a late frame plays nothing.
    tarn_calibrate_tick(&s.c, &audio.p, t + 0.5);
    tarn_calibrate_tick(&s.c, &audio.p, t + 1.5 + 0.1);
    EXPECT_EQ(s.c.clicks, 2);
    l = audio.left(44100);
    for (int16_t v : l) ASSERT_EQ(v, 0);

    // 15 ms late is still within 20 ms: the click plays at once, with no silence before it.
    screen behind(0, player.sfx, 2.0);
    const double u = tarn_calibrate_click_time(&behind.c, 0, out, video);
    tarn_calibrate_tick(&behind.c, &audio.p, u + 0.015);
    EXPECT_EQ(behind.c.clicks, 1);
    l = audio.left(400);
    first = -1, loud = 0;
    for (int i = 0; i < int(l.size()); i++)
        if (l[size_t(i)] != 0) {
            if (first < 0) first = i;
            loud++;
        }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(loud, 64);
}

TEST(Calibrate, DrawsRowsAndTheSweepBar) {
    list_env env(512, 256, "[practice]\nbar = 0 0 0 200 12\n[calibrate]\nbar = 60 16\n");
    env.file("data/text.bdat", "[text: id text]\nbar.confirm \"OK\"\nbar.back \"BACK\"\ncalibrate.title \"Audio delay\"\n"
                               "calibrate.delay \"Delay\"\ncalibrate.apply \"Apply\"\ncalibrate.discard \"Discard\"\n");
    engine_tree::reset();
    screen s(150, nullptr, 0.0);
    tarn_gfx_begin(env.g, 0x000000);
    // A quarter into the sweep.
    const int drawn = tarn_calibrate_draw_art(&s.c, env.g, &env.art, 0, 0.5 + 0.375);
    tarn_fe_frame_end(env.g);
    tarn_gfx_end(env.g);
    ASSERT_EQ(drawn, 1);
    const int x = (512 - 200) / 2, y = 256 - 60;
    EXPECT_EQ(env.at(x, y), 0xffff00u);            // the frame
    EXPECT_EQ(env.at(x + 199, y + 11), 0xffff00u);
    EXPECT_EQ(env.at(x + 150, y + 6), 0x00a825u);  // the mark at three quarters, 16 wide
    EXPECT_EQ(env.at(x + 142, y + 6), 0x00a825u);
    EXPECT_EQ(env.at(x + 140, y + 6), 0u);         // grey subtracted from black
    const int line = int(0.25 * 198);
    EXPECT_EQ(env.at(x + line, y + 6), 0xffffffu);
    EXPECT_EQ(env.at(x + line + 1, y + 6), 0xffffffu);
    EXPECT_EQ(env.at(x + line + 2, y + 6), 0u);
    if (const char *dir = getenv("TARN_TEST_PNG")) env.write_png(std::string(dir) + "/calibrate.png");
    EXPECT_EQ(env.hash(), 3539233786752331341ull);
    // Closed, nothing is drawn.
    tarn_calibrate_close(&s.c);
    EXPECT_EQ(tarn_calibrate_draw_art(&s.c, env.g, &env.art, 0, 1.0), 0);
}

}  // namespace
