// Feeds arbitrary bytes to the "SYSTEM.CNF" reader; any answer other than an edition or unknown
// is a fault.
#include "game/edition.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_region r = tarn_region_from_system_cnf((const char *)data, size);
    if (r < 0 || r > 3) abort();
    return 0;
}
