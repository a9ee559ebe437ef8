// Writing a pack file. Items are collected in batches of up to 1024 entries or 32 MiB; a batch is
// deflated and summed on the worker pool, then written on the writer's thread in the order of
// adding, so the file's bytes depend only on the entries. Contents equal to an entry written
// before (same CRC-32, sizes and stored bytes, read back and compared) share its offset. The file
// goes to a temporary name and is flushed to storage and renamed only when everything succeeded.
#include "pack/pack_writer.h"

#include "pack/crc32.h"
#include "pack/deflate.h"
#include "pack/pack.h"
#include "util/core.h"
#include "util/pool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// A batch is flushed when it reaches either limit. The byte limit is tested after an item is
// added, so a batch can exceed it by up to one item, and a single larger item is still accepted.
constexpr int batch_items = 1024;
constexpr uint64_t batch_bytes = 33554432;

// A row of the future table of contents, kept in memory until tarn_pack_writer_finish. It owns its
// name.
struct written {
    char *name;
    uint8_t kind, compression;
    uint64_t offset, stored, size;
    uint32_t crc;
};

// An entry waiting in the batch. `asked` is the compression the caller wanted and `compression`
// what compress_item settled on. The name passes to the written row in store_item; both byte
// buffers are freed once the item has been stored.
struct item {
    char *name;
    uint8_t *bytes;
    uint8_t *deflated;
    uint64_t size, stored;
    uint32_t crc;
    uint8_t kind, compression, asked;
};

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// Runs on the pool's threads and touches only its own item, so it needs no lock.
void compress_item(void *user, int index) {
    item &it = static_cast<item *>(user)[index];
    it.stored = it.size;
    it.compression = TARN_PACK_STORED;
    if (it.asked == TARN_PACK_DEFLATE && it.size) {
        size_t n = 0;
        uint8_t *z = tarn_deflate(it.bytes, size_t(it.size), &n);
        // Compression has to gain at least one byte: 100 bytes that deflate to 100 are stored
        // plain. A failed tarn_deflate ends the same way, so it does not fail the pack.
        if (z && n < it.size) {
            it.deflated = z;
            it.stored = n;
            it.compression = TARN_PACK_DEFLATE;
        } else {
            tarn_free(z);
        }
    }
    it.crc = tarn_crc32(0, it.bytes, size_t(it.size));
}

}  // namespace

// `offset` is where the next byte belongs and must match the file position whenever something is
// written. `failed` is never cleared; once set, nothing more is added and the finish gives up the
// file.
struct tarn_pack_writer {
    FILE *file;
    char *tmp_name;
    char *path;
    written *entries;
    uint32_t count, capacity;
    uint64_t offset;
    int failed;
    item *batch;
    int pending;
    uint64_t pending_bytes;
    tarn_pool *pool;
    // Every name written or pending, and the written entries by CRC-32 for sharing.
    std::unordered_set<std::string_view> names;
    // Holds indices, not pointers, because growing `entries` can move it. The sort in
    // tarn_pack_writer_finish makes the indices stale, so there must be no lookup after it.
    std::unordered_multimap<uint32_t, uint32_t> by_crc;
};

