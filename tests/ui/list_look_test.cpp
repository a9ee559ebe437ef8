// The list screens: the list layout's numbers, the slider table, the row primitives (pill plates,
// fitted text, tap regions) and the list look drawn in software: easing and cursor following, the
// plain fallbacks, row units and gaps, legends, tab strips, answer bands, the apply band and one
// whole screen pinned after it was looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/menu_look.h"
#include "support/list_env.h"
#include "support/poly_dump.h"

namespace {

// Appends one list to the look. Values beyond those given keep what the look held, so the look
// must start zeroed, and each value has to fit 16 bits. The caller keeps within the look's room
// for lists and for values per list. The order of calls becomes the index in lists, which a test
// below relies on when it edits lists[1].
void set_list(tarn_menu_look *look, const char *name, std::vector<int> values) {
    tarn_look_list &l = look->lists[look->count++];
    snprintf(l.name, sizeof l.name, "%s", name);
    for (size_t i = 0; i < values.size(); i++) l.values[i] = static_cast<int16_t>(values[i]);
}

// Catches the interface nodes drawn while it lives. The constructor hands out the addresses of
// nodes and count, so an object must not be copied or moved while it records, and the frame has to
// be drawn after it is made. The destructor passes null, so frames drawn later do not write into
// freed memory.
struct recorded {
    std::vector<tarn_ui_node> nodes = std::vector<tarn_ui_node>(1024);
    int count = 0;
    recorded() { tarn_ui_record(nodes.data(), 1024, &count); }
    ~recorded() { tarn_ui_record(nullptr, 0, nullptr); }
    // Filters the recorded nodes in drawing order. A negative kind, a null role and row -2 each
    // match anything; row -1 is compared like any other number. The pointers lead into nodes, so
    // they are good only as long as this object lives.
    std::vector<const tarn_ui_node *> find(int kind, const char *role, int row = -2) const {
        std::vector<const tarn_ui_node *> out;
        for (int i = 0; i < count; i++) {
            const tarn_ui_node &n = nodes[i];
            if ((kind < 0 || n.kind == kind) && (!role || strcmp(n.role, role) == 0) && (row == -2 || n.row == row))
                out.push_back(&n);
        }
        return out;
    }
};

// The rows hold bare pointers, and the labels often come from a temporary vector that is gone once
// the call's statement ends, hence strdup. The value pointer is shared by all rows and must
// outlive them, as a literal does.
std::vector<tarn_list_row> plain_rows(const std::vector<std::string> &labels, const char *value = nullptr) {
    std::vector<tarn_list_row> rows;
    for (const std::string &l : labels) rows.push_back({strdup(l.c_str()), value, 1, 0, 0, nullptr});
    return rows;
}

std::vector<std::string> numbered(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.push_back("ROW " + std::to_string(i));
    return out;
}

}  // namespace

