/*
 * Checks the float vector and matrix helpers against hand-worked values and against matrices built
 * another way. Matrices are row-major and points are columns, so the right factor of a product
 * acts first and the translation sits in elements 3, 7 and 11. The rotation tests compare whole
 * rotations with products of single-axis ones, and the inverse tests multiply back to the
 * identity.
 */
#include "util/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A tolerance of 0 asks for equal values, which suits the cases whose float arithmetic is exact.
void expect_mat_near(const tarn_mat4 &got, const tarn_mat4 &want, float tol) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

void expect_vec_near(tarn_vec3 got, tarn_vec3 want, float tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// A rotation about one axis built from its textbook form, for comparison.
tarn_mat4 axis_rotation(int axis, int32_t angle) {
    double r = angle * (2.0 * std::numbers::pi / 4096.0);
    float s = float(std::sin(r)), c = float(std::cos(r));
    tarn_mat4 m = mat_identity();
    // Taking the axes in cyclic order gives one sign rule for all three: axis 1 yields a = 2 and b
    // = 0, so -s lands in row 2, column 0.
    int a = (axis + 1) % 3, b = (axis + 2) % 3;  // the plane turned: y-z, z-x or x-y
    m.m[4 * a + a] = c;
    m.m[4 * a + b] = -s;
    m.m[4 * b + a] = s;
    m.m[4 * b + b] = c;
    return m;
}

}  // namespace

TEST(VecMath, VectorOperations) {
    tarn_vec3 x = v3(1, 0, 0), y = v3(0, 1, 0), z = v3(0, 0, 1);
    expect_vec_near(v3_cross(x, y), z, 0);
    expect_vec_near(v3_cross(y, z), x, 0);
    expect_vec_near(v3_cross(z, x), y, 0);
    EXPECT_FLOAT_EQ(v3_dot(v3(1, 2, 3), v3(4, -5, 6)), 12.0f);
    EXPECT_FLOAT_EQ(v3_len(v3(2, 3, 6)), 7.0f);
    expect_vec_near(v3_sub(v3_add(v3(1, 2, 3), v3(4, 5, 6)), v3(1, 1, 1)), v3(4, 6, 8), 0);
    expect_vec_near(v3_scale(v3(1, -2, 3), 2), v3(2, -4, 6), 0);
    expect_vec_near(v3_norm(v3(0, 3, 4)), v3(0, 0.6f, 0.8f), 1e-7f);
    expect_vec_near(v3_norm(v3(0, 0, 0)), v3(0, 0, 0), 0);
    expect_vec_near(v3_norm(v3(1e-9f, 0, 0)), v3(1e-9f, 0, 0), 0);  // too short: unchanged
}

TEST(VecMath, QuarterTurnAboutY) {
    tarn_mat4 m = mat_rotate_ps1(0, 1024, 0);
    // The cosine of a quarter turn is not exactly 0 in floating point, hence the small tolerance.
    expect_vec_near(mat_transform_dir(m, 1, 0, 0), v3(0, 0, -1), 1e-6f);
    expect_vec_near(mat_transform_dir(m, 0, 0, 1), v3(1, 0, 0), 1e-6f);
}

// Both rotation orders against products of single-axis rotations, and against each other when
// only one angle is set.
TEST(VecMath, RotationOrders) {
    const int32_t angles[][3] = {{300, 0, 0}, {0, -700, 0}, {0, 0, 1500}, {123, 456, 789},
                                 {-2000, 3000, -100}, {4096 + 50, 1024, 2048}};
    for (const auto &a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        tarn_mat4 rx = axis_rotation(0, a[0]), ry = axis_rotation(1, a[1]), rz = axis_rotation(2, a[2]);
        // The ps1 order applies x first and z last, while the xyz order applies z first. 4096 + 50
        // must act as 50.
        expect_mat_near(mat_rotate_ps1(a[0], a[1], a[2]), mat_mul(rz, mat_mul(ry, rx)), 2e-6f);
        expect_mat_near(mat_rotate_xyz(a[0], a[1], a[2]), mat_mul(rx, mat_mul(ry, rz)), 2e-6f);
        int set = (a[0] != 0) + (a[1] != 0) + (a[2] != 0);
        if (set == 1)
            expect_mat_near(mat_rotate_ps1(a[0], a[1], a[2]), mat_rotate_xyz(a[0], a[1], a[2]), 0);
    }
}

