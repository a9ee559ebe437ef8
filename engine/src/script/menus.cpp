// The data-file cache and the script-driven menus. The cache's 96 slots are filled in order; once
// they are full, a new parse takes the last slot and the parse it held is kept aside in a list
// searched by path, so that every parse handed out lives until the reset and no path is parsed
// twice between resets.
#include "script/menus.h"

#include <lua.hpp>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "game/fe.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

// A null file is cached like any other result, so a path whose load gave nothing is not tried
// again until the reset.
struct cache_slot {
    char path[1200];
    tarn_bdat *file;
};

// A parse pushed out of the slots: still handed out, found again by its path.
struct kept_parse {
    // Heap copy owned by this entry and freed in the reset, because the slot's own path buffer is
    // reused at once.
    char *path;
    tarn_bdat *file;
};

cache_slot slots[TARN_DATA_FILE_SLOTS];
int slot_count;
kept_parse *kept;
int kept_count, kept_cap;

int has_rows_depth;  // nesting of has_rows, shared by conditions and script contexts
// Each holds 0 or 1, which tarn_menu_bluetooth_state relies on when it packs the two into one
// number.
uint8_t bt_tells, bt_now;

// An art of 255 stands for no art, and tarn_script_menu_rows then demands a label for the row.
struct action_word {
    const char *word;
    uint8_t code;
    uint8_t art;
};

// "script" is missing here on purpose of the flow: tarn_script_menu_rows handles that word before
// the lookup, and a script that answers "script" gets -1 from tarn_script_menu_action.
constexpr action_word actions[] = {
    {"ladder", 1, 0},      {"versus", 2, 1},  {"practice", 3, 2}, {"option", 5, 3},      {"dance_view", 4, 4},
    {"menu", 5, 255},      {"back", 6, 255},  {"sound", 7, 255},  {"game", 8, 255},      {"saves", 9, 255},
    {"manual", 14, 255},   {"pc_settings", 10, 255}, {"page", 12, 255}, {"controls", 13, 255},
};

constexpr const char *condition_help =
    "a condition: [not] two_pads, any_cleared, all_unlocked, disc_options, tells_bluetooth, bluetooth or has_rows "
    "<list>";

// Used to probe for optional extension files, so an absent one neither takes a cache slot nor
// reaches bdat_load. A directory of that name does not count.
bool exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Hands ownership of the slot's parse to the kept list. The parse itself does not move, so
// pointers already given to callers stay good; the kept array may move when it grows (32, 64, 128
// entries) because no pointer into it leaves this file.
void keep_aside(cache_slot &s) {
    if (kept_count == kept_cap) {
        int cap = kept_cap ? kept_cap * 2 : 32;
        auto *grown = static_cast<kept_parse *>(tarn_realloc(kept, sizeof(kept_parse) * (size_t)cap));
        if (!grown) tarn_fatal("menu: out of memory keeping a parsed file\n");
        kept = grown;
        kept_cap = cap;
    }
    size_t n = strlen(s.path) + 1;
    char *path = static_cast<char *>(tarn_alloc(n));
    if (!path) tarn_fatal("menu: out of memory keeping a parsed file\n");
    memcpy(path, s.path, n);
    kept[kept_count++] = {path, s.file};
    // Leaves the parse with a single owner, so the reset cannot free it twice; load_path then
    // stores the new parse here.
    s.file = nullptr;
}

// The parse of the file at this full path, through the cache.
const tarn_bdat *load_path(const char *path) {
    // Paths are compared as exact strings, so two spellings of one file would count as two files.
    for (int i = 0; i < slot_count; i++)
        if (strcmp(slots[i].path, path) == 0) return slots[i].file;
    for (int i = 0; i < kept_count; i++)
        if (strcmp(kept[i].path, path) == 0) return kept[i].file;
    char err[300];
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (err[0]) tarn_log_at(TARN_LOG_ERROR, "menu: %s\n", err);
    cache_slot *s;
    if (slot_count < TARN_DATA_FILE_SLOTS) {
        s = &slots[slot_count++];
    } else {
        // With 96 slots in use, the 97th file pushes the 96th into the kept list and the 98th
        // pushes out the 97th. The earlier slots stay put and slot_count stays at its limit.
        s = &slots[TARN_DATA_FILE_SLOTS - 1];
        keep_aside(*s);
    }
    // The callers build their paths in buffers of this same size, so nothing is cut here and the
    // later strcmp matches.
    snprintf(s->path, sizeof s->path, "%s", path);
    s->file = f;
    return f;
}

