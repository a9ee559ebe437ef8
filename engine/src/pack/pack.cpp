// Reading a pack file: the header and table are checked whole at opening, then each get reads one
// entry's bytes with one positioned read, inflates them into a buffer of the entry's size and
// checks its CRC-32. Sizes from the file are bounded by the file's real size (and, for DEFLATE,
// by the format's largest expansion) before any allocation.
#include "pack/pack.h"

#include "pack/crc32.h"
#include "pack/inflate.h"
#include "util/core.h"
#include "util/sink.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// DEFLATE codes at most 258 bytes in two bits; anything claiming more is damage.
constexpr uint64_t max_expansion = 1032;

// One row of the table of contents. The name is an allocation of its own, ended by a zero byte,
// that tarn_pack_close frees. `stored` counts the bytes in the file and `size` the bytes after
// inflating; the two are equal for a stored entry.
struct entry {
    char *name;
    uint8_t kind, compression;
    uint64_t offset, stored, size;
    uint32_t crc;
};

// An entry read ahead of its use, known by its index in the table. The list owns the bytes until
// tarn_pack_get hands them to a caller or tarn_pack_prefetch_drop frees them.
struct slot {
    uint32_t index;
    uint8_t *bytes;
    uint64_t size;
};

// What stream_read and stream_close get as their user pointer when the pack is opened by path. The
// path serves only the slow-read report and is cut at 511 characters.
struct stream {
    FILE *file;
    char path[512];
};

// Little-endian whatever the machine: the bytes 01 02 00 00 give 513.
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t *p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }

// pread takes its own offset and leaves the file position alone, so several threads can read
// through one stream at once. The loop carries on after a short read; the end of the file or an
// error ends it, and the count returned is then below `length`, which callers compare with what
// they asked for.
size_t stream_read(void *user, uint64_t offset, void *buffer, size_t length) {
    auto *s = static_cast<stream *>(user);
    size_t got = 0;
    while (got < length) {
        ssize_t n = pread(fileno(s->file), static_cast<uint8_t *>(buffer) + got, length - got, off_t(offset + got));
        if (n <= 0) break;
        got += size_t(n);
    }
    tarn_slow_io(s->path, offset, got);
    return got;
}

// Frees the stream along with its file, so the io that held it must not be used afterwards.
void stream_close(void *user) {
    auto *s = static_cast<stream *>(user);
    std::fclose(s->file);
    tarn_free(s);
}

}  // namespace

// After opening, only the lock, the prefetch list and its count change. The structure comes zeroed
// from tarn_calloc, which makes it an unlocked pack with no entries and an empty list, so
// tarn_pack_close works on it at every stage of opening.
struct tarn_pack {
    tarn_pack_io io;
    entry *entries;
    // Also the number of names that have been allocated; parse_table raises it entry by entry.
    uint32_t count;
    std::atomic<uint8_t> lock;
    // The slots below prefetch_count are in use, with no gaps and in no particular order.
    slot prefetched[TARN_PACK_PREFETCH_SLOTS];
    int prefetch_count;
    char path[512];  // for messages: the file's path, or "the pack" for one read through a reader
};

