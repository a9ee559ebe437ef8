#include "format/assets.h"
#include "format/music.h"
#include "format/xa.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/flac_writer.h"
#include "writers/synth_pack.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int sectors = 20;  // 40320 frames, song 0 on XA channel 0

// A game-data directory holding song 0, with the frames a straight decode of it gives.
struct song_dir {
    tt::temp_dir dir;
    std::vector<int16_t> frames;  // interleaved stereo
    song_dir() {
        std::vector<xaw::channel> ch(1);
        ch[0].audible = sectors;
        ch[0].sig.noise = 200;
        std::vector<std::vector<uint8_t>> expected;
        auto file = xaw::xa_file(ch, sectors, true, &expected);
        mkdir((dir.path + "/XA").c_str(), 0755);
        EXPECT_TRUE(tt::write_file(dir / "XA/VIVIDAV1.XA", file));
        tarn_xa_decoder d;
        tarn_xa_decoder_init(&d);
        int16_t buf[TARN_XA_SECTOR_FRAMES * 2];
        for (int i = 0; i < sectors; i++) {
            int n = tarn_xa_decode_sector(&d, expected[0].data() + size_t(i) * 2352, buf, TARN_XA_SECTOR_FRAMES);
            frames.insert(frames.end(), buf, buf + 2 * n);
        }
    }
    std::vector<int16_t> span(size_t from, size_t to) const {
        return std::vector<int16_t>(frames.begin() + long(2 * from), frames.begin() + long(2 * to));
    }
};

std::vector<int16_t> read(tarn_music *m, int frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    int got = 0;
    while (got < frames) {
        int n = tarn_music_read(m, out.data() + 2 * got, frames - got < 64 ? frames - got : 64);
        if (n == 0) break;
        got += n;
    }
    out.resize(size_t(got) * 2);
    return out;
}

int16_t *owned(const std::vector<int16_t> &s) {
    auto *p = static_cast<int16_t *>(tarn_alloc(s.size() * 2 + 2));
    memcpy(p, s.data(), s.size() * 2);
    return p;
}

struct player {
    tarn_music *m;
    explicit player(const char *dir) : m(tarn_music_create(dir)) {}
    ~player() { tarn_music_destroy(m); }
};

TEST(Music, CreateTrimsTheDirectory) {
    EXPECT_EQ(tarn_music_create(nullptr), nullptr);
    player a("/data/game//");
    EXPECT_STREQ(a.m->data_dir, "/data/game");
    player b("/");
    EXPECT_STREQ(b.m->data_dir, "/");
    EXPECT_EQ(a.m->song, -1);
    EXPECT_EQ(tarn_music_finished(nullptr), 1);
    EXPECT_EQ(tarn_music_rate(), 37800);
}

TEST(Music, PlaysASongToItsEnd) {
    song_dir song;
    player p(song.dir.path.c_str());
    ASSERT_EQ(tarn_music_play(p.m, 0), 1);
    EXPECT_EQ(tarn_music_is_raw(p.m), 1);
    EXPECT_EQ(tarn_music_duration(p.m), tarn_xa_song_of(0)->seconds);
    auto got = read(p.m, 30000);
    EXPECT_EQ(got, song.span(0, 30000));
    // The source has ended once the ring was filled past it; frames still come out.
    EXPECT_EQ(tarn_music_finished(p.m), 1);
    auto rest = read(p.m, 20000);
    EXPECT_EQ(rest, song.span(30000, song.frames.size() / 2));
    EXPECT_NEAR(tarn_music_position(p.m), double(song.frames.size() / 2) / 37800, 1e-9);
    EXPECT_EQ(read(p.m, 10).size(), 0u);
}

