/*
 * Builds small trees of .bdat and .lua files, asks the engine for data files and menus, and
 * compares the rows, titles, action codes and log messages that come back. Most tests go through
 * menu(), which wraps tarn_script_menu_rows, while script rows are then passed on to
 * tarn_script_menu_run. Parses, and failed loads too, are kept in a cache shared by the whole
 * process. A file that was already asked for is therefore read again only after
 * tarn_menu_files_reset(), and tests that point TARN_ENGINE_SCRIPTS elsewhere reset on both sides
 * of the change.
 */
#include "script/menus.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "engine_tree.h"
#include "game/fe.h"
#include "script/bdat.h"

namespace {

// The first byte answers the condition two_pads and the second any_cleared, so two_pads below sets
// only the first.
const uint8_t no_flags[2] = {0, 0};
const uint8_t two_pads[2] = {1, 0};

// The count is kept beside the rows because an empty vector alone could not tell a menu that does
// not exist (-1) from one emptied by an error (0).
struct menu_result {
    int count;
    std::vector<tarn_menu_row> rows;
    std::string title;
};

menu_result menu(const char *name, const uint8_t *flags = no_flags) {
    tarn_menu_row rows[TARN_MENU_ROWS];
    // The filler shows whether the call wrote the title: a menu without one must turn it into an
    // empty string, not leave it.
    char title[28] = "unset";
    int n = tarn_script_menu_rows(nullptr, name, flags, rows, TARN_MENU_ROWS, title);
    // A count of -1 must not reach the pointer arithmetic, so it is taken as no rows.
    return {n, std::vector<tarn_menu_row>(rows, rows + (n > 0 ? n : 0)), title};
}

TEST(DataFiles, CacheKeepsEveryParseAliveBeyondItsSlots) {
    engine_tree env;
    // Three times as many files as slots makes sure that slots are reused while the earlier
    // pointers are still held.
    constexpr int files = 3 * TARN_DATA_FILE_SLOTS;
    for (int i = 0; i < files; i++) env.file("data/f" + std::to_string(i) + ".bdat", "[s]\nv = " + std::to_string(i) + "\n");
    std::vector<const tarn_bdat *> held;
    for (int i = 0; i < files; i++) {
        held.push_back(tarn_data_file(("f" + std::to_string(i)).c_str()));
        ASSERT_NE(held.back(), nullptr) << i;
    }
    // Every parse handed out is still whole, and asking again gives the same one.
    for (int i = 0; i < files; i++) {
        // Each file holds its own number, so a parse whose memory was reused for another would
        // answer a wrong value. The default -1 matches none of them.
        EXPECT_EQ(bdat_int(held[i], bdat_section(held[i], "s"), "v", -1), i);
        EXPECT_EQ(tarn_data_file(("f" + std::to_string(i)).c_str()), held[i]) << i;
    }
    // After the reset the files are read again.
    env.file("data/f0.bdat", "[s]\nv = 1000\n");
    // The rewritten f0 would still answer 0 from the cache without this. The pointers in held are
    // not used past this point.
    tarn_menu_files_reset();
    const tarn_bdat *again = tarn_data_file("f0");
    EXPECT_EQ(bdat_int(again, bdat_section(again, "s"), "v", -1), 1000);
}

TEST(DataFiles, MissingAndBrokenFilesAreRememberedUntilReset) {
    engine_tree env;
    // Taking the log position first limits the counts below to messages from this test.
    uint32_t from = tarn_log_count();
    EXPECT_EQ(tarn_data_file("later"), nullptr);
    env.file("data/later.bdat", "[s]\nv = 1\n");
    EXPECT_EQ(tarn_data_file("later"), nullptr);  // a failed load is not retried
    env.file("data/broken.bdat", "[s\n");
    EXPECT_EQ(tarn_data_file("broken"), nullptr);
    EXPECT_EQ(tarn_data_file("broken"), nullptr);
    // Two requests give one message, because the second is answered from the remembered failure.
    // The 1 is the line of the unclosed section.
    EXPECT_EQ(logged_since(from, "menu: " + env.scripts + "/data/broken.bdat:1:"), 1);
    tarn_menu_files_reset();
    // The file has been there since before the second request, so only the reset makes the
    // difference.
    EXPECT_NE(tarn_data_file("later"), nullptr);
    EXPECT_EQ(tarn_data_file(nullptr), nullptr);
}

// A mod's own opts.bdat takes the place of the engine's, while the files under extend/ are added
// after it: the engine's first, then the mods' from the lowest number to the highest (1, then 9).
// The mod without files adds no entry.
TEST(DataFiles, ModsComeFirstAndExtensionsStack) {
    engine_tree env;
    env.file("data/menus/opts.bdat", "[menu]\ntitle = engine\n");
    env.file("data/menus/extend/opts.bdat", "[menu]\ntitle = engine_ext\n");
    env.file("assets/art/intl.bdat", "[art]\nx = none\n");
    env.mod("high", "High", 9);
    env.mod("low", "Low", 1);
    env.mod("none", "Nothing", 5);
    env.mod_file("high", "data/menus/extend/opts.bdat", "[menu]\ntitle = high_ext\n");
    env.mod_file("low", "data/menus/extend/opts.bdat", "[menu]\ntitle = low_ext\n");
    env.mod_file("low", "data/menus/opts.bdat", "[menu]\ntitle = low_own\n");
    tarn_menu_file_entry list[TARN_MENU_FILE_LIST];
    ASSERT_EQ(tarn_menu_files("opts", list), 4);
    const char *want[] = {"low_own", "engine_ext", "low_ext", "high_ext"};
    // The first entry carries no mod name even though its text comes from Low; only extensions
    // from mods are named.
    const char *mods[] = {nullptr, nullptr, "Low", "High"};
    for (int i = 0; i < 4; i++) {
        char title[32] = "";
        bdat_text(list[i].file, bdat_section(list[i].file, "menu"), "title", title, sizeof title);
        EXPECT_STREQ(title, want[i]);
        if (mods[i])
            EXPECT_STREQ(list[i].mod, mods[i]);
        else
            EXPECT_EQ(list[i].mod, nullptr);
    }
    EXPECT_EQ(tarn_menu_files("absent", list), 0);
    EXPECT_NE(tarn_asset_file("art/intl"), nullptr);
}

// The order of these rows is the order of the want table below, and rows are also picked by index:
// 4 is extras and 6 is the sound page.
const char *main_menu = R"([menu]
title = "Tarn"
back = "Back"
[row]
action = ladder
[row]
action = versus
label = "menu.versus"
[row]
action = option
[row]
action = practice
label = "menu.practice"
visible = not two_pads
[row]
action = menu
menu = extras
label = "menu.extras"
available = has_rows extras
[row]
action = script
script = pick_mode
label = "menu.pick"
[row]
action = page
page = sound_page
label = "menu.sound"
available = not bluetooth
)";

