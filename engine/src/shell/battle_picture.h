// The battle's picture: one frame of a battle drawn after the frame driver has run its ticks (the
// scene, the attack figures, the stage scripts' late drawing, the HUD, the hit effects, the mode
// overlays and banners, the finale-skip fade, the frame's last overlays and the debug notices, in
// that order), the frame drawn while the practice level select waits, the debug free camera and
// the buffers of the debug freeze. The polygon dump of TARN_POLY_DUMP is opened here for a frame
// that writes a screenshot and gets this Part's marker lines ("T", "H", "O"). The free camera,
// the idle pacing and the dump lookup are file-level state for the run. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scene/camera.h"

struct tarn_app;

// ---- the debug free camera ----

struct tarn_freecam {
    uint8_t on;                  // the switch as last applied
    tarn_camera_params saved;    // the camera from before it was switched on
    float pos[3];
    float yaw, pitch;            // radians
    uint64_t last_us;            // the previous step, 0 none
};

// The controls of one free-camera step: the 11 movement and turning keys, either Shift, and the
// mouse look's relative motion.
struct tarn_freecam_input {
    uint8_t forward = 0, back = 0, left = 0, right = 0, up = 0, down = 0;
    uint8_t turn_left = 0, turn_right = 0, tilt_up = 0, tilt_down = 0;
    uint8_t fast = 0;
    uint8_t mouse_look = 0;
    float mx = 0, my = 0;
};

// Applies the switch: 1 when it differs from the last applied value (switching on saves params
// and starts at the eye looking along the view; off puts the saved params back).
int tarn_freecam_apply(tarn_freecam *fc, int on, tarn_camera_params *params);
// One step of dt seconds (0 when the previous step is older than a quarter second); turn_sign
// makes a turn go the same way on screen whichever way the camera faces. Writes params; 1 when
// any control was active.
int tarn_freecam_move(tarn_freecam *fc, const tarn_freecam_input *in, float dt, float turn_sign,
                      tarn_camera_params *params);
// +1 or -1: the sign of the horizontal change of the view direction with the yaw against the
// view's right axis (row 0 of the view matrix).
float tarn_freecam_turn_sign(const tarn_mat4 *view, float yaw);

// The application's free camera: the console's switch and the platform's keys and mouse.
int freecam_switch(tarn_app *app);
int freecam_step(tarn_app *app);

// ---- the practice level select's frame ----

struct tarn_idle_pace {
    int32_t steps;  // ticks seen
    int32_t still;  // frames in a row without a tick
};

// Counts the frame's ticks and answers 1 when the console look's pacing leaves this frame
// undrawn: below 55 Hz with a render rate of 45 or more, unless the frame counter is a multiple
// of (rate + 15) / 30; at 55 Hz or more while fewer than 4 frames in a row were still and the
// step count is odd.
int tarn_idle_skip(tarn_idle_pace *pace, int ticks, int console_look, double vblank_hz, int render_rate,
                   uint32_t frame);
// Draws the practice level select over the posed scene; 0 when the frame is left undrawn.
int draw_practice_idle(tarn_app *app, int ticks);

// ---- the battle picture ----

// frozen: the console hold, the battle pause window or the practice result stops the round;
// held: the console hold alone. Paused means frozen and not held.
void battle_picture(tarn_app *app, int frozen, int held);

// The polygon dump's file for a frame that writes a screenshot: "auto" names "<shot>.txt" beside
// the screenshot, any other value is the path itself; null when there is none (no value, an
// empty one, "auto" without a screenshot, or a path too long for the buffer).
const char *tarn_poly_dump_path(const char *value, const char *shot, char *buf, size_t size);
// Opens the renderer's polygon dump (tarn_gfx_poly_dump) for a frame that writes the screenshot
// shot (null: none) when TARN_POLY_DUMP, looked up once, is set and not empty; 1 when this call
// opened it (0 when it was open already, or the file cannot be made: logged).
int tarn_poly_dump_open(const char *shot);
// Closes the polygon dump when it is open; the frame's end calls it.
void tarn_poly_dump_close(void);
// Forgets the TARN_POLY_DUMP value looked up, so the next frame looks again.
void tarn_poly_dump_forget(void);

// ---- the debug freeze's pictures ----

// Makes the three buffers hold count pixels, reallocating only when the count changed; 1 when
// all three exist (a failed allocation leaves that buffer null).
int dbg_pictures(int count);
// Buffer 0 the frozen picture, 1 with the freeze overlay, 2 the work copy; null when absent.
uint32_t *dbg_picture(int which);
