// Posing: the cost of posing four 20-node actors for one frame (full poses on every tick, reused
// poses with a between-ticks sample in between), and the allocations made while posing.
#include "scene/pose.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench_clock.h"
#include "writers/synth_dancer.h"

#include "support/alloc_count.h"

// Loads and sets up everything before the clock and the allocation counter are read, so the two
// figures cover the posing loop alone, its first frames included.
int main() {
    tw::bytes mesh = tw::dancer_mesh(20);
    tw::bytes clips = tw::dancer_clips(61, 20, {{2, 10, 5}, {1, 0, 3}, {16, 20, 1}});
    std::vector<std::unique_ptr<tarn_actor>> actors;
    static int8_t map[30];
    // Nodes 0 to 19 map to themselves and entries 20 to 29 to -1; all four actors point at this
    // one table.
    for (int i = 0; i < 30; i++) map[i] = int8_t(i < 20 ? i : -1);
    for (int k = 0; k < 4; k++) {
        actors.emplace_back(new tarn_actor());
        tarn_actor *a = actors.back().get();
        a->clip_now = a->last_clip = -1;
        tarn_mesh_load(&a->mesh, mesh.data(), mesh.size());
        tarn_anim_load(&a->clips, clips.data(), clips.size());
        a->node_map = map;
        a->node_map_count = 30;
        a->smoothing = 1;
    }
    const int frames = 3000;
    long before = allocations.load();
    double t0 = bench_now();
    for (int f = 0; f < frames; f++) {
        for (size_t k = 0; k < actors.size(); k++) {
            tarn_actor *a = actors[k].get();
            // Two frames share a tick: f = 6 and f = 7 both give tick 3, with tween_frac 0 and
            // then 0.5.
            a->tick = uint32_t(f / 2);
            a->half_tick = int32_t(f / 4);
            a->tween_frac = (f & 1) ? 0.5f : 0.0f;
            a->tween_a = (f / 2) % 30, a->tween_b = (f / 2 + 1) % 30, a->tween_t = 0.5f;
            int frame = (f / 2) % 30;
            // The actors pass 0, 7, 14 and 21 here; the frame pair wraps, so frame 29 is followed
            // by 0.
            tarn_actor_apply_pose(a, int(k) * 7 % 61, frame, (frame + 1) % 30, 3000, 0.5f);
            // Emptied after each pose so that entries don't pile up over the 3000 frames.
            a->sound_count = a->mark_count = a->command_count = 0;
        }
    }
    double t1 = bench_now();
    long made = allocations.load() - before;
    std::printf("pose_four_actors: %.4f ms\n", (t1 - t0) * 1000.0 / frames);
    // A total for the whole run, not divided by frames as the time is.
    std::printf("pose_allocations: %ld allocations\n", made);
    for (auto &a : actors) {
        tarn_mesh_free(&a->mesh);
        tarn_anim_free(&a->clips);
    }
    return 0;
}
