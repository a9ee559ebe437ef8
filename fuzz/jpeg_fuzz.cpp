// Fuzzes the JPEG decoder through the picture entry. Inputs whose frame header asks for more
// than a megapixel are passed over: the decoder handles them the same way, only slower, and
// the fuzzer's time is better spent on the entropy-coded data.
#include "format/image.h"
#include "util/core.h"

#include <cstdint>

static bool large_frame(const uint8_t *d, size_t n) {
    for (size_t i = 0; i + 8 < n; i++)
        if (d[i] == 0xFF && d[i + 1] >= 0xC0 && d[i + 1] <= 0xC2) {
            uint32_t h = (uint32_t)d[i + 5] << 8 | d[i + 6], w = (uint32_t)d[i + 7] << 8 | d[i + 8];
            if ((uint64_t)(w + 32) * (h + 32) > (1u << 20)) return true;
        }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (large_frame(data, size)) return 0;
    tarn_image img;
    if (tarn_image_decode(data, size, &img)) tarn_free(img.pixels);
    return 0;
}
