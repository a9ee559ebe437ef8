/*
 * Checks the movie reader and player on movies that the writers build in memory, so the expected
 * frames, colours and sound are known beforehand. A movie goes through open_bytes to the reader;
 * from there a test either pulls assembled frames one at a time or plays the whole movie, with
 * record collecting the pictures in a recorder. Expected pixels of the complex frame come from the
 * picture decoder run directly on the same bitstream, and expected sound from a separate XA
 * decoder. Sectors are 2352 bytes long throughout, and play at 150 a second.
 */
#include "format/mdec.h"
#include "format/str.h"
#include "format/xa.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/mdec.h"
#include "writers/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The reader gets its own tarn_alloc copy, so callers may pass a temporary vector or change theirs
// afterwards. An empty vector still gets one byte allocated, and memcpy is skipped for it because
// data() may then be null.
tarn_str *open_bytes(const std::vector<uint8_t> &bytes) {
    uint8_t *copy = (uint8_t *)tarn_alloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    return tarn_str_open_owned(copy, bytes.size());
}

struct seen_frame {
    uint32_t width, height, index;
    double time;
    std::vector<uint32_t> pixels;
};

struct recorder {
    std::vector<seen_frame> frames;
    int stop_after = -1;  // stop once this many frames were seen
};

// Copies the w * h pixels, so a recorded frame does not depend on the player's buffer after the
// call. The frame is stored before the limit is tested: with stop_after = 1 the first call records
// its frame, finds 1 < 1 false and returns 0, which ends the pictures. A negative stop_after never
// stops.
int record(void *user, const uint32_t *pixels, uint32_t w, uint32_t h, uint32_t index, double time) {
    recorder *r = (recorder *)user;
    r->frames.push_back({w, h, index, time, std::vector<uint32_t>(pixels, pixels + (size_t)w * h)});
    return r->stop_after < 0 || (int)r->frames.size() < r->stop_after;
}

// A frame whose blocks carry random codes, large enough to need several sectors.
std::vector<uint8_t> busy_bitstream(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    // Six blocks for each 16 x 16 macroblock, with partial macroblocks rounded up: 112 x 80 gives
    // 7 * 5 * 6 = 210 blocks.
    std::vector<tw::mdec_block> blocks((size_t)((w + 15) / 16) * ((h + 15) / 16) * 6);
    for (auto &b : blocks) {
        b.dc = (int)(rng() % 600) - 300;
        int index = 0;
        // Each pair skips run zero coefficients and then places one level, so index moves on by
        // run + 1. Forty pairs can advance up to 80 places, so the loop stops before passing 63,
        // the last coefficient of a block.
        for (int k = 0; k < 40; k++) {
            int run = (int)(rng() % 2);
            if (index + run + 1 > 63) break;
            index += run + 1;
            int level = (int)(rng() % 8) + 1;
            // The level is 1 to 8 with a random sign, so a coded coefficient is never zero.
            b.ac.push_back({run, rng() % 2 ? level : -level});
        }
    }
    return tw::mdec_frame(blocks, 4);
}

// Gives reference pixels by decoding a bitstream without the movie reader, so a mismatch points at
// sector assembly or playback and not at the picture decoder.
std::vector<uint32_t> decode(const std::vector<uint8_t> &bits, uint32_t w, uint32_t h) {
    std::vector<uint32_t> px((size_t)w * h);
    EXPECT_EQ(tarn_mdec_decode(bits.data(), bits.size(), w, h, px.data()), 0);
    return px;
}

}  // namespace

// A movie must hold at least one sector and no partial one: 2351 and 2353 bytes are both refused,
// 4704 is two sectors.
TEST(StrReader, OpensOnlyWholeSectors) {
    struct size_case { size_t bytes; bool opens; uint32_t sectors; };
    const size_case cases[] = {{0, false, 0}, {2351, false, 0}, {2352, true, 1}, {2353, false, 0}, {4704, true, 2}};
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.bytes);
        tarn_str *r = open_bytes(std::vector<uint8_t>(c.bytes, 0));
        EXPECT_EQ(r != nullptr, c.opens);
        // For the refused sizes r is null here, so this also requires the count of a null reader
        // to be 0 and closing it to do nothing harmful.
        EXPECT_EQ(tarn_str_sector_count(r), c.sectors);
        tarn_str_close(r);
    }
    EXPECT_EQ(tarn_str_open_owned(nullptr, 2352), nullptr);
    EXPECT_EQ(tarn_str_open("/nonexistent/movie.str"), nullptr);
    tarn_str_close(nullptr);
    EXPECT_EQ(tarn_fmv_play_str(nullptr, nullptr, nullptr, nullptr), 0);
    // The values start at 9 so that a count of 0 afterwards proves the failing call wrote it.
    uint32_t frames = 9, rate = 9;
    EXPECT_EQ(tarn_fmv_audio_str(nullptr, &frames, &rate), nullptr);
    EXPECT_EQ(frames, 0u);
}

