// The stage's six tarn.math matrix functions and tarn.stage (but for its panorama content, kept by
// the host). Script matrices cross as lists of 12 numbers, rows 1 to 3 of a row-major matrix; the
// fourth row is (0, 0, 0, 1). tarn.stage writes the scene's panorama and clear switches and the
// stage's floor rows, the staging's wind and script camera, and reads the round's chart and the
// stage's content tables.
#include <lua.hpp>

#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "game/chart.h"
#include "game/edition.h"
#include "model/stage.h"
#include "script/api.h"
#include "script/content.h"
#include "round/stage_api_world.h"
#include "round/stage_api_args.h"
#include "round/stage_host.h"
#include "round/stage_objects.h"
#include "util/vecmath.h"

namespace {

// Matrices.

tarn_mat4 matrix_arg(lua_State *L, int i) {
    luaL_checktype(L, i, LUA_TTABLE);
    // Starting from the identity supplies the fourth row. The twelve elements after it are all
    // overwritten, so an empty table gives zeros in the first three rows, not the identity.
    tarn_mat4 m = mat_identity();
    for (int k = 0; k < 12; k++) m.m[k] = tarn_stage_number_at(L, i, k + 1);
    return m;
}

// table must be an absolute stack index. The number is pushed before the store, so a relative
// index such as -1 would then mean the number and not the table.
void matrix_into(lua_State *L, int table, const tarn_mat4 &m) {
    for (int k = 0; k < 12; k++) {
        lua_pushnumber(L, m.m[k]);
        lua_rawseti(L, table, k + 1);
    }
}

int push_matrix(lua_State *L, const tarn_mat4 &m) {
    lua_createtable(L, 12, 0);
    // lua_gettop gives the new table's absolute index, as matrix_into needs.
    matrix_into(L, lua_gettop(L), m);
    return 1;
}

int push3(lua_State *L, tarn_vec3 v) {
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    return 3;
}

int m_rotate_f(lua_State *L) {
    // Angles keep their low 16 bits, so 65536 turns the same as 0. The vector is taken as floats
    // and is not rounded.
    int16_t rx = int16_t(luaL_checkinteger(L, 1)), ry = int16_t(luaL_checkinteger(L, 2)),
            rz = int16_t(luaL_checkinteger(L, 3));
    float x = float(luaL_checknumber(L, 4)), y = float(luaL_checknumber(L, 5)), z = float(luaL_checknumber(L, 6));
    return push3(L, mat_transform_dir(mat_rotate_ps1(rx, ry, rz), x, y, z));
}

int m_yaw_scale(lua_State *L) {
    float rx = float(luaL_checknumber(L, 1)), ry = float(luaL_checknumber(L, 2)), rz = float(luaL_checknumber(L, 3));
    lua_Integer yaw = luaL_checkinteger(L, 4), scale = luaL_checkinteger(L, 5);
    lua_Integer dx = luaL_checkinteger(L, 6), dz = luaL_checkinteger(L, 7);
    // The script passes the three float coordinates first, while the helper takes them last. Keep
    // the two orders apart when changing either side.
    return push_matrix(L, tarn_yaw_scale(double(yaw), double(scale), double(dx), double(dz), rx, ry, rz));
}

int m_mat_mul(lua_State *L) {
    // The product is finished in p before the target is written, so the target may be one of the
    // operands: mat_mul(a, b, a) replaces a correctly. Reusing a table this way also avoids
    // creating a new one on each call.
    tarn_mat4 p = mat_mul(matrix_arg(L, 1), matrix_arg(L, 2));
    if (!lua_istable(L, 3)) return push_matrix(L, p);
    matrix_into(L, 3, p);
    // Drops anything after argument 3, so the target table is on top of the stack and becomes the
    // result.
    lua_settop(L, 3);
    return 1;
}

int m_mat_inv(lua_State *L) { return push_matrix(L, mat_invert(matrix_arg(L, 1))); }

int m_transform(lua_State *L) {
    tarn_mat4 m = matrix_arg(L, 1);
    float x = float(luaL_checknumber(L, 2)), y = float(luaL_checknumber(L, 3)), z = float(luaL_checknumber(L, 4));
    return push3(L, mat_transform_point(m, x, y, z));
}

int m_rot_xyz(lua_State *L) {
    lua_Integer rx = luaL_checkinteger(L, 1), ry = luaL_checkinteger(L, 2), rz = luaL_checkinteger(L, 3);
    // The scale counts in 4096ths: 4096 leaves the rotation as it is and 2048 halves it. Only the
    // 3 x 3 part is multiplied, because scaling the last element too would cancel the effect for
    // points.
    float k = float(double(luaL_checkinteger(L, 4)) / 4096.0);
    tarn_mat4 m = mat_rotate_xyz(int32_t(rx), int32_t(ry), int32_t(rz));
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m.m[4 * r + c] *= k;
    return push_matrix(L, m);
}

// Stage.

int s_floor_grid(lua_State *L) {
    const tarn_stage *st = tarn_stage_round_stage();
    lua_pushinteger(L, st && st->floor ? st->floor_across : 0);
    return 1;
}

// The rows go into the staging's buffer, which the stage's floor then reads in grid order.
int s_floor_rows(lua_State *L) {
    bool table = lua_istable(L, 1);
    // The type is checked before the round is looked up, so a wrong argument raises even when no
    // stage is loaded.
    if (!table && !lua_isnoneornil(L, 1)) luaL_typeerror(L, 1, "table or nil");
    tarn_setup *s = tarn_stage_round();
    tarn_stage *st = tarn_stage_round_stage();
    if (!s || !st) return 0;
    if (!table) {
        // nil detaches the script's rows from the floor; the buffer's content is left alone.
        st->floor_rows = nullptr;
        st->floor_rows_size = 0;
        return 0;
    }
    lua_Integer n = luaL_len(L, 1);
    // A list longer than the buffer is cut to fit, and the surplus entries are ignored without an
    // error.
    if (n > lua_Integer(sizeof s->floor_row_buf)) n = lua_Integer(sizeof s->floor_row_buf);
    for (lua_Integer i = 0; i < n; i++) s->floor_row_buf[i] = uint8_t(tarn_stage_integer_at(L, 1, i + 1));
    // The floor points at the staging's copy, so the script's table may be changed or collected
    // afterwards without affecting it.
    st->floor_rows = s->floor_row_buf;
    st->floor_rows_size = uint32_t(sizeof s->floor_row_buf);
    return 0;
}

int s_hold_panorama(lua_State *) {
    // The flag stays set until release_panorama clears it; nothing here resets it at the end of a
    // hook.
    if (tarn_setup *s = tarn_stage_round()) s->scene->pano_hold = 1;
    return 0;
}

int s_release_panorama(lua_State *) {
    if (tarn_setup *s = tarn_stage_round()) s->scene->pano_hold = 0;
    return 0;
}

int s_pano_form(lua_State *L) {
    // A call without arguments switches the form off and leaves its stored values. An explicit nil
    // counts as an argument, so it reaches the integer check below and raises.
    if (lua_gettop(L) == 0) {
        if (tarn_setup *s = tarn_stage_round()) s->scene->pano_form_on = 0;
        return 0;
    }
    lua_Integer tall = luaL_checkinteger(L, 1);
    lua_Integer div = luaL_optinteger(L, 2, 2), mask = luaL_optinteger(L, 3, 511);
    tarn_setup *s = tarn_stage_round();
    if (!s) return 0;
    s->scene->pano_form = {int32_t(tall), int32_t(div), int32_t(mask)};
    // Switched on only after all three values are stored. Omitted ones are 2 for the divisor and
    // 511 for the mask.
    s->scene->pano_form_on = 1;
    return 0;
}

int s_hold_clear(lua_State *) {
    // Works like the panorama hold: it lasts until release_clear.
    if (tarn_setup *s = tarn_stage_round()) s->scene->clear_hold = 1;
    return 0;
}

int s_release_clear(lua_State *) {
    if (tarn_setup *s = tarn_stage_round()) s->scene->clear_hold = 0;
    return 0;
}

int s_smooth(lua_State *L) {
    tarn_setup *s = tarn_stage_round();
    lua_pushboolean(L, s && s->scene->smooth_props);
    return 1;
}

int s_floor_row(lua_State *L) {
    lua_Integer row = luaL_checkinteger(L, 1);
    if (tarn_stage *st = tarn_stage_round_stage()) st->floor_row_offset = int32_t(row);
    return 0;
}

// The tables belong to the base stage, so a custom stage built on a disc stage reads the disc
// stage's tables.
int s_table(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    const tarn_battle *b = tarn_stage_bound()->battle;
    // With a battle bound, the code comes from its stage's base; without one, from the running
    // script. The battle is read straight from the binding, so tables can be had even when no
    // scene is bound.
    const char *code = b ? tarn_stage_code(tarn_stage_base(b->stage)) : tarn_stage_script_code();
    int count = 0;
    const uint16_t *values = code && code[0] ? tarn_content_table16(code, name, &count) : nullptr;
    // An unknown table and a missing or empty stage code both answer nil, so a script can tell
    // them from an empty list.
    if (!values) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; i++) {
        lua_pushinteger(L, values[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int s_wind(lua_State *L) {
    // This follows Lua's idea of truth: only nil, false or a missing argument turn the wind off,
    // and the number 0 turns it on.
    int on = lua_toboolean(L, 1);
    if (tarn_setup *s = tarn_stage_round()) s->wind = on ? 1 : 0;
    return 0;
}

// Expects the target table on top of the stack. Pushing the value moves it to -2, and setfield
// removes the value again.
void set_integer(lua_State *L, const char *key, lua_Integer v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, key);
}

int s_chart(lua_State *L) {
    const tarn_battle *b = tarn_stage_bound()->battle;
    tarn_chart_header h;
    // A chart with no beats is refused like a missing one, because beats is the divisor for
    // ticks_per_beat.
    if (!b || !tarn_chart_header_get(b->song, &h) || h.beats == 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 6);
    set_integer(L, "beats", h.beats);
    set_integer(L, "start_tick", h.base_tick);
    set_integer(L, "total_ticks", h.total_ticks);
    lua_pushnumber(L, double(h.total_ticks) / double(h.beats));
    lua_setfield(L, -2, "ticks_per_beat");
    // The tick count is the divisor for the tempo, so totals below 2 are replaced by 1.
    double ticks = h.total_ticks < 2 ? 1.0 : double(h.total_ticks);
    // Ticks are counted as one per vertical blank. At 60 Hz, 100 beats over 3000 ticks give 60 *
    // 60 * 100 / 3000 = 120 beats per minute.
    lua_pushnumber(L, tarn_region_vblank_hz() * 60.0 * double(h.beats) / ticks);
    lua_setfield(L, -2, "bpm");
    int n = tarn_chart_section_count(b->song);
    // Sections are numbered from 0 in the chart and from 1 in the Lua list. A chart without
    // sections gets an empty list, not nil.
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; i++) {
        lua_createtable(L, 0, 4);
        lua_pushstring(L, tarn_chart_section_name(b->song, i));
        lua_setfield(L, -2, "name");
        set_integer(L, "turn", tarn_chart_section_turn(b->song, i));
        set_integer(L, "start", tarn_chart_section_start(b->song, i));
        set_integer(L, "beats", tarn_chart_section_beats(b->song, i));
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "sections");
    return 1;
}

int s_camera(lua_State *L) {
    tarn_setup *s = tarn_stage_round();
    if (!s) return 0;  // no values at all, not nil
    for (float v : s->cam_placed) lua_pushnumber(L, v);
    // This number must match the length of cam_placed, since the loop above pushes one value per
    // element.
    return 7;
}

int s_set_camera(lua_State *L) {
    // Fewer than six arguments release the camera and are not checked. The last script camera
    // stays stored but is no longer held.
    if (lua_gettop(L) < 6) {
        if (tarn_setup *s = tarn_stage_round()) s->script_cam_hold = 0;
        return 0;
    }
    // The values are collected locally first, so a wrong type raises before the stored camera
    // changes. The seventh is optional and defaults to 0.
    float cam[7];
    for (int i = 0; i < 6; i++) cam[i] = float(luaL_checknumber(L, i + 1));
    cam[6] = float(luaL_optnumber(L, 7, 0.0));
    tarn_setup *s = tarn_stage_round();
    if (!s) return 0;
    memcpy(s->script_cam, cam, sizeof cam);
    s->script_cam_hold = 1;
    return 0;
}

// stage.pano is missing here because stage_rows in stage_api.cpp registers it into the same
// module.
constexpr tarn_api_reg rows[] = {
    {"math", "rotate_f", m_rotate_f},
    {"math", "yaw_scale", m_yaw_scale},
    {"math", "mat_mul", m_mat_mul},
    {"math", "mat_inv", m_mat_inv},
    {"math", "transform", m_transform},
    {"math", "rot_xyz", m_rot_xyz},
    {"stage", "floor_grid", s_floor_grid},
    {"stage", "floor_rows", s_floor_rows},
    {"stage", "release_panorama", s_release_panorama},
    {"stage", "hold_panorama", s_hold_panorama},
    {"stage", "pano_form", s_pano_form},
    {"stage", "hold_clear", s_hold_clear},
    {"stage", "release_clear", s_release_clear},
    {"stage", "smooth", s_smooth},
    {"stage", "floor_row", s_floor_row},
    {"stage", "table", s_table},
    {"stage", "wind", s_wind},
    {"stage", "chart", s_chart},
    {"stage", "camera", s_camera},
    {"stage", "set_camera", s_set_camera},
};

}  // namespace

void tarn_stage_api_stage_register(lua_State *L) {
    // The count is taken from the array, so a new row needs no other change.
    tarn_api_register(L, rows, static_cast<int>(sizeof rows / sizeof rows[0]));
}
