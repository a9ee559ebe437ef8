// The art font on the test kit's blob-letter menu art: the three types built from the word table,
// letters compared with the same letters drawn alone, the made letters, the word rules, the
// description and picture pair with its "-custom" forms and refusals, and the extraction's files
// read back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/art_font.h"
#include "format/assets.h"
#include "gfx/gfx.h"
#include "pack/png.h"
#include "script/engine_tree.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/art_words.h"
#include "writers/console_formats.h"
#include "writers/png_writer.h"
#include "writers/synth_game.h"

namespace {

// Menu art in a disc tree, its word table among the engine scripts' assets, and a software front
// to upload atlases to (and read them back from).
struct art_env : engine_tree {
    tt::temp_dir disc;
    tarn_assets *assets = nullptr;
    tarn_gfx *gfx = tarn_gfx_create(64, 64);
    tarn_art_font font{};

    explicit art_env(const tw::art_sample &s = tw::art_words_sample()) { use(s.files(), s.table()); }
    art_env(const std::vector<tw::iso_file> &files, const std::string &table) { use(files, table); }
    ~art_env() {
        tarn_art_font_free(&font, gfx);
        tarn_assets_close(assets);
        tarn_gfx_destroy(gfx);
    }
    void use(const std::vector<tw::iso_file> &files, const std::string &table) {
        file("assets/art/intl.bdat", table);
        tarn_menu_files_reset();
        EXPECT_TRUE(tw::synth_write_tree(files, disc / "tree"));
        assets = tarn_assets_open((disc / "tree").c_str());
        EXPECT_NE(assets, nullptr);
    }
    int build(int type) {
        tarn_art_font_free(&font, gfx);
        return tarn_art_font_build(&font, assets, gfx, type);
    }
    const tarn_texture *atlas() { return tarn_gfx_texture(gfx, font.tex); }
    const tarn_art_glyph &glyph(char c) const { return font.glyphs[(unsigned char)c]; }
    // The glyph's atlas pixels as rows of index digits.
    std::vector<std::string> pixels(char c) {
        const tarn_texture *t = atlas();
        const tarn_art_glyph &g = glyph(c);
        std::vector<std::string> rows;
        if (!t) return rows;
        for (int y = g.y; y < g.y + g.h && y < (int)t->height; y++) {
            std::string r;
            for (int x = g.x; x < g.x + g.w; x++) r += (char)('0' + t->indices[(size_t)y * t->width + x]);
            rows.push_back(r);
        }
        return rows;
    }
};

std::vector<std::string> picture_rows(const tw::art_picture &p, const tw::art_word &w, int skip_left = 0) {
    std::vector<std::string> rows;
    for (int y = w.y; y < w.y + w.h; y++) {
        std::string r;
        for (int x = w.x + skip_left; x < w.x + w.w; x++) r += (char)('0' + p.indices[(size_t)y * p.width + x]);
        rows.push_back(r);
    }
    return rows;
}

// A letter drawn alone by the writer: what a letter cut from a word must hold. With a letter to
// its left the column between the two bodies is shared out pixel by pixel (or is not the
// letter's at all), so the comparison starts at the body.
std::vector<std::string> alone(int style, char c, bool left_neighbour) {
    tw::art_picture p(40, 20);
    tw::art_word w = tw::art_draw(p, style, 0, 0, std::string(1, c));
    return picture_rows(p, w, left_neighbour ? 1 : 0);
}

std::vector<std::string> last_columns(std::vector<std::string> rows, size_t n) {
    for (std::string &r : rows)
        if (r.size() > n) r.erase(0, r.size() - n);
    return rows;
}

// A one-picture art: each word drawn in the style on its own row.
tw::art_sample words_of(int style, const std::vector<std::string> &texts) {
    tw::art_sample s;
    tw::art_picture p(256, 20 * (uint32_t)texts.size() + 4);
    for (size_t i = 0; i < texts.size(); i++) {
        tw::art_word w = tw::art_draw(p, style, 2, 2 + (int)i * 20, texts[i]);
        (style == tw::art_title ? s.header : s.rows).push_back({tw::art_archive, "0", w});
    }
    s.entries = {tw::art_tim(p, 8)};
    return s;
}

}  // namespace

