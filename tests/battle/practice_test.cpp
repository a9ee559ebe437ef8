// Practice rounds and the battle's HUD queries over the synthetic battle world.
#include "battle/practice.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/battle_world.h"

namespace {

// Opens a round at the given level, with the level select showing, on the world's two animation
// sets. The world keeps a raw pointer to the battle in watched, so the battle has to outlive any
// use the world makes of it. The unique_ptr deletes only the struct; tests call tarn_battle_free
// themselves before it goes out of scope.
std::unique_ptr<tarn_battle> practice(battle_world &w, int level) {
    auto b = std::make_unique<tarn_battle>();
    tarn_battle_start_practice(b.get(), nullptr, 5, 0, level);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    w.watched = b.get();
    return b;
}

// Signed, so that it can be subtracted from and compared with the tick counter once that is cast
// to int32_t too.
int32_t btime(const tarn_battle *b, int i) { return int32_t(tarn_beat_time(&b->beat, uint32_t(i))); }

}  // namespace

TEST(Practice, LevelSelect) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    auto b = practice(w, 9);
    EXPECT_EQ(b->ctx.players[0].level, 6);  // clamped
    b = practice(w, 1);
    EXPECT_EQ(b->practice, 1);
    EXPECT_EQ(tarn_practice_select_shown(b.get()), 1);
    // From level 1, five presses of 0x80 climb to 6 and each answers 31. The sixth answers 0 and
    // leaves the level alone, so the return value tells a real move from a press against the end.
    for (int i = 0; i < 5; i++) EXPECT_EQ(tarn_battle_practice_input(b.get(), 0x80), 31) << i;
    EXPECT_EQ(b->ctx.players[0].level, 6);
    EXPECT_EQ(tarn_battle_practice_input(b.get(), 0x80), 0);
    EXPECT_EQ(tarn_battle_practice_input(b.get(), 0x40), 31);
    EXPECT_EQ(b->ctx.players[0].level, 5);
    EXPECT_EQ(tarn_battle_practice_input(b.get(), 0x100), 36);
    EXPECT_EQ(tarn_practice_select_shown(b.get()), 0);
    EXPECT_EQ(tarn_battle_practice_input(b.get(), 0x40), 0);  // chosen: no more input
    EXPECT_EQ(b->ctx.players[0].level, 5);
    tarn_battle_free(b.get());

    // The select closes by itself at the first beat.
    b = practice(w, 2);
    // The limit of 2000 ticks keeps a select that never closes from hanging the test; the check
    // after the loop then fails instead.
    for (int i = 0; i < 2000 && tarn_practice_select_shown(b.get()); i++) tarn_battle_tick(b.get());
    EXPECT_EQ(b->practice_select, 0);
    // One tick of slack, because the loop sees the closed select only after the tick that closed
    // it.
    EXPECT_GE(int32_t(b->beat.tick), btime(b.get(), 0));
    EXPECT_LE(int32_t(b->beat.tick), btime(b.get(), 0) + 1);
    EXPECT_GE(b->prompt_count[0], 1);
    tarn_battle_free(b.get());
}

