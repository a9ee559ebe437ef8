// The front end's shared drawing state, its plate primitives, the menu and select geometry and
// the dancer card.
#include "ui/fe_art.h"

#include <algorithm>
#include <cstring>

#include "ui/action_bar.h"
#include "ui/ui_font.h"
#include "game/fe.h"
#include "game/fe_select.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/layout.h"

// Draws flat and textured rectangles from one shared drawing state and works out where the menu
// and select rows go. Fills scale their colour by the state's shade, cut themselves to its column
// band and go out at its depth; pill pieces take the depth but bring their own shade. Row
// positions are computed afresh on each query from layout values, so nothing is cached between
// frames. The bar-room flag changes both geometries, so it must be set before they are asked for.
// The dancer card saves the state, draws with its own depth and shade, then puts it back.
tarn_fe_draw_state tarn_fe_ds = {128, 65533, -32768, 32768, 0};
int32_t g_title_left = -1;

namespace {
int32_t touch_title = 0;
int32_t title_push = 1;
int32_t bar_room = 0;
}  // namespace

namespace {

// Shade 128 leaves a channel as it is; 64 at shade 192 gives 96, and 200 at shade 255 gives 398,
// held at 255. A negative shade counts as 0 and gives black.
uint8_t shaded(uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>((c * static_cast<uint32_t>(std::max(fe_shade, 0))) >> 7, 255)); }

// One piece of the plate: texels u..u + sw of the pill's rows, drawn w wide and 16 high.
void piece(tarn_gfx *gfx, const int16_t *pill, tarn_texture_id tex, int x, int y, int w, int u, int sw,
           uint8_t shade) {
    if (w < 1 || sw < 1) return;
    tarn_poly p{};
    p.tex = tex;
    p.palette = static_cast<uint32_t>(std::max<int>(pill[5], 0));
    const float us[4] = {float(u), float(u + sw), float(u + sw), float(u)};
    const float vs[4] = {float(pill[1]), float(pill[1]), float(pill[1] + pill[3]), float(pill[1] + pill[3])};
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        p.r[k] = p.g[k] = p.b[k] = shade;
    }
    fe_rect_submit(gfx, &p, float(x), float(y), float(x + w), float(y + 16), fe_depth);
}

}  // namespace

void fe_rect_submit(tarn_gfx *gfx, tarn_poly *p, float x0, float y0, float x1, float y1, int depth) {
    p->n = 4;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int k = 0; k < 4; k++) {
        p->x[k] = xs[k];
        p->y[k] = ys[k];
        p->depth[k] = depth;
    }
    p->double_sided = 1;
    tarn_gfx_submit(gfx, p);
}

void fe_poly_rgb(tarn_poly *p, uint32_t rgb) {
    for (int k = 0; k < 4; k++) {
        p->r[k] = static_cast<uint8_t>(rgb >> 16);
        p->g[k] = static_cast<uint8_t>(rgb >> 8);
        p->b[k] = static_cast<uint8_t>(rgb);
    }
}

void fill_blend(tarn_gfx *gfx, int x, int y, int w, int h, uint32_t rgb, int blend) {
    if (w < 1 || h < 1) return;
    // Only the columns are clipped. With x = -10, w = 30 and a band starting at 0, the fill covers
    // 0 to 20; being untextured, it needs no matching texel shift.
    int x0 = std::max(x, fe_clip_x0), x1 = std::min(x + w, fe_clip_x1);
    if (x1 <= x0) return;
    tarn_poly p{};
    // Each channel is shaded and capped before packing, so a bright one cannot carry into its
    // neighbour.
    fe_poly_rgb(&p, uint32_t(shaded((rgb >> 16) & 0xFF)) << 16 | uint32_t(shaded((rgb >> 8) & 0xFF)) << 8 |
                        shaded(rgb & 0xFF));
    p.blend = blend;
    fe_rect_submit(gfx, &p, float(x0), float(y), float(x1), float(y + h), fe_depth);
}

