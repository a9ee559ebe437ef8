/*
 * Collects bits in acc and moves each full byte to bytes, so fields may cross byte boundaries.
 */
#include "writers/deflate_bits.h"

namespace tw {

deflate_bits &deflate_bits::put(uint32_t value, int count) {
    for (int i = 0; i < count; i++) {
        acc |= ((value >> i) & 1) << n;
        if (++n == 8) {
            bytes.push_back(uint8_t(acc));
            acc = 0;
            n = 0;
        }
    }
    return *this;
}

deflate_bits &deflate_bits::code(uint32_t c, int length) {
    for (int i = length - 1; i >= 0; i--) put((c >> i) & 1, 1);
    return *this;
}

deflate_bits &deflate_bits::fixed_literal(uint8_t b) { return b < 144 ? code(0x30u + b, 8) : code(0x190u + b - 144, 9); }

deflate_bits &deflate_bits::fixed_match(int length, int distance) {
    // These lengths and distances need no extra bits: length 3 is symbol 257, whose 7-bit code is
    // 1.
    return code(uint32_t(length - 2), 7).code(uint32_t(distance - 1), 5);
}

std::vector<uint8_t> deflate_bits::done() {
    // Works on a copy, so more bits can follow.
    std::vector<uint8_t> out = bytes;
    if (n) out.push_back(uint8_t(acc));
    return out;
}

}  // namespace tw
