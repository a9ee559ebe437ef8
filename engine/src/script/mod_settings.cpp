// Mod settings and page scripts. The settings file is replaced through a temporary file, so a
// failed save leaves the last good file and the table still marked as changed, to be saved again.
#include "script/mod_settings.h"

#include <lua.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "script/api.h"
#include "script/bdat.h"
#include "script/host.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/core.h"
#include "util/dirs.h"

namespace {

// Holds a saved line whose key no loaded mod declares. read_saved fills these and
// tarn_modsettings_save writes them back, so a player's values outlive a mod being taken out and
// put back.
struct kept_line {
    char key[64];
    // Kept exactly as read: without a declaration there is no range to pass it through limit.
    int32_t value;
};

tarn_mod_setting table[TARN_MOD_SETTINGS];
int setting_count;
kept_line kept[TARN_MOD_SETTINGS];
int kept_count;
// dirty is set only when tarn_modsetting_set really changes a value, and cleared by a successful
// save or by a reset.
bool loaded, dirty;
char failing_module[48];

constexpr const char *declaration_help =
    "a name (no dot or space), a label, and two choices or more, or range = LO HI STEP";
constexpr const char *file_name = "mod_settings.txt";

// Clamps v to the range, then rounds down to a step counted from low, not from zero. With low 5,
// high 20 and step 4, 19 is 14 above low, 14 % 4 is 2, so the result is 17. The top of the range
// is reachable only when the steps land on it: here 20 gives 17. The step test keeps the modulo
// from dividing by zero.
int limit(const tarn_mod_setting &s, int64_t v) {
    if (v < s.low) v = s.low;
    if (v > s.high) v = s.high;
    int64_t step = s.step > 0 ? s.step : 1;
    return static_cast<int>(v - ((v - s.low) % step));
}

tarn_mod_setting *find(const char *key) {
    for (int i = 0; i < setting_count; i++)
        if (strcmp(table[i].key, key) == 0) return &table[i];
    return nullptr;
}

// A dot is what parts mod from setting in the key, and a tab would end the key early when
// read_saved scans the line with %63s.
bool name_ok(const char *name) { return name[0] && !strpbrk(name, ". \t"); }

// Builds one declared setting; false (and the record untouched) when it is not valid.
bool declare(const tarn_bdat *f, int s, const char *mod_name, tarn_mod_setting *out) {
    tarn_mod_setting m{};
    char name[32] = "";
    bdat_text(f, s, "name", name, sizeof name);
    if (!name_ok(name) || !bdat_text(f, s, "label", m.label, sizeof m.label)) return false;
    int choices = bdat_count(f, s, "choices");
    for (int i = 0; i < choices && i < 8; i++) bdat_text_at(f, s, "choices", i, m.choices[i], sizeof m.choices[i]);
    // Choices past the eighth are dropped, so ten declared choices give values 0 to 7.
    m.choice_count = choices > 8 ? 8 : choices < 0 ? 0 : choices;
    int64_t range[3];
    if (m.choice_count >= 2) {
        m.low = 0;
        m.high = m.choice_count - 1;
        // Choices win over a range when both are given; the value is then the index of the choice.
        m.step = 1;
    } else if (bdat_ints(f, s, "range", range, 3) == 3 && range[2] >= 1 && range[1] <= TARN_MOD_SETTING_LIMIT &&
               range[0] >= -TARN_MOD_SETTING_LIMIT && range[0] < range[1]) {
        m.choice_count = 0;
        // A lone choice may have been read above. Its text is cleared so that a range setting
        // carries no stray bytes into the hash of tarn_modsettings_fold.
        memset(m.choices, 0, sizeof m.choices);
        // The casts cannot overflow: low is at least -999999, high at most 999999, and low lies
        // below high.
        m.low = static_cast<int32_t>(range[0]);
        m.high = static_cast<int32_t>(range[1]);
        // A step wider than the range is cut to its width: 0 10 50 becomes step 10, which leaves
        // the two values 0 and 10.
        m.step = static_cast<int32_t>(range[2] < range[1] - range[0] ? range[2] : range[1] - range[0]);
    } else {
        return false;
    }
    // 31 characters, the dot, 31 more and the ending zero fill the 64 bytes exactly. A mod "Night
    // Mix" with the setting "Speed" gets the key "night_mix.speed" after the loop below.
    snprintf(m.key, sizeof m.key, "%.31s.%.31s", mod_name, name);
    for (char *p = m.key; *p; p++) *p = *p == ' ' ? '_' : static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    int64_t d = bdat_int(f, s, "default", INT64_MIN);
    // A missing default arrives as INT64_MIN, fails the bounds test and becomes low, as does any
    // default beyond the limit. One inside the limit but off the range or step is moved by limit.
    m.default_value = limit(m, d >= -TARN_MOD_SETTING_LIMIT && d <= TARN_MOD_SETTING_LIMIT ? d : m.low);
    m.value = m.default_value;
    *out = m;
    return true;
}

// Must run after the mods' declarations are in the table, since a key not found there is taken for
// one of an absent mod. A missing file leaves every default in place.
void read_saved() {
    FILE *f = tarn_open_regular(tarn_config_path(file_name), 1u << 20, nullptr, nullptr, 0);
    if (!f) return;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        // The rest of a line longer than the buffer is not a line of its own.
        bool whole = n > 0 && line[n - 1] == '\n';
        // A last line without a newline has reached the end of the file and needs no draining.
        if (!whole && !feof(f)) {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\n') {
            }
        }
        char key[64];
        int value;
        if (line[0] == '#' || sscanf(line, "%63s %d", key, &value) != 2) continue;
        // The saved value goes through limit again because the mod may have changed its range
        // since the save. When a key is repeated, its last line wins.
        if (tarn_mod_setting *s = find(key))
            s->value = limit(*s, value);
        else if (kept_count < TARN_MOD_SETTINGS) {
            snprintf(kept[kept_count].key, sizeof kept[kept_count].key, "%s", key);
            kept[kept_count++].value = value;
        }
    }
    fclose(f);
}

