// HUD art: loading from the art entries and the executable's tables, the letters cut from the
// banner cells, and the pieces of the art look. Table bytes come from the executable at PAL
// addresses (per-language tables hold 8 bytes indexed by the asset language); the Japanese
// edition keeps its banner cells in the immediates of its drawing code instead. Every cell is
// drawn as it stands: a cell off its texture only samples what the texture gives there.
#include "battle/hud_art.h"

#include <cstring>

#include "battle/battle.h"
#include "battle/hud.h"
#include "ui/translate.h"
#include "render/uploads.h"
#include "format/asset_lang.h"
#include "format/assets.h"
#include "format/bytes.h"
#include "game/edition.h"
#include "game/exe.h"
#include "game/roster.h"
#include "script/layout.h"
#include "script/pages.h"
#include "util/core.h"

namespace {

// Height in texels of one row of banner lettering. The letter scan, the name fit check and the
// banner cells whose table gives no height all use this value.
constexpr int letter_h = 17;

// Per-language tables of the banner cells (PAL addresses).
constexpr uint32_t combo_cells = 0x80054e04, stock_table = 0x80054d94, name_table = 0x80054ed8;
// These four tables hold ten bytes each, one per digit, and are indexed by the digit rather than
// by the language.
constexpr uint32_t count_u_table = 0x80054ec0, count_w_table = 0x80054ecc;
constexpr uint32_t round_u_table = 0x80054f68, round_w_table = 0x80054f74;

// The language number is the byte offset, so language 2 reads table 0x80054e30 at 0x80054e32.
uint8_t lang_byte(const tarn_exe *exe, uint32_t table) {
    return static_cast<uint8_t>(tarn_exe_u8(exe, table + static_cast<uint32_t>(tarn_lang())));
}

// A byte of the Japanese executable at its own address (read unmapped): the low byte of an
// instruction word of its drawing code, or a byte of its digit table.
uint8_t code_byte(const tarn_exe *exe, uint32_t address) {
    // Address 0 stands for a coordinate that is simply 0 and reads nothing. Otherwise the low 29
    // bits are kept and the uncached segment's prefix is put on, so 0x800244f8 becomes 0xa00244f8.
    return address ? static_cast<uint8_t>(tarn_exe_u8(exe, (address & 0x1fffffffu) | 0xa0000000u)) : 0;
}

// Takes four addresses, not four values; passing 0 for u gives a cell that starts at the sheet's
// left edge.
tarn_hud_cell code_cell(const tarn_exe *exe, uint32_t u, uint32_t v, uint32_t w, uint32_t h) {
    return {code_byte(exe, u), code_byte(exe, v), code_byte(exe, w), code_byte(exe, h)};
}

// Fills the cell and digit fields of the record. The combo cells and stock frames are read the
// same way for every edition; after them the Japanese branch fills the rest from its own addresses
// and returns, and the other editions go through the language tables.
void read_tables(tarn_hud_art *a, const tarn_exe *exe) {
    for (int i = 0; i < 7; i++) {
        // Four bytes per cell, so cell 3 starts at 0x80054e04 + 12 = 0x80054e10.
        uint32_t at = combo_cells + 4u * static_cast<uint32_t>(i);
        a->combo[i] = {static_cast<uint8_t>(tarn_exe_u8(exe, at)), static_cast<uint8_t>(tarn_exe_u8(exe, at + 1)),
                       static_cast<uint8_t>(tarn_exe_u8(exe, at + 2)), static_cast<uint8_t>(tarn_exe_u8(exe, at + 3))};
    }
    // Read as signed bytes, so a table byte of 0xff arrives as -1 and not as 255.
    for (int i = 0; i < 4; i++) a->stock_frames[i] = static_cast<int8_t>(tarn_exe_s8(exe, stock_table + i));
    if (tarn_region_get() == TARN_REGION_JA) {
        a->draw = code_cell(exe, 0x800244f8, 0x800244fc, 0x8002453c, 0x80024544);
        a->game_over = code_cell(exe, 0, 0x80024644, 0x80024684, 0x8002468c);
        a->you_lose = code_cell(exe, 0, 0x8002478c, 0x800247cc, 0x800247d4);
        a->ready = code_cell(exe, 0, 0x800248d4, 0x80024914, 0x8002491c);
        a->go = code_cell(exe, 0, 0x80024a1c, 0x80024a5c, 0x80024a64);
        a->wins = code_cell(exe, 0, 0x80024ff4, 0x80025028, 0x80025048);
        tarn_hud_cell c = code_cell(exe, 0, 0x80024b88, 0x80024be4, 0x80024bf0);
        a->cont_u = c.u;
        a->cont_v = c.v;
        a->cont_w = c.w;
        a->round = code_cell(exe, 0, 0x800251bc, 0x80025218, 0x80025224);
        // Both digit sets share one byte table for u, but their widths sit in instruction words
        // and are therefore 4 bytes apart. Digit 3 takes u from 0x8005124f, its count width from
        // 0x80024cd0 and its round width from 0x8002542c.
        for (uint32_t k = 0; k < 10; k++) {
            a->count_u[k] = a->round_u[k] = code_byte(exe, 0x8005124c + k);
            a->count_w[k] = code_byte(exe, 0x80024cc4 + 4 * k);
            a->round_w[k] = code_byte(exe, 0x80025420 + 4 * k);
        }
        a->digit_v = code_byte(exe, 0x80024cb8);
        a->round_v = a->first_row = code_byte(exe, 0x800252d0);
        // Leaving here keeps the language tables below from overwriting the cells just read.
        return;
    }
    a->draw = {lang_byte(exe, 0x80054e30), lang_byte(exe, 0x80054e38), lang_byte(exe, 0x80054e40),
               lang_byte(exe, 0x80054e48)};
    a->game_over = {0, 146, lang_byte(exe, 0x80054e50), letter_h};
    a->you_lose = {lang_byte(exe, 0x80054e58), lang_byte(exe, 0x80054e60), lang_byte(exe, 0x80054e68), letter_h};
    a->ready = {0, lang_byte(exe, 0x80054e70), lang_byte(exe, 0x80054e78), lang_byte(exe, 0x80054e80)};
    a->go = {lang_byte(exe, 0x80054e88), lang_byte(exe, 0x80054e90), lang_byte(exe, 0x80054e98), letter_h};
    a->wins = {lang_byte(exe, 0x80054f20), lang_byte(exe, 0x80054f28), lang_byte(exe, 0x80054f30),
               lang_byte(exe, 0x80054f38)};
    a->cont_u = lang_byte(exe, 0x80054ea0);
    a->cont_v = lang_byte(exe, 0x80054ea8);
    a->cont_w = lang_byte(exe, 0x80054eb0);
    a->digit_v = lang_byte(exe, 0x80054eb8);
    a->round = {lang_byte(exe, 0x80054f40), lang_byte(exe, 0x80054f48), lang_byte(exe, 0x80054f50),
                lang_byte(exe, 0x80054f58)};
    a->round_v = lang_byte(exe, 0x80054f60);
    for (uint32_t k = 0; k < 10; k++) {
        a->count_u[k] = static_cast<uint8_t>(tarn_exe_u8(exe, count_u_table + k));
        a->count_w[k] = static_cast<uint8_t>(tarn_exe_u8(exe, count_w_table + k));
        a->round_u[k] = static_cast<uint8_t>(tarn_exe_u8(exe, round_u_table + k));
        a->round_w[k] = static_cast<uint8_t>(tarn_exe_u8(exe, round_w_table + k));
    }
    a->first_row = 0;
}

// The letters of a banner cut from its cell: the cell's ink (its most frequent non-zero index)
// forms runs of columns, and when there are as many runs as the label has letters and marks,
// each letter takes the run of its order.
void cut_letters(tarn_hud_art *a, const uint8_t *px, int x0, int y0, int w, const char *label) {
    // The loops below index the pixels unchecked, so the whole cell must lie on the sheet. The
    // pixels are null when the sheet is not indexed or its copy could not be allocated, and then
    // no letter is cut.
    if (!px || !label || w <= 0 || x0 < 0 || y0 < 0 || x0 + w > static_cast<int>(a->sheet_w) ||
        y0 + letter_h > static_cast<int>(a->sheet_h))
        return;
    uint32_t count[256] = {};
    for (int y = y0; y < y0 + letter_h; y++)
        for (int x = x0; x < x0 + w; x++) count[px[static_cast<size_t>(y) * a->sheet_w + x]]++;
    int ink = 0;
    uint32_t most = 0;
    // Starts at 1 because index 0 counts as background. The strict comparison lets the lowest
    // index win a tie.
    for (int i = 1; i < 256; i++)
        if (count[i] > most) {
            most = count[i];
            ink = i;
        }
    if (!ink) return;
    int starts[16], ends[16], runs = 0;
    bool in = false;
    // Goes one column past the cell on purpose: that column is never lit, and its pixels are never
    // read, so a run touching the right edge still gets its end.
    for (int x = x0; x <= x0 + w; x++) {
        bool lit = false;
        for (int y = y0; x < x0 + w && y < y0 + letter_h && !lit; y++)
            lit = px[static_cast<size_t>(y) * a->sheet_w + x] == ink;
        if (lit && !in) {
            // The run arrays hold 16 entries; a seventeenth run ends the scan before anything is
            // written past them.
            if (runs == 16) break;
            starts[runs] = x;
            in = true;
        } else if (!lit && in) {
            ends[runs++] = x;
            in = false;
        }
    }
    int letters = 0, marks = 0;
    char order[16];
    for (const char *s = label; *s; s++) {
        // Spaces and other characters are not counted, as they are expected to leave no run. "YOU
        // LOSE!" has 7 letters and 1 mark and so needs 8 runs.
        if (*s >= 'A' && *s <= 'Z' && letters < 16) order[letters++] = *s;
        else if (*s == '!' || *s == '?') marks++;
    }
    // Two letters that touch, or one broken in two, change the number of runs, and then the whole
    // banner is skipped rather than letters being given the wrong columns. Only the first runs are
    // handed out, so marks must come after the letters in the label.
    if (!letters || runs != letters + marks) return;
    for (int n = 0; n < letters; n++) {
        int i = order[n] - 'A';
        // The first cut of a letter stays, whether the repeat is in this label or a later banner.
        if (a->letter_w[i]) continue;
        // Widens the run by up to 2 columns each side without leaving the cell. In a cell at 0 of
        // width 100, a run from 40 to 49 (end excluded) gives u 38, end 51 and width 13.
        int u = starts[n] - 2 > x0 ? starts[n] - 2 : x0;
        int end = ends[n] + 2 < x0 + w ? ends[n] + 2 : x0 + w;
        a->letter_u[i] = static_cast<uint16_t>(u);
        a->letter_v[i] = static_cast<uint16_t>(y0);
        a->letter_w[i] = static_cast<uint16_t>(end - u);
    }
}

// The page image with each palette entry laid over its palettes: a raw palette block of width 16
// whose row r replaces the first 16 colours of palette r.
tarn_texture_id page_with_palette(tarn_gfx *gfx, tarn_archive *archive, int image, int palette) {
    // Returns 0 when there is no page to give, which the callers store as "no texture".
    if (!archive || image < 0 || palette < 0) return 0;
    tarn_texture t;
    if (!tarn_archive_texture(archive, static_cast<uint32_t>(image), &t)) return 0;
    size_t size = 0;
    const uint8_t *p = tarn_archive_raw(archive, static_cast<uint32_t>(palette), &size);
    // The block has its width at byte 16, its row count at byte 18 and its colours from byte 20,
    // two bytes each. The size is tested first so that the header can be read at all.
    uint32_t rows = p && size >= 24 ? rd_u16le(p + 18) : 0;
    // A row count within the texture's palettes keeps the writes below in bounds, and the size
    // test does the same for the reads: 3 rows need 20 + 96 = 116 bytes.
    bool fits = p && size >= 24 && t.kind == TARN_TEXTURE_INDEXED && rd_u16le(p + 16) == 16 &&
                rows <= t.palette_count && size >= 20 + 32 * static_cast<size_t>(rows);
    if (!fits) {
        tarn_texture_free(&t);
        return 0;
    }
    // Rows are 32 bytes apart in the block but TARN_PALETTE_COLOURS entries apart in the texture.
    // Row 1, colour 2 is read at byte 56. Colours from 16 up keep the texture's own values.
    for (uint32_t r = 0; r < rows; r++)
        for (int c = 0; c < 16; c++)
            t.palettes[r * TARN_PALETTE_COLOURS + static_cast<uint32_t>(c)] = rd_u16le(p + 20 + 32 * r + 2 * c);
    tarn_texture_id id = tarn_gfx_upload_texture(gfx, &t);
    tarn_texture_free(&t);
    return id;
}

// The page entry's archive and numbers: image, icon palette, level palette, effect palette.
tarn_archive *page_entry(tarn_assets *assets, int32_t numbers[4]) {
    // Callers must test the returned archive before using the numbers, since an entry with fewer
    // than three leaves them incomplete.
    char archive[96];
    int n = tarn_art_entries("hud_page", archive, sizeof archive, numbers, 4);
    if (n < 3) return nullptr;
    // An entry without an effect palette uses the icon palette for the effect page.
    if (n == 3) numbers[3] = numbers[1];
    return tarn_assets_archive(assets, archive);
}

// Uploads one name texture per dancer from five-byte records: u, v, texture entry, palette row,
// width. Dancer 3's record starts at 0x80054ed8 + 15 = 0x80054ee7. A dancer skipped at any step
// keeps texture 0, which tarn_hud_art_name_width reports as width 0.
void load_names(tarn_hud_art *a, tarn_assets *assets, tarn_gfx *gfx, const tarn_exe *exe) {
    for (int id = 0; id < TARN_HUD_NAMES; id++) {
        uint32_t at = name_table + 5u * static_cast<uint32_t>(id);
        uint32_t u = tarn_exe_u8(exe, at), v = tarn_exe_u8(exe, at + 1), entry = tarn_exe_u8(exe, at + 2);
        uint32_t row = tarn_exe_u8(exe, at + 3), width = tarn_exe_u8(exe, at + 4);
        char path[128];
        // Entry 0 marks a dancer without a name and has to be tested before the 3 is added below.
        if (!entry || !tarn_roster_path(path, sizeof path, id, 0, 0, 1)) continue;
        tarn_archive *ar = tarn_assets_archive(assets, path);
        tarn_texture t;
        if (!ar || !tarn_archive_texture(ar, entry + 3, &t)) continue;
        // The name's rectangle must lie on the texture, and its palette row must exist when the
        // texture is indexed.
        bool fits = t.width >= u + width && t.height >= v + letter_h &&
                    (t.kind != TARN_TEXTURE_INDEXED || row < t.palette_count);
        tarn_texture_id tex = fits ? tarn_gfx_upload_texture(gfx, &t) : 0;
        tarn_texture_free(&t);
        if (!tex) continue;
        a->names[id] = {tex, static_cast<uint16_t>(width), static_cast<uint8_t>(u), static_cast<uint8_t>(v),
                        static_cast<uint8_t>(row)};
    }
}

}  // namespace

