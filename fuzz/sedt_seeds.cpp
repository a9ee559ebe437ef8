// Seeds for the SEDT fuzzer: the synthetic disc's table of two banks.
#include "writers/seeds.h"
#include "writers/synth_game.h"

int main(int argc, char **argv) { return tw::write_seeds(argc, argv, {tw::synth_sedt()}); }
