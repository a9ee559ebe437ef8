// Console fixed-point math. "p >> 12" is always an arithmetic shift of a product of at least 32
// bits; a value stored into a 16-bit element keeps its low 16 bits. Sums that the console lets
// wrap are formed in unsigned arithmetic, so the wrap is defined and gives the console's bits.
#include "util/gte_math.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace {

constexpr double SIN_STEP = 0.0015339807878856412;  // 2 pi / 4096

struct fixed_tables {
    int16_t sine[TARN_SIN_TABLE_SIZE];
    int16_t norm[192];   // largest a <= 4096 with (i + 64) a^2 <= 2^30
    int16_t root[192];   // integer square root of (i + 64) 2^18
    fixed_tables() {
        for (int i = 0; i < TARN_SIN_TABLE_SIZE; i++) {
            double v = std::round(std::sin(i * SIN_STEP) * 4096.0);  // halves away from zero
            sine[i] = int16_t(v < -4096 ? -4096 : v > 4096 ? 4096 : v);
        }
        for (int i = 0; i < 192; i++) {
            uint64_t k = uint64_t(i + 64);
            uint64_t a = 4096;
            while (k * a * a > (uint64_t(1) << 30)) a--;
            norm[i] = int16_t(a);
            uint64_t target = k << 18, b = 8192;
            while (b * b > target) b--;
            root[i] = int16_t(b);
        }
    }
};

// Built once by the first caller (the language guarantees one thread builds, the rest wait).
const fixed_tables &tables() {
    static const fixed_tables t;
    return t;
}

int16_t g_ratan[TARN_RATAN_TABLE_SIZE];
std::atomic<bool> g_ratan_ready{false};

