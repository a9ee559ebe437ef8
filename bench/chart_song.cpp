// The chart-made song: the time to make a 3-minute track at 37800 Hz (120 beats a minute on the
// PAL tick rate), as the music starts on the main thread. Median of five runs.
#include "game/chart.h"
#include "game/chart_song.h"
#include "util/core.h"

#include "bench_clock.h"

#include <cstdio>
#include <vector>

int main() {
    const double tps = 49.7468;
    tarn_chart_header h{};
    h.beats = 360;
    h.total_ticks = (int32_t)(180 * tps);
    h.base_tick = 0;
    std::vector<double> times;
    uint32_t frames = 0;
    for (int run = 0; run < 5; run++) {
        double t0 = bench_now();
        int16_t *pcm = tarn_chart_song_make(&h, 37800, &frames, tps);
        times.push_back(bench_now() - t0);
        if (!pcm) {
            fprintf(stderr, "chart song: no track\n");
            return 1;
        }
        tarn_free(pcm);
    }
    printf("chart_song_3min_track: %.1f ms\n", bench_median(times) * 1000);
    printf("chart_song_3min_frames: %u frames\n", frames);
    return 0;
}
