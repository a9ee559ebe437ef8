#include "model/mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "util/core.h"
#include "writers/damage.h"
#include "writers/disc_mesh.h"

namespace {

// The record is large; each test gets its own on the heap and frees it.
struct loaded {
    std::unique_ptr<tarn_mesh> m{new tarn_mesh()};
    tw::bytes data;
    int ok = 0;
    explicit loaded(tw::bytes b, float scale = 0.375f) : data(std::move(b)) {
        ok = tarn_mesh_load_scaled(m.get(), data.data(), data.size(), scale);
    }
    ~loaded() { tarn_mesh_free(m.get()); }
};

std::vector<tarn_mesh_face> faces_of(const tarn_mesh *m, const tarn_mat4 *mats = nullptr,
                                     const tarn_mesh_tex *tex = nullptr, int *count = nullptr) {
    std::vector<tarn_mesh_face> out;
    int n = tarn_mesh_faces(
        m, mats, tex, nullptr,
        [](const tarn_mesh_face *f, void *u) { ((std::vector<tarn_mesh_face> *)u)->push_back(*f); }, &out);
    if (count) *count = n;
    return out;
}

std::vector<tw::mesh_node> empty_roots(int n) {
    std::vector<tw::mesh_node> nodes;
    nodes.resize(size_t(n));
    for (int i = 0; i + 1 < n; i++) nodes[size_t(i)].next_root = i + 1;
    return nodes;
}

TEST(DiscMesh, NodeCountBounds) {
    struct {
        int nodes;
        int64_t word;
        int ok;
    } cases[] = {{1, 0, 0}, {1, 129, 0}, {128, -1, 1}, {1, -1, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.word);
        loaded l(tw::disc_mesh(empty_roots(c.nodes), c.word));
        EXPECT_EQ(l.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(l.m->order_count, c.nodes);
        }
    }
    // A count whose headers run past the data fails too.
    tw::bytes b = tw::disc_mesh(empty_roots(2));
    tw::set32le(b, 0, 100);
    loaded l(b);
    EXPECT_EQ(l.ok, 0);
}

TEST(DiscMesh, LoopingRootChainAndNodesReachedTwiceAreReadOnce) {
    auto nodes = empty_roots(3);
    nodes[2].next_root = 0;  // 0 -> 1 -> 2 -> 0 ...
    nodes[0].child = 1;      // node 1 is also a child of node 0
    nodes[1].parent = 0;
    loaded l(tw::disc_mesh(nodes));
    ASSERT_EQ(l.ok, 1);
    ASSERT_EQ(l.m->order_count, 3);
    EXPECT_EQ(l.m->order[0], 0);
    EXPECT_EQ(l.m->order[1], 1);
    EXPECT_EQ(l.m->order[2], 2);
    EXPECT_EQ(tarn_mesh_root_node(l.m.get(), 4), 1);  // at most node count + 1 steps
    EXPECT_EQ(tarn_mesh_root_node(l.m.get(), 5), -1);
    EXPECT_EQ(tarn_mesh_root_node(l.m.get(), -1), -1);
}

TEST(DiscMesh, SiblingIsReadBeforeFirstChild) {
    std::vector<tw::mesh_node> nodes(4);
    nodes[0].child = 1;
    nodes[0].sibling = 3;  // a root's sibling is taken before its child
    nodes[1].parent = 0;
    nodes[1].sibling = 2;
    nodes[2].parent = 0;
    nodes[3].trans = {1, 2, 3};
    loaded l(tw::disc_mesh(nodes));
    ASSERT_EQ(l.ok, 1);
    std::vector<int> order(l.m->order, l.m->order + l.m->order_count);
    EXPECT_EQ(order, (std::vector<int>{0, 3, 1, 2}));
    EXPECT_EQ(l.m->nodes[3].trans[2], 3);
}

TEST(DiscMesh, InstanceDrawsItsTargetUnderItsOwnNode) {
    auto nodes = empty_roots(6);
    nodes[2].kind = 1;
    nodes[2].object.verts = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    nodes[2].object.slots[0] = {tw::face({0, 1, 2}, {0})};
    nodes[5].kind = 2;
    nodes[5].reference = -3;
    loaded l(tw::disc_mesh(nodes));
    ASSERT_EQ(l.ok, 1);
    EXPECT_EQ(l.m->nodes[5].instance, 2);
    std::vector<tarn_mat4> mats(6, mat_identity());
    mats[5] = mat_translate(1000, 0, 0);
    auto f = faces_of(l.m.get(), mats.data());
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].node, 2);
    EXPECT_EQ(f[1].node, 5);
    for (int k = 0; k < 3; k++) EXPECT_EQ(f[1].corner_node[k], 5);
    EXPECT_FLOAT_EQ(f[1].world[2][0], 1007);
    EXPECT_FLOAT_EQ(f[1].local[2][0], 7);
    EXPECT_FLOAT_EQ(f[0].world[2][0], 7);
}

