// The font reader: the sfnt table directory, metrics, the Unicode cmap, advances, kerning (GPOS
// pair adjustment behind its "kern" feature, else the kern table) and CFF outlines run as Type 2
// charstrings. The file's bytes are untrusted: every read is checked against the table it belongs
// to, and a damaged table gives glyph 0, advance 0, kerning 0 or no outline rather than a failure.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/bytes.h"
#include "format/font_internal.h"
#include "util/core.h"

namespace {

// A bounded big-endian view. Reads that do not fit give 0, so parsers can follow damaged offsets
// and test the values afterwards.
struct reader {
    const uint8_t *p;
    uint32_t n;
    // Compares against n - at rather than adding, because at + len could wrap: 0xFFFFFFF0 + 0x20
    // would come out as 0x10.
    int ok(uint32_t at, uint32_t len) const { return at <= n && len <= n - at; }
    uint32_t u8(uint32_t at) const { return at < n ? p[at] : 0; }
    uint32_t u16(uint32_t at) const { return ok(at, 2) ? rd_u16be(p + at) : 0; }
    int s16(uint32_t at) const { return (int16_t)u16(at); }
    uint32_t u32(uint32_t at) const { return ok(at, 4) ? rd_u32be(p + at) : 0; }
};

void say(char *error, size_t size, const char *text) {
    // The first message stays, so a precise one from open_cff is not replaced by the general
    // "malformed CFF table" that follows it.
    if (error && size > 0 && !error[0]) snprintf(error, size, "%s", text);
}

// The first directory record with the tag, when its range lies within the file.
int find_table(const reader &r, uint32_t tables, const char *tag, uint32_t *off, uint32_t *len) {
    for (uint32_t i = 0; i < tables; i++) {
        // Records of 16 bytes follow the 12-byte header: tag, checksum, offset, length. The memcmp
        // is unchecked and relies on tarn_font_open having tested that `tables` records fit in the
        // file.
        uint32_t rec = 12 + i * 16;
        if (memcmp(r.p + rec, tag, 4) != 0) continue;
        uint32_t o = r.u32(rec + 8), l = r.u32(rec + 12);
        if (!r.ok(o, l)) return 0;
        *off = o;
        *len = l;
        return 1;
    }
    return 0;
}

// ---- CFF ----

int read_index(const reader &r, uint32_t at, uint32_t end, font_index *ix) {
    // Reads an INDEX: a count, an offset size, count + 1 offsets, then the data. `end` in the
    // result is the first byte after it, which is how open_cff steps from one INDEX to the next.
    memset(ix, 0, sizeof *ix);
    if (at > end || end - at < 2) return 0;
    ix->count = r.u16(at);
    // An empty INDEX is the two count bytes alone, with no offset size or offsets.
    if (ix->count == 0) {
        ix->end = at + 2;
        return 1;
    }
    if (end - at < 3) return 0;
    ix->offsize = r.u8(at + 2);
    if (ix->offsize < 1 || ix->offsize > 4) return 0;
    ix->offsets = at + 3;
    uint64_t array = (uint64_t)(ix->count + 1) * ix->offsize;
    if (array > end - ix->offsets) return 0;
    // Offsets count from 1, so data points one byte before the first entry. With at = 100, two
    // entries and one-byte offsets, the offsets fill 103 to 105, data is 105 and offset 1 means
    // byte 106.
    ix->data = ix->offsets + (uint32_t)array - 1;
    // The final offset marks the end of the last entry and thus of the whole INDEX.
    uint32_t last = 0;
    for (uint32_t k = 0; k < ix->offsize; k++) last = last << 8 | r.u8(ix->offsets + ix->count * ix->offsize + k);
    if (last < 1 || last - 1 > end - ix->data - 1) return 0;
    ix->end = ix->data + last;
    return 1;
}

// Also valid for i == count, the extra offset that closes the last entry.
uint32_t index_off(const reader &r, const font_index &ix, uint32_t i) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < ix.offsize; k++) v = v << 8 | r.u8(ix.offsets + i * ix.offsize + k);
    return v;
}

// Entry i's byte range; 0 when it is damaged.
int index_entry(const reader &r, const font_index &ix, uint32_t i, uint32_t *start, uint32_t *end) {
    if (i >= ix.count) return 0;
    // read_index checked the last offset only, so each pair is tested here for order and range.
    // Two equal offsets are a valid empty entry.
    uint32_t a = index_off(r, ix, i), b = index_off(r, ix, i + 1);
    if (a < 1 || b < a || ix.data + b > ix.end) return 0;
    *start = ix.data + a;
    *end = ix.data + b;
    return 1;
}

struct dict_value {
    double v[48];
    // Set where the operand was a real number; its value is then stored as 0, not decoded.
    int real[48];
    int n;
};

