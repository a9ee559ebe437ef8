// The engine's PNG codec, for the narrow slice it needs: 8-bit greyscale, RGB and RGBA, not
// interlaced, and the mapping between textures and PNG files (an RGBA texture is one RGBA PNG; an
// indexed texture is a greyscale PNG of its indices plus a palette PNG 256 pixels wide, one row
// per palette). Every chunk's length and CRC-32 is checked and the image data must inflate to
// exactly the rows the header promises; the pixel buffer is sized only after the compressed data
// proved it can hold that much. Failures are silent: the caller reports.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/image.h"
#include "format/texture.h"

// The two files of a texture; palette is null for an RGBA texture. Owned by the caller.
struct tarn_texture_png {
    uint8_t *image;
    size_t image_length;
    uint8_t *palette;
    size_t palette_length;
};

// 1 and the image (pixels owned by the caller), else 0 with the image zeroed.
int tarn_png_decode(const uint8_t *bytes, size_t length, tarn_image *image);
// A new PNG file of the pixels (channels 1, 3 or 4), or null.
uint8_t *tarn_png_encode(const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t channels, size_t *out_length);

int tarn_texture_encode(const tarn_texture *texture, tarn_texture_png *out);
// palette_png may be null: then the image must be RGBA.
int tarn_texture_decode(const uint8_t *png, size_t png_length, const uint8_t *palette_png, size_t palette_length,
                        tarn_texture *texture);

// Console colour (5 bits a component, bit 15 semi-transparency) to RGBA and back; exact inverses.
void tarn_console_to_rgba(uint16_t colour, uint8_t *rgba);
