// Writes seed song files for the song file fuzzer with the engine's own writer: each version over
// a short synthetic song (a few sectors keep the fuzzer fast).
#include "format/song_file.h"
#include "util/core.h"
#include "writers/xa.h"

#include <cstdio>
#include <string>

static void seed(const std::string &dir, const char *name, const std::vector<uint8_t> &sectors, bool raw, bool train) {
    size_t ss = raw ? 2352 : 2048, n = 0;
    uint8_t *f = tarn_music_song_entry(sectors.data(), uint32_t(sectors.size() / ss), raw, train, &n);
    if (!f) return;
    FILE *out = std::fopen((dir + "/" + name).c_str(), "wb");
    if (out) {
        std::fwrite(f, 1, n, out);
        std::fclose(out);
    }
    tarn_free(f);
}

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    seed(argv[1], "xac1", xaw::song_sectors(3, false), false, false);
    seed(argv[1], "xac2", xaw::song_sectors(3, true), true, false);
    seed(argv[1], "xac3", xaw::song_sectors(3, true), true, true);
    seed(argv[1], "xac3_noisy", xaw::song_sectors(2, true, 2, 4000), true, true);
    return 0;
}
