// ZIP reading and writing. The reader takes the archive into memory, finds the end record within
// the last 64 KiB and walks the central directory twice: first checking every header, name and
// size (nothing is handed out if anything is wrong), then reading, inflating and CRC-checking each
// file and handing it to the caller. The writer streams local headers and data and keeps the
// central directory in memory; every offset must fit the format's 32 bits or the archive fails.
#include "pack/zip.h"

#include "pack/crc32.h"
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "util/core.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Loads an archive into callbacks, and turns a series of add calls into an archive. The reader's
// first pass turns each central record into a dir_entry. The second pass takes flags, method,
// sizes and CRC from that record and uses the local header only to find the data. Writing runs
// create, then adds, then finish; tarn_zip carries the file offset, the growing directory and a
// failure flag that is never cleared, so finish gives the verdict on the whole run. Both
// directions share the name check and the per-file limit.
constexpr uint32_t local_sig = 0x04034B50, central_sig = 0x02014B50, end_sig = 0x06054B50;
constexpr size_t max_name = 700;
constexpr uint64_t max_file = 268435456, max_total = 1073741824;
// Deflate's best case is 258 bytes from a 1-bit length code and a 1-bit distance code, so one
// packed byte yields at most 4 * 258 = 1032.
constexpr uint64_t max_expansion = 1032;

// Reading byte by byte makes the result independent of the host's byte order and of the alignment
// of p.
uint32_t le16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }

// Returns -1 so that a caller can report and leave in one statement. The message is cut to fit the
// buffer, and a null or zero-sized buffer is skipped.
int fail(char *buf, size_t size, const char *path, const char *reason, const char *name = nullptr) {
    if (buf && size) std::snprintf(buf, size, "%s: %s%s%s", path, reason, name ? ": " : "", name ? name : "");
    return -1;
}

// h points into the loaded archive, so entries must not outlive it. name has lost the trailing
// slash that marked a folder.
struct dir_entry {
    const uint8_t *h;  // the central header
    std::string name;
    bool folder;
};

}  // namespace

// Works on n bytes and needs no terminator. Each component is judged when its closing slash is
// reached: in "a/../b" the slash at index 4 closes the two bytes from index 2 and the name is
// refused, while "..." and ".cfg" pass.
int tarn_zip_safe_name(const char *name, size_t n) {
    if (!name || n == 0 || name[0] == '/') return 0;
    size_t start = 0;
    // i runs up to n itself, so the end of the name closes the last component just as a slash
    // would. A trailing slash therefore leaves an empty component and is refused.
    for (size_t i = 0; i <= n; i++) {
        if (i < n) {
            // Without the unsigned cast, UTF-8 bytes above 127 could be negative and fail the test
            // for control characters.
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (c < 32 || c == '\\' || c == ':') return 0;
            if (c != '/') continue;
        }
        size_t len = i - start;
        if (len == 0) return 0;
        if (name[start] == '.' && (len == 1 || (len == 2 && name[start + 1] == '.'))) return 0;
        start = i + 1;
    }
    return 1;
}

