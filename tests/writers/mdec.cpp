// Movie frame bitstream writer for the tests; its code table is kept by run and level (the
// decoder keeps its own by code length), so a slip in either copy shows up in the round trip.
#include "writers/mdec.h"

namespace tw {

namespace {

// Encodes blocks of DCT values as a movie frame. mdec_flat_frame() makes simple blocks, and
// mdec_frame() passes each block to mdec_put_block(), then puts the 8-byte header in front of the
// finished bits. Everything goes through mdec_bits::put(), whose running `count` is the only write
// position, so calls must come in stream order.
struct code_row {
    uint8_t run, level, length;
    // Right-aligned; `length` supplies the leading zeros, so length 12 with 0x1D goes out as
    // 000000011101.
    uint16_t code;
};

// MPEG-1's DCT coefficient codes (sign bit not included), ordered by run then level.
const code_row rows[] = {
    {0, 1, 2, 0x3}, {0, 2, 4, 0x4}, {0, 3, 5, 0x5}, {0, 4, 7, 0x6}, {0, 5, 8, 0x26},
    {0, 6, 8, 0x21}, {0, 7, 10, 0x0A}, {0, 8, 12, 0x1D}, {0, 9, 12, 0x18}, {0, 10, 12, 0x13},
    {0, 11, 12, 0x10}, {0, 12, 13, 0x1A}, {0, 13, 13, 0x19}, {0, 14, 13, 0x18}, {0, 15, 13, 0x17},
    {0, 16, 14, 0x1F}, {0, 17, 14, 0x1E}, {0, 18, 14, 0x1D}, {0, 19, 14, 0x1C}, {0, 20, 14, 0x1B},
    {0, 21, 14, 0x1A}, {0, 22, 14, 0x19}, {0, 23, 14, 0x18}, {0, 24, 14, 0x17}, {0, 25, 14, 0x16},
    {0, 26, 14, 0x15}, {0, 27, 14, 0x14}, {0, 28, 14, 0x13}, {0, 29, 14, 0x12}, {0, 30, 14, 0x11},
    {0, 31, 14, 0x10}, {0, 32, 15, 0x18}, {0, 33, 15, 0x17}, {0, 34, 15, 0x16}, {0, 35, 15, 0x15},
    {0, 36, 15, 0x14}, {0, 37, 15, 0x13}, {0, 38, 15, 0x12}, {0, 39, 15, 0x11}, {0, 40, 15, 0x10},
    {1, 1, 3, 0x3}, {1, 2, 6, 0x6}, {1, 3, 8, 0x25}, {1, 4, 10, 0x0C}, {1, 5, 12, 0x1B},
    {1, 6, 13, 0x16}, {1, 7, 13, 0x15}, {1, 8, 15, 0x1F}, {1, 9, 15, 0x1E}, {1, 10, 15, 0x1D},
    {1, 11, 15, 0x1C}, {1, 12, 15, 0x1B}, {1, 13, 15, 0x1A}, {1, 14, 15, 0x19}, {1, 15, 16, 0x13},
    {1, 16, 16, 0x12}, {1, 17, 16, 0x11}, {1, 18, 16, 0x10},
    {2, 1, 4, 0x5}, {2, 2, 7, 0x4}, {2, 3, 10, 0x0B}, {2, 4, 12, 0x14}, {2, 5, 13, 0x14},
    {3, 1, 5, 0x7}, {3, 2, 8, 0x24}, {3, 3, 12, 0x1C}, {3, 4, 13, 0x13},
    {4, 1, 5, 0x6}, {4, 2, 10, 0x0F}, {4, 3, 12, 0x12},
    {5, 1, 6, 0x7}, {5, 2, 10, 0x09}, {5, 3, 13, 0x12},
    {6, 1, 6, 0x5}, {6, 2, 12, 0x1E}, {6, 3, 16, 0x14},
    {7, 1, 6, 0x4}, {7, 2, 12, 0x15},
    {8, 1, 7, 0x7}, {8, 2, 12, 0x11},
    {9, 1, 7, 0x5}, {9, 2, 13, 0x11},
    {10, 1, 8, 0x27}, {10, 2, 13, 0x10},
    {11, 1, 8, 0x23}, {11, 2, 16, 0x1A},
    {12, 1, 8, 0x22}, {12, 2, 16, 0x19},
    {13, 1, 8, 0x20}, {13, 2, 16, 0x18},
    {14, 1, 10, 0x0E}, {14, 2, 16, 0x17},
    {15, 1, 10, 0x0D}, {15, 2, 16, 0x16},
    {16, 1, 10, 0x08}, {16, 2, 16, 0x15},
    {17, 1, 12, 0x1F}, {18, 1, 12, 0x1A}, {19, 1, 12, 0x19}, {20, 1, 12, 0x17}, {21, 1, 12, 0x16},
    {22, 1, 13, 0x1F}, {23, 1, 13, 0x1E}, {24, 1, 13, 0x1D}, {25, 1, 13, 0x1C}, {26, 1, 13, 0x1B},
    {27, 1, 16, 0x1F}, {28, 1, 16, 0x1E}, {29, 1, 16, 0x1D}, {30, 1, 16, 0x1C}, {31, 1, 16, 0x1B},
};

// Version-3 DC size codes {length, code} for sizes 0..8.
const uint8_t dc_luma[9][2] = {{3, 4}, {2, 0}, {2, 1}, {3, 5}, {3, 6}, {4, 14}, {5, 30}, {6, 62}, {7, 126}};
// Indexed by size. The last row is size 8, so a version-3 DC difference must lie within -255 to
// 255.
const uint8_t dc_chroma[9][2] = {{2, 0}, {2, 1}, {2, 2}, {3, 6}, {4, 14}, {5, 30}, {6, 62}, {7, 126}, {8, 254}};

}  // namespace

// Sends the low `n` bits of `value`, highest first; bits above them are ignored.
void mdec_bits::put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) {
        uint64_t word = count / 16;
        // Grows by a whole 16-bit word, so the byte count stays even and unused tail bits are
        // zero.
        if (bytes.size() < word * 2 + 2) bytes.resize(word * 2 + 2, 0);
        if ((value >> i) & 1) {
            int bit = 15 - (int)(count % 16);
            // The word's top half is its second byte in little-endian order: the very first bit
            // lands in byte 1 as 0x80, the ninth in byte 0.
            bytes[word * 2 + (bit >= 8 ? 1 : 0)] |= (uint8_t)(1u << (bit & 7));
        }
        count++;
    }
}

