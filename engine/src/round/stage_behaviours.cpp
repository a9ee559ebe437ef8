// Stage behaviours per tick. The change test hashes the override records and matrices as bytes:
// every writer zeroes a record before it fills it, so padding never differs between equal records.
#include "round/stage_behaviours.h"

#include <cmath>
#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "game/edition.h"
#include "round/stage_host.h"
#include "util/core.h"

namespace {

// The override count folded into a hash of the override records and matrices as they stand.
uint32_t overrides_key(const tarn_scene *scene) {
    // Counts outside the tables are cut to their bounds, so the hash never reads past the records.
    int count = scene->pose_count < 0 ? 0 : scene->pose_count > TARN_POSE_CMDS ? TARN_POSE_CMDS : scene->pose_count;
    int mats = scene->pose_mat_count < 0 ? 0 : scene->pose_mat_count > TARN_POSE_MATS ? TARN_POSE_MATS : scene->pose_mat_count;
    uint32_t hash = tarn_fnv(TARN_FNV_BASIS, scene->pose_cmds, sizeof scene->pose_cmds[0] * static_cast<size_t>(count));
    hash = tarn_fnv(hash, scene->pose_mats, sizeof scene->pose_mats[0] * static_cast<size_t>(mats));
    // The raw count is mixed in, not the cut one, so a count that grows past the table still
    // changes the key although the hashed bytes are the same.
    return static_cast<uint32_t>(scene->pose_count) ^ hash;
}

}  // namespace

void tarn_stage_behaviours_init(tarn_setup *setup, tarn_battle *battle) {
    if (!setup) return;
    if (tarn_scene *scene = setup->scene) {
        scene->pose_count = 0;
        scene->pose_mat_count = 0;
        scene->latest_tick = 0;
        scene->change_tick = 0;
        memset(scene->prev_dancer_lights, 0, sizeof scene->prev_dancer_lights);
        memset(scene->next_dancer_lights, 0, sizeof scene->next_dancer_lights);
        memset(&scene->prev_stage_light, 0, sizeof scene->prev_stage_light);
        memset(&scene->next_stage_light, 0, sizeof scene->next_stage_light);
        scene->light_note_tick = 0;
        scene->light_streak = 0;
        scene->lights_blended = 0;
        scene->wind = 0;
    }
    setup->wind = 0;
    memset(setup->offset, 0, sizeof setup->offset);
    memset(setup->prev_offset, 0, sizeof setup->prev_offset);
    memset(setup->offset_tick, 0, sizeof setup->offset_tick);
    // Comes last, because clearing after it would wipe whatever the scripts write while they are
    // made.
    tarn_stage_scripts_init(setup, battle);
}

void tarn_stage_world_at(tarn_setup *setup, double t) {
    tarn_scene *scene = setup ? setup->scene : nullptr;
    if (!scene) return;
    const tarn_stage &stage = setup->stage;
    const tarn_mesh &mesh = stage.mesh;
    // Cleared before the checks, so each early return leaves the old matrices marked as unusable.
    scene->stage_world_ok = 0;
    if (!setup->stage_loaded || !stage.node_anim) return;
    int nodes = stage.node_anim_nodes, frames = stage.node_anim_frames;
    if (nodes != mesh.node_count || nodes <= 0 || nodes > TARN_ACTOR_NODES || frames <= 0) return;
    scene->stage_world_ok = 1;
    double s = t / tarn_region_vblank_hz();
    // Wraps the time into the clip and turns it into a frame position: with a duration of 2 and a
    // rate of 30, 2.5 seconds gives 0.5 * 30 = frame 15. No duration holds frame 0.
    double c = stage.node_anim_duration > 0 ? std::fmod(s, static_cast<double>(stage.node_anim_duration)) * stage.node_anim_rate : 0.0;
    if (!std::isfinite(c) || c < 0.0) c = 0.0;
    int e = c < frames ? static_cast<int>(c) : frames - 1;
    // The last frame blends with itself and not with frame 0, so a looping clip jumps at its end.
    // With 60 frames, position 59.5 uses frame 59 for both.
    int f = e + 1 < frames ? e + 1 : e;
    float w = static_cast<float>(c - e);
    if (w > 1.0f) w = 1.0f;
    for (int i = 0; i < nodes; i++) {
        const tarn_mat4 &a = stage.node_anim[static_cast<size_t>(e) * nodes + i];
        const tarn_mat4 &b = stage.node_anim[static_cast<size_t>(f) * nodes + i];
        tarn_mat4 m;
        for (int k = 0; k < 16; k++) m.m[k] = a.m[k] + (b.m[k] - a.m[k]) * w;
        int p = mesh.nodes[i].parent;
        // A parent's world must already be in the table, so only a lower index counts as a parent;
        // any other node is treated as a root.
        scene->stage_world[i] = p >= 0 && p < i ? mat_mul(scene->stage_world[p], m) : m;
    }
}

void tarn_stage_behaviours_tick(tarn_setup *setup, tarn_battle *battle, tarn_gfx *gfx, int tier) {
    if (!setup) return;
    int32_t t = battle ? static_cast<int32_t>(battle->beat.tick) : 0;
    tarn_stage_world_at(setup, t);
    tarn_scene *scene = setup->scene;
    // Taken before any hook runs, so an odd tick can tell whether its scripts altered the pose
    // overrides.
    uint32_t before = scene ? overrides_key(scene) : 0;
    bool even = (t & 1) == 0;
    tarn_stage_scripts_run(setup, battle, gfx, tier, 0);
    if (even) {
        tarn_stage_scripts_run(setup, battle, gfx, tier, 1);
        tarn_stage_scripts_run(setup, battle, gfx, tier, 2);
        if (scene && scene->dancer_lights_on)
            tarn_light_anim_frame(&setup->light_anim, tier, battle ? battle->ctx.beat_index : 0, 2, scene->dancer_lights);
        tarn_stage_scripts_run(setup, battle, gfx, tier, 3);
    }
    if (!scene) return;
    // Copied after the hooks, so light 0 as they left it shows this tick. A script write to the
    // scene's copy alone would be lost here, which is why l_column writes both.
    if (scene->stage_light_on) scene->stage_light = setup->light_anim.light0;
    if (!even) {
        scene->latest_tick = t;
        if (overrides_key(scene) != before) scene->change_tick = t;
        return;
    }
    tarn_scene_note_lights(scene, t);
    scene->latest_tick = t;
    // An even tick always counts as a change, whatever the key says; only odd ticks compare.
    scene->change_tick = t;
}
