// JPEG decoding. The file is untrusted: every segment is bounded by the bytes given, every table
// index and coefficient index is checked, the bit reader never reads past the data (it supplies
// zero bits there and at any marker), and the frame's padded pixel count is capped before
// anything is allocated.
//
// A sequential frame whose first scan holds every component is decoded in one pass: each block
// is reconstructed as soon as it is read, into a ring of three MCU rows per component, and the
// picture rows those rows complete are converted into the output at once. Any other frame
// (progressive, or one component per scan) keeps the coefficients of every scan per component
// and goes through the same ring once at the end. Either way a picture row is written only when
// every sample it needs is in its ring, and no ring row is reused before the rows that need it
// are written.
#include "format/jpeg.h"

#include "util/core.h"

#include <cmath>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

constexpr int fast_bits = 11;
constexpr int ring_mcu_rows = 3;
constexpr size_t row_pad = 64;  // slack after every row buffer for whole-vector reads and writes

// One lookahead entry of a DC table: the bits to take (0 when the code is longer than the
// lookahead), the difference bits still to read after them, and the difference when those bits
// fitted in the lookahead too, the bits to take then counting them.
struct dc_lookahead {
    int16_t value;
    uint8_t length, extra;
};

// One lookahead entry of an AC table: the code's length plus the coefficient bits that follow
// it (0 when the code is longer than the lookahead), the coefficient bits and the run.
struct ac_lookahead {
    uint8_t total, size, run, unused;
};

struct huffman {
    bool defined;
    uint8_t values[256];
    int32_t maxcode[18];  // largest code of each length, -1 for none
    int32_t valptr[17];
    int32_t mincode[17];
    uint16_t fast[1 << fast_bits];  // length << 8 | symbol, 0 when longer than fast_bits
    dc_lookahead dc_look[1 << fast_bits];
    ac_lookahead ac_look[1 << fast_bits];
};

enum { up_none, up_across, up_both, up_nearest };

struct component {
    int id, h, v, tq;
    uint32_t bw, bh;    // blocks stored across and down (whole MCUs)
    uint32_t sw, sh;    // samples of the component inside the picture
    int16_t *coef;      // bw x bh blocks of 64, natural order (frames decoded at the end)
    uint8_t *ring;      // ring_rows rows of `stride` samples
    size_t stride;      // bw x 8
    uint32_t ring_rows;  // ring_mcu_rows x 8 x v
    uint32_t ready;     // rows reconstructed so far
    int up;             // how a row at picture resolution is made
    uint8_t *row;       // that row, when it is made
    int16_t *sums;      // the filter's intermediate row
    int32_t pred;
    int dc_table, ac_table;
};

// The next bits of the entropy-coded data, from the top of `buf`; the bits below the first
// `bits` are zero or the data that follows them.
struct bit_buffer {
    uint64_t buf;
    int bits;

    uint32_t peek(int n) const { return (uint32_t)(buf >> (64 - n)); }
    void skip(int n) {
        buf <<= n;
        bits -= n;
    }
    // n bits, 0..16; the caller has made sure they are in the buffer.
    uint32_t take(int n) {
        const uint32_t v = n ? peek(n) : 0;
        if (n) skip(n);
        return v;
    }
    // Tops the buffer up to at least 56 bits from the eight bytes at pos when none of them is
    // 0xFF (so none is stuffed or starts a marker); false, with nothing taken, otherwise.
    bool fill_fast(const uint8_t *data, size_t length, size_t *pos) {
        if (*pos + 8 > length) return false;
        uint64_t w;
        memcpy(&w, data + *pos, 8);
        w = __builtin_bswap64(w);
        if ((~w - 0x0101010101010101ull) & w & 0x8080808080808080ull) return false;
        const int n = (63 - bits) >> 3;
        buf |= (w & ~0ull << (64 - 8 * n)) >> bits;
        bits += 8 * n;
        *pos += (size_t)n;
        return true;
    }
};

struct bit_reader : bit_buffer {
    const uint8_t *data;
    size_t length, pos;
    bool stopped;  // at a marker or the end: zero bits from here on

