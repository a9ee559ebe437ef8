// Test kit: movie files. Video sectors are raw Mode 2 Form 1 sectors whose user data begins with
// the 32-byte movie header (0x0160, 0x8001, piece index, piece count, frame number, bitstream
// length, width, height) followed by a 2016-byte piece of the frame's bitstream; XA audio sectors
// from the XA writer are interleaved between them. Error codes of video sectors are left zero.
#pragma once
#include "writers/xa.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw {

struct str_frame {
    std::vector<uint8_t> bitstream;
    uint16_t width = 16;
    uint16_t height = 16;
    uint32_t number = 0;
    uint16_t sectors = 0;       // pieces written and named in the header; 0: as the bitstream needs
    int64_t length_field = -1;  // the header's bitstream length; -1: the bitstream's size
};

// Raw video sector holding piece `index` of the frame.
std::vector<uint8_t> str_video_sector(const str_frame &frame, uint16_t index, uint32_t lba);

struct str_options {
    int audio_every = 0;                  // an audio sector after every N video sectors; 0: none
    uint8_t coding = xaw::coding_stereo;  // of the audio sectors
    xaw::signal sig;
    bool random_audio = false;            // random sound groups (integer maths only) for the sine
};

// The frames' video sectors in order, with audio interleaved as the options say; the number of
// audio sectors written goes to *audio_sectors.
std::vector<uint8_t> str_movie(const std::vector<str_frame> &frames, const str_options &options = {},
                               uint32_t *audio_sectors = nullptr);

}  // namespace tw

namespace tw {

// A deterministic movie for the pack tests: `frames` frames of 48 x 32 with random codes (later
// frames keep some blocks of the one before), several spanning two sectors, a random audio
// sector after every third video sector. With `awkward`, three frames that cannot be re-coded follow
// frame 1: one with nonzero bytes after its bitstream length, one whose length is odd and one
// that writes a table pair with the escape; their frame numbers go to *awkward_numbers.
std::vector<uint8_t> str_sample_movie(int frames, bool awkward, std::vector<uint32_t> *awkward_numbers = nullptr);

}  // namespace tw
