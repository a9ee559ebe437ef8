// DFS archives and length-prefixed block lists. The entry table is checked against the archive's
// size entry by entry when the view opens, so every later access is a plain slice.
#include "format/dfs.h"

#include <cstring>

#include "format/bytes.h"
#include "util/core.h"

// Hands out bounds-checked slices of a byte buffer that the caller must keep alive as long as the
// view. dfs_open zeroes the view before anything can fail, so after a refused archive the count is
// 0 and dfs_entry_data gives null for any index. dfs_close returns the view to that same state, so
// closing twice does no harm. block_list_ptrs uses no view and walks its buffer directly.
int dfs_open(tarn_dfs *dfs, const uint8_t *bytes, size_t size) {
    if (!dfs) return 0;
    std::memset(dfs, 0, sizeof *dfs);
    if (!bytes || size < 8 || std::memcmp(bytes, "DFS_", 4) != 0) return 0;
    uint32_t n = rd_u32le(bytes + 4);
    // Dividing the room avoids the overflow that n * 8 could have: 24 bytes leave room for (24 -
    // 8) / 8 = 2 entries.
    if ((size - 8) / 8 < n) return 0;
    auto *entries = static_cast<tarn_dfs_entry *>(tarn_alloc(sizeof(tarn_dfs_entry) * (n ? n : 1)));
    if (!entries) return 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t off = rd_u32le(bytes + 8 + 8 * (size_t)i);
        uint32_t len = rd_u32le(bytes + 12 + 8 * (size_t)i);
        if (off > size || len > size - off) {
            tarn_free(entries);
            return 0;
        }
        entries[i] = {off, len};
    }
    dfs->bytes = bytes;
    dfs->size = size;
    dfs->entries = entries;
    dfs->count = n;
    return 1;
}

const uint8_t *dfs_entry_data(const tarn_dfs *dfs, uint32_t i, uint32_t *out_size) {
    if (out_size) *out_size = 0;
    if (!dfs || i >= dfs->count) return nullptr;
    if (out_size) *out_size = dfs->entries[i].size;
    return dfs->bytes + dfs->entries[i].offset;
}

void dfs_close(tarn_dfs *dfs) {
    if (!dfs) return;
    tarn_free(dfs->entries);
    std::memset(dfs, 0, sizeof *dfs);
}

int block_list_ptrs(const uint8_t *bytes, size_t size, const uint8_t **out_pointers, int max) {
    if (!bytes) return 0;
    int found = 0;
    size_t off = 0;
    while (size - off >= 4 && found < max) {
        uint32_t len = rd_u32le(bytes + off);
        // A length of 10 is rounded to a body of 8, so the next block starts 12 bytes on.
        size_t body = len & ~3u;
        if (len < 4 || body > size - off - 4) break;
        if (out_pointers) out_pointers[found] = bytes + off + 4;
        found++;
        off += 4 + body;
    }
    return found;
}
