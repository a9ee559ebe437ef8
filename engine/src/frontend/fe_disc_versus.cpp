// The versus grid in the disc-art look: the noise background, two columns of stage names on
// black panels, the stage picture, the 14 dancer cells of the shown page, both sides' cursors and
// tags, the header band with its heading and the exit bar with the sides that backed out, placed
// by a layout tree moved by the versus intro; on wide screens the moving parts enter from beyond
// the screen's edges. The only state kept is the cache of custom stages' select pictures, decoded
// once a run for each stage id (a failure too is remembered), belonging to one renderer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/action_bar.h"
#include "ui/ascii_font.h"
#include "ui/fe_art.h"
#include "frontend/fe_disc.h"
#include "frontend/fe_disc_draw.h"
#include "frontend/fe_text.h"
#include "ui/hit_regions.h"
#include "render/uploads.h"
#include "game/edition.h"
#include "game/fe.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/custom_stages.h"
#include "script/layout.h"
#include "script/pages.h"
#include "util/core.h"

namespace {

// This is also the bound on stage ids that can have a cached picture: custom_picture turns away an
// id outside 0..63 before it indexes the array.
enum { CUSTOM_PICS = 64 };

// A custom select picture is an ordinary PNG or JPEG; anything larger than this is not one.
constexpr uint64_t custom_pic_max = 16ull << 20;

// tried tells two empty states apart: tex 0 with tried 0 means no attempt yet, tex 0 with tried 1
// a remembered failure. w and h are the picture's own pixel size, needed as texture coordinates
// when it is stretched to the layout's size.
struct custom_pic {
    tarn_texture_id tex;
    uint8_t tried;
    uint32_t w, h;
};
custom_pic g_custom_pic[CUSTOM_PICS];
uint64_t g_custom_pic_gfx = 0;  // the renderer the cached textures belong to

bool japanese() {
    const tarn_edition *e = tarn_edition_get();
    return e && e->japanese == 1;
}

const char *dancer_name(int dancer) { return tarn_fe_dancer_name(dancer); }

// A stage's name in the names column and on a stage without a picture: its home dancer's name,
// else the stage's own code.
const char *stage_label(int id) {
    const int dancer = tarn_stage_dancer(id);
    if (dancer >= 0) return dancer_name(dancer);
    const char *code = tarn_stage_code(id);
    return code ? code : "";
}

// The versus stage whose art index is a, open; -1 for none.
int stage_of_art(const tarn_fe *fe, int a) {
    // A closed stage counts as absent, so callers get -1 both for an art index no stage uses and
    // for one not open yet. The first open match wins.
    for (int i = 0; i < tarn_fe_vs_stage_count(); i++)
        if (tarn_fe_vs_stage_art(i) == a && tarn_fe_vs_stage_open(fe, i)) return i;
    return -1;
}

// Art index of a versus cell to its picture.
constexpr int8_t cell_entry[14] = {10, 0, 1, 2, 3, 4, 11, 12, 5, 6, 7, 8, 9, 13};

// The wide screen's entry scaling of a moving value f resting at e, h its travel from the side it
// comes from.
int entry(int f, int e, int h, int width, int x0) {
    // A narrow screen, a value at rest and a value not on its entry side (callers pass h 0) keep
    // f, so the division below cannot meet a zero h.
    if (width < 514 || f == e || h < 1) return f;
    // The distance from rest is stretched so that the start lies x0 further out while the resting
    // place stays put. With e 100, h 200 and x0 64, f -100 becomes 100 - 200 * 264 / 200 = -164, f
    // 0 becomes -32, and f 100 stays 100. The product is taken in 64 bits.
    return e + int(int64_t(f - e) * (h + x0) / h);
}

// Text in the disc font squeezed to max_width, centred on cx.
void squeezed(const tarn_fe_art *art, tarn_gfx *gfx, const char *text, int cx, int y, int size, int max_width,
              int colour, int *left, int *width) {
    // Text is only ever narrowed, not widened: 120 pixels into a max_width of 90 gives a scale of
    // 0.75 and a start at cx - 45. An empty text has tw 0 and takes scale 1, which avoids dividing
    // by zero.
    const int tw = tarn_ascifont_width(text, size), dw = std::min(tw, std::max(max_width, 0));
    // The ASCII font takes depth and shade from globals, so both are saved, set from the front
    // end's current values for this one draw and put back afterwards; otherwise later font text
    // would inherit them.
    const uint16_t depth = tarn_ascifont_depth;
    const uint8_t shade = tarn_ascifont_shade;
    tarn_ascifont_depth = uint16_t(fe_depth);
    tarn_ascifont_shade = uint8_t(std::clamp(fe_shade, 0, 255));
    tarn_ascifont_draw_sx(&art->ascii, gfx, 0, 0, cx - dw / 2, y, text, size, tw > 0 ? float(dw) / float(tw) : 1.0f,
                          colour);
    tarn_ascifont_depth = depth;
    tarn_ascifont_shade = shade;
    if (left) *left = cx - dw / 2;
    if (width) *width = dw;
}

// A frame of 2-pixel bars around [x, x + w) over rows top..bottom.
void bars(tarn_gfx *gfx, int x, int w, int top, int bottom, uint32_t rgb, bool shaded) {
    auto put = [&](int bx, int by, int bw, int bh) {
        if (shaded)
            fill_blend(gfx, bx, by, bw, bh, rgb, 0);
        else
            solid(gfx, bx, by, bw, bh, rgb);
    };
    // bottom is inclusive: with top 10 and bottom 49 the side bars are 40 rows high and the lower
    // bar covers rows 48 and 49. The side bars stand outside the span and the horizontal ones
    // between them, so the corners are not blended twice.
    put(x - 2, top, 2, bottom - top + 1);
    put(x + w, top, 2, bottom - top + 1);
    put(x, top, w, 2);
    put(x, bottom - 1, w, 2);
}

// The custom stage's select picture, decoded once a run for its id.
const custom_pic *custom_picture(tarn_gfx *gfx, int id) {
    if (id < 0 || id >= CUSTOM_PICS) return nullptr;
    // Texture ids mean something only to the renderer that made them. When the serial changes the
    // whole cache is zeroed, tried included, so each picture, earlier failures too, is attempted
    // again on its next use.
    if (g_custom_pic_gfx != tarn_gfx_serial(gfx)) {
        memset(g_custom_pic, 0, sizeof g_custom_pic);
        g_custom_pic_gfx = tarn_gfx_serial(gfx);
    }
    custom_pic &c = g_custom_pic[id];
    if (!c.tried) {
        // Set before the attempt, so every way out below counts as the one try; a bad file is then
        // neither read nor logged again on each frame.
        c.tried = 1;
        const char *code = tarn_stage_code(id);
        static tarn_custom_stage def;
        // A stage without a code, a custom record or a select_image ends here with tex 0 and no
        // log line; only a named file that fails is reported.
        if (code && code[0] && tarn_custom_stage_get(code, &def) && def.select_image[0]) {
            tarn_blob blob{};
            char why[128];
            if (blob_read_file_max(&blob, def.select_image, custom_pic_max, why, sizeof why) == 1)
                c.tex = tarn_upload_image(gfx, reinterpret_cast<const uint8_t *>(blob.data), size_t(blob.length), &c.w,
                                          &c.h);
            // The upload reads the blob's bytes, so the blob is freed after it, and on the failed
            // read's path as well.
            blob_free(&blob);
            if (!c.tex)
                tarn_log_at(TARN_LOG_ERROR, "stage %s: select_image %s is not a readable PNG or JPEG\n", code,
                            def.select_image);
        }
    }
    return c.tex ? &c : nullptr;
}

// The exit bar's 3 x 5 letters: "P", "1" and "2" (4 the left column, 2 the middle, 1 the right).
constexpr uint8_t exit_glyphs[3][5] = {{7, 5, 7, 4, 4}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}};

