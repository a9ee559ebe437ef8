// The disc-art look's drawing aids, read back from the polygon dump: the console sine against
// the C library's sine; a sprite cut at the clip band with its u moved in proportion (mirrored
// too), its height stretched and its shade; the header band's pieces on 512 and 640 wide screens;
// the scroll cue's band, arrow rows and hit region; the art-font heading's pen, overlap, spaces
// and the dropped '?'; the icon button narrower than its two caps and its plate without art; the
// line count of labels against the font's own word widths.
#include "frontend/fe_disc_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/list_env.h"
#include "support/poly_dump.h"

namespace {

const char *band_layout =
    "[band]\nquarter = 128 16 4\npattern = 0 0 16 1 32 0 48 1\n"
    "[select]\nicon_pill = 100 60\n";

struct draw_env : list_env {
    explicit draw_env(int w = 512, const std::string &extra = "") : list_env(w, 256, band_layout + extra) {
        tarn_texture t{};
        t.width = t.height = 64;
        t.kind = TARN_TEXTURE_RGBA;
        t.pixels = static_cast<uint8_t *>(tarn_calloc(64 * 64, 4));
        tex = tarn_gfx_upload_texture(g, &t);
    }
    template <typename F>
    std::vector<tt::dumped_poly> polys(F draw) {
        return tt::poly_dump_polys_on(g, draw);
    }
    tarn_texture_id tex = 0;
};

// The draw state as it stands at rest, put back after each case.
struct state_guard {
    tarn_fe_draw_state saved = tarn_fe_ds;
    ~state_guard() { tarn_fe_ds = saved; }
};

TEST(FeDiscDraw, SineOfTheConsoleTurn) {
    struct {
        int angle, sine;
    } fixed[] = {{0, 0}, {1024, 4096}, {2048, 0}, {3072, -4096}, {5120, 4096}, {-1024, -4096}};
    for (const auto &c : fixed) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(tarn_sin(c.angle), c.sine);
    }
    // Every angle of a turn within one unit of the rounded sine.
    for (int a = 0; a < 4096; a++) {
        const double want = std::round(std::sin(a * 2.0 * M_PI / 4096.0) * 4096.0);
        ASSERT_NEAR(tarn_sin(a), want, 1.0) << a;
        ASSERT_EQ(tarn_sin(a + 8192), tarn_sin(a)) << a;
    }
}

TEST(FeDiscDraw, SpriteCutAtTheClipBandMovesU) {
    draw_env env;
    state_guard guard;
    struct sprite_case {
        const char *name;
        int clip0, clip1, x, mirror;
        float left, right, u_left, u_right;
    } cases[] = {
        {"inside", -32768, 32768, 95, 0, 95, 115, 10, 30},
        {"left edge", 100, 32768, 95, 0, 100, 115, 15, 30},
        {"left edge mirrored", 100, 32768, 95, 1, 100, 115, 25, 10},
        {"right edge", -32768, 110, 95, 0, 95, 110, 10, 25},
        {"right edge mirrored", -32768, 110, 95, 1, 95, 110, 30, 15},
        {"both edges", 100, 110, 95, 0, 100, 110, 15, 25},
    };
    for (const sprite_case &c : cases) {
        SCOPED_TRACE(c.name);
        fe_clip_x0 = c.clip0;
        fe_clip_x1 = c.clip1;
        auto ps = env.polys([&](tarn_gfx *g) { sprite_uvs_th(g, env.tex, 2, c.x, 40, 10, 5, 20, 30, 12, c.mirror, 128); });
        ASSERT_EQ(ps.size(), 1u);
        const tt::dumped_poly &p = ps[0];
        EXPECT_EQ(p.palette, 2);
        EXPECT_FLOAT_EQ(p.x[0], c.left);
        EXPECT_FLOAT_EQ(p.x[1], c.right);
        EXPECT_FLOAT_EQ(p.u[0], c.u_left);
        EXPECT_FLOAT_EQ(p.u[1], c.u_right);
        EXPECT_FLOAT_EQ(p.u[3], c.u_left);
        // 30 rows on screen from 12 rows of the texture.
        EXPECT_FLOAT_EQ(p.y[0], 40);
        EXPECT_FLOAT_EQ(p.y[2], 70);
        EXPECT_FLOAT_EQ(p.v[0], 5);
        EXPECT_FLOAT_EQ(p.v[2], 17);
    }
    // Wholly outside the band, touching its edge, or without a size or texture: nothing.
    fe_clip_x0 = 100;
    fe_clip_x1 = 200;
    auto none = env.polys([&](tarn_gfx *g) {
        sprite_uvs_th(g, env.tex, 0, 80, 40, 0, 0, 20, 10, 10, 0, 128);   // ends on the left edge
        sprite_uvs_th(g, env.tex, 0, 200, 40, 0, 0, 20, 10, 10, 0, 128);  // starts on the right edge
        sprite_uvs_th(g, env.tex, 0, 150, 40, 0, 0, 0, 10, 10, 0, 128);
        sprite_uvs_th(g, env.tex, 0, 150, 40, 0, 0, 10, 0, 10, 0, 128);
        sprite_uvs_th(g, 0, 0, 150, 40, 0, 0, 10, 10, 10, 0, 128);
    });
    EXPECT_TRUE(none.empty());
}

