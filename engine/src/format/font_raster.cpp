// The glyph rasteriser of the font module: TrueType glyf outlines (simple and composite) and CFF
// outlines become line edges in pixels, which are filled with exact signed-area coverage. One
// glyph at a time; nothing is cached and nothing is logged.
#include <cmath>
#include <cstring>
#include <utility>

#include "format/bytes.h"
#include "format/font_internal.h"
#include "util/core.h"

// Turns one glyph into line edges in pixels, then fills them into a coverage bitmap. build_edges
// is the shared path: it decodes glyf data into a points list and walks its contours, or calls
// font_cff_outline, and flattened curves and straight lines alike end up here in font_edge. The
// edge list's failed flag is sticky, so curve code need not check for memory trouble; build_edges
// tests it once and frees the list. tarn_font_render then boxes the edges, lets accumulate add
// signed differences per pixel row and sums each row into bytes, while tarn_font_edges hands the
// list itself to the caller.
void font_edge(font_edges *list, float x0, float y0, float x1, float y1) {
    // A horizontal edge spans no height, so it adds nothing to the signed area and can be dropped.
    if (list->failed || y0 == y1) return;
    // cap counts floats, not edges: the first block of 64 floats holds 16 edges, and the 17th
    // doubles it.
    if (list->count * 4 + 4 > list->cap) {
        int cap = list->cap ? list->cap : 64;
        while (cap < list->count * 4 + 4) cap *= 2;
        // list->v is replaced only on success, so after a failure the old array is still owned by
        // the list and build_edges can free it.
        float *v = (float *)tarn_realloc(list->v, (size_t)cap * sizeof(float));
        if (!v) {
            list->failed = 1;
            return;
        }
        list->v = v;
        list->cap = cap;
    }
    float *e = list->v + list->count * 4;
    e[0] = x0;
    e[1] = y0;
    e[2] = x1;
    e[3] = y1;
    list->count++;
}

