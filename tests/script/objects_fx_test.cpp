#include "script/objects_fx.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "lua_result.h"
#include "script/host.h"

namespace {

struct draw_env {
    content_dirs d;
    lua_State *L = nullptr;
    int owner = 0, other = 0;
    draw_env() {
        EXPECT_EQ(d.load(), 1);
        L = tarn_host_state();
    }
    ~draw_env() {
        tarn_objects_fx_free(&owner);
        tarn_objects_fx_free(&other);
    }
    // Runs text with `who` bound as the sets' owner; answers its result as text.
    std::string run(const std::string &text, const void *who = nullptr) {
        tarn_objects_bind_fx(who ? who : &owner, 1);
        std::string out = lua_result(L, text);
        tarn_objects_bind_fx(nullptr, 0);
        return out;
    }
};

// Screen x and y are the point's x and y, the depth its z; x = -1 does not project.
int project(void *, const int32_t p[3], int32_t *x, int32_t *y, int32_t *depth) {
    if (p[0] == -1) return 0;
    *x = p[0], *y = p[1], *depth = p[2];
    return 1;
}
// The view form lands 1000 to the right, so a test can tell which projector ran.
int project_view(void *, const int32_t p[3], int32_t *x, int32_t *y, int32_t *depth) {
    *x = p[0] + 1000, *y = p[1], *depth = p[2];
    return 1;
}

template <class T>
std::string list(const T *v, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (i ? "," : "") + std::to_string(int(v[i]));
    return s;
}

// x|y|u|v|shades|row abr flat gouraud atlas common copy|depth
std::string text(const tarn_attack_quad &q) {
    return list(q.x, 4) + "|" + list(q.y, 4) + "|" + list(q.u, 4) + "|" + list(q.v, 4) + "|" + list(q.shade, 4) + "|" +
           std::to_string(q.row) + " " + std::to_string(q.abr) + " " + std::to_string(q.flat) + " " +
           std::to_string(q.gouraud) + " " + std::to_string(q.atlas) + " " + std::to_string(q.common) + " " +
           std::to_string(q.frame_copy) + "|" + std::to_string(q.depth);
}

std::vector<tarn_attack_quad> draw(const void *owner, int capacity = 64, int start = 0) {
    std::vector<tarn_attack_quad> out(static_cast<size_t>(capacity));
    memset(out.data(), 0x5a, out.size() * sizeof out[0]);  // every written record must be zeroed first
    int n = tarn_objects_fx_draw(owner, project, project_view, nullptr, out.data(), start, capacity);
    out.erase(out.begin(), out.begin() + start);
    out.resize(size_t(n - start));
    return out;
}

TEST(EffectDraw, Billboards) {
    draw_env env;
    ASSERT_EQ(env.run(R"(
        local up = tarn.draw.billboards(3)
        tarn.draw.billboard(up, 1, 50, 60, 100, 10, 20, 7, 10, 3, 100, 2)
        tarn.draw.billboard(up, 2, 50, 60, 50, 10, 20, 7, 10, 3, 100, 2)   -- too near
        tarn.draw.billboard(up, 3, 0, 0, 4096, 0, 0, 1 << 20, 1, 64, 128, 0, {common = true, atlas = 1, abr = 3})
        local turned = tarn.draw.billboards(2, {turned = true})
        tarn.draw.billboard(turned, 1, 50, 60, 100, 10, 20, 7, 10, 3, 100, 2, true)
        tarn.draw.billboard(turned, 2, 50, 60, 100, 10, 20, 7, 10, 3, 100, 2)
        tarn.draw.billboard_turn(turned, 2, 1024)
        return up * 10 + turned)"),
              "12");
    auto q = draw(&env.owner);
    ASSERT_EQ(q.size(), 4u);
    // a = (7 * 3 * 32 / 5) / 100 = 134 / 100 = 1, b = (10 * 3 * 4) / 100 = 1.
    EXPECT_EQ(text(q[0]), "49,51,49,51|59,59,61,61|10,16,10,16|20,20,29,29|100,100,100,100|2 1 0 0 0 0 0|100");
    // 2^20 * 64 * 32 overflows 32 bits: worked in 64 bits, a = 2^31 / 5 / 4096 = 104857, and the
    // corners keep their low 16 bits.
    const int64_t a = (int64_t(1) << 31) / 5 / 4096;
    EXPECT_EQ(q[1].x[0], int16_t(-a));
    EXPECT_EQ(q[1].x[1], int16_t(a));
    EXPECT_EQ(q[1].y[0], 0);  // (1 * 64 * 4) / 4096 = 0
    EXPECT_EQ(text(q[1]).substr(text(q[1]).find("|128")), "|128,128,128,128|0 3 0 0 1 1 0|4096");
    // Turned at angle 0 it is the upright billboard; its common flag came as a plain truth.
    tarn_attack_quad plain = q[2];
    plain.common = 0;
    EXPECT_EQ(text(plain), text(q[0]));
    EXPECT_EQ(q[2].common, 1);
    // A quarter turn: C = 0, S = 4096. Y = ((-10*4096*3 >> 7) & ~31) / 5 / 100 = -960/500 = -1,
    // Z = -1 likewise, A = (3 * 7 * 4096 >> 12) * 4 / 100 = 0, B = (3 * -7 * 4096 >> 12) * 4 / 100 = 0.
    EXPECT_EQ(list(q[3].x, 4), "51,51,49,49");
    EXPECT_EQ(list(q[3].y, 4), "60,60,60,60");
}

TEST(EffectDraw, SpritesQuadsAndBands) {
    draw_env env;
    ASSERT_EQ(env.run(R"(
        local s = tarn.draw.sprites(2, {mx = 2, dx = 0, bias = 5, atlas = true})
        tarn.draw.sprite(s, 1, 50, 60, 100, 1000, 500, 1, 2, 3, 4, 9, 3, 2)
        tarn.draw.sprite(s, 2, 50, 60, 100, 1000, 500, 1, 2, 3, 4, 9, 3, 2, -2, 0, true)
        tarn.draw.sprite_shades(s, 2, 1, 2, 3, 4)
        local q = tarn.draw.quads(6, {bias = -200, floor1 = true, upto = 1})
        tarn.draw.quad(q, 1, 0,0,100, 10,0,100, 0,10,100, 10,10,200, 1,2,3,4, 7, 1, 0)
        tarn.draw.quad_back(q, 1, 9, 8, 7, 6)
        tarn.draw.quad(q, 2, 10,0,300, 0,0,300, 10,10,300, 0,10,300, 1,2,3,4, 7, 1, 0, true)
        tarn.draw.quad_back(q, 2, 9, 8, 7, 6)
        tarn.draw.quad(q, 3, 0,0,4192, 1,0,4192, 0,1,4192, 1,1,4192, 0,0,0,0, 7, 1, 0, false, true)
        tarn.draw.quad(q, 4, -1,0,100, 1,0,100, 0,1,100, 1,1,100, 0,0,0,0, 7, 1, 0)
        tarn.draw.quad_screen(q, 5, 1,2, 3,4, 5,6, 7,8, 10,20,30,40, 50, 6, 2, 33)
        tarn.draw.quad(q, 6, 0,0,95, 1,0,95, 0,1,95, 1,1,95, 0,0,0,0, 7, 1, 0)
        local b = tarn.draw.bands(2)
        tarn.draw.band(b, 1, 50, 60, 100, 50, 60, 100, 1, 2, 3, 4, 5, 6)
        tarn.draw.band(b, 2, 0, 0, 100, 100, 0, 100, 1, 2, 3, 4, 5, 6)
        return s + q + b)"),
              "6");
    auto q = draw(&env.owner);
    ASSERT_EQ(q.size(), 8u);
    // a = 2 * (1000 / 100) / 1 (dx 0 became 1), b = 500 / 100; ya -1, yb 1 by default.
    EXPECT_EQ(text(q[0]), "30,70,30,70|55,55,65,65|1,2,1,2|3,3,4,4|9,9,9,9|3 2 0 0 1 0 0|105");
    EXPECT_EQ(text(q[1]), "70,30,70,30|50,50,60,60|1,2,1,2|3,3,4,4|1,2,3,4|3 2 0 0 1 0 0|105");
    // Depth (100 * 3 + 200) / 4 = 125, less the bias of 200, floors at 1; facing the viewer.
    EXPECT_EQ(text(q[2]), "0,10,0,10|0,0,10,10|1,2,1,2|3,3,4,4|7,7,7,7|1 0 0 0 0 0 0|1");
    // Facing away: the back texels.
    EXPECT_EQ(text(q[3]), "10,0,10,0|0,0,10,10|9,8,9,8|7,7,6,6|7,7,7,7|1 0 1 0 0 0 0|100");
    // Through the view projector, at 4192 (allowed by upto), less the bias.
    EXPECT_EQ(text(q[4]), "1000,1001,1000,1001|0,0,1,1|0,0,0,0|0,0,0,0|7,7,7,7|1 0 0 0 0 0 0|3992");
    // A failed corner and a too-near quad are skipped; a screen quad keeps its corners and otz.
    EXPECT_EQ(text(q[5]), "1,3,5,7|2,4,6,8|10,20,10,20|30,30,40,40|50,50,50,50|6 2 0 0 0 0 0|33");
    // A band of zero length is a zero-area quad at its point.
    EXPECT_EQ(text(q[6]), "50,50,50,50|60,60,60,60|1,1,2,2|3,4,3,4|128,128,128,128|5 6 0 0 0 0 0|100");
    // Across the screen: half width 4608 / 100 = 46, unit direction (4096, 0).
    EXPECT_EQ(list(q[7].x, 4), "0,0,100,100");
    EXPECT_EQ(list(q[7].y, 4), "-46,46,-46,46");
}

TEST(EffectDraw, DiscFan) {
    draw_env env;
    ASSERT_EQ(env.run(R"(
        local d = tarn.draw.discs(2, {aspect = {2, 1}, bias = 3})
        tarn.draw.disc(d, 1, 50, 60, 100, 255, 128, 0, 10, 20, 30, 1)
        return tarn.draw.discs(65) == nil and tarn.draw.discs(0) == nil)"),
              "true");
    auto q = draw(&env.owner);
    ASSERT_EQ(q.size(), 16u);
    // r = 30000 / 100 = 300; rim point k at angle 256 k: x = 50 + (300 cos >> 12) * 2, y = 60 + (300 sin >> 12).
    EXPECT_EQ(list(q[0].x, 4), "50,650,604,604");  // cos(256) = 3784: 300 * 3784 >> 12 = 277
    EXPECT_EQ(list(q[0].y, 4), "60,60,174,174");    // sin(256) = 1567: 114
    EXPECT_EQ(list(q[4].x, 4), "50,50,-180,-180");  // angle 1280: cos = -1567, 300 * -1567 >> 12 = -115
    EXPECT_EQ(list(q[4].y, 4), "60,360,337,337");
    EXPECT_EQ(list(q[15].x, 4), "50,604,650,650");  // the fan closes on rim point 0
    EXPECT_EQ(list(q[15].y, 4), "60,-55,60,60");
    EXPECT_EQ(list(q[0].rgb[0], 3) + "/" + list(q[0].rgb[1], 3) + "/" + list(q[0].rgb[3], 3), "255,128,0/10,20,30/10,20,30");
    EXPECT_EQ(text(q[7]).substr(text(q[7]).find("|0,0,0,0|0,0,0,0|")), "|0,0,0,0|0,0,0,0|0,0,0,0|0 1 1 1 0 0 0|103");
}

TEST(EffectDraw, Ripples) {
    draw_env env;
    const char *make = R"(
        local r = tarn.draw.ripples(1, {near = 40, rows = {10, 12, 2}, width = {20, 0},
                                        shift = {1024, 0}%s, right = 511})
        tarn.draw.ripple(r, 1, 100, 0, 100, 1024, 0)
        return r)";
    char chunk[512];
    snprintf(chunk, sizeof chunk, make, "");
    ASSERT_EQ(env.run(chunk), "1");
    auto q = draw(&env.owner);
    ASSERT_EQ(q.size(), 2u);
    // Width 20 from x 90 (source), shifted by sin(1024) / 1024 = 4; depth 100 - near 40.
    EXPECT_EQ(text(q[0]), "94,114,94,114|10,10,12,12|0,0,0,0|0,0,0,0|128,128,128,128|0 255 0 0 0 0 1|60");
    EXPECT_EQ(list(q[0].src_x, 4) + "/" + list(q[0].src_y, 4), "90,110,90,110/10,10,12,12");
    EXPECT_EQ(list(q[1].y, 4), "12,12,14,14");

