/*
 * Drives a menu of game options in which a screen deals only in row ids and list positions, while
 * the stored settings keep values of their own. A constant table indexed by id gives a row its
 * length, getter, setter, labels and order list, or hooks that replace them where the list is
 * worked out at run time. Stepping ties the calls together: it reads the position, walks to the
 * next allowed one, stores it and compares the shown text. Hiding and locking are separate
 * questions for the caller, since storing a position checks only the row's allows rule. Both
 * tables and the switches use literal ids, so row order must agree across all of them.
 */
#include "frontend/options.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "settings/input_map.h"
#include "frontend/page_values.h"
#include "ui/pad_icons.h"
#include "settings/settings.h"
#include "format/asset_lang.h"
#include "game/edition.h"
#include "game/rebind.h"
#include "script/pages.h"

namespace {

typedef int (*getter_fn)(const tarn_settings *);
typedef void (*setter_fn)(tarn_settings *, int);
typedef int (*allows_fn)(const tarn_option_ctx *, int position);
typedef int (*count_fn)(const tarn_option_ctx *);
typedef int (*get_fn)(const tarn_option_ctx *);
typedef void (*set_fn)(const tarn_option_ctx *, int position);
// A position of -1 asks for the value in force now. Other positions ask for the text of an entry
// that may not be chosen.
typedef int (*text_fn)(const tarn_option_ctx *, int id, int position, char *buffer, size_t size);

// The hooks win over the plain fields: a count_hook replaces count, a get_hook replaces getter and
// order, a set_hook replaces setter, and a text_hook replaces labels. A row may mix the two, as
// the preset row does with a plain getter and a set_hook.
struct option_row {
    int32_t count;
    uint8_t is_number;
    getter_fn getter;
    setter_fn setter;
    const char *const *labels;  // one text key per menu position
    const int32_t *order;       // the stored value of each menu position
    allows_fn allows;
    count_fn count_hook;
    get_fn get_hook;
    set_fn set_hook;
    text_fn text_hook;
};

// Also bounds the comparison in tarn_option_step: texts that differ only after their first 63
// characters count as equal there.
constexpr int TEXT_BEFORE = 64;
constexpr int MAX_SIZES = 64;
constexpr int MAX_RATES = 16;

// Bounded formatting into the caller's buffer; answers the length actually written.
int put(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The length is measured after the write because vsnprintf returns the length it wanted, not what
// fitted. With size 4, "1920X1080" is cut to "192" and the answer is 3, where vsnprintf says 9.
// The result is therefore at most size - 1, which rate_text relies on when it appends.
int put(char *buffer, size_t size, const char *format, ...) {
    if (!buffer || size == 0) return 0;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, size, format, args);
    va_end(args);
    return (int)strlen(buffer);
}

// The translated text goes through "%s", so a percent sign in it is printed and not read as a
// format.
int put_text(char *buffer, size_t size, const char *key) { return put(buffer, size, "%s", tarn_text(key)); }

// Edits go to c->settings. The live settings, when the context has them, answer what the displays
// are doing now; without them the edited ones stand in.
const tarn_settings *live_of(const tarn_option_ctx *c) { return c->live ? c->live : c->settings; }

bool valid(int id) { return id >= 0 && id < TARN_OPTIONS; }
bool is_face(int id) { return id >= TARN_OPTION_FIRST_FACE && id < TARN_OPTION_FIRST_FACE + 3; }

// ---- pad faces of the three-button binding ----

struct face {
    const char *key;
    int32_t bit;
};
// The index is both the menu position and the icon letter: tarn_option_text writes 'A' plus this
// index, so reordering the entries changes the icons as well as the list.
constexpr face faces[4] = {
    {"settings.bottom", 0x100}, {"settings.right", 0x200}, {"settings.left", 0x400}, {"settings.top", 0x800}};

// Wants an exact match, so an empty mask or one with two bits set gives -1, which is shown as "-".
int face_of(int32_t mask) {
    for (int i = 0; i < 4; i++)
        if (faces[i].bit == mask) return i;
    return -1;
}

// ---- window size: the list runs backwards, so that position 0 is the largest size ----

int window_list(const tarn_option_ctx *c, tarn_size *out) {
    int n = tarn_settings_window_choices(c->settings, out, MAX_SIZES);
    return n < 2 ? 0 : n;
}
int window_count(const tarn_option_ctx *c) {
    tarn_size l[MAX_SIZES];
    return window_list(c, l);
}
int window_get(const tarn_option_ctx *c) {
    tarn_size l[MAX_SIZES];
    int n = window_list(c, l);
    if (n == 0) return -1;
    int w, h;
    tarn_settings_window_size(c->settings, &w, &h);
    // List index i becomes position n - 1 - i: with five sizes, index 1 is position 3. A size that
    // is not in the list falls to n - 1, the first list entry and the last position.
    for (int i = 0; i < n; i++)
        if (l[i].width == w && l[i].height == h) return n - 1 - i;
    return n - 1;
}
void window_set(const tarn_option_ctx *c, int p) {
    tarn_size l[MAX_SIZES];
    int n = window_list(c, l);
    if (p >= 0 && p < n) tarn_settings_set_window_size(c->settings, l[n - 1 - p].width, l[n - 1 - p].height);
}
int window_text(const tarn_option_ctx *c, int, int p, char *b, size_t size) {
    int w, h;
    // The current size comes straight from the settings, so it is shown even when it is not in the
    // list or the list is empty.
    if (p < 0) {
        tarn_settings_window_size(c->settings, &w, &h);
    } else {
        tarn_size l[MAX_SIZES];
        int n = window_list(c, l);
        if (p >= n) return put(b, size, "%s", "");
        w = l[n - 1 - p].width;
        h = l[n - 1 - p].height;
    }
    return put(b, size, "%dX%d", w, h);
}

// The stored value a position stands for (the current one for -1), by the row's order list.
int stored_at(const tarn_option_ctx *c, const option_row &r, int p);

// Declared early because the table needs their addresses, while their bodies read the table for
// the row's order list and so must follow it.
int aspect_text(const tarn_option_ctx *c, int id, int p, char *b, size_t size);
int depth_text(const tarn_option_ctx *c, int id, int p, char *b, size_t size);
int confirm_text(const tarn_option_ctx *c, int id, int p, char *b, size_t size);

// ---- frame rate ----

int rate_list(const tarn_option_ctx *c, int32_t *out) { return tarn_settings_rate_choices(c->settings, out, MAX_RATES); }
int rate_count(const tarn_option_ctx *c) {
    int32_t l[MAX_RATES];
    return rate_list(c, l);
}
int rate_get(const tarn_option_ctx *c) {
    int32_t l[MAX_RATES];
    int n = rate_list(c, l);
    int hz = tarn_settings_render_hz(c->settings);
    for (int i = 0; i < n; i++)
        if (l[i] == hz) return i;
    // A rate that is no longer offered reads as the first entry, so stepping still has a place to
    // start.
    return 0;
}
void rate_set(const tarn_option_ctx *c, int p) {
    int32_t l[MAX_RATES];
    int n = rate_list(c, l);
    if (p < 0 || p >= n) return;
    tarn_settings_set_render_rate(c->settings, l[p]);
    // Must follow the line above, since it reads the new rate back. The lock ends up on exactly
    // when that rate equals the region's own: 60 read back in a 50 Hz region turns it off.
    tarn_settings_set_lock_rate(c->settings, tarn_settings_render_hz(c->settings) == tarn_region_hz());
}
int rate_text(const tarn_option_ctx *c, int, int p, char *b, size_t size) {
    int hz;
    if (p < 0) {
        hz = tarn_settings_render_hz(c->settings);
    } else {
        int32_t l[MAX_RATES];
        if (p >= rate_list(c, l)) return put(b, size, "%s", "");
        hz = l[p];
    }
    int edition = tarn_region_hz();
    int n;
    // A rate of 0 stands for no limit and must be tested first, or it would be printed as the
    // number 0.
    if (hz == 0)
        n = put_text(b, size, "settings.max");
    else if (hz == edition)
        n = put(b, size, "%d (%s)", hz, tarn_text(tarn_region_get() == TARN_REGION_PAL ? "settings.pal" : "settings.ntsc"));
    else
        n = put(b, size, "%d", hz);
    // Only the current value gets the suffix; list entries do not. A rate of 144 with the lock on
    // and a region rate of 60 reads "144 (LOCKED 60)". At least one byte is left for the appended
    // text, since put never answers more than size - 1.
    if (p < 0 && tarn_settings_lock_rate(c->settings) && hz != edition)
        n += put(b + n, size - (size_t)n, " (LOCKED %d)", edition);
    return n;
}

// ---- render resolution ----

bool phone_own_screen(const tarn_settings *s) { return tarn_settings_phone(s) && tarn_settings_output(s) != 2; }
bool hardware_renderer(const tarn_settings *s) {
    int r = tarn_settings_renderer(s);
    return r == TARN_RENDERER_OPENGL || r == TARN_RENDERER_VULKAN;
}

// The count also tells the other hooks which scheme is in force. Four positions are match
// multiples 0 to 3. Nine are the stored scales 0 to 8, where 0 matches the output. Two are the
// scales 1 and 2, so there the position is the scale less one.
int res_count(const tarn_option_ctx *c) {
    const tarn_settings *s = c->settings;
    if (phone_own_screen(s)) return 4;
    return tarn_settings_preset(s) == TARN_PRESET_PS1_CUSTOM || !hardware_renderer(s) ? 2 : 9;
}
int res_get(const tarn_option_ctx *c) {
    const tarn_settings *s = c->settings;
    if (phone_own_screen(s)) return tarn_settings_match_times(s);
    if (res_count(c) == 9) return tarn_settings_render_scale(s);
    if (tarn_settings_preset(s) == TARN_PRESET_PS1_CUSTOM) return tarn_settings_render_scale(s) >= 2 ? 1 : 0;
    // Without a hardware renderer the row follows the scale really drawn, not the stored one.
    // Anything but 1 is folded into the second position, including 0, which stands for matching
    // the output.
    int drawn = tarn_settings_drawn_render_scale(s);
    return drawn == 0 || drawn >= 2 ? 1 : 0;
}
void res_set(const tarn_option_ctx *c, int p) {
    tarn_settings *s = c->settings;
    if (phone_own_screen(s))
        tarn_settings_set_match_times(s, p);
    else
        tarn_settings_set_render_scale(s, res_count(c) == 9 ? p : p + 1);
}
int res_text(const tarn_option_ctx *c, int, int p, char *b, size_t size) {
    const tarn_settings *s = c->settings;
    int scale, m;
    if (phone_own_screen(s)) {
        scale = 0;
        m = p < 0 ? res_get(c) : p;
    } else if (p < 0) {
        // The current text shows what is drawn, which can differ from the stored scale; entries of
        // the list are worked out from the position alone.
        scale = tarn_settings_drawn_render_scale(s);
        m = tarn_settings_drawn_match_times(s);
    } else {
        scale = res_count(c) == 2 ? p + 1 : p;
        m = 1;
    }
    // Scale 0 means matching, and then m decides: 0 is automatic, 1 a plain match, and 3 adds "3X"
    // to the word. Outside the phone case a listed position has m = 1, so position 0 of nine reads
    // as a plain match.
    if (scale != 0) return put(b, size, "PS1 %dX", scale);
    if (m == 0) return put(b, size, "%s %d", tarn_text("settings.auto"), 1440);
    if (m == 1) return put_text(b, size, "settings.match");
    return put(b, size, "%s %dX", tarn_text("settings.match"), m);
}

// ---- controller icons ----

const char *brand_key_at(int p) {
    if (p == 0) return "auto";
    if (p == 1) return "original";
    return tarn_padicons_brand_key(p - 2);
}
int brand_count(const tarn_option_ctx *) { return tarn_padicons_brands() + 2; }
int brand_get(const tarn_option_ctx *c) {
    const char *now = tarn_settings_icon_brand(c->settings);
    int n = brand_count(c);
    // The brand is stored by key, not by number, so the choice survives a change in the order of
    // the brands. A missing or unknown key reads as automatic.
    for (int p = 0; now && p < n; p++) {
        const char *k = brand_key_at(p);
        if (k && strcmp(k, now) == 0) return p;
    }
    return 0;
}
void brand_set(const tarn_option_ctx *c, int p) {
    const char *k = brand_key_at(p);
    if (k) tarn_settings_set_icon_brand(c->settings, k);
}
int brand_text(const tarn_option_ctx *c, int, int p, char *b, size_t size) {
    if (p < 0) p = brand_get(c);
    if (p == 0) return put_text(b, size, "settings.auto");
    if (p == 1) return put_text(b, size, "settings.original");
    const char *name = tarn_padicons_brand_name(p - 2);
    return put(b, size, "%s", name ? name : "");
}

int current_brand(const tarn_settings *s) { return tarn_padicons_brand_find(tarn_settings_icon_brand(s)); }
int layout_count(const tarn_option_ctx *c) {
    int brand = current_brand(c->settings);
    return brand < 0 ? 0 : tarn_padicons_layouts(brand);
}
int layout_get(const tarn_option_ctx *c) {
    int brand = current_brand(c->settings);
    // Compares with the layout the icons resolve to now, not with a saved choice, so the row shows
    // the one in use. If the brand does not list that layout, the first position is given.
    int now = tarn_padicons_resolve_now(c->settings).layout;
    int n = layout_count(c);
    for (int p = 0; p < n; p++)
        if (tarn_padicons_layout_at(brand, p) == now) return p;
    return 0;
}
void layout_set(const tarn_option_ctx *c, int p) {
    int brand = current_brand(c->settings);
    int layout = tarn_padicons_layout_at(brand, p);
    const char *key = tarn_padicons_layout_key(layout);
    // The layout is saved under the brand's key, so it belongs to that brand and is not one
    // setting for all of them. A position the brand does not have stores nothing.
    if (brand >= 0 && layout >= 0 && key)
        tarn_settings_set_icon_layout(c->settings, tarn_padicons_brand_key(brand), key);
}
int layout_text(const tarn_option_ctx *c, int, int p, char *b, size_t size) {
    int layout;
    if (p < 0) {
        tarn_icon_scheme now = tarn_padicons_resolve_now(c->settings);
        // Glyphs and keycaps have no layout to name, so they are answered before the layout name
        // is looked up.
        if (now.kind == TARN_ICONS_GLYPHS) return put_text(b, size, "settings.original");
        if (now.kind == TARN_ICONS_KEYCAPS) return put_text(b, size, "settings.keyboard");
        layout = now.layout;
    } else {
        layout = tarn_padicons_layout_at(current_brand(c->settings), p);
    }
    const char *name = tarn_padicons_layout_name(layout);
    return put(b, size, "%s", name ? name : "");
}

// The row has no order list, so the stored value is itself the position and must be reduced to 0
// or 1.
int icon_text_get(const tarn_settings *s) { return tarn_settings_icon_text(s) ? 1 : 0; }
void icon_text_set(tarn_settings *s, int v) { tarn_settings_set_icon_text(s, v != 0); }

// Neither the original glyphs nor a brand the icon tables know: the automatic choice.
bool brand_automatic(const tarn_settings *s) {
    const char *b = tarn_settings_icon_brand(s);
    return !(b && strcmp(b, "original") == 0) && current_brand(s) < 0;
}

// ---- output resolution ----

int output_count(const tarn_option_ctx *c) {
    tarn_size l[MAX_SIZES];
    return tarn_settings_window_choices(c->settings, l, MAX_SIZES) + 1;
}
int output_get(const tarn_option_ctx *c) {
    tarn_size l[MAX_SIZES];
    int n = tarn_settings_window_choices(c->settings, l, MAX_SIZES);
    int w, h;
    tarn_settings_output_res(c->settings, &w, &h);
    for (int i = 0; i < n; i++)
        if (l[i].width == w && l[i].height == h) return i + 1;
    // The automatic choice is stored as 0 by 0, which matches no listed size and so lands here. A
    // stored size that is no longer offered reads the same way.
    return 0;
}
void output_set(const tarn_option_ctx *c, int p) {
    tarn_size l[MAX_SIZES];
    int n = tarn_settings_window_choices(c->settings, l, MAX_SIZES);
    if (p == 0)
        tarn_settings_set_output_res(c->settings, 0, 0);
    else if (p > 0 && p <= n)
        tarn_settings_set_output_res(c->settings, l[p - 1].width, l[p - 1].height);
}
int output_text(const tarn_option_ctx *c, int, int p, char *b, size_t size) {
    int w = 0, h = 0;
    if (p < 0) {
        tarn_settings_output_res(c->settings, &w, &h);
    } else if (p > 0) {
        tarn_size l[MAX_SIZES];
        int n = tarn_settings_window_choices(c->settings, l, MAX_SIZES);
        if (p <= n) {
            w = l[p - 1].width;
            h = l[p - 1].height;
        }
    }
    // Width and height still at 0 mean position 0, a position past the list or a stored automatic
    // choice; all three print as automatic.
    if (w > 0 && h > 0) return put(b, size, "%dX%d", w, h);
    return put_text(b, size, "settings.auto");
}

// ---- small hooks ----

int renderer_allows(const tarn_option_ctx *c, int p) { return !(p == 0 && tarn_settings_mobile(c->settings)); }
// Refuses "hide" on a phone held in portrait (orientation 1), so stepping goes past it there.
int touch_allows(const tarn_option_ctx *c, int p) {
    return !(p == 2 && tarn_settings_phone(c->settings) && tarn_settings_orientation(c->settings) == 1);
}
// Position 5 is allowed in every region; the others depend on the region's languages.
int language_allows(const tarn_option_ctx *, int p) { return p == 5 || tarn_region_has_lang(p); }
int language_text(const tarn_option_ctx *c, int, int p, char *b, size_t size) {
    const char *name = tarn_lang_name(p < 0 ? tarn_settings_language(c->settings) : p);
    return put(b, size, "%s", name ? name : "");
}
int disc_text(const tarn_option_ctx *, int, int, char *b, size_t size) {
    const char *name = tarn_region_detected() ? tarn_region_name(tarn_region_get()) : nullptr;
    return put(b, size, "%s", name ? name : "-");
}
// Reads as 0 whatever was stored. Stepping in either direction therefore lands on position 1 and
// hands 1 to the setter.
int tools_get(const tarn_settings *) { return 0; }
int error_line_get(const tarn_settings *s) { return tarn_error_line_on(s); }
int versus_unlock_get(const tarn_settings *s) { return tarn_versus_unlocked(s); }

// ---- graphics preset ----

int preset_members_listed(const tarn_settings *s, bool ps1);
// Position 4 (custom) is offered only if some row of the preset group would be visible. On a phone
// with output 2 the resolution row alone is enough. Position 1 (PS1 custom) is refused on phones.
int preset_allows(const tarn_option_ctx *c, int p) {
    if (p == 4) return preset_members_listed(c->settings, false);
    if (p == 1) return !tarn_settings_phone(c->settings) && preset_members_listed(c->settings, true);
    return 1;
}
// Menu order differs from stored order: position 1, PS1 custom, is stored as 4, and position 4,
// custom, as 1. The labels in l_preset follow the menu order.
constexpr int32_t preset_order[5] = {0, 4, 3, 2, 1};
void preset_set(const tarn_option_ctx *c, int p) {
    // The preset has its own setter call because it also needs the context's preset_base, which a
    // plain setter does not receive.
    if (p >= 0 && p < 5) tarn_settings_choose_preset(c->settings, c->preset_base, preset_order[p]);
}

// ---- the table ----

#define L(name) "settings." name
const char *const l_preset[] = {L("ps1_original"), L("ps1_custom"), L("performance"), L("enhanced"), L("custom")};
const char *const l_window_type[] = {L("windowed"), L("borderless"), L("fullscreen")};
const char *const l_off_on[] = {L("off"), L("on")};
const char *const l_render_aspect[] = {L("widescreen"), L("4_3_original")};
const char *const l_renderer[] = {L("software"), L("opengl"), L("vulkan")};
const char *const l_filter[] = {L("nearest"), L("linear")};
const char *const l_fit[] = {L("fit"), L("stretch")};
const char *const l_precision[] = {L("ps1_wobble"), L("precise")};
const char *const l_texturing[] = {L("off_ps1"), L("on")};
const char *const l_colour[] = {L("24_bit"), L("15_bit_ps1")};
const char *const l_lighting[] = {L("original"), L("light_soft"), L("off")};
const char *const l_original_off[] = {L("original"), L("off")};
const char *const l_touch[] = {L("auto"), L("show"), L("hide")};
const char *const l_edit[] = {L("edit")};
const char *const l_lettering[] = {L("original"), L("custom")};
const char *const l_orientation[] = {L("landscape"), L("portrait")};
const char *const l_display_out[] = {L("mirror"), L("extend")};
const char *const l_pick[] = {L("pick")};
#undef L

// Order lists must have as many entries as the row's count, since both lookups index them by
// position. Here OpenGL, position 1, is stored as 2 and Vulkan as 3.
constexpr int32_t o_renderer[] = {0, 2, 3};
constexpr int32_t o_zero_two[] = {0, 2};
constexpr int32_t o_lighting[] = {0, 2, 1};
// Looks like no order at all, yet it matters: a stored value outside the list makes
// tarn_option_get answer -1, where a row without a list would hand the value back as a position.
constexpr int32_t o_zero_one[] = {0, 1};
constexpr int32_t o_one_zero[] = {1, 0};
constexpr int32_t o_poses[] = {-1, 0, 1};

// With no order list the position is the stored value, so such a setting must run from 0 to count
// - 1.
constexpr option_row plain(int32_t count, getter_fn g, setter_fn s, const char *const *labels = nullptr,
                           const int32_t *order = nullptr) {
    return {count, 0, g, s, labels, order, nullptr, nullptr, nullptr, nullptr, nullptr};
}
constexpr option_row with_allows(option_row r, allows_fn a) {
    r.allows = a;
    return r;
}
constexpr option_row with_text(option_row r, text_fn t) {
    r.text_hook = t;
    return r;
}
// The getter stays null, so stored_at answers -1 for the current value of these rows. Their text
// hooks read the settings themselves.
constexpr option_row hooked(count_fn n, get_fn g, set_fn s, text_fn t) {
    return {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, n, g, s, t};
}
// The count stays 0, so stepping does nothing on these rows; tarn_option_set takes the raw number
// in place of a position.
constexpr option_row number(getter_fn g, setter_fn s) {
    return {0, 1, g, s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}
// A count of 0 means there is nothing to step or set, but tarn_option_text still prints the first
// label.
constexpr option_row action_row(const char *const *labels) {
    return {0, 0, nullptr, nullptr, labels, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}
constexpr option_row none() { return {}; }

// Expands to two fields, getter then setter, so it fills exactly those two places in a row or a
// helper's arguments.
#define S(name) tarn_settings_##name, tarn_settings_set_##name
// The index is the option id. Inserting or moving a row shifts the ids after it, so the label
// keys, the stage, hidden, lock and preset-group tests, and the first-action and first-face
// constants must move with it.
const option_row options[TARN_OPTIONS] = {
    // 0 graphics preset
    {5, 0, tarn_settings_preset, nullptr, l_preset, preset_order, preset_allows, nullptr, nullptr, preset_set,
     nullptr},
    plain(3, S(window_type), l_window_type),
    hooked(window_count, window_get, window_set, window_text),
    with_text(plain(5, S(display_aspect)), aspect_text),
    hooked(rate_count, rate_get, rate_set, rate_text),
    plain(2, S(vsync), l_off_on),
    hooked(res_count, res_get, res_set, res_text),
    plain(2, S(aspect), l_render_aspect),
    with_allows(plain(3, S(renderer), l_renderer, o_renderer), renderer_allows),
    plain(2, S(filter), l_filter),
    // 10
    plain(2, S(present_mode), l_fit, o_zero_two),
    plain(2, S(projection), l_precision),
    plain(2, S(texturing), l_texturing),
    with_text(plain(2, S(depth), nullptr, o_zero_two), depth_text),
    plain(2, S(ps1_colour), l_colour),
    plain(3, S(lighting), l_lighting, o_lighting),
    plain(2, S(fog), l_original_off),
    plain(2, S(dither), l_off_on),
    hooked(brand_count, brand_get, brand_set, brand_text),
    hooked(layout_count, layout_get, layout_set, layout_text),
    // 20
    plain(2, icon_text_get, icon_text_set, l_off_on),
    plain(2, S(show_hud), l_off_on),
    plain(2, S(show_score), l_off_on),
    plain(2, S(show_fps), l_off_on),
    with_allows(plain(3, S(touch_buttons), l_touch), touch_allows),
    action_row(l_edit),
    with_text(plain(2, S(menu_confirm), nullptr, o_zero_one), confirm_text),
    plain(2, S(menu_lettering), l_lettering),
    plain(2, S(bg_active), l_off_on),
    plain(2, S(bg_mute), l_off_on),
    // 30
    plain(2, S(show_logos), l_off_on),
    plain(2, S(show_intro), l_off_on),
    plain(2, S(announce), nullptr, o_one_zero),
    plain(2, S(orientation), l_orientation),
    plain(2, S(display_out), l_display_out),
    hooked(output_count, output_get, output_set, output_text),
    action_row(l_pick),
    {0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, disc_text},
    {6, 0, S(language), nullptr, nullptr, language_allows, nullptr, nullptr, nullptr, language_text},
    // 39..58 input actions, 59..61 pad faces: handled before the table is consulted
    none(), none(), none(), none(), none(), none(), none(), none(), none(), none(), none(), none(), none(),
    none(), none(), none(), none(), none(), none(), none(), none(), none(), none(),
    // 62
    plain(3, S(difficulty)),
    plain(2, S(show_prompt), nullptr, o_one_zero),
    plain(3, tarn_settings_intro_poses_choice, tarn_settings_set_intro_poses, nullptr, o_poses),
    plain(6, S(press_early)),
    plain(3, S(dancer_roam)),
    plain(2, S(fever_skip)),
    plain(2, S(loss_countdown)),
    plain(2, S(entered_steps)),
    // 70
    plain(2, S(attack_button)),
    number(S(music_volume)),
    number(S(sfx_volume)),
    number(S(bt_delay)),
    plain(2, S(mono)),
    plain(2, S(alt_song)),
    plain(2, tools_get, tarn_settings_set_debug_tools),
    plain(2, error_line_get, tarn_settings_set_error_line),
    plain(2, versus_unlock_get, tarn_settings_set_versus_unlock),
};
#undef S

// Runs parallel to the options table. The part after the dot is also the name tarn_option_find
// looks up, so changing a key changes that name.
const char *const row_label_id[TARN_OPTIONS] = {
    "settings.graphics_type", "settings.window_type", "settings.window_resolution", "settings.display_aspect",
    "settings.frame_rate", "settings.vsync", "settings.render_resolution", "settings.render_aspect",
    "settings.renderer", "settings.upscale_filter", "settings.fit_mode", "settings.vertex_precision",
    "settings.texture_correction", "settings.depth", "settings.colour_depth", "settings.lighting",
    "settings.depth_fog", "settings.dithering", "settings.controller_icons", "settings.icon_layout",
    "settings.icons_as_text", "settings.show_hud", "settings.show_score", "settings.show_fps",
    "settings.touch_buttons", "settings.touch_layout", "settings.confirm_button", "settings.menu_lettering",
    "settings.active_in_background", "settings.mute_in_background", "settings.logos", "settings.intro_movie",
    "page.announce", "settings.orientation", "settings.display_out", "settings.output_resolution",
    "settings.import_game_data", "settings.disc", "settings.language",
    // the input actions, in the input map's action order
    "settings.confirm", "settings.back", "settings.pause", "settings.up", "settings.down", "settings.left",
    "settings.right", "settings.dodge", "settings.move_1", "settings.attack", "settings.move_2",
    "settings.mode_previous", "settings.mode_next", "settings.level_skip", "settings.help_costume",
    "settings.escape", "settings.menu_up", "settings.menu_down", "settings.menu_left", "settings.menu_right",
    "settings.pad_square", "settings.pad_circle", "settings.pad_triangle",
    "page.difficulty", "page.prompts", "page.intro_poses", "page.press_early", "page.dancer_roam",
    "page.fever_skip", "page.loss_countdown", "page.entered_steps", "page.attack_button", "page.music_volume",
    "page.sfx_volume", "page.bt_delay", "page.mono", "page.alt_song", "page.debug_tools", "page.error_line",
    "page.versus_unlock",
};

// A position must already be below the row's count, because it indexes the order list unchecked.
int stored_at(const tarn_option_ctx *c, const option_row &r, int p) {
    if (p < 0) return r.getter ? r.getter(c->settings) : -1;
    return r.order ? r.order[p] : p;
}

int aspect_text(const tarn_option_ctx *c, int id, int p, char *b, size_t size) {
    int v = stored_at(c, options[id], p);
    return put(b, size, "%s", v >= 0 && v < 5 ? tarn_display_aspect_names[v] : "");
}
int depth_text(const tarn_option_ctx *c, int id, int p, char *b, size_t size) {
    int v = stored_at(c, options[id], p);
    // The menu offers only the stored values 0 and 2, but a stored 1 still gets its own text here.
    // tarn_option_get then answers -1, and a step in either direction moves to position 1, which
    // stores 2.
    return put_text(b, size, v == 1 ? "settings.buffer" : v == 2 ? "settings.depth_refined" : "settings.sorted");
}
int confirm_text(const tarn_option_ctx *c, int id, int p, char *b, size_t size) {
    // With automatic icons and only a keyboard there is no pad button to name, so the current
    // value is a dash. tarn_option_lock closes the row under the same test.
    if (p < 0 && brand_automatic(c->settings) && tarn_padicons_keyboard_only()) return put(b, size, "--");
    bool circle = stored_at(c, options[id], p) == 1;
    const char *words = tarn_text(circle ? "settings.japanese" : "settings.western");
    int glyph = tarn_padicons_button_of(circle ? 0x2u : 0x100u, c->rebind);
    // Byte 1 followed by a letter marks an inline button icon, with 'A' for glyph 0.
    // tarn_option_plain turns the same two bytes into a written name.
    if (glyph >= 0) return put(b, size, "%c%c%s", 1, 'A' + glyph, words);
    return put(b, size, "%s", words);
}

int count_of(const tarn_option_ctx *c, int id) {
    if (!valid(id)) return 0;
    if (is_face(id)) return 4;
    const option_row &r = options[id];
    return r.count_hook ? r.count_hook(c) : r.count;
}

int preset_members_listed(const tarn_settings *s, bool ps1) {
    for (int id = 0; id < TARN_OPTIONS; id++) {
        if (!tarn_option_in_preset(s, id)) continue;
        // The filter row's visibility depends on the look in force now, not on the look being
        // asked about, so the flag decides for it: it counts for the PS1 look and is skipped
        // otherwise.
        if (id == 9) {
            if (ps1) return 1;
            continue;
        }
        if (!tarn_option_hidden(s, id)) return 1;
    }
    return 0;
}

}  // namespace

// The label key ("settings.vsync", "page.mono"); null for a bad id.
static const char *tarn_option_key(int id) { return valid(id) ? row_label_id[id] : nullptr; }

const char *tarn_option_label(int id) {
    const char *key = tarn_option_key(id);
    // Rows whose key starts with "page." get an empty label here, though tarn_option_name still
    // names them.
    if (!key || strncmp(key, "settings.", 9) != 0) return "";
    return tarn_text(key);
}

const char *tarn_option_name(int id) {
    const char *key = tarn_option_key(id);
    if (!key) return nullptr;
    const char *dot = strchr(key, '.');
    return dot ? dot + 1 : key;
}

int tarn_option_find(const char *name) {
    // Filled on the first call and kept. The entries point into the constant label keys, so there
    // is nothing to free.
    static const char *names[TARN_OPTIONS];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < TARN_OPTIONS; i++) names[i] = tarn_option_name(i);
        built = true;
    }
    if (!name) return -1;
    for (int i = 0; i < TARN_OPTIONS; i++)
        if (strcmp(names[i], name) == 0) return i;
    return -1;
}

