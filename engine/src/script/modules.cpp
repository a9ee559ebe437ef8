// Module tables, stage behaviours and character modules. The tables are built inside a protected
// call; the modules' answers are read with raw gets only (a script's metamethods never run here)
// and every number is checked to be an integer of the field's range before it is stored.
#include "script/modules.h"

#include <lua.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format/assets.h"
#include "script/bdat.h"
#include "script/bdat_lua.h"
#include "script/content.h"
#include "script/content_load.h"
#include "script/custom_stages.h"
#include "script/disc_params.h"
#include "script/mods.h"
#include "script/script.h"
#include "script/stages.h"
#include "util/core.h"

namespace {

// The order matches the index m in build_tables: 0 builds the characters' table and 1 the stages'.
// The names are keys in package.loaded, so tarn_modules_stages and tarn_modules_characters must
// require these same two words.
constexpr const char *module_names[] = {"character_modules", "stage_modules"};
// A name's position is its bit in a stage's module_bits and the module number stored in each of
// its parameters, so reordering the list changes what the stored values mean. The search in
// read_stage_modules runs over exactly 3 entries and must grow with the list.
constexpr const char *stage_module_names[] = {"panorama", "clear_fade", "clear_tier"};

// Leaves one value on the stack, nil included, which the caller has to pop, and returns its type.
// The index is made absolute first because pushing the name would shift a negative one by a slot.
int raw_field(lua_State *L, int index, const char *name) {
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    return lua_rawget(L, index);
}

// Answers by reading the whole file and dropping it, so a file that is there but cannot be read
// counts as absent. An empty path is false at once, which the custom stage lookup in build_tables
// relies on.
bool file_exists(const char *path) {
    tarn_blob b{};
    if (!path[0] || !blob_read_file(&b, path)) return false;
    blob_free(&b);
    return true;
}

void engine_path(const char *folder, const char *code, char *out, size_t size) {
    char lower[16], rel[64];
    tarn_lower_code(code, lower, sizeof lower);
    snprintf(rel, sizeof rel, "data/%s/%s.bdat", folder, lower);
    tarn_content_engine_path(rel, out, size);
}

// Lives on the C++ stack of tarn_modules_install and reaches build_tables as a light userdata, so
// it outlasts a Lua error raised in between.
struct build_job {
    const tarn_content *c;
    char err[300];
    // The file being read while its sections are pushed: a Lua error unwinds past its free, so
    // the caller frees it after the protected call.
    tarn_bdat *open;
};

// Lua copies the message when it is pushed, so a local buffer or job->err may be passed. lua_error
// does not return, but its C declaration does not say so; the endless loop after it is there to
// satisfy [[noreturn]] and is not reached.
[[noreturn]] void raise(lua_State *L, const char *message) {
    lua_pushstring(L, message);
    lua_error(L);
    for (;;) {
    }
}

// The dancer file's sections onto the slot's table (at index t).
void dancer_sections(lua_State *L, int t, const tarn_bdat *f, char *err) {
    for (int s = 0; s < bdat_sections(f); s++) {
        char name[64];
        bdat_section_name(f, s, name, sizeof name);
        // The "dancer" section's keys go straight into the slot, one by one, so a second file laid
        // over the first replaces only the keys it names. The other sections become sub-tables
        // under their own names.
        if (strcmp(name, "dancer") == 0) {
            if (!bdat_set_section(L, t, f, s, err, 300)) raise(L, err);
            continue;
        }
        if (!bdat_push_section(L, f, s, err, 300)) raise(L, err);
        // Setting the field replaces a whole sub-table: a dancer's own "spin" section drops its
        // base's "spin" rather than merging with it. The "effect" section is renamed because
        // read_character looks for it as "attack_effect".
        lua_setfield(L, t, strcmp(name, "effect") == 0 ? "attack_effect" : name);
    }
}

// Appends the "module" and "behaviour" sections to the slot's array part in file order and ignores
// the rest. That order is the list order read_stage_modules walks, and a script's stored list
// index counts in it.
void stage_sections(lua_State *L, int t, const tarn_bdat *f, char *err) {
    for (int s = 0; s < bdat_sections(f); s++) {
        char name[64];
        bdat_section_name(f, s, name, sizeof name);
        bool module = strcmp(name, "module") == 0;
        if (!module && strcmp(name, "behaviour") != 0) continue;
        if (!bdat_push_section(L, f, s, err, 300)) raise(L, err);
        if (module) {
            char text[64] = "";
            if (!bdat_text(f, s, "name", text, sizeof text) || !text[0]) {
                bdat_fail(f, bdat_item_line(f, s, 0), err, 300, "[module] without its name");
                raise(L, err);
            }
            // The module's name goes to element 1 of its own table, where read_stage_modules looks
            // for it. The index is -2 because the name now lies above the section table.
            lua_pushstring(L, text);
            lua_rawseti(L, -2, 1);
        }
        // The new entry goes after the last one: with two entries already in the slot, the length
        // is 2 and this one lands at 3. The call also pops the section table, leaving the stack as
        // it was before the section.
        lua_rawseti(L, t, static_cast<lua_Integer>(lua_rawlen(L, t)) + 1);
    }
}

bool has_module_section(const tarn_bdat *f) { return bdat_section(f, "module") >= 0 || bdat_section(f, "behaviour") >= 0; }

// A load that leaves a message becomes a Lua error. The file is noted in job->open before it is
// handed back, so an error while its sections are pushed still leaves it within reach of
// close_source. There is one such place, so a source must be closed before the next is loaded.
tarn_bdat *load_source(lua_State *L, build_job *job, const char *path) {
    tarn_bdat *f = bdat_load(path, job->err, 300);
    if (!f && job->err[0]) raise(L, job->err);
    job->open = f;
    return f;
}

// Clearing the pointer matters: tarn_modules_install calls this once more after the protected
// call, and a stale pointer would be freed twice.
void close_source(build_job *job) {
    bdat_free(job->open);
    job->open = nullptr;
}

// Builds one table per kind, keyed by code, and puts it in package.loaded, where require finds it
// without searching for a file. A base dancer's file is laid down first, then the fields that must
// not be inherited are removed, then the dancer's own file goes on top. Changing that order would
// either wipe the dancer's own values or leak the base's.
int build_tables(lua_State *L) {
    auto *job = static_cast<build_job *>(lua_touserdata(L, 1));
    const tarn_content *c = job->c;
    lua_getglobal(L, LUA_LOADLIBNAME);
    raw_field(L, -1, "loaded");
    int loaded = lua_gettop(L);
    if (!lua_istable(L, loaded)) raise(L, "package.loaded is not a table");
    // Cleared after the base's file is merged, whether or not the dancer's own file gives them, so
    // a dancer that names no "scale" ends up with none instead of its base's.
    static const char *base_only[] = {"name",   "select_name", "author", "needs_unlock", "needs_clear",
                                      "sets_unlock", "stage",  "rules",  "scale",        "costumes",
                                      "model",  "model_b",     "unit",   "skinning",     "clips"};
    // Cleared only when the dancer's own file names a "model", since these go with the body. A
    // dancer without one keeps its base's "dangle" and "props"; with one, it has only those its
    // own file lists.
    static const char *body_only[] = {"dangle", "spin", "palette_swap", "companion", "props", "couple"};
    char path[1200], base_path[1200];
    for (int m = 0; m < 2; m++) {
        lua_newtable(L);
        int all = lua_gettop(L);
        int slots = m == 0 ? 64 : c->stage_count;
        // Characters have 64 slots, and slots with an empty code are skipped. Stages stop at
        // stage_count or 21, whichever is smaller.
        for (int i = 0; i < slots && i < (m == 0 ? 64 : 21); i++) {
            const char *code = m == 0 ? c->characters[i].code : c->stages[i].code;
            if (!code[0]) continue;
            lua_newtable(L);
            // An absolute index, so it stays right while sections and strings are pushed above it,
            // and lua_settop(L, t) can drop everything above the slot's table in one step.
            int t = lua_gettop(L);
            engine_path(m == 0 ? "dancers" : "stages", code, path, sizeof path);
            if (m == 0) {
                const tarn_character_def &d = c->characters[i];
                if (d.base_code[0]) {
                    engine_path("dancers", d.base_code, base_path, sizeof base_path);
                    if (file_exists(base_path)) {
                        tarn_bdat *b = load_source(L, job, base_path);
                        dancer_sections(L, t, b, job->err);
                        close_source(job);
                    }
                    // The dancer's own file is opened here just to see whether it names a model,
                    // and closed again. Its sections are read further down, since the clearing
                    // that depends on this answer has to come before them.
                    bool own_model = false;
                    if (file_exists(path)) {
                        tarn_bdat *own = load_source(L, job, path);
                        int ds = bdat_section(own, "dancer");
                        own_model = ds >= 0 && bdat_has(own, ds, "model");
                        close_source(job);
                    }
                    for (const char *k : base_only) {
                        lua_pushnil(L);
                        lua_setfield(L, t, k);
                    }
                    for (const char *k : body_only)
                        if (own_model) {
                            lua_pushnil(L);
                            lua_setfield(L, t, k);
                        }
                    // Written before the dancer's own file is merged, so a "mirror_as" in that
                    // file wins over the base's code.
                    lua_pushstring(L, d.base_code);
                    lua_setfield(L, t, "mirror_as");
                }
                if (file_exists(path)) {
                    tarn_bdat *f = load_source(L, job, path);
                    dancer_sections(L, t, f, job->err);
                    close_source(job);
                }
            } else {
                if (!file_exists(path)) {
                    char data[600];
                    // With no engine file, the custom stage definitions are asked for one. The
                    // path is emptied first so that a failed lookup makes the next file_exists
                    // answer false, and the slot then stays an empty table, which reads as a stage
                    // with no modules.
                    path[0] = 0;
                    tarn_custom_stage_push_defs(L);
                    if (raw_field(L, -1, code) == LUA_TTABLE && raw_field(L, -1, "data") == LUA_TSTRING) {
                        // The text is copied out before the stack is cut back, because Lua may
                        // collect a string once nothing refers to it, and the pointer would then
                        // dangle.
                        snprintf(data, sizeof data, "%s", lua_tostring(L, -1));
                        lua_settop(L, t);
                        char resolved[TARN_CUSTOM_PATH];
                        if (tarn_custom_stage_path(L, code, data, resolved, sizeof resolved))
                            snprintf(path, sizeof path, "%s", resolved);
                    }
                    lua_settop(L, t);
                }
                if (file_exists(path)) {
                    tarn_bdat *f = load_source(L, job, path);
                    if (has_module_section(f)) stage_sections(L, t, f, job->err);
                    close_source(job);
                }
            }
            lua_setfield(L, all, code);
        }
        // Each table is published as soon as it is complete, so an error while the stages are
        // built leaves "character_modules" installed and "stage_modules" not replaced.
        lua_setfield(L, loaded, module_names[m]);
    }
    return 0;
}

// Reading a module's answers: the context names where a bad value sits.
struct rd {
    lua_State *L;
    char ctx[96];
    // Once set, later problems in the same reader are not logged, so one bad value gives one
    // message. sub passes it up from the inner reader.
    bool failed = false;