int tarn_zip_read(const char *path, tarn_zip_entry_fn on_entry, void *user, char *out_top, size_t top_capacity,
                  char *error_buf, size_t error_size) {
    if (out_top && top_capacity) out_top[0] = 0;
    if (!path) path = "";
    tarn_blob blob{};
    if (!blob_read_file(&blob, path)) return fail(error_buf, error_size, path, "cannot be read");
    // Frees the archive on every return path. entries_guard is declared later and so runs first,
    // while the bytes its entries point to still exist.
    struct guard {
        tarn_blob *b;
        ~guard() { blob_free(b); }
    } g{&blob};
    const auto *f = reinterpret_cast<const uint8_t *>(blob.data);
    const size_t size = size_t(blob.length);
    if (size < 22) return fail(error_buf, error_size, path, "not a zip archive");
    size_t end = SIZE_MAX;
    // The end record is 22 bytes plus a comment of up to 65535, hence 65536 possible positions.
    // The search goes backwards, so the signature nearest the end of the file wins; stopping at 0
    // keeps at from wrapping.
    for (size_t k = 0, at = size - 22; k < 65536; k++, at--) {
        if (le32(f + at) == end_sig) {
            end = at;
            break;
        }
        if (at == 0) break;
    }
    if (end == SIZE_MAX) return fail(error_buf, error_size, path, "not a zip archive");
    const uint8_t *e = f + end;
    uint32_t count = le16(e + 10), dir_size = le32(e + 12), dir_offset = le32(e + 16);
    // All-ones fields are ZIP64's markers. The sum is done in 64 bits because an offset of
    // 0xFFFFFFF0 plus a size of 0x20 would wrap to 0x10 and pass.
    if (count == 0xFFFF || dir_offset == 0xFFFFFFFF || uint64_t(dir_offset) + dir_size > end)
        return fail(error_buf, error_size, path, "a ZIP64 or damaged directory");

    auto *entries = new (std::nothrow) dir_entry[count ? count : 1];
    if (!entries) return fail(error_buf, error_size, path, "out of memory");
    struct entries_guard {
        dir_entry *e;
        ~entries_guard() { delete[] e; }
    } eg{entries};
    const uint8_t *dir = f + dir_offset, *dir_end = dir + dir_size;
    const uint8_t *p = dir;
    uint64_t total = 0;
    bool have_file = false, common = true;
    std::string top;
    for (uint32_t i = 0; i < count; i++) {
        // The length checks in this loop keep p at or before dir_end, so the subtraction cannot go
        // negative. 46 is the fixed part of a central header.
        if (size_t(dir_end - p) < 46 || le32(p) != central_sig) return fail(error_buf, error_size, path, "a damaged directory");
        size_t n = le16(p + 28), extra = le16(p + 30), comment = le16(p + 32);
        // n must be checked before the extra and comment lengths, whose test subtracts it from the
        // remaining bytes.
        if (n > max_name || n > size_t(dir_end - p) - 46) return fail(error_buf, error_size, path, "a name too long");
        std::string name(reinterpret_cast<const char *>(p + 46), n);
        if (name.find('\0') != std::string::npos) return fail(error_buf, error_size, path, "a name with a zero byte");
        if (extra + comment > size_t(dir_end - p) - 46 - n) return fail(error_buf, error_size, path, "a damaged directory");
        // The slash is dropped before the name check, which would refuse the empty component after
        // it: "art/" is checked as "art", while "/" becomes empty and is refused.
        bool folder = !name.empty() && name.back() == '/';
        if (folder) name.pop_back();
        if (!tarn_zip_safe_name(name.data(), name.size()))
            return fail(error_buf, error_size, path, "an entry outside the archive's directory", name.c_str());
        if (!folder) {
            uint64_t usize = le32(p + 24);
            total += usize;
            if (usize > max_file || total > max_total) return fail(error_buf, error_size, path, "too large", name.c_str());
            // The first file sets top, and one file in the root or under another folder ends the
            // search. "mod/a.txt" and "mod/b/c.png" give "mod"; adding "readme" gives none. Folder
            // entries have no say.
            size_t slash = name.find('/');
            std::string first = slash == std::string::npos ? std::string() : name.substr(0, slash);
            if (first.empty()) common = false;
            else if (!have_file) top = first;
            else if (first != top) common = false;
            have_file = true;
        }
        entries[i] = dir_entry{p, name, folder};
        p += 46 + n + extra + comment;
    }
    if (!have_file || !common) top.clear();
    // Filled before the first callback, so on_entry can already use it. A short buffer cuts this
    // copy only; the stripping below uses the full top.
    if (out_top && top_capacity) std::snprintf(out_top, top_capacity, "%s", top.c_str());
    int handed = 0;
    for (uint32_t i = 0; i < count; i++) {
        const dir_entry &d = entries[i];
        if (d.folder) continue;
        const uint8_t *h = d.h;
        const char *name = d.name.c_str();
        // The checks from here on run file by file, so -1 can be returned after on_entry has
        // already accepted earlier files.
        if (le16(h + 8) & 1) return fail(error_buf, error_size, path, "an encrypted entry", name);
        uint32_t method = le16(h + 10), crc = le32(h + 16), csize = le32(h + 20), usize = le32(h + 24);
        size_t local = le32(h + 42);
        if (local > size || size - local < 30 || le32(f + local) != local_sig)
            return fail(error_buf, error_size, path, "a damaged entry", name);
        // The local header's own name and extra lengths are used, because the extra field may
        // differ in length from the central one.
        size_t data = local + 30 + le16(f + local + 26) + le16(f + local + 28);
        if (data > size || size - data < csize) return fail(error_buf, error_size, path, "a damaged entry", name);
        if (method != 0 && method != 8)
            return fail(error_buf, error_size, path, "a compression method the engine does not read", name);
        // Bounds the claimed size before memory is taken for it: 100 packed bytes may claim at
        // most 100 * 1032 + 1032 = 104232.
        if ((method == 0 && csize != usize) || (method == 8 && usize > uint64_t(csize) * max_expansion + max_expansion))
            return fail(error_buf, error_size, path, "a damaged entry", name);
        // An empty file still gets one byte, so null can only mean that memory ran out.
        auto *out = static_cast<uint8_t *>(tarn_alloc(usize ? usize : 1));
        if (!out) return fail(error_buf, error_size, path, "out of memory", name);
        size_t got = 0;
        bool ok = method == 0 ? (std::memcpy(out, f + data, usize), true)
                              : tarn_inflate(f + data, csize, out, usize, &got, nullptr) && got == usize;
        if (!ok || tarn_crc32(0, out, usize) != crc) {
            tarn_free(out);
            return fail(error_buf, error_size, path, "a damaged entry", name);
        }
        // Every file starts with top and a slash here, so with top "mod" skipping 4 bytes turns
        // "mod/a.txt" into "a.txt".
        const char *handed_name = top.empty() ? name : name + top.size() + 1;
        // A null on_entry counts as a refusal, so the first file then ends the read with an error.
        // The buffer is freed right after the call; a callback that needs the bytes later must
        // copy them.
        int stored = on_entry ? on_entry(user, handed_name, out, usize) : 0;
        tarn_free(out);
        if (!stored) return fail(error_buf, error_size, path, "cannot write", handed_name);
        handed++;
    }
    return handed;
}