// Literal ids: the graphics rows 0 to 17, then orientation, display out, output resolution and
// language. They must follow the table if its rows move.
int tarn_option_stages(int id) { return (id >= 0 && id <= 17) || id == 33 || id == 34 || id == 35 || id == 38; }

// Turns a row id into an index in the input map. With the action rows starting at 39, id 42 is
// action 3, "up".
int tarn_option_action(int id) {
    return id >= TARN_OPTION_FIRST_ACTION && id < TARN_OPTION_FIRST_ACTION + TARN_ACTIONS ? id - TARN_OPTION_FIRST_ACTION
                                                                                         : -1;
}

int tarn_option_is_number(int id) { return valid(id) ? options[id].is_number : 0; }

int tarn_option_count(const tarn_option_ctx *c, int id) { return c && c->settings ? count_of(c, id) : 0; }

// Answers -1 when there is no position to give: a bad id, a missing context, a face with no
// rebind, a row without a getter, or a stored value its order list lacks.
int tarn_option_get(const tarn_option_ctx *c, int id) {
    if (!c || !c->settings || !valid(id)) return -1;
    if (is_face(id)) return c->rebind ? face_of(c->rebind->pads[id - TARN_OPTION_FIRST_FACE]) : -1;
    const option_row &r = options[id];
    if (r.get_hook) return r.get_hook(c);
    if (!r.getter) return -1;
    int v = r.getter(c->settings);
    if (!r.order) return v;
    for (int p = 0; p < r.count; p++)
        if (r.order[p] == v) return p;
    return -1;
}

