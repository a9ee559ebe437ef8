// The rules tables: "rules.bdat" and the dancers' rule sections written from the rules data, read
// back into a staging record, completed, committed and handed to battles. The text comes from the
// content directory or a mod, so every count, step and slot is checked against the record's
// fixed sizes before it is stored; a fault names the file and line and fails the read.
#include "script/rules.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <thread>

#include "game/camdir.h"
#include "game/exe.h"
#include "script/bdat.h"
#include "script/mods.h"
#include "util/core.h"
#include "util/gte_math.h"

namespace {

// Rules pass through two records. A begin clears this one and gives it tables, the loaders fill it
// dancer by dancer and then from the shared file, the default functions fill gaps, and a commit
// moves it whole into the committed record, from which battles get copies. Dancers must be loaded
// before the shared rules, because free lists that a dancer's file leaves out are built from the
// shared moves at the end of that read.
tarn_rules_record staging;
// Owns its match tables until the next commit. Readers get copies, so replacing this record does
// not disturb a battle that has already taken its data.
tarn_rules_record committed;
// The arctangent table of the last commit, when that commit ran off the main thread.
bool ratan_pending;
// Static initialisation runs on the main thread, before any content load.
const std::thread::id main_thread = std::this_thread::get_id();

// The size of one whole table, a set for each dancer id; free_sets and turn_sets each have this
// size.
constexpr size_t set_table_bytes = sizeof(tarn_match_set) * TARN_DANCERS;
constexpr int max_steps = 24;

// ---- writing ----

void put_steps(FILE *f, const tarn_steps &s) {
    // n and the step count are separate values: the reader takes n from the first number and the
    // length from how many numbers follow it. n 3 with steps 2 2 1 is written as " 3 2 2 1".
    fprintf(f, " %d", s.n);
    for (int i = 0; i < s.length && i < max_steps; i++) fprintf(f, " %d", s.steps[i]);
}

// The slots line names each list in use, so a list that is in use but has no entries survives
// being written and read back. A null set gives the heading and an empty slots line.
void w_set(FILE *f, const char *name, const char *comment, const tarn_match_set *set) {
    fprintf(f, "\n[%s]   # %s: rec[] = slot code n steps... (code -1: the decoy at a list's head)\nslots =", name, comment);
    for (int s = 0; set && s < TARN_MATCH_SLOTS; s++)
        if (set->lists[s].used) fprintf(f, " %d", s);
    fputc('\n', f);
    for (int s = 0; set && s < TARN_MATCH_SLOTS; s++) {
        const tarn_match_list &l = set->lists[s];
        if (!l.used) continue;
        for (int e = 0; e < l.count && e < TARN_MATCH_ENTRIES; e++) {
            fprintf(f, "rec[] = %d %d", s, l.recs[e].code);
            put_steps(f, l.recs[e].steps);
            fputc('\n', f);
        }
    }
}

// A HUD name as a quoted bdat value: a double quote or a control byte would end the value or the
// line, so each becomes "?".
void put_quoted(FILE *f, const char *text, size_t capacity) {
    fputc('"', f);
    for (size_t i = 0; i < capacity && text[i]; i++) {
        // Taken as unsigned, bytes of 128 and above are kept. Where char is signed they would be
        // negative, pass the test for control bytes and turn into "?".
        unsigned char c = static_cast<unsigned char>(text[i]);
        fputc(c == '"' || c < 32 || c == 127 ? '?' : c, f);
    }
    fputc('"', f);
}

// ---- reading ----

struct reader {
    const tarn_bdat *f;
    char *err;
    size_t size;
};

bool fail(const reader &r, int line, const char *message) {
    bdat_fail(r.f, line, r.err, r.size, message);
    return false;
}

// Accepts either of two spellings, such as "rec" and "rec[]". A key whose name cannot be read
// matches neither.
bool key_is(const tarn_bdat *f, int s, int k, const char *a, const char *b) {
    char name[32];
    if (!bdat_key_name(f, s, k, name, sizeof name)) return false;
    return strcmp(name, a) == 0 || strcmp(name, b) == 0;
}

// All integers of key line k (at most cap); -1 when the line holds more or a value that is not an
// integer.
int line_ints(const tarn_bdat *f, int s, int k, int64_t *out, int cap) {
    int n = bdat_key_count(f, s, k);
    if (n < 0 || n > cap) return -1;
    if (n == 0) return 0;
    return bdat_key_ints(f, s, k, out, cap) == n ? n : -1;
}

// n (0..255) and at most 24 steps (0..254) from v.
bool to_steps(const int64_t *v, int count, tarn_steps *out) {
    // count includes n itself, so 25 numbers are the most that pass. The values 2 1 8 give n 2,
    // length 2 and steps 1 8; n is not compared with the length. The result is built in a local,
    // so a fault leaves the caller's steps as they were.
    if (count < 1 || count - 1 > max_steps || v[0] < 0 || v[0] > 255) return false;
    tarn_steps s{};
    s.n = static_cast<uint8_t>(v[0]);
    for (int i = 1; i < count; i++) {
        if (v[i] < 0 || v[i] > 254) return false;
        s.steps[i - 1] = static_cast<uint8_t>(v[i]);
    }
    s.length = static_cast<uint8_t>(count - 1);
    *out = s;
    return true;
}

// Exactly `count` integers of a key of section s.
bool exact_ints(const tarn_bdat *f, int s, const char *key, int64_t *out, int count) {
    return bdat_count(f, s, key) == count && bdat_ints(f, s, key, out, count) == count;
}

// The 12 "entry" lines of a [moveset]; false with the message (when r.err is given) on a fault.
bool read_moveset(const reader &r, int m, tarn_move_rec *moves, tarn_steps *steps) {
    if (m < 0) return fail(r, 0, "[moveset] is required with [rules]");
    int entries = 0;
    for (int k = 0; k < bdat_keys(r.f, m); k++) {
        if (!key_is(r.f, m, k, "entry", "entry[]")) continue;
        int line = bdat_item_line(r.f, m, k);
        // enth, score and n, then up to 24 steps: 27 numbers at most.
        int64_t v[3 + max_steps];
        int n = line_ints(r.f, m, k, v, 3 + max_steps);
        // The full-table test comes first, so a 13th line fails before steps[12] is addressed. n <
        // 3 also catches the -1 of a line that is too long or holds something other than integers.
        if (entries == TARN_MOVESET || n < 3 || !to_steps(v + 2, n - 2, &steps[entries]))
            return fail(r, line, "[moveset] entry[]: 12 of enth score n steps...");
        moves[entries] = {static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), 0};
        entries++;
    }
    // Too few entries is a fault as well. Entries read so far have already been written to the
    // caller's arrays, so these count only when the answer is true.
    if (entries < TARN_MOVESET) return fail(r, 0, "[moveset]: 12 entries are required");
    return true;
}

