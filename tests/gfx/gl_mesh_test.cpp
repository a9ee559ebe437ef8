// ctest-labels: gpu window
// ctest-timeout: 300
// GPU meshes on the OpenGL back end (3.3 core and ES 3.0 on llvmpipe): the test kit's cube under
// the console's integer transform and under the float one, drawn by the mesh vertex program,
// against the same faces projected on the CPU by the projections and drawn as polygons by the
// software rasteriser; and the faces the program must drop.
#include "render/projection.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "model/lights.h"
#include "support/gl_window.h"
#include "util/core.h"
#include "util/vecmath.h"
#include "writers/gfx_scene.h"
#include "writers/gpu_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t W = 640, H = 480;  // pixels over a 512 x 240 view: 1.25 x 2 a drawing unit
constexpr int32_t VIEW_TOP = 8, X_SHIFT = 6, DIST = 384;
constexpr float NEAR = 96.0f;

// A node's view matrix: a turn about y, then about x, then a move.
tarn_mat4 node_matrix(float yaw, float pitch, float tx, float ty, float tz) {
    float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    tarn_mat4 m = mat_identity();
    const float r[12] = {cy, 0, sy, tx, sp * sy, cp, -sp * cy, ty, -cp * sy, sp, cp * cy, tz};
    memcpy(m.m, r, sizeof r);
    return m;
}

