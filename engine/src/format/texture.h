// The decoded texture every part of the engine hands around: an image either as 8-bit palette
// indices with the console's 256-colour palettes, or as RGBA pixels. Whoever holds a texture owns
// its buffers and ends it with tarn_texture_free; the renderer only writes the id.
#pragma once
#include <cstdint>

enum tarn_texture_kind : uint8_t { TARN_TEXTURE_INDEXED = 0, TARN_TEXTURE_RGBA = 1 };

// A console colour is 16 bits: red in bits 0-4, green 5-9, blue 10-14, bit 15 semi-transparency.
constexpr int TARN_PALETTE_COLOURS = 256;

struct tarn_texture {
    uint32_t id;             // 0 until the renderer registers the texture, then its registry number
    uint32_t width;          // pixels
    uint32_t height;         // rows
    uint8_t kind;            // tarn_texture_kind
    uint8_t *indices;        // kind 0: width x height palette indices, rows top to bottom
    uint8_t *pixels;         // kind 1: width x height x 4 bytes R, G, B, A
    uint32_t palette_count;  // kind 0: rows of 256 console colours in palettes
    uint16_t *palettes;      // kind 0: palette_count x 256 console colours
};

// Frees indices, pixels and palettes and zeroes the record; a null texture is accepted.
void tarn_texture_free(tarn_texture *texture);
