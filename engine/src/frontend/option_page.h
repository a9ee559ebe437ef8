// The open option page: a data-driven settings screen whose rows come from the page's menus data
// file ("menus/<name>.bdat" of the engine scripts or the mods) or, for "shaders", from the shader
// effects. The record holds the rows of the current tab filtered for this player and machine, the
// cursor, the tabs, the staged copy of the settings that need an explicit apply, the key bindings
// and the three-button binding being edited, the question shown over the rows, the key capture and
// the one-shot requests and sounds it leaves for the screen flow. Every value goes through the
// option table or the page values; the rows are read again whenever what they depend on changes.
// A record must be zeroed before its first open. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings/input_map.h"
#include "ui/menu_look.h"
#include "frontend/staging.h"
#include "game/rebind.h"
#include "script/pages.h"

struct tarn_mods;
struct tarn_records;
struct tarn_option_ctx;
struct tarn_gfx;
struct tarn_fe_art;
struct tarn_list_row;

enum { TARN_PAGE_TABS = 8, TARN_ASK_ROWS = 8 };

// Question kinds.
enum { TARN_ASK_ACTION = 0, TARN_ASK_KEEP = 1, TARN_ASK_APPLY = 2, TARN_ASK_REPLACE = 3 };

// Requests for the screen flow, read and cleared once a frame.
enum {
    TARN_PAGE_REQ_NONE = 0,
    TARN_PAGE_REQ_CALIBRATE = 1,
    TARN_PAGE_REQ_PLAY_SONG = 2,
    TARN_PAGE_REQ_STOP_SONG = 3,
    TARN_PAGE_REQ_PLAY_SFX = 4,
    TARN_PAGE_REQ_STOP_ALL = 5,
    TARN_PAGE_REQ_TOUCH_LAYOUT = 6,
    TARN_PAGE_REQ_IMPORT = 7,
    TARN_PAGE_REQ_CHANGE_DISC = 8,
};

// Sounds the page leaves for the screen flow: below 256 a sound of the game's banks.
enum { TARN_SOUND_BACK = 31, TARN_SOUND_MENU = 32, TARN_SOUND_CONFIRM_MENU = 36, TARN_SOUND_CONFIRM = 256,
       TARN_SOUND_MOVE = 257 };

// Pad buttons of one tick's new presses.
enum : uint32_t {
    TARN_PAGE_SQUARE = 0x1, TARN_PAGE_CIRCLE = 0x2, TARN_PAGE_TRIANGLE = 0x4, TARN_PAGE_START = 0x8,
    TARN_PAGE_UP = 0x10, TARN_PAGE_DOWN = 0x20, TARN_PAGE_LEFT = 0x40, TARN_PAGE_RIGHT = 0x80,
    TARN_PAGE_CROSS = 0x100, TARN_PAGE_L1 = 0x2000, TARN_PAGE_R1 = 0x4000,
};

struct tarn_option_page {
    uint8_t open;
    char name[24];
    char title[40];
    tarn_page_row rows[TARN_PAGE_ROWS];  // the current tab's rows, in display order
    int32_t count;
    int32_t cursor;
    char tab_names[TARN_PAGE_TABS][40];
    int32_t tab_count, tab;
    int32_t scroll;
    uint8_t asking;            // a question shows over the rows
    uint8_t calibrating;       // the calibration screen is open over the page (the screen flow's)
    int32_t question;          // TARN_ASK_*
    int32_t answer_cursor;
    int32_t countdown;         // milliseconds left of the keep question (10000 when shown)
    uint8_t countdown_running, close_after_keep;
    tarn_staging staging;
    tarn_rebind rebind;        // the three-button binding being edited
    tarn_input_map input;      // the key bindings being edited
    tarn_input_map input_ref;  // ... as they were at open or the last apply
    int32_t capture_action;    // the input action whose key is captured, -1 none
    int32_t key_slot;          // key slot 0 or 1 of input rows, -1 none
    uint8_t capture_skip, capture_ended;
    int32_t replace_action, replace_slot, replace_key;
    uint8_t settings_list;     // some row lists a setting: the page stages and applies
    tarn_mods *mods;           // the slot's game modifiers, or null
    tarn_records *unlocks;     // the slot's clear and unlock record, or null
    uint8_t save_needed;
    int32_t request;           // TARN_PAGE_REQ_*
    uint8_t song_playing;
    int32_t sound_ms, stop_guard_ms;
    tarn_menu_look look;
    int32_t widths[6];         // widest label, choice and range texts, each in the big and the small list font
    int64_t last_slider_sound;  // microseconds
    int32_t sound;             // the sound of this tick, 0 none
    uint8_t drawn;
    uint32_t page_key, rows_hash;
    int32_t reloads;
};