TEST(DiscMesh, ImportedCornersResolveToTheExporterOrDropTheFace) {
    loaded l(tw::disc_mesh_sample());
    ASSERT_EQ(l.ok, 1);
    std::vector<tarn_mesh_face> node1;
    for (auto &f : faces_of(l.m.get()))
        if (f.node == 1) node1.push_back(f);
    // Face 0 imports its third corner from node 0's vertex 3; face 1 names a slot with no import.
    ASSERT_EQ(node1.size(), 1u);
    EXPECT_EQ(node1[0].number, 0);
    EXPECT_EQ(node1[0].corner_node[0], 1);
    EXPECT_EQ(node1[0].corner_node[2], 0);
    EXPECT_FLOAT_EQ(node1[0].local[2][0], 100);
    EXPECT_FLOAT_EQ(node1[0].local[2][1], 100);
    int node = -1, vertex = -1;
    EXPECT_EQ(tarn_mesh_resolve(l.m.get(), 1, 2, &node, &vertex), 1);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(vertex, 3);
    EXPECT_EQ(tarn_mesh_resolve(l.m.get(), 1, 3, &node, &vertex), 0);
    EXPECT_EQ(tarn_mesh_resolve(l.m.get(), 1, 1, &node, &vertex), 1);
    EXPECT_EQ(node, 1);
}

TEST(DiscMesh, RootTranslationUsesThreeEighthsWhateverTheScale) {
    for (float scale : {0.375f, 1.0f}) {
        SCOPED_TRACE(scale);
        loaded l(tw::disc_mesh_sample(), scale);
        ASSERT_EQ(l.ok, 1);
        tarn_mat4 w = tarn_mesh_world(l.m.get(), 0);
        EXPECT_FLOAT_EQ(w.m[3], 100 * 0.375f);
        EXPECT_FLOAT_EQ(w.m[7], -200 * 0.375f);
        EXPECT_EQ(l.m->gte[0].t[0], 37);  // 100 x 1536 / 4096, truncated
        EXPECT_EQ(l.m->gte[0].t[1], -75);
        EXPECT_EQ(l.m->gte_scale[0][0], scale == 1.0f ? 4096 : 1536);
        // The root's rotation is a quarter turn about y: x goes to -z, scaled by the load scale.
        tarn_vec3 p = mat_transform_point(w, 1, 0, 0);
        EXPECT_NEAR(p.z, 112.5f - scale, 1e-4);
    }
}

