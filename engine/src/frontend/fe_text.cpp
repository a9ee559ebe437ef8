// The text look of the front-end screens, the wait screen, the noise band and the picture.
#include "frontend/fe_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/ascii_font.h"
#include "ui/fe_art.h"
#include "frontend/fe_disc.h"
#include "ui/fe_template.h"
#include "ui/font_text.h"
#include "ui/hit_regions.h"
#include "ui/translate.h"
#include "ui/ui_record.h"
#include "ui/ui_tree.h"
#include "game/fe.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

constexpr uint32_t plate = 0x182440, plate_hi = 0x283C68, plate_dark = 0x0A0E1C, yellow = 0xFFD600,
                   red = 0xFF3030, blue = 0x4060A0, light = 0xE8E8F0, dim = 0x606878, caption_box = 0x101018;

// Returns the layout entry's values as a bare array. How many an entry must hold is set by the
// indexes its caller reads, so a change to either side has to be made in both.
const int16_t *L(const char *name) { return tarn_layv(name); }

// The column of the 512-unit composition in the drawing space.
int column_x(const tarn_gfx *gfx) { return (tarn_gfx_width(gfx) - 512) / 2; }

// A word of the template text, recorded in the UI record (and drawn unless the record hides it).
void word(tarn_gfx *gfx, const char *role, int row, int x, int y, const char *text, int scale, uint32_t rgb) {
    // Missing or empty text leaves no trace in the UI record either, so callers can pass optional
    // texts without a test.
    if (!text || !text[0]) return;
    const int w = tarn_tpl_text_width(text, scale);
    // The record comes first and its answer decides the drawing. The recorded box is the measured
    // width by 7 rows per scale step.
    if (tarn_ui_add(TARN_UI_TEXT, role, row, x, y, x + w, y + 7 * scale, scale, 0, text))
        tarn_tpl_text(gfx, x, y, text, scale, rgb);
}

// Centred on x, the scale lowered to fit max_width (when above 0), as the template text does.
void word_centred(tarn_gfx *gfx, const char *role, int row, int x, int y, const char *text, int scale, uint32_t rgb,
                  int max_width) {
    if (!text || !text[0]) return;
    // Repeats the fitting here only to learn the final size for the record; the drawing call gets
    // the original scale and limit and fits by itself. A text 150 wide at scale 3 and 100 at scale
    // 2, with a limit of 110, is recorded at scale 2. Scale 1 is the floor even when the text is
    // still too wide.
    int s = std::max(scale, 1);
    while (max_width > 0 && s > 1 && tarn_tpl_text_width(text, s) > max_width) s--;
    const int w = tarn_tpl_text_width(text, s);
    // The right edge is the left edge plus w, not x + w / 2, so odd widths stay exact: 15 gives x
    // - 7 to x + 8.
    if (tarn_ui_add(TARN_UI_TEXT, role, row, x - w / 2, y, x - w / 2 + w, y + 7 * s, s, TARN_UI_CENTRED, text))
        tarn_tpl_text_centred(gfx, x, y, text, scale, rgb, max_width);
}

void frame(tarn_gfx *gfx, const char *role, int row, int x, int y, int w, int h, uint32_t fill, uint32_t border,
           int thickness) {
    // Recorded on every call, drawn only when the record allows it, like the words above.
    if (tarn_ui_plate(role, row, x, y, x + w, y + h, 0, 0)) tarn_tpl_frame(gfx, x, y, w, h, fill, border, thickness);
}

tarn_ui_box box_of(int w, int h, const char *key) { return tarn_ui_fixed(w, h, key); }

// Takes the box by value so that a freshly built one can be passed directly. The result is the
// index to look up in tree.boxes once the tree has run; callers skip a negative one.
int leaf_of(tarn_ui_tree *tree, tarn_ui_box b) { return tarn_ui_leaf(tree, &b); }

// A dancer's code for a slot's dancer, or the empty text: what the card's colour follows.
const char *dancer_code(int dancer) {
    const tarn_roster *r = tarn_roster_codes_store();
    // The empty text covers a missing roster and any dancer outside 0..63, so callers need no test
    // before using the result.
    return r && dancer >= 0 && dancer < 64 ? r->codes[dancer] : "";
}

// ---- menu ----

const char *const fixed_rows[5] = {"menu.one_player", "menu.two_player", "menu.practice", "menu.options",
                                   "menu.dance_view"};

// ---- select ----

struct sel_boxes {
    int left, right, list, names;
    int rows[TARN_FE_SLOTS], names_leaf[TARN_FE_SLOTS], targets[TARN_FE_SLOTS];
};

// A dancer's caption (its record's caption text) in dim text right-aligned at the corner (x, y),
// the text's lower right, over a caption box; nothing for a dancer without one.
void caption(tarn_gfx *gfx, int dancer, int x, int y) {
    const tarn_character_def *d = dancer >= 0 ? tarn_content_character_id(dancer) : nullptr;
    if (!d || !d->author[0]) return;
    const int w = tarn_tpl_text_width(d->author, 1);
    // The box reaches 2 pixels beyond the 7-row text on every side. With x 200 and a text 30 wide
    // the text spans 170 to 200 and the box 168 to 202.
    tarn_tpl_rect(gfx, x - w - 2, y - 9, w + 4, 11, caption_box);
    word(gfx, "select.caption", -1, x - w, y - 7, d->author, 1, dim);
}

