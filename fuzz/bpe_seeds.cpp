// Seeds for the BPE fuzzer: packed text and the packed synthetic archive.
#include <string>

#include "writers/console_formats.h"
#include "writers/seeds.h"
#include "writers/synth_game.h"

int main(int argc, char **argv) {
    tw::bytes text;
    for (int i = 0; i < 200; i++) tw::put_text(text, i % 3 ? "step left " : "spin ");
    return tw::write_seeds(argc, argv, {tw::bpe(text, 700), tw::bpe(tw::synth_game().archive, 1500)});
}
