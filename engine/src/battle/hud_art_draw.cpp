// The art look of the battle HUD, drawn each frame in the "hud" group: the intro banner, the
// results with the continue countdown, the result flash, then, while the battle shows its HUD,
// the step prompts, stock icons, the attack button, level plates and combo counts. The combo
// and flash wobble comes from a hash of the beat clock's tick, so a replayed tick draws the same.
#include <cstring>

#include "battle/battle.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "battle/practice.h"
#include "settings/settings.h"
#include "ui/translate.h"
#include "game/beat.h"
#include "game/rules.h"
#include "gfx/gfx.h"
#include "script/layout.h"

namespace {

// Turns the battle's state into textured quads, nearly all of which go through quad, the one place
// that drops a missing texture or an empty size. tarn_hud_art_draw runs the per-frame parts in a
// fixed order and brackets them with the HUD draw group. The exported functions below it draw
// single pieces for other callers and leave the group alone, so those callers choose it. Nothing
// here changes the battle or the art record; sizes and places are read from layout keys on each
// call.
constexpr int hud_group = 9;  // "hud"
constexpr int letter_h = 17;

// One textured quad: the cell (u, v, uw, vh) stretched over (x, y, w, h).
void quad(tarn_gfx *gfx, tarn_texture_id tex, int x, int y, int w, int h, int u, int v, int uw, int vh, int palette,
          int shade, int blend) {
    // Callers rely on this to pass art that may not have loaded: an icon with no page or a cell of
    // zero width submits nothing.
    if (!tex || w <= 0 || h <= 0) return;
    tarn_poly p{};
    p.n = 4;
    const float xs[4] = {float(x), float(x + w), float(x + w), float(x)};
    const float ys[4] = {float(y), float(y), float(y + h), float(y + h)};
    const float us[4] = {float(u), float(u + uw), float(u + uw), float(u)};
    const float vs[4] = {float(v), float(v), float(v + vh), float(v + vh)};
    // The clamp comes before the narrowing, because a shade of 256 would otherwise wrap to 0 and
    // turn the quad black.
    uint8_t s = static_cast<uint8_t>(shade < 0 ? 0 : shade > 255 ? 255 : shade);
    for (int i = 0; i < 4; i++) {
        p.x[i] = xs[i];
        p.y[i] = ys[i];
        p.u[i] = us[i];
        p.v[i] = vs[i];
        p.r[i] = p.g[i] = p.b[i] = s;
    }
    p.tex = tex;
    p.palette = static_cast<uint32_t>(palette);
    p.blend = blend;
    p.double_sided = 1;
    tarn_gfx_submit(gfx, &p);
}

// One cell of a texture at its own size.
void sprite_t(tarn_gfx *gfx, tarn_texture_id tex, int x, int y, const tarn_hud_cell &c, int palette, int shade) {
    quad(gfx, tex, x, y, c.w, c.h, c.u, c.v, c.w, c.h, palette, shade, 0);
}

// A sheet cell centred on the HUD's width at y in the words' palette row.
void banner(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_hud_cell &c, int y) {
    // A cell 200 wide starts (512 - 200) / 2 = 156 right of the origin.
    sprite_t(gfx, a->sheet, tarn_gfx_origin_x(gfx) + (512 - c.w) / 2, y, c, 6, 128);
}

// Slots 0 and 1 of the same key are the space width and the letter overlap used by letters.
int word_h() { return tarn_lay_i("hud_art.words", 2); }

// Folds high bits into low ones. The low bits of tick times a constant depend only on the low bits
// of tick, so taking & 15 straight from the product would repeat every 16 ticks.
uint32_t mix(uint32_t v) { return v ^ (v >> 15); }

// The v of count digit d: digits 0..7 sit on the first row when there is one.
int count_v(const tarn_hud_art *a, int d) { return d <= 7 && a->first_row ? a->first_row : a->digit_v; }

// A cell centred on the HUD's width, sized by the word height.
void centred_cell(const tarn_hud_art *a, tarn_gfx *gfx, int u, int v, int w, int y) {
    // Unlike banner, the height comes from the layout and not from a cell, since the count digits
    // and the continue word carry only a corner and a width.
    int h = word_h();
    quad(gfx, a->sheet, tarn_gfx_origin_x(gfx) + (512 - w) / 2, y, w, h, u, v, w, h, 6, 128, 0);
}

// Centres the round cell, a gap and one or two digits as a single line, so the full width has to
// be summed before anything is drawn.
void round_banner(const tarn_hud_art *a, tarn_gfx *gfx, int round, int y) {
    int digits[2], n = 0;
    // Round 7 gives the single digit 7 with no leading zero; round 12 gives 1 then 2. The array
    // holds two digits, so hundreds are dropped.
    if (round >= 10) digits[n++] = (round / 10) % 10;
    digits[n++] = round % 10;
    int gap = tarn_lay_i("hud_art.round", 0), total = a->round.w + gap;
    for (int i = 0; i < n; i++) total += a->round_w[digits[i]];
    int x = tarn_gfx_origin_x(gfx) + (512 - total) / 2;
    sprite_t(gfx, a->sheet, x, y, a->round, 6, 128);
    x += a->round.w + gap;
    int dy = tarn_lay_i("hud_art.round", 1) + a->round.h, h = word_h();
    for (int i = 0; i < n; i++) {
        // Digits 8 and 9 move to the digit row only when the sheet has a separate first row;
        // otherwise all ten share round_v.
        int d = digits[i], v = d >= 8 && a->first_row ? a->digit_v : a->round_v;
        quad(gfx, a->sheet, x, dy, a->round_w[d], h, a->round_u[d], v, a->round_w[d], h, 6, 128, 0);
        x += a->round_w[d];
    }
}

// A word spelled with the cut letters, centred by its width.
void letters(const tarn_hud_art *a, tarn_gfx *gfx, const char *text, int width, int y) {
    // The text must hold only spaces and capital letters that were cut, because each character
    // indexes the 26-entry tables unchecked. A positive tarn_hud_art_word_width establishes that,
    // and its result must be the width passed in or the word is off centre.
    const int16_t *words = tarn_layv("hud_art.words");
    int x = tarn_gfx_origin_x(gfx) + (512 - width) / 2;
    bool after_letter = false;
    for (const char *s = text; *s; s++) {
        if (*s == ' ') {
            x += words[0];
            // The overlap applies only between neighbouring letters. With a space of 12 and an
            // overlap of 2, the O in "GO UP" moves 2 left, the U starts a full 12 after the O, and
            // the P moves 2 left again.
            after_letter = false;
            continue;
        }
        int i = *s - 'A';
        if (after_letter) x -= words[1];
        quad(gfx, a->sheet, x, y, a->letter_w[i], letter_h, a->letter_u[i], a->letter_v[i], a->letter_w[i], letter_h,
             6, 128, 0);
        x += a->letter_w[i];
        after_letter = true;
    }
}

void intro(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_battle *b) {
    const char *single = tarn_label("hud.single_stage");
    // The label is translated, so it may hold characters the banners cannot supply; the width is
    // then -1. The battle is told whether the word can be spelled before it picks a banner.
    int sw = tarn_hud_art_word_width(a, single);
    int y = tarn_lay_i("hud.banner_y", 0);
    switch (tarn_battle_intro_banner(b, sw > 0)) {
    // The ladder counts rounds from 0 and the banner from 1.
    case 1: round_banner(a, gfx, b->ladder.round + 1, y); break;
    case 2:
        if (sw > 0) letters(a, gfx, single, sw, y);
        break;
    case 3: banner(a, gfx, a->ready, y); break;
    case 4: banner(a, gfx, a->go, y); break;
    default: break;
    }
}

// Layout slots 0, 1 and 2 are three lines: the verdict, the winner or continue word, and the
// countdown digit. The winner line and the continue line share slot 1, which works because they
// need different continue states.
void results(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_battle *b) {
    const int16_t *by = tarn_layv("hud.banner_y");
    const int32_t *score = b->ctx.score;
    // Equal scores count as a draw only in versus; a single-player result is decided by the human
    // side's won flag instead.
    bool drawn = b->versus && score[0] == score[1];
    if (drawn) banner(a, gfx, a->draw, by[0]);
    int ox = tarn_gfx_origin_x(gfx), h = word_h();
    if (b->continue_state == 0 && !drawn) {
        int human = b->human_side & 1, winner = b->versus ? (score[0] > score[1] ? 0 : 1) : human;
        if (!b->versus && !(b->ctx.players[human].flags & TARN_PF_WON)) {
            banner(a, gfx, a->you_lose, by[0]);
            // With -1 the id below is negative too, so neither a name nor the WINS word follows
            // the losing banner.
            winner = -1;
        }
        int id = winner >= 0 ? b->ctx.dancer[winner] : -1;
        if (id >= 0 && id < TARN_HUD_NAMES) {
            const tarn_hud_name &n = a->names[id];
            // Without a picture the name is measured as text at 6 per character, so a 5-letter
            // name reserves 30. tarn_hud_draw writes that text later using the same width, which
            // keeps the name and the WINS word lined up.
            int nw = n.tex ? n.width : 6 * static_cast<int>(strnlen(b->data.hud_name[id], 16));
            int nx, wx;
            tarn_hud_art_wins_layout(a, nw, &nx, &wx);
            if (n.tex) quad(gfx, n.tex, ox + nx, by[1], n.width, h, n.u, n.v, n.width, h, n.row, 128, 0);
            sprite_t(gfx, a->sheet, ox + wx, by[1], a->wins, 6, 128);
        }
    }
    if (b->continue_state == 2) {
        banner(a, gfx, a->game_over, by[1]);
    } else if (b->continue_state == 1) {
        centred_cell(a, gfx, a->cont_u, a->cont_v, a->cont_w, by[1]);
        // One digit lasts 50 counts: 499 shows 9, 50 shows 1 and 49 shows 0.
        int d = (b->continue_countdown / 50) % 10;
        // The remainder of a negative countdown is negative, and d indexes the ten-entry count
        // tables.
        if (d < 0) d = 0;
        centred_cell(a, gfx, a->count_u[d], count_v(a, d), a->count_w[d], by[2]);
    }
}

// Runs only in finale states 1 to 4, while tarn_hud_art_draw holds the results back until the
// state is 0, so the two are not drawn together.
void flash(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_battle *b) {
    int st = b->finale_state;
    if (st < 1 || st > 4) return;
    int32_t tick = static_cast<int32_t>(b->beat.tick);
    // The last state ends by time as well: the flash is gone once the tick is more than 60 past
    // the human dancer's start.
    if (st == 4 && tick > b->dancers[b->human_side & 1].start + 60) return;
    const int16_t *f = tarn_layv("hud_art.flash");
    uint32_t h = b->beat.tick * 2654435761u + 688551u;
    // The scale is in 4096ths and takes 16 values from 3072 to 4992, about 0.75 to 1.22. A cell
    // 100 wide is drawn between 75 and 121 wide.
    int s = 3072 + 128 * static_cast<int>(mix(h) & 15);
    int w = s * f[4] / 4096, hh = s * f[5] / 4096;
    // Half of the scaled size is taken off the layout point, so the picture swells around a fixed
    // centre.
    quad(gfx, a->sheet, tarn_gfx_origin_x(gfx) + f[0] - w / 2, f[1] - hh / 2, w, hh, f[2], f[3], f[4], f[5], 3, 128, 0);
}

// Markers and glyphs share one rhythm: on every fourth beat the end marker and the face buttons
// pulse, on the other beats the step markers and the arrows.
void prompts(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_battle *b, const tarn_settings *st) {
    const int16_t *pr = tarn_layv("hud.prompt");
    int ox = tarn_gfx_origin_x(gfx);
    uint32_t sub = tarn_beat_sub_tick(&b->beat);
    bool first = b->ctx.beat_index % 4 == 0;
    for (int side = 0; side < 2; side++) {
        if (!tarn_hud_shows(b, side, TARN_HUD_PLAIN) || !tarn_hud_prompts_show(b, side)) continue;
        // In practice a special or a hit freezes the row, so neither the markers nor the glyphs
        // pulse.
        bool steady = b->practice && (b->special[side] || (b->ctx.players[side].flags & TARN_PF_HIT));
        // Markers stay lit for 5 sub-ticks and glyphs for 9. At beat index 5, sub-tick 7, marks is
        // 0 while pulse is 1; at beat index 4, sub-tick 3, both are 2.
        int marks = steady ? 4 : (!first && sub < 5 ? 1 : 0) | (first && sub < 5 ? 2 : 0);
        int pulse = steady ? 0 : (!first && sub < 9 ? 1 : 0) | (first && sub < 9 ? 2 : 0);
        int rows = b->prompt_count[side] < 2 ? b->prompt_count[side] : 2;
        for (int r = 0; r < rows; r++) {
            const tarn_steps &steps = b->prompts[side][r].steps;
            int y = pr[r];
            tarn_hud_art_markers(a, gfx, ox + pr[4] + pr[8] * side, pr[5] + y, marks);
            // Without settings no step is shown as entered.
            int entered = st && tarn_settings_entered_steps(st) ? tarn_battle_steps_entered(b, side, r) : 0;
            tarn_hud_art_prompt_row(a, gfx, side, ox + pr[2] + pr[8] * side, y, steps.steps,
                                    steps.length < 24 ? steps.length : 24, entered, pulse);
        }
    }
}

void stock(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_battle *b, const tarn_settings *st) {
    const int16_t *hs = tarn_layv("hud.stock"), *as = tarn_layv("hud_art.stock");
    int ox = tarn_gfx_origin_x(gfx);
    bool owned = (b->ctx.tick_flags & TARN_TF_OWNER) != 0;
    for (int side = 0; side < 2; side++) {
        if (!tarn_hud_shows(b, side, TARN_HUD_STOCK)) continue;
        int dimmed = 0, n = tarn_hud_stock(b, side, &dimmed);
        // The icon row needs its page, a count of 1 to 8 and a battle outside practice. The attack
        // button below is outside this test and can appear without icons.
        if (a->icon_page && n >= 1 && n <= 8 && !b->practice) {
            int x = hs[0] + hs[1] * side;
            // A row that would pass the right limit moves left until it ends where a row of two
            // would. From 400 with spacing 30 and limit 500, five icons would end at 550, so they
            // start at 310 and end at 460.
            if (n > 2 && x + n * hs[3] > hs[5]) x -= (n - 2) * hs[3];
            // An owned or dimmed stock rests on the first frame; otherwise the frame follows the
            // beat within the bar.
            int frame = owned || dimmed ? a->stock_frames[0] : a->stock_frames[b->ctx.beat_index & 3];
            // A negative table entry falls back to frame 0, since the frame is multiplied into the
            // texture column.
            if (frame < 0) frame = 0;
            int palette = owned || dimmed ? 13 : 12;
            int shade = tarn_hud_shade(b, side, TARN_HUD_STOCK);
            // Only the human side's dimmed icons are darkened further: a shade of 128 becomes 72.
            if (dimmed && side == (b->human_side & 1)) shade = shade * 72 / 128;
            // Frame 1 has its own height in the layout.
            int h = frame == 1 ? as[4] : as[3];
            for (int i = 0; i < n; i++)
                quad(gfx, a->icon_page, ox + x + i * hs[3], hs[2], as[2], h, frame * as[0], as[1], as[2], h, palette,
                     shade, 0);
        }
        if ((!st || tarn_settings_attack_button(st)) && tarn_battle_attack_button_side(b, side)) {
            int x = hs[0] + hs[1] * side + (side ? hs[3] + as[2] : 0);
            tarn_hud_attack_button(gfx, b, side, ox + x, hs[2], as[3]);
        }
    }
}

void plates(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_battle *b) {
    if (!a->level_page || b->practice) return;
    const int16_t *lv = tarn_layv("hud_art.level");
    for (int side = 0; side < 2; side++) {
        if (!tarn_hud_shows(b, side, TARN_HUD_PLATE)) continue;
        int level = b->ctx.players[side].level;
        // The level is used directly as the palette row, so it is held to the seven rows 0 to 6.
        level = level < 0 ? 0 : level > 6 ? 6 : level;
        quad(gfx, a->level_page, tarn_gfx_origin_x(gfx) + lv[side], lv[2], lv[6], lv[7], lv[3], lv[4 + side], lv[6],
             lv[7], level, tarn_hud_shade(b, side, TARN_HUD_PLATE), 2);
    }
}

// Draws two styles: combos 2 to 4 at their own size with a second cell joined on the right, and
// combos 5 to 7 as one cell that changes size every tick.
void combos(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_battle *b) {
    const int16_t *hc = tarn_layv("hud.combo"), *ac = tarn_layv("hud_art.combo");
    uint32_t t = b->beat.tick * 2654435761u;
    for (int side = 0; side < 2; side++) {
        int combo = b->ctx.players[side].combo;
        if (combo < 2 || combo > 7 || !tarn_hud_shows(b, side, TARN_HUD_PLAIN)) continue;
        // The side goes into the hash so that two combos on screen at once do not shake in step.
        uint32_t k = static_cast<uint32_t>(side) * 40503u;
        // Each caller constant gives a separate value from the same tick, which lets x, y and size
        // vary independently.
        auto r = [&](uint32_t c) { return mix(t + c + k); };
        int base = hc[0] + hc[2] * side + tarn_gfx_origin_x(gfx);
        if (combo <= 4) {
            const tarn_hud_cell &c = a->combo[combo - 2];
            // The remainder of 3 less 1 shifts the count by -1, 0 or 1. The cell and the piece
            // after it are centred together, hence the sum of both widths.
            int x = base - 1 + static_cast<int>(r(40503) % 3) - (ac[2] + c.w) / 2;
            int y = hc[1] - ac[4] - 1 + static_cast<int>(r(121509) % 3);
            sprite_t(gfx, a->sheet, x, y, c, 4, 128);
            quad(gfx, a->sheet, x + c.w, y, ac[2], ac[3], ac[0], ac[1], ac[2], ac[3], 4, 128, 0);
        } else {
            // Combos 5 to 7 land on entries 4 to 6; entry 3 is not read here.
            const tarn_hud_cell &c = a->combo[combo - 1];
            int s = 3072 + 128 * static_cast<int>(r(445533) & 15);
            // Dividing by 8192 gives half of the scaled width, since the scale is in 4096ths. The
            // shake here reaches 3 either way.
            int x = base - 3 + static_cast<int>(r(202515) % 7) - s * c.w / 8192;
            int y = hc[1] + static_cast<int>(r(283521) % 7) - s * c.h / 8192 - 3;
            // The palette row counts down as the combo grows: 5 uses row 2, 6 uses row 1 and 7
            // uses row 0.
            quad(gfx, a->sheet, x, y, s * c.w / 4096, s * c.h / 4096, c.u, c.v, c.w, c.h, 7 - combo, 128, 0);
        }
    }
}

}  // namespace

