// TIM parsing and decoding. Bounds are checked in 64-bit arithmetic so a block length word near
// 4 GiB cannot wrap an offset back into the buffer.
#include "format/tim.h"

#include <cstring>

#include "format/bytes.h"
#include "util/core.h"

namespace {

// A console colour as RGBA: 5-bit components widened by repeating their top bits; alpha 0 for the
// all-zero colour (the console draws it transparent), 254 with the semi-transparency bit.
void colour_rgba(uint16_t c, uint8_t *out) {
    uint32_t r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    // The top three bits refill the low end, so 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 =
    // 132; a plain shift would stop at 248.
    out[0] = (uint8_t)((r << 3) | (r >> 2));
    out[1] = (uint8_t)((g << 3) | (g >> 2));
    out[2] = (uint8_t)((b << 3) | (b >> 2));
    // The whole word is tested, so 0x8000 is black with alpha 254 while 0 is fully transparent.
    out[3] = c == 0 ? 0 : (c & 0x8000) ? 254 : 255;
}

}  // namespace

uint32_t tim_pixel_width(int mode, uint32_t units) {
    switch (mode) {
    case 0: return units * 4;
    case 1: return units * 2;
    case 2: return units;
    // Three bytes per pixel, rounded down: 5 units are 10 bytes, which hold 3 pixels and one byte
    // of padding.
    default: return units * 2 / 3;
    }
}

// Works on a local record and copies it out only after every check has passed, so a failure leaves
// the output zeroed. The clut and data pointers borrow from the input, which must outlive the
// record.
int tim_parse(const uint8_t *bytes, size_t size, tarn_tim *out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!bytes || size < 8 || rd_u32le(bytes) != TIM_MAGIC) return 0;
    tarn_tim t{};
    t.flags = rd_u32le(bytes + 4);
    t.mode = (int)(t.flags & 3);
    uint64_t image = 8;
    if (t.flags & TIM_HAS_CLUT) {
        if (size < 20) return 0;
        t.has_clut = 1;
        t.clut_length = rd_u32le(bytes + 8);
        t.clut_w = rd_u16le(bytes + 16);
        t.clut_h = rd_u16le(bytes + 18);
        // The 2ull comes first to make the product 64-bit; two 16-bit sizes multiplied as int
        // could overflow.
        if ((uint64_t)size < 20 + 2ull * t.clut_w * t.clut_h) return 0;
        t.clut = bytes + 20;
        // The length word, not the table's dimensions, decides where the image block starts.
        image = 8 + (uint64_t)t.clut_length;
    }
    if (image + 12 > size) return 0;
    const uint8_t *blk = bytes + image;
    t.image_x = rd_u16le(blk + 4);
    t.image_y = rd_u16le(blk + 6);
    t.image_w = rd_u16le(blk + 8);
    t.image_h = rd_u16le(blk + 10);
    if (t.image_w == 0 || t.image_h == 0) return 0;
    // The extent comes from width and height; the image block's own length word is not consulted.
    if (image + 12 + 2ull * t.image_w * t.image_h > size) return 0;
    t.data = blk + 12;
    *out = t;
    return 1;
}

