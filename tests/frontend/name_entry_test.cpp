// The name-entry screen drawn in software with the ASCII-font fixture: the places' underlines and
// the blinking cursor, a short grid row's cells and regions, grid off, and one whole screen
// pinned after it was looked at.
#include <gtest/gtest.h>

#include <string>

#include "frontend/name_entry.h"
#include "support/list_env.h"

namespace {

const std::string layout = "[name_entry]\nname = 60 20 18\ngrid = 96 24 20\nbuttons = 184 96 12\n";

// The layout above on a 512-wide screen: ten places from x 156, ten cells from x 136, three
// buttons from x 100.
constexpr int place_x = 156, underline_y = 78, cell_x = 136, cell_y = 96, button_x = 100, button_y = 184;

const char *const grid4[4] = {"ABCDEFGHIJ", "KLMNOPQRST", "UVWXYZ0123", "456789-.!?"};
const char *const buttons[3] = {"ne.space", "ne.back", "ne.done"};

struct entry_env : list_env {
    entry_env() : list_env(512, 256, layout) {
        file("data/text.bdat", "[text: id text]\nbar.confirm \"OK\"\nbar.back \"BACK\"\nne.title \"NAME\"\n"
                               "ne.space \"SPACE\"\nne.back \"DEL\"\nne.done \"END\"\n");
        tarn_fe_set_name_blink(-1);
        tarn_fe_set_name_grid_off(0);
    }
    ~entry_env() {
        tarn_fe_set_name_blink(-1);
        tarn_fe_set_name_grid_off(0);
    }
    int draw(int tick, const char *name, int cursor, const char *const *grid, int rows, int column, int row) {
        tarn_gfx_begin(g, 0x000000);
        int r = tarn_fe_draw_name_entry(&art, g, tick, "ne.title", name, 10, cursor, grid, rows, 10, buttons, column, row);
        tarn_fe_frame_end(g);
        tarn_gfx_end(g);
        tarn_hit_begin();
        return r;
    }
    // The kind list region's index under a point of the last frame, -1 for none.
    static int region(int x, int y) {
        int kind = -1, index = -1;
        if (!tarn_hit_find(x, y, &kind, &index) || kind != TARN_HIT_LIST) return -1;
        return index;
    }
};

}  // namespace

// Empty places show grey underlines; the cursor's is yellow during ticks 0..23 and hidden during
// 24..47 with the automatic blink, and follows the switch when it is set.
TEST(NameEntry, PlacesAndBlink) {
    entry_env e;
    const int cursor_x = place_x + 2 * 20 + 8, empty_x = place_x + 6 * 20 + 8;
    const struct {
        int blink, tick;
        bool shown;
    } cases[] = {{-1, 0, true}, {-1, 23, true}, {-1, 24, false}, {-1, 47, false}, {-1, 48, true},
                 {0, 0, false}, {1, 24, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.blink) + " at " + std::to_string(c.tick));
        tarn_fe_set_name_blink(c.blink);
        ASSERT_EQ(e.draw(c.tick, "AB", 2, grid4, 4, 0, 0), 1);
        EXPECT_EQ(e.at(empty_x, underline_y), 0xC0C0C0u);
        EXPECT_EQ(e.at(empty_x, underline_y + 1), 0xC0C0C0u);
        EXPECT_EQ(e.at(empty_x, underline_y + 2), e.at(empty_x, underline_y + 4));
        if (c.shown)
            EXPECT_EQ(e.at(cursor_x, underline_y), 0xFFD040u);
        else
            EXPECT_EQ(e.at(cursor_x, underline_y), e.at(cursor_x, underline_y - 3));
    }
    // A place's underline is 4 pixels shorter than the place and starts 2 pixels in.
    EXPECT_EQ(e.at(place_x + 6 * 20 + 2, underline_y), 0xC0C0C0u);
    EXPECT_EQ(e.at(place_x + 6 * 20 + 17, underline_y), 0xC0C0C0u);
    EXPECT_NE(e.at(place_x + 6 * 20 + 18, underline_y), 0xC0C0C0u);
}

