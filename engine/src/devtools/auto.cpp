// Automation scripts. The script's globals fill the frame record of the turn while the coroutine
// runs; `wait` and `quit` yield back to the step, which copies the record out. Everything the
// script asks for is bounded by the record's fixed fields: a request that does not fit is dropped
// (keys, text), raises (console lines) or is refused and counted (a screenshot name longer than
// its field, which would otherwise name another file).
#include "devtools/auto.h"

#include "ui/hit_regions.h"
#include "battle/battle.h"
#include "scene/scene.h"
#include "gfx/gfx.h"
#include "script/script.h"
#include "ui/ui_record.h"
#include "util/core.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <lua.hpp>

namespace {

struct button_name {
    const char *name;
    uint32_t bit;
};

// Each button has one bit of its own, so names can be combined with OR, and 0 is left free to mean
// an unknown name.
constexpr button_name buttons[] = {
    {"up", 0x10},      {"down", 0x20},   {"left", 0x40},     {"right", 0x80},   {"cross", 0x100},
    {"circle", 0x2},   {"square", 0x1},  {"triangle", 0x4},  {"start", 0x8},    {"select", 0x1000},
    {"l1", 0x2000},    {"r1", 0x4000},   {"l2", 0x8000},     {"r2", 0x80000},
};

// The single running script and what it has asked for. The Lua functions write here while the
// coroutine runs, and tarn_auto_step() copies the result out.
struct auto_state {
    tarn_script *script;
    // Belongs to the Lua state inside script and dies with it, so it is not freed separately.
    lua_State *co;
    // The record of the current turn, zeroed before each resume; requests last one turn unless
    // held.
    tarn_auto_frame filling;
    // Steps left until the next resume, counted down by tarn_auto_step().
    int32_t wait;
    // Survives clear_state(), so the count can still be read after the script has ended.
    int32_t failures;
    // Buttons kept down from turn to turn, including turns spent waiting, until release() removes
    // them.
    uint32_t held;
    // touch_down follows the finger and is cleared by lift(); touch_used stays set after the first
    // touch until the state is cleared.
    uint8_t touch_down, touch_used, active;
    // Borrowed from the caller for the length of one step, and null outside it.
    const tarn_auto_view *view;
};

auto_state g;

// Tests f before each wait and once more after the last. With n = 2 that makes up to three tests:
// at once, after one step and after two. The result is f's own value when time runs out, so a
// script can pass it to expect().
constexpr const char *wait_until_chunk =
    "function wait_until(f, n) n = n or 3000; for _ = 1, n do if f(state()) then return true end; wait(1) end; "
    "return f(state()) end";

// Any number of names may be given, and none gives 0. An unknown name raises a Lua error that does
// not return here, so the caller's assignment never happens: press("left", "bad") presses nothing.
uint32_t names_to_bits(lua_State *L) {
    uint32_t bits = 0;
    int n = lua_gettop(L);
    for (int i = 1; i <= n; i++) {
        const char *name = luaL_checkstring(L, i);
        uint32_t bit = tarn_auto_button(name);
        if (!bit) return luaL_error(L, "unknown button \"%s\"", name), 0;
        bits |= bit;
    }
    return bits;
}

// Yields to tarn_auto_step(), and the script goes on from here when it is resumed. Zero and
// negative counts become 1, since a yield always costs at least one step.
int l_wait(lua_State *L) {
    lua_Integer n = luaL_optinteger(L, 1, 1);
    g.wait = n < 1 ? 1 : n > 0x7fffffff ? 0x7fffffff : (int32_t)n;
    return lua_yield(L, 0);
}

// Lasts for this turn only, because the record is zeroed before the next resume.
int l_press(lua_State *L) {
    g.filling.pressed |= names_to_bits(L);
    return 0;
}

int l_hold(lua_State *L) {
    g.held |= names_to_bits(L);
    return 0;
}

// Acts on held buttons alone: a press() made in the same turn still goes out.
int l_release(lua_State *L) {
    g.held &= ~names_to_bits(L);
    return 0;
}

// Takes the first byte of the text and ignores an empty one. Calls in one turn add up, and the
// zeroed record supplies the terminator.
int l_key(lua_State *L) {
    const char *text = luaL_checkstring(L, 1);
    size_t used = strlen(g.filling.keys);
    if (text[0] && used < TARN_AUTO_KEYS) g.filling.keys[used] = text[0];
    return 0;
}

// Appends the whole text or none of it, so a long text is not cut in the middle. The extra byte
// copied is the terminator, which the next call needs to find the end.
int l_type(lua_State *L) {
    size_t len = 0;
    const char *text = luaL_checklstring(L, 1, &len);
    size_t used = strlen(g.filling.text);
    if (used + len <= TARN_AUTO_TEXT) memcpy(g.filling.text + used, text, len + 1);
    return 0;
}

int l_console(lua_State *L) {
    size_t len = 0;
    const char *line = luaL_checklstring(L, 1, &len);
    size_t used = strlen(g.filling.console);
    // Lines are separated by newlines in the record, so one inside a line would split it into two
    // commands, and a NUL would hide whatever follows. The + 1 counts the newline added below.
    if (memchr(line, '\n', len) || strlen(line) != len || used + len + 1 > TARN_AUTO_CONSOLE)
        return luaL_error(L, "console: the loop's lines are full, or the line holds a newline");
    memcpy(g.filling.console + used, line, len);
    g.filling.console[used + len] = '\n';
    g.filling.console[used + len + 1] = 0;
    return 0;
}

// An unset variable and an empty one both read as nil, so a script can write env("X") or a
// default.
int l_env(lua_State *L) {
    const char *v = getenv(luaL_checkstring(L, 1));
    if (v && *v)
        lua_pushstring(L, v);
    else
        lua_pushnil(L);
    return 1;
}

// The first touch is a down, and later ones are moves until lift(). The record holds one touch
// state per turn, so a tap needs a wait() between touch() and lift(); without it only the lift
// goes out.
int l_touch(lua_State *L) {
    lua_Number x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2);
    g.filling.touch_state = g.touch_down ? TARN_AUTO_TOUCH_MOVE : TARN_AUTO_TOUCH_DOWN;
    g.filling.touch_x = (int32_t)x;
    g.filling.touch_y = (int32_t)y;
    g.touch_down = g.touch_used = 1;
    return 0;
}

