// The battle HUD's shared small pieces. For now its 5 x 7 font, which the built-in UI font, the
// template look and the console draw with as well, its text drawing, and the face-button picture
// that the touch controls ask for.
#pragma once
#include <cstdint>

struct tarn_gfx;

// The five column bytes of the glyph for a character 32..127, left column first; bit k of a
// column lights row k, row 0 at the top. Every other character gives the glyph of '?'.
const uint8_t *tarn_hud_glyph5x7(int character);

// Text in the 5 x 7 font, 6 units a character from x, each lit pixel a flat quad in 0xRRGGBB;
// Japanese text goes through TrueType face 3 at size 8.
void tarn_hud_text(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour);
// Draws face button `button` (flag 1, 2, 4 or 8) in the icon scheme of a player side and answers
// 1, or answers 0 and draws nothing when that scheme is the built-in glyphs. Until the battle's
// icon schemes are in, every side uses the built-in glyphs.
int tarn_hud_face(tarn_gfx *gfx, int side, int x, int y, int w, int h, int button, int bright);
