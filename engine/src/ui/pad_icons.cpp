// Pad icon sets and the icon scheme.
#include "ui/pad_icons.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "settings/settings.h"
#include "game/rebind.h"
#include "gfx/gfx.h"
#include "pack/png.h"
#include "platform/gamepad.h"
#include "script/bdat.h"
#include "script/menus.h"
#include "script/mods.h"
#include "util/core.h"

// Loads icon brands and pad layouts from data files, chooses which set to show, and draws button
// pictures. Everything lives in g_icons, which load() fills on the first lookup and
// tarn_padicons_reset empties. Input code reports the device in use through
// tarn_padicons_set_hand; tarn_padicons_resolve_now combines that with the settings into a scheme,
// which tarn_padicons_set_scheme stores for others to read. Pictures are decoded on first draw and
// uploaded again when the renderer front changes. The order of these keys fixes the row numbers
// used by layouts and by tarn_padicons_button_of.
const char *const tarn_padicons_row_key[TARN_ICON_ROWS] = {
    "bottom", "right", "left", "top", "start", "select", "l1", "r1", "l2", "r2", "up", "down", "dleft", "dright",
};

namespace {

struct brand {
    char key[24], name[32];
};

// One pad's set of pictures and words, indexed by icon row.
struct layout {
    char key[24], name[32];
    // Index into g_icons.brands; load_layout rejects a layout whose brand is not found.
    int32_t brand;
    // Indexes into g_icons.pictures, -1 where the row has no picture.
    int16_t picture[TARN_ICON_ROWS];
    // Alternative pictures for the first four rows only, also -1 when absent.
    int16_t symbol[4];
    char text[TARN_ICON_ROWS][24];
    char short_text[TARN_ICON_ROWS][12];
};

// One reduced level of a picture: RGBA pixels with alpha 0 or 255.
struct level {
    // Owned by the level; free_pictures releases it. Null when the level could not be made.
    uint8_t *pixels;
    uint32_t w, h;
    // 0 until uploaded, and good only for the front in g_icons.serial.
    tarn_texture_id tex;
};

struct picture {
    char file[96];
    // tried is set even when loading fails, so a missing or broken file is read and logged once,
    // not at every draw.
    uint8_t tried, loaded;
    // Full size first, then two levels of half the size of the one before.
    level levels[3];
};

// The gamepad facts that choose a layout, kept to answer the same pad again at once.
struct pad_identity {
    uint16_t vendor, product;
    // Compared with the numbers section_matches gives to "a" (1), "b" (2) and "cross" (3).
    int32_t south;
    char type[16];
    char name[TARN_PAD_TEXT];
    bool operator==(const pad_identity &o) const {
        return vendor == o.vendor && product == o.product && south == o.south && strcmp(type, o.type) == 0 &&
               strcmp(name, o.name) == 0;
    }
};

struct icons_state {
    bool loaded;
    brand brands[TARN_ICON_BRANDS];
    int brand_count;
    layout layouts[TARN_ICON_LAYOUTS_MAX];
    int layout_count;
    picture pictures[TARN_ICON_PICTURES];
    int picture_count;
    int default_layout;
    uint64_t serial;  // the renderer front the texture ids belong to
    // Needed beside last_pad because a zeroed identity could equal that of a real pad with no
    // details.
    bool cached;
    pad_identity last_pad;
    int last_layout;
    int hand_keyboard, hand_touch;
    bool hand_pad;
    // A copy, meaningful only while hand_pad is true.
    tarn_pad pad;
    tarn_icon_scheme scheme;
};

icons_state g_icons = {};

void copy(char *dst, size_t size, const char *src) {
    snprintf(dst, size, "%s", src ? src : "");
}

// Finds or adds a picture by file name, so layouts naming the same file share one decode and one
// texture. Returns -1 for an empty name or a full table. Indexes stay fixed until a reset, as
// entries are only appended.
int picture_of(const char *file) {
    if (!file || !*file) return -1;
    for (int i = 0; i < g_icons.picture_count; i++)
        if (strcmp(g_icons.pictures[i].file, file) == 0) return i;
    if (g_icons.picture_count >= TARN_ICON_PICTURES) return -1;
    picture &p = g_icons.pictures[g_icons.picture_count];
    p = {};
    copy(p.file, sizeof p.file, file);
    return g_icons.picture_count++;
}

// Adds one layout, or nothing if its key or brand is missing. The caller must check that the table
// has room.
void load_layout(const tarn_bdat *f, int s) {
    layout l{};
    char brand_key[64];
    if (!bdat_text(f, s, "key", l.key, sizeof l.key) || !bdat_text(f, s, "brand", brand_key, sizeof brand_key)) return;
    // This calls load() again, which returns at once because the loaded flag is already set.
    l.brand = tarn_padicons_brand_find(brand_key);
    if (l.brand < 0) {
        tarn_log_at(2, "pad icons: layout %s: no brand %s\n", l.key, brand_key);
        return;
    }
    if (!bdat_text(f, s, "name", l.name, sizeof l.name)) copy(l.name, sizeof l.name, l.key);
    for (int r = 0; r < TARN_ICON_ROWS; r++) {
        const char *key = tarn_padicons_row_key[r];
        char file[96] = "";
        bdat_text_at(f, s, key, 0, file, sizeof file);
        l.picture[r] = static_cast<int16_t>(picture_of(file));
        if (!bdat_text_at(f, s, key, 1, l.text[r], sizeof l.text[r])) copy(l.text[r], sizeof l.text[r], key);
        // Missing words fall back in steps: the text to the row key, the short text to the text
        // cut to 11 characters. "Left Trigger" would become "Left Trigge".
        if (!bdat_text_at(f, s, key, 2, l.short_text[r], sizeof l.short_text[r]))
            copy(l.short_text[r], sizeof l.short_text[r], l.text[r]);
        if (r < 4) {
            char sym_key[16], sym[96] = "";
            snprintf(sym_key, sizeof sym_key, "sym_%s", key);
            bdat_text(f, s, sym_key, sym, sizeof sym);
            l.symbol[r] = static_cast<int16_t>(picture_of(sym));
        }
    }
    g_icons.layouts[g_icons.layout_count++] = l;
}

void load() {
    if (g_icons.loaded) return;
    // Set before any reading, since the find functions used below call load() themselves; it also
    // means a missing file is not tried again until a reset.
    g_icons.loaded = true;
    g_icons.default_layout = -1;
    const tarn_bdat *f = tarn_asset_file("icons/icons");
    if (!f) {
        tarn_log_at(2, "pad icons: no assets/icons/icons.bdat\n");
        return;
    }
    // Brands must be read before layouts, which look theirs up by key.
    for (int s = bdat_section(f, "brand"); s >= 0 && g_icons.brand_count < TARN_ICON_BRANDS;
         s = bdat_section_next(f, s, "brand")) {
        brand b{};
        if (!bdat_text(f, s, "key", b.key, sizeof b.key)) continue;
        if (!bdat_text(f, s, "name", b.name, sizeof b.name)) copy(b.name, sizeof b.name, b.key);
        g_icons.brands[g_icons.brand_count++] = b;
    }
    for (int s = bdat_section(f, "layout"); s >= 0 && g_icons.layout_count < TARN_ICON_LAYOUTS_MAX;
         s = bdat_section_next(f, s, "layout"))
        load_layout(f, s);
    char key[64];
    const tarn_bdat *pads = tarn_asset_file("icons/pads");
    int def = bdat_section(pads, "default");
    if (def >= 0 && bdat_text(pads, def, "layout", key, sizeof key)) g_icons.default_layout = tarn_padicons_layout_find(key);
    // Without a usable default the first layout serves; -1 remains only when there are no layouts
    // at all.
    if (g_icons.default_layout < 0) g_icons.default_layout = g_icons.layout_count > 0 ? 0 : -1;
}

// An empty needle never matches, so an empty name in the data does not catch every pad.
bool contains_nocase(const char *hay, const char *needle) {
    size_t n = strlen(needle), h = strlen(hay);
    for (size_t i = 0; n && i + n <= h; i++) {
        size_t k = 0;
        // tolower needs a value in the unsigned char range; a plain char above 127 could be
        // negative.
        while (k < n && tolower(static_cast<unsigned char>(hay[i + k])) == tolower(static_cast<unsigned char>(needle[k])))
            k++;
        if (k == n) return true;
    }
    return false;
}

// Whether every present key of a "pad" section holds for the pad.
bool section_matches(const tarn_bdat *f, int s, const pad_identity &pad) {
    // Keys are joined by "and", the values within a key by "or". A section with none of these keys
    // matches every pad.
    int64_t values[16];
    if (bdat_has(f, s, "vendor") && bdat_int(f, s, "vendor", -1) != pad.vendor) return false;
    if (bdat_has(f, s, "product")) {
        int n = bdat_ints(f, s, "product", values, 16);
        // A negative count is treated as an empty list: an unreadable product list matches no pad,
        // while an unreadable not_product list rules out none.
        if (std::find(values, values + std::max(n, 0), int64_t(pad.product)) == values + std::max(n, 0)) return false;
    }
    if (bdat_has(f, s, "not_product")) {
        int n = bdat_ints(f, s, "not_product", values, 16);
        if (std::find(values, values + std::max(n, 0), int64_t(pad.product)) != values + std::max(n, 0)) return false;
    }
    char text[128];
    if (bdat_has(f, s, "type")) {
        bool any = false;
        for (int i = 0; i < bdat_count(f, s, "type") && !any; i++)
            any = bdat_text_at(f, s, "type", i, text, sizeof text) && strcmp(text, pad.type) == 0;
        if (!any) return false;
    }
    if (bdat_has(f, s, "name")) {
        bool any = false;
        for (int i = 0; i < bdat_count(f, s, "name") && !any; i++)
            any = bdat_text_at(f, s, "name", i, text, sizeof text) && contains_nocase(pad.name, text);
        if (!any) return false;
    }
    if (bdat_has(f, s, "south")) {
        if (!bdat_text(f, s, "south", text, sizeof text)) return false;
        int want = strcmp(text, "a") == 0 ? 1 : strcmp(text, "b") == 0 ? 2 : strcmp(text, "cross") == 0 ? 3 : -1;
        if (want != pad.south) return false;
    }
    return true;
}

// The first matching section wins, so narrow sections must stand before broad ones in the file. A
// section that names an unknown layout is passed over and the search goes on.
int match(const pad_identity &pad) {
    const tarn_bdat *f = tarn_asset_file("icons/pads");
    for (int s = bdat_section(f, "pad"); s >= 0; s = bdat_section_next(f, s, "pad")) {
        char key[64];
        if (!section_matches(f, s, pad) || !bdat_text(f, s, "layout", key, sizeof key)) continue;
        int l = tarn_padicons_layout_find(key);
        if (l >= 0) return l;
    }
    return g_icons.default_layout;
}

// Picture names are relative to "assets/icons": no ".." part, no leading "/" and no backslash.
bool safe_name(const char *file) {
    if (!*file || file[0] == '/' || strchr(file, '\\')) return false;
    for (const char *p = file; *p;) {
        const char *end = strchr(p, '/');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        // Compares whole parts, so "a/../b" is refused while a file called "..a" is accepted.
        if (n == 2 && p[0] == '.' && p[1] == '.') return false;
        p += n + (end ? 1 : 0);
    }
    return true;
}

// Halves a level: each texel the alpha-weighted mean of a 2 x 2 block (the edge repeated).
bool reduce(const level &from, level &to) {
    // A side of 1 stays 1, with its single texel read twice; a side of 5 becomes 2.
    to.w = std::max(from.w, 2u) / 2;
    to.h = std::max(from.h, 2u) / 2;
    to.pixels = static_cast<uint8_t *>(tarn_alloc(size_t(to.w) * to.h * 4));
    if (!to.pixels) return false;
    for (uint32_t y = 0; y < to.h; y++)
        for (uint32_t x = 0; x < to.w; x++) {
            uint32_t sum[3] = {}, alpha = 0;
            for (uint32_t k = 0; k < 4; k++) {
                uint32_t sx = std::min(2 * x + (k & 1), from.w - 1), sy = std::min(2 * y + (k >> 1), from.h - 1);
                const uint8_t *p = from.pixels + (size_t(sy) * from.w + sx) * 4;
                // Weighting by alpha keeps the hidden colour of clear texels out of the result.
                // One opaque texel of 200 among three clear ones gives colour 200 and alpha 63,
                // not colour 50.
                for (int c = 0; c < 3; c++) sum[c] += uint32_t(p[c]) * p[3];
                alpha += p[3];
            }
            uint8_t *q = to.pixels + (size_t(y) * to.w + x) * 4;
            for (int c = 0; c < 3; c++) q[c] = static_cast<uint8_t>(alpha ? sum[c] / alpha : 0);
            q[3] = static_cast<uint8_t>(alpha / 4);
        }
    return true;
}

// Reads and decodes a picture once and remembers the outcome; later calls return the stored
// result.
bool load_picture(picture &p) {
    if (p.tried) return p.loaded;
    // Marked before the work starts so that each early return below counts as the one attempt.
    p.tried = 1;
    char relative[128], path[1200];
    snprintf(relative, sizeof relative, "assets/icons/%s", p.file);
    if (!safe_name(p.file)) {
        tarn_log_at(2, "pad icons: %s: not a picture name under assets/icons\n", relative);
        return false;
    }
    tarn_engine_file(relative, path, sizeof path);
    tarn_blob blob{};
    char why[128];
    // Refuses files larger than 64 MiB.
    if (blob_read_file_max(&blob, path, 64u << 20, why, sizeof why) != 1) {
        tarn_log_at(2, "pad icons: %s: not read\n", path);
        return false;
    }
    tarn_image image{};
    int ok = tarn_png_decode(reinterpret_cast<const uint8_t *>(blob.data), blob.length, &image);
    blob_free(&blob);
    if (!ok || image.channels != 4 || !image.width || !image.height) {
        // The decoder may have produced pixels in an unsuitable format, so they are released here.
        tarn_free(image.pixels);
        tarn_log_at(2, "pad icons: %s: not an 8-bit RGBA PNG\n", path);
        return false;
    }
    p.levels[0] = {image.pixels, image.width, image.height, 0};
    // The third level is made from the second, so it is skipped if that failed. Missing levels
    // keep null pixels and drawing uses a larger one.
    if (reduce(p.levels[0], p.levels[1])) reduce(p.levels[1], p.levels[2]);
    // Alpha is made hard only after both reductions, which need the soft values. A block with
    // three opaque texels averages 191 and becomes 255; one with two averages 127 and becomes 0.
    for (level &l : p.levels)
        for (size_t i = 0; l.pixels && i < size_t(l.w) * l.h; i++) l.pixels[i * 4 + 3] = l.pixels[i * 4 + 3] >= 128 ? 255 : 0;
    p.loaded = 1;
    return true;
}

// Leaves the freed pointers in place, so the caller must clear g_icons straight after, as
// tarn_padicons_reset does.
void free_pictures() {
    for (int i = 0; i < g_icons.picture_count; i++)
        for (level &l : g_icons.pictures[i].levels) tarn_free(l.pixels);
}

// The level's texture on this front, uploaded on first use.
tarn_texture_id texture_of(tarn_gfx *gfx, level &l) {
    if (l.tex || !l.pixels) return l.tex;
    size_t bytes = size_t(l.w) * l.h * 4;
    tarn_texture t{};
    t.width = l.w;
    t.height = l.h;
    t.kind = TARN_TEXTURE_RGBA;
    // The upload gets its own copy; the level keeps its pixels so it can be uploaded again for
    // another front.
    t.pixels = static_cast<uint8_t *>(tarn_alloc(bytes));
    if (!t.pixels) return 0;
    memcpy(t.pixels, l.pixels, bytes);
    l.tex = tarn_gfx_upload_texture(gfx, &t);
    return l.tex;
}

}  // namespace

