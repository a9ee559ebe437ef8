/*
 * Runs effects written as Lua modules and checks both sides of the boundary: what a hook sees, and
 * what its requests leave in the C struct. An fx_env loads content with small test modules and
 * borrows the host's Lua state. tarn_effect_make then binds a tarn_effect to a module, the event,
 * frame and hand calls run its hooks, and tarn_effect_eval reads the module's self table back as
 * integers. Effects must be made after the content load and are freed at the end of their use. The
 * EffectApi tests skip the effects and run Lua text directly, so they see the API as it answers
 * outside a hook.
 */
#include "script/effect.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "lua_result.h"
#include "script/content_dir.h"
#include "script/host.h"
#include "script/objects_fx.h"

namespace {

// The hooks assert nothing themselves: they copy what they see into self, where the tests read it
// with tarn_effect_eval. Tests also steer the module through self, since self.reply picks what
// event returns and self.alive what active answers. The numbers passed in frame are matched by the
// expectations in HooksSeeTheirContextAndRequests, so change both together.
const char *probe = R"(
local M = {}
function M.init(self, ctx)
  self.seen = {absent = ctx.body == nil and ctx.target == nil and ctx.companion == nil and ctx.art == nil,
               rand = tarn.math.rand(), small = ctx.small, side = ctx.side}
  tarn.dancer.prop(true, 1, 2, 3)
  self.set = tarn.draw.billboards(2)
  self.reply = "sum"
end
function M.event(self, ctx, a, b, info)
  self.art = ctx.art
  self.info = info
  self.ctx_small, self.ctx_gate = ctx.small, ctx.gate
  if ctx.body then self.body_x, self.body_which = ctx.body.pos[1], ctx.body.which end
  self.companion_which = ctx.companion and ctx.companion.which or -1
  self.body_table = ctx.body
  self.rand = tarn.math.rand()
  local r = self.reply
  if r == "float" then return 1.5 elseif r == "string" then return "7" elseif r == "fail" then error("bad event", 0) end
  return a + b
end
function M.frame(self, ctx, tick)
  self.tick = tick
  tarn.draw.billboard(self.set, 1, 50, 60, 100, 10, 20, 7, 10, 3, 100, 2)
  self.art_in_frame = ctx.art == nil
  for i = 1, 5 do tarn.sound.cue(100 + i, i) end
  for i = 1, 5 do tarn.sound.voice(i, 50 + i) end
  tarn.dancer.deform(1, true, 2048)
  tarn.dancer.deform(3, true, 1)
  tarn.dancer.pin(1, 2)
  self.point = {tarn.dancer.point(1, 4, 10, 20, 30)}
  self.no_point = tarn.dancer.point(3, 4, 1, 2, 3) == nil and tarn.dancer.point(-1, 4, 1, 2, 3) == nil
  self.hand_answer = tarn.dancer.hand(0, 9)
  self.view = {tarn.dancer.to_view(0, 1, 2, 3)}
end
function M.hand(self, ctx, cmd)
  self.cmd = cmd
  self.hand_target = ctx.target == nil
  self.hand_art = ctx.art and ctx.art.tex_u or -1
end
function M.active(self) return self.alive end
return M
)";

// A content load whose engine scripts hold the probe module and the dancers' module table.
struct fx_env {
    content_dirs d;
    // Borrowed from the host; the destructor does not close it.
    lua_State *L = nullptr;
    fx_env() {
        // The modules have to be written before d.load(). fx_bare is a valid module without hooks,
        // while fx_broken returns a number instead of a table, which tarn_effect_make must refuse.
        d.engine_file("fx_probe.lua", probe);
        d.engine_file("fx_bare.lua", "return {}\n");
        d.engine_file("fx_broken.lua", "return 5\n");
        EXPECT_EQ(d.load(), 1);
        L = tarn_host_state();
        // The dancers' module table as the content load leaves it loaded.
        if (!L) return;
        // Entries of Lua's loaded table are what require answers with, so this stands in for a
        // real character_modules script. ZAP has an attack_effect, which becomes self.params; BARE
        // exists but has none. The pop removes the loaded table and leaves the stack as it was.
        lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
        luaL_dostring(L, "return {ZAP = {attack_effect = {power = 5}}, BARE = {}}");
        lua_setfield(L, -2, "character_modules");
        lua_pop(L, 1);
    }
    // The shared random state is a pointer to a variable of the test, so it must not stay
    // registered once the test ends.
    ~fx_env() { tarn_effect_set_shared_rng(nullptr); }
};