int16_t low16(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

int32_t clamp16(int64_t v) { return int32_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The number of leading bits equal to bit 31 (32 when every bit equals it).
int leading_sign_bits(uint32_t v) {
    if (v & 0x80000000u) v = ~v;
    return v ? __builtin_clz(v) : 32;
}

// The sine and cosine of an angle's low 12 bits, from the quarter-wave table. Unsigned, so any
// 32-bit pattern (and a + 1024) is well defined.
void sincos_pattern(uint32_t a, int32_t *s, int32_t *c) {
    const int16_t *t = tables().sine;
    uint32_t n = a & 0x3FF;
    int32_t rising = t[n];
    int32_t falling = n == 0 ? 4096 : t[1024 - n];
    int32_t sm = (a & 0x400) ? falling : rising;
    int32_t cm = (a & 0x400) ? rising : falling;
    *s = (a & 0x800) ? -sm : sm;
    *c = ((a + 1024) & 0x800) ? -cm : cm;
}

int32_t sh12(int32_t p) { return p >> 12; }

int32_t ratan_float(int32_t y, int32_t x) {
    return int32_t(std::lround(std::atan2(double(y), double(x)) * 2048.0 / std::numbers::pi));
}

// The table index of the ratio of the smaller magnitude to the larger, scaled by 1024.
uint32_t ratan_index(uint32_t small, uint32_t large) {
    uint32_t i;
    if (small < 0x200000u)
        i = (small << 10) / large;
    else
        i = (large >> 10) ? small / (large >> 10) : 0;
    return i > 1024 ? 1024 : i;
}

}  // namespace

const int16_t *tarn_sin_table(void) { return tables().sine; }

void tarn_lib_sincos(int32_t angle, int32_t *sine, int32_t *cosine) {
    // The magnitude is taken in unsigned arithmetic so that the most negative angle is defined.
    uint32_t mag = angle < 0 ? 0u - uint32_t(angle) : uint32_t(angle);
    int32_t s, c;
    sincos_pattern(mag, &s, &c);
    if (sine) *sine = angle < 0 ? -s : s;
    if (cosine) *cosine = c;
}

void tarn_rot_matrix_gte(const tarn_svec3 *angles, tarn_gte_matrix *out) {
    int32_t sx, cx, sy, cy, sz, cz;
    sincos_pattern(uint16_t(angles->x), &sx, &cx);
    sincos_pattern(uint16_t(angles->y), &sy, &cy);
    sincos_pattern(uint16_t(angles->z), &sz, &cz);
    int32_t b = sh12(sy * cz), h = sh12(sy * sz);
    int16_t *m = out->m;
    m[0] = low16(sh12(cy * cz));
    m[1] = low16(sh12(sx * b) + sh12(-(sz * cx)));
    m[2] = low16(sh12(cx * b) + sh12(sz * sx));
    m[3] = low16(sh12(sz * cy));
    m[4] = low16(sh12(cz * cx) + sh12(sx * h));
    m[5] = low16(sh12(cx * h) + sh12(-(cz * sx)));
    m[6] = low16(-sy);
    m[7] = low16(sh12(cy * sx));
    m[8] = low16(sh12(cy * cx));
}

void tarn_rot_matrix_lib(const tarn_svec3 *angles, tarn_gte_matrix *out) {
    int32_t sx, cx, sy, cy, sz, cz;
    tarn_lib_sincos(angles->x, &sx, &cx);
    tarn_lib_sincos(angles->y, &sy, &cy);
    tarn_lib_sincos(angles->z, &sz, &cz);
    int32_t l = sh12(-(cz * sy)), k = sh12(-(sz * sy));
    int16_t *m = out->m;
    m[0] = low16(sh12(cz * cy));
    m[1] = low16(sh12(-(sz * cy)));
    m[2] = low16(sy);
    m[3] = low16(sh12(sz * cx) - sh12(sx * l));
    m[4] = low16(sh12(sx * k) + sh12(cz * cx));
    m[5] = low16(sh12(-(cy * sx)));
    m[6] = low16(sh12(sz * sx) + sh12(cx * l));
    m[7] = low16(sh12(cz * sx) - sh12(cx * k));
    m[8] = low16(sh12(cy * cx));
}

// Turns rows r0 and r1 of m by the angle: row r0 takes c u - s v, row r1 s u + c v.
static void turn_rows(int32_t angle, tarn_gte_matrix *m, int r0, int r1) {
    int32_t s, c;
    tarn_lib_sincos(angle, &s, &c);
    for (int j = 0; j < 3; j++) {
        int32_t u = m->m[3 * r0 + j], v = m->m[3 * r1 + j];
        m->m[3 * r0 + j] = low16(sh12(c * u - s * v));
        m->m[3 * r1 + j] = low16(sh12(s * u + c * v));
    }
}

void tarn_rot_matrix_z_apply(int32_t angle, tarn_gte_matrix *m) { turn_rows(angle, m, 0, 1); }
void tarn_rot_matrix_x_apply(int32_t angle, tarn_gte_matrix *m) { turn_rows(angle, m, 1, 2); }

void tarn_apply_matrix_lv(const tarn_gte_matrix *m, const tarn_lvec3 *in, tarn_lvec3 *out) {
    const int32_t v[3] = {in->x, in->y, in->z};
    int32_t hi[3], lo[3];
    for (int i = 0; i < 3; i++) {
        hi[i] = v[i] / 32768;
        lo[i] = v[i] - 32768 * hi[i];
    }
    int32_t r[3];
    for (int k = 0; k < 3; k++) {
        const int16_t *row = m->m + 3 * k;
        int64_t low_sum = int64_t(lo[0]) * row[0] + int64_t(lo[1]) * row[1] + int64_t(lo[2]) * row[2];
        uint32_t high_sum = uint32_t(hi[0]) * uint32_t(int32_t(row[0])) +
                            uint32_t(hi[1]) * uint32_t(int32_t(row[1])) +
                            uint32_t(hi[2]) * uint32_t(int32_t(row[2]));
        r[k] = int32_t(uint32_t(low_sum >> 12) + 8u * high_sum);
    }
    out->x = r[0];
    out->y = r[1];
    out->z = r[2];
}

void tarn_gte_comp(const tarn_gte_matrix *a, const tarn_gte_matrix *b, tarn_gte_matrix *out) {
    tarn_gte_matrix o;
    for (int r = 0; r < 3; r++) {
        const int16_t *ar = a->m + 3 * r;
        for (int c = 0; c < 3; c++) {
            int64_t sum = int64_t(ar[0]) * b->m[c] + int64_t(ar[1]) * b->m[3 + c] +
                          int64_t(ar[2]) * b->m[6 + c];
            o.m[3 * r + c] = int16_t(clamp16(sum >> 12));
        }
        int64_t t = int64_t(ar[0]) * low16(b->t[0]) + int64_t(ar[1]) * low16(b->t[1]) +
                    int64_t(ar[2]) * low16(b->t[2]);
        o.t[r] = int32_t(uint32_t(a->t[r]) + uint32_t(t >> 12));
    }
    *out = o;
}

void tarn_gte_scale(tarn_gte_matrix *m, const tarn_lvec3 *v) {
    const int32_t s[3] = {low16(v->x), low16(v->y), low16(v->z)};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m->m[3 * r + c] = int16_t(clamp16(sh12(m->m[3 * r + c] * s[c])));
}

// Rounds to nearest, ties to even, into lo..hi; NaN gives 0.
static int64_t round_clamped(double v, double lo, double hi) {
    if (std::isnan(v)) return 0;
    v = std::nearbyint(v);
    return int64_t(v < lo ? lo : v > hi ? hi : v);
}

tarn_gte_matrix tarn_gte_from_mat4(const tarn_mat4 &f) {
    tarn_gte_matrix g;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            g.m[3 * r + c] = int16_t(round_clamped(double(f.m[4 * r + c]) * 4096.0, -32768, 32767));
        g.t[r] = int32_t(round_clamped(f.m[4 * r + 3], -2147483648.0, 2147483647.0));
    }
    return g;
}

