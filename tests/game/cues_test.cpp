/*
 * Steps cues, the ambience level and the music fade by hand, one tick a call, and checks the
 * results against numbers worked out from the start values. The cue sink and the debug switch are
 * set without a handle, so they outlast the call that sets them, and the cue test puts the sink
 * back to null. The ambience and fade states live in structs that each test owns.
 */
#include "game/cues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/core.h"

namespace {

std::vector<tarn_cue> heard;
// user is the int registered with the sink; counting through it shows that the pointer comes back
// with the cue.
void record(void *user, const tarn_cue *c) {
    heard.push_back(*c);
    ++*static_cast<int *>(user);
}

std::string ring_line(uint32_t i) {
    char buf[256] = "";
    return tarn_log_get(i, buf, sizeof buf, nullptr) ? buf : "<none>";
}

std::vector<int> run(tarn_ambience &a, int n) {
    std::vector<int> v;
    for (int i = 0; i < n; i++) v.push_back(tarn_ambience_update(&a));
    return v;
}

}  // namespace

TEST(Cues, SinkReceivesCuesAndDebugLogs) {
    heard.clear();
    tarn_cue_set_sink(nullptr, nullptr);
    tarn_cue_set_debug(1);
    uint32_t before = tarn_log_count();
    tarn_cue c = {23, 0x3000, -1, 4, 0, 0};
    tarn_cue_play(&c);  // no sink: only the debug line
    ASSERT_EQ(tarn_log_count(), before + 1);
    EXPECT_EQ(ring_line(before), "cue: slot 23 id 0x3000 vol -1 +4 ticks");
    EXPECT_TRUE(heard.empty());

    int calls = 0;
    tarn_cue_set_sink(record, &calls);
    tarn_cue_set_debug(0);
    // A null cue reaches neither the sink nor the log, so the one call counted below comes from
    // tarn_cue_send.
    tarn_cue_play(nullptr);
    tarn_cue_send(-1, 0x0F);
    EXPECT_EQ(tarn_log_count(), before + 1);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(heard[0].slot, -1);
    EXPECT_EQ(heard[0].sound, 0x0F);
    EXPECT_EQ(heard[0].volume, -1);
    EXPECT_EQ(heard[0].delay, 0);
    // The sink still holds the address of the local calls, so it has to go before the test
    // returns.
    tarn_cue_set_sink(nullptr, nullptr);
    tarn_cue_send(-1, 1);
    EXPECT_EQ(calls, 1);
}

TEST(Cues, AmbienceRiseFallAndSwell) {
    tarn_ambience a;
    tarn_ambience_init(&a);
    EXPECT_EQ(a.current, 7);
    EXPECT_EQ(tarn_ambience_update(&a), -1);  // idle

    tarn_ambience_rise(&a, 6, 45);
    // The rise starts from the current 7: (45 - 7) / 6 is about 6.33 a tick, so 13.33, 19.67, 26
    // and so on, cut to whole numbers.
    EXPECT_EQ(run(a, 7), (std::vector<int>{13, 19, 26, 32, 38, 45, -1}));

    tarn_ambience_fall(&a, 50, 15);
    std::vector<int> fall;
    for (int v; (v = tarn_ambience_update(&a)) >= 0;) fall.push_back(v);
    ASSERT_FALSE(fall.empty());
    EXPECT_EQ(fall.front(), 44);
    EXPECT_LE(fall.back(), 15);
    EXPECT_GT(fall[fall.size() - 2], 15);  // it stops at the first level at or below the goal
    EXPECT_EQ(a.current, fall.back());
    EXPECT_EQ(a.mode, TARN_AMB_IDLE);
    // About 0.9 a tick: 45 over 50 ticks down to 0, cut at the goal.
    EXPECT_NEAR(double(44 - fall.back()) / double(fall.size() - 1), 0.9, 0.05);

    tarn_ambience_init(&a);
    tarn_ambience_swell(&a, 100, 85, 20);
    std::vector<int> sw = run(a, 101);
    // Index i holds tick i + 1. The loops below leave out the step from index 48 to 49, where the
    // level jumps from 45 to 85.
    EXPECT_EQ(sw[48], 45);   // tick 49
    EXPECT_EQ(sw[49], 85);   // tick 50: the turn
    EXPECT_EQ(sw[99], 20);   // tick 100
    EXPECT_EQ(sw[100], -1);
    for (int i = 1; i < 49; i++) EXPECT_GE(sw[i], sw[i - 1]);
    for (int i = 50; i < 100; i++) EXPECT_LE(sw[i], sw[i - 1]);
}

// A rise already at its goal and a change of no length end at once.
TEST(Cues, AmbienceChangesThatEndAtOnce) {
    tarn_ambience a;
    tarn_ambience_init(&a);
    tarn_ambience_rise(&a, 10, 7);
    EXPECT_EQ(tarn_ambience_update(&a), -1);
    EXPECT_EQ(a.mode, TARN_AMB_IDLE);
    tarn_ambience_fall(&a, 0, 0);
    EXPECT_EQ(tarn_ambience_update(&a), -1);
    EXPECT_EQ(a.current, 7);
}

TEST(Cues, MusicFade) {
    tarn_music_fade f{};
    int vol = -1;
    EXPECT_EQ(tarn_music_fade_tick(&f, 80, &vol), 0);
    tarn_music_fade_start(&f, 8);
    std::vector<int> v;
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(tarn_music_fade_tick(&f, 80, &vol), 1);
        v.push_back(vol);
    }
    // Each tick is given the full volume of 80 and takes off one more eighth. The ninth call
    // returns 2 once and ends the fade.
    EXPECT_EQ(v, (std::vector<int>{70, 60, 50, 40, 30, 20, 10, 0}));
    EXPECT_EQ(tarn_music_fade_tick(&f, 80, &vol), 2);
    EXPECT_EQ(f.running, 0);
    EXPECT_EQ(tarn_music_fade_tick(&f, 80, &vol), 0);

    // A request of 256 ticks is a fade of length 0 as a byte: no fade (and no division by 0).
    tarn_music_fade_start(&f, 256);
    EXPECT_EQ(f.running, 0);
    EXPECT_EQ(tarn_music_fade_tick(&f, 80, &vol), 0);
    tarn_music_fade_start(&f, 3);
    tarn_music_fade_reset(&f);
    EXPECT_EQ(tarn_music_fade_tick(&f, 80, &vol), 0);
}
