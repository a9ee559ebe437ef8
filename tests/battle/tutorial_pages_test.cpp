// The tutorial's pages: box stacking, the press line's choice of words and glyph, translations
// from a sentence table in a temporary engine tree, cut texts, and one whole page drawn on the
// software front and pinned.
#include "battle/tutorial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "battle/battle.h"
#include "ui/button_glyphs.h"
#include "ui/hit_regions.h"
#include "ui/pad_icons.h"
#include "ui/translate.h"
#include "ui/ui_font.h"
#include "format/asset_lang.h"
#include "gfx/gfx.h"
#include "script/engine_tree.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/sink.h"

namespace {

// A word of 35 letters fills one line of a 236-wide box (224 pixels at 6 a letter); two do not.
std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        if (i) s += ' ';
        s += std::string(35, (char)('A' + i % 26));
    }
    return s;
}

struct page_env : engine_tree {
    tarn_gfx *g = tarn_gfx_create(512, 256);
    std::unique_ptr<tarn_battle> b = std::make_unique<tarn_battle>();
    tarn_tutorial t{};

    page_env() {
        file("data/layout/intl.bdat",
             "[hud]\nprompt = 200 216 24 14 24 -3 13 13 376 3 0\nstock = 16 400 40 14 12 496\n"
             "[hud_art]\nlevel = 16 448 56 0 48 56 48 8\n[practice]\nbar = 40 230 200 8\n");
        file("data/layout/ja.bdat", "");
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
        tarn_icon_scheme s{TARN_ICONS_GLYPHS, -1, 0, 0};
        tarn_padicons_set_scheme(&s);
        tarn_fe_set_icon(3, "X", 0);
        tarn_tr_free();
        tarn_lang_choose(0);
        tarn_hit_begin();
        tarn_hit_begin();
    }
    ~page_env() {
        tarn_tr_free();
        tarn_lang_choose(0);
        tarn_icon_scheme s{TARN_ICONS_GLYPHS, -1, 0, 0};
        tarn_padicons_set_scheme(&s);
        tarn_ui_font_free(g);
        tarn_gfx_destroy(g);
    }
    // The French sentence table with these lines.
    void translate(const std::string &lines) {
        file("lang/f_text.txt", lines);
        tarn_tr_free();
        tarn_lang_choose(1);
        tarn_tr_load(scripts.c_str());
    }
    void show(int page, int kind, int age = 15) {
        t = {};
        t.open = 1;
        t.page_shown = 1;
        t.page = page;
        t.age = age;
        t.press_kind = kind;
        t.next_page = -1;
    }
    void draw() {
        tarn_gfx_begin(g, 0x406080);
        tarn_gfx_flat_begin(g);
        tarn_tutorial_draw(g, &t, b.get(), nullptr);
        tarn_gfx_flat_end(g);
        tarn_gfx_end(g);
    }
    uint32_t at(int x, int y) const { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }
    uint64_t hash() const {
        const uint32_t *px = tarn_gfx_pixels(g);
        return tarn_fnv64(TARN_FNV64_BASIS, px,
                          sizeof(uint32_t) * (size_t)tarn_gfx_pixel_width(g) * (size_t)tarn_gfx_pixel_height(g));
    }
};

}  // namespace

TEST(TutorialPages, TextsAndKeys) {
    page_env e;
    EXPECT_STREQ(tarn_tutorial_text(7, 0),
                 "ATTACK INCOMING! If it lands, your opponent takes most of your Enthusiasm and you miss your next "
                 "moves. Dodge it on beat 4.");
    EXPECT_EQ(tarn_tutorial_text(1, 1), nullptr);
    EXPECT_EQ(tarn_tutorial_text(13, 0), nullptr);
    EXPECT_EQ(tarn_tutorial_text(-1, 0), nullptr);
    EXPECT_EQ(tarn_tutorial_text(0, 3), nullptr);
    EXPECT_STREQ(tarn_tutorial_press_text(3), "Tap to continue");
    EXPECT_EQ(tarn_tutorial_press_text(4), nullptr);
    EXPECT_EQ(tarn_tutorial_translated(7, 0), 0);
    e.translate("tutorial.dodge=ATTAQUE !\ntutorial.press.dodge=Esquive avec %b !\n");
    EXPECT_EQ(tarn_tutorial_translated(7, 0), 1);
    EXPECT_EQ(tarn_tutorial_translated(8, 0), 0);
    EXPECT_EQ(tarn_tutorial_translated(-1, 1), 1);
    EXPECT_EQ(tarn_tutorial_translated(-1, 0), 0);
    EXPECT_EQ(tarn_tutorial_page_bottom(13, nullptr), 0);
}

