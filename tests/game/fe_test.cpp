// The front end's state machines ticked without a window: scripted presses on both pads, a fake
// menu source, fixture layout numbers and a small content record.
#include "game/fe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/edition.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "game/records.h"
#include "script/content.h"
#include "script/engine_tree.h"
#include "writers/battle_rules.h"

namespace {

const char *layout = R"(
[menu_intro]
header = 96 -160
rows = -320 -300 -400
amp = 16
[menu]
rows_end = 0
[select_intro]
band = 512
start = 0 -40 448 -40 0 296
amp = 12
noise = 64 448 384 512
tube = 120 128
[select]
body_h = 176
body_top = 40
fill_h = 176
rows_shown = 3
row_pitch = 24
[vs_intro]
start = 80 -200 712 712 -400 912
amp = 12
snap = 40
leave = -100 -300 812 812
cells_leave = -80 -400 912
[versus]
cell_x = 32 64
names_x = 48 320
stage = 256 176
)";

// The fake menu source's lists, by name.
std::map<std::string, std::vector<tarn_menu_row>> lists;
int source_calls;
uint8_t last_flags[2];

int fake_source(void *, const char *name, const uint8_t *flags, tarn_menu_row *rows, int capacity, char *title) {
    source_calls++;
    last_flags[0] = flags[0];
    last_flags[1] = flags[1];
    auto it = lists.find(name);
    if (it == lists.end()) return -1;
    int n = 0;
    for (const tarn_menu_row &r : it->second) {
        if (flags[0] == 0 && r.label[0] == '2') continue;  // a row shown only with two pads
        if (n < capacity) rows[n++] = r;
    }
    std::snprintf(title, 28, "%s", name);
    return n;
}

tarn_menu_row row(int action, int available, const char *target = "", const char *label = "") {
    tarn_menu_row r = {};
    r.action = static_cast<uint8_t>(action);
    r.available = static_cast<uint8_t>(available);
    std::snprintf(r.target, sizeof r.target, "%s", target);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    r.section = -1;
    return r;
}

// An engine tree with the fixture layout, an optional select order, and `dancers` dancers D0.. with
// their home stages 0.. coded alike; edit changes the content before it is committed.
struct fe_env : engine_tree {
    explicit fe_env(int dancers = 6, const std::string &order = "", const std::function<void(tarn_content &)> &edit = {}) {
        file("data/layout/intl.bdat", layout);
        if (!order.empty()) file("data/select_order.bdat", order);
        reset();
        tarn_region_set(TARN_REGION_PAL);
        tarn_fe_set_title_fade_out(0);
        tarn_fe_set_menu_source(fake_source, nullptr);
        lists.clear();
        tw::commit_content(dancers, [&](tarn_content &c) {
            c.stage_count = dancers < 21 ? dancers : 21;
            for (int i = 0; i < c.stage_count; i++) {
                std::snprintf(c.stages[i].code, sizeof c.stages[i].code, "D%d", i);
                c.stages[i].id = i;
                c.stages[i].base = i;
                c.stages[i].needs_clear = -1;
            }
            for (int i = 0; i < dancers && i < c.stage_count; i++) c.characters[i].home_stage = i;
            if (edit) edit(c);
        });
        tarn_records_init(&records);
    }
    ~fe_env() {
        tarn_fe_set_menu_source(nullptr, nullptr);
        tarn_fe_set_title_fade_out(0);
        tw::unload_content();
    }
    tarn_records records;
};

// Ticks with no presses until the predicate holds; the ticks taken, -1 when it never did.
template <class F>
int tick_until(tarn_fe *fe, F done, int limit = 2000) {
    for (int t = 1; t <= limit; t++) {
        tarn_fe_tick(fe, 0);
        if (done()) return t;
    }
    return -1;
}

void menu_idle(tarn_fe *fe) {
    tarn_fe_open_menu(fe);
    ASSERT_GT(tick_until(fe, [&] { return fe->menu_intro.state == 4; }), 0);
}

[[maybe_unused]] void select_idle(tarn_fe *fe) {
    ASSERT_GT(tick_until(fe, [&] { return fe->sel_intro.state == 4; }), 0);
    tarn_fe_tick(fe, 0);  // the first tick that takes input
}

