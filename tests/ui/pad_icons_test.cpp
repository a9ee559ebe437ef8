/*
 * Checks the way from a pad or keyboard to a button picture. icons.bdat supplies brands, layouts
 * and button texts, pads.bdat chooses a layout for a pad, the settings and the hand in use give a
 * scheme, and the draw call turns a layout and a button row into a picture of the wanted height.
 * Layouts travel as indexes, with -1 for none, and buttons as rows 0 to 13. Tables and pictures
 * are kept between calls, so changed tables must be on disk before tarn_padicons_reset and the
 * next query.
 */
#include "ui/pad_icons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings/settings.h"
#include "game/rebind.h"
#include "gfx/gfx.h"
#include "platform/gamepad.h"
#include "script/engine_tree.h"
#include "writers/bdat_writer.h"
#include "writers/png_writer.h"

namespace {

// An RGBA PNG of one colour, or of the given pixels.
tw::bytes rgba_png(uint32_t w, uint32_t h, const tw::bytes &pixels) {
    tw::png_header hd;
    hd.width = w;
    hd.height = h;
    // Colour type 6 is red, green, blue and alpha in the PNG standard. It has to agree with the 4
    // bytes a pixel given to png_rows.
    hd.colour = 6;
    return tw::png_file(hd, tw::png_rows(pixels, w, h, 4));
}

tw::bytes solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    tw::bytes px;
    for (uint32_t i = 0; i < w * h; i++) px.insert(px.end(), {r, g, b, a});
    return px;
}

// Two brands ("pads" with two layouts, "empty" with none), a layout naming no brand, and a
// pads table with vendor, product, name, type and south rules.
struct icons_env : engine_tree {
    // Strings carry their own quotes because the writer is also given bare numbers, such as the
    // vendor. A button's values are picture, long text and short text, and the later ones may be
    // left out, which the fallback checks depend on.
    icons_env() {
        tw::bdat_writer ic;
        ic.section("brand");
        ic.key("key", {"\"pads\""});
        ic.key("name", {"\"Pads\""});
        ic.section("brand");
        ic.key("key", {"\"empty\""});
        ic.section("layout");
        ic.key("key", {"\"west\""});
        ic.key("brand", {"\"pads\""});
        ic.key("bottom", {"\"wide.png\"", "\"Jump\"", "\"J\""});
        ic.key("right", {"\"tall.png\""});
        ic.key("top", {"\"faint.png\"", "\"Top\""});
        ic.key("start", {"\"\"", "\"Options\""});
        ic.key("l1", {"\"../secret.png\""});
        ic.key("l2", {"\"mix.png\""});
        ic.key("r1", {"\"missing.png\""});
        ic.key("r2", {"\"huge.png\""});  // written only by the test that draws it
        ic.key("sym_left", {"\"wide.png\""});
        ic.section("layout");
        ic.key("key", {"\"east\""});
        ic.key("brand", {"\"pads\""});
        ic.key("name", {"\"East pad\""});
        ic.section("layout");
        ic.key("key", {"\"stray\""});
        ic.key("brand", {"\"nobody\""});
        file("assets/icons/icons.bdat", ic.text);

        tw::bdat_writer pd;
        pd.section("default");
        pd.key("layout", {"\"west\""});
        pd.section("pad");  // passes for the vendor but gives no layout: passed over
        pd.key("vendor", {"7"});
        pd.section("pad");
        pd.key("vendor", {"7"});
        pd.key("product", {"10", "11"});
        pd.key("not_product", {"12"});
        pd.key("layout", {"\"east\""});
        pd.section("pad");
        // The empty name comes first on purpose. Each text is contained in any name, the empty one
        // included, so if it counted, every pad reaching this section would match.
        pd.key("name", {"\"\"", "\"shiny\""});
        pd.key("layout", {"\"east\""});
        pd.section("pad");
        pd.key("type", {"\"ps4\"", "\"ps5\""});
        pd.key("south", {"\"cross\""});
        pd.key("layout", {"\"east\""});
        pd.section("pad");
        pd.key("south", {"\"triangle\""});
        pd.key("layout", {"\"east\""});
        file("assets/icons/pads.bdat", pd.text);

        auto put = [&](const char *name, const tw::bytes &png) {
            tt::write_file(scripts + "/assets/icons/" + name, png);
        };
        put("wide.png", rgba_png(64, 32, solid(64, 32, 255, 255, 255, 255)));
        put("tall.png", rgba_png(1, 40, solid(1, 40, 255, 255, 255, 255)));
        put("faint.png", rgba_png(4, 4, solid(4, 4, 255, 255, 255, 100)));
        // Red, a blue with alpha 0, green and white. The transparent blue is there to show whether
        // its colour leaks into the reduced picture.
        tw::bytes mix = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255, 255};
        put("mix.png", rgba_png(2, 2, mix));
        tt::write_file(root / "secret.png", rgba_png(4, 4, solid(4, 4, 255, 0, 0, 255)));
        // Drops whatever an earlier test loaded, so that the next query reads the files just
        // written.
        tarn_padicons_reset();
    }
    // Forgets the tables again, so a later test does not get answers from this tree.
    ~icons_env() { tarn_padicons_reset(); }
};

