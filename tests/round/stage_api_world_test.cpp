// The stage API's light, video-memory, sound, view, immediate, math and stage rows, called from
// Lua with a round bound the way the stage host binds it: a scene with a stage archive of real
// TIMs, a renderer, the staging and battle records and the content's tables and charts.
#include "round/stage_api_world.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "scene/scene_prims.h"
#include "script/content_fixture.h"
#include "format/assets.h"
#include "format/tim.h"
#include "game/cues.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "script/lua_result.h"
#include "model/floor.h"
#include "model/stage.h"
#include "script/content.h"
#include "script/host.h"
#include "round/stage_api.h"
#include "round/stage_host.h"
#include "support/poly_dump.h"
#include "support/test_support.h"
#include "writers/console_formats.h"
#include "writers/disc_mesh.h"
#include "writers/iso9660.h"
#include "writers/synth_game.h"

namespace {

// Texel pattern of stage TIM i: a value no two places share within a row.
uint8_t texel(int tim, int x, int y) { return uint8_t((x + 3 * y + 5 * tim) & 15); }

std::vector<uint16_t> clut_rows(int tim, int rows) {
    std::vector<uint16_t> c(size_t(16 * rows));
    for (size_t i = 0; i < c.size(); i++) c[i] = uint16_t(0x1000 * tim + i);
    return c;
}

tw::bytes tim4(int tim) {
    std::vector<uint8_t> px(32 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 32; x++) px[size_t(y * 32 + x)] = texel(tim, x, y);
    return tw::tim_indexed(4, 32, 8, px, 16, clut_rows(tim, 2));
}

tw::bytes tim8(int tim) {
    std::vector<uint8_t> px(16 * 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) px[size_t(y * 16 + x)] = texel(tim, x, y);
    return tw::tim_indexed(8, 16, 8, px, 256, std::vector<uint16_t>(256, 0x7fff));
}

void expect_near(const std::vector<double> &got, const std::vector<double> &want, double tolerance = 1e-4) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

// The polygons drawn inside one frame, from the renderer's polygon dump (texture ids as signed).
struct drawn {
    int32_t tex;
    int palette, blend, n;
    float x[4], y[4], u[4], v[4];
    unsigned rgb[4];
    int depth0;
};

template <typename F>
std::vector<drawn> polys_of(F draw) {
    std::istringstream lines(tt::poly_dump_of(draw));
    std::vector<drawn> out;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("P ", 0) != 0) continue;
        std::istringstream s(line.substr(2));
        drawn d{};
        long long tex = 0;
        s >> tex >> d.palette >> d.blend >> d.n;
        d.tex = int32_t(uint32_t(tex));
        for (int i = 0; i < d.n && i < 4; i++) {
            std::string rgb;
            s >> d.x[i] >> d.y[i] >> d.u[i] >> d.v[i] >> rgb;
            d.rgb[i] = unsigned(std::stoul(rgb, nullptr, 16));
        }
        s >> d.depth0;
        out.push_back(d);
    }
    return out;
}

// The probe module: each hook runs the global `probe` when `probe_at` names it and keeps what it
// answered (or raised) in `probe_out`.
constexpr const char *probe_module = R"(
local M = {}
local function hook(name)
    return function(self, ctx, ...)
        if rawget(_G, "probe_at") ~= name then return end
        local ok, r = pcall(rawget(_G, "probe"), ...)
        probe_out = ok and (r == nil and "nil" or tostring(r)) or ("error: " .. tostring(r))
    end
end
for _, h in ipairs({"init", "tick", "frame", "before_lights", "after_lights", "draw", "late_draw", "camera"}) do
    M[h] = hook(h)
end
return M
)";

// A round staged the way the battle stages it, whose stage "SA" runs the probe module: stage TIMs
// 0 and 1 are 4-bit, 2 is 8-bit, 3 is direct colour; all registered.
struct round {
    content_dirs d;
    tt::temp_dir tmp;
    tarn_assets *assets = nullptr;
    tarn_gfx *gfx = tarn_gfx_create(512, 240);
    std::unique_ptr<tarn_scene> scene = std::make_unique<tarn_scene>();
    std::unique_ptr<tarn_setup> setup = std::make_unique<tarn_setup>();
    tarn_stage *stage = nullptr;
    std::unique_ptr<tarn_battle> owned_battle = std::make_unique<tarn_battle>();
    tarn_battle &battle = *owned_battle;
    lua_State *L = nullptr;

