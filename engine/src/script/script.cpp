// Script states. Lua's many small objects come from a pool: 32 size classes of 16-byte steps up to
// 512 bytes, carved from 64 KiB chunks and recycled through per-class free lists, with no header on
// a block (its class is recomputed from the size Lua passes back). Larger blocks use the system
// allocator. Chunks go back to the system only when the state is destroyed.
//
// Every engine operation on a state runs inside a protected call, so a script error, a memory
// error or a metamethod that raises never reaches the panic handler.
#include "script/script.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "script/lua_limits.h"
#include "util/core.h"

namespace {

constexpr size_t pool_max = 512;
constexpr size_t chunk_link = 16;  // the chunk's first 16 bytes link to the chunk before
constexpr int hook_period = 1000;
constexpr uint64_t max_module_bytes = 16u << 20;

// Shared by every state; only ever rises (frees and shrinks subtract nothing).
int64_t alloc_bytes;

size_t class_of(size_t size) { return (size - 1) / 16; }

void *pool_get(tarn_script_pool *p, size_t size) {
    size_t k = class_of(size);
    if (void *head = p->free_lists[k]) {
        p->free_lists[k] = *static_cast<void **>(head);
        return head;
    }
    size_t r = 16 * (k + 1);
    if (p->bytes_left < r) {
        void *chunk = p->spare;
        if (chunk) {
            p->spare = *static_cast<void **>(chunk);
            p->spare_bytes -= TARN_SCRIPT_POOL_CHUNK;
        } else {
            if (p->held + TARN_SCRIPT_POOL_CHUNK > p->cap) return nullptr;
            chunk = tarn_alloc(TARN_SCRIPT_POOL_CHUNK);
            if (!chunk) return nullptr;
            p->held += TARN_SCRIPT_POOL_CHUNK;
        }
        *static_cast<void **>(chunk) = p->chunks;
        p->chunks = chunk;
        p->bump = static_cast<char *>(chunk) + chunk_link;
        p->bytes_left = TARN_SCRIPT_POOL_CHUNK - chunk_link;
    }
    void *block = p->bump;
    p->bump += r;
    p->bytes_left -= r;
    return block;
}

void *system_get(tarn_script_pool *p, size_t size) {
    if (p->held + size > p->cap) return nullptr;
    void *block = tarn_alloc(size);
    if (block) p->held += size;
    return block;
}

void release(tarn_script_pool *p, void *block, size_t size) {
    if (size <= pool_max) {
        size_t k = class_of(size);
        *static_cast<void **>(block) = p->free_lists[k];
        p->free_lists[k] = block;
    } else {
        p->held -= size;
        tarn_free(block);
    }
}

void *pool_alloc(void *user, void *block, size_t old_size, size_t new_size) {
    auto *p = static_cast<tarn_script_pool *>(user);
    size_t b = block ? old_size : 0;
    if (new_size > b) alloc_bytes += static_cast<int64_t>(new_size - b);
    if (new_size == 0) {
        if (block) release(p, block, b);
        return nullptr;
    }
    bool old_pooled = block && b <= pool_max;
    bool new_pooled = new_size <= pool_max;
    if (old_pooled && new_pooled && class_of(b) == class_of(new_size)) return block;
    if (block && b > pool_max && new_size > pool_max) {
        if (new_size > b && p->held + (new_size - b) > p->cap) return nullptr;
        void *grown = tarn_realloc(block, new_size);
        if (grown) p->held = p->held - b + new_size;
        return grown;
    }
    void *fresh = new_pooled ? pool_get(p, new_size) : system_get(p, new_size);
    if (!block || !fresh) return fresh;
    memcpy(fresh, block, b < new_size ? b : new_size);
    release(p, block, b);
    return fresh;
}

tarn_script *owner_of(lua_State *L) {
    void *user = nullptr;
    lua_getallocf(L, &user);
    // The pool is the record's first member, so the allocator's user pointer is the record.
    return static_cast<tarn_script *>(user);
}

void budget_hook(lua_State *L, lua_Debug *);

void raise_over_budget(lua_State *L) {
    // From here every instruction raises, so a script that catches the error with pcall cannot
    // go on looping: the first instruction after its pcall raises again.
    lua_sethook(L, budget_hook, LUA_MASKCOUNT, 1);
    if (lua_getallocf(L, nullptr) == pool_alloc) owner_of(L)->stopped = 1;
    luaL_error(L, "the script ran too long (instruction limit)");
}

void budget_hook(lua_State *L, lua_Debug *) {
    tarn_script *s = owner_of(L);
    s->executed += static_cast<uint64_t>(lua_gethookcount(L));
    if (s->executed < s->budget) {
        if (lua_gethookcount(L) != hook_period) lua_sethook(L, budget_hook, LUA_MASKCOUNT, hook_period);
        return;
    }
    raise_over_budget(L);
}

int panic(lua_State *L) {
    const char *text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "error object is not a string";
    tarn_log_at(TARN_LOG_ERROR, "PANIC: unprotected error in call to Lua API (%s)\n", text);
    return 0;
}

int traceback(lua_State *L) {
    const char *text;
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        text = lua_tostring(L, 1);
    else
        text = luaL_tolstring(L, 1, nullptr);
    luaL_traceback(L, L, text, 1);
    return 1;
}

void set_error(tarn_script *s, const char *text) {
    snprintf(s->error, sizeof s->error, "%s", text);
    tarn_log_at(TARN_LOG_ERROR, "script: %s\n", s->error);
}

int call(tarn_script *s, int nargs, int nresults) {
    lua_State *L = s->lua;
    tarn_script_rearm(L);
    int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, traceback);
    lua_insert(L, base);
    int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    if (status != LUA_OK) {
        int t = lua_type(L, -1);
        set_error(s, t == LUA_TSTRING || t == LUA_TNUMBER ? lua_tostring(L, -1) : "(error object)");
        lua_pop(L, 1);
        return 0;
    }
    s->error[0] = 0;
    return 1;
}

