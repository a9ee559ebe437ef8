// What the stage API's rows share: the bound round as they read it (the staging record with its
// scene, else none) and the reading of list elements, where a missing or wrongly typed element
// reads 0 rather than raising.
#pragma once
#include <lua.hpp>

#include <cstdint>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "round/stage_host.h"

// The bound round's staging record, null when no round (or no scene) is bound.
inline tarn_setup *tarn_stage_round(void) {
    tarn_setup *s = tarn_stage_bound()->setup;
    return s && s->scene ? s : nullptr;
}

// The bound round's stage, null while none is loaded.
inline tarn_stage *tarn_stage_round_stage(void) {
    tarn_setup *s = tarn_stage_round();
    return s && s->stage_loaded ? &s->stage : nullptr;
}

inline lua_Integer tarn_stage_integer_at(lua_State *L, int table, lua_Integer i) {
    lua_geti(L, table, i);
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, -1, &ok);
    lua_pop(L, 1);
    return ok ? v : 0;
}

inline float tarn_stage_number_at(lua_State *L, int table, lua_Integer i) {
    lua_geti(L, table, i);
    float v = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return v;
}

inline uint8_t tarn_stage_clamp_byte(lua_Integer v) { return v < 0 ? 0 : v > 255 ? 255 : uint8_t(v); }
