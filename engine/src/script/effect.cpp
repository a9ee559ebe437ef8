// Attack-effect instances. Every call fills the current call block, lets the host call the hook
// with the effect context (the round's fields and the effect's own on top) and clears the block
// again, so the API functions reach the running effect, its bodies and its random state only
// while one of its hooks runs.
#include "script/effect.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

#include "script/content_dir.h"
#include "script/effect_api.h"
#include "script/host.h"
#include "script/objects_fx.h"
#include "script/script.h"

namespace {

// The call block that the API functions read through tarn_effect_current. fill_call sets it,
// effect_fields reads the bodies from it and call_hook empties it, so between hook calls its
// pointers are null.
tarn_effect_call current;
// Borrowed from the caller that sets it; only the pointer is kept, so the state must outlive its
// use here.
uint32_t *shared_rng;

// The art tables handed out, keyed by the record's bytes, so an unchanged record gives the same table.
struct art_slot {
    uint8_t used;
    tarn_attack_art art;
    // Registry reference that keeps the art table alive while the slot is used.
    int ref;
};
struct {
    art_slot slots[8];
    // The slot to overwrite next, going round from 0 to 7.
    int next;
    // The state and content generation the references belong to; a change in either makes them
    // meaningless.
    lua_State *L;
    int32_t gen;
} arts;

// What the fields callback adds for one call.
struct call_fields {
    // Lives on call_hook's stack and reaches the callbacks through the context's user pointer, so
    // it is valid for that one call only.
    tarn_effect *effect;
    const tarn_attack_art *art;
    int small;
};

void set_int(lua_State *L, const char *name, lua_Integer v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, name);
}

void set_bool(lua_State *L, const char *name, bool v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, name);
}

// t[name] = {x, y, z}, reusing the table already there.
void set_xyz(lua_State *L, const char *name, const int32_t v[3]) {
    // Both paths end with the field's table on top: when it has to be created, a duplicate is
    // pushed because lua_setfield consumes one.
    if (lua_getfield(L, -1, name) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 3, 0);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, name);
    }
    for (int k = 0; k < 3; k++) {
        lua_pushinteger(L, v[k]);
        lua_rawseti(L, -2, k + 1);
    }
    lua_pop(L, 1);
}

void push_body(lua_State *L, const char *name, int which, const tarn_effect_body *b) {
    // The field is set to nil explicitly, so a body from an earlier call does not remain visible
    // in a reused table.
    if (!b) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
        return;
    }
    if (lua_getfield(L, -1, name) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 18);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, name);
    }
    // The body's index in the call block: 0 for "body", 1 for "target", 2 for "companion".
    set_int(L, "which", which);
    set_xyz(L, "pos", b->pos);
    set_xyz(L, "home", b->home);
    set_int(L, "flags", b->flags);
    set_int(L, "countdown", b->countdown);
    set_int(L, "scale", b->scale);
    set_int(L, "head", b->head);
    set_int(L, "chest", b->chest);
    set_int(L, "dancer", b->dancer);
    set_int(L, "pair_shift", b->pair_shift);
    set_bool(L, "beam_ground", b->beam_ground != 0);
    set_xyz(L, "head_offset", b->head_offset);
    set_int(L, "prop_scale_add", b->prop_scale_add);
    set_bool(L, "squash_companion", b->squash_companion != 0);
    set_int(L, "companion_z", b->companion_z);
    set_int(L, "squash_floor", b->squash_floor);
    lua_pop(L, 1);
}

// A list of n small integer lists, each of `width` values read by at(i, k).
template <class F>
void push_lists(lua_State *L, int n, int width, F at) {
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; i++) {
        lua_createtable(L, width, 0);
        for (int k = 0; k < width; k++) {
            // The callback counts from 0, the Lua lists from 1.
            lua_pushinteger(L, at(i, k));
            lua_rawseti(L, -2, k + 1);
        }
        lua_rawseti(L, -2, i + 1);
    }
}

