// JPEG decoding. The file is untrusted: every segment is bounded by the bytes given, every table
// index and coefficient index is checked, the bit reader never reads past the data (it supplies
// zero bits there and at any marker), and the frame's padded pixel count is capped before
// anything is allocated. Coefficients of every scan are kept per component and the picture is
// reconstructed once at the end, so sequential and progressive frames share one path.
#include "format/jpeg.h"

#include "util/core.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

constexpr int fast_bits = 9;

struct huffman {
    bool defined;
    uint8_t values[256];
    int32_t maxcode[18];  // largest code of each length, -1 for none
    int32_t valptr[17];
    int32_t mincode[17];
    uint16_t fast[1 << fast_bits];  // length << 8 | value, 0 when longer than fast_bits
    // Run/size codes whose coefficient bits also fit in fast_bits: the run, the coefficient and
    // the bits taken in all (0 when the prefix is not such a code).
    struct {
        int16_t value;
        uint8_t run, length;
    } fast_ac[1 << fast_bits];
};

struct component {
    int id, h, v, tq;
    uint32_t bw, bh;        // blocks stored across and down (whole MCUs)
    uint32_t sw, sh;        // samples of the component inside the picture
    int16_t *coef;          // bw x bh blocks of 64, natural order
    uint8_t *plane;         // bw x 8 by bh x 8 samples after reconstruction
    int32_t pred;
    int dc_table, ac_table;
};

struct bit_reader {
    const uint8_t *data;
    size_t length, pos;
    uint64_t buf;
    int bits;
    bool stopped;  // at a marker or the end: zero bits from here on

    void fill() {
        while (bits <= 56) {
            uint32_t byte = 0;
            if (!stopped && pos < length) {
                byte = data[pos];
                if (byte == 0xFF) {
                    if (pos + 1 < length && data[pos + 1] == 0x00) {
                        pos += 2;
                    } else {
                        stopped = true;
                        byte = 0;
                    }
                } else {
                    pos++;
                }
            } else {
                stopped = true;
            }
            buf |= (uint64_t)byte << (56 - bits);
            bits += 8;
        }
    }
    uint32_t peek16() {
        if (bits < 16) fill();
        return (uint32_t)(buf >> 48);
    }
    void skip(int n) {
        buf <<= n;
        bits -= n;
    }
    uint32_t get(int n) {
        if (n == 0) return 0;
        if (bits < n) fill();
        uint32_t v = (uint32_t)(buf >> (64 - n));
        skip(n);
        return v;
    }
    void reset() {
        buf = 0;
        bits = 0;
        stopped = false;
    }
};

struct decoder {
    const uint8_t *data;
    size_t length;
    bool have_frame, progressive;
    uint32_t width, height;
    int ncomp, hmax, vmax;
    uint32_t mcux, mcuy;
    component comp[3];
    huffman dc[4], ac[4];
    uint16_t quant[4][64];  // natural order
    uint32_t restart;
    uint32_t eobrun;
    bit_reader br;
};

uint32_t be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }

bool build_huffman(huffman *t, const uint8_t counts[16], const uint8_t *values, int total) {
    memset(t, 0, sizeof *t);
    memcpy(t->values, values, (size_t)total);
    int32_t code = 0, k = 0;
    for (int len = 1; len <= 16; len++) {
        t->valptr[len] = k;
        t->mincode[len] = code;
        code += counts[len - 1];
        k += counts[len - 1];
        t->maxcode[len] = counts[len - 1] ? code - 1 : -1;
        // A table with more codes than a length can hold is not a prefix code.
        if (code > (1 << len)) return false;
        code <<= 1;
    }
    t->maxcode[17] = 0x7FFFFFFF;
    k = 0;
    code = 0;
    for (int len = 1; len <= 16; len++) {
        for (int i = 0; i < counts[len - 1]; i++, k++, code++)
            if (len <= fast_bits) {
                int first = code << (fast_bits - len), n = 1 << (fast_bits - len);
                for (int j = 0; j < n; j++) t->fast[first + j] = (uint16_t)(len << 8 | t->values[k]);
            }
        code <<= 1;
    }
    for (int w = 0; w < (1 << fast_bits); w++) {
        const uint16_t f = t->fast[w];
        const int len = f >> 8, rs = f & 0xFF, size = rs & 15;
        if (!f || size == 0 || len + size > fast_bits) continue;
        const uint32_t bits = ((uint32_t)w >> (fast_bits - len - size)) & ((1u << size) - 1);
        const int32_t v = bits < (1u << (size - 1)) ? (int32_t)bits - (int32_t)((1u << size) - 1) : (int32_t)bits;
        t->fast_ac[w] = {(int16_t)v, (uint8_t)(rs >> 4), (uint8_t)(len + size)};
    }
    t->defined = true;
    return true;
}

