// The tutorial's lessons and page protocol over a tutorial battle of the synthetic battle world:
// the record is driven tick by tick with the battle's fields set as the round tick would leave
// them, so each lesson's condition is met exactly.
#include "battle/tutorial.h"

#include <gtest/gtest.h>

#include <memory>

#include "battle/battle.h"
#include "support/battle_world.h"
#include "battle/practice.h"

namespace {

struct tutorial_world {
    battle_world w{TARN_REGION_NTSC};
    std::unique_ptr<tarn_battle> b = std::make_unique<tarn_battle>();
    tarn_tutorial t{};
    int h = 0, o = 1;

    explicit tutorial_world(uint32_t seed = 0) {
        tarn_battle_start_tutorial(b.get(), nullptr, seed, 0, 1);
        tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
        w.watched = b.get();
        b->running = 1;
        b->phase = TARN_PHASE_PLAY;
        h = b->human_side & 1;
        o = 1 - h;
        tarn_tutorial_start(&t, b.get(), seed);
    }
    ~tutorial_world() { tarn_battle_free(b.get()); }

    // One lesson tick with the given tick flags (the clock moved on by one).
    void tick(uint32_t flags = 0) {
        b->beat.tick++;
        b->ctx.tick_flags = flags;
        tarn_tutorial_tick(&t, b.get());
    }
    void confirm() { tick(TARN_TF_CONFIRM); }
    // Frames of one tick until the page reacts; the answer of the frame that did.
    int frame(uint32_t presses = 0, int confirm = 0) { return tarn_tutorial_frame(&t, b.get(), 1, presses, confirm); }
    // Lets the page become fully shown, then presses; the answer of the press.
    int press(uint32_t presses, int confirm) {
        for (int i = 0; i < 20; i++) frame();
        return frame(presses, confirm);
    }
    // Frames until the closing page is gone or replaced; the last answer.
    int closed() {
        int answer = 0;
        for (int i = 0; i < 30 && t.phase == -1 && t.page_shown; i++) answer = frame();
        return answer;
    }
    void duel() {
        tarn_battle_tutorial_duel(b.get());
        b->running = 1;
        b->phase = TARN_PHASE_PLAY;
        tarn_tutorial_duel(&t, b.get());
    }
};

}  // namespace

