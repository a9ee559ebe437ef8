// The chart-made song: the time to make a 3-minute track at 37800 Hz (120 beats a minute on the
// PAL tick rate), as the music starts on the main thread: with the pool it makes for a long track,
// and on the calling thread alone. Median of five runs.
#include "game/chart.h"
#include "game/chart_song.h"
#include "util/core.h"
#include "util/pool.h"

#include "bench_clock.h"

#include <cstdio>
#include <vector>

int main() {
    const double tps = 49.7468;
    tarn_chart_header h{};
    h.beats = 360;
    h.total_ticks = (int32_t)(180 * tps);
    h.base_tick = 0;
    uint32_t frames = 0;
    for (int processors : {0, 1}) {
        tarn_pool_set_processors(processors);
        std::vector<double> times;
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
        printf("%s: %.1f ms\n", processors ? "chart_song_3min_track_one_thread" : "chart_song_3min_track",
               bench_median(times) * 1000);
    }
    tarn_pool_set_processors(0);
    printf("chart_song_3min_frames: %u frames\n", frames);
    return 0;
}