const tarn_bdat *load_relative(const char *relative) {
    char path[1200];
    tarn_engine_file(relative, path, sizeof path);
    return load_path(path);
}

const tarn_bdat *load_in(const char *folder, const char *name) {
    if (!name) return nullptr;
    char relative[96];
    snprintf(relative, sizeof relative, "%s/%s.bdat", folder, name);
    return load_relative(relative);
}

bool equal(const char *a, const char *b) { return strcmp(a, b) == 0; }

const action_word *find_action(const char *word) {
    if (!word) return nullptr;
    for (const action_word &a : actions)
        if (equal(a.word, word)) return &a;
    return nullptr;
}

// 1 when the named menu, built with these flags, has an available row that is not a back row.
int has_rows(const char *menu, const uint8_t *flags) {
    // Conditions can form a loop, since a menu's rows may ask has_rows about that same menu
    // through tarn_menu_condition. Calls entered at depths 0 to 3 build their rows; the fifth
    // nested one answers 0 and ends the recursion.
    if (!flags || has_rows_depth >= 4) return 0;
    tarn_menu_row rows[TARN_MENU_ROWS];
    has_rows_depth++;
    int n = tarn_script_menu_rows(nullptr, menu, flags, rows, TARN_MENU_ROWS, nullptr);
    has_rows_depth--;
    // A missing menu gives n = -1, so the loop does not run and the answer is 0.
    for (int i = 0; i < n; i++)
        if (rows[i].available && rows[i].action != TARN_MENU_BACK) return 1;
    return 0;
}

void copy_text(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

void log_row_error(const tarn_bdat *f, int section, const char *message) {
    char err[400] = "";
    bdat_fail(f, bdat_item_line(f, section, 0), err, sizeof err, message);
    tarn_log_at(TARN_LOG_ERROR, "menu: %s\n", err);
}

// The has_rows function of a script's ctx: the two flag bytes are its upvalues.
int ctx_has_rows(lua_State *L) {
    // Raises a Lua error when the argument is not a string, before has_rows touches the depth
    // counter, so the count stays balanced.
    const char *menu = luaL_checkstring(L, 1);
    // The flags travel as integer upvalues rather than as a pointer, so a script that keeps this
    // function beyond the run does not reach into a dead C stack frame.
    uint8_t flags[2] = {static_cast<uint8_t>(lua_tointeger(L, lua_upvalueindex(1))),
                        static_cast<uint8_t>(lua_tointeger(L, lua_upvalueindex(2)))};
    lua_pushboolean(L, has_rows(menu, flags));
    return 1;
}

// Builds the ctx table and calls the module's function with it. It runs under the lua_pcall of
// tarn_script_menu_run, so errors raised while building the table are caught as well as those of
// the script. Argument 1 is the function, argument 2 the flags pointer.
int run_module(lua_State *L) {
    // Must be read before the stack is cut to one entry, which drops the pointer and leaves the
    // function directly below the new table for lua_call.
    const uint8_t *flags = static_cast<const uint8_t *>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    lua_createtable(L, 0, 3);
    lua_pushboolean(L, flags && flags[TARN_MENU_FLAG_TWO_PADS]);
    lua_setfield(L, -2, "two_pads");
    lua_pushboolean(L, flags && flags[TARN_MENU_FLAG_ANY_CLEARED]);
    lua_setfield(L, -2, "any_cleared");
    lua_pushinteger(L, flags ? flags[0] : 0);
    lua_pushinteger(L, flags ? flags[1] : 0);
    lua_pushcclosure(L, ctx_has_rows, 2);
    lua_setfield(L, -2, "has_rows");
    lua_call(L, 1, 1);
    return 1;
}

}  // namespace

