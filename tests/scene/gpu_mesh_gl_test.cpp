// ctest-labels: gpu window
// ctest-timeout: 300
// GPU meshes on the real back ends: one scene frame (a 1600-face stage, its textured floor and
// two posed dancers lit by the console's light model) drawn through the scene render with the
// GPU-mesh switch off and on, by the OpenGL back end on llvmpipe and by the Vulkan back end on
// lavapipe; the two pictures of each back end agree. Under Vulkan with a scene effect's shade
// stage on, the GPU meshes' picture is the software rasteriser's picture of the same frame with
// the stage's recolouring applied to it here.
#include "scene/gpu_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scene/pose.h"
#include "scene/scene.h"
#include "render/shaders.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "gfx/vk_backend.h"
#include "model/floor.h"
#include "model/stage.h"
#include "support/effect_env.h"
#include "support/gl_window.h"
#include "support/vk_loader.h"
#include "util/core.h"
#include "writers/synth_dancer.h"
#include "writers/synth_floor.h"

namespace {

constexpr int32_t W = 640, H = 480;

// The stage and a 12 x 12 floor of 80-unit tiles under it, seen from above and in front.
struct world {
    tw::bytes bytes = tw::stage_mesh(1600), bodies[2], clips = tw::dancer_clips(4, 20);
    int8_t map[30];
    uint8_t uv[TARN_FLOOR_TILES][8], values[TARN_FLOOR_TILES], extra[TARN_FLOOR_TILES];
    tarn_floor_tiles floor{};
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_stage> stage = std::make_unique<tarn_stage>();

    explicit world(tarn_gfx *g) {
        tarn_scene_init(scene.get());
        EXPECT_TRUE(tarn_mesh_load(&stage->mesh, bytes.data(), bytes.size()));
        for (int t = 0; t < TARN_FLOOR_TILES; t++) {
            const uint8_t quad[8] = {0, 0, 63, 0, 0, 63, 63, 63};
            memcpy(uv[t], quad, 8);
            values[t] = uint8_t(t % 5);
            extra[t] = 0;
        }
        floor.x0 = -480;
        floor.z0 = -480;
        floor.step = 80;
        floor.cols = floor.rows = 12;
        floor.rgb[0] = 110, floor.rgb[1] = 120, floor.rgb[2] = 100;
        floor.uv = uv;
        floor.values = values;
        floor.extra = extra;
        stage->image_count = 1;
        stage->textures[0] = floor_texture(g);
        stage->floor_image_index = 0;
        stage->floor_sort = -1;
        stage->floor = &floor;
        scene->stage = stage.get();
        scene->view.matrix = mat_mul(mat_translate(0, 100, 1300), mat_rotate_ps1(-300, 150, 0));
        scene->view.params.eye[1] = 800.0f;
        // Two 20-node dancers of lit boxes, posed, under a red light and a green one.
        for (int i = 0; i < 30; i++) map[i] = int8_t(i < 20 ? i : -1);
        for (int a = 0; a < 2; a++) {
            bodies[a] = tw::shadowed_body(20, 6);
            tarn_actor *d = &scene->dancers[a];
            EXPECT_TRUE(tarn_mesh_load(&d->mesh, bodies[a].data(), bodies[a].size()));
            EXPECT_TRUE(tarn_anim_load(&d->clips, clips.data(), clips.size()));
            d->node_map = map;
            d->node_map_count = 30;
            d->scale = 4096;
            d->clip_now = d->last_clip = -1;
            scene->dancer_pos[a][0] = a ? 250.0f : -250.0f;
            scene->dancer_yaw[a] = a ? -60.0f : 60.0f;
            tarn_actor_apply_pose(d, a, 3, 4, 4096, 0.5f);
            tarn_light_set &l = scene->dancer_lights[a];
            memset(&l, 0, sizeof l);
            const int16_t dir[9] = {2896, -2896, 0, 0, -2896, -2896, 0, 0, 0};
            const int16_t colour[9] = {4096, 0, 0, 0, 4096, 0, 1200, 1200, 0};
            memcpy(l.dir, dir, sizeof dir);
            memcpy(l.colour, colour, sizeof colour);
            l.back[0] = l.back[1] = l.back[2] = 20;
        }
        scene->dancer_count = 2;
        scene->dancer_lights_on = 1;
        scene->lights_switch = 1;
    }
    ~world() {
        for (tarn_actor &a : scene->dancers) {
            tarn_mesh_free(&a.mesh);
            tarn_anim_free(&a.clips);
        }
        tarn_mesh_free(&stage->mesh);
        scene->stage = nullptr;
        tarn_scene_free(scene.get());
    }
    // A 64 x 64 checker of 16 colours in 5 palette rows.
    static tarn_texture_id floor_texture(tarn_gfx *g) {
        tarn_texture t{};
        t.width = t.height = 64;
        t.kind = TARN_TEXTURE_INDEXED;
        t.indices = static_cast<uint8_t *>(tarn_calloc(64 * 64, 1));
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) t.indices[y * 64 + x] = uint8_t(((x >> 3) ^ (y >> 3)) & 15);
        t.palette_count = 5;
        t.palettes = static_cast<uint16_t *>(tarn_calloc(5 * 256, 2));
        for (int r = 0; r < 5; r++)
            for (int i = 0; i < 16; i++)
                t.palettes[r * 256 + i] = uint16_t((i * 2) | (r * 6) << 5 | (31 - i) << 10 | (i == 0 ? 0x20 : 0));
        return tarn_gfx_upload_texture(g, &t);
    }
};

