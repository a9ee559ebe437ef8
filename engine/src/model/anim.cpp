// The disc clip reader. An entry that would run past the data ends reading; a trailer or channel
// block outside the data leaves the clip without it. Running sums wrap in 32 bits as the console's
// do, computed unsigned.
#include "model/anim.h"

#include <cstring>

#include "format/bytes.h"
#include "script/content.h"
#include "util/core.h"

namespace {

// Comparing length with size - at avoids the sum at + length, which could wrap for a huge length.
// For at 10, length 4 and size 12 it tests 4 <= 2 and fails.
bool fits(uint64_t at, uint64_t length, uint64_t size) { return at <= size && length <= size - at; }

// Counts (values null) or decodes a channel block's deltas; returns the delta count.
int32_t deltas(const uint8_t *p, const uint8_t *end, bool root, uint32_t start, int32_t *values) {
    int32_t n = 0;
    uint32_t v = start;
    while (p < end) {
        int32_t d;
        if (root) {
            // A root delta is one signed byte, or 0x80 and a big-endian 16-bit value: FE is -2 and
            // 80 01 2C is 300. A delta of -128 therefore needs the long form.
            if (*p == 0x80) {
                if (end - p < 3) break;
                d = int16_t(uint16_t(p[1] << 8 | p[2]));
                p += 3;
            } else {
                d = int8_t(*p++);
            }
        } else if (*p >= 240) {
            // A rotation delta is one byte less 120, giving -120 to 119, or from 240 up a signed
            // 12-bit value in two bytes: F1 2C is 300 and FF FE is -2. A long form cut off by the
            // block's end stops the decoding, at the same point in the counting and the writing
            // pass.
            if (end - p < 2) break;
            int32_t w = (p[0] & 15) << 8 | p[1];
            d = w >= 2048 ? w - 4096 : w;
            p += 2;
        } else {
            d = int32_t(*p++) - 120;
        }
        n++;
        // n has already moved on, so the deltas fill values[1] onward. The caller stores values[0]
        // itself and needs room for one more value than the count returned.
        if (values) {
            v += uint32_t(d);
            values[n] = int32_t(v);
        }
    }
    return n;
}

void read_trailer(tarn_clip &c, const uint8_t *d, uint64_t size, uint64_t area) {
    if (!fits(area, 4, size)) return;
    // The word at area is the trailer's distance from area itself. The early returns leave the
    // zeros that tarn_anim_load put in the clip.
    uint64_t t = area + rd_u32le(d + area);
    if (!fits(t, 4, size)) return;
    c.phase = int16_t(rd_u16le(d + t));
    uint32_t m = rd_u16le(d + t + 2);
    c.mark_count = uint16_t(m < 16 ? m : 16);
    if (fits(t + 4, 1, size)) c.no_wrap = d[t + 4] != 0;
    if (fits(t + 5, 1, size)) c.hold = d[t + 5] != 0;
    for (uint32_t i = 0; i + 1 < c.mark_count && fits(t + 6 + 2 * i, 2, size); i++) c.marks[i] = rd_u16le(d + t + 6 + 2 * i);
    // m counts 2-byte slots after the count word, the first being the no_wrap and hold bytes. With
    // m = 4 the marks sit at t + 6, 8 and 10 and the cues start at t + 12. The start uses the
    // unclamped m, so the cues are still found when there are more marks than the clip keeps. A
    // zero kind ends the list.
    for (uint64_t q = t + 4 + 2ull * m; c.cue_count < TARN_CLIP_CUES && fits(q, 6, size); q += 6) {
        uint16_t kind = rd_u16le(d + q);
        if (!kind) break;
        c.cues[c.cue_count++] = {kind, rd_u16le(d + q + 2), rd_u16le(d + q + 4)};
    }
}

void clip_free(tarn_clip &c) {
    // With a shared block the channel pointers lead into it and must not be freed one by one;
    // without one, each channel owns its values. The trs and morph channels own theirs in both
    // cases.
    if (!c.values && c.channels)
        for (int i = 0; i < c.channel_count; i++) tarn_free(c.channels[i].values);
    int groups = c.group_count;
    if (c.trs)
        for (int i = 0; i < 6 * groups; i++) tarn_free(c.trs[i].values);
    if (c.morph)
        for (int i = 0; i < c.morph_count; i++) tarn_free(c.morph[i].values);
    tarn_free(c.channels);
    tarn_free(c.trs);
    tarn_free(c.morph);
    tarn_free(c.values);
    memset(&c, 0, sizeof c);
}

// Decodes the channel blocks at p; false when memory runs out.
bool read_channels(tarn_clip &c, const uint8_t *d, uint64_t size, uint64_t p) {
    int32_t want = 3 + 3 * c.group_count;
    // Zeroed, so a channel the data does not supply keeps count 0 and channel() reports it as
    // missing.
    c.channels = (tarn_anim_channel *)tarn_calloc(size_t(want), sizeof(tarn_anim_channel));
    if (!c.channels) return false;
    c.channel_count = want;
    // Sized for 128 groups, the cap that tarn_anim_load puts on group_count.
    uint64_t at[3 + 3 * 128], len[3 + 3 * 128];
    int blocks = 0;
    uint64_t total = 0;
    // This first pass finds the blocks and counts their values, so that one allocation can hold
    // them all. A block's length word includes its own 4-byte header, hence the refusal below 4.
    // The first bad block ends the search, and those before it are kept.
    for (; blocks < want && fits(p, 4, size); blocks++) {
        uint32_t n = rd_u16le(d + p);
        if (n < 4 || !fits(p, n, size)) break;
        at[blocks] = p;
        len[blocks] = n;
        total += uint64_t(deltas(d + p + 4, d + p + n, blocks < 3, 0, nullptr)) + 1;
        p += n;
    }
    if (!blocks) return true;
    c.values = (int32_t *)tarn_alloc(sizeof(int32_t) * total);
    if (!c.values) return false;
    int32_t *v = c.values;
    for (int i = 0; i < blocks; i++) {
        const uint8_t *b = d + at[i];
        int16_t first = int16_t(uint16_t(b[3] << 8 | b[2]));
        tarn_anim_channel &ch = c.channels[i];
        ch.first = first;
        ch.values = v;
        v[0] = first;
        // The first value seeds the running sum: first 100 with deltas 5 and -2 gives 100, 105,
        // 103 and count 3. The next channel's values follow directly in the shared block.
        ch.count = deltas(b + 4, b + len[i], i < 3, uint32_t(int32_t(first)), v) + 1;
        v += ch.count;
    }
    return true;
}

const tarn_anim_channel *channel(const tarn_clip *c, int i) {
    return c && c->channels && i >= 0 && i < c->channel_count && c->channels[i].count > 0 && c->channels[i].values
               ? &c->channels[i]
               : nullptr;
}

int32_t sample(const tarn_anim_channel *ch, int frame, int32_t fallback) {
    if (!ch || !ch->values || ch->count < 1 || frame < 0) return fallback;
    return ch->values[frame < ch->count ? frame : ch->count - 1];
}

int group_of(const tarn_clip *c, int node) {
    if (!c) return -1;
    for (int g = 0; g < c->group_count; g++)
        if (c->group_nodes[g] == node) return g;
    return -1;
}

}  // namespace

