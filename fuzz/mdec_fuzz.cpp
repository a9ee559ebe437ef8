// Fuzzes the movie frame decoder: the first two bytes choose the picture size (up to 128 x 128),
// the rest is the frame bitstream.
#include "format/mdec.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    uint32_t w = 1 + data[0] % 128, h = 1 + data[1] % 128;
    std::vector<uint32_t> px((size_t)w * h);
    tarn_mdec_decode(data + 2, size - 2, w, h, px.data());
    return 0;
}