TEST(ArtFont, CutLettersMatchTheLettersDrawnAlone) {
    art_env env;
    ASSERT_EQ(env.build(TARN_ART_HEADER), 1);
    EXPECT_EQ(env.font.words_cut, 3);
    EXPECT_EQ(env.font.height, tw::art_word_height);
    ASSERT_NE(env.atlas(), nullptr);
    EXPECT_EQ(env.atlas()->width, 1024u);
    EXPECT_EQ(env.atlas()->height, 16u);
    EXPECT_EQ(env.atlas()->palette_count, 8u);
    EXPECT_EQ(env.atlas()->palettes[3 * 256 + 2], tw::art_colour(3, 2));
    // Letters of "OPTIONS", "GAME" and "RECORDS": the first copy with the fewest neighbours.
    for (char c : std::string("OPTINSGAMERCD")) {
        SCOPED_TRACE(std::string(1, c));
        const tarn_art_glyph &g = env.glyph(c);
        ASSERT_TRUE(g.present);
        EXPECT_NE(g.word, TARN_ART_MADE);
        std::vector<std::string> want = alone(tw::art_title, c, g.index > 0);
        EXPECT_EQ(last_columns(env.pixels(c), want[0].size()), want);
        EXPECT_LE(g.w, want[0].size() + (g.index > 0 ? 1 : 0));
    }
    EXPECT_EQ(env.glyph('O').word, 0);
    EXPECT_EQ(env.glyph('O').index, 0);
    EXPECT_EQ(env.glyph('O').neighbours, 1);
    EXPECT_EQ(env.glyph('E').word, 1);  // GAME's last letter, not RECORDS's second
    EXPECT_EQ(env.glyph('S').word, 0);  // as few neighbours in RECORDS: the first stays
    EXPECT_EQ(env.glyph('S').index, 6);
    EXPECT_EQ(env.glyph('C').neighbours, 2);
    // Letters are placed left to right with one empty column after each.
    EXPECT_EQ(env.glyph('O').x, 0);
    EXPECT_EQ(env.glyph('P').x, env.glyph('O').w + 1);
    // Neighbours share the column between their bodies; no word has a space.
    EXPECT_EQ(env.font.overlap, 1);
    EXPECT_EQ(env.font.space, 5);
    EXPECT_TRUE(env.glyph(' ').present);
    EXPECT_FALSE(env.glyph('L').present);  // neither on the disc nor made
}

TEST(ArtFont, RowStyleAndTheCombinedFont) {
    art_env env;
    ASSERT_EQ(env.build(TARN_ART_ROW), 1);
    EXPECT_EQ(env.font.words_cut, 2);
    // "1" ends "STAGE 1" after a space and "2" begins "2 PLAYERS": both stand alone.
    for (char c : {'1', '2'}) EXPECT_EQ(env.pixels(c), alone(tw::art_rows, c, false)) << c;
    EXPECT_EQ(env.glyph('2').neighbours, 0);
    // Row letters claim 3 columns of each other (worked by hand from the outline rules); the
    // space of "STAGE 1" leaves 7 empty columns between the E's outline and the 1's.
    EXPECT_EQ(env.font.overlap, 3);
    EXPECT_EQ(env.font.space, 10);
    EXPECT_FALSE(env.glyph('V').present);  // nothing is made in the row style
    std::vector<std::string> row1 = env.pixels('1'), row2 = env.pixels('2');

    ASSERT_EQ(env.build(TARN_ART_FONT), 1);
    EXPECT_EQ(env.font.words_cut, 3);
    // The row digits replace the made ones, recoloured 1 <-> 4 and 2 <-> 3, after the last letter.
    int free_column = 0;
    tarn_art_font header{};
    ASSERT_EQ(tarn_art_font_build(&header, env.assets, nullptr, TARN_ART_HEADER), 1);
    EXPECT_EQ(header.tex, 0);
    for (const tarn_art_glyph &g : header.glyphs)
        if (g.present) free_column = std::max(free_column, g.x + g.w + 1);
    EXPECT_EQ(env.glyph('1').x, free_column);
    EXPECT_EQ(env.glyph('2').x, free_column + env.glyph('1').w + 1);
    EXPECT_EQ(env.glyph('1').word, TARN_ART_MADE);
    for (auto *rows : {&row1, &row2})
        for (std::string &r : *rows)
            for (char &ch : r) ch = "04321"[ch - '0'];
    EXPECT_EQ(env.pixels('1'), row1);
    EXPECT_EQ(env.pixels('2'), row2);
    // Eight palette rows become 13: rows 11 and 12 are 6 and 7 with entries 1..4 reversed.
    const tarn_texture *t = env.atlas();
    ASSERT_EQ(t->palette_count, 13u);
    for (int k = 0; k < 2; k++) {
        EXPECT_EQ(t->palettes[(11 + k) * 256 + 0], tw::art_colour(6 + k, 0));
        for (int e = 1; e <= 4; e++) EXPECT_EQ(t->palettes[(11 + k) * 256 + e], tw::art_colour(6 + k, 5 - e)) << k << e;
        EXPECT_EQ(t->palettes[(11 + k) * 256 + 9], tw::art_colour(6 + k, 9));
    }
    for (int e = 0; e < 16; e++) EXPECT_EQ(t->palettes[9 * 256 + e], 0) << e;
    EXPECT_EQ(t->palettes[7 * 256 + 3], tw::art_colour(7, 3));
}

