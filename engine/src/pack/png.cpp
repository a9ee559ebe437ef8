// PNG reading and writing. Reading walks the chunks with every length checked against what is
// left and every CRC-32 checked, joins the image data, inflates it into a buffer of exactly the
// size the header gives, and undoes the row filters in place. Writing picks, row by row, the
// filter whose output has the smallest sum of magnitudes and writes one image-data chunk.
#include "pack/png.h"

#include "pack/crc32.h"
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "util/core.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// DEFLATE codes at most 258 bytes in two bits: image data claiming more is damage.
constexpr uint64_t max_expansion = 1032;

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Undoes the filters of rows of `stride` bytes (after each filter byte) into out; 0 on a filter
// byte above 4.
int unfilter(const uint8_t *in, uint8_t *out, uint32_t height, size_t stride, uint32_t bpp) {
    const uint8_t *prev = nullptr;
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *src = in + size_t(y) * (stride + 1);
        uint8_t filter = src[0];
        src++;
        uint8_t *row = out + size_t(y) * stride;
        switch (filter) {
        case 0:
            std::memcpy(row, src, stride);
            break;
        case 1:
            for (size_t i = 0; i < stride; i++) row[i] = uint8_t(src[i] + (i >= bpp ? row[i - bpp] : 0));
            break;
        case 2:
            for (size_t i = 0; i < stride; i++) row[i] = uint8_t(src[i] + (prev ? prev[i] : 0));
            break;
        case 3:
            for (size_t i = 0; i < stride; i++) {
                int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0;
                row[i] = uint8_t(src[i] + ((a + b) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < stride; i++) {
                int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0, c = prev && i >= bpp ? prev[i - bpp] : 0;
                row[i] = uint8_t(src[i] + paeth(a, b, c));
            }
            break;
        default:
            return 0;
        }
        prev = row;
    }
    return 1;
}

// A growing byte buffer; ok drops to 0 when memory runs out.
struct buffer {
    uint8_t *data = nullptr;
    size_t len = 0, cap = 0;
    int ok = 1;

    void add(const void *p, size_t n) {
        if (!ok) return;
        if (cap - len < n) {
            size_t c = cap ? cap : 1024;
            while (c - len < n) c *= 2;
            auto *grown = static_cast<uint8_t *>(tarn_realloc(data, c));
            if (!grown) {
                ok = 0;
                return;
            }
            data = grown;
            cap = c;
        }
        if (n) std::memcpy(data + len, p, n);
        len += n;
    }
    void chunk(const char *type, const uint8_t *body, size_t n) {
        uint8_t head[8];
        put_be32(head, uint32_t(n));
        std::memcpy(head + 4, type, 4);
        add(head, 8);
        add(body, n);
        uint32_t crc = tarn_crc32(tarn_crc32(0, type, 4), body, n);
        uint8_t tail[4];
        put_be32(tail, crc);
        add(tail, 4);
    }
};

int decode_fail(tarn_image *image, uint8_t *a, uint8_t *b) {
    tarn_free(a);
    tarn_free(b);
    std::memset(image, 0, sizeof *image);
    return 0;
}

}  // namespace

