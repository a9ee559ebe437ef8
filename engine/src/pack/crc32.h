// The engine's checksums: the reflected CRC-32 (polynomial 0xEDB88320, as PNG and ZIP use it)
// and Adler-32 (the zlib wrapper's check). Both continue from a previous result, so a long input
// may be summed in pieces. Pure functions over constant tables: any thread may call them.
#pragma once
#include <cstddef>
#include <cstdint>

// CRC-32 continued from `crc`; start with 0.
uint32_t tarn_crc32(uint32_t crc, const void *bytes, size_t length);
// Adler-32 continued from `adler`; start with 1.
uint32_t tarn_adler32(uint32_t adler, const void *bytes, size_t length);
