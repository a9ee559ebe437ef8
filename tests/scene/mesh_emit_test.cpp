// Mesh emission: split emission submits exactly the serial polygons in the serial order, the split
// points, and the thread decision.
// ctest-labels: tsan
#include "scene/mesh_emit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "scene/scene.h"
#include "gfx/front.h"
#include "gfx/gfx.h"
#include "util/pool.h"
#include "writers/synth_dancer.h"

namespace {

void record(const tarn_poly *p, void *user) { static_cast<std::vector<tarn_poly> *>(user)->push_back(*p); }

// The polygons one emission hands to a fresh 512 x 240 front, in submission order.
std::vector<tarn_poly> emit_polys(const tarn_mesh &mesh, const tarn_mat4 *mats, uint8_t flags, const tarn_projection &pr) {
    std::vector<tarn_poly> out;
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    tarn_gfx_begin(gfx, 0);
    tarn_mesh_tex tex{};
    tex.flags = flags;
    tarn_mesh_submit_hook = record;
    tarn_mesh_submit_user = &out;
    tarn_emit_mesh(gfx, &mesh, mats, &tex, &pr, 0, nullptr, nullptr, 0);
    tarn_mesh_submit_hook = nullptr;
    tarn_gfx_end(gfx);
    tarn_gfx_destroy(gfx);
    return out;
}

struct stage_fixture {
    tw::bytes bytes;
    tarn_mesh mesh{};
    std::vector<tarn_mat4> mats;
    explicit stage_fixture(int faces, float distance = 3000) : bytes(tw::stage_mesh(faces)) {
        EXPECT_TRUE(tarn_mesh_load(&mesh, bytes.data(), bytes.size()));
        tarn_mat4 view = mat_mul(mat_translate(0, 100, distance), mat_rotate_ps1(300, 0, 0));
        for (int i = 0; i < mesh.node_count; i++) mats.push_back(mat_mul(view, tarn_mesh_world(&mesh, i)));
    }
    ~stage_fixture() { tarn_mesh_free(&mesh); }
    std::vector<tarn_poly> emit(bool enhanced = false);
};

std::vector<tarn_poly> stage_fixture::emit(bool enhanced) {
    tarn_projection pr = enhanced ? tarn_projection_enhanced() : tarn_projection_original();
    return emit_polys(mesh, mats.data(), 1, pr);
}

bool same_polys(const std::vector<tarn_poly> &a, const std::vector<tarn_poly> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (memcmp(&a[i], &b[i], sizeof(tarn_poly)) != 0) return false;
    return true;
}

// The console look and the float projection, the latter also close enough that the near plane
// cuts faces into several polygons.
TEST(MeshEmit, SplitEqualsSerial) {
    const struct {
        int faces;
        bool enhanced;
        float distance;
    } cases[] = {{1600, false, 3000}, {5000, false, 3000}, {1600, true, 3000}, {5000, true, 3000}, {5000, true, 200}};
    for (const auto &c : cases) {
        stage_fixture s(c.faces, c.distance);
        tarn_scene_set_mesh_threads(1);
        int64_t splits = tarn_mesh_split_count();
        std::vector<tarn_poly> serial = s.emit(c.enhanced);
        EXPECT_EQ(tarn_mesh_split_count(), splits);
        EXPECT_GT(serial.size(), size_t(c.faces / 10)) << c.faces;
        if (c.distance < 1000) {
            // A corner made by the cut lies on the near plane.
            bool cut = false;
            for (const tarn_poly &p : serial)
                for (int k = 0; k < p.n; k++) cut = cut || p.w[k] == 192.0f;
            EXPECT_TRUE(cut);
        }
        for (int threads : {2, 4, 16}) {
            SCOPED_TRACE(testing::Message() << c.faces << " faces, " << (c.enhanced ? "float" : "console") << " at "
                                            << c.distance << ", " << threads << " threads");
            tarn_scene_set_mesh_threads(threads);
            std::vector<tarn_poly> split = s.emit(c.enhanced);
            EXPECT_EQ(tarn_mesh_split_count(), splits + 1);
            EXPECT_EQ(tarn_mesh_last_pieces(), 16);
            EXPECT_TRUE(same_polys(serial, split));
            splits = tarn_mesh_split_count();
        }
    }
    tarn_scene_set_mesh_threads(0);
}

// Without a submit hook the workers leave out what the renderer would drop: the frame the split
// builds (entries, depth keys, the group's measurement) is still the serial one, on a scaled frame.
TEST(MeshEmit, SplitFrameEqualsSerialFrame) {
    struct frame {
        std::vector<tarn_poly> polys;
        std::vector<uint32_t> keys;
        int32_t corners = 0;
    };
    for (float distance : {3000.0f, 200.0f}) {
        SCOPED_TRACE(distance);
        stage_fixture s(5000, distance);
        tarn_projection pr = tarn_projection_enhanced();
        auto emit = [&](int threads) {
            tarn_scene_set_mesh_threads(threads);
            tarn_gfx *gfx = tarn_gfx_create(1280, 720);
            tarn_gfx_set_view(gfx, 512, 240);
            tarn_gfx_begin(gfx, 0);
            tarn_gfx_set_group(gfx, 2);
            tarn_mesh_tex tex{};
            tex.flags = 1;
            tarn_emit_mesh(gfx, &s.mesh, s.mats.data(), &tex, &pr, 0, nullptr, nullptr, 0);
            frame f;
            for (uint32_t i = 0; i < gfx->poly_count; i++) f.polys.push_back(gfx->polys[i].poly);
            f.keys.assign(gfx->keys, gfx->keys + gfx->sort_count);
            f.corners = gfx->bounds[2].corners;
            tarn_gfx_end(gfx);
            tarn_gfx_destroy(gfx);
            return f;
        };
        frame serial = emit(1);
        const size_t offered = s.emit(true).size();
        EXPECT_LT(serial.polys.size(), offered * 3 / 4);  // faces turned away are dropped
        int64_t splits = tarn_mesh_split_count();
        frame split = emit(4);
        EXPECT_EQ(tarn_mesh_split_count(), splits + 1);
        EXPECT_TRUE(same_polys(serial.polys, split.polys));
        EXPECT_EQ(serial.keys, split.keys);
        EXPECT_EQ(serial.corners, split.corners);
    }
    tarn_scene_set_mesh_threads(0);
}

TEST(MeshEmit, SmallListsStaySerial) {
    tarn_scene_set_mesh_threads(2);
    {
        stage_fixture s(191);
        int64_t before = tarn_mesh_split_count();
        s.emit();
        EXPECT_EQ(tarn_mesh_split_count(), before);
    }
    {
        stage_fixture s(192);
        std::vector<tarn_poly> split = s.emit();
        EXPECT_EQ(tarn_mesh_last_pieces(), 2);
        tarn_scene_set_mesh_threads(1);
        EXPECT_TRUE(same_polys(split, s.emit()));
    }
    tarn_scene_set_mesh_threads(0);
}

TEST(MeshEmit, SplitPoints) {
    EXPECT_EQ(tarn_mesh_split_pieces(191), 1);
    EXPECT_EQ(tarn_mesh_split_pieces(192), 2);
    EXPECT_EQ(tarn_mesh_split_pieces(1600), 16);
    EXPECT_EQ(tarn_mesh_split_pieces(5000), 16);
    std::vector<int32_t> extra(192, 0);
    int low, high;
    tarn_mesh_split_range(extra.data(), 192, 2, 0, 192, &low, &high);
    EXPECT_EQ(low, 96);
    EXPECT_EQ(high, 191);
    // An additional pass just below the bound goes up with its face.
    extra[95] = 1;
    tarn_mesh_split_range(extra.data(), 192, 2, 0, 192, &low, &high);
    EXPECT_EQ(low, 95);
    tarn_mesh_split_range(extra.data(), 192, 2, 1, low, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 94);
}

TEST(MeshEmit, ThreadDecision) {
    struct {
        const char *env;
        int processors;
        int threads;
    } cases[] = {{"0", 8, 1}, {"40", 8, 16}, {"3", 1, 3}, {nullptr, 8, 4}, {"", 3, 3}, {nullptr, 1, 1}};
    stage_fixture s(200);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.env ? c.env : "unset") << ", " << c.processors << " processors");
        if (c.env)
            setenv("TARN_MESH_THREADS", c.env, 1);
        else
            unsetenv("TARN_MESH_THREADS");
        tarn_pool_set_processors(c.processors);
        tarn_scene_set_mesh_threads(0);  // undecided: the next large mesh decides
        EXPECT_EQ(tarn_scene_mesh_threads(), -1);
        s.emit();
        EXPECT_EQ(tarn_scene_mesh_threads(), c.threads);
    }
    unsetenv("TARN_MESH_THREADS");
    tarn_pool_set_processors(0);
    tarn_scene_set_mesh_threads(0);
}

