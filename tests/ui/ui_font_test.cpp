// The built-in UI font: its glyph table, accented letters drawn as base and mark (read back from
// the software front as pixel art), widths, fitting, wrapping and the cut and edge logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/font_text.h"
#include "battle/hud.h"
#include "ui/ui_font.h"
#include "gfx/gfx.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/png_writer.h"

namespace {

// Owns one small front for a drawing test. The destructor hands the UI font and the text cache
// their front while it still exists and destroys the front last; both release calls take it as an
// argument.
struct ui_front {
    tarn_gfx *g = tarn_gfx_create(64, 24);
    ~ui_front() {
        tarn_ui_font_free(g);
        tarn_font_text_release(g);
        tarn_gfx_destroy(g);
    }
};

// The white pixels of a box as rows of '#' and '.'.
std::vector<std::string> art(tarn_gfx *g, int x0, int y0, int w, int h) {
    // Rows are stepped by the front's own pixel width, not by the width of the box. The top byte
    // of a pixel is masked off, and a blended or grey pixel counts as '.', so a glyph must be
    // drawn in full white to show up.
    const uint32_t *px = tarn_gfx_pixels(g);
    int fw = tarn_gfx_pixel_width(g);
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; y++) {
        std::string r;
        for (int x = x0; x < x0 + w; x++) r += (px[y * fw + x] & 0xFFFFFF) == 0xFFFFFF ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

// Draws white text on black at (4, 6) and reads it back from (4, 4), so picture row 2 is the top
// row of the text. A width w smaller than the text only crops the picture; drawn still receives
// the full width that the draw call returned.
std::vector<std::string> draw_art(const char *text, int w, int *drawn = nullptr) {
    ui_front f;
    tarn_gfx_begin(f.g, 0);
    int d = tarn_ui_text(f.g, 4, 6, text, 0xFFFFFF);
    tarn_gfx_end(f.g);
    if (drawn) *drawn = d;
    return art(f.g, 4, 4, w, 11);  // two rows above the text, two below
}

}  // namespace

// Each glyph is five bytes, one per column. Codes 200 and 10, which have no glyph of their own,
// must give the same columns as '?', while the space and 127 must be blank.
TEST(UiFont, HudGlyphsKeepTheStatedShapes) {
    struct {
        int c;
        uint8_t cols[5];
    } cases[] = {
        {'A', {0x7e, 0x11, 0x11, 0x11, 0x7e}}, {'?', {0x02, 0x01, 0x51, 0x09, 0x06}},
        {'\\', {0x02, 0x04, 0x08, 0x10, 0x20}}, {126, {0x08, 0x08, 0x2a, 0x1c, 0x08}},
        {127, {0, 0, 0, 0, 0}}, {' ', {0, 0, 0, 0, 0}}, {200, {0x02, 0x01, 0x51, 0x09, 0x06}},
        {10, {0x02, 0x01, 0x51, 0x09, 0x06}},
    };
    for (auto &c : cases)
        for (int i = 0; i < 5; i++) EXPECT_EQ(tarn_hud_glyph5x7(c.c)[i], c.cols[i]) << c.c << " column " << i;
    // Every other printable character has a glyph, within seven rows.
    for (int c = 33; c < 127; c++) {
        // The columns are joined with OR, so a glyph may have blank columns but not be blank
        // altogether. The loop leaves out 32 and 127, which are blank by design.
        int lit = 0;
        for (int i = 0; i < 5; i++) {
            lit |= tarn_hud_glyph5x7(c)[i];
            EXPECT_EQ(tarn_hud_glyph5x7(c)[i] & 0x80, 0);
        }
        EXPECT_NE(lit, 0) << c;
    }
}

// A mark on a small letter fits in the two top rows of the text, one on a capital goes into the
// two rows above it, and the cedilla hangs into the two rows below. The inverted question mark is
// '?' with its rows in reverse order. The euro sign comes out as a plain '?', and a lone byte 0xE0
// is read as Latin-1.
TEST(UiFont, AccentedLettersAreBaseAndMark) {
    struct {
        const char *name, *text;
        std::vector<std::string> picture;  // rows y - 2 .. y + 8
    } cases[] = {
        {"e acute", "\xc3\xa9", {".....", ".....", "...#.", "..#..", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."}},
        {"E acute", "\xc3\x89", {"...#.", "..#..", "#####", "#....", "#....", "####.", "#....", "#....", "#####", ".....", "....."}},
        {"c cedilla", "\xc3\xa7", {".....", ".....", ".....", ".....", ".###.", "#....", "#....", "#...#", ".###.", "...#.", "..##."}},
        {"i diaeresis", "\xc3\xaf", {".....", ".....", "#.#..", ".....", "##...", ".#...", ".#...", ".#...", "###..", ".....", "....."}},
        {"I diaeresis", "\xc3\x8f", {"#.#..", ".....", "###..", ".#...", ".#...", ".#...", ".#...", ".#...", "###..", ".....", "....."}},
        {"inverted ?", "\xc2\xbf", {".....", ".....", "..#..", ".....", "..#..", "...#.", "....#", "#...#", ".###.", ".....", "....."}},
        {"inverted !", "\xc2\xa1", {".....", ".....", "#....", ".....", "#....", "#....", "#....", "#....", "#....", ".....", "....."}},
        {"Latin-1 a grave", "\xe0", {".....", ".....", "..#..", "...#.", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."}},
        {"euro", "\xe2\x82\xac", {".....", ".....", ".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#..", ".....", "....."}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(draw_art(c.text, 5), c.picture);
    }
    // The whole row, looked at once and pinned.
    {
        tarn_gfx *g = tarn_gfx_create(160, 16);
        tarn_gfx_begin(g, 0x102030);
        // The last literal is split because a hex escape takes every hex digit that follows:
        // written together, the b would become part of the escape.
        tarn_ui_text(g, 2, 4, "\xc3\xa9 \xc3\x89 \xc3\xa7 \xc3\xaf \xc3\x8f \xc2\xbf \xc2\xa1 \xe2\x80\xa6 \xc3\x9f \xc5\x92 \xe2\x82\xac \xe0" "b",
                     0xFFE080);
        tarn_gfx_end(g);
        const uint32_t *px = tarn_gfx_pixels(g);
        // The PNG takes three bytes per pixel, red first, so the top byte is left out here; the
        // hash below covers all four bytes.
        tw::bytes rgb;
        for (int i = 0; i < 160 * 16; i++)
            for (int sh : {16, 8, 0}) rgb.push_back((uint8_t)(px[i] >> sh));
        tw::png_header h;
        h.width = 160;
        h.height = 16;
        h.colour = 2;
        // The picture is written before the hash is checked, so it is there to look at when the
        // check fails.
        tt::write_file(std::string(TARN_TEST_BUILD_DIR) + "/ui_font_accents.png", tw::png_file(h, tw::png_rows(rgb, 160, 16, 3)));
        // 64-bit FNV-1a over the pixels as they lie in memory.
        uint64_t hash = 0xcbf29ce484222325ull;
        for (int i = 0; i < 160 * 16 * 4; i++) hash = (hash ^ ((const uint8_t *)px)[i]) * 0x100000001b3ull;
        EXPECT_EQ(hash, 0xff5da294880fd32dull);
        tarn_ui_font_free(g);
        tarn_gfx_destroy(g);
    }
    // Sharp s, the ligature and the ellipsis draw their base texts.
    EXPECT_EQ(draw_art("\xc3\x9f", 12), draw_art("ss", 12));
    // Twelve columns hold both letters: 5 + 1 + 5 = 11.
    EXPECT_EQ(draw_art("\xc5\x92", 12), draw_art("OE", 12));
    EXPECT_EQ(draw_art("\xe2\x80\xa6", 12), draw_art("...", 12));
}

// Letters are parted by one pixel and none follows the last: "AA" is 5 + 1 + 5 = 11. An accent
// adds nothing, so an i with diaeresis stays 3 wide like the plain i.
TEST(UiFont, WidthsAndTheDrawnWidth) {
    struct {
        const char *text;
        int width;
    } cases[] = {{"", 0}, {" ", 2}, {"A", 5}, {"AA", 11}, {"\xe2\x80\xa6", 8}, {"...", 8}, {"i", 3},
                 {"\xc3\xaf", 3}, {"\xc3\x9f", 11}, {"\xe2\x82\xac", 5}, {"\xe0", 5}};
    for (auto &c : cases) {
        EXPECT_EQ(tarn_ui_text_width(c.text), c.width) << c.text;
        // Starts at -1 so that a width never handed back cannot pass for the 0 of the empty text.
        int drawn = -1;
        draw_art(c.text, 1, &drawn);
        EXPECT_EQ(drawn, c.text[0] ? c.width : 0) << c.text;
    }
    EXPECT_EQ(tarn_ui_text_width(nullptr), 0);
}

TEST(UiFont, JapaneseGoesToFaceThreeOnePixelHigher) {
    // Keeps a font setting in the caller's environment out of the test.
    unsetenv("TARN_FONTS");
    tarn_font_text_reset();
    tarn_font_text_set_dir((std::string(TARN_TEST_SOURCE_DIR) + "/.cache/fonts").c_str());
    const char *kana = "\xe3\x81\x8b\xe3\x81\xaa";
    EXPECT_EQ(tarn_ui_text_width(kana), tarn_font_text_width(nullptr, 3, kana, 9));
    // Without this, two widths of 0 would satisfy the comparison above.
    EXPECT_GT(tarn_ui_text_width(kana), 0);
    // A lone Latin-1 0xE9 also counts as Japanese text.
    EXPECT_EQ(tarn_ui_text_width("caf\xe9"), tarn_font_text_width(nullptr, 3, "caf\xe9", 9));
    ui_front a, b;
    tarn_gfx_begin(a.g, 0);
    EXPECT_EQ(tarn_ui_text(a.g, 4, 8, kana, 0xFFFFFF), tarn_ui_text_width(kana));
    tarn_gfx_end(a.g);
    tarn_gfx_begin(b.g, 0);
    // Row 7 against row 8 in the call above: the UI font must place Japanese text one pixel higher
    // than asked. The whole fronts are compared, so stray pixels fail too.
    tarn_font_text_draw(b.g, 3, kana, 4, 7, 9, 0xFFFFFF, TARN_NO_OUTLINE);
    tarn_gfx_end(b.g);
    EXPECT_EQ(art(a.g, 0, 0, 64, 24), art(b.g, 0, 0, 64, 24));
    tarn_font_text_reset();
}

// The dots are put out even when they do not fit: they are 8 wide and the first room is 5.
// Otherwise as much text as fits stays in front of them, cut inside a word if need be but not
// inside a UTF-8 character.
TEST(UiFont, FitsWithAnEllipsis) {
    tarn_text_cuts_reset();
    char out[96];
    struct {
        const char *text;
        int room;
        const char *shown;
        int cut;
    } cases[] = {
        {"Marshlit", 5, "...", 1},
        {"fits", 100, "fits", 0},
        {"Hello world", tarn_ui_text_width("Hello..."), "Hello...", 1},
        {"Hello world", tarn_ui_text_width("Hello w..."), "Hello w...", 1},
        {"Caf\xc3\xa9s au lait", tarn_ui_text_width("Caf\xc3\xa9..."), "Caf\xc3\xa9...", 1},
        {"Caf\xc3\xa9\xc3\xa9", tarn_ui_text_width("Caf..."), "Caf...", 1},
        {nullptr, 0, "", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        EXPECT_EQ(tarn_ui_text_fit(c.text, c.room, out, sizeof out), c.cut);
        EXPECT_STREQ(out, c.shown);
    }
    // With no buffer nothing is cut or counted, so the count below stays at the five cases marked
    // as cut.
    EXPECT_EQ(tarn_ui_text_fit("x", 0, nullptr, 10), 0);
    // Just large enough: the last text is 7 bytes in UTF-8 plus its terminator.
    char last[8];
    EXPECT_EQ(tarn_text_cuts(last, sizeof last), 5);
    EXPECT_STREQ(last, "Caf\xc3\xa9\xc3\xa9");
    tarn_text_cuts_reset();
    EXPECT_EQ(tarn_text_cuts(last, sizeof last), 0);
    EXPECT_STREQ(last, "");
}

TEST(UiFont, WrapsByWordsLineFeedsAndCharacters) {
    // One flat buffer of four slots, TARN_UI_LINE bytes each; line(i) reads slot i.
    char lines[4 * TARN_UI_LINE];
    int cut = -1;
    auto line = [&](int i) { return std::string(lines + i * TARN_UI_LINE); };
    // The room is exactly the width of "one two", so a line that just fits must not break early.
    // The leading spaces are dropped.
    ASSERT_EQ(tarn_ui_text_wrap("  one two three", tarn_ui_text_width("one two"), lines, 4, &cut), 2);
    EXPECT_EQ(line(0), "one two");
    EXPECT_EQ(line(1), "three");
    EXPECT_EQ(cut, 0);
    ASSERT_EQ(tarn_ui_text_wrap("ab\ncd", 200, lines, 4, &cut), 2);
    EXPECT_EQ(line(0), "ab");
    EXPECT_EQ(line(1), "cd");
    // A word wider than the room is broken between characters.
    ASSERT_EQ(tarn_ui_text_wrap("ABCDEFGH", tarn_ui_text_width("ABC"), lines, 4, &cut), 3);
    EXPECT_EQ(line(0), "ABC");
    EXPECT_EQ(line(1), "DEF");
    EXPECT_EQ(line(2), "GH");
    // "aa bb" would fit, but text is left over after the last line allowed, so the line gives up a
    // word to make room for the dots.
    ASSERT_EQ(tarn_ui_text_wrap("aa bb cc dd", tarn_ui_text_width("aa bb"), lines, 1, &cut), 1);
    EXPECT_EQ(line(0), "aa...");
    EXPECT_EQ(cut, 1);
    EXPECT_EQ(tarn_ui_text_wrap("   ", 100, lines, 4, &cut), 0);
    EXPECT_EQ(tarn_ui_text_wrap("x", 100, lines, 0, &cut), 0);
}

// Both "0" and the empty value keep the log off. With "1", three rounds give two lines: one for
// the cut text and one for the text past the edge. Text from 0 to 320 in a frame of 320 touches
// both edges and is not logged.
TEST(UiFont, CutAndEdgeLogsOncePerText) {
    char out[32];
    struct {
        const char *value;
        uint32_t lines;
    } cases[] = {{"0", 0}, {"", 0}, {"1", 2}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("TARN_TEXT_LOG", c.value, 1);
        tarn_text_log_reset();
        // The count before the calls is also the index of the first new line, which the reads
        // below rely on.
        uint32_t before = tarn_log_count();
        for (int i = 0; i < 3; i++) {
            tarn_ui_text_fit("a long line of words", 20, out, sizeof out);
            tarn_text_log_edge("past the edge", -3, 40, 320);
            tarn_text_log_edge("inside", 0, 320, 320);
        }
        // Must stop the test on failure, since the reads below need both lines to exist.
        ASSERT_EQ(tarn_log_count() - before, c.lines);
        if (c.lines) {
            char line[200];
            int level;
            tarn_log_get(before, line, sizeof line, &level);
            EXPECT_STREQ(line, "text: cut \"a long line of words\" to \"a...\" (room 20 px)");
            tarn_log_get(before + 1, line, sizeof line, &level);
            EXPECT_STREQ(line, "text: \"past the edge\" at x -3..40, the frame 0..320");
            EXPECT_EQ(level, TARN_LOG_INFO);
        }
    }
    // Clears the setting and then the log state, so that later tests start without either.
    unsetenv("TARN_TEXT_LOG");
    tarn_text_log_reset();
}

TEST(UiFont, TextureFollowsItsFront) {
    tarn_gfx *a = tarn_gfx_create(32, 16);
    tarn_texture_id ta = tarn_ui_font_texture(a);
    EXPECT_NE(ta, 0);
    EXPECT_EQ(tarn_ui_font_texture(a), ta);
    tarn_gfx_destroy(a);  // without freeing the font: a new front must get its own texture
    tarn_gfx *b = tarn_gfx_create(32, 16);
    tarn_texture t{};
    t.width = t.height = 1;
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = (uint8_t *)tarn_calloc(4, 1);
    // Uploaded before the font is first used on the new front, so that it takes the id the font
    // had on the old one. A font that went by the id alone would then draw from this texture.
    tarn_texture_id other = tarn_gfx_upload_texture(b, &t);
    EXPECT_EQ(other, ta);  // the old id now names another texture on the new front
    EXPECT_NE(tarn_ui_font_texture(b), other);
    tarn_gfx_begin(b, 0);
    // H is 5 wide, the gap 1 and i 3, which makes 9.
    EXPECT_EQ(tarn_ui_text(b, 1, 4, "Hi", 0xFFFFFF), 9);
    tarn_gfx_end(b);
    EXPECT_EQ(art(b, 1, 4, 9, 7), (std::vector<std::string>{"#...#..#.", "#...#....", "#...#.##.", "#####..#.",
                                                             "#...#..#.", "#...#..#.", "#...#.###"}));
    tarn_ui_font_free(b);
    tarn_gfx_destroy(b);
}