// One line of a question shown as list rows: the text lines first, then the answers.
struct tarn_option_ask_row {
    char text[128];
    uint8_t enabled;
};

int tarn_option_page_open(tarn_option_page *page, const char *name, tarn_mods *mods, tarn_records *unlocks);
// Reads and filters a page's rows into rows (TARN_PAGE_ROWS); their count, 0 for none.
int tarn_option_page_rows(const char *name, const tarn_option_ctx *ctx, int unlocked, tarn_page_row *rows,
                          char *title, size_t title_size);
// The option context of the page: its staged settings (else the live ones), the live settings,
// the reference copy, the binding copy and the key bindings being edited.
tarn_option_ctx tarn_option_page_ctx(tarn_option_page *page);
int tarn_option_page_tab(tarn_option_page *page, int tab);
void tarn_option_page_refresh(tarn_option_page *page);
void tarn_option_page_follow(tarn_option_page *page);
void tarn_option_page_reload(tarn_option_page *page);
int tarn_option_page_selectable(const tarn_option_page *page, int row);
int tarn_option_page_all_unlocked(const tarn_records *unlocks);
// -1 reads TARN_STRICT_DATA on first use, 0 off, 1 on.
void tarn_option_page_set_check(int check);

// Questions, actions and closing.
int tarn_option_page_asking_rows(const tarn_option_page *page, tarn_option_ask_row *rows, char *title,
                                 size_t title_size, int *lines);
void tarn_option_page_answer(tarn_option_page *page, int choice);
void tarn_option_page_run(tarn_option_page *page, int row);
// The back press: circle (1) or the stop press, triangle (0); 1 when it acted.
int tarn_option_page_back(tarn_option_page *page, int circle);
int tarn_option_page_keys_apply(tarn_option_page *page);
void tarn_option_page_tick(tarn_option_page *page, int ms);
int tarn_option_page_pending(const tarn_option_page *page);
int tarn_option_page_playing(const tarn_option_page *page);
void tarn_option_page_abandon(tarn_option_page *page);
void tarn_option_page_close(tarn_option_page *page);

// Input. keys is a bit set of this tick's newly pressed key codes (bit k of byte k / 8), key_count
// the number of codes it covers.
int tarn_option_page_input(tarn_option_page *page, uint32_t buttons, const uint8_t *keys, int key_count);
int tarn_option_page_point(tarn_option_page *page, int row);
int tarn_option_page_point_place(tarn_option_page *page, int row, int slot);
int tarn_option_page_tap(tarn_option_page *page, int row, int touch);
int tarn_option_page_choose(tarn_option_page *page, int row, int choice);
int tarn_option_page_slide(tarn_option_page *page, int row, int permille);
int tarn_option_page_slide_sound(tarn_option_page *page, int64_t now_us);
int tarn_option_page_key_row(const tarn_option_page *page, int row);
void tarn_option_page_cancel_capture(tarn_option_page *page);
int tarn_option_page_pointer_shut(tarn_option_page *page, int held);
// Steps a row's value by direction (wrapping or clamping); 1 when it changed.
int tarn_option_page_step(tarn_option_page *page, const tarn_page_row *row, int direction, int wrap);
// A row's current value: its option's position (or number), else its page value.
int tarn_option_page_value(tarn_option_page *page, const tarn_page_row *row);
// Writes a row's value through the option table or the page values and tells its script.
void tarn_option_page_set_value(tarn_option_page *page, const tarn_page_row *row, int value);
// Every tab's rows of the page, read afresh into rows (TARN_PAGE_ROWS); their count.
int tarn_option_page_all_rows(tarn_option_page *page, tarn_page_row *rows);

// Drawing. The plain drawing's geometry.
struct tarn_option_layout {
    int32_t line, margin, mark_x, value_x, value_cells, title_y, first_row_y, footer_y, rows_per_page, row_step;
    uint8_t two_line;  // the value goes on the line under the label
};

// The page's rows, or its question's lines and answers, as list rows (owned by the drawing
// buffers until the next call); their count, the title and the cursor row.
int tarn_option_page_shown(tarn_option_page *page, tarn_list_row **rows, const char **title, int *cursor);
// A slider's place 0..1000 of m on low..high (0 when high is not above low).
int tarn_option_page_permille(int m, int low, int high);
// Through the list look with the page's look, tabs and widths; 1 when it drew.
int tarn_option_page_draw_art(tarn_option_page *page, tarn_gfx *gfx, const tarn_fe_art *art, int tick);
// The plain drawing, only when the list look did not draw this frame.
void tarn_option_page_draw(tarn_option_page *page, tarn_gfx *gfx);
void tarn_option_page_layout(int width, int height, tarn_option_layout *out);
