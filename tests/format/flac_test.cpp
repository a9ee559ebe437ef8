/*
 * Checks the FLAC decoder against stored reference files, files built with the kit's writer, and
 * copies of both with chosen bytes flipped, added or cut off. Whole files go through one helper
 * into a holder that frees the samples, and the samples, frame count, channels and rate are then
 * compared. Refused files must leave no samples behind. Two tests go below that level and call the
 * CRC-16 and the residual reader directly, the latter on a bit stream written by hand.
 */
#include "format/flac.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/test_support.h"
#include "util/core.h"
#include "util/sink.h"
#include "writers/flac_writer.h"

namespace {

// The destructor frees the samples whether or not the decode succeeded. Pass it by pointer, as
// decode takes it: a copy would free the same samples twice.
struct decoded {
    int ok = 0;
    tarn_flac_pcm pcm{};
    ~decoded() { tarn_free(pcm.samples); }
};

void decode(const tw::bytes &b, decoded *d) { d->ok = tarn_flac_decode(b.data(), b.size(), &d->pcm); }

std::string vector_path(const std::string &name) { return std::string(tt::data_dir()) + "/flac/" + name; }

TEST(Flac, DecodesReferenceVectorsExactly) {
    // Each line of the list gives a file name, its frame count, channels and rate, and the hash of
    // its samples as 16 hex digits.
    std::ifstream list(vector_path("expected.txt"));
    ASSERT_TRUE(list.good());
    bool tool = tt::have_tool("flac");
    std::string line;
    int seen = 0;
    while (std::getline(list, line)) {
        std::istringstream in(line);
        std::string name, hash;
        uint32_t frames = 0, rate = 0;
        int channels = 0;
        in >> name >> frames >> channels >> rate >> hash;
        SCOPED_TRACE(name);
        decoded d;
        decode(tt::read_file(vector_path(name)), &d);
        ASSERT_EQ(d.ok, 1);
        EXPECT_EQ(d.pcm.frames, frames);
        EXPECT_EQ(d.pcm.channels, channels);
        EXPECT_EQ(d.pcm.rate, rate);
        size_t len = (size_t)frames * channels * 2;
        char got[17];
        std::snprintf(got, sizeof got, "%016llx", (unsigned long long)tarn_fnv64(TARN_FNV64_BASIS, d.pcm.samples, len));
        EXPECT_EQ(hash, got);
        if (tool) {
            tt::run_result r = tt::run_command("flac", {"-s", "-d", "-c", "--force-raw-format", "--endian=little",
                                                        "--sign=signed", vector_path(name)});
            ASSERT_EQ(r.status, 0);
            ASSERT_EQ(r.out.size(), len);
            EXPECT_EQ(0, std::memcmp(r.out.data(), d.pcm.samples, len));
        }
        seen++;
    }
    // Guards against an empty or cut list, with which the loop would pass after checking little or
    // nothing.
    EXPECT_GE(seen, 20);
}

TEST(Flac, RefusesWhatItDoesNotDecode) {
    tw::bytes good = tt::read_file(vector_path("level5.flac"));
    ASSERT_GT(good.size(), 100u);
    tw::bytes no_magic = good;
    tw::flip(no_magic, 0, 0x20);
    tw::bytes short_info = tw::flac_header(44100, 1, 16, 0);
    tw::flip(short_info, 7, 34 ^ 33);  // STREAMINFO length 33
    tw::bytes block_past_end = tw::flac_header(44100, 1, 16, 0);
    // A length of 40 would end the block at byte 8 + 40 = 48, past the 42 bytes of the file.
    tw::flip(block_past_end, 7, 34 ^ 40);
    tw::bytes frame_damaged = good;
    tw::flip(frame_damaged, good.size() - 40, 0x10);
    // The written file's first frame follows its 42 bytes of metadata: flip the block-size code.
    tw::bytes header_damaged = tw::flac_pcm_file(8000, 1, std::vector<int16_t>(10, 7));
    // Byte 2 of a frame header holds the block-size code in its high half, so 0x10 changes that
    // code's lowest bit and the header no longer matches its CRC-8.
    tw::flip(header_damaged, 42 + 2, 0x10);
    tw::bytes cut = good;
    cut.resize(good.size() - 20);
    struct {
        const char *what;
        tw::bytes data;
    } cases[] = {
        {"24 bits", tt::read_file(vector_path("bps24.flac"))},
        {"three channels", tt::read_file(vector_path("three.flac"))},
        {"too short", tw::bytes(good.begin(), good.begin() + 41)},
        {"no magic", no_magic},
        {"STREAMINFO of 33 bytes", short_info},
        {"block past the end", block_past_end},
        {"frame CRC", frame_damaged},
        {"header CRC", header_damaged},
        {"cut short", cut},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        decoded d;
        decode(c.data, &d);
        EXPECT_EQ(d.ok, 0);
        // A refusal must leave no buffer and no frame count, even when the fault lies near the end
        // of the file.
        EXPECT_EQ(d.pcm.samples, nullptr);
        EXPECT_EQ(d.pcm.frames, 0u);
    }
}

TEST(Flac, MetadataOnlyDecodesToNothingUnlessATotalIsDeclared) {
    decoded empty, promised;
    // A declared total of 0 means unknown, so a file without frames is complete; the total of 5
    // below is a promise that the missing frames break.
    decode(tw::flac_header(8000, 2, 16, 0), &empty);
    EXPECT_EQ(empty.ok, 1);
    EXPECT_EQ(empty.pcm.frames, 0u);
    EXPECT_EQ(empty.pcm.channels, 2);
    decode(tw::flac_header(8000, 2, 16, 5), &promised);
    EXPECT_EQ(promised.ok, 0);
}

TEST(Flac, TrailingBytesUpToEightAreIgnored) {
    std::vector<int16_t> pcm(300);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(i * 97);
    // 300 samples in blocks of 128, 128 and 44; the extra bytes are added after the last of them.
    tw::bytes file = tw::flac_pcm_file(22050, 1, pcm, 128);
    tw::bytes eight = file, nine = file;
    eight.insert(eight.end(), 8, 0xAB);
    nine.insert(nine.end(), 9, 0xAB);
    decoded a, b;
    decode(eight, &a);
    decode(nine, &b);
    ASSERT_EQ(a.ok, 1);
    EXPECT_EQ(a.pcm.frames, 300u);
    EXPECT_EQ(0, std::memcmp(a.pcm.samples, pcm.data(), 600));
    EXPECT_EQ(b.ok, 0);
}

TEST(Flac, RestoresEveryStereoAssignment) {
    // Left and right chosen so that the side (left - right) is odd and values reach both ends.
    std::vector<int32_t> left = {32767, -32768, 1, -1, 12345, 0};
    std::vector<int32_t> right = {-32768, 32767, 0, 0, -54, 1};
    std::vector<int32_t> side, mid;
    for (size_t i = 0; i < left.size(); i++) {
        // 32767 - (-32768) = 65535 takes 17 bits, one more than a channel does, so these vectors
        // are 32 bits wide.
        side.push_back(left[i] - right[i]);
        // The shift drops the low bit of the sum, but the side has the same low bit, so it can be
        // put back. For left 1 and right 0, mid is 0 and side is 1; the sum is 2 * 0 + 1 = 1, left
        // is (1 + 1) / 2 = 1 and right is (1 - 1) / 2 = 0.
        mid.push_back((left[i] + right[i]) >> 1);
    }
    struct {
        int assignment;
        std::vector<int32_t> a, b;
    } cases[] = {{1, left, right}, {8, left, side}, {9, side, right}, {10, mid, side}};
    // Code 1 is plain left and right, 8 left/side, 9 side/right and 10 mid/side; all four must
    // decode to the same samples.
    for (auto &c : cases) {
        SCOPED_TRACE(c.assignment);
        tw::flac_frame f;
        f.assignment = c.assignment;
        f.channels = {c.a, c.b};
        tw::bytes file = tw::flac_header(44100, 2, 16, (uint32_t)left.size());
        tw::put_bytes(file, tw::flac_frame_bytes(f, 0));
        decoded d;
        decode(file, &d);
        ASSERT_EQ(d.ok, 1);
        ASSERT_EQ(d.pcm.frames, left.size());
        for (size_t i = 0; i < left.size(); i++) {
            EXPECT_EQ(d.pcm.samples[2 * i], left[i]) << i;
            EXPECT_EQ(d.pcm.samples[2 * i + 1], right[i]) << i;
        }
    }
}

TEST(Flac, ShortLastFrameGivesTheExactTotal) {
    std::vector<int16_t> pcm(4097);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(i ^ 0x5A5A);
    decoded d, wrong;
    // 4097 samples make one block of 4096 and a last block of a single sample.
    decode(tw::flac_pcm_file(48000, 1, pcm, 4096), &d);
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.pcm.frames, 4097u);
    EXPECT_EQ(d.pcm.samples[4096], pcm[4096]);
    tw::bytes off = tw::flac_pcm_file(48000, 1, pcm, 4096);
    // Byte 17 of STREAMINFO is the low byte of the total, so flipping its lowest bit turns 4097
    // (0x1001) into 4096, one less than the frames hold.
    tw::flip(off, 4 + 4 + 17, 1);  // the declared total, now 4096
    decode(off, &wrong);
    EXPECT_EQ(wrong.ok, 0);
}

