// Writes one seed file for a fuzzer's corpus (used by the fuzz/<reader>_seeds programs).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tw {

// Writes n bytes to dir/name; false when the file cannot be written whole.
bool save_seed(const std::string &dir, const std::string &name, const void *bytes, size_t n);

}  // namespace tw
