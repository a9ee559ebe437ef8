// The help text of the item in focus, in the middle of the bottom bar or, without a bar, in a dark
// box that slides up from the bottom of the view; and a save slot's row of small dancer icons in
// the bar's middle. Both read the bar's state of this frame. Main thread only.
#pragma once

#include "gfx/gfx.h"

struct tarn_fe_art;
struct tarn_records;

// 2 x "help_box.box"[1] + 18.
int tarn_fe_help_box_height(void);
// Draws the text in the bar middle (in_bar set and a bar drawn) or in the box; 1 when it was cut.
int tarn_fe_draw_help_box(tarn_gfx *gfx, const char *text, int in_bar);
// The versus cells' dancers in two rows in the bar middle: pictures (or flat cells with the
// dancer's code) for dancers the slot cleared (bright) or has open (dim); others stay empty.
void tarn_fe_draw_dancer_icons(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_records *records);
