// Layout numbers. The cache is open addressing over 1,024 slots with linear probing; a slot keeps a
// miss as well as a hit, so a name costs one hash and one comparison after its first lookup, with
// no file access and no allocation. The whole table is emptied when the stamp (content
// generation, edition, asset language) changes; it needs no eviction.
#include "script/layout.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/ui_tree.h"
#include "format/asset_lang.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/menus.h"

namespace {

struct lay_slot {
    char name[TARN_LAY_NAME];
    int16_t values[TARN_LAY_VALUES];
    uint8_t count;
    uint8_t anchor;
    uint8_t found;
    uint8_t used;
};

constexpr uint32_t no_stamp = 0xffffffffu;  // its language nibble is one no lookup makes

lay_slot slots[TARN_LAY_SLOTS];
uint32_t cache_stamp = no_stamp;
const int16_t zeros[TARN_LAY_VALUES] = {};

uint32_t stamp_now() {
    return ((static_cast<uint32_t>(tarn_content_generation()) & 0xfffffu) << 8) |
           ((static_cast<uint32_t>(tarn_region_get()) & 15u) << 4) | (static_cast<uint32_t>(tarn_lang()) & 15u);
}

// The index of the first key line named key in section s, or -1.
int key_index(const tarn_bdat *f, int s, const char *key) {
    char name[TARN_LAY_NAME + 16];
    int keys = bdat_keys(f, s);
    for (int k = 0; k < keys; k++)
        if (bdat_key_name(f, s, k, name, sizeof name) && strcmp(name, key) == 0) return k;
    return -1;
}

// Reads section.key from one file into the slot; 1 when the file has it.
bool read_file(const tarn_bdat *f, const char *section, const char *key, lay_slot *slot) {
    if (!f) return false;
    char wanted[TARN_LAY_NAME + 16];
    snprintf(wanted, sizeof wanted, "%s@%s", key, tarn_region_name(tarn_region_get()));
    int s = -1, k = -1;
    for (int i = bdat_section(f, section); i >= 0 && k < 0; i = bdat_section_next(f, i, section))
        if ((k = key_index(f, i, wanted)) >= 0) s = i;
    if (k < 0) {
        snprintf(wanted, sizeof wanted, "%s", key);
        for (int i = bdat_section(f, section); i >= 0 && k < 0; i = bdat_section_next(f, i, section))
            if ((k = key_index(f, i, wanted)) >= 0) s = i;
    }
    if (k < 0) return false;
    slot->count = 0;
    slot->anchor = 0;
    int values = bdat_key_count(f, s, k);
    for (int i = 0; i < values && slot->count < TARN_LAY_VALUES; i++) {
        char text[32];
        if (!bdat_key_value(f, s, k, i, nullptr, text, sizeof text)) break;
        int64_t v;
        if (tarn_data_number(text, &v)) {
            slot->values[slot->count++] = static_cast<int16_t>(v);
            continue;
        }
        bool word = i == 0 && text[0];
        uint8_t bits = 0;
        for (const char *p = text; word && *p; p++) {
            switch (*p) {
            case 'l': bits |= TARN_LAY_LEFT; break;
            case 'r': bits |= TARN_LAY_RIGHT; break;
            case 't': bits |= TARN_LAY_TOP; break;
            case 'b': bits |= TARN_LAY_BOTTOM; break;
            case 'c': break;
            default: word = false;
            }
        }
        if (!word) {
            tarn_log_at(TARN_LOG_ERROR, "layout: %s [%s] %s: \"%s\" is not a number\n", f->path, section, wanted, text);
            break;
        }
        slot->anchor = bits;
    }
    return true;
}

void fill(lay_slot *slot, bool quiet) {
    const char *dot = strchr(slot->name, '.');
    if (!dot) return;
    char section[TARN_LAY_NAME];
    snprintf(section, sizeof section, "%.*s", static_cast<int>(dot - slot->name), slot->name);
    const char *key = dot + 1;
    bool found = false;
    if (tarn_region_get() == TARN_REGION_JA) found = read_file(tarn_data_file("layout/ja"), section, key, slot);
    if (!found) found = read_file(tarn_data_file("layout/intl"), section, key, slot);
    slot->found = found;
    if (!found && !quiet) tarn_log_at(TARN_LOG_WARN, "layout: no %s in scripts/data/layout\n", slot->name);
}

const lay_slot *lookup(const char *name, bool quiet) {
    if (!name) return nullptr;
    uint32_t stamp = stamp_now();
    if (stamp != cache_stamp) {
        for (lay_slot &s : slots) s.used = 0;
        cache_stamp = stamp;
    }
    size_t len = strnlen(name, TARN_LAY_NAME - 1);
    uint32_t h = tarn_fnv(TARN_FNV_BASIS, name, len);
    for (uint32_t i = 0; i < TARN_LAY_SLOTS; i++) {
        lay_slot &s = slots[(h + i) & (TARN_LAY_SLOTS - 1)];
        if (!s.used) {
            s.used = 1;
            memcpy(s.name, name, len);
            s.name[len] = 0;
            s.count = 0;
            s.anchor = 0;
            s.found = 0;
            fill(&s, quiet);
            return &s;
        }
        if (strncmp(s.name, name, len) == 0 && s.name[len] == 0) return &s;
    }
    return nullptr;
}

const int16_t *answer(const lay_slot *s, int *count) {
    bool hit = s && s->found;
    if (count) *count = hit ? s->count : 0;
    return hit ? s->values : nullptr;
}

int pick_x(int anchor, const tarn_lay_frame *f) {
    if (!f) return 0;
    return anchor & TARN_LAY_LEFT ? f->left_x : anchor & TARN_LAY_RIGHT ? f->right_x : f->centre_x;
}

int pick_y(int anchor, const tarn_lay_frame *f) {
    if (!f) return 0;
    return anchor & TARN_LAY_TOP ? f->top_y : anchor & TARN_LAY_BOTTOM ? f->bottom_y : f->centre_y;
}

int value_at(const lay_slot *s, int index) {
    return s && s->found && index >= 0 && index < s->count ? s->values[index] : 0;
}

}  // namespace

