// Touch controls. The layout numbers "touch.dpad", "touch.face", "touch.edge", "touch.pause" and
// "touch.slop" size the items; custom placements, an area below a phone's game picture or a
// display density move them into blocks instead. A finger that lands while the controls are
// hidden only shows them: it is tracked and presses nothing until it lifts, so the first touch
// after keyboard play never fires a button the player could not see.
#include "ui/touch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/ascii_font.h"
#include "ui/button_glyphs.h"
#include "ui/ui_font.h"
#include "ui/shapes.h"
#include "ui/translate.h"
#include "platform/platform.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

// Settings shared by every function here; the member defaults are what a reset restores. custom is
// derived: it is 1 while at least one block has a size above 0, so blocks must be changed through
// tarn_touch_overlay_set_blocks to keep the two in step.
struct touch_settings {
    int controller = 0;
    float scale = 1;
    int left = 0, top = 0, right = 0, bottom = 0;
    int custom = 0;
    tarn_touch_block blocks[4] = {};
    int area_top = 0;
    float density = 0;
    int on_menu = 0;
    int confirm = 256;
};

touch_settings g_touch;

// The d-pad's eight sectors from the right, clockwise (y grows downwards).
constexpr uint32_t sector[8] = {128, 160, 32, 96, 64, 80, 16, 144};
constexpr float pi = 3.14159265358979323846f;

int s(const char *name, int index) { return tarn_touch_scaled(name, index); }

int imin(int a, int b) { return a < b ? a : b; }
int imax(int a, int b) { return a > b ? a : b; }

// A custom centre held so the item stays on screen and below the area top; the upper bound wins.
void clamp_centre(float *cx, float *cy, int w, int h, int width, int height) {
    float lo = (float)w / 2, hi = (float)width - (float)w / 2;
    *cx = *cx < lo ? lo : *cx;
    *cx = *cx > hi ? hi : *cx;
    // An item too tall for the area stays on the bottom edge: with the area top at 500, height 600
    // and h 200 the limits are 600 and 500, so cy ends at 500 and the item spans 400 to 600.
    lo = (float)g_touch.area_top + (float)h / 2;
    hi = (float)height - (float)h / 2;
    *cy = *cy < lo ? lo : *cy;
    *cy = *cy > hi ? hi : *cy;
}

tarn_touch_item button(int32_t bits, int x, int y, int w, int h, int shape, const char *label = nullptr) {
    return tarn_touch_item{bits, x, y, w, h, shape, label, 0};
}

tarn_touch_item start_item(int x, int y, int w, int h) {
    return button(0, x, y, w, h, TARN_TOUCH_LABEL, g_touch.controller ? "START" : tarn_text("touch.pause"));
}

// The test for positive bits is needed for START, whose bits are 0: without it the comparison
// would be 0 == 0 and START would look held in every frame. It also rules out the d-pad's -1.
bool held_all(uint32_t held, int32_t bits) { return bits > 0 && (held & (uint32_t)bits) == (uint32_t)bits; }

bool tracked(const tarn_touch_overlay *o, uint64_t id) {
    for (int i = 0; i < o->tracked_count; i++)
        if (o->tracked[i] == id) return true;
    return false;
}

bool shows(const tarn_touch_overlay *o, int setting) {
    return setting != 2 && o->mode != 0 && (setting == 1 || o->shown);
}

int layout_for(const tarn_touch_overlay *o, int width, int height, float xs, tarn_touch_item *items) {
    return tarn_touch_overlay_layout_xs(o->mode, o->show_start, width, height, items, xs > 0 ? xs : 1);
}

