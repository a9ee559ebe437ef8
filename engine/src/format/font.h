// The font reader: OpenType / TrueType files read from memory (sfnt directory, head, maxp, hhea,
// hmtx, cmap 4/6/12, glyf/loca or CFF version 1, kern and GPOS pair kerning) and the glyph
// rasteriser that turns one glyph into an 8-bit coverage bitmap. No font library is used.
// A font copies the caller's bytes and is immutable after opening; every query only reads it.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_font;

struct tarn_font_metrics {
    int units_per_em;
    int ascender;
    int descender;
    int line_gap;
    int glyph_count;
};

// One rendered glyph: width x height coverage bytes, row-major; left/top place the bitmap's
// top-left pixel relative to the glyph origin on the baseline, y downwards.
struct tarn_font_bitmap {
    int width;
    int height;
    int left;
    int top;
    uint8_t *pixels;
};

// Null on failure with the first problem's text in error (which starts as "" on every call).
tarn_font *tarn_font_open(const uint8_t *bytes, size_t length, char *error, size_t size);
void tarn_font_close(tarn_font *font);
tarn_font_metrics tarn_font_get_metrics(const tarn_font *font);
// Glyph 0 when the character is not mapped.
int tarn_font_glyph(const tarn_font *font, uint32_t code_point);
// Advance width in font units; 0 for a glyph out of range.
int tarn_font_advance(const tarn_font *font, int glyph);
// Horizontal adjustment between two glyphs in font units (GPOS pair kerning, else kern).
int tarn_font_kerning(const tarn_font *font, int left, int right);

// 1 with the bitmap (empty for a glyph without edges), 0 when the outline cannot be read, the
// size or x offset (0..1) is refused, the box passes 4096 pixels or memory fails.
int tarn_font_render(const tarn_font *font, int glyph, tarn_font_bitmap *bitmap, float pixel_size,
                     float x_offset);
void tarn_font_bitmap_free(tarn_font_bitmap *bitmap);
// The glyph's edges in pixels (x0, y0, x1, y1 each, y down), an array the caller frees with
// tarn_free; 0 with no array when the outline cannot be built.
int tarn_font_edges(const tarn_font *font, int glyph, float **edges, int *count, float pixel_size);
