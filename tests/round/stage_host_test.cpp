/*
 * Takes small Lua stage scripts through set-up, ticks, draws, camera queries and panorama reads,
 * and checks which hooks run, in what order and with what effect on the scene. A test describes
 * its stage as behaviour entries, adds the source of any modules it needs, and runs the set-up
 * before the calls it checks. Results leave Lua in two ways: logging modules append to one shared
 * table that is drained between steps, while probe bodies and custom modules fill globals or
 * fields that a Lua assert compares, an empty string meaning success. Other checks read the scene,
 * its callbacks, the current binding and the log directly.
 */
#include "round/stage_host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "scene/camera.h"
#include "scene/scene.h"
#include "gfx/gfx.h"
#include "util/vecmath.h"
#include "round/stage_behaviours.h"
#include "script/engine_tree.h"
#include "script/script.h"
#include "round/stage_round.h"
#include "round/round_setup.h"

namespace {

// A module that logs every hook it gets into the shared table "hooklog" as "<name>:<hook>:<n>",
// n being the count of values after self and ctx.
std::string logging_module(const std::string &name) {
    // Each module captures the log table when it loads, so the table must be emptied in place and
    // never replaced. Sharing one table is also what shows the order between modules.
    std::string text = "local log = require('hooklog')\nlocal M = {}\n";
    // In the "and" test the varargs are cut to their first value: a frame hook called with 2 logs
    // "a:frame:1=2", a tick hook with nothing extra logs "a:tick:0". A first value of nil or false
    // is counted but adds no suffix.
    for (const char *hook : {"init", "tick", "frame", "before_lights", "after_lights", "draw", "late_draw"})
        text += std::string("function M.") + hook + "(self, ctx, ...) log[#log + 1] = '" + name + ":" + hook +
                ":' .. select('#', ...) .. (... and ('=' .. tostring(...)) or '') end\n";
    return text + "return M\n";
}

// Returns the entries logged since the last call, joined by spaces, and empties the log. Calling
// it and dropping the result discards what has been logged so far, such as the init entries.
std::string hook_log(stage_round &r) {
    // A second require yields the already loaded table, the very one the modules write to. The
    // call is unprotected, so the round has to supply a "hooklog" module.
    lua_getglobal(r.L, "require");
    lua_pushstring(r.L, "hooklog");
    lua_call(r.L, 1, 1);
    std::string out;
    for (lua_Integer i = 1; i <= static_cast<lua_Integer>(lua_rawlen(r.L, -1)); i++) {
        lua_rawgeti(r.L, -1, i);
        out += std::string(out.empty() ? "" : " ") + lua_tostring(r.L, -1);
        lua_pop(r.L, 1);
    }
    lua_pushnil(r.L);
    lua_setfield(r.L, -2, "dummy");
    lua_pop(r.L, 1);
    // Clearing from the last entry down keeps the list free of holes, and keeps the table the
    // modules captured.
    r.lua("local l = require('hooklog'); for i = #l, 1, -1 do l[i] = nil end");
    return out;
}

// The light step shows in the hooks as the light animation's last tier, which it takes on.
int probe_tier(lua_State *L) {
    // The binding has a setup only while a hook is running, so -1 would mean the probe was called
    // outside one.
    const tarn_stage_binding *b = tarn_stage_bound();
    lua_pushinteger(L, b->setup ? b->setup->light_anim.last_tier : -1);
    return 1;
}

// Hands the host's draw flag to a probe body, which can so tell a draw hook from the others at the
// moment it runs.
int probe_in_draw(lua_State *L) {
    lua_pushboolean(L, tarn_stage_in_draw());
    return 1;
}

// A hook runs for all instances, in entry order, before the next hook starts: "a" and "b" both
// tick before either gets its frame hook.
TEST(StageHost, HookOrderOverTicks) {
    stage_round r(behaviour_entries({"a", "b"}),
                  {{"hooklog", "return {}"}, {"a", logging_module("a")}, {"b", logging_module("b")}});
    tarn_stage_behaviours_init(r.setup.get(), &r.battle);
    EXPECT_EQ(tarn_stage_script_count(), 2);
    EXPECT_EQ(hook_log(r), "a:init:0 b:init:0");
    EXPECT_NE(r.scene->stage_draw_fn, nullptr);
    // The setup is what the draw callback must receive as its user pointer, which is why the later
    // call passes hook_user.
    EXPECT_EQ(r.scene->hook_user, r.setup.get());

    // An even tick runs the tick hooks, then frame and the two light hooks.
    r.battle.beat.tick = 6;
    tarn_stage_behaviours_tick(r.setup.get(), &r.battle, nullptr, 1);
    EXPECT_EQ(hook_log(r), "a:tick:0 b:tick:0 a:frame:1=2 b:frame:1=2 a:before_lights:0 b:before_lights:0 "
                           "a:after_lights:0 b:after_lights:0");
    // An odd tick stops after the tick hooks: no frame hook and no light hooks.
    r.battle.beat.tick = 7;
    tarn_stage_behaviours_tick(r.setup.get(), &r.battle, nullptr, 1);
    EXPECT_EQ(hook_log(r), "a:tick:0 b:tick:0");

    // The ordinary pass runs "draw", the late pass "late_draw", each with the sub-tick in ctx.sub
    // only while smooth motion is on.
    r.scene->stage_draw_fn(r.scene->hook_user, nullptr, &r.scene->view.matrix);
    // The logging modules draw nothing, so a null graphics context is enough for both passes.
    tarn_stage_scripts_draw_late(r.setup.get(), nullptr);
    EXPECT_EQ(hook_log(r), "a:draw:0 b:draw:0 a:late_draw:0 b:late_draw:0");
}

// Places the light step by sampling last_tier in every hook of one even tick: it starts at 0 and
// the step is given tier 3.
TEST(StageHost, LightStepLiesBetweenTheLightHooks) {
    stage_round r(behaviour_entries({"probe"}), {});
    lua_register(r.L, "probe_tier", probe_tier);
    tarn_stage_behaviours_init(r.setup.get(), &r.battle);
    r.setup->light_anim.active = 1;
    r.setup->light_anim.code = "";
    r.setup->light_anim.last_tier = 0;
    // The animation steps only with the dancer lights loaded; left at 0, last_tier would stay 0 in
    // all four samples.
    r.scene->dancer_lights_on = 1;
    r.lua("seen = {}");
    // The body is set after the set-up has run, so init adds no sample and the four values belong
    // to the tick.
    r.probe("seen[#seen + 1] = probe_tier()");
    r.battle.beat.tick = 2;
    tarn_stage_behaviours_tick(r.setup.get(), &r.battle, nullptr, 3);
    // tick, frame and before_lights see the old tier, after_lights the stepped one.
    EXPECT_EQ(r.lua("assert(table.concat(seen, ',') == '0,0,0,3', table.concat(seen, ','))"), "");
}

// The same body runs in init, tick, draw, late_draw and a second draw, giving five samples in that
// order.
TEST(StageHost, DrawHooksAloneMayDrawImmediately) {
    stage_round r(behaviour_entries({"probe"}), {});
    lua_register(r.L, "probe_in_draw", probe_in_draw);
    r.lua("seen = {}");
    r.probe("seen[#seen + 1] = tostring(probe_in_draw()) .. '/' .. ctx.sub");
    // Both are set before init, so the 0.0 that init and tick report shows that ctx.sub stays zero
    // outside draw hooks even with smooth motion on.
    r.scene->smooth_props = 1;
    r.battle.frame_fraction = 0.25f;
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    tarn_stage_scripts_run(r.setup.get(), &r.battle, nullptr, 0, 0);
    r.scene->stage_draw_fn(r.scene->hook_user, nullptr, &r.scene->view.matrix);
    tarn_stage_scripts_draw_late(r.setup.get(), nullptr);
    // With smooth motion off, a draw hook gets 0.0 again although frame_fraction is still 0.25.
    r.scene->smooth_props = 0;
    r.scene->stage_draw_fn(r.scene->hook_user, nullptr, &r.scene->view.matrix);
    EXPECT_EQ(r.lua("local s = table.concat(seen, ' '); assert(s == 'false/0.0 false/0.0 true/0.25 true/0.25 true/0.0', s)"), "");
    // The flag has to fall again after the pass, or a later tick hook would pass for a draw hook.
    EXPECT_EQ(tarn_stage_in_draw(), 0);
}

TEST(StageHost, FailingHookIsLoggedAndOthersRun) {
    // Level 0 in the Lua error call keeps the source position out of the message, so the log text
    // can be matched exactly.
    stage_round r(behaviour_entries({"bad", "a"}),
                  {{"hooklog", "return {}"},
                   {"bad", "local M = {}\nfunction M.tick() error('the bad hook', 0) end\nreturn M\n"},
                   {"a", logging_module("a")}});
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    hook_log(r);
    tarn_stage_scripts_run(r.setup.get(), &r.battle, nullptr, 0, 0);
    EXPECT_TRUE(logged("script bad: tick: the bad hook"));
    EXPECT_EQ(hook_log(r), "a:tick:0");
    // The binding is released after the tick although one hook raised an error; a stale setup or
    // instance would make calls from outside a hook look as if they came from inside.
    EXPECT_EQ(tarn_stage_bound()->setup, nullptr);
    EXPECT_EQ(tarn_stage_bound()->instance, -1);
}

// The entry that fails to load takes no instance number, so "a" is the single instance and still
// gets its init.
TEST(StageHost, ModuleThatFailsToLoadLeavesNoGap) {
    stage_round r(behaviour_entries({"missing_module", "a"}), {{"hooklog", "return {}"}, {"a", logging_module("a")}});
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    EXPECT_EQ(tarn_stage_script_count(), 1);
    EXPECT_TRUE(logged("script missing_module:"));
    EXPECT_EQ(hook_log(r), "a:init:0");
}

TEST(StageHost, StageWithoutScriptsHasNoInstancesNorCallbacks) {
    stage_round r("", {{"hooklog", "return {}"}});
    // The value 1 is only a non-null marker and must not be called; the set-up has to replace it
    // with null.
    r.scene->stage_draw_fn = reinterpret_cast<tarn_scene_draw_fn>(1);  // cleared by the set-up
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    EXPECT_EQ(tarn_stage_script_count(), 0);
    EXPECT_EQ(r.scene->stage_draw_fn, nullptr);
    EXPECT_EQ(r.scene->pano_content_fn, nullptr);
    // With no instances the late pass has nothing to run and the camera query answers 0.
    tarn_stage_scripts_draw_late(r.setup.get(), nullptr);
    tarn_camera_params out{};
    EXPECT_EQ(tarn_stage_scripts_camera(r.setup.get(), &r.battle, 0, &out), 0);
}

TEST(StageHost, ParamsAreTheEntry) {
    stage_round r("[behaviour]\nscript = \"probe\"\nspeed = 7\n", {});
    r.lua("got = nil");
    // The body is in place before the set-up, so the init hook alone fills "got" and no tick is
    // needed.
    r.probe("got = self.params.speed");
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    EXPECT_EQ(r.lua("assert(got == 7, tostring(got))"), "");
}

TEST(StageHost, CameraAnswers) {
    // The seven values are eye, target and roll. "asked" is raised before the mode is looked at,
    // so a hook that fails or returns too little still counts as asked. Mode 0 matches no branch
    // and returns nothing.
    const char *cam = R"(
local M = {}
M.asked = 0
function M.camera(self, ctx)
  M.asked = M.asked + 1
  local m = self.params.mode
  if m == 1 then return 1, 2, 3, 4, 5, 6, 7 end
  if m == 2 then return 10, 20, 30, 40, 50, 60, nil end
  if m == 3 then return nil, 2, 3, 4, 5, 6, 7 end
  if m == 4 then error('no camera', 0) end
  if m == 5 then return 1, 2, 3, 4, 5 end
end
return M
)";
    struct {
        int first, second;
        int answered;
        float eye0, roll;
        int second_asked;
    } cases[] = {
        {1, 2, 1, 1, 7, 0},    // two answerers: the first wins, the second is never asked
        {2, 1, 1, 10, 0, 0},   // a nil roll reads 0
        {3, 1, 1, 1, 7, 1},    // a nil first value is no answer: the next instance is asked
        {4, 2, 1, 10, 0, 1},   // a failing hook is no answer
        {5, 0, 0, 0, 0, 1},    // five numbers are no answer; mode 0 answers nothing
    };
    for (const auto &c : cases) {
        // The trace shows both modes as one number: modes 4 and 2 read 42.
        SCOPED_TRACE(c.first * 10 + c.second);
        // The same source is loaded under two names, so each module table has its own "asked"
        // count; under one name the two instances would share it.
        stage_round r("[behaviour]\nscript = \"cam\"\nmode = " + std::to_string(c.first) +
                          "\n\n[behaviour]\nscript = \"cam2\"\nmode = " + std::to_string(c.second) + "\n",
                      {{"cam", cam}, {"cam2", cam}});
        tarn_stage_scripts_init(r.setup.get(), &r.battle);
        tarn_camera_params out{};
        // The preset shows that a nil roll is written as 0 and not just left alone.
        out.roll = 99;
        EXPECT_EQ(tarn_stage_scripts_camera(r.setup.get(), &r.battle, 0, &out), c.answered);
        if (c.answered) {
            EXPECT_FLOAT_EQ(out.eye[0], c.eye0);
            // The sixth value is six times the first in both answering modes: 1 and 6, or 10 and
            // 60.
            EXPECT_FLOAT_EQ(out.target[2], c.eye0 * 6);
            EXPECT_FLOAT_EQ(out.roll, c.roll);
        }
        EXPECT_EQ(r.lua("assert(require('cam2').asked == " + std::to_string(c.second_asked) + ")"), "");
    }
}