// The dancer's code selects the card's look and the last argument marks a locked slot. A valid
// slot is needed, so callers draw a plain frame instead when there are no slots.
void card(tarn_gfx *gfx, const tarn_fe *fe, int slot, const tarn_ui_box &b, uint32_t border) {
    const int open = tarn_fe_slot_open(fe, slot);
    const char *code = dancer_code(tarn_fe_slot_dancer(slot));
    if (tarn_ui_plate("select.card", -1, b.px, b.py, b.px + b.pw, b.py + b.ph, 0, 0))
        tarn_tpl_card(gfx, b.px, b.py, b.pw, b.ph, code, border, !open);
}

// The card's name (dim when locked) centred at the layout's place, with the costume line below it.
void card_words(tarn_gfx *gfx, const tarn_fe *fe, int slot, int x0, const int16_t *at, int costume_letter) {
    // at holds x relative to x0, then the name's and the costume line's y, both already in screen
    // units. The caller must therefore add its vertical offset but not its horizontal one.
    const int open = tarn_fe_slot_open(fe, slot);
    word_centred(gfx, "select.name", -1, x0 + at[0], at[1], tarn_fe_dancer_name(tarn_fe_slot_dancer(slot)), 2,
                 open ? light : dim, tarn_lay_i("tpl_select.text_w", 0));
    // A letter of 0 means no costume line, and at[2] is then not read; the right card relies on
    // this.
    if (!costume_letter) return;
    char line[48];
    snprintf(line, sizeof line, "%s %c", tarn_text("tpl.costume"), costume_letter);
    word_centred(gfx, "select.costume", -1, x0 + at[0], at[2], line, 1, dim, 0);
}

// Draws the cursor around a list row: the row's box grown by k[0] on every side, thick bars left
// and right, two thin outlines and a line to the rail. With k[0] 4, a row at x 50 and 100 wide
// gives outlines over 46 to 153 and 49 to 150.
void brackets(tarn_gfx *gfx, const tarn_ui_box &b, uint32_t ink, int rail_x) {
    const int16_t *k = L("select.brackets");
    const int out = k[0], bar_w = std::max<int>(k[1], 2);
    const int x = b.px - out, y = b.py - out, w = b.pw + 2 * out, h = b.ph + 2 * out;
    tarn_tpl_rect(gfx, x, y, bar_w, h, ink);
    tarn_tpl_rect(gfx, x + w - bar_w, y, bar_w, h, ink);
    // The 1-pixel outline and the inner outline 3 pixels in.
    for (int inset : {0, 3}) {
        const int ix = x + inset, iy = y + inset, iw = w - 2 * inset, ih = h - 2 * inset;
        // A very low row can leave no room for the inner outline, which is then left out rather
        // than drawn inside out.
        if (iw < 2 || ih < 2) continue;
        tarn_tpl_rect(gfx, ix, iy, iw, 1, ink);
        tarn_tpl_rect(gfx, ix, iy + ih - 1, iw, 1, ink);
        tarn_tpl_rect(gfx, ix, iy, 1, ih, ink);
        tarn_tpl_rect(gfx, ix + iw - 1, iy, 1, ih, ink);
    }
    // A 2-pixel line to the rail.
    const int from = std::min(rail_x, x), to = std::max(rail_x, x);
    tarn_tpl_rect(gfx, from, b.py + b.ph / 2 - 1, to - from, 2, ink);
}

// ---- versus ----

uint32_t side_ink(int side) { return side ? red : yellow; }

}  // namespace

// ---- title ----

static void tarn_fe_text_title(const tarn_fe *fe, tarn_gfx *gfx) {
    if (!fe || !gfx) return;
    const int width = tarn_gfx_width(gfx);
    const int16_t *name = L("tpl_title.name");
    const int x = column_x(gfx) + name[0];
    // The name is written in template letters only when font text 0 is not available. The prompt
    // below does not depend on this.
    if (!tarn_font_text_available(0))
        word_centred(gfx, "title.name", -1, x, name[1] + name[2] / 4, tarn_text("tpl.engine_name"), 3, yellow,
                     width - 16);
    // The prompt waits until the fade has reached 1024, then follows the blink and the title's own
    // say; the name is already drawn by then.
    if (fe->title_fade < 1024 || !fe->title_blink || !tarn_fe_title_push()) return;
    // 0 asks for start, 1 for a touch, and any other value for either of the two.
    const int mode = tarn_fe_touch_title();
    const char *prompt = mode == 0   ? tarn_label("title.push_start")
                         : mode == 1 ? tarn_tr_text("title.touch_screen")
                                     : tarn_tr_text("title.touch_or_start");
    word_centred(gfx, "title.push", -1, x, tarn_lay_i("title.push", 1) + tarn_lay_i("tpl_title.push_dy", 0), prompt, 2,
                 light, 0);
}

// ---- menu ----

