// The scorers, the attack hand-over and the meter steal.
#include "game/scoring.h"

#include <gtest/gtest.h>

#include "game/rules_world.h"

namespace {

TEST(MoveScorer, FreshMoveAndChainMultipliers) {
    rules_world w;
    w.pl(0).level = 6;
    // An opener, then four chained moves down the first column: 1, 2, 4, 7, 11.
    struct {
        int code, combo, m;
    } bars[] = {{1, 0, 1}, {2, 1, 1}, {4, 2, 2}, {7, 3, 3}, {11, 4, 4}};
    int32_t score = 0, meter = 0;
    for (const auto &b : bars) {
        SCOPED_TRACE(b.code);
        w.tick(true);
        tarn_score_move_result(w.ctx.get(), 0, b.code);
        score += (100 + 10 * b.code) * b.m;
        meter += 256 * (1 + b.m / 2) * (1 + b.code % 3);
        EXPECT_EQ(w.pl(0).combo, b.combo);
        EXPECT_EQ(w.ctx->score[0], score);
        EXPECT_EQ(w.ctx->meter[0], meter);
        EXPECT_EQ(w.pl(0).move, b.code);
        EXPECT_TRUE(w.pl(0).flags & TARN_PF_SCORED);
        EXPECT_EQ(w.events_of(TARN_EV_SPARKS), b.combo > 2 ? 1 : 0);
        const tarn_anim_request &r = w.ctx->clips[0];
        EXPECT_EQ(r.pending, 1);
        EXPECT_EQ(r.start, 1);
        EXPECT_EQ(r.clip, b.code);
        EXPECT_EQ(r.weight_cap, 4096);
        EXPECT_EQ(r.ticks, tarn_ctx_ticks_to_beat(w.ctx.get(), 3));
    }
    // One draw per scored move: the state moved five steps from 1.
    uint32_t s = 1;
    for (int i = 0; i < 5; i++) tarn_rand(&s);
    EXPECT_EQ(w.ctx->random_state, s);
    // The move one column to the right also chains; a level too low breaks the chain.
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 0, 17);  // row index of 11 is 16: 17 is its right neighbour
    EXPECT_EQ(w.pl(0).combo, 5);
    w.pl(0).level = 0;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 0, 22);  // needs level 6
    EXPECT_EQ(w.pl(0).combo, 0);
    EXPECT_EQ(w.pl(0).move, 0);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_JUDGED);
}

TEST(MoveScorer, SpecialNeedsFiveBeatsLeft) {
    for (int left : {4, 5}) {
        SCOPED_TRACE(left);
        rules_world w;
        w.pl(0).level = 6;
        w.pl(0).move = 22;  // band 7: its successor is special 29
        w.ctx->beats_left = left;
        w.tick(true);
        tarn_score_move_result(w.ctx.get(), 0, 29);
        const tarn_anim_request &r = w.ctx->clips[0];
        if (left == 4) {
            EXPECT_EQ(w.pl(0).combo, 0);
            EXPECT_EQ(w.ctx->score[0], 0);
            EXPECT_TRUE(w.pl(0).flags & TARN_PF_REFUSED);
            EXPECT_TRUE(w.pl(0).flags & TARN_PF_PRESSED);  // the PAL edition marks it pressed
            EXPECT_EQ(r.clip, 124);
        } else {
            EXPECT_EQ(w.pl(0).combo, 1);
            EXPECT_EQ(w.ctx->score[0], 100 + 290);
            EXPECT_TRUE(w.pl(0).flags & TARN_PF_SPECIAL);
            EXPECT_EQ(w.events_of(TARN_EV_VOICE), 1);
            EXPECT_EQ(r.clip, 29);
            EXPECT_EQ(r.ticks, tarn_ctx_ticks_to_beat(w.ctx.get(), 7));  // two bars
        }
    }
    // The Japanese edition refuses without the pressed flag.
    rules_world w;
    tarn_region_set(TARN_REGION_JA);
    w.pl(0).level = 6;
    w.pl(0).move = 28;
    w.ctx->beats_left = 2;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 0, 35);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_REFUSED);
    EXPECT_FALSE(w.pl(0).flags & TARN_PF_PRESSED);
    EXPECT_EQ(w.ctx->clips[0].clip, 0);  // not pressed: the idle dance
    tarn_region_set(TARN_REGION_PAL);
}