// Splits the item into a 3 by 3 grid and draws the centre cell and the arms. held is tested per
// arm, so a diagonal lights two: 160 is 128 + 32, the right and the lower arm.
void draw_dpad(tarn_gfx *gfx, const tarn_touch_item &it, float oy, uint32_t held) {
    struct arm {
        uint32_t bit;
        int col, row;
    };
    static constexpr arm arms[4] = {{16, 1, 0}, {64, 0, 1}, {128, 2, 1}, {32, 1, 2}};
    float cw = (float)it.w / 3, ch = (float)it.h / 3, x0 = (float)it.x, y0 = (float)it.y + oy;
    tarn_shape_rect(gfx, x0 + cw, y0 + ch, cw, ch, 0x303030, 5);
    for (const arm &a : arms) {
        if (it.mask && !((uint32_t)it.mask & a.bit)) continue;
        float cx = x0 + cw * ((float)a.col + 0.5f), cy = y0 + ch * ((float)a.row + 0.5f);
        tarn_shape_rect(gfx, x0 + cw * (float)a.col, y0 + ch * (float)a.row, cw, ch, (held & a.bit) ? 0xA0A0A0 : 0x303030, 5);
        float dx = (float)(a.col - 1), dy = (float)(a.row - 1), ax = 0.28f * cw, by = 0.28f * ch;
        float px = -dy * ax, py = dx * by;
        tarn_shape_tri(gfx, cx + dx * ax, cy + dy * by, cx - dx * ax + px, cy - dy * by + py, cx - dx * ax - px,
                       cy - dy * by - py, 0xE0E0E0, 0);
    }
}

void draw_face(tarn_gfx *gfx, const tarn_touch_item &it, float oy, bool held, int side) {
    float x = (float)it.x, y = (float)it.y + oy, w = (float)it.w, h = (float)it.h;
    tarn_shape_ellipse(gfx, x, y, w, h, 16, held ? 0xA0A0A0 : 0x303030, 5);
    float cx = x + w / 2, cy = y + h / 2;
    // The picture goes into a box 9/16 of the item's height, centred on cy. The line shapes below
    // are the fallback for when tarn_hud_face answers 0.
    if (tarn_hud_face(gfx, side, it.x, (int)(cy - h * 9 / 32), it.w, (int)(h * 9 / 16), it.bits, held)) return;
    float rx = 0.27f * w, ry = 0.27f * h;
    switch (it.shape) {
    case TARN_TOUCH_SQUARE:
        tarn_shape_line(gfx, cx - rx, cy - ry, cx + rx, cy - ry, 1, 0xE080C0, 0);
        tarn_shape_line(gfx, cx + rx, cy - ry, cx + rx, cy + ry, 1, 0xE080C0, 0);
        tarn_shape_line(gfx, cx + rx, cy + ry, cx - rx, cy + ry, 1, 0xE080C0, 0);
        tarn_shape_line(gfx, cx - rx, cy + ry, cx - rx, cy - ry, 1, 0xE080C0, 0);
        break;
    case TARN_TOUCH_CIRCLE: tarn_shape_ring(gfx, cx, cy, rx, ry, 12, 1, 0xFF6060, 0); break;
    case TARN_TOUCH_TRIANGLE: {
        float base = cy + 0.8f * ry;
        tarn_shape_line(gfx, cx, cy - ry, cx + rx, base, 1, 0x40E0A0, 0);
        tarn_shape_line(gfx, cx + rx, base, cx - rx, base, 1, 0x40E0A0, 0);
        tarn_shape_line(gfx, cx - rx, base, cx, cy - ry, 1, 0x40E0A0, 0);
        break;
    }
    case TARN_TOUCH_CROSS:
        tarn_shape_line(gfx, cx - rx, cy - ry, cx + rx, cy + ry, 1, 0x80A0FF, 0);
        tarn_shape_line(gfx, cx + rx, cy - ry, cx - rx, cy + ry, 1, 0x80A0FF, 0);
        break;
    default: break;
    }
}

}  // namespace

void tarn_touch_overlay_init(tarn_touch_overlay *o, int shown) {
    if (!o) return;
    *o = tarn_touch_overlay{};
    o->shown = shown ? 1 : 0;
}

