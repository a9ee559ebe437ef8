// Writes packed sample movies for the movie pack's fuzzer into the directory given as argv[1].
#include "pack/mov.h"
#include "util/core.h"
#include "writers/str.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    const struct { const char *name; int frames; bool awkward; } seeds[] = {
        {"two", 2, false}, {"awkward", 3, true}};
    for (const auto &s : seeds) {
        std::vector<uint8_t> movie = tw::str_sample_movie(s.frames, s.awkward);
        size_t n = 0;
        // The packer takes a count of raw 2352-byte CD sectors, not bytes; the division drops a
        // partial sector at the end.
        uint8_t *packed = tarn_movie_pack(movie.data(), (uint32_t)(movie.size() / 2352), &n);
        // A movie that fails to pack is skipped, and the exit code stays 0.
        if (!packed) continue;
        FILE *f = fopen((std::string(argv[1]) + "/" + s.name).c_str(), "wb");
        if (f) {
            fwrite(packed, 1, n, f);
            fclose(f);
        }
        // This stands outside the file check so that the buffer is released even when the file
        // can't be opened.
        tarn_free(packed);
    }
    return 0;
}
