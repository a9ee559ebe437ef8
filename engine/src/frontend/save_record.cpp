// The progress record's bytes, checks and reader; the slot store writes the file's bytes itself.
#include "frontend/save_record.h"

#include <cstdio>
#include <cstring>

#include "pack/crc32.h"

namespace {

constexpr char MAGIC[] = "TARN_A_WIMBLE";
// The length leaves out the string's terminator, so byte 13 is not part of the magic.
constexpr size_t MAGIC_LEN = 13;
constexpr size_t XOR_WORDS = 31;

// Assembled byte by byte, so the result does not depend on the host's byte order. The top byte is
// widened first because shifting 128 or more left by 24 would overflow an int.
uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t xor_words(const uint8_t *b, size_t words) {
    uint32_t x = 0;
    for (size_t i = 0; i < words; i++) x ^= get32(b + 4 * i);
    return x;
}

}  // namespace

void tarn_save_init(tarn_save *record) {
    if (!record) return;
    // Byte 255 stays 0, so a new record is written in the 260-byte form until a caller sets the
    // version there.
    memset(record->bytes, 0, sizeof record->bytes);
    memcpy(record->bytes, MAGIC, MAGIC_LEN);
}

static int tarn_save_valid(const tarn_save *record) { return record && memcmp(record->bytes, MAGIC, MAGIC_LEN) == 0; }

// The XOR of the 31 little-endian words at bytes 0..123.
static uint32_t tarn_save_checksum(const tarn_save *record) {
    return record ? xor_words(record->bytes, XOR_WORDS) : 0;
}

uint32_t tarn_save_crc(const tarn_save *record) {
    return record ? tarn_crc32(0, record->bytes, TARN_SAVE_BYTES) : 0;
}

// Dancers 0..13 map to bytes 20..33; any other index is refused before the read.
int tarn_save_dancer_flag(const tarn_save *record, int dancer) {
    return record && dancer >= 0 && dancer < 14 ? record->bytes[20 + dancer] : 0;
}

int tarn_save_difficulty(const tarn_save *record) {
    if (!record || record->bytes[40] > 2) return 1;
    return record->bytes[40];
}

void tarn_save_set_difficulty(tarn_save *record, int difficulty) {
    if (record) record->bytes[40] = (uint8_t)(difficulty >= 0 && difficulty <= 2 ? difficulty : 1);
}

// The low byte comes first: bytes 5 and 2 read as 5 + 2 * 256 = 517.
int tarn_save_master(const tarn_save *record) { return record ? record->bytes[16] | record->bytes[17] << 8 : 0; }

size_t tarn_save_file_bytes(const tarn_save *record, uint8_t *out) {
    if (!record || !out) return 0;
    memcpy(out, record->bytes, TARN_SAVE_BYTES);
    // The XOR word takes bytes 256..259 and the CRC, when written, bytes 260..263.
    put32(out + TARN_SAVE_BYTES, tarn_save_checksum(record));
    if (record->bytes[255] != TARN_SAVE_VERSION) return TARN_SAVE_BYTES + 4;
    put32(out + TARN_SAVE_BYTES + 4, tarn_save_crc(record));
    return TARN_SAVE_FILE_MAX;
}

int tarn_save_parse(tarn_save *record, const uint8_t *bytes, size_t length) {
    if (!record || !bytes || length < TARN_SAVE_BYTES + 4) return 0;
    // The copy comes before the checks, which run on the record. After a failure the record
    // therefore holds the rejected bytes, and a caller must go by the answer.
    memcpy(record->bytes, bytes, TARN_SAVE_BYTES);
    if (!tarn_save_valid(record) || get32(bytes + TARN_SAVE_BYTES) != tarn_save_checksum(record)) return 0;
    // The version fixes the length: a CRC-32 is present exactly in version 3.
    if (record->bytes[255] == TARN_SAVE_VERSION) {
        if (length != TARN_SAVE_FILE_MAX) return 0;
        return get32(bytes + TARN_SAVE_BYTES + 4) == tarn_save_crc(record);
    }
    // For any other version the length must be 260..263, so a file long enough to hold a CRC is
    // refused.
    return length < TARN_SAVE_FILE_MAX;
}

int tarn_save_read(tarn_save *record, const char *path) {
    if (!record || !path) return 0;
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    // One byte past the longest form tells a file of exactly 264 bytes from a longer one.
    uint8_t buf[TARN_SAVE_FILE_MAX + 1];
    size_t n = fread(buf, 1, sizeof buf, f);
    // The error flag has to be read before fclose, after which the stream may not be used.
    bool bad = ferror(f) != 0;
    fclose(f);
    if (bad || n < TARN_SAVE_BYTES + 4) return 0;
    if (n > TARN_SAVE_FILE_MAX) {
        // A file that is too long fails, but its first 256 bytes are still handed over, as they
        // are for a file that fails the checks.
        memcpy(record->bytes, buf, TARN_SAVE_BYTES);
        return 0;
    }
    return tarn_save_parse(record, buf, n);
}