TEST(MoveScorer, AttacksSpendStock) {
    rules_world w;
    w.pl(0).stock = 1;
    w.pl(0).move = 7;
    w.pl(0).combo = 3;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 0, 111);  // costs 2
    EXPECT_EQ(w.pl(0).stock, 1);
    EXPECT_EQ(w.pl(0).combo, 0);
    EXPECT_FALSE(w.pl(0).flags & TARN_PF_ATTACK_SENT);
    w.pl(0).move = 7;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 0, 110);
    EXPECT_EQ(w.pl(0).stock, 0);
    EXPECT_EQ(w.pl(0).hit_countdown, 3);
    EXPECT_EQ(w.pl(0).attacker, 0);
    EXPECT_EQ(w.pl(0).flags & (TARN_PF_SCORED | TARN_PF_ATTACK_SENT), TARN_PF_SCORED | TARN_PF_ATTACK_SENT);
    EXPECT_EQ(w.pl(0).move, 7);  // 110 keeps the chain's previous move
    EXPECT_EQ(w.ctx->clips[0].clip, 110);
    EXPECT_EQ(w.ctx->random_state, 1u);  // attacks draw nothing

    w.pl(1).move = 7;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 1, 111);
    EXPECT_EQ(w.pl(1).move, 111);
    EXPECT_EQ(tarn_move_row_index(w.pl(1).move), -10);

    // Too close to the section's end: refused.
    w.pl(1).stock = 2;
    w.ctx->beats_left = 4;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 1, 110);
    EXPECT_EQ(w.pl(1).stock, 2);
    EXPECT_TRUE(w.pl(1).flags & TARN_PF_REFUSED);
    EXPECT_EQ(w.ctx->clips[1].clip, 124);
}

TEST(MoveScorer, MissesAndTheCapBetweenConfirms) {
    rules_world w;
    w.pl(0).flags = TARN_PF_PRESSED;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 0, -1);
    uint32_t s = 1;
    int r = tarn_rand(&s);
    EXPECT_EQ(w.ctx->clips[0].clip, 90 + (r & 7));
    EXPECT_EQ(w.ctx->clips[0].weight_cap, 512);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_MISS_POSE);
    w.tick(false);
    tarn_score_move_result(w.ctx.get(), 0, -1);
    EXPECT_EQ(w.ctx->clips[0].weight_cap, 256);
    EXPECT_EQ(w.ctx->clips[0].start, 0);
    // A request that starts a clip on this tick keeps its clip and takes only the cap.
    w.ctx->clips[0] = {1, 1, 33, 4096, 40};
    tarn_score_move_result(w.ctx.get(), 0, -1);
    EXPECT_EQ(w.ctx->clips[0].clip, 33);
    EXPECT_EQ(w.ctx->clips[0].weight_cap, 256);
    // Not pressed: the idle dance at full weight.
    w.pl(1).flags = 0;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 1, -1);
    EXPECT_EQ(w.ctx->clips[1].clip, 0);
    EXPECT_EQ(w.ctx->clips[1].weight_cap, 4096);
    EXPECT_EQ(w.ctx->clips[1].ticks, tarn_ctx_ticks_to_beat(w.ctx.get(), 3));
}

