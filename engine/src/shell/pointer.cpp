// Pointer and touch input: the touch controls each frame and the pointer on the menus.
#include "shell/pointer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/action_bar.h"
#include "shell/app.h"
#include "ui/ascii_font.h"
#include "battle/calibrate.h"
#include "round/dview.h"
#include "ui/fe_art.h"
#include "shell/front_end.h"
#include "ui/hit_regions.h"
#include "ui/list_look.h"
#include "frontend/manual.h"
#include "frontend/option_page.h"
#include "shell/round_start.h"
#include "settings/settings.h"
#include "frontend/slot_screen.h"
#include "ui/translate.h"
#include "ui/volume_bar.h"
#include "game/cues.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "gfx/gfx.h"
#include "platform/gamepad.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "devtools/auto.h"
#include "script/layout.h"
#include "script/pages.h"
#include "util/core.h"

namespace {

// Bits of the pad's button mask. Other places here use the same values as plain numbers: 256 is
// CROSS and 2 is CIRCLE.
constexpr uint32_t CROSS = 0x100, CIRCLE = 0x2, TRIANGLE = 0x4, START = 0x8, LEFT = 0x40, RIGHT = 0x80;
// Distances in drawing-space units. A drag needs more than 6, so a press that wanders by 6 still
// clicks and one that moves 7 does not; a swipe needs at least 24.
constexpr int DRAG_UNITS = 6, SWIPE_UNITS = 24;

// The state shared by the whole file and kept between frames. In a frame touch_buttons comes
// first: it sets the space, the context, keyed and buttons_active, and menu_mouse then relies on
// them to tell a finger on a button from a click on the menu. The drawing and query functions read
// what those two left.
struct pointer_state {
    // Touch controls.
    tarn_touch_overlay overlay;
    // The editor's working copy of the placements; the settings get them only when close_editor
    // runs.
    tarn_touch_edit edit;
    // Rebuilt by touch_buttons each time it runs; the overlay test, the drawing and the automation
    // boxes all convert with it.
    tarn_touch_space space;
    uint8_t overlay_ready;    // a touch device was reported and the overlay initialised
    uint8_t edit_upright;     // the orientation the editor opened in
    // Holds an accepted request until the editor opens.
    uint8_t edit_requested;
    uint8_t swallow;          // a finger closed the editor: ignored until lifted
    uint8_t title_controller;
    uint8_t bar_back_off;     // the touch bar of this frame has no back button
    // Caches for env_flag, where -1 means the variable was not read yet. Once the environment has
    // opened the editor, env_edit becomes 2, which neither reads the variable again nor counts as
    // set.
    int env_edit = -1, touch_log = -1;
    uint8_t touch_seen;       // a touch device was the first input
    // 1 while the latest input came from a finger, 0 after a key or pad; a frame with neither
    // leaves it as it was.
    uint8_t touch_last;
    uint8_t buttons_active;   // the touch buttons pressed or held this frame
    uint32_t keyed;           // the frame's presses from keys, pads and automation, before touch adds its own
    // The context of the screen itself. touch_buttons may hand the overlay another one, for
    // example the battle controls under an upright picture while a menu is up.
    int context;
    // Makes the touch space cover the window even without a screen layer; it survives
    // pointer_reset.
    int force_window;
    // The press being followed.
    uint8_t fresh_press = 1, pressed_here, dragging;
    // The press position and the last height seen, in drawing units. The first two measure the
    // whole movement, drag_last the step since the previous frame.
    int drag_x0, drag_y0, drag_last;
    // The part of the select screen the press began in, 0 elsewhere. Zone 2 scrolls the list,
    // zones 1 and 3 take sideways swipes.
    int zone;
    // Both swipe flags limit a press to one swipe: swiped on the select screen, swipe_spent on a
    // swipe region, where it also stops the release from counting as a tap.
    uint8_t swiped, exit_press, stage_press, swipe_spent;
    // The region's index, which is the page's row plus one.
    int swipe_row;
    uint8_t press_kind_swipe;
    uint8_t on_overlay;
    int pointer_last_x = -1, pointer_last_y = -1;
    int click_hold, hold_left, hold_wait;
    // The slider grabbed by the press, -1 for none. While it is set the pointer keeps moving that
    // slider even when it leaves the row.
    int slider_row = -1;
    int sel_drag;
    uint8_t used;  // the pointer has acted on a region since the keys last had the focus
};

pointer_state g;

// Reads the variable once and then answers from the cache, so later changes to the environment
// have no effect. Only the exact text "1" switches a flag on.
int env_flag(int *cache, const char *name) {
    if (*cache < 0) {
        const char *v = getenv(name);
        *cache = v && strcmp(v, "1") == 0 ? 1 : 0;
    }
    return *cache;
}

// Guards the divisors: a window, picture or frame may have no size yet.
int at_least_1(int v) { return v > 0 ? v : 1; }

// Open windows, including the free and versus flows while their state is 2. It decides whether the
// level select shows its touch controls and whether the wheel reaches the view.
int window_up(const tarn_app *a) {
    return a->ask[0].open || a->ask[1].open || a->end_prompt.open || a->view_pause.open || a->pause.open ||
           a->flow.free_state == 2 || a->flow.versus_state == 2;
}

// Decides whether the touch controls offer Start and whether the pause gesture becomes a START
// press.
int pausable(const tarn_app *a) {
    return !a->front_end_on && a->fight.running && a->fight.phase == TARN_PHASE_PLAY && !a->pause.open;
}

int title_up(const tarn_app *a) { return a->front_end_on && a->fe.mode == 0; }

int on_select(const tarn_app *a) { return a->front_end_on && a->fe.mode == 2; }

// The order of the tests matters. The practice level select comes before the menus so that it gets
// its own controls when both hold, and the title is settled before the general menu answer. What
// is neither a menu, the credits, the front end nor loading counts as battle.
int context_of(const tarn_app *a, int menus) {
    const int title = title_up(a);
    if (!title && a->flow.practice_state == 2 && a->fight.practice_select && !window_up(a) && !a->manual.open &&
        !a->pause.open)
        return TARN_TOUCH_CTX_LEVELS;
    if (title) return g.title_controller ? TARN_TOUCH_CTX_BATTLE : TARN_TOUCH_CTX_NONE;
    if (menus) return TARN_TOUCH_CTX_MENUS;
    if (a->flow.credits_on || a->front_end_on || tarn_round_loading()) return TARN_TOUCH_CTX_NONE;
    return TARN_TOUCH_CTX_BATTLE;
}

// Any key (not a mouse button) or gamepad button pressed this frame.
int device_pressed(const tarn_platform *p) {
    // The map holds eight keys a byte. The loop stops before the byte with the left mouse button,
    // so a click does not read as a key press.
    for (int i = 0; i < TARN_KEY_MOUSE_LEFT / 8; i++)
        if (p->keys_pressed[i]) return 1;
    // Held now and not in the previous frame, so a button kept down counts once.
    for (int s = 0; s < TARN_PADS_MAX; s++)
        if (p->pad_held[s] & ~p->pad_prev[s]) return 1;
    return 0;
}

// The editor's four placements from the settings for an orientation, and back.
void blocks_of(const tarn_settings *s, int upright, tarn_touch_block out[4]) {
    for (int i = 0; i < 4; i++) {
        float b[3];
        tarn_settings_touch_block(s, upright, i, b);
        out[i] = {b[0], b[1], b[2]};
    }
}

void store_blocks(tarn_settings *s, int upright, const tarn_touch_block blocks[4]) {
    for (int i = 0; i < 4; i++) tarn_settings_set_touch_block(s, upright, i, blocks[i].x, blocks[i].y, blocks[i].size);
}

// Saves under the orientation the editor opened in, not the current one, because turning the
// device is one of the things that closes it. The input is cleared so that the button that closed
// the editor does nothing else, and swallow does the same for the finger.
void close_editor(tarn_app *a) {
    store_blocks(a->settings, g.edit_upright, g.edit.blocks);
    g.edit.open = 0;
    g.swallow = 1;
    a->input.p1_pressed = a->input.p1_held = 0;
    tarn_log_at(TARN_LOG_INFO, "touch: the layout editor closed\n");
}

// A new press: nothing of the last one is remembered.
void forget_press() {
    g.pressed_here = g.dragging = 0;
    g.swiped = g.exit_press = g.stage_press = g.swipe_spent = 0;
    g.press_kind_swipe = g.on_overlay = 0;
    // Row 0 is a real row, so none has to be -1.
    g.slider_row = -1;
    g.swipe_row = -1;
    g.zone = 0;
    g.sel_drag = 0;
}

// The pointer's frame pixels in the drawing space.
void pointer_draw(const tarn_app *a, int *x, int *y) {
    const tarn_platform &p = a->platform;
    // Frame pixels are scaled to drawing units, and only the height is shifted by the view's top.
    // With 960 pixels over 320 units, x 480 becomes 160.
    const int pw = at_least_1(tarn_gfx_pixel_width(a->gfx)), ph = at_least_1(tarn_gfx_pixel_height(a->gfx));
    *x = int(int64_t(p.pointer_frame_x) * tarn_gfx_width(a->gfx) / pw);
    *y = int(int64_t(p.pointer_frame_y) * tarn_gfx_height(a->gfx) / ph) + tarn_gfx_view_top(a->gfx);
}

// Tests the pointer against the controls in the touch space, so the space has to be this frame's.
int pointer_on_overlay(const tarn_app *a) {
    int ox, oy;
    frame_to_touch(&g.space, a->platform.pointer_frame_x, a->platform.pointer_frame_y, &ox, &oy);
    return tarn_touch_overlay_covers(&g.overlay, tarn_settings_touch_buttons(a->settings), ox, oy);
}

// The screen whose window takes input this frame, for the pause rows.
tarn_pause *input_window(tarn_app *a) {
    // Highest priority first: a question on top of the pause window gets the pointer, and the
    // pause window only when nothing else is open.
    tarn_pause *order[] = {&a->ask[0], &a->ask[1], &a->end_prompt, &a->view_pause, &a->free_window,
                           &a->tutorial_window, &a->versus_window, &a->loss_window, &a->pause};
    for (tarn_pause *w : order)
        if (w->open) return w;
    return nullptr;
}

// The option page taking the pointer (not while calibration covers it), else null.
tarn_option_page *pointer_page(tarn_app *a) { return a->page.open && !a->calibrate.open ? &a->page : nullptr; }

// The UI cue a page's pointer call left, played at once (the page's own turn starts afresh).
void page_cue(tarn_option_page *page) {
    if (page && page->sound) tarn_cue_send(-1, page->sound);
    if (page) page->sound = 0;
}

// A click or hover on a region of the menus, selects and the versus grid; the presses it makes.
uint32_t fe_region(tarn_app *a, int kind, int index, int down, int click) {
    tarn_fe &fe = a->fe;
    if (!a->front_end_on || !tarn_hit_points(kind, down, click)) return 0;
    // While battle or level controls are on screen the pointer does not set the hover, though a
    // click can still confirm.
    const int overlay_up = tarn_touch_overlay_visible(&g.overlay, tarn_settings_touch_buttons(a->settings)) &&
                           g.context != TARN_TOUCH_CTX_MENUS && g.context != TARN_TOUCH_CTX_NONE;
    uint32_t presses = 0;
    // In the selects and the versus grid a click confirms only the cell the cursor is already on;
    // on another cell it just sets the hover, so choosing takes a second click. A menu row is
    // confirmed at once, but only if it is available or its action is 2.
    if (click) {
        if (kind == TARN_HIT_MENU && fe.mode == 1 && index >= 0 && index < fe.row_count && index < TARN_FE_ROWS &&
            (fe.rows[index].available || fe.rows[index].action == 2))
            presses = CROSS;
        else if (kind == TARN_HIT_SELECT && fe.mode == 2 &&
                 index == (fe.free_play && fe.side_state == 1 ? fe.cursor1 : fe.cursor0))
            presses = CROSS;
        else if (kind == TARN_HIT_VERSUS && fe.mode == 3 && index == fe.cell[0])
            presses = CROSS;
    }
    // A pointer left still while the keys move the cursor does not pull it back.
    if (!overlay_up && (click || down || tarn_hit_pointer_owns())) fe.hover = index;
    return presses;
}

// What a region does on a click (or on a press, for the kinds that act while pressed).
uint32_t region_action(tarn_app *a, int kind, int index, int x, int pressed, int held, int click) {
    // The answer is a mask of pad presses for the caller to add. Most kinds also change their
    // screen directly, so hovering can move a cursor without any press.
    const int down = pressed || held;
    switch (kind) {
    case TARN_HIT_LIST: {
        // Calibration covers the page that opened it, so it is asked first, then the slot screen,
        // then the option page.
        if (a->calibrate.open) {
            if (tarn_calibrate_point(&a->calibrate, index) && click) return CROSS;
        } else if (a->saves.open) {
            if (tarn_slot_screen_point(&a->saves, index) && click) return CROSS;
        } else if (tarn_option_page *page = pointer_page(a)) {
            int accepted = 0;
            // A key row is only pointed at here, even on a click, so clicking it makes no CROSS
            // press.
            if (tarn_option_page_key_row(page, index))
                tarn_option_page_point_place(page, index, -1);
            else if (click)
                accepted = tarn_option_page_tap(page, index, a->platform.pointer_is_touch);
            else
                tarn_option_page_point(page, index);
            page_cue(page);
            return accepted ? CROSS : 0;
        }
        return 0;
    }
    case TARN_HIT_OPTION: {
        tarn_option_page *page = pointer_page(a);
        if (!page) return 0;
        // The index packs two values: the row in the low eight bits and the choice plus one above
        // them. 0x203 is row 3, choice 1; 0x003 is row 3 with choice -1.
        if (click)
            tarn_option_page_choose(page, index & 0xff, (index >> 8) - 1);
        else
            tarn_option_page_point(page, index & 0xff);
        page_cue(page);
        return 0;
    }
    case TARN_HIT_PAUSE: {
        tarn_pause *w = input_window(a);
        // Rows outside 0 to 2 leave the cursor alone, but a click still confirms the row it is on.
        if (w && index >= 0 && index <= 2) w->cursor = index;
        return w && click ? CROSS : 0;
    }
    // The index of such a region is the button mask itself, so a region with index 2 presses
    // CIRCLE.
    case TARN_HIT_PAD: return click ? uint32_t(index) : 0;
    case TARN_HIT_CHOICE:
        if (a->flow.practice_state == 3) a->flow.practice_choice = (index & 0x80) ? 1 : 0;
        return click ? CROSS : 0;
    case TARN_HIT_DVIEW:
        // Pointing moves the cursor over the rows, but only the back row answers a click with a
        // press.
        if (!a->view.active || !a->view.menu || index < 0 || index > TARN_DVIEW_ROW_BACK) return 0;
        a->view.cursor = index;
        return click && index == TARN_DVIEW_ROW_BACK ? CROSS : 0;
    case TARN_HIT_SLIDER: {
        // -1: the last list drew no slider on that row.
        const int at = tarn_fe_list_slider_at(index, x);
        // Sliders act while the pointer is down instead of on a click, so the value follows the
        // drag.
        if (down && a->calibrate.open) {
            if (at >= 0) tarn_calibrate_slide(&a->calibrate, at);
        } else if (tarn_option_page *page = pointer_page(a)) {
            if (down && at >= 0) tarn_option_page_slide(page, index, at);
            // Sounds as the slider is grabbed; menu_mouse calls it again on release.
            if (pressed) tarn_option_page_slide_sound(page, int64_t(tarn_platform_micros()));
            page_cue(page);
        }
        return 0;
    }
    case TARN_HIT_STAGE:
        if (!a->front_end_on || a->fe.mode != 3) return 0;
        // A click on the stage already chosen confirms it. Hovering or clicking picks another, but
        // a finger still down picks nothing until it lifts, so a press alone never changes the
        // stage.
        if (click && index == a->fe.stage) return CROSS;
        if (click || !down) a->fe.stage_pick = index;
        return 0;
    case TARN_HIT_SCROLL:
        // The index is the wheel amount, so a click scrolls as the wheel would.
        if (click) tarn_hit_add_wheel(index);
        return 0;
    case TARN_HIT_SWIPE:
        // A release without a swipe is a tap on the row. A swipe already made its LEFT or RIGHT
        // press, so it must not also tap.
        if (click && !g.swipe_spent) {
            if (tarn_option_page *page = pointer_page(a)) {
                const int accepted = tarn_option_page_tap(page, index - 1, a->platform.pointer_is_touch);
                page_cue(page);
                return accepted ? CROSS : 0;
            }
        }
        return 0;
    case TARN_HIT_TAB:
        // The manual comes before the option page, and the cue plays only when the tab really
        // changed.
        if (click && a->manual.open) {
            if (tarn_manual_tab(&a->manual, index)) tarn_cue_send(-1, 257);
        } else if (click && pointer_page(a)) {
            const int before = a->page.tab;
            tarn_option_page_tab(&a->page, index);
            if (a->page.tab != before) tarn_cue_send(-1, 257);
        }
        return 0;
    case TARN_HIT_COSTUME:
        if (click && on_select(a)) tarn_fe_costume_toggle(&a->fe);
        return 0;
    case TARN_HIT_MENU:
    case TARN_HIT_SELECT:
    case TARN_HIT_VERSUS: return fe_region(a, kind, index, down, click);
    default: return 0;
    }
}

void log_touch(const tarn_app *a, int fingers, int fx, int fy) {
    if (!env_flag(&g.touch_log, "TARN_TOUCH_LOG")) return;
    // Quiet frames are skipped, so the log holds only frames with a finger down or a button
    // active.
    if (!fingers && !g.buttons_active) return;
    tarn_log_at(TARN_LOG_INFO,
                "touch: screen %s ctx %d shown %d space %dx%d xs %.3f fingers %d (%d,%d) pressed %x held %x pause %d\n",
                a->flow.screen, g.context,
                tarn_touch_overlay_visible(&g.overlay, tarn_settings_touch_buttons(a->settings)), g.space.width,
                g.space.height, double(g.overlay.xs > 0 ? g.overlay.xs : 1), fingers, fx, fy,
                unsigned(g.overlay.bits & ~g.overlay.last_bits), unsigned(g.overlay.bits), g.overlay.pause);
}

}  // namespace

