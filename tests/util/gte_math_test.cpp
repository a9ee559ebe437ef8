/*
 * Checks the fixed-point maths layer against worked numbers, with 4096 as 1.0 in a matrix and as a
 * full turn in an angle. Many expectations are exact, because clamping, truncation and 32-bit
 * wrapping are part of the result; tolerances appear where steps add up error or floats are the
 * yardstick. The builders below make the matrices that the later tests turn, apply, compose and
 * convert. Both arctangent tests run the same cases, first without a lookup table and then with
 * one.
 */
#include "util/gte_math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// 4096 on the diagonal of the row-major 3x3 part is 1.0; the zero initialiser leaves the
// translation at 0.
tarn_gte_matrix identity_gte() {
    tarn_gte_matrix m{};
    m.m[0] = m.m[4] = m.m[8] = 4096;
    return m;
}

tarn_gte_matrix rot_gte(int16_t x, int16_t y, int16_t z) {
    tarn_gte_matrix m{};
    tarn_svec3 a{x, y, z};
    tarn_rot_matrix_gte(&a, &m);
    return m;
}

tarn_gte_matrix rot_lib(int16_t x, int16_t y, int16_t z) {
    tarn_gte_matrix m{};
    tarn_svec3 a{x, y, z};
    tarn_rot_matrix_lib(&a, &m);
    return m;
}

void expect_rot_eq(const tarn_gte_matrix &a, const tarn_gte_matrix &b) {
    for (int i = 0; i < 9; i++) EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
}

// An arctangent table of the game's shape: entry i is the angle of i/1024 in 4096ths of a turn.
std::vector<int16_t> synthetic_ratan_table() {
    std::vector<int16_t> t(TARN_RATAN_TABLE_SIZE);
    for (int i = 0; i < TARN_RATAN_TABLE_SIZE; i++)
        t[size_t(i)] = int16_t(std::lround(std::atan(i / 1024.0) * 2048.0 / std::numbers::pi));
    return t;
}

// Half a turn is 2048, not -2048, and the lower half plane is negative: (-5, -5) lies at -135
// degrees, which is -1536.
struct ratan_case {
    int32_t y, x, angle;
};

// The cardinal directions, and magnitudes whose absolute value does not fit a signed integer.
const ratan_case k_ratan_cases[] = {
    {0, 1, 0},           {1, 0, 1024},       {0, -1, 2048},          {-1, 0, -1024},
    {0, 0, 0},           {5, 5, 512},        {-5, -5, -1536},        {0, INT_MIN, 2048},
    {INT_MIN, 0, -1024}, {INT_MIN, INT_MIN, -1536}, {INT_MAX, INT_MAX, 512}, {INT_MIN, INT_MAX, -512},
};

}  // namespace

// Entry i is 4096 * sin(i * 2 * pi / 4096) rounded to nearest: entry 2 is 12.57 and becomes 13,
// and entry 1020 already rounds up to 4096.
TEST(GteMath, SineTableFromItsFormula) {
    const int16_t *t = tarn_sin_table();
    struct {
        int i, v;
    } cases[] = {{0, 0}, {1, 6}, {2, 13}, {3, 19}, {256, 1567}, {512, 2896},
                 {1020, 4096}, {1021, 4096}, {1022, 4096}, {1023, 4096}};
    for (const auto &c : cases) EXPECT_EQ(t[c.i], c.v) << "entry " << c.i;
    for (int i = 1; i < TARN_SIN_TABLE_SIZE; i++) ASSERT_LE(t[i - 1], t[i]) << "entry " << i;
    EXPECT_EQ(tarn_sin_table(), t);
}