TEST(ListLook, LayoutFollowsTheLookNumbers) {
    list_env env;
    // The vectors are the look's lists, the first four ints the screen and the cursor, the rest
    // the expected geometry. The numbers in x are for a screen 512 wide. At 640 both edges move by
    // (640 - 512) / 2 = 64, so 64 and 448 become 128 and 512. At 320 they move by -96 to -32 and
    // 352, and the margin of 8 holds them at 8 and 320 - 8 = 312.
    struct layout_case {
        const char *what;
        std::vector<int> x, top, bottom, pitch_min, pitch, rows_max;
        int width, height, count, cursor;
        int first, shown, pitch_out, top_out, left, right;
    } cases[] = {
        {"640 wide", {64, 448, 8}, {40, 30}, {0, 0, 0}, {20, 20}, {20, 20}, {15}, 640, 256, 3, 0, 0, 3, 20, 40, 128, 512},
        {"320 wide", {64, 448, 8}, {40, 30}, {0, 0, 0}, {20, 20}, {20, 20}, {15}, 320, 256, 3, 0, 0, 3, 20, 40, 8, 312},
        {"200 high", {64, 448, 8}, {40, 30}, {0, 0, 0}, {20, 20}, {20, 20}, {15}, 512, 200, 3, 0, 0, 3, 20, 50, 64, 448},
        {"no least pitch", {64, 448, 8}, {40, 30}, {0, 0, 0}, {0, 0}, {20, 20}, {15}, 512, 256, 3, 0, 0, 1, 20, 40, 64, 448},
        {"cursor 9 of 10", {64, 448, 8}, {40, 30}, {0, 0, 0}, {60, 60}, {20, 20}, {15}, 512, 256, 10, 9, 6, 4, 20, 40, 64, 448},
        {"cursor 0 of 10", {64, 448, 8}, {40, 30}, {0, 0, 0}, {60, 60}, {20, 20}, {15}, 512, 256, 10, 0, 0, 4, 20, 40, 64, 448},
        {"all fit", {64, 448, 8}, {40, 30}, {0, 0, 0}, {20, 20}, {20, 20}, {15}, 512, 256, 5, 4, 0, 5, 20, 40, 64, 448},
        // room 256 - 40 - (20 + 106) = 90 for 5 rows at 24: 90 < 96 gives 22.
        {"room 90", {64, 448, 8}, {40, 30}, {106, 0, 0}, {18, 18}, {24, 24}, {15}, 512, 256, 5, 0, 0, 5, 22, 40, 64, 448},
    };
    // With a least pitch of 60 the room is 256 - 40 - 20 = 196, so 196 / 60 + 1 = 4 rows show;
    // with the cursor on row 9 of 10 the first one is 10 - 4 = 6. The pitch drawn stays 20, since
    // the least pitch decides how many rows fit and not how far apart they lie. A least pitch of 0
    // must give one row and no division by zero.
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_menu_look look{};
        set_list(&look, "x", c.x);
        set_list(&look, "top", c.top);
        set_list(&look, "bottom", c.bottom);
        set_list(&look, "pitch_min", c.pitch_min);
        set_list(&look, "pitch", c.pitch);
        set_list(&look, "rows_max", c.rows_max);
        tarn_list_geom g{};
        list_layout(&look, c.width, c.height, c.count, c.cursor, 0, &g);
        EXPECT_EQ(g.first, c.first);
        EXPECT_EQ(g.shown, c.shown);
        EXPECT_EQ(g.pitch, c.pitch_out);
        EXPECT_EQ(g.top, c.top_out);
        EXPECT_EQ(g.left, c.left);
        EXPECT_EQ(g.right, c.right);
    }
    // Without a look the layout keys serve; one tab is no strip, two tabs lower the list.
    tarn_list_geom g{};
    list_layout(nullptr, 512, 256, 3, 0, 0, &g);
    EXPECT_EQ(g.top, 44);
    const char *tabs[2] = {"A", "B"};
    tarn_fe_set_list_tabs(tabs, 1, 0);
    EXPECT_EQ(tarn_fe_list_tab_count(), 0);
    tarn_fe_set_list_tabs(tabs, 2, 1);
    list_layout(nullptr, 512, 256, 3, 0, 0, &g);
    EXPECT_EQ(g.top, 44 + 16);
    // The strip is kept between calls and does not belong to the look, so it is taken down here;
    // otherwise a list laid out later would still start 16 lower.
    tarn_fe_set_list_tabs(nullptr, 0, 0);
}

