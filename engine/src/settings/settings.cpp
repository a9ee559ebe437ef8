// The settings record: defaults, setters with their range rules and notices, the graphics presets
// with their saved blocks, whole-group comparison and copies, and the held copy for trial changes.
// Records are always allocated zeroed and copied whole with memcpy, so padding bytes stay zero and
// `tarn_settings_fold` sees the same image for the same values.
#include "settings/settings.h"

#include <cstring>

#include "settings/settings_file.h"
#include "game/edition.h"
#include "util/core.h"

namespace {

// render_scale, present_mode, filter, ps1_colour, aspect, projection, depth, texturing, fog,
// lighting, renderer; -1 in the renderer column stands for the enhanced renderer.
constexpr int32_t PRESETS[5][TARN_PRESET_VALUES] = {
    {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 1, 2, 1, 1, 2, -1},
    {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2},
    {1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 2},
};

// Written into icon_brand when a console look is entered and compared again when it is left, so
// that a brand chosen in the meantime is told apart from this one.
constexpr const char *CONSOLE_BRAND = "original";

// One value for the whole process, not part of a record. It replaces the -1 of the PRESETS row for
// preset 2, and its setter admits only 2 and 3.
int g_enhanced_renderer = 2;
// -1 means no override; 0 or 1 wins over the error_line of whatever record is asked about.
int g_error_line_override = -1;

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }
// Presets 0 and 4 count as the console look. The answer decides the dither default, whether the
// stored filter is read, and the handling of the icon brand.
bool console_look(int preset) { return preset == 0 || preset == 4; }

// An edit under presets 0, 2 or 3 turns the record into preset 1. Preset 4 keeps its name while
// edited, because set_preset saves its values when it is left, and a raised guard means a preset's
// own values are being written.
void to_custom(tarn_settings *s) {
    if (s->preset != 4 && !s->preset_guard) s->preset = 1;
}

void notice(tarn_settings *s, uint32_t bit) { tarn_settings_notice(s, bit); }

// Stores a changed value with its notice; `custom` turns the preset into custom.
bool put(tarn_settings *s, int32_t &field, int v, uint32_t bit, bool custom = false) {
    // Writing the value already held is no change: no notice, no revision, no switch to custom.
    // Callers use the answer to recompute the framebuffer only when something moved.
    if (field == v) return false;
    field = v;
    // The preset is changed before the notice, so a handler called from it already sees preset 1.
    if (custom) to_custom(s);
    notice(s, bit);
    return true;
}

// Every non-zero input is stored as 1, so 5 over a stored 1 is no change. Bit 0 still raises the
// revision and calls the handler, but leaves nothing pending.
void put_bool(tarn_settings *s, int32_t &field, int v) { put(s, field, v != 0, 0); }
// A value outside lo..hi is ignored and the old one stays; it is not pulled to the nearest end as
// clamp does.
void put_range(tarn_settings *s, int32_t &field, int v, int lo, int hi, uint32_t bit = 0, bool custom = false) {
    if (in(v, lo, hi)) put(s, field, v, bit, custom);
}
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The order here must match the columns of PRESETS and the indexes in apply_values, with the
// renderer at index 10. The stored fields are taken raw, not through getters that may answer
// something else on some devices.
void save_values(const tarn_settings *s, int32_t out[TARN_PRESET_VALUES]) {
    const int32_t v[TARN_PRESET_VALUES] = {s->render_scale, s->present_mode, s->filter,  s->ps1_colour,
                                           s->aspect,       s->projection,   s->depth,   s->texturing,
                                           s->fog,          s->lighting,     s->renderer};
    // The size comes from v because the array parameter is only a pointer, so sizeof out would
    // give the size of an address.
    memcpy(out, v, sizeof v);
}

// Device 0 is never a phone, whatever the tablet flag says.
bool is_phone(const tarn_settings *s) { return s->device != 0 && !s->tablet; }

// A brand or layout name is one word of the settings file: at most 23 characters, none of them
// white space or a control character (a name holding a line break would write lines of its own).
bool valid_name(const char *name, bool may_be_empty) {
    if (!name) return false;
    size_t n = strlen(name);
    // The length limit leaves room for the terminating zero in fields of TARN_BRAND_CHARS + 1
    // bytes. Empty passes only where the caller allows it, as for a layout.
    if (n > TARN_BRAND_CHARS || (n == 0 && !may_be_empty)) return false;
    // The cast matters where char is signed: a byte of 0x80 or more, as in UTF-8 text, would
    // otherwise be negative and be refused as a control character.
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)name[i] <= ' ' || name[i] == 127) return false;
    return true;
}

// Needs a non-null src that does not lie inside dst, since dst is cleared before the copy. Longer
// text is cut to TARN_BRAND_CHARS.
void set_brand(char *dst, const char *src) {
    size_t n = strlen(src);
    if (n > TARN_BRAND_CHARS) n = TARN_BRAND_CHARS;
    // Clearing the whole field first supplies the terminator and removes the tail of a longer old
    // name, so equal names are also equal byte for byte, which the memcmp of icon_layouts relies
    // on.
    memset(dst, 0, TARN_BRAND_CHARS + 1);
    memcpy(dst, src, n);
}

// Applies a row of preset values (the preset guard is set by the caller).
void apply_values(tarn_settings *s, const int32_t v[TARN_PRESET_VALUES]) {
    // Each value is checked on its own, so a bad entry in a saved block leaves just that setting
    // as it was. The scale is stored without a notice of its own.
    if (in(v[0], 0, 8) && v[0] != s->render_scale) {
        s->render_scale = v[0];
        tarn_settings_recompute_framebuffer(s);
    }
    // Only 0 and 2 are valid here, so a range check would wrongly let 1 through.
    if ((v[1] == 0 || v[1] == 2) && v[1] != s->present_mode) {
        s->present_mode = v[1];
        // Marks the mode as set on purpose, just as tarn_settings_set_present_mode does.
        s->present_explicit = 1;
        notice(s, TARN_CHANGE_WINDOW);
    }
    if (in(v[2], 0, 1)) put(s, s->filter, v[2], TARN_CHANGE_PICTURE);
    put(s, s->ps1_colour, v[3] != 0, 0);
    // put is reached only for a valid value and answers true only for a new one, so the
    // framebuffer is not recomputed needlessly.
    if (in(v[4], 0, 1) && put(s, s->aspect, v[4], 0)) tarn_settings_recompute_framebuffer(s);
    if (in(v[5], 0, 1)) put(s, s->projection, v[5], TARN_CHANGE_PICTURE);
    if (in(v[6], 0, 2)) put(s, s->depth, v[6], 0);
    if (in(v[7], 0, 1)) put(s, s->texturing, v[7], 0);
    if (in(v[8], 0, 1)) put(s, s->fog, v[8], 0);
    if (in(v[9], 0, 2)) put(s, s->lighting, v[9], 0);
    // This setter would normally switch the preset to custom, which is why the caller must have
    // raised the guard. On devices other than 0 the guard makes the call return without touching
    // renderer_mobile.
    tarn_settings_set_renderer(s, v[10]);
}

