// ctest-labels: tsan
#include "format/assets.h"
#include "format/song_file.h"
#include "format/song_stream.h"
#include "format/xa.h"
#include "pack/pack.h"
#include "pack/pack_writer.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/png_writer.h"
#include "writers/synth_pack.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int per_channel = 140;  // three chunks: 64, 64 and 12 sectors

// Channel plan of the synthetic XA file: audible lengths, a wrong subheader on channel 1.
std::vector<xaw::channel> plan() {
    std::vector<xaw::channel> ch(8);
    // The lengths cover the places where a song can end. 140 runs to the end of the file, 64 and
    // 128 stop exactly on a chunk boundary, 130 stops two sectors into the third chunk, 90 stops
    // inside the second, and 1 and 0 are the short extremes.
    int audible[8] = {140, 140, 0, 130, 64, 1, 90, 128};
    for (int i = 0; i < 8; i++) {
        ch[size_t(i)].audible = audible[i];
        // Each channel gets its own left frequency and seed, so a sector taken from the wrong
        // channel shows up as a byte mismatch.
        ch[size_t(i)].sig.freq_left = 200.0 + 50 * i;
        ch[size_t(i)].sig.noise = 100;
        ch[size_t(i)].sig.seed = uint32_t(i + 1);
    }
    // The value is a sector index within the channel. Eight channels take turns in the file, so
    // index 1 of channel 1 is sector 1 * 8 + 1 = 9.
    ch[1].wrong_subheader = 1;  // file sector 9
    return ch;
}

// One synthetic XA file, held both on disk under a temporary directory and in memory, with the
// sectors each channel should deliver. A stream test compares against expected, and a lookup test
// serves the bytes of file through read_from.
struct disc {
    tt::temp_dir dir;
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> expected;
    // Raw sectors carry sync, header and subheader and take 2352 bytes; otherwise a sector is its
    // 2048 bytes of user data alone.
    size_t sector_size;
    explicit disc(bool raw = true) : sector_size(raw ? 2352 : 2048) {
        file = xaw::xa_file(plan(), per_channel, raw, &expected);
        mkdir((dir.path + "/XA").c_str(), 0755);
        EXPECT_TRUE(tt::write_file(dir / "XA/VIVIDAV1.XA", file));
    }
    // The result borrows the characters of dir.path, so the disc must outlive the sources struct.
    tarn_song_sources sources() const { return {dir.path.c_str(), nullptr, nullptr, nullptr}; }
    // Cuts sector i out of the channel's joined bytes; raw sector 3, for example, is bytes 7056 up
    // to 9408. There is no bounds check, so i must be below the channel's audible length.
    std::vector<uint8_t> sector(int ch, uint32_t i) const {
        const auto &e = expected[size_t(ch)];
        return std::vector<uint8_t>(e.begin() + long(i * sector_size), e.begin() + long((i + 1) * sector_size));
    }
};

// Copies a sector out of the stream. A null sector becomes an empty vector, which cannot equal a
// full sector, so a missing one fails the comparison instead of being read through a null pointer.
std::vector<uint8_t> at(tarn_song_stream *s, uint32_t i) {
    const uint8_t *p = src_sector(s, i);
    if (!p) return {};
    return std::vector<uint8_t>(p, p + src_sector_size(s));
}

// Lookup callback whose user pointer is a disc. It answers for one path and returns null for the
// rest, which stands for a file that does not exist. Every hit allocates a new buffer with
// tarn_alloc and keeps no pointer to it, so releasing it falls to the caller.
uint8_t *read_from(void *user, const char *path, size_t *size) {
    const disc *d = static_cast<const disc *>(user);
    if (strcmp(path, "XA/VIVIDAV1.XA") != 0) return nullptr;
    uint8_t *b = static_cast<uint8_t *>(tarn_alloc(d->file.size()));
    memcpy(b, d->file.data(), d->file.size());
    *size = d->file.size();
    return b;
}

