/*
 * Exercises the script host, which ties a Lua hook module to a C++ object by the object's address.
 * A test builds a host_env, which writes the modules, loads the content and takes the runtime Lua
 * state, then binds an object with tarn_host_make, pushes arguments and calls hooks by name.
 * Results come back on the Lua stack, so many checks compare its height before and after a call.
 * Round data takes another path: a reader set by the test copies it from the test's records into
 * the view behind the hooks' context. The round, the log and the counters outlast a single call,
 * so tests clear them or compare with a value taken earlier.
 */
#include "script/host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>

#include "content_fixture.h"
#include "game/roster.h"
#include "script/profiler.h"
#include "script/script.h"

namespace {

// A content load whose engine scripts hold the test's hook modules, so the runtime state can
// require them.
struct host_env {
    content_dirs d;
    lua_State *L = nullptr;
    explicit host_env(const std::string &module_text) {
        d.engine_file("hooks.lua", module_text);
        // Loads without error but returns a number instead of a table, for the test of refused
        // binds.
        d.engine_file("notable.lua", "return 42\n");
        EXPECT_EQ(d.load(), 1);
        // Taken after the load, which has to come first for the state to be there with these
        // modules in reach.
        L = tarn_host_state();
    }
    ~host_env() {
        // The round's records are locals of a test, so the host must let go of them, and of the
        // reader, before the next test starts.
        tarn_host_round(nullptr, nullptr);
        tarn_host_set_round_reader(nullptr);
    }
};

// Each hook makes one thing visible: tick adds its params and arguments, look reads any context
// key, mark counts on the instance and M.calls counts on the module. The 0 passed to error()
// leaves out the source position, so the logged text is exactly "boom 1". Tables come back from
// look joined by commas.
const char *hooks = R"(
local M = {}
M.calls = 0
function M.tick(self, ctx, a, b)
  M.calls = M.calls + 1
  return self.params.base + a + b, ctx.dt, ctx.tier
end
function M.fail(self, ctx)
  M.calls = M.calls + 1
  error("boom " .. M.calls, 0)
end
function M.look(self, ctx, key)
  local v = ctx[key]
  if type(v) == "table" then return table.concat(v, ",") end
  return v
end
function M.mark(self, ctx) self.marked = (self.marked or 0) + 1; return self.marked end
return M
)";

// Only the addresses matter, as the keys under which the host finds a binding; the values are not
// used.
int object_a, object_b;

// Calls the hook look with the key and answers what it found as text ("nil" for nil).
std::string look(lua_State *L, const void *object, const char *key, const tarn_host_ctx *ctx = nullptr) {
    lua_pushstring(L, key);
    // The height without the key, since the call consumes its arguments whether it succeeds or
    // fails.
    int top = lua_gettop(L) - 1;
    if (!tarn_host_call(object, "look", 1, 1, ctx)) return "(failed)";
    // luaL_tolstring pushes its text above the result, so lua_settop has to drop two values here
    // and one for nil. Floats keep their fraction: 2 as a float reads "2.0".
    std::string out = lua_isnil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr);
    lua_settop(L, top);
    return out;
}

