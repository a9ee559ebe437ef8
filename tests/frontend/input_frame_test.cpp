// The frame input: gamepads through the rebinding, the latch, player 2's keys and the battle's
// presses, which count in the first tick of a frame only; through the input turn, the bar's glyph
// slots and the glyph hand that follows the device used last; Duriv Ivod's button word from the
// pad, the game's keys, the MODE keys and its menu's keys.
#include "frontend/input_frame.h"

#include "battle/battle.h"
#include "ui/button_glyphs.h"
#include "shell/dview_shell.h"
#include "settings/input_map.h"
#include "shell/option_flow.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "script/engine_tree.h"
#include "ui/pad_icons.h"
#include "support/loop_env.h"
#include "game/rebind.h"
#include "platform/gamepad.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// A frame with cross pressed and up held: both pads get the press with the held buttons. The
// frame driver spends the gathered presses after its first tick (tests/shell/battle_frame_test).
TEST(InputFrame, TheBattlesPadsArePressesWithTheHeldButtons) {
    tarn_frame_input in{};
    in.p1_pressed = 0x100;
    in.p1_held = 0x110;
    in.p2_pressed = 0x4;
    in.p2_held = 0x4;
    uint32_t pad1 = 0, pad2 = 0;
    tarn_input_battle_pads(&in, 1000, 0, &pad1, &pad2);
    EXPECT_EQ(pad1, 0x110u);
    EXPECT_EQ(pad2, 0x4u);
    EXPECT_EQ(in.first_press_us, 1000u);
    EXPECT_EQ(in.battle_presses, 0x100u);
    EXPECT_EQ(in.battle_presses2, 0x4u);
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
}

// Duriv Ivod's word built as the frame builds it: the pad's held bits through the rebinding, the
// keys through the play bindings (START removed, as in play), then the word from both and the key
// set. Bindings are the default map unless the case rebinds an action.
TEST(InputFrame, DurivIvodsWordFromPadAndKeys) {
    constexpr uint32_t OUT = 0x10000, IN = 0x20000;
    struct item {
        const char *what;
        uint32_t pad;           // tarn_pad_bits held
        std::vector<int> keys;  // key codes held
        int menu, circle_confirms;
        int action, key;  // an action rebound to a key first (-1 none)
        uint32_t word;
    };
    const item cases[] = {
        {"nothing", 0, {}, 1, 0, -1, 0, 0},
        {"r1 zooms out", TARN_PAD_RSHOULDER, {}, 0, 0, -1, 0, OUT},
        {"r2 zooms in", TARN_PAD_RTRIGGER, {}, 0, 0, -1, 0, IN},
        {"start, select, l1, l2 give nothing", TARN_PAD_START | TARN_PAD_BACK | TARN_PAD_LSHOULDER | TARN_PAD_LTRIGGER,
         {}, 1, 0, -1, 0, 0},
        {"MODE < (q) zooms out", 0, {'q'}, 0, 0, -1, 0, OUT},
        {"MODE > (e) zooms in", 0, {'e'}, 0, 0, -1, 0, IN},
        {"both MODE keys", 0, {'q', 'e'}, 1, 0, -1, 0, OUT | IN},
        {"MODE < moved to m", 0, {'m'}, 0, 0, 11, 'm', OUT},
        {"MODE < moved away from q", 0, {'q'}, 0, 0, 11, 'm', 0},
        {"pad cross", TARN_PAD_SOUTH, {}, 0, 0, -1, 0, 0x100},
        {"pad cross with circle confirming is circle", TARN_PAD_SOUTH, {}, 0, 1, -1, 0, 0x2},
        {"pad circle with circle confirming is cross", TARN_PAD_EAST, {}, 0, 1, -1, 0, 0x100},
        {"MOVE 2 key (x) stays cross when circle confirms", 0, {'x'}, 0, 1, -1, 0, 0x100},
        {"MOVE 1 key (c) is circle, menu down", 0, {'c'}, 0, 0, -1, 0, 0x2},
        {"c with the menu up adds CONFIRM's cross", 0, {'c'}, 1, 0, -1, 0, 0x102},
        {"ENTER with the menu down gives nothing", 0, {13}, 0, 0, -1, 0, 0},
        {"ENTER with the menu up is cross", 0, {13}, 1, 0, -1, 0, 0x100},
        {"the arrow keys are play directions", 0, {210, 207}, 0, 0, -1, 0, 0x90},
        {"menu UP moved to i: only with the menu up", 0, {'i'}, 1, 0, 16, 'i', 0x10},
        {"menu UP moved to i, menu down", 0, {'i'}, 0, 0, 16, 'i', 0},
        {"menu RIGHT moved to l: right", 0, {'l'}, 1, 0, 19, 'l', 0x80},
        {"LEVEL SKIP (l2 and select) gives nothing", 0, {'1'}, 1, 0, -1, 0, 0},
        {"PAUSE gives no START", 0, {'p'}, 1, 0, -1, 0, 0},
        {"the menu keys add no square, triangle or start", 0, {' ', 'z', 'p'}, 1, 0, -1, 0, 0x5},
    };
    tarn_settings *settings = tarn_settings_create();
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_input_map map;
        tarn_input_map_default(&map);
        if (c.action >= 0) {
            ASSERT_EQ(tarn_input_map_put(&map, c.action, 0, c.key), 1);
        }
        uint8_t keys[TARN_KEY_SET_BYTES] = {};
        for (int k : c.keys) keys[k >> 3] = (uint8_t)(keys[k >> 3] | 1 << (k & 7));
        tarn_settings_set_menu_confirm(settings, c.circle_confirms);
        const uint32_t pad = map_ctrl(nullptr, c.pad);
        const uint32_t keyed = tarn_input_map_pad(&map, keys, 0) & ~0x8u;
        EXPECT_EQ(tarn_input_dview_word(&map, keys, settings, pad, keyed, c.menu), c.word);
    }
    tarn_settings_destroy(settings);
    // Without bindings or keys only the pad counts.
    EXPECT_EQ(tarn_input_dview_word(nullptr, nullptr, nullptr, 0x4000 | 0x10, 0, 1), OUT | 0x10);
}

