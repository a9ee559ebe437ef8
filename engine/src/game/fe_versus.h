// The versus grid (mode 3 of the front end): two sides on their own pads pick dancers from a grid
// of cells in pages of 14, one of them picks the stage, and when both are ready the versus outro
// plays and the tick answers a versus battle. Main thread only.
#pragma once
#include "game/fe.h"

void tarn_fe_open_versus(tarn_fe *fe);
int tarn_fe_vs_cell_open(const tarn_fe *fe, int i);
int tarn_fe_vs_stage_open(const tarn_fe *fe, int i);
int tarn_fe_vs_cursor_shade(const tarn_fe *fe, int side);
int tarn_fe_vs_stage_frame_rgb(const tarn_fe *fe);
int tarn_fe_versus_tick(tarn_fe *fe, uint32_t pressed, uint32_t pressed2);