// Does nothing when no finger is down, so a stray lift() sends no event.
int l_lift(lua_State *) {
    if (g.touch_down) {
        g.filling.touch_state = TARN_AUTO_TOUCH_LIFT;
        g.touch_down = 0;
    }
    return 0;
}

// A failed check is counted and logged but does not stop the script; the returned boolean lets it
// decide. Calling without an argument is a Lua error, not a failed check.
int l_expect(lua_State *L) {
    luaL_checkany(L, 1);
    int ok = lua_toboolean(L, 1);
    if (!ok) {
        g.failures++;
        const char *text = luaL_optstring(L, 2, "expectation");
        tarn_log_at(TARN_LOG_ERROR, "auto: FAIL: %s\n", text);
    }
    lua_pushboolean(L, ok);
    return 1;
}

int l_log(lua_State *L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        if (i > 1) luaL_addchar(&b, ' ');
        // Converts any value, including nil and tables, and leaves the string on the stack for
        // luaL_addvalue() to take. The buffer may keep its own data on the stack, so each push
        // must be matched like this.
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    tarn_log_at(TARN_LOG_ERROR, "auto: %s\n", lua_tostring(L, -1));
    return 0;
}

// The yield hands the turn to tarn_auto_step(), which sees the flag and destroys the state, so
// nothing after quit() runs. Requests made earlier in the turn still go out with the record.
int l_quit(lua_State *L) {
    g.filling.quit = 1;
    return lua_yield(L, 0);
}

// One name fits in a turn, and a later shot() replaces an earlier one. A refused name counts as a
// failure, but the script goes on.
int l_shot(lua_State *L) {
    size_t len = 0;
    const char *file = luaL_checklstring(L, 1, &len);
    if (len == 0 || len >= TARN_AUTO_SHOT || strlen(file) != len) {
        // A cut name would write another file than the one asked for.
        g.failures++;
        tarn_log_at(TARN_LOG_ERROR, "auto: FAIL: shot: the file name must be 1 to %d bytes without NUL: refused\n",
                    TARN_AUTO_SHOT - 1);
        return 0;
    }
    memcpy(g.filling.shot, file, len + 1);
    return 0;
}

