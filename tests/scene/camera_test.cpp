/*
 * Checks how camera records turn an eye, a target and a roll into a view matrix, by building the
 * same view along two paths and comparing them. One path goes through the camera record; the other
 * is either the integer console view, matched bit for bit, or the plain look-at with its rows
 * scaled. The region is global state that changes the x and y scale, so tests that set it put the
 * earlier one back before they end. The rest pins edge input: a zero direction, a vertical one,
 * non-finite or huge numbers, and null arguments.
 */
#include "scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/edition.h"

namespace {

// The camera and parameters come by value, so callers can pass temporaries although the builder
// wants pointers. A failed build is reported here but doesn't stop the test.
tarn_mat4 build(tarn_camera cam, tarn_camera_params p) {
    tarn_frame_view v = {};
    EXPECT_EQ(tarn_camera_build(&v, &cam, &p), 1);
    return v.matrix;
}

tarn_camera original(uint8_t mode) {
    tarn_camera c = tarn_camera_original();
    c.original = mode;
    return c;
}

// Each list must hold three values, since the copies fill fixed arrays of three.
tarn_mat4 console_view(std::initializer_list<int32_t> eye, std::initializer_list<int32_t> target, int32_t roll) {
    int32_t e[3], t[3];
    std::copy(eye.begin(), eye.end(), e);
    std::copy(target.begin(), target.end(), t);
    tarn_gte_matrix g;
    tarn_camera_gte_view(e, t, roll, &g);
    return tarn_gte_to_mat4(g);
}

// Exact equality with no tolerance, so a NaN on either side fails too.
void expect_same(const tarn_mat4 &a, const tarn_mat4 &b) {
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.m[i], b.m[i]) << i;
}

TEST(Camera, EyeOnTheTargetGivesZeroRowsWithoutNan) {
    tarn_camera_params p = {{5, 6, 7}, {5, 6, 7}, 30};
    for (tarn_camera cam : {tarn_camera_lookat(), original(0), original(1)}) {
        tarn_mat4 m = build(cam, p);
        for (float v : m.m) EXPECT_TRUE(std::isfinite(v));
        // Mode 1 is held only to finite values here, not to zero rows.
        if (cam.original == 1) continue;
        for (int i = 0; i < 12; i++) EXPECT_EQ(m.m[i], 0.0f) << i;
        EXPECT_EQ(m.m[15], 1.0f);
    }
    // Starts at ones so that a forward call that wrote nothing would fail.
    float f[3] = {1, 1, 1};
    tarn_camera cam = tarn_camera_lookat();
    cam.forward(&cam, &p, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[2], 0.0f);
}

TEST(Camera, StraightUpAndDownTakeTheRightVectorFromZ) {
    struct {
        float ty;
        float right_x, forward_y;
    } cases[] = {{500, -1, 1}, {-500, 1, -1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.ty);
        // With the target above, forward is (0, 1, 0) and z x forward is (-1, 0, 0); below, both
        // signs flip. The y axis can't serve here, as its cross product with a vertical forward is
        // zero.
        tarn_mat4 m = build(tarn_camera_lookat(), {{0, 0, 0}, {0, c.ty, 0}, 0});
        EXPECT_FLOAT_EQ(m.m[0], c.right_x);
        EXPECT_FLOAT_EQ(m.m[1], 0);
        EXPECT_FLOAT_EQ(m.m[6], 1);  // up = forward x right = (0, 0, 1) both ways
        EXPECT_FLOAT_EQ(m.m[9], c.forward_y);
    }
}

TEST(Camera, RollsRoundInTheConsoleLookAndTruncateInTheLookAt) {
    tarn_camera_params p = {{0, 0, 0}, {100, 50, 1000}, 0};
    tarn_camera_params small = p, neg = p;
    small.roll = 0.04f;
    neg.roll = -0.05f;
    expect_same(build(original(1), small), build(original(1), p));
    expect_same(build(original(1), neg), console_view({0, 0, 0}, {100, 50, 1000}, -1));
    // Shows that a roll of -1 step does change the matrix; without this, the match above could not
    // tell rounding from truncation.
    tarn_mat4 a = build(original(1), neg), b = build(original(1), p);
    int differ = 0;
    for (int i = 0; i < 12; i++) differ += a.m[i] != b.m[i];
    EXPECT_GT(differ, 0);
    expect_same(build(tarn_camera_lookat(), small), build(tarn_camera_lookat(), p));
    expect_same(build(tarn_camera_lookat(), neg), build(tarn_camera_lookat(), p));
}

