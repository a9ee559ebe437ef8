/*
 * Writes song files in memory, reads them back and damages them to pin down the format. A file is
 * a 24-byte header, a table of 12 bytes per chunk (offset, packed size, CRC-32), for XAC3 a length
 * and a deflated model, then the packed chunks. The tests reach these fields by fixed offsets, so
 * a change of layout must be made here too. Reading goes in order: open the file, set up a work
 * area from it, decode chunks by index with the packed bytes the caller supplies, then free both.
 */
#include "format/song_file.h"
#include "format/xa_model.h"
#include "pack/crc32.h"
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "util/sink.h"
#include "util/core.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Copies the writer's buffer into a vector and releases it with tarn_free. A refusal by the writer
// comes back as an empty vector, so callers check the size before reading at fixed offsets.
std::vector<uint8_t> entry(const std::vector<uint8_t> &sectors, uint32_t count, bool raw, bool train) {
    size_t n = 0;
    uint8_t *f = tarn_music_song_entry(sectors.data(), count, raw, train, &n);
    if (!f) return {};
    std::vector<uint8_t> v(f, f + n);
    tarn_free(f);
    return v;
}

// Reads little-endian; each byte is widened to unsigned first, so the shift by 24 cannot reach a
// sign bit. There is no bounds check, so at + 4 must lie within b.
uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

int open_mem(tarn_song_file *f, const std::vector<uint8_t> &b) { return tarn_song_file_open_bytes(f, b.data(), b.size()); }

// Every chunk of an opened file decoded and compared with the input.
void expect_decodes_to(const std::vector<uint8_t> &file, const std::vector<uint8_t> &sectors) {
    tarn_song_file f;
    ASSERT_EQ(open_mem(&f, file), 1);
    tarn_song_work w;
    ASSERT_EQ(tarn_song_work_init(&w, &f), 1);
    // Sized for a full chunk and reused; the last chunk may fill only part of it, so only its own
    // sectors are appended. With 130 sectors the chunks give 64, 64 and 2.
    std::vector<uint8_t> out(size_t(f.chunk_sectors) * f.sector_size);
    std::vector<uint8_t> all;
    for (uint32_t k = 0; k < f.chunks; k++) {
        const tarn_song_chunk &c = f.table[k];
        ASSERT_EQ(tarn_song_chunk_decode(&f, &w, k, file.data() + c.offset, c.size, out.data()), 1) << k;
        all.insert(all.end(), out.begin(), out.begin() + long(tarn_song_chunk_sectors(&f, k) * f.sector_size));
    }
    EXPECT_EQ(all, sectors);
    tarn_song_work_free(&w);
    tarn_song_file_free(&f);
}

// The magic expected for a pair of writer flags: raw selects 2352-byte sectors instead of 2048,
// and train adds a stored model.
struct version_case {
    const char *magic;
    bool raw, train;
};
constexpr version_case versions[] = {{"XAC1", false, false}, {"XAC2", true, false}, {"XAC3", true, true}};

// A mix of what a song's channel may hold: stereo and mono sound, 8-bit sound (never re-coded),
// a data sector, a sector with a broken sync, and random sound parameters.
std::vector<uint8_t> mixed_sectors() {
    // With the eight sectors added below the total is 78, so the chunks hold 64 and 14 sectors and
    // the unusual ones all fall in the second, after six ordinary ones.
    std::vector<uint8_t> out = xaw::song_sectors(70, true, 3);
    auto add = [&](std::vector<uint8_t> s) { out.insert(out.end(), s.begin(), s.end()); };
    xaw::encoder enc;
    xaw::signal sig;
    add(xaw::audio_sector(enc, sig, 600, 0, xaw::coding_mono));
    add(xaw::random_sector(5, 601, 0, xaw::coding_eight_bit));
    std::vector<uint8_t> data(2352, 0x33);
    xaw::frame_sector(data.data(), 602, 1, 0, xaw::submode_data, 0);
    add(data);
    std::vector<uint8_t> broken = xaw::random_sector(6, 603, 0);
    // Byte 5 lies inside the 12-byte sync pattern, where a CD sector has 0xFF.
    broken[5] = 0;
    add(broken);
    for (uint32_t i = 0; i < 4; i++) add(xaw::random_sector(10 + i, 604 + i, 0, i % 2 ? xaw::coding_mono : xaw::coding_stereo));
    return out;
}

}  // namespace

