// The rules context's small rules: the random generator, move levels and chains, the level from
// the meter and the event queue.
#include "game/rules.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(RulesRandom, MatchesTheLinearCongruentialStep) {
    uint32_t s = 1;
    // From state 1 the step gives 1103515245 + 12345 = 1103527590, and the result is bits 16 to 30
    // of that new state, 16838.
    EXPECT_EQ(tarn_rand(&s), 16838);
    EXPECT_EQ(s, 1103527590u);
    // An independent run of the same recurrence in 64-bit arithmetic.
    uint64_t ref = 12345;
    tarn_rng_seed(&s, 12345);
    for (int i = 0; i < 1000; i++) {
        // The remainder by 2^32 does what unsigned 32-bit overflow does in the generator, and the
        // product of two values below 2^32 cannot overflow 64 bits.
        ref = (ref * 1103515245ull + 12345ull) % 4294967296ull;
        ASSERT_EQ(tarn_rand(&s), static_cast<int32_t>((ref >> 16) & 0x7fff)) << i;
    }
}

TEST(MoveCodes, LevelInfoAndRowIndex) {
    struct {
        // info is the band's level times 256 plus the distance to the band's last code: 22 gives 6
        // * 256 + (28 - 22) = 0x606. The distance is added, not masked, so 36, one past 35, gives
        // 0x700 - 1 = 0x6ff. Codes without a row give -10.
        int code, info, row;
    } cases[] = {{1, 0, 2},       {2, 0x101, 4},   {3, 0x100, 5},   {10, 0x300, 14},
                 {21, 0x500, 27}, {22, 0x606, 29}, {28, 0x600, 35}, {29, 0x706, -10},
                 {35, 0x700, -10}, {36, 0x6ff, -10}, {0, -1, -10},  {37, -1, -10},
                 {-1, -1, -10},   {110, -1, -10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(tarn_move_level_info(c.code), c.info);
        EXPECT_EQ(tarn_move_row_index(c.code), c.row);
    }
    // Band k's first move needs level k - 1, its last none, for every band.
    for (int k = 1; k <= 7; k++) {
        // Band k holds k moves, so its ends are triangular numbers: band 3 runs from 4 to 6, and
        // its first row index is 4 + 3 = 7.
        int first = k * (k - 1) / 2 + 1, last = k * (k + 1) / 2;
        EXPECT_EQ(tarn_move_level_info(first), (k - 1) * 256 + k - 1) << k;
        EXPECT_EQ(tarn_move_level_info(last), (k - 1) * 256) << k;
        EXPECT_EQ(tarn_move_row_index(first), first + k) << k;
    }
}

TEST(RulesContext, InitLevelsAndEvents) {
    tarn_data data{};
    const int16_t t[7] = {100, 200, 300, 400, 500, 600, 700};
    for (int i = 0; i < 7; i++) data.level_thresh[i] = t[i];
    tarn_beat beat;
    tarn_beat_start(&beat, 4);
    auto ctx = std::make_unique<tarn_rules_ctx>();
    tarn_ctx_init(ctx.get(), &data, &beat);
    EXPECT_EQ(ctx->window, 10);
    EXPECT_EQ(ctx->random_state, 1u);
    EXPECT_EQ(ctx->players[0].stock, 2);
    EXPECT_EQ(ctx->players[1].stock, 2);
    // 3.5 beats of the 50 Hz built-in tempo: 64 + (85 - 64) / 2 - 0.
    EXPECT_EQ(ctx->look_back, tarn_ctx_match_param(&beat));

    struct {
        int32_t meter;
        int16_t before, after;
    } levels[] = {{99, 4, 4}, {100, 4, 0}, {400, 0, 3}, {699, 0, 5}, {700, 0, 6}, {99999, 0, 6}, {-5, 2, 2}};
    // The level is the index of the highest threshold reached, so 400 gives 3. Below the first
    // threshold the old level stays, which is why 99 leaves 4 while 100 lowers it to 0.
    for (const auto &l : levels) {
        SCOPED_TRACE(l.meter);
        ctx->meter[0] = l.meter;
        ctx->players[0].level = l.before;
        tarn_refresh_level(ctx.get(), 0);
        EXPECT_EQ(ctx->players[0].level, l.after);
    }

    // The queue holds 32 events. The 33rd is dropped and the earlier ones keep their order.
    for (int i = 0; i < 33; i++) tarn_ctx_event(ctx.get(), 1 + i % 6, i & 1, i);
    EXPECT_EQ(ctx->event_count, 32);
    for (int i = 0; i < 32; i++) EXPECT_EQ(ctx->events[i].value, i);

    ctx->beat_index = 1;
    ctx->tick = 22;
    // Beat 3 is counted to its end, tick 85, and five ticks more: 63 + 5 = 68.
    EXPECT_EQ(tarn_ctx_ticks_to_beat(ctx.get(), 3), 85 - 22 + 5);
}

TEST(RulesContext, HousekeepingAndReset) {
    auto ctx = std::make_unique<tarn_rules_ctx>();
    tarn_ctx_init(ctx.get(), nullptr, nullptr);
    EXPECT_EQ(ctx->look_back, 0);
    tarn_rules_player &p = ctx->players[1];
    p.flags = TARN_PF_REFUSED | TARN_PF_SCORED | TARN_PF_JUDGED | TARN_PF_ACTIVE | TARN_PF_HIT;
    p.combo = 3;
    p.last_pick = 52;
    tarn_beat_housekeeping(ctx.get(), 1);
    EXPECT_EQ(p.flags, TARN_PF_ACTIVE | TARN_PF_HIT);
    EXPECT_EQ(p.combo, 3);
    // On an ordinary beat only the verdict flags went. A new section also ends the active turn,
    // the combo and the last pick, but a hit in progress outlives it.
    ctx->tick_flags = TARN_TF_NEW_SECTION;
    tarn_beat_housekeeping(ctx.get(), 1);
    EXPECT_EQ(p.flags, TARN_PF_HIT);
    EXPECT_EQ(p.combo, 0);
    EXPECT_EQ(p.last_pick, 0);
    p.move = 7;
    p.combo = 2;
    p.flags = TARN_PF_ACTIVE;
    tarn_player_reset(ctx.get(), 1);
    EXPECT_EQ(p.move, 0);
    EXPECT_EQ(p.combo, 0);
    // A reset leaves the judged flag set rather than clearing all flags.
    EXPECT_EQ(p.flags, TARN_PF_JUDGED);
}

}  // namespace