// `load` compiled only from text: precompiled chunks are not verified by Lua and could break the
// interpreter's memory safety. The original function is the closure's upvalue; a given mode is
// replaced by "t" and every other argument passed on as it came (an absent env stays absent).
int load_text(lua_State *L) {
    int n = lua_gettop(L);
    if (n > 4) n = 4;
    lua_settop(L, n < 3 ? 3 : n);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, n < 3 ? 3 : n, LUA_MULTRET);
    return lua_gettop(L);
}

// A module name is parts of letters, digits, '_' and '-' joined by dots; nothing else can name a
// file outside the search directories.
bool module_name_ok(const char *name, size_t n) {
    if (n == 0 || name[0] == '.' || name[n - 1] == '.') return false;
    for (size_t i = 0; i < n; i++) {
        char c = name[i];
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!word && !(c == '.' && name[i + 1] != '.')) return false;
    }
    return true;
}

// package.searchpath confined to the search directories the state was made with: the templates
// of the given path are tried in its order, but only those of those directories ("<dir>/?.lua"
// and "<dir>/?/init.lua"), and only a regular file is found. Upvalue 1 is the set of templates.
int confined_searchpath(lua_State *L) {
    size_t n;
    const char *name = luaL_checklstring(L, 1, &n);
    const char *path = luaL_checkstring(L, 2);
    if (!module_name_ok(name, n)) {
        luaL_pushfail(L);
        lua_pushfstring(L, "no file for '%s' (a module name of letters, digits, '_' and '-' between dots)", name);
        return 2;
    }
    const char *file_name = luaL_gsub(L, name, ".", "/");
    lua_pushliteral(L, "");  // the "no file" lines
    int missing = lua_gettop(L);
    int tried = 0;
    for (const char *t = path; *t;) {
        const char *end = std::strchr(t, ';');
        size_t len = end ? (size_t)(end - t) : std::strlen(t);
        lua_pushlstring(L, t, len);
        bool allowed = lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL;
        lua_pop(L, 1);
        if (allowed) {
            lua_pushlstring(L, t, len);
            const char *file = luaL_gsub(L, lua_tostring(L, -1), "?", file_name);
            FILE *f = tarn_open_regular(file, max_module_bytes, nullptr, nullptr, 0);
            if (f) {
                fclose(f);
                return 1;
            }
            lua_pushvalue(L, missing);
            lua_pushstring(L, tried++ ? "\n\tno file '" : "no file '");
            lua_pushvalue(L, -3);
            lua_pushliteral(L, "'");
            lua_concat(L, 4);
            lua_replace(L, missing);
            lua_pop(L, 2);
        }
        t += len;
        if (*t == ';') t++;
    }
    luaL_pushfail(L);
    lua_pushvalue(L, missing);
    return 2;
}

// The Lua-file searcher, compiling modules only from text and only from the files the confined
// search finds. Upvalue 1 is the package table, upvalue 2 the confined search.
int search_text(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushstring(L, name);
    lua_getfield(L, lua_upvalueindex(1), "path");
    if (!lua_isstring(L, -1)) return luaL_error(L, "'package.path' must be a string");
    lua_call(L, 2, 2);
    if (!lua_isstring(L, -2)) return 1;  // the "no file" lines
    const char *file = lua_tostring(L, -2);
    tarn_blob text{};
    char why[96] = "";
    int read = blob_read_file_max(&text, file, max_module_bytes, why, sizeof why);
    if (read <= 0) return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, why);
    lua_pushfstring(L, "@%s", file);
    int status = luaL_loadbufferx(L, text.data, (size_t)text.length, lua_tostring(L, -1), "t");
    blob_free(&text);
    if (status != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring(L, -1));
    lua_pushstring(L, file);
    return 2;
}

