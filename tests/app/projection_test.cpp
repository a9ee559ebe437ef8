/*
 * Pins the projections to worked numbers: the console's fixed-point divide, the original and
 * overlay forms built on its limits, the enhanced form with a near plane, and the perspective view
 * that looks down minus z. Points go through a projection's own function pointers, and the results
 * are checked for screen position, depths and the behind and error flags. The original form keeps
 * converted integers of the last matrix, so one test changes a matrix in place. The perspective
 * view owns an allocation and has to be destroyed.
 */
#include "app/projection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Passes the projection's own user data back to its function, as every caller must. The result
// starts zeroed.
tarn_projected run(const tarn_projection &p, const tarn_mat4 &m, float x, float y, float z) {
    tarn_projected out{};
    p.project(&p, &m, &out, p.user, x, y, z);
    return out;
}

// Results are 16.16 fixed point, so 0x10000 is 1.0, and a quotient of 2 or more is held at
// 0x1ffff, as 384 / 192 shows. The last digit is the console's approximation: 384 / 193 is exactly
// 130392.87 and gives 130392, yet 384 / 1000 is 25165.82 and gives 25166. Neither plain truncation
// nor rounding matches both.
TEST(Projection, ConsoleDivideMatchesWorkedValues) {
    struct {
        uint32_t h, sz, want;
    } cases[] = {
        {1, 1, 0x10000}, {384, 384, 0x10000}, {384, 192, 0x1ffff}, {384, 193, 0x1FD58},
        {384, 1000, 0x624E}, {384, 0xffff, 0x180}, {384, 0, 0x1ffff}, {7, 0, 0x1ffff},
        {384, 0x10000 + 384, 0x10000},  // only the low 16 bits of sz count
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " / " << c.sz);
        EXPECT_EQ(tarn_gte_div(c.h, c.sz), c.want);
    }
}

TEST(Projection, OriginalFollowsTheConsole) {
    tarn_projection p = tarn_projection_original();
    tarn_mat4 id = mat_identity();

    // A point on the camera plane: SZ 0, the divide overflows.
    tarn_projected a = run(p, id, 10, 10, 0);
    EXPECT_EQ(a.sz, 0);
    EXPECT_EQ(a.otz, 0);
    EXPECT_EQ(a.behind, 1);
    EXPECT_EQ(a.flag_error, 1);
    EXPECT_EQ(a.view_depth, 0.0f);

    // An ordinary point: x 100 at depth 768 lands half way to the centre's 256.
    tarn_projected b = run(p, id, 100.7f, 50, 768);  // coordinates truncate toward zero
    // 100 * 384 / 768 is 50, added to the centre's 256; y gives 25 on top of 128.
    EXPECT_EQ(b.sx, 306.0f);
    EXPECT_EQ(b.sy, 153.0f);
    EXPECT_EQ(b.sz, 768);
    EXPECT_EQ(b.otz, 63);
    EXPECT_EQ(b.flag_error, 0);
    EXPECT_EQ(b.behind, 0);

    // Far: SZ saturates at 0xffff.
    tarn_projected c = run(p, mat_translate(0, 0, 74565.0f), 0, 0, 0);  // MAC3 = 0x12345
    EXPECT_EQ(c.sz, 0xffff);
    EXPECT_EQ(c.otz, 5455);
    EXPECT_EQ(c.flag_error, 1);

    // Beyond the screen's range: clamped to 1023, flagged, and the shift applies after the clamp.
    p.x_shift = 64;
    tarn_projected d = run(p, id, 10000, 0, 384);
    // At depth 384 the scale is 1, so x would be 10256; it is clamped to 1023 and then shifted by
    // 64. Shifting before the clamp would give 1023.
    EXPECT_EQ(d.sx, 1087.0f);
    EXPECT_EQ(d.flag_error, 1);
    p.x_shift = 0;

    // The projection distance: 0 and negative mean 384, 500 is used.
    tarn_projected h384 = run(p, id, 100, 0, 500);
    p.h = -3;
    EXPECT_EQ(run(p, id, 100, 0, 500).sx, h384.sx);
    // Depth 500 with distance 500 makes the scale 1, so x 100 lands at 256 + 100.
    p.h = 500;
    EXPECT_EQ(run(p, id, 100, 0, 500).sx, 356.0f);
}

// The point that gives depth 0 in the original form gives 1 here, while the flags stay set. This
// form has no matrix function, so callers must check for null before converting a matrix.
TEST(Projection, OverlayKeepsScreenDepthAboveZero) {
    tarn_projection p = tarn_projection_overlay();
    tarn_projected a = run(p, mat_identity(), 10, 10, 0);
    EXPECT_EQ(a.sz, 1);
    EXPECT_EQ(a.behind, 1);
    EXPECT_EQ(a.flag_error, 1);
    EXPECT_EQ(p.kind, 0);
    EXPECT_EQ(p.matrix, nullptr);
}