// Finds the operands of one DICT operator (12 x as 0x0c00 | x); 0 when absent or damaged.
int dict_find(const reader &r, uint32_t at, uint32_t end, int op, dict_value *out) {
    // Operands come before their operator in a DICT, so they are gathered here and thrown away at
    // each operator that is not the wanted one.
    dict_value cur{};
    while (at < end) {
        uint32_t b = r.u8(at);
        if (b <= 21) {
            int code = (int)b;
            at++;
            if (b == 12) {
                if (at >= end) return 0;
                code = 0x0c00 | (int)r.u8(at++);
            }
            if (code == op) {
                *out = cur;
                return 1;
            }
            cur.n = 0;
            continue;
        }
        if (cur.n >= 48) return 0;
        double v;
        int real = 0;
        if (b == 28) {
            if (end - at < 3) return 0;
            v = (int16_t)r.u16(at + 1);
            at += 3;
        } else if (b == 29) {
            if (end - at < 5) return 0;
            v = (int32_t)r.u32(at + 1);
            at += 5;
        } else if (b == 30) {
            at++;
            // A real is packed in half-bytes and ends at the first 0xf, in either half of a byte.
            for (;;) {
                if (at >= end) return 0;
                uint32_t x = r.u8(at++);
                if ((x & 0x0f) == 0x0f || (x >> 4) == 0x0f) break;
            }
            v = 0;
            real = 1;
        } else if (b >= 32 && b <= 246) {
            v = (int)b - 139;
            at++;
        } else if (b >= 247 && b <= 254) {
            if (end - at < 2) return 0;
            // Two-byte integers continue where the one-byte range of -107 to 107 stops: 247 to 250
            // give 108 to 1131, and 251 to 254 the negatives. Bytes 248, 10 give 256 + 10 + 108 =
            // 374.
            int w = ((int)b - (b <= 250 ? 247 : 251)) * 256 + (int)r.u8(at + 1) + 108;
            v = b <= 250 ? w : -w;
            at += 2;
        } else {
            return 0;
        }
        cur.v[cur.n] = v;
        cur.real[cur.n] = real;
        cur.n++;
    }
    return 0;
}

// A Private DICT's local Subr INDEX; an empty index when it has none or it is damaged.
void private_subrs(const reader &r, uint32_t dict, uint32_t dict_end, uint32_t cff, uint32_t cff_end,
                   font_index *out) {
    // Operator 18 holds the size and offset of the Private DICT, the offset counted from the start
    // of the CFF table. Operator 19 inside it holds the Subr offset, counted from the Private DICT
    // itself.
    memset(out, 0, sizeof *out);
    dict_value pv;
    if (!dict_find(r, dict, dict_end, 18, &pv) || pv.n < 2) return;
    double size = pv.v[pv.n - 2], off = pv.v[pv.n - 1];
    if (size < 0 || off < 0 || off + size > cff_end - cff) return;
    uint32_t ps = cff + (uint32_t)off, pe = ps + (uint32_t)size;
    dict_value sv;
    if (!dict_find(r, ps, pe, 19, &sv) || sv.n < 1) return;
    double so = sv.v[sv.n - 1];
    if (so < 0 || so > cff_end - ps) return;
    // read_index fills fields before it can fail, so the result goes through a local and *out
    // stays empty on damage.
    font_index ix;
    if (read_index(r, ps + (uint32_t)so, cff_end, &ix)) *out = ix;
}

int open_cff(tarn_font *f, const reader &r, uint32_t cff, uint32_t len, char *error, size_t size) {
    // Follows the table's fixed order: header, names, Top DICTs, strings, global subroutines. The
    // rest is reached by offsets in the first Top DICT. On 0 the caller drops the whole font.
    uint32_t end = cff + len;
    if (len < 4) return 0;
    if (r.u8(cff) != 1) {
        say(error, size, "CFF: not version 1");
        return 0;
    }
    font_index names, top, strings;
    // Byte 2 of the header is its own size, so the first INDEX is found even after a longer
    // header.
    if (!read_index(r, cff + r.u8(cff + 2), end, &names)) return 0;
    if (!read_index(r, names.end, end, &top)) return 0;
    if (!read_index(r, top.end, end, &strings)) return 0;
    if (!read_index(r, strings.end, end, &f->gsubrs)) return 0;
    uint32_t ts, te;
    if (top.count < 1 || !index_entry(r, top, 0, &ts, &te)) return 0;
    dict_value v;
    // The charstring type may be absent, which means 2; a stated type must be 2.
    if (dict_find(r, ts, te, 0x0c06, &v) && (v.n < 1 || v.v[v.n - 1] != 2)) {
        say(error, size, "CFF: not Type 2 charstrings");
        return 0;
    }
    if (!dict_find(r, ts, te, 17, &v) || v.n < 1 || v.real[v.n - 1] || v.v[v.n - 1] < 0 ||
        v.v[v.n - 1] >= len)
        return 0;
    if (!read_index(r, cff + (uint32_t)v.v[v.n - 1], end, &f->charstrings)) return 0;
    // Kept as the read limit for font_cff_outline when it runs charstrings.
    f->cff_end = end;
    dict_value ros;
    // Without the ROS operator the font is not CID-keyed: one Private DICT serves all glyphs,
    // fdselect stays 0 and subrs[0] is used.
    if (!dict_find(r, ts, te, 0x0c1e, &ros) || ros.n != 3) {
        f->fd_count = 1;
        private_subrs(r, ts, te, cff, end, &f->subrs[0]);
        return 1;
    }
    dict_value fa, fs;
    font_index fds;
    // A CID-keyed font has an array of Font DICTs, each with its own local subroutines. More than
    // 256 could not be addressed, as FDSelect names them with one byte.
    if (!dict_find(r, ts, te, 0x0c24, &fa) || fa.n < 1 || fa.v[fa.n - 1] < 0 || fa.v[fa.n - 1] >= len ||
        !read_index(r, cff + (uint32_t)fa.v[fa.n - 1], end, &fds) || fds.count < 1 || fds.count > 256)
        return 0;
    if (!dict_find(r, ts, te, 0x0c25, &fs) || fs.n < 1 || fs.v[fs.n - 1] < 0 || fs.v[fs.n - 1] >= len)
        return 0;
    f->fdselect = cff + (uint32_t)fs.v[fs.n - 1];
    f->fdselect_format = (int)r.u8(f->fdselect);
    if (f->fdselect_format != 0 && f->fdselect_format != 3) {
        say(error, size, "CFF: FDSelect format not 0 or 3");
        return 0;
    }
    f->fd_count = (int)fds.count;
    for (uint32_t i = 0; i < fds.count; i++) {
        uint32_t ds, de;
        // A damaged entry leaves its subrs empty, so just the glyphs that call a local subroutine
        // through it fail.
        if (index_entry(r, fds, i, &ds, &de)) private_subrs(r, ds, de, cff, end, &f->subrs[i]);
    }
    return 1;
}