tarn_mat4 tarn_gte_to_mat4(const tarn_gte_matrix &g) {
    tarn_mat4 f{};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) f.m[4 * r + c] = float(g.m[3 * r + c]) * (1.0f / 4096.0f);
        f.m[4 * r + 3] = float(g.t[r]);
    }
    f.m[15] = 1.0f;
    return f;
}

int32_t tarn_square_root0(int32_t value) {
    uint32_t a = uint32_t(value);
    int z = leading_sign_bits(a);
    if (z == 32) return 0;
    int e = z & ~1;
    int32_t c = z >= 24 ? int32_t(a << (e - 24)) : value >> (24 - e);
    if (c < 65) c = 64;
    if (c > 255) c = 255;
    uint32_t q = uint32_t(tables().root[c - 64]) << ((30 - e) / 2);
    return int32_t(q / 4096u);
}

void tarn_vector_normal_s(const tarn_svec3 *v, tarn_svec3 *out) {
    int32_t x = v->x, y = v->y, z = v->z;
    uint32_t s = uint32_t(x * x) + uint32_t(y * y) + uint32_t(z * z);
    if (s == 0) {
        // The console's rule would shift by -1 here; every component is 0 and so is the answer.
        *out = {0, 0, 0};
        return;
    }
    int lz = leading_sign_bits(s);
    int e = lz & ~1;
    int32_t h = lz < 24 ? int32_t(s) >> (24 - e) : int32_t(s << (e - 24));
    if (h < 65) h = 64;
    if (h > 255) h = 255;
    int32_t f = tables().norm[h - 64];
    int shift = (30 - e) / 2;
    out->x = low16((x * f) >> shift);
    out->y = low16((y * f) >> shift);
    out->z = low16((z * f) >> shift);
}

void tarn_ratan2_set_table(const int16_t *entries) {
    if (!entries) return;
    for (int i = 0; i < TARN_RATAN_TABLE_SIZE; i++) g_ratan[i] = entries[i];
    g_ratan_ready.store(true, std::memory_order_release);
}

int32_t tarn_ratan2(int32_t y, int32_t x) {
    if (!g_ratan_ready.load(std::memory_order_acquire)) return ratan_float(y, x);
    if (x == 0 && y == 0) return 0;
    // Magnitudes in unsigned arithmetic: |INT32_MIN| is 2^31, which a signed int cannot hold.
    uint32_t ax = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
    uint32_t ay = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
    int32_t r = ay < ax ? g_ratan[ratan_index(ay, ax)] : 1024 - g_ratan[ratan_index(ax, ay)];
    if (x < 0) r = 2048 - r;
    if (y < 0) r = -r;
    return r;
}