// Parses the whole text as a signed number: "-0x10" gives -16, "010" gives 8 and "08" fails
// because 8 is no octal digit. Spaces, a plus sign or trailing characters fail too. On failure it
// returns 0 and leaves *value alone.
int tarn_data_number(const char *text, int64_t *value) {
    if (!text) return 0;
    const char *p = text;
    bool negative = *p == '-';
    if (negative) p++;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && p[1]) {
        // A lone "0" does not come here, since it has no second character, and is read as decimal.
        base = 8;
        p++;
    }
    // Rejects an empty text, a bare "-" and a bare "0x".
    if (!*p) return 0;
    uint64_t v = 0;
    for (; *p; p++) {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            return 0;
        // Tests for overflow before multiplying. With v = 922337203685477580 in base 10, a digit
        // of 7 still fits and 8 is refused. The bound applies to the magnitude, so the most
        // negative 64-bit value is refused as well.
        if (d >= base || v > (UINT64_C(0x7fffffffffffffff) - (uint64_t)d) / (uint64_t)base) return 0;
        v = v * (uint64_t)base + (uint64_t)d;
    }
    if (value) *value = negative ? -(int64_t)v : (int64_t)v;
    return 1;
}

const tarn_bdat *tarn_data_file(const char *name) { return load_in("data", name); }

const tarn_bdat *tarn_asset_file(const char *name) { return load_in("assets", name); }

const tarn_bdat *tarn_menu_file(const char *name) {
    if (!name) return nullptr;
    char menu[64];
    snprintf(menu, sizeof menu, "menus/%s", name);
    return load_in("data", menu);
}

// Collects the menu's own file, then the engine's extension, then those of the mods. Without the
// menu's own file the answer is 0, even if extensions exist. The list needs room for
// TARN_MENU_FILE_LIST entries, and a null name marks a file that is not from a mod.
int tarn_menu_files(const char *name, tarn_menu_file_entry *list) {
    if (!name || !list) return 0;
    const tarn_bdat *own = tarn_menu_file(name);
    if (!own) return 0;
    int n = 0;
    list[n++] = {own, nullptr};
    char relative[96], path[1200];
    snprintf(relative, sizeof relative, "data/menus/extend/%s.bdat", name);
    snprintf(path, sizeof path, "%s/%s", tarn_content_engine_scripts(), relative);
    if (exists(path))
        if (const tarn_bdat *f = load_path(path)) list[n++] = {f, nullptr};
    // Mods are visited from the highest index down, so when the list fills up it is the lowest
    // indexes that are left out.
    for (int i = tarn_modfiles_count() - 1; i >= 0 && n < TARN_MENU_FILE_LIST; i--) {
        snprintf(path, sizeof path, "%s/%s", tarn_modfiles_dir(i), relative);
        if (!exists(path)) continue;
        if (const tarn_bdat *f = load_path(path)) list[n++] = {f, tarn_modfiles_name(i)};
    }
    return n;
}

// Every tarn_bdat pointer handed out before this call dangles afterwards, so callers must fetch
// their files again by name.
void tarn_menu_files_reset(void) {
    for (int i = 0; i < slot_count; i++) {
        bdat_free(slots[i].file);
        slots[i].file = nullptr;
        slots[i].path[0] = 0;
    }
    slot_count = 0;
    for (int i = 0; i < kept_count; i++) {
        bdat_free(kept[i].file);
        tarn_free(kept[i].path);
    }
    tarn_free(kept);
    kept = nullptr;
    // A zero capacity together with the null array makes the next keep_aside start afresh at 32
    // entries.
    kept_count = kept_cap = 0;
}

// Returns the condition's truth, with an absent key counting as true. A malformed condition is
// logged, returns 0 and clears *ok; *ok is not written otherwise, so the caller must set it to 1
// first to tell "false" from "broken".
int tarn_menu_condition(const tarn_bdat *file, int section, const char *key, const uint8_t *flags, int all_unlocked,
                        uint8_t *ok) {
    if (!key || !bdat_has(file, section, key)) return 1;
    int count = bdat_count(file, section, key);
    // Zero filled, so words the list does not supply compare as empty strings.
    char words[3][32] = {};
    for (int i = 0; i < count && i < 3; i++) bdat_text_at(file, section, key, i, words[i], sizeof words[i]);
    int first = equal(words[0], "not") ? 1 : 0;
    const char *word = words[first];
    // Taken from the full count, not from the three words read, so extra words are noticed. "not
    // has_rows extras" gives 3 - 1 - 1 = 1 argument, found in words[2]; one more word gives 2 and
    // is refused. An empty list gives -1 and is refused too.
    int arguments = count - first - 1;
    // Stays at -1 when no known form matches, which keeps a malformed condition apart from a false
    // one, and keeps "not" from turning it into true.
    int answer = -1;
    if (arguments == 0) {
        if (equal(word, "two_pads"))
            answer = flags && flags[TARN_MENU_FLAG_TWO_PADS];
        else if (equal(word, "any_cleared"))
            answer = flags && flags[TARN_MENU_FLAG_ANY_CLEARED];
        else if (equal(word, "all_unlocked"))
            answer = all_unlocked != 0;
        else if (equal(word, "disc_options"))
            answer = tarn_content_get()->loaded && tarn_content_get()->frontend.has_options;
        else if (equal(word, "tells_bluetooth"))
            answer = bt_tells;
        else if (equal(word, "bluetooth"))
            answer = bt_now;
    } else if (arguments == 1 && equal(word, "has_rows") && !equal(words[first + 1], "?")) {
        answer = has_rows(words[first + 1], flags);
    }
    if (answer < 0) {
        char err[400] = "";
        bdat_fail(file, bdat_key_line(file, section, key), err, sizeof err, condition_help);
        tarn_log_at(TARN_LOG_ERROR, "menu: %s\n", err);
        if (ok) *ok = 0;
        return 0;
    }
    return first ? !answer : answer;
}