// Encodes sectors into a song file. The sector count comes from dividing the byte size by the
// sector size, so raw must agree with how the sectors were made. An encoder failure gives an empty
// vector.
std::vector<uint8_t> song_file(const std::vector<uint8_t> &sectors, bool raw, bool train) {
    size_t ss = raw ? 2352 : 2048, n = 0;
    uint8_t *f = tarn_music_song_entry(sectors.data(), uint32_t(sectors.size() / ss), raw, train, &n);
    if (!f) return {};
    std::vector<uint8_t> v(f, f + n);
    tarn_free(f);
    return v;
}

struct pack_entry {
    std::string name;
    std::vector<uint8_t> bytes;
    int compression;
};

// Writes the entries to a pack in a temporary directory, then reopens it for reading. GoogleTest's
// ASSERT macros cannot be used in a constructor, so a failed step is recorded and the constructor
// carries on.
struct pack_file {
    tt::temp_dir dir;
    tarn_pack *pack = nullptr;
    explicit pack_file(const std::vector<pack_entry> &entries) {
        std::string path = dir / "test.pak";
        tarn_pack_writer *w = tarn_pack_writer_create(path.c_str());
        for (const auto &e : entries) EXPECT_EQ(tarn_pack_writer_add(w, e.name.c_str(), 3, e.bytes.data(), e.bytes.size(), e.compression), 1);
        EXPECT_EQ(tarn_pack_writer_finish(w), 1);
        pack = tarn_pack_open(path.c_str());
        EXPECT_NE(pack, nullptr);
    }
    // Runs before dir is destroyed, so the pack is closed while its directory object still exists.
    // A test that hands the pack to another owner must set the pointer to null first, or it would
    // be closed twice.
    ~pack_file() { tarn_pack_close(pack); }
    tarn_song_sources sources() const { return {nullptr, pack, nullptr, nullptr}; }
};

// Reads the whole stream, in order.
std::vector<uint8_t> drain(tarn_song_stream *s) {
    std::vector<uint8_t> all;
    // No count limits the loop: the first null sector ends it. After damage the result is
    // therefore the run of sectors before the gap, even if later ones can still be read.
    for (uint32_t i = 0;; i++) {
        const uint8_t *p = src_sector(s, i);
        if (!p) break;
        all.insert(all.end(), p, p + src_sector_size(s));
    }
    return all;
}

std::string last_log() {
    char line[256] = "";
    if (!tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr)) return "";
    return line;
}

}  // namespace

TEST(SongStream, ChannelEndsAtItsLastAudibleSector) {
    for (bool raw : {true, false}) {
        disc d(raw);
        tarn_song_sources src = d.sources();
        // Channel 2 is left out because it has no audible sector; SourcesTriedInTurn covers it.
        for (int ch : {0, 1, 3, 4, 5, 6, 7}) {
            SCOPED_TRACE(testing::Message() << "raw " << raw << " channel " << ch);
            tarn_song_stream *s = music_read_song(&src, ch);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(src_kind(s), TARN_SONG_STREAM_FILE);
            EXPECT_EQ(src_raw(s), raw ? 1 : 0);
            EXPECT_EQ(src_sectors(s), uint32_t(per_channel));  // nominal until the end is met
            uint32_t n = uint32_t(d.expected[size_t(ch)].size() / d.sector_size);
            for (uint32_t i = 0; i < n; i++) ASSERT_EQ(at(s, i), d.sector(ch, i)) << "sector " << i;
            // Asking for the sector just past the end settles the count for the next check: 140
            // becomes 1 for channel 5, while channel 0 stays at 140.
            EXPECT_EQ(src_sector(s, n), nullptr);
            EXPECT_EQ(src_sectors(s), n);
            EXPECT_EQ(src_sector(s, n + 3), nullptr);  // past the lowered count: no wait
            src_free(s);
        }
    }
}