// Only the executable and the sheet are required; the pages, the no-pad picture and the names may
// each be missing and the load still returns 1. The tables must be read before the letters are
// cut, because the cells say where to cut.
int tarn_hud_art_load(tarn_hud_art *a, tarn_assets *assets, tarn_gfx *gfx) {
    if (!a) return 0;
    // Clears the record without freeing textures, so one already loaded has to go through
    // tarn_hud_art_free first or its textures are lost.
    memset(a, 0, sizeof *a);
    tarn_exe exe{};
    if (!assets || !gfx || !tarn_exe_open(&exe, assets)) return 0;
    // Kept so that tarn_hud_art_free can tell whether the ids still belong to the renderer it is
    // given.
    a->serial = tarn_gfx_serial(gfx);
    int32_t entry = 0;
    tarn_archive *sheet = tarn_art_archive(assets, "hud_sheet", 0, &entry);
    tarn_texture t;
    if (!sheet || !tarn_archive_texture(sheet, static_cast<uint32_t>(entry), &t)) {
        tarn_log_at(TARN_LOG_INFO, "hud: no HUD sheet; the text look draws the HUD\n");
        return 0;
    }
    a->sheet_w = t.width;
    a->sheet_h = t.height;
    uint8_t *pixels = nullptr;
    // The letters are cut after the texture has been freed, so the indices are copied here. A
    // sheet that is not indexed leaves the copy null.
    if (t.kind == TARN_TEXTURE_INDEXED && t.indices) {
        size_t n = static_cast<size_t>(t.width) * t.height;
        pixels = static_cast<uint8_t *>(tarn_alloc(n));
        if (pixels) memcpy(pixels, t.indices, n);
    }
    a->sheet = tarn_gfx_upload_texture(gfx, &t);
    tarn_texture_free(&t);
    // Without the sheet the record is cleared again, so tarn_hud_art_ready answers 0.
    if (!a->sheet) {
        tarn_free(pixels);
        memset(a, 0, sizeof *a);
        return 0;
    }
    int32_t pages[4];
    if (tarn_archive *ar = page_entry(assets, pages)) {
        a->icon_page = page_with_palette(gfx, ar, pages[0], pages[1]);
        a->level_page = page_with_palette(gfx, ar, pages[0], pages[2]);
        a->fx_page = page_with_palette(gfx, ar, pages[0], pages[3]);
    }
    int32_t no_pad = 0;
    if (tarn_archive *ar = tarn_art_archive(assets, "no_pad", 0, &no_pad)) {
        uint32_t w = 0, h = 0;
        a->no_pad = tarn_upload_entry(gfx, ar, static_cast<uint32_t>(no_pad), &w, &h);
        a->no_pad_w = static_cast<int32_t>(w);
        a->no_pad_h = static_cast<int32_t>(h);
    }
    load_names(a, assets, gfx, &exe);
    read_tables(a, &exe);
    // The Japanese edition cuts no letters: its letter widths stay 0 and tarn_hud_art_word_width
    // returns -1 for any word with a letter in it.
    if (tarn_region_get() != TARN_REGION_JA) {
        const tarn_hud_cell cont{a->cont_u, a->cont_v, a->cont_w, letter_h};
        // The order matters: a letter found in several banners comes from the first one listed
        // that could be cut.
        const struct {
            const tarn_hud_cell *cell;
            const char *label;
        } banners[] = {{&a->round, "hud.stage"}, {&a->ready, "hud.ready"},   {&a->draw, "hud.draw"},
                       {&a->go, "hud.go"},       {&a->wins, "hud.wins"},     {&a->you_lose, "hud.you_lose"},
                       {&a->game_over, "hud.game_over"}, {&cont, "hud.continue"}};
        // The cell's own height is not used; every banner is scanned over letter_h rows from its
        // v.
        for (const auto &b : banners) cut_letters(a, pixels, b.cell->u, b.cell->v, b.cell->w, tarn_label_raw(b.label));
    }
    tarn_free(pixels);
    return 1;
}

