// Row styles through the tarn.ui functions: a fixture module draws rows, scrolling replays them
// without running Lua, false leaves a row to the built-in look, an erroring style is logged once
// and left alone until reset, the strict check catches a style that draws from a global, the
// row table's choices hold only the row's own, the error texts of the API, arguments that are
// not finite or too large, and --dump-api lists the 26 functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <lua.hpp>

#include "ui/fe_art.h"
#include "ui/hit_regions.h"
#include "ui/list_look.h"
#include "ui/ui_record.h"
#include "script/content_fixture.h"
#include "gfx/gfx.h"
#include "script/content_dir.h"
#include "script/host.h"
#include "script/script.h"
#include "script/layout.h"
#include "ui/styles.h"
#include "ui/menu_look.h"

namespace {

const char *fixture = R"(
local M = {gap = 3}
M.calls = 0
counter = 0
function M.units(t) return t.span > 300 and 2 or 1 end
function M.value(row)
  M.calls = M.calls + 1
  tarn.ui.text(row.label, row.x0, row.y, 2, row.selected and 0 or 1)
  tarn.ui.text(row.value, row.x1 - tarn.ui.width(row.value, 1), row.y + 2, 1, 1)
  tarn.ui.fill(row.x0, row.y + row.pitch - 1, row.x1 - row.x0, 1, 0x303030)
  tarn.ui.tap_row(row.x0, row.y, row.x1, row.y + row.pitch)
end
function M.button(row) return false end
function M.choices(row)
  tarn.ui.text(tostring(#row.choices) .. " " .. table.concat(row.choices, ","), row.x0, row.y, 1, 0)
end
function M.heading(row)
  counter = counter + 1
  tarn.ui.text(row.label, row.x0 + counter, row.y, 2, 0)
end
function M.slider(row) error("slider broke", 0) end
return M
)";

const char *probe = R"(
local M = {}
M.result = ""
M.run = nil
function M.value(row)
  local ok, err = pcall(M.run, row)
  M.result = ok and "ok" or tostring(err)
end
return M
)";

struct style_env {
    content_dirs d;
    tarn_gfx *g = tarn_gfx_create(512, 256);
    tarn_fe_art art{};
    std::vector<tarn_ui_node> nodes = std::vector<tarn_ui_node>(512);
    int count = 0;
    style_env() {
        d.engine_file("styles/fixture.lua", fixture);
        d.engine_file("styles/probe.lua", probe);
        d.engine_file("styles/broken.lua", "return 42\n");
        d.engine_file("styles/example.lua", tt::read_text(std::string(tt::source_dir()) + "/engine/scripts/styles/example.lua"));
        EXPECT_EQ(d.load(), 1);
        art.ascii.tex = 999;  // ready, with no glyphs: texts record their nodes and draw nothing
        tarn_style_reset();
        tarn_style_set_check(0);
        tarn_hit_begin();
    }
    ~style_env() {
        tarn_ui_record(nullptr, 0, nullptr);
        tarn_style_reset();
        tarn_style_set_check(-1);
        tarn_gfx_destroy(g);
    }
    // Draws one row through the style, recording its nodes afresh.
    int row(const char *style, const tarn_list_row &r, int index, int y) {
        tarn_ui_record(nodes.data(), 512, &count);
        tarn_list_draw_row d{&r, index, 24, 488, y, 20, 1, 100, 80, 60, 50, 96, 80, 0, 7};
        tarn_lst_begin(&art, g, nullptr, &d);
        int drew = tarn_style_row(style, &d);
        tarn_lst_end();
        tarn_ui_record(nullptr, 0, nullptr);
        return drew;
    }
    std::vector<tarn_ui_node> texts() const {
        std::vector<tarn_ui_node> out;
        for (int i = 0; i < count; i++)
            if (nodes[i].kind == TARN_UI_TEXT) out.push_back(nodes[i]);
        return out;
    }
    lua_State *L() const { return tarn_host_state(); }
    long module_calls(const char *module) {
        lua_getglobal(L(), "package");
        lua_getfield(L(), -1, "loaded");
        lua_getfield(L(), -1, module);
        lua_getfield(L(), -1, "calls");
        long n = static_cast<long>(lua_tointeger(L(), -1));
        lua_pop(L(), 4);
        return n;
    }
    // Runs code as the probe style's row body; its outcome ("ok" or the error text).
    std::string probe_run(const std::string &body) {
        EXPECT_TRUE(tarn_style_ready("probe"));
        std::string code = "package.loaded['styles.probe'].run = function(row) " + body + " end";
        EXPECT_TRUE(tarn_script_run_string(tarn_content_runtime(), code.c_str(), "=probe"));
        tarn_style_reset();
        tarn_list_row r{"P", "V", 1, 0, 0, nullptr};
        row("probe", r, 0, 40);
        lua_getglobal(L(), "package");
        lua_getfield(L(), -1, "loaded");
        lua_getfield(L(), -1, "styles.probe");
        lua_getfield(L(), -1, "result");
        std::string out = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "";
        lua_pop(L(), 4);
        return out;
    }
};

}  // namespace