// The atlas in palette row 1's colours, four times as large, written as a PNG into the folder
// TARN_ART_FONT_PNG names (for looking at it once).
static void look_atlas(const tarn_texture *t, int width) {
    const int s = 4;
    std::vector<uint32_t> px((size_t)width * s * t->height * s, 0);
    for (uint32_t y = 0; y < t->height * s; y++)
        for (int x = 0; x < width * s; x++) {
            uint8_t v = t->indices[(size_t)(y / s) * t->width + (size_t)(x / s)];
            uint8_t rgba[4] = {};
            if (v) tarn_console_to_rgba(t->palettes[256 + v], rgba);
            px[(size_t)y * width * s + (size_t)x] = (uint32_t)rgba[0] << 16 | (uint32_t)rgba[1] << 8 | rgba[2];
        }
    tt::look_png("TARN_ART_FONT_PNG", "art_font_atlas.png", px.data(), width * s, (int)t->height * s);
}

TEST(ArtFont, MakesTheMissingCapitalsAndDigits) {
    art_env env;
    ASSERT_EQ(env.build(TARN_ART_FONT), 1);
    for (char c : std::string("VHUXYKWBFJQZ0123456789")) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_TRUE(env.glyph(c).present);
        EXPECT_EQ(env.glyph(c).h, 16);
        EXPECT_GT(env.glyph(c).w, 3);
        EXPECT_LT(env.glyph(c).w, 30);
    }
    EXPECT_FALSE(env.glyph('L').present);
    EXPECT_TRUE(tarn_art_font_covers(&env.font, "OPTIONS 1997"));
    EXPECT_FALSE(tarn_art_font_covers(&env.font, "LOAD"));
    int right = 0;
    for (const tarn_art_glyph &g : env.font.glyphs) right = std::max(right, g.x + g.w + 1);
    look_atlas(env.atlas(), right);
    // Pinned once the picture above was looked at: the whole atlas and the glyph table.
    const tarn_texture *t = env.atlas();
    uint32_t h = tarn_fnv(TARN_FNV_BASIS, t->indices, (size_t)t->width * t->height);
    h = tarn_fnv(h, env.font.glyphs, sizeof env.font.glyphs);
    EXPECT_EQ(h, 3921219778u);
}

TEST(ArtFont, SkipsWordsOutsideTheRules) {
    tw::art_sample good = tw::art_words_sample();
    tw::art_picture p(256, 24);
    tw::art_word twelve = tw::art_draw(p, tw::art_title, 0, 0, "ABCDEGHIMNOP");
    tw::art_picture q(256, 24);
    tw::art_word thirteen = tw::art_draw(q, tw::art_title, 0, 0, "ABCDEGHIMNOPR");
    struct bad_case {
        const char *what;
        std::string archive, picture;
        int x, y, w, h;
        std::string text;
        int cut;  // words cut with the sample's first word in front
    };
    const tw::art_word &opts = good.header[0].word;
    const std::vector<bad_case> cases = {
        {"the sample's word", tw::art_archive, "0", opts.x, opts.y, opts.w, opts.h, "OPTIONS", 2},
        {"no such archive", "DFS1/NONE.DFS", "0", opts.x, opts.y, opts.w, opts.h, "OPTIONS", 1},
        {"no such picture", tw::art_archive, "9", opts.x, opts.y, opts.w, opts.h, "OPTIONS", 1},
        {"a 16-bit picture", tw::art_archive, "2", 0, 0, 4, 4, "O", 1},
        {"a raw entry", tw::art_archive, "3", 0, 0, 4, 4, "O", 1},
        {"a rectangle past the right", tw::art_archive, "0", 150, opts.y, 11, opts.h, "O", 1},
        {"a rectangle past the bottom", tw::art_archive, "0", 0, 50, 20, 16, "O", 1},
        {"a negative corner", tw::art_archive, "0", -1, opts.y, 20, opts.h, "O", 1},
        {"21 rows", tw::art_archive, "0", opts.x, opts.y, opts.w, 21, "OPTIONS", 1},
        {"more letters than found", tw::art_archive, "0", opts.x, opts.y, opts.w, opts.h, "OPTIONSS", 1},
        {"fewer letters than found", tw::art_archive, "0", opts.x, opts.y, opts.w, opts.h, "OPTION", 1},
        {"a space only", tw::art_archive, "0", opts.x, opts.y, opts.w, opts.h, " ", 1},
        {"twelve letters", tw::art_archive, "4", twelve.x, twelve.y, twelve.w, twelve.h, twelve.text, 2},
        {"thirteen letters", tw::art_archive, "5", thirteen.x, thirteen.y, thirteen.w, thirteen.h, thirteen.text, 1},
    };
    good.entries.push_back(tw::art_tim(p, 8));
    good.entries.push_back(tw::art_tim(q, 8));
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        tw::art_row row{c.archive, c.picture, {c.text, c.x, c.y, c.w, c.h}};
        tw::art_sample alone_word = good, after_good = good;
        alone_word.header = {row};
        after_good.header = {good.header[0], row};
        art_env env(alone_word);
        EXPECT_EQ(env.build(TARN_ART_HEADER), c.cut - 1);
        EXPECT_EQ(env.font.tex != 0, c.cut == 2);  // uploaded only when built
        art_env both(after_good);
        EXPECT_EQ(both.build(TARN_ART_HEADER), 1);
        EXPECT_EQ(both.font.words_cut, c.cut);
    }
    // Rows lacking the archive or the text are left out, and at most 16 rows are read.
    std::string table = "[font_header: archive picture x y w h text]\n";
    for (int i = 0; i < 16; i++) table += "\"" + std::string(tw::art_archive) + "\" 0 0 0 4 4 \"O\"\n";
    table += "\"" + std::string(tw::art_archive) + "\" 0 " + std::to_string(opts.x) + " " + std::to_string(opts.y) + " " +
             std::to_string(opts.w) + " 16 OPTIONS\n";
    art_env sixteen(good.files(), table);
    EXPECT_EQ(sixteen.build(TARN_ART_HEADER), 0);
    art_env short_rows(good.files(), "[font_header: archive picture x y w h]\n\"" + std::string(tw::art_archive) + "\" 0 " +
                                         std::to_string(opts.x) + " " + std::to_string(opts.y) + " " + std::to_string(opts.w) +
                                         " 16\n");
    EXPECT_EQ(short_rows.build(TARN_ART_HEADER), 0);
    art_env no_table(good.files(), "");
    EXPECT_EQ(no_table.build(TARN_ART_HEADER), 0);
    EXPECT_EQ(no_table.build(TARN_ART_FONT), 0);
    EXPECT_EQ(no_table.build(3), 0);
}