TEST(SongFile, ChunksOfSixtyFourRoundTrip) {
    for (const auto &v : versions) {
        // These counts cover a lone sector, an exact chunk, one sector over and a short third
        // chunk: 1, 1, 2 and 3 chunks.
        for (uint32_t count : {1u, 64u, 65u, 130u}) {
            SCOPED_TRACE(testing::Message() << v.magic << " " << count);
            std::vector<uint8_t> sectors = xaw::song_sectors(count, v.raw);
            std::vector<uint8_t> file = entry(sectors, count, v.raw, v.train);
            ASSERT_GE(file.size(), 24u);
            uint32_t ss = v.raw ? 2352 : 2048;
            EXPECT_EQ(memcmp(file.data(), v.magic, 4), 0);
            EXPECT_EQ(file[4] | file[5] << 8, int(ss));
            EXPECT_EQ(get32(file, 8), count);
            EXPECT_EQ(get32(file, 12), 64u);
            uint32_t chunks = (count + 63) / 64;
            EXPECT_EQ(get32(file, 16), chunks);
            uint32_t largest = 0;
            for (uint32_t k = 0; k < chunks; k++) {
                uint32_t n = std::min(64u, count - 64 * k);
                // The CRC-32 covers the unpacked sectors, not the packed bytes, so it checks the
                // whole decoding path.
                EXPECT_EQ(get32(file, 24 + 12 * k + 8), tarn_crc32(0, sectors.data() + size_t(k) * 64 * ss, size_t(n) * ss));
                largest = std::max(largest, get32(file, 24 + 12 * k + 4));
            }
            // The header keeps the largest packed chunk size, which bounds the input buffer a
            // reader needs.
            EXPECT_EQ(get32(file, 20), largest);
            uint32_t last = chunks - 1;
            // The last chunk must end exactly at the end of the file, with nothing after it.
            EXPECT_EQ(get32(file, 24 + 12 * last) + get32(file, 24 + 12 * last + 4), file.size());
            expect_decodes_to(file, sectors);
        }
    }
}

TEST(SongFile, UnusualSectorsRoundTrip) {
    std::vector<uint8_t> sectors = mixed_sectors();
    uint32_t count = uint32_t(sectors.size() / 2352);
    for (bool train : {false, true}) {
        SCOPED_TRACE(train);
        expect_decodes_to(entry(sectors, count, true, train), sectors);
    }
}

TEST(SongFile, SoundlessSongStoresUntrainedModel) {
    std::vector<uint8_t> sectors;
    for (uint32_t i = 0; i < 70; i++) {
        // Each sector is filled with its own index and framed as data, so there is no sound to
        // train on.
        std::vector<uint8_t> s(2352, uint8_t(i));
        xaw::frame_sector(s.data(), i, 1, 0, xaw::submode_data, 0);
        sectors.insert(sectors.end(), s.begin(), s.end());
    }
    std::vector<uint8_t> file = entry(sectors, 70, true, true);
    ASSERT_EQ(memcmp(file.data(), "XAC3", 4), 0);
    // 70 sectors make two chunks, so the table takes 24 bytes after the header: the model's length
    // is at 48 and its deflated bytes start at 52.
    uint32_t model_len = get32(file, 24 + 24);
    std::vector<uint8_t> stored(TARN_XAC_MODEL_BYTES), fresh_bytes(TARN_XAC_MODEL_BYTES);
    size_t got = 0;
    ASSERT_EQ(tarn_inflate(file.data() + 52, model_len, stored.data(), stored.size(), &got, nullptr), 1);
    auto fresh = std::make_unique<tarn_xac_model>();
    tarn_xac_model_fresh(fresh.get());
    tarn_xac_model_write(fresh.get(), fresh_bytes.data());
    EXPECT_EQ(stored, fresh_bytes);
    // Allows 2353 bytes a sector, one more than the raw 2352, plus 8, so a sector pack somewhat
    // larger than its sectors still fits.
    std::vector<uint8_t> scratch(64 * 2353 + 8);
    for (uint32_t k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        uint32_t off = get32(file, 24 + 12 * k), size = get32(file, 24 + 12 * k + 4);
        size_t used = 0;
        ASSERT_EQ(tarn_inflate(file.data() + off, size, scratch.data(), scratch.size(), &got, &used), 1);
        // used is where the DEFLATE stream ended within the chunk; the coded sound follows it.
        EXPECT_EQ(size - used, 5u);  // the coder's flush bytes alone
    }
    expect_decodes_to(file, sectors);
}

