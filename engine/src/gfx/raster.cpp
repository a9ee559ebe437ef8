// The software rasteriser in the console's look. draw_software cuts the target into bands of rows
// and runs them on the front's worker pool; each band draws every ready entry in drawing order, so
// a band owns its rows and the picture is the same whatever the thread count. A triangle's
// coverage is decided exactly on a 1/16-pixel grid with the top-left rule; colour follows the
// console: texel x shade >> 7, colour 0 transparent, semi-transparency only where the texel's bit
// is set, four blend equations, the 4 x 4 dither for shaded polygons and 15-bit quantisation.
// Everything a band reads (entries, texels, colour tables) is made before the bands start, so no
// band allocates and none writes outside its rows. The frame's clear is the bands' too: each clears
// its rows just before it draws them.
#include "gfx/front.h"
#include "util/core.h"

#include <climits>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

constexpr int8_t dither_matrix[4][4] = {
    {-4, 0, -3, 1},
    {2, -2, 3, -1},
    {-3, 1, -4, 0},
    {3, -1, 2, -2},
};

constexpr int32_t PIXELS_PER_THREAD = 131072;
// Corners farther out than this (in 1/16 pixels) could overflow the exact edge products.
constexpr int64_t GRID_LIMIT = (int64_t)1 << 29;

int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// floor(f) modulo n, made non-negative; NaN and infinities read texel 0.
inline uint32_t wrap(float f, uint32_t n) {
    float fl = std::floor(f);
    if (fl >= 0.0f && fl < (float)n) return (uint32_t)fl;
    if (fl > -4.0e18f && fl < 4.0e18f) {
        int64_t t = (int64_t)fl % (int64_t)n;
        return (uint32_t)(t < 0 ? t + n : t);
    }
    if (!std::isfinite(fl)) return 0;  // an interpolation that overflowed
    double m = std::fmod((double)fl, (double)n);
    if (m < 0) m += n;
    return (uint32_t)m;
}

inline uint32_t shade(float a) {
    float t = a + 0.5f;
    if (!(t > 0.0f)) return 0;
    return t >= 255.0f ? 255u : (uint32_t)t;
}

inline uint32_t widen5(uint32_t c5) { return (c5 << 3) | (c5 >> 2); }

// "Transparent" (false) or the texel's colour and semi-transparency bit.
inline bool sample_texel(const tarn_texture *t, uint32_t row, float u, float v, uint32_t *rgb, uint32_t *stp) {
    if (!t->width || !t->height) return false;
    uint32_t tu = wrap(u, t->width), tv = wrap(v, t->height);
    size_t at = (size_t)tv * t->width + tu;
    if (t->kind == TARN_TEXTURE_RGBA) {
        if (!t->pixels) return false;
        const uint8_t *p = t->pixels + at * 4;
        if (p[3] == 0) return false;
        *rgb = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        *stp = p[3] == 254;
        return true;
    }
    if (!t->indices || !t->palettes || row >= t->palette_count) return false;
    uint32_t c = t->palettes[(size_t)row * TARN_PALETTE_COLOURS + t->indices[at]];
    if (c == 0) return false;
    *rgb = widen5(c & 31) << 16 | widen5((c >> 5) & 31) << 8 | widen5((c >> 10) & 31);
    *stp = c >> 15;
    return true;
}

inline uint32_t blend_pixel(int32_t mode, uint32_t b, uint32_t f) {
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8) {
        int32_t bc = (int32_t)((b >> sh) & 255), fc = (int32_t)((f >> sh) & 255), c;
        switch (mode) {
        case 1: c = bc + fc > 255 ? 255 : bc + fc; break;
        case 2: c = bc - fc < 0 ? 0 : bc - fc; break;
        case 3: c = bc + (fc >> 2) > 255 ? 255 : bc + (fc >> 2); break;
        case 5: c = (bc + fc) >> 1; break;
        default: c = fc; break;
        }
        out |= (uint32_t)c << sh;
    }
    return out;
}

enum { TEX_NONE = 0, TEX_SAMPLE = 1, TEX_LUT = 2 };
enum { DEPTH_STORE, DEPTH_TEST_ONLY, DEPTH_FAR };

}  // namespace

// One triangle of an entry, set up once a frame before the bands start and then only read by
// every band it reaches: corners A, B, C (counter-clockwise in the grid's sense, Q > 0), its box
// over the whole target, the edges, the gradients and the span walker's variant. The fields a
// band reads for every triangle come first, in 256 bytes; those of textures, depth and perspective
// follow.
struct tarn_raster_tri {
    void (*draw)(const tarn_raster_tri &, const struct tri_band &);  // null: nothing to draw
    uint32_t mark;  // who fills the record in this frame (see frame_job); read first by every band
    int32_t bx0, bx1, by0, by1;
    int32_t blend;
    bool once, fast;
    bool console, dither;  // the front's console colour, and the dither for this triangle
    bool shaded;
    uint8_t depth_kind;
    int64_t top[3];   // edge k (from corner k to corner k + 1) at the box's top-left pixel centre
    int64_t bias[3];  // the least value of edge k inside the triangle
    int64_t step[3];  // change of edge k per pixel along a row
    int64_t down[3];  // change of edge k per row
    // Each edge's bound column moves by qstep + rstep / |step| per row (0 <= rstep < |step|).
    int64_t qstep[3], rstep[3];
    double q;  // 1 / Q
    float r[3], gr[3], b[3];
    double dr, dg, db;
    double du, dv, dz;
    float u[3], v[3], z[3], iw[3];
    int64_t Q;
    const tarn_gfx_entry *e;
    const tarn_texture *tex;
    const uint32_t *lut;  // already offset to the palette row
};

// The rows of one triangle that one band draws, and the target they are in.
struct tri_band {
    const tarn_raster_target *t;
    int32_t y0, y1;
};