// Builds a pad with just the fields the rules look at; the rest is zero. south is the label on the
// lower face button, and 0 stands for one that is not known.
tarn_pad pad_of(uint16_t vendor, uint16_t product, const char *type, int south, const char *name) {
    tarn_pad p{};
    p.vendor = vendor;
    p.product = product;
    snprintf(p.type_word, sizeof p.type_word, "%s", type);
    p.face_labels = south;
    snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

TEST(PadIcons, TablesLoadWithDefaultsAndDropBadLayouts) {
    icons_env env;
    // Taken before the first query, because that query is what reads the tables and writes the log
    // line counted below.
    uint32_t log_from = tarn_log_count();
    ASSERT_EQ(tarn_padicons_brands(), 2);
    EXPECT_STREQ(tarn_padicons_brand_name(0), "Pads");
    // The brand has no name of its own, so its key serves. Layouts do the same, as west shows
    // further down.
    EXPECT_STREQ(tarn_padicons_brand_name(1), "empty");
    EXPECT_STREQ(tarn_padicons_brand_key(5), "");
    EXPECT_EQ(tarn_padicons_brand_find(nullptr), -1);
    EXPECT_EQ(tarn_padicons_layouts(0), 2);
    EXPECT_EQ(tarn_padicons_layouts(1), 0);
    EXPECT_EQ(tarn_padicons_layout_at(0, 1), tarn_padicons_layout_find("east"));
    EXPECT_EQ(tarn_padicons_layout_at(0, 2), -1);
    EXPECT_EQ(tarn_padicons_layout_find("stray"), -1);
    EXPECT_EQ(logged_since(log_from, "pad icons: layout stray: no brand nobody"), 1);
    int west = tarn_padicons_layout_find("west");
    EXPECT_STREQ(tarn_padicons_layout_name(west), "west");
    EXPECT_STREQ(tarn_padicons_layout_name(tarn_padicons_layout_find("east")), "East pad");
    EXPECT_STREQ(tarn_padicons_text(west, 0), "Jump");
    // The short text falls back to the long one, as for Top, and the long one to the row's key, as
    // for dright. An unknown row or layout gives an empty string and not null, so callers can
    // print the result directly.
    EXPECT_STREQ(tarn_padicons_short(west, 0), "J");
    EXPECT_STREQ(tarn_padicons_text(west, 3), "Top");
    EXPECT_STREQ(tarn_padicons_short(west, 3), "Top");
    EXPECT_STREQ(tarn_padicons_text(west, 13), "dright");
    EXPECT_STREQ(tarn_padicons_text(west, 14), "");
    EXPECT_STREQ(tarn_padicons_text(9, 0), "");
}

// Without tables each query still has an answer: no brands, layout -1, width 0. The reason is
// logged once, however many queries follow.
TEST(PadIcons, MissingTablesAnswerNothing) {
    engine_tree env;
    tarn_padicons_reset();
    uint32_t log_from = tarn_log_count();
    EXPECT_EQ(tarn_padicons_brands(), 0);
    EXPECT_EQ(logged_since(log_from, "pad icons: no assets/icons/icons.bdat"), 1);
    tarn_pad p = pad_of(1, 2, "ps4", 3, "x");
    EXPECT_EQ(tarn_padicons_layout_for_pad(&p), -1);
    EXPECT_EQ(tarn_padicons_layout_for_pad(nullptr), -1);
    EXPECT_EQ(tarn_padicons_draw(nullptr, 0, 0, 0, 0, 0, 16, 0, 128, 0), 0);
    tarn_padicons_reset();
}

// Sections are tried in file order. Several values of one key are alternatives, while different
// keys must all hold: type ps5 with south label 3 passes, the same type with label 1 does not. A
// pad that passes no section gets the default, west.
TEST(PadIcons, PadSectionsMatchInOrder) {
    icons_env env;
    int west = tarn_padicons_layout_find("west"), east = tarn_padicons_layout_find("east");
    struct {
        const char *what;
        tarn_pad pad;
        int want;
    } cases[] = {
        {"vendor and the second product", pad_of(7, 11, "xbox360", 1, "pad"), east},
        {"another product of the vendor", pad_of(7, 13, "xbox360", 1, "pad"), west},
        {"another vendor", pad_of(8, 11, "xbox360", 1, "pad"), west},
        {"name in capitals anywhere", pad_of(1, 1, "xbox360", 1, "Big SHINY Pad"), east},
        {"empty name", pad_of(1, 1, "xbox360", 1, ""), west},
        {"type and south label", pad_of(1, 1, "ps5", 3, "pad"), east},
        {"type with another south label", pad_of(1, 1, "ps5", 1, "pad"), west},
        {"unknown south word never matches", pad_of(1, 1, "steam", 0, "pad"), west},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tarn_padicons_layout_for_pad(&c.pad), c.want);
        // Asked twice because the second answer comes from the cache and must not differ from the
        // first.
        EXPECT_EQ(tarn_padicons_layout_for_pad(&c.pad), c.want);  // the cached answer
    }
}