// A projection that places a point at (x + 200, y + 100) with screen depth z and ordering depth
// z / 4, and counts its calls, so depths and caching can be read off exactly.
int flat_calls;
void flat_project(const tarn_projection *, const tarn_mat4 *m, tarn_projected *out, void *, float x, float y, float z) {
    flat_calls++;
    tarn_vec3 w = mat_transform_point(*m, x, y, z);
    *out = {};
    out->sx = w.x + 200;
    out->sy = w.y + 100;
    out->sz = int32_t(w.z);
    out->otz = int32_t(w.z) / 4;
}

struct small_mesh {
    tw::bytes bytes;
    tarn_mesh mesh{};
    std::vector<tarn_mat4> mats;
    explicit small_mesh(const std::vector<tw::mesh_node> &nodes) : bytes(tw::disc_mesh(nodes)) {
        EXPECT_TRUE(tarn_mesh_load(&mesh, bytes.data(), bytes.size()));
        mats.assign(size_t(mesh.node_count), mat_identity());
    }
    ~small_mesh() { tarn_mesh_free(&mesh); }
    std::vector<tarn_poly> emit(uint8_t flags, const tarn_projection &pr) { return emit_polys(mesh, mats.data(), flags, pr); }
};

tarn_projection flat_projection() {
    tarn_projection pr{};
    pr.project = flat_project;
    return pr;
}

