// Frame pacing: how late each wait of the frame clock returns against its deadline (median and
// 99th percentile over a few seconds of frames), and the share of one processor the waiting costs
// (the sleep is free; the last 200 us are spun with yields). Deadlines follow the cadence from the
// first wait's return, so the figures are relative to that first wake-up.
// Usage: bench_frame_clock [seconds per rate, default 3]
#include "game/edition.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void measure(const char *name, int render_rate, int lock, double seconds) {
    tarn_platform p{};
    tarn_platform_set_render_rate(&p, render_rate);
    tarn_platform_lock_to_game_rate(&p, lock);
    tarn_platform_reset_clock();
    double period = lock ? (double)(uint64_t)(1000000.0 / tarn_region_vblank_hz() + 0.5) : 1000000 / render_rate;
    int frames = (int)(seconds * 1000000.0 / period);
    std::vector<double> late;
    late.reserve((size_t)frames);
    tarn_platform_wait_frame(&p);
    uint64_t t0 = tarn_platform_micros();
    double cpu0 = cpu_seconds();
    int ticks = 0;
    for (int k = 1; k <= frames; k++) {
        ticks += tarn_platform_wait_frame(&p);
        late.push_back((double)(tarn_platform_micros() - t0) - k * period);
    }
    double wall = (double)(tarn_platform_micros() - t0) / 1e6;
    double cpu = cpu_seconds() - cpu0;
    std::sort(late.begin(), late.end());
    printf("wake_error_median_%s: %.1f us\n", name, late[late.size() / 2]);
    printf("wake_error_p99_%s: %.1f us\n", name, late[late.size() * 99 / 100]);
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
