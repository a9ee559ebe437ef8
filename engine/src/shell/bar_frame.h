// The bottom bar's settings for one front-end frame, chosen after the help box has slid and
// before anything draws: which help button the bar offers, the title's prompts, whether the touch
// bar has a back button, the back button's hold ring, and whether the bar takes room from the
// select list (with the select rows and the end gap that follow). The choices are a plain function
// of what the frame knows, so each rule reads in one place; bar_frame gathers the facts from the
// application record and hands the choices to the front-end drawing. Also the rule that lets the
// bar's glyphs be pad pictures once they come out large enough on the output. Then the help area
// the front-end frame draws last, and the battle picture's own help and back-button choices (a
// battle frame sets them every frame, so nothing the front end left in the bar carries over).
// Main thread only.
#pragma once
#include <cstdint>

struct tarn_app;

// What the frame knows about the bar.
struct tarn_bar_facts {
    uint8_t help_key;          // the screen in focus has a help key
    uint8_t slot_icons;        // the slot screen shows a slot's dancer icons
    uint8_t slot_bar_text;     // the slot screen has a bar text
    int32_t menu_help;         // the menu-help setting
    uint8_t touch_device;      // a touch device's platform
    uint8_t title_controller;  // the touch controls act as a pad on the title
    uint8_t start_key;         // a keyboard or a gamepad can press START as well
    uint8_t prompt;            // the quit, end or import prompt is up
    int32_t fe_mode, fe_depth; // the front end's screen and the menu's depth
    uint8_t slot_screen, page, manual;
    int32_t back_hold_ticks;   // the versus screen's back-hold count
    uint8_t touch_bar;         // the touch bar shows this frame
    uint8_t overlay_visible;   // the touch overlay is visible
};

// What the front-end drawing is told.
struct tarn_bar_choice {
    int32_t help_button;  // -1 no help button, else the menu-help setting
    int32_t touch_title;  // 0 the push-start prompt, 1 a touch prompt, 2 both
    int32_t title_push;   // the push prompt shows
    int32_t bar_back;     // the touch bar has a back button
    int32_t hold;         // the back button's hold ring, 0..1000
    int32_t room;         // the bottom bar takes room from the select list
};

void tarn_bar_choose(const tarn_bar_facts *facts, tarn_bar_choice *out);

// Glyphs may be pad pictures when a glyph bar.icon_h high comes out at least 24 pixels high on
// the output: output_h x icon_h >= 24 x draw_h, with a drawing height of at least 1. output_h is
// the flat layer's height, or the frame's pixel height when the layer is off.
int tarn_icon_pictures_on(int output_h, int icon_h, int draw_h);

// The front-end frame's bar step: the facts from the application record, the choices handed to
// the front end and the touch bar, the select list's rows and end gap. help_key: whether the
// screen in focus has a help key this frame.
void bar_frame(tarn_app *app, int help_key);

// The front-end frame's help area, after the screens have drawn: a renaming slot's name and
// percentage in the help box (the bar's middle when a bar is drawn), else the dancer icons of the
// slot the slot screen points at, else the menu help of the screen in focus: in the bar when one
// is drawn and the menu-help setting is on, in the sliding box while it shows (eased above 0)
// when none is. target and text: the frame's help key (null none) and its text.
void bar_help_area(tarn_app *app, const char *target, const char *text, int eased);

// What a battle frame knows about its help and its touch bar.
struct tarn_battle_bar_facts {
    uint8_t help_target;      // a help target: the shown free or tutorial prompt, else the pause
    uint8_t manual;           // the manual is open over the battle
    int32_t menu_help;        // the menu-help setting
    int32_t box_h;            // the help box's height
    uint8_t window;           // a window is on top
    uint8_t window_ask;       // it is a yes/no question
    uint8_t window_end;       // it is an end-of-round window
    uint8_t practice_result;  // the practice result shows
};

// What the battle frame sets.
struct tarn_battle_bar_choice {
    int32_t help_button;  // -1 no help button, else the menu-help setting
    int32_t reserve;      // the room kept for the help box
    int32_t bar_back;     // the touch bar has a back button
    int32_t menu_help;    // the menu help is drawn
};

void tarn_battle_bar_choose(const tarn_battle_bar_facts *facts, tarn_battle_bar_choice *out);

// The battle picture's help and touch-bar step, after the manual and before the frame's end: the
// help reserve, the help button and the touch bar's back button for this frame, then the menu help.
void battle_bar_frame(tarn_app *app);