// Reads of an audio callback's size never decode more than one sector beyond what they hand out,
// and after the first the ring is never found empty, for a song and for a PCM track alike; the
// frames are still the straight decode.
TEST(Music, DecodingIsSpreadOverTheReads) {
    song_dir song;
    const size_t total = song.frames.size() / 2;
    for (int source = 0; source < 2; source++) {
        SCOPED_TRACE(source);
        player p(song.dir.path.c_str());
        if (source == 0) ASSERT_EQ(tarn_music_play(p.m, 0), 1);
        else ASSERT_EQ(tarn_music_play_pcm(p.m, owned(song.frames), uint32_t(total), 37800), 1);
        const uint64_t step = source == 0 ? uint64_t(TARN_XA_SECTOR_FRAMES) : uint64_t(TARN_MUSIC_SECTOR_FRAMES);
        std::vector<int16_t> got, block(2 * 64);
        uint64_t most = 0;
        int empty = 0;
        for (int i = 0; got.size() < 2 * total && i < 100000; i++) {
            if (i > 0 && p.m->ring_avail == 0 && !p.m->ended) empty++;
            uint64_t before = p.m->produced;
            int n = tarn_music_read(p.m, block.data(), 64);
            if (n == 0) break;
            got.insert(got.end(), block.begin(), block.begin() + 2 * n);
            most = std::max(most, p.m->produced - before);
        }
        EXPECT_EQ(got, song.frames);
        EXPECT_LE(most, 2 * step);  // the frames a short ring needs, and one step ahead
        EXPECT_EQ(empty, 0);
    }
}

TEST(Music, ReplayingTheCurrentSongRestartsItAndTakesThePreparedStream) {
    song_dir song;
    player p(song.dir.path.c_str());
    EXPECT_EQ(tarn_music_prepare(p.m, 40), 0);
    ASSERT_EQ(tarn_music_play(p.m, 0), 1);
    tarn_song_stream *current = p.m->current;
    read(p.m, 5000);
    ASSERT_EQ(tarn_music_play(p.m, 0), 1);
    EXPECT_EQ(p.m->current, current);
    EXPECT_EQ(tarn_music_position(p.m), 0.0);
    EXPECT_EQ(read(p.m, 100), song.span(0, 100));
    // Song 8 is file 1, which this directory lacks; song 0 is prepared and already current.
    EXPECT_EQ(tarn_music_prepare(p.m, 8), 0);
    EXPECT_EQ(tarn_music_prepare(p.m, 0), 1);
    EXPECT_EQ(p.m->prepared, nullptr);
    tarn_music_stop(p.m);
    EXPECT_EQ(tarn_music_play(p.m, 8), 0);
    EXPECT_EQ(p.m->playing, 0);
    EXPECT_EQ(p.m->song, -1);
}

TEST(Music, PreparedSongMovesToCurrent) {
    song_dir song;
    player p(song.dir.path.c_str());
    const tarn_xa_song table[2] = {{0, 0, 10}, {0, 0, 20}};
    tarn_xa_set_songs(table, 2);
    ASSERT_EQ(tarn_music_play(p.m, 0), 1);
    ASSERT_EQ(tarn_music_prepare(p.m, 1), 1);
    tarn_song_stream *prepared = p.m->prepared;
    ASSERT_NE(prepared, nullptr);
    ASSERT_EQ(tarn_music_play(p.m, 1), 1);
    EXPECT_EQ(p.m->current, prepared);
    EXPECT_EQ(p.m->prepared, nullptr);
    EXPECT_EQ(tarn_music_duration(p.m), 20.0);
    tarn_xa_set_songs(nullptr, -1);
}

// A jump back decodes again from the saved restart point (the song's start when the loop starts
// within one chunk of what is decoded, else the sector where the capture began) and drops the
// frames before the loop start, so every pass repeats the straight decode exactly.
TEST(Music, SongLoopsRepeatTheWindowExactly) {
    song_dir song;
    struct row {
        uint32_t start, end;
    } rows[] = {{3000, 7000}, {20000, 30000}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.start);
        player p(song.dir.path.c_str());
        ASSERT_EQ(tarn_music_play(p.m, 0), 1);
        tarn_music_set_loop(p.m, r.start / 37800.0, r.end / 37800.0, 0);
        EXPECT_EQ(p.m->restart_set, r.start < TARN_MUSIC_SECTOR_FRAMES);
        auto window = song.span(r.start, r.end);
        EXPECT_EQ(read(p.m, int(r.end)), song.span(0, r.end));
        for (int pass = 0; pass < 3; pass++) EXPECT_EQ(read(p.m, int(r.end - r.start)), window);
        EXPECT_EQ(tarn_music_finished(p.m), 0);
        EXPECT_NEAR(tarn_music_position(p.m), (r.end + 3.0 * (r.end - r.start)) / 37800, 1e-9);
    }
}

