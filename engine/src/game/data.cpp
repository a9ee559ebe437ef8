// Loading the rules from the executable's tables at their PAL addresses. Every pointer read from
// the image is checked through the view before it is followed, and every list is bounded by its
// record's capacity, so a damaged executable fails the load instead of overrunning the record.
#include "game/data.h"

#include <cstring>

#include "format/asset_lang.h"
#include "game/edition.h"
#include "util/core.h"

namespace {

// The row sizes of these tables live in the reading code, not here: idle_at holds 8 bytes per
// dancer, so dancer 2's row starts at 0x80054d28.
constexpr uint32_t ladder_at = 0x80054ce8;
constexpr uint32_t idle_at = 0x80054d18;
constexpr uint32_t miss_x_at = 0x80054d88;
constexpr uint32_t hud_name_at = 0x80054d98;
constexpr uint32_t name_x_at = 0x80054dd0;
constexpr uint32_t signature_at = 0x80054e20;
constexpr uint32_t thresh_at = 0x80054f80;
constexpr uint32_t win_at = 0x80054f90;
constexpr uint32_t combo_at = 0x80054fac;
constexpr uint32_t attack_at = 0x80054fcc;
constexpr uint32_t miss_word_at = 0x80054fe8;
constexpr uint32_t slot_mask_at = 0x80055024;
constexpr uint32_t dummy_at = 0x80055a98;
constexpr uint32_t moves_at = 0x80056754;
constexpr uint32_t free_sets_at = 0x80056cf4;
constexpr uint32_t turn_sets_at = 0x80056d2c;
constexpr uint32_t movesets_at = 0x80056d64;
// Differs from a null pointer: this value leaves the slot unused, while null marks it used with an
// empty list.
constexpr uint32_t absent_slot = 0xFFFFFFFF;

// A move's or moveset entry's steps: a missing terminator leaves length 0 rather than failing.
void move_steps(const tarn_exe *exe, uint32_t address, tarn_steps *out) {
    // A failed read may already have stored steps and a length, so the length is cleared here; n
    // and the step bytes can keep what was read.
    if (!tarn_steps_read(exe, address, out)) out->length = 0;
}

// Fills two parallel arrays, so moves[k] and steps[k] belong together. Records are 8 bytes, two
// signed halfwords and then the step pointer, which puts record 3 at `at` + 24.
void read_moves(const tarn_exe *exe, uint32_t at, int count, tarn_move_rec *moves, tarn_steps *steps) {
    for (int k = 0; k < count; k++) {
        uint32_t rec = at + 8 * (uint32_t)k;
        moves[k].enth = (int16_t)tarn_exe_s16(exe, rec);
        moves[k].score = (int16_t)tarn_exe_s16(exe, rec + 2);
        moves[k].source = tarn_exe_ptr(exe, rec + 4);
        move_steps(exe, moves[k].source, &steps[k]);
    }
}

// Stricter than read_moves: one unreadable step sequence or an overlong list returns 0 and leaves
// the set partly filled, so the caller must discard it.
int read_set(const tarn_exe *exe, uint32_t address, tarn_match_set *set) {
    std::memset(set, 0, sizeof *set);
    for (uint32_t s = 0; s < TARN_MATCH_SLOTS; s++) {
        uint32_t p = tarn_exe_ptr(exe, address + 4 * s);
        if (p == absent_slot) continue;
        tarn_match_list &list = set->lists[s];
        list.used = 1;
        if (p == 0) continue;
        for (;;) {
            uint32_t q = tarn_exe_ptr(exe, p);
            if (q == 0) break;
            // Tested after the null terminator, so a list of exactly 32 entries passes and a 33rd
            // fails the set.
            if (list.count == TARN_MATCH_ENTRIES) return 0;
            tarn_match_rec &rec = list.recs[list.count];
            rec.code = (int32_t)tarn_exe_u32(exe, p + 4);
            if (!tarn_steps_read(exe, q, &rec.steps)) return 0;
            // Raised only once the steps are read, so the count covers complete entries only.
            list.count++;
            p += 8;
        }
    }
    return 1;
}

// Clearing the pointers keeps a second drop from freeing the same tables again.
void drop_sets(tarn_data *data) {
    tarn_free(data->free_sets);
    tarn_free(data->turn_sets);
    data->free_sets = nullptr;
    data->turn_sets = nullptr;
}

}  // namespace

// The bytes 3, 7, 9, 255 give n = 3, steps 7 and 9, and length 2: n is stored but does not steer
// the loop. After a return of 0 the record can hold a partial sequence.
int tarn_steps_read(const tarn_exe *exe, uint32_t address, tarn_steps *out) {
    std::memset(out, 0, sizeof *out);
    if (!tarn_exe_has(exe, address, 2)) return 0;
    out->n = (uint8_t)tarn_exe_u8(exe, address);
    // Runs one past the last step so that a full 24-step sequence can still meet its terminator;
    // any other value in that place fails at the break.
    for (uint32_t i = 0; i <= 24; i++) {
        if (!tarn_exe_has(exe, address + 1 + i, 1)) return 0;
        uint8_t b = (uint8_t)tarn_exe_u8(exe, address + 1 + i);
        if (b == 255) {
            out->length = (uint8_t)i;
            return 1;
        }
        if (i == 24) break;
        out->steps[i] = b;
        out->length = (uint8_t)(i + 1);
    }
    return 0;
}