TEST(Tutorial, DuelAttackFromTheSeed) {
    const struct {
        uint32_t seed;
        int attack;
    } cases[] = {{0, 4}, {16, 5}, {32, 6}, {48, 4}, {15, 4}, {0xfffffff0u, 4 | (0x0fffffff % 3)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(tarn_tutorial_duel_attack(c.seed), c.attack);
    }
    // The partner's attack is queued after attack - 1 confirms: 3 for seed 0, 4 for seed 16.
    for (uint32_t seed : {0u, 16u}) {
        SCOPED_TRACE(seed);
        tutorial_world tw(seed);
        ASSERT_TRUE(tw.w.loaded);
        tw.duel();
        EXPECT_EQ(tw.b->tutorial, 2);
        EXPECT_EQ(tw.t.state, 8);
        int needed = seed == 0 ? 3 : 4, confirms = 0;
        while (tw.t.state == 8 && confirms < 10) {
            tw.tick();
            tw.confirm();
            confirms++;
        }
        EXPECT_EQ(confirms, needed);
        EXPECT_EQ(tw.t.state, 9);
        EXPECT_EQ(tw.b->ctx.queued_move[tw.o], 110);
        EXPECT_EQ(tw.b->ctx.queued[tw.o], 1);
        EXPECT_EQ(tw.b->ctx.players[tw.o].stock, 2);
        EXPECT_EQ(tw.b->tut_no_attack[tw.o], 0);
    }
}

TEST(Tutorial, FacePads) {
    const struct {
        int face;
        uint32_t pad;
    } cases[] = {{1, 0x4}, {2, 0x2}, {4, 0x100}, {8, 0x1}, {0, 0}, {3, 0}, {16, 0}};
    for (const auto &c : cases) EXPECT_EQ(tarn_tutorial_face_pad(c.face), c.pad) << c.face;
}

// Page 0 a bar before beat 0; the page ignores presses until it is shown; closing page 1 brings
// page 2 at once, and page 3 waits for the lesson that shows it.
TEST(Tutorial, LessonPagesAndTheirOrder) {
    tutorial_world tw;
    ASSERT_TRUE(tw.w.loaded);
    tarn_battle *b = tw.b.get();
    tarn_tutorial &t = tw.t;
    int32_t beat0 = (int32_t)tarn_beat_time(&b->beat, 0), bar = (int32_t)tarn_beat_time(&b->beat, 4) - beat0;
    b->beat.tick = (uint32_t)(beat0 - bar - 2);
    tw.tick();
    EXPECT_EQ(t.page_shown, 0);
    tw.tick();
    ASSERT_EQ(t.page_shown, 1);
    EXPECT_EQ(t.page, 0);
    EXPECT_EQ(b->tut_page_up, 1);
    EXPECT_EQ(t.camera_on, 1);
    EXPECT_EQ(b->tut_hud_bits, TARN_TUT_HUD_BAR);

    // No ticks count while a page is up.
    uint32_t tick = b->beat.tick;
    tw.tick(TARN_TF_CONFIRM);
    EXPECT_EQ(t.state, 1);
    (void)tick;
    // A confirm in the first 8 ticks does nothing; later it closes the page, which answers
    // "resume" and is gone once it has faded out.
    for (int i = 0; i < 7; i++) EXPECT_EQ(tw.frame(0, 1), TARN_TUT_NOTHING) << i;
    EXPECT_EQ(t.phase, 1);
    EXPECT_EQ(tw.frame(0, 1), TARN_TUT_RESUME);
    EXPECT_EQ(t.phase, -1);
    EXPECT_EQ(tw.closed(), TARN_TUT_GONE);
    EXPECT_EQ(t.page_shown, 0);
    EXPECT_EQ(b->tut_page_up, 0);

    // State 1: the special lifts the meter cap and sets the meter between thresholds 1 and 2.
    tw.tick();
    EXPECT_EQ(t.state, 1);
    b->ctx.players[tw.h].flags |= TARN_PF_SPECIAL;
    tw.tick();
    EXPECT_EQ(t.state, 2);
    EXPECT_EQ(b->tut_meter_cap, 0);
    EXPECT_EQ(b->ctx.meter[tw.h], (b->data.level_thresh[1] + b->data.level_thresh[2]) / 2);
    EXPECT_EQ(b->tut_meter_floor, b->data.level_thresh[1]);
    b->ctx.players[tw.h].flags = 0;

    // State 2: the next confirm shows page 1; closing it brings page 2 at once.
    tw.confirm();
    ASSERT_EQ(t.page, 1);
    EXPECT_EQ(tw.press(0, 1), TARN_TUT_NOTHING);
    EXPECT_EQ(tw.closed(), TARN_TUT_NOTHING);
    EXPECT_EQ(t.page, 2);
    EXPECT_EQ(t.phase, 1);
    EXPECT_TRUE(b->tut_hud_bits & TARN_TUT_HUD_GAUGE);
    EXPECT_EQ(tw.press(0, 1), TARN_TUT_RESUME);
    EXPECT_EQ(tw.closed(), TARN_TUT_GONE);
    EXPECT_EQ(t.page, -1);

    // Page 3 only after the second row has shown for more than 11 ticks in a row.
    b->prompt_count[tw.h] = 2;
    for (int i = 0; i < 11; i++) tw.tick();
    EXPECT_EQ(t.page_shown, 0);
    b->prompt_count[tw.h] = 1;  // the run breaks
    tw.tick();
    b->prompt_count[tw.h] = 2;
    for (int i = 0; i < 11; i++) tw.tick();
    EXPECT_EQ(t.page_shown, 0);
    tw.tick();
    ASSERT_EQ(t.page_shown, 1);
    EXPECT_EQ(t.page, 3);
    EXPECT_EQ(t.state, 4);
    EXPECT_EQ(b->tut_meter_floor, 0);
}

// The dodge page closes only on the dodge's face button, which queues the dodge; the attack page
// likewise with the attack's.
TEST(Tutorial, DodgeAndAttackPagesTakeTheirFaceButton) {
    tutorial_world tw;
    ASSERT_TRUE(tw.w.loaded);
    tarn_battle *b = tw.b.get();
    tarn_tutorial &t = tw.t;
    tw.duel();
    int dodge = tarn_tutorial_face(b, 170), attack = tarn_tutorial_face(b, 110);
    ASSERT_NE(dodge, 0);
    ASSERT_NE(attack, 0);
    EXPECT_EQ(dodge, (int)tarn_battle_code_face(b, tw.h, 170));

    t.state = 10;
    t.target_tick = (int32_t)b->beat.tick + 3;
    tw.tick();
    tw.tick();
    EXPECT_EQ(t.page_shown, 0);
    tw.tick();
    ASSERT_EQ(t.page, 7);
    EXPECT_EQ(t.press_kind, TARN_TUT_PRESS_DODGE);
    uint32_t pad = tarn_tutorial_face_pad(dodge);
    b->ctx.queued[tw.h] = 0;
    EXPECT_EQ(tw.press(0x100 & ~pad, 1), TARN_TUT_NOTHING);  // confirm and cross do not close it
    EXPECT_EQ(tw.frame(0xffff & ~pad, 1), TARN_TUT_NOTHING);
    EXPECT_EQ(t.phase, 0);
    EXPECT_EQ(b->ctx.queued[tw.h], 0);
    EXPECT_EQ(tw.frame(pad, 0), TARN_TUT_RESUME);
    EXPECT_EQ(b->ctx.queued[tw.h], 1);
    EXPECT_EQ(b->ctx.queued_move[tw.h], 170);
    EXPECT_EQ(tw.closed(), TARN_TUT_GONE);

    // State 11: the confirm hands the attacks to the human.
    tw.confirm();
    EXPECT_EQ(t.state, 12);
    EXPECT_EQ(b->ctx.queued[tw.h], 0);
    EXPECT_EQ(b->ctx.players[tw.h].stock, 2);
    EXPECT_EQ(b->tut_no_attack[tw.h], 0);
    EXPECT_EQ(b->tut_no_attack[tw.o], 1);
    EXPECT_EQ(b->tut_stock_set[tw.o], 1);
    for (int i = 0; i < 200 && !t.page_shown; i++) tw.tick();
    ASSERT_EQ(t.page, 8);
    EXPECT_EQ(t.press_kind, TARN_TUT_PRESS_ATTACK);
    uint32_t apad = tarn_tutorial_face_pad(attack);
    EXPECT_EQ(tw.press(0, 1), TARN_TUT_NOTHING);
    EXPECT_EQ(tw.frame(apad, 0), TARN_TUT_RESUME);
    EXPECT_EQ(b->ctx.queued_move[tw.h], 110);
    tw.closed();

    // A dancer without a face for the attack: the confirm closes the page and queues it.
    b->ladder.dancers[tw.h] = 64;
    EXPECT_EQ(tarn_tutorial_face(b, 110), 0);
    b->ctx.queued[tw.h] = 0;
    b->ctx.queued_move[tw.h] = 0;
    t.state = 12;
    t.target_tick = (int32_t)b->beat.tick + 1;
    tw.tick();
    ASSERT_EQ(t.page, 8);
    EXPECT_EQ(tw.press(0xffff & ~0x100u, 0), TARN_TUT_NOTHING);
    EXPECT_EQ(tw.frame(0, 1), TARN_TUT_RESUME);
    EXPECT_EQ(b->ctx.queued[tw.h], 1);
    EXPECT_EQ(b->ctx.queued_move[tw.h], 110);
}

// After the lessons, an own turn of the duel made only of active-turn picks is a secret route:
// page 11 for a long solo, page 12 for a short one, each once.
TEST(Tutorial, SecretRouteShowsItsPageOnce) {
    tutorial_world tw;
    ASSERT_TRUE(tw.w.loaded);
    tarn_battle *b = tw.b.get();
    tarn_tutorial &t = tw.t;
    tw.duel();
    t.state = 16;
    uint32_t own = (uint32_t)(tw.h + 1) << 2;
    auto turn = [&](int confirms, bool picks) {
        for (int i = 0; i < confirms; i++) {
            tarn_rules_player &pl = b->ctx.players[tw.h];
            pl.flags = picks ? (TARN_PF_SCORED | TARN_PF_ACTIVE) : TARN_PF_SCORED;
            pl.last_pick = picks ? 52 : 0;
            tw.tick(own);
            tw.tick(own | TARN_TF_CONFIRM);
        }
        tw.tick(0);  // the turn ends
    };
    turn(4, false);
    EXPECT_EQ(t.page_shown, 0);
    turn(1, true);  // one pick is not a route
    EXPECT_EQ(t.page_shown, 0);
    turn(4, true);
    ASSERT_EQ(t.page_shown, 1);
    EXPECT_EQ(t.page, 11);
    EXPECT_EQ(tw.press(0, 1), TARN_TUT_RESUME);
    tw.closed();
    turn(4, true);
    EXPECT_EQ(t.page_shown, 0);  // once a tutorial
    turn(2, true);
    ASSERT_EQ(t.page_shown, 1);
    EXPECT_EQ(t.page, 12);
    tw.press(0, 1);
    tw.closed();
    turn(2, true);
    EXPECT_EQ(t.page_shown, 0);
}

// The attack lessons and the solo: stocks kept aside while blocked, released and restored when
// the solo page shows.
TEST(Tutorial, SoloRestoresTheStocks) {
    tutorial_world tw;
    ASSERT_TRUE(tw.w.loaded);
    tarn_battle *b = tw.b.get();
    tarn_tutorial &t = tw.t;
    tw.duel();
    t.state = 13;
    b->ctx.players[tw.h].flags = TARN_PF_ATTACK_SENT;
    tw.confirm();
    EXPECT_EQ(t.state, 14);
    EXPECT_EQ(b->ctx.queued_move[tw.o], -1);
    b->ctx.players[tw.h].flags = 0;
    b->ctx.players[tw.h].stock = 1;
    tw.confirm();
    EXPECT_EQ(t.state, 15);
    EXPECT_EQ(b->ctx.queued[tw.o], 0);
    EXPECT_EQ(b->tut_release, 1);
    EXPECT_EQ(b->tut_stock[tw.h], 1);
    EXPECT_EQ(b->tut_no_attack[tw.h], 1);
    uint32_t own = (uint32_t)(tw.h + 1) << 2, other = (uint32_t)(tw.o + 1) << 2;
    for (int i = 0; i < 20; i++) tw.tick(other);
    EXPECT_EQ(t.page_shown, 0);
    for (int i = 0; i < 9; i++) tw.tick(own);
    EXPECT_EQ(t.page_shown, 0);
    tw.tick(own);
    ASSERT_EQ(t.page, 9);
    EXPECT_EQ(t.state, 16);
    EXPECT_EQ(b->ctx.players[tw.h].stock, 1);
    EXPECT_EQ(b->ctx.players[tw.o].stock, 2);  // never kept: two
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(b->tut_no_attack[s], 0);
        EXPECT_EQ(b->tut_stock[s], -1);
        EXPECT_EQ(b->tut_stock_set[s], 0);
    }
    // Page 9 is followed by page 10.
    EXPECT_EQ(tw.press(0, 1), TARN_TUT_NOTHING);
    EXPECT_EQ(tw.closed(), TARN_TUT_NOTHING);
    EXPECT_EQ(t.page, 10);
}

