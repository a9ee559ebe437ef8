// Test kit: menu art with words drawn in blob letters, and the "art/intl" table that says where
// each word lies. Letters are 5 x 7 patterns of 4-connected strokes, scaled 2 x 2 and outlined.
// The title style draws the body in index 4 with an outline of 1 and a shadow of 2 (below the
// body) and 3 (right of it); the row style fills the body with 3, 2 and 1 from top to bottom and
// outlines it with 4. Nothing here comes from any real game art.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/bytes_out.h"
#include "writers/iso9660.h"

namespace tw {

enum { art_title = 0, art_rows = 1 };
constexpr int art_word_height = 16;  // 7 pattern rows x 2, plus the outline above and below
constexpr const char *art_archive = "DFS1/MENU_E.DFS";

struct art_picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> indices;  // 0..15, rows top to bottom
    art_picture(uint32_t w, uint32_t h) : width(w), height(h), indices((size_t)w * h, 0) {}
};

// Where a word was drawn, and its text for the table.
struct art_word {
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;
};

// True when the writer has a pattern for the character (capitals it draws, digits, space).
bool art_has_letter(char c);
// The width in pixels of one letter's body (pattern columns x 2).
int art_letter_width(char c);
// A letter's body as rows of '#' (14 rows, its pattern scaled 2 x 2); empty for a space or a
// character without a pattern.
std::vector<std::string> art_shape(char c);
// Draws the text at (x, y) (the outline's top left): bodies `gap` columns apart, a space 8
// columns wide. Answers the rectangle from the first to the last outline pixel.
art_word art_draw(art_picture &picture, int style, int x, int y, const std::string &text, int gap = 1);
// The same for bodies given as rows of '#' (at most 14 rows; an empty shape is a space), for
// letters of any width; `text` is only recorded in the answer.
art_word art_draw_shapes(art_picture &picture, int style, int x, int y,
                         const std::vector<std::vector<std::string>> &shapes, const std::string &text, int gap = 1);
// A console colour that differs for every palette row and entry (entry 0 transparent black).
uint16_t art_colour(int row, int entry);
// The picture as a 4-bit TIM with `palette_rows` colour rows of art_colour.
bytes art_tim(const art_picture &picture, int palette_rows);

// One row of the word table: the archive, the picture's number as written, and the word.
struct art_row {
    std::string archive;
    std::string picture;
    art_word word;
};
// The "art/intl" data file with the "font_header" and "font_row" sections.
std::string art_table(const std::vector<art_row> &header, const std::vector<art_row> &rows);

// The sample menu art: an archive holding the title words (entry 0, "OPTIONS", "GAME",
// "RECORDS"), the row words (entry 1, "STAGE 1", "2 PLAYERS"), a 16-bit TIM (entry 2) and a raw
// entry (entry 3), with the table naming every word.
struct art_sample {
    std::vector<bytes> entries;
    std::vector<art_row> header, rows;
    std::vector<iso_file> files() const;
    std::string table() const { return art_table(header, rows); }
};
art_sample art_words_sample();

}  // namespace tw
