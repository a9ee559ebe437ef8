// The art font. A disc word is copied into a small work grid, its letters' cores (the body colour
// of the title style, the three fill colours of the row style) are found as blobs and grouped into
// letters by their columns, and every other inked pixel is given to the letter (or letters) it
// belongs to. Each letter is then copied into the atlas with its outline and shading. Letters no
// word holds are made on a canvas from pieces of the letters we have, or drawn as strokes.
//
// The cut font is written once by the content extraction as an editable picture and description;
// the front end loads that pair (ui/art_font.h).
#include "extract/art_font_cut.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/assets.h"
#include "pack/png.h"
#include "script/bdat.h"
#include "script/menus.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {


constexpr int GRID_W = 256, GRID_H = 20;
// Letters are bits of a 16-bit mask and blob numbers are stored in int8_t, so these two limits may
// not pass 16 and 128.
constexpr int MAX_LETTERS = 12, MAX_BLOBS = 64, MAX_WORDS = 16;
constexpr int MAX_SPACES = 8, MAX_OVERLAPS = 64;
constexpr int CANVAS_W = 64;
constexpr int ATLAS_W = TARN_ART_ATLAS_WIDTH;
constexpr int CORE_NEAR = 4;  // how far a header pixel looks for the core it belongs to

const char *const NAMES[3] = {"header", "row", "font"};
// Indexed by type, so only the header and row types may reach read_words; the combined font is
// built from both.
const char *const SECTIONS[2] = {"font_header", "font_row"};

// One row of the word table: column 0 is the archive, 1 to 5 are the numbers in field order, 6 is
// the text. The numbers stay 64-bit until they have been range-checked.
struct word_row {
    char archive[48];
    int64_t picture;
    int64_t x, y, w, h;
    char text[32];
};

// Work areas of one build (see the header: one build at a time).
word_row g_words[MAX_WORDS];
int g_word_count;
uint8_t g_grid[GRID_H][GRID_W];
int8_t g_blob[GRID_H][GRID_W];   // blob number, -1 none
int8_t g_label[GRID_H][GRID_W];  // letter of a core pixel, -1 none
uint16_t g_mask[GRID_H][GRID_W];  // letters that claim the pixel, bit i for letter i
int g_first[MAX_LETTERS], g_last[MAX_LETTERS];
int g_grid_w, g_grid_h;

uint8_t g_canvas[GRID_H][CANVAS_W];
int g_canvas_w, g_canvas_h;

// The two styles number their colours in opposite directions: the title's body is 4 and its
// outline 1, the row's fills are 1 to 3 and its outline 4.
bool is_core(int type, int v) { return type == TARN_ART_HEADER ? v == 4 : v >= 1 && v <= 3; }
// Ink in the title style's numbering, where 1 is outline; the canvas code works in that numbering
// only.
bool is_ink(int v) { return v >= 2 && v <= 4; }

void clear_font(tarn_art_font *font) { memset(font, 0, sizeof *font); }

// Null when the font lacks the character. The mask keeps the index below 128, so a byte above 127
// lands on another character's entry.
const tarn_art_glyph *glyph_of(const tarn_art_font *font, unsigned char c) {
    const tarn_art_glyph *g = &font->glyphs[c & 0x7F];
    return g->present ? g : nullptr;
}

bool has(const tarn_art_font *font, char c) { return glyph_of(font, (unsigned char)c) != nullptr; }

int width_of(const tarn_art_font *font, char c) {
    const tarn_art_glyph *g = glyph_of(font, (unsigned char)c);
    return g ? g->w : 0;
}

// ---- the word table ----

bool cell_number(const tarn_bdat *f, int s, int r, int c, int64_t *v) {
    char text[32];
    return bdat_row_text(f, s, r, c, text, sizeof text) && tarn_data_number(text, v);
}

// Fills g_words and returns the count. A row with a missing cell or a malformed number is skipped,
// so a word's index here can differ from its table row. Reading stops once MAX_WORDS usable rows
// are held.
int read_words(int type) {
    g_word_count = 0;
    const tarn_bdat *f = tarn_asset_file("art/intl");
    int s = bdat_section(f, SECTIONS[type]);
    int rows = bdat_rows(f, s);
    for (int r = 0; r < rows && g_word_count < MAX_WORDS; r++) {
        word_row w{};
        if (!bdat_row_text(f, s, r, 0, w.archive, sizeof w.archive) || !bdat_row_text(f, s, r, 6, w.text, sizeof w.text))
            continue;
        int64_t *nums[5] = {&w.picture, &w.x, &w.y, &w.w, &w.h};
        bool ok = true;
        for (int c = 0; c < 5 && ok; c++) ok = cell_number(f, s, r, 1 + c, nums[c]);
        if (ok) g_words[g_word_count++] = w;
    }
    return g_word_count;
}

// ---- cutting a word into letters ----

struct blob_span {
    int left, right, number;
};

// Flood-fills the 4-connected core pixels from (x, y) as blob b.
void fill_blob(int type, int x, int y, int b, blob_span *span) {
    static int16_t stack[GRID_W * GRID_H][2];  // a pixel is pushed once at most
    int top = 0;
    // Marking a pixel when it is pushed, not when it is popped, is what keeps it from being pushed
    // twice and the stack within the grid's size.
    g_blob[y][x] = (int8_t)b;
    stack[top][0] = (int16_t)x;
    stack[top][1] = (int16_t)y;
    top++;
    while (top > 0) {
        top--;
        int px = stack[top][0], py = stack[top][1];
        span->left = std::min(span->left, px);
        span->right = std::max(span->right, px);
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};  // right, left, below, above
        for (int k = 0; k < 4; k++) {
            int nx = px + dx[k], ny = py + dy[k];
            if (nx < 0 || ny < 0 || nx >= g_grid_w || ny >= g_grid_h) continue;
            if (g_blob[ny][nx] >= 0 || !is_core(type, g_grid[ny][nx])) continue;
            g_blob[ny][nx] = (int8_t)b;
            stack[top][0] = (int16_t)nx;
            stack[top][1] = (int16_t)ny;
            top++;
        }
    }
}

bool letter_core_at(int letter, int x, int y) {
    return x >= 0 && y >= 0 && x < g_grid_w && y < g_grid_h && g_label[y][x] == letter;
}