struct setup_args {
    const char *const *dirs;
    int count;
};

int setup(lua_State *L) {
    auto *a = static_cast<setup_args *>(lua_touserdata(L, 1));
    const luaL_Reg libs[] = {
        {"_G", luaopen_base},         {LUA_LOADLIBNAME, luaopen_package}, {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table}, {LUA_STRLIBNAME, luaopen_string}, {LUA_MATHLIBNAME, luaopen_math},
        {LUA_UTF8LIBNAME, luaopen_utf8},
    };
    for (const luaL_Reg &lib : libs) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, load_text, 1);
    lua_setglobal(L, "load");

    tarn_lua_limits_install(L);

    lua_getglobal(L, LUA_LOADLIBNAME);
    // The templates of the search directories, both in package.path and as the set that
    // confines every search to them.
    lua_newtable(L);
    int templates = lua_gettop(L);
    luaL_Buffer path;
    luaL_buffinit(L, &path);
    int used = 0;
    for (int i = 0; i < a->count && i < 20; i++) {
        const char *d = a->dirs ? a->dirs[i] : nullptr;
        if (!d || !*d) continue;
        static constexpr const char *forms[] = {"%s/?.lua", "%s/?/init.lua"};
        for (const char *form : forms) {
            lua_pushfstring(L, form, d);
            lua_pushboolean(L, 1);
            lua_rawset(L, templates);
        }
        if (used++) luaL_addchar(&path, ';');
        luaL_addstring(&path, d);
        luaL_addstring(&path, "/?.lua;");
        luaL_addstring(&path, d);
        luaL_addstring(&path, "/?/init.lua");
    }
    luaL_pushresult(&path);
    lua_setfield(L, -3, "path");
    lua_pushcclosure(L, confined_searchpath, 1);
    lua_setfield(L, -2, "searchpath");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    // Searchers: the preload searcher and the Lua-file searcher (compiling from text); the two
    // native-library searchers go.
    lua_getfield(L, -1, "searchers");
    lua_pushvalue(L, -2);
    lua_getfield(L, -3, "searchpath");
    lua_pushcclosure(L, search_text, 2);
    lua_rawseti(L, -2, 2);
    lua_pushnil(L);
    lua_rawseti(L, -2, 4);
    lua_pushnil(L);
    lua_rawseti(L, -2, 3);
    lua_settop(L, 0);
    return 0;
}

struct module_args {
    const char *name;
    int found;
};

int find_module(lua_State *L) {
    auto *a = static_cast<module_args *>(lua_touserdata(L, 1));
    lua_getglobal(L, LUA_LOADLIBNAME);
    if (!lua_istable(L, -1)) return 0;
    lua_getfield(L, -1, "loaded");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, a->name);
        if (!lua_isnil(L, -1)) {
            a->found = 1;
            return 0;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_getfield(L, -1, "searchpath");
    lua_getfield(L, -2, "path");
    if (!lua_isfunction(L, -2) || lua_type(L, -1) != LUA_TSTRING) return 0;
    lua_pushstring(L, a->name);
    lua_insert(L, -2);
    lua_call(L, 2, 1);
    a->found = lua_type(L, -1) == LUA_TSTRING;
    return 0;
}

int do_require(lua_State *L) {
    const char *name = static_cast<const char *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_getglobal(L, "require");
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    return 1;
}

struct chunk_args {
    const char *text;
    const char *name;
    int loaded;
};

int load_chunk(lua_State *L) {
    auto *a = static_cast<chunk_args *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (luaL_loadbufferx(L, a->text, strlen(a->text), a->name, "t") != LUA_OK) return 1;  // the message
    a->loaded = 1;
    return 1;
}

}  // namespace

void *tarn_script_pool_alloc(void *pool, void *block, size_t old_size, size_t new_size) {
    return pool_alloc(pool, block, old_size, new_size);
}

int64_t tarn_script_alloc_bytes(void) { return alloc_bytes; }

