// Pad history and step-sequence matcher.
#include "game/matcher.h"

#include <cstring>

namespace {

constexpr int max_steps = 24;

int steps_of(const tarn_match_rec *r) { return r->steps.length > max_steps ? max_steps : r->steps.length; }

// What the newest len entries offer the steps, oldest first: a direction change offers the
// directions held after it (high nibble), then a face change the face buttons held after it (low
// nibble). A step is met by an equal offer, so a record is entered when its steps are a
// subsequence of the offers; both offers of one entry may meet consecutive steps.
struct offers {
    uint8_t bytes[2 * TARN_PAD_HISTORY];
    int count;
};

void offers_of(const tarn_pad_history *h, int len, offers *out) {
    out->count = 0;
    if (len <= 0) return;
    int b = len < TARN_PAD_HISTORY ? len : TARN_PAD_HISTORY;
    int head = h->head;
    if (head < 0 || head >= TARN_PAD_HISTORY) head = 0;
    int i = head - b + 1;
    if (i < 0) i += TARN_PAD_HISTORY;
    for (int j = 0; j < b; j++) {
        const tarn_pad_entry &e = h->entries[i];
        unsigned c = e.pressed | e.released;
        if (c > 0x0fff) out->bytes[out->count++] = static_cast<uint8_t>((e.held >> 12) << 4);
        if (c & 0xf0) out->bytes[out->count++] = static_cast<uint8_t>((e.held >> 4) & 0xf);
        if (++i == TARN_PAD_HISTORY) i = 0;
    }
}

// How many of the n steps are met in order.
int scan(const offers &o, const uint8_t *steps, int n) {
    const uint8_t *p = o.bytes, *end = o.bytes + o.count;
    int k = 0;
    while (k < n && p < end) {
        const void *hit = memchr(p, steps[k], static_cast<size_t>(end - p));
        if (!hit) break;
        p = static_cast<const uint8_t *>(hit) + 1;
        k++;
    }
    return k;
}

}  // namespace

uint16_t tarn_pad_to_psx(uint32_t b) {
    static constexpr struct {
        uint32_t from;
        uint16_t to;
    } map[] = {{0x1, 0x0080},    {0x2, 0x0020},    {0x4, 0x0010},    {0x8, 0x0800},
               {0x10, 0x1000},   {0x20, 0x4000},   {0x40, 0x8000},   {0x80, 0x2000},
               {0x100, 0x0040},  {0x1000, 0x0100}, {0x8000, 0x0001}};
    uint16_t out = 0;
    for (const auto &m : map)
        if (b & m.from) out |= m.to;
    return out;
}

void tarn_pad_history_init(tarn_pad_history *hist) {
    if (hist) memset(hist, 0, sizeof *hist);
}

void tarn_pad_push(tarn_pad_history *hist, uint16_t bits) {
    if (!hist) return;
    int head = hist->head + 1;
    if (head < 0 || head >= TARN_PAD_HISTORY) head = 0;
    hist->head = head;
    tarn_pad_entry &e = hist->entries[head];
    e.held = bits;
    e.pressed = static_cast<uint16_t>(bits & ~hist->previous);
    e.released = static_cast<uint16_t>(hist->previous & ~bits);
    hist->previous = bits;
}

int32_t tarn_matcher_find(const tarn_pad_history *hist, const tarn_match_set *slots, const uint8_t *slot_mask,
                          int face, int len) {
    if (!hist || !slots || !slot_mask || len <= 0) return -1;
    offers o;
    offers_of(hist, len, &o);
    for (int s = 0; s < TARN_MATCH_SLOTS; s++) {
        const tarn_match_list &l = slots->lists[s];
        if (!(face & slot_mask[s]) || !l.used) continue;
        int count = l.count < 0 ? 0 : l.count > TARN_MATCH_ENTRIES ? TARN_MATCH_ENTRIES : l.count;
        for (int r = 0; r < count; r++) {
            const tarn_match_rec &rec = l.recs[r];
            int n = steps_of(&rec);
            if (n && scan(o, rec.steps.steps, n) == n) return rec.code;
        }
    }
    return -1;
}

int tarn_match_progress(const tarn_pad_history *hist, const tarn_match_rec *record, int len) {
    if (!hist || !record) return 0;
    offers o;
    offers_of(hist, len, &o);
    return scan(o, record->steps.steps, steps_of(record));
}