    // Returns false so that a reader can log and leave in a single return statement.
    bool fail(const char *key, const char *why) {
        if (!failed) tarn_log_at(TARN_LOG_ERROR, "content: %s.%s: %s\n", ctx, key, why);
        failed = true;
        return false;
    }

    // The value t[key] pushed; its type.
    int get(int t, const char *key) { return raw_field(L, t, key); }

    // An absent key is no error and leaves *out as it was, so the caller's default stands. The
    // type is tested first because lua_tointegerx would also convert a numeric string such as "5".
    // A float with a whole value passes: 3.0 is stored as 3, while 2.5 and 2147483648 are refused.
    bool integer(int t, const char *key, int32_t *out) {
        int type = get(t, key);
        bool ok = true;
        if (type != LUA_TNIL) {
            int isint = 0;
            lua_Integer v = type == LUA_TNUMBER ? lua_tointegerx(L, -1, &isint) : 0;
            if (!isint || v < INT32_MIN || v > INT32_MAX)
                ok = fail(key, "an integer is required");
            else
                *out = static_cast<int32_t>(v);
        }
        lua_pop(L, 1);
        return ok;
    }

    // Absent leaves *out alone, as with integer. A number is refused, so 0 and 1 do not stand in
    // for false and true.
    bool boolean(int t, const char *key, uint8_t *out) {
        int type = get(t, key);
        bool ok = true;
        if (type == LUA_TBOOLEAN)
            *out = lua_toboolean(L, -1) ? 1 : 0;
        else if (type != LUA_TNIL)
            ok = fail(key, "a boolean is required");
        lua_pop(L, 1);
        return ok;
    }

