/*
 * Encodes clip descriptions into the bytes of a clip file, from the inside out. clip_block codes
 * one channel, clip_entry puts the blocks between head and trailer and prefixes the size, and
 * clip_set joins the entries. Sizes and offsets are taken from finished parts, so each part is
 * built before the field that measures it.
 */
#include "writers/clip_set.h"

namespace tw {

bytes clip_block(const clip_channel &c, bool root) {
    bytes d = c.raw;
    if (d.empty())
        for (int32_t v : c.deltas) {
            if (root) {
                // -128 takes the long form, because its single byte would be 0x80, the escape mark
                // itself.
                if (v >= -127 && v <= 127) put8(d, uint8_t(int8_t(v)));
                else {
                    put8(d, 0x80);
                    // The escaped value is big-endian, unlike the size word: -200 becomes 80 ff
                    // 38.
                    put16be(d, uint16_t(int16_t(v)));
                }
            } else if (v >= -120 && v <= 119) {
                // The bias maps -120..119 to 0..239, which leaves first bytes from 0xf0 up for the
                // escape.
                put8(d, uint8_t(v + 120));
            } else {
                // Twelve bits hold -2048..2047: 255 becomes f0 ff and -2048 becomes f8 00.
                uint32_t w = uint32_t(v) & 0xfff;
                put8(d, uint8_t(0xf0 | (w >> 8)));
                put8(d, uint8_t(w));
            }
        }
    bytes b;
    // The size counts its own two bytes and the first value's two, so 7 delta bytes give 11.
    put16le(b, uint32_t(d.size() + 4));
    put8(b, uint8_t(c.first & 0xff));
    put8(b, uint8_t((uint16_t(c.first) >> 8) & 0xff));
    put_bytes(b, d);
    return b;
}

bytes clip_entry(const clip_spec &c) {
    bytes head;  // after the size word
    size_t groups = c.nodes.size();
    // Eight fixed bytes and one per group, rounded up to a multiple of 4: one to four groups all
    // give 12.
    uint32_t area = uint32_t((8 + groups + 3) & ~size_t(3));
    put32le(head, area);
    put16le(head, c.frames);
    put8(head, c.rate);
    put8(head, c.group_byte >= 0 ? uint8_t(c.group_byte) : uint8_t(groups));
    for (uint8_t n : c.nodes) put8(head, n);
    while (head.size() < area) put8(head, 0);
    bytes blocks;
    for (size_t i = 0; i < c.channels.size(); i++) put_bytes(blocks, clip_block(c.channels[i], i < 3));
    // The offset runs from the start of the channel area, so it includes its own 4 bytes.
    put32le(head, c.trailer ? uint32_t(4 + blocks.size()) : 0x7fffffffu);
    put_bytes(head, blocks);
    if (c.trailer) {
        put16le(head, uint16_t(c.phase));
        put16le(head, c.mark_word >= 0 ? uint32_t(c.mark_word) : uint32_t(c.marks.size() + 1));
        put8(head, c.no_wrap);
        put8(head, c.hold);
        for (uint16_t m : c.marks) put16le(head, m);
        for (const clip_cue &q : c.cues) {
            put16le(head, q.kind);
            put16le(head, q.frame);
            put16le(head, q.value);
        }
        // Six zero bytes are one whole cue of kind 0, which ends the list.
        put_zeros(head, 6);
    }
    while (head.size() % 4) put8(head, 0);
    bytes b;
    put_zeros(b, c.pad_before);
    // The size leaves out itself and the padding before it, but counts the zeroes that align the
    // end.
    put32le(b, uint32_t(head.size()));
    put_bytes(b, head);
    return b;
}

bytes clip_set(const std::vector<clip_spec> &clips) {
    bytes b;
    for (const clip_spec &c : clips) put_bytes(b, clip_entry(c));
    return b;
}

bytes clip_set_sample() {
    clip_spec walk;
    walk.frames = 4;
    walk.rate = 2;
    walk.nodes = {3};
    walk.phase = 1;
    walk.marks = {2};
    walk.cues = {{2, 1, 77}, {16, 3, 0}};
    walk.channels = {{10, {1, -200, 300}, {}}, {0, {}, {}}, {-5, {1, 1, 1}, {}},
                     {100, {255, -2048, 5}, {}}, {0, {-120, 119}, {}}, {0, {}, {}}};
    clip_spec still;
    still.frames = 1;
    still.rate = 0;
    still.nodes = {1, 2};
    still.trailer = false;
    still.pad_before = 16;
    still.channels = {{1, {}, {}}, {2, {}, {}}, {3, {}, {}}, {4, {}, {}}, {5, {}, {}}, {6, {}, {}}, {7, {}, {}}, {8, {}, {}}, {9, {}, {}}};
    clip_spec missing;
    missing.nodes = {0};
    missing.hold = 1;
    missing.no_wrap = 1;
    // One group calls for six channels; only four are given.
    missing.channels = {{0, {}, {}}, {0, {}, {}}, {0, {}, {}}, {7, {1}, {}}};
    return clip_set({walk, still, missing});
}

}  // namespace tw