// Compares the values in force only. The saved preset blocks and type_size, which
// copy_graphics_values also carries over, do not make two records differ.
bool same_graphics(const tarn_settings *a, const tarn_settings *b) {
    return a->renderer_mobile == b->renderer_mobile && a->renderer == b->renderer && a->render_hz == b->render_hz &&
           a->lock_rate == b->lock_rate && a->vsync == b->vsync && a->filter == b->filter &&
           a->ps1_colour == b->ps1_colour && a->aspect == b->aspect && a->projection == b->projection &&
           a->depth == b->depth && a->lighting == b->lighting && a->fog == b->fog && a->texturing == b->texturing &&
           a->preset == b->preset && a->render_scale == b->render_scale && a->match_times == b->match_times &&
           a->window_type == b->window_type && a->window_width == b->window_width &&
           a->window_height == b->window_height && a->display_aspect == b->display_aspect &&
           a->present_mode == b->present_mode;
}

// Plain stores without notices; the caller gives one notice for the whole group and recomputes the
// framebuffer. A new graphics field has to be added here and, if it counts as a difference, in
// same_graphics.
void copy_graphics_values(tarn_settings *d, const tarn_settings *s) {
    d->renderer_mobile = s->renderer_mobile;
    d->renderer = s->renderer;
    d->render_hz = s->render_hz;
    d->lock_rate = s->lock_rate;
    d->vsync = s->vsync;
    d->filter = s->filter;
    d->ps1_colour = s->ps1_colour;
    d->aspect = s->aspect;
    d->projection = s->projection;
    d->depth = s->depth;
    d->lighting = s->lighting;
    d->fog = s->fog;
    d->texturing = s->texturing;
    d->preset = s->preset;
    d->render_scale = s->render_scale;
    d->match_times = s->match_times;
    d->window_type = s->window_type;
    d->window_width = s->window_width;
    d->window_height = s->window_height;
    memcpy(d->type_size, s->type_size, sizeof d->type_size);
    d->display_aspect = s->display_aspect;
    d->present_mode = s->present_mode;
    // Each saved block travels with its filled flag, since the flag alone tells whether the block
    // holds values that may be applied.
    memcpy(d->custom, s->custom, sizeof d->custom);
    d->custom_filled = s->custom_filled;
    memcpy(d->ps1_custom, s->ps1_custom, sizeof d->ps1_custom);
    d->ps1_custom_filled = s->ps1_custom_filled;
}

// Relies on a zeroed record: every field not named here starts at 0.
void fill_defaults(tarn_settings *s) {
    s->fb_width = 512;
    s->fb_height = 256;
    s->render_scale = 2;
    s->window_width = 1280;
    s->window_height = 720;
    s->display_aspect = 1;
    s->desktop_width = 1920;
    s->desktop_height = 1080;
    s->active_renderer = -1;
    s->difficulty = 1;
    s->music_volume = 80;
    s->sfx_volume = 90;
    s->bg_mute = 1;
    s->menu_lettering = 1;
    // -1 stands for no choice made. The getters for menu_confirm and intro_poses then ask the
    // edition or the region, error_line reads as off and versus_unlock as unlocked.
    s->menu_confirm = -1;
    s->show_logos = 1;
    s->show_intro = 1;
    s->announce = 1;
    s->show_hud = 1;
    s->show_prompt = 1;
    s->intro_poses = -1;
    s->debug_tools = -1;
    s->error_line = -1;
    s->versus_unlock = -1;
    s->vsync = 1;
    s->renderer = 3;
    s->render_hz = 60;
    // Preset 1 is custom, so these values need not match any row of PRESETS.
    s->preset = 1;
    tarn_input_map_default(&s->input_map);
}

}  // namespace

// ---- whole records ----

tarn_settings *tarn_settings_create(void) {
    auto *s = (tarn_settings *)tarn_calloc(1, sizeof(tarn_settings));
    if (!s) return nullptr;
    fill_defaults(s);
    // Runs after the defaults are in place, because it works from them.
    tarn_settings_recompute_framebuffer(s);
    // A new record starts with nothing pending, whatever its set-up may have noted.
    s->changes = 0;
    return s;
}

// Accepts null. The recursion goes one level deep, because a held copy comes from
// tarn_settings_clone, which clears its own held pointer.
void tarn_settings_destroy(tarn_settings *s) {
    if (!s) return;
    tarn_settings_destroy(s->held);
    tarn_free(s);
}

tarn_settings *tarn_settings_clone(const tarn_settings *s) {
    if (!s) return nullptr;
    auto *c = (tarn_settings *)tarn_calloc(1, sizeof(tarn_settings));
    if (!c) return nullptr;
    // Copies the whole record, padding and revision included; the pointers and pending changes
    // that belong to the source are then cleared one by one.
    memcpy(c, s, sizeof *c);
    c->changes = 0;
    // The held copy has one owner. Left in place, the pointer would be freed by both records.
    c->held = nullptr;
    // Without a handler, changes made to the copy do not call back into the owner of the original.
    c->handler = nullptr;
    c->handler_user = nullptr;
    return c;
}

