/*
 * Tests turning parsed bdat sections into Lua tables. Most cases go through push_and_check, which
 * parses a text, pushes its first section, stores it as the global t and runs a Lua chunk of
 * asserts over it. Failing cases compare the message instead, which names the path, the line and
 * the offending text. The last test merges sections into an existing table and checks what remains
 * after a failure. Along the way the Lua stack depth is checked, as a push must add exactly one
 * value on success and none on failure.
 */
#include "script/bdat_lua.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "script/bdat.h"
#include "script/script.h"

namespace {

// Owns one script; the destructor frees it together with the tables pushed into its state.
struct fixture {
    tarn_script *s = tarn_script_create(nullptr, 0);
    ~fixture() { tarn_script_destroy(s); }
    lua_State *L() { return tarn_script_state(s); }
};

// Parses the text, pushes its first section as the global t and runs the check chunk; the answer
// is the failure message, or "" when the push and the check both succeeded.
std::string push_and_check(fixture &fx, const std::string &text, const char *check) {
    char err[300] = "";
    tarn_bdat *f = bdat_parse(text.data(), text.size(), "t.bdat", err, sizeof err);
    if (!f) return std::string("parse: ") + err;
    int top = lua_gettop(fx.L());
    int ok = bdat_push_section(fx.L(), f, 0, err, sizeof err);
    // Freed before the check chunk reads t, so the table must hold its own copies and not point
    // into the record.
    bdat_free(f);
    if (!ok) {
        // A failed push must remove the partly built tables again.
        EXPECT_EQ(lua_gettop(fx.L()), top);
        return err;
    }
    EXPECT_EQ(lua_gettop(fx.L()), top + 1);
    // Takes the table off the stack, which lets one fixture serve several calls; each call
    // replaces t.
    lua_setglobal(fx.L(), "t");
    if (!tarn_script_run_string(fx.s, check, "=check")) return std::string("check: ") + tarn_script_error(fx.s);
    return "";
}

// The meaning of check depends on fails: a chunk to run when false, the exact message when true.
struct lua_case {
    const char *text;
    const char *check;  // Lua chunk over the global t, or the expected message
    bool fails;
};

TEST(BdatLua, SectionsBecomeTables) {
    // Dots in a key nest tables and [] appends, so d.e.f[] = 8 9 adds the array {8, 9} as one
    // element. One value stands alone and several become an array. A later line wins over an
    // earlier one: a.b = 2 turns the number a into a table. Quoted "true" stays text while the
    // bare word becomes a boolean, and a quoted "@u8(1)" is not read as a descriptor.
    const lua_case cases[] = {
        {"[k]\na.b = 1\na.c = 2\n", "assert(t.a.b == 1 and t.a.c == 2)", false},
        {"[k]\nx[] = 1\nx[] = 2\n", "assert(#t.x == 2 and t.x[1] == 1 and t.x[2] == 2)", false},
        {"[k]\na = 1\na.b = 2\n", "assert(type(t.a) == 'table' and t.a.b == 2)", false},
        {"[k]\nv = 1 2 3\n", "assert(#t.v == 3 and t.v[3] == 3)", false},
        {"[k]\nv = 1\nv = 2\n", "assert(t.v == 2)", false},
        {"[k]\nw = word \"quoted\" true false \"true\"\n",
         "assert(t.w[1] == 'word' and t.w[2] == 'quoted' and t.w[3] == true and t.w[4] == false and t.w[5] == 'true')",
         false},
        {"[k]\nq = \"@u8(1)\"\n", "assert(t.q == '@u8(1)')", false},
        {"[k]\nd.e.f[] = 7\nd.e.f[] = 8 9\n", "assert(t.d.e.f[1] == 7 and t.d.e.f[2][2] == 9)", false},
        {"[t: id name]\n1 a\n2 \"b c\"\n", "assert(#t == 2 and t[1].id == 1 and t[1].name == 'a' and t[2].name == 'b c')",
         false},
        {"[t: id]\n", "assert(#t == 0)", false},
        {"[k]\n", "assert(next(t) == nil)", false},
        {"[k]\nspeed =\n", "t.bdat:2: a value is required: speed", true},
        {"[k]\na..b = 1\n", "t.bdat:2: an empty key part: a..b", true},
        {"[k]\n.a = 1\n", "t.bdat:2: an empty key part: .a", true},
        {"[k]\na. = 1\n", "t.bdat:2: an empty key part: a.", true},
        {"[k]\nok = 1\nx.[] = 1\n", "t.bdat:3: an empty key part: x.[]", true},
        {"[t: v]\n1\n@x(1)\n", "t.bdat:3: an unknown descriptor: @x(1)", true},
    };
    for (const lua_case &c : cases) {
        SCOPED_TRACE(c.text);
        // A new state for each case, so a t left by the case before cannot satisfy this check.
        fixture fx;
        std::string got = push_and_check(fx, c.text, c.check);
        EXPECT_EQ(got, c.fails ? c.check : "");
    }
}

TEST(BdatLua, KeyValuesArePushedWholeAndCellsCapped) {
    // A key line's values keep every byte; a table cell keeps at most 255.
    std::string q(1000, 'q'), w(700, 'w');
    // Both the quoted value and the bare word are far longer than a cell may be, so a shared limit
    // would show in either.
    std::string text = "[k]\nlong = \"" + q + "\" " + w + "\n";
    fixture fx;
    EXPECT_EQ(push_and_check(fx, text, "assert(#t.long[1] == 1000 and #t.long[2] == 700 and t.long[1]:sub(-1) == 'q')"), "");
    EXPECT_EQ(push_and_check(fx, "[t: name]\n\"" + q + "\"\n", "assert(#t[1].name == 255)"), "");
}

TEST(BdatLua, Descriptors) {
    // Numbers follow the C prefixes: 0x1F is 31 and -010 is octal -8, while 08 is refused. A named
    // argument or a flag takes no position, so in @u8(signed,n=4,5) the 5 is still the address,
    // and a - leaves its position nil. In nested descriptors the message quotes the innermost one
    // that fails.
    const lua_case cases[] = {
        {"@u16(0x1F,4)", "assert(d.disc == 'u16' and d.at == 31 and d.n == 4 and d.group == nil)", false},
        {"@node(12)", "assert(d.disc == 'imm' and d.shr == 8 and d.at == 12)", false},
        {"@seq(1,2,3,4)", "assert(d.first == 1 and d.step == 2 and d.n == 3 and d.to == 4)", false},
        {"@s32(-010,n=4,signed)", "assert(d.at == -8 and d.n == 4 and d.signed == true)", false},
        {"@u8(signed,n=4,5)", "assert(d.at == 5 and d.n == 4 and d.signed == true)", false},
        {"@u8(-,3)", "assert(d.at == nil and d.n == 3)", false},
        {"@u8(@s16(0x10,2),1)", "assert(d.at.disc == 's16' and d.at.at == 16 and d.at.n == 2 and d.n == 1)", false},
        {"@imm(n=@u8(1),2)", "assert(d.n.disc == 'u8' and d.at == 2)", false},
        {"@shamt(7)", "assert(d.disc == 'shamt' and d.at == 7)", false},
        {"@seq(1,2,3,4,5)", "t.bdat:2: too many arguments: @seq(1,2,3,4,5)", true},
        {"@u8()", "t.bdat:2: an address is required: @u8()", true},
        {"@u8(n=4)", "t.bdat:2: an address is required: @u8(n=4)", true},
        {"@x(1)", "t.bdat:2: an unknown descriptor: @x(1)", true},
        {"@abcdefghijklmnop(1)", "t.bdat:2: an unknown descriptor: @abcdefghijklmnop(1)", true},
        {"@u8(1", "t.bdat:2: a descriptor is @kind(...): @u8(1", true},
        {"@(1)", "t.bdat:2: a descriptor is @kind(...): @(1)", true},
        {"@u8", "t.bdat:2: a descriptor is @kind(...): @u8", true},
        {"@u8(=4)", "t.bdat:2: a bad named argument: =4", true},
        {"@u8(1,abcdefghijklmnop)", "t.bdat:2: a bad flag: abcdefghijklmnop", true},
        {"@u8(1,)", "t.bdat:2: a number, a descriptor or - is required: ", true},
        {"@u8(08)", "t.bdat:2: a number, a descriptor or - is required: 08", true},
        {"@u8(+5)", "t.bdat:2: a number, a descriptor or - is required: +5", true},
        {"@u8(0x)", "t.bdat:2: a number, a descriptor or - is required: 0x", true},
        {"@u8(99999999999999999999)", "t.bdat:2: a number, a descriptor or - is required: 99999999999999999999", true},
        {"@u8(@u8(@u8(x)))", "t.bdat:2: an address is required: @u8(x)", true},
    };
    for (const lua_case &c : cases) {
        SCOPED_TRACE(c.text);
        fixture fx;
        std::string text = std::string("[k]\nd = ") + c.text + "\n";
        std::string check = std::string("local d = t.d ") + c.check;
        // A failing case never reaches the chunk, so it passes an empty one and compares the
        // message below.
        std::string got = push_and_check(fx, text, c.fails ? "" : check.c_str());
        EXPECT_EQ(got, c.fails ? c.check : "");
    }
}

TEST(BdatLua, DescriptorNestingIsCapped) {
    // Wraps the number 1 in the given count of descriptors: nested(2) gives @u8(@u8(1)).
    auto nested = [](int depth) {
        std::string w = "1";
        for (int i = 0; i < depth; i++) w = "@u8(" + w + ")";
        return w;
    };
    fixture fx;
    EXPECT_EQ(push_and_check(fx, "[k]\nd = " + nested(16) + "\n", "assert(t.d.at.at.disc == 'u8')"), "");
    // One level beyond the 16 accepted above; the descriptor that is too deep is refused as an
    // argument.
    std::string deep = nested(17);
    std::string got = push_and_check(fx, "[k]\nd = " + deep + "\n", "");
    // rfind with position 0 tests only the start of the message, as the quoted text behind it is
    // long.
    EXPECT_EQ(got.rfind("t.bdat:2: a number, a descriptor or - is required: @u8(", 0), 0u) << got.substr(0, 200);
}

TEST(BdatLua, SetSectionMergesIntoATableAndRestoresTheStack) {
    fixture fx;
    const char text[] = "[empty]\n[k]\na.b = 1\nc = 2\n[bad]\nok = 1\nnone =\n";
    char err[200] = "";
    // The size leaves out the terminating zero, which is not part of the text.
    tarn_bdat *f = bdat_parse(text, sizeof text - 1, "m.bdat", err, sizeof err);
    ASSERT_NE(f, nullptr) << err;
    ASSERT_TRUE(tarn_script_run_string(fx.s, "base = {a = {x = 9}, keep = true}", nullptr));
    lua_getglobal(fx.L(), "base");
    // Merging an empty section succeeds and changes nothing. The index -1 must keep meaning base
    // even while the call pushes its own values.
    EXPECT_EQ(bdat_set_section(fx.L(), -1, f, 0, err, sizeof err), 1);
    EXPECT_EQ(bdat_set_section(fx.L(), -1, f, 1, err, sizeof err), 1);
    EXPECT_EQ(lua_gettop(fx.L()), 1);
    // There is no rollback: ok = 1 comes before the failing line and stays in base, as the assert
    // below shows.
    EXPECT_EQ(bdat_set_section(fx.L(), 1, f, 2, err, sizeof err), 0);
    EXPECT_STREQ(err, "m.bdat:7: a value is required: none");
    EXPECT_EQ(lua_gettop(fx.L()), 1);
    lua_settop(fx.L(), 0);
    EXPECT_TRUE(tarn_script_run_string(fx.s, "assert(base.a.x == 9 and base.a.b == 1 and base.c == 2 and base.keep and base.ok == 1)",
                                       nullptr))
        << tarn_script_error(fx.s);

    // A raising metamethod of the target table is a reported failure, not an abort.
    ASSERT_TRUE(tarn_script_run_string(fx.s, "guarded = setmetatable({}, {__newindex = function() error('locked') end})",
                                       nullptr));
    // The table has no keys of its own, so the first assignment goes through __newindex and
    // raises.
    lua_getglobal(fx.L(), "guarded");
    err[0] = 0;
    EXPECT_EQ(bdat_set_section(fx.L(), -1, f, 1, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("locked"), std::string::npos) << err;
    EXPECT_EQ(lua_gettop(fx.L()), 1);
    bdat_free(f);
}

}  // namespace
