// The disc ASCII font on a synthetic "ascii_font" texture placed by the test kit's front-end
// rows: accents over and under the previous letter, the 60-byte cut, widths, the face 1 fallback
// without the disc's tables and Japanese text through face 3.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/ascii_font.h"
#include "ui/font_text.h"
#include "format/assets.h"
#include "gfx/gfx.h"
#include "script/engine_tree.h"
#include "script/bdat.h"
#include "script/content.h"
#include "script/frontend.h"
#include "util/core.h"
#include "writers/console_formats.h"
#include "writers/frontend_writer.h"
#include "writers/synth_game.h"

namespace {

// Glyphs of font 0 as solid blocks of palette index 1 on a 64 x 16 texture: E and C 5 wide, the
// acute and cedilla 3 wide, all 8 rows (the cell height); every other character is missing.
struct ascii_env {
    tarn_gfx *g = tarn_gfx_create(512, 64);
    tarn_ascifont font{};
    explicit ascii_env(bool with_tables = true) {
        unsetenv("TARN_FONTS");
        tarn_font_text_reset();
        tarn_font_text_set_dir((std::string(TARN_TEST_SOURCE_DIR) + "/.cache/fonts").c_str());
        tarn_content_frontend &fe = tarn_content_get()->frontend;
        memset(&fe, 0, sizeof fe);
        if (!with_tables) return;
        tw::frontend_tables t = tw::frontend_sample(false);
        auto n = [](int v) { return std::to_string(v); };
        t.fonts = {{n(8), n(0), n(0), n(0)}, {n(9), n(0), n(0), n(0)}, {n(8), n(0), n(0), n(0)}, {n(8), n(0), n(0), n(0)}};
        for (int k = 0; k < 640; k++) {
            int ch = 32 + k % 160, u = 255, w = 0;
            if (ch == 'E') u = 0, w = 5;
            if (ch == '}') u = 8, w = 3;
            if (ch == 'C') u = 16, w = 5;
            if (ch == '|') u = 24, w = 3;
            if (k / 160 == 1 && ch == '}') u = 255;  // font 1 borrows font 2's acute at half size
            t.font_glyphs[(size_t)k] = {n(k / 160), n(u), n(0), n(w)};
        }
        std::string text = tw::frontend_text(t);
        char err[256];
        tarn_bdat *file = bdat_parse(text.c_str(), text.size(), "frontend.bdat", err, sizeof err);
        EXPECT_NE(file, nullptr) << err;
        EXPECT_EQ(tarn_frontend_read(&fe, file, err, sizeof err), 1) << err;
        bdat_free(file);
        tarn_texture tex{};
        tex.width = 64;
        tex.height = 16;
        tex.kind = TARN_TEXTURE_INDEXED;
        tex.indices = (uint8_t *)tarn_calloc(64 * 16, 1);
        tex.palettes = (uint16_t *)tarn_calloc(256, 2);
        tex.palette_count = 1;
        tex.palettes[1] = 0x7FFF;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 27; x++) tex.indices[y * 64 + x] = 1;
        font.tex = tarn_gfx_upload_texture(g, &tex);
    }
    ~ascii_env() {
        tarn_ascifont_free(&font, g);
        tarn_font_text_release(g);
        tarn_gfx_destroy(g);
        memset(&tarn_content_get()->frontend, 0, sizeof(tarn_content_frontend));
        tarn_font_text_reset();
    }
    // Lit pixels of a box as '#' rows.
    std::vector<std::string> art(int x0, int y0, int w, int h) {
        const uint32_t *px = tarn_gfx_pixels(g);
        std::vector<std::string> rows;
        for (int y = y0; y < y0 + h; y++) {
            std::string r;
            for (int x = x0; x < x0 + w; x++) r += (px[y * 512 + x] & 0xFFFFFF) ? '#' : '.';
            rows.push_back(r);
        }
        return rows;
    }
    void draw(const char *text, int size = 0) {
        tarn_gfx_begin(g, 0);
        tarn_ascifont_draw(&font, g, 0, 0, 10, 20, text, size, 0);
        tarn_gfx_end(g);
    }
};

}  // namespace

TEST(AsciiFont, AccentsSitOverAndUnderTheLetter) {
    ascii_env env;
    ASSERT_NE(env.font.tex, 0);
    EXPECT_TRUE(tarn_ascifont_ready(&env.font));
    EXPECT_EQ(tarn_ascifont_width("E}", 0), 6);
    EXPECT_EQ(tarn_ascifont_width("E", 0), 6);
    EXPECT_EQ(tarn_ascifont_width(" ", 0), 9);
    EXPECT_EQ(tarn_ascifont_width("E E", 0), 21);
    EXPECT_EQ(tarn_ascifont_width("\xc3\xa9", 0), 18);
    EXPECT_EQ(tarn_ascifont_cell(1), 9);
    EXPECT_TRUE(tarn_ascifont_has('E', 0));
    EXPECT_FALSE(tarn_ascifont_has('&', 0));
    EXPECT_FALSE(tarn_ascifont_has('}', 1));
    env.draw("E}");
    // E at x 10..14, rows 20..27; the acute (3 wide) centred over it one column in, a cell higher.
    std::vector<std::string> acute(8, ".###...");
    std::vector<std::string> e(8, "#####..");
    std::vector<std::string> want = acute;
    want.insert(want.end(), e.begin(), e.end());
    EXPECT_EQ(env.art(10, 12, 7, 16), want);
    env.draw("C|");
    std::vector<std::string> cedilla = {"#####..", ".###...", ".###...", ".###...", ".###...", ".###...", ".###...", ".###..."};
    EXPECT_EQ(env.art(10, 27, 7, 8), cedilla);  // the C's last row, then the cedilla from row 27
    EXPECT_EQ(env.art(10, 35, 7, 1), std::vector<std::string>{"......."});
}

