// FLAC decoding speed: decodes a FLAC file (the first argument, or a generated minute of stereo
// music-like signal encoded by the `flac` program) several times and prints the median rate in MB
// of PCM output a second, beside the `flac` program decoding the same file to /dev/null.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "format/flac.h"
#include "util/core.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Writes a minute of stereo 44.1 kHz signal and encodes it at the default level.
bool make_input(const std::string &raw, const std::string &flac) {
    FILE *f = std::fopen(raw.c_str(), "wb");
    if (!f) return false;
    uint32_t seed = 1;
    for (int i = 0; i < 44100 * 60; i++) {
        seed = seed * 1664525 + 1013904223;
        double t = i / 44100.0;
        double v = 8000 * std::sin(t * 440 * 6.283) + 3000 * std::sin(t * 660.5 * 6.283) + (double)(seed >> 20) - 2048;
        int16_t s[2] = {(int16_t)v, (int16_t)(v * 0.7)};
        std::fwrite(s, 2, 2, f);
    }
    std::fclose(f);
    std::string cmd = "flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                      "--sample-rate=44100 -o '" + flac + "' '" + raw + "'";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string path = argc > 1 ? argv[1] : "";
    std::string raw = "/tmp/bench_flac." + std::to_string((long)getpid()) + ".raw";
    bool made = false;
    if (path.empty()) {
        path = raw + ".flac";
        if (!make_input(raw, path)) {
            std::fprintf(stderr, "bench_flac: give a FLAC file (the flac program is needed to make one)\n");
            return 1;
        }
        made = true;
    }
    tarn_blob file{};
    if (!blob_read_file(&file, path.c_str())) {
        std::fprintf(stderr, "bench_flac: cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<double> rates;
    double pcm_mb = 0;
    for (int run = 0; run < 7; run++) {
        tarn_flac_pcm pcm;
        auto t = std::chrono::steady_clock::now();
        int ok = tarn_flac_decode(reinterpret_cast<const uint8_t *>(file.data), (size_t)file.length, &pcm);
        double s = seconds_since(t);
        if (!ok) {
            std::fprintf(stderr, "bench_flac: %s does not decode\n", path.c_str());
            return 1;
        }
        pcm_mb = (double)pcm.frames * pcm.channels * 2 / 1e6;
        rates.push_back(pcm_mb / s);
        tarn_free(pcm.samples);
    }
    std::sort(rates.begin(), rates.end());
    std::printf("flac_decode: %.1f MB/s\n", rates[rates.size() / 2]);
    std::vector<double> tool;
    std::string cmd = "flac -s -d -c --force-raw-format --endian=little --sign=signed '" + path + "' > /dev/null 2>&1";
    for (int run = 0; run < 5; run++) {
        auto t = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) break;
        tool.push_back(pcm_mb / seconds_since(t));
    }
    if (!tool.empty()) {
        std::sort(tool.begin(), tool.end());
        std::printf("flac_tool_decode: %.1f MB/s\n", tool[tool.size() / 2]);
    }
    blob_free(&file);
    if (made) {
        std::remove(raw.c_str());
        std::remove(path.c_str());
    }
    return 0;
}