// Its one row is available only once something is cleared, which is what makes has_rows extras in
// the main menu change its answer.
const char *extras = R"([menu]
title = "Extras"
back = "Back"
[row]
action = dance_view
label = "menu.view"
available = any_cleared
)";

TEST(Menus, RowsConditionsAndBackRows) {
    engine_tree env;
    env.file("data/menus/main.bdat", main_menu);
    env.file("data/menus/extras.bdat", extras);
    env.file("data/menus/empty.bdat", "[menu]\nback = \"menu.back\"\n");
    env.file("data/menus/noback.bdat", "[menu]\nback = false\n[row]\naction = saves\nlabel = x\n");

    menu_result m = menu("main");
    ASSERT_EQ(m.count, 7);
    EXPECT_EQ(m.title, "Tarn");
    // A row without a label gets an art number (ladder 0, option 3) and an empty label; a row with
    // a label gets 255. The option row becomes action 5 with the target "options", the same action
    // that a menu row uses for its own target.
    struct {
        int action, art, available;
        const char *target;
        const char *label;
    } want[] = {
        {1, 0, 1, "", ""},
        {2, 255, 1, "", "menu.versus"},
        {5, 3, 1, "options", ""},
        {3, 255, 1, "", "menu.practice"},
        {5, 255, 0, "extras", "menu.extras"},
        {11, 255, 1, "main", "menu.pick"},
        {12, 255, 1, "sound_page", "menu.sound"},
    };
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.rows[i].action, want[i].action);
        EXPECT_EQ(m.rows[i].art, want[i].art);
        EXPECT_EQ(m.rows[i].available, want[i].available);
        EXPECT_STREQ(m.rows[i].target, want[i].target);
        EXPECT_STREQ(m.rows[i].label, want[i].label);
        // A script row remembers the section it came from so that it can be run later. [menu] is
        // section 0, so the sixth [row] is section 6; the other rows hold -1.
        EXPECT_EQ(m.rows[i].section, want[i].action == 11 ? 6 : -1);
    }

    // A second pad hides the practice row; a cleared story makes extras worth opening.
    EXPECT_EQ(menu("main", two_pads).count, 6);
    const uint8_t cleared[2] = {0, 1};
    // With nothing cleared, has_rows extras was false although that menu builds two rows: its back
    // row does not count, nor does a row that is unavailable.
    EXPECT_EQ(menu("main", cleared).rows[4].available, 1);
    tarn_menu_set_bluetooth(1, 1);
    // The first argument sets bit 0 and the second bit 1: (1, 1) gives 3 and (1, 0) gives 1.
    EXPECT_EQ(tarn_menu_bluetooth_state(), 3);
    EXPECT_EQ(menu("main").rows[6].available, 0);
    tarn_menu_set_bluetooth(1, 0);
    EXPECT_EQ(tarn_menu_bluetooth_state(), 1);

    // A menu with no [row] still gets its back row, labelled by the back key.
    menu_result e = menu("empty");
    ASSERT_EQ(e.count, 1);
    EXPECT_EQ(e.rows[0].action, TARN_MENU_BACK);
    EXPECT_STREQ(e.rows[0].label, "menu.back");
    EXPECT_EQ(e.title, "");
    // With back = false no row is added, so only the saves row is left.
    EXPECT_EQ(menu("noback").count, 1);
    EXPECT_EQ(menu("extras").count, 2);
    EXPECT_EQ(menu("missing").count, -1);
    // A null row buffer is refused with -1 even though the menu exists.
    EXPECT_EQ(tarn_script_menu_rows(nullptr, "main", nullptr, nullptr, 0, nullptr), -1);
}

