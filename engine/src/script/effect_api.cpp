// The attack-effect API: integer maths in the console's own arithmetic, random streams in the
// game's generator, queries of the current call's bodies and the requests an effect hands to the
// battle (props, deforms, pins, sound cues and voice volumes), with the tarn.gate bit names and
// the effects' drawing sets (tarn.draw).
#include "script/effect_api.h"

#include <lua.hpp>

#include <cmath>

#include "game/rand.h"
#include "script/api.h"
#include "script/effect.h"
#include "script/objects_fx.h"
#include "util/gte_math.h"
#include "util/vecmath.h"

// The low ten bits index the quarter table, bit 1024 reads it backwards and bit 2048 negates, so
// an angle of any size or sign wraps by masking alone. For example 3072 gives index 0 with both
// bits set, hence -4096.
int32_t tarn_effect_sin(int64_t a) {
    const int16_t *t = tarn_sin_table();
    int32_t i = int32_t(a & 1023);
    // The mirrored half wants entry 1024 - i, which at i = 0 would be entry 1024; the peak 4096 is
    // supplied here instead of being read from the table.
    int32_t v = (a & 1024) ? (i == 0 ? 4096 : t[1024 - i]) : t[i];
    return (a & 2048) ? -v : v;
}

int32_t tarn_effect_cos(int64_t a) {
    const int16_t *t = tarn_sin_table();
    int32_t i = int32_t(a & 1023);
    int32_t v = (a & 1024) ? t[i] : (i == 0 ? 4096 : t[1024 - i]);
    // Adding a quarter turn makes bit 2048 cover the angles 1024 to 3071, where the cosine is
    // negative. The sum is unsigned because a signed one could overflow near the largest int64_t.
    return ((uint64_t(a) + 1024) & 2048) ? -v : v;
}

namespace {

constexpr const char *rng_meta = "tarn.math.rng";

// Lives in a Lua userdata, whose address stays fixed, so state may point at own in the same
// object. The methods go through state alone and work the same on a private or a shared stream.
struct rng_object {
    uint32_t own;
    uint32_t *state;  // &own, or the battle's shared state
};

int push3(lua_State *L, lua_Integer x, lua_Integer y, lua_Integer z) {
    lua_pushinteger(L, x);
    lua_pushinteger(L, y);
    lua_pushinteger(L, z);
    return 3;
}

int m_sin(lua_State *L) {
    lua_pushinteger(L, tarn_effect_sin(luaL_checkinteger(L, 1)));
    return 1;
}

int m_cos(lua_State *L) {
    lua_pushinteger(L, tarn_effect_cos(luaL_checkinteger(L, 1)));
    return 1;
}

int m_ratan2(lua_State *L) {
    int32_t y = int32_t(uint32_t(luaL_checkinteger(L, 1)));
    int32_t x = int32_t(uint32_t(luaL_checkinteger(L, 2)));
    lua_pushinteger(L, tarn_ratan2(y, x));
    return 1;
}

int m_sqrt0(lua_State *L) {
    lua_pushinteger(L, tarn_square_root0(int32_t(uint32_t(luaL_checkinteger(L, 1)))));
    return 1;
}

// Division and remainder never trap: by 0 they answer 0, and the most negative integer by -1
// wraps to itself (its negation) with remainder 0.
int m_idiv(lua_State *L) {
    lua_Integer a = luaL_checkinteger(L, 1), b = luaL_checkinteger(L, 2);
    // Truncates toward zero, unlike Lua's own //: -7 by 2 is -3 here and -4 there.
    lua_Integer q = b == 0 ? 0 : b == -1 ? lua_Integer(0 - uint64_t(a)) : a / b;
    lua_pushinteger(L, q);
    return 1;
}

int m_imod(lua_State *L) {
    lua_Integer a = luaL_checkinteger(L, 1), b = luaL_checkinteger(L, 2);
    // The remainder takes the dividend's sign, in step with m_idiv: -7 by 2 leaves -1, where Lua's
    // % gives 1.
    lua_pushinteger(L, b == 0 || b == -1 ? 0 : a % b);
    return 1;
}

// Keeps the sign, where Lua's >> shifts in zeros: -5 by 1 is -3. Counts of 64 and more act as 63,
// leaving 0 or -1; a negative count is taken by its low six bits.
int m_asr(lua_State *L) {
    lua_Integer a = luaL_checkinteger(L, 1), n = luaL_checkinteger(L, 2);
    int shift = n >= 64 ? 63 : int(n & 63);
    lua_pushinteger(L, a >> shift);
    return 1;
}

// Wraps instead of clamping: 40000 becomes -25536.
int m_s16(lua_State *L) {
    lua_pushinteger(L, int16_t(uint16_t(luaL_checkinteger(L, 1))));
    return 1;
}

int m_s32(lua_State *L) {
    lua_pushinteger(L, int32_t(uint32_t(luaL_checkinteger(L, 1))));
    return 1;
}

int m_u8(lua_State *L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1) & 0xff);
    return 1;
}

