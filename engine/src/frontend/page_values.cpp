/*
 * Resolves a value name to the store that owns it and reads, counts or writes it there. Count, get
 * and set ask in the same order: the option table, the two sound-test rows, the shader parameters,
 * the mod settings, then the game modifiers, so the first owner that knows a name wins. Options go
 * through a context built fresh for each call from the registered records; an option name with no
 * settings registered stops there and is not passed on to the later owners. Registering settings
 * also hooks the script API's reader up to the same lookup.
 */
#include "frontend/page_values.h"

#include <cstring>

#include "settings/input_map.h"
#include "frontend/options.h"
#include "settings/settings.h"
#include "render/shaders.h"
#include "game/mods.h"
#include "game/rebind.h"
#include "script/content.h"
#include "script/mod_settings.h"

namespace {

constexpr int TEST_SONGS = 12;
constexpr int TEST_SFX = TARN_FE_OPTION_SFX;

// Borrowed pointers: the setters keep what they are given without copying it, so each record has
// to stay alive until another pointer or null replaces it.
tarn_settings *g_settings;
tarn_rebind *g_rebind;
tarn_input_map *g_input;
// The sound test's two positions live only here and start at 0. The setter stores what it is
// given; the text and art functions do their own range check.
int32_t g_test_song, g_test_sfx;

bool equal(const char *a, const char *b) { return strcmp(a, b) == 0; }

// The options act on the live record directly: it is both the edited and the live settings.
tarn_option_ctx option_ctx() {
    // The zeroed fields matter: a null preset_base makes a new preset take its display values from
    // the settings, and a null input makes the input-action options show this module's own map.
    tarn_option_ctx c{};
    c.settings = g_settings;
    c.live = g_settings;
    c.rebind = g_rebind;
    return c;
}

// Without loaded option content both sound-test rows count 0 choices, which makes every value out
// of range for their text and art as well.
bool sound_test_on() {
    const tarn_content *c = tarn_content_get();
    return c->loaded && c->frontend.has_options;
}

// "shader_p<N>" (the scene effect, row 0) or "shader_q<N>" (the screen effect, row 1).
bool shader_name(const char *name, int *row, int *param) {
    // The prefix match comes first so that bytes 7 and 8 are read only in a name long enough to
    // have them. "shader_p" with no number is refused.
    if (strncmp(name, "shader_", 7) != 0 || (name[7] != 'p' && name[7] != 'q') || !name[8]) return false;
    int n = 0;
    for (const char *p = name + 8; *p; p++) {
        // The bound is tested before multiplying, so n ends at 10009 at most and cannot overflow.
        // "shader_q12" gives row 1 and parameter 12.
        if (*p < '0' || *p > '9' || n > 1000) return false;
        n = n * 10 + (*p - '0');
    }
    *row = name[7] == 'p' ? 0 : 1;
    *param = n;
    return true;
}

int shader_count(int row, int param) {
    const tarn_shader_def *d = tarn_shaders_get(tarn_shaders_current_of(row));
    // A row without a shader, or a number past the shader's parameters, has no choices; param is
    // not negative because shader_name takes digits only.
    if (!d || param >= d->param_count) return 0;
    return d->params[param].count;
}

}  // namespace

namespace {

// What tarn.settings.get reads of the engine's settings: an option's value as its page shows it.
int read_for_scripts(const char *name, int *value) {
    // Names outside the option table are refused here, so scripts reach options only; that is why
    // the call below can pass no modifiers.
    if (!g_settings || tarn_option_find(name) < 0) return 0;
    *value = tarn_page_value_get(nullptr, name, 0);
    return 1;
}

}  // namespace

void tarn_page_values_set_settings(tarn_settings *settings) {
    g_settings = settings;
    tarn_settings_api_set_reader(settings ? read_for_scripts : nullptr);
}
tarn_settings *tarn_page_values_settings(void) { return g_settings; }
void tarn_page_values_set_rebind(tarn_rebind *rebind) { g_rebind = rebind; }
tarn_rebind *tarn_page_values_rebind(void) { return g_rebind; }
void tarn_page_values_set_input(tarn_input_map *map) { g_input = map; }

