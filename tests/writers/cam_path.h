// A writer of camera path blobs: records of a size word, key count, flags, an optional fixed
// target and the keys at the stride the flags give, each record padded to a word boundary, and
// optionally the closing zero word.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct cam_key {
    std::array<int16_t, 3> eye = {0, 0, 0};
    std::array<int16_t, 3> target = {0, 0, 0};  // written when flags bit 14 is set
    int16_t roll = 0;                           // written when flags bit 15 is set
};

struct cam_record {
    uint16_t flags = 0;
    std::array<int16_t, 3> fixed = {0, 0, 0};  // the fixed target, written when bit 14 is clear
    std::vector<cam_key> keys;
    int64_t size_word = -1;  // replaces the size word when not negative
};

// The key stride for flags >> 14 = 0..3.
int cam_stride(uint16_t flags);
bytes cam_record_bytes(const cam_record &r);
bytes cam_path(const std::vector<cam_record> &records, bool zero_word = true);

}  // namespace tw