// Two routes. When the controls cover the window, a frame pixel goes to its place in the window
// and is then scaled to touch units; otherwise it is scaled straight to drawing units. The outputs
// stay untouched when a pointer is null.
void frame_to_touch(const tarn_touch_space *s, int x, int y, int *out_x, int *out_y) {
    if (!s || !out_x || !out_y) return;
    if (s->window) {
        // With 320 pixels shown 960 wide from x 160 in a 1280 by 720 window, pixel 160 lies at
        // window x 640. The touch space is 455 wide there, which gives 227.
        const int64_t fx = int64_t(x) * s->pic_w / at_least_1(s->pix_w) + s->pic_x;
        const int64_t fy = int64_t(y) * s->pic_h / at_least_1(s->pix_h) + s->pic_y;
        *out_x = int(fx * s->width / at_least_1(s->window_w));
        *out_y = int(fy * s->height / at_least_1(s->window_h));
    } else {
        *out_x = int(int64_t(x) * s->draw_w / at_least_1(s->pix_w));
        *out_y = int(int64_t(y) * s->draw_h / at_least_1(s->pix_h));
    }
}

// The way back from touch to drawing space, with the view's top added, which frame_to_touch leaves
// out. Without a window space only that shift is needed.
void touch_to_draw(const tarn_touch_space *s, int x, int y, int *out_x, int *out_y) {
    if (!s || !out_x || !out_y) return;
    if (!s->window) {
        *out_x = x;
        *out_y = y + s->view_top;
        return;
    }
    // Controls may lie beside the picture, so results can be negative or beyond the drawing size.
    // That is why the rounding treats the two signs apart. In the example of frame_to_touch, 227
    // comes back as 160.
    const double wx = double(x) * s->window_w / at_least_1(s->width) - s->pic_x;
    const double wy = double(y) * s->window_h / at_least_1(s->height) - s->pic_y;
    const double px = wx * s->pix_w / at_least_1(s->pic_w), py = wy * s->pix_h / at_least_1(s->pic_h);
    const double dx = px * s->draw_w / at_least_1(s->pix_w), dy = py * s->draw_h / at_least_1(s->pix_h);
    *out_x = int(dx < 0 ? dx - 0.5 : dx + 0.5);
    *out_y = int(dy < 0 ? dy - 0.5 : dy + 0.5) + s->view_top;
}

