// SEDT tables and the pairing of their VAB headers with their bodies. A body is recognised only by
// its size, so pairing takes the first unpaired entry of the right size that is not itself a header.
#include "format/sedt.h"

#include <cstring>

#include "format/bytes.h"
#include "format/vab.h"
#include "util/core.h"

// Turns the table's little-endian start offsets into offset and size pairs, then matches headers
// to bodies over that list. The view borrows the bytes and owns only the entry array, so the
// buffer must outlive it. Pairing relies on the open having kept each entry inside the bytes. A
// failed open leaves the view zeroed, for which pairing returns 0.
int sedt_open(tarn_sedt *sedt, const uint8_t *bytes, size_t size) {
    if (!sedt) return 0;
    std::memset(sedt, 0, sizeof *sedt);
    if (!bytes || size < 8 || std::memcmp(bytes, "SEDT", 4) != 0) return 0;
    uint32_t n = rd_u32le(bytes + 4);
    // Dividing the room keeps a huge count from overflowing: 20 bytes hold 3 offsets, so a count
    // of 4 fails.
    if ((size - 8) / 4 < n) return 0;
    auto *entries = static_cast<tarn_sedt_entry *>(tarn_alloc(sizeof(tarn_sedt_entry) * (n ? n : 1)));
    if (!entries) return 0;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t off = rd_u32le(bytes + 8 + 4 * (size_t)i);
        // An entry ends where the next one starts, the last at the end of the bytes: offsets 16
        // and 40 in 100 bytes give sizes 24 and 60.
        uint64_t end = i + 1 < n ? rd_u32le(bytes + 12 + 4 * (size_t)i) : size;
        if (end < off || end > size) {
            tarn_free(entries);
            return 0;
        }
        entries[i] = {(uint32_t)off, (uint32_t)(end - off)};
    }
    sedt->bytes = bytes;
    sedt->size = size;
    sedt->entries = entries;
    sedt->count = n;
    return 1;
}

void sedt_close(tarn_sedt *sedt) {
    if (!sedt) return;
    tarn_free(sedt->entries);
    std::memset(sedt, 0, sizeof *sedt);
}

static bool is_vab(const uint8_t *p, uint32_t size) { return size >= 4 && std::memcmp(p, "pBAV", 4) == 0; }

int sedt_pair_vabs(const tarn_sedt *sedt, int *header_entries, int *body_entries, int max) {
    if (!sedt || !sedt->bytes) return 0;
    bool paired[256] = {};
    int found = 0;
    for (uint32_t j = 0; j < sedt->count; j++) {
        const tarn_sedt_entry &e = sedt->entries[j];
        if (!is_vab(sedt->bytes + e.offset, e.size)) continue;
        if (sedt->size - e.offset < 26) continue;
        uint32_t programs = rd_u16le(sedt->bytes + e.offset + 18);
        // The tones start at 2080 and take 512 bytes per program, and 512 more must follow for the
        // size table: 2 programs need 3616 bytes.
        if ((uint64_t)e.offset + 512ull * programs + 2592 > sedt->size) continue;
        tarn_vab vab{};
        vab.offset = e.offset;
        vab.tone_offset = e.offset + 2080;
        vab.size_table_offset = vab.tone_offset + 512 * (size_t)programs;
        uint64_t body = vab_body_size(sedt->bytes, sedt->size, &vab);
        for (uint32_t k = 0; k < sedt->count; k++) {
            const tarn_sedt_entry &b = sedt->entries[k];
            if (k == j || (k < 256 && paired[k]) || b.size != body) continue;
            if (b.size > 3 && is_vab(sedt->bytes + b.offset, b.size)) continue;
            if (k < 256) paired[k] = true;
            // A header without a match leaves no gap, so both arrays stay in step.
            if (found < max) {
                if (header_entries) header_entries[found] = (int)j;
                if (body_entries) body_entries[found] = (int)k;
            }
            found++;
            break;
        }
    }
    return found;
}