TEST(ArtFont, BlobsSharingThreeColumnsAreOneLetter) {
    // Two bodies one above the other whose columns overlap by `shared`.
    for (int shared : {2, 3, 6}) {
        SCOPED_TRACE(shared);
        std::vector<std::string> body(14, std::string(12 - shared, '.'));
        for (int r = 0; r < 5; r++) body[(size_t)r].replace(0, 6, "######");
        for (int r = 8; r < 14; r++) body[(size_t)r].replace((size_t)(6 - shared), 6, "######");
        tw::art_sample s;
        tw::art_picture p(64, 40);
        tw::art_word one = tw::art_draw_shapes(p, tw::art_title, 2, 2, {body}, "X");
        tw::art_word two = one;
        two.text = "XY";
        s.header = {{tw::art_archive, "0", one}, {tw::art_archive, "0", two}};
        s.entries = {tw::art_tim(p, 2)};
        art_env env(s);
        ASSERT_EQ(env.build(TARN_ART_HEADER), 1);
        EXPECT_EQ(env.font.words_cut, 1);
        // One letter: the word "X" is cut; two: "XY" is (and gives the X).
        EXPECT_EQ(env.glyph('X').word, shared >= 3 ? 0 : 1);
        EXPECT_EQ(env.glyph('Y').present, shared < 3);
    }
}

TEST(ArtFont, TheCopyWithFewerNeighboursStays) {
    art_env env(words_of(tw::art_title, {"GAME", "A M", "DIVE"}));
    ASSERT_EQ(env.build(TARN_ART_HEADER), 1);
    EXPECT_EQ(env.font.words_cut, 3);
    EXPECT_EQ(env.glyph('G').word, 0);
    EXPECT_EQ(env.glyph('A').word, 1);
    EXPECT_EQ(env.glyph('A').neighbours, 0);
    EXPECT_EQ(env.glyph('M').word, 1);
    EXPECT_EQ(env.glyph('E').word, 0);  // as many neighbours in DIVE: GAME's stays
    // The replacing copy goes after what was placed; the old one's pixels are not reused.
    EXPECT_GT(env.glyph('A').x, env.glyph('E').x);
    EXPECT_EQ(env.pixels('A'), alone(tw::art_title, 'A', false));
    // A V on the disc is kept, never replaced by the made one.
    EXPECT_EQ(env.glyph('V').word, 2);
    std::vector<std::string> v = alone(tw::art_title, 'V', true);
    EXPECT_EQ(last_columns(env.pixels('V'), v[0].size()), v);
    // The space sample runs from the A's outline to the M's: 7 empty columns (a space is 8
    // columns between bodies, one of them the M's outline).
    EXPECT_EQ(env.font.space, env.font.overlap + 7);
}