TEST(StrPlayer, PlaysFramesAndTotalsTheSoundtrack) {
    // Two flat frames whose colours are known, then a busy one spanning several sectors, with an
    // audio sector after every second video sector.
    std::vector<tw::str_frame> frames(3);
    frames[0].bitstream = tw::mdec_flat_frame(32, 16, 100, 0, 0);
    frames[0].width = 32;
    frames[1].bitstream = tw::mdec_flat_frame(32, 16, 0, 200, 0);
    frames[1].width = 32;
    frames[1].number = 1;
    frames[2].bitstream = busy_bitstream(112, 80, 3);
    frames[2].width = 112;
    frames[2].height = 80;
    frames[2].number = 2;
    // One video sector carries 2016 bytes of bitstream, so more than two pieces' worth makes the
    // third frame span at least three sectors, with audio falling between them.
    ASSERT_GT(frames[2].bitstream.size(), 2 * 2016u);
    tw::str_options opt;
    opt.audio_every = 2;
    uint32_t audio_sectors = 0;
    std::vector<uint8_t> movie = tw::str_movie(frames, opt, &audio_sectors);
    ASSERT_GT(audio_sectors, 1u);

    tarn_str *r = open_bytes(movie);
    ASSERT_NE(r, nullptr);
    recorder rec;
    tarn_fmv_stats st;
    ASSERT_EQ(tarn_fmv_play_str(r, record, &rec, &st), 1);
    ASSERT_EQ(rec.frames.size(), 3u);
    EXPECT_EQ(st.frames, 3u);
    EXPECT_EQ(st.frames_decoded, 3u);
    // The size reported is that of the 112 x 80 frame, not the 32 x 16 of the first one.
    EXPECT_EQ(st.width, 112u);
    EXPECT_EQ(st.height, 80u);
    // Audio sectors take up playing time too, so the length counts all sectors and not just the
    // video ones.
    EXPECT_DOUBLE_EQ(st.seconds, tarn_str_sector_count(r) / 150.0);
    EXPECT_EQ(st.audio_frames, audio_sectors * 2016);
    EXPECT_EQ(st.audio_rate, 37800u);

    // A first value of 100 gives grey 128 + 100 / 4 = 153 = 0x99. In the next frame the colour
    // difference is 200 / 4 = 50: red is 128 + 1.402 * 50 = 198 = 0xC6, green 128 - 0.714 * 50 =
    // 92 = 0x5C, and blue stays 0x80.
    EXPECT_EQ(rec.frames[0].pixels, std::vector<uint32_t>(32 * 16, 0xFF999999u));
    EXPECT_EQ(rec.frames[1].pixels, std::vector<uint32_t>(32 * 16, 0xFFC65C80u));
    EXPECT_EQ(rec.frames[2].pixels, decode(frames[2].bitstream, 112, 80));
    // Frame times are their first sector / 150: sectors 0, 1 (+1 audio) and 3 (+1 audio).
    const double times[3] = {0.0, 1.0 / 150, 3.0 / 150};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(rec.frames[i].index, i);
        EXPECT_DOUBLE_EQ(rec.frames[i].time, times[i]);
    }

    // The soundtrack is every audio sector decoded in order by one XA decoder.
    uint32_t n = 0, rate = 0;
    int16_t *pcm = tarn_fmv_audio_str(r, &n, &rate);
    ASSERT_NE(pcm, nullptr);
    ASSERT_EQ(n, audio_sectors * 2016);
    tarn_xa_decoder dec;
    tarn_xa_decoder_init(&dec);
    std::vector<int16_t> want;
    for (uint32_t s = 0; s < tarn_str_sector_count(r); s++) {
        const uint8_t *sec = movie.data() + (size_t)s * 2352;
        // Byte 18 is the submode of the XA subheader, and bit 0x04 marks an audio sector. One
        // decoder serves all of them, because ADPCM prediction carries its history from one sector
        // into the next.
        if (!(sec[18] & 0x04)) continue;
        int16_t buf[2016 * 2];
        int got = tarn_xa_decode_sector(&dec, sec, buf, 2016);
        // got counts stereo frames, each of two samples, hence got * 2 values.
        want.insert(want.end(), buf, buf + got * 2);
    }
    EXPECT_EQ(0, memcmp(pcm, want.data(), want.size() * 2));
    tarn_free(pcm);
    tarn_str_close(r);

    // Through a file path, and a callback that stops at once: one frame, totals still filled.
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "M.STR", movie));
    recorder stop;
    stop.stop_after = 1;
    ASSERT_EQ(tarn_fmv_play((dir / "M.STR").c_str(), record, &stop, &st), 1);
    EXPECT_EQ(stop.frames.size(), 1u);
    // The stop ends the frame count at 1, yet the sound total still covers the whole movie.
    EXPECT_EQ(st.frames, 1u);
    EXPECT_EQ(st.audio_frames, audio_sectors * 2016);
    pcm = tarn_fmv_audio((dir / "M.STR").c_str(), &n, &rate);
    EXPECT_EQ(n, audio_sectors * 2016);
    tarn_free(pcm);
    EXPECT_EQ(tarn_fmv_play((dir / "missing.STR").c_str(), record, &stop, &st), 0);
}