TEST(MoveScorer, SignatureCallAndStealClip) {
    rules_world w;
    tw::commit_content(2, [](tarn_content &c) {
        c.characters[0].signature_row = 2;  // moves 3, 4, 5
        c.characters[1].steal_clip = 61;
    });
    // Find a random state whose next draw is a multiple of 10.
    uint32_t seed = 1;
    for (;; seed++) {
        uint32_t s = seed;
        if (tarn_rand(&s) % 10 == 0) break;
    }
    w.pl(0).level = 6;
    w.ctx->random_state = seed;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 0, 4);
    ASSERT_EQ(w.events_of(TARN_EV_ANNOUNCER), 1);
    EXPECT_EQ(w.ctx->events[0].value, 25);
    w.ctx->random_state = seed;
    w.tick(true);
    tarn_score_move_result(w.ctx.get(), 0, 6);
    EXPECT_EQ(w.events_of(TARN_EV_ANNOUNCER), 0);

    // Attacked by dancer 1, who has a steal clip; by dancer 0, whose attack clip brings sparks.
    for (int attacker : {1, 0}) {
        SCOPED_TRACE(attacker);
        w.pl(1).flags = TARN_PF_ATTACKED | TARN_PF_HIT;
        w.pl(1).attacker = static_cast<int16_t>(attacker);
        w.tick(true);
        tarn_score_move_result(w.ctx.get(), 1, -1);
        EXPECT_EQ(w.ctx->clips[1].clip, attacker ? 61 : 80);
        EXPECT_EQ(w.pl(1).move, attacker ? 61 : 80);
        EXPECT_EQ(w.ctx->clips[1].ticks, tarn_ctx_ticks_to_beat(w.ctx.get(), 7));
        EXPECT_EQ(w.events_of(TARN_EV_SPARKS), attacker ? 0 : 1);
    }
    tw::unload_content();
}

TEST(ActiveTurn, PicksChainAndFillTheirBars) {
    rules_world w;
    w.ctx->score[1] = 2500;
    struct {
        int code, combo, m, clip, beat, sparks, announcer;
    } bars[] = {{50, 0, 1, 52, 15, 0, 0}, {51, 1, 1, -1, 0, 0, 0}, {52, 2, 2, -1, 0, 1, 0}, {53, 3, 3, -1, 0, 1, 1}};
    int32_t score = 0;
    for (const auto &b : bars) {
        SCOPED_TRACE(b.code);
        w.tick(true, 1);
        tarn_score_active_turn(w.ctx.get(), 0, b.code);
        score += (1000 + 100 * (b.code % 10)) * b.m;
        EXPECT_EQ(w.ctx->score[0], score);
        EXPECT_EQ(w.pl(0).combo, b.combo);
        EXPECT_EQ(w.pl(0).last_pick, b.code);
        EXPECT_EQ(w.events_of(TARN_EV_SPARKS), b.sparks);
        EXPECT_EQ(w.events_of(TARN_EV_ANNOUNCER), b.announcer);
        if (b.clip >= 0) {
            EXPECT_EQ(w.ctx->clips[0].clip, b.clip);
            EXPECT_EQ(w.ctx->clips[0].ticks, tarn_ctx_ticks_to_beat(w.ctx.get(), b.beat));
        } else {
            EXPECT_EQ(w.ctx->clips[0].start, 0);
        }
    }
    // 1000 + 1100 = 2100 < 2500, then + 1200 x 2 passes it: the lead is taken on pick 52.
    // A pick out of order ends the turn: the idle dance, chain cleared.
    w.tick(true, 1);
    tarn_score_active_turn(w.ctx.get(), 0, 60);
    EXPECT_FALSE(w.pl(0).flags & TARN_PF_ACTIVE);
    EXPECT_EQ(w.pl(0).combo, 0);
    EXPECT_EQ(w.pl(0).last_pick, 0);
    EXPECT_TRUE(w.pl(0).flags & TARN_PF_JUDGED);

    // The first pick's clip by the beats left in the section.
    struct {
        int left, clip, beat;
    } starts[] = {{13, 72, 15}, {12, 70, 3}, {8, 71, 7}, {5, 71, 7}, {4, 70, 3}};
    for (const auto &s : starts) {
        SCOPED_TRACE(s.left);
        w.pl(0).flags = 0;
        w.ctx->beats_left = s.left;
        w.tick(true, 1);
        tarn_score_active_turn(w.ctx.get(), 0, 70);
        EXPECT_EQ(w.ctx->clips[0].clip, s.clip);
        EXPECT_EQ(w.pl(0).move, s.clip);
        EXPECT_EQ(w.ctx->clips[0].ticks, tarn_ctx_ticks_to_beat(w.ctx.get(), s.beat));
    }
}

