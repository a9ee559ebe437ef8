// PNG decoding speed on large pictures: a photo-like RGB picture (smooth shapes, gradients and
// sensor-like noise), the same as RGBA, and a grey one, each 2560 x 1600 and written by the
// engine's encoder (which picks each row's filter, so every filter kind occurs). Each picture is
// decoded from memory by the engine and, interleaved run by run in the same process, by libpng
// when the benchmark was built with it (its pixels are checked against the engine's first).
// Prints the median rates in MB of pixels a second and their ratio, and the median of the page
// faults a decode takes (fresh memory touched), for both.
#include "pack/png.h"
#include "util/core.h"

#include "bench_clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

#ifdef TARN_BENCH_LIBPNG
#include <png.h>
#endif

namespace {

constexpr uint32_t W = 2560, H = 1600;

double minor_faults() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)u.ru_minflt;
}

std::vector<uint8_t> photo(uint32_t channels) {
    std::vector<uint8_t> px((size_t)W * H * channels);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++) {
            seed = seed * 1664525u + 1013904223u;
            double fx = x / (double)W, fy = y / (double)H;
            double light = 0.5 + 0.3 * std::sin(fx * 5.1 + fy * 2.3) + 0.2 * std::cos(fx * 13.0 - fy * 7.0);
            bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.04;
            double noise = (double)(seed >> 28) - 7.5;
            double rgb[3] = {light * 200 + (disc ? 40 : 0), light * 170 + fy * 60, light * 120 + fx * 90};
            uint8_t *p = &px[((size_t)y * W + x) * channels];
            if (channels == 1) {
                p[0] = (uint8_t)std::fmin(255, std::fmax(0, (rgb[0] + rgb[1] + rgb[2]) / 3 + noise));
                continue;
            }
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)std::fmin(255, std::fmax(0, rgb[c] + noise));
            if (channels == 4) p[3] = (uint8_t)(disc ? 200 : 255);
        }
    return px;
}

#ifdef TARN_BENCH_LIBPNG
bool peer_decode(const uint8_t *png, size_t len, uint32_t channels, std::vector<uint8_t> *out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png, len)) return false;
    image.format = channels == 1 ? PNG_FORMAT_GRAY : channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    out->resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, out->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}
#endif

bool bench_picture(const char *name, uint32_t channels) {
    std::vector<uint8_t> px = photo(channels);
    size_t len = 0;
    uint8_t *png = tarn_png_encode(px.data(), W, H, channels, &len);
    if (!png) return false;
    const double mb = (double)px.size() / 1e6;
    std::vector<double> ours, theirs, our_faults, their_faults;
    bool ok = true;
    for (int run = 0; run < 9 && ok; run++) {
        tarn_image img{};
        double f0 = minor_faults(), t0 = bench_now();
        int decoded = tarn_png_decode(png, len, &img);
        ours.push_back(mb / (bench_now() - t0));
        our_faults.push_back(minor_faults() - f0);
        if (!decoded || std::memcmp(img.pixels, px.data(), px.size()) != 0) {
            std::fprintf(stderr, "bench_png: the %s picture does not come back\n", name);
            ok = false;
        }
#ifdef TARN_BENCH_LIBPNG
        std::vector<uint8_t> peer;
        f0 = minor_faults();
        t0 = bench_now();
        if (peer_decode(png, len, channels, &peer)) {
            theirs.push_back(mb / (bench_now() - t0));
            their_faults.push_back(minor_faults() - f0);
            if (run == 0 && (peer.size() != px.size() || std::memcmp(peer.data(), img.pixels, px.size()) != 0)) {
                std::fprintf(stderr, "bench_png: libpng reads the %s picture otherwise\n", name);
                ok = false;
            }
        }
#endif
        tarn_free(img.pixels);
    }
    tarn_free(png);
    if (!ok) return false;
    std::printf("png_decode_%s: %.1f MB/s\n", name, bench_median(ours));
    std::printf("png_decode_faults_%s: %.0f faults\n", name, bench_median(our_faults));
    if (!theirs.empty()) {
        std::printf("libpng_decode_faults_%s: %.0f faults\n", name, bench_median(their_faults));
        std::printf("libpng_decode_%s: %.1f MB/s\n", name, bench_median(theirs));
        std::printf("png_decode_vs_libpng_%s: %.2f x\n", name, bench_median(ours) / bench_median(theirs));
    }
    std::printf("png_size_%s: %zu bytes\n", name, len);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main() {
    bool ok = bench_picture("rgb", 3);
    ok = bench_picture("rgba", 4) && ok;
    ok = bench_picture("grey", 1) && ok;
    return ok ? 0 : 1;
}