// The next Huffman symbol, or -1 for a pattern no code matches.
int decode_symbol(bit_reader *br, const huffman *t) {
    uint32_t w = br->peek16();
    uint16_t f = t->fast[w >> (16 - fast_bits)];
    if (f) {
        br->skip(f >> 8);
        return f & 0xFF;
    }
    for (int len = fast_bits + 1; len <= 16; len++) {
        int32_t code = (int32_t)(w >> (16 - len));
        if (t->maxcode[len] >= 0 && code <= t->maxcode[len] && code >= t->mincode[len]) {
            br->skip(len);
            int idx = t->valptr[len] + code - t->mincode[len];
            return idx < 256 ? t->values[idx] : -1;
        }
    }
    return -1;
}

int32_t extend(uint32_t v, int s) {
    if (s == 0) return 0;
    if (v < (1u << (s - 1))) return (int32_t)v - (int32_t)((1u << s) - 1);
    return (int32_t)v;
}

struct scan {
    int n;
    component *c[4];
    int ss, se, ah, al;
};

bool decode_block(decoder *d, component *c, int16_t *blk, const scan &s) {
    bit_reader *br = &d->br;
    if (!d->progressive) {
        const huffman *dct = &d->dc[c->dc_table], *act = &d->ac[c->ac_table];
        int t = decode_symbol(br, dct);
        if (t < 0 || t > 16) return false;
        c->pred += extend(br->get(t), t);
        blk[0] = (int16_t)c->pred;
        for (int k = 1; k < 64;) {
            const auto &fa = act->fast_ac[br->peek16() >> (16 - fast_bits)];
            if (fa.length) {
                br->skip(fa.length);
                k += fa.run;
                if (k > 63) return false;
                blk[zigzag[k]] = fa.value;
                k++;
                continue;
            }
            int rs = decode_symbol(br, act);
            if (rs < 0) return false;
            int r = rs >> 4, sz = rs & 15;
            if (sz == 0) {
                if (r != 15) break;
                k += 16;
                continue;
            }
            k += r;
            if (k > 63) return false;
            blk[zigzag[k]] = (int16_t)extend(br->get(sz), sz);
            k++;
        }
        return true;
    }
    if (s.ss == 0) {  // DC scans
        if (s.ah == 0) {
            int t = decode_symbol(br, &d->dc[c->dc_table]);
            if (t < 0 || t > 16) return false;
            c->pred += extend(br->get(t), t);
            blk[0] = (int16_t)((uint32_t)c->pred << s.al);
        } else if (br->get(1)) {
            blk[0] = (int16_t)(blk[0] | (1 << s.al));
        }
        return true;
    }
    const huffman *act = &d->ac[c->ac_table];
    if (s.ah == 0) {  // AC first scan
        if (d->eobrun > 0) {
            d->eobrun--;
            return true;
        }
        for (int k = s.ss; k <= s.se; k++) {
            int rs = decode_symbol(br, act);
            if (rs < 0) return false;
            int r = rs >> 4, sz = rs & 15;
            if (sz == 0) {
                if (r < 15) {
                    d->eobrun = (1u << r) - 1;
                    if (r) d->eobrun += br->get(r);
                    break;
                }
                k += 15;
                continue;
            }
            k += r;
            if (k > 63) return false;
            blk[zigzag[k]] = (int16_t)((uint32_t)extend(br->get(sz), sz) << s.al);
        }
        return true;
    }
    // AC refinement: new coefficients of magnitude 1 and correction bits for those already seen.
    const int p1 = 1 << s.al, m1 = -(1 << s.al);
    int k = s.ss;
    if (d->eobrun == 0) {
        for (; k <= s.se; k++) {
            int rs = decode_symbol(br, act);
            if (rs < 0) return false;
            int r = rs >> 4, sz = rs & 15, value = 0;
            if (sz) {
                value = br->get(1) ? p1 : m1;
            } else if (r != 15) {
                d->eobrun = 1u << r;
                if (r) d->eobrun += br->get(r);
                break;
            }
            do {
                int16_t *cf = &blk[zigzag[k]];
                if (*cf != 0) {
                    if (br->get(1) && (*cf & p1) == 0) *cf = (int16_t)(*cf + (*cf >= 0 ? p1 : m1));
                } else if (--r < 0) {
                    break;
                }
                k++;
            } while (k <= s.se);
            if (value) {
                if (k > 63) return false;
                blk[zigzag[k]] = (int16_t)value;
            }
        }
    }
    if (d->eobrun > 0) {
        for (; k <= s.se; k++) {
            int16_t *cf = &blk[zigzag[k]];
            if (*cf != 0 && br->get(1) && (*cf & p1) == 0) *cf = (int16_t)(*cf + (*cf >= 0 ? p1 : m1));
        }
        d->eobrun--;
    }
    return true;
}

