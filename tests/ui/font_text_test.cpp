// Text faces and the string cache, drawn by the software front: pictures pinned by hash once
// looked at, the cache's keys, eviction and per-front release, the fonts directory and its log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/font_text.h"
#include "gfx/gfx.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/png_writer.h"

namespace {

struct fonts_env {
    fonts_env() {
        unsetenv("TARN_FONTS");
        tarn_font_text_reset();
        tarn_font_text_set_dir((std::string(TARN_TEST_SOURCE_DIR) + "/.cache/fonts").c_str());
    }
    ~fonts_env() { tarn_font_text_reset(); }
};

struct front {
    tarn_gfx *g;
    front(int w, int h) : g(tarn_gfx_create(w, h)) {}
    ~front() {
        tarn_font_text_release(g);
        tarn_gfx_destroy(g);
    }
};

uint64_t fnv64(const uint32_t *px, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    const uint8_t *b = (const uint8_t *)px;
    for (size_t i = 0; i < n * 4; i++) h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

// Writes the frame as a PNG beside the test's build tree (for looking at it once).
void save_png(tarn_gfx *g, const char *name) {
    int w = tarn_gfx_pixel_width(g), h = tarn_gfx_pixel_height(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    tw::bytes rgb;
    for (int i = 0; i < w * h; i++) {
        rgb.push_back((uint8_t)(px[i] >> 16));
        rgb.push_back((uint8_t)(px[i] >> 8));
        rgb.push_back((uint8_t)px[i]);
    }
    tw::png_header hd;
    hd.width = (uint32_t)w;
    hd.height = (uint32_t)h;
    hd.colour = 2;
    tw::bytes png = tw::png_file(hd, tw::png_rows(rgb, hd.width, hd.height, 3));
    tt::write_file(std::string(TARN_TEST_BUILD_DIR) + "/" + name, png);
}

// Counts the frame's pixels of one colour inside a box.
int count(tarn_gfx *g, uint32_t rgb, int x0 = 0, int y0 = 0, int x1 = 1 << 20, int y1 = 1 << 20) {
    int w = tarn_gfx_pixel_width(g), h = tarn_gfx_pixel_height(g), n = 0;
    const uint32_t *px = tarn_gfx_pixels(g);
    for (int y = std::max(y0, 0); y < std::min(y1, h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, w); x++) n += (px[y * w + x] & 0xFFFFFF) == rgb;
    return n;
}

// The horizontal extent of the pixels that differ from the clear colour.
[[maybe_unused]] void extent(tarn_gfx *g, uint32_t clear, int *x0, int *x1) {
    int w = tarn_gfx_pixel_width(g), h = tarn_gfx_pixel_height(g);
    const uint32_t *px = tarn_gfx_pixels(g);
    *x0 = w;
    *x1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if ((px[y * w + x] & 0xFFFFFF) != clear) *x0 = std::min(*x0, x), *x1 = std::max(*x1, x);
}

}  // namespace

TEST(FontText, DrawsTheFourFaces) {
    fonts_env env;
    for (int f = 0; f < 4; f++) ASSERT_TRUE(tarn_font_text_available(f)) << f;
    EXPECT_FALSE(tarn_font_text_available(4));
    EXPECT_FALSE(tarn_font_text_available(-1));
    front fr(320, 120);
    tarn_gfx_begin(fr.g, 0x203040);
    EXPECT_EQ(tarn_font_text_draw(fr.g, 0, "Marsh Dance!", 8, 6, 24, 0xFFE040, 0), 1);
    EXPECT_EQ(tarn_font_text_draw(fr.g, 1, "ASCII Vw 42", 8, 40, 14, 0xFFFFFF, TARN_NO_OUTLINE), 1);
    EXPECT_EQ(tarn_font_text_draw(fr.g, 2, "Credits: Tarn", 8, 64, 8, 0x80FF80, 0x00800000), 1);
    EXPECT_EQ(tarn_font_text_draw_centred(fr.g, 3, "\xe3\x81\x8b\xe3\x81\xaa\xe6\x97\xa5\xe6\x9c\xac", 160, 84, 16,
                                          0xFFFFFF, 0),
              1);
    tarn_gfx_end(fr.g);
    save_png(fr.g, "font_text_faces.png");
    EXPECT_GT(count(fr.g, 0xFFE040), 200);
    EXPECT_GT(count(fr.g, 0x000000), 200);  // the black outline
    EXPECT_GT(count(fr.g, 0x800000, 0, 60, 320, 80), 50);
    EXPECT_EQ(fnv64(tarn_gfx_pixels(fr.g), 320 * 120), 0xcb6ba105ba0b3083ull);
}

TEST(FontText, RefusesLongTextsAndKeysByStyle) {
    fonts_env env;
    front fr(320, 120);
    tarn_gfx_begin(fr.g, 0);
    std::string t319(319, 'x'), t320(320, 'x');
    EXPECT_EQ(tarn_font_text_draw(fr.g, 2, t319.c_str(), 0, 0, 2, 0xFFFFFF, TARN_NO_OUTLINE), 1);
    EXPECT_EQ(tarn_font_text_draw(fr.g, 2, t320.c_str(), 0, 0, 2, 0xFFFFFF, TARN_NO_OUTLINE), 0);
    EXPECT_EQ(tarn_font_text_draw(fr.g, 2, "", 0, 0, 8, 0xFFFFFF, 0), 0);
    EXPECT_EQ(tarn_font_text_draw(fr.g, 2, nullptr, 0, 0, 8, 0xFFFFFF, 0), 0);
    EXPECT_EQ(tarn_font_text_draw(fr.g, 2, "a", 0, 0, 0, 0xFFFFFF, 0), 0);
    EXPECT_EQ(tarn_font_text_cached(nullptr), 1);
    // The same text in two colours is two entries; drawn again in either it is a hit.
    tarn_font_text_draw(fr.g, 2, "two", 0, 0, 8, 0xFF0000, 0);
    tarn_font_text_draw(fr.g, 2, "two", 0, 0, 8, 0x00FF00, 0);
    tarn_font_text_draw(fr.g, 2, "two", 0, 0, 8, 0xFF0000, 0);
    EXPECT_EQ(tarn_font_text_cached(nullptr), 3);
    // Fill the cache, draw the first again, then one more string: the least recently drawn goes.
    for (int i = 3; i < TARN_TEXT_CACHE; i++)
        tarn_font_text_draw(fr.g, 2, std::to_string(i).insert(0, 1, 's').c_str(), 0, 0, 8, 0xFFFFFF, 0);
    EXPECT_EQ(tarn_font_text_cached(nullptr), TARN_TEXT_CACHE);
    tarn_font_text_draw(fr.g, 2, t319.c_str(), 0, 0, 2, 0xFFFFFF, TARN_NO_OUTLINE);
    tarn_font_text_draw(fr.g, 2, "one more", 0, 0, 8, 0xFFFFFF, 0);
    EXPECT_EQ(tarn_font_text_cached(nullptr), TARN_TEXT_CACHE);
    EXPECT_TRUE(tarn_font_text_cached(t319.c_str()));
    EXPECT_TRUE(tarn_font_text_cached("one more"));
    EXPECT_TRUE(tarn_font_text_cached("two"));  // the green one went, the red one was drawn later
    tarn_font_text_draw(fr.g, 2, "two", 0, 0, 8, 0x00FF00, 0);
    tarn_font_text_draw(fr.g, 2, "two", 0, 0, 8, 0xFF0000, 0);
    EXPECT_FALSE(tarn_font_text_cached("s3"));  // made way for the green "two" again
    tarn_gfx_end(fr.g);
}

TEST(FontText, EachFrontKeepsItsOwnStrings) {
    fonts_env env;
    auto draw = [](tarn_gfx *g) {
        tarn_gfx_begin(g, 0);
        int ok = tarn_font_text_draw(g, 2, "front", 2, 2, 8, 0xFFFFFF, TARN_NO_OUTLINE);
        tarn_gfx_end(g);
        return ok;
    };
    front a(64, 16), b(64, 16);
    ASSERT_EQ(draw(a.g), 1);
    ASSERT_EQ(draw(b.g), 1);
    EXPECT_EQ(tarn_font_text_cached(nullptr), 2);
    tarn_font_text_release(a.g);
    EXPECT_EQ(tarn_font_text_cached(nullptr), 1);
    ASSERT_EQ(draw(b.g), 1);
    EXPECT_EQ(tarn_font_text_cached(nullptr), 1);
    int drawn = count(b.g, 0xFFFFFF);
    EXPECT_GT(drawn, 20);
    // A front destroyed without releasing its strings: a new front (likely at its address, and
    // with another texture at the old id) gets its own texture rather than the old front's id.
    for (int round = 0; round < 3; round++) {
        tarn_gfx *c = tarn_gfx_create(64, 16);
        tarn_texture t{};
        t.width = t.height = 1;
        t.kind = TARN_TEXTURE_RGBA;
        t.pixels = (uint8_t *)tarn_calloc(4, 1);
        tarn_gfx_upload_texture(c, &t);
        ASSERT_EQ(draw(c), 1);
        EXPECT_EQ(count(c, 0xFFFFFF), drawn);
        tarn_gfx_destroy(c);
    }
}

TEST(FontText, ScalesToTheWindowAndDrawsOutlines) {
    fonts_env env;
    front fr(640, 240);
    tarn_gfx_set_view(fr.g, 320, 120);  // two window pixels per drawing unit
    float ux, uy;
    tarn_gfx_unit_pixels(fr.g, &ux, &uy);
    ASSERT_EQ(ux, 2.0f);
    ASSERT_EQ(uy, 2.0f);
    int w = tarn_font_text_width(fr.g, 2, "WIDE", 10);
    EXPECT_EQ(w, 40);  // a monospaced face of one em per character
    struct {
        uint32_t outline, expect;
        int present;
    } cases[] = {{0, 0x000000, 1}, {TARN_NO_OUTLINE, 0x000000, 0}, {0x00FF0000, 0xFF0000, 1}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.outline);
        tarn_gfx_begin(fr.g, 0x808080);
        ASSERT_EQ(tarn_font_text_draw(fr.g, 2, "WIDE", 100, 40, 10, 0xFFFFFF, c.outline), 1);
        tarn_gfx_end(fr.g);
        int x0, x1;
        extent(fr.g, 0x808080, &x0, &x1);
        int inked = count(fr.g, 0xFFFFFF);
        EXPECT_GT(inked, 400);
        EXPECT_EQ(count(fr.g, c.expect) > 100, c.present != 0);
        // The 40-unit text spans 80 window pixels from x 200 (the outline one unit beyond).
        int pad = c.present ? 2 : 0;
        EXPECT_NEAR(x0, 200 - pad, 2);
        EXPECT_NEAR(x1, 280 + pad, 3);
    }
}

TEST(FontText, EmptyFontsVariableIsUnsetAndMissingFacesLogOnce) {
    fonts_env env;
    setenv("TARN_FONTS", "", 1);
    EXPECT_TRUE(tarn_font_text_available(2));
    tarn_font_text_reset();
    tt::temp_dir dir;
    setenv("TARN_FONTS", dir.path.c_str(), 1);
    uint32_t before = tarn_log_count();
    front fr(64, 16);
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(tarn_font_text_available(0));
        EXPECT_EQ(tarn_font_text_draw(fr.g, 0, "x", 0, 0, 8, 0, 0), 0);
        EXPECT_EQ(tarn_font_text_width(fr.g, 0, "x", 8), 0);
        EXPECT_EQ(tarn_font_text_draw_centred(fr.g, 1, "x", 0, 0, 8, 0, 0), 0);
    }
    ASSERT_EQ(tarn_log_count() - before, 2u);
    char line[300];
    int level;
    tarn_log_get(tarn_log_count() - 2, line, sizeof line, &level);
    EXPECT_EQ(std::string(line), "font: " + dir.path + "/Chango-Regular.ttf: not loaded (the built-in font draws instead)");
    EXPECT_EQ(level, TARN_LOG_WARN);
    unsetenv("TARN_FONTS");
}

TEST(FontText, JapaneseBytesAndLenientUtf8) {
    EXPECT_FALSE(tarn_text_is_cjk(nullptr));
    EXPECT_FALSE(tarn_text_is_cjk(""));
    EXPECT_FALSE(tarn_text_is_cjk("caf\xc3\xa9"));
    EXPECT_TRUE(tarn_text_is_cjk("\xe3\x81\x8b"));
    EXPECT_TRUE(tarn_text_is_cjk("x\xefy"));
    EXPECT_FALSE(tarn_text_is_cjk("\xe2\x80\xa6"));
    fonts_env env;
    // A lead byte without its continuation and a stray continuation byte still measure.
    EXPECT_EQ(tarn_font_text_width(nullptr, 2, "\xc3", 8), 8);
    EXPECT_EQ(tarn_font_text_width(nullptr, 2, "\x80z", 8), 16);
    EXPECT_EQ(tarn_font_text_width(nullptr, 2, nullptr, 8), 0);
}
