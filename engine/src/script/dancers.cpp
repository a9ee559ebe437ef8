// Dancer definitions. A dancer is read into a scratch slot and copied into its place only when
// every check passed, so a left-out dancer leaves no half-read values behind. Every value is
// range-checked against the width of its field; rig and rig-write node numbers against the rig's
// own row count, so the model code may index with them unchecked.
#include "script/dancers.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "model/gltf_dancer.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/content_load.h"
#include "script/data_problems.h"
#include "script/rules.h"
#include "script/stages.h"
#include "util/core.h"

namespace {

// Keeps the first message and ignores later ones, so err must start out empty and hold at least
// 300 bytes. It returns false in each case, which lets a check end with "return failf(...)".
bool failf(char *err, const tarn_bdat *f, int line, const char *fmt, ...) TARN_PRINTF(4, 5);
bool failf(char *err, const tarn_bdat *f, int line, const char *fmt, ...) {
    if (err[0]) return false;
    char msg[240];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (f)
        bdat_fail(f, line, err, 300, msg);
    else
        snprintf(err, 300, "%s", msg);
    return false;
}

// Exactly n integers lo..hi of an optional key: the count read (0 when absent), -1 on error.
int opt_ints(const tarn_bdat *f, int s, const char *key, int64_t *out, int min, int max, int64_t lo, int64_t hi,
             char *err) {
    // An absent key and an empty list both give 0; a caller that has to tell them apart asks
    // bdat_has.
    if (!bdat_has(f, s, key)) return 0;
    int n = bdat_count(f, s, key);
    // The count is checked before anything is read, so out never receives more than max values,
    // and an empty list skips the read.
    bool ok = n >= min && n <= max && (n == 0 || bdat_ints(f, s, key, out, n) == n);
    for (int i = 0; ok && i < n; i++) ok = out[i] >= lo && out[i] <= hi;
    if (!ok) {
        // With equal limits the message asks for an exact count, otherwise for an upper limit.
        if (min == max)
            failf(err, f, bdat_key_line(f, s, key), "%s: %d values %lld .. %lld are required", key, min, (long long)lo,
                  (long long)hi);
        else
            failf(err, f, bdat_key_line(f, s, key), "%s: up to %d values %lld .. %lld are required", key, max,
                  (long long)lo, (long long)hi);
        return -1;
    }
    return n;
}

// A table of exactly `columns` columns and at most max_rows rows: its section, -1 when absent, -2
// on error.
int table_of(const tarn_bdat *f, const char *name, int columns, int max_rows, const char *message, char *err) {
    int s = bdat_section(f, name);
    if (s < 0) return -1;
    // The row limit passed in is what keeps the callers' loops within the fixed arrays of the
    // definition, so it has to match the size of the array being filled.
    if (bdat_columns(f, s) != columns || bdat_rows(f, s) > max_rows) {
        failf(err, f, bdat_item_line(f, s, 0), "%s", message);
        return -2;
    }
    return s;
}

// Row r's integers, each within [lo[c], hi[c]].
bool row_in(const tarn_bdat *f, int s, int r, int columns, const int64_t *lo, const int64_t *hi, int64_t *out) {
    // A cell that is not an integer makes the count fall short, so the row fails before its values
    // are compared.
    if (bdat_row_ints(f, s, r, out, columns) != columns) return false;
    for (int c = 0; c < columns; c++)
        if (out[c] < lo[c] || out[c] > hi[c]) return false;
    return true;
}

// Every table is optional: with s at -1 its loop does not run and the count stays as it was. On
// failure the rows read so far remain in d, so the caller must discard it.
bool read_tables(const tarn_bdat *f, tarn_character_def *d, char *err) {
    // Nine is the width of the widest table, "blinks"; a wider one needs a larger array.
    int64_t v[9];
    int s = table_of(f, "cue_chance", 2, 4, "a cue and a chance are required", err);
    if (s == -2) return false;
    for (int r = 0; s >= 0 && r < bdat_rows(f, s); r++) {
        static constexpr int64_t lo[] = {0, 0}, hi[] = {65535, 65535};
        if (!row_in(f, s, r, 2, lo, hi, v)) return failf(err, f, bdat_row_line(f, s, r), "a cue and a chance are required");
        d->cue_chance[r] = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1])};
        // The count follows each stored row, so it covers only rows that passed.
        d->cue_chance_count = r + 1;
    }
    const char *m = "a command and two nodes are required";
    s = table_of(f, "hand_swaps", 3, 32, m, err);
    if (s == -2) return false;
    for (int r = 0; s >= 0 && r < bdat_rows(f, s); r++) {
        static constexpr int64_t lo[] = {0, 0, 0}, hi[] = {65535, 255, 255};
        if (!row_in(f, s, r, 3, lo, hi, v)) return failf(err, f, bdat_row_line(f, s, r), "%s", m);
        d->hand_swaps[r] = {static_cast<uint16_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
        d->hand_swap_count = r + 1;
    }
    m = "the node's index, then node ids or -1";
    s = table_of(f, "rig", 5, 64, m, err);
    if (s == -2) return false;
    // Kept outside the loop because the rig_writes table below is checked against it too.
    int rig_rows = s >= 0 ? bdat_rows(f, s) : 0;
    for (int r = 0; r < rig_rows; r++) {
        // The first column must equal the row's own number, so rows come in order without gaps,
        // and it is not stored. With three rows, row 1 must begin with 1 and its other columns may
        // run from -1 to 2. The 64-row limit keeps these values within int8_t.
        const int64_t lo[] = {r, -1, -1, -1, -1}, hi[] = {r, rig_rows - 1, rig_rows - 1, rig_rows - 1, rig_rows - 1};
        if (!row_in(f, s, r, 5, lo, hi, v)) return failf(err, f, bdat_row_line(f, s, r), "%s", m);
        d->rig[r] = {static_cast<int8_t>(v[1]), static_cast<int8_t>(v[2]), static_cast<int8_t>(v[3]),
                     static_cast<int8_t>(v[4])};
        d->rig_count = r + 1;
    }
    m = "a node, a field 0..3 and a node or -1 are required";
    s = table_of(f, "rig_writes", 4, 192, m, err);
    if (s == -2) return false;
    for (int r = 0; s >= 0 && r < bdat_rows(f, s); r++) {
        // Without a rig, rig_rows is 0 and the node's range becomes 0 .. -1, so any rig write is
        // refused.
        const int64_t lo[] = {INT32_MIN, 0, 0, -1}, hi[] = {INT32_MAX, rig_rows - 1, 3, rig_rows - 1};
        if (!row_in(f, s, r, 4, lo, hi, v)) return failf(err, f, bdat_row_line(f, s, r), "%s", m);
        d->rig_writes[r] = {static_cast<int32_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                            static_cast<int8_t>(v[3])};
        d->rig_write_count = r + 1;
    }
    m = "an own TIM and two palette rows are required";
    s = table_of(f, "palette_copies", 3, 4, m, err);
    if (s == -2) return false;
    for (int r = 0; s >= 0 && r < bdat_rows(f, s); r++) {
        static constexpr int64_t lo[] = {0, 0, 0}, hi[] = {255, 255, 255};
        if (!row_in(f, s, r, 3, lo, hi, v)) return failf(err, f, bdat_row_line(f, s, r), "%s", m);
        d->palette_copies[r] = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
        d->palette_copy_count = r + 1;
    }
    m = "commands 0x65..0x6d from own TIMs 0..2 to 0 or 1 are required";
    s = table_of(f, "blinks", 9, 16, m, err);
    if (s == -2) return false;
    // The columns are wide enough for int16_t except the command and the two TIM numbers, which
    // have limits of their own in lo and hi.
    for (int r = 0; s >= 0 && r < bdat_rows(f, s); r++) {
        // command source_tim x y w h target_tim tx ty
        static constexpr int64_t lo[] = {0x65, 0, -32768, -32768, -32768, -32768, 0, -32768, -32768};
        static constexpr int64_t hi[] = {0x6d, 2, 32767, 32767, 32767, 32767, 1, 32767, 32767};
        if (!row_in(f, s, r, 9, lo, hi, v)) return failf(err, f, bdat_row_line(f, s, r), "%s", m);
        tarn_blink &b = d->blinks[r];
        b.command = static_cast<uint16_t>(v[0]);
        b.source_tim = static_cast<uint8_t>(v[1]);
        b.x = static_cast<int16_t>(v[2]);
        b.y = static_cast<int16_t>(v[3]);
        b.w = static_cast<int16_t>(v[4]);
        b.h = static_cast<int16_t>(v[5]);
        b.target_tim = static_cast<uint8_t>(v[6]);
        b.tx = static_cast<int16_t>(v[7]);
        b.ty = static_cast<int16_t>(v[8]);
        d->blink_count = r + 1;
    }
    m = "a piece below 20 is required";
    s = table_of(f, "shadow_writes", 3, 32, m, err);
    if (s == -2) return false;
    for (int r = 0; s >= 0 && r < bdat_rows(f, s); r++) {
        // The second column is limited to 0 .. 19, which matches the message's "below 20"; the
        // first may be any 32-bit integer.
        static constexpr int64_t lo[] = {INT32_MIN, 0, 0}, hi[] = {INT32_MAX, 19, 255};
        if (!row_in(f, s, r, 3, lo, hi, v)) return failf(err, f, bdat_row_line(f, s, r), "%s", m);
        d->shadow_writes[r] = {static_cast<int32_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])};
        d->shadow_write_count = r + 1;
    }
    return true;
}

