// Speed and ratio of the engine's codecs on one input: a file given as the first argument, or a
// generated mixed corpus of 64 MiB (text tables, structured binary records, noise, runs and
// picture-like gradients, in blocks that alternate). Prints DEFLATE ratio and MB/s on one thread
// (the same 1 MiB parts compressed one after another) and on all threads, inflate MB/s, PNG
// encode and decode MB/s, and, when python3 is on the path, zlib's figures on the same input.
// Each figure is the median of several runs.
#include "pack/deflate.h"
#include "pack/inflate.h"
#include "pack/png.h"
#include "util/core.h"
#include "util/pool.h"
#include "bench_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Fills whole blocks in a cycle of five kinds until the size is reached, then cuts the last one to
// fit. The seed is fixed, so repeated runs measure the same data. One cycle is four blocks of
// about 256 KiB and a noise block of 128 KiB.
std::vector<uint8_t> corpus(size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size + 65536);
    uint32_t seed = 2024;
    // Unsigned overflow gives the wrap modulo 2^32 this generator relies on. Its low bits repeat
    // in short cycles (the lowest one just alternates), so code that needs irregular values shifts
    // the top bits down.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    char line[128];
    for (int block = 0; out.size() < size; block++) {
        size_t start = out.size(), want = 256 * 1024;
        switch (block % 5) {
        case 0:  // text tables
            while (out.size() - start < want) {
                // The longest possible line, with 299, 999, 15 and 39, is 36 characters, so it is
                // not truncated and n is the number of bytes in the buffer.
                int n = std::snprintf(line, sizeof line, "move%u = %u, %u, \"step %u\" # beat\n", next() % 300, next() % 1000,
                                      next() % 16, next() % 40);
                out.insert(out.end(), line, line + n);
            }
            break;
        case 1:  // records of little-endian fields, mostly small numbers
            while (out.size() - start < want) {
                // Eight 32-bit fields make 32 bytes, so a block ends exactly on its target after
                // 8192 records. A braced list is evaluated left to right, which fixes the field
                // each generated number lands in.
                uint32_t rec[8] = {next() % 64, 0x80000000u | (next() % 4096), next() % 7, 0, next() & 0xFF, 1, 2, next() % 100};
                const auto *p = reinterpret_cast<const uint8_t *>(rec);
                out.insert(out.end(), p, p + sizeof rec);
            }
            break;
        case 2:  // noise (already-compressed data)
            // Half the usual length, so data that hardly compresses is only about a ninth of the
            // corpus and does not dominate the ratio.
            for (size_t i = 0; i < want / 2; i++) out.push_back(uint8_t(next() >> 24));
            break;
        // Each run is 1 to 600 bytes of one value from 0 to 15. The last run may pass the target;
        // the next block then starts where it ended.
        case 3:  // runs
            while (out.size() - start < want) out.insert(out.end(), size_t(next() % 600 + 1), uint8_t(next() >> 28));
            break;
        default:  // a picture-like gradient with a little noise
            // The ramp climbs from 0 to 255 over 512 bytes, each value twice, plus 0 to 3 of
            // noise. The sum wraps at the top: 255 + 3 is stored as 2.
            for (size_t i = 0; i < want; i++) out.push_back(uint8_t((i % 512) / 2 + ((next() >> 29) & 3)));
            break;
        }
    }
    out.resize(size);
    return out;
}