// ---- GPOS ----

void add_lookup(tarn_font *f, uint32_t index) {
    // Keeps the list sorted and free of duplicates, so gpos_kerning applies a lookup once even
    // when several features name it. Adding 5 to {2, 7} moves 7 up and gives {2, 5, 7}. When the
    // list is full, new indexes are dropped.
    int n = f->kern_lookup_count, at = 0;
    while (at < n && f->kern_lookups[at] < index) at++;
    if (at < n && f->kern_lookups[at] == index) return;
    if (n >= FONT_MAX_KERN_LOOKUPS) return;
    memmove(f->kern_lookups + at + 1, f->kern_lookups + at, (size_t)(n - at) * sizeof f->kern_lookups[0]);
    f->kern_lookups[at] = (uint16_t)index;
    f->kern_lookup_count = n + 1;
}

void open_gpos(tarn_font *f, const reader &r, uint32_t g, uint32_t len) {
    // GPOS is optional: on damage this returns with no lookups gathered or with those found so
    // far, and the font still opens.
    if (len < 10 || r.u16(g) != 1) return;
    uint32_t end = g + len;
    uint32_t fl = g + r.u16(g + 6);
    f->lookup_list = g + r.u16(g + 8);
    if (fl + 2 > end || f->lookup_list + 2 > end) return;
    uint32_t count = r.u16(fl);
    // Takes the lookups of each feature tagged "kern", whatever script or language it belongs to.
    for (uint32_t i = 0; i < count && fl + 2 + i * 6 + 6 <= end; i++) {
        uint32_t rec = fl + 2 + i * 6;
        if (memcmp(r.p + rec, "kern", 4) != 0) continue;
        uint32_t ft = fl + r.u16(rec + 4);
        if (ft + 4 > end) continue;
        uint32_t n = r.u16(ft + 2);
        for (uint32_t k = 0; k < n && ft + 4 + k * 2 + 2 <= end; k++) add_lookup(f, r.u16(ft + 4 + k * 2));
    }
    f->gpos = g;
    f->gpos_len = len;
}

}  // namespace

tarn_font *tarn_font_open(const uint8_t *bytes, size_t length, char *error, size_t size) {
    if (error && size > 0) error[0] = 0;
    // The upper limit lets file offsets be kept in 32 bits.
    if (!bytes || length < 12 || length > 0x7fffffff) {
        say(error, size, "not a font (too small)");
        return nullptr;
    }
    // Zeroed memory matters: 0 in kern, fdselect and cmap_format is later read as "not present".
    tarn_font *f = (tarn_font *)tarn_calloc(1, sizeof *f);
    uint8_t *copy = f ? (uint8_t *)tarn_alloc(length) : nullptr;
    if (!copy) {
        tarn_free(f);
        say(error, size, "out of memory");
        return nullptr;
    }
    // The font keeps its own copy, so the caller may release its bytes after this call.
    memcpy(copy, bytes, length);
    f->data = copy;
    f->length = (uint32_t)length;
    reader r{copy, (uint32_t)length};
    // Closing f frees the copy as well, so each later error path needs just this one call.
    auto fail = [&](const char *text) -> tarn_font * {
        say(error, size, text);
        tarn_font_close(f);
        return nullptr;
    };
    uint32_t magic = r.u32(0);
    if (magic == 0x74746366) return fail("a font collection (.ttc) is not read");
    if (magic != 0x00010000 && magic != 0x4f54544f && magic != 0x74727565) return fail("not an OpenType font");
    uint32_t tables = r.u16(4);
    // find_table compares tags without a range check and depends on this test.
    if ((uint64_t)tables * 16 > length - 12) return fail("the table directory runs past the file");
    uint32_t off, len;
    if (!find_table(r, tables, "head", &off, &len) || len < 54) return fail("no head table");
    f->upem = (int)r.u16(off + 18);
    if (f->upem < 16 || f->upem > 16384) return fail("head: units per em out of range");
    f->long_loca = r.s16(off + 50) != 0;
    if (!find_table(r, tables, "maxp", &off, &len) || len < 6) return fail("no maxp table");
    f->glyph_count = (int)r.u16(off + 4);
    if (!find_table(r, tables, "hhea", &off, &len) || len < 36) return fail("no hhea table");
    f->ascender = r.s16(off + 4);
    f->descender = r.s16(off + 6);
    f->line_gap = r.s16(off + 8);
    f->hmetrics = (int)r.u16(off + 34);
    // Each full metric takes four bytes. tarn_font_advance reads them unchecked on the strength of
    // this test.
    if (!find_table(r, tables, "hmtx", &f->hmtx, &f->hmtx_len) || f->hmtx_len < 4u * (uint32_t)f->hmetrics)
        return fail("no hmtx table");
    if (find_table(r, tables, "cmap", &off, &len) && len >= 4) {
        uint32_t records = r.u16(off + 2);
        int best = 0;
        for (uint32_t i = 0; i < records && 4 + i * 8 + 8 <= len; i++) {
            uint32_t rec = off + 4 + i * 8;
            uint32_t platform = r.u16(rec), encoding = r.u16(rec + 2);
            // Platform 0 is Unicode; on platform 3, encoding 1 covers the first 65536 code points
            // and 10 the full range.
            if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
            uint32_t sub = off + r.u32(rec + 4);
            // sub < off means that the 32-bit sum wrapped.
            if (sub < off || !r.ok(sub, 8)) continue;
            int format = (int)r.u16(sub);
            // Format 12 has a 32-bit length at byte 4, the older formats a 16-bit one at byte 2.
            uint32_t sublen = format == 12 ? r.u32(sub + 4) : r.u16(sub + 2);
            if (format != 12 && format != 4 && format != 6) continue;
            if (!r.ok(sub, sublen)) continue;
            // Format 12 can reach code points above 0xffff and so ranks highest. Between equal
            // ranks the first record stays.
            int rank = format == 12 ? 3 : format == 4 ? 2 : 1;
            if (rank > best) {
                best = rank;
                f->cmap = sub;
                f->cmap_len = sublen;
                f->cmap_format = format;
            }
        }
    }
    if (!f->cmap_format) return fail("no Unicode cmap");
    uint32_t gl, gll, lo, lol;
    // One entry more than there are glyphs, since a glyph's length is the distance to the next
    // entry: 100 glyphs with short entries need 202 bytes.
    uint32_t loca_need = ((uint32_t)f->glyph_count + 1) * (f->long_loca ? 4u : 2u);
    // TrueType outlines win when a font has both kinds. A loca that is too short counts as
    // missing, and the search goes on to CFF.
    if (find_table(r, tables, "glyf", &gl, &gll) && find_table(r, tables, "loca", &lo, &lol) && lol >= loca_need) {
        f->truetype = 1;
        f->glyf = gl;
        f->glyf_len = gll;
        f->loca = lo;
        f->loca_len = lol;
    } else if (find_table(r, tables, "CFF ", &off, &len)) {
        if (!open_cff(f, r, off, len, error, size)) return fail("malformed CFF table");
        f->cff = 1;
    } else if (find_table(r, tables, "CFF2", &off, &len)) {
        return fail("CFF2 outlines (variable .otf) are not read");
    } else {
        return fail("no outlines (glyf / loca or CFF)");
    }
    // Recorded even when GPOS exists; tarn_font_kerning turns to it if no GPOS kerning lookup was
    // found.
    if (find_table(r, tables, "kern", &off, &len)) {
        f->kern = off;
        f->kern_len = len;
    }
    if (find_table(r, tables, "GPOS", &off, &len)) open_gpos(f, r, off, len);
    return f;
}

