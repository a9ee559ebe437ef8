// The front end's state machines ticked without a window: scripted presses on both pads, a fake
// menu source, fixture layout numbers and a small content record.
#include "game/fe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "format/asset_lang.h"
#include "format/xa.h"
#include "game/edition.h"
#include "game/fe_select.h"
#include "game/fe_versus.h"
#include "game/records.h"
#include "script/content.h"
#include "script/engine_tree.h"
#include "support/test_support.h"
#include "writers/battle_rules.h"

namespace {

// The expected values in the tests below are worked out from these numbers, so a change here means
// changing those too. For example, cell_x = 32 64 puts versus cell k at 32 + 64 x (k % 7) once the
// intro has settled. ShakesEndWithAmplitudesThatAreNoMultipleOfFour also searches this text for
// the exact spellings "amp = 16" and "amp = 12", the latter twice.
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
// Nothing resets this count between tests, so a test takes a copy first and compares against that
// copy. last_flags likewise keeps whatever the latest load passed in.
int source_calls;
uint8_t last_flags[2];

// Answers a load from lists by name: -1 for a name that is not there, otherwise the number of rows
// stored. It records the two flags before the lookup, so a failed load still shows what it was
// asked with. In the tests flags[0] follows the two-pads setting and flags[1] becomes 1 once the
// records hold a cleared entry.
int fake_source(void *, const char *name, const uint8_t *flags, tarn_menu_row *rows, int capacity, char *title) {
    source_calls++;
    last_flags[0] = flags[0];
    last_flags[1] = flags[1];
    auto it = lists.find(name);
    if (it == lists.end()) return -1;
    int n = 0;
    for (const tarn_menu_row &r : it->second) {
        if (flags[0] == 0 && r.label[0] == '2') continue;  // a row shown only with two pads
        // Rows past the caller's capacity are dropped and not counted, so the return value is the
        // number of rows really written.
        if (n < capacity) rows[n++] = r;
    }
    std::snprintf(title, 28, "%s", name);
    return n;
}

// Builds a row from zeroed memory, so fields not set here are 0. Target and label are cut to their
// arrays and always end in a null byte. A label starting with '2' has a meaning to fake_source,
// which hides that row when only one pad is reported.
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
    // The files are written before reset(), the same order a test must follow when it swaps the
    // layout later. The lists are emptied here and not in the destructor, so a test fills them
    // after building its fe_env. An empty order string writes no select_order file at all.
    explicit fe_env(int dancers = 6, const std::string &order = "", const std::function<void(tarn_content &)> &edit = {}) {
        file("data/layout/intl.bdat", layout);
        if (!order.empty()) file("data/select_order.bdat", order);
        reset();
        tarn_region_set(TARN_REGION_PAL);
        tarn_fe_set_title_fade_out(0);
        tarn_fe_set_menu_source(fake_source, nullptr);
        lists.clear();
        // The callback gives default stages and home stages first and runs edit last, so edit can
        // override any of them, including stage_count.
        tw::commit_content(dancers, [&](tarn_content &c) {
            // Stages stop at 21 however many dancers are asked for, and the home_stage loop below
            // stops with them. With 6 dancers there are 6 stages, D0 to D5.
            c.stage_count = dancers < 21 ? dancers : 21;
            for (int i = 0; i < c.stage_count; i++) {
                std::snprintf(c.stages[i].code, sizeof c.stages[i].code, "D%d", i);
                c.stages[i].id = i;
                c.stages[i].base = i;
                // -1 leaves the stage open. Tests lock one by writing 0, which ties it to a clear
                // of entry 0.
                c.stages[i].needs_clear = -1;
            }
            for (int i = 0; i < dancers && i < c.stage_count; i++) c.characters[i].home_stage = i;
            if (edit) edit(c);
        });
        tarn_records_init(&records);
    }
    // The menu source, the title fade setting and the content are global, so they are put back for
    // the next test. A tarn_fe is initialised with a pointer to records, so the fe_env has to
    // outlive each tarn_fe built on it.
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
    // The tick comes before the check, so a condition that already holds still costs one tick and
    // returns 1. The result counts the tick that made the condition true. No new presses are
    // passed, but whatever the test left in fe->held still applies.
    for (int t = 1; t <= limit; t++) {
        tarn_fe_tick(fe, 0);
        if (done()) return t;
    }
    return -1;
}

// Opens the menu and waits for intro state 4, where it accepts input. The helper returns void
// because the ASSERT macros need that, and a failed ASSERT leaves only the helper, not the test
// that called it. The list "main" should be filled beforehand, since opening the menu loads it.
void menu_idle(tarn_fe *fe) {
    tarn_fe_open_menu(fe);
    ASSERT_GT(tick_until(fe, [&] { return fe->menu_intro.state == 4; }), 0);
}

// Unlike menu_idle and versus_idle this does not open the screen; the caller has to enter the
// select first, because the select mode differs from test to test.
void select_idle(tarn_fe *fe) {
    ASSERT_GT(tick_until(fe, [&] { return fe->sel_intro.state == 4; }), 0);
    tarn_fe_tick(fe, 0);  // the first tick that takes input
}

// The versus intro is idle at state 5, not 4. The extra tick after it mirrors select_idle, so the
// next tick a test sends can carry a press.
void versus_idle(tarn_fe *fe) {
    tarn_fe_open_versus(fe);
    ASSERT_GT(tick_until(fe, [&] { return fe->vs_intro.state == 5; }), 0);
    tarn_fe_tick2(fe, 0, 0);
}

}  // namespace

// ---- title

TEST(FrontEndTitle, ConfirmOpensTheMenuAtOnceOrAfterTheFade) {
    fe_env env;
    lists["main"] = {row(9, 1)};
    // Both bits confirm on the title. With the fade-out switched off, the mode changes within the
    // same tick as the press, and the "main" list is already loaded when the tick returns.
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
    // The confirm is sent only after the fade-in has finished: title_fade climbs to 1024 in 32
    // ticks.
    ASSERT_EQ(tick_until(&fe, [&] { return fe.title_fade == 1024; }), 32);
    tarn_fe_tick(&fe, 0x100);
    EXPECT_EQ(fe.cue, 36);
    EXPECT_EQ(fe.mode, 0);
    // The press itself gives cue 36 but leaves the mode at 0. The menu then opens 16 ticks later,
    // half the length of the fade-in.
    int t = tick_until(&fe, [&] { return fe.mode == 1; });
    EXPECT_EQ(t, 16);
    EXPECT_EQ(fe.cue, 0);  // the fade-out's end plays nothing more
}

TEST(FrontEndTitle, AttractAfterIdleAndTheBlinkByRegion) {
    fe_env env;
    struct {
        tarn_region region;
        // The attract counts are 30 seconds at each region's field rate: 1500 / 50 for PAL and
        // 1800 / 60 for NTSC. The blink period changes with the region too.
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
        // tick_until restarts its count on each call, so the three waits are added up. For PAL
        // that is 58 ticks to the first toggle (32 + 26), 26 to the second and 1416 more, which
        // makes 1500.
        EXPECT_EQ(at + first_toggle + c.blink, c.attract_tick) << c.region;
        EXPECT_EQ(fe.mode_ticks, 0u);
        EXPECT_EQ(fe.title_fade, 0);
        EXPECT_EQ(fe.mode, 0);
    }
    // The region is global state, so it is put back after the NTSC case.
    tarn_region_set(TARN_REGION_PAL);
}

// ---- menus

