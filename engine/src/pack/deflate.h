// The engine's one compressor: raw DEFLATE with a single fixed configuration, and the zlib
// wrapper around it. The output depends only on the input (never on the thread count), which the
// pack writer relies on to store identical contents once. Inputs of 2 MiB or more are cut into
// 1 MiB parts compressed in parallel and joined byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>

// A new buffer (freed with tarn_free) holding the raw DEFLATE stream of the input, its length in
// *out_length; null when memory runs out.
uint8_t *tarn_deflate(const void *bytes, size_t length, size_t *out_length);
// As tarn_deflate, framed as a zlib stream: 0x78 0xDA, the DEFLATE data, the big-endian Adler-32.
uint8_t *tarn_zlib_compress(const void *bytes, size_t length, size_t *out_length);
