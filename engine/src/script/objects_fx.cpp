// The effects' drawing sets. One growable table of set headers serves every effect; a header
// without element storage is free. An owner's sets carry the handles 1, 2, 3 ... in the order
// they were made, and drawing visits them in that order.
#include "script/objects_fx.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "script/api.h"
#include "script/effect_api.h"
#include "script/lua_args.h"

namespace {

// Elements are plain data: calloc leaves them switched off through a zero on, and
// tarn_objects_fx_copy moves them with memcpy, so a pointer added to one would end up shared
// between two owners.
struct fx_billboard {
    int32_t x, y, z, u, v, w, h, scale;
    int32_t angle;
    uint8_t bright, row, on, common, atlas, abr;
};
struct fx_ripple {
    int32_t x, y, z, phase, amp;
    uint8_t on;
};
// kx and ky are divided by the depth to give the half width and a height unit; ya and yb say how
// many height units the upper and lower edges lie from the projected point.
struct fx_sprite {
    int32_t x, y, z, kx, ky;
    int16_t ya, yb;
    uint8_t u0, u1, v0, v1;
    uint8_t shade[4];
    uint8_t row, on, mirror, abr;
};
// With screen set, the first two values of a corner are screen positions and otz is the depth.
// Otherwise the corners are projected and otz is not read. Corners 0 and 1 share v0, corners 2 and
// 3 share v1.
struct fx_quad {
    int32_t p[4][3];
    int32_t otz;
    uint8_t u[4], v[4], bu[4], bv[4];
    uint8_t shade[4];
    uint8_t row, on, view, flat, back, screen, abr;
};
struct fx_band {
    int32_t a[3], b[3];
    uint8_t u[4], v[4];
    uint8_t shade, row, on, abr;
};
struct fx_disc {
    int32_t p[3];
    uint8_t c0[3], c1[3];
    uint8_t on, abr;
};

// Indexed by kind, so the order must follow the TARN_FX_ values: a wrong size here would make
// calloc, element and memcpy disagree about the storage.
constexpr size_t elem_size[6] = {sizeof(fx_billboard), sizeof(fx_ripple), sizeof(fx_sprite),
                                 sizeof(fx_quad),      sizeof(fx_band),   sizeof(fx_disc)};

// Every kind's options; each kind reads its own.
struct fx_opts {
    uint8_t turned, common, atlas, upto, floor1, lines_on;
    int32_t mx, dx, bias, width, radius, num, den, near_z, right;
    int32_t rows[3];   // first, last, height
    int32_t span[2];   // ripple width: base, peak row
    int32_t shift[2];  // divisor, step
    int32_t lines[4];  // amplitude, step, phase factor, blend
};

// A handle is unique within its owner, not in the table, so look sets up by both. The position in
// the table says nothing about drawing order.
struct fx_set {
    const void *owner;
    int32_t handle, kind, count;
    fx_opts opts;
    void *elems;  // owned; null marks a free header
};

// The table may move when it grows, so an fx_set pointer must not be kept across make_set. The
// elems blocks are allocated apart and stay where they are.
fx_set *sets;
int set_cap;
// The owner whose sets the script functions work on; null makes constructors answer nil and
// element setters do nothing.
const void *bound;

int owner_count(const void *owner) {
    int n = 0;
    for (int i = 0; i < set_cap; i++)
        if (sets[i].elems && sets[i].owner == owner) n++;
    return n;
}

// The handle stays a lua_Integer here, so a script's huge value fails to match instead of being
// cut down to a valid handle.
fx_set *find(const void *owner, lua_Integer handle) {
    if (!owner) return nullptr;
    for (int i = 0; i < set_cap; i++)
        if (sets[i].elems && sets[i].owner == owner && sets[i].handle == handle) return &sets[i];
    return nullptr;
}

// A free header, growing the table to 32 or twice its size when none is left.
fx_set *free_header(void) {
    for (int i = 0; i < set_cap; i++)
        if (!sets[i].elems) return &sets[i];
    // With 32 headers all in use the table becomes 64, and header 32, the first new one, is
    // returned.
    int cap = set_cap ? set_cap * 2 : 32;
    auto *grown = static_cast<fx_set *>(realloc(sets, size_t(cap) * sizeof(fx_set)));
    // A failed realloc leaves the old block valid, so sets and set_cap stay unchanged and existing
    // sets live on.
    if (!grown) return nullptr;
    // The new part must be zeroed because realloc leaves it undefined, and a null elems is what
    // marks a header free.
    memset(grown + set_cap, 0, size_t(cap - set_cap) * sizeof(fx_set));
    sets = grown;
    fx_set *h = &sets[set_cap];
    set_cap = cap;
    return h;
}

// Numbers the new set one past the owner's count. That keeps handles dense because an owner's sets
// are released all together, in tarn_objects_fx_free; releasing a single one would let a later set
// repeat a handle still in use.
fx_set *make_set(const void *owner, int kind, int count, const fx_opts &opts) {
    fx_set *h = free_header();
    if (!h) return nullptr;
    void *elems = calloc(size_t(count), elem_size[kind]);
    // The header has not been written yet, so a failed allocation leaves it free with nothing to
    // undo.
    if (!elems) return nullptr;
    *h = {owner, owner_count(owner) + 1, kind, count, opts, elems};
    return h;
}

// Clearing the whole header also nulls elems, which hands the slot back to free_header.
void release(fx_set *s) {
    free(s->elems);
    *s = {};
}

// ---- reading script values

// The option rule: an integer is taken, a boolean as 0 or 1, anything else keeps *out.
void opt_value(lua_State *L, int index, int32_t *out) {
    // Floats and numeric strings do not count as integers here, so 1.0 or "1" keeps the default.
    // Integers keep their low 32 bits: 4294967295 is read as -1.
    if (lua_isinteger(L, index))
        *out = int32_t(uint32_t(lua_tointeger(L, index)));
    else if (lua_isboolean(L, index))
        *out = lua_toboolean(L, index);
}

// t must be an absolute stack index, since the pushed value would shift a relative one.
void opt_field(lua_State *L, int t, const char *name, int32_t *out) {
    lua_getfield(L, t, name);
    opt_value(L, -1, out);
    lua_pop(L, 1);
}

// Goes through 32 bits and a test against zero, so 256 gives 1 where a plain cast to a byte would
// give 0. The current value serves as the default.
void opt_flag(lua_State *L, int t, const char *name, uint8_t *out) {
    int32_t v = *out;
    opt_field(L, t, name, &v);
    *out = v != 0;
}

// Reads list t[name] = {v1, v2, ...} into out[0..n-1] by the option rule; 1 when it was a table.
int opt_list(lua_State *L, int t, const char *name, int32_t *out, int n) {
    if (lua_getfield(L, t, name) != LUA_TTABLE) {
        lua_pop(L, 1);
        return 0;
    }
    // A short list is fine: missing entries read as nil and leave their defaults in out.
    for (int k = 0; k < n; k++) {
        lua_rawgeti(L, -1, k + 1);
        opt_value(L, -1, &out[k]);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 1;
}

constexpr auto *i32 = tarn_lua_i32;
constexpr auto *u8 = tarn_lua_u8;

// The element i (argument 2) of the bound owner's set (argument 1) of the kind, or null.
template <class T>
T *element(lua_State *L, int kind) {
    // Arguments that are not integers raise a Lua error, while an unknown handle, another kind or
    // an index outside 1..count gives null, which the setters turn into a quiet no-op. T must be
    // the element type belonging to kind, as the storage is untyped.
    lua_Integer handle = luaL_checkinteger(L, 1), i = luaL_checkinteger(L, 2);
    fx_set *s = find(bound, handle);
    if (!s || s->kind != kind || i < 1 || i > s->count) return nullptr;
    return static_cast<T *>(s->elems) + (i - 1);
}

// A constructor: n (argument 1) in 1..max, the options read by `read` from the table at 2.
template <class F>
int construct(lua_State *L, int kind, int max, fx_opts opts, F read) {
    // A count that is not an integer raises an error; one out of range, no bound owner or lack of
    // memory answers nil. The range is tested on the full lua_Integer before it is narrowed to
    // int.
    lua_Integer n = luaL_checkinteger(L, 1);
    if (lua_istable(L, 2)) read(opts, 2);
    fx_set *s = bound && n >= 1 && n <= max ? make_set(bound, kind, int(n), opts) : nullptr;
    if (s)
        lua_pushinteger(L, s->handle);
    else
        lua_pushnil(L);
    return 1;
}

// Divisors and the row height start at 1 and the ratios at 1:1, so a set made without options
// scales nothing and its row loop still advances. Fields not set here start at 0.
fx_opts defaults(void) {
    fx_opts o{};
    o.mx = o.dx = 1;
    o.width = 4608;
    o.radius = 30000;
    o.num = o.den = 1;
    o.right = 511;
    o.rows[2] = 1;
    o.shift[0] = 1;
    return o;
}

// ---- tarn.draw

int d_billboards(lua_State *L) {
    return construct(L, TARN_FX_BILLBOARDS, 4096, defaults(), [L](fx_opts &o, int t) { opt_flag(L, t, "turned", &o.turned); });
}

// Takes seven arguments starting at `at`, so d_billboard's run from 6 to 12 and d_billboard_look's
// from 3 to 9.
void billboard_look(lua_State *L, fx_billboard *b, int at) {
    b->u = i32(L, at);
    b->v = i32(L, at + 1);
    b->w = i32(L, at + 2);
    b->h = i32(L, at + 3);
    b->scale = i32(L, at + 4);
    b->bright = u8(L, at + 5);
    b->row = u8(L, at + 6);
}

// Places and shows a billboard. The angle is left as it was, so a turn set earlier survives this
// call.
int d_billboard(lua_State *L) {
    auto *b = element<fx_billboard>(L, TARN_FX_BILLBOARDS);
    if (!b) return 0;
    b->x = i32(L, 3);
    b->y = i32(L, 4);
    b->z = i32(L, 5);
    billboard_look(L, b, 6);
    b->on = 1;
    // Argument 13 is either an options table or a plain flag for common. As a plain argument it
    // follows Lua truth, so 0 counts as true, whereas common = 0 inside the table means off.
    if (lua_istable(L, 13)) {
        int32_t common = 0, atlas = 0, abr = 1;
        opt_field(L, 13, "common", &common);
        opt_field(L, 13, "atlas", &atlas);
        opt_field(L, 13, "abr", &abr);
        b->common = common != 0;
        b->atlas = atlas != 0;
        b->abr = uint8_t(abr);
    } else {
        b->common = lua_toboolean(L, 13) ? 1 : 0;
        b->atlas = 0;
        b->abr = 1;
    }
    return 0;
}

// Moves a billboard without switching it on, so a hidden one stays hidden until d_billboard is
// called.
int d_billboard_at(lua_State *L) {
    auto *b = element<fx_billboard>(L, TARN_FX_BILLBOARDS);
    if (!b) return 0;
    b->x = i32(L, 3);
    b->y = i32(L, 4);
    b->z = i32(L, 5);
    return 0;
}

int d_billboard_look(lua_State *L) {
    auto *b = element<fx_billboard>(L, TARN_FX_BILLBOARDS);
    if (!b) return 0;
    billboard_look(L, b, 3);
    if (!lua_isnoneornil(L, 10)) b->angle = i32(L, 10);
    return 0;
}

// The angle shows only in sets made with the turned option; draw_billboards ignores it otherwise.
int d_billboard_turn(lua_State *L) {
    auto *b = element<fx_billboard>(L, TARN_FX_BILLBOARDS);
    if (b) b->angle = i32(L, 3);
    return 0;
}

// Hides the element but keeps its other values. T and Kind must name the same kind, as in the
// registration table below.
template <class T, int Kind>
int d_off(lua_State *L) {
    T *e = element<T>(L, Kind);
    if (e) e->on = 0;
    return 0;
}

int d_sprites(lua_State *L) {
    return construct(L, TARN_FX_SPRITES, 4096, defaults(), [L](fx_opts &o, int t) {
        opt_field(L, t, "mx", &o.mx);
        opt_field(L, t, "dx", &o.dx);
        // With a zero divisor div0 would collapse the sprites to no width, so it is read as 1.
        if (o.dx == 0) o.dx = 1;
        opt_field(L, t, "bias", &o.bias);
        opt_flag(L, t, "common", &o.common);
        opt_flag(L, t, "atlas", &o.atlas);
    });
}

int d_sprite(lua_State *L) {
    auto *s = element<fx_sprite>(L, TARN_FX_SPRITES);
    if (!s) return 0;
    s->x = i32(L, 3);
    s->y = i32(L, 4);
    s->z = i32(L, 5);
    s->kx = i32(L, 6);
    s->ky = i32(L, 7);
    s->u0 = u8(L, 8);
    s->u1 = u8(L, 9);
    s->v0 = u8(L, 10);
    s->v1 = u8(L, 11);
    memset(s->shade, u8(L, 12), 4);
    s->row = u8(L, 13);
    s->abr = u8(L, 14);
    // By default the sprite is centred, one unit above and one below its point; ya = -2 and yb = 0
    // would stand it on the point instead.
    s->ya = int16_t(luaL_optinteger(L, 15, -1));
    s->yb = int16_t(luaL_optinteger(L, 16, 1));
    s->mirror = lua_toboolean(L, 17) ? 1 : 0;
    s->on = 1;
    return 0;
}

// d_sprite writes one shade to all four corners, so separate shades must be set after it.
int d_sprite_shades(lua_State *L) {
    auto *s = element<fx_sprite>(L, TARN_FX_SPRITES);
    if (s)
        for (int k = 0; k < 4; k++) s->shade[k] = u8(L, 3 + k);
    return 0;
}

int d_quads(lua_State *L) {
    return construct(L, TARN_FX_QUADS, 4096, defaults(), [L](fx_opts &o, int t) {
        opt_flag(L, t, "upto", &o.upto);
        opt_field(L, t, "bias", &o.bias);
        opt_flag(L, t, "floor1", &o.floor1);
        opt_flag(L, t, "common", &o.common);
        opt_flag(L, t, "atlas", &o.atlas);
    });
}

// u = (u0, u1, u0, u1), v = (v0, v0, v1, v1) from the four arguments at `at`.
void quad_texels(lua_State *L, int at, uint8_t u[4], uint8_t v[4]) {
    uint8_t u0 = u8(L, at), u1 = u8(L, at + 1), v0 = u8(L, at + 2), v1 = u8(L, at + 3);
    u[0] = u[2] = u0;
    u[1] = u[3] = u1;
    v[0] = v[1] = v0;
    v[2] = v[3] = v1;
}

int d_quad(lua_State *L) {
    auto *q = element<fx_quad>(L, TARN_FX_QUADS);
    if (!q) return 0;
    // Corner c starts at argument 3 + 3c, so the twelve coordinates fill arguments 3 to 14 and the
    // texels begin at 15.
    for (int c = 0; c < 4; c++)
        for (int k = 0; k < 3; k++) q->p[c][k] = i32(L, 3 + 3 * c + k);
    quad_texels(L, 15, q->u, q->v);
    memset(q->shade, u8(L, 19), 4);
    q->row = u8(L, 20);
    q->abr = u8(L, 21);
    q->flat = lua_toboolean(L, 22) ? 1 : 0;
    q->view = lua_toboolean(L, 23) ? 1 : 0;
    // Clears the back texels' flag, so d_quad_back has to be called again after each d_quad that
    // needs it.
    q->back = q->screen = 0;
    q->on = 1;
    return 0;
}

int d_quad_screen(lua_State *L) {
    auto *q = element<fx_quad>(L, TARN_FX_QUADS);
    if (!q) return 0;
    for (int c = 0; c < 4; c++) {
        q->p[c][0] = i32(L, 3 + 2 * c);
        q->p[c][1] = i32(L, 4 + 2 * c);
        q->p[c][2] = 0;
    }
    quad_texels(L, 11, q->u, q->v);
    memset(q->shade, u8(L, 15), 4);
    q->row = u8(L, 16);
    q->abr = u8(L, 17);
    // Used as the record's depth as it stands: the depth range, bias and floor1 apply to projected
    // quads alone.
    q->otz = i32(L, 18);
    q->screen = 1;
    q->view = q->flat = q->back = 0;
    q->on = 1;
    return 0;
}

// Gives a second texel rectangle, which draw_quads uses when the projected corners wind the other
// way round.
int d_quad_back(lua_State *L) {
    auto *q = element<fx_quad>(L, TARN_FX_QUADS);
    if (!q) return 0;
    quad_texels(L, 3, q->bu, q->bv);
    q->back = 1;
    return 0;
}

int d_bands(lua_State *L) {
    return construct(L, TARN_FX_BANDS, 4096, defaults(), [L](fx_opts &o, int t) { opt_field(L, t, "width", &o.width); });
}

int d_band(lua_State *L) {
    auto *b = element<fx_band>(L, TARN_FX_BANDS);
    if (!b) return 0;
    for (int k = 0; k < 3; k++) {
        b->a[k] = i32(L, 3 + k);
        b->b[k] = i32(L, 6 + k);
    }
    uint8_t ua = u8(L, 9), ub = u8(L, 10), v0 = u8(L, 11), v1 = u8(L, 12);
    // Corners 0 and 1 lie at end a, 2 and 3 at end b, so u runs along the band and v across it.
    b->u[0] = b->u[1] = ua;
    b->u[2] = b->u[3] = ub;
    b->v[0] = b->v[2] = v0;
    b->v[1] = b->v[3] = v1;
    b->shade = 128;
    b->row = u8(L, 13);
    b->abr = u8(L, 14);
    b->on = 1;
    return 0;
}

int d_discs(lua_State *L) {
    return construct(L, TARN_FX_DISCS, 64, defaults(), [L](fx_opts &o, int t) {
        opt_field(L, t, "radius", &o.radius);
        // opt_list needs an array, while num and den are separate fields. Seeding it with their
        // values keeps the defaults for a missing or short list.
        int32_t aspect[2] = {o.num, o.den};
        opt_list(L, t, "aspect", aspect, 2);
        o.num = aspect[0];
        o.den = aspect[1] ? aspect[1] : 1;
        opt_field(L, t, "bias", &o.bias);
    });
}

int d_disc(lua_State *L) {
    auto *d = element<fx_disc>(L, TARN_FX_DISCS);
    if (!d) return 0;
    for (int k = 0; k < 3; k++) {
        d->p[k] = i32(L, 3 + k);
        d->c0[k] = u8(L, 6 + k);
        d->c1[k] = u8(L, 9 + k);
    }
    d->abr = u8(L, 12);
    d->on = 1;
    return 0;
}

int d_ripples(lua_State *L) {
    // Unlike the other constructors this one demands its table. Checking the count first makes a
    // bad argument 1 the one reported when both are wrong.
    luaL_checkinteger(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    return construct(L, TARN_FX_RIPPLES, 64, defaults(), [L](fx_opts &o, int t) {
        opt_field(L, t, "near", &o.near_z);
        opt_list(L, t, "rows", o.rows, 3);
        // The height is the step of draw_ripples' row loop; zero or less would keep that loop from
        // reaching its end.
        if (o.rows[2] <= 0) o.rows[2] = 1;
        opt_list(L, t, "width", o.span, 2);
        opt_list(L, t, "shift", o.shift, 2);
        // draw_ripples divides by this directly, without div0.
        if (o.shift[0] == 0) o.shift[0] = 1;
        // Any table under "lines" turns the lines on, even an empty one, whose four values then
        // stay 0.
        o.lines_on = uint8_t(opt_list(L, t, "lines", o.lines, 4));
        opt_field(L, t, "right", &o.right);
    });
}

int d_ripple(lua_State *L) {
    auto *r = element<fx_ripple>(L, TARN_FX_RIPPLES);
    if (!r) return 0;
    r->x = i32(L, 3);
    r->y = i32(L, 4);
    r->z = i32(L, 5);
    r->phase = i32(L, 6);
    r->amp = i32(L, 7);
    r->on = 1;
    return 0;
}

constexpr tarn_api_reg rows[] = {
    {"draw", "billboards", d_billboards},
    {"draw", "billboard", d_billboard},
    {"draw", "billboard_at", d_billboard_at},
    {"draw", "billboard_look", d_billboard_look},
    {"draw", "billboard_turn", d_billboard_turn},
    {"draw", "billboard_off", d_off<fx_billboard, TARN_FX_BILLBOARDS>},
    {"draw", "sprites", d_sprites},
    {"draw", "sprite", d_sprite},
    {"draw", "sprite_shades", d_sprite_shades},
    {"draw", "sprite_off", d_off<fx_sprite, TARN_FX_SPRITES>},
    {"draw", "quads", d_quads},
    {"draw", "quad", d_quad},
    {"draw", "quad_screen", d_quad_screen},
    {"draw", "quad_back", d_quad_back},
    {"draw", "quad_off", d_off<fx_quad, TARN_FX_QUADS>},
    {"draw", "bands", d_bands},
    {"draw", "band", d_band},
    {"draw", "band_off", d_off<fx_band, TARN_FX_BANDS>},
    {"draw", "discs", d_discs},
    {"draw", "disc", d_disc},
    {"draw", "disc_off", d_off<fx_disc, TARN_FX_DISCS>},
    {"draw", "ripples", d_ripples},
    {"draw", "ripple", d_ripple},
    {"draw", "ripple_off", d_off<fx_ripple, TARN_FX_RIPPLES>},
};

// ---- drawing

constexpr int32_t near_depth = 96, far_depth = 4191;

// Carries the output list through the sets of one draw call; n is the index of the next free
// record and keeps counting from one set to the next.
struct drawer {
    tarn_attack_project_fn project, project_view;
    void *attack;
    tarn_attack_quad *out;
    int n, capacity;

    // The next record, zeroed; null when the list is full.
    tarn_attack_quad *take() {
        if (n >= capacity) return nullptr;
        tarn_attack_quad *q = &out[n++];
        memset(q, 0, sizeof *q);
        return q;
    }
    // A missing projection function counts as a failed projection. On false, x and y are left
    // unset, so callers must test the result before using them.
    bool at(const int32_t p[3], int64_t *x, int64_t *y, int32_t *d, bool view = false) const {
        tarn_attack_project_fn f = view ? project_view : project;
        int32_t sx = 0, sy = 0;
        if (!f || !f(attack, p, &sx, &sy, d)) return false;
        *x = sx;
        *y = sy;
        return true;
    }
};

// Rounds toward zero and gives 0 for a zero divisor.
int64_t div0(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

// The callers work in 64 bits; the record keeps the low 16 bits of each coordinate.
void corners(tarn_attack_quad *q, const int64_t x[4], const int64_t y[4]) {
    for (int c = 0; c < 4; c++) {
        q->x[c] = int16_t(x[c]);
        q->y[c] = int16_t(y[c]);
    }
}

// Returns false when the list filled.
bool draw_billboards(drawer &dr, const fx_set &s) {
    for (int i = 0; i < s.count; i++) {
        const fx_billboard &b = static_cast<const fx_billboard *>(s.elems)[i];
        int64_t sx, sy;
        int32_t d;
        const int32_t p[3] = {b.x, b.y, b.z};
        // The tests run before take, so hidden and out-of-range elements use up no record. Past
        // this line d is at least 96, and the divisions below can rely on it.
        if (!b.on || !dr.at(p, &sx, &sy, &d) || d < near_depth || d > far_depth) continue;
        tarn_attack_quad *q = dr.take();
        if (!q) return false;
        // Sizes are worked in 64 bits: script values reach 32 bits and their products do not fit.
        int64_t w = b.w, h = b.h, sc = b.scale, x[4], y[4];
        if (!s.opts.turned) {
            // Half sizes on screen: with w = h = 10, scale 100 and depth 640, a is 6400 / 640 = 10
            // and bb is 4000 / 640 = 6, so a square texture comes out wider than tall.
            int64_t a = div0(w * sc * 32 / 5, d), bb = div0(h * sc * 4, d);
            int64_t xs[4] = {sx - a, sx + a, sx - a, sx + a}, ys[4] = {sy - bb, sy - bb, sy + bb, sy + bb};
            memcpy(x, xs, sizeof x);
            memcpy(y, ys, sizeof y);
        } else {
            int64_t C = tarn_effect_cos(b.angle), S = tarn_effect_sin(b.angle);
            // With C = 4096 and S = 0 these four offsets reduce to the unturned half sizes: Y = a,
            // Z = -a and A = B = bb. Corner 3 mirrors corner 0 about the centre and corner 2
            // mirrors corner 1, so two pairs of offsets are enough. The mask rounds down to a
            // multiple of 32 before the division.
            int64_t Y = div0((((w * C - h * S) * sc) >> 7) & ~int64_t(31), 5 * int64_t(d));
            int64_t Z = div0((((-h * S - w * C) * sc) >> 7) & ~int64_t(31), 5 * int64_t(d));
            int64_t A = div0(((sc * (h * C + w * S)) >> 12) * 4, d);
            int64_t B = div0(((sc * (h * C - w * S)) >> 12) * 4, d);
            int64_t xs[4] = {sx - Y, sx - Z, sx + Z, sx + Y}, ys[4] = {sy - A, sy - B, sy + B, sy + A};
            memcpy(x, xs, sizeof x);
            memcpy(y, ys, sizeof y);
        }
        corners(q, x, y);
        // The right and lower texels are inclusive, hence the -1: u = 16 with w = 32 covers 16 to
        // 47.
        uint8_t u0 = uint8_t(b.u), u1 = uint8_t(b.u + b.w - 1), v0 = uint8_t(b.v), v1 = uint8_t(b.v + b.h - 1);
        const uint8_t us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
        memcpy(q->u, us, 4);
        memcpy(q->v, vs, 4);
        memset(q->shade, b.bright, 4);
        q->row = b.row;
        q->abr = b.abr;
        q->depth = d;
        q->common = b.common;
        q->atlas = b.atlas;
    }
    return true;
}

bool draw_sprites(drawer &dr, const fx_set &s) {
    for (int i = 0; i < s.count; i++) {
        const fx_sprite &e = static_cast<const fx_sprite *>(s.elems)[i];
        int64_t sx, sy;
        int32_t d;
        const int32_t p[3] = {e.x, e.y, e.z};
        if (!e.on || !dr.at(p, &sx, &sy, &d) || d < near_depth || d > far_depth) continue;
        tarn_attack_quad *q = dr.take();
        if (!q) return false;
        int64_t a = e.kx / d;
        // The ratio is applied to the already truncated quotient, so the order matters: kx = 1000,
        // d = 300 and 3:2 give 3, then 9 / 2 = 4, where scaling first would give 5.
        if (s.opts.mx != 1 || s.opts.dx != 1) a = div0(s.opts.mx * a, s.opts.dx);
        a = int16_t(a);
        // A negative half width swaps the left and right corners, which mirrors the texture
        // without touching u.
        if (e.mirror) a = -a;
        int64_t b = e.ky / d;
        const int64_t x[4] = {sx - a, sx + a, sx - a, sx + a};
        const int64_t y[4] = {sy + b * e.ya, sy + b * e.ya, sy + b * e.yb, sy + b * e.yb};
        corners(q, x, y);
        const uint8_t us[4] = {e.u0, e.u1, e.u0, e.u1}, vs[4] = {e.v0, e.v0, e.v1, e.v1};
        memcpy(q->u, us, 4);
        memcpy(q->v, vs, 4);
        memcpy(q->shade, e.shade, 4);
        q->row = e.row;
        q->abr = e.abr;
        // The bias shifts the recorded depth alone; range test and size use the real depth.
        q->depth = int32_t(int64_t(d) + s.opts.bias);
        q->common = s.opts.common;
        q->atlas = s.opts.atlas;
    }
    return true;
}

bool draw_quads(drawer &dr, const fx_set &s) {
    for (int i = 0; i < s.count; i++) {
        const fx_quad &e = static_cast<const fx_quad *>(s.elems)[i];
        if (!e.on) continue;
        int64_t x[4], y[4], depth;
        if (e.screen) {
            for (int c = 0; c < 4; c++) {
                x[c] = e.p[c][0];
                y[c] = e.p[c][1];
            }
            depth = e.otz;
        } else {
            int64_t sum = 0;
            bool ok = true;
            // One corner that fails to project drops the whole quad; nothing is clipped.
            for (int c = 0; ok && c < 4; c++) {
                int32_t d = 0;
                ok = dr.at(e.p[c], &x[c], &y[c], &d, e.view != 0);
                sum += d;
            }
            if (!ok) continue;
            depth = sum / 4;
            // The mean is truncated, so a depth sum of 16767 still gives 4191 and passes, while
            // 16768 gives 4192 and passes with upto alone.
            if (depth < near_depth || depth > far_depth + (s.opts.upto ? 1 : 0)) continue;
            depth += s.opts.bias;
            // Runs after the bias, which can push a near quad below 1: depth 100 with bias -150
            // becomes -50 and is recorded as 1.
            if (s.opts.floor1 && depth < 2) depth = 1;
        }
        tarn_attack_quad *q = dr.take();
        if (!q) return false;
        corners(q, x, y);
        // Compares the two halves of the cross product of edges 0-1 and 0-2. Corners (0,0),
        // (10,0), (0,10) give 100 < 0, so the front texels stay; with corner 1 at (-10,0) it is
        // -100 < 0 and the back texels are taken. A quad with no area keeps the front.
        bool away = e.back && (x[1] - x[0]) * (y[2] - y[0]) < (x[2] - x[0]) * (y[1] - y[0]);
        memcpy(q->u, away ? e.bu : e.u, 4);
        memcpy(q->v, away ? e.bv : e.v, 4);
        memcpy(q->shade, e.shade, 4);
        q->row = e.row;
        q->abr = e.abr;
        q->flat = e.flat;
        q->depth = int32_t(depth);
        q->common = s.opts.common;
        q->atlas = s.opts.atlas;
    }
    return true;
}

bool draw_bands(drawer &dr, const fx_set &s) {
    for (int i = 0; i < s.count; i++) {
        const fx_band &e = static_cast<const fx_band *>(s.elems)[i];
        int64_t xa, ya, xb, yb;
        int32_t da, db;
        if (!e.on || !dr.at(e.a, &xa, &ya, &da) || !dr.at(e.b, &xb, &yb, &db)) continue;
        if (da == 0 && db == 0) da = db = 1;
        if (da == 0 || db == 0) continue;
        int64_t depth = (int64_t(da) + db) / 2;
        if (depth < near_depth || depth > far_depth) continue;
        tarn_attack_quad *q = dr.take();
        if (!q) return false;
        int64_t dx = xb - xa, dy = yb - ya;
        double len = std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
        // The band's direction on screen, scaled so that 4096 is length 1. Ends that project to
        // the same point have no direction, and zero here avoids the division and gives a band
        // without thickness.
        int64_t ux = len > 0 ? int64_t(double(dx) * 4096.0 / len) : 0;
        int64_t uy = len > 0 ? int64_t(double(dy) * 4096.0 / len) : 0;
        // Each end is sized by its own depth, so the band tapers with distance: the default 4608
        // gives 4 at depth 1024.
        int64_t ta = s.opts.width / da, tb = s.opts.width / db;
        // The corners are pushed out at right angles to the direction, twice as far in x as in y.
        // With ta = 4 an upright band gets 8 to either side, a level one 4 above and below.
        const int64_t x[4] = {xa + uy * ta / 2048, xa - uy * ta / 2048, xb + uy * tb / 2048, xb - uy * tb / 2048};
        const int64_t y[4] = {ya - ux * ta / 4096, ya + ux * ta / 4096, yb - ux * tb / 4096, yb + ux * tb / 4096};
        corners(q, x, y);
        memcpy(q->u, e.u, 4);
        memcpy(q->v, e.v, 4);
        memset(q->shade, e.shade, 4);
        q->row = e.row;
        q->abr = e.abr;
        q->depth = int32_t(depth);
    }
    return true;
}

bool draw_discs(drawer &dr, const fx_set &s) {
    for (int i = 0; i < s.count; i++) {
        const fx_disc &e = static_cast<const fx_disc *>(s.elems)[i];
        int64_t sx, sy;
        int32_t d;
        if (!e.on || !dr.at(e.p, &sx, &sy, &d) || d < near_depth || d > far_depth) continue;
        // The radius shrinks with depth: the default 30000 at depth 1000 gives 30. Sixteen rim
        // points, 256 angle units apart, follow; num / den stretches x alone.
        int64_t r = s.opts.radius / d, rx[17], ry[17];
        for (int k = 0; k < 16; k++) {
            rx[k] = sx + div0(((r * tarn_effect_cos(256 * k)) >> 12) * s.opts.num, s.opts.den);
            ry[k] = sy + ((r * tarn_effect_sin(256 * k)) >> 12);
        }
        // Repeating the first point lets the last wedge use k + 1 like the others and closes the
        // ring.
        rx[16] = rx[0];
        ry[16] = ry[0];
        for (int k = 0; k < 16; k++) {
            tarn_attack_quad *q = dr.take();
            if (!q) return false;
            // A wedge is a quad whose last two corners coincide. Corner 0 is the centre and takes
            // c0, the rim corners take c1. A disc needs 16 records and can be cut short when the
            // list fills.
            const int64_t x[4] = {sx, rx[k], rx[k + 1], rx[k + 1]}, y[4] = {sy, ry[k], ry[k + 1], ry[k + 1]};
            corners(q, x, y);
            memcpy(q->rgb[0], e.c0, 3);
            for (int c = 1; c < 4; c++) memcpy(q->rgb[c], e.c1, 3);
            q->flat = q->gouraud = 1;
            q->abr = e.abr;
            q->depth = int32_t(int64_t(d) + s.opts.bias);
        }
    }
    return true;
}

bool draw_ripples(drawer &dr, const fx_set &s) {
    const fx_opts &o = s.opts;
    for (int i = 0; i < s.count; i++) {
        const fx_ripple &e = static_cast<const fx_ripple *>(s.elems)[i];
        int64_t sx, sy;
        int32_t d;
        const int32_t p[3] = {e.x, e.y, e.z};
        if (!e.on || !dr.at(p, &sx, &sy, &d)) continue;
        // Ripples have their own range: the depth past near_z must lie in 0 to 4095, and 0 is
        // recorded as 1.
        int64_t near_d = int64_t(d) - o.near_z;
        if (near_d < 0 || near_d > 4095) continue;
        int32_t depth = int32_t(near_d < 1 ? 1 : near_d);
        int64_t ph = 0, m = 0;
        // The last row is included, so rows {10, 30, 10} give strips at 10, 20 and 30, the last
        // one reaching down to 40. Both phase counters start again at 0 for each ripple.
        for (int64_t y = o.rows[0]; y <= o.rows[1]; y += o.rows[2], ph += o.shift[1], m += o.lines[1]) {
            // The width grows down to the peak row and shrinks after it. With base 20, peak 100
            // and amp 2048, row 40 gives 20 + 2 * 20 = 60 and row 150, mirrored to 50, gives 70.
            int64_t o_w = o.span[0] + 2 * (int64_t(e.amp) * std::min<int64_t>(y, 2 * int64_t(o.span[1]) - y) / 4096);
            // t is the left edge the strip is copied from, x0 the edge it is drawn at, moved
            // sideways by the sine. Both are held between 0 and right - o_w; for width 60 and
            // right 511 that is 451. The upper limit is applied last and wins when the strip is
            // wider than right.
            int64_t t = std::min<int64_t>(std::max<int64_t>(sx - o_w / 2, 0), o.right - o_w);
            int64_t x0 = std::min<int64_t>(std::max<int64_t>(t + tarn_effect_sin(ph + e.phase) / o.shift[0], 0), o.right - o_w);
            tarn_attack_quad *q = dr.take();
            if (!q) return false;
            const int64_t xs[4] = {x0, x0 + o_w, x0, x0 + o_w}, ys[4] = {y, y, y + o.rows[2], y + o.rows[2]};
            corners(q, xs, ys);
            for (int c = 0; c < 4; c++) {
                q->src_x[c] = int16_t(c & 1 ? t + o_w : t);
                // Source rows equal the drawn rows, so the picture is displaced sideways and not
                // vertically.
                q->src_y[c] = int16_t(ys[c]);
            }
            memset(q->shade, 128, 4);
            q->abr = 255;
            q->frame_copy = 1;
            q->depth = depth;
            if (o.lines_on) {
                // The line takes a second record directly after its strip, so a row with lines
                // needs two and the list can fill between them.
                tarn_attack_quad *l = dr.take();
                if (!l) return false;
                int64_t R = m + int64_t(e.phase) * o.lines[2];
                // The line is centred on the ripple and not clamped like the strip; its width
                // swings around o_w by up to lines[0] as the sine of R changes.
                int64_t ow = o_w + int64_t(o.lines[0]) * tarn_effect_sin(R) / 4096;
                int64_t lx = sx - ow / 2;
                const int64_t lxs[4] = {lx, lx + ow, lx, lx + ow}, lys[4] = {y, y, y + 1, y + 1};
                corners(l, lxs, lys);
                // Fades down the screen: 255 at row 0, 200 at row 55. The mask makes rows past 255
                // start again from the bright end.
                memset(l->shade, uint8_t((255 - y) & 255), 4);
                l->flat = 1;
                l->abr = uint8_t(o.lines[3]);
                l->depth = depth;
            }
        }
    }
    return true;
}

}  // namespace

void tarn_objects_register_draw(lua_State *L) {
    if (L) tarn_api_register(L, rows, int(sizeof rows / sizeof rows[0]));
}

// Has to be called with the owner before its script code uses tarn.draw. Passing on as 0 unbinds
// whichever owner is bound. The pointer is compared as an identity and not followed.
void tarn_objects_bind_fx(const void *owner, int on) { bound = on ? owner : nullptr; }

// Frees the element storage but keeps the table for reuse; the owner's next set gets handle 1
// again. Clear an owner's sets before its address can be given to another owner.
void tarn_objects_fx_free(const void *owner) {
    if (!owner) return;
    for (int i = 0; i < set_cap; i++)
        if (sets[i].elems && sets[i].owner == owner) release(&sets[i]);
}

int tarn_objects_fx_count(const void *owner) { return owner ? owner_count(owner) : 0; }

// Makes dst's sets equal to src's under the same handles, so handles held in script values copied
// along with them still fit. Storage is reused where kind and count agree. A null src owns no
// sets, so dst ends up empty.
void tarn_objects_fx_copy(const void *dst, const void *src) {
    if (!dst || dst == src) return;
    int n = owner_count(src);
    if (owner_count(dst) != n) tarn_objects_fx_free(dst);
    for (int k = 1; k <= n; k++) {
        const fx_set *from = find(src, k);
        if (!from) return;
        fx_set *to = find(dst, k);
        // The sizes must match before the memcpy below. One mismatch drops all of dst's sets,
        // since removing just one would leave a gap in the handles that make_set's numbering
        // relies on.
        if (to && (to->kind != from->kind || to->count != from->count)) {
            tarn_objects_fx_free(dst);
            // The loop's increment brings k back to 1. With dst now empty each set is made to
            // match, so this branch is not taken a second time.
            k = 0;  // start over: every set is built anew
            continue;
        }
        if (!to) {
            // make_set numbers by count; the sets before k exist, so the new one is k.
            to = make_set(dst, from->kind, from->count, from->opts);
            if (!to) return;
            from = find(src, k);  // the table may have moved
        }
        to->opts = from->opts;
        to->handle = k;
        memcpy(to->elems, from->elems, size_t(from->count) * elem_size[from->kind]);
    }
}

// Appends the owner's records to out from start and returns the index after the last one written,
// so the result can be passed as the next call's start. A full list ends the drawing and later
// sets are left out.
int tarn_objects_fx_draw(const void *owner, tarn_attack_project_fn project, tarn_attack_project_fn project_view,
                         void *attack, tarn_attack_quad *out, int start, int capacity) {
    if (start < 0) start = 0;
    if (!owner || !out || start >= capacity) return start;
    drawer dr{project, project_view, attack, out, start, capacity};
    int n = owner_count(owner);
    // Goes by handle and not by table position, because freed headers are reused and a later set
    // may sit earlier in the table.
    for (int k = 1; k <= n; k++) {
        const fx_set *s = find(owner, k);
        if (!s) continue;
        bool more = true;
        switch (s->kind) {
        case TARN_FX_BILLBOARDS: more = draw_billboards(dr, *s); break;
        case TARN_FX_SPRITES: more = draw_sprites(dr, *s); break;
        case TARN_FX_QUADS: more = draw_quads(dr, *s); break;
        case TARN_FX_BANDS: more = draw_bands(dr, *s); break;
        case TARN_FX_DISCS: more = draw_discs(dr, *s); break;
        case TARN_FX_RIPPLES: more = draw_ripples(dr, *s); break;
        default: break;
        }
        if (!more) break;
    }
    return dr.n;
}
