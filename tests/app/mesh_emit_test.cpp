// Mesh emission: split emission submits exactly the serial polygons in the serial order, the split
// points, and the thread decision.
// ctest-labels: tsan
#include "app/mesh_emit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/scene.h"
#include "gfx/gfx.h"
#include "util/pool.h"
#include "writers/synth_dancer.h"

namespace {

// The hook's user pointer is the vector emit() collects into. The polygon is copied out here, so
// the list does not depend on how long the emitter keeps its own.
void record(const tarn_poly *p, void *user) { static_cast<std::vector<tarn_poly> *>(user)->push_back(*p); }

// Loads a synthetic stage mesh and holds one view-times-world matrix per node, indexed by node
// number as tarn_emit_mesh receives them. The members are declared in the order they are needed:
// bytes is filled before the constructor body loads the mesh from it, and is still alive when the
// destructor frees the mesh.
struct stage_fixture {
    tw::bytes bytes;
    tarn_mesh mesh{};
    std::vector<tarn_mat4> mats;
    explicit stage_fixture(int faces) : bytes(tw::stage_mesh(faces)) {
        EXPECT_TRUE(tarn_mesh_load(&mesh, bytes.data(), bytes.size()));
        tarn_mat4 view = mat_mul(mat_translate(0, 100, 3000), mat_rotate_ps1(300, 0, 0));
        for (int i = 0; i < mesh.node_count; i++) mats.push_back(mat_mul(view, tarn_mesh_world(&mesh, i)));
    }
    ~stage_fixture() { tarn_mesh_free(&mesh); }
    // Each call draws into a new gfx with the same matrices and texture flags, so two lists from
    // one fixture can differ only through the thread setting in force.
    std::vector<tarn_poly> emit() {
        std::vector<tarn_poly> out;
        tarn_gfx *gfx = tarn_gfx_create(512, 240);
        tarn_gfx_begin(gfx, 0);
        tarn_projection pr = tarn_projection_original();
        tarn_mesh_tex tex{};
        tex.flags = 1;
        // The hook and its user pointer are global and point at a local vector, so the hook is
        // cleared before this function returns; a later emission would otherwise write to a vector
        // that is gone.
        tarn_mesh_submit_hook = record;
        tarn_mesh_submit_user = &out;
        tarn_emit_mesh(gfx, &mesh, mats.data(), &tex, &pr, 0, nullptr, nullptr, 0);
        tarn_mesh_submit_hook = nullptr;
        tarn_gfx_end(gfx);
        tarn_gfx_destroy(gfx);
        return out;
    }
};

// Order counts, and each polygon is compared byte for byte, so floats must match exactly and not
// just closely.
bool same_polys(const std::vector<tarn_poly> &a, const std::vector<tarn_poly> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (memcmp(&a[i], &b[i], sizeof(tarn_poly)) != 0) return false;
    return true;
}

TEST(MeshEmit, SplitEqualsSerial) {
    for (int faces : {1600, 5000}) {
        stage_fixture s(faces);
        tarn_scene_set_mesh_threads(1);
        int64_t splits = tarn_mesh_split_count();
        std::vector<tarn_poly> serial = s.emit();
        EXPECT_EQ(tarn_mesh_split_count(), splits);
        // Two empty lists would also compare equal; this demands real output first, more than 160
        // polygons for 1600 faces.
        EXPECT_GT(serial.size(), size_t(faces / 10)) << faces;
        for (int threads : {2, 4, 16}) {
            SCOPED_TRACE(testing::Message() << faces << " faces, " << threads << " threads");
            tarn_scene_set_mesh_threads(threads);
            std::vector<tarn_poly> split = s.emit();
            EXPECT_EQ(tarn_mesh_split_count(), splits + 1);
            // The piece count follows the size of the mesh, not the threads: 2, 4 and 16 threads
            // all give 16 pieces here.
            EXPECT_EQ(tarn_mesh_last_pieces(), 16);
            EXPECT_TRUE(same_polys(serial, split));
            splits = tarn_mesh_split_count();
        }
    }
    tarn_scene_set_mesh_threads(0);
}

// The threshold is tested from both sides with two threads allowed: 191 faces leave the split
// count alone, 192 split in two. The second block then switches to one thread to get the serial
// list of the same fixture.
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

// The pinned counts fit one piece per 96 whole faces, at least 1 and at most 16: 191 gives 1, 192
// gives 2, 1600 gives 16, and 5000 is held at 16.
TEST(MeshEmit, SplitPoints) {
    EXPECT_EQ(tarn_mesh_split_pieces(191), 1);
    EXPECT_EQ(tarn_mesh_split_pieces(192), 2);
    EXPECT_EQ(tarn_mesh_split_pieces(1600), 16);
    EXPECT_EQ(tarn_mesh_split_pieces(5000), 16);
    std::vector<int32_t> extra(192, 0);
    int low, high;
    // Pieces are cut from the end of the list downwards and both bounds are inclusive: piece 0 of
    // 192 faces takes 96 to 191. The low bound returned is the end to pass for the next piece, as
    // the call for piece 1 does.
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

// A number in the variable wins over the processor count (3 threads on 1 processor) but is held
// between 1 and 16. Unset and empty both fall back to the processors, where 8 give 4, 3 give 3 and
// 1 gives 1.
TEST(MeshEmit, ThreadDecision) {
    struct {
        const char *env;
        int processors;
        int threads;
    } cases[] = {{"0", 8, 1}, {"40", 8, 16}, {"3", 1, 3}, {nullptr, 8, 4}, {"", 3, 3}, {nullptr, 1, 1}};
    // With 200 faces the mesh is past the 192 at which splitting starts, so emitting it forces the
    // decision. Until then the getter answers -1.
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

}  // namespace