// The header style's masks: each inked non-core pixel joins the letter whose core is nearest by
// the larger of the row and column distances, within CORE_NEAR; the lower letter wins ties.
void header_masks() {
    for (int y = 0; y < g_grid_h; y++)
        for (int x = 0; x < g_grid_w; x++) {
            if (!g_grid[y][x] || g_label[y][x] >= 0) continue;
            // Starting one past the reach lets the first core found win. A core 3 columns and 1
            // row away is at distance 3.
            int best = -1, best_d = CORE_NEAR + 1;
            for (int yy = std::max(0, y - CORE_NEAR); yy <= std::min(g_grid_h - 1, y + CORE_NEAR); yy++)
                for (int xx = std::max(0, x - CORE_NEAR); xx <= std::min(g_grid_w - 1, x + CORE_NEAR); xx++) {
                    int l = g_label[yy][xx];
                    if (l < 0) continue;
                    int d = std::max(std::abs(xx - x), std::abs(yy - y));
                    if (d < best_d || (d == best_d && l < best)) best = l, best_d = d;
                }
            if (best >= 0) g_mask[y][x] |= (uint16_t)(1u << best);
        }
}

// Looks in the square of side 2 * reach + 1 around the pixel, clipped to the grid: for the
// letter's own core or, with other set, for a core of some different letter.
bool core_within(int letter, int x, int y, int reach, bool other) {
    for (int yy = std::max(0, y - reach); yy <= std::min(g_grid_h - 1, y + reach); yy++)
        for (int xx = std::max(0, x - reach); xx <= std::min(g_grid_w - 1, x + reach); xx++) {
            int l = g_label[yy][xx];
            if (other ? (l >= 0 && l != letter) : l == letter) return true;
        }
    return false;
}

// The row style's masks, letter by letter: pixels touching the letter's core along the row or
// straight up and down, then the outline colour grown outwards from the core, kept off pixels
// that sit nearer another letter's core.
void row_masks(int letters) {
    for (int l = 0; l < letters; l++) {
        uint16_t bit = (uint16_t)(1u << l);
        bool row_has[GRID_H] = {};
        for (int y = 0; y < g_grid_h; y++)
            for (int x = 0; x < g_grid_w && !row_has[y]; x++) row_has[y] = g_label[y][x] == l;
        for (int y = 0; y < g_grid_h; y++)
            for (int x = 0; x < g_grid_w; x++) {
                // Only the letter's own core is passed over. A neighbour's core pixel can be
                // claimed here too, and place_letter recolours it when it copies this letter.
                if (!g_grid[y][x] || g_label[y][x] == l) continue;
                if (letter_core_at(l, x - 1, y) || letter_core_at(l, x - 2, y) || letter_core_at(l, x + 1, y) ||
                    letter_core_at(l, x + 2, y) || letter_core_at(l, x, y - 1) || letter_core_at(l, x, y + 1))
                    g_mask[y][x] |= bit;
            }
        // Marks set earlier in a pass count at once, so where growth depends on a touching mark it
        // can run right and down within one pass, but moves up or left one pixel per pass.
        for (int pass = 0; pass < 4; pass++)
            for (int y = 0; y < g_grid_h; y++)
                for (int x = 0; x < g_grid_w; x++) {
                    if (g_grid[y][x] != 4 || (g_mask[y][x] & bit)) continue;
                    if (!core_within(l, x, y, 2, false)) continue;
                    // With another letter's core within 4 pixels, an outline pixel is taken only
                    // if it adjoins one already claimed and lies in a row this letter's core
                    // doesn't cross. In rows it does cross, the two-column rule above has settled
                    // what belongs to it.
                    if (core_within(l, x, y, 4, true)) {
                        bool touches = (x > 0 && (g_mask[y][x - 1] & bit)) || (x + 1 < g_grid_w && (g_mask[y][x + 1] & bit)) ||
                                       (y > 0 && (g_mask[y - 1][x] & bit)) || (y + 1 < g_grid_h && (g_mask[y + 1][x] & bit));
                        if (!touches || row_has[y]) continue;
                    }
                    g_mask[y][x] |= bit;
                }
    }
}

// Splits the grid into letters: the number found, or 0 when it is not the number expected.
int cut(int type, int expected) {
    memset(g_blob, -1, sizeof g_blob);
    memset(g_label, -1, sizeof g_label);
    memset(g_mask, 0, sizeof g_mask);
    blob_span blobs[MAX_BLOBS];
    int count = 0;
    for (int y = 0; y < g_grid_h; y++)
        for (int x = 0; x < g_grid_w; x++) {
            if (count == MAX_BLOBS || g_blob[y][x] >= 0 || !is_core(type, g_grid[y][x])) continue;
            blobs[count] = {x, x, count};
            fill_blob(type, x, y, count, &blobs[count]);
            count++;
        }
    // Grouping works from left to right, so the blobs are ordered by left edge; number keeps the
    // link to g_blob after the sort.
    std::stable_sort(blobs, blobs + count, [](const blob_span &a, const blob_span &b) { return a.left < b.left; });
    int letter_of[MAX_BLOBS];
    int letters = 0, edge = -100;
    for (int i = 0; i < count; i++) {
        // A blob joins the letter before it when they share at least three columns. With the
        // letter's right edge at 10, a blob starting at 8 joins and one starting at 9 opens a new
        // letter, so slanted neighbours may overlap a little. Parts of one letter that lie above
        // each other are joined this way too.
        if (letters > 0 && blobs[i].left <= edge - 2) {
            edge = std::max(edge, blobs[i].right);
        } else {
            letters++;
            edge = blobs[i].right;
        }
        letter_of[blobs[i].number] = letters - 1;
    }
    // Checked before any letter number is used as a shift or an array index.
    if (letters != expected || letters > MAX_LETTERS) return 0;
    for (int y = 0; y < g_grid_h; y++)
        for (int x = 0; x < g_grid_w; x++)
            if (g_blob[y][x] >= 0) {
                g_label[y][x] = (int8_t)letter_of[g_blob[y][x]];
                g_mask[y][x] = (uint16_t)(1u << g_label[y][x]);
            }
    if (type == TARN_ART_HEADER)
        header_masks();
    else
        row_masks(letters);
    // The column range comes from the whole mask, outline and shading included, so the ranges of
    // neighbours can overlap. Each letter has a core pixel, so neither starting value survives.
    for (int l = 0; l < letters; l++) {
        g_first[l] = INT_MAX;
        g_last[l] = -1;
    }
    for (int y = 0; y < g_grid_h; y++)
        for (int x = 0; x < g_grid_w; x++)
            for (int l = 0; l < letters; l++)
                if (g_mask[y][x] & (1u << l)) {
                    g_first[l] = std::min(g_first[l], x);
                    g_last[l] = std::max(g_last[l], x);
                }
    return letters;
}