int tarn_option_allows(const tarn_option_ctx *c, int id, int p) {
    if (!c || !c->settings || p < 0 || p >= count_of(c, id)) return 0;
    if (is_face(id)) {
        if (!c->rebind) return 0;
        int self = id - TARN_OPTION_FIRST_FACE;
        // Keeps the three buttons on different faces. With pads at 0x100, 0x200 and 0x400,
        // stepping the first one forward skips positions 1 and 2 and lands on 3, 0x800. A button's
        // own face stays allowed.
        for (int other = 0; other < 3; other++)
            if (other != self && c->rebind->pads[other] == faces[p].bit) return 0;
        return 1;
    }
    const option_row &r = options[id];
    return r.allows ? r.allows(c, p) : 1;
}

int tarn_option_set(const tarn_option_ctx *c, int id, int p) {
    if (!c || !c->settings || !valid(id)) return 0;
    const option_row &r = options[id];
    // Number rows must be handled before the allows test, which would refuse them for having a
    // count of 0. The number goes to the setter unchecked by this function.
    if (r.is_number) {
        if (r.setter) r.setter(c->settings, p);
        return 1;
    }
    // Also keeps the writes below in bounds: it refuses positions outside the list and faces with
    // no rebind, so faces[p], order[p] and c->rebind can be used without another test. Locks and
    // hiding are not looked at here.
    if (!tarn_option_allows(c, id, p)) return 0;
    if (is_face(id))
        c->rebind->pads[id - TARN_OPTION_FIRST_FACE] = faces[p].bit;
    else if (r.set_hook)
        r.set_hook(c, p);
    else if (r.setter)
        r.setter(c->settings, r.order ? r.order[p] : p);
    return 1;
}

