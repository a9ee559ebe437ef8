// The anchored screen frame: where the anchors of layout keys (script/layout.h) land in an output
// of any width. Positions are designed for the 512 x 256 composition; a key anchored left, right,
// top or bottom keeps its distance from that edge of the output or view, and the rest keep theirs
// from the composition's centre. Main thread only (the layout lookups are).
#pragma once
#include <cstdint>

#include "script/layout.h"

struct tarn_gfx;

struct tarn_lay_frame {
    int32_t width, view_top, view_bottom;
    int32_t centre_x, left_x, right_x;
    int32_t centre_y, top_y, bottom_y;
};

tarn_lay_frame tarn_lay_frame_make(int width, int view_top, int view_bottom);
tarn_lay_frame tarn_lay_frame_of(const tarn_gfx *gfx);
int tarn_lay_x(const char *name, int index, const tarn_lay_frame *frame);
int tarn_lay_y(const char *name, int index, const tarn_lay_frame *frame);