TEST(PadIcons, NotProductExcludesAPad) {
    icons_env env;
    tw::bdat_writer pd;
    pd.section("pad");
    pd.key("vendor", {"7"});
    pd.key("product", {"10", "12"});
    // Product 12 is on both lists, and the exclusion wins. Pad b then matches nothing, and since
    // this table has no default either, it gets layout 0.
    pd.key("not_product", {"12"});
    pd.key("layout", {"\"east\""});
    env.file("assets/icons/pads.bdat", pd.text);
    // Both resets are needed after the file is replaced: the fixture's own reset came before this
    // table was written.
    engine_tree::reset();
    tarn_padicons_reset();
    tarn_pad a = pad_of(7, 10, "x", 0, "p"), b = pad_of(7, 12, "x", 0, "p");
    EXPECT_EQ(tarn_padicons_layout_for_pad(&a), tarn_padicons_layout_find("east"));
    EXPECT_EQ(tarn_padicons_layout_for_pad(&b), 0);  // no default key: the first layout
}

// Runs the brand setting against the hand in use. A brand that is unknown or has no layouts acts
// as auto: pictures for a pad, keycaps for the keyboard or when there is no pad. A brand that can
// be used gives pictures even on the keyboard. The layout is filled in for keycaps and glyphs as
// well.
TEST(PadIcons, SchemeFromTheSettingsAndTheHand) {
    icons_env env;
    tarn_settings *s = tarn_settings_create();
    ASSERT_TRUE(s);
    int west = tarn_padicons_layout_find("west"), east = tarn_padicons_layout_find("east");
    tarn_pad shiny = pad_of(1, 1, "xbox360", 1, "shiny");
    struct {
        const char *brand, *layout;
        int keyboard;
        const tarn_pad *pad;
        uint32_t kind;
        int want;
    } cases[] = {
        {"original", "", 0, &shiny, TARN_ICONS_GLYPHS, east},
        {"nobody", "", 0, &shiny, TARN_ICONS_PICTURES, east},
        {"nobody", "", 1, &shiny, TARN_ICONS_KEYCAPS, east},
        {"auto", "", 0, nullptr, TARN_ICONS_KEYCAPS, west},
        {"empty", "", 0, &shiny, TARN_ICONS_PICTURES, east},       // a brand without layouts: as auto
        {"pads", "", 1, &shiny, TARN_ICONS_PICTURES, east},        // the pad's own layout of that brand
        {"pads", "west", 1, &shiny, TARN_ICONS_PICTURES, west},    // the settings' layout
        {"pads", "stray", 1, nullptr, TARN_ICONS_PICTURES, west},  // the brand's first layout
    };
    // The cases share one settings object, and an empty layout leaves the stored one alone. The
    // pads case without a layout must therefore come before the one that stores west, or it would
    // no longer test the pad's own layout.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.brand) + "/" + c.layout);
        tarn_settings_set_icon_brand(s, c.brand);
        if (*c.layout) tarn_settings_set_icon_layout(s, c.brand, c.layout);
        tarn_icon_scheme sc = tarn_padicons_resolve(s, c.keyboard, c.pad);
        EXPECT_EQ(sc.kind, c.kind);
        EXPECT_EQ(sc.layout, c.want);
        EXPECT_EQ(sc.hide, 0);
    }
    tarn_settings_set_icon_brand(s, "auto");
    tarn_settings_set_icon_text(s, 1);
    // With touch in use there are no buttons to show: the scheme has no layout and hide is set,
    // though the wish for text is still passed on. A missing pad alone does not count as keyboard
    // only.
    tarn_padicons_set_hand(0, nullptr, 1);
    EXPECT_EQ(tarn_padicons_keyboard_only(), 0);
    tarn_icon_scheme touch = tarn_padicons_resolve_now(s);
    EXPECT_EQ(touch.kind, TARN_ICONS_GLYPHS);
    EXPECT_EQ(touch.layout, -1);
    EXPECT_EQ(touch.hide, 1);
    EXPECT_EQ(touch.text_only, 1);
    tarn_padicons_set_hand(0, &shiny, 0);
    tarn_icon_scheme pad = tarn_padicons_resolve_now(s);
    EXPECT_EQ(pad.kind, TARN_ICONS_PICTURES);
    EXPECT_EQ(pad.layout, east);
    tarn_padicons_set_hand(1, nullptr, 0);
    EXPECT_EQ(tarn_padicons_keyboard_only(), 1);
    tarn_padicons_set_scheme(&pad);
    // Null leaves the current scheme as it is, so the pad's scheme from the line before is still
    // found.
    tarn_padicons_set_scheme(nullptr);
    EXPECT_EQ(tarn_padicons_scheme()->layout, east);
    tarn_settings_destroy(s);
}

