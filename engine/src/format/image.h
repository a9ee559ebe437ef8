// Decoded pictures and the one entry that decodes a picture file whatever its kind: JPEG when the
// bytes begin with its start marker, PNG otherwise. The caller owns the pixels (tarn_free).
#pragma once
#include <cstddef>
#include <cstdint>

// A decoded picture: width x height x channels bytes (1 grey, 3 RGB, 4 RGBA), rows from the
// top, each row's pixels from the left, no gap between rows.
struct tarn_image {
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    uint8_t *pixels;
};

// 1 with a decoded image; 0 with the image zeroed.
int tarn_image_decode(const uint8_t *bytes, size_t length, tarn_image *image);