// A ramp track: the F frames before the loop end blend into the F frames before the loop start.
TEST(Music, PcmLoopCrossfades) {
    player p("");
    std::vector<int16_t> ramp;
    for (int i = 0; i < 2000; i++) {
        ramp.push_back(int16_t(i));
        ramp.push_back(int16_t(-i));
    }
    ASSERT_EQ(tarn_music_play_pcm(p.m, owned(ramp), 2000, 37800), 1);
    tarn_music_set_loop(p.m, 378 / 37800.0, 756 / 37800.0, 37 / 37800.0 + 1e-9);
    ASSERT_EQ(p.m->fade_frames, 37u);
    auto expect = [](uint32_t c, int sign) {
        if (c < 756 - 37) return sign * int(c);
        uint32_t k = c + 37 - 756;
        int q = sign * int(378 - 37 + k), m = int((k + 1) * 4096 / 38);
        return (q * m + (4096 - m) * sign * int(c)) >> 12;
    };
    auto got = read(p.m, 756 + 378 * 2);
    ASSERT_EQ(got.size(), size_t(2 * (756 + 378 * 2)));
    for (uint32_t i = 0; i < 756 + 378 * 2; i++) {
        uint32_t c = i < 756 ? i : 378 + (i - 756) % 378;
        ASSERT_EQ(got[2 * i], expect(c, 1)) << i;
        ASSERT_EQ(got[2 * i + 1], expect(c, -1)) << i;
    }
    EXPECT_EQ(got[2 * 755], 386);  // a few steps from frame 377, where the jump lands next
    EXPECT_EQ(got[2 * 756], 378);
}

TEST(Music, FadeThatWouldBeginInDecodedFramesIsNone) {
    player p("");
    ASSERT_EQ(tarn_music_play_pcm(p.m, owned(std::vector<int16_t>(2 * 20000, 7)), 20000, 37800), 1);
    read(p.m, 10);  // the ring now holds decoded frames far past 1000
    tarn_music_set_loop(p.m, 1000 / 37800.0, 2000 / 37800.0, 0.01);
    EXPECT_EQ(p.m->fade_frames, 0u);
    tarn_music_set_loop(p.m, -1, 5, 0);
    EXPECT_EQ(p.m->looping, 0);
}

// Loop times that round to the same frame make no window: the track and the song play on to their
// ends instead of jumping back for ever without a frame.
TEST(Music, EmptyLoopWindowIsNoLoop) {
    song_dir song;
    for (int source = 0; source < 2; source++) {
        SCOPED_TRACE(source);
        player p(song.dir.path.c_str());
        if (source == 0) ASSERT_EQ(tarn_music_play_pcm(p.m, owned(std::vector<int16_t>(2 * 5000, 7)), 5000, 37800), 1);
        else ASSERT_EQ(tarn_music_play(p.m, 0), 1);
        tarn_music_set_loop(p.m, 1000 / 37800.0, 1000.2 / 37800.0, 0);
        EXPECT_EQ(p.m->looping, 0);
        size_t total = source == 0 ? 5000 : song.frames.size() / 2;
        EXPECT_EQ(read(p.m, int(total) + 100).size(), 2 * total);
        EXPECT_EQ(tarn_music_finished(p.m), 1);
    }
}

TEST(Music, SkipReadsAheadToTheTarget) {
    song_dir song;
    player p(song.dir.path.c_str());
    ASSERT_EQ(tarn_music_play(p.m, 0), 1);
    tarn_music_skip_to(p.m, 0.5);
    double at = tarn_music_position(p.m);
    EXPECT_GE(at, 0.5);
    EXPECT_LT(at, 0.5 + 2.0 / 37800);
    tarn_music_skip_to(p.m, 0.1);
    EXPECT_EQ(tarn_music_position(p.m), at);
    size_t frame = size_t(at * 37800 + 0.5);
    EXPECT_EQ(read(p.m, 10), song.span(frame, frame + 10));
    tarn_music_skip_to(p.m, 100);  // past the end: stops when reads give nothing
    EXPECT_EQ(tarn_music_finished(p.m), 1);
}

