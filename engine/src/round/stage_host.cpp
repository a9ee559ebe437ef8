// Stage scripts on the script host: the round's instances (host keys 0..63, dense from 0), the hook
// order, the binding of the running entry point, the camera protocol, the expression evaluator and
// the panorama quads that scripts publish. The binding is all zero with instance -1 between entry
// points; every entry point sets it on the way in and clears it on the way out, whatever its hooks
// did. Lua values of script tables are read with raw access where no script is running, so a
// hostile metatable cannot raise outside a protected call.
#include "round/stage_host.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "round/stage_objects_draw.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/custom_stages.h"
#include "script/disc_params.h"
#include "script/host.h"
#include "script/script.h"
#include "round/stage_api.h"
#include "round/stage_objects.h"
#include "script/stages.h"
#include "util/core.h"

namespace {

// The hook argument of tarn_stage_scripts_run indexes this list: 0 is tick, 1 frame, 2
// before_lights, 3 after_lights. Index 1 also gets the view block and an argument there, so the
// order must not change without that function.
constexpr const char *names[] = {"tick", "frame", "before_lights", "after_lights"};

// Live instances fill keys 0 to g_inst_count - 1. The count rises only once an entry's instance
// has been made and its init hook called.
int g_inst_count;
// Used records sit at the front of g_pano. Scripts add to them by publishing, and only
// tarn_stage_scripts_init empties the table.
int g_pano_count;
// Sum of the two flag arrays below; at zero, draw_pass skips the tarn_host_round call.
int g_draw_hooks;
uint8_t g_has_draw[TARN_STAGE_INSTANCES];
uint8_t g_has_late[TARN_STAGE_INSTANCES];
tarn_pano_entry g_pano[TARN_PANO_ENTRIES];
tarn_stage_binding g_bind = {nullptr, nullptr, nullptr, nullptr, -1};
// Nonzero only around a draw or late_draw hook, not while the script objects of the same pass are
// drawn.
int g_in_draw;

char g_code[8];
tarn_light_anim *g_lights;

void bind(tarn_setup *setup, tarn_battle *battle, tarn_gfx *gfx, const tarn_frame_view *views, int instance) {
    g_bind.setup = setup;
    g_bind.battle = battle;
    g_bind.gfx = gfx;
    g_bind.views = views;
    g_bind.instance = instance;
}

void unbind() {
    bind(nullptr, nullptr, nullptr, nullptr, -1);
    g_in_draw = 0;
}

// The script objects follow the instance whose hook or objects run; -1 binds none.
void objects_bind(tarn_gfx *gfx, const tarn_frame_view *views, float sub, int instance) {
    // Setup and battle are taken from g_bind, so bind must run before this. With instance -1 the
    // drawing pointers and sub are dropped, whatever the caller passed.
    tarn_objects_binding b{};
    b.setup = g_bind.setup;
    b.battle = g_bind.battle;
    b.gfx = instance >= 0 ? gfx : nullptr;
    b.views = instance >= 0 ? views : nullptr;
    b.sub = instance >= 0 ? sub : 0.0f;
    b.owner = instance;
    tarn_objects_bind(&b);
}

// Expects the table to fill on top of the stack and leaves it there. Without a call record, sub is
// 0.
void stage_fields(lua_State *L, void *user) {
    const auto *call = static_cast<const tarn_stage_call *>(user);
    lua_pushnumber(L, call ? call->sub : 0.0);
    lua_setfield(L, -2, "sub");
}

// Switching off clears only the instance and the objects' binding. Setup and battle stay in
// g_bind, because the loops over instances go on to call the next one; unbind drops them at the
// end of the pass.
void stage_bind(void *user, int on) {
    const auto *call = static_cast<const tarn_stage_call *>(user);
    if (on && call) {
        g_bind.instance = call->instance;
        objects_bind(call->gfx, call->views, call->sub, call->instance);
    } else {
        g_bind.instance = -1;
        objects_bind(nullptr, nullptr, 0.0f, -1);
    }
}

// One hook of instance i; the caller has pushed argc arguments.
int call_hook(int i, const char *hook, int argc, int nresults, int tier, tarn_stage_call *call) {
    // The context and the call record live on the C++ stack, so both pointers are good only until
    // this returns. The camera protocol reads a zero result as "no results on the stack".
    tarn_host_ctx d{};
    d.kind = TARN_HOST_CTX_STAGE;
    d.tier = tier;
    d.fields = stage_fields;
    d.bind = stage_bind;
    d.user = call;
    return tarn_host_call(tarn_host_stage_key(i), hook, argc, nresults, &d);
}

tarn_scene *scene_of(const tarn_setup *setup) { return setup ? setup->scene : nullptr; }

// Returns the type of the value and leaves that value on the stack even when it is nil, so each
// caller has to pop it or reset the top. The index is made absolute first because pushing the name
// would shift a relative one.
int raw_field(lua_State *L, int index, const char *name) {
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    return lua_rawget(L, index);
}

// Appends the disc-resolved copy of the value at index to the list at list.
void add_entry(lua_State *L, int list, int index, tarn_setup *setup, const tarn_stage_def *def) {
    // Parameters are resolved against the stage that def->base names. When no such stage exists,
    // the definition serves as its own base, and the id switches along with it so that the two
    // still match.
    int base_id = def->base;
    const tarn_stage_def *base = tarn_content_stage(base_id);
    if (!base) {
        base_id = def->id;
        base = def;
    }
    tarn_disc_params_push(L, index, setup ? setup->assets : nullptr, def->code, base_id, base);
    // Appends behind the current raw length, so a list of two gets its new entry at 3. The store
    // pops the value that was just pushed.
    lua_rawseti(L, list, static_cast<lua_Integer>(lua_rawlen(L, list) + 1));
}

// Fills the list at list with the stage's entry tables.
void gather(lua_State *L, int list, tarn_setup *setup, const tarn_stage_def *def) {
    int top = lua_gettop(L);
    if (def->custom) {
        tarn_custom_stage_push_behaviours(L, def->code);
        // Having a behaviours table is what counts, not what it holds: an empty one yields no
        // entries and still keeps the recorded ones below from being used.
        bool own = lua_istable(L, -1);
        if (own) {
            int b = lua_gettop(L);
            lua_Unsigned n = lua_rawlen(L, b);
            for (lua_Unsigned i = 1; i <= n; i++) {
                lua_rawgeti(L, b, static_cast<lua_Integer>(i));
                add_entry(L, list, -1, setup, def);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        if (own) return;
        // A custom stage without a behaviours list of its own keeps the entries its content recorded.
    }
    if (def->script_count <= 0) return;
    if (!tarn_script_require(tarn_content_runtime(), "stage_modules")) {
        lua_settop(L, top);
        return;
    }
    // raw_field leaves the table found under the stage's code on top, which is why the current top
    // is taken as the modules index.
    if (lua_istable(L, -1) && raw_field(L, -1, def->code) == LUA_TTABLE) {
        int modules = lua_gettop(L);
        for (int k = 0; k < def->script_count && k < TARN_STAGE_ENTRIES; k++) {
            // The position in the modules table comes from script_list_index, while k sets the
            // order in the list and so the order in which instances are made.
            lua_rawgeti(L, modules, def->script_list_index[k]);
            add_entry(L, list, -1, setup, def);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
}

// The ordinary (late = 0) or late (late = 1) pass.
void draw_pass(tarn_setup *setup, tarn_gfx *gfx, const tarn_frame_view *views, int late) {
    if (g_inst_count <= 0) return;
    tarn_scene *scene = scene_of(setup);
    tarn_battle *battle = setup ? setup->battle : nullptr;
    float sub = 0.0f;
    // A fraction counts only strictly between 0 and 1 and with smooth_props on: 0.25 passes
    // through as 0.25, while 0 and 1 both give 0.
    if (battle && scene && scene->smooth_props && battle->frame_fraction > 0.0f && battle->frame_fraction < 1.0f) sub = battle->frame_fraction;
    if (g_draw_hooks > 0) tarn_host_round(setup, battle);
    bind(setup, battle, nullptr, nullptr, -1);
    int tier = scene ? scene->tier : 0;
    for (int i = 0; i < g_inst_count; i++) {
        // Objects are also drawn outside any hook, so they need their binding before the first
        // tarn_objects_draw.
        objects_bind(gfx, views, sub, i);
        auto hook = [&](const char *name) {
            g_bind.gfx = gfx;
            g_bind.views = views;
            g_in_draw = 1;
            tarn_stage_call call{gfx, views, i, sub};
            call_hook(i, name, 0, 0, tier, &call);
            g_in_draw = 0;
            // stage_bind unbinds the objects when it is switched off, and object group 1 may still
            // have to be drawn for this instance, so the binding is put back.
            objects_bind(gfx, views, sub, i);
        };
        // The order is the layering: object group 0, the draw hook, then group 1. The late pass
        // draws group 2 before the late_draw hook.
        if (!late) {
            tarn_objects_draw(i, 0);
            if (g_has_draw[i]) hook("draw");
            tarn_objects_draw(i, 1);
        } else {
            tarn_objects_draw(i, 2);
            if (g_has_late[i]) hook("late_draw");
        }
        g_bind.instance = -1;
        objects_bind(nullptr, nullptr, 0.0f, -1);
    }
    unbind();
}

// The scene hands the frame's view matrix; the hooks see the scene's whole view block.
void stage_draw(void *user, tarn_gfx *gfx, const tarn_mat4 *) {
    auto *setup = static_cast<tarn_setup *>(user);
    tarn_scene *scene = scene_of(setup);
    draw_pass(setup, gfx, scene ? &scene->view : nullptr, 0);
}

int64_t int_or_zero(lua_State *L, int index) {
    // Lua's conversion also takes floats with a whole value and numeric strings: 3.0 gives 3 and
    // "7" gives 7, but 3.5 gives 0 instead of being rounded.
    int ok = 0;
    lua_Integer v = lua_tointegerx(L, index, &ok);
    return ok ? static_cast<int64_t>(v) : 0;
}

// Element i (1-based) of the table at index as an integer, 0 when missing or not an integer.
int64_t int_at(lua_State *L, int index, int i) {
    lua_rawgeti(L, index, i);
    int64_t v = int_or_zero(L, -1);
    lua_pop(L, 1);
    return v;
}

int64_t field_int(lua_State *L, int index, const char *name) {
    raw_field(L, index, name);
    int64_t v = int_or_zero(L, -1);
    lua_pop(L, 1);
    return v;
}

// The floor of a number kept in 16 bits, with its fractional part.
int16_t floor16(double v, float *fraction) {
    *fraction = 0.0f;
    // NaN and infinities become 0 with no fraction.
    if (!std::isfinite(v)) return 0;
    // Flooring keeps the fraction at or above zero, so whole part plus fraction gives the value
    // back: -1.25 becomes -2 and 0.75.
    double f = std::floor(v);
    *fraction = static_cast<float>(v - f);
    // Checked before the cast, since converting a double outside the int64 range is undefined in
    // C++.
    if (f < -9.0e15 || f > 9.0e15) return 0;
    // Values beyond 16 bits wrap instead of clamping: 40000 becomes -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(f)));
}

// Reads one quad table at index into q (already zeroed).
void read_quad(lua_State *L, int index, tarn_pano_quad *q) {
    // The reads below push values, which would shift a relative index such as the -1 that
    // tarn_stage_pano_quads passes.
    index = lua_absindex(L, index);
    static constexpr const char *lists[] = {"bx", "by", "u", "v"};
    for (int l = 0; l < 4; l++) {
        // A missing list, or one that is not a table, leaves its four values at the zeros the
        // caller put there.
        if (raw_field(L, index, lists[l]) != LUA_TTABLE) {
            lua_pop(L, 1);
            continue;
        }
        int t = lua_gettop(L);
        for (int j = 0; j < 4; j++) {
            if (l == 0) {
                lua_rawgeti(L, t, j + 1);
                // The type test admits real numbers only; a numeric string, which the integer
                // lists would convert, leaves this corner at 0.
                if (lua_type(L, -1) == LUA_TNUMBER) {
                    float frac = 0.0f;
                    q->bx[j] = floor16(lua_tonumber(L, -1), &frac);
                    // Only the first corner's fraction is kept, as the x_frac of the whole quad:
                    // corners at 10.5 and 20.5 are stored as 10 and 20 with x_frac 0.5.
                    if (j == 0) q->x_frac = frac;
                }
                lua_pop(L, 1);
            } else if (l == 1) {
                // Unlike bx, these must be whole numbers: 12.5 is read as 0. Larger values wrap to
                // 16 bits.
                q->by[j] = static_cast<int16_t>(static_cast<uint16_t>(int_at(L, t, j + 1)));
            } else {
                // Texture coordinates keep their low eight bits, so 260 becomes 4.
                uint8_t v = static_cast<uint8_t>(int_at(L, t, j + 1));
                (l == 2 ? q->u : q->v)[j] = v;
            }
        }
        lua_pop(L, 1);
    }
    q->tex = static_cast<int32_t>(field_int(L, index, "tex"));
    q->row = static_cast<int32_t>(field_int(L, index, "row"));
    q->dy = static_cast<int16_t>(static_cast<uint16_t>(field_int(L, index, "dy")));
    q->blend = static_cast<uint8_t>(field_int(L, index, "blend"));
    if (raw_field(L, index, "rgb") == LUA_TTABLE) {
        int t = lua_gettop(L);
        for (int j = 0; j < 4; j++) {
            // A corner without a colour table keeps zeros, and the following corners are still
            // read at their own positions.
            if (lua_rawgeti(L, t, j + 1) == LUA_TTABLE) {
                int c = lua_gettop(L);
                for (int k = 0; k < 3; k++) q->rgb[j][k] = static_cast<uint8_t>(int_at(L, c, k + 1));
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

uint32_t now_tick(const tarn_battle *battle) { return battle ? battle->beat.tick : 0; }

int32_t pano_content(void *user, int32_t layer, int32_t key, tarn_pano_quad *out, int32_t max) {
    if (g_pano_count <= 0 || !out || max <= 0) return 0;
    auto *setup = static_cast<tarn_setup *>(user);
    // The lowest instance that has published anything owns the whole panorama. If instances 1 and
    // 3 have published, a layer and key that only 3 supplied finds nothing and the result is 0.
    int owner = g_pano[0].instance;
    for (int i = 1; i < g_pano_count; i++)
        if (g_pano[i].instance < owner) owner = g_pano[i].instance;
    const tarn_pano_entry *e = nullptr;
    for (int i = 0; i < g_pano_count && !e; i++)
        if (g_pano[i].instance == owner && g_pano[i].layer == layer && g_pano[i].key == key) e = &g_pano[i];
    if (!e) return 0;
    int n = e->count < max ? e->count : max;

    const tarn_battle *battle = setup ? setup->battle : nullptr;
    const tarn_scene *scene = scene_of(setup);
    uint32_t now = now_tick(battle);
    // t is the position between the previous and the current publish. Left at 1 it turns blending
    // off, so the current quads are used as they are.
    double t = 1.0, d = 0.0;
    if (battle && scene && scene->smooth_props) {
        if (battle->frame_fraction > 0.0f && battle->frame_fraction < 1.0f) d = battle->frame_fraction;
        uint32_t gap = static_cast<uint32_t>(e->tick - e->previous_tick);
        // Blending needs equal counts, so that index i exists in both lists, and publishes one or
        // two ticks apart. With publishes at ticks 100 and 102, now at 102 and d at 0.5, t is
        // 0.25; at 103 it is 0.75. From 104 on it is 1 or more and the current quads stand, so the
        // blended picture trails the publishes by one interval.
        if (e->previous_count == e->count && e->tick != e->previous_tick && (gap == 1 || gap == 2))
            t = (d + static_cast<double>(static_cast<int64_t>(now) - e->tick)) / gap;
    }
    for (int i = 0; i < n; i++) {
        tarn_pano_quad *q = &out[i];
        *q = e->quads[i];
        const tarn_pano_quad &p = e->previous[i];
        // Quads are paired by their place in the list. A different texture, row or blend means the
        // slot now holds something else, and sliding between the two would be wrong.
        if (t >= 0.0 && t < 1.0 && p.tex == q->tex && p.row == q->row && p.blend == q->blend) {
            // One corner that moved more than 64 units on either axis makes the whole quad jump to
            // its new place: 64 still blends, 65 does not.
            bool near = true;
            for (int j = 0; j < 4 && near; j++)
                near = std::abs(q->bx[j] - p.bx[j]) <= 64 && std::abs(q->by[j] - p.by[j]) <= 64;
            if (near)
                for (int j = 0; j < 4; j++) {
                    // With 10 before, 13 now and t at 0.25, x is 10.75, stored as 10 in bx and
                    // 0.75 in fx. The floor keeps the fraction positive for negative positions
                    // too.
                    double x = p.bx[j] + t * (q->bx[j] - p.bx[j]);
                    double y = p.by[j] + t * (q->by[j] - p.by[j]);
                    double fx = std::floor(x), fy = std::floor(y);
                    q->bx[j] = static_cast<int16_t>(fx);
                    q->by[j] = static_cast<int16_t>(fy);
                    q->fx[j] = static_cast<float>(x - fx);
                    q->fy[j] = static_cast<float>(y - fy);
                }
        }
        int scroll = e->scroll[i];
        if (scroll > 0) {
            // scroll is the number of ticks per unit of movement, and the offset starts over after
            // 256 units. With scroll 4 at tick 10, the plain branch gives 2; with d at 0.5 it is
            // 10.5 / 4 = 2.625, so 2 units and a fraction of 0.625.
            double s = d > 0.0 ? std::fmod((now + d) / scroll, 256.0) : static_cast<double>((now / scroll) & 255u);
            double fs = std::floor(s);
            // All four corners move by the same whole amount, which keeps the quad's width. The
            // fraction goes to x_frac and replaces the one read from bx.
            for (int j = 0; j < 4; j++) q->bx[j] = static_cast<int16_t>(q->bx[j] + static_cast<int>(fs));
            q->x_frac = static_cast<float>(s - fs);
        }
    }
    return n;
}

}  // namespace

const tarn_stage_binding *tarn_stage_bound(void) { return &g_bind; }

int tarn_stage_in_draw(void) { return g_in_draw; }

int tarn_stage_script_count(void) { return g_inst_count; }

int tarn_stage_pano_count(void) { return g_pano_count; }

// The buffer holds seven characters and the terminator; longer codes are cut, and null becomes an
// empty string.
void tarn_stage_script_bind_code(const char *code) { snprintf(g_code, sizeof g_code, "%s", code ? code : ""); }

// Only the pointer is kept, so the caller's object has to outlive its use through
// tarn_stage_script_lights. tarn_stage_scripts_init does not reset it.
void tarn_stage_script_bind_lights(tarn_light_anim *anim) { g_lights = anim; }

const char *tarn_stage_script_code(void) { return g_code; }

tarn_light_anim *tarn_stage_script_lights(void) { return g_lights; }

void tarn_stage_scripts_init(tarn_setup *setup, tarn_battle *battle) {
    lua_State *L = tarn_host_state();
    if (!L) return;
    tarn_stage_api_install(L);
    // Every slot is freed, not just the first g_inst_count, so no instance of an earlier round
    // stays under a key that this round may leave empty.
    for (int i = 0; i < TARN_STAGE_INSTANCES; i++) tarn_host_free(tarn_host_stage_key(i));
    tarn_host_round(setup, battle);
    tarn_objects_reset();
    g_inst_count = 0;
    g_pano_count = 0;
    g_draw_hooks = 0;
    memset(g_has_draw, 0, sizeof g_has_draw);
    memset(g_has_late, 0, sizeof g_has_late);
    memset(g_pano, 0, sizeof g_pano);
    tarn_scene *scene = scene_of(setup);
    if (scene) {
        // Cleared before the early returns below, so a stage without entries leaves no callback of
        // an earlier stage in the scene.
        scene->stage_draw_fn = nullptr;
        scene->pano_content_fn = nullptr;
    }
    const tarn_stage_def *def = battle ? tarn_content_stage(battle->stage) : nullptr;
    if (!def) return;

    int top = lua_gettop(L);
    if (!lua_checkstack(L, 16)) return;
    lua_newtable(L);
    int list = lua_gettop(L);
    gather(L, list, setup, def);
    lua_Unsigned n = lua_rawlen(L, list);
    if (n == 0) {
        lua_settop(L, top);
        return;
    }
    if (scene) {
        // Set before any instance exists. Should every entry fail, the callbacks stay installed
        // and return early on their zero counts. tarn_stage_scripts_draw_late also recognises a
        // scripted scene by this pointer.
        scene->stage_draw_fn = stage_draw;
        scene->pano_content_fn = pano_content;
        scene->hook_user = setup;
    }
    bind(setup, battle, nullptr, nullptr, 0);
    for (lua_Unsigned k = 1; k <= n && g_inst_count < TARN_STAGE_INSTANCES; k++) {
        lua_rawgeti(L, list, static_cast<lua_Integer>(k));
        int e = lua_gettop(L);
        // The name is copied because resetting the stack below removes the Lua string it comes
        // from. At most 127 characters are kept.
        char script[128] = "";
        if (lua_type(L, e) == LUA_TTABLE && raw_field(L, e, "script") == LUA_TSTRING)
            snprintf(script, sizeof script, "%s", lua_tostring(L, -1));
        lua_settop(L, e);
        if (!script[0]) {
            tarn_log_at(TARN_LOG_ERROR, "stage script: an entry without a script\n");
        } else {
            // The count has not moved yet, so after a failed tarn_host_make the next entry takes
            // the same key and the keys stay dense.
            int i = g_inst_count;
            const void *key = tarn_host_stage_key(i);
            if (tarn_host_make(key, script, e)) {
                tarn_stage_call call{nullptr, nullptr, i, 0.0f};
                // While init runs, tarn_stage_script_count does not yet include this instance: the
                // first one sees 0, the second 1.
                call_hook(i, "init", 0, 0, 0, &call);
                // Looked up once, after init has run, so that the draw passes can test a flag
                // instead of asking the host every frame.
                g_has_draw[i] = static_cast<uint8_t>(tarn_host_has(key, "draw"));
                g_has_late[i] = static_cast<uint8_t>(tarn_host_has(key, "late_draw"));
                g_draw_hooks += g_has_draw[i] + g_has_late[i];
                g_inst_count = i + 1;
            }
        }
        lua_settop(L, list);
    }
    lua_settop(L, top);
    unbind();
}

void tarn_stage_scripts_run(tarn_setup *setup, tarn_battle *battle, tarn_gfx *gfx, int tier, int hook) {
    lua_State *L = tarn_host_state();
    if (!L || g_inst_count <= 0 || hook < 0 || hook > 3) return;
    tarn_host_round(setup, battle);
    tarn_scene *scene = scene_of(setup);
    // Only the frame hook sees the view block; the other three get null.
    const tarn_frame_view *views = hook == 1 && scene ? &scene->view : nullptr;
    bind(setup, battle, gfx, views, -1);
    if (hook == 1 && scene) {
        // Reset once, ahead of the loop. Doing it per instance would discard whatever an earlier
        // instance's frame hook had counted there.
        scene->pose_count = 0;
        scene->pose_mat_count = 0;
    }
    for (int i = 0; i < g_inst_count; i++) {
        tarn_stage_call call{gfx, views, i, 0.0f};
        int argc = 0;
        if (hook == 1) {
            // Pushed anew for each instance, because call_hook expects the arguments on the stack
            // at every call.
            lua_pushinteger(L, 2);  // a frame step covers two ticks
            argc = 1;
        }
        call_hook(i, names[hook], argc, 0, tier, &call);
    }
    unbind();
}

void tarn_stage_scripts_draw_late(tarn_setup *setup, tarn_gfx *gfx) {
    tarn_scene *scene = scene_of(setup);
    // Passes only for a scene in which tarn_stage_scripts_init installed stage_draw, that is, one
    // whose stage had script entries.
    if (!scene || scene->stage_draw_fn != stage_draw) return;
    draw_pass(setup, gfx, &scene->view, 1);
}

int tarn_stage_scripts_camera(tarn_setup *setup, tarn_battle *battle, int tier, tarn_camera_params *out) {
    lua_State *L = tarn_host_state();
    if (!L || g_inst_count <= 0) return 0;
    tarn_host_round(setup, battle);
    bind(setup, battle, nullptr, nullptr, -1);
    int answered = 0;
    // Instances are asked in order and the first valid answer ends the loop; the camera hooks of
    // later ones are not called.
    for (int i = 0; i < g_inst_count && !answered; i++) {
        int top = lua_gettop(L);
        tarn_stage_call call{nullptr, nullptr, i, 0.0f};
        if (!call_hook(i, "camera", 0, 7, tier, &call)) continue;
        int first = top + 1;
        // The seven results are eye x, y, z, target x, y, z and roll. Only the first and sixth
        // must be numbers for the answer to count. Any other value that is not a number reads as
        // 0, so a script may leave out the roll.
        if (lua_type(L, first) == LUA_TNUMBER && lua_type(L, first + 5) == LUA_TNUMBER) {
            float v[7];
            for (int k = 0; k < 7; k++)
                v[k] = lua_type(L, first + k) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, first + k)) : 0.0f;
            // With a null out, the function still reports whether some script answered.
            if (out) {
                for (int k = 0; k < 3; k++) {
                    out->eye[k] = v[k];
                    out->target[k] = v[3 + k];
                }
                out->roll = v[6];
            }
            answered = 1;
        }
        lua_settop(L, top);
    }
    unbind();
    return answered;
}

int tarn_stage_script_eval(int instance, const char *expression, int fallback) {
    lua_State *L = tarn_host_state();
    const void *key = tarn_host_stage_key(instance);
    if (!L || !key || !expression || !lua_checkstack(L, 8)) return fallback;
    // An expression cut short could compile to other code: one that does not fit is refused.
    char chunk[4096];
    // The prefix makes the single argument of the chunk available to the expression under the name
    // self.
    int length = snprintf(chunk, sizeof chunk, "local self = ...; return %s", expression);
    if (length < 0 || length >= static_cast<int>(sizeof chunk)) return fallback;
    int top = lua_gettop(L);
    int result = fallback;
    if (tarn_host_push_entry(L, key) && lua_type(L, -1) == LUA_TTABLE) {
        int entry = lua_gettop(L);
        // Mode "t" accepts source text only, so a precompiled chunk is refused.
        if (luaL_loadbufferx(L, chunk, static_cast<size_t>(length), "=stage expression", "t") == LUA_OK) {
            // The second element of the host's entry table becomes self.
            lua_rawgeti(L, entry, 2);
            tarn_script_rearm(L);
            if (lua_pcall(L, 1, 1, 0) == LUA_OK) {
                // Only integers and booleans count: self.n > 3 gives 1 or 0, while 2.0, a string,
                // nil or a raised error gives the fallback.
                if (lua_isinteger(L, -1))
                    result = static_cast<int>(lua_tointeger(L, -1));
                else if (lua_isboolean(L, -1))
                    result = lua_toboolean(L, -1) ? 1 : 0;
            }
        }
    }
    // Drops the entry, the result and any error message, whichever path was taken.
    lua_settop(L, top);
    return result;
}

// Reads the Lua list of quad tables at index into at most max records; the count read.
static int tarn_stage_pano_quads(lua_State *L, int index, tarn_pano_quad *quads, int max) {
    if (!L || !quads || max <= 0 || lua_type(L, index) != LUA_TTABLE) return 0;
    index = lua_absindex(L, index);
    lua_Unsigned len = lua_rawlen(L, index);
    int n = len < static_cast<lua_Unsigned>(max) ? static_cast<int>(len) : max;
    for (int i = 0; i < n; i++) {
        // An element that is not a table leaves an empty quad in its place instead of being
        // skipped, so quad i still matches element i + 1 when the scroll values are read.
        quads[i] = tarn_pano_quad{};
        if (lua_rawgeti(L, index, i + 1) == LUA_TTABLE) read_quad(L, -1, &quads[i]);
        lua_pop(L, 1);
    }
    return n;
}

int tarn_stage_lua_pano(lua_State *L) {
    // Both checks raise a Lua error on a bad argument, and they come before the binding test, so a
    // wrong call fails outside hooks as well.
    lua_Integer layer = luaL_checkinteger(L, 1);
    lua_Integer key = luaL_checkinteger(L, 2);
    // With no instance bound there is no owner for the record, and the call does nothing.
    if (g_bind.instance < 0) return 0;
    uint32_t now = now_tick(g_bind.battle);
    tarn_pano_entry *e = nullptr;
    for (int i = 0; i < g_pano_count && !e; i++)
        if (g_pano[i].instance == g_bind.instance && g_pano[i].layer == layer && g_pano[i].key == key) e = &g_pano[i];
    if (!e) {
        // Once the table is full, a new layer and key pair is dropped silently, while existing
        // records can still be updated. Room returns only with the next tarn_stage_scripts_init.
        if (g_pano_count >= TARN_PANO_ENTRIES) return 0;
        e = &g_pano[g_pano_count++];
        memset(e, 0, sizeof *e);
        e->instance = g_bind.instance;
        e->layer = static_cast<int32_t>(layer);
        e->key = static_cast<int32_t>(key);
        // Lets the shift below copy the same tick into previous_tick. The gap is then 0, and
        // pano_content shows a first publish without blending. A second publish within one tick
        // has the same effect.
        e->tick = static_cast<int32_t>(now);
    }
    // The current list has to move to previous before it is read anew, or pano_content would have
    // nothing older to blend from.
    e->previous_count = e->count;
    memcpy(e->previous, e->quads, sizeof e->quads[0] * static_cast<size_t>(e->count));
    e->previous_tick = e->tick;
    e->tick = static_cast<int32_t>(now);
    // A third argument that is not a table gives a count of 0. The record stays but shows nothing,
    // and the loop below does not index the argument.
    e->count = tarn_stage_pano_quads(L, 3, e->quads, TARN_PANO_QUADS);
    memset(e->scroll, 0, sizeof e->scroll);
    for (int i = 0; i < e->count; i++) {
        if (lua_rawgeti(L, 3, i + 1) == LUA_TTABLE) e->scroll[i] = static_cast<int16_t>(field_int(L, -1, "scroll"));
        lua_pop(L, 1);
    }
    return 0;
}
