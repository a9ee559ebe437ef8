// Writes the "SYSTEM.CNF" fuzzer's seed corpus: the test kit's file for each edition's boot file.
#include "game/edition.h"
#include "writers/psx_exe.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: system_cnf_seeds DIR\n");
        return 1;
    }
    for (int r = 0; r < 3; r++) {
        std::string text = tw::syscnf(tarn_region_exe_name(r));
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(r) + ".cnf";
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return 1;
        fwrite(text.data(), 1, text.size(), f);
        if (fclose(f) != 0) return 1;
    }
    return 0;
}