TEST(Projection, MatrixCacheFollowsEveryChange) {
    tarn_projection p = tarn_projection_original();
    tarn_mat4 m = mat_translate(0, 0, 768);
    EXPECT_EQ(run(p, m, 100, 0, 0).sx, 306.0f);
    // The matrix keeps its address and only its contents change, so a cache that compared pointers
    // would still answer 306. With x now 200 at half scale the result is 256 + 100.
    m.m[3] = 100;  // a new translation must not reuse the cached integers
    EXPECT_EQ(run(p, m, 100, 0, 0).sx, 356.0f);
    // The integer form projects the same as the float one.
    tarn_projection_im im;
    p.matrix(&m, &im);
    tarn_projected out{};
    p.project_im(&p, &im, &out, nullptr, 100, 0, 0);
    EXPECT_EQ(out.sx, 356.0f);
    EXPECT_EQ(tarn_projection_sz_im(&im, 0, 0, 0), 768);
    EXPECT_EQ(im.m[3], 100 * 4096);
    // Ties round to even when converting.
    tarn_mat4 t = mat_identity();
    // Both ties are needed: rounding half up would turn the first into 1, and truncation would
    // turn the second into 1.
    t.m[0] = 0.5f / 4096.0f;
    t.m[1] = 1.5f / 4096.0f;
    p.matrix(&t, &im);
    EXPECT_EQ(im.m[0], 0);
    EXPECT_EQ(im.m[1], 2);
}

TEST(Projection, EnhancedUsesTheNearPlane) {
    tarn_projection p = tarn_projection_enhanced();
    tarn_mat4 id = mat_identity();
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.near, 192.0f);

    tarn_projected a = run(p, id, 100, 50, 768);
    EXPECT_EQ(a.sx, 306.0f);
    EXPECT_EQ(a.sy, 153.0f);
    EXPECT_EQ(a.otz, 63);
    EXPECT_EQ(a.sz, 768);
    EXPECT_EQ(a.view_depth, 768.0f);
    EXPECT_EQ(a.flag_error, 0);

    // A point nearer than the plane is marked behind and its view depth is raised to the plane's
    // 192, which keeps the divide away from zero.
    tarn_projected near = run(p, id, 0, 0, 150);
    EXPECT_EQ(near.behind, 1);
    EXPECT_EQ(near.view_depth, 192.0f);

    // Exactly on the plane the two flags part: the behind test excludes 192, the error test
    // includes it.
    tarn_projected edge = run(p, id, 0, 0, 192);
    EXPECT_EQ(edge.behind, 0);
    EXPECT_EQ(edge.flag_error, 1);  // at or inside half the distance

    tarn_projected far = run(p, id, 0, 0, 1000000);
    EXPECT_EQ(far.otz, 65535);
    EXPECT_EQ(far.sz, 787188);
    EXPECT_EQ(far.flag_error, 1);

    // NaN fails every ordered comparison, so a range check that looks only for values outside the
    // limits would let it through unflagged.
    tarn_projected bad = run(p, id, NAN, 0, 500);
    EXPECT_EQ(bad.flag_error, 1);

    EXPECT_EQ(tarn_projection_sz_view(&p, 10), tarn_projection_sz_view(&p, 192));
    tarn_vec3 v;
    p.to_view(&p, &id, &v, 1, 2, 3);
    EXPECT_EQ(v.z, 3.0f);
    tarn_projection o = tarn_projection_enhanced_overlay();
    EXPECT_EQ(*(const float *)o.user, 384.0f);
}

TEST(Projection, PerspectiveLooksDownMinusZ) {
    tarn_projection p = tarn_projection_perspective_view(512, 256, 0.9f, 1, 2.0f);
    const tarn_perspective *b = (const tarn_perspective *)p.user;
    ASSERT_NE(b, nullptr);
    // The last argument divides fx, here by 2; the fourth is the near distance. A point at z -1
    // lies on that plane and still counts as in front, while z 0 is behind and its view depth is
    // raised to 1.
    EXPECT_FLOAT_EQ(b->fx, b->fy / 2);
    EXPECT_EQ(b->cx, 256.0f);
    tarn_mat4 id = mat_identity();
    tarn_projected a = run(p, id, 0, 0, -1);
    EXPECT_EQ(a.behind, 0);
    EXPECT_EQ(a.view_depth, 1.0f);
    EXPECT_EQ(a.otz, 65535);
    tarn_projected z0 = run(p, id, 0, 0, 0);
    EXPECT_EQ(z0.behind, 1);
    EXPECT_EQ(z0.view_depth, 1.0f);
    tarn_projected far = run(p, id, 0, 0, -87296.0f / 100);
    // The order value falls with distance here: 87296 / 872.96 is 100, and at depth 1 the quotient
    // is held at 65535.
    EXPECT_EQ(far.otz, 100);
    // Destroying frees the perspective and clears user, so b must not be read after this.
    tarn_projection_destroy(&p);
    EXPECT_EQ(p.user, nullptr);
    tarn_projection_destroy(&p);  // the second finds nothing to free
    tarn_projection_destroy(nullptr);

    // A near distance of 0 becomes 0.01, and a negative divisor leaves fx equal to fy.
    tarn_projection q = tarn_projection_perspective_view(512, 256, 0.9f, 0, -1);
    const tarn_perspective *c = (const tarn_perspective *)q.user;
    EXPECT_EQ(c->fx, c->fy);
    EXPECT_FLOAT_EQ(c->near, 0.01f);
    tarn_projection_destroy(&q);
}

}  // namespace
