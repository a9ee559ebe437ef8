// The battle scene's frame cost: posing two 1600-face dancers, tarn_scene_render over the
// 5000-face stage with its 32 x 32 floor, the shadows and the dancers, and the software
// rasteriser's end of the frame with its serial part (the sort and preparation before the bands),
// in the console's look at 512 x 240 and through the float projection at 1280 x 720 and
// 3840 x 2160 (the rasteriser on 8 threads); then the render's CPU
// part with the meshes and the floor handed to the Vulkan back end as GPU meshes (lavapipe when it
// is the only device). Medians of several runs, each size's with the load average beside it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "scene/pose.h"
#include "scene/scene.h"
#include "bench_clock.h"
#include "gfx/front.h"
#include "gfx/gfx.h"
#include "gfx/vk_backend.h"
#include "platform/platform.h"
#include "model/floor.h"
#include "model/stage.h"
#include "script/content.h"
#include "writers/gfx_scene.h"
#include "writers/synth_dancer.h"
#include "writers/synth_floor.h"

namespace {

// A 20-node dancer of 80 faces a node (two coloured, 78 lit): 1600 faces.
tw::bytes dancer_1600() { return tw::shadowed_body(20, 78); }

struct world {
    tw::bytes stage_bytes, bodies[2], clips;
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_stage> stage = std::make_unique<tarn_stage>();
    tw::floor_grid floor;
    int8_t map[30];

