// The text look of the battle HUD (no HUD art): banners in template text, the results and the
// continue countdown, the score and the opponent's, name plates, the lead bar, stock squares with
// the attack button, combo counts, the meter gauge and six step boxes per prompt row with their
// glyphs. In the art look the same entry point only writes the winner's name where the art has
// no name picture. The HUD font's name plates and miss words are tarn_hud_draw_text's.
#include <cstdio>
#include <cstring>

#include "ui/ascii_font.h"
#include "battle/battle.h"
#include "ui/fe_template.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "battle/practice.h"
#include "settings/settings.h"
#include "ui/shapes.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "game/beat.h"
#include "game/rules.h"
#include "gfx/gfx.h"
#include "ui/lay_frame.h"

namespace {

// Draws with plain shapes and text what the art look draws with pictures, and decides on each call
// which look is active by asking whether art is in use. tarn_hud_draw is the main pass: banners
// and results come first, then the live HUD if the battle and the settings allow it.
// tarn_hud_draw_text is a separate pass that depends on the HUD font and not on the look, and
// name_plates is skipped when that font exists so names are not drawn twice. Both passes set the
// HUD group and reset it.
constexpr int hud_group = 9;  // "hud"
constexpr uint32_t white = 0xFFFFFF, yellow = 0xFFFF00, grey = 0x808080;

// Prompt bitmaps: 7 rows of 7 pixels, bit 6 the left column, top row first.
constexpr uint8_t arrow_rows[4][7] = {{0x00, 0x10, 0x18, 0x1c, 0x18, 0x10, 0x00},
                                      {0x00, 0x10, 0x18, 0x1c, 0x18, 0x10, 0x00},
                                      {0x00, 0x04, 0x0c, 0x1c, 0x0c, 0x04, 0x00},
                                      {0x00, 0x20, 0x30, 0x38, 0x30, 0x20, 0x00}};
// prompt_boxes picks a row by the step byte: 2 for a byte below 2, 0 for one above 7, and 1 for
// the rest.
constexpr uint8_t icon_classic[3][7] = {{0x00, 0x3c, 0x3c, 0x3c, 0x3c, 0x3c, 0x00},
                                        {0x00, 0x1c, 0x3e, 0x3e, 0x3e, 0x1c, 0x00},
                                        {0x08, 0x08, 0x1c, 0x1c, 0x3e, 0x3e, 0x7e}};

// Draws each run of set pixels as one rectangle, which needs fewer shapes than one per pixel. Flip
// reads the rows from the bottom up.
void bitmap(tarn_gfx *gfx, int x, int y, const uint8_t rows[7], bool flip, uint32_t colour) {
    for (int r = 0; r < 7; r++) {
        uint8_t bits = rows[flip ? 6 - r : r];
        for (int c = 0; c < 7;) {
            if (!((bits >> (6 - c)) & 1)) {
                c++;
                continue;
            }
            // For 0x1c the run covers columns 2 to 4, so one rectangle 3 wide is drawn at x + 2.
            int start = c;
            while (c < 7 && ((bits >> (6 - c)) & 1)) c++;
            tarn_shape_rect(gfx, float(x + start), float(y + r), float(c - start), 1, colour, 0);
        }
    }
}

// A number in 5 x 7 digits whose last column ends just left of x.
void right_number(tarn_gfx *gfx, int x, int y, int value, uint32_t colour) {
    char text[16];
    int n = snprintf(text, sizeof text, "%d", value);
    // Each character advances 6 but its last column is blank, so three digits cover 17 pixels,
    // from x - 17 to x - 1.
    tarn_hud_text(gfx, x - (6 * n - 1), y, text, colour);
}

// Returns null for an id outside the dancer table, which callers also use as their range check
// before indexing other per-dancer data.
const char *dancer_name(const tarn_battle *b, int id) {
    // The buffer is shared by every call, so a returned name lasts only until the next one and
    // must be used or copied first.
    static char name[17];
    if (id < 0 || id >= TARN_DANCERS) return nullptr;
    // The precision stops the read at 16 characters, so a name that fills its field needs no
    // terminator.
    snprintf(name, sizeof name, "%.16s", b->data.hud_name[id]);
    return name;
}

// The winner of a finished round, -1 for none.
int winner_of(const tarn_battle *b) {
    const int32_t *s = b->ctx.score;
    // Equal versus scores give -1. In single player the answer is the human side or -1, never the
    // opponent.
    if (b->versus) return s[0] > s[1] ? 0 : s[1] > s[0] ? 1 : -1;
    int h = b->human_side & 1;
    return b->ctx.players[h].flags & TARN_PF_WON ? h : -1;
}

void banners(tarn_gfx *gfx, const tarn_battle *b, int fw, int lift) {
    char text[96];
    const char *t = nullptr;
    // Passes 1 because text can show the single stage label in any case, whereas the art look must
    // first check that its letters exist.
    switch (tarn_battle_intro_banner(b, 1)) {
    case 1:
        snprintf(text, sizeof text, "%s %d", tarn_label("hud.stage"), b->ladder.round + 1);
        t = text;
        break;
    case 2: t = tarn_label("hud.single_stage"); break;
    case 3: t = tarn_label("hud.ready"); break;
    case 4: t = tarn_label("hud.go"); break;
    // Returning here means t is set whenever the drawing call is reached.
    default: return;
    }
    tarn_tpl_text_centred(gfx, fw / 2, tarn_lay_i("hud.banner_y", 0) - lift, t, 2, yellow, fw - 16);
}

// Serves both looks: the text look gets the full result line, the art look only a name that has no
// picture.
void results(tarn_gfx *gfx, const tarn_battle *b, bool text_look, int fw, int lift) {
    const int16_t *by = tarn_layv("hud.banner_y");
    int w = winner_of(b);
    if (w < 0) {
        // In the art look the draw and losing banners are pictures drawn by the art pass.
        if (!text_look) return;
        bool equal = b->ctx.score[0] == b->ctx.score[1];
        if (!equal) tarn_tpl_text_centred(gfx, fw / 2, by[0] - lift, tarn_label("hud.you_lose"), 2, yellow, fw - 16);
        else if (b->versus) tarn_tpl_text_centred(gfx, fw / 2, by[0] - lift, tarn_label("hud.draw"), 2, yellow, fw - 16);
        return;
    }
    const char *name = dancer_name(b, b->ctx.dancer[w]);
    if (!name) return;
    if (!text_look) {
        const tarn_hud_art *art = tarn_hud_art_in_use();
        // The art pass has already drawn this name as a picture.
        if (tarn_hud_art_name_width(art, b->ctx.dancer[w]) > 0) return;
        int nx = 0;
        // Uses the same 6 per character as the art pass, so the name ends up beside the WINS word
        // placed there. That word's position is not needed here, hence the null.
        tarn_hud_art_wins_layout(art, 6 * static_cast<int>(strlen(name)), &nx, nullptr);
        // The layout works in the 512-wide space, so the offset to the real width is added: 64 on
        // a front 640 wide.
        tarn_hud_word(gfx, nx + (fw - 512) / 2, by[1] + 5, name, white);
        return;
    }
    char text[96];
    snprintf(text, sizeof text, "%s %s", name, tarn_label("hud.wins"));
    tarn_tpl_text_centred(gfx, fw / 2, by[1] - lift, text, 2, white, fw - 16);
}

void end_prompts(tarn_gfx *gfx, const tarn_battle *b, int fw, int lift) {
    const int16_t *by = tarn_layv("hud.banner_y");
    // Game over waits while a prompt is shown; the continue countdown does not.
    if (b->continue_state == 2 && !b->prompt_shown) {
        tarn_tpl_text_centred(gfx, fw / 2, by[1] - lift, tarn_label("hud.game_over"), 2, white, fw - 16);
    } else if (b->continue_state == 1) {
        tarn_tpl_text_centred(gfx, fw / 2, by[1] - lift, tarn_label("hud.continue"), 2, yellow, fw - 16);
        char digit[4];
        // Fifty counts to a digit, so 250 shows 5; negative values print as 0.
        int d = (b->continue_countdown / 50) % 10;
        snprintf(digit, sizeof digit, "%d", d < 0 ? 0 : d);
        tarn_tpl_text_centred(gfx, fw / 2, by[2] - lift, digit, 2, white, fw - 16);
    }
}

void name_plates(tarn_gfx *gfx, const tarn_battle *b, int ox) {
    const int16_t *pl = tarn_layv("hud.plate");
    for (int side = 0; side < 2; side++) {
        // Practice has no plate for the second side.
        if ((side == 1 && b->practice) || !tarn_hud_shows(b, side, TARN_HUD_PLATE)) continue;
        int id = b->ctx.dancer[side];
        const char *name = dancer_name(b, id);
        if (!name) continue;
        // The second side's name is shifted by an amount stored for each dancer. The null test
        // above has already proved id in range for this lookup.
        int x = side == 0 ? pl[0] : pl[2] + b->data.name_x_p1[id];
        // Registers the text with its rectangle first, and the name is drawn here only when that
        // call returns nonzero. The box is 6 per character wide and 7 high.
        if (tarn_ui_add(TARN_UI_TEXT, "hud.name", side, ox + x, pl[1] - 12, ox + x + 6 * int(strlen(name)), pl[1] - 5,
                        0, 0, name))
            tarn_hud_word(gfx, ox + x, pl[1] - 12, name, white);
    }
}

// Shows the lead relative to the higher score, so the same gap looks smaller as scores grow.
void lead_bar(tarn_gfx *gfx, const tarn_battle *b, int ox) {
    const int16_t *lb = tarn_layv("hud.lead_bar");
    int y = lb[0], half = lb[1], h = lb[2], cx = ox + 256;
    int s0 = b->ctx.score[0], s1 = b->ctx.score[1], most = s0 > s1 ? s0 : s1;
    tarn_shape_frame(gfx, float(cx - half - 1), float(y - 1), float(2 * half + 2), float(h + 2), 1, grey, 0);
    int d = s0 > s1 ? s0 - s1 : s1 - s0;
    // With 3000 against 2000 and a half width of 100, the fill is 1000 * 100 / 3000 = 33. The
    // product is taken in 64 bits so large scores cannot overflow it, and a highest score of 0
    // leaves the bar empty.
    int fill = most > 0 ? static_cast<int>(static_cast<int64_t>(d) * half / most) : 0;
    // The first side's lead grows left from the centre, the second's right from just past the
    // centre line. Equal scores give a fill of 0.
    if (s0 > s1) tarn_shape_rect(gfx, float(cx - fill), float(y), float(fill), float(h), 0xFFD040, 0);
    else tarn_shape_rect(gfx, float(ox + 257), float(y), float(fill), float(h), 0xFF4040, 0);
    // Drawn after the fill and 2 pixels taller at each end, so the centre stays visible.
    tarn_shape_rect(gfx, float(cx), float(y - 2), 1, float(h + 4), white, 0);
}

void stock(tarn_gfx *gfx, const tarn_battle *b, const tarn_settings *st, int ox) {
    const int16_t *sk = tarn_layv("hud.stock");
    bool owned = (b->ctx.tick_flags & TARN_TF_OWNER) != 0;
    for (int side = 0; side < 2; side++) {
        int dimmed = 0, n = tarn_hud_stock(b, side, &dimmed);
        if (n > 8 || !tarn_hud_shows(b, side, TARN_HUD_STOCK)) continue;
        int x = sk[0] + sk[1] * side, size = sk[4] - 4;
        // Same shift as the art look: a row too long for the limit ends where a row of two would.
        if (n > 2 && x + n * sk[3] > sk[5]) x -= (n - 2) * sk[3];
        // Dimmed is tested first and so wins over owned.
        uint32_t colour = dimmed ? 0x605000 : owned ? yellow : 0xC0A000;
        // Each square is centred in its slot: with spacing 16 and size 10 it sits 3 in from the
        // left.
        for (int i = 0; i < n; i++)
            tarn_shape_rect(gfx, float(ox + x + i * sk[3] + (sk[3] - size) / 2), float(sk[2] + 2), float(size),
                            float(size), colour, 0);
        if ((!st || tarn_settings_attack_button(st)) && tarn_battle_attack_button_side(b, side))
            tarn_hud_attack_button(gfx, b, side, ox + sk[0] + sk[1] * side + (side ? 2 * sk[3] : 0), sk[2], sk[4]);
    }
}

void combos(tarn_gfx *gfx, const tarn_battle *b, int ox) {
    const int16_t *c = tarn_layv("hud.combo");
    for (int side = 0; side < 2; side++) {
        int n = b->ctx.players[side].combo;
        // The same 2 to 7 range as the art look; from 5 up the text turns yellow.
        if (n < 2 || n > 7 || !tarn_hud_shows(b, side, TARN_HUD_PLAIN)) continue;
        char text[24];
        snprintf(text, sizeof text, "%d COMBO", n);
        tarn_hud_text(gfx, ox + c[0] + (side ? c[2] : 0) + c[3], c[1] + c[4], text, n < 5 ? white : yellow);
    }
}

void gauge(tarn_gfx *gfx, const tarn_battle *b, const tarn_lay_frame *f, int fw) {
    int y = tarn_lay_y("hud.gauge", 0, f), h = tarn_lay_i("hud.gauge", 1);
    tarn_shape_rect(gfx, 0, float(y), float(fw), float(h), 0x202020, 0);
    // A meter of 25600 fills the width, so 12800 on a 512-wide front gives 256. The product is
    // 64-bit, and the clamp below handles a negative or overfull meter.
    int64_t w = static_cast<int64_t>(fw) * b->ctx.meter[b->human_side & 1] / 25600;
    w = w < 0 ? 0 : w > fw ? fw : w;
    tarn_shape_rect(gfx, 0, float(y), float(w), float(h), yellow, 0);
}

void prompt_boxes(tarn_gfx *gfx, const tarn_battle *b, const tarn_settings *st, int ox) {
    const int16_t *p = tarn_layv("hud.prompt");
    uint32_t sub = tarn_beat_sub_tick(&b->beat);
    bool first = b->ctx.beat_index % 4 == 0;
    for (int side = 0; side < 2; side++) {
        if (!tarn_hud_shows(b, side, TARN_HUD_PLAIN) || !tarn_hud_prompts_show(b, side)) continue;
        int rows = b->prompt_count[side] < 2 ? b->prompt_count[side] : 2;
        int sx = ox + p[8] * side;
        for (int r = 0; r < rows; r++) {
            int y = p[r];
            for (int i = 0; i < 6; i++) {
                // The first 5 sub-ticks light the sixth box on every fourth beat and the first
                // five boxes on the others.
                bool lit = sub < 5 && (first ? i == 5 : i < 5);
                tarn_shape_frame(gfx, float(sx + p[4] + i * p[3]), float(p[5] + y), float(p[6]), float(p[7]), 1,
                                 lit ? yellow : 0x404040, 0);
            }
            const tarn_steps &steps = b->prompts[side][r].steps;
            // One byte takes one box here, even a byte with two face bits, which the art look
            // spreads over two slots.
            int n = steps.length < 6 ? steps.length : 6;
            int entered = st && tarn_settings_entered_steps(st) ? tarn_battle_steps_entered(b, side, r) : 0;
            for (int i = 0; i < n; i++) {
                uint8_t c = steps.steps[i];
                bool done = i < entered;
                uint32_t colour = done ? 0x606060 : white;
                // Right-aligned in six boxes: with 4 steps the first glyph goes in the third box.
                int gx = sx + p[2] + (6 - n + i) * p[3];
                if (c >= 16) {
                    // The bits are tested in order, so a byte with several arrow bits shows one
                    // arrow; 0x30 shows the 0x10 one.
                    int k = c & 0x10 ? 0 : c & 0x20 ? 3 : c & 0x40 ? 1 : 2;
                    bitmap(gfx, gx + p[9], y + p[10], arrow_rows[k], k == 1, colour);
                    continue;
                }
                // A rest draws nothing but keeps its box, because the position comes from i.
                if (!c) continue;
                bool drawn = done ? tarn_hud_face_dimmed(gfx, side, gx, y - 3 + p[10], p[3], 13, c, 0)
                                  : tarn_hud_face(gfx, side, gx, y - 3 + p[10], p[3], 13, c, 1);
                // The letter or bitmap is used only when the face call drew nothing.
                if (drawn) continue;
                // Bit 4 is tested first, so byte 6 shows as X.
                if (c & 4) tarn_hud_text(gfx, gx + p[9], y + p[10], "X", colour);
                else bitmap(gfx, gx + p[9], y + p[10], icon_classic[c < 2 ? 2 : c > 7 ? 0 : 1], false, colour);
            }
        }
    }
}

}  // namespace