// The opponent's page shows the opponent's display and the wide view; the "real battle" page
// closing answers the duel.
TEST(Tutorial, OpponentPageAndTheDuel) {
    tutorial_world tw;
    ASSERT_TRUE(tw.w.loaded);
    tarn_battle *b = tw.b.get();
    tarn_tutorial &t = tw.t;
    t.state = 6;
    for (int i = 0; i < 23; i++) tw.tick();
    EXPECT_EQ(t.page_shown, 0);
    tw.tick();
    ASSERT_EQ(t.page, 4);
    EXPECT_TRUE(b->tut_hud_bits & TARN_TUT_HUD_ATTACKS);
    EXPECT_EQ(tw.press(0, 1), TARN_TUT_NOTHING);
    int answer = 0;
    for (int i = 0; i < 30 && t.page == 4; i++) answer = tw.frame();
    EXPECT_EQ(answer, TARN_TUT_OPPONENT);
    EXPECT_EQ(t.page, 5);
    EXPECT_EQ(t.wide_view, 1);
    EXPECT_TRUE(b->tut_hud_bits & TARN_TUT_HUD_OPPONENT);
    EXPECT_EQ(tw.press(0, 1), TARN_TUT_NOTHING);
    EXPECT_EQ(tw.closed(), TARN_TUT_NOTHING);
    EXPECT_EQ(t.page, 6);
    EXPECT_EQ(tw.press(0, 1), TARN_TUT_NOTHING);
    EXPECT_EQ(tw.closed(), TARN_TUT_DUEL);
    EXPECT_EQ(b->tut_page_up, 0);
}
