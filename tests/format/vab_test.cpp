/*
 * Checks the decoder for PlayStation ADPCM samples and the parser of the sound bank header that
 * lists them. Sample tests build 16-byte blocks, each giving 28 samples, and compare the decoded
 * values, lengths and loop points; the bank test places a header inside a larger buffer and reads
 * its tables through the parsed tarn_vab.
 */
#include "format/vab.h"

#include <gtest/gtest.h>

#include "writers/console_formats.h"

namespace {

TEST(Vag, DecodesShiftAndFilterWithHistoryAcrossBlocks) {
    // Block 1: filter 0, shift 12: the nibbles themselves. Block 2: filter 1 (60/64 of the last).
    tw::bytes b = tw::vag_block(12, 0, 0, {1, -1, 7, -8});
    tw::put_bytes(b, tw::vag_block(12, 1, 0, {0}));
    int16_t out[56];
    ASSERT_EQ(vag_decode(b.data(), b.size(), out, 56), 56);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[3], -8);
    EXPECT_EQ(out[27], 0);
    // A nibble is taken as n << 12 and then shifted right, so shift 0 gives 7 << 12 = 28672. The
    // next block predicts from the last sample only, which is 0, so the early peak leaves no
    // trace.
    tw::bytes c = tw::vag_block(0, 0, 0, {7});
    tw::put_bytes(c, tw::vag_block(0, 1, 0, {0}));
    ASSERT_EQ(vag_decode(c.data(), c.size(), out, 56), 56);
    EXPECT_EQ(out[0], 7 << 12);
    EXPECT_EQ(out[1], 0);
    tw::bytes d = tw::vag_block(0, 0, 0, {});
    d[15] = 0x70;  // sample 27 (the high nibble of the last byte): 7 << 12
    tw::put_bytes(d, tw::vag_block(0, 1, 0, {0}));
    ASSERT_EQ(vag_decode(d.data(), d.size(), out, 56), 56);
    // The prediction from the previous block's last sample is rounded: (60 * 28672 + 32) >> 6 =
    // 26880.
    EXPECT_EQ(out[28], (60 * (7 << 12) + 32) >> 6);
}

TEST(Vag, ClampsAndCountsShiftsAbove12AsNine) {
    tw::bytes b = tw::vag_block(13, 0, 0, {1});
    int16_t out[28];
    vag_decode(b.data(), b.size(), out, 28);
    // Shift 13 acts as 9: (1 << 12) >> 9 = 8.
    EXPECT_EQ(out[0], 1 << 3);
    // Filter 4 adds a prediction from the last two samples to each 28672, which soon passes the
    // 16-bit range and must stay at 32767 instead of wrapping.
    tw::bytes c = tw::vag_block(0, 4, 0, {7, 7, 7, 7});
    vag_decode(c.data(), c.size(), out, 28);
    EXPECT_EQ(out[3], 32767);
}

TEST(Vag, LoopRules) {
    tw::bytes end_first = tw::vag_block(0, 0, 7, {});
    tw::put_bytes(end_first, tw::vag_block(0, 0, 0, {}));
    tw::bytes repeat_only = tw::vag_block(0, 0, 0, {});
    tw::put_bytes(repeat_only, tw::vag_block(0, 0, 3, {}));
    tw::bytes marked = tw::vag_block(0, 0, 0, {});
    tw::put_bytes(marked, tw::vag_block(0, 0, 4, {}));
    tw::put_bytes(marked, tw::vag_block(0, 0, 3, {}));
    tw::bytes start_no_repeat = tw::vag_block(0, 0, 4, {});
    // Flag bit 0 ends the sample, bit 1 repeats and bit 2 marks the loop start. A block flagged 7
    // ends the sound without being decoded, while one flagged 3 is still played. The loop goes to
    // the marked block, here 1 * 28 = 28, or to 0 if none was marked; without a repeat it is -1.
    struct {
        const char *what;
        tw::bytes data;
        int samples, loop;
    } cases[] = {
        {"end first", end_first, 0, -1},
        {"repeat only", repeat_only, 56, 0},
        {"start and repeat", marked, 84, 28},
        {"start without repeat", start_no_repeat, 28, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int16_t out[128];
        // 99 is no valid result here, so both functions must write the loop point, and -1 has to
        // be stored too.
        int loop = 99, measured_loop = 99;
        EXPECT_EQ(vag_decode_loop(c.data.data(), c.data.size(), out, 128, &loop), c.samples);
        EXPECT_EQ(loop, c.loop);
        EXPECT_EQ(vag_measure(c.data.data(), c.data.size(), &measured_loop), c.samples);
        EXPECT_EQ(measured_loop, c.loop);
    }
}

TEST(Vag, DecodingStopsAtCapacityAndIgnoresAPartialBlock) {
    tw::bytes b = tw::vag_block(12, 0, 0, {3});
    tw::put_bytes(b, tw::vag_block(12, 0, 0, {5}));
    int16_t out[30] = {};
    EXPECT_EQ(vag_decode(b.data(), b.size(), out, 30), 30);
    EXPECT_EQ(out[28], 5);
    // One byte short leaves a single whole block, hence 28 samples. The loop pointer may be null.
    EXPECT_EQ(vag_measure(b.data(), b.size() - 1, nullptr), 28);
}

TEST(Vab, HeaderTablesAndRates) {
    tw::vab_program p;
    // In each tone the third value is the centre note and the last the sample number, counted from
    // 1.
    p.tones = {{100, 30, 48, 0, 127, 2}, {100, 30, 72, 0, 127, 1}};
    tw::bytes h = tw::vab_header({p, p}, {16, 32, 48});
    tw::bytes padded(5, 0xEE);
    tw::put_bytes(padded, h);
    tarn_vab v;
    ASSERT_EQ(vab_parse(padded.data(), padded.size(), 5, &v), 1);
    EXPECT_EQ(v.program_count, 2u);
    EXPECT_EQ(v.vag_count, 3u);
    // The tones follow a 32-byte header and 128 program entries of 16 bytes: 32 + 2048 = 2080. Two
    // programs of 16 tones at 32 bytes take the next 1024. All offsets count from the buffer's
    // start, so they include the 5 bytes of padding.
    EXPECT_EQ(v.tone_offset, 5u + 2080);
    EXPECT_EQ(v.size_table_offset, 5u + 2080 + 1024);
    EXPECT_EQ(vab_vag_size(padded.data(), padded.size(), &v, 2), 32u);
    EXPECT_EQ(vab_vag_size(padded.data(), padded.size(), &v, 256), 0u);
    EXPECT_EQ(vab_body_size(padded.data(), padded.size(), &v), 96u);
    EXPECT_EQ(vab_center_note(padded.data(), padded.size(), &v, 1), 72);
    EXPECT_EQ(vab_center_note(padded.data(), padded.size(), &v, 2), 48);
    // No tone uses sample 3, and it still gets a note, 72.
    EXPECT_EQ(vab_center_note(padded.data(), padded.size(), &v, 3), 72);
    // Note 60 stands for 44100 Hz, and each octave above it halves the rate while each one below
    // doubles it.
    EXPECT_EQ(vab_vag_rate(60), 44100u);
    EXPECT_EQ(vab_vag_rate(72), 22050u);
    EXPECT_EQ(vab_vag_rate(48), 88200u);
    EXPECT_EQ(vab_parse(padded.data(), padded.size() - 1, 5, &v), 0);  // size table cut short
    EXPECT_EQ(vab_parse(padded.data(), padded.size(), 4, &v), 0);      // no magic there
}

}  // namespace