// An integer comes back as itself and a boolean as 1 or 0. Text, a number with a fraction, a
// raised error and a syntax error all give the caller's fallback, here -7, which no valid case
// yields.
TEST(StageHost, ExpressionEvaluation) {
    stage_round r("[behaviour]\nscript = \"probe\"\nlevel = 5\n", {});
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    // One pad makes an expression of 1 + 4040 + 3 = 4044 characters, which is accepted; two make
    // 8084, which is refused.
    std::string pad(4040, ' ');
    struct {
        std::string expression;
        int want;
    } cases[] = {
        {"self.params.level * 3", 15},
        {"self.params.level > 2", 1},
        {"false", 0},
        {"'text'", -7},
        {"1.5", -7},
        {"error('x')", -7},
        {"1 +", -7},
        {"4" + pad + "+ 1", 5},          // fits the chunk
        {"4" + pad + pad + "+ 1", -7},   // cut short it would read 4: refused whole
    };
    for (const auto &c : cases) {
        // The padded expressions are thousands of characters long, so the trace shows only their
        // start.
        SCOPED_TRACE(c.expression.substr(0, 24));
        EXPECT_EQ(tarn_stage_script_eval(0, c.expression.c_str(), -7), c.want);
    }
    EXPECT_EQ(tarn_stage_script_eval(1, "1", -7), -7);  // no such instance
    EXPECT_EQ(tarn_stage_script_eval(-1, "1", -7), -7);
}