uint32_t float_bits(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// The frame's nodes in the form the mesh program reads for the transform `kind`.
tarn_gfx_mesh_node gpu_node(const tarn_mat4 &m, int kind, uint8_t hidden) {
    tarn_gfx_mesh_node n;
    memset(&n, 0, sizeof n);
    tarn_projection_im im{};
    for (int i = 0; i < 12; i++) im.m[i] = (int32_t)std::lrint((double)m.m[i] * 4096.0);
    for (int i = 0; i < 12; i++) n.matrix[i] = kind == 1 ? (uint32_t)im.m[i] : float_bits(m.m[i]);
    n.hidden = hidden;
    return n;
}

// The lights of a lit run: light model -1 unlit, 0 the console's, 1 soft; the set, and each
// node's light matrix (the set's directions under the node's turn).
struct lighting {
    int model = -1;
    tarn_light_set set{};
    int16_t node_light[2][9] = {};
};

lighting make_lighting(int model, const tarn_mat4 *nodes) {
    lighting l;
    l.model = model;
    const int16_t dir[9] = {2365, -2365, -2365, -4096, 0, 0, 0, 1448, -3862};
    const int16_t colour[9] = {3500, 800, 0, 2000, 2600, 600, 600, 1200, 3000};
    memcpy(l.set.dir, dir, sizeof dir);
    memcpy(l.set.colour, colour, sizeof colour);
    l.set.back[0] = 40;
    l.set.back[1] = 30;
    l.set.back[2] = 60;
    for (int n = 0; n < 2; n++) {
        const float *m = nodes[n].m;
        const float rot[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
        tarn_light_node_matrix(&l.set, rot, l.node_light[n]);
    }
    return l;
}

tarn_mesh_look mesh_look(int kind, const lighting *light = nullptr) {
    tarn_mesh_look look;
    memset(&look, 0, sizeof look);
    look.kind = kind;
    look.h = DIST;
    look.x_shift = X_SHIFT;
    look.near_plane = NEAR;
    if (light && light->model >= 0) {
        look.lit = 1;
        look.light_model = light->model;
        memcpy(look.light_colour, light->set.colour, sizeof look.light_colour);
        memcpy(look.back, light->set.back, sizeof look.back);
    }
    return look;
}

// A 16 x 16 indexed texture of four opaque colour bands, one palette row.
tarn_texture_id band_texture(tarn_gfx *g) {
    uint8_t idx[256];
    uint16_t pal[256];
    for (int i = 0; i < 256; i++) idx[i] = (uint8_t)((i % 16) / 4 + 4 * ((i / 16) / 8));
    const uint16_t colours[8] = {0x001f, 0x03e0, 0x7c00, 0x7fff, 0x3def, 0x021f, 0x7c1f, 0x4210};
    for (int i = 0; i < 256; i++) pal[i] = colours[i % 8];
    return tw::gfx_indexed_texture(g, 16, 16, idx, pal, 1);
}

struct corner_view {
    tarn_projected p;
    float vz;
};

// One face's corners as the CPU projects them, with the face's painter's depth (its corners'
// mean ordering depth).
struct cpu_face {
    int n;
    corner_view c[4];
    float depth;
};

cpu_face project_face(const tarn_mesh_rec &r, const tarn_mat4 *nodes, int kind) {
    cpu_face f{};
    f.n = (r.w[29] & 255) == 3 ? 3 : 4;
    tarn_projection orig = tarn_projection_original(), enh = tarn_projection_enhanced();
    for (tarn_projection *p : {&orig, &enh}) {
        p->h = DIST;
        p->x_shift = X_SHIFT;
        p->near = NEAR;
    }
    float sum = 0;
    for (int i = 0; i < f.n; i++) {
        uint32_t xy = r.w[2 * i], zn = r.w[2 * i + 1];
        float x = (float)(int16_t)(xy & 0xffff), y = (float)(int16_t)(xy >> 16), z = (float)(int16_t)(zn & 0xffff);
        const tarn_mat4 &m = nodes[(int16_t)(zn >> 16)];
        if (kind == 1) {
            tarn_projection_im im{};
            for (int k = 0; k < 12; k++) im.m[k] = (int32_t)std::lrint((double)m.m[k] * 4096.0);
            orig.project_im(&orig, &im, &f.c[i].p, orig.user, x, y, z);
            f.c[i].vz = 0;
        } else {
            tarn_vec3 v;
            enh.to_view(&enh, &m, &v, x, y, z);
            enh.project_view(&enh, &f.c[i].p, enh.user, v.x, v.y, v.z);
            f.c[i].vz = v.z;
        }
        sum += (float)f.c[i].p.otz;
    }
    f.depth = sum / (float)f.n;
    return f;
}

// The face as the polygon a scene would submit: single-sided unless the record says otherwise,
// kept when its outline runs clockwise on the screen.
tarn_poly face_poly(const tarn_mesh_rec &r, const cpu_face &f, tarn_texture_id tex, const lighting *light) {
    tarn_poly p;
    memset(&p, 0, sizeof p);
    p.n = f.n;
    for (int i = 0; i < f.n; i++) {
        p.x[i] = f.c[i].p.sx;
        p.y[i] = f.c[i].p.sy;
        p.u[i] = (float)(int16_t)(r.w[20 + i] & 0xffff);
        p.v[i] = (float)(int16_t)(r.w[20 + i] >> 16);
        p.w[i] = f.c[i].vz;
        const uint8_t base[3] = {(uint8_t)r.w[16 + i], (uint8_t)(r.w[16 + i] >> 8), (uint8_t)(r.w[16 + i] >> 16)};
        p.r[i] = base[0];
        p.g[i] = base[1];
        p.b[i] = base[2];
        if (light && light->model >= 0) {
            uint32_t a = r.w[8 + 2 * i], b = r.w[9 + 2 * i];
            int nx = (int16_t)(a & 0xffff), ny = (int16_t)(a >> 16), nz = (int16_t)(b & 0xffff);
            const int16_t *dir = light->node_light[(int16_t)(b >> 16)];
            uint8_t out[3];
            if (light->model == 1)
                tarn_light_ncd_soft(dir, &light->set, nx, ny, nz, 0, base, out);
            else
                tarn_light_ncd(dir, &light->set, nx, ny, nz, base, out);
            p.r[i] = out[0];
            p.g[i] = out[1];
            p.b[i] = out[2];
        }
        p.depth[i] = f.c[i].p.otz;
        p.view_depth[i] = f.c[i].p.view_depth;
    }
    p.tex = tex;
    p.double_sided = (r.w[29] >> 8) & TARN_MESH_DOUBLE ? 1 : 0;
    p.winding = 1;
    p.has_depth = 1;
    p.explicit_depth = f.depth;
    return p;
}

// The cube as the scene would have it: its bottom on node 0, its top on node 1 turned a little
// further, every face textured, lit when the mesh is and dithered, each corner's normal the
// face's own and its colour a different grey.
struct cube_scene {
    tw::gpu_mesh mesh = tw::gpu_mesh_cube(1, 60);
    tarn_mat4 nodes[2];
    cube_scene() {
        nodes[0] = node_matrix(0.6f, 0.45f, 20, -10, 420);
        nodes[1] = node_matrix(0.85f, 0.45f, 20, -10, 420);
        for (tarn_mesh_rec &r : mesh.recs) {
            r.w[29] |= (uint32_t)(TARN_MESH_SHADED | TARN_MESH_LIT) << 8;
            float p[3][3];
            for (int c = 0; c < 3; c++) {
                p[c][0] = (float)(int16_t)(r.w[2 * c] & 0xffff);
                p[c][1] = (float)(int16_t)(r.w[2 * c] >> 16);
                p[c][2] = (float)(int16_t)(r.w[2 * c + 1] & 0xffff);
            }
            float e[2][3], n[3];
            for (int k = 0; k < 3; k++) {
                e[0][k] = p[1][k] - p[0][k];
                e[1][k] = p[2][k] - p[0][k];
            }
            n[0] = e[0][1] * e[1][2] - e[0][2] * e[1][1];
            n[1] = e[0][2] * e[1][0] - e[0][0] * e[1][2];
            n[2] = e[0][0] * e[1][1] - e[0][1] * e[1][0];
            float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int c = 0; c < 3; c++) {
                int16_t node = (int16_t)(r.w[9 + 2 * c] >> 16);
                uint32_t nx = (uint16_t)std::lrint(n[0] / len * 4096), ny = (uint16_t)std::lrint(n[1] / len * 4096);
                uint32_t nz = (uint16_t)std::lrint(n[2] / len * 4096);
                r.w[8 + 2 * c] = nx | ny << 16;
                r.w[9 + 2 * c] = nz | (uint32_t)(uint16_t)node << 16;
                uint32_t grey = 96 + 32 * (uint32_t)c;
                r.w[16 + c] = grey | grey << 8 | grey << 16;
            }
        }
    }
};

tarn_gfx *scene_front(tarn_gl *gl) {
    tarn_gfx *g = tarn_gfx_create(W, H);
    if (gl) tarn_gfx_attach_gl(g, gl);
    tarn_gfx_set_view(g, 512, 240);
    tarn_gfx_set_view_y0(g, VIEW_TOP);
    tarn_gfx_set_ps1_colour(g, 1);
    return g;
}

std::vector<uint32_t> pixels_of(tarn_gfx *g) {
    const uint32_t *px = tarn_gfx_pixels(g);
    return std::vector<uint32_t>(px, px + (size_t)W * H);
}

// The faces drawn as polygons, by the software rasteriser (gl null) or the back end.
std::vector<uint32_t> polygons_picture(tarn_gl *gl, const tw::gpu_mesh &m, const tarn_mat4 *nodes, int kind,
                                       const lighting *light) {
    tarn_gfx *g = scene_front(gl);
    tarn_texture_id tex = band_texture(g);
    tarn_gfx_begin(g, 0x203040);
    for (const tarn_mesh_rec &r : m.recs) {
        tarn_poly p = face_poly(r, project_face(r, nodes, kind), tex, light);
        tarn_gfx_submit(g, &p);
    }
    tarn_gfx_end(g);
    std::vector<uint32_t> out = pixels_of(g);
    if (gl) tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    return out;
}

// The same faces as one GPU mesh; `hidden` hides node 1.
std::vector<uint32_t> mesh_picture(tarn_gl *gl, const tw::gpu_mesh &m, const tarn_mat4 *nodes, int kind,
                                   uint8_t hidden = 0, const lighting *light = nullptr) {
    tarn_gfx *g = scene_front(gl);
    tarn_texture_id tex = band_texture(g);
    std::vector<tarn_gfx_mesh_face> faces = m.faces;
    for (tarn_gfx_mesh_face &f : faces) f.texture = f.texture ? tex : 0;
    int32_t mesh = tarn_gfx_mesh_create(g, m.recs.data(), faces.data(), (int32_t)faces.size(), m.nodes);
    EXPECT_EQ(mesh, 1);
    std::vector<tarn_gfx_mesh_node> gn;
    for (int32_t i = 0; i < m.nodes; i++) {
        gn.push_back(gpu_node(nodes[i], kind, i == 1 ? hidden : 0));
        if (light && i < 2) memcpy(gn.back().light, light->node_light[i], sizeof gn.back().light);
    }
    tarn_mesh_look look = mesh_look(kind, light);
    std::vector<uint32_t> list;
    std::vector<float> depths;
    for (size_t i = 0; i < m.recs.size(); i++) {
        list.push_back((uint32_t)i);
        depths.push_back(project_face(m.recs[i], nodes, kind).depth);
    }
    tarn_gfx_begin(g, 0x203040);
    tarn_gfx_mesh_frame(g, mesh, &look, gn.data());
    tarn_gfx_mesh_faces(g, mesh, list.data(), depths.data(), nullptr, (int32_t)list.size());
    tarn_gfx_end(g);
    EXPECT_EQ(tarn_gfx_mesh_drawn(g), (uint32_t)list.size());
    std::vector<uint32_t> out = pixels_of(g);
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    return out;
}

// Pixels other than the top left one's colour (the clear colour in every picture here).
size_t drawn_pixels(const std::vector<uint32_t> &px) {
    size_t n = 0;
    for (uint32_t p : px) n += p != px[0];
    return n;
}

TEST(GlMesh, CubeMatchesTheCpuProjectedPolygons) {
    cube_scene cube;
    for (int k = 0; k < 2; k++) {
        const tt::gl_kind &kind = tt::gl_kinds[k];
        tt::gl_window win(kind.gles);
        ASSERT_TRUE(win.open);
        for (const char *order : {"0", "1"}) {
            setenv("TARN_GL_ORDER", order, 1);
            // Transform 1 the console's, 2 the float one; light model -1 unlit, 0 the console's, 1 soft.
            const struct {
                int transform, model;
            } runs[] = {{1, -1}, {1, 0}, {2, 1}, {2, -1}};
            for (const auto &run : runs) {
                int transform = run.transform;
                SCOPED_TRACE(testing::Message() << kind.name << ", TARN_GL_ORDER " << order << ", transform "
                                                << transform << ", light model " << run.model);
                lighting light = make_lighting(run.model, cube.nodes);
                std::string error;
                tarn_gl *gl = tt::make_gl(W, H, &error);
                ASSERT_NE(gl, nullptr) << error;
                ASSERT_EQ(tarn_gl_mesh_capable(gl), 1);
                std::vector<uint32_t> soft = polygons_picture(nullptr, cube.mesh, cube.nodes, transform, &light);
                std::vector<uint32_t> hard = mesh_picture(gl, cube.mesh, cube.nodes, transform, 0, &light);
                std::vector<uint32_t> diff;
                EXPECT_GE(tt::share_within(soft, hard, 8, &diff), 0.98);
                // The cube covers a fair part of the picture and shows three of its sides.
                EXPECT_GT(drawn_pixels(hard), (size_t)W * H / 20);
                if (!kind.gles && order[0] == '0' && run.model >= 0) {
                    std::string tag = std::string("gl_mesh_") + (transform == 1 ? "console" : "float");
                    tt::write_png(tag + ".png", hard, W, H);
                    tt::write_png(tag + "_diff.png", diff, W, H);
                }
                tarn_gl_destroy(gl);
            }
        }
        unsetenv("TARN_GL_ORDER");
    }
}

// One quad on one node with its corners at (x0, y0, z0) .. (x1, y1, z1): z runs with y.
tw::gpu_mesh one_quad(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t z0, int16_t z1, uint8_t flags,
                      bool reversed) {
    tw::gpu_mesh m = tw::gpu_mesh_strip(1, 1);
    tarn_mesh_rec &r = m.recs[0];
    const int16_t at[4][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z1}, {x0, y1, z1}};
    for (int c = 0; c < 4; c++) {
        const int16_t *p = at[reversed ? 3 - c : c];
        tw::gpu_mesh_corner(&r, c, p[0], p[1], p[2], 0, 0, 0, 0);
    }
    tw::gpu_mesh_face_words(&r, 0, 0, 4, flags);
    return m;
}