TEST(FrontEndMenu, CursorMovesWrapAndSkipUnavailableRows) {
    fe_env env;
    // Rows 1 and 4 are available and row 2 is an unavailable versus row, so the cursor can stop at
    // 1, 2 and 4. Opening the list puts it on 1, the first of these.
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
    // Up runs the same path backwards: from 2 to 1, then past unavailable row 0, round the end and
    // past row 5 to 4.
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
    // Row 0 is an unavailable versus row, the one kind that can hold the cursor without being
    // available. The two rows of action 12 differ only in their target: with "extras" it opens
    // that page, with an empty target it does nothing. Action 6 is back, which has nowhere to go
    // at depth 0, and 99 is an action with no meaning.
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
        // Writing the cursor directly puts each row under confirm without the moves and their cues
        // in between.
        fe.cursor = c.cursor;
        // Cleared each round, so a page name left by an earlier case cannot satisfy a later one.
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
    // Actions are carried out in the menu alone: action 9 gave TARN_FE_SAVES a few lines above and
    // gives 0 in mode 2.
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
        // Row 0 leads to the dancer select and row 1 to the versus screen. Both must stop at the
        // no_dancers flag and leave the menu idle at state 4, since neither screen has anyone to
        // show. The flag is cleared before each press so that each row has to set it itself.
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
    // Row 0 is unavailable, so the cursor rests on row 1. That makes the cursor restored at the
    // end tell apart from a plain reset to 0.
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
    // The stack has room for six lists. Opening l1 stores main, and so on until l6 is showing with
    // main and l1 to l5 stored, depth 6. Opening l7 finds no room for l6, so the next back takes
    // l5 from the top.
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
    // A baseline for the count, so that setting two pads to the value it already has can be shown
    // to cause no load.
    int calls = source_calls;
    tarn_fe_set_two_pads(&fe, 1);
    EXPECT_EQ(source_calls, calls);  // no change, no reload
    // Row "2p" disappears, which leaves three rows. The cursor keeps its index, 2, and that is now
    // the last row.
    tarn_fe_set_two_pads(&fe, 0);
    EXPECT_EQ(fe.row_count, 3);
    EXPECT_EQ(fe.cursor, 2);
    EXPECT_EQ(last_flags[0], 0);
    fe.cursor = 0;
    tarn_fe_set_two_pads(&fe, 1);
    EXPECT_EQ(fe.row_count, 4);
    EXPECT_EQ(fe.cursor, 0);
    // The any-cleared flag follows the records at the next load.
    env.records.cleared[3] = 1;
    tarn_fe_set_two_pads(&fe, 0);
    EXPECT_EQ(last_flags[1], 1);
}

TEST(FrontEndMenu, ModeRowOutroHandsOverEightyTwoTicksAfterRowsLeave) {
    fe_env env;
    lists["main"] = {row(1, 1), row(2, 1), row(3, 1), row(4, 1)};
    struct {
        // Action 1 leads to the story select, 2 to versus, 3 and 4 to the dancer select in modes 3
        // and 4. select_mode is compared for mode 2 only, as versus does not use the value listed
        // here.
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
        // State 5 sends the rows off the screen and state 6 starts the hand-over. 49 is the count
        // MenuIntroTraceAndItsOutro measures for the same stretch. The music fade is asked for on
        // reaching state 6, so it runs alongside the 82 ticks that follow.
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
    // The end of the song takes the same hand-over as a mode row, with the same music fade of 80
    // and the same 82 ticks, but leads back to mode 0 and clears menu_to_title on arrival.
    tarn_fe_select_song_ended(&fe);
    EXPECT_EQ(fe.music_fade, 80);
    EXPECT_EQ(tick_until(&fe, [&] { return fe.mode == 0; }), 82);
    EXPECT_EQ(fe.title_blink, 1);
    EXPECT_EQ(fe.menu_to_title, 0);
}

// ---- orders and the dancer select

TEST(FrontEndOrders, ListedCodesFirstThenTheRestById) {
    // The order lines hold a repeat (D3) and codes that match nothing (ZZ, D9), and all of them
    // are dropped. Slots become 3, 1 from the file and then 0, 2, 4, 5 by id. Art numbers go to
    // the listed slots alone, so slots 2 and 3 give -1.
    fe_env env(6, "[select]\nslots = D3 D1 D3 ZZ\nversus_cells = D2\nversus_stages = D4 D9\n", [](tarn_content &c) {
        c.stages[2].debug = 1;
    });
    std::vector<int> slots, cells, stages, art;
    for (int i = 0; i < tarn_fe_slot_count(); i++) slots.push_back(tarn_fe_slot_dancer(i));
    for (int i = 0; i < tarn_fe_vs_cell_count(); i++) cells.push_back(tarn_fe_vs_cell_dancer(i));
    for (int i = 0; i < tarn_fe_vs_stage_count(); i++) stages.push_back(tarn_fe_vs_stage_id(i));
    for (int i = 0; i < 4; i++) art.push_back(tarn_fe_slot_art(i));
    EXPECT_EQ(slots, (std::vector<int>{3, 1, 0, 2, 4, 5}));
    EXPECT_EQ(cells, (std::vector<int>{2, 0, 1, 3, 4, 5}));
    EXPECT_EQ(stages, (std::vector<int>{4, 0, 1, 3, 5}));  // the DEBUG stage left out beside disc stages
    EXPECT_EQ(art, (std::vector<int>{0, 1, -1, -1}));
    EXPECT_EQ(tarn_fe_vs_cell_art(0), 0);
    EXPECT_EQ(tarn_fe_vs_stage_art(0), 0);
    // With six slots, 6 and -1 are out of range. The art query answers -1 and the dancer query
    // answers 0, so a caller cannot tell a bad slot from dancer 0 by the dancer alone.
    EXPECT_EQ(tarn_fe_slot_art(6), -1);
    EXPECT_EQ(tarn_fe_slot_dancer(-1), 0);
    EXPECT_EQ(tarn_fe_slot_dancer(6), 0);

    // A new content generation rebuilds every order on the next query.
    tw::commit_content(3, [](tarn_content &c) {
        c.stage_count = 14;
        for (int i = 12; i < 14; i++) std::snprintf(c.stages[i].code, sizeof c.stages[i].code, "C%d", i);
        c.stages[12].debug = 1;
    });
    EXPECT_EQ(tarn_fe_slot_count(), 3);
    EXPECT_EQ(tarn_fe_slot_dancer(0), 1);
    EXPECT_EQ(tarn_fe_vs_stage_count(), 2);  // only custom stages: the DEBUG one stays
    EXPECT_EQ(tarn_fe_vs_stage_id(0), 12);
}

TEST(FrontEndOrders, WithoutTheDataFileTheRosterOrderAndNoArt) {
    fe_env env(4);
    EXPECT_EQ(tarn_fe_slot_count(), 4);
    EXPECT_EQ(tarn_fe_slot_dancer(2), 2);
    EXPECT_EQ(tarn_fe_slot_art(0), -1);
}

TEST(FrontEndSelect, LockedSlotsShownFirstAndSkipped) {
    fe_env env(6, "", [](tarn_content &c) {
        // Dancers 1 and 4 are both locked behind a clear that the records do not have. The first
        // locked slot is listed and the second is hidden, so the rows are 0, 1, 2, 3, 5 and slot 5
        // sits in row 4.
        c.characters[1].needs_clear = 0;
        c.characters[4].needs_clear = 0;
    });
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    tarn_fe_enter_select(&fe, 1);
    int rows[64];
    int n = tarn_fe_sel_rows(&fe, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + n), (std::vector<int>{0, 1, 2, 3, 5}));
    EXPECT_EQ(tarn_fe_sel_row_of(&fe, 4), -1);
    EXPECT_EQ(tarn_fe_sel_row_of(&fe, 5), 4);
    select_idle(&fe);
    std::vector<int> seen;
    // cursor0 holds a slot, not a row. Slot 1 is on show but cannot be chosen, so the first press
    // goes from 0 to 2, and the fourth goes from 5 round to 0.
    for (int i = 0; i < 4; i++) {
        tarn_fe_tick(&fe, 0x20);
        seen.push_back(fe.cursor0);
        EXPECT_EQ(fe.cue, 257);
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 5, 0}));
    tarn_fe_tick(&fe, 0x10);
    EXPECT_EQ(fe.cursor0, 5);
    // The list scrolls to keep the cursor's row shown, seven pixels a tick at most, from the tick
    // after the move.
    tarn_fe_tick(&fe, 0);
    EXPECT_EQ(fe.top_row, 2);
    EXPECT_EQ(fe.scroll_px, 14);  // the last moves pulled it 7 each way; now 7 on toward the new top
    // The cursor is in row 4 and three rows fit, so the top row is 4 - 2 = 2. At 24 pixels a row
    // the list comes to rest at 48.
    tick_until(&fe, [&] { return fe.scroll_px == 48; });
    EXPECT_EQ(fe.scroll_px, 48);
}

