// Turn updates: the judged press and its timing, the miss penalties, attacks on an own turn,
// dodges, the stun after a hit, and the scripted and practice sides.
#include "game/turn.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/rules_world.h"
#include "game/scoring.h"

namespace {

// Pushes side p's pad ticks: 20 quiet ticks, the steps, then `after` ticks holding the last.
void play(rules_world &w, int p, const std::vector<uint16_t> &steps, int after) {
    for (int i = 0; i < 20; i++) tarn_pad_push(&w.ctx->pads[p], 0);
    for (uint16_t b : steps) tarn_pad_push(&w.ctx->pads[p], b);
    uint16_t last = steps.empty() ? 0 : steps.back();
    for (int i = 0; i < after; i++) tarn_pad_push(&w.ctx->pads[p], last);
}

// Right, release, down, then cross while down is held: code 3 of the free lists.
const std::vector<uint16_t> right_down_cross = {0x2000, 0, 0x4000, 0x4040};

TEST(JudgedPress, TimingWindowAndPressEarly) {
    struct {
        int ago, early;
        bool pressed;
        int error;
    } cases[] = {{5, 0, true, 0}, {0, 0, true, 5}, {9, 0, true, 4}, {10, 0, false, 0},
                 {0, 3, false, 0}, {3, 3, true, 5}, {12, 3, true, 4}, {13, 3, false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ago << " ticks ago, press early " << c.early);
        rules_world w;
        w.ctx->press_early = c.early;
        w.ctx->meter[0] = 1000;
        play(w, 0, right_down_cross, c.ago);
        w.tick(true);
        tarn_turn_human_update(w.ctx.get(), 0);
        EXPECT_EQ(bool(w.pl(0).flags & TARN_PF_PRESSED), c.pressed);
        EXPECT_EQ(w.pl(0).timing_error, c.error);
        if (c.pressed) {
            EXPECT_EQ(w.ctx->score[0], 130);  // code 3 matched and scored
            EXPECT_EQ(w.pl(0).move, 3);
        } else {
            EXPECT_EQ(w.ctx->score[0], 0);
            EXPECT_EQ(w.ctx->meter[0], 1000 - 768);
        }
    }
}

TEST(JudgedPress, TheLaterOfTwoPressesIsJudged) {
    rules_world w;
    // A circle press (left, circle: code 2) 8 ticks ago, then cross 2 ticks ago: the cross opens
    // slot 0 only, where right, down, cross was entered.
    play(w, 0, {0x2000, 0, 0x4000, 0x8000, 0x8020, 0x8000, 0x8000, 0x8000, 0x4000, 0x4040}, 2);
    w.tick(true);
    tarn_turn_human_update(w.ctx.get(), 0);
    EXPECT_EQ(w.pl(0).timing_error, 3);
    EXPECT_EQ(w.pl(0).move, 3);
}

TEST(MissPenalty, PressedAndUnpressedBars) {
    struct {
        std::vector<uint16_t> steps;
        int32_t before, after;
    } cases[] = {{{0x0040}, 1000, 800}, {{}, 500, -268}, {{0x0040}, -3, -3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        rules_world w;
        w.ctx->meter[0] = c.before;
        play(w, 0, c.steps, 1);
        w.tick(true);
        tarn_turn_human_update(w.ctx.get(), 0);
        EXPECT_EQ(w.ctx->meter[0], c.after);
        EXPECT_TRUE(w.pl(0).flags & TARN_PF_JUDGED);
        // A pressed miss draws once for the announcer and once for the miss clip.
        uint32_t s = 1;
        int draws = c.steps.empty() ? 0 : 2;
        for (int i = 0; i < draws; i++) tarn_rand(&s);
        EXPECT_EQ(w.ctx->random_state, s);
    }
}

TEST(Attacks, OwnTurnCancelsForHumansNotForTheCpu) {
    for (bool cpu : {false, true}) {
        SCOPED_TRACE(cpu);
        rules_world w;
        w.pl(0).flags = TARN_PF_ATTACKED;
        w.pl(0).hit_countdown = 3;
        w.ctx->ai_level = 60;
        w.tick(true, 1);
        cpu ? tarn_turn_cpu_update(w.ctx.get(), 0) : tarn_turn_human_update(w.ctx.get(), 0);
        EXPECT_EQ(bool(w.pl(0).flags & TARN_PF_HIT), cpu);
        if (cpu) {
            EXPECT_EQ(w.pl(0).hit_countdown, 2);
            ASSERT_GE(w.ctx->event_count, 1);
            EXPECT_EQ(w.ctx->events[0].value, 33);
        }
    }
}

TEST(Attacks, DodgeInTheLandingBarStealsNothing) {
    rules_world w;
    w.ctx->meter[0] = 5000;
    w.pl(0).flags = TARN_PF_ATTACKED;
    w.pl(0).hit_countdown = 3;
    w.pl(0).attacker = 1;
    play(w, 0, {0x4000, 0x4080}, 3);  // down, square: 170
    w.tick(true);
    tarn_turn_human_update(w.ctx.get(), 0);
    tarn_steal_transfer(w.ctx.get());
    EXPECT_FALSE(w.pl(0).flags & (TARN_PF_HIT | TARN_PF_ATTACKED));
    EXPECT_EQ(w.pl(0).hit_countdown, 0);
    EXPECT_EQ(w.ctx->meter[0], 5000);
    EXPECT_EQ(w.ctx->clips[0].clip, 170);
}

TEST(Attacks, StunLastsTwoMoreConfirmsWithTheVoiceAtTheLast) {
    rules_world w;
    w.ctx->meter[0] = 1000;
    w.pl(0).flags = TARN_PF_ATTACKED;
    w.pl(0).hit_countdown = 3;
    w.pl(0).attacker = 1;
    play(w, 0, {}, 1);
    w.tick(true);
    tarn_turn_human_update(w.ctx.get(), 0);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_HIT);
    EXPECT_EQ(w.pl(0).hit_countdown, 2);
    EXPECT_EQ(w.ctx->events[0].value, 22);
    EXPECT_EQ(w.ctx->clips[0].clip, 81);  // the attacker's attack clip
    tarn_steal_transfer(w.ctx.get());
    EXPECT_EQ(w.ctx->meter[1], (1000 - 768) * 4 / 5);
    int voices[2];
    for (int bar = 0; bar < 2; bar++) {
        play(w, 0, {0x2000, 0, 0x4000, 0x4040}, 1);  // presses do not count while stunned
        w.tick(true);
        tarn_turn_human_update(w.ctx.get(), 0);
        voices[bar] = w.events_of(TARN_EV_VOICE);
        EXPECT_EQ(w.ctx->score[0], 0);
    }
    EXPECT_EQ(voices[0], 0);
    EXPECT_EQ(voices[1], 1);
    EXPECT_FALSE(w.pl(0).flags & TARN_PF_HIT);
    EXPECT_EQ(w.pl(0).hit_countdown, 0);
}

TEST(ScriptedSide, GivenCodesQueuesAndDodges) {
    rules_world w;
    w.tick(true);
    tarn_turn_scripted_update(w.ctx.get(), 0, 1);
    EXPECT_EQ(w.ctx->score[0], 110);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_PRESSED);
    w.ctx->queued[0] = 1;
    w.ctx->queued_move[0] = 170;
    w.pl(0).flags |= TARN_PF_ATTACKED;
    w.tick(true);
    tarn_turn_scripted_update(w.ctx.get(), 0, 4);
    EXPECT_FALSE(w.pl(0).flags & TARN_PF_ATTACKED);
    EXPECT_EQ(w.ctx->queued[0], 0);
    EXPECT_EQ(w.ctx->clips[0].clip, 170);
    // No code: reset without a meter penalty.
    w.ctx->meter[0] = 900;
    w.tick(true);
    tarn_turn_scripted_update(w.ctx.get(), 0, -1);
    EXPECT_EQ(w.ctx->meter[0], 900);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_JUDGED);
    // The other's turn judges nothing.
    w.tick(true, 2);
    tarn_turn_scripted_update(w.ctx.get(), 0, 1);
    EXPECT_EQ(w.ctx->score[0], 110);
}

