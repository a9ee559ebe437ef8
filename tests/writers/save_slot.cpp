/*
 * Builds save records, key files and roster text from plain values. save_record() lays out 256
 * bytes with the version in the last one, and save_file_of() reads that byte back to decide which
 * checksums to append. The key files are 32-bit pairs behind a count.
 */
#include "writers/save_slot.h"

#include <cstring>

namespace tw {

namespace {

void at32(bytes &b, size_t at, int32_t v) { set32le(b, at, (uint32_t)v); }

}  // namespace

uint32_t save_crc32(const uint8_t *data, size_t length) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < length; i++) {
        c ^= data[i];
        // 0u - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return c ^ 0xffffffffu;
}

bytes save_record(const save_fields &f) {
    bytes b(256, 0);
    memcpy(b.data(), "TARN_A_WIMBLE", 13);
    // Version 0 keeps its counts in single bytes where other versions have flags and cleared
    // marks, so a played count of 300 is stored as 44. The others hold it in 32 bits at 224.
    if (f.version == 0) {
        b[16] = (uint8_t)f.played;
        b[17] = (uint8_t)f.won;
        for (int d = 0; d < 14; d++) b[20 + d] = f.dancer_played[d];
    } else {
        memcpy(&b[16], f.flags, 4);
        memcpy(&b[20], f.cleared, 14);
        b[40] = f.difficulty;
        memcpy(&b[56], f.mods_m, 8);
        memcpy(&b[64], f.mods_g, 4);
        at32(b, 68, f.story_wins);
        at32(b, 72, f.story_score);
        b[76] = f.stage_order_byte;
        // At most 10 bytes of the name are kept; a shorter one is followed by zeros.
        for (size_t k = 0; k < f.name.size() && k < 10; k++) b[100 + k] = (uint8_t)f.name[k];
        at32(b, 224, f.played);
        at32(b, 228, f.won);
        for (int d = 0; d < 14; d++) b[232 + d] = f.dancer_played[d];
    }
    at32(b, 80, f.best_score);
    at32(b, 84, f.best_combo);
    at32(b, 88, f.total_score);
    at32(b, 92, f.last_dancer);
    at32(b, 96, f.last_stage);
    // Fourteen pairs of 8 bytes fill 112 to 223, ending just before the counts at 224.
    for (int d = 0; d < 14; d++) {
        at32(b, 112 + 8 * d, f.dancer_best[d]);
        at32(b, 116 + 8 * d, f.dancer_total[d]);
    }
    b[255] = (uint8_t)f.version;
    return b;
}

bytes save_file_of(const bytes &record) {
    bytes b = record;
    uint32_t x = 0;
    // The XOR covers bytes 0 to 123 only. Version 3 adds a CRC over all 256, making the file 264
    // bytes instead of 260.
    for (size_t w = 0; w < 31; w++)
        x ^= record[4 * w] | record[4 * w + 1] << 8 | record[4 * w + 2] << 16 | (uint32_t)record[4 * w + 3] << 24;
    put32le(b, x);
    if (record[255] == 3) put32le(b, save_crc32(record.data(), 256));
    return b;
}

static void put_pairs(bytes &b, const std::vector<std::pair<int32_t, int32_t>> &pairs) {
    for (const auto &p : pairs) {
        put32le(b, (uint32_t)p.first);
        put32le(b, (uint32_t)p.second);
    }
}

// count is written as given, so it may differ from the number of pairs. legacy_keys() has no tag
// and counts pairs itself, leaving out rebind.
bytes act1_keys(uint32_t count, const std::vector<std::pair<int32_t, int32_t>> &pairs,
                const std::vector<std::pair<int32_t, int32_t>> &rebind) {
    bytes b;
    put_text(b, "ACT1");
    put32le(b, count);
    put_pairs(b, pairs);
    put_pairs(b, rebind);
    return b;
}

bytes legacy_keys(const std::vector<std::pair<int32_t, int32_t>> &pairs,
                  const std::vector<std::pair<int32_t, int32_t>> &rebind) {
    bytes b;
    put32le(b, (uint32_t)pairs.size());
    put_pairs(b, pairs);
    put_pairs(b, rebind);
    return b;
}

// Every line, the last included, ends in a newline; no entries give an empty text.
std::string roster_file(const std::vector<roster_line> &lines) {
    std::string text;
    for (const auto &l : lines)
        text += l.code + " " + std::to_string(l.cleared) + " " + std::to_string(l.played) + " " +
                std::to_string(l.best) + " " + std::to_string(l.total) + "\n";
    return text;
}

}  // namespace tw