// ---- the atlas ----

uint8_t *atlas_at(tarn_texture *atlas, int x, int y) { return atlas->indices + (size_t)y * atlas->width + (size_t)x; }

// The atlas takes over the picture's palette rows; a picture with none gives one zero-filled row.
// Nothing stays allocated on failure.
bool make_atlas(tarn_texture *atlas, const tarn_texture *picture, int height) {
    memset(atlas, 0, sizeof *atlas);
    atlas->width = ATLAS_W;
    atlas->height = (uint32_t)height;
    atlas->kind = TARN_TEXTURE_INDEXED;
    atlas->indices = (uint8_t *)tarn_calloc((size_t)ATLAS_W * (size_t)height, 1);
    size_t rows = picture->palette_count ? picture->palette_count : 1;
    atlas->palettes = (uint16_t *)tarn_calloc(rows * TARN_PALETTE_COLOURS, 2);
    if (!atlas->indices || !atlas->palettes) {
        tarn_texture_free(atlas);
        return false;
    }
    atlas->palette_count = (uint32_t)rows;
    if (picture->palettes && picture->palette_count)
        memcpy(atlas->palettes, picture->palettes, rows * TARN_PALETTE_COLOURS * 2);
    return true;
}

// Copies letter l of the grid to the atlas at column x; another letter's core inside its mask
// becomes the outline-adjacent body colour 4.
void place_letter(tarn_texture *atlas, int l, int x) {
    // The atlas has the height of the first usable word, so a taller later word loses its bottom
    // rows.
    int rows = std::min(g_grid_h, (int)atlas->height);
    for (int y = 0; y < rows; y++)
        for (int c = g_first[l]; c <= g_last[l]; c++) {
            if (!(g_mask[y][c] & (1u << l))) continue;
            // In a header word a core pixel has only its own letter's bit, so the recolouring
            // happens in row words alone, where 4 is the outline.
            int label = g_label[y][c];
            *atlas_at(atlas, x + c - g_first[l], y) = (label >= 0 && label != l) ? 4 : g_grid[y][c];
        }
}

// ---- synthesis on the canvas ----

void canvas_clear(int h) {
    memset(g_canvas, 0, sizeof g_canvas);
    g_canvas_w = 0;
    g_canvas_h = h;
}

// The width only grows here, and only for a visible pixel. Code that erases pixels or copies rows
// directly has to call recompute_width afterwards.
void canvas_put(int x, int y, uint8_t v) {
    g_canvas[y][x] = v;
    if (v && x + 1 > g_canvas_w) g_canvas_w = x + 1;
}

bool on_canvas(int x, int y) { return x >= 0 && y >= 0 && x < CANVAS_W && y < g_canvas_h; }

// Reads outside the glyph or the atlas give 0, so callers may ask for rows and columns that don't
// exist. The glyphs built here start at atlas row 0, which is why g->y isn't added.
uint8_t glyph_pixel(const tarn_texture *atlas, const tarn_art_glyph *g, int x, int y) {
    if (x < 0 || y < 0 || x >= g->w || y >= (int)atlas->height || y >= g->h) return 0;
    return atlas->indices[(size_t)y * atlas->width + g->x + x];
}

// Pastes the glyph's columns c0..c1 of rows r0..r1 with its column c0 at canvas column x and row r
// at canvas row r + dy. Ink wins over what is there; outline only fills empty pixels. Pixels
// that land off the canvas on any side are dropped.
void paste(const tarn_texture *atlas, const tarn_art_glyph *g, int c0, int c1, int r0, int r1, int x, int dy) {
    for (int r = std::max(r0, 0); r <= r1; r++)
        for (int c = std::max(c0, 0); c <= c1; c++) {
            uint8_t v = glyph_pixel(atlas, g, c, r);
            int cx = x + c - c0, cy = r + dy;
            if (!v || !on_canvas(cx, cy)) continue;
            if (is_ink(v) || !g_canvas[cy][cx]) canvas_put(cx, cy, v);
        }
}

void paste_all(const tarn_texture *atlas, const tarn_art_glyph *g, int x) { paste(atlas, g, 0, g->w - 1, 0, g->h - 1, x, 0); }

// Pastes glyph row `from` at canvas row `to`.
void paste_row(const tarn_texture *atlas, const tarn_art_glyph *g, int from, int to) {
    paste(atlas, g, 0, g->w - 1, from, from, 0, to - from);
}

// Corners run round the shape in order, in either direction, and the shape must be convex for the
// inside test to hold.
struct quad {
    float x[4], y[4];
};

// Each cross product tells on which side of an edge the point lies. Being on one side of all four
// means inside; a zero, on an edge, counts for either side.
bool inside(const quad &q, float px, float py) {
    bool pos = false, neg = false;
    for (int i = 0; i < 4; i++) {
        int j = (i + 1) & 3;
        float cross = (q.x[j] - q.x[i]) * (py - q.y[i]) - (q.y[j] - q.y[i]) * (px - q.x[i]);
        if (cross > 0) pos = true;
        if (cross < 0) neg = true;
    }
    return !(pos && neg);
}

// The canvas pixels a quad can hold, as an inclusive box. A quad with any area holds no pixel whose
// centre lies outside its corners' box (a pixel more around it leaves room for rounding); a quad
// whose corners lie on one line holds any centre on that line, so it may reach the whole canvas.
struct pixel_box {
    int x0, y0, x1, y1;
};

pixel_box reach(const quad &q) {
    // The cross product of each pair of corners, taken from corner 0, is zero when all four lie on
    // one line.
    bool line = true;
    for (int a = 1; a < 4 && line; a++)
        for (int b = a + 1; b < 4 && line; b++)
            line = (q.x[a] - q.x[0]) * (q.y[b] - q.y[0]) - (q.y[a] - q.y[0]) * (q.x[b] - q.x[0]) == 0;
    if (line) return {0, 0, CANVAS_W - 1, GRID_H - 1};
    float lx = q.x[0], hx = q.x[0], ly = q.y[0], hy = q.y[0];
    for (int i = 1; i < 4; i++) {
        lx = std::min(lx, q.x[i]);
        hx = std::max(hx, q.x[i]);
        ly = std::min(ly, q.y[i]);
        hy = std::max(hy, q.y[i]);
    }
    // Clamping happens before the cast, since converting a float outside int's range is undefined.
    // The upper ends may go down to -1, which makes the box of a quad well left of or above the
    // canvas empty.
    auto at = [](float v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; };
    return {at(std::floor(lx) - 1, 0, CANVAS_W - 1), at(std::floor(ly) - 1, 0, GRID_H - 1),
            at(std::ceil(hx) + 1, -1, CANVAS_W - 1), at(std::ceil(hy) + 1, -1, GRID_H - 1)};
}

