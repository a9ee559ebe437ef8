// The manual in the running program (frontend/manual.h is the screen itself): opened from the
// menus and the practice pause, ticked by the UI ticks and fed player 1's presses while open.
// Main thread.
#pragma once

struct tarn_app;

// Opens the manual over the screen in focus (the disc's ASCII font must be ready); 1 when open.
int manual_open_app(tarn_app *app);
// While open, the frame's step: the page turn ticked by the UI ticks since the last step, then
// player 1's presses (consumed); answers the UI cue the input left (0 none).
int manual_turn(tarn_app *app);
// Draws the open manual when the disc's ASCII font is ready.
void manual_draw_app(tarn_app *app);
// The turn's keeping of the dancer portraits the manual's cards show: loaded while the manual is
// open outside the front end, freed otherwise. Portraits that came with the screen art stay, as
// the screens own them.
void manual_portraits_turn(tarn_app *app);
