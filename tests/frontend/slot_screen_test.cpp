// The slot screen driven by button presses, typed text and pointer picks over a store in a
// temporary directory: the action menu's offers, new game, load, copy, copy over and erase, the
// on-screen keyboard's moves and limits, the rename questions, conflicts asked in turn and
// random names from the roster's select names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/slot_screen.h"
#include "frontend/slots.h"
#include "game/roster.h"
#include "script/content.h"
#include "script/content_fixture.h"
#include "script/pages.h"
#include "support/test_support.h"
#include "writers/save_slot.h"

namespace {

constexpr uint32_t SQUARE = TARN_SLOT_BTN_SQUARE, CIRCLE = TARN_SLOT_BTN_CIRCLE, TRIANGLE = TARN_SLOT_BTN_TRIANGLE,
                   START = TARN_SLOT_BTN_START, UP = TARN_SLOT_BTN_UP, DOWN = TARN_SLOT_BTN_DOWN,
                   LEFT = TARN_SLOT_BTN_LEFT, RIGHT = TARN_SLOT_BTN_RIGHT, CROSS = TARN_SLOT_BTN_CROSS,
                   L1 = TARN_SLOT_BTN_L1, R1 = TARN_SLOT_BTN_R1;

tw::save_fields progress(int played, int won) {
    tw::save_fields f;
    f.played = played;
    f.won = won;
    f.best_score = 100 * won;
    return f;
}

// A store over a temporary directory whose slots 0..5 hold the given progress (played < 0:
// empty), with slot `current` current.
struct screen_env {
    tt::temp_dir dir;
    tarn_slots *store = tarn_slots_create();
    tarn_slot_screen screen{};
    explicit screen_env(std::vector<int> played = {}, int current = -1) {
        for (size_t i = 0; i < played.size(); i++)
            if (played[i] >= 0)
                tt::write_file(dir / ("slot" + std::to_string(i) + ".bin"), tw::save_file(progress(played[i], played[i] / 2)));
        tarn_slots_load(store, dir.path.c_str());
        if (current >= 0) tarn_slots_select(store, current);
    }
    ~screen_env() { tarn_slots_destroy(store); }
    int press(uint32_t b) { return tarn_slot_screen_input(&screen, b); }
    std::vector<int> actions() {
        int codes[6];
        int n = tarn_slot_screen_actions(&screen, codes);
        return std::vector<int>(codes, codes + n);
    }
    // From the list, the action menu of slot i.
    void menu_of(int i) {
        tarn_slot_screen_point(&screen, i);
        ASSERT_EQ(press(CROSS), 1);
        ASSERT_EQ(screen.state, TARN_SLOT_SCREEN_MENU);
        ASSERT_EQ(screen.target, i);
    }
    void choose(int action) {
        std::vector<int> a = actions();
        auto at = std::find(a.begin(), a.end(), action);
        ASSERT_NE(at, a.end());
        while (a[static_cast<size_t>(screen.menu)] != action) ASSERT_EQ(press(DOWN), 1);
        ASSERT_EQ(press(CROSS), 1);
    }
};

}  // namespace

TEST(SlotScreen, ActionMenuOffers) {
    using A = std::vector<int>;
    const struct {
        const char *what;
        std::vector<int> played;
        int current, target;
        A want;
    } cases[] = {
        {"the current slot", {4}, 0, 0, {TARN_SLOT_ACT_RENAME, TARN_SLOT_ACT_ERASE, TARN_SLOT_ACT_CANCEL}},
        {"another used slot",
         {4, 6},
         0,
         1,
         {TARN_SLOT_ACT_LOAD, TARN_SLOT_ACT_COPY, TARN_SLOT_ACT_RENAME, TARN_SLOT_ACT_ERASE, TARN_SLOT_ACT_CANCEL}},
        {"an empty slot", {4}, 0, 3, {TARN_SLOT_ACT_NEW, TARN_SLOT_ACT_COPY, TARN_SLOT_ACT_CANCEL}},
        {"an empty slot with no game current", {}, -1, 2, {TARN_SLOT_ACT_NEW, TARN_SLOT_ACT_CANCEL}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        screen_env e(c.played, c.current);
        tarn_slot_screen_open(&e.screen, e.store);
        e.menu_of(c.target);
        EXPECT_EQ(e.actions(), c.want);
        char labels[8][TARN_SLOT_LABEL];
        int cursor = -1;
        ASSERT_EQ(tarn_slot_screen_rows(&e.screen, labels, 8, &cursor, nullptr, 0), static_cast<int>(c.want.size()));
        EXPECT_STREQ(labels[c.want.size() - 1], tarn_text("slots.cancel"));
        EXPECT_EQ(cursor, 0);
        // Moving wraps round the offered actions.
        EXPECT_EQ(e.press(UP), 1);
        EXPECT_EQ(e.screen.menu, static_cast<int>(c.want.size()) - 1);
        EXPECT_EQ(e.screen.sound, 257);
        EXPECT_EQ(e.press(CIRCLE), 1);
        EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_LIST);
        EXPECT_EQ(e.screen.sound, 31);
    }
}

