/*
 * Turns the "custom_stages.lua" files into one merged Lua table and answers questions about single
 * stages from it. The first lookup builds that table through build_defs and stores it in the
 * registry together with a second table of mod folders; later lookups reuse both. Each public
 * reader finds the definition with push_def, reads its fields raw, and puts the Lua stack back to
 * the height it found. File names named by a definition go through tarn_custom_stage_path, which
 * joins them to the definition's directory and applies the mod-folder rule. Two static buffers
 * hold directories between calls, so text returned from them has to be copied before the next
 * lookup.
 */
#include "script/custom_stages.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/content_dir.h"
#include "script/mods.h"
#include "script/script.h"
#include "util/core.h"
#include "util/dirs.h"

// Helpers of this file used before their definitions.
static const char *tarn_custom_stage_dir_in(lua_State *lua, const char *code);

namespace {

const char DEFS_KEY[] = "tarn.custom_stages";
const char ROOTS_KEY[] = "tarn.custom_stages.roots";  // code -> the folder of the mod that defined it
const size_t PART_MAX = 500;                          // each part of a joined path

// defs_dir is set by build_defs from the first file in its list and stays empty until then.
// dir_buf is rewritten by every tarn_custom_stage_dir_in call, including those made while a path
// is being resolved.
char defs_dir[TARN_CUSTOM_PATH];
char dir_buf[TARN_CUSTOM_PATH];

lua_State *runtime() {
    tarn_script *s = tarn_content_runtime();
    return s ? tarn_script_state(s) : nullptr;
}

// t[name] without metamethods, so that a mod's table cannot raise outside a protected call.
int raw_field(lua_State *L, int index, const char *name) {
    // The index is made absolute before the name is pushed; a relative -1 would afterwards point
    // at the name instead of the table.
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    return lua_rawget(L, index);
}

// The folder of a file path ("." when it has no "/").
void dir_of(const char *path, char *out, size_t size) {
    const char *slash = strrchr(path, '/');
    if (!slash) {
        snprintf(out, size, ".");
        return;
    }
    // For "mods/a/custom_stages.lua" the last slash is at 6, so n is 6 and the result is "mods/a".
    // A folder too long for out is cut to size - 1 characters, which leaves room for the
    // terminator.
    size_t n = size_t(slash - path);
    if (n == 0) n = 1;  // "/file" lives in "/"
    if (n >= size) n = size - 1;
    memcpy(out, path, n);
    out[n] = 0;
}

bool opens(const char *path) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    fclose(f);
    return true;
}

// Runs one definitions file and leaves its table (an empty one when it gives none) on the stack.
void load_defs_file(lua_State *L, const char *path) {
    // Whatever happens below, exactly one table ends up above top, because merge takes the top
    // value as a table without checking. A file that cannot be opened counts as empty and is not
    // logged.
    int top = lua_gettop(L);
    if (!opens(path)) {
        lua_newtable(L);
        return;
    }
    // Mode "t" accepts source text only; a precompiled chunk fails to load and takes the error
    // path.
    int status = luaL_loadfilex(L, path, "t");
    if (status == LUA_OK) {
        tarn_script_rearm(L);
        status = lua_pcall(L, 0, 1, 0);
    }
    if (status != LUA_OK) {
        // The type is tested first because lua_tostring gives null for an error object such as a
        // table, and the log call needs a string.
        const char *msg = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)";
        tarn_log_at(TARN_LOG_ERROR, "custom stages: %s: %s\n", path, msg);
        lua_settop(L, top);
        lua_newtable(L);
        return;
    }
    // A chunk that returns nothing leaves nil here, since lua_pcall was asked for one result; nil
    // and any other non-table are replaced by an empty table.
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_settop(L, top);
        lua_newtable(L);
    }
}

// The mod folder a file lies in, or "" when it lies in none.
std::string mod_root_of(const char *path) {
    for (int i = 0; i < tarn_modfiles_count(); i++) {
        const char *d = tarn_modfiles_dir(i);
        size_t n = strlen(d);
        // The character after the prefix must be a slash, otherwise the folder "mods/a" would also
        // claim "mods/ab/x.lua". An empty folder name is skipped because it would match every
        // absolute path.
        if (n && strncmp(path, d, n) == 0 && path[n] == '/') return d;
    }
    return "";
}

