// Automation scripts: a Lua file that plays the game frame by frame. The script runs as a
// coroutine in a Lua state of its own (no module directories); once a frame the screen flow hands
// it a view of the game and gets back one frame of input, which it applies like real input. The
// script presses, holds and releases buttons, queues keys, typed text and console lines, touches
// the screen, waits for frames, reads the state, checks expectations and asks for screenshots.
// Failed expectations and script errors are counted; the program ends with status 1 when the
// count is not 0. One script runs at a time (the module keeps it). Main thread only.
#pragma once
#include <cstdint>

struct tarn_battle;
struct tarn_scene;
struct tarn_gfx;

enum {
    TARN_AUTO_KEYS = 7,
    TARN_AUTO_TEXT = 127,
    TARN_AUTO_CONSOLE = 255,
    TARN_AUTO_SHOT = 512,
    TARN_AUTO_TOUCH_BOXES = 16,
};

// Touch states of a frame.
enum { TARN_AUTO_TOUCH_NONE = 0, TARN_AUTO_TOUCH_DOWN = 1, TARN_AUTO_TOUCH_LIFT = 2, TARN_AUTO_TOUCH_MOVE = 3 };

// One frame of input.
struct tarn_auto_frame {
    uint32_t pressed;  // tarn_buttons: new presses this frame
    uint32_t held;
    char keys[TARN_AUTO_KEYS + 1];  // key codes of the keys to press, each one character
    char text[TARN_AUTO_TEXT + 1];
    char console[TARN_AUTO_CONSOLE + 1];  // lines, each ended by a newline
    uint8_t quit;
    char shot[TARN_AUTO_SHOT];  // a screenshot's file name, empty for none
    int32_t touch_state;  // TARN_AUTO_TOUCH_*
    int32_t touch_x, touch_y;  // drawing-space coordinates
};

struct tarn_auto_box {
    char name[16];
    int32_t x, y, w, h;
};

struct tarn_auto_tutorial {
    int32_t page, need, fade, part, hud, frozen;
};

// The open manual's place: its tab and page (from 0), the tab's page count, the turn's ticks left.
struct tarn_auto_manual {
    int32_t tab, page, pages, turn;
};

// Duriv Ivod's menu values.
struct tarn_auto_dview {
    int32_t cursor, speed, preset, camera, playing, free, menu, window;
    int32_t clip, start;  // the dancer's clip and the tick it started at
    int16_t steps[15];
};

// The open option page: its name and title, whether some row lists a setting (the "options"
// screen), the cursor row (from 0) and the row count, the tab (from 0) and tab count, whether a
// question shows or a key is captured; the cursor row's label key, option key, own help key and
// lock reason (null when unlocked); the help key and text of the page in focus (null and "" when
// it has none).
struct tarn_auto_page {
    const char *name, *title;
    uint8_t options;
    int32_t cursor, count, tab, tabs;
    uint8_t asking, capture;
    const char *row_label, *row_option, *row_help, *row_lock;
    const char *help_key, *help_text;
};

// One row of the dancer select's list as the player sees it: the slot it shows, that slot's
// dancer and roster code, whether the dancer is open (named and selectable; a locked row shows
// "?????") and cleared.
struct tarn_auto_sel_row {
    int32_t slot, dancer;
    const char *code;
    uint8_t open, cleared;
};

// What the screen flow shows the script each frame. Pointers may be null.
struct tarn_auto_view {
    uint32_t loop;
    const char *screen;
    const tarn_battle *battle;
    const tarn_scene *scene;
    const char *menu_name;  // null when no menu list is open
    int32_t menu_cursor, menu_bottom, menu_last_y;
    uint8_t select;
    int32_t select_slot, opponent, top;
    int32_t sel_count;                   // the select list's rows
    const tarn_auto_sel_row *sel_rows;  // sel_count rows, in list order
    uint8_t tutorial, roulette;
    const tarn_auto_tutorial *tut;
    const tarn_auto_manual *manual;
    uint8_t versus;
    int32_t vs_phase, vs_stage, vs_hold, vs_tag;
    uint8_t touch_shown;
    int32_t touch_count;
    tarn_auto_box touches[TARN_AUTO_TOUCH_BOXES];
    const tarn_gfx *gfx;
    uint8_t touch_screen;
    int32_t screen_x0, screen_y0, screen_x1, screen_y1;
    uint8_t help;
    const tarn_auto_dview *dview;  // while Duriv Ivod runs
    const tarn_auto_page *page;    // while an option page is open
};

// Loads the script; 1 when it is ready to run (else logged, 0).
int tarn_auto_start(const char *path);
// Fills the frame for this frame; all zero when no script runs.
void tarn_auto_step(const tarn_auto_view *view, tarn_auto_frame *frame);
int tarn_auto_active(void);
// Whether the running script has touched the screen.
int tarn_auto_touches(void);
// Failed expectations plus script errors.
int tarn_auto_failures(void);
// Counts one failure found outside the script (a refused request of its frame), logged by the caller.
void tarn_auto_fail(void);
// Ends the script and frees its state (the failure count stays).
void tarn_auto_stop(void);
// A frame has been drawn: while a script runs, its UI record becomes the one ui() reads and the
// next frame's record starts.
void tarn_auto_frame_drawn(void);
// The tarn_buttons bit of a button name, 0 for none.
uint32_t tarn_auto_button(const char *name);
