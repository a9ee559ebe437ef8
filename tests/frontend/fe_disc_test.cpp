// ctest-timeout: 120
// The disc-art look's title and menus on synthetic art: the title's mirrored margin strips on a
// 640-wide screen (16 of 4 pixels each side, fading quadratically) and none at 512; the push
// prompt waiting for the fade and following the blink; the menu rows' hit regions in the intro's
// states 3 and 4 only; an art word falling from the art font to the sheet's pieces to the disc
// font, and no art font in another language; the scroll cues; the header sliding in from beyond
// the edge of a wide screen; the fallback without art; and whole pictures of each screen pinned
// by their FNV-64.
#include "frontend/fe_disc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/disc_art_env.h"
#include "format/asset_lang.h"
#include "support/poly_dump.h"

namespace {

using polys = std::vector<tt::dumped_poly>;

polys art_polys(disc_art_env &env, const tarn_fe &fe) {
    return tt::poly_dump_polys_on(env.g, [&](tarn_gfx *g) { tarn_fe_draw(&fe, &env.art, g); });
}

int count_tex(const polys &ps, tarn_texture_id tex, int palette = -1) {
    int n = 0;
    for (const tt::dumped_poly &p : ps) n += p.tex == tex && (palette < 0 || p.palette == palette);
    return n;
}

TEST(FeDisc, TitleMarginStripsOnWideScreens) {
    for (int width : {512, 640}) {
        SCOPED_TRACE(width);
        disc_art_env env(width);
        const polys ps = art_polys(env, title_at(1024, 0));
        const int c = (width - 512) / 2;
        std::vector<const tt::dumped_poly *> left, right;
        for (const tt::dumped_poly &p : ps) {
            if (p.tex == env.art.title[0] && p.x[0] < c) left.push_back(&p);
            if (p.tex == env.art.title[1] && p.x[0] >= c + 512) right.push_back(&p);
        }
        const size_t strips = width == 640 ? 16 : 0;
        ASSERT_EQ(left.size(), strips);
        ASSERT_EQ(right.size(), strips);
        for (size_t k = 0; k < strips; k++) {
            SCOPED_TRACE(k);
            const int fall = 256 - int(1024 * k / 64);
            const unsigned grey = unsigned(128 * fall * fall / 65536) * 0x010101u;
            const tt::dumped_poly &l = *left[k], &r = *right[k];
            // Left: the first picture's columns 4k..4k + 4 mirrored, moving out from the picture.
            EXPECT_FLOAT_EQ(l.x[0], float(c - 4 * int(k) - 4));
            EXPECT_FLOAT_EQ(l.x[1] - l.x[0], 4);
            EXPECT_FLOAT_EQ(l.u[0], float(4 * k + 4));
            EXPECT_FLOAT_EQ(l.u[1], float(4 * k));
            EXPECT_FLOAT_EQ(r.x[0], float(c + 512 + 4 * int(k)));
            EXPECT_FLOAT_EQ(r.u[0], float(256 - 4 * k));
            EXPECT_FLOAT_EQ(r.u[1], float(252 - 4 * k));
            EXPECT_FLOAT_EQ(l.y[2] - l.y[0], 256);
            EXPECT_EQ(l.rgb[0], grey);
            EXPECT_EQ(r.rgb[0], grey);
        }
        // The pictures themselves, side by side in the composition.
        ASSERT_EQ(count_tex(ps, env.art.title[0]) - int(strips), 1);
    }
}

TEST(FeDisc, PushPromptWaitsForTheFadeAndFollowsTheBlink) {
    disc_art_env env;
    struct prompt_case {
        const char *name;
        int fade, blink, push;
        const char *text;
        int glyphs;
    } cases[] = {
        {"before the fade ends", 1000, 1, 1, "", 0},
        {"lit", 1024, 1, 1, "", 10},
        {"blinked off", 1024, 0, 1, "", 0},
        {"prompt switched off", 1024, 1, 0, "", 0},
        {"the disc's own text", 1024, 1, 1, "PUSH", 4},
    };
    for (const prompt_case &c : cases) {
        SCOPED_TRACE(c.name);
        snprintf(env.art.push_start, sizeof env.art.push_start, "%s", c.text);
        tarn_fe_set_title_push(c.push);
        const polys ps = art_polys(env, title_at(c.fade, c.blink));
        // "PRESS START" is ten glyphs of the disc font.
        EXPECT_EQ(count_tex(ps, env.art.ascii.tex), c.glyphs);
    }
    tarn_fe_set_title_push(1);
}

// The row's middle in the top menu at rest: rows 24 apart from 64.
int row_mid(int r) { return 64 + 24 * r + 6; }

TEST(FeDisc, MenuHitRegionsInStatesThreeAndFourOnly) {
    disc_art_env env;
    for (int st = 0; st <= 10; st++) {
        SCOPED_TRACE(st);
        env.fresh_frame();
        env.draw(menu_at(st, 1));
        for (int r = 0; r < 5; r++) {
            int kind = 0, index = -1;
            const bool hit = tarn_hit_find(256, row_mid(r), &kind, &index) && kind == TARN_HIT_MENU;
            EXPECT_EQ(hit, st == 3 || st == 4) << "row " << r;
            if (hit) {
                EXPECT_EQ(index, r);
            }
        }
    }
}

// The polygons of a menu row's band (its frame's rows) by the art they come from.
struct row_sources {
    int font, sheet, text;
};

row_sources sources_of(const disc_art_env &env, const polys &ps, int r) {
    row_sources s{};
    const float top = float(64 + 24 * r - 4), bottom = top + 20;
    for (const tt::dumped_poly &p : ps) {
        if (p.y[0] < top || p.y[0] >= bottom) continue;
        const int t = p.tex;
        s.font += t == env.art.art_font.tex && (p.palette == 11 || p.palette == 12);
        s.sheet += t == env.art.menu_sheet && (p.palette == 6 || p.palette == 7);
        s.text += t == env.art.ascii.tex;
    }
    return s;
}

TEST(FeDisc, ArtWordFallsFromArtFontToSheetPiecesToText) {
    struct word_case {
        const char *name;
        int row;
        char missing;  // a letter taken out of the art font
        row_sources want;
    } cases[] = {
        {"the art font spells it", 0, 0, {3, 0, 0}},
        {"a missing letter: the sheet's pieces", 0, 'N', {0, 2, 0}},
        {"no pieces either: the disc font", 2, 'C', {0, 0, 8}},
        {"a word without pieces the font spells", 2, 0, {8, 0, 0}},
    };
    for (const word_case &c : cases) {
        SCOPED_TRACE(c.name);
        disc_art_env env;
        if (c.missing) env.art.art_font.glyphs[int(c.missing)].present = 0;
        const polys ps = art_polys(env, menu_at(4, c.row));
        const row_sources s = sources_of(env, ps, c.row);
        EXPECT_EQ(s.font, c.want.font);
        EXPECT_EQ(s.sheet, c.want.sheet);
        EXPECT_EQ(s.text, c.want.text);
        // The selected row's palette rows: 11 in the font, 6 on the sheet.
        if (c.want.font) {
            EXPECT_EQ(count_tex(ps, env.art.art_font.tex, 11), c.want.font);
        }
        if (c.want.sheet) {
            EXPECT_EQ(count_tex(ps, env.art.menu_sheet, 6), c.want.sheet);
        }
    }
}

TEST(FeDisc, OtherLanguagesNeverUseTheArtFont) {
    disc_art_env env;
    struct lang_case {
        int lang;
        bool font;
    } cases[] = {{1, false}, {3, false}, {0, true}};
    for (const lang_case &c : cases) {
        SCOPED_TRACE(c.lang);
        tarn_lang_choose(c.lang);
        tarn_fe_art_frame(&env.art, env.g);
        const polys ps = art_polys(env, menu_at(4, 0));
        EXPECT_EQ(count_tex(ps, env.art.art_font.tex) > 0, c.font);
    }
    tarn_lang_choose(0);
}

TEST(FeDisc, ScrollCuesOfALongMenu) {
    // Eight rows, six shown: the cues' darkening bands (blend 2) and their pad regions.
    struct cue_case {
        int cursor;
        int bands;
        bool up, down;
    } cases[] = {{0, 1, false, true}, {4, 2, true, true}, {7, 1, true, false}};
    for (const cue_case &c : cases) {
        SCOPED_TRACE(c.cursor);
        disc_art_env env;
        env.fresh_frame();
        const polys ps = art_polys(env, menu_at(4, c.cursor, 8));
        tarn_hit_begin();
        int bands = 0;
        for (const tt::dumped_poly &p : ps) bands += p.blend == 2 && p.tex == 0;
        EXPECT_EQ(bands, c.bands);
        int kind = 0, index = 0;
        // The up cue above the first shown row, the down cue over the last one's lower part.
        EXPECT_EQ(tarn_hit_find(256, 60, &kind, &index) && kind == TARN_HIT_PAD && index == 0x10, c.up);
        EXPECT_EQ(tarn_hit_find(256, 200, &kind, &index) && kind == TARN_HIT_PAD && index == 0x20, c.down);
    }
}

TEST(FeDisc, HeaderEntersFromBeyondTheEdge) {
    struct slide_case {
        int width, header, hx;
    } cases[] = {
        {512, 96, 96},     // unscaled on the console's width
        {640, 96, 288},    // 96 x (96 + 128) / 96 past the column's left edge at 64
        {640, -80, -80},   // leaving: -80 x (160 + 128) / 160
        {640, 0, 64},
    };
    for (const slide_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.header));
        disc_art_env env(c.width);
        tarn_fe fe = menu_at(1, 0);
        fe.menu_intro.header = int16_t(c.header);
        const polys ps = art_polys(env, fe);
        // The band's second piece (pattern row 32, not mirrored) stands one piece right of hx.
        int found = 0;
        for (const tt::dumped_poly &p : ps)
            if (p.tex == env.art.menu_panel && p.v[0] == 32 && p.u[0] < p.u[1] && p.x[1] - p.x[0] == 128) {
                EXPECT_FLOAT_EQ(p.x[0], float(c.hx + 128));
                found++;
            }
        EXPECT_EQ(found, 1);
    }
}

