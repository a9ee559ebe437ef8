// Custom stage definitions and stage geometry from Lua, on the runtime state of a loaded synthetic
// content with definitions files in temporary mods and engine scripts.
#include "script/custom_stages.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "model/cam_path.h"
#include "model/mesh.h"
#include "script/content_fixture.h"
#include "script/engine_tree.h"
#include "script/mods.h"
#include "script/script.h"
#include "round/stage_geometry.h"

namespace {

// A loaded synthetic content whose engine scripts and mods hold the test's definitions files;
// `rebuild` drops the cached merged table so that the next question reads the files again.
struct defs_env {
    content_dirs d;
    std::string mods = d.root / "mods";
    defs_env() {
        setenv("TARN_MODS", mods.c_str(), 1);
        unsetenv("TARN_CUSTOM_STAGES");
        tt::write_file(mods + "/.keep", "");
        tarn_modfiles_reset();
        EXPECT_EQ(d.load(), 1);
    }
    ~defs_env() {
        unsetenv("TARN_CUSTOM_STAGES");
        tarn_modfiles_reset();
    }
    lua_State *L() { return tarn_script_state(tarn_content_runtime()); }
    void mod(const std::string &name, int order, const std::string &defs) {
        tt::write_file(mods + "/" + name + "/mod.bdat", "[mod]\nname = \"" + name + "\"\norder = " + std::to_string(order) + "\n");
        tt::write_file(mods + "/" + name + "/custom_stages.lua", defs);
    }
    void rebuild() {
        tarn_modfiles_reset();
        lua_pushnil(L());
        lua_setfield(L(), LUA_REGISTRYINDEX, "tarn.custom_stages");
    }
    // A Lua expression on the merged definitions (bound to `defs`), as text.
    std::string eval(const std::string &expr) {
        lua_State *l = L();
        int top = lua_gettop(l);
        std::string chunk = "local defs = ...; return tostring(" + expr + ")";
        std::string out = "(error)";
        if (luaL_loadstring(l, chunk.c_str()) == LUA_OK) {
            tarn_custom_stage_push_defs(l);
            if (lua_pcall(l, 1, 1, 0) == LUA_OK) out = lua_tostring(l, -1);
        }
        lua_settop(l, top);
        return out;
    }
};

uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Mods in their order, then the engine's file; the first definition of a code wins whole. DEBUG
// comes from the engine's stage file with its directory and the built-in mark unless a file
// defines it; a definition's own `_dir` stays; a broken file is logged and adds nothing.
TEST(CustomStages, MergesFilesFirstDefinitionWins) {
    defs_env e;
    e.mod("first", 2, "return { AA = { base = 'SA', music = 'a.flac' } }\n");
    e.mod("second", 1, "return { AA = { base = 'SB', unit = 5 }, BB = { data = 'b.bdat', _dir = 'elsewhere' } }\n");
    e.mod("broken", 0, "return {\n");
    e.d.engine_file("custom_stages.lua", "return { AA = { base = 'SC' }, CC = { base = 'SA' } }\n");
    e.d.engine_file("stages/debug/stage.lua", "return { data = 'debug.bdat' }\n");
    e.rebuild();
    EXPECT_EQ(e.eval("defs.AA.base"), "SA");
    EXPECT_EQ(e.eval("defs.AA.unit"), "nil");  // not taken from the later definition
    EXPECT_EQ(e.eval("defs.AA._dir"), e.mods + "/first");
    EXPECT_EQ(e.eval("defs.BB._dir"), "elsewhere");
    EXPECT_EQ(e.eval("defs.CC._dir"), e.d.engine);
    EXPECT_EQ(e.eval("defs.DEBUG._dir"), e.d.engine + "/stages/debug");
    EXPECT_EQ(e.eval("defs.DEBUG._builtin"), "true");
    EXPECT_TRUE(logged("custom stages: " + e.mods + "/broken/custom_stages.lua: "));
    EXPECT_STREQ(tarn_custom_stage_defs_dir(), (e.mods + "/first").c_str());
    EXPECT_STREQ(tarn_custom_stage_dir("BB"), "elsewhere");
    EXPECT_STREQ(tarn_custom_stage_dir("NONE"), (e.mods + "/first").c_str());

    // The cache answers until the next rebuild.
    e.mod("first", 2, "return {}\n");
    EXPECT_EQ(e.eval("defs.AA.base"), "SA");

    // Only the named file with TARN_CUSTOM_STAGES, DEBUG still added; an empty DEBUG file adds none.
    std::string only = e.d.root / "only.lua";
    tt::write_file(only, "return { ZZ = {} }\n");
    setenv("TARN_CUSTOM_STAGES", only.c_str(), 1);
    e.rebuild();
    EXPECT_EQ(e.eval("defs.AA"), "nil");
    EXPECT_EQ(e.eval("defs.ZZ._dir"), std::string(e.d.root.path));
    EXPECT_EQ(e.eval("defs.DEBUG.data"), "debug.bdat");
    e.d.engine_file("stages/debug/stage.lua", "return {}\n");
    e.rebuild();
    EXPECT_EQ(e.eval("defs.DEBUG"), "nil");
    EXPECT_TRUE(logged("custom stages: " + e.d.engine + "/stages/debug/stage.lua: no definition"));
}

// The record of one definition: paths behind the directory, "@" music as given, the unit's
// fallback, the flags.
TEST(CustomStages, DefinitionRecord) {
    defs_env e;
    e.d.engine_file("custom_stages.lua",
                    "return {\n"
                    "  AA = { base = 'SA', mesh = 'models/a.glb', music = '@chart', unit = 'abc', animation = 'spin',\n"
                    "         select_image = 'pic.png', behaviours = {} },\n"
                    "  BB = { data = 'b.bdat', music = 'song.flac', unit = '2.5', geometry = function() end },\n"
                    "  CC = { base = 7, music = '', unit = 20 },\n"
                    "}\n");
    e.rebuild();
    tarn_custom_stage def;
    ASSERT_TRUE(tarn_custom_stage_get("AA", &def));
    EXPECT_EQ(std::string(def.mesh_path), e.d.engine + "/models/a.glb");
    EXPECT_EQ(std::string(def.mesh_dir), e.d.engine + "/models");
    EXPECT_STREQ(def.music, "@chart");
    EXPECT_EQ(def.unit, 1000.0f);
    EXPECT_STREQ(def.animation, "spin");
    EXPECT_EQ(std::string(def.select_image), e.d.engine + "/pic.png");
    EXPECT_EQ(def.behaviours, 1);
    EXPECT_EQ(def.no_base, 0);
    EXPECT_EQ(def.geometry, 0);
    ASSERT_TRUE(tarn_custom_stage_get("BB", &def));
    EXPECT_EQ(std::string(def.music), e.d.engine + "/song.flac");
    EXPECT_EQ(def.unit, 2.5f);
    EXPECT_EQ(def.no_base, 1);
    EXPECT_EQ(def.geometry, 1);
    EXPECT_STREQ(def.mesh_path, "");
    EXPECT_EQ(std::string(def.mesh_dir), e.d.engine);
    ASSERT_TRUE(tarn_custom_stage_get("CC", &def));
    EXPECT_EQ(def.no_base, 0);  // a number counts as a base
    EXPECT_STREQ(def.music, "");
    def.unit = -1;
    EXPECT_FALSE(tarn_custom_stage_get("NONE", &def));
    EXPECT_EQ(def.unit, -1.0f);  // untouched
    EXPECT_FALSE(tarn_custom_stage_get(nullptr, &def));
}

// Camera paths in the path-blob form: a roll on any key gives 14-byte keys and an even count;
// unusable entries are left out; the camera-path reader takes the blob whole.
TEST(CustomStages, CameraBlob) {
    defs_env e;
    e.d.engine_file("custom_stages.lua",
                    "return { AA = { base = 'SA', camera = {\n"
                    "  { records = { {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12, 13}, {-1, -2, -3, 0, 0, 0} } },\n"
                    "  'not a table', { records = {} }, { nope = 1 },\n"
                    "  { records = { {1, 2, 3, 4, 5, 6}, {1.5, 'x', 99999, 0, 0, 0}, {0, 0, 0, 0, 0, 0} } },\n"
                    "} }, BB = { base = 'SA' } }\n");
    e.rebuild();
    size_t size = 0;
    uint8_t *b = tarn_custom_stage_camera("AA", &size);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(size, 4u + 60u + 4u + 40u + 4u);
    EXPECT_EQ(u32(b), 60u);
    EXPECT_EQ(u16(b + 4), 4);
    EXPECT_EQ(u16(b + 6), 0xC000);
    EXPECT_EQ(int16_t(u16(b + 8 + 14 + 12)), 13);                 // the second key's roll
    EXPECT_EQ(0, memcmp(b + 8 + 2 * 14, b + 8 + 3 * 14, 14));     // the extra key repeats the last
    const uint8_t *r2 = b + 64;
    EXPECT_EQ(u32(r2), 40u);
    EXPECT_EQ(u16(r2 + 4), 3);
    EXPECT_EQ(u16(r2 + 6), 0x4000);
    EXPECT_EQ(int16_t(u16(r2 + 8 + 12)), 0);      // 1.5 is not an integer
    EXPECT_EQ(int16_t(u16(r2 + 8 + 16)), 32767);  // clamped to 16 bits
    EXPECT_EQ(u32(b + size - 4), 0u);
    auto set = std::make_unique<tarn_cam_set>();
    EXPECT_EQ(tarn_cam_parse(set.get(), b, size), 2);
    EXPECT_EQ(set->paths[0].key_count, 4);
    EXPECT_EQ(set->paths[0].keys[1].roll, 13);
    EXPECT_EQ(set->paths[1].keys[0].target[2], 6);
    tarn_free(b);
    EXPECT_EQ(tarn_custom_stage_camera("BB", &size), nullptr);
    EXPECT_EQ(size, 0u);
}

// Images and sounds, with the sound's checks and the volume's clamp.
TEST(CustomStages, ImagesAndSounds) {
    defs_env e;
    e.d.engine_file("custom_stages.lua",
                    "return { AA = { data = 'a.bdat', images = { 'a.png', '', 5, {}, '/abs/b.jpg' },\n"
                    "  sounds = { { cue = 1, file = 'one.flac', volume = 300 }, { cue = 2, file = 'two.wav', volume = -4 },\n"
                    "             { cue = 3, file = 'three.wav' }, { cue = 0, file = 'zero.wav' }, { cue = 4 }, 'x',\n"
                    "             { cue = 65535, file = 'last.wav', volume = 50 } } } }\n");
    e.rebuild();
    char paths[8][TARN_CUSTOM_PATH];
    ASSERT_EQ(tarn_custom_stage_images("AA", paths, 8), 3);
    EXPECT_EQ(std::string(paths[0]), e.d.engine + "/a.png");
    EXPECT_EQ(std::string(paths[1]), e.d.engine + "/5");
    EXPECT_STREQ(paths[2], "/abs/b.jpg");
    EXPECT_EQ(tarn_custom_stage_images("AA", paths, 1), 1);
    int32_t cues[8], volumes[8];
    uint32_t from = tarn_log_count();
    ASSERT_EQ(tarn_custom_stage_sounds("AA", cues, paths, volumes, 8), 4);
    EXPECT_EQ(cues[0], 1);
    EXPECT_EQ(volumes[0], 127);
    EXPECT_EQ(volumes[1], 0);
    EXPECT_EQ(volumes[2], 100);
    EXPECT_EQ(cues[3], 65535);
    EXPECT_EQ(std::string(paths[2]), e.d.engine + "/three.wav");
    EXPECT_EQ(logged_since(from, "stage AA: sounds[4] needs a cue and a file"), 1);
    EXPECT_EQ(logged_since(from, "stage AA: sounds[5] needs a cue and a file"), 1);
    EXPECT_EQ(tarn_custom_stage_sounds("NONE", cues, paths, volumes, 8), 0);
}

// A mod's definition reaches only files inside the mod's folder: absolute paths, ".." out of it
// and a `_dir` of its own outside it are refused; the engine's file keeps absolute paths. A part
// longer than 500 characters is refused, not cut.
TEST(CustomStages, ModPathsStayInsideTheMod) {
    defs_env e;
    e.mod("m", 1,
          "return { AA = { base = 'SA', mesh = '../other/x.glb', music = '/etc/passwd', select_image = 'a/../b.png',\n"
          "                images = { 'sub/../../m/ok.png', 'sub/../../n/no.png', '" + std::string(501, 'a') + "' } },\n"
          "         BB = { base = 'SA', _dir = '/tmp', mesh = 'x.glb' } }\n");
    e.rebuild();
    tarn_custom_stage def;
    uint32_t from = tarn_log_count();
    ASSERT_TRUE(tarn_custom_stage_get("AA", &def));
    EXPECT_STREQ(def.mesh_path, "");
    EXPECT_STREQ(def.music, "");
    EXPECT_EQ(std::string(def.select_image), e.mods + "/m/a/../b.png");
    EXPECT_EQ(logged_since(from, "custom stages: AA: ../other/x.glb leads out of its mod's folder"), 1);
    EXPECT_EQ(logged_since(from, "custom stages: AA: /etc/passwd leads out of its mod's folder"), 1);
    char paths[4][TARN_CUSTOM_PATH];
    ASSERT_EQ(tarn_custom_stage_images("AA", paths, 4), 1);
    EXPECT_EQ(std::string(paths[0]), e.mods + "/m/sub/../../m/ok.png");
    EXPECT_EQ(logged_since(from, "custom stages: AA: a path of more than 500 characters is refused"), 1);
    ASSERT_TRUE(tarn_custom_stage_get("BB", &def));
    EXPECT_STREQ(def.mesh_path, "");
}

// Stage geometry: errors first, then the mesh of a small table.
struct geo_case {
    const char *body;
    const char *error;
};

TEST(StageGeometry, Errors) {
    defs_env e;
    const geo_case cases[] = {
        {"return 5", "geometry returned no table"},
        {"error('boom', 0)", "geometry: boom"},
        {"local n = {} for i = 1, 129 do n[i] = {} end return { nodes = n }", "more than 128 nodes"},
        {"return { nodes = { {}, { parent = 2 } } }", "node 2: its parent must come before it"},
        {"return { nodes = { { parent = 1 } } }", "node 1: its parent must come before it"},
        {"return { faces = { 7 } }", "face 1 is not a table"},
        {"return { faces = { { {0,0,0}, {1,0,0} } } }", "face 1: 3 or 4 corners"},
        {"return { faces = { { {0,0,0}, {1,0,0}, {0,1,0}, node = 0 } } }", "face 1: no node 0"},
        {"return { faces = { { {0,0,0}, {1,0,0}, {0,1,0} }, { {0,0,0}, {1,0,0}, {0,1,0}, node = 2 } } }", "face 2: no node 2"},
    };
    std::string defs = "return { NOGEO = { data = 'x' } ";
    for (size_t i = 0; i < std::size(cases); i++)
        defs += ", G" + std::to_string(i) + " = { data = 'x', geometry = function(tarn) " + cases[i].body + " end }";
    e.d.engine_file("custom_stages.lua", defs + " }\n");
    e.rebuild();
    auto mesh = std::make_unique<tarn_mesh>();
    char err[200];
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].body);
        std::string code = "G" + std::to_string(i);
        EXPECT_FALSE(tarn_stage_geometry_build(code.c_str(), mesh.get(), nullptr, nullptr, nullptr, 0, err, sizeof err));
        EXPECT_STREQ(err, cases[i].error);
        EXPECT_EQ(mesh->tris, nullptr);  // freed
    }
    EXPECT_FALSE(tarn_stage_geometry_build("NOGEO", mesh.get(), nullptr, nullptr, nullptr, 0, err, sizeof err));
    EXPECT_STREQ(err, "no geometry function");
    EXPECT_FALSE(tarn_stage_geometry_build("NONE", mesh.get(), nullptr, nullptr, nullptr, 0, err, sizeof err));
    EXPECT_STREQ(err, "no geometry function");
}