// offset is the number of bytes written so far, which is where the next local header goes. dir is
// owned here and holds finished central records. All zeros is a valid start, which is why create
// uses tarn_calloc.
struct tarn_zip {
    FILE *file;
    uint8_t *dir;
    size_t dir_length, dir_capacity;
    uint64_t offset;
    uint32_t count;
    int failed;
};

namespace {

void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The fields both headers share, from the flags to the name length (26 bytes).
// Flag bit 11 declares the name UTF-8; names of ASCII bytes only leave it clear.
void put_shared(uint8_t *p, bool deflated, bool utf8, uint32_t crc, size_t data_size, size_t size, size_t n) {
    put16(p, utf8 ? 0x0800 : 0);
    put16(p + 2, deflated ? 8 : 0);
    put16(p + 4, 0);
    // Day 1, month 1 and year field 0 in DOS form (0x21 is 1 << 5 | 1). A fixed stamp keeps the
    // output independent of the clock.
    put16(p + 6, 0x0021);
    put32(p + 8, crc);
    put32(p + 12, uint32_t(data_size));
    put32(p + 16, uint32_t(size));
    put16(p + 20, uint32_t(n));
}

bool write_all(tarn_zip *z, const void *b, size_t n) { return n == 0 || std::fwrite(b, 1, n, z->file) == n; }

}  // namespace

