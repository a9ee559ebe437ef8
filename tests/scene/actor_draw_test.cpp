// Actor drawing: planar shadow pieces (which bytes are tested and which drawn, vertex limits, the
// piece table), and the prop placed in the world, read back from the polygon dump.
#include "scene/actor_draw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scene/mesh_emit.h"
#include "scene/pose.h"
#include "script/content.h"
#include "gfx/gfx.h"
#include "support/poly_dump.h"
#include "writers/synth_dancer.h"

namespace {

void commit_none_content() {
    auto staged = std::make_unique<tarn_content>();
    memset(staged.get(), 0, sizeof(tarn_content));
    tarn_content_commit(staged.get());
}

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

// A hand-swap byte naming the node count shows nothing and hides nothing; one naming a node shows
// it and hides the hand's default.
TEST(ActorDraw, HandSwapNamingTheNodeCountChangesNothing) {
    auto staged = std::make_unique<tarn_content>();
    memset(staged.get(), 0, sizeof(tarn_content));
    tarn_character_def &c = staged->characters[0];
    strcpy(c.code, "HS");
    c.scale = 4096;
    c.hand_swaps[0] = {1, 1, 2};  // hand node 1 defaults to node 2
    c.hand_swap_count = 1;
    tarn_content_commit(staged.get());
    tw::bytes bytes = tw::dancer_mesh(3);
    std::unique_ptr<tarn_scene> scene{new tarn_scene};
    tarn_scene_init(scene.get());
    tarn_actor *a = &scene->dancers[0];
    ASSERT_TRUE(tarn_mesh_load(&a->mesh, bytes.data(), bytes.size()));
    strcpy(a->code, "HS");
    const tarn_mat4 view = mat_translate(0, 0, 1000);
    auto draw = [&] { return capture([&](tarn_gfx *g) { tarn_emit_actor(g, scene.get(), a, mat_identity(), nullptr, view); }); };
    const std::vector<dumped> plain = draw();
    ASSERT_FALSE(plain.empty());
    auto nodes_of = [](const std::vector<dumped> &polys) {
        std::vector<int> tags;
        for (const dumped &d : polys) tags.push_back(d.tag);
        return tags;
    };
    a->hand_swaps[1] = 3;
    EXPECT_EQ(nodes_of(draw()), nodes_of(plain));
    a->hand_swaps[1] = 1;  // node 1 shown (it already was), its default node 2 hidden
    std::vector<int> swapped = nodes_of(draw());
    EXPECT_LT(swapped.size(), plain.size());
    for (int tag : swapped) EXPECT_NE(tag, 102);
    tarn_mesh_free(&a->mesh);
    tarn_scene_free(scene.get());
    commit_none_content();
}

// A glTF body made by hand: one node, three triangles over six vertices (the third a shadow-node
// triangle), and one morph moving vertex 1 along x.
struct gltf_body {
    std::unique_ptr<tarn_scene> scene{new tarn_scene};
    tarn_actor *a;
    tarn_mesh_tri tris[3] = {};
    tarn_mesh_shade shades[6] = {};
    tarn_mesh_morph morph{1, 0, 60, 0, 0};
    explicit gltf_body(float shift = 0) {
        tarn_scene_init(scene.get());
        a = &scene->dancers[0];
        tarn_mesh &m = a->mesh;
        memset(&m, 0, sizeof m);
        m.gltf = 1;
        m.node_count = 1;
        m.nodes[0].world = mat_identity();
        m.nodes[0].parent = m.nodes[0].next_sibling = m.nodes[0].first_child = m.nodes[0].next_root = -1;
        m.nodes[0].kind = 1;
        for (int i = 0; i < 6; i++) shades[i] = {0, -4096, 0, 0x808080, 0, 0};
        m.shades = shades;
        m.shade_count = 6;
        const float at[3][3][3] = {{{0, 0, 0}, {100, 0, 0}, {0, 0, 100}},
                                   {{200, 0, 0}, {300, 0, 0}, {200, 0, 100}},
                                   {{-200, 0, 0}, {-100, 0, 0}, {-200, 0, 100}}};
        for (int t = 0; t < 3; t++) {
            for (int k = 0; k < 3; k++) {
                for (int x = 0; x < 3; x++) tris[t].pos[k][x] = at[t][k][x];
                tris[t].corner_node[k] = 0;
                tris[t].normal[k] = t < 2 ? 3 * t + k : -1;
            }
            tris[t].pos[1][0] += t == 0 ? shift : 0;
            tris[t].tex_slot = -1;
            tris[t].blend = -1;
            tris[t].r = 200;
            tris[t].double_sided = 1;
        }
        tris[2].flags = 1;
        m.tris = tris;
        m.tri_count = 3;
        m.morphs = &morph;
        m.morph_count = 1;
        m.morph_target_count = 1;
        a->float_posed = 1;
        for (tarn_mat4 &w : a->world) w = mat_identity();
    }
    ~gltf_body() {
        memset(&a->mesh, 0, sizeof a->mesh);  // nothing in it is owned
        tarn_scene_free(scene.get());
    }
};

TEST(ActorDraw, GltfShadowTakesItsShadowTrianglesOrItsBodyAndFollowsMorphs) {
    gltf_body b;
    auto corner = [&](float x, float z) {
        tarn_projected o{};
        b.scene->projection.project(&b.scene->projection, &down_view, &o, nullptr, x, 0, z);
        return o;
    };
    auto shadow = [&] {
        return capture([&](tarn_gfx *g) { tarn_emit_body_shadow(g, b.scene.get(), b.a, mat_identity(), down_view, 0, 0); });
    };
    // No shadow triangles: the body's two triangles, in list order.
    std::vector<dumped> got = shadow();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tag, 200);
    EXPECT_EQ(got[0].blend, 2);
    EXPECT_EQ(got[0].x[1], corner(100, 0).sx);
    EXPECT_EQ(got[1].x[0], corner(200, 0).sx);
    // Half of the morph: vertex 1 moves 30 along x, in the shadow and in the corner query.
    b.a->morph_weights[0] = 0.5f;
    b.a->morphs_valid = 1;
    got = shadow();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].x[1], corner(130, 0).sx);
    EXPECT_EQ(got[0].x[0], corner(0, 0).sx);
    // With shadow triangles only they are drawn.
    b.a->mesh.shadow_tri_count = 1;
    got = shadow();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].x[0], corner(-200, 0).sx);
    b.a->shadow_special = 1;
    EXPECT_TRUE(shadow().empty());
}

