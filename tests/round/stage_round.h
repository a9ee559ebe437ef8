// A round for the stage-script tests: a content load whose first stage ("SA") lists the test's
// behaviour entries and whose engine scripts hold the test's modules, with a zeroed scene, staging
// record and battle. The module "probe" runs `require("probe").run` from whichever hook the test
// asks for and keeps the error it raised, so a test can write its checks as Lua.
#pragma once
#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "script/content_fixture.h"
#include "script/host.h"
#include "round/stage_host.h"

constexpr const char *probe_module = R"(
local M = {}
local function run(self, ctx, ...)
  if not M.run then return end
  local ok, e = pcall(M.run, self, ctx, ...)
  if not ok then M.err = tostring(e) end
end
M.init, M.tick, M.frame, M.before_lights, M.after_lights = run, run, run, run, run
M.draw, M.late_draw = run, run
return M
)";

struct stage_round {
    content_dirs d;
    std::unique_ptr<tarn_scene> scene{new tarn_scene()};
    std::unique_ptr<tarn_setup> setup{new tarn_setup()};
    std::unique_ptr<tarn_battle> battle_store{new tarn_battle()};
    tarn_battle &battle = *battle_store;
    lua_State *L = nullptr;

    // behaviours: the stage file's sections; modules: {name, text} of each engine-scripts module.
    stage_round(const std::string &behaviours, const std::vector<std::pair<std::string, std::string>> &modules) {
        d.engine_file("probe.lua", probe_module);
        for (const auto &m : modules) d.engine_file(m.first + ".lua", m.second);
        if (!behaviours.empty()) d.engine_file("data/stages/sa.bdat", behaviours);
        EXPECT_EQ(d.load(), 1);
        L = tarn_host_state();
        setup->scene = scene.get();
        setup->battle = &battle;
        battle.stage = 0;
        // The contexts' tick, as the battle's reader gives it.
        tarn_host_set_round_reader([](const tarn_setup *, const tarn_battle *b, tarn_host_round_view *v) {
            if (b) v->tick = static_cast<int32_t>(b->beat.tick);
        });
    }
    ~stage_round() {
        // The next round's set-up frees this one's instances; a round with no stage makes none.
        tarn_setup empty{};
        tarn_stage_scripts_init(&empty, nullptr);
        tarn_host_round(nullptr, nullptr);
        tarn_host_set_round_reader(nullptr);
        tarn_setup_free(setup.get());
    }
    // Runs Lua text in the runtime state; its error text, or "" on success.
    std::string lua(const std::string &text) {
        if (luaL_dostring(L, text.c_str()) == LUA_OK) return "";
        std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return e;
    }
    // Makes the global table `custom_stages` the state's merged custom stage definitions, so that
    // a test edits them in place.
    void use_custom_stages() {
        lua_getglobal(L, "custom_stages");
        lua_setfield(L, LUA_REGISTRYINDEX, "tarn.custom_stages");
    }
    // Sets probe.run to the chunk (a function body of self and ctx) and clears probe.err.
    void probe(const std::string &body) {
        std::string e = lua("local p = require('probe'); p.err = nil; p.run = function(self, ctx, ...) " + body + "\nend");
        EXPECT_EQ(e, "");
    }
    // The error probe.run raised, "" when none.
    std::string probe_error() {
        lua_getglobal(L, "require");
        lua_pushstring(L, "probe");
        lua_call(L, 1, 1);
        lua_getfield(L, -1, "err");
        std::string e = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 2);
        return e;
    }
    // Runs the probe body from one tick-side hook (0 tick, 1 frame, 2, 3) on every instance.
    std::string run(int hook, const std::string &body) {
        probe(body);
        tarn_stage_scripts_run(setup.get(), &battle, nullptr, 0, hook);
        return probe_error();
    }
};

// A stage file of one behaviour entry per module name.
inline std::string behaviour_entries(const std::vector<std::string> &scripts) {
    std::string text;
    for (const auto &s : scripts) text += "[behaviour]\nscript = \"" + s + "\"\n\n";
    return text;
}
