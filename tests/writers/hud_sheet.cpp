// Test kit: the HUD sheet, its page and the executable's HUD tables.
#include "writers/hud_sheet.h"

#include <cstdio>
#include <cstring>

#include "battle/battle.h"
#include "writers/console_formats.h"

namespace tw {

namespace {

// A gap of 3 leaves one clear column between the right outline of one blob and the left outline of
// the next.
constexpr int cell_h = 17, margin = 2, gap = 3, space = 8;
// Banner cells in cut order: v of each (u is 0); the PAL tables fix game over at v 146.
constexpr int banner_v[8] = {0, 20, 40, 60, 80, 100, 146, 120};
constexpr int count_row = 166, round_row = 186, combo_row = 206;

// Pixels outside the sheet are dropped, so the shapes need no clipping of their own.
void put(std::vector<uint8_t> &px, int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < hud_sheet_w && y < hud_sheet_h) px[(size_t)y * hud_sheet_w + (size_t)x] = v;
}

// A blob: ink over rows 2..14 of the cell, outlined above, below and at both sides.
void blob(std::vector<uint8_t> &px, int x0, int x1, int top) {
    for (int y = top + 2; y < top + 15; y++) {
        for (int x = x0; x < x1; x++) put(px, x, y, hud_ink);
        put(px, x0 - 1, y, hud_outline);
        put(px, x1, y, hud_outline);
    }
    // The corners of the outline stay empty, since this covers only the ink's own columns.
    for (int x = x0; x < x1; x++) {
        put(px, x, top + 1, hud_outline);
        put(px, x, top + 15, hud_outline);
    }
}

}  // namespace

// Letters come out 5 to 9 wide by their character code: 'A' is 65 * 7 = 455, remainder 0, so 5;
// 'B' leaves 2, so 7.
int hud_blob_width(char c) {
    if (c == '!' || c == '?') return 2;
    return 5 + ((unsigned char)c * 7) % 5;
}

// Only entry 0 gives 0; any other entry that works out to 0 becomes 1 instead. Bit 15 is never
// set. Row 0, entry 1 has the parts 5, 11 and 11, which make 0x2D65.
uint16_t hud_colour(int row, int entry) {
    if (entry == 0) return 0;
    int r = (entry * 5 + row * 3) & 31, g = (entry * 3 + row * 7 + 8) & 31, b = (entry * 7 + row * 11 + 4) & 31;
    uint16_t c = (uint16_t)(r | g << 5 | b << 10);
    return c ? c : 1;
}

// A word's place in the list decides its row through banner_v and its meaning in poke, so the
// order is fixed: round, ready, draw, go, wins, lose, over, continue. Words after the eighth are
// ignored.
hud_sheet hud_sheet_make(const std::vector<std::string> &words) {
    hud_sheet s;
    s.indices.assign((size_t)hud_sheet_w * hud_sheet_h, 0);
    for (size_t i = 0; i < words.size() && i < 8; i++) {
        hud_banner b;
        b.text = words[i];
        int x = margin, top = banner_v[i];
        for (char c : b.text) {
            if (c == ' ') {
                x += space;
                continue;
            }
            int w = hud_blob_width(c);
            blob(s.indices, x, x + w, top);
            b.blobs.push_back({c, x, x + w});
            x += w + gap;
        }
        // Takes back the gap after the last blob and adds the margin. "GO" has blobs at 2..9 and
        // 12..20, x ends at 23, and the cell is 22 wide.
        b.cell = {0, top, x - gap + margin, cell_h};
        s.banners.push_back(b);
    }
    // Digits: blocks 8 wide with a row pattern of their own, on the count row and the round row.
    s.digit_v = count_row;
    s.round_v = round_row;
    // The row pattern repeats every 3 digits and the colour index every 4, so no two of the ten
    // digits look alike: 0 and 3 share their rows but use indices 3 and 6.
    for (int k = 0; k < 10; k++) {
        s.digit_u[k] = 12 * k;
        s.digit_w[k] = 8 + (k == 1 ? -3 : 0);
        for (int row : {count_row, round_row})
            for (int y = 2; y < 15; y++)
                for (int x = 0; x < s.digit_w[k]; x++)
                    if ((y + k) % 3 != 0 || x == 0) put(s.indices, s.digit_u[k] + x + 1, row + y, (uint8_t)(3 + k % 4));
    }
    // Each cell has diagonal holes and an index of its own, 2 to 8, so the seven can be told
    // apart.
    for (int i = 0; i < 7; i++) {
        s.combo[i] = {24 * i, combo_row, 20, 16};
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 20; x++)
                if ((x + y + i) % 4) put(s.indices, 24 * i + x, combo_row + y, (uint8_t)(2 + i));
    }
    // The COMBO word at (0, 224) and the flash at (160, 166), as the shipped layout places them.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 48; x++) put(s.indices, x, 224 + y, (uint8_t)(x % 12 < 9 && y > 2 && y < 13 ? 7 : 0));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            // Doubling dy makes the shape an ellipse twice as wide as it is high. Rings change
            // index every 100 of d: 250 gives 3, and from 800 up to the edge at 900 the index is 1
            // again.
            int dx = x - 32, dy = 2 * (y - 16), d = dx * dx + dy * dy;
            put(s.indices, 160 + x, 166 + y, (uint8_t)(d < 900 ? 1 + (d / 100) % 8 : 0));
        }
    return s;
}

