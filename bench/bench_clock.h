// Timing for the benchmarks: a monotonic clock in seconds and the median of repeated runs.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

inline double bench_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline double bench_median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