// Takes a copy because sorting reorders it. The list must not be empty; with an even count the
// upper of the two middle values is returned.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Everything f does is timed, including its freeing of the previous run's result. The runs count
// must be at least 1, as the median needs a value.
template <class F> double time_runs(int runs, F f) {
    std::vector<double> secs;
    for (int r = 0; r < runs; r++) {
        auto t0 = clock_type::now();
        f();
        secs.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    return median(secs);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<uint8_t> in;
    std::string input_path;
    if (argc > 1) {
        tarn_blob blob{};
        if (!blob_read_file(&blob, argv[1])) {
            std::fprintf(stderr, "bench: cannot read %s\n", argv[1]);
            return 1;
        }
        in.assign(blob.data, blob.data + blob.length);
        blob_free(&blob);
        input_path = argv[1];
    } else {
        in = corpus(64u << 20);
    }
    // Rates use decimal megabytes, so the 64 MiB corpus counts as 67.1 MB.
    const double mb = double(in.size()) / 1e6;
    std::printf("input: %.1f MB\n", mb);
    std::printf("threads: %d\n", tarn_pool_processors() < 16 ? tarn_pool_processors() : 16);

    size_t zlen = 0;
    uint8_t *z = nullptr;
    // Each run drops the output of the one before, so z and zlen hold the last run's stream
    // afterwards, which the inflate test reads.
    double all = time_runs(3, [&] {
        tarn_free(z);
        z = tarn_deflate(in.data(), in.size(), &zlen);
    });
    if (!z) return 1;
    std::printf("deflate_ratio: %.4f\n", double(zlen) / double(in.size()));
    std::printf("deflate_size: %zu bytes\n", zlen);
    // Timed once, with each part's output freed at once. The last part may be shorter: 2.5 MiB of
    // input is compressed as 1, 1 and 0.5 MiB.
    double one = time_runs(1, [&] {
        for (size_t at = 0; at < in.size(); at += 1048576) {
            size_t n = 0;
            tarn_free(tarn_deflate(in.data() + at, std::min<size_t>(1048576, in.size() - at), &n));
        }
    });
    std::printf("deflate_one_thread: %.1f MB/s (load %.1f)\n", mb / one, bench_load());
    std::printf("deflate_all_threads: %.1f MB/s (load %.1f)\n", mb / all, bench_load());

    // The spare byte keeps the buffer from being empty; the decoder is still told the exact input
    // size as its limit.
    std::vector<uint8_t> back(in.size() + 1);
    int ok = 1;
    double inf = time_runs(5, [&] {
        size_t n = 0;
        // One failed or short run clears ok for good, so a later good run cannot hide it.
        ok &= tarn_inflate(z, zlen, back.data(), in.size(), &n, nullptr) && n == in.size();
    });
    if (!ok || std::memcmp(back.data(), in.data(), in.size()) != 0) {
        std::fprintf(stderr, "bench: inflate did not give the input back\n");
        return 1;
    }
    std::printf("inflate: %.1f MB/s (load %.1f)\n", mb / inf, bench_load());

    // PNG: the input's first bytes as an RGBA picture 2048 pixels wide.
    const uint32_t w = 2048, h = uint32_t(std::min<size_t>(in.size() / (w * 4), 2048));
    size_t plen = 0;
    uint8_t *png = nullptr;
    double enc = time_runs(3, [&] {
        tarn_free(png);
        png = tarn_png_encode(in.data(), w, h, 4, &plen);
    });
    tarn_image img{};
    double dec = time_runs(3, [&] {
        tarn_free(img.pixels);
        tarn_png_decode(png, plen, &img);
    });
    // Both PNG rates count raw RGBA bytes, not the compressed file. The full 2048 x 2048 picture
    // is 16.8 MB; converting w to double first keeps the product out of 32-bit arithmetic.
    const double pmb = double(w) * h * 4 / 1e6;
    std::printf("png_encode: %.1f MB/s\n", pmb / enc);
    std::printf("png_decode: %.1f MB/s\n", pmb / dec);
    tarn_free(img.pixels);
    tarn_free(png);
    tarn_free(z);

    // The Python child writes to the same stdout. Without the flush, figures still buffered here
    // would appear after its own when the output goes to a pipe or file.
    std::fflush(stdout);
    // The zlib comparison is optional: without a working python3 the benchmark ends here as a
    // success.
    if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) return 0;
    // Python reads its input from a file, so a generated corpus has to be written out first.
    if (input_path.empty()) {
        char name[] = "/tmp/codecs_bench_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) return 0;
        ssize_t wrote = write(fd, in.data(), in.size());
        close(fd);
        if (wrote != ssize_t(in.size())) return 0;
        input_path = name;
    }
    // Levels 6 and 9 are timed once each, and the inflate figure then uses z as the loop left it,
    // the level 9 stream.
    std::string cmd =
        "python3 -c \"\n"
        "import os, sys, time, zlib\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "def med(f, n):\n"
        "    t = []\n"
        "    for _ in range(n):\n"
        "        s = time.perf_counter(); r = f(); t.append(time.perf_counter() - s)\n"
        "    return sorted(t)[len(t) // 2], r\n"
        "mb = len(d) / 1e6\n"
        "for lv in (6, 9):\n"
        "    s, z = med(lambda: zlib.compress(d, lv), 1)\n"
        "    print('zlib%d_ratio: %.4f' % (lv, len(z) / len(d)))\n"
        "    print('zlib%d_one_thread: %.1f MB/s (load %.1f)' % (lv, mb / s, os.getloadavg()[0]))\n"
        "s, _ = med(lambda: zlib.decompress(z), 3)\n"
        "print('zlib_inflate: %.1f MB/s (load %.1f)' % (mb / s, os.getloadavg()[0]))\n"
        "\" " + input_path;
    int rc = std::system(cmd.c_str());
    // Without an argument the path is the temporary file made above; a file the user named must
    // stay.
    if (argc <= 1) unlink(input_path.c_str());
    return rc == 0 ? 0 : 1;
}
