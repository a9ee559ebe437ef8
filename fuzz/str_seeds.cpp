// Writes seed movies for the movie reader's fuzzer into the directory given as argv[1].
#include "writers/mdec.h"
#include "writers/str.h"

#include <cstdio>
#include <string>
#include <vector>

static void save(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    // A path that cannot be opened is skipped silently, so main still returns 0 when the directory
    // is missing.
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::vector<tw::str_frame> frames(3);
    for (size_t i = 0; i < frames.size(); i++) {
        // The third argument steps through 0, 40 and 80, so the three frames are built from
        // different values.
        frames[i].bitstream = tw::mdec_flat_frame(32, 16, 40 * (int)i, -30, 50);
        frames[i].width = 32;
        frames[i].number = (uint32_t)i;
    }
    save(std::string(argv[1]) + "/silent", tw::str_movie(frames));
    // The same frames are written again, so the two seeds differ only through these options.
    tw::str_options opt;
    opt.audio_every = 2;
    save(std::string(argv[1]) + "/with_audio", tw::str_movie(frames, opt));
    return 0;
}