    tarn_objects_fx_free(&env.owner);
    snprintf(chunk, sizeof chunk, make, ", lines = {4096, 0, 1, 2}");
    ASSERT_EQ(env.run(chunk), "1");
    q = draw(&env.owner);
    ASSERT_EQ(q.size(), 4u);
    // The line: R = 0 + 1024 * 1, width 20 + 4096 * 4096 / 4096 from 100 - 2058, one row high.
    EXPECT_EQ(text(q[1]), "-1958,2158,-1958,2158|10,10,11,11|0,0,0,0|0,0,0,0|245,245,245,245|0 2 1 0 0 0 0|60");
    EXPECT_EQ(list(q[3].shade, 4), "243,243,243,243");
    // A full list ends the drawing: no room for the second band's line.
    EXPECT_EQ(draw(&env.owner, 3).size(), 3u);
    EXPECT_NE(env.run("return tarn.draw.ripples(2)").find("error:"), std::string::npos);
    EXPECT_NE(env.run("return tarn.draw.ripples(2, 5)").find("error:"), std::string::npos);
}

TEST(EffectDraw, HandlesCopiesAndLimits) {
    draw_env env;
    EXPECT_EQ(env.run("return tarn.draw.billboards(1) .. tarn.draw.quads(1)"), "12");
    EXPECT_EQ(env.run("return tarn.draw.bands(3)", &env.other), "1");
    // Without a bound owner nothing is made; bad counts give nil.
    tarn_objects_bind_fx(nullptr, 0);
    lua_State *L = env.L;
    ASSERT_EQ(luaL_dostring(L, "return tarn.draw.billboards(2) == nil and tarn.draw.sprite(1, 1) == nil"), LUA_OK);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(env.run("return tostring(tarn.draw.billboards(4097)) .. tostring(tarn.draw.quads(0))"), "nilnil");
    EXPECT_EQ(tarn_objects_fx_count(&env.owner), 2);

    // Full list: eight billboards into three records, after the caller's first record.
    tarn_objects_fx_free(&env.owner);
    env.run(R"(
        local b = tarn.draw.billboards(8)
        for i = 1, 8 do tarn.draw.billboard(b, i, i, 0, 100, 0, 0, 1, 1, 1, 128, 0) end
        tarn.draw.billboard_off(b, 2)
        tarn.draw.billboard_at(b, 3, 30, 0, 100)
        tarn.draw.billboard(b, 9, 0, 0, 100, 0, 0, 1, 1, 1, 128, 0)  -- outside the set: ignored
        tarn.draw.quad_off(b, 1)                                      -- another kind: ignored
        local q = tarn.draw.quads(4)
        for i = 1, 4 do tarn.draw.quad_screen(q, i, i,0, 0,0, 0,0, 0,0, 0,0,0,0, 128, 0, 1, i) end)");
    auto part = draw(&env.owner, 4, 1);
    ASSERT_EQ(part.size(), 3u);
    EXPECT_EQ(part[0].x[0], 1);
    EXPECT_EQ(part[1].x[0], 30);
    EXPECT_EQ(part[2].x[0], 4);
    auto want = draw(&env.owner);
    ASSERT_EQ(want.size(), 11u);

    // Copying {8 billboards, 4 quads} onto {8 billboards}: both sets anew, equal in every record.
    tarn_objects_fx_free(&env.other);
    env.run("local b = tarn.draw.billboards(8); tarn.draw.billboard(b, 5, 7, 7, 100, 0, 0, 1, 1, 1, 1, 0)", &env.other);
    tarn_objects_fx_copy(&env.other, &env.owner);
    EXPECT_EQ(tarn_objects_fx_count(&env.other), 2);
    auto copied = draw(&env.other);
    ASSERT_EQ(copied.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(text(copied[i]), text(want[i])) << i;
    // The copy is independent, and its handles are its own.
    env.run("tarn.draw.billboard_off(1, 1); return tarn.draw.quads(1)", &env.other);
    EXPECT_EQ(draw(&env.owner).size(), 11u);
    EXPECT_EQ(draw(&env.other).size(), 10u);
    EXPECT_EQ(tarn_objects_fx_count(&env.other), 3);
    // A differing kind at the same handle rebuilds from the start.
    tarn_objects_fx_free(&env.other);
    env.run("tarn.draw.quads(8); tarn.draw.billboards(2)", &env.other);
    tarn_objects_fx_copy(&env.other, &env.owner);
    copied = draw(&env.other);
    ASSERT_EQ(copied.size(), want.size());
    EXPECT_EQ(text(copied[10]), text(want[10]));
}

TEST(EffectDraw, ManySetsGrowTheTable) {
    draw_env env;
    std::string handles = env.run(R"(
        local last
        for i = 1, 80 do last = tarn.draw.discs(1); tarn.draw.disc(last, 1, i, 0, 100, 0, 0, 0, 0, 0, 0, 0) end
        return last)");
    EXPECT_EQ(handles, "80");
    EXPECT_EQ(env.run("return tarn.draw.billboards(1)", &env.other), "1");
    auto q = draw(&env.owner, 80 * 16);
    ASSERT_EQ(q.size(), size_t(80 * 16));
    EXPECT_EQ(q[79 * 16].x[0], 80);  // drawn in handle order
}

}  // namespace