// Answers a new record owned by the caller and leaves s untouched. Fields listed in the key table
// and the system group go back to defaults; the others, such as the reported device, keep the
// values of s.
tarn_settings *tarn_settings_defaults(const tarn_settings *s) {
    if (!s) return nullptr;
    tarn_settings *fresh = tarn_settings_create();
    tarn_settings *d = tarn_settings_clone(s);
    if (!fresh || !d) {
        // Either one may have been made while the other failed; destroy ignores the null one.
        tarn_settings_destroy(fresh);
        tarn_settings_destroy(d);
        return nullptr;
    }
    size_t count = 0;
    const tarn_settings_key *keys = tarn_settings_keys(&count);
    // The copy goes by offset and always moves four bytes, so each key in the table must name an
    // int32_t field.
    for (size_t i = 0; i < count; i++)
        memcpy((char *)d + keys[i].offset, (const char *)fresh + keys[i].offset, sizeof(int32_t));
    // Also covers what the copy above cannot, such as the icon names and the saved preset blocks.
    tarn_settings_copy_system(d, fresh);
    d->dither = console_look(d->preset) ? 1 : 0;
    d->changes = 0;
    tarn_settings_destroy(fresh);
    return d;
}

int tarn_settings_system_equal(const tarn_settings *a, const tarn_settings *b) {
    // Two nulls are equal; a null and a record are not.
    if (!a || !b) return a == b;
    return same_graphics(a, b) && strcmp(a->icon_brand, b->icon_brand) == 0 && a->icon_text == b->icon_text &&
           memcmp(a->icon_layouts, b->icon_layouts, sizeof a->icon_layouts) == 0 && a->dither == b->dither &&
           a->show_fps == b->show_fps && a->touch_buttons == b->touch_buttons && a->bg_active == b->bg_active &&
           a->bg_mute == b->bg_mute && a->display_out == b->display_out && a->menu_lettering == b->menu_lettering &&
           a->menu_confirm == b->menu_confirm && a->language == b->language && a->show_logos == b->show_logos &&
           a->show_intro == b->show_intro && a->announce == b->announce && a->show_score == b->show_score &&
           a->show_hud == b->show_hud && a->orientation == b->orientation;
}

void tarn_settings_copy_graphics(tarn_settings *dst, const tarn_settings *src) {
    if (!dst || !src || dst == src) return;
    // Must be worked out before the copy, after which the renderers no longer differ. A renderer
    // difference gives 7, which is 3 with one more bit.
    uint32_t bits = (dst->renderer != src->renderer || dst->renderer_mobile != src->renderer_mobile) ? 7 : 3;
    copy_graphics_values(dst, src);
    // One notice stands for the whole group, so a handler does not run on a half-copied set of
    // graphics values.
    notice(dst, bits);
    tarn_settings_recompute_framebuffer(dst);
}

// The plain stores below raise no notice themselves; the one given by tarn_settings_copy_graphics
// at the end covers them. Sound, game options and key bindings are not part of this group.
void tarn_settings_copy_system(tarn_settings *dst, const tarn_settings *src) {
    if (!dst || !src || dst == src) return;
    dst->dither = src->dither;
    dst->show_fps = src->show_fps;
    dst->touch_buttons = src->touch_buttons;
    dst->bg_active = src->bg_active;
    dst->bg_mute = src->bg_mute;
    dst->display_out = src->display_out;
    dst->menu_lettering = src->menu_lettering;
    dst->menu_confirm = src->menu_confirm;
    dst->language = src->language;
    dst->show_logos = src->show_logos;
    dst->show_intro = src->show_intro;
    dst->announce = src->announce;
    dst->show_score = src->show_score;
    dst->show_hud = src->show_hud;
    memcpy(dst->icon_brand, src->icon_brand, sizeof dst->icon_brand);
    memcpy(dst->icon_brand_before, src->icon_brand_before, sizeof dst->icon_brand_before);
    memcpy(dst->icon_layouts, src->icon_layouts, sizeof dst->icon_layouts);
    dst->icon_text = src->icon_text;
    dst->present_explicit = src->present_explicit;
    // Goes through the setter for its notice and its rule on touch_buttons, so it has to follow
    // the copy of touch_buttons. A source orientation outside 0..1 is left out.
    if (in(src->orientation, 0, 1) && src->orientation != dst->orientation) tarn_settings_set_orientation(dst, src->orientation);
    tarn_settings_copy_graphics(dst, src);
}

// Answers the new held copy, or the record itself when a copy was held already (null when the
// copy cannot be made).
tarn_settings *tarn_settings_hold(tarn_settings *s) {
    if (!s) return nullptr;
    // A second hold keeps the first copy, so a revert goes back to the state before the first
    // trial change.
    if (s->held) return s;
    s->held = tarn_settings_clone(s);
    return s->held;
}

int tarn_settings_held(const tarn_settings *s) { return s && s->held; }

// Keeps the current values and gives up the way back. Does no harm when nothing is held.
void tarn_settings_commit_held(tarn_settings *s) {
    if (!s) return;
    tarn_settings_destroy(s->held);
    s->held = nullptr;
}

void tarn_settings_revert_held(tarn_settings *s) {
    if (!s || !s->held) return;
    tarn_settings *held = s->held;
    // Detached before the copy, so a handler called during it already finds that nothing is held.
    s->held = nullptr;
    // Only the system group goes back; a volume or key binding changed during the trial stays
    // changed.
    tarn_settings_copy_system(s, held);
    tarn_settings_destroy(held);
}

// Builds the record as it would be without the trial: current values, with the system group taken
// from the held copy. The caller owns the result; null means nothing is held or memory ran out.
tarn_settings *tarn_settings_saved_view(const tarn_settings *s) {
    if (!s || !s->held) return nullptr;
    tarn_settings *v = tarn_settings_clone(s);
    if (!v) return nullptr;
    tarn_settings_copy_system(v, s->held);
    // The copy above raised change bits on v, which has no handler and no use for them.
    v->changes = 0;
    return v;
}

uint32_t tarn_settings_fold(const tarn_settings *s, uint32_t hash) {
    if (!s) return hash;
    return tarn_fnv(hash, s, sizeof *s);
}