// Panorama quads: writes from hooks and the scene's reading back.
struct pano_round : stage_round {
    // The set-up comes first because it makes the two instances, 0 for "probe" and 1 for "probe2",
    // and read goes through the callback in the scene.
    pano_round() : stage_round(behaviour_entries({"probe", "probe2"}), {{"probe2", probe_module}}) {
        tarn_stage_scripts_init(setup.get(), &battle);
    }
    // Writes from instance 0's (or 1's) tick hook at the tick.
    void write(int instance, uint32_t tick, const std::string &call) {
        // The tick is set before the hooks run because the host dates a write by it, and
        // interpolation depends on the gap between two writes.
        battle.beat.tick = tick;
        // Both instances run the same body on a tick, so the body checks its own entry's script
        // name and only the chosen instance writes.
        probe("if self.params.script == '" + std::string(instance ? "probe2" : "probe") + "' then " + call + " end");
        // "probe2" is a module of its own, so the new body has to be copied to it after each
        // change.
        lua("require('probe2').run = require('probe').run");
        tarn_stage_scripts_run(setup.get(), &battle, nullptr, 0, 0);
        EXPECT_EQ(probe_error(), "");
    }
    int read(int layer, int key, tarn_pano_quad *out, int max = TARN_PANO_QUADS) {
        return scene->pano_content_fn(scene->hook_user, layer, key, out, max);
    }
};

