// Layout numbers: every position, size, gap and colour number a drawer puts on screen is a layout
// key "section.key" whose numbers (up to 160 signed 16-bit values, after an optional anchor word)
// come from the layout data files "layout/ja" and "layout/intl". A key "key@EDITION" beside a key
// stands in for it on that edition. Lookups go through a 1,024-slot cache keyed by the name, so a
// name is read from the files once, and a missing one logged once, until the content, the edition
// or the asset language changes. The screen frame turns positions designed for the 512 x 256
// composition into pixels of any output width, by their anchors. Main thread only.
#pragma once
#include <cstdint>

#include "util/core.h"

struct tarn_gfx;

enum { TARN_LAY_VALUES = 160, TARN_LAY_SLOTS = 1024, TARN_LAY_NAME = 48 };
enum { TARN_LAY_LEFT = 1, TARN_LAY_RIGHT = 2, TARN_LAY_TOP = 4, TARN_LAY_BOTTOM = 8 };

struct tarn_lay_frame {
    int32_t width, view_top, view_bottom;
    int32_t centre_x, left_x, right_x;
    int32_t centre_y, top_y, bottom_y;
};

const int16_t *tarn_lay(const char *name, int *count);
const int16_t *tarn_lay_quiet(const char *name, int *count);
const int16_t *tarn_layf(int *count, const char *format, ...) TARN_PRINTF(2, 3);
// Never null: a missing name answers 160 zeros.
const int16_t *tarn_layv(const char *name);
const int16_t *tarn_layvf(const char *format, ...) TARN_PRINTF(1, 2);
int tarn_lay_i(const char *name, int index);
int tarn_lay_anchor(const char *name);

tarn_lay_frame tarn_lay_frame_make(int width, int view_top, int view_bottom);
tarn_lay_frame tarn_lay_frame_of(const tarn_gfx *gfx);
int tarn_lay_ax(int anchor, int x, const tarn_lay_frame *frame);
int tarn_lay_ay(int anchor, int y, const tarn_lay_frame *frame);
int tarn_lay_x(const char *name, int index, const tarn_lay_frame *frame);
int tarn_lay_y(const char *name, int index, const tarn_lay_frame *frame);

void tarn_lay_reset(void);