void plate_pill(const tarn_fe_art *art, tarn_gfx *gfx, int x, int y, int w, int shade) {
    if (!art || !art->option_plate) return;
    const int16_t *pill = tarn_layv("plate.pill");
    const int cap = std::max<int>(pill[4], 0);
    w = std::max(w, 2 * cap);
    // Clamped before the narrowing cast, since 300 would otherwise wrap to 44 and turn a bright
    // plate dark.
    const uint8_t s = static_cast<uint8_t>(std::clamp(shade, 0, 255));
    piece(gfx, pill, art->option_plate, x, y, cap, pill[0], cap, s);
    piece(gfx, pill, art->option_plate, x + w - cap, y, cap, pill[0] + pill[2] - cap, cap, s);
    // The width of the source between its caps. Without this check a step of 0 would keep the loop
    // below from ever advancing.
    const int step = pill[2] - 2 * cap;
    if (step < 1) return;
    // The last piece is cut, not squeezed: with caps of 8, a source 32 wide and w = 56, the 40
    // columns between the caps take pieces of 16, 16 and 8 texels.
    for (int at = x + cap; at < x + w - cap; at += step) {
        const int n = std::min(step, x + w - cap - at);
        piece(gfx, pill, art->option_plate, at, y, n, pill[0] + cap, n, s);
    }
}

// ---- module-wide values ----

void tarn_fe_set_touch_title(int mode) { touch_title = std::clamp(mode, 0, 2); }
int tarn_fe_touch_title(void) { return touch_title; }
void tarn_fe_set_title_push(int on) { title_push = on != 0; }
int tarn_fe_title_push(void) { return title_push; }
void tarn_fe_set_bar_room(int on) { bar_room = on != 0; }
int tarn_fe_bar_room(void) { return bar_room; }

// ---- the menu list's layout ----

namespace {

// Row i of the menu, from first to first + shown - 1, sits at y = row0 + (i - first) * pitch.
struct menu_geometry {
    int first, shown, row0, pitch;
};

// A row whose label is text rather than a piece of the menu art.
bool text_row(const tarn_fe *fe, int i) { return i >= 0 && i < fe->row_count && i < TARN_FE_ROWS && fe->rows[i].art == 255; }

// Keeps the cursor mid-window until the window meets an end of the list: cursor 7 with 6 of 9 rows
// shown asks for first = 4 and gets 3, so rows 3 to 8 show.
int centred_first(int cursor, int shown, int count) { return std::clamp(cursor - shown / 2, 0, std::max(count - shown, 0)); }

menu_geometry menu_geometry_of(const tarn_fe *fe) {
    menu_geometry m{};
    const int count = std::clamp(fe->row_count, 0, int(TARN_FE_ROWS));
    const int rows_max = std::max(tarn_lay_i("menu.rows_max", 0), 1);
    const int row_pitch = tarn_lay_i("menu.row_pitch", 0);
    const int row0_y = tarn_lay_i("menu.row0_y", 0);
    m.shown = std::min(count, rows_max);
    m.first = count > rows_max ? centred_first(fe->cursor, m.shown, count) : 0;
    m.row0 = row0_y;
    m.pitch = row_pitch;
    // The rows' span from row 0 at the usual pitch, or to the layout's last row past five rows.
    const int span = m.shown > 5 ? tarn_lay_i("menu.rows_last", 0) - row0_y : (m.shown - 1) * row_pitch;
    const int16_t *quarter = tarn_layv("band.quarter");
    const int16_t *frame = tarn_layv("menu.frame");
    const int header = quarter[1] + quarter[2] + tarn_lay_i("menu.header_dy", 0);
    // Here the rows must fit between the header and the bar, so the pitch shrinks first and then
    // the window loses rows. The path further down keeps the row count and adjusts only position
    // and pitch.
    if (fe->depth > 0 || bar_room) {
        const int bottom = 256 - tarn_lay_i("bar.h", 0);
        const int pitch_min = tarn_lay_i("menu.pitch_min", 0);
        for (;;) {
            const int top = text_row(fe, m.first) ? -2 : frame[1];
            // With an empty list this is -1, which text_row rejects before it reads the row array.
            const int last = m.first + m.shown - 1;
            const int tail = text_row(fe, last) ? -tarn_ascifont_cell(2) - 2 : frame[1] - frame[2];
            // How far apart the first and last rows' y may lie, with the first row's top at the
            // header and the last row's bottom at the bar. Both allowances depend on whether the
            // row is text or art, so they are recomputed whenever the window moves.
            const int room = bottom - header - top + tail;
            if (m.shown <= 1) {
                // One row (or none) has no gaps to share the room: the usual pitch, the row centred.
                m.pitch = row_pitch;
                m.row0 = header + top + room / 2;
                break;
            }
            m.pitch = std::min((room + 2 * frame[2]) / (m.shown + 1), row_pitch);
            // The shared-out pitch can still overrun: room 20, frame[2] 12 and 3 rows give 44 / 4
            // = 11, and two gaps of 11 exceed 20, so the pitch becomes 10.
            if (m.pitch * (m.shown - 1) > room) m.pitch = room / (m.shown - 1);
            // Drops one row at a time and centres the window on the cursor again. Two rows are
            // kept even below the minimum pitch, which also ends the loop.
            if (m.pitch < pitch_min && m.shown > 2) {
                m.shown--;
                m.first = centred_first(fe->cursor, m.shown, count);
                continue;
            }
            m.row0 = header + top + (room - (m.shown - 1) * m.pitch) / 2;
            break;
        }
        return m;
    }
    // Also keeps the divisions by shown - 1 below from dividing by zero.
    if (m.shown <= 1) return m;
    const int reserve = tarn_fe_help_reserve();
    const int top_margin = frame[1], bottom_margin = frame[2];
    if (reserve > 0) {
        // Centres the framed rows between the header and the help text, but never lower than the
        // usual row 0. With header 40, margins 4 and 28, span 120 and reserve 48 this gives 54,
        // leaving 10 free above and 10 below.
        m.row0 = std::min(row0_y, (header + 2 * top_margin - span - reserve - bottom_margin + 257) / 2);
        if (m.row0 < header + top_margin + 3) {
            m.row0 = header + top_margin + 3;
            // Row 0 is pinned 3 below the header, so the pitch must give way to leave 3 above the
            // help text as well. Continuing those numbers, row0 = 47 leaves 134, and five gaps get
            // 26 each.
            m.pitch = std::min((top_margin - bottom_margin - m.row0 - reserve + 253) / (m.shown - 1), row_pitch);
            return m;
        }
    }
    m.pitch = std::min(span / (m.shown - 1), row_pitch);
    return m;
}

}  // namespace

