// Fuzzes the movie reader and player: the input, zero-padded to whole sectors, is played through
// a callback and its soundtrack decoded.
#include "format/str.h"
#include "util/core.h"

#include <cstdint>
#include <cstring>

static int keep_going(void *, const uint32_t *, uint32_t, uint32_t, uint32_t, double) { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 64 * 2352) return 0;
    size_t sectors = (size + 2351) / 2352;
    uint8_t *bytes = (uint8_t *)tarn_calloc(sectors, 2352);
    if (!bytes) return 0;
    memcpy(bytes, data, size);
    tarn_str *r = tarn_str_open_owned(bytes, (uint64_t)sectors * 2352);
    tarn_fmv_stats st;
    tarn_fmv_play_str(r, keep_going, nullptr, &st);
    tarn_str_close(r);
    return 0;
}