// Page 0's boxes share x 264: when box 0's text runs long the others stack under it 5 pixels apart;
// with the English texts they keep their own y.
TEST(TutorialPages, PageZeroStacksFivePixelsApart) {
    page_env e;
    int32_t tops[3];
    tarn_tutorial_page_tops(0, tops);
    EXPECT_EQ(tops[0], 22);
    EXPECT_EQ(tops[1], 92);
    EXPECT_EQ(tops[2], 162);

    // Box 0: 7 lines with its icon row, 7 x 9 + 27 = 90 high, bottom 112: box 1 at 117. Box 1: two
    // lines, 45 high, bottom 162: box 2 at 167. Box 2: one line without icons, 19 high.
    e.translate("tutorial.hud.moves=" + words(7) + "\ntutorial.hud.confirm=" + words(2) +
                "\ntutorial.hud.bar=" + words(1) + "\n");
    tarn_tutorial_page_tops(0, tops);
    EXPECT_EQ(tops[0], 22);
    EXPECT_EQ(tops[1], 117);
    EXPECT_EQ(tops[2], 167);
    int overflow = -1;
    EXPECT_EQ(tarn_tutorial_page_bottom(0, &overflow), 167 + 19);
    EXPECT_EQ(overflow, 0);

    // Drawn: the boxes darken the backdrop; the rows between them keep it.
    e.show(0, TARN_TUT_PRESS_CONFIRM);
    e.draw();
    const int x = 264 + 150;
    for (int y : {112, 116, 162, 166}) EXPECT_EQ(e.at(x, y), 0x406080u) << y;
    for (int y : {111, 117, 161, 167, 185}) EXPECT_NE(e.at(x, y), 0x406080u) << y;
    EXPECT_EQ(e.at(x, 186), 0x406080u);
}

// A text over 10 lines is cut to 10, reported by the page's bottom and logged.
TEST(TutorialPages, LongTextIsCutAndReported) {
    page_env e;
    e.translate("tutorial.freeze=" + words(12) + "\n");
    uint32_t from = tarn_log_count();
    int overflow = 0;
    // Page 1's box: y 40, 10 lines without icons: 10 x 9 + 10 = 100 high.
    EXPECT_EQ(tarn_tutorial_page_bottom(1, &overflow), 140);
    EXPECT_EQ(overflow, 1);
    EXPECT_GE(logged_since(from, "tutorial: the text of tutorial.freeze is cut to 10 lines"), 1);
    overflow = 1;
    tarn_tutorial_page_bottom(2, &overflow);
    EXPECT_EQ(overflow, 0);
}