int tarn_anim_load(tarn_anim *anim, const uint8_t *data, size_t size) {
    if (!anim) return 0;
    // Old pointers are wiped, not freed, so a set that is already loaded must go through
    // tarn_anim_free first.
    memset(anim, 0, sizeof *anim);
    anim->data = data;
    anim->size = size;
    if (!data) return 0;
    uint64_t a = 0;
    while (fits(a, 8, size)) {
        uint32_t s = rd_u32le(data + a);
        // The skip takes offset 8 to 24 and offset 10 to 28. A second zero size there ends the
        // set.
        if (!s) {
            // Padding: the next entry starts at the next word boundary 16 bytes on.
            a = (a + 19) & ~uint64_t(3);
            if (!fits(a, 8, size) || !rd_u32le(data + a)) break;
            continue;
        }
        // s leaves out its own 4 bytes, so an entry takes 4 + s.
        if (!fits(a, 4 + uint64_t(s), size) || anim->clip_count >= TARN_ANIM_CLIPS) break;
        if (!fits(a, 12, size)) break;
        tarn_clip &c = anim->clips[anim->clip_count];
        // A byte of 128 or more is read as 128, the size of group_nodes.
        uint32_t groups = data[a + 11] & 0x80 ? 128 : data[a + 11];
        if (!fits(a + 12, groups, size)) break;
        c.frames = rd_u16le(data + a + 8);
        c.rate = data[a + 10] ? data[a + 10] : 1;
        c.group_count = uint8_t(groups);
        memcpy(c.group_nodes, data + a + 12, groups);
        // The offset counts from its own position at a + 4: a value of 20 in an entry at 0 gives
        // area 24. The trailer's offset word is there and the channel blocks start at 28.
        uint64_t area = a + 4 + rd_u32le(data + a + 4);
        read_trailer(c, data, size, area);
        if (!read_channels(c, data, size, area + 4)) {
            // The slot is emptied and not counted. Clips read before it stay, so the load can
            // still return 1.
            clip_free(c);
            break;
        }
        anim->clip_count++;
        a += 4 + uint64_t(s);
    }
    return anim->clip_count > 0;
}

