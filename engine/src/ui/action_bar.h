// The front end's bottom action bar: a dark band at the bottom of the view with the confirm
// button on the left, the back (or stop) button on the right and a middle that holds the help
// button, the help text or a save slot's dancer icons. Buttons are pill plates with their action's
// glyph and a translated label, laid out with the layout tree, added as hit regions and UI record
// nodes; the last frame's buttons stay named for the automation. The frame end draws a requested
// "?" help button in frames without a bar and resets the per-frame state. At most one bar a frame.
// Main thread only.
#pragma once
#include <cstdint>

#include "ui/ui_tree.h"
#include "gfx/gfx.h"

struct tarn_fe_art;

struct tarn_bar_button {
    const char *name;  // a fixed literal; null for an empty record
    int32_t x, y, w, h;
};

void tarn_fe_set_help_reserve(int pixels);
int tarn_fe_help_reserve(void);
void tarn_fe_set_help_slide(int pixels);
int tarn_fe_help_slide(void);
int tarn_fe_bar_drawn(void);
// The list area's x span (written by the list drawing) and which side of it x lies on.
void tarn_fe_set_list_area(int x0, int x1);
int tarn_fe_list_area_side(int x);
void tarn_fe_set_bar_busy(int busy);
void tarn_fe_set_bar_confirm(uint32_t bit);
void tarn_fe_set_bar_hold(int hold);
void tarn_fe_set_safe_x(int left, int right);
void tarn_fe_set_name_blink(int value);
int tarn_fe_name_blink(void);
void tarn_fe_set_name_grid_off(int value);
int tarn_fe_name_grid_off(void);
// -1 no help on this screen, 0 help exists but is off, 1 or more help is on.
void tarn_fe_set_help_button(int value);
int tarn_fe_help_button(void);
// The x of the right-hand button and the middle part {x0, x1, y0, y1} of the last bar.
int tarn_fe_bar_right_x(void);
void tarn_fe_bar_mid(int out[4]);

// Draws the bar once a frame: the confirm label (null: the text "bar.confirm"), the back label
// (null: no back button) and its action slot (4 makes it the stop button).
void tarn_fe_draw_bar_ex(const tarn_fe_art *art, tarn_gfx *gfx, const char *confirm, const char *back,
                         int back_slot);
// The plain bar: the back label "bar.back" in slot 0.
void tarn_fe_draw_bar(const tarn_fe_art *art, tarn_gfx *gfx);
// One button's node with its glyph and label leaves; its number.
int bar_button_box(tarn_ui_tree *tree, const tarn_fe_art *art, const char *label, int slot, const char *key,
                   const tarn_ui_box *tmpl);
// Draws one laid-out button (recording each piece when record is set) and adds its hit region.
void bar_button(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_ui_box *nodes, int node, const char *label,
                int slot, int shade, int highlight, int y0, int y1, uint32_t bit, int record);
void tarn_fe_draw_help_button(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y);
void tarn_fe_frame_end(tarn_gfx *gfx);
// Draws the help button asked for this frame now (once; the frame's end draws it otherwise), so
// that a window drawn after it covers it.
void tarn_fe_help_button_now(tarn_gfx *gfx);
// Names a pointer target drawn outside the bar (the apply band's button) among this frame's bar
// buttons.
void tarn_fe_set_bar_target(const char *name, int x, int y, int w, int h);
// The non-empty buttons of the last frame that drew a bar, in order; their count 0..4.
int tarn_fe_bar_buttons(tarn_bar_button out[4]);
