/*
 * Checks how a menu's look collects its number lists and where a lookup goes on when the menu
 * lacks one. The fixture writes the layout files, and a test fills a look from menu files or by
 * hand and then asks it for lists by name. tarn_look_opt tries the look's own lists, then the
 * layout section named look_ plus the look's name, and gives null; tarn_look_v goes on to the
 * plain list section and ends in zeros. Menu files must be written before engine_tree::reset and
 * the first lookup.
 */
#include "ui/menu_look.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "game/edition.h"
#include "script/engine_tree.h"

namespace {

std::string ints(int from, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (i ? " " : "") + std::to_string(from + i);
    return s;
}

// A null list becomes an empty vector, so a comparison fails with a message where reading through
// null would crash. Otherwise v must have at least n values.
std::vector<int> first(const int16_t *v, int n) { return v ? std::vector<int>(v, v + n) : std::vector<int>{}; }

struct look_env : engine_tree {
    look_env() {
        tarn_region_set(TARN_REGION_PAL);
        file("data/layout/intl.bdat", "[look_glass]\nrow = 7 8 9\n[list]\nrow = 1 2\npitch = 14\n");
        file("data/layout/ja.bdat", "");
    }
};

TEST(MenuLook, ListsFromTheMenusFiles) {
    look_env env;
    // Long, short and shared plus l0 to l19 make 23 lists. A line without values takes no place,
    // so extra is the 24th and last, and too_many finds the look full.
    std::string own = "[menu]\nlook = \"glass\"\nstyle = \"plain\"\n[look]\nlong = " + ints(1, 45) +
                      "\nshort = 5 6 7\nshared = 1 1\nempty =\n";
    for (int i = 0; i < 20; i++) own += "l" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    env.file("data/menus/opts.bdat", own);
    // The engine's extension: a 25th list and a new value for "shared"; a hidden one adds nothing.
    env.file("data/menus/extend/opts.bdat", "[menu]\nstyle = \"bold\"\n[look]\nshared = 9\nextra = 3\ntoo_many = 4\n");
    env.mod("m1", "one", 1);
    env.mod_file("m1", "data/menus/extend/opts.bdat",
                 "[menu]\nvisible = two_pads\nlook = \"hidden\"\n[look]\nshared = 99\nsecret = 1\n");
    engine_tree::reset();

    tarn_menu_look look;
    tarn_look_of_menu(&look, "opts");
    EXPECT_STREQ(look.look, "glass");
    EXPECT_STREQ(look.style, "bold");
    EXPECT_EQ(look.count, TARN_LOOK_LISTS);
    int n = -1;
    // Of the 45 values written 40 are kept. For a menu's list n is this fixed room and not the
    // number written, so short also reports 40 and reads as 5 6 7 followed by zeros; for a layout
    // list n is the real length.
    const int16_t *l = tarn_look_opt(&look, "long", &n);
    EXPECT_EQ(n, 40);
    EXPECT_EQ(first(l, 40).back(), 40);
    EXPECT_EQ(first(tarn_look_opt(&look, "short", &n), 4), (std::vector<int>{5, 6, 7, 0}));
    EXPECT_EQ(n, 40);
    // The extension replaces the list as a whole: the second 1 of the old value does not survive.
    EXPECT_EQ(first(tarn_look_opt(&look, "shared", nullptr), 2), (std::vector<int>{9, 0}));
    EXPECT_EQ(first(tarn_look_opt(&look, "extra", nullptr), 1), (std::vector<int>{3}));
    EXPECT_EQ(tarn_look_opt(&look, "too_many", &n), nullptr);  // the 25th list
    EXPECT_EQ(tarn_look_opt(&look, "empty", &n), nullptr);     // a line without values
    EXPECT_EQ(tarn_look_opt(&look, "secret", &n), nullptr);    // from the hidden file
    // Not in the menu: the look's layout list, then the plain list layout.
    EXPECT_EQ(first(tarn_look_opt(&look, "row", &n), 3), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(first(tarn_look_v(&look, "row"), 3), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(tarn_look_opt(&look, "pitch", &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(first(tarn_look_v(&look, "pitch"), 1), (std::vector<int>{14}));
}

TEST(MenuLook, NamedLooksAndAbsentRecords) {
    look_env env;
    tarn_menu_look look;
    tarn_look_of_menu(&look, "nothing");
    EXPECT_STREQ(look.look, "");
    EXPECT_EQ(look.count, 0);
    // The look is not cleared by the test, so the call must reset it even when there is no menu to
    // read.
    tarn_look_of_menu(&look, nullptr);
    EXPECT_EQ(look.count, 0);
    // Starting at -1 shows that n is really set to 0 when nothing is found.
    int n = -1;
    EXPECT_EQ(tarn_look_opt(nullptr, "row", &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(tarn_look_opt(&look, "row", &n), nullptr);  // no look name: the look layout is not read
    EXPECT_EQ(first(tarn_look_v(&look, "row"), 2), (std::vector<int>{1, 2}));
    look = {};
    snprintf(look.look, sizeof look.look, "glass");
    EXPECT_EQ(first(tarn_look_opt(&look, "row", &n), 3), (std::vector<int>{7, 8, 9}));
    // A key of 64 characters or more gives none, without looking.
    snprintf(look.look, sizeof look.look, "%s", std::string(40, 'g').c_str());
    // The prefix look_ has 5 characters, the name 40 and the key 20, which makes 65.
    EXPECT_EQ(tarn_look_opt(&look, std::string(20, 'r').c_str(), &n), nullptr);
    look = {};
    EXPECT_EQ(first(tarn_look_v(&look, "missing"), 2), (std::vector<int>{0, 0}));
}

}  // namespace