tarn_input_map *tarn_page_values_input(void) {
    if (g_input) return g_input;
    return g_settings ? tarn_settings_input_map(g_settings) : nullptr;
}

void tarn_page_values_put_input(const tarn_input_map *map) {
    if (!map) return;
    if (g_input)
        *g_input = *map;
    else if (g_settings)
        tarn_settings_set_input_map(g_settings, map);
}

int tarn_page_value_count(const char *name) {
    if (!name) return 0;
    int id = tarn_option_find(name);
    if (id >= 0) {
        if (!g_settings) return 0;
        tarn_option_ctx c = option_ctx();
        return tarn_option_count(&c, id);
    }
    if (equal(name, "test_song")) return sound_test_on() ? TEST_SONGS : 0;
    if (equal(name, "test_sfx")) return sound_test_on() ? TEST_SFX : 0;
    int row, param;
    if (shader_name(name, &row, &param)) return shader_count(row, param);
    // Both ends count: low -2 and high 3 give 6 choices.
    if (const tarn_mod_setting *m = tarn_modsetting(name)) return m->high - m->low + 1;
    return tarn_mods_count(name);
}

int tarn_page_value_get(const tarn_mods *mods, const char *name, int fallback) {
    if (!name) return fallback;
    int id = tarn_option_find(name);
    if (id >= 0) {
        if (!g_settings) return fallback;
        tarn_option_ctx c = option_ctx();
        return tarn_option_get(&c, id);
    }
    if (equal(name, "test_song")) return g_test_song;
    if (equal(name, "test_sfx")) return g_test_sfx;
    int row, param;
    if (shader_name(name, &row, &param)) return tarn_shaders_param_of(row, param);
    // This is the stored value itself, between low and high, not a position counted from low.
    if (const tarn_mod_setting *m = tarn_modsetting(name)) return m->value;
    // A name no modifier has keeps the fallback as well.
    if (mods && tarn_mods_count(name) > 0) return tarn_mods_get(mods, name);
    return fallback;
}

void tarn_page_value_set(tarn_mods *mods, const char *name, int value) {
    if (!name) return;
    int id = tarn_option_find(name);
    if (id >= 0) {
        if (!g_settings) return;
        tarn_option_ctx c = option_ctx();
        tarn_option_set(&c, id, value);
        return;
    }
    if (equal(name, "test_song")) {
        g_test_song = value;
        return;
    }
    if (equal(name, "test_sfx")) {
        g_test_sfx = value;
        return;
    }
    int row, param;
    if (shader_name(name, &row, &param)) {
        tarn_shaders_set_param_of(row, param, value);
        return;
    }
    if (tarn_modsetting(name)) {
        tarn_modsetting_set(name, value);
        return;
    }
    if (mods) tarn_mods_set(mods, name, value);
}

const char *tarn_page_value_text(const char *name, int value) {
    if (!name) return nullptr;
    bool song = equal(name, "test_song");
    if (!song && !equal(name, "test_sfx")) return nullptr;
    // This check also covers missing content, because the count is then 0 and the table reads
    // below are not reached.
    if (value < 0 || value >= tarn_page_value_count(name)) return "?";
    // The sound test's entry i plays the disc's song i.
    if (song) return tarn_content_song_title(value);
    // The sizeof operand is not evaluated, so no call is made here. The extra byte leaves room for
    // a terminator when a text fills its whole field. The buffer is static: the next test_sfx text
    // overwrites it, so a caller that keeps the text must copy it.
    static char sfx[sizeof tarn_content_get()->frontend.option_sfx[0].text + 1];
    const char *t = tarn_content_get()->frontend.option_sfx[value].text;
    memcpy(sfx, t, sizeof sfx - 1);
    sfx[sizeof sfx - 1] = 0;
    return sfx;
}

int tarn_page_value_art(const char *name, int value, tarn_option_sprite *out) {
    if (!name || !out || !equal(name, "test_song") || value < 0 || value >= tarn_page_value_count(name)) return 0;
    const tarn_content_frontend &f = tarn_content_get()->frontend;
    // The caller's array holds two pieces, so a larger count is cut to 2.
    int n = f.option_test_counts[value] > 2 ? 2 : f.option_test_counts[value];
    for (int i = 0; i < n; i++) out[i] = f.option_tests[value][i];
    return n;
}
