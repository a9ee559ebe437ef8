// Tiny OpenType fonts for the font reader's tests: an sfnt directory around tables built here
// (head, maxp, hhea, hmtx, cmap 4 / 6 / 12, glyf with short or long loca, kern, GPOS pair kerning
// behind an Extension lookup, CFF with subroutines, CID-keyed CFF with FDSelect 0 or 3).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct font_table {
    std::string tag;
    bytes data;
};
// The directory (tables in the order given) followed by the tables, each padded to 4 bytes.
bytes font_sfnt(uint32_t magic, const std::vector<font_table> &tables);

bytes font_head(int units_per_em, int long_loca);
bytes font_maxp(int glyph_count);
bytes font_hhea(int ascender, int descender, int line_gap, int hmetrics);
bytes font_hmtx(const std::vector<int> &advances);

// One subtable per call; (code point, glyph) pairs in ascending code point order.
using font_map = std::vector<std::pair<uint32_t, int>>;
bytes font_cmap4(const font_map &map);  // one segment per pair (idDelta), plus the 0xFFFF end
bytes font_cmap4_array(const font_map &map);  // one segment with idRangeOffset into the glyph array
bytes font_cmap6(uint32_t first, const std::vector<int> &glyphs);
bytes font_cmap12(const font_map &map);
struct font_cmap_record {
    int platform;
    int encoding;
    bytes subtable;
};
bytes font_cmap(const std::vector<font_cmap_record> &records);

struct font_point {
    int x, y;
    int on;
};
using font_contour = std::vector<font_point>;
bytes font_simple_glyph(const std::vector<font_contour> &contours);
struct font_component {
    int glyph;
    int a1, a2;             // offset (xy) or point numbers
    int xy = 1;             // ARGS_ARE_XY_VALUES
    int words = 1;          // 16-bit arguments
    float scale[4] = {0, 0, 0, 0};  // xx, yx... as a 2 x 2 (set scale_kind)
    int scale_kind = 0;     // 0 none, 1 one value, 2 x and y, 3 two by two
    int scaled_offset = 0;  // SCALED_COMPONENT_OFFSET
};
bytes font_composite_glyph(const std::vector<font_component> &components);
// glyf and loca for the glyphs; long offsets when long_loca.
void font_glyf(const std::vector<bytes> &glyphs, int long_loca, bytes *glyf, bytes *loca);

struct font_kern_pair {
    int left, right, value;
};
bytes font_kern(const std::vector<font_kern_pair> &pairs);
// GPOS with a "kern" feature: lookup 0 an Extension (type 9) wrapping a format 1 pair subtable of
// the pairs; lookup 1 a format 2 class subtable putting class_left glyphs against class_right
// glyphs with class_value (omitted when both lists are empty).
bytes font_gpos(const std::vector<font_kern_pair> &pairs, const std::vector<int> &class_left,
                const std::vector<int> &class_right, int class_value);

// CFF: one charstring per glyph (Type 2 bytes), global and local subroutines.
bytes font_cff(const std::vector<bytes> &charstrings, const std::vector<bytes> &gsubrs,
               const std::vector<bytes> &lsubrs);
// CID-keyed CFF: each glyph's font DICT from fd_of_glyph, FDSelect in format 0 or 3, one local
// subroutine list per font DICT.
bytes font_cff_cid(const std::vector<bytes> &charstrings, const std::vector<bytes> &gsubrs,
                   const std::vector<std::vector<bytes>> &lsubrs, const std::vector<int> &fd_of_glyph,
                   int fdselect_format);
// Type 2 charstring number encoding (the 1-, 2- and 3-byte integer forms).
void font_cs_num(bytes &b, int v);

// A whole TrueType font: glyphs with advances, a format 4 cmap of the map (and a format 12 one
// too when the map reaches past 0xFFFF), optional kern and GPOS tables.
struct font_tt {
    int units_per_em = 1000;
    int long_loca = 0;
    std::vector<bytes> glyphs;
    std::vector<int> advances;
    font_map map;
    bytes kern;
    bytes gpos;
};
bytes font_truetype(const font_tt &spec);
// A CFF-flavoured ("OTTO") font around the given CFF table.
bytes font_opentype_cff(const bytes &cff, int glyph_count, const font_map &map, int units_per_em = 1000);

}  // namespace tw
