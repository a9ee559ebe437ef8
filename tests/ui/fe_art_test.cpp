// The front end's shared geometry against numbers worked out by hand from the layout: the menu
// list's first row, rows shown, pitch and row 0 (more rows than the most, one row, none, a list
// behind the open one, the help line's reserve, a pitch below the least); the select rows above
// the bar, the gap under them and the zones; fill_blend's clip band and shade; the dancer card;
// the art loaded from a small archive (pictures, a noise's two palette rows, a picture with
// another entry's palette), released for a round, loaded again and freed.
#include "ui/fe_art.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/action_bar.h"
#include "ui/font_text.h"
#include "ui/ui_font.h"
#include "format/assets.h"
#include "game/edition.h"
#include "game/fe.h"
#include "game/fe_select.h"
#include "game/records.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/engine_tree.h"
#include "support/test_support.h"
#include "support/pixel_box.h"
#include "writers/battle_rules.h"
#include "writers/console_formats.h"

namespace {

const char *layout = R"(
[bar]
h = 24
[band]
quarter = 0 16 16
[menu]
row_pitch = 24
row0_y = 64
rows_max = 6
rows_last = 200
frame = 16 4 20
header_dy = 0
pitch_min = 14
[select]
body_top = 40
rows_shown = 8
row_pitch = 24
row0_y = 56
piece_row = 0 0 16
piece_dy = 2
piece_sep = 0 0 4
piece_bottom = 0 0 4
list = 176 160
)";

struct art_env : engine_tree {
    tt::temp_dir no_fonts;
    tarn_gfx *g = tarn_gfx_create(512, 256);
    // wide: a usual pitch of 40 and a least pitch of 32.
    explicit art_env(bool wide = false) {
        std::string text = layout;
        if (wide) {
            text.replace(text.find("row_pitch = 24\nrow0_y"), 14, "row_pitch = 40");
            text.replace(text.find("pitch_min = 14"), 14, "pitch_min = 32");
        }
        file("data/layout/intl.bdat", text);
        file("data/select_order.bdat", "[select]\nslots = D0 D1 D2\n");
        file("data/layout/ja.bdat", "");
        reset();
        tarn_region_set(TARN_REGION_PAL);
        tarn_font_text_reset();
        tarn_font_text_set_dir(no_fonts.path.c_str());
        tarn_gfx_set_dither(g, 0);
        tarn_gfx_set_ps1_colour(g, 0);
        tarn_fe_set_bar_room(0);
        tarn_fe_set_help_reserve(0);
    }
    ~art_env() {
        tarn_fe_set_bar_room(0);
        tarn_fe_set_help_reserve(0);
        tarn_ui_font_free(g);
        tarn_gfx_destroy(g);
        tarn_font_text_reset();
    }
    uint32_t at(int x, int y) const { return tarn_gfx_pixels(g)[y * 512 + x] & 0xFFFFFF; }
    std::vector<int> box_of(uint32_t rgb) const { return rgb_box(g, rgb); }
};

// A front-end record in the menu with count art rows (art index 1), the cursor and stack depth.
tarn_fe menu_of(int count, int cursor, int depth) {
    tarn_fe fe{};
    fe.mode = 1;
    fe.row_count = count;
    fe.cursor = cursor;
    fe.depth = depth;
    for (int i = 0; i < TARN_FE_ROWS; i++) fe.rows[i].art = 1;
    return fe;
}

