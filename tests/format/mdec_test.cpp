#include "format/mdec.h"
#include "writers/mdec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> decode(const std::vector<uint8_t> &bits, uint32_t w, uint32_t h, int *status) {
    std::vector<uint32_t> px((size_t)w * h, 0x12345678u);
    *status = tarn_mdec_decode(bits.data(), bits.size(), w, h, px.data());
    return px;
}

// The transform and colour maths as the format describes them, in 128-bit sums throughout.
struct model {
    int64_t T[8][8];
    model() {
        for (int f = 0; f < 8; f++)
            for (int p = 0; p < 8; p++) {
                double c = f == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
                T[f][p] = (int64_t)std::floor(32768.0 * c * std::cos((2 * p + 1) * f * M_PI / 16.0));
            }
    }
    void block(const int64_t C[64], int out[64]) const {
        __extension__ __int128 t[8][8];
        for (int y = 0; y < 8; y++)
            for (int u = 0; u < 8; u++) {
                t[y][u] = 0;
                for (int v = 0; v < 8; v++) t[y][u] += (__int128)T[v][y] * C[v * 8 + u];
            }
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                __extension__ __int128 s = 0;
                for (int u = 0; u < 8; u++) s += (__int128)T[u][x] * t[y][u];
                __extension__ __int128 r = (s >> 32) + ((s >> 31) & 1);
                out[y * 8 + x] = r > 127 ? 127 : r < -128 ? -128 : (int)r;
            }
    }
    static uint32_t pixel(int y, int cb, int cr) {
        auto cl = [](int v) { return (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
        int r = y + ((91893 * cr + 32768) >> 16) + 128;
        int g = y + ((-22525 * cb - 46812 * cr + 32768) >> 16) + 128;
        int b = y + ((116224 * cb + 32768) >> 16) + 128;
        return 0xFF000000u | cl(r) << 16 | cl(g) << 8 | cl(b);
    }
    // Pixels of a version-2 frame given as blocks.
    std::vector<uint32_t> frame(const std::vector<tw::mdec_block> &blocks, int64_t q, uint32_t w, uint32_t h) const {
        static const int quant[64] = {
            2,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
            34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
            35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
        std::vector<uint32_t> px((size_t)w * h, 0xFF000000u);
        uint32_t rows = (h + 15) / 16;
        for (size_t m = 0; m * 6 < blocks.size(); m++) {
            int s[6][64];
            for (int b = 0; b < 6; b++) {
                const tw::mdec_block &blk = blocks[m * 6 + b];
                int64_t C[64] = {};
                C[0] = 2 * blk.dc;
                int i = 0;
                for (auto &p : blk.ac) {
                    i += p[0] + 1;
                    int z = tarn_mdec_zigzag[i];
                    C[z] = (q * p[1] * quant[z] + 4) >> 3;
                }
                block(C, s[b]);
            }
            uint32_t mx = (uint32_t)m / rows, my = (uint32_t)m % rows;
            for (uint32_t y = 0; y < 16; y++)
                for (uint32_t x = 0; x < 16; x++) {
                    if (mx * 16 + x >= w || my * 16 + y >= h) continue;
                    int luma = s[2 + (y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8];
                    int c = (y / 2) * 8 + x / 2;
                    px[(my * 16 + y) * w + mx * 16 + x] = pixel(luma, s[1][c], s[0][c]);
                }
        }
        return px;
    }
};

std::string bits_of(uint32_t code, int len) {
    std::string s;
    for (int i = len - 1; i >= 0; i--) s += (code >> i & 1) ? '1' : '0';
    return s;
}

}  // namespace

TEST(Mdec, AcCodesRoundTripAndArePrefixFree) {
    std::vector<std::array<int, 2>> pairs = tw::mdec_pairs();
    ASSERT_EQ(pairs.size(), 111u);
    std::vector<std::string> codes = {"10", "000001"};  // end of block and escape
    for (auto &p : pairs) {
        SCOPED_TRACE(std::to_string(p[0]) + "/" + std::to_string(p[1]));
        uint32_t mine = 0, theirs = 0;
        int len = tw::mdec_code(p[0], p[1], &mine);
        ASSERT_EQ(tarn_mdec_ac_code(p[0], p[1], &theirs), len);
        EXPECT_EQ(theirs, mine);
        int run = -1, level = -1;
        // Whatever follows the code in the window must not matter.
        for (uint32_t tail : {0u, 0xFFFFu}) {
            uint32_t window = (mine << (16 - len) | (tail >> len)) & 0xFFFF;
            EXPECT_EQ(tarn_mdec_ac_read(window, &run, &level), len);
            EXPECT_EQ(run, p[0]);
            EXPECT_EQ(level, p[1]);
        }
        codes.push_back(bits_of(mine, len));
    }
    for (size_t i = 0; i < codes.size(); i++)
        for (size_t j = 0; j < codes.size(); j++)
            if (i != j) {
                EXPECT_NE(codes[j].rfind(codes[i], 0), 0u) << codes[i] << " prefixes " << codes[j];
            }

    EXPECT_EQ(tarn_mdec_ac_read(0x8000, nullptr, nullptr), 0);  // end of block
    EXPECT_EQ(tarn_mdec_ac_read(0x0400, nullptr, nullptr), 0);  // escape
    EXPECT_EQ(tarn_mdec_ac_read(0x0000, nullptr, nullptr), 0);  // no code
    uint32_t code;
    EXPECT_EQ(tarn_mdec_ac_code(64, 1, &code), 0);
    EXPECT_EQ(tarn_mdec_ac_code(0, 0, &code), 0);
    EXPECT_EQ(tarn_mdec_ac_code(0, 64, &code), 0);
    EXPECT_EQ(tarn_mdec_ac_code(0, 41, &code), 0);
    EXPECT_EQ(tarn_mdec_ac_code(32, 1, &code), 0);
}

TEST(Mdec, DcOnlyBlocksGiveFlatColours) {
    // Samples and colours worked out by hand from the transform's DC gain (23170^2 / 2^32 with
    // the bit-31 rounding) and the colour formulas.
    struct flat { int y, cr, cb; uint32_t pixel; };
    const flat cases[] = {
        {-512, 0, 0, 0xFF000000u},      // sample -128 everywhere
        {100, 0, 0, 0xFF999999u},       // sample 25
        {0, 200, 0, 0xFFC65C80u},       // Cr 50
        {-200, 0, -200, 0xFF4E5F00u},   // Y -50, Cb -50: blue clamps at 0
        {511, 511, 511, 0xFFFF79FFu},   // sample 127: red and blue clamp at 255
    };
    for (const flat &c : cases) {
        SCOPED_TRACE(c.y);
        int status;
        auto px = decode(tw::mdec_flat_frame(16, 16, c.y, c.cr, c.cb), 16, 16, &status);
        ASSERT_EQ(status, 0);
        for (uint32_t p : px) ASSERT_EQ(p, c.pixel);
    }
}

TEST(Mdec, PartialMacroblocksWriteOnlyThePicture) {
    // 17 x 1: two columns of one macroblock each; only row 0 exists, so pixel 16 comes from the
    // second macroblock (Y 100) and the first 16 from the first (Y -512).
    std::vector<tw::mdec_block> blocks;
    for (int dc : {-512, 100}) {
        blocks.push_back({0, {}, false});
        blocks.push_back({0, {}, false});
        for (int i = 0; i < 4; i++) blocks.push_back({dc, {}, false});
    }
    int status;
    auto px = decode(tw::mdec_frame(blocks, 1), 17, 1, &status);
    ASSERT_EQ(status, 0);
    for (int x = 0; x < 16; x++) EXPECT_EQ(px[x], 0xFF000000u);
    EXPECT_EQ(px[16], 0xFF999999u);
}

TEST(Mdec, RandomBlocksMatchTheIntegerModel) {
    std::mt19937 rng(7);
    const model m;
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        const uint32_t w = 40, h = 24;  // 3 x 2 macroblocks, the last column and row partial
        std::vector<tw::mdec_block> blocks(3 * 2 * 6);
        for (auto &b : blocks) {
            b.dc = (int)(rng() % 1024) - 512;
            int index = 0;
            while (true) {
                int run = (int)(rng() % 6);
                if (index + run + 1 > 63 || rng() % 8 == 0) break;
                index += run + 1;
                int level = (int)(rng() % 40) + 1;
                if (rng() % 5 == 0) level = (int)(rng() % 1023) - 511;  // escape-sized levels
                if (level == 0) level = 1;
                b.ac.push_back({run, rng() % 2 ? level : -level});
            }
            b.escape = rng() % 4 == 0;
        }
        const uint16_t q = (uint16_t)(1 + rng() % 63);
        int status;
        auto px = decode(tw::mdec_frame(blocks, q), w, h, &status);
        ASSERT_EQ(status, 0);
        auto want = m.frame(blocks, q, w, h);
        for (size_t i = 0; i < px.size(); i++) ASSERT_EQ(px[i], want[i]) << "pixel " << i;
    }
}

TEST(Mdec, ExtremeQuantiserAndLevelsStayExact) {
    // q 65535 with escape levels of -512 and 511 at the highest frequencies: the products pass
    // 2^31 and the column sums pass 2^43, so the row pass takes its 128-bit sums, yet the result
    // must be the exact one.
    std::vector<tw::mdec_block> blocks(6);
    for (auto &b : blocks) {
        b.dc = -512;
        b.escape = true;
        b.ac = {{50, 511}, {5, -512}, {1, 511}, {2, -512}};
    }
    int status;
    auto px = decode(tw::mdec_frame(blocks, 65535), 16, 16, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(px, model().frame(blocks, 65535, 16, 16));
}

TEST(Mdec, VersionThreeAccumulatesDcDifferences) {
    // A version-3 predictor p gives the DC coefficient 8p, the same as a version-2 DC of 4p; the
    // Y predictor runs across the four Y blocks and on into the next macroblock (every
    // predictor stays within -128..127 so that its version-2 twin fits in 10 bits).
    const int diffs[12] = {127, -3, 5, -1, 0, 100, -255, 20, -200, 150, -128, 7};
    std::vector<tw::mdec_block> v3, v2;
    int pred[3] = {0, 0, 0};
    for (int i = 0; i < 12; i++) {
        v3.push_back({diffs[i], {{0, 1}}, false});
        int p = i % 6 < 2 ? i % 6 : 2;
        pred[p] += diffs[i];
        v2.push_back({4 * pred[p], {{0, 1}}, false});
    }
    int s3, s2;
    auto a = decode(tw::mdec_frame(v3, 2, 3), 16, 32, &s3);
    auto b = decode(tw::mdec_frame(v2, 2, 2), 16, 32, &s2);
    ASSERT_EQ(s3, 0);
    ASSERT_EQ(s2, 0);
    EXPECT_EQ(a, b);
}

TEST(Mdec, RefusesBadStreams) {
    auto with_tail = [](std::vector<tw::mdec_block> blocks, uint32_t tail, int tail_len, int version) {
        tw::mdec_bits bits;
        for (auto &b : blocks) tw::mdec_put_block(&bits, b, version, true);
        std::vector<uint8_t> out = tw::mdec_frame({}, 1, version, false);
        // A DC, then the raw tail bits, then plenty of ones so that nothing reads as truncated.
        bits.put(tail, tail_len);
        for (int i = 0; i < 8; i++) bits.put(0xFFFF, 16);
        out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
        return out;
    };
    std::vector<uint8_t> good = tw::mdec_flat_frame(16, 16, 0, 0, 0);
    std::vector<uint8_t> bad_magic = good, bad_version = good, version4 = good;
    bad_magic[3] = 0x39;
    bad_version[6] = 1;
    version4[6] = 4;
    struct refusal { const char *what; std::vector<uint8_t> bytes; int status; };
    const refusal cases[] = {
        {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7), 1},
        {"second word", bad_magic, 1},
        {"version 1", bad_version, 1},
        {"version 4", version4, 1},
        {"no code", with_tail({}, 0x0000, 26, 2), 2},  // DC 0 then sixteen zero bits
        {"escape to 64", with_tail({}, 0x1 << 16 | 63 << 10 | 1, 32, 2), 3},  // after DC 0
        {"version-3 DC size", with_tail({}, 0xFF, 8, 3), 2},
        {"cut in the first block", std::vector<uint8_t>(good.begin(), good.begin() + 9), 4},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        int status;
        auto px = decode(c.bytes, 16, 16, &status);
        EXPECT_EQ(status, c.status);
        for (uint32_t p : px) ASSERT_EQ(p, 0xFF000000u);
    }
    uint32_t px[4];
    EXPECT_EQ(tarn_mdec_decode(good.data(), good.size(), 2, 2, nullptr), 1);
    EXPECT_EQ(tarn_mdec_decode(nullptr, 10, 2, 2, px), 1);
    EXPECT_EQ(tarn_mdec_decode(good.data(), good.size(), 0, 2, px), 1);
}

TEST(Mdec, CutFrameKeepsEarlierMacroblocks) {
    std::vector<uint8_t> full = tw::mdec_flat_frame(32, 16, 100, 0, 0);
    // Each DC-only block is 12 bits: the first macroblock ends at bit 72 (byte 9 of the coded
    // part); cutting at 11 bytes stops inside the second one.
    std::vector<uint8_t> cut(full.begin(), full.begin() + 8 + 11);
    int status;
    auto px = decode(cut, 32, 16, &status);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(px[0], 0xFF999999u);
    EXPECT_EQ(px[15 * 32 + 15], 0xFF999999u);
    EXPECT_EQ(px[16], 0xFF000000u);
    EXPECT_EQ(px[15 * 32 + 31], 0xFF000000u);
}
