// Seeds for the VAB/VAG fuzzer: a bank header and clips from the test kit.
#include "writers/console_formats.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    std::vector<int16_t> pcm(100);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(i * 300 - 15000);
    tw::vab_program p{100, 64, {{127, 64, 60, 0, 127, 1}, {90, 30, 72, 10, 20, 2}}};
    return tw::write_seeds(argc, argv, {tw::vab_header({p}, {64, 32}), tw::vag_clip(pcm), tw::vag_clip(pcm, 1)});
}
