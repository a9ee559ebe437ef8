/*
 * Runs the script library through its C interface and checks its sandbox, error reporting, limits,
 * module search and memory pool. Script tests mostly build a `state`, run Lua text whose own
 * asserts do the checking, and print the library's error text on failure. Where a script needs
 * arguments or hands back a result, the test compiles it with the sandbox's `load` and then calls
 * the function left on the Lua stack. Pool tests skip Lua and drive the allocator on a bare pool,
 * checking chunk addresses, free lists and the held byte count.
 */
#include "script/script.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/core.h"

namespace {

// Owns one script state for the length of a test. `run` is true only when the library returns
// exactly 1, and the text of a failure is then read from `tarn_script_error`.
struct state {
    tarn_script *s;
    explicit state(const std::vector<std::string> &dirs = {}) {
        std::vector<const char *> p;
        // The pointers borrow from `dirs`, and the array ends with the constructor, so nothing
        // here outlives the create call.
        for (const std::string &d : dirs) p.push_back(d.c_str());
        s = tarn_script_create(p.data(), static_cast<int>(p.size()));
    }
    ~state() { tarn_script_destroy(s); }
    bool run(const char *text) { return tarn_script_run_string(s, text, nullptr) == 1; }
};

// Compiled bytes of a chunk, made in a plain interpreter outside the sandbox.
std::string bytecode(const char *text) {
    lua_State *L = luaL_newstate();
    std::string out;
    // A chunk that doesn't compile leaves `out` empty, since the dump is skipped.
    if (luaL_loadstring(L, text) == LUA_OK)
        lua_dump(
            L,
            [](lua_State *, const void *p, size_t n, void *u) {
                // lua_dump calls this once per piece, so the pieces are appended; a nonzero return
                // would stop the dump.
                static_cast<std::string *>(u)->append(static_cast<const char *>(p), n);
                return 0;
            },
            &out, 0);
    lua_close(L);
    return out;
}

// Standard Lua has four package searchers, the last two for C libraries, so a count of two with an
// empty third place shows that those are gone.
TEST(Script, SandboxRemovesFilesProgramsAndNativeCode) {
    state st;
    ASSERT_NE(st.s, nullptr);
    EXPECT_TRUE(st.run(R"(
        assert(dofile == nil and loadfile == nil)
        assert(io == nil and os == nil and debug == nil)
        assert(package.loadlib == nil and package.cpath == "")
        assert(#package.searchers == 2 and package.searchers[3] == nil)
        assert(package.path == "")
        assert(coroutine and table and string and math and utf8)
    )")) << tarn_script_error(st.s);
}

// Covers both ways in: text handed to `load`, with each mode string and with none, and a file
// found by `require`. Source text must still pass through both.
TEST(Script, LoadAndRequireRefusePrecompiledChunks) {
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "evil.lua", bytecode("return 42")));
    ASSERT_TRUE(tt::write_file(dir / "good.lua", std::string("return {v = 7}")));
    state st({dir.path});
    EXPECT_TRUE(st.run(R"(
        local bin = string.dump(function() return 1 end)
        for _, mode in ipairs({"b", "bt", "t"}) do
            local f, e = load(bin, "x", mode)
            assert(f == nil and e:find("binary"), mode)
        end
        local f, e = load(bin)
        assert(f == nil and e:find("binary"))
        assert(load("return 5")() == 5)
        -- an env given as nil stays given
        assert(load("return x", "c", "t", nil) ~= nil)
    )")) << tarn_script_error(st.s);
    EXPECT_EQ(tarn_script_require(st.s, "evil"), 0);
    EXPECT_NE(std::string(tarn_script_error(st.s)).find("binary"), std::string::npos);
    // Read after the failed require, so that the next check counts only what a successful one
    // adds: the module's value, left on the stack for the caller.
    int top = lua_gettop(tarn_script_state(st.s));
    ASSERT_EQ(tarn_script_require(st.s, "good"), 1);
    EXPECT_EQ(lua_gettop(tarn_script_state(st.s)), top + 1);
    EXPECT_STREQ(tarn_script_error(st.s), "");
}

// Skipped entries still use up a place. With places 1 and 2 empty and null, the expected path
// holds d0 and d3 to d19, 18 directories, and does not run on to d21. Each directory gives two
// templates, the plain file before the init file.
TEST(Script, SearchPathTakesTheFirstTwentyUsableDirectories) {
    std::vector<const char *> dirs;
    std::vector<std::string> names;
    for (int i = 0; i < 25; i++) names.push_back("d" + std::to_string(i));
    for (auto &n : names) dirs.push_back(n.c_str());
    dirs[1] = "";
    dirs[2] = nullptr;
    tarn_script *s = tarn_script_create(dirs.data(), 25);
    ASSERT_NE(s, nullptr);
    lua_State *L = tarn_script_state(s);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    std::string want = "d0/?.lua;d0/?/init.lua";
    for (int i = 3; i < 20; i++) want += ";d" + std::to_string(i) + "/?.lua;d" + std::to_string(i) + "/?/init.lua";
    EXPECT_EQ(lua_tostring(L, -1), want);
    lua_settop(L, 0);
    tarn_script_destroy(s);
}

TEST(Script, ModuleLookup) {
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "pkg/init.lua", std::string("return {}")));
    state st({dir.path});
    // Only pkg/init.lua exists, so this is found through the second template of the directory.
    EXPECT_EQ(tarn_script_has_module(st.s, "pkg"), 1);
    EXPECT_EQ(tarn_script_has_module(st.s, "missing"), 0);
    EXPECT_EQ(tarn_script_has_module(st.s, "string"), 1);  // loaded, no file
    EXPECT_EQ(tarn_script_has_module(nullptr, "pkg"), 0);
    EXPECT_EQ(tarn_script_has_module(st.s, nullptr), 0);
    // A lookup leaves the Lua stack as it was, whether it finds the module, misses it or gets a
    // null argument.
    EXPECT_EQ(lua_gettop(tarn_script_state(st.s)), 0);
}