void tarn_data_load_lang(tarn_data *data, const tarn_exe *exe) {
    if (!data) return;
    // Defaults go in first, so the early return below still leaves a usable word and position.
    data->miss_x = 108;
    std::memset(data->miss_word, 0, sizeof data->miss_word);
    std::memcpy(data->miss_word, "MISS", 4);
    if (!exe || !tarn_exe_has(exe, miss_word_at, 12)) return;
    uint32_t lang = (uint32_t)tarn_lang();
    const tarn_edition *ed = tarn_edition_get();
    // With intl_tables the position is a halfword per language; otherwise the edition's single
    // value serves all languages.
    if (ed && ed->intl_tables)
        data->miss_x = (int16_t)tarn_exe_u16(exe, miss_x_at + 2 * lang);
    else
        data->miss_x = ed ? (int16_t)ed->miss_x : 108;
    // Rows are 12 bytes apart and the pointer is the first word, so language 2 reads it at
    // 0x80055000.
    tarn_exe_string(exe, tarn_exe_ptr(exe, miss_word_at + 12 * lang), data->miss_word, sizeof data->miss_word);
}

int tarn_data_load(tarn_data *data, const tarn_exe *exe) {
    if (!data) return 0;
    // This overwrites the set pointers without freeing them, so a record that already owns tables
    // must go through tarn_data_free first.
    std::memset(data, 0, sizeof *data);
    if (!exe || !tarn_exe_has(exe, movesets_at, 4 * TARN_DISC_DANCERS)) return 0;
    for (uint32_t r = 0; r < 4; r++) {
        for (uint32_t i = 0; i < 12; i++) data->ladder_rows[r][i] = (int8_t)tarn_exe_s8(exe, ladder_at + 12 * r + i);
        data->ladder_len[r] = 12;
    }
    data->ladder_count = 4;
    for (uint32_t i = 0; i < 7; i++) data->level_thresh[i] = (int16_t)tarn_exe_s16(exe, thresh_at + 2 * i);
    for (uint32_t i = 0; i < 10; i++) data->slot_mask[i] = (uint8_t)tarn_exe_u8(exe, slot_mask_at + i);
    read_moves(exe, moves_at, TARN_PLAIN_MOVES, data->moves, data->move_steps);
    move_steps(exe, dummy_at, &data->dummy_steps);
    for (uint32_t d = 0; d < TARN_DISC_DANCERS; d++) {
        uint32_t p = tarn_exe_ptr(exe, movesets_at + 4 * d);
        // Covers all 12 entries of 8 bytes before any is read. Failing here needs no cleanup, as
        // the set tables are not yet allocated.
        if (!tarn_exe_has(exe, p, 8 * TARN_MOVESET)) return 0;
        read_moves(exe, p, TARN_MOVESET, data->dancer_moves[d], data->dancer_steps[d]);
        for (uint32_t k = 0; k < 8; k++) data->idle_anim[d][k] = (int8_t)tarn_exe_s8(exe, idle_at + 8 * d + k);
        for (uint32_t k = 0; k < 2; k++) data->attack_anim[d][k] = (uint8_t)tarn_exe_u8(exe, attack_at + 2 * d + k);
        data->win_reaction[d] = (uint16_t)tarn_exe_u16(exe, win_at + 2 * d);
        tarn_exe_string(exe, tarn_exe_ptr(exe, hud_name_at + 4 * d), data->hud_name[d], sizeof data->hud_name[d]);
        data->name_x_p1[d] = (int8_t)tarn_exe_s8(exe, name_x_at + d);
    }
    tarn_data_load_lang(data, exe);
    // The flat table is split into rows of three: byte 7 lands in signature[2][1].
    for (uint32_t i = 0; i < 15; i++) data->signature[i / 3][i % 3] = (uint8_t)tarn_exe_u8(exe, signature_at + i);
    for (uint32_t i = 0; i < 10; i++) data->combo_effect[i] = (uint16_t)tarn_exe_u16(exe, combo_at + 2 * i);
    // Sized for 64 dancers although the loop below fills only the first 14.
    data->free_sets = static_cast<tarn_match_set *>(tarn_calloc(TARN_DANCERS, sizeof(tarn_match_set)));
    data->turn_sets = static_cast<tarn_match_set *>(tarn_calloc(TARN_DANCERS, sizeof(tarn_match_set)));
    // One allocation may have succeeded, so both pointers go through drop_sets.
    if (!data->free_sets || !data->turn_sets) {
        drop_sets(data);
        return 0;
    }
    for (uint32_t d = 0; d < TARN_DISC_DANCERS; d++) {
        if (!read_set(exe, tarn_exe_ptr(exe, free_sets_at + 4 * d), &data->free_sets[d]) ||
            !read_set(exe, tarn_exe_ptr(exe, turn_sets_at + 4 * d), &data->turn_sets[d])) {
            // One bad set discards the tables of all dancers; the other fields stay filled, so
            // callers must go by the return value.
            drop_sets(data);
            return 0;
        }
    }
    return 1;
}

// Releases only the two set tables; the record itself stays the caller's, with its other fields
// unchanged.
void tarn_data_free(tarn_data *data) {
    if (data) drop_sets(data);
}
