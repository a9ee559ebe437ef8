// Fuzzes the JPEG decoder through the picture entry.
#include "format/image.h"
#include "util/core.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_image img;
    if (tarn_image_decode(data, size, &img)) tarn_free(img.pixels);
    return 0;
}