void tarn_hud_draw(tarn_gfx *gfx, const tarn_battle *b, const tarn_settings *st) {
    if (!gfx || !b) return;
    // No art in use means the text look; otherwise most of this function is skipped.
    bool text_look = tarn_hud_art_in_use() == nullptr;
    int fw = tarn_gfx_width(gfx), ox = (fw - 512) / 2, lift = tarn_lay_i("hud.banner_y", 3);
    bool result = b->loaded && b->phase == TARN_PHASE_RESULT && !b->practice;
    tarn_gfx_set_group(gfx, hud_group);
    if (text_look && b->loaded && !b->tut_page_up) banners(gfx, b, fw, lift);
    // The only part that also runs in the art look, because the name may still have to be written.
    if (result && b->continue_state == 0 && !b->prompt_shown) results(gfx, b, text_look, fw, lift);
    if (text_look && result) end_prompts(gfx, b, fw, lift);
    if (text_look && tarn_battle_hud_on(b) && (!st || tarn_settings_show_hud(st))) {
        tarn_lay_frame f = tarn_lay_frame_of(gfx);
        bool score = !st || tarn_settings_show_score(st);
        int human = b->human_side & 1;
        if (score) {
            right_number(gfx, tarn_lay_x("hud.score", 0, &f), tarn_lay_y("hud.score", 1, &f), b->ctx.score[human],
                         white);
            tarn_hud_word(gfx, tarn_lay_x("hud.score_word", 0, &f), tarn_lay_y("hud.score_word", 1, &f),
                          tarn_tr_text("hud.score"), grey);
        }
        // With a HUD font, tarn_hud_draw_text draws the names instead.
        if (!tarn_hud_font() && b->loaded) name_plates(gfx, b, ox);
        if (b->loaded && !b->practice && tarn_hud_shows(b, 1, TARN_HUD_PLATE)) lead_bar(gfx, b, ox);
        stock(gfx, b, st, ox);
        combos(gfx, b, ox);
        if (score) {
            // Flipping the low bit of the human side gives the opponent's index.
            right_number(gfx, tarn_lay_x("hud.score_p2", 0, &f), tarn_lay_y("hud.score_p2", 1, &f),
                         b->ctx.score[human ^ 1], white);
            gauge(gfx, b, &f, fw);
        }
        if (!st || tarn_settings_show_prompt(st)) prompt_boxes(gfx, b, st, ox);
    }
    tarn_gfx_set_group(gfx, -1);
}