TEST(GlMesh, DropsTheFacesPolygonSubmissionWouldDrop) {
    // Under the identity at distance h a point (x, y, 0) lands on (256 + x, 128 + y) exactly.
    ASSERT_EQ(tarn_gte_div(DIST, DIST), 0x10000u);
    tarn_mat4 ahead = node_matrix(0, 0, 0, 0, DIST), behind = node_matrix(0, 0, 0, 0, -60);
    struct drop_case {
        const char *what;
        tw::gpu_mesh mesh;
        int transform;
        const tarn_mat4 *node;
        uint8_t hidden;
        bool drawn;
    } cases[] = {
        {"1023 wide", one_quad(-300, 0, 723, 16, 0, 0, 0, false), 1, &ahead, 0, true},
        {"1024 wide", one_quad(-300, 0, 724, 16, 0, 0, 0, false), 1, &ahead, 0, false},
        {"511 tall", one_quad(0, -200, 16, 311, 0, 0, 0, false), 1, &ahead, 0, true},
        {"512 tall", one_quad(0, -200, 16, 312, 0, 0, 0, false), 1, &ahead, 0, false},
        {"seen from behind", one_quad(0, 0, 40, 40, 0, 0, 0, true), 1, &ahead, 0, false},
        {"double-sided from behind", one_quad(0, 0, 40, 40, 0, 0, TARN_MESH_DOUBLE, true), 1, &ahead, 0, true},
        {"hidden node", one_quad(0, 0, 40, 40, 0, 0, TARN_MESH_DOUBLE, false), 1, &ahead, 1, false},
        {"float, ahead", one_quad(0, 0, 40, 40, 0, 0, 0, false), 2, &ahead, 0, true},
        {"float, seen from behind", one_quad(0, 0, 40, 40, 0, 0, 0, true), 2, &ahead, 0, false},
        {"float, wholly behind the near plane", one_quad(0, 0, 40, 40, -80, 80, 0, false), 2, &behind, 0, false},
        {"float, crossing the near plane", one_quad(0, 0, 40, 40, -300, 300, 0, false), 2, &ahead, 0, true},
    };
    for (int k = 0; k < 2; k++) {
        tt::gl_window win(tt::gl_kinds[k].gles);
        ASSERT_TRUE(win.open);
        tarn_gl *gl = tt::make_gl(W, H);
        ASSERT_NE(gl, nullptr);
        for (drop_case &c : cases) {
            SCOPED_TRACE(testing::Message() << tt::gl_kinds[k].name << ": " << c.what);
            // The hidden flag applies to node 1 in mesh_picture: give the quad's node that place.
            tarn_mat4 nodes[2] = {*c.node, *c.node};
            tw::gpu_mesh m = c.mesh;
            if (c.hidden) {
                m.nodes = 2;
                tarn_mesh_rec &r = m.recs[0];
                for (int i = 0; i < 4; i++) r.w[2 * i + 1] = (r.w[2 * i + 1] & 0xffff) | 1u << 16;
                r.w[28] = (r.w[28] & 0xffff0000u) | 1;
            }
            size_t drawn = drawn_pixels(mesh_picture(gl, m, nodes, c.transform, c.hidden));
            if (c.drawn)
                EXPECT_GT(drawn, 0u);
            else
                EXPECT_EQ(drawn, 0u);
        }
        tarn_gl_destroy(gl);
    }
}