tarn_gfx *front() {
    tarn_gfx *g = tarn_gfx_create(W, H);
    tarn_gfx_set_view(g, 512, 240);
    tarn_gfx_set_ps1_colour(g, 1);
    return g;
}

// The frame with the switch at `gpu`; the mesh faces the GPU drew.
std::vector<uint32_t> picture(tarn_gfx *g, world &w, int gpu, uint32_t *mesh_faces) {
    w.scene->use_gpu_meshes = uint8_t(gpu);
    tarn_gfx_begin(g, 0x203040);
    tarn_scene_render(w.scene.get(), g);
    tarn_gfx_end(g);
    *mesh_faces = tarn_gfx_mesh_drawn(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    return std::vector<uint32_t>(px, px + size_t(W) * H);
}

size_t drawn_pixels(const std::vector<uint32_t> &px) {
    size_t n = 0;
    for (uint32_t p : px) n += p != px[0];
    return n;
}

// The share of the pixels that either picture drew whose channels all lie within `tol`.
double drawn_within(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tol) {
    size_t drawn = 0, near = 0;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] == a[0] && b[i] == b[0]) continue;
        drawn++;
        bool ok = true;
        for (int sh = 0; sh < 24; sh += 8) {
            int d = int((a[i] >> sh) & 255) - int((b[i] >> sh) & 255);
            ok = ok && d <= tol && d >= -tol;
        }
        near += ok;
    }
    return drawn ? double(near) / double(drawn) : 0.0;
}

// Both pictures of one back end: the CPU's polygons and the GPU meshes, with the floor and of
// the stage alone.
void compare(tarn_gfx *g, const char *name) {
    {
        world w(g);
        w.stage->floor = nullptr;
        uint32_t faces = 0;
        std::vector<uint32_t> cpu = picture(g, w, 0, &faces), gpu = picture(g, w, 1, &faces);
        EXPECT_GT(faces, 1000u);
        EXPECT_GE(drawn_within(cpu, gpu, 8), 0.95);
        EXPECT_GT(drawn_pixels(gpu), size_t(W) * H / 100);
    }
    world w(g);
    uint32_t cpu_faces = 0, gpu_faces = 0;
    std::vector<uint32_t> cpu = picture(g, w, 0, &cpu_faces);
    std::vector<uint32_t> gpu = picture(g, w, 1, &gpu_faces);
    EXPECT_EQ(cpu_faces, 0u);
    EXPECT_GT(gpu_faces, 1600u + 144u);  // the stage, the floor's tiles and the dancers
    EXPECT_EQ(tarn_gpu_floor_handle(), 1);
    EXPECT_EQ(tarn_gpu_mesh_handles(), 3);
    std::vector<uint32_t> diff;
    EXPECT_GE(tt::share_within(cpu, gpu, 8, &diff), 0.98);
    EXPECT_GT(drawn_pixels(gpu), size_t(W) * H / 10);
    tt::write_png(std::string(name) + ".png", gpu, W, H);
    tt::write_png(std::string(name) + "_diff.png", diff, W, H);
}