TEST(DiscMesh, QuadReportsNormalsAndUvsReversedButVerticesAsStored) {
    loaded l(tw::disc_mesh_sample());
    ASSERT_EQ(l.ok, 1);
    // The file holds the corner pairs in reverse: stored pair 0 is corner 3's (0, 31).
    const tarn_mesh_object &o = l.m->objects[0];
    const uint8_t *rec = l.data.data() + o.slots[5].offset;
    EXPECT_EQ(rec[12], 0);
    EXPECT_EQ(rec[13], 31);
    EXPECT_EQ(rec[4], 0);   // stored normal 0 = corner 3's normal 0
    EXPECT_EQ(rec[10], 0);  // stored normal 3 = corner 0's normal 0
    EXPECT_EQ(rec[6], 2);   // stored normal 1 = corner 2's normal 2
    tarn_raw_face f[2];
    ASSERT_EQ(tarn_mesh_slot_faces(l.m.get(), 0, 150, f, 2), 1);
    EXPECT_EQ(std::vector<int>(f[0].vert, f[0].vert + 4), (std::vector<int>{0, 1, 3, 2}));
    // Corner k takes stored pair 3 - k: corner 0 is stored pair 3, corner 3 stored pair 0.
    EXPECT_EQ(f[0].uv[0][0], 0);
    EXPECT_EQ(f[0].uv[0][1], 0);
    EXPECT_EQ(f[0].uv[1][0], 31);
    EXPECT_EQ(f[0].uv[3][0], 0);
    EXPECT_EQ(f[0].uv[3][1], 31);
    EXPECT_EQ(f[0].normal[0], 0);
    EXPECT_EQ(f[0].normal[1], 1);
    EXPECT_EQ(f[0].normal[2], 2);
    EXPECT_EQ(f[0].textured, 1);
    EXPECT_EQ(f[0].tex_word, 0x0301);
    EXPECT_EQ(tarn_mesh_slot_faces(l.m.get(), 0, 168, f, 2), 0);  // a slot without corners
    EXPECT_EQ(tarn_mesh_slot_faces(l.m.get(), 0, 188, f, 2), 0);
    EXPECT_EQ(tarn_mesh_slot_faces(l.m.get(), 3, 150, f, 2), 0);  // not an object
}

TEST(DiscMesh, FaceWalkPassesAndBindings) {
    loaded l(tw::disc_mesh_sample());
    ASSERT_EQ(l.ok, 1);
    int count = 0;
    auto all = faces_of(l.m.get(), nullptr, nullptr, &count);
    // Node 0: six stored faces, slots 8 and 12 handed twice; node 1 keeps one of two; node 2 is
    // node 0 again.
    EXPECT_EQ(count, 17);
    EXPECT_EQ(all.size(), 17u);
    std::vector<int> ids;
    for (auto &f : all)
        if (f.node == 0) ids.push_back(f.slot_id * 10 + f.extra);
    // Character order: 148, 150, 156, 158, 152, 154, 164, 166, 160, 162, 140, 142, 172, 174, ...
    EXPECT_EQ(ids, (std::vector<int>{1500, 1561, 1560, 1641, 1640, 1400, 1720, 1840}));
    auto find = [&](int slot, int extra) {
        for (auto &f : all)
            if (f.node == 0 && f.slot_id == slot && f.extra == extra) return f;
        return tarn_mesh_face{};
    };
    tarn_mesh_face s8a = find(156, 1), s8 = find(156, 0), s12 = find(164, 0), s22 = find(184, 0);
    EXPECT_EQ(s8a.normal[0], 0);  // the copy carries the first normals, the face the second
    EXPECT_EQ(s8.normal[0], 2);
    EXPECT_EQ(s8a.tex_slot, -1);
    EXPECT_FLOAT_EQ(s8a.u[0], 0);
    EXPECT_EQ(s12.colour_mode, 2);
    EXPECT_EQ(s12.r, 128);
    EXPECT_EQ(s22.blend, 2);
    EXPECT_EQ(s22.colour_mode, 2);
    EXPECT_EQ(s22.g, 20);
    EXPECT_EQ(s8.depth_corner[0], 0);
    EXPECT_EQ(find(150, 0).depth_corner[0], 1);
    EXPECT_EQ(find(150, 0).depth_corner[1], 3);

    // A character binding: slot 1 takes the first alternative.
    tarn_mesh_tex ch = {};
    ch.main = 40;
    ch.alt1 = 41;
    auto bound = faces_of(l.m.get(), nullptr, &ch);
    tarn_mesh_face q = {};
    for (auto &f : bound)
        if (f.node == 0 && f.slot_id == 150) q = f;
    EXPECT_EQ(q.tex_slot, 1);
    EXPECT_EQ(q.row, 3);
    EXPECT_EQ(q.tex_id, 41);
    EXPECT_EQ(tarn_mesh_char_materials(l.m.get()), 2);

    // A stage binding of two textures: in-range slots take their id and placement, others slot 0.
    tarn_texture_id tids[2] = {7, 8};
    int16_t place[2][2] = {{0, 0}, {1, 2}};
    tarn_mesh_tex st = {};
    st.flags = 1;
    st.count = 2;
    st.ids = tids;
    st.place = place;
    auto staged = faces_of(l.m.get(), nullptr, &st);
    tarn_mesh_face sq = {}, s12s = {}, s8s = {};
    for (auto &f : staged) {
        if (f.node != 0) continue;
        if (f.slot_id == 150) sq = f;
        if (f.slot_id == 164 && !f.extra) s12s = f;
        if (f.slot_id == 156 && f.extra) s8s = f;
    }
    EXPECT_EQ(sq.tex_id, 8);
    EXPECT_EQ(sq.row, 3);
    EXPECT_FLOAT_EQ(sq.u[1], 31 - 1);  // corner 1's (31, 0) less the placement
    EXPECT_FLOAT_EQ(sq.v[1], 0 - 2);
    EXPECT_EQ(s12s.tex_slot, 0);
    EXPECT_EQ(s12s.tex_id, 7);
    EXPECT_EQ(s8s.blend, -1);
    EXPECT_FLOAT_EQ(s8s.u[0], 1);  // a stage copy of slot 8 keeps its UVs
}

