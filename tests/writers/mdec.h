// Test kit: movie frame bitstreams (16 x 16 macroblocks of six 8 x 8 blocks, MPEG-1 run/level
// codes, versions 2 and 3), written from the format's description with a code table of its own
// so that the decoder's table is checked against an independent copy.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw {

struct mdec_block {
    int dc = 0;                            // version 2: the 10-bit value; version 3: the difference
    std::vector<std::array<int, 2>> ac;    // (run, level) pairs in scan order, level nonzero
    bool escape = false;                   // write every pair with the escape code
};

// Bits written into little-endian 16-bit words, each from its top bit down.
struct mdec_bits {
    std::vector<uint8_t> bytes;
    uint64_t count = 0;
    void put(uint32_t value, int n);
};

// The writer's own code for (run, level > 0): its length without the sign bit, 0 for none.
int mdec_code(int run, int level, uint32_t *code);
// Every (run, level) pair that has a code, in the writer's table order (111 pairs).
std::vector<std::array<int, 2>> mdec_pairs();

// Appends one block (DC, codes with sign bits, end-of-block). `chroma` picks the version-3 DC
// size table.
void mdec_put_block(mdec_bits *bits, const mdec_block &block, int version, bool chroma);

// A whole frame: header (word0, 0x3800, q, version), the blocks in order (macroblocks in
// columns, Cr Cb Y0 Y1 Y2 Y3), then the end code 0111111111 when `standard_end`, zero-padded
// to whole words and then to at least `min_bytes`.
std::vector<uint8_t> mdec_frame(const std::vector<mdec_block> &blocks, uint16_t q, int version = 2,
                                bool standard_end = true, uint16_t word0 = 0, size_t min_bytes = 0);

// A frame of w x h pixels in which every block of a macroblock is DC only: Y blocks `y`, Cr
// `cr`, Cb `cb` (version-2 values).
std::vector<uint8_t> mdec_flat_frame(uint32_t w, uint32_t h, int y, int cr, int cb, uint16_t q = 1);

}  // namespace tw