namespace {

typedef tarn_raster_tri tri;

// The kernels are also built for AVX2 and picked at load; not under ThreadSanitizer, whose
// instrumented load-time resolver would run before the sanitizer is ready. Some also have a
// sixteen-lane form for AVX-512, picked at their call by wide_lanes(). Neither target enables
// fused multiply-adds, so every form rounds each operation as the per-pixel walker does.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
#define RUN_KERNEL __attribute__((target_clones("avx2", "default")))
#define WIDE_KERNEL __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"), optimize("fp-contract=off")))
#else
#define RUN_KERNEL
#endif

#ifdef WIDE_KERNEL
bool wide_lanes() {
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    return wide;
}
#endif

// The rows of a band's part of the box from top to bottom with their spans, found without a
// division per row: for each edge the bound column is kept as quotient and remainder of the exact
// division, and both are stepped by the edge's change per row. The bounds are found for WALK_ROWS
// rows at a time, one edge after the other, and the rows then handed out one by one.
constexpr int32_t WALK_ROWS = 32;

struct row_walk {
    int64_t e0[3];       // the edges at the centre of the leftmost box pixel of the next row
    int64_t q[3], r[3];  // and the bound of edge k there: quotient q, remainder r (0 <= r < |step|)
    int32_t row, end;    // the next row to find bounds for, one past the band's last
    int32_t row0, n, i;  // the rows found: row0 .. row0 + n - 1, and the next one handed out
    int64_t base[3];     // the edges at row0
    int64_t cur[3];      // the edges at the leftmost box pixel of the next row handed out
    int64_t lo[WALK_ROWS], hi[WALK_ROWS];  // row i's span in box columns; empty when lo > hi
};

// The walk of rows y0..y1 of the box: one exact division per edge that bounds the rows.
void walk_start(const tri &s, int32_t y0, int32_t y1, row_walk &w) {
    for (int k = 0; k < 3; k++) {
        w.e0[k] = s.top[k] + (int64_t)(y0 - s.by0) * s.down[k];
        int64_t st = s.step[k];
        if (st == 0) continue;
        // Edges growing along the row bound it from the left at ceil((bias - e0) / st); shrinking
        // ones from the right at floor((e0 - bias) / -st).
        int64_t num = st > 0 ? s.bias[k] - w.e0[k] : w.e0[k] - s.bias[k];
        int64_t den = st > 0 ? st : -st;
        w.q[k] = floor_div(num, den);
        w.r[k] = num - w.q[k] * den;
    }
    w.row = y0;
    w.end = y1 + 1;
    w.n = w.i = 0;
}

// The walk moved on past the n rows whose bounds were just found, which are handed out next.
inline void walk_found(const tri &s, row_walk &w, int32_t n) {
    for (int k = 0; k < 3; k++) w.e0[k] += (int64_t)n * s.down[k];
    w.row0 = w.row;
    w.row += n;
    w.n = n;
    w.i = 0;
    for (int k = 0; k < 3; k++) w.cur[k] = w.base[k];
}

// The bounds of the next WALK_ROWS rows (fewer at the band's end), the three edges stepped side
// by side row after row so that their carry chains overlap.
void walk_bounds(const tri &s, row_walk &w) {
    int32_t n = w.end - w.row < WALK_ROWS ? w.end - w.row : WALK_ROWS;
    const int64_t width = s.bx1 - s.bx0;
    int64_t q[3], r[3], den[3], qs[3], rs[3], e[3];
    int kind[3];  // 1: bounds from the left, -1: from the right, 0: keeps or drops whole rows
    for (int k = 0; k < 3; k++) {
        int64_t st = s.step[k];
        kind[k] = st > 0 ? 1 : (st < 0 ? -1 : 0);
        q[k] = kind[k] ? w.q[k] : 0;  // the walk's start sets these only for edges that bound spans
        r[k] = kind[k] ? w.r[k] : 0;
        den[k] = st > 0 ? st : -st;
        qs[k] = s.qstep[k];
        rs[k] = s.rstep[k];
        e[k] = w.e0[k];
        w.base[k] = w.e0[k];
    }
    for (int32_t i = 0; i < n; i++) {
        int64_t lo = 0, hi = width;
#pragma GCC unroll 3
        for (int k = 0; k < 3; k++) {
            if (kind[k] == 0) {
                // Constant along the row: it keeps or drops the whole row.
                if (e[k] < s.bias[k]) lo = INT64_MAX;
                e[k] += s.down[k];
                continue;
            }
            if (kind[k] > 0) {
                int64_t m = q[k] + (r[k] != 0);
                lo = m > lo ? m : lo;
            } else {
                hi = q[k] < hi ? q[k] : hi;
            }
            int64_t rr = r[k] + rs[k];
            int64_t carry = rr >= den[k];
            q[k] += qs[k] + carry;
            r[k] = rr - (carry ? den[k] : 0);
        }
        w.lo[i] = lo;
        w.hi[i] = hi;
    }
    for (int k = 0; k < 3; k++) {
        if (kind[k] != 0) {
            w.q[k] = q[k];
            w.r[k] = r[k];
        }
    }
    walk_found(s, w, n);
}

#ifdef WIDE_KERNEL
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// walk_bounds eight rows at a time: lane i of each edge's vectors is row i of the eight, and a
// step moves every lane eight rows on, by the quotient and remainder of eight rows' change (each
// lane's carry taken as the row-by-row walk takes it, so the bounds are the same integers).
// Lane i starts from the walk's bound moved on i rows: remainder r + i * rstep, below 8 |step|,
// split into quotient and remainder by three halving steps, all lanes at once.
WIDE_KERNEL void walk_bounds_wide(const tri &s, row_walk &w) {
    int32_t n = w.end - w.row < WALK_ROWS ? w.end - w.row : WALK_ROWS;
    const int64_t width = s.bx1 - s.bx0;
    const __m512i lo_max = _mm512_set1_epi64(INT64_MAX), one = _mm512_set1_epi64(1);
    const __m512i lane = _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    __m512i q[3], r[3], den[3], qs8[3], rs8[3], e[3], down8[3], bias[3];
    int kind[3];
    // The loops over the edges are unrolled, so that each edge's vectors stay in registers.
#pragma GCC unroll 3
    for (int k = 0; k < 3; k++) {
        int64_t st = s.step[k];
        kind[k] = st > 0 ? 1 : (st < 0 ? -1 : 0);
        w.base[k] = w.e0[k];
        if (kind[k] == 0) {
            e[k] = _mm512_add_epi64(_mm512_set1_epi64(w.e0[k]), _mm512_mullo_epi64(lane, _mm512_set1_epi64(s.down[k])));
            down8[k] = _mm512_set1_epi64(8 * s.down[k]);
            bias[k] = _mm512_set1_epi64(s.bias[k]);
            continue;
        }
        int64_t d = st > 0 ? st : -st;
        den[k] = _mm512_set1_epi64(d);
        __m512i x = _mm512_add_epi64(_mm512_set1_epi64(w.r[k]), _mm512_mullo_epi64(lane, _mm512_set1_epi64(s.rstep[k])));
        __m512i c = _mm512_setzero_si512();
        for (int part = 4; part >= 1; part /= 2) {
            const __m512i pd = _mm512_set1_epi64(part * d);
            __mmask8 over = _mm512_cmpge_epi64_mask(x, pd);
            x = _mm512_mask_sub_epi64(x, over, x, pd);
            c = _mm512_mask_add_epi64(c, over, c, _mm512_set1_epi64(part));
        }
        r[k] = x;
        q[k] = _mm512_add_epi64(_mm512_add_epi64(_mm512_set1_epi64(w.q[k]), _mm512_mullo_epi64(lane, _mm512_set1_epi64(s.qstep[k]))), c);
        // Eight rows' change: 8 * rstep = c8 * d + rest with c8 < 8, the same way.
        int64_t rest = 8 * s.rstep[k], c8 = 0;
        for (int part = 4; part >= 1; part /= 2) {
            if (rest >= part * d) {
                rest -= part * d;
                c8 += part;
            }
        }
        qs8[k] = _mm512_set1_epi64(8 * s.qstep[k] + c8);
        rs8[k] = _mm512_set1_epi64(rest);
    }
    __m512i last_q[3], last_r[3];  // the lanes of the last eight rows handed out
    for (int32_t i = 0; i < n; i += 8) {
        __m512i lo = _mm512_setzero_si512(), hi = _mm512_set1_epi64(width);
#pragma GCC unroll 3
        for (int k = 0; k < 3; k++) {
            if (kind[k] == 0) {
                lo = _mm512_mask_mov_epi64(lo, _mm512_cmplt_epi64_mask(e[k], bias[k]), lo_max);
                e[k] = _mm512_add_epi64(e[k], down8[k]);
                continue;
            }
            if (kind[k] > 0)
                lo = _mm512_max_epi64(lo, _mm512_mask_add_epi64(q[k], _mm512_test_epi64_mask(r[k], r[k]), q[k], one));
            else
                hi = _mm512_min_epi64(hi, q[k]);
            last_q[k] = q[k];
            last_r[k] = r[k];
            __m512i t = _mm512_add_epi64(r[k], rs8[k]);
            __mmask8 carry = _mm512_cmpge_epi64_mask(t, den[k]);
            q[k] = _mm512_mask_add_epi64(_mm512_add_epi64(q[k], qs8[k]), carry, _mm512_add_epi64(q[k], qs8[k]), one);
            r[k] = _mm512_mask_sub_epi64(t, carry, t, den[k]);
        }
        // A lo above hi marks an empty row: the lo of a dropped row (INT64_MAX) is above every hi.
        _mm512_storeu_si512(w.lo + i, lo);
        _mm512_storeu_si512(w.hi + i, hi);
    }
    // The next call starts at row n: lane n % 8 of the last eight, or lane 0 after them.
    const int at = n & 7;
    const __m512i pick = _mm512_set1_epi64(at);
    auto lane_of = [&](const __m512i &v) __attribute__((always_inline)) {
        return (int64_t)_mm_cvtsi128_si64(_mm512_castsi512_si128(_mm512_permutexvar_epi64(pick, v)));
    };
    for (int k = 0; k < 3; k++) {
        if (kind[k] == 0) continue;
        w.q[k] = lane_of(at ? last_q[k] : q[k]);
        w.r[k] = lane_of(at ? last_r[k] : r[k]);
    }
    walk_found(s, w, n);
}
#pragma GCC diagnostic pop
#endif

// The next row with a non-empty span: its row, its first and last column and the three edge
// values at its first pixel. False when the band's rows are done.
__attribute__((always_inline)) inline bool walk_row(const tri &s, row_walk &w, int32_t *py, int32_t *xs, int32_t *xe,
                                                    int64_t E[3]) {
    for (;;) {
        if (w.i == w.n) {
            if (w.row >= w.end) return false;
#ifdef WIDE_KERNEL
            if (wide_lanes())
                walk_bounds_wide(s, w);
            else
#endif
                walk_bounds(s, w);
        }
        int32_t i = w.i++;
        int64_t lo = w.lo[i], hi = w.hi[i];
        int64_t c0 = w.cur[0], c1 = w.cur[1], c2 = w.cur[2];
        w.cur[0] = c0 + s.down[0];
        w.cur[1] = c1 + s.down[1];
        w.cur[2] = c2 + s.down[2];
        if (lo > hi) continue;
        E[0] = c0 + lo * s.step[0];
        E[1] = c1 + lo * s.step[1];
        E[2] = c2 + lo * s.step[2];
        *py = w.row0 + i;
        *xs = s.bx0 + (int32_t)lo;
        *xe = s.bx0 + (int32_t)hi;
        return true;
    }
}

// The dither rows of the console colour table for one target row.
void table_rows(const tri &s, int32_t py, const uint8_t *rows[4]) {
    for (int i = 0; i < 4; i++) rows[i] = tarn_ps1_tab[s.dither ? 4 + dither_matrix[py & 3][i] : 4];
}

template <bool PS1, bool DEPTH, int TEX>
inline void pixel(const tri &s, int32_t x, uint32_t *dst, uint32_t *dz, uint8_t *om, const uint8_t *const *rows,
                  float fu, float fv, float fr, float fg, float fb, float fz) {
    uint32_t sr = shade(fr), sg = shade(fg), sb = shade(fb);
    uint32_t pr, pg, pb, stp = 1;
    if constexpr (TEX != TEX_NONE) {
        uint32_t rgb;
        if constexpr (TEX == TEX_LUT) {
            uint32_t tu = wrap(fu, s.tex->width), tv = wrap(fv, s.tex->height);
            uint32_t word = s.lut[s.tex->indices[(size_t)tv * s.tex->width + tu]];
            if (!word) return;
            rgb = word;
            stp = (word >> 24) & 1;
        } else {
            if (!sample_texel(s.tex, s.e->poly.palette, fu, fv, &rgb, &stp)) return;
        }
        pr = (((rgb >> 16) & 255) * sr) >> 7;
        pg = (((rgb >> 8) & 255) * sg) >> 7;
        pb = ((rgb & 255) * sb) >> 7;
    } else {
        (void)fu;
        (void)fv;
        pr = sr;
        pg = sg;
        pb = sb;
    }
    uint32_t cr, cg, cb;
    if constexpr (PS1) {
        const uint8_t *row = rows[x & 3];
        cr = row[pr];
        cg = row[pg];
        cb = row[pb];
    } else {
        (void)rows;
        cr = pr > 255 ? 255 : pr;
        cg = pg > 255 ? 255 : pg;
        cb = pb > 255 ? 255 : pb;
    }
    if constexpr (DEPTH) {
        uint32_t z = !(fz > 0.0f) ? 0u : (fz >= 65535.0f ? 65535u : (uint32_t)fz);
        if (s.depth_kind == DEPTH_FAR) {
            *dz = 65535;
        } else {
            if (z > *dz) return;
            if (s.depth_kind == DEPTH_STORE) *dz = z;
        }
    } else {
        (void)fz;
        (void)dz;
    }
    if (om) {
        if (*om) return;
        *om = 1;
    }
    uint32_t f = cr << 16 | cg << 8 | cb;
    *dst = (stp && s.blend != 0) ? blend_pixel(s.blend, *dst, f) : (f | 0xFF000000u);
}

// Untextured affine polygons without depth or once mask are drawn four rows at a time: the
// shades of the four spans are stepped together, each lane in double precision exactly as the
// per-pixel walker steps its row, then the colours of the whole group are made eight lanes at a
// time. Lane j of step k (pixel xs_j + k of row j) is entry 4k + j of the group's buffers.
constexpr int32_t RUN = 128;  // steps per pass
constexpr int LANES = 4;

// The dither offsets of each matrix row repeated along a run (entry i is column i & 3), enough
// for sixteen lanes from any column; row 4 is no dither.
struct dither_runs {
    int32_t v[5][20];
};
constexpr dither_runs make_dither_runs() {
    dither_runs d{};
    for (int y = 0; y < 4; y++)
        for (int i = 0; i < 20; i++) d.v[y][i] = dither_matrix[y][i & 3];
    return d;
}
constexpr dither_runs dither_run = make_dither_runs();

typedef double quad_d __attribute__((vector_size(32)));
typedef float quad_f __attribute__((vector_size(16)));
typedef float lane_f __attribute__((vector_size(32)));
typedef int32_t lane_i __attribute__((vector_size(32)));

// Vectors of W lanes: floats and 32-bit integers, and doubles of half the lanes.
template <int W>
struct lanes {
    typedef float f __attribute__((vector_size(4 * W)));
    typedef int32_t i __attribute__((vector_size(4 * W)));
    typedef float half_f __attribute__((vector_size(2 * W)));
    typedef double half_d __attribute__((vector_size(4 * W)));
};

// Pipeline step 1 on eight lanes: +0.5, at most 255, truncated; negative values and NaN, which
// the conversion turns into zero or negative integers, to 0.
#define LANE_SHADE(t) (t = t + 0.5f, t = t > ftop ? ftop : t, sh = __builtin_convertvector(t, decltype(sh)), sh > izero ? sh : izero)
// The colour table's entries for the three channel bytes of colours f (each 0..255, top byte 0) in
// one go: each byte with its lane's dither offset added and clamped to 0..255, as a saturated add
// of the positive offsets and a saturated subtract of the negative ones, then cut to 5 bits and
// widened back; the bytes carry nothing into each other.
template <typename V>
struct dither_bytes {
    V up, room, down;  // max(o, 0) and max(-o, 0) in each channel byte; room = 255 - up there
};
template <typename V>
__attribute__((always_inline)) inline void dither_of(const V &o, dither_bytes<V> &d) {
    const V zero = {};
    d.up = (o > zero ? o : zero) * 0x010101;
    d.room = ~d.up;
    d.down = (o < zero ? -o : zero) * 0x010101;
}
template <typename V>
__attribute__((always_inline)) inline void console_bytes(V &f, const dither_bytes<V> &d) {
    typedef uint8_t bytes __attribute__((vector_size(sizeof(V))));
    bytes x = (bytes)f, room = (bytes)d.room, down = (bytes)d.down;
    x = x < room ? x : room;
    x += (bytes)d.up;
    x = x > down ? x : down;
    x -= down;
    f = (V)x;
    f = (f & 0xF8F8F8) + ((f >> 5) & 0x070707);
}

// W / 4 steps of the four rows' values a (advanced in place by da each step) in single
// precision, step after step: lane 4k + j is row j at step k.
template <int W>
__attribute__((always_inline)) inline void steps(quad_d &a, const quad_d &da, typename lanes<W>::f &out) {
    // Two steps side by side in one vector of eight doubles, converted at once.
    quad_d s0 = a;
    a += da;
    lane_f two = __builtin_convertvector(__builtin_shufflevector(s0, a, 0, 1, 2, 3, 4, 5, 6, 7), lane_f);
    a += da;
    if constexpr (W == 8) {
        out = two;
    } else {
        quad_d s2 = a;
        a += da;
        lane_f next = __builtin_convertvector(__builtin_shufflevector(s2, a, 0, 1, 2, 3, 4, 5, 6, 7), lane_f);
        a += da;
        out = __builtin_shufflevector(two, next, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    }
}

// Steps of the three shades of four rows straight to their colours F, W / 4 steps at a time: a[ch]
// holds the lanes' values (advanced in place), d[ch] the per-pixel change, off the dither offsets
// of the entries, repeating every 16; out[4k + j] is the colour of lane j at step k. A pass whose
// n is not a multiple of W / 4 leaves the values that many steps further on than the colours
// written; only a group's last pass has such an n.
template <int W, bool CONSOLE>
__attribute__((always_inline)) inline void shade_lanes(double (*a)[LANES], const double *d, int32_t n,
                                                       const int32_t *off, uint32_t *out) {
    typedef typename lanes<W>::f lane_w;
    typedef typename lanes<W>::i int_w;
    constexpr int S = W / 4;
    quad_d r, g, b;
    memcpy(&r, a[0], sizeof r);
    memcpy(&g, a[1], sizeof g);
    memcpy(&b, a[2], sizeof b);
    const quad_d dr = quad_d{} + d[0], dg = quad_d{} + d[1], db = quad_d{} + d[2];
    const lane_w ftop = lane_w{} + 255.0f;
    const int_w izero = {};
    int_w o[W == 8 ? 2 : 1];  // the offsets of steps 0 and 1, 2 and 3 (eight lanes), or of all four
    memcpy(o, off, sizeof o);
    dither_bytes<int_w> dk[W == 8 ? 2 : 1];
    if constexpr (CONSOLE)
        for (int i = 0; i < (W == 8 ? 2 : 1); i++) dither_of(o[i], dk[i]);
    int_w sh;
    for (int32_t k = 0; k < n; k += S) {
        lane_w tr, tg, tb;
        steps<W>(r, dr, tr);
        steps<W>(g, dg, tg);
        steps<W>(b, db, tb);
        int_w pr = LANE_SHADE(tr), pg = LANE_SHADE(tg), pb = LANE_SHADE(tb);
        int_w f = pr << 16 | pg << 8 | pb;
        if constexpr (CONSOLE) console_bytes(f, dk[W == 8 ? (k >> 1) & 1 : 0]);
        memcpy(out + LANES * k, &f, sizeof f);
    }
    memcpy(a[0], &r, sizeof r);
    memcpy(a[1], &g, sizeof g);
    memcpy(a[2], &b, sizeof b);
}

RUN_KERNEL void shade_run(double (*a)[LANES], const double *d, int32_t n, const int32_t *off, bool console,
                          uint32_t *out) {
    if (console)
        shade_lanes<8, true>(a, d, n, off, out);
    else
        shade_lanes<8, false>(a, d, n, off, out);
}
#ifdef WIDE_KERNEL
WIDE_KERNEL void shade_run_wide(double (*a)[LANES], const double *d, int32_t n, const int32_t *off, bool console,
                                uint32_t *out) {
    if (console)
        shade_lanes<16, true>(a, d, n, off, out);
    else
        shade_lanes<16, false>(a, d, n, off, out);
}

#endif

// n pixels of a perspective-correct span of an untextured opaque polygon, W at a time, each
// computed exactly as the per-pixel walker computes it: E holds the three edges at the first
// pixel, and every edge value of the span is below 2^53 in magnitude, so the values, their steps
// (at most 2^35 times W) and their sums are exact in double precision, and rounding them to single
// precision gives the walker's conversion. off holds the dither offsets of W pixels from the
// first, dst the first target pixel. A last group of fewer than W pixels is computed whole (its
// lanes past the span hold values that are never written) and written in part.
template <int W, bool CONSOLE>
__attribute__((always_inline)) inline void persp_lanes(const tri &s, const int64_t *E, int32_t n, const int32_t *off,
                                                       uint32_t *dst) {
    typedef typename lanes<W>::f lane_w;
    typedef typename lanes<W>::i int_w;
    typedef typename lanes<W>::half_f half_f;
    typedef typename lanes<W>::half_d half_d;
    constexpr int H = W / 2;
    const lane_w ftop = lane_w{} + 255.0f, one = lane_w{} + 1.0f, fQ = lane_w{} + (float)s.Q;
    const int_w izero = {};
    half_d lo[3], hi[3], index = {};  // edge k at pixels 0..H-1 and H..W-1 of the group
    for (int j = 0; j < H; j++) index[j] = j;
    double stepw[3];
    for (int k = 0; k < 3; k++) {
        double e = (double)E[k], st = (double)s.step[k];
        lo[k] = e + index * st;
        hi[k] = e + (index + H) * st;
        stepw[k] = (double)(W * s.step[k]);
    }
    int_w o;
    memcpy(&o, off, sizeof o);
    dither_bytes<int_w> dk;
    dither_of(o, dk);
    int_w sh;
    for (int32_t x = 0; x < n; x += W) {
        lane_w fe[3];
#pragma GCC unroll 3
        for (int k = 0; k < 3; k++) {
            half_f a = __builtin_convertvector(lo[k], half_f), b = __builtin_convertvector(hi[k], half_f);
            if constexpr (W == 8)
                fe[k] = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
            else
                fe[k] = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            lo[k] += stepw[k];
            hi[k] += stepw[k];
        }
        lane_w la = fe[1] / fQ, lb = fe[2] / fQ, lc = fe[0] / fQ;
        lane_w wa = la * s.iw[0], wb = lb * s.iw[1], wc = lc * s.iw[2];
        lane_w k = one / (wa + wb + wc);
        lane_w tr = (wa * s.r[0] + wb * s.r[1] + wc * s.r[2]) * k;
        lane_w tg = (wa * s.gr[0] + wb * s.gr[1] + wc * s.gr[2]) * k;
        lane_w tb = (wa * s.b[0] + wb * s.b[1] + wc * s.b[2]) * k;
        int_w pr = LANE_SHADE(tr), pg = LANE_SHADE(tg), pb = LANE_SHADE(tb);
        int_w f = pr << 16 | pg << 8 | pb;
        if constexpr (CONSOLE) console_bytes(f, dk);
        f |= (int32_t)0xFF000000;
        if (n - x >= W)
            memcpy(dst + x, &f, sizeof f);
        else
            for (int32_t j = 0; j < n - x; j++) dst[x + j] = (uint32_t)f[j];
    }
}

RUN_KERNEL void persp_run(const tri &s, const int64_t *E, int32_t n, const int32_t *off, bool console, uint32_t *dst) {
    if (console)
        persp_lanes<8, true>(s, E, n, off, dst);
    else
        persp_lanes<8, false>(s, E, n, off, dst);
}
#ifdef WIDE_KERNEL
WIDE_KERNEL void persp_run_wide(const tri &s, const int64_t *E, int32_t n, const int32_t *off, bool console,
                                uint32_t *dst) {
    if (console)
        persp_lanes<16, true>(s, E, n, off, dst);
    else
        persp_lanes<16, false>(s, E, n, off, dst);
}
#endif

// Steps of an affine span group of four rows textured through a colour table, W / 4 steps at a
// time, each entry computed as the per-pixel walker computes it: a[0..4] hold the lanes' u, v, r,
// g, b (advanced in place), d their per-pixel changes, off the dither offsets as in shade_lanes;
// words[4k + j] is the texel word of lane j at step k (0 for a transparent texel) and out[4k + j]
// its colour F.
template <int W, bool CONSOLE>
__attribute__((always_inline)) inline void texel_lanes(double (*a)[LANES], const double *d, int32_t n,
                                                       const tarn_texture *tex, const uint32_t *lut, const int32_t *off,
                                                       uint32_t *words, uint32_t *out) {
    typedef typename lanes<W>::f lane_w;
    typedef typename lanes<W>::i int_w;
    typedef uint32_t uint_w __attribute__((vector_size(4 * W)));
    constexpr int S = W / 4;
    quad_d u, v, r, g, b;
    memcpy(&u, a[0], sizeof u);
    memcpy(&v, a[1], sizeof v);
    memcpy(&r, a[2], sizeof r);
    memcpy(&g, a[3], sizeof g);
    memcpy(&b, a[4], sizeof b);
    const quad_d du = quad_d{} + d[0], dv = quad_d{} + d[1], dr = quad_d{} + d[2], dg = quad_d{} + d[3];
    const quad_d db = quad_d{} + d[4];
    const lane_w ftop = lane_w{} + 255.0f;
    const int_w izero = {}, itop = izero + 255;
    const uint32_t width = tex->width, height = tex->height;
    const uint_w uwidth = uint_w{} + width, uheight = uint_w{} + height;
    const uint8_t *texels = tex->indices;
    const bool small = (uint64_t)width * height <= ((uint64_t)1 << 32);  // in-range indexes fit 32 bits
    int_w o[W == 8 ? 2 : 1];
    memcpy(o, off, sizeof o);
    dither_bytes<int_w> dk[W == 8 ? 2 : 1];
    if constexpr (CONSOLE)
        for (int i = 0; i < (W == 8 ? 2 : 1); i++) dither_of(o[i], dk[i]);
    int_w sh;
    for (int32_t k = 0; k < n; k += S) {
        lane_w tu, tv, tr, tg, tb;
        steps<W>(u, du, tu);
        steps<W>(v, dv, tv);
        steps<W>(r, dr, tr);
        steps<W>(g, dg, tg);
        steps<W>(b, db, tb);
        int_w sr = LANE_SHADE(tr), sg = LANE_SHADE(tg), sb = LANE_SHADE(tb);
        // Texel columns and rows: floor(u) and floor(v) where they fall inside the texture, the
        // wrapped value of the walker elsewhere.
        int_w cu = __builtin_convertvector(tu, int_w), cv = __builtin_convertvector(tv, int_w);
        cu += (int_w)(__builtin_convertvector(cu, lane_w) > tu);
        cv += (int_w)(__builtin_convertvector(cv, lane_w) > tv);
        int_w inu = (int_w)((uint_w)cu < uwidth), inv = (int_w)((uint_w)cv < uheight);
        alignas(64) uint32_t w[W];
        int_w in = inu & inv;
        int32_t all = -1;
        for (int j = 0; j < W; j++) all &= in[j];
        if (all && small) {
            // Every lane inside the texture: its index in 32 bits, no wrapping.
            uint_w at = (uint_w)cv * uwidth + (uint_w)cu;
            alignas(64) uint32_t ix[W];
            memcpy(ix, &at, sizeof ix);
            for (int j = 0; j < W; j++) w[j] = lut[texels[ix[j]]];
        } else {
            for (int j = 0; j < W; j++) {
                uint32_t x = inu[j] ? (uint32_t)cu[j] : wrap(tu[j], width);
                uint32_t y = inv[j] ? (uint32_t)cv[j] : wrap(tv[j], height);
                w[j] = lut[texels[(size_t)y * width + x]];
            }
        }
        int_w word;
        memcpy(&word, w, sizeof word);
        int_w pr = ((word >> 16 & 255) * sr) >> 7, pg = ((word >> 8 & 255) * sg) >> 7, pb = ((word & 255) * sb) >> 7;
        pr = pr < itop ? pr : itop;
        pg = pg < itop ? pg : itop;
        pb = pb < itop ? pb : itop;
        int_w f = pr << 16 | pg << 8 | pb;
        if constexpr (CONSOLE) console_bytes(f, dk[W == 8 ? (k >> 1) & 1 : 0]);
        memcpy(out + LANES * k, &f, sizeof f);
        memcpy(words + LANES * k, &word, sizeof word);
    }
    memcpy(a[0], &u, sizeof u);
    memcpy(a[1], &v, sizeof v);
    memcpy(a[2], &r, sizeof r);
    memcpy(a[3], &g, sizeof g);
    memcpy(a[4], &b, sizeof b);
}

RUN_KERNEL void texel_run(double (*a)[LANES], const double *d, int32_t n, const tarn_texture *tex, const uint32_t *lut,
                          const int32_t *off, bool console, uint32_t *words, uint32_t *out) {
    if (console)
        texel_lanes<8, true>(a, d, n, tex, lut, off, words, out);
    else
        texel_lanes<8, false>(a, d, n, tex, lut, off, words, out);
}
#ifdef WIDE_KERNEL
WIDE_KERNEL void texel_run_wide(double (*a)[LANES], const double *d, int32_t n, const tarn_texture *tex,
                                const uint32_t *lut, const int32_t *off, bool console, uint32_t *words, uint32_t *out) {
    if (console)
        texel_lanes<16, true>(a, d, n, tex, lut, off, words, out);
    else
        texel_lanes<16, false>(a, d, n, tex, lut, off, words, out);
}
#endif
#undef LANE_SHADE

// The three edges, at a span's first pixel E and stepped `last` pixels on, are below 2^53 in
// magnitude.
inline bool fits_53(const int64_t *E, const int64_t *step, int32_t last) {
    const int64_t most = (int64_t)1 << 53;
    for (int k = 0; k < 3; k++) {
        int64_t a = E[k], b = E[k] + last * step[k];
        if (a <= -most || a >= most || b <= -most || b >= most) return false;
    }
    return true;
}

struct span_group {
    int32_t y[LANES], xs[LANES], n[LANES];
    double a[5][LANES];  // r, g, b; or u, v, r, g, b for textured spans
};

// The dither offsets of a group's entries for its first four steps (entry 4k + j).
void group_offsets(const span_group &grp, bool dither, int32_t *off) {
#ifdef __SSE2__
    // Each lane's four offsets are a row of a 4 x 4 block, stored as its columns.
    __m128i r[LANES];
    for (int j = 0; j < LANES; j++)
        r[j] = _mm_loadu_si128((const __m128i *)(dither_run.v[dither ? grp.y[j] & 3 : 4] + (grp.xs[j] & 3)));
    __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
    __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
    _mm_storeu_si128((__m128i *)off, _mm_unpacklo_epi64(t0, t1));
    _mm_storeu_si128((__m128i *)(off + 4), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128((__m128i *)(off + 8), _mm_unpacklo_epi64(t2, t3));
    _mm_storeu_si128((__m128i *)(off + 12), _mm_unpackhi_epi64(t2, t3));
#else
    for (int j = 0; j < LANES; j++) {
        const int32_t *run = dither_run.v[dither ? grp.y[j] & 3 : 4] + (grp.xs[j] & 3);
        for (int k = 0; k < 4; k++) off[LANES * k + j] = run[k];
    }
#endif
}

// A group's unused lanes emptied; the longest span's length.
int32_t group_lanes(span_group &grp, int m, int channels) {
    int32_t most = 0;
    for (int j = 0; j < LANES; j++) {
        if (j >= m) {
            grp.n[j] = 0;
            for (int c = 0; c < channels; c++) grp.a[c][j] = 0.0;
        }
        most = grp.n[j] > most ? grp.n[j] : most;
    }
    return most;
}

// A whole group of an opaque untextured polygon's four spans written straight to the target from
// their starting shades r0, g0 and b0 (lane j row j's), its steps four at a time, with the
// instructions spelled out: the four steps of a pass as four dependent double-precision adds a
// channel (each lane stepped as its row's walker steps it), the
// console colour's dither as saturated byte adds and its 5-bit cut as one bit select. The dither
// offsets of each row's first four pixels come from the table and are turned into lane order in
// the register. Each pass is turned from lane order into row order and row j takes its pixels
// k .. k + 3 in one store, or its last one to three in narrower ones, so only the grp.n[j] pixels
// of its span are written (rows of length 0 are never touched). Masked stores would save the
// branches, but measured slower than these on the processors tried.
//
// GCC 12's AVX-512 intrinsics pass an undefined vector as the merge source of unmasked forms,
// which its own uninitialized-use warning then reports.
#ifdef WIDE_KERNEL
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
WIDE_KERNEL __attribute__((always_inline)) inline void shade_group_wide(const tri_band &band, const span_group &grp,
                                                                      __m256d r0, __m256d g0, __m256d b0,
                                                                      const double *d, int32_t n, bool console,
                                                                      bool dither) {
    // Each channel's register holds steps k (lanes 0-3) and k + 1 (lanes 4-7) of the four rows, so
    // one add moves both on by a step, as each row's walker steps, and steps k .. k + 3 are the
    // registers of steps k and k + 2, converted as they stand.
    __m512d zr = _mm512_insertf64x4(_mm512_castpd256_pd512(r0), _mm256_add_pd(r0, _mm256_set1_pd(d[0])), 1);
    __m512d zg = _mm512_insertf64x4(_mm512_castpd256_pd512(g0), _mm256_add_pd(g0, _mm256_set1_pd(d[1])), 1);
    __m512d zb = _mm512_insertf64x4(_mm512_castpd256_pd512(b0), _mm256_add_pd(b0, _mm256_set1_pd(d[2])), 1);
    const __m512d zdr = _mm512_set1_pd(d[0]), zdg = _mm512_set1_pd(d[1]), zdb = _mm512_set1_pd(d[2]);
    const __m512 half = _mm512_set1_ps(0.5f), top = _mm512_set1_ps(255.0f);
    const __m512i zero = _mm512_setzero_si512(), opaque = _mm512_set1_epi32((int32_t)0xFF000000u);
    const __m512i keep5 = _mm512_set1_epi32(0x00F8F8F8);
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // Each row's dither offsets for four steps from its first pixel, turned into lane order.
    __m512i o = zero;
    if (dither) {
        __m128i r0 = _mm_loadu_si128((const __m128i *)(dither_run.v[grp.y[0] & 3] + (grp.xs[0] & 3)));
        __m128i r1 = _mm_loadu_si128((const __m128i *)(dither_run.v[grp.y[1] & 3] + (grp.xs[1] & 3)));
        __m128i r2 = _mm_loadu_si128((const __m128i *)(dither_run.v[grp.y[2] & 3] + (grp.xs[2] & 3)));
        __m128i r3 = _mm_loadu_si128((const __m128i *)(dither_run.v[grp.y[3] & 3] + (grp.xs[3] & 3)));
        o = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(r0), r1, 1)),
                               _mm256_inserti128_si256(_mm256_castsi128_si256(r2), r3, 1), 1);
        o = _mm512_permutexvar_epi32(order, o);
    }
    const __m512i up = _mm512_mullo_epi32(_mm512_max_epi32(o, zero), _mm512_set1_epi32(0x010101));
    const __m512i down = _mm512_mullo_epi32(_mm512_max_epi32(_mm512_sub_epi32(zero, o), zero), _mm512_set1_epi32(0x010101));
    // Lane 4j + i of the row-order register is pixel k + i of row j: written while below grp.n[j].
    __m512i at = _mm512_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
    const __m512i ends = _mm512_setr_epi32(grp.n[0], grp.n[0], grp.n[0], grp.n[0], grp.n[1], grp.n[1], grp.n[1], grp.n[1],
                                           grp.n[2], grp.n[2], grp.n[2], grp.n[2], grp.n[3], grp.n[3], grp.n[3], grp.n[3]);
    const __m512i four = _mm512_set1_epi32(4);
    uint32_t *p[LANES];
    for (int j = 0; j < LANES; j++)
        p[j] = grp.n[j] > 0 ? band.t->pixels + (size_t)grp.y[j] * (size_t)band.t->width + grp.xs[j] : nullptr;
    uint32_t *const p0 = p[0], *const p1 = p[1], *const p2 = p[2], *const p3 = p[3];
    // Four steps of one channel: its value, 0..255, in lane 4k + j for step k of row j.
    auto channel = [&](__m512d &acc, const __m512d &step) __attribute__((always_inline)) {
        __m512d x0 = acc, x1 = _mm512_add_pd(x0, step), x2 = _mm512_add_pd(x1, step), x3 = _mm512_add_pd(x2, step);
        acc = _mm512_add_pd(x3, step);
        __m512 t = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(x0)), _mm512_cvtpd_ps(x2), 1);
        // +0.5, at most 255 (NaN kept, as the walker's comparison keeps it), truncated, at least
        // 0 (NaN and negative values come out of the conversion as negatives).
        t = _mm512_min_ps(top, _mm512_add_ps(t, half));
        return _mm512_max_epi32(_mm512_cvttps_epi32(t), zero);
    };
    auto pass = [&]() __attribute__((always_inline)) {
        __m512i r = channel(zr, zdr), g = channel(zg, zdg), b = channel(zb, zdb);
        __m512i f = _mm512_ternarylogic_epi32(_mm512_slli_epi32(r, 16), _mm512_slli_epi32(g, 8), b, 0xFE);
        if (console) {
            f = _mm512_subs_epu8(_mm512_adds_epu8(f, up), down);
            f = _mm512_ternarylogic_epi32(keep5, f, _mm512_srli_epi32(f, 5), 0xCA);
        }
        return _mm512_or_si512(_mm512_permutexvar_epi32(order, f), opaque);
    };
    // First the passes every row of the group has whole, four plain stores each; the rest are
    // written row by row as far as each row goes.
    int32_t full = grp.n[0];
    for (int j = 1; j < LANES; j++) full = grp.n[j] < full ? grp.n[j] : full;
    full = (full < n ? full : n) & ~3;
    int32_t k = 0;
    for (; k < full; k += 4) {
        __m512i v = pass();
        _mm_storeu_si128((__m128i *)(p0 + k), _mm512_castsi512_si128(v));
        _mm_storeu_si128((__m128i *)(p1 + k), _mm512_extracti32x4_epi32(v, 1));
        _mm_storeu_si128((__m128i *)(p2 + k), _mm512_extracti32x4_epi32(v, 2));
        _mm_storeu_si128((__m128i *)(p3 + k), _mm512_extracti32x4_epi32(v, 3));
    }
    at = _mm512_add_epi32(at, _mm512_set1_epi32(full));
    for (; k < n; k += 4) {
        __m512i v = pass();
        uint32_t m = _cvtmask16_u32(_mm512_cmplt_epi32_mask(at, ends));
        at = _mm512_add_epi32(at, four);
        // Row j's pixels k .. k + 3 where mk (its bits of m, 0, 1, 3, 7 or 15) has them.
        auto put = [k](uint32_t *q, uint32_t mk, __m128i x) __attribute__((always_inline)) {
            if (mk == 15) {
                _mm_storeu_si128((__m128i *)(q + k), x);
            } else if (mk & 2) {
                _mm_storel_epi64((__m128i *)(q + k), x);
                if (mk & 4) q[k + 2] = (uint32_t)_mm_extract_epi32(x, 2);
            } else if (mk) {
                q[k] = (uint32_t)_mm_cvtsi128_si32(x);
            }
        };
        put(p0, m & 15, _mm512_castsi512_si128(v));
        put(p1, m >> 4 & 15, _mm512_extracti32x4_epi32(v, 1));
        put(p2, m >> 8 & 15, _mm512_extracti32x4_epi32(v, 2));
        put(p3, m >> 12, _mm512_extracti32x4_epi32(v, 3));
    }
}

