// Prompts, pause and shortcuts: what the escape-like keys do on the screen in focus, which
// question window takes the frame's presses, and what the windows' answers do. The windows are
// the application's tarn_pause records (game/pause.h): the pause, the first yes/no question as the
// quit question, the second as the import question, the end prompt copied from the round's or
// the finale's end window, and the prompts that end free-play, tutorial, versus and lost story
// battles. The rules
// are plain functions over the frame's facts; the application applies them in loop_input
// (shell/front_end.cpp). Main thread.
#pragma once
#include <cstdint>


struct tarn_prompts {
    uint8_t quit_on_front_end;  // the quit question opened on the front end
    uint8_t pad_lost_was;       // player 1's gamepad was lost last frame
    uint8_t p2_owner;           // player 2 opened the pause of a versus battle
    int32_t answer;             // a window's remembered choice, 0 none
    int32_t answer_window;      // the window that gave it (tarn_prompt_window)
};

// The windows that may take a frame's presses, in the order they are asked.
enum tarn_prompt_window {
    TARN_WIN_NONE = 0,
    TARN_WIN_IMPORT = 1,    // the import question
    TARN_WIN_QUIT = 2,      // the quit question
    TARN_WIN_END = 3,       // the end prompt
    TARN_WIN_VIEW = 4,      // Duriv Ivod's window
    TARN_WIN_FREE = 5,      // the free-play prompt
    TARN_WIN_TUTORIAL = 6,  // the same question after a tutorial battle
    TARN_WIN_VERSUS = 7,    // the versus prompt
    TARN_WIN_LOSS = 8,      // the continue question after a lost story battle
    TARN_WIN_PAUSE = 9,     // the battle's pause
};

struct tarn_window_facts {
    uint8_t import_open, quit_open, end_open, view_open, loss_open, pause_open;
    int32_t free_state, versus_state;
    uint8_t tutorial;  // the battle is a tutorial
    // Screens in focus over the battle: its prompts and its pause take no input under them.
    uint8_t front_end, credits, dance_view, practice_result, slot_screen;
    uint8_t manual;  // the manual is open over the pause
};

// The window that takes this frame's presses, TARN_WIN_NONE when none does.
int tarn_prompt_window(const tarn_window_facts *facts);

// What a remembered answer does to the battle.
enum tarn_prompt_act {
    TARN_ACT_NONE = 0,
    TARN_ACT_LOSS_YES = 1,        // the lost round is danced again
    TARN_ACT_LOSS_NO = 2,         // game over; the next front end opens on the menu
    TARN_ACT_PRACTICE_AGAIN = 3,  // the same practice starts again
    TARN_ACT_RESTART = 4,         // the round starts again
    TARN_ACT_TO_MENU = 5,         // the battle is left for the menu
    TARN_ACT_TO_VERSUS = 6,       // ... for the versus screen
    TARN_ACT_TO_FREE_SELECT = 7,  // ... for the free-play dancer select
};

struct tarn_answer_facts {
    int32_t window, choice;  // tarn_prompt_window, tarn_pause_choice
    int32_t practice_state, free_state, versus_state;
    uint8_t tutorial;
};

int tarn_prompt_act(const tarn_answer_facts *facts);


// What ESCAPE (or BACK on the root of the menus) does when no window takes input.
enum {
    TARN_ESCAPE_NOTHING = 0,
    TARN_ESCAPE_CIRCLE = 1,         // a circle press
    TARN_ESCAPE_QUIT_QUESTION = 2,  // the quit question opens
    TARN_ESCAPE_CROSS = 3,          // a cross press (the continue countdown)
    TARN_ESCAPE_START = 4,          // a START press (the pause opens)
    TARN_ESCAPE_END_PROMPT = 5,     // the end prompt opens
};

struct tarn_escape_facts {
    uint8_t front_end, phone, escape_key, platform_pause;
    int32_t free_state, versus_state, practice_state;
    uint8_t manual, credits, loading, slot_screen, page;
    uint8_t attract;
    uint8_t dance_view, dance_view_window;
    uint8_t pause_open;
    uint8_t battle;  // a battle runs
    int32_t phase;   // the battle's phase
    int32_t continue_state;  // 1 counting down, 2 game over, 3 decided, 4 asking
    uint8_t run_end_reported;
};

// The battle can be paused by the PAUSE key.
int tarn_pausable(const tarn_escape_facts *facts);
int tarn_escape_action(const tarn_escape_facts *facts);