// Merges the table on top of the stack into the merged table at defs (first definition wins) and
// pops it; root is the mod folder its definitions are confined to ("" for none).
void merge(lua_State *L, int defs, int roots, const char *dir, const std::string &root) {
    int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        // The stack holds key and value here. Lookups use a copy of the key, since lua_next needs
        // the original back on top for its next step.
        lua_pushvalue(L, -2);
        if (lua_rawget(L, defs) != LUA_TNIL) {
            // Drops the earlier definition and this file's value, leaving only the key for
            // lua_next.
            lua_pop(L, 2);
            continue;
        }
        lua_pop(L, 1);
        // A value that is not a table is still stored below and takes its key, so later files
        // cannot define that code and push_def reports no definition for it.
        if (lua_type(L, -1) == LUA_TTABLE) {
            int own_dir = raw_field(L, -1, "_dir");
            lua_pop(L, 1);
            // Only a string `_dir` is kept. This writes to the definition, not to the table being
            // walked, so the traversal is undisturbed.
            if (own_dir != LUA_TSTRING) {
                lua_pushstring(L, "_dir");
                lua_pushstring(L, dir);
                lua_rawset(L, -3);
            }
        }
        // Each push of -2 shifts the stack, so these two lines copy first the key and then the
        // value, giving key, value, key, value; the rawset uses up the second pair.
        lua_pushvalue(L, -2);
        lua_pushvalue(L, -2);
        lua_rawset(L, defs);
        // Codes without a mod folder get no entry in roots, and root_of turns the missing entry
        // into "", meaning no confinement.
        if (!root.empty()) {
            lua_pushvalue(L, -2);
            lua_pushstring(L, root.c_str());
            lua_rawset(L, roots);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, t - 1);
}

// One file to load and the mod folder that confines its definitions; root is empty for the
// engine's own file and for one named by the environment.
struct def_file {
    std::string path, root;
};

// Leaves the merged table on the stack for tarn_custom_stage_push_defs. List order is priority
// order: mods in their listed order, then the engine's file, because merge keeps the first
// definition of a code.
void build_defs(lua_State *L) {
    std::vector<def_file> files;
    const char *only = getenv("TARN_CUSTOM_STAGES");
    char path[2 * TARN_CUSTOM_PATH];
    // A file named in the environment replaces the whole list, so neither the mods' files nor the
    // engine's file is read.
    if (only && only[0]) {
        files.push_back({only, ""});
    } else {
        for (int i = 0; i < tarn_modfiles_count() && files.size() < TARN_CUSTOM_STAGE_FILES; i++) {
            int n = snprintf(path, sizeof path, "%s/custom_stages.lua", tarn_modfiles_dir(i));
            // A truncated path is skipped, as it could name a different file. Only files that open
            // use up the limit, which counts mod files alone; the engine's file is added after it.
            if (n > 0 && size_t(n) < sizeof path && opens(path)) files.push_back({path, tarn_modfiles_dir(i)});
        }
        snprintf(path, sizeof path, "%s/custom_stages.lua", tarn_content_engine_scripts());
        files.push_back({path, ""});
    }
    // The list has at least one entry on both branches, so files[0] exists. With a mod file
    // present this is that mod's folder, otherwise the engine's.
    dir_of(files[0].path.c_str(), defs_dir, sizeof defs_dir);

    lua_newtable(L);
    int defs = lua_gettop(L);
    lua_newtable(L);
    int roots = lua_gettop(L);
    char dir[TARN_CUSTOM_PATH];
    for (const def_file &f : files) {
        dir_of(f.path.c_str(), dir, sizeof dir);
        load_defs_file(L, f.path.c_str());
        merge(L, defs, roots, dir, f.root);
    }
    // Any value other than nil under "DEBUG", even one that is not a table, keeps the built-in
    // stage out.
    int debug = raw_field(L, defs, "DEBUG");
    lua_pop(L, 1);
    if (debug == LUA_TNIL) {
        tarn_engine_file("stages/debug/stage.lua", path, sizeof path);
        load_defs_file(L, path);
        // lua_next serves as an emptiness test: it pushes a key and a value when there is an entry
        // and nothing when there is none, hence the pop of two only if any is true.
        lua_pushnil(L);
        bool any = lua_next(L, -2) != 0;
        if (any) lua_pop(L, 2);
        if (any) {
            dir_of(path, dir, sizeof dir);
            // Unlike in merge, `_dir` is overwritten even if the stage file sets one.
            lua_pushstring(L, "_dir");
            lua_pushstring(L, dir);
            lua_rawset(L, -3);
            lua_pushstring(L, "_builtin");
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
            lua_pushstring(L, "DEBUG");
            lua_pushvalue(L, -2);
            lua_rawset(L, defs);
            // If the path found for the debug stage lies in a mod's folder, the definition is
            // confined to that folder like the mod's others.
            std::string root = mod_root_of(path);
            if (!root.empty()) {
                lua_pushstring(L, "DEBUG");
                lua_pushstring(L, root.c_str());
                lua_rawset(L, roots);
            }
        } else {
            tarn_log_at(TARN_LOG_ERROR, "custom stages: %s: no definition\n", path);
        }
    }
    // Drops what the debug step left above roots, so that the setfield stores and pops the right
    // table. The roots go in before DEFS_KEY, the key that marks the cache as built.
    lua_settop(L, roots);
    lua_setfield(L, LUA_REGISTRYINDEX, ROOTS_KEY);
    lua_pushvalue(L, defs);
    lua_setfield(L, LUA_REGISTRYINDEX, DEFS_KEY);
}

