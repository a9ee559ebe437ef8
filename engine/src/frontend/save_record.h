// The progress record of a save slot: 256 bytes with the magic "TARN_A_WIMBLE", followed on disk by
// an XOR word over bytes 0..123 and, in version 3 (the only version written), a CRC-32 of the 256
// bytes. The reader trusts nothing it reads: a record counts only when its magic, XOR word, length
// for its version and (version 3) CRC all hold. Plain value operations; any thread.
#pragma once
#include <cstddef>
#include <cstdint>

enum { TARN_SAVE_BYTES = 256, TARN_SAVE_FILE_MAX = 264, TARN_SAVE_VERSION = 3 };

struct tarn_save {
    uint8_t bytes[TARN_SAVE_BYTES];
};

// Zeroes the record and writes the magic.
void tarn_save_init(tarn_save *record);
// CRC-32 of the 256 bytes (0 for no record).
uint32_t tarn_save_crc(const tarn_save *record);
// Byte 20 + dancer for dancers 0..13 (version 0: the rounds played with that dancer); other
// dancers read 0.
int tarn_save_dancer_flag(const tarn_save *record, int dancer);
// Byte 40; 3..255 and a missing record read 1. The setter stores 1 for anything but 0..2.
int tarn_save_difficulty(const tarn_save *record);
void tarn_save_set_difficulty(tarn_save *record, int difficulty);
// The 16-bit word at bytes 16..17 (version 0: rounds played low, rounds won high).
int tarn_save_master(const tarn_save *record);
// The file's bytes: record, XOR word and, when byte 255 is 3, the CRC-32. Answers the length (260
// or 264), 0 for no record; out holds TARN_SAVE_FILE_MAX bytes.
size_t tarn_save_file_bytes(const tarn_save *record, uint8_t *out);
// 1 when the file yields a valid record; the record holds the file's first 256 bytes once 260 bytes
// were read, valid or not. Failures are silent: the caller chooses among the copies.
int tarn_save_read(tarn_save *record, const char *path);
// The same checks on bytes in memory.
int tarn_save_parse(tarn_save *record, const uint8_t *bytes, size_t length);
