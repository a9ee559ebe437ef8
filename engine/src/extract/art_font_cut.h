// The art font's cutter: the menus' big title letters, cut out of the few words the disc's menu art
// draws in its letter styles, placed one by one into a 1024-pixel-wide atlas of palette indices
// 0..4 and completed with the capitals and digits no word holds, made from the letters the words did
// give. The content extraction writes the cut font once as an editable picture and description
// ("fonts/font.png" and "fonts/font.txt" of the content directory).
//
// Cutting uses module-level work areas, so cuts run on one thread at a time.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_assets;

// Description types: the title letters, the list rows' letters, and the title letters with the
// row style's "1" and "2".
enum { TARN_ART_HEADER = 0, TARN_ART_ROW = 1, TARN_ART_FONT = 2 };

enum { TARN_ART_ATLAS_WIDTH = 1024, TARN_ART_MADE = 0xFF };

struct tarn_art_glyph {
    uint16_t x, y, w, h;  // the letter's rectangle in the atlas
    uint8_t present;      // 1: drawable
    uint8_t word;         // the disc word it was cut from; TARN_ART_MADE for a made or loaded letter
    uint8_t index;        // its letter index within that word
    uint8_t neighbours;   // 0..2 letters next to it in that word
};

struct tarn_art_font {
    tarn_texture_id tex;  // 0: none
    int32_t height;       // the letters' height in pixels
    int32_t overlap;      // pixels by which adjacent letters are drawn over each other
    int32_t space;        // the advance of a space
    tarn_art_glyph glyphs[128];  // by character code; codes 128 and above use their low 7 bits
    int32_t words_cut;    // disc words cut into letters; -1 for a font loaded from files
};

// Cuts the font of a type from the disc art into the caller's atlas (the caller frees it with
// tarn_texture_free, whatever the answer); 1 when at least one word was cut.
int tarn_art_font_cut(tarn_art_font *font, tarn_texture *atlas, tarn_assets *assets, int type);
// Builds the combined font and writes it as "fonts/font.png" and "fonts/font.txt" under the
// content directory; 1 when both were written.
int tarn_art_font_extract(tarn_assets *assets, const char *content_dir);
// A 15-bit console colour as 8-bit red, green and blue, as the description's palette rows are read.
void tarn_art_font_rgb(uint16_t colour, int rgb[3]);
