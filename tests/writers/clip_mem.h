// Clip sets built in memory for the battle's tests: each clip gives its frame count, key step,
// hold flag, beat marks, sound cues and up to three root channels (one value a frame), and the
// set is filled straight into a `tarn_anim` whose channel values it owns, so `tarn_anim_free`
// releases it like any loaded set.
#pragma once
#include <cstdint>
#include <vector>

#include "model/anim.h"

namespace tw {

struct clip_mem_cue {
    uint16_t kind, frame, value;  // kind 2: a sound cue with its sound id in value
};

struct clip_mem_spec {
    uint16_t frames = 30;
    uint8_t key_step = 1;
    uint8_t hold = 0;
    uint8_t no_wrap = 0;
    int16_t phase = 0;
    std::vector<uint16_t> marks;      // beat marks; the set's part count is marks.size() + 1
    std::vector<clip_mem_cue> cues;
    std::vector<int32_t> root[3];     // x, y, z per frame; an empty channel is absent
};

// Zeroes `anim` and fills it with the clips (at most 128, marks at most 15, cues at most 32).
void clip_mem(tarn_anim *anim, const std::vector<clip_mem_spec> &clips);

// `count` clips of `frames` frames each, key step 1, no marks, no cues, no root motion.
void clip_mem_plain(tarn_anim *anim, int count, uint16_t frames);

// A root channel that moves by `step` units a frame from `from`.
std::vector<int32_t> clip_mem_ramp(uint16_t frames, int32_t from, int32_t step);

}  // namespace tw
