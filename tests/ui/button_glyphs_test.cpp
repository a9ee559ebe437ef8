/*
 * Checks the button pictures drawn for UI actions, both by the widths the calls return and by
 * single pixels read back after a frame ends. Each test first builds a glyph_env, which sets the
 * region, layout tables, icon scheme and button sheet that the drawing code keeps outside the
 * canvas. The icon scheme then decides whether a row or slot appears as a built-in glyph, a sheet
 * sprite or a key cap. Calls given a null canvas and a final 0 only measure, so they need no frame
 * around them.
 */
#include "ui/button_glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/fe_art.h"
#include "ui/pad_icons.h"
#include "ui/ui_font.h"
#include "game/edition.h"
#include "script/engine_tree.h"

namespace {

// Canvas plus the layout entries these tests rely on: icon_h gives the 12-row height, and a win_
// entry gives a sprite's u, width and height. Scheme and sheet are global state, so a test that
// changes the sheet sets it back to 0 itself, while the destructor restores the scheme.
struct glyph_env : engine_tree {
    tarn_gfx *g = tarn_gfx_create(128, 64);
    explicit glyph_env(const char *extra = "") {
        tarn_region_set(TARN_REGION_PAL);
        file("data/layout/intl.bdat", std::string("[bar]\nicon_h = 12\n[dview]\nwin_dpad = 32 9 11\nwin_cross = 0 0 5\n") + extra);
        file("data/layout/ja.bdat", "");
        // Dithering and PS1 colour would alter the written values, and the tests compare exact
        // 24-bit colours.
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
        scheme(TARN_ICONS_GLYPHS, -1, 0);
        tarn_fe_set_button_sheet(0);
        tarn_fe_set_icon_pictures(0);
    }
    ~glyph_env() {
        scheme(TARN_ICONS_GLYPHS, -1, 0);
        // The font is released through the canvas, so this has to come before the canvas is
        // destroyed.
        tarn_ui_font_free(g);
        tarn_gfx_destroy(g);
    }
    static void scheme(uint32_t kind, int layout, int hide) {
        tarn_icon_scheme s{kind, layout, 0, static_cast<uint8_t>(hide)};
        tarn_padicons_set_scheme(&s);
    }
    // Rows are as long as the canvas's own pixel width; the mask drops the top byte so that only
    // the colour is compared.
    uint32_t at(int x, int y) const { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }
};

TEST(ButtonGlyphs, BuiltInFaceGlyphBitmap) {
    glyph_env env;
    const uint8_t cross[7] = {0x41, 0x22, 0x14, 0x08, 0x14, 0x22, 0x41};
    // Seven bitmap columns widen to 1+2+1+2+1+2+1 = 10 pixels. In row 0, 0x41 has bits 6 and 0
    // set, which lights x 23 and x 32.
    const int col_w[7] = {1, 2, 1, 2, 1, 2, 1};
    tarn_gfx_begin(env.g, 0xFFFFFF);
    EXPECT_EQ(tarn_fe_button_icon(env.g, 20, 10, 0, 1), 16);
    tarn_gfx_end(env.g);
    // The glyph's 10 x 7 pixels at (x + 3, y + 2), each bit stretched to its column's width.
    for (int r = 0; r < 7; r++) {
        int x = 23;
        for (int k = 0; k < 7; k++)
            for (int i = 0; i < col_w[k]; i++, x++) {
                SCOPED_TRACE(std::to_string(r) + "," + std::to_string(x));
                EXPECT_EQ(env.at(x, 12 + r), (cross[r] >> (6 - k)) & 1 ? 0x7FB0FFu : 0x202020u);
            }
    }
    EXPECT_EQ(env.at(20, 10), 0xFFFFFFu);  // the plate's cut corner
    EXPECT_EQ(env.at(23, 10), 0x202020u);
    EXPECT_EQ(env.at(20, 12), 0x202020u);
    EXPECT_EQ(env.at(36, 12), 0xFFFFFFu);
    EXPECT_EQ(env.at(23, 21), 0x202020u);  // 12 high
    EXPECT_EQ(env.at(23, 22), 0xFFFFFFu);
    // 16 wide whatever the glyph height; rows 6..13 have none, 4 and 5 are caps.
    EXPECT_EQ(tarn_fe_button_icon(nullptr, 0, 0, 3, 1), 16);
    EXPECT_EQ(tarn_fe_button_icon(nullptr, 0, 0, 6, 0), 0);
    EXPECT_EQ(tarn_fe_button_icon(nullptr, 0, 0, 13, 0), 0);
    EXPECT_EQ(tarn_fe_button_icon(nullptr, 0, 0, -1, 0), 0);
    EXPECT_EQ(tarn_fe_button_icon(nullptr, 0, 0, 4, 0), tarn_ui_text_width("START") + 7);
    EXPECT_EQ(tarn_fe_button_icon(nullptr, 0, 0, 5, 0), tarn_ui_text_width("SELECT") + 7);
}

TEST(ButtonGlyphs, SlotsKeepShortNamesAndRefuseBadSlots) {
    glyph_env env;
    glyph_env::scheme(TARN_ICONS_KEYCAPS, -1, 0);
    struct {
        // Long key names are abbreviated or cut: the 20-letter one keeps its first 15 letters. A
        // null name empties the slot, which then measures 0 instead of the bare 7-pixel cap
        // margin.
        const char *given, *kept;
    } names[] = {
        {"BACKSPACE", "BKSP"}, {"ESCAPE", "ESC"}, {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO"}, {nullptr, ""}, {"Z", "Z"},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.kept);
        tarn_fe_set_icon(0, n.given, 1);
        EXPECT_STREQ(tarn_fe_icon_slot(0)->key, n.kept);
        EXPECT_EQ(tarn_fe_icon_width(0), *n.kept ? tarn_ui_text_width(n.kept) + 7 : 0);
    }
    for (int slot : {7, -1, -100}) {
        SCOPED_TRACE(slot);
        tarn_fe_set_icon(slot, "X", 0);
        EXPECT_EQ(tarn_fe_icon_slot(slot), nullptr);
        EXPECT_EQ(tarn_fe_icon_width(slot), 0);
        EXPECT_EQ(tarn_fe_draw_icon(env.g, 0, 0, slot), 0);
        EXPECT_EQ(tarn_fe_named_action(env.g, 0, 0, slot, 1), 0);
    }
    // Slot 6 is the last valid one, since 7 is refused above; it was never set here, so its name
    // is empty but not null.
    EXPECT_STREQ(tarn_fe_icon_slot(6)->key, "");
    // While the player uses touch no glyph is shown at all.
    glyph_env::scheme(TARN_ICONS_KEYCAPS, -1, 1);
    // Slot 0 still holds "Z" from the loop, so the zero width comes from the hide flag and not
    // from an empty name.
    EXPECT_EQ(tarn_fe_icon_width(0), 0);
    EXPECT_EQ(tarn_fe_draw_icon(env.g, 0, 0, 0), 0);
    // The built-in scheme measures the slot's row.
    glyph_env::scheme(TARN_ICONS_GLYPHS, -1, 0);
    tarn_fe_set_icon(3, "SPACE", 2);
    // The key name no longer counts: "SPACE" would need a text-wide cap, but row 2 measures as a
    // 16-pixel glyph.
    EXPECT_EQ(tarn_fe_icon_width(3), 16);
    EXPECT_EQ(tarn_fe_named_action(nullptr, 0, 0, 3, 0), 16);
}

TEST(ButtonGlyphs, KeyCapsAndTheirDepth) {
    glyph_env env;
    glyph_env::scheme(TARN_ICONS_KEYCAPS, -1, 0);
    tarn_fe_set_icon(2, "F1", 5);
    tarn_gfx_begin(env.g, 0x0000FF);
    int w = tarn_fe_draw_icon(env.g, 10, 20, 2);
    tarn_gfx_end(env.g);
    EXPECT_EQ(w, tarn_ui_text_width("F1") + 7);
    EXPECT_EQ(env.at(10, 20), 0xA0A0A0u);
    // The cap spans rows 20 to 31, so this is its bottom right border pixel.
    EXPECT_EQ(env.at(10 + w - 1, 31), 0xA0A0A0u);
    EXPECT_EQ(env.at(11, 21), 0x202020u);
    EXPECT_EQ(env.at(10 + w, 20), 0x0000FFu);
    bool white = false;
    for (int y = 22; y < 29; y++)
        for (int x = 14; x < 10 + w - 3; x++) white = white || env.at(x, y) == 0xFFFFFFu;
    EXPECT_TRUE(white);  // the name in the UI font at full shade
    // Drawing a cap at an explicit depth, 7 here, must leave the shared fe_depth as it was, or
    // later drawing would land at the wrong depth.
    int before = fe_depth;
    tarn_gfx_begin(env.g, 0);
    tarn_fe_keycap_at(env.g, 0, 0, "Q", 7);
    tarn_gfx_end(env.g);
    EXPECT_EQ(fe_depth, before);
}

TEST(ButtonGlyphs, NamedButtonsFallBackOncePerRow) {
    glyph_env env;
    // Messages are counted from this mark, so earlier log lines don't matter. Two passes draw the
    // same rows, yet each missing picture may be reported only once.
    uint32_t log_from = tarn_log_count();
    for (int pass = 0; pass < 2; pass++) {
        tarn_gfx_begin(env.g, 0);
        EXPECT_EQ(tarn_fe_named_button(env.g, 0, 0, 6, 1), tarn_ui_text_width("L1") + 7);
        EXPECT_EQ(tarn_fe_named_button(env.g, 0, 20, 11, 1), tarn_ui_text_width("DOWN") + 7);
        tarn_gfx_end(env.g);
    }
    EXPECT_EQ(tarn_fe_named_button(nullptr, 0, 0, 7, 0), tarn_ui_text_width("R1") + 7);  // measuring logs nothing
    EXPECT_EQ(tarn_fe_named_button(nullptr, 0, 0, 20, 0), tarn_ui_text_width("?") + 7);
    EXPECT_EQ(logged_since(log_from, "no picture for the L1 button in this icon set (original)"), 1);
    EXPECT_EQ(logged_since(log_from, "no picture for the DOWN button"), 1);
    EXPECT_EQ(logged_since(log_from, "the R1 button"), 0);
    EXPECT_EQ(env.at(0, 0), 0xA0A0A0u);
    // With the button sheet the pad rows are its sprite; the cross's sprite has no width.
    tarn_fe_set_button_sheet(5);
    // Row 12 takes the 9 from win_dpad. Row 0 finds width 0 in win_cross and falls back to the
    // 16-pixel built-in glyph, while row 6 has no sprite entry and stays a cap. The sheet handle 5
    // is only measured with, never drawn.
    EXPECT_EQ(tarn_fe_named_button(nullptr, 0, 0, 12, 0), 9);
    EXPECT_EQ(tarn_fe_named_button(nullptr, 0, 0, 0, 0), 16);
    EXPECT_EQ(tarn_fe_named_button(nullptr, 0, 0, 6, 0), tarn_ui_text_width("L1") + 7);
    glyph_env::scheme(TARN_ICONS_KEYCAPS, -1, 0);
    EXPECT_EQ(tarn_fe_named_button(nullptr, 0, 0, 12, 0), tarn_ui_text_width("LEFT") + 7);
    tarn_fe_set_button_sheet(0);
}

TEST(ButtonGlyphs, SheetSpriteIsDrawnOneRowUp) {
    glyph_env env;
    // A 64 x 16 sheet: red from column 32 on, blue before it.
    tarn_texture t{};
    t.width = 64;
    t.height = 16;
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = static_cast<uint8_t *>(tarn_calloc(64 * 16, 4));
    for (int i = 0; i < 64 * 16; i++) {
        // Byte 0 of a pixel is red and byte 2 blue. Index 96 is column 32 of the second row, so it
        // turns red. Sampling left of u 32 would therefore show up as blue.
        t.pixels[i * 4 + (i % 64 >= 32 ? 0 : 2)] = 255;
        t.pixels[i * 4 + 3] = 255;
    }
    tarn_gfx_begin(env.g, 0);
    tarn_fe_set_button_sheet(tarn_gfx_upload_texture(env.g, &t));
    EXPECT_EQ(tarn_fe_named_button(env.g, 20, 20, 13, 1), 9);  // "dview.win_dpad": u 32, 9 x 11
    tarn_gfx_end(env.g);
    tarn_fe_set_button_sheet(0);
    // Drawn at y 20, the 9 x 11 sprite covers x 20 to 28 and y 19 to 29; the black checks sit just
    // outside that box.
    EXPECT_EQ(env.at(20, 19), 0xFF0000u);
    EXPECT_EQ(env.at(28, 29), 0xFF0000u);
    EXPECT_EQ(env.at(29, 19), 0u);
    EXPECT_EQ(env.at(20, 30), 0u);
    EXPECT_EQ(env.at(20, 18), 0u);
}

// Expected borders run linearly from black at shade 48 to the full 0xA0 at 128, and higher shades
// stay at full. For 100 that is 160 x (100 - 48) / (128 - 48) = 104, or 0x68. At 48 the border is
// black rather than the 0x404040 background, so the cap is still drawn.
TEST(ButtonGlyphs, ShadeDarkensUnderTheGlyph) {
    glyph_env env;
    struct {
        int shade;
        uint32_t border;
    } cases[] = {{128, 0xA0A0A0}, {200, 0xA0A0A0}, {100, 0x686868}, {48, 0x000000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shade);
        tarn_gfx_begin(env.g, 0x404040);
        int w = tarn_fe_named_button_shaded(env.g, 5, 5, 4, c.shade, 1);  // the START cap
        tarn_gfx_end(env.g);
        EXPECT_EQ(env.at(5, 5), c.border);
        EXPECT_EQ(env.at(5 + w, 5), 0x404040u);  // nothing outside the glyph
    }
}

}  // namespace
