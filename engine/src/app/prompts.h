// Prompts, pause and shortcuts: what the escape-like keys do on the screen in focus, which
// question window takes the frame's presses, and what the windows' answers do. The windows are
// the application's tarn_pause records (game/pause.h): the pause, the first yes/no question as the
// quit question, and the end prompt copied from the round's or the finale's end window. The rules
// are plain functions over the frame's facts; the application applies them in loop_input
// (app/front_end.cpp). Main thread.
#pragma once
#include <cstdint>


struct tarn_prompts {
    uint8_t quit_on_front_end;  // the quit question opened on the front end
    uint8_t pad_lost_was;       // player 1's gamepad was lost last frame
    int32_t answer;             // the pause window's remembered choice, 0 none
};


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
