// Texel summaries against a second reader that looks at every texel under the rectangle, in both
// summary modes and for direct colour; the mode switch, the edge rules and the memo.
#include "gfx/texels.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct texture {
    tarn_texture t{};
    texture(uint32_t w, uint32_t h, uint32_t rows) {
        t.width = w;
        t.height = h;
        t.kind = TARN_TEXTURE_INDEXED;
        t.indices = (uint8_t *)tarn_calloc((size_t)w * h, 1);
        t.palette_count = rows;
        t.palettes = (uint16_t *)tarn_calloc((size_t)rows * 256, 2);
    }
    ~texture() { tarn_texture_free(&t); }
    uint8_t &at(int x, int y) { return t.indices[(size_t)y * t.width + x]; }
};

struct summary {
    tarn_texels x{};
    int32_t counter = 0;
    ~summary() { tarn_texels_free(&x); }
    void build(const tarn_texture &t) {
        tarn_texels_palette(&x, &t, (int32_t)t.palette_count, &counter);
        tarn_texels_cells(&x, &t, (int32_t)t.width, (int32_t)t.height, (int32_t)t.palette_count, 0, 0,
                          (int32_t)t.width, (int32_t)t.height, &counter);
    }
    uint8_t of(const tarn_texture &t, int32_t row, int32_t u0, int32_t v0, int32_t u1, int32_t v1) const {
        int32_t kind = t.kind == TARN_TEXTURE_RGBA ? 2 : 1;
        return tarn_texels_of(&x, kind, (int32_t)t.width, (int32_t)t.height, (int32_t)t.palette_count, row, u0, v0,
                              u1, v1);
    }
};

// The classes of the 4 x 4 cells under the rectangle, read texel by texel.
uint8_t reference(const tarn_texture &t, int32_t row, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
    int32_t w = (int32_t)t.width, h = (int32_t)t.height;
    if (u1 < u0 || v1 < v0 || u0 < 0 || v0 < 0 || u1 >= w || v1 >= h) {
        u0 = v0 = 0;
        u1 = w - 1;
        v1 = h - 1;
    }
    uint8_t c = 0;
    for (int32_t y = v0 / 4 * 4; y < (v1 / 4 + 1) * 4 && y < h; y++) {
        for (int32_t x = u0 / 4 * 4; x < (u1 / 4 + 1) * 4 && x < w; x++) {
            if (t.kind == TARN_TEXTURE_RGBA) {
                uint8_t a = t.pixels[((size_t)y * w + x) * 4 + 3];
                c |= a == 0 ? 1 : (a == 254 ? 4 : 2);
            } else {
                uint16_t col = t.palettes[(size_t)row * 256 + t.indices[(size_t)y * w + x]];
                c |= col == 0 ? 1 : ((col & 0x8000) ? 4 : 2);
            }
        }
    }
    return c;
}

