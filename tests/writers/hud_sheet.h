// Test kit: a battle HUD sheet and its pages. The sheet is an 8-bit TIM whose banner cells hold
// words in blob letters (one solid block of ink columns per character, with a thinner outline
// in another index and blank columns between), the digit rows, combo cells and a flash cell; the
// page is an 8-bit image of glyph, marker, stock and plate cells with raw palette blocks that lay
// colours over its palettes. The executable's HUD tables that place all of it are poked into a
// psx_exe at their PAL addresses. Nothing here comes from any real game art.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/bytes_out.h"
#include "writers/psx_exe.h"

struct tarn_battle;

namespace tw {

struct hud_cell {
    int u = 0, v = 0, w = 0, h = 0;
};

// Where one character's blob lies on the sheet: columns [x0, x1) of its cell.
struct hud_blob {
    char c = 0;
    int x0 = 0, x1 = 0;
};

struct hud_banner {
    std::string text;  // the word drawn in the cell
    hud_cell cell;
    std::vector<hud_blob> blobs;  // in order, one per character that is not a space
};

constexpr int hud_sheet_w = 256, hud_sheet_h = 256;
constexpr int hud_ink = 5, hud_outline = 9;

struct hud_sheet {
    std::vector<uint8_t> indices;  // hud_sheet_w x hud_sheet_h
    // round, ready, draw, go, wins, you lose, game over, continue: the order the engine cuts.
    std::vector<hud_banner> banners;
    hud_cell combo[7];
    int digit_v = 0, round_v = 0;
    int digit_u[10] = {}, digit_w[10] = {};
    bytes tim() const;  // with 16 palette rows of hud_colour
    // The PAL tables for asset language `lang`.
    void poke(psx_exe &exe, int lang = 0) const;
};

// Words for the eight banners in cut order; a word may hold letters, spaces, "!" and "?".
hud_sheet hud_sheet_make(const std::vector<std::string> &words);
// A console colour distinct for every palette row and entry (entry 0 transparent black).
uint16_t hud_colour(int row, int entry);
// A blob letter's width in columns.
int hud_blob_width(char c);

// The page: a 128 x 64 8-bit image with 14 palette rows, then raw palette blocks (16 colours by
// `rows` rows) for the icon, level and effect palettes.
bytes hud_page_image();
bytes hud_palette_block(int rows, int seed);

// The stock icons' frame per beat and the name-art table entry of a dancer.
void hud_poke_stock(psx_exe &exe, const int8_t frames[4]);

// A story round between ALPHA (side 0, the human) and BRAVO, beats 30 ticks apart from tick
// 1000, its intro shown (the record is expected zeroed); and that round in play with every
// element of the HUD: scores, meter, stocks 3 and 2, combos 3 and 6, levels 2 and 5, two prompt
// rows for side 0 (arrows of every kind and both faces) and one for side 1, 2 ticks past beat 3.
void hud_story_round(tarn_battle *b);
void hud_every_element(tarn_battle *b);

}  // namespace tw