TEST(Script, ErrorsStayInsideTheState) {
    state st;
    // Level 0 keeps Lua from adding a position, so the message is exactly 2000 characters and the
    // kept text must be its first 1023.
    EXPECT_FALSE(st.run("error(string.rep('x', 2000), 0)"));
    std::string e = tarn_script_error(st.s);
    EXPECT_EQ(e.size(), 1023u);
    EXPECT_EQ(e, std::string(1023, 'x'));
    EXPECT_FALSE(st.run("this is not lua"));
    EXPECT_NE(std::string(tarn_script_error(st.s)).find("string:1: syntax error"), std::string::npos);
    // An error value need not be a string; a table without `__tostring` is reported as its type
    // and address.
    EXPECT_FALSE(st.run("error({})"));
    EXPECT_EQ(std::string(tarn_script_error(st.s)).rfind("table: ", 0), 0u);  // the handler's text
    EXPECT_TRUE(st.run("x = 1"));
    EXPECT_STREQ(tarn_script_error(st.s), "");

    // Engine reads of script values run protected: a raising __index on the globals is a script
    // error, not an abort.
    EXPECT_TRUE(st.run("package = nil; require = nil; setmetatable(_G, {__index = function() error('boom') end})"));
    // With `package` set to nil, reading that global reaches the raising `__index`. The lookup
    // answers 0 and the require fails with the message, and neither may leave anything on the
    // stack.
    EXPECT_EQ(tarn_script_has_module(st.s, "anything"), 0);
    EXPECT_EQ(tarn_script_require(st.s, "anything"), 0);
    EXPECT_NE(std::string(tarn_script_error(st.s)).find("boom"), std::string::npos);
    EXPECT_EQ(lua_gettop(tarn_script_state(st.s)), 0);
}

