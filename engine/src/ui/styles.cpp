// Row styles. A style module is looked up in the runtime state's loaded modules, else required;
// a failing style is remembered (by name and the runtime state's generation, since a new state
// may reuse the old one's address) and left alone until reset or the next state. Each row's call
// is recorded into one of 24 slots with a key of everything the row function can see; while the
// key and every recorded answer stay the same the row is replayed without running Lua.
#include "ui/styles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "ui/button_glyphs.h"
#include "ui/list_look.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/script.h"
#include "ui/style_row.h"
#include "util/core.h"

namespace {

// A row whose key needs more than KEY_MAX bytes is still drawn, but its recording is not reused.
enum { SLOTS = 24, KEY_MAX = 512 };

// One recorded row: the key it was made under, whether the function drew, the y it was recorded at
// and its operations. Replaying at another y shifts the drawings by the difference. The contents
// count only while cacheable is set.
struct slot {
    char key[KEY_MAX];
    int32_t key_len;
    uint8_t cacheable, drew;
    int32_t y;
    style_ops ops;
};

slot g_slots[SLOTS];
style_ops g_check;  // the strict check's second recording
// Holds at most 23 characters; push_module compares just as many, so a longer name still matches
// its cut copy.
char g_fail_name[24];
int64_t g_fail_generation = -1;  // the runtime state generation the failure belongs to
// -1 until the environment has been read, then 0 or 1.
int g_strict = -1;
long g_calls = 0;
// Only the address matters: it is the registry key of the reused row table, and no string key can
// collide with it.
const char row_table_key = 0;

// Reads the environment on the first call only. Unset, empty or a value starting with 0 means off;
// anything else means on.
bool strict_on() {
    if (g_strict < 0) {
        const char *v = getenv("TARN_STRICT_DATA");
        g_strict = v && *v && v[0] != '0' ? 1 : 0;
    }
    return g_strict == 1;
}

lua_State *state() {
    tarn_script *s = tarn_content_runtime();
    return s ? tarn_script_state(s) : nullptr;
}

// Logs the first line of the message and marks the style as failed for the current runtime
// generation, so push_module refuses it from then on instead of logging again for every row.
void fail(lua_State *L, const char *style, const char *message) {
    char first[256];
    snprintf(first, sizeof first, "%s", message && *message ? message : "an error");
    if (char *nl = strchr(first, '\n')) *nl = 0;
    tarn_log_at(TARN_LOG_ERROR, "styles/%s.lua: %s\n", style, first);
    (void)L;
    snprintf(g_fail_name, sizeof g_fail_name, "%s", style);
    g_fail_generation = tarn_content_runtime_gen();
}

// Pushes the module table; 0 (nothing pushed) when it does not load.
int push_module(lua_State *L, const char *style) {
    if (!style || !*style || !L) return 0;
    // Checked before any lookup, so a broken module is neither required nor reported again on each
    // row.
    if (g_fail_generation == tarn_content_runtime_gen() && strncmp(g_fail_name, style, sizeof g_fail_name - 1) == 0) return 0;
    // "styles." and the style, cut to 63 characters; composed by hand, as this runs for every row.
    char name[64] = "styles.";
    // The prefix takes 7 bytes and the NUL one, which leaves 56 of the 64 for the style name.
    const size_t n = strnlen(style, sizeof name - 8);
    memcpy(name + 7, style, n);
    name[7 + n] = 0;
    const int top = lua_gettop(L);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_getfield(L, -1, name);
    // The usual path: the module is already in Lua's loaded table, which is removed from below it
    // so that just the module stays on the stack.
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return 1;
    }
    lua_settop(L, top);
    tarn_script *s = tarn_content_runtime();
    if (!tarn_script_require(s, name)) {
        fail(L, style, tarn_script_error(s));
        lua_settop(L, top);
        return 0;
    }
    if (!lua_istable(L, -1)) {
        fail(L, style, "the module must return a table");
        lua_settop(L, top);
        return 0;
    }
    // Leaves exactly one value above the old top; callers rely on that when they pop or compute
    // their own stack level.
    lua_settop(L, top + 1);
    return 1;
}

