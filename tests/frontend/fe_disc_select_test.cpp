// ctest-timeout: 120
// The dancer select in the disc-art look on synthetic art and a content of twelve dancers: the
// body lifted above the bottom bar and the row the bar cuts still tappable past 7 pixels; no row
// tappable during a confirm, when the rail shows only its brackets; side 1's rail in red on the
// right; a dancer without a name piece named in the disc font, squeezed to the limit; the left
// portrait the mirror image of the right; the shirt's colours with SELECT held; pictures pinned.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/disc_art_env.h"
#include "game/fe_select.h"
#include "game/records.h"
#include "support/poly_dump.h"
#include "writers/battle_rules.h"

namespace {

using polys = std::vector<tt::dumped_poly>;

// Ten name pieces of the sheet (x, u, v, w) for art indices 0..9.
std::string names_layout() {
    std::string s = "names =";
    for (int a = 0; a < 10; a++) s += " 196 " + std::to_string(16 * a) + " 160 100";
    return s + "\n";
}

std::string select_layout() {
    return "[select]\norigin = 0 40 336 40 0 40\nheader_dy = 4\nframe = 40 176\nlist = 176 160\nbody_top = 40\n"
           "body_h = 176\nfill_h = 176\nportrait_panel = 176\nframe_p1 = 2 4 8 168\nframe_p2 = 340 342 344 346 348 508\n"
           "row0_y = 56\nrow_pitch = 20\npiece_dy = 2\npiece_top = 0 100 16\npiece_row = 0 116 16\n"
           "piece_sep = 0 132 4\npiece_bottom = 0 136 8\nlist_clip = 0 256\nname_h = 14\n" +
           names_layout() +
           "name_text = 256 100\nrail_rows = 0 256\nrail = 170 2 8 162 230 170 6\nrail_fp = 338 338 332 0 336\n"
           "brackets = 4 -6 -2 18\nstar = 184 7 6\nrows_shown = 8\nportrait = 88 424 96\nportrait_plate = 120 40\n"
           "curtain = 0 32 176\nemblem = 40 376 96 32\nhead = 200 0 150 112 14\nicon_mode = 380 6 8 376 2 404 26 14 20\n"
           "icon_costume = 414 6 410 2 436 26 14 20\n"
           "[select_intro]\nband = 512\nnoise = 64\n";
}

struct select_env : disc_art_env {
    tarn_records records;
    // caption: the caption text of every dancer (none when empty).
    explicit select_env(int w = 512, const std::string &extra = "", const char *caption = "")
        : disc_art_env(w, extra + select_layout()) {
        file("data/select_order.bdat", "[select]\nslots = D0 D1 D2 D3 D4 D5 D6 D7 D8 D9\n");
        engine_tree::reset();
        tw::commit_content(12, [caption](tarn_content &c) {
            for (tarn_character_def &d : c.characters) snprintf(d.author, sizeof d.author, "%s", caption);
        });
        tarn_records_init(&records);
        // The select's own art: a sheet of list pieces and name bands, portraits, curtains,
        // emblems and the right panel, each of plain patterns.
        art.sel_sheet = indexed(
            256, 176, 5, [](int x, int y) { return uint8_t(y >= 160 ? 1 + (x / 16) % 10 : 1 + ((x / 8 + y / 4) & 1)); },
            [](int r, int i) {
                return r == 2   ? c15(60, 70, 110 + 8 * (i & 1))
                       : r == 0 ? c15(255, 240, 120)
                       : r == 3 ? c15(120 + 10 * i, 130, 200)
                                : c15(200, 200, 200);
            });
        for (int k = 0; k < TARN_FE_PORTRAITS; k++) {
            // Lighter toward the right edge and marked in the top left corner, so a mirror shows.
            art.portraits[k] = indexed(
                64, 96, 1, [](int x, int y) { return uint8_t(x < 12 && y < 12 ? 17 : 1 + x / 4); },
                [k](int, int i) { return i == 17 ? c15(255, 0, 255) : c15(40 + 12 * i, 60 + 8 * k, 90); });
            art.portrait_w[k] = 64;
            art.portrait_h[k] = 96;
            art.sel_emblems[k] = indexed(
                96, 32, 1, [](int x, int y) { return uint8_t((x + y) % 12 < 6 ? 1 : 0); },
                [k](int, int) { return c15(200, 100 + 10 * k, 60); });
        }
        art.sel_curtain = indexed(
            48, 256, 1, [](int x, int) { return uint8_t(x % 32 < 24 ? 1 : 2); },
            [](int, int i) { return i == 1 ? c15(140, 20, 40) : c15(90, 10, 30); });
        art.sel_right = indexed(
            192, 256, 1, [](int, int y) { return uint8_t(1 + (y / 16) % 2); },
            [](int, int i) { return c15(30, 30, 60 + 30 * i); });
        art.sel_noise = art.menu_noise;
        art.sel_titlebar = art.menu_panel;
        art.hud_icons = indexed(
            128, 256, 14, [](int x, int y) { return uint8_t(y >= 240 && x < 72 ? 1 : 0); },
            [](int r, int) { return r == 12 ? c15(255, 255, 255) : c15(160, 160, 160); });
    }
    ~select_env() {
        tarn_fe_set_bar_room(0);
        tw::unload_content();
    }
    polys art_polys(const tarn_fe &fe) {
        return tt::poly_dump_polys_on(g, [&](tarn_gfx *gfx) { tarn_fe_draw(&fe, &art, gfx); });
    }
    // The art look and then the text look, as a front-end frame draws them.
    polys frame_polys(const tarn_fe &fe) {
        return tt::poly_dump_polys_on(g, [&](tarn_gfx *gfx) {
            tarn_fe_draw(&fe, &art, gfx);
            tarn_fe_draw_text(&fe, gfx, tarn_fe_art_drawn(&fe, &art));
        });
    }
};

// A select at rest: story mode, side 0 on slot 1, the panels in place and open.
tarn_fe select_at(const select_env &env) {
    tarn_fe fe{};
    fe.mode = 2;
    fe.select_mode = 1;
    fe.records = &env.records;
    fe.cursor0 = 1;
    fe.cursor1 = 2;
    tarn_sel_intro &in = fe.sel_intro;
    in.state = in.prev_state = 4;
    const int16_t origin[6] = {0, 40, 336, 40, 0, 40};
    for (int k = 0; k < 6; k++) in.edge[k] = origin[k];
    in.shown_state[0] = in.shown_state[1] = 3;
    fe.slides[0].shown = 1;
    fe.slides[1].shown = 2;
    in.shutter[1] = 176;  // side 1's curtain stands closed until side 1 chooses
    return fe;
}

// The same in free play with side 1 choosing and its curtain open.
tarn_fe side_one_at(const select_env &env) {
    tarn_fe fe = select_at(env);
    fe.free_play = 1;
    fe.side_state = 1;
    fe.sel_intro.shutter[1] = 0;
    return fe;
}

int select_hits(int x, int y) {
    int kind = 0, index = -1;
    return tarn_hit_find(x, y, &kind, &index) && kind == TARN_HIT_SELECT ? index : -1;
}

TEST(FeDiscSelect, BodyLiftsAboveTheBarAndTheCutRowStaysTappable) {
    struct bar_case {
        const char *name, *extra;
        int bar, lift;
        bool cut_row_tappable;
    } cases[] = {
        // 40 + 200 + 20 + 2 - 256: the frames end 6 rows into the bar.
        {"the bar takes room", "[select]\nframe = 40 200\n", 1, 6, true},
        {"no bar", "[select]\nframe = 40 200\n", 0, 0, false},
        // Row 8's top at 66 + 160 + 2 = 228: 8 pixels above the bar's top at 236.
        {"8 pixels show", "[select]\nrow0_y = 66\n", 1, 0, true},
        {"7 pixels show", "[select]\nrow0_y = 67\n", 1, 0, false},
    };
    for (const bar_case &c : cases) {
        SCOPED_TRACE(c.name);
        select_env env(512, c.extra);
        tarn_fe_set_bar_room(c.bar);
        env.fresh_frame();
        const tarn_fe fe = select_at(env);
        env.draw(fe);
        EXPECT_EQ(tarn_fe_sel_lift(), c.lift);
        const int row0 = tarn_lay_i("select.row0_y", 0);
        // The eight rows shown answer with their slots; the ninth only where the bar leaves room.
        for (int i = 0; i < 8; i++) EXPECT_EQ(select_hits(256, row0 + 20 * i + 4), i) << i;
        EXPECT_EQ(select_hits(256, row0 + 160 + 3) == 8, c.cut_row_tappable);
        if (c.cut_row_tappable && c.bar) {
            EXPECT_EQ(select_hits(256, 236), -1);  // cut at the bar
        }
    }
}

// Polygons of a colour inside the list's columns (the panels' frames stand outside them).
int list_polys(const polys &ps, unsigned rgb) {
    int n = 0;
    for (const tt::dumped_poly &p : ps) n += p.tex == 0 && p.rgb[0] == rgb && p.x[0] >= 176 && p.x[1] <= 336;
    return n;
}

TEST(FeDiscSelect, ConfirmTakesTheTapsAndTheRail) {
    struct confirm_case {
        int confirm;
        bool taps;
        int yellow;  // brackets: two bars and two boxes of four lines; the rail adds one segment here
    } cases[] = {{0, true, 11}, {1, false, 10}, {3, false, 10}};
    for (const confirm_case &c : cases) {
        SCOPED_TRACE(c.confirm);
        select_env env;
        env.fresh_frame();
        tarn_fe fe = select_at(env);
        fe.sel_intro.confirm = c.confirm;
        const polys ps = env.art_polys(fe);
        tarn_hit_begin();
        EXPECT_EQ(list_polys(ps, 0xffff00), c.yellow);
        EXPECT_EQ(select_hits(256, 60) == 0, c.taps);
    }
}

TEST(FeDiscSelect, SideOneChoosesWithARedRailOnTheRight) {
    select_env env;
    const polys ps = env.art_polys(side_one_at(env));
    EXPECT_EQ(list_polys(ps, 0xffff00), 0);
    EXPECT_EQ(list_polys(ps, 0xff0000), 11);
    // The brackets stand around side 1's name (slot 2, row 2) and the rail leaves from its right.
    bool bracket = false;
    for (const tt::dumped_poly &p : ps)
        if (p.tex == 0 && p.rgb[0] == 0xff0000 && p.x[1] - p.x[0] == 2 && p.y[0] == 56 + 40 - 2) bracket = true;
    EXPECT_TRUE(bracket);
}

TEST(FeDiscSelect, ADancerWithoutANamePieceIsNamedInTheDiscFont) {
    // D10 comes after the ten listed dancers: no art index, so its name is text, squeezed from
    // its width to the limit and centred on the list's name column.
    for (int limit : {100, 10}) {
        SCOPED_TRACE(limit);
        select_env env(512, "[select]\nname_text = 256 " + std::to_string(limit) + "\n");
        tarn_fe fe = select_at(env);
        fe.scroll_px = 160;
        fe.top_row = 8;
        ASSERT_EQ(tarn_fe_slot_art(10), -1);
        const polys ps = env.art_polys(fe);
        const float y = 56 + 200 - 160;
        float x0 = 1e9f, x1 = -1e9f;
        int glyphs = 0;
        for (const tt::dumped_poly &p : ps)
            if (p.tex == env.art.ascii.tex && p.y[0] >= y && p.y[0] < y + 14) {
                glyphs++;
                x0 = std::min(x0, p.x[0]);
                x1 = std::max(x1, p.x[1]);
            }
        EXPECT_EQ(glyphs, 3);
        const int full = tarn_ascifont_width("D10", 2);
        const float drawn = float(std::min(full, limit));
        EXPECT_NEAR(x1 - x0, drawn, 2.0f);
        EXPECT_NEAR((x0 + x1) / 2, 256.0f, 1.5f);
    }
}

TEST(FeDiscSelect, TheLeftPortraitMirrorsTheRight) {
    select_env env;
    const polys ps = env.art_polys(side_one_at(env));
    const tt::dumped_poly *left = nullptr, *right = nullptr;
    for (const tt::dumped_poly &p : ps) {
        if (p.tex == env.art.portraits[1]) left = &p;
        if (p.tex == env.art.portraits[2]) right = &p;
    }
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // Both show columns 0..63, the left one right to left.
    EXPECT_FLOAT_EQ(left->u[0], 63);
    EXPECT_FLOAT_EQ(left->u[1], 0);
    EXPECT_FLOAT_EQ(right->u[0], 0);
    EXPECT_FLOAT_EQ(right->u[1], 63);
    // Centred on 88 and 424, mirror places in the composition.
    EXPECT_FLOAT_EQ(left->x[0], 56);
    EXPECT_FLOAT_EQ(right->x[0], 392);
    EXPECT_FLOAT_EQ(left->y[0], right->y[0]);
    EXPECT_EQ(left->depth0, 65533);
}

TEST(FeDiscSelect, ADancerWithoutAPortraitShowsItsNamePlate) {
    // "select.portrait_plate" 120 x 40 centred on side 0's portrait place (88, 40 + 96); the
    // plate goes once the shutter passes 96 + 20.
    struct plate_case {
        int shutter;
        bool plate;
    } cases[] = {{0, true}, {115, true}, {116, false}};
    for (const plate_case &c : cases) {
        SCOPED_TRACE(c.shutter);
        select_env env;
        env.art.portraits[1] = 0;
        tarn_fe fe = select_at(env);
        fe.sel_intro.shutter[0] = int16_t(c.shutter);
        const polys ps = env.art_polys(fe);
        int plates = 0;
        for (const tt::dumped_poly &p : ps)
            plates += p.tex == 0 && p.rgb[0] == 0x101828u && p.x[0] == 28 && p.y[0] == 116 && p.x[1] == 148;
        EXPECT_EQ(plates, c.plate ? 1 : 0);
        EXPECT_EQ(g_author_mark[0].shown, c.plate ? 1 : 0);
        if (c.plate) {
            EXPECT_EQ(g_author_mark[0].dancer, tarn_fe_slot_dancer(1));
            EXPECT_EQ(g_author_mark[0].x, 28 + 120 - 3);
            EXPECT_EQ(g_author_mark[0].y, 116 + 40 - 3);
        }
    }
}

// The caption box of a caption w pixels wide whose lower right corner is (x, y).
int caption_boxes(const polys &ps, int x, int y, int w) {
    int n = 0;
    for (const tt::dumped_poly &p : ps)
        n += p.tex == 0 && p.rgb[0] == 0x101018u && p.x[0] == x - w - 2 && p.y[0] == y - 9 && p.x[1] == x + 2 &&
             p.y[2] == y + 2;
    return n;
}

TEST(FeDiscSelect, TheTextLookCaptionsTheDancerOnANamePlate) {
    // The plate's mark stands at (28 + 120 - 3, 116 + 40 - 3); the caption "BY ME" is 30 wide.
    struct caption_case {
        const char *name, *caption;
        bool portrait;
        int boxes;
    } cases[] = {
        {"a name plate with a caption", "BY ME", false, 1},
        {"a portrait: no mark", "BY ME", true, 0},
        {"a dancer without a caption", "", false, 0},
    };
    for (const caption_case &c : cases) {
        SCOPED_TRACE(c.name);
        select_env env(512, "", c.caption);
        if (!c.portrait) env.art.portraits[1] = 0;
        const tarn_fe fe = select_at(env);
        EXPECT_EQ(caption_boxes(env.frame_polys(fe), 145, 153, 30), c.boxes);
        // The mark lives for the frame that drew its plate.
        EXPECT_EQ(g_author_mark[0].shown, 0);
        EXPECT_EQ(g_author_mark[1].shown, 0);
    }
}

TEST(FeDiscSelect, TheTextLookWithoutArtCaptionsTheOpenCard) {
    // Without the select sheet the left card ("tpl_select.left" 16 44 136 160) shows the caption in
    // its lower right corner once its shutter is open, and not while it closes.
    for (int shutter : {0, 40}) {
        SCOPED_TRACE(shutter);
        select_env env(512, "[tpl_select]\nleft = 16 44 136 160\n", "BY ME");
        env.art.sel_sheet = 0;
        tarn_fe fe = select_at(env);
        fe.sel_intro.shutter[0] = int16_t(shutter);
        EXPECT_EQ(caption_boxes(env.frame_polys(fe), 16 + 136 - 3, 44 + 160 - 3, 30), shutter ? 0 : 1);
    }
}

TEST(FeDiscSelect, ShirtColoursFollowSelectHeld) {
    struct shirt_case {
        const char *name;
        int costume, held, side_state, confirm;
        bool blue;
    } cases[] = {
        {"costume A", 0, 0, 0, 0, true},
        {"costume A with SELECT held", 0, 0x1000, 0, 0, false},
        {"costume B", 1, 0, 0, 0, false},
        {"costume B with SELECT held", 1, 0x1000, 0, 0, true},
        {"SELECT while side 1 chooses", 0, 0x1000, 1, 0, true},
        {"SELECT during a confirm", 0, 0x1000, 0, 2, true},
    };
    for (const shirt_case &c : cases) {
        SCOPED_TRACE(c.name);
        select_env env;
        tarn_fe fe = select_at(env);
        fe.costume = uint8_t(c.costume);
        fe.held[0] = uint32_t(c.held);
        fe.side_state = c.side_state;
        fe.sel_intro.confirm = fe.sel_intro.confirm_prev = c.confirm;
        const polys ps = env.art_polys(fe);
        int blue = 0, rose = 0;
        for (const tt::dumped_poly &p : ps) {
            blue += p.rgb[0] == 0x60c0ffu;
            rose += p.rgb[0] == 0xff60c0u;
        }
        EXPECT_GT(c.blue ? blue : rose, 100);
        EXPECT_EQ(c.blue ? rose : blue, 0);
    }
}

TEST(FeDiscSelect, ScreensPinned) {
    struct shot {
        const char *name;
        int width, free_play, side_state;
        uint64_t hash;
    } shots[] = {
        {"select_512", 512, 0, 0, 0xe918721648b54d5cull},
        {"select_free_640", 640, 1, 1, 0x6f708c96c113c461ull},
    };
    const char *dir = getenv("TARN_TEST_SHOTS");
    for (const shot &s : shots) {
        SCOPED_TRACE(s.name);
        select_env env(s.width);
        tarn_fe fe = select_at(env);
        fe.free_play = uint8_t(s.free_play);
        fe.side_state = s.side_state;
        if (s.side_state) fe.sel_intro.shutter[1] = 40;
        env.fresh_frame();
        env.draw(fe);
        if (dir) env.write_png(std::string(dir) + "/" + s.name + ".png");
        EXPECT_EQ(env.hash(), s.hash);
    }
}

}  // namespace
