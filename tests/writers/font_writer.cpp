/*
 * Builds small font files in memory, big-endian throughout. Independent builders each return the
 * bytes of one table or subtable, and font_truetype and font_opentype_cff gather them for
 * font_sfnt, which adds the table directory. Offsets are either computed from known sizes or
 * written as zero and patched once the target's position is known. Checksums and binary-search
 * hint fields stay zero, so the output suits readers that ignore them. Character maps are expected
 * in ascending code order, because several builders take the first and last entries as the range
 * or write entries in the order given.
 */
#include "writers/font_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace tw {

static void put16s(bytes &b, int v) { put16be(b, (uint32_t)(v & 0xffff)); }
// Overwrites two bytes already written, so `at + 1` must lie inside the buffer. It fills in
// offsets and lengths that were unknown when their place was reserved.
static void set16be(bytes &b, size_t at, uint32_t v) {
    b[at] = (uint8_t)(v >> 8);
    b[at + 1] = (uint8_t)v;
}

bytes font_sfnt(uint32_t magic, const std::vector<font_table> &tables) {
    bytes b;
    uint32_t n = (uint32_t)tables.size();
    put32be(b, magic);
    put16be(b, n);
    put16be(b, 0);
    put16be(b, 0);
    put16be(b, 0);
    // Table data starts after the 12-byte header and 16 bytes per record. With two tables, the
    // first of 5 bytes, the offsets are 44 and 52: the record keeps the true length 5 while the
    // offset advances by the padded 8.
    uint32_t off = 12 + 16 * n;
    for (const font_table &t : tables) {
        put_text(b, t.tag);
        put32be(b, 0);
        put32be(b, off);
        put32be(b, (uint32_t)t.data.size());
        off += ((uint32_t)t.data.size() + 3) & ~3u;
    }
    // Must follow the same order and padding as the offsets above. Padding by the whole buffer's
    // size works because the directory's length is itself a multiple of 4.
    for (const font_table &t : tables) {
        put_bytes(b, t.data);
        while (b.size() % 4) put8(b, 0);
    }
    return b;
}

bytes font_head(int units_per_em, int long_loca) {
    bytes b;
    put32be(b, 0x00010000);
    put32be(b, 0x00010000);
    put32be(b, 0);
    put32be(b, 0x5f0f3cf5);
    put16be(b, 0);
    put16be(b, (uint32_t)units_per_em);
    put_zeros(b, 16);       // created, modified
    put_zeros(b, 8);        // box
    put_zeros(b, 6);        // macStyle, lowestRecPPEM, fontDirectionHint
    // The loca format flag, at byte 50 of the table. It has to agree with the `long_loca` given to
    // font_glyf, or a reader would take the glyph offsets at the wrong width.
    put16be(b, (uint32_t)long_loca);
    put16be(b, 0);
    return b;
}

bytes font_maxp(int glyph_count) {
    bytes b;
    // Version 0.5 of the table, which ends after the glyph count.
    put32be(b, 0x00005000);
    put16be(b, (uint32_t)glyph_count);
    return b;
}

bytes font_hhea(int ascender, int descender, int line_gap, int hmetrics) {
    bytes b;
    put32be(b, 0x00010000);
    put16s(b, ascender);
    put16s(b, descender);
    put16s(b, line_gap);
    put_zeros(b, 24);
    // The number of full advance records in hmtx. When it is below the glyph count, later glyphs
    // share the last advance.
    put16be(b, (uint32_t)hmetrics);
    return b;
}

bytes font_hmtx(const std::vector<int> &advances) {
    bytes b;
    for (int a : advances) {
        put16be(b, (uint32_t)a);
        put16be(b, 0);
    }
    return b;
}