// Also forgets the stored device, the scheme and the loaded flag, so the next lookup reads the
// data files again.
void tarn_padicons_reset(void) {
    free_pictures();
    g_icons = {};
}

int tarn_padicons_brands(void) {
    load();
    return g_icons.brand_count;
}

// Gives an empty string, not null, for a bad index. The pointer leads into g_icons and its text is
// lost at a reset.
const char *tarn_padicons_brand_key(int i) {
    load();
    return i >= 0 && i < g_icons.brand_count ? g_icons.brands[i].key : "";
}

const char *tarn_padicons_brand_name(int i) {
    load();
    return i >= 0 && i < g_icons.brand_count ? g_icons.brands[i].name : "";
}

int tarn_padicons_brand_find(const char *key) {
    load();
    for (int i = 0; key && i < g_icons.brand_count; i++)
        if (strcmp(g_icons.brands[i].key, key) == 0) return i;
    return -1;
}

int tarn_padicons_layouts(int b) {
    load();
    int n = 0;
    for (int i = 0; i < g_icons.layout_count; i++) n += g_icons.layouts[i].brand == b;
    return n;
}

int tarn_padicons_layout_at(int b, int n) {
    load();
    for (int i = 0; i < g_icons.layout_count; i++)
        if (g_icons.layouts[i].brand == b && n-- == 0) return i;
    return -1;
}

