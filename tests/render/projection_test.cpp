#include "render/projection.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

tarn_projected run(const tarn_projection &p, const tarn_mat4 &m, float x, float y, float z) {
    tarn_projected out{};
    p.project(&p, &m, &out, p.user, x, y, z);
    return out;
}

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
    EXPECT_EQ(d.sx, 1087.0f);
    EXPECT_EQ(d.flag_error, 1);
    p.x_shift = 0;

    // The projection distance: 0 and negative mean 384, 500 is used.
    tarn_projected h384 = run(p, id, 100, 0, 500);
    p.h = -3;
    EXPECT_EQ(run(p, id, 100, 0, 500).sx, h384.sx);
    p.h = 500;
    EXPECT_EQ(run(p, id, 100, 0, 500).sx, 356.0f);
}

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

    tarn_projected near = run(p, id, 0, 0, 150);
    EXPECT_EQ(near.behind, 1);
    EXPECT_EQ(near.view_depth, 192.0f);

    tarn_projected edge = run(p, id, 0, 0, 192);
    EXPECT_EQ(edge.behind, 0);
    EXPECT_EQ(edge.flag_error, 1);  // at or inside half the distance

    tarn_projected far = run(p, id, 0, 0, 1000000);
    EXPECT_EQ(far.otz, 65535);
    EXPECT_EQ(far.sz, 787188);
    EXPECT_EQ(far.flag_error, 1);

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
    EXPECT_EQ(far.otz, 100);
    tarn_projection_destroy(&p);
    EXPECT_EQ(p.user, nullptr);
    tarn_projection_destroy(&p);  // the second finds nothing to free
    tarn_projection_destroy(nullptr);

    tarn_projection q = tarn_projection_perspective_view(512, 256, 0.9f, 0, -1);
    const tarn_perspective *c = (const tarn_perspective *)q.user;
    EXPECT_EQ(c->fx, c->fy);
    EXPECT_FLOAT_EQ(c->near, 0.01f);
    tarn_projection_destroy(&q);
}

uint32_t g_seed = 1;
uint32_t next_random() {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8 ^ g_seed << 13;
}

float from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// Mostly ordinary scene values, then any bit pattern, the edges of the float range and the
// projection's own bounds (the near plane, h / 2, the depth clamp).
float random_value() {
    static const float edges[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN, FLT_MAX, -FLT_MAX, FLT_MIN,
                                  from_bits(1), from_bits(0x807fffffu), 192.0f, std::nextafter(192.0f, 0.0f),
                                  65535.0f, 65536.0f, 1e30f, -1e-30f, 1.0f, -1.0f};
    uint32_t kind = next_random() % 10;
    if (kind < 7) return ((float)(next_random() % 4000001) - 2000000.0f) / (float)(1 + next_random() % 1000);
    if (kind == 7) return from_bits(next_random() ^ next_random() << 16);
    return edges[next_random() % (sizeof edges / sizeof edges[0])];
}

// The same bits, except that a NaN matches any NaN: which operand's NaN an operation passes on is
// the compiler's choice of operand order in either form, and a NaN corner never enters a frame.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, 4) == 0; }

bool same(const tarn_projected &a, const tarn_projected &b) {
    return same(a.sx, b.sx) && same(a.sy, b.sy) && a.otz == b.otz && a.sz == b.sz && a.behind == b.behind &&
           a.flag_error == b.flag_error && same(a.view_depth, b.view_depth);
}

TEST(Projection, FusedFormGivesThePlainFormsBits) {
#if defined(__GNUC__) && defined(__x86_64__)
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no FMA instructions on this processor";
#else
    GTEST_SKIP() << "no FMA form on this target";
#endif
    tarn_projection_use_fma = 0;
    tarn_projection plain = tarn_projection_enhanced();
    tarn_projection_use_fma = 1;
    tarn_projection fused = tarn_projection_enhanced();
    ASSERT_NE(plain.project_view, fused.project_view) << "the fused form was not picked";
    ASSERT_NE(plain.to_view, fused.to_view);
    ASSERT_NE(plain.project, fused.project);
    g_seed = 77;
    int rounding_differs = 0;  // inputs where an unfused product and sum would round otherwise
    for (int i = 0; i < 100000; i++) {
        tarn_mat4 m;
        for (float &e : m.m) e = next_random() % 4 ? ((float)(next_random() % 20001) - 10000.0f) / 7919.0f : random_value();
        const float x = random_value(), y = random_value(), z = random_value();
        plain.h = fused.h = next_random() % 3 ? 0 : (int32_t)(next_random() % 1000);
        plain.x_shift = fused.x_shift = (int32_t)(next_random() % 5) - 2;
        rounding_differs += std::fma(m.m[0], x, y * m.m[1]) != m.m[0] * x + y * m.m[1];

        tarn_vec3 a{}, b{};
        plain.to_view(&plain, &m, &a, x, y, z);
        fused.to_view(&fused, &m, &b, x, y, z);
        ASSERT_TRUE(same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z)) << "to view, case " << i;

        tarn_projected pa{}, pb{};
        plain.project(&plain, &m, &pa, plain.user, x, y, z);
        fused.project(&fused, &m, &pb, fused.user, x, y, z);
        ASSERT_TRUE(same(pa, pb)) << "project, case " << i;

        const float vz = next_random() % 2 ? random_value() : 150.0f + (float)(next_random() % 100000) / 64.0f;
        pa = pb = tarn_projected{};
        plain.project_view(&plain, &pa, plain.user, x, y, vz);
        fused.project_view(&fused, &pb, fused.user, x, y, vz);
        ASSERT_TRUE(same(pa, pb)) << "project view, case " << i;
    }
    EXPECT_GT(rounding_differs, 1000);
}

}  // namespace