int tarn_script_menu_action(const char *word) {
    const action_word *a = find_action(word);
    return a ? a->code : -1;
}

// Returns the number of rows, or -1 when the name, flags or menu file is missing. One faulty row,
// or more rows than fit, empties the whole menu with 0 rather than showing part of it.
int tarn_script_menu_rows(void *, const char *name, const uint8_t *flags, tarn_menu_row *rows, int capacity,
                          char *title) {
    if (!name || !flags) return -1;
    const tarn_bdat *f = tarn_menu_file(name);
    if (!f) return -1;
    if (!rows) capacity = 0;
    int menu = bdat_section(f, "menu");
    if (title) {
        title[0] = 0;
        // The title buffer must hold at least 28 bytes.
        bdat_text(f, menu, "title", title, 28);
    }
    int n = 0;
    bool has_back = false;
    for (int s = bdat_section(f, "row"); s >= 0; s = bdat_section_next(f, s, "row")) {
        tarn_menu_row r{};
        r.art = 255;
        r.section = -1;
        char word[32] = "";
        bdat_text(f, s, "action", word, sizeof word);
        const char *error = nullptr;
        if (equal(word, "script")) {
            r.action = TARN_MENU_SCRIPT;
            // The section and the menu name in target are what tarn_script_menu_run uses to find
            // this row's script key again, which is why a script row's target is not read from the
            // menu or page keys below.
            r.section = s;
            copy_text(r.target, sizeof r.target, name);
            if (!bdat_has(f, s, "script")) error = "a script row needs script = <module>";
        } else if (const action_word *a = find_action(word)) {
            r.action = a->code;
            r.art = a->art;
            // A default that the row's own menu or page key can replace.
            if (equal(word, "option")) copy_text(r.target, sizeof r.target, "options");
        } else {
            error = "an unknown action";
        }
        if (!error) {
            if (r.action != TARN_MENU_SCRIPT) {
                bdat_text(f, s, "menu", r.target, sizeof r.target);
                bdat_text(f, s, "page", r.target, sizeof r.target);
            }
            // Own text takes the place of the art: a "versus" row with a label goes from art 1 to
            // 255.
            if (bdat_text(f, s, "label", r.label, sizeof r.label)) r.art = 255;
            if (r.action == TARN_MENU_OPEN && !r.target[0])
                error = "a menu row needs menu = <name>";
            else if (r.action == TARN_MENU_PAGE && !r.target[0])
                error = "a page row needs page = <name>";
            else if (r.art == 255 && !r.label[0])
                error = "a label is required";
        }
        if (error) {
            log_row_error(f, s, error);
            return 0;
        }
        uint8_t ok = 1;
        // Checked after the row's own errors, so a hidden row must still be well formed. A hidden
        // row is skipped before its available condition is evaluated, takes no room, and does not
        // count as the menu's back row.
        int visible = tarn_menu_condition(f, s, "visible", flags, 0, &ok);
        if (!ok) return 0;
        if (!visible) continue;
        r.available = static_cast<uint8_t>(tarn_menu_condition(f, s, "available", flags, 0, &ok));
        if (!ok) return 0;
        if (n >= capacity) {
            tarn_log_at(TARN_LOG_WARN, "menu: %s: more than %d rows\n", name, capacity);
            return 0;
        }
        if (r.action == TARN_MENU_BACK) has_back = true;
        rows[n++] = r;
    }
    char back[28];
    // Adds a closing back row whose label is the menu section's back value, unless a visible one
    // exists, the menu is "main", or the value is "false".
    if (!has_back && !equal(name, "main") && bdat_text(f, menu, "back", back, sizeof back) && !equal(back, "false")) {
        if (n >= capacity) {
            tarn_log_at(TARN_LOG_WARN, "menu: %s: more than %d rows\n", name, capacity);
            return 0;
        }
        tarn_menu_row r{};
        r.action = TARN_MENU_BACK;
        r.art = 255;
        r.available = 1;
        r.section = -1;
        copy_text(r.label, sizeof r.label, back);
        rows[n++] = r;
    }
    return n;
}