TEST(StageGeometry, BuildsTheMesh) {
    defs_env e;
    e.d.engine_file("custom_stages.lua", R"(return {
  ROOT = { data = 'x', geometry = function(tarn)
    assert(tarn == _G.tarn)
    return { faces = { { {0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, rgb = {30, 60, 90} } } }
  end },
  TREE = { data = 'x', geometry = function() return {
    nodes = { { t = {1, -2.5, 3}, r = {1000.5, 0, -1} },
              { parent = 1, t = {0, 100, 0}, points = { {1.4, 2.6, -3}, {70000, 0, 0} } },
              'not a table' },
    faces = {
      { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, node = 2, normal = {0, 0, 2}, colours = { {255, 0, 0}, 5, {0, 0, 300} } },
      { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, normal = {0, 1, 0}, lit = false, image = 1, uv = { {0.5, 0.5}, {1, 1}, {0, 0} } },
      { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, lit = true, image = 2, uv = { {0.5, 0.5}, {1, 1}, {0, 0} },
        blend = 'sub', double = true, floor = true },
      { {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, normals = { {3, 0, 0}, {0, 0, 0} }, blend = 'other' },
    } } end },
})");
    e.rebuild();
    auto mesh = std::make_unique<tarn_mesh>();
    char err[200];
    uint32_t gen = tarn_mesh_generation;
    ASSERT_TRUE(tarn_stage_geometry_build("ROOT", mesh.get(), nullptr, nullptr, nullptr, 0, err, sizeof err)) << err;
    EXPECT_NE(tarn_mesh_generation, gen);
    EXPECT_EQ(mesh->node_count, 1);
    EXPECT_EQ(mesh->gltf, 1);
    EXPECT_EQ(mesh->nodes[0].kind, 1);
    ASSERT_EQ(mesh->tri_count, 2);
    // A quad A B C D gives (A, C, B) and (A, D, C).
    const float want[2][3][3] = {{{0, 0, 0}, {10, 0, 10}, {10, 0, 0}}, {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}};
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 3; k++)
            for (int a = 0; a < 3; a++) EXPECT_EQ(mesh->tris[t].pos[k][a], want[t][k][a]) << t << k << a;
    EXPECT_EQ(mesh->tris[0].r, 30);
    EXPECT_EQ(mesh->tris[0].b, 90);
    EXPECT_EQ(mesh->tris[0].tex_slot, -1);
    EXPECT_EQ(mesh->tris[0].blend, -1);
    EXPECT_EQ(mesh->shade_count, 0);
    tarn_mesh_free(mesh.get());

    const int32_t tims[2] = {7, -1}, widths[2] = {64, 32}, heights[2] = {32, 16};
    ASSERT_TRUE(tarn_stage_geometry_build("TREE", mesh.get(), tims, widths, heights, 2, err, sizeof err)) << err;
    ASSERT_EQ(mesh->node_count, 3);
    EXPECT_EQ(mesh->nodes[0].rot[0], 1001);
    EXPECT_EQ(mesh->nodes[0].rot[2], -1);
    EXPECT_EQ(mesh->nodes[0].trans[1], -3);
    EXPECT_EQ(mesh->nodes[0].scale[1], 4096);
    EXPECT_EQ(mesh->nodes[1].parent, 0);
    EXPECT_EQ(mesh->nodes[0].first_child, 1);
    EXPECT_EQ(mesh->nodes[2].parent, -1);
    EXPECT_EQ(mesh->nodes[0].kind, 1);
    EXPECT_EQ(mesh->nodes[1].kind, 3);  // points and a face: stays a data node
    EXPECT_EQ(mesh->nodes[2].kind, 0);
    EXPECT_EQ(mesh->point_count[1], 2);
    int16_t p0[3] = {mesh->points[3 * mesh->point_first[1]], mesh->points[3 * mesh->point_first[1] + 1],
                     mesh->points[3 * mesh->point_first[1] + 2]};
    EXPECT_EQ(p0[0], 1);
    EXPECT_EQ(p0[1], 3);
    EXPECT_EQ(p0[2], -3);
    EXPECT_EQ(mesh->points[3 * (mesh->point_first[1] + 1)], 32767);
    // The child's rest world matrix is the parent's times its own translation.
    tarn_mat4 world = mesh->nodes[1].world, expect = mat_mul(mesh->gltf_local[0], mat_translate(0, 100, 0));
    for (int i = 0; i < 16; i++) EXPECT_NEAR(world.m[i], expect.m[i], 1e-3) << i;

    ASSERT_EQ(mesh->tri_count, 4);
    const tarn_mesh_tri *t = mesh->tris;
    // Lit through one normal: three shade entries of node 2's normal, each corner's colour.
    EXPECT_EQ(t[0].node, 1);
    ASSERT_EQ(t[0].normal[0], 0);
    EXPECT_EQ(mesh->shades[0].z, 4096);
    EXPECT_EQ(mesh->shades[0].colour, 0x0000FF);
    EXPECT_EQ(mesh->shades[1].colour, 0x808080);  // a colour that is not a table keeps rgb
    EXPECT_EQ(mesh->shades[2].colour, 0xFF0000);  // {0, 0, 300}, clamped
    EXPECT_EQ(mesh->shades[2].node, 1);
    // The triangle's colour is the rounded mean of its corners' given colours, then clamped.
    EXPECT_EQ(t[0].r, 128);
    EXPECT_EQ(t[0].g, 43);
    EXPECT_EQ(t[0].b, 143);
    // Unlit with lit = false; a loaded image scales the uv.
    EXPECT_EQ(t[1].normal[0], -1);
    EXPECT_EQ(t[1].tex_slot, 7);
    EXPECT_FLOAT_EQ(t[1].u[0], 32.0f);
    EXPECT_FLOAT_EQ(t[1].v[0], 16.0f);
    // No normal at all: unlit although lit = true; a failed image leaves the uv as given.
    EXPECT_EQ(t[2].normal[0], -1);
    EXPECT_EQ(t[2].tex_slot, -1);
    EXPECT_FLOAT_EQ(t[2].u[0], 0.5f);
    EXPECT_EQ(t[2].blend, 2);
    EXPECT_EQ(t[2].double_sided, 1);
    EXPECT_EQ(t[2].floor, 1);
    // Per-corner normals: a zero one and a missing one become straight up.
    EXPECT_EQ(t[3].blend, -1);
    EXPECT_EQ(mesh->shade_count, 6);
    EXPECT_EQ(mesh->shades[3].x, 4096);
    EXPECT_EQ(mesh->shades[4].y, 4096);
    EXPECT_EQ(mesh->shades[5].y, 4096);
    tarn_mesh_free(mesh.get());
}

}  // namespace

