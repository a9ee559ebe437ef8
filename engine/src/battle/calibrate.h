// The latency calibration screen: a line sweeps across a bar once every 1.5 seconds and a click
// sounds when it crosses the green mark three quarters along; the player shifts the audio delay
// (the bt_delay setting, in milliseconds) until the click and the crossing coincide, then applies
// or discards it. The record owns a copy of the click sound while open. Time is handed in by the
// caller in seconds (the platform's clock in the game, any clock in tests), so the schedule is a
// plain function of it. The screen flow feeds it the frame's presses, ticks it and draws it.
// Main thread only.
#pragma once
#include <cstdint>

struct tarn_fe_art;
struct tarn_gfx;
struct tarn_platform;
struct tarn_settings;
struct tarn_sfx;

enum { TARN_CALIBRATE_MIN = -200, TARN_CALIBRATE_MAX = 500, TARN_CALIBRATE_CUE = 8 };

// Focus rows.
enum { TARN_CALIBRATE_SLIDER = 0, TARN_CALIBRATE_APPLY = 1, TARN_CALIBRATE_DISCARD = 2 };

struct tarn_calibrate {
    uint8_t open;
    int32_t delay;  // the delay being tried, -200..500 ms
    int32_t focus;  // TARN_CALIBRATE_SLIDER, _APPLY or _DISCARD
    double start;   // the sweep's origin, in seconds (open time + 0.5)
    long clicks;    // clicks scheduled so far
    int32_t answer; // the UI cue of the last input: 31 cancel, 257 move, 256 confirm, 0 none
    tarn_settings *settings;  // the record whose bt_delay is edited
    int16_t *click;           // owned copy of the click sound, or null
    int32_t click_frames, click_rate, click_volume;
};

// Opens with cue 8 of the player as the click (none: the schedule runs silently) and the
// current bt_delay; the sweep starts half a second after now. 1 when open.
int tarn_calibrate_open(tarn_calibrate *c, tarn_settings *settings, tarn_sfx *player, double now);
// Frees the click and closes.
void tarn_calibrate_close(tarn_calibrate *c);
// One frame's new presses (tarn_buttons); 1 when the screen used them.
int tarn_calibrate_input(tarn_calibrate *c, uint32_t buttons);
// Focuses row 0..2 (pointer hover); 1 when open and the row is valid.
int tarn_calibrate_point(tarn_calibrate *c, int row);
// Sets the delay from a slider position 0..1000 and focuses the slider.
void tarn_calibrate_slide(tarn_calibrate *c, int position);
// The slider position 0..1000 that shows a delay.
int tarn_calibrate_permille(int delay);
// Schedules the next click on the platform: clicks more than 0.02 s late are skipped; the one
// found plays at once behind a lead of silence so that it starts exactly when due.
void tarn_calibrate_tick(tarn_calibrate *c, tarn_platform *platform, double now);
// When click n is due (seconds).
double tarn_calibrate_click_time(const tarn_calibrate *c, long n, double output_latency, double video_latency);
// The sweep's position as a fraction 0..1 of the period (0 before the start).
double tarn_calibrate_line(const tarn_calibrate *c, double now);
// Draws the screen through the list look and the bar under it; 0 when the list look drew nothing.
int tarn_calibrate_draw_art(const tarn_calibrate *c, tarn_gfx *gfx, const tarn_fe_art *art, int tick, double now);
