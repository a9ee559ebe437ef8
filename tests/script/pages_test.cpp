/*
 * Feeds menu, text, art, help and story files to the script readers and checks the rows, texts and
 * numbers they give back. The page tests go through one helper that calls the row builder and
 * returns a copy of its rows, while pages_env supplies the text table for translated labels. The
 * log, the region and the mod settings outlive a single test, so tests that check messages take
 * the log count before the call, and the region and the settings are put back afterwards.
 */
#include "script/pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_tree.h"
#include "game/edition.h"
#include "game/roster.h"
#include "script/mod_settings.h"

namespace {

// count is the builder's raw answer: -1 for a page that does not exist, 0 for one that was
// refused, otherwise the number of rows.
struct page_result {
    int count;
    std::vector<tarn_page_row> rows;
    std::string title;
};

page_result page(const char *name, uint8_t unlocked = 0) {
    // The static buffer is reused by each call, so the rows are copied out; a test can then hold
    // two results at once, as the locked and unlocked pages do below.
    static tarn_page_row rows[TARN_PAGE_ROWS];
    char title[40] = "unset";
    int n = tarn_script_page_rows(name, &unlocked, rows, title, sizeof title);
    // With -1 as the answer, the end pointer would fall before the start, so a negative count
    // gives an empty vector.
    return {n, std::vector<tarn_page_row>(rows, rows + (n > 0 ? n : 0)), title};
}

// Mod settings are cleared on both sides of a test, so that none leak in from an earlier test or
// out to a later one.
struct pages_env : engine_tree {
    pages_env() {
        tarn_modsettings_reset();
        file("data/text.bdat", "[text: id text]\nsettings.pg_title \"Page Title\"\nsettings.pg_label \"Translated\"\n"
                               "settings.pg_heading \"Heading\"\nsettings.pg_yes \"Sure?\"\n");
    }
    ~pages_env() { tarn_modsettings_reset(); }
};

// Mixes text ids with plain quoted labels, and conditions that hold with ones that do not. The
// last [rows] block depends on two_pads and adds nothing here, and the unknown [other] section is
// passed over.
const char *full_page = R"([menu]
title = settings.pg_title
back = "Back"
[header]
label = "Display"
gap = 4
[row]
label = settings.pg_label
option = show_fps
choices = off on
reset = 1
unit = "px"
badge = "new"
text = "shown"
badge_art = 1 2 3 4
colour = 1 2 3
[row]
label = "Ranged"
option = level
range = 0 10 2
reset = false
[row]
label = "Partial"
option = volume
range = 0 10 1
badge_art = 1 2 3
colour = 255 0
available = all_unlocked
[row]
label = "Erase"
option = slots
action = erase
confirm = settings.pg_yes "Really"
[row]
label = "Hidden"
action = go
visible = not all_unlocked
[legend]
play = "Play"
stop = "Stop"
[rows]
heading = settings.pg_heading
rows = alpha beta
[rows]
heading = settings.mobile_os
rows = gamma
visible = two_pads
[other]
label = ignored
)";