int tarn_fe_menu_layout(const tarn_fe *fe, int *first_out, int *shown_out) {
    menu_geometry m = fe ? menu_geometry_of(fe) : menu_geometry{};
    if (first_out) *first_out = m.first;
    if (shown_out) *shown_out = m.shown;
    return m.pitch;
}

int tarn_fe_menu_row0(const tarn_fe *fe) { return fe ? menu_geometry_of(fe).row0 : 0; }

int tarn_fe_menu_bottom(const tarn_fe *fe) {
    if (!fe) return 0;
    const menu_geometry m = menu_geometry_of(fe);
    const int16_t *frame = tarn_layv("menu.frame");
    const int last = m.first + m.shown - 1;
    const int height = text_row(fe, last) ? tarn_ascifont_cell(2) + 2 : frame[2] - frame[1];
    // An empty menu is measured as if it had one row, so the bottom never rises above row 0.
    return m.row0 + (std::max(m.shown, 1) - 1) * m.pitch + height;
}

// ---- the select list's room and zones ----

namespace {

// The rows above the bar and the room below the view's top they take, or 0 without the bar.
int sel_rows(const tarn_gfx *gfx, int *gap) {
    if (gap) *gap = 0;
    if (!bar_room) return 0;
    const int pitch = tarn_lay_i("select.row_pitch", 0);
    const int bar_h = tarn_lay_i("bar.h", 0);
    const int room = tarn_gfx_view_bottom(gfx) - tarn_gfx_origin_y(gfx);
    const int above = tarn_lay_i("select.row0_y", 0) + tarn_lay_i("select.piece_row", 2) +
                      tarn_lay_i("select.piece_dy", 0) + tarn_lay_i("select.piece_sep", 2);
    // The first row needs above + bar_h and each further row one pitch: room 240, above 60, bar 24
    // and pitch 28 give 156 / 28 + 1 = 6 rows, before the layout's own limit.
    int rows = pitch > 0 ? (room - (above + bar_h)) / pitch + 1 : 1;
    rows = std::clamp(rows, 1, std::max(tarn_lay_i("select.rows_shown", 0), 1));
    if (gap && pitch > 0) {
        const int last_bottom = above + (rows - 1) * pitch + tarn_lay_i("select.piece_bottom", 2);
        // A leftover of a whole pitch or more is reported as no gap; that happens when the row
        // limit, not the room, ended the list.
        const int left = room - bar_h - last_bottom;
        *gap = left > 0 && left < pitch ? left : 0;
    }
    return rows;
}

}  // namespace