    world() {
        auto empty = std::make_unique<tarn_content>();
        memset(empty.get(), 0, sizeof(tarn_content));
        tarn_content_commit(empty.get());
        tarn_scene_init(scene.get());
        stage_bytes = tw::stage_mesh(5000);
        tarn_mesh_load(&stage->mesh, stage_bytes.data(), stage_bytes.size());
        stage->floor_sort = -1;
        stage->floor = &floor.view;
        stage->image_count = 1;
        stage->floor_image_index = 0;
        scene->stage = stage.get();
        clips = tw::dancer_clips(4, 20);
        for (int i = 0; i < 30; i++) map[i] = int8_t(i < 20 ? i : -1);
        for (int a = 0; a < 2; a++) {
            bodies[a] = dancer_1600();
            tarn_actor *d = &scene->dancers[a];
            tarn_mesh_load(&d->mesh, bodies[a].data(), bodies[a].size());
            tarn_anim_load(&d->clips, clips.data(), clips.size());
            d->node_map = map;
            d->node_map_count = 30;
            d->scale = 4096;
            d->clip_now = d->last_clip = -1;
            d->shadow_count = tw::square_shadows(&d->mesh, bodies[a], d->shadow_nodes, TARN_ACTOR_SHADOWS);
            scene->dancer_pos[a][0] = a ? 150.0f : -150.0f;
            scene->dancer_yaw[a] = a ? -90.0f : 90.0f;
        }
        scene->dancer_count = 2;
        scene->shadows_on = 1;
        scene->view.matrix = mat_mul(mat_translate(0, 40, 900), mat_rotate_ps1(-300, 0, 0));
        scene->view.params.eye[1] = 300;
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
    // The floor's texture: 64 x 64 texels over eight palette rows (without one the floor is not
    // drawn at all).
    void floor_texture(tarn_gfx *gfx) {
        std::vector<uint8_t> idx(64 * 64);
        for (size_t i = 0; i < idx.size(); i++) idx[i] = uint8_t((i / 8 + i / 512) % 16);
        std::vector<uint16_t> pal(8 * 256);
        for (size_t i = 0; i < pal.size(); i++) pal[i] = uint16_t(0x8000 | (i * 37 % 0x7fff));
        stage->textures[0] = tw::gfx_indexed_texture(gfx, 64, 64, idx.data(), pal.data(), 8);
    }
    void pose(int f) {
        for (int a = 0; a < 2; a++) {
            tarn_actor *d = &scene->dancers[a];
            d->tick = uint32_t(f);
            tarn_actor_apply_pose(d, a, f % 30, (f + 1) % 30, 4096, 0.5f);
            d->sound_count = d->mark_count = d->command_count = 0;
        }
    }
};

struct figures {
    double pose, render, end, prepare;
};

figures measure(world &w, tarn_gfx *gfx, int frames) {
    std::vector<double> pose, render, end, prepare;
    for (int f = 0; f < frames; f++) {
        double t0 = bench_now();
        w.pose(f);
        double t1 = bench_now();
        tarn_gfx_begin(gfx, 0);
        double t2 = bench_now();
        tarn_scene_render(w.scene.get(), gfx);
        double t3 = bench_now();
        tarn_gfx_end(gfx);
        double t4 = bench_now();
        pose.push_back(t1 - t0);
        render.push_back(t3 - t2);
        // The frame's clear belongs to the software end.
        end.push_back(t2 - t1 + t4 - t3);
        prepare.push_back(gfx->prepare_seconds);
    }
    return {bench_median(pose) * 1000.0, bench_median(render) * 1000.0, bench_median(end) * 1000.0,
            bench_median(prepare) * 1000.0};
}

void run(const char *name, int32_t w_px, int32_t h_px, bool enhanced, const char *threads) {
    setenv("TARN_RASTER_THREADS", threads, 1);
    world w;
    if (enhanced) {
        tarn_projection_destroy(&w.scene->projection);
        w.scene->projection = tarn_projection_enhanced();
        w.scene->original = 0;
    }
    tarn_gfx *gfx = tarn_gfx_create(w_px, h_px);
    tarn_gfx_set_view(gfx, 512, 240);
    w.floor_texture(gfx);
    measure(w, gfx, 5);
    figures f = measure(w, gfx, 60);
    std::printf("%s_pose: %.3f ms\n", name, f.pose);
    std::printf("%s_render: %.3f ms\n", name, f.render);
    std::printf("%s_pose_and_render: %.3f ms\n", name, f.pose + f.render);
    std::printf("%s_software_end: %.3f ms\n", name, f.end);
    std::printf("%s_serial_prepare: %.3f ms\n", name, f.prepare);
    std::printf("%s_frame: %.3f ms\n", name, f.pose + f.render + f.end);
    // The machine's load beside the figures: the software end's threads share its processors.
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) std::printf("%s_load_average: %.2f %.2f %.2f\n", name, load[0], load[1], load[2]);
    tarn_gfx_destroy(gfx);
}

// The console look at 512 x 240 with GPU meshes on the Vulkan back end; nothing when there is no
// Vulkan device.
void run_gpu_meshes(const char *name) {
    void *loader = tarn_platform_side_vk_open();
    tarn_vk *vk = loader ? tarn_vk_create(loader, nullptr, 0, 512, 240, nullptr, 0) : nullptr;
    if (!vk || !tarn_vk_mesh_capable(vk)) {
        std::printf("%s: not available\n", name);
        if (vk) tarn_vk_destroy(vk);
        if (loader) tarn_platform_side_vk_close();
        return;
    }
    {
        world w;
        w.scene->use_gpu_meshes = 1;
        tarn_gfx *gfx = tarn_gfx_create(512, 240);
        tarn_gfx_set_view(gfx, 512, 240);
        tarn_gfx_attach_vk(gfx, vk);
        w.floor_texture(gfx);
        measure(w, gfx, 5);
        figures f = measure(w, gfx, 60);
        std::printf("%s_render: %.3f ms\n", name, f.render);
        std::printf("%s_pose_and_render: %.3f ms\n", name, f.pose + f.render);
        std::printf("%s_mesh_faces: %u faces\n", name, tarn_gfx_mesh_drawn(gfx));
        tarn_gfx_attach_vk(gfx, nullptr);
        tarn_gfx_destroy(gfx);
    }
    tarn_vk_destroy(vk);
    tarn_platform_side_vk_close();
}

}  // namespace

int main() {
    run("console_512x240", 512, 240, false, "8");
    run("enhanced_1280x720", 1280, 720, true, "8");
    run("enhanced_3840x2160_8_threads", 3840, 2160, true, "8");
    run_gpu_meshes("gpu_meshes_vulkan_512x240");
    return 0;
}
