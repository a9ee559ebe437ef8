/*
 * Tests how C functions get into the global Lua table tarn and how the documentation table
 * describes them. Small hand-made rows check registration and the installed query on a fresh
 * script state. Then the real installers fill one state and are compared with the documentation
 * table in both directions: each documented name must be installed, and the total must match. The
 * last test runs the program with --dump-api and compares its output line by line with the same
 * table.
 */
#include "script/api.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "script/effect_api.h"
#include "script/mod_settings.h"
#include "script/script.h"
#include "round/stage_api.h"
#include "ui/ui_api.h"
#include "support/test_support.h"

namespace {

// This and the next function return different numbers, so a Lua assert can tell which of them a
// name is bound to.
int answer_one(lua_State *L) {
    lua_pushinteger(L, 1);
    return 1;
}
int answer_two(lua_State *L) {
    lua_pushinteger(L, 2);
    return 1;
}

// Owns a script for one test and frees it on leaving scope, so the lua_State from L() must not be
// used after that.
struct state {
    tarn_script *s = tarn_script_create(nullptr, 0);
    ~state() { tarn_script_destroy(s); }
    lua_State *L() { return tarn_script_state(s); }
    bool run(const char *text) { return tarn_script_run_string(s, text, nullptr) == 1; }
};

TEST(ScriptApi, RegistersUnderTarnReplacingWhatIsNotATable) {
    state st;
    ASSERT_TRUE(st.run("tarn = 5"));
    const tarn_api_reg rows[] = {{"math", "one", answer_one}, {"mesh", "two", answer_two}};
    // The 99 stands for a caller's value: a stack top of 1 after the call shows that registering
    // leaves the stack balanced.
    lua_pushinteger(st.L(), 99);
    tarn_api_register(st.L(), rows, 2);
    EXPECT_EQ(lua_gettop(st.L()), 1);
    lua_settop(st.L(), 0);
    EXPECT_TRUE(st.run("assert(tarn.math.one() == 1 and tarn.mesh.two() == 2)")) << tarn_script_error(st.s);

    // A module value that is not a table is replaced; a later row of the same name wins.
    ASSERT_TRUE(st.run("tarn.mesh = 'x'"));
    // The functions are swapped against the first rows, so math.one must change from 1 to 2; the
    // old binding would fail the assert.
    const tarn_api_reg again[] = {{"math", "one", answer_two}, {"mesh", "two", answer_one}};
    tarn_api_register(st.L(), again, 2);
    EXPECT_TRUE(st.run("assert(tarn.math.one() == 2 and tarn.mesh.two() == 1)")) << tarn_script_error(st.s);
}

TEST(ScriptApi, InstalledCheck) {
    state st;
    EXPECT_EQ(tarn_api_installed(st.L(), "math", "one"), 0);
    const tarn_api_reg rows[] = {{"math", "one", answer_one}};
    tarn_api_register(st.L(), rows, 1);
    EXPECT_EQ(tarn_api_installed(st.L(), "math", "one"), 1);
    EXPECT_EQ(tarn_api_installed(st.L(), "math", "two"), 0);
    // A number under the name exists but is not a function, so the answer stays 0.
    ASSERT_TRUE(st.run("tarn.math.two = 3"));
    EXPECT_EQ(tarn_api_installed(st.L(), "math", "two"), 0);
    EXPECT_EQ(tarn_api_installed(nullptr, "math", "one"), 0);
    // A raising metamethod on the globals is logged, never an abort.
    ASSERT_TRUE(st.run("tarn = nil setmetatable(_G, {__index = function() error('no') end})"));
    // With tarn set to nil the raw lookup misses, so reading it runs __index, which raises.
    EXPECT_EQ(tarn_api_installed(st.L(), "math", "one"), 0);
    tarn_api_register(st.L(), rows, 1);  // the read of tarn raises: logged, nothing registered
    EXPECT_EQ(tarn_api_installed(st.L(), "math", "one"), 0);
    EXPECT_EQ(lua_gettop(st.L()), 0);
}

TEST(ScriptApi, DocumentationTable) {
    EXPECT_EQ(tarn_api_count(), 180);
    EXPECT_EQ(tarn_api_at(180), nullptr);
    EXPECT_EQ(tarn_api_at(-1), nullptr);
    EXPECT_EQ(tarn_api_has("tarn.math", "sin"), 1);
    EXPECT_EQ(tarn_api_has("math", "sin"), 0);
    EXPECT_EQ(tarn_api_has("tarn.settings", "get"), 1);
    EXPECT_EQ(tarn_api_has("tarn.mesh", "node_count"), 1);
    EXPECT_EQ(tarn_api_has("tarn.dancer", "point"), 1);
    EXPECT_EQ(tarn_api_table("tarn.gate"), 0);
    EXPECT_EQ(tarn_api_table("tarn.ui"), 1);
    EXPECT_EQ(tarn_api_table(nullptr), 0);

    // The modules in order with their function counts; entries of a module stand together and
    // every pair is documented once.
    const std::pair<const char *, int> modules[] = {
        {"tarn.math", 22}, {"tarn.mesh", 18},  {"tarn.dancer", 10}, {"tarn.light", 6},     {"tarn.vram", 6},
        {"tarn.sound", 3}, {"tarn.view", 5},   {"tarn.immediate", 4}, {"tarn.stage", 15}, {"tarn.scene", 40},
        {"tarn.draw", 24}, {"tarn.settings", 1}, {"tarn.ui", 26},
    };
    // Runs on across the modules and is not reset, so a module out of place or with a wrong count
    // shifts the entries after it.
    int i = 0;
    std::set<std::string> pairs;
    for (const auto &[path, count] : modules) {
        for (int k = 0; k < count; k++, i++) {
            const tarn_api_doc *d = tarn_api_at(i);
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(d->module, path) << i;
            EXPECT_TRUE(pairs.insert(std::string(d->module) + "." + d->name).second) << d->name;
            std::string a = d->args;
            // The size test comes first because a lone character could otherwise satisfy neither
            // or, when empty, make front() invalid.
            EXPECT_TRUE(a.size() >= 2 && a.front() == '(' && a.back() == ')') << d->name;
            EXPECT_GT(strlen(d->text), 0u);
        }
    }
    EXPECT_EQ(i, 180);
}

// The installers together register the documented functions, each once, and nothing else.
TEST(ScriptApi, InstallersRegisterTheDocumentedFunctions) {
    state st;
    tarn_effect_api_install(st.L());
    tarn_stage_api_install(st.L());
    tarn_ui_api_install(st.L());
    tarn_settings_api_install(st.L());
    for (int i = 0; i < tarn_api_count(); i++) {
        const tarn_api_doc *d = tarn_api_at(i);
        // Drops the leading "tarn.", as the installed check takes the short name: "tarn.math"
        // becomes "math".
        std::string module = std::string(d->module).substr(5);
        EXPECT_EQ(tarn_api_installed(st.L(), module.c_str(), d->name), 1) << d->name;
    }
    // Counting the functions catches any that are installed without being documented. The
    // constants in tarn.gate are numbers, so the type test leaves them out of the 180. Setting
    // hinge to 5 plants a marker for the second install below.
    EXPECT_TRUE(st.run(R"(
        local n = 0
        for m, t in pairs(tarn) do for k, f in pairs(t) do if type(f) == "function" then n = n + 1 end end end
        assert(n == 180, n)
        assert(tarn.mesh.node_count() == 0)  -- no round is bound
        tarn.mesh.hinge = 5
        assert(tarn.gate.beat == 1 and tarn.gate.confirm == 2 and tarn.gate.turn_mask == 12)
        assert(tarn.gate.bar == 16 and tarn.gate.code_edge == 32 and tarn.gate.stream_end == 64)
    )")) << tarn_script_error(st.s);
    tarn_stage_api_install(st.L());  // the sentinel stands: nothing is registered again
    EXPECT_TRUE(st.run("assert(tarn.mesh.hinge == 5)")) << tarn_script_error(st.s);
    // A null state must be accepted without a crash.
    tarn_effect_api_install(nullptr);
}

TEST(ScriptApi, DumpToolPrintsEveryEntry) {
    tt::temp_dir home;
    tt::run_result r = tt::run_program({"--dump-api"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        // An extra line of output gets a null entry here and stops the test; too few lines show in
        // the count after the loop.
        const tarn_api_doc *d = tarn_api_at(n++);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
        EXPECT_EQ(line, std::string(d->module) + "." + d->name + d->args + "\t" + d->text);
    }
    EXPECT_EQ(n, 180);
    // getline also accepts a last line without its newline, so the ending is checked separately.
    EXPECT_EQ(r.out.back(), '\n');
    // One entry written out independently of the table the dump prints from.
    EXPECT_NE(r.out.find("tarn.settings.get(name)\ta mod's own setting (<mod>.<name>) or one of the engine's a script "
                         "may read: a choice from 0 or the number; nil for another\n"),
              std::string::npos);
}

}  // namespace