std::string run(lua_State *L, const std::string &text) { return lua_result(L, text); }

// The answer encodes who was asked and for what: the body's base, plus 1000 per node, plus the
// local coordinate. With base 500, node 4 and local x 10 it gives 4510, so a wrong body, node or
// axis changes the number.
int point_cb(void *user, int32_t node, const int16_t local[3], int32_t out[3]) {
    int base = *static_cast<int *>(user);
    for (int k = 0; k < 3; k++) out[k] = base + node * 1000 + local[k];
    return 1;
}
int32_t hand_cb(void *user, int32_t command) { return *static_cast<int *>(user) + command; }
// Negates the vector, which shows that the result came through the callback and is not the input
// handed back.
int view_cb(void *, const int32_t w[3], int32_t out[3]) {
    for (int k = 0; k < 3; k++) out[k] = -w[k];
    return 1;
}

// Angles run 4096 to the turn and 4096 also stands for 1.0, so sin(1024), a quarter turn, is 4096.
// idiv and imod truncate toward zero as C does: -7 by 2 gives -3 and -1, where Lua's own operators
// give -4 and 1. Dividing by zero answers 0 instead of raising an error. The dancer calls in the
// last rows run with no hook active and answer nil, 0 or nothing.
TEST(EffectApi, MathTable) {
    fx_env env;
    ASSERT_NE(env.L, nullptr);
    const char *cases[][2] = {
        {"tarn.math.sin(0)", "0"},          {"tarn.math.sin(1024)", "4096"},
        {"tarn.math.sin(2048)", "0"},       {"tarn.math.sin(3072)", "-4096"},
        {"tarn.math.sin(-1024)", "-4096"},  {"tarn.math.sin(4096 + 512) == tarn.math.sin(512)", "true"},
        {"tarn.math.sin(512)", "2896"},     {"tarn.math.cos(0)", "4096"},
        {"tarn.math.cos(1024)", "0"},       {"tarn.math.cos(2048)", "-4096"},
        {"tarn.math.cos(3072)", "0"},       {"tarn.math.cos(512)", "2896"},
        {"tarn.math.idiv(-7, 2)", "-3"},    {"tarn.math.imod(-7, 2)", "-1"},
        {"tarn.math.idiv(5, 0)", "0"},      {"tarn.math.imod(5, 0)", "0"},
        {"tarn.math.idiv(math.mininteger, -1) == math.mininteger", "true"},
        {"tarn.math.imod(math.mininteger, -1)", "0"},
        {"tarn.math.idiv(7.0, 2)", "3"},    {"tarn.math.asr(-8, 1)", "-4"},
        {"tarn.math.asr(-1, 100)", "-1"},   {"tarn.math.asr(5, -1)", "0"},
        {"tarn.math.asr(1 << 40, 64)", "0"}, {"tarn.math.s16(40000)", "-25536"},
        {"tarn.math.s32((1 << 32) + 5)", "5"}, {"tarn.math.u8(-1)", "255"},
        {"tarn.math.u16(-1)", "65535"},     {"tarn.math.sqrt0(16)", "4"},
        {"tarn.math.rand()", "0"},          {"tarn.math.shared_rng()", "nil"},
        {"local r = tarn.math.rng(1); return r:next() .. ',' .. r:state()", "16838,1103527590"},
        {"local r = tarn.math.rng(0); r:set(-1); return r:state()", "4294967295"},
        {"return table.concat({tarn.math.rotate(0, 0, 1024, 4096, 0, 0)}, ',')", "0,4096,0"},
        {"return table.concat({tarn.math.rotate(0, 0, 1024, 4096, 0, 0, 2048)}, ',')", "0,2048,0"},
        {"return table.concat({tarn.math.rotate_xyz(1024, 0, 0, 0, 4096, 0)}, ',')", "0,0,4096"},
        {"tarn.gate.turn_mask + tarn.gate.stream_end", "76"},
        {"tarn.dancer.point(0, 1, 2, 3, 4)", "nil"},
        {"tarn.dancer.hand(1, 5)", "0"},
        {"select('#', tarn.dancer.prop(true, 1))", "0"},
    };
    for (auto &c : cases) {
        // Rows that start with local or return are whole chunks and run as they stand; the others
        // are bare expressions and need a return in front.
        std::string text = strncmp(c[0], "local", 5) == 0 || strncmp(c[0], "return", 6) == 0 ? c[0]
                                                                                            : std::string("return ") + c[0];
        EXPECT_EQ(run(env.L, text), c[1]) << c[0];
    }
    // 7.0 passes above because it has an exact integer value; 1.5 has none, so it raises an error
    // instead of being rounded.
    EXPECT_NE(run(env.L, "return tarn.math.idiv(1.5, 1)").find("error:"), std::string::npos);
    EXPECT_NE(run(env.L, "return tarn.math.sin('x')").find("error:"), std::string::npos);
}

