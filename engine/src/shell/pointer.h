// Pointer and touch input, two steps of the frame's input turn (loop_input, shell/front_end.cpp) run
// before the prompts and the screens: touch_buttons keeps the on-screen touch controls and their
// layout editor in step with the window and turns their buttons into presses; menu_mouse turns
// the mouse pointer or a finger on the menus into presses, cursor moves, drags, swipes, slider
// moves and wheel steps through the hit regions the last frame's drawers recorded. At the frame's
// end pointer_draw_layers draws the touch bar, the controls and the editor.
//
// Three spaces meet here: frame pixels (where the platform reports the pointer and fingers), the
// drawing space (tarn_gfx_width x tarn_gfx_height, y from the view top) and the overlay space. When
// the controls cover the whole window (window space: a renderer with a screen layer) the shorter
// window side is 256 units and the longer one is scaled alike; otherwise the overlay space is the
// drawing space. The state (the overlay, the editor, the press being followed) is module state of
// the one application record's shell. Main thread only.
#pragma once
#include <cstdint>

#include "ui/touch.h"
#include "ui/touch_edit.h"

struct tarn_app;
struct tarn_auto_view;
struct tarn_gfx;

// Touch contexts told to the overlay.
enum { TARN_TOUCH_CTX_NONE = 0, TARN_TOUCH_CTX_MENUS = 1, TARN_TOUCH_CTX_BATTLE = 2, TARN_TOUCH_CTX_LEVELS = 3 };

// The sizes the three spaces are converted by.
struct tarn_touch_space {
    uint8_t window;                     // the controls cover the whole window
    int32_t width, height;              // the overlay space
    int32_t window_w, window_h;         // the window in points
    int32_t pic_x, pic_y, pic_w, pic_h;  // the picture rectangle
    int32_t pix_w, pix_h;               // the frame's pixels
    int32_t draw_w, draw_h, view_top;   // the drawing space
};

// Frame pixels to the overlay space (rounded down).
void frame_to_touch(const tarn_touch_space *space, int x, int y, int *out_x, int *out_y);
// The overlay space to the drawing space (rounded, y from the view's top).
void touch_to_draw(const tarn_touch_space *space, int x, int y, int *out_x, int *out_y);
// The spaces of this frame: the window space when the renderer has a screen layer and the
// window, the picture and the frame have sizes (never in the external-display mode).
tarn_touch_space tarn_touch_space_of(const tarn_app *app, int external);

// The two steps, in this order, once a frame after the direction repeat.
void touch_buttons(tarn_app *app);
void menu_mouse(tarn_app *app);
// The frame's touch bar, the editor's under-layer, the controls and the editor's over-layer.
void pointer_draw_layers(tarn_app *app, tarn_gfx *gfx);
// Whether the touch bar shows this frame: the disc's font ready, the touch controls set up and in
// their menu context, and a touch device first used (the controls not hidden) or the controls
// visible.
int pointer_touch_bar_shows(const tarn_app *app);
// Whether this frame's touch bar has its back button (on unless a frame says otherwise; the
// switch returns to on once the bar is drawn).
void pointer_set_bar_back(int on);

// The shown controls as named boxes in the drawing space, for an automation script's view.
void pointer_auto_boxes(const tarn_app *app, tarn_auto_view *view);
// The overlay record of the run, its context this frame and the space last used.
const tarn_touch_overlay *pointer_overlay(void);
int pointer_touch_context(void);
// Whether the touch controls act as a pad on the title.
int pointer_title_controller(void);
const tarn_touch_space *pointer_space(void);
// Whether the layout editor is open.
int pointer_editing(void);

// For tests: everything back to rest (the environment read again), and a window space forced as
// if the renderer had a screen layer (0 back to the renderer's answer).
void pointer_reset(void);
void pointer_force_window_space(int on);
