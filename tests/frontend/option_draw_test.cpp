// Option page drawing: the slider place (a range with high at or below low shows 0), key cells
// while a key is captured and when a slot is unbound, the mark of a staged change until it is
// applied, a question drawn without the page's tabs and look, and the plain drawing's geometry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/input_map.h"
#include "frontend/option_page.h"
#include "frontend/options.h"
#include "frontend/page_values.h"
#include "settings/settings.h"
#include "frontend/staging.h"
#include "game/mods.h"
#include "game/rebind.h"
#include "support/list_env.h"
#include "script/menus.h"

namespace {

// Each test gets its own settings, key bindings and page over a drawn list screen. The page values
// hold global pointers to this object's members, so only one environment can be in use at a time.
struct draw_env : list_env {
    tarn_settings *live = tarn_settings_create();
    tarn_rebind rb{};
    std::unique_ptr<tarn_option_page> page = std::make_unique<tarn_option_page>();
    tarn_mods mods;
    explicit draw_env(int w = 512, int h = 256, const std::string &extra = "") : list_env(w, h, extra) {
        const std::string shipped = std::string(tt::source_dir()) + "/engine/scripts/data/menus/";
        for (const char *m : {"system", "controls"}) file(std::string("data/menus/") + m + ".bdat", tt::read_text(shipped + m + ".bdat"));
        // The menu files have just been written, so anything read earlier is dropped before a test
        // opens a page.
        tarn_menu_files_reset();
        tarn_settings_set_has_input(live, 1, 1);
        tarn_rebind_default(&rb);
        tarn_page_values_set_settings(live);
        tarn_page_values_set_rebind(&rb);
        tarn_page_values_set_input(nullptr);
        tarn_option_page_set_check(0);
        tarn_mods_default(&mods);
    }
    // The page and its staged changes go first, while the settings they work on still exist. The
    // global pointers are cleared before the settings are destroyed, so nothing is left pointing
    // at freed memory.
    ~draw_env() {
        tarn_option_page_abandon(page.get());
        tarn_staging_release(&page->staging);
        tarn_page_values_set_settings(nullptr);
        tarn_page_values_set_rebind(nullptr);
        tarn_option_page_set_check(-1);
        tarn_settings_destroy(live);
    }
    // Builds the list rows from the page's present state, so call it again after each change. The
    // tests use the same index here as in page->rows.
    tarn_list_row *shown(int *n) {
        tarn_list_row *rows = nullptr;
        *n = tarn_option_page_shown(page.get(), &rows, nullptr, nullptr);
        return rows;
    }
};

}  // namespace

// The place is in thousandths of the range, held to 0..1000: 50 on 0..100 gives 500 and 150 gives
// 1000. The last case spans 4000000000, which does not fit a 32-bit int, so the difference needs
// wider arithmetic.
TEST(OptionDraw, SliderPlace) {
    struct place_case {
        int m, low, high, want;
    } cases[] = {
        {50, 0, 100, 500}, {150, 0, 100, 1000}, {-5, 0, 100, 0}, {100, 0, 100, 1000},
        {10, 10, 10, 0},   {7, 9, 3, 0},        {5, 9, 3, 0},    {2000000000, -2000000000, 2000000000, 1000},
    };
    for (const place_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + " on " + std::to_string(c.low) + ".." + std::to_string(c.high));
        EXPECT_EQ(tarn_option_page_permille(c.m, c.low, c.high), c.want);
    }
}

TEST(OptionDraw, KeyCellsWhileCapturedAndUnbound) {
    draw_env e;
    ASSERT_EQ(tarn_option_page_open(e.page.get(), "controls", &e.mods, nullptr), 1);
    int n = 0;
    tarn_list_row *rows = e.shown(&n);
    int at = -1, action = -1;
    // Stops at the first listed row that is bound to an input action. The comma makes one
    // statement of both assignments, so the condition guards the action as well as the index.
    for (int i = 0; i < n && at < 0; i++) {
        const tarn_page_row &r = e.page->rows[i];
        if (r.listed && r.option_index >= 0 && tarn_option_action(r.option_index) >= 0) at = i, action = tarn_option_action(r.option_index);
    }
    ASSERT_GE(at, 0);
    // Read from the map rather than written as a number, so the test does not depend on which key
    // is the default.
    const int key = tarn_input_map_key(&e.page->input, action, 0);
    tarn_input_map_set(&e.page->input, action, key, 0);
    rows = e.shown(&n);
    ASSERT_EQ(rows[at].widget->kind, TARN_LW_KEYS);
    EXPECT_STREQ(rows[at].widget->choices[1], "--");
    EXPECT_STREQ(rows[at].widget->choices[0], tarn_key_name(key));
    // Sets the capture state by hand, without a key press. Only the cell of the captured slot
    // turns to dots; the unbound one keeps its dashes.
    e.page->capture_action = action;
    e.page->key_slot = 0;
    rows = e.shown(&n);
    EXPECT_STREQ(rows[at].widget->choices[0], "...");
    EXPECT_STREQ(rows[at].widget->choices[1], "--");
    EXPECT_EQ(std::string(rows[at].value), "... | --");
    e.page->capture_action = -1;
    e.page->key_slot = -1;
}