// The three masks in pads say where the rebound face buttons lie: 0x100, 0x200, 0x400 and 0x800
// are rows 0 to 3. pads[0] belongs to button 1 and pads[2] to button 4. Button 0x100 has no mask
// and takes the row left over: with 0x200, 0x400 and 0x800 used it is row 0, with 0x100, 0x200 and
// 0x400 it is row 3. Without a binding a fixed order applies, and a mask of two buttons or an
// unknown one gives -1.
TEST(PadIcons, ButtonsToRowsUnderTheBinding) {
    tarn_rebind moved{};
    moved.pads[0] = 0x200, moved.pads[1] = 0x400, moved.pads[2] = 0x800;
    tarn_rebind square_south{};
    square_south.pads[0] = 0x100, square_south.pads[1] = 0x400, square_south.pads[2] = 0x800;
    tarn_rebind all{};
    all.pads[0] = 0x100, all.pads[1] = 0x200, all.pads[2] = 0x400;
    struct {
        uint32_t button;
        const tarn_rebind *binding;
        int row;
    } cases[] = {
        {0x100, &moved, 0}, {1, &moved, 1},        {0x100, &square_south, 1}, {1, &square_south, 0},
        {0x100, &all, 3},   {0x100, nullptr, 0},   {1, nullptr, 2},           {2, nullptr, 1},
        {4, nullptr, 3},    {8, nullptr, 4},       {0x1000, nullptr, 5},      {0x2000, nullptr, 6},
        {0x4000, nullptr, 7}, {0x8000, nullptr, 8}, {0x10, nullptr, 10},      {0x80, nullptr, 13},
        {0x80000, nullptr, -1}, {0x3, nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(tarn_padicons_button_of(c.button, c.binding), c.row);
    }
    tarn_rebind every{};
    every.pads[0] = 0x100, every.pads[1] = 0x200, every.pads[2] = 0x400;
    EXPECT_EQ(tarn_padicons_button_of(0x100, &every), 3);
    every.pads[2] = 0x300;  // a mask of two buttons is no face button
    EXPECT_EQ(tarn_padicons_button_of(4, &every), -1);
}

// A software front in plain colour: no dither, no 15-bit quantising.
struct front {
    tarn_gfx *g = tarn_gfx_create(96, 48);
    front() {
        // Both settings would alter the colours, and the tests compare exact pixel values.
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
    }
    ~front() { tarn_gfx_destroy(g); }
    // Drops the top byte and leaves the 24-bit colour. Rows are stepped by the width the front
    // reports, not by the 96 it was made with.
    uint32_t at(int x, int y) const { return tarn_gfx_pixels(g)[y * tarn_gfx_pixel_width(g) + x] & 0xFFFFFF; }
};

TEST(PadIcons, PictureWidthsAndDrawing) {
    icons_env env;
    int west = tarn_padicons_layout_find("west");
    // The width is height * picture width * 3 / (2 * picture height): 16 * 64 * 3 / 64 = 48. For
    // the 1 x 40 picture at height 8 that is 24 / 80, which would round to nothing, so it is
    // raised to 1. A width of 0 is thus kept for "nothing to draw". A null front only measures.
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 0, 0, 0, 0, 16, 0, 128, 1), 48);
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 1, 0, 0, 0, 8, 0, 128, 1), 1);
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 2, 1, 0, 0, 16, 0, 128, 1), 48);  // the symbol of row 2
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 2, 0, 0, 0, 16, 0, 128, 1), 0);   // no picture
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 4, 1, 0, 0, 16, 0, 128, 1), 0);   // symbols only 0..3
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 0, 0, 0, 0, 0, 0, 128, 1), 0);
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 14, 0, 0, 0, 16, 0, 128, 1), 0);
    // The log position is taken before the first use of these pictures, since a failed load is
    // remembered and logged that one time.
    uint32_t log_from = tarn_log_count();
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 6, 0, 0, 0, 16, 0, 128, 1), 0);  // "../secret.png"
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 7, 0, 0, 0, 16, 0, 128, 1), 0);  // not on disk
    EXPECT_EQ(tarn_padicons_draw(nullptr, west, 7, 0, 0, 0, 16, 0, 128, 1), 0);
    EXPECT_EQ(logged_since(log_from, "secret.png: not a picture name"), 1);
    EXPECT_EQ(logged_since(log_from, "missing.png: not read"), 1);  // tried once only

    front f;
    tarn_gfx_begin(f.g, 0);
    // 128 is full shade, so white at 64 becomes 255 * 64 / 128 = 127, or 0x7F. The picture covers
    // x 4 to 51 and y 4 to 19, which is why (51, 19) is inked and (52, 4) is not.
    EXPECT_EQ(tarn_padicons_draw(f.g, west, 0, 0, 4, 4, 16, 0, 64, 1), 48);   // white at half shade
    EXPECT_EQ(tarn_padicons_draw(f.g, west, 3, 0, 60, 4, 16, 0, 128, 1), 24);  // alpha 100: nothing shows
    EXPECT_EQ(tarn_padicons_draw(f.g, west, 8, 0, 80, 30, 1, 0, 128, 1), 1);   // the reduced 2 x 2 picture
    // The last argument decides about drawing. With 0 the width still comes back, but the pixel
    // checked at (4, 35) stays black.
    EXPECT_EQ(tarn_padicons_draw(f.g, west, 0, 0, 4, 30, 16, 0, 128, 0), 48);  // measured only
    tarn_gfx_end(f.g);
    EXPECT_EQ(f.at(4, 4), 0x7F7F7Fu);
    EXPECT_EQ(f.at(51, 19), 0x7F7F7Fu);
    EXPECT_EQ(f.at(52, 4), 0u);
    EXPECT_EQ(f.at(70, 10), 0u);
    EXPECT_EQ(f.at(4, 35), 0u);
    // Alpha-weighted mean of red, transparent blue, green and white: 170, 170, 85, opaque.
    EXPECT_EQ(f.at(80, 30), 0xAAAA55u);
}