    round() {
        d.engine_file("data/stages/sa.bdat", "[behaviour]\nscript = \"probe\"\n");
        d.engine_file("probe.lua", probe_module);
        EXPECT_EQ(d.load(), 1);
        L = tarn_host_state();
        std::vector<tw::bytes> entries = {tim4(0),  tim4(1), tim8(2), tw::tim_16(8, 4, std::vector<uint16_t>(32, 0x1f)),
                                          tw::disc_mesh_sample()};
        tw::synth_write_tree({tw::iso_file("DFS1/ST_T.DFS", tw::dfs(entries))}, tmp / "tree");
        assets = tarn_assets_open((tmp / "tree").c_str());
        tarn_scene_init(scene.get());
        tarn_setup_init(setup.get(), assets, gfx, scene.get());
        stage = &setup->stage;
        setup->stage_loaded = uint8_t(tarn_stage_load(stage, tarn_assets_archive(assets, "DFS1/ST_T.DFS")) == 1);
        EXPECT_EQ(setup->stage_loaded, 1);
        for (int i = 0; i < stage->image_count; i++) {
            size_t size = 0;
            const uint8_t *b = tarn_archive_raw(stage->archive, uint32_t(stage->images[i].entry), &size);
            stage->textures[i] = tarn_gfx_upload_tim(gfx, b, size);
        }
        scene->stage = stage;
        scene->view.matrix = mat_translate(0, 0, 2000);
        setup->battle = &battle;
        battle.stage = 0;
        battle.song = -1;
        tarn_stage_scripts_init(setup.get(), &battle);
        EXPECT_EQ(tarn_stage_script_count(), 1);
    }
    ~round() {
        tarn_stage_script_bind_code(nullptr);
        tarn_stage_script_bind_lights(nullptr);
        tarn_setup_free(setup.get());
        tarn_scene_free(scene.get());
        tarn_gfx_destroy(gfx);
        tarn_assets_close(assets);
    }
    // Runs the Lua body inside the named hook ("none": with no round bound) and answers its result
    // as text. "tick" binds the renderer, "frame" the renderer and the scene's view, "draw" both in
    // a draw pass on the given renderer, "camera" neither, "init" stages the scripts again.
    std::string run(const std::string &body, const std::string &where = "tick", tarn_gfx *on = nullptr) {
        if (where == "none") return lua_result(L, body);
        std::string set = lua_result(L, "probe_out = 'not run' probe_at = '" + where + "' probe = function(...) " + body +
                                            "\nend");
        if (set != "nil") return set;
        tarn_camera_params cam{};
        if (where == "init") tarn_stage_scripts_init(setup.get(), &battle);
        if (where == "tick") tarn_stage_scripts_run(setup.get(), &battle, gfx, 0, 0);
        if (where == "frame") tarn_stage_scripts_run(setup.get(), &battle, gfx, 0, 1);
        if (where == "camera") tarn_stage_scripts_camera(setup.get(), &battle, 0, &cam);
        if (where == "draw" && scene->stage_draw_fn) scene->stage_draw_fn(scene->hook_user, on ? on : gfx, &scene->view.matrix);
        std::string out = lua_result(L, "probe_at = nil return probe_out");
        return out;
    }
    // The results of an expression list as numbers (booleans as 0 and 1).
    std::vector<double> numbers(const std::string &exprs, const std::string &where = "tick") {
        std::string s = run("local t = table.pack(" + exprs + ") for i = 1, t.n do local v = t[i]"
                            " if type(v) == 'boolean' then t[i] = v and 1 or 0 end end"
                            " return table.concat(t, ' ', 1, t.n)",
                            where);
        std::vector<double> out;
        size_t at = 0;
        while (at < s.size()) {
            size_t used = 0;
            out.push_back(std::stod(s.substr(at), &used));
            at += used;
        }
        return out;
    }
    std::vector<uint8_t> texels(int tim) {
        tarn_texture *t = tarn_gfx_texture(gfx, stage->textures[tim]);
        return t && t->indices ? std::vector<uint8_t>(t->indices, t->indices + t->width * t->height)
                               : std::vector<uint8_t>();
    }
};

