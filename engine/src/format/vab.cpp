// VAB headers and VAG ADPCM. The VAG decoder reproduces the console's sound unit: a 4-bit sample
// scaled by the block's shift and predicted from the last two outputs through one of five filter
// pairs, clamped to 16 bits; the prediction history carries across blocks.
#include "format/vab.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "format/bytes.h"

namespace {

// Weights in 1/64 for the last output and the one before it. The selector has three bits, so zero
// pairs fill slots 5-7 and keep every value in range.
constexpr int filters[8][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}, {0, 0}, {0, 0}, {0, 0}};
// End and repeat are compared with the whole flag byte, while loop start is tested as a bit.
constexpr uint8_t flag_end = 7, flag_repeat = 3, flag_loop_start = 4;

// The block walk shared by decoding and measuring; out may be null to measure only.
int vag_walk(const uint8_t *bytes, size_t size, int16_t *out, size_t capacity, int *out_loop) {
    int s1 = 0, s2 = 0;
    size_t total = 0, written = 0;
    bool loops = false;
    long start = -1;
    // off grows only after 16 bytes were available, so the subtraction cannot wrap; a shorter tail
    // is ignored.
    for (size_t off = 0; bytes && size - off >= 16; off += 16) {
        const uint8_t *blk = bytes + off;
        uint8_t flags = blk[1];
        // Tested before anything else: the end block adds no samples, and its set loop-start bit
        // is not taken as a start.
        if (flags == flag_end) break;
        if (flags == flag_repeat) loops = true;
        // Counted in samples before this block, so a mark on the third block gives 56; a later
        // mark replaces an earlier one.
        if (flags & flag_loop_start) start = (long)total;
        if (out) {
            int shift = blk[0] & 15;
            if (shift > 12) shift = 9;
            const int *k = filters[(blk[0] >> 4) & 7];
            for (int i = 0; i < 28; i++) {
                int nib = (blk[2 + i / 2] >> ((i & 1) * 4)) & 15;
                // Shifting the nibble to the top of 16 bits gives it its sign: 15 becomes -4096,
                // and a shift of 12 brings that to -1.
                int s = (int16_t)(uint16_t)(nib << 12) >> shift;
                s += (k[0] * s1 + k[1] * s2 + 32) >> 6;
                if (s > 32767) s = 32767;
                if (s < -32768) s = -32768;
                // A full buffer stops only the writing; the walk goes on so the loop start is
                // still found.
                if (written < capacity) out[written++] = (int16_t)s;
                s2 = s1;
                s1 = s;
            }
        }
        total += 28;
        // Stops while the total still fits the int result.
        if (total > (size_t)INT_MAX - 28) break;
    }
    // A repeat without a start mark loops from sample 0.
    if (out_loop) *out_loop = !loops ? -1 : (start >= 0 && (size_t)start < total) ? (int)start : 0;
    return out ? (int)written : (int)total;
}

}  // namespace

int vab_parse(const uint8_t *bytes, size_t size, size_t offset, tarn_vab *out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!bytes || offset > size || size - offset < 26 || std::memcmp(bytes + offset, "pBAV", 4) != 0) return 0;
    const uint8_t *h = bytes + offset;
    tarn_vab v{};
    v.offset = offset;
    v.program_count = rd_u16le(h + 18);
    v.vag_count = rd_u16le(h + 22);
    v.tone_offset = offset + 2080;
    // With offset 0 and 2 programs the tones start at 2080 and the sizes at 3104, so at least 3616
    // bytes are needed. The tone table lies before the sizes, so the next check covers both.
    v.size_table_offset = v.tone_offset + 512 * (size_t)v.program_count;
    if (v.size_table_offset > size || size - v.size_table_offset < 512) return 0;
    *out = v;
    return 1;
}

uint32_t vab_vag_size(const uint8_t *bytes, size_t size, const tarn_vab *vab, uint32_t i) {
    if (!bytes || !vab || i > 255) return 0;
    size_t at = vab->size_table_offset + 2 * (size_t)i;
    if (at > size || size - at < 2) return 0;
    return 8u * rd_u16le(bytes + at);
}

uint64_t vab_body_size(const uint8_t *bytes, size_t size, const tarn_vab *vab) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < 256; i++) sum += vab_vag_size(bytes, size, vab, i);
    return sum;
}

int vab_center_note(const uint8_t *bytes, size_t size, const tarn_vab *vab, int vag) {
    if (!bytes || !vab) return 72;
    size_t tones = 16 * (size_t)vab->program_count;
    for (size_t t = 0; t < tones; t++) {
        size_t at = vab->tone_offset + 32 * t;
        if (at > size || size - at < 32) break;
        // Only positive numbers match, so asking for VAG 0 gives the default 72.
        int number = (int16_t)rd_u16le(bytes + at + 22);
        if (number > 0 && number == vag) return bytes[at + 4];
    }
    return 72;
}

uint32_t vab_vag_rate(int note) {
    // Each 12 notes up halve the rate: note 72 gives 22050, note 48 gives 88200. The 0.5 rounds to
    // nearest.
    return (uint32_t)(44100.0 * std::pow(2.0, (60 - note) / 12.0) + 0.5);
}

int vag_decode_loop(const uint8_t *bytes, size_t size, int16_t *out, size_t capacity, int *out_loop) {
    // A null buffer would make the walk return the measured total; this dummy with capacity 0
    // makes it report 0 samples written.
    static int16_t none;
    return vag_walk(bytes, size, out ? out : &none, out ? capacity : 0, out_loop);
}

int vag_decode(const uint8_t *bytes, size_t size, int16_t *out, size_t capacity) {
    return vag_decode_loop(bytes, size, out, capacity, nullptr);
}

int vag_measure(const uint8_t *bytes, size_t size, int *out_loop) {
    return vag_walk(bytes, size, nullptr, 0, out_loop);
}
