// The CPU dancer's choices under fixed seeds: dodges by level, the level's rise, chain breaks,
// the opening move, misses over the score target and the active-turn picks.
#include "game/cpu.h"

#include <gtest/gtest.h>

#include "game/rules_world.h"

namespace {

// Over `seeds` random states, how often decide_move answers `code` for a fresh copy of the state
// that set() prepares.
template <class F>
int count_choice(int seeds, int code, F set) {
    int n = 0;
    for (int s = 0; s < seeds; s++) {
        rules_world w;
        w.ctx->random_state = static_cast<uint32_t>(s * 7919 + 3);
        set(w);
        n += tarn_ai_decide_move(w.ctx.get(), 1) == code;
    }
    return n;
}

TEST(CpuDancer, Segments) {
    struct {
        int level, segment;
    } cases[] = {{0, 0}, {29, 0}, {30, 1}, {49, 1}, {50, 2}, {79, 2}, {80, 3}, {99, 3}, {255, 3}};
    for (const auto &c : cases) EXPECT_EQ(tarn_ai_segment(c.level), c.segment) << c.level;
}

TEST(CpuDancer, DodgeChanceByLevel) {
    auto attacked = [](int level, int combo) {
        return [=](rules_world &w) {
            w.ctx->ai_level = static_cast<uint8_t>(level);
            w.pl(1).flags = TARN_PF_ATTACKED;
            w.pl(1).combo = static_cast<int16_t>(combo);
            w.pl(1).stock = 0;
        };
    };
    EXPECT_EQ(count_choice(2000, 170, attacked(85, 0)), 0);
    int low = count_choice(4000, 170, attacked(10, 0));
    EXPECT_GT(low, 300);
    EXPECT_LT(low, 500);
    int mid = count_choice(4000, 170, attacked(60, 2));
    EXPECT_GT(mid, 1200);
    EXPECT_LT(mid, 1600);
    EXPECT_EQ(count_choice(500, 170, attacked(10, 5)), 0);  // combo 5 or more never dodges
}

TEST(CpuDancer, LandedAttackRaisesTheLevel) {
    rules_world w;
    w.ctx->ai_level = 49;
    w.pl(1).flags = TARN_PF_ATTACKED;
    // A state whose first draw is no dodge (25 % at level 49).
    for (uint32_t s = 1;; s++) {
        uint32_t t = s;
        if (tarn_rand(&t) % 100 >= 25) {
            w.ctx->random_state = s;
            break;
        }
    }
    // The human's last move needs level 3 and the CPU trails: the hard rule may now attack.
    w.pl(0).move = 7;
    w.ctx->score[0] = 5000;
    uint32_t before = w.ctx->random_state;
    int code = tarn_ai_decide_move(w.ctx.get(), 1);
    EXPECT_EQ(w.ctx->ai_level, 50);
    uint32_t s = before;
    tarn_rand(&s);                  // the dodge draw
    int r = tarn_rand(&s);          // the hard rule's draw
    if (r % 2 == 0) {
        EXPECT_EQ(code, 110);
    } else {
        EXPECT_NE(code, 110);
    }
    EXPECT_EQ(w.ctx->easy_attack_used[1], 0u);  // the easy rule never ran
    // The level byte wraps.
    w.ctx->ai_level = 255;
    w.pl(1).flags = TARN_PF_ATTACKED;
    w.pl(1).combo = 9;
    tarn_ai_decide_move(w.ctx.get(), 1);
    EXPECT_EQ(w.ctx->ai_level, 0);
}

TEST(CpuDancer, EasyAttackOnceARound) {
    rules_world w;
    w.ctx->ai_level = 20;
    w.pl(0).move = 11;  // needs level 4
    w.pl(0).combo = 4;
    int attacks = 0;
    for (int bar = 0; bar < 40; bar++) attacks += tarn_ai_try_attack_easy(w.ctx.get(), 1) == 110;
    EXPECT_EQ(attacks, 1);
    EXPECT_EQ(w.ctx->easy_attack_used[1], 1u);
    // Without stock nothing is drawn.
    rules_world v;
    v.pl(1).stock = 0;
    EXPECT_EQ(tarn_ai_try_attack_hard(v.ctx.get(), 1), -1);
    EXPECT_EQ(tarn_ai_try_attack_easy(v.ctx.get(), 1), -1);
    EXPECT_EQ(v.ctx->random_state, 1u);
}

TEST(CpuDancer, LevelZeroBreaksItsChain) {
    for (int s = 0; s < 200; s++) {
        rules_world w;
        w.ctx->random_state = static_cast<uint32_t>(s);
        w.pl(1).stock = 0;
        w.pl(1).move = 2;
        w.pl(1).combo = 1;
        int code = tarn_ai_decide_move(w.ctx.get(), 1);
        ASSERT_TRUE(code == -1 || (code >= 1 && code <= 3)) << code;
        EXPECT_EQ(code == -1, bool(w.pl(1).flags & TARN_PF_PRESSED));
    }
}

TEST(CpuDancer, OpensWithCodeOneUnderEveryScoreRule) {
    // q below 3072, 3072..4095 and above 4096 at level 0 (target 1000 points).
    for (int32_t score : {0, 800, 5000}) {
        SCOPED_TRACE(score);
        for (int s = 0; s < 50; s++) {
            rules_world w;
            w.ctx->random_state = static_cast<uint32_t>(s);
            w.pl(1).stock = 0;
            w.ctx->score[1] = score;
            int code = tarn_ai_decide_move(w.ctx.get(), 1);
            EXPECT_TRUE(code == 1 || (score == 5000 && code == -1)) << code;
        }
    }
}

TEST(CpuDancer, ChainsByLevelAndScore) {
    rules_world w;
    w.pl(1).stock = 0;
    w.ctx->ai_level = 40;
    w.pl(1).move = 4;  // next = 7, needing level 3
    w.pl(1).level = 2;
    EXPECT_EQ(tarn_ai_decide_move(w.ctx.get(), 1), 8);  // below the level: one column right
    w.pl(1).level = 3;
    EXPECT_EQ(tarn_ai_decide_move(w.ctx.get(), 1), 7);
    EXPECT_EQ(tarn_ai_pick_chain_move(w.ctx.get(), 1, 1), 7);
    EXPECT_EQ(tarn_ai_pick_chain_move(w.ctx.get(), 1, 0), 8);
    w.pl(1).move = 0;
    EXPECT_EQ(tarn_ai_pick_chain_move(w.ctx.get(), 1, 1), 1);
}

TEST(CpuDancer, MissesOneBarInTenOverTheTarget) {
    auto ahead = [](int32_t score) {
        return [=](rules_world &w) {
            w.pl(1).stock = 0;
            w.ctx->ai_level = 3;
            w.ctx->score[1] = score;
        };
    };
    int misses = count_choice(5000, -1, ahead(4001));
    EXPECT_GT(misses, 400);
    EXPECT_LT(misses, 600);
    // A score past 524287 must not wrap the target share negative: still the high rule.
    EXPECT_GT(count_choice(1000, -1, ahead(600000)), 50);
    EXPECT_GT(count_choice(1000, -1, ahead(2000000000)), 50);
    EXPECT_EQ(count_choice(1000, -1, ahead(3000)), 0);
}

TEST(CpuDancer, ActiveTurnPicks) {
    int picks[3] = {}, misses = 0;
    for (int s = 0; s < 4000; s++) {
        rules_world w;
        w.ctx->random_state = static_cast<uint32_t>(s * 31 + 1);
        w.ctx->ai_level = 40;
        int code = tarn_ai_continue_move(w.ctx.get(), 1);
        if (code == -1)
            misses++;
        else
            picks[code / 10 - 5]++;
    }
    EXPECT_GT(picks[0], 120);  // one draw in twenty opens with 50
    EXPECT_LT(picks[0], 290);
    EXPECT_GT(picks[1], 3400);  // a score below half the target picks 60
    EXPECT_EQ(picks[2], 0);
    EXPECT_GT(misses, 120);
    EXPECT_LT(misses, 290);
    rules_world w;
    w.ctx->ai_level = 60;  // above 50: never drops a pick
    w.ctx->score[1] = 40000;
    w.pl(1).flags = TARN_PF_ACTIVE;
    w.pl(1).last_pick = 71;
    EXPECT_EQ(tarn_ai_continue_move(w.ctx.get(), 1), 72);
    w.pl(1).flags = 0;
    int seventy = 0;
    for (int i = 0; i < 100; i++) seventy += tarn_ai_continue_move(w.ctx.get(), 1) == 70;
    EXPECT_GT(seventy, 80);
}

}  // namespace