// Works in two passes: the slots key marks the lists in use, then each rec line is appended to its
// list. Because of this a rec may stand above the slots line in the file, but one for an unlisted
// slot fails. Entries keep the file's order; nothing is sorted here, unlike in the derived lists.
bool r_set(const reader &r, const char *name, tarn_match_set *set) {
    memset(set, 0, sizeof *set);
    int s = bdat_section(r.f, name);
    // A dancer's file may leave out both list sections, but the caller comes here as soon as one
    // exists, so the other is then required.
    if (s < 0) return fail(r, 0, "[free_lists] and [turn_lists] are required with [rules]");
    if (bdat_has(r.f, s, "slots")) {
        int64_t slots[TARN_MATCH_SLOTS];
        int n = bdat_count(r.f, s, "slots");
        if (n > TARN_MATCH_SLOTS || (n > 0 && bdat_ints(r.f, s, "slots", slots, n) != n))
            return fail(r, bdat_key_line(r.f, s, "slots"), "slots: 0 .. 9");
        for (int i = 0; i < n; i++) {
            if (slots[i] < 0 || slots[i] > 9) return fail(r, bdat_key_line(r.f, s, "slots"), "slots: 0 .. 9");
            set->lists[slots[i]].used = 1;
        }
    }
    for (int k = 0; k < bdat_keys(r.f, s); k++) {
        if (!key_is(r.f, s, k, "rec", "rec[]")) continue;
        int line = bdat_item_line(r.f, s, k);
        int64_t v[3 + max_steps];
        int n = line_ints(r.f, s, k, v, 3 + max_steps);
        // line_ints answers -1 both for too many numbers and for a bad one. The key's own count
        // tells them apart, so that an overlong line gets the message about the step limit.
        if (n == -1 && bdat_key_count(r.f, s, k) > 3 + max_steps)
            return fail(r, line, "rec[]: n and at most 24 steps 0 .. 254");
        // The order matters: v[0] is looked at only after n shows that the line was read, and it
        // indexes lists only after its range has been checked.
        if (n < 3 || v[0] < 0 || v[0] > 9 || !set->lists[v[0]].used)
            return fail(r, line, "rec[]: a listed slot, a code and the steps");
        tarn_match_list &l = set->lists[v[0]];
        if (l.count >= TARN_MATCH_ENTRIES) return fail(r, line, "rec[]: too many in the slot");
        tarn_match_rec rec{};
        if (!to_steps(v + 2, n - 2, &rec.steps)) return fail(r, line, "rec[]: n and at most 24 steps 0 .. 254");
        rec.code = static_cast<int32_t>(v[1]);
        l.recs[l.count++] = rec;
    }
    return true;
}

// Reads up to four rows of dancer codes, turned into ids by the caller's function. The record is
// written only when at least one row holds an id, so an absent or unusable section leaves an
// earlier ladder in place.
void r_ladder(const tarn_bdat *f, tarn_rules_code_fn code_to_id, void *user, tarn_data *d) {
    int s = bdat_section(f, "ladder");
    if (s < 0 || bdat_keys(f, s) == 0) return;
    // Rows are gathered in locals and copied whole. A second ladder therefore replaces the first
    // completely, with no rows of the old one left behind.
    int8_t rows[4][12] = {};
    uint8_t lengths[4] = {};
    int count = 0;
    for (int k = 0; k < bdat_keys(f, s) && count < 4; k++) {
        char name[32];
        if (!bdat_key_name(f, s, k, name, sizeof name) || strncmp(name, "row", 3) != 0) continue;
        int n = bdat_key_count(f, s, k);
        // Codes with no valid id are passed over and the rest close up: three codes with the
        // second unknown give a row of length 2. After twelve ids the remaining codes are dropped,
        // and without a code function the row stays empty.
        for (int i = 0; i < n && code_to_id && lengths[count] < 12; i++) {
            char code[16];
            if (!bdat_key_value(f, s, k, i, nullptr, code, sizeof code)) continue;
            int id = code_to_id(code, user);
            if (id >= 0 && id < TARN_DANCERS) rows[count][lengths[count]++] = static_cast<int8_t>(id);
        }
        // A row that gave no ids is not counted, so the next row line takes its place and the
        // counted rows have no gaps.
        if (lengths[count]) count++;
    }
    if (!count) return;
    memcpy(d->ladder_rows, rows, sizeof rows);
    memcpy(d->ladder_len, lengths, sizeof lengths);
    d->ladder_count = static_cast<uint8_t>(count);
}

// ---- derivation ----

using scores_t = int16_t[TARN_MATCH_SLOTS][TARN_MATCH_ENTRIES];