TEST(FeDiscDraw, SpriteShadeDepthAndHalfTransparency) {
    draw_env env;
    state_guard guard;
    struct shade_case {
        int fe_shade, shade;
        uint8_t half;
        unsigned grey;
        int blend;
    } cases[] = {{128, 128, 0, 128, 0}, {64, 128, 0, 64, 0}, {128, 200, 1, 200, 5}, {128, 300, 0, 300 & 255, 0},
                 {-32, 128, 0, 256 - 32, 0}};
    for (const shade_case &c : cases) {
        SCOPED_TRACE(c.fe_shade * 1000 + c.shade);
        fe_shade = c.fe_shade;
        tarn_fe_ds.half = c.half;
        fe_depth = 1234;
        auto ps = env.polys([&](tarn_gfx *g) { sprite_uvs_th(g, env.tex, 0, 10, 10, 0, 0, 8, 8, 8, 0, c.shade); });
        ASSERT_EQ(ps.size(), 1u);
        for (int k = 0; k < 4; k++) EXPECT_EQ(ps[0].rgb[k], c.grey * 0x010101u);
        EXPECT_EQ(ps[0].blend, c.blend);
        EXPECT_EQ(ps[0].depth0, 1234);
    }
}

TEST(FeDiscDraw, HeaderBandPieces) {
    struct band_case {
        const char *name;
        int width, x, narrow;
        const char *repeat;
        // Per piece left to right: its screen x and pattern row v.
        std::vector<std::pair<int, int>> pieces;
        std::vector<int> mirrored;  // 1 where the piece's u runs backwards
    } cases[] = {
        {"512 wide", 512, 0, 0, "", {{0, 0}, {128, 16}, {256, 32}, {384, 48}}, {0, 1, 0, 1}},
        {"512 narrow", 512, 0, 1, "", {{0, 0}, {128, 16}, {256, 32}, {384, 48}}, {0, 1, 0, 1}},
        {"640 wide, no repeat", 640, 64, 0, "",
         {{-64, 0}, {64, 0}, {192, 16}, {320, 32}, {448, 48}, {576, 0}}, {0, 0, 1, 0, 1, 0}},
        {"640 wide, repeated", 640, 64, 0, "[band]\nrepeat = 1\n",
         {{-64, 48}, {64, 0}, {192, 16}, {320, 32}, {448, 48}, {576, 0}}, {1, 0, 1, 0, 1, 0}},
        {"640 narrow", 640, 64, 1, "", {{64, 0}, {192, 16}, {320, 32}, {448, 48}}, {0, 1, 0, 1}},
    };
    for (const band_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The repeat key rides in a language-free section of its own file text.
        draw_env env(c.width, c.repeat);
        auto ps = env.polys([&](tarn_gfx *g) { draw_band_n(env.tex, g, c.width, c.x, 10, c.narrow); });
        ASSERT_EQ(ps.size(), c.pieces.size());
        for (size_t i = 0; i < ps.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(ps[i].x[0], float(c.pieces[i].first));
            EXPECT_FLOAT_EQ(ps[i].v[0], float(c.pieces[i].second));
            EXPECT_FLOAT_EQ(ps[i].y[0], 14);  // the band's y offset
            EXPECT_FLOAT_EQ(ps[i].y[2], 30);
            EXPECT_EQ(ps[i].u[0] > ps[i].u[1], c.mirrored[i] != 0);
        }
    }
}

