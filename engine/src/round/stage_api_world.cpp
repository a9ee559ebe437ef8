// tarn.light, tarn.vram and tarn.sound of the stage API. Lights write the scene's dancer lights
// and the stage's light 0 (and the round's light animation); the video-memory functions act on the
// stage TIMs' registered textures through the renderer in its own argument order (source,
// destination, size), moving whole halfword units as the game's image moves do; sound hands a cue
// to the cue sink. The host's fallback light animation serves calls made with no round.
#include "round/stage_api_world.h"

#include <lua.hpp>

#include <cstring>
#include <initializer_list>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "game/cues.h"
#include "gfx/gfx.h"
#include "model/lights.h"
#include "model/stage.h"
#include "script/api.h"
#include "round/stage_api_args.h"
#include "round/stage_host.h"
#include "util/core.h"

namespace {

// The registered texture of a stage TIM, 0 for a bad index or none.
tarn_texture_id tim_texture(const tarn_stage *st, lua_Integer tim) {
    if (!st || tim < 0 || tim >= st->image_count || tim >= TARN_STAGE_IMAGES) return 0;
    return st->textures[tim];
}

// Lights.

int l_column(lua_State *L) {
    lua_Integer light = luaL_checkinteger(L, 1), column = luaL_checkinteger(L, 2);
    int16_t rgb[3] = {int16_t(luaL_checkinteger(L, 3)), int16_t(luaL_checkinteger(L, 4)),
                      int16_t(luaL_checkinteger(L, 5))};
    tarn_setup *s = tarn_stage_round();
    if (!s || light < 0 || light > 2 || column < 1 || column > 3) return 0;
    auto put = [&](int16_t *m) {
        for (int c = 0; c < 3; c++) m[column - 1 + 3 * c] = rgb[c];
    };
    if (light == 0) {
        put(s->light_anim.light0.colour);
        put(s->scene->stage_light.colour);
    } else {
        put(s->scene->dancer_lights[light - 1].colour);
    }
    return 0;
}

int l_on(lua_State *L) {
    tarn_setup *s = tarn_stage_round();
    int on = s ? s->scene->dancer_lights_on == 1 && s->light_anim.active : tarn_stage_script_lights() && tarn_stage_script_lights()->active;
    lua_pushboolean(L, on);
    return 1;
}

// The turn waits for light 1's angle fade to be idle, so it never fights a running fade.
int l_turn_y(lua_State *L) {
    int16_t d = int16_t(luaL_checkinteger(L, 1));
    tarn_setup *s = tarn_stage_round();
    tarn_light_anim *a = s ? &s->light_anim : tarn_stage_script_lights();
    if (!a || a->active != 1 || a->duration[TARN_FADE_ANGLES] != 0) return 0;
    for (tarn_light_state &k : a->current) {
        k.a[1] = int16_t(k.a[1] + d);
        k.b[1] = int16_t(k.b[1] + d);
    }
    return 0;
}

int l_get(lua_State *L) {
    lua_Integer dancer = luaL_checkinteger(L, 1);
    tarn_setup *s = tarn_stage_round();
    if (!s || s->scene->dancer_lights_on != 1 || dancer < 1 || dancer > 2) {
        lua_pushnil(L);
        return 1;
    }
    const tarn_light_set &set = s->scene->dancer_lights[dancer - 1];
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; i++) {
        lua_pushinteger(L, set.back[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_createtable(L, 9, 0);
    for (int i = 0; i < 9; i++) {
        lua_pushinteger(L, set.colour[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 2;
}

int l_set(lua_State *L) {
    lua_Integer dancer = luaL_checkinteger(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    luaL_checktype(L, 3, LUA_TTABLE);
    tarn_setup *s = tarn_stage_round();
    if (!s || dancer < 1 || dancer > 2) return 0;
    tarn_light_set &set = s->scene->dancer_lights[dancer - 1];
    for (int i = 0; i < 3; i++) set.back[i] = tarn_stage_clamp_byte(tarn_stage_integer_at(L, 2, i + 1));
    for (int i = 0; i < 9; i++) set.colour[i] = int16_t(tarn_stage_integer_at(L, 3, i + 1));
    return 0;
}

int l_prop(lua_State *L) {
    int on = lua_toboolean(L, 1);
    tarn_setup *s = tarn_stage_round();
    if (s && s->scene->dancer_lights_on == 1) tarn_light_anim_prop(&s->light_anim, on);
    return 0;
}

// Video memory.

// Copies a w x h block of texel indices from another stage TIM's texture into the destination.
void copy_between(tarn_gfx *gfx, const tarn_stage *st, tarn_texture_id dst, lua_Integer src_tim, lua_Integer sx,
                  lua_Integer sy, lua_Integer dx, lua_Integer dy, lua_Integer w, lua_Integer h) {
    if (src_tim < 0 || src_tim >= st->image_count || src_tim >= TARN_STAGE_IMAGES) return;
    if (sx < 0 || sy < 0 || w <= 0 || h <= 0 || !dst) return;
    tarn_texture *t = st->textures[src_tim] ? tarn_gfx_texture(gfx, st->textures[src_tim]) : nullptr;
    if (!t || t->kind != TARN_TEXTURE_INDEXED || !t->indices) return;
    if (sx + w > lua_Integer(t->width) || sy + h > lua_Integer(t->height)) return;
    // The destination checks the place; coordinates past 32 bits cannot lie inside it.
    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) return;
    uint8_t *block = static_cast<uint8_t *>(tarn_alloc(size_t(w) * size_t(h)));
    if (!block) return;  // no memory for the block: the copy is skipped
    for (lua_Integer r = 0; r < h; r++)
        memcpy(block + size_t(r * w), t->indices + size_t(sy + r) * t->width + size_t(sx), size_t(w));
    tarn_gfx_texture_write_block(gfx, dst, int32_t(dx), int32_t(dy), block, int32_t(w), int32_t(w), int32_t(h));
    tarn_free(block);
}

int32_t narrow(lua_Integer v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v); }

// Both block moves. In halfword units (move_image) every x and width counts the TIM's texels per
// halfword, and a source TIM must have the same depth; in texel units (copy_block) they count
// texels. Without a source the renderer copies within the texture.
void block(lua_State *L, bool units, lua_Integer sx, lua_Integer sy, lua_Integer w, lua_Integer h, lua_Integer dx,
           lua_Integer dy) {
    lua_Integer tim = luaL_checkinteger(L, 1);
    bool has_src = !lua_isnoneornil(L, 8);
    lua_Integer src = has_src ? luaL_checkinteger(L, 8) : -1;
    const tarn_stage *st = tarn_stage_round_stage();
    tarn_gfx *gfx = tarn_stage_bound()->gfx;
    tarn_texture_id id = tim_texture(st, tim);
    if (!gfx || !id) return;
    lua_Integer k = units ? st->images[tim].texels_per_unit : 1;
    if (k == 0) return;
    // Units this large lie past any texture and come only from nonsense arguments.
    const lua_Integer lim = lua_Integer(1) << 40;
    for (lua_Integer v : {sx, sy, w, h, dx, dy})
        if (v < -lim || v > lim) return;
    if (!has_src) {
        tarn_gfx_texture_copy_block(gfx, id, narrow(k * sx), narrow(sy), narrow(k * dx), narrow(dy), narrow(k * w),
                                    narrow(h));
        return;
    }
    bool src_ok = src >= 0 && src < st->image_count && src < TARN_STAGE_IMAGES;
    if (units && (!src_ok || st->images[src].texels_per_unit != k)) return;
    copy_between(gfx, st, id, src, k * sx, sy, k * dx, dy, k * w, h);
}

int v_move_image(lua_State *L) {
    block(L, true, luaL_checkinteger(L, 2), luaL_checkinteger(L, 3), luaL_checkinteger(L, 4), luaL_checkinteger(L, 5),
          luaL_checkinteger(L, 6), luaL_checkinteger(L, 7));
    return 0;
}

int v_copy_block(lua_State *L) {
    block(L, false, luaL_checkinteger(L, 2), luaL_checkinteger(L, 3), luaL_checkinteger(L, 6), luaL_checkinteger(L, 7),
          luaL_checkinteger(L, 4), luaL_checkinteger(L, 5));
    return 0;
}

int v_clut_copy(lua_State *L) {
    lua_Integer src = luaL_checkinteger(L, 1), row = luaL_checkinteger(L, 2), dst = luaL_checkinteger(L, 3);
    lua_Integer dst_row = luaL_optinteger(L, 4, row);
    tarn_setup *s = tarn_stage_round();
    tarn_texture_id id = tim_texture(tarn_stage_round_stage(), dst);
    if (!s || !id || dst_row < 0 || dst_row > INT32_MAX || src < INT32_MIN || src > INT32_MAX || row < INT32_MIN ||
        row > INT32_MAX)
        return 0;
    uint16_t colours[16];
    if (tarn_setup_stage_clut_row(s, int(src), int(row), colours))
        tarn_gfx_texture_set_clut_row(s->gfx, id, uint32_t(dst_row), colours, 16);
    return 0;
}

int v_clut_cyclers(lua_State *L) {
    int on = lua_toboolean(L, 1);
    if (tarn_setup *s = tarn_stage_round()) s->cyclers_stopped = on ? 0 : 1;
    return 0;
}

int v_texture(lua_State *L) {
    const char *archive = luaL_checkstring(L, 1);
    int common = strcmp(archive, "common") == 0;
    lua_Integer entry = common ? 0 : luaL_checkinteger(L, 2);
    tarn_setup *s = tarn_stage_round();
    tarn_texture_id id = 0;
    if (s && common)
        id = tarn_setup_common_texture(s);
    else if (s && entry >= 0 && entry <= INT32_MAX)
        id = tarn_setup_archive_texture(s, archive, int(entry));
    lua_pushinteger(L, id);
    return 1;
}

int v_composed_texture(lua_State *L) {
    lua_Integer image = luaL_checkinteger(L, 1), clut = luaL_checkinteger(L, 2);
    tarn_setup *s = tarn_stage_round();
    tarn_texture_id id = 0;
    if (s && image >= 0 && image <= INT32_MAX && clut >= 0 && clut <= INT32_MAX)
        id = tarn_setup_composed_texture(s, int(image), int(clut));
    lua_pushinteger(L, id);
    return 1;
}

// Sound: needs no round, the cue sink plays it.
int s_play(lua_State *L) {
    tarn_cue cue;
    memset(&cue, 0, sizeof cue);
    cue.slot = int32_t(luaL_checkinteger(L, 1));
    cue.sound = int32_t(uint16_t(luaL_checkinteger(L, 2)));
    cue.volume = int32_t(luaL_optinteger(L, 3, -1));
    if (!lua_isnoneornil(L, 4)) {
        cue.extended = 1;
        cue.ext_value = int32_t(luaL_checkinteger(L, 4));
    }
    tarn_cue_play(&cue);
    return 0;
}

constexpr tarn_api_reg rows[] = {
    {"light", "column", l_column},
    {"light", "on", l_on},
    {"light", "turn_y", l_turn_y},
    {"light", "get", l_get},
    {"light", "set", l_set},
    {"light", "prop", l_prop},
    {"vram", "move_image", v_move_image},
    {"vram", "copy_block", v_copy_block},
    {"vram", "clut_copy", v_clut_copy},
    {"vram", "clut_cyclers", v_clut_cyclers},
    {"vram", "texture", v_texture},
    {"vram", "composed_texture", v_composed_texture},
    {"sound", "play", s_play},
};

}  // namespace

static void tarn_stage_api_lights_register(lua_State *L) {
    tarn_api_register(L, rows, static_cast<int>(sizeof rows / sizeof rows[0]));
}

void tarn_stage_api_world_register(lua_State *L) {
    if (!L) return;
    tarn_stage_api_lights_register(L);
    tarn_stage_api_view_register(L);
    tarn_stage_api_stage_register(L);
}