// A bit of 0 reports a change of no particular kind: the revision rises and the handler runs, but
// nothing is left for tarn_settings_take_changes.
void tarn_settings_notice(tarn_settings *s, uint32_t bit) {
    if (!s) return;
    if (bit) s->changes |= bit;
    s->revision++;
    // The handler's answer decides what stays pending: non-zero keeps the bits for take_changes, 0
    // clears them, including the same bits left from an earlier notice. With no handler they
    // simply collect.
    if (s->handler && !s->handler(s->handler_user, bit) && bit) s->changes &= ~bit;
}

void tarn_settings_set_change_handler(tarn_settings *s, tarn_settings_handler fn, void *user) {
    if (!s) return;
    s->handler = fn;
    // The user pointer is dropped along with the handler, so no stale pointer stays in the record.
    s->handler_user = fn ? user : nullptr;
}

// Reading clears, so each pending bit is handed out once.
tarn_settings_change tarn_settings_take_changes(tarn_settings *s) {
    if (!s) return 0;
    uint32_t c = s->changes;
    s->changes = 0;
    return c;
}

uint32_t tarn_settings_revision(const tarn_settings *s) { return s ? s->revision : 0; }

// ---- presets ----

void tarn_settings_set_preset(tarn_settings *s, int p) {
    // Choosing the preset already in force does nothing; it does not put the row's values back.
    if (!s || p < 0 || p > 4 || p == s->preset) return;
    int old = s->preset;
    // Preset 4 keeps edits made under it: they are saved here and applied on the next visit in
    // place of the table row.
    if (old == 4) {
        save_values(s, s->ps1_custom);
        s->ps1_custom_filled = 1;
    }
    // While the guard is up, to_custom leaves the preset alone and the renderer setter ignores
    // devices other than 0, so a preset does not switch the mobile renderer.
    s->preset_guard = 1;
    bool restored = false;
    // Going back to custom restores the values saved on leaving it. With no saved block, the
    // values of the preset being left stay as the starting point.
    if (p == 1) {
        if (s->custom_filled) {
            apply_values(s, s->custom);
            // The block is used up once applied and is filled again the next time custom is left.
            s->custom_filled = 0;
            restored = true;
        }
    } else {
        // Saved only when custom itself is left: on the way 1 to 2 to 0 the second step does not
        // overwrite the block with the values of preset 2.
        if (old == 1) {
            save_values(s, s->custom);
            s->custom_filled = 1;
        }
        // A local row is needed because the renderer column may have to be replaced before use.
        int32_t row[TARN_PRESET_VALUES];
        if (p == 4 && s->ps1_custom_filled)
            memcpy(row, s->ps1_custom, sizeof row);
        else
            memcpy(row, PRESETS[p], sizeof row);
        // For preset 2 the table holds -1, so with g_enhanced_renderer at 3 the row ends in 3.
        if (row[10] < 0) row[10] = g_enhanced_renderer;
        apply_values(s, row);
    }
    s->preset_guard = 0;
    s->preset = p;
    // Dither is not among the values save_values keeps, so a restored custom block leaves it as it
    // is.
    if (!restored) s->dither = console_look(p) ? 1 : 0;
    // Controller icons: a console look shows the console's own glyphs and remembers the brand
    // chosen before, which comes back when the look is left.
    if (console_look(p) && !console_look(old)) {
        // Taken only on entering the console look. A move between presets 0 and 4 skips this,
        // otherwise the console brand would overwrite the remembered one.
        memcpy(s->icon_brand_before, s->icon_brand, sizeof s->icon_brand_before);
        set_brand(s->icon_brand, CONSOLE_BRAND);
    } else if (console_look(p)) {
        set_brand(s->icon_brand, CONSOLE_BRAND);
    } else if (console_look(old) && s->icon_brand_before[0]) {
        // The remembered brand returns only if the console brand is still set; a brand picked
        // during the console look is kept.
        if (strcmp(s->icon_brand, CONSOLE_BRAND) == 0) memcpy(s->icon_brand, s->icon_brand_before, sizeof s->icon_brand);
        memset(s->icon_brand_before, 0, sizeof s->icon_brand_before);
    }
    // Raises the revision even when the new preset brought no change in value.
    notice(s, 0);
}

int tarn_settings_preset(const tarn_settings *s) { return s ? s->preset : 1; }

// Gives t the preset p as worked out from src: the switch runs on a clone of src, so src stays
// unchanged, and the results are copied into t. Without a separate src, t itself is switched. Null
// means t was null or the clone failed, and then t is untouched.
tarn_settings *tarn_settings_choose_preset(tarn_settings *t, const tarn_settings *src, int p) {
    if (!t) return nullptr;
    if (p < 0 || p > 4) return t;
    if (!src || src == t) {
        tarn_settings_set_preset(t, p);
        return t;
    }
    tarn_settings *c = tarn_settings_clone(src);
    if (!c) return nullptr;
    tarn_settings_set_preset(c, p);
    // This and the old renderer must be read before the stores below overwrite t.
    bool console = console_look(p) || console_look(t->preset);
    int old_renderer = t->renderer;
    t->render_scale = c->render_scale;
    t->present_mode = c->present_mode;
    t->filter = c->filter;
    t->ps1_colour = c->ps1_colour;
    t->texturing = c->texturing;
    t->fog = c->fog;
    t->aspect = c->aspect;
    t->projection = c->projection;
    t->depth = c->depth;
    t->lighting = c->lighting;
    t->renderer = c->renderer;
    t->preset = c->preset;
    memcpy(t->custom, c->custom, sizeof t->custom);
    t->custom_filled = c->custom_filled;
    memcpy(t->ps1_custom, c->ps1_custom, sizeof t->ps1_custom);
    t->ps1_custom_filled = c->ps1_custom_filled;
    // Icons are taken over only when t enters or leaves a console look; otherwise t keeps its own
    // brand.
    if (console) {
        memcpy(t->icon_brand, c->icon_brand, sizeof t->icon_brand);
        memcpy(t->icon_brand_before, c->icon_brand_before, sizeof t->icon_brand_before);
    }
    notice(t, t->renderer != old_renderer ? 7 : 3);
    tarn_settings_recompute_framebuffer(t);
    tarn_settings_destroy(c);
    return t;
}