void push_art(lua_State *L, const tarn_attack_art &a) {
    lua_createtable(L, 0, 9);
    push_lists(L, 14, 2, [&](int i, int k) { return a.uv[i][k]; });
    lua_setfield(L, -2, "uv");
    set_int(L, "tex_u", a.tex_u);
    set_int(L, "tex_v", a.tex_v);
    push_lists(L, 2, 3, [&](int i, int k) { return a.vec[i][k]; });
    lua_setfield(L, -2, "vec");
    set_bool(L, "common", a.common != 0);
    // push_lists builds a list of lists, so for a flat field the single inner list is taken out,
    // stored under the name and the outer one dropped. "tab" below works the same way.
    push_lists(L, 1, 4, [&](int, int k) { return a.rows[k]; });
    lua_rawgeti(L, -1, 1);
    lua_setfield(L, -3, "rows");
    lua_pop(L, 1);
    push_lists(L, 1, 14, [&](int, int k) { return a.tab[k]; });
    lua_rawgeti(L, -1, 1);
    lua_setfield(L, -3, "tab");
    lua_pop(L, 1);
    push_lists(L, 16, 4, [&](int i, int k) { return a.cells[i][k]; });
    lua_setfield(L, -2, "cells");
    push_lists(L, 4, 3, [&](int i, int k) { return a.points[i][k]; });
    lua_setfield(L, -2, "points");
}

// Pushes the art table of the record, from the cache when its bytes were seen lately.
void push_cached_art(lua_State *L, const tarn_attack_art *art) {
    int32_t gen = tarn_content_runtime_gen();
    if (arts.L != L || arts.gen != gen) {
        // The references belonged to the old state: forget them without releasing.
        memset(arts.slots, 0, sizeof arts.slots);
        arts.next = 0;
        arts.L = L;
        arts.gen = gen;
    }
    for (const art_slot &s : arts.slots)
        if (s.used && memcmp(&s.art, art, sizeof *art) == 0) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, s.ref);
            return;
        }
    art_slot &s = arts.slots[arts.next];
    // Replacement goes by age of entry, not by last use: the ninth distinct record takes slot 0
    // even if that one was just asked for.
    arts.next = (arts.next + 1) % 8;
    if (s.used) luaL_unref(L, LUA_REGISTRYINDEX, s.ref);
    // Marked empty before building, so that if push_art raises a Lua error the slot does not keep
    // a reference already released.
    s.used = 0;
    push_art(L, *art);
    // luaL_ref consumes this duplicate; the original stays on the stack as the result.
    lua_pushvalue(L, -1);
    s.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    memcpy(&s.art, art, sizeof *art);
    s.used = 1;
}

// Adds the effect's own fields to the table on top of the stack. The bodies come from the call
// block, so fill_call must run before the hook call.
void effect_fields(lua_State *L, void *user) {
    const call_fields *f = static_cast<const call_fields *>(user);
    set_int(L, "side", f->effect->side);
    set_int(L, "gate", f->effect->gate);
    set_bool(L, "small", f->small != 0);
    static const char *const names[3] = {"body", "target", "companion"};
    for (int w = 0; w < 3; w++) push_body(L, names[w], w, current.bodies[w]);
    // Without a record "art" becomes nil, so a hook such as "frame" does not see the art of an
    // earlier event.
    if (f->art)
        push_cached_art(L, f->art);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, "art");
}

void effect_bind(void *user, int on) {
    tarn_objects_bind_fx(on ? static_cast<const call_fields *>(user)->effect : nullptr, on);
}

lua_State *runtime(void) { return tarn_host_state(); }

// Requires both the active mark and a running script state, so once the runtime is gone an effect
// still marked active is treated as dead.
bool live(const tarn_effect *e) { return e && e->active == 1 && runtime(); }

