/*
 * Writes 8-bit pixels as a PNG whose zlib stream holds only stored blocks. png_stored() puts a
 * zero filter byte before each row, cuts the result into blocks, appends the Adler-32 and wraps it
 * in chunks; png_from_words() unpacks words to RGB bytes and hands them to it.
 */
#include "writers/png_stored.h"

#include "pack/crc32.h"

#include <cstring>

namespace tw {
namespace {

void be32(std::vector<uint8_t> &o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) o.push_back((uint8_t)(v >> s));
}

void chunk(std::vector<uint8_t> &o, const char *type, const std::vector<uint8_t> &data) {
    be32(o, (uint32_t)data.size());
    // The CRC covers the type and the data but not the length, so its start is noted after the
    // length is written.
    size_t at = o.size();
    o.insert(o.end(), type, type + 4);
    o.insert(o.end(), data.begin(), data.end());
    be32(o, tarn_crc32(0, o.data() + at, o.size() - at));
}

}  // namespace

std::vector<uint8_t> png_stored(const uint8_t *pixels, uint32_t width, uint32_t height, int channels) {
    std::vector<uint8_t> raw;
    size_t row = (size_t)width * channels;
    for (uint32_t y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels + y * row, pixels + (y + 1) * row);
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // A stored block holds at most 65535 bytes: 70000 raw bytes give blocks of 65535 and 4465, the
    // second marked final. With no rows the loop still writes one empty final block.
    do {
        size_t n = raw.size() - at > 65535 ? 65535 : raw.size() - at;
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back((uint8_t)n);
        z.push_back((uint8_t)(n >> 8));
        z.push_back((uint8_t)~n);
        z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    be32(z, tarn_adler32(1, raw.data(), raw.size()));

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr.push_back(8);
    // Colour type 6 is RGBA and 2 is RGB, so channels must be 3 or 4.
    ihdr.push_back(channels == 4 ? 6 : 2);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> png_from_words(const uint32_t *words, uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        rgb[3 * i] = (uint8_t)(words[i] >> 16);
        rgb[3 * i + 1] = (uint8_t)(words[i] >> 8);
        rgb[3 * i + 2] = (uint8_t)words[i];
    }
    return png_stored(rgb.data(), width, height, 3);
}

}  // namespace tw
