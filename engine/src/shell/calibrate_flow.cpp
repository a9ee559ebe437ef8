// The calibration screen in the running program: opened over the option pages with the round's
// sound player (else the front end's), fed player 1's presses and ticked on the platform's clock.
#include "shell/calibrate_flow.h"
#include "shell/app.h"
#include "shell/battle_sound.h"
#include "battle/calibrate.h"
#include "platform/frame_clock.h"

double calibrate_now(void) { return double(tarn_platform_micros()) / 1e6; }

int calibrate_open_app(tarn_app *a) {
    if (!a) return 0;
    tarn_cue_players *players = tarn_cue_players_get();
    tarn_sfx *player = players->battle ? players->battle : players->front;
    return tarn_calibrate_open(&a->calibrate, a->settings, player, calibrate_now());
}

int calibrate_turn(tarn_app *a) {
    if (!a || !a->calibrate.open) return 0;
    tarn_calibrate_input(&a->calibrate, a->input.p1_pressed);
    a->input.p1_pressed = a->input.p1_held = 0;
    tarn_calibrate_tick(&a->calibrate, &a->platform, calibrate_now());
    return a->calibrate.answer;
}
