// The HUD's shared pieces: the 5 x 7 font and its text, HUD words, face glyphs in the side's
// scheme, the attack-button glyph, the FPS notice, and the tutorial's display rule that both
// looks follow. The module's state is the art and font pointers the shell hands in and the
// per-side face overrides.
#include "battle/hud.h"

#include <cstdio>
#include <cstring>

#include "ui/ascii_font.h"
#include "battle/battle.h"
#include "ui/button_glyphs.h"
#include "ui/font_text.h"
#include "battle/hud_art.h"
#include "battle/practice.h"
#include "ui/shapes.h"
#include "ui/ui_font.h"
#include "gfx/gfx.h"
#include "ui/lay_frame.h"

// Characters 32..127. 126 is a right arrow, 127 is blank.
namespace {

const tarn_hud_art *g_art;
const tarn_ascifont *g_font;

}  // namespace

void tarn_hud_word(tarn_gfx *gfx, int x, int y, const char *text, uint32_t colour) {
    if (!gfx || !text) return;
    if (!tarn_ascifont_ready(g_font) && tarn_font_text_available(TARN_FACE_SMALL) &&
        tarn_font_text_draw(gfx, TARN_FACE_SMALL, text, (float)x, (float)y, 6, colour, TARN_NO_OUTLINE)) {
        tarn_text_log_edge(text, x, x + tarn_font_text_width(gfx, TARN_FACE_SMALL, text, 6), tarn_gfx_width(gfx));
        return;
    }
    tarn_hud_text(gfx, x, y, text, colour);
}

void tarn_hud_set_art(const tarn_hud_art *art) { g_art = art; }
void tarn_hud_set_font(const tarn_ascifont *font) { g_font = font; }
const tarn_hud_art *tarn_hud_art_in_use(void) { return tarn_hud_art_ready(g_art) ? g_art : nullptr; }
const tarn_ascifont *tarn_hud_font(void) { return tarn_ascifont_ready(g_font) ? g_font : nullptr; }

void tarn_hud_attack_button(tarn_gfx *gfx, const tarn_battle *b, int side, int x, int y, int h) {
    if (!gfx || !b) return;
    side &= 1;
    uint32_t bits = tarn_battle_code_face(b, side, 110);
    if (!bits) return;
    int bx = side == 0 ? x - 16 : x + 3, by = y + (h - 13) / 2;
    bool ready = tarn_battle_attack_ready(b, side) != 0;
    int shade = ready ? 128 : 48;
    // Ready: the face at full shade; not ready: dimmed at 48 under its veil.
    if (ready ? tarn_hud_face(gfx, side, bx, by, 13, 13, (int)bits, 1)
              : tarn_hud_face_dimmed(gfx, side, bx, by, 13, 13, (int)bits, 0))
        return;
    int row = bits == 1 ? 3 : bits == 2 ? 1 : bits == 4 ? 0 : 2;
    int w = tarn_fe_named_button_shaded(nullptr, 0, 0, row, shade, 0);
    tarn_fe_named_button_shaded(gfx, bx + (13 - w) / 2, by + 1, row, shade, 1);
}

void tarn_hud_fps(tarn_gfx *gfx, int fps) {
    if (!gfx) return;
    char text[24];
    int n = snprintf(text, sizeof text, "%d FPS", fps);
    tarn_lay_frame f = tarn_lay_frame_of(gfx);
    tarn_hud_text(gfx, tarn_lay_x("notice.fps", 0, &f) - 6 * n, tarn_lay_y("notice.fps", 1, &f), text, 0x808080);
}

// ---- the tutorial's display rule ----

int tarn_hud_shows(const tarn_battle *b, int side, int element) {
    if (!b || !b->tutorial) return 1;
    if ((side & 1) != (b->human_side & 1) && !(b->tut_hud_bits & 8)) return 0;
    if (element == TARN_HUD_STOCK) return b->tut_hud_bits & 4 ? 1 : 0;
    if (element == TARN_HUD_PLATE) return b->tut_hud_bits & 2 ? 1 : 0;
    return 1;
}

int tarn_hud_shade(const tarn_battle *b, int side, int element) {
    if (!b || !b->tutorial) return 128;
    if ((side & 1) != (b->human_side & 1)) return b->tut_highlight[2];
    if (element == TARN_HUD_PLATE) return b->tut_highlight[0];
    if (element == TARN_HUD_STOCK) return b->tut_highlight[1];
    return 128;
}

int tarn_hud_stock(const tarn_battle *b, int side, int *dimmed) {
    if (dimmed) *dimmed = 0;
    if (!b) return 0;
    side &= 1;
    int n = b->ctx.players[side].stock;
    if (b->tutorial && b->tut_stock_set[side]) {
        n = b->tut_stock[side];
        if (n < 0) {
            n = 2;
            if (dimmed) *dimmed = 1;
        }
    }
    return n;
}

int tarn_hud_prompts_show(const tarn_battle *b, int side) {
    if (!b) return 0;
    side &= 1;
    if (b->practice || b->always_prompt) return 1;
    bool busy = b->special[side] || (b->ctx.players[side].flags & TARN_PF_HIT);
    return b->ctx.beats_left > 1 && !busy ? 1 : 0;
}
