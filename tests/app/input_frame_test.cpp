// The frame input: gamepads through the rebinding, the latch, player 2's keys and the battle's
// presses, which count in the first tick of a frame only; through the input turn, the bar's glyph
// slots and the glyph hand that follows the device used last.
#include "app/input_frame.h"

#include "app/battle.h"
#include "app/button_glyphs.h"
#include "app/pad_icons.h"
#include "loop_env.h"
#include "game/rebind.h"
#include "platform/gamepad.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t S = TARN_PAD_SOUTH, E = TARN_PAD_EAST, W = TARN_PAD_WEST, N = TARN_PAD_NORTH;

TEST(InputFrame, MapCtrlThroughTheRebinding) {
    struct item {
        const char *what;
        int32_t pads[3];  // square, circle, triangle
        uint32_t in, out;
    };
    const item cases[] = {
        // The default binding: west square, east circle, north triangle, south cross.
        {"default south", {0x400, 0x200, 0x800}, S, 0x100},
        {"default faces", {0x400, 0x200, 0x800}, W | E | N, 0x7},
        {"kept bits", {0x400, 0x200, 0x800}, 0x8f0f8u | 0x100000u, 0x8f0f8u},
        {"south east west held: north is cross", {(int32_t)S, (int32_t)E, (int32_t)W}, N, 0x100},
        {"south east west held: south is square", {(int32_t)S, (int32_t)E, (int32_t)W}, S, 0x1},
        {"all four held: none is cross", {(int32_t)(S | N), (int32_t)E, (int32_t)W}, N, 0x1},
        {"all four held: south", {(int32_t)(S | N), (int32_t)E, (int32_t)W}, S | E, 0x3},
        {"south free first", {(int32_t)N, (int32_t)E, (int32_t)W}, S | N, 0x101},
        {"east free when south held", {(int32_t)S, (int32_t)N, (int32_t)W}, E, 0x100},
        {"only the first free face", {(int32_t)S, (int32_t)N, (int32_t)0}, W, 0x0},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_rebind rb{};
        for (int i = 0; i < 3; i++) {
            rb.keys[i] = -1;
            rb.pads[i] = c.pads[i];
        }
        EXPECT_EQ(map_ctrl(&rb, c.in), c.out);
    }
    EXPECT_EQ(map_ctrl(nullptr, S | W), 0x101u);  // null is the default binding
}

TEST(InputFrame, TheLatchHoldsAButtonUntilItIsLetGo) {
    tarn_frame_input in{};
    tarn_input_latch_all(&in, 1);
    EXPECT_EQ(in.latch_fresh, 1);
    struct frame {
        uint32_t pressed, held, pressed_out, held_out;
    };
    // Cross is held through the prompt's close, then let go and pressed again; up, pressed after
    // the close, counts at once.
    const frame frames[] = {
        {0x100, 0x100, 0, 0},
        {0x10, 0x110, 0x10, 0x10},
        {0, 0x100, 0, 0},
        {0, 0, 0, 0},  // let go: the latch empties
        {0x100, 0x100, 0x100, 0x100},
    };
    int i = 0;
    for (const frame &f : frames) {
        SCOPED_TRACE(i++);
        uint32_t pressed = f.pressed, held = f.held;
        tarn_input_latch(&in, &pressed, &held);
        EXPECT_EQ(pressed, f.pressed_out);
        EXPECT_EQ(held, f.held_out);
        EXPECT_EQ(in.latch_fresh, 0);
    }
    EXPECT_EQ(in.latch, 0u);
}

TEST(InputFrame, ALatchedButtonLeavesAloneWhileOthersStay) {
    tarn_frame_input in{};
    tarn_input_latch_all(&in, 0);
    uint32_t pressed = 0, held = 0x101;
    tarn_input_latch(&in, &pressed, &held);
    EXPECT_EQ(in.latch, 0x101u);
    pressed = 0;
    held = 0x100;  // square let go, cross still held
    tarn_input_latch(&in, &pressed, &held);
    EXPECT_EQ(in.latch, 0x100u);
    pressed = 0x1;
    held = 0x101;  // square pressed again counts; cross stays dead
    tarn_input_latch(&in, &pressed, &held);
    EXPECT_EQ(pressed, 0x1u);
    EXPECT_EQ(held, 0x1u);
}

TEST(InputFrame, PlayerTwosKeyboardBlock) {
    uint8_t keys[33] = {};
    auto set = [&](int k) { keys[k >> 3] |= (uint8_t)(1 << (k & 7)); };
    EXPECT_EQ(tarn_input_p2_keys(keys), 0u);
    for (int k : {'w', 'a', 's', 'd', 'f', 'g', 'h', 't', 'y'}) set(k);
    EXPECT_EQ(tarn_input_p2_keys(keys), 0x1ffu);
    uint8_t only[33] = {};
    only['t' >> 3] |= (uint8_t)(1 << ('t' & 7));
    EXPECT_EQ(tarn_input_p2_keys(only), 0x100u);
}