void tarn_touch_overlay_set_controller(int flag, float scale) {
    g_touch.controller = flag ? 1 : 0;
    g_touch.scale = flag && scale > 1 ? scale : 1;
}

float tarn_touch_controller_scale(int known, int screen_height, int dpad, int edge) {
    if (!known || screen_height < 1 || dpad < 1 || dpad + 2 * edge < 1) return 1;
    // The check above keeps both divisors positive. With S 640, D 64 and E 8 the pad measures 640
    // / 10 / 256 x 64 = 16 mm, the two limits are 28 / 16 = 1.75 and 240 / 80 = 3, and the result
    // is 1.75.
    const double pad_mm = screen_height / 10.0 / 256.0 * dpad;
    const double scale = std::min(28.0 / pad_mm, (256.0 - 2.0 * edge) / (dpad + 2.0 * edge));
    return scale < 1 ? 1.0f : (float)scale;
}

float tarn_touch_screen_scale(const tarn_platform *p) {
    int first = 0, second = 0;
    const int known = tarn_platform_screen_size(p, &first, &second);
    // The layout numbers are read unscaled; tarn_touch_scaled would feed the scale already in
    // force into the new one.
    return tarn_touch_controller_scale(known, second, tarn_lay_i("touch.dpad", 0), tarn_lay_i("touch.edge", 0));
}

int tarn_touch_overlay_controller(void) { return g_touch.controller; }

void tarn_touch_overlay_set_insets(int left, int top, int right, int bottom) {
    g_touch.left = imax(left, 0);
    g_touch.top = imax(top, 0);
    g_touch.right = imax(right, 0);
    g_touch.bottom = imax(bottom, 0);
}

int tarn_touch_overlay_inset_top(void) { return g_touch.top; }

// A null pointer clears the four placements. One placed item is enough to set custom, which moves
// the whole layout to the block branch; items of size 0 get their default rectangle there.
void tarn_touch_overlay_set_blocks(const tarn_touch_block *blocks) {
    g_touch.custom = 0;
    for (int i = 0; i < 4; i++) {
        g_touch.blocks[i] = blocks ? blocks[i] : tarn_touch_block{};
        if (g_touch.blocks[i].size > 0) g_touch.custom = 1;
    }
}

void tarn_touch_overlay_blocks(tarn_touch_block *out) {
    if (out) memcpy(out, g_touch.blocks, sizeof g_touch.blocks);
}

void tarn_touch_overlay_set_area(int top) { g_touch.area_top = imax(top, 0); }
int tarn_touch_overlay_area(void) { return g_touch.area_top; }
void tarn_touch_overlay_set_density(float density) { g_touch.density = density > 0 ? density : 0; }
void tarn_touch_overlay_set_on_menu(int flag) { g_touch.on_menu = flag ? 1 : 0; }
void tarn_touch_overlay_set_confirm(int button) { g_touch.confirm = button == 2 ? 2 : 256; }
void tarn_touch_overlay_reset(void) { g_touch = touch_settings{}; }

int tarn_touch_scaled(const char *name, int index) {
    return (int)((float)tarn_lay_i(name, index) * g_touch.scale + 0.5f);
}

// The largest side a block may have: it must fit the width and the height below the area top, and
// on a landscape screen half the width, which leaves room for two blocks side by side. 640 x 360
// without an area gives min(360, 320) = 320.
int tarn_touch_block_max(int width, int height) {
    int a = imin(width, height - g_touch.area_top);
    return height < width && width / 2 < a ? width / 2 : a;
}