struct InputFrameLoop : LoopEnv {
    void key_event(SDL_Keycode sym, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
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

// Duriv Ivod running: held keys and pad buttons reach its word through the frame's input; its
// open window leaves the word 0.
TEST_F(InputFrameLoop, DurivIvodTakesTheModeKeysAndItsMenuKeys) {
    a->view.active = 1;
    a->view.menu = 1;
    a->front_end_on = 0;
    tarn_settings_set_menu_confirm(a->settings, 0);
    key_event(SDLK_q, true);
    key_event(SDLK_RETURN, true);
    turns(1);
    EXPECT_EQ(dview_word(), 0x10000u | 0x100u) << "MODE < zooms out, ENTER confirms on the menu";
    a->view.menu = 0;
    turns(1);
    EXPECT_EQ(dview_word(), 0x10000u) << "without the menu ENTER is no button";
    key_event(SDLK_q, false);
    key_event(SDLK_RETURN, false);
    int32_t pad = plug(1);
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    button(pad, SDL_CONTROLLER_BUTTON_A, 1);
    turns(1);
    EXPECT_EQ(dview_word(), 0x10000u | 0x100u) << "the pad's r1 and cross";
    a->view_pause.open = 1;
    turns(1);
    EXPECT_EQ(dview_word(), 0u) << "the window takes the buttons";
    a->view_pause.open = 0;
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    button(pad, SDL_CONTROLLER_BUTTON_A, 0);
    turns(1);
    EXPECT_EQ(dview_word(), 0u);
    a->view.active = 0;
}

// An option page over the front end does not repeat by itself: a held direction repeats over it
// at the menus' pace (the shipped engine scripts give the system page).
TEST_F(InputFrameLoop, AHeldDirectionRepeatsOverAnOptionPage) {
    engine_tree tree;
    setenv("TARN_ENGINE_SCRIPTS", (std::string(tt::source_dir()) + "/engine/scripts").c_str(), 1);
    engine_tree::reset();
    tarn_page_values_set_settings(a->settings);
    tarn_option_page_set_check(0);
    a->front_end_on = 1;
    tarn_fe_init(&a->fe, nullptr, 1);
    ASSERT_EQ(page_open_app(a, "system"), 1);
    int32_t pad = plug(1);
    turns(1);
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    int moves = 0, last = a->page.cursor;
    for (int i = 0; i < 60 && a->page.open; i++) {
        turns(1);
        if (a->page.cursor != last) moves++;
        last = a->page.cursor;
    }
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
    EXPECT_TRUE(a->page.open);
    EXPECT_GE(moves, 3) << "the press, then repeats while held";
    page_abandon_app(a);
    tarn_staging_release(&a->page.staging);
    tarn_page_values_set_settings(nullptr);
    tarn_option_page_set_check(-1);
    engine_tree::reset();
}

}  // namespace
