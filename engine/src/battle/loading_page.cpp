// The loading page: its three looks, its stage number and the announcer's calls.
#include "battle/loading_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/ascii_font.h"
#include "ui/fe_art.h"
#include "ui/fe_template.h"
#include "ui/font_text.h"
#include "ui/translate.h"
#include "render/uploads.h"
#include "format/asset_lang.h"
#include "format/assets.h"
#include "format/sfx.h"
#include "game/edition.h"
#include "game/exe.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/layout.h"
#include "script/pages.h"

namespace {

// Null means either an id of 64 or more, refused before the table is indexed, or a slot whose code
// is empty. Callers fall back to layout or default values on null.
const tarn_character_def *definition(uint32_t id) {
    if (id >= 64) return nullptr;
    const tarn_character_def *d = &tarn_content_get()->characters[id];
    return d->code[0] ? d : nullptr;
}

// A null archive or a failed upload gives id 0 and sizes of 0, which picture() then skips. The
// sizes go through locals so that a caller may pass null for w or h, as the label uploads do.
tarn_texture_id upload(tarn_gfx *gfx, tarn_archive *archive, uint32_t entry, int32_t *w, int32_t *h) {
    uint32_t uw = 0, uh = 0;
    const tarn_texture_id id = archive ? tarn_upload_entry(gfx, archive, entry, &uw, &uh) : 0;
    if (w) *w = id ? int32_t(uw) : 0;
    if (h) *h = id ? int32_t(uh) : 0;
    return id;
}

// A textured rectangle at neutral shade, mirrored left to right when asked.
void picture(tarn_gfx *gfx, tarn_texture_id tex, int x, int y, int w, int h, bool mirror) {
    if (!tex || w < 1 || h < 1) return;
    tarn_poly p{};
    p.tex = tex;
    // Mirroring swaps the texture's u ends and leaves the corners where they are: with w 100, the
    // left edge samples u 100 and the right edge u 0.
    const float u0 = mirror ? float(w) : 0, u1 = mirror ? 0 : float(w);
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {0, 0, float(h), float(h)};
    for (int k = 0; k < 4; k++) {
        p.u[k] = us[k];
        p.v[k] = vs[k];
        p.r[k] = p.g[k] = p.b[k] = 128;
    }
    fe_rect_submit(gfx, &p, float(x), float(y), float(x + w), float(y + h), 0);
}

void bar(tarn_gfx *gfx, int x, int y, int w, int h) {
    if (w < 1 || h < 1) return;
    tarn_poly p{};
    fe_poly_rgb(&p, 0x000000);
    fe_rect_submit(gfx, &p, float(x), float(y), float(x + w), float(y + h), 0);
}

// A quad of four corners from a layout key (four x, then four y moved down by dy), black at its
// first and fourth corner and white at the second and third.
void gradient(tarn_gfx *gfx, const char *key, int x0, int dy) {
    const int16_t *v = tarn_layv(key);
    tarn_poly p{};
    p.n = 4;
    for (int k = 0; k < 4; k++) {
        p.x[k] = float(x0 + v[k]);
        p.y[k] = float(v[4 + k] + dy);
        const uint8_t c = k == 1 || k == 2 ? 255 : 0;
        p.r[k] = p.g[k] = p.b[k] = c;
    }
    p.double_sided = 1;
    tarn_gfx_submit(gfx, &p);
}

// The backdrop is drawn in either case, the names only when the title face is available.
// tarn_loading_page_draw_text tests the same face the other way round, so the text is drawn by one
// of the two and not by both.
void draw_template(const tarn_loading_page *page, tarn_gfx *gfx) {
    const int width = tarn_gfx_width(gfx);
    tarn_tpl_backdrop(gfx, width, tarn_gfx_height(gfx));
    if (!tarn_font_text_available(TARN_FACE_TITLE)) return;  // the 5 x 7 text follows the frame's end
    const int16_t *t = tarn_layv("loading.tpl");
    const char *name1 = tarn_loading_page_name(page->dancer[0]);
    const char *name2 = tarn_loading_page_name(page->dancer[1]);
    tarn_font_text_draw(gfx, TARN_FACE_TITLE, name1, float(t[5]), float(t[0]), t[3], 0xffd600, TARN_NO_OUTLINE);
    tarn_font_text_draw_centred(gfx, TARN_FACE_TITLE, tarn_text("loading.vs"), float(width / 2), float(t[1]), t[4],
                                0xe8e8f0, TARN_NO_OUTLINE);
    // The second name is measured first because it is set against the right margin: width 640,
    // margin 20 and a name 200 wide start it at 420.
    const int w2 = tarn_font_text_width(gfx, TARN_FACE_TITLE, name2, t[3]);
    tarn_font_text_draw(gfx, TARN_FACE_TITLE, name2, float(width - t[5] - w2), float(t[2]), t[3], 0xff3030,
                        TARN_NO_OUTLINE);
}

void draw_art(const tarn_loading_page *page, tarn_gfx *gfx, const tarn_ascifont *font) {
    // Layout x values count from the left edge of a centred 512-pixel area. A 640-pixel screen
    // gives x0 = 64.
    const int x0 = (tarn_gfx_width(gfx) - 512) / 2;
    const int16_t *d = tarn_layv("loading.dy");
    // dy moves the gradients and the dancers' art, dn the name plates. The bars, the labels and
    // the stage row stay at their layout heights.
    const int dy = d[0], dn = d[1];
    const int16_t *tiles = tarn_layv("loading.tiles");
    for (int k = 0; k < 3; k++) bar(gfx, x0, tiles[2 * k], 512, tiles[2 * k + 1]);
    if (page->label[1]) {
        const int16_t *r = tarn_layv("loading.label_bottom");
        picture(gfx, page->label[1], x0 + r[0], r[1], r[2], r[3], false);
    }
    gradient(gfx, "loading.grad1", x0, dy);
    gradient(gfx, "loading.grad2", x0, dy);
    if (page->label[0]) {
        const int16_t *r = tarn_layv("loading.label_centre");
        // This label's layout point is its centre, so half its size is taken off; the bottom label
        // above uses its point as the top left corner.
        picture(gfx, page->label[0], x0 + r[0] - r[2] / 2, r[1] - r[3] / 2, r[2], r[3], false);
    }
    const int16_t *nx = tarn_layv("loading.name_x");
    const int16_t *ny = tarn_layv("loading.name_y");
    // Side 1 is submitted before side 0, so the loop's direction sets the order of the two
    // dancers' pictures.
    for (int side = 1; side >= 0; side--) {
        const tarn_character_def *def = definition(page->dancer[side]);
        // A definition's own x replaces the layout's when it is not 0, so 0 stands for "use the
        // default". The value is the plate's centre, hence the half width taken off below.
        const int cx = def && def->loading_name_x[side] ? def->loading_name_x[side] : nx[side];
        picture(gfx, page->plate[side], x0 + cx - page->plate_w[side] / 2, dn + ny[side], page->plate_w[side],
                page->plate_h[side], false);
        if (side == 1) {
            const int16_t *a = tarn_layv("loading.art2");
            // Dancer 2's picture hangs from its right edge, so the width is subtracted; dancer 1's
            // starts at its left edge. Pictures of different widths thus keep their outer anchor.
            picture(gfx, page->art[1], x0 + a[0] - page->art_w[1], a[1] + dy, page->art_w[1], page->art_h[1], true);
        } else {
            const int16_t *a = tarn_layv("loading.art1");
            picture(gfx, page->art[0], x0 + a[0], a[1] + dy, page->art_w[0], page->art_h[0], false);
        }
    }
    if (!page->open || !font || page->round < 0) return;
    const int colour = tarn_edition_get() && tarn_edition_get()->japanese ? 4 : 0;
    const int16_t *st = tarn_layv("loading.stage");
    char number[16];
    // A kept stage word is placed by its own columns. Without one, the label and the number take
    // the two fixed x positions of the layout. Both rows share the height st[2].
    if (page->stage_word[0]) {
        // Rounds count from 0, so round 0 shows as 1. The width of two keeps one-digit and
        // two-digit numbers ending in the same cell.
        snprintf(number, sizeof number, "%2d", page->round + 1);
        const int x = 9 * page->word_column;
        const int len = int(strlen(page->stage_word));
        tarn_ascifont_draw(font, gfx, x0, 0, x, st[2], page->stage_word, 2, colour);
        // The gap is the cells left between the word's last letter and word_end. Column 20, five
        // letters and an end of 27 leave 2 cells, so the number starts 18 pixels after the word's
        // measured width.
        const int nxp = x + tarn_ascifont_width(page->stage_word, 2) + (page->word_end - page->word_column - len) * 9;
        tarn_ascifont_draw(font, gfx, x0, 0, nxp, st[2], number, 2, colour);
    } else {
        snprintf(number, sizeof number, "%d", page->round + 1);
        tarn_ascifont_draw(font, gfx, x0, 0, st[0], st[2], tarn_label("loading.stage"), 2, colour);
        tarn_ascifont_draw(font, gfx, x0, 0, st[1], st[2], number, 2, colour);
    }
}

}  // namespace