// Only the low 12 bits of the angle count. INT_MIN has them all clear and acts as 0; INT_MAX has
// them all set and acts as -1, whose sine is -6.
TEST(GteMath, SineAndCosine) {
    struct {
        int32_t angle, s, c;
    } cases[] = {{0, 0, 4096},     {1024, 4096, 0},   {2048, 0, -4096}, {3072, -4096, 0},
                 {-1, -6, 4096},   {4096, 0, 4096},   {1, 6, 4096},     {1023, 4096, 6},
                 {INT_MIN, 0, 4096}, {INT_MAX, -6, 4096}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.angle);
        // No case expects 99, so an output left unwritten shows up.
        int32_t s = 99, co = 99;
        tarn_lib_sincos(c.angle, &s, &co);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(co, c.c);
    }
    // The matrix builder reads the 16-bit pattern; an x-only rotation shows its sine in m21 and
    // its cosine in m22. Both rules agree on every pattern.
    for (int32_t a = -32768; a <= 32767; a++) {
        int32_t s, c;
        tarn_lib_sincos(a, &s, &c);
        tarn_gte_matrix m = rot_gte(int16_t(a), 0, 0);
        ASSERT_EQ(m.m[7], s) << a;
        ASSERT_EQ(m.m[8], c) << a;
    }
}

TEST(GteMath, RotationMatrices) {
    tarn_gte_matrix zero = rot_gte(0, 0, 0);
    expect_rot_eq(zero, identity_gte());
    tarn_gte_matrix quarter = rot_gte(0, 1024, 0);
    // The sine is positive in row 0, column 2 and negative in row 2, column 0, which fixes the
    // direction of the turn.
    EXPECT_EQ(quarter.m[2], 4096);
    EXPECT_EQ(quarter.m[6], -4096);

    // The translation is left as it was.
    tarn_gte_matrix m{};
    m.t[0] = 7, m.t[1] = -8, m.t[2] = 9;
    tarn_svec3 a{100, 200, 300};
    tarn_rot_matrix_gte(&a, &m);
    tarn_rot_matrix_lib(&a, &m);
    EXPECT_EQ(m.t[0], 7);
    EXPECT_EQ(m.t[1], -8);
    EXPECT_EQ(m.t[2], 9);

    // With two angles at 0 the two orders are the same rotation, bit for bit.
    for (int16_t v : {int16_t(1), int16_t(300), int16_t(1024), int16_t(-700), int16_t(2500), int16_t(-32768)}) {
        // -700 acts as 3396, 2500 lies past the half turn, and -32768 is eight whole turns, so it
        // must act as 0.
        SCOPED_TRACE(v);
        expect_rot_eq(rot_gte(v, 0, 0), rot_lib(v, 0, 0));
        expect_rot_eq(rot_gte(0, v, 0), rot_lib(0, v, 0));
        expect_rot_eq(rot_gte(0, 0, v), rot_lib(0, 0, v));
    }

    // Against the float rotations of the same orders.
    const int16_t angles[][3] = {{123, 456, 789}, {-2000, 3000, -100}, {1024, 2048, 3072}, {50, -1500, 700}};
    for (const auto &an : angles) {
        SCOPED_TRACE(testing::Message() << an[0] << " " << an[1] << " " << an[2]);
        // The gte builder must match the product z * y * x and the lib builder x * y * z, the
        // orders in which the float functions multiply.
        tarn_mat4 g = tarn_gte_to_mat4(rot_gte(an[0], an[1], an[2]));
        tarn_mat4 l = tarn_gte_to_mat4(rot_lib(an[0], an[1], an[2]));
        tarn_mat4 fp = mat_rotate_ps1(an[0], an[1], an[2]);
        tarn_mat4 fx = mat_rotate_xyz(an[0], an[1], an[2]);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                EXPECT_NEAR(g.m[4 * r + c], fp.m[4 * r + c], 3.0 / 4096);
                EXPECT_NEAR(l.m[4 * r + c], fx.m[4 * r + c], 3.0 / 4096);
            }
    }
}