// Pushes the definition of code (a table) and returns 1, or pushes nothing and returns 0.
int push_def(lua_State *L, const char *code) {
    if (!L || !code) return 0;
    tarn_custom_stage_push_defs(L);
    if (raw_field(L, -1, code) == LUA_TTABLE) {
        // Removes the merged table from beneath, so the caller finds only the definition on top.
        lua_remove(L, -2);
        return 1;
    }
    lua_pop(L, 2);
    return 0;
}

// The mod folder code's definition is confined to, or "".
std::string root_of(lua_State *L, const char *code) {
    // Gives "" as well when the roots table does not exist yet, so the definitions have to be
    // built before this is called.
    std::string root;
    int top = lua_gettop(L);
    if (lua_getfield(L, LUA_REGISTRYINDEX, ROOTS_KEY) == LUA_TTABLE && raw_field(L, -1, code) == LUA_TSTRING)
        root = lua_tostring(L, -1);
    lua_settop(L, top);
    return root;
}

// The path with ".", ".." and repeated slashes folded away, by text alone.
std::string fold(const std::string &path) {
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string p = path.substr(i, j - i);
        if (p == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(p);
        } else if (!p.empty() && p != ".") {
            parts.push_back(p);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); k++) out += (k ? "/" : "") + parts[k];
    return out.empty() ? "." : out;
}

bool inside(const std::string &path, const std::string &root) {
    // Both sides are folded first, so "/mods/a/../b/x" is compared as "/mods/b/x" and falls
    // outside "/mods/a". The slash test keeps "/mods/ab/x" out as well, and the root folder itself
    // does not count as inside.
    std::string r = fold(root), p = fold(path);
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && (p[r.size()] == '/' || r == "/");
}

// The string or number at the top of the stack as text, "" otherwise.
const char *text_at(lua_State *L) {
    // lua_tostring turns a number into a string in its stack slot, and the pointer holds only
    // while that value stays there, so callers copy the text before popping.
    int type = lua_type(L, -1);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : "";
}

void copy(char *out, size_t size, const char *text) {
    snprintf(out, size, "%s", text);
}

// The resolved value of the definition's key into out; the definition is on top of the stack.
void resolve_field(lua_State *L, const char *code, const char *key, char *out) {
    out[0] = 0;
    // The string stays on the stack while the path is resolved, which keeps its pointer valid. out
    // must have room for TARN_CUSTOM_PATH bytes.
    if (raw_field(L, -1, key) == LUA_TSTRING) tarn_custom_stage_path(L, code, lua_tostring(L, -1), out, TARN_CUSTOM_PATH);
    lua_pop(L, 1);
}

int16_t clamp16(lua_Integer v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Element k (1-based) of the table at index as an integer; 0 when missing or not an integer.
lua_Integer int_at(lua_State *L, int index, int k) {
    lua_rawgeti(L, index, k);
    int isnum = 0;
    // Numeric strings are turned away by the type test, and a fraction such as 2.5 leaves isnum at
    // 0; 2.0 converts to 2.
    lua_Integer v = lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &isnum) : 0;
    lua_pop(L, 1);
    return isnum ? v : 0;
}

