// tarn.view and tarn.immediate of the stage API. The view functions project world points the way
// the scene draws them: project through the overlay projection under the hook's view block (frame
// and draw hooks only), project_camera through the mesh projection under the scene's own camera
// view (any hook of a round). Immediate drawing submits through the scene's drawing primitives and
// works only while a draw or late_draw hook runs, so a polygon always lands in the pass that is
// being drawn.
#include <lua.hpp>

#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/camera.h"
#include "scene/scene.h"
#include "scene/scene_prims.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/api.h"
#include "round/stage_api_world.h"
#include "round/stage_api_args.h"
#include "round/stage_host.h"
#include "round/stage_objects.h"

namespace {

// Answers null when no round is bound, so every caller in the view half tests it before touching a
// projection.
tarn_scene *round_scene() {
    tarn_setup *s = tarn_stage_round();
    return s ? s->scene : nullptr;
}

// A blend name argument; absent or nil is opaque.
int32_t blend_arg(lua_State *L, int i) { return tarn_blend_named(lua_isnoneornil(L, i) ? nullptr : luaL_checkstring(L, i)); }

// View.

int w_x_shift(lua_State *L) {
    tarn_scene *sc = round_scene();
    lua_pushinteger(L, sc ? sc->overlay.x_shift : 0);
    return 1;
}

// Gives sx, sy, the depth key, behind, flag_error and the view depth, six results in all, or a
// single nil when there is no scene, no bound view block or no overlay projection. Arguments are
// read first, so a bad one raises even where the answer would be nil.
int w_project(lua_State *L) {
    float x = float(luaL_checknumber(L, 1)), y = float(luaL_checknumber(L, 2)), z = float(luaL_checknumber(L, 3));
    tarn_scene *sc = round_scene();
    const tarn_frame_view *views = tarn_stage_bound()->views;
    if (!sc || !views || !sc->overlay.project) {
        lua_pushnil(L);
        return 1;
    }
    tarn_projected o = tarn_scene_project(sc, &views->matrix, nullptr, x, y, z);
    lua_pushnumber(L, o.sx);
    lua_pushnumber(L, o.sy);
    lua_pushinteger(L, o.otz);
    lua_pushboolean(L, o.behind);
    lua_pushboolean(L, o.flag_error);
    // This depth comes from the view matrix and the point alone, with no projection involved, and
    // is pushed as a number beside the integer otz.
    lua_pushnumber(L, tarn_scene_view_otz(&views->matrix, x, y, z));
    return 6;
}

// Without a renderer the answer is 512 by 256, so a script always gets two integers and never has
// to test for nil.
int w_screen_size(lua_State *L) {
    tarn_gfx *gfx = tarn_stage_bound()->gfx;
    lua_pushinteger(L, gfx ? tarn_gfx_width(gfx) : 512);
    lua_pushinteger(L, gfx ? tarn_gfx_height(gfx) : 256);
    return 2;
}

// Depends on the region alone, so it answers the same with or without a round.
int w_screen_lines(lua_State *L) {
    lua_pushinteger(L, tarn_region_is_ntsc() ? 240 : 256);
    return 1;
}

// Needs only the scene, since the matrix is the scene's own and not the hook's view block. It
// gives five results: flag_error is left out, so the view depth is fifth here but sixth in
// project.
int w_project_camera(lua_State *L) {
    float x = float(luaL_checknumber(L, 1)), y = float(luaL_checknumber(L, 2)), z = float(luaL_checknumber(L, 3));
    tarn_scene *sc = round_scene();
    if (!sc || !sc->projection.project) {
        lua_pushnil(L);
        return 1;
    }
    const tarn_projection &p = sc->projection;
    // Zeroed first, so a field the projection callback leaves alone reads as 0 and not as stack
    // garbage.
    tarn_projected o{};
    p.project(&p, &sc->view.matrix, &o, p.user, x, y, z);
    lua_pushnumber(L, o.sx);
    lua_pushnumber(L, o.sy);
    lua_pushinteger(L, o.otz);
    lua_pushboolean(L, o.behind);
    lua_pushnumber(L, tarn_scene_view_otz(&sc->view.matrix, x, y, z));
    return 5;
}

// Immediate drawing.

struct draw_ctx {
    // All three pointers are borrowed from the stage binding for the length of one call; nothing
    // here is owned or freed.
    tarn_scene *scene;
    tarn_gfx *gfx;
    const tarn_mat4 *view;
};

// The drawing functions call this before they read an argument, so a call from the wrong hook gets
// this message and not an argument error. luaL_error does not return, so the line after the test
// runs only with every pointer present.
draw_ctx need_draw(lua_State *L) {
    const tarn_stage_binding &b = *tarn_stage_bound();
    if (!tarn_stage_in_draw() || !b.setup || !b.setup->scene || !b.gfx || !b.views)
        luaL_error(L, "tarn.immediate draws from a draw or late_draw hook alone");
    return {b.setup->scene, b.gfx, &b.views->matrix};
}

// Takes four consecutive arguments, each an {x, y, z} table, starting at first. With first = 1 it
// uses 1 to 4, which is why both quads read their next argument from 5. A corner that is not a
// table raises.
void corners_at(lua_State *L, int first, float out[4][3]) {
    for (int i = 0; i < 4; i++) {
        luaL_checktype(L, first + i, LUA_TTABLE);
        for (int c = 0; c < 3; c++) out[i][c] = tarn_stage_number_at(L, first + i, c + 1);
    }
}

// An {r, g, b} list at the stack's top into three bytes: clamped, or only the low 8 bits kept.
void rgb_at(lua_State *L, int list, uint8_t out[3], bool clamp, const char *what) {
    if (!lua_istable(L, list)) luaL_error(L, "%s: each colour must be an {r, g, b} list", what);
    for (int c = 0; c < 3; c++) {
        lua_Integer v = tarn_stage_integer_at(L, list, c + 1);
        // Without the clamp 300 is stored as 44 and -1 as 255; with it they become 255 and 0.
        out[c] = clamp ? tarn_stage_clamp_byte(v) : uint8_t(v);
    }
}

// Arguments 1 to 4 are the corners, 5 to 8 the texture bounds u0, u1, v0, v1, then tim, row and
// the optional blend and shade.
int i_world_quad(lua_State *L) {
    draw_ctx d = need_draw(L);
    float corners[4][3];
    corners_at(L, 1, corners);
    float u0 = float(luaL_checknumber(L, 5)), u1 = float(luaL_checknumber(L, 6));
    float v0 = float(luaL_checknumber(L, 7)), v1 = float(luaL_checknumber(L, 8));
    lua_Integer tim = luaL_checkinteger(L, 9), row = luaL_checkinteger(L, 10);
    int32_t blend = blend_arg(L, 11);
    uint8_t shade = uint8_t(luaL_optinteger(L, 12, 128));
    // Spreads the four bounds over the corners as (u0, v0), (u1, v0), (u1, v1), (u0, v1), so the
    // corners have to run around the quad's edge; a zigzag order would twist the texture.
    const float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    // An index that is negative or too big for an int becomes -1. A plain cast could land on a
    // real image: 4294967296 would turn into 0.
    int image = tim < 0 || tim > INT32_MAX ? -1 : int(tim);
    tarn_scene_world_quad(d.scene, d.gfx, d.view, corners, u, v, image, uint32_t(row), blend, shade, 0);
    return 0;
}

// The type of argument 5 picks the form: a table holds four corner colours and puts blend at 6,
// while three numbers give one colour and put blend at 8.
int i_colour_quad(lua_State *L) {
    draw_ctx d = need_draw(L);
    float corners[4][3];
    corners_at(L, 1, corners);
    uint8_t colours[4][3];
    int32_t blend;
    if (lua_istable(L, 5)) {
        for (int i = 0; i < 4; i++) {
            lua_geti(L, 5, i + 1);
            // lua_gettop gives an absolute index, which stays right while rgb_at pushes values of
            // its own.
            rgb_at(L, lua_gettop(L), colours[i], true, "colour_quad");
            lua_pop(L, 1);
        }
        blend = blend_arg(L, 6);
    } else {
        uint8_t rgb[3] = {tarn_stage_clamp_byte(luaL_checkinteger(L, 5)), tarn_stage_clamp_byte(luaL_checkinteger(L, 6)),
                          tarn_stage_clamp_byte(luaL_checkinteger(L, 7))};
        // The single colour is copied to all four corners, so both forms reach the primitive as
        // per-corner colours.
        for (auto &c : colours) memcpy(c, rgb, 3);
        blend = blend_arg(L, 8);
    }
    tarn_scene_colour_quad(d.scene, d.gfx, d.view, corners, colours, blend);
    return 0;
}

// Places one world point (1 to 3) with four corner offsets, dx in 4 to 7 and dy in 8 to 11.
// Texture bounds follow in 12 to 15, tim and row in 16 and 17, and the optional blend, shade and
// nearer in 18 to 20.
int i_sprite(lua_State *L) {
    draw_ctx d = need_draw(L);
    float x = float(luaL_checknumber(L, 1)), y = float(luaL_checknumber(L, 2)), z = float(luaL_checknumber(L, 3));
    int32_t dx[4], dy[4];
    for (int i = 0; i < 4; i++) dx[i] = int32_t(luaL_checkinteger(L, 4 + i));
    for (int i = 0; i < 4; i++) dy[i] = int32_t(luaL_checkinteger(L, 8 + i));
    float u0 = float(luaL_checknumber(L, 12)), u1 = float(luaL_checknumber(L, 13));
    float v0 = float(luaL_checknumber(L, 14)), v1 = float(luaL_checknumber(L, 15));
    lua_Integer tim = luaL_checkinteger(L, 16), row = luaL_checkinteger(L, 17);
    int32_t blend = blend_arg(L, 18);
    uint8_t shade = uint8_t(luaL_optinteger(L, 19, 128));
    lua_Integer nearer = luaL_optinteger(L, 20, 0);
    const float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    int image = tim < 0 || tim > INT32_MAX ? -1 : int(tim);
    // The primitive lowers the depth key by a third of its bias: three per bin moves whole bins.
    if (nearer < -(INT32_MAX / 3)) nearer = -(INT32_MAX / 3);
    // The limit is 715827882, and three times that is 2147483646, which still fits 32 bits; a
    // larger value would wrap when the product is narrowed below.
    if (nearer > INT32_MAX / 3) nearer = INT32_MAX / 3;
    tarn_scene_sprite(d.scene, d.gfx, d.view, dx, dy, u, v, image, x, y, z, uint32_t(row), blend, shade,
                      int32_t(nearer * 3));
    return 0;
}

lua_Integer opt_field_integer(lua_State *L, int t, const char *name, lua_Integer fallback) {
    lua_getfield(L, t, name);
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, -1, &ok);
    lua_pop(L, 1);
    return ok ? v : fallback;
}

