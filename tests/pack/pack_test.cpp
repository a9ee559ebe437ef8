// ctest-labels: tsan
#include "pack/crc32.h"
#include "pack/pack.h"
#include "pack/pack_writer.h"
#include "support/test_support.h"
#include "util/core.h"

#include "util/pool.h"
#include "writers/bytes_out.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A linear congruential generator whose 32-bit state wraps; the top byte of each state is used.
// The same seed gives the same bytes on every run, which the comparisons between packs rely on.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return v;
}

// Only 50 different rows exist and they repeat, so the result deflates well. The last row is cut
// to make the length exactly n, and a shorter text is a prefix of a longer one.
std::vector<uint8_t> text(size_t n) {
    std::vector<uint8_t> v;
    for (int i = 0; v.size() < n; i++) {
        std::string w = "row " + std::to_string(i % 50) + " = step beat\n";
        v.insert(v.end(), w.begin(), w.end());
    }
    v.resize(n);
    return v;
}

// One entry to write and the values to expect back. A compression of 1 is a request: the writer
// may still store the bytes as they are. The tests below also pick entries by their position in
// the set, so its order matters.
struct spec_entry {
    std::string name;
    int kind;
    std::vector<uint8_t> bytes;
    int compression;
};

// The synthetic set: empty, incompressible, compressible, the same bytes under three names (one
// of them asked to be stored), and a large entry that the encoder cuts into parts.
std::vector<spec_entry> synthetic_set() {
    std::vector<uint8_t> shared = text(5000);
    return {
        {"content/version.bdat", 3, text(300), 1},
        {"file/EMPTY.DAT", 3, {}, 1},
        {"file/NOISE.BIN", 3, noise(70000, 1), 1},
        {"arc/A/one.png", 1, shared, 1},
        {"arc/B/two.png", 1, shared, 1},
        {"arc/C/three.raw", 3, shared, 0},
        {"xa/song01.xac", 3, noise(10000, 2), 0},
        {"file/BIG.STR", 3, text(2500000), 1},
    };
}

// The set must not be empty, since its first name is added again at the end. That refused
// duplicate must not spoil the writer: the finish after it still has to give 1.
bool write_pack(const std::string &path, const std::vector<spec_entry> &set) {
    tarn_pack_writer *w = tarn_pack_writer_create(path.c_str());
    if (!w) return false;
    for (const spec_entry &e : set)
        EXPECT_EQ(tarn_pack_writer_add(w, e.name.c_str(), e.kind, e.bytes.data(), e.bytes.size(), e.compression), 1) << e.name;
    EXPECT_EQ(tarn_pack_writer_add(w, set[0].name.c_str(), 3, "x", 1, 0), 0) << "a duplicate name is refused";
    return tarn_pack_writer_finish(w) == 1;
}

// An empty entry and a failed get both come back as an empty vector, so a caller that has to tell
// them apart passes ok. The pack hands over a buffer the caller owns, which is copied and released
// here.
std::vector<uint8_t> get(tarn_pack *p, const std::string &name, bool *ok = nullptr) {
    uint64_t n = 0;
    uint8_t *b = tarn_pack_get(p, name.c_str(), &n);
    if (ok) *ok = b != nullptr;
    if (!b) return {};
    std::vector<uint8_t> v(b, b + n);
    tarn_free(b);
    return v;
}