// Files a step sequence under the slot that its last step selects: 1 goes to 7, 2 to 9, 4 to 6 and
// 8 to 8. Steps 2 2 1 thus land in slot 7. An empty sequence, another last step or a full list
// drops the record. The score goes to a parallel table at the same index, for the sort that
// follows.
void put_rec(tarn_match_set *set, int32_t code, int16_t score, const tarn_steps &steps, scores_t &scores) {
    if (steps.length == 0 || steps.length > max_steps) return;
    uint8_t last = steps.steps[steps.length - 1];
    int slot = last == 1 ? 7 : last == 2 ? 9 : last == 4 ? 6 : last == 8 ? 8 : -1;
    if (slot < 0) return;
    tarn_match_list &l = set->lists[slot];
    if (l.count >= TARN_MATCH_ENTRIES) return;
    // The first record for a slot also creates its decoy at index 0, which sort_set relies on. It
    // repeats the slot's step, four times for step 1 and three times for the others: a first
    // record ending in 2 puts the decoy 2 2 2 at the head of slot 9.
    if (!l.used) {
        l.used = 1;
        tarn_match_rec decoy{};
        decoy.code = -1;
        int repeat = last == 1 ? 4 : 3;
        decoy.steps.n = static_cast<uint8_t>(repeat);
        decoy.steps.length = static_cast<uint8_t>(repeat);
        for (int i = 0; i < repeat; i++) decoy.steps.steps[i] = last;
        scores[slot][l.count] = 0;
        l.recs[l.count++] = decoy;
        // The decoy has taken one place, so the capacity is tested again before the real record is
        // stored.
        if (l.count >= TARN_MATCH_ENTRIES) return;
    }
    tarn_match_rec rec{};
    rec.steps = steps;
    rec.code = code;
    scores[slot][l.count] = score;
    l.recs[l.count++] = rec;
}

// Longer step sequences first, then higher scores, then lower codes; the decoy stays first.
bool before(const tarn_match_rec &a, int16_t sa, const tarn_match_rec &b, int16_t sb) {
    // Length decides before score: five steps with score 10 go ahead of four steps with score 90.
    // Records equal in length, score and code compare false both ways, so the insertion sort keeps
    // their order.
    if (a.steps.length != b.steps.length) return a.steps.length > b.steps.length;
    if (sa != sb) return sa > sb;
    return a.code < b.code;
}

// An insertion sort on each list that moves every score together with its record; if the two
// tables fell out of step, later comparisons would use another record's score.
void sort_set(tarn_match_set *set, scores_t &scores) {
    for (int s = 0; s < TARN_MATCH_SLOTS; s++) {
        tarn_match_list &l = set->lists[s];
        // The decoy and a single record leave nothing to sort.
        if (l.count < 3) continue;
        for (int i = 2; i < l.count; i++) {
            tarn_match_rec rec = l.recs[i];
            int16_t score = scores[s][i];
            int j = i;
            // Stopping at j = 1 keeps the decoy at index 0, whatever the length or score of the
            // records behind it.
            while (j > 1 && before(rec, score, l.recs[j - 1], scores[s][j - 1])) {
                l.recs[j] = l.recs[j - 1];
                scores[s][j] = scores[s][j - 1];
                j--;
            }
            l.recs[j] = rec;
            scores[s][j] = score;
        }
    }
}

// Both tables must exist. Staging has none before the first begin, after a commit, or when an
// allocation failed, and the functions that write lists test this first.
bool sets_ready(const tarn_rules_record &r) { return r.data.free_sets && r.data.turn_sets; }

bool valid_id(int id) { return id >= 0 && id < TARN_DANCERS; }

// The default dancer from "data/rules_default.bdat": silent about its faults.
void read_defaults(const tarn_bdat *f) {
    reader quiet = {f, nullptr, 0};
    // Everything is read into locals and copied at the end, so a fault halfway leaves the staged
    // default dancer untouched and marked as not present.
    tarn_move_rec moves[TARN_MOVESET];
    tarn_steps steps[TARN_MOVESET];
    if (!read_moveset(quiet, bdat_section(f, "moveset"), moves, steps)) return;
    int8_t idle[8] = {};
    // These stand when the file has no [dancer] section or no attack_anim: clip 0 and effect 0xff,
    // the value the extracted files describe as none.
    uint8_t attack[2] = {0, 0xFF};
    uint16_t win = 0;
    int d = bdat_section(f, "dancer");
    if (d >= 0) {
        int64_t v[8];
        if (bdat_has(f, d, "idle_anim")) {
            if (!exact_ints(f, d, "idle_anim", v, 8)) return;
            for (int i = 0; i < 8; i++) idle[i] = static_cast<int8_t>(v[i]);
        }
        if (bdat_has(f, d, "attack_anim")) {
            if (!exact_ints(f, d, "attack_anim", v, 2)) return;
            attack[0] = static_cast<uint8_t>(v[0]);
            attack[1] = static_cast<uint8_t>(v[1]);
        }
        win = static_cast<uint16_t>(bdat_int(f, d, "win_reaction", 0));
    }
    memcpy(staging.default_moves, moves, sizeof moves);
    memcpy(staging.default_steps, steps, sizeof steps);
    memcpy(staging.default_idle_anim, idle, sizeof idle);
    memcpy(staging.default_attack_anim, attack, sizeof attack);
    staging.default_win_reaction = win;
    staging.default_present = 1;
}