// The press line: "Press %b to continue" with the Confirm glyph; "Tap to continue" when glyphs are
// hidden; a translation without "%b" has no glyph.
TEST(TutorialPages, PressLineWordsAndGlyph) {
    page_env e;
    tarn_tut_press p;
    e.show(2, TARN_TUT_PRESS_CONFIRM);
    ASSERT_EQ(tarn_tutorial_press_line(&e.t, e.b.get(), &p), 1);
    EXPECT_EQ(p.line, 0);
    EXPECT_STREQ(p.first, "Press ");
    EXPECT_STREQ(p.second, " to continue");
    EXPECT_EQ(p.glyph, tarn_fe_named_action(nullptr, 0, 0, 3, 0));
    EXPECT_GT(p.glyph, 0);
    EXPECT_EQ(p.width, p.glyph + tarn_ui_text_width("Press ") + tarn_ui_text_width(" to continue"));

    tarn_icon_scheme hidden{TARN_ICONS_GLYPHS, -1, 0, 1};
    tarn_padicons_set_scheme(&hidden);
    ASSERT_EQ(tarn_tutorial_press_line(&e.t, e.b.get(), &p), 1);
    EXPECT_EQ(p.line, 3);
    EXPECT_STREQ(p.first, "Tap to continue");
    EXPECT_EQ(p.glyph, 0);
    tarn_icon_scheme shown{TARN_ICONS_GLYPHS, -1, 0, 0};
    tarn_padicons_set_scheme(&shown);

    // A dodge page of a dancer without the move shows the Confirm glyph on the dodge line.
    e.show(7, TARN_TUT_PRESS_DODGE);
    ASSERT_EQ(tarn_tutorial_press_line(&e.t, e.b.get(), &p), 1);
    EXPECT_EQ(p.line, 1);
    EXPECT_EQ(p.face, 0);
    EXPECT_STREQ(p.second, " to dodge!");

    e.translate("tutorial.press.continue=Continuer\n");
    e.show(2, TARN_TUT_PRESS_CONFIRM);
    ASSERT_EQ(tarn_tutorial_press_line(&e.t, e.b.get(), &p), 1);
    EXPECT_EQ(p.line, 0);
    EXPECT_STREQ(p.first, "Continuer");
    EXPECT_STREQ(p.second, "");
    EXPECT_EQ(p.glyph, 0);
    EXPECT_EQ(p.width, tarn_ui_text_width("Continuer"));

    e.t.page_shown = 0;
    EXPECT_EQ(tarn_tutorial_press_line(&e.t, e.b.get(), &p), 0);
}

// Without "%b" nothing of the glyph is drawn: the line's band holds only its text.
TEST(TutorialPages, NoMarkDrawsNoGlyph) {
    page_env e;
    e.translate("tutorial.press.continue=Continuer\n");
    e.show(6, TARN_TUT_PRESS_CONFIRM);
    e.draw();
    const uint64_t without = e.hash();
    // The same page with the words and no glyph: the band is the text's width alone.
    int w = tarn_ui_text_width("Continuer"), x = 256 - w / 2;
    int bottom = tarn_gfx_view_bottom(e.g);
    EXPECT_NE(e.at(x - 8, bottom - 21), 0x406080u);
    EXPECT_EQ(e.at(x + w + 8, bottom - 21), 0x406080u);
    e.translate("tutorial.press.continue=Continuer %b\n");
    e.draw();
    EXPECT_NE(e.hash(), without);
}

// Page 0 fully shown, and while it fades in: nothing of the text before age 8.
TEST(TutorialPages, PageZeroPicture) {
    page_env e;
    e.show(0, TARN_TUT_PRESS_CONFIRM, 4);
    e.draw();
    // Only the box tiles at a part of their strength: no text colour anywhere.
    bool text = false;
    for (int y = 20; y < 200 && !text; y++)
        for (int x = 264; x < 500 && !text; x++) text = e.at(x, y) == 0xf4f4f4u;
    EXPECT_FALSE(text);
    e.show(0, TARN_TUT_PRESS_CONFIRM);
    e.draw();
    if (const char *dir = getenv("TARN_TEST_PNG")) tt::write_rgb_png(std::string(dir) + "/tutorial_page0.png", tarn_gfx_pixels(e.g), 512, 256);
    EXPECT_EQ(e.hash(), 0x652c0a621f904eadull) << std::hex << e.hash();
    // A tap anywhere in the top 256 rows continues.
    tarn_hit_begin();
    int kind = 0, index = 0;
    ASSERT_EQ(tarn_hit_find(20, 200, &kind, &index), 1);
    EXPECT_EQ(kind, TARN_HIT_PAD);
    EXPECT_EQ(index, 0x100);
}
