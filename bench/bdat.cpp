// Parse speed of bdat text: a generated file of about 32 MB shaped like the engine's content
// tables (key sections with mixed values, tables of numbers, words and quoted names, comments),
// parsed several times; prints the median.
#include "script/bdat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Appends whole sections until the text reaches the requested size, so the result overshoots by
// part of one section. A section is roughly 1 KB, so the extra 4096 bytes reserved keep the string
// from reallocating.
static std::string generate(size_t bytes) {
    std::string text;
    text.reserve(bytes + 4096);
    char line[160];
    unsigned seed = 12345;
    // Unsigned arithmetic wraps modulo 2^32, and the fixed seed repeats the same sequence on every
    // run.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int s = 0; text.size() < bytes; s++) {
        snprintf(line, sizeof line, "# section %d\n[stage%d]\nname = \"Stage number %d\" TOZA\n", s, s, s);
        text += line;
        for (int k = 0; k < 8; k++) {
            snprintf(line, sizeof line, "key_%d = %u 0x%X -%u word%d\n", k, next() % 1000, next() & 0xffff, next() % 64, k);
            text += line;
        }
        snprintf(line, sizeof line, "[moves%d: id name beats at]\n", s);
        text += line;
        for (int r = 0; r < 24; r++) {
            // Rows end in CRLF while the other lines end in a bare LF, so the parser meets both
            // endings.
            snprintf(line, sizeof line, "%d \"move %u\" %u 0x%08X\r\n", r, next() % 500, next() % 16, next());
            text += line;
        }
    }
    return text;
}

int main() {
    std::string text = generate(32u << 20);
    std::vector<double> rates;
    for (int run = 0; run < 7; run++) {
        char err[256];
        auto t0 = std::chrono::steady_clock::now();
        tarn_bdat *f = bdat_parse(text.data(), text.size(), "bench.bdat", err, sizeof err);
        auto t1 = std::chrono::steady_clock::now();
        if (!f) {
            fprintf(stderr, "bench: %s\n", err);
            return 1;
        }
        // Freed after t1, so the release is not timed and no two parsed results are alive
        // together.
        bdat_free(f);
        double secs = std::chrono::duration<double>(t1 - t0).count();
        rates.push_back((double)text.size() / 1e6 / secs);
    }
    std::sort(rates.begin(), rates.end());
    printf("bdat_parse_input: %.1f MB\n", (double)text.size() / 1e6);
    // Seven sorted rates put the median at index 7 / 2 = 3.
    printf("bdat_parse: %.1f MB/s\n", rates[rates.size() / 2]);
    return 0;
}