TEST(SongStream, PlaceInFileDecidesTheChannel) {
    disc d;
    tarn_song_sources src = d.sources();
    tarn_song_stream *s = music_read_song(&src, 1);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> second = at(s, 1);
    ASSERT_FALSE(second.empty());
    // In a raw Mode 2 sector, 12 sync bytes, 4 header bytes and the file number come before the
    // channel number, which puts it at byte 17. A reader that filtered on this byte would lose the
    // sector, and the song would have a hole at index 1.
    EXPECT_EQ(second[17], 4);  // its subheader names channel 4; file sector 9 is channel 1's
    EXPECT_EQ(second, d.sector(1, 1));
    src_free(s);
}

TEST(SongStream, RandomAccessAcrossChunks) {
    disc d;
    tarn_song_sources src = d.sources();
    // Jumps ahead (the thread walks the chunk starts), back, past the end and back again.
    struct { int ch; std::vector<int> order; } cases[] = {
        {3, {100, 101, 5, 64, 63, 64, 129, 130, 0, 127, 128}},
        {6, {89, 90, 0, 89}},
        {7, {127, 128, 63, 64}},
        {0, {139, 0, 139}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.ch);
        tarn_song_stream *s = music_read_song(&src, c.ch);
        ASSERT_NE(s, nullptr);
        uint32_t n = uint32_t(d.expected[size_t(c.ch)].size() / d.sector_size);
        // One stream serves the whole list, so each jump starts from the state the last one left.
        // On channel 3, 101 to 5 goes back from chunk 1 to chunk 0, and 130 to 0 shows that
        // meeting the end does not close the stream.
        for (int i : c.order) {
            SCOPED_TRACE(i);
            if (uint32_t(i) < n) EXPECT_EQ(at(s, uint32_t(i)), d.sector(c.ch, uint32_t(i)));
            else EXPECT_EQ(src_sector(s, uint32_t(i)), nullptr);
        }
        src_free(s);
    }
}

