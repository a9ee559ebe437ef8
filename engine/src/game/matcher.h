// A side's pad history and the step-sequence matcher. Every game tick the battle pushes the
// side's pad state, in the console's pad bits in which all step data is written, into a ring of
// 150 entries; on the confirm tick the judgement searches the newest entries of that ring for the
// dancer's listed step sequences. The matcher works in place, allocates nothing, and reads at
// most 24 steps of a record and 32 records of a slot whatever the lists declare.
#pragma once
#include <cstdint>

#include "game/data.h"

constexpr int TARN_PAD_HISTORY = 150;

struct tarn_pad_entry {
    uint16_t held;
    uint16_t pressed;   // bits that went down on this tick
    uint16_t released;  // bits that went up
};

struct tarn_pad_history {
    tarn_pad_entry entries[TARN_PAD_HISTORY];
    int32_t head;  // the newest entry; a cleared ring's first push lands in entry 1
    uint16_t previous;
};

// The engine's button bits as the console's pad bits (l1, r1 and r2 are not carried).
uint16_t tarn_pad_to_psx(uint32_t buttons);
void tarn_pad_history_init(tarn_pad_history *hist);
void tarn_pad_push(tarn_pad_history *hist, uint16_t bits);
// The move code of the first record entered in the slots opened by the face nibble, searched over
// the newest len entries; -1 when none is (a decoy record entered also answers -1).
int32_t tarn_matcher_find(const tarn_pad_history *hist, const tarn_match_set *slots, const uint8_t *slot_mask,
                          int face, int len);
// How many of the record's steps are found in order in the newest len entries.
int tarn_match_progress(const tarn_pad_history *hist, const tarn_match_rec *record, int len);
