// Parses and decodes arbitrary bytes as a TIM image: the texture, RGBA through every palette row
// asked for, and the TIM's place in video memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/assets.h"
#include "format/tim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_texture t;
    if (tarn_tim_decode(data, size, &t)) {
        size_t n = (size_t)t.width * t.height;
        volatile uint8_t last = t.kind ? t.pixels[4 * n - 1] : t.indices[n - 1];
        (void)last;
        tarn_texture_free(&t);
    }
    tarn_tim parsed;
    if (tim_parse(data, size, &parsed)) {
        std::vector<uint8_t> rgba(4096);
        for (uint32_t row = 0; row < 3; row++) tim_decode_rgba(&parsed, row, rgba.data(), rgba.size());
    }
    uint32_t flags = 0;
    tarn_vram_rect r;
    tarn_tim_place(data, size, &flags, &r);
    tarn_entry_classify(data, size);
    return 0;
}