// Splits the curve into n equal steps of t. A cubic's second derivative is at most 6 times the
// larger of d1 and d2, so n = sqrt(24 d) keeps each chord within about 1/32 pixel of the curve; d
// = 6 gives 12 chords.
void font_cubic(font_edges *list, font_pt p0, font_pt p1, font_pt p2, font_pt p3) {
    float d1 = std::hypot(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
    float d2 = std::hypot(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y);
    float dd = std::sqrt(24 * (d1 > d2 ? d1 : d2));
    // The comparison is false for NaN and for huge values, so both take 128 and the float is never
    // converted to an int out of range.
    int n = dd < 128 ? (int)std::ceil(dd) : 128;
    if (n < 1) n = 1;
    float px = p0.x, py = p0.y;
    for (int i = 1; i <= n; i++) {
        float t = (float)i / (float)n, u = 1 - t;
        float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        float x = a * p0.x + b * p1.x + c * p2.x + d * p3.x, y = a * p0.y + b * p1.y + c * p2.y + d * p3.y;
        font_edge(list, px, py, x, y);
        px = x;
        py = y;
    }
}

namespace {

// Same scheme as font_cubic with the quadratic's own bound: the second derivative is twice the
// hypot, so sqrt(8 d) steps give the same 1/32 pixel tolerance. At the last step t is exactly 1,
// so the chain ends on p2.
void quad(font_edges *list, font_pt p0, font_pt c, font_pt p2) {
    float dd = std::sqrt(8 * std::hypot(p0.x - 2 * c.x + p2.x, p0.y - 2 * c.y + p2.y));
    int n = dd < 64 ? (int)std::ceil(dd) : 64;
    if (n < 1) n = 1;
    float px = p0.x, py = p0.y;
    for (int i = 1; i <= n; i++) {
        float t = (float)i / (float)n, u = 1 - t;
        float x = u * u * p0.x + 2 * u * t * c.x + t * t * p2.x, y = u * u * p0.y + 2 * u * t * c.y + t * t * p2.y;
        font_edge(list, px, py, x, y);
        px = x;
        py = y;
    }
}

// The points of one TrueType glyph, shared by every component of a composite.
// The points of one TrueType glyph, shared by every component of a composite. The first 64
// points and contour ends live in the record itself (most glyphs need no more); beyond that the
// lists move to the heap and double.
struct points {
    static constexpr int INLINE = 64;
    font_pt p_inline[INLINE];
    uint8_t on_inline[INLINE];
    int ends_inline[INLINE];
    font_pt *p = p_inline;
    uint8_t *on = on_inline;
    int n = 0, cap = INLINE;
    int *ends = ends_inline;
    int ne = 0, ecap = INLINE;
    int components = 0;
    points() = default;
    // Copying is forbidden because p, on and ends may point into the record's own inline arrays,
    // and a copy would share or free another record's storage.
    points(const points &) = delete;
    points &operator=(const points &) = delete;
    ~points() {
        if (p != p_inline) tarn_free(p);
        if (on != on_inline) tarn_free(on);
        if (ends != ends_inline) tarn_free(ends);
    }
    template <class T>
    static T *regrow(T *old, const T *inline_buf, int count, int cap) {
        // Only a heap block can be reallocated; the inline buffer is copied into a fresh block
        // instead. On null the old list is untouched and still owned.
        if (old != inline_buf) return (T *)tarn_realloc(old, (size_t)cap * sizeof(T));
        T *fresh = (T *)tarn_alloc((size_t)cap * sizeof(T));
        if (fresh) memcpy(fresh, old, (size_t)count * sizeof(T));
        return fresh;
    }
    int grow(int more) {
        if (n + more <= cap) return 1;
        int c = cap;
        while (c < n + more) c *= 2;
        font_pt *np = regrow(p, p_inline, n, c);
        if (!np) return 0;
        p = np;
        uint8_t *no = regrow(on, on_inline, n, c);
        if (!no) return 0;
        on = no;
        // cap is raised only after both arrays have grown. If the second allocation fails, p is
        // already larger than cap says, which is harmless, and the destructor still frees it.
        cap = c;
        return 1;
    }
    int end(int e) {
        if (ne == ecap) {
            int *ne2 = regrow(ends, ends_inline, ne, ecap * 2);
            if (!ne2) return 0;
            ends = ne2;
            ecap *= 2;
        }
        ends[ne++] = e;
        return 1;
    }
};

// A glyph's components, all levels together: enough for any real font, and a bound on the work
// that nested empty composites could otherwise multiply without end.
constexpr int MAX_COMPONENTS = 4096;
// Also keeps the coordinate sums in simple within an int: 65536 deltas of -32768 add up to exactly
// -2^31.
constexpr int MAX_POINTS = 65536;

// Gives the glyph's byte range as positions in the whole file. It reads entries g and g + 1, so g
// must already be checked against glyph_count, as decode does.
int glyph_range(const tarn_font *f, int g, uint32_t *start, uint32_t *end) {
    const uint8_t *l = f->data + f->loca;
    uint32_t a, b;
    if (f->long_loca) {
        a = rd_u32be(l + 4 * (uint32_t)g);
        b = rd_u32be(l + 4 * (uint32_t)g + 4);
    } else {
        // The short table stores half offsets: an entry of 50 means byte 100 of glyf.
        a = 2u * rd_u16be(l + 2 * (uint32_t)g);
        b = 2u * rd_u16be(l + 2 * (uint32_t)g + 2);
    }
    if (b < a || b > f->glyf_len) return 0;
    *start = f->glyf + a;
    *end = f->glyf + b;
    return 1;
}

// Appends one simple glyph's transformed points and contour ends to pts. The caller must have
// checked that at least 10 header bytes lie before end; from there p never passes end, so the
// unsigned end - p cannot wrap.
int simple(const tarn_font *f, uint32_t at, uint32_t end, int contours, const font_xform &xf, points &pts) {
    const uint8_t *d = f->data;
    uint32_t p = at + 10;
    if (end - p < (uint32_t)contours * 2 + 2) return 0;
    int base = pts.n, last = -1;
    for (int i = 0; i < contours; i++) {
        int e = (int)rd_u16be(d + p + 2 * (uint32_t)i);
        // Ends must rise strictly, so each contour has at least one point and the last end gives
        // the point count: ends 3 and 7 mean 8 points.
        if (e <= last) return 0;
        last = e;
    }
    int count = last + 1;
    if (pts.n + count > MAX_POINTS) return 0;
    // Ends are stored as indices into the shared list, so a later component's contours start after
    // the points already there.
    for (int i = 0; i < contours; i++)
        if (!pts.end(base + (int)rd_u16be(d + p + 2 * (uint32_t)i))) return 0;
    p += (uint32_t)contours * 2;
    uint32_t ins = rd_u16be(d + p);
    p += 2;
    if (end - p < ins) return 0;
    p += ins;
    if (!pts.grow(count)) return 0;
    // The raw flag bytes borrow the on array until the last loop cuts them down to the on-curve
    // bit. The pointer is taken after grow, which may move the array.
    uint8_t *flags = pts.on + base;
    for (int i = 0; i < count;) {
        if (p >= end) return 0;
        uint8_t fl = d[p++];
        int rep = 1;
        if (fl & 8) {
            if (p >= end) return 0;
            rep += d[p++];
        }
        // A repeat count that runs past the last point is cut off at count rather than refused.
        for (; rep > 0 && i < count; rep--) flags[i++] = fl;
    }
    // The data holds all x deltas first, then all y deltas, each axis with its own pair of flag
    // bits.
    for (int axis = 0; axis < 2; axis++) {
        uint8_t shrt = axis ? 4 : 2, same = axis ? 0x20 : 0x10;
        int v = 0;
        for (int i = 0; i < count; i++) {
            uint8_t fl = flags[i];
            // With the short bit the delta is one byte and the same bit is its sign (set means
            // plus). Without it, a set same bit means no bytes and an unchanged coordinate, and a
            // clear one means a signed 16-bit delta.
            if (fl & shrt) {
                if (p >= end) return 0;
                v += (fl & same) ? d[p] : -(int)d[p];
                p++;
            } else if (!(fl & same)) {
                if (end - p < 2) return 0;
                v += (int16_t)rd_u16be(d + p);
                p += 2;
            }
            if (axis == 0) pts.p[base + i].x = (float)v;
            else pts.p[base + i].y = (float)v;
        }
    }
    for (int i = 0; i < count; i++) {
        float x = pts.p[base + i].x, y = pts.p[base + i].y;
        pts.p[base + i] = {xf.tx + xf.a * x + xf.c * y, xf.ty + xf.b * x + xf.d * y};
        pts.on[base + i] = flags[i] & 1;
    }
    pts.n += count;
    return 1;
}

// Appends glyph g under transform xf, calling itself for each component of a composite. An empty
// range is a success with no points, as for a space. The depth limit stops a composite that
// contains itself.
int decode(const tarn_font *f, int g, const font_xform &xf, points &pts, int depth) {
    if (g < 0 || g >= f->glyph_count || depth > 8) return 0;
    uint32_t at, end;
    if (!glyph_range(f, g, &at, &end)) return 0;
    if (at == end) return 1;
    if (end - at < 10) return 0;
    const uint8_t *d = f->data;
    int contours = (int16_t)rd_u16be(d + at);
    if (contours >= 0) return contours == 0 ? 1 : simple(f, at, end, contours, xf, pts);
    uint32_t p = at + 10;
    int base = pts.n;
    for (;;) {
        // The counter lives in pts, so it adds up over all nesting levels instead of starting
        // again in each composite.
        if (++pts.components > MAX_COMPONENTS) return 0;
        if (end - p < 4) return 0;
        uint32_t flags = rd_u16be(d + p), child = rd_u16be(d + p + 2);
        p += 4;
        int a1, a2;
        if (flags & 1) {
            if (end - p < 4) return 0;
            a1 = (flags & 2) ? (int16_t)rd_u16be(d + p) : (int)rd_u16be(d + p);
            a2 = (flags & 2) ? (int16_t)rd_u16be(d + p + 2) : (int)rd_u16be(d + p + 2);
            p += 4;
        } else {
            if (end - p < 2) return 0;
            a1 = (flags & 2) ? (int8_t)d[p] : (int)d[p];
            a2 = (flags & 2) ? (int8_t)d[p + 1] : (int)d[p + 1];
            p += 2;
        }
        float m[4] = {1, 0, 0, 1};  // a, b, c, d of the component
        // Reads a signed fixed-point number with 14 fraction bits: 0x4000 is 1.0 and 0x2000 is
        // 0.5.
        auto f2 = [&](uint32_t o) { return (float)(int16_t)rd_u16be(d + o) / 16384.0f; };
        if (flags & 8) {
            if (end - p < 2) return 0;
            m[0] = m[3] = f2(p);
            p += 2;
        } else if (flags & 0x40) {
            if (end - p < 4) return 0;
            m[0] = f2(p);
            m[3] = f2(p + 2);
            p += 4;
        } else if (flags & 0x80) {
            if (end - p < 8) return 0;
            m[0] = f2(p);
            m[1] = f2(p + 2);
            m[2] = f2(p + 4);
            m[3] = f2(p + 6);
            p += 8;
        }
        // The component matrix is applied first and the parent's xf second, so nested points go
        // straight to pixels in one transform.
        font_xform cx;
        cx.a = xf.a * m[0] + xf.c * m[1];
        cx.b = xf.b * m[0] + xf.d * m[1];
        cx.c = xf.a * m[2] + xf.c * m[3];
        cx.d = xf.b * m[2] + xf.d * m[3];
        cx.tx = xf.tx;
        cx.ty = xf.ty;
        if (flags & 2) {
            float dx = (float)a1, dy = (float)a2;
            // The offset passes through the component's own matrix only when the scaled bit is set
            // without the unscaled bit; at scale 0.5 an offset of 100 then moves the part by 50.
            if ((flags & 0x800) && !(flags & 0x1000)) {
                float sx = m[0] * dx + m[2] * dy, sy = m[1] * dx + m[3] * dy;
                dx = sx;
                dy = sy;
            }
            cx.tx += xf.a * dx + xf.c * dy;
            cx.ty += xf.b * dx + xf.d * dy;
        }
        int first = pts.n;
        if (!decode(f, (int)child, cx, pts, depth + 1)) return 0;
        if (!(flags & 2)) {
            // Here the arguments are point numbers: a1 counts from this composite's first point
            // and must lie before the new component, a2 counts within the component. Both points
            // are already transformed, so the shift that makes them meet is in pixels.
            int target = base + a1, own = first + a2;
            if (a1 < 0 || a2 < 0 || target >= first || own >= pts.n) return 0;
            float dx = pts.p[target].x - pts.p[own].x, dy = pts.p[target].y - pts.p[own].y;
            for (int i = first; i < pts.n; i++) {
                pts.p[i].x += dx;
                pts.p[i].y += dy;
            }
        }
        if (!(flags & 0x20)) return 1;
    }
}

font_pt mid(font_pt a, font_pt b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Walks the points s to e, both included, as a closed outline. A lone point draws nothing.
void contour_edges(const points &pts, int s, int e, font_edges *list) {
    if (e - s < 1) return;
    font_pt start;
    int from = s, to = e;
    if (pts.on[s]) {
        start = pts.p[s];
        from = s + 1;
    } else if (pts.on[e]) {
        // The last point serves as the start, so the walk stops one earlier to avoid visiting it
        // twice.
        start = pts.p[e];
        to = e - 1;
    } else {
        start = mid(pts.p[s], pts.p[e]);
    }
    font_pt cur = start, ctrl{};
    int have_ctrl = 0;
    for (int i = from; i <= to; i++) {
        font_pt q = pts.p[i];
        if (pts.on[i]) {
            if (have_ctrl) quad(list, cur, ctrl, q);
            else font_edge(list, cur.x, cur.y, q.x, q.y);
            cur = q;
            have_ctrl = 0;
        } else {
            // Two off-curve points in a row imply an on-curve point halfway between them, which
            // ends the first curve and begins the next.
            if (have_ctrl) {
                font_pt m = mid(ctrl, q);
                quad(list, cur, ctrl, m);
                cur = m;
            }
            ctrl = q;
            have_ctrl = 1;
        }
    }
    if (have_ctrl) quad(list, cur, ctrl, start);
    else font_edge(list, cur.x, cur.y, start.x, start.y);
}

// On success the caller owns list->v; on failure the list is already freed and cleared. Edges are
// added to whatever list holds, so it must start zeroed.
int build_edges(const tarn_font *font, int glyph, float size, float x_offset, font_edges *list) {
    // Written as a negated comparison so that a NaN size is refused too.
    if (!font || !(size > 0)) return 0;
    float s = size / (float)font->upem;
    if (!(s > 0) || s * (float)font->upem > 2048) return 0;
    // The negative d turns the font's upward y into the bitmap's downward y: at 16 pixels and 1000
    // units per em, a point at y = 700 lands at -11.2.
    font_xform xf{s, 0, 0, -s, x_offset, 0};
    int ok;
    if (font->truetype) {
        points pts;
        ok = decode(font, glyph, xf, pts, 0);
        int s0 = 0;
        for (int c = 0; ok && c < pts.ne; c++) {
            contour_edges(pts, s0, pts.ends[c], list);
            s0 = pts.ends[c] + 1;
        }
    } else if (font->cff) {
        ok = font_cff_outline(font, glyph, xf, list);
    } else {
        ok = 0;
    }
    // Infinity or NaN must not reach the rasteriser, which converts coordinates to int.
    for (int i = 0; ok && i < list->count * 4; i++)
        if (!std::isfinite(list->v[i])) ok = 0;
    if (!ok || list->failed) {
        tarn_free(list->v);
        *list = {};
        return 0;
    }
    return 1;
}

}  // namespace

int tarn_font_edges(const tarn_font *font, int glyph, float **edges, int *count, float pixel_size) {
    *edges = nullptr;
    *count = 0;
    font_edges list{};
    if (!build_edges(font, glyph, pixel_size, 0, &list)) return 0;
    *edges = list.v;
    *count = list.count;
    return 1;
}

void tarn_font_bitmap_free(tarn_font_bitmap *bitmap) {
    if (!bitmap) return;
    tarn_free(bitmap->pixels);
    *bitmap = {};
}

// Floor and ceiling of values at or above 0 (all coordinates once moved into the box) without a
// library call.
static inline int floor_pos(float v) { return (int)v; }
// Adds one only when truncation lost a fraction: 2.0 stays 2, 2.1 becomes 3.
static inline int ceil_pos(float v) {
    int i = (int)v;
    return i + ((float)i < v);
}

// Adds one edge to acc as differences along each row, so that a running sum from the left gives
// the signed coverage of each pixel. Edges running down count plus and edges running up count
// minus, so the area right of a closed shape sums back to zero.
static void accumulate(float *acc, int width, int height, const float *e) {
    float x0 = e[0], y0 = e[1], x1 = e[2], y1 = e[3], dir = 1;
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1;
    }
    if (y1 - y0 <= 0.000001f) return;
    float w = (float)width, dxdy = (x1 - x0) / (y1 - y0);
    int r0 = y0 > 0 ? floor_pos(y0) : 0, r1 = y1 > 0 ? ceil_pos(y1) : 0;
    if (r0 < 0) r0 = 0;
    if (r1 > height) r1 = height;
    for (int r = r0; r < r1; r++) {
        float ya = y0 > (float)r ? y0 : (float)r, yb = y1 < (float)(r + 1) ? y1 : (float)(r + 1);
        if (yb <= ya) continue;
        float xa = x0 + (ya - y0) * dxdy, xb = x0 + (yb - y0) * dxdy;
        // Clamping keeps rounding in the slope from producing an index outside the row.
        xa = xa < 0 ? 0 : xa > w ? w : xa;
        xb = xb < 0 ? 0 : xb > w ? w : xb;
        float S = dir * (yb - ya);
        float lo = xa < xb ? xa : xb, hi = xa < xb ? xb : xa;
        int i0 = floor_pos(lo), i1 = ceil_pos(hi);
        // Rows have two spare cells because an edge at x = width writes to cells width and width +
        // 1.
        float *row = acc + (size_t)r * (size_t)(width + 2);
        // The edge stays within one pixel column. Running from x 2.25 to 2.75 over a full row, m
        // is 0.5: cells 2 and 3 each get 0.5, and the running sum is 0.5, then 1 from there on.
        if (i0 + 1 >= i1) {
            float m = (xa + xb) / 2 - (float)i0;
            row[i0] += S * (1 - m);
            row[i0 + 1] += S * m;
            continue;
        }
        // k is the share of the row's height crossed per pixel of x. For lo 0.5 and hi 2.5, k is
        // 0.5 and the cells get 0.0625, 0.4375, 0.4375 and 0.0625, so the sum climbs 0.0625, 0.5,
        // 0.9375, 1.
        float k = 1 / (hi - lo), f = lo - (float)i0;
        float first = (1 - f) * (1 - f) * k / 2, area = first;
        row[i0] += S * first;
        if (i1 > i0 + 2) {
            float second = k * (1.5f - f) - first;
            row[i0 + 1] += S * second;
            area += second;
            for (int i = i0 + 2; i <= i1 - 2; i++) {
                row[i] += S * k;
                area += k;
            }
        }
        float u = (hi - (float)(i1 - 1)) * (hi - (float)(i1 - 1)) * k / 2;
        // The last full cell takes what remains, so the cells add up to S and no stray coverage
        // trails along the row.
        row[i1 - 1] += S * (1 - area - u);
        row[i1] += S * u;
    }
}

int tarn_font_render(const tarn_font *font, int glyph, tarn_font_bitmap *bitmap, float pixel_size,
                     float x_offset) {
    *bitmap = {};
    // Phrased so that a NaN offset fails as well.
    if (!(x_offset >= 0 && x_offset <= 1)) return 0;
    font_edges list{};
    if (!build_edges(font, glyph, pixel_size, x_offset, &list)) return 0;
    if (list.count == 0) {
        tarn_free(list.v);
        return 1;
    }
    float mnx = list.v[0], mxx = list.v[0], mny = list.v[1], mxy = list.v[1];
    for (int i = 0; i < list.count * 4; i += 2) {
        float x = list.v[i], y = list.v[i + 1];
        mnx = x < mnx ? x : mnx;
        mxx = x > mxx ? x : mxx;
        mny = y < mny ? y : mny;
        mxy = y > mxy ? y : mxy;
    }
    // The bounds are checked in floating point first so that a huge box cannot overflow an int.
    if (mxx - mnx > 8192 || mxy - mny > 8192) {
        tarn_free(list.v);
        return 0;
    }
    int left = (int)std::floor(mnx), top = (int)std::floor(mny);
    int width = (int)std::ceil(mxx) - left, height = (int)std::ceil(mxy) - top;
    // Edges that all lie on one whole x leave a box without width; that counts as an empty glyph,
    // not a failure.
    if (width <= 0 || height <= 0) {
        tarn_free(list.v);
        return 1;
    }
    if (width > 4096 || height > 4096) {
        tarn_free(list.v);
        return 0;
    }
    // Must start zeroed because accumulate only adds. At the 4096 limit this buffer takes about 67
    // MB.
    float *acc = (float *)tarn_calloc((size_t)height * (size_t)(width + 2), sizeof(float));
    uint8_t *pix = (uint8_t *)tarn_alloc((size_t)width * (size_t)height);
    if (!acc || !pix) {
        tarn_free(acc);
        tarn_free(pix);
        tarn_free(list.v);
        return 0;
    }
    for (int i = 0; i < list.count; i++) {
        float *e = list.v + i * 4;
        // Moving the edges into the box makes the coordinates non-negative, which floor_pos and
        // ceil_pos rely on.
        float moved[4] = {e[0] - (float)left, e[1] - (float)top, e[2] - (float)left, e[3] - (float)top};
        accumulate(acc, width, height, moved);
    }
    for (int r = 0; r < height; r++) {
        const float *row = acc + (size_t)r * (size_t)(width + 2);
        uint8_t *out = pix + (size_t)r * (size_t)width;
        float s = 0;
        for (int c = 0; c < width; c++) {
            s += row[c];
            // The sign depends on the outline's direction, so only the size counts. Overlapping
            // contours of the same direction may sum to 2 and are capped at 1; opposite ones
            // cancel and leave a hole. Half coverage becomes 128.
            float a = std::fabs(s);
            out[c] = (uint8_t)(int)((a < 1 ? a : 1) * 255 + 0.5f);
        }
    }
    tarn_free(acc);
    tarn_free(list.v);
    *bitmap = {width, height, left, top, pix};
    return 1;
}
