// Writes the disc-descriptor fuzzer's seeds: the test kit's engine stage data files.
#include <cstdio>
#include <string>

#include "writers/seed_file.h"
#include "writers/synth_game_tree.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: disc_marks_seeds DIR\n");
        return 1;
    }
    int n = 0;
    for (const auto &[name, text] : tw::synth_engine_scripts())
        if (!tw::save_seed(argv[1], "seed" + std::to_string(n++) + ".bdat", text.data(), text.size())) return 1;
    return 0;
}
