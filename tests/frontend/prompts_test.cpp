// Prompts and shortcuts: what ESCAPE does on each screen, when a battle can pause, the end
// windows with and without the finale's skip row, which window takes the presses and what its
// answer does; and through the input turn with virtual gamepads on a headless platform, the pause
// that an unplugged gamepad opens once and the pause that player 2 opens in a versus battle.
#include "frontend/prompts.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/end_frame.h"
#include "shell/front_end.h"
#include "settings/input_map.h"
#include "frontend/slots.h"
#include "game/pause.h"
#include "support/loop_env.h"
#include "support/pixel_box.h"
#include "util/core.h"
#include "support/test_support.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Baseline for the escape and pausable tests: battle and escape_key set, all else zero. A table
// row therefore reads as a difference from plain play.
tarn_escape_facts in_play() {
    tarn_escape_facts f{};
    f.battle = 1;
    f.escape_key = 1;
    return f;
}

// Several rows differ by one field to pin which fact wins. Phase 2 alone gives the end prompt,
// continue_state 1 turns that into cross, and platform_pause on top turns it into nothing.
// Likewise attract with phase 1 gives START although phase 1 alone gives the end prompt, and
// free_state 1 lifts the block that run_end_reported puts on a story run.
TEST(Prompts, WhatEscapeDoes) {
    struct item {
        const char *what;
        // A plain function pointer, so the lambdas in the table must capture nothing. They edit
        // the baseline in place through the reference.
        void (*set)(tarn_escape_facts &);
        int action;
    };
    const item cases[] = {
        {"in play: the pause", [](tarn_escape_facts &) {}, TARN_ESCAPE_START},
        {"after the song: the end prompt", [](tarn_escape_facts &f) { f.phase = 1; }, TARN_ESCAPE_END_PROMPT},
        {"in the finale's result phase", [](tarn_escape_facts &f) { f.phase = 2; }, TARN_ESCAPE_END_PROMPT},
        {"the continue countdown: cross", [](tarn_escape_facts &f) { f.phase = 2; f.continue_state = 1; },
         TARN_ESCAPE_CROSS},
        {"the countdown, from the platform's pause",
         [](tarn_escape_facts &f) { f.phase = 2; f.continue_state = 1; f.platform_pause = 1; }, TARN_ESCAPE_NOTHING},
        {"game over", [](tarn_escape_facts &f) { f.phase = 2; f.continue_state = 2; }, TARN_ESCAPE_NOTHING},
        {"asking to continue", [](tarn_escape_facts &f) { f.phase = 2; f.continue_state = 4; }, TARN_ESCAPE_NOTHING},
        {"the pause already open", [](tarn_escape_facts &f) { f.pause_open = 1; }, TARN_ESCAPE_NOTHING},
        {"the title: the quit question", [](tarn_escape_facts &f) { f.front_end = 1; f.battle = 0; },
         TARN_ESCAPE_QUIT_QUESTION},
        {"the title on a phone: circle", [](tarn_escape_facts &f) { f.front_end = 1; f.phone = 1; },
         TARN_ESCAPE_CIRCLE},
        {"the free-play prompt", [](tarn_escape_facts &f) { f.free_state = 2; }, TARN_ESCAPE_NOTHING},
        {"the versus prompt", [](tarn_escape_facts &f) { f.versus_state = 2; }, TARN_ESCAPE_NOTHING},
        {"the practice result", [](tarn_escape_facts &f) { f.practice_state = 3; }, TARN_ESCAPE_NOTHING},
        {"the manual", [](tarn_escape_facts &f) { f.manual = 1; }, TARN_ESCAPE_CIRCLE},
        {"the attract demo", [](tarn_escape_facts &f) { f.attract = 1; f.phase = 1; }, TARN_ESCAPE_START},
        {"Duriv Ivod", [](tarn_escape_facts &f) { f.dance_view = 1; }, TARN_ESCAPE_START},
        {"the loading page", [](tarn_escape_facts &f) { f.loading = 1; }, TARN_ESCAPE_NOTHING},
        {"a story run that ended", [](tarn_escape_facts &f) { f.run_end_reported = 1; }, TARN_ESCAPE_NOTHING},
        {"a free-play battle after its run", [](tarn_escape_facts &f) { f.run_end_reported = 1; f.free_state = 1; },
         TARN_ESCAPE_START},
        {"the credits: the quit question", [](tarn_escape_facts &f) { f.battle = 0; f.credits = 1; },
         TARN_ESCAPE_QUIT_QUESTION},
    };
    // The rows share one expectation, so the trace is what names the failing row in the output.
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_escape_facts f = in_play();
        c.set(f);
        EXPECT_EQ(tarn_escape_action(&f), c.action);
    }
}