// Collects the window, picture, frame and drawing sizes and picks the touch space. Without a gfx
// the platform's frame size stands in for both pixels and drawing units.
tarn_touch_space tarn_touch_space_of(const tarn_app *a, int external) {
    tarn_touch_space s{};
    if (!a) return s;
    const tarn_platform &p = a->platform;
    s.window_w = p.window_width, s.window_h = p.window_height;
    s.pic_x = p.picture_x, s.pic_y = p.picture_y, s.pic_w = p.picture_w, s.pic_h = p.picture_h;
    s.pix_w = a->gfx ? tarn_gfx_pixel_width(a->gfx) : p.frame_width;
    s.pix_h = a->gfx ? tarn_gfx_pixel_height(a->gfx) : p.frame_height;
    s.draw_w = a->gfx ? tarn_gfx_width(a->gfx) : s.pix_w;
    s.draw_h = a->gfx ? tarn_gfx_height(a->gfx) : s.pix_h;
    s.view_top = a->gfx ? tarn_gfx_view_top(a->gfx) : 0;
    const int layer = g.force_window || (a->gfx && tarn_gfx_screen_layer(a->gfx));
    // The controls cover the window only when every size is positive and there is no external
    // display; otherwise they share the drawing space.
    s.window = uint8_t(layer && !external && s.window_w > 0 && s.window_h > 0 && s.pic_w > 0 && s.pic_h > 0 &&
                       s.pix_w > 0 && s.pix_h > 0);
    if (s.window) {
        const int short_side = std::min(s.window_w, s.window_h), long_side = std::max(s.window_w, s.window_h);
        // The short side is always 256 units, so buttons keep their size when the device turns:
        // 1280 by 720 gives 455 by 256, and 720 by 1280 gives 256 by 455.
        const int across = int(int64_t(long_side) * 256 / short_side);
        s.width = s.window_w <= s.window_h ? 256 : across;
        s.height = s.window_w <= s.window_h ? across : 256;
    } else {
        s.width = s.draw_w;
        s.height = s.draw_h;
    }
    return s;
}

