// Script states: what the runaway guard's instruction hook costs on a tight loop, and what the
// pooled allocator gains on a churn of small tables and strings (the guard off, both collectors
// generational), each against a plain interpreter on the C library's allocator. Prints the median
// of five rounds.
#include "script/script.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const char loop[] = "local x = 0 for i = 1, 20000000 do x = x + i % 7 end return x";
const char churn[] =
    "local keep = {} for i = 1, 400000 do local t = {i, i + 1, name = 'n' .. (i % 512)} keep[i % 1000] = t end";

double run_ms(lua_State *L, const char *text) {
    auto t0 = std::chrono::steady_clock::now();
    if (luaL_loadstring(L, text) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        fprintf(stderr, "bench: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

template <typename F>
double median(F round) {
    std::vector<double> v;
    for (int r = 0; r < 5; r++) v.push_back(round());
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    tarn_script *s = tarn_script_create(nullptr, 0);
    lua_State *plain = luaL_newstate();
    luaL_openlibs(plain);
    lua_gc(plain, LUA_GCGEN, 0, 0);
    lua_State *L = tarn_script_state(s);
    printf("lua_loop_guarded: %.1f ms\n", median([&] {
               tarn_script_rearm(L);
               return run_ms(L, loop);
           }));
    printf("lua_loop_plain: %.1f ms\n", median([&] { return run_ms(plain, loop); }));
    lua_sethook(L, nullptr, 0, 0);
    printf("lua_churn_pooled: %.1f ms\n", median([&] { return run_ms(L, churn); }));
    printf("lua_churn_system_allocator: %.1f ms\n", median([&] { return run_ms(plain, churn); }));
    lua_close(plain);
    tarn_script_destroy(s);
    return 0;
}