TEST(Flac, ChannelCountMustMatchStreamInfo) {
    tw::flac_frame f;
    f.assignment = 1;
    f.channels = {{1, 2}, {3, 4}};
    // STREAMINFO declares one channel while the frame carries two. The total of 2 agrees with the
    // frame, so the channel count is the only mismatch.
    tw::bytes file = tw::flac_header(44100, 1, 16, 2);
    tw::put_bytes(file, tw::flac_frame_bytes(f, 0));
    decoded d;
    decode(file, &d);
    EXPECT_EQ(d.ok, 0);
}

TEST(Flac, FrameCrc16OfTheCheckString) {
    const char *s = "123456789";
    // The customary check value for polynomial 0x8005 with start value 0 and the high bit first,
    // which is the CRC that ends a FLAC frame.
    EXPECT_EQ(crc16_update(reinterpret_cast<const uint8_t *>(s), 9), 0xFEE8);
}

// Rice-coded residuals written bit by bit from the format's rule (zigzag value, quotient in unary,
// k low bits) read back exactly: every parameter width, quotients longer than a 64-bit word, and
// the data ending at every distance after the last value, so that values are read both through
// the word buffer and the plain way near the end.
TEST(Flac, RiceResidualsReadBackAtEveryWidth) {
    // Packs bits from the most significant down and opens a new zero byte whenever the bit count
    // is a multiple of 8. Putting the value 5 in 3 bits into an empty writer gives the byte 0xA0.
    struct bit_writer {
        std::vector<uint8_t> bytes;
        uint64_t bits = 0;
        void put(uint64_t v, int n) {
            for (int i = n - 1; i >= 0; i--) {
                if (bits % 8 == 0) bytes.push_back(0);
                if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
                bits++;
            }
        }
    };
    const int32_t values[] = {0, 1, -1, 2, -3, 7, -8, 100, -100, 1000, -1000, 32767, -32768, 65535, 300000, -300000};
    for (int method = 0; method < 2; method++) {
        for (int k : {0, 1, 3, 7, 11, 14, 20, 30}) {
            // The all-ones parameter, 15 in 4 bits or 31 in 5, is the escape for residuals stored
            // without Rice coding, so 20 and 30 can be written only with method 1.
            if (k >= (method == 0 ? 15 : 31)) continue;
            for (int tail = 0; tail < 10; tail++) {
                SCOPED_TRACE(testing::Message() << "method " << method << ", k " << k << ", tail " << tail);
                std::vector<int32_t> want;
                for (int rep = 0; rep < 3; rep++)
                    for (int32_t v : values) {
                        // The zigzag value: 2 becomes 4 and -3 becomes 5. Negating in 64 bits
                        // cannot overflow, whatever the value.
                        uint32_t u = v >= 0 ? uint32_t(v) << 1 : (uint32_t(-(int64_t)v) << 1) - 1;
                        // With k 0, the value 100 has a quotient of 200 and stays, while 1000 has
                        // one of 2000 and is dropped.
                        if ((u >> k) <= 200) want.push_back(v);  // quotients past 200 bits are left out
                    }
                bit_writer w;
                w.put(uint64_t(method), 2);
                w.put(0, 4);  // one partition
                w.put(uint64_t(k), method == 0 ? 4 : 5);
                for (int32_t v : want) {
                    uint32_t u = v >= 0 ? uint32_t(v) << 1 : (uint32_t(-(int64_t)v) << 1) - 1;
                    // For -3 with k 1, u is 5: two zeros for the quotient, the closing 1, then the
                    // low bit 1, which makes 0011.
                    for (uint32_t z = 0; z < (u >> k); z++) w.put(0, 1);
                    w.put(1, 1);
                    if (k) w.put(u & ((1u << k) - 1), k);
                }
                // Taken before the tail is added: the reader's position must end on exactly this
                // bit, however many tail bytes follow.
                uint64_t end = w.bits;
                for (int i = 0; i < tail; i++) w.bytes.push_back(uint8_t(0x5A + i));
                flac_reader r{w.bytes.data(), w.bytes.size(), 0, 0};
                std::vector<int32_t> got(want.size());
                ASSERT_EQ(read_residual(&r, 0, int(want.size()), got.data()), 1);
                EXPECT_EQ(got, want);
                EXPECT_EQ(r.pos, end);
                EXPECT_EQ(r.failed, 0);
            }
        }
    }
}

}  // namespace