// A special of required level 6 ending a chain of 7 raises level 3 to 4 with the level-up words;
// at level 7 it does not.
TEST(Practice, SpecialRaisesTheLevel) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    const struct {
        int level, after;
    } cases[] = {{3, 4}, {7, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        auto b = practice(w, 0);
        // Skips the select by hand; the fields below then stand in for a bar just played, so a
        // single practice tick can be judged without playing up to it.
        b->practice_select = 0;
        w.cues.clear();
        tarn_rules_player &pl = b->ctx.players[0];
        pl.level = int16_t(c.level);
        pl.move = 29;
        pl.combo = 7;
        tarn_flags_on(pl, TARN_PF_SPECIAL);
        b->ctx.tick_flags = TARN_TF_CONFIRM;
        // A score carried over from before the bar would keep the result at 5000 or more, so a
        // lower value shows that it was dropped.
        b->ctx.score[0] = 5000;
        tarn_battle_practice_tick(b.get());
        // The tallies below are expected in both cases: at level 7 the special still counts, and
        // only the rise, its cues and its banner are absent.
        EXPECT_EQ(pl.level, c.after);
        EXPECT_EQ(b->practice_bars, 1);
        EXPECT_EQ(b->practice_specials, 1);
        EXPECT_GE(b->practice_good, 1);
        EXPECT_EQ(pl.stock, 2);
        EXPECT_EQ(b->ctx.score[0] >= 0 && b->ctx.score[0] < 5000, true);  // the bar counts alone
        if (c.after > c.level) {
            // Must stop the test on failure, since both entries are indexed below.
            ASSERT_EQ(w.cues.size(), 2u);
            char want[48];
            snprintf(want, sizeof want, "cue 23 0x%x", b->data.combo_effect[3]);
            EXPECT_NE(w.cues[0].find(want), std::string::npos) << w.cues[0];
            EXPECT_NE(w.cues[1].find("cue -1 0x20"), std::string::npos) << w.cues[1];
            EXPECT_EQ(b->levelup_countdown, 59);
            EXPECT_EQ(b->levelup_shown, 1);
        } else {
            EXPECT_TRUE(w.cues.empty());
            EXPECT_EQ(b->levelup_shown, 0);
        }
        tarn_battle_free(b.get());
    }
}

TEST(Practice, RateTotalAndPlayhead) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    auto b = practice(w, 0);
    EXPECT_EQ(tarn_practice_rate(b.get()), 0);
    EXPECT_EQ(tarn_practice_total(b.get()), 0);
    // The queries work from these counters alone, so no round has to be played. Rate: 4 good of 9
    // bars is 44.4, cut to 44. The total of 244 is that rate plus 200 from the points and the
    // special.
    b->practice_bars = 9;
    b->practice_good = 4;
    b->practice_specials = 1;
    b->practice_points = 30000;
    EXPECT_EQ(tarn_practice_rate(b.get()), 44);
    EXPECT_EQ(tarn_practice_total(b.get()), 244);
    // 4 of 8 gives 50, and the total equals it although the points and the special are still set.
    b->practice_bars = 8;  // below 9 bars only the rate counts
    EXPECT_EQ(tarn_practice_total(b.get()), 50);

    // The playhead over the bar that ends at beat 8.
    b->practice_bar_beat = 8;
    // A bar covers the four beats before its end beat, so the one ending at 8 starts at beat 4,
    // where the playhead reads 0.
    int32_t t0 = btime(b.get(), 4), t1 = btime(b.get(), 8);
    b->beat.tick = uint32_t(t0);
    EXPECT_EQ(tarn_practice_playhead(b.get()), 0);
    b->beat.tick = uint32_t(t0 + (t1 - t0) / 2);
    // 85 on an exact half; the two truncations can take up to 2 off an odd bar's middle tick.
    EXPECT_NEAR(tarn_practice_playhead(b.get()), (t1 - t0) % 2 ? 84 : 85, 1);
    b->beat.tick = uint32_t(t1 - 1);
    EXPECT_GE(tarn_practice_playhead(b.get()), 167);
    EXPECT_LT(tarn_practice_playhead(b.get()), 170);
    // The fraction is added to the tick before scaling, and the result is cut only at the end. In
    // a bar of 64 ticks, the last tick plus a half gives 63.5 / 64 x 170 = 168.7, so 168, still
    // short of 170.
    EXPECT_EQ(tarn_practice_playhead_at(b.get(), 0.5f), int((0.5 + (t1 - 1 - t0)) / (t1 - t0) * 170.0));
    tarn_battle_free(b.get());
}