TEST(FrontEndSelect, StoryConfirmWithSelectFlipsTheCostumeAndEndsInTheResult) {
    fe_env env;
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    tarn_fe_enter_select(&fe, 1);
    select_idle(&fe);
    // Two toggles cancel out, so the costume is 0 again before the confirm and the 1 found
    // afterwards comes from the held SELECT.
    tarn_fe_costume_toggle(&fe);
    EXPECT_EQ(fe.costume, 1);
    tarn_fe_costume_toggle(&fe);
    tarn_fe_tick(&fe, 0x20);
    // SELECT is read from held at the moment of the confirm, not from the presses.
    fe.held[0] = 0x1000;
    tarn_fe_tick(&fe, 0x100);
    fe.held[0] = 0;
    EXPECT_EQ(fe.costume, 1);
    EXPECT_EQ(fe.dancer0, 1);
    EXPECT_EQ(tarn_fe_dancer(&fe), 1);
    EXPECT_EQ(fe.cue, 256);
    EXPECT_EQ(fe.select_sound, 1);
    int shut = 0, result = 0, ticks = 0;
    // Counts the ticks that give cue 258, the closing shutters, which has to happen once. The tick
    // that returns the result has to be silent, as its cue would belong to a screen that is being
    // left.
    while (!result && ticks++ < 1000) {
        result = tarn_fe_tick(&fe, 0);
        shut += fe.cue == 258;
        if (result) {
            EXPECT_EQ(fe.cue, 0);
        }
    }
    EXPECT_EQ(result, TARN_FE_STORY);
    EXPECT_EQ(shut, 1);
    EXPECT_EQ(fe.music_fade, 80);
    EXPECT_EQ(tarn_fe_tick(&fe, 0), TARN_FE_STORY);  // repeated until the screen flow leaves
}

TEST(FrontEndSelect, FreePlayChoosesTheSecondSide) {
    fe_env env;
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    tarn_fe_open_free_play(&fe);
    select_idle(&fe);
    // In free play the first confirm settles side 0 and moves on to the second side, whose cursor
    // starts on the slot just chosen. Back in side_state 1 returns to side 0 instead of leaving
    // the screen, so sel_intro.exiting stays 0.
    tarn_fe_tick(&fe, 0x100);
    EXPECT_EQ(fe.side_state, 1);
    EXPECT_EQ(fe.cursor1, 0);
    tarn_fe_tick(&fe, 0x20);
    EXPECT_EQ(fe.cursor1, 1);
    EXPECT_EQ(fe.cursor0, 0);
    EXPECT_EQ(fe.cue, 257);
    tarn_fe_tick(&fe, 0x2);
    EXPECT_EQ(fe.side_state, 0);
    EXPECT_EQ(fe.cue, 31);
    EXPECT_EQ(fe.sel_intro.exiting, 0);
    tarn_fe_tick(&fe, 0x100);
    tarn_fe_tick(&fe, 0x20);
    tarn_fe_tick(&fe, 0x20);
    tarn_fe_tick(&fe, 0x8);
    EXPECT_EQ(fe.dancer1, 2);
    EXPECT_EQ(fe.sel_intro.confirm, 1);
    // The confirm sequence ends at step 8, and the result comes from the tick after that, not from
    // the tick that reaches it.
    EXPECT_EQ(tick_until(&fe, [&] { return fe.sel_intro.confirm > 7; }) > 0, true);
    EXPECT_EQ(tarn_fe_tick(&fe, 0), TARN_FE_FREE_PLAY);
    EXPECT_EQ(fe.dancer0, 0);
}

TEST(FrontEndSelect, BackExitsToTheMenu) {
    fe_env env;
    lists["main"] = {row(9, 1)};
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    tarn_fe_enter_select(&fe, 3);
    select_idle(&fe);
    tarn_fe_tick(&fe, 0x2);
    EXPECT_EQ(fe.cue, 36);
    EXPECT_EQ(fe.sel_intro.exiting, 1);
    // The exit animation runs first and the mode changes at its end. Cue 36 belongs to the press,
    // so the tick that arrives in the menu has none.
    int t = tick_until(&fe, [&] { return fe.mode != 2; });
    EXPECT_GT(t, 0);
    EXPECT_EQ(fe.mode, 1);
    EXPECT_EQ(fe.cue, 0);
}

// Mode 3 lets the second dancer be drawn by a roulette. The loops cover 12 waiting times for each
// cursor position, 144 runs in all, because the draw may depend on when and where the confirm
// comes.
TEST(FrontEndSelect, RouletteStepsAndItsTarget) {
    for (int n : {1, 2, 3, 6}) {
        fe_env env(n);
        for (int wait = 0; wait < 12; wait++) {
            for (int cursor = 0; cursor < n; cursor++) {
                tarn_fe fe;
                tarn_fe_init(&fe, &env.records, 0);
                tarn_fe_enter_select(&fe, 3);
                select_idle(&fe);
                tarn_fe_tick(&fe, 0x2000);
                ASSERT_EQ(fe.tutorial, 1);
                fe.cursor0 = cursor;
                for (int w = 0; w < wait; w++) tarn_fe_tick(&fe, 0);
                tarn_fe_tick(&fe, 0x100);
                ASSERT_EQ(fe.side_state, 2);
                int steps = fe.roulette_steps, moves = 0;
                // The run is two full rounds plus up to n - 1 further steps to land on the target.
                // With 6 slots that is 12 to 17 steps, and with a single slot it is exactly 2.
                EXPECT_GE(steps, 2 * n);
                EXPECT_LE(steps, 3 * n - 1);
                // The draw avoids the dancer already chosen, which is possible only when there is
                // a second one. With one slot both sides get the same dancer.
                if (n > 1) {
                    EXPECT_NE(fe.dancer1, fe.dancer0) << n << " " << wait << " " << cursor;
                }
                int ticks = 0;
                while (fe.sel_intro.confirm == 0 && ticks++ < 1000) {
                    int c = fe.cursor1;
                    tarn_fe_tick(&fe, 0);
                    moves += fe.cursor1 != c;
                }
                if (n > 1) {
                    // One step fewer is accepted, since counting starts after the confirming tick.
                    // With one slot the cursor cannot change, so nothing is counted there.
                    EXPECT_GE(moves, steps - 1);
                }
                EXPECT_EQ(tarn_fe_slot_dancer(fe.cursor1), fe.dancer1);
                EXPECT_EQ(fe.cue, 256);
            }
        }
    }
}

TEST(FrontEndSelect, ConfirmDuringTheRouletteLandsAtOnce) {
    fe_env env(6);
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    tarn_fe_enter_select(&fe, 3);
    select_idle(&fe);
    tarn_fe_tick(&fe, 0x4000);
    tarn_fe_tick(&fe, 0x100);
    ASSERT_EQ(fe.side_state, 2);
    tarn_fe_tick(&fe, 0);
    // A second confirm drops the steps that are left and puts cursor1 on the slot of the dancer
    // already drawn, so skipping does not change who is chosen.
    tarn_fe_tick(&fe, 0x100);
    EXPECT_EQ(fe.roulette_left, 0);
    EXPECT_EQ(fe.sel_intro.confirm, 1);
    EXPECT_EQ(tarn_fe_slot_dancer(fe.cursor1), fe.dancer1);
    EXPECT_NE(fe.dancer1, fe.dancer0);
    EXPECT_EQ(tick_until(&fe, [&] { return fe.sel_intro.confirm > 7; }) > 0, true);
    EXPECT_EQ(tarn_fe_tick(&fe, 0), TARN_FE_TUTORIAL);
}

// ---- the versus grid