// Each set bit becomes a 2 x 2 block, so a mark is 6 pixels wide and 10 high. The mask 4 >> c
// walks from the left column: the second row of "P" is 5, binary 101, which fills columns 0 and 2
// and leaves the middle open.
void exit_mark(tarn_gfx *gfx, int x, int y, int glyph, uint32_t rgb) {
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 3; c++)
            if (exit_glyphs[glyph][r] & (4 >> c)) fill_blend(gfx, x + 2 * c, y + 2 * r, 2, 2, rgb, 0);
}

// Indexes into the layout's box array, not positions: px and py of those boxes are read after the
// tree has run. A tag index of -1 means that tag was not placed, and heads tells how many entries
// of head are filled.
struct vs_nodes {
    int column[2], panel[2], name[2][5];
    int stage, stage_tag[2];
    int cell[14], cell_tag[2];
    int header, head[28];
    int heads;
};

}  // namespace

// Works in two passes: the intro's values are turned into a box tree, then the solved boxes are
// painted from back to front, each layer only in its range of intro states. fe_shade is replaced
// for the whole call, so every return has to restore it.
void draw_versus_art(const tarn_fe *fe, const tarn_fe_art *art, tarn_gfx *gfx, int width) {
    tarn_vs_intro in;
    tarn_fe_drawn_vs(fe, &in);
    // x0 is the margin beside the 512-unit composition, 64 at width 640, and negative on a
    // narrower screen. P is the index of the shown page's first cell, so page 1 starts at 14.
    const int st = in.prev_state, x0 = (width - 512) / 2, P = fe->page * 14, b = in.bob;
    const int saved_shade = fe_shade;
    fe_shade = tarn_sin(in.leave_fade + 1024) >> 5;

    int tag[2];
    for (int s = 0; s < 2; s++) {
        const int cell = fe->cell[s] - P;
        // Codes where a side's tag goes: -2 nowhere, -1 on the stage picture, 0..13 on that cell
        // of the shown page. Having backed out outranks choosing the stage. A side on cell 17 gets
        // 3 while page 1 is shown and -2 while page 0 is.
        tag[s] = fe->backed_out[s] ? -2 : fe->stage_chooser == s ? -1 : cell >= 0 && cell < 14 ? cell : -2;
    }
    const int16_t *start = fe_lay("vs_intro.start"), *names_x = fe_lay("versus.names_x");
    const int16_t *panel = fe_lay("versus.panel"), *names = fe_lay("versus.names");
    const int pitch = fe_lay("versus.name_pitch")[0], name_h = fe_lay("versus.name_h")[0];
    const int16_t *pic = fe_lay("versus.stage_pic"), *cell_x = fe_lay("versus.cell_x"), *cell_y = fe_lay("versus.cell_y");
    const int16_t *cell = fe_lay("versus.cell");
    const int label_dy = fe_lay("header.label_dy")[0];
    int head_n = 0;
    const int16_t *head = fe_lay_n("versus.head", &head_n);

    // The worst case is 62 boxes: 2 left open by the composition, 14 for the two name columns, 1
    // for the stage, 14 cells, at most one tag per side, 1 header and 28 heading pieces. Raise
    // this when adding boxes.
    enum { capacity = 64 };
    tarn_ui_box boxes[capacity];
    tarn_ui_tree tree;
    vs_nodes n{};
    fe_open_composition(&tree, boxes, capacity, "versus", "versus.composition", in.shake_x, in.shake_y);
    for (int side = 1; side >= 0; side--) {
        const int rest = names_x[side], f = in.names_x[side];
        // The travel is measured only on the side the column enters from, side 0 from the left and
        // side 1 from the right. On the other side of the rest h is 0, and entry leaves the value
        // unscaled.
        const int h = side == 0 ? (f < rest ? rest - start[1] : 0) : (f > rest ? start[2] - rest : 0);
        const int x = entry(f, rest, h, width, x0) + (side == 0 ? -2 * b : 2 * b);
        tarn_ui_box col = fe_overlay(0, 0, x, fe_lay("versus.names_y")[0], "versus.names");
        n.column[side] = tarn_ui_open(&tree, &col);
        tarn_ui_box pb = fe_overlay(panel[2], panel[3], panel[0], panel[1], "versus.panel");
        n.panel[side] = tarn_ui_leaf(&tree, &pb);
        for (int k = 0; k < 5; k++) {
            // Four values per name, five names per side: x, the strip's u and v in the sheet, and
            // its width. Side 1's third name starts at 20 + 8 = 28.
            const int16_t *row = names + 20 * side + 4 * k;
            tarn_ui_box nb = fe_overlay(row[3], name_h, row[0], k * pitch, "versus.name");
            n.name[side][k] = tarn_ui_leaf(&tree, &nb);
        }
        tarn_ui_close(&tree);
    }
    const int16_t *tag_stage = fe_lay("versus.tag_stage");
    tarn_ui_box sb = fe_overlay(pic[0], pic[1], fe_lay("versus.stage")[0], in.stage_x + b, "versus.stage");
    n.stage = tarn_ui_open(&tree, &sb);
    n.stage_tag[0] = n.stage_tag[1] = -1;
    for (int side = 0; side < 2; side++)
        if (tag[side] == -1) {
            tarn_ui_box tb = fe_overlay(0, 0, tag_stage[side], tag_stage[2], "versus.tag");
            n.stage_tag[side] = tarn_ui_leaf(&tree, &tb);
        }
    tarn_ui_close(&tree);
    // Testing only tag[0] against 0 is enough, since the two are equal, and it keeps two absent
    // tags (-2 and -2) from counting as a shared cell.
    const bool same = tag[0] >= 0 && tag[0] == tag[1];
    const int16_t *tag_cell = fe_lay(same ? "versus.tag_same" : "versus.tag_cell");
    n.cell_tag[0] = n.cell_tag[1] = -1;
    for (int k = 0; k < 14; k++) {
        const int c = k % 7, row = k / 7, rest = cell_x[0] + c * cell_x[1], f = in.cell_x[k];
        const int h = f < rest ? rest - start[4] : f > rest ? start[5] - rest : 0;
        // The bob moves every cell by its own multiple: the top row by -7 to -1 times b, the
        // bottom row by 1 to 7 times b. With b 2, cell 0 shifts 14 pixels left and cell 13 shifts
        // 14 right.
        const int x = entry(f, rest, h, width, x0) + (row == 0 ? (k - 7) * b : (k - 6) * b);
        tarn_ui_box cb = fe_overlay(cell[0], cell[1], x, cell_y[row], "versus.cell");
        n.cell[k] = tarn_ui_open(&tree, &cb);
        for (int side = 0; side < 2; side++)
            if (tag[side] == k) {
                tarn_ui_box tb = fe_overlay(0, 0, tag_cell[side], tag_cell[2] + (same && side == 1 ? 1 : 0), "versus.tag");
                n.cell_tag[side] = tarn_ui_leaf(&tree, &tb);
            }
        tarn_ui_close(&tree);
    }
    int hx = in.header;
    // The header rests at 0, so scaling the value alone is enough. With start[0] 512 and width
    // 640, 512 becomes 640 and 256 becomes 320.
    if (width >= 514 && start[0] >= 1) hx = int(int64_t(hx) * (start[0] + 2 * x0) / start[0]);
    tarn_ui_box hb = fe_overlay(0, 0, hx + 2 * b, fe_lay("versus.header_dy")[0], "versus.header");
    n.header = tarn_ui_open(&tree, &hb);
    // A heading piece is five values: x, u, v, width and height. The division drops an incomplete
    // last piece (33 values give 6), and the cap is the size of the head array.
    n.heads = std::min(head_n / 5, 28);
    for (int g = 0; g < n.heads; g++) {
        const int16_t *p = head + 5 * g;
        // The piece's own height is subtracted, so pieces of different heights all end at label_dy
        // + 18 and stand on one line.
        tarn_ui_box lb = fe_overlay(p[3], p[4], p[0], label_dy - p[4] + 18, "versus.head");
        n.head[g] = tarn_ui_leaf(&tree, &lb);
    }
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    tarn_ui_close(&tree);
    if (!tarn_ui_tree_run(&tree, 0, 0, width, 256)) {
        fe_shade = saved_shade;
        return;
    }

    // 1. The noise: whole, then a band closing on the middle line, then a line shrinking away.
    const tarn_texture_id noise = art->vs_noise;
    // The shade is swapped around the noise alone, so the leaving fade held in fe_shade dims the
    // other layers but not this one.
    if (st < 10) {
        const int s = fe_shade;
        fe_shade = st == 0 ? in.glow : 128;
        draw_noise_wide(noise, gfx, width, x0, 0, 256, in.noise[0], in.noise[1], in.parity);
        fe_shade = s;
    } else if (st == 10) {
        // h is the band's height less one, kept centred: 255 gives rows 0 to 255, 101 gives top 77
        // and 102 rows, and 0 leaves the single row 127. That row is where the next state draws
        // its line.
        const int a = in.fade_copy, h = tarn_sin(a + 1024) * 255 >> 12;
        const int s = fe_shade;
        fe_shade = 128 + (tarn_sin(a) * 127 >> 12);
        draw_noise_wide(noise, gfx, width, x0, (255 - h) >> 1, h + 1, in.noise[0], in.noise[1], in.parity);
        fe_shade = s;
    } else if (st == 11) {
        // The width is worked out for 512 units and then scaled up on wide screens, so the line
        // spans those too; it does not drop below one pixel.
        int w = (tarn_sin(in.fade_copy + 1024) >> 3) + 1;
        if (width >= 514) w = int(int64_t(w) * width / 512);
        w = std::max(w, 1);
        noise_tiles(gfx, noise, (width - w) >> 1, 127, w, 1, in.noise[0], in.noise[1] & 127, in.parity, 255);
    }
    // From state 10 on only the noise is left, so the function ends here with the caller's shade
    // back.
    if (st >= 10) {
        fe_shade = saved_shade;
        return;
    }

    // Brings the shade, 128 being full, to a colour byte: 128 gives 255 and 64 gives 127. The
    // columns' frames are plain colours, so their fade has to be worked into the colour itself.
    const int blue = std::clamp(fe_shade * 255 / 128, 0, 255);
    const uint32_t frame_rgb = uint32_t(tarn_fe_vs_stage_frame_rgb(fe));
    const bool side0_stage = fe->vs_state[0] == 1 && !fe->backed_out[0];
    // 2. The names columns, side 1's first.
    if (st >= 3 && st <= 8)
        for (int side = 1; side >= 0; side--) {
            const int cx = boxes[n.column[side]].px, cy = boxes[n.column[side]].py;
            const tarn_ui_box &pl = boxes[n.panel[side]];
            solid(gfx, pl.px, pl.py, pl.pw, pl.ph, 0);
            bars(gfx, pl.px, pl.pw, cy + panel[4], cy + panel[5], uint32_t(blue), false);
            for (int k = 4; k >= 0; k--) {
                const int16_t *row = names + 20 * side + 4 * k;
                // The half flag is shared by everything drawn through tarn_fe_ds, so it is changed
                // for this strip only and then put back.
                const uint8_t half = tarn_fe_ds.half;
                if (japanese()) tarn_fe_ds.half = 1;
                sprite_uvs_th(gfx, art->vs_sheet, 0, boxes[n.name[side][k]].px, boxes[n.name[side][k]].py, row[1], row[2],
                              row[3], name_h, name_h, 0, 128);
                tarn_fe_ds.half = half;
            }
            const int16_t *extra = fe_lay("versus.name_extra");
            // Art indexes 0..4 are the left column's strips and 5..9 the right one's; 10 and 11
            // are a sixth row under each, written as text. ex and ew bring back where that text
            // landed, for the mark below.
            const int sixth = stage_of_art(fe, 10 + side);
            int ex = 0, ew = 0;
            if (sixth >= 0)
                squeezed(art, gfx, stage_label(tarn_fe_vs_stage_id(sixth)), cx + extra[0], cy + 5 * pitch, 2, extra[1],
                         0, &ex, &ew);
            const int a = tarn_fe_vs_stage_art(fe->stage);
            if (fe->stage_chooser >= 0 && a >= 0) {
                int row = -1, x = 0, w = 0;
                // Finds the row of the chosen stage in this column. Art index 7 is row 2 of side 1
                // and gives no row for side 0; 11 is side 1's sixth row.
                if (a >= 5 * side && a < 5 * side + 5) {
                    row = a - 5 * side;
                    x = names[20 * side + 4 * row];
                    w = names[20 * side + 4 * row + 3];
                } else if (a == 10 + side) {
                    row = 5;
                    // Made relative to the column because X below adds cx again, as it must for
                    // the strips' layout values.
                    x = ex - cx;
                    w = ew;
                }
                if (row >= 0) {
                    const int16_t *m = fe_lay("versus.name_mark");
                    const int X = cx + x - m[0], W = w + 2 * m[0], Y = cy + row * pitch;
                    bars(gfx, X, W, Y + m[1], Y + m[2], frame_rgb, true);
                }
            }
            if (st <= 5 && side0_stage)
                for (int j = 0; j < 6; j++) {
                    const int i = stage_of_art(fe, j < 5 ? 5 * side + j : 10 + side);
                    // Each region is one pitch high and begins 2 pixels above its row, so
                    // neighbours touch without a gap. A row whose stage is absent or closed gets
                    // none.
                    if (i >= 0)
                        tarn_hit_add(TARN_HIT_STAGE, i, cx + panel[0], cy + j * pitch - 2, cx + panel[0] + panel[2],
                                     cy + j * pitch + pitch - 2);
                }
        }
    // 3. The stage picture.
    if (st >= 3 && st <= 8) {
        const int sx = boxes[n.stage].px, sy = boxes[n.stage].py;
        bars(gfx, sx, pic[0], sy + pic[2], sy + pic[3], frame_rgb, true);
        if (st < 6 && side0_stage) tarn_hit_add(TARN_HIT_SWIPE, 0, sx, sy, sx + pic[0], sy + pic[1]);
        const int a = tarn_fe_vs_stage_art(fe->stage), id = tarn_fe_vs_stage_id(fe->stage);
        const custom_pic *custom = nullptr;
        // Three sources in order: the built-in picture for art 0..10, the custom stage's own file,
        // and a black plate with the name. A built-in index whose texture is missing falls through
        // to the other two.
        if (a >= 0 && a <= 10 && art->vs_stages[a]) {
            sprite_uvs_th(gfx, art->vs_stages[a], 0, sx, sy, 0, 0, pic[0], pic[1], pic[1], 0, 128);
        } else if ((custom = custom_picture(gfx, id))) {
            sprite_uv(gfx, custom->tex, 0, sx, sy, pic[0], pic[1], 0, float(custom->w), 0, float(custom->h), 128,
                      fe_depth);
        } else {
            if (pic[0] > 0 && pic[1] > 0) solid(gfx, sx, sy, pic[0], pic[1], 0);
            const tarn_stage_def *def = tarn_content_stage(id);
            const char *name = def && def->name[0] ? def->name : def ? stage_label(id) : "";
            const int16_t *text = fe_lay("versus.stage_text");
            tarn_ascifont_draw(&art->ascii, gfx, 0, 0, sx + text[0] - tarn_ascifont_width(name, 2) / 2, sy + text[1],
                               name, 2, 0);
        }
    }
    // 4. The cells of the shown page.
    if (st >= 2 && st <= 8) {
        const int16_t *hit = fe_lay("versus.cell_hit"), *text = fe_lay("versus.cell_text");
        for (int k = 13; k >= 0; k--) {
            const int j = P + k;
            // The last page may be partly filled: with 20 cells, page 1 draws only k 0 to 5,
            // though the layout placed all 14 boxes.
            if (j >= tarn_fe_vs_cell_count()) continue;
            const int x = boxes[n.cell[k]].px, y = boxes[n.cell[k]].py;
            solid(gfx, x, y, cell[0], cell[1], 0);
            bars(gfx, x, cell[0], y + cell[2], y + cell[3], uint32_t(fe_shade & 0xff), false);
            // A closed cell keeps its black panel and frame but gets no picture or name; its hit
            // region is still added below.
            if (tarn_fe_vs_cell_open(fe, j)) {
                const int q = tarn_fe_vs_cell_art(j);
                if (q >= 0 && q < 14 && art->vs_cells[cell_entry[q]]) {
                    sprite_uvs_th(gfx, art->vs_cells[cell_entry[q]], 0, x, y, 0, 0, cell[0], cell[1], cell[1], 0, 128);
                } else {
                    fill_blend(gfx, x, y, cell[0], cell[1], 0x101828, 0);
                    squeezed(art, gfx, dancer_name(tarn_fe_vs_cell_dancer(j)), x + text[0], y + text[1], 1, text[2], 0,
                             nullptr, nullptr);
                }
            }
            if (st >= 3 && st <= 5) tarn_hit_add(TARN_HIT_VERSUS, j, x + hit[0], y + hit[1], x + hit[2], y + hit[3]);
        }
        // 5. The cursors, side 1's first.
        for (int side = 1; side >= 0; side--) {
            const int k = fe->cell[side] - P;
            if (k < 0 || k >= 14 || fe->backed_out[side]) continue;
            // The pulse is clamped to a byte because it is shifted into colour channels: s 200
            // gives 0xC80000 for side 1 and 0xC8C800, yellow, for side 0.
            const uint32_t s = uint32_t(std::clamp(tarn_fe_vs_cursor_shade(fe, side), 0, 255));
            const int x = boxes[n.cell[k]].px, y = boxes[n.cell[k]].py;
            bars(gfx, x, cell[0], y + cell[2], y + cell[3], side ? s << 16 : (s << 16 | s << 8), true);
        }
        // 6. The tags, side 1's first.
        int win_n = 0;
        const int16_t *win = fe_lay_n("versus.tag_win", &win_n);
        if (win_n >= 5)
            for (int side = 1; side >= 0; side--) {
                // A tag code of -2 also lands in cell_tag, which was left at -1 for that side, so
                // the test below skips it.
                const int leaf = tag[side] == -1 ? n.stage_tag[side] : n.cell_tag[side];
                if (leaf < 0) continue;
                // The two sides have their own u and share v, unless a sixth value gives side 1 a
                // v of its own.
                const int u = side ? win[1] : win[0], v = side && win_n >= 6 ? win[5] : win[2];
                sprite_uvs_th(gfx, art->vs_sheet, side ? 9 : 8, boxes[leaf].px, boxes[leaf].py, u, v, win[3], win[4],
                              win[4], 0, 128);
            }
    }
    // 7. The header and its heading.
    if (st >= 1 && st <= 9) {
        draw_band_n(art->vs_panel, gfx, width, boxes[n.header].px, boxes[n.header].py, 0);
        for (int g = 0; g < n.heads; g++) {
            const int16_t *p = head + 5 * g;
            sprite_uvs_th(gfx, art->vs_sheet, 1, boxes[n.head[g]].px, boxes[n.head[g]].py, p[1], p[2], p[3], p[4], p[4],
                          0, 128);
        }
    }
    // 8. The exit bar with the sides that backed out, in the order they did.
    if (st >= 3 && st <= 5) {
        tarn_fe_draw_bar_ex(art, gfx, nullptr, tarn_text("bar.exit"), 0);
        const int depth = fe_depth;
        // The marks are drawn at depth 0, the value the bar call was given too; the caller's depth
        // is put back after them.
        fe_depth = 0;
        const int16_t *tags = fe_lay("bar.tags");
        for (int k = 0; k < 2; k++) {
            const int s = fe->back_order[k];
            // An entry outside 0..1 names no side, and one whose side is no longer backed out is
            // passed over.
            if (s < 0 || s > 1 || !fe->backed_out[s]) continue;
            // The place follows the order of backing out, not the side. A mark is 14 pixels wide,
            // "P", a gap of 2 and the digit, so a step of 18 leaves 4 between the two.
            const int X = tarn_fe_bar_right_x() - tags[0] - 32 + 18 * k;
            const int Y = tarn_gfx_view_bottom(gfx) - fe_lay("bar.h")[0] / 2 + tags[1];
            const uint32_t ink = s == 0 ? 0xffff00 : 0xff0000;
            exit_mark(gfx, X, Y, 0, ink);
            exit_mark(gfx, X + 8, Y, 1 + s, ink);
        }
        fe_depth = depth;
    }
    fe_shade = saved_shade;
}
