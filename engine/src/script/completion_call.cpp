// The completion script's call: require the module, check that it is a function, build the facts
// table and read one numeric answer, clamped to 0..100 and truncated.
#include "script/completion_call.h"

#include <cmath>

#include <lua.hpp>

#include "script/script.h"
#include "util/core.h"

namespace {

// Asks the content's completion function for a percentage and hands it back as a plain int. A call
// first requires the module, then passes the function a facts table, and rearms the script before
// both steps; once the arguments are accepted, the exits put the stack back to its starting
// height. The two flags hold back repeated log lines, one for a module of the wrong type and one
// for failed calls, until tarn_completion_script_reset_log clears them.
bool g_logged_kind = false, g_logged_error = false;

void set_int(lua_State *L, const char *key, int value) {
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void set_bool(lua_State *L, const char *key, int value) {
    lua_pushboolean(L, value != 0);
    lua_setfield(L, -2, key);
}

void push_facts(lua_State *L, const tarn_completion_facts *f) {
    lua_createtable(L, 0, 8);
    set_bool(L, "disc", f->disc);
    // A negative builtin is left out, so the script finds nil there rather than -1.
    if (f->builtin >= 0) set_int(L, "builtin", f->builtin);
    set_int(L, "stages", f->stages);
    set_int(L, "story_wins", f->story_wins);
    set_int(L, "songs_played", f->songs_played);
    set_int(L, "songs_cleared", f->songs_cleared);
    set_int(L, "best_score", f->best_score);
    lua_createtable(L, f->dancer_count > 0 ? f->dancer_count : 0, 0);
    // Without a dancers array the list is still passed, but empty, whatever the count says.
    for (int i = 0; f->dancers && i < f->dancer_count; i++) {
        const tarn_completion_dancer &d = f->dancers[i];
        lua_createtable(L, 0, 7);
        lua_pushstring(L, d.code ? d.code : "");
        lua_setfield(L, -2, "code");
        set_int(L, "id", d.id);
        set_bool(L, "open", d.open);
        set_bool(L, "cleared", d.cleared);
        set_bool(L, "locked", d.locked);
        set_int(L, "played", d.played);
        set_int(L, "best_score", d.best_score);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "dancers");
}

void log_error(const char *text) {
    // Loading and calling share this flag, so a failed require also silences a later failed call.
    if (g_logged_error) return;
    g_logged_error = true;
    tarn_log_at(TARN_LOG_ERROR, "completion: %s\n", text && *text ? text : "(error)");
}

}  // namespace

int tarn_completion_script(tarn_script *script, const tarn_completion_facts *facts, int *percent) {
    lua_State *L = tarn_script_state(script);
    if (!L || !facts || !percent || !tarn_script_has_module(script, "completion")) return 0;
    const int top = lua_gettop(L);
    // Called with lua_pcall here rather than through the script state's logged call, so that a
    // failing script is logged once a run and not at every refresh of the slot screen.
    tarn_script_rearm(L);
    lua_getglobal(L, "require");
    lua_pushliteral(L, "completion");
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        log_error(lua_tostring(L, -1));
        lua_settop(L, top);
        return 0;
    }
    if (lua_type(L, -1) != LUA_TFUNCTION) {
        if (!g_logged_kind) {
            g_logged_kind = true;
            tarn_log_at(TARN_LOG_ERROR, "completion: completion.lua does not return a function\n");
        }
        lua_settop(L, top);
        return 0;
    }
    push_facts(L, facts);
    tarn_script_rearm(L);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        log_error(lua_tostring(L, -1));
        lua_settop(L, top);
        return 0;
    }
    int is_number = 0;
    const lua_Number v = lua_tonumberx(L, -1, &is_number);
    lua_settop(L, top);
    // A NaN would fail both comparisons below and reach the int cast, which is undefined for it;
    // infinities are caught by the clamp. 99.9 gives 99, and lua_tonumberx also accepts a numeric
    // string such as "55".
    if (!is_number || std::isnan(v)) return 0;
    *percent = v <= 0 ? 0 : v > 100 ? 100 : static_cast<int>(v);
    return 1;
}

void tarn_completion_script_reset_log(void) { g_logged_kind = g_logged_error = false; }
