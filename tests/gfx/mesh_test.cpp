// GPU meshes on the front, against the recording back end: the pool's limits, node offsets and
// the refusal of nodes outside a mesh, the faces' place in the sort list and their hand-over to
// the GPU frame, the records sent at the frame's end, and the drop at a reset.
#include "gfx/fake_gl.h"
#include "gfx/front.h"
#include "gfx/gfx.h"
#include "writers/gfx_scene.h"
#include "writers/gpu_mesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds generated meshes, passes them to a front and checks the outcome in two places: the
// front's own pool and sort list, and the calls, records and index streams the recording back end
// kept. A rig pairs one front with one back end and sets the capability flag before attaching.
// Mesh numbers start at 1, and 0 means the mesh was refused. A drawing test creates its mesh,
// begins a frame, lists faces through draw() and ends the frame before it reads the streams. Pool
// records run on from mesh to mesh, and a face owns four vertex numbers, so corner c of pool face
// f is vertex 4 * f + c.
struct rig {
    tarn_gfx *g = tarn_gfx_create(320, 240);
    tarn_gl *gl = tarn_gl_create(nullptr, 0, 0, nullptr, 0);
    explicit rig(bool capable = true) {
        gl->mesh_capable = capable ? 1 : 0;
        tarn_gfx_attach_gl(g, gl);
    }
    ~rig() {
        // Detached while both objects still exist, so the front holds no back end when the two are
        // destroyed.
        tarn_gfx_attach_gl(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_gl_destroy(gl);
    }
    int32_t create(const tw::gpu_mesh &m) {
        return tarn_gfx_mesh_create(g, m.recs.data(), m.faces.data(), (int32_t)m.faces.size(), m.nodes);
    }
    // The index counts faces over the whole pool, not within one mesh. The pool pointer is null
    // until a mesh has been accepted, so call this only after a successful create.
    const tarn_mesh_rec &rec(int32_t face) const { return g->meshes->recs[face]; }
    int count(const std::string &prefix) const {
        int n = 0;
        for (const auto &s : gl->mesh_calls) n += s.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

// Record words pack two 16-bit halves. The signed cast lets a stored 0xffff read back as -1.
int16_t hi(uint32_t w) { return (int16_t)(w >> 16); }
int16_t lo(uint32_t w) { return (int16_t)(w & 0xffff); }

TEST(GfxMesh, MeshAndNodeLimits) {
    rig r;
    EXPECT_EQ(r.create(tw::gpu_mesh_strip(300, 0)), 1);
    // A refused mesh uses up neither nodes nor a number: the 36-node mesh that follows still fits
    // beside the first 300 and becomes mesh 2.
    EXPECT_EQ(r.create(tw::gpu_mesh_strip(37, 0)), 0);  // 337 nodes
    EXPECT_EQ(r.create(tw::gpu_mesh_strip(36, 0)), 2);  // exactly 336
    EXPECT_EQ(r.create(tw::gpu_mesh_strip(1, 0)), 0);

    rig s;
    // Sixteen one-node meshes come nowhere near the node limit, so the refusal after them can only
    // come from the limit on meshes.
    for (int k = 1; k <= 16; k++) EXPECT_EQ(s.create(tw::gpu_mesh_strip(1, 0)), k);
    EXPECT_EQ(s.create(tw::gpu_mesh_strip(1, 0)), 0);  // the seventeenth

    rig none(false);
    EXPECT_EQ(tarn_gfx_mesh_capable(none.g), 0);
    EXPECT_EQ(none.create(tw::gpu_mesh_strip(1, 0)), 0);
    // A front with no back end attached refuses too, which is a separate case from a back end that
    // cannot draw meshes.
    tarn_gfx *bare = tarn_gfx_create(8, 8);
    tw::gpu_mesh m = tw::gpu_mesh_strip(1, 0);
    EXPECT_EQ(tarn_gfx_mesh_create(bare, m.recs.data(), m.faces.data(), 1, 1), 0);
    tarn_gfx_destroy(bare);
}

TEST(GfxMesh, RecordsTakeTheMeshsFirstNode) {
    rig r;
    tw::gpu_mesh m = tw::gpu_mesh_strip(10, 0);
    m.faces[2].corners = 5;  // any count but 3 is a quad
    m.faces[4].corners = 3;
    // Junk in the words and bits that creation must clear. Face 6 of the second mesh is pool face
    // 16, where the checks below look for it.
    m.recs[6].w[30] = m.recs[6].w[31] = 0xdeadbeef;
    m.recs[6].w[29] |= 0xabcd0000u;
    ASSERT_EQ(r.create(m), 1);
    // The same ten-node strip again: its nodes start at 10, so its face 3 becomes pool face 13 and
    // its node 3 becomes node 13. The first mesh starts at node 0 and keeps its numbers.
    ASSERT_EQ(r.create(m), 2);
    const tarn_mesh_rec &third = r.rec(3), &thirteenth = r.rec(13);
    EXPECT_EQ(hi(third.w[1]), 3);
    EXPECT_EQ(hi(thirteenth.w[1]), 13);
    EXPECT_EQ(hi(thirteenth.w[7]), 13);
    EXPECT_EQ(hi(thirteenth.w[9]), 13);  // lighting node
    EXPECT_EQ(lo(thirteenth.w[28]), 13);  // face node
    EXPECT_EQ(lo(thirteenth.w[0]), 60);   // positions untouched
    // The corner count is normalised in both the face info and the low byte of word 29, so the 5
    // given above reads as 4 in each.
    EXPECT_EQ(r.g->meshes->infos[12].corners, 4);
    EXPECT_EQ(r.rec(12).w[29] & 0xff, 4u);
    EXPECT_EQ(r.g->meshes->infos[14].corners, 3);
    EXPECT_EQ(r.rec(16).w[29], 4u | 1u << 8);  // the flags kept, the rest cleared
    EXPECT_EQ(r.rec(16).w[30], 0u);
    // Untextured faces are placed at the flat texel, the scene half set.
    const tarn_gpu_texinfo &flat = r.gl->frame.flat_tex;
    EXPECT_EQ(r.rec(0).w[24], (uint32_t)flat.x | (uint32_t)flat.y << 16);
    EXPECT_EQ(r.rec(0).w[26], (uint32_t)flat.pal_base | (uint32_t)flat.pal_rows << 16);
    EXPECT_EQ(r.rec(0).w[27], (uint32_t)flat.kind | 1u << 16);
}

TEST(GfxMesh, NodesOutsideTheMeshAreRefused) {
    // Each case overwrites one half of one word in face 7 of a ten-node strip, where valid nodes
    // are 0 to 9. The last case sits on that upper bound and must pass.
    struct {
        const char *what;
        int word;
        bool high;
        int16_t value;
        int32_t result;
    } cases[] = {
        {"corner node past the nodes", 3, true, 10, 0},
        {"negative corner node", 5, true, -1, 0},
        {"lighting node past the nodes", 15, true, 10, 0},
        {"face node past the nodes", 28, false, 10, 0},
        {"the last node", 1, true, 9, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rig r;
        tw::gpu_mesh m = tw::gpu_mesh_strip(10, 0);
        uint32_t &w = m.recs[7].w[c.word];
        // Only the chosen half changes; the other keeps its position or row bits. For -1 in the
        // high half, the cast to 16 bits gives 0xffff and the word becomes 0xffff in its upper
        // half.
        w = c.high ? (w & 0xffff) | (uint32_t)(uint16_t)c.value << 16 : (w & 0xffff0000u) | (uint16_t)c.value;
        // The count is compared as a difference because the log is shared by the rigs of the whole
        // loop.
        uint32_t logged = tarn_log_count();
        EXPECT_EQ(r.create(m), c.result);
        EXPECT_EQ(r.create(m), c.result ? 2 : 0);
        EXPECT_EQ(tarn_log_count() - logged, c.result ? 0u : 1u);  // said once
        if (!c.result) {
            // A refused first mesh leaves the pool unallocated.
            EXPECT_EQ(r.g->meshes, nullptr);
        }
    }
    // A triangle's fourth corner is never read: what it holds does not matter.
    rig r;
    tw::gpu_mesh cube = tw::gpu_mesh_cube(0, 100);
    cube.recs[0].w[7] = 0x7fff0000u;
    EXPECT_EQ(r.create(cube), 1);
}

// A cube and polygons drawn in one frame; the listed faces of one mesh.
void draw(rig &r, int32_t mesh, const std::vector<uint32_t> &faces, float depth) {
    tarn_mesh_look look{};
    look.kind = 1;
    tarn_gfx_mesh_node nodes[2] = {};
    tarn_gfx_mesh_frame(r.g, mesh, &look, nodes);
    // The listed faces share one depth, so they tie in the sort and fall together between polygons
    // at other depths.
    std::vector<float> depths(faces.size(), depth);
    tarn_gfx_mesh_faces(r.g, mesh, faces.data(), depths.data(), nullptr, (int32_t)faces.size());
}

TEST(GfxMesh, FacesAreDrawnInTheSortOrder) {
    rig r;
    uint8_t idx[256];
    memset(idx, 1, sizeof idx);
    uint16_t pal[256] = {0, 0x1234};
    int32_t tex = tw::gfx_indexed_texture(r.g, 16, 16, idx, pal, 1);
    tw::gpu_mesh cube = tw::gpu_mesh_cube(tex, 100);
    cube.faces[7].texture = 99;  // not a texture: never drawn
    ASSERT_EQ(r.create(cube), 1);
    EXPECT_EQ(r.g->meshes->infos[7].unplaced, 1);
    EXPECT_EQ(r.g->meshes->infos[0].draw_key, TARN_GPU_ATLAS);
    const tarn_gpu_tex *t = tarn_gpu_frame_tex(&r.gl->frame, tex);
    EXPECT_EQ(r.rec(0).w[24], (uint32_t)t->atlas_x | (uint32_t)t->atlas_y << 16);
    EXPECT_EQ(r.rec(0).w[25], 16u | 16u << 16);

    tarn_gfx_begin(r.g, 0);
    tarn_poly far = tw::gfx_quad(0, 0, 8, 8, 0x102030, 3000), near = tw::gfx_quad(0, 0, 8, 8, 0x302010, 10);
    // The near polygon goes in first and the far one last, so submission order alone would give
    // the wrong picture. Sorted, the depths run 3000, 500, 10, and the switch from polygons to
    // mesh and back makes three batches.
    tarn_gfx_submit(r.g, &near);
    draw(r, 1, {0, 5, 7, 12}, 500.0f);  // 12 is the face count: not listed
    tarn_gfx_submit(r.g, &far);
    tarn_gfx_end(r.g);
    EXPECT_EQ(tarn_gfx_mesh_drawn(r.g), 2u);
    const tarn_gpu_stream &s = r.gl->frame.main;
    ASSERT_EQ(s.batch_count, 3);
    EXPECT_EQ(s.batches[0].mesh, 0);
    EXPECT_EQ(s.batches[1].mesh, 1);
    EXPECT_EQ(s.batches[1].texture, TARN_GPU_ATLAS);
    EXPECT_EQ(s.batches[1].count, 6);
    // The far quad takes the first six indices. Then come face 0 with vertices 0 to 2 and face 5
    // with 20 to 22, since 5 * 4 = 20; face 7 has no texture and is left out.
    EXPECT_EQ(std::vector<uint32_t>(s.indices + 6, s.indices + 12), (std::vector<uint32_t>{0, 1, 2, 20, 21, 22}));
    EXPECT_EQ(s.batches[2].mesh, 0);
    EXPECT_EQ(s.vertices[0].r, 0x10);  // the far polygon first
    // All twelve records go on the first use, although only some faces were listed.
    std::vector<std::string> want = {"records 0 12 12", "mesh_frame 1"};
    EXPECT_EQ(r.gl->mesh_calls, want);
    EXPECT_EQ(r.gl->mesh_records.size(), 12u * 32);

    // One face's palette row changes: only its record goes again.
    std::vector<uint16_t> rows(12, 0);
    // Rows are given one per face, so this moves face 4 alone.
    rows[4] = 1;
    r.gl->mesh_calls.clear();
    tarn_gfx_begin(r.g, 0);
    tarn_gfx_mesh_rows(r.g, 1, rows.data());
    draw(r, 1, {4}, 500.0f);
    tarn_gfx_end(r.g);
    want = {"records 4 1 12", "mesh_frame 1"};
    EXPECT_EQ(r.gl->mesh_calls, want);
    // The palette row sits in the high half of word 28, beside the face node in the low half. A
    // record is 32 words, hence 4 * 32 + 28.
    EXPECT_EQ(hi(r.gl->mesh_records[4 * 32 + 28]), 1);
    // A frame that lists no face sends nothing.
    r.gl->mesh_calls.clear();
    tarn_gfx_begin(r.g, 0);
    tarn_gfx_mesh_rows(r.g, 1, rows.data());
    tarn_gfx_end(r.g);
    EXPECT_TRUE(r.gl->mesh_calls.empty());
    EXPECT_EQ(tarn_gfx_mesh_drawn(r.g), 0u);
}

TEST(GfxMesh, ResetDropsTheFacesAndKeepsThePolygons) {
    rig r;
    ASSERT_EQ(r.create(tw::gpu_mesh_cube(0, 100)), 1);
    uint32_t epoch = tarn_gfx_mesh_epoch(r.g);
    tarn_gfx_begin(r.g, 0);
    tarn_poly a = tw::gfx_quad(0, 0, 8, 8, 0x010101, 300), b = tw::gfx_quad(0, 0, 8, 8, 0x020202, 200);
    tarn_gfx_submit(r.g, &a);
    draw(r, 1, {0, 1, 2}, 250.0f);
    tarn_gfx_submit(r.g, &b);
    // Reset in mid-frame, with the faces at 250 between the polygons at 300 and 200. Only the
    // faces' entries may leave the sort list, and the two quads must still come out farthest
    // first.
    tarn_gfx_mesh_reset(r.g);
    EXPECT_EQ(tarn_gfx_mesh_epoch(r.g), epoch + 1);
    EXPECT_EQ(r.g->sort_count, 2u);
    tarn_gfx_end(r.g);
    const tarn_gpu_stream &s = r.gl->frame.main;
    EXPECT_EQ(s.vertex_count, 8);
    EXPECT_EQ(s.vertices[0].r, 1);
    EXPECT_EQ(s.vertices[4].r, 2);
    EXPECT_EQ(tarn_gfx_mesh_drawn(r.g), 0u);
    for (int32_t k = 0; k < s.batch_count; k++) EXPECT_EQ(s.batches[k].mesh, 0);
    EXPECT_EQ(r.create(tw::gpu_mesh_cube(0, 100)), 1);  // numbering starts again
    // Attaching again drops them too.
    tarn_gfx_attach_gl(r.g, r.gl);
    // Two above the starting value: one step for the reset and one for attaching, even though the
    // back end is the same one.
    EXPECT_EQ(tarn_gfx_mesh_epoch(r.g), epoch + 2);
    EXPECT_EQ(r.create(tw::gpu_mesh_cube(0, 100)), 1);
}

TEST(GfxMesh, ListingIsRefusedInTheLayers) {
    rig r;
    ASSERT_EQ(r.create(tw::gpu_mesh_cube(0, 100)), 1);
    tarn_gfx_set_flat_layer(r.g, 320, 240);
    tarn_gfx_begin(r.g, 0);
    ASSERT_EQ(tarn_gfx_flat_begin(r.g), 1);
    draw(r, 1, {0}, 10.0f);
    tarn_gfx_flat_end(r.g);
    ASSERT_EQ(tarn_gfx_screen_begin(r.g, 64, 64), 1);
    draw(r, 1, {0}, 10.0f);
    tarn_gfx_screen_end(r.g);
    draw(r, 2, {0}, 10.0f);  // no such mesh
    // Checked once for three attempts: in the flat layer, in the screen layer and with an unknown
    // mesh number. The same listing just below, outside the layers, is accepted, so the layers
    // were the cause.
    EXPECT_EQ(r.g->sort_count, 0u);
    draw(r, 1, {0}, 10.0f);
    EXPECT_EQ(r.g->sort_count, 1u);
    tarn_gfx_end(r.g);
    EXPECT_EQ(tarn_gfx_mesh_drawn(r.g), 1u);
}

TEST(GfxMesh, PainterOrderGivesEachFaceItsDepth) {
    rig r;
    r.gl->frame.ordered_ok = 1;
    ASSERT_EQ(r.create(tw::gpu_mesh_cube(0, 100)), 1);
    tarn_gfx_begin(r.g, 0);
    draw(r, 1, {3, 9}, 40.0f);
    tarn_gfx_end(r.g);
    const tarn_gpu_frame &f = r.gl->frame;
    EXPECT_EQ(f.order, TARN_GPU_ORDERED);  // every mesh used the console's transform
    // The range covers the vertices of the drawn faces with its end excluded: face 3 starts at 3 *
    // 4 = 12 and face 9 ends before 9 * 4 + 4 = 40.
    EXPECT_EQ(f.face_lo, 12);
    EXPECT_EQ(f.face_hi, 40);
    // Depths step down in drawing order, 0xfffe for the first face drawn and 0xfffd for the next,
    // so a later face is nearer.
    EXPECT_EQ(f.face_depth[12], (float)0xfffe / 65536.0f);
    EXPECT_EQ(f.face_depth[36], (float)0xfffd / 65536.0f);
    EXPECT_EQ(f.main.index_count, 6);  // untextured opaque faces: the main stream
}

TEST(GfxMesh, FacesSortByTheirTexelSummaries) {
    rig r;
    r.gl->frame.ordered_ok = 1;
    // Left half transparent through row 0, opaque through row 1.
    uint8_t idx[256];
    for (int i = 0; i < 256; i++) idx[i] = (uint8_t)(i % 16 < 8 ? 0 : 1);
    uint16_t pal[512] = {0, 0x1234};
    pal[256] = 0x4321;
    pal[257] = 0x1234;
    int32_t tex = tw::gfx_indexed_texture(r.g, 16, 16, idx, pal, 2);
    ASSERT_EQ(r.create(tw::gpu_mesh_cube(tex, 100)), 1);
    // With no rows given, the faces stay on the row they were created with.
    auto frame = [&](const std::vector<uint16_t> *rows) {
        tarn_gfx_begin(r.g, 0);
        if (rows) tarn_gfx_mesh_rows(r.g, 1, rows->data());
        draw(r, 1, {0, 1}, 40.0f);
        tarn_gfx_end(r.g);
    };
    frame(nullptr);
    // Row 0 shows both kinds of texel, so both bits are set and the two triangles, six indices, go
    // to the alpha-tested stream. Under row 1 only bit 2 remains and the same six move to the main
    // stream.
    EXPECT_EQ(r.g->meshes->infos[0].classes, 1 | 2);
    EXPECT_EQ(r.gl->frame.main.index_count, 0);
    EXPECT_EQ(r.gl->frame.holes.index_count, 6);  // alpha-tested
    std::vector<uint16_t> rows(12, 1);
    frame(&rows);
    EXPECT_EQ(r.g->meshes->infos[0].classes, 2);
    EXPECT_EQ(r.gl->frame.main.index_count, 6);
    EXPECT_EQ(r.gl->frame.holes.index_count, 0);
}

TEST(GfxMesh, FacesArePlacedAgainWhenTexturesChange) {
    rig r;
    tw::gpu_mesh cube = tw::gpu_mesh_cube(1, 100);  // texture 1 does not exist yet
    // A missing texture does not refuse the mesh. Its faces are marked unplaced, and listing them
    // draws nothing until the texture exists.
    ASSERT_EQ(r.create(cube), 1);
    EXPECT_EQ(r.g->meshes->infos[0].unplaced, 1);
    tarn_gfx_begin(r.g, 0);
    draw(r, 1, {0}, 40.0f);
    tarn_gfx_end(r.g);
    EXPECT_EQ(tarn_gfx_mesh_drawn(r.g), 0u);
    uint8_t idx[256] = {};
    uint16_t pal[256] = {0, 0x1234};
    // The first texture made on this front gets number 1, the one the cube already names.
    ASSERT_EQ(tw::gfx_indexed_texture(r.g, 16, 16, idx, pal, 1), 1);
    r.gl->mesh_calls.clear();
    tarn_gfx_begin(r.g, 0);
    draw(r, 1, {0}, 40.0f);
    tarn_gfx_end(r.g);
    EXPECT_EQ(r.g->meshes->infos[0].unplaced, 0);
    EXPECT_EQ(tarn_gfx_mesh_drawn(r.g), 1u);
    // The cube's twelve faces all use that texture, so placing them changes all twelve records and
    // they are sent again.
    EXPECT_EQ(r.gl->mesh_calls.front(), "records 0 12 12");
}

}  // namespace