// Writes a format 4 subtable from segments that must ascend and end with one for 0xffff. The
// format keeps parallel arrays, so the ends, starts, deltas and range offsets are written in
// separate passes, with a reserved word after the ends.
static bytes cmap4_segments(const std::vector<std::array<int, 4>> &segs, const std::vector<int> &array) {
    // segs: start, end, delta, range offset in glyph-array entries from the array start (-1 none)
    bytes b;
    uint32_t n = (uint32_t)segs.size();
    put16be(b, 4);
    put16be(b, 0);
    put16be(b, 0);
    put16be(b, n * 2);
    put16be(b, 0);
    put16be(b, 0);
    put16be(b, 0);
    for (auto &s : segs) put16be(b, (uint32_t)s[1]);
    put16be(b, 0);
    for (auto &s : segs) put16be(b, (uint32_t)s[0]);
    for (auto &s : segs) put16s(b, s[2]);
    for (uint32_t i = 0; i < n; i++) {
        int r = segs[i][3];
        // A range offset counts bytes from its own position, so it must skip the remaining n - i
        // offset words, its own included, before entering the glyph array. For the first of two
        // segments and array entry 0 that is 4. Zero means the delta alone gives the glyph.
        put16be(b, r < 0 ? 0 : (uint32_t)((n - i) * 2 + (uint32_t)r * 2));
    }
    for (int g : array) put16be(b, (uint32_t)g);
    // The length field at byte 2 can only be set now that the glyph array is in.
    set16be(b, 2, (uint32_t)b.size());
    return b;
}

bytes font_cmap4(const font_map &map) {
    std::vector<std::array<int, 4>> segs;
    // One segment per character, with a delta that works modulo 65536: code 65 to glyph 1 stores
    // 65472, and 65 + 65472 wraps to 1. Codes above 0xfffe are left out, as 0xffff belongs to the
    // closing segment.
    for (auto &[cp, g] : map)
        if (cp <= 0xfffe) segs.push_back({(int)cp, (int)cp, (int)((g - (int)cp) & 0xffff), -1});
    // The required closing segment; 0xffff plus delta 1 wraps to glyph 0.
    segs.push_back({0xffff, 0xffff, 1, -1});
    return cmap4_segments(segs, {});
}

// Covers the same kind of map with a single segment that looks glyphs up in the array. The map
// must be non-empty and ascending, since its ends size the array; codes in the gaps keep glyph 0,
// the missing glyph.
bytes font_cmap4_array(const font_map &map) {
    int first = (int)map.front().first, last = (int)map.back().first;
    std::vector<int> array((size_t)(last - first + 1), 0);
    for (auto &[cp, g] : map) array[cp - (uint32_t)first] = g;
    return cmap4_segments({{first, last, 0, 0}, {0xffff, 0xffff, 1, -1}}, array);
}

bytes font_cmap6(uint32_t first, const std::vector<int> &glyphs) {
    bytes b;
    put16be(b, 6);
    put16be(b, (uint32_t)(10 + 2 * glyphs.size()));
    put16be(b, 0);
    put16be(b, first);
    put16be(b, (uint32_t)glyphs.size());
    for (int g : glyphs) put16be(b, (uint32_t)g);
    return b;
}

// Each character becomes a group of its own, with equal start and end codes. Codes are 32 bits
// wide here, so those past 0xffff fit.
bytes font_cmap12(const font_map &map) {
    bytes b;
    put16be(b, 12);
    put16be(b, 0);
    put32be(b, (uint32_t)(16 + 12 * map.size()));
    put32be(b, 0);
    put32be(b, (uint32_t)map.size());
    for (auto &[cp, g] : map) {
        put32be(b, cp);
        put32be(b, cp);
        put32be(b, (uint32_t)g);
    }
    return b;
}

bytes font_cmap(const std::vector<font_cmap_record> &records) {
    bytes b;
    put16be(b, 0);
    put16be(b, (uint32_t)records.size());
    // Subtable offsets count from the start of the cmap table: 4 header bytes, then 8 per record.
    // The subtables follow in record order, which keeps the running offset true.
    uint32_t off = 4 + 8 * (uint32_t)records.size();
    for (auto &r : records) {
        put16be(b, (uint32_t)r.platform);
        put16be(b, (uint32_t)r.encoding);
        put32be(b, off);
        off += (uint32_t)r.subtable.size();
    }
    for (auto &r : records) put_bytes(b, r.subtable);
    return b;
}

