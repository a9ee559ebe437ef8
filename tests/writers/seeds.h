// Writes a fuzzer's seed corpus: each input as "seedN" in the directory named by argv[1].
#pragma once
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

// The exit status for the seed program: 0 when every seed was written.
int write_seeds(int argc, char **argv, const std::vector<bytes> &seeds);

}  // namespace tw