TEST(Prompts, PausableOnlyInPlay) {
    tarn_escape_facts f = in_play();
    EXPECT_TRUE(tarn_pausable(&f));
    // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
    // a type of its own and the braced list has no common element type to loop over.
    for (auto set : {+[](tarn_escape_facts &g) { g.front_end = 1; }, +[](tarn_escape_facts &g) { g.phase = 1; },
                     +[](tarn_escape_facts &g) { g.credits = 1; }, +[](tarn_escape_facts &g) { g.slot_screen = 1; },
                     +[](tarn_escape_facts &g) { g.page = 1; }, +[](tarn_escape_facts &g) { g.pause_open = 1; },
                     +[](tarn_escape_facts &g) { g.free_state = 2; }}) {
        // A fresh baseline on each pass keeps one blocking fact from hiding that the next one
        // fails to block.
        tarn_escape_facts g = in_play();
        set(g);
        EXPECT_FALSE(tarn_pausable(&g));
    }
    // Phase 1 refused the pause in the loop above; with dance_view set the same phase allows it,
    // until dance_view_window says that view already has its window up.
    tarn_escape_facts view = in_play();
    view.dance_view = 1;
    view.phase = 1;
    EXPECT_TRUE(tarn_pausable(&view));
    view.dance_view_window = 1;
    EXPECT_FALSE(tarn_pausable(&view));
}

TEST(Prompts, TheQuitQuestionAnswersYes) {
    tarn_pause quit;
    tarn_pause_init_ask(&quit, nullptr);
    // The question opens on no; moving to yes and confirming answers yes.
    tarn_pause_open(&quit);
    int choice = 0;
    // One tick with nothing pressed, then 0x10 moves from no to yes, then 0x100 confirms. Each
    // pass overwrites choice, so the value checked below is the one returned by the confirming
    // tick.
    for (uint32_t press : {0u, 0x10u, 0x100u}) choice = tarn_pause_tick(&quit, press);
    EXPECT_EQ(choice, TARN_PAUSE_YES);
}