TEST(GteMath, TurnsInPlace) {
    for (int32_t a : {0, 1, 300, 1024, -777, 2048, 5000}) {
        SCOPED_TRACE(a);
        tarn_gte_matrix m = identity_gte();
        tarn_rot_matrix_z_apply(a, &m);
        expect_rot_eq(m, rot_lib(0, 0, int16_t(a)));
        m = identity_gte();
        tarn_rot_matrix_x_apply(a, &m);
        expect_rot_eq(m, rot_lib(int16_t(a), 0, 0));
    }
    // A turn applied to a turned matrix adds the angles, up to the truncation of each step.
    tarn_gte_matrix z = rot_lib(0, 0, 500);
    tarn_rot_matrix_z_apply(700, &z);
    tarn_gte_matrix x = rot_lib(500, 0, 0);
    tarn_rot_matrix_x_apply(700, &x);
    tarn_gte_matrix zw = rot_lib(0, 0, 1200), xw = rot_lib(1200, 0, 0);
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(z.m[i], zw.m[i], 3) << i;
        EXPECT_NEAR(x.m[i], xw.m[i], 3) << i;
    }
}

TEST(GteMath, ApplyMatrixLongVector) {
    tarn_gte_matrix id = identity_gte();
    // These values lie beside multiples of 32768 and at the ends of the 32-bit range, where
    // splitting a coordinate into high and low parts could lose a carry or a sign.
    const tarn_lvec3 inputs[] = {{100000, -40000, 32767},
                                 {-32768, 32768, 0},
                                 {INT_MAX, INT_MIN, -1},
                                 {-98305, 65535, 1}};
    for (const auto &in : inputs) {
        tarn_lvec3 out{};
        tarn_apply_matrix_lv(&id, &in, &out);
        EXPECT_EQ(out.x, in.x);
        EXPECT_EQ(out.y, in.y);
        EXPECT_EQ(out.z, in.z);
    }
    // A rotation by a quarter turn about z: (x, y) becomes (-y, x) exactly.
    tarn_gte_matrix rz = rot_lib(0, 0, 1024);
    tarn_lvec3 in{123456, -7890123, 42}, out{};
    tarn_apply_matrix_lv(&rz, &in, &out);
    EXPECT_EQ(out.x, 7890123);
    EXPECT_EQ(out.y, 123456);
    EXPECT_EQ(out.z, 42);
    // The high parts' sum wraps at 32 bits, as the console's does.
    tarn_gte_matrix big{};
    for (int i = 0; i < 9; i++) big.m[i] = 32767;
    // Splitting INT_MAX at bit 15 gives 65535 and 32767. The three high products sum to
    // 6442156035, which wraps to 2147188739, and times 8 wraps again to -2359272. The low products
    // sum to 3221028867, which shifted right by 12 is 786384. Together they make -1572888.
    tarn_lvec3 huge{INT_MAX, INT_MAX, INT_MAX};
    tarn_apply_matrix_lv(&big, &huge, &out);
    EXPECT_EQ(out.x, -1572888);
    EXPECT_EQ(out.z, -1572888);
}

// The output rotation is a times b, shifted right by 12 and clamped to 16 bits. The output
// translation is a's rotation applied to b's translation, plus a's own translation, and that last
// sum wraps instead of clamping.
TEST(GteMath, CompositionClampsAndWraps) {
    tarn_gte_matrix a = identity_gte(), b = identity_gte();
    a.m[0] = 20000;
    a.m[4] = -20000;
    b.m[0] = 8192;
    b.m[4] = 8192;
    a.t[0] = INT_MAX;
    a.t[1] = 5;
    a.t[2] = -5;
    b.t[0] = 0x12345;  // only the low 16 bits take part: 0x2345
    b.t[1] = 0x18000;  // low 16 bits -32768
    b.t[2] = 4096;
    tarn_gte_matrix out{};
    tarn_gte_comp(&a, &b, &out);
    EXPECT_EQ(out.m[0], 32767);   // 40000 clamped
    EXPECT_EQ(out.m[4], -32768);  // -40000 clamped
    EXPECT_EQ(out.m[8], 4096);
    EXPECT_EQ(out.m[1], 0);
    // 0x2345 is 9029, and 20000 * 9029 >> 12 is 44086. The sum is taken unsigned because signed
    // overflow is undefined in C++.
    EXPECT_EQ(out.t[0], int32_t(uint32_t(INT_MAX) + ((20000 * 0x2345) >> 12)));  // wraps
    EXPECT_EQ(out.t[1], 5 + ((-20000 * -32768) >> 12));
    EXPECT_EQ(out.t[2], -5 + 4096);

    // Two turns about y compose into their sum; the output may be an input.
    tarn_gte_matrix r1 = rot_gte(0, 300, 0), r2 = rot_gte(0, 500, 0), want = rot_gte(0, 800, 0);
    // With r1 as both input and output, no element may be overwritten while it is still needed.
    tarn_gte_comp(&r1, &r2, &r1);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(r1.m[i], want.m[i], 2) << i;
}