TEST(ArtFont, MadeLettersNeedTheirSources) {
    struct made_case {
        std::vector<std::string> words;
        std::string made, missing;
    };
    const std::vector<made_case> cases = {
        {{"GAME"}, "VXWZ3478", "HUYKBFJQ012569L"},
        {{"TOP"}, "VXBQZ047", "HUYKWFJ1235689"},
        {{"PIES"}, "VHXYKBFZ1234578", "UWJQ069"},
        {{"OPTIONS", "GAME", "RECORDS"}, "VHUXYKWBFJQZ0123456789", "L"},
    };
    for (const made_case &c : cases) {
        SCOPED_TRACE(c.words[0]);
        art_env env(words_of(tw::art_title, c.words));
        ASSERT_EQ(env.build(TARN_ART_HEADER), 1);
        for (char m : c.made) {
            EXPECT_TRUE(env.glyph(m).present) << m;
            EXPECT_EQ(env.glyph(m).word, TARN_ART_MADE) << m;
            EXPECT_EQ(env.glyph(m).h, env.font.height) << m;
        }
        for (char m : c.missing) EXPECT_FALSE(env.glyph(m).present) << m;
    }
}

// An O whose body is a ring with walls 3 columns thick, `width` wide with its outline.
std::vector<std::string> ring(int width) {
    int body = width - 2;
    std::vector<std::string> rows(14, "###" + std::string((size_t)body - 6, '.') + "###");
    rows[0] = rows[1] = rows[12] = rows[13] = std::string((size_t)body, '#');
    return rows;
}

TEST(ArtFont, WideOsMakeNarrowerZeros) {
    for (auto [width, zero] : {std::pair{12, 12}, {25, 25}, {27, 25}, {31, 25}}) {
        SCOPED_TRACE(width);
        tw::art_sample s;
        tw::art_picture p(64, 20);
        s.header = {{tw::art_archive, "0", tw::art_draw_shapes(p, tw::art_title, 1, 1, {ring(width)}, "O")}};
        s.entries = {tw::art_tim(p, 2)};
        art_env env(s);
        ASSERT_EQ(env.build(TARN_ART_HEADER), 1);
        ASSERT_EQ(env.glyph('O').w, width);
        EXPECT_EQ(env.glyph('0').w, zero);
        // The walls keep their outline: every row starts and ends with outline or nothing.
        for (const std::string &r : env.pixels('0')) {
            EXPECT_TRUE(r.front() == '0' || r.front() == '1') << r;
            EXPECT_TRUE(r.back() == '0' || r.back() == '1') << r;
        }
    }
}

TEST(ArtFont, MadeLettersStayOnTheCanvasWithANarrowI) {
    // An I one column wide after an O: its glyph is its body and the outline right of it, so the
    // K's half X starts at column wI - 3 = -1 and must lose that column, not wrap round.
    std::vector<std::string> bar(14, "#");
    tw::art_sample s;
    tw::art_picture p(64, 20);
    s.header = {{tw::art_archive, "0", tw::art_draw_shapes(p, tw::art_title, 1, 1, {tw::art_shape('O'), bar}, "OI")}};
    s.entries = {tw::art_tim(p, 2)};
    art_env env(s);
    ASSERT_EQ(env.build(TARN_ART_HEADER), 1);
    ASSERT_EQ(env.glyph('I').w, 2);
    const tarn_art_glyph &x = env.glyph('X'), &k = env.glyph('K');
    ASSERT_TRUE(x.present);
    ASSERT_TRUE(k.present);
    EXPECT_EQ(k.w, std::max(2, x.w - x.w / 2 - 1));
    // Its columns are X's right half from column wX/2 + 1, over the I.
    std::vector<std::string> xs = env.pixels('X'), ks = env.pixels('K');
    for (size_t r = 0; r < ks.size(); r++)
        for (size_t c = 0; c < ks[r].size(); c++) {
            char from_x = xs[r][c + (size_t)x.w / 2 + 1];
            if (from_x >= '2') {
                EXPECT_EQ(ks[r][c], from_x) << r << "," << c;
            }
        }
}

