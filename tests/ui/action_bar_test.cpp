#include "ui/action_bar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/ui_record.h"
#include "support/bar_env.h"

namespace {

// The bar as the numbers of the test layout place it: side inset 8, gap 4, buttons 6 + glyph 16
// + 5 + label + 6 wide (at least 60), labels 1 a character (the font's glyphs are all empty), 16
// high and centred in the 24-pixel bar at the bottom of the 256-pixel view.
constexpr int top = 256 - 24, plate_y = top + 4;
int button_w(const char *label) { return std::max(6 + 16 + 5 + static_cast<int>(strlen(label)) + 6, 60); }

std::vector<tarn_bar_button> last_buttons() {
    tarn_bar_button b[4];
    int n = tarn_fe_bar_buttons(b);
    return std::vector<tarn_bar_button>(b, b + n);
}

struct hit {
    int found = 0, kind = -1, index = -1;
};
hit hit_at(int x, int y) {
    hit h;
    h.found = tarn_hit_find(x, y, &h.kind, &h.index);
    return h;
}

// One frame: the bar with the given labels, then the frame's end and the regions' swap.
void frame(bar_env &env, const char *confirm, const char *back, int slot, int times = 1) {
    tarn_gfx_begin(env.g, 0x305070);
    for (int i = 0; i < times; i++) tarn_fe_draw_bar_ex(&env.art, env.g, confirm, back, slot);
    tarn_gfx_end(env.g);
    tarn_fe_frame_end(env.g);
    tarn_hit_begin();
}

TEST(ActionBar, ConfirmMiddleAndBackWithTheirRegions) {
    bar_env env;
    frame(env, nullptr, "BACK", 0);
    std::vector<tarn_bar_button> b = last_buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_STREQ(b[0].name, "confirm");
    EXPECT_EQ(b[0].x, 8);
    EXPECT_EQ(b[0].w, button_w("OK"));
    EXPECT_EQ(b[0].y, top);
    EXPECT_EQ(b[0].h, 24);
    EXPECT_STREQ(b[1].name, "back");
    EXPECT_EQ(b[1].x, 512 - 8 - button_w("BACK"));
    EXPECT_EQ(tarn_fe_bar_right_x(), b[1].x);
    int mid[4];
    tarn_fe_bar_mid(mid);
    EXPECT_EQ(mid[0], 8 + button_w("OK") + 4);
    EXPECT_EQ(mid[1], b[1].x - 4);
    EXPECT_EQ(mid[2], top + 1);
    EXPECT_EQ(mid[3], 256);
    // The regions cover the bar's whole height and stand for their button bits.
    hit c = hit_at(10, top), k = hit_at(b[1].x + 1, 255);
    EXPECT_EQ(c.kind, TARN_HIT_PAD);
    EXPECT_EQ(c.index, 0x100);
    EXPECT_EQ(k.index, 0x2);
    EXPECT_EQ(hit_at(mid[0] + 5, 240).found, 0);
    // The background: black at half over the clear colour, a blue line on its top row.
    EXPECT_EQ(env.at(300, 250), 0x182838u);
    EXPECT_EQ(env.at(300, top), 0x0C149Bu);  // the line at half over the band
    EXPECT_EQ(env.at(300, top - 1), 0x305070u);

    // No back label: the same middle, no back button, region or record; "play" for a given label.
    frame(env, "GO", nullptr, 0);
    b = last_buttons();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_STREQ(b[0].name, "play");
    int mid2[4];
    tarn_fe_bar_mid(mid2);
    EXPECT_EQ(mid2[1], mid[1]);
    EXPECT_EQ(hit_at(b[0].x + 1, 240).index, 0x100);
    EXPECT_EQ(hit_at(510 - 20, 240).found, 0);

    // A frame without a bar leaves no buttons; the stop button stands for 0x4.
    tarn_fe_frame_end(env.g);
    EXPECT_TRUE(last_buttons().empty());
    frame(env, nullptr, "STOP", 4);
    b = last_buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_STREQ(b[1].name, "stop");
    EXPECT_EQ(hit_at(b[1].x + 1, 240).index, 0x4);
    tarn_fe_set_bar_confirm(0x20);  // the confirm tap stands for another bit for one frame
    frame(env, nullptr, "BACK", 0);
    EXPECT_EQ(hit_at(10, 240).index, 0x20);
    frame(env, nullptr, "BACK", 0);
    EXPECT_EQ(hit_at(10, 240).index, 0x100);
}

TEST(ActionBar, OneBarAFrame) {
    bar_env env;
    tarn_ui_node nodes[64];
    int count = 0;
    tarn_ui_record(nodes, 64, &count);
    frame(env, nullptr, "BACK", 0);
    int once = count;
    uint64_t h = env.hash();
    tarn_ui_record(nodes, 64, &count);
    frame(env, nullptr, "BACK", 0, 2);
    tarn_ui_record(nullptr, 0, nullptr);
    EXPECT_EQ(count, once);
    EXPECT_EQ(env.hash(), h);
    // The bar's pieces as record nodes: plate, icon and text of each button, and its target.
    ASSERT_EQ(count, 8);
    EXPECT_EQ(nodes[0].kind, TARN_UI_PLATE);
    EXPECT_STREQ(nodes[0].role, "bar.confirm");
    EXPECT_EQ(nodes[0].size, 0x12);
    EXPECT_EQ(nodes[1].kind, TARN_UI_ICON);
    EXPECT_EQ(nodes[1].x1 - nodes[1].x0, 16);
    EXPECT_EQ(nodes[2].kind, TARN_UI_TEXT);
    EXPECT_STREQ(nodes[2].text, "OK");
    EXPECT_EQ(nodes[3].kind, TARN_UI_TARGET);
    EXPECT_STREQ(nodes[4].role, "bar.back");
}

TEST(ActionBar, BusyBarKeepsItsConfirmRecordOnly) {
    bar_env env;
    tarn_fe_set_help_button(0);
    tarn_fe_set_bar_busy(1);
    tarn_ui_node nodes[64];
    int count = 0;
    tarn_ui_record(nodes, 64, &count);
    frame(env, nullptr, "BACK", 0);
    tarn_ui_record(nullptr, 0, nullptr);
    EXPECT_EQ(hit_at(10, 240).found, 0);  // no confirm region
    std::vector<tarn_bar_button> b = last_buttons();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_STREQ(b[0].name, "confirm");
    bool off_label = false, help = false;
    for (int i = 0; i < count; i++) {
        if (nodes[i].kind == TARN_UI_TEXT && strcmp(nodes[i].text, "OK") == 0) off_label = nodes[i].b == 4;
        help = help || strcmp(nodes[i].role, "bar.help") == 0;
    }
    EXPECT_TRUE(off_label);
    EXPECT_FALSE(help);
    tarn_fe_set_help_button(1);  // help on: still no help region while busy
    frame(env, nullptr, "BACK", 0);
    EXPECT_EQ(hit_at(256, 240).found, 0);
}

TEST(ActionBar, HelpButtonCentredOrInTheMiddlesFlow) {
    bar_env env;
    tarn_fe_set_help_button(0);
    frame(env, nullptr, "BACK", 0);
    std::vector<tarn_bar_button> b = last_buttons();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_STREQ(b[2].name, "help");
    EXPECT_EQ(b[2].x, 256 - button_w("HELP") / 2);  // centred over the whole bar
    EXPECT_EQ(hit_at(256, 250).index, 0x1000);
    // Wide safe insets and a long confirm label leave a middle that the centred button does not
    // fit over: it flows in the middle instead.
    const char *longer = "CONFIRMALLOFTHECHANGESMADEHERE";
    tarn_fe_set_safe_x(180, 20);
    frame(env, longer, "BACK", 0);
    b = last_buttons();
    int mid[4];
    tarn_fe_bar_mid(mid);
    ASSERT_EQ(b.size(), 3u);
    const int side = 184, middle_w = 512 - 2 * side - button_w(longer) - button_w("BACK") - 8;
    ASSERT_GT(middle_w, 0);
    EXPECT_EQ(mid[0], side + button_w(longer) + 4);
    EXPECT_EQ(mid[1] - mid[0], middle_w);
    EXPECT_EQ(b[2].x, mid[0] + middle_w / 2 - button_w("HELP") / 2);
    // Help on: the whole middle is one help region.
    tarn_fe_set_safe_x(0, 0);
    tarn_fe_set_help_button(1);
    frame(env, nullptr, "BACK", 0);
    b = last_buttons();
    tarn_fe_bar_mid(mid);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[2].x, mid[0]);
    EXPECT_EQ(b[2].w, mid[1] - mid[0]);
    EXPECT_EQ(hit_at(mid[0], 240).index, 0x1000);
    EXPECT_EQ(hit_at(mid[1] - 1, 240).index, 0x1000);
}