TEST(SongStream, ThreadWorksOneChunkAhead) {
    // Channel 3 holds 130 audible sectors of a nominal 140: its thread meets the file's end only
    // while filling chunk 2. Reading in chunk 0 lets it fill chunks 0 and 1 and no further, so the
    // count stays nominal; moving into chunk 1 swaps to the filled slot and starts chunk 2.
    disc d;
    tarn_song_sources src = d.sources();
    tarn_song_stream *s = music_read_song(&src, 3);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(at(s, 0), d.sector(3, 0));
    ASSERT_EQ(at(s, 63), d.sector(3, 63));
    // Gives the thread ample time to run too far ahead if it were going to. A slow machine cannot
    // make the next check fail, because the count it expects is the one the stream starts with.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(src_sectors(s), 140u);
    ASSERT_EQ(at(s, 64), d.sector(3, 64));
    // Polls for up to 1000 * 10 ms, about ten seconds, since reading sector 64 does not wait for
    // chunk 2. A fast run leaves the loop as soon as the count drops.
    for (int i = 0; i < 1000 && src_sectors(s) != 130u; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(src_sectors(s), 130u);
    src_free(s);
}

TEST(SongStream, SourcesFromAnAssetLookup) {
    disc d;
    std::vector<uint8_t> input = xaw::song_sectors(70, true, 5);
    pack_file pk({{"xa/song12.xac", song_file(input, true, true), 0}});
    tarn_assets *assets = tarn_assets_open_pack(pk.pack);
    ASSERT_NE(assets, nullptr);
    pk.pack = nullptr;  // the lookup owns it now
    tarn_song_sources src;
    tarn_song_sources_for(&src, "", assets);
    tarn_song_stream *s = music_read_song(&src, 12);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(src_kind(s), TARN_SONG_STREAM_PACK);
    EXPECT_EQ(drain(s), input);
    src_free(s);
    tarn_assets_close(assets);
    // The assets are closed by now, so this second call must leave nothing of them in src; the
    // struct is reused, not cleared in between.
    tarn_song_sources_for(&src, d.dir.path.c_str(), nullptr);
    s = music_read_song(&src, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(src_kind(s), TARN_SONG_STREAM_FILE);
    src_free(s);
}

TEST(SongStream, LookupSourceHoldsSongInMemory) {
    for (bool raw : {true, false}) {
        SCOPED_TRACE(raw);
        disc d(raw);
        tarn_song_sources src = {"", nullptr, read_from, &d};
        tarn_song_stream *s = music_read_song(&src, 3);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(src_kind(s), TARN_SONG_STREAM_MEMORY);
        // Unlike a file stream, which starts at the nominal 140, a song held in memory has its
        // silent tail removed by the time it opens.
        EXPECT_EQ(src_sectors(s), 130u);
        EXPECT_EQ(at(s, 0), d.sector(3, 0));
        EXPECT_EQ(at(s, 129), d.sector(3, 129));
        EXPECT_EQ(src_sector(s, 130), nullptr);
        src_free(s);
    }
}

TEST(SongStream, SourcesTriedInTurn) {
    disc d;
    tt::temp_dir empty;
    // Compared again after the fallback succeeds: moving from a missing file to the next source
    // must not add a line to the log.
    uint32_t before = tarn_log_count();
    // A directory without the file falls back to the lookup.
    tarn_song_sources fallback = {empty.path.c_str(), nullptr, read_from, &d};
    tarn_song_stream *s = music_read_song(&fallback, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(src_kind(s), TARN_SONG_STREAM_MEMORY);
    src_free(s);
    EXPECT_EQ(tarn_log_count(), before);

    // Channel 2 has no audible sector: the file stream opens on its nominal count and ends at
    // once; the lookup keeps no sector, so it fails.
    tarn_song_sources dir_only = d.sources();
    s = music_read_song(&dir_only, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(src_sector(s, 0), nullptr);
    EXPECT_EQ(src_sectors(s), 0u);
    src_free(s);
    tarn_song_sources lookup_only = {nullptr, nullptr, read_from, &d};
    EXPECT_EQ(music_read_song(&lookup_only, 2), nullptr);
    tarn_song_sources none = {empty.path.c_str(), nullptr, nullptr, nullptr};
    // Eight songs share a file, so song 9 is channel 1 of the second one. That is why the log line
    // names VIVIDAV2.
    EXPECT_EQ(music_read_song(&none, 9), nullptr);
    char line[256];
    // Read straight after the failed open, before the calls below can add lines of their own.
    ASSERT_TRUE(tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr));
    EXPECT_STREQ(line, "music: no XA/VIVIDAV2.XA");
    EXPECT_EQ(music_read_song(nullptr, 0), nullptr);
    EXPECT_EQ(music_read_song(&none, 40), nullptr);
}

TEST(SongStream, AllSectorsOfASong) {
    disc d;
    tarn_song_sources src = d.sources();
    uint8_t *buf = nullptr;
    uint32_t count = 0;
    // Starts at a value the call would not store, so the check for 1 proves that raw was written.
    int raw = -1;
    ASSERT_EQ(tarn_music_song_sectors(&src, 6, &buf, &count, &raw), 1);
    EXPECT_EQ(count, 90u);
    EXPECT_EQ(raw, 1);
    // On success the buffer belongs to the caller and holds count whole sectors back to back, here
    // 90 * 2352 = 211680 bytes.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + size_t(count) * 2352), d.expected[6]);
    tarn_free(buf);
    EXPECT_EQ(tarn_music_song_sectors(&src, 2, &buf, &count, &raw), 0);   // nothing audible
    EXPECT_EQ(tarn_music_song_sectors(&src, 40, &buf, &count, &raw), 0);
    EXPECT_EQ(tarn_music_song_sectors(&src, 6, nullptr, &count, &raw), 0);
}

TEST(SongStream, StreamsOnSeveralThreadsAndEarlyFree) {
    disc d;
    tarn_song_sources src = d.sources();
    std::vector<std::thread> readers;
    // Holds int and not bool because the readers write their results at the same time. Elements of
    // a vector<bool> share bytes, so even writes to different channels would race.
    std::vector<int> ok(8, 0);
    for (int ch : {0, 1, 3, 6}) {
        // ch is captured by value, since the loop variable changes while earlier readers are still
        // running. The disc and src are shared by reference and are not modified.
        readers.emplace_back([&, ch] {
            tarn_song_stream *s = music_read_song(&src, ch);
            // A failed open leaves this channel's ok entry at 0, and the main thread reports it
            // after the join.
            if (!s) return;
            uint32_t n = uint32_t(d.expected[size_t(ch)].size() / d.sector_size);
            bool same = true;
            for (uint32_t i = 0; i < n && same; i++) same = at(s, i) == d.sector(ch, i);
            ok[size_t(ch)] = same && src_sector(s, n) == nullptr;
            src_free(s);
        });
    }
    for (auto &t : readers) t.join();
    for (int ch : {0, 1, 3, 6}) EXPECT_EQ(ok[size_t(ch)], 1) << ch;

    // Freed while idle, and freed while its thread walks toward a far sector.
    src_free(music_read_song(&src, 7));
    tarn_song_stream *s = music_read_song(&src, 0);
    ASSERT_NE(s, nullptr);
    // The join comes before src_free, so no caller is inside the stream when it is released.
    std::thread asker([&] { src_sector(s, 139); });
    asker.join();
    src_free(s);
}

TEST(SongStream, KeepSectorRules) {
    std::vector<uint8_t> loud = xaw::random_sector(3, 0, 0);
    std::vector<uint8_t> silent = xaw::silent_sector(0, 0);
    std::vector<uint8_t> header_only = silent;
    // A raw sector has 24 bytes of sync, header and subheader, then 18 sound groups of 128 bytes.
    // The first 16 bytes of a group are parameters and the other 112 are samples, so offset 4
    // touches parameters alone.
    for (int g = 0; g < 18; g++) header_only[24 + 128 * g + 4] = 0x12;  // parameters alone are not sound
    std::vector<uint8_t> last_byte = silent;
    // Offset 24 + 2176 + 127 = 2327 is the last sample byte of the last group, so a scan that
    // stops one group or one byte early would call this sector silent.
    last_byte[24 + 128 * 17 + 127] = 1;
    std::vector<uint8_t> data = loud;
    // Byte 18 is the submode of the subheader. The value sets the data bit and clears the audio
    // bit, so loud content must not be enough to keep the sector.
    data[18] = 0x08;
    struct { const char *name; const std::vector<uint8_t> *s; uint32_t index, channel; int raw, keep; } cases[] = {
        {"loud", &loud, 8, 0, 1, 1},        {"wrong place", &loud, 9, 0, 1, 0},
        {"place 9 channel 1", &loud, 9, 1, 1, 1}, {"silent", &silent, 0, 0, 1, 0},
        {"parameters only", &header_only, 0, 0, 1, 0}, {"last sample byte", &last_byte, 0, 0, 1, 1},
        {"not audio", &data, 0, 0, 1, 0},
    };
    // The index is the sector's place in the file, and its remainder by 8 has to match the
    // channel: 8 belongs to channel 0 and 9 to channel 1, whatever the subheader says.
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keep_sector(c.s->data(), c.index, c.channel, c.raw), c.keep);
    }
    // 2048-byte user data: 16 groups from byte 0, no subheader to consult.
    std::vector<uint8_t> user(2048, 0);
    EXPECT_EQ(keep_sector(user.data(), 0, 0, 0), 0);
    // Byte 15 is the last parameter byte of the first group, so the sector still counts as silent.
    user[15] = 7;
    EXPECT_EQ(keep_sector(user.data(), 0, 0, 0), 0);
    // Offset 16 + 1920 + 111 = 2047 is the last byte of the sector and the last sample of group
    // 15.
    user[16 + 128 * 15 + 111] = 7;
    EXPECT_EQ(keep_sector(user.data(), 0, 0, 0), 1);
    EXPECT_EQ(keep_sector(nullptr, 0, 0, 1), 0);
}

TEST(SongStream, PackSourcesStreamBackIdentical) {
    // Covers both sector sizes and both ways of holding a song. The .xac entries, stored with
    // compression 0, stream from the pack, while the .raw and .iso entries, stored with
    // compression 1, are held in memory.
    struct { int song; const char *name; bool raw, train; int compression; int kind; } cases[] = {
        {3, "xa/song03.xac", false, false, 0, TARN_SONG_STREAM_PACK},
        {4, "xa/song04.raw", true, false, 1, TARN_SONG_STREAM_MEMORY},
        {5, "xa/song05.iso", false, false, 1, TARN_SONG_STREAM_MEMORY},
        {6, "xa/song06.xac", true, false, 0, TARN_SONG_STREAM_PACK},
        {7, "xa/song07.xac", true, true, 0, TARN_SONG_STREAM_PACK},
    };
    std::vector<pack_entry> entries;
    std::vector<std::vector<uint8_t>> inputs;
    for (auto &c : cases) {
        // The 130 sectors make chunks of 64, 64 and 2. Seeding by song number gives the entries
        // different content, so opening the wrong one would be noticed.
        inputs.push_back(xaw::song_sectors(130, c.raw, uint32_t(c.song)));
        // Only .xac entries go through the encoder; the others store the sector bytes as they are.
        std::vector<uint8_t> bytes = std::string(c.name).ends_with(".xac") ? song_file(inputs.back(), c.raw, c.train) : inputs.back();
        entries.push_back({c.name, bytes, c.compression});
    }
    pack_file pk(entries);
    tarn_song_sources src = pk.sources();
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        tarn_song_stream *s = music_read_song(&src, cases[i].song);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(src_kind(s), cases[i].kind);
        EXPECT_EQ(src_raw(s), cases[i].raw ? 1 : 0);
        EXPECT_EQ(src_sectors(s), 130u);
        EXPECT_EQ(drain(s), inputs[i]);
        // Back to an earlier chunk after the end.
        ASSERT_NE(src_sector(s, 5), nullptr);
        EXPECT_EQ(memcmp(src_sector(s, 5), inputs[i].data() + 5 * src_sector_size(s), src_sector_size(s)), 0);
        src_free(s);
    }
}