TEST(Styles, FixtureDrawsAndScrollingReplaysWithoutLua) {
    style_env e;
    ASSERT_TRUE(tarn_style_ready("fixture"));
    int gap = 0;
    EXPECT_TRUE(tarn_style_gap("fixture", &gap));
    EXPECT_EQ(gap, 3);
    EXPECT_EQ(tarn_style_units("fixture", 464, 0, 0, 0, 0, 0), 2);
    EXPECT_EQ(tarn_style_units("fixture", 200, 0, 0, 0, 0, 0), 1);
    std::vector<tarn_list_row> rows;
    const char *labels[4] = {"ONE", "TWO", "THREE", "FOUR"};
    for (const char *l : labels) rows.push_back({l, "ON", 1, 0, 0, nullptr});
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(e.row("fixture", rows[i], i, 40 + 20 * i), 1);
        auto t = e.texts();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_STREQ(t[0].text, labels[i]);
        EXPECT_EQ(t[0].y0, 40 + 20 * i);
    }
    const long calls = e.module_calls("styles.fixture");
    EXPECT_EQ(calls, 4);
    // Scrolled up by 13: the same rows replay at their new places; no Lua runs.
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(e.row("fixture", rows[i], i, 27 + 20 * i), 1);
        auto t = e.texts();
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].y0, 27 + 20 * i);
        EXPECT_EQ(t[1].y0, 29 + 20 * i);
    }
    EXPECT_EQ(e.module_calls("styles.fixture"), calls);
    // A changed row runs its function again.
    rows[2].value = "OFF";
    e.row("fixture", rows[2], 2, 67);
    EXPECT_EQ(e.module_calls("styles.fixture"), calls + 1);
    // The style tapped its own row: one list region, under the point.
    tarn_hit_begin();
    int kind = 0, index = 0;
    EXPECT_TRUE(tarn_hit_find(100, 70, &kind, &index));
    EXPECT_EQ(kind, TARN_HIT_LIST);
    EXPECT_EQ(index, 2);
}

TEST(Styles, FalseLeavesTheBuiltInRow) {
    style_env e;
    tarn_list_row button{"PLAY", nullptr, 1, 0, 0, nullptr};
    EXPECT_EQ(e.row("fixture", button, 0, 40), 0);
    EXPECT_TRUE(e.texts().empty());
    EXPECT_EQ(e.row("fixture", button, 0, 40), 0);  // replayed as not drawn
}

TEST(Styles, FailingStyleLoggedOnceAndLeftAloneUntilReset) {
    style_env e;
    tarn_list_widget slider{};
    slider.kind = TARN_LW_SLIDER;
    tarn_list_row r{"VOLUME", "5", 1, 0, 0, &slider};
    const uint32_t before = tarn_log_count();
    EXPECT_EQ(e.row("fixture", r, 0, 40), 0);
    EXPECT_TRUE(logged("styles/fixture.lua: slider broke"));
    EXPECT_EQ(tarn_log_count(), before + 1);
    EXPECT_FALSE(tarn_style_ready("fixture"));
    tarn_list_row value{"A", "B", 1, 0, 0, nullptr};
    EXPECT_EQ(e.row("fixture", value, 1, 60), 0);
    EXPECT_EQ(tarn_log_count(), before + 1);
    tarn_style_reset();
    EXPECT_EQ(e.row("fixture", value, 1, 60), 1);
    // A module that returns no table.
    EXPECT_FALSE(tarn_style_ready("broken"));
    EXPECT_TRUE(logged("styles/broken.lua: the module must return a table"));
    // The failure belongs to the state it happened in: the content loaded again with the module
    // mended has a new state (which may stand at the old one's address), and the style works
    // there without a reset.
    e.d.engine_file("styles/broken.lua", "return {}\n");
    ASSERT_EQ(e.d.load(), 1);
    EXPECT_TRUE(tarn_style_ready("broken"));
}