TEST(StrReader, AssemblesFramesFromTheirPieces) {
    auto sectors = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    tw::str_frame a;  // frame 0, three pieces
    // 5000 bytes split into pieces of 2016, 2016 and 968.
    a.bitstream.assign(5000, 0x11);
    tw::str_frame b;
    b.bitstream.assign(100, 0x22);
    b.number = 1;
    tw::str_frame ten;  // ten pieces, the header says 20000 bytes
    ten.bitstream.assign(20160, 0x33);
    ten.length_field = 20000;
    ten.number = 2;
    tw::str_frame long_field = ten;  // the header asks for more than ten pieces hold
    long_field.length_field = 30000;
    std::vector<uint8_t> not_video = tw::str_video_sector(b, 0, 0);
    // The bitstream header starts after 24 bytes of sync, sector header and subheader, so its
    // second word is at byte 26. Such a sector must be passed over without breaking up the frame
    // around it.
    not_video[26] = 0x02;  // a wrong second magic word
    std::vector<uint8_t> audio = xaw::silent_sector(0, 1);

    struct expect { uint32_t number; uint64_t length; uint8_t fill; };
    struct assembly { const char *what; std::vector<uint8_t> bytes; std::vector<expect> frames; };
    // A frame comes out only when its pieces arrive from piece 0 to the last. Pieces without a
    // start are skipped, and a new frame's piece 0 drops an unfinished one, so the late piece of
    // frame a is ignored as well. The length is the smaller of the header's value and what the
    // pieces hold: 20000 of 20160 in one case, 10 * 2016 = 20160 instead of 30000 in the other.
    const assembly cases[] = {
        {"whole frames among other sectors",
         sectors({tw::str_video_sector(a, 0, 0), audio, tw::str_video_sector(a, 1, 0), not_video,
                  tw::str_video_sector(a, 2, 0), tw::str_video_sector(b, 0, 0)}),
         {{0, 5000, 0x11}, {1, 100, 0x22}}},
        {"a movie starting inside a frame",
         sectors({tw::str_video_sector(a, 1, 0), tw::str_video_sector(a, 2, 0), tw::str_video_sector(b, 0, 0)}),
         {{1, 100, 0x22}}},
        {"a frame interrupted by the next one",
         sectors({tw::str_video_sector(a, 0, 0), tw::str_video_sector(b, 0, 0), tw::str_video_sector(a, 1, 0)}),
         {{1, 100, 0x22}}},
        {"length below the pieces", sectors({tw::str_movie({ten})}), {{2, 20000, 0x33}}},
        {"length beyond the pieces", sectors({tw::str_movie({long_field})}), {{2, 20160, 0x33}}},
        {"a frame cut at the end", sectors({tw::str_video_sector(a, 0, 0), tw::str_video_sector(a, 1, 0)}), {}},
    };
    for (const assembly &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_str *r = open_bytes(c.bytes);
        ASSERT_NE(r, nullptr);
        for (int pass = 0; pass < 2; pass++) {  // the second pass after a rewind
            tarn_str_frame f;
            for (const expect &e : c.frames) {
                ASSERT_EQ(tarn_str_next_frame(r, &f), 1);
                EXPECT_EQ(f.number, e.number);
                ASSERT_EQ(f.length, e.length);
                EXPECT_EQ(f.data[0], e.fill);
                // The last byte shows that the final piece was joined in the right place: for
                // frame a, byte 4999 is byte 967 of the third piece.
                EXPECT_EQ(f.data[f.length - 1], e.fill);
            }
            EXPECT_EQ(tarn_str_next_frame(r, &f), 0);
            tarn_str_rewind(r);
        }
        tarn_str_close(r);
    }
}

