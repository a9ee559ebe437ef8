// Loading, releasing and freeing the front end's art: every texture cut from the disc's archives
// through the art-entry table and uploaded to the renderer. A missing entry leaves its id 0.
#include "ui/fe_art.h"

#include <cstdio>
#include <cstring>

#include "format/assets.h"
#include "format/asset_lang.h"
#include "format/texture.h"
#include "game/edition.h"
#include "game/exe.h"
#include "ui/translate.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/pages.h"
#include "util/core.h"

namespace {

// One art entry's texture (entry index of the art name), decoded, with its size.
bool decode(tarn_assets *assets, const char *name, int index, tarn_texture *out) {
    int32_t number = 0;
    tarn_archive *ar = tarn_art_archive(assets, name, index, &number);
    *out = tarn_texture{};
    // False when either the archive or its texture cannot be had; callers then skip the upload and
    // leave their id at 0.
    return ar && tarn_archive_texture(ar, uint32_t(number), out);
}

// Takes over the decoded texture: it is freed here whatever the upload returns, so callers must
// not touch or free it afterwards. The size is read first for that reason.
tarn_texture_id upload(tarn_gfx *gfx, tarn_texture *t, int32_t *w = nullptr, int32_t *h = nullptr) {
    if (w) *w = int32_t(t->width);
    if (h) *h = int32_t(t->height);
    const tarn_texture_id id = tarn_gfx_upload_texture(gfx, t);
    tarn_texture_free(t);
    return id;
}

tarn_texture_id entry(tarn_assets *assets, tarn_gfx *gfx, const char *name, int index, int32_t *w = nullptr,
                      int32_t *h = nullptr) {
    tarn_texture t;
    // On a missing entry w and h are not written, so the caller's earlier values stand.
    if (!decode(assets, name, index, &t)) return 0;
    return upload(gfx, &t, w, h);
}

// Replaces the picture's palette rows by the source's (as many as both hold).
void take_palette(tarn_texture *picture, const tarn_texture *source) {
    // A texture without palettes has nothing to swap and keeps its own colours.
    if (!picture->palettes || !source->palettes) return;
    const uint32_t rows = picture->palette_count < source->palette_count ? picture->palette_count : source->palette_count;
    memcpy(picture->palettes, source->palettes, size_t(rows) * TARN_PALETTE_COLOURS * sizeof(uint16_t));
}

// An entry of two numbers: the picture of the first with the palette of the second.
tarn_texture_id paletted(tarn_assets *assets, tarn_gfx *gfx, const char *name, int picture, int palette) {
    tarn_texture t, p;
    if (!decode(assets, name, picture, &t)) return 0;
    // If the palette entry is missing, or is the picture itself, the picture goes up with its own
    // palette. The borrowed texture is freed here because only its colours are copied.
    if (palette != picture && decode(assets, name, palette, &p)) {
        take_palette(&t, &p);
        tarn_texture_free(&p);
    }
    return upload(gfx, &t);
}

// An art noise: the second entry's pixels over two palette rows, the first entry's palette and
// then its own.
tarn_texture_id noise(tarn_assets *assets, tarn_gfx *gfx, const char *name) {
    tarn_texture first, second;
    // Only the second entry is required. Without the first, or when the second is not indexed, it
    // is uploaded unchanged with the palettes it came with.
    if (!decode(assets, name, 1, &second)) return 0;
    if (second.kind == TARN_TEXTURE_INDEXED && second.palettes && decode(assets, name, 0, &first)) {
        // Zeroed memory, so row 0 is all zeros when the first entry has no palette to copy.
        uint16_t *rows = static_cast<uint16_t *>(tarn_calloc(2 * TARN_PALETTE_COLOURS, sizeof(uint16_t)));
        if (first.palettes) memcpy(rows, first.palettes, TARN_PALETTE_COLOURS * sizeof(uint16_t));
        memcpy(rows + TARN_PALETTE_COLOURS, second.palettes, TARN_PALETTE_COLOURS * sizeof(uint16_t));
        // The old palette may go only after its row has been copied. The new block then belongs to
        // the texture and is freed with it in upload.
        tarn_free(second.palettes);
        second.palettes = rows;
        second.palette_count = 2;
        tarn_texture_free(&first);
    }
    return upload(gfx, &second);
}

// The four most frequent colour indices over rows y0..y1 and columns x0..x1 (inside the texture),
// highest count first, the lowest index winning ties; -1 for an index that never occurs.
void top_indices(const tarn_texture *t, int y0, int y1, int x0, int x1, int out[4]) {
    // Counts once, then picks the maximum four times. Counts of 40 for index 5, 40 for index 9 and
    // 10 for index 2 give 5, 9, 2, -1.
    uint32_t hist[256] = {};
    for (int y = y0; y <= y1 && y < int(t->height); y++)
        for (int x = x0; x <= x1 && x < int(t->width); x++) hist[t->indices[size_t(y) * t->width + size_t(x)]]++;
    for (int k = 0; k < 4; k++) {
        int best = -1;
        for (int i = 0; i < 256; i++)
            if (hist[i] && (best < 0 || hist[i] > hist[best])) best = i;
        out[k] = best;
        // Clearing the winner's count lets the next pass find the runner-up.
        if (best >= 0) hist[best] = 0;
    }
}

void load_texts(tarn_fe_art *art, tarn_assets *assets) {
    if (tarn_region_get() == TARN_REGION_JA) {
        snprintf(art->push_start, sizeof art->push_start, "%s", tarn_label_raw("title.push_start"));
        snprintf(art->demo, sizeof art->demo, "%s", tarn_label_raw("title.demo"));
        return;
    }
    tarn_exe exe;
    // Both texts stay empty when the executable cannot be opened, as the record was zeroed before
    // this call.
    if (!tarn_exe_open(&exe, assets)) return;
    const uint32_t lang = uint32_t(tarn_lang());
    // Each text has a table of 4-byte pointers indexed by language, so language 2 reads 8 bytes
    // past the table's start. A null pointer leaves that text empty.
    const uint32_t push = tarn_exe_ptr(&exe, 0x80055810u + 4 * lang), demo = tarn_exe_ptr(&exe, 0x800555C0u + 4 * lang);
    if (push) tarn_exe_string(&exe, push, art->push_start, sizeof art->push_start);
    if (demo) tarn_exe_string(&exe, demo, art->demo, sizeof art->demo);
}

// The option pages: "option_page" lists the pictures and "option_pairs" (page, palette) pairs.
void load_option_pages(tarn_fe_art *art, tarn_assets *assets, tarn_gfx *gfx) {
    char archive[96];
    int32_t numbers[5];
    const int pages = tarn_art_entries("option_page", archive, sizeof archive, numbers, 5);
    int32_t pairs[16];
    const int values = tarn_art_ints("option_pairs", pairs, 16);
    // Stops before an unpaired last number. The pairs 0, 0, 1, 0, 1, 1 fill list_art[0][0], [1][0]
    // and [1][1].
    for (int k = 0; k + 1 < values; k += 2) {
        const int page = pairs[k], palette = pairs[k + 1];
        // A repeated pair is skipped too, since loading it again would overwrite the id of a
        // texture still held by the renderer.
        if (page < 0 || page >= pages || palette < 0 || palette >= pages || art->list_art[page][palette]) continue;
        art->list_art[page][palette] = paletted(assets, gfx, "option_page", page, palette);
    }
}

void load_portraits(tarn_fe_art *art, tarn_assets *assets, tarn_gfx *gfx) {
    for (int i = 0; i < TARN_FE_PORTRAITS; i++)
        art->portraits[i] = entry(assets, gfx, "sel_portrait", i, &art->portrait_w[i], &art->portrait_h[i]);
    // Set even if some portraits are missing, so the ensure calls do not try the disc again on
    // every draw.
    art->portraits_loaded = 1;
}

void free_id(tarn_gfx *gfx, tarn_texture_id *id) {
    // The id is cleared after freeing, so freeing the same slot twice does nothing the second
    // time.
    if (*id) tarn_gfx_free_texture(gfx, *id);
    *id = 0;
}

template <size_t N>
void free_ids(tarn_gfx *gfx, tarn_texture_id (&ids)[N]) {
    for (tarn_texture_id &id : ids) free_id(gfx, &id);
}

// The sizes go with the textures, because a portrait missing on the next load leaves its size
// unwritten and would otherwise keep the old one.
void free_portraits(tarn_fe_art *art, tarn_gfx *gfx) {
    free_ids(gfx, art->portraits);
    memset(art->portrait_w, 0, sizeof art->portrait_w);
    memset(art->portrait_h, 0, sizeof art->portrait_h);
    art->portraits_loaded = 0;
}

// The screens' art: title, select, versus, logos and credits.
void load_screens(tarn_fe_art *art, tarn_assets *assets, tarn_gfx *gfx) {
    int32_t w = 0;
    art->title[0] = entry(assets, gfx, "title", 0, &w);
    // A missing title keeps the width already in the record, which is 256 after the first setup.
    if (art->title[0]) art->title_width = w;
    art->title[1] = entry(assets, gfx, "title", 1);
    art->title_legal = entry(assets, gfx, "title_legal", 0);
    tarn_texture sheet;
    if (decode(assets, "sel_sheet", 0, &sheet)) {
        // Palette row 3 of the sheet, opaque where not 0, becomes the ASCII font's row 14.
        if (art->ascii.tex && sheet.palettes && sheet.palette_count > 3) {
            // Patches a row of the ASCII font, so the font must be loaded before the screens.
            // Releasing the screens leaves the font and this row in place.
            uint16_t row[16];
            for (int i = 0; i < 16; i++) {
                const uint16_t c = sheet.palettes[3 * TARN_PALETTE_COLOURS + i];
                // Clears the top bit and keeps the colour, so 0x8421 becomes 0x0421, while 0 stays
                // 0.
                row[i] = c ? uint16_t(c & 0x7FFF) : 0;
            }
            tarn_gfx_texture_set_clut_row(gfx, art->ascii.tex, 14, row, 16);
            const int b = tarn_content_get()->frontend.font_faces[0].row;
            // The distance from the first font face's row to row 14: a face on row 2 gives 12. A
            // row past 13 leaves the offset as it was.
            if (b <= 13) art->sel_colour_offset = 14 - b;
        }
        // Must come after the palette row is read, because the upload frees the sheet.
        art->sel_sheet = upload(gfx, &sheet);
    }
    art->vs_panel = entry(assets, gfx, "vs_panel", 0);
    art->vs_sheet = entry(assets, gfx, "vs_sheet", tarn_lang());
    // Falls back to entry 0 when the language has no versus sheet of its own.
    if (!art->vs_sheet) art->vs_sheet = entry(assets, gfx, "vs_sheet", 0);
    for (int i = 0; i < TARN_FE_VS_CELLS; i++) art->vs_cells[i] = entry(assets, gfx, "vs_cell", i);
    for (int i = 0; i < TARN_FE_VS_STAGES; i++) art->vs_stages[i] = entry(assets, gfx, "vs_stage", i);
    load_portraits(art, assets, gfx);
    art->sel_titlebar = entry(assets, gfx, "sel_titlebar", 0);
    art->sel_right = entry(assets, gfx, "sel_right", 0);
    art->sel_curtain = entry(assets, gfx, "sel_curtain", 0);
    for (int i = 0; i < TARN_FE_PORTRAITS; i++) art->sel_emblems[i] = entry(assets, gfx, "sel_emblem", i);
    art->sel_noise = noise(assets, gfx, "sel_noise");
    art->vs_noise = noise(assets, gfx, "vs_noise");
    for (int i = 0; i < TARN_FE_LOGOS; i++) {
        // Reset before each load so that a missing logo reads as 256 wide rather than keeping a
        // width from an earlier load.
        art->logo_w[i] = 256;
        art->logos[i] = entry(assets, gfx, "logo", i, &w);
        if (art->logos[i]) art->logo_w[i] = w;
    }
    art->credit_font = entry(assets, gfx, "credit_font", 0);
    for (int i = 0; i < TARN_FE_CREDIT_PICTURES; i++) art->credit_pictures[i] = entry(assets, gfx, "credit_pic", i);
    for (int i = 0; i < TARN_FE_CREDIT_EMBLEMS; i++)
        art->credit_emblems[i] =
            entry(assets, gfx, "credit_emblem", i, &art->credit_emblem_w[i], &art->credit_emblem_h[i]);
    art->screens_loaded = 1;
    art->portraits_loaded = 1;
    tarn_log_at(TARN_LOG_INFO, "fe_art: screen art loaded\n");
}

}  // namespace

