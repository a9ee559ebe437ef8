// The single-player ladder: the CPU level through a run, its bounds, the run's end, custom orders,
// seeks, the story levels and the weighted orders and venues.
#include "game/ladder.h"

#include <gtest/gtest.h>

#include <set>

#include "game/rand.h"
#include "writers/battle_rules.h"

namespace {

// Orders: 0 = 3, 4, ..., 13 and the boss 2 (12 rounds); 1 = 8 rounds; 2 empty (falls back to 0);
// 3 = 5, 6, 7 then a negative id that ends it.
tarn_data ladder_data() {
    tarn_data d{};
    for (int i = 0; i < 11; i++) d.ladder_rows[0][i] = static_cast<int8_t>(3 + i);
    d.ladder_rows[0][11] = 2;
    d.ladder_len[0] = 12;
    for (int i = 0; i < 8; i++) d.ladder_rows[1][i] = static_cast<int8_t>(10 - i);
    d.ladder_len[1] = 8;
    d.ladder_rows[3][0] = 5;
    d.ladder_rows[3][1] = 6;
    d.ladder_rows[3][2] = 7;
    d.ladder_rows[3][3] = -1;
    d.ladder_rows[3][4] = 9;
    d.ladder_len[3] = 5;
    d.ladder_count = 4;
    return d;
}

tarn_ladder fresh(int difficulty, int order) {
    tarn_ladder l{};
    uint32_t s = 1;
    tarn_ladder_init(&l, &s, difficulty, 0, 0);
    l.order = static_cast<uint8_t>(order);
    return l;
}

TEST(Ladder, NormalRunLevels) {
    tw::unload_content();
    tarn_data d = ladder_data();
    tarn_ladder l = fresh(1, 0);
    const int met[12] = {20, 23, 31, 30, 40, 38, 41, 44, 47, 50, 53, 63};
    for (int r = 0; r < 12; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(l.cpu_level, met[r]);
        EXPECT_EQ(tarn_ladder_opponent(&l, &d), r < 11 ? 3 + r : 2);
        EXPECT_EQ(tarn_ladder_round_end(&l, 1, 45000), r < 11 ? 1 : 2);
        tarn_ladder_clamp(&l);
        EXPECT_GE(l.cpu_level, 20);
        EXPECT_LE(l.cpu_level, 70);
    }
    // The seek reaches the same levels without playing.
    for (int r = 0; r < 12; r++) {
        tarn_ladder s = fresh(1, 0);
        ASSERT_EQ(tarn_ladder_seek(&s, &d, r < 11 ? 3 + r : 2, 45000), 1);
        EXPECT_EQ(s.round, r);
        EXPECT_EQ(s.cpu_level, met[r]) << r;
        EXPECT_EQ(s.start_level, met[r]);
    }
    tarn_ladder s = fresh(1, 0);
    EXPECT_EQ(tarn_ladder_seek(&s, &d, 40, 0), 0);
}

TEST(Ladder, BoundsByDifficulty) {
    struct {
        int difficulty, low, high;
        int32_t score;
    } cases[] = {{0, 0, 40, 200000}, {2, 50, 99, 0}, {2, 50, 99, 900000}, {1, 20, 70, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.difficulty);
        tarn_ladder l = fresh(c.difficulty, 0);
        for (int r = 0; r < 12; r++) {
            tarn_ladder_round_end(&l, 1, c.score);
            tarn_ladder_clamp(&l);
            EXPECT_GE(l.cpu_level, c.low);
            EXPECT_LE(l.cpu_level, c.high);
        }
    }
    tarn_ladder l = fresh(2, 0);
    EXPECT_EQ(l.cpu_level, 50);
    tarn_ladder_round_end(&l, 0, 90000);
    EXPECT_EQ(l.round, 0);
    EXPECT_EQ(l.cpu_level, 50);
}

TEST(Ladder, RunLengthsAndCustomOrders) {
    tarn_data d = ladder_data();
    tarn_ladder l = fresh(1, 1);
    int result = 0;
    for (int r = 0; r < 8; r++) {
        ASSERT_EQ(tarn_ladder_opponent(&l, &d), 10 - r);
        result = tarn_ladder_round_end(&l, 1, 0);
        if (r < 7) {
            EXPECT_EQ(result, 1);
        }
    }
    EXPECT_EQ(result, 2);
    // An empty order plays order 0; a negative id ends an order early.
    l = fresh(1, 2);
    EXPECT_EQ(tarn_ladder_peek(&l, &d), 3);
    l = fresh(1, 3);
    l.round = 3;
    EXPECT_EQ(tarn_ladder_peek(&l, &d), -1);
    l.order = 7;
    l.round = 0;
    EXPECT_EQ(tarn_ladder_peek(&l, &d), -1);

    l = fresh(1, 0);
    const int32_t opp[3] = {9, 8, 7}, st[3] = {4, -1, 6};
    tarn_ladder_set_order(&l, opp, st, 3);
    EXPECT_EQ(l.custom_opponents[3], -1);
    for (int r = 0; r < 3; r++) {
        EXPECT_EQ(tarn_ladder_opponent(&l, &d), opp[r]);
        EXPECT_EQ(l.stage, r == 1 ? 8 : st[r]);  // -1: the opponent's home stage
        EXPECT_EQ(tarn_ladder_round_end(&l, 1, 0), r < 2 ? 1 : 2);
    }
    EXPECT_EQ(tarn_ladder_seek(&l, &d, 9, 0), 0);
}

TEST(Ladder, MirrorWhenMeetingTheSameDancer) {
    tarn_data d = ladder_data();
    tarn_ladder l{};
    uint32_t s = 1;
    tarn_ladder_init(&l, &s, 1, 1, 3);
    l.order = 0;
    EXPECT_EQ(tarn_ladder_opponent(&l, &d), 3);
    EXPECT_EQ(l.dancers[0], 3);
    EXPECT_EQ(l.mirror[0], 1);
    EXPECT_EQ(l.mirror[1], 0);
    tarn_ladder_round_end(&l, 1, 0);
    EXPECT_EQ(tarn_ladder_opponent(&l, &d), 4);
    EXPECT_EQ(l.mirror[0], 0);
    // The order is one draw of the random state.
    uint32_t t = 1;
    EXPECT_EQ(l.order, 0);
    tarn_ladder m{};
    tarn_ladder_init(&m, &t, 1, 0, 0);
    uint32_t u = 1;
    EXPECT_EQ(m.order, tarn_rand(&u) % 4);
}

TEST(Ladder, StoryLevels) {
    tarn_data d = ladder_data();
    // Dancer 5 is met in round 3 of order 0 (twice: order 2 falls back to it), round 6 of order
    // 1 and round 1 of order 3.
    auto level = [](int k) {
        int v = 20;
        for (int c = 0; c < k; c++) {
            static const int nudge[11] = {0, 5, -4, 7, -5, 0, 0, 0, 0, 0, 7};
            v = std::min(70, std::max(20, v + 2 + nudge[c]));
        }
        return v;
    };
    int sum = 2 * level(2) + level(5) + level(0);
    EXPECT_EQ(tarn_ladder_story_level(&d, 1, 5, 30000), (sum + 2) / 4);
    EXPECT_EQ(tarn_ladder_story_level(&d, 1, 40, 30000), 20);
    EXPECT_EQ(tarn_ladder_story_level(&d, 2, 40, 30000), 50);
}

TEST(Ladder, WeightedOrdersKeepTheBossLast) {
    tarn_data d = ladder_data();
    double values[64];
    for (int i = 0; i < 64; i++) values[i] = (i * 37) % 11;
    for (uint32_t seed = 1; seed < 60; seed++) {
        uint32_t s = seed;
        int32_t out[12];
        int n = tarn_ladder_weighted_order(&d, values, &s, out, seed % 3 ? 4.0 : 0.0);
        ASSERT_EQ(n, 12);
        EXPECT_EQ(out[11], 2);
        std::set<int> ids(out, out + 11);
        EXPECT_EQ(ids.size(), 11u);
        EXPECT_FALSE(ids.count(2));
        if (seed % 3 == 0) {  // without jitter the order follows the weights
            for (int i = 1; i < 11; i++) EXPECT_LE(values[out[i - 1]], values[out[i]]);
        }
    }
    int a = tarn_ladder_story_level_weighted(&d, 1, 5, 30000, values, 20, 3.0);
    EXPECT_EQ(tarn_ladder_story_level_weighted(&d, 1, 5, 30000, values, 20, 3.0), a);
    EXPECT_GE(a, 20);
    EXPECT_LE(a, 70);
    EXPECT_EQ(tarn_ladder_story_level_weighted(&d, 1, 60, 30000, values, 20, 3.0), 20);
    EXPECT_EQ(tarn_ladder_story_level_weighted(&d, 1, 5, 30000, values, 0, 3.0), 20);
}

TEST(Ladder, WeightedVenues) {
    tw::unload_content();  // without content stage i's home dancer is dancer i
    const int32_t opponents[6] = {3, 4, 5, 6, 7, 2};
    const int32_t stages[4] = {5, 9, 10, 11};
    int32_t out[12];
    uint32_t s = 99;
    tarn_ladder_weighted_venues(opponents, 1, stages, 4, &s, out, 1.0);
    for (int i = 0; i < 12; i++) EXPECT_EQ(out[i], -1);
    EXPECT_EQ(s, 99u);
    int home_first = 0, with_stage = 0;
    for (uint32_t seed = 1; seed < 300; seed++) {
        s = seed;
        tarn_ladder_weighted_venues(opponents, 6, stages, 4, &s, out, 50.0);
        EXPECT_EQ(out[5], -1);  // the final round keeps its own stage
        std::set<int> used;
        for (int i = 0; i < 5; i++)
            if (out[i] >= 0) {
                EXPECT_TRUE(used.insert(out[i]).second) << "a stage placed twice";
                with_stage++;
            }
        home_first += out[2] == 5;  // stage 5 goes to dancer 5's round when chosen
        for (int i = 0; i < 5; i++)
            if (out[i] == 5) {
                EXPECT_EQ(i, 2);
            }
    }
    EXPECT_GT(home_first, 200);  // a heavy weight chooses the stages nearly always
    EXPECT_GT(with_stage, 900);
}

}  // namespace
