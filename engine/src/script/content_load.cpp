// The content load sequence. Everything is read into a staging record allocated per load and a
// song table held aside; the live record, the song table, the rules and the roster are touched
// only at the commit, after every step that can fail the load has passed.
#include "script/content_load.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "format/xa.h"
#include "game/roster.h"
#include "model/gltf_dancer.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/dancers.h"
#include "script/data_problems.h"
#include "script/effect_api.h"
#include "script/mod_settings.h"
#include "script/mods.h"
#include "script/modules.h"
#include "script/rules.h"
#include "script/script.h"
#include "script/stages.h"
#include "util/core.h"

namespace {

// The installers of the rooms above, registered by the program at start (see the header).
tarn_content_installer g_installers[8];
// Entries from 0 up to this count are filled and run in that order at the end of each successful
// load; it never passes 8, the size of g_installers.
int g_installer_count;

tarn_assets *load_assets;

// Ties a key of the [moves] section to the byte array it fills: the exact number of values the key
// must hold and where that array starts inside tarn_move_table, so one loop in
// tarn_content_read_moves can fill all of them.
struct move_key {
    const char *key;
    int count;
    size_t offset;
};

// Each count must match the length of its array in tarn_move_table, and none may exceed 80, the
// size of the value buffer in tarn_content_read_moves.
constexpr move_key move_keys[] = {
    {"commands", 36, offsetof(tarn_move_table, commands)},
    {"solos", 9, offsetof(tarn_move_table, solos)},
    {"states", 80, offsetof(tarn_move_table, states)},
    {"pairs_first", 8, offsetof(tarn_move_table, pairs_first)},
    {"pairs_second", 8, offsetof(tarn_move_table, pairs_second)},
};

// The index is the command number: NEUTRAL is 0, A is 1, Z is 26 and ZZZ is 28. Reordering the
// list would change which command plays which clip in the default table.
constexpr const char *letters[] = {"NEUTRAL", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
                                   "O",       "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "ZZ", "ZZZ"};

struct state_clip {
    int number;
    const char *clip;
};

// Numbers must lie in 100 to 179, because the entry goes to states[number - 100] of an 80-byte
// array: WALK lands at 0 and DODGE at 70. States not listed keep 0xff.
constexpr state_clip default_states[] = {
    {100, "WALK"},   {105, "INDIVIDUAL"}, {106, "WAIT"},   {110, "ATTACK1"}, {111, "ATTACK2"}, {120, "HIT1"},
    {121, "HIT2"},   {122, "HIT3"},       {123, "TIRED"},  {124, "CAUGHT"},  {130, "DOWN1"},   {131, "DOWN1b"},
    {132, "DOWN2"},  {133, "DOWN2b"},     {134, "DOWN3"},  {135, "DOWN3b"},  {140, "WIN1"},    {141, "WIN2"},
    {142, "WIN3"},   {150, "LOSE1"},      {151, "LOSE2"},  {160, "FEVER1"},  {161, "FEVER2"},  {170, "DODGE"},
};

// Turns "no such clip" into 0xff, the same value the default table is filled with, so an unknown
// name and an unset entry look alike.
uint8_t slot_of(const char *name) {
    int s = tarn_dancer_clip_slot(name);
    return s < 0 ? 0xff : static_cast<uint8_t>(s);
}

// Callback for tarn_rules_load_shared, with the staging record as user. It gives the index of the
// first character with this code, or -1. Unused character slots have an empty code, so they are
// skipped and an empty code finds nothing.
int rules_code_id(const char *code, void *user) {
    const auto *c = static_cast<const tarn_content *>(user);
    if (!code || !*code) return -1;
    for (int i = 0; i < 64; i++)
        if (c->characters[i].code[0] && strcmp(c->characters[i].code, code) == 0) return i;
    return -1;
}

// Overwrites dancer names and song titles in the staging record by code. No problem here fails the
// load: a damaged file, a section of the wrong shape or an unknown code is logged and the rest
// goes on.
void apply_names(tarn_content *c) {
    char path[1200], err[300];
    tarn_content_engine_path("data/names.bdat", path, sizeof path);
    if (!path[0]) return;
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f) {
        if (err[0]) tarn_log_at(TARN_LOG_ERROR, "content: %s\n", err);
        return;
    }
    struct part {
        const char *section, *column, *kind;
    };
    // The first letter of kind also picks the branch below: 'd' searches the characters, anything
    // else the stages.
    static constexpr part parts[] = {{"dancers", "name", "dancer"}, {"songs", "title", "stage"}};
    for (const part &p : parts) {
        int s = bdat_section(f, p.section);
        if (s < 0) continue;
        if (bdat_columns(f, s) != 2) {
            tarn_log_at(TARN_LOG_ERROR, "content: %s: [%s: code %s] is required\n", path, p.section, p.column);
            continue;
        }
        for (int r = 0; r < bdat_rows(f, s); r++) {
            char code[64], text[48];
            bdat_row_text(f, s, r, 0, code, sizeof code);
            bdat_row_text(f, s, r, 1, text, sizeof text);
            bool matched = false;
            if (p.kind[0] == 'd') {
                // There is no break after a match, so each character that shares the code takes
                // the name.
                for (auto &d : c->characters)
                    if (d.code[0] && strcmp(d.code, code) == 0) {
                        snprintf(d.name, sizeof d.name, "%.23s", text);
                        matched = true;
                    }
            } else {
                for (int i = 0; i < c->stage_count && i < 21; i++)
                    if (c->stages[i].code[0] && strcmp(c->stages[i].code, code) == 0) {
                        snprintf(c->stages[i].song_title, sizeof c->stages[i].song_title, "%s", text);
                        matched = true;
                    }
            }
            if (!matched)
                tarn_log_at(TARN_LOG_ERROR, "content: %s:%d: no %s %s (the row is left out)\n", path,
                            bdat_row_line(f, s, r), p.kind, code);
        }
    }
    bdat_free(f);
}

// A missing file counts as success and leaves the frontend zeroed; a file that is there but cannot
// be read returns false, which makes tarn_content_load fail.
bool read_frontend(tarn_content *c) {
    char path[1200], err[300];
    const char *lang = tarn_content_dir();
    snprintf(path, sizeof path, "%s/frontend.bdat", lang ? lang : ".");
    memset(&c->frontend, 0, sizeof c->frontend);
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f && !err[0]) {
        tarn_log_at(TARN_LOG_ERROR,
                    "content: no frontend (the language's content is missing: the menus use the built-in font)\n");
        return true;
    }
    // When f is null the reader is not called, so err still holds the message from bdat_load for
    // the log below.
    bool ok = f && tarn_frontend_read(&c->frontend, f, err, sizeof err);
    bdat_free(f);
    if (!ok) {
        tarn_log_at(TARN_LOG_ERROR, "content: %s\n", err);
        // The reader may have filled part of the record before it failed.
        memset(&c->frontend, 0, sizeof c->frontend);
    }
    return ok;
}