namespace {

// The shipped DEBUG stage: its definition and data load into the content as the first custom
// slot, its geometry function builds a mesh with a floor, and its camera paths parse.
TEST(CustomStages, TheBuiltInDebugStage) {
    defs_env e;
    std::string from = std::string(TARN_TEST_SOURCE_DIR) + "/engine/scripts/stages/debug/";
    for (const char *f : {"stage.lua", "debug.bdat"}) e.d.engine_file(std::string("stages/debug/") + f, tt::read_text(from + f));
    ASSERT_EQ(e.d.load(), 1);
    ASSERT_EQ(tarn_content_stage_count(), 13);
    const tarn_stage_def *s = tarn_content_stage(12);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->code, "DEBUG");
    EXPECT_EQ(s->debug, 1);
    EXPECT_EQ(s->custom, 1);
    tarn_custom_stage def;
    ASSERT_TRUE(tarn_custom_stage_get("DEBUG", &def));
    EXPECT_EQ(def.builtin, 1);
    EXPECT_EQ(def.geometry, 1);
    EXPECT_STREQ(def.music, "@chart");
    auto mesh = std::make_unique<tarn_mesh>();
    char err[200];
    ASSERT_TRUE(tarn_stage_geometry_build("DEBUG", mesh.get(), nullptr, nullptr, nullptr, 0, err, sizeof err)) << err;
    int floor = 0, lit = 0;
    for (int i = 0; i < mesh->tri_count; i++) {
        floor += mesh->tris[i].floor;
        lit += mesh->tris[i].normal[0] >= 0;
    }
    EXPECT_EQ(floor, 2 * 64);
    EXPECT_EQ(lit, 4 * 5 * 2);
    tarn_mesh_free(mesh.get());
    size_t size = 0;
    uint8_t *b = tarn_custom_stage_camera("DEBUG", &size);
    auto set = std::make_unique<tarn_cam_set>();
    EXPECT_EQ(tarn_cam_parse(set.get(), b, size), 2);
    tarn_free(b);
}

}  // namespace
