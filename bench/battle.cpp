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

#include "app/battle.h"
#include "bench_alloc.h"
#include "bench_clock.h"
#include "game/edition.h"
#include "script/content_dir.h"
#include "util/dirs.h"
#include "writers/battle_content.h"
#include "writers/synth_content.h"

namespace {

// The calling thread's processor time in seconds: a tick's own cost, without the time the thread
// spent waiting for a processor.
double cpu_now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
    char root[] = "/tmp/bench_battle_XXXXXX";
    if (!mkdtemp(root)) return 1;
    std::string content = std::string(root) + "/content", engine = std::string(root) + "/engine";
    tw::synth_content_tree engine_tree;
    engine_tree.files["data/.keep"] = "";
    setenv("TARN_MODS", (std::string(root) + "/no_mods").c_str(), 1);
    setenv("TARN_SCRIPTS", content.c_str(), 1);
    if (!tw::synth_write_content(content, tw::battle_content(3, 3, tw::chart_turns())) || !tw::synth_write_content(engine, engine_tree)) return 1;
    tarn_content_set_engine_scripts(engine.c_str());
    if (!tarn_content_ensure(nullptr, engine.c_str(), content.c_str())) {
        fprintf(stderr, "bench_battle: the synthetic content did not load\n");
        return 1;
    }
    tarn_region_set(TARN_REGION_PAL);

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
            double c0 = cpu_now(), t0 = bench_now();
            tarn_battle_tick(battle.get());
            double t1 = bench_now(), c1 = cpu_now();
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
