/*
 * Checks the TIM image decoder on files made by the writers, one test for each pixel depth, then
 * on damaged files and on direct conversion to RGBA. Most tests decode a whole file into a texture
 * and compare its indices, palettes or pixels; the last one parses first and then converts through
 * a chosen palette row, since that conversion works on the parsed tarn_tim.
 */
#include "format/tim.h"

#include <gtest/gtest.h>

#include "writers/console_formats.h"

namespace {

// Frees the decoded texture on scope exit, also when a failed ASSERT leaves the test early. The
// zero initialisation gives the destructor defined fields even if decoding was refused.
struct texture {
    tarn_texture t{};
    ~texture() { tarn_texture_free(&t); }
};

TEST(Tim, FourBitImageGetsOnePaletteRowPerClutRow) {
    std::vector<uint16_t> clut(16 * 4);
    // Each entry has its own value, so a wrong row or column shows up: entry 5 of row 3 is 0x100 +
    // 48 + 5 = 0x135.
    for (size_t i = 0; i < clut.size(); i++) clut[i] = (uint16_t)(0x100 + i);
    std::vector<uint8_t> idx = {1, 2, 3, 4, 15, 0, 7, 8};
    tw::bytes file = tw::tim_indexed(4, 8, 1, idx, 16, clut);
    texture tx;
    ASSERT_EQ(tarn_tim_decode(file.data(), file.size(), &tx.t), 1);
    EXPECT_EQ(tx.t.kind, TARN_TEXTURE_INDEXED);
    EXPECT_EQ(tx.t.width, 8u);
    EXPECT_EQ(tx.t.height, 1u);
    EXPECT_EQ(tx.t.palette_count, 4u);
    EXPECT_EQ(std::vector<uint8_t>(tx.t.indices, tx.t.indices + 8), idx);
    for (uint32_t r = 0; r < 4; r++) {
        // Palette rows are 256 entries apart even for 16 colours, and the unused 240 entries must
        // be zero.
        EXPECT_EQ(tx.t.palettes[r * 256 + 5], 0x100 + r * 16 + 5);
        for (int i = 16; i < 256; i++) ASSERT_EQ(tx.t.palettes[r * 256 + i], 0) << r << " " << i;
    }
}

TEST(Tim, EightBitImageCopiesIndicesAndNeedsAColourTable) {
    std::vector<uint16_t> clut(256, 0x7FFF);
    std::vector<uint8_t> idx = {0, 255, 17, 3};
    tw::bytes file = tw::tim_indexed(8, 4, 1, idx, 256, clut);
    texture tx;
    ASSERT_EQ(tarn_tim_decode(file.data(), file.size(), &tx.t), 1);
    EXPECT_EQ(std::vector<uint8_t>(tx.t.indices, tx.t.indices + 4), idx);
    EXPECT_EQ(tx.t.palette_count, 1u);
    // An 8-bit image with no colour table: two 16-bit units hold the four indices. It is refused
    // and the texture stays without indices.
    tw::bytes bare = tw::tim(1, 2, 1, {0, 1, 2, 3});
    texture none;
    EXPECT_EQ(tarn_tim_decode(bare.data(), bare.size(), &none.t), 0);
    EXPECT_EQ(none.t.indices, nullptr);
}

TEST(Tim, DirectColoursBecomeRgba) {
    // Red is in the lowest five bits, and five bits widen to eight by repeating the top ones: 16
    // becomes 128 + 4 = 132. Alpha is 0 for 0x0000, 254 for black with bit 15 set, and 255 for the
    // other colours here.
    struct {
        uint16_t colour;
        uint8_t rgba[4];
    } cases[] = {
        {0x0000, {0, 0, 0, 0}},
        {0x8000, {0, 0, 0, 254}},
        {0x7FFF, {255, 255, 255, 255}},
        {0x001F | (0x10 << 5), {255, 132, 0, 255}},
    };
    std::vector<uint16_t> colours;
    for (auto &c : cases) colours.push_back(c.colour);
    tw::bytes file = tw::tim_16((uint32_t)colours.size(), 1, colours);
    texture tx;
    ASSERT_EQ(tarn_tim_decode(file.data(), file.size(), &tx.t), 1);
    EXPECT_EQ(tx.t.kind, TARN_TEXTURE_RGBA);
    for (size_t i = 0; i < colours.size(); i++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(tx.t.pixels[4 * i + k], cases[i].rgba[k]) << i << " " << k;
}

TEST(Tim, TwentyFourBitRowsHoldTwoThirdsOfTheirUnits) {
    // w = 3 units: 6 bytes a row, two RGB pixels.
    tw::bytes rows = {10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6};
    tw::bytes file = tw::tim_24(3, 2, rows);
    texture tx;
    ASSERT_EQ(tarn_tim_decode(file.data(), file.size(), &tx.t), 1);
    EXPECT_EQ(tx.t.width, 2u);
    EXPECT_EQ(tx.t.height, 2u);
    // Each RGB triple gains an alpha of 255, and the second row starts right after the first row's
    // two pixels.
    const uint8_t want[] = {10, 20, 30, 255, 40, 50, 60, 255, 1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(0, memcmp(tx.t.pixels, want, sizeof want));
}

TEST(Tim, RefusesBlocksThatDoNotFit) {
    tw::bytes good = tw::tim_indexed(8, 2, 2, {1, 2, 3, 4}, 4, {1, 2, 3, 4});
    tw::bytes cut = good, zero_w = good, clut_len = good, magic = good;
    cut.pop_back();
    // The file ends with four bytes of pixels, preceded by the 16-bit width and height, so the
    // width is 8 bytes from the end.
    tw::set16le(zero_w, good.size() - 4 - 4, 0);  // image w
    // The colour table's block length follows the 4-byte magic and the 4-byte flags.
    tw::set32le(clut_len, 8, 0xFFFFFFF0);         // the image block would start past 4 GiB
    tw::flip(magic, 0, 0x30);
    struct {
        const char *what;
        tw::bytes data;
    } cases[] = {{"cut", cut}, {"zero width", zero_w}, {"clut length", clut_len}, {"magic", magic}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_tim t;
        EXPECT_EQ(tim_parse(c.data.data(), c.data.size(), &t), 0);
        texture tx;
        EXPECT_EQ(tarn_tim_decode(c.data.data(), c.data.size(), &tx.t), 0);
    }
}

TEST(Tim, RgbaThroughOnePaletteRow) {
    // Two rows of two colours; index 3 in row 1 lies past the table and comes out transparent.
    std::vector<uint16_t> clut = {0x7FFF, 0x001F, 0x03E0, 0x8000};
    // Row 1 starts at entry 1 * 2 = 2, so indices 0 and 1 give green and the black with alpha 254.
    // Indices 2 and 3 would be entries 4 and 5 of a table of four, and give zero bytes.
    tw::bytes file = tw::tim_indexed(8, 4, 1, {0, 1, 2, 3}, 2, clut);
    tarn_tim t;
    ASSERT_EQ(tim_parse(file.data(), file.size(), &t), 1);
    uint8_t out[16];
    ASSERT_EQ(tim_decode_rgba(&t, 1, out, sizeof out), 16u);
    const uint8_t want[] = {0, 255, 0, 255, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(out, want, sizeof want));
    // There is no row 2, so nothing is written. With room for 8 bytes the conversion stops after
    // two whole pixels.
    EXPECT_EQ(tim_decode_rgba(&t, 2, out, sizeof out), 0u);
    EXPECT_EQ(tim_decode_rgba(&t, 0, out, 8), 8u);
}

}  // namespace
