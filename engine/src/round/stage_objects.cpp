// The stage scripts' object store and tarn.scene. Constructors work only while a stage instance is
// bound (its hooks); updaters take any handle of the shared table and silently ignore a bad handle,
// another kind or an index outside 1..count. Element storage is owned by its set and freed only by
// the reset, so handles stay valid for the whole round.
#include "round/stage_objects.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "model/stage.h"
#include "script/api.h"
#include "script/lua_args.h"
#include "util/core.h"

namespace {

// Starts unbound. With owner -1 construct() hands back nil, while the updaters never look at the
// owner and go on working on existing handles between hooks.
tarn_objects_binding bound = {nullptr, nullptr, nullptr, nullptr, 0.0f, -1};
// Slot i belongs to handle i + 1. Slots are filled in order and given back together by the reset,
// so the test handle <= set_count is enough to tell a live handle.
tarn_object_set sets[TARN_OBJECT_SETS];
int set_count;
tarn_object_rig rigs[TARN_OBJECT_RIGS];
int rig_count;

// Indexed by the kind value, so the order here must follow tarn_object_kind. A wrong size would
// make element() step past the block that construct() allocated.
constexpr size_t elem_size[6] = {sizeof(tarn_object_billboard), sizeof(tarn_object_quad),
                                 sizeof(tarn_object_line),      sizeof(tarn_object_tri),
                                 sizeof(tarn_object_flare),     sizeof(tarn_object_cone)};

// Stamps every placed and moved field in this file. Without a battle it gives 0, which is also a
// possible tick, and so "no value" is written as -1.
int32_t now(void) { return bound.battle ? int32_t(bound.battle->beat.tick) : 0; }

// The round's stage while one is loaded.
const tarn_stage *round_stage(void) { return bound.setup && bound.setup->stage_loaded ? &bound.setup->stage : nullptr; }

// ---- options

// The integer options taken only when their value is an integer.
struct num_option {
    const char *name;
    // A pointer to member lets defaults() and read_options() walk the same table, so a new plain
    // integer option needs just a field in the set and a row in NUM.
    int32_t tarn_object_set::*field;
    int32_t fallback;
};
constexpr num_option NUM[] = {
    {"threshold", &tarn_object_set::threshold, 3840}, {"radius", &tarn_object_set::radius, 16384},
    {"tilt", &tarn_object_set::tilt, 256},            {"spin", &tarn_object_set::spin, 4},
    {"base", &tarn_object_set::base, 512},            {"wobble", &tarn_object_set::wobble, 19},
    {"wobble_div", &tarn_object_set::wobble_div, 32}, {"step", &tarn_object_set::step, 512},
    {"fade", &tarn_object_set::fade, 8},              {"top", &tarn_object_set::top, 3968},
    {"tier", &tarn_object_set::tier, 0},
};

// Expects a zeroed set and writes only what must not be 0. The third component of colour and spot
// is left at 0, giving 96, 96, 0 and 192, 192, 0.
void defaults(tarn_object_set *s) {
    s->bins = -1;
    s->near = 96;
    // Fills the eleven table-driven options. This runs before read_options(), which overwrites a
    // value only when the script supplies an integer for it.
    for (const num_option &o : NUM) s->*o.field = o.fallback;
    s->aspect = 1.6f;
    s->colour[0] = s->colour[1] = 96;
    s->spot[0] = s->spot[1] = 192;
    s->flip_tim = -1;
    s->error = 1;
}

// Leaves *out alone when the helper reports no integer. Wider values wrap to their low 32 bits
// instead of being clamped: 4294967295 is stored as -1.
void int_option(lua_State *L, int t, const char *name, int32_t *out) {
    int64_t v;
    if (tarn_lua_int_field(L, t, name, &v)) *out = int32_t(uint32_t(v));
}

// Follows Lua truth: a missing field, nil and false give 0, anything else gives 1, the number 0
// included. Callers assign the result directly, so a missing option switches the flag off.
uint8_t truth(lua_State *L, int t, const char *name) {
    lua_getfield(L, t, name);
    uint8_t on = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
    return on;
}

// 1 when t[name] is the string word.
int is_word(lua_State *L, int t, const char *name, const char *word) {
    lua_getfield(L, t, name);
    // The type is tested first because lua_tostring would turn a number on the stack into a
    // string. The compare comes before the pop, while the stack still keeps the string alive.
    int yes = lua_type(L, -1) == LUA_TSTRING && strcmp(lua_tostring(L, -1), word) == 0;
    lua_pop(L, 1);
    return yes;
}

// Reads the integers of list t[name] into out (each kept unless an integer); 1 when it is a table.
template <class T>
int int_list(lua_State *L, int t, const char *name, T *out, int n) {
    if (lua_getfield(L, t, name) != LUA_TTABLE) {
        lua_pop(L, 1);
        return 0;
    }
    for (int k = 0; k < n; k++) {
        // A float such as 2.0 or a numeric string is not taken, so out[k] keeps its default and a
        // list may be shorter than n. T narrows silently: 256 in a uint8_t colour becomes 0.
        if (lua_rawgeti(L, -1, k + 1) == LUA_TNUMBER && lua_isinteger(L, -1)) out[k] = T(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 1;
}

// The rig must exist before the set that names it, since k is checked against the present
// rig_count. A bad handle is dropped without an error and leaves rig_mode at 0.
void rig_option(lua_State *L, int t, const char *name, int mode, tarn_object_set *s) {
    int64_t k;
    if (tarn_lua_int_field(L, t, name, &k) && k >= 1 && k <= rig_count) {
        s->rig = int32_t(k);
        s->rig_mode = mode;
    }
}

// Runs on a set that already holds its defaults. The word options can only raise their flag; any
// other word, or none, leaves the default in place.
void read_options(lua_State *L, int t, tarn_object_set *s) {
    int_option(L, t, "bins", &s->bins);
    lua_getfield(L, t, "style");
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char *w = lua_tostring(L, -1);
        // An unknown style word falls back to 0 just like a missing one, so a misspelling in a
        // script raises no error.
        s->style = strcmp(w, "taper") == 0 ? 1 : strcmp(w, "world") == 0 ? 2 : strcmp(w, "colour") == 0 ? 3 : 0;
    }
    lua_pop(L, 1);
    if (is_word(L, t, "depth", "ot")) s->ot_depth = 1;
    int_option(L, t, "width", &s->width);
    int_option(L, t, "turn", &s->turn);
    // The field "extent" has two forms: the word "scale" sets this flag, and a table is read by
    // the next line. As one value cannot be both, at most one of the two takes effect.
    if (is_word(L, t, "extent", "scale")) s->extent_scale = 1;
    // The middle entry is a divisor, so a table never leaves it at 0: {3, 0, 5} is stored as 3, 1,
    // 5. That keeps 0 free to mean that no table was given.
    if (int_list(L, t, "extent", s->extent, 3) && s->extent[1] == 0) s->extent[1] = 1;
    int_option(L, t, "near", &s->near);
    int_option(L, t, "less", &s->less);
    s->cull = truth(L, t, "cull");
    s->tri = truth(L, t, "tri");
    s->swing = truth(L, t, "swing");
    s->camera = truth(L, t, "camera");
    s->late = truth(L, t, "late");
    int_list(L, t, "light", s->light, 3);
    for (const num_option &o : NUM) int_option(L, t, o.name, &(s->*o.field));
    lua_getfield(L, t, "aspect");
    if (lua_type(L, -1) == LUA_TNUMBER) s->aspect = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
    int_list(L, t, "colour", s->colour, 3);
    int_list(L, t, "spot", s->spot, 3);
    if (is_word(L, t, "otz", "int")) s->otz_int = 1;
    if (is_word(L, t, "otz", "floor")) s->otz_floor = 1;
    lua_getfield(L, t, "error");
    // This flag defaults to 1, so it is not read through truth(), which would turn a missing field
    // into 0. Only a real boolean changes it.
    if (lua_isboolean(L, -1)) s->error = lua_toboolean(L, -1) ? 1 : 0;
    lua_pop(L, 1);
    if (is_word(L, t, "anchor", "bottom")) s->anchor_bottom = 1;
    s->whole = truth(L, t, "whole");
    s->ray = truth(L, t, "ray");
    s->f32 = truth(L, t, "f32");
    if (is_word(L, t, "visible", "nearer")) s->visible_nearer = 1;
    s->after = truth(L, t, "after");
    rig_option(L, t, "rig", 1, s);
    // Both calls write the same rig and rig_mode fields. Being last, a valid "follow" wins over a
    // valid "rig" in the same table.
    rig_option(L, t, "follow", 2, s);
}

// A constructor: n (argument 1) elements of the kind, options at argument 2.
int construct(lua_State *L, int kind) {
    lua_Integer n = luaL_checkinteger(L, 1);
    // The count is checked as a 64-bit Lua integer before it is narrowed to int32_t below. Scripts
    // get nil for a full table, a bad count or no bound instance, whereas a count that is no
    // integer raises a Lua error.
    if (bound.owner < 0 || set_count >= TARN_OBJECT_SETS || n < 1 || n > TARN_OBJECT_MAX) {
        lua_pushnil(L);
        return 1;
    }
    void *elems = tarn_calloc(size_t(n), elem_size[kind]);
    if (!elems) {
        lua_pushnil(L);
        return 1;
    }
    // Ticks start at -1 because 0 is a real tick; an element never placed must not look as if it
    // had been placed at tick 0. Triangles, flares and cones carry no ticks and need no such step.
    for (lua_Integer i = 0; i < n; i++) {
        if (kind == TARN_OBJ_BILLBOARDS) {
            auto &b = static_cast<tarn_object_billboard *>(elems)[i];
            b.placed = b.previous = b.moved = -1;
        } else if (kind == TARN_OBJ_QUADS) {
            auto &q = static_cast<tarn_object_quad *>(elems)[i];
            q.placed = q.previous = -1;
        } else if (kind == TARN_OBJ_LINES) {
            auto &l = static_cast<tarn_object_line *>(elems)[i];
            l.a.placed = l.a.previous = l.a.moved = -1;
            l.b.placed = l.b.previous = l.b.moved = -1;
        }
    }
    // The header is put together in a local and copied into the table last, so set_count covers
    // finished sets only.
    tarn_object_set s{};
    s.kind = kind;
    s.owner = bound.owner;
    s.count = int32_t(n);
    // Defaults come before the options. The short form, an integer as argument 2, sets bins alone
    // and keeps the rest of them.
    defaults(&s);
    if (lua_isinteger(L, 2))
        s.bins = int32_t(uint32_t(lua_tointeger(L, 2)));
    else if (lua_istable(L, 2))
        read_options(L, 2, &s);
    s.elements = elems;
    sets[set_count++] = s;
    // After the increment the count equals the new set's 1-based position, which is its handle:
    // the first set of a round gets 1, whichever instance makes it.
    lua_pushinteger(L, set_count);
    return 1;
}

// The element i (argument 2) of set (argument 1) when the set is of the kind, else null.
template <class T>
T *element(lua_State *L, int kind) {
    // Arguments that are not integers raise a Lua error here. Wrong numbers or another kind only
    // return null, which the updaters turn into doing nothing. The kind test is what makes the
    // cast below valid.
    lua_Integer handle = luaL_checkinteger(L, 1), i = luaL_checkinteger(L, 2);
    if (handle < 1 || handle > set_count) return nullptr;
    tarn_object_set &s = sets[handle - 1];
    if (s.kind != kind || i < 1 || i > s.count) return nullptr;
    return static_cast<T *>(s.elements) + (i - 1);
}

int blend_arg(lua_State *L, int index) { return tarn_blend_named(luaL_optstring(L, index, nullptr)); }

void rgb_args(lua_State *L, int at, uint8_t out[3]) {
    for (int k = 0; k < 3; k++) out[k] = tarn_lua_u8(L, at + k);
}

// The double form serves billboards and line ends, whose positions are stored in double; the float
// overload serves quad faces, triangles and flares.
void point_args(lua_State *L, int at, double out[3]) {
    for (int k = 0; k < 3; k++) out[k] = luaL_checknumber(L, at + k);
}

void point_args(lua_State *L, int at, float out[3]) {
    for (int k = 0; k < 3; k++) out[k] = float(luaL_checknumber(L, at + k));
}

// A corner table {x, y, z}; a missing or non-number coordinate reads 0.
void corner_arg(lua_State *L, int index, float out[3]) {
    // A corner that is not a table raises an error, unlike a missing coordinate inside one. The
    // entries are read raw, so metamethods of the table are not consulted.
    luaL_checktype(L, index, LUA_TTABLE);
    for (int k = 0; k < 3; k++) {
        lua_rawgeti(L, index, k + 1);
        out[k] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

// ---- billboards

// A 64-bit product saturated to the 32-bit field.
int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// The half-size numerators from the texel size and scale. The products of 16-bit script values
// pass 32 bits, so they are worked in 64 and saturated to the field.
void billboard_size(tarn_object_billboard *b) {
    // Multiplying before dividing keeps the fraction until the end: scale 3 and w 3 give 288 / 5 =
    // 57, where 32 / 5 taken first would give 54. Scale and w both at 32767 give 6871528249, which
    // is stored as INT32_MAX.
    b->kx = saturate(int64_t(b->scale) * 32 * b->w / 5);
    b->ky = saturate(int64_t(b->scale) * b->h * 4);
}

int s_billboards(lua_State *L) { return construct(L, TARN_OBJ_BILLBOARDS); }

// Places a billboard afresh and shows it. Turn, extents and less go back to 0, but swing is not
// touched, so values from billboard_swing outlast a new placing.
int s_billboard(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (!b) return 0;
    point_args(L, 3, b->pos);
    b->placed = now();
    // With no earlier value the element stands at its new place at once instead of sliding there
    // from the old one.
    b->previous = -1;
    b->u = tarn_lua_i16(L, 6);
    b->v = tarn_lua_i16(L, 7);
    b->w = tarn_lua_i16(L, 8);
    b->h = tarn_lua_i16(L, 9);
    b->scale = tarn_lua_i16(L, 10);
    b->row = tarn_lua_u8(L, 11);
    b->tim = tarn_lua_i16(L, 12);
    b->texture = tarn_lua_i32(L, 13);
    b->blend = uint8_t(blend_arg(L, 14));
    uint8_t shade = uint8_t(luaL_optinteger(L, 15, 128));
    // Must follow the reads of w, h and scale, from which it derives kx and ky. It also replaces
    // numerators set earlier by billboard_size.
    billboard_size(b);
    b->turn = b->prev_turn = 0;
    b->ext[0] = b->ext[1] = b->prev_ext[0] = b->prev_ext[1] = 0;
    b->less = 0;
    memset(b->rgb, shade, 3);
    b->on = 1;
    return 0;
}

// The optional turn and extents of billboard_at and billboard_spawn; a spawn sets the previous
// values alike, so they are not smoothed.
void turn_extent_args(lua_State *L, tarn_object_billboard *b, bool spawn) {
    if (!lua_isnoneornil(L, 6)) {
        b->turn = luaL_checkinteger(L, 6);
        if (spawn) b->prev_turn = b->turn;
    }
    if (!lua_isnoneornil(L, 7)) {
        // Argument 7 brings argument 8 with it: giving the first extent without the second raises
        // an error.
        b->ext[0] = luaL_checkinteger(L, 7);
        b->ext[1] = luaL_checkinteger(L, 8);
        if (spawn) {
            b->prev_ext[0] = b->ext[0];
            b->prev_ext[1] = b->ext[1];
        }
    }
}

int s_billboard_at(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (!b) return 0;
    double p[3];
    // Read into a local first, so a bad coordinate raises its error before the element has
    // changed.
    point_args(L, 3, p);
    // The old values must be saved before the new ones land. A billboard placed at tick 10 and
    // moved at tick 12 ends with previous 10 and placed 12, the span its smoothing covers.
    memcpy(b->prev, b->pos, sizeof b->pos);
    memcpy(b->pos, p, sizeof p);
    b->previous = b->placed;
    b->placed = b->moved = now();
    // Turn and extents are carried over even when the script passes none. Previous and current are
    // then equal and they hold still during the move.
    b->prev_turn = b->turn;
    b->prev_ext[0] = b->ext[0];
    b->prev_ext[1] = b->ext[1];
    turn_extent_args(L, b, false);
    return 0;
}

int s_billboard_spawn(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (!b) return 0;
    point_args(L, 3, b->pos);
    // Takes the tick of the latest billboard_at, not the current one. If there was none, moved is
    // -1, so the next billboard_at copies -1 into previous and that move is not smoothed either.
    b->placed = b->moved;
    b->previous = -1;
    turn_extent_args(L, b, true);
    return 0;
}

int s_billboard_extent(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (!b) return 0;
    // Current and previous are set alike, so the change shows at once; extents that should glide
    // go through billboard_at.
    b->ext[0] = b->prev_ext[0] = luaL_checkinteger(L, 3);
    b->ext[1] = b->prev_ext[1] = luaL_checkinteger(L, 4);
    return 0;
}

int s_billboard_turn(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (b) b->turn = b->prev_turn = luaL_checkinteger(L, 3);
    return 0;
}

int s_billboard_swing(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (b)
        for (int k = 0; k < 4; k++) b->swing[k] = tarn_lua_i32(L, 3 + k);
    return 0;
}

int s_billboard_scale(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (!b) return 0;
    b->scale = tarn_lua_i16(L, 3);
    // kx and ky are derived values and must be worked out again whenever scale, w or h changes;
    // billboard_cell does the same.
    billboard_size(b);
    return 0;
}

int s_billboard_cell(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (!b) return 0;
    b->u = tarn_lua_i16(L, 3);
    b->v = tarn_lua_i16(L, 4);
    b->w = tarn_lua_i16(L, 5);
    b->h = tarn_lua_i16(L, 6);
    billboard_size(b);
    return 0;
}

int s_billboard_depth(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    // This is the element's own value, separate from the set option of the same name.
    if (b) b->less = tarn_lua_i16(L, 3);
    return 0;
}

// Writes the numerators directly and leaves w, h and scale as they are. The values last until the
// next billboard, billboard_scale or billboard_cell call derives them again.
int s_billboard_size(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (!b) return 0;
    b->kx = tarn_lua_i32(L, 3);
    b->ky = tarn_lua_i32(L, 4);
    return 0;
}

int s_billboard_colour(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (b) rgb_args(L, 3, b->rgb);
    return 0;
}

int s_billboard_row(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (b) b->row = tarn_lua_u8(L, 3);
    return 0;
}

int s_billboard_texture(lua_State *L) {
    auto *b = element<tarn_object_billboard>(L, TARN_OBJ_BILLBOARDS);
    if (!b) return 0;
    b->tim = tarn_lua_i16(L, 3);
    b->texture = tarn_lua_i32(L, 4);
    // Leaving out the blend name does not keep the old blend: a missing name reads as opaque, 0.
    b->blend = uint8_t(blend_arg(L, 5));
    return 0;
}

// Changes the on flag and nothing else, so an element comes back with the place and look it had. A
// missing argument hides it, and the number 0 shows it, as 0 is true in Lua.
template <class T, int Kind>
int s_show(lua_State *L) {
    T *e = element<T>(L, Kind);
    if (e) e->on = lua_toboolean(L, 3) ? 1 : 0;
    return 0;
}

// One body serves several kinds; the Kind argument makes element() refuse a handle whose records
// are not of type T.
template <class T, int Kind>
int s_off(lua_State *L) {
    T *e = element<T>(L, Kind);
    if (e) e->on = 0;
    return 0;
}

// ---- quads

int s_quads(lua_State *L) { return construct(L, TARN_OBJ_QUADS); }

void corner_args(lua_State *L, int at, float p[4][3]) {
    for (int c = 0; c < 4; c++) corner_arg(L, at + c, p[c]);
}

int s_quad(lua_State *L) {
    auto *q = element<tarn_object_quad>(L, TARN_OBJ_QUADS);
    if (!q) return 0;
    corner_args(L, 3, q->p);
    q->u0 = tarn_lua_i16(L, 7);
    q->u1 = tarn_lua_i16(L, 8);
    q->v0 = tarn_lua_i16(L, 9);
    q->v1 = tarn_lua_i16(L, 10);
    q->tim = tarn_lua_i16(L, 11);
    // The last frame's picture is asked for by name.
    if (lua_type(L, 12) == LUA_TSTRING && strcmp(lua_tostring(L, 12), "frame") == 0)
        q->texture = -16;
    else
        q->texture = tarn_lua_i32(L, 12);
    q->row = tarn_lua_u8(L, 13);
    q->blend = uint8_t(blend_arg(L, 14));
    q->back_u0 = int16_t(luaL_optinteger(L, 15, -1));
    q->back_u1 = int16_t(luaL_optinteger(L, 16, -1));
    // Shade and the two back_u values may be left out. The conversion keeps the low 8 bits, so a
    // shade of 256 becomes 0.
    q->shade = uint8_t(luaL_optinteger(L, 17, 128));
    // Placing a quad drops its colours and face, so quad_colours and quad_face have to be called
    // after quad, not before.
    q->colours_on = q->face_on = 0;
    q->on = 1;
    q->placed = now();
    q->previous = -1;
    return 0;
}

int s_quad_row(lua_State *L) {
    auto *q = element<tarn_object_quad>(L, TARN_OBJ_QUADS);
    if (q) q->row = tarn_lua_u8(L, 3);
    return 0;
}

// Swaps the picture cell, tim and row while texture, blend and corners stay, so it does not
// disturb a running move.
int s_quad_cell(lua_State *L) {
    auto *q = element<tarn_object_quad>(L, TARN_OBJ_QUADS);
    if (!q) return 0;
    q->u0 = tarn_lua_i16(L, 3);
    q->u1 = tarn_lua_i16(L, 4);
    q->v0 = tarn_lua_i16(L, 5);
    q->v1 = tarn_lua_i16(L, 6);
    q->tim = tarn_lua_i16(L, 7);
    q->row = tarn_lua_u8(L, 8);
    return 0;
}

int s_quad_shade(lua_State *L) {
    auto *q = element<tarn_object_quad>(L, TARN_OBJ_QUADS);
    if (q) q->shade = tarn_lua_u8(L, 3);
    return 0;
}

int s_quads_flip(lua_State *L) {
    lua_Integer handle = luaL_checkinteger(L, 1);
    // The flip values belong to the whole set and there is no element index to pass, so the handle
    // and kind tests of element() are repeated here.
    if (handle < 1 || handle > set_count || sets[handle - 1].kind != TARN_OBJ_QUADS) return 0;
    tarn_object_set &s = sets[handle - 1];
    s.flip_du = tarn_lua_i16(L, 2);
    s.flip_dv = tarn_lua_i16(L, 3);
    s.flip_tim = tarn_lua_i16(L, 4);
    return 0;
}

int s_quad_colours(lua_State *L) {
    auto *q = element<tarn_object_quad>(L, TARN_OBJ_QUADS);
    if (!q) return 0;
    // Written straight into the current colours; the previous ones are saved by quad_at alone. For
    // a colour change to be smoothed along with a move, call quad_at first: the other way round it
    // would save the new colours as the previous ones.
    rgb_args(L, 3, q->top);
    rgb_args(L, 6, q->bottom);
    q->colours_on = 1;
    return 0;
}

int s_quad_at(lua_State *L) {
    auto *q = element<tarn_object_quad>(L, TARN_OBJ_QUADS);
    if (!q) return 0;
    float p[4][3];
    // All four corners go to a local first, so an error in the last one leaves the quad as it was.
    corner_args(L, 3, p);
    memcpy(q->prev_p, q->p, sizeof q->p);
    memcpy(q->prev_face, q->face, sizeof q->face);
    memcpy(q->prev_top, q->top, 3);
    memcpy(q->prev_bottom, q->bottom, 3);
    q->previous = q->placed;
    q->placed = now();
    memcpy(q->p, p, sizeof p);
    return 0;
}

int s_quad_face(lua_State *L) {
    auto *q = element<tarn_object_quad>(L, TARN_OBJ_QUADS);
    if (!q) return 0;
    point_args(L, 3, q->face);
    q->face_on = 1;
    return 0;
}

// ---- lines, triangles, flares, cones

int s_lines(lua_State *L) { return construct(L, TARN_OBJ_LINES); }

int s_line(lua_State *L) {
    auto *l = element<tarn_object_line>(L, TARN_OBJ_LINES);
    if (!l) return 0;
    point_args(L, 3, l->a.pos);
    point_args(L, 6, l->b.pos);
    l->a.placed = l->b.placed = now();
    // Both ends start without a previous place, so a newly set line appears at once.
    l->a.previous = l->b.previous = -1;
    l->blend = uint8_t(blend_arg(L, 9));
    rgb_args(L, 10, l->rgb_a);
    if (lua_isnoneornil(L, 13))
        memcpy(l->rgb_b, l->rgb_a, 3);
    else
        rgb_args(L, 13, l->rgb_b);
    l->on = 1;
    return 0;
}

// Saves the old position and tick before overwriting them, the same order billboard_at uses.
void end_moved(tarn_object_end *e, const double p[3], int32_t tick) {
    memcpy(e->prev, e->pos, sizeof e->pos);
    memcpy(e->pos, p, sizeof e->pos);
    e->previous = e->placed;
    e->placed = e->moved = tick;
}

int s_line_at(lua_State *L) {
    auto *l = element<tarn_object_line>(L, TARN_OBJ_LINES);
    if (!l) return 0;
    double a[3], b[3];
    // Both points are read before either end moves; otherwise an error in the second would leave
    // the line with one end shifted.
    point_args(L, 3, a);
    point_args(L, 6, b);
    end_moved(&l->a, a, now());
    end_moved(&l->b, b, now());
    return 0;
}

int s_tris(lua_State *L) { return construct(L, TARN_OBJ_TRIS); }

// The arguments run in blocks: corners 3 to 11, blend 12, corner colours 13 to 21, then an
// optional edge colour at 22 to 24. The record has no previous values, so changes take effect
// without smoothing.
int s_tri(lua_State *L) {
    auto *t = element<tarn_object_tri>(L, TARN_OBJ_TRIS);
    if (!t) return 0;
    for (int c = 0; c < 3; c++) point_args(L, 3 + 3 * c, t->p[c]);
    t->blend = uint8_t(blend_arg(L, 12));
    for (int c = 0; c < 3; c++) rgb_args(L, 13 + 3 * c, t->rgb[c]);
    t->edge_on = lua_isnoneornil(L, 22) ? 0 : 1;
    if (t->edge_on) rgb_args(L, 22, t->edge);
    t->on = 1;
    return 0;
}

int s_flares(lua_State *L) { return construct(L, TARN_OBJ_FLARES); }

int s_flare_point(lua_State *L) {
    auto *f = element<tarn_object_flare>(L, TARN_OBJ_FLARES);
    if (!f) return 0;
    point_args(L, 3, f->p);
    f->on = 1;
    return 0;
}

// A cone record holds only its on flag, so per cone a script can do no more than show or hide it.
int s_cones(lua_State *L) { return construct(L, TARN_OBJ_CONES); }

// ---- rigs

int s_rig(lua_State *L) {
    lua_Integer node = luaL_checkinteger(L, 1);
    const tarn_stage *st = round_stage();
    // Node numbers count from 0, unlike rig handles. The node is checked against both the loaded
    // mesh and the array limit before it is used as an index.
    if (!st || node < 0 || node >= st->mesh.node_count || node >= TARN_MESH_NODES || rig_count >= TARN_OBJECT_RIGS) {
        lua_pushnil(L);
        return 1;
    }
    tarn_object_rig &r = rigs[rig_count];
    memset(&r, 0, sizeof r);
    // The rest matrix is copied when the rig is made, so later changes to the node's matrix do not
    // reach it. Moving the origin through it yields the node's position, the point the rig keeps
    // as its centre.
    r.rest = st->mesh.nodes[node].world;
    tarn_vec3 p = mat_transform_point(r.rest, 0.0f, 0.0f, 0.0f);
    r.rest_point[0] = p.x;
    r.rest_point[1] = p.y;
    r.rest_point[2] = p.z;
    // The memset left scale at 0, which would shrink everything to a point; 4096 stands for a
    // factor of 1.
    r.scale = r.prev_scale = 4096;
    r.placed = r.previous = -1;
    r.frame = mat_identity();
    lua_pushinteger(L, ++rig_count);
    return 1;
}

int s_rig_yaw_scale(lua_State *L) {
    lua_Integer handle = luaL_checkinteger(L, 1);
    if (handle < 1 || handle > rig_count) return 0;
    tarn_object_rig &r = rigs[handle - 1];
    // The four values are read before anything shifts, so a bad argument cannot leave previous and
    // current half exchanged.
    int64_t yaw = luaL_checkinteger(L, 2), scale = luaL_checkinteger(L, 3);
    int64_t dx = luaL_checkinteger(L, 4), dz = luaL_checkinteger(L, 5);
    r.prev_yaw = r.yaw;
    r.prev_scale = r.scale;
    r.prev_dx = r.dx;
    r.prev_dz = r.dz;
    // The first call on a rig copies -1 here, so its first pose is not smoothed; from the second
    // call on, previous holds the tick of the call before.
    r.previous = r.placed;
    r.placed = now();
    r.yaw = yaw;
    r.scale = scale;
    r.dx = dx;
    r.dz = dz;
    return 0;
}

constexpr tarn_api_reg REGS[] = {
    {"scene", "billboards", s_billboards},
    {"scene", "billboard", s_billboard},
    {"scene", "billboard_at", s_billboard_at},
    {"scene", "billboard_extent", s_billboard_extent},
    {"scene", "billboard_turn", s_billboard_turn},
    {"scene", "billboard_spawn", s_billboard_spawn},
    {"scene", "billboard_swing", s_billboard_swing},
    {"scene", "billboard_scale", s_billboard_scale},
    {"scene", "billboard_cell", s_billboard_cell},
    {"scene", "billboard_depth", s_billboard_depth},
    {"scene", "billboard_size", s_billboard_size},
    {"scene", "billboard_colour", s_billboard_colour},
    {"scene", "billboard_row", s_billboard_row},
    {"scene", "billboard_texture", s_billboard_texture},
    {"scene", "billboard_show", s_show<tarn_object_billboard, TARN_OBJ_BILLBOARDS>},
    {"scene", "billboard_off", s_off<tarn_object_billboard, TARN_OBJ_BILLBOARDS>},
    {"scene", "quads", s_quads},
    {"scene", "quad", s_quad},
    {"scene", "quad_row", s_quad_row},
    {"scene", "quad_cell", s_quad_cell},
    {"scene", "quad_shade", s_quad_shade},
    {"scene", "quads_flip", s_quads_flip},
    {"scene", "quad_colours", s_quad_colours},
    {"scene", "quad_at", s_quad_at},
    {"scene", "quad_face", s_quad_face},
    {"scene", "quad_show", s_show<tarn_object_quad, TARN_OBJ_QUADS>},
    {"scene", "quad_off", s_off<tarn_object_quad, TARN_OBJ_QUADS>},
    {"scene", "lines", s_lines},
    {"scene", "line", s_line},
    {"scene", "line_at", s_line_at},
    {"scene", "line_off", s_off<tarn_object_line, TARN_OBJ_LINES>},
    {"scene", "tris", s_tris},
    {"scene", "tri", s_tri},
    {"scene", "tri_off", s_off<tarn_object_tri, TARN_OBJ_TRIS>},
    {"scene", "flares", s_flares},
    {"scene", "flare_point", s_flare_point},
    {"scene", "cones", s_cones},
    {"scene", "cone_show", s_show<tarn_object_cone, TARN_OBJ_CONES>},
    {"scene", "rig", s_rig},
    {"scene", "rig_yaw_scale", s_rig_yaw_scale},
};
// Adding or removing a function means changing this number and the count given in the header.
static_assert(sizeof REGS / sizeof REGS[0] == 40, "tarn.scene has 40 functions");

}  // namespace

void tarn_objects_register(lua_State *L) {
    if (L) tarn_api_register(L, REGS, int(sizeof REGS / sizeof REGS[0]));
}

// The struct is copied, so the caller's own may go out of scope after the call. What its pointers
// refer to must still live until the next bind.
void tarn_objects_bind(const tarn_objects_binding *binding) {
    if (binding)
        bound = *binding;
    else
        bound = {nullptr, nullptr, nullptr, nullptr, 0.0f, -1};
}

void tarn_objects_reset(void) {
    // The element blocks have to be freed before the memset wipes the only pointers to them. The
    // binding is left alone, but element pointers taken earlier are dead after this.
    for (int i = 0; i < set_count; i++) tarn_free(sets[i].elements);
    memset(sets, 0, sizeof sets);
    set_count = 0;
    memset(rigs, 0, sizeof rigs);
    rig_count = 0;
}

// The compare is exact and case-sensitive: "Additive" is an unknown name and gives 5.
int tarn_blend_named(const char *name) {
    if (!name || strcmp(name, "opaque") == 0) return 0;
    if (strcmp(name, "additive") == 0) return 1;
    if (strcmp(name, "subtractive") == 0) return 2;
    if (strcmp(name, "quarter") == 0) return 3;
    return 5;
}

tarn_mat4 tarn_yaw_scale(double yaw, double scale, double dx, double dz, double rx, double ry, double rz) {
    // Yaw 1024 is a quarter turn, so c is 0 and s is 1: at scale 4096 the x axis goes to -z and
    // the z axis to x.
    float a = float(yaw * 6.283185307179586 / 4096.0);
    float c = cosf(a), s = sinf(a), k = float(scale / 4096.0);
    tarn_mat4 m = mat_identity();
    m.m[0] = k * c, m.m[1] = 0.0f, m.m[2] = k * s;
    m.m[4] = 0.0f, m.m[5] = k, m.m[6] = 0.0f;
    m.m[8] = -k * s, m.m[9] = 0.0f, m.m[10] = k * c;
    tarn_vec3 turned = mat_transform_dir(m, float(rx), float(ry), float(rz));
    // Taking away the turned centre keeps r in place before the shift. With a quarter turn and r =
    // (10, 0, 0), turned is (0, 0, -10) and the translation is (10, 0, 10), which brings r back to
    // (10, 0, 0); dx and dz then move it.
    m.m[3] = float(rx + dx) - turned.x;
    m.m[7] = float(ry) - turned.y;
    m.m[11] = float(rz + dz) - turned.z;
    return m;
}

const tarn_objects_binding *tarn_objects_bound(void) { return &bound; }

int32_t tarn_objects_now(void) { return now(); }

int tarn_objects_set_count(void) { return set_count; }

// Points into the static table, so the address itself stays good, but after a reset it shows an
// emptied or newly made set. Fetch it again by handle instead of keeping it across rounds.
tarn_object_set *tarn_objects_set(int handle) { return handle >= 1 && handle <= set_count ? &sets[handle - 1] : nullptr; }

tarn_object_rig *tarn_objects_rig(int handle) { return handle >= 1 && handle <= rig_count ? &rigs[handle - 1] : nullptr; }