// The set_ helpers expect the table on top of the stack. Pushing the value moves the table to -2,
// and setting the field pops the value again, so the stack ends as it began.
void set_int(lua_State *L, const char *key, lua_Integer v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, key);
}

void set_num(lua_State *L, const char *key, lua_Number v) {
    lua_pushnumber(L, v);
    lua_setfield(L, -2, key);
}

void set_bool(lua_State *L, const char *key, int v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, key);
}

// Stores three floats as a Lua array, so x, y and z are read at 1, 2 and 3.
void set_vec(lua_State *L, const char *key, const float *v) {
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; i++) {
        lua_pushnumber(L, v[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, key);
}

// Leaves the new table on top of the stack for push_battle() to store under side + 1.
void push_player(lua_State *L, const tarn_battle *b, int side) {
    const tarn_rules_ctx &c = b->ctx;
    lua_createtable(L, 0, 10);
    set_int(L, "dancer", c.dancer[side]);
    set_int(L, "score", c.score[side]);
    set_int(L, "gauge", c.meter[side]);
    set_int(L, "level", c.players[side].level);
    set_int(L, "attacks", c.players[side].stock);
    set_int(L, "combo", c.players[side].combo);
    set_int(L, "clip", b->dancers[side].clip_id);
    set_int(L, "fx", b->fx[side].phase);
    float pos[3] = {(float)b->place_x[side], (float)b->place_height[side], (float)b->place_z[side]};
    set_vec(L, "pos", pos);
    // The player's entered rows: the pad history's direction words since the bar began.
    lua_createtable(L, 0, 0);
    lua_setfield(L, -2, "rows");
}

// The keys are what scripts read, and several differ from the field behind them: gate is
// beat.confirm and cd_step is continue_countdown. Renaming a field is harmless, but renaming a key
// breaks scripts.
void push_battle(lua_State *L, const tarn_battle *b) {
    lua_createtable(L, 0, 13);
    set_int(L, "tick", b->beat.tick);
    set_int(L, "pad", b->pad);
    set_int(L, "phase", b->phase);
    set_int(L, "stage", b->stage);
    set_int(L, "free_play", b->free_play);
    set_int(L, "beat", b->beat.beat);
    set_int(L, "gate", b->beat.confirm);
    set_int(L, "fin_state", b->finale_state);
    set_int(L, "fin_due", b->finale_offered);
    set_int(L, "cd_state", b->continue_state);
    set_int(L, "cd_step", b->continue_countdown);
    set_int(L, "result", b->result);
    lua_createtable(L, 2, 0);
    for (int side = 0; side < 2; side++) {
        push_player(L, b, side);
        lua_rawseti(L, -2, side + 1);
    }
    lua_setfield(L, -2, "players");
    lua_setfield(L, -2, "battle");
}

void push_box(lua_State *L, const char *name, int32_t x, int32_t y, int32_t w, int32_t h) {
    lua_createtable(L, 0, 5);
    if (name) {
        lua_pushstring(L, name);
        lua_setfield(L, -2, "name");
    }
    set_int(L, "x", x);
    set_int(L, "y", y);
    set_int(L, "w", w);
    set_int(L, "h", h);
}

// A null string leaves the key out, so the script reads nil and can tell it from an empty text.
void set_str(lua_State *L, const char *key, const char *v) {
    if (!v) return;
    lua_pushstring(L, v);
    lua_setfield(L, -2, key);
}

void push_page(lua_State *L, const tarn_auto_page &p) {
    lua_createtable(L, 0, 12);
    set_str(L, "name", p.name);
    set_str(L, "title", p.title);
    set_bool(L, "options", p.options);
    set_int(L, "cursor", p.cursor);
    set_int(L, "count", p.count);
    set_int(L, "tab", p.tab);
    set_int(L, "tabs", p.tabs);
    set_bool(L, "asking", p.asking);
    set_bool(L, "capture", p.capture);
    // A page without a labelled row has no row table at all, so scripts must test page.row before
    // they read its fields.
    if (p.row_label) {
        lua_createtable(L, 0, 4);
        set_str(L, "label", p.row_label);
        set_str(L, "option", p.row_option);
        set_str(L, "help", p.row_help);
        set_str(L, "lock", p.row_lock);
        lua_setfield(L, -2, "row");
    }
    set_str(L, "help_key", p.help_key);
    set_str(L, "help_text", p.help_text);
    lua_setfield(L, -2, "page");
}

// The position is the group number handed to tarn_gfx_measured(), so the order must match the
// numbering used there.
constexpr const char *group_names[] = {"stage",  "floor",      "shadow1",    "shadow2", "dancer1",
                                       "dancer2", "companion1", "companion2", "effects", "hud"};

// Builds a fresh table on every call, a snapshot that does not change while the script keeps it. A
// screen or part that is not present is left out, so its key reads as nil.
int l_state(lua_State *L) {
    const tarn_auto_view *v = g.view;
    lua_createtable(L, 0, 12);
    if (!v) return 1;
    set_int(L, "loop", v->loop);
    lua_pushstring(L, v->screen ? v->screen : "");
    lua_setfield(L, -2, "screen");
    if (v->menu_name) {
        lua_createtable(L, 0, 4);
        lua_pushstring(L, v->menu_name);
        lua_setfield(L, -2, "name");
        // Shifted to count from 1, as Lua arrays do: the first entry, 0 here, reads as 1. The
        // select and page cursors and slots are passed on unshifted.
        set_int(L, "cursor", v->menu_cursor + 1);
        set_int(L, "bottom", v->menu_bottom);
        set_int(L, "last_y", v->menu_last_y);
        lua_setfield(L, -2, "menu");
    }
    if (v->select) {
        lua_createtable(L, 0, 5);
        set_int(L, "slot", v->select_slot);
        set_int(L, "opponent", v->opponent);
        set_int(L, "top", v->top);
        set_bool(L, "tutorial", v->tutorial);
        set_bool(L, "roulette", v->roulette);
        lua_createtable(L, v->sel_count > 0 ? v->sel_count : 0, 0);
        // Without rows the list is still there but empty, so a script can loop over it unchecked.
        for (int i = 0; v->sel_rows && i < v->sel_count; i++) {
            const tarn_auto_sel_row &r = v->sel_rows[i];
            lua_createtable(L, 0, 5);
            set_int(L, "slot", r.slot);
            set_int(L, "dancer", r.dancer);
            set_str(L, "code", r.code);
            set_bool(L, "open", r.open);
            set_bool(L, "cleared", r.cleared);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "rows");
        lua_setfield(L, -2, "select");
    }
    // This top-level table is separate from select.tutorial, which is a boolean.
    if (v->tut) {
        lua_createtable(L, 0, 6);
        set_int(L, "page", v->tut->page);
        set_int(L, "need", v->tut->need);
        set_int(L, "fade", v->tut->fade);
        set_int(L, "part", v->tut->part);
        set_int(L, "hud", v->tut->hud);
        set_int(L, "frozen", v->tut->frozen);
        lua_setfield(L, -2, "tutorial");
    }
    if (v->manual) {
        lua_createtable(L, 0, 4);
        set_int(L, "tab", v->manual->tab);
        set_int(L, "page", v->manual->page);
        set_int(L, "pages", v->manual->pages);
        set_int(L, "turn", v->manual->turn);
        lua_setfield(L, -2, "manual");
    }
    if (v->versus) {
        lua_createtable(L, 0, 4);
        set_int(L, "phase", v->vs_phase);
        set_int(L, "stage", v->vs_stage);
        set_int(L, "hold", v->vs_hold);
        set_int(L, "tag", v->vs_tag);
        lua_setfield(L, -2, "versus");
    }
    if (v->battle) push_battle(L, v->battle);
    if (v->dview) {
        const tarn_auto_dview &d = *v->dview;
        lua_createtable(L, 0, 8);
        set_int(L, "cursor", d.cursor);
        set_int(L, "speed", d.speed);
        set_int(L, "preset", d.preset);
        set_int(L, "camera", d.camera);
        set_int(L, "playing", d.playing);
        set_bool(L, "free", d.free);
        set_bool(L, "menu", d.menu);
        set_bool(L, "window", d.window);
        set_int(L, "clip", d.clip);
        set_int(L, "start", d.start);
        lua_createtable(L, 15, 0);
        for (int i = 0; i < 15; i++) {
            lua_pushinteger(L, d.steps[i]);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "steps");
        lua_setfield(L, -2, "dview");
    }
    if (v->page) push_page(L, *v->page);
    if (v->scene) {
        const tarn_camera_params &p = v->scene->view.params;
        lua_createtable(L, 0, 3);
        set_vec(L, "eye", p.eye);
        set_vec(L, "target", p.target);
        set_num(L, "roll", p.roll);
        lua_setfield(L, -2, "camera");
    }
    set_bool(L, "help", v->help);
    // One table serves as both list and record: the boxes are at 1, 2 and so on, beside the named
    // fields shown and screen.
    lua_createtable(L, v->touch_count > 0 ? v->touch_count : 0, 2);
    set_bool(L, "shown", v->touch_shown);
    for (int i = 0; i < v->touch_count && i < TARN_AUTO_TOUCH_BOXES; i++) {
        const tarn_auto_box &t = v->touches[i];
        push_box(L, t.name, t.x, t.y, t.w, t.h);
        lua_rawseti(L, -2, i + 1);
    }
    if (v->touch_screen) {
        // The view gives corners, while scripts get a position and a size, as for the other boxes.
        push_box(L, nullptr, v->screen_x0, v->screen_y0, v->screen_x1 - v->screen_x0, v->screen_y1 - v->screen_y0);
        lua_setfield(L, -2, "screen");
    }
    lua_setfield(L, -2, "touch");
    // The pointer's regions of the last frame drawn, in the drawing space touch() takes.
    tarn_hit_region hits[TARN_HIT_MAX];
    const int hit_count = tarn_hit_regions(hits, TARN_HIT_MAX);
    lua_createtable(L, hit_count, 0);
    for (int i = 0; i < hit_count; i++) {
        const tarn_hit_region &h = hits[i];
        push_box(L, nullptr, h.x0, h.y0, h.x1 - h.x0, h.y1 - h.y0);
        set_int(L, "kind", h.kind);
        set_int(L, "index", h.index);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "hits");
    lua_createtable(L, 0, 0);
    if (v->gfx) {
        for (int i = 0; i < (int)(sizeof group_names / sizeof group_names[0]); i++) {
            tarn_gfx_bounds b{};
            // Groups that drew nothing are left out, which also keeps the divisions below from
            // dividing by zero. A script can thus test whether a dancer was drawn by looking for
            // its key.
            if (!tarn_gfx_measured(v->gfx, i, &b) || b.corners <= 0) continue;
            lua_createtable(L, 0, 7);
            set_num(L, "x0", b.min_x);
            set_num(L, "y0", b.min_y);
            set_num(L, "x1", b.max_x);
            set_num(L, "y1", b.max_y);
            // The mean of all corners, not the middle of the bounds: a sum of 300 over 4 corners
            // gives 75.
            set_num(L, "cx", b.sum_x / b.corners);
            set_num(L, "cy", b.sum_y / b.corners);
            set_int(L, "n", b.corners);
            lua_setfield(L, -2, group_names[i]);
        }
    }
    lua_setfield(L, -2, "draw");
    // The drawing space (the UI record's coordinates) and the frame's pixels a shot holds.
    if (v->gfx) {
        lua_createtable(L, 0, 4);
        set_int(L, "w", tarn_gfx_width(v->gfx));
        set_int(L, "h", tarn_gfx_height(v->gfx));
        set_int(L, "pixel_w", tarn_gfx_pixel_width(v->gfx));
        set_int(L, "pixel_h", tarn_gfx_pixel_height(v->gfx));
        lua_setfield(L, -2, "frame");
    }
    return 1;
}

// The UI record of the frames while a script runs: one buffer fills during a frame while the other
// holds the last frame drawn, which ui() reads.
constexpr int UI_NODES = 768;
struct ui_frames {
    tarn_ui_node nodes[2][UI_NODES];
    int count[2];
    int filling;  // the buffer being filled, -1 while not recording
};
ui_frames g_ui = {{}, {0, 0}, -1};

// ui(): the texts of the last frame drawn, each {text, role, row, x0, y0, x1, y1} (the box in
// drawing coordinates), in drawing order.
// ui() gives the texts of the last frame drawn; ui("all") every node, each with its kind.
int l_ui(lua_State *L) {
    static const char *const kinds[] = {"text", "plate", "icon", "mark", "target", "group"};
    const bool all = lua_isstring(L, 1) && strcmp(lua_tostring(L, 1), "all") == 0;
    lua_createtable(L, 0, 0);
    // With no recording of its own under way there is no finished frame to read, so the list is
    // empty.
    if (g_ui.filling < 0) return 1;
    // The two buffers are 0 and 1, so flipping the lowest bit gives the one not being written.
    const int last = g_ui.filling ^ 1;
    int k = 0;
    for (int i = 0; i < g_ui.count[last] && i < UI_NODES; i++) {
        const tarn_ui_node &n = g_ui.nodes[last][i];
        if (!all && (n.kind != TARN_UI_TEXT || !n.text[0])) continue;
        lua_createtable(L, 0, 8);
        lua_pushstring(L, n.text);
        lua_setfield(L, -2, "text");
        // The kind number indexes the names, so their order must follow the enum; a number past
        // the list reads as "?".
        if (all) set_str(L, "kind", n.kind < 6 ? kinds[n.kind] : "?");
        lua_pushstring(L, n.role);
        lua_setfield(L, -2, "role");
        set_int(L, "row", n.row);
        set_int(L, "x0", n.x0);
        set_int(L, "y0", n.y0);
        set_int(L, "x1", n.x1);
        set_int(L, "y1", n.y1);
        // Counted apart from i, because skipped nodes would otherwise leave holes in the array and
        // make its length unreliable.
        lua_rawseti(L, -2, ++k);
    }
    return 1;
}

// Every function a script can call by name. The list needs no null entry at its end, since
// tarn_auto_start() walks it by its size.
constexpr luaL_Reg globals[] = {
    {"ui", l_ui},
    {"wait", l_wait},     {"press", l_press},   {"hold", l_hold},     {"release", l_release}, {"key", l_key},
    {"type", l_type},     {"console", l_console}, {"env", l_env},     {"touch", l_touch},     {"lift", l_lift},
    {"state", l_state},   {"expect", l_expect}, {"log", l_log},       {"quit", l_quit},       {"shot", l_shot},
};

// Destroying the script frees the coroutine too, and the reset then drops the pointers to both
// along with held buttons and touches. It must not run from inside a script function, whose Lua
// state would vanish under it.
void clear_state() {
    if (g.script) tarn_script_destroy(g.script);
    int32_t failures = g.failures;
    g = auto_state{};
    g.failures = failures;
}

}  // namespace

