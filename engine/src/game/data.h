// The dance-battle rules record: moves and their scores, the step sequences that enter them, each
// dancer's moveset and matcher lists, the gauge's level thresholds, the ladder's opponent orders
// and per-dancer presentation values. Filled from the boot executable here (or from the content's
// rules text elsewhere); every battle holds its own copy. The two set tables are owned by the
// record that allocated them: a byte copy shares them, so exactly one copy may be freed.
#pragma once
#include <cstdint>

#include "game/exe.h"

struct tarn_steps {
    uint8_t n;          // the count byte stored ahead of the steps, kept as it is
    uint8_t steps[24];  // 0..254
    uint8_t length;     // steps used, 0..24
};

struct tarn_move_rec {
    int16_t enth;
    int16_t score;
    uint32_t source;  // PAL address of the step sequence; 0 when read from text
};

struct tarn_match_rec {
    tarn_steps steps;
    int32_t code;  // a move code, or -1 for a derived list's decoy entry
};

constexpr int TARN_MATCH_ENTRIES = 32;
constexpr int TARN_MATCH_SLOTS = 10;
constexpr int TARN_DANCERS = 64;
constexpr int TARN_DISC_DANCERS = 14;
constexpr int TARN_PLAIN_MOVES = 36;
constexpr int TARN_MOVESET = 12;

struct tarn_match_list {
    uint8_t used;
    int32_t count;
    tarn_match_rec recs[TARN_MATCH_ENTRIES];
};

struct tarn_match_set {
    tarn_match_list lists[TARN_MATCH_SLOTS];
};

struct tarn_data {
    int8_t ladder_rows[4][12];
    uint8_t ladder_len[4];
    uint8_t ladder_count;
    int16_t level_thresh[7];
    uint8_t slot_mask[10];
    tarn_move_rec moves[TARN_PLAIN_MOVES];
    tarn_move_rec dancer_moves[TARN_DANCERS][TARN_MOVESET];
    tarn_steps move_steps[TARN_PLAIN_MOVES];
    tarn_steps dummy_steps;
    tarn_steps dancer_steps[TARN_DANCERS][TARN_MOVESET];
    tarn_match_set *free_sets;  // TARN_DANCERS sets, owned
    tarn_match_set *turn_sets;  // TARN_DANCERS sets, owned
    int8_t idle_anim[TARN_DANCERS][8];
    uint8_t attack_anim[TARN_DANCERS][2];
    uint16_t combo_effect[10];
    uint16_t win_reaction[TARN_DANCERS];
    char hud_name[TARN_DANCERS][16];
    int8_t name_x_p1[TARN_DANCERS];
    int16_t miss_x;
    char miss_word[16];
    uint8_t signature[5][3];
};

// 1 when the whole record was read from the executable. The record is zeroed first in every case.
// The executable's arctangent table is not installed here: the content commit does that on the
// main thread, so an import running on its own thread never changes the engine's arctangent.
int tarn_data_load(tarn_data *data, const tarn_exe *exe);
// The miss word and its x position for the current language; defaults without an executable.
void tarn_data_load_lang(tarn_data *data, const tarn_exe *exe);
void tarn_data_free(tarn_data *data);
// 1 when a step sequence with its 255 terminator was read at the address.
int tarn_steps_read(const tarn_exe *exe, uint32_t address, tarn_steps *out);