// Sets the process-wide choice even when s is null; a record is changed only if it is on preset 2.
void tarn_settings_set_enhanced_renderer(tarn_settings *s, int r) {
    if (r != 2 && r != 3) return;
    g_enhanced_renderer = r;
    if (s && s->preset == 2 && s->renderer != r) {
        // The old guard is put back rather than set to 0, so a call made while a preset is being
        // applied does not lower that guard early. Without the guard this would turn preset 2 into
        // custom.
        int guard = s->preset_guard;
        s->preset_guard = 1;
        tarn_settings_set_renderer(s, r);
        s->preset_guard = guard;
    }
}

int tarn_settings_enhanced_renderer(void) { return g_enhanced_renderer; }
int tarn_settings_ps1_look(const tarn_settings *s) { return s && console_look(s->preset); }

// ---- graphics ----

int tarn_settings_render_scale(const tarn_settings *s) { return s ? s->render_scale : 1; }
void tarn_settings_set_render_scale(tarn_settings *s, int v) {
    // The order of the tests matters: put stores only a value that passed the range check, and the
    // framebuffer is recomputed only after a real change.
    if (s && in(v, 0, 8) && put(s, s->render_scale, v, 0, true)) tarn_settings_recompute_framebuffer(s);
}
int tarn_settings_match_times(const tarn_settings *s) { return s ? s->match_times : 1; }
void tarn_settings_set_match_times(tarn_settings *s, int v) {
    if (s && in(v, 0, 3) && put(s, s->match_times, v, 0)) tarn_settings_recompute_framebuffer(s);
}
int tarn_settings_orientation(const tarn_settings *s) { return s ? s->orientation : 0; }
void tarn_settings_set_orientation(tarn_settings *s, int v) {
    if (!s || !in(v, 0, 1) || v == s->orientation) return;
    s->orientation = v;
    // Orientation 1 does not take touch_buttons 2, so it drops to 1 here, before the notice that
    // covers both changes.
    if (v == 1 && s->touch_buttons == 2) s->touch_buttons = 1;
    notice(s, TARN_CHANGE_ORIENTATION);
}
int tarn_settings_display_aspect(const tarn_settings *s) { return s ? s->display_aspect : 1; }
int tarn_settings_present_mode(const tarn_settings *s) {
    // Only device 0 has a choice here; elsewhere the stored mode is kept but reads as 0.
    if (!s || s->device != 0) return 0;
    return s->present_mode == 2 ? 2 : 0;
}
void tarn_settings_set_present_mode(tarn_settings *s, int v) {
    if (!s || (v != 0 && v != 2) || v == s->present_mode) return;
    s->present_mode = v;
    s->present_explicit = 1;
    notice(s, TARN_CHANGE_WINDOW);
}
// The stored filter counts only under a console look. Outside it the answer is 0, though the
// stored value remains.
int tarn_settings_filter(const tarn_settings *s) { return s && console_look(s->preset) ? s->filter : 0; }
void tarn_settings_set_filter(tarn_settings *s, int v) {
    if (s) put_range(s, s->filter, v, 0, 1, TARN_CHANGE_PICTURE, true);
}

int tarn_settings_renderer(const tarn_settings *s) {
    if (!s) return 0;
    // Each mobile device has its own fallback. A fresh record holds 0 in renderer_mobile, which
    // reads as 2 on device 2 and as 3 on device 1.
    if (s->device == 2) return s->renderer_mobile == 3 ? 3 : 2;
    if (s->device == 1) return s->renderer_mobile == 2 ? 2 : 3;
    return s->renderer == 1 ? 0 : s->renderer;  // a file may hold 1, which reads as software
}

void tarn_settings_set_renderer(tarn_settings *s, int r) {
    if (!s || r < 0 || r > 3) return;
    if (r == 1) r = 0;
    if (s->device == 0) {
        if (put(s, s->renderer, r, TARN_CHANGE_RENDERER, true)) tarn_settings_recompute_framebuffer(s);
        return;
    }
    // Compared with the effective renderer, not the raw field: on device 1 with renderer_mobile
    // still 0, asking for 3 is no change. This path does not turn the preset into custom.
    if ((r != 2 && r != 3) || s->preset_guard || r == tarn_settings_renderer(s)) return;
    s->renderer_mobile = r;
    notice(s, TARN_CHANGE_RENDERER);
}

void tarn_settings_set_render_rate(tarn_settings *s, int v) {
    // A rate outside 0..1000 falls back to 60 instead of being ignored, so 1200 stores 60.
    if (s) put(s, s->render_hz, in(v, 0, 1000) ? v : 60, 0);
}
void tarn_settings_set_vsync(tarn_settings *s, int v) {
    if (s) put_bool(s, s->vsync, v);
}
void tarn_settings_set_lock_rate(tarn_settings *s, int v) {
    if (s) put_bool(s, s->lock_rate, v);
}
int tarn_settings_ps1_colour(const tarn_settings *s) { return s ? s->ps1_colour : 0; }
void tarn_settings_set_ps1_colour(tarn_settings *s, int v) {
    if (s) put(s, s->ps1_colour, v != 0, 0, true);
}
int tarn_settings_dither(const tarn_settings *s) { return s ? s->dither : 1; }
void tarn_settings_set_dither(tarn_settings *s, int v) {
    // Unlike the preset values, dither can change without turning the preset into custom.
    if (s) put_bool(s, s->dither, v);
}
int tarn_settings_aspect(const tarn_settings *s) { return s ? s->aspect : 0; }
void tarn_settings_set_aspect(tarn_settings *s, int v) {
    if (s && in(v, 0, 1) && put(s, s->aspect, v, 0, true)) tarn_settings_recompute_framebuffer(s);
}
int tarn_settings_projection(const tarn_settings *s) { return s ? s->projection : 0; }
void tarn_settings_set_projection(tarn_settings *s, int v) {
    if (s) put_range(s, s->projection, v, 0, 1, TARN_CHANGE_PICTURE, true);
}
int tarn_settings_depth(const tarn_settings *s) { return s ? s->depth : 0; }
void tarn_settings_set_depth(tarn_settings *s, int v) {
    if (s) put_range(s, s->depth, v, 0, 2, 0, true);
}
int tarn_settings_lighting(const tarn_settings *s) { return s ? s->lighting : 0; }
void tarn_settings_set_lighting(tarn_settings *s, int v) {
    if (s) put_range(s, s->lighting, v, 0, 2, 0, true);
}
int tarn_settings_fog(const tarn_settings *s) { return s ? s->fog : 0; }
void tarn_settings_set_fog(tarn_settings *s, int v) {
    if (s) put_range(s, s->fog, v, 0, 1, 0, true);
}
int tarn_settings_texturing(const tarn_settings *s) { return s ? s->texturing : 0; }
void tarn_settings_set_texturing(tarn_settings *s, int v) {
    if (s) put_range(s, s->texturing, v, 0, 1, 0, true);
}