uint32_t tarn_auto_button(const char *name) {
    if (!name) return 0;
    for (const button_name &b : buttons)
        if (strcmp(b.name, name) == 0) return b.bit;
    return 0;
}

// Loads the script but runs none of it; the first tarn_auto_step() does that. Any script already
// loaded is dropped first. A failed start returns 0 and logs the reason, but does not add to the
// failure count.
int tarn_auto_start(const char *path) {
    clear_state();
    g.failures = 0;
    tarn_blob blob{};
    if (!path || !blob_read_file(&blob, path)) {
        tarn_log_at(TARN_LOG_ERROR, "auto: cannot open %s\n", path ? path : "(null)");
        return 0;
    }
    g.script = tarn_script_create(nullptr, 0);
    if (!g.script) {
        blob_free(&blob);
        tarn_log_at(TARN_LOG_ERROR, "auto: cannot make a Lua state\n");
        return 0;
    }
    lua_State *L = tarn_script_state(g.script);
    for (const luaL_Reg &r : globals) lua_register(L, r.name, r.func);
    // Defined in the main state before the script is loaded; the coroutine shares its globals.
    if (!tarn_script_run_string(g.script, wait_until_chunk, "=wait_until")) {
        blob_free(&blob);
        tarn_log_at(TARN_LOG_ERROR, "auto: %s\n", tarn_script_error(g.script));
        clear_state();
        return 0;
    }
    // The script must run in a coroutine, because wait() and quit() yield and the main thread
    // cannot. Storing it in a global keeps the garbage collector from freeing it while only C
    // holds a pointer to it.
    g.co = lua_newthread(L);
    lua_setglobal(L, "__auto_thread");
    std::string chunk = std::string("@") + path;
    // The compiled chunk stays on the coroutine's stack as the function the first resume calls.
    // Mode "t" accepts source text only and refuses precompiled chunks. The source can be freed
    // right afterwards.
    int loaded = luaL_loadbufferx(g.co, blob.data, blob.length, chunk.c_str(), "t");
    blob_free(&blob);
    if (loaded != LUA_OK) {
        // The message lives on the coroutine's stack, so it has to be logged before clear_state()
        // destroys it.
        tarn_log_at(TARN_LOG_ERROR, "auto: %s\n", lua_tostring(g.co, -1));
        clear_state();
        return 0;
    }
    g.active = 1;
    g.wait = 0;
    return 1;
}