const int16_t *tarn_lay(const char *name, int *count) { return answer(lookup(name, false), count); }

const int16_t *tarn_lay_quiet(const char *name, int *count) { return answer(lookup(name, true), count); }

const int16_t *tarn_layf(int *count, const char *format, ...) {
    char name[TARN_LAY_NAME];
    va_list ap;
    va_start(ap, format);
    vsnprintf(name, sizeof name, format, ap);
    va_end(ap);
    return tarn_lay(name, count);
}

const int16_t *tarn_layv(const char *name) {
    const int16_t *v = tarn_lay(name, nullptr);
    return v ? v : zeros;
}

const int16_t *tarn_layvf(const char *format, ...) {
    char name[TARN_LAY_NAME];
    va_list ap;
    va_start(ap, format);
    vsnprintf(name, sizeof name, format, ap);
    va_end(ap);
    return tarn_layv(name);
}

int tarn_lay_i(const char *name, int index) { return value_at(lookup(name, false), index); }

int tarn_lay_anchor(const char *name) {
    const lay_slot *s = lookup(name, false);
    return s && s->found ? s->anchor : 0;
}

tarn_lay_frame tarn_lay_frame_make(int width, int view_top, int view_bottom) {
    // The root spans the output; the composition in its flow gives the centre anchors, two floated
    // over its corners the left and right ones, and two floated over the view the top and bottom.
    tarn_ui_box boxes[7];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 7);
    tarn_ui_box root{};
    root.w = static_cast<int16_t>(width);
    root.h = 256;
    root.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    root.dir = TARN_UI_ROW;
    root.align_x = TARN_UI_CENTRE;
    root.key = "frame";
    tarn_ui_box comp{};
    comp.w = 512;
    comp.h = 256;
    comp.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    comp.key = "frame.composition";
    tarn_ui_open(&tree, &root);
    int centre = tarn_ui_leaf(&tree, &comp);
    tarn_ui_box corner = comp;
    corner.floating = TARN_UI_FLOAT_PARENT;
    corner.anchor = 0;
    int left = tarn_ui_leaf(&tree, &corner);
    corner.anchor = 2;
    int right = tarn_ui_leaf(&tree, &corner);
    tarn_ui_box view{};
    view.h = static_cast<int16_t>(view_bottom - view_top);
    view.fy = static_cast<int16_t>(view_top);
    view.size = tarn_ui_sizes(TARN_UI_FILL, TARN_UI_FIXED);
    view.floating = TARN_UI_FLOAT_PARENT;
    view.key = "frame.view";
    tarn_ui_open(&tree, &view);
    corner.anchor = 0;
    int top = tarn_ui_leaf(&tree, &corner);
    corner.anchor = 6;
    int bottom = tarn_ui_leaf(&tree, &corner);
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);

    tarn_lay_frame f{};
    f.width = width;
    f.view_top = view_top;
    f.view_bottom = view_bottom;
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) return f;
    f.centre_x = boxes[centre].px;
    f.left_x = boxes[left].px;
    f.right_x = boxes[right].px;
    f.centre_y = boxes[centre].py;
    f.top_y = boxes[top].py;
    f.bottom_y = boxes[bottom].py;
    return f;
}

tarn_lay_frame tarn_lay_frame_of(const tarn_gfx *gfx) {
    return tarn_lay_frame_make(tarn_gfx_width(gfx), tarn_gfx_view_top(gfx), tarn_gfx_view_bottom(gfx));
}

int tarn_lay_ax(int anchor, int x, const tarn_lay_frame *frame) { return x + pick_x(anchor, frame); }

int tarn_lay_ay(int anchor, int y, const tarn_lay_frame *frame) { return y + pick_y(anchor, frame); }

int tarn_lay_x(const char *name, int index, const tarn_lay_frame *frame) {
    const lay_slot *s = lookup(name, false);
    return value_at(s, index) + pick_x(s && s->found ? s->anchor : 0, frame);
}

int tarn_lay_y(const char *name, int index, const tarn_lay_frame *frame) {
    const lay_slot *s = lookup(name, false);
    return value_at(s, index) + pick_y(s && s->found ? s->anchor : 0, frame);
}

void tarn_lay_reset(void) {
    for (lay_slot &s : slots) s.used = 0;
    cache_stamp = no_stamp;
}