static void tarn_fe_text_menu(const tarn_fe *fe, tarn_gfx *gfx) {
    if (!fe || !gfx) return;
    const int width = tarn_gfx_width(gfx);
    tarn_menu_intro in;
    tarn_fe_drawn_menu(fe, &in);
    const char *head = fe->depth > 0 && fe->list_title[0] ? tarn_tr_text(fe->list_title) : tarn_label("header.mode_select");
    int header_x = 0, rows_dy = 0;
    // Only the top menu slides in. A deeper list keeps both offsets at 0 and also skips the wait
    // for intro state 2 below, so it stands in place at once.
    if (fe->depth == 0) {
        // The intro's value is in 512-unit terms and is scaled so that the header enters from the
        // real edge: 256 at width 640 becomes 320.
        header_x = in.header * width / 512;
        // Distance from the rows' resting place, which shrinks to 0 as the intro reaches
        // menu.rows_end.
        rows_dy = in.rows - tarn_lay_i("menu.rows_end", 0);
    }
    tarn_ui_add(TARN_UI_TEXT, "menu.title", -1, header_x, 0, header_x + width, 24, 2, TARN_UI_CENTRED, head);
    tarn_tpl_header_at(gfx, width, header_x, head);
    if (fe->depth == 0 && in.state < 2) return;

    const int count = std::clamp(fe->row_count, 0, int(TARN_FE_ROWS));
    const int16_t *pv = L("tpl_menu.pitch");
    // pv holds the normal pitch, the tighter one and the row count above which the tighter one is
    // used. At least 1, so that rows keep a height.
    const int pitch = std::max<int>(count > pv[2] ? pv[1] : pv[0], 1);
    const int16_t *top = L("tpl_menu.top");
    const int row_w = tarn_lay_i("tpl_menu.row", 0);
    const int frame_h = std::max(pitch - tarn_lay_i("tpl_menu.inset", 0), 1);
    // Centres the rows in what 256 less 64 leaves: 5 rows of 24 give (256 - 120 - 64) / 2 = 36,
    // plus top[0]. top[1] is the highest place allowed for a long list; the slide is added after
    // that limit, so it can still move rows past it.
    const int y = std::max<int>(top[1], top[0] + (256 - count * pitch - 64) / 2) + rows_dy;

    // Exactly enough for the root, the rows box and two boxes per row; another box per row needs a
    // larger array here and in the begin call.
    tarn_ui_box boxes[2 + 2 * TARN_FE_ROWS];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 2 + 2 * TARN_FE_ROWS);
    tarn_ui_box root{};
    root.dir = TARN_UI_COLUMN;
    root.align_x = TARN_UI_CENTRE;
    root.key = "menu";
    tarn_ui_open(&tree, &root);
    tarn_ui_box rows = box_of(row_w, count * pitch, "menu.rows");
    rows.dir = TARN_UI_COLUMN;
    rows.dy = int16_t(y);
    tarn_ui_open(&tree, &rows);
    int leaf[TARN_FE_ROWS];
    for (int i = 0; i < count; i++) {
        tarn_ui_box r = box_of(row_w, pitch, "menu.row");
        r.dir = TARN_UI_COLUMN;
        tarn_ui_open(&tree, &r);
        // The leaf is lower than the row by the inset, which makes the gap: pitch 24 and inset 4
        // give a frame of 20.
        leaf[i] = leaf_of(&tree, box_of(row_w, frame_h, "menu.frame"));
        tarn_ui_close(&tree);
    }
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) return;

    const int text_w = tarn_lay_i("tpl_menu.text_w", 0);
    for (int i = 0; i < count; i++) {
        if (leaf[i] < 0) continue;
        const tarn_ui_box &b = tree.boxes[leaf[i]];
        const tarn_menu_row &row = fe->rows[i];
        const bool at = i == fe->cursor;
        frame(gfx, "menu.frame", i, b.px, b.py, b.pw, b.ph, at ? plate_hi : plate, at ? yellow : blue, at ? 2 : 1);
        // The five fixed rows are named through label keys; a row with a higher art value carries
        // its own text, which is translated here.
        const char *label = row.art < 5 ? tarn_label(fixed_rows[row.art]) : tarn_tr_text(row.label);
        // Being unavailable outranks the cursor for the ink, while the frame above still shows the
        // cursor on that row.
        const uint32_t ink = !row.available ? dim : at ? yellow : light;
        word_centred(gfx, "menu.label", i, b.px + b.pw / 2, b.py + (b.ph - 14) / 2, label, 2, ink, text_w);
        // Unavailable rows get a region too, so whoever handles the hit has to check availability.
        tarn_hit_add(TARN_HIT_MENU, i, b.px, b.py, b.px + b.pw, b.py + b.ph);
    }
}

// ---- select ----

