// Feeds arbitrary bytes to the disc-tree side of the asset lookup: the first byte picks the file
// of a disc tree the rest becomes (the DFS archive, "SYSTEM.CNF" or the boot file), and a lookup
// over the tree then detects the edition, opens the archive and asks for every entry's bytes,
// texture, sound bank and TIM place, and reads the file whole. The archive is read as DFS or, by
// its magic, as BPE-packed DFS.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive_walk.h"
#include "format/assets.h"
#include "util/core.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const paths[3] = {"DFS1/G_COMM_E.DFS", "SYSTEM.CNF", "QRPE_410.27"};
    static const std::string tree = fuzz_scratch() + "/tree";
    if (size < 1) return 0;
    const char *rel = paths[data[0] % 3];
    std::string file = tree + "/" + rel;
    if (!fuzz_put(file, data + 1, size - 1)) return 0;
    if (tarn_assets *a = tarn_assets_open(tree.c_str())) {
        size_t n = 0;
        tarn_free(tarn_assets_read(a, rel, &n));
        fuzz_walk_archive(tarn_assets_archive(a, paths[0]), 16);
        tarn_assets_close(a);
    }
    std::remove(file.c_str());
    return 0;
}