TEST(SongStream, DamagedChunkEndsTheSongThere) {
    // Every version ends the song before the damaged chunk: "XAC3" checks a chunk's CRC-32 before
    // any of its sectors is delivered, like the others.
    struct { bool raw, train; } cases[] = {{false, false}, {true, false}, {true, true}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << c.train);
        std::vector<uint8_t> input = xaw::song_sectors(150, c.raw, 9);
        std::vector<uint8_t> file = song_file(input, c.raw, c.train);
        tarn_song_chunk second;
        // Skips the 24-byte file header and the 12-byte table entry of chunk 0 to reach the entry
        // of chunk 1. Copying it out avoids reading a struct through a pointer that may not be
        // aligned.
        memcpy(&second, file.data() + 24 + 12, sizeof second);  // little-endian host
        // Flips one bit seven bytes before the end of the chunk. The table and all sizes stay
        // valid, so the damage has to be found in the chunk itself.
        file[second.offset + second.size - 7] ^= 0x20;
        pack_file pk({{"xa/song03.xac", file, 0}});
        tarn_song_sources src = pk.sources();
        tarn_song_stream *s = music_read_song(&src, 3);
        ASSERT_NE(s, nullptr);
        size_t ss = src_sector_size(s);
        std::vector<uint8_t> got = drain(s);
        EXPECT_EQ(got, std::vector<uint8_t>(input.begin(), input.begin() + long(64 * ss)));
        // Checked before the reads below, which might log again.
        EXPECT_EQ(last_log(), "music: xa/song03.xac: chunk 1 is damaged; the song ends there");
        EXPECT_EQ(src_sector(s, 64), nullptr);
        EXPECT_EQ(src_sector(s, 127), nullptr);
        // Damage costs its own chunk alone: 63 is the last sector of chunk 0, and 130 lies in
        // chunk 2, which covers 128 to 149.
        ASSERT_NE(src_sector(s, 63), nullptr);
        EXPECT_EQ(memcmp(src_sector(s, 130), input.data() + 130 * ss, ss), 0);  // chunk 2 is sound
        src_free(s);
    }
}