// Reads a little-endian 32-bit value without a bounds check. Where the format has a 64-bit field
// this gives the low half, which is enough for packs of this size.
uint32_t le32(const std::vector<uint8_t> &f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

// An in-memory file for tarn_pack_open_io that counts its reads.
struct memory_file {
    std::vector<uint8_t> bytes;
    // Lets a test tell a get that went to the file from one that was served from memory.
    int reads = 0;
    bool closed = false;
};

// The pack works on m itself, not on a copy, so m has to outlive it and its counters can be read
// while the pack is open.
tarn_pack *open_memory(memory_file *m) {
    tarn_pack_io io{m,
                    [](void *u, uint64_t off, void *buf, size_t len) -> size_t {
                        auto *f = static_cast<memory_file *>(u);
                        f->reads++;
                        // Behaves like a file read: nothing at or past the end, and a short count
                        // when the range crosses it. Testing the offset first also keeps the
                        // subtraction below from wrapping.
                        if (off >= f->bytes.size()) return 0;
                        size_t n = std::min<uint64_t>(len, f->bytes.size() - off);
                        std::memcpy(buf, f->bytes.data() + off, n);
                        return n;
                    },
                    [](void *u) { static_cast<memory_file *>(u)->closed = true; }, 0};
    io.size = m->bytes.size();
    return tarn_pack_open_io(&io);
}

// Rewrites the table's CRC-32 in the header after a test changed the table on purpose.
void reseal(std::vector<uint8_t> &f) {
    // The header holds the table's offset at 16, its length at 24 and its CRC-32 at 28. Without a
    // fresh CRC the reader would refuse a changed table at once, and the checks behind it would
    // not be reached.
    uint64_t toc = le32(f, 16);
    uint32_t len = le32(f, 24), crc = tarn_crc32(0, f.data() + toc, len);
    for (int i = 0; i < 4; i++) f[28 + size_t(i)] = uint8_t(crc >> (8 * i));
}

// The offset in the file of the table entry for name.
size_t table_entry(const std::vector<uint8_t> &f, const std::string &name) {
    // Entries start after the 4-byte count. Each is a 2-byte name length, the name, and 32 bytes
    // of fields, hence the step of n + 34. Counted from the end of the name, kind is at 0,
    // compression at 1, offset at 4, stored size at 12, full size at 20 and CRC-32 at 28.
    size_t at = le32(f, 16) + 4;
    for (uint32_t i = 0; i < le32(f, le32(f, 16)); i++) {
        size_t n = f[at] | f[at + 1] << 8;
        if (std::string(f.begin() + long(at) + 2, f.begin() + long(at + 2 + n)) == name) return at;
        at += n + 34;
    }
    // 0 can mean "not found" because the header is at the start of the file, so no entry lies
    // there.
    return 0;
}

}  // namespace