    __attribute__((noinline)) void fill_slow() {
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
    void need(int n) {
        if (bits < n && (stopped || !fill_fast(data, length, &pos))) fill_slow();
    }
    uint32_t peek16() {
        need(16);
        return peek(16);
    }
    uint32_t get(int n) {
        need(n);
        return take(n);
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
    bool decided, streaming;  // how the frame is decoded, fixed by its first scan
    uint32_t width, height;
    int ncomp, hmax, vmax;
    uint32_t mcux, mcuy;
    component comp[3];
    huffman dc[4], ac[4];
    uint16_t quant[4][64];  // natural order
    uint32_t restart;
    uint32_t eobrun;
    bit_reader br;
    uint8_t *out;     // the picture, with row_pad bytes of slack
    uint32_t next_y;  // the next picture row to write
};

uint32_t be16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }

int32_t extend(uint32_t v, int s) {
    if (s == 0) return 0;
    if (v < (1u << (s - 1))) return (int32_t)v - (int32_t)((1u << s) - 1);
    return (int32_t)v;
}

bool build_huffman(huffman *t, const uint8_t counts[16], const uint8_t *values, int total, bool ac) {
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
        const int len = f >> 8, sym = f & 0xFF;
        if (!f) continue;
        const int size = ac ? sym & 15 : sym;
        if (!ac && size > 16) continue;  // left to the slow path, which refuses it
        if (ac) {
            t->ac_look[w] = {(uint8_t)(len + size), (uint8_t)size, (uint8_t)(sym >> 4), 0};
        } else if (len + size <= fast_bits) {
            const uint32_t bits = ((uint32_t)w >> (fast_bits - len - size)) & ((1u << size) - 1);
            t->dc_look[w] = {(int16_t)extend(bits, size), (uint8_t)(len + size), 0};
        } else {
            t->dc_look[w] = {0, (uint8_t)len, (uint8_t)size};
        }
    }
    t->defined = true;
    return true;
}

// The symbol of a code longer than the lookahead from the next 16 bits w, with its length, or
// -1 for a pattern no code matches.
int long_symbol(const huffman *t, uint32_t w, int *length) {
    for (int len = fast_bits + 1; len <= 16; len++) {
        int32_t code = (int32_t)(w >> (16 - len));
        if (t->maxcode[len] >= 0 && code <= t->maxcode[len] && code >= t->mincode[len]) {
            *length = len;
            int idx = t->valptr[len] + code - t->mincode[len];
            return idx < 256 ? t->values[idx] : -1;
        }
    }
    return -1;
}

// The next Huffman symbol, or -1 for a pattern no code matches.
int decode_symbol(bit_reader *br, const huffman *t) {
    uint32_t w = br->peek16();
    uint16_t f = t->fast[w >> (16 - fast_bits)];
    if (f) {
        br->skip(f >> 8);
        return f & 0xFF;
    }
    int len = 0;
    const int s = long_symbol(t, w, &len);
    if (s >= 0) br->skip(len);
    return s;
}

// The bit buffer of a block loop, a local copy so that it stays in registers; the reader's
// own buffer is brought up to date only around a slow refill and when the block is done.
struct hot_bits : bit_buffer {
    bit_reader *br;

    explicit hot_bits(bit_reader *r) : bit_buffer(*r), br(r) {}
    void save() { static_cast<bit_buffer &>(*br) = *this; }
    // At least 32 bits in the buffer: enough for any code and the bits that follow it.
    void need32() {
        if (bits >= 32 || (!br->stopped && fill_fast(br->data, br->length, &br->pos))) return;
        save();
        br->fill_slow();
        static_cast<bit_buffer &>(*this) = *br;
    }
    // Like need32, but tops the buffer up whenever the next eight bytes allow it, however many
    // bits are left, so that the common case takes no hard-to-predict branch. The bits below
    // the count may then hold the data that follows, which later fills write again unchanged.
    void top_up() {
        if (!br->stopped && br->pos + 8 <= br->length) {
            uint64_t w;
            memcpy(&w, br->data + br->pos, 8);
            w = __builtin_bswap64(w);
            if (!((~w - 0x0101010101010101ull) & w & 0x8080808080808080ull)) {
                buf |= w >> bits;
                const int n = (63 - bits) >> 3;
                bits += 8 * n;
                br->pos += (size_t)n;
                return;
            }
        }
        need32();
    }
    // A symbol longer than the lookahead, or -1.
    int long_code(const huffman *t) {
        int len = 0;
        const int s = long_symbol(t, peek(16), &len);
        if (s >= 0) skip(len);
        return s;
    }
};