bool in_box(const pixel_box &b, int x, int y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; }

// Fills every canvas pixel whose centre lies in one of the quads, then outlines the filled shape
// where the canvas is empty. Only the pixels the quads can reach, and those within the outline's
// reach of them, are looked at: the rest of the canvas is left as it is either way.
void strokes(uint8_t fill, uint8_t outline, int rx, int ry, const quad *quads, int count) {
    static bool filled[GRID_H][CANVAS_W];
    memset(filled, 0, sizeof filled);
    constexpr int MAX_QUADS = 8;
    if (count > MAX_QUADS) count = MAX_QUADS;
    // The joint box starts empty, so each min and max below can only widen it, and with no quads
    // the loops do nothing.
    pixel_box boxes[MAX_QUADS], all = {CANVAS_W, GRID_H, -1, -1};
    for (int k = 0; k < count; k++) {
        boxes[k] = reach(quads[k]);
        all = {std::min(all.x0, boxes[k].x0), std::min(all.y0, boxes[k].y0), std::max(all.x1, boxes[k].x1),
               std::max(all.y1, boxes[k].y1)};
    }
    all.y1 = std::min(all.y1, g_canvas_h - 1);
    for (int y = all.y0; y <= all.y1; y++)
        for (int x = all.x0; x <= all.x1; x++)
            for (int k = 0; k < count && !filled[y][x]; k++)
                if (in_box(boxes[k], x, y) && inside(quads[k], (float)x + 0.5f, (float)y + 0.5f)) {
                    filled[y][x] = true;
                    canvas_put(x, y, fill);
                }
    const int oy0 = std::max(all.y0 - ry, 0), oy1 = std::min(all.y1 + ry, g_canvas_h - 1);
    const int ox0 = std::max(all.x0 - rx, 0), ox1 = std::min(all.x1 + rx, CANVAS_W - 1);
    for (int y = oy0; y <= oy1; y++)
        for (int x = ox0; x <= ox1; x++) {
            // Pixels pasted earlier are kept, so a stroke drawn over pasted pieces gets an outline
            // only where it borders empty canvas.
            if (filled[y][x] || g_canvas[y][x]) continue;
            bool near = false;
            for (int yy = y - ry; yy <= y + ry && !near; yy++)
                for (int xx = x - rx; xx <= x + rx && !near; xx++) near = on_canvas(xx, yy) && filled[yy][xx];
            if (near) canvas_put(x, y, outline);
        }
}

// Body colour 4 with an outline of 1, one pixel thick and including the diagonals.
void stroke(const quad *quads, int count) { strokes(4, 1, 1, 1, quads, count); }

void recompute_width() {
    g_canvas_w = 0;
    for (int y = 0; y < g_canvas_h; y++)
        for (int x = 0; x < CANVAS_W; x++)
            if (g_canvas[y][x] && x + 1 > g_canvas_w) g_canvas_w = x + 1;
}

// Clears the inclusive rectangle (clipped to the canvas) and outlines the cut edge.
void cut_away(uint8_t fill, uint8_t outline, int x0, int y0, int x1, int y1) {
    (void)fill;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, CANVAS_W - 1);
    y1 = std::min(y1, g_canvas_h - 1);
    // Cleared pixels are remembered apart from empty ones, so only ink bordering the cut becomes
    // outline and the letter's other edges stay as they were.
    static bool cleared[GRID_H][CANVAS_W];
    memset(cleared, 0, sizeof cleared);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            g_canvas[y][x] = 0;
            cleared[y][x] = true;
        }
    for (int y = 0; y < g_canvas_h; y++)
        for (int x = 0; x < CANVAS_W; x++) {
            if (!is_ink(g_canvas[y][x])) continue;
            if ((x > 0 && cleared[y][x - 1]) || (x + 1 < CANVAS_W && cleared[y][x + 1]) || (y > 0 && cleared[y - 1][x]) ||
                (y + 1 < g_canvas_h && cleared[y + 1][x]))
                g_canvas[y][x] = outline;
        }
    recompute_width();
}

// Turns ink on the canvas's edge, or beside an empty pixel, into outline.
void reoutline() {
    uint8_t before[GRID_H][CANVAS_W];
    memcpy(before, g_canvas, sizeof before);
    int last_x = g_canvas_w - 1, last_y = g_canvas_h - 1;
    for (int y = 0; y < g_canvas_h; y++)
        for (int x = 0; x < g_canvas_w; x++) {
            if (!is_ink(before[y][x])) continue;
            // The edge tests come first so that the neighbour reads after them stay inside the
            // array.
            bool edge = x == 0 || y == 0 || x == last_x || y == last_y || !before[y][x - 1] || !before[y][x + 1] ||
                        !before[y - 1][x] || !before[y + 1][x];
            if (edge) g_canvas[y][x] = 1;
        }
}

// Stores the canvas as character c at the cursor when c has no glyph and it fits.
void store(tarn_art_font *font, tarn_texture *atlas, int *cursor, char c) {
    // A character that has a glyph is left alone, so letters cut from a word win over made ones
    // and the caller may build without checking.
    tarn_art_glyph *g = &font->glyphs[(unsigned char)c & 0x7F];
    if (g->present || g_canvas_w <= 0 || *cursor + g_canvas_w > (int)atlas->width) return;
    int rows = std::min(g_canvas_h, (int)atlas->height);
    for (int y = 0; y < rows; y++) memcpy(atlas_at(atlas, *cursor, y), g_canvas[y], (size_t)g_canvas_w);
    *g = {(uint16_t)*cursor, 0, (uint16_t)g_canvas_w, (uint16_t)font->height, 1, TARN_ART_MADE, 0, 0};
    *cursor += g_canvas_w + 1;
}

