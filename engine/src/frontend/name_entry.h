// The name-entry screen: the list look's screen with a title and no rows, then a row of name
// places, a grid of characters and a row of three buttons, with a pointer hit region (kind list)
// on every cell, button and the name row. The caller owns the name, both cursors and the grid;
// this module only draws and publishes regions. Main thread only.
#pragma once

#include "gfx/gfx.h"

struct tarn_fe_art;

// Region indexes: grid cell (r, c) is r x columns + c, button b is rows x columns + b and the name
// row rows x columns + 3.
//
// title and the button texts are text keys; grid holds `rows` row texts, one character a cell (a
// row may end early); the grid cursor's row equal to `rows` is the button row. Answers what the
// list look answered: 0 when it did not draw (and nothing else is drawn).
int tarn_fe_draw_name_entry(const tarn_fe_art *art, tarn_gfx *gfx, int tick, const char *title, const char *name,
                            int places, int name_cursor, const char *const *grid, int rows, int columns,
                            const char *const *buttons, int grid_column, int grid_row);
