// Reading script arguments and option fields the way the drawing APIs do: integers are cut to the
// width of the field they fill (low bits kept, as the console's own stores do), a missing required
// argument raises Lua's argument error.
#pragma once
#include <cstdint>

struct lua_State;

int32_t tarn_lua_i32(lua_State *L, int index);
int16_t tarn_lua_i16(lua_State *L, int index);
uint8_t tarn_lua_u8(lua_State *L, int index);
// 1 and *out set when t[name] is an integer; anything else leaves *out and answers 0.
int tarn_lua_int_field(lua_State *L, int t, const char *name, int64_t *out);
