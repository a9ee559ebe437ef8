/*
 * Wraps Lua integers to fixed widths, so 65535 read as 16 bits is -1, and reads optional integer
 * fields with the Lua stack left balanced.
 */
#include "script/lua_args.h"

#include <lua.hpp>

int32_t tarn_lua_i32(lua_State *L, int index) { return int32_t(uint32_t(luaL_checkinteger(L, index))); }

int16_t tarn_lua_i16(lua_State *L, int index) { return int16_t(uint16_t(luaL_checkinteger(L, index))); }

uint8_t tarn_lua_u8(lua_State *L, int index) { return uint8_t(luaL_checkinteger(L, index)); }

int tarn_lua_int_field(lua_State *L, int t, const char *name, int64_t *out) {
    lua_getfield(L, t, name);
    // A float such as 3.0 or a string "3" is not taken.
    int ok = lua_isinteger(L, -1);
    if (ok) *out = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return ok;
}