TEST(FrontEndArt, MenuLayout) {
    struct layout_case {
        const char *name;
        int count, cursor, depth, bar, reserve;
        bool wide;
        int first, shown, pitch, row0;
    } cases[] = {
        // More rows than the most: 6 shown centred on the cursor; the span runs to rows_last
        // (136 over 5 gaps: 27), held to the usual 24.
        {"8 rows, cursor 0", 8, 0, 0, 0, 0, false, 0, 6, 24, 64},
        {"8 rows, cursor 4", 8, 4, 0, 0, 0, false, 1, 6, 24, 64},
        {"8 rows, cursor 7", 8, 7, 0, 0, 0, false, 2, 6, 24, 64},
        // One row and none: the usual pitch, never a division by the rows less one.
        {"one row", 1, 0, 0, 0, 0, false, 0, 1, 24, 64},
        {"no rows", 0, 0, 0, 0, 0, false, 0, 0, 24, 64},
        // A list behind: room = 232 - 32 - 4 + (4 - 20) = 180; one row sits at 36 + 90.
        {"one row behind a list", 1, 0, 1, 0, 0, false, 0, 1, 24, 126},
        {"no rows behind a list", 0, 0, 1, 0, 0, false, 0, 0, 24, 126},
        {"one row over the bar", 1, 0, 0, 1, 0, false, 0, 1, 24, 126},
        // Four rows: (180 + 40) / 5 = 44, held to 24; row 0 at 36 + (180 - 72) / 2.
        {"four rows behind a list", 4, 0, 1, 0, 0, false, 0, 4, 24, 90},
        // A wider usual pitch: 220 / 7 = 31 for six rows, below the least 32, so five rows at
        // 220 / 6 = 36, row 0 at 36 + (180 - 144) / 2; the five centred on the cursor 5.
        {"a pitch below the least drops a row", 6, 5, 1, 0, 0, true, 1, 5, 36,
         54},
        // The help line's reserve: (32 + 8 - 48 - 160 - 20 + 257) / 2 = 34 is above 32 + 4 + 3,
        // so row 0 is 39 and the pitch (4 - 20 - 39 - 160 + 253) / 2 = 19.
        {"the help line's reserve", 3, 0, 0, 0, 160, false, 0, 3, 19, 39},
        {"a small reserve keeps the rest", 3, 0, 0, 0, 40, false, 0, 3, 24, 64},
    };
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.name);
        art_env env(c.wide);
        tarn_fe_set_bar_room(c.bar);
        tarn_fe_set_help_reserve(c.reserve);
        const tarn_fe fe = menu_of(c.count, c.cursor, c.depth);
        int first = -1, shown = -1;
        EXPECT_EQ(tarn_fe_menu_layout(&fe, &first, &shown), c.pitch);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(tarn_fe_menu_row0(&fe), c.row0);
    }
    // The bottom: row 0 + (shown - 1) x pitch + the frame's height less its top margin.
    art_env env;
    tarn_fe one = menu_of(1, 0, 0), six = menu_of(8, 7, 0);
    EXPECT_EQ(tarn_fe_menu_bottom(&one), 64 + 16);
    EXPECT_EQ(tarn_fe_menu_bottom(&six), 64 + 5 * 24 + 16);
}

TEST(FrontEndArt, SelectRoomAboveTheBarAndZones) {
    art_env env;
    EXPECT_EQ(tarn_fe_sel_rows_above_bar(env.g), 0);
    EXPECT_EQ(tarn_fe_sel_end_gap(env.g), 0);
    tarn_fe_set_bar_room(1);
    // (256 - (56 + 16 + 2 + 4 + 24)) / 24 + 1 = 7 rows; the last ends at 78 + 6 x 24 + 4 = 226,
    // 6 above the bar's top.
    EXPECT_EQ(tarn_fe_sel_rows_above_bar(env.g), 7);
    EXPECT_EQ(tarn_fe_sel_end_gap(env.g), 6);
    struct zone {
        int x, y, zone;
    } zones[] = {{300, 30, 0}, {300, 240, 0}, {100, 100, 1}, {175, 100, 1}, {176, 100, 2},
                 {335, 100, 2}, {336, 100, 3}, {500, 200, 3}};
    for (const zone &z : zones) {
        SCOPED_TRACE(std::to_string(z.x) + "," + std::to_string(z.y));
        EXPECT_EQ(tarn_fe_sel_zone_at(env.g, z.x, z.y), z.zone);
    }
    tarn_fe_set_bar_room(0);
    EXPECT_EQ(tarn_fe_sel_zone_at(env.g, 300, 240), 2);
}