TEST(ActionBar, HoldRingRunsClockwiseFromTheTopCentre) {
    bar_env env;
    const int x = 512 - 8 - button_w("BACK"), w = button_w("BACK");
    struct {
        int hold;
        bool top_right, right_end, bottom, top_left;
    } cases[] = {
        {0, false, false, false, false},
        {300, true, true, false, false},
        {1000, true, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hold);
        tarn_fe_set_bar_hold(c.hold);
        frame(env, nullptr, "BACK", 0);
        EXPECT_EQ(env.at(x + w / 2 + 3, plate_y) == 0xFFFF00, c.top_right);
        EXPECT_EQ(env.at(x + w, plate_y + 8) == 0xFFFF00, c.right_end);
        EXPECT_EQ(env.at(x + w / 2, plate_y + 16) == 0xFFFF00, c.bottom);
        EXPECT_EQ(env.at(x + w / 2 - 3, plate_y) == 0xFFFF00, c.top_left);
        if (!c.hold) {
            EXPECT_EQ(env.count(0xFFFF00), 0);
        }
    }
}

TEST(ActionBar, HelpButtonInFramesWithoutABar) {
    bar_env env;
    tarn_fe_set_help_button(-1);
    tarn_gfx_begin(env.g, 0);
    tarn_fe_draw_help_button(&env.art, env.g, 0, 0);  // no help on this screen: not requested
    tarn_fe_frame_end(env.g);
    tarn_gfx_end(env.g);
    EXPECT_EQ(env.count(0x101030), 0);
    tarn_fe_set_help_button(0);
    tarn_gfx_begin(env.g, 0);
    tarn_fe_draw_help_button(&env.art, env.g, 0, 0);
    tarn_fe_frame_end(env.g);
    tarn_gfx_end(env.g);
    EXPECT_GT(env.count(0x101030), 0);
    // A frame that drew the bar shows no separate help button.
    tarn_gfx_begin(env.g, 0);
    tarn_fe_draw_help_button(&env.art, env.g, 0, 0);
    tarn_fe_draw_bar(&env.art, env.g);
    tarn_fe_frame_end(env.g);
    tarn_gfx_end(env.g);
    EXPECT_EQ(env.count(0x101030), 0);
    EXPECT_EQ(g_title_left, -1);
}