// Every row of the band's part of an opaque untextured polygon's box, four rows at a time as the
// eight-row walk finds them: each four rows' edge values at their first pixels, starting shades,
// first columns and lengths made in registers, each lane as grouped_rows makes its row (the same
// integers, and the same double operations in the same order), and drawn by shade_group_wide.
// A row without pixels stays in its group with length 0 instead of giving its place to the next.
WIDE_KERNEL void plain_rows_wide(const tri &s, const tri_band &band, bool console, bool dither) {
    const float *attrs[3] = {s.r, s.gr, s.b};
    __m256d w[3][3];  // the weights of edges 1, 2 and 0 in each channel
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++) w[c][k] = _mm256_set1_pd((double)attrs[c][k]);
    const __m256d q = _mm256_set1_pd(s.q);
    const double d[3] = {s.dr, s.dg, s.db};
    const __m256i lane = _mm256_setr_epi64x(0, 1, 2, 3), one = _mm256_set1_epi64x(1);
    __m256i step[3], down[3];
    for (int k = 0; k < 3; k++) {
        step[k] = _mm256_set1_epi64x(s.step[k]);
        down[k] = _mm256_set1_epi64x(s.down[k]);
    }
    row_walk walk;
    walk_start(s, band.y0, band.y1, walk);
    while (walk.row < walk.end) {
        walk_bounds_wide(s, walk);
        const __m256i rows = _mm256_set1_epi64x(walk.n);
        for (int32_t i = 0; i < walk.n; i += LANES) {
            const __m256i lo = _mm256_loadu_si256((const __m256i *)(walk.lo + i));
            const __m256i hi = _mm256_loadu_si256((const __m256i *)(walk.hi + i));
            const __m256i at = _mm256_add_epi64(lane, _mm256_set1_epi64x(i));
            const __mmask8 live = _mm256_cmple_epi64_mask(lo, hi) & _mm256_cmplt_epi64_mask(at, rows);
            if (!live) continue;
            span_group grp;  // its rows, first columns and lengths; the shades stay in registers
            const __m256i len = _mm256_maskz_add_epi64(live, _mm256_sub_epi64(hi, lo), one);
            _mm_storeu_si128((__m128i *)grp.n, _mm256_cvtepi64_epi32(len));
            _mm_storeu_si128((__m128i *)grp.xs, _mm_add_epi32(_mm256_cvtepi64_epi32(lo), _mm_set1_epi32(s.bx0)));
            _mm_storeu_si128((__m128i *)grp.y, _mm_add_epi32(_mm256_cvtepi64_epi32(at), _mm_set1_epi32(walk.row0)));
            // The edges at each row's first pixel: the walk's edges at the first row moved on a row
            // at a time, then along the row to its first column (as walk_row makes them).
            __m256d e[3];
            for (int k = 0; k < 3; k++) {
                __m256i v = _mm256_add_epi64(_mm256_set1_epi64x(walk.base[k]), _mm256_mullo_epi64(at, down[k]));
                e[k] = _mm256_cvtepi64_pd(_mm256_add_epi64(v, _mm256_mullo_epi64(lo, step[k])));
            }
            __m256d a[3];
            for (int c = 0; c < 3; c++) {
                __m256d sum = _mm256_add_pd(_mm256_mul_pd(e[1], w[c][0]), _mm256_mul_pd(e[2], w[c][1]));
                a[c] = _mm256_mul_pd(_mm256_add_pd(sum, _mm256_mul_pd(e[0], w[c][2])), q);
            }
            int32_t most = 0;
            for (int j = 0; j < LANES; j++) most = grp.n[j] > most ? grp.n[j] : most;
            shade_group_wide(band, grp, a[0], a[1], a[2], d, most, console, dither);
        }
    }
}
#pragma GCC diagnostic pop
#endif