int tarn_fe_sel_rows_above_bar(const tarn_gfx *gfx) { return gfx ? sel_rows(gfx, nullptr) : 0; }

int tarn_fe_sel_end_gap(const tarn_gfx *gfx) {
    int gap = 0;
    if (gfx) sel_rows(gfx, &gap);
    return gap;
}

int tarn_fe_sel_zone_at(const tarn_gfx *gfx, int x, int y) {
    if (!gfx) return 0;
    if (y < tarn_lay_i("select.body_top", 0)) return 0;
    if (bar_room && y >= tarn_gfx_view_bottom(gfx) - tarn_gfx_origin_y(gfx) - tarn_lay_i("bar.h", 0)) return 0;
    const int16_t *list = tarn_layv("select.list");
    // The layout is 512 wide and centred, so a 640-wide view moves the list 64 to the right.
    const int left = list[0] + (tarn_gfx_width(gfx) - 512) / 2;
    if (x < left) return 1;
    if (x >= left + list[1]) return 3;
    return 2;
}

// ---- the dancer card ----

void tarn_fe_draw_dancer_card(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_fe *fe, int slot, int x, int y, int w,
                              int h) {
    // The smallest card that still leaves one column and one row inside the border for the
    // portrait.
    if (!gfx || !fe || w < 3 || h < 14) return;
    // The open test is asked as if in select mode; the copy keeps that change away from the
    // caller's record.
    tarn_fe copy = *fe;
    copy.select_mode = 1;
    const int open = tarn_fe_dancer_card_open(&copy, slot);
    const int art_index = tarn_fe_slot_art(slot);
    const int dancer = tarn_fe_slot_dancer(slot);
    const tarn_fe_draw_state saved = tarn_fe_ds;
    tarn_fe_ds.depth = 0;
    tarn_fe_ds.shade = 128;
    // The plate stops 11 rows short of the card's height, leaving that strip for the name.
    fill_blend(gfx, x, y, w, h - 11, 0x101018, 0);
    const uint32_t edge = open ? 0x405A90 : 0x282C38;
    fill_blend(gfx, x, y, w, 1, edge, 0);
    fill_blend(gfx, x, y + h - 12, w, 1, edge, 0);
    fill_blend(gfx, x, y, 1, h - 11, edge, 0);
    fill_blend(gfx, x + w - 1, y, 1, h - 11, edge, 0);
    const tarn_texture_id face =
        art && open && art_index >= 0 && art_index < TARN_FE_PORTRAITS ? art->portraits[art_index] : 0;
    if (face && art->portrait_w[art_index] > 0 && art->portrait_h[art_index] > 0) {
        const int pw = art->portrait_w[art_index], ph = art->portrait_h[art_index];
        // Fits the height first, then crops both sides equally if too wide. On a 42 x 77 card a 96
        // x 128 portrait scales by 0.5 to 48, over the 40 inside, so texels 8 to 88 are drawn 40
        // wide.
        const float scale = float(h - 13) / float(ph);
        float dw = pw * scale, cut = float(pw);
        if (dw > float(w - 2)) {
            dw = float(w - 2);
            cut = dw / scale;
        }
        const float u0 = (pw - cut) / 2, x0 = x + (w - dw) / 2;
        tarn_poly p{};
        p.tex = face;
        const float us[4] = {u0, u0 + cut, u0 + cut, u0}, vs[4] = {0, 0, float(ph), float(ph)};
        for (int k = 0; k < 4; k++) {
            p.u[k] = us[k];
            p.v[k] = vs[k];
            p.r[k] = p.g[k] = p.b[k] = 128;
        }
        fe_rect_submit(gfx, &p, x0, float(y + 1), x0 + dw, float(y + h - 12), 0);
    }
    const char *name = "?????";
    if (open) {
        const tarn_roster *roster = tarn_roster_codes_store();
        name = dancer >= 0 && dancer < 64 && roster ? roster->codes[dancer] : "";
    }
    tarn_ui_text(gfx, x + (w - tarn_ui_text_width(name)) / 2, y + h - 9, name, open ? 0xF0F0F0 : 0x808080);
    tarn_fe_ds = saved;
}