[[maybe_unused]] void versus_idle(tarn_fe *fe) {
    tarn_fe_open_versus(fe);
    ASSERT_GT(tick_until(fe, [&] { return fe->vs_intro.state == 5; }), 0);
    tarn_fe_tick2(fe, 0, 0);
}

}  // namespace

// ---- title

TEST(FrontEndTitle, ConfirmOpensTheMenuAtOnceOrAfterTheFade) {
    fe_env env;
    lists["main"] = {row(9, 1)};
    for (uint32_t press : {0x100u, 0x8u}) {
        tarn_fe fe;
        tarn_fe_init(&fe, &env.records, 0);
        EXPECT_EQ(tarn_fe_tick(&fe, press), 0);
        EXPECT_EQ(fe.mode, 1);
        EXPECT_EQ(fe.cue, 36);
        EXPECT_EQ(fe.select_sound, 0);
        EXPECT_STREQ(fe.list_name, "main");
        EXPECT_EQ(fe.mode_ticks, 0u);
    }

    tarn_fe_set_title_fade_out(1);
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    ASSERT_EQ(tick_until(&fe, [&] { return fe.title_fade == 1024; }), 32);
    tarn_fe_tick(&fe, 0x100);
    EXPECT_EQ(fe.cue, 36);
    EXPECT_EQ(fe.mode, 0);
    int t = tick_until(&fe, [&] { return fe.mode == 1; });
    EXPECT_EQ(t, 16);
    EXPECT_EQ(fe.cue, 0);  // the fade-out's end plays nothing more
}

TEST(FrontEndTitle, AttractAfterIdleAndTheBlinkByRegion) {
    fe_env env;
    struct {
        tarn_region region;
        int attract_tick, blink;
    } cases[] = {{TARN_REGION_PAL, 1500, 26}, {TARN_REGION_NTSC, 1800, 32}};
    for (const auto &c : cases) {
        tarn_region_set(c.region);
        tarn_fe fe;
        tarn_fe_init(&fe, &env.records, 0);
        int first_toggle = tick_until(&fe, [&] { return fe.title_blink == 0; });
        EXPECT_EQ(first_toggle, 32 + c.blink) << c.region;  // fade-in of 32 ticks, then the count
        EXPECT_EQ(tick_until(&fe, [&] { return fe.title_blink == 1; }), c.blink);
        int at = tick_until(&fe, [&] { return fe.attract != 0; });
        EXPECT_EQ(at + first_toggle + c.blink, c.attract_tick) << c.region;
        EXPECT_EQ(fe.mode_ticks, 0u);
        EXPECT_EQ(fe.title_fade, 0);
        EXPECT_EQ(fe.mode, 0);
    }
    tarn_region_set(TARN_REGION_PAL);
}

// ---- menus

TEST(FrontEndMenu, CursorMovesWrapAndSkipUnavailableRows) {
    fe_env env;
    lists["main"] = {row(9, 0), row(9, 1), row(2, 0), row(9, 0), row(13, 1), row(9, 0)};
    lists["none"] = {row(9, 0), row(9, 0)};
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    menu_idle(&fe);
    EXPECT_EQ(fe.cursor, 1);
    // Down: onto the unavailable versus row (it holds the cursor), then past row 3 to 4, then wraps.
    int expect[] = {2, 4, 1, 2};
    for (int e : expect) {
        tarn_fe_tick(&fe, 0x20);
        EXPECT_EQ(fe.cursor, e);
        EXPECT_EQ(fe.cue, 257);
        EXPECT_EQ(fe.select_sound, 1);
    }
    tarn_fe_tick(&fe, 0x10);
    EXPECT_EQ(fe.cursor, 1);
    tarn_fe_tick(&fe, 0x10);
    EXPECT_EQ(fe.cursor, 4);

    // A pointer on an unavailable row that is no versus row leaves the cursor.
    fe.hover = 3;
    tarn_fe_tick(&fe, 0);
    EXPECT_EQ(fe.cursor, 4);
    fe.hover = 2;
    tarn_fe_tick(&fe, 0);
    EXPECT_EQ(fe.cursor, 2);

    // A held direction repeats at the menu pace.
    fe.held[0] = 0x20;
    tarn_fe_tick(&fe, 0x20);
    int moves = 0;
    for (int t = 0; t < 27; t++) {
        int c = fe.cursor;
        tarn_fe_tick(&fe, 0);
        moves += fe.cursor != c;
    }
    EXPECT_EQ(moves, 2);
    fe.held[0] = 0;

    // A list with no selectable row keeps row 0 whatever the direction.
    tarn_fe_perform(&fe, 5, "none");
    EXPECT_EQ(fe.cursor, 0);
    tarn_fe_tick(&fe, 0x20);
    EXPECT_EQ(fe.cursor, 0);
    tarn_fe_tick(&fe, 0x10);
    EXPECT_EQ(fe.cursor, 0);
    EXPECT_EQ(fe.cue, 0);
}