// The rows with two or more windows up chain into one order: import, quit, end, view, free play,
// versus, loss, pause. Each pair is tested with both facts set, so swapping two neighbours in
// tarn_prompt_window fails at least one row.
TEST(Prompts, TheWindowThatTakesThePresses) {
    struct item {
        const char *what;
        void (*set)(tarn_window_facts &);
        int window;
    };
    // free_state and versus_state stand for a prompt only at 2; at 1 the versus battle is still
    // running and no window takes presses. The tutorial fact does not add a window but changes
    // which one free_state 2 names. The closing rows set a window together with a screen that
    // covers it, and the answer must then be none.
    const item cases[] = {
        {"nothing up", [](tarn_window_facts &) {}, TARN_WIN_NONE},
        {"the pause", [](tarn_window_facts &f) { f.pause_open = 1; }, TARN_WIN_PAUSE},
        {"the pause under the manual", [](tarn_window_facts &f) { f.pause_open = f.manual = 1; }, TARN_WIN_NONE},
        {"the loss prompt over the pause", [](tarn_window_facts &f) { f.pause_open = f.loss_open = 1; },
         TARN_WIN_LOSS},
        {"the versus prompt over the loss prompt",
         [](tarn_window_facts &f) { f.versus_state = 2; f.loss_open = 1; }, TARN_WIN_VERSUS},
        {"a versus battle still running", [](tarn_window_facts &f) { f.versus_state = 1; }, TARN_WIN_NONE},
        {"the free-play prompt", [](tarn_window_facts &f) { f.free_state = 2; f.versus_state = 2; }, TARN_WIN_FREE},
        {"the tutorial's prompt", [](tarn_window_facts &f) { f.free_state = 2; f.tutorial = 1; },
         TARN_WIN_TUTORIAL},
        {"Duriv Ivod's window over the prompts", [](tarn_window_facts &f) { f.view_open = 1; f.free_state = 2; },
         TARN_WIN_VIEW},
        {"the end prompt", [](tarn_window_facts &f) { f.end_open = f.view_open = f.pause_open = 1; }, TARN_WIN_END},
        {"the quit question over the end prompt", [](tarn_window_facts &f) { f.quit_open = f.end_open = 1; },
         TARN_WIN_QUIT},
        {"the import question first", [](tarn_window_facts &f) { f.import_open = f.quit_open = 1; },
         TARN_WIN_IMPORT},
        {"the quit question over the front end", [](tarn_window_facts &f) { f.quit_open = f.front_end = 1; },
         TARN_WIN_QUIT},
        {"no battle prompt under the front end", [](tarn_window_facts &f) { f.loss_open = f.front_end = 1; },
         TARN_WIN_NONE},
        {"nor under the credits", [](tarn_window_facts &f) { f.free_state = 2; f.credits = 1; }, TARN_WIN_NONE},
        {"nor under the practice result", [](tarn_window_facts &f) { f.pause_open = f.practice_result = 1; },
         TARN_WIN_NONE},
        {"nor under the slot screen", [](tarn_window_facts &f) { f.versus_state = 2; f.slot_screen = 1; },
         TARN_WIN_NONE},
        {"nor under Duriv Ivod", [](tarn_window_facts &f) { f.pause_open = f.dance_view = 1; }, TARN_WIN_NONE},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        // Unlike the escape cases, these start from all-zero facts, which the first row pins as no
        // window.
        tarn_window_facts f{};
        c.set(f);
        EXPECT_EQ(tarn_prompt_window(&f), c.window);
    }
    // Null is an accepted argument and answers the same as nothing being up.
    EXPECT_EQ(tarn_prompt_window(nullptr), TARN_WIN_NONE);
}

