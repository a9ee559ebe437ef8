#include "writers/seeds.h"

#include <cstdio>
#include <string>

namespace tw {

int write_seeds(int argc, char **argv, const std::vector<bytes> &seeds) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argc ? argv[0] : "seeds");
        return 1;
    }
    for (size_t i = 0; i < seeds.size(); i++) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(i);
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        if (std::fclose(f) != 0) return 1;
    }
    return 0;
}

}  // namespace tw