TEST(DiscMesh, DoubledSlotsAreHandedOverTwice) {
    struct {
        int slot;
        int handed;
    } cases[] = {{12, 2}, {13, 2}, {8, 2}, {9, 2}, {4, 1}, {5, 1}, {14, 0}, {21, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.slot);
        std::vector<tw::mesh_node> n(1);
        n[0].kind = 1;
        n[0].object.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        n[0].object.slots[c.slot] = {tw::face({0, 1, 2, 3}, {0, 0, 0, 0}, {{{1, 1}}, {{2, 2}}, {{3, 3}}, {{4, 4}}})};
        loaded l(tw::disc_mesh(n));
        ASSERT_EQ(l.ok, 1);
        int count = -1;
        auto f = faces_of(l.m.get(), nullptr, nullptr, &count);
        EXPECT_EQ(count, c.handed);
        if (c.handed == 2) {
            EXPECT_EQ(f[0].extra, 1);
            EXPECT_EQ(f[1].extra, 0);
        }
    }
}

TEST(DiscMesh, ShadeTableAndQueries) {
    loaded l(tw::disc_mesh_sample());
    ASSERT_EQ(l.ok, 1);
    ASSERT_EQ(l.m->shade_count, 3);
    EXPECT_EQ(tarn_mesh_shade_colour(l.m.get(), 0), 0x102030);
    EXPECT_EQ(tarn_mesh_shade_colour(l.m.get(), 2), 0x404040);
    EXPECT_EQ(tarn_mesh_shade_sqr(l.m.get(), 2), 5);
    EXPECT_EQ(tarn_mesh_shade_sqr(l.m.get(), 0), 0);
    EXPECT_EQ(tarn_mesh_shade_colour(l.m.get(), 3), 0x7f7f7f);
    EXPECT_EQ(tarn_mesh_shade_node(l.m.get(), 3), -1);
    int32_t raw[3];
    tarn_mesh_shade_raw(l.m.get(), -1, raw);
    EXPECT_EQ(raw[2], 4096);
    tarn_mesh_shade_raw(l.m.get(), 1, raw);
    EXPECT_EQ(raw[0], 0);
    EXPECT_GT(raw[1], 0);
    EXPECT_EQ(raw[2], 0);
    int16_t v[3];
    tarn_mesh_vert(l.m.get(), 0, 3, v);
    EXPECT_EQ(v[0], 100);
    tarn_mesh_vert(l.m.get(), 0, 4, v);
    EXPECT_EQ(v[0], 0);
    int16_t pts[1][4];
    EXPECT_EQ(tarn_mesh_points(l.m.get(), 3, pts, 1), 2);
    EXPECT_EQ(pts[0][3], 4);
    uint8_t hidden[6];
    EXPECT_EQ(tarn_char_hidden_nodes(l.m.get(), nullptr, hidden), 3);  // node 3 and its children 4, 5
    EXPECT_EQ(std::vector<int>(hidden, hidden + 6), (std::vector<int>{0, 0, 0, 1, 1, 1}));
    // The shadow piece was sized by its counts: node 5's block follows it exactly.
    EXPECT_EQ(l.m->nodes[4].part_size, 76u + 8 * 4);
    EXPECT_EQ(l.m->nodes[5].scale[0], 8192);
}

