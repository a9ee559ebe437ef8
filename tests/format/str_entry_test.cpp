// ctest-labels: tsan
#include "format/str.h"
#include "pack/cds.h"
#include "pack/mov.h"
#include "util/core.h"
#include "writers/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The open calls take over a tarn_alloc buffer, so each gets its own copy and the tests do not
// free it. An empty input still allocates one byte.
uint8_t *copy_of(const std::vector<uint8_t> &v) {
    uint8_t *p = (uint8_t *)tarn_alloc(v.size() ? v.size() : 1);
    if (!v.empty()) memcpy(p, v.data(), v.size());
    return p;
}

// Packs a movie as CDS1 when plain is set and as MOV1 otherwise. The size must be a multiple of
// 2352, as the division drops any partial sector.
std::vector<uint8_t> pack(const std::vector<uint8_t> &movie, bool plain) {
    size_t n = 0;
    uint8_t *p = plain ? tarn_cds_pack(movie.data(), (uint32_t)(movie.size() / 2352), &n)
                       : tarn_movie_pack(movie.data(), (uint32_t)(movie.size() / 2352), &n);
    std::vector<uint8_t> v(p, p + n);
    tarn_free(p);
    return v;
}

struct played {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<double> times;
    tarn_fmv_stats stats{};
};

// Copies the pixels, because the raw movie's frames are compared after its reader is closed.
// Returning 1 lets playback go on.
int keep(void *user, const uint32_t *px, uint32_t w, uint32_t h, uint32_t, double time) {
    played *p = (played *)user;
    p->frames.emplace_back(px, px + (size_t)w * h);
    p->times.push_back(time);
    return 1;
}

played play(tarn_str *r) {
    played p;
    EXPECT_EQ(tarn_fmv_play_str(r, keep, &p, &p.stats), 1);
    return p;
}

}  // namespace

TEST(StrEntry, PackedMoviesPlayLikeTheRawOne) {
    const std::vector<uint8_t> movie = tw::str_sample_movie(8, true);
    tarn_str *raw = tarn_str_open_owned(copy_of(movie), movie.size());
    ASSERT_NE(raw, nullptr);
    const played want = play(raw);
    tarn_str_close(raw);
    // The baseline has to be complete, or the packed movies could match it while missing the same
    // frames.
    ASSERT_EQ(want.stats.frames_decoded, want.stats.frames);

    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "CDS1" : "MOV1");
        std::vector<uint8_t> packed = pack(movie, plain);
        ASSERT_EQ(memcmp(packed.data(), plain ? "CDS1" : "MOV1", 4), 0);
        tarn_str *r = tarn_str_open_entry(copy_of(packed), packed.size());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(tarn_str_sector_count(r), movie.size() / 2352);
        // Twice: the second run reads what the fill thread finished long ago.
        for (int run = 0; run < 2; run++) {
            played got = play(r);
            EXPECT_EQ(got.frames, want.frames);
            EXPECT_EQ(got.times, want.times);
            EXPECT_EQ(got.stats.frames_decoded, want.stats.frames);
            EXPECT_EQ(got.stats.audio_frames, want.stats.audio_frames);
        }
        tarn_str_close(r);
    }
}

TEST(StrEntry, ClosingWhileTheFillRunsStopsIt) {
    const std::vector<uint8_t> packed = pack(tw::str_sample_movie(24, false), false);
    // Reading 0, 1 or 2 of the 24 frames varies how far the fill has come when the reader is
    // closed.
    for (int frames_read = 0; frames_read < 3; frames_read++) {
        tarn_str *r = tarn_str_open_entry(copy_of(packed), packed.size());
        ASSERT_NE(r, nullptr);
        tarn_str_frame f;
        for (int i = 0; i < frames_read; i++) ASSERT_EQ(tarn_str_next_frame(r, &f), 1);
        tarn_str_close(r);
    }
}

TEST(StrEntry, DamagedStreamLeavesLaterFramesUndecoded) {
    std::vector<uint8_t> packed = pack(tw::str_sample_movie(6, false), false);
    // The second piece of the first two-sector frame (frame 1) claims another index: the fill
    // stops there. Frame 1 still decodes (its codes all lie in its first piece, filled before
    // the bad one was met); frames 2 to 5 keep zero payloads and fail.
    tarn_cds rd;
    // The length of the first stream is little-endian at offset 4, and the stream starts at offset
    // 12. The last byte is widened before the shift, since a value of 128 or more would overflow a
    // signed int.
    const uint32_t l1 = packed[4] | packed[5] << 8 | packed[6] << 16 | (uint32_t)packed[7] << 24;
    ASSERT_TRUE(tarn_cds_read_begin(&rd, packed.data() + 12, l1, 0));
    std::vector<uint8_t> sector(2352), zeros(2016, 0);
    for (uint32_t i = 0; i < rd.count; i++) {
        const uint8_t *head = tarn_cds_read_video(&rd);
        // head points into packed itself, so its distance from the start is the offset to patch.
        // Byte 4 holds the index of the piece within its frame, so the first 1 found is a second
        // piece.
        if (head && head[4] == 1) {
            packed[(size_t)(head - packed.data()) + 4] = 7;
            break;
        }
        // Moves the reader on to the next sector. The walk needs only the positions, so zeros
        // stand in for the video payload.
        ASSERT_TRUE(tarn_cds_read_sector(&rd, head ? zeros.data() : nullptr, sector.data()));
    }
    tarn_str *r = tarn_str_open_entry(copy_of(packed), packed.size());
    ASSERT_NE(r, nullptr);
    played got = play(r);
    tarn_str_close(r);
    // All six frames are still counted; only frames 0 and 1 decode.
    EXPECT_EQ(got.stats.frames, 6u);
    EXPECT_EQ(got.stats.frames_decoded, 2u);
}

TEST(StrEntry, RefusesWhatDoesNotUnpack) {
    // The magic is right, so the refusal has to come from the contents.
    const uint8_t junk[16] = {'M', 'O', 'V', '1', 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(tarn_str_open_entry(copy_of(std::vector<uint8_t>(junk, junk + 16)), 16), nullptr);
    // A CDS1 block of no sectors unpacks, but to nothing a reader could hold.
    std::vector<uint8_t> empty = pack({}, true);
    EXPECT_EQ(tarn_str_open_entry(copy_of(empty), empty.size()), nullptr);
    EXPECT_EQ(tarn_str_open_entry(nullptr, 10), nullptr);
}