TEST(SlotScreen, ListMovesAndClosesByBack) {
    screen_env e({4, -1, 8}, 2);
    tarn_slot_screen_open(&e.screen, e.store);
    EXPECT_EQ(e.screen.cursor, 2);
    EXPECT_EQ(tarn_slot_screen_icons_slot(&e.screen), 2);
    e.press(DOWN), e.press(DOWN), e.press(DOWN), e.press(DOWN);
    EXPECT_EQ(e.screen.cursor, 0);  // round the six
    EXPECT_EQ(e.press(UP), 1);
    EXPECT_EQ(e.screen.cursor, 5);
    EXPECT_EQ(tarn_slot_screen_icons_slot(&e.screen), -1);  // empty
    EXPECT_EQ(e.press(SQUARE), 0);
    char labels[8][TARN_SLOT_LABEL], values[8][TARN_SLOT_VALUE];
    int cursor = -1;
    ASSERT_EQ(tarn_slot_screen_rows_v(&e.screen, labels, values, 8, &cursor, nullptr, 0), 6);
    EXPECT_EQ(cursor, 5);
    char empty[TARN_SLOT_VALUE];
    snprintf(empty, sizeof empty, "%.15s", tarn_text("slots.empty"));
    EXPECT_STREQ(values[1], empty);
    EXPECT_STREQ(values[0], "??%");  // used, no disc roster to count
    EXPECT_EQ(e.press(CIRCLE), 1);
    EXPECT_FALSE(e.screen.open);
    EXPECT_TRUE(e.screen.closed_by_back);
    EXPECT_EQ(e.screen.sound, 31);
    EXPECT_EQ(e.press(CROSS), 0);
}

TEST(SlotScreen, NewGameInAnEmptySlot) {
    screen_env e({4}, 0);
    tarn_slot_screen_open(&e.screen, e.store);
    e.menu_of(3);
    e.choose(TARN_SLOT_ACT_NEW);
    EXPECT_EQ(e.screen.sound, 256);
    EXPECT_TRUE(e.screen.open);
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_LIST);
    EXPECT_EQ(e.screen.cursor, 3);
    EXPECT_TRUE(e.screen.autosave_request);
    EXPECT_EQ(e.store->current, 3);
    EXPECT_TRUE(e.store->slots[3].used);
    EXPECT_EQ(e.store->slots[3].songs_played, 0);
    ASSERT_EQ(tarn_slots_autosave(e.store), 1);
    EXPECT_TRUE(tt::file_exists(e.dir / "slot3.bin"));
    EXPECT_EQ(tt::read_text(e.dir / "last").find('3') != std::string::npos, true);
}

TEST(SlotScreen, LoadSelectsAndCloses) {
    screen_env e({4, -1, 8}, 0);
    tarn_slot_screen_open(&e.screen, e.store);
    e.menu_of(2);
    e.choose(TARN_SLOT_ACT_LOAD);
    EXPECT_FALSE(e.screen.open);
    EXPECT_FALSE(e.screen.closed_by_back);
    EXPECT_EQ(e.store->current, 2);
    EXPECT_EQ(e.store->slots[2].songs_played, 8);
}