TEST(FrontEndMenu, ConfirmRunsTheRowActions) {
    fe_env env;
    lists["main"] = {row(2, 0), row(7, 1), row(12, 1, "extras"), row(12, 1), row(11, 1, "scripts"),
                     row(14, 1), row(6, 1), row(99, 1)};
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    menu_idle(&fe);
    ASSERT_EQ(fe.cursor, 0);
    // The unavailable versus row is refused with cue 31 and runs nothing.
    EXPECT_EQ(tarn_fe_tick(&fe, 0x100), 0);
    EXPECT_EQ(fe.refused, 1);
    EXPECT_EQ(fe.cue, 31);
    EXPECT_EQ(fe.menu_intro.state, 4);

    struct {
        int cursor, result, cue;
        const char *page;
    } cases[] = {
        {1, TARN_FE_PAGE, 256, "sound"}, {2, TARN_FE_PAGE, 256, "extras"}, {3, 0, 0, nullptr},
        {4, TARN_FE_SCRIPT, 0, nullptr}, {5, TARN_FE_MANUAL, 256, nullptr}, {6, 0, 0, nullptr},
        {7, 0, 0, nullptr},
    };
    for (const auto &c : cases) {
        fe.cursor = c.cursor;
        std::memset(fe.page_name, 0, sizeof fe.page_name);
        EXPECT_EQ(tarn_fe_tick(&fe, 0x100), c.result) << c.cursor;
        EXPECT_EQ(fe.cue, c.cue) << c.cursor;
        if (c.page) {
            EXPECT_STREQ(fe.page_name, c.page);
        }
    }
    fe.cursor = 4;
    tarn_fe_tick(&fe, 0x100);
    ASSERT_NE(tarn_fe_script_row(&fe), nullptr);
    EXPECT_STREQ(tarn_fe_script_row(&fe)->target, "scripts");
    // The screen flow hands a script's answer back; a script answer of 11 and other modes are refused.
    EXPECT_EQ(tarn_fe_perform(&fe, 9, ""), TARN_FE_SAVES);
    EXPECT_EQ(tarn_fe_perform(&fe, 11, ""), 0);
    EXPECT_EQ(tarn_fe_perform(&fe, 10, ""), TARN_FE_SYSTEM);
    EXPECT_EQ(tarn_fe_perform(&fe, 13, ""), TARN_FE_CONTROLS);
    fe.mode = 2;
    EXPECT_EQ(tarn_fe_perform(&fe, 9, ""), 0);
}

TEST(FrontEndMenu, EmptySlotOrderGivesNoDancersAndNoCue) {
    fe_env env(0);
    lists["main"] = {row(1, 1), row(2, 1)};
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    menu_idle(&fe);
    for (int c = 0; c < 2; c++) {
        fe.cursor = c;
        fe.no_dancers = 0;
        tarn_fe_tick(&fe, 0x100);
        EXPECT_EQ(fe.no_dancers, 1);
        EXPECT_EQ(fe.cue, 0);
        EXPECT_EQ(fe.menu_intro.state, 4);
        EXPECT_EQ(fe.pending_select, 0);
    }
}