// The square comes from the user's placement if it has a size, else from the layout numbers,
// resized by the density when one is set. Item numbers other than the face block count as the
// d-pad, which keeps the index into blocks valid.
void tarn_touch_overlay_block_rect(int item, int width, int height, int *out_x, int *out_y, int *out_side) {
    if (item != TARN_TOUCH_FACE_ITEM) item = TARN_TOUCH_DPAD_ITEM;
    int m = imin(width, height), limit = tarn_touch_block_max(width, height), side, x, y;
    const tarn_touch_block &b = g_touch.blocks[item];
    if (b.size > 0) {
        // The outer imax lets the minimum of 3/16 of the shorter side win over the limit. With m
        // 400, size 0.5 asks for 200, and no size brings the side below 75.
        side = imax((int)(0.1875f * (float)m + 0.5f), imin(limit, (int)(b.size * (float)m + 0.5f)));
        float cx = b.x * (float)width, cy = b.y * (float)height;
        clamp_centre(&cx, &cy, side, side, width, height);
        x = (int)(cx - (float)side / 2 + 0.5f);
        y = (int)(cy - (float)side / 2 + 0.5f);
    } else {
        int dpad = s("touch.dpad", 0), face = s("touch.face", 0) + 2 * s("touch.face", 1), edge = s("touch.edge", 0);
        side = item == TARN_TOUCH_DPAD_ITEM ? dpad : face;
        if (g_touch.density > 0) {
            // k is the d-pad's side, held between a quarter and four tenths of the shorter side:
            // with m 720, density 2 gives 250 and density 3 gives 375, cut to 288. The face side
            // follows by ratio, so the blocks keep their proportion unless the limit below cuts
            // one.
            float k = 125 * g_touch.density;
            if (k < 0.25f * (float)m) k = 0.25f * (float)m;
            if (k > 0.4f * (float)m) k = 0.4f * (float)m;
            float ratio = dpad > 0 ? (float)face / (float)dpad : 1;
            side = item == TARN_TOUCH_DPAD_ITEM ? (int)(k + 0.5f) : (int)(k * ratio + 0.5f);
        }
        side = imin(side, limit);
        x = item == TARN_TOUCH_DPAD_ITEM ? g_touch.left + edge : width - g_touch.right - edge - side;
        // With an area the block is centred between the area top and the bottom inset: height 800,
        // area top 400, no inset and side 200 give y 500, with 100 free above and below.
        y = g_touch.area_top > 0 ? (height + g_touch.area_top - g_touch.bottom - side) / 2
                                 : height - edge - g_touch.bottom - side;
    }
    if (out_x) *out_x = x;
    if (out_y) *out_y = y;
    if (out_side) *out_side = side;
}

void tarn_touch_overlay_item_rect(int item, int width, int height, int *out_x, int *out_y, int *out_w, int *out_h) {
    int x, y, w, h;
    if (item == TARN_TOUCH_START_ITEM || item == TARN_TOUCH_SELECT_ITEM) {
        w = s("touch.pause", 0);
        h = s("touch.pause", 1);
        const tarn_touch_block &b = g_touch.blocks[item];
        int edge = s("touch.edge", 0);
        // For START and SELECT the size only tells whether the item is placed; their width and
        // height stay the scaled layout numbers.
        if (b.size > 0) {
            float cx = b.x * (float)width, cy = b.y * (float)height;
            clamp_centre(&cx, &cy, w, h, width, height);
            x = (int)(cx - (float)w / 2 + 0.5f);
            y = (int)(cy - (float)h / 2 + 0.5f);
        } else {
            x = item == TARN_TOUCH_START_ITEM ? width - w - g_touch.right - edge : g_touch.left + edge;
            y = (g_touch.area_top > 0 ? g_touch.area_top : g_touch.top) + edge;
        }
    } else {
        tarn_touch_overlay_block_rect(item, width, height, &x, &y, &w);
        h = w;
    }
    if (out_x) *out_x = x;
    if (out_y) *out_y = y;
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
}