namespace {

int write_zeros_to(tarn_pack_writer *w, uint64_t to) {
    static const uint8_t zeros[8] = {};
    while (w->offset < to) {
        size_t n = size_t(std::min<uint64_t>(8, to - w->offset));
        if (std::fwrite(zeros, 1, n, w->file) != n) return 0;
        w->offset += n;
    }
    return 1;
}

// Moves `offset` only after a complete write; zero bytes succeed without touching the file.
int write_bytes(tarn_pack_writer *w, const void *bytes, uint64_t n) {
    if (n && std::fwrite(bytes, 1, size_t(n), w->file) != n) return 0;
    w->offset += n;
    return 1;
}

// The offset of an earlier entry holding exactly these stored bytes, or -1.
int64_t find_shared(tarn_pack_writer *w, const written &e, const uint8_t *stored) {
    // Equal CRC-32 values only nominate candidates; the bytes are read back and compared before an
    // offset is shared.
    int64_t found = -1;
    auto range = w->by_crc.equal_range(e.crc);
    uint8_t *back = nullptr;
    for (auto it = range.first; it != range.second && found < 0; ++it) {
        const written &c = w->entries[it->second];
        if (c.size != e.size || c.stored != e.stored || c.compression != e.compression) continue;
        // One buffer serves all candidates, since each one that gets this far has the same stored
        // size.
        if (!back) back = static_cast<uint8_t *>(tarn_alloc(size_t(e.stored)));
        // C requires a flush or a seek between writing and reading the same stream, and the flush
        // also puts buffered entries where they can be read back.
        if (!back || std::fflush(w->file) != 0 || fseeko(w->file, off_t(c.offset), SEEK_SET) != 0) break;
        if (std::fread(back, 1, size_t(e.stored), w->file) == e.stored && std::memcmp(back, stored, size_t(e.stored)) == 0)
            found = int64_t(c.offset);
    }
    tarn_free(back);
    // Puts the position back at the end of the output, also after a failed read. If that is
    // impossible the writer fails, as the next write would land inside an earlier entry.
    if (range.first != range.second && fseeko(w->file, off_t(w->offset), SEEK_SET) != 0) w->failed = 1;
    return found;
}

// Takes over the item's name in every case: into the table, or freed here when the writer has
// failed.
void store_item(tarn_pack_writer *w, item &it) {
    if (!w->failed && w->count == w->capacity) {
        uint32_t cap = w->capacity ? w->capacity * 2 : 256;
        auto *grown = static_cast<written *>(tarn_realloc(w->entries, sizeof(written) * cap));
        if (grown) {
            w->entries = grown;
            w->capacity = cap;
        } else {
            w->failed = 1;
        }
    }
    if (w->failed) {
        tarn_free(it.name);
        return;
    }
    written &e = w->entries[w->count];
    // The row is filled before `count` rises and before by_crc knows it, so find_shared cannot
    // match the entry with itself.
    e = written{it.name, it.kind, it.compression, 0, it.stored, it.size, it.crc};
    const uint8_t *stored = it.compression == TARN_PACK_DEFLATE ? it.deflated : it.bytes;
    int64_t shared = e.stored ? find_shared(w, e, stored) : -1;
    if (shared >= 0) {
        e.offset = uint64_t(shared);
    } else if (!w->failed) {
        // Rounds up to a multiple of 8: 45 becomes 52 & ~7 = 48, and 48 stays 48.
        if (!write_zeros_to(w, (w->offset + 7) & ~uint64_t(7))) w->failed = 1;
        e.offset = w->offset;
        if (!w->failed && !write_bytes(w, stored, e.stored)) w->failed = 1;
    }
    w->by_crc.emplace(e.crc, w->count);
    // Counted even if its write just failed, so that free_writer finds and frees the name.
    w->count++;
}

void flush_batch(tarn_pack_writer *w) {
    if (!w->pending) return;
    // The items are compressed in whatever order the threads take them, but stored one by one in
    // the order of adding, which keeps the file independent of timing.
    tarn_pool_run(w->pool, compress_item, w->batch, w->pending);
    for (int i = 0; i < w->pending; i++) {
        item &it = w->batch[i];
        store_item(w, it);
        tarn_free(it.bytes);
        tarn_free(it.deflated);
    }
    w->pending = 0;
    w->pending_bytes = 0;
}

// The writer was built by placement new in memory from tarn_calloc, so its destructor is called by
// hand before tarn_free. The pool and the batch must already be gone.
void free_writer(tarn_pack_writer *w) {
    for (uint32_t i = 0; i < w->count; i++) tarn_free(w->entries[i].name);
    tarn_free(w->entries);
    tarn_free(w->tmp_name);
    tarn_free(w->path);
    w->~tarn_pack_writer();
    tarn_free(w);
}

}  // namespace

tarn_pack_writer *tarn_pack_writer_create(const char *path) {
    if (!path) return nullptr;
    void *mem = tarn_calloc(1, sizeof(tarn_pack_writer));
    if (!mem) return nullptr;
    auto *w = new (mem) tarn_pack_writer();
    size_t n = std::strlen(path);
    w->path = static_cast<char *>(tarn_alloc(n + 1));
    w->tmp_name = static_cast<char *>(tarn_alloc(n + 16));
    if (w->path) std::memcpy(w->path, path, n + 1);
    if (w->path && w->tmp_name) w->file = tarn_atomic_open(path, w->tmp_name, n + 16, "w+b");
    const uint8_t header[TARN_PACK_HEADER_BYTES] = {};
    // Reserves the header's 32 bytes with zeros, so entries start at offset 32. The real header
    // can only be written once the table's place and sum are known.
    if (!w->file || !write_bytes(w, header, sizeof header)) {
        if (w->file) tarn_atomic_close(w->file, w->tmp_name, path, 0);
        free_writer(w);
        return nullptr;
    }
    return w;
}