void load() {
    // Set before the work, so a mod file that fails to load is reported once and not tried again
    // on every lookup.
    loaded = true;
    for (int i = 0; i < tarn_modfiles_count(); i++) {
        char path[1200], err[300];
        snprintf(path, sizeof path, "%s/data/settings.bdat", tarn_modfiles_dir(i));
        tarn_bdat *f = bdat_load(path, err, sizeof err);
        if (err[0]) tarn_log_at(TARN_LOG_ERROR, "mod settings: %s\n", err);
        for (int s = bdat_section(f, "setting"); s >= 0 && setting_count < TARN_MOD_SETTINGS;
             s = bdat_section_next(f, s, "setting")) {
            tarn_mod_setting m;
            if (!declare(f, s, tarn_modfiles_name(i), &m)) {
                char line[400] = "";
                bdat_fail(f, bdat_item_line(f, s, 0), line, sizeof line, declaration_help);
                tarn_log_at(TARN_LOG_ERROR, "mod settings: %s\n", line);
                continue;
            }
            // The first declaration of a key stays. Mods are visited in search order, so the mod
            // that is searched first keeps it.
            if (!find(m.key)) table[setting_count++] = m;
        }
        bdat_free(f);
    }
    read_saved();
}

void ensure() {
    if (!loaded) load();
}

// The engine settings a script may read, in the option pages' names.
constexpr const char *readable[] = {
    "language",    "graphics_type", "render_aspect", "lighting",       "depth_fog",     "show_hud",
    "show_score",  "show_fps",      "difficulty",    "prompts",        "intro_poses",   "press_early",
    "dancer_roam", "fever_skip",    "loss_countdown", "entered_steps", "attack_button", "announce",
    "mono",        "alt_song",      "music_volume",  "sfx_volume",
};

tarn_settings_reader settings_reader;

bool is_readable(const char *name) {
    for (const char *r : readable)
        if (strcmp(r, name) == 0) return true;
    return false;
}

// The value of tarn.settings.get: a mod setting's value, or a readable engine setting's as the
// option pages show it; nil for any other name, and for the engine's while no reader is set.
int settings_get(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    // Mod keys contain a dot and the engine's names do not, so an engine name falls through here
    // without loading the table.
    if (const tarn_mod_setting *s = tarn_modsetting(name)) {
        lua_pushinteger(L, s->value);
        return 1;
    }
    int value = 0;
    if (settings_reader && is_readable(name) && settings_reader(name, &value)) {
        lua_pushinteger(L, value);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

constexpr tarn_api_reg api_rows[] = {{"settings", "get", settings_get}};

// Calls module.hook(value) protected; 1 with its one result on top of L, 0 with nothing pushed.
int ask(const char *module, const char *hook, int value) {
    lua_State *L = tarn_host_state();
    if (!L || !module || !module[0] || strcmp(module, failing_module) == 0) return 0;
    int top = lua_gettop(L);
    auto call = [module, hook, value](lua_State *S) {
        lua_getglobal(S, "require");
        lua_pushstring(S, module);
        lua_call(S, 1, 1);
        if (!lua_istable(S, -1)) luaL_error(S, "the module must return a table");
        if (lua_getfield(S, -1, hook) != LUA_TFUNCTION) return 0;
        lua_pushinteger(S, value);
        // Asking for exactly one result turns a hook that returns nothing into nil, so callers
        // find one value to pop whenever ask gives 1.
        lua_call(S, 1, 1);
        return 1;
    };
    using call_t = decltype(call);
    lua_pushcfunction(L, [](lua_State *S) -> int {
        auto *c = static_cast<call_t *>(lua_touserdata(S, 1));
        lua_settop(S, 0);
        return (*c)(S);
    });
    // The closure lives on this C stack frame. That is enough because the protected call finishes
    // before ask returns.
    lua_pushlightuserdata(L, &call);
    tarn_script_rearm(L);
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != LUA_OK) {
        tarn_log_at(TARN_LOG_ERROR, "page: %s.%s: %s\n", module, hook,
                    lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "an error");
        snprintf(failing_module, sizeof failing_module, "%s", module);
        lua_settop(L, top);
        return 0;
    }
    if (lua_gettop(L) == top) return 0;
    lua_settop(L, top + 1);
    return 1;
}

int ask_text(const char *module, const char *hook, int value, char *text, size_t size) {
    lua_State *L = tarn_host_state();
    if (!ask(module, hook, value)) return 0;
    // Only a real string counts; a number is refused although Lua could convert it. text is left
    // untouched whenever the answer is 0.
    int ok = lua_type(L, -1) == LUA_TSTRING;
    // Copied before the pop, as Lua may free the string once it is off the stack.
    if (ok && text && size) snprintf(text, size, "%s", lua_tostring(L, -1));
    lua_pop(L, 1);
    return ok;
}

}  // namespace

