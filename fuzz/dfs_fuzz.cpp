// Reads arbitrary bytes as a DFS archive and as a list of length-prefixed blocks, touching every
// entry and block handed out.
#include <cstddef>
#include <cstdint>

#include "format/dfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_dfs d;
    unsigned sum = 0;
    if (dfs_open(&d, data, size)) {
        for (uint32_t i = 0; i <= d.count; i++) {
            uint32_t n = 0;
            const uint8_t *p = dfs_entry_data(&d, i, &n);
            if (p && n) sum += p[0] + p[n - 1];
        }
        dfs_close(&d);
    }
    const uint8_t *blocks[64];
    int n = block_list_ptrs(data, size, blocks, 64);
    for (int i = 0; i < n; i++) sum += blocks[i][0];
    asm volatile("" : : "r"(sum));  // keep the reads
    return 0;
}
