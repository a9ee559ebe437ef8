// Picture and movie frame decoding speed: JPEG decoding of a 4000 x 3000 generated picture (made
// by cjpeg) in milliseconds and output megabytes a second against djpeg decoding the same file,
// its process start-up taken off, and movie frames of 320 x 240 decoded a second against the
// movies' 15 frames a second. The JPEG target is a time at most 1.5 x djpeg's.
#include "format/jpeg.h"
#include "format/mdec.h"
#include "util/core.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int run(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool make_jpeg(const std::string &dir, const char *name, uint32_t w, uint32_t h, std::string *path) {
    std::string ppm = dir + "/" + name + ".ppm";
    FILE *f = fopen(ppm.c_str(), "wb");
    if (!f) return false;
    fprintf(f, "P6\n%u %u\n255\n", w, h);
    uint32_t seed = 1;
    std::vector<uint8_t> row((size_t)w * 3);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            int noise = (int)(seed >> 28);
            row[x * 3] = (uint8_t)((x + y) / 8 + noise);
            row[x * 3 + 1] = (uint8_t)((x * y / 64) + noise);
            row[x * 3 + 2] = (uint8_t)(((x / 32) ^ (y / 32)) * 40 + noise);
        }
        fwrite(row.data(), 1, row.size(), f);
    }
    fclose(f);
    *path = dir + "/" + name + ".jpg";
    bool ok = run({"cjpeg", "-quality", "85", "-outfile", *path, ppm}) == 0;
    remove(ppm.c_str());
    return ok;
}

double time_djpeg(const std::vector<std::string> &options, const std::string &path) {
    std::vector<std::string> args = {"djpeg"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-outfile", "/dev/null", path});
    const double t0 = now();
    run(args);
    return now() - t0;
}

// djpeg runs as a process of its own, so its time on a one-pixel picture (starting, loading its
// libraries, exiting) is taken off its time on the large one; the picture is large enough that
// this start-up is a small part either way.
void bench_jpeg() {
    char tmpl[] = "/tmp/tarn_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return;
    const std::string dir = tmpl;
    const uint32_t w = 4000, h = 3000;
    std::string path, tiny;
    if (!make_jpeg(dir, "bench", w, h, &path) || !make_jpeg(dir, "tiny", 1, 1, &tiny)) {
        printf("jpeg_decode: skipped (no cjpeg)\n");
        return;
    }
    tarn_blob blob;
    if (!blob_read_file(&blob, path.c_str())) return;
    const double mb = (double)w * h * 3 / 1e6;
    const std::vector<std::string> float_dct = {"-dct", "float"}, default_dct = {};
    std::vector<double> mine, theirs_float, theirs_default, start_float, start_default;
    for (int i = 0; i < 9; i++) {
        tarn_image img;
        double t0 = now();
        int ok = tarn_jpeg_decode((const uint8_t *)blob.data, blob.length, &img);
        mine.push_back(now() - t0);
        if (ok) tarn_free(img.pixels);
        theirs_float.push_back(time_djpeg(float_dct, path));
        theirs_default.push_back(time_djpeg(default_dct, path));
        start_float.push_back(time_djpeg(float_dct, tiny));
        start_default.push_back(time_djpeg(default_dct, tiny));
    }
    blob_free(&blob);
    const double m = median(mine), sf = median(start_float), sd = median(start_default);
    const double tf = median(theirs_float) - sf, td = median(theirs_default) - sd;
    printf("jpeg_decode_4000x3000: %.1f ms\n", m * 1e3);
    printf("jpeg_decode: %.1f MB/s\n", mb / m);
    printf("djpeg_float_with_startup: %.1f ms\n", median(theirs_float) * 1e3);
    printf("djpeg_default_with_startup: %.1f ms\n", median(theirs_default) * 1e3);
    printf("djpeg_startup: %.1f ms\n", sd * 1e3);
    printf("djpeg_float_decode: %.1f MB/s\n", mb / tf);
    printf("djpeg_default_decode: %.1f MB/s\n", mb / td);
    printf("jpeg_decode_time_vs_djpeg_float: %.2f x\n", m / tf);
    printf("jpeg_decode_time_vs_djpeg_default: %.2f x\n", m / td);
    remove(path.c_str());
    remove(tiny.c_str());
    rmdir(dir.c_str());
}

// A 320 x 240 frame of blocks with a DC and a handful of run/level codes each, about the density
// of a movie frame.
std::vector<uint8_t> mdec_frame() {
    std::vector<uint8_t> out = {0, 0, 0x00, 0x38, 8, 0, 2, 0};
    uint64_t acc = 0;
    int nbits = 0;
    std::vector<uint16_t> words;
    auto put = [&](uint32_t v, int n) {
        acc = acc << n | (v & ((1u << n) - 1));
        nbits += n;
        while (nbits >= 16) {
            words.push_back((uint16_t)(acc >> (nbits - 16)));
            nbits -= 16;
        }
    };
    uint32_t seed = 7;
    for (int b = 0; b < 20 * 15 * 6; b++) {
        seed = seed * 1103515245u + 12345u;
        put((seed >> 8) & 0x3FF, 10);
        int index = 0;
        for (int k = 0; k < 12; k++) {
            seed = seed * 1103515245u + 12345u;
            int run = (int)(seed >> 29), level = 1 + (int)((seed >> 24) & 3);
            if (index + run + 1 > 63) break;
            index += run + 1;
            uint32_t code;
            int len = tarn_mdec_ac_code(run, level, &code);
            if (len == 0) len = tarn_mdec_ac_code(run, 1, &code);
            put(code, len);
            put((seed >> 20) & 1, 1);
        }
        put(2, 2);
    }
    put(0x1FF, 10);
    if (nbits) put(0, 16 - nbits);
    for (uint16_t wd : words) {
        out.push_back((uint8_t)wd);
        out.push_back((uint8_t)(wd >> 8));
    }
    return out;
}

void bench_mdec() {
    std::vector<uint8_t> frame = mdec_frame();
    std::vector<uint32_t> px(320 * 240);
    const int frames = 200;
    int status = tarn_mdec_decode(frame.data(), frame.size(), 320, 240, px.data());
    if (status != 0) {
        printf("mdec_decode_320x240: failed (status %d)\n", status);
        return;
    }
    std::vector<double> rates;
    for (int r = 0; r < 5; r++) {
        double t0 = now();
        for (int i = 0; i < frames; i++) tarn_mdec_decode(frame.data(), frame.size(), 320, 240, px.data());
        rates.push_back(frames / (now() - t0));
    }
    double fps = median(rates);
    printf("mdec_decode_320x240: %.0f frames/s\n", fps);
    printf("mdec_decode_vs_movie_rate: %.1f x\n", fps / 15.0);
}

}  // namespace

int main() {
    bench_mdec();
    bench_jpeg();
    return 0;
}