namespace {

// Holds the spin lock for one scope. A waiting thread burns processor time, so tarn_pack_get and
// tarn_pack_prefetch read and inflate entries outside it. Taking with acquire and letting go with
// release makes one holder's changes to the list visible to the next.
struct lock_guard {
    tarn_pack *pack;
    explicit lock_guard(tarn_pack *p) : pack(p) {
        while (pack->lock.exchange(1, std::memory_order_acq_rel) == 1) {
        }
    }
    ~lock_guard() { pack->lock.store(0, std::memory_order_release); }
};

// Fills pack->entries from a table whose CRC-32 has already matched. A row is a 2-byte name
// length, the name, and 32 fixed bytes. On 0 the rows read so far stay in the pack for
// tarn_pack_close to free.
int parse_table(tarn_pack *pack, const uint8_t *t, uint32_t length) {
    if (length < 4) return 0;
    uint32_t count = get32(t);
    // Every entry takes at least 34 bytes, so the table's length bounds the count.
    if (count > (length - 4) / 34) return 0;
    // A count of zero still allocates one entry, so a null pointer can only mean that memory ran
    // out.
    pack->entries = static_cast<entry *>(tarn_calloc(count ? count : 1, sizeof(entry)));
    if (!pack->entries) return 0;
    size_t at = 4;
    for (uint32_t i = 0; i < count; i++) {
        // `at` never passes `length`, so the subtraction cannot wrap. The name length must be
        // checked as readable before it is used to check the rest of the row.
        if (length - at < 2) return 0;
        size_t n = size_t(t[at]) | size_t(t[at + 1]) << 8;
        if (length - at < n + 34) return 0;
        const uint8_t *e = t + at + 2 + n;
        entry &out = pack->entries[i];
        out.name = static_cast<char *>(tarn_alloc(n + 1));
        if (!out.name) return 0;
        // Raised only once the name exists, so closing a half-read table frees exactly the names
        // that were allocated.
        pack->count = i + 1;
        std::memcpy(out.name, t + at + 2, n);
        out.name[n] = 0;
        out.kind = e[0];
        out.compression = e[1];
        out.offset = get64(e + 4);
        out.stored = get64(e + 12);
        out.size = get64(e + 20);
        out.crc = get32(e + 28);
        at += n + 34;
    }
    return 1;
}

// Null after logging the pack, the entry and what is wrong with it.
uint8_t *damaged(const tarn_pack *pack, const entry &e, const char *what) {
    tarn_log_at(TARN_LOG_ERROR, "pack: %s: entry %s: %s\n", pack->path, e.name, what);
    return nullptr;
}

// Reads and checks one entry; the new buffer or null.
uint8_t *read_entry(const tarn_pack *pack, const entry &e) {
    // Comparing with file - e.stored, after e.stored is known to fit, avoids the sum offset +
    // stored, which a damaged table could make wrap round to a small number.
    uint64_t file = pack->io.size;
    if (e.stored > file || e.offset > file - e.stored) return damaged(pack, e, "its bytes lie past the end of the pack");
    // A stored entry must have equal sizes, and an unknown compression is refused. For DEFLATE, 10
    // stored bytes may claim at most 10 * 1032 + 1032 = 11352 bytes, so a short entry cannot ask
    // for a huge buffer.
    if (e.compression == TARN_PACK_STORED ? e.stored != e.size
        : e.compression == TARN_PACK_DEFLATE ? e.size > e.stored * max_expansion + max_expansion
                                             : true)
        return damaged(pack, e, "a size or compression that cannot be");
    auto *raw = static_cast<uint8_t *>(tarn_alloc(size_t(e.stored ? e.stored : 1)));
    if (!raw) return damaged(pack, e, "out of memory");
    if (pack->io.read_at(pack->io.user, e.offset, raw, size_t(e.stored)) != e.stored) {
        tarn_free(raw);
        return damaged(pack, e, "cannot be read");
    }
    // A stored entry is returned in the buffer it was read into; a compressed one gets a second
    // buffer and gives up the first.
    uint8_t *out = raw;
    if (e.compression == TARN_PACK_DEFLATE) {
        out = static_cast<uint8_t *>(tarn_alloc(size_t(e.size ? e.size : 1)));
        size_t n = 0;
        // Output shorter than the table promises counts as damage too, since the caller will be
        // told e.size.
        int ok = out && tarn_inflate(raw, size_t(e.stored), out, size_t(e.size), &n, nullptr) && n == e.size;
        tarn_free(raw);
        if (!ok) {
            const char *what = out ? "damaged compressed data" : "out of memory";
            tarn_free(out);
            return damaged(pack, e, what);
        }
    }
    // The sum covers the inflated contents, as the writer's compress_item computes it, so it
    // checks the inflating as well as the reading.
    if (tarn_crc32(0, out, size_t(e.size)) != e.crc) {
        tarn_free(out);
        return damaged(pack, e, "damaged: its CRC-32 does not match");
    }
    return out;
}

// The bounds check behind the accessors by index: a null pack or an index past the end gives null,
// which they turn into null or 0.
const entry *entry_of(const tarn_pack *pack, uint32_t i) { return pack && i < pack->count ? &pack->entries[i] : nullptr; }

}  // namespace