int tarn_png_decode(const uint8_t *bytes, size_t length, tarn_image *image) {
    if (!image) return 0;
    std::memset(image, 0, sizeof *image);
    if (!bytes || length < 8 || std::memcmp(bytes, signature, 8) != 0) return 0;
    uint32_t width = 0, height = 0, channels = 0;
    buffer idat;
    size_t at = 8;
    bool ended = false;
    while (length - at >= 12) {
        uint32_t n = be32(bytes + at);
        if (n > length - at - 12) return decode_fail(image, idat.data, nullptr);
        const uint8_t *type = bytes + at + 4, *body = bytes + at + 8;
        if (tarn_crc32(0, type, size_t(n) + 4) != be32(body + n)) return decode_fail(image, idat.data, nullptr);
        at += size_t(n) + 12;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (n != 13 || channels) return decode_fail(image, idat.data, nullptr);
            uint32_t w = be32(body), h = be32(body + 4);
            uint8_t depth = body[8], colour = body[9];
            if (depth != 8 || body[10] || body[11] || body[12]) return decode_fail(image, idat.data, nullptr);
            channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 6 ? 4 : 0;
            if (!channels || w < 1 || w > 65536 || h < 1 || h > 65536) return decode_fail(image, idat.data, nullptr);
            width = w;
            height = h;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            idat.add(body, n);
            if (!idat.ok) return decode_fail(image, idat.data, nullptr);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        } else if (!(type[0] & 0x20)) {
            return decode_fail(image, idat.data, nullptr);  // an unknown critical chunk, PLTE among them
        }
    }
    if (!ended || !channels || idat.len == 0) return decode_fail(image, idat.data, nullptr);
    size_t stride = 0, raw_size = 0;
    if (__builtin_mul_overflow(size_t(width), size_t(channels), &stride) ||
        __builtin_mul_overflow(stride + 1, size_t(height), &raw_size))
        return decode_fail(image, idat.data, nullptr);
    // The compressed data bounds what it can inflate to, so a tiny file cannot ask for gigabytes.
    if (raw_size > uint64_t(idat.len) * max_expansion) return decode_fail(image, idat.data, nullptr);
    auto *raw = static_cast<uint8_t *>(tarn_alloc(raw_size));
    size_t got = 0;
    if (!raw || !tarn_zlib_decompress(idat.data, idat.len, raw, raw_size, &got) || got != raw_size)
        return decode_fail(image, idat.data, raw);
    tarn_free(idat.data);
    auto *pixels = static_cast<uint8_t *>(tarn_alloc(stride * height));
    if (!pixels || !unfilter(raw, pixels, height, stride, channels)) return decode_fail(image, raw, pixels);
    tarn_free(raw);
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->pixels = pixels;
    return 1;
}

uint8_t *tarn_png_encode(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t channels, size_t *out_length) {
    if (!pixels || !width || !height || (channels != 1 && channels != 3 && channels != 4)) return nullptr;
    size_t stride = 0, raw_size = 0;
    if (__builtin_mul_overflow(size_t(width), size_t(channels), &stride) ||
        __builtin_mul_overflow(stride + 1, size_t(height), &raw_size))
        return nullptr;
    auto *raw = static_cast<uint8_t *>(tarn_alloc(raw_size));
    auto *trial = static_cast<uint8_t *>(tarn_alloc(stride));
    if (!raw || !trial) {
        tarn_free(raw);
        tarn_free(trial);
        return nullptr;
    }
    const uint32_t bpp = channels;
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *row = pixels + size_t(y) * stride, *prev = y ? row - stride : nullptr;
        uint8_t *dst = raw + size_t(y) * (stride + 1);
        uint64_t best_cost = UINT64_MAX;
        for (int f = 0; f < 5; f++) {
            uint64_t cost = 0;
            for (size_t i = 0; i < stride; i++) {
                int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0, c = prev && i >= bpp ? prev[i - bpp] : 0;
                int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) >> 1 : paeth(a, b, c);
                uint8_t v = uint8_t(row[i] - pred);
                trial[i] = v;
                cost += v > 127 ? 256 - v : v;
            }
            if (cost < best_cost) {
                best_cost = cost;
                dst[0] = uint8_t(f);
                std::memcpy(dst + 1, trial, stride);
            }
        }
    }
    tarn_free(trial);
    size_t zlen = 0;
    uint8_t *z = tarn_zlib_compress(raw, raw_size, &zlen);
    tarn_free(raw);
    if (!z || zlen > UINT32_MAX - 12) {
        tarn_free(z);
        return nullptr;
    }
    buffer out;
    out.add(signature, 8);
    uint8_t ihdr[13];
    put_be32(ihdr, width);
    put_be32(ihdr + 4, height);
    ihdr[8] = 8;
    ihdr[9] = uint8_t(channels == 1 ? 0 : channels == 3 ? 2 : 6);
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    out.chunk("IHDR", ihdr, 13);
    out.chunk("IDAT", z, zlen);
    out.chunk("IEND", nullptr, 0);
    tarn_free(z);
    if (!out.ok) {
        tarn_free(out.data);
        return nullptr;
    }
    if (out_length) *out_length = out.len;
    return out.data;
}

