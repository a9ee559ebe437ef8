// The option pages in the running program: a page opened from the menus (the "system" and
// "controls" pages at once, any other page on the current slot), fed the frame's presses and newly
// pressed keys while it is open, its one-shot requests served (calibration, the test song and
// sound, stopping them, the touch layout editor, the import, the change of disc), changed
// modifiers handed to the battle and autosaved, its clock stepped once a turn and its picture
// drawn over the front end. The page record lives in the application record. Main thread only.
#pragma once

struct tarn_app;

// Opens the named page; 1 when it opened. A page other than the two system pages needs a current
// slot: without one slot 0 is taken and marked as used.
int page_open_app(tarn_app *app, const char *name);

// The open page's turn: the frame's presses and keys go to the page (consumed when it took them),
// then its request is served. Answers the page's UI cue of the turn, 0 for none.
int page_turn(tarn_app *app);

// Serves one of the page's request codes (1 calibrate .. 8 change disc).
void page_request(tarn_app *app, int request);

// The page's clock: the milliseconds since the last call (0 on the first).
void page_clock(tarn_app *app);

// The page's picture: the list look, else the plain drawing; nothing while calibration covers it.
void page_draw_app(tarn_app *app);

// Closes an open page at once (shutdown), its staged changes discarded.
void page_abandon_app(tarn_app *app);
