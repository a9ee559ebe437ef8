// The disc-art look's test setting: the list screens' setting (layout, texts, the disc ASCII font
// on a synthetic texture) with the front end's own layout numbers and labels, and small synthetic
// art uploaded straight to the renderer: two title pictures of coloured bands, a legal sheet, the
// menu panel (its header band), the menu sheet with one coloured palette row per use, a noise of
// two palette rows and an art font of the capitals. Everything is made here from plain patterns.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/fe_disc.h"
#include "frontend/fe_disc_draw.h"
#include "frontend/fe_text.h"
#include "game/fe.h"
#include "support/list_env.h"

inline std::string disc_art_layout() {
    return "[title]\nhalf_x = 0 256\nlegal = 136 236 0 0 120 8 256 236 0 8 120 8\npush = 256 176\n"
           "[tpl_title]\nname = 256 80 24\n"
           "[menu]\nrows_end = 160\nrow_pitch = 24\nrow0_y = 64\nrows_max = 6\nrows_last = 200\nframe = 16 4 20\n"
           "header_dy = 8\npitch_min = 14\n"
           "row_e0 = 200 2 0 0 56 16 256 2 0 16 56 16\nrow_e1 = 200 2 56 0 112 16\n"
           "head_e = 180 4 0 32 152 16\n"
           "[menu_intro]\nheader = 96 -160\nrows = -320 -300 -400\n"
           "[band]\nquarter = 128 32 0\npattern = 0 0 32 0 32 1 0 1\n"
           "[header]\ntitle = 256 10 0\n";
}

inline std::string disc_art_labels() {
    return "[labels: key text]\nmenu.one_player \"ONE\"\nmenu.two_player \"TWO\"\nmenu.practice \"PRACTICE\"\n"
           "menu.options \"OPTIONS\"\nmenu.dance_view \"VIEW\"\nheader.mode_select \"MODE SELECT\"\n"
           "title.push_start \"PRESS START\"\n";
}

