// Test kit: the front end's disc art. Small indexed pictures for every entry of the art-entry
// table (title, menu, option, select and versus art, the noises, logos and credits art) in DFS
// archives, the "[art]" section that names them, and the disc's ASCII font: a picture of the 5 x 7
// HUD letters (codes 33..127, one ink index on a clear ground, one palette row per ink) with the
// front-end tables that place its glyphs (four fonts of 160 glyphs from code 32). Every picture
// carries its own name in blob letters (tests/writers/art_words) over a banded ground inside a
// one-pixel frame, so a piece cut from it shows where it came from; the menu sheet instead holds
// the menu's words in the cells the engine's layout cuts. Nothing here comes from any real game
// art.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/art_words.h"
#include "writers/bytes_out.h"
#include "writers/frontend_writer.h"
#include "writers/iso9660.h"

namespace tw {

// The ASCII font's picture and places. Glyph g of font f is the character 32 + g; u 255 marks a
// glyph the font lacks (the space and codes past 127).
constexpr uint32_t ascii_font_width = 256, ascii_font_height = 32;
constexpr int ascii_font_palettes = 16;  // palette rows: inks 0..7, again for 8..15
struct ascii_font_tables {
    int cell[4];
    int face_u[4], face_v[4], face_row[4];
    uint8_t glyph[4][160][3];  // u, v, w
};
ascii_font_tables ascii_font_places();
// The 15-bit console colour of ink row r (entry 1 of that palette row; entry 0 is clear).
uint16_t ascii_font_ink(int row);
// The picture's indices, rows top to bottom: 1 where a letter is inked, else 0.
std::vector<uint8_t> ascii_font_indices();
// The picture as a 4-bit TIM with its 16 palette rows.
bytes ascii_font_tim();
// The places as the "fonts" and "font_glyphs" rows of a language's "frontend.bdat".
void ascii_font_rows(frontend_tables &t);

// The credit font: the 5 x 7 letters of codes 32..127 in 8 x 10 cells, 32 to a row; its glyph
// cells {u, v, w, h} by code - 32.
bytes credit_font_tim();
void credit_font_cell(int index, uint8_t out[4]);

// One art entry of the table: its name, archive and entry numbers.
struct fe_art_entry {
    std::string name, archive;
    std::vector<int> numbers;
};

struct fe_art_set {
    std::vector<iso_file> files;        // the DFS archives
    std::vector<fe_art_entry> entries;  // every art entry, in table order
    std::string option_pairs;           // the "option_pairs" integers
    // The "[art]" section of "assets/art/intl.bdat".
    std::string table() const;
};
fe_art_set fe_art_sample();

// The menu sheet's words: the row words by art-word index and the top menu's heading, as the
// sheet shows them in blob letters (the row style in palette rows 6 and 7, the title style in 1).
constexpr int menu_sheet_words = 5;
const char *menu_sheet_word(int k);
constexpr const char *menu_sheet_heading = "MODE SELECT";
// The menu sheet's indices (its TIM has eight palette rows of art_colour), cut by the engine's
// layout: the row words in cells of 128 x 16 down the left edge from v 0, the heading in a cell
// of 160 x 16 at v 80, each word centred in its cell on a clear ground.
art_picture menu_sheet_picture();

// The whole "assets/art/intl.bdat" of a disc with this art: the art words' tables of the menu art
// (tests/writers/art_words) and the "[art]" section.
std::string fe_art_intl_table();

}  // namespace tw
