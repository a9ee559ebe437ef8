// The front end before a battle: the title, the script-driven menus, the dancer select and the
// versus grid, as one record ticked once a game tick. The screen flow writes a few input fields
// (held buttons, hover, frame fraction, quick slides, pointer back and stage pick), calls
// tarn_fe_tick2 for each elapsed tick, plays the cue the tick leaves and turns a non-zero result
// into a battle, a page, the saves screen or the manual. Drawers only read the record, through the
// drawn-state copies. The menu rows come from the one menu source the content side installs.
// Main thread only.
#pragma once
#include <cstdint>

#include "game/fe_anim.h"
#include "game/rebind.h"
#include "script/menus.h"

struct tarn_records;

// (user, list name, the two menu flag bytes, rows out, capacity, title out of 28 characters) ->
// the row count, -1 when there is no such list.
typedef int (*tarn_fe_menu_source_fn)(void *user, const char *name, const uint8_t *flags, tarn_menu_row *rows,
                                      int capacity, char *title);

void tarn_fe_set_menu_source(tarn_fe_menu_source_fn fn, void *user);
// The installed source (null for none), with its user pointer when one is asked for.
tarn_fe_menu_source_fn tarn_fe_menu_source(void **user);

enum tarn_fe_result {
    TARN_FE_NONE = 0,
    TARN_FE_STORY = 1,
    TARN_FE_PRACTICE = 2,
    TARN_FE_FREE_PLAY = 3,
    TARN_FE_TUTORIAL = 4,
    TARN_FE_DANCE_VIEW = 5,
    TARN_FE_SAVES = 6,
    TARN_FE_SYSTEM = 7,
    TARN_FE_CONTROLS = 8,
    TARN_FE_SCRIPT = 9,
    TARN_FE_VERSUS = 11,
    TARN_FE_PAGE = 12,
    TARN_FE_MANUAL = 13,
};

// Game buttons of a tick's presses.
enum {
    TARN_FE_BACK = 0x2,
    TARN_FE_START = 0x8,
    TARN_FE_UP = 0x10,
    TARN_FE_DOWN = 0x20,
    TARN_FE_LEFT = 0x40,
    TARN_FE_RIGHT = 0x80,
    TARN_FE_CONFIRM = 0x100,
    TARN_FE_SELECT = 0x1000,
    TARN_FE_SHOULDERS = 0x6000,
};

enum { TARN_FE_ROWS = 16, TARN_FE_STACK = 6, TARN_FE_SLOTS = 64, TARN_FE_STAGES = 21 };

struct tarn_fe_stacked {
    char name[24];
    int32_t cursor;
};

struct tarn_fe {
    int32_t mode;  // 0 title, 1 menu, 2 dancer select, 3 versus grid
    uint32_t mode_ticks;
    int32_t title_fade;
    uint8_t title_blink;
    int32_t blink_counter;
    uint8_t title_leaving;
    uint8_t title_start_cue;

    // menu
    char list_name[24];
    char list_title[28];
    int32_t row_count;
    tarn_menu_row rows[TARN_FE_ROWS];
    int32_t cursor;
    int32_t depth;
    tarn_fe_stacked stack[TARN_FE_STACK];
    int32_t script_row;
    char page_name[24];
    uint8_t pending_select;
    uint8_t list_changed;
    tarn_menu_intro menu_intro;
    uint8_t menu_to_title;
    uint8_t select_to_title;

    // dancer select
    int32_t select_mode;  // 1 story or free play, 3 practice or tutorial, 4 dance view
    int32_t cursor0;
    uint8_t costume;
    int32_t dancer0;
    uint8_t free_play;
    int32_t side_state;  // 0 side 0 chooses, 1 side 1 chooses, 2 the roulette
    int32_t cursor1;
    int32_t dancer1;
    uint8_t tutorial;
    int32_t roulette_left, roulette_steps, roulette_delay;

    int32_t hover;  // input: slot, cell or row under the pointer, -1 none
    uint8_t hover_moved;
    uint8_t hover_cue;

    int32_t scroll_px, top_row, last_cursor_row, rows_shown;
    int32_t end_gap;        // input
    int32_t scroll_request; // input
    int32_t swipe[2];       // input

    tarn_sel_intro sel_intro;
    tarn_sel_slide slides[2];
    float frame_fraction;  // input

    uint8_t prev_was_select;
    tarn_sel_intro prev_sel_intro;
    tarn_sel_slide prev_slides[2];
    tarn_menu_intro prev_menu_intro;
    tarn_vs_intro prev_vs_intro;

    uint8_t slide_back[2];
    uint8_t quick_slides;  // input
    int32_t intro_serial;
    uint8_t confirm_cue;
    uint8_t cue36;
    uint8_t cue31;
    int32_t music_fade;
    uint32_t held[2];  // input
    tarn_dir_repeat repeat;
    const tarn_records *records;
    uint8_t two_pads;
    int32_t cue;           // output
    int32_t select_sound;  // output
    int32_t anim_cue;

    // versus grid
    int32_t cell[2];
    uint8_t refused;
    uint8_t no_dancers;
    int32_t page;
    int32_t vs_state[2];  // 0 choosing a dancer, 1 choosing the stage, 2 ready
    int32_t stage;
    tarn_vs_intro vs_intro;
    int32_t stage_chooser;
    uint8_t backed_out[2];
    int32_t back_order[2];
    uint8_t back_held;  // input: the pointer holds back
    int32_t back_ticks;
    int32_t stage_pick;  // input
    int32_t pulse_ticks[2], pulse_phase[2];
    int32_t stage_pulse_ticks, stage_pulse_phase;
    int32_t vs_dancer[2];
    int32_t vs_stage;
    int32_t vs_costume[2];

    uint8_t attract;
    uint32_t pad2;  // pad 2's presses for the one tick
};

void tarn_fe_init(tarn_fe *fe, const tarn_records *records, int two_pads);
int tarn_fe_tick(tarn_fe *fe, uint32_t pressed);
int tarn_fe_tick2(tarn_fe *fe, uint32_t pressed, uint32_t pressed2);
void tarn_fe_set_title_fade_out(int on);
void tarn_fe_set_two_pads(tarn_fe *fe, int on);
int tarn_fe_dancer(const tarn_fe *fe);
// The song the screen plays, -1 none: the edition's menu song in the menus, its select song in
// the versus grid and in the select of story and free play, song 12 in the other selects. On a
// Western edition with an asset language L other than 0, an edition song n becomes n + 2L when
// the song table has that song.
int tarn_fe_song(const tarn_fe *fe);
void tarn_fe_select_song_ended(tarn_fe *fe);
void tarn_fe_drawn_menu(const tarn_fe *fe, tarn_menu_intro *out);
void tarn_fe_drawn_select(const tarn_fe *fe, tarn_sel_intro *intro_out, tarn_sel_slide *slides_out);
void tarn_fe_drawn_vs(const tarn_fe *fe, tarn_vs_intro *out);

// Menus.
void tarn_fe_open_menu(tarn_fe *fe);
// The end of a select or versus exit: back to the title when the exit was asked for by the song's
// end (the select-to-title byte, taken and cleared), else the menu opens as from the title.
void tarn_fe_leave_screen(tarn_fe *fe);
int tarn_fe_perform(tarn_fe *fe, int code, const char *name);
const tarn_menu_row *tarn_fe_script_row(const tarn_fe *fe);

