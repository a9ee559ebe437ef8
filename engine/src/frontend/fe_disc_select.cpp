// The dancer select in the disc-art look: the composition of header, side panels and list moved
// by the select intro, the noise background, the panels with their shutters and frames, the
// dancer list with its names, stars, cursor rail and hit regions, then the tag, the portraits, the
// curtains and emblems that close over them, the margins' noise on wide screens, and the header
// band with its lettering and the mode and costume icons. The drawing reads the front-end record
// through its drawn-state copies; it writes the body's lift, the caption marks of dancers shown
// without a portrait and the frame's hit regions, and leaves the clip band open.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/fe_art.h"
#include "frontend/fe_disc.h"
#include "frontend/fe_disc_draw.h"
#include "frontend/fe_text.h"
#include "ui/hit_regions.h"
#include "game/edition.h"
#include "game/fe.h"
#include "game/fe_select.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/layout.h"

// One mark for each side, side 0 first. The frame's drawing clears both, and sel_portrait fills
// one when it draws a name plate, so a side that shows a portrait or nothing keeps a zeroed mark.
tarn_fe_author_mark g_author_mark[2];

namespace {

// Pixels by which the frames, tag, portraits and plates move up to stay clear of the action bar.
// It is worked out afresh near the start of every frame and is 0 when there is no bar.
int32_t sel_lift = 0;

// Each number of 0 to 7 stands here once, in bit-reversed order, so that margin_noise drops rows
// spread evenly over a group of eight instead of from one end.
constexpr uint8_t line_order[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Thirteen rows of eighteen columns; shirt() has both sizes written into its loops and bounds, so
// a change of shape size must be made there too. Rows 3 to 5 alone reach the first and last
// column.
constexpr const char *shirt_shape[13] = {
    "....###....###....", "..##############..", ".################.", "##################",
    "##################", "##################", "...############...", "...############...",
    "...############...", "...############...", "...############...", "...############...",
    "...############...",
};

// A null edition counts as not Japanese.
bool japanese() {
    const tarn_edition *e = tarn_edition_get();
    return e && e->japanese == 1;
}

// Sets the horizontal limits for the drawing that follows. They stay in force until the next call,
// so code that narrows them must open them again with -32768 and 32768.
void clip(int x0, int x1) {
    fe_clip_x0 = x0;
    fe_clip_x1 = x1;
}

// The dancer's name as the list and the plate show it.
const char *dancer_name(int dancer) { return tarn_fe_dancer_name(dancer); }

// The composition's places for one frame.
struct sel_frame {
    // x0 is the margin on either side of the 512-pixel centre, (width - 512) / 2: a width of 704
    // gives 96. A width of 513 gives 0, which is why wide starts at 514.
    int width, x0;
    bool wide;
    int hx, hy;            // header
    int lx, ly, lpanel;    // left node and its panel leaf's x
    int rx, ry, rpanel;    // right node and its panel leaf's x
    int listx, listy;      // list node
    // The left panel is clipped to end at L0 and the right one to start at L1, so neither paints
    // over the list while it moves.
    int L0, L1;            // the list's clip edges
    // 128 means the panel has cleared the margin and no noise is due there; the value falls
    // towards 0 the further the panel still stands out in the margin.
    int m0, m1;            // margin shades of the reveal
    int b1;                // the panels' bob
    bool side1;            // side 1 chooses
    int current;           // the current slot
    // Resting places as x, y pairs: left panel in 0 and 1, right panel in 2 and 3, list in 4 and
    // 5. The intro's edges use the same order.
    const int16_t *O;      // "select.origin"
};

// One-pixel lines of a double box between xa and xb over [t, b), as both frames end in.
void double_box(tarn_gfx *gfx, int xa, int xb, int t, int b, uint32_t ink) {
    // xb is the last column drawn, while b is one past the last row. With xa 10, xb 20, t 0 and b
    // 8 the outer box covers columns 10 to 20 and rows 0 to 7, the inner one columns 11 to 19 and
    // rows 1 to 6.
    const int h = b - t;
    if (xb >= xa) {
        solid(gfx, xa, t, xb - xa + 1, 1, ink);
        solid(gfx, xa, b - 1, xb - xa + 1, 1, ink);
    }
    if (h >= 1) {
        solid(gfx, xa, t, 1, h, ink);
        solid(gfx, xb, t, 1, h, ink);
    }
    // The inner box needs room of its own: its horizontal lines want at least one column between
    // xa and xb, its uprights a height above 2.
    if (xa + 1 < xb) {
        solid(gfx, xa + 1, t + 1, xb - xa - 1, 1, ink);
        solid(gfx, xa + 1, b - 2, xb - xa - 1, 1, ink);
    }
    if (t < b - 2) {
        solid(gfx, xa + 1, t + 1, 1, h - 2, ink);
        solid(gfx, xb - 1, t + 1, 1, h - 2, ink);
    }
}

void panel_frames(tarn_gfx *gfx, const sel_frame &f) {
    const int16_t *fr = fe_lay("select.frame");
    // A shade of 128 gives full 255 and 64 gives 127; the clamp keeps a brighter shade from
    // spilling into the next colour channel when the ink is packed.
    const int c = std::clamp(fe_shade * 255 / 128, 0, 255);
    // Side 0 in yellow.
    clip(-32768, f.L0);
    {
        // The nodes themselves are not raised, so the lift is subtracted here. Whatever must stay
        // with the frames, such as the rail, tag and portraits, has to subtract it as well.
        const int T = f.ly + fr[0] - sel_lift, B = T + fr[1], px = f.lpanel;
        const int16_t *p = fe_lay("select.frame_p1");
        const uint32_t ink = uint32_t(c) << 16 | uint32_t(c) << 8;
        if (B - T >= 1) {
            solid(gfx, px + p[1], T, 1, B - T, ink);
            solid(gfx, px + p[0], T, 1, B - T, ink);
        }
        double_box(gfx, px + p[2], px + p[3], T, B, ink);
    }
    // Side 1 in red.
    clip(f.L1, 32768);
    {
        const int T = f.ry + fr[0] - sel_lift, B = T + fr[1], px = f.rpanel;
        const int16_t *p = fe_lay("select.frame_p2");
        const uint32_t ink = uint32_t(c) << 16;
        if (B - T >= 1)
            for (int k = 0; k < 4; k++) solid(gfx, px + p[k], T, 1, B - T, ink);
        double_box(gfx, px + p[4], px + p[5], T, B, ink);
    }
    clip(-32768, 32768);
}

void background(const tarn_fe_art *art, tarn_gfx *gfx, const sel_frame &f, const tarn_sel_intro &in,
                const tarn_sel_noise &nz) {
    const int16_t *list = fe_lay("select.list");
    const int body_top = fe_lay("select.body_top")[0];
    // The backdrop starts one step after the intro leaves state 0, as prev_state must be 1 or
    // more, and from state 4 on it lasts until confirm_prev reaches 4.
    if ((in.state < 4 && in.prev_state >= 1) || (in.state >= 4 && in.confirm_prev < 4)) {
        // draw_noise_wide takes no shade argument, so the noise's shade goes in through the shared
        // fe_shade. It must be put back, or everything drawn later would take the noise's shade.
        const int saved = fe_shade;
        fe_shade = nz.shade;
        draw_noise_wide(art->sel_noise, gfx, f.width, f.x0, 0, 256, nz.noise[0], nz.noise[1], nz.parity);
        fe_shade = saved;
    }
    // Blacks out the columns between the list's right edge and the right panel's resting place,
    // from the body's top down to row 256. The tests keep width and height above zero.
    if (in.state >= 2 && in.confirm_prev <= 3 && f.O[2] > list[0] + list[1] && body_top <= 255)
        solid(gfx, f.listx + list[0] + list[1], body_top, f.O[2] - list[0] - list[1], 256 - body_top, 0);
    // A local copy, since the parting columns are widened below while nz stays const. The count is
    // capped at 4 to fit this array.
    tarn_fe_rect rects[4];
    const int count = std::min(nz.count, 4);
    for (int k = 0; k < count; k++) rects[k] = nz.rects[k];
    // While the panels part for a confirm the first two columns reach the screen's edges.
    if (in.confirm == 3 && f.wide && count >= 2) {
        // The width must grow before x is overwritten, so that the right edge stays put. With x0
        // 96, x 0 and w 100 the width becomes 196 and x -96, still ending at 100.
        rects[0].w += rects[0].x + f.x0;
        rects[0].x = -f.x0;
        rects[1].w = f.width - f.x0 - rects[1].x;
    }
    for (int k = 0; k < count; k++) {
        const tarn_fe_rect &r = rects[k];
        if (in.confirm == 6) {
            // The line keeps its share of the screen: 256 of 512 becomes 352 at a width of 704,
            // centred with 176 on the left. At least one pixel is kept, so the line does not
            // vanish before its step ends.
            int w = f.wide ? r.w * f.width / 512 : r.w;
            w = std::max(w, 1);
            const int left = (f.width - w) / 2;
            noise_tiles(gfx, art->sel_noise, left, r.y, w, 1, nz.noise[0], nz.noise[1] & 127, nz.parity, 255);
            continue;
        }
        // The rectangles are in the 512-pixel centre's coordinates. One that touches an edge of
        // that centre is stretched to the screen's edge, so no bare margin is left beside it.
        int x = r.x + f.x0, right = r.x + r.w + f.x0;
        if (f.wide && r.x <= 0) x = 0;
        if (r.x + r.w >= 511) right = f.width;
        // The texture column shifts by as much as the left edge was moved: a rectangle at 0 pulled
        // from screen column 96 to 0 starts 96 columns earlier, so the pattern over the centre
        // stays where it was.
        noise_tiles(gfx, art->sel_noise, x, r.y, right - x, r.h, nz.noise[0] + (x - r.x - f.x0), nz.noise[1], nz.parity,
                    nz.shade);
    }
}

void side_panels(const tarn_fe_art *art, tarn_gfx *gfx, const sel_frame &f, const tarn_sel_intro &in,
                 const tarn_sel_noise &nz) {
    const int body_top = fe_lay("select.body_top")[0];
    const int fill = fe_lay("select.fill_h")[0];
    if (japanese())
        draw_noise_wide(art->sel_noise, gfx, f.width, f.x0, body_top, 256 - body_top, nz.noise[0], nz.noise[1],
                        nz.parity);
    // Returning here skips the frames as well as the panels. The clip band has not been narrowed
    // yet, so it needs no reset.
    if (in.confirm_prev > 2) return;
    // On wide screens the panels are wider by the whole margin. The left one starts that much
    // earlier, the right one keeps its start and runs on to the right.
    const int extra = f.wide ? f.x0 : 0;
    for (int side = 0; side < 2; side++) {
        if (side == 0)
            clip(-32768, f.L0);
        else
            clip(f.L1, 32768);
        const int w = fe_lay("select.portrait_panel")[0] + extra;
        const int U = side == 0 ? f.lx - extra : f.rx + f.O[2];
        const int Y = f.O[1] + (side == 0 ? f.ly : f.ry);
        const int s = in.shutter[side];
        // The shutter is the height already covered by the curtain, which curtains() draws later.
        // Black fills the rest: with a fill of 200 and a shutter of 50, the 150 rows from Y + 50.
        if (s < fill) solid(gfx, U, Y + s, w, fill - s, 0);
        tarn_fe_rect r{};
        int shade = 128;
        if (tarn_sel_side_rect(&in, side, w, fill, s, &r, &shade))
            noise_tiles(gfx, art->sel_noise, U + r.x, Y + r.y, r.w, r.h,
                        r.x + nz.noise[0] - (side == 0 ? extra : 0), r.y + nz.noise[1], nz.parity, shade);
    }
    clip(-32768, 32768);
    if (f.wide) {
        // The margins beside panels that stand at or beyond their resting places.
        if (f.lx <= f.x0 && f.lx > 0)
            noise_tiles(gfx, art->sel_noise, 0, f.ly + f.O[1], f.lx, fill, nz.noise[0], nz.noise[1], nz.parity, 128);
        if (f.rx >= f.x0 && f.rx + 512 < f.width)
            noise_tiles(gfx, art->sel_noise, f.rx + 512, f.ly + f.O[1], f.width - f.rx - 512, fill, nz.noise[0],
                        nz.noise[1], nz.parity, 128);
    }
    panel_frames(gfx, f);
}

// A five-pointed star of ten triangles around (cx, cy), one outer point up, x stretched by 1.5.
void star(tarn_gfx *gfx, int cx, int cy, int radius, uint32_t rgb) {
    float px[10], py[10];
    // Even corners lie on the full radius and odd ones on 0.4 of it. With radius 10, corner 0 is
    // at (cx, cy - 10) and corner 1, 36 degrees on at radius 4, at about (cx + 3.5, cy - 3.2).
    for (int k = 0; k < 10; k++) {
        const double a = k * M_PI / 5.0;
        const double r = k % 2 ? 0.4 * radius : radius;
        px[k] = float(cx + 1.5 * r * std::sin(a));
        py[k] = float(cy - r * std::cos(a));
    }
    for (int k = 0; k < 10; k++) {
        tarn_poly p{};
        p.n = 3;
        // Each triangle joins the centre to two neighbouring corners; the modulo makes the tenth
        // one close back on corner 0.
        const float xs[3] = {float(cx), px[k], px[(k + 1) % 10]}, ys[3] = {float(cy), py[k], py[(k + 1) % 10]};
        for (int c = 0; c < 3; c++) {
            p.x[c] = xs[c];
            p.y[c] = ys[c];
            p.depth[c] = fe_depth;
        }
        fe_poly_rgb(&p, rgb);
        p.double_sided = 1;
        tarn_gfx_submit(gfx, &p);
    }
}

uint32_t scaled(int r, int g, int b) {
    // A shade of 128 leaves the channel as it is and 64 halves it, 255 to 127. The clamp stops a
    // brighter shade from carrying into the neighbouring channel.
    auto ch = [](int c) { return uint32_t(std::clamp(c * fe_shade / 128, 0, 255)); };
    return ch(r) << 16 | ch(g) << 8 | ch(b);
}

void dancer_list(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, const sel_frame &f,
                 const tarn_sel_intro &in) {
    // rows holds the slot shown in each list row, and r is the current slot's row. Row numbers
    // give places on the screen; slots are what the hit regions and the cleared and open tests
    // take.
    int rows[TARN_FE_SLOTS];
    const int n = tarn_fe_sel_rows(fe, rows);
    const int r = tarn_fe_sel_row_of(fe, f.current);
    const int16_t *list = fe_lay("select.list");
    const int X = f.L0, W = list[1], scroll = fe->scroll_px;
    const bool bar = tarn_fe_bar_room() != 0;
    // The action bar's top edge in drawing coordinates, or 256 without a bar. Rows, rail, stars
    // and hit regions are cut or dropped against it.
    const int Z = bar ? tarn_gfx_view_bottom(gfx) - tarn_gfx_origin_y(gfx) - fe_lay("bar.h")[0] : 256;
    const int row0 = fe_lay("select.row0_y")[0], pitch = fe_lay("select.row_pitch")[0];
    const int pdy = fe_lay("select.piece_dy")[0];
    const int16_t *top = fe_lay("select.piece_top"), *row = fe_lay("select.piece_row");
    const int16_t *sep = fe_lay("select.piece_sep"), *bottom = fe_lay("select.piece_bottom");
    const int16_t *lclip = fe_lay("select.list_clip");
    const tarn_texture_id sheet = art->sel_sheet;
    // Tests a row's top edge after scrolling, measured from the list node and not from the screen.
    // A row is drawn whole or skipped, with no cut in between.
    auto inside = [&](int y) { return y >= lclip[0] && y < lclip[1]; };

    // The list's end piece sits under the last row: its y adds that row's height and separator to
    // the row's top. It is drawn without the row test, even when the last row has scrolled out of
    // range.
    sprite_uvs_th(gfx, sheet, 2, X, f.listy + row0 + (n - 1) * pitch + row[2] + pdy + sep[2] - scroll, bottom[0],
                  bottom[1], W, bottom[2], bottom[2], 0, 128);
    const int first = fe->top_row, shown = tarn_fe_sel_shown(fe);
    for (int i = n - 1; i >= 0; i--) {
        const int y = row0 + i * pitch - scroll;
        if (!inside(y)) continue;
        if (i == 0) {
            const int ty = f.listy + f.O[5] - scroll;
            if (sep[2]) sprite_uvs_th(gfx, sheet, 2, X, ty + top[2], sep[0], sep[1], W, sep[2], sep[2], 0, 128);
            sprite_uvs_th(gfx, sheet, 2, X, ty, top[0], top[1], W, top[2], top[2], 0, 128);
        } else {
            if (sep[2])
                sprite_uvs_th(gfx, sheet, 2, X, f.listy + y + row[2] + pdy, sep[0], sep[1], W, sep[2], sep[2], 0, 128);
            sprite_uvs_th(gfx, sheet, 2, X, f.listy + y + pdy, row[0], row[1], W, row[2], row[2], 0, 128);
        }
        // Rows can be tapped once the intro has passed state 3 and while no confirm runs. Rows
        // above the scroll's top row get no region, though they may still be drawn while
        // scrolling.
        if (in.state > 3 && in.confirm == 0 && i >= first) {
            const int y0 = f.listy + y + pdy;
            int y1 = y0 + row[2] + sep[2];
            // Fully shown rows get their whole height. The next one peeks out above the bar and
            // gets a region, cut at the bar, when more than 7 pixels show: with Z at 230 a row at
            // 220 is tappable over 10 pixels, one at 223 is not.
            if (i < first + shown) {
                tarn_hit_add(TARN_HIT_SELECT, rows[i], X, y0, X + W, y1);
            } else if (bar && i == first + shown && Z - y0 > 7) {
                y1 = std::min(y1, Z);
                tarn_hit_add(TARN_HIT_SELECT, rows[i], X, y0, X + W, y1);
            }
        }
    }

    // Names, the current one's place kept for the rail and brackets.
    const int16_t *name_text = fe_lay("select.name_text");
    const int name_h = fe_lay("select.name_h")[0];
    int names_n = 0;
    const int16_t *names = fe_lay_n("select.names", &names_n);
    // Left edge and width of the current name, relative to the list node. Both name branches must
    // set them, because the rail stops at the name and the brackets are built around it.
    int nx = 0, nw = 0;
    for (int i = 0; i < n; i++) {
        const int y = row0 + i * pitch - scroll;
        if (!inside(y)) continue;
        const int slot = rows[i], a = tarn_fe_slot_art(slot);
        const bool current = slot == f.current;
        // Slots whose art index lies outside 0 to 9 have no lettering in the sheet, so their names
        // are written with the font.
        if (a < 0 || a > 9) {
            const char *name = dancer_name(tarn_fe_slot_dancer(slot));
            const int tw = tarn_ascifont_width(name, 2);
            // Long names are squeezed to fit: 120 pixels against a limit of 90 draw at 0.75 and
            // stay centred. An empty name has width 0 and takes a scale of 1, which avoids
            // dividing by zero.
            const int dw = std::min(tw, int(name_text[1]));
            const float sx = tw > 0 ? float(dw) / float(tw) : 1.0f;
            const int x = name_text[0] - dw / 2;
            // The font reads its depth and shade from globals, so the old values are kept and put
            // back for its other users.
            const uint16_t depth = tarn_ascifont_depth;
            const uint8_t shade = tarn_ascifont_shade;
            tarn_ascifont_depth = uint16_t(fe_depth);
            tarn_ascifont_shade = uint8_t(std::clamp(fe_shade, 0, 255));
            tarn_ascifont_draw_sx(&art->ascii, gfx, 0, 0, f.listx + x, f.listy + y, name, 2, sx,
                                  current ? 0 : art->sel_colour_offset);
            tarn_ascifont_depth = depth;
            tarn_ascifont_shade = shade;
            if (current) nx = x, nw = dw;
            continue;
        }
        static const int16_t none[4] = {};
        // Four values per name: x, then the texture column and row, then the width. Index 9 needs
        // 40 values; if the table is shorter, the zero entry gives a name of no width instead of a
        // read past its end.
        const int16_t *p = 4 * a + 3 < names_n ? names + 4 * a : none;
        // In mode 4 a slot that is not open shows its name at half brightness. Names written with
        // the font above do not get this dimming.
        const int shade = fe->select_mode == 4 && !tarn_fe_slot_open(fe, slot) ? 64 : 128;
        const uint8_t half = tarn_fe_ds.half;
        if (japanese() && !current) tarn_fe_ds.half = 1;
        sprite_uvs_th(gfx, sheet, current ? 0 : 3, f.listx + p[0], f.listy + y, p[1], p[2], p[3], name_h, name_h, 0,
                      shade);
        tarn_fe_ds.half = half;
        if (current) nx = p[0], nw = p[3];
    }

    // The cursor rail and the brackets around the current name.
    const int16_t *rail_rows = fe_lay("select.rail_rows");
    const int yr = row0 + r * pitch - scroll;
    // A negative r means the current slot has no row, so there is nothing to mark. The last test
    // drops rail and brackets when the row's top has reached the bar.
    if (r >= 0 && yr >= rail_rows[0] && yr < rail_rows[1] && (!bar || f.listy - scroll + row0 + r * pitch < Z)) {
        const uint32_t ink = f.side1 ? 0xff0000 : 0xffff00;
        const int16_t *rail = fe_lay("select.rail"), *fp = fe_lay("select.rail_fp");
        const int Y = yr + 3;
        // The rail goes as soon as a confirm starts, while the brackets below stay.
        if (in.confirm == 0) {
            const int half = f.wide ? f.x0 / 2 : 0;
            if (!f.side1) {
                // The rail joins the cursor's row to a line at the frame, which is lifted with the
                // panel. The row may be above or below that line, hence the minimum and the
                // absolute difference for the upright.
                const int a = f.ly + Y, b = f.ly + rail[4] - sel_lift;
                fill_blend(gfx, f.lx + rail[0], std::min(a, b), rail[1], std::abs(b - a), ink, 0);
                fill_blend(gfx, f.lpanel + rail[2], b, rail[3] + half, 2, ink, 0);
                fill_blend(gfx, f.lx + rail[5], f.ly + Y, rail[6], 2, ink, 0);
                fill_blend(gfx, f.L0, f.listy + Y, f.listx + nx - 2 - f.L0, 2, ink, 0);
            } else {
                const int a = f.ry + Y, b = f.ry + rail[4] - sel_lift;
                const int p5 = fe_lay("select.frame_p2")[5];
                fill_blend(gfx, f.rx + fp[0], std::min(a, b), rail[1], std::abs(b - a), ink, 0);
                // The right panel leaf already carries half the wide margin, so the width comes
                // from the frame's outer line. Side 0 measures from its own leaf and has to add
                // that half to the width.
                fill_blend(gfx, f.rx + fp[1], b, f.rpanel + p5 + 2 - (f.rx + fp[1]), 2, ink, 0);
                fill_blend(gfx, f.rx + fp[2], f.ry + Y, rail[6], 2, ink, 0);
                const int from = f.listx + nx + nw + 6;
                fill_blend(gfx, from, f.listy + Y, f.rx + fp[4] - from, 2, ink, 0);
            }
        }
        const int16_t *k = fe_lay("select.brackets");
        // The brackets hang on the measured name: N0 and N1 are its ends on the screen. Two
        // uprights 2 pixels wide stand outside, then two nested one-pixel boxes between them, the
        // inner one pixel smaller on every side.
        const int N0 = f.listx + nx, N1 = N0 + nw, t = f.listy + yr + k[2], h = k[3];
        fill_blend(gfx, N1 + k[0], t, 2, h, ink, 0);
        fill_blend(gfx, N0 + k[1], t, 2, h, ink, 0);
        for (int inset = 0; inset < 2; inset++) {
            const int a = N0 + k[1] + 2 + inset, b = N1 + k[0] - 1 - inset, bt = t + inset, bh = h - 2 * inset;
            fill_blend(gfx, a, bt, b - a, 1, ink, 0);
            fill_blend(gfx, a, bt + bh - 1, b - a, 1, ink, 0);
            fill_blend(gfx, a, bt, 1, bh, ink, 0);
            fill_blend(gfx, b - 1, bt, 1, bh, ink, 0);
        }
    }

    // Stars beside the dancers whose story is cleared.
    int star_n = 0;
    const int16_t *st = fe_lay_n("select.star", &star_n);
    // Stars belong to mode 1 and need all three layout values: x, y and radius. Rows hidden by the
    // bar are skipped, and the current row's star is brighter.
    if (fe->select_mode == 1 && star_n >= 3)
        for (int i = 0; i < n; i++) {
            const int y = row0 + i * pitch - scroll;
            if (!inside(y) || (bar && f.listy + y >= Z) || !tarn_fe_slot_cleared(fe, rows[i])) continue;
            star(gfx, f.listx + st[0], f.listy + y + st[1], st[2],
                 rows[i] == f.current ? scaled(255, 224, 96) : scaled(192, 152, 48));
        }

    if (bar && Z < 256) {
        const int bottom_y = f.listy + row0 + (n - 1) * pitch + row[2] + pdy + sep[2] + bottom[2] - scroll;
        // Blackens the list's column from the list's end or the bar's top, whichever is higher,
        // but not above the list's start. An end at 200 with the bar at 230 fills from 200, an end
        // at 300 fills from 230.
        const int from = std::max(f.listy + f.O[5], std::min(bottom_y, Z));
        solid(gfx, X, from, W, 256 - from, 0);
    }
}

// One side's portrait panel, or the name plate of a dancer without a portrait.
void sel_portrait(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int cx, int y, int shutter, bool side0,
                  const tarn_sel_slide &slide, int panel_x, int half_margin, const int16_t *O) {
    // The slot comes from the slide and not from the cursor, so the picture follows the slide's
    // own timing.
    const int slot = slide.shown, a = tarn_fe_slot_art(slot);
    const int16_t *portrait = fe_lay("select.portrait");
    if (a >= 0 && a < TARN_FE_PORTRAITS && art->portraits[a]) {
        const int pw = art->portrait_w[a], ph = art->portrait_h[a];
        // The portrait's resting left edge inside the panel. Side 1 hands over its distance from
        // the right edge instead, so one slide calculation serves both sides.
        const int t = cx - panel_x - pw / 2;
        int px = 0, vw = 0;
        tarn_sel_slide_place(&slide, side0 ? t : 512 - pw - t, pw / 2, fe_lay("select.portrait_panel")[0] + half_margin,
                             &px, &vw);
        if (vw < 1) return;
        // Turns the slide's result back for side 1: px 20 and vw 100 start at panel_x + 20 on the
        // left, but at panel_x + 392 on the right, ending 20 short of the 512 edge.
        const int X = side0 ? panel_x + px : panel_x + 512 - px - vw;
        // Rows of the portrait already behind the curtain. With height 160, centre 100 and no lift
        // its top is at 20, so a shutter of 50 hides 30 rows. Once the whole height is hidden
        // nothing is drawn.
        const int D = std::max(0, ph / 2 + shutter - portrait[2] + sel_lift);
        if (D >= ph) return;
        const int M = y + O[1] + portrait[2] - sel_lift - ph / 2;
        // The shift sets the brightness: 7 gives the full shade, 6 half and 5 a quarter, so a slot
        // that is not open shows dark. In the tutorial side 1 ignores the open state and is half
        // bright while roulette_left still counts.
        int k = tarn_fe_slot_open(fe, slot) ? 7 : 5;
        if (!side0 && fe->tutorial == 1) k = fe->side_state == 2 && fe->roulette_left > 0 ? 6 : 7;
        int s = (fe_shade << k) / 128;
        // With wide margins the portrait also fades as it slides. The sine is read as a fraction
        // of 4096, and state 1 reads the curve 1024 steps further on than state 2. A negative
        // result is cut to 0 at the draw.
        if (half_margin) {
            if (slide.state == 2) s = s * tarn_sin(slide.phase) >> 12;
            if (slide.state == 1) s = s * tarn_sin(slide.phase + 1024) >> 12;
        }
        // The left portrait is the right one mirrored: both show the columns pw - vw .. pw - 1.
        const float uL = side0 ? float(pw - 1) : float(pw - vw), uR = side0 ? float(pw - vw) : float(pw - 1);
        const uint8_t half = tarn_fe_ds.half;
        tarn_fe_ds.half = 0;
        // Position, height and texture row all start D rows down, so the curtain cuts the
        // picture's top off without squeezing what is left.
        sprite_uv(gfx, art->portraits[a], 0, X, M + D, vw, ph - 1 - D, uL, uR, float(D), float(ph - 1),
                  std::max(s, 0), 65533);
        tarn_fe_ds.half = half;
        return;
    }
    if (slot < 0 || slot >= tarn_fe_slot_count()) return;
    const int16_t *plate = fe_lay("select.portrait_plate");
    const int w = plate[0], h = plate[1];
    // The plate is dropped whole once the shutter reaches its bottom edge. Until then it is drawn
    // in full, and the curtain drawn afterwards covers its upper part.
    if (shutter >= portrait[2] + h / 2 - sel_lift) return;
    const int C = y + O[1] + portrait[2] - sel_lift, L = cx - w / 2, T = C - h / 2;
    const int dancer = tarn_fe_slot_dancer(slot);
    const char *name = dancer_name(dancer);
    // The name may take the plate's width less 8 pixels, which leaves 4 free at either end; longer
    // names are squeezed.
    const int tw = tarn_ascifont_width(name, 2), dw = std::min(tw, w - 8);
    const bool open = tarn_fe_slot_open(fe, slot) != 0;
    fill_blend(gfx, L, T, w, h, 0x101828, 0);
    const uint32_t edge = open ? 0x6080c0 : 0x303848;
    fill_blend(gfx, L, T, w, 1, edge, 0);
    fill_blend(gfx, L, T + h - 1, w, 1, edge, 0);
    fill_blend(gfx, L, T, 1, h, edge, 0);
    fill_blend(gfx, L + w - 1, T, 1, h, edge, 0);
    tarn_ascifont_draw_sx(&art->ascii, gfx, 0, 0, cx - dw / 2, C - 6, name, 2, tw > 0 ? float(dw) / float(tw) : 1.0f,
                          open ? 6 : 4);
    // Leaves the dancer and the plate's lower right corner, 3 pixels in from both edges, for the
    // caption. Portraits return earlier and so set no mark.
    g_author_mark[side0 ? 0 : 1] = {1, dancer, L + w - 3, T + h - 3};
}

void curtains(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, const sel_frame &f,
              const tarn_sel_intro &in) {
    const int16_t *O = f.O, *curtain = fe_lay("select.curtain"), *emblem = fe_lay("select.emblem");
    const int16_t *emblem_dy = fe_lay("select.emblem_dy");
    const int16_t *list = fe_lay("select.list");
    const int H = fe_lay("select.body_h")[0], b = curtain[1];
    // Shows the lowest s rows of the curtain art at the panel's top, so the curtain seems to slide
    // down as s grows. Odd strips are mirrored, which makes neighbouring edges meet.
    auto strip = [&](int x, int sy, int s, int k) {
        sprite_uvs_th(gfx, art->sel_curtain, 0, x, sy, 16, H - s, b, s, s, (k & 1) != 0, 128);
    };
    // Side 1's curtain and emblem (or the right panel's piece).
    clip(std::max(f.L1, f.rx + O[2]), 32768);
    // The strips are laid out from the panel leaf and its bob, so the folds move with the panel
    // while the clip band decides what shows.
    const int s1 = in.shutter[1], a1 = tarn_fe_slot_art(fe->cursor1), G1 = f.rpanel + f.b1 + O[2];
    if (s1 >= 1 && b >= 1) {
        // Division rounds towards zero, so the loop starts one strip early and skips strips that
        // end before the edge. With b 32 and an offset of -48, q is -1; strip -2 covers -64 to -32
        // and fills the first 16 pixels, which would otherwise stay bare.
        const int q = (f.rx - f.rpanel - f.b1) / b;
        for (int k = q - 1; G1 + k * b < f.rx + f.x0 + 512; k++)
            if (G1 + k * b + b > f.rx + O[2]) strip(G1 + k * b, f.ry + O[1], s1, k);
    }
    // The emblem rides on the curtain's lower edge and reaches its resting height when s1 equals
    // H. If side 1 is not choosing, has no emblem, or its curtain is fully down with no confirm
    // running, the plain right piece is drawn instead.
    if (f.side1 && a1 >= 0 && a1 < TARN_FE_PORTRAITS && (s1 < H || in.confirm != 0))
        sprite_uvs_th(gfx, art->sel_emblems[a1], 0, f.b1 + f.rpanel + emblem[1], f.ry + O[1] + s1 + emblem_dy[a1] - H, 0,
                      0, emblem[2], emblem[3], emblem[3], 0, 128);
    else
        sprite_uvs_th(gfx, art->sel_right, 0, G1, f.ry + O[1], 16, (H - s1) & 255, curtain[2], s1, s1, 0, 128);
    // Side 0's.
    clip(-32768, f.L0);
    const int s0 = in.shutter[0], a0 = tarn_fe_slot_art(fe->cursor0), G0 = f.lpanel + f.b1;
    if (s0 >= 1 && b >= 1) {
        const bool wide = f.width > 513;
        // Wide screens run the strips from the margin's outer edge to the list's left edge.
        // Otherwise exactly two strips are laid from the panel, as S then equals G0.
        const int S = wide ? f.lx - f.x0 : G0, E = wide ? f.lx + list[0] : G0 + 2 * b;
        const int q = (S - G0) / b;
        for (int k = q - 1; G0 + k * b < E; k++)
            if (G0 + k * b + b > S) strip(G0 + k * b, f.ly + O[1], s0, k);
    }
    if (a0 >= 0 && a0 < TARN_FE_PORTRAITS)
        sprite_uvs_th(gfx, art->sel_emblems[a0], 0, G0 + emblem[0], f.ly + O[1] + s0 + emblem_dy[a0] - H, 0, 0,
                      emblem[2], emblem[3], emblem[3], 0, 128);
}

// The margins beside panels still moving in show noise rows that thin out, in an interleaved
// order, as the panels arrive.
void margin_noise(const tarn_fe_art *art, tarn_gfx *gfx, const sel_frame &f, const tarn_sel_noise &nz) {
    clip(-32768, 32768);
    const int fill = fe_lay("select.fill_h")[0];
    const int16_t *list = fe_lay("select.list");
    if (fill < 1) return;
    for (int side = 0; side < 2; side++) {
        const int m = side == 0 ? f.m0 : f.m1;
        if (m > 127) continue;
        // The left area ends at the list or at the left panel's inner edge, whichever comes first;
        // the right one starts no further left than the list's end. An empty area is skipped.
        const int from = side == 0 ? std::max(0, f.lx - f.x0) : std::max({0, f.L1, f.rx + f.O[2]});
        const int to = side == 0 ? std::min({f.width, f.L0, f.lx + int(list[0])}) : std::min(f.width, f.rx + f.x0 + 512);
        if (to <= from) continue;
        // Turns the margin shade into a threshold for line_order. m 127 gives 0, one row in eight;
        // m 64 gives 4, five rows in eight; m 0 gives 8, every row.
        const int T = (1024 - 8 * m) / 128, sy = (side == 0 ? f.ly : f.ry) + f.O[1];
        for (int k = 0; k < fill; k++) {
            // The order is taken from the screen row and not from the row within the panel, so the
            // rows left out stay fixed to the screen while the panel bobs.
            const int Y = sy + k;
            if (T < line_order[Y & 7]) continue;
            noise_tiles(gfx, art->sel_noise, from, Y, to - from, 1, from - f.x0 + nz.noise[0], Y + nz.noise[1],
                        nz.parity, nz.shade);
        }
    }
}

void shirt(tarn_gfx *gfx, int x, int y, bool blue) {
    const uint32_t main_c = blue ? 0x60c0ff : 0xff60c0, light = blue ? 0xafdfff : 0xffafdf, dark = blue ? 0x3c789f : 0x9f3c78;
    const uint32_t outline = 0x101018;
    // Places outside the shape count as empty, so the neighbour tests below can step over the
    // border without reading past the strings.
    auto set = [](int r, int c) { return r >= 0 && r < 13 && c >= 0 && c < 18 && shirt_shape[r][c] == '#'; };
    for (int r = 0; r < 13; r++)
        for (int c = 0; c < 18; c++) {
            if (!set(r, c)) continue;
            const int px = x + c, py = y + r;
            if (c == 0) {
                if (r >= 3 && r <= 5) {
                    // The same colour as the outline, worked out by hand for a solid fill: a shade
                    // of 128 gives 16, 16 and 24, which is 0x101018.
                    const int g = (fe_shade / 8) & 255, b = (3 * fe_shade / 16) & 255;
                    solid(gfx, px, py, 1, 1, uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(b));
                }
                continue;
            }
            if (c == 17) {
                if (r >= 3 && r <= 5) fill_blend(gfx, px, py, 1, 1, outline, 0);
                continue;
            }
            // A pixel belongs to the outline when it lies in the top or bottom row or one of its
            // four neighbours is empty. The outline is tested first, so the light and dark touches
            // appear on inner pixels alone.
            const bool edge = r == 0 || r == 12 || !set(r, c - 1) || !set(r, c + 1) ||
                              (r > 0 && !set(r - 1, c)) || (r < 12 && !set(r + 1, c));
            uint32_t ink = main_c;
            if (edge)
                ink = outline;
            else if (r == 2 && c >= 7 && c <= 10)
                ink = light;
            else if ((r == 3 && c >= 7 && c <= 10) || (r >= 2 && r <= 5 && (c == 3 || c == 14)))
                ink = dark;
            fill_blend(gfx, px, py, 1, 1, ink, 0);
        }
}

void header_and_icons(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, const sel_frame &f,
                      const tarn_sel_intro &in) {
    const bool narrow = f.width <= 513 && !japanese();
    draw_band_n(art->sel_titlebar ? art->sel_titlebar : art->menu_panel, gfx, f.width, f.hx, f.hy, narrow);
    int head_n = 0;
    const int16_t *head = fe_lay_n("select.head", &head_n);
    const int label_dy = fe_lay("header.label_dy")[0];
    // Five values per piece: x, texture column and row, width, height. Subtracting the height
    // lines the pieces up on their lower edge, so heights 12 and 16 start at 6 and 2 when label_dy
    // is 0. An incomplete last group is ignored.
    for (int g = 0; head_n >= 5 && g + 5 <= head_n; g += 5)
        sprite_uvs_th(gfx, art->sel_sheet, 1, f.hx + head[g], f.hy + 18 + label_dy - head[g + 4], head[g + 1],
                      head[g + 2], head[g + 3], head[g + 4], head[g + 4], 0, 128);
    // Both icons hang on one origin: the header by default, or the right panel, 4 pixels above the
    // body's end, when the layout asks for it.
    int I = f.hx, l = f.hy;
    if (fe_lay("select.icon_place")[0]) {
        I = f.rx;
        l = f.ry + fe_lay("select.body_top")[0] + fe_lay("select.body_h")[0] - 4;
    }
    const int16_t *J = fe_lay("select.icon_mode"), *C = fe_lay("select.icon_costume");
    if (tarn_fe_bar_room()) {
        const int bar_top = tarn_gfx_view_bottom(gfx) - tarn_gfx_origin_y(gfx) - fe_lay("bar.h")[0];
        // Moves the origin up until the mode icon's tap area ends at the bar. With the bar at 230
        // and J[6] 20, an origin of 220 becomes 210. The costume icon moves along.
        if (l + J[6] > bar_top) l = bar_top - J[6];
    }
    if (art->hud_icons && (fe->select_mode == 1 || fe->select_mode == 3)) {
        const bool practice = fe->select_mode == 3;
        const int tutorial = fe->tutorial;
        icon_button(art, gfx, I + J[3], l + J[7], J[5] - J[3], J[8], fe->side_state == 0, practice ? tutorial : 0);
        if (practice) {
            // Without plate art the button's face for an active tutorial is built from three
            // fills, a body with darker top and left edges.
            if (tutorial == 1 && !art->option_plate) {
                const int top = l + J[7] - J[8] / 2;
                fill_blend(gfx, I + J[3] + 2, top + 1, J[5] - J[3] - 4, J[8] - 2, 0x505050, 2);
                fill_blend(gfx, I + J[3] + 3, top + 1, J[5] - J[3] - 6, 2, 0x404040, 2);
                fill_blend(gfx, I + J[3] + 2, top + 3, 2, J[8] - 5, 0x404040, 2);
            }
            if (art->hud_effects) {
                // An active tutorial moves the symbol down one pixel and shows it at full shade;
                // otherwise it is drawn at half.
                const int cx = I + (J[3] + J[5]) / 2, cy = l + J[7] + tutorial;
                const int grey = ((fe_shade << (tutorial ? 7 : 6)) / 128) & 255;
                sprite_uv(gfx, art->hud_effects, 6, cx - 7, cy - 7, 14, 14, 40, 56, 56, 72, grey, fe_depth);
            } else {
                sprite_uvs_th(gfx, art->hud_icons, tutorial ? 12 : 13, I + J[0], l + J[2], 48, 240, 22, 13, 13, 0, 128);
            }
        } else if (fe->free_play) {
            sprite_uvs_th(gfx, art->hud_icons, 12, I + J[0], l + J[1], 24, 240, 22, 16, 16, 0, 128);
        } else {
            sprite_uvs_th(gfx, art->hud_icons, 13, I + J[0], l + J[2], 0, 240, 22, 13, 13, 0, 128);
        }
        // A tap on the mode icon acts as L1, which switches the tutorial or free play.
        if (fe->side_state == 0) tarn_hit_add(TARN_HIT_PAD, 0x2000, I + J[3], l + J[4], I + J[5], l + J[6]);
    }
    icon_button(art, gfx, I + C[2], l + C[6], C[4] - C[2], C[7], 1, 0);
    // Holding SELECT shows the costume that a confirm would take.
    const int preview = (fe->held[0] & 0x1000) && fe->side_state == 0 && in.confirm == 0 ? 1 : 0;
    // Blue means that the previewed choice equals the stored costume: with costume 0 the shirt is
    // blue and turns pink while SELECT is held, with costume 1 the other way round.
    shirt(gfx, I + C[0], l + C[1], preview == fe->costume);
    tarn_hit_add(TARN_HIT_COSTUME, 0, I + C[2], l + C[3], I + C[4], l + C[5]);
}

}  // namespace

// Tries the name made for the select, then the general name, then the roster's code. Ids outside 0
// to 63 and a missing roster give an empty string, which callers can measure and draw without a
// test.
const char *tarn_fe_dancer_name(int dancer) {
    if (dancer < 0 || dancer >= 64) return "";
    const tarn_character_def *d = tarn_content_character_id(dancer);
    if (d && d->select_name[0]) return d->select_name;
    if (d && d->name[0]) return d->name;
    const tarn_roster *r = tarn_roster_codes_store();
    return r ? r->codes[dancer] : "";
}

// Holds the value of the last frame drawn; until draw_select_art_inner has run in the current
// frame it is still the previous one.
int tarn_fe_sel_lift(void) { return sel_lift; }

// Takes the drawn state, sets the lift, lets the layout tree place the nodes, and then paints from
// back to front. The lift and sel_frame must be complete before the first paint, since the helpers
// read their places from them.
void draw_select_art_inner(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int width) {
    tarn_sel_intro in;
    tarn_sel_slide slides[2];
    tarn_fe_drawn_select(fe, &in, slides);
    sel_frame f{};
    f.width = width;
    f.x0 = (width - 512) / 2;
    f.wide = width >= 514;
    f.O = fe_lay("select.origin");
    const int16_t *O = f.O, *list = fe_lay("select.list"), *fr = fe_lay("select.frame");
    // A caption mark lives for the frame that drew its plate.
    memset(g_author_mark, 0, sizeof g_author_mark);
    sel_lift = 0;
    if (tarn_fe_bar_room())
        sel_lift = std::max(0, fr[0] + fr[1] + fe_lay("bar.h")[0] + tarn_gfx_origin_y(gfx) + 2 - tarn_gfx_view_bottom(gfx));

    // The band and the edges of panels still moving in travel further on wide screens.
    int band = in.band, E[6];
    for (int k = 0; k < 6; k++) E[k] = in.edge[k];
    if (f.wide) {
        const int B = fe_lay("select_intro.band")[0], N = fe_lay("select_intro.noise")[0];
        // Stretches the header's offset by the two margins, so that a full band B becomes B + 2 *
        // x0 and the header still starts off the screen. The 64-bit product cannot overflow.
        if (band != 0 && B >= 1) band = int(int64_t(band) * (B + 2 * f.x0) / B);
        if (E[0] < O[0] && N >= 1) E[0] = O[0] + int(int64_t(E[0] - O[0]) * (f.x0 + N) / N);
        // Scales the way still to go and leaves the resting place alone. With O[2] 352 and x0 96,
        // an edge at 512 moves to 608, the wide screen's own right edge. The test on O[2] keeps
        // the divisor above zero.
        if (E[2] > O[2] && O[2] <= 511) E[2] = O[2] + int(int64_t(E[2] - O[2]) * (512 - O[2] + f.x0) / (512 - O[2]));
    }
    // Six boxes are added below, besides those that fe_open_composition opens. Another node here
    // may need a larger capacity.
    enum { capacity = 8 };
    tarn_ui_box boxes[capacity];
    tarn_ui_tree tree;
    fe_open_composition(&tree, boxes, capacity, "select", "select.composition", in.shake_x, in.shake_y);
    // The frames stand halfway out into the margins, so the two panel leaves are shifted by this
    // much in opposite directions inside their side nodes.
    const int half = f.wide ? f.x0 / 2 : 0;
    tarn_ui_box header = fe_overlay(0, 0, in.bob[0] + band, fe_lay("select.header_dy")[0], "select.header");
    const int header_node = tarn_ui_leaf(&tree, &header);
    // The offsets are the edge less its resting place, so a panel that has arrived adds nothing
    // but its bob.
    tarn_ui_box left = fe_overlay(0, 0, E[0] - O[0], in.bob[1] + E[1] - O[1], "select.left");
    const int left_node = tarn_ui_open(&tree, &left);
    tarn_ui_box lpanel = fe_overlay(0, 0, -half, 0, "select.panel");
    const int lpanel_node = tarn_ui_leaf(&tree, &lpanel);
    tarn_ui_close(&tree);
    tarn_ui_box lst = fe_overlay(0, 0, E[4] - O[4], E[5] + in.bob[2] - O[5], "select.list");
    const int list_node = tarn_ui_leaf(&tree, &lst);
    tarn_ui_box right = fe_overlay(0, 0, E[2] - O[2], in.bob[1] + E[3] - O[3], "select.right");
    const int right_node = tarn_ui_open(&tree, &right);
    tarn_ui_box rpanel = fe_overlay(0, 0, half, 0, "select.panel");
    const int rpanel_node = tarn_ui_leaf(&tree, &rpanel);
    // This ends the right node; the next two calls end the levels that fe_open_composition opened,
    // so the closes must match the opens.
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    // Without a layout nothing is painted this frame. The lift is already set and the caption
    // marks are already cleared.
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) return;
    f.hx = boxes[header_node].px, f.hy = boxes[header_node].py;
    f.lx = boxes[left_node].px, f.ly = boxes[left_node].py, f.lpanel = boxes[lpanel_node].px;
    f.rx = boxes[right_node].px, f.ry = boxes[right_node].py, f.rpanel = boxes[rpanel_node].px;
    f.listx = boxes[list_node].px, f.listy = boxes[list_node].py;
    f.L0 = f.listx + list[0];
    f.L1 = f.L0 + list[1];
    f.b1 = in.bob[1];
    // Side 1 chooses only in free play or the tutorial, after side_state has left 0. This picks
    // the cursor, the rail's colour and whether side 1's portrait is drawn.
    f.side1 = (fe->free_play || fe->tutorial) && fe->side_state > 0;
    f.current = f.side1 ? fe->cursor1 : fe->cursor0;
    f.m0 = f.m1 = 128;
    if (f.wide && f.x0 > 0) {
        const int l = f.lx + list[0];
        // Measures how far the left panel's inner edge still is inside the margin: with x0 96 an
        // edge at 48 gives 64. The right side below mirrors this with the right panel's left edge.
        f.m0 = l >= f.x0 ? 128 : std::max(0, l * 128 / f.x0);
        const int r = f.rx + O[2];
        f.m1 = r <= f.x0 + 512 ? 128 : r >= width ? 0 : (width - r) * 128 / f.x0;
    }

