// The mod checker. It lists the mod's files once, marks each as used when the engine reads it by
// its place (data tables, scripts, textures, assets) or when one of the mod's files names it, and
// reports the rest as carried but unused. Every name a mod gives is folded onto the mod's top and
// must be one of the listed files; the listing itself lets no link lead outside the mod, so the
// checker never looks at a file outside it. Definitions in "custom_stages.lua" are read with raw
// table access only, so no script code runs after the file itself has run under the script
// state's budget.
#include "script/mod_check.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "format/gltf.h"
#include "model/gltf_dancer.h"
#include "script/api.h"
#include "script/bdat.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/core.h"

namespace {

constexpr size_t finding_chars = 400;  // 399 characters and the NUL
// Bounds the API scan only: a script beyond 1 MiB still has its whole text compiled for syntax
// errors, but names past the first 1,048,576 bytes are not looked up.
constexpr size_t scan_bytes = 1u << 20;
// Counted per script, since scan_api starts its count at 0 on each call.
constexpr int api_warnings_max = 8;
// A longer identifier is still stepped over whole; just the copy used for the lookup and the
// message is cut to 47 characters.
constexpr size_t ident_max = 47;

// The path is relative to the mod's top, as the walk gave it. The used mark starts false and is
// only ever raised, by naming or by place, so the order in which the checks raise it does not
// matter.
struct mod_file {
    std::string path;
    bool used;
};

// The state every check of one run shares. The strings, the summary and the callback are borrowed
// from the caller; engine and fn may be null, sum may not. The files vector grows only during the
// walk, which is why pointers handed out by find stay valid in all later checks.
struct checker {
    const char *folder;
    const char *engine;
    tarn_mod_check_summary *sum;
    tarn_finding_fn fn;
    void *user;
    std::vector<mod_file> files;
    bool listing_full;
};

void say(checker &c, int level, const char *fmt, ...) TARN_PRINTF(3, 4);

// Every finding of the mod check passes through here, so the summary's counts agree with what was
// reported. Errors and warnings are counted even with no callback set; infos are not counted.
// Longer text is cut to fit the buffer, which lives on the stack: a callback that wants to keep
// the text must copy it.
void say(checker &c, int level, const char *fmt, ...) {
    char text[finding_chars];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (level == TARN_FINDING_ERROR) c.sum->errors++;
    if (level == TARN_FINDING_WARNING) c.sum->warnings++;
    if (c.fn) c.fn(c.user, level, text);
}

// compare clamps its count to the length of s, so a string shorter than the head is simply unequal
// and needs no length test.
bool starts_with(const std::string &s, const char *head) { return s.compare(0, strlen(head), head) == 0; }

// The size test has to come first: s.size() - t is unsigned and would wrap for a string shorter
// than the tail.
bool ends_with(const std::string &s, const char *tail) {
    size_t t = strlen(tail);
    return s.size() >= t && s.compare(s.size() - t, t, tail) == 0;
}

// An exact, case-sensitive search of the listing, not of the disk. A file the walk refused or did
// not reach counts as missing here. The pointer goes into the vector, so nothing may be added to
// the files while it is held.
mod_file *find(checker &c, const std::string &path) {
    for (mod_file &f : c.files)
        if (f.path == path) return &f;
    return nullptr;
}

// Does no checking of its own: rel should be a listed or already folded path, since that is what
// keeps the result inside the mod.
std::string full_path(const checker &c, const std::string &rel) { return std::string(c.folder) + "/" + rel; }

bool read_text(const checker &c, const std::string &rel, tarn_blob *blob) { return blob_read_file(blob, full_path(c, rel).c_str()); }

// A mod file parsed as bdat under its relative path; null after reporting the parser's message
// when report is set.
tarn_bdat *parse(checker &c, const std::string &rel, bool report) {
    tarn_blob blob{};
    if (!read_text(c, rel, &blob)) {
        if (report) say(c, TARN_FINDING_ERROR, "%s: cannot be read", rel.c_str());
        return nullptr;
    }
    char err[300] = "";
    tarn_bdat *f = bdat_parse(blob.data, blob.length, rel.c_str(), err, sizeof err);
    // The parsed tree does not need the text any more, so the blob goes on both outcomes. The
    // caller owns the tree and releases it with bdat_free.
    blob_free(&blob);
    if (!f && report) say(c, TARN_FINDING_ERROR, "%s", err[0] ? err : "the file does not parse");
    return f;
}

// The callback of the directory walk: 1 goes on to the next file, 0 ends the walk. A refused file
// is reported but not listed, so a later reference to it is answered as missing.
int list_file(void *user, const char *relative, int too_long) {
    auto &c = *static_cast<checker *>(user);
    // Tested before the general case below, which takes any other nonzero value as a path that is
    // too long.
    if (too_long == TARN_MOD_LINK_OUT) {
        say(c, TARN_FINDING_WARNING, "%.200s: a link that leads out of the mod: not read", relative);
        return 1;
    }
    if (too_long) {
        say(c, TARN_FINDING_WARNING, "%.150s/%.200s: the path is too long, not read", c.folder, relative);
        return 1;
    }
    // Tested before the file is added: exactly TARN_MOD_CHECK_FILES files are kept, and the next
    // one gives the single warning and ends the walk.
    if (c.files.size() == TARN_MOD_CHECK_FILES) {
        say(c, TARN_FINDING_WARNING, "more than %d files: the rest are not checked", TARN_MOD_CHECK_FILES);
        c.listing_full = true;
        return 0;
    }
    c.files.push_back({relative, false});
    return 1;
}

// Names a file the mod needs or may use, relative to base; true when it is one of the mod's files.
bool name_file(checker &c, const char *owner, const char *what, const char *base, const char *name, bool required) {
    int level = required ? TARN_FINDING_ERROR : TARN_FINDING_WARNING;
    if (name[0] == '/') {
        // One finding: a warning while it still names one of the mod's own files, else the
        // reference's own level, since the file is not the mod's wherever it stands.
        char real_top[PATH_MAX], real_file[PATH_MAX];
        // Both sides are resolved, so links and ".." parts in either path cannot upset the prefix
        // comparison. realpath fails for a file that does not exist, which then falls through to
        // the finding below.
        if (realpath(c.folder, real_top) && realpath(name, real_file)) {
            size_t n = strlen(real_top);
            // The slash after the prefix matters: with the top "/m/a", the file "/m/ab/x" shares
            // the first 4 characters but lies in another directory. For "/m/a/data/x" the text
            // after the slash, "data/x", is what the listing is searched for.
            if (strncmp(real_file, real_top, n) == 0 && real_file[n] == '/')
                if (mod_file *f = find(c, real_file + n + 1)) {
                    f->used = true;
                    say(c, TARN_FINDING_WARNING, "%s: %s is an absolute path (%s): the mod will not work elsewhere",
                        owner, what, name);
                    return true;
                }
        }
        say(c, level, "%s: %s %s is an absolute path, not one of the mod's files: give it relative to the mod", owner,
            what, name);
        return false;
    }
    char folded[400];
    if (tarn_mod_fold(base, name, folded, sizeof folded))
        if (mod_file *f = find(c, folded)) {
            f->used = true;
            return true;
        }
    say(c, level, "%s: %s %s is missing (looked for %s)", owner, what, name, folded[0] ? folded : name);
    return false;
}

// Turns a module name into a path, "stages.foo" into "stages/foo.lua", and looks in the mod before
// the engine's scripts. A hit in the mod marks that file as used; a hit in the engine's scripts is
// accepted without a mark, as no file of the mod is involved.
void look_up_script(checker &c, const char *owner, const char *module) {
    std::string rel = module;
    std::replace(rel.begin(), rel.end(), '.', '/');
    rel += ".lua";
    char folded[400];
    // The name must come out of the fold unchanged. One that the fold would have to rewrite is
    // reported as missing, even if the rewritten path exists.
    bool plain = tarn_mod_fold("", rel.c_str(), folded, sizeof folded) && rel == folded;
    if (plain) {
        if (mod_file *f = find(c, rel)) {
            f->used = true;
            return;
        }
        // Without an engine folder, a script that the mod does not carry itself is an error.
        if (c.engine && tarn_mod_file_inside(c.engine, folded)) return;
    }
    say(c, TARN_FINDING_ERROR, "%s: the script %s is missing (%s in the mod, or the engine's)", owner, module, rel.c_str());
}

constexpr size_t model_finding_chars = 600;  // 599 characters and the NUL

// The reporting side of the model check, kept apart from checker because the same check also runs
// on a single model with no mod around it.
struct model_says {
    tarn_finding_fn fn;
    void *user;
};

void model_say(const model_says &m, int level, const char *fmt, ...) TARN_PRINTF(3, 4);

// Counts nothing itself. Within a mod check, relay_finding passes the text on to say, which does
// the counting and cuts the text again to its own shorter limit.
void model_say(const model_says &m, int level, const char *fmt, ...) {
    char text[model_finding_chars];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (m.fn) m.fn(m.user, level, text);
}

// A [clips] row's slot: a number 0..83 (decimal, 0x hexadecimal or 0 octal) or a label; -1 else.
int row_slot(const char *text) {
    // Only a leading digit selects the number form, so "-1" is tried as a label and matches no
    // number.
    if (text[0] >= '0' && text[0] <= '9') {
        char *end = nullptr;
        long v = strtol(text, &end, 0);
        // The whole text must be consumed. "0x10" gives 16 and "010" gives 8, but in "08" the
        // octal reading stops at the 8, so the answer is -1, as it is for "84", one past the last
        // slot.
        return *end == 0 && v >= 0 && v < TARN_CLIP_SLOTS ? int(v) : -1;
    }
    for (int s = 0; s < TARN_CLIP_SLOTS; s++)
        if (strcasecmp(text, tarn_dancer_clip_label(s)) == 0) return s;
    return -1;
}

// The model check; shown is the name its lines give the model, slot_lines adds a line per slot.
int model_check(const char *path, const char *shown, const tarn_clip_row *rows, int row_count, tarn_finding_fn fn,
                void *user, int *slots_out, bool slot_lines) {
    model_says m{fn, user};
    // Cleared first, so that every early return leaves the caller with 0 slots.
    if (slots_out) *slots_out = 0;
    tarn_blob blob{};
    if (!path || !blob_read_file(&blob, path)) {
        model_say(m, TARN_FINDING_ERROR, "%.500s: cannot be read", shown ? shown : "");
        return 0;
    }
    tarn_gltf g{};
    char err[300] = "";
    int read = tarn_gltf_read(&g, reinterpret_cast<const uint8_t *>(blob.data), size_t(blob.length), err, sizeof err);
    blob_free(&blob);
    if (!read) {
        model_say(m, TARN_FINDING_ERROR, "%.500s: %s", shown, err);
        return 0;
    }
    int ok = 1;
    // Two views of which animation fills a slot: named from the animations' own names, mapped from
    // the [clips] rows. Both hold animation indices, with -1 for none, and stay separate so the
    // report can tell which of them applied.
    int32_t named[TARN_CLIP_SLOTS], mapped[TARN_CLIP_SLOTS];
    for (int s = 0; s < TARN_CLIP_SLOTS; s++) named[s] = mapped[s] = -1;
    for (int a = 0; a < g.anim_count; a++) {
        int s = tarn_dancer_clip_slot(g.anims[a].name);
        // The first animation whose name leads to a slot keeps it; a second one for the same slot
        // is left out and can end up among the unused.
        if (s >= 0 && named[s] < 0) named[s] = a;
    }
    for (int r = 0; rows && r < row_count; r++) {
        int s = row_slot(rows[r].slot);
        if (s < 0) {
            model_say(m, TARN_FINDING_ERROR, "[clips] %s: not a clip slot (0 .. 83 or a label)", rows[r].slot);
            // A bad row makes the result 0 but does not stop the check, so one run reports every
            // bad row.
            ok = 0;
            continue;
        }
        int found = -1;
        for (int a = 0; a < g.anim_count && found < 0; a++)
            if (strcmp(g.anims[a].name, rows[r].animation) == 0) found = a;
        if (found < 0) {
            model_say(m, TARN_FINDING_ERROR, "[clips] %s: the model has no animation named %s", rows[r].slot,
                      rows[r].animation);
            ok = 0;
            continue;
        }
        // A later row for the same slot replaces an earlier one.
        mapped[s] = found;
    }
    tarn_gltf_dancer_opts opts;
    tarn_gltf_dancer_opts_default(&opts);
    for (int s = 0; s < TARN_CLIP_SLOTS; s++) opts.presets[s] = mapped[s];
    int32_t slots[TARN_CLIP_SLOTS];
    // Resolved in a copy, so opts.presets still holds just the rows' choices when the dancer is
    // built. The copy serves the slot lines, which show the animation each slot ends up with.
    memcpy(slots, opts.presets, sizeof slots);
    tarn_dancer_gltf_slots(&g, slots);
    auto *mesh = static_cast<tarn_mesh *>(tarn_calloc(1, sizeof(tarn_mesh)));
    auto *anim = static_cast<tarn_anim *>(tarn_calloc(1, sizeof(tarn_anim)));
    // The model is really converted, not just inspected, so whatever the conversion refuses is
    // found here. The result is used for the counts in the next line and then thrown away.
    if (!mesh || !anim || !tarn_dancer_from_gltf(mesh, anim, &g, &opts, err, sizeof err)) {
        model_say(m, TARN_FINDING_ERROR, "%.500s: %s", shown, mesh && anim ? err : "out of memory");
        tarn_free(mesh);
        tarn_free(anim);
        tarn_gltf_free(&g);
        return 0;
    }
    model_say(m, TARN_FINDING_INFO, "%.500s: %d joints, %d triangles, %d skins, %d animations", shown, mesh->node_count,
              mesh->tri_count, g.skin_count, g.anim_count);
    int unused = 0;
    for (int a = 0; a < g.anim_count; a++) {
        bool plays = false;
        for (int s = 0; s < TARN_CLIP_SLOTS && !plays; s++) plays = named[s] == a || mapped[s] == a;
        if (plays) continue;
        unused++;
        model_say(m, TARN_FINDING_WARNING,
                  "animation %s: no slot plays it by its name (name it after a slot, or give it a [clips] row)",
                  g.anims[a].name);
    }
    int own = 0;
    for (int s = 0; s < TARN_CLIP_SLOTS; s++) {
        bool by_row = mapped[s] >= 0, by_name = !by_row && named[s] >= 0;
        own += by_row || by_name;
        if (slot_lines)
            model_say(m, TARN_FINDING_INFO, "  slot %2d %-10s %s %s", s, tarn_dancer_clip_label(s),
                      by_name ? "its own:" : by_row ? "[clips]: " : "stand-in:",
                      slots[s] >= 0 && slots[s] < g.anim_count ? g.anims[slots[s]].name : "(none)");
    }
    if (g.anim_count == 0)
        model_say(m, TARN_FINDING_WARNING, "%.500s: no animations: the dancer stands in its rest pose", shown);
    else if (mapped[TARN_DANCER_IDLE_SLOT] < 0 && named[TARN_DANCER_IDLE_SLOT] < 0)
        model_say(m, TARN_FINDING_WARNING,
                  "%.500s: no idle (WAIT): the first animation stands in for every slot without its own", shown);
    model_say(m, own == TARN_CLIP_SLOTS ? TARN_FINDING_INFO : TARN_FINDING_WARNING,
              "%.500s: %d of %d clip slots have an animation of their own, %d play a stand-in; %d animations unused",
              shown, own, TARN_CLIP_SLOTS, TARN_CLIP_SLOTS - own, unused);
    if (slots_out) *slots_out = own;
    tarn_mesh_free(mesh);
    tarn_anim_free(anim);
    tarn_free(mesh);
    tarn_free(anim);
    tarn_gltf_free(&g);
    return ok;
}

// The model check's findings counted among the mod check's.
void relay_finding(void *user, int level, const char *text) { say(*static_cast<checker *>(user), level, "%s", text); }

// Checks one dancer file and what it names. own is true for a roster dancer with base "-", which
// has nothing to fall back on and so needs a model.
void check_dancer(checker &c, const std::string &rel, bool own) {
    // A file that does not parse was reported with the data files.
    tarn_bdat *f = parse(c, rel, false);
    if (!f) return;
    const char *owner = rel.c_str();
    int s = bdat_section(f, "dancer");
    char model[300] = "", model_b[300] = "", stage[64] = "";
    bool has_model = bdat_text(f, s, "model", model, sizeof model) && model[0];
    char folded[400];
    // The model is opened only when it is given relative to the dancers' folder and is a listed
    // file. An absolute path gets its finding from name_file and goes no further, since the fold
    // is meant for relative names.
    if (has_model && name_file(c, owner, "the model", "data/dancers", model, true) && model[0] != '/' &&
        tarn_mod_fold("data/dancers", model, folded, sizeof folded)) {
        std::vector<tarn_clip_row> rows;
        int clips = bdat_section(f, "clips");
        // Rows lacking a slot or an animation are dropped before the cap applies, so the limit of
        // TARN_CLIP_SLOTS covers complete rows only.
        for (int r = 0; r < bdat_rows(f, clips) && rows.size() < TARN_CLIP_SLOTS; r++) {
            tarn_clip_row row{};
            if (bdat_row_text(f, clips, r, 0, row.slot, sizeof row.slot) && row.slot[0] &&
                bdat_row_text(f, clips, r, 1, row.animation, sizeof row.animation) && row.animation[0])
                rows.push_back(row);
        }
        model_check(full_path(c, folded).c_str(), folded, rows.data(), int(rows.size()), relay_finding, &c, nullptr,
                    false);
    }
    // Only looked up and marked as used: unlike the first model, this one is not read or converted
    // here.
    if (bdat_text(f, s, "model_b", model_b, sizeof model_b) && model_b[0])
        name_file(c, owner, "costume B's model", "data/dancers", model_b, true);
    int sounds = bdat_section(f, "sounds");
    for (int r = 0; r < bdat_rows(f, sounds); r++) {
        char file[300];
        // Column 1 holds the file. A missing sound is a warning, where a missing model is an
        // error.
        if (bdat_row_text(f, sounds, r, 1, file, sizeof file) && file[0])
            name_file(c, owner, "the sound", "data/dancers", file, false);
    }
    if (own && !has_model) say(c, TARN_FINDING_ERROR, "%s: a dancer of its own (base -) needs a model", owner);
    if (own && !(bdat_text(f, s, "stage", stage, sizeof stage) && stage[0]))
        say(c, TARN_FINDING_WARNING, "%s: no stage: the dancer dances on the debug stage", owner);
    bdat_free(f);
}

// A Lua file outside these folders is not used by its place; it can still be marked when a stage
// or a behaviour names it as a script.
bool script_folder(const std::string &p) {
    for (const char *d : {"stages/", "effects/", "styles/", "auto/", "mods/"})
        if (starts_with(p, d)) return true;
    return false;
}

// Step through the files by their place in the mod.
void classify(checker &c, bool has_roster) {
    for (size_t i = 0; i < c.files.size(); i++) {
        const std::string p = c.files[i].path;  // a copy: the dancer check may look up others
        bool used = p == "mod.bdat" || p == "custom_stages.lua" || p == "completion.lua" || starts_with(p, "assets/") ||
                    starts_with(p, "lang/") || starts_with(p, "shaders/");
        // The one pass that reports parse errors of the data tables. The dancer, roster and stage
        // checks parse again with reporting off, so that one broken table does not give the same
        // error twice.
        if (starts_with(p, "data/") && ends_with(p, ".bdat")) {
            used = true;
            c.sum->data_files++;
            if (tarn_bdat *f = parse(c, p, true)) {
                if (starts_with(p, "data/stages/"))
                    for (int s = bdat_section(f, "behaviour"); s >= 0; s = bdat_section_next(f, s, "behaviour")) {
                        char script[200];
                        if (bdat_text(f, s, "script", script, sizeof script) && script[0])
                            look_up_script(c, p.c_str(), script);
                    }
                bdat_free(f);
            }
            // 13 is the length of "data/dancers/", so "data/dancers/x.bdat" passes and
            // "data/dancers/sub/x.bdat" does not. With a roster this is left to check_roster,
            // which knows each dancer's base; doing both would count dancers twice.
            if (!has_roster && starts_with(p, "data/dancers/") && p.find('/', 13) == std::string::npos) {
                c.sum->dancers++;
                check_dancer(c, p, false);
            }
        }
        if (ends_with(p, ".lua") && script_folder(p)) {
            used = true;
            c.sum->scripts++;
        }
        if (starts_with(p, "textures/") && ends_with(p, ".png")) {
            used = true;
            c.sum->textures++;
        }
        // Only ever sets the mark: an earlier file may already have named this one, and assigning
        // false here would lose that.
        if (used) c.files[i].used = true;
    }
}

void check_roster(checker &c) {
    tarn_bdat *f = parse(c, "data/roster.bdat", false);
    if (!f) return;
    int s = bdat_section(f, "dancers");
    int code_col = bdat_column(f, s, "code"), base_col = bdat_column(f, s, "base");
    // Without a column of that name, the first column is taken as the code and the second as the
    // base.
    if (code_col < 0) code_col = 0;
    if (base_col < 0) base_col = 1;
    for (int r = 0; r < bdat_rows(f, s); r++) {
        char code[64], base[64];
        // A row lacking either value is passed over and not counted as a dancer.
        if (!bdat_row_text(f, s, r, code_col, code, sizeof code) || !code[0] ||
            !bdat_row_text(f, s, r, base_col, base, sizeof base) || !base[0])
            continue;
        c.sum->dancers++;
        std::string lower = code;
        // The cast keeps bytes above 127 from reaching tolower as negative values, which is
        // undefined. The code "ABC" leads to "data/dancers/abc.bdat".
        for (char &ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        std::string file = "data/dancers/" + lower + ".bdat";
        bool own = strcmp(base, "-") == 0;
        // Three outcomes: a listed file is checked; a missing one is an error for a dancer with
        // base "-"; for any other base it is just information, as the base supplies the dancer.
        if (find(c, file))
            check_dancer(c, file, own);
        else if (own)
            say(c, TARN_FINDING_ERROR, "data/roster.bdat: %s has no base and no %s", code, file.c_str());
        else
            say(c, TARN_FINDING_INFO, "data/roster.bdat: %s is %s under another code (no %s)", code, base, file.c_str());
    }
    bdat_free(f);
}

// Raw field access: no metamethod of the mod's tables runs.
int raw_field(lua_State *L, int table, const char *key) {
    lua_pushstring(L, key);
    // The pushed key moves every negative index down by one, so a table at -1 is now at -2; a
    // positive index stays put. The value is left on the stack for the caller to pop, whatever its
    // type, nil included.
    return lua_rawget(L, table < 0 ? table - 1 : table);
}

// The text field, or "" when it is absent or not a text.
std::string text_field(lua_State *L, int table, const char *key) {
    std::string out;
    // Copied before the pop, since Lua may collect the string once it is off the stack. The strict
    // type test also keeps a number from being converted and taken for a file name.
    if (raw_field(L, table, key) == LUA_TSTRING) out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
}

// Called for stages without a base, whose data must bring the chart itself. An absolute path is
// left alone here, as name_file has already reported it.
void check_stage_data(checker &c, const char *owner, const std::string &data) {
    char folded[400];
    if (data[0] == '/' || !tarn_mod_fold("", data.c_str(), folded, sizeof folded)) return;
    tarn_bdat *f = parse(c, folded, false);
    if (!f) return;
    if (bdat_section(f, "chart") < 0)
        say(c, TARN_FINDING_ERROR, "%s: %s has no [chart]: there is no round without one", owner, data.c_str());
    if (bdat_section(f, "lights") < 0) say(c, TARN_FINDING_WARNING, "%s: %s has no [lights]", owner, data.c_str());
    bdat_free(f);
}

// The stage definition on top of the stack.
void check_stage(checker &c, lua_State *L, const std::string &code) {
    char owner[64];
    snprintf(owner, sizeof owner, "stage %.40s", code.c_str());
    bool based = !text_field(L, -1, "base").empty();
    std::string data = text_field(L, -1, "data");
    if (!data.empty()) {
        if (name_file(c, owner, "the data", "", data.c_str(), true) && !based) check_stage_data(c, owner, data);
    } else if (!based) {
        say(c, TARN_FINDING_ERROR, "%s: a stage of its own needs `data` (a .bdat with its [chart])", owner);
    }
    std::string mesh = text_field(L, -1, "mesh");
    // Only the type is looked at; the function is not called.
    bool geometry = raw_field(L, -1, "geometry") == LUA_TFUNCTION;
    lua_pop(L, 1);
    if (!mesh.empty())
        name_file(c, owner, "the mesh", "", mesh.c_str(), true);
    else if (!geometry && !based)
        say(c, TARN_FINDING_ERROR, "%s: a stage of its own needs a `mesh` or a `geometry` function", owner);
    std::string music = text_field(L, -1, "music");
    // A name starting with "@" stands for no file of the mod, so it is not looked up.
    if (!music.empty() && music[0] != '@')
        name_file(c, owner, "the music", "", music.c_str(), false);
    else if (music.empty() && !based)
        say(c, TARN_FINDING_WARNING, "%s: no music: the round plays silent (\"@chart\" is the engine's own)", owner);
    std::string select = text_field(L, -1, "select_image");
    if (!select.empty()) name_file(c, owner, "the select picture", "", select.c_str(), false);
    bool camera = raw_field(L, -1, "camera") == LUA_TTABLE;
    lua_pop(L, 1);
    if (!camera && !based)
        say(c, TARN_FINDING_WARNING,
            "%s: no camera path: without the disc's director only a behaviour's camera hook moves the camera", owner);
    if (raw_field(L, -1, "images") == LUA_TTABLE) {
        // The list is read up to its first nil, so entries after a hole are not seen. That last
        // nil is still on the stack when the loop ends: the pop inside this block removes it, and
        // the one after the block removes the field itself.
        for (lua_Integer i = 1; lua_rawgeti(L, -1, i) != LUA_TNIL; i++) {
            if (lua_type(L, -1) == LUA_TSTRING) name_file(c, owner, "the image", "", lua_tostring(L, -1), true);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (raw_field(L, -1, "sounds") == LUA_TTABLE) {
        for (lua_Integer i = 1; lua_rawgeti(L, -1, i) != LUA_TNIL; i++) {
            // An entry that is not a table is passed over, because text_field may only be used on
            // a table.
            if (lua_type(L, -1) == LUA_TTABLE) {
                std::string file = text_field(L, -1, "file");
                if (!file.empty()) name_file(c, owner, "the sound", "", file.c_str(), false);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (raw_field(L, -1, "behaviours") == LUA_TTABLE) {
        for (lua_Integer i = 1; lua_rawgeti(L, -1, i) != LUA_TNIL; i++) {
            // An entry that is not a table is treated like one without a script, so both get the
            // same error. The number in the message counts from 1, as in Lua.
            std::string script = lua_type(L, -1) == LUA_TTABLE ? text_field(L, -1, "script") : std::string();
            if (script.empty())
                say(c, TARN_FINDING_ERROR, "%s: behaviour %d names no script", owner, static_cast<int>(i));
            else
                look_up_script(c, owner, script.c_str());
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void check_custom_stages(checker &c) {
    tarn_blob blob{};
    if (!read_text(c, "custom_stages.lua", &blob)) {
        say(c, TARN_FINDING_ERROR, "custom_stages.lua: cannot be read");
        return;
    }
    // The mod comes first in the search order; without an engine folder only the first entry is
    // passed on.
    const char *dirs[2] = {c.folder, c.engine};
    tarn_script *script = tarn_script_create(dirs, c.engine ? 2 : 1);
    if (!script) {
        blob_free(&blob);
        say(c, TARN_FINDING_ERROR, "custom_stages.lua: no script state");
        return;
    }
    lua_State *L = tarn_script_state(script);
    int top = lua_gettop(L);
    // Mode "t" accepts source text only and refuses precompiled chunks. The "=" makes Lua show the
    // name as it stands in messages. The compiled chunk no longer needs the text, so the blob can
    // be freed before the run.
    int status = luaL_loadbufferx(L, blob.data, blob.length, "=custom_stages.lua", "t");
    blob_free(&blob);
    if (status == LUA_OK) {
        // Armed right before the call, so the budget is spent on running the file.
        tarn_script_rearm(L);
        // Exactly one value is left in either case: the result, nil if the file returns nothing,
        // or the error object. The tests below rely on it being at -1.
        status = lua_pcall(L, 0, 1, 0);
    }
    if (status != LUA_OK) {
        say(c, TARN_FINDING_ERROR, "custom_stages.lua: %s", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
    } else if (lua_type(L, -1) != LUA_TTABLE) {
        say(c, TARN_FINDING_ERROR, "custom_stages.lua: it returns no table of definitions");
    } else {
        // Definitions in name order, so that the findings do not follow the table's hashing.
        std::vector<std::string> codes;
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // The key's type is tested before lua_tostring, which would turn a numeric key into a
            // string in place and confuse lua_next. The pop then drops the value and leaves the
            // key for the next step.
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE) codes.emplace_back(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        std::sort(codes.begin(), codes.end());
        for (const std::string &code : codes) {
            c.sum->stages++;
            raw_field(L, -1, code.c_str());
            check_stage(c, L, code);
            lua_pop(L, 1);
        }
    }
    // Restores the height from before the load, whichever branch ran.
    lua_settop(L, top);
    tarn_script_destroy(script);
}

// The cast is needed because isalnum is undefined for negative values, which bytes above 127 can
// be where char is signed.
bool ident_char(char ch) { return isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// Every use of tarn.<module>[.<function>] outside "--" comments is looked up in the API table.
void scan_api(checker &c, const std::string &rel, const char *text, size_t n) {
    if (n > scan_bytes) n = scan_bytes;
    int warned = 0;
    for (size_t i = 0; i < n && warned < api_warnings_max; i++) {
        if (text[i] == '-' && i + 1 < n && text[i + 1] == '-') {
            while (i < n && text[i] != '\n') i++;
            continue;
        }
        // The length test comes first so that memcmp does not read past the end of the text.
        if (n - i < 5 || memcmp(text + i, "tarn.", 5) != 0) continue;
        // Keeps longer names and fields of other tables out: in "mytarn.x" and "a.tarn.x" the
        // match is not the engine's table.
        if (i > 0 && (ident_char(text[i - 1]) || text[i - 1] == '.')) continue;
        size_t j = i + 5, m0 = j;
        while (j < n && ident_char(text[j])) j++;
        std::string module(text + m0, std::min(j - m0, ident_max));
        std::string fn;
        // The dot counts only with a name after it, so "tarn.ab..x" is checked for the module
        // alone.
        if (j + 1 < n && text[j] == '.' && ident_char(text[j + 1])) {
            size_t f0 = ++j;
            while (j < n && ident_char(text[j])) j++;
            fn.assign(text + f0, std::min(j - f0, ident_max));
        }
        // The loop's own step then lands on the first character not yet read. For "tarn.ab.cd(" at
        // 0, j ends at 10, i becomes 9 and the scan goes on at the bracket.
        i = j - 1;
        if (module.empty() || module == "gate") continue;
        std::string path = "tarn." + module;
        // The function is looked up only when its module is known, so one use gives at most one
        // warning. Repeated uses are each reported, up to the cap.
        if (!tarn_api_table(path.c_str())) {
            say(c, TARN_FINDING_WARNING, "%s: %s is not in the engine's API (--dump-api lists it)", rel.c_str(), path.c_str());
            warned++;
        } else if (!fn.empty() && !tarn_api_has(path.c_str(), fn.c_str())) {
            say(c, TARN_FINDING_WARNING, "%s: %s.%s is not in the engine's API (--dump-api lists it)", rel.c_str(),
                path.c_str(), fn.c_str());
            warned++;
        }
    }
}

void check_lua_files(checker &c) {
    // An empty state without libraries, used to compile and not to run anything. If it cannot be
    // created, the syntax check is left out and the API scan still takes place.
    lua_State *bare = luaL_newstate();
    for (size_t i = 0; i < c.files.size(); i++) {
        const std::string rel = c.files[i].path;
        if (!ends_with(rel, ".lua")) continue;
        tarn_blob blob{};
        if (!read_text(c, rel, &blob)) {
            say(c, TARN_FINDING_ERROR, "%s: cannot be read", rel.c_str());
            continue;
        }
        if (bare) {
            std::string chunk = "=" + rel;
            if (luaL_loadbufferx(bare, blob.data, blob.length, chunk.c_str(), "t") != LUA_OK)
                say(c, TARN_FINDING_ERROR, "%s", lua_type(bare, -1) == LUA_TSTRING ? lua_tostring(bare, -1) : rel.c_str());
            // Drops the compiled chunk or the error message, so the stack does not grow from file
            // to file.
            lua_settop(bare, 0);
        }
        scan_api(c, rel, blob.data, blob.length);
        blob_free(&blob);
    }
    if (bare) lua_close(bare);
}

}  // namespace

// Answers 0 only when mod.bdat cannot be loaded, and 1 for any completed check, however many
// errors it found: callers must look at the summary's counts. A null summary is allowed, as is a
// null callback.
int tarn_mod_check(const char *folder, const char *engine_scripts, tarn_mod_check_summary *summary,
                   tarn_finding_fn finding, void *user) {
    tarn_mod_check_summary own{};
    if (!summary) summary = &own;
    *summary = {};
    checker c{folder ? folder : "", engine_scripts, summary, finding, user, {}, false};
    char path[1100], err[300] = "";
    snprintf(path, sizeof path, "%.1000s/mod.bdat", c.folder);
    // Loaded by its direct path because nothing is listed yet. A folder without it is not walked
    // at all.
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (!f) {
        say(c, TARN_FINDING_ERROR, "%s", err[0] ? err : "no mod.bdat: not a mod");
        return 0;
    }
    int s = bdat_section(f, "mod");
    char text[200];
    if (!bdat_text(f, s, "name", summary->name, sizeof summary->name)) summary->name[0] = 0;
    if (!summary->name[0]) say(c, TARN_FINDING_WARNING, "mod.bdat: no [mod] name: the directory's name is used");
    if (!bdat_text(f, s, "author", text, sizeof text) || !text[0]) say(c, TARN_FINDING_WARNING, "mod.bdat: no author");
    if (!bdat_text(f, s, "license", text, sizeof text) || !text[0])
        say(c, TARN_FINDING_WARNING, "mod.bdat: no license: say under which terms the mod is shared");
    if (bdat_rows(f, bdat_section(f, "credits")) <= 0)
        say(c, TARN_FINDING_WARNING,
            "mod.bdat: no [credits: what who license] rows: name the author of each work in the mod");
    bdat_free(f);

    // Must come before all the checks below, as each of them finds its files through this listing.
    tarn_mod_walk(c.folder, list_file, &c);
    summary->files = static_cast<uint32_t>(c.files.size());
    bool has_roster = find(c, "data/roster.bdat") != nullptr;
    classify(c, has_roster);
    if (has_roster) check_roster(c);
    if (find(c, "custom_stages.lua")) check_custom_stages(c);
    check_lua_files(c);
    // Has to come last: any of the checks before it can mark a file as used. These findings are
    // information and leave the warning count unchanged.
    for (const mod_file &m : c.files) {
        if (m.used) continue;
        summary->unused++;
        say(c, TARN_FINDING_INFO, "%s: at no path the engine reads and named by none of the mod's files (carried, not used)",
            m.path.c_str());
    }
    // Reported as information, so that sending this line does not alter the counts it prints.
    say(c, TARN_FINDING_INFO, "%s: %u files: %u stages, %u dancers, %u data files, %u scripts, %u textures, %u unused; %u errors, %u warnings",
        summary->name[0] ? summary->name : "(unnamed)", summary->files, summary->stages, summary->dancers,
        summary->data_files, summary->scripts, summary->textures, summary->unused, summary->errors, summary->warnings);
    return 1;
}

int tarn_model_check(const char *path, const tarn_clip_row *clip_rows, int clip_row_count, tarn_finding_fn finding,
                     void *user, int *slots_out) {
    // The check of a single model without a mod: the path also serves as the shown name, the slot
    // lines are on, and findings go straight to the caller's callback uncounted. The answer is 0
    // for an unusable model or any bad row.
    return model_check(path, path, clip_rows, clip_row_count, finding, user, slots_out, true);
}
