#include "format/music.h"
#include "support/test_support.h"
#include "game/edition.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// A clock that moves only when the frame clock sleeps or yields (a yield costs 20 us).
struct fake_clock {
    uint64_t now = 1000000;
    int sleeps = 0;
};

uint64_t fake_now(void *u) { return static_cast<fake_clock *>(u)->now; }
void fake_sleep(void *u, uint64_t us) {
    auto *c = static_cast<fake_clock *>(u);
    c->now += us ? us : 20;
    if (us) c->sleeps++;
}

struct FrameClock : testing::Test {
    fake_clock clock;
    tarn_platform p{};
    void SetUp() override {
        tarn_platform_set_clock(fake_now, fake_sleep, &clock);
        tarn_region_set(TARN_REGION_PAL);
        tarn_platform_reset_clock();
    }
    void TearDown() override { tarn_platform_set_clock(nullptr, nullptr, nullptr); }
};

}  // namespace

TEST_F(FrameClock, FirstWaitReportsNothing) {
    tarn_platform_set_render_rate(&p, 60);
    EXPECT_EQ(tarn_platform_wait_frame(&p), 0);
    EXPECT_EQ(tarn_platform_game_fraction(), 0.0f);
    EXPECT_EQ(tarn_platform_wait_frame(nullptr), 1);
}

TEST_F(FrameClock, TenSecondsAtSixtyGiveTheVblankTicks) {
    tarn_platform_set_render_rate(&p, 60);
    tarn_platform_wait_frame(&p);
    uint64_t start = clock.now;
    int total = 0, waits = 0;
    while (clock.now + 16666 <= start + 10000000) {
        int n = tarn_platform_wait_frame(&p);
        EXPECT_TRUE(n == 0 || n == 1) << n;
        EXPECT_EQ(p.late, 0);
        total += n;
        waits++;
    }
    EXPECT_EQ(waits, 600);
    EXPECT_EQ(total, 497);
    // Each wait slept to 200 us before its deadline and spun the rest.
    EXPECT_EQ(clock.sleeps, 601);
    EXPECT_GT(tarn_platform_game_fraction(), 0.0f);
    EXPECT_LE(tarn_platform_game_fraction(), 1.0f);
}

TEST_F(FrameClock, StallIsCappedAndNotCaughtUp) {
    tarn_platform_set_render_rate(&p, 60);
    tarn_platform_wait_frame(&p);
    tarn_platform_wait_frame(&p);
    EXPECT_EQ(p.late, 0);
    clock.now += 5000000;
    EXPECT_EQ(tarn_platform_wait_frame(&p), 49);
    // More than a period behind: the deadline is re-based to now, and the wait is late.
    EXPECT_EQ(p.late, 1);
    int after = tarn_platform_wait_frame(&p);
    EXPECT_LE(after, 1);
    EXPECT_EQ(p.late, 0);
}

TEST_F(FrameClock, NoRateStillCountsTicks) {
    tarn_platform_set_render_rate(&p, -5);
    EXPECT_EQ(p.render_rate, 0);
    tarn_platform_wait_frame(&p);
    clock.now += 100000;
    EXPECT_EQ(tarn_platform_wait_frame(&p), 4);
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_EQ(p.late, 0);
}

TEST_F(FrameClock, LockedToTheGameRate) {
    tarn_platform_set_render_rate(&p, 144);
    tarn_platform_lock_to_game_rate(&p, 5);
    EXPECT_EQ(p.lock_to_game_rate, 1);
    tarn_platform_wait_frame(&p);
    uint64_t t0 = clock.now;
    int total = 0;
    for (int i = 0; i < 100; i++) total += tarn_platform_wait_frame(&p);
    // The period is the tick rounded to whole microseconds: 20102 us.
    EXPECT_EQ(clock.now - t0, 100u * 20102u);
    EXPECT_EQ(total, 100);
}

TEST_F(FrameClock, ResetStartsANewCadence) {
    tarn_platform_set_render_rate(&p, 50);
    tarn_platform_wait_frame(&p);
    clock.now += 300000;
    tarn_platform_reset_clock();
    EXPECT_EQ(tarn_platform_wait_frame(&p), 0);
}