TEST(StageApiWorld, Lights) {
    round r;
    tarn_scene &sc = *r.scene;
    r.run("tarn.light.column(0, 2, 100, 200, 300)");
    r.run("tarn.light.column(2, 3, 1, 2, 70000)");  // 70000 keeps its low 16 bits
    r.run("tarn.light.column(3, 1, 9, 9, 9) tarn.light.column(1, 4, 9, 9, 9)");  // out of range: nothing
    for (const int16_t *m : {r.setup->light_anim.light0.colour, sc.stage_light.colour}) {
        SCOPED_TRACE("light 0");
        EXPECT_EQ(m[1], 100);
        EXPECT_EQ(m[4], 200);
        EXPECT_EQ(m[7], 300);
        EXPECT_EQ(m[0] | m[2] | m[3] | m[5] | m[6] | m[8], 0);
    }
    EXPECT_EQ(sc.dancer_lights[1].colour[2], 1);
    EXPECT_EQ(sc.dancer_lights[1].colour[5], 2);
    EXPECT_EQ(sc.dancer_lights[1].colour[8], int16_t(70000 & 0xffff));
    for (int i = 0; i < 9; i++) EXPECT_EQ(sc.dancer_lights[0].colour[i], 0);

    // set works whether or not the lights run; get answers only once they are loaded.
    EXPECT_EQ(r.run("tarn.light.set(1, {1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}) return tarn.light.get(1)"), "nil");
    r.run("tarn.light.set(2, {300, -5, 128}, {70000, -2, 3, 4, 5, 6, 7, 8})");
    EXPECT_EQ(sc.dancer_lights[1].back[0], 255);
    EXPECT_EQ(sc.dancer_lights[1].back[1], 0);
    EXPECT_EQ(sc.dancer_lights[1].back[2], 128);
    EXPECT_EQ(sc.dancer_lights[1].colour[0], int16_t(70000 & 0xffff));
    EXPECT_EQ(sc.dancer_lights[1].colour[8], 0);  // missing entries read 0
    sc.dancer_lights_on = 1;
    EXPECT_EQ(r.run("local bk, m = tarn.light.get(1) return table.concat(bk, ',') .. '|' .. table.concat(m, ',')"),
              "1,2,3|1,2,3,4,5,6,7,8,9");
    EXPECT_EQ(r.run("return tarn.light.get(3)"), "nil");
    EXPECT_NE(r.run("return tarn.light.set(1, 5, {})").find("bad argument #2 to 'set' (table expected, got number)"),
              std::string::npos);

    // on and turn_y: the light animation must run, and turn only while its angle fade is idle.
    tarn_light_anim &a = r.setup->light_anim;
    EXPECT_EQ(r.run("return tarn.light.on()"), "false");
    a.active = 1;
    a.current[2].a[1] = 32000;
    EXPECT_EQ(r.run("tarn.light.turn_y(1000) return tarn.light.on()"), "true");
    EXPECT_EQ(a.current[0].a[1], 1000);
    EXPECT_EQ(a.current[1].b[1], 1000);
    EXPECT_EQ(a.current[2].a[1], int16_t(33000 - 65536));  // 16-bit wrap
    a.duration[TARN_FADE_ANGLES] = 4;
    r.run("tarn.light.turn_y(5)");
    EXPECT_EQ(a.current[0].a[1], 1000);

    // prop reaches the animation only while the dancers' lights are loaded.
    r.run("tarn.light.prop(true)");
    EXPECT_EQ(a.last_prop, 1);
    sc.dancer_lights_on = 0;
    r.run("tarn.light.prop(false)");
    EXPECT_EQ(a.last_prop, 1);
    sc.dancer_lights_on = 1;
    r.run("tarn.light.prop(false)");
    EXPECT_EQ(a.last_prop, 0);

    // Without a round the fallback animation answers.
    EXPECT_EQ(r.run("return tarn.light.on()", "none"), "false");
    tarn_light_anim fallback{};
    fallback.active = 1;
    tarn_stage_script_bind_lights(&fallback);
    EXPECT_EQ(r.run("tarn.light.turn_y(-4) return tarn.light.on()", "none"), "true");
    EXPECT_EQ(fallback.current[1].b[1], -4);
    EXPECT_EQ(a.current[0].a[1], 1000);
}

TEST(StageApiWorld, VideoMemoryMoves) {
    round r;
    ASSERT_EQ(r.stage->image_count, 4);
    ASSERT_EQ(r.stage->images[0].texels_per_unit, 4);
    ASSERT_EQ(r.stage->images[2].texels_per_unit, 2);
    std::vector<uint8_t> before = r.texels(0);
    ASSERT_EQ(before.size(), 32u * 8u);

    // 4-bit TIM, sx 2 and w 3 halfwords: 12 texels from texel 8 of rows 1..2 to texel 0 of rows 4..5.
    r.run("tarn.vram.move_image(0, 2, 1, 3, 2, 0, 4)");
    std::vector<uint8_t> want = before;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 12; x++) want[size_t((4 + y) * 32 + x)] = texel(0, 8 + x, 1 + y);
    EXPECT_EQ(r.texels(0), want);

    // From another 4-bit TIM by the block copy; from a TIM of another depth nothing happens.
    r.run("tarn.vram.move_image(0, 0, 0, 1, 1, 7, 0, 1)");
    for (int x = 0; x < 4; x++) want[size_t(28 + x)] = texel(1, x, 0);
    EXPECT_EQ(r.texels(0), want);
    r.run("tarn.vram.move_image(0, 0, 0, 1, 1, 0, 0, 2)");
    EXPECT_EQ(r.texels(0), want);

    // copy_block in texels: within the texture, from another TIM, never from direct colour or
    // past the source's edge.
    r.run("tarn.vram.copy_block(1, 30, 7, 0, 0, 2, 1)");
    std::vector<uint8_t> want1 = r.texels(1);
    EXPECT_EQ(want1[0], texel(1, 30, 7));
    EXPECT_EQ(want1[1], texel(1, 31, 7));
    r.run("tarn.vram.copy_block(1, 1, 2, 5, 6, 3, 2, 2)");
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) want1[size_t((6 + y) * 32 + 5 + x)] = texel(2, 1 + x, 2 + y);
    EXPECT_EQ(r.texels(1), want1);
    for (const char *refused : {"tarn.vram.copy_block(1, 0, 0, 0, 0, 2, 2, 3)", "tarn.vram.copy_block(1, 15, 0, 0, 0, 2, 1, 2)",
                                "tarn.vram.copy_block(1, -1, 0, 0, 0, 1, 1, 2)", "tarn.vram.copy_block(1, 0, 0, 0, 0, 0, 1, 2)",
                                "tarn.vram.copy_block(1, 0, 0, 0, 0, 1, 1, 9)", "tarn.vram.copy_block(9, 0, 0, 0, 0, 1, 1)",
                                "tarn.vram.move_image(3, 0, 0, 1, 1, 2, 0)",
                                "tarn.vram.copy_block(1, 0, math.maxinteger, 0, 0, 1, math.maxinteger, 2)",
                                "tarn.vram.move_image(1, math.mininteger, 0, math.maxinteger, 1, 0, 0)"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(r.run(refused), "nil");
        EXPECT_EQ(r.texels(1), want1);
    }

    // Both need the renderer of a tick-side or draw hook.
    EXPECT_EQ(r.run("tarn.vram.copy_block(1, 30, 7, 10, 0, 2, 1)", "camera"), "nil");
    EXPECT_EQ(r.texels(1), want1);
}