#ifdef __SSE2__
// Four consecutive steps of a group's lanes (src[4k + j], k = 0..3) turned into its four rows'
// four pixels: out[j] holds row j's.
inline void rows_of_block(const uint32_t *src, __m128i out[LANES]) {
    const __m128i *c = (const __m128i *)src;
    __m128i a0 = _mm_load_si128(c), a1 = _mm_load_si128(c + 1);
    __m128i a2 = _mm_load_si128(c + 2), a3 = _mm_load_si128(c + 3);
    __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
    __m128i t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
    out[0] = _mm_unpacklo_epi64(t0, t1);
    out[1] = _mm_unpackhi_epi64(t0, t1);
    out[2] = _mm_unpacklo_epi64(t2, t3);
    out[3] = _mm_unpackhi_epi64(t2, t3);
}

inline __m128i pick_four(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Four target pixels given colours f (channels only) and texel words w, as the per-pixel walker
// writes them: a word of 0 leaves the pixel, one with the semi-transparency bit (bit 24) blends
// with it in modes 1, 2, 3 and 5 (per channel: saturated sum, saturated difference, saturated sum
// with a quarter, average), every other pixel takes f, opaque.
inline void write_four(int32_t blend, __m128i w, __m128i f, uint32_t *dst) {
    const __m128i opaque = _mm_set1_epi32((int32_t)0xFF000000u), bit = _mm_set1_epi32(1 << 24);
    __m128i out = _mm_or_si128(f, opaque);
    const bool mixing = blend == 1 || blend == 2 || blend == 3 || blend == 5;
    __m128i keep = _mm_cmpeq_epi32(w, _mm_setzero_si128());
    __m128i semi = mixing ? _mm_cmpeq_epi32(_mm_and_si128(w, bit), bit) : _mm_setzero_si128();
    // The target is read only where a pixel keeps or blends with it.
    if (_mm_movemask_epi8(_mm_or_si128(keep, semi)) == 0) {
        _mm_storeu_si128((__m128i *)dst, out);
        return;
    }
    __m128i d = _mm_loadu_si128((const __m128i *)dst);
    if (mixing) {
        __m128i mixed;
        if (blend == 1)
            mixed = _mm_adds_epu8(d, f);
        else if (blend == 2)
            mixed = _mm_subs_epu8(d, f);
        else if (blend == 3)
            mixed = _mm_adds_epu8(d, _mm_and_si128(_mm_srli_epi32(f, 2), _mm_set1_epi32(0x3F3F3F)));
        else  // (d + f) >> 1 in each byte, without a carry between bytes
            mixed = _mm_add_epi8(_mm_and_si128(d, f),
                                 _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(d, f), 1), _mm_set1_epi32(0x7F7F7F7F)));
        out = pick_four(semi, _mm_or_si128(mixed, opaque), out);
    }
    out = pick_four(keep, d, out);
    _mm_storeu_si128((__m128i *)dst, out);
}