static void tarn_fe_text_select(const tarn_fe *fe, tarn_gfx *gfx, int art_present) {
    if (!fe || !gfx) return;
    // With the art present only the captions of the dancers that the art look showed on name
    // plates; a mark lives for the frame that recorded it.
    if (art_present) {
        for (tarn_fe_author_mark &m : g_author_mark)
            if (m.shown) caption(gfx, m.dancer, m.x, m.y);
        // Clearing after drawing means the art look must record its marks before this runs in the
        // same frame.
        memset(g_author_mark, 0, sizeof g_author_mark);
        return;
    }
    const int width = tarn_gfx_width(gfx);
    tarn_sel_intro in;
    tarn_sel_slide slides[2];
    tarn_fe_drawn_select(fe, &in, slides);
    // The header and the body leave at different times: the header is drawn up to confirm step 4,
    // the cards and the list only up to step 3. On entry the header likewise comes one state
    // earlier.
    if (in.state <= 0 || in.confirm_prev > 4) return;
    const char *head = fe->select_mode == 3   ? tarn_label("menu.practice")
                       : fe->select_mode == 4 ? tarn_label("menu.dance_view")
                                              : tarn_label("header.character_full");
    tarn_tpl_header_at(gfx, width, in.band * width / 512, head);
    if (in.state <= 1 || in.confirm_prev > 3) return;

    const int16_t *origin = L("select.origin");
    // The moving edge less its resting place shifts the whole composition. At rest the difference
    // is 0 and x0 is just the column's margin; an edge 20 short of the origin moves everything 20
    // left.
    const int x0 = column_x(gfx) + in.edge[0] - origin[0], y0 = in.edge[1] - origin[1];
    const int16_t *lv = L("tpl_select.left"), *rv = L("tpl_select.right"), *list = L("tpl_select.list");
    const int pitch = std::max(tarn_lay_i("select.row_pitch", 0), 1);
    int rows[TARN_FE_SLOTS];
    // Fills rows with the slot number of each list row. The slot, not the row, is what the cursors
    // hold and what a hit reports.
    const int row_count = tarn_fe_sel_rows(fe, rows);
    const int top_row = std::clamp(fe->top_row, 0, std::max(row_count - 1, 0));
    // The window is cut at the list's end: with 30 rows, a window of 8 and top_row 25, 5 are
    // shown. This also keeps rows[top_row + r] inside the filled part and strip inside its array.
    const int shown = std::clamp(std::min(tarn_fe_sel_shown(fe), row_count - top_row), 0, int(TARN_FE_SLOTS));

    // The composition: two cards and the list of names, each row a strip of a name and a target.
    tarn_ui_box boxes[8 + 3 * TARN_FE_SLOTS];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 8 + 3 * TARN_FE_SLOTS);
    tarn_ui_box comp{};
    comp.key = "select.composition";
    comp.dx = int16_t(x0);
    comp.dy = int16_t(y0);
    comp.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    comp.w = 512;
    comp.h = 256;
    tarn_ui_open(&tree, &comp);
    // v is x, y, width and height within the composition. Floating in the parent makes the box
    // follow the slide without taking part in the row or column flow.
    auto placed = [&](const char *key, const int16_t *v) {
        tarn_ui_box b = box_of(v[2], v[3], key);
        b.floating = TARN_UI_FLOAT_PARENT;
        b.fx = v[0];
        b.fy = v[1];
        return b;
    };
    tarn_ui_box left = placed("select.left", lv), right = placed("select.right", rv);
    tarn_ui_open(&tree, &left);
    const int left_card = leaf_of(&tree, box_of(lv[2], lv[3], "select.card"));
    tarn_ui_close(&tree);
    tarn_ui_open(&tree, &right);
    const int right_card = leaf_of(&tree, box_of(rv[2], rv[3], "select.card"));
    tarn_ui_close(&tree);
    tarn_ui_box lb = placed("select.list", list);
    // The height follows the rows really shown and replaces the layout's own value, so a short
    // list has a short box.
    lb.h = int16_t(shown * pitch);
    lb.dir = TARN_UI_COLUMN;
    tarn_ui_open(&tree, &lb);
    tarn_ui_box names = box_of(list[2], shown * pitch, "select.names");
    names.dir = TARN_UI_COLUMN;
    tarn_ui_open(&tree, &names);
    int strip[TARN_FE_SLOTS];
    for (int r = 0; r < shown; r++) {
        tarn_ui_box row = box_of(list[2], pitch, "select.row");
        tarn_ui_open(&tree, &row);
        tarn_ui_box s = box_of(list[2], std::max(pitch - 2, 1), "select.strip");
        tarn_ui_open(&tree, &s);
        // Two pixels less than the pitch, which leaves a gap between neighbouring strips.
        strip[r] = leaf_of(&tree, box_of(list[2], std::max(pitch - 2, 1), "select.name"));
        tarn_ui_close(&tree);
        tarn_ui_close(&tree);
    }
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) return;

    const int slots = tarn_fe_slot_count();
    // The side now choosing: it sets the ink of the rail and brackets and which cursor the list
    // follows.
    const int side = fe->side_state == 1 ? 1 : 0;
    const uint32_t ink = side_ink(side);
    // The left card: side 0's dancer, the closing shutter over it, its tag, name and costume.
    if (left_card >= 0) {
        const tarn_ui_box &b = tree.boxes[left_card];
        // Without slots cursor0 names no dancer, so a plain framed plate stands in for the card.
        if (slots <= 0)
            frame(gfx, "select.card", -1, b.px, b.py, b.pw, b.ph, plate, yellow, 2);
        else
            card(gfx, fe, fe->cursor0, b, yellow);
        const int body_h = std::max(tarn_lay_i("select.body_h", 0), 1);
        if (in.shutter[0] > 0) {
            // The shutter's progress is scaled from body_h to the card's height: 80 of 160 on a
            // card 100 high covers 50 rows. Its bright edge is drawn only while it is moving;
            // fully closed, it is a plain plate.
            const int h = in.shutter[0] >= body_h ? b.ph : b.ph * in.shutter[0] / body_h;
            tarn_tpl_rect(gfx, b.px, b.py, b.pw, h, plate);
            if (in.shutter[0] < body_h) tarn_tpl_rect(gfx, b.px, b.py + h - 2, b.pw, 2, yellow);
        } else if (slots > 0) {
            // Reached only with the shutter fully open, so the caption does not lie on top of it.
            caption(gfx, tarn_fe_slot_dancer(fe->cursor0), b.px + b.pw - 3, b.py + b.ph - 3);
        }
    }
    const int16_t *tag = L("tpl_select.tag");
    word(gfx, "select.tag", -1, x0 + tag[0], y0 + tag[1], tarn_label("select.tag_1p"), 1, yellow);
    if (slots > 0) {
        const int select_held = (fe->held[0] & TARN_FE_SELECT) && fe->side_state == 0 && in.confirm == 0;
        // Holding select flips the costume rather than forcing B: costume 0 shows A, or B while
        // held; any other costume shows B, or A while held. The flip counts only while side 0 is
        // choosing and has not confirmed.
        const char letter = (fe->costume != 0) != (select_held != 0) ? 'B' : 'A';
        const int16_t *at = L("tpl_select.left_text");
        // Only the two y values are shifted, because card_words adds x0 itself.
        const int16_t shifted[3] = {at[0], int16_t(at[1] + y0), int16_t(at[2] + y0)};
        card_words(gfx, fe, fe->cursor0, x0, shifted, letter);
    }
    // The right card: side 1's dancer in free play or the tutorial once it chooses, else empty.
    const bool second = (fe->free_play || fe->tutorial) && fe->side_state > 0 && slots > 0;
    if (right_card >= 0) {
        const tarn_ui_box &b = tree.boxes[right_card];
        if (second) {
            card(gfx, fe, fe->cursor1, b, red);
            caption(gfx, tarn_fe_slot_dancer(fe->cursor1), b.px + b.pw - 3, b.py + b.ph - 3);
            // x0 is taken off because card_words adds it back, which centres the name under the
            // box; its y comes from the solved box and needs no shift. The third value is unused,
            // since no letter is passed.
            const int16_t at[3] = {int16_t(b.px - x0 + b.pw / 2), int16_t(b.py + b.ph + 4), 0};
            card_words(gfx, fe, fe->cursor1, x0, at, 0);
        } else {
            frame(gfx, "select.card", -1, b.px, b.py, b.pw, b.ph, plate, blue, 1);
        }
    }
    const int16_t *mode_at = L("tpl_select.right_text");
    const char *mode_line = fe->select_mode == 3   ? (fe->tutorial ? tarn_text("tpl.tutorial") : tarn_label("menu.practice"))
                            : fe->select_mode == 1 ? (fe->free_play ? tarn_text("tpl.free_play") : tarn_text("tpl.story_mode"))
                                                   : nullptr;
    // The mode hint uses the space of the right card, so it goes once side 1's dancer stands
    // there. Modes other than 1 and 3 have no line.
    if (mode_line && !second) {
        word_centred(gfx, "select.mode", -1, x0 + mode_at[0], y0 + mode_at[1], mode_line, 1, yellow, 0);
        word_centred(gfx, "select.mode_keys", -1, x0 + mode_at[0], y0 + mode_at[2], tarn_text("tpl.l1_r1_mode"), 1,
                     dim, 0);
    }

    // The list: the rail, a plate per shown row, the cursor's brackets, the scroll marks.
    if (row_count <= 0) {
        word_centred(gfx, "select.empty", -1, x0 + list[0] + list[2] / 2, y0 + list[1], tarn_text("tpl.no_dancers"),
                     2, dim, 0);
        return;
    }
    const int16_t *rail = L("tpl_select.rail");
    const int rail_x = x0 + rail[0];
    tarn_tpl_rect(gfx, rail_x, y0 + rail[1], std::max<int>(rail[2], 1), rail[3], ink);
    const int active = side ? fe->cursor1 : fe->cursor0;
    for (int r = 0; r < shown; r++) {
        if (strip[r] < 0) continue;
        const tarn_ui_box &b = tree.boxes[strip[r]];
        const int slot = rows[top_row + r];
        const int open = tarn_fe_slot_open(fe, slot);
        frame(gfx, "select.strip", r, b.px, b.py, b.pw, b.ph, slot == active ? plate_hi : plate, plate, 0);
        const uint32_t text_ink = slot == active ? ink : open ? light : dim;
        word(gfx, "select.row_name", r, b.px + 6, b.py + (b.ph - 7) / 2,
             open ? tarn_fe_dancer_name(tarn_fe_slot_dancer(slot)) : "?????", 1, text_ink);
        if (slot == active) brackets(gfx, b, ink, rail_x);
        tarn_hit_add(TARN_HIT_SELECT, slot, b.px, b.py, b.px + b.pw, b.py + b.ph);
    }
    const int16_t *marks = L("tpl_select.marks");
    // Each mark shows that rows are hidden that way: top row 5 with 8 shown of 20 gives both, as 5
    // > 0 and 13 < 20.
    if (top_row > 0) word_centred(gfx, "select.up", -1, x0 + marks[0], y0 + marks[1], "^", 1, ink, 0);
    if (top_row + shown < row_count) word_centred(gfx, "select.down", -1, x0 + marks[0], y0 + marks[2], "v", 1, ink, 0);
}

