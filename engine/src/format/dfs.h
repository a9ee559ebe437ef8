// Views over the console's container formats held in memory: the "DFS_" archive (a table of
// offset and size per entry) and buffers of length-prefixed blocks. A view never owns the bytes it
// looks at, only its own entry table; every entry it hands out lies inside the given bytes.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_dfs_entry {
    uint32_t offset;  // from the start of the archive
    uint32_t size;
};

struct tarn_dfs {
    const uint8_t *bytes;
    size_t size;
    tarn_dfs_entry *entries;
    uint32_t count;
};

// 1 when the bytes are a valid DFS archive; the view then holds its entry table.
int dfs_open(tarn_dfs *dfs, const uint8_t *bytes, size_t size);
// A pointer into the archive's bytes and the entry's size, null past the count.
const uint8_t *dfs_entry_data(const tarn_dfs *dfs, uint32_t i, uint32_t *out_size);
// Frees the entry table and zeroes the view; null allowed.
void dfs_close(tarn_dfs *dfs);

// Splits a buffer of blocks, each a u32 length followed by that many bytes (rounded down to 4),
// and gives the number found with a pointer to each block's data (at most max).
int block_list_ptrs(const uint8_t *bytes, size_t size, const uint8_t **out_pointers, int max);