// Runs a script row and returns the action code it answers, or -1 on failure or an answer that
// names no action. When the answer is a table with a menu name, that name goes to menu_out, which
// must hold 24 bytes.
int tarn_script_menu_run(const tarn_menu_row *row, const uint8_t *flags, char *menu_out) {
    if (menu_out) menu_out[0] = 0;
    tarn_script *script = tarn_content_runtime();
    lua_State *L = tarn_script_state(script);
    if (!row || row->action != TARN_MENU_SCRIPT || !L) return -1;
    char module[64];
    if (!bdat_text(tarn_menu_file(row->target), row->section, "script", module, sizeof module)) return -1;
    // Each exit after this point restores this height, so a failed run leaves nothing on the
    // shared Lua stack.
    int top = lua_gettop(L);
    if (!tarn_script_require(script, module) || lua_type(L, -1) != LUA_TFUNCTION) {
        tarn_log_at(TARN_LOG_ERROR, "menu: %s: the module must return a function(ctx)\n", module);
        lua_settop(L, top);
        return -1;
    }
    // Lives in this frame until lua_pcall returns, which is long enough because run_module copies
    // the values out.
    uint8_t copy[2] = {flags ? flags[0] : (uint8_t)0, flags ? flags[1] : (uint8_t)0};
    lua_pushcfunction(L, run_module);
    // Puts run_module below the module's function, giving the order run_module, function, flags
    // that a call with two arguments needs.
    lua_insert(L, -2);
    lua_pushlightuserdata(L, copy);
    tarn_script_rearm(L);
    if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
        // An error value can be any Lua type, and lua_tostring gives null for a table, which must
        // not reach %s.
        tarn_log_at(TARN_LOG_ERROR, "menu: %s(): %s\n", module,
                    lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
        lua_settop(L, top);
        return -1;
    }
    int code = -1;
    if (lua_type(L, -1) == LUA_TSTRING) {
        code = tarn_script_menu_action(lua_tostring(L, -1));
    } else if (lua_type(L, -1) == LUA_TTABLE) {
        // Raw reads: a table the script answers is data, not code to run here.
        lua_pushliteral(L, "menu");
        // The key sits above the table, hence -2; the value then replaces the key. A menu string
        // wins over an action in the same table.
        if (lua_rawget(L, -2) == LUA_TSTRING) {
            // Copied before the stack is reset, since Lua may free the string once nothing refers
            // to it.
            if (menu_out) snprintf(menu_out, 24, "%s", lua_tostring(L, -1));
            code = TARN_MENU_OPEN;
        } else {
            // Removes the value that was not a string, so the table is on top again for the second
            // lookup.
            lua_pop(L, 1);
            lua_pushliteral(L, "action");
            if (lua_rawget(L, -2) == LUA_TSTRING) code = tarn_script_menu_action(lua_tostring(L, -1));
        }
    }
    lua_settop(L, top);
    return code;
}

void tarn_script_menu_install(void) { tarn_fe_set_menu_source(tarn_script_menu_rows, nullptr); }

void tarn_menu_set_bluetooth(int tells, int now) {
    // Reduces any nonzero int to 1; a plain narrowing to a byte would turn 256 into 0.
    bt_tells = tells != 0;
    bt_now = now != 0;
}

// Gives 0 to 3, with now as the high bit: tells = 0 and now = 1 gives 2.
int tarn_menu_bluetooth_state(void) { return bt_now * 2 + bt_tells; }
