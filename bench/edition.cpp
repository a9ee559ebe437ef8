// Address mapping cost: forward lookups (one binary search each) over an executable table as large
// as the Japanese edition's, and inverse lookups once the inverse table is built. Prints the
// median of several rounds in nanoseconds a lookup.
#include "game/edition.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

template <typename F>
double median_ns(int reps, F body) {
    std::vector<double> rounds;
    for (int r = 0; r < 7; r++) {
        auto t0 = std::chrono::steady_clock::now();
        body(reps);
        auto t1 = std::chrono::steady_clock::now();
        rounds.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / reps);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
    // 4920 runs of 0x80 bytes every 0x100 bytes, each moved by a small amount.
    static std::vector<tarn_addr_range> table;
    for (uint32_t i = 0; i < 4920; i++) {
        uint32_t start = 0x80010000u + i * 0x100u;
        table.push_back({start, start + 0x80u, start + (i % 7) * 4u});
    }
    if (!tarn_region_set_table(2, TARN_MAP_EXE, table.data(), table.size())) return 1;
    tarn_region_set(2);
    volatile uint32_t sink = 0;
    uint32_t x = 1;
    double fwd = median_ns(2000000, [&](int n) {
        for (int i = 0; i < n; i++) {
            x = x * 1103515245u + 12345u;
            uint32_t i_run = (x >> 8) % 4920u;
            sink = sink + tarn_ra(0x80010000u + i_run * 0x100u + (x & 0x7cu));
        }
    });
    double inv = median_ns(2000000, [&](int n) {
        for (int i = 0; i < n; i++) {
            x = x * 1103515245u + 12345u;
            uint32_t i_run = (x >> 8) % 4920u;
            sink = sink + tarn_ra_pal(0x80010000u + i_run * 0x100u + (i_run % 7) * 4u + (x & 0x7cu));
        }
    });
    printf("ra_forward: %.1f ns\n", fwd);
    printf("ra_inverse: %.1f ns\n", inv);
    return 0;
}
