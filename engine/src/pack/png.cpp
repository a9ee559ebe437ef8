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
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The plain per-byte filters; prev is null on the first row.
void unfilter_plain(uint8_t filter, const uint8_t *src, uint8_t *row, const uint8_t *prev, size_t stride,
                    uint32_t bpp) {
    switch (filter) {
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
    default:
        for (size_t i = 0; i < stride; i++) {
            int a = i >= bpp ? row[i - bpp] : 0, b = prev ? prev[i] : 0, c = prev && i >= bpp ? prev[i - bpp] : 0;
            row[i] = uint8_t(src[i] + paeth(a, b, c));
        }
        break;
    }
}

#ifdef __SSE2__
// Wide steps: Up sixteen bytes at a time; Sub, Average and Paeth a whole 3- or 4-byte pixel at a
// time, each pixel's bytes in the lanes of one register. A pixel is read whole before it is
// written, which keeps the in-place unfiltering below sound.
// A 3-byte pixel is put together from a 2-byte and a 1-byte access in registers: going through
// memory the pieces would stall the 4-byte read that follows them.
template <uint32_t BPP>
inline __m128i load_pixel(const uint8_t *p) {
    uint32_t v;
    if constexpr (BPP == 4) {
        std::memcpy(&v, p, 4);
    } else {
        uint16_t lo;
        std::memcpy(&lo, p, 2);
        v = uint32_t(lo) | uint32_t(p[2]) << 16;
    }
    return _mm_cvtsi32_si128(int(v));
}

template <uint32_t BPP>
inline void store_pixel(uint8_t *p, __m128i v) {
    uint32_t w = uint32_t(_mm_cvtsi128_si32(v));
    if constexpr (BPP == 4) {
        std::memcpy(p, &w, 4);
    } else {
        uint16_t lo = uint16_t(w);
        std::memcpy(p, &lo, 2);
        p[2] = uint8_t(w >> 16);
    }
}

void up_wide(const uint8_t *src, uint8_t *row, const uint8_t *prev, size_t stride) {
    size_t i = 0;
    for (; i + 16 <= stride; i += 16) {
        __m128i x = _mm_loadu_si128((const __m128i *)(src + i));
        __m128i b = _mm_loadu_si128((const __m128i *)(prev + i));
        _mm_storeu_si128((__m128i *)(row + i), _mm_add_epi8(x, b));
    }
    for (; i < stride; i++) row[i] = uint8_t(src[i] + prev[i]);
}

template <uint32_t BPP>
void sub_wide(const uint8_t *src, uint8_t *row, size_t stride) {
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < stride; i += BPP) {
        a = _mm_add_epi8(load_pixel<BPP>(src + i), a);
        store_pixel<BPP>(row + i, a);
    }
}

template <uint32_t BPP>
void average_wide(const uint8_t *src, uint8_t *row, const uint8_t *prev, size_t stride) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i < stride; i += BPP) {
        __m128i b = load_pixel<BPP>(prev + i);
        // (a + b) >> 1 without carries: the rounded-up mean less the dropped low bit.
        __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load_pixel<BPP>(src + i), mean);
        store_pixel<BPP>(row + i, a);
    }
}

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i pick(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <uint32_t BPP>
void paeth_wide(const uint8_t *src, uint8_t *row, const uint8_t *prev, size_t stride) {
    const __m128i zero = _mm_setzero_si128();
    __m128i a = zero, c = zero;  // left and upper left, widened to 16 bits
    for (size_t i = 0; i < stride; i += BPP) {
        __m128i b = _mm_unpacklo_epi8(load_pixel<BPP>(prev + i), zero);
        // With p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |b - c + a - c|.
        __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c);
        __m128i pc = abs16(_mm_add_epi16(pa, pb));
        pa = abs16(pa);
        pb = abs16(pb);
        // Ties go to a, then b, as the scalar rule has it.
        __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        __m128i pred = pick(_mm_cmpeq_epi16(least, pa), a, pick(_mm_cmpeq_epi16(least, pb), b, c));
        __m128i x = _mm_add_epi8(load_pixel<BPP>(src + i), _mm_packus_epi16(pred, zero));
        store_pixel<BPP>(row + i, x);
        c = b;
        a = _mm_unpacklo_epi8(x, zero);
    }
}
#endif

