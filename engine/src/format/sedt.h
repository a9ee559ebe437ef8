// "SEDT" effect tables: a list of entries (VAB headers, VAB bodies and cue tables) given by their
// start offsets. The view does not own the bytes; its entry table is checked when it opens.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_sedt_entry {
    uint32_t offset;
    uint32_t size;
};

struct tarn_sedt {
    const uint8_t *bytes;
    size_t size;
    tarn_sedt_entry *entries;
    uint32_t count;
};

int sedt_open(tarn_sedt *sedt, const uint8_t *bytes, size_t size);
void sedt_close(tarn_sedt *sedt);
// Pairs each VAB header entry with the first unpaired entry whose size equals the header's VAG
// sizes: the number of pairs found (only the first max are stored).
int sedt_pair_vabs(const tarn_sedt *sedt, int *header_entries, int *body_entries, int max);
