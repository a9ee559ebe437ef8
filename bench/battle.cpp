// The battle tick's cost over whole synthetic rounds: the test kit's content tree (the chart with
// turns, the step lists and their slot masks) loaded through the content loader, in-memory clip
// sets, the CPU against the automatic player at best, no window and no drawing. Prints the median
// and worst processor time of one tick (the thread's own clock, so time spent waiting for a
// processor on a busy machine is left out; reading it costs about half a microsecond, which each
// figure includes), the ticks a second of whole rounds in wall time, and the allocations made
// while the ticks ran (counted by wrapping the C allocator).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "bench_alloc.h"
#include "bench_battle_world.h"
#include "bench_clock.h"

int main() {
    char root[] = "/tmp/bench_battle_XXXXXX";
    if (!mkdtemp(root)) return 1;
    if (!bench_battle_content(root, "bench_battle")) return 1;

    tarn_anim sets[2];
    tw::battle_clips(&sets[0]);
    tw::battle_clips(&sets[1]);

    auto battle = std::make_unique<tarn_battle>();
    std::vector<double> ticks;
    ticks.reserve(40 * 4000);
    uint64_t tick_allocations = 0;
    double total = 0;
    // Round -1 warms up the tables the rules build on first use; it is not timed.
    for (int round = -1; round < 40; round++) {
        tarn_battle_start(battle.get(), nullptr, 7 + round, 0, 1, -1);
        tarn_battle_bind_anims(battle.get(), &sets[0], &sets[1]);
        battle->autoplay = 3;
        for (int i = 0; i < 4000 && battle->phase != TARN_PHASE_DONE; i++) {
            uint64_t a = bench_allocations;
            double c0 = bench_cpu_now(), t0 = bench_now();
            tarn_battle_tick(battle.get());
            double t1 = bench_now(), c1 = bench_cpu_now();
            if (round < 0) continue;
            tick_allocations += bench_allocations - a;
            ticks.push_back((c1 - c0) * 1e6);
            total += t1 - t0;
        }
    }
    tarn_battle_free(battle.get());
    double worst = ticks.empty() ? 0 : *std::max_element(ticks.begin(), ticks.end());
    printf("battle_tick_median: %.3f us\n", bench_median(ticks));
    printf("battle_tick_worst: %.3f us\n", worst);
    printf("battle_ticks_per_second: %.0f ticks/s\n", total > 0 ? double(ticks.size()) / total : 0.0);
    printf("battle_tick_allocations: %llu count\n", static_cast<unsigned long long>(tick_allocations));
    tarn_anim_free(&sets[0]);
    tarn_anim_free(&sets[1]);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