void tarn_hud_art_draw(const tarn_hud_art *a, tarn_gfx *gfx, const tarn_battle *b, const tarn_settings *st) {
    // The b->loaded test comes before any part reads the battle's data, and the parts themselves
    // do not repeat it.
    if (!tarn_hud_art_ready(a) || !gfx || !b || !b->loaded) return;
    tarn_gfx_set_group(gfx, hud_group);
    if (!b->tut_page_up) intro(a, gfx, b);
    bool result = b->phase == TARN_PHASE_RESULT || b->result_banner == 1;
    if (result && !b->practice && b->finale_state == 0 && !b->prompt_shown) results(a, gfx, b);
    if (b->phase == TARN_PHASE_RESULT) flash(a, gfx, b);
    // Missing settings count as everything shown, here and in the parts called below.
    if (tarn_battle_hud_on(b) && (!st || tarn_settings_show_hud(st))) {
        if (a->icon_page && (!st || tarn_settings_show_prompt(st))) prompts(a, gfx, b, st);
        stock(a, gfx, b, st);
        plates(a, gfx, b);
        combos(a, gfx, b);
    }
    // The group is shared drawing state, so it is put back to -1 for whatever draws next.
    tarn_gfx_set_group(gfx, -1);
}

int tarn_hud_art_draw_count(const tarn_hud_art *a, tarn_gfx *gfx, int d) {
    // A digit that was not cut has width 0 and returns 0, so the caller can tell that nothing
    // appeared.
    if (!tarn_hud_art_ready(a) || !gfx || d < 0 || d > 9 || !a->count_w[d]) return 0;
    centred_cell(a, gfx, a->count_u[d], count_v(a, d), a->count_w[d], tarn_lay_i("hud.banner_y", 0));
    return 1;
}

