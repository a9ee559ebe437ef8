// Pool overhead: the cost of starting and finishing a job, and of claiming one index, against the
// same work run in a plain loop on the caller. Prints the median of several rounds.
#include "util/pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Called through a pointer, so the empty body still costs a real call per index.
void empty_index(void *, int) {}

// Nanoseconds per call of `body`, the median of 7 rounds of `reps` calls.
template <typename F>
double median_ns(int reps, F body) {
    std::vector<double> rounds;
    for (int r = 0; r < 7; r++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; i++) body();
        auto t1 = std::chrono::steady_clock::now();
        rounds.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / reps);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
    tarn_pool *pool = tarn_pool_create(0);
    int threads = tarn_pool_threads(pool);
    std::printf("pool_threads: %d threads\n", threads);

    double job = median_ns(20000, [&] { tarn_pool_run(pool, empty_index, nullptr, threads); });
    std::printf("pool_job_round_trip: %.2f us\n", job / 1000.0);

    const int wide = 1 << 16;
    double pooled = median_ns(20, [&] { tarn_pool_run(pool, empty_index, nullptr, wide); });
    double inline_loop = median_ns(20, [&] { tarn_pool_run(nullptr, empty_index, nullptr, wide); });
    std::printf("pool_per_index: %.2f ns\n", pooled / wide);
    std::printf("inline_per_index: %.2f ns\n", inline_loop / wide);
    tarn_pool_destroy(pool);
    return 0;
}
