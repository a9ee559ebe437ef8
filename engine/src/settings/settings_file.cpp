// The settings file's writer and reader. The reader works on the whole file in memory as a stream
// of words (the line structure plays no part), so a truncated or garbled file loads every item it
// still holds; numbers are whole words converted with strtol and saturated to 32 bits.
#include "settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "settings/settings.h"
#include "util/core.h"
#include "util/dirs.h"
#include "util/sink.h"

namespace {

// No display has a mode wider or taller than this: a window size beyond it in the file is cut to
// it, and the display modes cut it further once the shell hands them over.
constexpr int32_t WINDOW_MAX = 16384;

// The member's own name becomes the word in the file, so renaming a member of tarn_settings
// changes the file format: older files would then hold an unknown word, and the value would not
// load.
#define KEY(field, lo, hi, read, write) \
    { #field, offsetof(tarn_settings, field), lo, hi, TARN_KEY_##read, TARN_WRITE_##write }

// The table's order is the order of lines in the file, and the fingerprint hashes those lines, so
// moving an entry changes the fingerprint of unchanged settings. The reader looks keys up by name
// and does not depend on the order.
constexpr tarn_settings_key KEYS[] = {
    KEY(render_scale, 0, 8, IGNORED, ALWAYS),     KEY(match_times, 0, 3, IGNORED, ALWAYS),
    KEY(window_type, 0, 2, IGNORED, ALWAYS),      KEY(display_aspect, 0, 4, IGNORED, ALWAYS),
    KEY(icon_text, 0, 1, BOOLEAN, ALWAYS),        KEY(music_volume, 0, 100, CLAMPED, ALWAYS),
    KEY(sfx_volume, 0, 100, CLAMPED, ALWAYS),     KEY(show_fps, 0, 1, BOOLEAN, ALWAYS),
    KEY(touch_buttons, 0, 2, IGNORED, ALWAYS),    KEY(orientation, 0, 1, IGNORED, ALWAYS),
    KEY(menu_confirm, 0, 1, MINIMUM, CHOSEN),     KEY(menu_lettering, 0, 1, MINIMUM, ALWAYS),
    KEY(bg_active, 0, 1, BOOLEAN, ALWAYS),        KEY(bg_mute, 0, 1, BOOLEAN, ALWAYS),
    KEY(display_out, 0, 1, IGNORED, ALWAYS),      KEY(language, 0, 5, MINIMUM, ALWAYS),
    KEY(show_logos, 0, 1, BOOLEAN, ALWAYS),       KEY(show_intro, 0, 1, BOOLEAN, ALWAYS),
    KEY(announce, 0, 1, BOOLEAN, ALWAYS),         KEY(show_score, 0, 1, BOOLEAN, ALWAYS),
    KEY(show_hud, 0, 1, BOOLEAN, ALWAYS),         KEY(difficulty, 0, 2, IGNORED, ALWAYS),
    KEY(alt_song, 0, 1, BOOLEAN, ALWAYS),         KEY(mono, 0, 1, BOOLEAN, ALWAYS),
    KEY(bt_delay, -200, 500, CLAMPED, NONZERO),   KEY(show_prompt, 0, 1, BOOLEAN, ALWAYS),
    KEY(intro_poses, 0, 1, IGNORED, CHOSEN),      KEY(press_early, 0, 5, IGNORED, NONZERO),
    KEY(dancer_roam, 0, 2, IGNORED, NONZERO),     KEY(fever_skip, 0, 1, IGNORED, NONZERO),
    KEY(loss_countdown, 0, 1, IGNORED, NONZERO),  KEY(entered_steps, 0, 1, IGNORED, NONZERO),
    KEY(attack_button, 0, 1, IGNORED, NONZERO),   KEY(debug_tools, 0, 1, IGNORED, CHOSEN),
    KEY(error_line, 0, 1, IGNORED, CHOSEN),       KEY(versus_unlock, 0, 1, IGNORED, CHOSEN),
    KEY(menu_help, 0, 1, BOOLEAN, ALWAYS),        KEY(vsync, 0, 1, BOOLEAN, ALWAYS),
    KEY(filter, 0, 1, IGNORED, ALWAYS),           KEY(renderer, 0, 3, IGNORED, ALWAYS),
    KEY(renderer_mobile, 2, 3, IGNORED, NONZERO), KEY(render_hz, 0, 1000, IGNORED, ALWAYS),
    KEY(lock_rate, 0, 1, BOOLEAN, ALWAYS),        KEY(ps1_colour, 0, 1, BOOLEAN, ALWAYS),
    KEY(dither, 0, 1, BOOLEAN, ALWAYS),           KEY(aspect, 0, 1, IGNORED, ALWAYS),
    KEY(projection, 0, 1, IGNORED, ALWAYS),       KEY(depth, 0, 2, IGNORED, ALWAYS),
    KEY(lighting, 0, 2, MINIMUM, ALWAYS),         KEY(fog, 0, 1, IGNORED, ALWAYS),
    KEY(texturing, 0, 1, IGNORED, ALWAYS),        KEY(preset, 0, 4, IGNORED, ALWAYS),
};
#undef KEY
static_assert(sizeof KEYS / sizeof KEYS[0] == 52, "the file has 52 keys");

constexpr int INPUT_MAP_FORM = 3;
// render_rate's older choices 0..5.
constexpr int32_t OLD_RATES[6] = {50, 60, 90, 120, 144, 0};
// The presets the reader checks; -1 stands for the enhanced renderer. Columns: render_scale,
// ps1_colour, aspect, projection, depth, texturing, fog, lighting, renderer.
constexpr int32_t ROWS[4][9] = {
    {1, 1, 1, 0, 0, 0, 0, 0, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 1, 2, 1, 1, 2, -1},
    {0, 1, 1, 0, 0, 0, 0, 0, 2},
};

// The member is reached by byte offset, so an entry in KEYS must name an int32_t member; another
// type would compile and be read or overwritten as if it were one.
int32_t &field(tarn_settings *s, const tarn_settings_key &k) { return *(int32_t *)((char *)s + k.offset); }
int32_t field(const tarn_settings *s, const tarn_settings_key &k) {
    return *(const int32_t *)((const char *)s + k.offset);
}

// Fractions are stored as whole ten-thousandths. The cast cuts toward zero, so the added half
// rounds a non-negative value to the nearest: 0.66667 gives 6667.2 and is written as 6667.
// unit_of() turns it back.
int touch_word(float v) { return (int)fmaf(v, 10000.0f, 0.5f); }

// Both the saved file and the fingerprint come from this one function, so a change to the text
// made here changes the fingerprint too.
void settings_emit(const tarn_settings *s, tarn_sink *out) {
    tarn_sink_printf(out, "# tarn_a_wimble settings\n");
    for (const auto &k : KEYS) {
        int32_t v = field(s, k);
        // A negative CHOSEN value and a zero NONZERO value have no line. On loading, a missing
        // line leaves the record's value as it was, so what comes back depends on what the record
        // held before.
        if ((k.write == TARN_WRITE_CHOSEN && v < 0) || (k.write == TARN_WRITE_NONZERO && v == 0)) continue;
        tarn_sink_printf(out, "%s %d\n", k.name, v);
    }
    tarn_sink_printf(out, "window %d %d\n", s->window_width, s->window_height);
    tarn_sink_printf(out, "output_res %d %d\n", s->output_width, s->output_height);
    for (int t = 0; t < 3; t++)
        if (s->type_size[t][0] > 0) tarn_sink_printf(out, "window_of_type %d %d %d\n", t, s->type_size[t][0], s->type_size[t][1]);
    // The line stands for an explicit choice: the reader sets present_explicit whenever it accepts
    // one, so writing it unconditionally would turn a default into a choice at the next load.
    if (s->present_explicit) tarn_sink_printf(out, "present_mode %d\n", s->present_mode);
    // A word must follow the key, because the reader takes whatever word comes next as the brand;
    // with an empty name it would swallow the key of the following line.
    tarn_sink_printf(out, "icon_brand %s\n", s->icon_brand[0] ? s->icon_brand : "auto");
    if (s->icon_brand_before[0]) tarn_sink_printf(out, "icon_brand_before %s\n", s->icon_brand_before);
    // A pair with an empty half is left out, since the reader expects two words and would take the
    // next line's key for the missing one.
    for (const auto &p : s->icon_layouts)
        if (p.brand[0] && p.layout[0]) tarn_sink_printf(out, "icon_layout %s %s\n", p.brand, p.layout);
    for (int o = 0; o < 2; o++)
        for (int i = 0; i < 4; i++) {
            const float *b = s->touch_blocks[o][i];
            if (b[2] > 0)
                tarn_sink_printf(out, "touch_block %d %d %d %d %d\n", o, i, touch_word(b[0]), touch_word(b[1]),
                                 touch_word(b[2]));
        }
    // Whether this line appears depends on preset, so a copy made by replaced() with preset 4 is
    // saved and hashed without it.
    if (s->ps1_custom_filled && s->preset != 4) {
        tarn_sink_printf(out, "ps1_custom");
        for (int32_t v : s->ps1_custom) tarn_sink_printf(out, " %d", v);
        tarn_sink_printf(out, "\n");
    }
    tarn_sink_printf(out, "input_map %d\n", INPUT_MAP_FORM);
    for (int a = 0; a < TARN_ACTIONS; a++)
        tarn_sink_printf(out, "bind %d %d %d\n", a, s->input_map.keys[a][0], s->input_map.keys[a][1]);
}

// A copy whose projection and preset are replaced; the caller destroys it.
tarn_settings *replaced(const tarn_settings *s, int projection, int preset) {
    tarn_settings *c = tarn_settings_clone(s);
    if (!c) return nullptr;
    c->projection = projection;
    c->preset = preset;
    return c;
}

// ---- the reader's word stream ----

struct words {
    // The unread part of the text is p up to end. The text needs no terminating zero, as every
    // access checks p against end first.
    const char *p;
    const char *end;

    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    // The next word, at most `max` characters; the rest of a longer word is the next word, as a
    // bounded "%s" conversion reads it. False at the end of the text.
    bool next(char *out, size_t max) {
        while (p < end && space(*p)) p++;
        if (p >= end) return false;
        // The terminator comes after up to max characters, so out must hold max + 1 bytes; callers
        // with a 64-byte buffer pass 63.
        size_t n = 0;
        while (p < end && !space(*p) && n < max) out[n++] = *p++;
        out[n] = 0;
        return true;
    }

    // One integer: the next whole word when it is one. Otherwise nothing is consumed, so the word
    // is read again as the next key.
    bool integer(int32_t *out) {
        const char *save = p;
        char buf[64];
        if (!next(buf, 63)) return false;
        char *stop = nullptr;
        errno = 0;
        long v = strtol(buf, &stop, 10);
        // Refused are a word that doesn't start as a number, one with something after the digits
        // ("12px"), and one cut at 63 characters with more to come. In "window 640 vsync 1" the
        // second integer fails on "vsync", which stays unread and is then found as a key.
        if (stop == buf || *stop || (p < end && !space(*p))) {
            p = save;
            return false;
        }
        // Where long has 64 bits the comparisons catch the overflow; where it has 32, strtol
        // reports it through errno. Either way 3000000000 becomes 2147483647.
        if (errno == ERANGE || v > INT32_MAX) v = v < 0 ? INT32_MIN : INT32_MAX;
        if (v < INT32_MIN) v = INT32_MIN;
        *out = (int32_t)v;
        return true;
    }

    // `n` integers; false (with what was read consumed) when fewer follow.
    bool integers(int32_t *out, int n) {
        // Elements before the failing one are already overwritten, so callers use the array only
        // after a true result.
        for (int i = 0; i < n; i++)
            if (!integer(&out[i])) return false;
        return true;
    }
};

const tarn_settings_key *key_named(const char *name) {
    for (const auto &k : KEYS)
        if (strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// In-range values are stored as they are. Outside the range the key's read rule decides:
// music_volume 130 becomes 100 (CLAMPED), show_fps 7 or -1 becomes 1 (BOOLEAN), lighting 9 becomes
// 0 (MINIMUM), and render_scale 9 leaves the old value (IGNORED).
void read_key(tarn_settings *s, const tarn_settings_key &k, int32_t v) {
    if (v >= k.lo && v <= k.hi) {
        field(s, k) = k.read == TARN_KEY_BOOLEAN ? (v != 0) : v;
        return;
    }
    switch (k.read) {
    case TARN_KEY_BOOLEAN: field(s, k) = 1; break;
    case TARN_KEY_CLAMPED: field(s, k) = v < k.lo ? k.lo : k.hi; break;
    case TARN_KEY_MINIMUM: field(s, k) = k.lo; break;
    default: break;
    }
}

// The inverse of touch_word(), held to 0..1: 2500 gives 0.25, 12000 gives 1.
float unit_of(int32_t v) {
    float f = (float)v / 10000.0f;
    return f < 0 ? 0 : f > 1 ? 1 : f;
}

// Keeps the preset number true to the values beside it: when a fixed preset's row no longer
// matches the record, preset becomes 1. Presets 1 and 4 are accepted with whatever values they
// have.
void check_preset(tarn_settings *s) {
    int p = s->preset;
    // Done before the comparison, whose row wants 1 here; a record with scale 2 would otherwise
    // lose preset 0.
    if (p == 0 && s->render_scale == 2) s->render_scale = 1;
    // Comes before the lookup below, because the row of preset 2 names no fixed renderer and the
    // comparison uses what tarn_settings_enhanced_renderer() answers.
    if (p == 2 && (s->renderer == 2 || s->renderer == 3)) tarn_settings_set_enhanced_renderer(nullptr, s->renderer);
    if (p == 3 && s->render_scale == 1) s->render_scale = 0;
    if (p == 0 || p == 2 || p == 3) {
        const int32_t *row = ROWS[p];
        int32_t renderer = row[8] < 0 ? tarn_settings_enhanced_renderer() : row[8];
        bool match = s->render_scale == row[0] && s->ps1_colour == row[1] && s->aspect == row[2] &&
                     s->projection == row[3] && s->depth == row[4] && s->texturing == row[5] && s->fog == row[6] &&
                     s->lighting == row[7] && s->renderer == renderer && s->present_mode == 0 &&
                     (p != 0 || s->filter == 0);
        if (!match) s->preset = 1;
    } else if (p != 1 && p != 4) {
        s->preset = 1;
    }
}

}  // namespace

// The result points at the static table, so the caller must not free it; count may be null.
const tarn_settings_key *tarn_settings_keys(size_t *count) {
    if (count) *count = sizeof KEYS / sizeof KEYS[0];
    return KEYS;
}

// Returns 1 only when the text was written without error and the close succeeded, otherwise 0.
int tarn_settings_save(const tarn_settings *s, const char *path) {
    if (!s || !path) return 0;
    char tmp[4096];
    FILE *f = tarn_atomic_open(path, tmp, sizeof tmp, "w");
    if (!f) return 0;
    tarn_sink sink;
    tarn_sink_init(&sink, f);
    settings_emit(s, &sink);
    // The sink's state goes to the close and also into the result, so a failed write is reported
    // as 0 whatever the close returns.
    return tarn_atomic_close(f, tmp, path, sink.ok) && sink.ok;
}

// Saves s as if it had the given projection and preset; s itself is not touched, and a failed
// clone gives 0 with nothing written.
int tarn_settings_save_with_projection(const tarn_settings *s, const char *path, int projection, int preset) {
    if (!s || !path) return 0;
    tarn_settings *c = replaced(s, projection, preset);
    if (!c) return 0;
    int ok = tarn_settings_save(c, path);
    tarn_settings_destroy(c);
    return ok;
}

// A negative projection hashes s as it stands and ignores preset. Otherwise the hash is that of
// the text tarn_settings_save_with_projection() writes for the same arguments. 0 also means a null
// record or a failed clone.
uint64_t tarn_settings_fingerprint(const tarn_settings *s, int projection, int preset) {
    if (!s) return 0;
    tarn_settings *c = projection >= 0 ? replaced(s, projection, preset) : nullptr;
    if (projection >= 0 && !c) return 0;
    tarn_sink sink;
    // With no file behind it, the sink serves only for its hash.
    tarn_sink_init(&sink, nullptr);
    settings_emit(c ? c : s, &sink);
    tarn_settings_destroy(c);
    return sink.hash;
}

// Far more than any settings file the writer makes; a larger file is not read whole.
constexpr uint64_t settings_max_bytes = 4u << 20;

// 0 means a null argument or a read that gave 0, and the record is then unchanged. Any other
// outcome goes through tarn_settings_load_text(), even with no text, and returns 1.
int tarn_settings_load(tarn_settings *s, const char *path) {
    if (!s || !path) return 0;
    tarn_blob blob;
    int read = blob_read_file_max(&blob, path, settings_max_bytes, nullptr, 0);
    if (read == 0) return 0;
    if (read < 0) {
        // Opened but not a settings file (a directory, a FIFO, a huge file): read as empty, as a
        // file that gives no words (the refusal is in the log).
        tarn_settings_load_text(s, nullptr, 0);
        return 1;
    }
    tarn_settings_load_text(s, blob.data, (size_t)blob.length);
    blob_free(&blob);
    return 1;
}

// Reads over the record: an item the text lacks mostly keeps its present value, but the input map
// is always rebuilt, from the defaults up. The steps after the loop run for an empty text too.
int tarn_settings_load_text(tarn_settings *s, const char *text, size_t length) {
    if (!s) return 0;
    if (!text) length = 0;
    tarn_input_map map;
    tarn_input_map_default(&map);
    // -1 marks a code that no "key" line has given.
    int32_t legacy[TARN_KEY_CODES];
    for (auto &v : legacy) v = -1;
    bool legacy_seen = false, binds_seen = false, menu_dirs_seen = false;

    words in{text, text + length};
    char word[64];
    int32_t v[11];
    // An unknown word is dropped alone, and its values then go by as unknown words themselves. The
    // "#" line is skipped the same way, so a key's name placed in it would be read as a key.
    while (in.next(word, 63)) {
        if (const tarn_settings_key *k = key_named(word)) {
            if (in.integer(&v[0])) read_key(s, *k, v[0]);
        } else if (strcmp(word, "window") == 0) {
            // Both sizes must be positive or neither is taken: "window 800 0" changes nothing.
            if (in.integers(v, 2) && v[0] > 0 && v[1] > 0) {
                s->window_width = std::min(v[0], WINDOW_MAX);
                s->window_height = std::min(v[1], WINDOW_MAX);
            }
        } else if (strcmp(word, "output_res") == 0) {
            if (in.integers(v, 2) && v[0] >= 0 && v[1] >= 0) {
                s->output_width = v[0];
                s->output_height = v[1];
            }
        } else if (strcmp(word, "window_of_type") == 0) {
            // The first number is checked before it serves as an index into type_size.
            if (in.integers(v, 3) && v[0] >= 0 && v[0] <= 2 && v[1] > 0 && v[2] > 0) {
                s->type_size[v[0]][0] = std::min(v[1], WINDOW_MAX);
                s->type_size[v[0]][1] = std::min(v[2], WINDOW_MAX);
            }
        } else if (strcmp(word, "resolution") == 0) {
            // The height alone sets the scale, in steps of 256 cut downward and held to 1..8: 240
            // gives 1, 720 gives 2, 2048 gives 8.
            if (in.integers(v, 2) && v[0] > 0 && v[1] > 0) s->render_scale = v[1] < 256 ? 1 : v[1] < 2048 ? v[1] / 256 : 8;
        } else if (strcmp(word, "window_scale") == 0 || strcmp(word, "icon_set") == 0) {
            // The number is read and dropped; nothing in the record takes it.
            in.integer(&v[0]);
        } else if (strcmp(word, "present_mode") == 0) {
            if (in.integer(&v[0]) && v[0] >= 0 && v[0] <= 2) {
                // 1 is accepted but stored as 0, and still counts as an explicit choice.
                s->present_mode = v[0] == 2 ? 2 : 0;
                s->present_explicit = 1;
            }
        } else if (strcmp(word, "icon_brand") == 0 || strcmp(word, "icon_brand_before") == 0) {
            char brand[TARN_BRAND_CHARS + 1];
            if (in.next(brand, TARN_BRAND_CHARS)) {
                char *dst = strcmp(word, "icon_brand") == 0 ? s->icon_brand : s->icon_brand_before;
                // The whole field is cleared first, so a shorter name leaves no characters of a
                // longer one behind.
                memset(dst, 0, TARN_BRAND_CHARS + 1);
                memcpy(dst, brand, strlen(brand));
            }
        } else if (strcmp(word, "icon_layout") == 0) {
            char brand[TARN_BRAND_CHARS + 1], layout[TARN_BRAND_CHARS + 1];
            if (in.next(brand, TARN_BRAND_CHARS) && in.next(layout, TARN_BRAND_CHARS))
                tarn_settings_put_icon_layout(s, brand, layout);
        } else if (strcmp(word, "touch_block") == 0) {
            if (in.integers(v, 5) && v[0] >= 0 && v[0] <= 1 && v[1] >= 0 && v[1] <= 3) {
                float *b = s->touch_blocks[v[0]][v[1]];
                for (int i = 0; i < 3; i++) b[i] = unit_of(v[2 + i]);
            }
        } else if (strcmp(word, "render_rate") == 0) {
            // The old choice becomes a rate in render_hz, for example 3 gives 120 and 5 gives 0.
            // If the text also has a render_hz line, the later of the two wins.
            if (in.integer(&v[0]) && v[0] >= 0 && v[0] <= 5) s->render_hz = OLD_RATES[v[0]];
        } else if (strcmp(word, "ps1_custom") == 0) {
            // v must have room for TARN_PRESET_VALUES numbers; raise its size together with that
            // constant.
            if (in.integers(v, TARN_PRESET_VALUES)) {
                memcpy(s->ps1_custom, v, sizeof s->ps1_custom);
                s->ps1_custom_filled = 1;
            }
        } else if (strcmp(word, "input_map") == 0) {
            // Without a whole number here the reading stops for good: later lines are lost, while
            // items already read stay. The number itself is not compared with INPUT_MAP_FORM.
            if (!in.integer(&v[0])) break;
        } else if (strcmp(word, "bind") == 0) {
            if (in.integers(v, 3)) {
                tarn_input_map_set(&map, v[0], v[1], v[2]);
                binds_seen = true;
                if (v[0] >= 16 && v[0] <= 19) menu_dirs_seen = true;
            }
        } else if (strcmp(word, "key") == 0) {
            if (in.integers(v, 2) && v[0] >= 0 && v[0] < TARN_KEY_CODES) {
                legacy[v[0]] = v[1];
                legacy_seen = true;
            }
        }
    }

    // A single accepted "key" line selects the legacy path, even when "bind" lines were read as
    // well, and the two steps of the other branch are then skipped.
    if (legacy_seen) {
        tarn_input_map_from_legacy(&map, legacy);
    } else if (binds_seen) {
        // When binds were given but none for actions 16 to 19, those four are set to -1, -1; they
        // would otherwise keep the defaults the map began with.
        if (!menu_dirs_seen)
            for (int a = 16; a < 20; a++) tarn_input_map_set(&map, a, -1, -1);
        tarn_input_map_add_escape(&map);
    }
    s->input_map = map;

    // Waits for the end of the text because the keys may come in any order, and a "resolution"
    // line can still change render_scale.
    check_preset(s);
    if (s->window_width > 0 && s->window_height > 0) {
        // An aspect found from the window size overrides the display_aspect read from the text; a
        // negative answer leaves that one in place.
        int aspect = tarn_display_aspect_of(s->window_width, s->window_height);
        if (aspect >= 0) s->display_aspect = aspect;
    }
    s->fb_width = 0;
    s->fb_height = 0;
    tarn_settings_recompute_framebuffer(s);
    // Assigned, not added: flags pending from before the load are replaced by these two.
    s->changes = TARN_CHANGE_WINDOW | TARN_CHANGE_PICTURE;
    return 1;
}

