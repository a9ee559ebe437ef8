// Stage meshes from GLB models of the test kit: the scene order, node kinds, points, materials
// and the node and scene limits.
#include "model/gltf_mesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/core.h"
#include "writers/glb.h"

namespace {

// Each test builds a GLB file in memory, reads it and converts it to a mesh, then compares nodes,
// triangles, points or error text with hand-worked values. The stage constructor does the reading,
// and build does the conversion with the scale and image arrays a test picks. Build can run again
// on the same parsed model because it first frees what the last build left. The destructor
// releases the mesh contents before the mesh record, then the parsed model.
struct stage {
    tarn_gltf g{};
    tarn_mesh *m = static_cast<tarn_mesh *>(tarn_calloc(1, sizeof(tarn_mesh)));
    char err[160] = "";
    explicit stage(const tw::bytes &b) {
        char e[300];
        EXPECT_TRUE(tarn_gltf_read(&g, b.data(), b.size(), e, sizeof e)) << e;
    }
    int build(float scale = 1.0f, const int32_t *slots = nullptr, const int32_t *w = nullptr, const int32_t *h = nullptr) {
        tarn_mesh_free(m);
        return tarn_mesh_from_gltf(m, &g, slots, w, h, err, sizeof err, scale);
    }
    ~stage() {
        tarn_mesh_free(m);
        tarn_free(m);
        tarn_gltf_free(&g);
    }
};

// count nodes: node i > 0 is a child of (i - 1) / 2 when tree, else all are roots of one scene.
std::string tree_nodes(int count, int scene_nodes) {
    // Only node 0 is listed as a scene root, so every other node has to be reached through
    // children.
    std::string s = "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[";
    for (int i = 0; i < count; i++) {
        s += i ? ",{" : "{";
        s += "\"name\":\"n" + std::to_string(i) + "\"";
        std::string kids;
        // Children at or past scene_nodes are not linked, so those nodes are in the file but
        // outside the scene. With 1025 and 3, node 0 gets children 1 and 2, and nodes 3 to 1024
        // have no parent.
        for (int c : {2 * i + 1, 2 * i + 2})
            if (c < scene_nodes) kids += (kids.empty() ? "" : ",") + std::to_string(c);
        if (!kids.empty()) s += ",\"children\":[" + kids + "]";
        s += "}";
    }
    return s + "]";
}

TEST(GltfMesh, BuildsTheKitStage) {
    stage s(tw::glb_stage());
    int32_t slots[64], w[64], h[64];
    for (int i = 0; i < 64; i++) slots[i] = w[i] = h[i] = 0;
    // Entry 0 sends the first image to slot 5 with size 16 x 8. The sizes turn texture coordinates
    // into texels, so a coordinate of 1 reads 16 in u and 8 in v below.
    slots[0] = 5;
    w[0] = 16;
    h[0] = 8;
    uint32_t gen = tarn_mesh_generation;
    ASSERT_TRUE(s.build(1.0f, slots, w, h)) << s.err;
    EXPECT_NE(tarn_mesh_generation, gen);
    const tarn_mesh &m = *s.m;
    ASSERT_EQ(m.node_count, 3);
    EXPECT_EQ(m.gltf, 1);
    EXPECT_EQ(m.nodes[0].kind, 1);
    EXPECT_EQ(m.nodes[1].kind, 1);
    EXPECT_EQ(m.nodes[2].kind, 3);
    EXPECT_EQ(m.nodes[1].parent, 0);
    EXPECT_EQ(m.nodes[0].first_child, 1);
    EXPECT_EQ(m.nodes[1].next_sibling, 2);
    EXPECT_FLOAT_EQ(m.gltf_local[1].m[3], 2.0f);
    EXPECT_FLOAT_EQ(m.nodes[1].world.m[3], 2.0f);
    ASSERT_EQ(m.tri_count, 3);
    // Corners in the order i0, i2, i1 of the quad's first triple (0, 1, 2).
    const tarn_mesh_tri &t = m.tris[0];
    EXPECT_FLOAT_EQ(t.pos[1][0], 4.0f);
    EXPECT_FLOAT_EQ(t.pos[1][2], 4.0f);
    EXPECT_FLOAT_EQ(t.pos[2][2], -4.0f);
    EXPECT_EQ(t.tex_slot, 5);
    EXPECT_FLOAT_EQ(t.u[1], 16.0f);
    EXPECT_FLOAT_EQ(t.v[1], 8.0f);
    EXPECT_EQ(t.normal[0], -1);
    EXPECT_EQ(t.blend, 0);
    EXPECT_EQ(t.double_sided, 1);
    // Corner colours (1,1,1), (1,0,0), (0,1,0): each channel's mean times 128, rounded.
    EXPECT_EQ(t.r, 85);
    EXPECT_EQ(t.g, 85);
    // Blue is lit at one corner of three: 128 / 3 = 42.67 rounds to 43, while red and green have
    // two, 85.33, giving 85.
    EXPECT_EQ(t.b, 43);
    // The pillar has no material: untextured white, opaque, single-sided.
    const tarn_mesh_tri &p = m.tris[2];
    EXPECT_EQ(p.node, 1);
    EXPECT_EQ(p.tex_slot, -1);
    EXPECT_EQ(p.r, 128);
    EXPECT_EQ(p.blend, -1);
    EXPECT_EQ(p.double_sided, 0);
    int16_t pts[8][4];
    ASSERT_EQ(tarn_mesh_points(&m, 2, pts, 8), 4);
    EXPECT_EQ(pts[1][0], 3);
    EXPECT_EQ(pts[1][1], 4);
    EXPECT_EQ(pts[1][2], -3);
    // Without image arrays no triangle is textured and texture coordinates read 0.
    ASSERT_TRUE(s.build());
    EXPECT_EQ(s.m->tris[0].tex_slot, -1);
    EXPECT_FLOAT_EQ(s.m->tris[0].u[1], 0.0f);
}

TEST(GltfMesh, ScaleMultipliesPositionsAndTranslations) {
    stage s(tw::glb_stage());
    ASSERT_TRUE(s.build(0.5f)) << s.err;
    EXPECT_FLOAT_EQ(s.m->gltf_local[1].m[3], 1.0f);
    // The matrix diagonal stays 1 because the scale is already in the positions and translations;
    // in the matrix too it would count twice.
    EXPECT_FLOAT_EQ(s.m->gltf_local[1].m[0], 1.0f);
    EXPECT_FLOAT_EQ(s.m->gltf_local[1].m[5], 1.0f);
    EXPECT_FLOAT_EQ(s.m->tris[0].pos[0][0], -2.0f);
    int16_t pts[4][4];
    tarn_mesh_points(s.m, 2, pts, 4);
    EXPECT_EQ(pts[0][1], 2);
    // Halves round away from zero: -3 x 0.5 = -1.5 gives -2.
    EXPECT_EQ(pts[0][0], -2);
}

TEST(GltfMesh, NodeKindsByName) {
    tw::glb_builder b;
    int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    std::string mesh = "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}]}]";
    // The lower-case prefix "points" makes a mesh node a point set, and the capital P leaves it an
    // ordinary mesh. A node with no mesh, or with index 4 where one mesh exists, becomes kind 0
    // and does not fail the build.
    stage s(tw::glb_file(b, "\"nodes\":[{\"name\":\"pointsABC\",\"mesh\":0},{\"name\":\"Points\",\"mesh\":0},"
                            "{\"name\":\"empty\"},{\"name\":\"bad\",\"mesh\":4}]," + mesh));
    ASSERT_TRUE(s.build()) << s.err;
    EXPECT_EQ(s.m->nodes[0].kind, 3);
    EXPECT_EQ(s.m->nodes[1].kind, 1);
    EXPECT_EQ(s.m->nodes[2].kind, 0);
    EXPECT_EQ(s.m->nodes[3].kind, 0);
    // Only "Points" adds a triangle; "pointsABC" shares the mesh but gives its three vertices as
    // points.
    EXPECT_EQ(s.m->tri_count, 1);
    EXPECT_EQ(s.m->point_count[0], 3);
}

TEST(GltfMesh, OnlyTheChosenScene) {
    stage s(tw::glb_file(tw::glb_builder().json("\"scene\":1,\"scenes\":[{\"nodes\":[0]},{\"nodes\":[2,1,2]}],"
                                                "\"nodes\":[{},{\"children\":[3]},{},{}]"),
                         {}));
    ASSERT_TRUE(s.build()) << s.err;
    // Node 2 listed twice is recorded once; node 0 is not in the scene.
    int32_t order[8];
    ASSERT_EQ(tarn_mesh_gltf_order(&s.g, order, 8), 3);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 3);
    EXPECT_EQ(s.m->node_count, 3);
    // Mesh nodes are numbered by their place in the order, not by glTF index: glTF nodes 2, 1, 3
    // become 0, 1, 2, so this is glTF node 3 under glTF node 1.
    EXPECT_EQ(s.m->nodes[2].parent, 1);
    EXPECT_EQ(s.m->nodes[0].next_root, 1);
}