// Called once per turn: it runs the script up to its next yield and hands back what it asked for.
// With no script running, the frame comes back all zero.
void tarn_auto_step(const tarn_auto_view *view, tarn_auto_frame *frame) {
    if (!frame) return;
    memset(frame, 0, sizeof *frame);
    if (!g.active) return;
    g.view = view;
    // After wait(3) the next two steps stop here and send just the held buttons; the third counts
    // down to 0 and resumes. After wait(1) the very next step resumes.
    if (g.wait > 0 && --g.wait > 0) {
        frame->held = g.held;
        return;
    }
    memset(&g.filling, 0, sizeof g.filling);
    tarn_script_rearm(g.co);
    int results = 0;
    int status = lua_resume(g.co, nullptr, 0, &results);
    if (status == LUA_YIELD) {
        // Clears whatever the yield passed out, so that leftovers do not pile up on the
        // coroutine's stack.
        lua_pop(g.co, results);
    } else if (status == LUA_OK) {
        // Reaching the end of the script counts as quit().
        g.filling.quit = 1;
    } else {
        // A script can raise a value that is not a string, such as a table, and then there is no
        // text to log.
        const char *why = lua_tostring(g.co, -1);
        tarn_log_at(TARN_LOG_ERROR, "auto: %s\n", why ? why : "(an error without a message)");
        g.failures++;
        g.filling.quit = 1;
        g.active = 0;
    }
    *frame = g.filling;
    // A pressed button also counts as held for its turn. After press("cross") both fields carry
    // 0x100, and on the next turn held falls back to what hold() set.
    frame->held = g.held | g.filling.pressed;
    g.view = nullptr;
    if (frame->quit) {
        g.active = 0;
        // The state goes with the script; the failure count stays for the exit status.
        clear_state();
    }
}

