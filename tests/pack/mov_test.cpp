#include "pack/cds.h"
#include "pack/mov.h"
#include "util/core.h"
#include "util/sink.h"
#include "writers/bytes_out.h"
#include "writers/mdec.h"
#include "writers/str.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A frame's blocks: random DCs and codes, with some blocks kept from the previous frame so that
// the copy decisions get both answers.
std::vector<tw::mdec_block> random_blocks(std::mt19937 &rng, size_t count, const std::vector<tw::mdec_block> *keep) {
    std::vector<tw::mdec_block> blocks(count);
    for (size_t i = 0; i < count; i++) {
        if (keep && i < keep->size() && rng() % 3 == 0) {
            blocks[i] = (*keep)[i];
            continue;
        }
        tw::mdec_block &b = blocks[i];
        b.dc = (int)(rng() % 1024) - 512;
        int index = 0;
        while (rng() % 6 != 0) {
            int run = (int)(rng() % 8);
            if (index + run + 1 > 63) break;
            index += run + 1;
            int level = rng() % 10 == 0 ? (int)(rng() % 512) + 1 : (int)(rng() % 6) + 1;
            if (rng() % 40 == 0) level = 512;  // only the escape's negative end reaches 512
            b.ac.push_back({run, level == 512 || rng() % 2 ? -level : level});
        }
    }
    return blocks;
}

struct coded_frame {
    std::vector<uint8_t> bits;
    uint32_t width, height;
};

}  // namespace

TEST(MovieCodec, FramesRoundTripBitForBit) {
    std::mt19937 rng(11);
    std::vector<coded_frame> frames;
    std::vector<tw::mdec_block> prev;
    // Three 48 x 32 frames (the later ones copy blocks), one with a junk tail, then a size change
    // to 320 x 240 and 320 x 224, which drops the previous-frame context.
    const uint32_t sizes[][2] = {{48, 32}, {48, 32}, {48, 32}, {48, 32}, {320, 240}, {320, 224}, {320, 224}};
    for (size_t f = 0; f < sizeof sizes / sizeof sizes[0]; f++) {
        uint32_t w = sizes[f][0], h = sizes[f][1];
        size_t count = (size_t)((w + 15) / 16) * ((h + 15) / 16) * 6;
        bool same_size = f > 0 && sizes[f - 1][0] == w && sizes[f - 1][1] == h;
        EXPECT_TRUE(w != 320 || h != 240 || count == 1800);
        std::vector<tw::mdec_block> blocks = random_blocks(rng, count, same_size ? &prev : nullptr);
        std::vector<uint8_t> bits = tw::mdec_frame(blocks, (uint16_t)(1 + f * 3), 2, f != 3, (uint16_t)(0x1234 + f));
        if (f == 3) {  // a tail of junk bits instead of the end code
            for (int i = 0; i < 7; i++) bits.push_back((uint8_t)(0xA5 ^ i));
            bits.push_back(0);
        }
        bits.resize(bits.size() + 40, 0);  // zero padding to the sector's end
        frames.push_back({bits, w, h});
        prev = blocks;
    }
    tarn_mdc *enc = tarn_mdc_new();
    for (auto &f : frames) ASSERT_EQ(tarn_mdc_encode_frame(enc, f.bits.data(), f.bits.size(), f.width, f.height), 1);
    size_t n = 0;
    uint8_t *stream = tarn_mdc_encode_end(enc, &n);
    ASSERT_NE(stream, nullptr);
    EXPECT_LE(stream[0], 1);
    EXPECT_EQ(tarn_mdc_encode_frame(enc, frames[0].bits.data(), frames[0].bits.size(), 48, 32), 0);
    tarn_mdc_free(enc);

    tarn_mdc *dec = tarn_mdc_new();
    tarn_mdc_decode_begin(dec, stream, n);
    for (size_t i = 0; i < frames.size(); i++) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> out(frames[i].bits.size(), 0xEE);
        ASSERT_EQ(tarn_mdc_decode_frame(dec, frames[i].width, frames[i].height, out.data(), out.size()), 1);
        EXPECT_EQ(out, frames[i].bits);
    }
    tarn_mdc_free(dec);
    tarn_free(stream);
}

