// Floating-point geometry: three-component vectors and 4 x 4 matrices for the enhanced projection,
// the dancers' and meshes' transforms and the stage geometry. Matrices are row-major (element
// (r, c) at index 4r + c) and act on column points, so the translation sits in elements 3, 7 and
// 11. Rotations take console angle units, 4096 to a turn, so the float and the fixed-point paths
// share their angles. Every operation takes and returns values: no state, safe on any thread.
#pragma once
#include <cmath>
#include <cstdint>

struct tarn_vec3 {
    float x, y, z;
};

struct tarn_mat4 {
    float m[16];
};

tarn_vec3 v3(float x, float y, float z);
tarn_vec3 v3_add(tarn_vec3 a, tarn_vec3 b);
tarn_vec3 v3_sub(tarn_vec3 a, tarn_vec3 b);
tarn_vec3 v3_scale(tarn_vec3 a, float s);
float v3_dot(tarn_vec3 a, tarn_vec3 b);
tarn_vec3 v3_cross(tarn_vec3 a, tarn_vec3 b);
float v3_len(tarn_vec3 a);
// a scaled to length 1; a unchanged when its length is not above 1e-8.
tarn_vec3 v3_norm(tarn_vec3 a);

tarn_mat4 mat_identity(void);
tarn_mat4 mat_mul(const tarn_mat4 &a, const tarn_mat4 &b);
tarn_mat4 mat_translate(float x, float y, float z);
tarn_mat4 mat_scale(float x, float y, float z);
// Rz * Ry * Rx: x applied first, the console's order.
tarn_mat4 mat_rotate_ps1(int32_t ax, int32_t ay, int32_t az);
// Rx * Ry * Rz.
tarn_mat4 mat_rotate_xyz(int32_t ax, int32_t ay, int32_t az);
tarn_vec3 mat_transform_point(const tarn_mat4 &m, float x, float y, float z);
// mat_transform_point's arithmetic for inlining: a caller compiled for FMA instructions runs its
// fused multiply-adds as instructions, with the same results as the library's.
inline tarn_vec3 mat_transform_point_inline(const tarn_mat4 &m, float x, float y, float z) {
    const float *e = m.m;
    return {e[3] + std::fma(e[2], z, std::fma(e[0], x, y * e[1])),
            e[7] + std::fma(e[6], z, std::fma(e[4], x, y * e[5])),
            e[11] + std::fma(e[10], z, std::fma(e[8], x, y * e[9]))};
}
tarn_vec3 mat_transform_dir(const tarn_mat4 &m, float x, float y, float z);
// The inverse of an affine matrix; the identity when its 3 x 3 part is singular.
tarn_mat4 mat_inverse_affine(const tarn_mat4 &m);
// The inverse of any 4 x 4 matrix; the identity when it is singular.
tarn_mat4 mat_invert(const tarn_mat4 &m);

// Projects a point through a view and a projection matrix. The view-space point goes to `view_out`
// when it is not null; a point nearer than depth 1 is projected as if it were at depth 1, and
// `recip_out` receives the reciprocal depth used.
void tarn_project(const tarn_mat4 &view, const tarn_mat4 &proj, tarn_vec3 *view_out, float *x_out,
                  float *y_out, float *recip_out, float x, float y, float z);

float tarn_asin(float v);
float tarn_acos(float v);
float tarn_atan2(float y, float x);