// Used in two ways: a disc dancer must give all four costume and player pairs, while a custom
// dancer may give some or none and keeps what d already holds for the rest.
bool read_costumes(const tarn_bdat *f, tarn_character_def *d, bool all_required, char *err) {
    int s = bdat_section(f, "costumes");
    const char *m = "costume A or B, player 1 or 2";
    if (s < 0) return all_required ? failf(err, f, 0, "[costumes] needs A and B for players 1 and 2") : true;
    if (bdat_columns(f, s) != 4) return failf(err, f, bdat_item_line(f, s, 0), "%s", m);
    bool seen[2][2] = {};
    for (int r = 0; r < bdat_rows(f, s); r++) {
        // The text buffers are wider than the 32-byte fields, so a name that is too long can be
        // noticed and refused instead of being stored cut short.
        char costume[8], tex[64], mesh[64];
        int64_t player = 0;
        bdat_row_text(f, s, r, 0, costume, sizeof costume);
        int pk = bdat_row_value(f, s, r, 1, &player, nullptr, 0);
        bdat_row_text(f, s, r, 2, tex, sizeof tex);
        bdat_row_text(f, s, r, 3, mesh, sizeof mesh);
        int c = strcmp(costume, "A") == 0 ? 0 : strcmp(costume, "B") == 0 ? 1 : -1;
        // 31 characters plus the terminator fill a field exactly.
        if (c < 0 || pk != TARN_BDAT_INT || player < 1 || player > 2 || strlen(tex) > 31 || strlen(mesh) > 31)
            return failf(err, f, bdat_row_line(f, s, r), "%s", m);
        // Players are 1 and 2 in the file but 0 and 1 in the arrays; the costume letter was mapped
        // the same way.
        int p = static_cast<int>(player) - 1;
        snprintf(d->costume_textures[c][p], 32, "%s", tex);
        snprintf(d->costume_meshes[c][p], 32, "%s", mesh);
        // A repeated pair is not an error: the later row overwrites the earlier one.
        seen[c][p] = true;
    }
    if (all_required && !(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1]))
        return failf(err, f, bdat_item_line(f, s, 0), "[costumes] needs A and B for players 1 and 2");
    return true;
}