// Textures are freed only through the renderer whose serial was stored at load; with another one,
// or none, the ids are just forgotten. The record is cleared either way, so a second call finds
// nothing to free.
void tarn_hud_art_free(tarn_hud_art *a, tarn_gfx *gfx) {
    if (!a) return;
    if (gfx && tarn_gfx_serial(gfx) == a->serial) {
        tarn_texture_id ids[] = {a->sheet, a->level_page, a->no_pad, a->icon_page, a->fx_page};
        for (tarn_texture_id id : ids)
            if (id > 0) tarn_gfx_free_texture(gfx, id);
        for (const tarn_hud_name &n : a->names)
            if (n.tex > 0) tarn_gfx_free_texture(gfx, n.tex);
    }
    memset(a, 0, sizeof *a);
}

// The sheet alone decides; a ready record can still have 0 for its pages, its no-pad picture or
// any name.
int tarn_hud_art_ready(const tarn_hud_art *a) { return a && a->sheet > 0 ? 1 : 0; }

// Makes a new texture on each successful call and stores it in no record, so tarn_hud_art_free
// does not release it; that is left to the caller.
tarn_texture_id tarn_hud_art_icon_page(tarn_assets *assets, tarn_gfx *gfx) {
    int32_t pages[4];
    tarn_archive *ar = gfx ? page_entry(assets, pages) : nullptr;
    return ar ? page_with_palette(gfx, ar, pages[0], pages[1]) : 0;
}