TEST(FrontEndVersus, SideOneFirstChoosesTheStage) {
    fe_env env;
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 1);
    versus_idle(&fe);
    EXPECT_EQ(fe.cell[0], 1);
    EXPECT_EQ(fe.cell[1], 2);
    // The side that confirms first becomes the stage chooser and enters state 1. The other side,
    // confirming later, goes straight to state 2 and waits, so stage input counts from side 1
    // alone here.
    tarn_fe_tick2(&fe, 0, 0x100);
    EXPECT_EQ(fe.vs_state[1], 1);
    EXPECT_EQ(fe.stage_chooser, 1);
    EXPECT_EQ(fe.cue, 256);
    EXPECT_EQ(fe.select_sound, 1);
    tarn_fe_tick2(&fe, 0x100, 0);
    EXPECT_EQ(fe.vs_state[0], 2);
    tarn_fe_tick2(&fe, 0, 0x80);
    EXPECT_EQ(fe.stage, 1);
    EXPECT_EQ(fe.cue, 257);
    // Two presses left take the stage from 1 to 0 and then round to 5, the last of the six.
    tarn_fe_tick2(&fe, 0, 0x40);
    tarn_fe_tick2(&fe, 0, 0x40);
    EXPECT_EQ(fe.stage, 5);
    tarn_fe_tick2(&fe, 0, 0x100);
    EXPECT_EQ(fe.vs_intro.state, 6);
    // The stage confirm moves the intro to state 6, its way out. The result follows when that
    // animation is over, so the choices are compared only then.
    int result = 0, ticks = 0;
    while (!result && ticks++ < 1000) result = tarn_fe_tick2(&fe, 0, 0);
    EXPECT_EQ(result, TARN_FE_VERSUS);
    EXPECT_EQ(fe.cue, 0);
    EXPECT_EQ(fe.vs_dancer[0], 1);
    EXPECT_EQ(fe.vs_dancer[1], 2);
    EXPECT_EQ(fe.vs_stage, 5);
    EXPECT_EQ(fe.vs_costume[0], 0);
    EXPECT_EQ(fe.vs_costume[1], 0);
    EXPECT_EQ(fe.music_fade, 80);
}

TEST(FrontEndVersus, SameDancersAndPairsWearDifferentCostumes) {
    struct {
        int cell1;
        const char *order;
        int select_first, costume0, costume1;
    } cases[] = {
        {1, "", 0, 0, 1},                                   // the same dancer: the second wears B
        {1, "", 1, 1, 0},                                   // the first chose B with SELECT
        {2, "[select]\nversus_same = D2 D1\n", 0, 0, 1},    // a pair, in either order
        {2, "[select]\nversus_same = D1 D3\n", 0, 0, 0},    // not a pair
    };
    for (const auto &c : cases) {
        fe_env env(6, c.order);
        tarn_fe fe;
        tarn_fe_init(&fe, &env.records, 1);
        versus_idle(&fe);
        // Without a versus_cells line the cells are in dancer order, so cell 1 is dancer 1. Side 0
        // already stands there, and this places side 1 on the same dancer or on dancer 2.
        fe.cell[1] = c.cell1;
        if (c.select_first) fe.held[0] = 0x1000;
        tarn_fe_tick2(&fe, 0x100, 0);
        fe.held[0] = 0;
        tarn_fe_tick2(&fe, 0, 0x100);
        EXPECT_EQ(fe.vs_costume[0], c.costume0) << c.cell1 << c.order;
        EXPECT_EQ(fe.vs_costume[1], c.costume1) << c.cell1 << c.order;
    }
}

TEST(FrontEndVersus, HoldingBackAHundredTicksLeaves) {
    fe_env env;
    lists["main"] = {row(9, 1)};
    // held is set without any press, so this is the hold counter at work and not a single back
    // press. It has to reach 100: after 99 ticks the screen is still there.
    for (int held : {99, 100}) {
        tarn_fe fe;
        tarn_fe_init(&fe, &env.records, 1);
        versus_idle(&fe);
        fe.held[0] = 0x2;
        for (int t = 0; t < held; t++) tarn_fe_tick2(&fe, 0, 0);
        EXPECT_EQ(fe.vs_intro.leaving, held == 100) << held;
        if (held == 100) {
            EXPECT_EQ(fe.cue, 36);
        }
        fe.held[0] = 0;
        if (held == 100) {
            EXPECT_GT(tick_until(&fe, [&] { return fe.mode == 1; }), 0);
        }
    }
}

TEST(FrontEndVersus, PagesOfFourteenAndBackedOutSides) {
    // A page is two rows of seven, so cell = 14 x page + 7 x row + column. Of 20 dancers, 0 to 13
    // fill page 0 and 14 to 19 take columns 0 to 5 of the first row of page 1, whose second row
    // stays empty.
    fe_env env(20);
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 1);
    versus_idle(&fe);
    fe.cell[0] = 19;  // page 1, column 5
    tarn_fe_tick2(&fe, 0x80, 0);
    EXPECT_EQ(fe.cell[0], 0);  // column 6 of page 1 is empty: on to column 0 of page 0
    EXPECT_EQ(fe.page, 0);
    // Going left from cell 0 leads to column 6 of page 1, which would be cell 20. That does not
    // exist, so the cursor goes on to 19 and the page follows it.
    tarn_fe_tick2(&fe, 0x40, 0);
    EXPECT_EQ(fe.cell[0], 19);
    EXPECT_EQ(fe.page, 1);
    tarn_fe_tick2(&fe, 0x10, 0);
    EXPECT_EQ(fe.cell[0], 19);  // row 1 of that column is empty
    fe.cell[0] = 13;
    tarn_fe_tick2(&fe, 0x80, 0);
    EXPECT_EQ(fe.cell[0], 7);  // row 1 of page 1 is empty: round to column 0 of page 0

    // A backed-out side ignores directions until it presses back again.
    tarn_fe_tick2(&fe, 0, 0x2);
    EXPECT_EQ(fe.backed_out[1], 1);
    EXPECT_EQ(fe.back_order[0], 1);
    EXPECT_EQ(fe.cue, 31);
    // Direction and confirm come together here, and both are ignored while the side is backed out:
    // the cell stays at 2 and the state at 0.
    tarn_fe_tick2(&fe, 0, 0x80 | 0x100);
    EXPECT_EQ(fe.cell[1], 2);
    EXPECT_EQ(fe.vs_state[1], 0);
    tarn_fe_tick2(&fe, 0, 0x2);
    EXPECT_EQ(fe.backed_out[1], 0);
    EXPECT_EQ(fe.back_order[0], -1);
    tarn_fe_tick2(&fe, 0, 0x80);
    EXPECT_EQ(fe.cell[1], 3);
    // Both backed out: confirm leaves.
    tarn_fe_tick2(&fe, 0x2, 0x2);
    EXPECT_EQ(fe.back_order[0], 0);
    EXPECT_EQ(fe.back_order[1], 1);
    tarn_fe_tick2(&fe, 0, 0x100);
    EXPECT_EQ(fe.vs_intro.leaving, 1);
    EXPECT_EQ(fe.cue, 36);
}

TEST(FrontEndVersus, StageCursorWithNoOpenStageStays) {
    // Two ways to have nothing to choose: six stages that are all locked, and no stages at all. In
    // both the search for the next open stage has to end and leave the cursor at 0 without a cue.
    for (int stages : {6, 0}) {
        fe_env env(6, "", [&](tarn_content &c) {
            c.stage_count = stages;
            for (int i = 0; i < 6; i++) c.stages[i].needs_clear = 0;  // locked without a first clear
        });
        tarn_fe fe;
        tarn_fe_init(&fe, &env.records, 1);
        versus_idle(&fe);
        tarn_fe_tick2(&fe, 0x100, 0);
        ASSERT_EQ(fe.vs_state[0], 1);
        tarn_fe_tick2(&fe, 0x80, 0);
        EXPECT_EQ(fe.stage, 0);
        EXPECT_EQ(fe.cue, 0);
        tarn_fe_tick2(&fe, 0x40, 0);
        EXPECT_EQ(fe.stage, 0);
        tarn_fe_tick2(&fe, 0x100, 0);
        EXPECT_EQ(fe.vs_state[0], 1);  // a locked stage cannot be confirmed
        // Back returns to choosing a dancer.
        tarn_fe_tick2(&fe, 0x2, 0);
        EXPECT_EQ(fe.vs_state[0], 0);
        EXPECT_EQ(fe.cue, 31);
    }
}

