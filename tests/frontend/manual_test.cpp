// The manual from fixture files: the tabs and pages a file makes (two page breaks in a row leave
// an empty page that the pager counts, a tab without blocks has no pages), the rows left out
// with their line numbers, the page heights and the dancer notes, the paging input, and its
// picture through the list look.
#include "shell/manual_flow.h"
#include "frontend/manual.h"
#include "frontend/manual_data.h"
#include "battle/hud_art.h"
#include "ui/ui_font.h"
#include "support/list_env.h"
#include "script/layout.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

enum : uint32_t { SQUARE = 0x1, CIRCLE = 0x2, START = 0x8, UP = 0x10, LEFT = 0x40, RIGHT = 0x80, CROSS = 0x100,
                  L1 = 0x2000, R1 = 0x4000 };

// "moves" is listed twice: its rows go to the last one, so tab 1 has no blocks, like "empty".
const char *const manual_file =
    "[tabs]\n"                                                  // 1
    "names = basics moves dancers empty moves\n"               // 2
    "\n"                                                        // 3
    "[manual: tab kind arg id text]\n"                          // 4
    "basics title x intro \"Welcome\"\n"                        // 5
    "basics text x intro_text \"Dance when the bar lights.\"\n" // 6
    "basics page x x \"\"\n"                                    // 7
    "basics page x x \"\"\n"                                    // 8
    "basics item x bullet \"One step at a time.\"\n"            // 9
    "nowhere text x lost \"A tab nobody lists.\"\n"             // 10
    "basics wiggle x lost \"A kind nobody knows.\"\n"           // 11
    "moves key hop lost \"A button nobody has.\"\n"             // 12
    "moves figure spiral lost \"\"\n"                           // 13
    "moves key cross confirm \"Confirms a choice.\"\n"          // 14
    "moves figure levels levels \"\"\n"                         // 15
    "dancers dancer kessa card \"\"\n"                          // 16
    "dancers page x x \"\"\n"                                   // 17
    "dancers dancer longwind card \"\"\n";                      // 18

// Words enough for `lines` lines at the dancer card's width of 348.
std::string notes_of(int lines) {
    std::string text;
    for (;;) {
        std::string more = text + (text.empty() ? "" : " ") + "steady";
        char buf[12][TARN_UI_LINE];
        int cut = 0;
        if (tarn_ui_text_wrap(more.c_str(), 348, buf[0], 12, &cut) > lines) return text;
        text = more;
    }
}

struct manual_env : list_env {
    explicit manual_env(const std::string &file = manual_file)
        : list_env(512, 256, "[manual]\ntop = 60\n[hud]\nprompt = 200 216 24 14 24 -3 13 13 376 3 0\nstock = 16 400 40 14 12 496\n") {
        this->file("data/manual.bdat", file);
        this->file("assets/lore/dancers.bdat", "[E: code notes]\nkessa \"" + notes_of(5) + "\"\nlongwind \"" +
                                                    notes_of(6) + "\"\n[F: code notes]\nkessa \"Pas a pas.\"\n");
        tarn_manual_reset();
    }
    ~manual_env() { tarn_manual_reset(); }
};

bool logged(uint32_t from, const char *text) {
    char line[256];
    for (uint32_t i = from; i < tarn_log_count(); i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && strstr(line, text)) return true;
    return false;
}

TEST(Manual, TabsPagesAndBlocksFromTheFile) {
    manual_env env;
    const uint32_t from = tarn_log_count();
    ASSERT_EQ(tarn_manual_tabs(), 5);
    // Two page rows in a row leave page 1 of "basics" empty, and the pager counts it.
    const int pages[5] = {3, 0, 2, 0, 1};
    for (int t = 0; t < 5; t++) {
        SCOPED_TRACE(t);
        EXPECT_EQ(tarn_manual_pages(t), pages[t]);
    }
    EXPECT_EQ(tarn_manual_pages(5), 0);
    EXPECT_EQ(tarn_manual_pages(-1), 0);
    const char *kind = nullptr;
    char text[TARN_MANUAL_TEXT], id[TARN_MANUAL_ID];
    ASSERT_EQ(tarn_manual_block(0, 0, 1, &kind, text, sizeof text, id, sizeof id), 1);
    EXPECT_STREQ(kind, "text");
    EXPECT_STREQ(text, "Dance when the bar lights.");
    EXPECT_STREQ(id, "manual.intro_text");
    EXPECT_EQ(tarn_manual_block(0, 1, 0, &kind, text, sizeof text, id, sizeof id), 0);
    ASSERT_EQ(tarn_manual_block(0, 2, 0, &kind, text, sizeof text, id, sizeof id), 1);
    EXPECT_STREQ(kind, "item");
    ASSERT_EQ(tarn_manual_block(4, 0, 1, &kind, text, sizeof text, nullptr, 0), 1);
    EXPECT_STREQ(kind, "figure");
    EXPECT_STREQ(text, "");
    EXPECT_EQ(tarn_manual_block(4, 0, 2, &kind, nullptr, 0, nullptr, 0), 0);
    // Each row in error is left out with its line number.
    EXPECT_TRUE(logged(from, "manual.bdat:10: no section nowhere; the row is left out"));
    EXPECT_TRUE(logged(from, "manual.bdat:11: no kind wiggle; the row is left out"));
    EXPECT_TRUE(logged(from, "manual.bdat:12: no button hop; the row is left out"));
    EXPECT_TRUE(logged(from, "manual.bdat:13: no figure spiral; the row is left out"));
    // Parsed once: the queries above logged each row one time.
    const uint32_t again = tarn_log_count();
    tarn_manual_tabs();
    EXPECT_FALSE(logged(again, "manual.bdat:"));
}