int tarn_tim_decode(const uint8_t *bytes, size_t size, tarn_texture *texture) {
    if (!texture) return 0;
    // Buffers the record already holds are not freed here, so a texture in use must go through
    // tarn_texture_free first.
    std::memset(texture, 0, sizeof *texture);
    tarn_tim t;
    if (!tim_parse(bytes, size, &t)) return 0;
    uint32_t w = tim_pixel_width(t.mode, t.image_w), h = t.image_h;
    // A 24-bit image one unit wide passes the parser but holds no whole pixel.
    if (w == 0 || h == 0) return 0;
    // Rows advance by their stored bytes rather than by pixels, which skips the padding of 24-bit
    // rows.
    size_t row_bytes = 2 * (size_t)t.image_w;
    size_t count = (size_t)w * h;
    if (t.mode >= 2) {
        auto *px = static_cast<uint8_t *>(tarn_alloc(count * 4));
        if (!px) return 0;
        for (uint32_t y = 0; y < h; y++) {
            const uint8_t *row = t.data + y * row_bytes;
            uint8_t *o = px + (size_t)y * w * 4;
            for (uint32_t x = 0; x < w; x++, o += 4) {
                if (t.mode == 2) {
                    colour_rgba(rd_u16le(row + 2 * x), o);
                } else {
                    std::memcpy(o, row + 3 * x, 3);
                    // 24-bit pixels carry no transparency bit, so even black is opaque here.
                    o[3] = 255;
                }
            }
        }
        texture->kind = TARN_TEXTURE_RGBA;
        texture->pixels = px;
    } else {
        // The parser accepts an indexed image without a colour table, so it is refused here.
        if (!t.has_clut || t.clut_w == 0 || t.clut_h == 0) return 0;
        auto *idx = static_cast<uint8_t *>(tarn_alloc(count));
        // Zeroed because a 16-colour row fills only entries 0-15; the other 240 must read as the
        // transparent colour.
        auto *pal = static_cast<uint16_t *>(tarn_calloc((size_t)t.clut_h * TARN_PALETTE_COLOURS, 2));
        if (!idx || !pal) {
            tarn_free(idx);
            tarn_free(pal);
            return 0;
        }
        for (uint32_t y = 0; y < h; y++) {
            const uint8_t *row = t.data + y * row_bytes;
            uint8_t *o = idx + (size_t)y * w;
            if (t.mode == 1) {
                std::memcpy(o, row, w);
            } else {
                // The width is a multiple of 4 in this mode, so writing pairs stays inside the
                // row. The low half is the left pixel: 0x21 gives 1, then 2.
                for (uint32_t x = 0; x < w; x += 2) {
                    o[x] = row[x / 2] & 15;
                    o[x + 1] = row[x / 2] >> 4;
                }
            }
        }
        // Rows wider than 256 colours are cut. Source rows are clut_w apart and output rows 256
        // apart: with 16 colours, row 1 colour 3 moves from entry 19 to 259.
        uint32_t used = t.clut_w < TARN_PALETTE_COLOURS ? t.clut_w : TARN_PALETTE_COLOURS;
        for (uint32_t r = 0; r < t.clut_h; r++)
            for (uint32_t i = 0; i < used; i++)
                pal[r * TARN_PALETTE_COLOURS + i] = rd_u16le(t.clut + 2 * ((size_t)r * t.clut_w + i));
        texture->kind = TARN_TEXTURE_INDEXED;
        texture->indices = idx;
        texture->palettes = pal;
        texture->palette_count = t.clut_h;
    }
    texture->width = w;
    texture->height = h;
    return 1;
}

size_t tim_decode_rgba(const tarn_tim *t, uint32_t palette_row, uint8_t *out, size_t capacity) {
    if (!t || !t->data || !out || t->mode > 2) return 0;
    if (t->mode < 2 && (!t->has_clut || palette_row >= t->clut_h)) return 0;
    uint32_t w = tim_pixel_width(t->mode, t->image_w), h = t->image_h;
    size_t row_bytes = 2 * (size_t)t->image_w;
    size_t table = (size_t)t->clut_w * t->clut_h;
    size_t written = 0;
    for (uint32_t y = 0; y < h; y++) {
        const uint8_t *row = t->data + y * row_bytes;
        for (uint32_t x = 0; x < w; x++) {
            // written never exceeds capacity, so the subtraction cannot wrap; a capacity of 10
            // yields two pixels, 8 bytes.
            if (capacity - written < 4) return written;
            uint8_t *o = out + written;
            if (t->mode == 2) {
                colour_rgba(rd_u16le(row + 2 * x), o);
            } else {
                uint32_t index = t->mode == 1 ? row[x] : (x & 1 ? row[x / 2] >> 4 : row[x / 2] & 15);
                // The bound is the whole table, not the row: with two rows of 16, index 20 in row
                // 0 reads row 1 colour 4, and index 40 gives transparent zeros.
                size_t at = (size_t)palette_row * t->clut_w + index;
                if (at >= table)
                    std::memset(o, 0, 4);
                else
                    colour_rgba(rd_u16le(t->clut + 2 * at), o);
            }
            written += 4;
        }
    }
    return written;
}