TEST(HumanSide, QueuedMovesAndTheOtherTurn) {
    rules_world w;
    w.ctx->meter[0] = 1000;
    w.ctx->queued[0] = 1;
    w.ctx->queued_move[0] = 110;
    play(w, 0, {}, 1);
    w.tick(true);
    tarn_turn_human_update(w.ctx.get(), 0);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_ATTACK_SENT);
    EXPECT_EQ(w.pl(0).stock, 1);
    EXPECT_EQ(w.ctx->meter[0], 1000);
    // In the other's turn nothing is judged and nothing is charged.
    play(w, 0, right_down_cross, 1);
    w.tick(true, 2);
    tarn_turn_human_update(w.ctx.get(), 0);
    EXPECT_EQ(w.ctx->score[0], 0);
    EXPECT_EQ(w.ctx->meter[0], 1000);
    // An own turn that begins queues the dancer's voice.
    w.tick(false, 1, true);
    tarn_turn_human_update(w.ctx.get(), 0);
    EXPECT_EQ(w.events_of(TARN_EV_VOICE), 1);
}

TEST(PracticeSide, MatchesFreeListsWithoutPenalty) {
    rules_world w;
    w.ctx->meter[0] = 1000;
    play(w, 0, right_down_cross, 2);
    w.tick(true, 1);  // practice always judges the free lists
    tarn_turn_practice_update(w.ctx.get(), 0);
    EXPECT_EQ(w.ctx->score[0], 130);
    EXPECT_EQ(w.pl(0).timing_error, 3);
    play(w, 0, {}, 80);  // the earlier steps fall out of the look-back
    play(w, 0, {0x0040}, 2);
    w.tick(true);
    tarn_turn_practice_update(w.ctx.get(), 0);
    EXPECT_EQ(w.ctx->meter[0], 1000 + 256);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_JUDGED);
    EXPECT_EQ(w.pl(0).move, 0);
}

}  // namespace