TEST(SlotScreen, CopyHereAndCopyOver) {
    screen_env e({4, -1, 8}, 0);
    tarn_slot_screen_open(&e.screen, e.store);
    // Into an empty slot: copied at once.
    e.menu_of(1);
    e.choose(TARN_SLOT_ACT_COPY);
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_LIST);
    EXPECT_EQ(e.store->current, 1);
    EXPECT_EQ(e.store->slots[1].songs_played, 4);
    EXPECT_TRUE(e.screen.autosave_request);
    e.screen.autosave_request = 0;
    // Over a used slot: asked first; no goes back to the menu on copy, yes copies.
    e.menu_of(2);
    e.choose(TARN_SLOT_ACT_COPY);
    ASSERT_EQ(e.screen.state, TARN_SLOT_SCREEN_COPY_OVER);
    int cursor = -1;
    char labels[8][TARN_SLOT_LABEL];
    ASSERT_EQ(tarn_slot_screen_rows(&e.screen, labels, 8, &cursor, nullptr, 0), 3);
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(std::string(labels[0]), std::string(tarn_text("slots.copy_over")) + " " + tarn_text("slots.slot") + " 3?");
    EXPECT_EQ(e.press(CROSS), 1);  // no
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_MENU);
    EXPECT_EQ(e.actions()[static_cast<size_t>(e.screen.menu)], TARN_SLOT_ACT_COPY);
    EXPECT_EQ(e.store->slots[2].songs_played, 8);
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_EQ(e.press(RIGHT), 1);  // yes
    EXPECT_EQ(e.screen.menu, 1);
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_LIST);
    EXPECT_EQ(e.store->slots[2].songs_played, 4);
    EXPECT_EQ(e.store->current, 2);
    EXPECT_TRUE(e.screen.autosave_request);
}

TEST(SlotScreen, EraseAsksFirst) {
    screen_env e({4, 6}, 0);
    tarn_slot_screen_open(&e.screen, e.store);
    e.menu_of(1);
    e.choose(TARN_SLOT_ACT_ERASE);
    ASSERT_EQ(e.screen.state, TARN_SLOT_SCREEN_ERASE);
    EXPECT_EQ(e.press(CIRCLE), 1);  // back to the menu
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_MENU);
    EXPECT_TRUE(e.store->slots[1].used);
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_EQ(e.press(DOWN), 1);
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 0), 0);  // the question row
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 2), 1);  // yes
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_LIST);
    EXPECT_FALSE(e.store->slots[1].used);
    EXPECT_FALSE(tt::file_exists(e.dir / "slot1.bin"));
    EXPECT_TRUE(tt::file_exists(e.dir / "slot0.bin"));
}

// The keyboard: row 3 column 9 down to button 2 (9 x 3 / 10), back up to column 7 (2 x 10 / 3 + 1);
// rows and columns wrap; start goes to the finish button.
TEST(SlotScreen, KeyboardMoves) {
    screen_env e({4}, 0);
    tarn_slot_screen_open(&e.screen, e.store);
    e.menu_of(0);
    e.choose(TARN_SLOT_ACT_RENAME);
    ASSERT_TRUE(tarn_slot_screen_typing(&e.screen));
    const struct {
        uint32_t button;
        int row, column;
    } steps[] = {
        {LEFT, 0, 9}, {RIGHT, 0, 0}, {UP, 4, 0}, {DOWN, 0, 1},  {UP, 4, 0},   {UP, 3, 1},  {RIGHT, 3, 2},
        {LEFT, 3, 1}, {LEFT, 3, 0},  {LEFT, 3, 9}, {DOWN, 4, 2}, {RIGHT, 4, 0}, {LEFT, 4, 2}, {UP, 3, 7},
        {DOWN, 4, 2}, {DOWN, 0, 7},  {START, 4, 2},
    };
    for (const auto &s : steps) {
        ASSERT_EQ(e.press(s.button), 1);
        EXPECT_EQ(e.screen.key_row, s.row);
        EXPECT_EQ(e.screen.key_column, s.column);
        EXPECT_EQ(e.screen.sound, 257);
    }
    EXPECT_EQ(e.press(START), 1);  // at the finish button: the rename question
    EXPECT_EQ(e.screen.rename_state, 2);
}

