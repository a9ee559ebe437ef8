// A writer of the disc's clip files: entries of a size word, the channel offset, frames, rate,
// group count and group nodes, then the channel area (trailer offset, channel blocks) and the
// trailer (phase, marks, flags, cues ended by a zero kind). Deltas are encoded with the escapes
// the format has for values a byte cannot hold; a channel may give its delta bytes raw instead.
#pragma once
#include <cstdint>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct clip_channel {
    int16_t first = 0;
    std::vector<int32_t> deltas;  // encoded: root channels -128..127 plain, else 0x80 + s16;
                                  // rotation channels -120..119 plain, else a 12-bit escape
    bytes raw;                    // when not empty, written instead of the encoded deltas
};

struct clip_cue {
    uint16_t kind, frame, value;
};

struct clip_spec {
    uint16_t frames = 30;
    uint8_t rate = 1;
    int group_byte = -1;          // the group count byte; -1: the number of nodes
    std::vector<uint8_t> nodes;   // one per group
    std::vector<clip_channel> channels;  // 3 + 3 x groups wanted; fewer leaves them missing
    bool trailer = true;
    int16_t phase = 0;
    std::vector<uint16_t> marks;  // the mark count word is marks.size() + 1 unless mark_word is set
    int mark_word = -1;
    uint8_t no_wrap = 0, hold = 0;
    std::vector<clip_cue> cues;   // a zero-kind cue is added after them
    size_t pad_before = 0;        // zero bytes (padding entries) before the entry
};

// Channel block bytes: the size word, the first value, the deltas.
bytes clip_block(const clip_channel &c, bool root);
bytes clip_entry(const clip_spec &c);
bytes clip_set(const std::vector<clip_spec> &clips);

// A small set: a walking clip with marks, cues and both escapes, a padded still clip with no
// trailer, and a clip with a missing rotation channel.
bytes clip_set_sample();

}  // namespace tw
