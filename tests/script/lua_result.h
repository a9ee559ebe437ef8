// Runs Lua text in a state and answers its one result as text: "nil" for nil, "error: <message>"
// when it does not load or raises.
#pragma once
#include <lua.hpp>

#include <string>

inline std::string lua_result(lua_State *L, const std::string &text) {
    int top = lua_gettop(L);
    std::string out;
    if (luaL_loadstring(L, text.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
        out = std::string("error: ") + lua_tostring(L, -1);
    else
        out = lua_isnil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr);
    lua_settop(L, top);
    return out;
}