// Moves the reader past the next restart marker and resets what a restart resets.
void restart(decoder *d, const scan &s) {
    bit_reader *br = &d->br;
    br->reset();
    while (br->pos + 1 < br->length) {
        if (br->data[br->pos] == 0xFF && br->data[br->pos + 1] >= 0xD0 && br->data[br->pos + 1] <= 0xD7) {
            br->pos += 2;
            break;
        }
        br->pos++;
    }
    for (int i = 0; i < s.n; i++) s.c[i]->pred = 0;
    d->eobrun = 0;
}

bool decode_scan(decoder *d, const scan &s) {
    d->br.reset();
    d->eobrun = 0;
    for (int i = 0; i < s.n; i++) s.c[i]->pred = 0;
    uint64_t unit = 0;  // MCUs, or blocks in a one-component scan
    auto before_unit = [&]() {
        if (d->restart && unit > 0 && unit % d->restart == 0) restart(d, s);
        unit++;
    };
    if (s.n == 1) {
        component *c = s.c[0];
        uint32_t across = (c->sw + 7) / 8, down = (c->sh + 7) / 8;
        for (uint32_t by = 0; by < down; by++)
            for (uint32_t bx = 0; bx < across; bx++) {
                before_unit();
                if (!decode_block(d, c, c->coef + ((size_t)by * c->bw + bx) * 64, s)) return false;
            }
        return true;
    }
    for (uint32_t my = 0; my < d->mcuy; my++)
        for (uint32_t mx = 0; mx < d->mcux; mx++) {
            before_unit();
            for (int i = 0; i < s.n; i++) {
                component *c = s.c[i];
                for (int v = 0; v < c->v; v++)
                    for (int h = 0; h < c->h; h++) {
                        size_t bx = (size_t)mx * c->h + h, by = (size_t)my * c->v + v;
                        if (!decode_block(d, c, c->coef + (by * c->bw + bx) * 64, s)) return false;
                    }
            }
        }
    return true;
}

// Four floats handled together (two for a row of eight); the compiler maps them onto the
// target's vector unit. Element-wise operations round exactly as the scalar ones would.
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

struct idct_table {
    v4f t[8][2];   // [frequency][positions 0..3, 4..7]
    float s[8][8];  // the same, [frequency][position]
    idct_table() {
        for (int u = 0; u < 8; u++)
            for (int x = 0; x < 8; x++) {
                s[u][x] = (float)(0.5 * (u == 0 ? 1.0 / std::sqrt(2.0) : 1.0) *
                                  std::cos((2 * x + 1) * u * M_PI / 16.0));
                t[u][x / 4][x % 4] = s[u][x];
            }
    }
};

const idct_table &idct() {
    static const idct_table table;  // built once, race-free
    return table;
}