int tarn_option_text(const tarn_option_ctx *c, int id, int p, char *b, size_t size) {
    if (!b || size == 0) return 0;
    // Emptied first, so a caller can print the buffer whatever the answer, even for a bad id.
    b[0] = 0;
    if (!c || !c->settings || !valid(id)) return 0;
    int action = tarn_option_action(id);
    if (action >= 0) {
        // The map being edited comes first, then the page values' map, and the settings' own map
        // last.
        const tarn_input_map *map = c->input ? c->input : tarn_page_values_input();
        if (!map) map = tarn_settings_input_map(c->settings);
        int first = tarn_input_map_key(map, action, 0), second = tarn_input_map_key(map, action, 1);
        if (first >= 0 && second >= 0) {
            char name[32];  // the key names share one buffer: keep the first before asking the second
            snprintf(name, sizeof name, "%s", tarn_key_name(first));
            return put(b, size, "%s %s", name, tarn_key_name(second));
        }
        if (first >= 0 || second >= 0) return put(b, size, "%s", tarn_key_name(first >= 0 ? first : second));
        return put(b, size, "-");
    }
    if (is_face(id)) {
        int f = p >= 0 ? p : tarn_option_get(c, id);
        if (f < 0 || f > 3) return put(b, size, "-");
        const char *words = tarn_text(faces[f].key);
        const tarn_icon_scheme *scheme = tarn_padicons_scheme();
        // When the scheme asks for text only, the icon bytes are left out and the direction word
        // stands alone.
        if (scheme && (scheme->text_only & 1)) return put(b, size, "%s", words);
        return put(b, size, "%c%c%s", 1, 'A' + f, words);
    }
    const option_row &r = options[id];
    if (r.text_hook) return r.text_hook(c, id, p, b, size);
    if (r.labels) {
        int at = p >= 0 ? p : tarn_option_get(c, id);
        if (at < 0) at = 0;
        // The exception for 0 lets action rows through: their count is 0, but they have one label
        // to show.
        if (at >= count_of(c, id) && at != 0) return 0;
        return put_text(b, size, r.labels[at]);
    }
    return 0;
}