bytes font_simple_glyph(const std::vector<font_contour> &contours) {
    bytes b;
    put16be(b, (uint32_t)contours.size());
    put_zeros(b, 8);  // the box: the reader takes it from the points
    // Contours are stored as the index of their last point, hence the start at -1: contours of 4
    // and 3 points give 3 and 6.
    int end = -1;
    for (auto &c : contours) {
        end += (int)c.size();
        put16be(b, (uint32_t)end);
    }
    put16be(b, 0);
    // Long coordinates for every point, except short positive and negative ones to cover both forms.
    std::vector<font_point> all;
    for (auto &c : contours) all.insert(all.end(), c.begin(), c.end());
    // Kept apart because the format stores all flags, then all x deltas, then all y deltas.
    bytes flags, xs, ys;
    int px = 0, py = 0;
    for (auto &p : all) {
        uint8_t f = (uint8_t)(p.on ? 1 : 0);
        int dx = p.x - px, dy = p.y - py;
        // Bit 0x10 has two meanings. With the short bit 0x02 it is the sign, set for positive;
        // without it, it says x is unchanged and no bytes are stored. A long delta leaves both
        // clear. Bits 0x20 and 0x04 do the same for y.
        if (dx == 0) f |= 0x10;
        else if (dx > -256 && dx < 256) {
            f |= 0x02;
            if (dx > 0) f |= 0x10;
            put8(xs, (uint32_t)std::abs(dx));
        } else {
            put16s(xs, dx);
        }
        if (dy == 0) f |= 0x20;
        else if (dy > -256 && dy < 256) {
            f |= 0x04;
            if (dy > 0) f |= 0x20;
            put8(ys, (uint32_t)std::abs(dy));
        } else {
            put16s(ys, dy);
        }
        // A run of equal flags uses the repeat form.
        if (flags.size() >= 2 && (flags[flags.size() - 2] & 8) && flags[flags.size() - 2] == (f | 8) &&
            flags.back() < 255) {
            flags.back()++;
        } else if (!flags.empty() && flags.back() == f) {
            flags.back() = (uint8_t)(f | 8);
            put8(flags, 1);
        } else {
            put8(flags, f);
        }
        px = p.x;
        py = p.y;
    }
    put_bytes(b, flags);
    put_bytes(b, xs);
    put_bytes(b, ys);
    return b;
}

// Signed 2.14 fixed point: 1.0 becomes 16384 and 1.5 becomes 24576. Values must be at least -2 and
// below 2 to fit.
static void put_f2(bytes &b, float v) { put16s(b, (int)std::lround(v * 16384)); }

bytes font_composite_glyph(const std::vector<font_component> &components) {
    bytes b;
    // A negative contour count marks the glyph as composite.
    put16s(b, -1);
    put_zeros(b, 8);
    for (size_t i = 0; i < components.size(); i++) {
        const font_component &c = components[i];
        uint32_t f = 0;
        if (c.words) f |= 0x1;
        if (c.xy) f |= 0x2;
        if (c.scale_kind == 1) f |= 0x8;
        if (c.scale_kind == 2) f |= 0x40;
        if (c.scale_kind == 3) f |= 0x80;
        // Tells the reader that another component follows, so the last one must not carry it.
        if (i + 1 < components.size()) f |= 0x20;
        if (c.scaled_offset) f |= 0x800;
        put16be(b, f);
        put16be(b, (uint32_t)c.glyph);
        if (c.words) {
            put16s(b, c.a1);
            put16s(b, c.a2);
        } else {
            put8(b, (uint32_t)(c.a1 & 0xff));
            put8(b, (uint32_t)(c.a2 & 0xff));
        }
        // Kind 1 writes one uniform scale, kind 2 separate x and y scales, and kind 3 a 2 x 2
        // matrix of four values; kind 0 writes none.
        for (int k = 0; k < (c.scale_kind == 3 ? 4 : c.scale_kind); k++) put_f2(b, c.scale[k]);
    }
    return b;
}