// B from P: the bowl's lower part moved up to close at the middle, the upper half mirrored down,
// and P's own stem below the middle.
void make_b(const tarn_art_font *font, const tarn_texture *atlas) {
    const tarn_art_glyph *p = glyph_of(font, 'P');
    int h = g_canvas_h, wp = p->w, half = h / 2;
    // b becomes the row just below the lowest ink in P's right half, the bottom outline of the
    // bowl.
    int b = 0;
    for (int r = h - 1; r >= 1 && !b; r--)
        for (int c = wp / 2; c < wp && !b; c++)
            if (is_ink(glyph_pixel(atlas, p, c, r))) b = r + 1;
    for (int r = 0; r <= 4; r++) paste_row(atlas, p, r, r);
    // Rows 0 to 4 stay in place and the rest of the bowl moves up by b - half. With h 16 and b 10,
    // rows 5 to 7 come from P's rows 7 to 9 and row 8 from row 10, so P's rows 5 and 6 drop out.
    if (h >= 12)
        for (int r = 5; r <= half - 1; r++) paste_row(atlas, p, b - half + r, r);
    paste_row(atlas, p, b, half);
    // Row j is copied to h - 1 - j below the middle: with h 16, rows 0 to 6 fill rows 15 to 9, and
    // row 8 stays as the shared bar.
    for (int j = 0; h - 1 - j > half && j < half; j++) memcpy(g_canvas[h - 1 - j], g_canvas[j], CANVAS_W);
    // The stem's width is taken from I, or is half of P without it. The last two columns are left
    // out, so an I 7 wide restores columns 0 to 4 and leaves the join with the lower bowl alone.
    int s = has(font, 'I') ? width_of(font, 'I') : wp / 2;
    s = std::max(s, 3);
    for (int r = half + 1; r < h; r++)
        for (int c = 0; c <= s - 3 && c < CANVAS_W; c++) g_canvas[r][c] = glyph_pixel(atlas, p, c, r);
    recompute_width();
}

// 0 from O: O narrowed by leaving a band out of the middle of each wall when O is wide.
void make_zero(const tarn_art_font *font, const tarn_texture *atlas) {
    const tarn_art_glyph *o = glyph_of(font, 'O');
    int wo = o->w, mid = g_canvas_h / 2, half = wo / 2;
    int left = half, right = half;
    // Along the middle row, left becomes the first empty column after the left wall and right the
    // last one before the right wall; both stay at half when there is no gap.
    int first = -1;
    for (int c = 0; c < half && first < 0; c++)
        if (glyph_pixel(atlas, o, c, mid)) first = c;
    if (first >= 0)
        for (int c = first + 1; c < half; c++)
            if (!glyph_pixel(atlas, o, c, mid)) {
                left = c;
                break;
            }
    int last = -1;
    for (int c = wo - 1; c >= 0 && last < 0; c--)
        if (glyph_pixel(atlas, o, c, mid)) last = c;
    for (int c = last - 1; c >= half; c--)
        if (!glyph_pixel(atlas, o, c, mid)) {
            right = c;
            break;
        }
    // k columns leave each wall once O is 27 wide or more, bringing it down to 25 or 26. With a
    // width of 29, left 8 and right 20, k is 2 and the bands are columns 3 to 4 and 24 to 25, the
    // middle of each wall.
    int k = std::max((wo - 25) / 2, 0);
    int band1 = left / 2 - k / 2, band2 = right - k / 2 + (wo - 1 - right) / 2 + 1;
    int out = 0;
    for (int c = 0; c < wo; c++) {
        if ((c >= band1 && c < band1 + k) || (c >= band2 && c < band2 + k)) continue;
        paste(atlas, o, c, c, 0, o->h - 1, out++, 0);
    }
    reoutline();
}