TEST(FrontEndVersus, CursorShadeAndStageFrame) {
    fe_env env;
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 1);
    versus_idle(&fe);
    EXPECT_EQ(tarn_fe_vs_stage_frame_rgb(&fe), 255);
    // The phase counts 4096 steps to a turn. At 0 the cursor is at its full 255, and a quarter
    // turn later, at 1024, it is down to 128.
    fe.pulse_phase[0] = 1024;
    EXPECT_EQ(tarn_fe_vs_cursor_shade(&fe, 0), 128);
    fe.pulse_phase[0] = 0;
    EXPECT_EQ(tarn_fe_vs_cursor_shade(&fe, 0), 255);
    // Once side 0 is choosing the stage its cell cursor stops pulsing and the stage frame pulses
    // instead. The packed value has 128 in its upper two bytes for side 0, while a settled side 1
    // gives a steady 255 in the top byte alone. With nobody choosing, the low byte is full.
    fe.stage_chooser = 0;
    fe.vs_state[0] = 1;
    fe.stage_pulse_phase = 1024;
    EXPECT_EQ(tarn_fe_vs_cursor_shade(&fe, 0), 255);
    EXPECT_EQ(tarn_fe_vs_stage_frame_rgb(&fe), (128 << 16) | (128 << 8));
    fe.stage_chooser = 1;
    fe.vs_state[1] = 2;
    EXPECT_EQ(tarn_fe_vs_stage_frame_rgb(&fe), 255 << 16);
}


// ---- animations

namespace {

// The tick on which each state of a record was first entered, from its initialisation on.
template <class R, class Step>
std::vector<int> state_entries(R *rec, Step step, int last_state, int limit = 3000) {
    // -1 marks a state that was not seen at the end of a step, which includes one passed through
    // within a single step. Entry 0 is set to 0 by hand. When a caller starts from a later state,
    // the ticks count from that call, not from the initialisation.
    std::vector<int> at(static_cast<size_t>(last_state) + 1, -1);
    at[0] = 0;
    for (int t = 1; t <= limit && at[static_cast<size_t>(last_state)] < 0; t++) {
        step(rec);
        if (rec->state >= 0 && rec->state <= last_state && at[static_cast<size_t>(rec->state)] < 0)
            at[static_cast<size_t>(rec->state)] = t;
    }
    return at;
}

}  // namespace

TEST(FrontEndAnimations, MenuIntroTraceAndItsOutro) {
    fe_env env;
    tarn_menu_intro m;
    tarn_menu_intro_init(&m, 7);
    EXPECT_EQ(m.header, 96);
    EXPECT_EQ(m.rows, -320);
    auto in = state_entries(&m, [](tarn_menu_intro *r) { tarn_menu_intro_step(r, 1); }, 4);
    // 32 ticks of fade; the header eases 96 down and the rows 320 up; the settle runs while the
    // bob's amplitude of 16 falls by 4 at each of its wraps (every fourth tick).
    EXPECT_EQ(in, (std::vector<int>{0, 32, 39, 53, 69}));
    EXPECT_EQ(m.rows, 0);
    EXPECT_EQ(m.header, 0);
    // Starts the outro by hand the way the menu does: state 5 with outro_ticks at 0. The entries
    // for states 1 to 4 therefore stay at -1 in this second run.
    m.state = 5;
    m.outro_ticks = 0;
    auto out = state_entries(&m, [](tarn_menu_intro *r) { tarn_menu_intro_step(r, 1); }, 10);
    EXPECT_EQ(out[6], 49);
    EXPECT_EQ(m.rows, -400);
    EXPECT_EQ(m.header, -160);
    EXPECT_EQ(m.fade, 0);
    EXPECT_EQ(m.fade_copy, 2048);
    EXPECT_EQ(out[7] - out[6], 19);
    EXPECT_EQ(out[10] - out[9], 10);  // 1024 to 2048 at 112 a tick
}

TEST(FrontEndAnimations, ShakesEndWithAmplitudesThatAreNoMultipleOfFour) {
    fe_env env;
    std::string text = layout;
    // The first search for "amp = 12" has already turned the select line into 10, so the second
    // one finds the versus line. From 10, steps of 4 give 6, 2 and -2 and miss 0, so a shake that
    // waited for exactly 0 would not end.
    for (const char *from : {"amp = 16", "amp = 12", "amp = 12"}) text.replace(text.find(from), 8, "amp = 10");
    env.file("data/layout/intl.bdat", text);
    // The new layout text takes effect with this reset; the three checks below confirm that the
    // tests really run with 10.
    env.reset();
    ASSERT_EQ(tarn_lay_i("menu_intro.amp", 0), 10);
    ASSERT_EQ(tarn_lay_i("select_intro.amp", 0), 10);
    ASSERT_EQ(tarn_lay_i("vs_intro.amp", 0), 10);
    tarn_menu_intro m;
    tarn_menu_intro_init(&m, 1);
    EXPECT_GT(state_entries(&m, [](tarn_menu_intro *r) { tarn_menu_intro_step(r, 1); }, 4)[4], 0);
    tarn_sel_intro s;
    tarn_sel_intro_init(&s, 1);
    EXPECT_GT(state_entries(&s, [](tarn_sel_intro *r) { tarn_sel_intro_step(r, 1); }, 4)[4], 0);
    tarn_sel_confirm(&s);
    int ticks = 0;
    while (s.confirm < 2 && ticks++ < 500) tarn_sel_confirm_step(&s, 1);
    EXPECT_EQ(s.confirm, 2);
    tarn_vs_intro v;
    tarn_vs_intro_init(&v, 1);
    EXPECT_GT(state_entries(&v, [](tarn_vs_intro *r) { tarn_vs_intro_step(r, 1); }, 5)[5], 0);
    // The versus shake plays twice, on arrival and again when leaving, so its amplitude is back at
    // the layout's value when the intro reaches idle.
    EXPECT_EQ(v.amplitude, 10);
}

TEST(FrontEndAnimations, SelectConfirmClosesTheShuttersOnce) {
    fe_env env;
    tarn_sel_intro s;
    tarn_sel_intro_init(&s, 3);
    EXPECT_EQ(s.shutter[1], 176);
    auto in = state_entries(&s, [](tarn_sel_intro *r) { tarn_sel_intro_step(r, 1); }, 4);
    EXPECT_EQ(in[1], 32);
    EXPECT_EQ(s.edge[3], 40);
    EXPECT_EQ(s.edge[5], 40);
    // -1 opens the shutter and confirm_step moves it even though nothing is confirmed yet. At 8
    // pixels a tick the 176 are gone after 22 ticks, so 30 are enough, and none of them may give a
    // cue.
    s.shutter_dir[1] = -1;
    for (int t = 0; t < 30; t++) EXPECT_EQ(tarn_sel_confirm_step(&s, 1), 0);
    EXPECT_EQ(s.shutter[1], 0);
    tarn_sel_confirm(&s);
    int shut = 0, first = -1, t = 0;
    std::vector<int> entered(9, -1);
    // t starts at 0, so the 22nd step, which closes the shutter fully, has t = 21. Cue 258 comes
    // on that step alone, and the states after it are timed from there.
    for (; t < 1000 && s.confirm < 8; t++) {
        int cue = tarn_sel_confirm_step(&s, 1);
        if (cue == 258) {
            shut++;
            first = t;
        }
        if (entered[static_cast<size_t>(s.confirm)] < 0) entered[static_cast<size_t>(s.confirm)] = t;
    }
    EXPECT_EQ(shut, 1);
    EXPECT_EQ(first, 21);  // 176 at 8 a tick
    EXPECT_EQ(s.shutter[0], 176);
    EXPECT_EQ(s.shutter[1], 176);
    EXPECT_EQ(entered[3], first + 50);  // 50 ticks after the shutters closed
    EXPECT_EQ(s.confirm, 8);
    // The band ends at the negative of the layout's starting value, 512, having gone right across.
    EXPECT_EQ(s.band, -512);
}