// A DC difference, or false for a bad code or a category above 16.
__attribute__((always_inline)) inline bool decode_dc(hot_bits &hb, const huffman *t, int32_t *diff) {
    hb.need32();
    const dc_lookahead e = t->dc_look[hb.peek(fast_bits)];
    if (e.length) {
        hb.skip(e.length);
        *diff = e.extra ? extend(hb.take(e.extra), e.extra) : e.value;
        return true;
    }
    const int s = hb.long_code(t);
    if (s < 0 || s > 16) return false;
    *diff = extend(hb.take(s), s);
    return true;
}

struct scan {
    int n;
    component *c[4];
    int ss, se, ah, al;
};

// A sequential block into blk (natural order), writing only the coefficients the data carries;
// `live` gets a bit for each of them by its natural index.
inline bool decode_sequential(decoder *d, component *c, int16_t *blk, uint64_t *live) {
    hot_bits hb(&d->br);
    const huffman *act = &d->ac[c->ac_table];
    const ac_lookahead *look = act->ac_look;
    int32_t diff;
    if (!decode_dc(hb, &d->dc[c->dc_table], &diff)) return false;
    c->pred = (int32_t)((uint32_t)c->pred + (uint32_t)diff);
    blk[0] = (int16_t)c->pred;
    uint64_t mask = 1;
    for (int k = 1; k < 64;) {
        hb.top_up();
        const ac_lookahead e = look[hb.peek(fast_bits)];
        int run, size;
        uint32_t bits;
        if (e.total) {
            // The code and the coefficient bits after it in one step.
            run = e.run;
            size = e.size;
            bits = (uint32_t)(hb.buf >> (64 - e.total)) & ((1u << size) - 1);
            hb.skip(e.total);
        } else {
            const int rs = hb.long_code(act);
            if (rs < 0) return false;
            run = rs >> 4;
            size = rs & 15;
            bits = hb.take(size);
        }
        if (size == 0) {
            if (run != 15) break;
            k += 16;
            continue;
        }
        const int32_t value = (int32_t)bits - (bits < (1u << size >> 1) ? (int32_t)(1u << size) - 1 : 0);
        k += run;
        if (k > 63) return false;
        const int z = zigzag[k];
        blk[z] = (int16_t)value;
        mask |= 1ull << z;
        k++;
    }
    *live = mask;
    hb.save();
    return true;
}