bool read_attack(const tarn_bdat *f, tarn_character_def *d, char *err) {
    int s = bdat_section(f, "attack");
    // A missing section, or one written as a table with columns, leaves the attack values as they
    // were. Once the section is there as keys, the four lists in needs become mandatory.
    if (s < 0 || bdat_columns(f, s) != 0) return true;
    // Sized for the longest list, the 64 values of "cells".
    int64_t v[64];
    if (bdat_has(f, s, "texture")) {
        if (bdat_count(f, s, "texture") != 1 || bdat_ints(f, s, "texture", v, 1) != 1 || v[0] < INT32_MIN ||
            v[0] > INT32_MAX)
            return failf(err, f, bdat_key_line(f, s, "texture"), "attack texture: an integer is required");
        d->attack_texture = static_cast<int32_t>(v[0]);
    }
    // Worked out even without a texture key: the default of -1 set by tarn_dancer_defaults then
    // selects the shared sheet.
    d->attack_shared_sheet = d->attack_texture < 0;
    struct need {
        const char *key;
        int count;
        int64_t lo, hi;
        const char *message;
    };
    // The counts here also bound the writes into the matching arrays of the definition, so a count
    // and its array have to change together.
    static constexpr need needs[] = {
        {"frames", 28, 0, 255, "attack frames: 14 u v pairs are required"},
        {"origin", 2, 0, 255, "attack origin: u v is required"},
        {"vectors", 6, -32768, 32767, "attack vectors: 6 integers are required"},
        {"rows", 4, 0, 255, "attack rows: 4 integers are required"},
    };
    for (const need &n : needs) {
        bool ok = bdat_count(f, s, n.key) == n.count && bdat_ints(f, s, n.key, v, n.count) == n.count;
        for (int i = 0; ok && i < n.count; i++) ok = v[i] >= n.lo && v[i] <= n.hi;
        if (!ok) return failf(err, f, bdat_key_line(f, s, n.key), "%s", n.message);
        for (int i = 0; i < n.count; i++) {
            // The first letter of the key picks the destination, which works because f, o, v and r
            // all differ. A new entry sharing one of these letters would write into the wrong
            // array.
            if (n.key[0] == 'f') d->attack_frames[i] = static_cast<uint8_t>(v[i]);
            if (n.key[0] == 'o') d->attack_origin[i] = static_cast<uint8_t>(v[i]);
            if (n.key[0] == 'v') d->attack_vectors[i] = static_cast<int16_t>(v[i]);
            if (n.key[0] == 'r') d->attack_rows[i] = static_cast<uint8_t>(v[i]);
        }
    }
    struct opt {
        const char *key;
        int count;
        int16_t *out;
    };
    // These lists are optional and taken whole or not at all: one with a wrong count or a value
    // outside 16 bits is passed over without a message, and the field keeps its old contents.
    const opt opts[] = {{"table", 14, d->attack_table}, {"cells", 64, d->attack_cells}, {"points", 12, d->attack_points}};
    for (const opt &o : opts) {
        bool ok = bdat_count(f, s, o.key) == o.count && bdat_ints(f, s, o.key, v, o.count) == o.count;
        for (int i = 0; ok && i < o.count; i++) ok = v[i] >= -32768 && v[i] <= 32767;
        if (ok)
            for (int i = 0; i < o.count; i++) o.out[i] = static_cast<int16_t>(v[i]);
    }
    return true;
}