TEST(ArtFont, WidthsAndCover) {
    tarn_art_font f{};
    f.overlap = 2;
    f.space = 7;
    f.glyphs[(unsigned char)'A'] = {0, 0, 10, 16, 1, 0, 0, 0};
    f.glyphs[(unsigned char)'B'] = {11, 0, 12, 16, 1, 0, 0, 0};
    f.glyphs[(unsigned char)' '].present = 1;
    const struct {
        const char *text;
        int width, covered;
    } cases[] = {
        {"A B", 10 + 7 - 2 + 12, 1},
        {"AB", 10 + 12 - 2, 1},
        {" A", 7 + 10, 1},
        {"A  B", 10 + 5 + 7 + 12, 1},
        {"A?B", 10 + 12 - 2, 0},     // no glyph: adds nothing and keeps the letter flag
        {"A\xc1", 10 + 10 - 2, 0},  // 0xC1 is drawn as 'A' but is not covered
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(tarn_art_font_width(&f, c.text), c.width) << c.text;
        EXPECT_EQ(tarn_art_font_covers(&f, c.text), c.covered) << c.text;
    }
    EXPECT_EQ(tarn_art_font_width(&f, nullptr), 0);
    EXPECT_EQ(tarn_art_font_covers(&f, nullptr), 0);
    EXPECT_EQ(tarn_art_font_width(nullptr, "A"), 0);
}

namespace {

// A description and picture pair in a content directory's "fonts" folder.
struct pair_dir {
    tt::temp_dir content;
    std::string fonts = content / "fonts";
    void write(const std::string &name, const std::string &text, const tw::bytes &png) const {
        tt::write_file(fonts + "/" + name + ".txt", text);
        tt::write_file(fonts + "/" + name + ".png", png);
    }
};

// Palette row 1 of the loading tests: entries 1..4 as pure-ish colours.
const uint16_t ROW1[5] = {0, 0x001F, 0x03E0, 0x7C00, 0x7FFF};

std::string palette_line(int row, const uint16_t *e) {
    char line[64];
    snprintf(line, sizeof line, "palette %d %x %x %x %x %x\n", row, e[0], e[1], e[2], e[3], e[4]);
    return line;
}

// A 4 x 2 RGBA picture: red, green, blue, white; then a near-red, a half-transparent white, a
// pixel equally far from red and green (red wins), transparent.
tw::bytes small_png(uint8_t colour = 6) {
    std::vector<uint8_t> px = {248, 0, 0, 255, 0, 248, 0, 255, 0, 0, 248, 255, 248, 248, 248, 255,
                               200, 30, 0, 255, 255, 255, 255, 127, 124, 124, 0, 128, 9, 9, 9, 0};
    tw::png_header h;
    h.width = 4;
    h.height = 2;
    h.colour = colour;
    if (colour == 2) {
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), px.begin() + (long)i, px.begin() + (long)i + 3);
        return tw::png_file(h, tw::png_rows(rgb, 4, 2, 3));
    }
    return tw::png_file(h, tw::png_rows(px, 4, 2, 4));
}

const std::string GOOD = "# a comment\nheight 4\noverlap 1\nspace 3\n" + palette_line(1, ROW1) + "glyph A 0 0 2 2\nglyph ~ 2 0 2 2\n";

}  // namespace

TEST(ArtFont, LoadsADescriptionAndPicture) {
    art_env env;
    pair_dir d;
    d.write("font", GOOD, small_png());
    ASSERT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_FONT), 1);
    EXPECT_EQ(env.font.words_cut, -1);
    EXPECT_EQ(env.font.height, 4);
    EXPECT_EQ(env.font.overlap, 1);
    EXPECT_EQ(env.font.space, 3);
    EXPECT_TRUE(env.glyph(' ').present);
    EXPECT_EQ(env.glyph(' ').w, 0);
    EXPECT_EQ(env.glyph('~').x, 2);
    EXPECT_EQ(env.glyph('A').word, TARN_ART_MADE);
    EXPECT_FALSE(env.glyph('B').present);
    const tarn_texture *t = env.atlas();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->width, 4u);
    ASSERT_EQ(t->palette_count, 2u);
    EXPECT_EQ(std::vector<uint8_t>(t->indices, t->indices + 8), (std::vector<uint8_t>{1, 2, 3, 4, 1, 0, 1, 0}));
    for (int e = 0; e < 5; e++) EXPECT_EQ(t->palettes[256 + e], ROW1[e]);
    EXPECT_EQ(t->palettes[0], 0);
    EXPECT_EQ(t->palettes[256 + 5], 0);
}