TEST(VecMath, ProductsAndTransforms) {
    // Scale first, then translate: the point is a column, so the right factor acts first.
    tarn_mat4 m = mat_mul(mat_translate(10, 20, 30), mat_scale(2, 3, 4));
    // Each coordinate is scaled and then moved: 1 * 2 + 10 = 12. A direction skips the translation
    // and stays at 2.
    expect_vec_near(mat_transform_point(m, 1, 1, 1), v3(12, 23, 34), 0);
    expect_vec_near(mat_transform_dir(m, 1, 1, 1), v3(2, 3, 4), 0);
    EXPECT_EQ(m.m[3], 10);
    EXPECT_EQ(m.m[7], 20);
    EXPECT_EQ(m.m[11], 30);
    expect_mat_near(mat_mul(m, mat_identity()), m, 0);
    expect_mat_near(mat_mul(mat_identity(), m), m, 0);
}

TEST(VecMath, Inverses) {
    expect_mat_near(mat_inverse_affine(mat_translate(1, 2, 3)), mat_translate(-1, -2, -3), 0);
    // A matrix without an inverse gives the identity, here because of the zero y scale and below
    // for the all-zero matrix.
    expect_mat_near(mat_inverse_affine(mat_scale(1, 0, 1)), mat_identity(), 0);
    expect_mat_near(mat_invert(mat_scale(2, 2, 2)), mat_scale(0.5f, 0.5f, 0.5f), 0);
    expect_mat_near(mat_invert(tarn_mat4{}), mat_identity(), 0);

    tarn_mat4 affine = mat_mul(mat_translate(5, -7, 2),
                               mat_mul(mat_rotate_ps1(100, 900, -300), mat_scale(2, 0.5f, 3)));
    expect_mat_near(mat_mul(affine, mat_inverse_affine(affine)), mat_identity(), 1e-5f);
    expect_mat_near(mat_mul(mat_invert(affine), affine), mat_identity(), 1e-5f);

    // A perspective-like matrix whose last row is not (0, 0, 0, 1).
    tarn_mat4 p = {{1.5f, 0, 0.2f, 0, 0, 2, -0.1f, 0, 0, 0, -1.01f, -0.2f, 0, 0, -1, 0}};
    // The last row takes w from z, so this needs the general inverse. The determinant is -0.6, so
    // one exists.
    expect_mat_near(mat_mul(p, mat_invert(p)), mat_identity(), 1e-5f);
}

TEST(VecMath, ProjectClampsNearDepth) {
    tarn_mat4 proj{};
    proj.m[0] = 1;
    proj.m[5] = 1;
    proj.m[3] = 100;  // screen centre
    proj.m[7] = 50;
    struct {
        float z, sx, sy, w;
    } cases[] = {{0.5f, 102, 54, 1}, {1, 102, 54, 1}, {4, 25.5f, 13.5f, 0.25f}, {-3, 102, 54, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.z);
        float sx = 0, sy = 0, w = 0;
        tarn_vec3 vp{};
        // The point (2, 4, 1) is moved to depth c.z. The centre is part of the sum before the
        // divide, so depth 4 gives (2 + 100) / 4 = 25.5 and w = 1 / 4. Depths below 1 divide by 1,
        // yet vp keeps the true depth.
        tarn_project(mat_translate(0, 0, c.z - 1), proj, &vp, &sx, &sy, &w, 2, 4, 1);
        EXPECT_FLOAT_EQ(vp.z, c.z);
        EXPECT_FLOAT_EQ(sx, c.sx);
        EXPECT_FLOAT_EQ(sy, c.sy);
        EXPECT_FLOAT_EQ(w, c.w);
    }
    float sx = 0;
    // Outputs that are not wanted may be null.
    tarn_project(mat_identity(), proj, nullptr, &sx, nullptr, nullptr, 2, 4, 1);
    EXPECT_FLOAT_EQ(sx, 102);
}