TEST(MovieCodec, RefusesFramesItCannotGiveBack) {
    std::vector<tw::mdec_block> blocks(6);
    blocks[0].ac = {{0, 3}, {4, -1}};
    const std::vector<uint8_t> good = tw::mdec_frame(blocks, 5);
    std::vector<tw::mdec_block> esc = blocks;
    esc[0].escape = true;  // (0, 3) has a table code: the escape form would not come back
    std::vector<tw::mdec_block> zero_level = blocks;
    zero_level[1].ac = {{2, 0}};
    zero_level[1].escape = true;
    std::vector<uint8_t> odd = good, v3 = good, magic = good, cut(good.begin(), good.begin() + 12);
    odd.push_back(0);
    v3[6] = 3;
    magic[2] = 1;
    struct refusal { const char *what; std::vector<uint8_t> bits; uint32_t w, h; };
    const refusal cases[] = {
        {"escape for a table pair", tw::mdec_frame(esc, 5), 16, 16},
        {"escape with level 0", tw::mdec_frame(zero_level, 5), 16, 16},
        {"odd length", odd, 16, 16},
        {"version 3", v3, 16, 16},
        {"second word", magic, 16, 16},
        {"cut inside a block", cut, 16, 16},
        {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7), 16, 16},
        {"width 0", good, 0, 16},
        {"height 4097", good, 16, 4097},
        {"more blocks than the data holds", good, 32, 16},
    };
    tarn_mdc *enc = tarn_mdc_new();
    ASSERT_EQ(tarn_mdc_encode_frame(enc, good.data(), good.size(), 16, 16), 1);
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tarn_mdc_encode_frame(enc, c.bits.data(), c.bits.size(), c.w, c.h), 0);
    }
    // The refusals left nothing behind: the stream holds the good frame twice.
    ASSERT_EQ(tarn_mdc_encode_frame(enc, good.data(), good.size(), 16, 16), 1);
    size_t n;
    uint8_t *stream = tarn_mdc_encode_end(enc, &n);
    tarn_mdc_free(enc);
    tarn_mdc *dec = tarn_mdc_new();
    tarn_mdc_decode_begin(dec, stream, n);
    std::vector<uint8_t> out(good.size());
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(tarn_mdc_decode_frame(dec, 16, 16, out.data(), out.size()), 1);
        EXPECT_EQ(out, good);
    }
    tarn_mdc_free(dec);

    // A decoder that runs out of room fails, and stays failed.
    dec = tarn_mdc_new();
    tarn_mdc_decode_begin(dec, stream, n);
    EXPECT_EQ(tarn_mdc_decode_frame(dec, 16, 16, out.data(), 10), 0);
    EXPECT_EQ(tarn_mdc_decode_frame(dec, 16, 16, out.data(), out.size()), 0);
    tarn_mdc_free(dec);
    // An encoder does not decode and a decoder does not encode.
    enc = tarn_mdc_new();
    EXPECT_EQ(tarn_mdc_decode_frame(enc, 16, 16, out.data(), out.size()), 0);
    tarn_mdc_decode_begin(enc, stream, n);
    EXPECT_EQ(tarn_mdc_encode_frame(enc, good.data(), good.size(), 16, 16), 0);
    tarn_mdc_free(enc);
    tarn_free(stream);
}