// The option-labels sheet of the asset language; English gains a palette row for the lower
// words, whose number goes to swapped_row_out (else 1).
static tarn_texture_id tarn_fe_load_option_labels(tarn_assets *assets, tarn_gfx *gfx, int *swapped_row_out) {
    // Written before anything can fail, so the caller has a usable row number even without the
    // sheet.
    if (swapped_row_out) *swapped_row_out = 1;
    tarn_texture t;
    if (!decode(assets, "option_labels", tarn_lang(), &t)) return 0;
    if (tarn_lang() == 0 && t.kind == TARN_TEXTURE_INDEXED && t.indices && t.palettes && t.palette_count >= 2) {
        // English: a copy of row 1 in which the four most used indices of the lower words take the
        // colours of the four most used indices of the upper ones, first with first.
        int from[4], to[4];
        // Both ranges include their end rows and columns.
        top_indices(&t, 184, 200, 0, 136, from);
        top_indices(&t, 18, 35, 0, 143, to);
        const uint32_t rows = t.palette_count + 1;
        uint16_t *grown = static_cast<uint16_t *>(tarn_calloc(size_t(rows) * TARN_PALETTE_COLOURS, sizeof(uint16_t)));
        memcpy(grown, t.palettes, size_t(t.palette_count) * TARN_PALETTE_COLOURS * sizeof(uint16_t));
        uint16_t *added = grown + size_t(t.palette_count) * TARN_PALETTE_COLOURS;
        const uint16_t *row1 = t.palettes + TARN_PALETTE_COLOURS;
        memcpy(added, row1, TARN_PALETTE_COLOURS * sizeof(uint16_t));
        // Colours are read from the untouched row 1, so one replacement cannot feed into the next.
        // If the lower words use index 5 most and the upper ones index 3, entry 5 of the new row
        // takes row 1's colour 3.
        for (int k = 0; k < 4; k++)
            if (from[k] >= 0 && to[k] >= 0) added[from[k]] = row1[to[k]];
        // Freed only now because row1 points into this block.
        tarn_free(t.palettes);
        t.palettes = grown;
        // Taken before the count grows: a sheet with 2 rows gets its new one as row 2 and then
        // counts 3.
        if (swapped_row_out) *swapped_row_out = int(t.palette_count);
        t.palette_count = rows;
    }
    return upload(gfx, &t);
}