TEST(ArtFont, RefusesBrokenDescriptions) {
    const uint16_t row3[5] = {0, 1, 2, 3, 4};
    const struct {
        const char *what;
        std::string text;
        int loads, rows;
    } cases[] = {
        {"no palette", "height 4\nglyph A 0 0 2 2\n", 0, 0},
        {"png_row names a row not given", GOOD + "png_row 2\n", 0, 0},
        {"png_row given", GOOD + palette_line(3, row3) + "png_row 3\n", 1, 4},
        {"a negative png_row", GOOD + "png_row -1\n", 0, 0},
        {"a negative palette row is ignored", GOOD + palette_line(-1, row3), 1, 2},
        {"a palette row above 15 is ignored", GOOD + palette_line(16, row3), 1, 2},
        {"only a negative palette row", "height 4\npng_row 0\n" + palette_line(-2, row3), 0, 0},
        {"palette row 15", GOOD + palette_line(15, row3), 1, 16},
        {"a palette line short of entries", GOOD + "palette 5 0 1 2 3\n", 1, 2},
        {"no height", palette_line(1, ROW1), 0, 0},
        {"height 0", GOOD + "height 0\n", 0, 0},
        {"height not a number", GOOD + "height x\n", 1, 2},
        {"a 300-character comment", std::string(300, '#') + "\n" + GOOD, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        art_env env;
        pair_dir d;
        d.write("font", c.text, small_png());
        EXPECT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_FONT), c.loads);
        EXPECT_EQ(env.font.tex != 0, c.loads == 1);
        if (c.loads) {
            EXPECT_EQ(env.atlas()->palette_count, (uint32_t)c.rows);
        }
    }
    // The row type reads palette row 7 unless told otherwise.
    art_env env;
    pair_dir d;
    d.write("row", GOOD, small_png());
    EXPECT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_ROW), 0);
    d.write("row", GOOD + palette_line(7, ROW1), small_png());
    EXPECT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_ROW), 1);
    // Glyph lines: characters outside 33..126 and bad numbers are ignored.
    d.write("header", GOOD + "glyph \x7f 0 0 1 1\nglyph B 0 -1 1 1\nglyph C 0 0 1\nglyph D 1 1 1 1 \n", small_png());
    ASSERT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_HEADER), 1);
    EXPECT_FALSE(env.font.glyphs[127].present);
    EXPECT_FALSE(env.glyph('B').present);
    EXPECT_FALSE(env.glyph('C').present);
    EXPECT_TRUE(env.glyph('D').present);
    tarn_art_font_free(&env.font, env.gfx);
    // Pictures: RGB, damaged or missing.
    tw::bytes damaged = small_png();
    damaged[damaged.size() - 20] ^= 0x40;
    for (const tw::bytes &png : {small_png(2), damaged, tw::bytes{}}) {
        d.write("font", GOOD, png);
        EXPECT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_FONT), 0);
    }
    std::filesystem::remove(d.fonts + "/font.png");
    EXPECT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_FONT), 0);
    EXPECT_EQ(tarn_art_font_load(&env.font, env.gfx, (d.content / "none").c_str(), TARN_ART_FONT), 0);
    EXPECT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), 3), 0);
}

TEST(ArtFont, CustomPairsWin) {
    std::string config = tt::config_dir();
    art_env env;
    pair_dir d;
    auto with_height = [](int h) { return "height " + std::to_string(h) + "\n" + palette_line(1, ROW1); };
    d.write("font", with_height(5), small_png());
    d.write("font-custom", with_height(6), small_png());
    tt::write_file(config + "fonts/font-custom.txt", with_height(7));
    tt::write_file(config + "fonts/font-custom.png", small_png());
    const struct {
        std::string remove;
        int height;
    } steps[] = {{"", 7}, {config + "fonts/font-custom.txt", 6}, {d.fonts + "/font-custom.txt", 5}};
    for (const auto &s : steps) {
        if (!s.remove.empty()) std::filesystem::remove(s.remove);
        tarn_art_font_free(&env.font, env.gfx);
        ASSERT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_FONT), 1);
        EXPECT_EQ(env.font.height, s.height);
    }
    // A custom description without its picture does not fall back to the plain pair.
    tt::write_file(d.fonts + "/font-custom.txt", with_height(6));
    std::filesystem::remove(d.fonts + "/font-custom.png");
    EXPECT_EQ(tarn_art_font_load(&env.font, env.gfx, d.content.path.c_str(), TARN_ART_FONT), 0);
    std::filesystem::remove_all(config + "fonts");
}

