// The dancer select (mode 2 of the front end) and the three orders it shares with the versus grid:
// the select's slots, the versus cells and the versus stages, read from the "select" section of the
// "select_order" data file and completed from the roster and the stages, rebuilt whenever the
// content changes. Main thread only.
#pragma once
#include "game/fe.h"

// The three orders shared by the select and the versus grid, rebuilt on a new content generation.
int tarn_fe_slot_count(void);
int tarn_fe_vs_cell_count(void);
int tarn_fe_vs_stage_count(void);
int tarn_fe_slot_dancer(int i);
int tarn_fe_vs_cell_dancer(int i);
int tarn_fe_vs_stage_id(int i);
int tarn_fe_slot_art(int i);
int tarn_fe_vs_cell_art(int i);
int tarn_fe_vs_stage_art(int i);
// 1 when the two dancers are listed as a "versus_same" pair.
int tarn_fe_vs_same_pair(int a, int b);

int tarn_fe_slot_open(const tarn_fe *fe, int i);
int tarn_fe_slot_cleared(const tarn_fe *fe, int i);
int tarn_fe_dancer_card_open(const tarn_fe *fe, int i);
int tarn_fe_sel_rows(const tarn_fe *fe, int *out);
int tarn_fe_sel_row_of(const tarn_fe *fe, int slot);
int tarn_fe_sel_shown(const tarn_fe *fe);
void tarn_fe_set_sel_shown(tarn_fe *fe, int n);
void tarn_fe_open_free_play(tarn_fe *fe);
void tarn_fe_open_dance_view(tarn_fe *fe);
void tarn_fe_costume_toggle(tarn_fe *fe);


// Enters the select in a select mode (1, 3 or 4) and runs one select tick.
void tarn_fe_enter_select(tarn_fe *fe, int mode);
int tarn_fe_select_tick(tarn_fe *fe, uint32_t pressed);