void font_glyf(const std::vector<bytes> &glyphs, int long_loca, bytes *glyf, bytes *loca) {
    glyf->clear();
    loca->clear();
    // Runs one step past the last glyph, because a glyph's length is the difference between its
    // offset and the next. An empty glyph therefore shows as two equal offsets.
    for (size_t i = 0; i <= glyphs.size(); i++) {
        if (long_loca) put32be(*loca, (uint32_t)glyf->size());
        else put16be(*loca, (uint32_t)glyf->size() / 2);
        if (i == glyphs.size()) break;
        put_bytes(*glyf, glyphs[i]);
        // The short loca form stores half the offset, so glyphs must start on even bytes: a 5-byte
        // glyph is padded to 6 and the next entry is 3.
        if (glyf->size() & 1) put8(*glyf, 0);
    }
}

bytes font_kern(const std::vector<font_kern_pair> &pairs) {
    std::vector<font_kern_pair> p = pairs;
    // Readers may search the pairs by binary search on left then right glyph, so the order is part
    // of the format.
    std::sort(p.begin(), p.end(), [](auto &a, auto &b) { return a.left != b.left ? a.left < b.left : a.right < b.right; });
    bytes b;
    put16be(b, 0);
    put16be(b, 1);
    put16be(b, 0);
    put16be(b, (uint32_t)(14 + 6 * p.size()));
    put16be(b, 0x0001);
    put16be(b, (uint32_t)p.size());
    put_zeros(b, 6);
    for (auto &k : p) {
        put16be(b, (uint32_t)k.left);
        put16be(b, (uint32_t)k.right);
        put16s(b, k.value);
    }
    return b;
}

// Glyphs must come in ascending order; both callers pass sorted lists.
static bytes coverage1(const std::vector<int> &glyphs) {
    bytes b;
    put16be(b, 1);
    put16be(b, (uint32_t)glyphs.size());
    for (int g : glyphs) put16be(b, (uint32_t)g);
    return b;
}

static bytes pair_format1(const std::vector<font_kern_pair> &pairs) {
    // The ordered map groups pairs by left glyph and keeps the pair sets in step with the coverage
    // table, where the position of a glyph selects its set.
    std::map<int, std::vector<std::pair<int, int>>> sets;
    for (auto &k : pairs) sets[k.left].push_back({k.right, k.value});
    std::vector<int> firsts;
    for (auto &[l, v] : sets) firsts.push_back(l);
    bytes b;
    put16be(b, 1);
    size_t cov_at = b.size();
    put16be(b, 0);
    // Only the first glyph has a value, its x advance, so each record is two words: right glyph
    // and adjustment.
    put16be(b, 0x4);
    put16be(b, 0);
    put16be(b, (uint32_t)sets.size());
    size_t offs_at = b.size();
    put_zeros(b, 2 * sets.size());
    size_t i = 0;
    for (auto &[l, v] : sets) {
        std::sort(v.begin(), v.end());
        // Pair set offsets count from the start of this subtable, which is also the start of `b`.
        set16be(b, offs_at + 2 * i++, (uint32_t)b.size());
        put16be(b, (uint32_t)v.size());
        for (auto &[r, val] : v) {
            put16be(b, (uint32_t)r);
            put16s(b, val);
        }
    }
    set16be(b, cov_at, (uint32_t)b.size());
    put_bytes(b, coverage1(firsts));
    return b;
}

