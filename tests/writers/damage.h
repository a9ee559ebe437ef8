// Damaged copies of a fixture for robustness tests: every proper prefix, then every single-byte
// corruption with the masks 0x01, 0x80 and 0xff.
#pragma once
#include <functional>

#include "writers/bytes_out.h"

namespace tw {

void each_damaged(const bytes &base, const std::function<void(const bytes &)> &use);

}  // namespace tw