// Answers whether the shown text changed, not whether a value was stored. Rows with neither labels
// nor a text hook give an empty text both times and so answer 0 even after a store.
int tarn_option_step(const tarn_option_ctx *c, int id, int direction) {
    int n = tarn_option_count(c, id);
    if (n <= 0) return 0;
    char before[TEXT_BEFORE], after[TEXT_BEFORE];
    tarn_option_text(c, id, -1, before, sizeof before);
    int p = tarn_option_get(c, id);
    if (p < 0) p = 0;
    // Going back is done as n - 1 steps forward, which keeps the remainder from turning negative:
    // from position 0 of 5, (0 + 4) % 5 is 4.
    int move = direction >= 0 ? 1 : n - 1;
    // At most n tries, the last being the starting position, so the loop ends even when every
    // entry is refused.
    for (int i = 0; i < n; i++) {
        p = (p + move) % n;
        if (tarn_option_allows(c, id, p)) {
            tarn_option_set(c, id, p);
            break;
        }
    }
    tarn_option_text(c, id, -1, after, sizeof after);
    return strcmp(before, after) != 0;
}

// Rewrites the text in place for output that cannot draw icons: byte 1, 'C' and "Western" become
// "SQ Western" with the original glyphs. Text without the leading mark is left alone.
void tarn_option_plain(char *text, size_t size) {
    if (!text || size == 0 || text[0] != 1) return;
    char letter = text[1];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return;
    int glyph = letter - 'A';
    const tarn_icon_scheme *scheme = tarn_padicons_scheme();
    const char *name;
    if (scheme && scheme->kind != TARN_ICONS_GLYPHS) {
        name = tarn_padicons_short(scheme->layout, glyph);
    } else {
        static const char *const glyph_names[4] = {"X", "O", "SQ", "TR"};
        name = glyph >= 0 && glyph < 4 ? glyph_names[glyph] : "";
    }
    // The remainder is copied out first because snprintf may not read from the buffer it is
    // writing to. Anything past 255 characters is dropped.
    char rest[256];
    snprintf(rest, sizeof rest, "%s", text + 2);
    snprintf(text, size, "%s %s", name ? name : "", rest);
}