int tarn_padicons_layout_find(const char *key) {
    load();
    for (int i = 0; key && i < g_icons.layout_count; i++)
        if (strcmp(g_icons.layouts[i].key, key) == 0) return i;
    return -1;
}

// Gives -1 for a bad index, which equals no real brand.
static int tarn_padicons_layout_brand(int i) {
    load();
    return i >= 0 && i < g_icons.layout_count ? g_icons.layouts[i].brand : -1;
}

const char *tarn_padicons_layout_key(int i) {
    load();
    return i >= 0 && i < g_icons.layout_count ? g_icons.layouts[i].key : "";
}

const char *tarn_padicons_layout_name(int i) {
    load();
    return i >= 0 && i < g_icons.layout_count ? g_icons.layouts[i].name : "";
}

const char *tarn_padicons_text(int l, int row) {
    load();
    return l >= 0 && l < g_icons.layout_count && row >= 0 && row < TARN_ICON_ROWS ? g_icons.layouts[l].text[row] : "";
}

const char *tarn_padicons_short(int l, int row) {
    load();
    return l >= 0 && l < g_icons.layout_count && row >= 0 && row < TARN_ICON_ROWS ? g_icons.layouts[l].short_text[row]
                                                                                   : "";
}

// Remembers the answer for the last pad only, so asking about the same pad each frame does not
// search the data again. A null pad gives -1.
int tarn_padicons_layout_for_pad(const tarn_pad *pad) {
    if (!pad) return -1;
    load();
    pad_identity id{};
    id.vendor = pad->vendor;
    id.product = pad->product;
    id.south = pad->face_labels;
    copy(id.type, sizeof id.type, pad->type_word);
    copy(id.name, sizeof id.name, pad->name);
    if (g_icons.cached && id == g_icons.last_pad) return g_icons.last_layout;
    g_icons.last_pad = id;
    g_icons.last_layout = match(id);
    g_icons.cached = true;
    return g_icons.last_layout;
}