// The result is also the name of the module function to call, so the order of tests decides which
// one runs. Widget kinds win over a heading, and a heading over a value. A choices widget without
// choices falls back to "value".
const char *kind_name(const tarn_list_row &r) {
    const int k = r.widget ? r.widget->kind : TARN_LW_PLAIN;
    if (k == TARN_LW_SLIDER) return "slider";
    if (k == TARN_LW_CHOICES) return r.widget->count > 0 && r.widget->choices ? "choices" : "value";
    if (k == TARN_LW_PICK) return "pick";
    if (k == TARN_LW_LEGEND) return "legend";
    if (r.heading) return "heading";
    if (r.value && *r.value) return "value";
    return "button";
}

// Appends raw bytes to a fixed buffer. The first piece that does not fit clears fits for good and
// later pieces are dropped, so n never passes KEY_MAX and the partial key can still be copied.
struct key_writer {
    char *out;
    int n = 0;
    bool fits = true;
    void bytes(const void *p, size_t len) {
        if (!fits || n + static_cast<int>(len) > KEY_MAX) {
            fits = false;
            return;
        }
        memcpy(out + n, p, len);
        n += static_cast<int>(len);
    }
    void num(int64_t v) { bytes(&v, sizeof v); }
    // The closing NUL is part of the key, so "ab","c" and "a","bc" stay distinct. Null and empty
    // text give the same bytes, as set_text makes both nil.
    void text(const char *s) { bytes(s ? s : "", strlen(s ? s : "") + 1); }
};

// Empty text is stored as nil rather than skipped, since the table is reused and would otherwise
// keep the previous row's value.
void set_text(lua_State *L, const char *field, const char *s) {
    if (s && *s)
        lua_pushstring(L, s);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, field);
}
void set_int(lua_State *L, const char *field, lua_Integer v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, field);
}
void set_bool(lua_State *L, const char *field, bool v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, field);
}

// Writes the call key of the row and, with table, fills the state's row table (left on the stack).
void fill_row(lua_State *L, const tarn_list_draw_row &d, const char *kind, key_writer *key, bool table) {
    const tarn_list_row &r = *d.row;
    static const tarn_list_widget none{};
    const tarn_list_widget &w = r.widget ? *r.widget : none;
    const int16_t *art = w.badge_art;
    // The order must match num_names below, which is indexed in step with it. The current choice
    // is raised by one because Lua counts from 1: index 2 becomes choice 3.
    const lua_Integer nums[19] = {d.x0, d.x1, d.pitch, d.units, d.label_w, d.label_w1, d.value_w, d.value_w1,
                                  d.slide_w, d.slide_w1, w.permille, w.colour, w.count, w.current + 1,
                                  w.piece_count, art ? art[0] : 0, art ? art[1] : 0, art ? art[2] : 0,
                                  art ? art[3] : 0};
    const char *texts[4] = {w.badge ? tarn_tr(w.badge) : nullptr, w.text ? tarn_tr(w.text) : nullptr,
                            w.play ? tarn_tr(w.play) : nullptr, w.stop ? tarn_tr(w.stop) : nullptr};
    const int count = w.choices ? std::max(w.count, 0) : 0;
    if (key) {
        // The flags share one number: a row that is only selected and enabled, with flags of 0 or
        // 1, gives 1 | 2 = 3. The row's y and tick are left out of the key on purpose: y is
        // handled by shifting the replay, and the tick is compared only if the style asked for it.
        key->num(static_cast<int64_t>(d.selected) | r.enabled << 1 | r.marked << 2 | r.heading << 3 | w.playing << 4);
        for (lua_Integer v : nums) key->num(v);
        key->text(kind);
        key->text(r.label);
        key->text(r.value);
        for (const char *t : texts) key->text(t);
        for (int c = 0; c < count; c++) key->text(w.choices[c]);
    }
    if (!table) return;
    // One table per Lua state serves all rows, so a row does not allocate a new one. It is kept
    // alive by the registry, and every field set below is rewritten on each fill.
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &row_table_key) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 40);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &row_table_key);
    }
    static const char *const num_names[19] = {"x0", "x1", "pitch", "units", "label_w", "label_w1", "value_w",
                                              "value_w1", "slide_w", "slide_w1", "permille", "colour", "count",
                                              "choice", "pictures", "badge_u", "badge_v", "badge_w", "badge_h"};
    set_text(L, "kind", kind);
    set_text(L, "label", r.label);
    set_text(L, "value", r.value);
    set_text(L, "badge", texts[0]);
    set_text(L, "text", texts[1]);
    set_text(L, "play", texts[2]);
    set_text(L, "stop", texts[3]);
    set_bool(L, "selected", d.selected);
    set_bool(L, "enabled", r.enabled);
    set_bool(L, "marked", r.marked);
    set_bool(L, "playing", w.playing);
    set_int(L, "y", d.y);
    for (int k = 0; k < 19; k++) set_int(L, num_names[k], nums[k]);
    // The choices at 1..count; entries past the count are cleared so that no earlier row's stay.
    if (lua_getfield(L, -1, "choices") != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 8, 0);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "choices");
    }
    for (int c = 0; c < count; c++) {
        lua_pushstring(L, tarn_tr(w.choices[c]));
        lua_rawseti(L, -2, c + 1);
    }
    // Stops at the first nil. After a row with 5 choices, one with 3 clears entries 4 and 5 and
    // ends at 6.
    for (lua_Integer c = count + 1; lua_rawgeti(L, -1, c) != LUA_TNIL; c++) {
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_rawseti(L, -2, c);
    }
    lua_pop(L, 2);  // the nil and the choices
}

