// The front end's synthetic disc art.
#include "writers/fe_art.h"

#include "battle/hud.h"
#include "writers/art_words.h"
#include "writers/bdat_writer.h"
#include "writers/console_formats.h"

namespace tw {

namespace {

constexpr const char *TITLE_ARC = "DFS1/FE_TITLE.DFS", *MENU_ARC = "DFS1/FE_MENU.DFS", *SELECT_ARC = "DFS1/FE_SEL.DFS",
                     *VERSUS_ARC = "DFS1/FE_VS.DFS", *FONT_ARC = "DFS1/FE_FONT.DFS";

// The 5 x 7 HUD letters' inks: white, grey, yellow, yellow, dark grey, white, yellow, grey.
constexpr uint16_t INKS[8] = {0x7FFF, 0x5294, 0x03FF, 0x03FF, 0x2108, 0x7FFF, 0x03FF, 0x5294};

uint16_t rgb5(int r, int g, int b) {
    auto c = [](int v) { return v < 0 ? 0 : v > 31 ? 31 : v; };
    return uint16_t(c(r) | c(g) << 5 | c(b) << 10);
}

uint32_t step(uint32_t &s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// Palette row `row` of a picture of this seed: 0 clear, 1..4 the blob words (outline, two
// shadows, body), 5..10 the ground's bands in the seed's hue, 11..14 spare tints, 15 the frame.
std::vector<uint16_t> palette_row(uint32_t seed, int row, int colours) {
    std::vector<uint16_t> out(size_t(colours), 0);
    const int hr = int(seed * 7 % 3), tint = row * 3;
    for (int e = 1; e < colours; e++) {
        const int k = e % 16;
        uint16_t c;
        if (k == 1) c = rgb5(2, 2, 4);
        else if (k == 2 || k == 3) c = rgb5(6 + tint, 6, 10);
        else if (k == 4) c = rgb5(31, 28 - tint, 12 + 2 * row);
        else if (k <= 10) {
            const int v = 4 + 2 * (k - 5);
            c = rgb5(hr == 0 ? v + 8 : v, hr == 1 ? v + 8 : v, hr == 2 ? v + 8 : v + tint);
        } else if (k <= 14) c = rgb5(8 * (k - 10), 20, 31 - 6 * (k - 11));
        else c = rgb5(31, 31, 31);
        out[size_t(e)] = c;
    }
    return out;
}

// A picture of the given size: bands, a frame and its word in blob letters near the top left.
bytes picture(uint32_t w, uint32_t h, int bits, int rows, uint32_t seed, const std::string &word) {
    art_picture pic(w, h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const bool edge = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
            pic.indices[size_t(y) * w + x] = uint8_t(edge ? 15 : 5 + (x / 8 + y / 8 + seed) % 6);
        }
    if (!word.empty() && h >= uint32_t(art_word_height) + 4) art_draw(pic, art_title, 3, 3, word);
    const int colours = bits == 4 ? 16 : 256;
    std::vector<uint16_t> clut;
    for (int r = 0; r < rows; r++) {
        std::vector<uint16_t> row = palette_row(seed, r, colours);
        clut.insert(clut.end(), row.begin(), row.end());
    }
    return tim_indexed(bits, w, h, pic.indices, uint16_t(colours), clut, uint16_t(512 + (seed % 8) * 64), 0);
}

// A noise entry's pixels: every index 1..15 scattered from the seed.
bytes noise_picture(uint32_t side, uint32_t seed) {
    std::vector<uint8_t> idx(size_t(side) * side);
    uint32_t s = seed;
    for (uint8_t &v : idx) v = uint8_t(1 + step(s) % 15);
    std::vector<uint16_t> clut = palette_row(seed, 0, 16);
    return tim_indexed(4, side, side, idx, 16, clut, 768, uint16_t(seed % 4 * 64));
}

// The option labels: row-style words at rows 18..35 and title-style words at rows 184..200, on
// two palette rows, so that the English sheet's added row has indices to pair.
bytes option_labels(uint32_t seed) {
    art_picture pic(160, 208);
    art_draw(pic, art_rows, 2, 18, "SOUND");
    art_draw(pic, art_rows, 80, 18, "GAME");
    art_draw(pic, art_title, 2, 184, "RESET");
    std::vector<uint16_t> clut;
    for (int r = 0; r < 2; r++) {
        std::vector<uint16_t> row = palette_row(seed, r, 16);
        clut.insert(clut.end(), row.begin(), row.end());
    }
    return tim_indexed(4, pic.width, pic.height, pic.indices, 16, clut, 640, 256);
}

}  // namespace

// The row words in the row style, the heading in the title style; the TIM made of it has eight
// palette rows, of which the menu draws 1 (the heading), 6 (the selected row) and 7 (the others).
art_picture menu_sheet_picture() {
    art_picture pic(256, 128);
    auto centred = [&pic](int style, int cell_w, int v, const std::string &word) {
        art_picture scratch(256, art_word_height);
        const int w = art_draw(scratch, style, 0, 0, word).w;
        art_draw(pic, style, (cell_w - w) / 2, v, word);
    };
    for (int k = 0; k < menu_sheet_words; k++) centred(art_rows, 128, 16 * k, menu_sheet_word(k));
    centred(art_title, 160, 80, menu_sheet_heading);
    return pic;
}

namespace {

struct archive {
    const char *path;
    std::vector<bytes> entries;
    int add(bytes b) {
        entries.push_back(std::move(b));
        return int(entries.size()) - 1;
    }
};

// The 5 x 7 letter of a code, inked with index 1 into a picture of width `stride` at (u, v).
void ink_letter(std::vector<uint8_t> &idx, uint32_t stride, int ch, int u, int v) {
    const uint8_t *cols = tarn_hud_glyph5x7(ch);
    for (int c = 0; c < 5; c++)
        for (int y = 0; y < 7; y++)
            if (cols[c] >> y & 1) idx[size_t(v + y) * stride + size_t(u + c)] = 1;
}

}  // namespace

ascii_font_tables ascii_font_places() {
    ascii_font_tables t{};
    const int cells[4] = {8, 8, 10, 8};
    for (int f = 0; f < 4; f++) {
        t.cell[f] = cells[f];
        for (int g = 0; g < 160; g++) {
            const int ch = 32 + g;
            uint8_t *e = t.glyph[f][g];
            e[0] = 255, e[1] = 0, e[2] = 0;
            if (ch >= 33 && ch <= 127) {
                const int i = ch - 33;
                e[0] = uint8_t(i % 40 * 6), e[1] = uint8_t(i / 40 * 10), e[2] = 5;
            }
        }
    }
    return t;
}

uint16_t ascii_font_ink(int row) { return INKS[row & 7]; }

std::vector<uint8_t> ascii_font_indices() {
    std::vector<uint8_t> idx(size_t(ascii_font_width) * ascii_font_height, 0);
    for (int ch = 33; ch <= 127; ch++) {
        const int i = ch - 33;
        ink_letter(idx, ascii_font_width, ch, i % 40 * 6, i / 40 * 10);
    }
    return idx;
}

bytes ascii_font_tim() {
    std::vector<uint16_t> clut(size_t(ascii_font_palettes) * 16, 0);
    // The semi-transparency bit on the ink, as the console's fonts set it.
    for (int r = 0; r < ascii_font_palettes; r++) clut[size_t(r) * 16 + 1] = uint16_t(ascii_font_ink(r) | 0x8000);
    return tim_indexed(4, ascii_font_width, ascii_font_height, ascii_font_indices(), 16, clut, 960, 0);
}

void ascii_font_rows(frontend_tables &t) {
    const ascii_font_tables places = ascii_font_places();
    auto n = [](int v) { return std::to_string(v); };
    t.fonts.clear();
    t.font_glyphs.clear();
    for (int f = 0; f < 4; f++) {
        t.fonts.push_back({n(places.cell[f]), n(places.face_u[f]), n(places.face_v[f]), n(places.face_row[f])});
        for (int g = 0; g < 160; g++) {
            const uint8_t *e = places.glyph[f][g];
            t.font_glyphs.push_back({n(f), n(e[0]), n(e[1]), n(e[2])});
        }
    }
}

void credit_font_cell(int index, uint8_t out[4]) {
    out[0] = uint8_t(index % 32 * 8), out[1] = uint8_t(index / 32 * 10), out[2] = index == 0 ? 4 : 6, out[3] = 8;
}

bytes credit_font_tim() {
    std::vector<uint8_t> idx(256 * 32, 0);
    for (int ch = 33; ch <= 127; ch++) ink_letter(idx, 256, ch, (ch - 32) % 32 * 8, (ch - 32) / 32 * 10);
    std::vector<uint16_t> clut(16, 0);
    clut[1] = rgb5(31, 31, 26);
    return tim_indexed(4, 256, 32, idx, 16, clut, 960, 64);
}

std::string fe_art_set::table() const {
    bdat_writer w;
    w.section("art");
    for (const fe_art_entry &e : entries) {
        std::vector<std::string> values = {"\"" + e.archive + "\""};
        for (int n : e.numbers) values.push_back(std::to_string(n));
        w.key(e.name, values);
    }
    w.key("option_pairs", {option_pairs});
    return w.text;
}

fe_art_set fe_art_sample() {
    fe_art_set s;
    archive title{TITLE_ARC, {}}, menu{MENU_ARC, {}}, sel{SELECT_ARC, {}}, vs{VERSUS_ARC, {}}, font{FONT_ARC, {}};
    uint32_t seed = 1;
    auto one = [&](archive &a, const char *name, uint32_t w, uint32_t h, const std::string &word, int bits = 4,
                   int rows = 1) { s.entries.push_back({name, a.path, {a.add(picture(w, h, bits, rows, seed++, word))}}); };
    auto many = [&](archive &a, const char *name, int count, uint32_t w, uint32_t h, const std::string &word,
                    int bits = 4) {
        fe_art_entry e{name, a.path, {}};
        for (int i = 0; i < count; i++) e.numbers.push_back(a.add(picture(w, h, bits, 1, seed++, word + " " + std::to_string(i))));
        s.entries.push_back(e);
    };
    // One picture for every language.
    auto languages = [&](archive &a, const char *name, uint32_t w, uint32_t h, const std::string &word, int rows = 1) {
        const int n = a.add(picture(w, h, 4, rows, seed++, word));
        s.entries.push_back({name, a.path, {n, n, n, n, n}});
    };
    auto noise = [&](archive &a, const char *name) {
        const int first = a.add(noise_picture(32, seed++));
        const int second = a.add(noise_picture(64, seed++));
        s.entries.push_back({name, a.path, {first, second}});
    };

    many(title, "title", 2, 256, 256, "TITLE");
    one(title, "title_legal", 256, 32, "LEGAL");
    s.entries.push_back({"ascii_font", FONT_ARC, {font.add(ascii_font_tim())}});
    one(menu, "menu_panel", 256, 64, "PANEL");
    {
        // Every language's sheet, written once; it takes the seed its place in the list had.
        const int n = menu.add(art_tim(menu_sheet_picture(), 8));
        seed++;
        s.entries.push_back({"menu_sheet", MENU_ARC, {n, n, n, n, n}});
    }
    {
        const int n = menu.add(option_labels(seed++));
        s.entries.push_back({"option_labels", MENU_ARC, {n, n, n, n, n}});
    }
    {
        fe_art_entry plate{"option_plate", MENU_ARC, {}};
        plate.numbers.push_back(menu.add(picture(64, 32, 4, 1, seed++, "")));
        plate.numbers.push_back(menu.add(picture(16, 16, 4, 1, seed++, "")));
        s.entries.push_back(plate);
    }
    many(menu, "option_page", 5, 128, 96, "PAGE");
    s.option_pairs = "0 0 1 1 2 2 3 3 4 4 0 1";
    noise(menu, "menu_noise");
    // The sheets carry the palette rows their screens draw with: the select sheet's list, names,
    // heading and tag rows 0..4, the versus sheet's names, heading and tags rows 0, 1, 8 and 9.
    one(sel, "sel_sheet", 256, 256, "SELECT", 4, 5);
    many(sel, "sel_portrait", 14, 64, 96, "", 8);
    one(sel, "sel_titlebar", 256, 32, "SELECT");
    noise(sel, "sel_noise");
    one(sel, "sel_right", 192, 176, "RIGHT");
    one(sel, "sel_curtain", 112, 176, "");
    many(sel, "sel_emblem", 14, 32, 32, "");
    one(vs, "vs_panel", 256, 64, "VERSUS");
    languages(vs, "vs_sheet", 256, 128, "VERSUS", 10);
    many(vs, "vs_cell", 14, 56, 32, "");
    many(vs, "vs_stage", 11, 128, 88, "STAGE");
    noise(vs, "vs_noise");
    many(title, "logo", 10, 128, 256, "LOGO");
    s.entries.push_back({"credit_font", FONT_ARC, {font.add(credit_font_tim())}});
    one(font, "dview_ui", 256, 16, "VIEW UI");
    many(title, "credit_pic", 12, 128, 96, "");
    many(title, "credit_emblem", 5, 48, 32, "");
    for (archive *a : {&title, &menu, &sel, &vs, &font}) s.files.push_back(iso_file(a->path, dfs(a->entries)));
    return s;
}

const char *menu_sheet_word(int k) {
    static const char *const words[menu_sheet_words] = {"1 PLAYER", "2 PLAYER", "PRACTICE", "OPTIONS", "DANCE VIEW"};
    return k >= 0 && k < menu_sheet_words ? words[k] : "";
}

std::string fe_art_intl_table() { return art_words_sample().table() + fe_art_sample().table(); }

}  // namespace tw
