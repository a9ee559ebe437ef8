// Writes a fuzzer's seed corpus: each input as "seedN" in the directory named by argv[1].
#pragma once
#include <string>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

// The exit status for the seed program: 0 when every seed was written.
int write_seeds(int argc, char **argv, const std::vector<bytes> &seeds);
// The same for seeds that are texts.
int write_text_seeds(int argc, char **argv, const std::vector<std::string> &seeds);
// A file of the engine scripts tree in the source tree (relative to "engine/scripts"), empty when
// it cannot be read.
std::string shipped_script(const std::string &relative);

}  // namespace tw
