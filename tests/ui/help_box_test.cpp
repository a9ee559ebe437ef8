#include "ui/help_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/bar_env.h"
#include "game/fe_select.h"
#include "game/records.h"
#include "script/bdat.h"
#include "script/content.h"
#include "writers/battle_rules.h"

namespace {

// The UI font's white texels under a text colour: each channel c becomes the shade c x 128 / 255,
// then modulates 255.
constexpr uint32_t ink(uint32_t c) { return ((255 * (c * 128 / 255)) >> 7) * 0x010101u; }
constexpr uint32_t clear_rgb = 0x305070, text_rgb = ink(0xF0);

// The first and last rows (-1 when none) holding the colour within columns x0..x1.
std::pair<int, int> rows_of(const bar_env &env, uint32_t rgb, int x0 = 0, int x1 = 512) {
    int first = -1, last = -1;
    for (int y = 0; y < 256; y++)
        for (int x = x0; x < x1; x++)
            if (env.at(x, y) == rgb) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

TEST(HelpBox, TextInTheBarsMiddle) {
    bar_env env(21);  // the middle is 20 rows high: y0 = 236, y1 = 256
    std::string words;
    for (int i = 0; i < 30; i++) words += "EEEEEEEEEE ";
    tarn_gfx_begin(env.g, clear_rgb);
    tarn_fe_draw_bar_ex(&env.art, env.g, nullptr, nullptr, 0);
    int mid[4];
    tarn_fe_bar_mid(mid);
    ASSERT_EQ(mid[3] - mid[2], 20);
    EXPECT_EQ(tarn_fe_draw_help_box(env.g, words.c_str(), 1), 1);  // five lines' worth: cut to four
    tarn_gfx_end(env.g);
    tarn_fe_frame_end(env.g);
    // Four lines 4 pixels apart, centred as a block: 16 of 20 rows, 2 in, after the 1-pixel drop.
    EXPECT_EQ(rows_of(env, text_rgb).first, mid[2] + 1 + 2);
    EXPECT_EQ(rows_of(env, text_rgb, mid[0], mid[1]).first, mid[2] + 3);
    EXPECT_EQ(rows_of(env, text_rgb, 0, mid[0]).first, -1);
    // A short text is one line and not cut.
    tarn_gfx_begin(env.g, clear_rgb);
    tarn_fe_draw_bar_ex(&env.art, env.g, nullptr, nullptr, 0);
    EXPECT_EQ(tarn_fe_draw_help_box(env.g, "EEE", 1), 0);
    tarn_gfx_end(env.g);
    tarn_fe_frame_end(env.g);
    EXPECT_EQ(rows_of(env, text_rgb).first, mid[2] + 1 + 20 / 2 - 9 / 2);  // one line, 9 high at most
}

TEST(HelpBox, BoxAboveTheBottomSlidesOut) {
    bar_env env;
    EXPECT_EQ(tarn_fe_help_box_height(), 26);
    struct {
        int slide;
        int top;  // the box's first row, 256 when out of view
    } cases[] = {{0, 256 - 3 - 26}, {10, 256 - 3 - 26 + 10}, {26 + 3, 256}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slide);
        tarn_fe_set_help_slide(c.slide);
        tarn_gfx_begin(env.g, clear_rgb);
        EXPECT_EQ(tarn_fe_draw_help_box(env.g, "", 0), 0);
        tarn_gfx_end(env.g);
        const uint32_t half = 0x182838;
        auto r = rows_of(env, half);
        EXPECT_EQ(r.first, c.top < 256 ? c.top : -1);
        if (c.top < 256) {
            EXPECT_EQ(env.at(156, c.top), half);  // 200 wide, centred
            EXPECT_EQ(env.at(155, c.top), clear_rgb);
            EXPECT_EQ(env.at(355, c.top), half);
            EXPECT_EQ(env.at(356, c.top), clear_rgb);
        }
        EXPECT_EQ(rows_of(env, text_rgb).first, -1);  // an empty text draws only the background
    }
    tarn_fe_set_help_slide(0);
    tarn_gfx_begin(env.g, clear_rgb);
    EXPECT_EQ(tarn_fe_draw_help_box(env.g, "EEE EEE", 0), 0);
    tarn_gfx_end(env.g);
    EXPECT_EQ(rows_of(env, text_rgb).first, 256 - 3 - 26 + 5);  // below the top padding
    // The box stays clear of a bar when one is counted.
    tarn_gfx_begin(env.g, clear_rgb);
    tarn_fe_draw_help_box(env.g, "", 1);
    tarn_gfx_end(env.g);
    EXPECT_EQ(rows_of(env, 0x182838).first, 256 - 24 - 3 - 26);
}

// Dancers D0.. with the versus cells in roster order; dancer 5 needs a clear the record lacks.
struct icons_env : bar_env {
    tarn_records records;
    explicit icons_env(int dancers) {
        std::string cells = "[select]\nversus_cells =";
        for (int i = 0; i < dancers; i++) cells += " D" + std::to_string(i);
        file("data/select_order.bdat", cells + "\n");
        engine_tree::reset();
        tw::commit_content(dancers, [](tarn_content &c) { c.characters[5].needs_clear = 0; });
        tarn_records_init(&records);
        records.cleared[3] = 1;
    }
    ~icons_env() { tw::unload_content(); }
    // One frame with a bar and the icons; the colour at each cell's top-left corner.
    std::vector<uint32_t> draw(const tarn_fe_art *with_art, int *left, int *row0) {
        tarn_gfx_begin(g, clear_rgb);
        tarn_fe_draw_bar_ex(&art, g, nullptr, "BACK", 0);
        tarn_fe_draw_dancer_icons(with_art, g, &records);
        tarn_gfx_end(g);
        int mid[4];
        tarn_fe_bar_mid(mid);
        tarn_fe_frame_end(g);
        // 24-pixel bar: icons 9 high and 13 wide, two rows 11 apart, centred in the middle.
        const int per = (tarn_fe_vs_cell_count() + 1) / 2;
        *left = mid[0] + ((mid[1] - mid[0]) - 15 * per + 2) / 2;
        *row0 = (mid[2] + mid[3]) / 2 - 9 - 1;
        std::vector<uint32_t> seen;
        for (int i = 0; i < tarn_fe_vs_cell_count(); i++) seen.push_back(at(*left + (i % per) * 15, *row0 + (i / per) * 11));
        return seen;
    }
};

TEST(HelpBox, DancerIconsInTwoRows) {
    for (int dancers : {14, 13}) {
        SCOPED_TRACE(dancers);
        icons_env env(dancers);
        ASSERT_EQ(tarn_fe_vs_cell_count(), dancers);
        int left = 0, row0 = 0;
        std::vector<uint32_t> seen = env.draw(nullptr, &left, &row0);
        for (int i = 0; i < dancers; i++) {
            SCOPED_TRACE(i);
            uint32_t want = i == 3 ? 0x283048 : i == 5 ? 0x182838 : 0x141824;  // cleared, empty, open
            EXPECT_EQ(seen[static_cast<size_t>(i)], want);
        }
        // No cell past the last: for 13 the second row has 6.
        EXPECT_EQ(env.at(left + 7 * 15, row0), 0x182838u);
        EXPECT_EQ(env.at(left + 6 * 15, row0 + 11), dancers == 14 ? 0x141824u : 0x182838u);
        EXPECT_EQ(env.at(left + 12, row0), 0x141824u);  // 13 wide
        EXPECT_EQ(env.at(left + 13, row0), 0x182838u);
        EXPECT_EQ(env.at(left, row0 + 8), 0x141824u);  // 9 high
        EXPECT_EQ(env.at(left, row0 + 9), 0x182838u);
    }
}

TEST(HelpBox, DancerIconPicturesAndCodes) {
    icons_env env(14);
    tarn_texture t{};
    t.width = 24;
    t.height = 16;
    t.kind = TARN_TEXTURE_RGBA;
    t.pixels = static_cast<uint8_t *>(tarn_alloc(24 * 16 * 4));
    for (int i = 0; i < 24 * 16; i++) t.pixels[i * 4] = 255, t.pixels[i * 4 + 1] = 0, t.pixels[i * 4 + 2] = 0, t.pixels[i * 4 + 3] = 255;
    tarn_fe_art art{};
    art.vs_cells[10] = tarn_gfx_upload_texture(env.g, &t);  // art index 0's picture
    art.vs_cells[2] = art.vs_cells[10];                     // and art index 3's
    int left = 0, row0 = 0;
    std::vector<uint32_t> seen = env.draw(&art, &left, &row0);
    EXPECT_EQ(seen[0], 0x7F0000u);  // open: half shade
    EXPECT_EQ(seen[3], 0xFF0000u);  // cleared: full
    EXPECT_EQ(seen[1], 0x141824u);  // no picture: a flat cell
    // The flat cells carry the dancer's code when it fits: grey for an open dancer.
    bool code = false;
    for (int y = row0; y < row0 + 9; y++)
        for (int x = left + 15; x < left + 28; x++) code = code || env.at(x, y) == ink(0x78);
    EXPECT_TRUE(code);
    env.write_png(std::string(tt::build_dir()) + "/dancer_icons.png");
    EXPECT_EQ(env.hash(), 0xd237de4a8bf12e35ull) << std::hex << env.hash() << " (the picture is build/dancer_icons.png)";
}

}  // namespace