TEST(InputFrame, TheBattlesPressesCountInTheFirstTickOnly) {
    auto battle = std::make_unique<tarn_battle>();
    tarn_frame_input in{};
    // A frame with cross pressed and up held: both pads get the press with the held buttons.
    in.p1_pressed = 0x100;
    in.p1_held = 0x110;
    in.p2_pressed = 0x4;
    in.p2_held = 0x4;
    uint32_t pad1 = 0, pad2 = 0;
    tarn_input_battle_pads(&in, 1000, 0, &pad1, &pad2);
    EXPECT_EQ(pad1, 0x110u);
    EXPECT_EQ(pad2, 0x4u);
    EXPECT_EQ(in.first_press_us, 1000u);
    tarn_battle_set_pad(battle.get(), pad1);
    tarn_battle_set_pad2(battle.get(), pad2);
    // The battle's frame runs three ticks: after the first, only the held buttons remain.
    in.p1_held = 0x10;
    in.p2_held = 0;
    uint32_t seen[3];
    for (int tick = 0; tick < 3; tick++) {
        seen[tick] = battle->pad;
        if (tick == 0) tarn_input_first_tick_done(&in, battle.get());
    }
    EXPECT_EQ(seen[0], 0x110u);
    EXPECT_EQ(seen[1], 0x10u);
    EXPECT_EQ(seen[2], 0x10u);
    EXPECT_EQ(battle->pad2, 0u);
    EXPECT_EQ(in.battle_presses | in.battle_presses2, 0u);
}

TEST(InputFrame, PressesGatherOverFramesWithoutATick) {
    tarn_frame_input in{};
    uint32_t pad1 = 0, pad2 = 0;
    in.p1_pressed = 0x1;
    tarn_input_battle_pads(&in, 500, 0, &pad1, &pad2);
    in.p1_pressed = 0x4;
    tarn_input_battle_pads(&in, 900, 0, &pad1, &pad2);  // no tick ran in between
    EXPECT_EQ(pad1, 0x5u);
    EXPECT_EQ(in.first_press_us, 500u);  // the first press's time is kept
    in.p1_pressed = 0;
    tarn_input_battle_pads(&in, 950, 0x100, &pad1, &pad2);  // the finale's CONFIRM key
    EXPECT_EQ(pad1, 0x105u);
    // With nothing gathered the first tick changes nothing.
    tarn_frame_input idle{};
    auto battle = std::make_unique<tarn_battle>();
    battle->pad = 0x20;
    tarn_input_first_tick_done(&idle, battle.get());
    EXPECT_EQ(battle->pad, 0x20u);
}

struct InputFrameLoop : LoopEnv {
    void key(SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.state = SDL_PRESSED;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        turns(1);
        SDL_PushEvent(&e);
        turns(1);
    }
};

TEST_F(InputFrameLoop, TheBarSlotsNameTheBindingsKeys) {
    struct slot {
        int index;
        const char *key;
        int row, swapped;  // the glyph row, and with circle confirming
    } slots[] = {
        {0, "BKSP", 1, 0}, {3, "ENTER", 0, 1}, {4, "Z", 3, 3}, {1, "P", 4, 4},
        {5, "Q", 6, 6},    {6, "E", 7, 7},     {2, "TAB", 5, 5},
    };
    for (int confirm : {0, 1}) {
        tarn_settings_set_menu_confirm(a->settings, confirm);
        turns(1);
        for (const slot &s : slots) {
            SCOPED_TRACE(testing::Message() << "slot " << s.index << " confirm " << confirm);
            const tarn_bar_slot *got = tarn_fe_icon_slot(s.index);
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got->key, s.key);
            EXPECT_EQ(got->row, confirm ? s.swapped : s.row);
        }
    }
}

TEST_F(InputFrameLoop, AKeyAfterAPadPressTurnsTheGlyphsToKeyCaps) {
    int32_t pad = plug(1);
    tap(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(tarn_padicons_scheme()->kind, (uint32_t)TARN_ICONS_PICTURES);
    key(SDLK_x);
    EXPECT_EQ(tarn_padicons_scheme()->kind, (uint32_t)TARN_ICONS_KEYCAPS);
    tap(pad, SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(tarn_padicons_scheme()->kind, (uint32_t)TARN_ICONS_PICTURES);
}

}  // namespace