// Undoes the filters in place in buf, which holds `height` rows of a filter byte and `stride`
// bytes each: row y's pixels end up at y * stride, left of where its filtered bytes were, and
// every byte is read before anything is written over it. 0 on a filter byte above 4.
int unfilter(uint8_t *buf, uint32_t height, size_t stride, uint32_t bpp) {
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *src = buf + size_t(y) * (stride + 1) + 1;
        uint8_t filter = src[-1];
        uint8_t *row = buf + size_t(y) * stride;
        const uint8_t *prev = y ? row - stride : nullptr;
        if (filter > 4) return 0;
        if (filter == 0 || (filter == 2 && !prev)) {
            std::memmove(row, src, stride);
            continue;
        }
#ifdef __SSE2__
        if (filter == 2) {
            up_wide(src, row, prev, stride);
            continue;
        }
        if (bpp == 3 || bpp == 4) {
            bool four = bpp == 4;
            if (filter == 1 || (filter == 4 && !prev)) {  // Paeth over a zero row is Sub
                four ? sub_wide<4>(src, row, stride) : sub_wide<3>(src, row, stride);
                continue;
            }
            if (prev && filter == 3) {
                four ? average_wide<4>(src, row, prev, stride) : average_wide<3>(src, row, prev, stride);
                continue;
            }
            if (prev && filter == 4) {
                four ? paeth_wide<4>(src, row, prev, stride) : paeth_wide<3>(src, row, prev, stride);
                continue;
            }
        }
#endif
        unfilter_plain(filter, src, row, prev, stride, bpp);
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
    // The chunks are checked in one walk; the image data is used where it lies when it is one
    // chunk, and joined into one buffer of the summed size otherwise.
    const uint8_t *first_idat = nullptr;
    size_t idat_len = 0, idat_chunks = 0;
    size_t at = 8;
    bool ended = false;
    while (length - at >= 12) {
        uint32_t n = be32(bytes + at);
        if (n > length - at - 12) return decode_fail(image, nullptr, nullptr);
        const uint8_t *type = bytes + at + 4, *body = bytes + at + 8;
        if (tarn_crc32(0, type, size_t(n) + 4) != be32(body + n)) return decode_fail(image, nullptr, nullptr);
        at += size_t(n) + 12;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (n != 13 || channels) return decode_fail(image, nullptr, nullptr);
            uint32_t w = be32(body), h = be32(body + 4);
            uint8_t depth = body[8], colour = body[9];
            if (depth != 8 || body[10] || body[11] || body[12]) return decode_fail(image, nullptr, nullptr);
            channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 6 ? 4 : 0;
            if (!channels || w < 1 || w > 65536 || h < 1 || h > 65536) return decode_fail(image, nullptr, nullptr);
            width = w;
            height = h;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!first_idat) first_idat = bytes + at - n - 12;
            idat_len += n;
            idat_chunks++;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        } else if (!(type[0] & 0x20)) {
            return decode_fail(image, nullptr, nullptr);  // an unknown critical chunk, PLTE among them
        }
    }
    if (!ended || !channels || idat_len == 0) return decode_fail(image, nullptr, nullptr);
    size_t stride = 0, raw_size = 0;
    if (__builtin_mul_overflow(size_t(width), size_t(channels), &stride) ||
        __builtin_mul_overflow(stride + 1, size_t(height), &raw_size))
        return decode_fail(image, nullptr, nullptr);
    // The compressed data bounds what it can inflate to, so a tiny file cannot ask for gigabytes.
    if (raw_size > uint64_t(idat_len) * max_expansion) return decode_fail(image, nullptr, nullptr);
    uint8_t *joined = nullptr;
    const uint8_t *z = first_idat + 8;
    if (idat_chunks > 1) {
        joined = static_cast<uint8_t *>(tarn_alloc(idat_len));
        if (!joined) return decode_fail(image, nullptr, nullptr);
        size_t put = 0;
        for (const uint8_t *c = first_idat; put < idat_len;) {
            uint32_t n = be32(c);
            if (std::memcmp(c + 4, "IDAT", 4) == 0) {
                std::memcpy(joined + put, c + 8, n);
                put += n;
            }
            c += size_t(n) + 12;
        }
        z = joined;
    }
    // One buffer sized from the header takes the inflated rows and then, unfiltered in place, the
    // pixels; it is trimmed to the pixels at the end.
    auto *raw = static_cast<uint8_t *>(tarn_alloc(raw_size));
    size_t got = 0;
    if (!raw || !tarn_zlib_decompress(z, idat_len, raw, raw_size, &got) || got != raw_size)
        return decode_fail(image, joined, raw);
    tarn_free(joined);
    if (!unfilter(raw, height, stride, channels)) return decode_fail(image, raw, nullptr);
    auto *pixels = static_cast<uint8_t *>(tarn_realloc(raw, stride * height));
    image->width = width;
    image->height = height;
    image->channels = channels;
    image->pixels = pixels ? pixels : raw;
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

static uint16_t tarn_rgba_to_console(const uint8_t *rgba) {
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