TEST(FrontEndMenu, NestedListsBackAndTheSeventh) {
    fe_env env;
    lists["main"] = {row(9, 0), row(5, 1, "l1")};
    for (int i = 1; i <= 7; i++) {
        std::string next = "l" + std::to_string(i + 1);
        lists["l" + std::to_string(i)] = {row(5, 1, next.c_str()), row(6, 1)};
    }
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    menu_idle(&fe);
    // Back at depth 0 does nothing.
    tarn_fe_tick(&fe, 0x2);
    EXPECT_STREQ(fe.list_name, "main");
    EXPECT_EQ(fe.cue, 0);
    tarn_fe_tick(&fe, 0x100);
    EXPECT_STREQ(fe.list_name, "l1");
    EXPECT_EQ(fe.depth, 1);
    EXPECT_EQ(fe.cue, 256);
    EXPECT_EQ(fe.select_sound, 1);
    for (int i = 2; i <= 7; i++) tarn_fe_tick(&fe, 0x100);
    EXPECT_STREQ(fe.list_name, "l7");  // the seventh list loads without being pushed
    EXPECT_EQ(fe.depth, 6);
    tarn_fe_tick(&fe, 0x2);
    EXPECT_STREQ(fe.list_name, "l5");  // backing out skips the seventh
    EXPECT_EQ(fe.cue, 31);
    EXPECT_EQ(fe.depth, 5);
    for (int i = 0; i < 5; i++) tarn_fe_tick(&fe, 0x2);
    EXPECT_STREQ(fe.list_name, "main");
    EXPECT_EQ(fe.cursor, 1);  // the stacked cursor comes back
    EXPECT_EQ(fe.depth, 0);
    // Back through a back row works the same.
    fe.cursor = 1;
    tarn_fe_tick(&fe, 0x100);
    fe.cursor = 1;
    tarn_fe_tick(&fe, 0x100);
    EXPECT_STREQ(fe.list_name, "main");
    EXPECT_EQ(fe.cue, 31);
}

TEST(FrontEndMenu, TwoPadsReloadKeepsTheCursorAndPassesTheFlags) {
    fe_env env;
    lists["main"] = {row(9, 1), row(9, 1, "", "2p"), row(9, 1), row(9, 1)};
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 1);
    menu_idle(&fe);
    EXPECT_EQ(last_flags[0], 1);
    EXPECT_EQ(last_flags[1], 0);
    fe.cursor = 2;
    int calls = source_calls;
    tarn_fe_set_two_pads(&fe, 1);
    EXPECT_EQ(source_calls, calls);  // no change, no reload
    tarn_fe_set_two_pads(&fe, 0);
    EXPECT_EQ(fe.row_count, 3);
    EXPECT_EQ(fe.cursor, 2);
    EXPECT_EQ(last_flags[0], 0);
    fe.cursor = 0;
    tarn_fe_set_two_pads(&fe, 1);
    EXPECT_EQ(fe.row_count, 4);
    EXPECT_EQ(fe.cursor, 0);
    // The any-cleared flag follows the records.
    env.records.cleared[3] = 1;
    EXPECT_TRUE(tarn_fe_menu_has_rows(&fe, "main"));
    EXPECT_EQ(last_flags[1], 1);
    EXPECT_FALSE(tarn_fe_menu_has_rows(&fe, "missing"));
}

TEST(FrontEndMenu, ModeRowOutroHandsOverEightyTwoTicksAfterRowsLeave) {
    fe_env env;
    lists["main"] = {row(1, 1), row(2, 1), row(3, 1), row(4, 1)};
    struct {
        int cursor, mode, select_mode;
    } cases[] = {{0, 2, 1}, {1, 3, 1}, {2, 2, 3}, {3, 2, 4}};
    for (const auto &c : cases) {
        tarn_fe fe;
        tarn_fe_init(&fe, &env.records, 0);
        env.records.cleared[0] = 1;
        menu_idle(&fe);
        fe.cursor = c.cursor;
        tarn_fe_tick(&fe, 0x100);
        EXPECT_EQ(fe.cue, 256);
        EXPECT_EQ(fe.menu_intro.state, 5);
        int waited = tick_until(&fe, [&] { return fe.menu_intro.state == 6; });
        EXPECT_GE(waited, 49);
        EXPECT_EQ(fe.music_fade, 80);
        int t = tick_until(&fe, [&] { return fe.mode != 1; });
        EXPECT_EQ(t, 82) << c.cursor;
        EXPECT_EQ(fe.mode, c.mode);
        if (c.mode == 2) {
            EXPECT_EQ(fe.select_mode, c.select_mode);
        }
        EXPECT_EQ(fe.pending_select, 0);
    }
}

TEST(FrontEndMenu, SongEndReturnsToTheTitle) {
    fe_env env;
    lists["main"] = {row(9, 1)};
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    menu_idle(&fe);
    tarn_fe_select_song_ended(&fe);
    EXPECT_EQ(fe.music_fade, 80);
    EXPECT_EQ(tick_until(&fe, [&] { return fe.mode == 0; }), 82);
    EXPECT_EQ(fe.title_blink, 1);
    EXPECT_EQ(fe.menu_to_title, 0);
}