// The staging record of the last load (2.3 MB), kept for the next one: a load clears and reuses it
// rather than allocating it afresh. Loads may run on a worker, so the record is taken and given
// back by exchange.
std::atomic<tarn_content *> g_spare_staging{nullptr};

// The exchange leaves null behind, so two loads at once can never get the same record: the second
// allocates its own. Either way the caller gets a zeroed record, or null when memory runs out.
tarn_content *take_staging() {
    tarn_content *c = g_spare_staging.exchange(nullptr);
    if (!c) return static_cast<tarn_content *>(tarn_calloc(1, sizeof(tarn_content)));
    memset(c, 0, sizeof *c);
    return c;
}

// Puts the record into the spare slot and frees the one that was there, so at most one spare is
// kept.
struct staging_free {
    void operator()(tarn_content *c) const { tarn_free(g_spare_staging.exchange(c)); }
};

}  // namespace

void tarn_content_engine_path(const char *relative, char *path, size_t size) { tarn_engine_file(relative, path, size); }

void tarn_content_set_load_assets(tarn_assets *assets) { load_assets = assets; }

tarn_assets *tarn_content_load_assets(void) { return load_assets; }

// Rows are index, file, channel and seconds. A file without a four-column songs section gives 0,
// not -1, and the caller treats only -1 as "keep the current table".
int tarn_content_read_music(const char *path, tarn_xa_song *songs) {
    char err[200];
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f) {
        // A missing file keeps the built-in song table quietly; a damaged one is a problem of the data.
        if (err[0]) tarn_content_load_problem(TARN_LOG_WARN, "%s (the built-in song table stays)", err);
        return -1;
    }
    int n = 0;
    int s = bdat_section(f, "songs");
    if (s >= 0 && bdat_columns(f, s) == 4) {
        for (int r = 0; r < bdat_rows(f, s) && n < TARN_XA_SONGS; r++) {
            int64_t v[4];
            // The first column must equal the row number, and reading stops at the first row that
            // breaks this: rows numbered 0, 1, 3 give two songs.
            if (bdat_row_ints(f, s, r, v, 4) != 4 || v[0] != r) break;
            songs[n].file = static_cast<uint8_t>(v[1]);
            songs[n].channel = static_cast<uint8_t>(v[2]);
            songs[n].seconds = static_cast<uint16_t>(v[3]);
            n++;
        }
    }
    bdat_free(f);
    return n;
}

