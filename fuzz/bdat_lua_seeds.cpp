// Writes the seed corpus of the bdat-in-Lua fuzzer: nested keys, lists, rows and descriptors.
#include <cstdio>
#include <string>
#include <vector>

#include "writers/seed_file.h"

int main(int argc, char **argv) {
    // The last text gives each odd value its own section: the fuzzer pushes sections one by one,
    // so an error in one still lets the next be tried.
    const std::vector<std::string> seeds = {
        "[k]\na.b = 1\na.c = 2\nx[] = 1\nx[] = 2 3\nw = word \"q\" true false\n",
        "[t: id name]\n1 a\n2 \"b c\"\n",
        "[k]\nd = @u16(0x1F,4,n=2,signed)\ne = @node(12)\nf = @seq(1,2,3,4)\ng = @u8(@s16(-010,-),keep=@imm(1))\n",
        "[k]\nbad = @u8()\n[k2]\nbad = @x(1)\n[k3]\na..b = 1\n",
    };
    if (argc < 2) {
        fprintf(stderr, "usage: bdat_lua_seeds DIR\n");
        return 1;
    }
    // Names run from seed0.bdat to seed3.bdat, and the first failed save ends the run with status
    // 1.
    for (size_t i = 0; i < seeds.size(); i++)
        if (!tw::save_seed(argv[1], "seed" + std::to_string(i) + ".bdat", seeds[i].data(), seeds[i].size())) return 1;
    return 0;
}
