/*
 * Builds PNG files for tests out of separately made parts. Pixels become rows in png_rows() or
 * png_rows_filtered(), zlib_stored() wraps the rows, and png_file() or png_file_parts() frames the
 * stream with chunks. Header fields are written as given and not compared with the rows, so the
 * two may disagree.
 */
#include "writers/png_writer.h"

#include <algorithm>

namespace tw {

// The inversions on entry and exit cancel between calls, so an earlier result passed as crc
// carries on over the next bytes.
uint32_t crc32_bits(uint32_t crc, const uint8_t *p, size_t n) {
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    return ~crc;
}

bytes png_chunk(const char *type, const bytes &body) {
    bytes c;
    put32be(c, uint32_t(body.size()));
    bytes typed(type, type + 4);
    put_bytes(typed, body);
    put_bytes(c, typed);
    put32be(c, crc32_bits(0, typed.data(), typed.size()));
    return c;
}

bytes zlib_stored(const bytes &data) {
    bytes z = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t n = std::min<size_t>(65535, data.size() - at);
        put8(z, at + n == data.size() ? 1 : 0);
        put16le(z, uint32_t(n));
        // A stored block repeats its length as a one's complement: 5 is followed by 0xFFFA.
        put16le(z, uint32_t(~n & 0xFFFF));
        put_bytes(z, bytes(data.begin() + long(at), data.begin() + long(at + n)));
        at += n;
    } while (at < data.size());
    // Adler-32: a single byte 5 makes both sums 6, giving 0x00060006.
    uint32_t a = 1, b = 0;
    for (uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32be(z, b << 16 | a);
    return z;
}

bytes png_rows(const bytes &pixels, uint32_t width, uint32_t height, uint32_t channels) {
    bytes rows;
    size_t stride = size_t(width) * channels;
    for (uint32_t y = 0; y < height; y++) {
        put8(rows, 0);
        put_bytes(rows, bytes(pixels.begin() + long(y * stride), pixels.begin() + long((y + 1) * stride)));
    }
    return rows;
}

bytes png_rows_filtered(const bytes &pixels, uint32_t width, uint32_t height, uint32_t channels, int filter) {
    bytes rows;
    size_t stride = size_t(width) * channels;
    for (uint32_t y = 0; y < height; y++) {
        int f = filter == 5 ? int(y % 5) : filter;
        put8(rows, uint8_t(f));
        const uint8_t *row = pixels.data() + y * stride, *up = y ? row - stride : nullptr;
        for (size_t i = 0; i < stride; i++) {
            // Left, above and upper-left neighbours count as 0 outside the picture. They are read
            // from the unfiltered pixels, as a decoder will have them restored by then.
            int a = i >= channels ? row[i - channels] : 0, b = up ? up[i] : 0;
            int c = up && i >= channels ? up[i - channels] : 0;
            int pred = 0;
            if (f == 1) pred = a;
            if (f == 2) pred = b;
            if (f == 3) pred = (a + b) / 2;
            if (f == 4) {
                int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
                // Paeth takes the neighbour nearest to p, ties going to a, then b. With a = 10, b
                // = 20, c = 12, p is 18 and the distances 8, 2 and 6 pick b.
                pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            put8(rows, uint8_t(row[i] - pred));
        }
    }
    return rows;
}

bytes png_file_parts(const png_header &h, const bytes &rows, int parts) {
    bytes whole = png_file(h, rows);
    bytes z = zlib_stored(rows);
    // Signature and IHDR are the first 33 bytes; the one IDAT follows.
    bytes f(whole.begin(), whole.begin() + 33);
    // The + 1 makes the parts cover the stream whatever the remainder: 20 bytes in 4 parts give 6,
    // 6, 6 and 2. parts must be at least 1.
    size_t per = z.size() / size_t(parts) + 1;
    for (int k = 0; k < parts; k++) {
        size_t from = std::min(z.size(), per * size_t(k)), to = std::min(z.size(), per * size_t(k + 1));
        put_bytes(f, png_chunk("IDAT", bytes(z.begin() + long(from), z.begin() + long(to))));
    }
    put_bytes(f, png_chunk("IEND", {}));
    return f;
}

bytes png_file(const png_header &h, const bytes &rows, const std::vector<bytes> &extra) {
    bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bytes ihdr;
    put32be(ihdr, h.width);
    put32be(ihdr, h.height);
    put8(ihdr, h.depth);
    put8(ihdr, h.colour);
    put8(ihdr, h.compression);
    put8(ihdr, h.filter);
    put8(ihdr, h.interlace);
    put_bytes(f, png_chunk("IHDR", ihdr));
    for (const bytes &c : extra) put_bytes(f, c);
    put_bytes(f, png_chunk("IDAT", zlib_stored(rows)));
    put_bytes(f, png_chunk("IEND", {}));
    return f;
}

}  // namespace tw