TEST_F(FrameClock, LatenciesAndPresentTimes) {
    EXPECT_EQ(tarn_platform_render_rate(nullptr), 50);
    EXPECT_DOUBLE_EQ(tarn_platform_video_latency(nullptr), 1.5 / 60);
    EXPECT_DOUBLE_EQ(tarn_platform_input_latency(nullptr), 0.5 / 60);
    tarn_platform_set_render_rate(&p, 120);
    EXPECT_DOUBLE_EQ(tarn_platform_video_latency(&p), 1.5 / 120);
    EXPECT_DOUBLE_EQ(tarn_platform_input_latency(&p), 0.5 / 120);
    p.touch_sim_active = 1;
    EXPECT_DOUBLE_EQ(tarn_platform_input_latency(&p), 1.5 / 120);
    // Without an audio stream nothing is queued and no music is heard.
    EXPECT_EQ(tarn_platform_output_latency(&p), 0.0);
    double heard = -2;
    EXPECT_EQ(tarn_platform_music_heard(&p, &heard), 0);

    p.upload_us = 5, p.render_us = 6, p.present_us = 7;
    tarn_present_times t{};
    tarn_platform_present_times(&p, &t);
    EXPECT_EQ(t.upload_us + t.render_us + t.present_us, 18u);
    EXPECT_EQ(p.upload_us + p.render_us + p.present_us, 0u);
}

// The heard position: unknown until a callback has run with a music source attached, then the
// stamped position plus the time since the stamp (at most a quarter of a second) minus the lag of
// the device's two buffers.
TEST_F(FrameClock, HeardMusicFollowsTheCallbackStamps) {
    tarn_mixer_init(&p.mixer, 44100);
    p.audio_stream = &p.mixer;  // an open device whose callback the test calls itself
    p.audio_buffer_frames = 1024;
    p.audio_rate = 44100;
    const double lag = 2048.0 / 44100;
    EXPECT_DOUBLE_EQ(tarn_platform_output_latency(&p), lag);
    EXPECT_DOUBLE_EQ(tarn_platform_sound_lag(&p), lag);
    std::vector<uint8_t> out(1024 * 4);
    double heard = -2;
    tarn_platform_audio_fill(&p, out.data(), int(out.size()));
    EXPECT_EQ(tarn_platform_music_heard(&p, &heard), 0);

    tarn_music *m = tarn_music_create("");
    ASSERT_EQ(tarn_music_play_pcm(m, static_cast<int16_t *>(tarn_calloc(37800, 4)), 37800, 37800), 1);
    tarn_platform_set_music(&p, m);
    EXPECT_EQ(tarn_platform_music_heard(&p, &heard), 0);
    tarn_platform_audio_fill(&p, out.data(), int(out.size()));
    const double pos = tarn_music_position(m);
    ASSERT_GT(pos, 0.0);
    ASSERT_EQ(tarn_platform_music_heard(&p, &heard), 1);
    EXPECT_NEAR(heard, pos - lag, 1e-9);
    clock.now += 100000;
    ASSERT_EQ(tarn_platform_music_heard(&p, &heard), 1);
    EXPECT_NEAR(heard, pos + 0.1 - lag, 1e-9);
    clock.now += 2000000;
    ASSERT_EQ(tarn_platform_music_heard(&p, &heard), 1);
    EXPECT_NEAR(heard, pos + 0.25 - lag, 1e-9);
    tarn_music_destroy(m);
    EXPECT_EQ(tarn_platform_music_heard(&p, &heard), 0);
    tarn_mixer_free(&p.mixer);
}

TEST_F(FrameClock, BluetoothForcedOnlyByAValueOtherThanZero) {
    if (tt::rerun_alone()) return;  // the value is read once a process
    setenv("TARN_BLUETOOTH", "0", 1);
    EXPECT_EQ(tarn_platform_tells_bluetooth(), 0);
    EXPECT_EQ(tarn_platform_bluetooth(&p), 0);
    tarn_platform_set_bluetooth_delay(&p, 250);
    EXPECT_DOUBLE_EQ(tarn_platform_sound_lag(&p), 0.0);
    p.bluetooth = 1;
    EXPECT_DOUBLE_EQ(tarn_platform_sound_lag(&p), 0.25);
}

TEST_F(FrameClock, BluetoothForcedByDoubleZero) {
    if (tt::rerun_alone()) return;  // the value is read once a process
    setenv("TARN_BLUETOOTH", "00", 1);
    EXPECT_EQ(tarn_platform_tells_bluetooth(), 1);
    EXPECT_EQ(tarn_platform_bluetooth(&p), 1);
    tarn_platform_set_bluetooth_delay(&p, 120);
    EXPECT_DOUBLE_EQ(tarn_platform_sound_lag(&p), 0.12);
}

TEST_F(FrameClock, NtscCountsAtItsOwnRate) {
    tarn_region_set(TARN_REGION_NTSC);
    EXPECT_EQ(tarn_platform_render_rate(nullptr), 60);
    tarn_platform_set_render_rate(&p, 0);
    tarn_platform_wait_frame(&p);
    clock.now += 3000000;
    // Three seconds at 59.817 Hz are 179 ticks, but one wait reports at most 59.
    EXPECT_EQ(tarn_platform_wait_frame(&p), 59);
}
