// Test kit: RIFF WAVE files built chunk by chunk, so that tests can place odd-sized, repeated,
// damaged or over-long chunks where they like.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

// A "fmt " chunk body of 16 bytes: format tag, channels, rate, bits (block align and byte rate
// follow from them).
bytes wave_fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
// One chunk: identifier, the declared size (the body's size unless given), the body and a pad
// byte when the body's size is odd.
bytes wave_chunk(const std::string &id, const bytes &body, int64_t declared = -1);
// "RIFF", the total size, "WAVE", then the chunks as given.
bytes wave_file(const std::vector<bytes> &chunks);
// A plain PCM file of 16-bit samples.
bytes wave_pcm16(uint16_t channels, uint32_t rate, const std::vector<int16_t> &samples);

}  // namespace tw