// Asks every recorded question again; true when every answer is the same.
bool answers_hold(const style_ops &ops, const tarn_list_draw_row &d) {
    for (int at = 0; at < ops.n;) {
        const uint32_t *op = &ops.w[at];
        const int type = static_cast<int>(op[0] & 0xFF), n = static_cast<int>((op[0] >> 8) & 0xFF);
        // The text follows the n integers, so it starts at word 1 + n; a zero text count stands
        // for an empty string.
        const char *text = (op[0] >> 16) ? reinterpret_cast<const char *>(&op[1 + n]) : "";
        const int32_t *v = reinterpret_cast<const int32_t *>(&op[1]);
        switch (type) {
        case STYLE_LOOK: {
            int count = 0;
            const int16_t *vals = tarn_lst_look(text, &count);
            // v[0] is how many values were asked for and the recorded ones follow it. A value the
            // look does not have compares as 0.
            for (int k = 0; k < v[0] && k + 1 < n; k++)
                if (v[k + 1] != (vals && k < count ? vals[k] : 0)) return false;
            break;
        }
        case STYLE_HAS: if (tarn_lst_has(v[0], v[1]) != v[2]) return false; break;
        case STYLE_CELL: if (tarn_lst_cell(v[0]) != v[1]) return false; break;
        case STYLE_WIDTH: if (tarn_lst_width(text, v[0]) != v[1]) return false; break;
        case STYLE_FIT: {
            // Zeroed first because all 48 bytes are compared, including those behind the string's
            // end.
            char fitted[48] = {};
            tarn_lst_fit(text, v[0], v[1], fitted, sizeof fitted);
            if (memcmp(fitted, &v[2], sizeof fitted) != 0) return false;
            break;
        }
        case STYLE_ICON_W: if (tarn_fe_icon_width(v[0]) != v[1]) return false; break;
        case STYLE_TICK: if (d.tick != v[0]) return false; break;
        default: break;
        }
        at += style_op_words(op[0]);
    }
    return true;
}

// The recording b equals a with a's y arguments moved by dy.
bool same_ops(const style_ops &a, const style_ops &b, int dy) {
    if (a.n != b.n) return false;
    for (int at = 0; at < a.n;) {
        const uint32_t h = a.w[at];
        // Equal headers mean equal type and length, so one position can walk both recordings.
        if (b.w[at] != h) return false;
        const int type = static_cast<int>(h & 0xFF), n = static_cast<int>((h >> 8) & 0xFF);
        const uint32_t ys = style_y_args(type);
        const int words = style_op_words(h);
        for (int k = 1; k < words; k++) {
            uint32_t want = a.w[at + k];
            // Only integers flagged as y arguments may differ: with dy 16, a recorded y of 100
            // must appear as 116. All other words, text included, must match exactly.
            if (k - 1 < n && (ys >> (k - 1) & 1)) want = static_cast<uint32_t>(static_cast<int32_t>(want) + dy);
            if (b.w[at + k] != want) return false;
        }
        at += words;
    }
    return true;
}

