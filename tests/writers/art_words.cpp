// The blob-letter menu art writer.
#include "writers/art_words.h"

#include <algorithm>

#include "writers/bdat_writer.h"
#include "writers/console_formats.h"

namespace tw {

namespace {

// A glyph seven cells high. The rows of one pattern must be equally long, because the width is
// read from the first row alone.
struct pattern {
    char c;
    const char *rows[7];
};

// Every pattern's strokes are 4-connected, so each letter's body is one blob.
const pattern PATTERNS[] = {
    {'A', {"#####", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#..##", "#...#", "#####", "#...#", "#..##", "####."}},
    {'C', {"#####", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'D', {"####.", "#..##", "#...#", "#...#", "#...#", "#..##", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'G', {"#####", "#....", "#....", "#.###", "#...#", "#...#", "#####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#####", "#.#.#", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "###.#", "#.###", "#..##", "#...#", "#...#"}},
    {'O', {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}},
    {'P', {"#####", "#...#", "#...#", "#####", "#....", "#....", "#...."}},
    {'R', {"#####", "#...#", "#...#", "#####", "#.#..", "#.##.", "#..##"}},
    {'S', {"#####", "#....", "#....", "#####", "....#", "....#", "#####"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "##.##", ".###.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", "#####"}},
    {'Y', {"#...#", "#...#", "#####", "..#..", "..#..", "..#..", "..#.."}},
    {'1', {"##.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'2', {"#####", "....#", "....#", "#####", "#....", "#....", "#####"}},
};

// Each cell becomes a 2x2 block, so letters are 14 pixels high and 10 or 6 wide. A space moves the
// pen by 8 pixels.
constexpr int SCALE = 2, SPACE = 8;

const pattern *find(char c) {
    for (const pattern &p : PATTERNS)
        if (p.c == c) return &p;
    return nullptr;
}

int columns(const pattern &p) { return (int)std::char_traits<char>::length(p.rows[0]); }

// Does no range check itself, so the caller has to ask inside() first.
uint8_t &at(art_picture &pic, int x, int y) { return pic.indices[(size_t)y * pic.width + (size_t)x]; }

bool inside(const art_picture &pic, int x, int y) { return x >= 0 && y >= 0 && x < (int)pic.width && y < (int)pic.height; }

}  // namespace

bool art_has_letter(char c) { return c == ' ' || find(c) != nullptr; }

// Width of the body alone, without outline or gap. A space has no pattern and gives 0, like an
// unknown character.
int art_letter_width(char c) {
    const pattern *p = find(c);
    return p ? columns(*p) * SCALE : 0;
}

// Returns 14 strings of '#' and '.', or an empty list for a space or an unknown character. The
// drawing code reads an empty shape as a space.
std::vector<std::string> art_shape(char c) {
    const pattern *p = find(c);
    if (!p) return {};
    std::vector<std::string> rows;
    for (int r = 0; r < 7; r++) {
        std::string row;
        for (int k = 0; k < columns(*p); k++) row += std::string(SCALE, p->rows[r][k]);
        for (int sy = 0; sy < SCALE; sy++) rows.push_back(row);
    }
    return rows;
}

// Characters without a pattern are left out of the drawing, but the returned word still carries
// the full text.
art_word art_draw(art_picture &pic, int style, int x, int y, const std::string &text, int gap) {
    std::vector<std::vector<std::string>> shapes;
    for (char c : text)
        if (c == ' ' || find(c)) shapes.push_back(art_shape(c));
    return art_draw_shapes(pic, style, x, y, shapes, text, gap);
}

// Body and outline never share an index. Titles have a body of 4 and an outline of 1 to 3; rows
// have a banded body of 1 to 3 and an outline of 4. Index 0 is never written.
art_word art_draw_shapes(art_picture &pic, int style, int x, int y, const std::vector<std::vector<std::string>> &shapes,
                         const std::string &text, int gap) {
    // Bodies first, on a mask of the word's own, then the outline around them.
    const int h = art_word_height;
    // Starts at 2 for the outline column on either side. Counting a gap for every letter makes
    // this an upper bound as long as the gap is not negative: two 10-pixel letters with gap 2
    // reserve 26 columns and use 24.
    int total = 2;
    for (const auto &shape : shapes) total += shape.empty() ? SPACE : (int)shape[0].size() + gap;
    std::vector<uint8_t> body((size_t)total * h, 0);
    int cx = 1;
    bool first = true;
    for (const auto &shape : shapes) {
        if (shape.empty()) {
            cx += SPACE;
            continue;
        }
        // The gap goes before every letter but the first, so a letter after a space gets both the
        // space and the gap.
        if (!first) cx += gap;
        first = false;
        // The body is placed one row down and stops short of the last row, which leaves room for
        // the outline above and below.
        for (int r = 0; r < (int)shape.size() && r < h - 2; r++)
            for (int k = 0; k < (int)shape[(size_t)r].size(); k++)
                if (shape[(size_t)r][(size_t)k] == '#') body[(size_t)(1 + r) * total + cx + k] = 1;
        cx += (int)shape[0].size();
    }
    const int used = cx + 1;
    // Answers false outside the mask, so the neighbour search can run over the edges.
    auto is_body = [&](int bx, int by) { return bx >= 0 && by >= 0 && bx < used && by < h && body[(size_t)by * total + bx]; };
    int left = used, right = -1;
    for (int by = 0; by < h; by++)
        for (int bx = 0; bx < used; bx++) {
            uint8_t v = 0;
            if (is_body(bx, by)) {
                // The title body is flat. Otherwise it falls into three bands from top to bottom:
                // a height of 16 would change after rows 5 and 10.
                v = style == art_title ? 4 : (uint8_t)(by <= h / 3 ? 3 : by <= 2 * h / 3 ? 2 : 1);
            } else {
                bool near = false;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) near = near || is_body(bx + dx, by + dy);
                // For titles the side decides the shade: 2 directly below the body, 3 directly to
                // its right, 1 elsewhere. Below is tested first and wins in inner corners.
                if (near) v = style == art_rows ? 4 : is_body(bx, by - 1) ? 2 : is_body(bx - 1, by) ? 3 : 1;
            }
            // Clipped pixels are skipped before left and right are updated, so the reported width
            // covers only what reached the picture.
            if (!v || !inside(pic, x + bx, y + by)) continue;
            at(pic, x + bx, y + by) = v;
            left = std::min(left, bx);
            right = std::max(right, bx);
        }
    art_word w;
    w.text = text;
    // If nothing was drawn, the box stays at x with width 0. Its y and height are those of the
    // whole word even when rows were clipped.
    w.x = x + (right >= 0 ? left : 0);
    w.y = y;
    w.w = right >= 0 ? right - left + 1 : 0;
    w.h = h;
    return w;
}

uint16_t art_colour(int row, int entry) {
    if (entry == 0) return 0;
    // The masks wrap each channel into 5 bits, even when blue goes negative. Row 1, entry 4 gives
    // r 31, g 30 and b 5.
    int r = (entry * 7 + row * 3) & 31, g = (entry * 5 + 9 + row) & 31, b = (31 - entry * 6 - row * 2) & 31;
    return (uint16_t)(r | g << 5 | b << 10);
}

bytes art_tim(const art_picture &pic, int palette_rows) {
    std::vector<uint16_t> clut;
    for (int r = 0; r < palette_rows; r++)
        for (int e = 0; e < 16; e++) clut.push_back(art_colour(r, e));
    return tim_indexed(4, pic.width, pic.height, pic.indices, 16, clut);
}

std::string art_table(const std::vector<art_row> &header, const std::vector<art_row> &rows) {
    bdat_writer w;
    const std::vector<std::string> columns = {"archive", "picture", "x", "y", "w", "h", "text"};
    for (int s = 0; s < 2; s++) {
        w.table(s == 0 ? "font_header" : "font_row", columns);
        // The picture field goes out without quotes, so spellings such as 0x1 and 01 reach the
        // table unchanged.
        for (const art_row &r : s == 0 ? header : rows)
            w.row({"\"" + r.archive + "\"", r.picture, std::to_string(r.word.x), std::to_string(r.word.y),
                   std::to_string(r.word.w), std::to_string(r.word.h), "\"" + r.word.text + "\""});
    }
    return w.text;
}

std::vector<iso_file> art_sample::files() const { return {iso_file(art_archive, dfs(entries))}; }

art_sample art_words_sample() {
    art_sample s;
    art_picture title(160, 64), rows(160, 48);
    for (const char *word : {"OPTIONS", "GAME", "RECORDS"}) {
        int y = 2 + (int)s.header.size() * 20;
        s.header.push_back({art_archive, "0", art_draw(title, art_title, 3, y, word)});
    }
    s.rows.push_back({art_archive, "0x1", art_draw(rows, art_rows, 2, 2, "STAGE 1")});
    s.rows.push_back({art_archive, "01", art_draw(rows, art_rows, 2, 24, "2 PLAYERS")});
    // The pictures are encoded only after all words are drawn. The order matters, because the
    // table rows name entries 0 and 1; no row names the last two, a plain 16-bit image and 40
    // bytes of filler.
    s.entries = {art_tim(title, 8), art_tim(rows, 8), tim_16(4, 4, std::vector<uint16_t>(16, 0x7FFF)), bytes(40, 7)};
    return s;
}

}  // namespace tw