int tarn_pack_writer_add(tarn_pack_writer *w, const char *name, int kind, const void *bytes, uint64_t size,
                         int compression) {
    // `failed` is tested before the names are looked up because store_item frees names on failure
    // while the set still holds views of them. Null bytes are accepted only with size 0.
    if (!w || !name || w->failed || (!bytes && size)) return 0;
    size_t n = std::strlen(name);
    // The table keeps a name's length in two bytes, hence the limit of 65535.
    if (n > 65535 || w->names.count(std::string_view(name, n))) return 0;
    if (!w->batch) {
        w->batch = static_cast<item *>(tarn_calloc(batch_items, sizeof(item)));
        if (!w->batch) {
            w->failed = 1;
            return 0;
        }
    }
    if (!w->pool) w->pool = tarn_pool_create(0);
    item &it = w->batch[w->pending];
    // Clears the pointers left from the previous batch, which flush_batch has already freed.
    it = item{};
    it.name = static_cast<char *>(tarn_alloc(n + 1));
    it.bytes = static_cast<uint8_t *>(tarn_alloc(size_t(size ? size : 1)));
    if (!it.name || !it.bytes) {
        tarn_free(it.name);
        tarn_free(it.bytes);
        w->failed = 1;
        return 0;
    }
    std::memcpy(it.name, name, n + 1);
    if (size) std::memcpy(it.bytes, bytes, size_t(size));
    it.size = size;
    it.kind = uint8_t(kind);
    it.asked = compression == TARN_PACK_DEFLATE ? TARN_PACK_DEFLATE : TARN_PACK_STORED;
    // The view must be of the writer's own copy, as the caller's string may be gone after this
    // call.
    w->names.insert(std::string_view(it.name, n));
    w->pending++;
    w->pending_bytes += size;
    if (w->pending == batch_items || w->pending_bytes >= batch_bytes) flush_batch(w);
    // A flush can fail on any item of the batch, so 0 here may concern an entry for which an
    // earlier call answered 1.
    return w->failed ? 0 : 1;
}

int tarn_pack_writer_finish(tarn_pack_writer *w) {
    if (!w) return 0;
    flush_batch(w);
    tarn_pool_destroy(w->pool);
    w->pool = nullptr;
    tarn_free(w->batch);
    w->batch = nullptr;
    int ok = !w->failed;
    if (ok) {
        // The same strcmp order that tarn_pack_find searches by.
        std::sort(w->entries, w->entries + w->count,
                  [](const written &a, const written &b) { return std::strcmp(a.name, b.name) < 0; });
        // Four bytes for the count, then 34 and the name for each entry: the names "a" and "bcd"
        // give 4 + 35 + 37 = 76.
        uint64_t length = 4;
        for (uint32_t i = 0; i < w->count; i++) length += std::strlen(w->entries[i].name) + 34;
        // The header holds the table's length in 32 bits, so a longer table fails the pack. The
        // zeroed memory also gives the two unused bytes of each row a fixed value.
        auto *table = length <= UINT32_MAX ? static_cast<uint8_t *>(tarn_calloc(size_t(length), 1)) : nullptr;
        ok = table && write_zeros_to(w, (w->offset + 7) & ~uint64_t(7));
        if (ok) {
            put32(table, w->count);
            size_t at = 4;
            for (uint32_t i = 0; i < w->count; i++) {
                const written &e = w->entries[i];
                size_t n = std::strlen(e.name);
                table[at] = uint8_t(n);
                table[at + 1] = uint8_t(n >> 8);
                std::memcpy(table + at + 2, e.name, n);
                uint8_t *f = table + at + 2 + n;
                f[0] = e.kind;
                f[1] = e.compression;
                put64(f + 4, e.offset);
                put64(f + 12, e.stored);
                put64(f + 20, e.size);
                put32(f + 28, e.crc);
                at += n + 34;
            }
            uint8_t header[TARN_PACK_HEADER_BYTES] = {'T', 'A', 'R', 'N', 'P', 'A', 'K', '1'};
            put32(header + 8, 1);
            // Must be taken before the table is written, while `offset` is still where the table
            // will start.
            put64(header + 16, w->offset);
            put32(header + 24, uint32_t(length));
            put32(header + 28, tarn_crc32(0, table, size_t(length)));
            // The header goes in last, over the zeros written at creation.
            ok = write_bytes(w, table, length) && fseeko(w->file, 0, SEEK_SET) == 0 &&
                 std::fwrite(header, 1, sizeof header, w->file) == sizeof header;
        }
        tarn_free(table);
    }
    // Called on failure too, to close the temporary file; it stands before `&& ok` so that it is
    // not skipped. The names it uses are freed only afterwards.
    ok = tarn_atomic_close(w->file, w->tmp_name, w->path, ok) && ok;
    free_writer(w);
    return ok;
}