void tarn_anim_free(tarn_anim *anim) {
    if (!anim) return;
    // All slots are visited, whatever clip_count says, so the record must have been zeroed or
    // loaded before.
    for (int i = 0; i < TARN_ANIM_CLIPS; i++) clip_free(anim->clips[i]);
    memset(anim, 0, sizeof *anim);
}

void tarn_anim_root(const tarn_clip *clip, int frame, int32_t out[3]) {
    for (int i = 0; i < 3; i++) out[i] = sample(channel(clip, i), frame, 0);
}

void tarn_anim_group_euler(const tarn_clip *clip, int group, int frame, int16_t out[3]) {
    // Group 2 reads channels 9, 10 and 11. The 32-bit sum is cut to its low 16 bits.
    for (int i = 0; i < 3; i++) out[i] = int16_t(sample(group >= 0 ? channel(clip, 3 + 3 * group + i) : nullptr, frame, 0));
}

int tarn_anim_node_euler(const tarn_clip *clip, int node, int frame, int16_t out[3]) {
    int g = group_of(clip, node);
    // out is left untouched when the clip does not animate the node.
    if (g < 0) return 0;
    tarn_anim_group_euler(clip, g, frame, out);
    return 1;
}

int tarn_anim_node_trs(const tarn_clip *clip, int node, int frame, int32_t out_translation[3], int32_t out_scale[3]) {
    if (!clip || !clip->trs) return 0;
    int g = group_of(clip, node);
    if (g < 0) return 0;
    for (int i = 0; i < 3; i++) {
        // Group 1 has its translation in channels 6 to 8 and its scale in 9 to 11. Either output
        // may be null, and a scale channel without values gives 4096.
        if (out_translation) out_translation[i] = sample(&clip->trs[6 * g + i], frame, 0);
        if (out_scale) out_scale[i] = sample(&clip->trs[6 * g + 3 + i], frame, 4096);
    }
    return 1;
}

int tarn_clip_wrapped(const tarn_clip *clip, int32_t from, int32_t to) {
    if (!clip || !clip->frames || clip->no_wrap) return 0;
    uint32_t f = clip->frames;
    // Both positions are shifted by phase and reduced to one loop. With 60 frames and phase 0,
    // going from 58 to 61 compares 1 with 58 and reports a wrap; going from 10 to 70 lands on the
    // same frame and does not.
    uint32_t a = (uint32_t(to) + uint32_t(int32_t(clip->phase))) % f;
    uint32_t b = (uint32_t(from) + uint32_t(int32_t(clip->phase))) % f;
    return a < b;
}

int32_t tarn_char_scale(const char *code) {
    const tarn_character_def *c = code ? tarn_content_character(code) : nullptr;
    return c ? c->scale : 131;
}

const int8_t *tarn_char_node_map(const char *code, int *out_count) {
    const tarn_character_def *c = code ? tarn_content_character(code) : nullptr;
    bool has = c && c->has_node_map;
    if (out_count) *out_count = has ? 30 : 0;
    // The map belongs to the content record, so the caller must not free it.
    return has ? c->node_map : nullptr;
}
