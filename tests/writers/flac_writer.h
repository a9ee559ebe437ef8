// A small FLAC writer for tests: STREAMINFO with any declared format, then frames of verbatim
// subframes under any channel assignment, with correct CRC-8 and CRC-16. Decoder edge cases are
// built from it; it makes no attempt to compress.
#pragma once
#include <cstdint>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct flac_frame {
    int assignment = 0;                          // 0..7 independent, 8 left/side, 9 right/side, 10 mid/side
    std::vector<std::vector<int32_t>> channels;  // the subframe values, one list per channel
};

// A STREAMINFO-only header (no frames) for the given declared format and total.
bytes flac_header(uint32_t rate, int channels, int bits, uint32_t total);
// One frame: its header (block size coded in 16 bits), verbatim subframes and CRC-16.
bytes flac_frame_bytes(const flac_frame &frame, uint32_t number);
// A whole file of independent-channel frames of `block` frames each from interleaved samples.
bytes flac_pcm_file(uint32_t rate, int channels, const std::vector<int16_t> &samples, uint32_t block = 4096);

}  // namespace tw