// Reads the shared sections straight into staging. [rules] and [moves] are required; the ladder,
// signature rows, camera and arctangent table may be absent. A fault can leave staging partly
// filled, which is why the caller sets present only after this answers true.
bool read_shared_rules(const reader &r, tarn_rules_code_fn code_to_id, void *user) {
    const tarn_bdat *f = r.f;
    tarn_data &d = staging.data;
    int s = bdat_section(f, "rules");
    if (s < 0) return fail(r, 0, "a [rules] section is required");
    int64_t v[4 + max_steps];  // the longest line read below: a move's code, enth, score, n and steps
    if (!exact_ints(f, s, "level_thresh", v, 7)) return fail(r, bdat_key_line(f, s, "level_thresh"), "level_thresh: 7 values");
    for (int i = 0; i < 7; i++) d.level_thresh[i] = static_cast<int16_t>(v[i]);
    if (!exact_ints(f, s, "slot_mask", v, 10)) return fail(r, bdat_key_line(f, s, "slot_mask"), "slot_mask: 10 values");
    for (int i = 0; i < 10; i++) d.slot_mask[i] = static_cast<uint8_t>(v[i]);
    if (!exact_ints(f, s, "combo_effect", v, 10))
        return fail(r, bdat_key_line(f, s, "combo_effect"), "combo_effect: 10 values");
    for (int i = 0; i < 10; i++) d.combo_effect[i] = static_cast<uint16_t>(v[i]);
    // dummy_steps may be left out, and the steps then stay as they are in staging. When given, it
    // holds n and at most 24 steps, so 25 numbers.
    int n = bdat_count(f, s, "dummy_steps");
    if (n > 0) {
        if (n > 1 + max_steps || bdat_ints(f, s, "dummy_steps", v, n) != n || !to_steps(v, n, &d.dummy_steps))
            return fail(r, bdat_key_line(f, s, "dummy_steps"), "dummy_steps: n and the steps");
    }

    // The ladder in the rules is read first, then the engine's data/ladder.bdat. The second
    // replaces the first only if it yields a row, since r_ladder otherwise leaves the record
    // alone.
    r_ladder(f, code_to_id, user, &d);
    char path[1200], lerr[200] = "";
    tarn_engine_file("data/ladder.bdat", path, sizeof path);
    if (tarn_bdat *ladder = bdat_load(path, lerr, sizeof lerr)) {
        r_ladder(ladder, code_to_id, user, &d);
        bdat_free(ladder);
    } else if (lerr[0]) {
        // A faulty ladder file is logged and does not fail the rules; the ladder already read
        // stands. No message means there is nothing to report.
        tarn_log_at(TARN_LOG_ERROR, "content: %s\n", lerr);
    }

    int sig = bdat_section(f, "signature");
    for (int row = 0; row < 5 && row < bdat_rows(f, sig); row++) {
        // A row that is not three integers is passed over and its entry left as it was; the rows
        // after it keep their own index.
        if (bdat_columns(f, sig) != 3 || bdat_row_ints(f, sig, row, v, 3) != 3) continue;
        for (int c = 0; c < 3; c++) d.signature[row][c] = static_cast<uint8_t>(v[c]);
    }

    int m = bdat_section(f, "moves");
    if (m < 0) return fail(r, 0, "a [moves] section is required");
    for (int k = 0; k < bdat_keys(f, m); k++) {
        if (!key_is(f, m, k, "move", "move[]")) continue;
        int line = bdat_item_line(f, m, k);
        int count = bdat_key_count(f, m, k);
        // Checked before line_ints, whose -1 would hide the difference between too many steps and
        // a malformed line.
        if (count > 4 + max_steps) return fail(r, line, "move[]: at most 24 steps 0 .. 254");
        n = line_ints(f, m, k, v, 4 + max_steps);
        // Three numbers are enough: a move may come without steps. The code is checked here
        // because it indexes the tables below.
        if (n < 3 || v[0] < 0 || v[0] > 35) return fail(r, line, "move[]: code 0 .. 35, enth, score, n and the steps");
        d.moves[v[0]] = {static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]), 0};
        if (n > 3 && !to_steps(v + 3, n - 3, &d.move_steps[v[0]])) return fail(r, line, "move[]: at most 24 steps 0 .. 254");
    }

    int cam = bdat_section(f, "camera");
    // The section is optional but counts only as a whole: eye, target, all 162 timeline values and
    // one to eight cut rows. The camera mark is set last, so a partly read section is not taken
    // for a usable one.
    if (cam >= 0) {
        const char *camera_message = "[camera]: neutral_eye, neutral_target, timeline (162) and cut[] rows";
        int64_t t[162];
        if (bdat_ints(f, cam, "neutral_eye", v, 3) != 3) return fail(r, 0, camera_message);
        for (int i = 0; i < 3; i++) staging.neutral_eye[i] = static_cast<int32_t>(v[i]);
        if (bdat_ints(f, cam, "neutral_target", v, 3) != 3) return fail(r, 0, camera_message);
        for (int i = 0; i < 3; i++) staging.neutral_target[i] = static_cast<int32_t>(v[i]);
        if (!exact_ints(f, cam, "timeline", t, 162)) return fail(r, 0, camera_message);
        for (int i = 0; i < 162; i++) staging.timeline[i] = static_cast<uint16_t>(t[i]);
        staging.cut_count = 0;
        for (int k = 0; k < bdat_keys(f, cam); k++) {
            if (!key_is(f, cam, k, "cut", "cut[]")) continue;
            int64_t bytes[194];
            // The count is tested before the row is read, so a ninth row fails instead of being
            // stored past the eighth.
            if (staging.cut_count == 8 || line_ints(f, cam, k, bytes, 194) != 194)
                return fail(r, bdat_item_line(f, cam, k), "cut[]: 194 bytes, at most 8 rows");
            for (int i = 0; i < 194; i++) staging.cuts[staging.cut_count][i] = static_cast<uint8_t>(bytes[i]);
            staging.cut_count++;
        }
        if (staging.cut_count == 0) return fail(r, 0, camera_message);
        staging.camera = 1;
    }

    int ra = bdat_section(f, "ratan");
    // 1025 rows cover i / 1024 from 0 to 1 with both ends included. With any other number of rows
    // the section is ignored without a fault, and the commit installs no table.
    if (ra >= 0 && bdat_rows(f, ra) == 1025) {
        int16_t table[1025];
        bool whole = true;
        for (int i = 0; i < 1025 && whole; i++) {
            whole = bdat_row_ints(f, ra, i, v, 1) == 1;
            table[i] = static_cast<int16_t>(v[0]);
        }
        // The local table is copied only when each row gave an integer, so a bad row cannot leave
        // a mixture of old and new values.
        if (whole) {
            memcpy(staging.ratan, table, sizeof table);
            staging.ratan_present = 1;
        }
    }

    bool any = false;
    // These dancers were loaded without list sections. Their free lists wait until here because
    // they are built from [moves], which has only now been read. The result does not depend on the
    // dancer, so one derived set is copied to each of them.
    for (int id = 0; id < TARN_DANCERS; id++) any = any || staging.derive_free[id];
    if (any && sets_ready(staging)) {
        tarn_match_set derived;
        tarn_rules_derive_free(&d, &derived);
        for (int id = 0; id < TARN_DANCERS; id++)
            if (staging.derive_free[id]) d.free_sets[id] = derived;
    }
    return true;
}