void tarn_console_to_rgba(uint16_t c, uint8_t *rgba) {
    for (int k = 0; k < 3; k++) {
        uint32_t v = (c >> (5 * k)) & 31;
        rgba[k] = uint8_t((v << 3) | (v >> 2));
    }
    rgba[3] = c == 0 ? 0 : (c & 0x8000) ? 254 : 255;
}

uint16_t tarn_rgba_to_console(const uint8_t *rgba) {
    if (rgba[3] == 0) return 0;
    uint32_t c = uint32_t(rgba[0] >> 3) | uint32_t(rgba[1] >> 3) << 5 | uint32_t(rgba[2] >> 3) << 10;
    if (rgba[3] == 254) c |= 0x8000;
    return uint16_t(c);
}

int tarn_texture_encode(const tarn_texture *t, tarn_texture_png *out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!t || !t->width || !t->height) return 0;
    if (t->kind == TARN_TEXTURE_RGBA) {
        if (!t->pixels) return 0;
        out->image = tarn_png_encode(t->pixels, t->width, t->height, 4, &out->image_length);
        if (!out->image) std::memset(out, 0, sizeof *out);
        return out->image != nullptr;
    }
    if (t->kind != TARN_TEXTURE_INDEXED || !t->indices || !t->palettes || !t->palette_count) return 0;
    size_t colours = size_t(t->palette_count) * TARN_PALETTE_COLOURS;
    auto *rgba = static_cast<uint8_t *>(tarn_alloc(colours * 4));
    if (rgba) {
        for (size_t i = 0; i < colours; i++) tarn_console_to_rgba(t->palettes[i], rgba + 4 * i);
        out->image = tarn_png_encode(t->indices, t->width, t->height, 1, &out->image_length);
        out->palette = tarn_png_encode(rgba, TARN_PALETTE_COLOURS, t->palette_count, 4, &out->palette_length);
        tarn_free(rgba);
    }
    if (!out->image || !out->palette) {
        tarn_free(out->image);
        tarn_free(out->palette);
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    return 1;
}

int tarn_texture_decode(const uint8_t *png, size_t png_length, const uint8_t *palette_png, size_t palette_length,
                        tarn_texture *t) {
    if (!t) return 0;
    std::memset(t, 0, sizeof *t);
    tarn_image img;
    if (!tarn_png_decode(png, png_length, &img)) return 0;
    if (!palette_png) {
        if (img.channels != 4) {
            tarn_free(img.pixels);
            return 0;
        }
        t->width = img.width;
        t->height = img.height;
        t->kind = TARN_TEXTURE_RGBA;
        t->pixels = img.pixels;
        return 1;
    }
    tarn_image pal;
    if (img.channels != 1 || !tarn_png_decode(palette_png, palette_length, &pal)) {
        tarn_free(img.pixels);
        return 0;
    }
    uint16_t *colours = nullptr;
    if (pal.channels == 4 && pal.width == TARN_PALETTE_COLOURS)
        colours = static_cast<uint16_t *>(tarn_alloc(sizeof(uint16_t) * TARN_PALETTE_COLOURS * pal.height));
    if (!colours) {
        tarn_free(img.pixels);
        tarn_free(pal.pixels);
        return 0;
    }
    for (size_t i = 0; i < size_t(TARN_PALETTE_COLOURS) * pal.height; i++) colours[i] = tarn_rgba_to_console(pal.pixels + 4 * i);
    tarn_free(pal.pixels);
    t->width = img.width;
    t->height = img.height;
    t->kind = TARN_TEXTURE_INDEXED;
    t->indices = img.pixels;
    t->palette_count = pal.height;
    t->palettes = colours;
    return 1;
}