// A growing byte buffer that owns its memory until someone takes data and nulls it. One failed
// allocation clears ok for good and later puts do nothing, so a writer needs to check ok only
// once, at the end.
struct blob {
    uint8_t *data = nullptr;
    size_t size = 0, capacity = 0;
    bool ok = true;
    ~blob() { tarn_free(data); }
    void put(const void *bytes, size_t n) {
        if (!ok) return;
        if (size + n > capacity) {
            // Doubling the needed size keeps reallocations rare: the first 4-byte put reserves 8
            // bytes.
            size_t want = 2 * (size + n);
            uint8_t *grown = static_cast<uint8_t *>(tarn_realloc(data, want));
            if (!grown) {
                ok = false;
                return;
            }
            data = grown;
            capacity = want;
        }
        memcpy(data + size, bytes, n);
        size += n;
    }
    void u16(uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        put(b, 2);
    }
    // Low byte first whatever the host's byte order, like u16: 60 is written as 3C 00 00 00.
    void u32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(b, 4);
    }
};

}  // namespace

void tarn_custom_stage_push_defs(lua_State *L) {
    if (!L) return;
    if (lua_getfield(L, LUA_REGISTRYINDEX, DEFS_KEY) == LUA_TTABLE) return;
    lua_pop(L, 1);
    build_defs(L);
}

int tarn_custom_stage_get(const char *code, tarn_custom_stage *def) {
    lua_State *L = runtime();
    if (!L || !code || !def) return 0;
    int top = lua_gettop(L);
    if (!push_def(L, code)) return 0;
    // Cleared only after the definition is found, which keeps def untouched on a 0 return.
    memset(def, 0, sizeof *def);
    resolve_field(L, code, "mesh", def->mesh_path);
    if (def->mesh_path[0])
        dir_of(def->mesh_path, def->mesh_dir, sizeof def->mesh_dir);
    else
        copy(def->mesh_dir, sizeof def->mesh_dir, tarn_custom_stage_dir_in(L, code));
    raw_field(L, -1, "unit");
    int isnum = 0;
    // Numeric strings count too, so "500" gives 500.
    lua_Number unit = lua_tonumberx(L, -1, &isnum);
    def->unit = isnum ? float(unit) : 1000.0f;
    lua_pop(L, 1);
    def->behaviours = raw_field(L, -1, "behaviours") == LUA_TTABLE;
    lua_pop(L, 1);
    if (raw_field(L, -1, "music") == LUA_TSTRING) {
        const char *music = lua_tostring(L, -1);
        // A name starting with "@" is copied unchanged and skips path resolution and its folder
        // check.
        if (music[0] == '@')
            copy(def->music, sizeof def->music, music);
        else
            tarn_custom_stage_path(L, code, music, def->music, sizeof def->music);
    }
    lua_pop(L, 1);
    int base = raw_field(L, -1, "base");
    def->no_base = base != LUA_TSTRING && base != LUA_TNUMBER;
    lua_pop(L, 1);
    def->geometry = raw_field(L, -1, "geometry") == LUA_TFUNCTION;
    lua_pop(L, 1);
    def->builtin = raw_field(L, -1, "_builtin") == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    // Text longer than the field is cut to 63 characters.
    if (raw_field(L, -1, "animation") == LUA_TSTRING) copy(def->animation, sizeof def->animation, lua_tostring(L, -1));
    lua_pop(L, 1);
    resolve_field(L, code, "select_image", def->select_image);
    lua_settop(L, top);
    return 1;
}

void tarn_custom_stage_push_behaviours(lua_State *L, const char *code) {
    if (!L) return;
    if (!push_def(L, code)) {
        lua_pushnil(L);
        return;
    }
    // The field is handed over with whatever type it has; a caller that needs a table must check
    // for one.
    raw_field(L, -1, "behaviours");
    lua_remove(L, -2);
}

static const char *tarn_custom_stage_dir_in(lua_State *L, const char *code) {
    // The fallback is written first and replaced only when the definition has a string `_dir`.
    copy(dir_buf, sizeof dir_buf, defs_dir[0] ? defs_dir : ".");
    if (!L || !code) return dir_buf;
    int top = lua_gettop(L);
    if (push_def(L, code) && raw_field(L, -1, "_dir") == LUA_TSTRING) copy(dir_buf, sizeof dir_buf, lua_tostring(L, -1));
    lua_settop(L, top);
    return dir_buf;
}