TEST(FeDiscDraw, MenuCueBandArrowAndHitRegion) {
    draw_env env;
    state_guard guard;
    // "list.scroll" = 14 4 40 14 72: arrow 14 wide and 4 rows, hits 40 either side, 14 deep.
    struct cue_case {
        const char *name;
        int up, band;
        std::vector<int> row_y, row_w;  // arrow rows from the widest
        int hit_y0, hit_y1;
    } cases[] = {
        {"up with band", 1, 1, {53, 52, 51, 50}, {14, 12, 8, 4}, 48, 64},
        {"up without band", 1, 0, {53, 52, 51, 50}, {14, 12, 8, 4}, 48, 64},
        {"down with band", 0, 1, {66, 67, 68, 69}, {14, 12, 8, 4}, 56, 72},
    };
    for (const cue_case &c : cases) {
        SCOPED_TRACE(c.name);
        env.fresh_frame();
        auto ps = env.polys([&](tarn_gfx *g) { menu_cue(g, 50, 70, c.up, c.band, c.up ? 0x10 : 0x20); });
        tarn_hit_begin();
        size_t at = 0;
        if (c.band) {
            ASSERT_GE(ps.size(), 1u);
            const tt::dumped_poly &b = ps[0];
            EXPECT_EQ(b.blend, 2);
            EXPECT_FLOAT_EQ(b.x[0], 0);
            EXPECT_FLOAT_EQ(b.x[1], 512);
            EXPECT_FLOAT_EQ(b.y[0], 50);
            EXPECT_FLOAT_EQ(b.y[2], 70);
            const unsigned lit = 72 * 0x010101u;
            EXPECT_EQ(b.rgb[0], c.up ? lit : 0u);
            EXPECT_EQ(b.rgb[2], c.up ? 0u : lit);
            at = 1;
        }
        ASSERT_EQ(ps.size(), at + c.row_y.size());
        for (size_t k = 0; k < c.row_y.size(); k++) {
            const tt::dumped_poly &r = ps[at + k];
            EXPECT_FLOAT_EQ(r.y[0], float(c.row_y[k]));
            EXPECT_FLOAT_EQ(r.x[1] - r.x[0], float(c.row_w[k]));
            EXPECT_FLOAT_EQ(r.x[0] + r.x[1], 512.0f);
            EXPECT_EQ(r.rgb[0], 0xffd040u);
        }
        int kind = 0, index = 0;
        ASSERT_TRUE(tarn_hit_find(256 - 40, c.hit_y0, &kind, &index));
        EXPECT_EQ(kind, TARN_HIT_PAD);
        EXPECT_EQ(index, c.up ? 0x10 : 0x20);
        EXPECT_TRUE(tarn_hit_find(256 + 39, c.hit_y1 - 1, &kind, &index));
        EXPECT_FALSE(tarn_hit_find(256 + 40, c.hit_y0, &kind, &index));
        EXPECT_FALSE(tarn_hit_find(256, c.hit_y1, &kind, &index));
        EXPECT_FALSE(tarn_hit_find(256, c.hit_y0 - 1, &kind, &index));
    }
}

// An art font of the letters A (6 wide), B (5 wide) and '!' (2 wide), overlapping by 1, with
// a space advancing 4.
tarn_art_font letters(tarn_texture_id tex) {
    tarn_art_font f{};
    f.tex = tex;
    f.height = 12;
    f.overlap = 1;
    f.space = 4;
    f.glyphs['A'] = {0, 0, 6, 12, 1, 0, 0, 0};
    f.glyphs['B'] = {8, 0, 5, 12, 1, 0, 0, 0};
    f.glyphs['!'] = {16, 0, 2, 12, 1, 0, 0, 0};
    f.glyphs['C'] = {24, 0, 5, 12, 0, 0, 0, 0};  // cut but not drawable
    f.glyphs[' '] = {0, 0, 0, 0, 1, 0, 0, 0};
    return f;
}

TEST(FeDiscDraw, ArtFontHeading) {
    draw_env env;
    state_guard guard;
    env.art.art_font = letters(env.tex);
    struct heading_case {
        const char *name, *text;
        int drawn;
        std::vector<int> pens;  // each glyph's left edge
        std::vector<int> us;
    } cases[] = {
        // "AB": width 6 + 5 - 1 = 10; the pen starts at 100 + 256 - 5.
        {"two letters", "AB", 1, {351, 356}, {0, 8}},
        {"a '?' the font lacks is dropped", "AB?", 1, {351, 356}, {0, 8}},
        {"a '!' the font holds stays", "AB!", 1, {351, 356, 360}, {0, 8, 16}},
        // "A B": 6 + (4 - 1) + 5 = 14; no overlap after the space.
        {"a space", "A B", 1, {349, 358}, {0, 8}},
        {"a letter the font cannot draw", "AC", 0, {}, {}},
        {"another missing character", "A?B", 0, {}, {}},
        {"empty", "", 0, {}, {}},
    };
    for (const heading_case &c : cases) {
        SCOPED_TRACE(c.name);
        g_title_left = -1;
        int drawn = -1;
        auto ps = env.polys([&](tarn_gfx *g) { drawn = draw_title_font(&env.art, g, 100, 20, c.text); });
        EXPECT_EQ(drawn, c.drawn);
        ASSERT_EQ(ps.size(), c.pens.size());
        for (size_t i = 0; i < ps.size(); i++) {
            EXPECT_FLOAT_EQ(ps[i].x[0], float(c.pens[i]));
            EXPECT_FLOAT_EQ(ps[i].u[0], float(c.us[i]));
            EXPECT_FLOAT_EQ(ps[i].y[0], 22);  // "header.label_dy" 2
            EXPECT_EQ(ps[i].palette, 1);
        }
        if (drawn) {
            // The glyphs span exactly the font's own measure of the text drawn.
            std::string shown = c.text;
            if (shown.back() == '?') shown.pop_back();
            const float right = ps.back().x[1];
            EXPECT_FLOAT_EQ(right - ps[0].x[0], float(tarn_art_font_width(&env.art.art_font, shown.c_str())));
            EXPECT_EQ(g_title_left, c.pens[0] - 100);
        } else {
            EXPECT_EQ(g_title_left, -1);
        }
    }
    // Without a texture nothing is drawn and the caller falls back.
    env.art.art_font.tex = 0;
    EXPECT_EQ(draw_title_font(&env.art, env.g, 0, 0, "AB"), 0);
    g_title_left = -1;
}