void tarn_hud_draw_text(tarn_gfx *gfx, const tarn_battle *b, const tarn_settings *st) {
    const tarn_ascifont *font = tarn_hud_font();
    // The whole pass needs the font and is off in practice, which covers the miss words as well as
    // the names.
    if (!gfx || !b || !font || !b->loaded || b->practice || !tarn_battle_hud_on(b)) return;
    if (st && !tarn_settings_show_hud(st)) return;
    const int16_t *pl = tarn_layv("hud.plate");
    int ox = tarn_gfx_origin_x(gfx);
    tarn_gfx_set_group(gfx, hud_group);
    // The shade is a global that other users of the font share, so the caller's value is kept and
    // put back after the names.
    uint8_t saved = tarn_ascifont_shade;
    for (int side = 0; side < 2; side++) {
        int id = b->ctx.dancer[side];
        const char *name = dancer_name(b, id);
        if (!name || !tarn_hud_shows(b, side, TARN_HUD_PLATE)) continue;
        int shade = tarn_hud_shade(b, side, TARN_HUD_PLATE);
        // Capped before the cast, since a shade above 255 would wrap to a dark value.
        tarn_ascifont_shade = static_cast<uint8_t>(shade > 255 ? 255 : shade);
        int x = side == 0 ? pl[0] : pl[2] + b->data.name_x_p1[id];
        if (tarn_ui_add(TARN_UI_TEXT, "hud.name", side, ox + x, pl[1], ox + x + tarn_ascifont_width(name, 2),
                        pl[1] + tarn_ascifont_cell(2), 0, 0, name))
            tarn_ascifont_draw(font, gfx, ox, 0, x, pl[1], name, 2, side == 0 ? 2 : 4);
    }
    // Restored before the miss words, so they use the caller's shade and not the last plate's.
    tarn_ascifont_shade = saved;
    const int16_t *miss = tarn_layv("hud.miss");
    for (int side = 0; side < 2; side++) {
        // Each side has its own flag, so both words can be on screen at once; the second is offset
        // by the layout's first slot.
        if (!b->miss_shown[side] || !tarn_hud_shows(b, side, TARN_HUD_PLAIN)) continue;
        tarn_ascifont_draw(font, gfx, ox, 0, b->data.miss_x + (side ? miss[0] : 0), miss[1], b->data.miss_word, 1, 0);
    }
    tarn_gfx_set_group(gfx, -1);
}