// Settles the scheme in three steps: the "original" setting gives glyphs, a brand with layouts
// gives pictures, and anything else is decided by the device in use.
tarn_icon_scheme tarn_padicons_resolve(const tarn_settings *settings, int keyboard, const tarn_pad *pad) {
    load();
    tarn_icon_scheme s{};
    s.text_only = tarn_settings_icon_text(settings) ? 1 : 0;
    const int p = pad ? tarn_padicons_layout_for_pad(pad) : -1;
    const char *b = tarn_settings_icon_brand(settings);
    if (strcmp(b, "original") == 0) {
        s.kind = TARN_ICONS_GLYPHS;
        s.layout = p;
        return s;
    }
    int brand_index = tarn_padicons_brand_find(b);
    // A brand that is unknown or has no layouts falls through to the choice by device.
    if (brand_index >= 0 && tarn_padicons_layouts(brand_index) > 0) {
        s.kind = TARN_ICONS_PICTURES;
        int chosen = tarn_padicons_layout_find(tarn_settings_icon_layout(settings, b));
        // The saved layout counts only if it belongs to the chosen brand; next comes the pad's own
        // layout under the same condition, then the brand's first.
        if (chosen >= 0 && tarn_padicons_layout_brand(chosen) == brand_index)
            s.layout = chosen;
        else if (p >= 0 && tarn_padicons_layout_brand(p) == brand_index)
            s.layout = p;
        else
            s.layout = tarn_padicons_layout_at(brand_index, 0);
        return s;
    }
    s.layout = p >= 0 ? p : g_icons.default_layout;
    // Pictures need a pad that is in use; with the keyboard active, or no pad, the result is
    // keycaps.
    s.kind = pad && !keyboard ? TARN_ICONS_PICTURES : TARN_ICONS_KEYCAPS;
    return s;
}

