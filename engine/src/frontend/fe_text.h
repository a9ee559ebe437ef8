// The front end's text look: the title, the menus, the dancer select and the versus grid drawn
// from the template look's plates, frames, text and art-less dancer cards when the disc's art for
// the screen is missing, laid out through layout trees so that the pointer regions (menu rows,
// select rows, versus cells, the stage box) match the boxes drawn. Also the wait screen shown
// while something loads, the wide noise band and the full-screen picture of a movie frame.
// Every position is a layout number, every word a text or label key; the drawers only read the
// front-end record (through its drawn-state copies). Main thread only; nothing is allocated.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_ascifont;
struct tarn_fe;
struct tarn_fe_art;

// The current screen's text look, drawn after the art look; with the art present only what the
// art look leaves to it.
void tarn_fe_draw_text(const tarn_fe *fe, tarn_gfx *gfx, int art_present);

// The wait screen: black over the view, the menu noise band when the art has it, and the message
// in the ASCII font on a darkened plate when the font is ready.
void tarn_fe_draw_wait(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_ascifont *font, uint32_t tick,
                       const char *message);
// The 128 x 128 noise texture tiled so that the texel offsets (u + x) and (v + y) wrap at 128:
// from x over 512 pixels when x is below 1, else over the width from 0; height pixels from y.
void draw_noise_wide(tarn_texture_id texture, tarn_gfx *gfx, int width, int x, int y, int height, int u, int v,
                     int palette);
// A movie frame's picture: one textured quad "picture.frame" [1] wide at the origin plus [0],
// min(height, 256) high, centred in the 256-unit screen.
void tarn_fe_draw_picture(tarn_gfx *gfx, tarn_texture_id texture, int palette_row, int height);