// Follows one pack through the reader's calls first and then through its raw bytes, because
// sharing, alignment and the choice to store cannot be seen from what a get returns.
TEST(PackFile, WritesAndReadsSyntheticSet) {
    tt::temp_dir dir;
    std::string path = dir / "game.pack";
    std::vector<spec_entry> set = synthetic_set();
    ASSERT_TRUE(write_pack(path, set));
    EXPECT_TRUE(tt::temporaries_of(path).empty());
    tarn_pack *p = tarn_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(tarn_pack_count(p), set.size());
    // Entries go in unsorted and must come out in strictly rising byte order, which also rules out
    // equal names.
    for (uint32_t i = 1; i < tarn_pack_count(p); i++) EXPECT_LT(std::strcmp(tarn_pack_name(p, i - 1), tarn_pack_name(p, i)), 0);
    for (const spec_entry &e : set) {
        SCOPED_TRACE(e.name);
        int i = tarn_pack_find(p, e.name.c_str());
        // A missing name gives -1, which would turn into a huge index in the casts below, so the
        // test stops here in that case.
        ASSERT_GE(i, 0);
        EXPECT_EQ(tarn_pack_kind_at(p, uint32_t(i)), e.kind);
        EXPECT_EQ(tarn_pack_size_at(p, uint32_t(i)), e.bytes.size());
        bool ok = false;
        EXPECT_EQ(get(p, e.name, &ok), e.bytes);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(tarn_pack_find(p, "file/NOPE"), -1);
    EXPECT_EQ(tarn_pack_find(p, ""), -1);
    // Starting from 99 shows that the call really writes the length 0. An empty entry still gives
    // a buffer, holding just the terminating zero.
    uint64_t len = 99;
    char *t = tarn_pack_get_text(p, "file/EMPTY.DAT", &len);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(t[0], 0);
    tarn_free(t);

    uint64_t off = 0, size = 0;
    // A stored entry's bytes lie in the file as they are, so a caller can read any piece of them
    // by file offset. The 100 bytes read from off + 50 must equal bytes 50 to 149 of the entry.
    ASSERT_EQ(tarn_pack_stored_range(p, "xa/song01.xac", &off, &size), 1);
    EXPECT_EQ(off % 8, 0u);
    std::vector<uint8_t> piece(100);
    EXPECT_EQ(tarn_pack_read_at(p, off + 50, piece.data(), 100), 100u);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), set[6].bytes.begin() + 50));
    EXPECT_EQ(tarn_pack_stored_range(p, "content/version.bdat", &off, &size), 0) << "a deflated entry has no range";
    tarn_pack_close(p);

    // The file itself: incompressible and empty entries are stored, the shared bytes are written
    // once (the two deflated copies share an offset), and every stored offset is aligned.
    std::vector<uint8_t> f = tt::read_file(path);
    // Reads one byte of an entry's fields, with rel counted from the end of its name.
    auto field = [&](const std::string &name, size_t rel) {
        size_t at = table_entry(f, name);
        EXPECT_NE(at, 0u) << name;
        return f[at + 2 + name.size() + rel];
    };
    // The offset is 8 bytes long and is put together from its two little-endian halves.
    auto offset_of = [&](const std::string &name) {
        size_t at = table_entry(f, name) + 2 + name.size() + 4;
        return uint64_t(le32(f, at)) | uint64_t(le32(f, at + 4)) << 32;
    };
    // This entry asked for compression, but noise does not shrink, so it must be marked 0, stored.
    EXPECT_EQ(field("file/NOISE.BIN", 1), 0);
    EXPECT_EQ(field("file/EMPTY.DAT", 1), 0);
    EXPECT_EQ(field("arc/A/one.png", 1), 1);
    EXPECT_EQ(offset_of("arc/A/one.png"), offset_of("arc/B/two.png"));
    // The third copy has the same content but asked to be stored, so its bytes in the file differ
    // from the deflated ones and cannot share their place.
    EXPECT_NE(offset_of("arc/A/one.png"), offset_of("arc/C/three.raw"));
    for (const spec_entry &e : set) EXPECT_EQ(offset_of(e.name) % 8, 0u) << e.name;
}

// The output may depend on nothing but the entries: a time, a path or leftover memory in the file
// would make the two packs differ.
TEST(PackFile, SameEntriesSameBytes) {
    tt::temp_dir dir;
    std::vector<spec_entry> set = synthetic_set();
    ASSERT_TRUE(write_pack(dir / "a.pack", set));
    ASSERT_TRUE(write_pack(dir / "b.pack", set));
    EXPECT_EQ(tt::read_file(dir / "a.pack"), tt::read_file(dir / "b.pack"));
}

TEST(PackFile, SameBytesAtAnyThreadCount) {
    tt::temp_dir dir;
    std::vector<spec_entry> set = synthetic_set();
    // The pack written with one processor is the reference. The large entry is the one cut into
    // parts, so it is where the order in which threads finish could show in the bytes.
    tarn_pool_set_processors(1);
    ASSERT_TRUE(write_pack(dir / "one.pack", set));
    for (int threads : {3, 16}) {
        SCOPED_TRACE(threads);
        tarn_pool_set_processors(threads);
        std::string name = dir / ("t" + std::to_string(threads) + ".pack");
        ASSERT_TRUE(write_pack(name, set));
        EXPECT_EQ(tt::read_file(name), tt::read_file(dir / "one.pack"));
    }
    // The setting is not tied to this test, so it is put back to 0 instead of leaving 16 for the
    // tests that run after it in the same process.
    tarn_pool_set_processors(0);
}