void tarn_font_close(tarn_font *font) {
    if (!font) return;
    tarn_free(font->data);
    tarn_free(font);
}

tarn_font_metrics tarn_font_get_metrics(const tarn_font *font) {
    if (!font) return {};
    return {font->upem, font->ascender, font->descender, font->line_gap, font->glyph_count};
}

static uint32_t cmap_lookup(const tarn_font *f, uint32_t cp) {
    // The reader covers just the chosen subtable, so offsets below count from its start.
    reader r{f->data + f->cmap, f->cmap_len};
    if (f->cmap_format == 12) {
        uint32_t groups = r.u32(12);
        if (groups > (r.n - 16) / 12) return 0;
        // Groups are sorted and hold first code, last code and first glyph. A group from 0x41 to
        // 0x5A starting at glyph 36 maps 0x43 to 38.
        uint32_t lo = 0, hi = groups;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2, g = 16 + mid * 12;
            if (cp < r.u32(g)) hi = mid;
            else if (cp > r.u32(g + 4)) lo = mid + 1;
            else return r.u32(g + 8) + (cp - r.u32(g));
        }
        return 0;
    }
    if (f->cmap_format == 4) {
        if (cp > 0xffff) return 0;
        uint32_t segs = r.u16(6) / 2;
        // Four parallel arrays of 16-bit values. The starts begin at 16 rather than 14 because two
        // padding bytes follow the ends: with three segments the arrays lie at 14, 22, 28 and 34.
        uint32_t ends = 14, starts = 16 + segs * 2, deltas = starts + segs * 2, ranges = deltas + segs * 2;
        if (!r.ok(ranges, segs * 2)) return 0;
        // Finds the first segment whose end is not below cp; the start test after it catches code
        // points in the gap before that segment.
        uint32_t lo = 0, hi = segs;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (r.u16(ends + mid * 2) < cp) lo = mid + 1;
            else hi = mid;
        }
        if (lo >= segs) return 0;
        uint32_t start = r.u16(starts + lo * 2), delta = r.u16(deltas + lo * 2);
        uint32_t ro = r.u16(ranges + lo * 2);
        if (start > cp) return 0;
        // The addition is modulo 65536, so a large delta acts as a negative one: 0x41 with delta
        // 0xFFE3 gives 65 - 29 = 36.
        if (ro == 0) return (cp + delta) & 0xffff;
        // A nonzero range offset counts from its own place in the ranges array, not from the start
        // of the subtable.
        uint32_t at = ranges + lo * 2 + ro + (cp - start) * 2;
        if (!r.ok(at, 2)) return 0;
        uint32_t g = r.u16(at);
        // A stored 0 means no glyph and must not have delta added, or it would turn into some
        // other glyph.
        return g ? (g + delta) & 0xffff : 0;
    }
    // Format 6 is one run of consecutive code points with a glyph for each.
    uint32_t first = r.u16(6), count = r.u16(8);
    if (cp < first || cp - first >= count || !r.ok(10 + (cp - first) * 2, 2)) return 0;
    return r.u16(10 + (cp - first) * 2);
}