// One block of a progressive scan, or of a sequential frame kept as coefficients.
bool decode_block(decoder *d, component *c, int16_t *blk, const scan &s) {
    bit_reader *br = &d->br;
    if (!d->progressive) {
        uint64_t live;
        return decode_sequential(d, c, blk, &live);
    }
    if (s.ss == 0) {  // DC scans
        if (s.ah == 0) {
            hot_bits hb(br);
            int32_t diff;
            if (!decode_dc(hb, &d->dc[c->dc_table], &diff)) return false;
            hb.save();
            c->pred = (int32_t)((uint32_t)c->pred + (uint32_t)diff);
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
            br->need(32);
            const ac_lookahead e = act->ac_look[br->peek(fast_bits)];
            int r, sz;
            if (e.total) {
                br->skip(e.total - e.size);
                r = e.run;
                sz = e.size;
            } else {
                const int rs = decode_symbol(br, act);
                if (rs < 0) return false;
                r = rs >> 4;
                sz = rs & 15;
            }
            if (sz == 0) {
                if (r < 15) {
                    d->eobrun = (1u << r) - 1;
                    if (r) d->eobrun += br->take(r);
                    break;
                }
                k += 15;
                continue;
            }
            k += r;
            if (k > 63) return false;
            blk[zigzag[k]] = (int16_t)((uint32_t)extend(br->take(sz), sz) << s.al);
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

// Four floats handled together (two for a row of eight); the compiler maps them onto the
// target's vector unit. Element-wise operations round exactly as the scalar ones would.
typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef int16_t v8s __attribute__((vector_size(16)));
typedef uint8_t v4b __attribute__((vector_size(4)));
typedef int16_t v4h __attribute__((vector_size(8)));
typedef uint8_t v8b __attribute__((vector_size(8)));

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sample pairs and pixels are stored as words");

typedef float v8f __attribute__((vector_size(32)));

// The wide kernels are also built for AVX2 and picked when the processor has it; without FMA,
// so every product and sum still rounds as the scalar operations would. Not under
// ThreadSanitizer, whose instrumented load-time resolver would run before the sanitizer is ready.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
#define WIDE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_KERNEL
#endif

struct idct_table {
    v8f t[8];       // [frequency] over the eight positions
    v8f b[8][8];    // [frequency][position], the entry in every lane
    float s[8][8];  // [frequency][position]
    idct_table() {
        for (int u = 0; u < 8; u++)
            for (int x = 0; x < 8; x++) {
                s[u][x] = (float)(0.5 * (u == 0 ? 1.0 / std::sqrt(2.0) : 1.0) *
                                  std::cos((2 * x + 1) * u * M_PI / 16.0));
                t[u][x] = s[u][x];
                b[u][x] = v8f{} + s[u][x];
            }
    }
};

const idct_table &idct() {
    static const idct_table table;  // built once, race-free
    return table;
}

// Eight samples from their sums: + 128.5, truncated towards zero, clamped to 0..255.
inline void store_samples(const v8f &c, uint8_t *o) {
    const v4f c0 = {c[0], c[1], c[2], c[3]}, c1 = {c[4], c[5], c[6], c[7]};
#if defined(__SSE2__)
    const __m128i a = _mm_cvttps_epi32((__m128)(c0 + 128.5f)), b = _mm_cvttps_epi32((__m128)(c1 + 128.5f));
    const __m128i w = _mm_packs_epi32(a, b);
    _mm_storel_epi64((__m128i *)o, _mm_packus_epi16(w, w));
#else
    const v4i a = __builtin_convertvector(c0 + 128.5f, v4i), b = __builtin_convertvector(c1 + 128.5f, v4i);
    for (int x = 0; x < 4; x++) {
        o[x] = (uint8_t)(a[x] < 0 ? 0 : a[x] > 255 ? 255 : a[x]);
        o[x + 4] = (uint8_t)(b[x] < 0 ? 0 : b[x] > 255 ? 255 : b[x]);
    }
#endif
}

// A bit for every nonzero coefficient of a block, by natural index.
uint64_t nonzero(const int16_t *coef) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_loadu_si128((const __m128i *)(coef + i)),
                      b = _mm_loadu_si128((const __m128i *)(coef + i + 8));
        const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        zeros |= (uint64_t)(uint16_t)_mm_movemask_epi8(eq) << i;
    }
    return ~zeros;
#else
    uint64_t m = 0;
    for (int i = 0; i < 64; i++) m |= (uint64_t)(coef[i] != 0) << i;
    return m;
#endif
}

// Dequantises and inverse-transforms a block (natural order) whose nonzero coefficients are
// the bits of `live`, into 8 x 8 samples. Zero coefficients contribute exact zeros, so they are
// skipped; the sums that remain are the full ones, taken in the same order: rows over the
// frequencies from the lowest, then columns over the rows from the top.
// q holds the quantiser entries as floats, so each product is the one the format describes.
WIDE_KERNEL void reconstruct_block(const int16_t *coef, uint64_t live, const float *q, const idct_table &tab,
                                   uint8_t *out, size_t stride) {
    if (live <= 1) {  // DC only: every sample is the same
        const float f = (float)coef[0] * q[0];
        const float c = tab.s[0][0] * (tab.s[0][0] * f);
        uint8_t row[8];
        store_samples(v8f{} + c, row);
        for (int y = 0; y < 8; y++) memcpy(out + (size_t)y * stride, row, 8);
        return;
    }
    v8f r[8];
    int rows[8], n = 0;
    // Every row is summed up to the block's highest nonzero frequency, without looking at each
    // coefficient: a zero one adds an exact zero.
    uint32_t any = 0, row_live = 0;
    for (int y = 0; y < 8; y++) {
        const uint32_t bits = (uint32_t)(live >> (8 * y)) & 0xFF;
        any |= bits;
        row_live |= (uint32_t)(bits != 0) << y;
    }
    const int width = 32 - __builtin_clz(any);
    for (; row_live; row_live &= row_live - 1) {  // rows: r[y][x] = sum over u of T[u][x] f[y][u]
        const int y = __builtin_ctz(row_live);
        v8s c;
        v8f qy;
        memcpy(&c, coef + y * 8, 16);
        memcpy(&qy, q + y * 8, 32);
        const v8f f = __builtin_convertvector(c, v8f) * qy;
        v8f a = {};
        for (int u = 0; u < width; u++) a += tab.t[u] * f[u];
        r[n] = a;
        rows[n++] = y;
    }
    if (n == 1 && rows[0] == 0) {  // only the first row: every output row is the same
        uint8_t row[8];
        store_samples(tab.b[0][0] * r[0], row);
        for (int y = 0; y < 8; y++) memcpy(out + (size_t)y * stride, row, 8);
        return;
    }
    for (int y = 0; y < 8; y++) {  // columns: sum over v of T[v][y] r[v][x]
        v8f c = {};
        for (int i = 0; i < n; i++) c += tab.b[rows[i]][y] * r[i];
        store_samples(c, out + (size_t)y * stride);
    }
}

uint8_t *ring_row(const component *c, uint32_t row) { return c->ring + (size_t)(row % c->ring_rows) * c->stride; }

// The last row of the component that picture row y needs.
uint32_t need_row(const decoder *d, const component *c, uint32_t y) {
    switch (c->up) {
    case up_none:
    case up_across:
        return y;
    case up_both:
        return (y & 1) && y / 2 + 1 < c->sh ? y / 2 + 1 : y / 2;
    default:
        return (uint32_t)((uint64_t)y * (uint32_t)c->v / (uint32_t)d->vmax);
    }
}

v8s load_widened(const uint8_t *p) {
#if defined(__SSE2__)
    return (v8s)_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)p), _mm_setzero_si128());