// A 7-character row in a 10-column grid has 7 cells and no regions for the last three; later
// rows still count 10 a row; the buttons follow the cells and the name row is rows x 10 + 3.
TEST(NameEntry, ShortRowRegions) {
    entry_env e;
    const char *const grid[2] = {"ABCDEFG", "HIJKLMNOPQ"};
    ASSERT_EQ(e.draw(0, "", 0, grid, 2, 3, 1), 1);
    for (int c = 0; c < 10; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(e.region(cell_x + 24 * c + 12, cell_y + 10), c < 7 ? c : -1);
        EXPECT_EQ(e.region(cell_x + 24 * c + 12, cell_y + 30), 10 + c);
    }
    for (int b = 0; b < 3; b++) EXPECT_EQ(e.region(button_x + 108 * b + 48, button_y + 10), 20 + b);
    EXPECT_EQ(e.region(place_x + 5, 60 - 4), 23);
    EXPECT_EQ(e.region(place_x + 199, 60 + 18 + 3), 23);
    EXPECT_EQ(e.region(place_x + 200, 70), -1);
    // The cursor's frame on cell (1, 3): top row from x + 1, left column at x + 1.
    const int fx = cell_x + 24 * 3, fy = cell_y + 20;
    EXPECT_EQ(e.at(fx + 1, fy), 0xFFD040u);
    EXPECT_EQ(e.at(fx + 22, fy), 0xFFD040u);
    EXPECT_EQ(e.at(fx + 1, fy + 18), 0xFFD040u);
    EXPECT_EQ(e.at(fx + 22, fy + 10), 0xFFD040u);
    EXPECT_NE(e.at(fx, fy), 0xFFD040u);
    EXPECT_NE(e.at(fx + 23, fy + 10), 0xFFD040u);
}

// With the grid off only the list look's screen, the name and the name's region are drawn.
TEST(NameEntry, GridOff) {
    entry_env e;
    tarn_fe_set_name_grid_off(1);
    ASSERT_EQ(e.draw(0, "HELLO", 5, grid4, 4, 0, 0), 1);
    const uint64_t off = e.hash();
    EXPECT_EQ(e.region(cell_x + 12, cell_y + 10), -1);
    EXPECT_EQ(e.region(button_x + 48, button_y + 10), -1);
    EXPECT_EQ(e.region(place_x + 5, 62), 43);
    // The grid's area is what the list look drew alone.
    std::vector<uint32_t> area;
    for (int y = cell_y; y < button_y + 20; y++)
        for (int x = button_x; x < 412; x++) area.push_back(e.at(x, y));
    tarn_gfx_begin(e.g, 0x000000);
    tarn_fe_draw_list_look(&e.art, e.g, 0, "NAME", nullptr, nullptr, 0, -1, 0);
    tarn_fe_frame_end(e.g);
    tarn_gfx_end(e.g);
    tarn_hit_begin();
    size_t k = 0, differ = 0;
    for (int y = cell_y; y < button_y + 20; y++)
        for (int x = button_x; x < 412; x++) differ += area[k++] != e.at(x, y);
    EXPECT_EQ(differ, 0u);
    tarn_fe_set_name_grid_off(0);
    ASSERT_EQ(e.draw(0, "HELLO", 5, grid4, 4, 0, 0), 1);
    EXPECT_NE(e.hash(), off);
}

// Without the disc font the list look does not draw, and neither does the grid.
TEST(NameEntry, NothingWithoutTheFont) {
    entry_env e;
    tarn_fe_art none{};
    tarn_gfx_begin(e.g, 0x000000);
    EXPECT_EQ(tarn_fe_draw_name_entry(&none, e.g, 0, "ne.title", "AB", 10, 0, grid4, 4, 10, buttons, 0, 0), 0);
    tarn_gfx_end(e.g);
    tarn_hit_begin();
    EXPECT_EQ(e.region(cell_x + 12, cell_y + 10), -1);
}

TEST(NameEntry, WholeScreenPinned) {
    entry_env e;
    ASSERT_EQ(e.draw(0, "TARN 1", 6, grid4, 4, 9, 3), 1);
    if (const char *out = getenv("TARN_TEST_PNG")) e.write_png(std::string(out) + "/name_entry.png");
    EXPECT_EQ(e.hash(), 0xcbfff3217dc90387ull);
    ASSERT_EQ(e.draw(0, "TARN 1", 6, grid4, 4, 2, 4), 1);
    if (const char *out = getenv("TARN_TEST_PNG")) e.write_png(std::string(out) + "/name_entry_button.png");
    EXPECT_EQ(e.hash(), 0x116fa8f66ebbbc67ull);
}
