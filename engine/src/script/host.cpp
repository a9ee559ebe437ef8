// The script host. Every step that makes or fills tables runs inside a protected call, so a state
// that has reached its memory cap answers a failure instead of ending the process; the hot path
// of a per-tick hook is one protected preparation (the entry, the hook and the refilled context)
// and the hook's own protected call.
#include "script/host.h"

#include <lua.hpp>

#include <cstring>

#include "game/roster.h"
#include "script/content_dir.h"
#include "script/profiler.h"
#include "script/script.h"
#include "util/core.h"

// Helpers of this file used before their definitions.
static void tarn_host_sub(lua_State *L, const char *name, int n);

namespace {

constexpr const char *instances_key = "tarn_host_instances";
constexpr const char *ctx_keys[2] = {"tarn_host_ctx_stage", "tarn_host_ctx_effect"};

const tarn_setup *round_staging;
const tarn_battle *round_battle;
tarn_host_round_reader round_reader;
uint8_t stage_keys[TARN_HOST_STAGE_KEYS];
int switched_off;  // hooks switched off on their frame budget since the start

// Runs f(L) protected: nargs values on top of the stack are its arguments (at 1..nargs), and it
// answers how many of its top values are results. 1 when it ran; else 0 with the message on top.
template <class F>
int trampoline(lua_State *L) {
    F *f = static_cast<F *>(lua_touserdata(L, 1));
    lua_remove(L, 1);
    return (*f)(L);
}

template <class F>
int guarded(lua_State *L, int nargs, int nresults, F &f) {
    if (!lua_checkstack(L, 4)) return 0;
    lua_pushcfunction(L, trampoline<F>);
    lua_insert(L, -(nargs + 1));
    lua_pushlightuserdata(L, &f);
    lua_insert(L, -(nargs + 1));
    return lua_pcall(L, nargs + 1, nresults, 0) == LUA_OK;
}

const char *error_text(lua_State *L, int index) {
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : "(error object)";
}

// Leaves the registry table under key, creating it (with room for `fields` fields) when missing.
void registry_table(lua_State *L, const char *key, int fields) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, key) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, 0, fields);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, key);
}

// Pushes a copy of the value at index: tables are copied deeply, each source table once (the map
// at map_index takes a source table to its copy), sharing the same metatable.
void deep_copy(lua_State *L, int index, int map_index) {
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TTABLE) {
        lua_pushvalue(L, index);
        return;
    }
    luaL_checkstack(L, 6, "tables nested too deep to copy");
    lua_pushvalue(L, index);
    if (lua_rawget(L, map_index) != LUA_TNIL) return;
    lua_pop(L, 1);
    lua_newtable(L);
    int copy = lua_gettop(L);
    lua_pushvalue(L, index);
    lua_pushvalue(L, copy);
    lua_rawset(L, map_index);
    if (lua_getmetatable(L, index))
        lua_setmetatable(L, copy);
    lua_pushnil(L);
    while (lua_next(L, index)) {
        int value = lua_gettop(L), key = value - 1;
        deep_copy(L, key, map_index);
        deep_copy(L, value, map_index);
        lua_rawset(L, copy);
        lua_pop(L, 1);
    }
}

void set_number(lua_State *L, int table, lua_Integer i, double v) {
    lua_pushnumber(L, v);
    lua_rawseti(L, table, i);
}

void set_bool(lua_State *L, const char *name, bool v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, name);
}

void set_nil(lua_State *L, const char *name) {
    lua_pushnil(L);
    lua_setfield(L, -2, name);
}

void set_text(lua_State *L, const char *name, const char *text) {
    lua_pushstring(L, text);
    lua_setfield(L, -2, name);
}

const char *roster_code(int32_t index) {
    return index >= 0 && index < 64 ? tarn_roster_codes_store()->codes[index] : "";
}

