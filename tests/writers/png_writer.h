// Test kit: PNG files built chunk by chunk, with their own CRC-32 and a zlib stream of stored
// blocks (no compression), so any header field, chunk or filter byte can be set as a test needs
// and nothing here depends on the engine's codecs.
#pragma once
#include <cstdint>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct png_header {
    uint32_t width = 1;
    uint32_t height = 1;
    uint8_t depth = 8;
    uint8_t colour = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    uint8_t compression = 0;
    uint8_t filter = 0;
    uint8_t interlace = 0;
};

// CRC-32 (reflected, 0xEDB88320) computed bit by bit, continued from crc (start with 0).
uint32_t crc32_bits(uint32_t crc, const uint8_t *p, size_t n);
// A chunk: big-endian length, type, body and the CRC-32 of type and body.
bytes png_chunk(const char *type, const bytes &body);
// A zlib stream holding data in stored blocks.
bytes zlib_stored(const bytes &data);
// Rows of filter byte 0 and the pixels as they stand.
bytes png_rows(const bytes &pixels, uint32_t width, uint32_t height, uint32_t channels);
// Rows each under one filter (0 none, 1 Sub, 2 Up, 3 Average, 4 Paeth), filtered here by the
// format's rule; filter 5 takes the five in turn, row by row.
bytes png_rows_filtered(const bytes &pixels, uint32_t width, uint32_t height, uint32_t channels, int filter);
// Signature, IHDR, the extra chunks, one IDAT of zlib_stored(rows) and IEND.
bytes png_file(const png_header &h, const bytes &rows, const std::vector<bytes> &extra = {});
// As png_file without extra chunks, the zlib stream cut into `parts` IDAT chunks (the last may
// be empty).
bytes png_file_parts(const png_header &h, const bytes &rows, int parts);

}  // namespace tw