const char *tarn_loading_page_name(uint32_t dancer) {
    // definition() has its own bound, but the roster's codes are indexed with the same id further
    // down and need this one.
    if (dancer >= 64) return "?";
    const tarn_character_def *d = definition(dancer);
    if (d && d->name[0]) return d->name;
    const tarn_roster *r = tarn_roster_codes_store();
    if (r && r->codes[dancer][0]) return r->codes[dancer];
    return "?";
}

int tarn_loading_page_stage_word(tarn_loading_page *page, const tarn_exe *exe) {
    if (!page) return 0;
    // The word is cleared before any test, so each early return leaves it empty and draw_art uses
    // the layout's label instead.
    page->stage_word[0] = 0;
    page->word_column = page->word_end = 0;
    const tarn_edition *ed = tarn_edition_get();
    if (!exe || !ed || !ed->intl_tables) return 0;
    const uint32_t L = uint32_t(std::clamp<int>(tarn_lang(), 0, 4));
    // The language picks one entry from three tables: a 4-byte string pointer and two single
    // bytes. Language 2 reads 0x8005582c, 0x80059b86 and 0x80059b8e. Their presence is checked
    // before the reads.
    if (!tarn_exe_has(exe, 0x80055824 + 4 * L, 4) || !tarn_exe_has(exe, 0x80059b84 + L, 1) ||
        !tarn_exe_has(exe, 0x80059b8c + L, 1))
        return 0;
    char word[sizeof page->stage_word];
    tarn_exe_string(exe, tarn_exe_ptr(exe, 0x80055824 + 4 * L), word, sizeof word);
    const int start = int(tarn_exe_u8(exe, 0x80059b84 + L));
    const int end = int(tarn_exe_u8(exe, 0x80059b8c + L));
    const int len = int(strlen(word));
    // The number must fit after the word inside the console's 59-cell row.
    if (!len || end > 58 || end < start + len) return 0;
    memcpy(page->stage_word, word, sizeof word);
    page->word_column = start;
    page->word_end = end;
    return 1;
}