TEST(StageApiWorld, PaletteRowsCyclersAndTextures) {
    round r;
    // Row 1 of TIM 0's colour table as its file holds it becomes palette row 0 of TIM 1.
    // It works without a hook's renderer (the camera hook): the staging's own is used.
    EXPECT_EQ(r.run("tarn.vram.clut_copy(0, 1, 1, 0)", "camera"), "nil");
    auto row_of = [&](int tim, int row) {
        std::vector<uint16_t> out(16);
        EXPECT_EQ(tarn_gfx_texture_clut_row(r.gfx, r.stage->textures[tim], uint32_t(row), out.data(), 16), 1);
        return out;
    };
    auto file_row = [](int tim, int row) {
        std::vector<uint16_t> all = clut_rows(tim, 2);
        return std::vector<uint16_t>(all.begin() + 16 * row, all.begin() + 16 * row + 16);
    };
    EXPECT_EQ(row_of(1, 0), file_row(0, 1));
    // The source is the file, not the texture; dst_row defaults to row; a row the file lacks, a
    // palette row the texture lacks and a bad target change nothing.
    r.run("tarn.vram.clut_copy(1, 0, 0) tarn.vram.clut_copy(1, 5, 0, 1) tarn.vram.clut_copy(1, 1, 0, 7)"
          " tarn.vram.clut_copy(0, 0, 9)");
    EXPECT_EQ(row_of(0, 0), file_row(1, 0));
    EXPECT_EQ(row_of(0, 1), file_row(0, 1));

    struct {
        const char *call;
        int stopped;
    } cyclers[] = {{"tarn.vram.clut_cyclers()", 1}, {"tarn.vram.clut_cyclers(true)", 0},
                   {"tarn.vram.clut_cyclers(false)", 1}, {"tarn.vram.clut_cyclers(1)", 0},
                   {"tarn.vram.clut_cyclers(nil)", 1}};
    for (auto &c : cyclers) {
        SCOPED_TRACE(c.call);
        r.run(c.call);
        EXPECT_EQ(r.setup->cyclers_stopped, c.stopped);
    }

    // "common" is the shared effects sheet whatever the entry (it is not read).
    r.setup->common_texture = 77;
    EXPECT_EQ(r.run("return tarn.vram.texture('common', 99)"), "77");
    EXPECT_EQ(r.run("return tarn.vram.texture('common')"), "77");
    // An archive entry comes back registered with its own palette, and once per round.
    std::string id = r.run("return tarn.vram.texture('DFS1/ST_T.DFS', 2)");
    EXPECT_NE(id, "0");
    EXPECT_EQ(r.run("return tarn.vram.texture('DFS1/ST_T.DFS', 2)"), id);
    EXPECT_EQ(r.run("return tarn.vram.texture('DFS1/NONE.DFS', 0)"), "0");
    // One TIM's pixels under another's palette.
    std::string composed = r.run("return tarn.vram.composed_texture(0, 1)");
    ASSERT_NE(composed, "0");
    tarn_texture *t = tarn_gfx_texture(r.gfx, std::stoi(composed));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->indices[33], texel(0, 1, 1));
    EXPECT_EQ(t->palettes[1], clut_rows(1, 2)[1]);
    EXPECT_EQ(r.run("return tarn.vram.composed_texture(0, 3)"), "0");  // direct colour has no palette
    EXPECT_EQ(r.run("return tarn.vram.texture('common', 1)", "none"), "0");
    // Freeing the staging releases what the lookups handed out.
    int archive_id = std::stoi(id), composed_id = std::stoi(composed);
    ASSERT_NE(tarn_gfx_texture(r.gfx, archive_id), nullptr);
    r.setup->common_texture = 0;
    tarn_setup_free(r.setup.get());
    EXPECT_EQ(tarn_gfx_texture(r.gfx, archive_id), nullptr);
    EXPECT_EQ(tarn_gfx_texture(r.gfx, composed_id), nullptr);
    for (const tarn_setup_named &e : r.setup->named) EXPECT_EQ(e.id, 0);
    for (const tarn_setup_composed &e : r.setup->composed) EXPECT_EQ(e.id, 0);
}