// Typing from the keys: an eleventh character is refused, the text cursor stays within the
// text, deleting at the start is refused, and finishing stores the name.
TEST(SlotScreen, NameEditingLimits) {
    screen_env e({4}, 0);
    tarn_slot_screen_open(&e.screen, e.store);
    e.menu_of(0);
    e.choose(TARN_SLOT_ACT_RENAME);
    EXPECT_STREQ(e.screen.text, "");
    EXPECT_EQ(e.press(L1), 1);
    EXPECT_EQ(e.screen.sound, 31);
    EXPECT_EQ(e.press(SQUARE), 1);
    EXPECT_EQ(e.screen.sound, 31);
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(e.press(CROSS), 1);
        EXPECT_EQ(e.screen.sound, 257);
        e.press(RIGHT);
    }
    EXPECT_STREQ(e.screen.text, "ABCDEFGHIJ");
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_EQ(e.screen.sound, 31);
    EXPECT_STREQ(e.screen.text, "ABCDEFGHIJ");
    EXPECT_EQ(tarn_slot_screen_type(&e.screen, "k", 0, 0, 0), 1);
    EXPECT_EQ(e.screen.sound, 31);
    EXPECT_EQ(e.press(R1), 1);
    EXPECT_EQ(e.screen.sound, 31);  // past the end
    // Back three places and overwrite; square deletes before the cursor.
    e.press(L1), e.press(L1), e.press(L1);
    EXPECT_EQ(e.screen.text_cursor, 7);
    EXPECT_EQ(tarn_slot_screen_type(&e.screen, "z", 0, 0, 0), 1);
    EXPECT_STREQ(e.screen.text, "ABCDEFGZIJ");
    EXPECT_EQ(e.press(SQUARE), 1);
    EXPECT_STREQ(e.screen.text, "ABCDEFGIJ");
    EXPECT_EQ(e.screen.text_cursor, 7);
    // The space and backspace buttons.
    tarn_slot_screen_point(&e.screen, 40);
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_STREQ(e.screen.text, "ABCDEFG J");
    tarn_slot_screen_point(&e.screen, 41);
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_STREQ(e.screen.text, "ABCDEFGJ");
    char labels[4][TARN_SLOT_LABEL], values[4][TARN_SLOT_VALUE];
    ASSERT_EQ(tarn_slot_screen_rows_v(&e.screen, labels, values, 4, nullptr, nullptr, 0), 1);
    EXPECT_STREQ(labels[0], "ABCDEFGJ");
    EXPECT_STREQ(values[0], "8/10");
    // Finish: the question, then yes stores the name and asks for a save.
    tarn_slot_screen_point(&e.screen, 42);
    EXPECT_EQ(e.press(CROSS), 1);
    ASSERT_EQ(e.screen.rename_state, 2);
    ASSERT_EQ(tarn_slot_screen_rows(&e.screen, labels, 4, nullptr, nullptr, 0), 3);
    EXPECT_EQ(std::string(labels[0]), std::string(tarn_text("slots.rename_to")) + " ABCDEFGJ?");
    EXPECT_EQ(e.press(CROSS), 1);  // no: typing again
    EXPECT_EQ(e.screen.sound, 31);
    EXPECT_EQ(e.screen.rename_state, 0);
    EXPECT_EQ(e.press(START), 1);  // already on the finish button: asked again
    EXPECT_EQ(e.screen.rename_state, 2);
    EXPECT_EQ(e.press(DOWN), 1);
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_STREQ(e.store->slots[0].name, "ABCDEFGJ");
    EXPECT_TRUE(e.screen.save_request);
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_MENU);
    EXPECT_EQ(e.actions()[static_cast<size_t>(e.screen.menu)], TARN_SLOT_ACT_RENAME);
}