// A triangle of slot 16 (ids 172) in both windings at depth z: corners 0 and 1 are its depth corners.
void add_triangle(tw::mesh_object &o, int16_t x, int16_t z) {
    uint8_t base = uint8_t(o.verts.size());
    o.verts.push_back({x, 0, z});
    o.verts.push_back({int16_t(x + 20), 0, z});
    o.verts.push_back({x, 20, z});
    o.slots[16].push_back(tw::colour_face({base, uint8_t(base + 1), uint8_t(base + 2)}, 200, 100, 50));
    o.slots[16].push_back(tw::colour_face({base, uint8_t(base + 2), uint8_t(base + 1)}, 200, 100, 50));
}

// Node 0 is the layer's `under` node with its nearest face at d = 30 (value 9.990234375); node 1
// belongs to the layer with faces at d = 10 (in front), 31 (one unit behind) and 144 (114 units).
TEST(MeshEmit, LayerCapsKeepALayerJustInFrontOfItsUnderNode) {
    std::vector<tw::mesh_node> nodes(2);
    nodes[0].kind = nodes[1].kind = 1;
    nodes[0].child = 1;
    nodes[1].parent = 0;
    add_triangle(nodes[0].object, 0, 120);
    add_triangle(nodes[0].object, 40, 400);
    add_triangle(nodes[1].object, 80, 40);
    add_triangle(nodes[1].object, 120, 124);
    add_triangle(nodes[1].object, 160, 576);
    small_mesh m(nodes);
    const int16_t under[1] = {0};
    int8_t layer_of[TARN_MESH_NODES];
    memset(layer_of, -1, sizeof layer_of);
    layer_of[1] = 0;
    tarn_mesh_layer_count = 1;
    tarn_mesh_layer_node = under;
    tarn_mesh_layer_of = layer_of;
    tarn_mesh_stage_depth = 1;
    std::vector<tarn_poly> stage = m.emit(1, flat_projection());
    std::vector<tarn_poly> actor = m.emit(0, flat_projection());
    tarn_mesh_layer_count = 0;
    tarn_mesh_layer_node = nullptr;
    tarn_mesh_layer_of = nullptr;
    tarn_mesh_stage_depth = 0;
    std::vector<tarn_poly> plain = m.emit(1, flat_projection());

    const float unit = 0.3330078125f, cap = 30 * unit;
    struct want {
        int16_t x;
        int32_t d;  // its depth without layers
        float value;
        uint8_t own_depth;
    } wants[] = {
        {0, 30, cap, 0},                   // the under node is never capped or depth-tested
        {40, 100, 100 * unit, 0},          // nor is its farther face
        {80, 10, 10 * unit, 1},            // in front of the cap: unchanged
        {120, 31, cap - 40.0f / 128, 1},   // one unit behind
        {160, 144, cap - 2.0f / 128, 1},   // 114 units behind: t' = 39
    };
    ASSERT_EQ(stage.size(), 5u) << "one winding of each triangle survives culling";
    ASSERT_EQ(plain.size(), 5u);
    ASSERT_EQ(actor.size(), 5u);
    for (const want &w : wants) {
        SCOPED_TRACE(w.x);
        bool found = false;
        for (size_t i = 0; i < stage.size(); i++) {
            if (stage[i].x[0] != w.x + 200) continue;
            found = true;
            EXPECT_TRUE(stage[i].has_depth);
            EXPECT_FLOAT_EQ(stage[i].explicit_depth, w.value);
            EXPECT_EQ(stage[i].own_depth, w.own_depth);
            // Without layers nothing is capped and stage faces are not depth-tested.
            EXPECT_FLOAT_EQ(plain[i].explicit_depth, float(w.d) * unit);
            EXPECT_EQ(plain[i].own_depth, 0);
            // Caps belong to the stage's emission only; an actor's faces are always depth-tested.
            EXPECT_FLOAT_EQ(actor[i].explicit_depth, float(w.d) * unit);
            EXPECT_EQ(actor[i].own_depth, 1);
        }
        EXPECT_TRUE(found);
    }
}

