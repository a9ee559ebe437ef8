// Writes the seed corpus of the content-definition fuzzer: the test kit's stage, dancer, moves and
// music files.
#include <cstdio>
#include <string>

#include "writers/seed_file.h"
#include "writers/synth_content.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: content_defs_seeds DIR\n");
        return 1;
    }
    std::string dir = argv[1];
    const std::string seeds[][2] = {{"stage.bdat", tw::synth_stage_file(3, "SA")},
                                    {"dancer.bdat", tw::synth_dancer_file(0, "SA")},
                                    {"moves.bdat", tw::synth_moves_file()},
                                    {"music.bdat", tw::synth_music_file(40)}};
    for (const auto &s : seeds)
        if (!tw::save_seed(dir, s[0], s[1].data(), s[1].size())) return 1;
    return 0;
}