TEST(PageRows, EveryKindOfRowAndTheBackRow) {
    pages_env env;
    env.file("data/menus/full.bdat", full_page);
    page_result p = page("full");
    // One header, five rows, one legend, a heading with its two listed options, and the back row:
    // 1 + 5 + 1 + 3 + 1 = 11.
    ASSERT_EQ(p.count, 11);
    EXPECT_EQ(p.title, "Page Title");
    const std::vector<tarn_page_row> &r = p.rows;
    EXPECT_EQ(r[0].kind, TARN_PAGE_HEADING);
    EXPECT_STREQ(r[0].label, "Display");
    EXPECT_EQ(r[0].gap, 4);
    EXPECT_EQ(r[0].available, 0);

    EXPECT_EQ(r[1].kind, TARN_PAGE_OPTION);
    EXPECT_STREQ(r[1].label, "Translated");
    EXPECT_STREQ(r[1].option, "show_fps");
    EXPECT_EQ(r[1].choice_count, 2);
    EXPECT_STREQ(r[1].choices[1], "on");
    EXPECT_EQ(r[1].has_reset, 1);
    EXPECT_EQ(r[1].reset_value, 1);
    EXPECT_STREQ(r[1].unit, "px");
    EXPECT_STREQ(r[1].badge, "new");
    EXPECT_STREQ(r[1].text, "shown");
    EXPECT_EQ(r[1].badge_art[3], 4);
    // The three numbers are packed with the first one highest: 1 << 16 | 2 << 8 | 3 = 0x010203.
    EXPECT_EQ(r[1].colour, 0x010203u);
    EXPECT_EQ(r[1].option_index, -1);
    EXPECT_EQ(r[1].available, 1);
    EXPECT_EQ(r[1].confirm, 0);

    EXPECT_EQ(r[2].has_range, 1);
    EXPECT_EQ(r[2].range_high, 10);
    EXPECT_EQ(r[2].range_step, 2);
    // reset = false sets a flag of its own, unlike reset = 1 above, which stores a value to go
    // back to.
    EXPECT_EQ(r[2].no_reset, 1);
    // Three badge numbers and two colour numbers are not enough: the defaults stay.
    EXPECT_EQ(r[3].badge_art[0], 0);
    EXPECT_EQ(r[3].colour, 0xffff00u);
    EXPECT_EQ(r[3].available, 0);

    // A row with both an option and an action counts as an option and keeps its action. Of its two
    // confirm texts the first is a text id and is looked up, the second is shown as written.
    EXPECT_EQ(r[4].kind, TARN_PAGE_OPTION);
    EXPECT_EQ(r[4].confirm, 1);
    EXPECT_STREQ(r[4].action, "erase");
    EXPECT_STREQ(r[4].confirm_texts[0], "Sure?");
    EXPECT_STREQ(r[4].confirm_texts[1], "Really");

    EXPECT_EQ(r[5].kind, TARN_PAGE_ACTION);  // "Hidden" is shown while not all is unlocked
    EXPECT_EQ(r[6].kind, TARN_PAGE_LEGEND);
    EXPECT_STREQ(r[6].play, "Play");
    EXPECT_STREQ(r[6].stop, "Stop");
    EXPECT_EQ(r[7].kind, TARN_PAGE_HEADING);
    // listed marks the heading and the options that a [rows] block makes from its bare names.
    EXPECT_EQ(r[7].listed, 1);
    EXPECT_STREQ(r[7].label, "Heading");
    EXPECT_EQ(r[8].listed, 1);
    EXPECT_STREQ(r[8].option, "alpha");
    EXPECT_EQ(r[8].available, 1);
    EXPECT_STREQ(r[9].option, "beta");
    EXPECT_EQ(r[10].kind, TARN_PAGE_ACTION);
    EXPECT_STREQ(r[10].action, "back");
    EXPECT_STREQ(r[10].label, "Back");
    EXPECT_EQ(r[10].available, 1);

    // Unlocking removes the "Hidden" row, so 11 becomes 10, and makes "Partial" available; that
    // row stands before the removed one and keeps index 3.
    page_result unlocked = page("full", 1);
    ASSERT_EQ(unlocked.count, 10);
    EXPECT_EQ(unlocked.rows[3].available, 1);
    EXPECT_EQ(page("absent").count, -1);
}

