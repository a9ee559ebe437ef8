// The end of a round: the winner's call, the continue countdown and question, the finale and its
// skip, a forced end and the next round, each driven from a round that has just left its chart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "support/battle_world.h"
#include "game/records.h"

namespace {

constexpr uint32_t cross = 0x100, start = 0x8, square = 0x1;

// Each test builds one of these: it starts a ladder battle on a synthetic world, and the test then
// drives it tick by tick through the helpers. The constructor cannot assert, so every test has to
// check w.loaded itself. w is declared before b, so it is built first and destroyed last, and the
// clip sets and cue list the battle uses outlive it.
struct ended_round {
    battle_world w;
    std::unique_ptr<tarn_battle> b = std::make_unique<tarn_battle>();

    explicit ended_round(tarn_region region = TARN_REGION_PAL) : w(region) {
        tarn_battle_start(b.get(), nullptr, 21, 0, 1, -1);
        tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
        w.watched = b.get();
    }
    // This body runs before the members are destroyed, so the battle is released while the clip
    // sets bound from w still exist. The unique_ptr then only deletes the record's memory.
    ~ended_round() { tarn_battle_free(b.get()); }

    // Leaves the chart with the given scores and the human's level: the forced end cuts both
    // clips, then the scores are set as the round closed them.
    void leave_chart(int32_t human, int32_t cpu, int level = 0) {
        // The forced end writes scores of its own (999999 to 0 in the first bar), so the test's
        // scores must be set after it. The cues are cleared last, so that count() sees just what
        // follows the chart.
        tarn_battle_force_end(b.get(), 1);
        b->ctx.score[0] = human;
        b->ctx.score[1] = cpu;
        b->ctx.players[0].level = static_cast<int16_t>(level);
        w.cues.clear();
    }
    void tick(int n = 1, uint32_t pad = 0) {
        for (int i = 0; i < n; i++) {
            // The pad is set again before each tick, so a mask stays held for all n ticks and a
            // call with the default 0 releases it.
            tarn_battle_set_pad(b.get(), pad);
            tarn_battle_tick(b.get());
        }
    }
    // Ticks until the phase is reached (at most `limit` ticks); the ticks taken.
    int until(int phase, int limit = 3000) {
        int n = 0;
        // At the limit the loop gives up quietly instead of hanging, so callers need an
        // expectation of their own on the outcome. It returns 0 if the phase is already current.
        while (b->phase != phase && n < limit) {
            tick();
            n++;
        }
        return n;
    }
    int count(const std::string &text) const {
        int n = 0;
        for (const auto &c : w.cues) n += c.find(text) != std::string::npos;
        return n;
    }
};

TEST(BattleEnd, TieGoesToTheComputer) {
    ended_round r;
    ASSERT_TRUE(r.w.loaded);
    r.leave_chart(4000, 4000);
    r.until(TARN_PHASE_RESULT);
    EXPECT_EQ(r.count("cue 23 0x12"), 1);  // the human hears that it lost
    EXPECT_EQ(r.count("cue 23 0x11"), 0);
    EXPECT_TRUE(r.b->ctx.players[1].flags & TARN_PF_WON);
    EXPECT_FALSE(r.b->ctx.players[0].flags & TARN_PF_WON);
    EXPECT_EQ(r.b->fade_request, 50);
    r.until(TARN_PHASE_DONE);
    EXPECT_EQ(r.b->result, 0);  // lost: the countdown ran out
}

TEST(BattleEnd, ContinueCountdown) {
    ended_round r;
    ASSERT_TRUE(r.w.loaded);
    r.leave_chart(100, 4000);
    r.until(TARN_PHASE_RESULT);
    while (r.b->continue_state == 0) r.tick();
    EXPECT_EQ(r.b->continue_state, 1);
    // 499, less one when the opening tick was even.
    EXPECT_EQ(r.b->continue_countdown, (r.b->beat.tick & 1) ? 499 : 498);
    r.w.cues.clear();
    // One count every second tick, a tick sound every 50 counts: 450, 400, ..., 0.
    int32_t first = r.b->continue_countdown;
    int ticks = 0;
    while (r.b->continue_state == 1) {
        r.tick();
        ticks++;
    }
    EXPECT_EQ(r.count("cue -1 0xe"), 10);
    // Two ticks a count, with one count more after 0: from 499 that is 500 counts or 1000 ticks.
    // The tolerance of 1 covers the parity of the opening tick.
    EXPECT_NEAR(ticks, 2 * (first + 1), 1);
    EXPECT_EQ(r.b->continue_state, 2);
    r.until(TARN_PHASE_DONE);
    EXPECT_EQ(r.b->result, 0);
}

TEST(BattleEnd, CrossSpeedsTheCountAndStartContinues) {
    ended_round r;
    ASSERT_TRUE(r.w.loaded);
    r.leave_chart(100, 4000);
    r.until(TARN_PHASE_RESULT);
    while (r.b->continue_state == 0) r.tick();
    r.tick(2);  // 498
    int32_t before = r.b->continue_countdown;
    r.tick(2, cross);  // a press held over two ticks counts once
    // The two ticks bring one ordinary count, and the single press takes 50 more: from 498 to 447.
    EXPECT_EQ(r.b->continue_countdown, before - 1 - 50);
    r.tick(2);
    r.tick(1, start);
    r.tick(1, start);
    EXPECT_EQ(r.b->continue_state, 3);
    EXPECT_EQ(r.b->continue_chosen, 1);
    r.until(TARN_PHASE_DONE);
    EXPECT_EQ(r.b->result, 3);
}

TEST(BattleEnd, QuestionOnLoss) {
    ended_round r;
    ASSERT_TRUE(r.w.loaded);
    r.b->ask_on_loss = 1;
    r.leave_chart(100, 4000);
    r.until(TARN_PHASE_RESULT);
    // With the question open nothing runs out: the round still waits in the result phase after 400
    // ticks.
    r.tick(400);
    EXPECT_EQ(r.b->continue_state, 4);
    EXPECT_EQ(r.b->phase, TARN_PHASE_RESULT);
    tarn_battle_loss_answer(r.b.get(), 0);
    // Answering 0 leads to the same state that an expired countdown enters.
    EXPECT_EQ(r.b->continue_state, 2);
    EXPECT_NEAR(r.until(TARN_PHASE_DONE), 100, 1);
    EXPECT_EQ(r.b->result, 0);
    EXPECT_EQ(tarn_battle_next_round(r.b.get()), -1);
    EXPECT_EQ(r.b->phase, TARN_PHASE_DONE);
}

TEST(BattleEnd, FinaleNeedsFiftyThousandAndLevelSix) {
    struct {
        int32_t score;
        int level;
        uint8_t fever_skip;
        // The second row meets every condition. Each of the others breaks just one: a point short,
        // a level short, or fever_skip set.
        bool offered;
    } cases[] = {{49999, 6, 0, false}, {50000, 6, 0, true}, {50000, 5, 0, false}, {50000, 6, 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.score);
        SCOPED_TRACE(c.level);
        ended_round r;
        ASSERT_TRUE(r.w.loaded);
        r.b->fever_skip = c.fever_skip;
        r.leave_chart(c.score, 0, c.level);
        r.until(TARN_PHASE_RESULT);
        r.tick();
        // By this tick the offer may already have become a running finale, so either sign counts.
        bool offered = r.b->finale_offered || r.b->finale_state != 0;
        EXPECT_EQ(offered, c.offered);
        r.until(TARN_PHASE_DONE);
        EXPECT_EQ(r.b->finale_clip, c.offered ? 1 : 0);
        EXPECT_EQ(r.b->result, 1);
    }
}

TEST(BattleEnd, FinaleDance) {
    for (tarn_region region : {TARN_REGION_PAL, TARN_REGION_NTSC}) {
        SCOPED_TRACE(region);
        ended_round r(region);
        ASSERT_TRUE(r.w.loaded);
        r.leave_chart(60000, 0, 6);
        r.until(TARN_PHASE_RESULT);
        while (r.b->finale_state < 4) r.tick();
        EXPECT_EQ(r.b->finale_song, 14);
        const tarn_dancer_anim &d = r.b->dancers[0];
        EXPECT_TRUE(d.clip_id == 160 || d.clip_id == 161);
        // The length is in ticks, so it depends on the region: 745 at 50 Hz and 895 at 60 Hz are
        // both about 14.9 seconds.
        EXPECT_EQ(d.length, region == TARN_REGION_PAL ? 745 : 895);
        EXPECT_EQ(d.weight_cap, 4096);
        while (r.b->finale_state == 4) r.tick();
        EXPECT_EQ(r.b->fade_request, 80);
        r.tick(30);
        EXPECT_EQ(r.b->finale_state, 5);  // waits for the music's fade
        // The test raises this flag by hand, standing in for the music, to let the finale leave
        // state 5.
        r.b->music_faded = 1;
        r.until(TARN_PHASE_DONE);
        EXPECT_EQ(r.b->result, 1);
    }
}

TEST(BattleEnd, SkippedFinaleFadesToBlack) {
    ended_round r;
    ASSERT_TRUE(r.w.loaded);
    r.leave_chart(60000, 0, 6);
    r.until(TARN_PHASE_RESULT);
    r.tick();
    ASSERT_TRUE(tarn_battle_in_finale(r.b.get()));
    EXPECT_EQ(tarn_battle_skip_fade(r.b.get()), 0);
    r.tick(1, square);
    EXPECT_EQ(r.b->finale_state, 7);
    EXPECT_EQ(r.b->finale_song, -1);
    EXPECT_EQ(r.b->fade_request, 12);
    // Entry 0 stays unused, so the index counts the fade's steps from 1. Each value is read before
    // its tick, which makes alpha[1] the one right after the press.
    int alpha[26];
    for (int i = 1; i <= 25; i++) {
        alpha[i] = tarn_battle_skip_fade(r.b.get());
        r.tick();
    }
    EXPECT_EQ(alpha[1], 0);
    EXPECT_EQ(alpha[3], 0);
    // The fade is not linear: a straight line from 0 at step 3 to 255 at step 25 would already
    // give about 116 here.
    EXPECT_EQ(alpha[13], 36);
    EXPECT_EQ(alpha[25], 255);
    EXPECT_EQ(r.b->finale_state == 6 || r.b->phase == TARN_PHASE_DONE, true);
    // The screen stays black once the fade is over, until the battle is done.
    EXPECT_EQ(tarn_battle_skip_fade(r.b.get()), 255);
    r.until(TARN_PHASE_DONE);
    EXPECT_EQ(r.b->result, 1);
}

TEST(BattleEnd, InstantFinishWithEveryDancerCleared) {
    ended_round r;
    ASSERT_TRUE(r.w.loaded);
    tarn_records records;
    tarn_records_init(&records);
    memset(records.cleared, 1, sizeof records.cleared);
    tarn_battle_set_records(&records);
    r.tick(40);
    // The first button alone must not end the round; the next tick adds select while it is still
    // held.
    r.tick(1, 0x8000);           // l2
    EXPECT_EQ(r.b->phase, TARN_PHASE_PLAY);
    r.tick(1, 0x8000 | 0x1000);  // l2 held, select pressed
    EXPECT_EQ(r.b->phase, TARN_PHASE_DONE);
    EXPECT_TRUE(r.b->ctx.players[0].flags & TARN_PF_WON);
    EXPECT_EQ(r.b->result, 1);
    // The records are a local of this test and are set without naming a battle, so they are
    // detached before they go out of scope.
    tarn_battle_set_records(nullptr);
}

TEST(BattleEnd, ForcedEndInTheFirstBarWins) {
    ended_round r;
    ASSERT_TRUE(r.w.loaded);
    r.tick(30);
    tarn_battle_force_end(r.b.get(), 1);
    EXPECT_EQ(r.b->phase, TARN_PHASE_SONG_END);
    EXPECT_EQ(r.b->ctx.score[0], 999999);
    EXPECT_EQ(r.b->ctx.score[1], 0);
    r.until(TARN_PHASE_DONE);
    EXPECT_EQ(r.count("cue 23 0x11"), 1);
    EXPECT_EQ(r.b->result, 1);
    int next = tarn_battle_next_round(r.b.get());
    // A won round gives a value of 0 or more and restarts play in the same record, where a lost
    // one gives -1 and stays done.
    EXPECT_GE(next, 0);
    EXPECT_EQ(r.b->round, 1);
    EXPECT_EQ(r.b->phase, TARN_PHASE_PLAY);
    EXPECT_EQ(r.b->ctx.score[0], 0);
}

}  // namespace