// Typed text: lower case stored in upper case, characters outside the set refused; escape
// leaves, enter stores; back asks whether to leave, and leaving keeps the old name.
TEST(SlotScreen, TypedNamesAndLeaving) {
    screen_env e({4}, 0);
    tarn_slots_set_name(e.store, 0, "OLD");
    tarn_slot_screen_open(&e.screen, e.store);
    e.menu_of(0);
    e.choose(TARN_SLOT_ACT_RENAME);
    EXPECT_STREQ(e.screen.text, "OLD");
    EXPECT_EQ(e.screen.text_cursor, 3);
    char bar[64];
    ASSERT_EQ(tarn_slot_screen_bar_text(&e.screen, bar, sizeof bar), 1);
    EXPECT_STREQ(bar, "OLD\n??%");
    EXPECT_EQ(tarn_slot_screen_type(&e.screen, "_", 0, 0, 0), 1);
    EXPECT_EQ(e.screen.sound, 31);
    EXPECT_EQ(tarn_slot_screen_type(&e.screen, "er", 0, 0, 0), 1);
    EXPECT_EQ(e.screen.sound, 257);
    EXPECT_STREQ(e.screen.text, "OLDER");
    EXPECT_EQ(tarn_slot_screen_type(&e.screen, nullptr, 1, 0, 0), 1);
    EXPECT_STREQ(e.screen.text, "OLDE");
    EXPECT_EQ(tarn_slot_screen_type(&e.screen, nullptr, 0, 0, 1), 1);  // escape
    EXPECT_EQ(e.screen.sound, 31);
    EXPECT_STREQ(e.store->slots[0].name, "OLD");
    EXPECT_FALSE(e.screen.save_request);
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_MENU);

    e.choose(TARN_SLOT_ACT_RENAME);
    EXPECT_EQ(e.press(CIRCLE), 1);
    EXPECT_EQ(e.screen.rename_state, 1);
    EXPECT_EQ(tarn_slot_screen_type(&e.screen, "x", 0, 0, 0), 0);  // not while asking
    EXPECT_EQ(e.press(LEFT), 1);
    EXPECT_EQ(e.press(CROSS), 1);  // yes: leave without renaming
    EXPECT_STREQ(e.store->slots[0].name, "OLD");
    EXPECT_FALSE(e.screen.save_request);
    EXPECT_EQ(e.screen.state, TARN_SLOT_SCREEN_MENU);

    e.choose(TARN_SLOT_ACT_RENAME);
    EXPECT_EQ(tarn_slot_screen_type(&e.screen, "st?", 0, 1, 0), 1);  // enter
    EXPECT_EQ(e.screen.sound, 256);
    EXPECT_STREQ(e.store->slots[0].name, "OLDST?");
    EXPECT_TRUE(e.screen.save_request);
}

TEST(SlotScreen, PointerPicks) {
    screen_env e({4}, 0);
    tarn_slot_screen_open(&e.screen, e.store);
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 5), 1);
    EXPECT_EQ(e.screen.cursor, 5);
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 6), 0);
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, -1), 0);
    e.menu_of(0);
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 2), 1);
    EXPECT_EQ(e.screen.menu, 2);
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 3), 0);  // three actions offered
    e.screen.menu = 0;
    e.choose(TARN_SLOT_ACT_RENAME);
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 37), 1);
    EXPECT_EQ(e.screen.key_row, 3);
    EXPECT_EQ(e.screen.key_column, 7);
    EXPECT_EQ(e.press(CROSS), 1);
    EXPECT_STREQ(e.screen.text, ".");
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 43), 0);
    EXPECT_TRUE(e.screen.keyboard_request);
    EXPECT_EQ(tarn_slot_screen_point(&e.screen, 44), 0);
}