// Copies the pad, so the caller's pointer need not stay valid. Without a pad the old copy remains
// but hand_pad hides it.
void tarn_padicons_set_hand(int keyboard, const tarn_pad *pad, int touch) {
    g_icons.hand_keyboard = keyboard ? 1 : 0;
    g_icons.hand_touch = touch ? 1 : 0;
    g_icons.hand_pad = pad != nullptr;
    if (pad) g_icons.pad = *pad;
}

// Judged by the absence of pad and touch, not by hand_keyboard, so it is also 1 before any device
// has been reported.
int tarn_padicons_keyboard_only(void) { return !g_icons.hand_pad && !g_icons.hand_touch ? 1 : 0; }

tarn_icon_scheme tarn_padicons_resolve_now(const tarn_settings *settings) {
    if (!g_icons.hand_touch)
        return tarn_padicons_resolve(settings, g_icons.hand_keyboard, g_icons.hand_pad ? &g_icons.pad : nullptr);
    // Touch is resolved as if there were no pad or keyboard. A choice by device would then give
    // keycaps, which are swapped for glyphs without a layout; a brand chosen in the settings keeps
    // its pictures.
    tarn_icon_scheme s = tarn_padicons_resolve(settings, 0, nullptr);
    if (s.kind == TARN_ICONS_KEYCAPS) {
        s.kind = TARN_ICONS_GLYPHS;
        s.layout = -1;
    }
    s.hide = 1;
    return s;
}