// Works like the icon page and leaves the texture to the caller too. With a three-number page
// entry it gives the same colours as the icon page.
tarn_texture_id tarn_hud_art_fx_page(tarn_assets *assets, tarn_gfx *gfx) {
    int32_t pages[4];
    tarn_archive *ar = gfx ? page_entry(assets, pages) : nullptr;
    return ar ? page_with_palette(gfx, ar, pages[0], pages[3]) : 0;
}

// One letter that was not cut makes the whole word -1, so a caller never gets the width of part of
// a word. Empty text gives 0.
int tarn_hud_art_word_width(const tarn_hud_art *a, const char *text) {
    if (!a || !text) return -1;
    int w = 0;
    bool after_letter = false;
    for (const char *s = text; *s; s++) {
        if (*s == ' ') {
            w += 12;
            // The letter after a space keeps its full width, since it has no neighbour to overlap.
            after_letter = false;
            continue;
        }
        if (*s < 'A' || *s > 'Z' || !a->letter_w[*s - 'A']) return -1;
        // Neighbours overlap by 2 to take back some of the margin added when cutting. With widths
        // 13 and 11, "AB" measures 13 + 11 - 2 = 22 and "A B" 13 + 12 + 11 = 36.
        w += a->letter_w[*s - 'A'] - (after_letter ? 2 : 0);
        after_letter = true;
    }
    return w;
}

// 0 covers both a dancer number out of range and a dancer whose name was not loaded.
int tarn_hud_art_name_width(const tarn_hud_art *a, int dancer) {
    if (!a || dancer < 0 || dancer >= TARN_HUD_NAMES || !a->names[dancer].tex) return 0;
    return a->names[dancer].width;
}

// Centres the name and the wins banner as a pair on x 256, the middle of the 512-wide HUD space.
// The gap is left out of the centring and only pushes the banner right: name 60, banner 80 and gap
// 4 give 186 for the name and 250 for the banner.
void tarn_hud_art_wins_layout(const tarn_hud_art *a, int name_width, int *name_x, int *wins_x) {
    int wins = a ? a->wins.w : 0;
    // Language letter 'S' takes no gap, whatever the layout key holds.
    int gap = tarn_lang_letter() == 'S' ? 0 : tarn_lay_i("hud_art.wins_gap", 0);
    int x = 256 - (name_width + wins) / 2;
    if (name_x) *name_x = x;
    if (wins_x) *wins_x = x + name_width + gap;
}