TEST(StageApiWorld, SoundPlaysThroughTheCueSink) {
    round r;
    std::vector<tarn_cue> cues;
    tarn_cue_set_sink([](void *user, const tarn_cue *c) { static_cast<std::vector<tarn_cue> *>(user)->push_back(*c); },
                      &cues);
    // It needs no round.
    r.run("tarn.sound.play(-1, 70000) tarn.sound.play(3, 12, 90, 5) tarn.sound.play(2, 1, nil, nil)", "none");
    tarn_cue_set_sink(nullptr, nullptr);
    ASSERT_EQ(cues.size(), 3u);
    struct {
        int slot, id, volume, delay, extended, value;
    } want[] = {{-1, 70000 & 0xffff, -1, 0, 0, 0}, {3, 12, 90, 0, 1, 5}, {2, 1, -1, 0, 0, 0}};
    for (size_t i = 0; i < cues.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cues[i].slot, want[i].slot);
        EXPECT_EQ(cues[i].sound, want[i].id);
        EXPECT_EQ(cues[i].volume, want[i].volume);
        EXPECT_EQ(cues[i].delay, want[i].delay);
        EXPECT_EQ(cues[i].extended, want[i].extended);
        EXPECT_EQ(cues[i].ext_value, want[i].value);
    }
    EXPECT_NE(r.run("tarn.sound.play(1)", "none").find("bad argument #2"), std::string::npos);
}

TEST(StageApiWorld, ViewAnswers) {
    round r;
    r.scene->overlay.x_shift = 64;
    // A tick hook binds no view block: project has no answer, project_camera has, through the
    // mesh projection under the scene's camera view.
    EXPECT_EQ(r.run("return tarn.view.project(1, 2, 3)"), "nil");
    tarn_projected cam{};
    const tarn_projection &mp = r.scene->projection;
    mp.project(&mp, &r.scene->view.matrix, &cam, mp.user, 30, -40, 400);
    std::vector<double> want = {cam.sx, cam.sy, double(cam.otz), 0, (400 + 2000) / 4.0};
    expect_near(r.numbers("tarn.view.project_camera(30, -40, 400)"), want);
    EXPECT_EQ(r.run("return math.type(select(3, tarn.view.project_camera(30, -40, 400)))"), "integer");
    EXPECT_EQ(r.run("return tarn.view.x_shift()"), "64");
    // A frame hook: the point through the overlay projection under the scene's view.
    tarn_projected o = tarn_scene_project(r.scene.get(), &r.scene->view.matrix, nullptr, 30, -40, 200);
    want = {o.sx, o.sy, double(o.otz), double(o.behind), double(o.flag_error), (200 + 2000) / 4.0};
    expect_near(r.numbers("tarn.view.project(30, -40, 200)", "frame"), want);
    EXPECT_EQ(r.run("return math.type(select(3, tarn.view.project(30, -40, 200)))", "frame"), "integer");
    EXPECT_NE(o.sx, cam.sx);  // the two projections differ, so each test tells which one ran
    // The camera hook has no renderer: the console's sizes.
    EXPECT_EQ(r.run("local w, h = tarn.view.screen_size() return w .. 'x' .. h", "camera"), "512x256");
    EXPECT_EQ(r.run("local w, h = tarn.view.screen_size() return w .. 'x' .. h"),
              std::to_string(tarn_gfx_width(r.gfx)) + "x" + std::to_string(tarn_gfx_height(r.gfx)));
    EXPECT_EQ(r.run("return tarn.view.screen_lines()", "none"), tarn_region_is_ntsc() ? "240" : "256");
    EXPECT_EQ(r.run("return tarn.view.project_camera(0, 0, 0)", "none"), "nil");
    EXPECT_EQ(r.run("return tarn.view.x_shift()", "none"), "0");
}