// A root at (1000, -2000, 4000); a child turned a quarter about z at (100, 0, 0), scale 2.0; its
// child at (0, 200, 400) and a sibling at the origin.
std::vector<tw::mesh_node> chain() {
    std::vector<tw::mesh_node> n(4);
    n[0].trans = {1000, -2000, 4000};
    n[0].child = 1;
    n[1].parent = 0;
    n[1].rot = {0, 0, 1024};
    n[1].trans = {100, 0, 0};
    n[1].scale = {8192, 8192, 8192};
    n[1].child = 2;
    n[2].parent = 1;
    n[2].trans = {0, 200, 400};
    n[2].sibling = 3;
    n[3].parent = 1;
    return n;
}

void expect_gte(const tarn_gte_matrix &g, std::vector<int> m, std::vector<int> t) {
    EXPECT_EQ(std::vector<int>(g.m, g.m + 9), m);
    EXPECT_EQ(std::vector<int>(g.t, g.t + 3), t);
}

TEST(DiscMesh, FixedPointRestMatricesOfAChain) {
    loaded l(tw::disc_mesh(chain()));
    ASSERT_EQ(l.ok, 1);
    // Root: translation x 1536 / 4096, scale 0.375 x 4096 = 1536.
    expect_gte(l.m->gte[0], {1536, 0, 0, 0, 1536, 0, 0, 0, 1536}, {375, -750, 1500});
    // Child: local translation 100 x 1536 >> 12 = 37; scale 1536 x 8192 >> 12 = 3072.
    expect_gte(l.m->gte_comp[1], {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}, {412, -750, 1500});
    expect_gte(l.m->gte[1], {0, -3072, 0, 3072, 0, 0, 0, 0, 3072}, {412, -750, 1500});
    EXPECT_EQ(l.m->gte_scale[1][2], 3072);
    // Grandchild: local translation (0, 150, 300) turned by the child's rotation.
    expect_gte(l.m->gte[2], {0, -3072, 0, 3072, 0, 0, 0, 0, 3072}, {262, -750, 1800});
    expect_gte(l.m->gte[3], {0, -3072, 0, 3072, 0, 0, 0, 0, 3072}, {412, -750, 1500});
    // The float hierarchy agrees: the grandchild's origin lies at root + R x (100, 0, 0) +
    // R x Rz x 2 x (0, 200, 400) with the root at three eighths.
    tarn_vec3 p = mat_transform_point(tarn_mesh_world(l.m.get(), 2), 0, 0, 0);
    EXPECT_NEAR(p.x, 375 - 0.375 * 300, 1e-2);
    EXPECT_NEAR(p.z, 1500 + 0.375 * 800, 1e-2);
}