TEST(ListLook, SliderTableAndTapRegions) {
    list_env env;
    // The count of exactly one slider further down holds only if the table starts empty.
    tarn_fe_list_sliders_clear();
    tarn_list_row row{"A", nullptr, 1, 0, 0, nullptr};
    tarn_list_draw_row d{};
    d.row = &row;
    d.index = 3;
    // The tap calls below name no row. They take it from the draw row given here, at the moment of
    // each call, which is why changing d.index between them is enough to move on to row 70.
    tarn_lst_begin(&env.art, env.g, nullptr, &d);
    tarn_lst_tap_slider(100, 200, 40, 50, 4);
    tarn_lst_tap_choice(0, 10, 10, 20, 20);
    d.index = 70;
    tarn_lst_tap_slider(100, 200, 60, 70, 4);
    tarn_lst_end();
    // The slider starts at x 100 and is 200 wide, and the answer is in thousandths: x 150 gives
    // (150 - 100) / 200 = 250. Positions outside are held to 0 and 1000. A row without an entry in
    // the table gives -1, which keeps it apart from a slider at its left end.
    EXPECT_EQ(tarn_fe_list_slider_at(3, 50), 0);
    EXPECT_EQ(tarn_fe_list_slider_at(3, 400), 1000);
    EXPECT_EQ(tarn_fe_list_slider_at(3, 150), 250);
    EXPECT_EQ(tarn_fe_list_slider_at(4, 150), -1);
    EXPECT_EQ(tarn_fe_list_slider_at(70, 150), -1);
    tarn_list_slider_info info[4];
    ASSERT_EQ(tarn_fe_list_sliders(info, 4), 1);
    EXPECT_EQ(info[0].row, 3);
    EXPECT_EQ(info[0].height, 10);
    // The second argument is the room in the array, so with room for none nothing is reported,
    // although one slider exists.
    EXPECT_EQ(tarn_fe_list_sliders(info, 0), 0);
    // The regions are added while drawing and looked up after this call, so it has to come between
    // the two.
    tarn_hit_begin();
    int kind = 0, index = 0;
    ASSERT_TRUE(tarn_hit_find(15, 15, &kind, &index));
    EXPECT_EQ(kind, TARN_HIT_OPTION);
    // 259 is 256 + 3, where 3 is the row that was being drawn; the index of a choice carries its
    // row along.
    EXPECT_EQ(index, 259);
    // Row 70's slider region exists though it has no slot; its slop widens it.
    ASSERT_TRUE(tarn_hit_find(97, 65, &kind, &index));
    EXPECT_EQ(kind, TARN_HIT_SLIDER);
    EXPECT_EQ(index, 70);
}

TEST(ListLook, PlatePillPieces) {
    list_env env;
    env.art.option_plate = 77;
    // Gives the x and the texture u of the first corner of each polygon, in drawing order. That is
    // enough to tell which piece of the plate lies where. The dump has other lines too, so only
    // those starting with "P " are parsed, without that prefix.
    auto xs = [&](int w) {
        std::vector<std::pair<float, float>> spans;
        std::string dump = tt::poly_dump_of([&](tarn_gfx *gfx) { plate_pill(&env.art, gfx, 100, 20, w, 128); });
        std::istringstream in(dump);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("P ", 0) == 0) {
                tt::dumped_poly p = tt::parse_dumped_poly(line.substr(2));
                spans.push_back({p.x[0], p.u[0]});
            }
        return spans;
    };
    // Source width 24, cap 8, width 40: caps at 100 and 132, middle pieces of 8 at 108, 116, 124.
    auto wide = xs(40);
    std::vector<std::pair<float, float>> want = {{100, 0}, {132, 16}, {108, 8}, {116, 8}, {124, 8}};
    EXPECT_EQ(wide, want);
    // Narrower than two caps: the caps side by side and nothing between.
    auto narrow = xs(10);
    want = {{100, 0}, {108, 16}};
    EXPECT_EQ(narrow, want);
}