// The target must already be zero, because blocks that are all zero in the source are skipped, not
// written. The tables are nearly empty, so this leaves most of the target's memory untouched.
void copy_sparse(tarn_match_set *to, const tarn_match_set *from) {
    const auto *src = reinterpret_cast<const uint8_t *>(from);
    auto *dst = reinterpret_cast<uint8_t *>(to);
    for (size_t at = 0; at < set_table_bytes; at += 4096) {
        // The last block may be shorter: a table of 10000 bytes would be handled as 4096, 4096 and
        // 1808.
        size_t n = set_table_bytes - at < 4096 ? set_table_bytes - at : 4096;
        bool zero = true;
        for (size_t i = 0; i < n && zero; i++) zero = src[at + i] == 0;
        if (!zero) memcpy(dst + at, src + at, n);
    }
}

// Replaces the table ratan2 uses, on the main thread only. After a commit on another thread this
// returns with the mark still set, and the next call of tarn_rules_present, tarn_rules_data or
// tarn_rules_camdir on the main thread installs the table.
void install_pending_ratan() {
    if (!ratan_pending || std::this_thread::get_id() != main_thread) return;
    tarn_ratan2_set_table(committed.ratan);
    ratan_pending = false;
}

// The match tables of the record a commit replaced (1.3 MB, nearly all of it zero), kept for the
// next staging: a begin clears and reuses them instead of allocating them again, which every load
// of the rules did.
tarn_match_set *spare_free, *spare_turn;

// Takes over the tables of a record that is about to be overwritten. Any older spare pair is freed
// first, so at most one pair is kept. A record without both tables is handed to tarn_data_free
// instead.
void keep_spare(tarn_rules_record &r) {
    if (!sets_ready(r)) {
        tarn_data_free(&r.data);
        return;
    }
    tarn_free(spare_free);
    tarn_free(spare_turn);
    spare_free = r.data.free_sets;
    spare_turn = r.data.turn_sets;
    // Ownership has passed to the spare pointers. Clearing these keeps the same tables from being
    // freed or reused through the record as well.
    r.data.free_sets = r.data.turn_sets = nullptr;
}

// Gives staging a zeroed pair of tables, reused when a spare pair exists. The clearing is needed
// because ids that nobody stages must have empty lists, and the spare pair still holds the lists
// of an earlier load.
void stage_tables() {
    if (spare_free && spare_turn) {
        memset(spare_free, 0, set_table_bytes);
        memset(spare_turn, 0, set_table_bytes);
        staging.data.free_sets = spare_free;
        staging.data.turn_sets = spare_turn;
        // Staging owns the pair now, so the spare pointers must let go of it.
        spare_free = spare_turn = nullptr;
        return;
    }
    staging.data.free_sets = static_cast<tarn_match_set *>(tarn_calloc(TARN_DANCERS, sizeof(tarn_match_set)));
    staging.data.turn_sets = static_cast<tarn_match_set *>(tarn_calloc(TARN_DANCERS, sizeof(tarn_match_set)));
}

}  // namespace

// ---- the writer ----

bool tarn_rules_extract(const tarn_exe *exe, const tarn_data *data, const char *dir, const char (*codes)[8], int count) {
    if (!data || !dir) return false;
    auto *cam = static_cast<tarn_camdir *>(tarn_calloc(1, sizeof(tarn_camdir)));
    if (!cam || !tarn_camdir_load(cam, exe)) {
        tarn_free(cam);
        return false;
    }
    char path[1200], tmp[1300];
    FILE *f = nullptr;
    // A path that does not fit its buffer is not opened, so a shortened name cannot be written to;
    // f stays null and the function answers false.
    if (snprintf(path, sizeof path, "%s/rules.bdat", dir) < static_cast<int>(sizeof path))
        f = tarn_atomic_open(path, tmp, sizeof tmp, "w");
    if (!f) {
        tarn_free(cam);
        return false;
    }
    fputs("# Generated from the disc's EXE by tarn_content_extract: game data, never commit.\n\n[rules]\n", f);
    fputs("level_thresh =", f);
    for (int i = 0; i < 7; i++) fprintf(f, " %d", data->level_thresh[i]);
    fputs("   # the gauge thresholds (0x80054f80)\nslot_mask =", f);
    for (int i = 0; i < 10; i++) fprintf(f, " 0x%x", data->slot_mask[i]);
    fputs("   # the matcher's slot masks (0x80055024)\ncombo_effect =", f);
    for (int i = 0; i < 10; i++) fprintf(f, " 0x%x", data->combo_effect[i]);
    fputs("   # reaction ids (0x80054fac)\ndummy_steps =", f);
    put_steps(f, data->dummy_steps);
    fputs("   # the free section's prompt with no last move (0x80055a98)\n", f);

    fputs("\n[ladder]   # the runs' opponent orders (0x80054ce8), one drawn at random: row[] = dancer codes\n", f);
    for (int r = 0; r < 4; r++) {
        fputs("row[] =", f);
        for (int i = 0; i < 12; i++) {
            int id = data->ladder_rows[r][i];
            // Ids outside the caller's code list are left out of the row. Codes sit in 8-byte
            // fields, so at most seven characters are printed.
            if (codes && id >= 0 && id < count) fprintf(f, " %.7s", codes[id]);
        }
        fputc('\n', f);
    }
    fputs("\n[signature: move_a move_b move_c]   # the signature moves' rows (0x80054e20; a dancer's signature_row)\n", f);
    for (int r = 0; r < 5; r++) fprintf(f, "%d %d %d\n", data->signature[r][0], data->signature[r][1], data->signature[r][2]);
    fputs("\n[moves]   # the plain move codes' records (0x80056754): move[] = code enth score n steps...\n", f);
    for (int c = 0; c < TARN_PLAIN_MOVES; c++) {
        fprintf(f, "move[] = %d %d %d", c, data->moves[c].enth, data->moves[c].score);
        put_steps(f, data->move_steps[c]);
        fputc('\n', f);
    }
    fputs("\n[camera]   # the camera director's tables (game/camdir)\n", f);
    fprintf(f, "neutral_eye = %d %d %d   # 0x80051ae0\n", cam->neutral_eye[0], cam->neutral_eye[1], cam->neutral_eye[2]);
    fprintf(f, "neutral_target = %d %d %d   # 0x80051af0\n", cam->neutral_target[0], cam->neutral_target[1],
            cam->neutral_target[2]);
    fputs("timeline =", f);
    for (int i = 0; i < 162; i++) fprintf(f, " 0x%x", cam->timeline[i]);
    fputs("   # 0x80051b00\n", f);
    // Eight rows are the most that the reader accepts.
    for (int r = 0; r < cam->cut_count && r < 8; r++) {
        fputs("cut[] =", f);
        for (int b = 0; b < 194; b++) fprintf(f, " %d", cam->cuts[r][b]);
        fputs(r == 0 ? "   # the cut rows (0x80051590), 194 bytes each\n" : "\n", f);
    }
    // Only an executable that holds the table gives one: without it the engine keeps its own.
    if (tarn_exe_has(exe, 0x800608f8, 2050)) {
        fputs("\n[ratan: value]   # ratan2's arctangent of i / 1024, 4096 a turn (0x800608f8)\n", f);
        // Each entry is a signed 16-bit value, so entry i lies 2 * i bytes in. The last, i = 1024,
        // ends at byte 2050, the length tested above.
        for (uint32_t i = 0; i < 1025; i++) fprintf(f, "%d\n", tarn_exe_s16(exe, 0x800608f8 + 2 * i));
    }
    tarn_free(cam);
    // The text goes through the temporary name, and the extraction succeeds only when the closing
    // step answers 1.
    return tarn_atomic_close(f, tmp, path, 1) == 1;
}

