// Actor drawing: planar shadow pieces (which bytes are tested and which drawn, vertex limits, the
// piece table), and the prop placed in the world, read back from the polygon dump.
#include "app/actor_draw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/pose.h"
#include "gfx/gfx.h"
#include "support/poly_dump.h"
#include "writers/synth_dancer.h"

namespace {

using dumped = tt::dumped_poly;

template <typename F>
std::vector<dumped> capture(F draw) { return tt::poly_dump_polys(draw); }

// Looking straight down onto the floor from 1000 units above: world x goes right, z goes down the
// screen.
const tarn_mat4 down_view = mat_mul(mat_translate(0, 0, 1000), mat_rotate_ps1(-1024, 0, 0));

struct shadow_actor {
    tw::bytes bytes;
    std::unique_ptr<tarn_scene> scene{new tarn_scene};
    tarn_actor *a;
    std::vector<int> pieces;  // node numbers of the kind-4 nodes
    shadow_actor(int piece_count, uint32_t verts) {
        std::vector<tw::mesh_node> n = tw::dancer_nodes(1, piece_count);
        for (int k = 0; k < piece_count; k++) n[size_t(1 + k)].shadow_verts = verts, n[size_t(1 + k)].shadow_tris = 2,
                                                 n[size_t(1 + k)].shadow_quads = 2;
        bytes = tw::disc_mesh(n);
        tarn_scene_init(scene.get());
        a = &scene->dancers[0];
        EXPECT_TRUE(tarn_mesh_load(&a->mesh, bytes.data(), bytes.size()));
        for (int i = 0; i < a->mesh.node_count; i++)
            if (a->mesh.nodes[i].kind == 4) pieces.push_back(i);
        for (int k = 0; k < piece_count && k < TARN_ACTOR_SHADOWS; k++) a->shadow_nodes[k] = 0;
        a->shadow_count = piece_count;
        a->float_posed = 1;  // posed at the identity: vertices stay where they are
        for (tarn_mat4 &w : a->world) w = mat_identity();
    }
    ~shadow_actor() {
        tarn_mesh_free(&a->mesh);
        tarn_scene_free(scene.get());
    }
    uint8_t *block(int piece) { return bytes.data() + a->mesh.nodes[pieces[size_t(piece)]].data; }
    void vertex(int piece, int v, int16_t x, int16_t z) {
        uint8_t *p = block(piece) + 76 + 8 * v;
        memcpy(p, &x, 2);
        memset(p + 2, 0, 2);
        memcpy(p + 4, &z, 2);
    }
    void prim(int piece, int k, std::array<uint8_t, 4> b) {
        uint32_t verts;
        memcpy(&verts, block(piece) + 16, 4);
        memcpy(block(piece) + 76 + 8 * verts + 8 * k, b.data(), 4);
    }
    std::vector<dumped> draw() {
        return capture([&](tarn_gfx *g) { tarn_emit_body_shadow(g, scene.get(), a, mat_identity(), down_view, 0, 0); });
    }
};

TEST(ActorDraw, ShadowPrimitivesTestBytesOneToThree) {
    shadow_actor s(1, 4);
    s.vertex(0, 0, 0, 0);
    s.vertex(0, 1, 100, 0);
    s.vertex(0, 2, 100, 100);
    s.vertex(0, 3, 0, 100);
    // Find which turn of bytes 1, 2, 3 counts as facing: try a triangle each way.
    s.prim(0, 0, {9, 0, 1, 2});
    s.prim(0, 1, {9, 2, 1, 0});
    s.prim(0, 2, {0, 0, 0, 0});
    s.prim(0, 3, {0, 0, 0, 0});
    auto got = s.draw();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].n, 3);
    EXPECT_EQ(got[0].blend, 2);
    EXPECT_EQ(got[0].depth0, 65504);
    EXPECT_EQ(got[0].rgb[0], 0x303030U);
    EXPECT_EQ(got[0].tag, 200);
    // Drawn in the order of bytes 1, 2, 3 of whichever triangle was drawn.
    bool forward_is_012 = true;
    float x0 = got[0].x[0], y0 = got[0].y[0];
    auto corner = [&](int v) {
        tarn_projected o{};
        s.scene->projection.project(&s.scene->projection, &down_view, &o, nullptr, v == 1 || v == 2 ? 100.f : 0.f, 0,
                                    v >= 2 ? 100.f : 0.f);
        return o;
    };
    if (!(x0 == corner(0).sx && y0 == corner(0).sy)) forward_is_012 = false;
    // A quad is tested with bytes 1, 2, 3 and drawn 3, 0, 1, 2.
    std::array<uint8_t, 4> fwd = forward_is_012 ? std::array<uint8_t, 4>{3, 0, 1, 2} : std::array<uint8_t, 4>{1, 2, 1, 0};
    s.prim(0, 0, {0, 0, 0, 0});
    s.prim(0, 1, {0, 0, 0, 0});
    s.prim(0, 2, fwd);
    got = s.draw();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].n, 4);
    int order[4] = {fwd[3], fwd[0], fwd[1], fwd[2]};
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(got[0].x[k], corner(order[k]).sx) << k;
        EXPECT_EQ(got[0].y[k], corner(order[k]).sy) << k;
    }
    // Byte 0 takes no part in the test: with bytes 0, 1, 2 degenerate the quad still draws.
    ASSERT_TRUE(forward_is_012);
    s.prim(0, 2, {1, 0, 1, 2});
    EXPECT_EQ(s.draw().size(), 1u);
    // The same quad with bytes 1, 2, 3 turned the other way is not drawn, whatever byte 0 says.
    s.prim(0, 2, {fwd[0], fwd[3], fwd[2], fwd[1]});
    EXPECT_TRUE(s.draw().empty());
    // A corner index beyond the piece's vertices skips the primitive.
    s.prim(0, 2, {fwd[0], fwd[1], fwd[2], 4});
    EXPECT_TRUE(s.draw().empty());
}

