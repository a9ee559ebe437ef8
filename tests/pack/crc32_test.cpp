#include "pack/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Crc32, StandardCheckValues) {
    EXPECT_EQ(tarn_crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(tarn_crc32(0, "", 0), 0u);
    EXPECT_EQ(tarn_adler32(1, "", 0), 1u);
    EXPECT_EQ(tarn_adler32(1, "Wikipedia", 9), 0x11E60398u);
}

// Summing in pieces of every split gives the one-call result, for both checksums; the input is
// long enough to cross the eight-byte loop and Adler's modulus interval.
TEST(Crc32, ContinuesAcrossSplits) {
    std::vector<unsigned char> data(12000);
    uint32_t x = 12345;
    for (auto &b : data) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 24);
    // A run of 0xFF pushes Adler's sums as fast as possible.
    std::memset(data.data() + 100, 0xFF, 6000);
    uint32_t crc = tarn_crc32(0, data.data(), data.size());
    uint32_t adler = tarn_adler32(1, data.data(), data.size());
    for (size_t split : {size_t(0), size_t(1), size_t(7), size_t(9), size_t(5552), size_t(5553), data.size()}) {
        SCOPED_TRACE(split);
        EXPECT_EQ(tarn_crc32(tarn_crc32(0, data.data(), split), data.data() + split, data.size() - split), crc);
        EXPECT_EQ(tarn_adler32(tarn_adler32(1, data.data(), split), data.data() + split, data.size() - split), adler);
    }
    // Against a plain bitwise CRC, so the eight-table loop is checked independently.
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    EXPECT_EQ(crc, ~c);
    uint32_t a = 1, s = 0;
    for (unsigned char b : data) {
        a = (a + b) % 65521;
        s = (s + a) % 65521;
    }
    EXPECT_EQ(adler, s << 16 | a);
}