const char *tarn_custom_stage_dir(const char *code) {
    return tarn_custom_stage_dir_in(runtime(), code);
}

const char *tarn_custom_stage_defs_dir(void) {
    return defs_dir[0] ? defs_dir : ".";
}

int tarn_custom_stage_path(lua_State *L, const char *code, const char *value, char *out, size_t size) {
    if (!out || size == 0) return 0;
    // Emptied before any check, so each later failure returns with out empty.
    out[0] = 0;
    if (!value || !value[0] || !L || !code) return 0;
    int top = lua_gettop(L);
    // Must come before root_of: this call builds the definitions if needed, and without them
    // root_of would give "" and the folder check would be skipped. The std::string copy also frees
    // dir_buf for reuse.
    std::string dir = tarn_custom_stage_dir_in(L, code);
    std::string root = root_of(L, code);
    lua_settop(L, top);
    std::string path;
    if (value[0] == '/') {
        path = value;
    } else {
        // Two parts of at most 500 characters and the slash make 1001, which fits a
        // TARN_CUSTOM_PATH buffer; the later size test covers absolute paths and smaller buffers.
        if (dir.size() > PART_MAX || strlen(value) > PART_MAX) {
            tarn_log_at(TARN_LOG_ERROR, "custom stages: %s: a path of more than %d characters is refused\n", code,
                        int(PART_MAX));
            return 0;
        }
        path = dir + "/" + value;
    }
    if (path.size() >= size) {
        tarn_log_at(TARN_LOG_ERROR, "custom stages: %s: a path of more than %d characters is refused\n", code,
                    int(size - 1));
        return 0;
    }
    // Applies to absolute values and to a `_dir` set by the mod alike, as it looks at the joined
    // path. Folding is for the test only; out receives the path unfolded.
    if (!root.empty() && !inside(path, root)) {
        tarn_log_at(TARN_LOG_ERROR, "custom stages: %s: %s leads out of its mod's folder\n", code, value);
        return 0;
    }
    copy(out, size, path.c_str());
    return 1;
}

uint8_t *tarn_custom_stage_camera(const char *code, size_t *size_out) {
    if (size_out) *size_out = 0;
    lua_State *L = runtime();
    if (!L) return nullptr;
    int top = lua_gettop(L);
    if (!push_def(L, code)) return nullptr;
    if (raw_field(L, -1, "camera") != LUA_TTABLE) {
        lua_settop(L, top);
        return nullptr;
    }
    int cam = lua_gettop(L);
    lua_Unsigned n = lua_rawlen(L, cam);
    if (n > 24) n = 24;
    blob b;
    int records = 0;
    for (lua_Unsigned i = 1; i <= n; i++) {
        // Resets the stack at the start of each round, so the continue statements below may leave
        // values behind.
        lua_settop(L, cam);
        if (lua_rawgeti(L, cam, lua_Integer(i)) != LUA_TTABLE || raw_field(L, -1, "records") != LUA_TTABLE) continue;
        int keys = lua_gettop(L);
        lua_Unsigned count = lua_rawlen(L, keys);
        if (count == 0 || count > 512) continue;
        bool roll = false;
        // One key with more than six values switches the whole record to seven values per key,
        // since all keys of a record share one size.
        for (lua_Unsigned k = 1; k <= count; k++) {
            if (lua_rawgeti(L, keys, lua_Integer(k)) == LUA_TTABLE && lua_rawlen(L, -1) > 6) roll = true;
            lua_pop(L, 1);
        }
        // Seven values take 14 bytes, so an odd key count would end off a 4-byte boundary. Three
        // such keys are written as four, 56 bytes instead of 42; six-value keys take 12 bytes and
        // need no extra.
        lua_Unsigned written = count + (roll && (count & 1) ? 1 : 0);
        uint32_t key_size = roll ? 14 : 12;
        // The length covers the keys and the 4 bytes of count and flag word, but not itself: three
        // six-value keys give 12 * 3 + 4 = 40, and three with roll give 14 * 4 + 4 = 60.
        b.u32(uint32_t(key_size * written + 4));
        b.u16(uint16_t(written));
        b.u16(roll ? 0xC000 : 0x4000);
        for (lua_Unsigned k = 1; k <= written; k++) {
            lua_Unsigned from = k <= count ? k : count;  // the extra key repeats the last
            int type = lua_rawgeti(L, keys, lua_Integer(from));
            int values = roll ? 7 : 6;
            // Missing or non-integer values and keys that are not tables are written as 0, so each
            // record still has the length announced for it.
            for (int v = 1; v <= values; v++) b.u16(uint16_t(type == LUA_TTABLE ? clamp16(int_at(L, -1, v)) : 0));
            lua_pop(L, 1);
        }
        records++;
    }
    lua_settop(L, top);
    if (!records) return nullptr;
    // A zero length ends the list, as a real record's length is at least 16.
    b.u32(0);
    if (!b.ok) return nullptr;
    // Taking the pointer out of the blob stops its destructor from freeing it; the caller owns the
    // memory from here.
    uint8_t *data = b.data;
    b.data = nullptr;
    if (size_out) *size_out = b.size;
    return data;
}