TEST(Manual, PageHeightsAndDancerNotes) {
    manual_env env;
    char notes[512];
    EXPECT_EQ(tarn_manual_dancer_notes("kessa", notes, sizeof notes), 1);
    EXPECT_EQ(notes, notes_of(5));
    EXPECT_EQ(tarn_manual_dancer_notes("nobody", notes, sizeof notes), 0);
    EXPECT_STREQ(notes, "");
    // A title (18) and a one-line text (9), 4 apart.
    EXPECT_EQ(tarn_manual_page_height(0, 0), 18 + 4 + 9);
    EXPECT_EQ(tarn_manual_page_height(0, 1), 0);
    // A key of one line (13) and the levels figure (34).
    EXPECT_EQ(tarn_manual_page_height(4, 0), 13 + 4 + 34);
    // A card whose notes need five lines fits; six lines do not.
    EXPECT_EQ(tarn_manual_page_height(2, 0), 51);
    EXPECT_EQ(tarn_manual_page_height(2, 1), TARN_MANUAL_NO_FIT);
}

TEST(Manual, WithoutUsableDataItDoesNotOpen) {
    const std::string files[] = {
        "",                                                               // no tabs, no rows
        "[tabs]\nnames = a\n[manual: tab kind arg id text]\nb text x y \"z\"\n",  // every row left out
        "[tabs]\nnames = a\n[manual: tab kind arg id text]\na page x y \"\"\n",   // page breaks only
    };
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        manual_env env(f);
        tarn_manual m{};
        EXPECT_EQ(tarn_manual_open(&m), 0);
        EXPECT_EQ(m.open, 0);
        EXPECT_EQ(tarn_manual_input(&m, RIGHT), 0);
    }
    tarn_manual_reset();
    tt::temp_dir none;
    setenv("TARN_ENGINE_SCRIPTS", none.path.c_str(), 1);
    tarn_manual m{};
    EXPECT_EQ(tarn_manual_open(&m), 0);
    EXPECT_EQ(tarn_manual_tabs(), 0);
    tarn_manual_reset();
}

TEST(Manual, PagingSkipsTabsWithoutPages) {
    manual_env env;
    tarn_manual m{};
    ASSERT_EQ(tarn_manual_open(&m), 1);
    EXPECT_EQ(m.tab, 0);
    EXPECT_EQ(m.page, 0);
    struct step {
        uint32_t press;
        int tab, page, cue, direction;
    } steps[] = {
        {RIGHT, 0, 1, 257, 1},  // the empty page
        {RIGHT, 0, 2, 257, 1},
        {RIGHT, 2, 0, 257, 1},  // tab 1 has no pages
        {RIGHT, 2, 1, 257, 1},
        {RIGHT, 4, 0, 257, 1},  // past the empty tab 3
        {RIGHT, 4, 0, 0, 1},    // the last page of the last tab: nothing
        {R1, 0, 0, 257, 1},     // wraps to the first tab
        {LEFT, 0, 0, 0, 1},     // before the first page of the first tab: nothing
        {L1, 4, 0, 257, -1},    // wraps back
        {LEFT, 2, 1, 257, -1},  // the last page of the previous tab with pages
        {L1, 0, 0, 257, -1},
        {R1, 2, 0, 257, 1},
        {UP, 2, 0, 0, 1},       // taken, nothing changes
    };
    for (const step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.press << " to " << s.tab << "/" << s.page);
        EXPECT_EQ(tarn_manual_input(&m, s.press), 1);
        EXPECT_EQ(m.tab, s.tab);
        EXPECT_EQ(m.page, s.page);
        EXPECT_EQ(m.cue, s.cue);
        EXPECT_EQ(m.direction, s.direction);
    }
    EXPECT_EQ(m.prev_tab, 0);
    EXPECT_EQ(m.prev_page, 0);
    EXPECT_EQ(m.turn, TARN_MANUAL_TURN);
    tarn_manual_tick(&m, 3);
    EXPECT_EQ(m.turn, 7);
    tarn_manual_tick(&m, 30);
    EXPECT_EQ(m.turn, 0);
    EXPECT_EQ(tarn_manual_input(&m, START), 1);
    EXPECT_EQ(tarn_manual_input(&m, CROSS), 1);
    EXPECT_EQ(tarn_manual_input(&m, SQUARE), 0);
    EXPECT_EQ(tarn_manual_input(&m, CIRCLE), 1);
    EXPECT_EQ(m.open, 0);
    EXPECT_EQ(m.cue, 31);
    EXPECT_EQ(tarn_manual_input(&m, RIGHT), 0);
}