void tarn_hud_art_prompt_row(const tarn_hud_art *a, tarn_gfx *gfx, int side, int x, int y, const uint8_t *bytes,
                             int count, int entered, int pulse) {
    if (!a || !gfx || !bytes || count <= 0 || !a->icon_page) return;
    const int16_t *g = tarn_layv("hud_art.glyph"), *arrows = tarn_layv("hud_art.arrows"),
                  *buttons = tarn_layv("hud_art.buttons");
    int step = tarn_lay_i("hud.prompt", 3), slots = 0;
    for (int i = 0; i < count; i++) {
        uint8_t c = bytes[i];
        // Counts slots the way the drawing loop uses them: a rest or an arrow takes one, a face
        // byte one for each of bits 2 and 4. Byte 6 takes two and byte 1 none. The two loops must
        // agree or the row loses its right edge.
        slots += c == 0 || c > 15 ? 1 : ((c & 2) ? 1 : 0) + ((c & 4) ? 1 : 0);
    }
    // An arrow followed by byte 6 fills 3 slots, so drawing starts 3 steps in. More than 6 slots
    // start left of x.
    int sx = x + step * (6 - slots), kind = 0;
    for (int i = 0; i < count; i++) {
        uint8_t c = bytes[i];
        bool done = i < entered;
        if (c == 0) {
            sx += step;
            continue;
        }
        if (c > 15) {
            int hi = c >> 4;
            // One bit of the high half selects the arrow; a value with several bits keeps the
            // arrow used before it, or the first one.
            kind = hi == 1 ? 0 : hi == 2 ? 1 : hi == 4 ? 2 : hi == 8 ? 3 : kind;
            bool lit = (pulse & 1) != 0;
            // Entered steps still pulse, but between shades 48 and 96 in palette row 1; the others
            // keep shade 128 and switch palette rows.
            int shade = done ? (lit ? 96 : 48) : 128, palette = done ? 1 : lit ? 0 : 1;
            quad(gfx, a->icon_page, sx, y, g[0], g[1], arrows[kind], arrows[4 + kind], g[0], g[1], palette, shade, 0);
            sx += step;
            continue;
        }
        bool lit = (pulse & 2) != 0;
        for (int f = 0; f < 2; f++) {
            int bit = f == 0 ? 2 : 4;
            if (!(c & bit)) continue;
            int drawn = done ? tarn_hud_face_dimmed(gfx, side, sx, y, g[0], g[1], bit, lit)
                             : tarn_hud_face(gfx, side, sx, y, g[0], g[1], bit, lit);
            // The icon page is the fallback for when the face call reports that it drew nothing.
            if (!drawn) {
                int shade = done ? (lit ? 96 : 48) : 128, palette = done ? 1 : lit ? 0 : 1;
                quad(gfx, a->icon_page, sx, y, g[0], g[1], buttons[2 * f], buttons[2 * f + 1], g[0], g[1], palette,
                     shade, 0);
            }
            sx += step;
        }
    }
}