// The steps every row of a full group has in this pass (from k0, at most n), in whole blocks of
// four, written four at a time through write_four: f the pass's colours and w its texel words
// (null: every pixel drawn, with the bit set). The steps written.
__attribute__((always_inline)) inline int32_t write_common(const tri_band &band, const span_group &grp, int32_t k0, int32_t n, int32_t blend,
                            const uint32_t *f, const uint32_t *w) {
    int32_t common = n;
    for (int j = 0; j < LANES; j++) common = grp.n[j] - k0 < common ? grp.n[j] - k0 : common;
    common = common > 0 ? common & ~3 : 0;
    uint32_t *row[LANES];
    for (int j = 0; j < LANES; j++)
        row[j] = band.t->pixels + (size_t)grp.y[j] * (size_t)band.t->width + grp.xs[j] + k0;
    const __m128i all = _mm_set1_epi32(1 << 24), opaque = _mm_set1_epi32((int32_t)0xFF000000u);
    const bool mixing = blend == 1 || blend == 2 || blend == 3 || blend == 5;
    for (int32_t k = 0; k < common; k += 4) {
        __m128i fc[LANES];
        rows_of_block(f + LANES * k, fc);
        if (w && !mixing) {
            // A block without transparent texels needs neither its words nor the target.
            const __m128i *wv = (const __m128i *)(w + LANES * k), zero = _mm_setzero_si128();
            __m128i none = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(_mm_load_si128(wv), zero),
                                                     _mm_cmpeq_epi32(_mm_load_si128(wv + 1), zero)),
                                        _mm_or_si128(_mm_cmpeq_epi32(_mm_load_si128(wv + 2), zero),
                                                     _mm_cmpeq_epi32(_mm_load_si128(wv + 3), zero)));
            if (_mm_movemask_epi8(none) == 0) {
                _mm_storeu_si128((__m128i *)(row[0] + k), _mm_or_si128(fc[0], opaque));
                _mm_storeu_si128((__m128i *)(row[1] + k), _mm_or_si128(fc[1], opaque));
                _mm_storeu_si128((__m128i *)(row[2] + k), _mm_or_si128(fc[2], opaque));
                _mm_storeu_si128((__m128i *)(row[3] + k), _mm_or_si128(fc[3], opaque));
                continue;
            }
        }
        if (!w) {
            for (int j = 0; j < LANES; j++) write_four(blend, all, fc[j], row[j] + k);
        } else {
            __m128i wc[LANES];
            rows_of_block(w + LANES * k, wc);
            for (int j = 0; j < LANES; j++) write_four(blend, wc[j], fc[j], row[j] + k);
        }
    }
    return common;
}
#endif

template <bool PS1>
void plain_group(const tri &s, const tri_band &band, span_group &grp, int m) {
    int32_t most = group_lanes(grp, m, 3);
    bool dither = PS1 && s.dither;
    const double d[3] = {s.dr, s.dg, s.db};
    alignas(32) int32_t off[16];
    group_offsets(grp, dither, off);
    const int32_t blend = s.blend;
    alignas(32) uint32_t col[LANES * RUN];
    for (int32_t k0 = 0; k0 < most; k0 += RUN) {
        int32_t n = most - k0 < RUN ? most - k0 : RUN;
        // Pass k0 is a multiple of 4 steps, so the dither pattern starts afresh.
#ifdef WIDE_KERNEL
        if (wide_lanes())
            shade_run_wide(grp.a, d, n, off, PS1, col);
        else
#endif
            shade_run(grp.a, d, n, off, PS1, col);
        // Steps every row of the group still has are written four at a time, each block of
        // four steps turned from lane order into row order.
        int32_t common = 0;
        int32_t whole[LANES] = {0, 0, 0, 0};  // each row's steps already written in this pass
#ifdef __SSE2__
        if (blend == 0 && m == LANES) {
            common = n;
            for (int j = 0; j < LANES; j++) common = grp.n[j] - k0 < common ? grp.n[j] - k0 : common;
            common = common > 0 ? common & ~3 : 0;
            uint32_t *row[LANES];
            for (int j = 0; j < LANES; j++)
                row[j] = band.t->pixels + (size_t)grp.y[j] * (size_t)band.t->width + grp.xs[j] + k0;
            const __m128i opaque = _mm_set1_epi32((int32_t)0xFF000000u);
            for (int32_t k = 0; k < common; k += 4) {
                __m128i c[LANES];
                rows_of_block(col + LANES * k, c);
                _mm_storeu_si128((__m128i *)(row[0] + k), _mm_or_si128(c[0], opaque));
                _mm_storeu_si128((__m128i *)(row[1] + k), _mm_or_si128(c[1], opaque));
                _mm_storeu_si128((__m128i *)(row[2] + k), _mm_or_si128(c[2], opaque));
                _mm_storeu_si128((__m128i *)(row[3] + k), _mm_or_si128(c[3], opaque));
            }
            // Past the steps all four rows have, the whole blocks of four each row still has; the
            // rest of each row (fewer than four pixels) is written one by one below.
            int32_t len[LANES], longest = 0;
            for (int j = 0; j < LANES; j++) {
                len[j] = grp.n[j] - k0 < n ? grp.n[j] - k0 : n;
                len[j] = len[j] > common ? len[j] & ~3 : common;
                longest = len[j] > longest ? len[j] : longest;
            }
            for (int32_t k = common; k < longest; k += 4) {
                __m128i c[LANES];
                rows_of_block(col + LANES * k, c);
                for (int j = 0; j < LANES; j++)
                    if (k < len[j]) _mm_storeu_si128((__m128i *)(row[j] + k), _mm_or_si128(c[j], opaque));
            }
            for (int j = 0; j < LANES; j++) whole[j] = len[j];
        } else if (m == LANES) {
            common = write_common(band, grp, k0, n, blend, col, nullptr);
        }
#endif
        for (int j = 0; j < m; j++) {
            int32_t len = grp.n[j] - k0;
            if (len <= 0) continue;
            len = len < n ? len : n;
            uint32_t *dst = band.t->pixels + (size_t)grp.y[j] * (size_t)band.t->width + grp.xs[j] + k0;
            const uint32_t *c = col + j;
            if (blend == 0) {
                for (int32_t k = whole[j] > common ? whole[j] : common; k < len; k++) dst[k] = c[LANES * k] | 0xFF000000u;
            } else {
                for (int32_t k = common; k < len; k++) dst[k] = blend_pixel(blend, dst[k], c[LANES * k]);
            }
        }
    }
}

// Every row of the band's part of the box, gathered into groups of four rows with the starting
// values of CHANNELS attributes (attrs: each attribute's three corner values), each full group
// and the last one handed to flush(group, rows in it). Each row's values are made as it comes,
// one double at a time, which rounds as a lane of a vector would: a vector built lane by lane in
// memory and read back whole would wait for the lane stores to land.
template <int CHANNELS, typename Flush>
void grouped_rows(const tri &s, const tri_band &band, const float *const *attrs, Flush flush) {
    span_group grp;
    double w[CHANNELS][3];  // the weights of edges 1, 2 and 0 in each attribute
    for (int c = 0; c < CHANNELS; c++)
        for (int k = 0; k < 3; k++) w[c][k] = (double)attrs[c][k];
    int m = 0;
    row_walk walk;
    walk_start(s, band.y0, band.y1, walk);
    int32_t py, xs, xe;
    int64_t E[3];
    while (walk_row(s, walk, &py, &xs, &xe, E)) {
        const double a = (double)E[1], b = (double)E[2], c = (double)E[0];
        for (int ch = 0; ch < CHANNELS; ch++) grp.a[ch][m] = (a * w[ch][0] + b * w[ch][1] + c * w[ch][2]) * s.q;
        grp.y[m] = py;
        grp.xs[m] = xs;
        grp.n[m] = xe - xs + 1;
        if (++m == LANES) {
            flush(grp, m);
            m = 0;
        }
    }
    if (m) flush(grp, m);
}