TEST(SongStream, SoundFileRandomAccessAndEarlyFree) {
    std::vector<uint8_t> input = xaw::song_sectors(200, true, 12);
    pack_file pk({{"xa/song11.xac", song_file(input, true, true), 0}});
    tarn_song_sources src = pk.sources();
    tarn_song_stream *s = music_read_song(&src, 11);
    ASSERT_NE(s, nullptr);
    // The 200 sectors make three full chunks and one of 8. The order crosses a boundary by one
    // step in both directions (63 to 64, 128 to 127), jumps back from the last sector to 3, and
    // returns to the last.
    for (uint32_t i : {0u, 63u, 64u, 65u, 190u, 199u, 3u, 128u, 127u, 199u}) {
        SCOPED_TRACE(i);
        const uint8_t *p = src_sector(s, i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(memcmp(p, input.data() + size_t(i) * 2352, 2352), 0);
    }
    EXPECT_EQ(src_sector(s, 200), nullptr);
    src_free(s);
    // Freed at once, and freed from another thread while a chunk is being decoded.
    src_free(music_read_song(&src, 11));
    s = music_read_song(&src, 11);
    ASSERT_NE(s, nullptr);
    std::thread reader([&] { src_sector(s, 150); });
    reader.join();
    // The stream is released on a thread that neither opened it nor read from it, so src_free must
    // not depend on the calling thread.
    std::thread freer([&] { src_free(s); });
    freer.join();
}

TEST(SongStream, BrokenSongFileFallsBack) {
    // A song file that fails its checks is passed over for the next source.
    std::vector<uint8_t> input = xaw::song_sectors(10, true, 4);
    // Built from 2048-byte sectors, while the good entry holds raw ones. The final comparison with
    // input can therefore succeed only through the .raw entry.
    std::vector<uint8_t> bad = song_file(xaw::song_sectors(10, false, 4), false, false);
    bad[12] = 200;  // sectors per chunk beyond what a reader accepts
    pack_file pk({{"xa/song03.xac", bad, 0}, {"xa/song03.raw", input, 1}});
    tarn_song_sources src = pk.sources();
    tarn_song_stream *s = music_read_song(&src, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(src_kind(s), TARN_SONG_STREAM_MEMORY);
    EXPECT_EQ(drain(s), input);
    src_free(s);
}

namespace {

// A song file "XAC3" written out by hand: two Form 2 data sectors (no XA audio, so no sound
// payloads), one chunk. The model block is the untrained model's 25192 bytes (every frequency 2,
// weights 0, levels 256) in one stored DEFLATE block; the chunk is the CDS1 pack of the sectors in
// one stored DEFLATE block, then the coder's five flush bytes. The CRC-32 is a bitwise one of the
// test kit. The stream of the pack gives the sectors back; a chunk count off by one is refused.
TEST(SongStream, ReadsAHandWrittenXac3File) {
    using namespace tw;
    auto user = [](int seed) {
        bytes d(2324);
        for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t(i * 3 + size_t(seed));
        return d;
    };
    const bytes sync = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    bytes sectors;
    for (int k = 0; k < 2; k++) {
        put_bytes(sectors, sync);
        // The header gives the address 00:02 and frame k in Mode 2. The subheader follows twice,
        // as the format requires, with submode 0x28 for Form 2 data.
        put_bytes(sectors, {0x00, 0x02, uint8_t(k), 0x02, 1, 0, 0x28, 0, 1, 0, 0x28, 0});
        // Sync, header and subheaders take 24 bytes, so 2324 bytes of user data and four zero
        // bytes for the checksum complete the 2352.
        put_bytes(sectors, user(k)), put_zeros(sectors, 4);
    }
    auto stored_deflate = [](const bytes &b) {
        bytes out{0x01};
        // The leading 0x01 marks a final stored block. Its length and the one's complement of that
        // length follow, 16 bits each, so the input must stay below 65536 bytes.
        put16le(out, uint32_t(b.size())), put16le(out, uint32_t(~b.size() & 0xFFFF)), put_bytes(out, b);
        return out;
    };
    bytes cds;
    put_text(cds, "CDS1"), put32le(cds, 2), put8(cds, 0x02 | 0x08 | 0x20), put8(cds, 0x08 | 0x20);
    // One header is written for two sectors. The second flag byte lacks 0x02, so the reader has to
    // derive that sector's header from the first, one frame later. Sync and the closing zeros are
    // not stored either.
    put_bytes(cds, {0x00, 0x02, 0x00, 0x02, 1, 0, 0x28, 0, 1, 0, 0x28, 0});
    put_bytes(cds, user(0)), put_bytes(cds, user(1));
    bytes chunk = stored_deflate(cds);
    put_zeros(chunk, 5);
    bytes model;
    for (int i = 0; i < 784 * 16; i++) put16le(model, 2);
    // The 784 * 16 frequencies take 25088 bytes, and two sides of 48 + 4 bytes add 104, which
    // gives the 25192 checked below.
    for (int side = 0; side < 2; side++) put_zeros(model, 48), put32le(model, 256);
    ASSERT_EQ(model.size(), 25192u);
    bytes model_block = stored_deflate(model);

    bytes file;
    put_text(file, "XAC3"), put16le(file, 2352), put16le(file, 0);
    put32le(file, 2), put32le(file, 64), put32le(file, 1), put32le(file, uint32_t(chunk.size()));
    // The chunk starts after the 24-byte header, one 12-byte table entry, the 4-byte model length
    // and the model block, which is 25197 bytes with its DEFLATE framing: 25237 in all.
    put32le(file, uint32_t(24 + 12 + 4 + model_block.size())), put32le(file, uint32_t(chunk.size()));
    // The checksum covers the 4704 bytes of unpacked sectors, not the packed chunk.
    put32le(file, crc32_bits(0, sectors.data(), sectors.size()));
    put32le(file, uint32_t(model_block.size())), put_bytes(file, model_block);
    put_bytes(file, chunk);

    for (bool good : {true, false}) {
        SCOPED_TRACE(good ? "as written" : "chunk count 2");
        bytes f = file;
        // Offset 16 is the chunk count. Two sectors at 64 per chunk need one chunk, so a count of
        // 2 contradicts the rest of the header.
        if (!good) set32le(f, 16, 2);
        tarn_pack *pack = synth_pack_open_memory(synth_pack_bytes({{"xa/song00.xac", f, 3, 0}}));
        ASSERT_NE(pack, nullptr);
        tarn_song_sources sources{nullptr, pack, nullptr, nullptr};
        tarn_song_stream *s = music_read_song(&sources, 0);
        if (!good) {
            EXPECT_EQ(s, nullptr);
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(src_kind(s), TARN_SONG_STREAM_PACK);
            EXPECT_EQ(src_raw(s), 1);
            ASSERT_EQ(src_sectors(s), 2u);
            for (uint32_t i = 0; i < 2; i++) {
                const uint8_t *got = src_sector(s, i);
                ASSERT_NE(got, nullptr) << i;
                EXPECT_EQ(bytes(got, got + 2352), bytes(sectors.begin() + 2352 * i, sectors.begin() + 2352 * (i + 1))) << i;
            }
            EXPECT_EQ(src_sector(s, 2), nullptr);
        }
        // The stream goes before the pack it reads from. On the refused pass s is null here, so
        // src_free has to accept null.
        src_free(s);
        tarn_pack_close(pack);
    }
}

}  // namespace