// A field that is absent or not a table fills out with zeros, so a script can leave out u and v
// for an untextured polygon.
void list_field(lua_State *L, int t, const char *name, int n, float *out) {
    lua_getfield(L, t, name);
    int list = lua_gettop(L);
    for (int i = 0; i < n; i++) out[i] = lua_istable(L, list) ? tarn_stage_number_at(L, list, i + 1) : 0.0f;
    lua_pop(L, 1);
}

int i_screen_poly(lua_State *L) {
    draw_ctx d = need_draw(L);
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_getfield(L, 1, "x");
    lua_Integer n = lua_istable(L, -1) ? luaL_len(L, -1) : 0;
    lua_pop(L, 1);
    // Other corner counts draw nothing and raise nothing. The test also bounds k for the
    // four-entry arrays and the twelve colour bytes below.
    if (n != 3 && n != 4) return 0;
    int k = int(n);
    float x[4] = {}, y[4] = {}, u[4] = {}, v[4] = {};
    list_field(L, 1, "x", k, x);
    list_field(L, 1, "y", k, y);
    list_field(L, 1, "u", k, u);
    list_field(L, 1, "v", k, v);
    uint8_t grey = uint8_t(opt_field_integer(L, 1, "shade", 128));
    uint8_t rgb[12];
    // Grey goes into every corner first; a colour list then overwrites the first 3 * k bytes.
    memset(rgb, grey, sizeof rgb);
    lua_getfield(L, 1, "colour");
    if (lua_istable(L, -1)) {
        int list = lua_gettop(L);
        for (int i = 0; i < k; i++) {
            lua_geti(L, list, i + 1);
            rgb_at(L, lua_gettop(L), rgb + 3 * i, false, "screen_poly");
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    int32_t depth[4] = {};
    lua_getfield(L, 1, "depth");
    if (lua_istable(L, -1)) {
        // Depth is either a list with one entry per corner or, below, one number shared by all
        // corners; anything else leaves 0.
        for (int i = 0; i < k; i++) depth[i] = int32_t(tarn_stage_integer_at(L, lua_gettop(L), i + 1));
    } else {
        int ok = 0;
        lua_Integer one = lua_tointegerx(L, -1, &ok);
        for (int i = 0; i < k; i++) depth[i] = ok ? int32_t(one) : 0;
    }
    lua_pop(L, 1);
    lua_getfield(L, 1, "frame");
    // Only a real boolean true counts, so frame = 1 is ignored. When set, it wins over the texture
    // field.
    bool frame = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    lua_pop(L, 1);
    tarn_texture_id texture = frame ? TARN_TEX_PICTURE : tarn_texture_id(opt_field_integer(L, 1, "texture", 0));
    lua_Integer tim = opt_field_integer(L, 1, "tim", -1);
    uint32_t row = uint32_t(opt_field_integer(L, 1, "row", 0));
    lua_getfield(L, 1, "blend");
    int32_t blend = blend_arg(L, lua_gettop(L));
    lua_pop(L, 1);
    int image = tim < 0 || tim > INT32_MAX ? -1 : int(tim);
    tarn_scene_screen_poly(d.scene, d.gfx, k, x, y, u, v, rgb, depth, image, texture, row, blend);
    return 0;
}

// The row count is taken from the array itself, so a new function needs only its row here.
constexpr tarn_api_reg rows[] = {
    {"view", "x_shift", w_x_shift},
    {"view", "project", w_project},
    {"view", "screen_size", w_screen_size},
    {"view", "screen_lines", w_screen_lines},
    {"view", "project_camera", w_project_camera},
    {"immediate", "world_quad", i_world_quad},
    {"immediate", "colour_quad", i_colour_quad},
    {"immediate", "sprite", i_sprite},
    {"immediate", "screen_poly", i_screen_poly},
};

}  // namespace

void tarn_stage_api_view_register(lua_State *L) {
    tarn_api_register(L, rows, static_cast<int>(sizeof rows / sizeof rows[0]));
}
