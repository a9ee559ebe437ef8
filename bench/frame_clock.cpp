// Frame pacing: how late each wait of the frame clock returns against its own deadline (median
// and 99th percentile over a few seconds of frames), and the share of one processor the waiting
// costs (the sleep is free; the last 200 us are spun with yields). Beside each, the same lateness
// for a plain loop of clock_nanosleep to absolute deadlines one period apart, which is the
// machine's own timer error under its present load.
// Usage: bench_frame_clock [seconds per rate, default 3]
#include "game/edition.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

uint64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// The clock's time source, the system's monotonic clock as the clock's own, seen from here: the
// first reading a wait takes is the "now" its deadline is set from.
struct watched_clock {
    bool waiting = false, seen = false;
    uint64_t first = 0;
};

uint64_t watched_now(void *user) {
    auto *w = static_cast<watched_clock *>(user);
    uint64_t t = monotonic_us();
    if (w->waiting && !w->seen) {
        w->seen = true;
        w->first = t;
    }
    return t;
}

// Sleeps and yields as the clock does without hooks.
void watched_sleep(void *, uint64_t us) {
    if (us == 0) {
        tarn_platform_delay(0);
        return;
    }
    timespec ts{(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void print_lateness(const char *what, const char *name, std::vector<double> late) {
    std::sort(late.begin(), late.end());
    printf("%s_median_%s: %.1f us\n", what, name, late[late.size() / 2]);
    printf("%s_p99_%s: %.1f us\n", what, name, late[late.size() * 99 / 100]);
}

void measure(const char *name, int render_rate, int lock, double seconds) {
    tarn_platform p{};
    tarn_platform_set_render_rate(&p, render_rate);
    tarn_platform_lock_to_game_rate(&p, lock);
    tarn_platform_reset_clock();
    watched_clock w;
    tarn_platform_set_clock(watched_now, watched_sleep, &w);
    const uint64_t period = lock ? (uint64_t)(1000000.0 / tarn_region_vblank_hz() + 0.5) : 1000000u / (uint64_t)render_rate;
    const int frames = (int)(seconds * 1000000.0 / (double)period);
    std::vector<double> late;
    late.reserve((size_t)frames);
    // Each wait's deadline by the clock's rule: one period after the last deadline while that
    // keeps up, else one period after the wait began; never more than a period behind.
    uint64_t deadline = 0;
    uint64_t t0 = monotonic_us();
    double cpu0 = cpu_seconds();
    int ticks = 0;
    for (int k = 0; k < frames; k++) {
        w.waiting = true;
        w.seen = false;
        ticks += tarn_platform_wait_frame(&p);
        uint64_t woke = monotonic_us();
        w.waiting = false;
        uint64_t n = w.first;
        deadline = deadline == 0 || deadline > n + period ? n + period : deadline + period;
        if (deadline + period < n) deadline = n;
        late.push_back((double)woke - (double)deadline);
    }
    double wall = (double)(monotonic_us() - t0) / 1e6;
    double cpu = cpu_seconds() - cpu0;
    tarn_platform_set_clock(nullptr, nullptr, nullptr);
    print_lateness("wake_error", name, late);

    // The plain loop, each sleep to an absolute deadline of its own.
    std::vector<double> plain;
    plain.reserve((size_t)frames);
    uint64_t start = monotonic_us();
    for (int k = 1; k <= frames; k++) {
        uint64_t due = start + (uint64_t)k * period;
        timespec ts{(time_t)(due / 1000000), (long)(due % 1000000) * 1000};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
        plain.push_back((double)monotonic_us() - (double)due);
    }
    print_lateness("nanosleep_error", name, plain);
    printf("wait_cpu_share_%s: %.2f %%\n", name, 100.0 * cpu / wall);
    printf("ticks_per_second_%s: %.3f ticks/s\n", name, ticks / wall);
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 3.0;
    if (!(seconds > 0.1 && seconds < 600)) seconds = 3.0;
    tarn_region_set(TARN_REGION_PAL);
    measure("60hz", 60, 0, seconds);
    measure("pal_locked", 0, 1, seconds);
    return 0;
}
