// The row-style API tarn.ui: 26 functions with which a row style asks the list look for numbers,
// sizes and texts, lays boxes out and draws one row. Every question is answered at once and
// recorded with its answer; every drawing is recorded and carried out when the row is replayed
// (the row styles replay a fresh call at once). Numbers given as arguments become integers: NaN
// gives 0 and anything else is clamped to the 32-bit range before it is truncated.
#include "ui/ui_api.h"

#include <cmath>
#include <cstring>

#include <lua.hpp>

#include "ui/button_glyphs.h"
#include "ui/list_look.h"
#include "ui/ui_record.h"
#include "script/api.h"
#include "ui/style_row.h"

// Lua calls are checked, turned into 32-bit integers and packed by style_note into the op buffer
// of g_style_row, the state the functions here share. A question takes its answer from the list
// look first, so the op holds arguments and answer together, while a drawing goes to the list look
// later, when style_perform unpacks it and perform_values picks the call. The box functions record
// nothing: they build a tree in g_style_row, in the order open or leaf, close, layout, then box to
// read positions. The first open or leaf after a layout starts a new tree.
style_current g_style_row{};

namespace {

// NaN must be tested first, since it fails both comparisons and would reach the cast, which C++
// leaves undefined for values that do not fit. 3.9 gives 3, -3.9 gives -3 and 1e10 gives
// INT32_MAX.
int32_t whole(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t arg_int(lua_State *L, int i) { return whole(luaL_checknumber(L, i)); }
// Absent and nil both give the default; anything else must pass the same number check as a
// required argument.
int32_t opt_int(lua_State *L, int i, int32_t def) { return lua_isnoneornil(L, i) ? def : arg_int(L, i); }

void need_row(lua_State *L) {
    // luaL_error does not return, so code after this call may use g_style_row.row without testing
    // it.
    if (!g_style_row.row) luaL_error(L, "tarn.ui draws in a style's functions alone");
}

// Reads n integer arguments from index first.
void read_ints(lua_State *L, int first, int n, int32_t *out) {
    for (int k = 0; k < n; k++) out[k] = arg_int(L, first + k);
}

int font_arg(lua_State *L, int i) {
    const int32_t f = arg_int(L, i);
    if (f < 0 || f > 3) luaL_argerror(L, i, "a font is 0 to 3");
    return f;
}

// "confirm" is bar slot 3 (the cross button), "stop" slot 4 (the triangle).
int which_arg(lua_State *L, int i, int *button) {
    const char *w = luaL_checkstring(L, i);
    // The comma operator stores the button value and returns the slot: "confirm" writes 256 and
    // returns 3. For "stop" the two numbers happen to be equal.
    if (strcmp(w, "confirm") == 0) return *button = 256, 3;
    if (strcmp(w, "stop") == 0) return *button = 4, 4;
    return luaL_argerror(L, i, "\"confirm\" or \"stop\"");
}

int ui_look(lua_State *L) {
    need_row(L);
    const char *name = luaL_checkstring(L, 1);
    const int32_t n = opt_int(L, 2, 1);
    // The limit keeps ints in bounds: element 0 holds n and elements 1 to n hold the numbers, so
    // 40 numbers fill all 41.
    if (n < 1 || n > 40) return luaL_argerror(L, 2, "too many numbers");
    int count = 0;
    const int16_t *v = tarn_lst_look(name, &count);
    int32_t ints[41];
    ints[0] = n;
    // A null result, or a position past the end of the entry, reads as 0, so a style gets exactly
    // the n numbers it asked for.
    for (int k = 0; k < n; k++) ints[k + 1] = v && k < count ? v[k] : 0;
    style_note(STYLE_LOOK, ints, n + 1, name);
    for (int k = 0; k < n; k++) lua_pushinteger(L, ints[k + 1]);
    return n;
}

int ui_has(lua_State *L) {
    need_row(L);
    int32_t ints[3];
    read_ints(L, 1, 2, ints);
    // The answer sits behind its two arguments in the same op.
    ints[2] = tarn_lst_has(ints[0], ints[1]);
    style_note(STYLE_HAS, ints, 3, nullptr);
    lua_pushboolean(L, ints[2]);
    return 1;
}

// A drawing of n integer arguments (defaults given for the last ones when absent).
int draw_n(lua_State *L, int type, int n, int optional, int32_t def) {
    need_row(L);
    int32_t ints[10];
    read_ints(L, 1, n - optional, ints);
    // k counts from 0 and Lua arguments from 1. For ui.sprite, n is 10 with one optional:
    // arguments 1 to 9 are required and the tenth becomes 128 when left out. Ten is also the size
    // of ints, so a longer drawing needs a larger array.
    for (int k = n - optional; k < n; k++) ints[k] = opt_int(L, k + 1, def);
    style_note(type, ints, n, nullptr);
    return 0;
}

int ui_sprite(lua_State *L) { return draw_n(L, STYLE_SPRITE, 10, 1, 128); }
int ui_picture(lua_State *L) { return draw_n(L, STYLE_PICTURE, 4, 0, 0); }
int ui_fill(lua_State *L) { return draw_n(L, STYLE_FILL, 5, 0, 0); }
int ui_pill(lua_State *L) { return draw_n(L, STYLE_PILL, 5, 1, 0); }
int ui_section(lua_State *L) { return draw_n(L, STYLE_SECTION, 4, 1, 128); }
int ui_tap_slider(lua_State *L) { return draw_n(L, STYLE_TAP_SLIDER, 5, 0, 0); }
int ui_tap_row(lua_State *L) { return draw_n(L, STYLE_TAP_ROW, 4, 0, 0); }
int ui_tap_swipe(lua_State *L) { return draw_n(L, STYLE_TAP_SWIPE, 4, 0, 0); }
// Both arguments are optional, so a bare ui.clip() records the pair 0, 0.
int ui_clip(lua_State *L) { return draw_n(L, STYLE_CLIP, 2, 2, 0); }

int ui_pieces(lua_State *L) {
    need_row(L);
    const char *name = luaL_checkstring(L, 1);
    int32_t ints[2];
    read_ints(L, 2, 2, ints);
    style_note(STYLE_PIECES, ints, 2, name);
    return 0;
}

int ui_text(lua_State *L) {
    need_row(L);
    const char *text = luaL_checkstring(L, 1);
    int32_t ints[4];
    read_ints(L, 2, 2, ints);
    ints[2] = font_arg(L, 4);
    ints[3] = opt_int(L, 5, 0);
    style_note(STYLE_TEXT, ints, 4, text);
    return 0;
}

int ui_width(lua_State *L) {
    need_row(L);
    const char *text = luaL_checkstring(L, 1);
    int32_t ints[2] = {font_arg(L, 2), 0};
    ints[1] = tarn_lst_width(text, ints[0]);
    style_note(STYLE_WIDTH, ints, 2, text);
    lua_pushinteger(L, ints[1]);
    return 1;
}

int ui_cell(lua_State *L) {
    need_row(L);
    int32_t ints[2] = {font_arg(L, 1), 0};
    ints[1] = tarn_lst_cell(ints[0]);
    style_note(STYLE_CELL, ints, 2, nullptr);
    lua_pushinteger(L, ints[1]);
    return 1;
}

int ui_fit(lua_State *L) {
    need_row(L);
    const char *text = luaL_checkstring(L, 1);
    // Fourteen words are argument 2, the font, and twelve words for the 48 bytes of the fitted
    // text. The size of fitted and this count must change together.
    int32_t ints[14] = {arg_int(L, 2), font_arg(L, 3)};
    char fitted[48] = {};
    tarn_lst_fit(text, ints[0], ints[1], fitted, sizeof fitted);
    // The answer is text, but style_note has one text field and the question uses it, so the bytes
    // travel inside the integers. fitted starts zeroed, so no uninitialised bytes are recorded.
    memcpy(&ints[2], fitted, sizeof fitted);
    style_note(STYLE_FIT, ints, 14, text);
    lua_pushstring(L, fitted);
    return 1;
}

int ui_tick(lua_State *L) {
    need_row(L);
    int32_t t = g_style_row.row->tick;
    style_note(STYLE_TICK, &t, 1, nullptr);
    lua_pushinteger(L, t);
    return 1;
}

int ui_icon(lua_State *L) {
    need_row(L);
    int button = 0;
    const int slot = which_arg(L, 1, &button);
    int32_t ints[3] = {slot, tarn_fe_icon_width(slot), 0};
    style_note(STYLE_ICON_W, ints, 2, nullptr);
    // A false fourth argument asks for the width alone. The position is read just when something
    // will be drawn, so arguments 2 and 3 may then be left out; the width is recorded and returned
    // either way.
    const bool draw = lua_isnoneornil(L, 4) || lua_toboolean(L, 4);
    if (ints[1] > 0 && draw) {
        int32_t d[3] = {slot, arg_int(L, 2), arg_int(L, 3)};
        style_note(STYLE_ICON, d, 3, nullptr);
    }
    lua_pushinteger(L, ints[1]);
    return 1;
}

int ui_tap_choice(lua_State *L) {
    need_row(L);
    int32_t ints[5];
    read_ints(L, 1, 5, ints);
    // Lua counts choices from 1 and the op from 0, so choice 1 is recorded as 0. INT32_MIN is left
    // as it is because subtracting from it would overflow.
    ints[0] -= ints[0] > INT32_MIN ? 1 : 0;
    style_note(STYLE_TAP_CHOICE, ints, 5, nullptr);
    return 0;
}

int ui_tap_button(lua_State *L) {
    need_row(L);
    int32_t ints[5];
    // The button value goes into the op and the returned slot is ignored: "confirm" records 256,
    // followed by arguments 2 to 5.
    which_arg(L, 1, &ints[0]);
    read_ints(L, 2, 4, ints + 1);
    style_note(STYLE_TAP_BUTTON, ints, 5, nullptr);
    return 0;
}

int size_name(lua_State *L, int i) {
    const char *s = luaL_checkstring(L, i);
    const int k = tarn_ui_size_of(s);
    // Zero from tarn_ui_size_of means an unknown name, so a size that is returned is never 0.
    if (!k) luaL_argerror(L, i, "a size is \"fixed\", \"content\", \"shared\" or \"fill\"");
    return k;
}

int ui_role(lua_State *L) {
    need_row(L);
    const char *role = luaL_checkstring(L, 1);
    int32_t ints[2] = {lua_toboolean(L, 2) ? 1 : 0, 0};
    // Without argument 3 the sizes stay 0 and argument 4 is not looked at. With a width size but
    // no height size, the height counts as fixed.
    if (!lua_isnoneornil(L, 3)) {
        const int w = size_name(L, 3);
        const int h = lua_isnoneornil(L, 4) ? TARN_UI_FIXED : size_name(L, 4);
        ints[1] = tarn_ui_sizes(static_cast<uint8_t>(w), static_cast<uint8_t>(h));
    }
    style_note(STYLE_ROLE, ints, 2, role);
    return 0;
}

// Box tables.
const char *const dir_names[] = {"row", "column", nullptr};
// In these lists a name's position is the value stored in the box, so reordering one changes what
// styles get. The closing nullptr ends the search in pick_name.
const char *const size_names[] = {"unset", "fixed", "content", "shared", "fill", nullptr};
const char *const align_names[] = {"start", "centre", "centre_up", "middle", "end", nullptr};
const char *const float_names[] = {"flow", "parent", "root", nullptr};
const char *const ax_names[] = {"left", "centre", "right", nullptr};
const char *const ay_names[] = {"top", "centre", "bottom", nullptr};

int pick_name(lua_State *L, const char *field, const char *const *names) {
    // The value is on top of the stack. Testing the exact type keeps numbers out, which
    // lua_tostring would otherwise convert to text.
    if (lua_type(L, -1) == LUA_TSTRING) {
        const char *s = lua_tostring(L, -1);
        for (int k = 0; names[k]; k++)
            if (strcmp(s, names[k]) == 0) return k;
        return luaL_error(L, "ui box: %s = %s is not one of its names", field, s);
    }
    return luaL_error(L, "ui box: %s = %s is not one of its names", field, luaL_typename(L, -1));
}

int16_t whole_field(lua_State *L, const char *field) {
    int ok = 0;
    const lua_Integer v = lua_tointegerx(L, -1, &ok);
    // lua_tointegerx also converts numeric strings, so the type test is what refuses "3". Numbers
    // outside 16 bits are clamped: 40000 becomes 32767.
    if (!ok || lua_type(L, -1) != LUA_TNUMBER) luaL_error(L, "ui box: %s is not a whole number", field);
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

void read_box(lua_State *L, int t, tarn_ui_box *b) {
    *b = {};
    // lua_next visits fields in no fixed order, so the halves of the anchor and of the size wait
    // here until the loop has seen both.
    int ax = 0, ay = 0, wk = 0, hk = 0;
    if (!lua_istable(L, t)) luaL_argerror(L, t, "a box table");
    lua_pushnil(L);
    while (lua_next(L, t)) {
        // The type is tested before lua_tostring, which would turn a number key into a string in
        // place and confuse the next lua_next.
        if (lua_type(L, -2) != LUA_TSTRING) luaL_error(L, "ui box: no field %s", "that is not a name");
        const char *f = lua_tostring(L, -2);
        if (strcmp(f, "dir") == 0) b->dir = static_cast<uint8_t>(pick_name(L, f, dir_names));
        else if (strcmp(f, "width") == 0) wk = pick_name(L, f, size_names);
        else if (strcmp(f, "height") == 0) hk = pick_name(L, f, size_names);
        else if (strcmp(f, "w") == 0) b->w = whole_field(L, f);
        else if (strcmp(f, "h") == 0) b->h = whole_field(L, f);
        else if (strcmp(f, "gap") == 0) b->gap = whole_field(L, f);
        else if (strcmp(f, "align_x") == 0) b->align_x = static_cast<uint8_t>(pick_name(L, f, align_names));
        else if (strcmp(f, "align_y") == 0) b->align_y = static_cast<uint8_t>(pick_name(L, f, align_names));
        else if (strcmp(f, "float") == 0) b->floating = static_cast<uint8_t>(pick_name(L, f, float_names));
        else if (strcmp(f, "ax") == 0) ax = pick_name(L, f, ax_names);
        else if (strcmp(f, "ay") == 0) ay = pick_name(L, f, ay_names);
        else if (strcmp(f, "fx") == 0) b->fx = whole_field(L, f);
        else if (strcmp(f, "fy") == 0) b->fy = whole_field(L, f);
        else if (strcmp(f, "dx") == 0) b->dx = whole_field(L, f);
        else if (strcmp(f, "dy") == 0) b->dy = whole_field(L, f);
        else if (strcmp(f, "scroll") == 0) b->scroll = whole_field(L, f);
        else if (strcmp(f, "share") == 0) b->share = static_cast<uint8_t>(whole_field(L, f));
        else if (strcmp(f, "clip") == 0) b->clip = lua_toboolean(L, -1) ? 1 : 0;
        else if (strcmp(f, "pad") == 0) {
            if (lua_istable(L, -1)) {
                for (int k = 0; k < 4; k++) {
                    lua_rawgeti(L, -1, k + 1);
                    // Missing entries of a pad table become 0, so {4, 0, 2} gives 4, 0, 2, 0; a
                    // plain number sets all four sides.
                    b->pad[k] = lua_isnil(L, -1) ? 0 : whole_field(L, "pad");
                    lua_pop(L, 1);
                }
            } else {
                const int16_t p = whole_field(L, f);
                for (int16_t &v : b->pad) v = p;
            }
        } else {
            luaL_error(L, "ui box: no field %s", f);
        }
        // Drops the value but keeps the key, which lua_next needs to find the following field.
        lua_pop(L, 1);
    }
    // Packs the two anchor positions into 0 to 8: left top is 0, centre centre is 1 + 3 * 1 = 4
    // and right bottom is 2 + 3 * 2 = 8.
    b->anchor = static_cast<uint8_t>(ax + 3 * ay);
    b->size = tarn_ui_sizes(static_cast<uint8_t>(wk), static_cast<uint8_t>(hk));
}

int open_box(lua_State *L, bool leaf) {
    need_row(L);
    style_current &c = g_style_row;
    tarn_ui_box b;
    read_box(L, 1, &b);
    // Arguments 2 and 3 win over w and h in the table, so one table can serve boxes of different
    // sizes.
    if (!lua_isnoneornil(L, 2)) b.w = static_cast<int16_t>(arg_int(L, 2));
    if (!lua_isnoneornil(L, 3)) b.h = static_cast<int16_t>(arg_int(L, 3));
    // A finished layout stays readable through ui.box until this point; from here the box array is
    // reused and ui.box refuses until the next ui.layout.
    if (c.laid) {
        tarn_ui_tree_begin(&c.tree, c.boxes, STYLE_BOXES);
        c.laid = 0;
        c.open = 0;
    }
    if (c.tree.count >= STYLE_BOXES) return luaL_error(L, "ui.open: more than %d boxes", STYLE_BOXES);
    const int i = leaf ? tarn_ui_leaf(&c.tree, &b) : tarn_ui_open(&c.tree, &b);
    // A leaf is not counted, so it takes no ui.close.
    if (!leaf) c.open++;
    lua_pushinteger(L, i);
    return 1;
}

int ui_open(lua_State *L) { return open_box(L, false); }
int ui_leaf(lua_State *L) { return open_box(L, true); }

int ui_close(lua_State *L) {
    need_row(L);
    style_current &c = g_style_row;
    if (c.open < 1 || c.laid) return luaL_argerror(L, 1, "no box open");
    tarn_ui_close(&c.tree);
    c.open--;
    return 0;
}

int ui_layout(lua_State *L) {
    need_row(L);
    style_current &c = g_style_row;
    int32_t r[4];
    read_ints(L, 1, 4, r);
    // Each ui.open needs its ui.close before the tree can be run.
    if (c.open > 0) return luaL_argerror(L, 1, "a box is still open");
    const int ok = tarn_ui_tree_run(&c.tree, r[0], r[1], r[2], r[3]);
    // Set whatever the run returned, so a style learns of a failed run from the boolean alone.
    c.laid = 1;
    lua_pushboolean(L, ok);
    return 1;
}

int ui_box(lua_State *L) {
    need_row(L);
    const style_current &c = g_style_row;
    const int32_t i = arg_int(L, 1);
    if (!c.laid || i < 0 || i >= c.tree.count) return luaL_argerror(L, 1, "no such box laid out");
    const tarn_ui_box &b = c.boxes[i];
    lua_pushinteger(L, b.px);
    lua_pushinteger(L, b.py);
    lua_pushinteger(L, b.pw);
    lua_pushinteger(L, b.ph);
    return 4;
}

constexpr tarn_api_reg rows[] = {
    {"ui", "look", ui_look}, {"ui", "has", ui_has}, {"ui", "sprite", ui_sprite}, {"ui", "pieces", ui_pieces},
    {"ui", "picture", ui_picture}, {"ui", "fill", ui_fill}, {"ui", "pill", ui_pill},
    {"ui", "section", ui_section}, {"ui", "text", ui_text}, {"ui", "width", ui_width}, {"ui", "cell", ui_cell},
    {"ui", "fit", ui_fit}, {"ui", "tick", ui_tick}, {"ui", "icon", ui_icon}, {"ui", "tap_choice", ui_tap_choice},
    {"ui", "tap_button", ui_tap_button}, {"ui", "tap_slider", ui_tap_slider}, {"ui", "tap_row", ui_tap_row},
    {"ui", "clip", ui_clip}, {"ui", "tap_swipe", ui_tap_swipe}, {"ui", "role", ui_role}, {"ui", "open", ui_open},
    {"ui", "close", ui_close}, {"ui", "leaf", ui_leaf}, {"ui", "layout", ui_layout}, {"ui", "box", ui_box},
};

void perform_values(int type, const int32_t *in, int n, const char *text) {
    // Unfilled places are zero, so each case may read its fixed number of values even if the op
    // holds fewer.
    int32_t v[16] = {};
    for (int k = 0; k < n && k < 16; k++) v[k] = in[k];
    switch (type) {
    case STYLE_SPRITE: tarn_lst_sprite(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]); break;
    case STYLE_PIECES: tarn_lst_pieces(text, v[0], v[1]); break;
    case STYLE_PICTURE: tarn_lst_picture(v[0], v[1], v[2], v[3]); break;
    case STYLE_FILL: tarn_lst_fill(v[0], v[1], v[2], v[3], static_cast<uint32_t>(v[4])); break;
    case STYLE_PILL: tarn_lst_pill(v[0], v[1], v[2], v[3], static_cast<uint32_t>(v[4])); break;
    case STYLE_SECTION: tarn_lst_section(v[0], v[1], v[2], v[3]); break;
    case STYLE_TEXT: tarn_lst_text(text, v[0], v[1], v[2], v[3]); break;
    case STYLE_ICON: tarn_lst_icon(v[0], v[1], v[2]); break;
    case STYLE_TAP_CHOICE: tarn_lst_tap_choice(v[0], v[1], v[2], v[3], v[4]); break;
    case STYLE_TAP_BUTTON: tarn_lst_tap_button(v[0], v[1], v[2], v[3], v[4]); break;
    case STYLE_TAP_SLIDER: tarn_lst_tap_slider(v[0], v[1], v[2], v[3], v[4]); break;
    case STYLE_TAP_ROW: tarn_lst_tap_row(v[0], v[1], v[2], v[3]); break;
    case STYLE_TAP_SWIPE: tarn_lst_tap_swipe(v[0], v[1], v[2], v[3]); break;
    // The kind is the one current when the op is performed, not when it was recorded.
    case STYLE_ROLE: tarn_ui_set_role(g_style_row.kind, text, v[0], v[1]); break;
    case STYLE_CLIP: tarn_lst_clip_x(v[0], v[1]); break;
    default: break;
    }
}

// Performs every drawing recorded so far and empties the buffer.
void flush(style_ops *ops) {
    // Each op's length comes from its own header. Recorded questions are stepped over, since
    // style_perform returns at once for them.
    for (int at = 0; at < ops->n; at += style_op_words(ops->w[at])) style_perform(&ops->w[at], 0);
    ops->n = 0;
    ops->complete = 0;
}

}  // namespace

// The header holds the type in bits 0 to 7, the integer count in bits 8 to 15 and the text length
// in words above that. A ui.text op for "Save" has 4 integers and 2 text words, so 1 + 4 + 2 = 7
// words.
int style_op_words(uint32_t header) { return 1 + static_cast<int>((header >> 8) & 0xFF) + static_cast<int>(header >> 16); }

// Bit k marks recorded integer k, counted from 0, as one that style_perform shifts by dy. The bits
// must follow the argument order used in perform_values; types that give 0, such as clip and role,
// are replayed unshifted.
uint32_t style_y_args(int type) {
    switch (type) {
    case STYLE_SPRITE: return 1u << 4;
    case STYLE_PIECES: case STYLE_FILL: case STYLE_PILL: case STYLE_SECTION: case STYLE_TEXT: return 1u << 1;
    case STYLE_PICTURE: return 1u << 3;
    case STYLE_ICON: return 1u << 2;
    case STYLE_TAP_CHOICE: case STYLE_TAP_BUTTON: return 1u << 2 | 1u << 4;
    case STYLE_TAP_SLIDER: return 1u << 2 | 1u << 3;
    case STYLE_TAP_ROW: case STYLE_TAP_SWIPE: return 1u << 1 | 1u << 3;
    default: return 0;
    }
}

void style_note(int type, const int32_t *ints, int n, const char *text) {
    style_ops *ops = g_style_row.ops;
    const size_t len = text ? strlen(text) + 1 : 0;
    // The length includes the terminator and is rounded up to whole words: "Save" is 5 bytes and
    // takes 2. An empty text takes 1 word and a null one none.
    const int text_words = static_cast<int>((len + 3) / 4);
    const int need = 1 + n + text_words;
    // Types below STYLE_SPRITE are questions and the rest drawings; style_perform relies on the
    // same order.
    const bool drawing = type >= STYLE_SPRITE;
    if (!ops) return;
    auto put = [&](uint32_t *w) {
        w[0] = static_cast<uint32_t>(type) | static_cast<uint32_t>(n) << 8 | static_cast<uint32_t>(text_words) << 16;
        for (int k = 0; k < n; k++) w[1 + k] = static_cast<uint32_t>(ints[k]);
        if (text_words) {
            // Clearing first gives the padding after the terminator a fixed value.
            memset(&w[1 + n], 0, static_cast<size_t>(text_words) * 4);
            memcpy(&w[1 + n], text, len);
        }
    };
    if (len <= STYLE_TEXT_MAX && ops->n + need <= STYLE_OP_WORDS) {
        put(&ops->w[ops->n]);
        ops->n += need;
        return;
    }
    // Older drawings must go out before the new op is stored at the start or drawn directly, or
    // the row would be painted in the wrong order.
    flush(ops);
    if (len <= STYLE_TEXT_MAX && need <= STYLE_OP_WORDS) {
        put(&ops->w[0]);
        ops->n = need;
        return;
    }
    // Too large for any buffer: a drawing is carried out at once, a question dropped.
    if (drawing) perform_values(type, ints, n, text ? text : "");
}

void style_perform(const uint32_t *op, int dy) {
    const int type = static_cast<int>(op[0] & 0xFF), n = static_cast<int>((op[0] >> 8) & 0xFF);
    if (type < STYLE_SPRITE) return;
    int32_t v[16] = {};
    const uint32_t ys = style_y_args(type);
    // Shifts just the marked integers: a fill recorded with 40 as integer 1 and replayed with dy
    // 16 uses 56, its other values unchanged. The op itself is not altered, so it can be replayed
    // again with another dy.
    for (int k = 0; k < n && k < 16; k++) v[k] = static_cast<int32_t>(op[1 + k]) + ((ys >> k & 1) ? dy : 0);
    // The text lies directly behind the integers with its terminator, so it is read in place
    // without a copy.
    const char *text = (op[0] >> 16) ? reinterpret_cast<const char *>(&op[1 + n]) : "";
    perform_values(type, v, n, text);
}

void tarn_ui_api_install(lua_State *L) {
    if (!L) return;
    tarn_api_register(L, rows, static_cast<int>(sizeof rows / sizeof rows[0]));
}