TEST(Manual, TabSwitchRefusesTabsWithoutPages) {
    manual_env env;
    tarn_manual m{};
    ASSERT_EQ(tarn_manual_open(&m), 1);
    EXPECT_EQ(tarn_manual_tab(&m, 1), 0);  // no blocks
    EXPECT_EQ(tarn_manual_tab(&m, 3), 0);
    EXPECT_EQ(tarn_manual_tab(&m, 9), 0);
    EXPECT_EQ(tarn_manual_tab(&m, 0), 0);  // the page shown
    EXPECT_EQ(tarn_manual_tab(&m, 4), 1);
    EXPECT_EQ(m.direction, 1);
    EXPECT_EQ(m.turn, TARN_MANUAL_TURN);
    EXPECT_EQ(tarn_manual_tab(&m, 2), 1);
    EXPECT_EQ(m.direction, -1);
    EXPECT_EQ(m.prev_tab, 4);
    tarn_manual_input(&m, RIGHT);
    EXPECT_EQ(tarn_manual_tab(&m, 2), 1);  // page 0 of its own tab
    EXPECT_EQ(m.page, 0);
}

bool region(int x, int y, int kind, int index) {
    int k = 0, i = 0;
    return tarn_hit_find(x, y, &k, &i) && k == kind && i == index;
}

TEST(Manual, DrawsThePageTheTurnAndThePager) {
    manual_env env;
    tarn_manual m{};
    ASSERT_EQ(tarn_manual_open(&m), 1);
    auto draw = [&](const char *png) {
        env.fresh_frame();
        tarn_gfx_begin(env.g, 0x000000);
        tarn_manual_draw(&m, env.g, &env.art, nullptr, nullptr, 0);
        tarn_fe_frame_end(env.g);
        tarn_gfx_end(env.g);
        tarn_hit_begin();
        if (const char *dir = getenv("TARN_TEST_PNG")) env.write_png(std::string(dir) + "/" + png);
        return env.hash();
    };
    const int x = 36, top = 60;
    draw("manual_first.png");
    EXPECT_EQ(env.at(x, top + 14), 0x405a90u);  // the title's rule
    EXPECT_EQ(env.at(x + 439, top + 14), 0x405a90u);
    // The page's swipe region; the pager's ">" but no "<" on the first page of the first tab.
    EXPECT_TRUE(region(256, top + 40, TARN_HIT_SWIPE, 0));
    const int py = 256 - 20 - 11;
    EXPECT_TRUE(region(256 + 30, py + 2, TARN_HIT_PAD, 0x80));
    EXPECT_FALSE(region(256 - 30, py + 2, TARN_HIT_PAD, 0x40));
    EXPECT_EQ(draw("manual_first.png"), 12367902352490509166ull);

    tarn_manual_input(&m, RIGHT);
    tarn_manual_input(&m, RIGHT);  // page 3 of 3: the bullet item
    tarn_manual_tick(&m, TARN_MANUAL_TURN);
    draw("manual_item.png");
    EXPECT_EQ(env.at(x + 1, top + 2), 0xffd040u);
    EXPECT_EQ(env.at(x + 3, top + 4), 0xffd040u);
    EXPECT_TRUE(region(256 - 30, py + 2, TARN_HIT_PAD, 0x40));

    // Halfway through a turn back to page 2 (empty), the item page slides out to the right.
    tarn_manual_input(&m, LEFT);
    tarn_manual_tick(&m, 5);
    draw("manual_turn.png");
    EXPECT_EQ(env.at(x + 1 + 228, top + 2), 0xffd040u);
    EXPECT_NE(env.at(x + 1, top + 2), 0xffd040u);
    EXPECT_EQ(draw("manual_turn.png"), 3022952694654401641ull);

    // The last tab's last page: no ">".
    tarn_manual_tab(&m, 4);
    tarn_manual_tick(&m, TARN_MANUAL_TURN);
    draw("manual_last.png");
    EXPECT_FALSE(region(256 + 30, py + 2, TARN_HIT_PAD, 0x80));
    EXPECT_TRUE(region(256 - 30, py + 2, TARN_HIT_PAD, 0x40));
    // Closed: nothing.
    tarn_manual_input(&m, CIRCLE);
    draw("manual_closed.png");
    EXPECT_EQ(env.at(x, top + 14), 0u);
    EXPECT_FALSE(region(256, top + 40, TARN_HIT_SWIPE, 0));
}

}  // namespace

