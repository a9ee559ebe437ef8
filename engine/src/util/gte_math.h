// Integer replicas of the console's fixed-point geometry routines, used wherever the console's
// look must come out exactly: rotation matrices from a quarter-wave sine table, matrix products
// with the geometry coprocessor's clamping, the split-precision matrix-times-long-vector product,
// the table-driven square root, vector normalisation and arctangent. Every routine gives the same
// integers as the console. Values are 4.12 fixed point (4096 = 1.0); angles are 4096 to a turn and
// only their low 12 bits matter. The three computed tables are built on first use by any thread;
// the arctangent table is installed by the rules loading on the main thread before a battle.
#pragma once
#include <cstdint>

#include "util/vecmath.h"

// A short vector: three signed 16-bit components.
struct tarn_svec3 {
    int16_t x, y, z;
};

// A long vector: three signed 32-bit components.
struct tarn_lvec3 {
    int32_t x, y, z;
};

// A 3 x 3 matrix in 4.12, row-major (element (r, c) at m[3r + c]), and a translation.
struct tarn_gte_matrix {
    int16_t m[9];
    int32_t t[3];
};

enum { TARN_SIN_TABLE_SIZE = 1024, TARN_RATAN_TABLE_SIZE = 1025 };

// The quarter-wave sine table: entry i is the sine of i/4096 of a turn in 4.12, for i 0..1023.
const int16_t *tarn_sin_table(void);

// The sine and cosine of an angle in 4.12, as the console library computes them.
void tarn_lib_sincos(int32_t angle, int32_t *sine, int32_t *cosine);

// Rz * Ry * Rx of the three angles into out's 3 x 3; the translation is not touched.
void tarn_rot_matrix_gte(const tarn_svec3 *angles, tarn_gte_matrix *out);
// Rx * Ry * Rz of the three angles into out's 3 x 3; the translation is not touched.
void tarn_rot_matrix_lib(const tarn_svec3 *angles, tarn_gte_matrix *out);
// m becomes Rz * m (rows 0 and 1 turn), and Rx * m (rows 1 and 2 turn).
void tarn_rot_matrix_z_apply(int32_t angle, tarn_gte_matrix *m);
void tarn_rot_matrix_x_apply(int32_t angle, tarn_gte_matrix *m);

// m times a long vector in the coprocessor's split precision (translation not added).
void tarn_apply_matrix_lv(const tarn_gte_matrix *m, const tarn_lvec3 *in, tarn_lvec3 *out);
// out = a * b with each element clamped to 16 bits; out's translation = a's translation plus a
// times the low 16 bits of b's. out may be a or b.
void tarn_gte_comp(const tarn_gte_matrix *a, const tarn_gte_matrix *b, tarn_gte_matrix *out);
// Each column c of m scaled by the low 16 bits of component c of v, clamped to 16 bits.
void tarn_gte_scale(tarn_gte_matrix *m, const tarn_lvec3 *v);

tarn_gte_matrix tarn_gte_from_mat4(const tarn_mat4 &f);
tarn_mat4 tarn_gte_to_mat4(const tarn_gte_matrix &g);

// The console's table-driven integer square root; 0 for 0 and -1.
int32_t tarn_square_root0(int32_t value);
// v scaled to length 4096; the zero vector gives the zero vector.
void tarn_vector_normal_s(const tarn_svec3 *v, tarn_svec3 *out);

// Installs the game's arctangent table (1025 entries, angle of i/1024 for i 0..1024); until then
// tarn_ratan2 computes the angle in floating point. Call from the main thread only.
void tarn_ratan2_set_table(const int16_t *entries);
// The angle of (x, y) in 4096ths of a turn, -2048..2048.
int32_t tarn_ratan2(int32_t y, int32_t x);
