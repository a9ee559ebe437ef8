// Timing for the benchmarks: a monotonic clock in seconds, the median of repeated runs and the
// machine's one-minute load average (printed beside a figure: other work on the machine moves it).
#pragma once
#include <stdlib.h>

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

inline double bench_load() {
    double load[3];
    return getloadavg(load, 3) >= 1 ? load[0] : -1;
}
