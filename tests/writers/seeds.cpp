/*
 * Turns a list of byte strings into numbered files in the directory named on the command line,
 * stopping at the first one that cannot be opened or closed. Text seeds are copied into byte
 * strings and take the same path.
 */
#include "writers/seeds.h"

#include <cstdio>
#include <string>

namespace tw {

int write_seeds(int argc, char **argv, const std::vector<bytes> &seeds) {
    if (argc < 2) {
        // With argc 0 there is no program name in argv[0], so a fixed one is printed.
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

int write_text_seeds(int argc, char **argv, const std::vector<std::string> &seeds) {
    std::vector<bytes> all;
    for (const std::string &text : seeds) all.emplace_back(text.begin(), text.end());
    return write_seeds(argc, argv, all);
}

std::string shipped_script(const std::string &relative) {
    std::string text;
    FILE *f = std::fopen((std::string(TARN_SOURCE_SCRIPTS) + "/" + relative).c_str(), "rb");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

}  // namespace tw
