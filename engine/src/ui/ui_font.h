// The built-in UI font: the HUD's 5 x 7 glyphs packed into one small indexed texture and drawn a
// quad per glyph, accented Latin letters as a base letter and a two-row mark, Japanese text through
// TrueType face 3, and the same glyphs drawn as lit runs of flat quads (tarn_hud_text, which the HUD,
// the console and the plain screens use). Also the text-cut bookkeeping that every text drawer shares: fitting into a
// width with "...", wrapping into lines, cut counts and the TARN_TEXT_LOG diagnostics.
// Main thread only.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

enum { TARN_UI_LINE = 96 };

// The font texture for this front, built and uploaded on first use and again for another front.
tarn_texture_id tarn_ui_font_texture(tarn_gfx *gfx);
void tarn_ui_font_free(tarn_gfx *gfx);
int tarn_ui_text_width(const char *text);
// Draws with the top-left at (x, y) in colour 0xRRGGBB; answers the drawn width.
int tarn_ui_text(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour);
// 1 when the text had to be cut to fit room pixels ("..." ends the cut form), 0 when it fits.
int tarn_ui_text_fit(const char *text, int room, char *out, int size);
// Breaks the text into at most count lines of TARN_UI_LINE-byte slots; answers the line count.
int tarn_ui_text_wrap(const char *text, int room, char *lines, int count, int *cut);

void tarn_text_log_cut(const char *text, const char *shown, int room);
void tarn_text_log_edge(const char *text, int x0, int x1, int frame_width);
int tarn_text_cuts(char *out, int size);
void tarn_text_cuts_reset(void);
// For tests: TARN_TEXT_LOG is read again and the texts already logged are forgotten.
void tarn_text_log_reset(void);

// The five column bytes of the glyph for a character 32..127, left column first; bit k of a
// column lights row k, row 0 at the top. Every other character gives the glyph of '?'.
const uint8_t *tarn_hud_glyph5x7(int character);

// Text in the 5 x 7 font, 6 units a character from x, each lit run of a column a flat quad in
// 0xRRGGBB; Japanese text goes through TrueType face 3 at size 8, a pixel higher, outlined in black.
void tarn_hud_text(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour);
