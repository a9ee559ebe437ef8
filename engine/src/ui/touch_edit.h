// The touch layout editor: the player drags the touch controls to new places, pinches the d-pad or
// the face cluster to resize it, and uses four buttons at the top (done, reset, snap, undo). With
// snap on a dragged item aligns with the other items' edges and centres within 4 units, a pinched
// block takes the other block's size within 4 units and every placement is pushed off the other
// items; the editor's buttons push items off whatever snap says. The editor edits its own copy of
// the four placements; the caller stores them when done is set. Main thread only.
#pragma once
#include <cstdint>

#include "ui/touch.h"

struct tarn_gfx;
struct tarn_ascifont;

enum { TARN_EDIT_DONE = 0, TARN_EDIT_RESET = 1, TARN_EDIT_SNAP = 2, TARN_EDIT_UNDO = 3 };

struct tarn_touch_rect {
    int32_t x, y, w, h;
};

struct tarn_touch_edit {
    uint8_t open, done;
    int32_t dragged;  // 0 d-pad, 1 face cluster, 2 START, 3 SELECT, -1 none
    tarn_touch_block blocks[4];
    uint64_t drag_touch;  // 0 none
    float grab_x, grab_y;  // the finger's offset from the dragged item's centre
    uint8_t pinching;
    float pinch_dist, pinch_side;  // at the pinch's start
    uint8_t snap;
    int32_t guide_x, guide_y;  // -1 none
    uint8_t size_snapped;
    float pinch_x, pinch_y, smooth_side;
    tarn_touch_block saved[4];
    int32_t pressed;  // button, -1 none
    uint64_t press_touch;
};

void tarn_touch_edit_open(tarn_touch_edit *edit, const tarn_touch_block *blocks);
// Done, reset, snap and undo, in that order.
void tarn_touch_edit_buttons(int width, tarn_touch_rect out[4]);
void tarn_touch_edit_update(tarn_touch_edit *edit, const tarn_touch_point *points, int count, int width, int height);
// An item's rectangle under the editor's placements.
tarn_touch_rect tarn_touch_edit_item(const tarn_touch_edit *edit, int item, int width, int height);
void tarn_touch_edit_draw_under(const tarn_touch_edit *edit, tarn_gfx *gfx, int width, int height, int x, int y, int w,
                                int h);
void tarn_touch_edit_draw_over(const tarn_touch_edit *edit, tarn_gfx *gfx, const tarn_ascifont *font, int width,
                               int height, float text_xs);