TEST(FrontEndArt, FillBlendClipsAndShades) {
    art_env env;
    const tarn_fe_draw_state rest = tarn_fe_ds;
    tarn_gfx_begin(env.g, 0);
    tarn_fe_ds.clip_right = 100;
    fill_blend(env.g, 120, 10, 40, 10, 0xFFFFFF, 0);  // wholly right of the clip column
    fill_blend(env.g, 90, 30, 40, 10, 0xFFFFFF, 0);   // cut at the column
    tarn_fe_ds.clip_right = 32768;
    tarn_fe_ds.shade = 64;
    fill_blend(env.g, 200, 50, 10, 10, 0xC08040, 0);  // half bright
    fill_blend(env.g, 220, 50, 0, 10, 0xFFFFFF, 0);   // nothing without a width
    tarn_fe_ds = rest;
    tarn_gfx_end(env.g);
    EXPECT_EQ(env.box_of(0xFFFFFF), (std::vector<int>{90, 30, 100, 40}));
    EXPECT_EQ(env.box_of(0x604020), (std::vector<int>{200, 50, 210, 60}));
}

TEST(FrontEndArt, LockedDancerCardShowsQuestionMarksAndNoPortrait) {
    art_env env;
    tw::commit_content(3, [](tarn_content &c) {
        c.characters[1].needs_clear = 0;  // locked until a first clear
    });
    tarn_records records;
    tarn_records_init(&records);
    tarn_fe fe{};
    fe.records = &records;
    tarn_fe_art art{};
    // A plain red portrait for every art index.
    tarn_texture t{};
    t.width = t.height = 8;
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = static_cast<uint8_t *>(tarn_calloc(64, 4));
    for (int i = 0; i < 64; i++) t.pixels[4 * i] = 255, t.pixels[4 * i + 3] = 255;
    const tarn_texture_id face = tarn_gfx_upload_texture(env.g, &t);
    for (int i = 0; i < TARN_FE_PORTRAITS; i++) art.portraits[i] = face, art.portrait_w[i] = art.portrait_h[i] = 8;

    struct shown {
        int slot;
        const char *name;
        uint32_t border;
        bool portrait;
    } cases[] = {{0, nullptr, 0x405A90, true}, {1, "?????", 0x282C38, false}};
    for (const shown &c : cases) {
        SCOPED_TRACE(c.slot);
        tarn_gfx_begin(env.g, 0);
        tarn_fe_draw_dancer_card(&art, env.g, &fe, c.slot, 100, 40, 80, 100);
        tarn_gfx_end(env.g);
        // The border's four sides: the plate is 89 high, its bottom edge at y + h - 12.
        EXPECT_EQ(env.box_of(c.border), (std::vector<int>{100, 40, 180, 129}));
        EXPECT_EQ(env.box_of(0xFF0000)[0] != -1, c.portrait);
        if (c.portrait) {
            // 87 rows high, as wide, centred.
            EXPECT_EQ(env.box_of(0xFF0000), (std::vector<int>{101, 41, 179, 128}));
        }
        // The name under the plate, centred: "?????" 5 x 7 wide glyphs for the locked slot.
        int x0 = 1 << 30, x1 = -1;
        for (int y = 131; y < 140; y++)
            for (int x = 0; x < 512; x++)
                if (env.at(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
        const char *name = c.name ? c.name : tarn_roster_codes_store()->codes[0];
        const int w = tarn_ui_text_width(name);
        ASSERT_GT(x1, 0);
        EXPECT_NEAR((x0 + x1) / 2.0, 140.0, 3.0);
        EXPECT_LE(x1 - x0, w);
        EXPECT_GE(x1 - x0, w - 2);
    }
    tw::unload_content();
}

TEST(FrontEndArt, LoadsReleasesAndFreesTheArt) {
    art_env env;
    // Four 8-bit pictures 8 rows high, each with two palette rows: colour i of row r of entry k is
    // k x 64 + r x 16 + (i & 15) + 1, so a palette names where it came from.
    auto picture = [](int k, uint32_t width) {
        std::vector<uint8_t> indices(width * 8, uint8_t(k));
        std::vector<uint16_t> clut(2 * 256);
        for (int r = 0; r < 2; r++)
            for (int i = 0; i < 256; i++) clut[size_t(r * 256 + i)] = uint16_t(k * 64 + r * 16 + (i & 15) + 1);
        return tw::tim_indexed(8, width, 8, indices, 256, clut);
    };
    tt::temp_dir dir;
    tt::write_file(dir / "ART.DFS", tw::dfs({picture(0, 32), picture(1, 16), picture(2, 16), picture(3, 16)}));
    env.file("assets/art/intl.bdat", "[art]\ntitle = ART.DFS 0 1\nmenu_noise = ART.DFS 2 3\n"
                                     "option_plate = ART.DFS 1 2\nsel_portrait = ART.DFS 1 2 3\n");
    engine_tree::reset();
    tarn_assets *assets = tarn_assets_open(dir.path.c_str());
    ASSERT_NE(assets, nullptr);
    tarn_fe_art art;
    tarn_fe_art_load(&art, assets, env.g);
    auto row = [&](tarn_texture_id id, int r) {
        uint16_t c[4] = {};
        tarn_gfx_texture_clut_row(env.g, id, uint32_t(r), c, 4);
        return std::vector<int>(c, c + 4);
    };
    EXPECT_NE(art.title[0], 0u);
    EXPECT_NE(art.title[1], 0u);
    EXPECT_EQ(art.title_width, 32);
    EXPECT_EQ(art.title_legal, 0u);  // no entry
    EXPECT_EQ(art.logo_w[3], 256);
    // The noise: entry 3's pixels over entry 2's palette, then its own.
    ASSERT_NE(art.menu_noise, 0u);
    EXPECT_EQ(row(art.menu_noise, 0), (std::vector<int>{129, 130, 131, 132}));
    EXPECT_EQ(row(art.menu_noise, 1), (std::vector<int>{193, 194, 195, 196}));
    // The plate: entry 1's picture with entry 2's palette rows.
    ASSERT_NE(art.option_plate, 0u);
    EXPECT_EQ(row(art.option_plate, 0), (std::vector<int>{129, 130, 131, 132}));
    EXPECT_EQ(row(art.option_plate, 1), (std::vector<int>{145, 146, 147, 148}));
    EXPECT_NE(art.portraits[2], 0u);
    EXPECT_EQ(art.portraits[3], 0u);
    EXPECT_EQ(art.portrait_w[0], 16);
    EXPECT_EQ(art.portrait_h[0], 8);
    EXPECT_EQ(art.screens_loaded, 1);
    EXPECT_EQ(art.portraits_loaded, 1);

    // A round: the screens and portraits go, the menu art stays; a front-end screen brings them back.
    tarn_fe_art_release_screens(&art, env.g);
    EXPECT_EQ(art.title[0], 0u);
    EXPECT_EQ(art.portraits[0], 0u);
    EXPECT_EQ(art.screens_loaded + art.portraits_loaded, 0);
    EXPECT_NE(art.menu_noise, 0u);
    tarn_fe_art_ensure_portraits(&art, env.g);
    EXPECT_NE(art.portraits[0], 0u);
    EXPECT_EQ(art.title[0], 0u);
    tarn_fe_art_ensure_screens(&art, env.g);
    EXPECT_NE(art.title[0], 0u);
    EXPECT_EQ(art.portrait_w[1], 16);
    EXPECT_EQ(art.screens_loaded, 1);

    tarn_fe_art_free(&art, env.g);
    EXPECT_EQ(art.title[0], 0u);
    EXPECT_EQ(art.menu_noise, 0u);
    EXPECT_EQ(art.assets, nullptr);
    tarn_assets_close(assets);
}

}  // namespace