TEST(EffectApi, SharedRandomStreamAdvancesTheBattleState) {
    fx_env env;
    uint32_t state = 1;
    tarn_effect_set_shared_rng(&state);
    EXPECT_EQ(run(env.L, "local r = tarn.math.shared_rng(); return r:next()"), "16838");
    // The Lua object holds no state of its own: next and set write straight into the caller's
    // variable. The value drawn, 16838, is this new state shifted down by 16 bits.
    EXPECT_EQ(state, 1103527590u);
    EXPECT_EQ(run(env.L, "local r = tarn.math.shared_rng(); r:set(7); return r:state()"), "7");
    EXPECT_EQ(state, 7u);
    tarn_effect_set_shared_rng(nullptr);
    EXPECT_EQ(run(env.L, "return tarn.math.shared_rng()"), "nil");
}

TEST(Effect, HooksSeeTheirContextAndRequests) {
    fx_env env;
    tarn_effect e{};
    // side and gate are filled in before the effect is made, and tarn_effect_make must keep them:
    // init already sees side 1, and the event below reads gate 5.
    e.side = 1;
    e.gate = 5;
    ASSERT_EQ(tarn_effect_make(&e, "fx_probe", "ZAP"), 1);
    EXPECT_EQ(e.active, 1);
    // init: no bodies or art, no random state, no prop, but sets.
    EXPECT_EQ(tarn_effect_eval(&e, "self.seen.absent", -9), 1);
    // The -9 passed throughout is the fallback for an expression that fails. No expectation on a
    // live effect equals it, so a missing field cannot pass for a right answer.
    EXPECT_EQ(tarn_effect_eval(&e, "self.seen.rand", -9), 0);
    EXPECT_EQ(tarn_effect_eval(&e, "self.seen.small", -9), 0);
    EXPECT_EQ(tarn_effect_eval(&e, "self.seen.side", -9), 1);
    EXPECT_EQ(tarn_effect_eval(&e, "self.side", -9), 1);
    EXPECT_EQ(tarn_effect_eval(&e, "self.params.power", -9), 5);
    EXPECT_EQ(e.prop_shown, 0);
    EXPECT_EQ(tarn_effect_eval(&e, "self.set", -9), 1);
    EXPECT_EQ(tarn_objects_fx_count(&e), 1);

    // Three different bases, so that an answer tells which body it came from.
    int user_body = 100, user_target = 500, user_comp = 900;
    tarn_effect_body body{}, target{};
    body.point = point_cb, body.hand = hand_cb, body.to_view = view_cb, body.user = &user_body;
    body.pos[0] = 11;
    target.point = point_cb, target.user = &user_target;
    // The companion is part of the effect itself, unlike body and target, which are passed to each
    // hook call.
    e.companion_present = 1;
    e.companion.user = &user_comp;
    tarn_attack_art art{};
    art.tex_u = 3;
    uint32_t rng = 1;
    const int32_t own[3] = {1, 2, 3};
    // The probe returns 3 + 4. The same call hands over own, a null other, an other_scale of 77
    // and small as 1, which the lines below read back from info and ctx.
    EXPECT_EQ(tarn_effect_event(&e, &art, 3, 4, own, nullptr, 77, 1, &body, &target, &rng), 7);
    EXPECT_EQ(rng, 1103527590u);
    EXPECT_EQ(tarn_effect_eval(&e, "self.rand", -9), 16838);
    EXPECT_EQ(tarn_effect_eval(&e, "self.ctx_small", -9), 1);
    EXPECT_EQ(tarn_effect_eval(&e, "self.ctx_gate", -9), 5);
    // Position 11 times 10 plus which 0 gives 110: the body is number 0, and the companion below
    // is number 2.
    EXPECT_EQ(tarn_effect_eval(&e, "self.body_x * 10 + self.body_which", -9), 110);
    EXPECT_EQ(tarn_effect_eval(&e, "self.companion_which", -9), 2);
    EXPECT_EQ(tarn_effect_eval(&e, "self.info.own[3] + self.info.other_scale", -9), 80);
    EXPECT_EQ(tarn_effect_eval(&e, "self.info.other == nil", -9), 1);
    EXPECT_EQ(tarn_effect_eval(&e, "self.art.tex_u", -9), 3);
    // The body table is reused between calls.
    tarn_effect_run(&e, "local self = ...; self.first_body = self.body_table", "=t", nullptr, 0, nullptr, 0);
    tarn_effect_event(&e, &art, 0, 0, nullptr, nullptr, 0, 0, &body, nullptr, nullptr);
    EXPECT_EQ(tarn_effect_eval(&e, "self.first_body == self.body_table", -9), 1);
    // The random state belongs to one call. This event passed null, so rand answers 0 although the
    // event before it had a state.
    EXPECT_EQ(tarn_effect_eval(&e, "self.rand", -9), 0);

    // Only an integer result counts. A float, a numeric string such as "7" and a raised error all
    // answer -1. The sum comes last to show that a failed event does not disable the effect: 4 + 5
    // is 9 again.
    const char *replies[][2] = {{"float", "-1"}, {"string", "-1"}, {"fail", "-1"}, {"sum", "9"}};
    for (auto &r : replies) {
        char chunk[96];
        snprintf(chunk, sizeof chunk, "local self = ...; self.reply = '%s'", r[0]);
        ASSERT_EQ(tarn_effect_run(&e, chunk, "=reply", nullptr, 0, nullptr, 0), 1);
        EXPECT_EQ(std::to_string(tarn_effect_event(&e, nullptr, 4, 5, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr)),
                  r[1])
            << r[0];
    }
    EXPECT_TRUE(logged("script fx_probe: event: bad event"));

    tarn_effect_frame(&e, 42, nullptr, 0, &body, &target);
    EXPECT_EQ(tarn_effect_eval(&e, "self.tick", -9), 42);
    EXPECT_EQ(tarn_effect_eval(&e, "self.art_in_frame", -9), 1);
    ASSERT_EQ(e.cue_count, 4);  // the fifth is dropped
    EXPECT_EQ(e.cues[3], 104);
    EXPECT_EQ(e.cue_slots[0], 1);
    ASSERT_EQ(e.voice_count, 4);
    EXPECT_EQ(e.voices[3][0], 4);
    EXPECT_EQ(e.voices[3][1], 54);
    // The probe passes two arguments to voice, so the third value is 0.
    EXPECT_EQ(e.voices[3][2], 0);
    // deform counts from 1 in Lua, so its 1 lands in entry 0, and the request for 3 is out of
    // range and changes nothing. pin is not shifted: its 1 is entry 1.
    EXPECT_EQ(e.deform[0].on, 1);
    EXPECT_EQ(e.deform[0].z, 2048);
    EXPECT_EQ(e.deform[1].on, 0);
    EXPECT_EQ(e.pins[1], 2);
    // Index 1 is the target, whose base is 500: x is 500 + 4000 + 10 and z is 500 + 4000 + 30.
    EXPECT_EQ(tarn_effect_eval(&e, "self.point[1] * 1 + self.point[3]", -9), 4510 + 4530);
    EXPECT_EQ(tarn_effect_eval(&e, "self.no_point", -9), 1);
    // Index 0 is the body: its base 100 plus command 9.
    EXPECT_EQ(tarn_effect_eval(&e, "self.hand_answer", -9), 109);
    EXPECT_EQ(tarn_effect_eval(&e, "self.view[1] + self.view[3]", -9), -4);

    tarn_effect_hand(&e, &art, 6, &body, nullptr);
    EXPECT_EQ(tarn_effect_eval(&e, "self.cmd * 100 + self.hand_art", -9), 603);
    EXPECT_EQ(tarn_effect_eval(&e, "self.hand_target", -9), 1);

    // self.alive is not set yet, and the nil that active returns counts as 0.
    EXPECT_EQ(tarn_effect_active(&e), 0);
    tarn_effect_run(&e, "local self = ...; self.alive = 1", "=t", nullptr, 0, nullptr, 0);
    EXPECT_EQ(tarn_effect_active(&e), 1);
    // Outside hooks the requests and the random state are gone.
    EXPECT_EQ(run(env.L, "tarn.dancer.prop(true, 1); return tarn.math.rand()"), "0");
    EXPECT_EQ(e.prop_shown, 0);

    tarn_effect_free(&e);
    EXPECT_EQ(e.active, 0);
    EXPECT_EQ(tarn_objects_fx_count(&e), 0);
    // A freed effect still takes calls: events answer -1 and eval gives the fallback, even for the
    // constant 1.
    EXPECT_EQ(tarn_effect_event(&e, nullptr, 1, 1, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(tarn_effect_active(&e), 0);
    EXPECT_EQ(tarn_effect_eval(&e, "1", -9), -9);
}

// A missing module fails the make, but missing parameters do not. A dancer without an
// attack_effect, an unknown code and a null code all bind with self.params nil.
TEST(Effect, MakeFailsWithoutAModuleAndBindsWithoutParams) {
    fx_env env;
    tarn_effect e{};
    EXPECT_EQ(tarn_effect_make(&e, "", "ZAP"), 0);
    EXPECT_EQ(tarn_effect_make(&e, nullptr, "ZAP"), 0);
    EXPECT_EQ(tarn_effect_make(&e, "fx_missing", "ZAP"), 0);
    EXPECT_EQ(tarn_effect_make(&e, "fx_broken", "ZAP"), 0);
    EXPECT_EQ(e.active, 0);
    for (const char *code : {"BARE", "NOBODY", static_cast<const char *>(nullptr)}) {
        ASSERT_EQ(tarn_effect_make(&e, "fx_bare", code), 1);
        EXPECT_EQ(tarn_effect_eval(&e, "self.params == nil", -9), 1);
        EXPECT_EQ(tarn_effect_event(&e, nullptr, 1, 1, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), -1);
        tarn_effect_free(&e);
    }
}

// Lua compares tables by identity, so self.art == self.first holds only when the cache handed out
// the same table again.
TEST(Effect, ArtCacheKeysOnTheRecordsBytes) {
    fx_env env;
    tarn_effect e{};
    ASSERT_EQ(tarn_effect_make(&e, "fx_probe", "ZAP"), 1);
    auto event_with = [&](const tarn_attack_art &art) {
        tarn_effect_event(&e, &art, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
    };
    // Saves the art table of the last event under another name, since the next event overwrites
    // self.art.
    auto keep = [&](const char *name) {
        std::string chunk = std::string("local self = ...; self.") + name + " = self.art";
        tarn_effect_run(&e, chunk.c_str(), "=keep", nullptr, 0, nullptr, 0);
    };
    tarn_attack_art a{}, same{}, other{};
    a.cells[15][3] = 9;
    // A copy at another address with equal contents, so a cache keyed on the pointer would miss
    // here.
    same = a;
    other = a;
    other.points[3][2] = 1;
    event_with(a);
    keep("first");
    // Lua indices are one higher than the C ones: cells[15][3] is read as cells[16][4].
    EXPECT_EQ(tarn_effect_eval(&e, "self.art.cells[16][4]", -9), 9);
    event_with(same);
    EXPECT_EQ(tarn_effect_eval(&e, "self.art == self.first", -9), 1);
    event_with(other);
    EXPECT_EQ(tarn_effect_eval(&e, "self.art == self.first", -9), 0);
    EXPECT_EQ(tarn_effect_eval(&e, "self.art.points[4][3]", -9), 1);
    // Seven more distinct records fill the cache; the ninth takes slot 0, where `a` was.
    for (int i = 1; i <= 7; i++) {
        tarn_attack_art n = a;
        n.tab[0] = int16_t(i);
        event_with(n);
    }
    // The record was evicted, so it is converted again into a new table; repeating the event then
    // finds that new table in the cache.
    event_with(a);
    EXPECT_EQ(tarn_effect_eval(&e, "self.art == self.first", -9), 0);
    keep("second");
    event_with(a);
    EXPECT_EQ(tarn_effect_eval(&e, "self.art == self.second", -9), 1);
    tarn_effect_free(&e);
}

// Cached tables belong to one Lua state. The same record is used under two content loads, and the
// second must build its art afresh instead of reusing an entry from the first.
TEST(Effect, ArtCacheEmptiesOnANewRuntimeState) {
    tarn_attack_art a{};
    a.uv[2][1] = 4;
    int32_t gen = 0;
    {
        fx_env env;
        tarn_effect e{};
        ASSERT_EQ(tarn_effect_make(&e, "fx_probe", "ZAP"), 1);
        tarn_effect_event(&e, &a, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
        gen = tarn_content_runtime_gen();
        tarn_effect_free(&e);
    }
    fx_env env;
    ASSERT_NE(tarn_content_runtime_gen(), gen);
    tarn_effect e{};
    ASSERT_EQ(tarn_effect_make(&e, "fx_probe", "ZAP"), 1);
    tarn_effect_event(&e, &a, 0, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(tarn_effect_eval(&e, "type(self.art) == 'table' and self.art.uv[3][2]", -9), 4);
    tarn_effect_free(&e);
}

TEST(Effect, CopyEvalAndRun) {
    fx_env env;
    tarn_effect src{}, dst{};
    src.side = 1;
    ASSERT_EQ(tarn_effect_make(&src, "fx_probe", "ZAP"), 1);
    tarn_effect_copy(&dst, &src);
    EXPECT_EQ(dst.active, 1);
    EXPECT_EQ(tarn_objects_fx_count(&dst), 1);
    // Changes a nested table in the copy only. If the copy shared inner tables with the source,
    // src would read 40 as well.
    tarn_effect_run(&dst, "local self = ...; self.seen.side = 40", "=t", nullptr, 0, nullptr, 0);
    EXPECT_EQ(tarn_effect_eval(&src, "self.seen.side", -9), 1);
    EXPECT_EQ(tarn_effect_eval(&dst, "self.seen.side", -9), 40);

    tarn_effect idle{};
    // Copying an idle effect over a live one releases what the destination held: its sets and its
    // Lua instance are gone.
    tarn_effect_copy(&dst, &idle);
    EXPECT_EQ(dst.active, 0);
    EXPECT_EQ(tarn_objects_fx_count(&dst), 0);
    EXPECT_EQ(tarn_host_has(&dst, "event"), 0);

    // Integers pass through and booleans become 1 or 0. Strings, fractions, runtime errors and
    // text that does not compile all give the fallback.
    const struct {
        const char *expr;
        long want;
    } evals[] = {{"self.side", 1}, {"self.side == 1", 1}, {"self.side > 3", 0}, {"'text'", -5}, {"1.5", -5},
                 {"nosuch.field", -5}, {"+", -5}};
    for (auto &c : evals) EXPECT_EQ(tarn_effect_eval(&src, c.expr, -5), c.want) << c.expr;
    // An expression too long for the evaluator answers the fallback instead of a cut text: cut
    // after "1 +", this one would still compile and answer 1.
    std::string longer = "1 " + std::string(500, ' ') + "+ 1000";
    EXPECT_EQ(tarn_effect_eval(&src, longer.c_str(), -5), -5);
    // This text is 408 characters long and is evaluated whole; the 508 characters above are
    // refused.
    std::string fits = "1 " + std::string(400, ' ') + "+ 1000";
    EXPECT_EQ(tarn_effect_eval(&src, fits.c_str(), -5), 1001);

    char out[8];
    // The input has an explicit length, so only "abc" of "abcdef" reaches the chunk. A returned
    // string goes to out with the result 0; true, or returning nothing, gives 1. Failures also
    // answer 0, with a text that starts with "error: ".
    EXPECT_EQ(tarn_effect_run(&src, "local self, t = ...; return t .. self.side", "=r", "abcdef", 3, out, sizeof out), 0);
    EXPECT_STREQ(out, "abc1");
    EXPECT_EQ(tarn_effect_run(&src, "return true", "=r", nullptr, 0, out, sizeof out), 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tarn_effect_run(&src, "error('no', 0)", "=r", nullptr, 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "error: ");  // cut to the buffer
    char wide[64];
    EXPECT_EQ(tarn_effect_run(&src, "return (", "=r", nullptr, 0, wide, sizeof wide), 0);
    EXPECT_EQ(strncmp(wide, "error: ", 7), 0);
    EXPECT_EQ(tarn_effect_run(&idle, "return true", "=r", nullptr, 0, wide, sizeof wide), 0);
    tarn_effect_free(&src);
}

int stub_project(void *, const int32_t p[3], int32_t *x, int32_t *y, int32_t *depth) {
    *x = p[0], *y = p[1], *depth = p[2];
    return 1;
}

// Set numbers are private to an effect: both modules hold set 1, yet the frame run on a leaves b
// with nothing to draw.
TEST(Effect, HooksDrawIntoTheirOwnSets) {
    fx_env env;
    tarn_effect a{}, b{};
    ASSERT_EQ(tarn_effect_make(&a, "fx_probe", "ZAP"), 1);
    ASSERT_EQ(tarn_effect_make(&b, "fx_probe", "ZAP"), 1);
    EXPECT_EQ(tarn_effect_eval(&a, "self.set", -9), 1);
    EXPECT_EQ(tarn_effect_eval(&b, "self.set", -9), 1);
    tarn_effect_frame(&a, 2, nullptr, 0, nullptr, nullptr);
    tarn_attack_quad out[4];
    ASSERT_EQ(tarn_effect_draw(&a, stub_project, stub_project, nullptr, out, 4), 1);
    EXPECT_EQ(out[0].x[0], 49);
    EXPECT_EQ(tarn_effect_draw(&b, stub_project, stub_project, nullptr, out, 4), 0);
    // Outside a hook no set is bound: the call changes nothing.
    EXPECT_EQ(run(env.L, "tarn.draw.billboard_off(1, 1); return tarn.draw.billboards(1)"), "nil");
    EXPECT_EQ(tarn_effect_draw(&a, stub_project, stub_project, nullptr, out, 4), 1);
    // The copy takes a's quads along with its sets, so b still draws one after a is freed.
    tarn_effect_copy(&b, &a);
    tarn_effect_free(&a);
    EXPECT_EQ(tarn_effect_draw(&a, stub_project, stub_project, nullptr, out, 4), 0);
    EXPECT_EQ(tarn_effect_draw(&b, stub_project, stub_project, nullptr, out, 4), 1);
    tarn_effect_free(&b);
}

}  // namespace