tarn_pack *tarn_pack_open(const char *path) {
    if (!path) return nullptr;
    // Only a regular file: a FIFO or a device named as a pack would block or never end.
    uint64_t size = 0;
    char why[96];
    FILE *f = tarn_open_regular(path, UINT64_MAX, &size, why, sizeof why);
    if (!f) {
        // A pack that does not exist is reported only by the null result; other failures to open
        // are logged.
        if (errno != ENOENT) tarn_log_at(TARN_LOG_WARN, "pack: %s: %s\n", path, why);
        return nullptr;
    }
    auto *s = static_cast<stream *>(tarn_calloc(1, sizeof(stream)));
    if (!s) {
        std::fclose(f);
        return nullptr;
    }
    s->file = f;
    std::snprintf(s->path, sizeof s->path, "%s", path);
    // The size found at opening becomes the limit for every later offset check. From here the io
    // owns the stream, and tarn_pack_open_io closes it on failure.
    tarn_pack_io io{s, stream_read, stream_close, size};
    tarn_pack *pack = tarn_pack_open_io(&io);
    if (!pack) tarn_log_at(TARN_LOG_WARN, "pack: %s: not a pack, or a damaged one\n", path);
    else std::snprintf(pack->path, sizeof pack->path, "%s", path);
    return pack;
}

tarn_pack *tarn_pack_open_io(const tarn_pack_io *io) {
    if (!io || !io->read_at) return nullptr;
    auto *pack = static_cast<tarn_pack *>(tarn_calloc(1, sizeof(tarn_pack)));
    if (!pack) {
        if (io->close) io->close(io->user);
        return nullptr;
    }
    pack->io = *io;
    std::snprintf(pack->path, sizeof pack->path, "the pack");
    uint8_t h[TARN_PACK_HEADER_BYTES];
    // The fixed start of the header: the eight magic bytes, then the version, which must be 1. The
    // table's offset is at byte 16, its length at 24 and its CRC-32 at 28.
    if (io->read_at(io->user, 0, h, sizeof h) != sizeof h || std::memcmp(h, "TARNPAK1", 8) != 0 || get32(h + 8) != 1) {
        tarn_pack_close(pack);
        return nullptr;
    }
    uint64_t toc = get64(h + 16);
    uint32_t toc_length = get32(h + 24);
    if (toc > io->size || toc_length > io->size - toc) {
        tarn_pack_close(pack);
        return nullptr;
    }
    auto *table = static_cast<uint8_t *>(tarn_alloc(toc_length ? toc_length : 1));
    // The order matters: parse_table sees the bytes only after the full length was read and the
    // sum matched.
    int ok = table && io->read_at(io->user, toc, table, toc_length) == toc_length &&
             tarn_crc32(0, table, toc_length) == get32(h + 28) && parse_table(pack, table, toc_length);
    tarn_free(table);
    if (!ok) {
        tarn_pack_close(pack);
        return nullptr;
    }
    return pack;
}

// No other thread may still be using the pack. Buffers already handed out by tarn_pack_get belong
// to their callers and stay valid.
void tarn_pack_close(tarn_pack *pack) {
    if (!pack) return;
    tarn_pack_prefetch_drop(pack);
    for (uint32_t i = 0; i < pack->count; i++) tarn_free(pack->entries[i].name);
    tarn_free(pack->entries);
    if (pack->io.close) pack->io.close(pack->io.user);
    tarn_free(pack);
}

uint32_t tarn_pack_count(const tarn_pack *pack) { return pack ? pack->count : 0; }

const char *tarn_pack_name(const tarn_pack *pack, uint32_t i) {
    const entry *e = entry_of(pack, i);
    return e ? e->name : nullptr;
}

int tarn_pack_kind_at(const tarn_pack *pack, uint32_t i) {
    const entry *e = entry_of(pack, i);
    return e ? e->kind : 0;
}

uint64_t tarn_pack_size_at(const tarn_pack *pack, uint32_t i) {
    const entry *e = entry_of(pack, i);
    return e ? e->size : 0;
}