TEST(StageApiWorld, ImmediateDrawing) {
    round r;
    const char *message = "tarn.immediate draws from a draw or late_draw hook alone";
    // Outside a draw hook (init, tick, frame) every drawing function raises the error.
    for (const char *call : {"tarn.immediate.world_quad({0,0,0}, {1,0,0}, {1,1,0}, {0,1,0}, 0, 8, 0, 8, 0, 0)",
                             "tarn.immediate.colour_quad({}, {}, {}, {}, 1, 2, 3)", "tarn.immediate.screen_poly({})",
                             "tarn.immediate.sprite(0,0,0, 0,0,0,0, 0,0,0,0, 0,1,0,1, 0,0)"}) {
        for (const char *where : {"init", "tick", "frame"}) {
            SCOPED_TRACE(std::string(where) + ": " + call);
            std::string got = r.run(call, where);
            EXPECT_NE(got.find(message), std::string::npos) << got;
        }
    }
    auto polys = polys_of([&](tarn_gfx *g) {
        auto draw = [&](const std::string &body) { EXPECT_EQ(r.run(body, "draw", g), "nil"); };
        draw("tarn.immediate.screen_poly({x = {1, 2}, y = {1, 2}})");  // two corners: nothing
        draw("tarn.immediate.screen_poly({x = {10, 50, 10}, y = {10, 10, 40}, frame = true, texture = 5, depth = 7})");
        draw("tarn.immediate.screen_poly({x = {10, 50, 50, 10}, y = {10, 10, 40, 40}, texture = 5, shade = 64,"
              " colour = {{1, 2, 3}, {260, 0, 0}, {0, 0, 0}, {9, 9, 9}}, depth = {1, 2, 3, 4}, row = 2,"
              " blend = 'quarter'})");
        draw("tarn.immediate.screen_poly({x = {0, 8, 0}, y = {0, 0, 8}, u = {1, 2, 3}, v = {4, 5, 6}, tim = 2,"
             " texture = 5})");
        draw("tarn.immediate.screen_poly({x = {0, 8, 0}, y = {0, 0, 8}, tim = 9})");  // no such TIM: nothing
        draw("tarn.immediate.colour_quad({-10,-10,0}, {10,-10,0}, {10,10,0}, {-10,10,0}, 300, -1, 64, 'additive')");
        draw("tarn.immediate.colour_quad({-10,-10,0}, {10,-10,0}, {10,10,0}, {-10,10,0},"
              " {{1,2,3}, {400,5,6}, {7,8,9}, {10,11,-12}}, 'mystery')");
        draw("tarn.immediate.world_quad({-10,-10,0}, {10,-10,0}, {10,10,0}, {-10,10,0}, 1, 9, 2, 6, 0, 1)");
        draw("tarn.immediate.sprite(0,0,0, -4,4,4,-4, -2,-2,2,2, 1,9,2,6, 0,1, 'subtractive', 90, 2)");
    });
    ASSERT_EQ(polys.size(), 7u);
    // frame true wins over texture 5: the frame texture; one depth for every corner.
    EXPECT_EQ(polys[0].tex, TARN_TEX_PICTURE);
    EXPECT_EQ(polys[0].n, 3);
    EXPECT_EQ(polys[0].depth0, 7);
    EXPECT_EQ(polys[0].rgb[0], 0x808080u);
    EXPECT_EQ(polys[1].tex, 5);
    EXPECT_EQ(polys[1].palette, 2);
    EXPECT_EQ(polys[1].blend, 3);
    EXPECT_EQ(polys[1].depth0, 1);
    EXPECT_EQ(polys[1].rgb[0], 0x010203u);
    EXPECT_EQ(polys[1].rgb[1], 0x040000u);  // colours keep their low 8 bits
    // A stage TIM wins over a texture handle; its texels come through.
    drawn tim = polys[2];
    polys.erase(polys.begin() + 2);
    EXPECT_EQ(tim.tex, r.stage->textures[2]);
    EXPECT_EQ(tim.u[2], 3.0f);
    EXPECT_EQ(tim.v[0], 4.0f);
    EXPECT_EQ(tim.depth0, 0);
    // colour_quad clamps every channel.
    EXPECT_EQ(polys[2].blend, 1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(polys[2].rgb[i], 0xff0040u);
    EXPECT_EQ(polys[3].blend, 5);
    EXPECT_EQ(polys[3].rgb[1], 0xff0506u);
    EXPECT_EQ(polys[3].rgb[3], 0x0a0b00u);
    // world_quad: u0 at corners 1 and 4, v0 at corners 1 and 2.
    EXPECT_EQ(polys[4].tex, r.stage->textures[0]);
    EXPECT_EQ(polys[4].palette, 1);
    const float u[4] = {1, 9, 9, 1}, v[4] = {2, 2, 6, 6};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(polys[4].u[i], u[i]);
        EXPECT_EQ(polys[4].v[i], v[i]);
        EXPECT_EQ(polys[5].u[i], u[i]);
    }
    EXPECT_EQ(polys[4].rgb[0], 0x808080u);
    // The sprite: offsets around the point, its shade, and two depth keys nearer than the point.
    EXPECT_EQ(polys[5].blend, 2);
    EXPECT_EQ(polys[5].rgb[2], 0x5a5a5au);
    EXPECT_EQ(polys[5].x[1] - polys[5].x[0], 8.0f);
    tarn_projected p = tarn_scene_project(r.scene.get(), &r.scene->view.matrix, nullptr, 0, 0, 0);
    EXPECT_EQ(polys[5].depth0, p.otz - 2);
    EXPECT_EQ(polys[5].x[0], p.sx - 4);
}