// ---- visibility, locks and the preset group ----

int tarn_option_hidden(const tarn_settings *s, int id) {
    if (!s || !valid(id)) return 1;
    bool mobile = tarn_settings_mobile(s), phone = tarn_settings_phone(s), touch = tarn_settings_has_touch(s);
    int output = tarn_settings_output(s), os = tarn_settings_mobile_os(s);
    if (id == 25) return !touch;
    if (tarn_option_action(id) >= 0) return mobile && !tarn_settings_has_keyboard(s);
    if (is_face(id)) return !tarn_settings_has_pad(s) && !touch;
    switch (id) {
    case 9: return !tarn_settings_ps1_look(s);
    case 24: return output == 0 && !touch;
    case 28:
    case 29: return phone;
    // On a phone drawing for its own screen the resolution row needs a hardware renderer and a
    // look other than PS1.
    case 6: return phone && output != 2 && (tarn_settings_ps1_look(s) || !hardware_renderer(s));
    case 7:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: return phone;
    case 10:
    case 5: return mobile;
    case 33: return !phone;
    case 36: return os != 1;
    case 34:
    case 35: return os != 1 || !phone;
    case 2: return mobile || output == 1;
    case 1:
    case 3: return output != 0;
    default: return 0;
    }
}

// Gives the first reason that applies as a short key, or null if the row is open. A case that
// finds no reason breaks out to the preset rules at the end, so both kinds of lock can apply to
// one id.
const char *tarn_option_lock(const tarn_option_ctx *c, int id) {
    if (!c || !c->settings || !valid(id)) return nullptr;
    const tarn_settings *s = c->settings, *live = live_of(c);
    const char *brand = tarn_settings_icon_brand(s);
    bool original = brand && strcmp(brand, "original") == 0;
    switch (id) {
    case 2:
    case 3:
        if (tarn_settings_window_type(s) == 1) return "borderless";
        break;
    case 4: {
        int32_t l[MAX_RATES];
        if (tarn_settings_rate_choices(s, l, MAX_RATES) < 2) return "one_choice";
        break;
    }
    case 5:
        if (tarn_settings_render_hz(s) == 0) return "unlimited";
        break;
    case 19:
        if (original) return "icons_original";
        if (current_brand(s) < 0) return "icons_auto";
        if (tarn_padicons_layouts(current_brand(s)) < 2) return "one_choice";
        break;
    case 20:
        if (original) return "icons_original";
        break;
    case 26:
        if (brand_automatic(s) && tarn_padicons_keyboard_only()) return "keyboard_only";
        break;
    case 29:
        if (!tarn_settings_bg_active(s)) return "background";
        break;
    case 34:
        if (tarn_settings_external_count(live) == 0) return "no_display";
        break;
    case 35: {
        tarn_size l[MAX_SIZES];
        // Display state is read from the live settings, while the size list comes from the edited
        // ones.
        bool open = tarn_settings_output(live) == 2 && tarn_settings_extend(live) &&
                    tarn_settings_window_choices(s, l, MAX_SIZES) >= 1;
        if (!open) return "extend";
        break;
    }
    default: break;
    }
    // On mobile the renderer is not part of the preset group, so the preset must not lock it.
    // tarn_option_in_preset has the same exception.
    if (id == 8 && tarn_settings_mobile(s)) return nullptr;
    int preset = tarn_settings_preset(s);
    // The original preset fixes rows 6 to 16 except the fit mode, 10. PS1 custom fixes only the
    // render aspect and the renderer.
    if (id >= 6 && id <= 16 && id != 10 && preset == TARN_PRESET_ORIGINAL) return "graphics_type";
    if ((id == 7 || id == 8) && preset == TARN_PRESET_PS1_CUSTOM) return "graphics_type";
    return nullptr;
}

int tarn_option_in_preset(const tarn_settings *s, int id) {
    if (!s) return 0;
    if (id == 7 || id == 9 || (id >= 11 && id <= 16)) return 1;
    // Drops out of the group on a phone showing on its own screen, where the row stores match
    // multiples in place of a render scale.
    if (id == 6) return !tarn_settings_phone(s) || tarn_settings_output(s) == 2;
    if (id == 8) return !tarn_settings_mobile(s);
    return 0;
}
