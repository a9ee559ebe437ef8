// Reads arbitrary bytes as a CDS1 block: sector by sector with parts held apart supplied, and
// whole through unpacking, with and without rebuilding the error codes.
#include "pack/cds.h"
#include "util/core.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_cds r;
    static uint8_t kept[TARN_CDS_SOUND_RECORD];
    uint8_t out[TARN_CDS_SECTOR];
    if (tarn_cds_read_begin(&r, data, size, 1)) {
        for (;;) {
            tarn_cds_read_sound(&r);
            const uint8_t *video = tarn_cds_read_video(&r);
            if (video) kept[0] ^= video[31];
            if (!tarn_cds_read_sector(&r, kept, out)) break;
        }
    }
    size_t n = 0;
    tarn_free(tarn_cds_unpack(data, size, size & 1, &n));
    return 0;
}
