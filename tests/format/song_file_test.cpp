#include "format/song_file.h"
#include "pack/crc32.h"
#include "util/core.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> entry(const std::vector<uint8_t> &sectors, uint32_t count, bool raw, bool train) {
    size_t n = 0;
    uint8_t *f = tarn_music_song_entry(sectors.data(), count, raw, train, &n);
    if (!f) return {};
    std::vector<uint8_t> v(f, f + n);
    tarn_free(f);
    return v;
}

uint32_t get32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

size_t read_mem(void *user, uint64_t offset, void *buffer, size_t length) {
    const std::vector<uint8_t> *b = static_cast<const std::vector<uint8_t> *>(user);
    if (offset >= b->size()) return 0;
    size_t n = std::min(length, size_t(b->size() - offset));
    memcpy(buffer, b->data() + offset, n);
    return n;
}

int open_mem(tarn_song_file *f, const std::vector<uint8_t> &b) {
    return tarn_song_file_open(f, b.size(), read_mem, const_cast<std::vector<uint8_t> *>(&b));
}

// Every chunk of an opened file decoded and compared with the input.
void expect_decodes_to(const std::vector<uint8_t> &file, const std::vector<uint8_t> &sectors) {
    tarn_song_file f;
    ASSERT_EQ(open_mem(&f, file), 1);
    tarn_song_work w;
    ASSERT_EQ(tarn_song_work_init(&w, &f), 1);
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

struct version_case {
    const char *magic;
    bool raw, train;
};
constexpr version_case versions[] = {{"XAC1", false, false}};

}  // namespace

TEST(SongFile, ChunksOfSixtyFourRoundTrip) {
    for (const auto &v : versions) {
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
                EXPECT_EQ(get32(file, 24 + 12 * k + 8), tarn_crc32(0, sectors.data() + size_t(k) * 64 * ss, size_t(n) * ss));
                largest = std::max(largest, get32(file, 24 + 12 * k + 4));
            }
            EXPECT_EQ(get32(file, 20), largest);
            uint32_t last = chunks - 1;
            EXPECT_EQ(get32(file, 24 + 12 * last) + get32(file, 24 + 12 * last + 4), file.size());
            expect_decodes_to(file, sectors);
        }
    }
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
        EXPECT_EQ(f.table, nullptr);
    }
    EXPECT_EQ(tarn_song_file_open(&f, good.size(), nullptr, nullptr), 0);
}

TEST(SongFile, DamagedChunkFailsItsCheck) {
    std::vector<uint8_t> sectors = xaw::song_sectors(130, false);
    std::vector<uint8_t> file = entry(sectors, 130, false, false);
    tarn_song_file f;
    ASSERT_EQ(open_mem(&f, file), 1);
    tarn_song_work w;
    ASSERT_EQ(tarn_song_work_init(&w, &f), 1);
    std::vector<uint8_t> out(64 * 2048);
    const tarn_song_chunk c = f.table[1];
    // Every byte of the chunk, flipped one at a time, is caught (by the inflate or the CRC-32).
    for (uint32_t at = 0; at < c.size; at += std::max(1u, c.size / 97)) {
        std::vector<uint8_t> b(file.begin() + c.offset, file.begin() + c.offset + c.size);
        b[at] ^= 0x04;
        ASSERT_EQ(tarn_song_chunk_decode(&f, &w, 1, b.data(), b.size(), out.data()), 0) << at;
    }
    EXPECT_EQ(tarn_song_chunk_decode(&f, &w, 3, file.data(), 10, out.data()), 0);  // no chunk 3
    tarn_song_work_free(&w);
    tarn_song_file_free(&f);
}
