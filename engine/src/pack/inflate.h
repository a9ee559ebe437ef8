// The engine's one decompressor: raw DEFLATE streams and the zlib wrapper around them, decoded
// into a buffer the caller sized from what it knows. Every length, distance and code is checked
// against the input and the output capacity; any damage is the result 0, never a read or a write
// outside the two buffers. Reentrant: the only shared data are constant tables built once.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes a raw DEFLATE stream into dst (at most dst_capacity bytes). On success gives 1, the bytes
// written in *out_length and the input bytes used (counting the byte holding the last used bit)
// in *out_consumed, each when not null. On failure gives 0 and leaves both untouched.
int tarn_inflate(const void *src, size_t src_length, void *dst, size_t dst_capacity, size_t *out_length,
                 size_t *out_consumed);

// Decodes a zlib stream (header, DEFLATE data, Adler-32 trailer) into dst. 1 on success.
int tarn_zlib_decompress(const void *src, size_t src_length, void *dst, size_t dst_capacity, size_t *out_length);
