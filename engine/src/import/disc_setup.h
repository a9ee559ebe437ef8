// The disc-setup window: a small 480 x 270 window opened before the game exists, where the player
// drops or browses for a disc image or a pack, picks a disc imported before, or chooses the text
// language. A dropped image is imported with a progress screen (asking first whether an existing
// pack of its edition is made again). The window's turn is a pure step over its state and one
// frame's input, so its focus, menu and hit rectangles are testable without a window.
#pragma once
#include <cstdint>

struct tarn_gfx;
struct tarn_pack_info;

// One frame's input as the window reads it.
struct tarn_setup_input {
    uint8_t up, down, left, right, tab, enter, escape;  // pressed this frame (Enter: Return or Space)
    int32_t x, y;                                       // the pointer in frame coordinates
    uint8_t inside, moved, clicked;
};

// What the step leaves for the window to do.
enum {
    TARN_SETUP_NONE = 0,
    TARN_SETUP_QUIT = 1,      // end with no choice
    TARN_SETUP_BROWSE = 2,    // the file dialog
    TARN_SETUP_PACK = 3,      // choose pack row `arg`
    TARN_SETUP_LANGUAGE = 4,  // choose language `arg` (only when it differs from the current one)
};

struct tarn_setup_view {
    int32_t focus;      // 0 the language button, 1 Browse, 2 + r pack row r
    int32_t packs;      // rows listed
    uint8_t menu_open;  // the language menu
    int32_t menu_row;   // its highlighted row, 0..5
    int32_t language;   // the current text language, 0..5
};

struct tarn_setup_action {
    int32_t kind;
    int32_t arg;
};

tarn_setup_action tarn_disc_setup_step(tarn_setup_view *view, const tarn_setup_input *in);

// After an import (0 imported, 1 the existing pack kept, 2 failed) with the quit flag as it stands:
// the window's result (2 imported, 1 kept, 0 a failure with a quit asked for meanwhile), or -1
// when the window goes on to show the failure. A quit asked for during the import is honoured
// only once it returns, so a finished import is never thrown away.
int tarn_disc_setup_after_import(int import_result, int quit);

// The replace question's turn: selection 0 "Make it again", 1 "Keep it". Answers -1 while
// undecided, else 1 to make the pack again or 0 to keep it.
int tarn_disc_setup_replace_step(int *selection, const tarn_setup_input *in);

// TARN_SETUP_LANG as a language 0..5, or -1 when unset or any other value.
int tarn_disc_setup_env_language(void);

// The two screens the import shows inside the window, drawn as one whole frame into a 480 x 270
// front (the title in the UI font): the replace question with its selection, and the progress
// screen of a step with done of total (a total of 0 or less draws no bar).
void tarn_disc_setup_draw_replace(tarn_gfx *gfx, const tarn_pack_info *info, int selection);
void tarn_disc_setup_draw_progress(tarn_gfx *gfx, const char *text, int done, int total);
