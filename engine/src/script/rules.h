// The battle's rules as text: the writer of "rules.bdat" and of the dancers' rule sections from
// the rules data read out of the executable, and their reader, which fills a staging record while
// the content loads, completes it with defaults and derived matcher lists, and commits it when the
// new content is swapped in. Battles take their own copy of the committed rules; the camera
// director's tables come from them too. The records are module state without a lock: staging runs
// on the thread that loads the content, and the arctangent table a commit carries is installed on
// the main thread only (at once there, else at the main thread's next reading of the rules).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "game/data.h"

struct tarn_bdat;
struct tarn_camdir;
struct tarn_exe;

struct tarn_rules_record {
    uint8_t present;  // a rules file was read whole
    uint8_t camera;   // it had a [camera] section with at least one cut row
    tarn_data data;   // its two set tables owned by this record
    uint8_t staged[TARN_DANCERS];
    uint8_t ratan_present;
    int16_t ratan[1025];
    uint16_t timeline[162];
    uint8_t cuts[8][194];
    int32_t cut_count;
    int32_t neutral_eye[3];
    int32_t neutral_target[3];
    uint8_t derive_free[TARN_DANCERS];  // free lists still to be derived from the shared moves
    uint8_t from_defaults;              // the rules file read was "data/rules_default.bdat"
    uint8_t default_present;
    tarn_move_rec default_moves[TARN_MOVESET];
    tarn_steps default_steps[TARN_MOVESET];
    int8_t default_idle_anim[8];
    uint8_t default_attack_anim[2];
    uint16_t default_win_reaction;
};

// Maps a dancer code to its id 0..63, or a negative number.
typedef int (*tarn_rules_code_fn)(const char *code, void *user);

// The writer (disc import). codes: dancer codes of 8 characters each, index = dancer id.
bool tarn_rules_extract(const tarn_exe *exe, const tarn_data *data, const char *dir, const char (*codes)[8], int count);
void tarn_rules_extract_dancer(FILE *file, const tarn_data *data, int id);

// Staging (content loader), in this order.
void tarn_rules_begin(void);
bool tarn_rules_load_dancer(const tarn_bdat *bdat, int id, char *error, size_t error_size);
void tarn_rules_share(int dst, int src);
bool tarn_rules_load_shared(const char *dir, tarn_rules_code_fn code_to_id, void *user, char *error, size_t error_size);
bool tarn_rules_staged_dancer(int id);
void tarn_rules_default_dancer(int id);
void tarn_rules_default_ladder(const int32_t *ids, int count);
void tarn_rules_set_name(int id, const char *name);
void tarn_rules_commit(void);

// The committed rules.
bool tarn_rules_present(void);
bool tarn_rules_dancer(int id);
bool tarn_rules_defaults(void);
// A copy of the committed rules with set tables of its own (free it with tarn_data_free); false
// leaves data zeroed.
bool tarn_rules_data(tarn_data *data);
// Fills the camera director's record from the committed rules, or from defaults; always true.
bool tarn_rules_camdir(tarn_camdir *camdir);

// Matcher lists derived from moves: the free lists from the plain moves, the turn lists from
// dancer id's moveset (an id above 63 leaves the set empty).
void tarn_rules_derive_free(const tarn_data *data, tarn_match_set *set);
void tarn_rules_derive_turn(const tarn_data *data, int id, tarn_match_set *set);
