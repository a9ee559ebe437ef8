// The battle HUD's art look: banner words, name art, step prompts, stock icons, level plates,
// combo counts, the result flash, and the hit sparks and rings, cut from the game's HUD sheet
// and pages (the "hud_sheet", "hud_page" and "no_pad" art entries) and placed by the game
// executable's tables. Banner letters are cut from the banner cells so that other words can be
// spelled with them. Positions are in the 512-wide HUD space offset by the drawing space's
// origin; every position and size that is not art is a "hud.*" or "hud_art.*" layout key. The
// record owns its textures on the front it was loaded for; without its sheet it is not ready
// and the HUD draws its text look. Main thread only.
#pragma once
#include <cstdint>

#include "gfx/gfx.h"

struct tarn_assets;
struct tarn_battle;
struct tarn_scene;
struct tarn_settings;

// A cell of the sheet.
struct tarn_hud_cell {
    uint8_t u, v, w, h;
};

// One dancer's name art: a texture of its sheet archive with the cell's corner and palette row.
struct tarn_hud_name {
    tarn_texture_id tex;
    uint16_t width;
    uint8_t u, v, row;
};

enum { TARN_HUD_NAMES = 64 };

struct tarn_hud_art {
    tarn_texture_id sheet;
    uint32_t sheet_w, sheet_h;
    tarn_hud_cell combo[7];  // combos 2..4 the first three, 5..7 the last three
    tarn_hud_cell draw, game_over, you_lose, ready, go, wins;
    tarn_texture_id level_page;
    tarn_texture_id no_pad;
    int32_t no_pad_w, no_pad_h;
    int8_t stock_frames[4];  // one per beat of the bar
    tarn_texture_id icon_page, fx_page;
    uint8_t cont_u, cont_v, cont_w, digit_v;
    uint8_t count_u[10], count_w[10];
    uint8_t first_row;  // 0: every count digit on the digit row; else digits 0..7 on this v
    tarn_hud_name names[TARN_HUD_NAMES];
    tarn_hud_cell round;
    uint8_t round_v, round_u[10], round_w[10];
    // Letters A..Z cut from the banners: width 0 is not cut; the height is always 17. Stored
    // wider than a byte because a cut may reach past column 255 of a wide sheet.
    uint16_t letter_u[26], letter_v[26], letter_w[26];
    uint64_t serial;  // the front the textures belong to
};

// Loads the art (the record is zeroed first); 1 when the sheet loaded. Without the executable
// nothing is loaded.
int tarn_hud_art_load(tarn_hud_art *art, tarn_assets *assets, tarn_gfx *gfx);
void tarn_hud_art_free(tarn_hud_art *art, tarn_gfx *gfx);
int tarn_hud_art_ready(const tarn_hud_art *art);
// The icon page and the effect page uploaded for other screens; 0 when missing.
tarn_texture_id tarn_hud_art_icon_page(tarn_assets *assets, tarn_gfx *gfx);
tarn_texture_id tarn_hud_art_fx_page(tarn_assets *assets, tarn_gfx *gfx);

// The width of a word of cut letters (space 12, a letter after a letter 2 closer), -1 when a
// character is not an upper-case letter or space or a letter is not cut.
int tarn_hud_art_word_width(const tarn_hud_art *art, const char *text);
// The name art's width, 0 without it.
int tarn_hud_art_name_width(const tarn_hud_art *art, int dancer);
// Centres the winner's name and the WINS word as one line.
void tarn_hud_art_wins_layout(const tarn_hud_art *art, int name_width, int *name_x, int *wins_x);

// The whole art HUD of a frame.
void tarn_hud_art_draw(const tarn_hud_art *art, tarn_gfx *gfx, const tarn_battle *battle,
                       const tarn_settings *settings);
// A big count digit 0..9 at the banner line; 1 when drawn.
int tarn_hud_art_draw_count(const tarn_hud_art *art, tarn_gfx *gfx, int digit);
// The hit sparks of both sides (with the icon page) and their rings, in the "effects" group.
void tarn_hud_art_draw_fx(const tarn_hud_art *art, tarn_gfx *gfx, const tarn_scene *scene, const tarn_battle *battle);
void tarn_hud_art_draw_fx_rings(tarn_gfx *gfx, const tarn_scene *scene, const tarn_battle *battle);

// Pieces the practice, tutorial and manual screens draw. A prompt row: glyph bytes right-aligned
// in 6 slots from x, the first `entered` of them already entered; pulse bits 1 arrows, 2 faces.
void tarn_hud_art_prompt_row(const tarn_hud_art *art, tarn_gfx *gfx, int side, int x, int y, const uint8_t *bytes,
                             int count, int entered, int pulse);
// The five step markers and the end marker from x; pulse bits 1 markers, 2 end marker, 4 steady.
void tarn_hud_art_markers(const tarn_hud_art *art, tarn_gfx *gfx, int x, int y, int pulse);
void tarn_hud_art_stock_icon(const tarn_hud_art *art, tarn_gfx *gfx, int x, int y, int lit);
void tarn_hud_art_level_plate(const tarn_hud_art *art, tarn_gfx *gfx, int x, int y, int level);
void tarn_hud_art_icon(const tarn_hud_art *art, tarn_gfx *gfx, int x, int y, int u, int v, int palette);
void tarn_hud_art_draw_no_pad(const tarn_hud_art *art, tarn_gfx *gfx);
