// The template look's primitives that the UI toolkit draws with when the disc's art is missing:
// a pill plate of one colour. A least form of the template look. Main thread only.
#pragma once
#include <cstdint>

struct tarn_gfx;

// A rounded plate drawn as h one-pixel rows whose ends follow a circle of diameter h; the plate
// is max(w, h) wide, untextured and opaque at depth 0.
void tarn_tpl_pill(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb);
