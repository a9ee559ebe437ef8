// The boot logos: the sequence of the edition's logos (5 on PAL and NTSC-U, 4 on the Japanese
// edition), each faded in from black, held and faded out again, ticked once a game tick, and the
// drawer of one logo from the front end's art with its fade as a subtractive black over it.
// Main thread.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_fe_art;

struct tarn_logos {
    int32_t index;        // the logo shown; the logo count when the sequence is over
    int32_t phase;        // 0 fade in, 1 full, 2 hold, 3 fade out
    int32_t phase_ticks;  // ticks counted in this phase
};

// All zero: the first logo, fading in.
void tarn_logos_init(tarn_logos *l);
// 1 once every logo was shown (or the sequence was skipped).
int tarn_logos_done(const tarn_logos *l);
// One game tick: phases 0, 2 and 3 last 50 ticks (60 on NTSC), phase 1 one tick, so a logo takes
// 151 ticks (181). On a tick without a phase change a skip ends the sequence.
void tarn_logos_tick(tarn_logos *l, int skip);
// The strength of the black over the logo, 0..255: 255 at a logo's start, 0 while it is shown.
int tarn_logos_fade(const tarn_logos *l);

// Logo index 0..4: its two 256-high halves (art "logo" 2 x index and 2 x index + 1) at the
// column's origin plus "logo.half_x", each as wide as its texture; a fade of 1 or more darkens
// the 512 x 256 column by fade in every channel (subtractive). Others draw nothing.
void tarn_fe_draw_logo(const tarn_fe_art *art, tarn_gfx *gfx, int index, int fade);