TEST(PackFile, EmptyPackOpens) {
    tt::temp_dir dir;
    ASSERT_TRUE(write_pack(dir / "e.pack", {{"only", 3, {}, 0}}));
    // No entry is added to this writer. Until finish, its output exists only as a temporary beside
    // the target, and finish has to leave the target and no temporary.
    tarn_pack_writer *w = tarn_pack_writer_create((dir / "none.pack").c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(tt::file_exists(dir / "none.pack")) << "the pack appears only when it is whole";
    EXPECT_EQ(tt::temporaries_of(dir / "none.pack").size(), 1u);
    ASSERT_EQ(tarn_pack_writer_finish(w), 1);
    EXPECT_TRUE(tt::temporaries_of(dir / "none.pack").empty());
    tarn_pack *p = tarn_pack_open((dir / "none.pack").c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tarn_pack_count(p), 0u);
    EXPECT_EQ(tarn_pack_find(p, "only"), -1);
    // Index 0 is already past the end of an empty pack, and the answer is null.
    EXPECT_EQ(tarn_pack_name(p, 0), nullptr);
    tarn_pack_close(p);
}

// A pack written out field by field: the header, two entries' bytes at multiples of 8 with zero
// fill (one stored, one raw DEFLATE made by Python's zlib, of kind 1), and the table sorted by name. The
// CRC-32s are Python's. The reader finds both entries, inflates and checks them.
TEST(PackFile, ReadsAHandWrittenPack) {
    using namespace tw;
    // The table: a count of 2, then for each entry the name length, name, kind, compression, two
    // zero bytes, offset, stored size, full size and CRC-32. The 64-bit numbers are written as two
    // 32-bit halves, low half first.
    bytes toc;
    put32le(toc, 2);
    put16le(toc, 5), put_text(toc, "a.txt"), put8(toc, 3), put8(toc, 0), put16le(toc, 0);
    put32le(toc, 32), put32le(toc, 0), put32le(toc, 5), put32le(toc, 0), put32le(toc, 5), put32le(toc, 0);
    put32le(toc, 0x3610a686);
    put16le(toc, 5), put_text(toc, "b.txt"), put8(toc, 1), put8(toc, 1), put16le(toc, 0);
    put32le(toc, 40), put32le(toc, 0), put32le(toc, 9), put32le(toc, 0), put32le(toc, 19), put32le(toc, 0);
    put32le(toc, 0xe41ced2b);
    // 4 bytes of count plus two entries of 2 + 5 + 32 = 39 bytes each.
    ASSERT_EQ(toc.size(), 82u);
    bytes file;
    put_text(file, "TARNPAK1"), put32le(file, 1), put32le(file, 0);
    // The header takes 32 bytes, "hello" with its fill 8 and the deflated bytes with theirs 16, so
    // the table starts at 56. The entries' own offsets, 32 and 40, follow from the same sum.
    put32le(file, 56), put32le(file, 0), put32le(file, 82), put32le(file, 0x7dc0059d);
    put_text(file, "hello"), put_zeros(file, 3);
    put_bytes(file, {0x2b, 0x49, 0x2c, 0xca, 0x53, 0x28, 0x41, 0x21, 0x00}), put_zeros(file, 7);
    put_bytes(file, toc);
    ASSERT_EQ(file.size(), 138u);

    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "hand.tarnpak", file));
    tarn_pack *p = tarn_pack_open((dir / "hand.tarnpak").c_str());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(tarn_pack_count(p), 2u);
    EXPECT_STREQ(tarn_pack_name(p, 1), "b.txt");
    EXPECT_EQ(tarn_pack_kind_at(p, 1), 1);
    EXPECT_EQ(tarn_pack_size_at(p, 1), 19u);
    size_t n = 0;
    uint8_t *a = tarn_pack_get(p, "a.txt", &n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a), n), "hello");
    tarn_free(a);
    uint8_t *b = tarn_pack_get(p, "b.txt", &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), n), "tarn tarn tarn tarn");
    tarn_free(b);
    uint64_t at = 0, size = 0;
    // The offset counts from the start of the file, not from the end of the header, so the first
    // entry is at 32.
    EXPECT_EQ(tarn_pack_stored_range(p, "a.txt", &at, &size), 1);
    EXPECT_EQ(at, 32u);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(tarn_pack_stored_range(p, "b.txt", &at, &size), 0);
    tarn_pack_close(p);

    // One byte of the table changed: its CRC no longer holds and the pack does not open.
    flip(file, 56 + 8, 0x20);
    // Byte 64 of the file lies inside the first name, so every length and offset in the table
    // still holds and only the CRC can tell.
    ASSERT_TRUE(tt::write_file(dir / "bad.tarnpak", file));
    EXPECT_EQ(tarn_pack_open((dir / "bad.tarnpak").c_str()), nullptr);
}