// Adds the sections that tarn_rules_load_dancer reads to a file the caller has opened and still
// has to close. An id outside the disc's dancers writes nothing.
void tarn_rules_extract_dancer(FILE *file, const tarn_data *data, int id) {
    if (!file || !data || id < 0 || id >= TARN_DISC_DANCERS) return;
    fputs("\n[rules]   # the EXE's per-dancer rule rows (game/tables)\nidle_anim =", file);
    for (int i = 0; i < 8; i++) fprintf(file, " %d", data->idle_anim[id][i]);
    fputs("   # the miss clips (0x80054d18)\n", file);
    fprintf(file, "attack_anim = %d %d   # the attack's clip and effect, 0xff none (0x80054fcc)\n",
            data->attack_anim[id][0], data->attack_anim[id][1]);
    fprintf(file, "win_reaction = 0x%x   # 0x80054f90\n", data->win_reaction[id]);
    fputs("hud_name = ", file);
    put_quoted(file, data->hud_name[id], sizeof data->hud_name[id]);
    fputs("   # the HUD's name plate (0x80054d98)\n", file);
    fprintf(file, "name_x_p1 = %d   # 0x80054dd0\n", data->name_x_p1[id]);
    fputs("\n[moveset]   # 3 chain tiers x 4 (0x80056d64): entry[] = enth score n steps...\n", file);
    for (int k = 0; k < TARN_MOVESET; k++) {
        fprintf(file, "entry[] = %d %d", data->dancer_moves[id][k].enth, data->dancer_moves[id][k].score);
        put_steps(file, data->dancer_steps[id][k]);
        fputc('\n', file);
    }
    // Both sections are written even when the tables are missing. Read back, they then mean empty
    // lists; a file without the sections would have its lists derived.
    w_set(file, "free_lists", "the free sections' matcher lists (0x80056cf4)", data->free_sets ? &data->free_sets[id] : nullptr);
    w_set(file, "turn_lists", "the turns' matcher lists (0x80056d2c)", data->turn_sets ? &data->turn_sets[id] : nullptr);
}

// ---- staging ----

void tarn_rules_begin(void) {
    // Staging may still own tables from a load that was not committed. They must be saved before
    // the memset, which would lose the only pointers to them.
    keep_spare(staging);
    memset(&staging, 0, sizeof staging);
    stage_tables();
}

bool tarn_rules_load_dancer(const tarn_bdat *bdat, int id, char *error, size_t error_size) {
    int s = bdat_section(bdat, "rules");
    // A dancer without a [rules] section is not a fault. It stays unstaged, so that
    // tarn_rules_share or tarn_rules_default_dancer can fill it later.
    if (s < 0 || !valid_id(id) || !sets_ready(staging)) return true;
    reader r = {bdat, error, error_size};
    tarn_data &d = staging.data;
    int64_t v[8];
    if (!exact_ints(bdat, s, "idle_anim", v, 8)) return fail(r, bdat_key_line(bdat, s, "idle_anim"), "[rules] idle_anim: 8 clips");
    for (int i = 0; i < 8; i++) d.idle_anim[id][i] = static_cast<int8_t>(v[i]);
    if (!exact_ints(bdat, s, "attack_anim", v, 2))
        return fail(r, bdat_key_line(bdat, s, "attack_anim"), "[rules] attack_anim: a clip and an effect");
    d.attack_anim[id][0] = static_cast<uint8_t>(v[0]);
    d.attack_anim[id][1] = static_cast<uint8_t>(v[1]);
    d.win_reaction[id] = static_cast<uint16_t>(bdat_int(bdat, s, "win_reaction", 0));
    // A missing name becomes an empty one, which tarn_rules_share takes as leave to copy the
    // source's name.
    if (!bdat_text(bdat, s, "hud_name", d.hud_name[id], sizeof d.hud_name[id])) d.hud_name[id][0] = 0;
    d.name_x_p1[id] = static_cast<int8_t>(bdat_int(bdat, s, "name_x_p1", 0));
    if (!read_moveset(r, bdat_section(bdat, "moveset"), d.dancer_moves[id], d.dancer_steps[id])) return false;
    // With neither list section, the turn lists are derived at once from the moveset just read.
    // The free lists need the shared moves, so the dancer is only marked for read_shared_rules to
    // complete.
    if (bdat_section(bdat, "free_lists") < 0 && bdat_section(bdat, "turn_lists") < 0) {
        tarn_rules_derive_turn(&d, id, &d.turn_sets[id]);
        staging.derive_free[id] = 1;
    } else if (!r_set(r, "free_lists", &d.free_sets[id]) || !r_set(r, "turn_lists", &d.turn_sets[id])) {
        return false;
    }
    // Marked last, so a dancer whose read failed does not count as staged.
    staging.staged[id] = 1;
    return true;
}

