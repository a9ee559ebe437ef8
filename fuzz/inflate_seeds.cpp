// Writes seed streams for the inflate fuzzer: our own encoder's output of text, runs and noise,
// each behind the byte that sizes the fuzzer's output buffer.
#include "pack/deflate.h"
#include "util/core.h"

#include <cstdio>
#include <string>
#include <vector>

static void seed(const std::string &dir, const char *name, const std::vector<uint8_t> &in, bool zlib) {
    size_t n = 0;
    uint8_t *z = zlib ? tarn_zlib_compress(in.data(), in.size(), &n) : tarn_deflate(in.data(), in.size(), &n);
    if (!z) return;
    FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f) {
        std::fputc(int((in.size() >> 10) + 1), f);
        std::fwrite(z, 1, n, f);
        std::fclose(f);
    }
    tarn_free(z);
}

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::vector<uint8_t> text, runs, noise(3000);
    for (int i = 0; text.size() < 20000; i++) {
        std::string w = "step " + std::to_string(i % 97) + " beat ";
        text.insert(text.end(), w.begin(), w.end());
    }
    for (int i = 0; i < 40; i++) runs.insert(runs.end(), size_t(i * 13 % 300 + 1), uint8_t(i));
    uint32_t x = 1;
    for (auto &b : noise) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    seed(argv[1], "text", text, false);
    seed(argv[1], "runs", runs, false);
    seed(argv[1], "noise", noise, false);
    seed(argv[1], "text_zlib", text, true);
    seed(argv[1], "empty", {}, false);
    return 0;
}