TEST(ScriptHost, CallPassesSelfContextAndArguments) {
    host_env env(hooks);
    lua_State *L = env.L;
    ASSERT_NE(L, nullptr);
    lua_newtable(L);
    lua_pushinteger(L, 100);
    lua_setfield(L, -2, "base");
    // The last argument is the stack index of the params table, here {base = 100}. The table stays
    // on the stack and is popped by the caller.
    ASSERT_EQ(tarn_host_make(&object_a, "hooks", -1), 1);
    lua_pop(L, 1);
    int top = lua_gettop(L);

    tarn_host_ctx ctx{};
    ctx.tier = 3;
    lua_pushinteger(L, 20);
    lua_pushinteger(L, 3);
    ASSERT_EQ(tarn_host_call(&object_a, "tick", 2, 3, &ctx), 1);
    ASSERT_EQ(lua_gettop(L), top + 3);
    // 100 from params plus the arguments 20 and 3 makes 123; the other two results are the
    // context's dt of 2 and the tier of 3 set above.
    EXPECT_EQ(lua_tointeger(L, -3), 123);
    EXPECT_EQ(lua_tointeger(L, -2), 2);
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_settop(L, top);

    EXPECT_EQ(tarn_host_has(&object_a, "tick"), 1);
    EXPECT_EQ(tarn_host_has(&object_a, "nothing"), 0);
    EXPECT_EQ(tarn_host_has(&object_b, "tick"), 0);

    // A hook the module lacks, and an unbound object: 0, arguments consumed, nothing logged.
    uint32_t lines = tarn_log_count();
    lua_pushinteger(L, 1);
    EXPECT_EQ(tarn_host_call(&object_a, "nothing", 1, 1, nullptr), 0);
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    EXPECT_EQ(tarn_host_call(&object_b, "tick", 2, 1, nullptr), 0);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(tarn_log_count(), lines);

    tarn_host_free(&object_a);
    EXPECT_EQ(tarn_host_has(&object_a, "tick"), 0);
    // With the binding gone nothing is pushed, as the unchanged height shows, so a caller must
    // test the answer before it indexes the entry.
    EXPECT_EQ(tarn_host_push_entry(L, &object_a), 0);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST(ScriptHost, FailingHookIsLoggedAndTriedAgain) {
    host_env env(hooks);
    ASSERT_EQ(tarn_host_make(&object_a, "hooks", 0), 1);
    int top = lua_gettop(env.L);
    lua_pushinteger(env.L, 7);
    EXPECT_EQ(tarn_host_call(&object_a, "fail", 1, 1, nullptr), 0);
    // One result was asked for, but a failed call pushes none and still consumes the argument.
    EXPECT_EQ(lua_gettop(env.L), top);
    EXPECT_TRUE(logged("script hooks: fail: boom 1"));
    EXPECT_EQ(tarn_host_call(&object_a, "fail", 0, 0, nullptr), 0);
    // The counter reached 2, so the hook ran again: an ordinary error does not switch it off,
    // unlike an overrun of the instruction budget.
    EXPECT_TRUE(logged("script hooks: fail: boom 2"));
    EXPECT_EQ(tarn_host_has(&object_a, "fail"), 1);
}

TEST(ScriptHost, BindRefusesModulesThatDoNotLoadOrAreNotTables) {
    host_env env(hooks);
    int top = lua_gettop(env.L);
    EXPECT_EQ(tarn_host_make(&object_a, "missing_module", 0), 0);
    EXPECT_TRUE(logged("script missing_module: "));
    EXPECT_EQ(tarn_host_make(&object_a, "notable", 0), 0);
    EXPECT_TRUE(logged("script notable: "));
    // An empty module name and a null object are refused as well, with the stack left as it was.
    EXPECT_EQ(tarn_host_make(&object_a, "", 0), 0);
    EXPECT_EQ(tarn_host_make(nullptr, "hooks", 0), 0);
    EXPECT_EQ(lua_gettop(env.L), top);
    // None of the refused binds may leave a half-made entry behind.
    EXPECT_EQ(tarn_host_has(&object_a, "tick"), 0);
}

TEST(ScriptHost, CopyKeepsSharingAndCycles) {
    host_env env(hooks);
    lua_State *L = env.L;
    ASSERT_EQ(tarn_host_make(&object_a, "hooks", 0), 1);
    // Gives the instance table two fields that share one table, and a field that points back to
    // the instance itself. A plain recursive copy would split the first pair and not end on the
    // second.
    ASSERT_EQ(luaL_loadstring(L, "local s = ...; local shared = {n = 1}; s.one = shared; s.two = shared; s.me = s"), LUA_OK);
    ASSERT_EQ(tarn_host_push_entry(L, &object_a), 1);
    // Slot 2 of an entry is the instance table, the hooks' self; slot 3 is the module's name.
    // Removing the entry then leaves self directly above the function, as its argument.
    lua_rawgeti(L, -1, 2);
    lua_remove(L, -2);
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_OK);

    ASSERT_EQ(tarn_host_copy(&object_b, &object_a), 1);
    ASSERT_EQ(tarn_host_push_entry(L, &object_b), 1);
    lua_rawgeti(L, -1, 2);
    // Both instance tables become globals so that one Lua chunk can compare their identities.
    lua_setglobal(L, "copy");
    ASSERT_EQ(tarn_host_push_entry(L, &object_a), 1);
    lua_rawgeti(L, -1, 2);
    lua_setglobal(L, "orig");
    // lua_setglobal popped the instance tables, so -2 is object_b's entry: the copy has carried
    // the module name along.
    lua_rawgeti(L, -2, 3);
    EXPECT_STREQ(lua_tostring(L, -1), "hooks");
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "return copy.one == copy.two, copy.one ~= orig.one, copy.me == copy, copy ~= orig, copy.one.n"), LUA_OK);
    // The first four results are the identity checks; the fifth is the shared table's number,
    // copied by value.
    for (int i = 1; i <= 4; i++) EXPECT_TRUE(lua_toboolean(L, i)) << i;
    EXPECT_EQ(lua_tointeger(L, 5), 1);
    lua_settop(L, 0);

    // The copies are separate: marking one leaves the other's count alone.
    EXPECT_EQ(tarn_host_call(&object_b, "mark", 0, 1, nullptr), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_settop(L, 0);
    EXPECT_EQ(tarn_host_call(&object_b, "mark", 0, 1, nullptr), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_settop(L, 0);
    EXPECT_EQ(tarn_host_call(&object_a, "mark", 0, 1, nullptr), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_settop(L, 0);

    // Copying from an unbound source unbinds the target.
    int unbound;
    // object_b was bound until here, so a refused copy does change its target: the old binding
    // goes.
    EXPECT_EQ(tarn_host_copy(&object_b, &unbound), 0);
    EXPECT_EQ(tarn_host_has(&object_b, "mark"), 0);
}

// A staging record and a battle of the test's own; the reader answers from them.
struct fake_round {
    // Reuses the host's own view type as storage. The tests pass its address as a setup or a
    // battle, which works as long as nothing but read_round looks inside.
    tarn_host_round_view view;
};

void read_round(const tarn_setup *staging, const tarn_battle *battle, tarn_host_round_view *v) {
    const auto *s = reinterpret_cast<const fake_round *>(staging);
    const auto *b = reinterpret_cast<const fake_round *>(battle);
    // Either record may be null; its part of the view is then left as it was handed in.
    if (s) {
        v->stage_tier = s->view.stage_tier;
        memcpy(v->camera, s->view.camera, sizeof v->camera);
        memcpy(v->dancers, s->view.dancers, sizeof v->dancers);
        memcpy(v->roster, s->view.roster, sizeof v->roster);
        memcpy(v->costume_b, s->view.costume_b, sizeof v->costume_b);
    }
    if (b) {
        const tarn_host_round_view &r = b->view;
        v->tick = r.tick, v->gate = r.gate, v->beat = r.beat, v->human = r.human, v->practice = r.practice;
        v->small = r.small, v->section = r.section, v->section_beat = r.section_beat;
        memcpy(v->scores, r.scores, sizeof v->scores);
        memcpy(v->ids, r.ids, sizeof v->ids);
        memcpy(v->section_name, r.section_name, sizeof v->section_name);
    }
}

TEST(ScriptHost, ContextCarriesTheRoundAndKeepsItsLastScores) {
    host_env env(hooks);
    lua_State *L = env.L;
    ASSERT_EQ(tarn_host_make(&object_a, "hooks", 0), 1);
    // Ids 5 and 9 get a code here, while 70 and 7, used below, do not. So the roster pair 5 and 70
    // reads as "TOZA," with an empty second code, and the ids 7 and 9 read as "-1,9".
    tarn_roster_set_code(5, "TOZA");
    tarn_roster_set_code(9, "KEMO");

    // Outside a round: the defaults.
    EXPECT_EQ(look(L, &object_a, "section"), "1");
    EXPECT_EQ(look(L, &object_a, "tier"), "0");
    EXPECT_EQ(look(L, &object_a, "practice"), "false");
    EXPECT_EQ(look(L, &object_a, "dancers"), "nil");

    fake_round staging{}, battle{};
    staging.view.stage_tier = 4;
    // These values are exact in a float, so their text is predictable once Lua has them as
    // doubles.
    const float camera[7] = {1.5f, 2, 3, 4, 5, 6, 0.25f};
    memcpy(staging.view.camera, camera, sizeof camera);
    staging.view.dancers[0][0] = 10.9f;
    staging.view.dancers[1][2] = -3.7f;
    staging.view.roster[0] = 5;
    staging.view.roster[1] = 70;
    staging.view.costume_b[1] = 1;
    // 1 + 8 + 16 is the 25 expected for the gate.
    battle.view.tick = 600, battle.view.gate = 1 | 8 | 16, battle.view.beat = 33;
    battle.view.scores[0] = 1200, battle.view.scores[1] = 800, battle.view.human = 1;
    battle.view.section = 3, battle.view.section_beat = 5, battle.view.ids[0] = 7, battle.view.ids[1] = 9;
    snprintf(battle.view.section_name, sizeof battle.view.section_name, "chorus");
    battle.view.practice = 1;
    // The reader is set before the round starts, so the round has something to fill its view from.
    tarn_host_set_round_reader(read_round);
    tarn_host_round(reinterpret_cast<tarn_setup *>(&staging), reinterpret_cast<tarn_battle *>(&battle));

    tarn_host_ctx negative{};
    // A negative tier means that the caller gives none: the context then shows the stage's tier, 4
    // in this round, and 0 once the round is over.
    negative.tier = -1;
    struct {
        const char *key;
        std::string want;
    } cases[] = {
        {"tick", "600"},      {"gate", "25"},       {"beat", "33"},          {"dt", "2"},
        {"turn", "2"},        {"section", "3"},     {"section_name", "chorus"}, {"section_beat", "5"},
        {"scores", "1200,800"}, {"human", "1"},     {"camera", "1.5,2.0,3.0,4.0,5.0,6.0,0.25"},
        {"practice", "true"}, {"small", "false"},   {"codes", "TOZA,"},      {"costumes", "A,B"},
        {"ids", "-1,9"},      {"tier", "4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(look(L, &object_a, c.key, &negative), c.want);
    }
    // Dancer positions are truncated toward zero.
    ASSERT_EQ(luaL_loadstring(L, "local ctx = ... return ctx.dancers[1][1], ctx.dancers[2][3]"), LUA_OK);
    tarn_host_push_ctx(L, nullptr);
    ASSERT_EQ(lua_pcall(L, 1, 2, 0), LUA_OK);
    EXPECT_EQ(lua_tointeger(L, 1), 10);
    EXPECT_EQ(lua_tointeger(L, 2), -3);
    lua_settop(L, 0);

    // The end of another staging record's round changes nothing.
    fake_round other{};
    tarn_host_round_end(reinterpret_cast<tarn_setup *>(&other));
    EXPECT_EQ(look(L, &object_a, "tick"), "600");

    // The staging record's address decides whether the end applies. Scores, human and camera
    // outlive the round; the per-dancer tables become nil and the tick falls back to 0.
    tarn_host_round_end(reinterpret_cast<tarn_setup *>(&staging));
    EXPECT_EQ(look(L, &object_a, "scores"), "1200,800");
    EXPECT_EQ(look(L, &object_a, "human"), "1");
    EXPECT_EQ(look(L, &object_a, "camera"), "1.5,2.0,3.0,4.0,5.0,6.0,0.25");
    for (const char *gone : {"dancers", "codes", "costumes", "ids"}) EXPECT_EQ(look(L, &object_a, gone), "nil") << gone;
    EXPECT_EQ(look(L, &object_a, "tick"), "0");
    EXPECT_EQ(look(L, &object_a, "tier", &negative), "0");
}

TEST(ScriptHost, ContextTablesByKindAndCallerFields) {
    host_env env(hooks);
    lua_State *L = env.L;
    tarn_host_ctx effect{}, seven{};
    effect.kind = TARN_HOST_CTX_EFFECT;
    seven.kind = 7;
    // The callback adds the caller's own field to the context that is being filled.
    seven.fields = [](lua_State *S, void *) { tarn_host_set_i(S, "extra", 77); };
    tarn_host_push_ctx(L, &effect);
    tarn_host_push_ctx(L, &seven);
    lua_getfield(L, LUA_REGISTRYINDEX, "tarn_host_ctx_stage");
    // From the top down the stack holds the registry's stage table, the context of kind 7 and the
    // effect's context. Kind 7 shares the stage table, while the effect has a table of its own.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_FALSE(lua_rawequal(L, -1, -3));
    lua_getfield(L, -1, "extra");
    EXPECT_EQ(lua_tointeger(L, -1), 77);
    lua_settop(L, 0);

    // The bind function brackets the hook, also when it fails.
    ASSERT_EQ(tarn_host_make(&object_a, "hooks", 0), 1);
    // Static, so that the lambda can reach it without a capture and still convert to a function
    // pointer.
    static std::string trail;
    trail.clear();
    tarn_host_ctx bound{};
    bound.bind = [](void *, int flag) { trail += flag ? "[" : "]"; };
    EXPECT_EQ(tarn_host_call(&object_a, "mark", 0, 0, &bound), 1);
    EXPECT_EQ(tarn_host_call(&object_a, "fail", 0, 0, &bound), 0);
    // One pair of brackets for each call: the closing one comes even though the second hook raised
    // an error.
    EXPECT_EQ(trail, "[][]");
}

TEST(ScriptHost, StageKeysAndNoState) {
    // Compares each pair of the 64 keys, since two stages with the same key would share one
    // binding.
    for (int i = 0; i < 64; i++)
        for (int j = i + 1; j < 64; j++) ASSERT_NE(tarn_host_stage_key(i), tarn_host_stage_key(j));
    EXPECT_NE(tarn_host_stage_key(0), nullptr);
    EXPECT_EQ(tarn_host_stage_key(64), nullptr);
    EXPECT_EQ(tarn_host_stage_key(-1), nullptr);
    if (tarn_host_state()) return;  // another test of this process made the runtime state
    // Without a state the host answers 0 to all three calls instead of reaching into Lua.
    EXPECT_EQ(tarn_host_make(&object_a, "hooks", 0), 0);
    EXPECT_EQ(tarn_host_call(&object_a, "tick", 0, 0, nullptr), 0);
    EXPECT_EQ(tarn_host_has(&object_a, "tick"), 0);
}

TEST(ScriptHost, ProfilerCountsSuccessfulCalls) {
    host_env env(hooks);
    ASSERT_EQ(tarn_host_make(&object_a, "hooks", 0), 1);
    // Cleared before it is switched on, so that calls from earlier tests can't put a name into the
    // report.
    tarn_script_prof_reset();
    tarn_script_prof_set(1);
    EXPECT_EQ(tarn_host_call(&object_a, "mark", 0, 0, nullptr), 1);
    EXPECT_EQ(tarn_host_call(&object_a, "fail", 0, 0, nullptr), 0);
    tarn_script_prof_set(0);
    char report[4096];
    tarn_script_prof_report(report, sizeof report);
    EXPECT_NE(strstr(report, "mark"), nullptr);
    // fail ran while the profiler was on, yet it is missing from the report because it did not
    // succeed.
    EXPECT_EQ(strstr(report, "fail"), nullptr);
}

}  // namespace

// A per-frame hook runs within the frame budget: a runaway one is stopped after about that many
// instructions (not the load-time budget's seconds), even when it catches the error itself, and is
// switched off for its instance's life with one log line. A stage's "init" keeps the load-time
// budget, an effect's does not, and an instance made again (the next round) has its hooks back.
TEST(ScriptHost, RunawayFrameHookIsStoppedAndSwitchedOff) {
    // tick loops twice: pcall catches the stop of the first loop, so the second shows that
    // catching it buys no more time. steps and calls sit on the module and survive a new instance,
    // while n sits on self. init's 3000000 rounds exceed a frame's budget but fit the load-time
    // one.
    host_env env(R"(
local M = {}
M.steps, M.calls = 0, 0
function M.tick(self, ctx)
  M.calls = M.calls + 1
  pcall(function() while true do M.steps = M.steps + 1 end end)
  while true do M.steps = M.steps + 1 end
end
function M.frame(self, ctx) return 1 end
function M.init(self, ctx)
  local n = 0
  for i = 1, 3000000 do n = n + 1 end
  self.n = n
end
function M.count(self, ctx) return M.steps, M.calls, self.n end
return M
)");
    lua_State *L = env.L;
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(tarn_host_make(&object_a, "hooks", 0), 1);
    // This count and the log outlive a test, so the checks below measure the growth from here.
    const int before = tarn_host_switched_off();
    const int lines = tt::log_lines("script hooks: tick: switched off for the round");
    EXPECT_EQ(tarn_host_call(&object_a, "init", 0, 0, nullptr), 1);
    // All five calls answer 0, but only the first enters the hook, as the call count of 1 below
    // confirms.
    for (int frame = 0; frame < 5; frame++) EXPECT_EQ(tarn_host_call(&object_a, "tick", 0, 0, nullptr), 0);
    EXPECT_EQ(tarn_host_switched_off(), before + 1);
    EXPECT_EQ(tt::log_lines("script hooks: tick: switched off for the round"), lines + 1);
    // The instance's other hooks go on.
    EXPECT_EQ(tarn_host_call(&object_a, "frame", 0, 1, nullptr), 1);
    lua_pop(L, 1);
    int top = lua_gettop(L);
    ASSERT_EQ(tarn_host_call(&object_a, "count", 0, 3, nullptr), 1);
    // Each loop step is a handful of instructions: the steps stay under the frame budget.
    EXPECT_GT(lua_tointeger(L, top + 1), 1000);
    EXPECT_LT(lua_tointeger(L, top + 1), (lua_Integer)TARN_SCRIPT_FRAME_BUDGET);
    EXPECT_EQ(lua_tointeger(L, top + 2), 1);
    // init was called without a context and finished its whole loop, so it had the load-time
    // budget.
    EXPECT_EQ(lua_tointeger(L, top + 3), 3000000);
    lua_settop(L, top);

    // An effect's init starts in the middle of a battle: it has the frame's allowance.
    tarn_host_ctx effect{};
    effect.kind = TARN_HOST_CTX_EFFECT;
    ASSERT_EQ(tarn_host_make(&object_b, "hooks", 0), 1);
    EXPECT_EQ(tarn_host_call(&object_b, "init", 0, 0, &effect), 0);
    EXPECT_TRUE(tt::log_has("script hooks: init: switched off for the round"));
    tarn_host_free(&object_b);

    // Freeing and binding again makes a new instance, and with it the switched-off mark is gone.
    tarn_host_free(&object_a);
    ASSERT_EQ(tarn_host_make(&object_a, "hooks", 0), 1);
    EXPECT_EQ(tarn_host_call(&object_a, "tick", 0, 0, nullptr), 0);
    ASSERT_EQ(tarn_host_call(&object_a, "count", 0, 3, nullptr), 1);
    // The module table is the same one, so its count goes from 1 to 2: tick was entered once more.
    EXPECT_EQ(lua_tointeger(L, top + 2), 2);
    lua_settop(L, top);
    // The three are the first tick, the effect's init and the tick of the new instance.
    EXPECT_EQ(tarn_host_switched_off(), before + 3);
}