// Null leaves the current scheme as it is.
void tarn_padicons_set_scheme(const tarn_icon_scheme *scheme) {
    if (scheme) g_icons.scheme = *scheme;
}

const tarn_icon_scheme *tarn_padicons_scheme(void) { return &g_icons.scheme; }

// Turns a button bit into an icon row, or -1 if it has none. Bits 1, 2 and 4 are looked up in the
// binding, so their picture follows a rebind; without a binding the defaults are used.
int tarn_padicons_button_of(uint32_t button, const tarn_rebind *binding) {
    tarn_rebind fallback;
    if (!binding) {
        tarn_rebind_default(&fallback);
        binding = &fallback;
    }
    uint32_t face = 0;
    switch (button) {
    case 0x8: return 4;
    case 0x1000: return 5;
    case 0x2000: return 6;
    case 0x4000: return 7;
    case 0x8000: return 8;
    case 0x10: return 10;
    case 0x20: return 11;
    case 0x40: return 12;
    case 0x80: return 13;
    case 1: face = static_cast<uint32_t>(binding->pads[0]); break;
    case 2: face = static_cast<uint32_t>(binding->pads[1]); break;
    case 4: face = static_cast<uint32_t>(binding->pads[2]); break;
    case 0x100:
        // Finds the first face button that none of the three bindings uses; with four candidates
        // there is one left over. Bindings 0x100, 0x200 and 0x800 leave 0x400, which is row 2.
        for (uint32_t b : {0x100u, 0x200u, 0x400u, 0x800u}) {
            bool bound = false;
            for (int a = 0; a < 3; a++) bound = bound || static_cast<uint32_t>(binding->pads[a]) == b;
            if (!bound) {
                face = b;
                break;
            }
        }
        break;
    default: return -1;
    }
    // A binding to anything but these four buttons ends as -1.
    switch (face) {
    case 0x100: return 0;
    case 0x200: return 1;
    case 0x400: return 2;
    case 0x800: return 3;
    default: return -1;
    }
}

