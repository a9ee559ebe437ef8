// The pause and question windows: one small window of two or three rows with a cursor, used for
// the battle's pause, the Duriv Ivod pause, the prompts that stop a round (exit stage, tutorial
// restart, versus rematch, after a loss, the end of a round) and yes/no questions. The application
// holds one record per kind; an initialiser rewrites the whole record (closed) with its words,
// the screen flow opens it, ticks it with the frame's presses and acts on the choice, and the
// drawer (frontend/pause_draw) draws the open one. Texts are text-table texts, as the console's rows
// where the game executable carries them. Main thread only.
#pragma once
#include <cstdint>

struct tarn_exe;

struct tarn_pause {
    uint8_t open;
    int32_t cursor;       // the row under the cursor, in display order
    uint32_t open_ticks;  // ticks since the window opened
    int32_t x, y, width;  // the window's place
    char first[24];       // display row 0
    char second[16];      // the last display row
    int32_t cue;          // the last tick's UI cue: 35 opened, 31 moved or backed out, 36 confirmed, 0 none
    uint8_t no_pad;       // the console-look window uses the "pause.no_pad" geometry
    uint8_t view;         // the Duriv Ivod variant: confirm acts from the second tick
    uint8_t three_rows;   // a middle row (the prompt variants)
    uint8_t ask;          // a yes/no question
    uint8_t end;          // the end-of-round window
    char middle[24];      // display row 1 of a three-row window
    char question[48];    // the question line of an ask window
    char message[5][80];  // lines shown above an ask window's rows
    int32_t message_count;
    uint8_t skip_allowed;  // the end window's middle row is the skip row
    uint8_t two_rows_only;
    uint8_t manual;  // the middle row is the manual
};

enum tarn_pause_choice {
    TARN_PAUSE_NONE = 0,      // still open, or closed without a choice (the view pause's cancel)
    TARN_PAUSE_FIRST = 1,     // retry, restart tutorial, rematch; the end window's retry
    TARN_PAUSE_LAST = 2,      // quit, exit
    TARN_PAUSE_MIDDLE = 3,    // the prompt's exit stage
    TARN_PAUSE_YES = 4,
    TARN_PAUSE_NO = 5,        // no, or back, in an ask window
    TARN_PAUSE_CONTINUE = 6,  // the end window's continue, or back there
    TARN_PAUSE_SKIP = 7,
    TARN_PAUSE_MANUAL = 8,
};

// The battle pause: "pause.retry" and "pause.quit" at "pause_defaults.battle"; on the PAL and
// NTSC-U editions the place and first row come from the executable when it holds them (exe may
// be null).
void tarn_pause_init(tarn_pause *p, const tarn_exe *exe);
void tarn_pause_init_view(tarn_pause *p, const tarn_exe *exe);
void tarn_pause_init_prompt(tarn_pause *p, const tarn_exe *exe);
void tarn_pause_init_ask(tarn_pause *p, const tarn_exe *exe);
void tarn_pause_init_tutorial(tarn_pause *p, const tarn_exe *exe);
void tarn_pause_init_versus(tarn_pause *p, const tarn_exe *exe);
void tarn_pause_init_loss(tarn_pause *p, const tarn_exe *exe);
void tarn_pause_init_end(tarn_pause *p, const tarn_exe *exe, int skip);
// Makes the middle row the manual ("pause.manual") or empties it.
void tarn_pause_set_manual(tarn_pause *p, int on);
// Adds a message line above an ask window's rows (at most 5; the line is cut to 79 characters).
void tarn_pause_add_message(tarn_pause *p, const char *line);

// Opens the window: on the no row for an ask window, else on row 0; cue 35.
void tarn_pause_open(tarn_pause *p);
// One tick with the tick's presses (game buttons); the choice (0 while open or when closed).
int tarn_pause_tick(tarn_pause *p, uint32_t pressed);
// The number of display rows (2 or 3).
int tarn_pause_rows(const tarn_pause *p);
// The text of display row i, or "".
const char *tarn_pause_row_text(const tarn_pause *p, int i);