TEST(GlMesh, CapableOnlyWithUniformBlocksAndNotOnEs2) {
    {
        tt::gl_window win(nullptr);
        ASSERT_TRUE(win.open);
        tt::gl_wrap_reset();
        tt::gl_wrapping.max_uniform_block = 16000;
        uint32_t before = tarn_log_count();
        tarn_gl *gl = tt::make_gl(64, 64, nullptr, tt::gl_wrapping_loader);
        ASSERT_NE(gl, nullptr);
        EXPECT_EQ(tarn_gl_mesh_capable(gl), 0);
        tt::gl_wrap_reset();
        EXPECT_TRUE(tt::logged_since(before, "gl: no GPU meshes (uniform blocks of 16000 bytes)"));
        tarn_gl_destroy(gl);
    }
    tt::gl_window win("2");
    ASSERT_TRUE(win.open);
    tarn_gl *gl = tt::make_gl(64, 64);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(tarn_gl_mesh_capable(gl), 0);
    // The front then refuses a mesh, so the scene draws it as polygons.
    tarn_gfx *g = tarn_gfx_create(64, 64);
    tarn_gfx_attach_gl(g, gl);
    tw::gpu_mesh m = tw::gpu_mesh_cube(0, 10);
    EXPECT_EQ(tarn_gfx_mesh_create(g, m.recs.data(), m.faces.data(), (int32_t)m.faces.size(), m.nodes), 0);
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
}