// The dancer file's own values into the scratch slot.
bool read_dancer_file(const tarn_bdat *f, const char *list_code, tarn_character_def *d, char *err) {
    int s = bdat_section(f, "dancer");
    // A section with columns is a table and cannot hold the keys read below, so it counts as
    // missing.
    if (s < 0 || bdat_columns(f, s) != 0) return failf(err, f, 0, "a [dancer] section is required");
    char code[16] = "";
    if (!bdat_text(f, s, "code", code, sizeof code) || !code[0]) return failf(err, f, 0, "code is required");
    // The comparison is exact, including upper and lower case.
    if (strcmp(code, list_code) != 0) return failf(err, f, bdat_key_line(f, s, "code"), "its code is not the list's");
    snprintf(d->code, sizeof d->code, "%s", code);
    int64_t v[30];
    // The only number a disc dancer must give in this section; the other numeric keys below may be
    // left out.
    if (bdat_count(f, s, "scale") != 1 || bdat_ints(f, s, "scale", v, 1) != 1 || v[0] < 1 || v[0] > 65535)
        return failf(err, f, bdat_key_line(f, s, "scale"), "scale is required");
    d->scale = static_cast<int32_t>(v[0]);
    char name[64];
    // At most 23 characters are kept; a longer name is cut, not refused.
    if (bdat_text(f, s, "name", name, sizeof name)) snprintf(d->name, sizeof d->name, "%.23s", name);

    int n;
    if ((n = opt_ints(f, s, "announce", v, 2, 2, 0, 65535, err)) < 0) return false;
    // n is 0 when the key is absent, so the loop does not run and the default stays; the lists
    // below rely on the same thing.
    for (int i = 0; i < n; i++) d->announce[i] = static_cast<int16_t>(v[i]);
    if ((n = opt_ints(f, s, "voices", v, 0, 4, 0, 65535, err)) < 0) return false;
    for (int i = 0; i < n; i++) d->voices[i] = static_cast<int32_t>(v[i]);
    if (bdat_has(f, s, "voices")) d->voice_count = n;
    if ((n = opt_ints(f, s, "node_map", v, 30, 30, -1, 127, err)) < 0) return false;
    // opt_ints was given 30 as both limits, so n is either 30 or 0, and the flag is set only
    // together with a full map.
    if (n == 30) {
        for (int i = 0; i < 30; i++) d->node_map[i] = static_cast<int8_t>(v[i]);
        d->has_node_map = 1;
    }
    if ((n = opt_ints(f, s, "companion_node_map", v, 30, 30, -1, 127, err)) < 0) return false;
    if (n == 30) {
        for (int i = 0; i < 30; i++) d->companion_node_map[i] = static_cast<int8_t>(v[i]);
        d->has_companion_node_map = 1;
    }
    if ((n = opt_ints(f, s, "head_nodes", v, 2, 2, 0, 255, err)) < 0) return false;
    for (int i = 0; i < n; i++) d->head_nodes[i] = static_cast<uint8_t>(v[i]);
    if ((n = opt_ints(f, s, "shadow_nodes", v, 0, 20, 0, 255, err)) < 0) return false;
    for (int i = 0; i < n; i++) d->shadow_nodes[i] = static_cast<uint8_t>(v[i]);
    d->shadow_node_count = n;

    d->blink_b = bdat_int(f, s, "blink_b", 0) != 0;
    int64_t fr = bdat_int(f, s, "frame_rands", 0);
    // Out-of-range values are pulled to the nearest limit instead of failing the dancer: 12
    // becomes 8 and -1 becomes 0.
    d->frame_rands = static_cast<uint8_t>(fr < 0 ? 0 : fr > 8 ? 8 : fr);

    // Stops at the first part that fails, so err describes that one. A disc dancer has no base to
    // fall back on, hence true for all costumes.
    return read_costumes(f, d, true, err) && read_tables(f, d, err) && read_attack(f, d, err);
}

// A path from the definition file's own folder unless it is absolute.
void beside(const char *file_path, const char *name, char *out, size_t size) {
    if (name[0] == '/') {
        snprintf(out, size, "%.250s", name);
        return;
    }
    const char *slash = strrchr(file_path, '/');
    // For "data/dancers/abc.bdat" and "abc.glb" the folder part is 12 characters long and the
    // result is "data/dancers/abc.glb". Without a slash the folder is ".". The folder is cut at
    // 150 characters and the name at 100, so one long part cannot crowd out the other.
    int dir_len = slash ? static_cast<int>(slash - file_path) : 1;
    snprintf(out, size, "%.*s/%.100s", dir_len > 150 ? 150 : dir_len, slash ? file_path : ".", name);
}