TEST(PadIcons, WidthOfAWidePictureIsWorkedInSixtyFourBits) {
    icons_env env;
    // 30000 x 65536 x 3 is past 32 bits; the width itself, 30000 x 65536 x 3 / 4, is not.
    tt::write_file(env.scripts + "/assets/icons/huge.png", rgba_png(65536, 2, solid(65536, 2, 9, 9, 9, 255)));
    // 1474560000 still fits a signed 32-bit int, so an exact match shows that only the product on
    // the way there needs the wider type.
    EXPECT_EQ(tarn_padicons_draw(nullptr, tarn_padicons_layout_find("west"), 9, 0, 0, 0, 30000, 0, 128, 0), 1474560000);
}

TEST(PadIcons, NewFrontGetsNewTextures) {
    icons_env env;
    int west = tarn_padicons_layout_find("west");
    // Each pass destroys its front, and the textures go with it. If the pictures were remembered
    // by the front's address alone, the second pass could use a texture that the new front does
    // not have, and the pixel would not be white.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        front f;  // a new front, possibly at the old one's address
        tarn_gfx_begin(f.g, 0);
        tarn_padicons_draw(f.g, west, 0, 0, 4, 4, 16, 0, 128, 1);
        tarn_gfx_end(f.g);
        EXPECT_EQ(f.at(10, 10), 0xFFFFFFu);
    }
}

}  // namespace