// The record is overwritten without freeing what it held, so a page that still owns textures must
// go through tarn_loading_page_close first.
int tarn_loading_page_open(tarn_loading_page *page, tarn_assets *assets, tarn_gfx *gfx, const char *archive1,
                           const char *archive2, uint32_t dancer1, uint32_t dancer2, int round) {
    if (!page) return 0;
    *page = tarn_loading_page{};
    const char *names[2] = {archive1, archive2};
    for (int side = 0; side < 2; side++) {
        tarn_archive *a = assets && names[side] && names[side][0] ? tarn_assets_archive(assets, names[side]) : nullptr;
        page->art[side] = upload(gfx, a, 0, &page->art_w[side], &page->art_h[side]);
        page->plate[side] = upload(gfx, a, 1, &page->plate_w[side], &page->plate_h[side]);
        page->label[side] = upload(gfx, a, 2, nullptr, nullptr);
    }
    page->dancer[0] = dancer1;
    page->dancer[1] = dancer2;
    page->round = round;
    // tarn_loading_page_done reads the hold in the template look alone, and
    // tarn_loading_page_template sets its own value there. In the art look the announcement
    // decides the end.
    page->hold = 250;
    page->open = 1;
    tarn_exe exe{};
    if (assets && tarn_exe_open(&exe, assets)) tarn_loading_page_stage_word(page, &exe);
    // A result of 0 still leaves the page open, and plates or labels may have been uploaded, so it
    // needs closing all the same.
    return page->art[0] || page->art[1] ? 1 : 0;
}

void tarn_loading_page_open_plain(tarn_loading_page *page) {
    if (!page) return;
    *page = tarn_loading_page{};
    page->open = 1;
    page->plain = 1;
    page->round = -1;
    // Step 4 means the announcement is over, so tarn_loading_page_done answers 1 at once and this
    // look adds no wait of its own.
    page->announce_step = 4;
}

// Call this after opening, since both open functions zero the record and would drop the choice. It
// does not open the page itself. At 50 Hz a hold lasts 100 ticks; without one the page is done
// immediately.
void tarn_loading_page_template(tarn_loading_page *page, int hold) {
    if (!page) return;
    page->tpl = 1;
    page->plain = 0;
    page->hold = hold ? 2 * tarn_region_hz() : 0;
}

// Zeroing after the frees clears the ids, so a second close finds nothing to free.
void tarn_loading_page_close(tarn_loading_page *page, tarn_gfx *gfx) {
    if (!page) return;
    for (int side = 0; side < 2; side++)
        for (tarn_texture_id id : {page->art[side], page->plate[side], page->label[side]})
            if (id) tarn_gfx_free_texture(gfx, id);
    *page = tarn_loading_page{};
}