// The touch half of a frame: learns what devices exist, builds the space, turns fingers into
// overlay points, runs the editor, updates the overlay and finally adds its presses to the input.
// The order is needed because each step uses the one before, and the key presses have to be read
// before touch adds its own.
void touch_buttons(tarn_app *a) {
    if (!a) return;
    tarn_platform *p = &a->platform;
    // In an automated run real touches are ignored unless the script or the simulation makes them.
    if (tarn_auto_active() && !tarn_auto_touches() && !p->touch_sim) return;
    g.keyed = a->input.p1_pressed;
    tarn_settings *settings = a->settings;
    const int setting = tarn_settings_touch_buttons(settings);
    const int external = tarn_platform_extended(p);
    // What the device has.
    tarn_settings_set_has_touch(settings, p->has_touch);
    tarn_settings_set_has_input(settings, tarn_platform_has_keyboard(), tarn_platform_controller_count(p) > 0);
    // A key or pad press wins over a finger in the same frame.
    if (device_pressed(p))
        g.touch_last = 0;
    else if (p->finger_went_down || (p->pointer_is_touch && (p->buttons_pressed & 1)))
        g.touch_last = 1;
    if (p->has_touch && !g.overlay_ready) {
        // The overlay is set up once, in the first frame that reports a touch device. Only there
        // is touch_seen decided, and a key pressed in that frame leaves it off.
        g.overlay_ready = 1;
        if (!g.touch_seen && !device_pressed(p)) g.touch_seen = 1;
        tarn_touch_overlay_init(&g.overlay, g.touch_last);
    }
    // Orientation, spaces, the controls' room and density.
    const int upright = tarn_settings_phone(settings) && !external && p->window_width < p->window_height;
    g.space = tarn_touch_space_of(a, external);
    const tarn_touch_space &s = g.space;
    // The height from which the controls may use the window: below the hinge when there is one,
    // else below an upright picture, else 0 for all of it. It is scaled to touch units: a picture
    // ending at 540 of 1280 gives 191 of 455.
    int area = 0;
    if (s.window) {
        if (p->hinge_h > 0 && !external)
            area = p->hinge_y + p->hinge_h;
        else if (upright)
            area = p->picture_y + p->picture_h;
        area = int(int64_t(area) * s.height / at_least_1(s.window_h));
    }
    tarn_touch_overlay_set_area(area);
    float density = 0;
    // Touch units for one unit of display scale. A scale of 3 on a short side of 1080 pixels gives
    // about 0.71; 0 stands for no density.
    if (tarn_platform_mobile() && s.window)
        density = tarn_platform_display_scale(p) * 256.0f / float(at_least_1(std::min(s.window_w, s.window_h)));
    tarn_touch_overlay_set_density(density);
    // The fingers in the overlay space.
    tarn_touch_point points[TARN_FINGERS_MAX];
    int count = 0, first_x = -1, first_y = -1;
    for (int i = 0; i < p->finger_count && i < TARN_FINGERS_MAX; i++) {
        const tarn_finger &f = p->fingers[i];
        // Lifted fingers are left out and the rest packed together, so points has no gaps and
        // count is the number of fingers down.
        if (f.up || !f.down) continue;
        tarn_touch_point &t = points[count++];
        t.id = f.id;
        frame_to_touch(&s, f.x, f.y, &t.x, &t.y);
        t.began = f.is_new;
        if (count == 1) first_x = t.x, first_y = t.y;
    }
    // Context and confirm button.
    const int menus = menus_up(a);
    g.context = context_of(a, menus);
    // The button that confirms in menus: CIRCLE (2) when the setting is 1, otherwise CROSS (256).
    tarn_touch_overlay_set_confirm(tarn_settings_menu_confirm(settings) == 1 ? 2 : 256);
    tarn_touch_overlay_set_on_menu(menus);
    // The layout editor.
    if (a->touch_edit_request) {
        // Cleared even when the editor cannot open, so a refused request is not repeated every
        // frame.
        a->touch_edit_request = 0;
        if (s.window)
            g.edit_requested = 1;
        else
            tarn_log_at(TARN_LOG_INFO, "touch: the layout editor needs the controls over the whole window\n");
    }
    const int wants_edit = env_flag(&g.env_edit, "TARN_TOUCH_EDIT") == 1 || g.edit_requested;
    if (wants_edit && s.window && !g.edit.open) {
        if (g.env_edit == 1) g.env_edit = 2;  // the environment opens it once
        g.edit_requested = 0;
        tarn_touch_block blocks[4];
        blocks_of(settings, upright, blocks);
        tarn_touch_edit_open(&g.edit, blocks);
        g.edit_upright = uint8_t(upright);
        tarn_log_at(TARN_LOG_INFO, "touch: the layout editor opened\n");
    }
    if (g.edit.open) {
        // Turning the device or losing the window space ends the editing, since the placements
        // belong to one orientation. The presses seen here come from before the overlay's update.
        // The fingers of a closing frame no longer move a block.
        if (upright != g.edit_upright || !s.window || (a->input.p1_pressed & (CROSS | CIRCLE | START)))
            g.edit.done = 1;
        if (!g.edit.done) tarn_touch_edit_update(&g.edit, points, count, s.width, s.height);
        if (g.edit.done) close_editor(a);
    }
    // Read after the close, so the closing frame already uses the saved placements.
    const int editing = g.edit.open;
    // Blocks, aspect, controller.
    tarn_touch_block blocks[4];
    // The controls follow the editor's unsaved copy, so a drag shows at once.
    if (editing)
        memcpy(blocks, g.edit.blocks, sizeof blocks);
    else
        blocks_of(settings, upright, blocks);
    tarn_touch_overlay_set_blocks(blocks);
    const int under_picture = s.window && upright;
    // On an external display the controls fill the phone's screen, sized to its height.
    tarn_touch_overlay_set_controller(under_picture || external, external ? tarn_touch_screen_scale(p) : 1);
    g.overlay.own_screen = s.window;
    // Mode, context and insets.
    int mode = setting, context = g.context;
    // Mode 1 shows the controls whatever the setting says. An external display, an upright picture
    // and the editor all get the full battle controls, even over a menu; g.context keeps the real
    // screen.
    if (external) {
        mode = 1;
        context = TARN_TOUCH_CTX_BATTLE;
    } else if (under_picture || editing) {
        mode = 1;
        context = TARN_TOUCH_CTX_BATTLE;
    }
    if (s.window) {
        const int ww = at_least_1(s.window_w), wh = at_least_1(s.window_h);
        // The window is the touch space here, so its insets are only scaled.
        tarn_touch_overlay_set_insets(p->inset_left * s.width / ww, p->inset_top * s.height / wh,
                                      p->inset_right * s.width / ww, p->inset_bottom * s.height / wh);
        g.overlay.xs = 1;
    } else {
        const int pw = at_least_1(s.pic_w), ph = at_least_1(s.pic_h);
        // The controls lie inside the picture here, so only the part of an inset that reaches past
        // the margin counts. With the picture starting at 160, a left inset of 100 gives 0 and one
        // of 200 gives 40 window pixels before scaling.
        const int right_margin = s.window_w - s.pic_x - s.pic_w, bottom_margin = s.window_h - s.pic_y - s.pic_h;
        tarn_touch_overlay_set_insets(std::max(p->inset_left - s.pic_x, 0) * s.width / pw,
                                      std::max(p->inset_top - s.pic_y, 0) * s.height / ph,
                                      std::max(p->inset_right - right_margin, 0) * s.width / pw,
                                      std::max(p->inset_bottom - bottom_margin, 0) * s.height / ph);
        // Corrects a picture that is stretched sideways. A 320 by 240 space shown at 960 by 720
        // gives 1; shown at 1280 by 720 it gives 0.75, so round buttons stay round.
        g.overlay.xs = s.pic_w > 0 && s.height > 0
                           ? float(s.width) * float(s.pic_h) / (float(s.height) * float(s.pic_w))
                           : 1;
    }
    g.overlay.text_xs = g.overlay.xs;
    // The update.
    const int other = (a->input.p1_pressed | a->input.p1_held) != 0;
    // Start is offered only where it does something, and in the editor so that it can be placed.
    const int show_start = editing || pausable(a) || g.title_controller;
    // While editing, the overlay gets no fingers: they move the blocks and must not press buttons.
    tarn_touch_overlay_update(&g.overlay, mode, editing ? nullptr : points, editing ? 0 : count, g.touch_last, other,
                              uint32_t(context), show_start, s.width, s.height);
    if ((context == TARN_TOUCH_CTX_BATTLE || context == TARN_TOUCH_CTX_LEVELS) &&
        tarn_touch_overlay_visible(&g.overlay, mode)) {
        // The visible buttons are reported to the platform so that its edge gestures do not take
        // their touches. Both corners are converted and subtracted, which keeps the size right
        // under scaling and rounding.
        tarn_touch_item items[TARN_TOUCH_ITEMS];
        const int n =
            tarn_touch_overlay_layout_xs(uint32_t(context), show_start, s.width, s.height, items, g.overlay.xs);
        for (int i = 0; i < n && i < 8; i++) {
            int x0, y0, x1, y1;
            touch_to_draw(&s, items[i].x, items[i].y, &x0, &y0);
            touch_to_draw(&s, items[i].x + items[i].w, items[i].y + items[i].h, &x1, &y1);
            tarn_platform_set_gesture_exclusion(p, x0, y0, x1 - x0, y1 - y0);
        }
    }
    // Presses.
    const uint32_t fresh = g.overlay.bits & ~g.overlay.last_bits;
    // Only the frame in which the gesture begins counts, so holding it does not press START again
    // and again.
    const int pause_gesture = g.overlay.pause && !g.overlay.last_pause;
    g.buttons_active = uint8_t(g.overlay.bits != 0 || g.overlay.pause);
    if (context == TARN_TOUCH_CTX_MENUS) {
        // The menus' touch bar gives new presses only; nothing is reported as held.
        a->input.p1_pressed |= fresh | (title_up(a) && (fresh & CROSS) ? START : 0);
    } else if (context == TARN_TOUCH_CTX_BATTLE || context == TARN_TOUCH_CTX_LEVELS) {
        uint32_t pressed = fresh, held = g.overlay.bits;
        if (menus) {
            // The battle controls can be up while a menu is shown, and then their buttons are
            // translated to the menu's meaning first.
            pressed = tarn_settings_menu_buttons(settings, pressed);
            held = tarn_settings_menu_buttons(settings, held);
        }
        a->input.p1_pressed |= pressed;
        a->input.p1_held |= held;
        if (pause_gesture && (g.title_controller || pausable(a))) a->input.p1_pressed |= START;
    }
    // Keys and pads are silenced as well, so the game does not react behind the editor.
    if (editing) a->input.p1_pressed = a->input.p1_held = 0;
    // The log line.
    log_touch(a, count, first_x, first_y);
}