void tarn_hud_art_markers(const tarn_hud_art *a, tarn_gfx *gfx, int x, int y, int pulse) {
    if (!a || !gfx || !a->icon_page) return;
    const int16_t *m = tarn_layv("hud_art.markers");
    int step = tarn_lay_i("hud.prompt", 3);
    bool steady = (pulse & 4) != 0;
    // Steady overrides both pulse bits and puts all six markers on row 3, the row the step markers
    // have when idle.
    int palette = steady ? 3 : (pulse & 1) ? 2 : 3;
    for (int i = 0; i < 5; i++)
        quad(gfx, a->icon_page, x + step * i, y, m[12], m[13], m[2 * i], m[2 * i + 1], m[12], m[13], palette, 128, 0);
    palette = steady ? 3 : (pulse & 2) ? 4 : 5;
    quad(gfx, a->icon_page, x + 5 * step, y, m[12], m[13], m[10], m[11], m[12], m[13], palette, 128, 0);
}

void tarn_hud_art_stock_icon(const tarn_hud_art *a, tarn_gfx *gfx, int x, int y, int lit) {
    if (!a || !gfx) return;
    const int16_t *as = tarn_layv("hud_art.stock");
    // Takes the first stock frame whatever the beat, so the icon stands still.
    int frame = a->stock_frames[0] < 0 ? 0 : a->stock_frames[0];
    int h = frame == 1 ? as[4] : as[3];
    quad(gfx, a->icon_page, x, y, as[2], h, frame * as[0], as[1], as[2], h, lit ? 12 : 13, 128, 0);
}

