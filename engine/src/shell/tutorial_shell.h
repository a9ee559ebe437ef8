// The tutorial in the application shell: the solo start with the looped lesson music, the hold of
// the audio and the clock while a page is up, the wait for the next bar line after a page, the
// explaining camera, the page protocol once a frame with its answers, the presses a page takes,
// the page overlay of the battle picture and what automation scripts see. The tutorial record is
// the application record's. Main thread.
#pragma once
#include <cstdint>

struct tarn_app;
struct tarn_gfx;
struct tarn_auto_tutorial;

// The tutorial runs: its record open, the battle a tutorial, the free prompt state set, the front
// end not showing.
int tutorial_running(const tarn_app *app);
// A page is up or the bar wait is pending: the battle takes no ticks.
int tutorial_wait(const tarn_app *app);
// The tutorial's round asked for its solo part: tutorial_solo runs when the round starts.
void tutorial_request_solo(int on);
int tutorial_solo_requested(void);
// The tutorial's round begins: the record starts, the lesson music loops over the chart's bars.
void tutorial_solo(tarn_app *app);
// Once a tick and once a frame: ends a bar wait that was reached, holds the mixer and the clock
// while a page is up.
void tutorial_hold(tarn_app *app);
// The explaining camera applies (the frame driver's camera override).
int tutorial_camera_applies(const tarn_app *app);
void tutorial_camera(tarn_app *app);
// The page protocol of the frame with the tutorial's input words (then cleared); acts on its answer.
void tutorial_frame_step(tarn_app *app, int ticks);
// What the application does with the tutorial's frame answer: the bar wait, the buttons released,
// the opponent shown (stepping in black: its flash byte 128) or the duel.
void tutorial_answer(tarn_app *app, int answer);
// The frame's battle pads while a page is up: player 1's presses and the confirm go to the
// tutorial and the battle gets none. 1 when the page took them.
int tutorial_take_presses(tarn_app *app, int confirm_key);
// The overlay of the battle picture: the page and the count-in of the bar wait.
void tutorial_picture(tarn_app *app, tarn_gfx *gfx);
// What an automation script sees of the tutorial; 0 when it does not run.
int tutorial_auto_view(const tarn_app *app, tarn_auto_tutorial *out);