// Zeroes the record without freeing what it held, so a loaded record must go through
// tarn_fe_art_free first or its textures are lost.
void tarn_fe_art_load(tarn_fe_art *art, tarn_assets *assets, tarn_gfx *gfx) {
    if (!art) return;
    *art = tarn_fe_art{};
    art->title_width = 256;
    for (int32_t &w : art->logo_w) w = 256;
    // Remembered even when there is no renderer yet, since the ensure calls load from this
    // pointer.
    art->assets = assets;
    if (!assets || !gfx) return;
    // The font is tried from the content directory first and built from the disc's assets only if
    // that fails.
    if (tarn_region_get() != TARN_REGION_JA &&
        !tarn_art_font_load(&art->art_font, gfx, tarn_content_dir(), 2))
        tarn_art_font_build(&art->art_font, assets, gfx, 2);
    // Before load_screens, which writes a palette row into this font's texture.
    tarn_ascifont_load(&art->ascii, assets, gfx);
    load_texts(art, assets);
    art->menu_panel = entry(assets, gfx, "menu_panel", 0);
    art->menu_sheet = entry(assets, gfx, "menu_sheet", tarn_lang());
    art->option_labels = tarn_fe_load_option_labels(assets, gfx, &art->option_labels_row);
    art->option_plate = paletted(assets, gfx, "option_plate", 0, 1);
    load_option_pages(art, assets, gfx);
    art->menu_noise = noise(assets, gfx, "menu_noise");
    load_screens(art, assets, gfx);
}

