// The records.
#include "game/records.h"

#include <cstring>

#include "game/roster.h"
#include "script/content.h"

namespace {

// Tracks ladder clears and answers which dancers they open. A clear first raises the two clear
// flags in order, and only later clears can earn the unlock flags; the rule checks then read those
// flags through each dancer's content record. Packing and unpacking carry the same state to and
// from the progress bytes.
constexpr int form_at = 16;
constexpr int form_dancers = 14;

bool unlock_met(const tarn_records *r, int rule) {
    if (rule == 0) return r && r->flags[2];
    if (rule == 1) return r && r->flags[3];
    return true;
}

}  // namespace

void tarn_records_init(tarn_records *records) {
    if (records) memset(records, 0, sizeof *records);
}

void tarn_records_mark_clear(tarn_records *r, int dancer, int difficulty) {
    if (!r) return;
    if (dancer >= 0 && dancer < 64) r->cleared[dancer] = 1;
    // Both clear flags must stand before this call, so the clear that raises the second one earns
    // no unlock.
    if (r->flags[0] && r->flags[1]) {
        const tarn_character_def *c = dancer >= 0 && dancer < 64 ? tarn_content_character_id(dancer) : nullptr;
        if (c && c->sets_unlock == 0) r->flags[2] = 1;
        if (c && c->sets_unlock == 1) r->flags[3] = 1;
    } else if (difficulty > 0) {
        // Fills flags[0] first, then flags[1]; difficulty 0 raises neither.
        r->flags[r->flags[0] ? 1 : 0] = 1;
    }
}

int tarn_records_all_cleared(const tarn_records *r) {
    if (!r) return 0;
    // Empty slots are skipped, so an empty roster counts as all cleared.
    for (int i = 0; i < 64; i++)
        if (tarn_roster_has(i) && !r->cleared[i]) return 0;
    return 1;
}

int tarn_records_clear_met(const tarn_records *r, int rule) {
    if (rule == 0) return r && r->flags[0];
    if (rule == 1) return r && r->flags[1];
    return 1;
}

int tarn_records_dancer_unlocked(const tarn_records *r, int dancer) {
    if (dancer < 0 || dancer >= 64) return 0;
    const tarn_character_def *c = tarn_content_character_id(dancer);
    // A dancer without a content record gets rule -1, which needs no flag.
    return unlock_met(r, c ? c->needs_unlock : -1);
}

int tarn_records_dancer_open(const tarn_records *r, int dancer) {
    const tarn_character_def *c = dancer >= 0 && dancer < 64 ? tarn_content_character_id(dancer) : nullptr;
    if (!c) return 1;
    if (!tarn_records_clear_met(r, c->needs_clear)) return 0;
    return tarn_records_dancer_unlocked(r, dancer);
}

void tarn_records_pack(const tarn_records *r, uint8_t *progress) {
    if (!r || !progress) return;
    memcpy(progress + form_at, r->flags, 4);
    memcpy(progress + form_at + 4, r->cleared, form_dancers);
}

void tarn_records_unpack(tarn_records *r, const uint8_t *progress) {
    if (!r || !progress) return;
    // The form carries 14 of the 64 cleared entries, so the rest must be zeroed here.
    tarn_records_init(r);
    for (int i = 0; i < 4; i++) r->flags[i] = progress[form_at + i] != 0;
    for (int i = 0; i < form_dancers; i++) r->cleared[i] = progress[form_at + 4 + i] != 0;
}