// Kerns every left glyph against every right glyph through a 2 x 2 class matrix, in which only
// class 1 against class 1 is non-zero. `right` must not be empty, as its ends give the class
// range.
static bytes pair_format2(std::vector<int> left, std::vector<int> right, int value) {
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    bytes b;
    put16be(b, 2);
    put16be(b, 0);     // coverage
    put16be(b, 0x4);   // XAdvance in the first record
    put16be(b, 0x1);   // XPlacement in the second
    put16be(b, 0);     // class def 1
    put16be(b, 0);     // class def 2
    put16be(b, 2);
    put16be(b, 2);
    for (int c1 = 0; c1 < 2; c1++)
        for (int c2 = 0; c2 < 2; c2++) {
            int on = c1 == 1 && c2 == 1;
            // The value is split over both glyphs to exercise the second record: -50 becomes an
            // advance of -51 and a placement of 1, which together move the second glyph by -50.
            put16s(b, on ? value - 1 : 0);
            put16s(b, on ? 1 : 0);
        }
    set16be(b, 2, (uint32_t)b.size());
    put_bytes(b, coverage1(left));
    set16be(b, 8, (uint32_t)b.size());  // class def 1, format 2: one range per glyph
    put16be(b, 2);
    put16be(b, (uint32_t)left.size());
    for (int g : left) {
        put16be(b, (uint32_t)g);
        put16be(b, (uint32_t)g);
        put16be(b, 1);
    }
    set16be(b, 10, (uint32_t)b.size());  // class def 2, format 1
    put16be(b, 1);
    int first = right.front(), last = right.back();
    put16be(b, (uint32_t)first);
    put16be(b, (uint32_t)(last - first + 1));
    // Format 1 needs an entry for every glyph in the range, so glyphs between the wanted ones get
    // class 0: right glyphs 5 and 8 give 1, 0, 0, 1.
    for (int g = first; g <= last; g++) put16be(b, std::find(right.begin(), right.end(), g) != right.end() ? 1 : 0);
    return b;
}

bytes font_gpos(const std::vector<font_kern_pair> &pairs, const std::vector<int> &class_left,
                const std::vector<int> &class_right, int class_value) {
    int lookups = class_left.empty() ? 1 : 2;
    bytes b;
    put32be(b, 0x00010000);
    put16be(b, 10);  // script list
    put16be(b, 12);  // feature list
    put16be(b, 0);   // lookup list, set below
    put16be(b, 0);   // an empty script list: the "kern" feature counts whatever refers to it
    // feature list at 12: one record, its feature right after
    put16be(b, 1);
    put_text(b, "kern");
    // Counted from the feature list's start: a 2-byte count, a 4-byte tag and this 2-byte offset
    // put the feature at 8.
    put16be(b, 8);
    put16be(b, 0);
    put16be(b, (uint32_t)lookups);
    for (int i = lookups - 1; i >= 0; i--) put16be(b, (uint32_t)i);  // listed out of order on purpose
    size_t ll = b.size();
    set16be(b, 8, (uint32_t)ll);
    put16be(b, (uint32_t)lookups);
    put_zeros(b, 2 * (size_t)lookups);
    // lookup 0: an Extension lookup pointing at the format 1 subtable
    set16be(b, ll + 2, (uint32_t)(b.size() - ll));
    size_t lk = b.size();
    put16be(b, 9);
    put16be(b, 0);
    put16be(b, 1);
    put16be(b, 8);
    size_t ext = b.size();
    // The extension part: format 1, wrapping lookup type 2 (pair adjustment), with a 32-bit offset
    // that counts from its own first byte and so skips its 8 bytes.
    put16be(b, 1);
    put16be(b, 2);
    put32be(b, 8);
    (void)lk;
    (void)ext;
    put_bytes(b, pair_format1(pairs));
    if (lookups == 2) {
        // The second lookup holds its pair subtable directly, without the extension step. Like the
        // first, its offset counts from the lookup list.
        set16be(b, ll + 4, (uint32_t)(b.size() - ll));
        put16be(b, 2);
        put16be(b, 0);
        put16be(b, 1);
        put16be(b, 8);
        put_bytes(b, pair_format2(class_left, class_right, class_value));
    }
    return b;
}

// Picks the shortest charstring form for a number. 500 gives 392 after taking off 108, hence bytes
// 248 and 136; -500 gives 252 and 136. Anything beyond 1131 either way takes the three-byte form,
// which holds 16 signed bits.
void font_cs_num(bytes &b, int v) {
    if (v >= -107 && v <= 107) {
        put8(b, (uint32_t)(v + 139));
    } else if (v >= 108 && v <= 1131) {
        put8(b, (uint32_t)((v - 108) / 256 + 247));
        put8(b, (uint32_t)((v - 108) % 256));
    } else if (v <= -108 && v >= -1131) {
        put8(b, (uint32_t)((-v - 108) / 256 + 251));
        put8(b, (uint32_t)((-v - 108) % 256));
    } else {
        put8(b, 28);
        put16s(b, v);
    }
}