void tarn_settings_output_res(const tarn_settings *s, int *width, int *height) {
    if (width) *width = s ? s->output_width : 0;
    if (height) *height = s ? s->output_height : 0;
}

void tarn_settings_set_output_res(tarn_settings *s, int width, int height) {
    if (!s) return;
    // Negatives become 0 before the comparison, so -5 against a stored 0 is no change.
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width == s->output_width && height == s->output_height) return;
    s->output_width = width;
    s->output_height = height;
    tarn_settings_recompute_framebuffer(s);
    notice(s, 0);
}

// ---- controller icons ----

const char *tarn_settings_icon_brand(const tarn_settings *s) { return s && s->icon_brand[0] ? s->icon_brand : "auto"; }

void tarn_settings_set_icon_brand(tarn_settings *s, const char *brand) {
    // valid_name refuses null, so the comparison after it always has a string.
    if (!s || !valid_name(brand, false) || strcmp(brand, s->icon_brand) == 0) return;
    set_brand(s->icon_brand, brand);
    notice(s, 0);
}

const char *tarn_settings_icon_layout(const tarn_settings *s, const char *brand) {
    // Free slots hold an empty brand, so an empty search name would match one of them. The answer
    // for a known brand points into the record and lives no longer than it does.
    if (!s || !brand || !brand[0]) return "";
    for (const auto &p : s->icon_layouts)
        if (strcmp(p.brand, brand) == 0) return p.layout;
    return "";
}

// Looks for the brand's own pair, then the first free slot, then gives up the last slot. Answers 1
// if something changed and gives no notice; tarn_settings_set_icon_layout adds that.
int tarn_settings_put_icon_layout(tarn_settings *s, const char *brand, const char *layout) {
    if (!s || !valid_name(brand, false) || !valid_name(layout, true)) return 0;
    tarn_icon_layout *pair = nullptr;
    for (auto &p : s->icon_layouts)
        if (strcmp(p.brand, brand) == 0) {
            pair = &p;
            break;
        }
    if (!pair)
        for (auto &p : s->icon_layouts)
            if (!p.brand[0]) {
                pair = &p;
                break;
            }
    // With the table full, a new brand replaces the last pair and the earlier ones stay.
    if (!pair) pair = &s->icon_layouts[TARN_ICON_LAYOUTS - 1];
    if (strcmp(pair->brand, brand) == 0 && strcmp(pair->layout, layout) == 0) return 0;
    set_brand(pair->brand, brand);
    set_brand(pair->layout, layout);
    return 1;
}

void tarn_settings_set_icon_layout(tarn_settings *s, const char *brand, const char *layout) {
    if (tarn_settings_put_icon_layout(s, brand, layout)) notice(s, 0);
}

int tarn_settings_icon_text(const tarn_settings *s) { return s && s->icon_text != 0; }
void tarn_settings_set_icon_text(tarn_settings *s, int v) {
    if (s) put_bool(s, s->icon_text, v);
}

// ---- sound, menus, HUD and game options ----