#else
    v8b b;
    memcpy(&b, p, 8);
    return __builtin_convertvector(b, v8s);
#endif
}

// The pairs of a doubled row from t[i] = s[i - 1] with the edge samples repeated on either
// side: (3 t[i + 1] + t[i] + bias_first) >> shift and (3 t[i + 1] + t[i + 2] + bias_second)
// >> shift, eight pairs at a time.
template <int shift, int bias_first, int bias_second>
void pairs(const int16_t *t, uint32_t n, uint8_t *out) {
    for (uint32_t i = 0; i < n; i += 8) {
        v8s l, m, r;
        memcpy(&l, t + i, 16);
        memcpy(&m, t + i + 1, 16);
        memcpy(&r, t + i + 2, 16);
        const v8s m3 = m * (int16_t)3, first = (m3 + l + (int16_t)bias_first) >> shift,
                  second = (m3 + r + (int16_t)bias_second) >> shift;
        const v8s pair = first | second << 8;
        memcpy(out + 2 * i, &pair, 16);
    }
}

// Triangle-filter doubling across: one row of n samples into 2n. With the edges repeated the
// first output is s[0] and the last s[n - 1], one sample giving it twice.
void double_row(const uint8_t *s, uint32_t n, int16_t *t, uint8_t *out) {
    for (uint32_t i = 0; i < n; i += 8) {
        const v8s v = load_widened(s + i);
        memcpy(t + 1 + i, &v, 16);
    }
    t[0] = t[1];
    t[n + 1] = t[n];
    pairs<2, 1, 2>(t, n, out);
}

// Triangle-filter doubling both ways from the nearest row a and the next-nearest row b:
// c[i] = 3 a[i] + b[i], then the pairs of (3 c[i] + c[i -+ 1] + 8 or 7) >> 4, the first output
// being (4 c[0] + 8) >> 4 and the last (4 c[n - 1] + 7) >> 4.
void double_row2(const uint8_t *a, const uint8_t *b, uint32_t n, int16_t *t, uint8_t *out) {
    for (uint32_t i = 0; i < n; i += 8) {
        const v8s v = load_widened(a + i) * (int16_t)3 + load_widened(b + i);
        memcpy(t + 1 + i, &v, 16);
    }
    t[0] = t[1];
    t[n + 1] = t[n];
    pairs<4, 8, 7>(t, n, out);
}

// Row y of a component at picture resolution: straight from its ring when it is not
// subsampled, else made in its row buffer.
const uint8_t *component_row(const decoder *d, const component *c, uint32_t y) {
    switch (c->up) {
    case up_none:
        return ring_row(c, y);
    case up_across:
        double_row(ring_row(c, y), c->sw, c->sums, c->row);
        return c->row;
    case up_both: {
        const uint32_t near = y / 2;
        int64_t far = (y & 1) ? (int64_t)near + 1 : (int64_t)near - 1;
        if (far < 0) far = 0;
        if (far >= (int64_t)c->sh) far = c->sh - 1;
        double_row2(ring_row(c, near), ring_row(c, (uint32_t)far), c->sw, c->sums, c->row);
        return c->row;
    }
    default: {
        const uint8_t *src = ring_row(c, (uint32_t)((uint64_t)y * (uint32_t)c->v / (uint32_t)d->vmax));
        for (uint32_t x = 0; x < d->width; x++) c->row[x] = src[x * (uint32_t)c->h / (uint32_t)d->hmax];
        return c->row;
    }
    }
}