// Calls the row function (on the stack under the row table) into ops; -1 error, else drew 0/1.
int call_row(lua_State *L, const char *style, const tarn_list_draw_row &d, style_ops *ops) {
    // Starts an empty recording and a fresh layout tree, then points the shared row state at the
    // buffer, which is where the operations issued by the Lua function are recorded.
    ops->n = 0;
    ops->complete = 1;
    g_style_row.ops = ops;
    g_style_row.laid = 0;
    g_style_row.open = 0;
    tarn_ui_tree_begin(&g_style_row.tree, g_style_row.boxes, STYLE_BOXES);
    (void)d;
    g_calls++;
    tarn_script_rearm(L);
    const int status = lua_pcall(L, 1, 1, 0);
    // Detached before the status is looked at, so the buffer is not left attached after an error
    // either.
    g_style_row.ops = nullptr;
    if (status != LUA_OK) {
        // An error value need not be a string; fail then logs a stock text. The pop comes
        // afterwards because Lua owns the string.
        fail(L, style, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr);
        lua_pop(L, 1);
        return -1;
    }
    // Only an explicit false means the row was not drawn; returning nil or nothing counts as
    // drawn.
    const int drew = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
    lua_pop(L, 1);
    return drew;
}

// Performs the operations in recorded order, then resets the horizontal clip so that one set by
// this row does not carry over to the next.
void replay(const style_ops &ops, int dy) {
    for (int at = 0; at < ops.n; at += style_op_words(ops.w[at])) style_perform(&ops.w[at], dy);
    tarn_lst_clip_x(0, 0);
}

}  // namespace

// Loads the module if it is not loaded yet, so the first call for a style can run its script.
int tarn_style_ready(const char *style) {
    lua_State *L = state();
    if (!push_module(L, style)) return 0;
    lua_pop(L, 1);
    return 1;
}

int tarn_style_gap(const char *style, int *out) {
    lua_State *L = state();
    if (!push_module(L, style)) return 0;
    lua_getfield(L, -1, "gap");
    int ok = 0;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        const double v = lua_tonumber(L, -1);
        // NaN becomes 0 and values out of range are clamped before the cast, which would otherwise
        // be undefined. Fractions are cut towards zero: 2.9 gives 2.
        if (out) *out = v != v ? 0 : v > 2147483647.0 ? INT32_MAX : v < -2147483648.0 ? INT32_MIN : static_cast<int>(v);
        ok = 1;
    }
    lua_pop(L, 2);
    return ok;
}

// Asks the style how many units a row takes. The answer is 2 only when the function returns the
// integer 2; a missing module or function, an error or any other value, even the float 2.0, gives
// 1.
int tarn_style_units(const char *style, int span, int dx, int label_w, int label_w1, int value_w, int slide_w) {
    lua_State *L = state();
    if (!push_module(L, style)) return 1;
    lua_getfield(L, -1, "units");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return 1;
    }
    lua_createtable(L, 0, 6);
    set_int(L, "span", span);
    set_int(L, "dx", dx);
    set_int(L, "label_w", label_w);
    set_int(L, "label_w1", label_w1);
    set_int(L, "value_w", value_w);
    set_int(L, "slide_w", slide_w);
    tarn_script_rearm(L);
    int units = 1;
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        fail(L, style, lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr);
    } else if (lua_isinteger(L, -1) && lua_tointeger(L, -1) == 2) {
        units = 2;
    }
    // The call consumed the function and its argument, so what is left is the result or error and
    // the module.
    lua_pop(L, 2);
    return units;
}

