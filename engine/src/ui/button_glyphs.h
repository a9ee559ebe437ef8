// Button glyphs and key caps: every button prompt drawn in the icon scheme the player's input calls
// for (the console's four face symbols from tiny bitmaps, sprites of the button sheet, pad
// pictures or key caps with a key's name), and the seven action slots through which the input
// mapping says which key and which button stand for each bar action. Every drawing function also
// measures when told not to draw. Also each battle side's face glyphs (tarn_hud_face), which the
// HUD, the touch controls and the manual draw in the side's own scheme. Main thread only.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"
#include "ui/pad_icons.h"

enum { TARN_BAR_SLOTS = 7, TARN_BAR_KEY_NAME = 16 };

// Action slots: 0 back, 1 pause, 2 help, 3 confirm, 4 attack, 5 mode <, 6 mode >.
struct tarn_bar_slot {
    char key[TARN_BAR_KEY_NAME];
    int32_t row;
};

// A slot outside 0..6 is ignored; "BACKSPACE" is kept as "BKSP", "ESCAPE" as "ESC"; the name is
// cut to 15 characters.
void tarn_fe_set_icon(int slot, const char *key, int row);
const tarn_bar_slot *tarn_fe_icon_slot(int slot);
int tarn_fe_keycap_width(const char *name);
int tarn_fe_keycap_at(tarn_gfx *gfx, int x, int y, const char *name, int depth);
void tarn_fe_set_icon_pictures(int flag);
void tarn_fe_set_button_sheet(tarn_texture_id sheet);
// A glyph of a button row in the current scheme (gfx null or draw 0 to measure); 0 for none.
int tarn_fe_button_icon(tarn_gfx *gfx, int x, int y, int row, int draw);
// The width of a slot's glyph as the bar shows it; 0 outside 0..6 or while glyphs are hidden.
int tarn_fe_icon_width(int slot);
// A glyph that is never empty: the sheet sprite, the scheme's glyph, or the name on a cap.
int tarn_fe_named_button(tarn_gfx *gfx, int x, int y, int row, int draw);
int tarn_fe_named_button_shaded(tarn_gfx *gfx, int x, int y, int row, int shade, int draw);
int tarn_fe_named_action(tarn_gfx *gfx, int x, int y, int slot, int draw);
// Draws a slot's glyph as the bar shows it; its width.
int tarn_fe_draw_icon(tarn_gfx *gfx, int x, int y, int slot);

// A side's own glyph scheme with its four button codes (glyph rows; null keeps 3, 1, 0, 2) and key
// names (null keeps them empty); a null scheme drops the override. Sides outside 0..1 are ignored.
void tarn_hud_set_faces(int side, const tarn_icon_scheme *scheme, const int32_t codes[4], const char names[4][16]);

// Face button `button` (the first of bits 1, 2, 4, else the fourth) of the side's scheme centred
// in the box; 1 when drawn, 0 when the scheme draws none (the built-in glyphs). Bright shade 128,
// else 80; dimmed 96 or 48 under a dark veil.
int tarn_hud_face(tarn_gfx *gfx, int side, int x, int y, int w, int h, int button, int bright);
int tarn_hud_face_dimmed(tarn_gfx *gfx, int side, int x, int y, int w, int h, int button, int bright);
