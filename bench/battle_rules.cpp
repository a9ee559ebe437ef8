// The rules' hot paths: the step matcher's worst case (10 slots of 32 records of 24 steps against
// a full ring in which no record is entered, so every record scans all 150 entries) and one
// confirm tick of both sides (attack hand-over, a human judged and matched, the CPU's choice,
// the meter steal), over the test kit's step lists and over the worst-case lists. Prints the medians in nanoseconds, and the allocations made
// while the timed work ran, counted by wrapping the C allocator.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench_alloc.h"
#include "bench_clock.h"
#include "game/cpu.h"
#include "game/edition.h"
#include "game/rules.h"
#include "game/scoring.h"
#include "game/turn.h"
#include "util/core.h"
#include "writers/battle_rules.h"

namespace {

uint64_t timed_allocations;

// The median over 9 rounds of the body's time per rep; allocations made inside the body are
// added to timed_allocations (the harness's own are not).
template <typename F>
double median_ns(int reps, F body) {
    std::vector<double> rounds;
    rounds.reserve(9);
    for (int r = 0; r < 9; r++) {
        uint64_t a = bench_allocations;
        double t0 = bench_now();
        body(reps);
        double t1 = bench_now();
        timed_allocations += bench_allocations - a;
        rounds.push_back((t1 - t0) * 1e9 / reps);
    }
    return bench_median(rounds);
}

// Every slot full of 24-step records that need all four directions held, which the ring never
// holds: the scan runs to the ring's end for each of the 320 records.
void worst_lists(tarn_match_set *set) {
    memset(set, 0, sizeof *set);
    for (auto &l : set->lists) {
        l.used = 1;
        l.count = TARN_MATCH_ENTRIES;
        for (auto &r : l.recs) {
            r.code = 1;
            r.steps.length = 24;
            for (auto &s : r.steps.steps) s = 0xf0;
        }
    }
}

void busy_ring(tarn_pad_history *h) {
    tarn_pad_history_init(h);
    // A direction and a face button change on every tick; the last push presses cross.
    for (int i = 0; i < TARN_PAD_HISTORY; i++) tarn_pad_push(h, static_cast<uint16_t>(i & 1 ? 0x1010 : 0x2020));
    tarn_pad_push(h, 0x1050);
}

// One confirm tick of both sides, human on side 0 with the given ring, the CPU on side 1; with
// lists, every dancer carries them instead of the test kit's. The context is restored before
// each tick, and the restore's own time is taken off.
double confirm_tick(const tarn_pad_history *ring, const tarn_match_set *lists) {
    tarn_data data;
    tw::rules_data(&data);
    if (lists) {
        memset(data.slot_mask, 0xf, sizeof data.slot_mask);
        for (int d = 0; d < 2; d++) data.free_sets[d] = data.turn_sets[d] = *lists;
    }
    tarn_beat beat;
    tarn_beat_start(&beat, 64);
    auto start = std::make_unique<tarn_rules_ctx>();
    tarn_ctx_init(start.get(), &data, &beat);
    start->dancer[1] = 1;
    start->ai_level = 40;
    start->beats_left = 16;
    start->tick_flags = TARN_TF_CONFIRM;
    start->beat_index = 8;
    start->tick = 176;
    start->pads[0] = *ring;
    // A right, down, cross bar at the newest entries, which the kit's lists know.
    for (uint16_t b : {0x2000, 0x2000, 0, 0x4000, 0x4000, 0x4040, 0x4040})
        tarn_pad_push(&start->pads[0], static_cast<uint16_t>(b));
    start->players[0].flags = TARN_PF_ATTACK_SENT;
    start->meter[0] = start->meter[1] = 6000;
    auto ctx = std::make_unique<tarn_rules_ctx>();
    volatile int32_t sink = 0;
    double both = median_ns(20000, [&](int n) {
        for (int i = 0; i < n; i++) {
            memcpy(ctx.get(), start.get(), sizeof *ctx);
            tarn_attack_promote(ctx.get());
            tarn_turn_human_update(ctx.get(), 0);
            tarn_turn_cpu_update(ctx.get(), 1);
            tarn_steal_transfer(ctx.get());
            sink = sink + ctx->score[0];
        }
    });
    double copy = median_ns(20000, [&](int n) {
        for (int i = 0; i < n; i++) {
            memcpy(ctx.get(), start.get(), sizeof *ctx);
            sink = sink + ctx->score[0];
        }
    });
    tarn_data_free(&data);
    return both - copy;
}

}  // namespace

int main() {
    tarn_region_set(TARN_REGION_PAL);
    auto lists = std::make_unique<tarn_match_set>();
    worst_lists(lists.get());
    auto hist = std::make_unique<tarn_pad_history>();
    busy_ring(hist.get());
    uint8_t mask[10];
    memset(mask, 0xf, sizeof mask);
    volatile int32_t sink = 0;

    double match = median_ns(2000, [&](int n) {
        for (int i = 0; i < n; i++) sink = sink + tarn_matcher_find(hist.get(), lists.get(), mask, 0xf, 150);
    });

    double kit = confirm_tick(hist.get(), nullptr);
    double worst = confirm_tick(hist.get(), lists.get());

    printf("matcher_worst_case: %.0f ns\n", match);
    printf("confirm_tick_both_sides: %.0f ns\n", kit);
    printf("confirm_tick_worst_lists: %.0f ns\n", worst);
    printf("timed_allocations: %llu count\n", static_cast<unsigned long long>(timed_allocations));
    return 0;
}