// Writes straight into c->moves, so after a 0 the table may be half filled and the record must be
// dropped, as tarn_content_load does.
int tarn_content_read_moves(const char *path, tarn_content *c, char *err, size_t err_size) {
    err[0] = 0;
    tarn_bdat *f = bdat_load(path, err, err_size);
    if (!f) return err[0] ? 0 : -1;
    tarn_move_table &m = c->moves;
    // Every error exit after the file is open goes through here, so the file is freed once and 0
    // is returned. Each format gets a string and a number; those that need neither take an empty
    // string through %s, and printf ignores the spare number.
    auto fail = [&](int line, const char *fmt, const char *key, int n) {
        char msg[120];
        snprintf(msg, sizeof msg, fmt, key, n);
        bdat_fail(f, line, err, err_size, msg);
        bdat_free(f);
        return 0;
    };
    int s = bdat_section(f, "moves");
    if (s < 0 || bdat_columns(f, s) != 0) return fail(0, "a [moves] section is required%s", "", 0);
    memset(&m, 0xff, sizeof m);
    for (const move_key &k : move_keys) {
        int64_t v[80];
        int line = bdat_key_line(f, s, k.key);
        // The count is compared first, so a list that is too long is refused rather than cut to
        // fit.
        bool ok = bdat_count(f, s, k.key) == k.count && bdat_ints(f, s, k.key, v, k.count) == k.count;
        // Checked before the narrowing below, where 256 would silently become 0.
        for (int i = 0; ok && i < k.count; i++) ok = v[i] >= 0 && v[i] <= 255;
        if (!ok) return fail(line, "%s: %d bytes are required", k.key, k.count);
        auto *out = reinterpret_cast<uint8_t *>(&m) + k.offset;
        for (int i = 0; i < k.count; i++) out[i] = static_cast<uint8_t>(v[i]);
    }
    int a = bdat_section(f, "alternates");
    if (a < 0 || bdat_columns(f, a) != 4 || bdat_rows(f, a) != 15)
        return fail(0, "[alternates]: 15 rows are required%s", "", 0);
    for (int r = 0; r < 15; r++) {
        int64_t v[4];
        bool ok = bdat_row_ints(f, a, r, v, 4) == 4;
        for (int i = 0; ok && i < 4; i++) ok = v[i] >= 0 && v[i] <= 255;
        if (!ok) return fail(bdat_row_line(f, a, r), "bytes are required%s", "", 0);
        for (int i = 0; i < 4; i++) m.alternates[r][i] = static_cast<uint8_t>(v[i]);
    }
    m.present = 1;
    bdat_free(f);
    return 1;
}

// The engine's move table, from the clip slot of each move's name.
static void tarn_content_default_moves(tarn_content *c) {
    tarn_move_table &m = c->moves;
    memset(&m, 0xff, sizeof m);
    char name[32];
    for (int i = 0; i < 29; i++) m.commands[i] = slot_of(letters[i]);
    for (int i = 1; i <= 7; i++) {
        snprintf(name, sizeof name, "FINISH%d", i);
        // FINISH1 to FINISH7 fill commands 29 to 35, right after the 29 letters, which completes
        // the 36 entries.
        m.commands[28 + i] = slot_of(name);
    }
    int alt = 0;
    // Only commands that have an "_alt" clip take a row, and the rows are packed from the front;
    // those left over stay 0xff.
    for (int n = 1; n <= 28 && alt < 15; n++) {
        snprintf(name, sizeof name, "%s_alt", letters[n]);
        uint8_t slot = slot_of(name);
        if (slot == 0xff) continue;
        m.alternates[alt][0] = m.commands[n];
        m.alternates[alt][1] = slot;
        m.alternates[alt][2] = m.commands[n];
        m.alternates[alt][3] = slot;
        alt++;
    }
    static constexpr int lengths[] = {4, 8, 16};
    for (int i = 0; i < 9; i++) {
        // The length changes fastest and the letter every third entry: i = 5 gives lengths[2] and
        // 'A' + 1, so SOLO_16_B.
        snprintf(name, sizeof name, "SOLO_%d_%c", lengths[i % 3], 'A' + i / 3);
        m.solos[i] = slot_of(name);
    }
    for (const state_clip &s : default_states) m.states[s.number - 100] = slot_of(s.clip);
    // Only the first three of the eight pairs are set, DOWN1 with DOWN1b and so on; the others
    // stay 0xff.
    for (int i = 0; i < 3; i++) {
        snprintf(name, sizeof name, "DOWN%d", i + 1);
        m.pairs_first[i] = slot_of(name);
        snprintf(name, sizeof name, "DOWN%db", i + 1);
        m.pairs_second[i] = slot_of(name);
    }
    m.present = 1;
    tarn_log_at(TARN_LOG_WARN, "content: no moves.bdat: the engine's move table (each move to the clip slot of its name)\n");
}