// Freezes the format: the header's counts, the chunks' CRC-32s, the stored model and every
// chunk's coded sound (what follows its DEFLATE stream). The DEFLATE bytes themselves are left
// out, so that a better DEFLATE encoder does not count as a change of format.
TEST(SongFile, GoldenSoundFile) {
    std::vector<uint8_t> sectors = mixed_sectors();
    uint32_t count = uint32_t(sectors.size() / 2352);
    std::vector<uint8_t> file = entry(sectors, count, true, true);
    ASSERT_EQ(memcmp(file.data(), "XAC3", 4), 0);
    uint32_t chunks = get32(file, 16);
    // Stops at byte 20 because the next field, the largest packed size, changes with the DEFLATE
    // encoder.
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, file.data(), 20);
    // Only the CRC-32 of each table entry is hashed; offset and size depend on how well DEFLATE
    // packed.
    for (uint32_t k = 0; k < chunks; k++) h = tarn_fnv64(h, file.data() + 24 + 12 * k + 8, 4);
    size_t at = 24 + 12 * size_t(chunks);
    std::vector<uint8_t> model(TARN_XAC_MODEL_BYTES), scratch(64 * 2353 + 8);
    size_t got = 0, used = 0;
    ASSERT_EQ(tarn_inflate(file.data() + at + 4, get32(file, at), model.data(), model.size(), &got, nullptr), 1);
    h = tarn_fnv64(h, model.data(), model.size());
    for (uint32_t k = 0; k < chunks; k++) {
        uint32_t off = get32(file, 24 + 12 * k), size = get32(file, 24 + 12 * k + 4);
        ASSERT_EQ(tarn_inflate(file.data() + off, size, scratch.data(), scratch.size(), &got, &used), 1);
        h = tarn_fnv64(h, scratch.data(), got);  // the sector pack, as the sector packer makes it
        h = tarn_fnv64(h, file.data() + off + used, size - used);
    }
    // A mismatch means that the counts, the sector pack, the model or the coded sound changed, or
    // that mixed_sectors builds other input. The order of the hashing steps counts as well.
    EXPECT_EQ(h, 16337359561713346608ull);
}

TEST(SongFile, WriterRefusesNothingToWrite) {
    std::vector<uint8_t> sectors = xaw::song_sectors(2, false);
    size_t n = 0;
    EXPECT_EQ(tarn_music_song_entry(nullptr, 2, 0, 0, &n), nullptr);
    EXPECT_EQ(tarn_music_song_entry(sectors.data(), 0, 0, 0, &n), nullptr);
    EXPECT_EQ(tarn_music_song_entry(sectors.data(), 2, 0, 0, nullptr), nullptr);
}

TEST(SongFile, ReaderRefusesBadHeaderAndTable) {
    std::vector<uint8_t> good = entry(xaw::song_sectors(130, false), 130, false, false);
    ASSERT_FALSE(good.empty());
    using edit = void (*)(std::vector<uint8_t> &);
    // Where one edit would trip several checks, other fields are adjusted so that the intended one
    // decides. 65 sectors per chunk comes with 2 chunks, which is right for 130 sectors, leaving
    // only the limit of 64 to refuse it; the chunk past the end comes with a raised largest size.
    // A count of 200 would need 4 chunks, not the 3 stored. The offset 0xFFFFFFF0 is so high that
    // adding a size in 32 bits could wrap round to a small end.
    struct { const char *name; edit e; } cases[] = {
        {"short", [](auto &b) { b.resize(23); }},
        {"magic", [](auto &b) { b[3] = '9'; }},
        {"sector size", [](auto &b) { b[4] = 0; b[5] = 4; }},
        {"2048 with XAC2", [](auto &b) { b[3] = '2'; }},
        {"2048 with XAC3", [](auto &b) { b[3] = '3'; }},
        {"no sectors", [](auto &b) { put32(b, 8, 0); }},
        {"no sectors per chunk", [](auto &b) { put32(b, 12, 0); }},
        {"65 sectors per chunk", [](auto &b) { put32(b, 12, 65); put32(b, 16, 2); }},
        {"huge sectors per chunk", [](auto &b) { put32(b, 12, 0x40000000); put32(b, 16, 1); }},
        {"chunk count", [](auto &b) { put32(b, 16, 2); }},
        {"sector count", [](auto &b) { put32(b, 8, 200); }},
        {"table cut", [](auto &b) { b.resize(24 + 12 * 3 - 1); }},
        {"chunk past end", [](auto &b) { put32(b, 24 + 12 * 2 + 4, get32(b, 24 + 12 * 2 + 4) + 1); put32(b, 20, 0xFFFFFFFF); }},
        {"chunk above largest", [](auto &b) { put32(b, 20, get32(b, 24 + 4) - 1); }},
        {"offset past end", [](auto &b) { put32(b, 24 + 12, 0xFFFFFFF0); }},
    };
    tarn_song_file f;
    ASSERT_EQ(open_mem(&f, good), 1);
    tarn_song_file_free(&f);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        c.e(b);
        EXPECT_EQ(open_mem(&f, b), 0);
        // A refused open must leave no table behind; the loop reuses f without freeing it.
        EXPECT_EQ(f.table, nullptr);
    }
    EXPECT_EQ(tarn_song_file_open(&f, good.size(), nullptr, nullptr), 0);
    EXPECT_EQ(tarn_song_file_open_bytes(&f, nullptr, 100), 0);
}