    // present: 1 when a text was read, 0 when absent.
    bool text(int t, const char *key, char *buf, size_t size, int *present = nullptr) {
        // A text longer than the buffer is cut to size - 1 characters without an error. Absent
        // leaves the buffer untouched, while a wrong type empties it, and present tells an absent
        // text from an empty one.
        int type = get(t, key);
        bool ok = true;
        if (present) *present = 0;
        if (type == LUA_TSTRING) {
            snprintf(buf, size, "%s", lua_tostring(L, -1));
            if (present) *present = 1;
        } else if (type != LUA_TNIL) {
            buf[0] = 0;
            ok = fail(key, "a string is required");
        }
        lua_pop(L, 1);
        return ok;
    }

    bool code(int t, const char *key, char *buf) {
        // The local buffer is larger than a code so that a long one is seen and refused instead of
        // being silently cut: "ABCDEFG" fits the 8 bytes with its terminator, "ABCDEFGH" fails.
        char text8[64] = "";
        int present = 0;
        if (!text(t, key, text8, sizeof text8, &present)) return false;
        if (!present) return true;
        if (strlen(text8) > 7) return fail(key, "at most 7 characters");
        snprintf(buf, 8, "%s", text8);
        return true;
    }

    // Stores the word's position in the list, so the lists' order is part of the stored data: with
    // "none", "far", "both", the text "both" stores 2. An absent key keeps the value already
    // there.
    bool choice(int t, const char *key, const char *const *words, int count, uint8_t *out, const char *message) {
        char w[32] = "";
        int present = 0;
        if (!text(t, key, w, sizeof w, &present)) return false;
        if (!present) return true;
        for (int i = 0; i < count; i++)
            if (strcmp(w, words[i]) == 0) {
                *out = static_cast<uint8_t>(i);
                return true;
            }
        return fail(key, message);
    }

