// The battle HUD's shared small pieces. For now its 5 x 7 font, which the built-in UI font, the
// template look and the console draw with as well.
#pragma once
#include <cstdint>

// The five column bytes of the glyph for a character 32..127, left column first; bit k of a
// column lights row k, row 0 at the top. Every other character gives the glyph of '?'.
const uint8_t *tarn_hud_glyph5x7(int character);