// Builds a Lua table for a quad 10 wide and 8 high with its left edge at x. The last u is 300,
// beyond a byte, to show that it wraps.
std::string quad(int x) {
    return "{bx = {" + std::to_string(x) + ", " + std::to_string(x + 10) + ", " + std::to_string(x) + ", " +
           std::to_string(x + 10) + "}, by = {0, 0, 8, 8}, tex = 2, row = 1, u = {1, 2, 3, 300}, v = {4, 5, 6, 7}, " +
           "rgb = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}, dy = -3, blend = 1}";
}

TEST(StageHost, PanoramaQuadsAreReadAsWritten) {
    pano_round r;
    // Three list items give three quads: a full one, one with corners only, and a string, which
    // reads as a quad of zeros. The 10.25 is split into 10 and a fraction of 0.25.
    r.write(0, 10, "tarn.stage.pano(0, 1, {" + quad(5) + ", {bx = {10.25, 1, 2, 3}}, 'not a quad'})");
    tarn_pano_quad q[TARN_PANO_QUADS];
    ASSERT_EQ(r.read(0, 1, q), 3);
    EXPECT_EQ(q[0].bx[1], 15);
    EXPECT_EQ(q[0].by[2], 8);
    EXPECT_EQ(q[0].u[3], 300 & 255);
    EXPECT_EQ(q[0].rgb[3][2], 12);
    EXPECT_EQ(q[0].dy, -3);
    EXPECT_EQ(q[0].tex, 2);
    EXPECT_EQ(q[0].blend, 1);
    EXPECT_EQ(q[1].bx[0], 10);
    EXPECT_FLOAT_EQ(q[1].x_frac, 0.25f);
    EXPECT_EQ(q[2].bx[0], 0);
    // A key nobody wrote reads as no quads, and a smaller limit cuts the result to that limit.
    EXPECT_EQ(r.read(0, 2, q), 0);
    EXPECT_EQ(r.read(0, 1, q, 1), 1);

    // Quads past 48 are dropped; a 17th entry is dropped.
    r.write(0, 11, "local l = {} for i = 1, 60 do l[i] = {bx = {i, i, i, i}} end tarn.stage.pano(0, 1, l)");
    EXPECT_EQ(r.read(0, 1, q), 48);
    // Key 1 from the earlier ticks still holds a place, so keys 2 to 16 fill the 16 entries and 17
    // to 20 are dropped.
    r.write(0, 12, "for k = 2, 20 do tarn.stage.pano(0, k, {" + quad(1) + "}) end");
    EXPECT_EQ(tarn_stage_pano_count(), 16);
    EXPECT_EQ(r.read(0, 16, q), 1);
    EXPECT_EQ(r.read(0, 17, q), 0);
    EXPECT_NE(r.lua("tarn.stage.pano(0, 'x', {})"), "");  // an argument error; and outside a hook nothing
    // Outside a hook a well-formed call raises nothing and stores nothing, while a bad argument
    // raises even there.
    EXPECT_EQ(r.lua("tarn.stage.pano(0, 30, {})"), "");
    EXPECT_EQ(tarn_stage_pano_count(), 16);
}

