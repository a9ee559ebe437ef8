// What the font reader and the rasteriser share inside this room: the font record and the edge
// list that both the TrueType decoder and the CFF charstring interpreter fill.
#pragma once
#include <cstdint>

#include "format/font.h"

struct font_index {
    uint32_t count;
    uint32_t offsize;
    uint32_t offsets;  // position of the offset array
    uint32_t data;     // position of the byte before the first entry's data (offsets are 1-based)
    uint32_t end;
};

enum { FONT_MAX_FDS = 256, FONT_MAX_KERN_LOOKUPS = 256 };

struct tarn_font {
    uint8_t *data;
    uint32_t length;
    uint32_t glyf, glyf_len, loca, loca_len, hmtx, hmtx_len, kern, kern_len;
    uint32_t cmap, cmap_len;
    int cmap_format;
    int upem, long_loca, glyph_count, hmetrics, ascender, descender, line_gap;
    int truetype, cff;
    font_index gsubrs, charstrings;
    int fd_count;
    font_index subrs[FONT_MAX_FDS];
    uint32_t fdselect;
    int fdselect_format;
    uint32_t cff_end;
    uint32_t gpos, gpos_len, lookup_list;
    int kern_lookup_count;
    uint16_t kern_lookups[FONT_MAX_KERN_LOOKUPS];
};

// 2 x 3 transform: (x, y) -> (tx + a x + c y, ty + b x + d y).
struct font_xform {
    float a, b, c, d, tx, ty;
};

struct font_edges {
    float *v;  // x0, y0, x1, y1 per edge
    int count;
    int cap;  // in floats
    int failed;
};

struct font_pt {
    float x, y;
};

void font_edge(font_edges *list, float x0, float y0, float x1, float y1);
void font_cubic(font_edges *list, font_pt p0, font_pt p1, font_pt p2, font_pt p3);
// Runs the glyph's Type 2 charstring and appends its transformed outline; 0 when it fails.
int font_cff_outline(const tarn_font *font, int glyph, const font_xform &xf, font_edges *list);
