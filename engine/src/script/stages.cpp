// Stage definitions read from stacked bdat layers. Every value is range-checked before it is
// stored in a field of fixed width, every list against its field's capacity, and the disc-byte
// runs against the stage overlay's largest body, so later code may copy them into an overlay
// without checking again. The first problem of a stage wins and leaves the stage out.
#include "script/stages.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/bdat.h"
#include "script/content.h"
#include "game/edition.h"
#include "script/content_dir.h"
#include "script/content_load.h"
#include "script/custom_stages.h"
#include "script/data_problems.h"
#include "util/core.h"

namespace {

// A search result: the layer `f` and the section index `s` inside it. An empty result has a null
// `f`, which failf accepts, so callers may pass `at.f` on without testing it first.
struct found {
    const tarn_bdat *f = nullptr;
    int s = -1;
    explicit operator bool() const { return f != nullptr; }
};

// Formats a problem into `ls->error`. With a layer given, bdat_fail receives that layer and the
// line as well as the text; with a null `f` the plain text is stored. Messages are cut at 239
// characters.
void failf(tarn_stage_layers *ls, const tarn_bdat *f, int line, const char *fmt, ...) TARN_PRINTF(4, 5);
void failf(tarn_stage_layers *ls, const tarn_bdat *f, int line, const char *fmt, ...) {
    // A non-empty error acts as a latch: later calls change nothing, so a caller may add a general
    // message after a more exact one. tarn_stage_parse empties it before each stage.
    if (ls->error[0]) return;
    char msg[240];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    if (f)
        bdat_fail(f, line, ls->error, sizeof ls->error, msg);
    else
        snprintf(ls->error, sizeof ls->error, "%s", msg);
}

// The topmost layer whose key section `section` holds the key.
found find_key(const tarn_stage_layers *ls, const char *section, const char *key) {
    // Layers are stacked in the order they were opened, so counting down lets a later file
    // override an earlier one key by key. A layer that sets only `bpm` in [chart] leaves the other
    // [chart] keys to the layers below it.
    for (int i = ls->count - 1; i >= 0; i--) {
        const tarn_bdat *f = ls->files[i];
        // A section name may be repeated within one layer, so all its sections are tried in turn.
        // Those with columns hold rows instead of keys and are passed over.
        for (int s = bdat_section(f, section); s >= 0; s = bdat_section_next(f, s, section))
            if (bdat_columns(f, s) == 0 && bdat_has(f, s, key)) return {f, s};
    }
    return {};
}

// The topmost layer that has a section of this name (its first such section).
found find_section(const tarn_stage_layers *ls, const char *name) {
    // Sections found here are taken whole from one layer: rows of a table are not merged with
    // those of lower layers. An override of [floor_tiles], for instance, has to bring all its
    // rows.
    for (int i = ls->count - 1; i >= 0; i--) {
        int s = bdat_section(ls->files[i], name);
        if (s >= 0) return {ls->files[i], s};
    }
    return {};
}

// Both values are negative, so they cannot be mistaken for a count, and a loop up to the count
// does not run for an absent key. Callers test for `bad` first.
enum { absent = -1, bad = -2 };

// Integers of a key with min..max values each in lo..hi: the count, absent, or bad (error set).
int ints_of(tarn_stage_layers *ls, found at, const char *key, int64_t *out, int min, int max, int64_t lo,
            int64_t hi) {
    // The count is checked before anything is read, because `out` has room for `max` values at
    // most.
    int n = bdat_count(at.f, at.s, key);
    int line = bdat_key_line(at.f, at.s, key);
    if (n < min || n > max) {
        if (min == max)
            failf(ls, at.f, line, "%s: %d integers are required", key, min);
        else
            failf(ls, at.f, line, "%s: integers are required", key);
        return bad;
    }
    // A count of zero skips the read and is valid when `min` is 0. A smaller result than `n` means
    // that some value could not be read as an integer.
    if (n > 0 && bdat_ints(at.f, at.s, key, out, n) != n) {
        if (min == max)
            failf(ls, at.f, line, "%s: %d integers are required", key, min);
        else
            failf(ls, at.f, line, "%s: integers are required", key);
        return bad;
    }
    // The range is tested on the 64-bit value, before the callers cast it to a narrower field.
    // After the cast an overflow could no longer be seen: 300 in a byte would pass as 44.
    for (int i = 0; i < n; i++)
        if (out[i] < lo || out[i] > hi) {
            failf(ls, at.f, line, "%s: values %lld .. %lld are required", key, (long long)lo, (long long)hi);
            return bad;
        }
    return n;
}

// The layered form of ints_of, for optional keys: a missing key gives `absent` and sets no error,
// while a key that is present but malformed gives `bad`.
int lay_ints(tarn_stage_layers *ls, const char *section, const char *key, int64_t *out, int min, int max,
             int64_t lo, int64_t hi) {
    found at = find_key(ls, section, key);
    if (!at) return absent;
    return ints_of(ls, at, key, out, min, max, lo, hi);
}

// A required key of exactly count values in lo..hi.
bool lay_need(tarn_stage_layers *ls, const char *section, const char *key, int64_t *out, int count, int64_t lo,
              int64_t hi) {
    // Absence, a wrong count, a non-integer and a value out of range all end in the same message.
    // The `&&` chain keeps bdat_ints from running unless the count is exactly the size of `out`.
    found at = find_key(ls, section, key);
    bool ok = at && bdat_count(at.f, at.s, key) == count && bdat_ints(at.f, at.s, key, out, count) == count;
    for (int i = 0; ok && i < count; i++) ok = out[i] >= lo && out[i] <= hi;
    if (!ok)
        failf(ls, at.f, at ? bdat_key_line(at.f, at.s, key) : 0, "[%s] %s: %d values are required", section, key,
              count);
    return ok;
}

// An optional single integer: true when read (or absent, keeping *v); false on error.
bool opt_int(tarn_stage_layers *ls, const char *section, const char *key, int32_t *v, int64_t lo, int64_t hi) {
    // The caller puts the default into `*v` beforehand, since an absent key leaves it untouched.
    // The bounds passed in must fit an int32_t, as the value is cast without a further test.
    int64_t x = 0;
    int n = lay_ints(ls, section, key, &x, 1, 1, lo, hi);
    if (n == bad) return false;
    if (n == 1) *v = static_cast<int32_t>(x);
    return true;
}

// Reads the first text of a key from the topmost layer that has it. When the key is missing or has
// no value, `buf` is not written, so a caller that reads it regardless must start it as an empty
// string.
bool lay_text(const tarn_stage_layers *ls, const char *section, const char *key, char *buf, size_t size) {
    found at = find_key(ls, section, key);
    if (!at || bdat_count(at.f, at.s, key) < 1) return false;
    return bdat_text(at.f, at.s, key, buf, size) != 0;
}

// Counts a section of either kind, with keys or with rows, in any layer.
bool has_section(const tarn_stage_layers *ls, const char *name) { return static_cast<bool>(find_section(ls, name)); }

// A decimal text: digits with at most one point, wholly numeric.
bool decimal(const char *t, double *out) {
    // Signs, exponents, spaces and words such as "nan" are refused before strtod sees them.
    // "120.5", ".5" and "5." pass; "1.2.3" and "-1" do not.
    int digits = 0, points = 0;
    for (const char *p = t; *p; p++) {
        if (*p >= '0' && *p <= '9')
            digits++;
        else if (*p == '.' && !points)
            points++;
        else
            return false;
    }
    // An empty text or a lone point gets through the loop without a digit and is refused here.
    if (!digits) return false;
    *out = strtod(t, nullptr);
    return true;
}

// Maps a turn, written as a number or as a word, to 0 .. 2, or to -1 when it is neither. `kind`
// decides which argument counts: `v` for an integer, otherwise the text `t`.
int turn_of(const char *t, int64_t v, int kind) {
    if (kind == TARN_BDAT_INT) return v >= 0 && v <= 2 ? static_cast<int>(v) : -1;
    if (strcmp(t, "free") == 0) return 0;
    if (strcmp(t, "p1") == 0) return 1;
    if (strcmp(t, "p2") == 0) return 2;
    return -1;
}

// Fills a chart from one of two layouts. With a row table named `sections`, the lead-in and codes
// are built from its rows; without it, `packed` and `codes` supply them ready made. Timing is
// chosen separately: `bpm` is converted with `hz`, or else `start_tick` and `total_ticks` are
// taken as they stand. Returns false with the error set.
bool lay_chart(tarn_stage_layers *ls, const char *name, const char *sections, tarn_chart_def *chart, double hz) {
    memset(chart, 0, sizeof *chart);
    if (!has_section(ls, name)) {
        failf(ls, nullptr, 0, "a [%s] section is required", name);
        return false;
    }
    found tab = find_section(ls, sections);
    // Sized for the longest list read into it, the 64 values of `codes`.
    int64_t v[64];
    int32_t beats = 0;
    if (tab) {
        // 65 rows are one lead-in row and up to 64 coded rows, the same limit that `codes` has in
        // the other layout.
        int rows = bdat_rows(tab.f, tab.s);
        if (bdat_columns(tab.f, tab.s) != 3 || rows < 1 || rows > 65) {
            failf(ls, tab.f, 0, "[%s]: 1 .. %d rows are required", sections, 65);
            return false;
        }
        int64_t sum = 0;
        for (int r = 0; r < rows; r++) {
            char turn[16], nm[32];
            int64_t tv = 0, b = 0;
            int kind = bdat_row_value(tab.f, tab.s, r, 0, &tv, turn, sizeof turn);
            int bk = bdat_row_value(tab.f, tab.s, r, 1, &b, nullptr, 0);
            bdat_row_text(tab.f, tab.s, r, 2, nm, sizeof nm);
            int t = turn_of(turn, tv, kind);
            // Beats stop at 255 because they share a 16-bit code with the turn and must stay in
            // its low byte. `nm` holds more than 15 characters, so a name that is too long is
            // refused here and not quietly cut.
            if (t < 0 || bk != TARN_BDAT_INT || b < 1 || b > 255 || strlen(nm) > 15) {
                failf(ls, tab.f, bdat_row_line(tab.f, tab.s, r),
                      "[%s]: a row is a turn (free, p1, p2), 1 .. 255 beats and a name (or -)", sections);
                return false;
            }
            // The first row goes into `lead_in`, which has no place for a turn, so a row with p1
            // or p2 there would lose its turn.
            if (r == 0 && t != 0) {
                failf(ls, tab.f, bdat_row_line(tab.f, tab.s, r), "[%s]: the first row is the free lead-in", sections);
                return false;
            }
            // The turn goes in the high byte and the beats in the low one: p2 for 16 beats is 2 *
            // 256 + 16 = 528. As row 0 is not coded, row r ends up in codes[r - 1].
            if (r == 0)
                chart->lead_in = static_cast<int32_t>(b);
            else
                chart->codes[chart->code_count++] = static_cast<uint16_t>(t * 256 + b);
            // Names are indexed by row with the lead-in included, so section_names[r] belongs to
            // codes[r - 1]. A "-" leaves the name empty, as the chart was zeroed above.
            if (strcmp(nm, "-") != 0) snprintf(chart->section_names[r], sizeof chart->section_names[r], "%s", nm);
            sum += b;
        }
        int32_t kb = 0;
        // A single integer of 1 .. 32767 under `beats` replaces the sum of the rows. Anything else
        // there counts as no key at all and raises no error, so the sum is used; 65 rows of 255
        // beats make 16575 at most.
        found at = find_key(ls, name, "beats");
        if (at && bdat_count(at.f, at.s, "beats") == 1 && bdat_ints(at.f, at.s, "beats", v, 1) == 1 && v[0] >= 1 &&
            v[0] <= 32767)
            kb = static_cast<int32_t>(v[0]);
        beats = kb ? kb : static_cast<int32_t>(sum);
    } else {
        // Without rows there is nothing to add up, so the key becomes mandatory.
        if (!lay_need(ls, name, "beats", v, 1, 1, 32767)) return false;
        beats = static_cast<int32_t>(v[0]);
    }
    chart->beats = beats;

    char bpm_text[40], first_text[40];
    // A `bpm` key selects timing in musical terms, and the tick keys are then not read.
    // `first_beat` is in seconds and defaults to 5.
    if (lay_text(ls, name, "bpm", bpm_text, sizeof bpm_text)) {
        if (!lay_text(ls, name, "first_beat", first_text, sizeof first_text)) snprintf(first_text, sizeof first_text, "5");
        double bpm = 0, first = 0;
        if (!decimal(bpm_text, &bpm) || !decimal(first_text, &first) || bpm < 20 || bpm > 400 || first < 0 ||
            first > 600) {
            failf(ls, nullptr, 0, "[%s] bpm 20 .. 400 and first_beat 0 .. 600 seconds are required", name);
            return false;
        }
        // The edition's exact vblank rate, not a rounded one: a song's ticks follow the frames
        // the console really shows.
        chart->start_tick = static_cast<uint32_t>(std::floor(first * hz + 0.5));
        // Beats become seconds, then ticks, rounded to the nearest. 120 beats at 120 bpm last 60
        // seconds; with an `hz` of 59.94 that is 3596.4, stored as 3596.
        chart->total_ticks = static_cast<uint32_t>(std::floor(beats * 60.0 / bpm * hz + 0.5));
    } else {
        // The bounds admit a 32-bit pattern written either signed or unsigned: -1 and 4294967295
        // both store as 0xFFFFFFFF.
        if (!lay_need(ls, name, "start_tick", v, 1, INT32_MIN, UINT32_MAX)) return false;
        chart->start_tick = static_cast<uint32_t>(v[0]);
        if (!lay_need(ls, name, "total_ticks", v, 1, INT32_MIN, UINT32_MAX)) return false;
        chart->total_ticks = static_cast<uint32_t>(v[0]);
    }
    if (!tab) {
        // In this layout `lead_in` receives the whole 32-bit value of `packed`, not a plain number
        // of beats as in the row layout.
        if (!lay_need(ls, name, "packed", v, 1, INT32_MIN, UINT32_MAX)) return false;
        chart->lead_in = static_cast<int32_t>(static_cast<uint32_t>(v[0]));
        // The list is optional and may be empty; both cases give a code_count of 0. The value
        // 65535 is outside the accepted range.
        int n = lay_ints(ls, name, "codes", v, 0, 64, 0, 65534);
        if (n == bad) return false;
        for (int i = 0; i < n; i++) chart->codes[i] = static_cast<uint16_t>(v[i]);
        chart->code_count = n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    return true;
}

// Reads a set of three lights. A missing section is no error and leaves `present` at 0. Once the
// section exists in some layer, its keys are still looked up one by one through the layers, so an
// upper layer can change a single light's `_bk` and inherit the rest.
bool lay_lights(tarn_stage_layers *ls, const char *section, tarn_stage_lights *set) {
    memset(set, 0, sizeof *set);
    if (!has_section(ls, section)) return true;
    int64_t v[9];
    char key[32];
    for (int l = 0; l < 3; l++) {
        const char *nm = tarn_light_key_name(l);
        tarn_stage_light &light = set->lights[l];
        snprintf(key, sizeof key, "%s_lcm", nm);
        if (!lay_need(ls, section, key, v, 9, -32768, 32767)) return false;
        for (int i = 0; i < 9; i++) light.lcm[i] = static_cast<int16_t>(v[i]);
        snprintf(key, sizeof key, "%s_bk", nm);
        if (!lay_need(ls, section, key, v, 3, 0, 255)) return false;
        for (int i = 0; i < 3; i++) light.bk[i] = static_cast<uint8_t>(v[i]);
        snprintf(key, sizeof key, "%s_dir", nm);
        // A light has either a ready 3 x 3 `_dir` or the pair `_e0` and `_e2`. Finding `_dir`
        // makes the other two optional.
        int n = lay_ints(ls, section, key, v, 9, 9, -32768, 32767);
        if (n == bad) return false;
        if (n == 9) {
            for (int i = 0; i < 9; i++) light.dir[i] = static_cast<int16_t>(v[i]);
            light.has_dir = 1;
        }
        snprintf(key, sizeof key, "%s_e0", nm);
        // Without a `_dir`, lay_need insists on the key. The lay_ints call after it serves both
        // cases: it stores the values when they are there and leaves zeros when a light with
        // `_dir` omits them.
        if (!light.has_dir && !lay_need(ls, section, key, v, 3, -32768, 32767)) return false;
        n = lay_ints(ls, section, key, v, 3, 3, -32768, 32767);
        if (n == bad) return false;
        for (int i = 0; i < 3 && n == 3; i++) light.e0[i] = static_cast<int16_t>(v[i]);
        snprintf(key, sizeof key, "%s_e2", nm);
        if (!light.has_dir && !lay_need(ls, section, key, v, 3, -32768, 32767)) return false;
        n = lay_ints(ls, section, key, v, 3, 3, -32768, 32767);
        if (n == bad) return false;
        for (int i = 0; i < 3 && n == 3; i++) light.e2[i] = static_cast<int16_t>(v[i]);
    }
    // Set last, once all three lights have been read in full.
    set->present = 1;
    return true;
}

// Integers of a key of one given section (the repeated sections read a section, not the layers).
int sec_ints(tarn_stage_layers *ls, const tarn_bdat *f, int s, const char *key, int64_t *out, int min, int max,
             int64_t lo, int64_t hi, bool required) {
    // With `required` set the result is never `absent`, so callers need to test for `bad` alone. A
    // missing key has no line of its own, so the error points at the section's first item.
    if (!bdat_has(f, s, key)) {
        if (required) failf(ls, f, bdat_item_line(f, s, 0), "%s is required", key);
        return required ? bad : absent;
    }
    return ints_of(ls, {f, s}, key, out, min, max, lo, hi);
}

// Reads the floor grid from [floor] and then one row per tile from [floor_tiles]. No [floor]
// section means no floor, with `present` left at 0 and success returned.
bool read_floor(tarn_stage_layers *ls, tarn_stage_floor *fl) {
    memset(fl, 0, sizeof *fl);
    if (!has_section(ls, "floor")) return true;
    int64_t v[3];
    int64_t x0, z0, step, cols, rows, tim;
    struct {
        const char *key;
        int64_t *out;
    } need[] = {{"x0", &x0}, {"z0", &z0}, {"step", &step}, {"cols", &cols}, {"rows", &rows}, {"tim", &tim}};
    // All six keys are mandatory and are held in 64-bit locals until the grid has been checked.
    for (auto &n : need)
        if (!lay_need(ls, "floor", n.key, n.out, 1, -32768, 32767)) return false;
    // The sides must fit a byte each, and their product must fit the 1024 tile entries: 32 x 32 is
    // just accepted, 33 x 32 = 1056 is refused.
    if (cols < 1 || rows < 1 || cols > 255 || rows > 255 || cols * rows > 1024) {
        failf(ls, nullptr, 0, "[floor] cols x rows out of range");
        return false;
    }
    char colour[16] = "";
    // The result is not tested, because a missing key leaves `colour` empty and the comparison
    // below then refuses it.
    lay_text(ls, "floor", "colour", colour, sizeof colour);
    if (strcmp(colour, "rgb") != 0 && strcmp(colour, "ncds") != 0) {
        failf(ls, nullptr, 0, "[floor] colour: rgb or ncds");
        return false;
    }
    if (!lay_need(ls, "floor", "rgb", v, 3, 0, 255)) return false;
    for (int i = 0; i < 3; i++) fl->rgb[i] = static_cast<uint8_t>(v[i]);
    // The normal is optional and stays at zero when it is not given.
    int n = lay_ints(ls, "floor", "normal", v, 3, 3, -32768, 32767);
    if (n == bad) return false;
    for (int i = 0; i < 3 && n == 3; i++) fl->normal[i] = static_cast<int16_t>(v[i]);
    int32_t eye = 0;
    if (!opt_int(ls, "floor", "eye_above", &eye, 0, 1)) return false;
    fl->x0 = static_cast<int16_t>(x0);
    fl->z0 = static_cast<int16_t>(z0);
    fl->step = static_cast<int16_t>(step);
    fl->cols = static_cast<uint8_t>(cols);
    fl->rows = static_cast<uint8_t>(rows);
    fl->tim = static_cast<uint8_t>(tim);
    fl->ncds = strcmp(colour, "ncds") == 0;
    fl->eye_above = static_cast<uint8_t>(eye);

    // The tile table comes whole from one layer, while `cols` and `rows` may come from another. A
    // layer that changes the grid's size must therefore supply a table with the new number of
    // rows, or the stage is refused.
    found t = find_section(ls, "floor_tiles");
    int columns = t ? bdat_columns(t.f, t.s) : 0;
    int tiles = static_cast<int>(cols * rows);
    if (!t || (columns != 9 && columns != 10) || bdat_rows(t.f, t.s) != tiles) {
        failf(ls, t.f, 0, "[floor_tiles]: one row of 9 or 10 per tile");
        return false;
    }
    // Tiles are stored in the order of the rows, and the check above has made the row count equal
    // to cols * rows, so no tile stays unset.
    for (int r = 0; r < tiles; r++) {
        int64_t cell[10];
        int line = bdat_row_line(t.f, t.s, r);
        if (bdat_row_ints(t.f, t.s, r, cell, columns) != columns) {
            failf(ls, t.f, line, "9 or 10 bytes are required");
            return false;
        }
        for (int c = 0; c < columns; c++)
            if (cell[c] < 0 || cell[c] > 255) {
                failf(ls, t.f, line, "bytes are required");
                return false;
            }
        // The first eight values go to `tile_uv` and the ninth to `tile_clut_row`. The tenth is
        // optional for the table as a whole, and tile_bin is 0 for all tiles when there are nine
        // columns.
        for (int c = 0; c < 8; c++) fl->tile_uv[r][c] = static_cast<uint8_t>(cell[c]);
        fl->tile_clut_row[r] = static_cast<uint8_t>(cell[8]);
        fl->tile_bin[r] = columns == 10 ? static_cast<uint8_t>(cell[9]) : 0;
    }
    fl->present = 1;
    return true;
}

// Reads the stage's sounds. `entry` is mandatory once the section exists, while the lists `always`
// and `pick` may each be missing, empty or hold up to 8 values of 0 .. 255.
bool read_sounds(tarn_stage_layers *ls, tarn_stage_sounds *so) {
    memset(so, 0, sizeof *so);
    if (!has_section(ls, "sounds")) return true;
    int64_t v[8];
    if (!lay_need(ls, "sounds", "entry", v, 1, 0, 255)) return false;
    so->entry = static_cast<int32_t>(v[0]);
    int n = lay_ints(ls, "sounds", "always", v, 0, 8, 0, 255);
    if (n == bad) return false;
    // An absent list comes back as -1, so the loop does not run and the count stays 0.
    for (int i = 0; i < n; i++) so->always[so->always_count++] = static_cast<int32_t>(v[i]);
    n = lay_ints(ls, "sounds", "pick", v, 0, 8, 0, 255);
    if (n == bad) return false;
    for (int i = 0; i < n; i++) so->pick[so->pick_count++] = static_cast<int32_t>(v[i]);
    so->present = 1;
    return true;
}

// Reads pairs of a cue and its replacement from the topmost [cue_remap]; a stage without one
// succeeds with no pairs.
bool read_cue_remap(tarn_stage_layers *ls, tarn_stage_def *st) {
    found t = find_section(ls, "cue_remap");
    if (!t) return true;
    int rows = bdat_rows(t.f, t.s);
    if (bdat_columns(t.f, t.s) != 2) {
        failf(ls, t.f, 0, "a cue and its replacement");
        return false;
    }
    // The table has 16 places. Rows after the sixteenth are neither read nor checked, and they
    // raise no error.
    for (int r = 0; r < rows && r < 16; r++) {
        int64_t c[2];
        if (bdat_row_ints(t.f, t.s, r, c, 2) != 2 || c[0] < -32768 || c[0] > 65535 || c[1] < -32768 || c[1] > 65535) {
            failf(ls, t.f, bdat_row_line(t.f, t.s, r), "a cue and its replacement");
            return false;
        }
        // Values may be written signed or unsigned, since the cast keeps the low 16 bits: 65535
        // and -1 are both stored as -1.
        st->cue_remap[r][0] = static_cast<int16_t>(c[0]);
        st->cue_remap[r][1] = static_cast<int16_t>(c[1]);
        st->cue_remap_count = r + 1;
    }
    return true;
}

// Turns a trigger's name into its position among the seven known names, or -1. That position is
// what the stage keeps, and read_retargets compares it with 2 and 3.
int trigger_index(const char *name) {
    for (int i = 0; i < 7; i++)
        if (strcmp(tarn_light_trigger_name(i), name) == 0) return i;
    return -1;
}

// Reads the repeated [retarget] sections, at most 8. They all come from the topmost layer that has
// one; sections of lower layers are not added, because there is no key by which single sections
// could be matched up.
bool read_retargets(tarn_stage_layers *ls, tarn_stage_def *st) {
    found top = find_section(ls, "retarget");
    if (!top) return true;
    int64_t v[9];
    char key[32];
    for (int s = top.s; s >= 0; s = bdat_section_next(top.f, s, "retarget")) {
        if (bdat_columns(top.f, s) != 0) continue;
        if (st->retarget_count == 8) {
            failf(ls, top.f, bdat_item_line(top.f, s, 0), "too many [retarget] sections");
            return false;
        }
        // The entry is filled in place, and retarget_count moves on only when the whole section
        // has been read. `blends` is built up with |=, which relies on tarn_stage_parse having
        // zeroed the stage.
        tarn_light_retarget &rt = st->retargets[st->retarget_count];
        char trig[32] = "";
        if (!bdat_has(top.f, s, "trigger")) {
            failf(ls, top.f, bdat_item_line(top.f, s, 0), "%s is required", "trigger");
            return false;
        }
        bdat_text(top.f, s, "trigger", trig, sizeof trig);
        rt.trigger = trigger_index(trig);
        if (rt.trigger < 0) {
            failf(ls, top.f, bdat_key_line(top.f, s, "trigger"), "an unknown trigger");
            return false;
        }
        if (sec_ints(ls, top.f, s, "interval", v, 1, 1, INT32_MIN, INT32_MAX, true) == bad) return false;
        rt.interval = static_cast<int32_t>(v[0]);
        int words = bdat_count(top.f, s, "blends");
        for (int i = 0; i < words; i++) {
            char w[16] = "";
            bdat_text_at(top.f, s, "blends", i, w, sizeof w);
            // Each word contributes one bit, so "colour matrix" gives 1 | 2 = 3. An unknown word
            // gives 0 and fails the stage.
            uint32_t bit = strcmp(w, "colour") == 0 ? 1 : strcmp(w, "matrix") == 0 ? 2 : strcmp(w, "euler") == 0 ? 4 : 0;
            if (!bit) {
                failf(ls, top.f, bdat_key_line(top.f, s, "blends"), "colour, matrix or euler");
                return false;
            }
            rt.blends |= bit;
        }
        // Only the triggers at positions 2 and 3 take a beat, and they require one. For the others
        // a `beat` key is not looked at, and the field stays 0.
        if (rt.trigger == 2 || rt.trigger == 3) {
            if (sec_ints(ls, top.f, s, "beat", v, 1, 1, -32768, 32767, true) == bad) return false;
            rt.beat = static_cast<int32_t>(v[0]);
        }
        // The presence of `light0_bk` decides between three lights and two. Each light that is
        // counted must then have all four of its keys.
        rt.light_count = bdat_has(top.f, s, "light0_bk") ? 3 : 2;
        for (int l = 0; l < rt.light_count; l++) {
            const char *nm = tarn_light_key_name(l);
            tarn_light_key &k = rt.lights[l];
            snprintf(key, sizeof key, "%s_bk", nm);
            if (sec_ints(ls, top.f, s, key, v, 3, 3, 0, 255, true) == bad) return false;
            for (int i = 0; i < 3; i++) k.bk[i] = static_cast<uint8_t>(v[i]);
            snprintf(key, sizeof key, "%s_lcm", nm);
            if (sec_ints(ls, top.f, s, key, v, 9, 9, -32768, 32767, true) == bad) return false;
            for (int i = 0; i < 9; i++) k.lcm[i] = static_cast<int16_t>(v[i]);
            snprintf(key, sizeof key, "%s_e0", nm);
            if (sec_ints(ls, top.f, s, key, v, 3, 3, -32768, 32767, true) == bad) return false;
            for (int i = 0; i < 3; i++) k.e0[i] = static_cast<int16_t>(v[i]);
            snprintf(key, sizeof key, "%s_e2", nm);
            if (sec_ints(ls, top.f, s, key, v, 3, 3, -32768, 32767, true) == bad) return false;
            for (int i = 0; i < 3; i++) k.e2[i] = static_cast<int16_t>(v[i]);
        }
        st->retarget_count++;
    }
    return true;
}

// Reads the named number tables: every key of the topmost [tables] section becomes one table, up
// to 24 of them with at most 64 values each. A [tables] section that has columns is taken as none.
bool read_tables(tarn_stage_layers *ls, tarn_stage_def *st) {
    found t = find_section(ls, "tables");
    if (!t || bdat_columns(t.f, t.s) != 0) return true;
    int keys = bdat_keys(t.f, t.s);
    for (int k = 0; k < keys; k++) {
        int line = bdat_item_line(t.f, t.s, k);
        if (st->table_count == 24) {
            failf(ls, t.f, line, "too many tables");
            return false;
        }
        // Keys are addressed by position here, since their names are data. The limit is tested
        // before the read because `v` holds 64 values.
        int n = bdat_key_count(t.f, t.s, k);
        if (n > 64) {
            failf(ls, t.f, line, "a table of values 0 .. 65535, not too long");
            return false;
        }
        int64_t v[64];
        if (n > 0 && bdat_key_ints(t.f, t.s, k, v, n) != n) {
            failf(ls, t.f, line, "a value 0 .. 65535 is required");
            return false;
        }
        tarn_stage_table &tab = st->tables[st->table_count];
        bdat_key_name(t.f, t.s, k, tab.name, sizeof tab.name);
        for (int i = 0; i < n; i++) {
            if (v[i] < 0 || v[i] > 65535) {
                failf(ls, t.f, line, "a value 0 .. 65535 is required");
                return false;
            }
            // Every value is kept in two widths. The 8-bit copy holds the low byte only: 300 is
            // stored as 300 in values16 and as 44 in values8.
            tab.values16[i] = static_cast<uint16_t>(v[i]);
            tab.values8[i] = static_cast<uint8_t>(v[i]);
        }
        // A negative count is stored as 0, so `count` can be used as a loop bound without a
        // further test.
        tab.count = n < 0 ? 0 : n;
        st->table_count++;
    }
    return true;
}

// The value of one hex digit in either case, or -1 for any other character: 'b' and 'B' both give
// 11.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads runs of bytes given as an offset and a quoted hex string. The bytes of all runs are packed
// one after another into `disc_bytes`, and each entry of `disc_runs` keeps its target offset, its
// length and where its bytes start in that array.
bool read_disc_bytes(tarn_stage_layers *ls, tarn_stage_def *st) {
    found t = find_section(ls, "disc_bytes");
    if (!t) return true;
    if (bdat_columns(t.f, t.s) != 2) {
        failf(ls, t.f, 0, "[disc_bytes]: an offset and a string of hex bytes are required");
        return false;
    }
    int rows = bdat_rows(t.f, t.s);
    int used = 0;
    for (int r = 0; r < rows; r++) {
        int line = bdat_row_line(t.f, t.s, r);
        int64_t offset = 0;
        // Longer than the 128 digits allowed, so that a string which is too long still measures
        // more than 128 after being cut to fit and is refused.
        char hex[160];
        if (bdat_row_value(t.f, t.s, r, 0, &offset, nullptr, 0) != TARN_BDAT_INT ||
            bdat_row_value(t.f, t.s, r, 1, nullptr, hex, sizeof hex) != TARN_BDAT_QUOTED) {
            failf(ls, t.f, line, "[disc_bytes]: an offset and a string of hex bytes are required");
            return false;
        }
        size_t digits = strlen(hex);
        // Two digits make a byte, so a run has 1 .. 64 bytes; all 32 runs together may hold 512.
        // The offset is compared with the overlay's size minus the length, as adding the length to
        // a huge offset could overflow.
        int length = static_cast<int>(digits / 2);
        // A run must also fit in the overlay it is later written into.
        if (offset < 0 || digits < 2 || digits % 2 || digits > 128 || st->disc_run_count == 32 || used + length > 512 ||
            offset > TARN_STAGE_OVERLAY_BYTES - length) {
            failf(ls, t.f, line, "[disc_bytes]: a bad or too long run");
            return false;
        }
        for (int i = 0; i < length; i++) {
            // The high digit comes first: "1F" is 1 * 16 + 15 = 31.
            int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                failf(ls, t.f, line, "[disc_bytes]: not hex");
                return false;
            }
            st->disc_bytes[used + i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        // The start is `used` before this run is added. Runs of 4 and 6 bytes start at 0 and 4,
        // and leave `used` at 10.
        st->disc_runs[st->disc_run_count++] = {static_cast<int32_t>(offset), static_cast<uint16_t>(length),
                                               static_cast<uint16_t>(used)};
        used += length;
    }
    return true;
}

// Reads the repeated [cycler] sections, at most 32, all from the topmost layer that has one. A
// cycler gets its timing either from a non-zero `step` or, when `step` is 0, from one delay per
// source.
bool read_cyclers(tarn_stage_layers *ls, tarn_stage_def *st) {
    found top = find_section(ls, "cycler");
    if (!top) return true;
    int64_t v[128];
    for (int s = top.s; s >= 0; s = bdat_section_next(top.f, s, "cycler")) {
        if (bdat_columns(top.f, s) != 0) continue;
        if (st->cycler_count == 32) {
            failf(ls, top.f, bdat_item_line(top.f, s, 0), "too many [cycler] sections");
            return false;
        }
        tarn_stage_cycler &c = st->cyclers[st->cycler_count];
        if (sec_ints(ls, top.f, s, "dst", v, 2, 2, 0, 255, true) == bad) return false;
        c.dst[0] = static_cast<uint8_t>(v[0]);
        c.dst[1] = static_cast<uint8_t>(v[1]);
        // The four single values differ only in their key and upper bound, which follows the width
        // of the field each is stored in. The order here must match the indices of `one` used
        // below.
        struct {
            const char *key;
            int64_t hi;
        } ones[] = {{"rows", 255}, {"tier", 255}, {"first", 65535}, {"step", 65535}};
        int64_t one[4];
        for (int i = 0; i < 4; i++) {
            if (sec_ints(ls, top.f, s, ones[i].key, v, 1, 1, 0, ones[i].hi, true) == bad) return false;
            one[i] = v[0];
        }
        c.rows = static_cast<uint8_t>(one[0]);
        c.tier = static_cast<uint8_t>(one[1]);
        c.first = static_cast<uint16_t>(one[2]);
        c.step = static_cast<uint16_t>(one[3]);
        int n = bdat_count(top.f, s, "sources");
        // `sources` is a flat list of pairs, so its length must be even. The length is tested
        // before bdat_ints runs, which keeps the read within the 128 places of `v`.
        if (n < 2 || n > 128 || n % 2 || bdat_ints(top.f, s, "sources", v, n) != n) {
            failf(ls, top.f, bdat_key_line(top.f, s, "sources"), "1 .. 64 entry row pairs");
            return false;
        }
        for (int i = 0; i < n; i++)
            if (v[i] < 0 || v[i] > 255) {
                failf(ls, top.f, bdat_key_line(top.f, s, "sources"), "1 .. 64 entry row pairs");
                return false;
            }
        // Six values make 3 sources, and the value at index 5 goes to sources[2][1].
        c.source_count = static_cast<uint8_t>(n / 2);
        for (int i = 0; i < n; i++) c.sources[i / 2][i % 2] = static_cast<uint8_t>(v[i]);
        if (c.step == 0) {
            // `v` is used again for the delays, which is possible because the sources have already
            // been copied out. With a non-zero `step` the `delays` key is not read.
            int d = bdat_count(top.f, s, "delays");
            bool ok = d == n / 2 && bdat_ints(top.f, s, "delays", v, d) == d;
            for (int i = 0; ok && i < d; i++) ok = v[i] >= 0 && v[i] <= 65535;
            if (!ok) {
                failf(ls, top.f, bdat_key_line(top.f, s, "delays"), "one delay per source");
                return false;
            }
            for (int i = 0; i < d; i++) c.delays[i] = static_cast<uint16_t>(v[i]);
        }
        st->cycler_count++;
    }
    return true;
}

// Reads the repeated [layer] sections, at most 4, from the topmost layer file that has one. Each
// names one `under` node and 1 .. 8 `over` nodes, all numbered 0 .. 127.
bool read_layers(tarn_stage_layers *ls, tarn_stage_def *st) {
    found top = find_section(ls, "layer");
    if (!top) return true;
    int64_t v[8];
    for (int s = top.s; s >= 0; s = bdat_section_next(top.f, s, "layer")) {
        if (bdat_columns(top.f, s) != 0) continue;
        if (st->layer_count == 4) {
            failf(ls, top.f, bdat_item_line(top.f, s, 0), "too many [layer] sections");
            return false;
        }
        tarn_stage_layer &l = st->layers[st->layer_count];
        if (sec_ints(ls, top.f, s, "under", v, 1, 1, 0, 127, true) == bad) return false;
        l.under = static_cast<int32_t>(v[0]);
        int n = bdat_count(top.f, s, "over");
        // The count is tested before the read, as `v` has room for exactly the 8 nodes allowed.
        bool ok = n >= 1 && n <= 8 && bdat_ints(top.f, s, "over", v, n) == n;
        for (int i = 0; ok && i < n; i++) ok = v[i] >= 0 && v[i] <= 127;
        if (!ok) {
            failf(ls, top.f, bdat_key_line(top.f, s, "over"), "[layer] over: 1 .. 8 nodes");
            return false;
        }
        for (int i = 0; i < n; i++) l.over[i] = static_cast<int32_t>(v[i]);
        l.over_count = n;
        st->layer_count++;
    }
    return true;
}

// Reads rows of eight bytes and two signed 16-bit values. More than 64 rows fail the stage; the
// table is not shortened to fit.
bool read_texel_moves(tarn_stage_layers *ls, tarn_stage_def *st) {
    found t = find_section(ls, "texel_moves");
    if (!t) return true;
    int rows = bdat_rows(t.f, t.s);
    if (bdat_columns(t.f, t.s) != 10 || rows > 64) {
        failf(ls, t.f, 0, "[texel_moves]: rows of 10, not too many");
        return false;
    }
    for (int r = 0; r < rows; r++) {
        int64_t c[10];
        bool ok = bdat_row_ints(t.f, t.s, r, c, 10) == 10;
        // `ok` is carried through the tests so that the cells are not looked at when fewer than
        // ten integers could be read.
        for (int i = 0; ok && i < 8; i++) ok = c[i] >= 0 && c[i] <= 255;
        ok = ok && c[8] >= -32768 && c[8] <= 32767 && c[9] >= -32768 && c[9] <= 32767;
        if (!ok) {
            failf(ls, t.f, bdat_row_line(t.f, t.s, r), "integers are required");
            return false;
        }
        tarn_texel_move &m = st->texel_moves[r];
        for (int i = 0; i < 8; i++) m.bytes[i] = static_cast<uint8_t>(c[i]);
        m.du = static_cast<int16_t>(c[8]);
        m.dv = static_cast<int16_t>(c[9]);
        st->texel_move_count = r + 1;
    }
    return true;
}

// Matches a key of [stage] against a list of words and gives the word's index. A `fallback` of 0
// or more is the index for a missing key; a negative one makes the key mandatory. A word that is
// not in the list is an error either way.
bool choice(tarn_stage_layers *ls, const char *key, const char *const *words, int count, int fallback, int *out,
            const char *message) {
    char text[32];
    if (!lay_text(ls, "stage", key, text, sizeof text)) {
        if (fallback < 0) {
            failf(ls, nullptr, 0, "%s", message);
            return false;
        }
        *out = fallback;
        return true;
    }
    for (int i = 0; i < count; i++)
        if (strcmp(text, words[i]) == 0) {
            *out = i;
            return true;
        }
    failf(ls, nullptr, 0, "%s", message);
    return false;
}

// Fills a stage that tarn_stage_parse has zeroed. Defaults are written before the optional key
// that may replace them, and the first reader to fail ends the work. `custom` set with `base`
// equal to `slot` marks a stage that stands alone; it may omit parts that other stages must have.
bool parse_body(tarn_stage_layers *ls, tarn_stage_def *st, tarn_chart_def *chart, tarn_chart_def *alt, int slot,
                int base, int custom, double hz) {
    st->id = slot;
    // Set ahead of its optional key below; the accepted range starts at 1, so the divisor is never
    // 0.
    st->world_div = 1;
    st->custom = static_cast<uint8_t>(custom);
    st->base = base;
    char code[16] = "", file[40] = "";
    bool has_code = lay_text(ls, "stage", "code", code, sizeof code);
    bool has_file = lay_text(ls, "stage", "file", file, sizeof file);
    // With `custom` at 0 both texts must be present and not empty. tarn_stages_read_disc depends
    // on this, as it takes an empty code to mean a free slot.
    if (!custom && (!has_code || !has_file || !code[0] || !file[0])) {
        failf(ls, nullptr, 0, "[stage] code and file are required");
        return false;
    }
    if (has_code) snprintf(st->code, sizeof st->code, "%s", code);
    if (!custom) snprintf(st->file, sizeof st->file, "%s", file);
    bool own = custom && base == slot;  // a custom stage without a base
    if (!own && custom) snprintf(st->file, sizeof st->file, "%s", file);

    int64_t v[2];
    int n = lay_ints(ls, "stage", "music", v, 2, 2, -1, 255);
    if (n == bad) return false;
    if (n == 2) {
        st->music[0] = static_cast<int32_t>(v[0]);
        st->music[1] = static_cast<int32_t>(v[1]);
    }

    if (!lay_chart(ls, "chart", "sections", chart, hz)) return false;
    // A stage standing alone may leave out [alt_chart] and then plays its main chart in both
    // places. For the others the section is required, and lay_chart reports it missing.
    if (own && !has_section(ls, "alt_chart"))
        *alt = *chart;
    else if (!lay_chart(ls, "alt_chart", "alt_sections", alt, hz))
        return false;

    // The `||` chain stops at the first reader that returns false, which has then already set the
    // error.
    if (!read_floor(ls, &st->floor) || !read_sounds(ls, &st->sounds) || !read_cue_remap(ls, st)) return false;

    static constexpr const char *shadows[] = {"all", "none", "special"};
    int choice_v = 0;
    // The stored number is the word's place in the list: all 0, none 1, special 2. A stage
    // standing alone falls back to "all"; the others must say which they want.
    if (!choice(ls, "shadows", shadows, 3, own ? 0 : -1, &choice_v, "[stage] shadows: all, none or special"))
        return false;
    st->shadows = static_cast<uint8_t>(choice_v);

    char song[48] = "";
    if (lay_text(ls, "stage", "song", song, sizeof song)) snprintf(st->song_title, sizeof st->song_title, "%s", song);
    st->master = 80;
    st->alt_volume = 225;
    if (!opt_int(ls, "stage", "master", &st->master, 0, 127) ||
        !opt_int(ls, "stage", "alt_volume", &st->alt_volume, 1, 255) ||
        !opt_int(ls, "stage", "world_div", &st->world_div, 1, 64))
        return false;

    static constexpr const char *cameras[] = {"normal", "special"};
    if (!choice(ls, "camera", cameras, 2, 0, &choice_v, "[stage] camera: normal or special")) return false;
    st->camera_special = static_cast<uint8_t>(choice_v);
    // For both fields -1 means that the data gave no value. Their accepted ranges start at 0, so
    // data cannot produce it.
    st->needs_clear = -1;
    st->floor_sort = -1;
    int32_t versus = 1;
    if (!opt_int(ls, "stage", "needs_clear", &st->needs_clear, 0, 1) || !opt_int(ls, "stage", "versus", &versus, 0, 1) ||
        !opt_int(ls, "stage", "stage_depth", &st->stage_depth, 0, 1023))
        return false;
    st->versus = static_cast<uint8_t>(versus);
    n = lay_ints(ls, "stage", "dview_cameras", v, 2, 2, 0, 255);
    if (n == bad) return false;
    for (int i = 0; i < n; i++) st->dview_cameras[i] = static_cast<int32_t>(v[i]);
    if (!opt_int(ls, "stage", "floor_sort", &st->floor_sort, 0, 2047)) return false;
    n = lay_ints(ls, "stage", "markers", v, 2, 2, INT32_MIN, UINT32_MAX);
    if (n == bad) return false;
    if (n == 2) {
        // A flag is needed because any 32-bit value, 0 included, is a valid marker.
        st->has_markers = 1;
        st->markers[0] = static_cast<int32_t>(static_cast<uint32_t>(v[0]));
        st->markers[1] = static_cast<int32_t>(static_cast<uint32_t>(v[1]));
    }

    return lay_lights(ls, "lights", &st->lights) && lay_lights(ls, "lights_alt", &st->lights_alt) &&
           read_retargets(ls, st) && read_tables(ls, st) && read_disc_bytes(ls, st) && read_cyclers(ls, st) &&
           read_layers(ls, st) && read_texel_moves(ls, st);
}

// A stage or dancer code that names files: letters, digits, '_' and '-' only, so that no code can
// lead a path out of its folder.
// t[name] without metamethods, so that a script's table cannot raise outside a protected call.
int raw_field(lua_State *L, int index, const char *name) {
    // The index must be made absolute first: pushing the name shifts relative indices, so -1 would
    // then mean the name and no longer the table.
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    return lua_rawget(L, index);
}

// The text field `key` of the custom definition under code into buf; false when there is none.
bool def_text(lua_State *L, const char *code, const char *key, char *buf, size_t size) {
    // Emptied at once, so that `buf` is a valid empty string whenever the result is false.
    buf[0] = 0;
    if (!L) return false;
    int top = lua_gettop(L);
    tarn_custom_stage_push_defs(L);
    bool ok = false;
    // Each raw_field pushes its value on top, so -1 names the table just found, and the chain
    // stops when a type does not match. An empty string counts as no field.
    if (lua_type(L, -1) == LUA_TTABLE && raw_field(L, -1, code) == LUA_TTABLE && raw_field(L, -1, key) == LUA_TSTRING) {
        snprintf(buf, size, "%s", lua_tostring(L, -1));
        ok = buf[0] != 0;
    }
    // Drops whatever was pushed, however far the chain got. The text has to be copied before this,
    // since Lua may free a string that is no longer referenced.
    lua_settop(L, top);
    return ok;
}

// Adds one file on top of the stack, which then owns it until tarn_stage_layers_close. A failure
// leaves the stack as it was and records the problem unless there is one already.
void load_layer(tarn_stage_layers *ls, const char *path) {
    char err[300];
    tarn_bdat *f = bdat_load(path, err, sizeof err);
    if (f)
        ls->files[ls->count++] = f;
    else if (err[0] && !ls->error[0])
        snprintf(ls->error, sizeof ls->error, "%s", err);
}

// Parses the layers into slot `slot` of the content, with its two charts at the given indices.
// Returns 1 on success and 0 with the reason in `ls->error`.
int stage_slot_parse(tarn_stage_layers *ls, tarn_content *c, int slot, int chart, int alt, int base, int custom) {
    tarn_stage_def *st = &c->stages[slot];
    if (!tarn_stage_parse(ls, st, &c->charts[chart], &c->charts[alt], slot, base, custom, tarn_region_vblank_hz()))
        return 0;
    // Stored after the parse, because tarn_stage_parse zeroes the whole stage first.
    st->chart = chart;
    st->alt_chart = alt;
    return 1;
}

}  // namespace

// A null or empty code is refused, as is one longer than 7 characters. Callers test a code here
// before building a file name from it.
int tarn_code_ok(const char *code) {
    if (!code || !*code || strlen(code) > 7) return 0;
    // The cast matters: isalnum is undefined for negative values, which a plain char can have for
    // bytes above 127.
    for (const char *p = code; *p; p++)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-') return 0;
    return 1;
}

// Writes a lower-case copy for use in file names. Only A .. Z are changed, whatever the locale.
// The copy is cut at 15 characters or at the buffer's size, and a null code gives an empty string.
void tarn_lower_code(const char *code, char *buf, size_t size) {
    if (!buf || size == 0) return;
    size_t n = 0;
    for (; code && code[n] && n < 15 && n + 1 < size; n++) {
        char ch = code[n];
        buf[n] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    buf[n] = 0;
}

// Stacks up to three files, lowest first: the one at `path`, the engine's own file for the code,
// and the `data` file of the custom definition. Later ones override earlier ones. On success the
// caller must close the layers; on failure nothing stays open and `ls->error` holds the reason.
int tarn_stage_layers_open(tarn_stage_layers *ls, const char *path, const char *code, lua_State *L) {
    memset(ls, 0, sizeof *ls);
    // A null path is for a stage without a base, which starts with an empty stack. When a path is
    // given its file is mandatory.
    if (path) {
        char err[300];
        tarn_bdat *f = bdat_load(path, err, sizeof err);
        if (!f) {
            if (err[0])
                snprintf(ls->error, sizeof ls->error, "%s", err);
            else
                snprintf(ls->error, sizeof ls->error, "%.250s: missing", path);
            return 0;
        }
        ls->files[ls->count++] = f;
    }
    char lower[16], rel[64], full[1200];
    tarn_lower_code(code, lower, sizeof lower);
    snprintf(rel, sizeof rel, "data/stages/%s.bdat", lower);
    tarn_content_engine_path(rel, full, sizeof full);
    if (full[0]) {
        // The engine's file is optional. Reading it once beforehand tells a file that is not
        // there, which is passed over, from one that exists but does not load, which is an error.
        tarn_blob probe{};
        if (blob_read_file(&probe, full)) {
            blob_free(&probe);
            load_layer(ls, full);
        }
    }
    char data[600];
    // A definition that names a `data` file must have it: a path that is refused or a missing file
    // is an error here, unlike for the engine's file.
    if (code && def_text(L, code, "data", data, sizeof data)) {
        char p[TARN_CUSTOM_PATH];
        tarn_blob probe{};
        if (!tarn_custom_stage_path(L, code, data, p, sizeof p)) {
            if (!ls->error[0]) snprintf(ls->error, sizeof ls->error, "custom stages: %.250s: refused", data);
        } else if (!blob_read_file(&probe, p)) {
            if (!ls->error[0]) snprintf(ls->error, sizeof ls->error, "custom stages: %.250s: missing", p);
        } else {
            blob_free(&probe);
            load_layer(ls, p);
        }
    }
    // An error in an upper layer also discards the layers already loaded. The text is carried
    // across the wipe so that the caller can report it, and with `count` at 0 a further close does
    // nothing.
    if (ls->error[0]) {
        tarn_stage_layers_close(ls);
        char keep[300];
        memcpy(keep, ls->error, sizeof keep);
        memset(ls, 0, sizeof *ls);
        memcpy(ls->error, keep, sizeof keep);
        return 0;
    }
    // Reached when there is no `path`, no engine file for the code and no `data` in the
    // definition.
    if (ls->count == 0) {
        snprintf(ls->error, sizeof ls->error, "no data: a stage of its own needs its definition's `data`");
        return 0;
    }
    return 1;
}

// Frees the files but leaves `ls->error` alone, which tarn_stages_read_custom relies on when it
// reports after closing. With `count` back at 0 a second call is harmless.
void tarn_stage_layers_close(tarn_stage_layers *ls) {
    if (!ls) return;
    for (int i = 0; i < ls->count; i++) bdat_free(ls->files[i]);
    ls->count = 0;
}

// Turns open layers into a stage and its two charts. The layers stay open and remain the caller's
// to close. Null arguments give 0 without a message.
int tarn_stage_parse(tarn_stage_layers *ls, tarn_stage_def *st, tarn_chart_def *chart, tarn_chart_def *alt, int slot,
                     int base, int custom, double hz) {
    if (!ls || !st || !chart || !alt) return 0;
    // The readers count up from the values in the stage and leave absent fields alone, so they
    // need it zeroed.
    memset(st, 0, sizeof *st);
    ls->error[0] = 0;
    if (parse_body(ls, st, chart, alt, slot, base, custom, hz) && !ls->error[0]) return 1;
    // Results are all or nothing: a stage that fails halfway leaves no partial fields or charts
    // behind.
    memset(st, 0, sizeof *st);
    memset(chart, 0, sizeof *chart);
    memset(alt, 0, sizeof *alt);
    if (!ls->error[0]) snprintf(ls->error, sizeof ls->error, "a bad stage");
    return 0;
}

// Reads the list of disc stages and loads each into the slot given by its id. A bad row or stage
// is reported and left out while the others go on. Has to run before tarn_stages_read_custom,
// which looks for bases among these slots and adds its own after them.
void tarn_stages_read_disc(tarn_content *c, const char *dir, lua_State *L) {
    char path[1200], err[300];
    snprintf(path, sizeof path, "%s/stages/stages.bdat", dir ? dir : ".");
    // Slots 0 .. 11 are set aside even when the list is missing or some stages fail; an empty code
    // marks a slot without a stage. Custom stages therefore start at 12.
    c->stage_count = 12;
    tarn_bdat *list = bdat_load(path, err, sizeof err);
    if (!list) {
        tarn_content_load_problem(TARN_LOG_WARN, "%s: no stages", err[0] ? err : "no stages/stages.bdat");
        return;
    }
    int s = bdat_section(list, "stages");
    if (s < 0 || bdat_columns(list, s) != 2) {
        tarn_content_load_problem(TARN_LOG_ERROR, "%s: [stages: id code] is required", path);
        bdat_free(list);
        return;
    }
    for (int r = 0; r < bdat_rows(list, s); r++) {
        char id_text[8], code[16];
        bdat_row_text(list, s, r, 0, id_text, sizeof id_text);
        bdat_row_text(list, s, r, 1, code, sizeof code);
        char *end = nullptr;
        long id = strtol(id_text, &end, 10);
        // The whole text must be a number: "3x" stops strtol early and is refused.
        bool numeric = id_text[0] && end && !*end;
        // A code already in the slot means that the id was used by an earlier row. A stage that
        // failed leaves its slot empty, so a later row may still claim that id.
        if (!numeric || id < 0 || id > 11 || c->stages[id].code[0]) {
            tarn_content_load_problem(TARN_LOG_ERROR, "%s:%d: a new id 0 .. 11 is required (the row is left out)", path,
                                      bdat_row_line(list, s, r));
            continue;
        }
        int i = static_cast<int>(id);
        if (!tarn_code_ok(code)) {
            tarn_content_load_problem(TARN_LOG_ERROR, "stage %s is left out: %s", code, "a code of 1 .. 7 letters or digits");
            continue;
        }
        char lower[16], file[1300];
        tarn_lower_code(code, lower, sizeof lower);
        snprintf(file, sizeof file, "%s/stages/%s.bdat", dir ? dir : ".", lower);
        tarn_stage_layers ls;
        // The main chart shares the slot's index and the alternative one lies 12 further on: stage
        // 3 uses charts 3 and 15.
        int ok = tarn_stage_layers_open(&ls, file, code, L) && stage_slot_parse(&ls, c, i, i, i + 12, i, 0);
        if (!ok) {
            tarn_content_load_problem(TARN_LOG_ERROR, "stage %s is left out: %s", code, ls.error);
            memset(&c->stages[i], 0, sizeof c->stages[i]);
        }
        tarn_stage_layers_close(&ls);
    }
    bdat_free(list);
}

// Gives slots of their own to custom definitions whose codes are not those of disc stages. The
// names are first collected and sorted, then each stage is loaded, and a failure affects that
// stage alone.
void tarn_stages_read_custom(tarn_content *c, const char *, lua_State *L) {
    if (!L) return;
    int top = lua_gettop(L);
    tarn_custom_stage_push_defs(L);
    // Names are copied out of Lua first, so the table walk is finished before the loading uses the
    // Lua stack again.
    std::vector<std::string> keys;
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            // The key's type is tested before lua_tolstring, which would turn a number key into a
            // string in place and upset lua_next. Collecting stops at 64 names.
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TTABLE && keys.size() < 64) {
                size_t len = 0;
                const char *k = lua_tolstring(L, -2, &len);
                // Names of 8 or more characters, or with a zero byte inside, are passed over
                // without a message.
                if (len < 8 && strlen(k) == len) keys.emplace_back(k, len);
            }
            // Removes the value and keeps the key, which lua_next needs for its next step.
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    // lua_next promises no order, so sorting keeps the slot numbers the same from run to run for
    // the same definitions. "DEBUG" goes first: B, DEBUG, A become DEBUG, A, B.
    std::sort(keys.begin(), keys.end(), [](const std::string &a, const std::string &b) {
        if ((a == "DEBUG") != (b == "DEBUG")) return a == "DEBUG";
        return a < b;
    });
    // Finds a loaded disc stage by its exact code, with case significant. Empty slots are skipped.
    auto disc_slot = [c](const char *code) {
        for (int i = 0; i < 12; i++)
            if (c->stages[i].code[0] && strcmp(c->stages[i].code, code) == 0) return i;
        return -1;
    };
    for (const std::string &key : keys) {
        const char *code = key.c_str();
        // A definition under a disc stage's code gets no new slot. Its `data` is stacked by
        // tarn_stage_layers_open when the disc stage itself is loaded.
        if (disc_slot(code) >= 0) continue;
        if (!tarn_code_ok(code)) {
            tarn_log_at(TARN_LOG_ERROR, "content: custom stage %s: %s\n", code, "a code of 1 .. 7 letters or digits");
            continue;
        }
        char base_code[32];
        int base = -1;
        // The base is optional, but one that is named must be a disc stage that loaded; one that
        // was left out has an empty code and is not found.
        if (def_text(L, code, "base", base_code, sizeof base_code)) {
            base = disc_slot(base_code);
            if (base < 0) {
                tarn_log_at(TARN_LOG_ERROR, "custom stages: %s: its `base` %s is not a disc stage of this content\n",
                            code, base_code);
                continue;
            }
        }
        // Slots 12 .. 20 are the nine open to new stages. Once they are full no later name can fit
        // either, so the loop ends.
        if (c->stage_count >= 21) {
            tarn_log_at(TARN_LOG_WARN, "custom stages: more than %d new slots\n", 9);
            break;
        }
        int slot = c->stage_count;
        char file[1300];
        // The base's file becomes the lowest layer, so the custom stage inherits whatever its own
        // files do not override. The path uses the base's code, while tarn_stage_layers_open looks
        // for the upper layers under the custom code.
        if (base >= 0) {
            char lower[16];
            tarn_lower_code(c->stages[base].code, lower, sizeof lower);
            snprintf(file, sizeof file, "%s/stages/%s.bdat", tarn_content_shared_dir(), lower);
        }
        tarn_stage_layers ls;
        // A stage with a base is parsed with `custom` at 0, so its layers together must meet the
        // rules of a disc stage. Without a base it is parsed with `custom` at 1 and its own slot
        // as base. Charts lie in pairs: slot 12 uses 24 and 25, past the 24 of the disc stages.
        int ok = tarn_stage_layers_open(&ls, base >= 0 ? file : nullptr, code, L) &&
                 stage_slot_parse(&ls, c, slot, 2 * slot, 2 * slot + 1, base >= 0 ? base : slot, base < 0);
        tarn_stage_layers_close(&ls);
        if (!ok) {
            tarn_log_at(TARN_LOG_ERROR, "content: custom stage %s: %s\n", code, ls.error);
            memset(&c->stages[slot], 0, sizeof c->stages[slot]);
            continue;
        }
        tarn_stage_def &st = c->stages[slot];
        // Replaces the code read from the data, which for a stage with a base can be the base's
        // own code.
        snprintf(st.code, sizeof st.code, "%s", code);
        st.debug = key == "DEBUG";
        char name[64];
        // A definition without a name, or with an empty one, is shown under its code.
        if (!def_text(L, code, "name", name, sizeof name)) snprintf(name, sizeof name, "%s", code);
        snprintf(st.name, sizeof st.name, "%s", name);
        // Counted only on success, so custom slots have no gaps and the next name takes over the
        // slot of one that failed.
        c->stage_count++;
    }
}