void tarn_fe_art_release_screens(tarn_fe_art *art, tarn_gfx *gfx) {
    // Does nothing unless the screens are loaded, so repeated calls while a round plays cost only
    // this test.
    if (!art || !art->screens_loaded) return;
    free_ids(gfx, art->title);
    free_id(gfx, &art->title_legal);
    free_id(gfx, &art->sel_sheet);
    free_id(gfx, &art->vs_panel);
    free_id(gfx, &art->vs_sheet);
    free_ids(gfx, art->vs_cells);
    free_ids(gfx, art->vs_stages);
    free_portraits(art, gfx);
    free_id(gfx, &art->sel_titlebar);
    free_id(gfx, &art->sel_right);
    free_id(gfx, &art->sel_curtain);
    free_ids(gfx, art->sel_emblems);
    free_id(gfx, &art->sel_noise);
    free_id(gfx, &art->vs_noise);
    free_ids(gfx, art->logos);
    free_id(gfx, &art->credit_font);
    free_ids(gfx, art->credit_pictures);
    free_ids(gfx, art->credit_emblems);
    art->screens_loaded = art->portraits_loaded = 0;
    tarn_log_at(TARN_LOG_INFO, "fe_art: screen art released\n");
}

void tarn_fe_art_ensure_screens(tarn_fe_art *art, tarn_gfx *gfx) {
    if (!art || art->screens_loaded || !art->assets) return;
    // The portraits may have been loaded on their own; load_screens overwrites their ids, so they
    // are freed first.
    free_portraits(art, gfx);
    // Asset data brought in after the mark is let go once the textures are uploaded, so reloading
    // between rounds does not pile up memory.
    const int mark = tarn_assets_mark(art->assets);
    load_screens(art, art->assets, gfx);
    tarn_assets_release_since(art->assets, mark);
}