typedef int32_t v8i __attribute__((vector_size(32)));

inline void load_floats(const uint8_t *p, v8f &out) {
    out = __builtin_convertvector(load_widened(p), v8f);
}

// One picture row of YCbCr samples into RGB, eight pixels at a time; the rows are read and the
// output written past the row's end, into the rows' slack. Each value is rounded by adding 0.5
// and truncating, then clamped to 0..255, which gives what clamping first would.
WIDE_KERNEL void ycc_row(const uint8_t *yr, const uint8_t *cbr, const uint8_t *crr, uint32_t w, uint8_t *o) {
    for (uint32_t x = 0; x < w; x += 8, o += 24) {
        v8f luma, cb, cr;
        load_floats(yr + x, luma);
        load_floats(cbr + x, cb);
        load_floats(crr + x, cr);
        cb -= 128.0f;
        cr -= 128.0f;
        const v8i r = __builtin_convertvector(luma + 1.402f * cr + 0.5f, v8i),
                  g = __builtin_convertvector(luma - 0.344136f * cb - 0.714136f * cr + 0.5f, v8i),
                  b = __builtin_convertvector(luma + 1.772f * cb + 0.5f, v8i);
#if defined(__SSE2__)
        __m128i h[6];  // r, g and b in halves
        memcpy(h, &r, 32);
        memcpy(h + 2, &g, 32);
        memcpy(h + 4, &b, 32);
        const __m128i zero = _mm_setzero_si128(), rg = _mm_packs_epi32(h[0], h[1]), bz = _mm_packs_epi32(h[4], h[5]);
        const __m128i rgb = _mm_packus_epi16(rg, _mm_packs_epi32(h[2], h[3]));  // r in the low half, g in the high
        const __m128i pairs = _mm_unpacklo_epi8(rgb, _mm_srli_si128(rgb, 8)), blue = _mm_packus_epi16(bz, zero);
        const __m128i words[2] = {_mm_unpacklo_epi16(pairs, _mm_unpacklo_epi8(blue, zero)),
                                  _mm_unpackhi_epi16(pairs, _mm_unpacklo_epi8(blue, zero))};
        const __m128i low_pixel = _mm_set_epi32(0, -1, 0, -1),
                      high_pixel = _mm_set_epi32(0xFFFF, (int)0xFF000000, 0xFFFF, (int)0xFF000000);
        for (int j = 0; j < 2; j++) {  // four pixels of three bytes in words; each pair into six bytes
            const __m128i six = _mm_or_si128(_mm_and_si128(words[j], low_pixel),
                                             _mm_and_si128(_mm_srli_epi64(words[j], 8), high_pixel));
            _mm_storel_epi64((__m128i *)(o + 12 * j), six);
            _mm_storel_epi64((__m128i *)(o + 12 * j + 6), _mm_srli_si128(six, 8));
        }
#else
        for (int k = 0; k < 8; k++) {
            o[3 * k] = (uint8_t)(r[k] < 0 ? 0 : r[k] > 255 ? 255 : r[k]);
            o[3 * k + 1] = (uint8_t)(g[k] < 0 ? 0 : g[k] > 255 ? 255 : g[k]);
            o[3 * k + 2] = (uint8_t)(b[k] < 0 ? 0 : b[k] > 255 ? 255 : b[k]);
        }
#endif
    }
}

// Writes every picture row whose samples are all reconstructed.
void emit_rows(decoder *d) {
    const uint32_t w = d->width;
    for (; d->next_y < d->height; d->next_y++) {
        const uint32_t y = d->next_y;
        for (int i = 0; i < d->ncomp; i++)
            if (need_row(d, &d->comp[i], y) >= d->comp[i].ready) return;
        uint8_t *o = d->out + (size_t)y * w * (size_t)d->ncomp;
        const uint8_t *yr = component_row(d, &d->comp[0], y);
        if (d->ncomp == 1) {
            memcpy(o, yr, w);
            continue;
        }
        ycc_row(yr, component_row(d, &d->comp[1], y), component_row(d, &d->comp[2], y), w, o);
    }
}