    // A list of at most count integers: the number read, -1 on error.
    int ints(int t, const char *key, int32_t *out, int count) {
        // Absent and an empty table both give 0; a caller that must tell them apart looks at the
        // type itself first.
        int type = get(t, key);
        int n = 0;
        if (type == LUA_TNIL) {
            lua_pop(L, 1);
            return 0;
        }
        if (type != LUA_TTABLE) {
            lua_pop(L, 1);
            fail(key, "a table is required");
            return -1;
        }
        lua_Unsigned len = lua_rawlen(L, -1);
        for (lua_Unsigned i = 1; i <= len; i++) {
            int et = lua_rawgeti(L, -1, static_cast<lua_Integer>(i));
            int isint = 0;
            lua_Integer v = et == LUA_TNUMBER ? lua_tointegerx(L, -1, &isint) : 0;
            lua_pop(L, 1);
            if (!isint || v < INT32_MIN || v > INT32_MAX) {
                lua_pop(L, 1);
                fail(key, "an integer is required");
                return -1;
            }
            // Entries past count are still checked and counted but not stored, so the test after
            // the loop sees the true length: five integers against a count of 4 fill out[0] to
            // out[3] and then fail. After -1 the output may be partly written.
            if (n < count) out[n] = static_cast<int32_t>(v);
            n++;
        }
        lua_pop(L, 1);
        if (n > count) {
            fail(key, "too many");
            return -1;
        }
        return n;
    }