// ---- versus ----

static void tarn_fe_text_versus(const tarn_fe *fe, tarn_gfx *gfx) {
    if (!fe || !gfx) return;
    const int width = tarn_gfx_width(gfx);
    tarn_vs_intro in;
    tarn_fe_drawn_vs(fe, &in);
    tarn_tpl_header_at(gfx, width, in.header * width / 512, tarn_label("header.versus"));

    const int x0 = column_x(gfx);
    const int count = tarn_fe_vs_cell_count();
    // Rounds up: 14 cells make one page, 15 make two. With no cells it is 0, and the page below is
    // still held at 0.
    const int pages = (count + 13) / 14;
    const int page = std::clamp(fe->page, 0, std::max(pages - 1, 0));
    // Cells on the shown page: 20 in all leaves 6 on page 1. Every later loop over cells stops
    // here, so index stays below count.
    const int on_page = std::clamp(count - page * 14, 0, 14);
    const int16_t *cell = L("versus.cell"), *cell_x = L("versus.cell_x"), *cell_y = L("tpl_versus.cell_y");
    const int16_t *players = L("tpl_versus.players"), *stage = L("tpl_versus.stage");
    const int cw = std::max<int>(cell[0], 1), ch = std::max<int>(cell[1], 1);

    // 34 boxes at most: the composition, two rows of cells, two for each of 14 cells, two player
    // panels and the stage.
    tarn_ui_box boxes[8 + 2 * 14 + 2];
    tarn_ui_tree tree;
    tarn_ui_tree_begin(&tree, boxes, 8 + 2 * 14 + 2);
    tarn_ui_box comp{};
    comp.key = "versus.composition";
    comp.dx = int16_t(x0);
    comp.size = tarn_ui_sizes(TARN_UI_FIXED, TARN_UI_FIXED);
    comp.w = 512;
    comp.h = 256;
    tarn_ui_open(&tree, &comp);
    int cells[14];
    for (int r = 0; r < 2; r++) {
        tarn_ui_box line = box_of(7 * cell_x[1], ch, "versus.cells");
        line.floating = TARN_UI_FLOAT_PARENT;
        line.fx = cell_x[0];
        line.fy = cell_y[r];
        tarn_ui_open(&tree, &line);
        for (int c = 0; c < 7; c++) {
            const int k = r * 7 + c;
            // Set before the skip, so a place beyond the last cell stays marked as having no box.
            cells[k] = -1;
            if (k >= on_page) continue;
            tarn_ui_box b = box_of(cw, ch, "versus.cell");
            b.floating = TARN_UI_FLOAT_PARENT;
            b.fx = int16_t(c * cell_x[1]);
            tarn_ui_open(&tree, &b);
            cells[k] = leaf_of(&tree, box_of(cw, ch, "versus.target"));
            tarn_ui_close(&tree);
        }
        tarn_ui_close(&tree);
    }
    int player_box[2];
    for (int s = 0; s < 2; s++) {
        tarn_ui_box b = box_of(players[2], players[3], "versus.player");
        b.floating = TARN_UI_FLOAT_PARENT;
        b.fx = int16_t(s ? players[4] : players[0]);
        b.fy = players[1];
        player_box[s] = tarn_ui_leaf(&tree, &b);
    }
    tarn_ui_box sb = box_of(stage[2], stage[3], "versus.stage");
    sb.floating = TARN_UI_FLOAT_PARENT;
    sb.fx = stage[0];
    sb.fy = stage[1];
    const int stage_box = tarn_ui_leaf(&tree, &sb);
    tarn_ui_close(&tree);
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) return;

    const int both = tarn_lay_i("tpl_versus.cell_both", 0);
    const int16_t *text_at = L("versus.cell_text"), *tags = L("tpl_versus.cell_tags");
    for (int k = 0; k < on_page; k++) {
        if (cells[k] < 0) continue;
        const tarn_ui_box &b = tree.boxes[cells[k]];
        const int index = page * 14 + k;
        const int open = tarn_fe_vs_cell_open(fe, index);
        const bool on[2] = {fe->cell[0] == index && !fe->backed_out[0], fe->cell[1] == index && !fe->backed_out[1]};
        const uint32_t fill = open ? plate : plate_dark;
        if (on[0] && on[1]) {
            // The frames are filled, so the order matters: the larger red one goes first and the
            // yellow one on top of it, leaving a red rim of both pixels. Drawn the other way
            // round, red would cover yellow.
            frame(gfx, "versus.cell", k, b.px - both, b.py - both, b.pw + 2 * both, b.ph + 2 * both, fill, red, 2);
            frame(gfx, "versus.cell", k, b.px, b.py, b.pw, b.ph, fill, yellow, 2);
        } else if (on[0] || on[1]) {
            frame(gfx, "versus.cell", k, b.px, b.py, b.pw, b.ph, fill, side_ink(on[1] ? 1 : 0), 2);
        } else {
            frame(gfx, "versus.cell", k, b.px, b.py, b.pw, b.ph, fill, blue, 1);
        }
        // A closed cell hides its dancer behind "?". The limit keeps a long code one pixel inside
        // the frame on each side.
        word_centred(gfx, "versus.code", k, b.px + b.pw / 2, b.py + text_at[1],
                     open ? dancer_code(tarn_fe_vs_cell_dancer(index)) : "?", 1, open ? light : dim, b.pw - 2);
        for (int s = 0; s < 2; s++) {
            if (!on[s]) continue;
            char t[24];
            snprintf(t, sizeof t, "%s%s", tarn_label(s ? "versus.tag_p2" : "versus.tag_p1"), fe->vs_state[s] >= 1 ? "OK" : "");
            // Side 0's tag at the cell's left, side 1's at its right, so both fit on one cell.
            const int tx = s ? b.px + b.pw - tags[0] - tarn_tpl_text_width(t, 1) : b.px + tags[0];
            word(gfx, "versus.tag", k, tx, b.py + tags[1], t, 1, side_ink(s));
        }
        // The region carries the index over all pages, so the handler does not need to know which
        // page was shown.
        tarn_hit_add(TARN_HIT_VERSUS, index, b.px, b.py, b.px + b.pw, b.py + b.ph);
    }
    if (pages > 1) {
        char pager[32];
        snprintf(pager, sizeof pager, "< %d / %d >", page + 1, pages);
        const int16_t *at = L("tpl_versus.pager");
        word_centred(gfx, "versus.pager", -1, x0 + at[0], at[1], pager, 1, dim, 0);
    }
    const int16_t *pt = L("tpl_versus.player_text");
    for (int s = 0; s < 2; s++) {
        if (player_box[s] < 0) continue;
        const tarn_ui_box &b = tree.boxes[player_box[s]];
        // The frame thickens once the side has chosen its dancer, when vs_state reaches 1.
        frame(gfx, "versus.player", s, b.px, b.py, b.pw, b.ph, plate, side_ink(s), fe->vs_state[s] >= 1 ? 2 : 1);
        if (fe->backed_out[s])
            word(gfx, "versus.player_text", s, b.px + pt[0], b.py + pt[1], tarn_text("tpl.leave"), 2, dim);
        else if (count > 0)
            word_centred(gfx, "versus.player_text", s, b.px + b.pw / 2, b.py + pt[1],
                         tarn_fe_dancer_name(tarn_fe_vs_cell_dancer(fe->cell[s])), 2, light, b.pw - 12);
    }
    if (stage_box >= 0) {
        const tarn_ui_box &b = tree.boxes[stage_box];
        const int chooser = fe->stage_chooser;
        const int id = tarn_fe_vs_stage_id(fe->stage);
        const tarn_content *c = tarn_content_get();
        const char *name = tarn_text("tpl.no_stage");
        // The id is checked against the 21 entries read here before it is used as an index. The
        // stage's name is preferred, then its code; with neither, the no-stage text stays.
        if (c && id >= 0 && id < 21 && (c->stages[id].name[0] || c->stages[id].code[0]))
            name = c->stages[id].name[0] ? c->stages[id].name : c->stages[id].code;
        if (chooser >= 0)
            frame(gfx, "versus.stage", -1, b.px, b.py, b.pw, b.ph, plate, side_ink(chooser), 2);
        else
            frame(gfx, "versus.stage", -1, b.px, b.py, b.pw, b.ph, plate, blue, 1);
        // Only side 0's turn at choosing the stage takes swipes; when side 1 chooses, the panel is
        // framed in its ink but has no region.
        if (chooser == 0 && fe->vs_state[0] == 1 && !fe->backed_out[0])
            tarn_hit_add(TARN_HIT_SWIPE, 0, b.px, b.py, b.px + b.pw, b.py + b.ph);
        const int16_t *st = L("tpl_versus.stage_text");
        const int cx = b.px + b.pw / 2;
        word_centred(gfx, "versus.stage_label", -1, cx, b.py + st[0], tarn_text("tpl.stage"), 1, dim, 0);
        word_centred(gfx, "versus.stage_name", -1, cx, b.py + st[1], name, 2, light,
                     tarn_lay_i("tpl_versus.stage_name_w", 0));
        // The hint appears for either side, but only while the one choosing is in state 1.
        if (chooser >= 0 && fe->vs_state[chooser] == 1)
            word_centred(gfx, "versus.stage_keys", -1, cx, b.py + st[2], tarn_text("tpl.left_right"), 1, yellow, 0);
    }
}