TEST(Styles, StrictCheckCatchesAStyleDrawingFromAGlobal) {
    style_env e;
    tarn_style_set_check(1);
    tarn_list_row heading{"SOUND", nullptr, 1, 1, 0, nullptr};
    EXPECT_EQ(e.row("fixture", heading, 0, 40), 1);
    EXPECT_EQ(e.row("fixture", heading, 0, 40), 0);
    EXPECT_TRUE(logged("styles/fixture.lua: heading drew a row differently for the same row and the same answers"));
    // An honest style passes the check on later frames.
    tarn_style_reset();
    tarn_list_row value{"A", "B", 1, 0, 0, nullptr};
    EXPECT_EQ(e.row("fixture", value, 1, 40), 1);
    EXPECT_EQ(e.row("fixture", value, 1, 50), 1);
    EXPECT_EQ(e.texts()[0].y0, 50);
}

TEST(Styles, RowTableHoldsOnlyTheRowsOwnChoices) {
    style_env e;
    static const char five[5][16] = {"A", "B", "C", "D", "E"}, two[2][16] = {"X", "Y"};
    tarn_list_widget w5{}, w2{};
    w5.kind = w2.kind = TARN_LW_CHOICES;
    w5.choices = five;
    w5.count = 5;
    w2.choices = two;
    w2.count = 2;
    tarn_list_row r5{"FIVE", "A", 1, 0, 0, &w5}, r2{"TWO", "X", 1, 0, 0, &w2};
    e.row("fixture", r5, 0, 40);
    ASSERT_EQ(e.texts().size(), 1u);
    EXPECT_STREQ(e.texts()[0].text, "5 A,B,C,D,E");
    e.row("fixture", r2, 1, 60);
    ASSERT_EQ(e.texts().size(), 1u);
    EXPECT_STREQ(e.texts()[0].text, "2 X,Y");
}

TEST(Styles, ApiErrorsAndNumbers) {
    style_env e;
    struct api_case {
        const char *body, *want;
    } cases[] = {
        {"tarn.ui.look('x', 41)", "too many numbers"},
        {"local a, b, c = tarn.ui.look('nothing', 3); assert(a == 0 and b == 0 and c == 0)", "ok"},
        {"tarn.ui.text('A', 0, 0, 4)", "a font is 0 to 3"},
        {"tarn.ui.open({dir = 'diagonal'})", "ui box: dir = diagonal is not one of its names"},
        {"tarn.ui.open({dir = 3})", "ui box: dir = number is not one of its names"},
        {"tarn.ui.open({wide = 3})", "ui box: no field wide"},
        {"tarn.ui.open({[1] = 3})", "ui box: no field that is not a name"},
        {"tarn.ui.open({w = 2.5})", "ui box: w is not a whole number"},
        {"tarn.ui.open({pad = {1, 2.5}})", "ui box: pad is not a whole number"},
        {"tarn.ui.box(0)", "no such box laid out"},
        {"tarn.ui.close()", "no box open"},
        {"tarn.ui.open({dir = 'row'}); tarn.ui.layout(0, 0, 10, 10)", "a box is still open"},
        {"for i = 1, 65 do tarn.ui.leaf({}) end", "ui.open: more than 64 boxes"},
        {"local i = tarn.ui.open({dir = 'row', pad = 2}); tarn.ui.leaf({width = 'fixed', w = 10, h = 4}); tarn.ui.close();"
         "assert(tarn.ui.layout(5, 6, 100, 20)); local x, y, w, h = tarn.ui.box(1); assert(x == 7 and y == 8 and w == 10, x .. ',' .. y)",
         "ok"},
        {"assert(tarn.ui.icon('confirm', 0, 0, false) >= 0)", "ok"},
        {"tarn.ui.icon('jump', 0, 0)", "\"confirm\" or \"stop\""},
        // NaN becomes 0, a huge number the largest integer: neither is undefined.
        {"assert(tarn.ui.fit('WORD', 0/0, 2) == '')", "ok"},
        {"assert(tarn.ui.fit('WORD', 1e300, 2) == 'WORD')", "ok"},
        {"tarn.ui.look('x', 0/0)", "too many numbers"},
        {"tarn.ui.look('x', -1e300)", "too many numbers"},
    };
    for (const api_case &c : cases) {
        SCOPED_TRACE(c.body);
        std::string got = e.probe_run(c.body);
        EXPECT_NE(got.find(c.want), std::string::npos) << got;
    }
    // Outside a style's row function.
    EXPECT_FALSE(tarn_script_run_string(tarn_content_runtime(), "tarn.ui.fill(0, 0, 1, 1, 0)", "=outside"));
    EXPECT_NE(std::string(tarn_script_error(tarn_content_runtime())).find("tarn.ui draws in a style's functions alone"),
              std::string::npos);
}