TEST(GpuMeshGl, SwitchOffAndOnAgreeUnderOpenGl) {
    tt::gl_window win(tt::gl_kinds[0].gles);
    ASSERT_TRUE(win.open);
    std::string error;
    tarn_gl *gl = tt::make_gl(W, H, &error);
    ASSERT_NE(gl, nullptr) << error;
    ASSERT_EQ(tarn_gl_mesh_capable(gl), 1);
    tarn_gfx *g = front();
    tarn_gfx_attach_gl(g, gl);
    compare(g, "gpu_mesh_gl");
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
}

TEST(GpuMeshGl, SwitchOffAndOnAgreeUnderVulkan) {
    tarn_vk *vk = tarn_vk_create((void *)tt::vk_loader(), nullptr, 0, W, H, nullptr, 0);
    ASSERT_NE(vk, nullptr);
    ASSERT_EQ(tarn_vk_mesh_capable(vk), 1);
    tarn_gfx *g = front();
    tarn_gfx_attach_vk(g, vk);
    compare(g, "gpu_mesh_vk");
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

// The shade stage runs on the scene's fragments after the texture modulation and before the
// console look's dither and 15-bit step, all of which treat the three channels alike, so a
// stage that exchanges red and blue gives the unshaded picture with red and blue exchanged
// wherever the scene drew. The reference is the software rasteriser's frame (the CPU's
// polygons) so exchanged; the clear colour is no scene fragment and stays.
TEST(GpuMeshGl, ShadedMeshesUnderVulkanAreTheSoftwarePictureShaded) {
    if (!tt::have_tool("glslc")) GTEST_SKIP() << "no glslc";
    tt::effect_env env;
    std::string lua = env.engine("swap.lua", "return { shade = 'vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) { return c.bgr; }' }");
    tt::run_result built =
        tt::run_command("python3", {std::string(tt::source_dir()) + "/tools/vk_effect.py", lua});
    ASSERT_EQ(built.status, 0) << built.err;
    ASSERT_EQ(tarn_shaders_scan(), 1);

    std::vector<uint32_t> want;
    {
        tarn_gfx *g = front();
        world w(g);
        uint32_t faces = 0;
        want = picture(g, w, 1, &faces);
        EXPECT_EQ(faces, 0u);  // no back end: the CPU's polygons
        tarn_gfx_destroy(g);
    }
    const uint32_t clear = want[0];
    for (uint32_t &p : want)
        if (p != clear) p = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;

    tarn_vk *vk = tarn_vk_create((void *)tt::vk_loader(), nullptr, 0, W, H, nullptr, 0);
    ASSERT_NE(vk, nullptr);
    tarn_gfx *g = front();
    tarn_gfx_attach_vk(g, vk);
    tarn_shaders_choose(tarn_shaders_find("swap"));
    tarn_shaders_sync(nullptr, vk, 0);
    EXPECT_EQ(tarn_vk_effect_on(vk), 1);
    EXPECT_EQ(tarn_vk_mesh_capable(vk), 1);
    {
        world w(g);
        uint32_t faces = 0;
        std::vector<uint32_t> got = picture(g, w, 1, &faces);
        EXPECT_GT(faces, 1600u + 144u);
        std::vector<uint32_t> diff;
        EXPECT_GE(tt::share_within(want, got, 8, &diff), 0.98);
        EXPECT_GT(drawn_pixels(got), size_t(W) * H / 10);
        tt::write_png("gpu_mesh_vk_shaded.png", got, W, H);
        tt::write_png("gpu_mesh_vk_shaded_diff.png", diff, W, H);
    }
    tarn_shaders_forget_backend();
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

TEST(GpuMeshGl, ShadedMeshesPassUnderTheValidationLayers) {
    if (!tt::have_tool("glslc")) GTEST_SKIP() << "no glslc";
    tt::vk_expect_validated("GpuMeshGl.ShadedMeshes*");
}

}  // namespace
