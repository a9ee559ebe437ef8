// The touch layout editor. Item rectangles come from the overlay's own layout with the editor's
// placements lent to it for the call, so what the editor shows is exactly what the overlay will
// lay out once the placements are stored.
#include "ui/touch_edit.h"

#include <cmath>
#include <cstring>

#include "ui/shapes.h"
#include "ui/translate.h"
#include "gfx/gfx.h"
#include "script/layout.h"
#include "script/pages.h"

// Helpers of this file used before their definitions.
static void tarn_touch_edit_place(tarn_touch_edit *edit, int item, int width, int height, float cx, float cy,
                                  int side);

namespace {

constexpr float snap_units = 4;
constexpr int items = 4;
// The order in which a finger going down looks for an item: the small buttons first.
constexpr int order[items] = {TARN_TOUCH_START_ITEM, TARN_TOUCH_SELECT_ITEM, TARN_TOUCH_DPAD_ITEM,
                              TARN_TOUCH_FACE_ITEM};
const char *const labels[4] = {"touch.done", "touch.reset", "touch.snap_on", "touch.undo"};

struct box {
    float x, y, w, h;
};

box box_of(const tarn_touch_rect &r) { return box{(float)r.x, (float)r.y, (float)r.w, (float)r.h}; }

// Boxes that only touch do not overlap. Placement relies on this, since it sets an item flush
// against an obstacle and then tests whether that spot is free.
bool overlap(const box &a, const box &b) {
    float ox = std::fmin(a.x + a.w, b.x + b.w) - std::fmax(a.x, b.x);
    float oy = std::fmin(a.y + a.h, b.y + b.h) - std::fmax(a.y, b.y);
    return ox > 0 && oy > 0;
}

bool inside(const tarn_touch_rect &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

bool in_use(int item) { return item != TARN_TOUCH_SELECT_ITEM || tarn_touch_overlay_controller(); }

bool is_block(int item) { return item == TARN_TOUCH_DPAD_ITEM || item == TARN_TOUCH_FACE_ITEM; }

void clamp_centre(float *cx, float *cy, float w, float h, int width, int height) {
    float area = (float)tarn_touch_overlay_area();
    *cx = std::fmin(std::fmax(*cx, w / 2), (float)width - w / 2);
    *cy = std::fmin(std::fmax(*cy, area + h / 2), (float)height - h / 2);
}

// The bounding box of the editor's buttons.
box buttons_box(int width) {
    tarn_touch_rect b[4];
    tarn_touch_edit_buttons(width, b);
    int x0 = b[0].x, y0 = b[0].y, x1 = b[0].x + b[0].w, y1 = b[0].y + b[0].h;
    for (const tarn_touch_rect &r : b) {
        x0 = r.x < x0 ? r.x : x0;
        y0 = r.y < y0 ? r.y : y0;
        x1 = r.x + r.w > x1 ? r.x + r.w : x1;
        y1 = r.y + r.h > y1 ? r.y + r.h : y1;
    }
    return box{(float)x0, (float)y0, (float)(x1 - x0), (float)(y1 - y0)};
}

int button_at(int width, int x, int y) {
    tarn_touch_rect b[4];
    tarn_touch_edit_buttons(width, b);
    for (int i = 0; i < 4; i++)
        if (inside(b[i], x, y)) return i;
    return -1;
}

// The obstacles of an item, in their order: the other items under snap, then the buttons.
int obstacles(const tarn_touch_edit *e, int item, int width, int height, box *out) {
    int n = 0;
    if (e->snap)
        for (int i = 0; i < items; i++)
            if (i != item && in_use(i)) out[n++] = box_of(tarn_touch_edit_item(e, i, width, height));
    // The buttons count as one box, gaps included, and only when they reach below the area top;
    // otherwise the clamp already keeps items clear of them.
    box b = buttons_box(width);
    if (b.y + b.h > (float)tarn_touch_overlay_area()) out[n++] = b;
    return n;
}

bool free_at(const box &me, const box *obs, int n) {
    for (int i = 0; i < n; i++)
        if (overlap(me, obs[i])) return false;
    return true;
}

// Reset zeroes the placements, and size 0 means the default layout; undo brings back those the
// editor was opened with. Both drop the selection. Done only raises its flag and leaves open as it
// is.
void do_button(tarn_touch_edit *e, int button) {
    switch (button) {
    case TARN_EDIT_DONE: e->done = 1; break;
    case TARN_EDIT_RESET:
        memset(e->blocks, 0, sizeof e->blocks);
        e->dragged = -1;
        break;
    case TARN_EDIT_SNAP: e->snap = !e->snap; break;
    case TARN_EDIT_UNDO:
        memcpy(e->blocks, e->saved, sizeof e->blocks);
        e->dragged = -1;
        break;
    default: break;
    }
}

// The best of the alignments of one axis within the snap distance: my centre or an edge on the
// other's centre or edges. Answers the centre to use and sets the guide (-1 when none is near).
float snap_axis(float wished, float size, const float *lo, const float *extent, int n, int32_t *guide) {
    float best = wished, best_d = snap_units;
    bool found = false;
    *guide = -1;
    for (int i = 0; i < n; i++) {
        float a = lo[i], b = lo[i] + extent[i], mid = a + extent[i] / 2, half = size / 2;
        // In order: centre on centre, low edge on low edge, high on high, my high edge on its low
        // one, my low edge on its high one. lines holds the guide position for the same index.
        const float centres[5] = {mid, a + half, b - half, a - half, b + half};
        const float lines[5] = {mid, a, b, a, b};
        for (int k = 0; k < 5; k++) {
            float d = std::fabs(centres[k] - wished);
            // The first hit may lie exactly 4 away; later ones must be strictly nearer, so a tie
            // keeps the earlier. Wished 98 with size 40 against an item from 80 to 120: centre and
            // low edge both offer 100 at distance 2, the centre is kept and the guide is 100.
            if (d <= best_d && (!found || d < best_d)) {
                found = true;
                best_d = d;
                best = centres[k];
                *guide = (int32_t)std::lround(lines[k]);
            }
        }
    }
    return best;
}

void drag(tarn_touch_edit *e, const tarn_touch_point &p, int width, int height) {
    int item = e->dragged;
    tarn_touch_rect r = tarn_touch_edit_item(e, item, width, height);
    // The grab offset is the finger's distance from the item's centre, so the item does not jump
    // when it is picked up. Snapping adjusts each axis on its own, and the placing afterwards may
    // still push the item off the guide.
    float cx = (float)p.x - e->grab_x, cy = (float)p.y - e->grab_y;
    if (e->snap) {
        float xs[items], ws[items], ys[items], hs[items];
        int n = 0;
        for (int i = 0; i < items; i++) {
            if (i == item || !in_use(i)) continue;
            tarn_touch_rect o = tarn_touch_edit_item(e, i, width, height);
            xs[n] = (float)o.x;
            ws[n] = (float)o.w;
            ys[n] = (float)o.y;
            hs[n] = (float)o.h;
            n++;
        }
        cx = snap_axis(cx, (float)r.w, xs, ws, n, &e->guide_x);
        cy = snap_axis(cy, (float)r.h, ys, hs, n, &e->guide_y);
    }
    tarn_touch_edit_place(e, item, width, height, cx, cy, r.w);
}

void pinch(tarn_touch_edit *e, const tarn_touch_point *points, int width, int height) {
    float mx = (float)(points[0].x + points[1].x) / 2, my = (float)(points[0].y + points[1].y) / 2;
    // Only the two blocks can be resized. With a small button or nothing selected, the block whose
    // centre is nearer to the midpoint of the fingers is taken, the d-pad on a tie, and the pinch
    // starts afresh for it. The loop index doubles as the item number.
    if (!is_block(e->dragged)) {
        float d[2];
        for (int i = 0; i < 2; i++) {
            tarn_touch_rect r = tarn_touch_edit_item(e, i, width, height);
            float dx = (float)r.x + (float)r.w / 2 - mx, dy = (float)r.y + (float)r.h / 2 - my;
            d[i] = dx * dx + dy * dy;
        }
        e->dragged = d[1] < d[0] ? TARN_TOUCH_FACE_ITEM : TARN_TOUCH_DPAD_ITEM;
        e->pinching = 0;
    }
    float dx = (float)(points[1].x - points[0].x), dy = (float)(points[1].y - points[0].y);
    float dist = std::fmax(1.0f, std::sqrt(dx * dx + dy * dy));
    tarn_touch_rect r = tarn_touch_edit_item(e, e->dragged, width, height);
    // The first frame only records the starting distance, side and centre. Later sizes are
    // measured against these and not against the last placement, so rounding and pushes do not add
    // up.
    if (!e->pinching) {
        e->pinching = 1;
        e->pinch_dist = dist;
        e->pinch_side = (float)r.w;
        e->smooth_side = (float)r.w;
        e->pinch_x = (float)r.x + (float)r.w / 2;
        e->pinch_y = (float)r.y + (float)r.h / 2;
    } else {
        // Moves 35 percent of the way to the wanted side per update, then rounds to an even
        // number. Side 100 with the fingers going from 200 to 300 apart wants 150: the first step
        // gives 117.5, and floor(59.25) x 2 = 118.
        e->smooth_side += 0.35f * (e->pinch_side * dist / e->pinch_dist - e->smooth_side);
        int side = (int)std::floor(e->smooth_side / 2 + 0.5f) * 2;
        e->size_snapped = 0;
        if (e->snap) {
            int other = tarn_touch_edit_item(e, 1 - e->dragged, width, height).w;
            if (std::abs(side - other) <= (int)snap_units) {
                side = other;
                e->size_snapped = 1;
            }
        }
        if (std::abs(side - r.w) >= 1) tarn_touch_edit_place(e, e->dragged, width, height, e->pinch_x, e->pinch_y, side);
    }
    // Ends the drag, so the finger left after a pinch moves nothing until a lone finger goes down
    // on an item again.
    e->drag_touch = 0;
}

}  // namespace

void tarn_touch_edit_open(tarn_touch_edit *e, const tarn_touch_block *blocks) {
    if (!e) return;
    *e = tarn_touch_edit{};
    e->open = 1;
    e->dragged = -1;
    e->snap = 1;
    e->guide_x = e->guide_y = -1;
    e->pressed = -1;
    if (blocks) memcpy(e->blocks, blocks, sizeof e->blocks);
    // Copied once the blocks are filled in, as this is what undo restores; without blocks both are
    // zero, the default layout.
    memcpy(e->saved, e->blocks, sizeof e->saved);
}

void tarn_touch_edit_buttons(int width, tarn_touch_rect out[4]) {
    if (!out) return;
    // Two rows of two, centred. Columns are 92 wide unless two of them and three edges exceed the
    // width: width 180 and edge 8 leave 164, less than 192, so t is 78 and the columns run from 8
    // to 86 and from 94 to 172.
    int e = tarn_touch_scaled("touch.edge", 0), t = 92, h = tarn_touch_scaled("touch.pause", 1);
    if (width - 2 * e < e + 184) t = (width - 3 * e) / 2;
    int left = (width - e - 2 * t) / 2, right = left + t + e;
    int row1 = tarn_touch_overlay_inset_top() + e / 2, row2 = row1 + h + e / 2;
    out[TARN_EDIT_DONE] = {right, row2, t, h};
    out[TARN_EDIT_RESET] = {left, row1, t, h};
    out[TARN_EDIT_SNAP] = {left, row2, t, h};
    out[TARN_EDIT_UNDO] = {right, row1, t, h};
}

tarn_touch_rect tarn_touch_edit_item(const tarn_touch_edit *e, int item, int width, int height) {
    tarn_touch_rect r{0, 0, 0, 0};
    if (!e) return r;
    // The overlay's placements are module state, so they are saved, replaced and put back within
    // this call. An early return between the two set calls would leave the editor's placements in
    // force.
    tarn_touch_block kept[4];
    tarn_touch_overlay_blocks(kept);
    tarn_touch_overlay_set_blocks(e->blocks);
    tarn_touch_overlay_item_rect(item, width, height, &r.x, &r.y, &r.w, &r.h);
    tarn_touch_overlay_set_blocks(kept);
    return r;
}

// Places an item with its centre and (for the two blocks) side, pushed off obstacles, and stores it.
static void tarn_touch_edit_place(tarn_touch_edit *e, int item, int width, int height, float cx, float cy, int side) {
    if (!e || item < 0 || item >= items || width <= 0 || height <= 0) return;
    int m = width < height ? width : height;
    float w, h;
    if (is_block(item)) {
        // The same limits as in the overlay's layout, again with the minimum winning, so laying
        // the item out does not force another size on it.
        int least = (int)(0.1875f * (float)m + 0.5f), most = tarn_touch_block_max(width, height);
        side = side > most ? most : side;
        side = side < least ? least : side;
        w = h = (float)side;
    } else {
        w = (float)tarn_touch_scaled("touch.pause", 0);
        h = (float)tarn_touch_scaled("touch.pause", 1);
    }
    clamp_centre(&cx, &cy, w, h, width, height);
    box obs[items + 1];
    int n = obstacles(e, item, width, height, obs);
    // Each round takes the first obstacle hit and tries the four positions flush against its
    // sides, keeping the nearest that is free of every obstacle. An item of 40 centred on (100,
    // 100) against a box from (110, 90) to (150, 130) goes to x 90, a move of 10, rather than up
    // by 30. If no side is free, the item is stored where it stands.
    for (int round = 0; round < 4; round++) {
        box me{cx - w / 2, cy - h / 2, w, h};
        int hit = -1;
        for (int i = 0; i < n && hit < 0; i++)
            if (overlap(me, obs[i])) hit = i;
        if (hit < 0) break;
        const box &o = obs[hit];
        float cand[4][2] = {{o.x - w / 2, cy}, {o.x + o.w + w / 2, cy}, {cx, o.y - h / 2}, {cx, o.y + o.h + h / 2}};
        int best = -1;
        float best_d = 0;
        for (int k = 0; k < 4; k++) {
            clamp_centre(&cand[k][0], &cand[k][1], w, h, width, height);
            // Tested after the clamp, which can push a candidate back onto the obstacle.
            if (!free_at(box{cand[k][0] - w / 2, cand[k][1] - h / 2, w, h}, obs, n)) continue;
            float dx = cand[k][0] - cx, dy = cand[k][1] - cy, d = dx * dx + dy * dy;
            if (best < 0 || d < best_d) {
                best = k;
                best_d = d;
            }
        }
        if (best < 0) break;
        cx = cand[best][0];
        cy = cand[best][1];
    }
    // Stored as fractions, so a placement carries over to another screen size: side 120 with a
    // shorter side of 480 becomes 0.25. For the small buttons 1 only marks them as placed.
    e->blocks[item] = tarn_touch_block{cx / (float)width, cy / (float)height, is_block(item) ? w / (float)m : 1.0f};
}

// Call once a frame. A pending button press is settled first, then a new one may start, then new
// fingers pick items, and last one finger drags or two pinch.
void tarn_touch_edit_update(tarn_touch_edit *e, const tarn_touch_point *points, int count, int width, int height) {
    if (!e || !e->open || width <= 0 || height <= 0) return;
    if (!points) count = 0;
    // With a press pending the call must go on even without points, since the lift is what fires
    // the button. dragged is kept here, so the item stays selected for a later pinch.
    if (count == 0 && e->pressed < 0) {
        e->drag_touch = 0;
        e->pinching = 0;
        e->guide_x = e->guide_y = -1;
        e->size_snapped = 0;
        return;
    }
    if (e->pressed >= 0) {
        const tarn_touch_point *f = nullptr;
        for (int i = 0; i < count && !f; i++)
            if (points[i].id == e->press_touch) f = &points[i];
        tarn_touch_rect b[4];
        tarn_touch_edit_buttons(width, b);
        if (f) {
            // Sliding off cancels the press, and coming back does not revive it.
            if (!inside(b[e->pressed], f->x, f->y)) e->pressed = -1;
        } else {
            int done = e->pressed;
            e->pressed = -1;
            do_button(e, done);
            if (count < 2) return;
        }
    }
    if (count == 1 && points[0].began) {
        int b = button_at(width, points[0].x, points[0].y);
        if (b >= 0) {
            e->pressed = b;
            e->press_touch = points[0].id;
            return;
        }
    }
    for (int i = 0; i < count; i++) {
        const tarn_touch_point &p = points[i];
        if (!p.began || button_at(width, p.x, p.y) >= 0) continue;
        int slop = tarn_lay_i("touch.slop", 0);
        for (int item : order) {
            if (!in_use(item)) continue;
            tarn_touch_rect r = tarn_touch_edit_item(e, item, width, height);
            if (p.x < r.x - slop || p.x >= r.x + r.w + slop || p.y < r.y - slop || p.y >= r.y + r.h + slop) continue;
            // A lone finger selects anew; with more fingers down an item is taken only if none is
            // selected, so the second finger of a pinch cannot change the target.
            if (count == 1 || e->dragged < 0) {
                e->dragged = item;
                e->drag_touch = p.id;
                e->grab_x = (float)p.x - ((float)r.x + (float)r.w / 2);
                e->grab_y = (float)p.y - ((float)r.y + (float)r.h / 2);
            }
            e->guide_x = e->guide_y = -1;
            break;
        }
    }
    if (count == 1) {
        e->pinching = 0;
        e->size_snapped = 0;
        if (e->dragged >= 0 && e->drag_touch && points[0].id == e->drag_touch) drag(e, points[0], width, height);
        return;
    }
    if (count >= 2) pinch(e, points, width, height);
}

void tarn_touch_edit_draw_under(const tarn_touch_edit *, tarn_gfx *gfx, int width, int height, int x, int y, int w,
                                int h) {
    if (!tarn_gfx_screen_begin(gfx, width, height)) return;
    tarn_shape_rect(gfx, 0, 0, (float)width, (float)height, 0x000000, 5);
    if (w > 0 && h > 0) tarn_shape_frame(gfx, (float)x, (float)y, (float)w, (float)h, 1, 0xFFFFFF, 5);
    tarn_gfx_screen_end(gfx);
}

void tarn_touch_edit_draw_over(const tarn_touch_edit *e, tarn_gfx *gfx, const tarn_ascifont *font, int width,
                               int height, float text_xs) {
    if (!e || !tarn_gfx_screen_begin(gfx, width, height)) return;
    for (int i = 0; i < items; i++) {
        if (!in_use(i)) continue;
        box r = box_of(tarn_touch_edit_item(e, i, width, height));
        if (i == e->dragged)
            tarn_shape_frame(gfx, r.x, r.y, r.w, r.h, 2, e->size_snapped ? 0x40C0FF : 0xFFD040, 0);
        else
            tarn_shape_frame(gfx, r.x, r.y, r.w, r.h, 1, 0xFFFFFF, 5);
    }
    if (e->guide_x >= 0) tarn_shape_rect(gfx, (float)e->guide_x, 0, 1, (float)height, 0x40C0FF, 0);
    if (e->guide_y >= 0) tarn_shape_rect(gfx, 0, (float)e->guide_y, (float)width, 1, 0x40C0FF, 0);
    tarn_touch_rect b[4];
    tarn_touch_edit_buttons(width, b);
    float sx = text_xs > 0 ? 1 / text_xs : 1;
    for (int i = 0; i < 4; i++) {
        uint32_t rgb = i == e->pressed ? 0x707070 : (i == TARN_EDIT_SNAP && e->snap) ? 0x205070 : 0x303030;
        tarn_shape_rect(gfx, (float)b[i].x, (float)b[i].y, (float)b[i].w, (float)b[i].h, rgb, 0);
        // The snap button names the state in force, so its label follows e->snap.
        const char *key = i == TARN_EDIT_SNAP && !e->snap ? "touch.snap_off" : labels[i];
        tarn_touch_label(gfx, font, tarn_tr(tarn_text(key)), b[i].x + b[i].w / 2, b[i].y + b[i].h / 2, sx);
    }
    tarn_gfx_screen_end(gfx);
}