// Linear search on the magnitude of the level. When no row matches it returns 0 and leaves `*code`
// alone; `code` may be null if just the length is wanted.
int mdec_code(int run, int level, uint32_t *code) {
    for (const code_row &r : rows)
        if (r.run == run && r.level == level) {
            if (code) *code = r.code;
            return r.length;
        }
    return 0;
}

std::vector<std::array<int, 2>> mdec_pairs() {
    std::vector<std::array<int, 2>> out;
    for (const code_row &r : rows) out.push_back({r.run, r.level});
    return out;
}

void mdec_put_block(mdec_bits *bits, const mdec_block &block, int version, bool chroma) {
    if (version == 2) {
        // Ten-bit two's complement, so -3 is written as 0x3FD.
        bits->put((uint32_t)block.dc & 0x3FF, 10);
    } else {
        // `size` becomes the number of bits in the magnitude: 5 gives 3, 0 gives 0 and then no
        // value bits follow.
        int mag = block.dc < 0 ? -block.dc : block.dc, size = 0;
        while (mag >> size) size++;
        const uint8_t *sc = chroma ? dc_chroma[size] : dc_luma[size];
        bits->put(sc[1], sc[0]);
        // Negative values are shifted so their top bit is 0: with size 3, 5 is written as 101 and
        // -5 as -5 + 8 - 1 = 2, or 010.
        if (size > 0) bits->put((uint32_t)(block.dc >= 0 ? block.dc : block.dc + (1 << size) - 1), size);
    }
    for (const auto &p : block.ac) {
        int run = p[0], level = p[1], mag = level < 0 ? -level : level;
        uint32_t code = 0;
        // A length of 0 selects the escape form, either because the block asks for it or because
        // the pair has no code, such as run 2 with level 6.
        int len = block.escape ? 0 : mdec_code(run, mag, &code);
        if (len) {
            bits->put(code, len);
            bits->put(level < 0 ? 1 : 0, 1);
        } else {
            // Escape is 000001, six bits of run and ten of signed level: run 2, level -6 gives
            // 000001 000010 1111111010. The run must fit 0 to 63 and the level -512 to 511.
            bits->put(1, 6);
            bits->put((uint32_t)run & 63, 6);
            bits->put((uint32_t)level & 0x3FF, 10);
        }
    }
    // End of block is the two bits 10; it cannot be mistaken for run 0, level 1, which starts 11.
    bits->put(2, 2);
}

std::vector<uint8_t> mdec_frame(const std::vector<mdec_block> &blocks, uint16_t q, int version,
                                bool standard_end, uint16_t word0, size_t min_bytes) {
    mdec_bits bits;
    // The first two of every six blocks are Cr and Cb, so `blocks` must start on a macroblock
    // boundary for the right DC table to be used.
    for (size_t i = 0; i < blocks.size(); i++) mdec_put_block(&bits, blocks[i], version, i % 6 < 2);
    if (standard_end) bits.put(0x1FF, 10);
    std::vector<uint8_t> out(8 + bits.bytes.size(), 0);
    const uint16_t head[4] = {word0, 0x3800, q, (uint16_t)version};
    for (int i = 0; i < 4; i++) {
        out[i * 2] = (uint8_t)head[i];
        out[i * 2 + 1] = (uint8_t)(head[i] >> 8);
    }
    for (size_t i = 0; i < bits.bytes.size(); i++) out[8 + i] = bits.bytes[i];
    // Pads only; a frame already longer than `min_bytes` is not cut.
    if (out.size() < min_bytes) out.resize(min_bytes, 0);
    return out;
}

std::vector<uint8_t> mdec_flat_frame(uint32_t w, uint32_t h, int y, int cr, int cb, uint16_t q) {
    // Part macroblocks count as whole ones: 17 x 16 pixels need 2 macroblocks, or 12 blocks.
    size_t mbs = (size_t)((w + 15) / 16) * ((h + 15) / 16);
    std::vector<mdec_block> blocks;
    for (size_t m = 0; m < mbs; m++) {
        blocks.push_back({cr, {}, false});
        blocks.push_back({cb, {}, false});
        for (int i = 0; i < 4; i++) blocks.push_back({y, {}, false});
    }
    // Relies on the default version 2, where each DC stands alone; under version 3 the same
    // numbers would be read as differences.
    return mdec_frame(blocks, q);
}

}  // namespace tw
