// Hand-made DEFLATE bit streams for tests and fuzz seeds: fields are packed least significant
// bit first and Huffman codes most significant bit first, as the format packs them, so a test can
// spell out a block (including damaged ones) field by field.
#pragma once
#include <cstdint>
#include <vector>

namespace tw {

struct deflate_bits {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int n = 0;

    deflate_bits &put(uint32_t value, int count);
    deflate_bits &code(uint32_t code, int length);
    // A literal byte of the fixed code.
    deflate_bits &fixed_literal(uint8_t b);
    // A fixed-code match of length 3..10 at distance 1..4.
    deflate_bits &fixed_match(int length, int distance);
    // The bytes so far, the last one padded with zero bits.
    std::vector<uint8_t> done();
};

}  // namespace tw