// Fills items and returns their count, 0 for a mode other than 2 and 3. The update, the cover test
// and the drawing all lay out through this function, so what is drawn and what is pressed agree as
// long as size and stretch match. It writes at most seven items: the d-pad, four face buttons,
// START and SELECT.
int tarn_touch_overlay_layout_xs(uint32_t mode, int show_start, int width, int height,
                                 tarn_touch_item items[TARN_TOUCH_ITEMS], float xs) {
    if ((mode != 2 && mode != 3) || !items) return 0;
    int n = 0;
    bool with_start = show_start || g_touch.controller;
    int face0 = s("touch.face", 0), face1 = s("touch.face", 1), edge = s("touch.edge", 0);
    if (g_touch.custom || g_touch.area_top > 0 || g_touch.density > 0) {
        int x, y, side;
        tarn_touch_overlay_block_rect(TARN_TOUCH_DPAD_ITEM, width, height, &x, &y, &side);
        items[n++] = button(-1, x, y, side, side, TARN_TOUCH_DPAD);
        tarn_touch_overlay_block_rect(TARN_TOUCH_FACE_ITEM, width, height, &x, &y, &side);
        // q scales the natural face block to the side in force. With a button of 40 and an offset
        // of 36 the natural size is 112; side 168 gives q 1.5, u 60 and v 54, and 60 + 2 x 54
        // fills the 168 again.
        int natural = face0 + 2 * face1;
        float q = natural > 0 ? (float)side / (float)natural : 0;
        int u = (int)((float)face0 * q + 0.5f), v = (int)((float)face1 * q + 0.5f);
        int cx = x + side / 2 - u / 2, cy = y + side / 2 - u / 2;
        items[n++] = button(4, cx, cy - v, u, u, TARN_TOUCH_TRIANGLE);
        items[n++] = button(1, cx - v, cy, u, u, TARN_TOUCH_SQUARE);
        items[n++] = button(2, cx + v, cy, u, u, TARN_TOUCH_CIRCLE);
        items[n++] = button(256, cx, cy + v, u, u, TARN_TOUCH_CROSS);
        int w, h;
        if (with_start) {
            tarn_touch_overlay_item_rect(TARN_TOUCH_START_ITEM, width, height, &x, &y, &w, &h);
            items[n++] = start_item(x, y, w, h);
        }
        if (g_touch.controller) {
            tarn_touch_overlay_item_rect(TARN_TOUCH_SELECT_ITEM, width, height, &x, &y, &w, &h);
            items[n++] = button(4096, x, y, w, h, TARN_TOUCH_LABEL, g_touch.on_menu ? tarn_text("bar.help") : "SELECT");
        }
    } else {
        // Only horizontal layout lengths are stretched; heights and insets are used as they are.
        auto sx = [xs](float v) { return (int)(v * xs + 0.5f); };
        int dpad = s("touch.dpad", 0);
        items[n++] = button(-1, g_touch.left + sx((float)edge), height - g_touch.bottom - edge - dpad, sx((float)dpad),
                            dpad, TARN_TOUCH_DPAD);
        int cx = width - g_touch.right - sx((float)(edge + face1 + face0 / 2));
        int cy = height - (g_touch.bottom + edge + face1 + face0 / 2);
        int bw = sx((float)face0), hx = sx((float)(face0 / 2)), hy = face0 / 2, wide = sx((float)face1);
        items[n++] = button(4, cx - hx, cy - hy - face1, bw, face0, TARN_TOUCH_TRIANGLE);
        items[n++] = button(1, cx - hx - wide, cy - hy, bw, face0, TARN_TOUCH_SQUARE);
        items[n++] = button(2, cx + wide - hx, cy - hy, bw, face0, TARN_TOUCH_CIRCLE);
        items[n++] = button(256, cx - hx, cy + face1 - hy, bw, face0, TARN_TOUCH_CROSS);
        if (with_start) {
            int p0 = s("touch.pause", 0);
            items[n++] = start_item(width - (g_touch.right + sx((float)(edge + p0))), g_touch.top + edge, sx((float)p0),
                                    s("touch.pause", 1));
        }
    }
    if (mode == 3) {
        int kept = 0;
        for (int i = 0; i < n; i++) {
            // The reduced set is packed in place: kept never passes i, so no item is overwritten
            // before it is read. The d-pad, the confirm button and START stay; SELECT is a label
            // with nonzero bits and drops out.
            tarn_touch_item it = items[i];
            if (it.shape == TARN_TOUCH_DPAD) {
                it.mask = 192;
            } else if (it.shape != TARN_TOUCH_LABEL ? it.bits != g_touch.confirm : it.bits != 0) {
                continue;
            }
            items[kept++] = it;
        }
        n = kept;
    }
    return n;
}