// The same choice number leads to different acts depending on the window and the mode. Choice 2 on
// the pause goes to the menu in a story battle, to the free-play select with free_state 1 and to
// the versus screen with versus_state 1, while on the free-play prompt 2 goes to the menu and 3 to
// the select. Choices 0 and 6 must cause no act.
TEST(Prompts, WhatAnAnswerDoes) {
    struct item {
        const char *what;
        // The rows fill this struct by position, so reordering the fields of tarn_answer_facts
        // would shift the meaning of the numbers in the table.
        tarn_answer_facts facts;
        int act;
    };
    // window, choice, practice state, free-play state, versus state, tutorial
    const item cases[] = {
        {"the loss prompt's retry", {TARN_WIN_LOSS, 1, 0, 0, 0, 0}, TARN_ACT_LOSS_YES},
        {"the loss prompt's quit", {TARN_WIN_LOSS, 2, 0, 0, 0, 0}, TARN_ACT_LOSS_NO},
        {"the pause's retry", {TARN_WIN_PAUSE, 1, 0, 0, 0, 0}, TARN_ACT_RESTART},
        {"the pause's retry in practice", {TARN_WIN_PAUSE, 1, 2, 0, 0, 0}, TARN_ACT_PRACTICE_AGAIN},
        {"the pause's quit in a story battle", {TARN_WIN_PAUSE, 2, 0, 0, 0, 0}, TARN_ACT_TO_MENU},
        {"the pause's quit in practice", {TARN_WIN_PAUSE, 2, 2, 0, 0, 0}, TARN_ACT_TO_MENU},
        {"the pause's quit in free play", {TARN_WIN_PAUSE, 2, 0, 1, 0, 0}, TARN_ACT_TO_FREE_SELECT},
        {"the pause's quit in a versus battle", {TARN_WIN_PAUSE, 2, 0, 0, 1, 0}, TARN_ACT_TO_VERSUS},
        {"the end prompt's quit in free play", {TARN_WIN_END, 2, 0, 1, 0, 0}, TARN_ACT_TO_MENU},
        {"the end prompt's retry", {TARN_WIN_END, 1, 0, 0, 0, 0}, TARN_ACT_RESTART},
        {"the free-play prompt's retry", {TARN_WIN_FREE, 1, 0, 2, 0, 0}, TARN_ACT_RESTART},
        {"the free-play prompt's exit stage", {TARN_WIN_FREE, 3, 0, 2, 0, 0}, TARN_ACT_TO_FREE_SELECT},
        {"the free-play prompt's quit", {TARN_WIN_FREE, 2, 0, 2, 0, 0}, TARN_ACT_TO_MENU},
        {"the tutorial prompt's quit", {TARN_WIN_TUTORIAL, 2, 0, 2, 0, 1}, TARN_ACT_TO_MENU},
        {"the tutorial prompt's restart", {TARN_WIN_TUTORIAL, 1, 0, 2, 0, 1}, TARN_ACT_RESTART},
        {"the versus prompt's rematch", {TARN_WIN_VERSUS, 1, 0, 0, 2, 0}, TARN_ACT_RESTART},
        {"the versus prompt's exit", {TARN_WIN_VERSUS, 2, 0, 0, 2, 0}, TARN_ACT_TO_VERSUS},
        {"no choice", {TARN_WIN_PAUSE, 0, 0, 0, 0, 0}, TARN_ACT_NONE},
        {"a continue", {TARN_WIN_END, 6, 0, 0, 0, 0}, TARN_ACT_NONE},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tarn_prompt_act(&c.facts), c.act);
    }
}

// Adds nothing to LoopEnv. The separate name is needed because GoogleTest does not let TEST and
// TEST_F share one suite name, and Prompts is already used with TEST.
struct PromptsLoop : LoopEnv {};

TEST_F(PromptsLoop, AnUnpluggedGamepadPausesOnce) {
    int32_t pad = plug(1);
    // The loop needs turns to take in the new device. The assertion after it stops the test if it
    // did not, since a gamepad that was never counted cannot be lost.
    turns(3);
    ASSERT_EQ(a->platform.pads.count, 1);
    EXPECT_FALSE(a->pause.open);
    unplug(pad);
    turns(1);
    EXPECT_TRUE(a->pause.open) << "the pause opens on the frame the gamepad went";
    EXPECT_TRUE(a->pause.no_pad);
    // Closed while the gamepad is still away, it stays closed.
    a->pause.open = 0;
    // Many turns with the gamepad still away: the pause has to come from the moment of the loss. A
    // check for a missing gamepad made on each turn would open the window again here.
    turns(60);
    EXPECT_FALSE(a->pause.open);
    // Plugged back and lost again: a new loss pauses again.
    pad = plug(1);
    turns(2);
    EXPECT_FALSE(a->pause.open);
    // The gamepad that came back holds the first player's place again, counted from zero, before
    // it is lost a second time.
    EXPECT_EQ(tarn_pad_player(&a->platform.pads, 0), 0);
    unplug(pad);
    turns(1);
    EXPECT_TRUE(a->pause.open);
}