// Below 0 gives 0, above 255 gives 255, otherwise rounded; clamping first rounds the same way.
v4i to_bytes(v4f v) {
    v = v < 0.0f ? 0.0f : v;
    v = v > 255.0f ? 255.0f : v;
    return __builtin_convertvector(v + 0.5f, v4i);
}

v4i clamp_sample(v4f v) {
    v4i s = __builtin_convertvector(v + 128.5f, v4i);
    s = s < 0 ? 0 : s;
    return s > 255 ? 255 : s;
}

// Rows whose coefficients are all zero contribute exact zeros, so they are skipped; the sums
// that remain are the same as the full ones, taken in the same order.
// q holds the quantiser entries as floats, so each product is the one the format describes.
void reconstruct_block(const int16_t *coef, const float *q, const idct_table &tab, uint8_t *out, size_t stride) {
    const v4f(*T)[2] = tab.t;
    v4f r[8][2];
    int live[8], nlive = 0;
    for (int y = 0; y < 8; y++) {
        uint64_t a, b;
        memcpy(&a, coef + y * 8, 8);
        memcpy(&b, coef + y * 8 + 4, 8);
        if (a | b) live[nlive++] = y;
    }
    for (int i = 0; i < nlive; i++) {  // rows: r[y][x] = sum over u of T[u][x] f[y][u]
        const int y = live[i];
        float f[8];
        for (int u = 0; u < 8; u++) f[u] = (float)coef[y * 8 + u] * q[y * 8 + u];
        v4f a0 = {}, a1 = {};
        for (int u = 0; u < 8; u++) {
            a0 += T[u][0] * f[u];
            a1 += T[u][1] * f[u];
        }
        r[y][0] = a0;
        r[y][1] = a1;
    }
    for (int y = 0; y < 8; y++) {  // columns: sum over v of T[v][y] r[v][x]
        v4f c0 = {}, c1 = {};
        for (int i = 0; i < nlive; i++) {
            const int v = live[i];
            const float t = tab.s[v][y];
            c0 += t * r[v][0];
            c1 += t * r[v][1];
        }
        const v4i s0 = clamp_sample(c0), s1 = clamp_sample(c1);
        uint8_t *o = out + (size_t)y * stride;
        for (int x = 0; x < 4; x++) {
            o[x] = (uint8_t)s0[x];
            o[x + 4] = (uint8_t)s1[x];
        }
    }
}

bool read_frame(decoder *d, const uint8_t *p, size_t n, bool progressive) {
    if (n < 6 || p[0] != 8) {
        if (n >= 1 && p[0] != 8) tarn_log_at(2, "jpeg: %u-bit samples are not decoded\n", p[0]);
        return false;
    }
    d->height = be16(p + 1);
    d->width = be16(p + 3);
    d->ncomp = p[5];
    if (d->width == 0 || d->height == 0 || (d->ncomp != 1 && d->ncomp != 3)) return false;
    if (n < 6 + 3 * (size_t)d->ncomp) return false;
    d->hmax = d->vmax = 1;
    for (int i = 0; i < d->ncomp; i++) {
        component *c = &d->comp[i];
        c->id = p[6 + i * 3];
        c->h = p[7 + i * 3] >> 4;
        c->v = p[7 + i * 3] & 15;
        c->tq = p[8 + i * 3];
        if (c->h < 1 || c->h > 4 || c->v < 1 || c->v > 4 || c->tq > 3) return false;
        if (d->ncomp == 1) c->h = c->v = 1;
        if (c->h > d->hmax) d->hmax = c->h;
        if (c->v > d->vmax) d->vmax = c->v;
    }
    d->mcux = (d->width + 8 * d->hmax - 1) / (8 * d->hmax);
    d->mcuy = (d->height + 8 * d->vmax - 1) / (8 * d->vmax);
    if ((uint64_t)d->mcux * 8 * d->hmax * d->mcuy * 8 * d->vmax > TARN_JPEG_MAX_PIXELS) {
        tarn_log_at(2, "jpeg: a picture of %u x %u is too large\n", d->width, d->height);
        return false;
    }
    for (int i = 0; i < d->ncomp; i++) {
        component *c = &d->comp[i];
        c->bw = d->mcux * (uint32_t)c->h;
        c->bh = d->mcuy * (uint32_t)c->v;
        c->sw = (uint32_t)(((uint64_t)d->width * c->h + d->hmax - 1) / d->hmax);
        c->sh = (uint32_t)(((uint64_t)d->height * c->v + d->vmax - 1) / d->vmax);
        c->coef = (int16_t *)tarn_calloc((size_t)c->bw * c->bh * 64, sizeof(int16_t));
        if (!c->coef) return false;
    }
    d->progressive = progressive;
    d->have_frame = true;
    return true;
}