TEST(Camera, EditionRowRatios) {
    tarn_region before = tarn_region_get();
    tarn_camera_params p = {{100, -200, 300}, {400, -100, -50}, 12};
    struct {
        tarn_region region;
        float stretch, zoom;
    } cases[] = {{TARN_REGION_PAL, 1.50146484375f, 1.0f}, {TARN_REGION_NTSC, 1.60009765625f, 16.0f / 15.0f}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.region);
        tarn_region_set(c.region);
        EXPECT_EQ(tarn_orig_x_stretch(), c.stretch);
        EXPECT_EQ(tarn_orig_y_zoom(), c.zoom);
        tarn_mat4 plain = build(tarn_camera_lookat(), p), orig = build(original(0), p);
        // Running to the fourth column covers the translation, which scales with its row.
        for (int i = 0; i < 4; i++) {
            EXPECT_FLOAT_EQ(orig.m[i], plain.m[i] * c.stretch);
            EXPECT_FLOAT_EQ(orig.m[4 + i], plain.m[4 + i] * c.zoom);
            EXPECT_FLOAT_EQ(orig.m[8 + i], plain.m[8 + i]);
        }
    }
    tarn_region_set(before);
}

TEST(Camera, ConsoleViewStretchTruncatesTowardZero) {
    tarn_region before = tarn_region_get();
    tarn_region_set(TARN_REGION_PAL);
    // Looking along +z from x = -1: a half turn about z, so the translation x is -1 before the
    // stretch; -1 x 6150 / 4096 is -1.5, which the console's division makes -1.
    int32_t eye[3] = {-1, 0, 0}, target[3] = {-1, 0, 1};
    tarn_gte_matrix g;
    tarn_camera_gte_view(eye, target, 0, &g);
    EXPECT_EQ(g.m[0], -6150);
    EXPECT_EQ(g.m[4], -4096);
    // Rounding down would give -2 here.
    EXPECT_EQ(g.t[0], -1);
    tarn_mat4 m = build(original(1), {{-1, 0, 0}, {-1, 0, 1}, 0});
    // The translation stays in whole units, while the rotation entries are divided by 4096.
    EXPECT_FLOAT_EQ(m.m[3], -1);
    EXPECT_FLOAT_EQ(m.m[0], -6150 / 4096.0f);
    tarn_region_set(before);
}

TEST(Camera, OutsideValuesAreMadeFiniteAndClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    tarn_camera_params p = {{nan, 0, inf}, {1e20f, -1e20f, 5.4f}, nan};
    // Non-finite values read 0; finite values past 32 bits are clamped.
    expect_same(build(original(1), p), console_view({0, 0, 0}, {INT32_MAX, INT32_MIN, 5}, 0));
    tarn_camera_params big = {{0, 0, 0}, {10, 20, 30}, 1e30f};
    expect_same(build(original(1), big), console_view({0, 0, 0}, {10, 20, 30}, INT32_MAX));
    // The y of 2.5 tells the rules apart: rounding halves away from zero would make it 3, not 2.
    tarn_camera_params q = {{1.5f, 2.5f, -3.5f}, {10, 20, 30}, 0};  // halves round to even
    expect_same(build(original(1), q), console_view({2, 2, -4}, {10, 20, 30}, 0));
    // The loop's reference to the member array keeps the temporary matrix alive until the loop
    // ends.
    for (float v : build(tarn_camera_lookat(), big).m) EXPECT_TRUE(std::isfinite(v));
}

// A global, because the destroy hook below captures nothing.
int destroyed = 0;

TEST(Camera, RecordOperations) {
    tarn_frame_view v = {};
    tarn_camera cam = tarn_camera_lookat();
    EXPECT_EQ(tarn_camera_build(&v, &cam, nullptr), 0);
    tarn_camera_params p = {{1, 2, 3}, {4, 5, 6}, 7};
    EXPECT_EQ(tarn_camera_build(&v, nullptr, &p), 0);
    EXPECT_EQ(v.params.roll, 7);  // copied even without a camera
    cam.destroy = [](tarn_camera *, void *user) { destroyed = *(int *)user; };
    int token = 42;
    cam.user = &token;
    cam.original = 1;
    // The hook must get the user pointer before the record is cleared, or 42 would not arrive.
    // Clearing drops the build function and the user pointer but keeps the mode.
    tarn_camera_destroy(&cam);
    EXPECT_EQ(destroyed, 42);
    EXPECT_EQ(cam.build, nullptr);
    EXPECT_EQ(cam.user, nullptr);
    EXPECT_EQ(cam.original, 1);
    tarn_camera_destroy(nullptr);
    tarn_mat4 id = tarn_camera_view(nullptr);
    EXPECT_EQ(id.m[0], 1.0f);
}

}  // namespace
