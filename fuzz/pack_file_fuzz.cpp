// Reads arbitrary bytes as a pack file on disk, through the file reader the program uses (its
// positioned reads and size), and reads every entry by name and through the prefetch list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/pack.h"
#include "scratch.h"
#include "util/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = fuzz_scratch() + "/game.tarnpak";
    if (!fuzz_put(path, data, size)) return 0;
    tarn_pack *p = tarn_pack_open(path.c_str());
    if (!p) return 0;
    for (uint32_t i = 0; i < tarn_pack_count(p) && i < 64; i++) {
        uint64_t n = 0, off = 0;
        tarn_free(tarn_pack_get(p, tarn_pack_name(p, i), &n));
        tarn_pack_stored_range(p, tarn_pack_name(p, i), &off, &n);
    }
    tarn_pack_prefetch(p, "");
    tarn_pack_prefetch_drop(p);
    tarn_pack_close(p);
    return 0;
}