TEST(StageApiWorld, Matrices) {
    round r;
    // No round needed: every call runs with none bound.
    // Products and points checked against a hand-worked (Python) computation.
    EXPECT_EQ(r.run("local a = {1,2,3,4, 5,6,7,8, 9,10,11,12} local b = {2,0,1,-1, 0,3,0,2, 1,0,2,5}"
                    "local out = {0,0,0,0,0,0,0,0,0,0,0,0, 'kept'} local m = tarn.math.mat_mul(a, b, out)"
                    "return tostring(m == out) .. ' ' .. out[13] .. ' ' .. string.format(string.rep('%g ', 12),"
                    " table.unpack(m))", "none"),
              "true kept 5 6 7 22 17 18 19 50 29 30 31 78 ");
    EXPECT_EQ(r.run("local m = tarn.math.mat_mul({1,2,3,4, 5,6,7,8, 9,10,11,12}, {}) return #m .. ' ' .. m[4]", "none"),
              "12 4.0");
    struct {
        const char *expr;
        std::vector<double> want;
    } cases[] = {
        {"table.unpack(tarn.math.yaw_scale(10, 20, 30, 512, 6144, 5, -7))",
         {1.0606601717798214, 0, 1.0606601717798212, -27.426406871192853, 0, 1.5, 0, -10.0, -1.0606601717798212, 0,
          1.0606601717798214, 1.7867965644035664}},
        {"tarn.math.rotate_f(300, -700, 1500, 3, -4, 12)", {10.94898595613646, 1.132988894438176, 6.916360509502549}},
        {"tarn.math.rotate_f(300 + 65536, -700, 1500, 3, -4, 12)",  // angles are taken as 16-bit
         {10.94898595613646, 1.132988894438176, 6.916360509502549}},
        {"table.unpack(tarn.math.rot_xyz(300, -700, 1500, 2048))",
         {-0.15901252470333502, -0.1776214892255875, -0.4395061132143167, 0, 0.46396796293847975,
          -0.1533736039159398, -0.10587854829262607, 0, -0.09720466220397458, -0.4415055426459796,
          0.2135980090232357, 0}},
        {"tarn.math.transform({1,2,3,4, 5,6,7,8, 9,10,11,12}, 1, -1, 2)", {9, 21, 33}},
        {"table.unpack(tarn.math.mat_mul({2,0,0,5, 0,4,0,-3, 0,0,8,1}, tarn.math.mat_inv({2,0,0,5, 0,4,0,-3, 0,0,8,1})))",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.expr);
        expect_near(r.numbers(c.expr, "none"), c.want, 2e-4);
    }
    EXPECT_NE(r.run("return tarn.math.mat_inv(3)", "none").find("bad argument #1"), std::string::npos);
}

TEST(StageApiWorld, StageSwitchesAndFloor) {
    round r;
    tarn_scene &sc = *r.scene;
    r.run("tarn.stage.hold_panorama() tarn.stage.hold_clear()");
    EXPECT_EQ(sc.pano_hold, 1);
    EXPECT_EQ(sc.clear_hold, 1);
    r.run("tarn.stage.release_panorama() tarn.stage.release_clear()");
    EXPECT_EQ(sc.pano_hold, 0);
    EXPECT_EQ(sc.clear_hold, 0);

    r.run("tarn.stage.pano_form(96)");
    EXPECT_EQ(sc.pano_form_on, 1);
    EXPECT_EQ(sc.pano_form.tall, 96);
    EXPECT_EQ(sc.pano_form.scroll_div, 2);
    EXPECT_EQ(sc.pano_form.scroll_mask, 511);
    r.run("tarn.stage.pano_form(40, 3, 255)");
    EXPECT_EQ(sc.pano_form.scroll_div, 3);
    EXPECT_EQ(sc.pano_form.scroll_mask, 255);
    r.run("tarn.stage.pano_form()");
    EXPECT_EQ(sc.pano_form_on, 0);

    EXPECT_EQ(r.run("return tarn.stage.smooth()"), "false");
    sc.smooth_props = 1;
    EXPECT_EQ(r.run("return tarn.stage.smooth()"), "true");
    r.run("tarn.stage.wind(true)");
    EXPECT_EQ(r.setup->wind, 1);
    r.run("tarn.stage.wind()");
    EXPECT_EQ(r.setup->wind, 0);
    r.run("tarn.stage.floor_row(12)");
    EXPECT_EQ(r.stage->floor_row_offset, 12);

    // 300 rows: the first 256 go into the buffer as bytes; an empty list keeps the buffer.
    r.run("local t = {} for i = 1, 300 do t[i] = i + 1000 end tarn.stage.floor_rows(t)");
    ASSERT_EQ(r.stage->floor_rows, r.setup->floor_row_buf);
    EXPECT_EQ(r.stage->floor_rows_size, 256u);
    for (int i = 0; i < 256; i++) ASSERT_EQ(r.setup->floor_row_buf[i], uint8_t(i + 1 + 1000)) << i;
    r.run("tarn.stage.floor_rows()");
    EXPECT_EQ(r.stage->floor_rows, nullptr);
    r.run("tarn.stage.floor_rows({})");
    EXPECT_EQ(r.stage->floor_rows, r.setup->floor_row_buf);
    EXPECT_EQ(r.setup->floor_row_buf[255], uint8_t(256 + 1000));
    r.run("tarn.stage.floor_rows({7, 8})");
    EXPECT_EQ(r.setup->floor_row_buf[0], 7);
    EXPECT_EQ(r.setup->floor_row_buf[2], uint8_t(3 + 1000));
    EXPECT_NE(r.run("tarn.stage.floor_rows(5)").find("bad argument #1"), std::string::npos);

    EXPECT_EQ(r.run("return tarn.stage.floor_grid()"), "0");  // the stage has no floor
    tarn_floor_tiles tiles{};
    r.stage->floor = &tiles;
    r.stage->floor_across = 9;
    EXPECT_EQ(r.run("return tarn.stage.floor_grid()"), "9");

    // Without a round: nothing changes and nothing answers.
    r.run("tarn.stage.hold_panorama() tarn.stage.floor_rows() tarn.stage.pano_form(1)", "none");
    EXPECT_EQ(sc.pano_hold, 0);
    EXPECT_EQ(sc.pano_form_on, 0);
    EXPECT_EQ(r.stage->floor_rows, r.setup->floor_row_buf);
    EXPECT_EQ(r.run("return tarn.stage.floor_grid()", "none"), "0");
    EXPECT_EQ(r.run("return tarn.stage.smooth()", "none"), "false");
}