TEST(Menus, ErrorsEmptyTheWholeMenu) {
    engine_tree env;
    // Each case is appended to a menu that has a good row and a back row, so a count of 0 means
    // that the good rows were dropped too.
    struct {
        const char *rows;
        const char *message;
    } cases[] = {
        {"[row]\naction = menu\nlabel = x\n", "a menu row needs menu = <name>"},
        {"[row]\naction = page\nlabel = x\n", "a page row needs page = <name>"},
        {"[row]\naction = fly\nlabel = x\n", "an unknown action"},
        {"[row]\naction = sound\n", "a label is required"},
        {"[row]\naction = script\nlabel = x\n", "a script row needs script = <module>"},
        {"[row]\naction = sound\nlabel = x\nvisible = two_pads yes\n", "a condition: [not] two_pads"},
        {"[row]\naction = sound\nlabel = x\navailable = has_rows ?\n", "a condition: [not] two_pads"},
        {"[row]\naction = sound\nlabel = x\navailable = sometimes\n", "a condition: [not] two_pads"},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // Each case needs a file name of its own, since a name used before would be answered from
        // the cache.
        std::string name = "bad" + std::to_string(i++);
        env.file("data/menus/" + name + ".bdat", std::string("[menu]\nback = b\n[row]\naction = sound\nlabel = fine\n") + c.rows);
        uint32_t from = tarn_log_count();
        EXPECT_EQ(menu(name.c_str()).count, 0);
        // One count matches the file's prefix and the other the text, so together they show a
        // single message per bad row.
        EXPECT_EQ(logged_since(from, std::string("menu: ") + env.scripts + "/data/menus/" + name + ".bdat:"), 1);
        EXPECT_EQ(logged_since(from, c.message), 1);
    }

    // Sixteen rows fit; the seventeenth visible one empties the menu.
    std::string rows = "[menu]\nback = false\n";
    for (int r = 0; r < 17; r++) rows += "[row]\naction = sound\nlabel = r" + std::to_string(r) + "\n";
    env.file("data/menus/long.bdat", rows);
    // Cuts from the first [row] up to the last one, which leaves r0 to r15, and puts a header with
    // a back row in front. The sixteen rows fill the menu and the back row would be the
    // seventeenth.
    env.file("data/menus/full.bdat", "[menu]\nback = b\n" + rows.substr(rows.find("[row]"), rows.rfind("[row]") - rows.find("[row]")));
    uint32_t from = tarn_log_count();
    EXPECT_EQ(menu("long").count, 0);
    EXPECT_EQ(logged_since(from, "menu: long: more than 16 rows"), 1);
    EXPECT_EQ(menu("full").count, 0);  // no room for its back row
    EXPECT_EQ(logged_since(from, "menu: full: more than 16 rows"), 1);
}

