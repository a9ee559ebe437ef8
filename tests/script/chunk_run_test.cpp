// The console's Lua chunks: results as text, failures as "error: ", the stack left alone.
#include "script/chunk_run.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "script/script.h"

TEST(ChunkRun, ResultsBecomeOneLineOfText) {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushinteger(L, 7);  // something of the caller's on the stack, which must stay
    struct {
        const char *chunk, *reply;
        int ok;
    } cases[] = {
        {"return 1+1", "2", 1},
        {"return nil", "nil", 1},
        {"", "(no results)", 1},
        {"return 1, 'two', true", "1\ttwo\ttrue", 1},
        {"return (", "error: console:1: unexpected symbol near <eof>", 0},
        {"error('boom', 0)", "error: boom", 0},
        {"error({})", "error: (not a text)", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chunk);
        char reply[256];
        EXPECT_EQ(tarn_lua_run_chunk(L, c.chunk, reply, sizeof reply), c.ok);
        EXPECT_EQ(std::string(reply), c.reply);
        EXPECT_EQ(lua_gettop(L), 1);
    }
    char small[6];
    tarn_lua_run_chunk(L, "return 'abc', 'defgh'", small, sizeof small);
    EXPECT_EQ(std::string(small), "abc\td");
    char reply[32];
    EXPECT_EQ(tarn_lua_run_chunk(nullptr, "return 1", reply, sizeof reply), 0);
    EXPECT_EQ(std::string(reply), "no Lua state");
    lua_close(L);
}

// Every chunk is an entry of its own: one that ends on the budget leaves the next its whole
// budget, and the instructions of chunks that finished are not added up.
TEST(ChunkRun, EachChunkGetsTheWholeBudget) {
    tarn_script *s = tarn_script_create(nullptr, 0);
    ASSERT_NE(s, nullptr);
    tarn_script_limits(s, 200000, 0);
    lua_State *L = tarn_script_state(s);
    char reply[256];
    EXPECT_EQ(tarn_lua_run_chunk(L, "while true do end", reply, sizeof reply), 0);
    EXPECT_NE(std::string(reply).find("ran too long"), std::string::npos) << reply;
    EXPECT_EQ(tarn_lua_run_chunk(L, "return 1", reply, sizeof reply), 1);
    EXPECT_EQ(std::string(reply), "1");
    // Ten chunks of about half the budget each, more than the budget together.
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(tarn_lua_run_chunk(L, "local n = 0 for i = 1, 25000 do n = n + i end return n", reply, sizeof reply), 1);
        EXPECT_EQ(std::string(reply), "312512500");
    }
    tarn_script_destroy(s);
}