namespace {

uint32_t le32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

std::vector<uint8_t> owned(uint8_t *p, size_t n) {
    std::vector<uint8_t> v(p, p + n);
    tarn_free(p);
    return v;
}

std::vector<uint8_t> pack(const std::vector<uint8_t> &movie) {
    size_t n = 0;
    uint8_t *p = tarn_movie_pack(movie.data(), (uint32_t)(movie.size() / 2352), &n);
    EXPECT_NE(p, nullptr);
    return p ? owned(p, n) : std::vector<uint8_t>();
}

std::vector<uint8_t> unpack(const std::vector<uint8_t> &packed, int rebuild) {
    size_t n = 0;
    uint8_t *p = tarn_movie_unpack(packed.data(), packed.size(), rebuild, &n);
    return p ? owned(p, n) : std::vector<uint8_t>();
}

// The streaming unpack run to its end; *frames counts the fills.
std::vector<uint8_t> stream_unpack(const std::vector<uint8_t> &packed, int *frames) {
    size_t n = 0;
    tarn_movie_fill *fill = nullptr;
    uint8_t *p = tarn_movie_unpack_begin(packed.data(), packed.size(), &n, &fill);
    *frames = 0;
    if (!p) return {};
    uint32_t ready = 0, last = 0;
    while (tarn_movie_fill_next(fill, p, &ready)) {
        EXPECT_GT(ready, last);
        last = ready;
        ++*frames;
    }
    EXPECT_EQ(ready, n / 2352);
    tarn_movie_fill_end(fill);
    return owned(p, n);
}

// The frame numbers of the video sectors whose payload the container's codec holds.
std::vector<uint32_t> coded_frames(const std::vector<uint8_t> &packed, const std::vector<uint8_t> &movie) {
    tarn_cds rd;
    EXPECT_TRUE(tarn_cds_read_begin(&rd, packed.data() + 12, le32(packed.data() + 4), 1));
    std::vector<uint32_t> numbers;
    std::vector<uint8_t> sector(2352), zeros(2016, 0);
    for (uint32_t i = 0; i < rd.count; i++) {
        bool masked = tarn_cds_read_video(&rd) != nullptr;
        uint32_t number = le32(movie.data() + (size_t)i * 2352 + 32);
        if (masked && (numbers.empty() || numbers.back() != number)) numbers.push_back(number);
        EXPECT_TRUE(tarn_cds_read_sector(&rd, masked ? zeros.data() : nullptr, sector.data()));
    }
    return numbers;
}

}  // namespace

TEST(MoviePack, PackThenUnpackIsBitExact) {
    std::vector<uint32_t> awkward;
    const std::vector<uint8_t> movie = tw::str_sample_movie(6, true, &awkward);
    const std::vector<uint8_t> packed = pack(movie);
    ASSERT_GT(packed.size(), 12u);
    EXPECT_EQ(0, memcmp(packed.data(), "MOV1", 4));
    EXPECT_EQ((uint64_t)le32(&packed[4]) + le32(&packed[8]) + 12, packed.size());
    EXPECT_EQ(unpack(packed, 1), movie);

    // Every good frame is coded; the three awkward ones stay whole in the sector part.
    std::vector<uint32_t> coded = coded_frames(packed, movie);
    EXPECT_EQ(coded.size(), 6u);
    for (uint32_t a : awkward) EXPECT_EQ(std::find(coded.begin(), coded.end(), a), coded.end()) << a;

    // Streaming gives the same sectors as a whole unpack without error codes.
    int fills = 0;
    EXPECT_EQ(stream_unpack(packed, &fills), unpack(packed, 0));
    EXPECT_EQ(fills, 6);
}

TEST(MoviePack, MovieWithoutCodableFramesIsPlainCds) {
    std::vector<tw::str_frame> frames(2);
    for (uint32_t i = 0; i < 2; i++) {
        frames[i].bitstream = tw::mdec_flat_frame(16, 16, 10, 0, 0);
        frames[i].bitstream.push_back(0);  // odd lengths: nothing to code
        frames[i].number = i;
    }
    tw::str_options opt;
    opt.audio_every = 1;
    const std::vector<uint8_t> movie = tw::str_movie(frames, opt);
    const std::vector<uint8_t> packed = pack(movie);
    ASSERT_TRUE(tarn_cds_is(packed.data(), packed.size()));
    EXPECT_EQ(unpack(packed, 1), movie);
    size_t n = 0;
    tarn_movie_fill *fill = (tarn_movie_fill *)1;
    uint8_t *p = tarn_movie_unpack_begin(packed.data(), packed.size(), &n, &fill);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(fill, nullptr);
    EXPECT_EQ(owned(p, n), unpack(packed, 0));
}

