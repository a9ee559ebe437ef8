// A synthetic executable holding the rule tables at their PAL addresses, made from a plain record
// of the values, so that tests compare what a reader gives with what was written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/psx_exe.h"

namespace tw {

struct rules_steps {
    uint8_t n = 0;
    std::vector<uint8_t> steps;  // written before the terminating 255
    bool terminated = true;      // false: no 255 follows (24 steps and then other bytes)
};
struct rules_move {
    int16_t enth = 0, score = 0;
    rules_steps steps;
};
struct rules_entry {
    rules_steps steps;
    uint32_t code = 0;
};
struct rules_slot {
    bool present = false;         // false: the 0xFFFFFFFF pointer
    bool null_list = false;       // present with a 0 pointer
    std::vector<rules_entry> entries;
};

struct synth_rules {
    int8_t ladder[4][12];
    int8_t idle[14][8];
    uint16_t miss_x[5];
    std::string hud[14];
    int8_t name_x[14];
    uint8_t signature[15];
    int16_t thresh[7];
    uint16_t win[14];
    uint16_t combo[10];
    uint8_t attack[14][2];
    std::string miss_word[5];
    uint8_t slot_mask[10];
    rules_steps dummy;
    rules_move moves[36];
    rules_move dancer[14][12];
    rules_slot free_sets[14][10];
    rules_slot turn_sets[14][10];
    bool with_ratan = true;
    int16_t ratan[1025];
};

// A full set of distinct values: every table filled, a 24-step sequence, an empty used slot.
synth_rules rules_values();
psx_exe rules_exe(const synth_rules &r);
psx_exe rules_exe();

}  // namespace tw