void tarn_fe_art_release_portraits(tarn_fe_art *art, tarn_gfx *gfx) {
    if (art && art->portraits_loaded) free_portraits(art, gfx);
}

void tarn_fe_art_ensure_portraits(tarn_fe_art *art, tarn_gfx *gfx) {
    // The full screen load already includes the portraits, so they are loaded alone only while the
    // screens are out.
    if (!art || art->screens_loaded || art->portraits_loaded || !art->assets) return;
    const int mark = tarn_assets_mark(art->assets);
    load_portraits(art, art->assets, gfx);
    tarn_assets_release_since(art->assets, mark);
}

void tarn_fe_art_free(tarn_fe_art *art, tarn_gfx *gfx) {
    if (!art) return;
    // The screen release returns early when the screens are out, so portraits loaded alone need
    // their own path.
    if (art->screens_loaded) tarn_fe_art_release_screens(art, gfx);
    else free_portraits(art, gfx);
    tarn_art_font_free(&art->art_font, gfx);
    free_id(gfx, &art->option_labels);
    free_id(gfx, &art->hud_icons);
    free_id(gfx, &art->hud_effects);
    tarn_ascifont_free(&art->ascii, gfx);
    free_id(gfx, &art->menu_panel);
    free_id(gfx, &art->menu_sheet);
    free_id(gfx, &art->option_plate);
    // Slots no option pair filled hold 0 and are passed over.
    for (auto &row : art->list_art) free_ids(gfx, row);
    free_id(gfx, &art->menu_noise);
    *art = tarn_fe_art{};
}
