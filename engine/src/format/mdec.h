// Decoding of the console's movie frames: a frame bitstream of 16 x 16 macroblocks (six 8 x 8
// DCT blocks each, coded with MPEG-1's run/level codes) into 32-bit 0xFFRRGGBB pixels, with the
// console's exact integer transform and colour maths. The run/level code table is offered to the
// movie pack's codec, which parses and rewrites the same bitstreams. Any thread may call; the
// lookup tables are built once, race-free, on first use and then only read.
#pragma once
#include <cstddef>
#include <cstdint>

enum tarn_mdec_status {
    TARN_MDEC_OK = 0,
    TARN_MDEC_BAD_HEADER = 1,
    TARN_MDEC_BAD_CODE = 2,
    TARN_MDEC_BAD_RUN = 3,
    TARN_MDEC_TRUNCATED = 4,
};

// Decodes one frame into width x height pixels (rows width apart); returns a tarn_mdec_status.
// Pixels of macroblocks not reached stay opaque black.
int tarn_mdec_decode(const uint8_t *bitstream, size_t length, uint32_t width, uint32_t height,
                     uint32_t *pixels);

// The length (without the sign bit) of the run/level code at the top of a 16-bit window, or 0
// when the window begins with end-of-block, the escape or no code at all.
int tarn_mdec_ac_read(uint32_t window, int *run, int *level);
// The length of the code for (run, level), the code right-aligned in *code without its sign
// bit; 0 when the pair has no code (run above 63, level outside 1..63, or not in the table).
int tarn_mdec_ac_code(int run, int level, uint32_t *code);

// Scan index to raster position (row x 8 + column) of the 8 x 8 zig-zag order.
extern const uint8_t tarn_mdec_zigzag[64];
