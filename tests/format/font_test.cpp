// The font reader and rasteriser: tiny fonts from the test kit's writer for the tables' rules and
// the refused files, and FreeType (linked into this test only) as the independent reference for
// character mapping and coverage, on the synthetic fonts and on installed faces.
// ctest-timeout: 120
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "format/font.h"
#include "util/core.h"
#include "writers/font_writer.h"

#if TARN_TEST_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

using namespace tw;

namespace {

// Lists the corners up the left side, across the top and down the right, so the rectangles built
// here share one winding, which glyph 5's overlap depends on. The third number of a point is 1
// when it lies on the curve; the ring glyph uses 0. Point numbers follow this order too: point 0
// is (x0, y0) and point 2 is (x1, y1), and the point-matched composite counts on both.
font_contour rect(int x0, int y0, int x1, int y1) {
    return {{x0, y0, 1}, {x0, y1, 1}, {x1, y1, 1}, {x1, y0, 1}};
}

// Holds one open font for a scope and calls close even when opening failed and f is null. Several
// tests pass a temporary buffer that is gone before the first query, so they count on an open font
// not reading the caller's bytes later. It must not be copied, since both copies would close the
// same font.
struct owned_font {
    tarn_font *f = nullptr;
    std::string error;
    explicit owned_font(const bytes &b) {
        // Filled beforehand so that a successful open has to clear it: the check for "" on a good
        // font would see "stale" if the reader left the buffer alone.
        char e[128] = "stale";
        f = tarn_font_open(b.data(), b.size(), e, sizeof e);
        error = e;
    }
    ~owned_font() { tarn_font_close(f); }
};

// Starts zeroed because the destructor frees it even when the render was refused. Each successful
// render in these tests gets a new one, since a second success into the same struct would
// overwrite the pointer that has to be freed.
struct owned_bitmap {
    tarn_font_bitmap b{};
    ~owned_bitmap() { tarn_font_bitmap_free(&b); }
};

// The common TrueType test font: 0 notdef box, 1 space, 2 square, 3 a wide bar, 4 an off-curve
// ring, 5 two overlapping squares of one winding, then the composites of the tests.
font_tt base_font() {
    font_tt t;
    t.glyphs = {
        font_simple_glyph({rect(50, 0, 450, 700)}),
        {},
        font_simple_glyph({rect(100, 0, 600, 500)}),
        font_simple_glyph({rect(0, 0, 2000, 100)}),
        font_simple_glyph({{{0, 300, 0}, {300, 600, 0}, {600, 300, 0}, {300, 0, 0}}}),
        font_simple_glyph({rect(0, 0, 400, 400), rect(200, 200, 600, 600)}),
    };
    // One advance per glyph, in glyph order. A test that appends glyphs has to resize this list as
    // well, as the composite tests do with assign.
    t.advances = {500, 250, 700, 2000, 600, 600};
    t.map = {{' ', 1}, {'A', 2}, {'B', 3}, {'C', 4}, {'D', 5}};
    return t;
}

}  // namespace