// Calls a hook of a live effect with the argc arguments pushed; the call block is cleared after.
int call_hook(tarn_effect *e, const char *hook, int argc, int nresults, const tarn_attack_art *art, int small) {
    call_fields f{e, art, small};
    tarn_host_ctx ctx{};
    ctx.kind = TARN_HOST_CTX_EFFECT;
    ctx.tier = -1;
    ctx.fields = effect_fields;
    ctx.bind = effect_bind;
    ctx.user = &f;
    int ok = tarn_host_call(e, hook, argc, nresults, &ctx);
    // Cleared whether or not the hook succeeded, so the borrowed body and random-state pointers do
    // not outlast the call.
    current = {};
    return ok;
}

void fill_call(tarn_effect *e, const tarn_effect_body *body, const tarn_effect_body *target, uint32_t *rng) {
    current.effect = e;
    current.bodies[0] = body;
    current.bodies[1] = target;
    // The companion lies inside the effect itself and is offered only while it is present; the
    // other two bodies belong to the caller.
    current.bodies[2] = e->companion_present ? &e->companion : nullptr;
    current.rng = rng;
}

void push_point(lua_State *L, const char *name, const int32_t *p) {
    // A null point leaves its field absent from the event table.
    if (!p) return;
    lua_createtable(L, 3, 0);
    for (int k = 0; k < 3; k++) {
        lua_pushinteger(L, p[k]);
        lua_rawseti(L, -2, k + 1);
    }
    lua_setfield(L, -2, name);
}

}  // namespace

const tarn_effect_call *tarn_effect_current(void) { return &current; }

void tarn_effect_set_shared_rng(uint32_t *state) { shared_rng = state; }
uint32_t *tarn_effect_shared_rng(void) { return shared_rng; }

int tarn_effect_make(tarn_effect *effect, const char *module, const char *code) {
    if (!effect) return 0;
    // Cleared first, so that each early return below leaves an effect the other functions ignore.
    effect->active = 0;
    lua_State *L = runtime();
    if (!module || !module[0] || !L) return 0;
    tarn_effect_api_install(L);
    // Drops objects left from the effect's previous use before a new instance is made.
    tarn_objects_fx_free(effect);

    int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return 0;
    // The content load leaves the dancers' module table loaded; a script file of that name is
    // required only when it is not.
    tarn_script *script = tarn_content_runtime();
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    // Reads the modules table from Lua's own table of loaded modules, which runs no script code
    // when it is already there.
    bool loaded = lua_type(L, -1) == LUA_TTABLE && lua_getfield(L, -1, "character_modules") != LUA_TNIL;
    if (!loaded) {
        lua_settop(L, top);
        if (!tarn_script_has_module(script, "character_modules") || !tarn_script_require(script, "character_modules"))
            lua_pushnil(L);
    }
    // Looks up character_modules[code].attack_effect one step at a time. A missing step, or a
    // result that is not a table, ends as nil, and the instance is then made with nil for its
    // parameters.
    if (lua_type(L, -1) == LUA_TTABLE && lua_getfield(L, -1, code ? code : "") == LUA_TTABLE)
        lua_getfield(L, -1, "attack_effect");
    else
        lua_pushnil(L);
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    int made = tarn_host_make(effect, module, lua_gettop(L));
    lua_settop(L, top);
    if (!made) return 0;

    // The host's entry holds the module table at 1 and the instance's self at 2. "side" is written
    // into self here so that init can already read it.
    if (tarn_host_push_entry(L, effect)) {
        lua_rawgeti(L, -1, 2);
        lua_pushinteger(L, effect->side);
        lua_setfield(L, -2, "side");
    }
    lua_settop(L, top);
    effect->active = 1;
    // init runs with an empty call block: the three bodies and the art are nil and there is no
    // random state. Its outcome does not change the answer.
    current = {};
    call_hook(effect, "init", 0, 0, nullptr, 0);
    return 1;
}

void tarn_effect_free(tarn_effect *effect) {
    if (!effect) return;
    // The objects are released even for an inactive effect, the host entry only for an active one.
    tarn_objects_fx_free(effect);
    if (effect->active) {
        tarn_host_free(effect);
        effect->active = 0;
    }
}

