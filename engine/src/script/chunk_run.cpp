// A chunk runs unprotected by the content's own error handling: every failure comes back as
// "error: %s" text, so a bad chunk typed at the console never disturbs the running game.
#include "script/chunk_run.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

#include "script/script.h"

int tarn_lua_run_chunk(void *lua, const char *chunk, char *reply, size_t size) {
    if (!reply || size == 0) return 0;
    reply[0] = 0;
    lua_State *L = static_cast<lua_State *>(lua);
    if (!L) {
        snprintf(reply, size, "no Lua state");
        return 0;
    }
    const char *text = chunk ? chunk : "";
    int top = lua_gettop(L);
    // Each chunk is an engine entry of its own: it gets the whole budget, whatever ran before.
    tarn_script_rearm(L);
    if (luaL_loadbuffer(L, text, strlen(text), "=console") != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        const char *why = lua_tostring(L, -1);
        snprintf(reply, size, "error: %s", why ? why : "(not a text)");
        lua_settop(L, top);
        return 0;
    }
    int results = lua_gettop(L) - top;
    if (results == 0) snprintf(reply, size, "(no results)");
    size_t used = 0;
    for (int i = 1; i <= results && used + 1 < size; i++) {
        size_t len = 0;
        const char *s = luaL_tolstring(L, top + i, &len);
        if (i > 1) reply[used++] = '\t';
        size_t take = len < size - 1 - used ? len : size - 1 - used;
        memcpy(reply + used, s, take);
        used += take;
        reply[used] = 0;
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return 1;
}

void tarn_lua_run_chunk_reply(void *lua, const char *chunk, char *reply, size_t size) {
    tarn_lua_run_chunk(lua, chunk, reply, size);
}