TEST(StageApiWorld, Camera) {
    round r;
    for (int i = 0; i < 7; i++) r.setup->cam_placed[i] = float(i) + 0.5f;
    EXPECT_EQ(r.run("return table.concat({tarn.stage.camera()}, ' ')"), "0.5 1.5 2.5 3.5 4.5 5.5 6.5");
    r.run("tarn.stage.set_camera(1, 2, 3, 4, 5, 6)");
    EXPECT_EQ(r.setup->script_cam_hold, 1);
    const float held[7] = {1, 2, 3, 4, 5, 6, 0};
    for (int i = 0; i < 7; i++) EXPECT_EQ(r.setup->script_cam[i], held[i]);
    r.run("tarn.stage.set_camera(1, 2, 3, 4, 5, 6, -30)");
    EXPECT_EQ(r.setup->script_cam[6], -30.0f);
    r.run("tarn.stage.set_camera(1, 2, 3, 4, 5)");
    EXPECT_EQ(r.setup->script_cam_hold, 0);
    EXPECT_NE(r.run("tarn.stage.set_camera(1, 2, 3, 'x', 5, 6)").find("bad argument #4"), std::string::npos);
    EXPECT_EQ(r.setup->script_cam_hold, 0);
    // With no round bound camera answers no values at all.
    EXPECT_EQ(r.run("return select('#', tarn.stage.camera())", "none"), "0");
}

TEST(StageApiWorld, ContentTablesAndChart) {
    round r;
    tarn_content &live = *tarn_content_get();  // the fixture's content state puts it back
    ASSERT_STREQ(live.stages[0].code, "SA");
    ASSERT_STREQ(live.stages[1].code, "SB");
    tarn_stage_table &t = live.stages[0].tables[0];
    live.stages[0].table_count = 1;
    strcpy(t.name, "spots");
    t.count = 3;
    t.values16[0] = 7, t.values16[1] = 65535, t.values16[2] = 300;
    live.stages[1].base = 0;  // a stage built on SA reads SA's tables
    live.stages[1].table_count = 0;
    r.battle.stage = 1;
    EXPECT_EQ(r.run("return table.concat(tarn.stage.table('spots'), ',')"), "7,65535,300");
    EXPECT_EQ(r.run("return tarn.stage.table('none')"), "nil");
    // Outside a battle the fallback code answers, nil while it is empty.
    EXPECT_EQ(r.run("return tarn.stage.table('spots')", "none"), "nil");
    tarn_stage_script_bind_code("SA");
    EXPECT_EQ(r.run("return #tarn.stage.table('spots')", "none"), "3");
    tarn_stage_script_bind_code("SB");
    EXPECT_EQ(r.run("return tarn.stage.table('spots')", "none"), "nil");

    EXPECT_EQ(r.run("return tarn.stage.chart()", "none"), "nil");
    EXPECT_EQ(r.run("return tarn.stage.chart()"), "nil");  // no song
    r.battle.song = 5;
    tarn_chart_def &chart = live.charts[5];
    memset(&chart, 0, sizeof chart);
    chart.start_tick = 120;
    chart.total_ticks = 0;
    chart.beats = 16;
    chart.lead_in = 4;
    chart.codes[0] = 2 * 256 + 8;
    chart.code_count = 1;
    strcpy(chart.section_names[0], "intro");
    strcpy(chart.section_names[1], "verse");
    // total_ticks 0: ticks_per_beat 0 and the bpm of one tick; the intro, the one section and the
    // rest of the song.
    char want[256];
    snprintf(want, sizeof want, "16 120 0 0.0 %.6f 3|intro 0 0 4|verse 2 4 8|", tarn_region_vblank_hz() * 60.0 * 16.0);
    std::string got = r.run(
        "local c = tarn.stage.chart() local s = string.format('%d %d %d %s %.6f %d|', c.beats, c.start_tick,"
        " c.total_ticks, tostring(c.ticks_per_beat), c.bpm, #c.sections)"
        "for i = 1, 2 do local e = c.sections[i] s = s .. e.name .. ' ' .. e.turn .. ' ' .. e.start .. ' ' .. e.beats .. '|' end "
        "return s");
    EXPECT_EQ(got, want);
    chart.total_ticks = 640;
    char b[64];
    snprintf(b, sizeof b, "%g %.4f", 40.0, tarn_region_vblank_hz() * 60.0 * 16.0 / 640.0);
    EXPECT_EQ(r.run("local c = tarn.stage.chart() return string.format('%g %.4f', c.ticks_per_beat, c.bpm)"), b);
    chart.beats = 0;
    EXPECT_EQ(r.run("return tarn.stage.chart()"), "nil");
}

}  // namespace
