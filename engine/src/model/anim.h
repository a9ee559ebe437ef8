// Clip sets: every animation clip of one character (root motion, three rotation channels per
// animated node, timing marks and cues), read from the disc's clip files or filled by the glTF
// dancer importer, and two small character queries over the content record. Every value is copied
// out of the file, so its bytes may be freed after loading. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_ANIM_CLIPS = 128, TARN_CLIP_CUES = 32, TARN_CLIP_MARKS = 15 };

struct tarn_anim_channel {
    int16_t first;    // the first value as stored
    int32_t count;    // values, one per frame
    int32_t *values;  // disc clips: into the clip's shared block; glTF clips: owned
};

struct tarn_clip_cue {
    uint16_t kind, frame, value;
};

struct tarn_clip {
    uint16_t frames;
    uint8_t rate;         // at least 1
    uint8_t group_count;  // at most 128
    uint8_t group_nodes[128];
    int32_t channel_count;
    tarn_anim_channel *channels;  // 3 root channels, then 3 rotation channels per group
    tarn_anim_channel *trs;       // glTF only: translation x, y, z, scale x, y, z per group
    tarn_anim_channel *morph;     // glTF only: one channel per morph target
    int32_t morph_count;
    int32_t *values;              // the shared value block of a disc clip
    uint8_t cue_count;
    tarn_clip_cue cues[TARN_CLIP_CUES];
    uint8_t hold;
    int16_t phase;
    uint8_t no_wrap;
    uint16_t mark_count;  // at most 16
    uint16_t marks[TARN_CLIP_MARKS];
};

struct tarn_anim {
    const uint8_t *data;
    size_t size;
    int32_t clip_count;
    tarn_clip clips[TARN_ANIM_CLIPS];
};

// Zeroes the record and reads every clip; 1 when at least one clip was read.
int tarn_anim_load(tarn_anim *anim, const uint8_t *data, size_t size);
void tarn_anim_free(tarn_anim *anim);

// Samples at min(frame, count - 1); a missing channel or a negative frame gives 0.
void tarn_anim_root(const tarn_clip *clip, int frame, int32_t out[3]);
void tarn_anim_group_euler(const tarn_clip *clip, int group, int frame, int16_t out[3]);
int tarn_anim_node_euler(const tarn_clip *clip, int node, int frame, int16_t out[3]);
int tarn_anim_node_trs(const tarn_clip *clip, int node, int frame, int32_t out_translation[3], int32_t out_scale[3]);
// 1 when a looping clip wrapped between two frame positions.
int tarn_clip_wrapped(const tarn_clip *clip, int32_t from, int32_t to);

// The character's scale (131 when there is no such character) and node map (30 entries, or null).
int32_t tarn_char_scale(const char *code);
const int8_t *tarn_char_node_map(const char *code, int *out_count);