static bytes cff_index(const std::vector<bytes> &items) {
    bytes b;
    put16be(b, (uint32_t)items.size());
    // An empty INDEX is the count alone, with no offset size or offsets.
    if (items.empty()) return b;
    put8(b, 4);
    // CFF offsets count from the byte before the data, so the first is 1. Items of 2 and 1 bytes
    // give 1, 3, 4, the last marking the end.
    uint32_t off = 1;
    put32be(b, off);
    for (auto &i : items) {
        off += (uint32_t)i.size();
        put32be(b, off);
    }
    for (auto &i : items) put_bytes(b, i);
    return b;
}

// Uses the five-byte form whatever the value, so a DICT's size is known before its offsets are.
// The callers' two-step layout depends on that.
static void dict_int(bytes &b, int v) {
    put8(b, 29);
    put32be(b, (uint32_t)v);
}

// A Private DICT naming its subroutines, which follow it directly.
static bytes private_with_subrs(const std::vector<bytes> &subrs, size_t *dict_size) {
    bytes b;
    // The subroutine offset counts from the start of this DICT, which is 6 bytes long: five for
    // the number and one for the operator.
    dict_int(b, 6);
    put8(b, 19);
    *dict_size = b.size();
    put_bytes(b, cff_index(subrs));
    return b;
}

// Writes the header, a name, the Top DICT, an empty string INDEX and the global subroutines. Its
// length depends on the Top DICT's size but not its contents, so a dummy of equal size can measure
// it.
static bytes cff_prefix(const bytes &top_dict, const std::vector<bytes> &gsubrs) {
    bytes b;
    put8(b, 1);
    put8(b, 0);
    put8(b, 4);
    put8(b, 4);
    put_bytes(b, cff_index({bytes{'T'}}));
    put_bytes(b, cff_index({top_dict}));
    put_bytes(b, cff_index({}));
    put_bytes(b, cff_index(gsubrs));
    return b;
}

bytes font_cff(const std::vector<bytes> &charstrings, const std::vector<bytes> &gsubrs,
               const std::vector<bytes> &lsubrs) {
    // Must equal the size of `top` built below: three 5-byte numbers and two operators make 17.
    // Otherwise the charstring and Private offsets would be wrong.
    bytes dummy(17, 0);
    size_t start = cff_prefix(dummy, gsubrs).size();
    bytes cs = cff_index(charstrings);
    size_t priv_size;
    bytes priv = private_with_subrs(lsubrs, &priv_size);
    bytes top;
    dict_int(top, (int)start);
    put8(top, 17);
    dict_int(top, (int)priv_size);
    dict_int(top, (int)(start + cs.size()));
    put8(top, 18);
    bytes b = cff_prefix(top, gsubrs);
    put_bytes(b, cs);
    put_bytes(b, priv);
    return b;
}