TEST(FrontEndAnimations, VersusIntroShakeCuesAndTrace) {
    fe_env env;
    tarn_vs_intro v;
    tarn_vs_intro_init(&v, 9);
    EXPECT_EQ(v.cell_x[0], -400);
    EXPECT_EQ(v.cell_x[13], 912);
    std::vector<int> cue_ticks, entered(14, -1);
    entered[0] = 0;
    for (int t = 1; t < 2000 && v.state < 13; t++) {
        // State 5 waits for the players and does not end by itself, so the test moves on by hand
        // after ten ticks of rest.
        if (v.state == 5 && t > entered[5] + 10) v.state = 6;
        int cue = tarn_vs_intro_step(&v, 1);
        if (cue) {
            EXPECT_EQ(cue, 259);
            cue_ticks.push_back(t);
        }
        if (entered[static_cast<size_t>(v.state)] < 0) entered[static_cast<size_t>(v.state)] = t;
        if (v.state == 5 && entered[5] == t) {
            // Cells 0 to 6 come in from -400 and 7 to 13 from 912, and both rows end on the same
            // columns. Cell 13 rests at 32 + 64 x 6 = 416, right above or below cell 6.
            for (int k = 0; k < 14; k++) EXPECT_EQ(v.cell_x[k], 32 + 64 * (k % 7)) << k;
            EXPECT_EQ(v.names_x[0], 48);
            EXPECT_EQ(v.stage_x, 176);
        }
    }
    ASSERT_EQ(cue_ticks.size(), 2u);
    EXPECT_EQ(cue_ticks[0], entered[4] + 1);  // the shake's first tick is the one after entering
    EXPECT_EQ(cue_ticks[1], entered[6]);      // state 6 was set by hand just before its first step
    EXPECT_EQ(v.state, 13);
    EXPECT_EQ(v.outro, 1);
    // 82 ticks is also the length of the menu's hand-over, so the music fade of 80 fits inside it.
    EXPECT_EQ(entered[13] - entered[7], 82);
    EXPECT_EQ(v.header, -80);
    EXPECT_EQ(v.cell_x[3], -400);
    EXPECT_EQ(v.cell_x[10], 912);
}

// Tick-by-tick traces of the three intros for the fixture's layout values and fixed serials,
// against golden files that were read through when they were recorded: the menu intro to idle and
// out, the select intro with its confirm shutters, the versus intro to its hand-over.
std::string menu_intro_trace() {
    std::string out;
    char line[160];
    tarn_menu_intro m;
    tarn_menu_intro_init(&m, 7);
    for (int t = 0; t < 200; t++) {
        // The menu is idle from tick 69, so at 80 the outro starts from rest. The line is printed
        // before the step, which makes line t the state after t steps. Changing the text or this
        // order changes the whole golden file.
        if (t == 80) m.state = 5, m.outro_ticks = 0;
        snprintf(line, sizeof line, "%3d state %d fade %d header %d rows %d bob %d,%d amp %d\n", t, m.state, m.fade,
                 m.header, m.rows, m.bob_x, m.bob_y, m.amplitude);
        out += line;
        tarn_menu_intro_step(&m, 1);
    }
    return out;
}

std::string select_trace() {
    std::string out;
    char line[200];
    tarn_sel_intro s;
    tarn_sel_intro_init(&s, 3);
    for (int t = 0; t < 160; t++) {
        if (t == 60) tarn_sel_confirm(&s);
        // Up to tick 60 the intro is stepped and the comma gives a cue of 0; from then on the
        // confirm step takes over and its cue is printed. Here the line is written after the step,
        // unlike in menu_intro_trace.
        int cue = t < 60 ? (tarn_sel_intro_step(&s, 1), 0) : tarn_sel_confirm_step(&s, 1);
        snprintf(line, sizeof line, "%3d state %d fade %d band %d edges %d %d shutters %d %d confirm %d cue %d\n", t,
                 s.state, s.fade, s.band, s.edge[3], s.edge[5], s.shutter[0], s.shutter[1], s.confirm, cue);
        out += line;
    }
    return out;
}

std::string versus_trace() {
    std::string out;
    char line[200];
    tarn_vs_intro v;
    tarn_vs_intro_init(&v, 9);
    int entered5 = -1;
    for (int t = 1; t < 400 && v.state < 13; t++) {
        // The entry into state 5 is noticed one tick late, at the top of the next round, so the
        // way out starts a tick later than in VersusIntroShakeCuesAndTrace. The golden file
        // depends on that.
        if (v.state == 5 && entered5 < 0) entered5 = t;
        if (v.state == 5 && t > entered5 + 10) v.state = 6;
        int cue = tarn_vs_intro_step(&v, 1);
        snprintf(line, sizeof line, "%3d state %d fade %d header %d cells %d %d %d names %d stage %d shake %d,%d cue %d\n",
                 t, v.state, v.fade, v.header, v.cell_x[0], v.cell_x[6], v.cell_x[13], v.names_x[0], v.stage_x, v.shake_x,
                 v.shake_y, cue);
        out += line;
    }
    return out;
}

TEST(FrontEndAnimations, TracesMatchTheGoldenFiles) {
    fe_env env;
    struct {
        const char *file;
        std::string (*trace)();
    } cases[] = {{"menu_intro.txt", menu_intro_trace}, {"select_intro.txt", select_trace},
                 {"versus_intro.txt", versus_trace}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string got = c.trace();
        bool ok = false;
        std::string want = tt::read_text(std::string(tt::data_dir()) + "/game/fe_" + c.file, &ok);
        // A trace that differs is kept in the build directory, ready to compare with the golden
        // file. ok is checked separately, so a file that could not be read is told apart from one
        // that differs.
        if (got != want) tt::write_file(std::string(tt::build_dir()) + "/fe_" + c.file, got);
        EXPECT_TRUE(ok);
        EXPECT_EQ(got, want) << "the trace was written to fe_" << c.file << " in the build directory";
    }
}

TEST(FrontEndAnimations, SlideOutAgainWhenTheTargetMovedOn) {
    tarn_sel_slide s;
    tarn_sel_slide_init(&s, 0);
    tarn_sel_slide_step(&s, 0, 0);
    EXPECT_EQ(s.state, 0);
    // A target other than the slot shown starts the slide out, and the phase gains 96 in that same
    // step. shown changes to the new slot when state 1 ends and the row starts to come in.
    tarn_sel_slide_step(&s, 1, 0);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.phase, 96);
    while (s.state == 1) tarn_sel_slide_step(&s, 1, 0);
    EXPECT_EQ(s.state, 2);
    EXPECT_EQ(s.shown, 1);
    tarn_sel_slide_step(&s, 2, 1);  // the target moves on while the row comes in
    while (s.state == 2) tarn_sel_slide_step(&s, 2, 1);
    EXPECT_EQ(s.state, 1);  // in, and out again at once
    EXPECT_EQ(s.backwards, 1);
    int x, w;
    tarn_sel_slide_place(&s, 100, 50, 512, &x, &w);
    EXPECT_LE(x, 100);
    s.state = 2;
    // While a row comes in, phase 1024 is its resting place at x = 100 and phase 0 is the right
    // edge, 512, where nothing of it is visible and the width is 0.
    s.phase = 1024;
    tarn_sel_slide_place(&s, 100, 50, 512, &x, &w);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(w, 100);
    s.phase = 0;
    tarn_sel_slide_place(&s, 100, 50, 512, &x, &w);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(w, 0);
}

TEST(FrontEndAnimations, DrawnStateBlendsAtHalfATick) {
    fe_env env;
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 0);
    fe.mode = 1;
    fe.prev_menu_intro.header = 10;
    fe.menu_intro.header = 3;  // 10 + 0.5 x -7 = 6.5, truncated toward zero on the step: 10 - 3
    fe.prev_menu_intro.rows = -40;
    fe.menu_intro.rows = -21;  // -40 + 9.5 -> -31
    fe.prev_menu_intro.fade = 100;
    fe.menu_intro.fade = 100;
    // frame_fraction tells how far the frame lies between the previous tick and the current one.
    // 0.5 gives the middle and 1.0 the current values, as checked further down.
    fe.frame_fraction = 0.5f;
    tarn_menu_intro out;
    tarn_fe_drawn_menu(&fe, &out);
    EXPECT_EQ(out.header, 7);
    EXPECT_EQ(out.rows, -31);
    EXPECT_EQ(out.fade, 100);
    fe.menu_intro.prev_state = 2;  // another phase: no blending
    tarn_fe_drawn_menu(&fe, &out);
    EXPECT_EQ(out.header, 3);
    fe.menu_intro.prev_state = 0;
    fe.frame_fraction = 1.0f;
    tarn_fe_drawn_menu(&fe, &out);
    EXPECT_EQ(out.header, 3);

    fe.mode = 3;
    fe.frame_fraction = 0.5f;
    fe.prev_vs_intro.cell_x[4] = 0;
    fe.vs_intro.cell_x[4] = 101;
    tarn_vs_intro vo;
    tarn_fe_drawn_vs(&fe, &vo);
    EXPECT_EQ(vo.cell_x[4], 50);

    fe.mode = 2;
    // The select state is blended only when the previous tick was on the select too, so this has
    // to be set by hand. Slide 0 then goes from 96 to 192 and is drawn at 144. Blending slide 1
    // would give 548, a place it was never at, so it is drawn at its current 96.
    fe.prev_was_select = 1;
    fe.prev_sel_intro.shutter[0] = 0;
    fe.sel_intro.shutter[0] = 8;
    fe.prev_slides[0] = {1, 1, 0, 96, 96};
    fe.slides[0] = {1, 1, 0, 192, 96};
    fe.prev_slides[1] = {1, 2, 0, 1000, 96};
    fe.slides[1] = {2, 2, 0, 96, 96};  // another shown slot: not blended
    tarn_sel_intro so;
    tarn_sel_slide sl[2];
    tarn_fe_drawn_select(&fe, &so, sl);
    EXPECT_EQ(so.shutter[0], 4);
    EXPECT_EQ(sl[0].phase, 144);
    EXPECT_EQ(sl[1].phase, 96);
}