// The capitals and digits no word gave, in an order where each made letter can serve later ones.
void synth_letters(tarn_art_font *font, tarn_texture *atlas, int *cursor) {
    // Each block clears the canvas, draws and stores, and runs only if the pieces it needs exist,
    // whether cut or made earlier. The order matters: X needs V, K needs X, and 2 needs Z.
    const int h = font->height;
    const float hf = (float)h;
    auto g = [&](char c) { return glyph_of(font, (unsigned char)c); };
    auto w = [&](char c) { return width_of(font, c); };
    auto done = [&](char c) { store(font, atlas, cursor, c); };

    canvas_clear(h);
    if (!g('V')) {
        // The arms share their bottom edge, from x 9 to 13. For a height of 16 the slants fill
        // rows 1 to 13, and the outline adds rows 0 and 14.
        const quad q[2] = {{{1, 9, 13, 9}, {1, 1, hf - 2, hf - 2}}, {{13, 21, 13, 9}, {1, 1, hf - 2, hf - 2}}};
        stroke(q, 2);
        done('V');
    }
    if (g('I')) {
        canvas_clear(h);
        int wi = w('I');
        paste_all(atlas, g('I'), 0);
        paste_all(atlas, g('I'), wi + 3);
        // The bar reaches 3 columns into each stem, drawing over their facing edges. With I 7 wide
        // it fills columns 4 to 12, the gap being 7 to 9.
        const quad q = {{(float)wi - 3, (float)wi + 6, (float)wi + 6, (float)wi - 3},
                        {(float)(h / 2 - 1), (float)(h / 2 - 1), (float)(h / 2 + 2), (float)(h / 2 + 2)}};
        stroke(&q, 1);
        done('H');
    }
    if (g('I') && g('O')) {
        canvas_clear(h);
        int wo = w('O'), wi = w('I');
        // O's lower part loses its last column, and the right stem is placed to end at the same
        // column, wo - 2.
        paste(atlas, g('O'), 0, wo - 2, h / 2 + 1, h - 1, 0, 0);
        paste(atlas, g('I'), 0, wi - 1, 0, h / 2, 0, 0);
        paste(atlas, g('I'), 0, wi - 1, 0, h / 2, wo - wi - 1, 0);
        done('U');
    }
    if (g('V')) {
        canvas_clear(h);
        paste(atlas, g('V'), 0, w('V') - 1, 0, h / 2, 0, 0);
        // The lower half is the upper half turned over: at height 16, row 8 repeats row 7 and row
        // 15 repeats row 0.
        for (int y = h / 2; y < h; y++) paste_row(atlas, g('V'), h - 1 - y, y);
        done('X');
    }
    if (g('V') && g('I')) {
        canvas_clear(h);
        // The stem goes down first, centred under V, so that V's ink covers it where the two meet.
        paste(atlas, g('I'), 0, w('I') - 1, h / 2 - 1, h - 1, w('V') / 2 - w('I') / 2, 0);
        paste(atlas, g('V'), 0, w('V') - 1, 0, h / 2, 0, 0);
        done('Y');
    }
    if (g('I') && g('X')) {
        canvas_clear(h);
        paste_all(atlas, g('I'), 0);
        paste(atlas, g('X'), w('X') / 2, w('X') - 1, 0, h - 1, w('I') - 3, 0);
        done('K');
    }
    if (g('M')) {
        canvas_clear(h);
        for (int y = 0; y < h; y++) paste_row(atlas, g('M'), h - 1 - y, y);
        done('W');
    }
    if (g('P')) {
        canvas_clear(h);
        make_b(font, atlas);
        done('B');
    }
    if (g('E') && g('I')) {
        canvas_clear(h);
        paste_all(atlas, g('E'), 0);
        // Removes E's bottom arm right of the stem, from row 10 at height 16.
        cut_away(4, 1, w('I') - 1, 2 * h / 3, 63, h - 1);
        done('F');
    }
    if (g('U')) {
        canvas_clear(h);
        paste_all(atlas, g('U'), 0);
        // Removes the upper part of U's left stem, leaving the hook below the middle.
        cut_away(4, 1, 0, 0, w('U') / 2 - 2, h / 2);
        done('J');
    }
    if (g('O')) {
        canvas_clear(h);
        float wo = (float)w('O');
        paste_all(atlas, g('O'), 0);
        const quad q = {{0.55f * wo, 0.72f * wo, wo, 0.8f * wo}, {0.62f * hf, 0.55f * hf, hf - 1.5f, hf - 1.5f}};
        stroke(&q, 1);
        done('Q');
    }
    {
        canvas_clear(h);
        // The diagonal overlaps both bars, by half a row above and a full row below, so that no
        // seam shows. No other letter is needed, so this block has no condition.
        const quad q[3] = {{{1, 19, 19, 1}, {1, 1, 4, 4}},
                           {{1, 19, 19, 1}, {hf - 5, hf - 5, hf - 1, hf - 1}},
                           {{11, 19, 9, 1}, {3.5f, 3.5f, hf - 4, hf - 4}}};
        stroke(q, 3);
        done('Z');
    }
    if (g('O')) {
        canvas_clear(h);
        make_zero(font, atlas);
        done('0');
    }
    if (g('I')) {
        canvas_clear(h);
        paste_all(atlas, g('I'), 0);
        done('1');
    }
    if (g('S') && g('Z')) {
        canvas_clear(h);
        // Z's lower half goes down first; S's lower half, turned over, then makes the upper curve
        // and is laid over the shared row h / 2.
        paste(atlas, g('Z'), 0, w('Z') - 1, h / 2, h - 1, 0, 0);
        for (int y = 0; y <= h / 2; y++) paste_row(atlas, g('S'), h - 1 - y, y);
        done('2');
    }
    if (g('E')) {
        canvas_clear(h);
        int we = w('E');
        for (int x = 0; x < we; x++) paste(atlas, g('E'), x, x, 0, h - 1, we - 1 - x, 0);
        done('3');
    }
    {
        canvas_clear(h);
        // m is the lower edge of the crossbar: 9.92 at height 16, where the bar fills rows 6 to 9.
        const float m = 0.62f * hf;
        const quad q[3] = {{{13, 20, 20, 13}, {1, 1, hf - 1, hf - 1}},
                           {{13, 18, 8, 3}, {1, 1, m, m}},
                           {{3, 20, 20, 3}, {m - 3.5f, m - 3.5f, m, m}}};
        stroke(q, 3);
        done('4');
    }
    if (g('I') && g('E') && g('S')) {
        canvas_clear(h);
        paste(atlas, g('S'), 0, w('S') - 1, h / 2 - 1, h - 1, 0, 0);
        paste(atlas, g('I'), 0, w('I') - 1, 0, h / 2 - 1, 0, 0);
        // Only the top five rows of E are used, its upper arm, joined from 3 columns inside the
        // stem.
        paste(atlas, g('E'), w('I') - 3, w('E') - 1, 0, 4, w('I') - 3, 0);
        done('5');
    }
    if (g('C') && g('0')) {
        canvas_clear(h);
        paste(atlas, g('0'), 0, w('0') - 1, h / 2, h - 1, 0, 0);
        paste(atlas, g('C'), 0, w('C') - 1, 0, h / 2 - 1, 0, 0);
        done('6');
        // 9 is 6 turned by 180 degrees. store leaves the canvas as it was, so the drawing is there
        // to copy even when 6 itself wasn't stored. Turning within its own width makes the new
        // digit start at column 0.
        uint8_t six[GRID_H][CANVAS_W];
        memcpy(six, g_canvas, sizeof six);
        int width = g_canvas_w;
        canvas_clear(h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < width; x++) canvas_put(x, y, six[h - 1 - y][width - 1 - x]);
        done('9');
    }
    {
        canvas_clear(h);
        const quad q[2] = {{{1, 19, 19, 1}, {1, 1, 4, 4}}, {{11, 19, 10, 3}, {3.5f, 3.5f, hf - 1, hf - 1}}};
        stroke(q, 2);
        done('7');
    }
    if (g('E')) {
        canvas_clear(h);
        int half = w('E') / 2;
        paste(atlas, g('E'), 0, half, 0, h - 1, 0, 0);
        // Mirrors the left half about its right end. With half 7, column 0 goes to 13 and column 7
        // to 6, so the halves overlap by two columns.
        for (int c = 0; c <= half; c++) paste(atlas, g('E'), c, c, 0, h - 1, 2 * half - 1 - c, 0);
        done('8');
    }
}

// ---- building ----

int cmp_int(const void *a, const void *b) {
    int x = *(const int *)a, y = *(const int *)b;
    return (x > y) - (x < y);
}

// x and y are bounded before they are added, so the 64-bit sums can't overflow, and the size
// limits keep the word inside the grid.
bool word_fits(const word_row &w, const tarn_texture &t) {
    if (t.kind != TARN_TEXTURE_INDEXED || !t.indices) return false;
    if (w.x < 0 || w.y < 0 || w.x > UINT32_MAX || w.y > UINT32_MAX) return false;
    if (w.w < 1 || w.h < 1 || w.h > GRID_H || w.w > GRID_W) return false;
    return w.x + w.w <= (int64_t)t.width && w.y + w.h <= (int64_t)t.height;
}