TEST(ActiveTurn, LeadTakenOnlyWhenPassing) {
    struct {
        int32_t mine, other;
        int lead;
    } cases[] = {{0, 999, 1}, {0, 1000, 0}, {1500, 1000, 0}, {0, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.other);
        rules_world w;
        w.ctx->score[0] = c.mine;
        w.ctx->score[1] = c.other;
        w.tick(true, 1);
        tarn_score_active_turn(w.ctx.get(), 0, 50);  // 1000 points
        EXPECT_EQ(w.events_of(TARN_EV_LEAD), c.lead);
    }
}

TEST(Attacks, CrossInOneBarAndStealFourFifths) {
    rules_world w;
    w.pl(0).flags = TARN_PF_ATTACK_SENT;
    w.pl(0).hit_countdown = 3;
    w.pl(0).attacker = 0;
    w.pl(1).flags = TARN_PF_ATTACK_SENT;
    w.pl(1).hit_countdown = 3;
    w.pl(1).attacker = 1;
    w.tick(false);  // between confirms an attack stays with its sender
    tarn_attack_promote(w.ctx.get());
    EXPECT_EQ(w.pl(1).flags, TARN_PF_ATTACK_SENT);
    w.tick(true);
    tarn_attack_promote(w.ctx.get());
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(w.pl(p).flags, TARN_PF_ATTACKED) << p;
        EXPECT_EQ(w.pl(p).hit_countdown, 3) << p;
        EXPECT_EQ(w.pl(p).attacker, 1 - p) << p;
    }
    w.ctx->meter[0] = 1000;
    w.ctx->meter[1] = 0;
    w.pl(1).flags = 0;
    tarn_steal_transfer(w.ctx.get());
    EXPECT_EQ(w.ctx->meter[0], 200);
    EXPECT_EQ(w.ctx->meter[1], 800);
    EXPECT_EQ(w.pl(0).flags, 0);
    // Both hit in one tick: both steals are computed before either is applied.
    w.pl(0).flags = w.pl(1).flags = TARN_PF_ATTACKED;
    w.ctx->meter[0] = 1000;
    w.ctx->meter[1] = 500;
    tarn_steal_transfer(w.ctx.get());
    EXPECT_EQ(w.ctx->meter[0], 1000 - 800 + 400);
    EXPECT_EQ(w.ctx->meter[1], 500 - 400 + 800);
    // A self attack lands on its sender.
    w.ctx->self_attack = 1;
    w.pl(1).flags = TARN_PF_ATTACK_SENT;
    w.tick(true);
    tarn_attack_promote(w.ctx.get());
    EXPECT_EQ(w.pl(1).flags, TARN_PF_ATTACKED);
    EXPECT_EQ(w.pl(0).flags, 0);
}

TEST(Attacks, SectionStartEvent) {
    struct {
        int owner;
        int32_t s0, s1;
        int value;
    } cases[] = {{0, 5, 0, 0}, {1, 5, 0, 1}, {1, 0, 5, 0}, {2, 0, 5, 1}, {2, 5, 5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.owner);
        rules_world w;
        w.ctx->score[0] = c.s0;
        w.ctx->score[1] = c.s1;
        w.tick(false, c.owner, true);
        tarn_attack_promote(w.ctx.get());
        ASSERT_EQ(w.ctx->event_count, 1);
        EXPECT_EQ(w.ctx->events[0].kind, TARN_EV_SECTION);
        EXPECT_EQ(w.ctx->events[0].player, c.owner);
        EXPECT_EQ(w.ctx->events[0].value, c.value);
    }
}

}  // namespace
