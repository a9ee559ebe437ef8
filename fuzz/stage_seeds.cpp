// Seeds for the stage loader: the game-shaped tree's stage archives (an overlay, a sound bank,
// TIMs, a stage mesh and a camera-path blob), one with lights and the one without.
#include "writers/seeds.h"
#include "writers/synth_game_tree.h"

int main(int argc, char **argv) {
    const tw::tree_spec spec = tw::tree_default();
    return tw::write_seeds(argc, argv,
                           {tw::tree_stage_archive(spec, 0), tw::tree_stage_archive(spec, 3), tw::tree_stage_archive(spec, 9)});
}