TEST(OptionDraw, StagedChangeMarkedUntilApplied) {
    draw_env e;
    ASSERT_EQ(tarn_option_page_open(e.page.get(), "system", &e.mods, nullptr), 1);
    int found = -1;
    // A page without tabs still gets one pass. Both loops end once a row is found, which leaves
    // its tab current, so the index stays valid for the rows built below.
    for (int t = 0; t < std::max(1, e.page->tab_count) && found < 0; t++) {
        tarn_option_page_tab(e.page.get(), t);
        for (int i = 0; i < e.page->count && found < 0; i++) {
            const tarn_page_row &r = e.page->rows[i];
            // The step comes last in the chain because it changes the value: only a row that
            // passed every other test is stepped, and one that cannot move lets the search go on.
            if (r.listed && r.option_index >= 0 && tarn_option_stages(r.option_index) && r.available &&
                tarn_option_page_step(e.page.get(), &r, 1, 1))
                found = i;
        }
    }
    ASSERT_GE(found, 0);
    int n = 0;
    tarn_list_row *rows = e.shown(&n);
    EXPECT_TRUE(rows[found].marked);
    // A display change waits for the keep question; a kept or plain change is applied.
    if (tarn_staging_apply(&e.page->staging)) tarn_staging_keep(&e.page->staging);
    rows = e.shown(&n);
    EXPECT_FALSE(rows[found].marked);
}

TEST(OptionDraw, QuestionWithoutTabsOrLook) {
    draw_env e;
    ASSERT_EQ(tarn_option_page_open(e.page.get(), "system", &e.mods, nullptr), 1);
    ASSERT_GE(e.page->tab_count, 2);
    std::vector<tarn_ui_node> nodes(1024);
    int count = 0;
    tarn_ui_record(nodes.data(), 1024, &count);
    tarn_gfx_begin(e.g, 0);
    EXPECT_EQ(tarn_option_page_draw_art(e.page.get(), e.g, &e.art, 0), 1);
    tarn_gfx_end(e.g);
    int tabs = 0;
    // Finding tabs here shows that the role name is right; without that, the zero expected under
    // the question would prove nothing.
    for (int i = 0; i < count; i++) tabs += std::string(nodes[i].role) == "tabs.tab";
    EXPECT_GE(tabs, 2);

    // Recording starts afresh, as the second count runs from index 0 and must not meet the first
    // draw's tabs.
    tarn_ui_record(nodes.data(), 1024, &count);
    // The question is put up directly, with no change staged or applied.
    e.page->asking = 1;
    e.page->question = TARN_ASK_KEEP;
    e.page->answer_cursor = 0;
    tarn_gfx_begin(e.g, 0);
    EXPECT_EQ(tarn_option_page_draw_art(e.page.get(), e.g, &e.art, 0), 1);
    tarn_gfx_end(e.g);
    // Recording ends before the local node vector goes out of scope.
    tarn_ui_record(nullptr, 0, nullptr);
    int answers = 0;
    tabs = 0;
    for (int i = 0; i < count; i++) {
        tabs += std::string(nodes[i].role) == "tabs.tab";
        answers += nodes[i].kind == TARN_UI_PLATE && std::string(nodes[i].role) == "answer";
    }
    EXPECT_EQ(tabs, 0);
    EXPECT_GE(answers, 2);
    EXPECT_EQ(tarn_fe_list_tab_count(), 0);  // cleared after the draw
    e.page->asking = 0;
}

TEST(OptionDraw, PlainGeometryTwoLinesWhenNarrow) {
    draw_env e;
    std::string text = list_layout_text();
    // The 8 is the length of the text being replaced. If the fixture's layout lost that text, find
    // would return npos and replace would throw.
    text.replace(text.find("cell = 6"), 8, "cell = 20");
    e.file("data/layout/intl.bdat", text);
    tarn_lay_reset();
    tarn_option_layout wide, narrow;
    tarn_option_page_layout(4096, 1024, &wide);
    tarn_option_page_layout(320, 200, &narrow);
    EXPECT_FALSE(wide.two_line);
    EXPECT_EQ(wide.row_step, 12);
    ASSERT_TRUE(narrow.two_line);
    EXPECT_EQ(narrow.margin, 6);
    EXPECT_EQ(narrow.line, 10);
    EXPECT_EQ(narrow.mark_x, 6 + 12);
    EXPECT_EQ(narrow.value_x, 18 + 40);
    // The value starts at x 58 and leaves the margin of 6 free on the right: 256 pixels, or 12
    // whole cells of 20.
    EXPECT_EQ(narrow.value_cells, (320 - (6 + 18 + 40)) / 20);
    EXPECT_EQ(narrow.row_step, 20);
    EXPECT_EQ(narrow.first_row_y, 6 + 20);
    EXPECT_EQ(narrow.footer_y, 200 - (10 + 6));
    // Rows run from y 26 to one line of 10 above the footer at 184. That is 148 pixels, so 7 whole
    // rows of 20 fit.
    EXPECT_EQ(narrow.rows_per_page, (184 - 10 - 26) / 20);
}

// The art drawing reports 0 when it cannot draw, and the caller then uses the plain drawing in the
// same frame.
TEST(OptionDraw, PlainDrawingServesWhenTheLookCannot) {
    draw_env e;
    ASSERT_EQ(tarn_option_page_open(e.page.get(), "system", &e.mods, nullptr), 1);
    tarn_fe_art none{};
    tarn_content_get()->frontend.font_cells[2] = 8;  // the disc's tables, no font texture
    tarn_gfx_begin(e.g, 0);
    EXPECT_EQ(tarn_option_page_draw_art(e.page.get(), e.g, &none, 0), 0);
    tarn_option_page_draw(e.page.get(), e.g);
    tarn_gfx_end(e.g);
    int yellow = 0, grey = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++) yellow += e.at(x, y) == 0xFFFF00, grey += e.at(x, y) == 0x101010;
    EXPECT_GT(yellow, 20);  // the title
    // The frame has 512 x 256 = 131072 pixels and was begun in black, so this many grey ones mean
    // the plain drawing painted its own background over most of the screen.
    EXPECT_GT(grey, 100000);
}