// A container written out by hand around a two-sector CDS1 block (a raw sector, then a Form 2
// sector with its address stored and a zero EDC) and an empty codec stream: both the whole and the
// streaming unpack give the sectors back, and a length one off is refused.
TEST(MoviePack, ReadsAHandWrittenContainer) {
    using namespace tw;
    bytes raw(2352), data(2324);
    for (size_t i = 0; i < raw.size(); i++) raw[i] = uint8_t(i * 11 + 3);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 5 + 1);
    bytes want = raw;
    put_bytes(want, {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0});
    put_bytes(want, {0x00, 0x02, 0x10, 0x02, 1, 1, 0x28, 0, 1, 1, 0x28, 0});
    put_bytes(want, data), put_zeros(want, 4);

    bytes cds;
    put_text(cds, "CDS1"), put32le(cds, 2), put8(cds, 0x01), put8(cds, 0x02 | 0x08 | 0x20);
    put_bytes(cds, {0x00, 0x02, 0x10, 0x02, 1, 1, 0x28, 0});
    put_bytes(cds, raw), put_bytes(cds, data);
    bytes movie;
    put_text(movie, "MOV1"), put32le(movie, uint32_t(cds.size())), put32le(movie, 0), put_bytes(movie, cds);
    ASSERT_EQ(movie.size(), 12u + 4694);

    EXPECT_EQ(unpack(movie, 1), want);
    int frames = 0;
    EXPECT_EQ(stream_unpack(movie, &frames), want);
    EXPECT_EQ(frames, 0);
    bytes longer = movie;
    longer.push_back(0);
    EXPECT_TRUE(unpack(longer, 1).empty());
    bytes l1_short = movie;
    set32le(l1_short, 4, uint32_t(cds.size() - 1));
    EXPECT_TRUE(unpack(l1_short, 1).empty());
}

TEST(MoviePack, RefusesInconsistentContainers) {
    const std::vector<uint8_t> movie = tw::str_sample_movie(3, false);
    const std::vector<uint8_t> packed = pack(movie);
    ASSERT_EQ(0, memcmp(packed.data(), "MOV1", 4));
    std::vector<uint8_t> longer = packed, shorter = packed, l2_up = packed, l2_down = packed;
    longer.push_back(0);
    shorter.pop_back();
    l2_up[8]++;
    l2_down[8]--;
    // The second piece of the first two-sector frame claims the wrong index.
    std::vector<uint8_t> bad_index = packed;
    {
        tarn_cds rd;
        ASSERT_TRUE(tarn_cds_read_begin(&rd, bad_index.data() + 12, le32(&bad_index[4]), 0));
        std::vector<uint8_t> sector(2352), zeros(2016, 0);
        for (uint32_t i = 0; i < rd.count; i++) {
            const uint8_t *head = tarn_cds_read_video(&rd);
            if (head && head[4] == 1) {
                bad_index[(size_t)(head - bad_index.data()) + 4] = 5;
                break;
            }
            ASSERT_TRUE(tarn_cds_read_sector(&rd, head ? zeros.data() : nullptr, sector.data()));
        }
    }
    struct bad { const char *what; const std::vector<uint8_t> &bytes; bool begins; };
    const bad cases[] = {
        {"one byte longer", longer, false},
        {"one byte shorter", shorter, false},
        {"L2 one more", l2_up, false},
        {"L2 one less", l2_down, false},
        {"a piece out of order", bad_index, true},
    };
    for (const bad &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(unpack(c.bytes, 1).empty());
        size_t n = 0;
        tarn_movie_fill *fill = nullptr;
        uint8_t *p = tarn_movie_unpack_begin(c.bytes.data(), c.bytes.size(), &n, &fill);
        EXPECT_EQ(p != nullptr, c.begins);
        if (!p) continue;
        // The fill stops at the bad frame and reports every sector ready, leaving its payloads
        // and those after it zero.
        int fills = 0;
        uint32_t ready = 0;
        while (tarn_movie_fill_next(fill, p, &ready)) fills++;
        EXPECT_EQ(ready, n / 2352);
        EXPECT_EQ(fills, 1);
        EXPECT_EQ(tarn_movie_fill_next(fill, p, &ready), 0);
        tarn_movie_fill_end(fill);
        tarn_free(p);
    }
    tarn_movie_fill_end(nullptr);
}

TEST(MoviePack, GoldenHashFreezesTheFormat) {
    // A change to the container, the codec's model or the sector pack shows up here; an
    // intended one must come with a new hash (and keeps old packs unreadable).
    const std::vector<uint8_t> packed = pack(tw::str_sample_movie(4, true));
    EXPECT_EQ(packed.size(), 21161u);
    EXPECT_EQ(tarn_fnv64(TARN_FNV64_BASIS, packed.data(), packed.size()), 0x6f6dd4c3ef7f1ce2ull);
}