TEST_F(PromptsLoop, PlayerTwosPauseInAVersusBattleIsTheirs) {
    int32_t one = plug(1), two = plug(2);
    // Players count from zero, so index 1 is player 2. Without this the taps on the second gamepad
    // below would prove nothing about ownership.
    ASSERT_EQ(tarn_pad_player(&a->platform.pads, 1), 1);
    // The battle's state is set by hand instead of being reached through the menus: a versus
    // fight, no story run, and versus_prompt at 1, which leaving must bring back to 0.
    a->fight.versus = 1;
    a->flow.story_run = 0;
    a->versus_prompt = 1;
    turns(2);
    tap(two, SDL_CONTROLLER_BUTTON_START);
    ASSERT_TRUE(a->pause.open);
    EXPECT_TRUE(a->prompts.p2_owner);
    // The window is labelled P2 in red.
    tarn_gfx_begin(a->gfx, 0);
    // The frame was just begun in black, so red found afterwards was drawn by this call. A first
    // value of -1 from rgb_box means the colour is absent: red must be present and yellow must
    // not.
    end_frame_app(a, a->gfx);
    EXPECT_NE(rgb_box(a->gfx, 0xFF0000)[0], -1);
    EXPECT_EQ(rgb_box(a->gfx, 0xFFFF00)[0], -1);
    turns(40);  // past the window's guard
    // Player 1's presses do not reach it; player 2's quit leaves for the versus screen.
    tap(one, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    tap(one, SDL_CONTROLLER_BUTTON_A);
    // Player 1 pressed down and then confirm. A window still open shows that the confirm was
    // ignored, and the cursor still on row 0 shows the same for the direction.
    ASSERT_TRUE(a->pause.open);
    EXPECT_EQ(a->pause.cursor, 0);
    tap(two, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(a->pause.cursor, 1);
    tap(two, SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(a->pause.open);
    EXPECT_TRUE(a->front_end_on);
    // Mode 3 is the versus screen, the same destination the answer table gives for choice 2 on the
    // pause with versus_state 1.
    EXPECT_EQ(a->fe.mode, 3);
    EXPECT_EQ(a->versus_prompt, 0);
}

TEST_F(PromptsLoop, AHeldDirectionRepeatsOverTheEndPrompt) {
    int32_t pad = plug(1);
    tarn_pause_init_end(&a->end_prompt, nullptr, 0);
    tarn_pause_open(&a->end_prompt);
    turns(1);
    // Down moves at the press, then once more 18 ticks later while it is held.
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    turns(1);
    EXPECT_EQ(a->end_prompt.cursor, 1);
    // Counting from the press: 16 more turns are still short of the 18-tick delay and the cursor
    // stays on row 1; the next two reach it and the cursor moves to row 2.
    turns(16);
    EXPECT_EQ(a->end_prompt.cursor, 1);
    turns(2);
    EXPECT_EQ(a->end_prompt.cursor, 2);
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
    // Neither the repeat nor the release of the direction may count as an answer.
    EXPECT_TRUE(a->end_prompt.open);
}

TEST_F(PromptsLoop, TheHelpKeyOverThePauseTurnsTheHelpOnAndOff) {
    int32_t pad = plug(1);
    tarn_pause_open(&a->pause);
    // Read first so that the test does not depend on the default. Comparing with !help relies on
    // the setting being 0 or 1.
    const int help = tarn_settings_menu_help(a->settings);
    tap(pad, SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_EQ(tarn_settings_menu_help(a->settings), !help);
    tap(pad, SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_EQ(tarn_settings_menu_help(a->settings), help);
    // In play, with no window and no help of its own, SELECT is the battle's.
    a->pause.open = 0;
    tap(pad, SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_EQ(tarn_settings_menu_help(a->settings), help);
}

// One key press through the event queue: down for a turn, then up.
void key_tap(LoopEnv &env, SDL_Keycode sym, SDL_Scancode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = code;
    e.key.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    // The turn between the two events matters: pushed together, the press and the release would be
    // handled in the same turn and the key would never be seen held.
    env.turns(1);
    // SDL_PushEvent copies the event into the queue, so the same struct can be changed and pushed
    // again for the release.
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    env.turns(1);
}

TEST_F(PromptsLoop, TheWindowTypeKeySwitchesToAWindowAndBack) {
    auto f11 = [&] { key_tap(*this, SDLK_F11, SDL_SCANCODE_F11); };
    // Type 0 is the window. Starting from 2, the key must go to 0 and then return to 2.
    tarn_settings_set_window_type(a->settings, 2);
    f11();
    EXPECT_EQ(tarn_settings_window_type(a->settings), 0);
    f11();
    EXPECT_EQ(tarn_settings_window_type(a->settings), 2);
    // The platform's own key (alt and enter) does the same.
    a->platform.fullscreen_toggle = 1;
    // This request is a flag on the platform with no key event behind it, so one input step is run
    // directly. The step must clear the flag, or the next one would switch back again.
    ASSERT_EQ(loop_input(a, 1), 0);
    EXPECT_EQ(tarn_settings_window_type(a->settings), 0);
    EXPECT_FALSE(a->platform.fullscreen_toggle);
    // F11 bound to an action is that action's.
    tarn_input_map_set(tarn_settings_input_map(a->settings), 14, 196, -1);
    f11();
    // The type was already 0 before this press; had the key still switched the window, it would
    // now be 2.
    EXPECT_EQ(tarn_settings_window_type(a->settings), 0);
}

TEST_F(PromptsLoop, ChangedSlotsAreAutosavedOutsidePlay) {
    tt::temp_dir dir;
    // The slots are written into a directory made for this test, and the test itself creates and
    // destroys the record that it lends to the app.
    a->slots = tarn_slots_create();
    ASSERT_TRUE(tarn_slots_load(a->slots, dir.path.c_str()));
    ASSERT_TRUE(tarn_slots_select(a->slots, 1));
    // Written straight into the selected slot, so that it differs from what was loaded and there
    // is something to autosave.
    a->slots->slots[1].songs_played = 3;
    const std::string copy = dir / "slot1.bin.autosave";
    // Removes a copy that may exist already, so that finding the file later proves these turns
    // wrote it.
    std::remove(copy.c_str());
    // Not while a round is in play.
    turns(3);
    EXPECT_FALSE(tt::file_exists(copy));
    a->fight.running = 0;
    turns(1);
    EXPECT_TRUE(tt::file_exists(copy));
    // Saving also settles the change mark, so an unchanged slot is not pending any more.
    EXPECT_FALSE(tarn_slots_changed(a->slots));
    tarn_slots_destroy(a->slots);
    // Cleared so that nothing running after the test, the fixture's teardown included, reaches the
    // destroyed record.
    a->slots = nullptr;
}

TEST_F(PromptsLoop, TheLossPromptAnswersTheContinueQuestion) {
    int32_t pad = plug(1);
    struct item {
        const char *what;
        bool retry;
        int continue_state;
        uint8_t back_to_menu;
    } cases[] = {
        {"retry dances the round again", true, 3, 0},
        {"quit is game over, then the menu", false, 2, 1},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases run on the same app, so the state that the first answer changed is put back
        // here. A continue_state of 4 is the question being asked; retry must make it 3 and quit
        // must make it 2, which is game over.
        a->fight.phase = TARN_PHASE_RESULT;
        a->fight.continue_state = 4;
        a->flow.back_to_menu = 0;
        tarn_pause_init_loss(&a->loss_window, nullptr);
        tarn_pause_open(&a->loss_window);
        // A window that has just opened ignores presses for a while, so the turns pass before the
        // first tap.
        turns(31);
        if (!c.retry) tap(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        tap(pad, SDL_CONTROLLER_BUTTON_A);
        EXPECT_FALSE(a->loss_window.open);
        EXPECT_EQ(a->fight.continue_state, c.continue_state);
        EXPECT_EQ(a->flow.back_to_menu, c.back_to_menu);
        // Quitting only raises back_to_menu at this point; the front end itself is not up yet.
        EXPECT_FALSE(a->front_end_on);
    }
}

// The loss prompt over a battle names the screen and counts as a menu: the menu keys (ENTER,
// the CONFIRM action) answer it.
TEST_F(PromptsLoop, TheLossPromptIsAMenuForTheKeys) {
    a->fight.phase = TARN_PHASE_RESULT;
    a->fight.continue_state = 4;
    tarn_pause_init_loss(&a->loss_window, nullptr);
    tarn_pause_open(&a->loss_window);
    turns(31);
    EXPECT_STREQ(a->flow.screen, "loss_prompt");
    // Being counted as a menu is what lets ENTER confirm here, although a battle is still behind
    // the window.
    EXPECT_EQ(menus_up(a), 1);
    key_tap(*this, SDLK_RETURN, SDL_SCANCODE_RETURN);
    EXPECT_FALSE(a->loss_window.open);
    EXPECT_EQ(a->fight.continue_state, 3) << "retry, the first row";
    // One more turn lets the loop name the screen again now that the window is gone.
    turns(1);
    EXPECT_STREQ(a->flow.screen, "battle");
}

TEST_F(PromptsLoop, TheFreePlayPromptsExitStageReturnsToItsSelect) {
    int32_t pad = plug(1);
    a->flow.story_run = 0;
    a->fight.phase = TARN_PHASE_DONE;
    a->free_prompt = 2;
    tarn_pause_init_prompt(&a->free_window, nullptr);
    tarn_pause_open(&a->free_window);
    a->free_window.open_ticks = 30;
    // Setting open_ticks to 30 replaces the wait for the window's guard, so two turns are enough
    // here where other tests run 31 or 40.
    turns(2);
    // Player 1's presses; the middle row is the exit stage.
    tap(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(a->free_window.cursor, 1);
    // The row and the choice number differ: the cursor is on row 1, but the exit stage is choice 3
    // in the answer table, which leads to the free-play select, mode 2.
    tap(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(a->free_window.open);
    EXPECT_TRUE(a->front_end_on);
    EXPECT_EQ(a->fe.mode, 2);
    EXPECT_TRUE(a->fe.free_play);
    EXPECT_EQ(a->free_prompt, 0);
}

// Whether the log holds a line with this text since the given count.
bool logged_since(uint32_t from, const char *text) {
    char line[256];
    // Comparing with != instead of < keeps the walk right if the 32-bit count wraps. It needs a
    // starting value taken earlier from tarn_log_count; a value ahead of the count would walk
    // almost the whole range.
    for (uint32_t i = from; i != tarn_log_count(); i++) {
        int level = 0;
        // An entry that cannot be fetched is skipped, and text beyond the buffer's 255 characters
        // is not found.
        if (tarn_log_get(i, line, sizeof line, &level) && strstr(line, text)) return true;
    }
    return false;
}

TEST_F(PromptsLoop, TheImportQuestionTriesAgainOrGoesToTheMenu) {
    int32_t pad = plug(1);
    a->front_end_on = 1;
    tarn_fe_init(&a->fe, nullptr, 1);
    // Mode 0 is the title. The starting mode matters because the answer no moves on to the menu,
    // mode 1, only as seen from here, while yes must leave it at 0.
    ASSERT_EQ(a->fe.mode, 0);
    tarn_pause_init_ask(&a->ask[1], nullptr);
    import_failed(a, "import.no_disc");
    ASSERT_TRUE(a->ask[1].open);
    EXPECT_EQ(a->ask[1].cursor, 0) << "the cursor starts on yes";
    EXPECT_STREQ(a->ask[1].question, "import.try_again");
    // The count is asserted before the lines are read. The reason given to import_failed sits at
    // index 1, between the fixed heading and the closing hint at index 4.
    ASSERT_EQ(a->ask[1].message_count, 5);
    EXPECT_STREQ(a->ask[1].message[0], "import.failed");
    EXPECT_STREQ(a->ask[1].message[1], "import.no_disc");
    EXPECT_STREQ(a->ask[1].message[4], "settings.import_game_data");
    turns(40);  // past the window's guard
    EXPECT_STREQ(a->flow.screen, "import_prompt");
    // Yes asks the main loop to import again.
    uint32_t from = tarn_log_count();
    tap(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(a->ask[1].open);
    EXPECT_TRUE(a->import_request);
    EXPECT_TRUE(logged_since(from, "import: trying again"));
    EXPECT_EQ(a->fe.mode, 0);
    // No, on the title, opens the menu; no reason leaves its line empty.
    a->import_request = 0;
    // The same window is used for a second failure. With a null reason the line at index 1 stays
    // in the list as an empty string.
    import_failed(a, nullptr);
    EXPECT_STREQ(a->ask[1].message[1], "");
    turns(40);
    // Taken anew so that only lines logged by the second answer are searched.
    from = tarn_log_count();
    tap(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    tap(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(a->ask[1].open);
    EXPECT_FALSE(a->import_request);
    EXPECT_TRUE(logged_since(from, "import: not trying again"));
    EXPECT_EQ(a->fe.mode, 1);
}

TEST_F(PromptsLoop, EscapeAndTheSystemBackKeyOnADesktopAndOnAPhone) {
    struct item {
        const char *what;
        bool phone, menu;
        int key;  // 0 ESCAPE, 1 the system back key, 2 BACKSPACE (the BACK action)
        bool quit_question, pause;
    };
    // The rows set the same key against different devices and places. ESCAPE on the menu's root
    // asks to quit on a desktop but not on a phone, yet in play it pauses on a phone too; the
    // system back key in play pauses on a desktop and does nothing on a phone.
    const item cases[] = {
        {"ESCAPE on the menu's root asks to quit", false, true, 0, true, false},
        {"ESCAPE on a phone's root goes to the background, the menu stays", true, true, 0, false, false},
        {"BACK on a phone's root is spent, its circle too", true, true, 2, false, false},
        {"the system back key in play pauses", false, false, 1, false, true},
        {"on a phone the system back key in play is dropped", true, false, 1, false, false},
        {"ESCAPE in play on a phone pauses", true, false, 0, false, true},
    };
    for (const item &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_settings_set_device(a->settings, c.phone ? 1 : 0, 0);
        ASSERT_EQ(tarn_settings_phone(a->settings), c.phone);
        // The rows share one app, so windows left open by the previous row are closed before the
        // next key.
        a->ask[0].open = a->pause.open = 0;
        a->front_end_on = c.menu;
        if (c.menu) {
            tarn_fe_init(&a->fe, nullptr, 1);
            tarn_fe_open_menu(&a->fe);
            ASSERT_EQ(a->fe.depth, 0);
        }
        turns(1);
        if (c.key == 1)
            key_tap(*this, SDLK_AC_BACK, SDL_SCANCODE_AC_BACK);
        else if (c.key == 2)
            key_tap(*this, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
        else
            key_tap(*this, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        // Extra turns give a late window time to appear, which makes the rows that expect none
        // stricter.
        turns(30);
        EXPECT_EQ(a->ask[0].open, c.quit_question);
        EXPECT_EQ(a->pause.open, c.pause);
        if (c.menu) {
            // The menu must still be up; a key taken as circle would have left the root for the
            // title.
            EXPECT_EQ(a->fe.mode, 1);
        }
    }
}

TEST_F(PromptsLoop, DebugKeysNeverActAndTheConsolesResetRestartsTheBattle) {
    // The debug tools are never available: F5 leaves autoplay alone even with the setting on.
    tarn_settings_set_debug_tools(a->settings, 1);
    // Compared with its own earlier value, so the test holds whether autoplay starts on or off.
    const uint8_t autoplay = a->autoplay_on;
    key_tap(*this, SDLK_F5, SDL_SCANCODE_F5);
    EXPECT_EQ(a->autoplay_on, autoplay);
    // The console's reset restarts a battle in play (the round is reported anew) ...
    a->fight.beat.tick = 300;
    a->round_reported = 1;
    a->dev_console.restart_request = 1;
    turns(1);
    EXPECT_EQ(a->dev_console.restart_request, 0);
    EXPECT_EQ(a->round_reported, 0);
    // A bound below 300 and not an exact zero, since the clock may already move on in the turn
    // that restarts the battle.
    EXPECT_LT(a->fight.beat.tick, 300u);
    // ... and is dropped on the front end.
    a->front_end_on = 1;
    tarn_fe_init(&a->fe, nullptr, 1);
    a->round_reported = 1;
    a->dev_console.restart_request = 1;
    turns(1);
    EXPECT_EQ(a->dev_console.restart_request, 0);
    // Still 1, so no restart took place, and the cleared request above cannot act later once a
    // battle begins.
    EXPECT_EQ(a->round_reported, 1);
}

}  // namespace
