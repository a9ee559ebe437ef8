/*
 * Fills a tarn_anim directly from clip descriptions, with no encoded file in between. Marks and
 * cues go into fixed arrays inside each clip, where entries beyond their limits are dropped;
 * channel values go into blocks allocated one per channel, which the clip then owns.
 * clip_mem_plain and clip_mem_ramp only prepare input for clip_mem.
 */
#include "writers/clip_mem.h"

#include <cstring>

#include "util/core.h"

namespace tw {

namespace {

void fill_channel(tarn_anim_channel &ch, const std::vector<int32_t> &values) {
    // An empty channel keeps the zeroes from tarn_calloc: count 0 and no value block.
    if (values.empty()) return;
    ch.count = int32_t(values.size());
    ch.first = int16_t(values[0]);
    ch.values = static_cast<int32_t *>(tarn_alloc(sizeof(int32_t) * values.size()));
    memcpy(ch.values, values.data(), sizeof(int32_t) * values.size());
}

}  // namespace

void clip_mem(tarn_anim *anim, const std::vector<clip_mem_spec> &clips) {
    // The old contents are overwritten without being freed, so a set that still owns channels must
    // be released first.
    memset(anim, 0, sizeof *anim);
    for (const clip_mem_spec &s : clips) {
        if (anim->clip_count >= TARN_ANIM_CLIPS) break;
        tarn_clip &c = anim->clips[anim->clip_count++];
        c.frames = s.frames;
        // A key step of 0 is stored as 1.
        c.rate = s.key_step ? s.key_step : 1;
        c.hold = s.hold;
        c.no_wrap = s.no_wrap;
        c.phase = s.phase;
        size_t marks = s.marks.size() < size_t(TARN_CLIP_MARKS) ? s.marks.size() : size_t(TARN_CLIP_MARKS);
        // The count is one more than the marks stored, so a clip without marks has 1 and one with
        // two marks has 3.
        c.mark_count = uint16_t(marks + 1);
        for (size_t i = 0; i < marks; i++) c.marks[i] = s.marks[i];
        for (const clip_mem_cue &q : s.cues) {
            if (c.cue_count >= TARN_CLIP_CUES) break;
            c.cues[c.cue_count++] = {q.kind, q.frame, q.value};
        }
        // Owned root channels (the clip has no shared value block, so each is freed alone).
        c.channel_count = 3;
        c.channels = static_cast<tarn_anim_channel *>(tarn_calloc(3, sizeof(tarn_anim_channel)));
        for (int i = 0; i < 3; i++) fill_channel(c.channels[i], s.root[i]);
    }
}

void clip_mem_plain(tarn_anim *anim, int count, uint16_t frames) {
    // A negative count gives an empty set.
    std::vector<clip_mem_spec> clips(size_t(count > 0 ? count : 0));
    for (clip_mem_spec &c : clips) c.frames = frames;
    clip_mem(anim, clips);
}

std::vector<int32_t> clip_mem_ramp(uint16_t frames, int32_t from, int32_t step) {
    std::vector<int32_t> v(frames);
    for (uint16_t i = 0; i < frames; i++) v[i] = from + step * int32_t(i);
    return v;
}

}  // namespace tw