// May change d and then fail, so callers pass a copy or a slot they can throw away.
bool read_gltf_dancer(const tarn_bdat *f, const char *file_path, tarn_character_def *d, char *err) {
    int s = bdat_section(f, "dancer");
    char model[256] = "", model_b[256] = "";
    // Without a model this succeeds at once and ignores the rest of the file: unit, skinning,
    // clips and sounds count only along with a model.
    if (s < 0 || !bdat_text(f, s, "model", model, sizeof model) || !model[0]) return true;
    beside(file_path, model, d->model_path, sizeof d->model_path);
    // The second model falls back to the first, so both paths are filled for any dancer with a
    // model.
    if (bdat_text(f, s, "model_b", model_b, sizeof model_b) && model_b[0])
        beside(file_path, model_b, d->model_b_path, sizeof d->model_b_path);
    else
        snprintf(d->model_b_path, sizeof d->model_b_path, "%s", d->model_path);
    // Set again here because a custom dancer starts as a copy of its base and would otherwise
    // carry over the base's unit.
    d->unit = 1.0f;
    char unit[40];
    if (bdat_text(f, s, "unit", unit, sizeof unit)) {
        char *end = nullptr;
        double u = strtod(unit, &end);
        bool digits_only = true;
        // strtod also takes signs, exponents, hexadecimal, "inf" and "nan"; allowing only digits
        // and dots shuts these out, so "0.01" passes and "1e3" does not.
        for (const char *p = unit; *p; p++)
            if (!isdigit(static_cast<unsigned char>(*p)) && *p != '.') digits_only = false;
        // *end catches text left over, as in "1.2.3", and !(u > 0) catches zero.
        if (!digits_only || !end || *end || !(u > 0)) return failf(err, f, bdat_key_line(f, s, "unit"), "unit: a positive number is required");
        d->unit = static_cast<float>(u);
    }
    char skin[16] = "rigid";
    bdat_text(f, s, "skinning", skin, sizeof skin);
    if (strcmp(skin, "rigid") != 0 && strcmp(skin, "smooth") != 0)
        return failf(err, f, bdat_key_line(f, s, "skinning"), "skinning: rigid or smooth");
    d->smooth_skinning = strcmp(skin, "smooth") == 0;

    int c = bdat_section(f, "clips");
    // Slots not named here keep their clip, so a custom dancer inherits its base's names for them.
    // If a slot appears twice, the later row wins.
    if (c >= 0) {
        if (bdat_columns(f, c) != 2) return failf(err, f, bdat_item_line(f, c, 0), "[clips: slot animation] is required");
        for (int r = 0; r < bdat_rows(f, c); r++) {
            int64_t v = 0;
            char text[64], anim[64];
            int kind = bdat_row_value(f, c, r, 0, &v, text, sizeof text);
            bdat_row_text(f, c, r, 1, anim, sizeof anim);
            // An integer is the slot itself; text is looked up as a label. Both results pass the
            // range test below before clip_names is indexed.
            int slot = kind == TARN_BDAT_INT ? (v >= 0 && v <= 83 ? static_cast<int>(v) : -1) : tarn_dancer_clip_slot(text);
            if (slot < 0 || slot > 83) return failf(err, f, bdat_row_line(f, c, r), "a clip slot 0 .. 83 or its label");
            snprintf(d->clip_names[slot], sizeof d->clip_names[slot], "%.31s", anim);
        }
    }
    int so = bdat_section(f, "sounds");
    if (so >= 0) {
        if (bdat_columns(f, so) < 2) return failf(err, f, bdat_item_line(f, so, 0), "[sounds: cue file volume] is required");
        // A [sounds] table replaces the sounds copied from a base; without the table they stay.
        d->sound_count = 0;
        // Rows after the 24th sound are not read, which protects the fixed arrays and raises no
        // error.
        for (int r = 0; r < bdat_rows(f, so) && d->sound_count < 24; r++) {
            int64_t cue = 0, vol = 100;
            char file[256];
            int ck = bdat_row_value(f, so, r, 0, &cue, nullptr, 0);
            bdat_row_text(f, so, r, 1, file, sizeof file);
            bool ok = ck == TARN_BDAT_INT && cue >= 0 && cue <= 0xffff && file[0];
            // The volume column is optional as a whole; a table with only two columns leaves each
            // sound at 100.
            if (ok && bdat_columns(f, so) >= 3) ok = bdat_row_value(f, so, r, 2, &vol, nullptr, 0) == TARN_BDAT_INT && vol >= 0 && vol <= 127;
            if (!ok)
                return failf(err, f, bdat_row_line(f, so, r), "a sound is a cue id 0 .. 0xffff, a file and a volume 0 .. 127");
            int i = d->sound_count++;
            d->sound_cues[i] = static_cast<uint16_t>(cue);
            d->sound_volumes[i] = static_cast<uint8_t>(vol);
            beside(file_path, file, d->sound_files[i], sizeof d->sound_files[i]);
        }
    }
    // A model of its own replaces the disc body, so the disc body's patches no longer apply.
    d->hand_swap_count = d->shadow_node_count = d->shadow_write_count = 0;
    d->blink_count = d->palette_copy_count = d->rig_count = d->rig_write_count = 0;
    d->has_node_map = d->has_companion_node_map = 0;
    d->head_nodes[0] = d->head_nodes[1] = 0;
    return true;
}