TEST(Font, RefusesDamagedFilesWithTheirMessage) {
    font_tt t = base_font();
    bytes good = font_truetype(t);
    bytes glyf, loca;
    font_glyf(t.glyphs, 0, &glyf, &loca);
    // Builds the full set of seven TrueType tables, leaves out the one named by skip, then lets
    // each extra table replace the one with its tag or join at the end. An empty skip drops
    // nothing. So tables("glyf", {{"CFF ", x}}) has no glyf and gains a CFF table, while
    // tables("", {{"head", h}}) differs from the good set in head alone, which ties the expected
    // message to a single change.
    auto tables = [&](const char *skip, std::vector<font_table> extra = {}) {
        std::vector<font_table> v = {
            {"head", font_head(1000, 0)}, {"maxp", font_maxp(6)}, {"hhea", font_hhea(800, -200, 0, 6)},
            {"hmtx", font_hmtx(t.advances)}, {"cmap", font_cmap({{3, 1, font_cmap4(t.map)}})},
            {"glyf", glyf}, {"loca", loca}};
        std::vector<font_table> out;
        for (auto &x : v)
            if (x.tag != skip) out.push_back(x);
        for (auto &x : extra) {
            bool replaced = false;
            for (auto &o : out)
                if (o.tag == x.tag) o = x, replaced = true;
            if (!replaced) out.push_back(x);
        }
        // The version number stays the TrueType one even for the sets with CFF tables, so their
        // expected messages also require the reader to choose the outline kind by the tables
        // present and not by this number.
        return font_sfnt(0x00010000, out);
    };
    // The container is told by its first four bytes, so overwriting them in a font that is
    // otherwise good isolates that check.
    bytes ttc = good;
    memcpy(ttc.data(), "ttcf", 4);
    bytes other = good;
    memcpy(other.data(), "wOFF", 4);
    // The file header takes 12 bytes and each directory record 16, so 40 bytes hold one whole
    // record and end inside the second, which would reach to byte 44.
    bytes short_dir(good.begin(), good.begin() + 40);
    // The subtable is the same format 4 data as in the good font; what changes is its record, now
    // platform 1, encoding 0. The refusal therefore comes from the platform and not from the
    // mapping.
    bytes mac_only = tables("", {{"cmap", font_cmap({{1, 0, font_cmap4(t.map)}})}});
    // The short loca form keeps a 16-bit offset per glyph and one more for the end, seven for six
    // glyphs. Dropping two bytes leaves six, so the last glyph has no end.
    bytes short_loca = tables("", {{"loca", bytes(loca.begin(), loca.end() - 2)}});
    // The single charstring is the number 0 (byte 139) followed by endchar (14), the smallest
    // glyph program that ends properly.
    bytes cff1 = font_cff({bytes{139, 14}}, {}, {});
    bytes cff_v2 = cff1;
    // The major version is the first byte of the CFF header, so this one byte is the whole damage.
    cff_v2[0] = 2;
    bytes cff_cid = font_cff_cid({bytes{139, 14}}, {}, {{}}, {0}, 0);
    bytes cff_cid2 = cff_cid;
    // Counting back from the end works because the writer puts FDSelect last and there is one
    // glyph: a format byte, then one font DICT index. With more glyphs the format byte would lie
    // further back.
    cff_cid2[cff_cid2.size() - 2] = 2;  // FDSelect's format byte (format 0 with one glyph)
    // The first case is one byte short of the 12-byte file header. In the short hmtx case hhea
    // still promises six metrics while the table holds one, and the reader reports that with the
    // same text as a missing table.
    struct {
        const char *name;
        bytes font;
        const char *error;
    } cases[] = {
        {"too small", bytes(11, 0), "not a font (too small)"},
        {"collection", ttc, "a font collection (.ttc) is not read"},
        {"not sfnt", other, "not an OpenType font"},
        {"directory", short_dir, "the table directory runs past the file"},
        {"no head", tables("head"), "no head table"},
        {"em 15", tables("", {{"head", font_head(15, 0)}}), "head: units per em out of range"},
        {"em 16385", tables("", {{"head", font_head(16385, 0)}}), "head: units per em out of range"},
        {"no maxp", tables("maxp"), "no maxp table"},
        {"no hhea", tables("hhea"), "no hhea table"},
        {"short hmtx", tables("", {{"hmtx", font_hmtx({500})}}), "no hmtx table"},
        {"mac cmap", mac_only, "no Unicode cmap"},
        {"short loca", short_loca, "no outlines (glyf / loca or CFF)"},
        {"cff2", tables("glyf", {{"CFF2", bytes(8, 0)}}), "CFF2 outlines (variable .otf) are not read"},
        {"cff version", tables("glyf", {{"CFF ", cff_v2}}), "CFF: not version 1"},
        {"cff damaged", tables("glyf", {{"CFF ", bytes(cff1.begin(), cff1.begin() + 12)}}), "malformed CFF table"},
        {"fdselect", tables("glyf", {{"CFF ", cff_cid2}}), "CFF: FDSelect format not 0 or 3"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        owned_font f(c.font);
        EXPECT_EQ(f.f, nullptr);
        EXPECT_EQ(f.error, c.error);
    }
    // Both ends of the range are accepted: 16 and 16384 open, while 15 and 16385 are refused in
    // the table above.
    for (int em : {16, 16384}) {
        owned_font f(tables("", {{"head", font_head(em, 0)}}));
        ASSERT_NE(f.f, nullptr) << f.error;
        EXPECT_EQ(f.error, "");
        EXPECT_EQ(tarn_font_get_metrics(f.f).units_per_em, em);
    }
}

TEST(Font, RefusesOtherCharstringTypes) {
    // The writer's Top DICT is "29 cs 17 | 29 size 29 offset 18"; its Private entry (11 bytes,
    // after the 4-byte header, the Name INDEX and the Top DICT INDEX's head) becomes
    // "1 CharstringType" and a Private entry of zeros.
    bytes cff = font_cff({bytes{139, 14}}, {}, {});
    // 27 is where the Top DICT's data begins, after the three parts named above. The 6 steps over
    // its CharStrings entry: a number written as the byte 29 and four more, then the operator 17.
    size_t priv = 27 + 6;
    // Stops the test if the writer's layout moves: the Private entry has to begin with the byte 29
    // of a five-byte number, or the patch below would land on something else.
    ASSERT_EQ(cff[priv], 29);
    // Exactly 11 bytes, like the entry it replaces (two five-byte numbers and an operator), so no
    // offset or length elsewhere in the file changes. 140 is the number 1, 12 6 is CharstringType,
    // the seven 139s are zeros that fill the space, and 18 is Private.
    const uint8_t type1[] = {140, 12, 6, 139, 139, 139, 139, 139, 139, 139, 18};
    memcpy(cff.data() + priv, type1, sizeof type1);
    owned_font f(font_opentype_cff(cff, 1, base_font().map));
    EXPECT_EQ(f.f, nullptr);
    EXPECT_EQ(f.error, "CFF: not Type 2 charstrings");
}

TEST(Font, MapsCharactersThroughEachCmapFormat) {
    font_tt t = base_font();
    // Two entries are there to fail: 'C' names glyph 7 of a font with six, which has to come back
    // as 0, and 0x1f600 does not fit the 16-bit codes of format 4, so it is found through format
    // 12 alone.
    font_map map = {{'A', 2}, {'B', 3}, {'C', 7}, {0x1f600, 4}};
    // The last two cases test the choice between subtables. With 4 and 12 present, 0x1f600 can
    // come from 12 alone. With 6 and 4 present, 'A' is 5 in one and 2 in the other, and 2 has to
    // win although the format 6 record is given first. The format 6 case also asks for the codes
    // just outside its range, '`' below 'a' and 'd' after 'c'.
    struct {
        const char *name;
        std::vector<font_cmap_record> recs;
        std::vector<std::pair<uint32_t, int>> expect;
    } cases[] = {
        {"4 delta", {{3, 1, font_cmap4(map)}}, {{'A', 2}, {'B', 3}, {'C', 0}, {'Z', 0}, {0x1f600, 0}}},
        {"4 array", {{0, 3, font_cmap4_array({{'A', 2}, {'B', 0}, {'C', 5}})}}, {{'A', 2}, {'B', 0}, {'C', 5}, {'D', 0}}},
        {"6", {{3, 1, font_cmap6('a', {3, 0, 4})}}, {{'a', 3}, {'b', 0}, {'c', 4}, {'d', 0}, {'`', 0}}},
        {"12 preferred", {{3, 1, font_cmap4(map)}, {3, 10, font_cmap12(map)}}, {{'A', 2}, {0x1f600, 4}, {0x1f601, 0}}},
        {"4 before 6", {{3, 1, font_cmap6('A', {5})}, {0, 3, font_cmap4(map)}}, {{'A', 2}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes glyf, loca;
        font_glyf(t.glyphs, 0, &glyf, &loca);
        // Assembled table by table because each case brings its own list of cmap records; the
        // other tables are the same in all cases.
        bytes file = font_sfnt(0x00010000, {{"head", font_head(1000, 0)}, {"maxp", font_maxp(6)},
                                            {"hhea", font_hhea(800, -200, 0, 6)}, {"hmtx", font_hmtx(t.advances)},
                                            {"cmap", font_cmap(c.recs)}, {"glyf", glyf}, {"loca", loca}});
        owned_font f(file);
        ASSERT_NE(f.f, nullptr) << f.error;
        for (auto &[cp, g] : c.expect) EXPECT_EQ(tarn_font_glyph(f.f, cp), g) << cp;
    }
}

TEST(Font, AdvancesAndMetrics) {
    font_tt t = base_font();
    // With three metrics for six glyphs, glyph 5 has to report 700.
    t.advances = {500, 250, 700};  // glyphs 3.. take the last metric
    owned_font f(font_truetype(t));
    ASSERT_NE(f.f, nullptr) << f.error;
    tarn_font_metrics m = tarn_font_get_metrics(f.f);
    EXPECT_EQ(m.units_per_em, 1000);
    EXPECT_EQ(m.ascender, 800);
    EXPECT_EQ(m.descender, -200);
    EXPECT_EQ(m.line_gap, 90);
    EXPECT_EQ(m.glyph_count, 6);
    EXPECT_EQ(tarn_font_advance(f.f, 1), 250);
    EXPECT_EQ(tarn_font_advance(f.f, 5), 700);
    // Glyph numbers run from 0 to 5 here, so 6 and -1 are the nearest ones outside; both give 0
    // and not the last metric.
    EXPECT_EQ(tarn_font_advance(f.f, 6), 0);
    EXPECT_EQ(tarn_font_advance(f.f, -1), 0);
    EXPECT_EQ(tarn_font_get_metrics(nullptr).units_per_em, 0);
}

TEST(Font, KerningFromGposWinsOverKern) {
    font_tt t = base_font();
    t.kern = font_kern({{2, 3, -40}, {3, 2, 25}, {4, 5, -7}});
    {
        owned_font f(font_truetype(t));
        ASSERT_NE(f.f, nullptr);
        EXPECT_EQ(tarn_font_kerning(f.f, 2, 3), -40);
        EXPECT_EQ(tarn_font_kerning(f.f, 3, 2), 25);
        EXPECT_EQ(tarn_font_kerning(f.f, 4, 5), -7);
        // A pair is ordered: 4 before 5 is listed, 5 before 4 is not and gives 0.
        EXPECT_EQ(tarn_font_kerning(f.f, 5, 4), 0);
    }
    // Pairs 2-3 (format 1 behind an Extension lookup) and the class pairs {4,5} x {2,3} (format 2,
    // XAdvance of the first record plus XPlacement of the second) sum over lookups.
    t.gpos = font_gpos({{2, 3, -60}, {2, 4, 11}, {4, 2, 5}}, {4, 5}, {2, 3}, -30);
    owned_font f(font_truetype(t));
    ASSERT_NE(f.f, nullptr);
    // 4 before 2 is covered by both lookups and gives 5 - 30 = -25. The zeros for 3,2 and 4,5
    // carry the point of the test: kern lists 25 and -7 for them, so a reader that fell back to
    // kern for pairs missing from GPOS would fail. In the same way 2,3 is -60 and not -100, so the
    // two tables are not added.
    struct {
        int l, r, v;
    } cases[] = {{2, 3, -60}, {2, 4, 11}, {4, 2, 5 - 30}, {5, 3, -30}, {5, 2, -30}, {3, 2, 0}, {4, 5, 0}, {4, 4, 0}};
    for (auto &c : cases) EXPECT_EQ(tarn_font_kerning(f.f, c.l, c.r), c.v) << c.l << "," << c.r;
    EXPECT_EQ(tarn_font_kerning(f.f, 1 << 20, 2), 0);
}

namespace {

// Coverage compared byte by byte in the glyph's place (both bitmaps relative to the origin).
struct place {
    // Top counts downwards from the baseline, so a glyph standing on the baseline has a negative
    // top.
    int w, h, left, top;
    const uint8_t *px;
    // Takes a position relative to the glyph origin and answers 0 outside the bitmap, which lets
    // two bitmaps of different size or place be compared. Rows are read w bytes apart, so a padded
    // bitmap must be packed first, as ft_render does.
    int at(int x, int y) const {
        x -= left;
        y -= top;
        return x >= 0 && y >= 0 && x < w && y < h ? px[y * w + x] : 0;
    }
};

// The worst pixel catches a local error, the two totals a slight bias spread over the whole glyph
// that no single pixel would show.
struct diff {
    int worst = 0;
    long total_a = 0, total_b = 0;
};

// Walks the box that encloses both bitmaps, so ink that one has outside the other's box counts as
// a difference. An empty bitmap adds no coverage, and its pixel pointer is not read.
diff compare(const place &a, const place &b) {
    diff d;
    int x0 = std::min(a.left, b.left), y0 = std::min(a.top, b.top);
    int x1 = std::max(a.left + a.w, b.left + b.w), y1 = std::max(a.top + a.h, b.top + b.h);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            int va = a.at(x, y), vb = b.at(x, y);
            d.worst = std::max(d.worst, std::abs(va - vb));
            d.total_a += va;
            d.total_b += vb;
        }
    return d;
}

// Borrows the pixels; the bitmap has to outlive the place made from it.
place of(const tarn_font_bitmap &b) { return {b.width, b.height, b.left, b.top, b.pixels}; }

}  // namespace

TEST(Font, RendersSpacesSizesAndOffsets) {
    owned_font f(font_truetype(base_font()));
    ASSERT_NE(f.f, nullptr);
    owned_bitmap space, sq, big, shifted;
    // A glyph without outlines is a success with an empty bitmap, not a refusal, so callers must
    // tell the two apart by the return value.
    ASSERT_EQ(tarn_font_render(f.f, 1, &space.b, 16, 0), 1);
    EXPECT_EQ(space.b.width, 0);
    EXPECT_EQ(space.b.height, 0);
    // A 500 x 500 unit square at 10 px: exactly 5 x 5 full pixels from (1, -5).
    ASSERT_EQ(tarn_font_render(f.f, 2, &sq.b, 10, 0), 1);
    EXPECT_EQ(sq.b.width, 5);
    EXPECT_EQ(sq.b.height, 5);
    EXPECT_EQ(sq.b.left, 1);
    EXPECT_EQ(sq.b.top, -5);
    for (int i = 0; i < 25; i++) EXPECT_EQ(sq.b.pixels[i], 255);
    // Shifted by a whole pixel the same coverage sits one column further right.
    ASSERT_EQ(tarn_font_render(f.f, 2, &shifted.b, 10, 1.0f), 1);
    EXPECT_EQ(shifted.b.left, 2);
    // The expected place is the first bitmap with its left edge moved from 1 to 2, so the pixels
    // themselves must be unchanged.
    EXPECT_EQ(compare(of(shifted.b), {5, 5, 2, -5, sq.b.pixels}).worst, 0);
    // Half a pixel: the edge columns are half covered.
    owned_bitmap half;
    // The square now spans 1.5 to 6.5 px and touches six columns. Its first and last are half
    // covered, and 255 / 2 = 127.5 is rounded up to 128.
    ASSERT_EQ(tarn_font_render(f.f, 2, &half.b, 10, 0.5f), 1);
    EXPECT_EQ(half.b.width, 6);
    EXPECT_EQ(half.b.pixels[0], 128);
    EXPECT_EQ(half.b.pixels[1], 255);
    EXPECT_EQ(half.b.pixels[5], 128);
    owned_bitmap bad;
    // The offset may run from 0 to 1 inclusive, as the whole-pixel shift above shows, and the size
    // has to be above 0 and at most 2048.
    EXPECT_EQ(tarn_font_render(f.f, 2, &bad.b, 10, 1.01f), 0);
    EXPECT_EQ(tarn_font_render(f.f, 2, &bad.b, 10, -0.01f), 0);
    EXPECT_EQ(tarn_font_render(f.f, 2, &bad.b, 2049, 0), 0);
    EXPECT_EQ(tarn_font_render(f.f, 2, &bad.b, 0, 0), 0);
    EXPECT_EQ(tarn_font_render(f.f, 99, &bad.b, 10, 0), 0);
    // The 2000-unit bar: 4096 px wide at 2048 px renders, one pixel more does not.
    ASSERT_EQ(tarn_font_render(f.f, 3, &big.b, 2048, 0), 1);
    EXPECT_EQ(big.b.width, 4096);
    // The shifted bar spans 0.5 to 4096.5 px and so touches 4097 columns.
    EXPECT_EQ(tarn_font_render(f.f, 3, &bad.b, 2048, 0.5f), 0);
}

TEST(Font, FillsOffCurveRingsAndOverlaps) {
    owned_font f(font_truetype(base_font()));
    ASSERT_NE(f.f, nullptr);
    owned_bitmap ring, both;
    ASSERT_EQ(tarn_font_render(f.f, 4, &ring.b, 100, 0), 1);
    // The curve runs through the midpoints (150,150), (150,450), (450,450), (450,150) and reaches
    // 75 and 525 units at its sides: 7.5 to 52.5 px at 100 px, full in the middle, empty in the corners.
    EXPECT_EQ(ring.b.width, 46);
    EXPECT_EQ(ring.b.height, 46);
    EXPECT_EQ(ring.b.pixels[23 * 46 + 23], 255);
    EXPECT_EQ(ring.b.pixels[0], 0);
    ASSERT_EQ(tarn_font_render(f.f, 5, &both.b, 10, 0), 1);
    // Fatal because the indices below assume rows of 6. At 10 px the squares cover 0 to 4 and 2 to
    // 6 in both directions, and row 0 is the top: index 3 * 6 + 3 lies in both squares, 5 * 6 in
    // the lower left one, and 0 in neither.
    ASSERT_EQ(both.b.width, 6);
    EXPECT_EQ(both.b.pixels[3 * 6 + 3], 255);  // overlap: saturates, does not cancel
    EXPECT_EQ(both.b.pixels[5 * 6 + 0], 255);
    EXPECT_EQ(both.b.pixels[0], 0);
    float *edges = nullptr;
    int count = 0;
    // Hands over an allocated array that the caller releases with tarn_free.
    ASSERT_EQ(tarn_font_edges(f.f, 2, &edges, &count, 10), 1);
    EXPECT_EQ(count, 2);  // the square's two vertical sides; horizontal edges are not kept
    tarn_free(edges);
}

TEST(Font, CompositesMatchTheirFlattenedGlyphs) {
    font_tt t = base_font();
    // A component is given as glyph, x and y. Glyph 2 is the square from (100,0) to (600,500), so
    // this one lands on (400,-100) to (900,400), which is glyph 12.
    font_component off{2, 300, -100};
    font_component scaled{2, 100, 100};
    scaled.scale_kind = 1;
    scaled.scale[0] = 0.5f;
    font_component xy{2, 0, 0};
    xy.scale_kind = 2;
    xy.scale[0] = 1.5f;
    xy.scale[1] = 0.5f;
    // The mirror also reverses the winding, so glyph 8 draws this square in the opposite direction
    // to its twin, glyph 14, and coverage must not depend on direction.
    font_component matrix{2, 0, 0};
    matrix.scale_kind = 3;
    matrix.scale[0] = 0;  // x' = y, y' = x: a mirror across the diagonal
    matrix.scale[1] = 1;
    matrix.scale[2] = 1;
    matrix.scale[3] = 0;
    font_component so{2, 1200, 100};
    so.scale_kind = 1;
    so.scale[0] = 0.5f;
    // The offset is scaled along with the outline: (1200,100) becomes (600,50), and the halved
    // square (50,0) to (300,250) ends at (650,50) to (900,300).
    so.scaled_offset = 1;
    font_component first{2, 0, 0};
    font_component matched{2, 2, 0};  // its point 0 (100,0) onto the composite's point 2 (600,500)
    // With xy off, the two arguments are point numbers and not distances. Moving (100,0) onto
    // (600,500) shifts the square by (500,500), to (600,500) to (1100,1000), the second rectangle
    // of glyph 15.
    matched.xy = 0;
    matched.words = 0;
    font_component self{6, 0, 0};
    t.glyphs.push_back(font_composite_glyph({off}));                // 6
    t.glyphs.push_back(font_composite_glyph({scaled, xy}));         // 7
    t.glyphs.push_back(font_composite_glyph({matrix, so}));         // 8
    t.glyphs.push_back(font_composite_glyph({first, matched}));     // 9
    t.glyphs.push_back(font_composite_glyph({{9, 0, 0}}));          // 10: nested
    t.glyphs.push_back(font_composite_glyph({self}));               // 11: itself
    t.glyphs[11] = font_composite_glyph({font_component{11, 0, 0}});
    // The same shapes drawn as simple glyphs.
    t.glyphs.push_back(font_simple_glyph({rect(400, -100, 900, 400)}));                           // 12
    t.glyphs.push_back(font_simple_glyph({rect(150, 100, 400, 350), rect(150, 0, 900, 250)}));    // 13
    t.glyphs.push_back(font_simple_glyph({rect(0, 100, 500, 600), rect(650, 50, 900, 300)}));     // 14
    t.glyphs.push_back(font_simple_glyph({rect(100, 0, 600, 500), rect(600, 500, 1100, 1000)}));  // 15
    t.advances.assign(t.glyphs.size(), 500);
    // Runs the pairs with both widths of loca offsets, as the outlines are found through that
    // table.
    for (int long_loca : {0, 1}) {
        SCOPED_TRACE(long_loca);
        t.long_loca = long_loca;
        owned_font f(font_truetype(t));
        ASSERT_NE(f.f, nullptr) << f.error;
        int pairs[][2] = {{6, 12}, {7, 13}, {8, 14}, {9, 15}, {10, 15}};
        for (auto &p : pairs) {
            SCOPED_TRACE(p[0]);
            owned_bitmap a, b;
            // The quarter-pixel shift gives partly covered edge columns, so the comparison sees
            // positions finer than a pixel.
            ASSERT_EQ(tarn_font_render(f.f, p[0], &a.b, 20, 0.25f), 1);
            ASSERT_EQ(tarn_font_render(f.f, p[1], &b.b, 20, 0.25f), 1);
            diff d = compare(of(a.b), of(b.b));
            EXPECT_LE(d.worst, 1);
            // Two empty bitmaps would also agree; this makes sure something was drawn.
            EXPECT_GT(d.total_a, 0);
        }
        owned_bitmap bad;
        EXPECT_EQ(tarn_font_render(f.f, 11, &bad.b, 20, 0), 0);
    }
}

TEST(Font, BoundsTheWorkOfNestedEmptyComposites) {
    // Eight levels of 200 components each, all ending in an empty glyph: 200^8 decodes unbounded.
    font_tt t = base_font();
    // The levels become glyphs 6 to 13, each naming the next number, and the empty glyph pushed
    // after the loop has to be 14 for the last level to find it.
    int base = (int)t.glyphs.size();
    for (int level = 0; level < 8; level++) {
        std::vector<font_component> comps(200, font_component{base + level + 1, 0, 0});
        t.glyphs.push_back(font_composite_glyph(comps));
    }
    t.glyphs.push_back({});
    t.advances.assign(t.glyphs.size(), 500);
    owned_font f(font_truetype(t));
    ASSERT_NE(f.f, nullptr);
    auto start = std::chrono::steady_clock::now();
    owned_bitmap bm;
    // Refusing is the expected answer. The empty leaves yield no points, so a limit on points or
    // edges alone would not stop the recursion.
    EXPECT_EQ(tarn_font_render(f.f, base, &bm.b, 16, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A handful of nested components still draws.
    owned_bitmap ok;
    // base + 7 is the innermost level: 200 components of the empty glyph, one level deep.
    EXPECT_EQ(tarn_font_render(f.f, base + 7, &ok.b, 16, 0), 1);
}

#if TARN_TEST_FREETYPE

namespace {

// FreeType frees the faces still open along with the library, so an assertion that leaves a test
// before FT_Done_Face does not leak. A face opened from memory keeps reading the caller's bytes,
// which must therefore outlive it.
struct ft_lib {
    FT_Library lib = nullptr;
    ft_lib() { FT_Init_FreeType(&lib); }
    ~ft_lib() { FT_Done_FreeType(lib); }
};

// FreeType's unhinted rendering of one glyph; the bitmap's top turned into our y-down form.
int ft_render(FT_Face face, int glyph, int px, float x_offset, std::vector<uint8_t> *out, place *p) {
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)px);
    // FreeType takes the shift in 64ths of a pixel: 0.5 becomes 32. It has to be set before the
    // glyph is loaded, because loading applies it.
    FT_Vector delta = {(FT_Pos)std::lround(x_offset * 64), 0};
    FT_Set_Transform(face, nullptr, &delta);
    if (FT_Load_Glyph(face, (FT_UInt)glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return 0;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) return 0;
    FT_Bitmap &b = face->glyph->bitmap;
    out->assign((size_t)b.width * b.rows, 0);
    // Copies row by row since FreeType's rows may be padded; the result is packed to the width.
    // The place filled in below points into out, so that vector must stay alive and unresized
    // while the place is used.
    for (unsigned y = 0; y < b.rows; y++) memcpy(out->data() + y * b.width, b.buffer + (int)y * b.pitch, b.width);
    *p = {(int)b.width, (int)b.rows, face->glyph->bitmap_left, -face->glyph->bitmap_top, out->data()};
    return 1;
}

struct sample_stats {
    int glyphs = 0;
    int worst = 0;
};

// Draws each glyph at each size with two offsets through both renderers. It returns void because
// the fatal assertions need it, and they leave this function but not its caller, so the tests
// check the glyph count afterwards to notice a run that stopped early.
void compare_with_freetype(const bytes &file, const std::vector<int> &glyphs, const std::vector<int> &sizes,
                           sample_stats *stats) {
    ft_lib ft;
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(ft.lib, file.data(), (FT_Long)file.size(), 0, &face), 0);
    owned_font f(file);
    ASSERT_NE(f.f, nullptr) << f.error;
    for (int px : sizes)
        for (float xo : {0.0f, 0.5f})
            for (int g : glyphs) {
                std::vector<uint8_t> ref;
                place rp;
                if (!ft_render(face, g, px, xo, &ref, &rp)) {
                    ADD_FAILURE() << "FreeType refuses glyph " << g;
                    continue;
                }
                owned_bitmap mine;
                ASSERT_EQ(tarn_font_render(f.f, g, &mine.b, (float)px, xo), 1) << g;
                diff d = compare(of(mine.b), rp);
                // The totals may differ by 2 percent, but by at least one full pixel: below a
                // total of 12750 the 255 applies, which keeps rounding in small glyphs from
                // failing the test.
                long allow = std::max(255L, d.total_b / 50);
                EXPECT_LE(d.worst, 48) << "glyph " << g << " at " << px << " px, offset " << xo;
                EXPECT_LE(std::labs(d.total_a - d.total_b), allow) << "glyph " << g << " at " << px << " px";
                stats->glyphs++;
                stats->worst = std::max(stats->worst, d.worst);
            }
    FT_Done_Face(face);
}

bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives empty bytes, which the caller takes as missing.
    return bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FontReference, SyntheticFontsDrawLikeFreeType) {
    font_tt t = base_font();
    sample_stats s;
    compare_with_freetype(font_truetype(t), {0, 2, 4, 5}, {9, 16, 48}, &s);
    EXPECT_GT(s.glyphs, 0);
}

TEST(FontReference, CffAndCidOutlinesDrawLikeFreeType) {
    auto cs = [](std::initializer_list<int> ops) {
        // Numbers and operators: an operator is written as -1000 - code (12 x as -2000 - x).
        bytes b;
        for (int v : ops) {
            // Tested first because the two-byte operators also lie below -1000: -2035 gives 12 35,
            // -1021 gives 21. Numbers in these programs therefore have to stay above -1000.
            if (v <= -2000) {
                put8(b, 12);
                put8(b, (uint32_t)(-2000 - v));
            } else if (v <= -1000) {
                put8(b, (uint32_t)(-1000 - v));
            } else {
                font_cs_num(b, v);
            }
        }
        return b;
    };
    const int RMOVE = -1021, RLINE = -1005, HLINE = -1006, VLINE = -1007, RRCURVE = -1008, ENDCHAR = -1014,
              CALLSUBR = -1010, CALLGSUBR = -1029, RETURN = -1011, HSTEM = -1001, HINTMASK = -1019,
              HSTEMHM = -1018, VHCURVE = -1030, HVCURVE = -1031, VVCURVE = -1026, HHCURVE = -1027,
              RCURVELINE = -1024, RLINECURVE = -1025, VMOVE = -1004, HMOVE = -1022, FLEX = -2035, HFLEX = -2034,
              HFLEX1 = -2036, FLEX1 = -2037;
    // The extra first number before the first moves or stems, such as the 500 of glyph 0, is the
    // glyph's width. Subroutine numbers are stored less a bias, 107 for so short a list, so 0 -
    // 107 calls subroutine 0.
    std::vector<bytes> glyphs = {
        cs({500, 50, 650, RMOVE, 400, HLINE, -600, VLINE, -400, HLINE, ENDCHAR}),
        cs({600, 0, 50, HSTEM, 100, 100, RMOVE, 300, HLINE, 300, VLINE, -300, HLINE, ENDCHAR}),
        cs({100, 100, RMOVE, 0 - 107, CALLSUBR, ENDCHAR}),
        cs({50, 300, RMOVE, 100, 150, 100, 0, 100, -150, 100, -150, 100, 0, 100, 150, 50, FLEX, 0, -250, RLINE,
            -600, 0, RLINE, ENDCHAR}),
        cs({10, 20, 30, 40, HSTEMHM, 50, 60, HINTMASK, 0xC0 - 139, 100, 100, RMOVE, 0, 100, 100, 100,
            VHCURVE, 100, 0, 100, -100, HVCURVE, -300, VLINE, ENDCHAR}),
        cs({100, VMOVE, 100, HMOVE, 50, 200, 100, 50, 50, 200, 50, HFLEX, 0, -200, RLINE, 50, 50, 50, 50, 50,
            50, 50, -50, 50, HFLEX1, 0, 100, 50, 50, 100, 0, 50, -50, 0, -100, -60, FLEX1, ENDCHAR}),
        cs({100, 100, RMOVE, 0 - 107, CALLGSUBR, 20, 100, 50, 100, 100, VVCURVE, 30, 100, 50, 100, -100, HHCURVE,
            100, 100, 50, 0, 100, -50, -300, 0, RCURVELINE, 50, 0, 50, 50, 0, 50, RRCURVE, 0, 50, 50, 0, 100, -50, 0, -100, RLINECURVE,
            ENDCHAR}),
    };
    // The hintmask's mask byte is written above as a number; it is a raw byte.
    bytes &hm = glyphs[4];
    // The numbers ahead of the operator encode to bytes far above 19, so the first 19 is the
    // hintmask itself. The bound leaves room for the byte after it.
    for (size_t i = 0; i + 1 < hm.size(); i++)
        if (hm[i] == 19) {  // hintmask, then one mask byte for the three stems
            hm[i + 1] = 0xC0;
            break;
        }
    std::vector<bytes> lsubrs = {cs({300, 0, 0, 300, -300, 0, RLINE, RETURN})};
    std::vector<bytes> gsubrs = {cs({200, 0, RLINE, 0, 200, RLINE, RETURN})};
    font_map map = {{'A', 1}};
    sample_stats s;
    std::vector<int> all = {0, 1, 2, 3, 4, 5, 6};
    compare_with_freetype(font_opentype_cff(font_cff(glyphs, gsubrs, lsubrs), 7, map), all, {9, 16, 48}, &s);
    // Seven glyphs at three sizes and two offsets make 42 comparisons.
    EXPECT_EQ(s.glyphs, 7 * 6);
    // CID-keyed: the same charstrings with two font DICTs whose subroutine 0 differ; the FDSelect
    // of both formats must pick the right one for glyph 2 (fd 1: a triangle) and glyph 3 (fd 0).
    std::vector<std::vector<bytes>> fds = {lsubrs, {cs({300, 0, -150, 300, RLINE, RETURN})}};
    // Glyphs 2 and 3 are one and the same charstring, so any difference in their drawing has to
    // come from the local subroutine of the font DICT that each is assigned.
    std::vector<bytes> cid_glyphs = {glyphs[0], glyphs[1], glyphs[2], glyphs[2]};
    std::vector<int> fd_of = {0, 0, 1, 0};
    for (int format : {0, 3}) {
        SCOPED_TRACE(format);
        bytes file = font_opentype_cff(font_cff_cid(cid_glyphs, gsubrs, fds, fd_of, format), 4, map);
        sample_stats c;
        compare_with_freetype(file, {0, 1, 2, 3}, {16, 48}, &c);
        EXPECT_EQ(c.glyphs, 16);
        owned_font f(file);
        owned_bitmap tri, sq;
        ASSERT_EQ(tarn_font_render(f.f, 2, &tri.b, 16, 0), 1);
        ASSERT_EQ(tarn_font_render(f.f, 3, &sq.b, 16, 0), 1);
        // Shows that the font really tells the two DICTs apart; if the triangle and the square
        // drew alike, agreeing with FreeType would prove nothing about FDSelect.
        EXPECT_NE(compare(of(tri.b), of(sq.b)).worst, 0);
    }
}

TEST(FontReference, InstalledFacesMapAndDrawLikeFreeType) {
    std::string src = TARN_TEST_SOURCE_DIR;
    std::vector<std::string> paths = {
        src + "/.cache/fonts/Chango-Regular.ttf", src + "/.cache/fonts/RubikMonoOne-Regular.ttf",
        src + "/.cache/fonts/PressStart2P-Regular.ttf", src + "/.cache/fonts/DotGothic16-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    };
    int compared = 0;
    for (auto &path : paths) {
        SCOPED_TRACE(path);
        bytes file = read_file(path);
        if (file.empty()) {
            // A missing face fails the test and does not skip it, but the remaining faces are
            // still compared.
            ADD_FAILURE() << "missing (tools/setup.sh installs it)";
            continue;
        }
        ft_lib ft;
        FT_Face face;
        ASSERT_EQ(FT_New_Memory_Face(ft.lib, file.data(), (FT_Long)file.size(), 0, &face), 0);
        ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
        owned_font f(file);
        ASSERT_NE(f.f, nullptr) << f.error;
        FT_UInt gi;
        FT_ULong cp = FT_Get_First_Char(face, &gi);
        int mapped = 0;
        // FreeType marks the end of its character list with glyph 0. The assertion is fatal so
        // that a wrong mapping reports its first character and not thousands.
        while (gi != 0) {
            ASSERT_EQ(tarn_font_glyph(f.f, (uint32_t)cp), (int)gi) << "U+" << std::hex << cp;
            mapped++;
            cp = FT_Get_Next_Char(face, cp, &gi);
        }
        EXPECT_GT(mapped, 90);
        for (uint32_t un : {0x1u, 0xfffeu, 0x10fff0u}) EXPECT_EQ(tarn_font_glyph(f.f, un), (int)FT_Get_Char_Index(face, un));
        std::vector<int> glyphs;
        // Printable ASCII goes in even where it is unmapped, as glyph 0. The Japanese characters
        // below are added just where the face has them.
        for (uint32_t c = 0x20; c < 0x7f; c++) glyphs.push_back(tarn_font_glyph(f.f, c));
        for (uint32_t c : {0x3042u, 0x30abu, 0x30f3u, 0x65e5u, 0x672cu, 0x8a9eu}) {
            int g = tarn_font_glyph(f.f, c);
            if (g) glyphs.push_back(g);
        }
        // Loading without scale gives the advance in font units, the unit tarn_font_advance is
        // compared in. The load has to come before the metrics are read, hence the small lambda.
        for (int g : glyphs) EXPECT_EQ(tarn_font_advance(f.f, g), (int)[&] {
            FT_Load_Glyph(face, (FT_UInt)g, FT_LOAD_NO_SCALE);
            return face->glyph->metrics.horiAdvance;
        }()) << g;
        FT_Done_Face(face);
        sample_stats s;
        compare_with_freetype(file, glyphs, {9, 16, 48}, &s);
        compared += s.glyphs;
    }
    // A face adds at least 95 and at most 101 glyphs, six times each. Two faces reach 1212 at the
    // most, so this bound needs three or more to have been compared.
    EXPECT_GT(compared, 1500);
}

TEST(FontReference, KernTableMatchesFreeType) {
    font_tt t = base_font();
    t.kern = font_kern({{2, 3, -40}, {3, 2, 25}, {4, 5, -7}});
    bytes file = font_truetype(t);
    ft_lib ft;
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(ft.lib, file.data(), (FT_Long)file.size(), 0, &face), 0);
    owned_font f(file);
    // Goes through all 36 ordered pairs, so the pairs absent from the table are checked to be 0 as
    // well. Unscaled kerning is in font units.
    for (int l = 0; l < 6; l++)
        for (int r = 0; r < 6; r++) {
            FT_Vector k;
            FT_Get_Kerning(face, (FT_UInt)l, (FT_UInt)r, FT_KERNING_UNSCALED, &k);
            EXPECT_EQ(tarn_font_kerning(f.f, l, r), (int)k.x) << l << "," << r;
        }
    FT_Done_Face(face);
}

#endif
