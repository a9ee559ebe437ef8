// Seeds for the disc-tree lookup fuzzer: the synthetic disc's archive, its BPE-packed copy (in the
// archive's place), its "SYSTEM.CNF" and its boot file, each behind the byte that picks its place.
#include "writers/seeds.h"
#include "writers/synth_game.h"

int main(int argc, char **argv) {
    tw::synth_disc d = tw::synth_game();
    std::vector<tw::bytes> seeds;
    const char *const paths[3] = {tw::synth_archive, "SYSTEM.CNF", tw::synth_boot};
    for (uint8_t k = 0; k < 3; k++)
        for (const tw::iso_file &f : d.files)
            if (f.path == paths[k]) {
                tw::bytes s{k};
                s.insert(s.end(), f.data.begin(), f.data.end());
                seeds.push_back(s);
            } else if (k == 0 && f.path == tw::synth_packed) {
                tw::bytes s{0};
                s.insert(s.end(), f.data.begin(), f.data.end());
                seeds.push_back(s);
            }
    return tw::write_seeds(argc, argv, seeds);
}