// Builds type 0 or 1 into the font and the atlas (indexed, ATLAS_W wide; left empty on failure).
bool build_one(tarn_art_font *font, tarn_texture *atlas, tarn_assets *assets, int type) {
    // Both outputs are cleared first, so the caller can test or free the atlas whatever is
    // returned.
    clear_font(font);
    memset(atlas, 0, sizeof *atlas);
    if (read_words(type) == 0) return false;
    int spaces[MAX_SPACES], space_n = 0, overlaps[MAX_OVERLAPS], overlap_n = 0;
    int cursor = 0;
    for (int wi = 0; wi < g_word_count; wi++) {
        const word_row &w = g_words[wi];
        tarn_archive *ar = tarn_assets_archive(assets, w.archive);
        if (!ar || w.picture < 0 || w.picture > UINT32_MAX) continue;
        tarn_texture pic;
        if (!tarn_archive_texture(ar, (uint32_t)w.picture, &pic)) continue;
        if (!word_fits(w, pic)) {
            tarn_texture_free(&pic);
            continue;
        }
        // The first word that fits sets the height and palettes for the whole font, even if it
        // can't be cut afterwards.
        if (!atlas->indices) {
            if (!make_atlas(atlas, &pic, (int)w.h)) {
                tarn_texture_free(&pic);
                return false;
            }
            font->height = (int32_t)w.h;
        }
        g_grid_w = (int)w.w;
        g_grid_h = (int)w.h;
        memset(g_grid, 0, sizeof g_grid);
        for (int y = 0; y < g_grid_h; y++)
            for (int x = 0; x < g_grid_w; x++) {
                uint8_t v = pic.indices[(size_t)(w.y + y) * pic.width + (size_t)(w.x + x)];
                g_grid[y][x] = v < 5 ? v : 0;
            }
        tarn_texture_free(&pic);
        int expected = 0;
        for (const char *c = w.text; *c; c++) expected += *c != ' ';
        if (expected == 0 || cut(type, expected) == 0) continue;
        font->words_cut++;
        int i = 0;
        for (int k = 0; w.text[k]; k++) {
            char c = w.text[k];
            bool before = k > 0 && w.text[k - 1] != ' ', after = w.text[k + 1] && w.text[k + 1] != ' ';
            if (c == ' ') {
                // Blank columns between the letters on both sides: a letter ending at 20 and the
                // next starting at 29 give 8. In a run of spaces only the first is measured, and
                // leading or trailing ones aren't.
                if (before && i < expected && space_n < MAX_SPACES) spaces[space_n++] = g_first[i] - g_last[i - 1] - 1;
                continue;
            }
            // Shared columns of two neighbours: an end at 20 and a start at 19 give 2. Letters
            // that don't overlap give zero or less.
            if (after && overlap_n < MAX_OVERLAPS) overlaps[overlap_n++] = g_last[i] - g_first[i + 1] + 1;
            int neighbours = (before ? 1 : 0) + (after ? 1 : 0);
            int width = g_last[i] - g_first[i] + 1;
            tarn_art_glyph *g = &font->glyphs[(unsigned char)c & 0x7F];
            bool fits = cursor + width <= ATLAS_W;
            // The copy with the fewest adjoining letters wins, since a neighbour can share or
            // cover edge pixels; the first one seen wins ties. A replaced copy's cell stays in the
            // atlas, unused, so the cursor only moves forward.
            bool take = g->present ? neighbours < g->neighbours && width >= 1 && fits : fits;
            if (take) {
                place_letter(atlas, i, cursor);
                *g = {(uint16_t)cursor, 0, (uint16_t)width, (uint16_t)w.h, 1, (uint8_t)wi, (uint8_t)i, (uint8_t)neighbours};
                cursor += width + 1;
            }
            i++;
        }
    }
    if (!atlas->indices) return false;
    if (type == TARN_ART_HEADER) synth_letters(font, atlas, &cursor);
    if (overlap_n > 0) {
        qsort(overlaps, (size_t)overlap_n, sizeof overlaps[0], cmp_int);
        // The median keeps one odd pair from setting the spacing; for an even count it is the
        // upper of the middle two.
        font->overlap = overlaps[overlap_n / 2];
    }
    // An overlap of 2 and a first gap of 8 make the space 10; without a measured gap, 4 stands in.
    font->space = font->overlap + (space_n > 0 ? spaces[0] : 4);
    font->glyphs[(unsigned char)' '].present = 1;
    return font->words_cut > 0;
}

// Gives the title font the row style's "1" and "2", turned into the title style's colours, and
// the palette rows the combined font draws them with.
void add_row_digits(tarn_art_font *font, tarn_texture *atlas, tarn_assets *assets) {
    tarn_art_font row;
    tarn_texture row_atlas;
    // The result isn't needed: row_atlas.indices tells below whether there is anything to copy.
    // This build overwrites the shared work areas, so the title font has to be finished by now.
    build_one(&row, &row_atlas, assets, TARN_ART_ROW);
    int c = 0;
    for (const tarn_art_glyph &g : font->glyphs)
        if (g.present) c = std::max(c, g.x + g.w + 1);
    // Reverses values 1 to 4, so the row's outline 4 becomes the title's outline 1 and fill 1
    // becomes body 4.
    static const uint8_t MAP[5] = {0, 4, 3, 2, 1};
    for (char ch : {'1', '2'}) {
        const tarn_art_glyph *rg = row_atlas.indices ? glyph_of(&row, (unsigned char)ch) : nullptr;
        if (!rg || (int)atlas->width < c + rg->w) continue;
        int hh = font->height, hr = (int)row_atlas.height;
        for (int r = 0; r < hr; r++) {
            // The digits stand on the bottom row: heights of 16 and 12 put row 0 at 4. Rows that
            // would fall above the top are dropped.
            int y = hh - hr + r;
            if (y < 0 || y >= (int)atlas->height) continue;
            for (int x = 0; x < rg->w; x++) {
                uint8_t v = row_atlas.indices[(size_t)r * row_atlas.width + rg->x + x];
                *atlas_at(atlas, c + x, y) = v < 5 ? MAP[v] : 0;
            }
        }
        // Replaces any 1 and 2 the font had, whose pixels stay in the atlas without an entry.
        font->glyphs[(unsigned char)ch] = {(uint16_t)c, 0, rg->w, (uint16_t)hh, 1, TARN_ART_MADE, 0, 0};
        c += rg->w + 1;
    }
    tarn_texture_free(&row_atlas);
    // Rows 6 and 7 are the sources, so at least 8 rows are needed; the new ones are 11 and 12.
    if (atlas->palette_count >= 8 && atlas->palette_count <= 12) {
        auto *rows = (uint16_t *)tarn_calloc(13 * TARN_PALETTE_COLOURS, 2);
        if (!rows) return;
        memcpy(rows, atlas->palettes, (size_t)atlas->palette_count * TARN_PALETTE_COLOURS * 2);
        for (int k = 0; k < 2; k++) {
            uint16_t *dst = rows + (11 + k) * TARN_PALETTE_COLOURS;
            const uint16_t *src = rows + (6 + k) * TARN_PALETTE_COLOURS;
            memcpy(dst, src, TARN_PALETTE_COLOURS * 2);
            // Undoes the digits' reversed numbering: a row pixel of 3 is stored as 2, and entry 2
            // here is source entry 3, so it keeps its colour.
            for (int e = 1; e <= 4; e++) dst[e] = src[5 - e];
        }
        tarn_free(atlas->palettes);
        atlas->palettes = rows;
        atlas->palette_count = 13;
    }
}

