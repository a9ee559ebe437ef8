// The JPEG decoder: baseline, extended sequential and progressive Huffman-coded frames of 8-bit
// samples with one or three components, reconstructed in single-precision floating point and
// upsampled with the triangle filter where the sampling allows it. Lossless, hierarchical,
// arithmetic-coded and 12-bit files are refused. Any thread may call.
#pragma once
#include "format/image.h"

// The largest picture decoded, in pixels of the frame padded to whole MCUs; it bounds every
// buffer a header can ask for (8192 x 8192 at most for a square picture).
constexpr uint64_t TARN_JPEG_MAX_PIXELS = (uint64_t)1 << 26;

// 1 with a decoded image (1 or 3 channels); 0 with the image zeroed.
int tarn_jpeg_decode(const uint8_t *bytes, size_t length, tarn_image *image);