TEST(FeDiscDraw, IconButtonNarrowerThanTwoCaps) {
    draw_env env;
    state_guard guard;
    // "plate.pill" = 0 0 24 16 8 0: caps of 8 on a 24-wide pill 16 rows high.
    env.art.option_plate = env.tex;
    struct pill_case {
        const char *name;
        int w, active, dim;
        std::vector<float> lefts, rights, us;
        unsigned grey;
    } cases[] = {
        {"narrow: both caps side by side", 10, 1, 0, {40, 48}, {48, 56}, {0, 16}, 100},
        {"wide: caps and a middle", 30, 0, 0, {40, 62, 48}, {48, 70, 62}, {0, 16, 8}, 60},
        {"dim", 30, 1, 1, {40, 62, 48}, {48, 70, 62}, {0, 16, 8}, 62},
    };
    for (const pill_case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ps = env.polys([&](tarn_gfx *g) { icon_button(&env.art, g, 40, 50, c.w, 10, c.active, c.dim); });
        ASSERT_EQ(ps.size(), c.lefts.size());
        for (size_t i = 0; i < ps.size(); i++) {
            EXPECT_FLOAT_EQ(ps[i].x[0], c.lefts[i]);
            EXPECT_FLOAT_EQ(ps[i].x[1], c.rights[i]);
            EXPECT_FLOAT_EQ(ps[i].u[0], c.us[i]);
            // 10 rows on screen from the pill's 16, centred on 50.
            EXPECT_FLOAT_EQ(ps[i].y[0], 45);
            EXPECT_FLOAT_EQ(ps[i].y[2], 55);
            EXPECT_FLOAT_EQ(ps[i].v[2], 16);
            EXPECT_EQ(ps[i].rgb[0], c.grey * 0x010101u);
        }
    }
    // Without the plate: a dark box and a frame, light when active.
    env.art.option_plate = 0;
    for (int active = 0; active < 2; active++) {
        SCOPED_TRACE(active);
        auto ps = env.polys([&](tarn_gfx *g) { icon_button(&env.art, g, 40, 50, 30, 10, active, 0); });
        ASSERT_EQ(ps.size(), 5u);
        EXPECT_EQ(ps[0].rgb[0], 0x181824u);
        EXPECT_FLOAT_EQ(ps[0].y[0], 45);
        EXPECT_FLOAT_EQ(ps[0].y[2], 55);
        for (size_t i = 1; i < 5; i++) EXPECT_EQ(ps[i].rgb[0], (active ? 160u : 80u) * 0x010101u);
        EXPECT_FLOAT_EQ(ps[2].y[0], 54);  // the bottom row
        EXPECT_FLOAT_EQ(ps[4].x[0], 69);  // the right column
    }
}

TEST(FeDiscDraw, LabelLines) {
    draw_env env;
    const int a = tarn_ascifont_width("ALPHA", 2), b = tarn_ascifont_width("BETA", 2);
    const int sw = tarn_ascifont_width(" ", 2);
    ASSERT_GT(a, 0);
    ASSERT_GT(sw, 0);
    struct lines_case {
        const char *name, *text;
        int width, lines;
    } cases[] = {
        {"empty", "", 10, 1},
        {"two words side by side", "alpha beta", a + sw + b, 1},
        {"room for one only", "alpha beta", a + sw + b - 1, 2},
        {"a word wider than the room", "alpha beta", a - 1, 99},
        {"three words on two lines", "alpha beta alpha", a + sw + b, 2},
        {"two spaces hold an empty word", "alpha  beta", a + 2 * sw + b, 1},
        {"two spaces need a space more", "alpha  beta", a + sw + b, 2},
    };
    for (const lines_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(label_lines(c.text, c.width), c.lines);
    }
}

}  // namespace