TEST(GlMesh, ManyFacesSpanSeveralRowsOfTheFaceTexture) {
    // 300 quads of 8 x 8 on 300 nodes in a grid of 20 a row: the face texture holds 128 faces a
    // row, so three rows, the last one in part.
    const int32_t faces = 300;
    tw::gpu_mesh m = tw::gpu_mesh_strip(faces, 1);
    for (tarn_mesh_rec &r : m.recs) r.w[29] |= (uint32_t)TARN_MESH_SHADED << 8;
    std::vector<tarn_mat4> nodes;
    auto cell = [](int k, float *x, float *y) {
        *x = -120.0f + (float)(k % 20) * 12.0f;
        *y = -90.0f + (float)(k / 20) * 12.0f;
    };
    for (int k = 0; k < faces; k++) {
        float cx, cy;
        cell(k, &cx, &cy);
        tarn_mat4 n = node_matrix(0, 0, cx - 0.5f * (float)(k * 20), cy, DIST);
        for (int i : {0, 5, 10}) n.m[i] = 0.5f;
        nodes.push_back(n);
    }
    // The pixel at the middle of face k's quad: under the identity at distance h a point lands on
    // (256 + x, 128 + y).
    auto middle = [&](int k) {
        float cx, cy;
        cell(k, &cx, &cy);
        int px = (int)((256.0f + cx + 4.0f + (float)X_SHIFT) * (float)W / 512.0f);
        int py = (int)((128.0f + cy + 4.0f - (float)VIEW_TOP) * (float)H / 240.0f);
        return (size_t)py * W + (size_t)px;
    };
    tt::gl_window win(nullptr);
    ASSERT_TRUE(win.open);
    tarn_gl *gl = tt::make_gl(W, H);
    ASSERT_NE(gl, nullptr);
    std::vector<uint32_t> soft = polygons_picture(nullptr, m, nodes.data(), 1, nullptr);
    tarn_gfx *g = scene_front(gl);
    tarn_texture_id tex = band_texture(g);
    std::vector<tarn_gfx_mesh_face> info = m.faces;
    for (tarn_gfx_mesh_face &f : info) f.texture = tex;
    int32_t mesh = tarn_gfx_mesh_create(g, m.recs.data(), info.data(), faces, faces);
    ASSERT_EQ(mesh, 1);
    std::vector<tarn_gfx_mesh_node> gn;
    for (int k = 0; k < faces; k++) gn.push_back(gpu_node(nodes[k], 1, 0));
    tarn_mesh_look look = mesh_look(1);
    std::vector<uint32_t> list;
    std::vector<float> depths;
    for (int k = 0; k < faces; k++) {
        list.push_back((uint32_t)k);
        depths.push_back(10.0f);
    }
    auto frame = [&]() {
        tarn_gfx_begin(g, 0x203040);
        tarn_gfx_mesh_frame(g, mesh, &look, gn.data());
        tarn_gfx_mesh_faces(g, mesh, list.data(), depths.data(), nullptr, faces);
        tarn_gfx_end(g);
        return pixels_of(g);
    };
    std::vector<uint32_t> hard = frame();
    std::vector<uint32_t> diff;
    EXPECT_GE(tt::share_within(soft, hard, 8, &diff), 0.98);
    tt::write_png("gl_mesh_grid.png", hard, W, H);
    for (int k : {0, 127, 128, 255, 256, 299}) EXPECT_NE(hard[middle(k)], hard[0]) << k;
    // Palette row 1 of a one-row texture drops a face: changing the rows of faces 130..139 and
    // 299 sends only those records (a whole row and the partial last one) and only they vanish.
    std::vector<uint16_t> rows(faces, 0);
    for (int k = 130; k < 140; k++) rows[k] = 1;
    rows[299] = 1;
    tarn_gfx_mesh_rows(g, mesh, rows.data());
    std::vector<uint32_t> after = frame();
    for (int k = 0; k < faces; k++) {
        bool gone = rows[k] != 0;
        EXPECT_EQ(after[middle(k)] == after[0], gone) << k;
    }
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
}

}  // namespace
