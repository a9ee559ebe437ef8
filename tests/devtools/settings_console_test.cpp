// The console's system command over the shipped "system" page: listing, prefix matching, values in
// any case, a value the option does not offer, locked rows, the held changes with apply and
// revert, the names the completion offers, and the command and its completion in the console.
#include "devtools/settings_console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "devtools/console.h"
#include "devtools/console_edit.h"
#include "settings/settings.h"
#include "script/engine_tree.h"
#include "support/test_support.h"

namespace {

struct shipped {
    engine_tree env;
    tarn_settings *s = tarn_settings_create();
    shipped() {
        setenv("TARN_ENGINE_SCRIPTS", (std::string(tt::source_dir()) + "/engine/scripts").c_str(), 1);
        engine_tree::reset();
    }
    ~shipped() {
        tarn_settings_destroy(s);
        unsetenv("TARN_ENGINE_SCRIPTS");
    }
    std::string run(const char *row, const char *value = nullptr, int *result = nullptr) {
        char reply[2048];
        int r = tarn_settings_console(s, row, value, reply, sizeof reply);
        if (result) *result = r;
        return reply;
    }
    std::vector<std::string> names(const char *row) {
        char n[64][TARN_SYSTEM_NAME];
        int count = tarn_settings_console_names(s, row, n, 64);
        return std::vector<std::string>(n, n + count);
    }
};

struct step {
    const char *row, *value;
    int result;
    const char *reply;
};

TEST(SettingsConsole, RowsValuesAndErrors) {
    shipped t;
    int r = 9;
    std::string all = t.run(nullptr, nullptr, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(all.substr(0, all.find('\n')), "graphics_type Custom");
    EXPECT_NE(all.find("\nvsync On\n"), std::string::npos);
    EXPECT_NE(all.find("\nicon_layout Keyboard (locked)\n"), std::string::npos);
    const step steps[] = {
        {"vs", nullptr, 0, "vsync On"},                        // the only row beginning with "vs"
        {"dis", nullptr, -1, "system: more than one row 'dis' (system lists them)"},
        {"zzz", nullptr, -1, "system: no row 'zzz' (system lists them)"},
        {"vsync", "off", 1, "vsync Off"},
        {"vsync", "ON", 1, "vsync On"},
        {"vertex_precision", "CONSOLE  WOBBLE", 1, "vertex_precision Console wobble"},
        {"display_aspect", "next", 1, nullptr},
        {"display_aspect", "16:9", 1, "display_aspect 16:9"},  // the colon counts
        {"vsync", "sometimes", -1, "system: vsync has no value 'sometimes' (now On)"},
        {"icon_layout", "next", -1, "system: icon_layout is locked here"},
        {"changes", "bogus", -1, "system changes: apply or revert"},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(std::string(s.row) + " " + (s.value ? s.value : ""));
        std::string reply = t.run(s.row, s.value, &r);
        EXPECT_EQ(r, s.result);
        if (s.reply) {
            EXPECT_EQ(reply, s.reply);
        }
    }
    char reply[64];
    EXPECT_EQ(tarn_settings_console(nullptr, nullptr, nullptr, reply, sizeof reply), -1);
    EXPECT_STREQ(reply, "system: no settings");
}

// Two changes are held; revert puts back the values from before the first, a second revert has
// none; apply keeps the run's values.
TEST(SettingsConsole, HeldChangesRevertAndApply) {
    shipped t;
    EXPECT_EQ(t.run("changes"), "system changes: none");
    EXPECT_EQ(t.run("vsync", "off"), "vsync Off");
    EXPECT_EQ(t.run("show_fps", "on"), "show_fps On");
    EXPECT_EQ(t.run("changes"), "system changes: for this run (apply or revert)");
    EXPECT_EQ(t.run("changes", "revert"), "system changes: reverted to the saved settings");
    EXPECT_EQ(t.run("vsync"), "vsync On");
    EXPECT_EQ(t.run("show_fps"), "show_fps Off");
    EXPECT_EQ(t.run("changes", "revert"), "system changes: none to revert");
    EXPECT_EQ(t.run("vsync", "off"), "vsync Off");
    EXPECT_EQ(t.run("changes", "apply"), "system changes: applied (saved with the settings)");
    EXPECT_EQ(t.run("changes"), "system changes: none");
    EXPECT_EQ(t.run("vsync"), "vsync Off");
    EXPECT_EQ(t.run("changes", "apply"), "system changes: none to apply");
}

// Completion names: the rows in page order; a row's values from its current one round, then
// "next" and "prev"; a locked row offers its current value only; listing changes nothing.
TEST(SettingsConsole, CompletionNames) {
    shipped t;
    std::vector<std::string> rows = t.names(nullptr);
    ASSERT_GE(rows.size(), 20u);
    EXPECT_EQ(rows[0], "graphics_type");
    EXPECT_EQ(t.names("vsync"), (std::vector<std::string>{"on", "off", "next", "prev"}));
    std::vector<std::string> tex = t.names("texture_correction");
    ASSERT_FALSE(tex.empty());
    EXPECT_EQ(tex[0], "off_console");
    EXPECT_EQ(t.names("icon_layout"), (std::vector<std::string>{"keyboard", "next", "prev"}));
    EXPECT_TRUE(t.names("vs").empty());  // completion wants the exact row
    EXPECT_EQ(t.run("changes"), "system changes: none");
}

// Through the console: the command and the completion of rows and values.
TEST(SettingsConsole, InTheConsole) {
    shipped t;
    tarn_console c;
    tarn_console_init(&c);
    char reply[512];
    EXPECT_EQ(tarn_console_exec(&c, "system vsync off", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "system: no settings");
    c.settings = t.s;
    EXPECT_EQ(tarn_console_exec(&c, "system vs off", reply, sizeof reply), 1);
    EXPECT_STREQ(reply, "vsync Off");
    EXPECT_EQ(tarn_console_exec(&c, "system vsync never", reply, sizeof reply), 0);
    tarn_console_type(&c, "system vs");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "system vsync ");
    tarn_console_type(&c, "o");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "system vsync o");  // on and off
    tarn_console_type(&c, "n");
    tarn_console_complete(&c);
    EXPECT_STREQ(c.input, "system vsync on ");
}

}  // namespace