TEST(PageRows, BackRowsAndErrors) {
    pages_env env;
    // The back row appears only if back has a text and no row already has the back action. In the
    // refused cases one bad entry empties the whole page, back row included, so the count is 0
    // rather than 1. A range needs a step above zero and two different ends: 0 10 0 and 5 5 1 both
    // fail.
    struct {
        const char *text;
        int count;
        const char *logged;
    } cases[] = {
        {"[menu]\nback = false\n[row]\nlabel = a\naction = go\n", 1, nullptr},
        {"[menu]\nback = Back\n[row]\nlabel = a\naction = back\n", 1, nullptr},
        {"[menu]\n[row]\nlabel = a\naction = go\n", 1, nullptr},
        {"[menu]\nback = B\n[row]\nlabel = a\noption = o\naction = go\n", 2, nullptr},
        {"[menu]\nback = B\n[row]\nlabel = a\noption = o\nrange = 0 10 0\n", 0, "page: "},
        {"[menu]\nback = B\n[row]\nlabel = a\noption = o\nrange = 5 5 1\n", 0, "a label, and choices, a range"},
        {"[menu]\nback = B\n[row]\noption = o\nchoices = a b\n", 0, "a label, and choices"},
        {"[menu]\nback = B\n[header]\ngap = 1\n", 0, "a label, and choices"},
        {"[menu]\nback = B\n[row]\nlabel = a\n", 0, "a label, and choices"},
        {"[menu]\nback = B\n[row]\nlabel = a\naction = go\nvisible = two_pads maybe\n", 0, "menu: "},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A new name for each case means that none can meet a page already read under the same
        // name.
        std::string name = "p" + std::to_string(i++);
        env.file("data/menus/" + name + ".bdat", c.text);
        // Taken before the page is read, so messages from earlier cases are not counted.
        uint32_t from = tarn_log_count();
        EXPECT_EQ(page(name.c_str()).count, c.count);
        if (c.logged) {
            EXPECT_EQ(logged_since(from, c.logged), 1);
            // The message must also give the path of the file at fault.
            EXPECT_EQ(logged_since(from, env.scripts + "/data/menus/" + name + ".bdat:"), 1);
        }
    }
}

TEST(PageRows, ListsStopAtSixtyFourRows) {
    pages_env env;
    std::string rows = "[menu]\nback = B\n[rows]\nrows =";
    for (int i = 0; i < 70; i++) rows += " o" + std::to_string(i);
    env.file("data/menus/many.bdat", rows + "\n[row]\nlabel = late\naction = go\n");
    uint32_t from = tarn_log_count();
    page_result p = page("many");
    EXPECT_EQ(p.count, 64);
    // The list alone fills all 64 places, o0 to o63, so neither the late row nor the back row gets
    // in.
    EXPECT_STREQ(p.rows[63].option, "o63");
    EXPECT_EQ(logged_since(from, "page: many: more than 64 rows"), 2);  // the list, then the row after it
}

TEST(PageRows, ModSettingsAndTabsFromTwoMods) {
    pages_env env;
    // The last number sets the order: Beta with 1 comes before Alpha with 9, although a sorts
    // before b.
    env.mod("a", "Alpha Mod", 9);
    env.mod("b", "Beta Mod", 1);
    env.mod("c", "Broken Mod", 5);
    env.mod_file("a", "data/settings.bdat", "[setting]\nname = speed\nlabel = \"Speed\"\nchoices = w x y z\n");
    env.file("data/menus/mods.bdat", "[menu]\nback = B\n[tab]\nlabel = Engine\n[row]\nlabel = e\naction = go\n");
    env.file("data/menus/extend/mods.bdat", "[row]\nlabel = engine_ext\naction = go\n");
    // This row gives only the option; its label and its four choices come from the setting
    // declared above.
    env.mod_file("a", "data/menus/extend/mods.bdat", "[row]\noption = alpha_mod.speed\n");
    env.mod_file("b", "data/menus/extend/mods.bdat", "[row]\nlabel = beta_row\naction = go\n");
    // The second row has nothing to choose or do, so the mod's whole extension is dropped: neither
    // "fine" nor a "Broken Mod" tab shows up below.
    env.mod_file("c", "data/menus/extend/mods.bdat", "[row]\nlabel = fine\naction = go\n[row]\nlabel = bad\n");
    page_result p = page("mods");
    std::vector<std::string> labels;
    for (const tarn_page_row &r : p.rows) labels.push_back(std::to_string(r.kind) + ":" + r.label);
    // Each entry is the row's kind and label: 4 is a tab, 2 an action, 1 an option. The engine's
    // own extension joins the Engine tab, each mod gets a tab with its name, and the back row
    // stays last.
    EXPECT_EQ(labels, (std::vector<std::string>{"4:Engine", "2:e", "2:engine_ext", "4:Beta Mod", "2:beta_row",
                                                 "4:Alpha Mod", "1:Speed", "2:B"}));
    ASSERT_EQ(p.count, 8);
    EXPECT_EQ(p.rows[6].choice_count, 4);
    EXPECT_STREQ(p.rows[6].choices[3], "z");

    // Without a tab in the page's own file, the mods' rows follow with no tabs.
    env.file("data/menus/flat.bdat", "[menu]\nback = false\n[row]\nlabel = e\naction = go\n");
    env.mod_file("b", "data/menus/extend/flat.bdat", "[row]\nlabel = beta_row\naction = go\n");
    // The page files were written after an earlier page had been read, so the reset comes before
    // the next read.
    tarn_menu_files_reset();
    EXPECT_EQ(page("flat").count, 2);
}

