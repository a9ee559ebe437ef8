// The records: which dancers cleared the ladder, the two clear flags and the two unlock flags that
// clears earn. They decide which dancers may be chosen. Bytes 16..33 of a slot's progress record
// hold them. A dancer's clear rule, unlock rule and unlock group come from its content record.
#pragma once
#include <cstdint>

struct tarn_records {
    uint8_t flags[4];  // 0 first clear, 1 second clear, 2 and 3 the unlock flags
    uint8_t cleared[64];
};

void tarn_records_init(tarn_records *records);
void tarn_records_mark_clear(tarn_records *records, int dancer, int difficulty);
int tarn_records_all_cleared(const tarn_records *records);
int tarn_records_clear_met(const tarn_records *records, int rule);
int tarn_records_dancer_unlocked(const tarn_records *records, int dancer);
int tarn_records_dancer_open(const tarn_records *records, int dancer);
// The 18-byte form at bytes 16..33 of a 256-byte progress record.
void tarn_records_pack(const tarn_records *records, uint8_t *progress);
void tarn_records_unpack(tarn_records *records, const uint8_t *progress);
