// Seeds for the TIM fuzzer: the synthetic disc's images of every depth.
#include "writers/seeds.h"
#include "writers/synth_game.h"

int main(int argc, char **argv) {
    tw::synth_disc d = tw::synth_game();
    return tw::write_seeds(argc, argv, {d.entries[tw::synth_tim4], d.entries[tw::synth_tim8], d.entries[tw::synth_tim16],
                                        d.entries[tw::synth_tim24]});
}