TEST(ListLook, FitTextCapitalisesAndSpellsOutTheAmpersand) {
    list_env env;
    char out[64];
    fit_text("rock & roll", 1000, 2, out, sizeof out);
    EXPECT_STREQ(out, "ROCK & ROLL");
    // A font without '&' spells it out with the translated "list.and", then cuts to the width.
    tarn_content_get()->frontend.font_glyphs[2 * 160 + ('&' - 32)].u = 255;
    fit_text("rock & roll", 1000, 2, out, sizeof out);
    EXPECT_STREQ(out, "ROCK AND ROLL");
    // The room is 45: ROCK and AN are six letters, 36, and the space adds 9. The D would need 51,
    // so the cut falls inside the word. With no room at all the result is still a terminated,
    // empty string.
    fit_text("rock & roll", 6 * 6 + 9, 2, out, sizeof out);  // six a letter, nine a space
    EXPECT_STREQ(out, "ROCK AN");
    fit_text("rock", 0, 2, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(ListLook, RefusesWithoutArtOrFont) {
    list_env env;
    auto rows = plain_rows({"A"});
    EXPECT_EQ(tarn_fe_draw_list_look(nullptr, env.g, 0, "T", nullptr, rows.data(), 1, 0, 0), 0);
    tarn_fe_art none{};
    tarn_content_get()->frontend.font_cells[2] = 8;  // the disc's tables, but no font texture
    // The frame draws with the environment's own art after the change to font_cells, so the 0 on
    // the next line comes from the empty art and not from the font table.
    EXPECT_EQ(env.frame(0, "T", nullptr, rows.data(), 1, 0), 1);
    EXPECT_EQ(tarn_fe_draw_list_look(&none, env.g, 0, "T", nullptr, rows.data(), 1, 0, 0), 0);
}

// Moving the cursor sets a target at once, while the view itself moves only as ticks pass. Drawing
// twice in the same tick must therefore leave the view where it was, or the speed of scrolling
// would depend on the frame rate.
TEST(ListLook, EasesOncePerTickAndFollowsTheCursor) {
    list_env env;
    auto rows = plain_rows(numbered(30));
    env.frame(5, "LIST", nullptr, rows.data(), 30, 0);
    EXPECT_EQ(tarn_fe_list_view_at(), 0.0f);
    env.frame(5, "LIST", nullptr, rows.data(), 30, 29);
    const float to = tarn_fe_list_view_to();
    EXPECT_GT(to, 0.0f);
    EXPECT_EQ(tarn_fe_list_view_at(), 0.0f);  // no tick elapsed
    // Ten ticks have passed since tick 5, yet the view makes only eight steps, each leaving 0.7 of
    // the distance. 0.7 to the eighth is about 0.058, so roughly 94 % of the way is done. The
    // limit keeps a long pause from turning into a long catch-up.
    env.frame(15, "LIST", nullptr, rows.data(), 30, 29);
    EXPECT_NEAR(tarn_fe_list_view_at(), to * (1 - std::pow(0.7f, 8)), 0.01);
    // By the formula a small rest would remain after any number of steps. The exact comparison
    // below shows that the view lands on the target once it is close, so it does not creep on for
    // ever.
    for (int t = 16; t < 40; t++) env.frame(t, "LIST", nullptr, rows.data(), 30, 29);
    EXPECT_EQ(tarn_fe_list_view_at(), to);
    // The last row's label now lies inside the view band, above the bar and the fade.
    recorded rec;
    env.frame(40, "LIST", nullptr, rows.data(), 30, 29);
    auto label = rec.find(TARN_UI_TEXT, "label", 29);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_GE(label[0]->y0, 38);
    EXPECT_LE(label[0]->y1, 256 - 20);
    // Back to the first row: the view goes back to the top.
    for (int t = 41; t < 80; t++) env.frame(t, "LIST", nullptr, rows.data(), 30, 0);
    EXPECT_EQ(tarn_fe_list_view_at(), 0.0f);
    // A short list never scrolls, whatever the wheel does.
    auto few = plain_rows(numbered(3));
    for (int t = 80; t < 90; t++) {
        tarn_hit_add_wheel(5);
        env.frame(t, "FEW", nullptr, few.data(), 3, 0);
    }
    EXPECT_EQ(tarn_fe_list_view_at(), 0.0f);
}

// A hidden cursor changes how the rows are drawn but not which row is current: the view target
// still follows it to row 20. No label may be marked differently from the others, so b is 1 on
// each of them, the cursor's row included.
TEST(ListLook, PointerHidingTheCursorStillFollows) {
    list_env env;
    auto rows = plain_rows(numbered(30));
    tarn_hit_set_cursor_hidden(1);
    recorded rec;
    env.frame(0, "LIST", nullptr, rows.data(), 30, 0);
    env.frame(0, "LIST", nullptr, rows.data(), 30, 20);
    EXPECT_GT(tarn_fe_list_view_to(), 0.0f);
    for (int i = 0; i < rec.count; i++)
        if (rec.nodes[i].kind == TARN_UI_TEXT && strcmp(rec.nodes[i].role, "label") == 0) {
            EXPECT_EQ(rec.nodes[i].b, 1);
        }
    tarn_hit_set_cursor_hidden(0);
}

TEST(ListLook, NarrowLookOrFailingStyleDrawsPlain) {
    list_env env;
    auto rows = plain_rows({"ALPHA", "BETA"}, "ON");
    // The left edge of the first label tells which drawing was used: 24 is the plain list, 100 the
    // look's own x. The value is read before rec goes away, and -1 means no label was recorded.
    auto label_x = [&](const tarn_menu_look *look) {
        recorded rec;
        env.frame(0, "T", look, rows.data(), 2, 0);
        auto l = rec.find(TARN_UI_TEXT, "label", 0);
        return l.empty() ? -1 : l[0]->x0;
    };
    EXPECT_EQ(label_x(nullptr), 24);
    tarn_menu_look wide{};
    set_list(&wide, "x", {100, 400, 8});
    set_list(&wide, "plates", {100});
    EXPECT_EQ(label_x(&wide), 100);
    tarn_menu_look narrow = wide;
    // lists[1] is "plates", the second list set above. Plates of 400 do not fit between x 100 and
    // 400, and then the whole look is dropped, its x included, so the label goes back to 24 and
    // not to 100.
    narrow.lists[1].values[0] = 400;  // the list is 300 wide
    EXPECT_EQ(label_x(&narrow), 24);
    tarn_menu_look styled = wide;
    snprintf(styled.style, sizeof styled.style, "no_such_style");
    EXPECT_EQ(label_x(&styled), 24);
}

TEST(ListLook, RowGapsAndLongLabels) {
    list_env env;
    auto rows = plain_rows({"ALPHA", "BETA"}, "ON");
    // Measures the distance from the first label to the second, not a position: one row of 20 plus
    // the gap. A gap of 63 is still taken; 64 is out of range and counts as no gap, rather than
    // being cut to 63.
    auto second_y = [&](int gap) {
        tarn_menu_look look{};
        set_list(&look, "x", {24, 488, 8});
        set_list(&look, "row_gap", {gap});
        recorded rec;
        env.frame(0, "T", &look, rows.data(), 2, 0);
        auto a = rec.find(TARN_UI_TEXT, "label", 0), b = rec.find(TARN_UI_TEXT, "label", 1);
        return a.empty() || b.empty() ? -1 : b[0]->y0 - a[0]->y0;
    };
    EXPECT_EQ(second_y(63), 20 + 63);
    EXPECT_EQ(second_y(64), 20);
    EXPECT_EQ(second_y(0), 20);

    // A label of more than two lines beside a long value: the value goes under it; three units.
    std::string longer = "A VERY LONG LABEL THAT NEEDS MANY WORDS TO SAY WHAT THIS ROW DOES IN ALL";
    // The first row points into longer, so that string has to stay alive and unchanged until the
    // frame is drawn.
    std::vector<tarn_list_row> two = {{longer.c_str(), "A RATHER LONG VALUE TEXT WITH MORE WORDS", 1, 0, 0, nullptr},
                                      {"NEXT", "ON", 1, 0, 0, nullptr}};
    recorded rec;
    env.frame(0, "T", nullptr, two.data(), 2, 0);
    auto labels = rec.find(TARN_UI_TEXT, "label", 0);
    auto value = rec.find(TARN_UI_TEXT, "value", 0);
    auto next = rec.find(TARN_UI_TEXT, "label", 1);
    // The label is cut to two lines however long it is. With the value below them the row takes
    // three units, so the next label starts 3 * 20 = 60 lower.
    ASSERT_EQ(labels.size(), 2u);
    ASSERT_EQ(value.size(), 1u);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_GT(value[0]->y0, labels[1]->y0);
    EXPECT_EQ(next[0]->y0 - labels[0]->y0, 3 * 20);
}

// The legend is a row of its own, but whether it is drawn depends on the row under the cursor. On
// row 0, which has the pick widget, it shows; on row 2, which has no widget, no node of any kind
// may carry its role.
TEST(ListLook, LegendShowsOnlyOnPictureRows) {
    list_env env;
    tarn_list_widget pick{};
    pick.kind = TARN_LW_PICK;
    tarn_list_widget legend{};
    legend.kind = TARN_LW_LEGEND;
    legend.play = "PLAY";
    legend.stop = "STOP";
    std::vector<tarn_list_row> rows = {{"SONG", "ONE", 1, 0, 0, &pick}, {"", nullptr, 1, 0, 0, &legend},
                                       {"OTHER", "ON", 1, 0, 0, nullptr}};
    {
        recorded rec;
        env.frame(0, "T", nullptr, rows.data(), 3, 0);
        EXPECT_EQ(rec.find(TARN_UI_PLATE, "legend.play").size(), 1u);
        EXPECT_EQ(rec.find(TARN_UI_TEXT, "legend.stop").size(), 1u);
    }
    recorded rec;
    env.frame(0, "T", nullptr, rows.data(), 3, 2);
    EXPECT_TRUE(rec.find(-1, "legend.play").empty());
}

TEST(ListLook, AnswerBands) {
    list_env env;
    tarn_list_widget answer{};
    answer.kind = TARN_LW_ANSWER;
    // Draws n answers and returns the middle x and the top y of each plate. Plain numbers are
    // returned because the nodes end with rec. Equal tops mean the same band, and 256 is the
    // middle of the 512 wide screen.
    auto bands = [&](int n) {
        std::vector<tarn_list_row> rows;
        static const char *names[4] = {"YES", "NO", "MAYBE", "LATER"};
        for (int i = 0; i < n; i++) rows.push_back({names[i], nullptr, 1, 0, 0, &answer});
        recorded rec;
        env.frame(0, "ASK", nullptr, rows.data(), n, 0);
        std::vector<std::pair<int, int>> plates;
        for (const tarn_ui_node *p : rec.find(TARN_UI_PLATE, "answer")) plates.push_back({(p->x0 + p->x1) / 2, p->y0});
        return plates;
    };
    auto one = bands(1);
    ASSERT_EQ(one.size(), 1u);
    auto four = bands(4);
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].second, four[2].second);  // three in one band
    EXPECT_GT(four[3].second, four[0].second);  // the fourth on a band of its own
    EXPECT_NEAR(four[3].first, 256, 1);         // alone, centred as a single answer
    EXPECT_NEAR(one[0].first, 256, 1);
}