void tarn_loading_page_draw(const tarn_loading_page *page, tarn_gfx *gfx, const tarn_ascifont *font) {
    if (!page || !gfx || !page->open) return;
    if (page->tpl) {
        draw_template(page, gfx);
    } else if (page->plain) {
        if (!tarn_ascifont_ready(font)) return;
        const int16_t *at = tarn_layv("loading.plain");
        tarn_ascifont_draw(font, gfx, (tarn_gfx_width(gfx) - 512) / 2, 0, at[0], at[1], tarn_label("loading.now"), 2, 0);
    } else {
        draw_art(page, gfx, font);
    }
}

void tarn_loading_page_draw_text(const tarn_loading_page *page, tarn_gfx *gfx) {
    if (!page || !gfx || !page->open || !page->tpl || tarn_font_text_available(TARN_FACE_TITLE)) return;
    const int width = tarn_gfx_width(gfx);
    const int16_t *t = tarn_layv("loading.tpl");
    const char *name2 = tarn_loading_page_name(page->dancer[1]);
    // The small text starts a third of the title size lower than the title text would: a size of
    // 60 moves it down 20 pixels.
    tarn_tpl_text(gfx, t[5], t[0] + t[3] / 3, tarn_loading_page_name(page->dancer[0]), 3, 0xffd600);
    tarn_tpl_text_centred(gfx, width / 2, t[1] + t[4] / 3, tarn_text("loading.vs"), 2, 0xe8e8f0, width - 16);
    tarn_tpl_text(gfx, width - t[5] - tarn_tpl_text_width(name2, 3), t[2] + t[3] / 3, name2, 3, 0xff3030);
}

int tarn_loading_page_announce(tarn_loading_page *page, int busy) {
    // A busy slot holds back the later steps but not the first name. The -1 covers both waiting
    // and finished; announce_step tells them apart.
    if (!page || !page->open || page->announce_step > 3 || (busy && page->announce_step > 0)) return -1;
    int cue = -1;
    switch (page->announce_step) {
    case 0: {
        const tarn_character_def *d = definition(page->dancer[0]);
        cue = d ? d->announce[0] : 0;
        break;
    }
    case 1: cue = TARN_LOADING_VS_CUE; break;
    case 2: {
        const tarn_character_def *d = definition(page->dancer[1]);
        // The second recording is used when both sides have the same dancer, so the two calls
        // differ, or when the definition asks for it.
        const bool second = page->dancer[1] == page->dancer[0] || (d && d->announce_p2);
        cue = d ? d->announce[second ? 1 : 0] : 0;
        break;
    }
    // Step 3 plays nothing. It is passed once the slot is no longer busy, so the page does not
    // count as done while the second name is still sounding.
    default: break;
    }
    // A missing definition or a cue of 0 ends the whole announcement, including the calls that
    // would have followed.
    if (cue == 0) {
        page->announce_step = 4;
        return -1;
    }
    page->announce_step++;
    return cue;
}

void tarn_loading_page_step(tarn_loading_page *page, int ticks, tarn_sfx *sfx, int busy) {
    if (!page || !page->open) return;
    page->hold -= ticks;
    const int cue = tarn_loading_page_announce(page, busy);
    if (cue < 0) return;
    // The step has already advanced, so a cue that fails to play is not tried again. Jumping to 4
    // lets the page finish without sound.
    if (!sfx || !tarn_sfx_play_cue(sfx, cue & 0xffff, -1, TARN_LOADING_SLOT, -1)) page->announce_step = 4;
}

int tarn_loading_page_done(const tarn_loading_page *page) {
    // A null or closed page counts as done, so a caller waiting on it is not held up.
    if (!page || !page->open) return 1;
    if (page->tpl) return page->hold <= 0 ? 1 : 0;
    return page->announce_step > 3 ? 1 : 0;
}

// Both buffers must hold size bytes. Long text is cut to fit, and a size of 0 writes nothing.
void tarn_loading_page_fail_notice(const char *missing_stage, char *line1, char *line2, size_t size) {
    if (!line1 || !line2 || !size) return;
    if (missing_stage && missing_stage[0]) {
        snprintf(line1, size, "%s %s", missing_stage, tarn_tr(tarn_text("notice.has_no_stage")));
        line2[0] = 0;
        return;
    }
    snprintf(line1, size, "%s", tarn_tr(tarn_text("notice.this_round_cannot_be_loaded")));
    snprintf(line2, size, "%s", tarn_tr(tarn_text("notice.its_files_are_missing_or_broken")));
}