// 1 when (x, y) lies in the item's rectangle widened by the slop on every side.
static int tarn_touch_item_hit(const tarn_touch_item *it, int x, int y) {
    if (!it) return 0;
    int slop = tarn_lay_i("touch.slop", 0);
    return x >= it->x - slop && x < it->x + it->w + slop && y >= it->y - slop && y < it->y + it->h + slop;
}

// START needs the pause value because its own bits are 0, which here means that nothing was
// pressed.
uint32_t tarn_touch_button_bits(const tarn_touch_item *it, int x, int y) {
    if (!tarn_touch_item_hit(it, x, y)) return 0;
    if (it->shape != TARN_TOUCH_DPAD) return it->bits == 0 && it->shape == TARN_TOUCH_LABEL ? TARN_TOUCH_PAUSE : (uint32_t)it->bits;
    float w = it->w > 0 ? (float)it->w : 1, h = it->h > 0 ? (float)it->h : 1;
    // Offsets are divided by the item's size, so a stretched pad has the same sectors as a square
    // one. The dead zone below is then a radius of 1/6 of the side: 20 on a pad of 120.
    float dx = ((float)x - ((float)it->x + w / 2)) / w, dy = ((float)y - ((float)it->y + h / 2)) / h;
    if (dx * dx + dy * dy < 1.0f / 36) return 0;
    if (it->mask == 192) return dx < 0 ? 64 : 128;
    // The added pi / 8 centres each sector on its direction. Straight up is -pi / 2, which gives
    // floor(-1.5) = -2 and, wrapped, 6: sector[6] is 16. Left can come out as 4 or -4, and the
    // wrap makes both 4.
    int k = (int)std::floor((std::atan2(dy, dx) + pi / 8) / (pi / 4));
    return sector[((k % 8) + 8) % 8];
}

int tarn_touch_overlay_visible(const tarn_touch_overlay *o, int setting) { return o && shows(o, setting); }

// Call once a frame: the last result moves to last_bits and last_pause before the new state is
// built, even when the controls turn out hidden, so hiding them releases held buttons. Presses are
// worked out afresh from the finger positions, which lets a finger slide from one button to
// another.
void tarn_touch_overlay_update(tarn_touch_overlay *o, int setting, const tarn_touch_point *points, int count,
                               int touched, int other_input, uint32_t mode, int show_start, int width, int height) {
    if (!o) return;
    if (!points) count = 0;
    o->last_bits = o->bits;
    o->last_pause = o->pause;
    o->bits = 0;
    o->pause = 0;
    o->mode = mode;
    o->show_start = show_start ? 1 : 0;
    o->width = width;
    o->height = height;
    // Must be read before shown changes: it tells whether the controls were visible when this
    // frame's touches landed.
    bool before = shows(o, setting);
    // Touch wins when both kinds of input arrive; with neither, shown stays as it was.
    if (touched || other_input) o->shown = touched ? 1 : 0;
    // Forgets tracked fingers that are no longer among the points. This comes before the early
    // return, so a finger that lifts while the controls are hidden does not stay on the list.
    int kept = 0;
    for (int i = 0; i < o->tracked_count; i++) {
        bool down = false;
        for (int k = 0; k < count && !down; k++) down = points[k].id == o->tracked[i];
        if (down) o->tracked[kept++] = o->tracked[i];
    }
    o->tracked_count = kept;
    if (!shows(o, setting)) return;
    tarn_touch_item items[TARN_TOUCH_ITEMS];
    int n = layout_for(o, width, height, o->xs, items);
    for (int k = 0; k < count; k++) {
        const tarn_touch_point &p = points[k];
        if (p.began && !before) {
            if (o->tracked_count < TARN_TOUCH_TRACKED && !tracked(o, p.id)) o->tracked[o->tracked_count++] = p.id;
            continue;
        }
        if (tracked(o, p.id)) continue;
        // There is no break after a hit: widened rectangles can overlap, and a finger between two
        // buttons then presses both. A miss gives 0 and changes nothing.
        for (int i = 0; i < n; i++) {
            uint32_t b = tarn_touch_button_bits(&items[i], p.x, p.y);
            if (b == TARN_TOUCH_PAUSE)
                o->pause = 1;
            else
                o->bits |= b;
        }
    }
}