int m_u16(lua_State *L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1) & 0xffff);
    return 1;
}

// Advances the random state of the running call; without one it answers 0 and no stream moves.
int m_rand(lua_State *L) {
    uint32_t *state = tarn_effect_current()->rng;
    lua_pushinteger(L, state ? tarn_rand(state) : 0);
    return 1;
}

int rng_next(lua_State *L) {
    auto *r = static_cast<rng_object *>(luaL_checkudata(L, 1, rng_meta));
    lua_pushinteger(L, tarn_rand(r->state));
    return 1;
}

// On an object from shared_rng this reseeds the battle's own state, so its other users see the
// change too.
int rng_set(lua_State *L) {
    auto *r = static_cast<rng_object *>(luaL_checkudata(L, 1, rng_meta));
    tarn_rng_seed(r->state, uint32_t(luaL_checkinteger(L, 2)));
    return 0;
}

int rng_state(lua_State *L) {
    auto *r = static_cast<rng_object *>(luaL_checkudata(L, 1, rng_meta));
    lua_pushinteger(L, lua_Integer(*r->state));
    return 1;
}

// A new rng object pointing at its own state, or at shared when given.
void push_rng(lua_State *L, uint32_t seed, uint32_t *shared) {
    auto *r = static_cast<rng_object *>(lua_newuserdatauv(L, sizeof(rng_object), 0));
    r->own = seed;
    r->state = shared ? shared : &r->own;
    // Only the first object of a script state fills the metatable; later calls find it by name.
    // Either way it is left on the stack for lua_setmetatable.
    if (luaL_newmetatable(L, rng_meta)) {
        constexpr luaL_Reg methods[] = {{"next", rng_next}, {"set", rng_set}, {"state", rng_state}, {nullptr, nullptr}};
        luaL_newlib(L, methods);
        lua_setfield(L, -2, "__index");
    }
    lua_setmetatable(L, -2);
}

int m_rng(lua_State *L) {
    push_rng(L, uint32_t(luaL_checkinteger(L, 1)), nullptr);
    return 1;
}

// Answers nothing, which a script reads as nil, while no shared state is set. The seed 0 passed on
// is never drawn from, since state points at the shared one.
int m_shared_rng(lua_State *L) {
    uint32_t *shared = tarn_effect_shared_rng();
    if (!shared) return 0;
    push_rng(L, 0, shared);
    return 1;
}

// Takes three angles cut to 16 bits, a vector and an optional scale where 4096 is 1. The scale is
// applied before the rotation: x = 100 with scale 2048 enters the matrix as 50.
int rotate_by(lua_State *L, tarn_mat4 (*build)(int32_t, int32_t, int32_t)) {
    int32_t rx = int16_t(uint16_t(luaL_checkinteger(L, 1)));
    int32_t ry = int16_t(uint16_t(luaL_checkinteger(L, 2)));
    int32_t rz = int16_t(uint16_t(luaL_checkinteger(L, 3)));
    float s = float(luaL_optnumber(L, 7, 4096.0)) * (1.0f / 4096.0f);
    float x = float(luaL_checknumber(L, 4)) * s, y = float(luaL_checknumber(L, 5)) * s,
          z = float(luaL_checknumber(L, 6)) * s;
    tarn_vec3 v = mat_transform_dir(build(rx, ry, rz), x, y, z);
    auto round = [](float f) -> lua_Integer {
        double d = std::round(double(f));  // halves away from zero
        // Written as a negated range test so that NaN fails it as well; converting NaN or a value
        // outside lua_Integer's range would be undefined.
        if (!(d > -9.2e18 && d < 9.2e18)) return 0;
        return lua_Integer(d);
    };
    return push3(L, round(v.x), round(v.y), round(v.z));
}

