// Seeds for the font fuzzer: a TrueType font with simple and composite glyphs, kern and GPOS
// tables, and CFF and CID-keyed CFF fonts with subroutines.
#include "writers/font_writer.h"
#include "writers/seeds.h"

using namespace tw;

int main(int argc, char **argv) {
    font_tt t;
    font_contour square = {{0, 0, 1}, {0, 500, 1}, {500, 500, 0}, {500, 0, 1}};
    font_component scaled{1, 100, 50};
    scaled.scale_kind = 3;
    scaled.scale[0] = 0.5f;
    scaled.scale[3] = 0.75f;
    font_component matched{1, 2, 0};
    matched.xy = 0;
    t.glyphs = {{}, font_simple_glyph({square}), font_composite_glyph({{1, 0, 0}, matched}),
                font_composite_glyph({scaled})};
    t.advances = {300, 600, 600, 600};
    t.map = {{' ', 0}, {'A', 1}, {'a', 2}, {0xe9, 3}, {0x1f600, 1}};
    t.kern = font_kern({{1, 2, -30}});
    bytes tt = font_truetype(t);
    t.gpos = font_gpos({{1, 2, -40}}, {2, 3}, {1}, -20);
    t.long_loca = 1;
    bytes gpos = font_truetype(t);
    bytes box = {139, 139, 21, 0xf7, 0x88, 6, 0xf7, 0x88, 7, 0xfb, 0x88, 6, 14};  // a box
    bytes sub = {139, 139, 21, 32, 10, 14};  // calls local subroutine 0 (biased -107)
    bytes subr = {0xf7, 0x88, 139, 139, 0xf7, 0x88, 5, 11};
    bytes cff = font_opentype_cff(font_cff({box, box, sub}, {subr}, {subr}), 3, {{'A', 1}, {'a', 2}});
    bytes cid = font_opentype_cff(font_cff_cid({box, box, sub}, {}, {{subr}, {subr}}, {0, 1, 1}, 3), 3,
                                  {{'A', 1}, {'a', 2}});
    return write_seeds(argc, argv, {tt, gpos, cff, cid});
}