bool read_dht(decoder *d, const uint8_t *p, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (n - i < 17) return false;
        int tc = p[i] >> 4, th = p[i] & 15;
        if (tc > 1 || th > 3) return false;
        const uint8_t *counts = p + i + 1;
        int total = 0;
        for (int k = 0; k < 16; k++) total += counts[k];
        if (total > 256 || n - i - 17 < (size_t)total) return false;
        if (!build_huffman(tc ? &d->ac[th] : &d->dc[th], counts, p + i + 17, total)) return false;
        i += 17 + (size_t)total;
    }
    return true;
}

bool read_dqt(decoder *d, const uint8_t *p, size_t n) {
    size_t i = 0;
    while (i < n) {
        int pq = p[i] >> 4, tq = p[i] & 15;
        if (tq > 3 || pq > 1) return false;
        size_t need = pq ? 128 : 64;
        if (n - i - 1 < need) return false;
        for (int k = 0; k < 64; k++)
            d->quant[tq][zigzag[k]] = (uint16_t)(pq ? be16(p + i + 1 + 2 * k) : p[i + 1 + k]);
        i += 1 + need;
    }
    return true;
}

bool read_sos(decoder *d, const uint8_t *p, size_t n, scan *s) {
    if (!d->have_frame || n < 1) return false;
    s->n = p[0];
    if (s->n < 1 || s->n > 4 || n < 1 + 2 * (size_t)s->n + 3) return false;
    for (int i = 0; i < s->n; i++) {
        int id = p[1 + i * 2], td = p[2 + i * 2] >> 4, ta = p[2 + i * 2] & 15;
        component *match = nullptr;
        for (int k = 0; k < d->ncomp; k++)
            if (d->comp[k].id == id) match = &d->comp[k];
        // A scan must name components of the frame, each at most once.
        if (!match || td > 3 || ta > 3) return false;
        for (int k = 0; k < i; k++)
            if (s->c[k] == match) return false;
        match->dc_table = td;
        match->ac_table = ta;
        s->c[i] = match;
    }
    const uint8_t *tail = p + 1 + 2 * s->n;
    if (d->progressive) {
        s->ss = tail[0];
        s->se = tail[1];
        s->ah = tail[2] >> 4;
        s->al = tail[2] & 15;
        // Successive approximation beyond 13 bits cannot hold 8-bit coefficients.
        if (s->al > 13 || s->ah > 13) return false;
    } else {
        s->ss = 0;
        s->se = 63;
        s->ah = s->al = 0;
    }
    if (s->ss > s->se || s->se > 63) return false;
    if (s->ss > 0 && s->n != 1) return false;
    return true;
}

// Triangle-filter doubling across: one row of n samples into 2n.
void double_row(const uint8_t *s, uint32_t n, uint8_t *out) {
    if (n == 1) {
        out[0] = out[1] = s[0];
        return;
    }
    for (uint32_t i = 0; i < n; i++) {
        int c3 = 3 * s[i];
        out[2 * i] = (uint8_t)(i == 0 ? s[0] : (c3 + s[i - 1] + 1) >> 2);
        out[2 * i + 1] = (uint8_t)(i == n - 1 ? s[n - 1] : (c3 + s[i + 1] + 2) >> 2);
    }
}

