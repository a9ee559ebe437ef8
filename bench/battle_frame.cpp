// A battle frame's cost: the test kit's content tree (rules, charts, step lists) loaded through
// the content loader, a round of the CPU against the automatic player, the 5000-face stage with
// its 32 x 32 floor and two 1600-face dancers in the scene, the camera director running and the
// test data's fixed attack effect on side 1. Per frame two ticks of the round, then the battle's
// own work (the dancers' posing with the attack steps and figures, the camera step, the battle
// picture's submissions with the rasteriser left out, and the frame end's sort and preparation
// before the rasteriser's bands, taken from the whole frame) and the whole frame with the
// software end, at 512 x 240 in the console's look and at 1280 x 720 through the float
// projection, with interpolation off and on. Wall-clock medians (the scene's mesh emission and the
// rasteriser spread over worker threads), and the allocations the own work made in 60 frames.
// Before those, the whole frame through the frame driver (one tick, the picture with the HUD and
// the software end) at 512 x 240, 1280 x 720 and 1920 x 1080, with its allocations.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_content.h"
#include "shell/app.h"
#include "round/battle_camera.h"
#include "shell/battle_frame.h"
#include "shell/battle_picture.h"
#include "round/battle_pose.h"
#include "battle/hit_effects.h"
#include "scene/pose.h"
#include "bench_alloc.h"
#include "bench_battle_world.h"
#include "bench_clock.h"
#include "game/edition.h"
#include "gfx/front.h"
#include "gfx/gfx.h"
#include "model/floor.h"
#include "model/stage.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "util/dirs.h"
#include "writers/battle_content.h"
#include "writers/gfx_scene.h"
#include "writers/synth_content.h"
#include "writers/synth_dancer.h"
#include "writers/synth_floor.h"

namespace {

struct world {
    // The application record itself, since the frame driver draws through it.
    struct app_ref {
        tarn_app *p;
        tarn_app *get() const { return p; }
        tarn_app *operator->() const { return p; }
    } app{tarn_app_get()};
    tw::bytes stage_bytes, bodies[2];
    std::unique_ptr<tarn_stage> stage = std::make_unique<tarn_stage>();
    tw::floor_grid floor;
    int8_t map[30];

    world(int32_t w_px, int32_t h_px, bool enhanced) {
        tarn_app *a = app.get();
        tarn_scene *scene = &a->scene;
        tarn_scene_init(scene);
        scene->camera = tarn_camera_original();
        if (enhanced) {
            tarn_projection_destroy(&scene->projection);
            scene->projection = tarn_projection_enhanced();
        } else {
            scene->original = 1;
            scene->camera.original = 1;
        }
        stage_bytes = tw::stage_mesh(5000);
        tarn_mesh_load(&stage->mesh, stage_bytes.data(), stage_bytes.size());
        stage->floor_sort = -1;
        stage->floor = &floor.view;
        stage->image_count = 1;
        stage->floor_image_index = 0;
        scene->stage = stage.get();
        for (int i = 0; i < 30; i++) map[i] = int8_t(i < 20 ? i : -1);
        for (int s = 0; s < 2; s++) {
            bodies[s] = tw::shadowed_body(20, 78);
            tarn_actor *d = &scene->dancers[s];
            tarn_mesh_load(&d->mesh, bodies[s].data(), bodies[s].size());
            tw::battle_clips(&d->clips);
            d->node_map = map;
            d->node_map_count = 30;
            d->scale = 4096;
            d->clip_now = d->last_clip = -1;
            d->shadow_count = tw::square_shadows(&d->mesh, bodies[s], d->shadow_nodes, TARN_ACTOR_SHADOWS);
            scene->dancer_pos[s][0] = s ? 150.0f : -150.0f;
            scene->dancer_yaw[s] = s ? -90.0f : 90.0f;
        }
        scene->dancer_count = 2;
        scene->shadows_on = 1;

        a->gfx = tarn_gfx_create(w_px, h_px);
        tarn_gfx_set_view(a->gfx, 512, 240);
        std::vector<uint8_t> idx(64 * 64);
        for (size_t i = 0; i < idx.size(); i++) idx[i] = uint8_t((i / 8 + i / 512) % 16);
        std::vector<uint16_t> pal(8 * 256);
        for (size_t i = 0; i < pal.size(); i++) pal[i] = uint16_t(0x8000 | (i * 37 % 0x7fff));
        stage->textures[0] = tw::gfx_indexed_texture(a->gfx, 64, 64, idx.data(), pal.data(), 8);

        tarn_battle *b = &a->fight;
        start_round();
        tarn_setup_init(&a->setup, nullptr, a->gfx, scene);
        a->setup.battle = b;
        tarn_setup_reset_camera(&a->setup);
        // Side 1's attack runs the whole time: the fixed attack effect of the test data.
        tarn_attack_init(&a->setup.attack[0], b->ctx.dancer[0], 0);
        a->shot_frame = -1;
        bench_autoplay_app(a);
    }
    ~world() {
        tarn_app *a = app.get();
        tarn_effect_free(&a->setup.attack[0].effect);
        for (tarn_actor &d : a->scene.dancers) {
            tarn_mesh_free(&d.mesh);
            tarn_anim_free(&d.clips);
        }
        tarn_mesh_free(&stage->mesh);
        a->scene.stage = nullptr;
        tarn_scene_free(&a->scene);
        tarn_battle_free(&a->fight);
        tarn_gfx_destroy(a->gfx);
    }