// Instance 1 is read while it is the only writer. Once instance 0 writes any entry, even for
// another layer and key, instance 1's entry is no longer read.
TEST(StageHost, PanoramaOwnerIsTheLowestInstance) {
    pano_round r;
    r.write(1, 4, "tarn.stage.pano(1, 2, {" + quad(1) + "})");
    tarn_pano_quad q[TARN_PANO_QUADS];
    EXPECT_EQ(r.read(1, 2, q), 1);
    r.write(0, 5, "tarn.stage.pano(0, 1, {" + quad(1) + "})");
    EXPECT_EQ(r.read(1, 2, q), 0);  // only instance 0's entries count now
    EXPECT_EQ(r.read(0, 1, q), 1);
}

TEST(StageHost, PanoramaInterpolation) {
    // Within the tick of the second write the quad moves from the old place to the new one by sub
    // / gap. With sub 0.5 a one-tick gap gives half of 40, which is 20, and a two-tick gap gives a
    // quarter, which is 10; 0 to 3 gives 1.5, read as 1 and 0.5.
    struct {
        const char *what;
        int from, to;
        uint32_t written, now;  // the second write's tick (the first is at 10) and the drawn tick
        uint8_t smooth;
        int x0;
        float fx0;  // the drawn first corner: integer part and fraction
    } cases[] = {
        {"half way at sub 0.5 after a one-tick write", 0, 40, 11, 11, 1, 20, 0},
        {"a quarter of a two-tick gap", 0, 40, 12, 12, 1, 10, 0},
        {"a fraction of a unit", 0, 3, 11, 11, 1, 1, 0.5f},
        {"a jump of 65 is drawn at its new place", 0, 65, 11, 11, 1, 65, 0},
        {"a jump of 64 still moves smoothly", 0, 64, 11, 11, 1, 32, 0},
        {"smooth motion off: as written", 0, 40, 11, 11, 0, 40, 0},
        {"a tick past the write: as written", 0, 40, 11, 12, 1, 40, 0},
        {"a gap of three ticks: as written", 0, 40, 13, 13, 1, 40, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pano_round r;
        r.write(0, 10, "tarn.stage.pano(0, 1, {" + quad(c.from) + "})");
        r.write(0, c.written, "tarn.stage.pano(0, 1, {" + quad(c.to) + "})");
        r.scene->smooth_props = c.smooth;
        r.battle.frame_fraction = 0.5f;
        // The clock is set again after the writes, since the read compares the drawn tick with the
        // tick of the last write.
        r.battle.beat.tick = c.now;
        tarn_pano_quad q[1];
        ASSERT_EQ(r.read(0, 1, q), 1);
        EXPECT_EQ(q[0].bx[0], c.x0);
        EXPECT_FLOAT_EQ(q[0].fx[0], c.fx0);
    }
}

TEST(StageHost, PanoramaScroll) {
    pano_round r;
    r.write(0, 10, "local q = " + quad(3) + " q.scroll = 4 tarn.stage.pano(0, 1, {q})");
    tarn_pano_quad q[1];
    // The shift comes from the tick at reading, not from tick 10 when the quad was written: 3 + 1
    // = 4 and 13 + 1 = 14. Without smooth motion the division drops its remainder, so the fraction
    // is 0.
    r.battle.beat.tick = 1030;  // 1030 / 4 = 257: 257 & 255 = 1
    ASSERT_EQ(r.read(0, 1, q), 1);
    EXPECT_EQ(q[0].bx[0], 4);
    EXPECT_EQ(q[0].bx[1], 14);
    EXPECT_FLOAT_EQ(q[0].x_frac, 0.0f);
    r.scene->smooth_props = 1;
    r.battle.frame_fraction = 0.5f;  // (1030.5 / 4) mod 256 = 1.625
    ASSERT_EQ(r.read(0, 1, q), 1);
    // 3 + 1.625 = 4.625, given as 4 and a fraction of 0.625.
    EXPECT_EQ(q[0].bx[0], 4);
    EXPECT_FLOAT_EQ(q[0].x_frac, 0.625f);
}

// Polygons submitted so far to the polygon dump.
int probe_drawn(lua_State *L) {
    // Without a dump file the count is 0.
    int n = 0;
    if (FILE *f = tarn_gfx_poly_dump) {
        // Flushing first makes the end position cover all that was drawn so far. The seek to the
        // end afterwards lets the next polygons be appended, not written over earlier ones.
        fflush(f);
        long end = ftell(f);
        rewind(f);
        char line[512];
        while (ftell(f) < end && fgets(line, sizeof line, f))
            if (line[0] == 'P' && line[1] == ' ') n++;
        fseek(f, 0, SEEK_END);
    }
    lua_pushinteger(L, n);
    return 1;
}

// Each instance's object sets of phase 0 are drawn before its "draw" hook, those of phase 1
// after it, and phase 2 ("late" sets) in the late pass before "late_draw".
TEST(StageHost, DrawHooksLieBetweenObjectPhases) {
    // Sets of 1, 2 and 4 triangles make every combination add up to a different total, so a count
    // tells exactly which sets have been drawn.
    const char *phased = R"(
local M = {}
function M.init(self)
  local function set(opts, n)
    local s = tarn.scene.tris(n, opts)
    for i = 1, n do
      tarn.scene.tri(s, i, -40, -40, 0, 40, -40, 0, 0, 40, 0, 'opaque', 200, 0, 0, 0, 200, 0, 0, 0, 200)
    end
  end
  set({}, 1)
  set({after = true}, 2)
  set({late = true}, 4)
end
function M.draw(self, ctx) seen[#seen + 1] = 'draw:' .. drawn() end
function M.late_draw(self, ctx) seen[#seen + 1] = 'late:' .. drawn() end
return M
)";
    stage_round r(behaviour_entries({"phased"}), {{"phased", phased}});
    lua_register(r.L, "drawn", probe_drawn);
    r.lua("seen = {}");
    tarn_scene_init(r.scene.get());
    r.scene->view.matrix = mat_translate(0, 0, 600);
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    FILE *dump = tmpfile();
    ASSERT_NE(dump, nullptr);
    // The dump has to be in place before the first draw, because the counts taken inside the hooks
    // read it.
    tarn_gfx_poly_dump = dump;
    tarn_gfx_begin(gfx, 0);
    tarn_gfx_set_group(gfx, 0);
    r.scene->stage_draw_fn(r.scene->hook_user, gfx, &r.scene->view.matrix);
    // Taken between the passes, this count of 3 shows that the "after" set follows the draw hook
    // but still belongs to the ordinary pass.
    r.lua("seen[#seen + 1] = 'between:' .. drawn()");
    tarn_stage_scripts_draw_late(r.setup.get(), gfx);
    r.lua("seen[#seen + 1] = 'end:' .. drawn()");
    tarn_gfx_end(gfx);
    // The global pointer is cleared before the file is closed, so that no later drawing writes to
    // a closed file. The last count has to come before this.
    tarn_gfx_poly_dump = nullptr;
    fclose(dump);
    tarn_gfx_destroy(gfx);
    tarn_scene_free(r.scene.get());
    // Sets of 1, 2 and 4 triangles in phases 0, 1 and 2.
    EXPECT_EQ(r.lua("local s = table.concat(seen, ' '); assert(s == 'draw:1 between:3 late:7 end:7', s)"), "");
}

// A custom stage's own behaviours list replaces what the content recorded; its entries go through
// the disc descriptors like any others, and an entry without a script is logged and skipped.
TEST(StageHost, CustomStageBehaviours) {
    stage_round r(behaviour_entries({"b"}), {{"hooklog", "return {}"}, {"a", logging_module("a")}, {"b", logging_module("b")}});
    tarn_content_get()->stages[0].custom = 1;
    // Two of the four entries name a script and two, an empty table and a string, do not. Naming
    // "a" twice makes two instances of one module.
    EXPECT_EQ(r.lua("custom_stages = {SA = {behaviours = {{script = 'a'}, {}, 'x', {script = 'a'}}}}"), "");
    r.use_custom_stages();
    // Counting from here keeps log lines of earlier steps out of the totals.
    uint32_t from = tarn_log_count();
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    EXPECT_EQ(tarn_stage_script_count(), 2);
    EXPECT_EQ(hook_log(r), "a:init:0 a:init:0");
    EXPECT_EQ(logged_since(from, "stage script: an entry without a script"), 2);

    // An empty list makes no instances; without a list the recorded entries stand.
    EXPECT_EQ(r.lua("custom_stages.SA.behaviours = {}"), "");
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    EXPECT_EQ(tarn_stage_script_count(), 0);
    EXPECT_EQ(r.lua("custom_stages.SA.behaviours = nil"), "");
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    // The log was not drained after the set-up with the empty list, so a lone "b:init:0" also
    // shows that the empty list ran no init.
    EXPECT_EQ(hook_log(r), "b:init:0");
}

// Immediate drawing works inside draw hooks alone: from init or a tick hook it raises, and the
// host logs the error.
TEST(StageHost, ImmediateDrawingOutsideDrawHooksRaises) {
    // One function serves as init, tick and draw, so the hook it runs in is all that differs
    // between an error and a drawn quad.
    const char *imm = R"(
local M = {}
local function quad() tarn.immediate.colour_quad({0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, 255, 0, 0) end
M.init, M.tick, M.draw = quad, quad, quad
return M
)";
    stage_round r(behaviour_entries({"imm"}), {{"imm", imm}});
    tarn_scene_init(r.scene.get());
    r.scene->view.matrix = mat_translate(0, 0, 600);
    uint32_t from = tarn_log_count();
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    EXPECT_EQ(logged_since(from, "script imm: init: "), 1);
    EXPECT_EQ(logged_since(from, "tarn.immediate draws from a draw or late_draw hook alone"), 1);
    // The failed init does not remove the instance: its tick hook still runs and raises an error
    // of its own.
    tarn_stage_scripts_run(r.setup.get(), &r.battle, nullptr, 0, 0);
    EXPECT_EQ(logged_since(from, "script imm: tick: "), 1);
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    tarn_gfx_begin(gfx, 0);
    r.scene->stage_draw_fn(r.scene->hook_user, gfx, &r.scene->view.matrix);
    tarn_gfx_end(gfx);
    tarn_gfx_destroy(gfx);
    tarn_scene_free(r.scene.get());
    // The totals run from the same start, so 2 means one error from init, one from tick and none
    // from draw.
    EXPECT_EQ(logged_since(from, "script imm: draw: "), 0);
    EXPECT_EQ(logged_since(from, "tarn.immediate draws from a draw or late_draw hook alone"), 2);
}

}  // namespace

// A stage hook that runs away every tick costs the round one frame's allowance once: it is
// stopped within that allowance, switched off for the round, and the other hooks run on every
// tick; the next round starts with it on again.
TEST(StageHost, RunawayHookIsSwitchedOffForTheRound) {
    stage_round r(behaviour_entries({"spin", "a"}),
                  {{"hooklog", "return {}"},
                   {"spin", "local M = {steps = 0, calls = 0}\n"
                            "function M.tick() M.calls = M.calls + 1 while true do M.steps = M.steps + 1 end end\n"
                            "return M\n"},
                   {"a", logging_module("a")}});
    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    hook_log(r);
    // No call comes back to "spin" after the first: its count stays at 1 over 30 ticks, while "a"
    // logs all 30.
    for (int tick = 0; tick < 30; tick++) tarn_stage_scripts_run(r.setup.get(), &r.battle, nullptr, 0, 0);
    std::string ticks;
    for (int tick = 0; tick < 30; tick++) ticks += std::string(tick ? " " : "") + "a:tick:0";
    EXPECT_EQ(hook_log(r), ticks);
    // Reads a field of the module by way of a global, since r.lua hands back an error text and not
    // a value.
    auto spin = [&r](const char *field) {
        r.lua(std::string("spin_value = require('spin').") + field);
        lua_getglobal(r.L, "spin_value");
        lua_Integer v = lua_tointeger(r.L, -1);
        lua_pop(r.L, 1);
        return v;
    };
    EXPECT_EQ(spin("calls"), 1);
    // The lower bound shows that the loop really ran before it was stopped, the upper one that it
    // ended within the frame's budget.
    EXPECT_GT(spin("steps"), 1000);
    EXPECT_LT(spin("steps"), static_cast<lua_Integer>(TARN_SCRIPT_FRAME_BUDGET));
    EXPECT_TRUE(logged("script spin: tick: switched off for the round"));

    tarn_stage_scripts_init(r.setup.get(), &r.battle);
    tarn_stage_scripts_run(r.setup.get(), &r.battle, nullptr, 0, 0);
    // The module table outlives the new set-up, so the count goes on from 1 to 2; a hook still
    // switched off would leave it at 1.
    EXPECT_EQ(spin("calls"), 2);
}
