// Byte-pair decoding. Every code 0..255 is a literal or stands for a pair of codes; a packed byte
// expands through an explicit stack of at most 512 entries, so a table whose pairs refer to each
// other in a cycle fails instead of recursing without end. The code index of the pair table never
// passes 255, whatever the count bytes say.
#include "format/bpe.h"

#include <cstring>

#include "util/core.h"

namespace {

constexpr size_t start_room = (size_t)1 << 20;
constexpr size_t max_room = (size_t)256 << 20;
constexpr int stack_room = 512;

struct out_buf {
    uint8_t *data;
    size_t len;
    size_t room;
    size_t limit;
};

int put(out_buf *o, uint8_t b) {
    if (o->len == o->room) {
        if (o->room >= o->limit) return 0;
        auto *grown = static_cast<uint8_t *>(tarn_realloc(o->data, o->room * 2));
        if (!grown) return 0;
        o->data = grown;
        o->room *= 2;
    }
    o->data[o->len++] = b;
    return 1;
}

// The expanded length of code x under the block's pair table, saturated at `cap` + 1; a code whose
// pairs lead back to itself counts as endless. The lengths are kept in len (0 for not yet known),
// with busy marking the codes on the way down.
uint64_t expanded(int x, const uint8_t *left, const uint8_t *right, uint64_t *len, bool *busy, uint64_t cap) {
    if (len[x]) return len[x];
    if (left[x] == x) return len[x] = 1;
    if (busy[x]) return cap + 1;
    busy[x] = true;
    uint64_t a = expanded(left[x], left, right, len, busy, cap);
    uint64_t b = a > cap ? 0 : expanded(right[x], left, right, len, busy, cap);
    busy[x] = false;
    return len[x] = a + b > cap ? cap + 1 : a + b;
}

}  // namespace

uint8_t *bpe_decode(const uint8_t *bytes, size_t size, size_t *out_size) {
    return bpe_decode_limit(bytes, size, out_size, max_room);
}

uint8_t *bpe_decode_limit(const uint8_t *bytes, size_t size, size_t *out_size, size_t limit) {
    if (out_size) *out_size = 0;
    if (!bytes || size < 8 || std::memcmp(bytes, "BPE_", 4) != 0) return nullptr;
    size_t first = limit < start_room ? limit : start_room;
    if (first == 0) return nullptr;
    out_buf o{static_cast<uint8_t *>(tarn_alloc(first)), 0, first, limit};
    if (!o.data) return nullptr;
    // The most the output can hold: the room doubles from the first size until it reaches the limit.
    uint64_t cap = first;
    while (cap < limit) cap *= 2;
    uint8_t left[256], right[256], stack[stack_room];
    size_t pos = 8;
    bool cut = false;
    while (pos < size && !cut) {
        for (int c = 0; c < 256; c++) {
            left[c] = (uint8_t)c;
            right[c] = 0;
        }
        int c = 0;
        while (c < 256) {
            if (pos >= size) { cut = true; break; }
            int count = bytes[pos++];
            int pairs = count + 1;
            if (count >= 128) {
                c += count - 127;
                pairs = 1;
            }
            for (; pairs > 0 && c < 256; pairs--, c++) {
                if (pos >= size) { cut = true; break; }
                left[c] = bytes[pos++];
                if (left[c] != c) {
                    if (pos >= size) { cut = true; break; }
                    right[c] = bytes[pos++];
                }
            }
            if (cut) break;
        }
        if (cut || size - pos < 2) break;
        size_t packed = ((size_t)bytes[pos] << 8) | bytes[pos + 1];
        pos += 2;
        // The block's whole output is measured before any of it is written: a few bytes of deeply
        // nested pairs that would pass the limit are refused at once rather than after the limit's
        // worth of single-byte writes (which is the same result, only seconds later).
        uint64_t len[256] = {}, total = 0;
        bool busy[256] = {};
        for (size_t k = 0; k < packed && pos + k < size && total <= cap; k++)
            total += expanded(bytes[pos + k], left, right, len, busy, cap);
        if (total > cap - o.len) {
            tarn_free(o.data);
            return nullptr;
        }
        for (; packed > 0 && pos < size; packed--) {
            int top = 0;
            stack[top++] = bytes[pos++];
            while (top > 0) {
                uint8_t x = stack[--top];
                if (left[x] == x) {
                    if (!put(&o, x)) { tarn_free(o.data); return nullptr; }
                    continue;
                }
                if (top + 2 > stack_room) { tarn_free(o.data); return nullptr; }
                stack[top++] = right[x];
                stack[top++] = left[x];
            }
        }
    }
    if (out_size) *out_size = o.len;
    return o.data;
}
