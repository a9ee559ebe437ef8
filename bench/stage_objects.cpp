// What the stage scripts' retained objects cost a frame: 4096 billboards in 32 sets of 128, moved
// on the last tick and drawn between their tick states, submitted through the scene primitives to a
// 512 x 240 renderer. Only the submission is timed, not the renderer's own frame end. Prints
// medians in microseconds.
#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <vector>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "round/stage_objects_draw.h"
#include "bench_clock.h"
#include "gfx/gfx.h"
#include "round/stage_objects.h"

namespace {

// Places the billboards on a circle of radius 900 about x 0, z 3000, so z stays between 2100 and
// 3900. s * 128 + i runs from 129 to 4224 without repeats, giving each billboard its own angle.
// The returned table of handles is what the move script works on.
const char fill[] = R"(
local sets = {}
for s = 1, 32 do
  local h = tarn.scene.billboards(128, {bins = 3})
  sets[s] = h
  for i = 1, 128 do
    local a = (s * 128 + i) * 0.05
    tarn.scene.billboard(h, i, math.cos(a) * 900, -200 - i, 3000 + math.sin(a) * 900, 0, 0, 16, 16, 64, 0, -1, 0, 'additive')
  end
end
return sets
)";

// Takes the table of sets and the frame number. The formula is the fill's plus t * 0.01, so frame
// 0 repeats the starting places and each later frame shifts every billboard.
const char move[] = R"(
local sets, t = ...
for s = 1, 32 do
  local h = sets[s]
  for i = 1, 128 do
    local a = (s * 128 + i) * 0.05 + t * 0.01
    tarn.scene.billboard_at(h, i, math.cos(a) * 900, -200 - i, 3000 + math.sin(a) * 900)
  end
end
)";

}  // namespace

int main() {
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    tarn_objects_register(L);
    auto scene = std::make_unique<tarn_scene>();
    tarn_scene_init(scene.get());
    auto battle = std::make_unique<tarn_battle>();
    tarn_setup setup{};
    setup.scene = scene.get();
    tarn_frame_view view{};
    view.matrix = mat_identity();
    scene->view = view;
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    if (!gfx) return 1;

    // The scripts run under this binding, which has no renderer or view; the draw below binds one
    // that has both.
    tarn_objects_binding idle{&setup, battle.get(), nullptr, nullptr, 0.0f, 0};
    tarn_objects_bind(&idle);
    if (luaL_dostring(L, fill) != LUA_OK) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    // The table returned by the fill script is on top of the stack and stays there, which also
    // keeps the handles from being collected.
    int sets = lua_gettop(L);
    // Compiled once and kept on the stack, so the move timing covers running the script and not
    // parsing it.
    luaL_loadstring(L, move);
    int mover = lua_gettop(L);

    std::vector<double> draw_us, move_us;
    for (int frame = 0; frame < 200; frame++) {
        battle->beat.tick = uint32_t(frame);
        tarn_objects_bind(&idle);
        // lua_pcall consumes the function and its arguments, so copies are pushed each frame and
        // the originals stay at their indices.
        lua_pushvalue(L, mover);
        lua_pushvalue(L, sets);
        lua_pushinteger(L, frame);
        double t0 = bench_now();
        lua_pcall(L, 2, 0, 0);
        move_us.push_back((bench_now() - t0) * 1e6);

        tarn_gfx_begin(gfx, 0);
        tarn_objects_binding b{&setup, battle.get(), gfx, &view, 0.5f, 0};
        tarn_objects_bind(&b);
        t0 = bench_now();
        // The three phases are timed together, so one sample is the whole submission of a frame.
        for (int phase = 0; phase < 3; phase++) tarn_objects_draw(0, phase);
        draw_us.push_back((bench_now() - t0) * 1e6);
        tarn_gfx_end(gfx);
    }
    printf("stage_objects_draw_4096_billboards: %.1f us\n", bench_median(draw_us));
    printf("stage_objects_move_4096_billboards: %.1f us\n", bench_median(move_us));

    tarn_objects_reset();
    tarn_objects_bind(nullptr);
    tarn_gfx_destroy(gfx);
    tarn_scene_free(scene.get());
    lua_close(L);
    return 0;
}