TEST(StrPlayer, SoundtrackRateAndAbsence) {
    tw::str_frame f;
    f.bitstream = tw::mdec_flat_frame(16, 16, 0, 0, 0);
    std::vector<tw::str_frame> frames = {f, f, f, f};
    for (size_t i = 0; i < frames.size(); i++) frames[i].number = (uint32_t)i;

    tarn_fmv_stats st;
    tarn_str *silent = open_bytes(tw::str_movie(frames));
    // Without a callback the frames are still counted and the totals filled.
    ASSERT_EQ(tarn_fmv_play_str(silent, nullptr, nullptr, &st), 1);
    EXPECT_EQ(st.frames, 4u);
    EXPECT_EQ(st.audio_frames, 0u);
    EXPECT_EQ(st.audio_rate, 0u);
    uint32_t n = 1, rate = 1;
    EXPECT_EQ(tarn_str_decode_audio(silent, &n, &rate), nullptr);
    EXPECT_EQ(n, 0u);
    tarn_str_close(silent);

    tw::str_options half;
    // One audio sector follows each of the four single-sector frames, so the movie ends with an
    // audio sector, which the rate change below relies on.
    half.audio_every = 1;
    half.coding = xaw::coding_stereo_half;
    std::vector<uint8_t> movie = tw::str_movie(frames, half);
    tarn_str *r = open_bytes(movie);
    ASSERT_EQ(tarn_fmv_play_str(r, nullptr, nullptr, &st), 1);
    EXPECT_EQ(st.audio_rate, 18900u);
    EXPECT_EQ(st.audio_frames, 4u * 2016);
    tarn_str_close(r);

    // Only the last audio sector decides the rate.
    movie[(movie.size() / 2352 - 1) * 2352 + 19] = xaw::coding_stereo;
    r = open_bytes(movie);
    ASSERT_EQ(tarn_fmv_play_str(r, nullptr, nullptr, &st), 1);
    EXPECT_EQ(st.audio_rate, 37800u);
    tarn_str_close(r);
}

TEST(StrPlayer, CountsButSkipsPicturesItCannotShow) {
    // A frame whose header asks for a picture far beyond the console's, one of width 0, one whose
    // bitstream is damaged, and a good one.
    tw::str_frame huge, empty, damaged, good;
    huge.bitstream = empty.bitstream = damaged.bitstream = good.bitstream = tw::mdec_flat_frame(16, 16, 100, 0, 0);
    huge.width = huge.height = 65535;
    empty.width = 0;
    // Spoils the bitstream's own header only; the sectors and the picture size stay valid, so the
    // failure comes from the picture decoder.
    damaged.bitstream[3] = 0x39;
    for (uint32_t i = 0; tw::str_frame *f : {&huge, &empty, &damaged, &good}) f->number = i++;
    tarn_str *r = open_bytes(tw::str_movie({huge, empty, damaged, good}));
    recorder rec;
    tarn_fmv_stats st;
    ASSERT_EQ(tarn_fmv_play_str(r, record, &rec, &st), 1);
    EXPECT_EQ(st.frames, 4u);
    EXPECT_EQ(st.frames_decoded, 1u);
    // The two frames with impossible sizes never reach the callback, but they keep their place in
    // the numbering, so the pictures shown have indices 2 and 3.
    ASSERT_EQ(rec.frames.size(), 2u);
    EXPECT_EQ(rec.frames[0].index, 2u);  // the damaged frame is still shown (opaque black)
    EXPECT_EQ(rec.frames[0].pixels[0], 0xFF000000u);
    EXPECT_EQ(rec.frames[1].index, 3u);
    EXPECT_EQ(rec.frames[1].pixels[0], 0xFF999999u);
    tarn_str_close(r);
}