// The add and finish calls accept a null writer and report failure, so a caller can carry on after
// a failed create and check only the last result.
TEST(PackFile, WriterThatCannotCreateGivesNull) {
    EXPECT_EQ(tarn_pack_writer_create("/nonexistent-dir/x.pack"), nullptr);
    EXPECT_EQ(tarn_pack_writer_add(nullptr, "a", 3, "x", 1, 0), 0);
    EXPECT_EQ(tarn_pack_writer_finish(nullptr), 0);
}

TEST(PackFile, RefusesDamagedTable) {
    tt::temp_dir dir;
    ASSERT_TRUE(write_pack(dir / "g.pack", synthetic_set()));
    const std::vector<uint8_t> good = tt::read_file(dir / "g.pack");
    const size_t toc = le32(good, 16), toc_len = le32(good, 24);
    struct damage {
        const char *what;
        std::vector<uint8_t> file;
    };
    std::vector<damage> cases;
    // These four are the count's lowest byte, the high byte of the first name's length, a byte in
    // the middle and the very last one. The CRC is left alone on purpose, and it must catch all of
    // them.
    for (size_t at : {toc, toc + 5, toc + toc_len / 2, toc + toc_len - 1}) {
        std::vector<uint8_t> f = good;
        f[at] ^= 0x10;
        cases.push_back({"a flipped table byte", f});
    }
    // The table is the last thing in the file, so dropping one byte cuts it short.
    cases.push_back({"ends inside the table", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    {
        std::vector<uint8_t> f = good;
        // The length grows by one, with any carry put into the second byte, so the table would end
        // exactly one byte past the file.
        f[24] = uint8_t(toc_len + 1);
        f[25] = uint8_t((toc_len + 1) >> 8);
        cases.push_back({"table offset plus length past the end", f});
    }
    {
        std::vector<uint8_t> f = good;
        f[8] = 2;
        cases.push_back({"version 2", f});
    }
    {
        // A huge count with a valid CRC: bounded by the table's length, nothing huge is allocated.
        std::vector<uint8_t> f = good;
        f[toc] = f[toc + 1] = f[toc + 2] = f[toc + 3] = 0xFF;
        reseal(f);
        cases.push_back({"entry count beyond the table", f});
    }
    {
        std::vector<uint8_t> f = good;
        f[toc + 4] = 0xFF;  // the first name's length runs past the table
        f[toc + 5] = 0xFF;
        reseal(f);
        cases.push_back({"name longer than the table", f});
    }
    // The header is 32 bytes long, so this is one byte too few.
    cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 31)});
    for (damage &c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each case, so that its closed flag starts out false. The opener takes
        // charge of the reader even when it fails, and must close it.
        memory_file m{c.file};
        EXPECT_EQ(open_memory(&m), nullptr);
        EXPECT_TRUE(m.closed) << "the reader's close runs on failure";
    }
    // The untouched file opens through the same reader, so the refusals above come from the
    // damage. Here the close must run when the pack is closed.
    memory_file m{good};
    tarn_pack *p = open_memory(&m);
    EXPECT_NE(p, nullptr);
    tarn_pack_close(p);
    EXPECT_TRUE(m.closed);
}