void tarn_effect_copy(tarn_effect *dst, const tarn_effect *src) {
    if (!dst || dst == src) return;
    // A live source replaces the destination's objects and instance, and the destination counts as
    // active only if the host copied the instance. Any other source, null included, empties the
    // destination.
    if (live(src)) {
        tarn_objects_fx_copy(dst, src);
        dst->active = tarn_host_copy(dst, src) ? 1 : 0;
        return;
    }
    dst->active = 0;
    tarn_objects_fx_free(dst);
    tarn_host_free(dst);
}

int tarn_effect_event(tarn_effect *effect, const tarn_attack_art *art, int32_t a, int32_t b, const int32_t own[3],
                      const int32_t other[3], int32_t other_scale, int small, const tarn_effect_body *body,
                      const tarn_effect_body *target, uint32_t *rng) {
    if (!live(effect)) return -1;
    lua_State *L = runtime();
    int top = lua_gettop(L);
    // Checked before the call block is filled, so this early return leaves nothing in it.
    if (!lua_checkstack(L, 8)) return -1;
    fill_call(effect, body, target, rng);
    lua_pushinteger(L, a);
    lua_pushinteger(L, b);
    // The third argument of the hook: a table with "own", "other" and "other_scale".
    lua_createtable(L, 0, 3);
    push_point(L, "own", own);
    push_point(L, "other", other);
    lua_pushinteger(L, other_scale);
    lua_setfield(L, -2, "other_scale");
    int result = -1;
    // Only a true Lua integer counts: a hook that returns 2.0, nil or nothing, or one that fails,
    // gives -1.
    if (call_hook(effect, "event", 3, 1, art, small) && lua_isinteger(L, -1)) result = int(lua_tointeger(L, -1));
    lua_settop(L, top);
    current = {};
    return result;
}

void tarn_effect_frame(tarn_effect *effect, int32_t tick, uint32_t *rng, int small, const tarn_effect_body *body,
                       const tarn_effect_body *target) {
    if (!live(effect)) return;
    lua_State *L = runtime();
    int top = lua_gettop(L);
    fill_call(effect, body, target, rng);
    lua_pushinteger(L, tick);
    call_hook(effect, "frame", 1, 0, nullptr, small);
    // Restores the stack height whatever the host call left on it.
    lua_settop(L, top);
}

void tarn_effect_hand(tarn_effect *effect, const tarn_attack_art *art, int32_t command, const tarn_effect_body *body,
                      uint32_t *rng) {
    if (!live(effect)) return;
    lua_State *L = runtime();
    int top = lua_gettop(L);
    // This hook gets no target, so "target" is nil for the script.
    fill_call(effect, body, nullptr, rng);
    lua_pushinteger(L, command);
    call_hook(effect, "hand", 1, 0, art, 0);
    lua_settop(L, top);
}

int tarn_effect_active(const tarn_effect *effect) {
    if (!live(effect)) return 0;
    lua_State *L = runtime();
    int top = lua_gettop(L);
    int answer = 0;
    // Needs a function "active" in the module table; without one the effect answers 0.
    if (lua_checkstack(L, 4) && tarn_host_push_entry(L, effect) && lua_rawgeti(L, -1, 1) == LUA_TTABLE &&
        lua_getfield(L, -1, "active") == LUA_TFUNCTION) {
        // At this point the stack holds entry, module table and function, so -3 is the entry and
        // its item 2 becomes the function's self argument.
        lua_rawgeti(L, -3, 2);
        // Asked every frame: it runs within a frame's budget.
        tarn_script_rearm_within(L, TARN_SCRIPT_FRAME_BUDGET);
        // This call bypasses call_hook, so the script gets no bodies or random state here. An
        // error counts as not active.
        answer = lua_pcall(L, 1, 1, 0) == LUA_OK && lua_toboolean(L, -1);
    }
    lua_settop(L, top);
    return answer;
}