    tarn_sel_noise nz;
    tarn_sel_intro_noise(&in, &nz);
    background(art, gfx, f, in, nz);
    // The body shows from intro state 2 until confirm_prev passes 3. The list comes after the side
    // panels, and the curtains after the portraits they close over.
    if (in.state >= 2 && in.confirm_prev <= 3) {
        side_panels(art, gfx, f, in, nz);
        dancer_list(fe, art, gfx, f, in);
        // The tag.
        clip(-32768, f.L0);
        int tag_n = 0;
        const int16_t *tag = fe_lay_n("select.tag", &tag_n);
        if (tag_n >= 6)
            sprite_uvs_th(gfx, art->sel_sheet, 4, f.lpanel + tag[0], f.ly + tag[1] - sel_lift, tag[2], tag[3], tag[4],
                          tag[5], tag[5], 0, 128);
        // The portraits, side 1's only while side 1 chooses.
        const int16_t *portrait = fe_lay("select.portrait");
        const int half_margin = width > 513 ? f.x0 / 2 : 0;
        sel_portrait(fe, art, gfx, f.lpanel + portrait[0], f.ly, in.shutter[0], true, slides[0], f.lpanel,
                     half_margin, O);
        clip(f.L1, 32768);
        if (f.side1)
            sel_portrait(fe, art, gfx, f.rpanel + portrait[1], f.ry, in.shutter[1], false, slides[1], f.rpanel,
                         half_margin, O);
        curtains(fe, art, gfx, f, in);
        margin_noise(art, gfx, f, nz);
        clip(-32768, 32768);
    }
    // The header appears one intro state before the body and stays one confirm step longer.
    if (in.state >= 1 && in.confirm_prev <= 4) header_and_icons(fe, art, gfx, f, in);
}