// Looks through all 64 slots, disc and custom alike, skipping empty ones; an empty code therefore
// finds nothing.
int slot_with_code(const tarn_content *c, const char *code) {
    for (int i = 0; i < 64; i++)
        if (c->characters[i].code[0] && strcmp(c->characters[i].code, code) == 0) return i;
    return -1;
}

int stage_with_code(const tarn_content *c, const char *code) {
    // Never looks beyond 21 stages, even if stage_count is larger.
    for (int i = 0; i < c->stage_count && i < 21; i++)
        if (c->stages[i].code[0] && strcmp(c->stages[i].code, code) == 0) return i;
    return -1;
}

void engine_dancer_path(const char *code, char *out, size_t size) {
    // Callers test the result for an empty string and then treat the dancer as having no engine
    // file.
    char lower[16], rel[64];
    tarn_lower_code(code, lower, sizeof lower);
    snprintf(rel, sizeof rel, "data/dancers/%s.bdat", lower);
    tarn_content_engine_path(rel, out, size);
}

}  // namespace

// Zeroes everything first, so only fields whose neutral value is not zero are listed. Home stage
// is one: 0 is a real stage index there, so -1 stands for none.
void tarn_dancer_defaults(tarn_character_def *d, int id) {
    memset(d, 0, sizeof *d);
    d->id = id;
    d->home_stage = -1;
    d->attack_texture = -1;
    // Agrees with the texture of -1 above, since read_attack derives this flag from a negative
    // texture; change the two together.
    d->attack_shared_sheet = 1;
    d->unit = 1.0f;
    d->dangle.tip = 6281;
    d->dangle.chain = 4;
    d->dangle.wind_push = 60;
    d->dangle.wind_shift = 8;
    d->stand_x = 784;
    d->sets_unlock = d->needs_unlock = d->needs_clear = -1;
    d->signature_row = -1;
    d->steal_clip = -1;
    d->companion.pair_clip = -1;
    d->result_shot_clip = -1;
    d->ending = -1;
    d->camera_trait_value = -1;
}