    // Pushes t[key] when it is a table and answers its index; 0 when absent, -1 on error.
    int table(int t, const char *key) {
        // On success the table stays on the stack and the caller has to remove it; for 0 and -1
        // nothing is left behind.
        int type = get(t, key);
        if (type == LUA_TTABLE) return lua_gettop(L);
        lua_pop(L, 1);
        if (type == LUA_TNIL) return 0;
        fail(key, "a table is required");
        return -1;
    }
};

// An empty section is enough to set present. The early returns leave values on the stack, which is
// fine because sub, the caller, cuts it back.
bool read_dangle(rd &r, int t, tarn_character_def *d) {
    tarn_dangle &g = d->dangle;
    g.present = 1;
    int p = r.table(t, "pieces");
    if (p < 0) return false;
    if (p > 0) {
        lua_Unsigned n = lua_rawlen(r.L, p);
        if (n > 6) return r.fail("pieces", "too many rows");
        for (lua_Unsigned i = 1; i <= n; i++) {
            lua_rawgeti(r.L, p, static_cast<lua_Integer>(i));
            int32_t row[3];
            // A row must be a table of exactly 3 integers, and a bad element ends the inner loop.
            // The row is copied into the pieces only after the check, so a refused row is not
            // stored.
            bool ok = lua_istable(r.L, -1) && lua_rawlen(r.L, -1) == 3;
            for (int k = 0; ok && k < 3; k++) {
                lua_rawgeti(r.L, -1, k + 1);
                int isint = 0;
                lua_Integer v = lua_type(r.L, -1) == LUA_TNUMBER ? lua_tointegerx(r.L, -1, &isint) : 0;
                ok = isint && v >= INT32_MIN && v <= INT32_MAX;
                row[k] = static_cast<int32_t>(v);
                lua_pop(r.L, 1);
            }
            lua_pop(r.L, 1);
            if (!ok) return r.fail("pieces", "a row of the wrong size");
            // The third number is raised to at least 1, so a row of 4, 9, 0 is kept as 4, 9, 1.
            if (row[2] < 1) row[2] = 1;
            memcpy(g.pieces[g.piece_count++], row, sizeof row);
        }
        lua_pop(r.L, 1);
    }
    char floor[16] = "";
    static constexpr const char *kinds[] = {"pendulum", "tail", "spring"};
    if (!r.text(t, "floor", floor, sizeof floor) || !r.boolean(t, "wind", &g.wind) ||
        !r.choice(t, "kind", kinds, 3, &g.kind, "\"pendulum\", \"tail\" or \"spring\" is required"))
        return false;
    // Only the exact text "first" sets this; an absent key or another word gives 0 without an
    // error.
    g.floor_first = strcmp(floor, "first") == 0;
    return r.integer(t, "tip", &g.tip) && r.integer(t, "chain", &g.chain) && r.integer(t, "ref", &g.ref) &&
           r.integer(t, "wind_push", &g.wind_push) && r.integer(t, "wind_shift", &g.wind_shift);
}

// A list of tables, each read by `each` into element i.
template <typename F>
bool table_list(rd &r, int t, const char *key, int max, int32_t *count, F each) {
    // An absent list is a success with the count untouched. The count rises after each element is
    // fully read, so after a failure it covers only complete ones. A failure also leaves the stack
    // uneven, which tarn_modules_characters evens out after each character.
    int l = r.table(t, key);
    if (l <= 0) return l == 0;
    lua_Unsigned n = lua_rawlen(r.L, l);
    if (n > static_cast<lua_Unsigned>(max)) return r.fail(key, "too many");
    for (lua_Unsigned i = 1; i <= n; i++) {
        if (lua_rawgeti(r.L, l, static_cast<lua_Integer>(i)) != LUA_TTABLE) return r.fail(key, "tables are required");
        if (!each(lua_gettop(r.L), static_cast<int>(i - 1))) return false;
        lua_pop(r.L, 1);
        *count = static_cast<int32_t>(i);
    }
    lua_pop(r.L, 1);
    return true;
}

bool read_companion(rd &r, int t, tarn_character_def *d) {
    tarn_companion &c = d->companion;
    c.present = 1;
    static constexpr const char *modes[] = {"follow", "mirror"};
    if (!r.code(t, "rig", c.rig) || !r.choice(t, "mode", modes, 2, &c.mode, "\"follow\" or \"mirror\" is required") ||
        !r.integer(t, "entry", &c.entry) || !r.integer(t, "offset", &c.offset) ||
        !r.integer(t, "pair_clip", &c.pair_clip) || !r.integer(t, "pair_turn", &c.pair_turn) ||
        !r.integer(t, "release", &c.release))
        return false;
    // The type is looked at apart from ints because ints answers 0 both for an absent key and for
    // an empty table. Absent keeps the stored centres, while an empty or one-entry "home" must
    // fail.
    int type = r.get(t, "home");
    lua_pop(r.L, 1);
    if (type != LUA_TNIL) {
        int32_t home[2];
        int n = r.ints(t, "home", home, 2);
        if (n < 0) return false;
        if (n != 2) return r.fail("home", "player 1's and player 2's centres are required");
        c.home[0] = home[0];
        c.home[1] = home[1];
    }
    // The rows sit in the array part of the same table that holds the named fields above, so the
    // length counts rows only.
    lua_Unsigned n = lua_rawlen(r.L, t);
    if (n > 16) return r.fail("rows", "too many rows");
    for (lua_Unsigned i = 1; i <= n; i++) {
        if (lua_rawgeti(r.L, t, static_cast<lua_Integer>(i)) != LUA_TTABLE) return r.fail("rows", "tables are required");
        int e = lua_gettop(r.L);
        tarn_companion_row &row = c.rows[i - 1];
        if (!r.integer(e, "cmd", &row.cmd) || !r.integer(e, "clip", &row.clip) || !r.integer(e, "combo", &row.combo) ||
            !r.integer(e, "node", &row.node) || !r.integer(e, "cue", &row.cue) || !r.integer(e, "lift", &row.lift) ||
            !r.integer(e, "slide_x", &row.slide_x))
            return false;
        lua_pop(r.L, 1);
        c.row_count = static_cast<int32_t>(i);
    }
    return true;
}

// A sub-table read under its own context.
template <typename F>
bool sub(rd &r, int t, const char *key, F each) {
    // The inner reader's context gains the key, so a bad tip is logged as
    // "character_modules.<code>.dangle.tip". The outer context is cut at 80 characters to leave
    // room for the key in 96 bytes.
    int s = r.table(t, key);
    if (s <= 0) return s == 0;
    rd inner{r.L, {}};
    snprintf(inner.ctx, sizeof inner.ctx, "%.80s.%s", r.ctx, key);
    bool ok = each(inner, s);
    r.failed = r.failed || inner.failed;
    // Drops the sub-table and whatever the callback left above it, on success and on failure
    // alike.
    lua_settop(r.L, s - 1);
    return ok;
}

bool read_character(rd &r, int t, tarn_character_def *d) {
    static constexpr const char *swaps[] = {"none", "far", "both"};
    char author_path[1200];
    int n;
    // One chain of conditions: the first problem ends it, and what was read before stays in the
    // definition. For the integer lists, the comma expression stores the count and then yields
    // true, so an empty list with count 0 does not end the chain.
    bool ok = sub(r, t, "dangle", [&](rd &s, int i) { return read_dangle(s, i, d); }) &&
              table_list(r, t, "spin", 2, &d->spin_count,
                         [&](int e, int i) {
                             tarn_spin &s = d->spin[i];
                             return r.integer(e, "on", &s.on) && r.integer(e, "off", &s.off) &&
                                    r.integer(e, "node", &s.node) && r.integer(e, "rate", &s.rate);
                         }) &&
              table_list(r, t, "palette_swap", 8, &d->palette_swap_count,
                         [&](int e, int i) {
                             tarn_palette_swap &s = d->palette_swap[i];
                             return r.integer(e, "cmd", &s.cmd) && r.integer(e, "source", &s.source) &&
                                    r.integer(e, "target", &s.target);
                         }) &&
              (n = r.ints(t, "clip_start", d->clip_start, 4)) >= 0 && ((d->clip_start_count = n), true) &&
              sub(r, t, "camera_shake",
                  [&](rd &s, int i) {
                      d->has_camera_shake = 1;
                      return s.integer(i, "cmd", &d->camera_shake_cmd) && s.integer(i, "amount", &d->camera_shake_amount);
                  }) &&
              sub(r, t, "stand",
                  [&](rd &s, int i) { return s.integer(i, "x", &d->stand_x) && s.integer(i, "y", &d->stand_y); }) &&
              sub(r, t, "couple",
                  [&](rd &s, int i) {
                      d->has_couple = 1;
                      return s.integer(i, "marker_x", &d->couple_marker_x) &&
                             s.integer(i, "dance_view_x", &d->couple_dance_view_x) &&
                             s.integer(i, "partner_x", &d->couple_partner_x) &&
                             s.integer(i, "pair_shift", &d->couple_pair_shift);
                  }) &&
              sub(r, t, "special",
                  [&](rd &s, int i) {
                      d->has_special = 1;
                      return s.integer(i, "ready_anim", &d->special_ready_anim) &&
                             s.integer(i, "ready_clip", &d->special_ready_clip) &&
                             s.integer(i, "raise", &d->special_raise);
                  }) &&
              sub(r, t, "result_shot",
                  [&](rd &s, int i) {
                      return s.integer(i, "clip", &d->result_shot_clip) &&
                             s.choice(i, "swap", swaps, 3, &d->result_shot_swap, "\"none\", \"far\" or \"both\" is required");
                  }) &&
              r.code(t, "stage", d->stage_code) && r.code(t, "rules", d->rules_code) &&
              r.text(t, "select_name", d->select_name, sizeof d->select_name) &&
              r.text(t, "author", d->author, sizeof d->author) &&
              r.text(t, "name", d->name, sizeof d->name) && r.integer(t, "sets_unlock", &d->sets_unlock) &&
              r.integer(t, "needs_unlock", &d->needs_unlock) && r.integer(t, "needs_clear", &d->needs_clear) &&
              sub(r, t, "attack_effect",
                  [&](rd &s, int i) {
                      int present = 0;
                      if (!s.text(i, "script", d->attack_effect, sizeof d->attack_effect, &present)) return false;
                      // An attack effect without a module name is an error, whether "script" is
                      // absent or empty; leaving out the whole "attack_effect" table is allowed.
                      return present && d->attack_effect[0] ? true : s.fail("script", "the effect's module name is required");
                  }) &&
              sub(r, t, "target",
                  [&](rd &s, int i) {
                      int32_t head[3] = {0, 0, 0};
                      int hn = 0;
                      bool k = s.boolean(i, "beam_ground", &d->target_beam_ground) &&
                               s.boolean(i, "squash_companion", &d->target_squash_companion) &&
                               s.integer(i, "prop_scale_add", &d->target_prop_scale_add) &&
                               s.integer(i, "squash_floor", &d->target_squash_floor) &&
                               (hn = s.ints(i, "head_offset", head, 3)) >= 0;
                      // Either no numbers or all three: two would fail. With none given, the zeros
                      // in head are what gets stored.
                      if (k && hn != 0 && hn != 3) k = s.fail("head_offset", "3 integers are required");
                      if (k) memcpy(d->target_head_offset, head, sizeof head);
                      return k;
                  }) &&
              (n = r.ints(t, "cue_dview_off", d->cue_dview_off, 4)) >= 0 && ((d->cue_dview_off_count = n), true) &&
              r.integer(t, "signature_row", &d->signature_row) && r.integer(t, "aim_plus_scale", &d->aim_plus_scale) &&
              r.integer(t, "steal_clip", &d->steal_clip) && r.integer(t, "announce_p2", &d->announce_p2) &&
              r.code(t, "mirror_as", d->mirror_as);
    if (!ok) return false;
    // The key has two meanings by type: an integer goes to ending and a text to ending_movie.
    // Other types, floats included, are passed over without an error.
    const int ending = r.get(t, "ending");
    if (ending == LUA_TNUMBER && lua_isinteger(r.L, -1)) d->ending = static_cast<int32_t>(lua_tointeger(r.L, -1));
    // A text names the dancer's ending movie (a name that does not fit is left empty).
    if (ending == LUA_TSTRING) {
        size_t n = 0;
        const char *name = lua_tolstring(r.L, -1, &n);
        // The name is copied only when it fits with its terminator, which is why n must be below
        // the buffer's size and n + 1 bytes are copied.
        if (name && n < sizeof d->ending_movie) memcpy(d->ending_movie, name, n + 1);
    }
    lua_pop(r.L, 1);
    int32_t pair[2];
    if ((n = r.ints(t, "loading_name_x", pair, 2)) < 0) return false;
    if (n == 2) memcpy(d->loading_name_x, pair, sizeof pair);
    // As with "home", the type is taken first so that an empty list is refused rather than read as
    // absent. The second number is a count and must be above 0.
    int type = r.get(t, "special_voice");
    lua_pop(r.L, 1);
    if (type != LUA_TNIL) {
        if ((n = r.ints(t, "special_voice", pair, 2)) < 0) return false;
        if (n != 2 || pair[1] <= 0) return r.fail("special_voice", "the first cue and the count are required");
        memcpy(d->special_voice, pair, sizeof pair);
    }
    int props = r.table(t, "props");
    if (props < 0) return false;
    if (props > 0) {
        // Only the presence of "props" is recorded here; the table's contents are not read.
        d->has_props = 1;
        lua_pop(r.L, 1);
    }
    if (!sub(r, t, "companion", [&](rd &s, int i) { return read_companion(s, i, d); })) return false;
    // The author is settled here, over the value the chain above read. When the key is absent, the
    // author comes from the mod holding the dancer's file, or is "" when no mod holds it. An
    // author given as an empty text counts as present and stays empty.
    char author[64] = "";
    int present = 0;
    if (!r.text(t, "author", author, sizeof author, &present)) return false;
    if (!present) {
        char lower[16], rel[64];
        tarn_lower_code(d->code, lower, sizeof lower);
        snprintf(rel, sizeof rel, "data/dancers/%s.bdat", lower);
        snprintf(author, sizeof author, "%s", tarn_modfiles_author_of(rel));
        (void)author_path;
    }
    snprintf(d->author, sizeof d->author, "%.47s", author);
    return true;
}

struct stage_job {
    tarn_content *c;
    int result;
};

// One stage's module list at the index into the slot; false after the first (logged) problem.
// Parameter values go through the disc descriptors with the base stage's overlay and disc bytes.
bool read_stage_modules(lua_State *L, int list, tarn_stage_def *st, tarn_assets *assets, int base_id,
                        const tarn_stage_def *base) {
    char ctx[40];
    snprintf(ctx, sizeof ctx, "stage_modules.%s", st->code);
    auto fail = [&](const char *name, const char *why) {
        tarn_log_at(TARN_LOG_ERROR, "content: %s.%s: %s\n", ctx, name, why);
        return false;
    };
    lua_Unsigned n = lua_rawlen(L, list);
    for (lua_Unsigned i = 1; i <= n; i++) {
        int type = lua_rawgeti(L, list, static_cast<lua_Integer>(i));
        int e = lua_gettop(L);
        // An entry with a text "script" is a behaviour, not a built-in module. Its name is kept
        // with its 1-based place in the list, counting modules too: a script after one module has
        // index 2. Once 8 are stored, further ones are passed over.
        if (type == LUA_TTABLE && raw_field(L, e, "script") == LUA_TSTRING) {
            if (st->script_count < 8) {
                snprintf(st->scripts[st->script_count], sizeof st->scripts[0], "%.47s", lua_tostring(L, -1));
                st->script_list_index[st->script_count++] = static_cast<int32_t>(i);
            }
            lua_settop(L, e - 1);
            continue;
        }
        lua_settop(L, e);
        // An entry is either a bare text or a table with its name at element 1. Anything else
        // keeps "?", which matches no module and so ends in the unknown module error.
        char name[48] = "?";
        if (type == LUA_TSTRING)
            snprintf(name, sizeof name, "%s", lua_tostring(L, e));
        else if (type == LUA_TTABLE && lua_rawgeti(L, e, 1) == LUA_TSTRING)
            snprintf(name, sizeof name, "%s", lua_tostring(L, -1));
        lua_settop(L, e);
        int module = -1;
        for (int k = 0; k < 3; k++)
            if (strcmp(name, stage_module_names[k]) == 0) module = k;
        if (module < 0) return fail(name, "an unknown module");
        // One bit per module, by position: "panorama" and "clear_tier" together give 1 | 4 = 5.
        // Naming a module twice leaves the bits the same.
        st->module_bits |= 1u << module;
        if (type != LUA_TTABLE) {
            lua_settop(L, e - 1);
            continue;
        }
        lua_pushnil(L);
        while (lua_next(L, e) != 0) {
            // key at -2, value at -1
            if (lua_type(L, -2) != LUA_TSTRING || strcmp(lua_tostring(L, -2), "name") == 0) {
                lua_pop(L, 1);
                continue;
            }
            const char *key = lua_tostring(L, -2);
            if (st->param_count == 32) return fail(name, "too many parameters");
            // Pushes the resolved value above the raw one, and the checks below look at the
            // resolved value. That is why the loop ends by popping two, leaving just the key for
            // lua_next.
            tarn_disc_params_push(L, -1, assets, st->code, base_id, base);
            tarn_stage_param &p = st->params[st->param_count];
            memset(&p, 0, sizeof p);
            p.module = static_cast<uint8_t>(module);
            snprintf(p.name, sizeof p.name, "%.19s", key);
            int vt = lua_type(L, -1);
            bool ok = true;
            // Stricter than rd::integer: lua_isinteger accepts only Lua's integer subtype, so 2.0
            // is refused here.
            if (vt == LUA_TNUMBER && lua_isinteger(L, -1)) {
                lua_Integer v = lua_tointeger(L, -1);
                ok = v >= INT32_MIN && v <= INT32_MAX;
                p.values[0] = static_cast<int32_t>(v);
                p.count = 1;
            } else if (vt == LUA_TBOOLEAN) {
                p.values[0] = lua_toboolean(L, -1) ? 1 : 0;
                p.count = 1;
            } else if (vt == LUA_TTABLE) {
                lua_Unsigned len = lua_rawlen(L, -1);
                for (lua_Unsigned k = 1; ok && k <= len; k++) {
                    int it = lua_rawgeti(L, -1, static_cast<lua_Integer>(k));
                    ok = it == LUA_TNUMBER && lua_isinteger(L, -1) && lua_tointeger(L, -1) >= INT32_MIN &&
                         lua_tointeger(L, -1) <= INT32_MAX;
                    // The bound protects the 12-place values array; a longer list is still walked
                    // to check its entries and is then refused below.
                    if (ok && k <= 12) p.values[p.count++] = static_cast<int32_t>(lua_tointeger(L, -1));
                    lua_pop(L, 1);
                }
                if (ok && len > 12) {
                    st->param_count++;
                    return fail(name, "at most 12 values");
                }
            } else {
                ok = false;
            }
            if (!ok) return fail(name, "an integer, a boolean or a list of integers is required");
            st->param_count++;
            lua_pop(L, 2);
        }
        lua_settop(L, e - 1);
    }
    return true;
}

}  // namespace