TEST(Texts, MissingTextsShowTheirIdOnce) {
    pages_env env;
    uint32_t from = tarn_log_count();
    EXPECT_STREQ(tarn_text("settings.pg_label"), "Translated");
    // Asked for twice on purpose: both calls answer the id itself, but only the first leaves a
    // message.
    EXPECT_STREQ(tarn_text("texts_test.missing"), "texts_test.missing");
    EXPECT_STREQ(tarn_text("texts_test.missing"), "texts_test.missing");
    EXPECT_EQ(logged_since(from, "text: no texts_test.missing in scripts/data/text.bdat"), 1);
    EXPECT_STREQ(tarn_text(nullptr), "");
}

TEST(ArtEntries, ArchiveAndNumbersByEdition) {
    engine_tree env;
    env.file("assets/art/intl.bdat", "[art]\nlogo = ARCH.DFS 12 0x20 abc 7\nnothing = none 1 2\nplate = P 3 -1 4\n"
                                     "shared = S 1\nints = 5 -6 x 0x10\n");
    env.file("assets/art/ja.bdat", "[art]\nshared = JS 9 010\n");
    char archive[32] = "";
    int32_t numbers[8] = {};
    // Reading stops at the first word that is not a number: 12 and 0x20 count, abc ends the list
    // and 7 is never reached.
    EXPECT_EQ(tarn_art_entries("logo", archive, sizeof archive, numbers, 8), 2);
    EXPECT_STREQ(archive, "ARCH.DFS");
    EXPECT_EQ(numbers[0], 12);
    EXPECT_EQ(numbers[1], 32);
    EXPECT_EQ(tarn_art_entries("logo", archive, sizeof archive, numbers, 1), 1);
    // A known text in the buffer shows that an entry of none leaves the caller's archive name
    // alone.
    strcpy(archive, "kept");
    EXPECT_EQ(tarn_art_entries("nothing", archive, sizeof archive, numbers, 8), 0);
    EXPECT_STREQ(archive, "kept");
    // A negative number ends the list as well, so 3 -1 4 gives one number.
    EXPECT_EQ(tarn_art_entries("plate", archive, sizeof archive, numbers, 8), 1);
    EXPECT_EQ(tarn_art_entries("missing", archive, sizeof archive, numbers, 8), 0);
    int32_t n = -1;
    EXPECT_EQ(tarn_art_entry("logo", 1, archive, sizeof archive, &n), 1);
    EXPECT_EQ(n, 32);
    EXPECT_EQ(tarn_art_entry("logo", 2, archive, sizeof archive, &n), 0);
    EXPECT_EQ(tarn_art_archive(nullptr, "logo", 0, &n), nullptr);
    int32_t ints[4];
    // Here there is no archive name, negatives are kept, and a word that is no number becomes 0 in
    // its place instead of ending the list.
    EXPECT_EQ(tarn_art_ints("ints", ints, 4), 4);
    EXPECT_EQ(ints[1], -6);
    EXPECT_EQ(ints[2], 0);
    EXPECT_EQ(ints[3], 16);

    EXPECT_EQ(tarn_art_entries("shared", archive, sizeof archive, numbers, 8), 1);
    EXPECT_STREQ(archive, "S");
    tarn_region_set(TARN_REGION_JA);
    EXPECT_EQ(tarn_art_entries("shared", archive, sizeof archive, numbers, 8), 2);
    EXPECT_STREQ(archive, "JS");
    // The leading zero makes 010 octal, so it reads as 8.
    EXPECT_EQ(numbers[1], 8);
    EXPECT_EQ(tarn_art_entries("logo", archive, sizeof archive, numbers, 8), 2);  // from intl
    // The region is not tied to env, so it is set back here to keep the ja files out of later
    // tests.
    tarn_region_set(TARN_REGION_PAL);
}

