// ctest-labels: gpu window
// ctest-timeout: 300
// GPU meshes on the Vulkan back end (lavapipe): the test kit's cube through the mesh vertex
// stage under the console's integer transform and the float one, against the same mesh drawn by
// the OpenGL back end on llvmpipe (whose mesh program its own tests hold to the CPU-projected
// polygons).
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "gfx/vk_backend.h"
#include "support/gl_window.h"
#include "support/vk_loader.h"
#include "util/vecmath.h"
#include "writers/gfx_scene.h"
#include "writers/gpu_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t W = 640, H = 480;

// The cube's two nodes for the transform `kind` (1 the console's 4096ths, else floats): a turn
// about y then x, 420 units ahead.
std::vector<tarn_gfx_mesh_node> cube_nodes(int kind) {
    std::vector<tarn_gfx_mesh_node> out(2);
    for (int n = 0; n < 2; n++) {
        float yaw = n ? 0.85f : 0.6f, pitch = 0.45f;
        float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
        const float r[12] = {cy, 0, sy, 20, sp * sy, cp, -sp * cy, -10, -cp * sy, sp, cp * cy, 420};
        memset(&out[n], 0, sizeof out[n]);
        for (int i = 0; i < 12; i++) {
            if (kind == 1) {
                out[n].matrix[i] = (uint32_t)(int32_t)std::lrint((double)r[i] * 4096.0);
            } else {
                memcpy(&out[n].matrix[i], &r[i], 4);
            }
        }
    }
    return out;
}

// The cube drawn as one GPU mesh through whichever back end `g` has attached.
std::vector<uint32_t> cube_picture(tarn_gfx *g, int kind) {
    tarn_gfx_set_view(g, 512, 240);
    tarn_gfx_set_view_y0(g, 8);
    tarn_gfx_set_ps1_colour(g, 1);
    uint8_t idx[256];
    uint16_t pal[256];
    for (int i = 0; i < 256; i++) idx[i] = (uint8_t)((i % 16) / 4 + 4 * ((i / 16) / 8));
    const uint16_t colours[8] = {0x001f, 0x03e0, 0x7c00, 0x7fff, 0x3def, 0x021f, 0x7c1f, 0x4210};
    for (int i = 0; i < 256; i++) pal[i] = colours[i % 8];
    tarn_texture_id tex = tw::gfx_indexed_texture(g, 16, 16, idx, pal, 1);
    tw::gpu_mesh m = tw::gpu_mesh_cube(1, 60);
    for (tarn_gfx_mesh_face &f : m.faces) f.texture = f.texture ? tex : 0;
    int32_t mesh = tarn_gfx_mesh_create(g, m.recs.data(), m.faces.data(), (int32_t)m.faces.size(), m.nodes);
    EXPECT_EQ(mesh, 1);
    std::vector<tarn_gfx_mesh_node> nodes = cube_nodes(kind);
    tarn_mesh_look look;
    memset(&look, 0, sizeof look);
    look.kind = kind;
    look.h = 384;
    look.x_shift = 6;
    look.near_plane = 96.0f;
    std::vector<uint32_t> list;
    std::vector<float> depths;
    for (size_t i = 0; i < m.recs.size(); i++) {
        list.push_back((uint32_t)i);
        depths.push_back(100.0f + (float)i);
    }
    tarn_gfx_begin(g, 0x203040);
    tarn_gfx_mesh_frame(g, mesh, &look, nodes.data());
    tarn_gfx_mesh_faces(g, mesh, list.data(), depths.data(), nullptr, (int32_t)list.size());
    tarn_gfx_end(g);
    EXPECT_EQ(tarn_gfx_mesh_drawn(g), (uint32_t)list.size());
    const uint32_t *px = tarn_gfx_pixels(g);
    return std::vector<uint32_t>(px, px + (size_t)W * H);
}

size_t drawn_pixels(const std::vector<uint32_t> &px) {
    size_t n = 0;
    for (uint32_t p : px) n += p != px[0];
    return n;
}

TEST(VkMesh, CubeIsDrawnAsUnderOpenGl) {
    tt::gl_window win(nullptr);
    ASSERT_TRUE(win.open);
    for (const char *order : {"0", "1"}) {
        setenv("TARN_GL_ORDER", order, 1);
        setenv("TARN_VK_ORDER", order, 1);
        for (int kind : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "order " << order << ", transform " << kind);
            tarn_gl *gl = tt::make_gl(W, H);
            ASSERT_NE(gl, nullptr);
            tarn_gfx *g = tarn_gfx_create(W, H);
            tarn_gfx_attach_gl(g, gl);
            std::vector<uint32_t> want = cube_picture(g, kind);
            tarn_gfx_attach_gl(g, nullptr);
            tarn_gfx_destroy(g);
            tarn_gl_destroy(gl);

            tarn_vk *vk = tarn_vk_create((void *)tt::vk_loader(), nullptr, 0, W, H, nullptr, 0);
            ASSERT_NE(vk, nullptr);
            ASSERT_EQ(tarn_vk_mesh_capable(vk), 1);
            g = tarn_gfx_create(W, H);
            tarn_gfx_attach_vk(g, vk);
            std::vector<uint32_t> got = cube_picture(g, kind);
            tarn_gfx_attach_vk(g, nullptr);
            tarn_gfx_destroy(g);
            tarn_vk_destroy(vk);

            std::vector<uint32_t> diff;
            EXPECT_GE(tt::share_within(want, got, 8, &diff), 0.99);
            EXPECT_GT(drawn_pixels(got), (size_t)W * H / 20);
            if (order[0] == '1' && kind == 1) {
                tt::write_png("vk_mesh.png", got, W, H);
                tt::write_png("vk_mesh_diff.png", diff, W, H);
            }
        }
    }
    unsetenv("TARN_GL_ORDER");
    unsetenv("TARN_VK_ORDER");
}

TEST(VkMesh, CubePassesUnderTheValidationLayers) {
    tt::vk_expect_validated("VkMesh.Cube*");
}

}  // namespace