// The pointer half of a frame: follows one press from start to release, tells click, drag and
// swipe apart, finds the region under the pointer and adds the resulting presses. It runs after
// touch_buttons, whose space, keyed and buttons_active it uses.
void menu_mouse(tarn_app *a) {
    if (!a || !a->gfx) return;
    tarn_platform *p = &a->platform;
    if (tarn_auto_active() && !tarn_auto_touches()) return;
    // The fingers belong to the layout editor while it is open.
    if (g.edit.open) return;
    const int fingers_down = [&] {
        for (int i = 0; i < p->finger_count; i++)
            if (p->fingers[i].down && !p->fingers[i].up) return 1;
        return 0;
    }();
    if (g.swallow) {
        // The finger that closed the editor clicks nothing: its release and the frames it stays
        // down pass; the next press starts afresh.
        if (!fingers_down && !(p->buttons_held & 1) && !(p->buttons_released & 1)) g.swallow = 0;
        forget_press();
        g.fresh_press = 1;
        return;
    }
    const int pressed = p->buttons_pressed & 1, held = p->buttons_held & 1, released = p->buttons_released & 1;
    if (a->flow.credits_on) {
        // The whole screen is one button during the credits.
        if (pressed) a->input.p1_pressed |= START;
        return;
    }
    const int menus = menus_up(a);
    // The view's own menu takes the pointer although the front end is off, unless its pause window
    // lies over it.
    const int dview_menu = a->view.active && !a->front_end_on && a->view.menu && !a->view_pause.open;
    if (!menus && !dview_menu) {
        // Leaving the menus drops the press, so a button still held when a menu opens does not
        // click in it.
        forget_press();
        g.fresh_press = 1;
        return;
    }
    int x, y;
    pointer_draw(a, &x, &y);
    const int select = on_select(a);
    // A fresh press.
    if (pressed) {
        forget_press();
        g.fresh_press = 0;
        g.pressed_here = 1;
        g.drag_x0 = x, g.drag_y0 = y, g.drag_last = y;
        // Decided where the press began and kept until the next one: a finger that slides off a
        // touch button does not click what it ends on.
        g.on_overlay = uint8_t(pointer_on_overlay(a));
        int kind = 0, index = 0;
        if (tarn_hit_find(x, y, &kind, &index)) {
            // The slider or swipe row is grabbed at the press and stays grabbed wherever the
            // pointer goes.
            if (kind == TARN_HIT_SLIDER) g.slider_row = index;
            if (kind == TARN_HIT_SWIPE) g.press_kind_swipe = 1, g.swipe_row = index;
        }
        if (select) g.zone = tarn_fe_sel_zone_at(a->gfx, x, y);
    }
    // Held and moved: drags and the select screen's swipes.
    uint32_t presses = 0;
    const int dx = x - g.drag_x0, dy = y - g.drag_y0;
    // The release frame is included, so a quick flick still counts as a drag or swipe.
    if (g.pressed_here && (held || released) && !pressed) {
        // Sideways movement makes a drag only on the select screen. Elsewhere up to 6 units up or
        // down still end in a click, however far the pointer went sideways.
        if (!g.dragging && (std::abs(dy) > DRAG_UNITS || (select && std::abs(dx) > DRAG_UNITS))) g.dragging = 1;
        // Adds just the step since the last frame. A grabbed slider does not scroll the list, and
        // on the select screen only zone 2 does.
        if (g.dragging && g.slider_row < 0 && (!select || g.zone == 2)) tarn_hit_add_drag(y - g.drag_last);
        if (select && (g.zone == 1 || g.zone == 3) && std::abs(dx) >= SWIPE_UNITS && std::abs(dx) > std::abs(dy) &&
            !tarn_hit_under_prompt() && !g.swiped) {
            g.swiped = 1;
            // Zone 1 counts in the first entry and zone 3 in the second. Moving left by 24 or more
            // adds one, moving right takes one away.
            a->fe.swipe[g.zone == 3 ? 1 : 0] += dx < 0 ? 1 : -1;
            tarn_hit_set_cursor_hidden(0);
        }
        // A swipe over a swipe region is a LEFT or RIGHT press.
        if (g.press_kind_swipe && !g.swipe_spent && std::abs(dx) >= SWIPE_UNITS && std::abs(dx) > std::abs(dy)) {
            g.swipe_spent = 1;
            // The content follows the finger: dx of -30 moves to the next value, a RIGHT press.
            presses |= dx < 0 ? RIGHT : LEFT;
            if (tarn_option_page *page = pointer_page(a)) {
                // The row under the swipe gets the cursor first, so that the press changes that
                // row.
                tarn_option_page_point(page, g.swipe_row - 1);
                page_cue(page);
            }
        }
        g.drag_last = y;
    }
    // A click: a release of this press that was no drag, not on a slider.
    int click = released && g.pressed_here && !g.dragging && g.slider_row < 0;
    int press_now = pressed;
    // A finger on a touch button has made its press already and must not also click the menu
    // underneath.
    if (g.on_overlay || g.buttons_active) click = press_now = 0;
    // While a page captures a key: a click on the bar's back button or left of the list
    // cancels the capture; a click on the list or the bar never binds a mouse button.
    if (tarn_option_page *page = pointer_page(a)) {
        if (page->capture_action >= 0 && (click || pressed)) {
            int hk = 0, hi = 0;
            const int on_back = tarn_hit_find(x, y, &hk, &hi) && hk == TARN_HIT_PAD && hi == CIRCLE;
            const int side = tarn_fe_list_area_side(x);
            if (click && (on_back || side < 0)) {
                // The click is spent on the cancel: it reaches nothing under it.
                tarn_option_page_cancel_capture(page);
                page_cue(page);
                // The press ends here because the return skips the usual end at the bottom.
                g.pressed_here = 0, g.fresh_press = 1;
                return;
            } else if (side == 0 || hk == TARN_HIT_PAD) {
                for (int key = TARN_KEY_MOUSE_LEFT; key <= TARN_KEY_MOUSE_MIDDLE; key++)
                    p->keys_pressed[key >> 3] = uint8_t(p->keys_pressed[key >> 3] & ~(1u << (key & 7)));
            }
        }
        if (tarn_option_page_pointer_shut(page, held)) {
            // The page wants no pointer for now, but a release still has to end the press.
            if (released) g.pressed_here = 0, g.fresh_press = 1;
            return;
        }
    }
    // The position is compared too, so a change of picture or view under a still pointer counts as
    // movement.
    const int moved = p->pointer_moved || x != g.pointer_last_x || y != g.pointer_last_y;
    g.pointer_last_x = x, g.pointer_last_y = y;
    // The region under the pointer.
    int kind = 0, index = 0;
    const int touch = p->pointer_is_touch;
    int found = 0;
    // A finger acts only while down and on the tap that lifts it; a mouse also by hovering.
    if (p->pointer_in_picture && !g.on_overlay && !pointer_on_overlay(a) && (!touch || held || pressed || click))
        found = tarn_hit_find(x, y, &kind, &index);
    // Replaces whatever lies under the pointer, even nothing, so a grabbed slider follows outside
    // its row and outside the picture.
    if (g.slider_row >= 0 && (held || pressed)) {
        found = 1;
        kind = TARN_HIT_SLIDER;
        index = g.slider_row;
    }
    // The versus screen's back button held.
    if (a->front_end_on && a->fe.mode == 3 && found && kind == TARN_HIT_PAD && index == 2 && held && !g.on_overlay)
        a->fe.back_held = 1;
    // Keys and pads take the focus back; a pointer over a region takes it. Giving it up, the
    // mouse goes idle: its hover and the window's cursor stay away until it travels again.
    if ((device_pressed(p) || g.keyed) && !pressed && !released) {
        if (g.used) {
            // With the cursor hidden the player cannot see what CROSS or CIRCLE would act on, so
            // that first press only brings the cursor back. The title has no cursor to lose and
            // keeps its presses.
            if (tarn_hit_cursor_hidden() && !title_up(a)) a->input.p1_pressed &= ~(CROSS | CIRCLE);
            tarn_hit_set_cursor_hidden(0);
            tarn_hit_set_pointer_owns(0);
            tarn_platform_pointer_idle(p);
            g.used = 0;
        }
    } else if ((moved || pressed) && found && kind != TARN_HIT_PAD && kind != TARN_HIT_SWIPE &&
               kind != TARN_HIT_SCROLL && kind != TARN_HIT_TAB) {
        // Bar buttons, swipe and scroll areas and tabs are left out above: touching them does not
        // move the cursor away from the keys.
        tarn_hit_set_pointer_owns(1);
        tarn_hit_set_cursor_hidden(0);
        g.used = 1;
    } else if ((moved || pressed) && !found && g.used && g.slider_row < 0 && !g.touch_last) {
        // A mouse that moves off every region hides the cursor. After a touch it stays, because a
        // finger cannot hover.
        tarn_hit_set_cursor_hidden(1);
    }
    // The region's action.
    if (found && !(g.swiped && kind == TARN_HIT_SWIPE)) {
        // These kinds react to hovering or holding; the remaining ones, such as bar buttons, tabs
        // and costumes, need a click.
        const int acts = click || kind == TARN_HIT_SLIDER || kind == TARN_HIT_MENU || kind == TARN_HIT_SELECT ||
                         kind == TARN_HIT_VERSUS || kind == TARN_HIT_STAGE || kind == TARN_HIT_PAUSE ||
                         kind == TARN_HIT_DVIEW || kind == TARN_HIT_LIST || kind == TARN_HIT_CHOICE ||
                         kind == TARN_HIT_OPTION;
        // A still pointer's hover acts only while it owns the cursor, so it never fights the keys.
        const int hover_only = !click && !pressed && !held;
        if (acts && !(kind == TARN_HIT_SWIPE && g.swipe_spent) && !(hover_only && !tarn_hit_pointer_owns()) &&
            !(g.on_overlay || g.buttons_active))
            presses |= region_action(a, kind, index, x, press_now, held, click);
    }
    // The title, the other buttons and the back key.
    if (click && title_up(a)) presses |= START;
    if (p->buttons_pressed & 2) presses |= CIRCLE;
    if (p->back_pressed) presses |= CIRCLE;
    if (p->buttons_pressed & 4) presses |= TRIANGLE;
    // The wheel.
    if (p->wheel) {
        // With no window over it the view takes the wheel, with the sign turned round; otherwise
        // it scrolls the list.
        if (a->view.active && !a->front_end_on && !window_up(a))
            tarn_dview_wheel(&a->view, -p->wheel);
        else
            tarn_hit_add_wheel(p->wheel);
    }
    // The select list follows drags and the wheel by whole rows.
    if (select) a->fe.scroll_request += tarn_hit_take_rows(tarn_lay_i("select.row_pitch", 0), &g.sel_drag);
    // The closing sound of a slider, played before the grab is dropped below.
    if (released && g.slider_row >= 0) {
        if (tarn_option_page *page = pointer_page(a)) {
            tarn_option_page_slide_sound(page, int64_t(tarn_platform_micros()));
            page_cue(page);
        }
    }
    // Added to the presses of keys, pads and touch buttons, which stay in place.
    a->input.p1_pressed |= presses;
    if (released) {
        g.pressed_here = 0;
        g.fresh_press = 1;
        g.slider_row = -1;
    }
}