// Returns the picture's width, or 0 when there is no picture to show. With draw 0 or a null gfx it
// only measures, though the file is still loaded because its size is needed.
int tarn_padicons_draw(tarn_gfx *gfx, int l, int row, int symbol, int x, int y, int height, int depth, int shade,
                       int draw) {
    load();
    if (l < 0 || l >= g_icons.layout_count || row < 0 || row >= TARN_ICON_ROWS || (symbol && row > 3) || height <= 0)
        return 0;
    int index = symbol ? g_icons.layouts[l].symbol[row] : g_icons.layouts[l].picture[row];
    if (index < 0) return 0;
    picture &p = g_icons.pictures[index];
    if (!load_picture(p)) return 0;
    const level &full = p.levels[0];
    // In 64 bits: a tall height times a wide picture overflows 32.
    int64_t w = int64_t(height) * full.w * 3 / (int64_t(2) * full.h);
    // The width is one and a half times what the picture's proportions give: height 16 with a 64
    // by 64 picture makes 24. At least 1 is returned, since 0 means no picture.
    int width = static_cast<int>(std::clamp<int64_t>(w, 1, INT32_MAX));
    if (!gfx || !draw) return width;
    // Texture ids from an earlier front mean nothing on this one. The serial is shared, so the ids
    // of all pictures are dropped together.
    if (tarn_gfx_serial(gfx) != g_icons.serial) {
        for (int i = 0; i < g_icons.picture_count; i++)
            for (level &lv : g_icons.pictures[i].levels) lv.tex = 0;
        g_icons.serial = tarn_gfx_serial(gfx);
    }
    float ux = 0, uy = 0;
    tarn_gfx_unit_pixels(gfx, &ux, &uy);
    const float on_screen = uy * static_cast<float>(height);
    level *pick = &p.levels[0];
    // Takes the smallest level still at least as tall as the drawn height in pixels. With levels
    // 64, 32 and 16 high, 20 pixels use the 32 level, 12 use the 16 and 40 use the full picture.
    if (p.levels[1].pixels && static_cast<float>(p.levels[1].h) >= on_screen)
        pick = p.levels[2].pixels && static_cast<float>(p.levels[2].h) >= on_screen ? &p.levels[2] : &p.levels[1];
    tarn_texture_id tex = texture_of(gfx, *pick);
    // A failed upload still reports the width, so the text beside the icon stays where it was
    // measured.
    if (!tex) return width;
    tarn_poly q{};
    q.n = 4;
    const float xs[4] = {float(x), float(x + width), float(x + width), float(x)};
    const float ys[4] = {float(y), float(y), float(y + height), float(y + height)};
    // Texture coordinates are in texels, so they must come from the picked level and not from the
    // full picture.
    const float us[4] = {0, float(pick->w), float(pick->w), 0};
    const float vs[4] = {0, 0, float(pick->h), float(pick->h)};
    const uint8_t c = static_cast<uint8_t>(std::clamp(shade, 0, 255));
    for (int k = 0; k < 4; k++) {
        q.x[k] = xs[k], q.y[k] = ys[k], q.u[k] = us[k], q.v[k] = vs[k];
        q.r[k] = q.g[k] = q.b[k] = c;
        q.depth[k] = depth;
    }
    q.tex = tex;
    q.double_sided = 1;
    tarn_gfx_submit(gfx, &q);
    return width;
}