// Every row of an untextured affine polygon without depth or once mask.
template <bool PS1>
void plain_rows(const tri &s, const tri_band &band) {
#ifdef WIDE_KERNEL
    if (s.blend == 0 && wide_lanes()) {
        plain_rows_wide(s, band, PS1, PS1 && s.dither);
        return;
    }
#endif
    const float *attrs[3] = {s.r, s.gr, s.b};
    grouped_rows<3>(s, band, attrs, [&](span_group &grp, int m) { plain_group<PS1>(s, band, grp, m); });
}

// One group of an affine polygon textured through a colour table, without depth or once mask:
// transparent texels leave the target, the others are written or blended.
template <bool PS1>
void texel_group(const tri &s, const tri_band &band, span_group &grp, int m) {
    int32_t most = group_lanes(grp, m, 5);
    alignas(32) int32_t off[16];
    group_offsets(grp, PS1 && s.dither, off);
    const double d[5] = {s.du, s.dv, s.dr, s.dg, s.db};
    const int32_t blend = s.blend;
    alignas(32) uint32_t words[LANES * RUN], col[LANES * RUN];
    for (int32_t k0 = 0; k0 < most; k0 += RUN) {
        int32_t n = most - k0 < RUN ? most - k0 : RUN;
        // Pass k0 is a multiple of 4 steps, so the dither pattern starts afresh.
#ifdef WIDE_KERNEL
        if (wide_lanes())
            texel_run_wide(grp.a, d, n, s.tex, s.lut, off, PS1, words, col);
        else
#endif
            texel_run(grp.a, d, n, s.tex, s.lut, off, PS1, words, col);
        int32_t common = 0;
#ifdef __SSE2__
        if (m == LANES) common = write_common(band, grp, k0, n, blend, col, words);
#endif
        for (int j = 0; j < m; j++) {
            int32_t len = grp.n[j] - k0;
            if (len <= 0) continue;
            len = len < n ? len : n;
            uint32_t *dst = band.t->pixels + (size_t)grp.y[j] * (size_t)band.t->width + grp.xs[j] + k0;
            for (int32_t k = common; k < len; k++) {
                uint32_t w = words[LANES * k + j], f = col[LANES * k + j];
                if (!w) continue;
                dst[k] = ((w >> 24) & 1 && blend != 0) ? blend_pixel(blend, dst[k], f) : (f | 0xFF000000u);
            }
        }
    }
}

// Every row of an affine polygon textured through a colour table, without depth or once mask.
template <bool PS1>
void texel_rows(const tri &s, const tri_band &band) {
    const float *attrs[5] = {s.u, s.v, s.r, s.gr, s.b};
    grouped_rows<5>(s, band, attrs, [&](span_group &grp, int m) { texel_group<PS1>(s, band, grp, m); });
}

template <bool PS1, bool DEPTH, bool PERSP, int TEX>
void raster_rows(const tri &s, const tri_band &band) {
    const tarn_raster_target *t = band.t;
    bool once = s.once && t->once;
    if constexpr (!PERSP && !DEPTH && TEX == TEX_NONE) {
        if (!once) {
            plain_rows<PS1>(s, band);
            return;
        }
    }
    if constexpr (!PERSP && !DEPTH && TEX == TEX_LUT) {
        if (!once) {
            texel_rows<PS1>(s, band);
            return;
        }
    }
    float fQ = (float)s.Q;
    row_walk w;
    walk_start(s, band.y0, band.y1, w);
    int32_t py, xs, xe;
    int64_t E[3];
    while (walk_row(s, w, &py, &xs, &xe, E)) {
        const uint8_t *rows[4];
        if constexpr (PS1) table_rows(s, py, rows);
        size_t base = (size_t)py * (size_t)t->width;
        uint32_t *dst = t->pixels + base;
        uint32_t *dz = DEPTH ? t->depth + base : nullptr;
        uint8_t *om = once ? t->once + base : nullptr;
        if constexpr (PERSP) {
            int64_t e0 = E[0], e1 = E[1], e2 = E[2];
            int32_t x = xs;
            if constexpr (TEX == TEX_NONE && !DEPTH) {
                // Opaque untextured spans whose edge values are exact in double precision go
                // eight pixels at a time.
                if (!om && s.blend == 0 && fits_53(E, s.step, xe - xs)) {
                    const int32_t *pat = dither_run.v[PS1 && s.dither ? (py & 3) : 4] + (xs & 3);
#ifdef WIDE_KERNEL
                    if (wide_lanes())
                        persp_run_wide(s, E, xe - xs + 1, pat, PS1, dst + xs);
                    else
#endif
                        persp_run(s, E, xe - xs + 1, pat, PS1, dst + xs);
                    continue;
                }
            }
            for (; x <= xe; x++) {
                float la = (float)e1 / fQ, lb = (float)e2 / fQ, lc = (float)e0 / fQ;
                float wa = la * s.iw[0], wb = lb * s.iw[1], wc = lc * s.iw[2];
                float k = 1.0f / (wa + wb + wc);
                float fu = (wa * s.u[0] + wb * s.u[1] + wc * s.u[2]) * k;
                float fv = (wa * s.v[0] + wb * s.v[1] + wc * s.v[2]) * k;
                float fr = (wa * s.r[0] + wb * s.r[1] + wc * s.r[2]) * k;
                float fg = (wa * s.gr[0] + wb * s.gr[1] + wc * s.gr[2]) * k;
                float fb = (wa * s.b[0] + wb * s.b[1] + wc * s.b[2]) * k;
                float fz = la * s.z[0] + lb * s.z[1] + lc * s.z[2];
                pixel<PS1, DEPTH, TEX>(s, x, dst + x, DEPTH ? dz + x : nullptr, om ? om + x : nullptr, rows, fu, fv,
                                       fr, fg, fb, fz);
                e0 += s.step[0];
                e1 += s.step[1];
                e2 += s.step[2];
            }
        } else {
            double ea = (double)E[1], eb = (double)E[2], ec = (double)E[0];
            double au = (ea * s.u[0] + eb * s.u[1] + ec * s.u[2]) * s.q;
            double av = (ea * s.v[0] + eb * s.v[1] + ec * s.v[2]) * s.q;
            double ar = (ea * s.r[0] + eb * s.r[1] + ec * s.r[2]) * s.q;
            double ag = (ea * s.gr[0] + eb * s.gr[1] + ec * s.gr[2]) * s.q;
            double ab = (ea * s.b[0] + eb * s.b[1] + ec * s.b[2]) * s.q;
            double az = (ea * s.z[0] + eb * s.z[1] + ec * s.z[2]) * s.q;
            for (int32_t x = xs; x <= xe; x++) {
                pixel<PS1, DEPTH, TEX>(s, x, dst + x, DEPTH ? dz + x : nullptr, om ? om + x : nullptr, rows,
                                       (float)au, (float)av, (float)ar, (float)ag, (float)ab, (float)az);
                if constexpr (TEX != TEX_NONE) {
                    au += s.du;
                    av += s.dv;
                }
                ar += s.dr;
                ag += s.dg;
                ab += s.db;
                if constexpr (DEPTH) az += s.dz;
            }
        }
    }
}

typedef void (*rows_fn)(const tri &, const tri_band &);

template <bool PS1, bool DEPTH, bool PERSP>
rows_fn pick_tex(int tex) {
    if (tex == TEX_LUT) return raster_rows<PS1, DEPTH, PERSP, TEX_LUT>;
    if (tex == TEX_SAMPLE) return raster_rows<PS1, DEPTH, PERSP, TEX_SAMPLE>;
    return raster_rows<PS1, DEPTH, PERSP, TEX_NONE>;
}

rows_fn pick(bool ps1, bool depth, bool persp, int tex) {
    if (ps1) {
        if (depth) return persp ? pick_tex<true, true, true>(tex) : pick_tex<true, true, false>(tex);
        return persp ? pick_tex<true, false, true>(tex) : pick_tex<true, false, false>(tex);
    }
    if (depth) return persp ? pick_tex<false, true, true>(tex) : pick_tex<false, true, false>(tex);
    return persp ? pick_tex<false, false, true>(tex) : pick_tex<false, false, false>(tex);
}

inline double attr_u(const tri &s, const int64_t E[3], const float *a) {
    return ((double)E[1] * a[0] + (double)E[2] * a[1] + (double)E[0] * a[2]) * s.q;
}

// n pixels (a multiple of 8) of a sprite row through the colour table: idx the texel indices in
// order, sh the row's three shades, off the dither offsets of eight pixels from the run's start
// (the pattern repeats every four), dst the target pixels. Transparent texels leave the target.
RUN_KERNEL void sprite_run(const uint8_t *idx, const uint32_t *lut, int32_t n, const int32_t *sh,
                           const int32_t *off, bool console, int32_t blend, uint32_t *dst) {
    typedef uint64_t lane_q __attribute__((vector_size(32)));
    const lane_i zero = {}, top = zero + 255;
    lane_i o;
    memcpy(&o, off, sizeof o);
    dither_bytes<lane_i> dk;
    dither_of(o, dk);
    const lane_i sr = zero + sh[0], sg = zero + sh[1], sb = zero + sh[2];
    const bool mixing = blend == 1 || blend == 2 || blend == 3 || blend == 5;
    for (int32_t k = 0; k < n; k += 8) {
        const uint8_t *t = idx + k;
        lane_i w = {(int32_t)lut[t[0]], (int32_t)lut[t[1]], (int32_t)lut[t[2]], (int32_t)lut[t[3]],
                    (int32_t)lut[t[4]], (int32_t)lut[t[5]], (int32_t)lut[t[6]], (int32_t)lut[t[7]]};
        lane_i pr = (w >> 16 & 255) * sr >> 7, pg = (w >> 8 & 255) * sg >> 7, pb = (w & 255) * sb >> 7;
        pr = pr < top ? pr : top;
        pg = pg < top ? pg : top;
        pb = pb < top ? pb : top;
        lane_i f = pr << 16 | pg << 8 | pb;
        if (console) {
            console_bytes(f, dk);
            pr = f >> 16;
            pg = f >> 8 & 255;
            pb = f & 255;
        }
        f |= (int32_t)0xFF000000;
        // The target is read only when some texel is transparent or blends with it.
        lane_i semi = mixing ? (w >> 24 & 1) != 0 : zero;
        lane_q keep = (lane_q)((w == 0) | semi);
        if ((keep[0] | keep[1] | keep[2] | keep[3]) == 0) {
            memcpy(dst + k, &f, sizeof f);
            continue;
        }
        lane_i b;
        memcpy(&b, dst + k, sizeof b);
        if (mixing) {
            lane_i br = b >> 16 & 255, bg = b >> 8 & 255, bb = b & 255;
            if (blend == 1) {
                br += pr;
                bg += pg;
                bb += pb;
            } else if (blend == 2) {
                br -= pr;
                bg -= pg;
                bb -= pb;
            } else if (blend == 3) {
                br += pr >> 2;
                bg += pg >> 2;
                bb += pb >> 2;
            } else {
                br = (br + pr) >> 1;
                bg = (bg + pg) >> 1;
                bb = (bb + pb) >> 1;
            }
            br = br > zero ? br : zero;
            bg = bg > zero ? bg : zero;
            bb = bb > zero ? bb : zero;
            br = br < top ? br : top;
            bg = bg < top ? bg : top;
            bb = bb < top ? bb : top;
            lane_i mixed = br << 16 | bg << 8 | bb | (int32_t)0xFF000000;
            f = semi ? mixed : f;
        }
        lane_i out = w != 0 ? f : b;
        memcpy(dst + k, &out, sizeof out);
    }
}