// The manual the engine ships: every row is read, every tab has pages, every page fits the page
// area and every dancer card has notes.
TEST(Manual, TheShippedManualReadsAndFits) {
    engine_tree tree;
    setenv("TARN_ENGINE_SCRIPTS", (std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts").c_str(), 1);
    engine_tree::reset();
    tarn_manual_reset();
    const uint32_t from = tarn_log_count();
    // A page's room: 234 less the manual's top and the bar's height.
    const int room = 234 - tarn_lay_i("manual.top", 0) - tarn_lay_i("bar.h", 0);
    EXPECT_GT(room, 100);
    const int tabs = tarn_manual_tabs();
    EXPECT_GE(tabs, 3);
    int dancers = 0;
    for (int t = 0; t < tabs; t++) {
        EXPECT_GT(tarn_manual_pages(t), 0) << t;
        for (int p = 0; p < tarn_manual_pages(t); p++) {
            SCOPED_TRACE(testing::Message() << "tab " << t << " page " << p);
            EXPECT_LE(tarn_manual_page_height(t, p), room);
            const char *kind = nullptr;
            char text[TARN_MANUAL_TEXT], id[TARN_MANUAL_ID];
            EXPECT_EQ(tarn_manual_block(t, p, 0, &kind, text, sizeof text, id, sizeof id), 1);
            for (int n = 0; tarn_manual_block(t, p, n, &kind, text, sizeof text, id, sizeof id); n++) {
                if (strcmp(kind, "figure") == 0 || strcmp(kind, "dancer") == 0) continue;
                EXPECT_STRNE(text, "") << id;
            }
        }
    }
    const tarn_manual_data *d = manual_data();
    char notes[512];
    for (int i = 0; i < d->count; i++)
        if (d->blocks[i].kind == TARN_MB_DANCER) {
            dancers++;
            EXPECT_EQ(tarn_manual_dancer_notes(d->blocks[i].dancer, notes, sizeof notes), 1) << d->blocks[i].dancer;
        }
    EXPECT_GT(dancers, 0);
    EXPECT_FALSE(logged(from, "manual.bdat:"));
    tarn_manual_reset();
}

// The width a key block's button takes: the HUD's prompt glyph (22) with the HUD art's icons,
// else the bar's glyph of the button as this player's scheme shows it.
TEST(Manual, ButtonWidths) {
    manual_env env;
    tarn_hud_art hud{};
    hud.icon_page = 1;
    const struct {
        const char *name;
        int row;  // the named glyph's row
    } buttons[] = {{"up", 10}, {"right", 13}, {"circle", 1}, {"cross", 0}};
    for (const auto &b : buttons) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(tarn_manual_button_width(&hud, b.name), 22);
        EXPECT_EQ(tarn_manual_button_width(nullptr, b.name), tarn_fe_named_button(nullptr, 0, 0, b.row, 0));
    }
    // Triangle and square have no prompt glyph of their own: the named glyphs.
    EXPECT_EQ(tarn_manual_button_width(&hud, "attack"), tarn_fe_named_button(nullptr, 0, 0, 3, 0));
    EXPECT_EQ(tarn_manual_button_width(&hud, "start"), tarn_fe_named_action(nullptr, 0, 0, 1, 0));
    EXPECT_EQ(tarn_manual_button_width(&hud, "back"), tarn_fe_named_action(nullptr, 0, 0, 0, 0));
    EXPECT_EQ(tarn_manual_button_width(&hud, "nothing"), 0);
    EXPECT_EQ(tarn_manual_button_width(&hud, nullptr), 0);
}