void tarn_hud_art_level_plate(const tarn_hud_art *a, tarn_gfx *gfx, int x, int y, int level) {
    if (!a || !gfx) return;
    const int16_t *lv = tarn_layv("hud_art.level");
    level = level < 0 ? 0 : level > 6 ? 6 : level;
    // Uses the first side's plate cell for every caller, with no shading by side.
    quad(gfx, a->level_page, x, y, lv[6], lv[7], lv[3], lv[4], lv[6], lv[7], level, 128, 2);
}

void tarn_hud_art_icon(const tarn_hud_art *a, tarn_gfx *gfx, int x, int y, int u, int v, int palette) {
    if (!a || !gfx) return;
    const int16_t *g = tarn_layv("hud_art.glyph");
    quad(gfx, a->icon_page, x, y, g[0], g[1], u, v, g[0], g[1], palette, 128, 0);
}

void tarn_hud_art_draw_no_pad(const tarn_hud_art *a, tarn_gfx *gfx) {
    if (!a || !gfx || !a->no_pad) return;
    // The offset of 256 is the middle of the 512-wide space, and the whole texture is drawn at its
    // own size.
    int x = tarn_gfx_origin_x(gfx) + 256 - a->no_pad_w / 2;
    int y = tarn_gfx_origin_y(gfx) + tarn_lay_i("pause.no_pad", 4);
    quad(gfx, a->no_pad, x, y, a->no_pad_w, a->no_pad_h, 0, 0, a->no_pad_w, a->no_pad_h, 0, 128, 0);
}
