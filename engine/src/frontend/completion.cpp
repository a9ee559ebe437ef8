// The completion percentage: the built-in count needs the disc's whole roster and stages; the
// content's script, when it has one, may answer instead and is told the built-in answer.
#include "frontend/completion.h"

#include "frontend/slots.h"
#include "game/records.h"
#include "game/roster.h"
#include "script/completion_call.h"
#include "script/content.h"
#include "script/content_dir.h"

namespace {

bool has_rule(int rule) { return rule == 0 || rule == 1; }

// A dancer without a content record counts as not locked, so the built-in count gives it one
// point.
bool locked(const tarn_character_def *c) { return c && (has_rule(c->needs_clear) || has_rule(c->needs_unlock)); }

}  // namespace

int tarn_completion_disc_set(void) {
    for (int i = 0; i < 14; i++)
        if (!tarn_roster_has(i) || !tarn_content_character_id(i)) return 0;
    for (int i = 0; i < 12; i++)
        if (!tarn_content_stage(i)) return 0;
    return 1;
}

int tarn_completion_builtin(const tarn_records *records) {
    int count = 0, score = 0;
    for (int i = 0; i < TARN_SLOT_DANCERS; i++) {
        if (!tarn_roster_has(i)) continue;
        const bool cleared = records && records->cleared[i];
        if (locked(tarn_content_character_id(i))) {
            count += 2;
            // A clear earns both points, even when the records do not show the dancer as open.
            // With one free dancer cleared and one locked dancer open but not cleared, the score
            // is 2 of 3, or 66.
            score += (cleared ? 1 : 0) + (cleared || tarn_records_dancer_open(records, i) ? 1 : 0);
        } else {
            count += 1;
            score += cleared ? 1 : 0;
        }
    }
    // The division rounds down, so 100 needs every point.
    return count ? score * 100 / count : -1;
}

int tarn_completion_percent(const tarn_slot *slot) {
    if (!slot) return -1;
    const int disc = tarn_completion_disc_set();
    // On an incomplete disc the built-in answer is -1, but a script may still give one of its own.
    const int builtin = disc ? tarn_completion_builtin(&slot->records) : -1;
    tarn_script *runtime = tarn_content_runtime();
    if (!runtime) return builtin;
    tarn_completion_dancer dancers[TARN_SLOT_DANCERS];
    int n = 0;
    for (int i = 0; i < TARN_SLOT_DANCERS; i++) {
        if (!tarn_roster_has(i)) continue;
        const bool cleared = slot->records.cleared[i] != 0;
        // Unset roster slots are skipped, so an entry's place in the array can differ from its
        // slot; the entry therefore carries `i`.
        dancers[n++] = {tarn_roster_codes_store()->codes[i], i, tarn_records_dancer_open(&slot->records, i),
                        cleared, locked(tarn_content_character_id(i)), slot->dancers[i].played,
                        slot->dancers[i].best_score};
    }
    // The facts point into the local array, so they are good for the length of the script call.
    const tarn_completion_facts facts{disc,
                                      builtin,
                                      tarn_content_stage_count(),
                                      slot->story_wins,
                                      slot->songs_played,
                                      slot->songs_cleared,
                                      slot->best_score,
                                      dancers,
                                      n};
    int answer = 0;
    // When the script gives no answer, the built-in one stands.
    return tarn_completion_script(runtime, &facts, &answer) ? answer : builtin;
}
