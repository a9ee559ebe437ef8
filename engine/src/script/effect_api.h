// The attack-effect API: the tarn.math, tarn.dancer and tarn.sound functions of attack effects, the
// tarn.gate bit names and the effects' retained drawing sets, tarn.draw. Installed once per script
// state (the content loader runs it on each new runtime state; the effects run it before first use).
#pragma once
#include <cstdint>

struct lua_State;

// Registers the effect API unless tarn.dancer.point exists already; a null state is ignored.
void tarn_effect_api_install(lua_State *L);

// The console's quarter-wave sine and cosine of an angle (4096 a turn) in 4.12, as tarn.math.sin
// and tarn.math.cos answer them.
int32_t tarn_effect_sin(int64_t angle);
int32_t tarn_effect_cos(int64_t angle);