TEST(SongFile, ReaderRefusesBadModel) {
    std::vector<uint8_t> good = entry(xaw::song_sectors(70, true), 70, true, true);
    ASSERT_FALSE(good.empty());
    const size_t at = 24 + 24;  // two chunks' table, then the model block
    uint32_t len = get32(good, at);
    // The model rebuilt with another stored form, and the table moved to match.
    auto with_model = [&](const std::vector<uint8_t> &stored) {
        size_t n = 0;
        uint8_t *z = tarn_deflate(stored.data(), stored.size(), &n);
        std::vector<uint8_t> b(good.begin(), good.begin() + long(at));
        b.resize(at + 4);
        put32(b, at, uint32_t(n));
        b.insert(b.end(), z, z + n);
        tarn_free(z);
        long shift = long(n) - long(len);
        for (int k = 0; k < 2; k++) put32(b, 24 + 12 * size_t(k), uint32_t(long(get32(good, 24 + 12 * size_t(k))) + shift));
        b.insert(b.end(), good.begin() + long(at + 4 + len), good.end());
        return b;
    };
    auto fresh = std::make_unique<tarn_xac_model>();
    tarn_xac_model_fresh(fresh.get());
    std::vector<uint8_t> stored(TARN_XAC_MODEL_BYTES);
    tarn_xac_model_write(fresh.get(), stored.data());
    tarn_song_file f;
    ASSERT_EQ(open_mem(&f, with_model(stored)), 1);  // the rebuilding itself is sound
    tarn_song_file_free(&f);

    std::vector<uint8_t> zero_freq = stored;
    // The model keeps its right length, so only a check of its contents can refuse this one.
    zero_freq[40] = zero_freq[41] = 0;
    // One byte under and one byte over: the inflated model must be exactly TARN_XAC_MODEL_BYTES
    // long.
    std::vector<uint8_t> short_model(stored.begin(), stored.end() - 1);
    std::vector<uint8_t> long_model = stored;
    long_model.push_back(0);
    std::vector<uint8_t> zero_len = good, past_end = good, cut = good;
    put32(zero_len, at, 0);
    // The model starts after the header and table, so a length equal to the whole file must run
    // past its end.
    put32(past_end, at, uint32_t(good.size()));
    // Leaves three of the four bytes of the model's length.
    cut.resize(at + 3);
    struct { const char *name; std::vector<uint8_t> file; } cases[] = {
        {"zero frequency", with_model(zero_freq)}, {"model one byte short", with_model(short_model)},
        {"model one byte long", with_model(long_model)}, {"no model length", zero_len},
        {"model past the end", past_end}, {"cut before the model", cut},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open_mem(&f, c.file), 0);
    }
}

TEST(SongFile, DamagedChunkFailsItsCheck) {
    for (const auto &v : versions) {
        SCOPED_TRACE(v.magic);
        std::vector<uint8_t> sectors = xaw::song_sectors(130, v.raw);
        std::vector<uint8_t> file = entry(sectors, 130, v.raw, v.train);
        tarn_song_file f;
        ASSERT_EQ(open_mem(&f, file), 1);
        tarn_song_work w;
        ASSERT_EQ(tarn_song_work_init(&w, &f), 1);
        std::vector<uint8_t> out(64 * size_t(f.sector_size));
        // Chunk 1 is a full chunk of 64 sectors with one on either side.
        const tarn_song_chunk c = f.table[1];
        // Bytes across the chunk, flipped one at a time, are all caught (by the inflate, the
        // sector pack's count, or the CRC-32).
        for (uint32_t at = 0; at < c.size; at += std::max(1u, c.size / 97)) {
            // A new copy for each flip keeps the damage to a single bit, while the same work area
            // serves every attempt, so a failed decode is followed directly by another.
            std::vector<uint8_t> b(file.begin() + c.offset, file.begin() + c.offset + c.size);
            b[at] ^= 0x04;
            ASSERT_EQ(tarn_song_chunk_decode(&f, &w, 1, b.data(), b.size(), out.data()), 0) << at;
        }
        // 130 sectors make chunks 0 to 2, so the index itself has to be refused.
        EXPECT_EQ(tarn_song_chunk_decode(&f, &w, 3, file.data(), 10, out.data()), 0);  // no chunk 3
        tarn_song_work_free(&w);
        tarn_song_file_free(&f);
    }
}
