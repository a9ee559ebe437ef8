// What posing and attack figures cost a battle frame with both sides' attacks running: two synthetic
// dancers of 20 nodes, the test kit's fixed attack effect (tests/data/round/attack_figures.lua) on
// both sides, the scene drawn between ticks at four frames a tick (none on a tick boundary), so
// that the first frame of every even tick steps the attacks and runs their one- and two-tick
// look-ahead copies. The figures are built without a
// renderer (their polygons are submitted to no frame). Allocations count every malloc of the
// process, the effect scripts' included.
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_content.h"
#include "round/attack_figures.h"
#include "battle/battle.h"
#include "round/round_setup.h"
#include "round/battle_pose.h"
#include "scene/scene.h"
#include "bench_alloc.h"
#include "bench_clock.h"
#include "model/anim.h"
#include "model/mesh.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/effect.h"
#include "script/host.h"
#include "util/dirs.h"
#include "writers/synth_content.h"
#include "writers/synth_dancer.h"

namespace {

std::string read_text(const std::string &path) {
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

bool write_file(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

int main() {
    std::string here = __FILE__;
    std::string fixture = read_text(here.substr(0, here.rfind('/')) + "/../tests/data/round/attack_figures.lua");
    char tmpl[] = "/tmp/bench_attack_frame_XXXXXX";
    if (fixture.empty() || !mkdtemp(tmpl)) return 1;
    std::string root = tmpl, content = root + "/content", engine = root + "/engine";
    setenv("TARN_MODS", (root + "/no_mods").c_str(), 1);
    setenv("TARN_SCRIPTS", content.c_str(), 1);
    tw::synth_content_tree engine_tree;
    engine_tree.files["data/.keep"] = "";
    if (!tw::synth_write_content(content, tw::synth_content(2, 2)) || !tw::synth_write_content(engine, engine_tree) ||
        !write_file(engine + "/fx_fixed.lua", fixture))
        return 1;
    tarn_content_set_engine_scripts(engine.c_str());
    if (!tarn_content_ensure(nullptr, engine.c_str(), content.c_str()) || !tarn_host_state()) return 1;

    std::unique_ptr<tarn_scene> scene(new tarn_scene());
    std::unique_ptr<tarn_setup> setup(new tarn_setup());
    std::unique_ptr<tarn_battle> battle(new tarn_battle());
    tarn_scene_init(scene.get());
    tarn_projection_destroy(&scene->projection);
    scene->projection = tarn_projection_enhanced();
    scene->view.matrix = mat_translate(0, 0, 4000);
    tarn_setup_init(setup.get(), nullptr, nullptr, scene.get());
    setup->battle = battle.get();
    tw::bytes mesh = tw::dancer_mesh(20), clips = tw::dancer_clips(70, 20);
    static tarn_anim sets[2];
    static int8_t map[30];
    for (int i = 0; i < 30; i++) map[i] = int8_t(i < 20 ? i : -1);
    for (int s = 0; s < 2; s++) {
        tarn_actor &a = scene->dancers[s];
        a.scale = 4096;
        a.last_clip = -1;
        if (!tarn_mesh_load(&a.mesh, mesh.data(), mesh.size()) || !tarn_anim_load(&a.clips, clips.data(), clips.size()) ||
            !tarn_anim_load(&sets[s], clips.data(), clips.size()))
            return 1;
        a.node_map = map;
        a.node_map_count = 30;
        battle->anims[s] = &sets[s];
        tarn_dancer_start(&battle->dancers[s], &sets[s], 0, 0, 5 + s, 0, 1, 0);
        battle->dancers[s].place.pos[0] = s ? 800 : -800;
        setup->attack[s].effect.side = s;
        if (!tarn_effect_make(&setup->attack[s].effect, "fx_fixed", "")) return 1;
        setup->figure_tex[s] = 1;  // any id: the figures go to no renderer
    }
    scene->dancer_count = 2;
    scene->interpolate = 1;
    battle->ctx.random_state = 1;

    std::vector<double> pose_us, figure_us, step_us;
    uint64_t allocations = 0;
    int frames = 0;
    for (uint32_t tick = 0; tick < 600; tick++) {
        for (int f = 0; f < 4; f++) {
            battle->beat.tick = tick;
            battle->frame_fraction = (float(f) + 0.5f) / 4.0f;
            uint64_t before = bench_allocations;
            double t0 = bench_now();
            tarn_setup_pose_dancers(setup.get(), battle.get());
            double t1 = bench_now();
            tarn_setup_draw_attacks(setup.get(), nullptr, battle.get());
            double t2 = bench_now();
            if (tick >= 100) {
                allocations += bench_allocations - before;
                frames++;
                (f == 0 && (tick & 1) == 0 ? step_us : pose_us).push_back((t1 - t0) * 1e6);
                figure_us.push_back((t2 - t1) * 1e6);
            }
        }
    }
    if (!setup->attack_was_active[0] || !setup->ahead_valid[0]) return 1;
    printf("attack_pose_frame_between_steps: %.1f us\n", bench_median(pose_us));
    printf("attack_pose_frame_with_step: %.1f us\n", bench_median(step_us));
    printf("attack_figures_frame: %.1f us\n", bench_median(figure_us));
    printf("attack_frame_allocations: %.1f per frame\n", frames ? double(allocations) / frames : 0.0);
    tarn_setup_free(setup.get());
    tarn_scene_free(scene.get());
    for (tarn_anim &s : sets) tarn_anim_free(&s);
    return 0;
}