// Tests the whole widened rectangle, so a point in the d-pad's dead zone is covered although it
// presses nothing.
int tarn_touch_overlay_covers(const tarn_touch_overlay *o, int setting, int x, int y) {
    if (!o || !shows(o, setting)) return 0;
    tarn_touch_item items[TARN_TOUCH_ITEMS];
    int n = layout_for(o, o->width, o->height, o->xs, items);
    for (int i = 0; i < n; i++)
        if (tarn_touch_item_hit(&items[i], x, y)) return 1;
    return 0;
}

void tarn_touch_label(tarn_gfx *gfx, const tarn_ascifont *font, const char *text, int cx, int cy, float sx) {
    if (!text) return;
    if (font && tarn_ascifont_ready(font)) {
        int w = (int)((float)tarn_ascifont_width(text, 2) * sx);
        tarn_ascifont_draw_sx(font, gfx, 0, 0, cx - w / 2, cy - 6, text, 2, sx, 0);
    } else {
        tarn_hud_text(gfx, cx - 3 * (int)strlen(text), cy - 4, text, 0xFFFFFF);
    }
}

void tarn_touch_overlay_draw(const tarn_touch_overlay *o, int setting, tarn_gfx *gfx, const tarn_ascifont *font) {
    if (!o || !gfx || !shows(o, setting)) return;
    tarn_touch_item items[TARN_TOUCH_ITEMS];
    int n;
    float oy = 0, sx = 1;
    // On a screen of its own the layout takes the last update's size without stretch, and labels
    // are scaled by the inverse of text_xs. Otherwise it follows the gfx size and is shifted down
    // by the view top. A successful begin needs the end below, so nothing may return in between.
    if (o->own_screen) {
        if (!tarn_gfx_screen_begin(gfx, o->width, o->height)) return;
        n = layout_for(o, o->width, o->height, 1, items);
        if (g_touch.area_top > 0)
            tarn_shape_rect(gfx, 0, (float)g_touch.area_top, (float)o->width, (float)(o->height - g_touch.area_top),
                            0x181818, 0);
        sx = o->text_xs > 0 ? 1 / o->text_xs : 1;
    } else {
        n = layout_for(o, tarn_gfx_width(gfx), tarn_gfx_height(gfx), o->xs, items);
        oy = (float)tarn_gfx_view_top(gfx);
    }
    for (int i = 0; i < n; i++) {
        const tarn_touch_item &it = items[i];
        if (it.shape == TARN_TOUCH_DPAD) {
            draw_dpad(gfx, it, oy, o->bits);
        } else if (it.shape == TARN_TOUCH_LABEL) {
            // START's press is kept in o->pause and not in the bits.
            bool held = it.bits == 0 ? o->pause != 0 : held_all(o->bits, it.bits);
            tarn_shape_rect(gfx, (float)it.x, (float)it.y + oy, (float)it.w, (float)it.h, held ? 0xA0A0A0 : 0x303030, 5);
            tarn_touch_label(gfx, font, tarn_tr(it.label), it.x + it.w / 2, (int)((float)(it.y + it.h / 2) + oy), sx);
        } else {
            draw_face(gfx, it, oy, held_all(o->bits, it.bits), o->side);
        }
    }
    if (o->own_screen) tarn_gfx_screen_end(gfx);
}
