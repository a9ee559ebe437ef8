/*
 * Runs generated 16-bit signals through the FLAC encoder and checks the result three ways: decoded
 * again by the decoder next to it, byte by byte in the frame headers, and with the flac and
 * metaflac tools when both are installed. The signals start from a fixed seed, so a row gives the
 * same samples on every run. Samples are interleaved, and the frame count is the sample count
 * divided by the channels.
 */
#include "format/flac.h"
#include "format/flac_encode.h"
#include "support/test_support.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the encoder's buffer into a vector and frees it, so callers have nothing to release. A
// refused input comes back as an empty vector.
std::vector<uint8_t> encode(const std::vector<int16_t> &s, int channels, uint32_t rate) {
    size_t size = 0;
    uint8_t *out = tarn_flac_encode(s.data(), uint32_t(s.size() / size_t(channels)), channels, rate, &size);
    std::vector<uint8_t> b;
    if (out) b.assign(out, out + size);
    tarn_free(out);
    return b;
}

// Advances the state in place and returns the new value.
uint32_t lcg(uint32_t &x) { return x = x * 1664525u + 1013904223u; }

// Test signals, interleaved: tone, noise, full-scale square, identical channels, silence.
std::vector<int16_t> signal(const std::string &kind, uint32_t frames, int channels) {
    std::vector<int16_t> s;
    uint32_t seed = 7;
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) {
            double t = double(i) / 37800;
            // Stays 0 for a kind that matches nothing below, which is how "silence" works.
            int v = 0;
            // Noise from -32 to 31 rides on the sine, so no predictor can match it exactly;
            // channel 1 is 220 Hz above channel 0.
            if (kind == "tone") v = int(12000 * std::sin(2 * M_PI * (440 + 220 * c) * t) + int(lcg(seed) % 64) - 32);
            if (kind == "noise") v = int(int32_t(lcg(seed)) >> 16);
            // The level flips every three frames and two channels are always opposite, so left
            // minus right is 65535 either way and needs 17 bits.
            if (kind == "square") v = (i / 3 + unsigned(c)) % 2 ? 32767 : -32768;
            if (kind == "same") v = int(9000 * std::sin(2 * M_PI * 300 * t));
            // Rises by 16 a frame from -32768 to 32752 over 4096 frames; one more frame would wrap
            // in the cast below.
            if (kind == "ramp") v = int(i * 16) - 32768;
            s.push_back(int16_t(v));
        }
    return s;
}