// Damages one entry at a time and then reads the whole set: the pack must still open, the victim
// must fail with a log line that gives the reason, and the other entries must come back unchanged.
TEST(PackFile, DamagedEntryFailsOnlyThatEntry) {
    tt::temp_dir dir;
    std::vector<spec_entry> set = synthetic_set();
    ASSERT_TRUE(write_pack(dir / "g.pack", set));
    const std::vector<uint8_t> good = tt::read_file(dir / "g.pack");
    auto field_at = [&](const std::string &name, size_t rel) { return table_entry(good, name) + 2 + name.size() + rel; };
    // Where the entry's bytes start in the file, as opposed to field_at, which points into its
    // table entry.
    auto off = [&](const std::string &name) { return size_t(le32(good, field_at(name, 4))); };
    struct damage {
        const char *what;
        std::string victim;
        // A position in the whole file, whether it falls in an entry's bytes or in the table.
        size_t at;
        // The byte to write there; 0 asks for the present byte to be changed with 0x5A instead,
        // which always gives a different one.
        uint8_t value;
        bool table;
        const char *logged;  // the damage the log line names
    };
    // The positions aim at single bytes of a field. Byte 4 of the 8-byte offset set to 0x10 moves
    // an entry 2^36 bytes on, and byte 5 of the size set to 0x7F claims more than 2^46 bytes. For
    // the stored entry, 10000 is 0x2710, and a low byte of 0x01 makes it 0x2701, or 9985, which no
    // longer equals its stored size.
    const damage cases[] = {
        {"a flipped stored byte", "xa/song01.xac", off("xa/song01.xac") + 7, 0, false, "its CRC-32 does not match"},
        {"a flipped deflated byte", "content/version.bdat", off("content/version.bdat") + 3, 0, false, "damaged"},
        {"a size too large for its stored bytes", "content/version.bdat", field_at("content/version.bdat", 20 + 5), 0x7F,
         true, "a size or compression that cannot be"},
        {"stored bytes past the end", "file/NOISE.BIN", field_at("file/NOISE.BIN", 4 + 4), 0x10, true,
         "its bytes lie past the end of the pack"},
        {"compression 2", "file/NOISE.BIN", field_at("file/NOISE.BIN", 1), 2, true, "a size or compression that cannot be"},
        {"a stored entry whose sizes differ", "xa/song01.xac", field_at("xa/song01.xac", 20), 0x01, true,
         "a size or compression that cannot be"},
        {"a wrong CRC-32", "arc/C/three.raw", field_at("arc/C/three.raw", 28), 0x00, true, "its CRC-32 does not match"},
    };
    for (const damage &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> f = good;
        f[c.at] = c.value ? c.value : uint8_t(f[c.at] ^ 0x5A);
        // With the table's CRC made right again the pack opens, and the damage has to be found
        // when the entry is read. Damage in an entry's bytes does not touch the table and needs no
        // new CRC.
        if (c.table) reseal(f);
        memory_file m{f};
        tarn_pack *p = open_memory(&m);
        ASSERT_NE(p, nullptr);
        for (const spec_entry &e : set) {
            bool ok = false;
            std::vector<uint8_t> got = get(p, e.name, &ok);
            if (e.name == c.victim) {
                EXPECT_FALSE(ok) << e.name;
                char line[TARN_LOG_LINE_BYTES] = "";
                // The failed get was the last call, so the newest log line must be its own. A pack
                // opened through callbacks has no path, and the line says "the pack" instead.
                tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr);
                EXPECT_EQ(std::string(line).find("pack: the pack: entry " + c.victim + ": "), 0u) << line;
                EXPECT_NE(std::string(line).find(c.logged), std::string::npos) << line;
            } else {
                EXPECT_EQ(got, e.bytes) << e.name;
            }
        }
        tarn_pack_close(p);
    }
}