uint32_t g_seed = 99;
uint32_t rnd() {
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

void random_palettes(texture &tx) {
    for (size_t i = 0; i < (size_t)tx.t.palette_count * 256; i++) {
        uint32_t r = rnd() % 4;
        tx.t.palettes[i] = r == 0 ? 0 : (r == 1 ? (uint16_t)(0x8000 | (rnd() & 0x7fff)) : (uint16_t)(1 + rnd() % 0x7ffe));
    }
}

TEST(Texels, AnswersEqualTheTexelsUnderTheRectangle) {
    for (int wide : {0, 1}) {
        SCOPED_TRACE(wide ? "indices up to 255: classes per row" : "indices below 16: index sets");
        texture tx(37, 23, 3);
        random_palettes(tx);
        for (uint32_t i = 0; i < 37 * 23; i++) tx.t.indices[i] = (uint8_t)(rnd() % (wide ? 256 : 16));
        summary s;
        s.build(tx.t);
        EXPECT_EQ(s.x.mode, wide);
        for (int k = 0; k < 400; k++) {
            int32_t row = (int32_t)(rnd() % 3);
            int32_t u0 = (int32_t)(rnd() % 40) - 2, v0 = (int32_t)(rnd() % 26) - 2;
            int32_t u1 = u0 + (int32_t)(rnd() % 12) - 1, v1 = v0 + (int32_t)(rnd() % 12) - 1;
            ASSERT_EQ(s.of(tx.t, row, u0, v0, u1, v1), reference(tx.t, row, u0, v0, u1, v1))
                << "row " << row << " " << u0 << "," << v0 << " .. " << u1 << "," << v1;
        }
    }
    // Direct colour: alpha 0 transparent, 254 flagged, anything else opaque.
    tarn_texture d{};
    d.kind = TARN_TEXTURE_RGBA;
    d.width = 13;
    d.height = 9;
    std::vector<uint8_t> px(13 * 9 * 4);
    static const uint8_t alphas[4] = {0, 254, 255, 17};
    for (size_t i = 0; i < 13 * 9; i++) px[i * 4 + 3] = alphas[rnd() % 4];
    d.pixels = px.data();
    summary s;
    s.build(d);
    for (int k = 0; k < 200; k++) {
        int32_t u0 = (int32_t)(rnd() % 14), v0 = (int32_t)(rnd() % 10);
        int32_t u1 = u0 + (int32_t)(rnd() % 6), v1 = v0 + (int32_t)(rnd() % 6);
        ASSERT_EQ(s.of(d, 0, u0, v0, u1, v1), reference(d, 0, u0, v0, u1, v1));
    }
}

TEST(Texels, AnIndexAbove15SwitchesToRowClasses) {
    texture tx(8, 8, 1);
    tx.t.palettes[1] = 0x1234;
    memset(tx.t.indices, 1, 64);
    summary s;
    s.build(tx.t);
    ASSERT_EQ(s.x.mode, 0);
    ASSERT_NE(s.x.cells, nullptr);
    uint32_t gen = s.x.gen;
    // A rewrite that changes nothing keeps the generation.
    tarn_texels_cells(&s.x, &tx.t, 8, 8, 1, 0, 0, 8, 8, &s.counter);
    EXPECT_EQ(s.x.gen, gen);
    tx.at(6, 5) = 16;
    tarn_texels_cells(&s.x, &tx.t, 8, 8, 1, 6, 5, 1, 1, &s.counter);
    EXPECT_EQ(s.x.mode, 1);
    EXPECT_EQ(s.x.cells, nullptr);
    ASSERT_NE(s.x.row_classes, nullptr);
    EXPECT_EQ(s.x.row_count, 1);
    EXPECT_NE(s.x.gen, gen);
    EXPECT_EQ(s.x.gen, (uint32_t)s.counter);
    EXPECT_EQ(s.of(tx.t, 0, 4, 4, 7, 7), 1 | 2);  // entry 16 is 0: transparent
    EXPECT_EQ(s.of(tx.t, 0, 0, 0, 3, 3), 2);      // the other cells were rebuilt too
}

TEST(Texels, ClassesThroughThePalette) {
    // Row 0: entry 0 transparent, 1 flagged black, 2 opaque. Cells: (0) only index 1, (1) 0 and 2.
    for (int wide : {0, 1}) {
        SCOPED_TRACE(wide ? "row classes" : "index sets");
        texture tx(12, 4, 1);
        tx.t.palettes[1] = 0x8000;
        tx.t.palettes[2] = 0x1234;
        tx.t.palettes[200] = 0x0001;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) tx.at(x, y) = x < 4 ? 1 : (uint8_t)((x + y) % 2 ? 0 : 2);
        if (wide) tx.at(10, 0) = 200;
        summary s;
        s.build(tx.t);
        EXPECT_EQ(s.x.mode, wide);
        EXPECT_EQ(s.of(tx.t, 0, 0, 0, 3, 3), 4);
        EXPECT_EQ(s.of(tx.t, 0, 4, 0, 7, 3), 3);
        EXPECT_EQ(s.of(tx.t, 0, 1, 1, 6, 2), 7);
        // Past the edge, or empty: the whole texture.
        EXPECT_EQ(s.of(tx.t, 0, 0, 0, 3, 4), 7);
        EXPECT_EQ(s.of(tx.t, 0, 0, 0, 12, 3), 7);
        EXPECT_EQ(s.of(tx.t, 0, -1, 0, 3, 3), 7);
        EXPECT_EQ(s.of(tx.t, 0, 3, 0, 2, 3), 7);
        // A row past the rows, or an untextured element: every class.
        EXPECT_EQ(s.of(tx.t, 1, 0, 0, 3, 3), 7);
        EXPECT_EQ(tarn_texels_of(&s.x, 0, 12, 4, 1, 0, 0, 0, 3, 3), 7);
        // Sizes other than the summaries were built for are not trusted.
        EXPECT_EQ(tarn_texels_of(&s.x, 1, 64, 64, 1, 0, 0, 0, 3, 3), 7);
    }
}

