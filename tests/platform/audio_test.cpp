// ctest-labels: tsan
// The audio device with SDL's disk driver (the mixed output captured in a file) and without any
// device, and the callback's chunking called directly.
#include "platform/audio.h"
#include "platform/platform.h"
#include "format/music.h"
#include "support/test_support.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct opened {
    tarn_platform p{};
    tt::temp_dir dir;
    bool ok = false;
    explicit opened(const char *driver) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", driver, 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
        ok = tarn_platform_open(&p, "audio", 320, 240) == 1;
    }
    ~opened() { tarn_platform_close(&p); }
};

std::vector<int16_t> tone(uint32_t frames, double amplitude) {
    std::vector<int16_t> s(frames);
    for (uint32_t i = 0; i < frames; i++) s[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / 44100.0)));
    return s;
}

bool wait_until(bool (*done)(tarn_platform *), tarn_platform *p) {
    for (int i = 0; i < 300; i++) {
        if (done(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PlatformAudio, WithoutADevicePlaysDoNothing) {
    opened o("no_such_driver");
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.p.audio_device, 0u);
    EXPECT_EQ(o.p.audio_stream, nullptr);
    auto s = tone(100, 1000);
    tarn_platform_play_slot(&o.p, 4, s.data(), 100, 44100, 128);
    tarn_platform_play(&o.p, s.data(), 100, 44100, 128);
    tarn_platform_play_stereo(&o.p, 256, s.data(), 50, 44100, 128);
    tarn_platform_play_voice(&o.p, 4, s.data(), 100, 44100, 0, 128, 128);
    EXPECT_EQ(tarn_platform_slot_playing(&o.p, 4), 0);
    EXPECT_EQ(tarn_mixer_active(&o.p.mixer, -2), 0);
    tarn_platform_stop_slot(&o.p, 4);
    tarn_platform_stop_voices(&o.p);
    tarn_platform_set_slot_volume(&o.p, 4, 1, 2);
    tarn_platform_set_audio_paused(&o.p, 1);
    // The other operations still act on the mixer.
    tarn_platform_set_music_volume(&o.p, 300);
    EXPECT_EQ(o.p.mixer.music_volume, 128);
    tarn_platform_set_music_volume(&o.p, -3);
    EXPECT_EQ(o.p.mixer.music_volume, 0);
    tarn_platform_set_gains(&o.p, -5, 150);
    EXPECT_EQ(o.p.mixer.music_level, 0);
    EXPECT_EQ(o.p.mixer.effects_level, 100);
    tarn_platform_set_hush(&o.p, 7);
    tarn_platform_set_mono(&o.p, 1);
    EXPECT_EQ(o.p.mixer.hush, 1);
    EXPECT_EQ(o.p.mixer.mono, 1);
    tarn_platform_set_audio_hold(&o.p, 2, 30);
    EXPECT_EQ(o.p.mixer.hold_mode, 2);
    EXPECT_EQ(o.p.mixer.hold_level, 30);
    // A player destroyed while attached is detached, device or not.
    tarn_music *m = tarn_music_create("");
    tarn_platform_set_music(&o.p, m);
    EXPECT_EQ(o.p.mixer.music, m);
    EXPECT_EQ(o.p.music_heard_pos, -1.0);
    tarn_music_destroy(m);
    EXPECT_EQ(o.p.mixer.music, nullptr);

    tarn_platform_play(nullptr, s.data(), 100, 44100, 128);
    tarn_platform_set_music(nullptr, nullptr);
    EXPECT_EQ(tarn_platform_slot_playing(nullptr, 4), 0);
    EXPECT_EQ(tarn_platform_audio_fill(nullptr, nullptr, 4), 0);
}

// A 440 Hz clip on a slot comes out of the device sample for sample: the left side at full level,
// the right at half.
TEST(PlatformAudio, DiskDriverCapturesAClipAtItsLevelAndPan) {
    const auto clip = tone(4410, 12000);
    opened o("disk");
    ASSERT_TRUE(o.ok);
    if (!o.p.audio_device) GTEST_SKIP() << "no disk audio driver";
    // Nothing is queued beyond the device's two buffers of 1024 frames.
    EXPECT_DOUBLE_EQ(tarn_platform_output_latency(&o.p), 2.0 * 1024 / 44100);
    auto mine = clip;
    tarn_platform_play_voice(&o.p, 5, mine.data(), 4410, 44100, -1, 128, 64);
    std::fill(mine.begin(), mine.end(), int16_t(-7));  // the platform plays its own copy
    EXPECT_TRUE(wait_until([](tarn_platform *p) { return tarn_platform_slot_playing(p, 5) == 0; }, &o.p));
    tarn_platform_close(&o.p);  // flushes and closes the capture file
    auto raw = tt::read_file(o.dir / "out.raw");
    ASSERT_GE(raw.size(), 4410u * 4);
    std::vector<int16_t> out(raw.size() / 2);
    memcpy(out.data(), raw.data(), out.size() * 2);
    size_t frames = out.size() / 2, first = 0;
    while (first < frames && out[2 * first] == 0 && out[2 * first + 1] == 0) first++;
    first = first > 0 ? first - 1 : 0;  // the clip's first sample is 0
    ASSERT_LE(first + 4410, frames);
    for (size_t i = 0; i < 4410; i++) {
        ASSERT_EQ(out[2 * (first + i)], clip[i]) << i;
        ASSERT_EQ(out[2 * (first + i) + 1], clip[i] * 64 / 128) << i;
    }
    for (size_t i = first + 4410; i < frames; i++) ASSERT_EQ(out[2 * i], 0) << i;
}

// A request of 4100 frames is served as four chunks of 1024 and one of 4, with the same samples a
// single mix gives; a request of 6 bytes takes a whole frame, then half of another.
TEST(PlatformAudio, CallbackServesChunksOf1024Frames) {
    tarn_platform p{};
    tarn_mixer twin;
    tarn_mixer_init(&p.mixer, 44100);
    tarn_mixer_init(&twin, 44100);
    auto clip = tone(8000, 9000);
    for (tarn_mixer *m : {&p.mixer, &twin}) {
        auto *copy = static_cast<int16_t *>(tarn_alloc(clip.size() * 2));
        memcpy(copy, clip.data(), clip.size() * 2);
        tarn_mixer_play(m, 3, copy, 8000, 22050, 0, 0, 128, 100);
    }
    std::vector<uint8_t> out(4100 * 4);
    EXPECT_EQ(tarn_platform_audio_fill(&p, out.data(), int(out.size())), 5);
    std::vector<int16_t> want(4100 * 2);
    tarn_mixer_mix(&twin, want.data(), 4100);
    EXPECT_EQ(memcmp(out.data(), want.data(), out.size()), 0);
    EXPECT_EQ(p.music_heard_pos, -1.0);
    EXPECT_GT(p.music_heard_stamp, 0u);
    uint8_t small[6];
    EXPECT_EQ(tarn_platform_audio_fill(&p, small, 6), 2);

    tarn_music *m = tarn_music_create("");
    auto *track = static_cast<int16_t *>(tarn_calloc(37800, 4));
    tarn_music_play_pcm(m, track, 37800, 37800);
    tarn_platform_set_music(&p, m);
    EXPECT_EQ(p.music_heard_stamp, 0u);
    tarn_platform_audio_fill(&p, out.data(), int(out.size()));
    EXPECT_GT(p.music_heard_pos, 0.0);
    EXPECT_EQ(p.music_heard_pos, tarn_music_position(m));
    tarn_music_destroy(m);
    EXPECT_EQ(p.mixer.music, nullptr);
    tarn_mixer_free(&p.mixer);
    tarn_mixer_free(&twin);
}

// The audio thread mixes the attached player while the main thread plays, queries and destroys
// it; the player's hook takes the device lock, so no change interleaves with a mix.
TEST(PlatformAudio, DestroyingTheAttachedPlayerDetachesItInsideTheLock) {
    opened o("disk");
    ASSERT_TRUE(o.ok);
    if (!o.p.audio_device) GTEST_SKIP() << "no disk audio driver";
    tarn_music *other = tarn_music_create("");
    tarn_music *m = tarn_music_create("");
    tarn_platform_set_music(&o.p, other);
    tarn_platform_set_music(&o.p, m);
    std::vector<int16_t> level(2 * 37800, 2000);
    for (int round = 0; round < 3; round++) {
        auto *track = static_cast<int16_t *>(tarn_alloc(level.size() * 2));
        memcpy(track, level.data(), level.size() * 2);
        ASSERT_EQ(tarn_music_play_pcm(m, track, 37800, 37800), 1);
        tarn_music_set_loop(m, 0.1, 0.5, 0.01);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        tarn_music_position(m);
        tarn_music_finished(m);
    }
    EXPECT_TRUE(wait_until([](tarn_platform *p) {
        return std::atomic_ref<double>(p->music_heard_pos).load() > 0;
    }, &o.p));
    // A player that is not attached leaves the mixer's music alone.
    tarn_music_destroy(other);
    EXPECT_EQ(o.p.mixer.music, m);
    tarn_music_destroy(m);
    EXPECT_EQ(o.p.mixer.music, nullptr);
    tarn_platform_set_audio_paused(&o.p, 1);
    tarn_platform_set_audio_paused(&o.p, 0);
}

}  // namespace
