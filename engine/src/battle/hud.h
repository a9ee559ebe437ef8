// The battle HUD. Two looks: with the game's HUD art loaded (battle/hud_art.h) the art look draws
// banners, prompts, stock, level plates and combos from the sheets and this module adds the name
// plates in the disc's ASCII font and the texts the art cannot show; without the art the text
// look draws everything itself from rectangles, the built-in 5 x 7 font, the template text and
// the button-glyph scheme. The small pieces here (HUD words, the attack-button glyph, the FPS
// notice) are also drawn by the practice and tutorial screens; the 5 x 7 font is the UI's own
// (ui/ui_font.h) and the face glyphs are the button glyphs' (ui/button_glyphs.h). Positions come from "hud.*" layout keys in the 512-wide HUD space, centred
// in the frame. Module state (the art, the font, the per-side face overrides) is one set per
// program; main thread only. Every drawer accepts null arguments and then draws nothing.
#pragma once
#include <cstdint>

#include "ui/button_glyphs.h"
#include "ui/pad_icons.h"
#include "ui/ui_font.h"

struct tarn_gfx;
struct tarn_battle;
struct tarn_settings;
struct tarn_hud_art;
struct tarn_ascifont;

// A HUD word: TrueType face 2 at size 6 when there is no HUD font and the face loads, else the
// 5 x 7 font.
void tarn_hud_word(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour);

// The art the art look draws from (null or not ready: the text look) and the disc's ASCII font
// for the name plates (null or not ready: none).
void tarn_hud_set_art(const tarn_hud_art *art);
void tarn_hud_set_font(const tarn_ascifont *font);
// The art and the font in use (null when not ready).
const tarn_hud_art *tarn_hud_art_in_use(void);
const tarn_ascifont *tarn_hud_font(void);
// The glyph of the side's attack button in a 13 x 13 box left of x (side 0) or right of it
// (side 1), centred in the height h; full shade when the attack is ready.
void tarn_hud_attack_button(tarn_gfx *gfx, const tarn_battle *battle, int side, int x, int y, int h);
// "%d FPS" in grey, right-aligned at "notice.fps".
void tarn_hud_fps(tarn_gfx *gfx, int fps);

// The text look's HUD and, in the art look, the winner's name where it has no name art.
void tarn_hud_draw(tarn_gfx *gfx, const tarn_battle *battle, const tarn_settings *settings);
// The art look's name plates and miss words in the HUD font.
void tarn_hud_draw_text(tarn_gfx *gfx, const tarn_battle *battle, const tarn_settings *settings);

// The tutorial's display rule shared by both looks. Elements: 0 prompts, combos and miss words,
// 1 stock and the attack button, 2 level and name plates. Outside a tutorial every element
// shows at shade 128.
enum { TARN_HUD_PLAIN = 0, TARN_HUD_STOCK = 1, TARN_HUD_PLATE = 2 };
int tarn_hud_shows(const tarn_battle *battle, int side, int element);
int tarn_hud_shade(const tarn_battle *battle, int side, int element);
// The side's stock count as the HUD shows it (a tutorial's override, 2 when it is negative) and
// whether it is dimmed.
int tarn_hud_stock(const tarn_battle *battle, int side, int *dimmed);
// Whether the side's prompt rows show this tick (the beats left and the player's state).
int tarn_hud_prompts_show(const tarn_battle *battle, int side);