// ---- a seeded run of random presses

TEST(FrontEndRandomRun, StaysInRangeAndNeverHangs) {
    fe_env env(20, "[select]\nslots = D5 D5 D2\nversus_same = D1 D2\n", [](tarn_content &c) {
        c.characters[7].needs_clear = 0;
        c.characters[9].needs_unlock = 1;
    });
    lists["main"] = {row(1, 1), row(2, 1), row(3, 1), row(4, 1), row(5, 1, "sub"), row(2, 0), row(9, 0)};
    // The list opens itself, which pushes the stack to its limit over and over, and "gone" is a
    // name the source answers with -1.
    lists["sub"] = {row(5, 1, "sub"), row(6, 1), row(12, 1, "p"), row(5, 1, "gone")};
    tarn_fe_set_title_fade_out(1);
    uint32_t seed = 12345;
    // The fixed seed makes a failure repeat exactly. The low bits of such a generator have short
    // periods, so the shift drops them. How many numbers a round draws depends on r, so adding or
    // removing a draw changes the rest of the run.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    tarn_fe fe;
    tarn_fe_init(&fe, &env.records, 1);
    int results = 0, modes_seen = 0;
    for (int t = 0; t < 60000; t++) {
        uint32_t r = next();
        uint32_t bits[] = {0x2, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x1000, 0x2000};
        uint32_t p0 = (r % 7 == 0) ? bits[next() % 9] : 0, p1 = (r % 5 == 0) ? bits[next() % 9] : 0;
        fe.held[0] = (r & 0x300) == 0x300 ? 0x2 : (r & 0x400) ? 0x1000 : 0;
        fe.held[1] = (r & 0x800) ? 0x1000 : 0;
        // The range -5 to 24 goes past both ends of the lists on purpose, as does the stage pick
        // below, since a pointer may name a row that is not there.
        if (r % 13 == 0) fe.hover = static_cast<int>(next() % 30) - 5;
        if (r % 17 == 0) fe.stage_pick = static_cast<int>(next() % 30) - 5;
        if (r % 19 == 0) fe.swipe[next() & 1] = static_cast<int>(next() % 7) - 3;
        if (r % 101 == 0) tarn_fe_set_two_pads(&fe, static_cast<int>(next() & 1));
        if (r % 997 == 0) tarn_fe_select_song_ended(&fe);
        fe.frame_fraction = static_cast<float>(next() % 100) / 100.0f;
        int result = tarn_fe_tick2(&fe, p0, p1);
        modes_seen |= 1 << fe.mode;
        ASSERT_GE(fe.mode, 0);
        ASSERT_LE(fe.mode, 3);
        ASSERT_GE(fe.depth, 0);
        ASSERT_LE(fe.depth, 6);
        ASSERT_GE(fe.row_count, 0);
        ASSERT_LE(fe.row_count, 16);
        // An empty list has no valid cursor, so the range is checked only when there are rows.
        if (fe.row_count) {
            ASSERT_GE(fe.cursor, 0);
            ASSERT_LT(fe.cursor, fe.row_count);
        }
        ASSERT_GE(fe.cursor0, 0);
        ASSERT_LT(fe.cursor0, 20);
        ASSERT_GE(fe.cursor1, 0);
        ASSERT_LT(fe.cursor1, 20);
        for (int s = 0; s < 2; s++) {
            ASSERT_GE(fe.cell[s], 0);
            ASSERT_LT(fe.cell[s], 20);
        }
        ASSERT_GE(fe.stage, 0);
        ASSERT_LT(fe.stage, 21);
        tarn_menu_intro mo;
        tarn_vs_intro vo;
        tarn_sel_intro so;
        tarn_sel_slide sl[2];
        // The drawing functions are called in whatever mode the run is in, also for screens that
        // are not showing, with a random fraction, so they have to cope with records that were
        // never started.
        tarn_fe_drawn_menu(&fe, &mo);
        tarn_fe_drawn_vs(&fe, &vo);
        tarn_fe_drawn_select(&fe, &so, sl);
        tarn_sel_noise noise;
        tarn_sel_intro_noise(&fe.sel_intro, &noise);
        ASSERT_LE(noise.count, 4);
        // attract and music_fade are requests to the caller, and the test takes its place by
        // clearing them after each tick.
        if (fe.attract) fe.attract = 0;
        fe.music_fade = 0;
        if (result) {
            // As the screen flow does after a battle or a page.
            results++;
            tarn_fe_init(&fe, &env.records, static_cast<int>(next() & 1));
            if (next() & 1) tarn_fe_open_menu(&fe);
        }
    }
    // Guards the run itself: if the presses no longer got anywhere, the range checks above would
    // pass without meaning much. 0xf has one bit for each of the modes 0 to 3.
    EXPECT_GT(results, 10);
    EXPECT_EQ(modes_seen, 0xf);
}