TEST(ListLook, TabStrips) {
    list_env env;
    auto rows = plain_rows({"A"}, "ON");
    const char *two[2] = {"SOUND", "GAME"};
    {
        tarn_fe_set_list_tabs(two, 2, 0);
        recorded rec;
        env.frame(0, "T", nullptr, rows.data(), 1, 0);
        // The strip can go as soon as the frame is drawn, since the recorded nodes stay. Taking it
        // down before the checks means that a failed ASSERT, which leaves the test at once, does
        // not leave tabs for the next one.
        tarn_fe_set_list_tabs(nullptr, 0, 0);
        auto texts = rec.find(TARN_UI_TEXT, "tabs.tab");
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_TRUE(rec.find(-1, "tabs.more").empty());
        const int mid = (texts[0]->x0 + texts[1]->x1) / 2;
        EXPECT_NEAR(mid, 256, 8);
    }
    const char *nine[9] = {"LONG TAB NUMBER 1", "LONG TAB NUMBER 2", "LONG TAB NUMBER 3",
                           "LONG TAB NUMBER 4", "LONG TAB NUMBER 5", "TAB 6",
                           "LONG TAB NUMBER 7", "LONG TAB NUMBER 8", "LONG TAB NUMBER 9"};
    // Nine names are offered, but the strip holds eight, so index 7 is the last tab there is and
    // the current one.
    tarn_fe_set_list_tabs(nine, 9, 7);
    recorded rec;
    env.frame(0, "T", nullptr, rows.data(), 1, 0);
    tarn_fe_set_list_tabs(nullptr, 0, 0);
    int tabs = 0, highest = -1;
    // Tap targets are counted instead of texts, because a target carries the tab's index in b.
    // That shows both that no ninth tab can be reached and that several tabs are in view.
    for (const tarn_ui_node *t : rec.find(TARN_UI_TARGET, nullptr))
        if (t->a == TARN_HIT_TAB) tabs++, highest = std::max<int>(highest, t->b);
    EXPECT_EQ(highest, 7);  // the ninth tab does not exist
    EXPECT_GE(tabs, 2);
    // Scrolled to the last tab: the first tabs are cut at the left with a chevron and "...".
    auto more = rec.find(TARN_UI_MARK, "tabs.more");
    ASSERT_FALSE(more.empty());
    EXPECT_LT(more[0]->x0, 100);
    // One "..." alone: the left side is cut, and nothing is hidden on the right when the strip
    // stands at its last tab.
    EXPECT_EQ(rec.find(TARN_UI_TEXT, "tabs.more").size(), 1u);
}

