// The front end's art record and shared drawing state, as far as the UI toolkit's bar, glyph,
// help-box and dancer-icon drawers use them: the ASCII font, the option-plate texture and the
// versus-cell pictures of the art; the drawing depth, shade and column clip band that every
// front-end drawer reads and restores; the clipped, shaded flat fill and the option-plate pill.
// A least form: the art's loading and its other pictures come with the front end's own drawing.
// Main thread only.
#pragma once
#include <cstdint>

#include "app/ascii_font.h"
#include "gfx/gfx.h"

enum { TARN_FE_VS_CELLS = 14 };

struct tarn_fe_art {
    tarn_ascifont ascii;                       // the disc's ASCII font
    tarn_texture_id option_plate;              // 0 when the disc's option art is absent
    tarn_texture_id vs_cells[TARN_FE_VS_CELLS];  // versus-cell pictures by texture number - 1
    tarn_texture_id list_art[5][5];            // list pictures by sheet and page, 0 none
};

// The front end's drawing state: depth of its primitives (65533 at rest), brightness (128 full),
// the column clip band (-32768..32768 when open) and the leftmost x of this frame's title (-1).
extern int32_t fe_depth;
extern int32_t fe_shade;
extern int32_t fe_clip_x0, fe_clip_x1;
extern int32_t g_title_left;

// Submits p as the rectangle x0..x1, y0..y1 (corners clockwise from the top left) at the depth,
// double-sided; the caller sets its colours, texture, texels and blend.
void fe_rect_submit(tarn_gfx *gfx, tarn_poly *p, float x0, float y0, float x1, float y1, int depth);
// All four corners' colour channels from 0xRRGGBB.
void fe_poly_rgb(tarn_poly *p, uint32_t rgb);
// A flat rectangle of one colour shaded by fe_shade, clipped to the column band, at fe_depth.
void fill_blend(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb, int blend);
// A pill plate 16 high from the option-plate texture ("plate.pill": u, v, source width, source
// height, cap width, palette row): two caps and the source's middle repeated between them, at
// least as wide as the two caps.
void plate_pill(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y, int w, int shade);