// The bar needs its font, a ready overlay and a menu context. A device first used by touch shows
// it even while the overlay is hidden, unless the setting is 2.
int pointer_touch_bar_shows(const tarn_app *a) {
    if (!a || !g.overlay_ready || !tarn_ascifont_ready(&a->fe_art.ascii) || g.context != TARN_TOUCH_CTX_MENUS) return 0;
    const int setting = tarn_settings_touch_buttons(a->settings);
    return (g.touch_seen && setting != 2) || tarn_touch_overlay_visible(&g.overlay, setting);
}

// Stored the other way round so that the cleared state means a bar with its back button.
void pointer_set_bar_back(int on) { g.bar_back_off = !on; }

void pointer_draw_layers(tarn_app *a, tarn_gfx *gfx) {
    // The back button's switch holds for the frame that set it.
    const bool back = !g.bar_back_off;
    // Cleared before the early return, so a frame that draws nothing does not pass the switch on
    // to the next.
    g.bar_back_off = 0;
    if (!a || !gfx || !g.overlay_ready) return;
    const int setting = tarn_settings_touch_buttons(a->settings);
    const tarn_ascifont *font = tarn_ascifont_ready(&a->fe_art.ascii) ? &a->fe_art.ascii : nullptr;
    // The touch bar: the bottom bar on touch menus.
    if (pointer_touch_bar_shows(a))
        tarn_fe_draw_bar_ex(&a->fe_art, gfx, nullptr, back ? tarn_text("bar.back") : nullptr, 0);
    const tarn_touch_space &s = g.space;
    if (g.edit.open) {
        int gx, gy, gw, gh;
        // Upright, the guide is the real picture scaled to touch units. Otherwise it is a centred
        // 4:3 area of full height: in 455 by 256 it is 341 wide and starts at 57.
        if (g.edit_upright) {
            gx = int(int64_t(s.pic_x) * s.width / at_least_1(s.window_w));
            gy = int(int64_t(s.pic_y) * s.height / at_least_1(s.window_h));
            gw = int(int64_t(s.pic_w) * s.width / at_least_1(s.window_w));
            gh = int(int64_t(s.pic_h) * s.height / at_least_1(s.window_h));
        } else {
            gh = s.height;
            gw = s.height * 4 / 3;
            gx = (s.width - gw) / 2;
            gy = 0;
        }
        tarn_touch_edit_draw_under(&g.edit, gfx, s.width, s.height, gx, gy, gw, gh);
    }
    // The editor forces the controls visible, even when the setting hides them, and its own marks
    // are drawn before and after them.
    tarn_touch_overlay_draw(&g.overlay, g.edit.open ? 1 : setting, gfx, font);
    if (g.edit.open) tarn_touch_edit_draw_over(&g.edit, gfx, font, s.width, s.height, g.overlay.text_xs);
}

