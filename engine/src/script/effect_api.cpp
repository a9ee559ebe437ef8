// The attack-effect API's registration. The effects themselves are not built yet: this installer
// is their stand-in, registering every documented function of the effect API under its name with
// one function that raises "the engine function <name> is not built yet", so that a state already
// holds the whole documented API and the installed-check works, beside the tarn.gate constants.
// The effects' own rows replace these.
#include "script/effect_api.h"

#include <lua.hpp>

#include "script/api.h"

namespace {

// Every row stands in for a function that is not built yet.
constexpr auto *later = tarn_api_not_built;

constexpr tarn_api_reg rows[] = {
    {"math", "sin", later}, {"math", "cos", later}, {"math", "ratan2", later},
    {"math", "sqrt0", later}, {"math", "idiv", later}, {"math", "imod", later},
    {"math", "asr", later}, {"math", "s16", later}, {"math", "s32", later}, {"math", "u8", later},
    {"math", "u16", later}, {"math", "rand", later}, {"math", "rng", later},
    {"math", "rotate", later}, {"math", "rotate_xyz", later}, {"math", "shared_rng", later},
    {"dancer", "point", later}, {"dancer", "hand", later}, {"dancer", "to_view", later},
    {"dancer", "prop", later}, {"dancer", "prop2", later}, {"dancer", "deform", later},
    {"dancer", "pin", later}, {"sound", "cue", later}, {"sound", "voice", later},
    {"draw", "billboards", later}, {"draw", "billboard", later}, {"draw", "billboard_at", later},
    {"draw", "billboard_look", later}, {"draw", "billboard_turn", later},
    {"draw", "billboard_off", later}, {"draw", "sprites", later}, {"draw", "sprite", later},
    {"draw", "sprite_shades", later}, {"draw", "sprite_off", later}, {"draw", "quads", later},
    {"draw", "quad", later}, {"draw", "quad_screen", later}, {"draw", "quad_back", later},
    {"draw", "quad_off", later}, {"draw", "bands", later}, {"draw", "band", later},
    {"draw", "band_off", later}, {"draw", "discs", later}, {"draw", "disc", later},
    {"draw", "disc_off", later}, {"draw", "ripples", later}, {"draw", "ripple", later},
    {"draw", "ripple_off", later},
};

// The names of the battle's gate bits, as a context's `gate` field carries them.
struct gate_bit {
    const char *name;
    lua_Integer bits;
};

constexpr gate_bit gate_bits[] = {{"beat", 1},      {"confirm", 2},    {"turn_mask", 12},
                                  {"bar", 16},      {"code_edge", 32}, {"stream_end", 64}};

// tarn.gate = {beat = 1, ...}; the registration has just made `tarn` a table.
int set_gate(lua_State *L) {
    lua_getglobal(L, "tarn");
    lua_createtable(L, 0, static_cast<int>(sizeof gate_bits / sizeof gate_bits[0]));
    for (const gate_bit &g : gate_bits) {
        lua_pushinteger(L, g.bits);
        lua_setfield(L, -2, g.name);
    }
    lua_setfield(L, -2, "gate");
    return 0;
}

}  // namespace

void tarn_effect_api_install(lua_State *L) {
    if (!L || tarn_api_installed(L, "dancer", "point")) return;
    tarn_api_register(L, rows, static_cast<int>(sizeof rows / sizeof rows[0]));
    // Protected, so that running out of script memory here is not an abort.
    lua_pushcfunction(L, set_gate);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
}
