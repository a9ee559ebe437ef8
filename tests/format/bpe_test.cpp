#include "format/bpe.h"

#include <gtest/gtest.h>

#include "util/core.h"
#include "writers/console_formats.h"

namespace {

struct unpacked {
    uint8_t *data = nullptr;
    size_t size = 0;
    ~unpacked() { tarn_free(data); }
};

TEST(Bpe, UnpacksWhatThePackerMade) {
    tw::bytes text;
    for (int i = 0; i < 3000; i++) tw::put_text(text, i % 3 ? "dance " : "battle ");
    for (int i = 0; i < 256; i++) text.push_back((uint8_t)i);  // no code left free in one block
    tw::bytes packed = tw::bpe(text, 4096);
    ASSERT_LT(packed.size(), text.size());
    unpacked u;
    u.data = bpe_decode(packed.data(), packed.size(), &u.size);
    ASSERT_NE(u.data, nullptr);
    EXPECT_EQ(tw::bytes(u.data, u.data + u.size), text);
}

TEST(Bpe, CutInsideABlockGivesTheBytesBeforeTheCut) {
    tw::bytes text;
    uint32_t seed = 7;
    for (int i = 0; i < 2500; i++) {
        seed = seed * 1103515245 + 12345;
        text.push_back((uint8_t)('a' + (seed >> 16) % 20));
    }
    tw::bytes packed = tw::bpe(text, 1000);
    // Cut into the middle of the third block.
    tw::bytes first = tw::bpe(tw::bytes(text.begin(), text.begin() + 2000), 1000);
    packed.resize(first.size() + 400);
    unpacked u;
    u.data = bpe_decode(packed.data(), packed.size(), &u.size);
    ASSERT_NE(u.data, nullptr);
    ASSERT_GE(u.size, 2000u);
    EXPECT_LT(u.size, text.size());
    EXPECT_EQ(tw::bytes(u.data, u.data + u.size), tw::bytes(text.begin(), text.begin() + (long)u.size));
}

TEST(Bpe, PairTableCountsNeverPassTheLastCode) {
    // Count bytes that carry the code index to 256 or past it: the reader must stop at 256, not
    // write past its tables.
    tw::bytes b = {'B', 'P', 'E', '_', 0, 0, 0, 0};
    b.push_back(0xFE);  // skip 127 codes, then one pair for code 127
    b.push_back(127);
    b.push_back(0xFF);  // skip 128 codes to 256: the table ends
    b.push_back(0);
    b.push_back(2);
    b.push_back('o');
    b.push_back('k');
    unpacked u;
    u.data = bpe_decode(b.data(), b.size(), &u.size);
    ASSERT_NE(u.data, nullptr);
    EXPECT_EQ(tw::bytes(u.data, u.data + u.size), (tw::bytes{'o', 'k'}));
    // At code 129 a count of 127 asks for 128 pairs, one more than the codes left: the table
    // ends at 255 and the byte after it is already the packed count.
    tw::bytes over = {'B', 'P', 'E', '_', 0, 0, 0, 0, 0xFF, 128, 0x7F};
    for (int code = 129; code < 256; code++) over.push_back((uint8_t)code);
    over.push_back(0);
    over.push_back(1);
    over.push_back('z');
    unpacked v;
    v.data = bpe_decode(over.data(), over.size(), &v.size);
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(tw::bytes(v.data, v.data + v.size), tw::bytes{'z'});
}

TEST(Bpe, CyclicPairsFailInsteadOfGrowingForever) {
    // Code 'a' stands for ('b', 'x') and 'b' for ('a', 'x'): each expansion needs the other.
    tw::bytes b = {'B', 'P', 'E', '_', 0, 0, 0, 0};
    b.push_back(0x80 + 96);  // skip 97 codes: code 97 ('a') is next
    b.push_back('b');
    b.push_back('x');
    b.push_back(0);  // one pair: code 98 ('b')
    b.push_back('a');
    b.push_back('x');
    b.push_back(0xFF);  // skip 128 codes, then code 227 as itself
    b.push_back(227);
    b.push_back(127 + 28);  // skip the last 28 codes
    b.push_back(0);
    b.push_back(1);
    b.push_back('a');
    size_t size = 1;
    EXPECT_EQ(bpe_decode(b.data(), b.size(), &size), nullptr);
    EXPECT_EQ(bpe_decode(b.data(), 7, &size), nullptr);  // too short to be a BPE file
}

// Pairs that double their expansion at each of `levels` codes from 128 on ('a', then 2, 4, ...
// bytes), and a packed run of `count` copies of the last one.
tw::bytes doubling(int levels, int count) {
    tw::bytes b = {'B', 'P', 'E', '_', 0, 0, 0, 0};
    b.push_back(0xFF);  // skip 128 codes, then code 128 = ('a', 'a')
    b.push_back('a');
    b.push_back('a');
    b.push_back(uint8_t(levels - 2));  // codes 129 .. 127 + levels, each twice the one before
    for (int c = 129; c < 128 + levels; c++) {
        b.push_back(uint8_t(c - 1));
        b.push_back(uint8_t(c - 1));
    }
    b.push_back(uint8_t(127 + 128 - levels));  // skip the codes left
    b.push_back(0);
    b.push_back(uint8_t(count));
    for (int k = 0; k < count; k++) b.push_back(uint8_t(127 + levels));
    return b;
}

// The output limit holds to the byte whatever the nesting: an expansion of exactly the limit is
// whole, one byte block more is refused, and a few bytes standing for 2^40 are refused too.
TEST(Bpe, NestedPairsStopAtTheLimit) {
    struct { int levels, count; size_t limit, want; } cases[] = {
        {16, 1, 64 << 10, 65536}, {16, 2, 64 << 10, 0}, {16, 2, 128 << 10, 131072}, {15, 3, 128 << 10, 98304}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.levels * 100 + c.count);
        tw::bytes b = doubling(c.levels, c.count);
        unpacked u;
        u.data = bpe_decode_limit(b.data(), b.size(), &u.size, c.limit);
        if (!c.want) {
            EXPECT_EQ(u.data, nullptr);
            continue;
        }
        ASSERT_NE(u.data, nullptr);
        ASSERT_EQ(u.size, c.want);
        EXPECT_EQ(u.data[0], 'a');
        EXPECT_EQ(u.data[c.want - 1], 'a');
    }
    tw::bytes huge = doubling(40, 1);
    size_t n = 1;
    EXPECT_EQ(bpe_decode(huge.data(), huge.size(), &n), nullptr);
}

}  // namespace
