/*
 * Checks the settings that mods declare in data/settings.bdat, from declaration through lookup,
 * change, save and reload, and the Lua page hooks that can read them. Declarations and saved
 * values are read lazily: a reset drops what is held, and the first lookup after it reads the
 * files again, so the tests lay out their files before that lookup. A set that changes a value
 * marks the settings dirty, and a successful save clears the mark. The settings and the Lua state
 * belong to the process, so tests reset what they have touched.
 */
#include "script/mod_settings.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <filesystem>
#include <string>

#include "content_fixture.h"
#include "engine_tree.h"
#include "script/host.h"
#include "util/dirs.h"

namespace {

std::string settings_path() { return tt::config_dir() + "mod_settings.txt"; }

// Two mods with known declarations, over a config directory that the tests share. Keys come from a
// mod's name and not its folder: "My Mod" in the folder "mine" gives my_mod.fast.
struct settings_env : engine_tree {
    settings_env() {
        // FailedSaveKeepsTheFileAndTheChange puts a folder with a file in it at this path. A plain
        // remove would fail on that if the test ended early, so the whole tree goes.
        std::filesystem::remove_all(settings_path());
        std::filesystem::remove_all(settings_path() + ".tmp");
        tarn_modsettings_reset();
        mod("mine", "My Mod", 5);
        // Besides plain settings, the blocks hold a spaced name, a single choice, a step wider
        // than its range, a default outside the range, a default between two steps and a name used
        // twice. One bad block must not stop the blocks after it from being read.
        mod_file("mine", "data/settings.bdat", R"([setting]
name = fast
label = "Fast"
choices = off on
[setting]
name = "two words"
label = "Spaced"
choices = a b
[setting]
name = thirty
label = "Thirty"
range = 0 100 30
[setting]
name = wide
label = "Wide"
range = 0 10 50
[setting]
name = lonely
label = "One choice"
choices = only
[setting]
name = big
label = "Big default"
range = -5 5 1
default = 5000000
[setting]
name = snapped
label = "Snapped"
range = 0 10 3
default = 7
[setting]
name = fast
label = "Again"
choices = x y
)");
        mod("second", "Second", 1);
        mod_file("second", "data/settings.bdat", "[setting]\nname = speed\nlabel = \"Speed\"\nchoices = a b c d\n");
    }
    ~settings_env() { tarn_modsettings_reset(); }
};

TEST(ModSettings, DeclarationsMakeKeysChoicesAndRanges) {
    settings_env env;
    // The log position is taken before the first lookup, because that lookup reads the
    // declarations and logs the refusals.
    uint32_t from = tarn_log_count();
    const tarn_mod_setting *fast = tarn_modsetting("my_mod.fast");
    ASSERT_NE(fast, nullptr);
    EXPECT_STREQ(fast->label, "Fast");
    EXPECT_EQ(fast->choice_count, 2);
    EXPECT_STREQ(fast->choices[1], "on");
    // A choice is held as an index from 0, so two choices give a high of 1.
    EXPECT_EQ(fast->high, 1);
    EXPECT_EQ(logged_since(from, "mod settings: "), 2);  // the spaced name and the lone choice
    EXPECT_EQ(logged_since(from, "a name (no dot or space), a label, and two choices or more"), 2);
    EXPECT_EQ(tarn_modsetting("my_mod.two words"), nullptr);
    EXPECT_EQ(tarn_modsetting("my_mod.lonely"), nullptr);
    EXPECT_EQ(tarn_modsetting("nodot"), nullptr);
    ASSERT_NE(tarn_modsetting("second.speed"), nullptr);
    EXPECT_EQ(tarn_modsetting("second.speed")->choice_count, 4);

    // A step of 50 over 0 to 10 is cut to the span, 10. The default 5000000 lies outside -5 to 5
    // and gives the low end, -5, not the nearer limit. The default 7 with step 3 lands on 6.
    struct {
        const char *key;
        int low, high, step, value;
    } cases[] = {
        {"my_mod.thirty", 0, 100, 30, 0},
        {"my_mod.wide", 0, 10, 10, 0},
        {"my_mod.big", -5, 5, 1, -5},
        {"my_mod.snapped", 0, 10, 3, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const tarn_mod_setting *s = tarn_modsetting(c.key);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->low, c.low);
        EXPECT_EQ(s->high, c.high);
        EXPECT_EQ(s->step, c.step);
        EXPECT_EQ(s->value, c.value);
        EXPECT_EQ(s->choice_count, 0);
    }
    // The first of two settings with one key stays.
    EXPECT_STREQ(tarn_modsetting("my_mod.fast")->label, "Fast");

    // Setting limits and snaps to the step; an unchanged value is no change.
    EXPECT_EQ(tarn_modsetting_set("my_mod.thirty", 95), 1);
    // Steps of 30 from 0 reach 30, 60 and 90, so 95 lands on 90 and the high of 100 itself cannot
    // be held.
    EXPECT_EQ(tarn_modsetting("my_mod.thirty")->value, 90);
    // 1000 is limited to 100 and then snapped to 90, the value already held, so the answer is 0.
    EXPECT_EQ(tarn_modsetting_set("my_mod.thirty", 1000), 0);
    EXPECT_EQ(tarn_modsetting_set("my_mod.thirty", -3), 1);
    EXPECT_EQ(tarn_modsetting("my_mod.thirty")->value, 0);
    EXPECT_EQ(tarn_modsetting_set("nobody.here", 1), 0);
}

TEST(ModSettings, SavedValuesRoundTripKeepingUnknownLines) {
    settings_env env;
    tt::write_file(settings_path(),
                   "# comment\nmy_mod.fast 1\ngone.mod 7\nnot a line\nmy_mod.thirty 64\n" + std::string(200, 'x') +
                       " 5\nsecond.speed 9\n");
    EXPECT_EQ(tarn_modsetting("my_mod.fast")->value, 1);
    EXPECT_EQ(tarn_modsetting("my_mod.thirty")->value, 60);
    // Four choices allow the indexes 0 to 3, so the saved 9 becomes 3.
    EXPECT_EQ(tarn_modsetting("second.speed")->value, 3);
    // Loading altered 64 and 9, yet that does not count as a change; the mark is for values set
    // since.
    EXPECT_EQ(tarn_modsettings_dirty(), 0);
    EXPECT_EQ(tarn_modsetting_set("my_mod.fast", 1), 0);
    EXPECT_EQ(tarn_modsettings_dirty(), 0);
    EXPECT_EQ(tarn_modsetting_set("my_mod.fast", 0), 1);
    EXPECT_EQ(tarn_modsettings_dirty(), 1);
    ASSERT_EQ(tarn_modsettings_save(), 1);
    EXPECT_EQ(tarn_modsettings_dirty(), 0);
    // The save writes its own header, then the declared settings, defaults included, by mod and
    // then in declaration order. The line of the undeclared key gone.mod comes last, so a mod that
    // is absent keeps its value. The old comment, the malformed line and the 200-character key are
    // dropped.
    EXPECT_EQ(tt::read_text(settings_path()),
              "# the mods' own settings (a mod's data/settings.bdat)\n"
              "my_mod.fast 0\nmy_mod.thirty 60\nmy_mod.wide 0\nmy_mod.big -5\nmy_mod.snapped 6\nsecond.speed 3\n"
              "gone.mod 7\n");
    // Read back after a reset, the same values and the kept line again.
    tarn_modsettings_reset();
    EXPECT_EQ(tarn_modsetting("my_mod.fast")->value, 0);
    tarn_modsetting_set("my_mod.wide", 10);
    ASSERT_EQ(tarn_modsettings_save(), 1);
    EXPECT_NE(tt::read_text(settings_path()).find("my_mod.wide 10\nmy_mod.big -5\nmy_mod.snapped 6\nsecond.speed 3\ngone.mod 7\n"),
              std::string::npos);
}

TEST(ModSettings, FailedSaveKeepsTheFileAndTheChange) {
    settings_env env;
    ASSERT_EQ(tarn_modsetting_set("my_mod.fast", 1), 1);
    ASSERT_EQ(tarn_modsettings_save(), 1);
    std::string before = tt::read_text(settings_path());
    tarn_modsetting_set("my_mod.fast", 0);
    // The file's place is taken by a folder: the new file cannot be put there.
    std::filesystem::remove(settings_path());
    tt::write_file(settings_path() + "/inside", "x");
    EXPECT_EQ(tarn_modsettings_save(), 0);
    // The change stays pending after a failed save, so a later save can still write it.
    EXPECT_EQ(tarn_modsettings_dirty(), 1);
    EXPECT_TRUE(tt::file_exists(settings_path() + "/inside"));
    // The text searched for ends in a dot: the folder mod_settings.txt does not match, but a
    // leftover such as mod_settings.txt.tmp would.
    for (const auto &e : std::filesystem::directory_iterator(tt::config_dir()))
        EXPECT_EQ(e.path().filename().string().find("mod_settings.txt."), std::string::npos) << e.path();
    std::filesystem::remove_all(settings_path());
    tt::write_file(settings_path(), before);
    // The restored file says fast 1. This save must bring the pending 0 to it without another set.
    EXPECT_EQ(tarn_modsettings_save(), 1);
    EXPECT_EQ(tarn_modsettings_dirty(), 0);
    EXPECT_NE(tt::read_text(settings_path()).find("my_mod.fast 0\n"), std::string::npos);
}

TEST(ModSettings, FoldFollowsValuesAndTheSet) {
    settings_env env;
    uint32_t a = tarn_modsettings_fold(TARN_FNV_BASIS);
    EXPECT_EQ(tarn_modsettings_fold(TARN_FNV_BASIS), a);
    tarn_modsetting_set("my_mod.fast", 1);
    uint32_t b = tarn_modsettings_fold(TARN_FNV_BASIS);
    EXPECT_NE(b, a);
    // Putting the value back must give the first fold again, so the fold depends on present values
    // and not on how they were reached.
    tarn_modsetting_set("my_mod.fast", 0);
    EXPECT_EQ(tarn_modsettings_fold(TARN_FNV_BASIS), a);
    // Nothing was saved, so my_mod still has its defaults after the resets and the missing
    // second.speed is the one difference. The mod list is held apart from the settings, so both
    // need a reset.
    std::filesystem::remove_all(env.mods + "/second");
    tarn_modfiles_reset();
    tarn_modsettings_reset();
    EXPECT_NE(tarn_modsettings_fold(TARN_FNV_BASIS), a);
}

// A hook that cannot answer has a fixed result: listed gives 1 and text gives 0. The Lua module
// counts its listed calls in a global, so the test can tell a hook that was not run from one that
// gave the same answer.
TEST(PageScripts, HooksAnswerAndAFailingModuleIsDropped) {
    tt::config_dir();
    content_dirs d;
    d.engine_file("ps.lua", R"(
calls = 0
local M = {}
function M.listed(v) calls = calls + 1; if v == 99 then error("bad row") end; return v > 0 end
function M.locked(v) if v == 1 then return "needs a pad" end; return nil end
function M.text(v) return "value " .. v end
function M.changed(v) changed_to = v end
return M
)");
    // error({}) raises a table in place of a message, so the log line has no text to quote and
    // says "an error".
    d.engine_file("broken.lua", R"(local M = {}; function M.text(v) error({}) end; return M)");
    d.engine_file("plain.lua", "return 5\n");
    d.engine_file("read.lua", R"(local M = {}
function M.text(v) return tostring(tarn.settings.get("my_mod.fast")) .. " " .. tostring(tarn.settings.get("volume")) end
return M)");
    ASSERT_EQ(d.load(), 1);
    // A mod with a setting of its own, for tarn.settings.get.
    tt::write_file(d.root / "mods/m/mod.bdat", "[mod]\nname = \"My Mod\"\n");
    tt::write_file(d.root / "mods/m/data/settings.bdat", "[setting]\nname = fast\nlabel = Fast\nchoices = off on\n");
    setenv("TARN_MODS", (d.root / "mods").c_str(), 1);
    tarn_modfiles_reset();
    tarn_modsettings_reset();
    lua_State *L = tarn_host_state();
    // The hooks share this Lua stack, so its depth must be the same after good and failing calls
    // alike.
    int top = lua_gettop(L);
    char text[32];
    EXPECT_EQ(tarn_page_script_listed("ps", 3), 1);
    EXPECT_EQ(tarn_page_script_listed("ps", 0), 0);
    // A returned string means locked and is copied out as the reason; nil means not locked.
    EXPECT_EQ(tarn_page_script_locked("ps", 1, text, sizeof text), 1);
    EXPECT_STREQ(text, "needs a pad");
    EXPECT_EQ(tarn_page_script_locked("ps", 2, text, sizeof text), 0);
    EXPECT_EQ(tarn_page_script_text("ps", 7, text, sizeof text), 1);
    EXPECT_STREQ(text, "value 7");
    tarn_page_script_changed("ps", 4);
    lua_getglobal(L, "changed_to");
    EXPECT_EQ(lua_tointeger(L, -1), 4);
    lua_pop(L, 1);
    EXPECT_EQ(tarn_page_script_listed("", 3), 1);
    EXPECT_EQ(tarn_page_script_listed("absent_hooks_module", 3), 1);
    EXPECT_EQ(lua_gettop(L), top);

    // A failing hook: one line, then the module is left alone until the reset.
    uint32_t from = tarn_log_count();
    EXPECT_EQ(tarn_page_script_listed("ps", 99), 1);
    EXPECT_EQ(logged_since(from, "page: ps.listed: "), 1);
    EXPECT_EQ(logged_since(from, "bad row"), 1);
    lua_getglobal(L, "calls");
    lua_Integer calls = lua_tointeger(L, -1);
    lua_pop(L, 1);
    // A working ps.listed answers 0 for 0. The 1 here, with the call count unchanged below, shows
    // that the module was not run.
    EXPECT_EQ(tarn_page_script_listed("ps", 0), 1);
    EXPECT_EQ(tarn_page_script_text("ps", 7, text, sizeof text), 0);
    lua_getglobal(L, "calls");
    EXPECT_EQ(lua_tointeger(L, -1), calls);
    lua_pop(L, 1);
    EXPECT_EQ(logged_since(from, "page: ps."), 1);
    tarn_modsettings_reset();
    // The settings reset also lifts the drop, so the hook runs again and answers 0.
    EXPECT_EQ(tarn_page_script_listed("ps", 0), 0);

    EXPECT_EQ(tarn_page_script_text("broken", 1, text, sizeof text), 0);
    EXPECT_EQ(logged_since(from, "page: broken.text: an error"), 1);
    EXPECT_EQ(tarn_page_script_text("plain", 1, text, sizeof text), 0);
    EXPECT_EQ(logged_since(from, "page: plain.text: the module must return a table"), 1);
    // No mod declares volume, so get gives nil for it and not an error. The value of fast is
    // looked up at each call, which is why the set below shows at once.
    EXPECT_EQ(tarn_page_script_text("read", 1, text, sizeof text), 1);
    EXPECT_STREQ(text, "0 nil");
    tarn_modsetting_set("my_mod.fast", 1);
    EXPECT_EQ(tarn_page_script_text("read", 1, text, sizeof text), 1);
    EXPECT_STREQ(text, "1 nil");
    tarn_modfiles_reset();
    tarn_modsettings_reset();
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
