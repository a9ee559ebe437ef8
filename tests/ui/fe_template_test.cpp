// The template look's primitives drawn in software without the TrueType faces (so text is the
// 5 x 7 glyphs): marks that take no room, the centred text's scale floor, pills, frames, the noise
// backdrop against textures written by tests/data/ui/tpl_noise.py from their description, the
// header bar and the card's colours against the same script (Python's colorsys).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/fe_template.h"
#include "ui/font_text.h"
#include "gfx/gfx.h"
#include "script/engine_tree.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/sink.h"

namespace {

struct tpl_env : engine_tree {
    tt::temp_dir no_fonts;
    tarn_gfx *g = tarn_gfx_create(512, 256);
    tpl_env() {
        file("data/layout/intl.bdat", "[template]\nheader = 4 20 24 2 10 16\n");
        file("data/layout/ja.bdat", "");
        tarn_font_text_reset();
        tarn_font_text_set_dir(no_fonts.path.c_str());
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
    }
    ~tpl_env() {
        tarn_tpl_release(g);
        tarn_font_text_release(g);
        tarn_gfx_destroy(g);
        tarn_font_text_reset();
    }
    template <class F>
    void frame(F draw) {
        tarn_gfx_begin(g, 0x000000);
        draw();
        tarn_gfx_end(g);
    }
    uint32_t at(int x, int y) const { return tarn_gfx_pixels(g)[y * 512 + x] & 0xFFFFFF; }
    std::vector<uint32_t> pixels() const {
        const uint32_t *p = tarn_gfx_pixels(g);
        std::vector<uint32_t> v(p, p + 512 * 256);
        for (uint32_t &c : v) c &= 0xFFFFFF;
        return v;
    }
    // The lit box: x0, y0, x1, y1 (exclusive), or all -1.
    std::vector<int> lit_box() const {
        int x0 = 512, y0 = 256, x1 = -1, y1 = -1;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 512; x++)
                if (at(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        if (x1 < 0) return {-1, -1, -1, -1};
        return {x0, y0, x1, y1};
    }
};

TEST(Template, MarksTakeNoRoomAndAreNotDrawn) {
    EXPECT_EQ(tarn_tpl_text_width("A^B", 2), 24);
    EXPECT_EQ(tarn_tpl_text_width("^`{|}~", 3), 0);
    EXPECT_EQ(tarn_tpl_text_width("AB", 1), 12);
    EXPECT_EQ(tarn_tpl_text_width(nullptr, 2), 0);
    tpl_env env;
    env.frame([&] { tarn_tpl_text(env.g, 10, 10, "A{B~", 2, 0xFFFFFF); });
    const std::vector<uint32_t> with_marks = env.pixels();
    env.frame([&] { tarn_tpl_text(env.g, 10, 10, "AB", 2, 0xFFFFFF); });
    EXPECT_EQ(env.pixels(), with_marks);
    // 'A' at scale 2: its left column (rows 1..6 lit) is a 2 x 12 bar at x 10.
    EXPECT_EQ(env.at(10, 12), 0xFFFFFFu);
    EXPECT_EQ(env.at(11, 23), 0xFFFFFFu);
    EXPECT_EQ(env.at(10, 10), 0u);
    // The second letter starts 12 pixels on.
    EXPECT_EQ(env.lit_box(), (std::vector<int>{10, 10, 10 + 12 + 10, 24}));
}

TEST(Template, CentredTextLowersItsScaleToFitButNotBelowOne) {
    struct drop {
        const char *text;
        int scale, max_width, shown_scale;
    } cases[] = {
        {"ABCD", 3, 60, 2},     // 72 wide at 3, 48 at 2
        {"ABCD", 3, 0, 3},      // no limit
        {"ABCDEFGH", 4, 10, 1}, // 48 wide even at 1
        {"AB", 2, 24, 2},       // fits exactly
    };
    for (const drop &c : cases) {
        SCOPED_TRACE(c.text + std::string(" max ") + std::to_string(c.max_width));
        tpl_env env;
        env.frame([&] { tarn_tpl_text_centred(env.g, 256, 100, c.text, c.scale, 0xFFD600, c.max_width); });
        const std::vector<uint32_t> centred = env.pixels();
        const int w = tarn_tpl_text_width(c.text, c.shown_scale);
        env.frame([&] { tarn_tpl_text(env.g, 256 - w / 2, 100, c.text, c.shown_scale, 0xFFD600); });
        EXPECT_EQ(env.pixels(), centred);
    }
}

TEST(Template, PillsFramesAndRectangles) {
    tpl_env env;
    // h above w: the plate is h wide; its middle row spans the whole width, its top row is inset.
    env.frame([&] { tarn_tpl_pill(env.g, 100, 50, 4, 12, 0x283C68); });
    EXPECT_EQ(env.lit_box(), (std::vector<int>{100, 50, 112, 62}));
    int top = 0, middle = 0;
    for (int x = 100; x < 112; x++) top += env.at(x, 50) != 0, middle += env.at(x, 56) != 0;
    EXPECT_EQ(middle, 12);
    EXPECT_GT(top, 0);
    EXPECT_LT(top, 12);
    env.frame([&] { tarn_tpl_pill(env.g, 100, 50, 40, 16, 0x182440); });
    EXPECT_EQ(env.lit_box(), (std::vector<int>{100, 50, 140, 66}));
    EXPECT_EQ(env.at(100, 50), 0u);  // rounded corner
    EXPECT_EQ(env.at(120, 50), 0x182440u);

    // A thickness of half the width leaves no fill; a thinner border keeps the fill inside.
    env.frame([&] { tarn_tpl_frame(env.g, 10, 10, 8, 20, 0x00FF00, 0xFF0000, 4); });
    for (int y = 10; y < 30; y++)
        for (int x = 10; x < 18; x++) ASSERT_EQ(env.at(x, y), 0xFF0000u) << x << "," << y;
    env.frame([&] { tarn_tpl_frame(env.g, 10, 10, 8, 20, 0x00FF00, 0xFF0000, 2); });
    EXPECT_EQ(env.at(10, 10), 0xFF0000u);
    EXPECT_EQ(env.at(12, 12), 0x00FF00u);
    EXPECT_EQ(env.at(15, 27), 0x00FF00u);
    EXPECT_EQ(env.at(16, 28), 0xFF0000u);
    env.frame([&] { tarn_tpl_frame(env.g, 10, 10, 8, 20, 0x00FF00, 0xFF0000, 0); });
    EXPECT_EQ(env.at(10, 10), 0x00FF00u);
    env.frame([&] {
        tarn_tpl_rect(env.g, 10, 10, 0, 5, 0xFFFFFF);
        tarn_tpl_frame(env.g, 10, 10, 5, 0, 0xFFFFFF, 0xFFFFFF, 1);
        tarn_tpl_pill(env.g, 10, 10, 5, 0, 0xFFFFFF);
    });
    EXPECT_EQ(env.lit_box()[0], -1);
}

TEST(Template, BackdropTexturesMatchTheirDescription) {
    std::vector<uint8_t> noise(4 * 128 * 128 * 4);
    tarn_tpl_noise(noise.data());
    // From tests/data/ui/tpl_noise.py.
    EXPECT_EQ(tarn_fnv64(TARN_FNV64_BASIS, noise.data(), noise.size()), 0x059e37024ac71af2ull);

    tpl_env env;
    for (uint32_t clock : {0u, 2u, 7u}) {
        SCOPED_TRACE(clock);
        tarn_tpl_set_clock(clock);
        env.frame([&] { tarn_tpl_backdrop(env.g, 512, 256); });
        const int t = int((clock >> 1) % 4);
        for (int y = 0; y < 256; y += 37)
            for (int x = 0; x < 512; x += 29) {
                const uint8_t *p = &noise[((size_t(t) * 128 + y % 128) * 128 + x % 128) * 4];
                ASSERT_EQ(env.at(x, y), uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) << x << "," << y;
            }
    }
    // The textures are made once per renderer and freed by the release.
    tarn_tpl_release(env.g);
    tarn_tpl_set_clock(0);
    env.frame([&] { tarn_tpl_backdrop(env.g, 512, 256); });
    EXPECT_EQ(env.at(5, 5), uint32_t(noise[(5 * 128 + 5) * 4]) * 0x010101u);
    tarn_tpl_set_clock(0);
}

TEST(Template, HeaderBarAndCard) {
    tpl_env env;
    env.frame([&] { tarn_tpl_header_at(env.g, 512, 0, "TITLE"); });
    EXPECT_EQ(env.at(3, 5), 0x182440u);
    EXPECT_EQ(env.at(500, 23), 0x182440u);
    EXPECT_EQ(env.at(0, 25), 0xFFD600u);  // the line below the bar
    EXPECT_EQ(env.at(0, 3), 0u);
    // The text is centred: "TITLE" at scale 2 is 60 wide from x 226.
    bool lit = false;
    for (int x = 226; x < 286; x++) lit |= env.at(x, 14) == 0xFFD600u;
    EXPECT_TRUE(lit);
    for (int x = 0; x < 226; x++) ASSERT_NE(env.at(x, 14), 0xFFD600u);
    env.frame([&] { tarn_tpl_header_at(env.g, 512, 512, "TITLE"); });
    EXPECT_EQ(env.lit_box()[0], -1);

    // Colours against colorsys (tests/data/ui/tpl_noise.py).
    EXPECT_EQ(tarn_tpl_card_colour("", 0), 0xEDF028u);
    EXPECT_EQ(tarn_tpl_card_colour("TOZA", 0), 0x2B28F0u);
    EXPECT_EQ(tarn_tpl_card_colour("TOZA", 1), 0x1D256Cu);
    EXPECT_EQ(tarn_tpl_card_colour("Murl", 1), 0x4E553Au);
    env.frame([&] { tarn_tpl_card(env.g, 100, 40, 64, 96, "TOZA", 0xFFFFFF, 0); });
    EXPECT_EQ(env.lit_box(), (std::vector<int>{100, 40, 164, 136}));
    EXPECT_EQ(env.at(100, 40), 0xFFFFFFu);
    EXPECT_EQ(env.at(103, 43), 0x2B28F0u);  // band 0 is the card colour
    // The head's centre is in the shadow colour, (c - floor) / 4 + floor per channel.
    EXPECT_EQ(env.at(132, 64), uint32_t((0x2B - 10) / 4 + 10) << 16 | uint32_t((0x28 - 14) / 4 + 14) << 8 |
                                   uint32_t((0xF0 - 28) / 4 + 28));
}

}  // namespace