// Under the float projection the body's morph moves its corners exactly as a body whose vertex
// already sits there.
TEST(ActorDraw, GltfMorphOffsetsMoveTheEmittedBody) {
    gltf_body morphed, moved(30);
    morphed.a->morph_weights[0] = 0.5f;
    morphed.a->morphs_valid = 1;
    for (gltf_body *b : {&morphed, &moved}) b->scene->projection = tarn_projection_enhanced();
    const tarn_mat4 view = mat_translate(0, -50, 800);
    auto draw = [&](gltf_body &b) {
        return capture([&](tarn_gfx *g) { tarn_emit_actor(g, b.scene.get(), b.a, mat_identity(), nullptr, view); });
    };
    std::vector<dumped> got = draw(morphed), want = draw(moved);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); i++)
        for (int k = 0; k < got[i].n; k++) {
            EXPECT_FLOAT_EQ(got[i].x[k], want[i].x[k]) << i << " " << k;
            EXPECT_FLOAT_EQ(got[i].y[k], want[i].y[k]) << i << " " << k;
        }
    morphed.a->morphs_valid = 0;
    std::vector<dumped> still = draw(morphed);
    bool differs = false;
    for (size_t i = 0; i < still.size() && i < want.size(); i++)
        for (int k = 0; k < 3; k++) differs = differs || still[i].x[k] != want[i].x[k];
    EXPECT_TRUE(differs) << "without active morphs the body keeps its own vertex";
    EXPECT_EQ(tarn_mesh_morph_off, nullptr);
}

}  // namespace