TEST(FlacEncode, RoundTripsThroughTheDecoder) {
    struct row {
        const char *kind;
        uint32_t frames;
        int channels;
    } rows[] = {{"tone", 1, 1},      {"tone", 2, 2},     {"tone", 3, 2},     {"tone", 4097, 2},
                {"tone", 10000, 1},  {"noise", 5000, 2}, {"square", 9000, 2}, {"same", 4096, 2},
                {"silence", 4100, 2}, {"ramp", 4096, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.kind) + " " + std::to_string(r.frames) + "x" + std::to_string(r.channels));
        auto s = signal(r.kind, r.frames, r.channels);
        auto file = encode(s, r.channels, 37800);
        ASSERT_FALSE(file.empty());
        tarn_flac_pcm pcm;
        ASSERT_EQ(tarn_flac_decode(file.data(), file.size(), &pcm), 1);
        EXPECT_EQ(pcm.frames, r.frames);
        EXPECT_EQ(pcm.channels, r.channels);
        EXPECT_EQ(pcm.rate, 37800u);
        EXPECT_EQ(std::vector<int16_t>(pcm.samples, pcm.samples + s.size()), s);
        tarn_free(pcm.samples);
        // 10000 mono frames are 20000 bytes of PCM, so that file must stay below 15000.
        if (std::string(r.kind) == "tone" && r.frames > 4096) {
            EXPECT_LT(file.size(), s.size() * 2 * 3 / 4);
        }
    }
    // Starts at 5 so that the 0 expected below must have been written by the refused call.
    size_t size = 5;
    int16_t one = 0;
    EXPECT_EQ(tarn_flac_encode(&one, 0, 1, 44100, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(tarn_flac_encode(&one, 1, 3, 44100, &size), nullptr);
}

// The first frame starts right after the 42 bytes of magic and STREAMINFO.
TEST(FlacEncode, FrameHeadersAndSubframeKinds) {
    auto one = encode({-3}, 1, 44100);
    ASSERT_GE(one.size(), 42u + 9u);
    const uint8_t *f = one.data() + 42;
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xF8);
    EXPECT_EQ(f[2], 0x70);  // block-size code 7, rate from STREAMINFO
    EXPECT_EQ(f[3], 0x08);  // mono, 16 bits
    EXPECT_EQ(f[4], 0x00);  // frame 0
    // Code 7 puts the block size minus one into 16 bits, here bytes 5 and 6; byte 7 is the
    // header's CRC-8, so the subframe starts at byte 8.
    EXPECT_EQ(f[5], 0x00);  // block size - 1 = 0
    EXPECT_EQ(f[6], 0x00);
    EXPECT_EQ(f[8], 0x00);  // CONSTANT
    EXPECT_EQ(f[9], 0xFF);  // -3 in 16 bits
    EXPECT_EQ(f[10], 0xFD);

    // Identical channels: left/side with a CONSTANT 17-bit side of zero.
    auto same = encode(signal("same", 4096, 2), 2, 37800);
    // Code 12 stands for 256 << (12 - 8) = 4096, so no size field follows the frame number.
    EXPECT_EQ(same[42 + 2], 0xC0);  // block-size code 12
    EXPECT_EQ(same[42 + 3] >> 4, 8);

    // Silence: both channels CONSTANT 0, so the frame is header, two 3-byte subframes, CRC-16.
    auto quiet = encode(std::vector<int16_t>(2 * 4096, 0), 2, 37800);
    // Left/side would be longer here: the 17-bit side takes the two subframes from 48 to 49 bits,
    // and so into a seventh byte.
    EXPECT_EQ(quiet.size(), 42u + 6u + 3u + 3u + 2u);

    // 4097 frames: a second frame numbered 1 with code 7 and size field 0.
    auto two = encode(signal("tone", 4097, 1), 1, 37800);
    const uint8_t *tail = nullptr;
    // Searches from the back so that similar bytes inside the first frame's data are not met
    // first. The one-sample frame takes 8 + 3 + 2 = 13 bytes, so it starts just before the first
    // position tried.
    for (size_t i = two.size() - 12; i > 42; i--)
        if (two[i] == 0xFF && two[i + 1] == 0xF8 && two[i + 2] == 0x70 && two[i + 4] == 0x01) {
            tail = two.data() + i;
            break;
        }
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail[5], 0x00);
    EXPECT_EQ(tail[6], 0x00);
}

// The reference tools accept the stream, decode it to the same PCM and read STREAMINFO right.
TEST(FlacEncode, ReferenceToolsAgree) {
    if (!tt::have_tool("flac") || !tt::have_tool("metaflac")) GTEST_SKIP() << "flac missing";
    tt::temp_dir dir;
    struct row {
        const char *kind;
        uint32_t frames;
        int channels;
        uint32_t rate;
    } rows[] = {{"tone", 9000, 2, 37800}, {"noise", 4097, 1, 22050}, {"square", 5000, 2, 44100}, {"tone", 1, 2, 8000}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.kind);
        auto s = signal(r.kind, r.frames, r.channels);
        ASSERT_TRUE(tt::write_file(dir / "a.flac", encode(s, r.channels, r.rate)));
        auto test = tt::run_command("flac", {"-t", "-s", dir / "a.flac"});
        EXPECT_EQ(test.status, 0) << test.err;
        // Headerless little-endian signed output matches the vector's memory on a little-endian
        // host, so the two can be compared as bytes; -f lets a row overwrite the file of the row
        // before.
        auto dec = tt::run_command("flac", {"-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                                            "-o", dir / "a.raw", dir / "a.flac"});
        ASSERT_EQ(dec.status, 0) << dec.err;
        auto raw = tt::read_file(dir / "a.raw");
        ASSERT_EQ(raw.size(), s.size() * 2);
        EXPECT_EQ(memcmp(raw.data(), s.data(), raw.size()), 0);
        auto info = tt::run_command("metaflac", {"--show-sample-rate", "--show-channels", "--show-bps",
                                                 "--show-total-samples", "--show-min-blocksize", "--show-max-blocksize",
                                                 dir / "a.flac"});
        // Both block sizes read 4096 even for the one-frame file, since a shorter last block does
        // not lower the minimum.
        EXPECT_EQ(info.out, std::to_string(r.rate) + "\n" + std::to_string(r.channels) + "\n16\n" +
                                std::to_string(r.frames) + "\n4096\n4096\n");
    }
}

}  // namespace