TEST(HelpAndStory, HelpContextsAndStoryWeights) {
    engine_tree env;
    env.file("data/menus/help.bdat", "[help: name context text]\noptions * A\noptions battle B\noptions * C\nother menu D\n");
    // An exact context wins over * wherever it stands: battle gives B although a * row follows it.
    // Between two * rows the later one wins, so menu gives C and not A.
    struct {
        const char *name, *context;
        int ok;
        const char *text;
    } cases[] = {
        {"options", "battle", 1, "B"}, {"options", "menu", 1, "C"}, {"other", "menu", 1, "D"},
        {"other", "battle", 0, ""},    {"none", "menu", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.context);
        char text[16] = "";
        EXPECT_EQ(tarn_script_help(c.name, c.context, text, sizeof text), c.ok);
        EXPECT_STREQ(text, c.text);
    }

    double weights[64], spread = -1, custom = -1;
    // -1 marks a slot as unwritten, so the last check can show that a fighter without a row keeps
    // the caller's value.
    for (double &w : weights) w = -1;
    EXPECT_EQ(tarn_script_story_order(weights, &spread, &custom), 0);
    // Weights land at the roster index of their code, so the codes are set before the file is
    // read; NOPE matches neither code and leaves no trace in the checked slots.
    tarn_roster_set_code(3, "TOZA");
    tarn_roster_set_code(7, "KEMO");
    env.file("data/story_order.bdat", "[order]\nspread = 0.25\ncustom_weight = 2\n[place: code weight]\nTOZA 1.5\nKEMO 3\nNOPE 9\n");
    tarn_menu_files_reset();
    EXPECT_EQ(tarn_script_story_order(weights, &spread, &custom), 1);
    EXPECT_DOUBLE_EQ(spread, 0.25);
    EXPECT_DOUBLE_EQ(custom, 2);
    EXPECT_DOUBLE_EQ(weights[3], 1.5);
    EXPECT_DOUBLE_EQ(weights[7], 3);
    EXPECT_DOUBLE_EQ(weights[0], -1);
}

// The shipped tree's pages and help read without a message, and every text they name exists.
TEST(ShippedScripts, PagesHelpAndTextsReadCleanly) {
    engine_tree env;
    std::string shipped = std::string(tt::source_dir()) + "/engine/scripts";
    setenv("TARN_ENGINE_SCRIPTS", shipped.c_str(), 1);
    // The reset follows the new path so that the shipped scripts are used; the pair at the end of
    // the test undoes both.
    engine_tree::reset();
    uint32_t from = tarn_log_count();
    page_result p = page("system");
    EXPECT_GT(p.count, 0);
    EXPECT_EQ(p.title, "System");
    for (const tarn_page_row &r : p.rows) {
        // A missing text shows its id, so a label that still holds an id prefix has no
        // translation.
        EXPECT_EQ(std::string(r.label).find("settings."), std::string::npos) << r.label;
        EXPECT_EQ(std::string(r.label).find("menu."), std::string::npos) << r.label;  // the back row too
    }
    EXPECT_STREQ(p.rows.back().label, "Back");
    char text[96];
    EXPECT_EQ(tarn_script_help("system", "battle", text, sizeof text), 1);
    double weights[64] = {}, spread = -1, custom = -1;
    EXPECT_EQ(tarn_script_story_order(weights, &spread, &custom), 1);
    EXPECT_DOUBLE_EQ(spread, 0);
    EXPECT_DOUBLE_EQ(custom, 1);
    // The answers are not used: asking for an id is enough to log a message if its text is
    // missing, and the count below catches that.
    for (const char *id : {"menu.main", "menu.options", "menu.back", "menu.sound", "menu.game", "menu.controls",
                           "menu.system", "menu.saves", "menu.manual"})
        tarn_text(id);
    EXPECT_EQ(logged_since(from, "page: "), 0);
    EXPECT_EQ(logged_since(from, "menu: "), 0);
    EXPECT_EQ(logged_since(from, "text: "), 0);
    unsetenv("TARN_ENGINE_SCRIPTS");
    engine_tree::reset();
}

}  // namespace