// Returns 1 when the style drew the row, else 0. It builds the key first, then either replays the
// slot's recording or fills the row table and runs the Lua function. Each path after the module is
// pushed restores the stack to top.
int tarn_style_row(const char *style, const tarn_list_draw_row *d) {
    lua_State *L = state();
    if (!d || !d->row || !push_module(L, style)) return 0;
    const int top = lua_gettop(L) - 1;
    const char *kind = kind_name(*d->row);
    lua_getfield(L, -1, kind);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    char key_bytes[KEY_MAX];
    key_writer key{key_bytes};
    // The state, module and function addresses and the content generation go into the key, so a
    // replaced function or changed content does not replay an old recording.
    const void *fn = lua_topointer(L, -1), *mod = lua_topointer(L, -2);
    key.bytes(&L, sizeof L);
    key.bytes(&mod, sizeof mod);
    key.bytes(&fn, sizeof fn);
    key.num(tarn_content_generation());
    fill_row(L, *d, kind, &key, false);
    g_style_row.row = d;
    g_style_row.kind = kind;
    tarn_ui_set_role(kind, nullptr, 0, 0);
    // The double remainder keeps negative indices in range: -1 uses slot 23. Rows 0 and 24 share
    // slot 0, and the key tells them apart.
    slot &s = g_slots[(d->index % SLOTS + SLOTS) % SLOTS];
    int answer = 0;
    const bool same = s.cacheable && key.fits && s.key_len == key.n && memcmp(s.key, key_bytes, key.n) == 0;
    // The key covers what the function was given, the answers cover what it asked for; both must
    // hold before the recording is reused.
    if (same && answers_hold(s.ops, *d)) {
        if (strict_on()) {
            // The strict check runs the function despite the match and compares the result with
            // the slot, shifted to the current y. What reaches the screen is still the slot's
            // recording.
            fill_row(L, *d, kind, nullptr, true);
            const int drew = call_row(L, style, *d, &g_check);
            if (drew < 0) {
                s.cacheable = 0;
            } else if (g_check.complete && drew == s.drew && same_ops(s.ops, g_check, d->y - s.y)) {
                answer = s.drew ? (replay(s.ops, d->y - s.y), 1) : 0;
            } else {
                char message[96];
                snprintf(message, sizeof message, "%s drew a row differently for the same row and the same answers",
                         kind);
                // A mismatch counts as a failure of the style, which stays unused until a reset or
                // a new runtime state.
                fail(L, style, message);
                s.cacheable = 0;
            }
        } else {
            answer = s.drew ? (replay(s.ops, d->y - s.y), 1) : 0;
        }
    } else {
        fill_row(L, *d, kind, nullptr, true);
        const int drew = call_row(L, style, *d, &s.ops);
        if (drew < 0) {
            // The failed call has already overwritten the slot's operations, so the old key must
            // not match them again.
            s.cacheable = 0;
        } else {
            s.cacheable = s.ops.complete && key.fits;
            memcpy(s.key, key_bytes, static_cast<size_t>(key.n));
            s.key_len = key.n;
            s.drew = static_cast<uint8_t>(drew);
            // The base for later shifts: recorded at y 40 and replayed at 56, the drawings move by
            // 16.
            s.y = d->y;
            if (drew) replay(s.ops, 0);
            answer = drew;
        }
    }
    // Clears the shared row state and the role on every outcome, including errors, since d belongs
    // to the caller.
    g_style_row.row = nullptr;
    g_style_row.kind = nullptr;
    tarn_ui_set_role(nullptr, nullptr, 0, 0);
    lua_settop(L, top);
    return answer;
}

// Forgets the failure and invalidates every slot, so styles are tried again and each row is
// recorded anew. The strict setting and the call count are kept.
void tarn_style_reset(void) {
    g_fail_name[0] = 0;
    g_fail_generation = -1;
    for (slot &s : g_slots) s.cacheable = 0, s.key_len = 0;
}

// 1 turns the strict check on and 0 off; a negative value makes the next row that matches its slot
// read the environment again.
void tarn_style_set_check(int check) { g_strict = check; }

// Counts runs of row functions, including failed ones and the strict check's reruns. A plain
// replay does not raise it, so the count shows whether rows are being reused.
long tarn_style_calls(void) { return g_calls; }