TEST(GteMath, ScaleColumns) {
    tarn_gte_matrix m = rot_gte(0, 0, 0);
    // The two off-diagonal elements tell columns from rows: m[1] is doubled by the second factor
    // and m[5] tripled by the third. Scaling by rows would give -10000 and 2000.
    m.m[1] = -20000;
    m.m[5] = 1000;
    tarn_lvec3 s{2048, 0x10000 + 8192, 4096 * 3};  // the second keeps its low 16 bits: 8192
    tarn_gte_scale(&m, &s);
    EXPECT_EQ(m.m[0], 2048);
    EXPECT_EQ(m.m[1], -32768);  // -40000 clamped
    EXPECT_EQ(m.m[4], 8192);
    EXPECT_EQ(m.m[5], 3000);
    EXPECT_EQ(m.m[8], 12288);
    EXPECT_EQ(m.m[3], 0);
}

TEST(GteMath, FloatMatrixConversions) {
    tarn_mat4 f = mat_identity();
    f.m[0] = 0.5f / 4096;   // a tie: rounds to the even 0
    f.m[1] = 1.5f / 4096;   // 2
    f.m[2] = 2.5f / 4096;   // 2
    f.m[4] = -10.0f;        // clamped
    f.m[5] = 10.0f;
    f.m[6] = std::nanf("");
    // Elements 3, 7 and 11 are the translation. They round ties to even as well, but are not
    // multiplied by 4096 and clamp at the 32-bit range.
    f.m[3] = 2.5f;
    f.m[7] = -3.5f;
    f.m[11] = 1e20f;
    tarn_gte_matrix g = tarn_gte_from_mat4(f);
    const int16_t want[9] = {0, 2, 2, -32768, 32767, 0, 0, 0, 4096};
    for (int i = 0; i < 9; i++) EXPECT_EQ(g.m[i], want[i]) << i;
    EXPECT_EQ(g.t[0], 2);
    EXPECT_EQ(g.t[1], -4);
    EXPECT_EQ(g.t[2], INT_MAX);

    // The trip to float and back must lose nothing, since a 16-bit integer divided by 4096 fits a
    // float exactly. -70000 shows that the translation is not cut to 16 bits.
    tarn_gte_matrix r = rot_gte(100, -200, 300);
    r.t[0] = -70000;
    r.t[1] = 3;
    r.t[2] = 0;
    tarn_mat4 back = tarn_gte_to_mat4(r);
    EXPECT_EQ(back.m[12], 0);
    EXPECT_EQ(back.m[15], 1);
    EXPECT_EQ(back.m[3], -70000);
    tarn_gte_matrix again = tarn_gte_from_mat4(back);
    expect_rot_eq(again, r);
    EXPECT_EQ(again.t[0], -70000);
}