// The bar beat follows the clock once the select has closed, and a face press stores the playhead.
TEST(Practice, BarStepFollowsTheClockAndPresses) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    auto b = practice(w, 0);
    b->practice_select = 0;
    // Just past beat 9 the clock is in the bar of beats 8 to 12, and the bar beat names its end:
    // 12.
    b->beat.tick = uint32_t(btime(b.get(), 9) + 1);
    tarn_battle_practice_bar_step(b.get());
    EXPECT_EQ(b->practice_bar_beat, 12);
    // The step before this one ran without the button, so this one sees a new press. Beat 10 is
    // midway through the bar, which puts the stored playhead near 85.
    b->pad = 0x100;  // cross
    b->beat.tick = uint32_t(btime(b.get(), 10));
    tarn_battle_practice_bar_step(b.get());
    EXPECT_EQ(b->press_playhead, tarn_practice_playhead(b.get()));
    EXPECT_GT(b->press_playhead, 0);
    b->beat.tick = uint32_t(btime(b.get(), 11));
    tarn_battle_practice_bar_step(b.get());  // held, not pressed again
    // Had the held button counted again, the stored value would have moved up to beat 11's
    // playhead and the two would be equal.
    EXPECT_LT(b->press_playhead, tarn_practice_playhead(b.get()));
    tarn_battle_free(b.get());
}

TEST(BattleQueries, StepsEnteredWaitsForTheLookBack) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    auto b = std::make_unique<tarn_battle>();
    tarn_battle_start(b.get(), nullptr, 7, 0, 1, -1);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    for (int i = 0; i < 3000 && b->prompt_count[0] == 0; i++) tarn_battle_tick(b.get());
    // Without a prompt the checks below would say nothing about a running bar.
    ASSERT_GT(b->prompt_count[0], 0);
    int32_t w0 = b->ctx.look_back + b->ctx.press_early;
    // Taken once, before the loop: asking again on later ticks could return a later confirm and
    // move the limit along with the clock.
    int32_t confirm = int32_t(tarn_beat_next_confirm(&b->beat));
    while (int32_t(b->beat.tick) + w0 <= confirm) {
        EXPECT_EQ(tarn_battle_steps_entered(b.get(), 0, 0), 0);
        tarn_battle_tick(b.get());
    }
    EXPECT_EQ(tarn_battle_steps_entered(b.get(), 0, 2), 0);
    EXPECT_EQ(tarn_battle_attack_button_side(b.get(), 0), 1);
    EXPECT_EQ(tarn_battle_attack_button_side(b.get(), 1), 0);
    // Nothing but the practice flag changes here, yet side 0's button side, 1 a moment ago,
    // becomes 0.
    b->practice = 1;
    EXPECT_EQ(tarn_battle_attack_ready(b.get(), 0), 0);
    EXPECT_EQ(tarn_battle_attack_button_side(b.get(), 0), 0);
    tarn_battle_free(b.get());
}

// The face bit of the first enabled slot that lists the code.
TEST(BattleQueries, CodeFace) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    auto b = std::make_unique<tarn_battle>();
    tarn_battle_start(b.get(), nullptr, 7, 0, 1, -1);
    ASSERT_TRUE(b->loaded);
    int found = 0;
    for (int code = 1; code < 120; code++) {
        uint32_t f = tarn_battle_code_face(b.get(), 0, code);
        // Zero means that no enabled slot lists the code. Such codes are skipped, and the count of
        // found ones keeps the loop from passing with nothing tested.
        if (!f) continue;
        found++;
        // Clearing the lowest set bit leaves zero only for a single bit: 0x40 & 0x3F is 0, while
        // 0xC0 & 0xBF is 0x80.
        EXPECT_EQ(f & (f - 1), 0u) << code;  // one bit
    }
    EXPECT_GT(found, 0);
    EXPECT_EQ(tarn_battle_code_face(b.get(), 0, 9999), 0u);
    tarn_battle_free(b.get());
}