// Fills slots 0 .. 13 from the disc's dancer list. A problem in one row leaves out that dancer and
// goes on to the next; only a missing or malformed list, or a failed allocation, ends the whole
// read.
void tarn_dancers_read_disc(tarn_content *c, const char *dir) {
    char path[1200], err[300];
    snprintf(path, sizeof path, "%s/dancers/dancers.bdat", dir ? dir : ".");
    tarn_bdat *list = bdat_load(path, err, sizeof err);
    if (!list) {
        tarn_content_load_problem(TARN_LOG_WARN, "%s: no dancers", err[0] ? err : "no dancers/dancers.bdat");
        return;
    }
    int s = bdat_section(list, "dancers");
    if (s < 0 || bdat_columns(list, s) != 2) {
        tarn_content_load_problem(TARN_LOG_ERROR, "%s: [dancers: id code] is required", path);
        bdat_free(list);
        return;
    }
    // One scratch definition serves all rows; the unique_ptr frees it through tarn_free on each
    // way out.
    auto scratch = std::unique_ptr<tarn_character_def, void (*)(void *)>(
        static_cast<tarn_character_def *>(tarn_alloc(sizeof(tarn_character_def))), tarn_free);
    if (!scratch) {
        bdat_free(list);
        return;
    }
    for (int r = 0; r < bdat_rows(list, s); r++) {
        int64_t id = -1;
        char code[16];
        int kind = bdat_row_value(list, s, r, 0, &id, nullptr, 0);
        bdat_row_text(list, s, r, 1, code, sizeof code);
        // The range is tested before the id is used as an index. A slot with a code is taken, so a
        // repeated id is refused, but an id whose earlier row was left out is still free.
        if (kind != TARN_BDAT_INT || id < 0 || id > 13 || c->characters[id].code[0]) {
            tarn_content_load_problem(TARN_LOG_ERROR, "%s:%d: a new id 0 .. 13 is required (the row is left out)", path,
                                      bdat_row_line(list, s, r));
            continue;
        }
        int i = static_cast<int>(id);
        if (!tarn_code_ok(code)) {
            tarn_content_load_problem(TARN_LOG_ERROR, "dancer %s is left out: %s", code, "a code of 1 .. 7 letters or digits");
            continue;
        }
        char lower[16], file[1300];
        tarn_lower_code(code, lower, sizeof lower);
        snprintf(file, sizeof file, "%s/dancers/%s.bdat", dir ? dir : ".", lower);
        // Must be emptied for each row: failf keeps an existing message, so the last dancer's
        // error would otherwise be reported for this one.
        err[0] = 0;
        tarn_bdat *f = bdat_load(file, err, sizeof err);
        if (!f) {
            tarn_content_load_problem(TARN_LOG_ERROR, "dancer %s is left out: %s", code, err[0] ? err : "its file is missing");
            continue;
        }
        tarn_character_def *d = scratch.get();
        // Resets the scratch slot, so nothing from the previous row shows through in keys this
        // file leaves out.
        tarn_dancer_defaults(d, i);
        // The rules are loaded under the slot number i, and only once the definition itself has
        // been read without error.
        bool ok = read_dancer_file(f, code, d, err) && tarn_rules_load_dancer(f, i, err, sizeof err);
        bdat_free(f);
        if (!ok) {
            tarn_content_load_problem(TARN_LOG_ERROR, "dancer %s is left out: %s", code, err);
            continue;
        }
        char body[1200];
        engine_dancer_path(code, body, sizeof body);
        char berr[300] = "";
        tarn_bdat *g = body[0] ? bdat_load(body, berr, sizeof berr) : nullptr;
        // With neither a file nor a message the engine has no body for this dancer, and the disc
        // body stays without a warning.
        if (g || berr[0]) {
            // Read into a copy so that a failing body leaves the disc body as read.
            auto copy = std::unique_ptr<tarn_character_def, void (*)(void *)>(
                static_cast<tarn_character_def *>(tarn_alloc(sizeof(tarn_character_def))), tarn_free);
            if (copy) {
                memcpy(copy.get(), d, sizeof *d);
                // A file that failed to load leaves g null with its reason in berr, so it takes
                // the same warning branch as a body that was read and refused.
                if (g && read_gltf_dancer(g, body, copy.get(), berr))
                    memcpy(d, copy.get(), sizeof *d);
                else
                    tarn_log_at(TARN_LOG_WARN, "content: dancer %s keeps its disc body: %s\n", code, berr);
            }
            bdat_free(g);
        }
        // The slot becomes occupied only here, because its code arrives with this copy;
        // slot_with_code and the taken-id test above see the dancer from now on.
        memcpy(&c->characters[i], d, sizeof *d);
    }
    bdat_free(list);
}