// Gives dst a full copy of the rules of src, which must already be staged. The lists are copied by
// value, so later changes to one dancer do not reach the other. A dst that was staged before is
// overwritten, apart from its name.
void tarn_rules_share(int dst, int src) {
    if (dst == src || !valid_id(dst) || !valid_id(src) || !staging.staged[src] || !sets_ready(staging)) return;
    tarn_data &d = staging.data;
    memcpy(d.dancer_moves[dst], d.dancer_moves[src], sizeof d.dancer_moves[dst]);
    memcpy(d.dancer_steps[dst], d.dancer_steps[src], sizeof d.dancer_steps[dst]);
    memcpy(d.idle_anim[dst], d.idle_anim[src], sizeof d.idle_anim[dst]);
    memcpy(d.attack_anim[dst], d.attack_anim[src], sizeof d.attack_anim[dst]);
    d.win_reaction[dst] = d.win_reaction[src];
    d.name_x_p1[dst] = d.name_x_p1[src];
    d.free_sets[dst] = d.free_sets[src];
    d.turn_sets[dst] = d.turn_sets[src];
    // A name that dst already has is kept.
    if (!d.hud_name[dst][0]) memcpy(d.hud_name[dst], d.hud_name[src], sizeof d.hud_name[dst]);
    staging.staged[dst] = 1;
}

// Chooses between the content's rules.bdat and the engine's defaults. The defaults file is read
// first in either case, because its default dancer is wanted even when the content has rules of
// its own.
bool tarn_rules_load_shared(const char *dir, tarn_rules_code_fn code_to_id, void *user, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    char path[1200], derr[300] = "";
    tarn_engine_file("data/rules_default.bdat", path, sizeof path);
    tarn_bdat *defaults = bdat_load(path, derr, sizeof derr);
    if (!defaults && derr[0]) tarn_log_at(TARN_LOG_ERROR, "content: %s\n", derr);
    if (defaults) read_defaults(defaults);

    char rerr[300] = "";
    tarn_bdat *rules = nullptr;
    if (dir && snprintf(path, sizeof path, "%s/rules.bdat", dir) < static_cast<int>(sizeof path))
        rules = bdat_load(path, rerr, sizeof rerr);
    if (rules) {
        // The content's rules win; the default dancer has been copied into staging, so the
        // defaults can go.
        bdat_free(defaults);
    } else if (rerr[0]) {
        // A rules file that exists but is faulty fails the load. Falling back to the defaults here
        // would hide the fault.
        bdat_free(defaults);
        if (error && error_size) snprintf(error, error_size, "%s", rerr);
        return false;
    } else if (!defaults) {
        // With neither file the load succeeds, but present stays 0 and the committed record
        // reports no rules.
        return true;
    } else {
        staging.from_defaults = 1;
        // From here rules is the one owner of the loaded file, so the single bdat_free below is
        // enough in both cases.
        rules = defaults;
    }
    reader r = {rules, error, error_size};
    bool ok = read_shared_rules(r, code_to_id, user);
    bdat_free(rules);
    // The default dancer and the default ladder both test this mark, so they have an effect only
    // after a successful shared load.
    if (ok) staging.present = 1;
    return ok;
}

bool tarn_rules_staged_dancer(int id) { return valid_id(id) && staging.staged[id]; }

// Fills a dancer that no file has staged; one that is staged is left alone. The shared rules must
// have been read first, since the free lists are built from their moves.
void tarn_rules_default_dancer(int id) {
    if (!valid_id(id) || staging.staged[id] || !staging.present || !staging.default_present || !sets_ready(staging)) return;
    tarn_data &d = staging.data;
    memcpy(d.dancer_moves[id], staging.default_moves, sizeof staging.default_moves);
    memcpy(d.dancer_steps[id], staging.default_steps, sizeof staging.default_steps);
    memcpy(d.idle_anim[id], staging.default_idle_anim, sizeof staging.default_idle_anim);
    memcpy(d.attack_anim[id], staging.default_attack_anim, sizeof staging.default_attack_anim);
    d.win_reaction[id] = staging.default_win_reaction;
    d.name_x_p1[id] = 0;
    tarn_rules_derive_free(&d, &d.free_sets[id]);
    // Reads the moveset of this id from the record, so the default moves must be copied in before
    // this call.
    tarn_rules_derive_turn(&d, id, &d.turn_sets[id]);
    staging.staged[id] = 1;
}

// Used only when no ladder was read. The ids become a single row of at most twelve: of 15 ids the
// first 12 are kept. The ids are stored as given, so they must be valid dancer ids.
void tarn_rules_default_ladder(const int32_t *ids, int count) {
    tarn_data &d = staging.data;
    if (!ids || count < 1 || !staging.present || d.ladder_count) return;
    int n = count < 12 ? count : 12;
    for (int i = 0; i < n; i++) d.ladder_rows[0][i] = static_cast<int8_t>(ids[i]);
    d.ladder_len[0] = static_cast<uint8_t>(n);
    d.ladder_count = 1;
}

