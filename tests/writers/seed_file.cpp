/*
 * Creates or overwrites one binary file, and counts a failed close as a failed write too.
 */
#include "writers/seed_file.h"

#include <cstdio>

namespace tw {

bool save_seed(const std::string &dir, const std::string &name, const void *bytes, size_t n) {
    FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

}  // namespace tw