// Two slots whose autosave copies hold progress they lack: the first answer moves the question
// to the second; the last one closes a screen opened to settle them. The list cursor stays on the
// current slot throughout: answering never makes a conflicting slot current.
TEST(SlotScreen, ConflictsAskedInTurn) {
    tt::temp_dir dir;
    tt::write_file(dir / "slot0.bin", tw::save_file(progress(3, 1)));
    for (int i : {1, 4}) {
        tw::save_fields mine = progress(20, 5), theirs = progress(10, 5);
        theirs.cleared[3] = 1;
        tt::write_file(dir / ("slot" + std::to_string(i) + ".bin"), tw::save_file(mine));
        tt::write_file(dir / ("slot" + std::to_string(i) + ".bin.autosave"), tw::save_file(theirs));
    }
    for (int close_after = 0; close_after < 2; close_after++) {
        SCOPED_TRACE(close_after);
        tt::temp_dir copy;
        for (const char *f : {"slot0.bin", "slot1.bin", "slot1.bin.autosave", "slot4.bin", "slot4.bin.autosave"})
            tt::write_file(copy / f, tt::read_file(dir / f));
        tarn_slots *store = tarn_slots_create();
        ASSERT_EQ(tarn_slots_load(store, copy.path.c_str()), 1);
        tarn_slot_screen s{};
        tarn_slot_screen_open_restore(&s, store, close_after);
        ASSERT_TRUE(s.open);
        EXPECT_EQ(s.state, TARN_SLOT_SCREEN_RESTORE);
        EXPECT_EQ(s.target, 1);
        ASSERT_EQ(store->current, 0);
        EXPECT_EQ(s.cursor, 0);
        char labels[4][TARN_SLOT_LABEL];
        ASSERT_EQ(tarn_slot_screen_rows(&s, labels, 4, nullptr, nullptr, 0), 3);
        EXPECT_EQ(std::string(labels[0]), std::string(tarn_text("slots.use_autosave")) + " " + tarn_text("slots.slot") + " 2?");
        // Yes with cross takes the copy.
        EXPECT_EQ(tarn_slot_screen_input(&s, DOWN), 1);
        EXPECT_EQ(tarn_slot_screen_input(&s, CROSS), 1);
        EXPECT_EQ(store->slots[1].records.cleared[3], 1);
        EXPECT_EQ(store->slots[1].songs_played, 10);
        ASSERT_TRUE(s.open);
        EXPECT_EQ(s.state, TARN_SLOT_SCREEN_RESTORE);
        EXPECT_EQ(s.target, 4);
        EXPECT_EQ(s.cursor, 0);
        EXPECT_EQ(s.menu, 0);
        // Start on yes keeps the slot.
        EXPECT_EQ(tarn_slot_screen_input(&s, UP), 1);
        EXPECT_EQ(tarn_slot_screen_input(&s, START), 1);
        EXPECT_EQ(store->slots[4].songs_played, 20);
        EXPECT_EQ(tarn_slots_conflict(store), -1);
        EXPECT_EQ(s.open, close_after ? 0 : 1);
        EXPECT_EQ(s.cursor, 0);
        EXPECT_EQ(store->current, 0);
        if (!close_after) {
            EXPECT_EQ(s.state, TARN_SLOT_SCREEN_LIST);
        }
        tarn_slots_destroy(store);
    }
    // Nothing to settle: the screen stays closed.
    tarn_slots *store = tarn_slots_create();
    tarn_slot_screen s{};
    tarn_slot_screen_open_restore(&s, store, 1);
    EXPECT_FALSE(s.open);
    tarn_slots_destroy(store);
}

// Triangle puts a dancer's select name, reduced to name characters and ten places, never the
// text already typed; without a roster it is refused.
TEST(SlotScreen, RandomNames) {
    content_state kept;
    tarn_content *c = tarn_content_get();
    const char *names[3] = {"Zed-9 the great", "mo_mo", "Q"};
    for (int i = 0; i < 64; i++) tarn_roster_set_code(i, nullptr);
    {
        screen_env e({4}, 0);
        tarn_slot_screen_open(&e.screen, e.store);
        e.menu_of(0);
        e.choose(TARN_SLOT_ACT_RENAME);
        EXPECT_EQ(e.press(TRIANGLE), 1);
        EXPECT_EQ(e.screen.sound, 31);
        EXPECT_STREQ(e.screen.text, "");
    }
    c->loaded = 1;
    for (int i = 0; i < 3; i++) {
        snprintf(c->characters[i].code, sizeof c->characters[i].code, "R%d", i);
        snprintf(c->characters[i].select_name, sizeof c->characters[i].select_name, "%s", names[i]);
        tarn_roster_set_code(i, c->characters[i].code);
    }
    screen_env e({4}, 0);
    tarn_slot_screen_open(&e.screen, e.store);
    e.menu_of(0);
    e.choose(TARN_SLOT_ACT_RENAME);
    std::vector<std::string> seen;
    for (int k = 0; k < 12; k++) {
        const std::string before = e.screen.text;
        ASSERT_EQ(e.press(TRIANGLE), 1);
        EXPECT_EQ(e.screen.sound, 257);
        const std::string now = e.screen.text;
        EXPECT_NE(now, before);
        EXPECT_TRUE(now == "ZED-9 THE " || now == "MOMO" || now == "Q") << now;
        EXPECT_EQ(e.screen.text_cursor, static_cast<int>(now.size()));
        if (std::find(seen.begin(), seen.end(), now) == seen.end()) seen.push_back(now);
    }
    EXPECT_EQ(seen.size(), 3u);
}