// 15-bit console colour of 8-bit channels, with the opaque bit.
constexpr uint16_t c15(int r, int g, int b) { return uint16_t(0x8000 | (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10); }

struct disc_art_env : list_env {
    // The extra layout's keys and then the front end's stand before the list screens' own.
    explicit disc_art_env(int w = 512, const std::string &extra = "") : list_env(w, 256) {
        file("data/layout/intl.bdat", extra + disc_art_layout() + list_layout_text());
        file("data/labels.bdat", disc_art_labels());
        engine_tree::reset();
        make_art();
    }

    // An indexed texture: index(x, y) per texel over rows palette rows of colour(row, index).
    tarn_texture_id indexed(int w, int h, int rows, const std::function<uint8_t(int, int)> &index,
                            const std::function<uint16_t(int, int)> &colour) {
        tarn_texture t{};
        t.width = uint32_t(w);
        t.height = uint32_t(h);
        t.kind = TARN_TEXTURE_INDEXED;
        t.indices = static_cast<uint8_t *>(tarn_calloc(size_t(w) * size_t(h), 1));
        t.palettes = static_cast<uint16_t *>(tarn_calloc(size_t(rows) * 256, 2));
        t.palette_count = uint32_t(rows);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) t.indices[y * w + x] = index(x, y);
        for (int r = 0; r < rows; r++)
            for (int i = 1; i < 256; i++) t.palettes[r * 256 + i] = colour(r, i);
        return tarn_gfx_upload_texture(g, &t);
    }

    void make_art() {
        // Title pictures: vertical bands of 16 colours, the first warm, the second cool, each with
        // a lighter outer edge of 8 columns so that the mirrored margins show it.
        for (int k = 0; k < 2; k++)
            art.title[k] = indexed(
                256, 256, 1,
                [k](int x, int y) {
                    const int edge = k == 0 ? x < 8 : x >= 248;
                    return uint8_t(edge ? 17 : 1 + ((x / 16 + y / 32) & 15));
                },
                [k](int, int i) {
                    if (i == 17) return c15(240, 240, 240);
                    return k == 0 ? c15(128 + 8 * i, 32 + 6 * i, 40) : c15(40, 32 + 6 * i, 128 + 8 * i);
                });
        art.title_width = 256;
        art.title_legal = indexed(
            128, 16, 1, [](int x, int y) { return uint8_t((x / 4 + y) % 3 ? 1 : 0); },
            [](int, int) { return c15(200, 200, 200); });
        // The menu panel: the band's two rows of 32, a frame line over a dark blue.
        art.menu_panel = indexed(
            128, 64, 1, [](int x, int y) { return uint8_t(y % 32 < 2 || x < 2 ? 2 : 1); },
            [](int, int i) { return i == 2 ? c15(120, 160, 255) : c15(20, 30, 80); });
        // The menu sheet: word pieces on rows 0..31, the heading on rows 32..47; palette rows 1
        // (heading) white, 6 (selected) yellow, 7 (rows) light blue.
        art.menu_sheet = indexed(
            256, 48, 8, [](int x, int y) { return uint8_t(((x / 3 + y / 3) & 1) ? 1 : 0); },
            [](int r, int) { return r == 6 ? c15(255, 220, 0) : r == 7 ? c15(140, 180, 255) : c15(250, 250, 250); });
        // The noise: speckles of two palette rows, green and magenta.
        art.menu_noise = indexed(
            128, 128, 2, [](int x, int y) { return uint8_t(1 + ((x * 7 + y * 13 + (x * y) % 11) & 7)); },
            [](int r, int i) { return r == 0 ? c15(0, 16 * i, 8 * i) : c15(16 * i, 0, 12 * i); });
        // The art font: capitals as blocks 10 wide and 14 high with a notch per letter; palette
        // rows 1 (heading) white, 11 (selected) yellow, 12 (rows) pale green.
        art.art_font.tex = indexed(
            512, 16, 13,
            [](int x, int y) {
                const int letter = x / 12, col = x % 12;
                return uint8_t(col < 10 && y < 14 && !(y == 4 + letter % 8 && col > 2) ? 1 : 0);
            },
            [](int r, int) { return r == 11 ? c15(255, 210, 0) : r == 12 ? c15(160, 255, 160) : c15(255, 255, 255); });
        art.art_font.height = 14;
        art.art_font.overlap = 1;
        art.art_font.space = 6;
        art.art_font.words_cut = -1;
        for (int c = 'A'; c <= 'Z'; c++) art.art_font.glyphs[c] = {uint16_t(12 * (c - 'A')), 0, 10, 14, 1, 0, 0, 0};
        art.art_font.glyphs[' '] = {0, 0, 0, 0, 1, 0, 0, 0};
        art.art_words = 1;
    }

    // One whole frame of the front end: the art look, then the text look.
    void draw(const tarn_fe &fe) {
        tarn_gfx_begin(g, 0x000000);
        tarn_fe_draw(&fe, &art, g);
        tarn_fe_draw_text(&fe, g, tarn_fe_art_drawn(&fe, &art));
        tarn_fe_frame_end(g);
        tarn_gfx_end(g);
        tarn_hit_begin();
    }
};

// A front-end record on the title at a fade, its blink lit or not.
inline tarn_fe title_at(int fade, int blink) {
    tarn_fe fe{};
    fe.mode = 0;
    fe.title_fade = fade;
    fe.title_blink = uint8_t(blink);
    return fe;
}

// A front-end record in the top menu with the five art words, the cursor, and the intro at a
// state (its rows at rest, the header in place).
inline tarn_fe menu_at(int state, int cursor, int count = 5) {
    tarn_fe fe{};
    fe.mode = 1;
    fe.row_count = count;
    fe.cursor = cursor;
    for (int i = 0; i < count && i < TARN_FE_ROWS; i++) {
        fe.rows[i].art = uint8_t(i < 5 ? i : 255);
        fe.rows[i].available = 1;
        if (i >= 5) snprintf(fe.rows[i].label, sizeof fe.rows[i].label, "ROW %d", i);
    }
    fe.menu_intro.state = fe.menu_intro.prev_state = state;
    fe.menu_intro.rows = 160;
    fe.menu_intro.fade = 1024;
    fe.menu_intro.fade_copy = 1024;
    return fe;
}