int tarn_font_glyph(const tarn_font *font, uint32_t code_point) {
    if (!font) return 0;
    uint32_t g = cmap_lookup(font, code_point);
    // A cmap may name glyphs the font does not have; these become glyph 0.
    return g < (uint32_t)font->glyph_count ? (int)g : 0;
}

int tarn_font_advance(const tarn_font *font, int glyph) {
    if (!font || glyph < 0 || glyph >= font->glyph_count || font->hmetrics == 0) return 0;
    // Glyphs past the last full metric share its advance, which lets fonts with equal widths store
    // it once.
    int m = glyph < font->hmetrics ? glyph : font->hmetrics - 1;
    return (int)rd_u16be(font->data + font->hmtx + 4 * (uint32_t)m);
}

namespace {

// Index of a glyph in a Coverage table, or -1.
int coverage(const reader &r, uint32_t at, uint32_t g) {
    // The index selects the left glyph's pair set in pair_adjust. Format 1 is a sorted glyph list;
    // format 2 has ranges with a first index, so glyph 12 in a range from 10 with first index 5
    // gives 7.
    uint32_t format = r.u16(at), n = r.u16(at + 2);
    if (format == 1) {
        uint32_t lo = 0, hi = n;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2, v = r.u16(at + 4 + mid * 2);
            if (!r.ok(at + 4 + mid * 2, 2)) return -1;
            if (v == g) return (int)mid;
            if (v < g) lo = mid + 1;
            else hi = mid;
        }
    } else if (format == 2) {
        uint32_t lo = 0, hi = n;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2, rec = at + 4 + mid * 6;
            if (!r.ok(rec, 6)) return -1;
            if (g < r.u16(rec)) hi = mid;
            else if (g > r.u16(rec + 2)) lo = mid + 1;
            else return (int)(r.u16(rec + 4) + g - r.u16(rec));
        }
    }
    return -1;
}

uint32_t class_of(const reader &r, uint32_t at, uint32_t g) {
    // Glyphs not listed are class 0, an ordinary class that can carry kerning. Format 1 is an
    // array starting at one glyph, format 2 a sorted list of ranges.
    uint32_t format = r.u16(at);
    if (format == 1) {
        uint32_t start = r.u16(at + 2), n = r.u16(at + 4);
        if (g < start || g - start >= n) return 0;
        return r.u16(at + 6 + (g - start) * 2);
    }
    if (format == 2) {
        uint32_t lo = 0, hi = r.u16(at + 2);
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2, rec = at + 4 + mid * 6;
            if (!r.ok(rec, 6)) return 0;
            if (g < r.u16(rec)) hi = mid;
            else if (g > r.u16(rec + 2)) lo = mid + 1;
            else return r.u16(rec + 4);
        }
    }
    return 0;
}

// Each of the low eight format bits stands for one 16-bit field: format 0x5 makes a four-byte
// record.
int value_size(uint32_t format) { return 2 * __builtin_popcount(format & 0xff); }

// A value field's offset inside its record: the bits set below it, two bytes each.
int value_field(const reader &r, uint32_t rec, uint32_t format, uint32_t bit) {
    // With format 0x5 the field for bit 0x4 has one set bit below it and lies at byte 2. A field
    // the format does not have counts as 0.
    if (!(format & bit)) return 0;
    return r.s16(rec + 2 * (uint32_t)__builtin_popcount(format & (bit - 1)));
}

// One pair-adjustment subtable; 1 with the adjustment when it holds a record for the pair.
int pair_adjust(const reader &r, uint32_t st, uint32_t left, uint32_t right, int *out) {
    // Format 1 lists right glyphs for each left glyph, format 2 is a matrix of classes. The result
    // adds the left glyph's advance change (0x4) to the right glyph's horizontal shift (0x1).
    uint32_t format = r.u16(st);
    // Both formats apply just to left glyphs in the coverage table; in format 2 its index is not
    // used further.
    int ci = coverage(r, st + r.u16(st + 2), left);
    if (ci < 0) return 0;
    uint32_t vf1 = r.u16(st + 4), vf2 = r.u16(st + 6);
    uint32_t s1 = (uint32_t)value_size(vf1), s2 = (uint32_t)value_size(vf2);
    uint32_t rec;
    if (format == 1) {
        if ((uint32_t)ci >= r.u16(st + 8)) return 0;
        uint32_t ps = st + r.u16(st + 10 + (uint32_t)ci * 2);
        // An entry is the right glyph followed by both value records, sorted by that glyph.
        uint32_t n = r.u16(ps), step = 2 + s1 + s2, lo = 0, hi = n;
        rec = 0;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2, at = ps + 2 + mid * step;
            if (!r.ok(at, step)) return 0;
            uint32_t g = r.u16(at);
            if (g == right) {
                rec = at + 2;
                break;
            }
            if (g < right) lo = mid + 1;
            else hi = mid;
        }
        if (!rec) return 0;
    } else if (format == 2) {
        uint32_t c1 = class_of(r, st + r.u16(st + 8), left), c2 = class_of(r, st + r.u16(st + 10), right);
        uint32_t n1 = r.u16(st + 12), n2 = r.u16(st + 14);
        if (c1 >= n1 || c2 >= n2) return 0;
        // Rows are left classes, columns right classes. For c1 = 2, c2 = 1, n2 = 4 and two-byte
        // records this is cell 9, at st + 16 + 18.
        rec = st + 16 + (c1 * n2 + c2) * (s1 + s2);
        if (!r.ok(rec, s1 + s2)) return 0;
    } else {
        return 0;
    }
    *out = value_field(r, rec, vf1, 0x4) + value_field(r, rec + s1, vf2, 0x1);
    return 1;
}