// Writes the round's fields into the context table on top of the stack.
void fill_round(lua_State *L, const tarn_host_ctx *d) {
    tarn_host_round_view v{};
    v.section = 1;
    if (round_reader && (round_staging || round_battle)) round_reader(round_staging, round_battle, &v);
    v.section_name[sizeof v.section_name - 1] = 0;
    const bool staged = round_staging != nullptr, battle = round_battle != nullptr;

    int32_t tier = d ? d->tier : 0;
    if (tier < 0) tier = staged ? v.stage_tier : 0;
    tarn_host_set_i(L, "tier", tier);
    tarn_host_set_i(L, "tick", battle ? v.tick : 0);
    tarn_host_set_i(L, "gate", battle ? v.gate : 0);
    tarn_host_set_i(L, "beat", battle ? v.beat : 0);
    tarn_host_set_i(L, "dt", 2);
    tarn_host_set_i(L, "turn", battle ? (v.gate >> 2) & 3 : 0);
    tarn_host_set_i(L, "section", battle ? v.section : 1);
    set_text(L, "section_name", battle ? v.section_name : "");
    tarn_host_set_i(L, "section_beat", battle ? v.section_beat : 0);
    set_bool(L, "practice", battle && v.practice);
    set_bool(L, "small", battle && v.small);
    if (battle) {
        tarn_host_sub(L, "scores", 2);
        lua_pushinteger(L, v.scores[0]);
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, v.scores[1]);
        lua_rawseti(L, -2, 2);
        lua_pop(L, 1);
        tarn_host_set_i(L, "human", v.human);
        tarn_host_sub(L, "ids", 2);
        for (int i = 0; i < 2; i++) {
            lua_pushinteger(L, v.practice && i != v.human ? -1 : v.ids[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
    } else {
        set_nil(L, "ids");
    }
    if (staged) {
        tarn_host_sub(L, "camera", 7);
        int t = lua_gettop(L);
        for (int i = 0; i < 7; i++) set_number(L, t, i + 1, v.camera[i]);
        lua_pop(L, 1);
        tarn_host_sub(L, "dancers", 2);
        for (int i = 0; i < 2; i++) {
            if (lua_rawgeti(L, -1, i + 1) != LUA_TTABLE) {
                lua_pop(L, 1);
                lua_createtable(L, 3, 0);
                lua_pushvalue(L, -1);
                lua_rawseti(L, -3, i + 1);
            }
            for (int k = 0; k < 3; k++) {
                lua_pushinteger(L, static_cast<lua_Integer>(v.dancers[i][k]));
                lua_rawseti(L, -2, k + 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        tarn_host_sub(L, "codes", 2);
        for (int i = 0; i < 2; i++) {
            lua_pushstring(L, roster_code(v.roster[i]));
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
        tarn_host_sub(L, "costumes", 2);
        for (int i = 0; i < 2; i++) {
            lua_pushstring(L, v.costume_b[i] ? "B" : "A");
            lua_rawseti(L, -2, i + 1);
        }
        lua_pop(L, 1);
    } else {
        set_nil(L, "dancers");
        set_nil(L, "codes");
        set_nil(L, "costumes");
    }
}

// Marks the instance's hook as switched off: its entry's fourth field maps hook names to true.
// The mark goes with the entry, so an instance made again (the next round) starts with none.
int switch_off(lua_State *L, const void *object, const char *hook) {
    int top = lua_gettop(L);
    auto mark = [object, hook](lua_State *S) {
        tarn_script_rearm(S);
        if (!tarn_host_push_entry(S, object)) return 0;
        int entry = lua_gettop(S);
        if (lua_rawgeti(S, entry, 4) != LUA_TTABLE) {
            lua_pop(S, 1);
            lua_createtable(S, 0, 1);
            lua_pushvalue(S, -1);
            lua_rawseti(S, entry, 4);
        }
        lua_pushboolean(S, 1);
        lua_setfield(S, -2, hook);
        return 0;
    };
    int ok = guarded(L, 0, 0, mark);
    lua_settop(L, top);
    return ok;
}

}  // namespace

int tarn_host_switched_off(void) { return switched_off; }

void tarn_host_set_round_reader(tarn_host_round_reader reader) { round_reader = reader; }

lua_State *tarn_host_state(void) { return tarn_script_state(tarn_content_runtime()); }

const void *tarn_host_stage_key(int i) { return i >= 0 && i < TARN_HOST_STAGE_KEYS ? &stage_keys[i] : nullptr; }

void tarn_host_round(const tarn_setup *staging, const tarn_battle *battle) {
    round_staging = staging;
    round_battle = battle;
}

void tarn_host_round_end(const tarn_setup *staging) {
    if (staging != round_staging) return;
    round_staging = nullptr;
    round_battle = nullptr;
}

void tarn_host_set_i(lua_State *L, const char *name, int64_t value) {
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_setfield(L, -2, name);
}

static void tarn_host_sub(lua_State *L, const char *name, int n) {
    if (lua_getfield(L, -1, name) == LUA_TTABLE) return;
    lua_pop(L, 1);
    lua_createtable(L, n > 0 ? n : 0, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, name);
}

int tarn_host_push_entry(lua_State *L, const void *object) {
    if (!L || !object) return 0;
    if (lua_getfield(L, LUA_REGISTRYINDEX, instances_key) != LUA_TTABLE) {
        lua_pop(L, 1);
        return 0;
    }
    if (lua_rawgetp(L, -1, object) != LUA_TTABLE) {
        lua_pop(L, 2);
        return 0;
    }
    lua_remove(L, -2);
    return 1;
}

void tarn_host_push_ctx(lua_State *L, const tarn_host_ctx *descriptor) {
    if (!L) return;
    uint32_t kind = descriptor && descriptor->kind == TARN_HOST_CTX_EFFECT ? 1 : 0;
    registry_table(L, ctx_keys[kind], 24);
    fill_round(L, descriptor);
    if (descriptor && descriptor->fields) descriptor->fields(L, descriptor->user);
}

int tarn_host_make(const void *object, const char *module_name, int params_index) {
    lua_State *L = tarn_host_state();
    if (!object || !module_name || !module_name[0] || !L) return 0;
    int top = lua_gettop(L);
    if (params_index) params_index = lua_absindex(L, params_index);
    tarn_host_free(object);
    if (!tarn_script_require(tarn_content_runtime(), module_name) || lua_type(L, -1) != LUA_TTABLE) {
        tarn_log_at(TARN_LOG_ERROR, "script %s: %s\n", module_name,
                    lua_gettop(L) > top && lua_type(L, -1) != LUA_TTABLE ? "the module must return a table"
                                                                        : tarn_script_error(tarn_content_runtime()));
        lua_settop(L, top);
        return 0;
    }
    if (params_index)
        lua_pushvalue(L, params_index);
    else
        lua_pushnil(L);
    auto bind = [object, module_name](lua_State *S) {
        registry_table(S, instances_key, 0);
        lua_createtable(S, 3, 0);
        lua_pushvalue(S, 1);
        lua_rawseti(S, -2, 1);
        lua_createtable(S, 0, 1);
        lua_pushvalue(S, 2);
        lua_setfield(S, -2, "params");
        lua_rawseti(S, -2, 2);
        lua_pushstring(S, module_name);
        lua_rawseti(S, -2, 3);
        lua_rawsetp(S, -2, object);
        return 0;
    };
    int ok = guarded(L, 2, 0, bind);
    if (!ok) tarn_log_at(TARN_LOG_ERROR, "script %s: %s\n", module_name, error_text(L, -1));
    lua_settop(L, top);
    return ok;
}

void tarn_host_free(const void *object) {
    lua_State *L = tarn_host_state();
    if (!L || !object) return;
    int top = lua_gettop(L);
    auto drop = [object](lua_State *S) {
        if (lua_getfield(S, LUA_REGISTRYINDEX, instances_key) != LUA_TTABLE) return 0;
        lua_pushnil(S);
        lua_rawsetp(S, -2, object);
        return 0;
    };
    guarded(L, 0, 0, drop);
    lua_settop(L, top);
}

int tarn_host_copy(const void *target, const void *source) {
    lua_State *L = tarn_host_state();
    if (!L || !target) return 0;
    int top = lua_gettop(L);
    int copied = 0;
    auto copy = [target, source, &copied](lua_State *S) {
        if (!tarn_host_push_entry(S, source)) {
            if (lua_getfield(S, LUA_REGISTRYINDEX, instances_key) == LUA_TTABLE) {
                lua_pushnil(S);
                lua_rawsetp(S, -2, target);
            }
            return 0;
        }
        int entry = lua_gettop(S);
        lua_newtable(S);
        int map = lua_gettop(S);
        registry_table(S, instances_key, 0);
        lua_createtable(S, 3, 0);
        lua_rawgeti(S, entry, 1);
        lua_rawseti(S, -2, 1);
        lua_rawgeti(S, entry, 2);
        deep_copy(S, -1, map);
        lua_remove(S, -2);
        lua_rawseti(S, -2, 2);
        lua_rawgeti(S, entry, 3);
        lua_rawseti(S, -2, 3);
        lua_rawsetp(S, -2, target);
        copied = 1;
        return 0;
    };
    if (!guarded(L, 0, 0, copy)) {
        tarn_log_at(TARN_LOG_ERROR, "script: %s\n", error_text(L, -1));
        copied = 0;
    }
    lua_settop(L, top);
    return copied;
}

int tarn_host_has(const void *object, const char *hook) {
    lua_State *L = tarn_host_state();
    if (!L || !object || !hook) return 0;
    int top = lua_gettop(L);
    int found = 0;
    auto probe = [object, hook, &found](lua_State *S) {
        if (!tarn_host_push_entry(S, object)) return 0;
        lua_rawgeti(S, -1, 1);
        found = lua_type(S, -1) == LUA_TTABLE && lua_getfield(S, -1, hook) == LUA_TFUNCTION;
        return 0;
    };
    if (!guarded(L, 0, 0, probe)) found = 0;
    lua_settop(L, top);
    return found;
}

int tarn_host_call(const void *object, const char *hook, int argc, int nresults, const tarn_host_ctx *descriptor) {
    lua_State *L = tarn_host_state();
    if (!L) return 0;
    if (argc < 0) argc = 0;
    if (nresults < 0) nresults = 0;
    int base = lua_gettop(L) - argc;
    if (base < 0) base = 0;
    if (!object || !hook || !lua_checkstack(L, 8 + nresults)) {
        lua_settop(L, base);
        return 0;
    }
    // The module's name, the hook, self and the refilled context, or nothing when the object is
    // unbound or its module has no such function.
    auto prepare = [object, hook, descriptor](lua_State *S) {
        if (!tarn_host_push_entry(S, object)) return 0;
        int entry = lua_gettop(S);
        // A hook switched off for the round counts as absent.
        if (lua_rawgeti(S, entry, 4) == LUA_TTABLE && lua_getfield(S, -1, hook) != LUA_TNIL) return 0;
        lua_settop(S, entry);
        lua_rawgeti(S, entry, 3);
        if (lua_rawgeti(S, entry, 1) != LUA_TTABLE || lua_getfield(S, -1, hook) != LUA_TFUNCTION) return 0;
        lua_remove(S, -2);
        lua_rawgeti(S, entry, 2);
        tarn_host_push_ctx(S, descriptor);
        return 4;
    };
    int prepared = guarded(L, 0, LUA_MULTRET, prepare);
    if (!prepared || lua_gettop(L) - base - argc != 4) {
        if (!prepared) tarn_log_at(TARN_LOG_ERROR, "script ?: %s: %s\n", hook, error_text(L, -1));
        lua_settop(L, base);
        return 0;
    }
    lua_rotate(L, base + 1, 4);  // name, hook, self, context, then the caller's arguments

    tarn_script_prof_measure measure = tarn_script_prof_begin();
    const bool bind = descriptor && descriptor->bind;
    if (bind) descriptor->bind(descriptor->user, 1);
    // A stage's "init" runs once while the round loads and keeps the load-time budget; every
    // other hook, an effect's "init" too (effects start in the middle of a battle), runs while the
    // game plays and gets an allowance that fits a frame.
    const bool effect = descriptor && descriptor->kind == TARN_HOST_CTX_EFFECT;
    const bool per_frame = effect || strcmp(hook, "init") != 0;
    if (per_frame)
        tarn_script_rearm_within(L, TARN_SCRIPT_FRAME_BUDGET);
    else
        tarn_script_rearm(L);
    int status = lua_pcall(L, argc + 2, nresults, 0);
    if (bind) descriptor->bind(descriptor->user, 0);

    const char *name = lua_type(L, base + 1) == LUA_TSTRING ? lua_tostring(L, base + 1) : "?";
    if (status != LUA_OK) {
        if (per_frame && tarn_script_stopped(L) && switch_off(L, object, hook)) {
            tarn_log_at(TARN_LOG_ERROR, "script %s: %s: switched off for the round (it ran past its frame budget): %s\n",
                        name, hook, error_text(L, -1));
            switched_off++;
        } else {
            tarn_log_at(TARN_LOG_ERROR, "script %s: %s: %s\n", name, hook, error_text(L, -1));
        }
        lua_settop(L, base);
        return 0;
    }
    tarn_script_prof_end(measure, name, hook);
    lua_remove(L, base + 1);
    lua_settop(L, base + nresults);
    return 1;
}