int tarn_content_add_installer(tarn_content_installer install) {
    if (!install) return 0;
    // Looked up before the full check, so repeating a known installer succeeds even when all eight
    // places are taken.
    for (int i = 0; i < g_installer_count; i++)
        if (g_installers[i] == install) return 1;
    if (g_installer_count >= 8) return 0;
    g_installers[g_installer_count++] = install;
    return 1;
}

int tarn_content_load(tarn_script *script) {
    if (!script) return 0;
    // The record goes back to the spare slot on every return, also after a successful commit, and
    // the next load clears it. Nothing that outlives this call may point into it.
    std::unique_ptr<tarn_content, staging_free> staging(take_staging());
    if (!staging) {
        tarn_log_at(TARN_LOG_ERROR, "content: no memory for the content\n");
        return 0;
    }
    tarn_content *c = staging.get();
    lua_State *L = tarn_script_state(script);
    const char *dir = tarn_content_shared_dir();
    char path[1200], err[300];

    tarn_stages_read_disc(c, dir, L);
    tarn_stages_read_custom(c, dir, L);
    tarn_rules_begin();

    // The song table waits for the commit: a load that fails later must leave the player's table.
    tarn_xa_song songs[TARN_XA_SONGS] = {};
    snprintf(path, sizeof path, "%s/music.bdat", dir);
    int song_count = tarn_content_read_music(path, songs);

    tarn_dancers_read_disc(c, dir);
    tarn_dancers_read_custom(c);

    err[0] = 0;
    // Needs the dancers already read into c, since rules_code_id looks their codes up there.
    if (!tarn_rules_load_shared(dir, rules_code_id, c, err, sizeof err)) {
        tarn_log_at(TARN_LOG_ERROR, "content: %s\n", err);
        return 0;
    }

    snprintf(path, sizeof path, "%s/moves.bdat", dir);
    int moves = tarn_content_read_moves(path, c, err, sizeof err);
    if (moves == 0) {
        tarn_log_at(TARN_LOG_ERROR, "content: %s\n", err);
        return 0;
    }
    // Only a missing file falls back to the built-in table; a damaged one has already failed the
    // load above.
    if (moves < 0) tarn_content_default_moves(c);

    if (!read_frontend(c)) return 0;
    // The last step that can fail. The modules run after the imported content is in the record,
    // and the first one to fail stops the others.
    if (!tarn_modules_install(script, c) || !tarn_modules_stages(script, c) || !tarn_modules_characters(script, c))
        return 0;

    tarn_dancers_resolve(c);
    int32_t present[64];
    int count = 0;
    for (int i = 0; i < 64; i++) {
        if (!c->characters[i].code[0]) continue;
        present[count++] = i;
        // Defaults go only to dancers for which no rules were staged, so they must come after the
        // shared rules and the modules.
        if (!tarn_rules_staged_dancer(i)) tarn_rules_default_dancer(i);
    }
    tarn_rules_default_ladder(present, count);
    // Must come before the loop below, which passes the names on to the rules.
    apply_names(c);
    tarn_frontend_view_defaults(&c->frontend);
    for (int i = 0; i < 64; i++) {
        const tarn_character_def &d = c->characters[i];
        // The dancer's own name wins; without one, the code is used if base_code is set, otherwise
        // null is passed.
        tarn_rules_set_name(i, d.name[0] ? d.name : d.base_code[0] ? d.code : nullptr);
    }

    // From here on nothing returns 0, so a step that can fail belongs above this line.
    tarn_content_commit(c);
    tarn_rules_commit();
    tarn_content *live = tarn_content_get();
    // All 64 slots are written, empty codes too, so no code from the earlier content stays in the
    // roster.
    for (int i = 0; i < 64; i++) tarn_roster_set_code(i, live->characters[i].code);
    if (song_count >= 0) tarn_xa_set_songs(songs, song_count);
    tarn_effect_api_install(L);
    for (int i = 0; i < g_installer_count; i++) g_installers[i](L);
    tarn_settings_api_install(L);
    // Set on the live record after the commit, because stage_code refers to the code text of its
    // own stage; taken from the staging record it would refer to memory the next load clears.
    for (int i = 0; i < live->stage_count && i < 21; i++)
        for (int r = 0; r < live->stages[i].retarget_count && r < 8; r++)
            live->stages[i].retargets[r].stage_code = live->stages[i].code;
    return 1;
}