int gpos_kerning(const tarn_font *f, uint32_t left, uint32_t right) {
    // Starts at the file's first byte, so offsets stay absolute, but ends with the GPOS table.
    reader r{f->data, f->gpos + f->gpos_len};
    uint32_t ll = f->lookup_list, count = r.u16(ll);
    int sum = 0;
    for (int i = 0; i < f->kern_lookup_count; i++) {
        uint32_t index = f->kern_lookups[i];
        if (index >= count) continue;
        uint32_t lk = ll + r.u16(ll + 2 + index * 2);
        uint32_t type = r.u16(lk), subs = r.u16(lk + 4);
        for (uint32_t s = 0; s < subs && r.ok(lk + 6 + s * 2, 2); s++) {
            uint32_t st = lk + r.u16(lk + 6 + s * 2);
            uint32_t st_type = type;
            // Type 9 wraps another lookup type behind a 32-bit offset counted from the wrapper.
            // Having read format 1 at st shows that st lies before r.n, so r.n - st cannot wrap.
            if (type == 9) {
                if (r.u16(st) != 1) continue;
                st_type = r.u16(st + 2);
                uint32_t ext = r.u32(st + 4);
                if (ext > r.n - st) continue;
                st += ext;
            }
            if (st_type != 2) continue;
            int v;
            // The first subtable that holds the pair ends this lookup, even when its adjustment is
            // 0; results of different lookups add up.
            if (pair_adjust(r, st, left, right, &v)) {
                sum += v;
                break;
            }
        }
    }
    return sum;
}

int kern_table(const tarn_font *f, uint32_t left, uint32_t right) {
    reader r{f->data, f->kern + f->kern_len};
    uint32_t k = f->kern;
    // Only table version 0, with 16-bit header fields, is understood.
    if (f->kern_len < 4 || r.u16(k) != 0) return 0;
    // The two glyphs form one 32-bit key, the way pairs are stored and sorted. tarn_font_kerning
    // has already refused glyphs above 0xffff.
    uint32_t n = r.u16(k + 2), at = k + 4, key = left << 16 | right;
    int sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (!r.ok(at, 6)) break;
        uint32_t len = r.u16(at + 2), cov = r.u16(at + 4);
        // A length below the 6-byte header would stop the walk from advancing properly, so it ends
        // there.
        if (len < 6 || !r.ok(at, len)) break;
        // Format 0 with just the horizontal bit set among the low three: subtables with minimum
        // values or cross-stream kerning are passed over.
        if ((cov >> 8) == 0 && (cov & 0x7) == 1 && r.ok(at, 14)) {
            // The stated count is cut to the pairs that fit before the table's end, so the search
            // stays inside it.
            uint32_t pairs = r.u16(at + 6), room = (r.n - (at + 14)) / 6;
            if (pairs > room) pairs = room;
            uint32_t lo = 0, hi = pairs;
            while (lo < hi) {
                uint32_t mid = (lo + hi) / 2, p = at + 14 + mid * 6;
                uint32_t v = r.u32(p);
                if (v == key) {
                    sum += r.s16(p + 4);
                    break;
                }
                if (v < key) lo = mid + 1;
                else hi = mid;
            }
        }
        at += len;
    }
    return sum;
}

}  // namespace

int tarn_font_kerning(const tarn_font *font, int left, int right) {
    if (!font || left < 0 || right < 0) return 0;
    // GPOS wins whenever it has kerning lookups; a pair it lacks gives 0 and is not looked up in
    // the kern table.
    if (font->kern_lookup_count > 0) return gpos_kerning(font, (uint32_t)left, (uint32_t)right);
    if (!font->kern || left > 0xffff || right > 0xffff) return 0;
    return kern_table(font, (uint32_t)left, (uint32_t)right);
}

// ---- Type 2 charstrings ----

