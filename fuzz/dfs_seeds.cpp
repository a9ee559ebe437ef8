// Seeds for the DFS fuzzer: the synthetic disc's archive and small hand-made ones.
#include "writers/console_formats.h"
#include "writers/seeds.h"
#include "writers/synth_game.h"

int main(int argc, char **argv) {
    tw::bytes blocks;
    tw::put32le(blocks, 8);
    tw::put_text(blocks, "abcdefgh");
    tw::put32le(blocks, 5);
    tw::put_text(blocks, "wxyz");
    return tw::write_seeds(argc, argv, {tw::synth_game().archive, tw::dfs({{1, 2}, {}, {3}}), blocks});
}