TEST(GltfMesh, SceneOrderAndLimits) {
    stage forty(tw::glb_file(tw::glb_builder().json(tree_nodes(40, 40)), {}));
    int32_t all[128], first[16];
    ASSERT_EQ(tarn_mesh_gltf_order(&forty.g, all, 128), 40);
    // A smaller buffer cuts the walk short without changing its order.
    ASSERT_EQ(tarn_mesh_gltf_order(&forty.g, first, 16), 16);
    for (int i = 0; i < 16; i++) EXPECT_EQ(first[i], all[i]) << i;
    // Depth first: 0, 1, 3, 7, 15, 31, 32, 16, ...
    EXPECT_EQ(all[1], 1);
    EXPECT_EQ(all[4], 15);
    EXPECT_EQ(all[6], 32);
    ASSERT_TRUE(forty.build()) << forty.err;
    EXPECT_EQ(forty.m->node_count, 40);

    // All 200 nodes are reachable. The order stops at 128, but the build refuses the scene instead
    // of dropping the rest.
    stage big(tw::glb_file(tw::glb_builder().json(tree_nodes(200, 200)), {}));
    EXPECT_EQ(tarn_mesh_gltf_order(&big.g, all, 500), 128);
    EXPECT_EQ(big.build(), 0);
    EXPECT_STREQ(big.err, "more than 128 nodes in the scene");

    // The scene reaches just three nodes, so this limit counts the nodes in the file.
    stage many(tw::glb_file(tw::glb_builder().json(tree_nodes(1025, 3)), {}));
    EXPECT_EQ(many.build(), 0);
    EXPECT_STREQ(many.err, "more than 1024 glTF nodes");

    // Root indices 7 and -1 lie outside the one-node array and are skipped, which leaves the scene
    // empty.
    stage none(tw::glb_file(tw::glb_builder().json("\"scenes\":[{\"nodes\":[7,-1]}],\"nodes\":[{}]"), {}));
    EXPECT_EQ(none.build(), 0);
    EXPECT_STREQ(none.err, "no nodes in the scene");
    stage empty(tw::glb_file(tw::glb_builder().json("\"nodes\":[]"), {}));
    EXPECT_EQ(empty.build(), 0);
    EXPECT_STREQ(empty.err, "no nodes in the scene");
}

}  // namespace