    void start_round() {
        tarn_battle *b = &app->fight;
        tarn_battle_start(b, nullptr, 7, 0, 1, -1);
        tarn_battle_bind_anims(b, &app->scene.dancers[0].clips, &app->scene.dancers[1].clips);
        b->autoplay = 3;
    }
    void pose() { tarn_setup_pose_dancers(&app->setup, &app->fight); }
};

struct figures {
    double pose, camera, picture, prepare, whole;
    uint64_t allocations;
};

figures measure(world &w, int frames, bool interpolate, bool count) {
    tarn_app *a = w.app.get();
    std::vector<double> pose, camera, picture, prepare, whole;
    uint64_t allocations = 0;
    float fraction = interpolate ? 0.5f : 0.0f;
    a->scene.smooth_props = interpolate ? 1 : 0;
    for (int f = 0; f < frames; f++) {
        for (int i = 0; i < 2; i++) tarn_battle_tick(&a->fight);
        if (a->fight.phase == TARN_PHASE_DONE) w.start_round();
        a->fight.frame_fraction = fraction;
        a->scene.frame_frac = fraction;
        // The own work: posing, the camera and the picture's submissions with the rasteriser left
        // out (the polygons are only measured).
        uint64_t before = bench_allocations;
        double t0 = bench_now();
        w.pose();
        double t1 = bench_now();
        tarn_setup_step_camera(&a->setup, 2);
        double t2 = bench_now();
        tarn_gfx_set_measure_only(a->gfx, 1);
        battle_picture(a, 0, 0);
        tarn_gfx_set_measure_only(a->gfx, 0);
        double t3 = bench_now();
        if (count) allocations += bench_allocations - before;
        // The whole frame again, with the software end.
        w.pose();
        tarn_setup_step_camera(&a->setup, 0);
        battle_picture(a, 0, 0);
        double t4 = bench_now();
        pose.push_back(t1 - t0);
        camera.push_back(t2 - t1);
        picture.push_back(t3 - t2);
        prepare.push_back(a->gfx->prepare_seconds);
        whole.push_back(t4 - t3);
    }
    return {bench_median(pose) * 1000.0, bench_median(camera) * 1000.0, bench_median(picture) * 1000.0,
            bench_median(prepare) * 1000.0, bench_median(whole) * 1000.0, allocations};
}

// The whole frame as the main loop runs it: the frame driver with one tick (its round services,
// the posing and the camera), then the battle picture with the HUD and the software end. The
// wall-clock median and worst in ms, and the allocations of the frames after the first.
void driver_frames(world &w, const char *name) {
    tarn_app *a = w.app.get();
    a->fight.running = 1;
    std::vector<double> ms;
    uint64_t allocations = 0;
    for (int f = 0; f < 125; f++) {
        if (a->fight.phase == TARN_PHASE_DONE) {
            w.start_round();
            a->fight.running = 1;
        }
        uint64_t before = bench_allocations;
        double t0 = bench_now();
        battle_frame(1);
        double t1 = bench_now();
        // Counted before the push, whose own growth is the benchmark's and not the frame's.
        if (f >= 5) {
            allocations += bench_allocations - before;
            ms.push_back((t1 - t0) * 1000.0);
        }
    }
    double worst = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    std::printf("%s_driver_whole_frame: %.3f ms (load %.1f)\n", name, bench_median(ms), bench_load());
    std::printf("%s_driver_whole_frame_worst: %.3f ms\n", name, worst);
    std::printf("%s_driver_whole_frame_allocations: %llu allocations in %zu frames\n", name,
                (unsigned long long)allocations, ms.size());
}

void run(const char *name, int32_t w_px, int32_t h_px, bool enhanced, bool own_work) {
    world w(w_px, h_px, enhanced);
    driver_frames(w, name);
    if (!own_work) return;
    for (int interpolate = 0; interpolate < 2; interpolate++) {
        measure(w, 5, interpolate != 0, false);
        figures f = measure(w, 60, interpolate != 0, true);
        const char *mode = interpolate ? "interpolated" : "plain";
        std::printf("%s_%s_pose: %.3f ms\n", name, mode, f.pose);
        std::printf("%s_%s_camera: %.3f ms\n", name, mode, f.camera);
        std::printf("%s_%s_picture_submission: %.3f ms\n", name, mode, f.picture);
        std::printf("%s_%s_frame_end_preparation: %.3f ms\n", name, mode, f.prepare);
        std::printf("%s_%s_battle_work: %.3f ms (load %.1f)\n", name, mode, f.pose + f.camera + f.picture + f.prepare,
                    bench_load());
        std::printf("%s_%s_whole_frame: %.3f ms (load %.1f)\n", name, mode, f.whole, bench_load());
        std::printf("%s_%s_battle_work_allocations: %llu allocations in 60 frames\n", name, mode,
                    (unsigned long long)f.allocations);
    }
}

}  // namespace

