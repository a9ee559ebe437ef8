// GPU meshes against the recording mesh-capable back end: the face records and flags built from
// the emission's face walk in its serial order, the cases that stay on the CPU path, a mesh the
// records cannot carry kept on the CPU until the meshes are dropped, one entry per draw within a
// frame, the floor as one mesh and its TARN_GPU_FLOOR switch, and the drop at a new mesh load.
#include "scene/gpu_mesh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "scene/mesh_emit.h"
#include "scene/scene.h"
#include "gfx/fake_gl.h"
#include "gfx/front.h"
#include "gfx/gfx.h"
#include "model/floor.h"
#include "model/stage.h"
#include "script/content.h"
#include "support/test_support.h"
#include "writers/disc_mesh.h"
#include "writers/synth_dancer.h"

namespace {

void count_poly(const tarn_poly *, void *user) { ++*static_cast<int *>(user); }

struct loaded {
    tw::bytes bytes;
    tarn_mesh mesh{};
    std::vector<tarn_mat4> mats;
    explicit loaded(tw::bytes b, float scale = 1.0f) : bytes(std::move(b)) {
        EXPECT_TRUE(tarn_mesh_load_scaled(&mesh, bytes.data(), bytes.size(), scale));
        tarn_mat4 view = mat_mul(mat_translate(0, 100, 3000), mat_rotate_ps1(300, 200, 0));
        for (int i = 0; i < tarn_mesh_pose_count(&mesh); i++) mats.push_back(mat_mul(view, tarn_mesh_world(&mesh, i)));
    }
    ~loaded() { tarn_mesh_free(&mesh); }
};

struct rig {
    tarn_gfx *g = tarn_gfx_create(512, 240);
    tarn_gl *gl = tarn_gl_create(nullptr, 0, 0, nullptr, 0);
    tarn_projection pr = tarn_projection_original();
    tarn_mesh_tex tex{};
    int cpu = 0;  // polygons of the CPU path
    explicit rig(bool capable = true) {
        gl->mesh_capable = capable ? 1 : 0;
        gl->write_text = false;
        tarn_gfx_attach_gl(g, gl);
        tarn_mesh_gpu = 1;
        tarn_mesh_measure = 0;
        tarn_mesh_submit_hook = count_poly;
        tarn_mesh_submit_user = &cpu;
    }
    ~rig() {
        tarn_mesh_submit_hook = nullptr;
        tarn_mesh_gpu = 0;
        tarn_gfx_attach_gl(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_gl_destroy(gl);
        tarn_projection_destroy(&pr);
    }
    void emit(const loaded &m, int view_depth = 0) { emit(m.mesh, m.mats.data(), view_depth); }
    void emit(const tarn_mesh &mesh, const tarn_mat4 *mats, int view_depth = 0) {
        tarn_emit_mesh(g, &mesh, mats, &tex, &pr, view_depth, nullptr, nullptr, 0);
    }
    // One frame; answers the mesh faces the frame handed to the GPU.
    uint32_t frame(const std::function<void()> &draw) {
        tarn_gfx_begin(g, 0);
        tarn_gfx_set_group(g, 0);
        draw();
        tarn_gfx_set_group(g, -1);
        tarn_gfx_end(g);
        return tarn_gfx_mesh_drawn(g);
    }
    // Whether the last frame had polygons of the CPU path, in either look.
    bool cpu_drew() const { return tarn_gfx_measured(g, 0, nullptr) == 1; }
    // A registered indexed texture of 32 palette rows.
    tarn_texture_id texture() {
        tarn_texture t{};
        t.width = t.height = 64;
        t.kind = TARN_TEXTURE_INDEXED;
        t.indices = static_cast<uint8_t *>(tarn_calloc(64 * 64, 1));
        t.palette_count = 32;
        t.palettes = static_cast<uint16_t *>(tarn_calloc(32 * 256, 2));
        for (int i = 0; i < 32 * 256; i++) t.palettes[i] = 0x7fff;
        return tarn_gfx_upload_texture(g, &t);
    }
};

void collect(const tarn_mesh_face *f, void *user) { static_cast<std::vector<tarn_mesh_face> *>(user)->push_back(*f); }

// The faces of the walk in the emission's serial order: groups from the last down, each an
// additional pass and its face in ascending order.
std::vector<tarn_mesh_face> serial_faces(const tarn_mesh &mesh, const tarn_mesh_tex *tex) {
    std::vector<tarn_mesh_face> walked, out;
    tarn_mesh_faces(&mesh, nullptr, tex, nullptr, collect, &walked);
    int i = int(walked.size()) - 1;
    while (i >= 0) {
        int first = i > 0 && walked[size_t(i)].extra == 0 && walked[size_t(i) - 1].extra == 1 ? i - 1 : i;
        for (int k = first; k <= i; k++) out.push_back(walked[size_t(k)]);
        i = first - 1;
    }
    return out;
}

int16_t lo(uint32_t w) { return int16_t(w & 0xffff); }
int16_t hi(uint32_t w) { return int16_t(w >> 16); }

// A body of four boxes whose faces are lit flat triangles on their normals, besides the coloured
// stage faces and the sample mesh's textured, lit and coloured slots.
tw::bytes lit_body() {
    std::vector<tw::mesh_node> nodes = tw::dancer_nodes(4);
    for (tw::mesh_node &n : nodes) n.object.slots[0] = {tw::face({0, 1, 2}, {0}), tw::face({1, 3, 2}, {0})};
    return tw::disc_mesh(nodes);
}

// The test kit's sample mesh (textured, lit, coloured and doubled slots) with the square value of
// its tagged normals.
tw::bytes sample(uint32_t squares) {
    std::vector<tw::mesh_node> nodes = tw::disc_mesh_sample_nodes();
    nodes[0].object.tagged[0].tag = (nodes[0].object.tagged[0].tag & 0xffffff) | squares << 24;
    return tw::disc_mesh(nodes);
}

TEST(GpuMesh, RecordsAndFlagsFollowTheFaces) {
    int lit = 0, coloured = 0, textured = 0, biased = 0;
    for (int which = 0; which < 3; which++) {
    SCOPED_TRACE(which);
    rig r;
    loaded m(which == 0 ? tw::stage_mesh(500) : which == 1 ? lit_body() : sample(3));
    r.tex.flags = which == 0 ? 1 : 0;
    EXPECT_GT(r.frame([&] { r.emit(m); }), 0u);
    EXPECT_EQ(r.cpu, 0);
    ASSERT_EQ(tarn_gpu_mesh_handles(), 1);
    std::vector<tarn_mesh_face> faces = serial_faces(m.mesh, &r.tex);
    ASSERT_NE(r.g->meshes, nullptr);
    ASSERT_EQ(r.g->meshes->face_count, int32_t(faces.size()));
    for (size_t i = 0; i < faces.size(); i++) {
        SCOPED_TRACE(i);
        const tarn_mesh_face &f = faces[i];
        const tarn_mesh_rec &rec = r.g->meshes->recs[i];
        const int n = f.corners;
        for (int c = 0; c < 4; c++) {
            const int k = c < n ? c : 0;  // a triangle's fourth corner repeats its first
            EXPECT_EQ(lo(rec.w[2 * c]), int16_t(f.local[k][0]));
            EXPECT_EQ(hi(rec.w[2 * c]), int16_t(f.local[k][1]));
            EXPECT_EQ(lo(rec.w[2 * c + 1]), int16_t(f.local[k][2]));
            EXPECT_EQ(hi(rec.w[2 * c + 1]), f.corner_node[k]);
            if (f.textured) {
                EXPECT_EQ(lo(rec.w[20 + c]), int16_t(f.u[k]));
                EXPECT_EQ(hi(rec.w[20 + c]), int16_t(f.v[k]));
            }
            if (f.colour_mode == 2) {
                EXPECT_EQ(rec.w[16 + c], f.r | uint32_t(f.g) << 8 | uint32_t(f.b) << 16);
            }
            if (f.colour_mode == 1) {
                int32_t raw[3];
                tarn_mesh_shade_raw(&m.mesh, f.normal[k], raw);
                EXPECT_EQ(lo(rec.w[8 + 2 * c]), raw[0]);
                EXPECT_EQ(lo(rec.w[9 + 2 * c]), raw[2]);
                EXPECT_EQ(rec.w[16 + c] & 0xffffff, uint32_t(tarn_mesh_shade_colour(&m.mesh, f.normal[k])) & 0xffffff);
            }
        }
        EXPECT_EQ(lo(rec.w[28]), f.node);
        if (f.textured) {
            EXPECT_EQ(hi(rec.w[28]), f.row < 0 ? 0 : f.row);
        }
        EXPECT_EQ(rec.w[29] & 0xff, uint32_t(n));
        const uint32_t flags = (rec.w[29] >> 8) & 0xff;
        EXPECT_EQ((flags & TARN_MESH_DOUBLE) != 0, f.double_sided != 0);
        EXPECT_EQ((flags & TARN_MESH_LIT) != 0, f.colour_mode == 1);
        EXPECT_EQ((flags & TARN_MESH_SHADED) != 0, f.textured != 0);
        const bool bias = which != 0 && f.extra == 0 &&
                          (f.slot_id == 156 || f.slot_id == 158 || f.slot_id == 164 || f.slot_id == 166);
        EXPECT_EQ((flags & TARN_MESH_BIAS) != 0, bias);  // stage faces take none
        EXPECT_EQ(r.g->meshes->infos[i].texture, f.textured ? f.tex_id : 0);
        lit += f.colour_mode == 1;
        coloured += f.colour_mode == 2;
        textured += f.textured;
        biased += bias;
    }
    // Later frames send only the frame's rows: the records stay, the faces are listed again.
    const int32_t before = r.g->meshes->face_count;
    EXPECT_GT(r.frame([&] { r.emit(m); }), 0u);
    EXPECT_EQ(r.g->meshes->face_count, before);
    EXPECT_EQ(tarn_gpu_mesh_entries(), 1);
    EXPECT_EQ(r.cpu, 0);
    }
    // Between them the meshes have every kind of face the records carry.
    EXPECT_GT(lit, 0);
    EXPECT_GT(coloured, 0);
    EXPECT_GT(textured, 0);
    EXPECT_GT(biased, 0);
}

TEST(GpuMesh, HiddenNodesLeaveTheirFacesOut) {
    rig r;
    loaded m(tw::stage_mesh(500));
    r.tex.flags = 1;
    const uint32_t all = r.frame([&] { r.emit(m); });
    uint8_t hide[TARN_MESH_NODES] = {};
    hide[0] = 1;
    tarn_mesh_hide_node = hide;
    const uint32_t some = r.frame([&] { r.emit(m); });
    tarn_mesh_hide_node = nullptr;
    std::vector<tarn_mesh_face> faces = serial_faces(m.mesh, &r.tex);
    uint32_t on_zero = 0;
    for (const tarn_mesh_face &f : faces) on_zero += f.node == 0;
    ASSERT_GT(on_zero, 0u);
    EXPECT_EQ(all, uint32_t(faces.size()));
    EXPECT_EQ(some, all - on_zero);
}

// Two triangles of a glTF body in front of the camera.
struct gltf_mesh {
    tarn_mesh mesh{};
    tarn_mesh_tri tris[2] = {};
    std::vector<tarn_mat4> mats;
    gltf_mesh() {
        mesh.gltf = 1;
        mesh.node_count = 1;
        mesh.nodes[0].world = mat_identity();
        mesh.nodes[0].parent = mesh.nodes[0].next_sibling = mesh.nodes[0].first_child = mesh.nodes[0].next_root = -1;
        mesh.nodes[0].kind = 1;
        const float at[2][3][3] = {{{0, 0, 0}, {0, 100, 0}, {100, 0, 0}}, {{-200, 0, 0}, {-200, 100, 0}, {-100, 0, 0}}};
        for (int t = 0; t < 2; t++) {
            for (int k = 0; k < 3; k++) {
                for (int x = 0; x < 3; x++) tris[t].pos[k][x] = at[t][k][x];
                tris[t].corner_node[k] = 0;
                tris[t].normal[k] = -1;
            }
            tris[t].tex_slot = -1;
            tris[t].blend = -1;
            tris[t].r = 200;
            tris[t].double_sided = 1;
        }
        mesh.tris = tris;
        mesh.tri_count = 2;
        int poses = tarn_mesh_pose_count(&mesh);
        mats.assign(size_t(poses > 0 ? poses : 1), mat_translate(0, 0, 1000));
    }
};

TEST(GpuMesh, DeclinedCasesDrawOnTheCpu) {
    loaded m(tw::stage_mesh(500));
    float morph[3] = {0, 0, 0};
    struct {
        const char *what;
        std::function<void(rig &)> set, unset;
        bool capable;
    } cases[] = {
        {"morph offsets", [&](rig &) { tarn_mesh_morph_off = morph, tarn_mesh_morph_count = 1; },
         [&](rig &) { tarn_mesh_morph_off = nullptr, tarn_mesh_morph_count = 0; }, true},
        {"a polygon dump", [&](rig &) { tarn_gfx_poly_dump = tmpfile(); },
         [&](rig &) { fclose(tarn_gfx_poly_dump), tarn_gfx_poly_dump = nullptr; }, true},
        {"the overlay projection",
         [&](rig &r) { tarn_projection_destroy(&r.pr), r.pr = tarn_projection_overlay(); }, [&](rig &) {}, true},
        {"the enhanced projection without the view-depth path",
         [&](rig &r) { tarn_projection_destroy(&r.pr), r.pr = tarn_projection_enhanced(); }, [&](rig &) {}, true},
        {"a back end without meshes", [&](rig &) {}, [&](rig &) {}, false},
        {"the switch off", [&](rig &) { tarn_mesh_gpu = 0; }, [&](rig &) {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rig r(c.capable);
        c.set(r);
        EXPECT_EQ(r.frame([&] { r.emit(m); }), 0u);
        c.unset(r);
        EXPECT_TRUE(r.cpu_drew());
    }
    // A glTF mesh.
    {
        gltf_mesh gm;
        rig r;
        EXPECT_EQ(r.frame([&] { r.emit(gm.mesh, gm.mats.data()); }), 0u);
        EXPECT_EQ(r.cpu, 2);
        EXPECT_TRUE(r.cpu_drew());
    }
    // The enhanced projection with the view-depth path and its own near plane is served; another
    // near plane is not.
    {
        rig r;
        tarn_projection_destroy(&r.pr);
        r.pr = tarn_projection_enhanced();
        ASSERT_EQ(r.pr.near, 192.0f);
        EXPECT_GT(r.frame([&] { r.emit(m, 1); }), 0u);
        EXPECT_FALSE(r.cpu_drew());
        r.pr.near = 100.0f;
        EXPECT_EQ(r.frame([&] { r.emit(m, 1); }), 0u);
        EXPECT_TRUE(r.cpu_drew());
    }
}

TEST(GpuMesh, AFaceTheRecordsCannotCarryKeepsTheMeshOnTheCpu) {
    // Disc faces hold 16-bit corners; a face list with one corner at x = 40000 stands for what
    // other meshes could bring.
    loaded m(tw::stage_mesh(500));
    std::vector<tarn_mesh_face> faces;
    tarn_mesh_faces(&m.mesh, nullptr, nullptr, nullptr, collect, &faces);
    faces[7].local[1][0] = 40000.0f;
    rig r;
    for (int i = 0; i < 3; i++) {
        r.frame([&] {
            EXPECT_EQ(tarn_gpu_mesh_emit_list(r.g, &m.mesh, faces.data(), int32_t(faces.size()), m.mats.data(), &r.tex,
                                              &r.pr, 0, nullptr, nullptr, nullptr, 0),
                      0);
        });
        EXPECT_EQ(tarn_gpu_mesh_entries(), 1);  // decided once
        EXPECT_EQ(tarn_gpu_mesh_handles(), 0);
        EXPECT_EQ(r.g->meshes ? r.g->meshes->face_count : 0, 0);
    }
    // Until the renderer drops its meshes; then it is tried again.
    faces[7].local[1][0] = 4000.0f;
    r.frame([&] {
        EXPECT_EQ(tarn_gpu_mesh_emit_list(r.g, &m.mesh, faces.data(), int32_t(faces.size()), m.mats.data(), &r.tex,
                                          &r.pr, 0, nullptr, nullptr, nullptr, 0),
                  0);
    });
    tarn_gfx_mesh_reset(r.g);
    r.frame([&] {
        EXPECT_EQ(tarn_gpu_mesh_emit_list(r.g, &m.mesh, faces.data(), int32_t(faces.size()), m.mats.data(), &r.tex,
                                          &r.pr, 0, nullptr, nullptr, nullptr, 0),
                  1);
    });
    // Corners off the integers, and normals squared five times, are past the records too.
    faces[3].local[0][2] = 0.5f;
    tarn_gfx_mesh_reset(r.g);
    r.frame([&] {
        EXPECT_EQ(tarn_gpu_mesh_emit_list(r.g, &m.mesh, faces.data(), int32_t(faces.size()), m.mats.data(), &r.tex,
                                          &r.pr, 0, nullptr, nullptr, nullptr, 0),
                  0);
    });
    loaded squared(sample(5));
    EXPECT_EQ(r.frame([&] { r.emit(squared); }), 0u);
    EXPECT_GT(r.cpu, 0);
}

TEST(GpuMesh, TheSameMeshTwiceInAFrameTakesTwoEntries) {
    rig r;
    loaded m(tw::stage_mesh(500));
    const uint32_t once = r.frame([&] { r.emit(m); });
    EXPECT_EQ(r.frame([&] { r.emit(m), r.emit(m); }), 2 * once);
    EXPECT_EQ(tarn_gpu_mesh_entries(), 2);
    EXPECT_EQ(tarn_gpu_mesh_handles(), 2);
    EXPECT_EQ(r.frame([&] { r.emit(m), r.emit(m); }), 2 * once);
    EXPECT_EQ(tarn_gpu_mesh_entries(), 2);  // both reused
    EXPECT_EQ(r.cpu, 0);
    // Another binding of the same mesh is another entry.
    r.tex.flags = 1;
    r.frame([&] { r.emit(m); });
    EXPECT_EQ(tarn_gpu_mesh_entries(), 3);
}

TEST(GpuMesh, ANewMeshLoadDropsEverything) {
    rig r;
    auto m = std::make_unique<loaded>(tw::stage_mesh(500));
    const uint32_t epoch = tarn_gfx_mesh_epoch(r.g);
    r.frame([&] { r.emit(*m); });
    EXPECT_EQ(tarn_gpu_mesh_handles(), 1);
    // A new stage: its mesh is loaded and the old one freed.
    m = std::make_unique<loaded>(tw::stage_mesh(1600));
    r.frame([&] { r.emit(*m); });
    EXPECT_NE(tarn_gfx_mesh_epoch(r.g), epoch);
    EXPECT_EQ(tarn_gpu_mesh_entries(), 1);
    EXPECT_EQ(tarn_gpu_mesh_handles(), 1);
    EXPECT_EQ(r.g->meshes->mesh_count, 1);  // only the new mesh is in the renderer's pool
    // The renderer dropping its meshes does the same.
    tarn_gfx_mesh_reset(r.g);
    EXPECT_GT(r.frame([&] { r.emit(*m); }), 0u);
    EXPECT_EQ(r.g->meshes->mesh_count, 1);
    EXPECT_EQ(r.cpu, 0);
}

TEST(GpuMesh, MeasuringRunsTheCpuPathMeasureOnly) {
    rig r;
    loaded m(tw::stage_mesh(500));
    tarn_mesh_measure = 1;
    const uint32_t drawn = r.frame([&] {
        tarn_gfx_set_group(r.g, 0);
        r.emit(m);
        tarn_gfx_set_group(r.g, -1);
    });
    tarn_mesh_measure = 0;
    EXPECT_GT(drawn, 0u);
    EXPECT_GT(r.cpu, 0);
    tarn_gfx_bounds b{};
    EXPECT_EQ(tarn_gfx_measured(r.g, 0, &b), 1);
}

// A 6 x 4 floor of 100-unit tiles in front of the camera, every tile's palette row its number.
struct floor_rig {
    uint8_t uv[TARN_FLOOR_TILES][8], values[TARN_FLOOR_TILES], extra[TARN_FLOOR_TILES];
    tarn_floor_tiles floor{};
    tarn_mat4 view = mat_mul(mat_translate(0, 100, 1500), mat_rotate_ps1(-300, 0, 0));
    floor_rig(int16_t x0 = -300) {
        for (int t = 0; t < TARN_FLOOR_TILES; t++) {
            for (int k = 0; k < 8; k++) uv[t][k] = uint8_t(k * 4 + t);
            values[t] = uint8_t(t % 24);
            extra[t] = 0;
        }
        values[5] = 255;  // no tile
        floor.x0 = x0;
        floor.z0 = -200;
        floor.step = 100;
        floor.cols = 6;
        floor.rows = 4;
        floor.uv = uv;
        floor.values = values;
        floor.extra = extra;
    }
};

// Every tile drawn, at 1000 + its number; tile 7 dropped.
int tile_depth(void *, int tile, int32_t *out) {
    if (tile == 7) return 0;
    *out = 1000 + tile;
    return 1;
}

TEST(GpuMesh, TheFloorIsOneMesh) {
    rig r;
    floor_rig f;
    const uint8_t colour[3] = {90, 100, 110};
    const uint8_t rows[3] = {9, 9, 9};
    int drawn = 0;
    ASSERT_EQ(r.texture(), 1);
    ASSERT_EQ(r.texture(), 2);
    ASSERT_EQ(r.texture(), 3);
    EXPECT_EQ(r.frame([&] {
        drawn = tarn_gpu_floor(r.g, &r.pr, &f.view, &f.floor, 3, rows, 3, 2, colour, tile_depth, nullptr);
    }),
              22u);  // 24 tiles, one without a tile, one dropped by its depth
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(tarn_gpu_floor_handle(), 1);
    const tarn_mesh_pool *pool = r.g->meshes;
    ASSERT_EQ(pool->face_count, 23);
    // Face 5 is tile 6: corners in the ring order 1, 3, 2, 0 of its quad, at y 0 on node 0.
    const tarn_mesh_rec &rec = pool->recs[5];
    tarn_floor_quad q;
    ASSERT_EQ(tarn_floor_quad_at(&f.floor, 6, nullptr, 0, 0, &q), 1);
    const int ring[4] = {1, 3, 2, 0};
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(lo(rec.w[2 * c]), q.x[ring[c]]);
        EXPECT_EQ(hi(rec.w[2 * c]), 0);
        EXPECT_EQ(lo(rec.w[2 * c + 1]), q.z[ring[c]]);
        EXPECT_EQ(hi(rec.w[2 * c + 1]), 0);
        EXPECT_EQ(lo(rec.w[20 + c]), q.u[ring[c]]);
        EXPECT_EQ(hi(rec.w[20 + c]), q.v[ring[c]]);
    }
    EXPECT_EQ(rec.w[29], 4u | 0x49u << 8);
    EXPECT_EQ(pool->infos[5].texture, 3);
    // The frame's palette rows: the per-tile list for tiles 0..2, the offset plus the tile's own after.
    EXPECT_EQ(hi(pool->recs[0].w[28]), 9);
    EXPECT_EQ(hi(pool->recs[5].w[28]), 2 + 6);
    // Fed once a frame: a second floor in the frame goes to the CPU.
    r.frame([&] {
        EXPECT_EQ(tarn_gpu_floor(r.g, &r.pr, &f.view, &f.floor, 3, nullptr, 0, 0, colour, tile_depth, nullptr), 1);
        EXPECT_EQ(tarn_gpu_floor(r.g, &r.pr, &f.view, &f.floor, 3, nullptr, 0, 0, colour, tile_depth, nullptr), 0);
    });
    // Another texture than the one it was built for: the CPU floor.
    r.frame([&] {
        EXPECT_EQ(tarn_gpu_floor(r.g, &r.pr, &f.view, &f.floor, 4, nullptr, 0, 0, colour, tile_depth, nullptr), 0);
    });
}

TEST(GpuMesh, AFloorPastSixteenBitsStaysOnTheCpu) {
    rig r;
    floor_rig f(32700);
    const uint8_t colour[3] = {90, 100, 110};
    r.frame([&] {
        EXPECT_EQ(tarn_gpu_floor(r.g, &r.pr, &f.view, &f.floor, 3, nullptr, 0, 0, colour, tile_depth, nullptr), 0);
    });
    EXPECT_EQ(tarn_gpu_floor_handle(), 0);
}

// A bare stage of the 500-face mesh with the floor above, through the scene render.
struct render_rig {
    rig r;
    floor_rig f;
    loaded m{tw::stage_mesh(500)};
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_stage> stage = std::make_unique<tarn_stage>();
    render_rig() {
        tarn_scene_init(scene.get());
        stage->mesh = m.mesh;
        stage->image_count = 1;
        stage->textures[0] = r.texture();
        stage->floor_image_index = 0;
        stage->floor_sort = 10;
        stage->floor = &f.floor;
        scene->stage = stage.get();
        scene->view.matrix = f.view;
        scene->view.params.eye[1] = 300.0f;
        scene->use_gpu_meshes = 1;
    }
    ~render_rig() {
        stage->mesh = tarn_mesh{};
        scene->stage = nullptr;
        tarn_scene_free(scene.get());
    }
};

TEST(GpuMesh, TheSceneRenderHandsOverStageAndFloor) {
    render_rig w;
    const uint32_t drawn = w.r.frame([&] { tarn_scene_render(w.scene.get(), w.r.g); });
    EXPECT_EQ(tarn_gpu_floor_handle(), 1);
    EXPECT_EQ(tarn_gpu_mesh_handles(), 1);
    EXPECT_GT(drawn, 22u);
    EXPECT_EQ(w.r.cpu, 0);
    // With the switch off both go back to the CPU.
    w.scene->use_gpu_meshes = 0;
    EXPECT_EQ(w.r.frame([&] { tarn_scene_render(w.scene.get(), w.r.g); }), 0u);
    EXPECT_GT(w.r.cpu, 0);
}

TEST(GpuMesh, GpuFloorZeroKeepsTheFloorOnTheCpu) {
    if (tt::rerun_alone()) return;  // TARN_GPU_FLOOR is read once a process
    setenv("TARN_GPU_FLOOR", "0", 1);
    render_rig w;
    const uint32_t drawn = w.r.frame([&] { tarn_scene_render(w.scene.get(), w.r.g); });
    EXPECT_EQ(tarn_gpu_floor_handle(), 0);
    EXPECT_EQ(tarn_gpu_mesh_handles(), 1);  // the stage mesh still goes to the GPU
    EXPECT_EQ(drawn, uint32_t(w.r.g->meshes->face_count));
    tarn_gfx_bounds b{};
    EXPECT_EQ(tarn_gfx_measured(w.r.g, 1, &b), 1);  // floor polygons in the floor's group
    unsetenv("TARN_GPU_FLOOR");
}

}  // namespace