// Chooses the screen by fe->mode. Where the art look is present it draws the title, menu and
// versus screens itself, so only the select screen is still called, for its captions. An unknown
// mode draws nothing.
void tarn_fe_draw_text(const tarn_fe *fe, tarn_gfx *gfx, int art_present) {
    if (!fe || !gfx) return;
    switch (fe->mode) {
    case 0:
        if (!art_present) tarn_fe_text_title(fe, gfx);
        break;
    case 1:
        if (!art_present) tarn_fe_text_menu(fe, gfx);
        break;
    case 2: tarn_fe_text_select(fe, gfx, art_present); break;
    case 3:
        if (!art_present) tarn_fe_text_versus(fe, gfx);
        break;
    default: break;
    }
}

// ---- wait screen, noise band, picture ----

void draw_noise_wide(tarn_texture_id texture, tarn_gfx *gfx, int width, int x, int y, int height, int u, int v,
                     int palette) {
    if (!texture || !gfx || height < 1) return;
    // A margin of 1 or more means a wide screen, and the noise then starts at 0 and fills the
    // width: x 64 at 640 covers 0 to 640. Otherwise it covers just the 512-unit composition from
    // x, even where that starts left of the screen.
    const int from = x < 1 ? x : 0, span = x < 1 ? 512 : width;
    for (int dy = 0; dy < height;) {
        // The band is cut at the edges of the 128-pixel tile, so no quad needs the texture to
        // wrap. The double remainder turns negative offsets positive: v -5 gives tv 123, and a
        // height of 256 is drawn as strips of 5, 128 and 123 rows. Each piece is at least 1 high
        // and wide, so both loops end.
        const int tv = ((v + dy) % 128 + 128) % 128, h = std::min(128 - tv, height - dy);
        for (int dx = 0; dx < span;) {
            const int tu = ((u + from + dx) % 128 + 128) % 128, w = std::min(128 - tu, span - dx);
            tarn_poly p{};
            p.tex = texture;
            p.palette = uint32_t(std::max(palette, 0));
            // Corners run clockwise from the upper left; the v values below must keep the same
            // order.
            const float us[4] = {float(tu), float(tu + w), float(tu + w), float(tu)};
            const float vs[4] = {float(tv), float(tv), float(tv + h), float(tv + h)};
            for (int k = 0; k < 4; k++) {
                p.u[k] = us[k];
                p.v[k] = vs[k];
                p.r[k] = p.g[k] = p.b[k] = uint8_t(std::clamp(fe_shade, 0, 255));
            }
            fe_rect_submit(gfx, &p, float(from + dx), float(y + dy), float(from + dx + w), float(y + dy + h), fe_depth);
            dx += w;
        }
        dy += h;
    }
}