TEST(AsciiFont, DrawsOnlyTheFirstSixtyBytes) {
    ascii_env env;
    std::string seventy(70, 'E');
    EXPECT_EQ(tarn_ascifont_width(seventy.c_str(), 0), 420);
    env.draw(seventy.c_str());
    EXPECT_EQ(env.art(10 + 59 * 6, 20, 6, 1), std::vector<std::string>{"#####."});
    EXPECT_EQ(env.art(10 + 60 * 6, 20, 60, 1), std::vector<std::string>{std::string(60, '.')});
}

TEST(AsciiFont, BorrowsFontTwosAccentAtHalfSize) {
    ascii_env env;
    env.draw("E}", 1);
    // Font 1 (cell 9) lacks the acute: font 2's 3 x 8 glyph squeezed to 1 x 4, top at y + 1 - 4,
    // its last row inside the E's first.
    std::vector<std::string> want = {".......", "..#....", "..#....", "..#....", "#####.."};
    EXPECT_EQ(env.art(10, 16, 7, 5), want);
}

TEST(AsciiFont, ShadeScalesTheGlyphs) {
    ascii_env env;
    tarn_ascifont_shade = 64;
    env.draw("E");
    tarn_ascifont_shade = 128;
    uint32_t px = tarn_gfx_pixels(env.g)[22 * 512 + 12] & 0xFFFFFF;
    EXPECT_NEAR((int)(px & 0xFF), 127, 12);  // 255 x 64 / 128, dithered to 15 bits
}

TEST(AsciiFont, FallsBackToFaceOneAndFaceThree) {
    ascii_env env(false);
    ASSERT_TRUE(tarn_font_text_available(TARN_FACE_ASCII));
    tarn_ascifont none{};
    EXPECT_TRUE(tarn_ascifont_ready(&none));
    EXPECT_FALSE(tarn_ascifont_has('&', 0));
    EXPECT_TRUE(tarn_ascifont_has('A', 0));
    EXPECT_FALSE(tarn_ascifont_has(127, 0));
    EXPECT_EQ(tarn_ascifont_cell(1), 11);
    EXPECT_EQ(tarn_ascifont_width("AB}", 1), tarn_font_text_width(nullptr, TARN_FACE_ASCII, "AB", 8));
    const char *kana = "\xe3\x81\x8b\xe3\x81\xaa";
    EXPECT_EQ(tarn_ascifont_width(kana, 1), tarn_font_text_width(nullptr, TARN_FACE_JAPANESE, kana, 13));
    tarn_gfx_begin(env.g, 0);
    tarn_ascifont_draw(&none, env.g, 0, 0, 10, 20, "AB", 1, 0);
    tarn_gfx_end(env.g);
    int lit = 0;
    for (const std::string &r : env.art(0, 0, 512, 64)) lit += (int)std::count(r.begin(), r.end(), '#');
    EXPECT_GT(lit, 30);
    // With the disc's tables but no art nothing draws and the font is not ready.
    ascii_env tables;
    tarn_ascifont_free(&tables.font, tables.g);
    EXPECT_FALSE(tarn_ascifont_ready(&tables.font));
}

TEST(AsciiFont, LoadsTheArtTablesEntry) {
    engine_tree tree;
    tt::temp_dir disc;
    std::vector<uint8_t> indices(16 * 8);
    for (size_t i = 0; i < indices.size(); i++) indices[i] = (uint8_t)(i % 5);
    std::vector<uint16_t> clut(32, 0x1234);
    tw::bytes tim = tw::tim_indexed(4, 16, 8, indices, 16, clut);
    ASSERT_TRUE(tw::synth_write_tree({tw::iso_file("DFS1/FONT_E.DFS", tw::dfs({tw::bytes(24, 9), tim}))}, disc / "tree"));
    tarn_assets *assets = tarn_assets_open((disc / "tree").c_str());
    ASSERT_NE(assets, nullptr);
    tarn_gfx *g = tarn_gfx_create(64, 64);
    const struct {
        const char *table;
        int loads;
    } cases[] = {
        {"[art]\nascii_font = DFS1/FONT_E.DFS 1\n", 1},
        {"[art]\nascii_font = DFS1/FONT_E.DFS 0\n", 0},  // a raw entry
        {"[art]\nascii_font = DFS1/FONT_E.DFS 2\n", 0},  // past the archive's end
        {"[art]\nascii_font = DFS1/NONE.DFS 1\n", 0},
        {"[art]\nascii_font = none\n", 0},
        {"[art]\nother = DFS1/FONT_E.DFS 1\n", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        tree.file("assets/art/intl.bdat", c.table);
        tarn_menu_files_reset();
        tarn_ascifont font{};
        font.tex = 99;
        EXPECT_EQ(tarn_ascifont_load(&font, assets, g), c.loads);
        EXPECT_EQ(font.tex != 0, c.loads == 1);
        if (c.loads) {
            const tarn_texture *t = tarn_gfx_texture(g, font.tex);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->width, 16u);
            EXPECT_EQ(t->indices[7], 2);
            EXPECT_EQ(t->palette_count, 2u);
            EXPECT_EQ(t->palettes[256 + 3], 0x1234);
        }
        tarn_ascifont_free(&font, g);
        EXPECT_EQ(font.tex, 0);
    }
    tarn_ascifont font{};
    EXPECT_EQ(tarn_ascifont_load(&font, nullptr, g), 0);
    EXPECT_EQ(tarn_ascifont_load(nullptr, assets, g), 0);
    tarn_gfx_destroy(g);
    tarn_assets_close(assets);
}