// Triangle-filter doubling both ways for output row `row` from a plane of n x rows samples.
void double_row2(const uint8_t *plane, size_t stride, uint32_t n, uint32_t rows, uint32_t row, int *c, uint8_t *out) {
    uint32_t near = row / 2;
    int64_t far = (row & 1) ? (int64_t)near + 1 : (int64_t)near - 1;
    if (far < 0) far = 0;
    if (far >= (int64_t)rows) far = rows - 1;
    const uint8_t *a = plane + near * stride, *b = plane + (size_t)far * stride;
    for (uint32_t i = 0; i < n; i++) c[i] = 3 * a[i] + b[i];
    for (uint32_t i = 0; i < n; i++) {
        out[2 * i] = (uint8_t)(i == 0 ? (4 * c[0] + 8) >> 4 : (3 * c[i] + c[i - 1] + 8) >> 4);
        out[2 * i + 1] = (uint8_t)(i == n - 1 ? (4 * c[n - 1] + 7) >> 4 : (3 * c[i] + c[i + 1] + 7) >> 4);
    }
}

// Row y of a component at picture resolution: straight from its plane when it is not
// subsampled, else made in `row` (room for 2 x sw + width samples; `tmp` for sw ints).
const uint8_t *component_row(const decoder *d, const component *c, uint32_t y, uint8_t *row, int *tmp) {
    const size_t stride = (size_t)c->bw * 8;
    if (c->h == d->hmax && c->v == d->vmax) return c->plane + (size_t)y * stride;
    const bool two_h = d->hmax == 2 * c->h, same_v = d->vmax == c->v, two_v = d->vmax == 2 * c->v;
    if (two_h && same_v) {
        double_row(c->plane + (size_t)y * stride, c->sw, row);
    } else if (two_h && two_v) {
        double_row2(c->plane, stride, c->sw, c->sh, y, tmp, row);
    } else {
        const uint8_t *src = c->plane + (size_t)(y * (uint32_t)c->v / (uint32_t)d->vmax) * stride;
        for (uint32_t x = 0; x < d->width; x++) row[x] = src[x * (uint32_t)c->h / (uint32_t)d->hmax];
    }
    return row;
}

bool finish(decoder *d, tarn_image *image) {
    const idct_table &T = idct();
    for (int i = 0; i < d->ncomp; i++) {
        component *c = &d->comp[i];
        size_t stride = (size_t)c->bw * 8;
        c->plane = (uint8_t *)tarn_alloc(stride * c->bh * 8);
        if (!c->plane) return false;
        float q[64];
        for (int k = 0; k < 64; k++) q[k] = (float)d->quant[c->tq][k];
        for (uint32_t by = 0; by < c->bh; by++)
            for (uint32_t bx = 0; bx < c->bw; bx++)
                reconstruct_block(c->coef + ((size_t)by * c->bw + bx) * 64, q, T,
                                  c->plane + (size_t)by * 8 * stride + bx * 8, stride);
        tarn_free(c->coef);
        c->coef = nullptr;
    }
    const uint32_t w = d->width;
    const size_t pixels = (size_t)w * d->height;
    uint8_t *out = (uint8_t *)tarn_alloc(pixels * (size_t)d->ncomp);
    uint8_t *rows[3] = {nullptr, nullptr, nullptr};
    int *tmp = nullptr;
    bool ok = out != nullptr;
    for (int i = 0; ok && i < d->ncomp; i++) {
        rows[i] = (uint8_t *)tarn_alloc((size_t)d->comp[i].sw * 2 + w);
        ok = rows[i] != nullptr;
    }
    if (ok) {
        uint32_t widest = 0;
        for (int i = 0; i < d->ncomp; i++) widest = d->comp[i].sw > widest ? d->comp[i].sw : widest;
        tmp = (int *)tarn_alloc((size_t)widest * sizeof(int));
        ok = tmp != nullptr;
    }
    for (uint32_t y = 0; ok && y < d->height; y++) {
        uint8_t *o = out + (size_t)y * w * d->ncomp;
        const uint8_t *yr = component_row(d, &d->comp[0], y, rows[0], tmp);
        if (d->ncomp == 1) {
            memcpy(o, yr, w);
            continue;
        }
        const uint8_t *cbr = component_row(d, &d->comp[1], y, rows[1], tmp);
        const uint8_t *crr = component_row(d, &d->comp[2], y, rows[2], tmp);
        for (uint32_t x = 0; x < w; x += 4) {
            const uint32_t n = w - x < 4 ? w - x : 4;
            v4f luma = {}, cb = {}, cr = {};
            for (uint32_t k = 0; k < n; k++) {
                luma[k] = yr[x + k];
                cb[k] = cbr[x + k];
                cr[k] = crr[x + k];
            }
            cb -= 128.0f;
            cr -= 128.0f;
            const v4i r = to_bytes(luma + 1.402f * cr), g = to_bytes(luma - 0.344136f * cb - 0.714136f * cr),
                      b = to_bytes(luma + 1.772f * cb);
            for (uint32_t k = 0; k < n; k++) {
                o[(x + k) * 3] = (uint8_t)r[k];
                o[(x + k) * 3 + 1] = (uint8_t)g[k];
                o[(x + k) * 3 + 2] = (uint8_t)b[k];
            }
        }
    }
    for (uint8_t *r : rows) tarn_free(r);
    tarn_free(tmp);
    if (!ok) {
        tarn_free(out);
        return false;
    }
    image->width = d->width;
    image->height = d->height;
    image->channels = (uint32_t)d->ncomp;
    image->pixels = out;
    return true;
}