void tarn_fe_draw_wait(const tarn_fe_art *art, tarn_gfx *gfx, const tarn_ascifont *font, uint32_t tick,
                       const char *message) {
    if (!gfx) return;
    const int width = tarn_gfx_width(gfx), top = tarn_gfx_view_top(gfx), bottom = tarn_gfx_view_bottom(gfx);
    // Fills the visible height, which may be more than the 256 rows the noise covers, so no old
    // picture shows around it.
    fill_blend(gfx, 0, top, width, bottom - top, 0x000000, 0);
    // The offsets jump with each tick, and the masks keep them inside one tile: tick 3 gives 111,
    // so u is 110 and v is 128 - 111 = 17. The arithmetic is unsigned, so a large tick wraps
    // without a break in the pattern. The palette row changes every second tick.
    if (art && art->menu_noise)
        draw_noise_wide(art->menu_noise, gfx, width, column_x(gfx), 0, std::min(bottom - top, 256),
                        int((37 * tick) & 0x7E), int((0u - 37 * tick) & 0x7F), int((tick / 2) % 2));
    // The message is optional: without a ready font or a text, the screen is complete with the
    // background alone.
    if (!font || !tarn_ascifont_ready(font) || !message || !message[0]) return;
    const int16_t *win = L("pause.window"), *rows = L("pause.rows");
    // The window grows with the message, by 4 + win[1] pixels on each side, and stays centred on
    // the composition's middle at 256.
    const int w = tarn_ascifont_width(message, 2) + 8 + 2 * win[1];
    const int h = rows[0] + tarn_lay_i("pause.prompt", 0);
    const int ox = column_x(gfx);
    fill_blend(gfx, ox + 256 - w / 2, win[0], w, h, 0xC4C4C4, 2);
    tarn_ascifont_draw(font, gfx, 0, 0, ox + 256 - tarn_ascifont_width(message, 2) / 2, rows[1], message, 2, 0);
}

void tarn_fe_draw_picture(tarn_gfx *gfx, tarn_texture_id texture, int palette_row, int height) {
    if (!gfx || !texture) return;
    const int16_t *f = L("picture.frame");
    // At most 256 rows are shown and centred: a height of 224 starts at y 16. A taller picture is
    // cut at the bottom, not shrunk, because th below uses the same h.
    const int h = std::min(height, 256), x = column_x(gfx) + f[0];
    const int y = (256 - h) / 2;
    tarn_texture *t = tarn_gfx_texture(gfx, texture);
    // The texture's whole width is stretched over the frame's f[1] pixels. When its record cannot
    // be found, the frame's width is used, which means no stretching.
    const float tw = t ? float(t->width) : float(f[1]), th = float(h);
    tarn_poly p{};
    p.tex = texture;
    p.palette = uint32_t(std::max(palette_row, 0));
    const float us[4] = {0, tw, tw, 0}, vs[4] = {0, 0, th, th};
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        // A fixed 128, the same full shade the noise uses, so the picture does not follow fe_shade
        // as the noise band does.
        p.r[k] = p.g[k] = p.b[k] = 128;
    }
    fe_rect_submit(gfx, &p, float(x), float(y), float(x + f[1]), float(y + h), fe_depth);
}
