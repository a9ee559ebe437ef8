// Fuzzes the movie pack's readers: the whole unpack, the streaming unpack with its fills, and
// the frame codec's decoder on the raw input.
#include "pack/mov.h"
#include "util/core.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t n = 0;
    uint8_t *whole = tarn_movie_unpack(data, size, 1, &n);
    tarn_free(whole);
    tarn_movie_fill *fill = nullptr;
    uint8_t *sectors = tarn_movie_unpack_begin(data, size, &n, &fill);
    uint32_t ready = 0;
    while (sectors && tarn_movie_fill_next(fill, sectors, &ready)) {
    }
    tarn_movie_fill_end(fill);
    tarn_free(sectors);
    if (size >= 4) {
        // Frame size and length from the first bytes, the rest as a codec stream.
        uint32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
        size_t length = 8 + 2 * (size_t)(data[2] | data[3] << 8) % 4096;
        tarn_mdc *c = tarn_mdc_new();
        std::vector<uint8_t> out(length);
        tarn_mdc_decode_begin(c, data + 4, size - 4);
        for (int i = 0; i < 3 && tarn_mdc_decode_frame(c, w, h, out.data(), out.size()); i++) {
        }
        tarn_mdc_free(c);
    }
    return 0;
}