TEST(ArtFont, ExtractedFilesLoadBackAlike) {
    art_env env;
    tt::temp_dir content;
    ASSERT_EQ(tarn_art_font_extract(env.assets, content.path.c_str()), 1);
    ASSERT_EQ(env.build(TARN_ART_FONT), 1);
    const std::string text = tt::read_text(content / "fonts/font.txt");
    const std::string head =
        "# The menus' font (engine/src/ui/art_font), cut from the disc by the content extraction: font.png holds the\n"
        "# alphabet (A..M, N..Z, 0..9) in palette row 1's colours; each pixel maps back to the nearest of them (transparent:\n"
        "# none). Edit, replace or add letters freely: draw them in the PNG and give each a glyph line.\n"
        "height 16\noverlap 1\nspace 5\npng_row 1\n"
        "palette 0 0000 ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    char line[80];
    snprintf(line, sizeof line, "\npalette 12 %04x %04x %04x %04x %04x\n# glyph <char>", tw::art_colour(7, 0),
             tw::art_colour(7, 4), tw::art_colour(7, 3), tw::art_colour(7, 2), tw::art_colour(7, 1));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // Cells: A..M from (4, 4), N..Z from y = h + 8, the digits from y = 2h + 12, 4 pixels apart.
    const int a = env.glyph('A').w;
    snprintf(line, sizeof line, "\nglyph A 4 4 %d 16\nglyph B %d 4 %d 16\n", a, 8 + a, env.glyph('B').w);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    snprintf(line, sizeof line, "\nglyph 0 4 44 %d 16\n", env.glyph('0').w);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("\nglyph N 4 24 "), std::string::npos);
    EXPECT_LT(text.find("\nglyph 9 "), text.find("\nglyph A "));  // character order
    EXPECT_EQ(text.find("\nglyph L "), std::string::npos);

    tarn_art_font loaded{};
    ASSERT_EQ(tarn_art_font_load(&loaded, env.gfx, content.path.c_str(), TARN_ART_FONT), 1);
    const tarn_texture *picture = tarn_gfx_texture(env.gfx, loaded.tex);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->height, 3u * 16 + 16);
    int widest = 0;
    for (const char *row : {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789"}) {
        int x = 4;
        for (const char *c = row; *c; c++) x += env.glyph(*c).present ? env.glyph(*c).w + 4 : 0;
        widest = std::max(widest, x);
    }
    EXPECT_EQ(picture->width, (uint32_t)widest);
    EXPECT_EQ(loaded.height, env.font.height);
    EXPECT_EQ(loaded.overlap, env.font.overlap);
    EXPECT_EQ(loaded.space, env.font.space);
    EXPECT_EQ(loaded.words_cut, -1);
    ASSERT_EQ(picture->palette_count, 13u);
    const tarn_texture *atlas = env.atlas();
    for (int k = 0; k < 13; k++)
        for (int e = 0; e < 5; e++) EXPECT_EQ(picture->palettes[k * 256 + e], atlas->palettes[k * 256 + e]) << k << " " << e;
    for (int c = 33; c <= 126; c++) {
        bool cell = isupper(c) || isdigit(c);
        ASSERT_EQ(loaded.glyphs[c].present, cell && env.font.glyphs[c].present) << (char)c;
        if (!loaded.glyphs[c].present) continue;
        const tarn_art_glyph &g = loaded.glyphs[c], &b = env.font.glyphs[c];
        ASSERT_EQ(g.w, b.w);
        ASSERT_EQ(g.h, b.h);
        for (int y = 0; y < g.h; y++)
            for (int x = 0; x < g.w; x++)
                ASSERT_EQ(picture->indices[(size_t)(g.y + y) * picture->width + g.x + x],
                          atlas->indices[(size_t)(b.y + y) * atlas->width + b.x + x])
                    << (char)c << " " << x << "," << y;
    }
    tarn_art_font_free(&loaded, env.gfx);
}

TEST(ArtFont, ExtractionFailures) {
    // No word table: nothing is written, not even the folder.
    {
        art_env empty(tw::art_words_sample().files(), "");
        tt::temp_dir content;
        EXPECT_EQ(tarn_art_font_extract(empty.assets, content.path.c_str()), 0);
        EXPECT_FALSE(tt::file_exists(content / "fonts"));
        EXPECT_EQ(tarn_art_font_extract(empty.assets, nullptr), 0);
    }
    art_env env;  // (the engine scripts folder is the last tree made)
    // The picture cannot be written (a folder in its place): the description still is.
    {
        tt::temp_dir content;
        std::filesystem::create_directories(content / "fonts/font.png");
        EXPECT_EQ(tarn_art_font_extract(env.assets, content.path.c_str()), 0);
        EXPECT_NE(tt::read_text(content / "fonts/font.txt").find("png_row 1\n"), std::string::npos);
    }
    // The description cannot be written.
    {
        tt::temp_dir content;
        std::filesystem::create_directories(content / "fonts/font.txt");
        EXPECT_EQ(tarn_art_font_extract(env.assets, content.path.c_str()), 0);
        EXPECT_TRUE(tt::file_exists(content / "fonts/font.png"));
    }
    // The fonts folder is a file.
    {
        tt::temp_dir content;
        tt::write_file(content / "fonts", "x");
        EXPECT_EQ(tarn_art_font_extract(env.assets, content.path.c_str()), 0);
    }
}