int m_rotate(lua_State *L) { return rotate_by(L, mat_rotate_ps1); }
int m_rotate_xyz(lua_State *L) { return rotate_by(L, mat_rotate_xyz); }

// The body `which` of the current call, or null.
const tarn_effect_body *body_at(lua_State *L, int index) {
    // The unsigned conversion lets one comparison refuse negative indices too: -1 becomes
    // 4294967295.
    uint32_t which = uint32_t(luaL_checkinteger(L, index));
    return which < 3 ? tarn_effect_current()->bodies[which] : nullptr;
}

// Answers three coordinates, or nothing when the body is absent, has no point callback or the
// callback refuses, so a script has to test the first result for nil.
int d_point(lua_State *L) {
    const tarn_effect_body *b = body_at(L, 1);
    lua_Integer node = luaL_checkinteger(L, 2);
    int16_t local[3];
    for (int k = 0; k < 3; k++) local[k] = int16_t(uint16_t(luaL_checkinteger(L, 3 + k)));
    int32_t out[3] = {};
    if (!b || !b->point || !b->point(b->user, int32_t(node), local, out)) return 0;
    return push3(L, out[0], out[1], out[2]);
}

int d_hand(lua_State *L) {
    const tarn_effect_body *b = body_at(L, 1);
    lua_Integer cmd = luaL_checkinteger(L, 2);
    lua_pushinteger(L, b && b->hand ? b->hand(b->user, int32_t(cmd)) : 0);
    return 1;
}

int d_to_view(lua_State *L) {
    const tarn_effect_body *b = body_at(L, 1);
    int32_t world[3], out[3] = {};
    for (int k = 0; k < 3; k++) world[k] = int32_t(uint32_t(luaL_checkinteger(L, 2 + k)));
    if (!b || !b->to_view || !b->to_view(b->user, world, out)) return 0;
    return push3(L, out[0], out[1], out[2]);
}

// Reads the optional integer at index into *field; absent (none or nil) keeps its value.
template <class T>
void opt_into(lua_State *L, int index, T *field) {
    if (!lua_isnoneornil(L, index)) *field = T(luaL_checkinteger(L, index));
}

// Arguments are the shown flag, then position (2 to 4), scale (5 to 7) and rotation (8 to 10).
// Omitted numbers keep their stored values, so a prop can be hidden and shown again in place with
// the flag alone. Without a running effect, as during init, the request is dropped.
int d_prop(lua_State *L) {
    tarn_effect *e = tarn_effect_current()->effect;
    if (!e) return 0;
    e->prop_shown = lua_toboolean(L, 1) ? 1 : 0;
    for (int k = 0; k < 3; k++) {
        opt_into(L, 2 + k, &e->prop_pos[k]);
        opt_into(L, 5 + k, &e->prop_scale[k]);
        opt_into(L, 8 + k, &e->prop_rot[k]);
    }
    return 0;
}

int d_prop2(lua_State *L) {
    tarn_effect *e = tarn_effect_current()->effect;
    if (!e) return 0;
    e->prop2_shown = lua_toboolean(L, 1) ? 1 : 0;
    for (int k = 0; k < 3; k++) {
        opt_into(L, 2 + k, &e->prop2_pos[k]);
        opt_into(L, 5 + k, &e->prop2_scale[k]);
    }
    return 0;
}