TEST(FrontEndAnimations, SidePanelsCollapseAndTheirRectangles) {
    fe_env env;
    tarn_sel_intro s;
    tarn_sel_intro_init(&s, 1);
    tarn_fe_rect r;
    int shade;
    // Open at a full phase: the panel below its top, neutral shade.
    EXPECT_TRUE(tarn_sel_side_rect(&s, 0, 100, 60, 10, &r, &shade));
    EXPECT_EQ(r.y, 10);
    EXPECT_EQ(r.h, 50);
    EXPECT_EQ(r.w, 100);
    EXPECT_EQ(shade, 128);
    // A slide starts: the open panel collapses to a line, then closes, and opens again when idle.
    tarn_sel_side_step(&s, 0, 1, 0, 1);
    EXPECT_EQ(s.side_state[0], 1);
    std::vector<int> states;
    for (int t = 0; t < 30; t++) {
        tarn_sel_side_step(&s, 0, 0, 0, 1);
        if (states.empty() || states.back() != s.side_state[0]) states.push_back(s.side_state[0]);
        if (s.shown_state[0] == 1) {
            EXPECT_TRUE(tarn_sel_side_rect(&s, 0, 100, 60, 10, &r, &shade));
            EXPECT_GE(r.y, 10);
            EXPECT_LE(r.y + r.h, 60);
        }
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(tarn_sel_side_rect(&s, 0, 100, 60, 10, &r, &shade));
    s.shown_state[0] = 2;
    s.shown_phase[0] = 0;
    // In state 2 the line shrinks toward the middle of the panel. At phase 0 one pixel is left: x
    // = (100 - 1) / 2 = 49 and y = 60 / 2 = 30, at full brightness.
    EXPECT_TRUE(tarn_sel_side_rect(&s, 0, 100, 60, 10, &r, &shade));
    EXPECT_EQ(r.x, 49);
    EXPECT_EQ(r.y, 30);
    EXPECT_EQ(r.w, 1);
    EXPECT_EQ(r.h, 1);
    EXPECT_EQ(shade, 255);
    EXPECT_FALSE(tarn_sel_side_rect(&s, 0, 100, 60, 40, &r, &shade));  // the line lies above the top
    tarn_sel_side_step(&s, 0, 0, 1, 1);
    EXPECT_EQ(s.side_state[0], 0);
    // With quick slides a closed panel waits 11 idle ticks before it opens.
    s.side_state[1] = 3;
    s.quick = 1;
    int t = 0;
    while (s.side_state[1] == 3 && t++ < 50) tarn_sel_side_step(&s, 1, 0, 1, 1);
    // t counts the steps taken: 11 that wait and a twelfth that opens the panel.
    EXPECT_EQ(t, 12);
}

TEST(FrontEndCues, ChosenByTheTicksSituation) {
    fe_env env;
    lists["main"] = {row(9, 1), row(9, 1), row(5, 1, "sub"), row(1, 1)};
    lists["sub"] = {row(9, 1)};
    struct situation {
        const char *name;
        // A plain function pointer, so the setups cannot capture anything and reach the screen
        // through fe alone. Each starts from the idle menu of a fresh tarn_fe and stops one tick
        // short of the moment that is tested.
        void (*setup)(tarn_fe *);  // from the idle menu
        uint32_t p0, p1;
        int cue, select_sound;
    } cases[] = {
        {"menu cursor moved", [](tarn_fe *) {}, 0x20, 0, 257, 1},
        {"menu nothing", [](tarn_fe *) {}, 0, 0, 0, 0},
        {"list pushed", [](tarn_fe *fe) { fe->cursor = 2; }, 0x100, 0, 256, 1},
        {"list popped", [](tarn_fe *fe) { tarn_fe_perform(fe, 5, "sub"); }, 0x2, 0, 31, 0},
        {"mode row confirmed", [](tarn_fe *fe) { fe->cursor = 3; }, 0x100, 0, 256, 1},
        {"select cursor moved", [](tarn_fe *fe) { tarn_fe_enter_select(fe, 1); select_idle(fe); }, 0x20, 0, 257, 1},
        {"select pointer moved",
         [](tarn_fe *fe) {
             tarn_fe_enter_select(fe, 1);
             select_idle(fe);
             fe->hover = 3;
         },
         0, 0, 257, 1},
        {"select result",
         [](tarn_fe *fe) {
             tarn_fe_enter_select(fe, 1);
             select_idle(fe);
             tarn_fe_tick(fe, 0x100);
             // Stops with the confirm sequence on its last tick, so the tick under test is the one
             // that returns the result. The versus case below does the same with outro_ticks.
             tick_until(fe, [&] { return fe->sel_intro.confirm == 7 && fe->sel_intro.confirm_ticks >= 81; });
         },
         0, 0, 0, 0},
        {"versus cell moved", [](tarn_fe *fe) { versus_idle(fe); }, 0x80, 0, 257, 1},
        {"versus side 1 confirmed", [](tarn_fe *fe) { versus_idle(fe); }, 0, 0x100, 256, 1},
        {"versus back", [](tarn_fe *fe) { versus_idle(fe); }, 0, 0x2, 31, 0},
        {"versus result",
         [](tarn_fe *fe) {
             versus_idle(fe);
             tarn_fe_tick2(fe, 0x100, 0);
             tarn_fe_tick2(fe, 0, 0x100);
             tarn_fe_tick2(fe, 0x100, 0);
             tick_until(fe, [&] { return fe->vs_intro.state == 12 && fe->vs_intro.outro_ticks >= 81; });
         },
         0, 0, 0, 0},
    };
    for (const situation &c : cases) {
        tarn_fe fe;
        tarn_fe_init(&fe, &env.records, 1);
        menu_idle(&fe);
        c.setup(&fe);
        int result = tarn_fe_tick2(&fe, c.p0, c.p1);
        EXPECT_EQ(fe.cue, c.cue) << c.name;
        EXPECT_EQ(fe.select_sound, c.select_sound) << c.name;
        // The word "result" in a case's name has an effect: it adds the check that the tick really
        // returned one. Without it a wait that stopped too early would pass, since its cue is 0 as
        // well.
        if (c.cue == 0 && std::strstr(c.name, "result")) {
            EXPECT_NE(result, 0) << c.name;
        }
    }
}

TEST(FrontEndAnimations, NoiseOfTheSelectFadeIn) {
    fe_env env;
    tarn_sel_intro s;
    tarn_sel_intro_init(&s, 5);
    tarn_sel_intro_step(&s, 1);
    tarn_sel_intro_step(&s, 1);  // fade 64, previous state 0
    tarn_sel_noise n;
    tarn_sel_intro_noise(&s, &n);
    ASSERT_EQ(n.count, 1);
    EXPECT_EQ(n.rects[0].x, 0);
    EXPECT_EQ(n.rects[0].w, 512);
    EXPECT_EQ(n.rects[0].h, 256);
    // The sine of 64 is about 401 on a scale where 4096 is 1, and divided by 32 that gives a shade
    // of 12. Multiplying by 4096 and shifting by 12 changes nothing here, because the exit fade is
    // still at its full value.
    EXPECT_EQ(n.shade, (tarn_fe_sin(64) / 32 * 4096) >> 12);  // the exit fade's cosine is 4096
    EXPECT_EQ(n.noise[0], s.noise[0]);
    EXPECT_EQ(n.parity, s.parity);
    // Angles have 4096 steps to a turn, so 1024 is a quarter. Negative angles wrap round: -1024
    // gives the same as 3072.
    EXPECT_EQ(tarn_fe_sin(1024), 4096);
    EXPECT_EQ(tarn_fe_sin(2048), 0);
    EXPECT_EQ(tarn_fe_sin(3072), -4096);
    EXPECT_EQ(tarn_fe_cos(0), 4096);
    EXPECT_EQ(tarn_fe_sin(-1024), -4096);
}

// ---- the screen's song

TEST(FrontEndSong, EachScreensSongByEditionAndLanguage) {
    struct {
        tarn_region region;
        int language, mode, select_mode, songs;  // songs: the song table's size, -1 the built-in one
        int song;
    } cases[] = {
        {TARN_REGION_PAL, 0, 0, 1, -1, -1},  // the title plays none
        {TARN_REGION_PAL, 0, 1, 1, -1, 30},
        {TARN_REGION_PAL, 0, 2, 1, -1, 31},
        {TARN_REGION_PAL, 0, 2, 3, -1, 12},
        {TARN_REGION_PAL, 0, 2, 4, -1, 12},
        {TARN_REGION_PAL, 0, 3, 1, -1, 31},
        {TARN_REGION_PAL, 0, 4, 1, -1, -1},
        {TARN_REGION_NTSC, 0, 1, 1, -1, 30},
        {TARN_REGION_JA, 0, 1, 1, -1, 28},
        {TARN_REGION_JA, 0, 3, 1, -1, 29},
        {TARN_REGION_PAL, 2, 1, 1, -1, 34},  // German: song + 2 x 2
        {TARN_REGION_PAL, 4, 3, 1, -1, 39},
        {TARN_REGION_PAL, 4, 2, 3, -1, 12},  // song 12 has no language variants
        {TARN_REGION_JA, 2, 1, 1, -1, 28},   // no Western flag
        {TARN_REGION_PAL, 1, 1, 1, 33, 32},  // the variant is in the content's table
        {TARN_REGION_PAL, 2, 1, 1, 33, 30},  // song 34 is not: the plain song
        {TARN_REGION_PAL, 1, 2, 1, 33, 31},  // song 33 is not
    };
    // The table has 40 entries, but each case passes its own count, and it is the count that
    // decides whether a variant exists. With 33 the last song is 32, so language 1 gets 30 + 2 =
    // 32 while language 2 would need 34 and falls back to 30.
    std::vector<tarn_xa_song> table(40);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.region << " " << c.language << " " << c.mode << " " << c.select_mode);
        tarn_region_set(c.region);
        tarn_lang_set(c.language);
        tarn_xa_set_songs(c.songs < 0 ? nullptr : table.data(), c.songs);
        // No tarn_fe_init and no content are needed, as a zeroed record with these two fields set
        // is enough to choose a song.
        tarn_fe fe{};
        fe.mode = c.mode;
        fe.select_mode = c.select_mode;
        EXPECT_EQ(tarn_fe_song(&fe), c.song);
    }
    EXPECT_EQ(tarn_fe_song(nullptr), -1);
    // The table is local to this test, so the built-in one has to be set again before it goes out
    // of scope. Language and region are global as well and go back to what the other tests expect.
    tarn_xa_set_songs(nullptr, -1);
    tarn_lang_set(0);
    tarn_region_set(TARN_REGION_PAL);
}