// A large picture is written once from start to end; faulting it in 2 MB pages instead of 4 KB
// ones takes a good part of the time of that writing away. Only advice: ignored where it is not
// supported.
void ask_for_large_pages(void *p, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t page = (uintptr_t)2 << 20;
    const uintptr_t start = ((uintptr_t)p + page - 1) & ~(page - 1), end = ((uintptr_t)p + n) & ~(page - 1);
    if (end > start) madvise((void *)start, end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

// The picture and each component's ring and row buffers.
bool prepare_output(decoder *d) {
    const size_t bytes = (size_t)d->width * d->height * (size_t)d->ncomp;
    d->out = (uint8_t *)tarn_alloc(bytes + row_pad);
    if (!d->out) return false;
    ask_for_large_pages(d->out, bytes);
    for (int i = 0; i < d->ncomp; i++) {
        component *c = &d->comp[i];
        c->stride = (size_t)c->bw * 8;
        c->ring_rows = ring_mcu_rows * 8 * (uint32_t)c->v;
        c->ring = (uint8_t *)tarn_alloc(c->stride * c->ring_rows + row_pad);
        if (!c->ring) return false;
        const bool two_h = d->hmax == 2 * c->h, same_v = d->vmax == c->v, two_v = d->vmax == 2 * c->v;
        c->up = c->h == d->hmax && same_v ? up_none : two_h && same_v ? up_across : two_h && two_v ? up_both : up_nearest;
        if (c->up == up_none) continue;
        c->row = (uint8_t *)tarn_alloc((size_t)c->sw * 2 + d->width + row_pad);
        c->sums = (int16_t *)tarn_alloc(((size_t)c->sw + row_pad) * sizeof(int16_t));
        if (!c->row || !c->sums) return false;
    }
    return true;
}

void quantiser(const decoder *d, const component *c, float *q) {
    for (int k = 0; k < 64; k++) q[k] = (float)d->quant[c->tq][k];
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

// Counts the MCUs (or blocks, in a one-component scan) and restarts before every interval.
struct unit_counter {
    uint64_t unit = 0;
    void next(decoder *d, const scan &s) {
        if (d->restart && unit > 0 && unit % d->restart == 0) restart(d, s);
        unit++;
    }
};

void start_scan(decoder *d, const scan &s) {
    d->br.reset();
    d->eobrun = 0;
    for (int i = 0; i < s.n; i++) s.c[i]->pred = 0;
}

// A scan kept as coefficients.
bool decode_scan(decoder *d, const scan &s) {
    start_scan(d, s);
    unit_counter units;
    if (s.n == 1) {
        component *c = s.c[0];
        uint32_t across = (c->sw + 7) / 8, down = (c->sh + 7) / 8;
        for (uint32_t by = 0; by < down; by++)
            for (uint32_t bx = 0; bx < across; bx++) {
                units.next(d, s);
                if (!decode_block(d, c, c->coef + ((size_t)by * c->bw + bx) * 64, s)) return false;
            }
        return true;
    }
    for (uint32_t my = 0; my < d->mcuy; my++)
        for (uint32_t mx = 0; mx < d->mcux; mx++) {
            units.next(d, s);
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

// The one scan of a sequential frame that holds every component: each block is reconstructed
// into its component's ring as it is read, and each finished MCU row lets the picture rows it
// completes be written.
bool stream_scan(decoder *d, const scan &s) {
    start_scan(d, s);
    const idct_table &T = idct();
    alignas(16) float q[3][64];
    for (int i = 0; i < s.n; i++) quantiser(d, s.c[i], q[i]);
    alignas(16) int16_t blk[64] = {};
    unit_counter units;
    uint64_t live;
    if (s.n == 1) {
        component *c = s.c[0];
        uint32_t across = (c->sw + 7) / 8, down = (c->sh + 7) / 8;
        for (uint32_t by = 0; by < down; by++) {
            uint8_t *row = ring_row(c, by * 8);
            for (uint32_t bx = 0; bx < across; bx++) {
                units.next(d, s);
                if (!decode_sequential(d, c, blk, &live)) return false;
                reconstruct_block(blk, live, q[0], T, row + (size_t)bx * 8, c->stride);
                memset(blk, 0, sizeof blk);
            }
            c->ready = (by + 1) * 8;
            emit_rows(d);
        }
        return true;
    }
    for (uint32_t my = 0; my < d->mcuy; my++) {
        uint8_t *base[3];  // each component's rows of this MCU row, together in its ring
        for (int i = 0; i < s.n; i++) base[i] = ring_row(s.c[i], my * (uint32_t)s.c[i]->v * 8);
        for (uint32_t mx = 0; mx < d->mcux; mx++) {
            units.next(d, s);
            for (int i = 0; i < s.n; i++) {
                component *c = s.c[i];
                for (int v = 0; v < c->v; v++) {
                    uint8_t *row = base[i] + (size_t)v * 8 * c->stride + (size_t)mx * c->h * 8;
                    for (int h = 0; h < c->h; h++) {
                        if (!decode_sequential(d, c, blk, &live)) return false;
                        reconstruct_block(blk, live, q[i], T, row + (size_t)h * 8, c->stride);
                        memset(blk, 0, sizeof blk);
                    }
                }
            }
        }
        for (int i = 0; i < s.n; i++) s.c[i]->ready = (my + 1) * 8 * (uint32_t)s.c[i]->v;
        emit_rows(d);
    }
    return true;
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
        // Scans name components by id: a repeated id would leave one component without data.
        for (int k = 0; k < i; k++)
            if (d->comp[k].id == c->id) return false;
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
    }
    d->progressive = progressive;
    d->have_frame = true;
    return true;
}

// Coefficient storage for a frame decoded at the end.
bool keep_coefficients(decoder *d) {
    for (int i = 0; i < d->ncomp; i++) {
        component *c = &d->comp[i];
        if (c->coef) continue;
        c->coef = (int16_t *)tarn_calloc((size_t)c->bw * c->bh * 64, sizeof(int16_t));
        if (!c->coef) return false;
    }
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
        if (!build_huffman(tc ? &d->ac[th] : &d->dc[th], counts, p + i + 17, total, tc == 1)) return false;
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

// Reconstructs a frame kept as coefficients an MCU row at a time, writing the picture rows as
// they are completed.
bool reconstruct_all(decoder *d) {
    if (!keep_coefficients(d) || (!d->out && !prepare_output(d))) return false;
    const idct_table &T = idct();
    alignas(16) float q[3][64];
    for (int i = 0; i < d->ncomp; i++) quantiser(d, &d->comp[i], q[i]);
    for (uint32_t my = 0; my < d->mcuy; my++) {
        for (int i = 0; i < d->ncomp; i++) {
            component *c = &d->comp[i];
            for (uint32_t by = my * (uint32_t)c->v; by < (my + 1) * (uint32_t)c->v; by++) {
                uint8_t *row = ring_row(c, by * 8);
                const int16_t *coef = c->coef + (size_t)by * c->bw * 64;
                for (uint32_t bx = 0; bx < c->bw; bx++, coef += 64)
                    reconstruct_block(coef, nonzero(coef), q[i], T, row + (size_t)bx * 8, c->stride);
            }
            c->ready = (my + 1) * 8 * (uint32_t)c->v;
        }
        emit_rows(d);
    }
    return true;
}

bool run(decoder *d, tarn_image *image) {
    const uint8_t *data = d->data;
    const size_t len = d->length;
    size_t pos = 2;
    bool complete = false;  // a streamed scan has written the whole picture
    while (pos < len && !complete) {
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
            if (!d->decided) {
                // A sequential frame's every component is in its first scan or the frame
                // holds scans of single components, kept until all are read.
                d->decided = true;
                d->streaming = !d->progressive && s.n == d->ncomp;
                if (!(d->streaming ? prepare_output(d) : keep_coefficients(d))) return false;
            }
            d->br = bit_reader{{0, 0}, data, len, pos, false};
            if (d->streaming) {
                if (!stream_scan(d, s)) return false;
                complete = true;
                break;
            }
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
    if (!d->have_frame || (!complete && !reconstruct_all(d))) return false;
    image->width = d->width;
    image->height = d->height;
    image->channels = (uint32_t)d->ncomp;
    image->pixels = d->out;
    d->out = nullptr;
    return true;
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
        tarn_free(c.ring);
        tarn_free(c.row);
        tarn_free(c.sums);
    }
    tarn_free(d->out);
    tarn_free(d);
    if (!ok) memset(image, 0, sizeof *image);
    return ok ? 1 : 0;
}
