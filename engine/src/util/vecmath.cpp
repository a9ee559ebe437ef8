// Float vectors and matrices. The products are written as the fused multiply-adds they are meant
// to be, in a fixed order, so every build gives the same bits (the compiler does not contract
// the remaining plain products in ISO mode).
#include "util/vecmath.h"

#include <cmath>

namespace {

// 2 pi / 4096 as a float: console angle units to radians.
constexpr float ANGLE_TO_RADIANS = 0.0015339808f;

struct sincos_f {
    float s, c;
};

// Converts an angle to radians without wrapping it first. 1024 units become about 1.5708, so s is
// 1 and c is a tiny value near 0, not exactly 0. Angles beyond 2^24 in size lose units in the
// conversion to float.
sincos_f angle_sincos(int32_t angle) {
    float r = float(angle) * ANGLE_TO_RADIANS;
    return {std::sin(r), std::cos(r)};
}

float at(const tarn_mat4 &m, int r, int c) { return m.m[4 * r + c]; }

// Expands along the first row; the nine values are given row by row.
float det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

}  // namespace

tarn_vec3 v3(float x, float y, float z) { return {x, y, z}; }
tarn_vec3 v3_add(tarn_vec3 a, tarn_vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
tarn_vec3 v3_sub(tarn_vec3 a, tarn_vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
tarn_vec3 v3_scale(tarn_vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Rounds the y product first, then fuses x and then z into it. v3_len uses the same order, so it
// equals the root of v3_dot(a, a) bit for bit; reordering the terms can change the last bits.
float v3_dot(tarn_vec3 a, tarn_vec3 b) { return std::fma(a.z, b.z, std::fma(a.x, b.x, a.y * b.y)); }

// Right-handed: (1,0,0) with (0,1,0) gives (0,0,1). One product of each pair is rounded and the
// other fused, so parallel vectors may leave a tiny residue instead of exact zeros.
tarn_vec3 v3_cross(tarn_vec3 a, tarn_vec3 b) {
    return {std::fma(a.y, b.z, -(b.y * a.z)), std::fma(a.z, b.x, -(b.z * a.x)),
            std::fma(a.x, b.y, -(b.x * a.y))};
}

float v3_len(tarn_vec3 a) { return std::sqrt(std::fma(a.z, a.z, std::fma(a.x, a.x, a.y * a.y))); }

tarn_vec3 v3_norm(tarn_vec3 a) {
    float len = v3_len(a);
    // Written as a negated comparison so that a not-a-number length also returns here.
    if (!(len > 1e-8f)) return a;
    return v3_scale(a, 1.0f / len);
}

tarn_mat4 mat_identity(void) {
    tarn_mat4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
    return r;
}

// The product applies b to a point first and a second. Terms are accumulated from column 0 to
// column 3, which fixes the rounding.
tarn_mat4 mat_mul(const tarn_mat4 &a, const tarn_mat4 &b) {
    tarn_mat4 r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float acc = std::fma(at(a, i, 0), at(b, 0, j), 0.0f);
            acc = std::fma(at(a, i, 1), at(b, 1, j), acc);
            acc = std::fma(at(a, i, 2), at(b, 2, j), acc);
            r.m[4 * i + j] = std::fma(at(a, i, 3), at(b, 3, j), acc);
        }
    return r;
}

tarn_mat4 mat_translate(float x, float y, float z) {
    tarn_mat4 r = mat_identity();
    r.m[3] = x;
    r.m[7] = y;
    r.m[11] = z;
    return r;
}

tarn_mat4 mat_scale(float x, float y, float z) {
    tarn_mat4 r{};
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    r.m[15] = 1.0f;
    return r;
}

// The three rotations multiplied out by hand. With az = 1024 and the others 0, m[1] is -1 and m[4]
// is 1, so (1,0,0) turns to (0,1,0).
tarn_mat4 mat_rotate_ps1(int32_t ax, int32_t ay, int32_t az) {
    auto [sx, cx] = angle_sincos(ax);
    auto [sy, cy] = angle_sincos(ay);
    auto [sz, cz] = angle_sincos(az);
    tarn_mat4 r{};
    r.m[0] = cy * cz;
    r.m[1] = std::fma(sy * cz, sx, -(cx * sz));
    r.m[2] = std::fma(sy * cz, cx, sx * sz);
    r.m[4] = cy * sz;
    r.m[5] = std::fma(sy * sz, sx, cx * cz);
    r.m[6] = std::fma(sy * sz, cx, -(sx * cz));
    r.m[8] = -sy;
    r.m[9] = sx * cy;
    r.m[10] = cx * cy;
    r.m[15] = 1.0f;
    return r;
}

// Here z is applied first and x last. It agrees with mat_rotate_ps1 when just one angle is
// nonzero, but generally not when two or more are.
tarn_mat4 mat_rotate_xyz(int32_t ax, int32_t ay, int32_t az) {
    auto [sx, cx] = angle_sincos(ax);
    auto [sy, cy] = angle_sincos(ay);
    auto [sz, cz] = angle_sincos(az);
    tarn_mat4 r{};
    r.m[0] = cy * cz;
    r.m[1] = -(cy * sz);
    r.m[2] = sy;
    r.m[4] = std::fma(sx * sy, cz, cx * sz);
    r.m[5] = std::fma(-sz, sx * sy, cx * cz);
    r.m[6] = -(sx * cy);
    r.m[8] = std::fma(-cz, cx * sy, sx * sz);
    r.m[9] = std::fma(cx * sy, sz, sx * cz);
    r.m[10] = cx * cy;
    r.m[15] = 1.0f;
    return r;
}

tarn_vec3 mat_transform_point(const tarn_mat4 &m, float x, float y, float z) {
    return mat_transform_point_inline(m, x, y, z);
}

// Leaves out elements 3, 7 and 11, so translation has no effect; any scale in the matrix still
// changes the length.
tarn_vec3 mat_transform_dir(const tarn_mat4 &m, float x, float y, float z) {
    const float *e = m.m;
    return {std::fma(e[2], z, std::fma(e[0], x, y * e[1])),
            std::fma(e[6], z, std::fma(e[4], x, y * e[5])),
            std::fma(e[10], z, std::fma(e[8], x, y * e[9]))};
}

// Never reads the bottom row, taking it as 0 0 0 1. r and t are cofactors used both in the
// determinant and in the result.
tarn_mat4 mat_inverse_affine(const tarn_mat4 &m) {
    const float *e = m.m;
    float r = e[4] * e[9] - e[8] * e[5];
    float t = e[5] * e[10] - e[9] * e[6];
    float det = e[2] * r + e[0] * t - (e[4] * e[10] - e[8] * e[6]) * e[1];
    // The limit is on the determinant, so a uniform scale of 1e-5 (determinant 1e-15) already
    // yields the identity. Not-a-number ends here too.
    if (!(std::fabs(det) >= 1e-12f)) return mat_identity();
    float inv = 1.0f / det;
    tarn_mat4 o{};
    o.m[0] = t * inv;
    o.m[1] = (e[2] * e[9] - e[1] * e[10]) * inv;
    o.m[2] = (e[1] * e[6] - e[2] * e[5]) * inv;
    o.m[4] = (e[6] * e[8] - e[4] * e[10]) * inv;
    o.m[5] = (e[0] * e[10] - e[2] * e[8]) * inv;
    o.m[6] = (e[2] * e[4] - e[0] * e[6]) * inv;
    o.m[8] = r * inv;
    o.m[9] = (e[1] * e[8] - e[0] * e[9]) * inv;
    o.m[10] = (e[0] * e[5] - e[1] * e[4]) * inv;
    // Moves the translation through the inverted 3 x 3 part and negates it: scale 2 with x
    // translation 4 gives 0.5 and -2. The 3 x 3 part must be filled in before this.
    for (int row = 0; row < 3; row++) {
        const float *ri = o.m + 4 * row;
        o.m[4 * row + 3] = -(ri[0] * e[3] + ri[1] * e[7] + ri[2] * e[11]);
    }
    o.m[15] = 1.0f;
    return o;
}

tarn_mat4 mat_invert(const tarn_mat4 &m) {
    // cof[4i + j]: the signed determinant of the minor without row i and column j.
    float cof[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float v[9];
            int n = 0;
            for (int r = 0; r < 4; r++) {
                if (r == i) continue;
                for (int c = 0; c < 4; c++)
                    if (c != j) v[n++] = at(m, r, c);
            }
            float d = det3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            cof[4 * i + j] = ((i + j) & 1) ? -d : d;
        }
    float det = m.m[0] * cof[0] + m.m[1] * cof[1] + m.m[2] * cof[2] + m.m[3] * cof[3];
    // A far lower limit than mat_inverse_affine's: a uniform scale of 1e-5 is still inverted here.
    if (!(std::fabs(det) >= 1e-20f)) return mat_identity();
    float inv = 1.0f / det;
    tarn_mat4 o;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) o.m[4 * i + j] = cof[4 * j + i] * inv;  // the adjugate
    return o;
}

// Divides by view depth; the projection's last two rows are never read. An offset in P[2] survives
// the division while one in P[3] shrinks with depth: at depth 4, 160 adds 160 from P[2] but 40
// from P[3].
void tarn_project(const tarn_mat4 &view, const tarn_mat4 &proj, tarn_vec3 *view_out, float *x_out,
                  float *y_out, float *recip_out, float x, float y, float z) {
    tarn_vec3 p = mat_transform_point(view, x, y, z);
    if (view_out) *view_out = p;
    // Clamps just the divisor; the sums below keep the real p.z.
    float w = 1.0f / std::fmax(p.z, 1.0f);
    const float *P = proj.m;
    if (x_out) *x_out = w * (P[3] + P[2] * p.z + P[0] * p.x + P[1] * p.y);
    if (y_out) *y_out = w * (P[7] + P[6] * p.z + P[4] * p.x + P[5] * p.y);
    if (recip_out) *recip_out = w;
}

// Arguments are not clamped: a dot product rounded to just above 1 gives not-a-number here and in
// tarn_acos.
float tarn_asin(float v) { return std::asin(v); }
float tarn_acos(float v) { return std::acos(v); }
float tarn_atan2(float y, float x) { return std::atan2(y, x); }