// Large roots are approximate: INT_MAX gives 46152 where the true root is about 46341. Negative
// input gives 0.
TEST(GteMath, SquareRoot) {
    struct {
        int32_t v, root;
    } cases[] = {{0, 0},      {-1, 0},          {1, 1},         {3, 1},
                 {4, 2},      {4096, 64},       {65536, 256},   {1000000, 999},
                 {0xFF0000, 4087}, {123456789, 11076}, {INT_MAX, 46152}};
    for (const auto &c : cases) EXPECT_EQ(tarn_square_root0(c.v), c.root) << c.v;
    // Within the table's precision everywhere.
    for (int64_t v = 5; v <= INT_MAX; v = v * 3 + 1) {
        // v is 64-bit because the last v * 3 + 1 passes the 32-bit range before the loop ends.
        double want = std::sqrt(double(v));
        // The extra 1 serves small roots: for v = 5, one per cent of 2.236 leaves no room for a
        // whole number.
        EXPECT_NEAR(tarn_square_root0(int32_t(v)), want, want * 0.01 + 1) << v;
    }
}

// Components are cut, not rounded: 4 * 4096 / 5 is 3276.8 and becomes 3276. Past 2^31 the result
// is no longer of length 4096, and the expected values keep that.
TEST(GteMath, VectorNormal) {
    struct {
        tarn_svec3 in, out;
    } cases[] = {
        {{4096, 0, 0}, {4096, 0, 0}},
        {{3, 4, 0}, {2457, 3276, 0}},
        {{1, 0, 0}, {4096, 0, 0}},
        {{0, -1, 0}, {0, -4096, 0}},
        {{-5, 12, 0}, {-1575, 3780, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        // The squares' sum passes 2^31: it is an unsigned sum, read by the console as negative.
        {{-32768, -32768, -32768}, {-8192, -8192, -8192}},
        {{32767, 32767, 32767}, {4095, 4095, 4095}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.x << " " << c.in.y << " " << c.in.z);
        // Starting from 9 proves that a zero vector has zeros written for it.
        tarn_svec3 out{9, 9, 9};
        tarn_vector_normal_s(&c.in, &out);
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
        EXPECT_EQ(out.z, c.out.z);
    }
    for (int16_t k : {int16_t(7), int16_t(100), int16_t(5000), int16_t(-18000)}) {
        tarn_svec3 in{k, int16_t(-k / 2), int16_t(k / 3)}, out{};
        tarn_vector_normal_s(&in, &out);
        double len = std::sqrt(double(out.x) * out.x + double(out.y) * out.y + double(out.z) * out.z);
        EXPECT_NEAR(len, 4096, 40) << k;
    }
}

// It has to run before the table test, because the table is set for later calls too and is not
// taken back here. By default gtest runs the tests of a suite in the order they are defined.
TEST(GteMath, ArctangentWithoutTable) {
    for (const auto &c : k_ratan_cases) EXPECT_EQ(tarn_ratan2(c.y, c.x), c.angle) << c.y << " " << c.x;
    EXPECT_EQ(tarn_ratan2(1, 3), 210);  // round(atan2(1, 3) * 2048 / pi) = round(209.75)
}

TEST(GteMath, ArctangentWithTable) {
    std::vector<int16_t> table = synthetic_ratan_table();
    tarn_ratan2_set_table(table.data());
    for (const auto &c : k_ratan_cases) EXPECT_EQ(tarn_ratan2(c.y, c.x), c.angle) << c.y << " " << c.x;
    // Both index forms (small and large magnitudes) land near the exact angle all round.
    for (int step = 0; step < 64; step++) {
        double r = step * (2.0 * std::numbers::pi / 64) + 0.01;
        for (double scale : {1000.0, 1.5e9}) {
            int32_t y = int32_t(std::lround(std::sin(r) * scale));
            int32_t x = int32_t(std::lround(std::cos(r) * scale));
            // The exact angle is taken from the rounded coordinates, so rounding at scale 1000 is
            // not counted as an error of the function.
            double want = std::atan2(y, x) * 2048 / std::numbers::pi;
            // The remainder folds the difference into half a turn either way, so -2047 against
            // 2048 counts as 1 and not as 4095.
            double diff = std::remainder(tarn_ratan2(y, x) - want, 4096.0);
            EXPECT_LE(std::fabs(diff), 2.0) << y << " " << x;
        }
    }
}