bytes font_cff_cid(const std::vector<bytes> &charstrings, const std::vector<bytes> &gsubrs,
                   const std::vector<std::vector<bytes>> &lsubrs, const std::vector<int> &fd_of_glyph,
                   int fdselect_format) {
    // The size of the Top DICT below: three one-byte zeros, three 5-byte numbers, and operators of
    // 2, 1, 2 and 2 bytes. Changing its entries means changing this.
    bytes dummy(25, 0);
    size_t start = cff_prefix(dummy, gsubrs).size();
    bytes cs = cff_index(charstrings);
    // Private DICTs and their subroutines, then the FDArray of font DICTs, then FDSelect.
    size_t at = start + cs.size();
    bytes privs;
    std::vector<bytes> fds;
    for (auto &subrs : lsubrs) {
        size_t size;
        bytes p = private_with_subrs(subrs, &size);
        bytes fd;
        dict_int(fd, (int)size);
        // Taken before this Private DICT is appended, so `privs.size()` is still its start within
        // the block.
        dict_int(fd, (int)(at + privs.size()));
        put8(fd, 18);
        fds.push_back(fd);
        put_bytes(privs, p);
    }
    bytes fdarray = cff_index(fds);
    bytes sel;
    put8(sel, (uint32_t)fdselect_format);
    if (fdselect_format == 0) {
        for (int fd : fd_of_glyph) put8(sel, (uint32_t)fd);
    } else {
        std::vector<std::pair<int, int>> ranges;
        for (size_t g = 0; g < fd_of_glyph.size(); g++)
            if (ranges.empty() || ranges.back().second != fd_of_glyph[g]) ranges.push_back({(int)g, fd_of_glyph[g]});
        put16be(sel, (uint32_t)ranges.size());
        for (auto &[first, fd] : ranges) {
            put16be(sel, (uint32_t)first);
            put8(sel, (uint32_t)fd);
        }
        put16be(sel, (uint32_t)fd_of_glyph.size());
    }
    size_t fdarray_at = at + privs.size(), sel_at = fdarray_at + fdarray.size();
    bytes top;
    // Byte 139 encodes 0. These three operands belong to operator 12 30, which marks the font as
    // CID-keyed and has to come first in the Top DICT.
    put8(top, 139);
    put8(top, 139);
    put8(top, 139);
    put8(top, 12);
    put8(top, 30);
    dict_int(top, (int)start);
    put8(top, 17);
    dict_int(top, (int)fdarray_at);
    put8(top, 12);
    put8(top, 36);
    dict_int(top, (int)sel_at);
    put8(top, 12);
    put8(top, 37);
    bytes b = cff_prefix(top, gsubrs);
    put_bytes(b, cs);
    put_bytes(b, privs);
    put_bytes(b, fdarray);
    put_bytes(b, sel);
    return b;
}

static bytes unicode_cmap(const font_map &map) {
    // Looks only at the last entry, so the map must be ascending. The format 4 subtable drops
    // codes past 0xffff, and the format 12 one is added to carry them.
    int wide = !map.empty() && map.back().first > 0xffff;
    std::vector<font_cmap_record> recs = {{3, 1, font_cmap4(map)}};
    if (wide) recs.push_back({3, 10, font_cmap12(map)});
    return font_cmap(recs);
}

bytes font_truetype(const font_tt &spec) {
    bytes glyf, loca;
    // The same `long_loca` goes to font_head below, which keeps the offsets and their declared
    // width in agreement.
    font_glyf(spec.glyphs, spec.long_loca, &glyf, &loca);
    int n = (int)spec.glyphs.size();
    std::vector<font_table> t = {
        {"head", font_head(spec.units_per_em, spec.long_loca)},
        {"maxp", font_maxp(n)},
        {"hhea", font_hhea(800, -200, 90, (int)spec.advances.size())},
        {"hmtx", font_hmtx(spec.advances)},
        {"cmap", unicode_cmap(spec.map)},
        {"glyf", glyf},
        {"loca", loca},
    };
    if (!spec.kern.empty()) t.push_back({"kern", spec.kern});
    if (!spec.gpos.empty()) t.push_back({"GPOS", spec.gpos});
    return font_sfnt(0x00010000, t);
}

// `glyph_count` should match the charstrings in `cff`, since it sizes maxp and the metrics; every
// glyph gets an advance of 500. The loca flag is 0 because a CFF font has no loca table.
bytes font_opentype_cff(const bytes &cff, int glyph_count, const font_map &map, int units_per_em) {
    std::vector<int> adv((size_t)glyph_count, 500);
    return font_sfnt(0x4f54544f, {
        {"head", font_head(units_per_em, 0)},
        {"maxp", font_maxp(glyph_count)},
        {"hhea", font_hhea(800, -200, 0, glyph_count)},
        {"hmtx", font_hmtx(adv)},
        {"cmap", unicode_cmap(map)},
        {"CFF ", cff},
    });
}

}  // namespace tw