int tarn_effect_draw(tarn_effect *effect, tarn_attack_project_fn project, tarn_attack_project_fn project_view,
                     void *attack, tarn_attack_quad *out, int capacity) {
    if (!live(effect)) return 0;
    // Drawing starts with an empty call block, so nothing reached from it finds bodies or random
    // state of an earlier hook.
    current = {};
    int n = tarn_objects_fx_draw(effect, project, project_view, attack, out, 0, capacity);
    current = {};
    return n;
}

// Pushes text loaded as a chunk and the instance's self (nil when unbound) after it; 0 with the
// load error on top.
static int load_with_self(lua_State *L, const tarn_effect *effect, const char *text, size_t length, const char *name) {
    // Mode "t" accepts source text only; a precompiled chunk is a load error.
    if (luaL_loadbufferx(L, text, length, name, "t") != LUA_OK) return 0;
    if (tarn_host_push_entry(L, effect))
        lua_rawgeti(L, -1, 2), lua_remove(L, -2);
    else
        lua_pushnil(L);
    return 1;
}

long tarn_effect_eval(const tarn_effect *effect, const char *expression, long fallback) {
    if (!live(effect) || !expression) return fallback;
    char text[512];
    // The instance arrives as the chunk's vararg, which lets the expression refer to it as "self".
    int n = snprintf(text, sizeof text, "local self = ...; return %s", expression);
    // A cut expression could compile to other code: one that does not fit is not evaluated.
    if (n < 0 || size_t(n) >= sizeof text) return fallback;
    lua_State *L = runtime();
    int top = lua_gettop(L);
    long answer = fallback;
    if (lua_checkstack(L, 4) && load_with_self(L, effect, text, size_t(n), "=eval")) {
        tarn_script_rearm(L);
        if (lua_pcall(L, 1, 1, 0) == LUA_OK) {
            // Integers are returned as they are and booleans as 1 or 0; anything else gives the
            // fallback. So "4 // 2" answers 2, while "4 / 2" is the float 2.0 and answers the
            // fallback.
            if (lua_isinteger(L, -1))
                answer = long(lua_tointeger(L, -1));
            else if (lua_isboolean(L, -1))
                answer = lua_toboolean(L, -1) ? 1 : 0;
        }
    }
    lua_settop(L, top);
    return answer;
}

int tarn_effect_run(const tarn_effect *effect, const char *chunk, const char *chunk_name, const char *text,
                    int text_length, char *out, int out_size) {
    // Emptied before the first return, so a caller with a buffer finds a terminated string even
    // when nothing ran.
    if (out && out_size > 0) out[0] = 0;
    if (!live(effect) || !chunk) return 0;
    lua_State *L = runtime();
    int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) return 0;
    int ok = 0;
    auto put = [&](const char *fmt, const char *s) {
        if (out && out_size > 0) snprintf(out, size_t(out_size), fmt, s);
    };
    if (!load_with_self(L, effect, chunk, strlen(chunk), chunk_name ? chunk_name : "=run")) {
        put("error: %s", lua_tostring(L, -1));
    } else {
        // The chunk's second argument after self. The explicit length lets the text hold zero
        // bytes; a null text or a length below 1 gives an empty string.
        lua_pushlstring(L, text ? text : "", text && text_length > 0 ? size_t(text_length) : 0);
        tarn_script_rearm(L);
        if (lua_pcall(L, 2, 1, 0) != LUA_OK) {
            // A script may raise a table or another value, for which there may be no text to
            // print, so a fixed message stands in.
            put("error: %s", lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(error object)");
        } else {
            int t = lua_type(L, -1);
            // Success means that the chunk returned nothing, nil or true. A returned string or
            // number is copied out as text and still answers 0, as false does without text.
            ok = t == LUA_TNIL || (t == LUA_TBOOLEAN && lua_toboolean(L, -1));
            if (t == LUA_TSTRING || t == LUA_TNUMBER) put("%s", lua_tostring(L, -1));
        }
    }
    lua_settop(L, top);
    return ok;
}
