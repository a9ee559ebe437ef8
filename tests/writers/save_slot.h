// Save-slot fixtures written from the slot files' documented layout: the 256-byte progress record
// of versions 0, 2 and 3 with its XOR word and CRC-32, the key-binding files of the "ACT1" and the
// older form, and roster files. The CRC here is the writer's own bitwise one, not the engine's.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

struct save_fields {
    int version = 3;
    uint8_t flags[4] = {};
    uint8_t cleared[14] = {};
    uint8_t difficulty = 1;
    uint8_t mods_m[8] = {'M', 0, 0, 0, 0, 0, 0, 0};
    uint8_t mods_g[4] = {'G', 0, 0, 2};
    int32_t story_wins = 0, story_score = 0;
    uint8_t stage_order_byte = 1;
    int32_t best_score = 0, best_combo = 0, total_score = 0, last_dancer = -1, last_stage = -1;
    std::string name;
    int32_t dancer_best[14] = {}, dancer_total[14] = {};
    uint8_t dancer_played[14] = {};
    int32_t played = 0, won = 0;
};

// The 256 record bytes of the fields' version (version 0: the master word and the per-dancer
// counts at 16..33, no other field).
bytes save_record(const save_fields &f);
// Record, XOR word over bytes 0..123 and, when byte 255 is 3, the CRC-32 of the record.
bytes save_file_of(const bytes &record);
inline bytes save_file(const save_fields &f) { return save_file_of(save_record(f)); }
uint32_t save_crc32(const uint8_t *data, size_t length);

// "ACT1", the count, the pairs of key codes and, when given, three (key, pad mask) pairs.
bytes act1_keys(uint32_t count, const std::vector<std::pair<int32_t, int32_t>> &pairs,
                const std::vector<std::pair<int32_t, int32_t>> &rebind);
// The older form: a count and {key code, legacy pad bits} pairs, then the rebinding pairs.
bytes legacy_keys(const std::vector<std::pair<int32_t, int32_t>> &pairs,
                  const std::vector<std::pair<int32_t, int32_t>> &rebind);
// Roster lines "%s %d %d %d %d".
struct roster_line {
    std::string code;
    int64_t cleared, played, best, total;
};
std::string roster_file(const std::vector<roster_line> &lines);

}  // namespace tw