// A slot 12 face (id 164) is drawn twice, its additional pass first; the face itself sits one
// depth unit in front of its pass on an actor, and level with it on a stage.
TEST(MeshEmit, Slot164FaceSitsInFrontOfItsPass) {
    std::vector<tw::mesh_node> nodes(1);
    nodes[0].kind = 1;
    tw::mesh_object &o = nodes[0].object;
    o.verts = {{0, 0, 400}, {40, 0, 440}, {0, 40, 480}};
    tw::mesh_group g;
    g.normals = {{0, -4096, 0}};
    o.plain.push_back(g);
    o.slots[12].push_back(tw::face({0, 1, 2}, {0, 0, 0}, {{0, 0}, {8, 0}, {0, 8}}, 0));
    o.slots[12].push_back(tw::face({0, 2, 1}, {0, 0, 0}, {{0, 0}, {8, 0}, {0, 8}}, 0));
    small_mesh m(nodes);
    for (uint8_t flags : {0, 1}) {
        SCOPED_TRACE(flags ? "stage" : "actor");
        std::vector<tarn_poly> out = m.emit(flags, flat_projection());
        ASSERT_EQ(out.size(), 2u);
        for (int k = 0; k < 3; k++) {
            EXPECT_GT(out[0].depth[k], 0);
            EXPECT_EQ(out[1].depth[k], out[0].depth[k] - (flags ? 0 : 1)) << k;
        }
    }
}

// Corners shared by faces are projected once per emission, and a cached corner equals a fresh one.
TEST(MeshEmit, SharedCornersAreProjectedOnce) {
    stage_fixture s(400);
    std::vector<tarn_poly> out;
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    tarn_gfx_begin(gfx, 0);
    tarn_projection pr = flat_projection();
    tarn_mesh_tex tex{};
    tex.flags = 1;
    tarn_scene_set_mesh_threads(1);
    tarn_mesh_submit_hook = record;
    tarn_mesh_submit_user = &out;
    flat_calls = 0;
    tarn_emit_mesh(gfx, &s.mesh, s.mats.data(), &tex, &pr, 0, nullptr, nullptr, 0);
    tarn_mesh_submit_hook = nullptr;
    tarn_gfx_end(gfx);
    tarn_gfx_destroy(gfx);
    tarn_scene_set_mesh_threads(0);
    int corners = 0;
    for (int i = 0; i < s.mesh.node_count; i++) corners += int(s.mesh.objects[i].vertex_count);
    EXPECT_LE(flat_calls, corners);
    EXPECT_GT(flat_calls, 0);
    // Every submitted corner is where a fresh projection puts its face's corner.
    std::vector<tarn_mesh_face> faces;
    tarn_mesh_faces(
        &s.mesh, nullptr, &tex, nullptr,
        [](const tarn_mesh_face *f, void *u) { static_cast<std::vector<tarn_mesh_face> *>(u)->push_back(*f); }, &faces);
    ASSERT_FALSE(out.empty());
    size_t checked = 0;
    for (const tarn_poly &p : out)
        for (const tarn_mesh_face &f : faces) {
            tarn_projected a{};
            flat_project(&pr, &s.mats[size_t(f.corner_node[0])], &a, nullptr, f.local[0][0], f.local[0][1], f.local[0][2]);
            if (a.sx != p.x[0] || a.sy != p.y[0]) continue;
            for (int k = 1; k < 3; k++) {
                tarn_projected b{};
                flat_project(&pr, &s.mats[size_t(f.corner_node[k])], &b, nullptr, f.local[k][0], f.local[k][1],
                             f.local[k][2]);
                EXPECT_EQ(b.sx, p.x[k]);
                EXPECT_EQ(b.sy, p.y[k]);
                EXPECT_EQ(b.otz, p.depth[k]);
            }
            checked++;
            break;
        }
    EXPECT_EQ(checked, out.size());
}

}  // namespace