tarn_script *tarn_script_create(const char *const *dirs, int count) {
    auto *s = static_cast<tarn_script *>(tarn_calloc(1, sizeof(tarn_script)));
    if (!s) return nullptr;
    s->pool.cap = TARN_SCRIPT_DEFAULT_CAP;
    s->budget = TARN_SCRIPT_DEFAULT_BUDGET;
    s->lua = lua_newstate(pool_alloc, &s->pool);
    if (!s->lua) {
        tarn_script_destroy(s);
        return nullptr;
    }
    lua_atpanic(s->lua, panic);
    lua_gc(s->lua, LUA_GCGEN, 0, 0);
    lua_sethook(s->lua, budget_hook, LUA_MASKCOUNT, hook_period);
    setup_args a = {dirs, count};
    lua_pushcfunction(s->lua, setup);
    lua_pushlightuserdata(s->lua, &a);
    if (lua_pcall(s->lua, 1, 0, 0) != LUA_OK) {
        tarn_log_at(TARN_LOG_ERROR, "script: a new state cannot be set up\n");
        tarn_script_destroy(s);
        return nullptr;
    }
    return s;
}

void tarn_script_destroy(tarn_script *script) {
    if (!script) return;
    if (script->lua) lua_close(script->lua);
    void *lists[2] = {script->pool.chunks, script->pool.spare};
    for (void *chunk : lists)
        while (chunk) {
            void *before = *static_cast<void **>(chunk);
            tarn_free(chunk);
            chunk = before;
        }
    tarn_free(script);
}

int tarn_script_reserve(tarn_script *script, uint64_t bytes) {
    if (!script) return 0;
    tarn_script_pool *p = &script->pool;
    while (p->spare_bytes < bytes) {
        if (p->held + TARN_SCRIPT_POOL_CHUNK > p->cap) return 0;
        void *chunk = tarn_alloc(TARN_SCRIPT_POOL_CHUNK);
        if (!chunk) return 0;
        p->held += TARN_SCRIPT_POOL_CHUNK;
        *static_cast<void **>(chunk) = p->spare;
        p->spare = chunk;
        p->spare_bytes += TARN_SCRIPT_POOL_CHUNK;
    }
    return 1;
}

lua_State *tarn_script_state(tarn_script *script) { return script ? script->lua : nullptr; }

const char *tarn_script_error(const tarn_script *script) { return script ? script->error : ""; }

void tarn_script_limits(tarn_script *script, uint64_t instructions, uint64_t bytes) {
    if (!script) return;
    if (instructions) script->budget = instructions;
    if (bytes) script->pool.cap = bytes;
}

void tarn_script_charge(lua_State *L, uint64_t work) {
    if (!L || lua_getallocf(L, nullptr) != pool_alloc) return;
    tarn_script *s = owner_of(L);
    s->executed = work > UINT64_MAX - s->executed ? UINT64_MAX : s->executed + work;
    if (s->executed >= s->budget) raise_over_budget(L);
}

void tarn_script_rearm(lua_State *L) {
    if (!L || lua_getallocf(L, nullptr) != pool_alloc) return;
    tarn_script *s = owner_of(L);
    s->executed = 0;
    s->stopped = 0;
    lua_sethook(L, budget_hook, LUA_MASKCOUNT, hook_period);
}

void tarn_script_rearm_within(lua_State *L, uint64_t instructions) {
    if (!L || lua_getallocf(L, nullptr) != pool_alloc) return;
    tarn_script_rearm(L);
    // Counting starts as if the rest of the budget were already spent.
    tarn_script *s = owner_of(L);
    if (instructions < s->budget) s->executed = s->budget - instructions;
}

int tarn_script_stopped(lua_State *L) {
    if (!L || lua_getallocf(L, nullptr) != pool_alloc) return 0;
    return owner_of(L)->stopped;
}

int tarn_script_call(tarn_script *script, int nargs, int nresults) {
    return script ? call(script, nargs, nresults) : 0;
}

int tarn_script_has_module(tarn_script *script, const char *name) {
    if (!script || !name) return 0;
    lua_State *L = script->lua;
    int top = lua_gettop(L);
    module_args a = {name, 0};
    tarn_script_rearm(L);
    lua_pushcfunction(L, find_module);
    lua_pushlightuserdata(L, &a);
    int ok = lua_pcall(L, 1, 0, 0) == LUA_OK;
    lua_settop(L, top);
    return ok && a.found;
}

int tarn_script_require(tarn_script *script, const char *name) {
    if (!script || !name) return 0;
    lua_pushcfunction(script->lua, do_require);
    lua_pushlightuserdata(script->lua, const_cast<char *>(name));
    return call(script, 1, 1);
}

int tarn_script_run_string(tarn_script *script, const char *text, const char *chunk_name) {
    if (!script || !text) return 0;
    lua_State *L = script->lua;
    chunk_args a = {text, chunk_name ? chunk_name : "=string", 0};
    lua_pushcfunction(L, load_chunk);
    lua_pushlightuserdata(L, &a);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK || !a.loaded) {
        set_error(script, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
        lua_pop(L, 1);
        return 0;
    }
    return call(script, 0, 0);
}
