// Writes the play key fuzzer's seed corpus (the test kit's bdat samples and a few mod file names)
// into the directory given.
#include "writers/bdat_writer.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: play_key_seeds DIR\n");
        return 1;
    }
    std::vector<std::string> seeds = tw::bdat_samples();
    seeds.push_back("[dancer]\nneeds_unlock = 0x10\nstage = TOZA\n[moveset: code points]\nUP 16\n[rules]\nx = \"a\"\n");
    seeds.push_back("[stage]\nversus = 1\n[chart: bar beat]\n1 020\n");
    seeds.push_back("../models/./a.glb");
    int n = 0;
    for (const std::string &text : seeds) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++) + ".bdat";
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return 1;
        fwrite(text.data(), 1, text.size(), f);
        if (fclose(f) != 0) return 1;
    }
    return 0;
}