const tarn_mod_setting *tarn_modsetting(const char *key) {
    if (!key || !strchr(key, '.')) return nullptr;
    ensure();
    return find(key);
}

// Gives 1 only when the stored value changed after limit. With range 0 to 100, step 5 and the
// value at 20, setting 23 rounds to 20, gives 0 and leaves nothing to save.
int tarn_modsetting_set(const char *key, int value) {
    if (!key || !strchr(key, '.')) return 0;
    ensure();
    tarn_mod_setting *s = find(key);
    if (!s) return 0;
    int v = limit(*s, value);
    if (v == s->value) return 0;
    s->value = v;
    dirty = true;
    return 1;
}

int tarn_modsettings_dirty(void) { return dirty; }

int tarn_modsettings_save(void) {
    if (!dirty) return 1;
    if (!tarn_make_dirs(tarn_config_dir())) return 0;
    char target[1200], tmp[1300];
    snprintf(target, sizeof target, "%s", tarn_config_path(file_name));
    FILE *f = tarn_atomic_open(target, tmp, sizeof tmp, "w");
    if (!f) {
        tarn_log_at(TARN_LOG_ERROR, "mod settings: cannot write %s\n", target);
        return 0;
    }
    fputs("# the mods' own settings (a mod's data/settings.bdat)\n", f);
    for (int i = 0; i < setting_count; i++) fprintf(f, "%s %d\n", table[i].key, table[i].value);
    for (int i = 0; i < kept_count; i++) fprintf(f, "%s %d\n", kept[i].key, kept[i].value);
    if (!tarn_atomic_close(f, tmp, target, 1)) {
        tarn_log_at(TARN_LOG_ERROR, "mod settings: cannot write %s\n", target);
        return 0;
    }
    // Reached only after the temporary file has replaced the target, so each earlier failure
    // leaves the change marked for the next save.
    dirty = false;
    return 1;
}

uint32_t tarn_modsettings_fold(uint32_t hash) {
    ensure();
    uint32_t count = static_cast<uint32_t>(setting_count);
    hash = tarn_fnv(hash, &count, sizeof count);
    // Hashes whole records, so the result depends on labels, ranges, current values and the order
    // of the mods, not only on the keys.
    return tarn_fnv(hash, table, sizeof(tarn_mod_setting) * count);
}

// Unsaved changes go with the table, so save first to keep them. The settings reader is left
// installed.
void tarn_modsettings_reset(void) {
    memset(table, 0, sizeof table);
    setting_count = 0;
    kept_count = 0;
    loaded = dirty = false;
    failing_module[0] = 0;
}

void tarn_settings_api_set_reader(tarn_settings_reader reader) { settings_reader = reader; }

void tarn_settings_api_install(lua_State *L) {
    if (!L) return;
    tarn_api_register(L, api_rows, static_cast<int>(sizeof api_rows / sizeof api_rows[0]));
}

int tarn_page_script_listed(const char *module, int value) {
    // No module, no hook or a failed call leaves the row listed. A hook that answers nil or false
    // hides it.
    if (!ask(module, "listed", value)) return 1;
    lua_State *L = tarn_host_state();
    int listed = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return listed;
}

int tarn_page_script_locked(const char *module, int value, char *text, size_t size) {
    return ask_text(module, "locked", value, text, size);
}

int tarn_page_script_text(const char *module, int value, char *text, size_t size) {
    return ask_text(module, "text", value, text, size);
}

void tarn_page_script_changed(const char *module, int value) {
    // The result is of no use here but must be popped to keep the shared Lua stack level.
    if (ask(module, "changed", value)) lua_pop(tarn_host_state(), 1);
}
