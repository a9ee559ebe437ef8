// The frozen turn's decisions: when the console screen stands in for the still, which turns
// present, the key copy without the bound keys, the step key's 300 ms and 100 ms repeat, the
// console's keys and what unfreezes, the still presented and the nap.
#include "shell/frozen_turn.h"

#include "devtools/console.h"
#include "settings/input_map.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void put(uint8_t *set, int key) { set[key >> 3] = (uint8_t)(set[key >> 3] | 1u << (key & 7)); }

}  // namespace

TEST(FrozenTurn, ConsoleScreenNeedsALayerAWindowAndNoFrontEndOrAutomation) {
    const struct {
        int front_end, automation, layer, w, h, want;
    } cases[] = {
        {0, 0, 1, 1280, 960, 1}, {1, 0, 1, 1280, 960, 0}, {0, 1, 1, 1280, 960, 0},
        {0, 0, 0, 1280, 960, 0}, {0, 0, 1, 0, 960, 0},    {0, 0, 1, 1280, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.front_end << c.automation << c.layer << " " << c.w << "x" << c.h);
        EXPECT_EQ(tarn_freeze_console_screen(c.front_end, c.automation, c.layer, c.w, c.h), c.want);
    }
}

TEST(FrozenTurn, PresentsEveryThirtiethTurnAndOnAChange) {
    const struct {
        int turn, changed, want;
    } cases[] = {{0, 0, 1}, {1, 0, 0}, {29, 0, 0}, {30, 0, 1}, {31, 0, 0}, {59, 0, 0}, {60, 0, 1}, {31, 1, 1}, {7, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.turn);
        EXPECT_EQ(tarn_freeze_presents(c.turn, c.changed), c.want);
    }
}

TEST(FrozenTurn, KeyCopyLosesTheBoundKeysAndIsEmptyWithoutTheTools) {
    tarn_input_map map;
    tarn_input_map_default(&map);
    // A key the default map binds, found by asking the map, and keys it leaves free.
    int bound = -1;
    for (int k = 0; k < TARN_KEY_COUNT && bound < 0; k++)
        if (tarn_input_map_bound(&map, k)) bound = k;
    ASSERT_GE(bound, 0);
    const int free_keys[] = {TARN_DEBUG_KEY_F9, 104, 110, 190};
    uint8_t pressed[TARN_KEY_SET_BYTES] = {};
    put(pressed, bound);
    for (int k : free_keys) {
        ASSERT_FALSE(tarn_input_map_bound(&map, k)) << k;
        put(pressed, k);
    }
    uint8_t copy[TARN_KEY_SET_BYTES];
    memset(copy, 0xff, sizeof copy);
    tarn_freeze_key_copy(pressed, &map, 1, copy);
    EXPECT_FALSE(tarn_key_in(copy, bound));
    int count = 0;
    for (int k = 0; k < TARN_KEY_COUNT; k++) count += tarn_key_in(copy, k);
    EXPECT_EQ(count, 4);
    for (int k : free_keys) EXPECT_TRUE(tarn_key_in(copy, k)) << k;
    // Without the debug tools no key acts.
    tarn_freeze_key_copy(pressed, &map, 0, copy);
    for (uint8_t b : copy) EXPECT_EQ(b, 0);
}

TEST(FrozenTurn, StepKeyRepeatsAfter300ThenEvery100Milliseconds) {
    tarn_step_key key{};
    const struct {
        uint64_t ms;
        int pressed, held, want;
    } turns[] = {
        {1000, 1, 1, 1},                    // the press steps at once
        {1016, 0, 1, 0}, {1299, 0, 1, 0},   // held: nothing before 300 ms
        {1300, 0, 1, 1},                    // the first repeat
        {1350, 0, 1, 0}, {1399, 0, 1, 0},   //
        {1400, 0, 1, 1}, {1500, 0, 1, 1},   // then every 100 ms
        {1520, 0, 0, 0},                    // let go
        {2000, 0, 1, 0},                    // held again without a press: no step
        {2100, 1, 1, 1}, {2300, 0, 1, 0},   // a new press waits its 300 ms again
        {2400, 0, 1, 1},
    };
    for (const auto &t : turns) {
        SCOPED_TRACE(t.ms);
        EXPECT_EQ(tarn_step_key_fires(&key, t.pressed, t.held, t.ms * 1000), t.want);
    }
    EXPECT_EQ(tarn_step_key_fires(nullptr, 1, 1, 0), 0);
}

TEST(FrozenTurn, ConsoleKeysOpenCloseAndUnfreeze) {
    const struct {
        const char *what;
        int open, console_key, escape, f9, h, interactive, pause;
        tarn_freeze_console want;  // open, pause, unfreeze, edit, toggle_overlay
    } cases[] = {
        {"the console key opens", 0, 1, 0, 0, 0, 1, 0, {1, 0, 0, 0, 0}},
        {"not with Escape in the same turn", 0, 1, 1, 0, 0, 1, 0, {0, 0, 0, 0, 0}},
        {"H toggles the overlay of a closed console", 0, 0, 0, 0, 1, 1, 0, {0, 0, 0, 0, 1}},
        {"F9 of a closed console is the debug poll's", 0, 0, 0, 1, 0, 1, 0, {0, 0, 0, 0, 0}},
        {"the console key closes", 1, 1, 0, 0, 0, 1, 0, {0, 0, 0, 0, 0}},
        {"Escape closes", 1, 0, 1, 0, 0, 1, 0, {0, 0, 0, 0, 0}},
        {"closing a console that holds the game unfreezes", 1, 0, 1, 0, 0, 1, 1, {0, 0, 1, 0, 0}},
        {"an open console edits, H is typed", 1, 0, 0, 0, 1, 1, 0, {1, 0, 0, 1, 0}},
        {"F9 in an interactive console unfreezes", 1, 0, 0, 1, 0, 1, 0, {1, 0, 1, 1, 0}},
        {"F9 in a scripted console holds the game", 1, 0, 0, 1, 0, 0, 0, {1, 1, 0, 1, 0}},
        {"F9 again lets the hold go", 1, 0, 0, 1, 0, 1, 1, {1, 0, 0, 1, 0}},
        {"opening does not toggle the overlay", 0, 1, 0, 0, 1, 1, 0, {1, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_freeze_console r = tarn_freeze_console_rules(c.open, c.console_key, c.escape, c.f9, c.h, c.interactive, c.pause);
        EXPECT_EQ(r.open, c.want.open);
        EXPECT_EQ(r.pause, c.want.pause);
        EXPECT_EQ(r.unfreeze, c.want.unfreeze);
        EXPECT_EQ(r.edit, c.want.edit);
        EXPECT_EQ(r.toggle_overlay, c.want.toggle_overlay);
    }
}

TEST(FrozenTurn, StillAndNap) {
    EXPECT_EQ(tarn_freeze_still(0, 0), 1);
    EXPECT_EQ(tarn_freeze_still(1, 0), 0);
    EXPECT_EQ(tarn_freeze_still(0, 1), 0);
    EXPECT_EQ(tarn_freeze_nap_ms(1, 1), 1);
    EXPECT_EQ(tarn_freeze_nap_ms(1, 0), 16);
    EXPECT_EQ(tarn_freeze_nap_ms(0, 1), 16);
}