TEST(Texels, PaletteChangesAndTheirGenerations) {
    texture tx(4, 4, 1);
    tx.t.palettes[1] = 0x1234;
    memset(tx.t.indices, 1, 16);
    summary s;
    s.build(tx.t);
    uint32_t gen = s.x.gen;
    tarn_texels_palette(&s.x, &tx.t, 1, &s.counter);  // the same palette
    EXPECT_EQ(s.x.gen, gen);
    tx.t.palettes[1] = 0x9234;
    EXPECT_EQ(tarn_texels_palette_keeps(&s.x, &tx.t, 1), 1);  // index sets never go stale
    tarn_texels_palette(&s.x, &tx.t, 1, &s.counter);
    EXPECT_NE(s.x.gen, gen);
    EXPECT_EQ(s.of(tx.t, 0, 0, 0, 3, 3), 4);

    // In row classes a palette that moves an entry between classes does not keep them.
    texture wide(4, 4, 1);
    wide.t.palettes[100] = 0x1234;
    memset(wide.t.indices, 100, 16);
    summary w;
    w.build(wide.t);
    ASSERT_EQ(w.x.mode, 1);
    wide.t.palettes[100] = 0x4321;
    EXPECT_EQ(tarn_texels_palette_keeps(&w.x, &wide.t, 1), 1);  // still opaque
    wide.t.palettes[100] = 0;
    EXPECT_EQ(tarn_texels_palette_keeps(&w.x, &wide.t, 1), 0);
    tarn_texels_free(&w.x);
    EXPECT_EQ(w.x.cells, nullptr);
    EXPECT_EQ(w.x.row_classes, nullptr);
    EXPECT_NE(w.x.gen, 0u);  // the generation survives
    EXPECT_EQ(w.of(wide.t, 0, 0, 0, 3, 3), 7);
}

TEST(Texels, MemoAnswersRepeatsUntilTheSummaryChanges) {
    texture tx(8, 8, 1);
    tx.t.palettes[1] = 0x1234;
    memset(tx.t.indices, 1, 64);
    summary s;
    s.build(tx.t);
    std::vector<tarn_texel_memo> memo(TARN_TEXEL_MEMO_SLOTS);
    uint64_t h0, m0, h1, m1;
    tarn_texels_memo_counts(&h0, &m0);
    EXPECT_EQ(tarn_texels_memo_of(memo.data(), 5, &s.x, 1, 8, 8, 1, 0, 0, 0, 3, 3), 2);
    EXPECT_EQ(tarn_texels_memo_of(memo.data(), 5, &s.x, 1, 8, 8, 1, 0, 0, 0, 3, 3), 2);
    tarn_texels_memo_counts(&h1, &m1);
    EXPECT_EQ(h1 - h0, 1u);
    EXPECT_EQ(m1 - m0, 1u);
    // An edit that changes the summary gives a new generation: the same key is asked afresh.
    tx.at(1, 1) = 0;
    tarn_texels_cells(&s.x, &tx.t, 8, 8, 1, 1, 1, 1, 1, &s.counter);
    EXPECT_EQ(tarn_texels_memo_of(memo.data(), 5, &s.x, 1, 8, 8, 1, 0, 0, 0, 3, 3), 3);
    tarn_texels_memo_counts(&h0, &m0);
    EXPECT_EQ(h0 - h1, 0u);
    EXPECT_EQ(m0 - m1, 1u);
    // Another texture id with the same rectangle is its own key; a row outside 16 bits bypasses.
    EXPECT_EQ(tarn_texels_memo_of(memo.data(), 6, &s.x, 1, 8, 8, 1, 0, 0, 0, 3, 3), 3);
    EXPECT_EQ(tarn_texels_memo_of(memo.data(), 5, &s.x, 1, 8, 8, 1, 70000, 0, 0, 3, 3), 7);  // no such row
    tarn_texels_memo_counts(&h1, &m1);
    EXPECT_EQ(h1 - h0, 0u);
    EXPECT_EQ(m1 - m0, 2u);
}

}  // namespace