TEST(DiscMesh, ParentReadLaterHangsFromTheIdentity) {
    // Node 1 is read as the root's sibling, before node 2 that it names as its parent.
    std::vector<tw::mesh_node> n(3);
    n[0].sibling = 1;
    n[0].child = 2;
    n[0].trans = {4000, 0, 0};
    n[1].parent = 2;
    n[1].trans = {40, 80, -120};
    n[1].scale = {8192, 4096, 4096};
    n[2].parent = 0;
    loaded l(tw::disc_mesh(n));
    ASSERT_EQ(l.ok, 1);
    std::vector<int> order(l.m->order, l.m->order + l.m->order_count);
    ASSERT_EQ(order, (std::vector<int>{0, 1, 2}));
    expect_gte(l.m->gte[1], {8192, 0, 0, 0, 4096, 0, 0, 0, 4096}, {40, 80, -120});
    EXPECT_EQ(l.m->gte_scale[1][0], 8192);
    tarn_vec3 p = mat_transform_point(tarn_mesh_world(l.m.get(), 1), 1, 0, 0);
    EXPECT_FLOAT_EQ(p.x, 40 + 2);  // its own translation and scale, no root placement
}

TEST(DiscMesh, QuarterTurnHingeRecomputesTheSubtree) {
    loaded l(tw::disc_mesh(chain()));
    ASSERT_EQ(l.ok, 1);
    std::vector<tarn_gte_matrix> out(128);
    uint8_t posed[128] = {};
    tarn_mesh_gte_hinge_x(l.m.get(), 1, 1024, out.data(), posed);
    EXPECT_EQ(std::vector<int>(posed, posed + 4), (std::vector<int>{0, 1, 1, 1}));
    // Rx applied after Rz: row 1 becomes -row 2, row 2 becomes row 1.
    expect_gte(out[1], {0, -3072, 0, 0, 0, -3072, 3072, 0, 0}, {412, -750, 1500});
    expect_gte(out[2], {0, -3072, 0, 0, 0, -3072, 3072, 0, 0}, {262, -1050, 1500});
    expect_gte(out[3], {0, -3072, 0, 0, 0, -3072, 3072, 0, 0}, {412, -750, 1500});
    // A root has no parent and is left alone.
    uint8_t none[128] = {};
    tarn_mesh_gte_hinge_x(l.m.get(), 0, 1024, out.data(), none);
    EXPECT_EQ(none[0], 0);
}

TEST(DiscMesh, BlockCountsThatPassTheDataAreRefused) {
    auto base = tw::disc_mesh_sample();
    size_t obj0 = 4 + 16 * 6;  // node 0's object head
    struct {
        const char *what;
        size_t at;
        uint32_t value;
        int width;
    } cases[] = {
        {"vertex count", obj0 + 116, 0x20000000u, 32},
        {"plain groups", obj0 + 124, 0xffffffffu, 32},
        {"exports", obj0 + 132, 0x40000000u, 32},
        {"imports", obj0 + 136, 0xffffffffu, 32},
        {"slot count", obj0 + 140, 0x7fff, 16},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        tw::bytes b = base;
        if (c.width == 32) tw::set32le(b, c.at, c.value);
        else tw::set16le(b, c.at, c.value);
        loaded l(b);
        EXPECT_EQ(l.ok, 0);
    }
}

TEST(DiscMesh, ShadowPieceCountsAreUnsigned) {
    std::vector<tw::mesh_node> n(1);
    n[0].kind = 4;
    n[0].shadow_tris = 0x8000;  // read as signed this would shrink the block below its head
    auto b = tw::disc_mesh(n);
    {
        loaded l(b);
        EXPECT_EQ(l.ok, 1);
        EXPECT_EQ(l.m->nodes[0].part_size, 76u + 8 * 0x8000);
    }
    b.resize(b.size() - 1);
    loaded cut(b);
    EXPECT_EQ(cut.ok, 0);
}

