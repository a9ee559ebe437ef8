// Writes the bdat fuzzer's seed corpus (the test kit's sample files) into the directory given.
#include "writers/bdat_writer.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bdat_seeds DIR\n");
        return 1;
    }
    int n = 0;
    for (const std::string &text : tw::bdat_samples()) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++) + ".bdat";
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return 1;
        fwrite(text.data(), 1, text.size(), f);
        if (fclose(f) != 0) return 1;
    }
    return 0;
}