int main() {
    char root[] = "/tmp/bench_battle_frame_XXXXXX";
    if (!mkdtemp(root)) return 1;
    std::string content = std::string(root) + "/content", engine = std::string(root) + "/engine";
    tw::synth_content_tree engine_tree;
    engine_tree.files["data/.keep"] = "";
    std::ifstream fixture(std::string(TARN_BENCH_SOURCE_DIR) + "/tests/data/round/attack_figures.lua");
    std::stringstream text;
    text << fixture.rdbuf();
    engine_tree.files["fx_fixed.lua"] = text.str();
    setenv("TARN_MODS", (std::string(root) + "/no_mods").c_str(), 1);
    setenv("TARN_SCRIPTS", content.c_str(), 1);
    setenv("TARN_RASTER_THREADS", "8", 1);
    if (!tw::synth_write_content(content, tw::battle_content(3, 3, tw::chart_turns())) ||
        !tw::synth_write_content(engine, engine_tree))
        return 1;
    tarn_content_set_engine_scripts(engine.c_str());
    if (!tarn_content_ensure(nullptr, engine.c_str(), content.c_str())) {
        fprintf(stderr, "bench_battle_frame: the synthetic content did not load\n");
        return 1;
    }
    tarn_region_set(TARN_REGION_PAL);
    tarn_content *c = tarn_content_get();
    snprintf(c->characters[0].attack_effect, sizeof c->characters[0].attack_effect, "fx_fixed");
    run("console_512x240", 512, 240, false, true);
    run("enhanced_1280x720", 1280, 720, true, true);
    run("enhanced_1920x1080", 1920, 1080, true, false);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return 0;
}
