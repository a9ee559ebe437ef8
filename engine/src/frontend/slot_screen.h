// The slot screen: pick one of the six save slots, start a new game in one, copy the current game
// into another, rename a slot on an on-screen keyboard, erase one, and settle a slot whose
// autosave copy holds progress the slot lacks. It works on the slot store and owns only its
// cursors, the name being typed and its requests; the screen flow opens it, feeds it each
// frame's pressed buttons, typed text and pointer picks, then takes its sound and its save and
// autosave requests, and reads the store's current slot again once it has closed. Drawn in the
// disc-art look (the list drawer, or the name-entry grid while typing) or, when that did not
// draw, in a plain look. Main thread only.
//
// The screen flow's calls, each frame while open:
//   tarn_slot_screen_type (while tarn_slot_screen_typing), tarn_slot_screen_input,
//   tarn_slot_screen_point (pointer picks of kind list); then it plays `sound` (0 none), saves the
//   store for `save_request`, autosaves it for `autosave_request`, clears the three, shows the
//   platform keyboard for `keyboard_request`; tarn_slot_screen_draw_art then tarn_slot_screen_draw.
// It opens the screen with tarn_slot_screen_open (the menus' saves entry, --pick-slot) or
// tarn_slot_screen_open_restore (a conflict found while loading).
#pragma once
#include <cstddef>
#include <cstdint>

#include "frontend/slots.h"
#include "gfx/gfx.h"

struct tarn_fe_art;

enum {
    TARN_SLOT_SCREEN_LIST = 0,
    TARN_SLOT_SCREEN_ERASE = 1,
    TARN_SLOT_SCREEN_MENU = 2,
    TARN_SLOT_SCREEN_COPY_OVER = 3,
    TARN_SLOT_SCREEN_RENAME = 4,
    TARN_SLOT_SCREEN_RESTORE = 5,
};

// Actions of the action menu.
enum {
    TARN_SLOT_ACT_LOAD = 0,
    TARN_SLOT_ACT_NEW = 1,
    TARN_SLOT_ACT_COPY = 2,
    TARN_SLOT_ACT_RENAME = 3,
    TARN_SLOT_ACT_ERASE = 4,
    TARN_SLOT_ACT_CANCEL = 5,
};

// The pad buttons (tarn_buttons) the screen reads.
enum : uint32_t {
    TARN_SLOT_BTN_SQUARE = 0x1,
    TARN_SLOT_BTN_CIRCLE = 0x2,
    TARN_SLOT_BTN_TRIANGLE = 0x4,
    TARN_SLOT_BTN_START = 0x8,
    TARN_SLOT_BTN_UP = 0x10,
    TARN_SLOT_BTN_DOWN = 0x20,
    TARN_SLOT_BTN_LEFT = 0x40,
    TARN_SLOT_BTN_RIGHT = 0x80,
    TARN_SLOT_BTN_CROSS = 0x100,
    TARN_SLOT_BTN_L1 = 0x2000,
    TARN_SLOT_BTN_R1 = 0x4000,
};

enum { TARN_SLOT_GRID_ROWS = 4, TARN_SLOT_GRID_COLUMNS = 10, TARN_SLOT_LABEL = 48, TARN_SLOT_VALUE = 16 };

// The on-screen keyboard's character rows and its button row's text keys.
extern const char *const tarn_slot_grid[TARN_SLOT_GRID_ROWS];
extern const char *const tarn_slot_grid_buttons[3];

struct tarn_slot_screen {
    tarn_slots *store;
    int32_t cursor;  // list cursor, slot 0..5
    int32_t state;   // TARN_SLOT_SCREEN_*
    uint8_t open;
    int32_t target;  // slot of the action menu and the questions, -1 none
    int32_t menu;    // menu cursor; in questions the answer (0 no, 1 yes)
    uint8_t closed_by_back;
    uint16_t sound;  // cue of the last input: 257 move or accepted edit, 256 choice, 31 back or refusal
    uint8_t drawn;   // the art look drew this frame
    uint8_t save_request, autosave_request, keyboard_request;
    char text[TARN_SLOT_NAME + 1];
    int32_t text_cursor;             // 0..10
    int32_t key_column, key_row;     // rows 0..3 characters, row 4 the buttons
    int32_t rename_state;            // 0 typing, 1 asking whether to leave, 2 whether to rename
    int32_t percent[TARN_SLOTS];     // -1 empty or unknown
    uint8_t close_after;             // close once the last conflict is settled
    uint32_t rand;                   // for random names; kept from one opening to the next
};

void tarn_slot_screen_open(tarn_slot_screen *screen, tarn_slots *store);
// Opens on the restore question of the store's first conflicting slot; nothing when there is none.
void tarn_slot_screen_open_restore(tarn_slot_screen *screen, tarn_slots *store, int close_after);
void tarn_slot_screen_refresh(tarn_slot_screen *screen);
int tarn_slot_screen_typing(const tarn_slot_screen *screen);
// The slot whose controller icons are shown, or -1.
int tarn_slot_screen_icons_slot(const tarn_slot_screen *screen);
// While renaming: the slot's name and its percentage on two lines; 1 when written.
int tarn_slot_screen_bar_text(const tarn_slot_screen *screen, char *buffer, size_t size);
// The actions the action menu offers for its target, in order; their count.
int tarn_slot_screen_actions(const tarn_slot_screen *screen, int *codes);
// The rows to draw (at most count), the title text and the cursor row; the row count.
int tarn_slot_screen_rows(const tarn_slot_screen *screen, char (*labels)[TARN_SLOT_LABEL], int count, int *cursor,
                          char *title, size_t size);
int tarn_slot_screen_rows_v(const tarn_slot_screen *screen, char (*labels)[TARN_SLOT_LABEL],
                            char (*values)[TARN_SLOT_VALUE], int count, int *cursor, char *title, size_t size);
// One frame's pressed buttons; 1 when handled.
int tarn_slot_screen_input(tarn_slot_screen *screen, uint32_t buttons);
// Typed text and editing keys while renaming; 1 when anything was handled.
int tarn_slot_screen_type(tarn_slot_screen *screen, const char *text, int backspace, int enter, int escape);
// A pointer pick of a row or key index; 1 when it moved a cursor.
int tarn_slot_screen_point(tarn_slot_screen *screen, int index);
// The disc-art look; 1 when it drew (also kept in `drawn`).
int tarn_slot_screen_draw_art(tarn_slot_screen *screen, tarn_gfx *gfx, const tarn_fe_art *art, int tick);
// The plain look, for a frame the art look did not draw.
void tarn_slot_screen_draw(tarn_slot_screen *screen, tarn_gfx *gfx);
