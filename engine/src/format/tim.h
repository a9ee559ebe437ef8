// The console's TIM images: an optional colour table (CLUT) block and an image block of 16-bit
// units in one of four pixel modes. Parsing checks every block against the given bytes; decoding
// makes a tarn_texture (indexed with palettes for the 4- and 8-bit modes, RGBA for the direct ones).
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/texture.h"

enum { TIM_MAGIC = 0x10, TIM_HAS_CLUT = 8 };

struct tarn_tim {
    uint32_t flags;
    int mode;              // 0 4-bit, 1 8-bit, 2 16-bit, 3 24-bit
    int has_clut;
    uint32_t clut_length;  // the colour table block's length word
    uint16_t clut_w;       // colours per row
    uint16_t clut_h;       // rows
    const uint8_t *clut;   // clut_w x clut_h console colours, little-endian
    uint16_t image_x;      // the image's place in video memory
    uint16_t image_y;
    uint16_t image_w;      // in 16-bit units
    uint16_t image_h;      // rows
    const uint8_t *data;   // image_w x image_h 16-bit units
};

// 1 and the parsed blocks (pointing into the bytes) when the TIM is well formed.
int tim_parse(const uint8_t *bytes, size_t size, tarn_tim *out);
// 1 and a texture the caller owns; 0 with the texture zeroed.
int tarn_tim_decode(const uint8_t *bytes, size_t size, tarn_texture *texture);
// The image as RGBA through colour-table row `palette_row` (modes 0, 1 and 2; mode 3 gives 0):
// the bytes written, whole pixels only, at most `capacity`.
size_t tim_decode_rgba(const tarn_tim *parsed, uint32_t palette_row, uint8_t *out, size_t capacity);
// The image width in pixels for a mode and a width in 16-bit units.
uint32_t tim_pixel_width(int mode, uint32_t units);