int tarn_settings_difficulty(const tarn_settings *s) { return s ? s->difficulty : 1; }
void tarn_settings_set_difficulty(tarn_settings *s, int v) {
    // Pulled to the nearest end, unlike most setters here: 7 stores 2 and -1 stores 0.
    if (s) put(s, s->difficulty, clamp(v, 0, 2), 0);
}
int tarn_settings_mono(const tarn_settings *s) { return s ? s->mono : 0; }
void tarn_settings_set_mono(tarn_settings *s, int v) {
    if (s) put_bool(s, s->mono, v);
}
int tarn_settings_bt_delay(const tarn_settings *s) { return s ? s->bt_delay : 0; }
void tarn_settings_set_bt_delay(tarn_settings *s, int v) {
    if (s) put_range(s, s->bt_delay, v, -200, 500);
}
int tarn_settings_alt_song(const tarn_settings *s) { return s ? s->alt_song : 0; }
void tarn_settings_set_alt_song(tarn_settings *s, int v) {
    if (s) put_bool(s, s->alt_song, v);
}
int tarn_settings_music_volume(const tarn_settings *s) { return s ? s->music_volume : 80; }
void tarn_settings_set_music_volume(tarn_settings *s, int v) {
    if (s) put(s, s->music_volume, clamp(v, 0, 100), 0);
}
int tarn_settings_sfx_volume(const tarn_settings *s) { return s ? s->sfx_volume : 90; }
void tarn_settings_set_sfx_volume(tarn_settings *s, int v) {
    if (s) put(s, s->sfx_volume, clamp(v, 0, 100), 0);
}
int tarn_settings_show_fps(const tarn_settings *s) { return s ? s->show_fps : 0; }
void tarn_settings_set_show_fps(tarn_settings *s, int v) {
    if (s) put_bool(s, s->show_fps, v);
}
int tarn_settings_touch_buttons(const tarn_settings *s) { return s ? s->touch_buttons : 0; }
void tarn_settings_set_touch_buttons(tarn_settings *s, int v) {
    if (s) put_range(s, s->touch_buttons, v, 0, 2);
}
int tarn_settings_bg_active(const tarn_settings *s) {
    // On a phone the answer is fixed, but the stored choice is kept and counts again if the device
    // is reported as something else.
    if (!s || is_phone(s)) return 0;
    return s->bg_active;
}
void tarn_settings_set_bg_active(tarn_settings *s, int v) {
    if (s) put_bool(s, s->bg_active, v);
}
int tarn_settings_bg_mute(const tarn_settings *s) {
    if (!s || is_phone(s)) return 1;
    return s->bg_mute;
}
void tarn_settings_set_bg_mute(tarn_settings *s, int v) {
    if (s) put_bool(s, s->bg_mute, v);
}
int tarn_settings_display_out(const tarn_settings *s) { return s ? s->display_out : 0; }
void tarn_settings_set_display_out(tarn_settings *s, int v) {
    if (s) put_range(s, s->display_out, v, 0, 1);
}
int tarn_settings_menu_lettering(const tarn_settings *s) { return s ? s->menu_lettering : 1; }
void tarn_settings_set_menu_lettering(tarn_settings *s, int v) {
    // Only 1 gives 1; any other number, such as 2, gives 0, unlike put_bool.
    if (s) put(s, s->menu_lettering, v == 1, 0);
}
int tarn_settings_menu_confirm(const tarn_settings *s) {
    // Anything but 0 or 1, such as the default -1, leaves the decision to the edition.
    if (s && in(s->menu_confirm, 0, 1)) return s->menu_confirm;
    return tarn_edition_get()->confirm_circle;
}
void tarn_settings_set_menu_confirm(tarn_settings *s, int v) {
    // Stores 0 or 1 only. Passing -1 stores 0; it does not bring back the edition's choice.
    if (s) put(s, s->menu_confirm, v == 1, 0);
}
// Swaps bits 0x2 and 0x100 when the confirm setting is 1 and leaves the other bits alone: 0x003
// becomes 0x101, and 0x102 stays the same because both are set.
uint32_t tarn_settings_menu_buttons(const tarn_settings *s, uint32_t buttons) {
    if (tarn_settings_menu_confirm(s) != 1) return buttons;
    uint32_t circle = buttons & 0x2u, cross = buttons & 0x100u;
    return (buttons & ~0x102u) | (circle ? 0x100u : 0) | (cross ? 0x2u : 0);
}
int tarn_settings_language(const tarn_settings *s) { return s ? s->language : 0; }
void tarn_settings_set_language(tarn_settings *s, int v) {
    // An unknown language falls back to 0 instead of keeping the old one.
    if (s) put(s, s->language, in(v, 0, 5) ? v : 0, 0);
}
int tarn_settings_show_logos(const tarn_settings *s) { return s ? s->show_logos : 1; }
void tarn_settings_set_show_logos(tarn_settings *s, int v) {
    if (s) put_bool(s, s->show_logos, v);
}
int tarn_settings_show_intro(const tarn_settings *s) { return s ? s->show_intro : 1; }
void tarn_settings_set_show_intro(tarn_settings *s, int v) {
    if (s) put_bool(s, s->show_intro, v);
}
int tarn_settings_announce(const tarn_settings *s) { return s ? s->announce : 1; }
void tarn_settings_set_announce(tarn_settings *s, int v) {
    if (s) put_bool(s, s->announce, v);
}
int tarn_settings_show_score(const tarn_settings *s) { return s ? s->show_score : 0; }
void tarn_settings_set_show_score(tarn_settings *s, int v) {
    if (s) put_bool(s, s->show_score, v);
}
int tarn_settings_show_hud(const tarn_settings *s) { return s ? s->show_hud : 1; }
void tarn_settings_set_show_hud(tarn_settings *s, int v) {
    if (s) put_bool(s, s->show_hud, v);
}
int tarn_settings_show_prompt(const tarn_settings *s) { return s ? s->show_prompt : 1; }
void tarn_settings_set_show_prompt(tarn_settings *s, int v) {
    if (s) put_bool(s, s->show_prompt, v);
}
// Answers the effective value, with the region deciding for -1; tarn_settings_intro_poses_choice
// answers the raw choice, -1 included.
int tarn_settings_intro_poses(const tarn_settings *s) {
    if (s && in(s->intro_poses, 0, 1)) return s->intro_poses;
    return tarn_region_is_ntsc() ? 1 : 0;
}
int tarn_settings_intro_poses_choice(const tarn_settings *s) { return s ? s->intro_poses : -1; }
void tarn_settings_set_intro_poses(tarn_settings *s, int v) {
    if (s) put_range(s, s->intro_poses, v, -1, 1);
}
int tarn_settings_press_early(const tarn_settings *s) { return s ? s->press_early : 0; }
void tarn_settings_set_press_early(tarn_settings *s, int v) {
    if (s) put_range(s, s->press_early, v, 0, 5);
}
int tarn_settings_fever_skip(const tarn_settings *s) { return s ? s->fever_skip : 0; }
void tarn_settings_set_fever_skip(tarn_settings *s, int v) {
    if (s) put_range(s, s->fever_skip, v, 0, 1);
}
int tarn_settings_attack_button(const tarn_settings *s) { return s ? s->attack_button : 0; }
void tarn_settings_set_attack_button(tarn_settings *s, int v) {
    if (s) put_range(s, s->attack_button, v, 0, 1);
}
int tarn_settings_entered_steps(const tarn_settings *s) { return s ? s->entered_steps : 0; }
void tarn_settings_set_entered_steps(tarn_settings *s, int v) {
    if (s) put_range(s, s->entered_steps, v, 0, 1);
}
int tarn_settings_loss_countdown(const tarn_settings *s) { return s ? s->loss_countdown : 0; }
void tarn_settings_set_loss_countdown(tarn_settings *s, int v) {
    if (s) put_range(s, s->loss_countdown, v, 0, 1);
}
int tarn_settings_dancer_roam(const tarn_settings *s) { return s ? s->dancer_roam : 0; }
void tarn_settings_set_dancer_roam(tarn_settings *s, int v) {
    if (s) put_range(s, s->dancer_roam, v, 0, 2);
}
void tarn_settings_set_debug_tools(tarn_settings *s, int v) {
    if (s) put_range(s, s->debug_tools, v, -1, 1);
}
void tarn_settings_set_error_line(tarn_settings *s, int v) {
    if (s) put_range(s, s->error_line, v, -1, 1);
}
void tarn_settings_set_versus_unlock(tarn_settings *s, int v) {
    if (s) put_range(s, s->versus_unlock, v, -1, 1);
}
// Only a stored 0 locks it; -1, 1 and a null record all read as unlocked.
int tarn_versus_unlocked(const tarn_settings *s) { return !s || s->versus_unlock != 0; }
int tarn_settings_menu_help(const tarn_settings *s) { return s ? s->menu_help : 0; }
void tarn_settings_set_menu_help(tarn_settings *s, int v) {
    if (s) put_bool(s, s->menu_help, v);
}