TEST(Music, ResamplesPcmTracks) {
    struct row {
        std::vector<int16_t> in;
        int32_t rate;
        std::vector<int16_t> out;
    } rows[] = {
        {{0, 0, 100, -100}, 18900, {0, 0, 50, -50, 100, -100, 100, -100}},
        {{0, 0, -1, 1}, 18900, {0, 0, -1, 1, -1, 1, -1, 1}},  // -0.5 and 0.5 round away from zero
        {{5, 6, 7, 8}, 37800, {5, 6, 7, 8}},
        {{5, 6, 7, 8}, 75600, {5, 6}},
        {{5, 6, 7, 8}, 0, {}},
        {{5, 6, 7, 8}, -44100, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.rate);
        int16_t *out;
        uint32_t count;
        ASSERT_EQ(tarn_music_resample(r.in.data(), uint32_t(r.in.size() / 2), r.rate, &out, &count), 1);
        EXPECT_EQ(std::vector<int16_t>(out, out + 2 * count), r.out);
        tarn_free(out);
    }
    player p("");
    ASSERT_EQ(tarn_music_play_pcm(p.m, owned({1, 1, 2, 2, 3, 3}), 3, 18900), 1);
    EXPECT_EQ(p.m->pcm_frames, 6u);
    EXPECT_EQ(p.m->song, -2);
    ASSERT_EQ(tarn_music_play_pcm(p.m, owned({1, 1}), 1, 0), 1);
    EXPECT_EQ(read(p.m, 4).size(), 0u);
    EXPECT_EQ(tarn_music_finished(p.m), 1);
    EXPECT_EQ(tarn_music_play_pcm(nullptr, owned({1, 1}), 1, 37800), 0);
}

// A hostile rate asks for far more frames than any song holds: the count is worked out in 64
// bits and the track is cut at the cap.
TEST(Music, HostileRateIsCapped) {
    std::vector<int16_t> in(2 * 4000, 3);
    int16_t *out;
    uint32_t count;
    ASSERT_EQ(tarn_music_resample(in.data(), 4000, 1, &out, &count), 1);
    EXPECT_EQ(count, TARN_MUSIC_MAX_FRAMES);
    EXPECT_EQ(out[2 * (count - 1)], 3);
    tarn_free(out);
}

struct pack_player {
    tt::temp_dir dir;
    tarn_assets *assets = nullptr;
    tarn_music *m = nullptr;
    explicit pack_player(const std::vector<tw::pack_item> &items) {
        EXPECT_TRUE(tw::synth_write_pack(dir / "g.pak", items));
        assets = tarn_assets_open_pack_file((dir / "g.pak").c_str());
        m = tarn_music_create_assets_disc(assets, "");
    }
    ~pack_player() {
        tarn_music_destroy(m);
        tarn_assets_close(assets);
    }
};

TEST(Music, PlaysThePackFlacOfASong) {
    std::vector<int16_t> stereo = {1, -1, 2, -2, 3, -3};
    pack_player p({{"audio/music/song03.flac", tw::flac_pcm_file(37800, 2, stereo), 2, 0},
                   {"audio/music/song04.flac", tw::flac_pcm_file(37800, 1, {1, 2, 3}), 2, 0},
                   {"audio/music/song05.flac", {'f', 'L', 'a', 'C', 0}, 2, 0}});
    ASSERT_NE(p.assets, nullptr);
    ASSERT_EQ(tarn_music_play(p.m, 3), 1);
    EXPECT_EQ(read(p.m, 10), stereo);
    EXPECT_EQ(tarn_music_duration(p.m), tarn_xa_song_of(3)->seconds);
    EXPECT_EQ(tarn_music_is_raw(p.m), 1);
    EXPECT_EQ(tarn_music_play(p.m, 4), 0);
    EXPECT_EQ(p.m->playing, 0);
    for (int n : {5, 6}) {
        EXPECT_EQ(tarn_music_play(p.m, n), 0);
        char line[TARN_LOG_LINE_BYTES], want[64];
        tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr);
        snprintf(want, sizeof want, "music: no audio/music/song%02d.flac in the pack", n);
        EXPECT_NE(strstr(line, want), nullptr) << line;
    }
}

TEST(Music, HookBracketsChangesAndSeesTheDestroy) {
    struct calls {
        std::vector<int> ops;
    } seen;
    tarn_music *m = tarn_music_create("");
    tarn_music_set_hook(
        m, [](void *user, tarn_music *, int op) { static_cast<calls *>(user)->ops.push_back(op); }, &seen);
    tarn_music_stop(m);
    tarn_music_position(m);
    EXPECT_EQ(seen.ops, (std::vector<int>{0, 1, 0, 1}));
    tarn_music_destroy(m);
    EXPECT_EQ(seen.ops.back(), 2);
}

}  // namespace