// Binary search by strcmp, which relies on the table being in that order, as
// tarn_pack_writer_finish sorts it. The bounds are signed because hi becomes -1 when the name
// sorts before the first entry.
int tarn_pack_find(const tarn_pack *pack, const char *name) {
    if (!pack || !name || pack->count == 0) return -1;
    int64_t lo = 0, hi = int64_t(pack->count) - 1;
    while (lo <= hi) {
        int64_t mid = lo + (hi - lo) / 2;
        int c = std::strcmp(name, pack->entries[mid].name);
        if (c == 0) return int(mid);
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return -1;
}

uint8_t *tarn_pack_get(tarn_pack *pack, const char *name, uint64_t *out_size) {
    int i = tarn_pack_find(pack, name);
    if (i < 0) return nullptr;
    {
        lock_guard g(pack);
        for (int s = 0; s < pack->prefetch_count; s++) {
            if (pack->prefetched[s].index != uint32_t(i)) continue;
            slot taken = pack->prefetched[s];
            // The last slot fills the gap: taking A from A, B, C leaves C, B. The caller now owns
            // the bytes, so a second get of the same name reads the file again unless it is
            // prefetched anew.
            pack->prefetched[s] = pack->prefetched[--pack->prefetch_count];
            if (out_size) *out_size = taken.size;
            return taken.bytes;
        }
    }
    uint8_t *bytes = read_entry(pack, pack->entries[i]);
    if (bytes && out_size) *out_size = pack->entries[i].size;
    return bytes;
}

char *tarn_pack_get_text(tarn_pack *pack, const char *name, uint64_t *out_length) {
    uint64_t size = 0;
    uint8_t *bytes = tarn_pack_get(pack, name, &size);
    if (!bytes) return nullptr;
    // Grows the buffer by the one byte for the terminator. If that fails the old buffer is still
    // owned here and has to be freed.
    auto *text = static_cast<char *>(tarn_realloc(bytes, size_t(size + 1)));
    if (!text) {
        tarn_free(bytes);
        return nullptr;
    }
    text[size] = 0;
    if (out_length) *out_length = size;
    return text;
}

int tarn_pack_stored_range(const tarn_pack *pack, const char *name, uint64_t *out_offset, uint64_t *out_size) {
    int i = tarn_pack_find(pack, name);
    if (i < 0) return 0;
    const entry &e = pack->entries[i];
    // A deflated entry has no range to give, because its bytes in the file are not its contents.
    // Nothing is read here, so the CRC-32 is not consulted.
    if (e.compression != TARN_PACK_STORED || e.stored != e.size) return 0;
    if (e.stored > pack->io.size || e.offset > pack->io.size - e.stored) return 0;
    if (out_offset) *out_offset = e.offset;
    if (out_size) *out_size = e.size;
    return 1;
}

size_t tarn_pack_read_at(const tarn_pack *pack, uint64_t offset, void *buffer, size_t length) {
    if (!pack || !buffer) return 0;
    return pack->io.read_at(pack->io.user, offset, buffer, length);
}

void tarn_pack_read_ahead(const tarn_pack *pack, uint64_t offset) {
    (void)pack;
    (void)offset;
}

// Walks the whole table; an empty prefix matches every entry. Entries that fail to read are logged
// by read_entry, skipped and not counted.
int tarn_pack_prefetch(tarn_pack *pack, const char *prefix) {
    if (!pack || !prefix) return 0;
    size_t plen = std::strlen(prefix);
    int read = 0;
    for (uint32_t i = 0; i < pack->count; i++) {
        if (std::strncmp(pack->entries[i].name, prefix, plen) != 0) continue;
        {
            lock_guard g(pack);
            // A first look that saves reading an entry which is already held or for which there is
            // no room.
            bool skip = pack->prefetch_count >= TARN_PACK_PREFETCH_SLOTS;
            for (int s = 0; !skip && s < pack->prefetch_count; s++) skip = pack->prefetched[s].index == i;
            if (skip) continue;
        }
        uint8_t *bytes = read_entry(pack, pack->entries[i]);
        if (!bytes) continue;
        {
            lock_guard g(pack);
            // Looked at again because another thread may have filled the list while this one was
            // reading without the lock. If so the bytes are freed below, though the entry still
            // counts as read.
            if (pack->prefetch_count < TARN_PACK_PREFETCH_SLOTS) {
                pack->prefetched[pack->prefetch_count++] = slot{i, bytes, pack->entries[i].size};
                bytes = nullptr;
            }
        }
        tarn_free(bytes);
        read++;
    }
    return read;
}

void tarn_pack_prefetch_drop(tarn_pack *pack) {
    if (!pack) return;
    lock_guard g(pack);
    for (int s = 0; s < pack->prefetch_count; s++) tarn_free(pack->prefetched[s].bytes);
    pack->prefetch_count = 0;
}