// The shipped sets: a pad of any kind gets a layout under the default settings, and every button
// of every shipped layout has a picture that loads; a drawn picture inks the frame.
TEST(PadIcons, ShippedSetsCoverEveryButton) {
    engine_tree t;
    // Points the scripts folder at the source tree in place of the temporary one. It has to come
    // after t is made and before the two resets, so that the next query reads the shipped tables.
    setenv("TARN_ENGINE_SCRIPTS", (std::string(tt::source_dir()) + "/engine/scripts").c_str(), 1);
    engine_tree::reset();
    tarn_padicons_reset();
    ASSERT_GE(tarn_padicons_brands(), 1);
    tarn_settings *s = tarn_settings_create();
    ASSERT_TRUE(s);
    // Pads with the same south label can share a layout whatever their type, as the two with label
    // 3 do. The last one has neither a known type nor a known label and must still get a layout.
    const struct {
        const char *type;
        int south;
        const char *layout;
    } pads[] = {{"xboxone", 1, "letters_a"}, {"ps4", 3, "shapes"}, {"standard", 3, "shapes"},
                {"switch_pro", 2, "letters_b"}, {"unknown", 0, "letters_a"}};
    for (const auto &p : pads) {
        SCOPED_TRACE(p.type);
        tarn_pad pad = pad_of(1, 2, p.type, p.south, "Some Pad");
        EXPECT_EQ(tarn_padicons_layout_for_pad(&pad), tarn_padicons_layout_find(p.layout));
        tarn_icon_scheme scheme = tarn_padicons_resolve(s, 0, &pad);
        EXPECT_EQ(scheme.kind, 1u);
        EXPECT_EQ(scheme.layout, tarn_padicons_layout_find(p.layout));
    }
    int layouts = 0;
    for (int b = 0; b < tarn_padicons_brands(); b++)
        for (int n = 0; n < tarn_padicons_layouts(b); n++, layouts++) {
            int l = tarn_padicons_layout_at(b, n);
            // Fourteen rows are all the buttons there are. Measuring without a front is enough
            // here, since a picture that cannot be loaded gives width 0.
            for (int row = 0; row < 14; row++) {
                SCOPED_TRACE(std::string(tarn_padicons_layout_key(l)) + " " + tarn_padicons_text(l, row));
                EXPECT_GT(tarn_padicons_draw(nullptr, l, row, 0, 0, 0, 14, 0, 128, 1), 0);
                EXPECT_STRNE(tarn_padicons_short(l, row), "");
            }
        }
    // Counts the layouts reached through the brands, so the loops above cannot pass by visiting
    // none. Adding a shipped layout means raising this number.
    EXPECT_EQ(layouts, 3);
    front f;
    tarn_gfx_begin(f.g, 0);
    int w = tarn_padicons_draw(f.g, tarn_padicons_layout_find("letters_a"), 0, 0, 10, 10, 16, 0, 128, 1);
    tarn_gfx_end(f.g);
    int inked = 0;
    for (int y = 10; y < 26; y++)
        for (int x = 10; x < 10 + w; x++) inked += f.at(x, y) != 0;
    // More than a third of the box, 16 high and w wide, must be inked: at a width of 24 that is
    // over 128 of 384 pixels. This allows for transparent corners but not for a nearly empty
    // picture.
    EXPECT_GT(inked, 16 * w / 3);
    tarn_settings_destroy(s);
    tarn_padicons_reset();
}
