// Decodes arbitrary bytes as a PNG picture, and as the image and palette files of a texture (the
// input split at a point its last byte chooses).
#include "pack/png.h"
#include "util/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_image img;
    if (tarn_png_decode(data, size, &img)) tarn_free(img.pixels);
    if (size < 2) return 0;
    size_t split = size * data[size - 1] / 256;
    tarn_texture t;
    if (tarn_texture_decode(data, split, data + split, size - 1 - split, &t)) tarn_texture_free(&t);
    return 0;
}
