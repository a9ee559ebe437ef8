// The battle frame driver's cost: whole synthetic rounds driven frame by frame through
// battle_frame over the application record, one tick a frame as a 50 Hz edition at 50 frames a
// second gives, with the round services of every tick (stage tier, crowd, music requests, the
// round's end) and autoplay at best; no window and no picture (the rasteriser is left out).
// Prints the median and worst processor time of one frame, the allocations made while the
// frames ran (the C allocator wrapped) and the frames measured.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/battle_frame.h"
#include "settings/settings.h"
#include "bench_alloc.h"
#include "bench_battle_world.h"
#include "bench_clock.h"

int main() {
    char root[] = "/tmp/bench_battle_driver_XXXXXX";
    if (!mkdtemp(root)) return 1;
    if (!bench_battle_content(root, "bench_battle_driver")) return 1;
    tarn_anim sets[2];
    tw::battle_clips(&sets[0]);
    tw::battle_clips(&sets[1]);

    tarn_app *a = tarn_app_get();
    a->settings = tarn_settings_create();
    bench_autoplay_app(a);
    std::vector<double> frames;
    frames.reserve(40 * 4000);
    uint64_t frame_allocations = 0;
    for (int round = -1; round < 20; round++) {
        tarn_battle_start(&a->fight, nullptr, 7 + round, 0, 1, -1);
        tarn_battle_bind_anims(&a->fight, &sets[0], &sets[1]);
        a->fight.running = 1;
        for (int i = 0; i < 4000 && a->fight.phase != TARN_PHASE_DONE; i++) {
            uint64_t n = bench_allocations;
            double c0 = bench_cpu_now();
            battle_frame(1);
            double c1 = bench_cpu_now();
            if (round < 0) continue;
            frame_allocations += bench_allocations - n;
            frames.push_back((c1 - c0) * 1e6);
        }
    }
    tarn_battle_free(&a->fight);
    double worst = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    printf("battle_frame_driver_median: %.3f us\n", bench_median(frames));
    printf("battle_frame_driver_worst: %.3f us\n", worst);
    printf("battle_frame_driver_allocations: %llu count\n", static_cast<unsigned long long>(frame_allocations));
    printf("battle_frame_driver_frames: %zu count\n", frames.size());
    tarn_settings_destroy(a->settings);
    tarn_anim_free(&sets[0]);
    tarn_anim_free(&sets[1]);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