TEST(DiscMesh, EveryPrefixAndByteCorruptionLoadsOrFailsCleanly) {
    auto base = tw::disc_mesh_sample();
    auto exercise = [](const tw::bytes &b) {
        loaded l(b);
        if (!l.ok) return;
        std::vector<tarn_mat4> mats(size_t(tarn_mesh_pose_count(l.m.get())), mat_identity());
        faces_of(l.m.get(), mats.data());
        tarn_mesh_tex st = {};
        st.flags = 1;
        faces_of(l.m.get(), nullptr, &st);
        uint8_t hidden[128];
        tarn_char_hidden_nodes(l.m.get(), nullptr, hidden);
        std::vector<tarn_gte_matrix> out(128);
        uint8_t posed[128] = {};
        for (int n = 0; n < l.m->node_count; n++) tarn_mesh_gte_hinge_x(l.m.get(), n, 512, out.data(), posed);
        tarn_raw_face f[4];
        for (int n = 0; n < l.m->node_count; n++)
            for (int s = 140; s <= 186; s += 2) tarn_mesh_slot_faces(l.m.get(), n, s, f, 4);
        int16_t pts[4][4];
        for (int n = 0; n < l.m->node_count; n++) tarn_mesh_points(l.m.get(), n, pts, 4);
    };
    tw::each_damaged(base, exercise);
    // The last block ends the data, so no shorter prefix holds the whole mesh.
    for (size_t len : {base.size() - 1, base.size() - 40, size_t(100)}) {
        loaded l(tw::bytes(base.begin(), base.begin() + long(len)));
        EXPECT_EQ(l.ok, 0) << len;
    }
}

TEST(DiscMesh, GltfTrianglesWalkWithTheirBindings) {
    auto m = std::make_unique<tarn_mesh>();
    m->gltf = 1;
    m->node_count = 2;
    m->blend_count = 1;
    m->blends = (tarn_mesh_blend *)tarn_calloc(1, sizeof(tarn_mesh_blend));
    m->blends[0].count = 1;
    m->blends[0].node[0] = 1;
    m->blends[0].weight[0] = 0.5f;
    m->blends[0].inverse_bind[0] = mat_identity();
    m->shade_count = 4;
    m->tri_count = 4;
    m->tris = (tarn_mesh_tri *)tarn_calloc(4, sizeof(tarn_mesh_tri));
    for (int i = 0; i < 4; i++) {
        tarn_mesh_tri &t = m->tris[i];
        t.node = 0;
        t.corner_node[0] = 0;
        t.corner_node[1] = 1;
        t.corner_node[2] = 2;  // the blend record
        t.pos[2][0] = 10;
        t.normal[0] = 3;
        t.tex_slot = 1;
        t.r = 9;
    }
    m->tris[1].flags = 1;         // a shadow triangle: never drawn
    m->tris[2].corner_node[1] = 3;  // past the poses
    m->tris[3].normal[0] = 4;     // beyond the shade table: flat colour
    m->tris[3].tex_slot = 5;      // beyond the binding: untextured
    std::vector<tarn_mat4> mats = {mat_identity(), mat_translate(100, 0, 0), mat_identity()};
    tarn_texture_id ids[2] = {11, 12};
    tarn_mesh_tex tex = {};
    tex.count = 2;
    tex.ids = ids;
    auto f = faces_of(m.get(), mats.data(), &tex);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].number, 0);
    EXPECT_EQ(f[0].tex_id, 12);
    EXPECT_EQ(f[0].colour_mode, 1);
    EXPECT_EQ(f[0].gltf_normal[0], 3);
    EXPECT_FLOAT_EQ(f[0].world[2][0], 0.5f * (10 + 100));  // half of node 1's matrix
    EXPECT_EQ(f[0].depth_corner[0], -1);
    EXPECT_EQ(f[1].number, 3);
    EXPECT_EQ(f[1].tex_slot, -1);
    EXPECT_EQ(f[1].colour_mode, 2);
    EXPECT_EQ(f[1].r, 9);
    EXPECT_EQ(tarn_mesh_pose_count(m.get()), 3);
    EXPECT_EQ(tarn_mesh_char_materials(m.get()), 0);
    uint8_t hidden[2] = {1, 0};
    EXPECT_EQ(tarn_mesh_faces(m.get(), nullptr, nullptr, hidden, nullptr, nullptr), 0);
    tarn_mesh_free(m.get());
    EXPECT_EQ(m->tris, nullptr);
    EXPECT_EQ(m->gltf, 0);
}

}  // namespace