// The fast path for upright sprites: an integer texel column stepped along each row and the shade
// taken once per row. False when some row's start lies too near a texel boundary for that to
// reproduce the span walker exactly.
bool fast_sprite(const tri &s, const tri_band &band) {
    int32_t py, xs, xe;
    int64_t E[3];
    row_walk w;
    walk_start(s, band.y0, band.y1, w);
    while (walk_row(s, w, &py, &xs, &xe, E)) {
        double u0 = attr_u(s, E, s.u);
        double fr = u0 - std::floor(u0);
        if (fr < 0.001 || fr > 0.999 || std::fabs(u0) + (double)(xe - xs) > 4096.0) return false;
    }
    const tarn_raster_target *t = band.t;
    const uint32_t width = s.tex->width;
    const int32_t blend = s.blend;
    walk_start(s, band.y0, band.y1, w);
    while (walk_row(s, w, &py, &xs, &xe, E)) {
        uint32_t tu = wrap((float)attr_u(s, E, s.u), width);
        uint32_t tv = wrap((float)attr_u(s, E, s.v), s.tex->height);
        uint32_t sr = shade((float)attr_u(s, E, s.r)), sg = shade((float)attr_u(s, E, s.gr));
        uint32_t sb = shade((float)attr_u(s, E, s.b));
        const uint8_t *src = s.tex->indices + (size_t)tv * width;
        const uint8_t *rows[4];
        if (s.console) table_rows(s, py, rows);
        uint32_t *dst = t->pixels + (size_t)py * (size_t)t->width;
        const int32_t shades[3] = {(int32_t)sr, (int32_t)sg, (int32_t)sb};
        const int32_t *pat = dither_run.v[s.console && s.dither ? (py & 3) : 4];
        int32_t x = xs;
        while (x <= xe) {
            // Whole groups of eight within the texture's width go through the wide kernel.
            int32_t room = (int32_t)(width - tu), left = xe - x + 1;
            int32_t wide = (room < left ? room : left) & ~7;
            if (wide > 0) {
                sprite_run(src + tu, s.lut, wide, shades, pat + (x & 3), s.console, blend, dst + x);
                x += wide;
                tu += (uint32_t)wide;
                if (tu == width) tu = 0;
                continue;
            }
            uint32_t word = s.lut[src[tu]];
            if (++tu == width) tu = 0;
            if (word) {
                uint32_t pr = (((word >> 16) & 255) * sr) >> 7, pg = (((word >> 8) & 255) * sg) >> 7;
                uint32_t pb = ((word & 255) * sb) >> 7;
                uint32_t f;
                if (s.console) {
                    const uint8_t *row = rows[x & 3];
                    f = (uint32_t)row[pr] << 16 | (uint32_t)row[pg] << 8 | row[pb];
                } else {
                    f = (pr > 255 ? 255 : pr) << 16 | (pg > 255 ? 255 : pg) << 8 | (pb > 255 ? 255 : pb);
                }
                dst[x] = ((word >> 24) & 1 && blend != 0) ? blend_pixel(blend, dst[x], f) : (f | 0xFF000000u);
            }
            x++;
        }
    }
    return true;
}

// Sets up the triangle of corners 0, i, j of an entry over the whole target; s.draw stays null
// when it draws nothing.
void setup_tri(const tarn_gfx *g, const tarn_raster_target *target, const tarn_gfx_entry *e, int i, int j, tri &s) {
    const tarn_poly &p = e->poly;
    s.draw = nullptr;
    s.e = e;
    s.tex = p.tex != 0 ? e->texture : nullptr;
    if (s.tex && (s.tex->kind == TARN_TEXTURE_RGBA ? !s.tex->pixels : !s.tex->indices)) return;
    bool persp = true;
    for (int k = 0; k < p.n; k++)
        if (!(p.w[k] > 0.0f)) persp = false;
    s.shaded = tarn_poly_shaded(&p) != 0;
    s.console = g->ps1_colour != 0;
    s.dither = s.shaded && !g->no_dither;
    s.blend = p.blend;
    s.once = p.once != 0;
    int64_t X[3], Y[3];
    int c[3] = {0, i, j};
    for (int k = 0; k < 3; k++) {
        int n = c[k];
        // x * 16 is exact in single precision, so the sum rounds once, as a fused multiply-add would.
        float fx = std::floor(p.x[n] * 16.0f + 0.5f), fy = std::floor(p.y[n] * 16.0f + 0.5f);
        if (!(std::fabs(fx) < (float)GRID_LIMIT) || !(std::fabs(fy) < (float)GRID_LIMIT)) return;
        X[k] = (int64_t)fx;
        Y[k] = (int64_t)fy;
        s.u[k] = p.u[n];
        s.v[k] = p.v[n];
        s.r[k] = p.r[n];
        s.gr[k] = p.g[n];
        s.b[k] = p.b[n];
        s.z[k] = (float)p.depth[n];
        s.iw[k] = persp ? 1.0f / p.w[n] : 1.0f;
    }
    int64_t Q = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (Q == 0) return;
    if (Q < 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
        std::swap(s.u[1], s.u[2]);
        std::swap(s.v[1], s.v[2]);
        std::swap(s.r[1], s.r[2]);
        std::swap(s.gr[1], s.gr[2]);
        std::swap(s.b[1], s.b[2]);
        std::swap(s.z[1], s.z[2]);
        std::swap(s.iw[1], s.iw[2]);
        Q = -Q;
    }
    s.Q = Q;
    s.q = 1.0 / (double)Q;

    int64_t minX = X[0], maxX = X[0], minY = Y[0], maxY = Y[0];
    for (int k = 1; k < 3; k++) {
        minX = X[k] < minX ? X[k] : minX;
        maxX = X[k] > maxX ? X[k] : maxX;
        minY = Y[k] < minY ? Y[k] : minY;
        maxY = Y[k] > maxY ? Y[k] : maxY;
    }
    int64_t bx0 = ceil_div(minX - 8, 16), bx1 = floor_div(maxX - 8, 16);
    int64_t by0 = ceil_div(minY - 8, 16), by1 = floor_div(maxY - 8, 16);
    if (bx0 < 0) bx0 = 0;
    if (bx1 > target->width - 1) bx1 = target->width - 1;
    if (by0 < 0) by0 = 0;
    if (by1 > target->height - 1) by1 = target->height - 1;
    if (bx0 > bx1 || by0 > by1) return;
    s.bx0 = (int32_t)bx0;
    s.bx1 = (int32_t)bx1;
    s.by0 = (int32_t)by0;
    s.by1 = (int32_t)by1;

    for (int k = 0; k < 3; k++) {
        int a = k, b = k == 2 ? 0 : k + 1;
        bool top_left = Y[b] < Y[a] || (Y[a] == Y[b] && X[a] < X[b]);
        s.bias[k] = top_left ? 0 : 1;
        int64_t st = -(Y[b] - Y[a]) * 16;
        s.step[k] = st;
        s.down[k] = (X[b] - X[a]) * 16;
        s.top[k] = (X[b] - X[a]) * (16 * (int64_t)s.by0 + 8 - Y[a]) - (Y[b] - Y[a]) * (16 * (int64_t)s.bx0 + 8 - X[a]);
        s.qstep[k] = s.rstep[k] = 0;
        if (st == 0) continue;
        // The bound's numerator (see walk_start) changes by dnum a row.
        int64_t dnum = st > 0 ? -s.down[k] : s.down[k], den = st > 0 ? st : -st;
        s.qstep[k] = floor_div(dnum, den);
        s.rstep[k] = dnum - s.qstep[k] * den;
    }
    double yab = (double)(Y[1] - Y[2]), ybc = (double)(Y[2] - Y[0]), yca = (double)(Y[0] - Y[1]);
    auto grad = [&](const float *a) { return 16.0 * ((double)a[0] * yab + (double)a[1] * ybc + (double)a[2] * yca) * s.q; };
    s.du = grad(s.u);
    s.dv = grad(s.v);
    s.dr = grad(s.r);
    s.dg = grad(s.gr);
    s.db = grad(s.b);
    s.dz = grad(s.z);

    bool depth = target->depth && !p.late_pass;
    s.depth_kind = DEPTH_STORE;
    if (depth) {
        if (g->depth_mode == TARN_DEPTH_BUFFER)
            s.depth_kind = p.blend == 0 ? DEPTH_STORE : DEPTH_TEST_ONLY;
        else
            s.depth_kind = p.own_depth ? DEPTH_STORE : DEPTH_FAR;
    }
    const uint32_t *lut = s.tex ? e->lut : nullptr;
    s.lut = lut ? lut + (size_t)p.palette * TARN_PALETTE_COLOURS : nullptr;
    int tex = !s.tex ? TEX_NONE : (s.lut && s.tex->kind == TARN_TEXTURE_INDEXED ? TEX_LUT : TEX_SAMPLE);

    s.fast = tex == TEX_LUT && raster_fast_allowed() && !persp && !target->depth && s.du == 1.0 && s.dv == 0.0 &&
             s.dr == 0.0 && s.dg == 0.0 && s.db == 0.0 && !p.once && s.tex->width >= 1 && s.tex->width <= 4096 &&
             s.tex->height >= 1;
    s.draw = pick(s.console, depth, persp, tex);
}

// Rows first..last of a set-up triangle.
void draw_tri(const tri &s, const tarn_raster_target *target, int32_t first, int32_t last) {
    if (!s.draw) return;
    tri_band band = {target, s.by0 > first ? s.by0 : first, s.by1 < last ? s.by1 : last};
    if (band.y0 > band.y1) return;
    if (s.fast && fast_sprite(s, band)) return;
    s.draw(s, band);
}

// The frame's work: the rows of each band and the records of its triangles (corners 0, 1, 2 and,
// for a quad, 0, 2, 3 of each ready entry, in drawing order) with the rows each one may reach, or
// null when there was no room for them. Triangle k's record is filled by the first band that meets
// it and read by the others; its mark says so: 2 x gen while it is being filled, 2 x gen + 1 once
// it is ready, anything else (an older frame's mark) not yet.
struct frame_job {
    const tarn_gfx *g;
    const tarn_raster_target *t;
    const uint32_t *order;  // the entries in drawing order; null: the first `count` as they stand
    uint32_t count;
    tri *tris;
    const int32_t (*reach)[2];  // the rows of triangle k's entry
    const uint32_t *of;         // triangle k: 2 x its entry's drawing position + which half
    uint32_t tri_count;
    uint32_t gen;
    int32_t rows;
    // The frame's pending clear, made by each band over its own rows: the pixels to clear_colour,
    // the once mask to 0 and, with clear_depth, the depth buffer to 65535.
    uint8_t clear, clear_depth;
    uint32_t clear_colour;
};

// Rows first..last of the target cleared as the frame's begin asked.
void clear_rows(const frame_job *job, int32_t first, int32_t last) {
    const tarn_raster_target *t = job->t;
    size_t at = (size_t)first * (size_t)t->width, n = (size_t)(last - first + 1) * (size_t)t->width;
    std::fill(t->pixels + at, t->pixels + at + n, job->clear_colour);
    if (t->once) memset(t->once + at, 0, n);
    if (job->clear_depth && t->depth) std::fill(t->depth + at, t->depth + at + n, 65535u);
}

// The i-th entry in drawing order.
inline const tarn_gfx_entry *job_entry(const frame_job *job, uint32_t i) {
    return &job->g->polys[job->order ? job->order[i] : i];
}

// Triangles from k on: the first whose rows meet first..last, or n.
inline uint32_t next_in_band(const int32_t (*reach)[2], uint32_t k, uint32_t n, int32_t first, int32_t last) {
#ifdef __SSE2__
    // Four at a time: a triangle meets the band when its last row is above first - 1 and its first
    // row below last + 1.
    const __m128i above = _mm_set1_epi32(first - 1), below = _mm_set1_epi32(last + 1);
    for (; k + 4 <= n; k += 4) {
        __m128 a = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *)reach[k]));
        __m128 b = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *)reach[k + 2]));
        __m128i tops = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        __m128i bottoms = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        __m128i meet = _mm_and_si128(_mm_cmpgt_epi32(bottoms, above), _mm_cmpgt_epi32(below, tops));
        int mask = _mm_movemask_ps(_mm_castsi128_ps(meet));
        if (mask) return k + (uint32_t)__builtin_ctz((unsigned)mask);
    }
#endif
    while (k < n && (reach[k][1] < first || reach[k][0] > last)) k++;
    return k;
}

// Triangle k set up: its record, filled here when no other band has claimed it yet. When another
// band is filling it right now the triangle is set up again into `local` rather than waited for,
// so no band ever waits on another.
const tri &band_tri(const frame_job *job, uint32_t k, tri &local) {
    tri &rec = job->tris[k];
    std::atomic_ref<uint32_t> mark(rec.mark);
    uint32_t now = mark.load(std::memory_order_acquire), busy = 2 * job->gen;
    if (now == busy + 1) return rec;
    const tarn_gfx_entry *e = job_entry(job, job->of[k] / 2);
    int h = (int)(job->of[k] & 1);
    if (now != busy && mark.compare_exchange_strong(now, busy, std::memory_order_acquire)) {
        setup_tri(job->g, job->t, e, 1 + h, 2 + h, rec);
        mark.store(busy + 1, std::memory_order_release);
        return rec;
    }
    setup_tri(job->g, job->t, e, 1 + h, 2 + h, local);
    return local;
}