int tarn_custom_stage_images(const char *code, char (*paths)[TARN_CUSTOM_PATH], int max) {
    lua_State *L = runtime();
    if (!L || !paths || max <= 0) return 0;
    int top = lua_gettop(L);
    int count = 0;
    if (push_def(L, code) && raw_field(L, -1, "images") == LUA_TTABLE) {
        int list = lua_gettop(L);
        lua_Unsigned n = lua_rawlen(L, list);
        for (lua_Unsigned i = 1; i <= n && count < max; i++) {
            lua_rawgeti(L, list, lua_Integer(i));
            std::string value = text_at(L);
            lua_settop(L, list);
            // count moves on only after success, so a refused path leaves no gap: its slot is
            // filled by the next good one.
            if (!value.empty() && tarn_custom_stage_path(L, code, value.c_str(), paths[count], TARN_CUSTOM_PATH)) count++;
        }
    }
    lua_settop(L, top);
    return count;
}

int tarn_custom_stage_sounds(const char *code, int32_t *cues, char (*paths)[TARN_CUSTOM_PATH], int32_t *volumes,
                             int max) {
    lua_State *L = runtime();
    if (!L || !cues || !paths || !volumes || max <= 0) return 0;
    int top = lua_gettop(L);
    int count = 0;
    if (push_def(L, code) && raw_field(L, -1, "sounds") == LUA_TTABLE) {
        int list = lua_gettop(L);
        lua_Unsigned n = lua_rawlen(L, list);
        for (lua_Unsigned i = 1; i <= n && count < max; i++) {
            lua_settop(L, list);
            if (lua_rawgeti(L, list, lua_Integer(i)) != LUA_TTABLE) continue;
            int s = lua_gettop(L);
            int isnum = 0;
            raw_field(L, s, "cue");
            lua_Integer cue = lua_type(L, -1) == LUA_TNUMBER ? lua_tointegerx(L, -1, &isnum) : 0;
            if (!isnum) cue = 0;
            std::string file = raw_field(L, s, "file") == LUA_TSTRING ? lua_tostring(L, -1) : "";
            lua_Integer volume = 100;
            if (raw_field(L, s, "volume") == LUA_TNUMBER) {
                lua_Number v = lua_tonumber(L, -1);
                // Limited while still a floating-point number, because converting NaN or a huge
                // value to an integer is undefined. A volume of 5000 becomes 1000 here and 127
                // when stored; -3 becomes -1 and then 0.
                volume = std::isnan(v) ? 0 : v < -1 ? -1 : v > 1000 ? 1000 : lua_Integer(v);
            }
            lua_settop(L, s);
            if (file.empty() || cue < 1 || cue > 65535) {
                tarn_log_at(TARN_LOG_ERROR, "stage %s: sounds[%d] needs a cue and a file\n", code, int(i));
                continue;
            }
            // The path function logs its own refusal; the entry is dropped and the next one reuses
            // the slot.
            if (!tarn_custom_stage_path(L, code, file.c_str(), paths[count], TARN_CUSTOM_PATH)) continue;
            cues[count] = int32_t(cue);
            volumes[count] = int32_t(volume < 0 ? 0 : volume > 127 ? 127 : volume);
            count++;
        }
    }
    lua_settop(L, top);
    return count;
}
