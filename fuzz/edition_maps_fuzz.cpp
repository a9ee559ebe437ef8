// Feeds arbitrary text to the edition map file reader, then maps addresses of every edition and
// table both ways over the rows it took. Each input starts from the built-in tables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/edition.h"
#include "scratch.h"

namespace {

struct table {
    const tarn_addr_range *rows;
    size_t count;
};
table built_in[3][TARN_MAP_TABLES];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = [] {
        for (int e = 1; e < 3; e++)
            for (int t = 0; t < TARN_MAP_TABLES; t++) built_in[e][t].rows = tarn_region_table(e, t, &built_in[e][t].count);
        return fuzz_scratch() + "/edition_maps.txt";
    }();
    for (int e = 1; e < 3; e++)
        for (int t = 0; t < TARN_MAP_TABLES; t++) tarn_region_set_table(e, t, built_in[e][t].rows, built_in[e][t].count);
    if (!fuzz_put(path, data, size)) return 0;
    tarn_region_load_maps(path.c_str());
    for (tarn_region r = 0; r < 3; r++) {
        tarn_region_set(r);
        for (uint32_t a : {0x80010000u, 0x80020010u, 0x8007fffcu, 0x801ffff0u}) {
            tarn_ra(a);
            tarn_ra_pal(a);
            for (int kind = 0; kind < 5; kind++) tarn_ra_ovl(kind, a);
        }
    }
    tarn_region_set(0);
    return 0;
}
