// The on-screen touch controls: a d-pad, the four face buttons, START (the pause press) and, on a
// controller-style screen, SELECT. They are laid out for a screen size from the layout numbers,
// from the display's density or from the user's own placements; each frame's touch points become
// held button bits; the controls show while the player plays by touch, cover the points that fall
// on them and draw themselves. Nothing is allocated: the layout is recomputed into a stack array
// wherever it is needed. Module settings and the caller's record belong to the main thread.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_platform;

struct tarn_ascifont;

enum { TARN_TOUCH_ITEMS = 7, TARN_TOUCH_TRACKED = 10 };
constexpr uint32_t TARN_TOUCH_PAUSE = 0x80000000u;  // what a point on START presses

// Item shapes.
enum { TARN_TOUCH_LABEL = 0, TARN_TOUCH_DPAD = 1, TARN_TOUCH_SQUARE = 2, TARN_TOUCH_CIRCLE = 3,
       TARN_TOUCH_TRIANGLE = 4, TARN_TOUCH_CROSS = 5 };
// The four placeable items.
enum { TARN_TOUCH_DPAD_ITEM = 0, TARN_TOUCH_FACE_ITEM = 1, TARN_TOUCH_START_ITEM = 2, TARN_TOUCH_SELECT_ITEM = 3 };

// A user placement: the centre as fractions of the screen's width and height and a size fraction
// (0: no placement; the block's side over min(width, height); 1 for START and SELECT).
struct tarn_touch_block {
    float x, y, size;
};

struct tarn_touch_item {
    int32_t bits;  // -1 the d-pad; 4 triangle, 1 square, 2 circle, 256 cross; 0 START; 4096 SELECT
    int32_t x, y, w, h;
    int32_t shape;
    const char *label;  // shape 0 only
    int32_t mask;       // d-pad: 0 all eight directions, 192 left and right only
};

struct tarn_touch_overlay {
    uint8_t shown;  // automatic mode: the last input was touch
    uint32_t mode;  // the last update's: 2 the full set, 3 the reduced set, else none
    uint8_t show_start;
    int32_t width, height;
    float xs;       // horizontal stretch of the drawing space (<= 0 means 1)
    float text_xs;  // horizontal scale of labels on a screen layer
    uint8_t own_screen;
    uint32_t bits, last_bits;
    uint8_t pause, last_pause;
    int32_t side;  // the player side whose button pictures the face buttons show
    uint64_t tracked[TARN_TOUCH_TRACKED];
    int32_t tracked_count;  // fingers that press nothing
};

struct tarn_touch_point {
    uint64_t id;
    int32_t x, y;
    uint8_t began;  // 1 when the finger went down this frame
};

void tarn_touch_overlay_init(tarn_touch_overlay *overlay, int shown);
void tarn_touch_overlay_set_controller(int flag, float scale);
// The controller's scale on an external display, from the touch screen's height S in tenths of a
// millimetre (as the touch platform reports it; known 0 or S below 1: no size) and the layout
// numbers D ("touch.dpad") and E ("touch.edge"): the smaller of 28 / (S / 10 / 256 x D), a d-pad
// 28 mm across, and (256 - 2E) / (D + 2E), the pad and its edges within the height; at least 1.
// 1 without a size, with D below 1 or with D + 2E below 1.
float tarn_touch_controller_scale(int known, int screen_height, int dpad, int edge);
// The same for the platform's screen size and the layout in force (1 on the desktop, which
// reports no screen size).
float tarn_touch_screen_scale(const tarn_platform *platform);
int tarn_touch_overlay_controller(void);
void tarn_touch_overlay_set_insets(int left, int top, int right, int bottom);
int tarn_touch_overlay_inset_top(void);
void tarn_touch_overlay_set_blocks(const tarn_touch_block *blocks);
// The four placements in force (zero when none).
void tarn_touch_overlay_blocks(tarn_touch_block *out);
void tarn_touch_overlay_set_area(int top);
int tarn_touch_overlay_area(void);
void tarn_touch_overlay_set_density(float density);
void tarn_touch_overlay_set_on_menu(int flag);
void tarn_touch_overlay_set_confirm(int button);
// Every module setting back to its default.
void tarn_touch_overlay_reset(void);

// A layout number scaled by the overlay scale and rounded.
int tarn_touch_scaled(const char *name, int index);
int tarn_touch_block_max(int width, int height);
void tarn_touch_overlay_block_rect(int item, int width, int height, int *x, int *y, int *side);
void tarn_touch_overlay_item_rect(int item, int width, int height, int *x, int *y, int *w, int *h);
int tarn_touch_overlay_layout_xs(uint32_t mode, int show_start, int width, int height,
                                 tarn_touch_item items[TARN_TOUCH_ITEMS], float xs);
uint32_t tarn_touch_button_bits(const tarn_touch_item *item, int x, int y);

// setting: the "touch_buttons" setting, 0 auto, 1 show, 2 hide.
int tarn_touch_overlay_visible(const tarn_touch_overlay *overlay, int setting);
void tarn_touch_overlay_update(tarn_touch_overlay *overlay, int setting, const tarn_touch_point *points, int count,
                               int touched, int other_input, uint32_t mode, int show_start, int width, int height);
int tarn_touch_overlay_covers(const tarn_touch_overlay *overlay, int setting, int x, int y);
void tarn_touch_overlay_draw(const tarn_touch_overlay *overlay, int setting, tarn_gfx *gfx, const tarn_ascifont *font);
// A label centred on (cx, cy): the disc font at size 2 (its width scaled by sx), else the HUD text.
void tarn_touch_label(tarn_gfx *gfx, const tarn_ascifont *font, const char *text, int cx, int cy, float sx);
