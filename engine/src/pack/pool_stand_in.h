// A minimal data-parallel runner used by the codecs until the shared worker pool is available:
// calls fn(user, i) once for every i below count, spread over the processors, and returns when
// all calls have returned.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace pack_pool {

inline void run(void (*fn)(void *, uint32_t), void *user, uint32_t count) {
    unsigned threads = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 16);
    threads = std::min<unsigned>(threads, count);
    std::atomic<uint32_t> next{0};
    auto work = [&] {
        for (uint32_t i; (i = next.fetch_add(1)) < count;) fn(user, i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; t++) pool.emplace_back(work);
    work();
    for (auto &t : pool) t.join();
}

}  // namespace pack_pool