TEST(Styles, ShippedExampleDrawsEveryRowKind) {
    style_env e;
    ASSERT_TRUE(tarn_style_ready("example"));
    tarn_list_widget slider{};
    slider.kind = TARN_LW_SLIDER;
    slider.permille = 500;
    const tarn_list_row rows[3] = {{"SOUND", nullptr, 1, 1, 0, nullptr}, {"MUSIC", "5", 1, 0, 0, &slider},
                                   {"VOICES", "ON", 1, 0, 0, nullptr}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e.row("example", rows[i], i, 40 + 20 * i), 1);
        EXPECT_FALSE(e.texts().empty());
    }
    tarn_list_widget pick{};
    pick.kind = TARN_LW_PICK;
    const tarn_list_row picture{"SONG", "ONE", 1, 0, 0, &pick};
    EXPECT_EQ(e.row("example", picture, 3, 100), 0);
}

TEST(Styles, ListLookDrawsStyledRowsAndReplaysThemWhenScrolled) {
    style_env e;
    e.d.engine_file("data/layout/intl.bdat",
                    "[bar]\nh = 20\n[list]\nx = 24 488 8\ntop = 44 30\nbottom = 4 2 0\npitch_min = 14 14\n"
                    "pitch = 20 20\nrows_max = 15\nline = 14\nview = 38\nscroll = 14 4 40 14 72 16\n");
    e.d.engine_file("data/layout/ja.bdat", "");
    tarn_lay_reset();
    std::vector<std::string> labels;
    std::vector<tarn_list_row> rows;
    for (int i = 0; i < 30; i++) labels.push_back("ROW " + std::to_string(i));
    for (int i = 0; i < 30; i++) rows.push_back({labels[i].c_str(), "ON", 1, 0, 0, nullptr});
    tarn_menu_look look{};
    snprintf(look.style, sizeof look.style, "fixture");
    auto frame = [&](int tick, int cursor) {
        tarn_ui_record(e.nodes.data(), 512, &e.count);
        tarn_gfx_begin(e.g, 0);
        const int r = tarn_fe_draw_list_look(&e.art, e.g, tick, "STYLED", &look, rows.data(), 30, cursor, 0);
        tarn_gfx_end(e.g);
        tarn_ui_record(nullptr, 0, nullptr);
        tarn_hit_begin();
        return r;
    };
    tarn_fe_list_view_reset();
    ASSERT_EQ(frame(0, 0), 1);
    const long first = e.module_calls("styles.fixture");
    EXPECT_GT(first, 3);
    // Two-line rows (the style's units for a span above 300) at the layout's pitch, 186 / 13 = 14
    // for the rows that fit, with the style's gap of 3 added.
    std::vector<int> ys;
    for (const tarn_ui_node &n : e.texts())
        if (n.kind == TARN_UI_TEXT && n.row >= 0 && n.row <= 1 && n.b >= 0 && n.a == 2) ys.push_back(n.y0);
    ASSERT_GE(ys.size(), 2u);
    EXPECT_EQ(ys[1] - ys[0], 2 * (14 + 3));
    ASSERT_EQ(frame(0, 0), 1);
    EXPECT_EQ(e.module_calls("styles.fixture"), first);  // the same frame again: replayed
    // Scrolling to the end moves rows; rows that were drawn before are replayed at their new y.
    const long before = e.module_calls("styles.fixture");
    for (int t = 1; t < 60; t++) frame(t, 29);
    const long scrolled = e.module_calls("styles.fixture") - before;
    EXPECT_LT(scrolled, 30 * 2) << scrolled;  // far fewer calls than rows drawn over 59 frames
    EXPECT_GT(scrolled, 0) << scrolled;       // rows scrolled into view for the first time run
    tarn_fe_list_view_reset();
}

TEST(Styles, DumpApiListsTheUiFunctions) {
    tt::temp_dir home;
    tt::run_result r = tt::run_program({"--dump-api"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    int n = 0;
    for (size_t at = 0; (at = r.out.find("tarn.ui.", at)) != std::string::npos; at++)
        if (at == 0 || r.out[at - 1] == '\n') n++;
    EXPECT_EQ(n, 26);
}