int tarn_auto_active(void) { return g.active; }

// Tells whether the script has touched at all, not whether a finger is down now.
int tarn_auto_touches(void) { return g.touch_used; }

int tarn_auto_failures(void) { return g.failures; }

// Lets other code add a failure to the script's count.
void tarn_auto_fail(void) { g.failures++; }

void tarn_auto_stop(void) {
    clear_state();
    // Recording is switched off only if it was started here, so another recorder is left running.
    if (g_ui.filling >= 0) tarn_ui_record(nullptr, 0, nullptr);
    g_ui.filling = -1;
}

// Expected after each drawn frame: it makes the buffer just filled the one ui() reads, and points
// the recorder at the other for the next frame.
void tarn_auto_frame_drawn(void) {
    // A script that ends by itself leaves the recorder running, since tarn_auto_step() does not
    // touch it; the next drawn frame turns it off here.
    if (!tarn_auto_active()) {
        if (g_ui.filling >= 0) tarn_ui_record(nullptr, 0, nullptr);
        g_ui.filling = -1;
        return;
    }
    // Another recorder (the UI dump) keeps the record to itself.
    if (g_ui.filling < 0 && tarn_ui_recording()) return;
    // The first frame goes to buffer 0, and later ones alternate between 1 and 0.
    g_ui.filling = g_ui.filling < 0 ? 0 : g_ui.filling ^ 1;
    tarn_ui_record(g_ui.nodes[g_ui.filling], UI_NODES, &g_ui.count[g_ui.filling]);
}
