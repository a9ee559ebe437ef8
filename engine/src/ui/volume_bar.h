// The volume bar: a speaker and a level bar at the top centre of the view for a moment after the
// level changes. It slides down over 150 ms, stays until 1.35 s after the last show and slides back
// up by 1.5 s; a show while it is in view or sliding carries on from where it is. Every screen's
// end of frame calls the drawing, which draws nothing while the bar is hidden. Module state on the
// main thread; time from the platform's microsecond clock unless a test sets another.
#pragma once
#include <cstdint>

struct tarn_gfx;

// Stores the level (held to 0..maximum) and the maximum and (re)starts the display.
void tarn_volume_bar_show(int32_t level, int32_t maximum);
// Draws the bar while it shows; with a screen width of 1 or more into a screen layer of that size
// when the back end has one, else into the drawing space.
void tarn_volume_bar_draw(tarn_gfx *gfx, int32_t screen_width, int32_t screen_height);
// How far the bar is hidden now: 1 above the view, 0 fully shown.
float tarn_volume_bar_hidden(void);

// For tests: the clock (null: the platform's) and a hidden bar.
void tarn_volume_bar_set_clock(uint64_t (*now)(void));
void tarn_volume_bar_reset(void);