TEST(Script, RunawayScriptsAreStopped) {
    state st;
    // Two million instructions and 8 MiB, small enough that each script below soon reaches one or
    // the other.
    tarn_script_limits(st.s, 2000000, 8u << 20);
    // The second script catches the limit error and loops again, so one catchable error is not
    // enough to stop it. The fourth asks for 64 MiB in a single call, and the last loops inside a
    // coroutine, which is a Lua thread of its own.
    const char *runaways[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "local t = {} while true do t[#t + 1] = string.rep('x', 4096) .. #t end",
        "local s = string.rep('x', 64 << 20)",
        "local co = coroutine.wrap(function() while true do end end) co()",
    };
    for (const char *text : runaways) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(st.run(text));
        std::string e = tarn_script_error(st.s);
        EXPECT_TRUE(e.find("instruction limit") != std::string::npos || e.find("not enough memory") != std::string::npos) << e;
        // The same state must work again: the spent budget may not carry over to the next run, and
        // the memory of the stopped script must be collectable.
        EXPECT_TRUE(st.run("collectgarbage() local t = {} for i = 1, 1000 do t[i] = i end")) << tarn_script_error(st.s);
    }
}

// Each hostile script ends with a script error, logged, well within the budget: work done inside
// the library's C code counts like instructions, and finalizers are refused.
TEST(Script, LibraryWorkInsideCIsBudgeted) {
    state st;
    // With 64 MiB allowed, the cases below are expected to end on the budget or on a refusal, not
    // on memory.
    tarn_script_limits(st.s, 2000000, 64u << 20);
    // Each case does its work in few Lua instructions. Forty `a*` items can share out up to 40
    // letters in C(80,40) ways, about 10^23, before the missing `b` is certain. The plain find has
    // about a million start positions with 50,000 matching bytes at each. The 2^40 repeat must
    // report the budget, so it has to be charged before the memory is asked for.
    struct hostile {
        const char *text;
        const char *error;
    } cases[] = {
        {"setmetatable({}, {__gc = function() while true do end end}) collectgarbage()", "finalizers (__gc) are not allowed"},
        {"setmetatable({}, {__gc = true})", "finalizers (__gc) are not allowed"},
        {"string.rep('ab', 1 << 40, '')", "instruction limit"},
        {"table.move({}, 1, 1 << 50, 2)", "instruction limit"},
        {"string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')", "instruction limit"},
        {"string.match(string.rep('a', 40), string.rep('a-', 40) .. 'b')", "instruction limit"},
        {"for _ in string.gmatch(string.rep('a', 40), string.rep('a?', 40) .. 'b') do end", "instruction limit"},
        {"string.gsub(string.rep('a', 40), string.rep('(a*)', 30) .. 'b', '')", "instruction limit"},
        {"string.find(string.rep('a', 1 << 20), string.rep('a', 50000) .. 'b', 1, true)", "instruction limit"},
        {"while true do pcall(string.find, string.rep('a', 40), string.rep('a*', 40) .. 'b') end", "instruction limit"},
        {"table.insert(setmetatable({}, {__len = function() return 1 << 50 end}), 1, 0)", "instruction limit"},
        {"table.remove(setmetatable({}, {__len = function() return 1 << 50 end}), 1)", "instruction limit"},
        {"table.sort(setmetatable({}, {__len = function() return 1 << 30 end}))", "a __len metamethod"},
    };
    for (const hostile &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t logged = tarn_log_count();
        EXPECT_FALSE(st.run(c.text));
        EXPECT_NE(std::string(tarn_script_error(st.s)).find(c.error), std::string::npos) << tarn_script_error(st.s);
        EXPECT_GT(tarn_log_count(), logged);
        // Shows that a stopped C function leaves the string library and the collector usable in
        // this state.
        EXPECT_TRUE(st.run("collectgarbage() assert(('x'):rep(3) == 'xxx')")) << tarn_script_error(st.s);
    }
    // Counts with nothing to repeat or move finish at once, as the standard functions answer.
    EXPECT_TRUE(st.run(R"(
        assert(string.rep('', math.maxinteger) == '' and ('').rep('', math.maxinteger, '') == '')
        assert(#table.move({1, 2, 3}, 1, 3, 2) == 4)
        local t = {3, 1, 2} table.sort(t) assert(t[1] == 1 and t[3] == 3)
        local u = {1, 2} table.insert(u, 1, 0) assert(table.remove(u, 1) == 0 and #u == 2)
        assert(getmetatable(setmetatable({}, {__index = {}})) ~= nil)
    )")) << tarn_script_error(st.s);
}

// The budgeted pattern functions give what the language's own give, compared case by case with a
// plain interpreter's string library.
TEST(Script, PatternsMatchTheStandardLibrary) {
    // For each of 12 subjects and 42 patterns the program makes 16 calls, 8,064 in total, and adds
    // four more at the end. `put` writes the number of results before their values, so a missing
    // result differs from a nil one. `try` records errors as well, with the leading chunk name and
    // line cut off, because the two interpreters name the chunk differently.
    const char *program = R"(
        local out = {}
        local function put(...)
            local n = select('#', ...)
            local t = {}
            for i = 1, n do t[i] = tostring((select(i, ...))) end
            out[#out + 1] = n .. ':' .. table.concat(t, ',')
        end
        local function try(f, ...)
            local r = table.pack(pcall(f, ...))
            if r[1] then put(table.unpack(r, 2, r.n)) else put('error', (tostring(r[2]):gsub('^.-:%d+: ', ''))) end
        end
        local subjects = {'', 'hello world', 'THE (quick) fox', 'a,b,,c', '  key = value  ', '[[x]] [y]',
                          'aaa', '\0a\0b', 'f(a(b)c)d', 'THE END', '12ab34', 'x.y-z%w'}
        local patterns = {'', 'o', 'l+', 'l*', 'l-', 'l?', '^h', 'd$', '^$', '(o)(r)', '()o()', '%a+', '%A+',
                          '[%a_][%w_]*', '[^,]*', '%s*(%S+)%s*=%s*(%S+)', '%b()', '%f[%w]%w+', '(a)%1', '(a*(.)%w(%s*))',
                          '[a-c]+', '[]]', '[^]]+', '%d+%a', '.-b', '%.', '[%-%%]', 'x.y', '%z', '\0', '%',
                          '[a', '(()', '%1', ')', '%g+', '%p', '%x+', '%u%l', '[%]]', '%f[%a]', '(%w+)%s*%1'}
        for _, s in ipairs(subjects) do
            for _, p in ipairs(patterns) do
                for _, init in ipairs({1, 3, -2, 100}) do
                    try(string.find, s, p, init)
                    try(string.match, s, p, init)
                end
                try(string.find, s, p, 1, true)
                try(function() local r = {} for a, b in string.gmatch(s, p) do r[#r + 1] = tostring(a) .. '|' .. tostring(b) end return table.concat(r, ';') end)
                try(string.gsub, s, p, '<%0>')
                try(string.gsub, s, p, '%1', 2)
                try(string.gsub, s, p, {o = 'O', l = false, hello = 'HI'})
                try(string.gsub, s, p, function(a) if a == 'l' then return nil end return '[' .. tostring(a) .. ']' end)
                try(string.gsub, s, p, '%')
                try(string.gsub, s, p, function() return {} end)
            end
        end
        try(string.find, 'abc', '((((((((((((((((((((((((((((((((((a))))))))))))))))))))))))))))))))')
        try(string.gmatch('abc', '.', 2))
        try(function() local r = {} for a in ('abc'):gmatch('', 2) do r[#r + 1] = a end return #r end)
        try(string.rep, 'ab', 3, ',')
        return table.concat(out, '\n')
    )";
    lua_State *ref = luaL_newstate();
    luaL_openlibs(ref);
    ASSERT_EQ(luaL_dostring(ref, program), LUA_OK) << lua_tostring(ref, -1);
    // Copied before lua_close, which frees the string that the pointer refers to.
    std::string want = lua_tostring(ref, -1);
    lua_close(ref);

    state st;
    lua_State *L = tarn_script_state(st.s);
    // `load` turns the text into a function, which the first call leaves on the stack; the second
    // call runs that function and leaves the report string. Syntax errors show up at the second
    // call, because `load` returns nil instead of raising.
    lua_getglobal(L, "load");
    lua_pushstring(L, program);
    ASSERT_EQ(tarn_script_call(st.s, 1, 1), 1) << tarn_script_error(st.s);
    ASSERT_EQ(tarn_script_call(st.s, 0, 1), 1) << tarn_script_error(st.s);
    std::string got = lua_tostring(L, -1);
    lua_settop(L, 0);
    // Two empty reports would also be equal, so the reference has to be of a real size.
    EXPECT_GT(want.size(), 10000u);
    if (got != want) {
        // The first line that differs, for the message.
        size_t at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
        // The texts agree before `at`, so the newline found looking back marks the start of the
        // line to show; with none found, that is the first line.
        size_t line = want.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        // If no newline follows, npos minus `line` is still a huge count, and substr stops at the
        // end of the text.
        ADD_FAILURE() << "first difference:\n  want " << want.substr(line, want.find('\n', at) - line) << "\n  got  "
                      << got.substr(line, got.find('\n', at) - line);
    }
}

// Modules are found only in the state's own directories, in the search path's order, and only as
// regular files; package.path and package.searchpath reach nothing else.
TEST(Script, ModuleSearchStaysInTheSearchDirectories) {
    // `outside` is never handed to the state, so finding a file there would mean that a script had
    // widened the search. `m` exists in both other directories and shows which is searched first.
    tt::temp_dir a, b, outside;
    ASSERT_TRUE(tt::write_file(a / "m.lua", std::string("return 'a'")));
    ASSERT_TRUE(tt::write_file(b / "m.lua", std::string("return 'b'")));
    ASSERT_TRUE(tt::write_file(b / "only_b.lua", std::string("return 'only b'")));
    ASSERT_TRUE(tt::write_file(outside / "secret.lua", std::string("return 'secret'")));
    ASSERT_TRUE(tt::write_file(outside / "x/y.lua", std::string("return 'up'")));
    // Opening a FIFO for reading normally blocks until a writer comes, so a search that opened it
    // could hang the test.
    ASSERT_EQ(mkfifo((a / "pipe.lua").c_str(), 0644), 0);
    state st({a.path, b.path});
    // `package.loaded.m` is cleared because `require` would otherwise return the cached 'a' and
    // never look at the new order. The file outside/x/y.lua does exist, so the nil for 'x.y' comes
    // from its directory and not from a missing file.
    std::string check = R"(
        local a, b, outside = ...
        assert(require('m') == 'a' and require('only_b') == 'only b')
        assert(package.searchpath('m', package.path) == a .. '/m.lua')
        -- reordering the directories of the state is kept
        package.loaded.m = nil
        package.path = b .. '/?.lua;' .. a .. '/?.lua'
        assert(require('m') == 'b')
        -- anything else is never searched
        package.path = outside .. '/?.lua;' .. a .. '/?.lua'
        assert(package.searchpath('secret', package.path) == nil)
        assert(not pcall(require, 'secret'))
        assert(package.searchpath('hostname', '/etc/?') == nil)
        assert(package.searchpath('x.y', outside .. '/?.lua') == nil)
        local found, why = package.searchpath('..x', a .. '/?.lua')
        assert(found == nil and why:find('a module name'))
        assert(package.searchpath('pipe', a .. '/?.lua') == nil)
        assert(not pcall(require, 'pipe'))
    )";
    lua_State *L = tarn_script_state(st.s);
    lua_getglobal(L, "load");
    lua_pushstring(L, check.c_str());
    ASSERT_EQ(tarn_script_call(st.s, 1, 1), 1) << tarn_script_error(st.s);
    // The compiled check is already on the stack; the three paths go above it in the order in
    // which it unpacks them.
    lua_pushstring(L, a.path.c_str());
    lua_pushstring(L, b.path.c_str());
    lua_pushstring(L, outside.path.c_str());
    EXPECT_EQ(tarn_script_call(st.s, 3, 0), 1) << tarn_script_error(st.s);
}

// A zeroed pool with a 1 GiB cap, high enough that only a test which lowers it meets the cap.
// TearDown frees just the chunks, so a test must give back its own blocks above 512 bytes.
struct pool_fixture : ::testing::Test {
    tarn_script_pool p{};
    void SetUp() override { p.cap = 1ull << 30; }
    void TearDown() override {
        for (void *c = p.chunks; c;) {
            // The first word of a chunk points to the chunk taken before it, and has to be read
            // before the chunk is freed.
            void *before = *static_cast<void **>(c);
            tarn_free(c);
            c = before;
        }
    }
    // Follows Lua's allocator contract: a null block makes a new one, with `old_size` then
    // carrying a type tag instead of a size, and a new size of 0 frees.
    void *alloc(void *block, size_t old_size, size_t new_size) {
        return tarn_script_pool_alloc(&p, block, old_size, new_size);
    }
};

using ScriptPool = pool_fixture;

TEST_F(ScriptPool, ClassesAndTheSystemBoundary) {
    void *a = alloc(nullptr, LUA_TSTRING, 512);
    ASSERT_NE(p.chunks, nullptr);
    // The first 16 bytes of a chunk are kept for its link, so blocks start after them.
    EXPECT_EQ(a, static_cast<char *>(p.chunks) + 16);
    void *chunk = p.chunks;
    void *big = alloc(nullptr, LUA_TSTRING, 513);
    EXPECT_EQ(p.chunks, chunk);
    // 512 is the largest size served from a chunk. One more byte goes to the system and is counted
    // at its exact size on top of the 65,536 byte chunk.
    EXPECT_EQ(p.held, 65536u + 513u);
    alloc(a, 512, 0);
    // Classes are 16 bytes apart, so a block of n bytes belongs to list (n - 1) / 16: 511 / 16
    // gives 31.
    EXPECT_EQ(p.free_lists[31], a);
    alloc(big, 513, 0);
    EXPECT_EQ(p.held, 65536u);
}

TEST_F(ScriptPool, GrowWithinAClassKeepsTheBlockAndCounts) {
    void *a = alloc(nullptr, 0, 20);
    int64_t before = tarn_script_alloc_bytes();
    // 20 and 30 bytes both round up to the 32 byte class, so the block stays in place. The counter
    // still rises by the 10 bytes asked for, not by rounded sizes.
    EXPECT_EQ(alloc(a, 20, 30), a);
    EXPECT_EQ(tarn_script_alloc_bytes() - before, 10);
}

TEST_F(ScriptPool, ShrinkingASystemBlockMovesItIntoThePool) {
    auto *big = static_cast<unsigned char *>(alloc(nullptr, 0, 600));
    // The stored value wraps at 256, but only the first 100 bytes are compared later, where it
    // equals the index.
    for (int i = 0; i < 600; i++) big[i] = static_cast<unsigned char>(i);
    int64_t before = tarn_script_alloc_bytes();
    auto *small = static_cast<unsigned char *>(alloc(big, 600, 100));
    // The counter adds up growth only: shrinking from 600 to 100 bytes neither raises nor lowers
    // it.
    EXPECT_EQ(tarn_script_alloc_bytes(), before);
    ASSERT_NE(small, nullptr);
    for (int i = 0; i < 100; i++) ASSERT_EQ(small[i], i);
    EXPECT_EQ(p.held, 65536u);  // the system block went back
    alloc(small, 100, 0);
    // 99 / 16 gives 6, the class of 112 byte blocks.
    EXPECT_EQ(p.free_lists[6], small);
}

TEST_F(ScriptPool, ATooSmallRemainderIsAbandonedForANewChunk) {
    // A chunk has 65,536 - 16 = 65,520 usable bytes. 127 blocks of 512 take 65,024 and the 464
    // block takes more, which leaves 32, too few for the 48 asked for next.
    for (int i = 0; i < 127; i++) alloc(nullptr, 0, 512);
    alloc(nullptr, 0, 464);
    ASSERT_EQ(p.bytes_left, 32u);
    void *first = p.chunks;
    void *b = alloc(nullptr, 0, 48);
    EXPECT_NE(p.chunks, first);
    EXPECT_EQ(*static_cast<void **>(p.chunks), first);
    EXPECT_EQ(b, static_cast<char *>(p.chunks) + 16);
    EXPECT_EQ(p.bytes_left, 65520u - 48u);
}

TEST_F(ScriptPool, TheCapRefusesAndKeepsTheOldBlock) {
    // The first small block takes a whole chunk, leaving 1000 bytes under the cap. The 900 byte
    // block fits and leaves 100, so growing it to 2000 or adding 800 must fail.
    p.cap = 65536 + 1000;
    void *a = alloc(nullptr, 0, 16);
    void *big = alloc(nullptr, 0, 900);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(alloc(big, 900, 2000), nullptr);
    EXPECT_EQ(alloc(nullptr, 0, 800), nullptr);
    EXPECT_EQ(alloc(a, 16, 0), nullptr);
    EXPECT_EQ(alloc(big, 900, 0), nullptr);
    // A refused growth must leave the old block owned and counted at 900 bytes; otherwise the held
    // count would not come back to exactly one chunk.
    EXPECT_EQ(p.held, 65536u);
}

}  // namespace

// Chunks reserved ahead serve the heap's growth before the system is asked again, a standing
// reserve takes nothing more, and the memory cap bounds a reserve as it bounds the heap.
TEST(Script, ReservedChunksServeTheHeapsGrowth) {
    tarn_script *s = tarn_script_create(nullptr, 0);
    ASSERT_NE(s, nullptr);
    // Creating the state already takes memory, so growth is measured from here.
    const uint64_t chunk = TARN_SCRIPT_POOL_CHUNK, held = s->pool.held;
    ASSERT_EQ(tarn_script_reserve(s, 3 * chunk), 1);
    EXPECT_EQ(s->pool.held, held + 3 * chunk);
    std::vector<void *> reserved;
    // Spare chunks are linked through their first word, like chunks in use. Their addresses are
    // kept to recognise them later.
    for (void *c = s->pool.spare; c; c = *static_cast<void **>(c)) reserved.push_back(c);
    EXPECT_EQ(reserved.size(), 3u);
    EXPECT_EQ(tarn_script_reserve(s, 2 * chunk), 1);
    EXPECT_EQ(s->pool.held, held + 3 * chunk);

    // About one chunk of small strings kept alive: the next chunk is the newest reserved one.
    ASSERT_EQ(tarn_script_run_string(s, "keep = {} for i = 1, 700 do keep[i] = ('x'):rep(60) .. i end", nullptr), 1)
        << tarn_script_error(s);
    // Two signs of the same move: the spare count drops, and the chunk now in use has one of the
    // addresses noted above.
    EXPECT_LT(s->pool.spare_bytes, 3 * chunk);
    EXPECT_NE(std::find(reserved.begin(), reserved.end(), s->pool.chunks), reserved.end());

    tarn_script_limits(s, 0, s->pool.held + chunk);
    // A reserve counts what is already spare, so this needs four new chunks where the cap leaves
    // room for one.
    EXPECT_EQ(tarn_script_reserve(s, s->pool.spare_bytes + 4 * chunk), 0);
    tarn_script_destroy(s);
}