TEST(ListLook, ApplyBandPulses) {
    list_env env;
    // The shade rises for 32 ticks and falls for 32. These values fit 128 plus 2 for each tick
    // from the nearer end: 31 gives 128 + 62 = 190, 32 is 31 away from 63 and gives the same, and
    // 63 is back at 128, so the pulse repeats without a jump.
    EXPECT_EQ(list_apply_shade(0), 128);
    EXPECT_EQ(list_apply_shade(32), 190);
    EXPECT_EQ(list_apply_shade(63), 128);
    EXPECT_EQ(list_apply_shade(31), 190);
    auto rows = plain_rows({"A"}, "ON");
    recorded rec;
    env.frame(0, "T", nullptr, rows.data(), 1, 0, TARN_LIST_APPLY);
    EXPECT_FALSE(rec.find(TARN_UI_PLATE, "band.apply").empty());
    // The call is given no length, so the array itself must have room for all the buttons it
    // writes.
    tarn_bar_button b[4];
    const int n = tarn_fe_bar_buttons(b);
    bool apply = false;
    for (int i = 0; i < n; i++) apply |= strcmp(b[i].name, "apply") == 0;
    EXPECT_TRUE(apply);
}

// One screen with tabs, a slider, key cells, an apply band and rows in several states, compared as
// a whole by its hash. A wanted change to the drawing changes the hash too; the picture should
// then be looked at before the new number is put in.
TEST(ListLook, WholeScreenPinned) {
    list_env env;
    tarn_list_widget slider{};
    slider.kind = TARN_LW_SLIDER;
    slider.permille = 600;
    static const char keys[2][16] = {"A", "--"};
    tarn_list_widget keycells{};
    keycells.kind = TARN_LW_KEYS;
    keycells.choices = keys;
    keycells.count = 2;
    // -1 selects none of the key cells.
    keycells.current = -1;
    // In the last row the octal escape ends after three digits, so the A after it is a character
    // of its own. Written as \x01A it would be read as one longer number.
    std::vector<tarn_list_row> rows = {
        {"SOUND", nullptr, 1, 1, 0, nullptr},       {"MUSIC", "60 %", 1, 0, 0, &slider},
        {"VOICES", "ON", 1, 0, 1, nullptr},         {"JUMP", "A | --", 1, 0, 0, &keycells},
        {"LOCKED", "OFF", 0, 0, 0, nullptr},        {"CONFIRM", "\001APRESS", 1, 0, 0, nullptr},
    };
    const char *tabs[3] = {"SOUND", "GAME", "KEYS"};
    tarn_fe_set_list_tabs(tabs, 3, 0);
    env.frame(0, "OPTIONS", nullptr, rows.data(), 6, 1, TARN_LIST_APPLY);
    tarn_fe_set_list_tabs(nullptr, 0, 0);
    // Set TARN_LIST_PNG to a file name to get the frame as a picture, which is written before the
    // checks and so also when the hash differs.
    if (getenv("TARN_LIST_PNG")) env.write_png(getenv("TARN_LIST_PNG"));
    EXPECT_EQ(env.at(24 + 1, 0), 0u);
    EXPECT_EQ(env.hash(), 13766332442268076507ull);  // looked at once
}