// Replaces the name of a staged dancer with at most 15 characters. An empty or null name keeps the
// present one, and a dancer not yet staged is ignored, so staging comes first.
void tarn_rules_set_name(int id, const char *name) {
    if (!valid_id(id) || !staging.staged[id] || !name || !name[0]) return;
    snprintf(staging.data.hud_name[id], sizeof staging.data.hud_name[id], "%.15s", name);
}

void tarn_rules_commit(void) {
    // The old tables are set aside before the copy below overwrites the pointers to them. The next
    // begin reuses them.
    keep_spare(committed);
    // The copy includes the table pointers, so no list is copied. Clearing staging afterwards
    // leaves the committed record as their one owner.
    memcpy(&committed, &staging, sizeof committed);
    memset(&staging, 0, sizeof staging);
    // This also drops a table still waiting from an earlier commit when the new record has none.
    // The table ratan2 already uses then stays in place.
    ratan_pending = committed.ratan_present;
    install_pending_ratan();
}

// ---- the committed rules ----

bool tarn_rules_present(void) {
    install_pending_ratan();
    return committed.present;
}

bool tarn_rules_dancer(int id) { return committed.present && valid_id(id) && committed.staged[id]; }

bool tarn_rules_defaults(void) { return committed.present && committed.from_defaults; }

// Gives the caller a record with match tables of its own, to be released with tarn_data_free. When
// the answer is false the record is all zero, so no pointer into the committed rules gets out.
bool tarn_rules_data(tarn_data *data) {
    if (!data) return false;
    install_pending_ratan();
    memset(data, 0, sizeof *data);
    if (!committed.present || !sets_ready(committed)) return false;
    memcpy(data, &committed.data, sizeof *data);
    // The memcpy above brought in the committed record's pointers. Both are replaced before either
    // result is tested; otherwise the cleanup below could free tables that the committed record
    // still owns.
    data->free_sets = static_cast<tarn_match_set *>(tarn_calloc(TARN_DANCERS, sizeof(tarn_match_set)));
    data->turn_sets = static_cast<tarn_match_set *>(tarn_calloc(TARN_DANCERS, sizeof(tarn_match_set)));
    if (!data->free_sets || !data->turn_sets) {
        tarn_data_free(data);
        memset(data, 0, sizeof *data);
        return false;
    }
    // The fresh tables are zero from tarn_calloc, as copy_sparse requires.
    copy_sparse(data->free_sets, committed.data.free_sets);
    copy_sparse(data->turn_sets, committed.data.turn_sets);
    return true;
}

bool tarn_rules_camdir(tarn_camdir *camdir) {
    if (!camdir) return true;
    install_pending_ratan();
    memset(camdir, 0, sizeof *camdir);
    // The same table every time: worked out once a process (5120 sines took most of a call).
    static const struct sine_table {
        // A turn has 4096 steps, and 5120 is a turn and a quarter. The extra 1024 entries let v[i
        // + 1024] give the cosine for each step i of a whole turn.
        int16_t v[5120];
        sine_table() {
            const double turn = 2.0 * 3.14159265358979323846 / 4096.0;
            // 4096 stands for 1.0: v[0] is 0, v[1024] is 4096, v[2048] is 0 and v[3072] is -4096.
            for (int i = 0; i < 5120; i++) v[i] = static_cast<int16_t>(std::round(std::sin(i * turn) * 4096.0));
        }
    } sines;
    // The memcpy takes its length from the target, so the two tables must have the same size.
    static_assert(sizeof sines.v == sizeof camdir->path);
    memcpy(camdir->path, sines.v, sizeof camdir->path);
    if (committed.camera) {
        memcpy(camdir->timeline, committed.timeline, sizeof camdir->timeline);
        memcpy(camdir->cuts, committed.cuts, sizeof camdir->cuts);
        camdir->cut_count = committed.cut_count;
        memcpy(camdir->neutral_eye, committed.neutral_eye, sizeof camdir->neutral_eye);
        memcpy(camdir->neutral_target, committed.neutral_target, sizeof camdir->neutral_target);
    } else {
        // Without a camera section the neutral eye is 0, 752, 4000 and the target 0, 752, 0. The
        // timeline and cuts stay zero from the memset, and rebuild_timeline is set to mark that no
        // timeline was supplied.
        camdir->neutral_eye[1] = 752;
        camdir->neutral_eye[2] = 4000;
        camdir->neutral_target[1] = 752;
        camdir->rebuild_timeline = 1;
    }
    return true;
}

// ---- derivation ----

void tarn_rules_derive_free(const tarn_data *data, tarn_match_set *set) {
    // Builds a free section's lists from the shared moves alone, so the result suits any dancer.
    // The set is cleared before data is tested, so null data gives an empty set.
    if (!set) return;
    memset(set, 0, sizeof *set);
    if (!data) return;
    scores_t scores = {};
    // Starts at 1, so move code 0 gets no record. Moves without steps are dropped by put_rec.
    for (int c = 1; c < TARN_PLAIN_MOVES; c++) put_rec(set, c, data->moves[c].score, data->move_steps[c], scores);
    tarn_steps attack{};
    attack.n = 1;
    attack.length = 1;
    attack.steps[0] = 1;
    // Two one-step records complete the set: code 110 with step 1 goes to slot 7 and code 170 with
    // step 8 to slot 8. One step is the shortest length, so the sort puts them behind longer
    // sequences.
    put_rec(set, 110, 0, attack, scores);
    tarn_steps dodge = attack;
    dodge.steps[0] = 8;
    put_rec(set, 170, 0, dodge, scores);
    sort_set(set, scores);
}

// Builds a dancer's turn lists from its own moveset, which must already be in data. A null data or
// an id out of range gives an empty set.
void tarn_rules_derive_turn(const tarn_data *data, int id, tarn_match_set *set) {
    if (!set) return;
    memset(set, 0, sizeof *set);
    if (!data || !valid_id(id)) return;
    scores_t scores = {};
    for (int k = 0; k < TARN_MOVESET; k++)
        put_rec(set, 50 + 10 * (k / 4) + k % 4, data->dancer_moves[id][k].score, data->dancer_steps[id][k], scores);
    sort_set(set, scores);
}