bool run(decoder *d, tarn_image *image) {
    const uint8_t *data = d->data;
    const size_t len = d->length;
    size_t pos = 2;
    while (pos < len) {
        if (data[pos] != 0xFF) {  // stray bytes between segments
            pos++;
            continue;
        }
        if (pos + 1 >= len) break;
        const uint8_t m = data[pos + 1];
        if (m == 0xFF) {  // fill byte
            pos++;
            continue;
        }
        pos += 2;
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;
        if (m == 0xD9) break;
        if (pos + 2 > len) return false;
        const size_t seg = be16(data + pos);
        if (seg < 2 || pos + seg > len) return false;
        const uint8_t *p = data + pos + 2;
        const size_t n = seg - 2;
        pos += seg;
        switch (m) {
        case 0xC0: case 0xC1: case 0xC2:
            if (!d->have_frame && !read_frame(d, p, n, m == 0xC2)) return false;
            break;
        case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            tarn_log_at(2, "jpeg: lossless and hierarchical pictures are not decoded\n");
            return false;
        case 0xC9: case 0xCA:
            tarn_log_at(2, "jpeg: arithmetic-coded pictures are not decoded\n");
            return false;
        case 0xC4:
            if (seg >= 19 && !read_dht(d, p, n)) return false;
            break;
        case 0xDB:
            if (seg >= 3 && !read_dqt(d, p, n)) return false;
            break;
        case 0xDD:
            if (n >= 2) d->restart = be16(p);
            break;
        case 0xDA: {
            scan s{};
            if (!read_sos(d, p, n, &s)) return false;
            d->br = bit_reader{data, len, pos, 0, 0, false};
            if (!decode_scan(d, s)) return false;
            // On to the next marker that is neither a stuffed byte nor a restart.
            pos = d->br.pos;
            while (pos + 1 < len && !(data[pos] == 0xFF && data[pos + 1] != 0x00 && data[pos + 1] != 0xFF &&
                                      !(data[pos + 1] >= 0xD0 && data[pos + 1] <= 0xD7)))
                pos++;
            break;
        }
        default:
            break;
        }
    }
    return d->have_frame && finish(d, image);
}

}  // namespace

int tarn_jpeg_decode(const uint8_t *bytes, size_t length, tarn_image *image) {
    if (!image) return 0;
    memset(image, 0, sizeof *image);
    if (!bytes || length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 0;
    decoder *d = (decoder *)tarn_calloc(1, sizeof(decoder));
    if (!d) return 0;
    d->data = bytes;
    d->length = length;
    bool ok = run(d, image);
    for (component &c : d->comp) {
        tarn_free(c.coef);
        tarn_free(c.plane);
    }
    tarn_free(d);
    if (!ok) memset(image, 0, sizeof *image);
    return ok ? 1 : 0;
}