// The row's condition asks for the rows of its own menu, so without a limit the evaluation would
// never end.
TEST(Menus, HasRowsIsBoundedInDepth) {
    engine_tree env;
    // A menu that asks about itself stops after four levels.
    env.file("data/menus/loop.bdat", "[menu]\nback = false\n[row]\naction = sound\nlabel = x\navailable = has_rows loop\n");
    menu_result m = menu("loop");
    ASSERT_EQ(m.count, 1);
    // Level 5 answers false, so level 4's row is unavailable, and so on up to the top.
    EXPECT_EQ(m.rows[0].available, 0);
}

TEST(Menus, ActionWordsAndNumbers) {
    EXPECT_EQ(tarn_script_menu_action("versus"), 2);
    EXPECT_EQ(tarn_script_menu_action("option"), 5);
    EXPECT_EQ(tarn_script_menu_action("manual"), 14);
    // A script row has no fixed action word here: what it does is known only after its module has
    // run.
    EXPECT_EQ(tarn_script_menu_action("script"), -1);
    EXPECT_EQ(tarn_script_menu_action(nullptr), -1);
    // Numbers follow C's prefixes, so "010" is octal and gives 8, while "09" fails because 9 is no
    // octal digit. The whole text must be used up ("12a" fails), and a value beyond 64 bits is
    // refused.
    struct {
        const char *text;
        int ok;
        int64_t value;
    } cases[] = {{"12", 1, 12}, {"-7", 1, -7}, {"0x1F", 1, 31}, {"010", 1, 8}, {"0", 1, 0}, {"09", 0, 0},
                 {"0x", 0, 0},  {"", 0, 0},    {"-", 0, 0},     {"12a", 0, 0}, {"1.5", 0, 0}, {"99999999999999999999", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int64_t v = -1;
        EXPECT_EQ(tarn_data_number(c.text, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// Here content_dirs supplies the tree instead of engine_tree, so the variable and the resets are
// handled by hand.
TEST(Menus, ScriptRowsRunTheirModule) {
    content_dirs d;
    d.engine_file("to_extras.lua", "return function(ctx) return {menu = 'extras'} end\n");
    d.engine_file("to_versus.lua", "return function(ctx) return 'versus' end\n");
    d.engine_file("by_action.lua", "return function(ctx) return {action = 'sound'} end\n");
    // Answers ladder only if two_pads is set, any_cleared is not and extras has rows, so one code
    // checks all three parts of ctx.
    d.engine_file("by_flags.lua",
                  "return function(ctx) if ctx.two_pads and not ctx.any_cleared and ctx.has_rows('extras') then "
                  "return 'ladder' end return 'back' end\n");
    d.engine_file("raises.lua", "return function(ctx) error('no way', 0) end\n");
    d.engine_file("not_fn.lua", "return {}\n");
    d.engine_file("odd.lua", "return function(ctx) return 42 end\n");
    d.engine_file("data/menus/extras.bdat", "[menu]\nback = b\n[row]\naction = sound\nlabel = x\n");
    std::string rows = "[menu]\nback = false\n";
    const char *modules[] = {"to_extras", "to_versus", "by_action", "by_flags", "raises", "not_fn", "odd", "absent"};
    for (const char *m : modules) rows += std::string("[row]\naction = script\nlabel = x\nscript = ") + m + "\n";
    d.engine_file("data/menus/scripted.bdat", rows);
    setenv("TARN_ENGINE_SCRIPTS", d.engine.c_str(), 1);
    // Clearing the source first proves that the load below is what installs it.
    tarn_fe_set_menu_source(nullptr, nullptr);
    ASSERT_EQ(d.load(), 1);
    engine_tree::reset();
    // The new runtime state handed the menu source to the front end.
    void *user = &d;
    EXPECT_EQ(tarn_fe_menu_source(&user), &tarn_script_menu_rows);
    EXPECT_EQ(user, nullptr);

    menu_result m = menu("scripted");
    ASSERT_EQ(m.count, 8);
    char out[24];
    // In the order of modules. A table with menu gives code 5 and the name in out, an action word
    // gives its number, and a failure gives -1. No message is checked for odd.
    struct {
        int code;
        const char *menu;
        const char *logged;
    } want[] = {
        {5, "extras", nullptr}, {2, "", nullptr}, {7, "", nullptr}, {1, "", nullptr},
        {-1, "", "menu: raises(): no way"}, {-1, "", "menu: not_fn: the module must return a function(ctx)"},
        {-1, "", nullptr}, {-1, "", "menu: absent: "},
    };
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(modules[i]);
        uint32_t from = tarn_log_count();
        // Shows that out is emptied on each path, also when the script raises or is absent.
        strcpy(out, "junk");
        EXPECT_EQ(tarn_script_menu_run(&m.rows[i], two_pads, out), want[i].code);
        EXPECT_STREQ(out, want[i].menu);
        if (want[i].logged) {
            EXPECT_EQ(logged_since(from, want[i].logged), 1);
        }
    }
    tarn_menu_row plain = m.rows[0];
    // Only the action changes; the row still has its section, yet a row that is not a script row
    // is refused.
    plain.action = TARN_MENU_SOUND;
    EXPECT_EQ(tarn_script_menu_run(&plain, two_pads, out), -1);
    EXPECT_EQ(tarn_script_menu_run(nullptr, two_pads, out), -1);
    unsetenv("TARN_ENGINE_SCRIPTS");
    engine_tree::reset();
}

}  // namespace

namespace {

// The engine scripts tree that ships: every data file parses, the menus build without a message
// and every layout key reads whole.
TEST(ShippedScripts, MenusAndLayoutReadCleanly) {
    engine_tree env;
    std::string shipped = std::string(tt::source_dir()) + "/engine/scripts";
    // Overrides the directory chosen by env, and the reset drops what may have been cached from
    // it.
    setenv("TARN_ENGINE_SCRIPTS", shipped.c_str(), 1);
    engine_tree::reset();
    uint32_t from = tarn_log_count();
    for (const char *name : {"main", "options"}) {
        SCOPED_TRACE(name);
        menu_result m = menu(name);
        EXPECT_GT(m.count, 0);
        for (const tarn_menu_row &r : m.rows) EXPECT_TRUE(r.available);
    }
    EXPECT_EQ(menu("main").count, 5);
    for (const char *file : {"layout/intl", "layout/ja", "text", "menus/help"}) EXPECT_NE(tarn_data_file(file), nullptr) << file;
    const tarn_bdat *intl = tarn_data_file("layout/intl");
    // Goes through the keys found in the file itself, so a key added to the layout is covered
    // without a change here.
    for (int s = 0; s < bdat_sections(intl); s++) {
        char section[48], key[48];
        bdat_section_name(intl, s, section, sizeof section);
        for (int k = 0; k < bdat_keys(intl, s); k++) {
            bdat_key_name(intl, s, k, key, sizeof key);
            int count = 0;
            EXPECT_NE(tarn_lay((std::string(section) + "." + key).c_str(), &count), nullptr) << section << "." << key;
            EXPECT_GT(count, 0);
        }
    }
    // The lookups above must come first: files are read on demand, and only what was asked for can
    // have logged.
    EXPECT_EQ(logged_since(from, "menu: "), 0);
    EXPECT_EQ(logged_since(from, "layout: "), 0);
    unsetenv("TARN_ENGINE_SCRIPTS");
    engine_tree::reset();
}

}  // namespace