bytes hud_sheet::tim() const {
    std::vector<uint16_t> clut(256 * 16);
    for (int r = 0; r < 16; r++)
        for (int e = 0; e < 256; e++) clut[(size_t)(r * 256 + e)] = hud_colour(r, e);
    return tim_indexed(8, hud_sheet_w, hud_sheet_h, indices, 256, clut);
}

// Writes the layout that hud_sheet_make chose into the executable's tables, so both describe the
// same picture. The combo cells and the digit tables are shared by all languages; the single bytes
// are written for lang alone.
void hud_sheet::poke(psx_exe &exe, int lang) const {
    // A sheet made with fewer than eight words gives zero cells for the missing ones.
    auto cell = [&](int i) { return i < (int)banners.size() ? banners[(size_t)i].cell : hud_cell{}; };
    const uint32_t L = (uint32_t)lang;
    for (int i = 0; i < 7; i++) {
        uint32_t at = 0x80054e04 + 4u * (uint32_t)i;
        exe.poke8(at, (uint32_t)combo[i].u);
        exe.poke8(at + 1, (uint32_t)combo[i].v);
        exe.poke8(at + 2, (uint32_t)combo[i].w);
        exe.poke8(at + 3, (uint32_t)combo[i].h);
    }
    hud_cell round = cell(0), ready = cell(1), draw = cell(2), go = cell(3), wins = cell(4), lose = cell(5),
             over = cell(6), cont = cell(7);
    const struct {
        uint32_t at;
        int v;
    } bytes_at[] = {
        {0x80054e30, draw.u},  {0x80054e38, draw.v},  {0x80054e40, draw.w},  {0x80054e48, draw.h},
        {0x80054e50, over.w},  {0x80054e58, lose.u},  {0x80054e60, lose.v},  {0x80054e68, lose.w},
        {0x80054e70, ready.v}, {0x80054e78, ready.w}, {0x80054e80, ready.h}, {0x80054e88, go.u},
        {0x80054e90, go.v},    {0x80054e98, go.w},    {0x80054f20, wins.u},  {0x80054f28, wins.v},
        {0x80054f30, wins.w},  {0x80054f38, wins.h},  {0x80054ea0, cont.u},  {0x80054ea8, cont.v},
        {0x80054eb0, cont.w},  {0x80054eb8, digit_v}, {0x80054f40, round.u}, {0x80054f48, round.v},
        {0x80054f50, round.w}, {0x80054f58, round.h}, {0x80054f60, round_v},
    };
    // The addresses lie at least 8 apart, so a lang from 0 to 7 stays within its own entry.
    for (const auto &b : bytes_at) exe.poke8(b.at + L, (uint32_t)b.v);
    for (uint32_t k = 0; k < 10; k++) {
        exe.poke8(0x80054ec0 + k, (uint32_t)digit_u[k]);
        // The ink starts one column right of digit_u, so the width takes in a blank column on each
        // side: digit 0 has ink in columns 1 to 8 and a width of 10.
        exe.poke8(0x80054ecc + k, (uint32_t)digit_w[k] + 2);
        exe.poke8(0x80054f68 + k, (uint32_t)digit_u[k]);
        exe.poke8(0x80054f74 + k, (uint32_t)digit_w[k] + 2);
    }
}