TEST(ActorDraw, ShadowPieceLimits) {
    // 257 vertices: skipped; 256: drawn.
    for (uint32_t verts : {256u, 257u}) {
        shadow_actor s(1, verts);
        for (int k = 0; k < 4; k++) s.prim(0, k, {0, 0, 0, 0});
        s.vertex(0, 0, 0, 0);
        s.vertex(0, 1, 100, 0);
        s.vertex(0, 2, 100, 100);
        s.prim(0, 0, {9, 0, 1, 2});
        s.prim(0, 1, {9, 2, 1, 0});
        EXPECT_EQ(s.draw().size(), verts == 256 ? 1u : 0u) << verts;
    }
    // Five pieces and a table of three: only the first three in file order.
    shadow_actor s(5, 3);
    for (int p = 0; p < 5; p++) {
        s.vertex(p, 0, 0, 0);
        s.vertex(p, 1, 100, 0);
        s.vertex(p, 2, 100, 100);
        s.prim(p, 0, {9, 0, 1, 2});
        s.prim(p, 1, {9, 2, 1, 0});
        s.prim(p, 2, {0, 0, 0, 0});
        s.prim(p, 3, {0, 0, 0, 0});
    }
    s.a->shadow_count = 3;
    auto got = s.draw();
    ASSERT_EQ(got.size(), 3u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(got[size_t(k)].tag, 200 + k);
    // A special shadow is never drawn.
    s.a->shadow_special = 1;
    EXPECT_TRUE(s.draw().empty());
}

TEST(ActorDraw, PropAtTheOriginIsTheRestPose) {
    tw::bytes mesh = tw::dancer_mesh(3);
    tarn_mesh m{};
    ASSERT_TRUE(tarn_mesh_load_scaled(&m, mesh.data(), mesh.size(), 1.0f));  // props load at scale 1
    tarn_mat4 out[TARN_MESH_NODES];
    float one[3] = {1, 1, 1};
    tarn_prop_pose(&m, 0, mat_identity(), one, out, 0);
    for (int i = 0; i < m.node_count; i++) {
        tarn_mat4 rest = m.nodes[i].world;
        for (int k = 0; k < 12; k++) EXPECT_NEAR(out[i].m[k], rest.m[k], 1e-3) << i << " " << k;
    }
    tarn_mesh_free(&m);
}

}  // namespace
