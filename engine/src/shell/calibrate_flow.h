// The calibration screen in the running program (battle/calibrate.h is the screen itself): opened
// over the option pages, fed player 1's presses and ticked on the platform's clock. Main thread.
#pragma once

struct tarn_app;

// Opens the screen with the battle's sound player, else the front end's, at the platform's time;
// 1 when open.
int calibrate_open_app(tarn_app *app);
// While open, the frame's step: player 1's presses (consumed), then the click schedule; answers
// the UI cue the input left (0 none).
int calibrate_turn(tarn_app *app);
// The platform's clock in seconds, the time the screen runs on.
double calibrate_now(void);