// Indices run from 1 to 15, so entry 0 is never used. Palette row r holds the colours of the
// sheet's row r + 2.
bytes hud_page_image() {
    std::vector<uint8_t> px(128 * 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) px[(size_t)(y * 128 + x)] = (uint8_t)((x / 2 + y) % 15 + 1);
    std::vector<uint16_t> clut(256 * 14);
    for (int r = 0; r < 14; r++)
        for (int e = 0; e < 256; e++) clut[(size_t)(r * 256 + e)] = hud_colour(r + 2, e);
    return tim_indexed(8, 128, 64, px, 256, clut);
}

bytes hud_palette_block(int rows, int seed) {
    bytes b;
    put32le(b, 0x10);
    put32le(b, 0x08);
    // Counts this word itself, the four 16-bit fields and 32 bytes for each row of 16 colours: 2
    // rows make 76.
    put32le(b, (uint32_t)(12 + 32 * rows));
    put16le(b, 0);
    put16le(b, 480);
    put16le(b, 16);
    put16le(b, (uint32_t)rows);
    // Entry 0 stays 0 in each row; the others are taken three entries further on, so entry 1 has
    // the colour of entry 4.
    for (int r = 0; r < rows; r++)
        for (int e = 0; e < 16; e++) put16le(b, e ? hud_colour(r + seed, e + 3) : 0);
    return b;
}

// Going through uint8_t keeps a negative frame to one byte: -1 is passed as 0xFF.
void hud_poke_stock(psx_exe &exe, const int8_t frames[4]) {
    for (uint32_t i = 0; i < 4; i++) exe.poke8(0x80054d94 + i, (uint32_t)(uint8_t)frames[i]);
}

// Sets only the fields listed and leaves the rest of the battle as it was. The span of 120 ticks
// over 4 beats makes a beat 30 ticks long.
void hud_story_round(tarn_battle *b) {
    b->loaded = 1;
    b->stage = -1;
    b->phase = TARN_PHASE_PLAY;
    b->intro_state[0] = b->intro_state[1] = 3;
    b->beat.base_tick = 1000;
    b->beat.span_ticks = 120;
    b->beat.span_beats = 4;
    b->ctx.dancer[0] = 0;
    b->ctx.dancer[1] = 1;
    snprintf(b->data.hud_name[0], 16, "ALPHA");
    snprintf(b->data.hud_name[1], 16, "BRAVO");
    b->data.name_x_p1[1] = -6;
    b->ladder.round = 2;
}

// Meant to follow hud_story_round, which sets the span this tick falls in: 1092 is 92 ticks past
// the base of 1000.
void hud_every_element(tarn_battle *b) {
    b->beat.tick = 1092;
    b->beat.beat = 4;
    b->ctx.beat_index = 5;
    b->ctx.beats_left = 8;
    b->ctx.score[0] = 1234;
    b->ctx.score[1] = 800;
    b->ctx.meter[0] = 9600;
    b->ctx.players[0].stock = 3;
    b->ctx.players[1].stock = 2;
    b->ctx.players[0].combo = 3;
    b->ctx.players[1].combo = 6;
    b->ctx.players[0].level = 2;
    b->ctx.players[1].level = 5;
    // The counts must match the prompts filled in below, two for the first player and one for the
    // second.
    b->prompt_count[0] = 2;
    b->prompt_count[1] = 1;
    const uint8_t row0[] = {0x10, 0x20, 0x40, 0x80, 2, 4}, row1[] = {4, 2, 0x10}, other[] = {6, 0x20};
    // n is given by hand and has to equal the length of the array passed with it.
    auto set = [](tarn_steps &s, const uint8_t *bytes, int n) {
        memcpy(s.steps, bytes, (size_t)n);
        s.length = (uint8_t)n;
    };
    set(b->prompts[0][0].steps, row0, 6);
    set(b->prompts[0][1].steps, row1, 3);
    set(b->prompts[1][0].steps, other, 2);
}

}  // namespace tw