// The shipped layout's box holds every shipped help line whole, on lines as wide as the text needs
// (a box too narrow would cut each line to a letter or two).
TEST(HelpBox, ShippedLayoutFitsTheShippedHelp) {
    bar_env env;
    const std::string shipped = std::string(tt::source_dir()) + "/engine/scripts/";
    env.file("data/layout/intl.bdat", tt::read_text(shipped + "data/layout/intl.bdat"));
    env.file("data/menus/help.bdat", tt::read_text(shipped + "data/menus/help.bdat"));
    engine_tree::reset();
    const tarn_bdat *help = tarn_menu_file("help");
    const int s = bdat_section(help, "help");
    ASSERT_GT(bdat_rows(help, s), 5);
    for (int r = 0; r < bdat_rows(help, s); r++) {
        char text[256];
        ASSERT_TRUE(bdat_row_text(help, s, r, 2, text, sizeof text));
        SCOPED_TRACE(text);
        tarn_gfx_begin(env.g, clear_rgb);
        EXPECT_EQ(tarn_fe_draw_help_box(env.g, text, 0), 0);
        tarn_gfx_end(env.g);
        int x0 = 512, x1 = -1;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 512; x++)
                if (env.at(x, y) == text_rgb) x0 = std::min(x0, x), x1 = std::max(x1, x);
        // At most two lines: the widest holds at least half the text.
        EXPECT_GE(x1 - x0 + 1, tarn_ui_text_width(text) / 2);
        EXPECT_GT(x1 - x0, 40);
    }
}
