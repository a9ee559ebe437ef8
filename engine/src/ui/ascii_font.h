// The disc's ASCII font: glyphs on the "ascii_font" art texture, placed by the content's front-end
// tables (four fonts of 160 glyphs from code 32), six accent characters drawn over the previous
// letter, TrueType face 1 in its place when the disc's tables are missing (or its art, once a load
// found none) and face 3 for Japanese text. Main thread only.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_assets;

struct tarn_ascifont {
    tarn_texture_id tex;  // 0: absent
};

// Shade of every glyph corner (128: the glyph's own colours) and depth of every glyph quad; set
// by callers around a draw and restored by them.
extern uint8_t tarn_ascifont_shade;
extern uint16_t tarn_ascifont_depth;

int tarn_ascifont_load(tarn_ascifont *font, tarn_assets *assets, tarn_gfx *gfx);
void tarn_ascifont_free(tarn_ascifont *font, tarn_gfx *gfx);
int tarn_ascifont_ready(const tarn_ascifont *font);
int tarn_ascifont_has(int ch, int font);
int tarn_ascifont_cell(int font);
int tarn_ascifont_width(const char *text, int font);
void tarn_ascifont_draw(const tarn_ascifont *font, tarn_gfx *gfx, int ox, int oy, int x, int y, const char *text,
                        int size, int colour);
void tarn_ascifont_draw_sx(const tarn_ascifont *font, tarn_gfx *gfx, int ox, int oy, int x, int y, const char *text,
                           int size, float sx, int colour);
