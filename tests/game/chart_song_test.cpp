// ctest-labels: tsan
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "game/chart.h"
#include "game/chart_song.h"
#include "util/core.h"
#include "util/pool.h"
#include "util/sink.h"

namespace {

struct pcm {
    int16_t *data = nullptr;
    uint32_t frames = 0;
    pcm(int beats, int total, int base, double tps, int rate) {
        tarn_chart_header h{};
        h.beats = beats;
        h.total_ticks = total;
        h.base_tick = base;
        data = tarn_chart_song_make(&h, rate, &frames, tps);
    }
    ~pcm() { tarn_free(data); }
};

}  // namespace

// The track lasts the chart's beats, the time before beat 0 and three seconds more.
TEST(ChartSong, LengthFollowsTheChart) {
    const struct {
        int beats, total, base;
        double tps;
        int rate;
        uint32_t frames;
    } cases[] = {
        {64, 128, 0, 2, 37800, 67 * 37800},
        {64, 128, 4, 2, 8000, (64 + 2 + 3) * 8000},
        {1, 1, 0, 1, 1000, 4000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        pcm p(c.beats, c.total, c.base, c.tps, c.rate);
        ASSERT_NE(p.data, nullptr);
        EXPECT_EQ(p.frames, c.frames);
    }
}

TEST(ChartSong, NoSongWithoutBeatsOrTime) {
    const struct {
        const char *what;
        int beats, total, base;
        double tps;
    } cases[] = {
        {"no beats", 0, 128, 0, 2},       {"no ticks a second", 64, 128, 0, 0},
        {"negative rate", 64, 128, 0, -5}, {"no ticks", 64, 0, 0, 2},
        {"longer than 15 minutes", 1000, 2000000, 0, 2},
        {"ends before it starts", 4, 4, -100000, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pcm p(c.beats, c.total, c.base, c.tps, 37800);
        EXPECT_EQ(p.data, nullptr);
        EXPECT_EQ(p.frames, 0u);
    }
    uint32_t frames = 7;
    EXPECT_EQ(tarn_chart_song_make(nullptr, 37800, &frames, 2), nullptr);
    EXPECT_EQ(frames, 0u);
    // Just under the limit is made.
    pcm longest(890, 890, 0, 1, 100);
    EXPECT_EQ(longest.frames, 893u * 100);
}

// A short chart with a count-in: within the shaper's range, panned, and pinned.
TEST(ChartSong, PinnedTrack) {
    pcm p(16, 400, 100, 50, 37800);  // half a second a beat, beat 0 at 2 s
    ASSERT_NE(p.data, nullptr);
    ASSERT_EQ(p.frames, (uint32_t)((16 * 0.5 + 2 + 3) * 37800));
    int peak = 0;
    int64_t differ = 0;
    for (uint32_t i = 0; i < p.frames; i++) {
        peak = std::max({peak, std::abs(p.data[2 * i]), std::abs(p.data[2 * i + 1])});
        differ += p.data[2 * i] != p.data[2 * i + 1];
    }
    EXPECT_LE(peak, 26000);
    EXPECT_GT(peak, 5000);
    EXPECT_GT(differ, (int64_t)p.frames / 10);
    // The count-in click at 0 s is heard before the pad fades in.
    int early = 0;
    for (uint32_t i = 0; i < 400; i++) early = std::max(early, std::abs(p.data[2 * i]));
    EXPECT_GT(early, 500);
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, p.data, (size_t)p.frames * 4);
    EXPECT_EQ(h, 0x2bf7a563cc5e0c31ull) << std::hex << h;
}

// A long track is made in stretches on several threads: every sample equals the one made by a
// single pass on the calling thread, across every stretch's edge (pads, plucks and snares that
// sound over it, the arpeggio of the second half).
TEST(ChartSong, SameSamplesOnAnyNumberOfThreads) {
    struct restore {
        ~restore() { tarn_pool_set_processors(0); }
    } restore_processors;
    tarn_pool_set_processors(1);
    pcm one(96, 96 * 25, 60, 50, 37800);  // 47 s
    ASSERT_NE(one.data, nullptr);
    for (int threads : {2, 5, 16}) {
        SCOPED_TRACE(threads);
        tarn_pool_set_processors(threads);
        pcm many(96, 96 * 25, 60, 50, 37800);
        ASSERT_NE(many.data, nullptr);
        ASSERT_EQ(many.frames, one.frames);
        int64_t differ = 0;
        for (uint32_t i = 0; i < 2 * one.frames; i++) differ += one.data[i] != many.data[i];
        EXPECT_EQ(differ, 0);
    }
}