namespace {

// State of one glyph's charstring, shared by the nested run calls so that stack, pen and counters
// carry across subroutines.
struct cs_state {
    const tarn_font *f;
    reader r;
    const font_index *local;
    font_xform xf;
    font_edges *out;
    float st[48];
    int sp;
    // Stem hints declared so far; needed to know how many mask bytes follow hintmask and cntrmask.
    int stems;
    // Set by the first operator that may carry the advance width, after which no operand is taken
    // for one.
    int width_done;
    int ops;
    // The pen and the start of the current contour, both in font units; the transform is applied
    // just when edges are emitted.
    float x, y, sx, sy;
    int open;
    // Set by endchar, so that calls at each depth return at once.
    int ended;
};

font_pt map(const cs_state &s, float x, float y) {
    return {s.xf.tx + s.xf.a * x + s.xf.c * y, s.xf.ty + s.xf.b * x + s.xf.d * y};
}

void cs_close(cs_state &s) {
    // Adds the closing edge when the pen is away from the contour's start, and none when the path
    // already came back to it.
    if (s.open && (s.x != s.sx || s.y != s.sy)) {
        font_pt a = map(s, s.x, s.y), b = map(s, s.sx, s.sy);
        font_edge(s.out, a.x, a.y, b.x, b.y);
    }
    s.open = 0;
}

void cs_move(cs_state &s, float dx, float dy) {
    // Type 2 charstrings have no close operator: a move closes the contour before it.
    cs_close(s);
    s.x += dx;
    s.y += dy;
    s.sx = s.x;
    s.sy = s.y;
    s.open = 1;
}

void cs_line(cs_state &s, float dx, float dy) {
    font_pt a = map(s, s.x, s.y);
    s.x += dx;
    s.y += dy;
    font_pt b = map(s, s.x, s.y);
    font_edge(s.out, a.x, a.y, b.x, b.y);
    s.open = 1;
}

void cs_curve(cs_state &s, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    font_pt p0 = map(s, s.x, s.y);
    // Each delta counts from the point before it, not from the start of the curve.
    float x1 = s.x + dx1, y1 = s.y + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
    s.x = x2 + dx3;
    s.y = y2 + dy3;
    font_cubic(s.out, p0, map(s, x1, y1), map(s, x2, y2), map(s, s.x, s.y));
    s.open = 1;
}

// Subroutine numbers are stored less this bias so that small operands reach more of them: with 100
// subroutines, operand -107 calls number 0.
int bias(uint32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Skips the advance width when the first stack-clearing operator has one operand too many.
int width_base(cs_state &s, int extra) {
    // Returns the index of the first true operand: 1 when a width comes first, else 0. The caller
    // decides `extra` from the count its operator expects.
    int base = 0;
    if (!s.width_done && extra) base = 1;
    s.width_done = 1;
    return base;
}

// The hvcurveto / vhcurveto alternation, starting horizontal when h.
void alt_curves(cs_state &s, int i, int h) {
    // Each curve takes four operands and ends at a right angle to its start. A fifth one left over
    // is the last curve's otherwise zero end delta: nine operands make one curve of four and one
    // of five.
    while (s.sp - i >= 4) {
        int last = s.sp - i == 5;
        float *a = s.st + i;
        if (h) cs_curve(s, a[0], 0, a[1], a[2], last ? a[4] : 0, a[3]);
        else cs_curve(s, 0, a[0], a[1], a[2], a[3], last ? a[4] : 0);
        i += 4;
        h = !h;
    }
}

int run(cs_state &s, uint32_t at, uint32_t end, int depth) {
    // Bounds recursion, as a damaged subroutine could call itself.
    if (depth > 10) return 0;
    while (at < end) {
        // Counts operands and operators over all nested calls, because a depth limit alone would
        // still allow a huge number of calls.
        if (++s.ops > 200000) return 0;
        uint32_t b = s.r.u8(at);
        // Byte 28 is a number although it lies among the operators.
        if (b >= 32 || b == 28) {
            float v;
            if (b == 28) {
                if (end - at < 3) return 0;
                v = (float)(int16_t)s.r.u16(at + 1);
                at += 3;
            } else if (b <= 246) {
                v = (float)((int)b - 139);
                at++;
            } else if (b <= 250) {
                if (end - at < 2) return 0;
                v = (float)(((int)b - 247) * 256 + (int)s.r.u8(at + 1) + 108);
                at += 2;
            } else if (b <= 254) {
                if (end - at < 2) return 0;
                v = (float)(-((int)b - 251) * 256 - (int)s.r.u8(at + 1) - 108);
                at += 2;
            } else {
                if (end - at < 5) return 0;
                // A 16.16 fixed-point number: 0x00018000 is 1.5.
                v = (float)((int32_t)s.r.u32(at + 1) / 65536.0);
                at += 5;
            }
            if (s.sp >= 48) return 0;
            s.st[s.sp++] = v;
            continue;
        }
        at++;
        int i = 0;
        float *a = s.st;
        switch (b) {
        case 1: case 3: case 18: case 23:  // stem hints
            // Stem hints come in pairs, so an odd count means a width in front: five operands are
            // a width and two stems.
            i = width_base(s, s.sp & 1);
            s.stems += (s.sp - i) / 2;
            break;
        case 19: case 20: {  // hintmask, cntrmask
            i = width_base(s, s.sp & 1);
            // Operands left before a mask are stem hints whose own operator was omitted. They must
            // be counted first, as the mask has one bit per stem: nine stems take two bytes.
            s.stems += (s.sp - i) / 2;
            uint32_t skip = (uint32_t)(s.stems + 7) / 8;
            if (end - at < skip) return 0;
            at += skip;
            break;
        }
        case 21:
            // A move by x and y needs two operands, so a third is the width; the one-axis moves
            // below treat a second one the same way.
            i = width_base(s, s.sp > 2);
            if (s.sp - i < 2) return 0;
            cs_move(s, a[i], a[i + 1]);
            break;
        case 22:
            i = width_base(s, s.sp > 1);
            if (s.sp - i < 1) return 0;
            cs_move(s, a[i], 0);
            break;
        case 4:
            i = width_base(s, s.sp > 1);
            if (s.sp - i < 1) return 0;
            cs_move(s, 0, a[i]);
            break;
        case 5:
            for (; i + 2 <= s.sp; i += 2) cs_line(s, a[i], a[i + 1]);
            break;
        case 6: case 7: {
            int h = b == 6;
            // Operator 6 starts with a horizontal line and 7 with a vertical one, then the
            // direction alternates.
            for (; i < s.sp; i++, h = !h) cs_line(s, h ? a[i] : 0, h ? 0 : a[i]);
            break;
        }
        case 8:
            for (; i + 6 <= s.sp; i += 6) cs_curve(s, a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
            break;
        case 24:
            // Holds back the last two operands for the line that ends the sequence; case 25 holds
            // back six for a closing curve.
            for (; i + 6 <= s.sp - 2; i += 6) cs_curve(s, a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
            if (i + 2 <= s.sp) cs_line(s, a[i], a[i + 1]);
            break;
        case 25:
            for (; i + 2 <= s.sp - 6; i += 2) cs_line(s, a[i], a[i + 1]);
            if (i + 6 <= s.sp) cs_curve(s, a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
            break;
        case 26: {
            float d1 = 0;
            // An odd count puts one extra start delta in front. It belongs to the first curve, so
            // the loop resets it to 0; case 27 does the same with the axes swapped.
            if (s.sp & 1) d1 = a[i++];
            for (; i + 4 <= s.sp; i += 4, d1 = 0) cs_curve(s, d1, a[i], a[i + 1], a[i + 2], 0, a[i + 3]);
            break;
        }
        case 27: {
            float d1 = 0;
            if (s.sp & 1) d1 = a[i++];
            for (; i + 4 <= s.sp; i += 4, d1 = 0) cs_curve(s, a[i], d1, a[i + 1], a[i + 2], a[i + 3], 0);
            break;
        }
        case 30: alt_curves(s, 0, 0); break;
        case 31: alt_curves(s, 0, 1); break;
        case 10: case 29: {
            if (s.sp < 1) return 0;
            const font_index &ix = b == 10 ? *s.local : s.f->gsubrs;
            // Operator 10 calls a local subroutine, 29 a global one. The number is popped before
            // the call, so the callee sees just the operands below it.
            int n = (int)s.st[--s.sp] + bias(ix.count);
            uint32_t ss, se;
            if (n < 0 || !index_entry(s.r, ix, (uint32_t)n, &ss, &se)) return 0;
            if (!run(s, ss, se, depth + 1)) return 0;
            if (s.ended) return 1;
            continue;  // the stack carries over a call
        }
        case 11:
            return 1;
        case 14:
            // One operand here is a lone width; five are a width before four others.
            width_base(s, s.sp == 1 || s.sp == 5);
            cs_close(s);
            s.ended = 1;
            return 1;
        case 12: {
            if (at >= end) return 0;
            uint32_t e = s.r.u8(at++);
            // The four flex operators each draw two curves. The thirteenth operand of this one, a
            // rendering threshold, is not used.
            if (e == 35 && s.sp >= 13) {
                cs_curve(s, a[0], a[1], a[2], a[3], a[4], a[5]);
                cs_curve(s, a[6], a[7], a[8], a[9], a[10], a[11]);
            } else if (e == 34 && s.sp >= 7) {
                cs_curve(s, a[0], 0, a[1], a[2], a[3], 0);
                // -a[2] undoes the first curve's rise, so the pair ends at its starting height.
                cs_curve(s, a[4], 0, a[5], -a[2], a[6], 0);
            } else if (e == 36 && s.sp >= 9) {
                cs_curve(s, a[0], a[1], a[2], a[3], a[4], 0);
                // The end is brought back to the starting y by undoing the three vertical deltas
                // given.
                cs_curve(s, a[5], 0, a[6], a[7], a[8], -(a[1] + a[3] + a[7]));
            } else if (e == 37 && s.sp >= 11) {
                float dx = a[0] + a[2] + a[4] + a[6] + a[8], dy = a[1] + a[3] + a[5] + a[7] + a[9];
                cs_curve(s, a[0], a[1], a[2], a[3], a[4], a[5]);
                // The last operand runs along the axis with the larger total movement; on the
                // other axis the pen returns to its start. Totals dx = 50 and dy = 3 make the
                // final y delta -3.
                if (std::fabs(dx) > std::fabs(dy)) cs_curve(s, a[6], a[7], a[8], a[9], a[10], -dy);
                else cs_curve(s, a[6], a[7], a[8], a[9], -dx, a[10]);
            } else {
                return 0;
            }
            break;
        }
        default:
            return 0;
        }
        // Each operator that gets here clears the stack; calls skip this with continue and returns
        // leave earlier.
        s.sp = 0;
    }
    // Running off the end without a return operator counts as success.
    return 1;
}

}  // namespace

int font_cff_outline(const tarn_font *font, int glyph, const font_xform &xf, font_edges *list) {
    if (!font || !font->cff || glyph < 0 || glyph >= font->glyph_count) return 0;
    reader r{font->data, font->cff_end};
    uint32_t cs, ce;
    if (!index_entry(r, font->charstrings, (uint32_t)glyph, &cs, &ce)) return 0;
    int fd = 0;
    // An fdselect of 0 means the font has a single set of local subroutines, number 0.
    if (font->fdselect) {
        uint32_t at = font->fdselect;
        // Format 0 stores one byte per glyph after the format byte.
        if (font->fdselect_format == 0) {
            if (!r.ok(at + 1 + (uint32_t)glyph, 1)) return 0;
            fd = (int)r.u8(at + 1 + (uint32_t)glyph);
        } else {
            uint32_t n = r.u16(at + 1);
            fd = -1;
            // Format 3 has three-byte ranges: first glyph, then the set. A range ends where the
            // next begins, and a closing glyph number follows the last, so five bytes must be
            // readable.
            for (uint32_t i = 0; i < n && r.ok(at + 3 + i * 3, 5); i++) {
                uint32_t first = r.u16(at + 3 + i * 3), next = r.u16(at + 3 + i * 3 + 3);
                if ((uint32_t)glyph >= first && (uint32_t)glyph < next) {
                    fd = (int)r.u8(at + 3 + i * 3 + 2);
                    break;
                }
            }
        }
        // Also catches the -1 left when no range holds the glyph; fd indexes subrs below.
        if (fd < 0 || fd >= font->fd_count) return 0;
    }
    cs_state s{};
    s.f = font;
    s.r = r;
    s.local = &font->subrs[fd];
    s.xf = xf;
    s.out = list;
    // On failure, edges drawn before the damage have already been passed to the list, so a caller
    // must not treat 0 as an untouched list.
    if (!run(s, cs, ce, 0)) return 0;
    // Closes the last contour when the charstring stopped without endchar; after endchar nothing
    // is open and this adds no edge.
    cs_close(s);
    return !list->failed;
}