bool build(tarn_art_font *font, tarn_texture *atlas, tarn_assets *assets, int type) {
    if (type < TARN_ART_HEADER || type > TARN_ART_FONT) {
        clear_font(font);
        memset(atlas, 0, sizeof *atlas);
        return false;
    }
    if (type != TARN_ART_FONT) return build_one(font, atlas, assets, type);
    if (!build_one(font, atlas, assets, TARN_ART_HEADER)) return false;
    add_row_digits(font, atlas, assets);
    return true;
}

const char *const ROWS[3] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789"};

std::string description_text(const tarn_art_font *font, const tarn_texture *atlas, const tarn_art_glyph *cells) {
    std::string s;
    char line[512];
    snprintf(line, sizeof line,
             "# The menus' font (engine/src/ui/art_font), cut from the disc by the content extraction: %s.png holds the\n"
             "# alphabet (A..M, N..Z, 0..9) in palette row %d's colours; each pixel maps back to the nearest of them (transparent:\n"
             "# none). Edit, replace or add letters freely: draw them in the PNG and give each a glyph line.\n",
             "font", 1);
    s += line;
    snprintf(line, sizeof line, "height %d\noverlap %d\nspace %d\npng_row %d\n", font->height, font->overlap, font->space, 1);
    s += line;
    for (uint32_t k = 0; k < atlas->palette_count; k++) {
        snprintf(line, sizeof line, "palette %u", k);
        s += line;
        // Pixels hold 0 to 4, so five colours per row are enough.
        for (int e = 0; e < 5; e++) {
            snprintf(line, sizeof line, " %04x", atlas->palettes[k * TARN_PALETTE_COLOURS + e]);
            s += line;
        }
        s += "\n";
    }
    s += "# glyph <char> <x> <y> <width> <height>: the letter's cell in the PNG\n";
    for (int c = 33; c <= 126; c++) {
        if (!cells[c].present) continue;
        snprintf(line, sizeof line, "glyph %c %d %d %d %d\n", c, cells[c].x, cells[c].y, cells[c].w, cells[c].h);
        s += line;
    }
    return s;
}

}  // namespace

void tarn_art_font_rgb(uint16_t colour, int rgb[3]) {
    // The colour has 5 bits each for red, green and blue from the bottom up; each is moved to the
    // top of a byte. 0x03E0 gives 0, 248, 0, and the top bit is ignored.
    rgb[0] = (colour << 3) & 0xFF;
    rgb[1] = (colour >> 2) & 0xF8;
    rgb[2] = (colour >> 7) & 0xF8;
}

int tarn_art_font_cut(tarn_art_font *font, tarn_texture *atlas, tarn_assets *assets, int type) {
    if (!font || !atlas) return 0;
    return build(font, atlas, assets, type) ? 1 : 0;
}

int tarn_art_font_extract(tarn_assets *assets, const char *content_dir) {
    if (!content_dir) return 0;
    tarn_art_font font;
    tarn_texture atlas;
    if (!build(&font, &atlas, assets, TARN_ART_FONT)) {
        // build sets the atlas on each path, so it can be freed after a failure too.
        tarn_texture_free(&atlas);
        return 0;
    }
    std::string dir = std::string(content_dir) + "/fonts";
    tarn_make_dirs(dir.c_str());
    // Cells: three rows of letters, each from x = 4 with 4 pixels after every letter.
    const int h = font.height;
    tarn_art_glyph cells[128] = {};
    int width = 0;
    for (int r = 0; r < 3; r++) {
        int x = 4;
        for (const char *c = ROWS[r]; *c; c++) {
            const tarn_art_glyph *g = glyph_of(&font, (unsigned char)*c);
            if (!g) continue;
            int rows = std::min((int)g->h, (int)atlas.height);
            // With a height of 16 the three rows start at 4, 24 and 44.
            cells[(unsigned char)*c] = {(uint16_t)x, (uint16_t)(4 + r * (h + 4)), g->w, (uint16_t)rows, 1, TARN_ART_MADE, 0, 0};
            x += g->w + 4;
        }
        width = std::max(width, x);
    }
    // Three rows of cells and four margins of 4 pixels.
    const int height = 3 * h + 16;
    uint8_t *rgba = (uint8_t *)tarn_calloc((size_t)width * (size_t)height, 4);
    int ok = 0;
    if (rgba) {
        const uint16_t *row1 = atlas.palette_count > 1 ? atlas.palettes + TARN_PALETTE_COLOURS : atlas.palettes;
        for (int c = 33; c <= 126; c++) {
            if (!cells[c].present) continue;
            const tarn_art_glyph *g = &font.glyphs[c];
            for (int y = 0; y < cells[c].h; y++)
                for (int x = 0; x < g->w; x++) {
                    uint8_t v = atlas.indices[(size_t)y * atlas.width + g->x + x];
                    if (!v) continue;
                    int rgb[3];
                    tarn_art_font_rgb(row1[v], rgb);
                    uint8_t *px = rgba + ((size_t)(cells[c].y + y) * (size_t)width + cells[c].x + x) * 4;
                    px[0] = (uint8_t)rgb[0];
                    px[1] = (uint8_t)rgb[1];
                    px[2] = (uint8_t)rgb[2];
                    px[3] = 255;
                }
        }
        size_t length = 0;
        uint8_t *png = tarn_png_encode(rgba, (uint32_t)width, (uint32_t)height, 4, &length);
        tarn_free(rgba);
        ok = png && tarn_write_file((dir + "/font.png").c_str(), png, length, 0);
        tarn_free(png);
    }
    // The text needs the atlas's palettes, so the atlas is freed only afterwards. It is written
    // even when the picture failed, but either failure makes the result 0.
    std::string text = description_text(&font, &atlas, cells);
    tarn_texture_free(&atlas);
    if (!tarn_write_file((dir + "/font.txt").c_str(), text.data(), text.size(), 0)) ok = 0;
    return ok;
}