// Adds the engine's extra dancers after the disc's. It has to run after tarn_dancers_read_disc,
// since a base is looked up among the dancers already in c.
void tarn_dancers_read_custom(tarn_content *c) {
    char path[1200], err[300];
    tarn_content_engine_path("data/roster.bdat", path, sizeof path);
    if (!path[0]) return;
    tarn_bdat *list = bdat_load(path, err, sizeof err);
    if (!list) {
        if (err[0]) tarn_log_at(TARN_LOG_ERROR, "content: %s\n", err);
        return;
    }
    int s = bdat_section(list, "dancers");
    if (s < 0 || bdat_columns(list, s) != 2) {
        tarn_log_at(TARN_LOG_ERROR, "content: %s: [dancers: code base] is required\n", path);
        bdat_free(list);
        return;
    }
    auto scratch = std::unique_ptr<tarn_character_def, void (*)(void *)>(
        static_cast<tarn_character_def *>(tarn_alloc(sizeof(tarn_character_def))), tarn_free);
    // Custom dancers start after the disc ids 0 .. 13. next moves on only when its slot is
    // occupied, so a row that is left out gives its slot to the following one.
    int next = 14;
    // A failed scratch allocation skips every row and still reaches the bdat_free below.
    for (int r = 0; scratch && r < bdat_rows(list, s); r++) {
        char code[16], base[16];
        int line = bdat_row_line(list, s, r);
        bdat_row_text(list, s, r, 0, code, sizeof code);
        bdat_row_text(list, s, r, 1, base, sizeof base);
        while (next < 64 && c->characters[next].code[0]) next++;
        const char *why = nullptr;
        int base_id = -1;
        // The first reason that applies is the one logged. The base may itself be a custom dancer
        // from an earlier row, as slot_with_code searches all slots, but not one from a later row.
        if (!tarn_code_ok(code))
            why = "a code of 1 .. 7 letters or digits";
        else if (next >= 64)
            why = "the roster is full";
        else if (slot_with_code(c, code) >= 0)
            why = "the code is taken";
        else if (strcmp(base, "-") != 0 && (base_id = slot_with_code(c, base)) < 0)
            why = "its base is not a dancer of this content";
        if (why) {
            tarn_log_at(TARN_LOG_ERROR, "content: %s:%d: custom dancer %s is left out: %s\n", path, line, code, why);
            continue;
        }
        tarn_character_def *d = scratch.get();
        // Only a base of "-" gets here with a negative base_id, because an unknown base has
        // already been turned away.
        if (base_id < 0) {
            tarn_dancer_defaults(d, next);
            d->scale = 131;
        } else {
            memcpy(d, &c->characters[base_id], sizeof *d);
            // Overwrites the base_code that came with the copy, so for a dancer based on another
            // custom dancer it names the direct base. tarn_dancers_resolve uses it to find the
            // home stage.
            snprintf(d->base_code, sizeof d->base_code, "%s", c->characters[base_id].code);
        }
        // The copy brought the base's identity along, so the id, the code and both names are
        // replaced or cleared before the dancer's own file is read.
        d->id = next;
        snprintf(d->code, sizeof d->code, "%.7s", code);
        d->select_name[0] = 0;
        d->name[0] = 0;

        char file[1200];
        engine_dancer_path(code, file, sizeof file);
        err[0] = 0;
        // The file is optional for a dancer with a base, which then remains a copy under a new
        // code; a file that exists but does not load sets err and leaves the dancer out.
        tarn_bdat *f = file[0] ? bdat_load(file, err, sizeof err) : nullptr;
        bool ok = !err[0];
        if (f) {
            int ds = bdat_section(f, "dancer");
            int64_t v = 0;
            if (ds >= 0 && bdat_has(f, ds, "scale")) {
                if (bdat_count(f, ds, "scale") != 1 || bdat_ints(f, ds, "scale", &v, 1) != 1 || v < 1 || v > 65535)
                    ok = failf(err, f, bdat_key_line(f, ds, "scale"), "scale is required");
                else
                    d->scale = static_cast<int32_t>(v);
            }
            // Works directly on the scratch slot, so a bad model leaves out the whole dancer,
            // while a disc dancer would keep its disc body.
            ok = ok && read_costumes(f, d, false, err) && read_gltf_dancer(f, file, d, err);
            bdat_free(f);
        }
        if (!ok) {
            tarn_log_at(TARN_LOG_ERROR, "content: custom dancer %s is left out: %s\n", code, err);
            continue;
        }
        // Without a base there is no disc body to show, so a model path is required.
        if (base_id < 0 && !d->model_path[0]) {
            tarn_log_at(TARN_LOG_ERROR, "content: %s:%d: custom dancer %s is left out: base - needs a model in its file\n",
                        path, line, code);
            continue;
        }
        memcpy(&c->characters[next], d, sizeof *d);
        // Comes after the slot is filled. A dancer without a base shares no rules here.
        if (base_id >= 0) tarn_rules_share(next, base_id);
    }
    bdat_free(list);
}

// Needs the stages and all dancers in place, as it turns their codes into indexes.
void tarn_dancers_resolve(tarn_content *c) {
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < 64; i++) {
            tarn_character_def &d = c->characters[i];
            // The first pass takes dancers without a base, the second those with one, so a base's
            // home stage is known before it is inherited. A base that is itself custom comes from
            // an earlier row and so sits in a lower slot, which the second pass reaches first.
            if (!d.code[0] || (d.base_code[0] != 0) != (pass == 1)) continue;
            d.home_stage = stage_with_code(c, d.stage_code[0] ? d.stage_code : d.code);
            // The base's stage is used only when no stage is named; a stage_code that matches
            // nothing does not fall back to the base and goes on to the debug stage below.
            if (d.home_stage < 0 && pass == 1 && !d.stage_code[0]) {
                int b = slot_with_code(c, d.base_code);
                if (b >= 0) d.home_stage = c->characters[b].home_stage;
            }
            // Replaces rules shared earlier from a base. A code that matches no dancer is logged
            // and the present rules stay.
            if (d.rules_code[0]) {
                int r = slot_with_code(c, d.rules_code);
                if (r >= 0)
                    tarn_rules_share(i, r);
                else
                    tarn_log_at(TARN_LOG_ERROR, "content: dancer %s: rules = %s is not a dancer\n", d.code, d.rules_code);
            }
        }
    // Stays at -1 when no stage is marked as debug; if several are, the last one is used.
    int debug = -1;
    for (int i = 0; i < c->stage_count && i < 21; i++)
        if (c->stages[i].code[0] && c->stages[i].debug) debug = i;
    // Runs after both passes, so a base without a stage passes on -1 rather than the debug stage,
    // and each affected dancer gets its own warning.
    for (int i = 0; i < 64; i++) {
        tarn_character_def &d = c->characters[i];
        if (!d.code[0] || d.home_stage >= 0) continue;
        d.home_stage = debug;
        tarn_log_at(TARN_LOG_WARN, "content: dancer %s has no stage (%s%s is not a stage of this content): %s\n", d.code,
                    d.stage_code[0] ? "its stage = " : "", d.stage_code[0] ? d.stage_code : d.code,
                    debug >= 0 ? "it dances on the debug stage" : "a round against it cannot start");
    }
}