tarn_zip *tarn_zip_create(const char *path) {
    if (!path) return nullptr;
    auto *z = static_cast<tarn_zip *>(tarn_calloc(1, sizeof(tarn_zip)));
    if (!z) return nullptr;
    z->file = std::fopen(path, "wb");
    if (!z->file) {
        tarn_free(z);
        return nullptr;
    }
    return z;
}

int tarn_zip_add(tarn_zip *z, const char *name, const void *bytes, size_t size) {
    if (!z) return 0;
    size_t n = name ? std::strlen(name) : 0;
    // Stopping at 65534 entries keeps the count below 0xFFFF, which the reader refuses as ZIP64.
    if (z->failed || !tarn_zip_safe_name(name, n) || n > max_name || size > max_file || z->count >= 65534 ||
        (!bytes && size)) {
        z->failed = 1;
        return 0;
    }
    uint8_t *packed = nullptr;
    size_t packed_size = 0;
    if (size) packed = tarn_deflate(bytes, size, &packed_size);
    // Stores the bytes as they are when packing fails or saves nothing, so a null from
    // tarn_deflate does not fail the archive.
    bool deflated = packed && packed_size < size;
    const void *data = deflated ? packed : bytes;
    size_t data_size = deflated ? packed_size : size;
    // Offsets are 32 bits in the format: an archive that would reach past them fails.
    if (z->offset + 30 + n + data_size > UINT32_MAX) {
        tarn_free(packed);
        z->failed = 1;
        return 0;
    }
    uint32_t crc = tarn_crc32(0, bytes, size);
    bool utf8 = false;
    for (size_t i = 0; i < n; i++) utf8 = utf8 || static_cast<unsigned char>(name[i]) > 127;
    uint8_t h[30] = {};
    put32(h, local_sig);
    put16(h + 4, 20);
    put_shared(h + 6, deflated, utf8, crc, data_size, size, n);
    bool ok = write_all(z, h, 30) && write_all(z, name, n) && write_all(z, data, data_size);
    tarn_free(packed);
    if (!ok) {
        z->failed = 1;
        return 0;
    }
    // The local entry is already in the file by now, so running out of memory here must fail the
    // archive. The old directory stays with z and finish frees it.
    size_t need = z->dir_length + 46 + n;
    if (need > z->dir_capacity) {
        auto *grown = static_cast<uint8_t *>(tarn_realloc(z->dir, need * 2));
        if (!grown) {
            z->failed = 1;
            return 0;
        }
        z->dir = grown;
        z->dir_capacity = need * 2;
    }
    uint8_t *c = z->dir + z->dir_length;
    // The new memory is not cleared, and the extra, comment, disk and attribute fields are not set
    // below, so they must be zeroed here.
    std::memset(c, 0, 46);
    put32(c, central_sig);
    put16(c + 4, 20);
    put16(c + 6, 20);
    put_shared(c + 8, deflated, utf8, crc, data_size, size, n);
    put32(c + 42, uint32_t(z->offset));
    std::memcpy(c + 46, name, n);
    z->dir_length = need;
    z->offset += 30 + n + data_size;
    z->count++;
    return 1;
}

// Frees the writer even after a failure, so z must not be used again. A failed archive's partial
// file is left on disk for the caller to deal with.
int tarn_zip_finish(tarn_zip *z) {
    if (!z) return 0;
    int ok = !z->failed && z->offset + z->dir_length <= UINT32_MAX;
    if (ok) {
        uint8_t e[22] = {};
        put32(e, end_sig);
        put16(e + 8, z->count);
        put16(e + 10, z->count);
        put32(e + 12, uint32_t(z->dir_length));
        put32(e + 16, uint32_t(z->offset));
        ok = write_all(z, z->dir, z->dir_length) && write_all(z, e, 22);
    }
    // Buffered bytes may reach the disk only now, so a failing close also fails the archive.
    if (std::fclose(z->file) != 0) ok = 0;
    tarn_free(z->dir);
    tarn_free(z);
    return ok;
}