// A band is drawn in slices of at least about SLICE_PIXELS pixels (a multiple of four rows), each
// slice with every triangle that meets it, so that the rows being drawn stay in the core's own
// cache however tall the band is; a band of fewer than two slices' rows is drawn whole. Each pixel
// still sees the entries in drawing order.
constexpr int32_t SLICE_PIXELS = 131072;
int32_t slice_rows(int32_t width, int32_t rows) {
    int32_t least = SLICE_PIXELS / (width > 0 ? width : 1);
    int32_t slices = least > 0 ? rows / least : rows;
    if (slices <= 1) return rows;
    return ((rows + slices - 1) / slices + 3) & ~3;
}

// Rows first..last of a band, its triangles in drawing order; the record of the next one is fetched
// while this one is drawn.
void draw_rows(const frame_job *job, int32_t first, int32_t last, tri &local) {
    uint32_t n = job->tri_count;
    uint32_t at = next_in_band(job->reach, 0, n, first, last);
    while (at < n) {
        uint32_t next = next_in_band(job->reach, at + 1, n, first, last);
        if (next < n) {
            for (size_t off = 0; off < offsetof(tri, du); off += 64)
                __builtin_prefetch((const char *)&job->tris[next] + off);
            // And its entry, which the first band to meet it reads to set it up.
            const tarn_gfx_entry *e = job_entry(job, job->of[next] / 2);
            for (size_t off = 0; off < sizeof(tarn_poly); off += 64) __builtin_prefetch((const char *)e + off);
        }
        draw_tri(band_tri(job, at, local), job->t, first, last);
        at = next;
    }
}

void draw_band(void *user, int k) {
    const frame_job *job = (const frame_job *)user;
    int32_t first = k * job->rows;
    int32_t last = first + job->rows < job->t->height ? first + job->rows - 1 : job->t->height - 1;
    const tarn_gfx *g = job->g;
    tri local;
    if (job->tris) {
        int32_t slice = slice_rows(job->t->width, last - first + 1);
        for (int32_t y = first; y <= last; y += slice) {
            int32_t end = y + slice - 1 < last ? y + slice - 1 : last;
            if (job->clear) clear_rows(job, y, end);
            draw_rows(job, y, end, local);
        }
        return;
    }
    if (job->clear) clear_rows(job, first, last);
    for (uint32_t i = 0; i < job->count; i++) {
        const tarn_gfx_entry *e = job_entry(job, i);
        if (e->ready != 1 || e->row1 < first || e->row0 > last) continue;
        setup_tri(g, job->t, e, 1, 2, local);
        draw_tri(local, job->t, first, last);
        if (e->poly.n == 4) {
            setup_tri(g, job->t, e, 2, 3, local);
            draw_tri(local, job->t, first, last);
        }
    }
}

}  // namespace

int raster_fast_allowed(void) {
    static const int fast = getenv("TARN_NO_FAST_SPRITES") ? 0 : 1;
    return fast;
}

void raster_tri(const tarn_gfx *g, const tarn_raster_target *target, const tarn_gfx_entry *e, int i, int j,
                int32_t first, int32_t last) {
    tri s;
    setup_tri(g, target, e, i, j, s);
    draw_tri(s, target, first, last);
}

const uint32_t *tex_lut(tarn_gfx *g, const tarn_texture *t) {
    if (!g || !t || t->kind != TARN_TEXTURE_INDEXED || !t->palettes || t->palette_count == 0) return nullptr;
    if (t->id == 0 || t->id > g->tex_count || &g->tex[t->id - 1] != t) return nullptr;
    uint32_t slot = t->id - 1;
    if (g->lut[slot]) return g->lut[slot];
    size_t n = (size_t)t->palette_count * TARN_PALETTE_COLOURS;
    uint32_t *lut = (uint32_t *)tarn_alloc(n * 4);
    if (!lut) return nullptr;
    for (size_t k = 0; k < n; k++) {
        uint32_t c = t->palettes[k];
        lut[k] = c == 0 ? 0
                        : 0x80000000u | (c >> 15) << 24 | widen5(c & 31) << 16 | widen5((c >> 5) & 31) << 8 |
                              widen5((c >> 10) & 31);
    }
    g->lut[slot] = lut;
    return lut;
}

int raster_thread_count(const tarn_gfx *g, int32_t width, int32_t height) {
    const char *env = getenv("TARN_RASTER_THREADS");
    int n = env && env[0] ? atoi(env) : 0;
    if (n <= 0) {
        int64_t p = (int64_t)width * height;
        if (g && g->flat_image) {
            int64_t f = (int64_t)g->flat_image_w * g->flat_image_h;
            if (f > p) p = f;
        }
        int64_t want = (p + PIXELS_PER_THREAD - 1) / PIXELS_PER_THREAD;
        int procs = tarn_pool_processors();
        n = (int)(want < procs ? want : procs);
        if (n < 1) n = 1;
    }
    return n > 16 ? 16 : n;
}

void raster_bands(int threads, int32_t height, int32_t *rows_per_band, int32_t *jobs) {
    int32_t b = threads > 1 ? 8 * threads : 1;
    if (b > height / 8) b = height < 8 ? 1 : height / 8;
    int32_t r = (height + b - 1) / b;
    // Bands of a multiple of four rows keep the four-row span groups full.
    if (b > 1) r = (r + 3) & ~3;
    *rows_per_band = r;
    *jobs = (height + r - 1) / r;
}

namespace {

// The front's raster pool for a target of width x height, made again when it was made for
// another thread count.
void frame_pool(tarn_gfx *g, int32_t width, int32_t height) {
    int n = raster_thread_count(g, width, height);
    if (g->pool && g->pool_made_for != n) {
        tarn_pool_destroy(g->pool);
        g->pool = nullptr;
    }
    if (!g->pool) {
        g->pool = tarn_pool_create(n);
        g->pool_made_for = n;
    }
}

// The frame's clears cut into parts of whole cache lines, one job each: buffer b holds `bytes`
// bytes of `size`-byte values (4: words of value; 1: bytes of its low byte) and its parts are jobs
// first[b] .. first[b + 1] - 1.
constexpr uint64_t LEAST_PART = (uint64_t)1 << 20;  // a smaller clear is not worth a worker's wake-up
struct clear_job {
    uint8_t *p[3];
    uint64_t bytes[3], part[3];
    uint32_t value[3];
    int size[3];
    int first[4];
};

void clear_part(void *user, int k) {
    const clear_job *job = (const clear_job *)user;
    int b = 0;
    while (k >= job->first[b + 1]) b++;
    uint64_t at = (uint64_t)(k - job->first[b]) * job->part[b];
    uint64_t end = at + job->part[b] < job->bytes[b] ? at + job->part[b] : job->bytes[b];
    if (job->size[b] == 1) {
        memset(job->p[b] + at, (int)(job->value[b] & 255), end - at);
        return;
    }
    uint32_t *w = (uint32_t *)(job->p[b] + at);
    std::fill(w, w + (end - at) / 4, job->value[b]);
}

// The frame's clears at once: n pixels of fb set to colour, of the once mask (when not null) to 0
// and of the depth buffer (when not null) to 65535; cut into parts on the raster pool when the
// frame is drawn on more than one thread and a buffer is large enough to be worth it.
void clear_all(tarn_gfx *g, uint32_t *fb, uint32_t colour, uint8_t *once, uint32_t *depth, uint64_t n) {
    int threads = raster_thread_count(g, g->pw, g->ph);
    clear_job job = {};
    uint8_t *p[3] = {(uint8_t *)fb, once, (uint8_t *)depth};
    const uint32_t value[3] = {colour, 0, 65535};
    const int size[3] = {4, 1, 4};
    int jobs = 0;
    for (int b = 0; b < 3; b++) {
        job.first[b] = jobs;
        job.p[b] = p[b];
        job.value[b] = value[b];
        job.size[b] = size[b];
        job.bytes[b] = p[b] ? n * (uint64_t)size[b] : 0;
        if (!job.bytes[b]) continue;
        uint64_t parts = threads > 1 ? job.bytes[b] / LEAST_PART : 1;
        parts = parts < 1 ? 1 : parts > (uint64_t)(2 * threads) ? (uint64_t)(2 * threads) : parts;
        job.part[b] = ((job.bytes[b] + parts - 1) / parts + 63) & ~(uint64_t)63;
        jobs += (int)((job.bytes[b] + job.part[b] - 1) / job.part[b]);
    }
    job.first[3] = jobs;
    if (jobs > 3) frame_pool(g, g->pw, g->ph);
    if (jobs <= 3 || tarn_pool_threads(g->pool) <= 1) {
        for (int k = 0; k < jobs; k++) clear_part(&job, k);
        return;
    }
    tarn_pool_run(g->pool, clear_part, &job, jobs);
}

}  // namespace

void raster_settle_clear(tarn_gfx *g) {
    if (!g || !g->clear_pending) return;
    g->clear_pending = 0;
    uint64_t n = (uint64_t)g->pw * (uint64_t)g->ph;
    clear_all(g, g->fb, g->clear_colour, g->once_len == n ? g->once : nullptr, g->clear_depth ? g->depth : nullptr, n);
}

void draw_software(tarn_gfx *g, const tarn_raster_target *target, const uint32_t *order, uint32_t count) {
    if (!g || !target || !target->pixels || count == 0) return;
    raster_fast_allowed();
    frame_pool(g, target->width, target->height);
    int32_t rows, jobs;
    raster_bands(tarn_pool_threads(g->pool), target->height, &rows, &jobs);
    // Every triangle is set up once, by the first band that meets it; without room for the
    // records each band sets up the triangles that reach it.
    frame_job job = {g, target, order, count, nullptr, nullptr, nullptr, 0, 0, rows, 0, 0, 0};
    // The frame's own pending clear is made by the bands, each over its rows, before they draw.
    if (g->clear_pending && target->pixels == g->fb) {
        job.clear = 1;
        job.clear_depth = g->clear_depth;
        job.clear_colour = g->clear_colour;
        g->clear_pending = 0;
    }
    uint64_t need = 2 * (uint64_t)count;
    if (need > g->tri_cap && need < ((uint64_t)1 << 30)) {
        uint64_t cap = g->tri_cap ? g->tri_cap : 256;
        while (cap < need) cap *= 2;
        tri *tris = (tri *)tarn_alloc((size_t)cap * sizeof(tri));
        int32_t(*reach)[2] = (int32_t(*)[2])tarn_alloc((size_t)cap * sizeof *reach);
        uint32_t *of = (uint32_t *)tarn_alloc((size_t)cap * sizeof *of);
        if (tris && reach && of) {
            for (uint64_t k = 0; k < cap; k++) tris[k].mark = 0;
            tarn_free(g->tris);
            tarn_free(g->tri_reach);
            tarn_free(g->tri_of);
            g->tris = tris;
            g->tri_reach = reach;
            g->tri_of = of;
            g->tri_cap = (uint32_t)cap;
            g->tri_gen = 0;
        } else {
            tarn_free(tris);
            tarn_free(reach);
            tarn_free(of);
        }
    }
    if (need <= g->tri_cap) {
        // A new generation makes every mark stale; at the wrap the marks start again from 0.
        if (++g->tri_gen >= (1u << 31)) {
            for (uint32_t k = 0; k < g->tri_cap; k++) g->tris[k].mark = 0;
            g->tri_gen = 1;
        }
        // Only the triangles of ready entries, so the bands look through no others.
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; i++) {
            const tarn_gfx_entry *e = job_entry(&job, i);
            if (e->ready != 1) continue;
            for (uint32_t h = 0; h < (e->poly.n == 4 ? 2u : 1u); h++) {
                g->tri_reach[n][0] = e->row0;
                g->tri_reach[n][1] = e->row1;
                g->tri_of[n++] = 2 * i + h;
            }
        }
        job.tris = g->tris;
        job.reach = g->tri_reach;
        job.of = g->tri_of;
        job.tri_count = n;
        job.gen = g->tri_gen;
    }
    tarn_pool_run(g->pool, draw_band, &job, jobs);
}