int tarn_debug_tools_on(const tarn_settings *) { return 0; }
// Any error_line other than 0 or 1 removes the override.
void tarn_debug_override(int, int error_line) { g_error_line_override = in(error_line, 0, 1) ? error_line : -1; }
int tarn_error_line_on(const tarn_settings *s) {
    // The override is tested first, so it also holds for a null record.
    if (g_error_line_override >= 0) return g_error_line_override != 0;
    return s && s->error_line > 0;
}

// ---- reported facts ----

int tarn_settings_has_touch(const tarn_settings *s) { return s ? s->has_touch : 0; }
int tarn_settings_has_keyboard(const tarn_settings *s) { return s ? s->has_keyboard : 0; }
int tarn_settings_has_pad(const tarn_settings *s) { return s ? s->has_pad : 0; }
// Facts reported by the platform are not settings: this and the input, external and active
// renderer setters change neither the revision nor the pending bits.
void tarn_settings_set_has_touch(tarn_settings *s, int flag) {
    if (s) s->has_touch = flag != 0;
}
void tarn_settings_set_has_input(tarn_settings *s, int keyboard, int pad) {
    if (!s) return;
    s->has_keyboard = keyboard != 0;
    s->has_pad = pad != 0;
}
int tarn_settings_external_count(const tarn_settings *s) { return s ? s->external_count : 0; }
// Needs both a connected display and the choice 1, so unplugging the last display ends it without
// changing the setting.
int tarn_settings_extend(const tarn_settings *s) { return s && s->external_count > 0 && s->display_out == 1; }
void tarn_settings_set_external(tarn_settings *s, int count) {
    if (s) s->external_count = count < 0 ? 0 : count;
}
int tarn_settings_active_renderer(const tarn_settings *s) { return s ? s->active_renderer : -1; }
void tarn_settings_set_active_renderer(tarn_settings *s, int renderer) {
    if (s) s->active_renderer = renderer;
}
int tarn_settings_mobile(const tarn_settings *s) { return s && s->device != 0; }
int tarn_settings_mobile_os(const tarn_settings *s) { return s ? s->device : 0; }
int tarn_settings_phone(const tarn_settings *s) { return s && is_phone(s); }

void tarn_settings_set_device(tarn_settings *s, int kind, int tablet) {
    if (!s) return;
    // Read before the device changes, for the comparison at the end.
    bool was_phone = is_phone(s);
    s->device = kind;
    s->tablet = tablet != 0;
    bool phone = is_phone(s);
    // A phone does not keep preset 4; the switch to 0 saves its values first, as with any move
    // away from it.
    if (phone && s->preset == 4) tarn_settings_set_preset(s, 0);
    if (phone && s->preset == 1) {
        // A phone has no custom preset: values that match a preset's row take its name.
        const tarn_settings &v = *s;
        // The values that the rows of presets 0 and 3 share. Those two then differ in
        // render_scale, 1 for preset 0 and 0 for preset 3. These tests repeat the PRESETS rows by
        // hand and must follow any edit there.
        bool common = v.present_mode == 0 && v.fog == 0 && v.lighting == 0 && v.depth == 0 && v.texturing == 0 &&
                      v.projection == 0;
        if (common && v.render_scale == 1 && v.filter == 0 && v.ps1_colour == 1 && v.aspect == 1 && v.renderer == 2) {
            // The values already match the row, so only the name and its dither are set. If no row
            // matches, as with the default render_scale of 2, the preset stays 1.
            s->preset = 0;
            s->dither = 1;
        } else if (v.render_scale == 0 && v.present_mode == 0 && v.ps1_colour == 0 && v.aspect == 0 &&
                   v.projection == 1 && v.depth == 2 && v.texturing == 1 && v.fog == 1 && v.lighting == 2 &&
                   v.renderer == g_enhanced_renderer) {
            s->preset = 2;
            s->dither = 0;
        } else if (common && v.render_scale == 0 && v.ps1_colour == 1 && v.aspect == 1 && v.renderer == 2) {
            s->preset = 3;
            s->dither = 0;
        }
    }
    if (phone != was_phone) tarn_settings_recompute_framebuffer(s);
}

int tarn_settings_frame_limit(const tarn_settings *s) {
    // 16384 stands for no tighter limit: a stored 0 or 20000 reads as 16384, while 8192 reads as
    // itself.
    return s && in(s->frame_limit, 1, 16383) ? s->frame_limit : 16384;
}
void tarn_settings_set_frame_limit(tarn_settings *s, int limit) {
    if (!s || limit < 0 || limit == s->frame_limit) return;
    s->frame_limit = limit;
    tarn_settings_recompute_framebuffer(s);
}

void tarn_settings_touch_block(const tarn_settings *s, int orientation, int item, float out[3]) {
    if (!out) return;
    // Zeroed first, so a null record or an item outside 0..3 still leaves defined values in out.
    out[0] = out[1] = out[2] = 0;
    if (!s || item < 0 || item > 3) return;
    memcpy(out, s->touch_blocks[orientation ? 1 : 0][item], 3 * sizeof(float));
}

void tarn_settings_set_touch_block(tarn_settings *s, int orientation, int item, float x, float y, float size) {
    if (!s || item < 0 || item > 3) return;
    auto unit = [](float f) { return f > 0 ? (f < 1 ? f : 1.0f) : 0.0f; };  // NaN becomes 0
    // Any non-zero orientation selects the second set. The stores give no notice.
    float *b = s->touch_blocks[orientation ? 1 : 0][item];
    b[0] = unit(x);
    b[1] = unit(y);
    b[2] = unit(size);
}

// Points into the record and is valid only as long as it is. Bindings changed through it raise no
// notice, unlike those passed to tarn_settings_set_input_map.
tarn_input_map *tarn_settings_input_map(tarn_settings *s) { return s ? &s->input_map : nullptr; }

void tarn_settings_set_input_map(tarn_settings *s, const tarn_input_map *map) {
    if (!s || !map) return;
    memcpy(&s->input_map, map, sizeof s->input_map);
    // Given on every call, even when the new map equals the old one.
    notice(s, 0);
}
