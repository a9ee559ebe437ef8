// Layout numbers: every position, size, gap and colour number a drawer puts on screen is a layout
// key "section.key" whose numbers (up to 160 signed 16-bit values, after an optional anchor word)
// come from the layout data files "layout/ja" and "layout/intl". A key "key@EDITION" beside a key
// stands in for it on that edition. Lookups go through a 1,024-slot cache keyed by the name, so a
// name is read from the files once, and a missing one logged once, until the content, the edition
// or the asset language changes. The anchors (TARN_LAY_LEFT ...) are read here and turned into
// pixels of an output by ui/lay_frame.h. Main thread only.
#pragma once
#include <cstdint>

#include "util/core.h"

enum { TARN_LAY_VALUES = 160, TARN_LAY_SLOTS = 1024, TARN_LAY_NAME = 48 };
enum { TARN_LAY_LEFT = 1, TARN_LAY_RIGHT = 2, TARN_LAY_TOP = 4, TARN_LAY_BOTTOM = 8 };


const int16_t *tarn_lay(const char *name, int *count);
const int16_t *tarn_lay_quiet(const char *name, int *count);
// Never null: a missing name answers 160 zeros.
const int16_t *tarn_layv(const char *name);
const int16_t *tarn_layvf(const char *format, ...) TARN_PRINTF(1, 2);
int tarn_lay_i(const char *name, int index);
int tarn_lay_anchor(const char *name);


void tarn_lay_reset(void);