// Returns 1 when both tables were built. It has to run before tarn_modules_stages and
// tarn_modules_characters for their require calls to find these tables.
int tarn_modules_install(tarn_script *script, const tarn_content *c) {
    lua_State *L = tarn_script_state(script);
    if (!L || !c) return 0;
    int top = lua_gettop(L);
    build_job job{c, {}, nullptr};
    tarn_script_rearm(L);
    lua_pushcfunction(L, build_tables);
    lua_pushlightuserdata(L, &job);
    int status = lua_pcall(L, 1, 0, 0);
    // Frees the file an error left open. It must follow the protected call, since the error jumps
    // straight out of build_tables past its own close_source calls.
    close_source(&job);
    if (status != LUA_OK) {
        // An error value need not be a string, and lua_tostring gives null for a table, which must
        // not reach the log's %s.
        const char *m = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)";
        tarn_log_at(TARN_LOG_ERROR, "content: %s\n", m);
    }
    lua_settop(L, top);
    return status == LUA_OK;
}

// A bad stage costs only its own behaviours: the loop goes on and the result is still 1. It is 0
// only when there is no state or content, or the module table cannot be required.
int tarn_modules_stages(tarn_script *script, tarn_content *c) {
    lua_State *L = tarn_script_state(script);
    if (!L || !c) return 0;
    int top = lua_gettop(L);
    if (!tarn_script_require(script, "stage_modules")) {
        lua_settop(L, top);
        return 0;
    }
    int mods = lua_gettop(L);
    tarn_assets *assets = tarn_content_load_assets();
    for (int i = 0; i < c->stage_count && i < 21; i++) {
        tarn_stage_def *st = &c->stages[i];
        if (!st->code[0]) continue;
        int mark = tarn_assets_mark(assets);
        // The stage's own index stands in when base is out of range or points at an empty slot: a
        // base of -1 for stage 5 gives 5. The index into the stages below is therefore within
        // range.
        int base_id = st->base >= 0 && st->base < 21 && c->stages[st->base].code[0] ? st->base : i;
        // The overlays the parameters read stay open for the whole stage and go with the mark.
        tarn_disc_params_hold(1);
        if (lua_istable(L, mods) && raw_field(L, mods, st->code) == LUA_TTABLE) {
            if (!read_stage_modules(L, lua_gettop(L), st, assets, base_id, &c->stages[base_id])) {
                tarn_log_at(TARN_LOG_ERROR, "content: stage %s: its behaviours are left out\n", st->code);
                // Zeroing the bits and counts is enough to discard a half-read list, since the
                // arrays are filled and meant to be read only up to those counts.
                st->module_bits = 0;
                st->param_count = 0;
                st->script_count = 0;
            }
        }
        tarn_disc_params_hold(0);
        lua_settop(L, mods);
        // The order matters: the hold is ended before the assets taken since the mark are
        // released, so nothing is held past its release.
        tarn_assets_release_since(assets, mark);
    }
    lua_settop(L, top);
    return 1;
}

// Unlike the stages, the first bad character ends the loop and the result is 0; the characters
// read before it keep their values.
int tarn_modules_characters(tarn_script *script, tarn_content *c) {
    lua_State *L = tarn_script_state(script);
    if (!L || !c) return 0;
    int top = lua_gettop(L);
    if (!tarn_script_require(script, "character_modules")) {
        lua_settop(L, top);
        return 0;
    }
    int mods = lua_gettop(L);
    bool ok = true;
    for (int i = 0; ok && i < 64; i++) {
        tarn_character_def *d = &c->characters[i];
        if (!d->code[0]) continue;
        if (lua_istable(L, mods) && raw_field(L, mods, d->code) == LUA_TTABLE) {
            rd r{L, {}};
            snprintf(r.ctx, sizeof r.ctx, "character_modules.%s", d->code);
            ok = read_character(r, lua_gettop(L), d);
        }
        // Restores the stack to the module table after each character, including values that a
        // failed read left behind.
        lua_settop(L, mods);
    }
    lua_settop(L, top);
    return ok ? 1 : 0;
}
