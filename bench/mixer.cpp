// Mixer figures over a minute of music: the median and the worst time of one 1024-frame audio
// callback with all 24 voices playing (looping clips at several rates, some stereo) and a song
// streaming as music, each against the 23 ms a callback of 1024 frames at 44100 Hz may take, the
// first callback of the song among them; and the worst time of a single 64-frame music read
// (the test kit's XA writer makes the song, a little over a minute long).
#include "format/mixer.h"
#include "format/music.h"
#include "util/core.h"
#include "writers/xa.h"

#include "bench_clock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// The calling thread's processor time: unlike the wall clock it leaves out the time the thread
// was preempted, which on a busy machine swamps the work a callback does.
double thread_cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

constexpr int callback_frames = 1024;
constexpr double budget_ms = 1000.0 * callback_frames / 44100;
constexpr int song_sectors = 1200;                             // 2016 frames each at 37800 Hz: 64 s
constexpr int minute_callbacks = 60 * 44100 / callback_frames;  // 2583

std::string make_song_dir() {
    char tmpl[] = "/tmp/tarn_bench_mixer_XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    std::string dir = tmpl;
    std::vector<xaw::channel> ch(1);
    ch[0].audible = 200;
    ch[0].sig.noise = 300;
    std::vector<uint8_t> file = xaw::xa_file(ch, song_sectors, true);
    mkdir((dir + "/XA").c_str(), 0755);
    FILE *f = fopen((dir + "/XA/VIVIDAV1.XA").c_str(), "wb");
    if (!f) return {};
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    return dir;
}

void start_voices(tarn_mixer *m) {
    const uint32_t rates[] = {11025, 22050, 32000, 44100, 37800, 8000};
    for (int i = 0; i < TARN_MIXER_VOICES; i++) {
        int stereo = i % 4 == 0;
        uint32_t frames = 20000 + uint32_t(i) * 100;
        auto *s = static_cast<int16_t *>(tarn_alloc(size_t(frames) * (stereo ? 4 : 2)));
        for (uint32_t k = 0; k < frames * uint32_t(stereo ? 2 : 1); k++)
            s[k] = int16_t(8000 * std::sin(0.01 * double(k) * (i + 1)));
        tarn_free(tarn_mixer_play(m, i, s, frames, rates[i % 6], stereo, 100, 90, 70));
    }
}

}  // namespace

int main() {
    std::string dir = make_song_dir();
    if (dir.empty()) return 1;
    tarn_music *music = tarn_music_create(dir.c_str());
    if (!music || !tarn_music_play(music, 0)) return 1;
    tarn_mixer m;
    tarn_mixer_init(&m, 44100);
    start_voices(&m);
    tarn_mixer_set_music(&m, music);

    std::vector<int16_t> out(callback_frames * 2);
    std::vector<double> times;
    double worst_callback = 0, worst_cpu = 0;
    for (int i = 0; i < minute_callbacks; i++) {
        double t0 = bench_now(), c0 = thread_cpu_now();
        tarn_mixer_mix(&m, out.data(), callback_frames);
        double t = bench_now() - t0, c = thread_cpu_now() - c0;
        times.push_back(t);
        if (t > worst_callback) worst_callback = t;
        if (c > worst_cpu) worst_cpu = c;
    }
    double median = bench_median(times);
    std::sort(times.begin(), times.end());
    double p99 = times[times.size() * 99 / 100];

    // Music reads alone, from the start of the song.
    tarn_music_play(music, 0);
    std::vector<int16_t> block(64 * 2);
    double worst_refill = 0;
    for (int i = 0; i < 40000; i++) {
        double t0 = bench_now();
        if (tarn_music_read(music, block.data(), 64) == 0) break;
        double t = bench_now() - t0;
        if (t > worst_refill) worst_refill = t;
    }

    printf("mix_callback_1024_24_voices_music: %.1f us\n", median * 1e6);
    printf("mix_callback_budget_share: %.2f %%\n", 100.0 * median * 1000 / budget_ms);
    printf("mix_callback_worst: %.2f ms\n", worst_callback * 1000);
    printf("mix_callback_worst_budget_share: %.2f %%\n", 100.0 * worst_callback * 1000 / budget_ms);
    printf("mix_callback_p99: %.2f ms\n", p99 * 1000);
    printf("mix_callback_worst_cpu: %.2f ms\n", worst_cpu * 1000);
    printf("mix_callback_worst_cpu_budget_share: %.2f %%\n", 100.0 * worst_cpu * 1000 / budget_ms);
    printf("music_read_worst: %.2f ms\n", worst_refill * 1000);

    tarn_mixer_set_music(&m, nullptr);
    tarn_mixer_free(&m);
    tarn_music_destroy(music);
    std::string xa = dir + "/XA/VIVIDAV1.XA", sub = dir + "/XA";
    unlink(xa.c_str());
    rmdir(sub.c_str());
    rmdir(dir.c_str());
    return 0;
}