// Gives the automation every box in drawing space, whichever space it came from. Bar buttons and
// sliders are listed even when the touch controls are hidden.
void pointer_auto_boxes(const tarn_app *a, tarn_auto_view *v) {
    if (!a || !v) return;
    const int setting = tarn_settings_touch_buttons(a->settings);
    v->touch_shown = uint8_t(tarn_touch_overlay_visible(&g.overlay, setting));
    v->touch_count = 0;
    // The overlay's whole space in the drawing space, when the controls cover the window.
    v->touch_screen = g.space.window;
    if (g.space.window) {
        touch_to_draw(&g.space, 0, 0, &v->screen_x0, &v->screen_y0);
        touch_to_draw(&g.space, g.space.width, g.space.height, &v->screen_x1, &v->screen_y1);
    }
    auto add = [v](const char *name, int x, int y, int w, int h) {
        // Boxes past the limit are dropped, so the earlier ones, bar buttons first, win.
        if (v->touch_count >= TARN_AUTO_TOUCH_BOXES) return;
        tarn_auto_box &b = v->touches[v->touch_count++];
        b = {{}, x, y, w, h};
        snprintf(b.name, sizeof b.name, "%s", name);
    };
    // The bottom bar's buttons and the list's sliders, drawn last frame, are already in the
    // drawing space.
    tarn_bar_button bar[4];
    const int buttons = tarn_fe_bar_buttons(bar);
    for (int i = 0; i < buttons && i < 4; i++)
        if (bar[i].name) add(bar[i].name, bar[i].x, bar[i].y, bar[i].w, bar[i].h);
    tarn_list_slider_info sliders[TARN_AUTO_TOUCH_BOXES];
    const int n_sliders = tarn_fe_list_sliders(sliders, TARN_AUTO_TOUCH_BOXES);
    for (int i = 0; i < n_sliders && i < TARN_AUTO_TOUCH_BOXES; i++)
        add("slider", sliders[i].x, sliders[i].y0, sliders[i].w, sliders[i].height);
    if (!v->touch_shown) return;
    tarn_touch_item items[TARN_TOUCH_ITEMS];
    // Uses the mode and Start flag held by the overlay, not the screen's context, so the boxes
    // match the controls in use when those two differ.
    const int n = tarn_touch_overlay_layout_xs(g.overlay.mode, g.overlay.show_start, g.space.width, g.space.height,
                                               items, g.overlay.xs);
    for (int i = 0; i < n && v->touch_count < TARN_AUTO_TOUCH_BOXES; i++) {
        const tarn_touch_item &it = items[i];
        const char *name = it.shape == TARN_TOUCH_DPAD       ? "dpad"
                           : it.shape == TARN_TOUCH_TRIANGLE ? "triangle"
                           : it.shape == TARN_TOUCH_CIRCLE   ? "circle"
                           : it.shape == TARN_TOUCH_CROSS    ? "cross"
                           : it.shape == TARN_TOUCH_SQUARE   ? "square"
                           : it.bits == 4096                 ? "select"
                                                             : "start";
        int x0, y0, x1, y1;
        // Both corners are converted, since a width alone cannot go through a conversion with an
        // offset.
        touch_to_draw(&g.space, it.x, it.y, &x0, &y0);
        touch_to_draw(&g.space, it.x + it.w, it.y + it.h, &x1, &y1);
        add(name, x0, y0, x1 - x0, y1 - y0);
    }
}

// Points into the live state: the address stays valid for the whole run, but the contents change
// every frame and after a reset.
const tarn_touch_overlay *pointer_overlay(void) { return &g.overlay; }
int pointer_touch_context(void) { return g.context; }
int pointer_title_controller(void) { return g.title_controller; }
const tarn_touch_space *pointer_space(void) { return &g.space; }
int pointer_editing(void) { return g.edit.open; }

// Starts everything afresh except the forced window space. The environment caches are emptied too,
// so TARN_TOUCH_EDIT can open the editor once more.
void pointer_reset(void) {
    const int force = g.force_window;
    g = pointer_state{};
    g.force_window = force;
    tarn_touch_overlay_reset();
}

// Takes effect when the touch space is next built.
void pointer_force_window_space(int on) { g.force_window = on ? 1 : 0; }
