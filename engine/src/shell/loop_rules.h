// The main loop's decisions as plain functions of what the turn knows, so that each rule reads in
// one place and is tested without a window: whether a turn is skipped, how many game ticks it
// gets, which turn is shot, when --frames ends the run, the frame-rate counter and the flat
// layer's size.
#pragma once
#include <cstdint>

// What a turn knows when it decides whether anything needs doing.
struct tarn_turn_facts {
    uint8_t headless, shot, frozen, events, automation, help_moving, input_pending, animates;
    int32_t game_ticks;
};
// 1 when the turn does nothing: not headless, no --shot, no game ticks, not frozen, no event in the
// last pump, no automation, no help box moving, no input pending and a screen that does not
// animate by itself.
int tarn_turn_skipped(const tarn_turn_facts *facts);

// Interpolation (a picture between game ticks) is allowed unless the console look runs at 55 Hz
// or more, the run is headless, has a --shot, is frozen, has a step pending or a speed other than 1.
int tarn_interpolation_allowed(int console_look, int render_hz, int headless, int shot, int frozen, int step_pending,
                               int speed);

// The ticks a turn counts from the n the frame wait answered: 1 for a --shot with a shot frame or a
// speed of 0 ("max"); otherwise n times the speed (a speed below 2 counts as 1).
int tarn_turn_ticks(int n, int shot_with_frame, int speed);

// The freeze's single steps: while steps remain each turn gets exactly 1 tick and the last one
// asks to freeze again; otherwise a pending refreeze freezes (0 ticks, the clock reset) and
// else the turn gets its ticks (0 while the end prompt is open).
struct tarn_step_state {
    int32_t step_count;
    uint8_t refreeze, frozen, reset_clock;
};
int tarn_turn_game_ticks(tarn_step_state *state, int ticks, int end_prompt);

// The turn whose frame --shot writes: shot_frame when it is 0 or more; otherwise in the front end
// frames - 1 (0 when frames is below 2) and outside it 0.
int tarn_shot_turn(int shot_frame, int front_end, int frames);
// 1 when --frames ends the loop after `turns` normal turns (frames 0 runs forever; a negative count
// ends after the first).
int tarn_frames_done(int turns, int frames);

// Counts a frame at now_ms; answers the rate to show, -1 while none is known. Once 1000 ms or more
// passed since the count began the rate is (count * 1000 + elapsed / 2) / elapsed and the count
// restarts at 1.
struct tarn_fps_counter {
    int32_t shown;  // -1 none
    int32_t count;
    uint64_t start_ms;
};
void tarn_fps_reset(tarn_fps_counter *fps);
int tarn_fps_frame(tarn_fps_counter *fps, uint64_t now_ms);

// The flat layer's size for a picture rectangle over a frame. mode: 0 automatic, 1 off, 2 on.
// Off (0 x 0) when the mode says so, when automatic with the console look or colour on, when the
// rectangle has no size, or when it equals the frame. Otherwise the rectangle, both sides divided
// by ceil(height / 720) when the height is above 720 and the front has no screen layer.
void tarn_flat_layer_size(int mode, int console_look, int rect_w, int rect_h, int frame_w, int frame_h,
                          int screen_layer, int32_t *out_w, int32_t *out_h);
// The TARN_FLAT_LAYER mode of a value: unset or empty automatic (0), beginning with "0" off (1),
// anything else on (2).
int tarn_flat_layer_mode(const char *value);

// The help box's slide toward its goal (1 open, 0 closed): by elapsed_ms / 200 while the help key
// stays the same; a new key jumps it to the goal at once.
float tarn_help_slide_step(float position, int open, int key_changed, int elapsed_ms);
// The box's eased height at a position: round(height * p * p * (3 - 2p)).
int tarn_help_eased(int height, float position);

// A touch screen's uprightness from turn to turn. A size is known when both sides are 1 or more;
// upright means the height exceeds the width. Answers 1 when the uprightness differs from the last
// known one (the first known one is no change); an unknown size keeps the last. last starts at -1.
int tarn_upright_changed(int *last, int known, int width, int height);

struct tarn_display_mode;
// The display modes turned to a touch screen's orientation: when the screen's size is known (both
// sides above 0) and its uprightness differs from the desktop size's, the desktop size and every
// mode's width and height are swapped.
void tarn_display_modes_orient(tarn_display_mode *modes, int count, int *desktop_w, int *desktop_h, int screen_w,
                               int screen_h);

// The sound lag the battle allows for, in game ticks: 0 when headless, with a --shot or without a
// Bluetooth output; else lag_seconds x vblank_hz, rounded (a negative Bluetooth delay can make it
// negative).
int tarn_sound_lag_ticks(int headless, int shot, int bluetooth, double lag_seconds, double vblank_hz);

// The pointer of a turn. Mouse look (the free camera turned by the mouse) is on when the free
// camera is on, the run has a window, the console is closed and the window has the focus.
int tarn_turn_mouse_look(int free_camera, int headless, int console_open, int focused);
// The system cursor shows when a screen that takes the pointer is up (the front end, the credits,
// a menu or prompt, Duriv Ivod or the touch simulation), the pointer is not idle and mouse look
// is off.
int tarn_turn_cursor(int pointer_screen, int pointer_idle, int mouse_look);