// Numbers the bodies as the call does, 1 target and 2 companion, and stores them at k - 1; the
// dancer's own body, 0, is not accepted.
int d_deform(lua_State *L) {
    lua_Integer k = luaL_checkinteger(L, 1);
    tarn_effect *e = tarn_effect_current()->effect;
    if (!e || (k != 1 && k != 2)) return 0;
    auto &d = e->deform[k - 1];
    d.on = lua_toboolean(L, 2) ? 1 : 0;
    opt_into(L, 3, &d.z);
    opt_into(L, 4, &d.squash);
    return 0;
}

// Here 0 is the target and 1 the companion, one less than in d_deform.
int d_pin(lua_State *L) {
    lua_Integer k = luaL_checkinteger(L, 1), v = luaL_checkinteger(L, 2);
    tarn_effect *e = tarn_effect_current()->effect;
    if (e && (k == 0 || k == 1)) e->pins[k] = uint8_t(v);
    return 0;
}

// Queues a request until TARN_EFFECT_REQUESTS are held; further ones are dropped without an error.
// Nothing in this API lowers the count.
int s_cue(lua_State *L) {
    lua_Integer cue = luaL_checkinteger(L, 1), slot = luaL_optinteger(L, 2, -1);
    tarn_effect *e = tarn_effect_current()->effect;
    if (!e || e->cue_count < 0 || e->cue_count >= TARN_EFFECT_REQUESTS) return 0;
    e->cues[e->cue_count] = int32_t(uint32_t(cue));
    e->cue_slots[e->cue_count] = int32_t(uint32_t(slot));
    e->cue_count++;
    return 0;
}

// Has its own counter, apart from the cues. An omitted right volume is 0, not a copy of the left:
// (2, 100) stores 2, 100, 0.
int s_voice(lua_State *L) {
    lua_Integer slot = luaL_checkinteger(L, 1), left = luaL_checkinteger(L, 2), right = luaL_optinteger(L, 3, 0);
    tarn_effect *e = tarn_effect_current()->effect;
    if (!e || e->voice_count < 0 || e->voice_count >= TARN_EFFECT_REQUESTS) return 0;
    int32_t *v = e->voices[e->voice_count++];
    v[0] = int32_t(uint32_t(slot));
    v[1] = int32_t(uint32_t(left));
    v[2] = int32_t(uint32_t(right));
    return 0;
}

// The dancer.point row doubles as the mark that the API is installed, so tarn_effect_api_install
// must change along with it.
constexpr tarn_api_reg rows[] = {
    {"math", "sin", m_sin},         {"math", "cos", m_cos},          {"math", "ratan2", m_ratan2},
    {"math", "sqrt0", m_sqrt0},     {"math", "idiv", m_idiv},        {"math", "imod", m_imod},
    {"math", "asr", m_asr},         {"math", "s16", m_s16},          {"math", "s32", m_s32},
    {"math", "u8", m_u8},           {"math", "u16", m_u16},          {"math", "rand", m_rand},
    {"math", "rng", m_rng},         {"math", "rotate", m_rotate},    {"math", "rotate_xyz", m_rotate_xyz},
    {"math", "shared_rng", m_shared_rng},
    {"dancer", "point", d_point},   {"dancer", "hand", d_hand},      {"dancer", "to_view", d_to_view},
    {"dancer", "prop", d_prop},     {"dancer", "prop2", d_prop2},    {"dancer", "deform", d_deform},
    {"dancer", "pin", d_pin},       {"sound", "cue", s_cue},         {"sound", "voice", s_voice},
};

// The names of the battle's gate bits, as a context's `gate` field carries them.
struct gate_bit {
    const char *name;
    lua_Integer bits;
};

// turn_mask covers two bits, 4 and 8, so a script masks with it and compares the result; the other
// entries are single bits, and none overlap.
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

// The order matters: registering the rows creates the global tarn table that set_gate then
// indexes.
void tarn_effect_api_install(lua_State *L) {
    if (!L || tarn_api_installed(L, "dancer", "point")) return;
    tarn_api_register(L, rows, static_cast<int>(sizeof rows / sizeof rows[0]));
    tarn_objects_register_draw(L);
    // Protected, so that running out of script memory here is not an abort.
    lua_pushcfunction(L, set_gate);
    // Pops the error message so that the caller's stack stays balanced; tarn.gate is then simply
    // absent.
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) lua_pop(L, 1);
}