TEST(ActionBar, ListAreaSides) {
    tarn_fe_set_list_area(0, 0);
    for (int x : {-100, 0, 50, 1000}) EXPECT_EQ(tarn_fe_list_area_side(x), 0);
    tarn_fe_set_list_area(100, 200);
    EXPECT_EQ(tarn_fe_list_area_side(99), -1);
    EXPECT_EQ(tarn_fe_list_area_side(100), 0);
    EXPECT_EQ(tarn_fe_list_area_side(199), 0);
    EXPECT_EQ(tarn_fe_list_area_side(200), 1);
    tarn_fe_set_help_reserve(-5);
    EXPECT_EQ(tarn_fe_help_reserve(), 0);
    tarn_fe_set_help_reserve(12);
    EXPECT_EQ(tarn_fe_help_reserve(), 12);
    tarn_fe_set_list_area(0, 0);
}

TEST(ActionBar, PinnedPictures) {
    struct {
        const char *name;
        int help, busy, hold, safe_left;
        const char *confirm, *back;
        uint64_t hash;
    } cases[] = {
        {"bar_hold_full", 0, 0, 1000, 0, nullptr, "BACK", 0xbd47b0654f05899bull},
        {"bar_hold_none", 0, 0, 0, 0, nullptr, "BACK", 0x48297ec574472515ull},
        {"bar_busy", 0, 1, 0, 0, nullptr, "BACK", 0x10ce6e0513fea271ull},
        {"bar_no_back", 0, 0, 0, 0, nullptr, nullptr, 0xb2b6e9b67736c7f9ull},
        {"bar_help_in_flow", 0, 0, 0, 180, "CONFIRMALLOFTHECHANGESMADEHERE", "BACK", 0x528baa64b7c85075ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bar_env env;
        tarn_fe_set_help_button(c.help);
        tarn_fe_set_bar_busy(c.busy);
        tarn_fe_set_bar_hold(c.hold);
        tarn_fe_set_safe_x(c.safe_left, 0);
        frame(env, c.confirm, c.back, 0);
        env.write_png(std::string(tt::build_dir()) + "/" + c.name + ".png");
        EXPECT_EQ(env.hash(), c.hash) << std::hex << env.hash() << " (the picture is in the build directory)";
    }
}

}  // namespace