TEST(PackFile, OnlyARegularFileOpensAndItsDamageNamesIt) {
    tt::temp_dir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.pack").c_str(), 0644), 0);  // no writer: a blocking open never returns
    ASSERT_EQ(mkdir((dir / "dir.pack").c_str(), 0755), 0);
    // The text is longer than the 32-byte header, so it is refused for what it says and not for
    // its size.
    ASSERT_TRUE(tt::write_file(dir / "text.pack", "not a pack at all, but long enough to be read as one"));
    for (const char *name : {"fifo.pack", "dir.pack", "text.pack"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tarn_pack_open((dir / name).c_str()), nullptr);
        char line[TARN_LOG_LINE_BYTES] = "";
        tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr);
        // A result of 0 from find means that the line begins with this text, path included.
        EXPECT_EQ(std::string(line).find("pack: " + (dir / name) + ": "), 0u) << line;
    }
    std::vector<spec_entry> set = synthetic_set();
    std::string path = dir / "g.pack";
    ASSERT_TRUE(write_pack(path, set));
    std::vector<uint8_t> f = tt::read_file(path);
    // Skips the name length, the name and the 4 bytes before the offset field. The low half of the
    // offset then leads to the entry's eighth stored byte, which is changed without touching the
    // table.
    size_t at = table_entry(f, "xa/song01.xac") + 2 + std::string("xa/song01.xac").size() + 4;
    f[le32(f, at) + 7] ^= 0x5A;
    ASSERT_TRUE(tt::write_file(path, f));
    tarn_pack *p = tarn_pack_open(path.c_str());
    ASSERT_NE(p, nullptr);
    // The size pointer may be null when the caller does not want the length.
    EXPECT_EQ(tarn_pack_get(p, "xa/song01.xac", nullptr), nullptr);
    char line[TARN_LOG_LINE_BYTES] = "";
    tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr);
    EXPECT_EQ(std::string(line), "pack: " + path + ": entry xa/song01.xac: damaged: its CRC-32 does not match");
    tarn_pack_close(p);
}

// The reader's read counter shows where each get found its bytes: a prefetched copy costs no read
// and is gone once taken, and a plain get of a whole entry costs exactly one.
TEST(PackFile, PrefetchedCopyIsUsedOnce) {
    tt::temp_dir dir;
    std::vector<spec_entry> set = synthetic_set();
    ASSERT_TRUE(write_pack(dir / "g.pack", set));
    memory_file m{tt::read_file(dir / "g.pack")};
    tarn_pack *p = open_memory(&m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tarn_pack_prefetch(p, "arc/"), 3);
    EXPECT_EQ(tarn_pack_prefetch(p, "arc/"), 0) << "entries already in the list are not read again";
    int reads = m.reads;
    EXPECT_EQ(get(p, "arc/B/two.png"), set[4].bytes);
    EXPECT_EQ(m.reads, reads) << "the first get takes the prefetched copy";
    EXPECT_EQ(get(p, "arc/B/two.png"), set[4].bytes);
    EXPECT_EQ(m.reads, reads + 1) << "the second get reads the file";
    // After the drop the first entry, prefetched but not yet taken, has to come from the file as
    // well, which makes two reads since the count was noted.
    tarn_pack_prefetch_drop(p);
    EXPECT_EQ(get(p, "arc/A/one.png"), set[3].bytes);
    EXPECT_EQ(m.reads, reads + 2);
    // The list is empty again, so all three entries are read afresh.
    EXPECT_EQ(tarn_pack_prefetch(p, "arc/"), 3);
    tarn_pack_close(p);  // frees the list
}

// A loader thread prefetches while the main thread gets: every get gives the right bytes,
// whether it takes a prefetched copy or reads the file.
TEST(PackFile, GetsAndPrefetchesFromTwoThreads) {
    tt::temp_dir dir;
    std::vector<spec_entry> set = synthetic_set();
    set.erase(set.end() - 1);  // the large entry only slows this test down
    ASSERT_TRUE(write_pack(dir / "g.pack", set));
    tarn_pack *p = tarn_pack_open((dir / "g.pack").c_str());
    ASSERT_NE(p, nullptr);
    std::thread loader([p] {
        // The empty prefix matches every name. Dropping the list every seventh round makes it
        // fill, drain and vanish while the other thread is taking copies from it.
        for (int i = 0; i < 200; i++) {
            tarn_pack_prefetch(p, "");
            if (i % 7 == 0) tarn_pack_prefetch_drop(p);
        }
    });
    // Mismatches are counted and checked once after the join. Leaving the test early with the
    // thread still joinable would end the whole process.
    int wrong = 0;
    for (int i = 0; i < 200; i++)
        for (const spec_entry &e : set) wrong += get(p, e.name) != e.bytes;
    // The loader uses the pack until its last round, so it must have finished before the pack is
    // closed.
    loader.join();
    EXPECT_EQ(wrong, 0);
    tarn_pack_close(p);
}