TEST(FeDisc, WithoutArtTheBackdropAndPanelTilesStand) {
    disc_art_env env;
    tarn_fe_art bare{};
    bare.menu_panel = env.art.menu_panel;
    const tarn_fe fe = menu_at(4, 0);
    const polys ps = tt::poly_dump_polys_on(env.g, [&](tarn_gfx *g) { tarn_fe_draw(&fe, &bare, g); });
    // 4 columns x 4 rows of 128 x 82 tiles over the 256 rows, grey 96 at depth 65534.
    EXPECT_EQ(count_tex(ps, bare.menu_panel), 16);
    for (const tt::dumped_poly &p : ps)
        if (p.tex == bare.menu_panel) {
            EXPECT_EQ(p.rgb[0], 0x606060u);
            EXPECT_EQ(p.depth0, 65534);
        }
    EXPECT_FALSE(tarn_fe_art_drawn(&fe, &bare));
    EXPECT_TRUE(tarn_fe_art_drawn(&fe, &env.art));
}

// Whole frames of each screen on the software renderer: looked at once (TARN_TEST_SHOTS names a
// folder for their PNGs), then pinned.
TEST(FeDisc, ScreensPinned) {
    struct shot {
        const char *name;
        int width;
        tarn_fe fe;
        uint64_t hash;
    };
    tarn_fe sub = menu_at(4, 1, 3);
    sub.depth = 1;
    snprintf(sub.list_title, sizeof sub.list_title, "OPTIONS");
    for (int i = 0; i < 3; i++) {
        sub.rows[i].art = 255;
        snprintf(sub.rows[i].label, sizeof sub.rows[i].label, "%s", i == 0 ? "SOUND" : i == 1 ? "VIDEO" : "KEYS");
    }
    tarn_fe header_in = menu_at(1, 0);
    header_in.menu_intro.header = 60;
    tarn_fe closing = menu_at(8, 0);
    closing.menu_intro.fade_copy = 700;
    shot shots[] = {
        {"title_512", 512, title_at(1024, 1), 0xe05ca73f800d8e09ull},
        {"title_640", 640, title_at(1024, 1), 0x8eaa7a2e01185339ull},
        {"menu_512", 512, menu_at(4, 1), 0x78c3c0b7eae470cfull},
        {"menu_640", 640, menu_at(4, 1), 0x9684a689a3a623e1ull},
        {"submenu_512", 512, sub, 0xafc11cb823449d3dull},
        {"header_in_640", 640, header_in, 0x45e658175a15c2eeull},
        {"closing_512", 512, closing, 0x2b642fae51830f4dull},
    };
    const char *dir = getenv("TARN_TEST_SHOTS");
    for (shot &s : shots) {
        SCOPED_TRACE(s.name);
        disc_art_env env(s.width);
        env.fresh_frame();
        env.draw(s.fe);
        if (dir) env.write_png(std::string(dir) + "/" + s.name + ".png");
        EXPECT_EQ(env.hash(), s.hash);
    }
}

}  // namespace
