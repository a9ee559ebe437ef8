#include "script/disc_params.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cctype>
#include <cstring>
#include <string>

#include "extract/content.h"
#include "format/assets.h"
#include "script/bdat.h"
#include "script/bdat_lua.h"
#include "script/content.h"
#include "script/stages.h"
#include "support/test_support.h"
#include "writers/console_formats.h"
#include "writers/dbi.h"
#include "writers/mips_asm.h"
#include "writers/synth_game_tree.h"
#include "content_fixture.h"
#include "lua_result.h"

namespace {

namespace m = tw::mips;

constexpr uint32_t base = tw::dbi_stage_base;

// A serialiser of plain Lua values, keys sorted, so results compare as text.
constexpr const char *serialiser =
    "function ser(v)\n"
    "  if type(v) ~= 'table' then return tostring(v) end\n"
    "  local keys = {}\n"
    "  for k in pairs(v) do keys[#keys + 1] = k end\n"
    "  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)\n"
    "  local out = {}\n"
    "  for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. '=' .. ser(v[k]) end\n"
    "  return '{' .. table.concat(out, ',') .. '}'\n"
    "end\n";

// A disc tree whose stage "TEST" has an overlay with known values, an asset lookup over it and a
// Lua state with the serialiser.
struct overlay_world {
    tt::temp_dir dir;
    tarn_assets *assets = nullptr;
    lua_State *L = luaL_newstate();
    tarn_stage_def stage{};

    overlay_world() {
        tw::dbi o(tw::dbi_form::stage, 0x200);
        o.poke16(base + 0x10, 0xbeef);
        for (int i = 0; i < 6; i++) o.poke8(base + 0x20 + uint32_t(i), uint32_t(0xf0 + i));  // -16..-11
        o.code(base + 0x40, {m::lui(2, 0x8001), m::addiu(2, 2, -16), m::i_type(8, 0, 3, 64), m::sll(4, 5, 7),
                             m::lui(6, 0x1234), m::i_type(13, 6, 6, 0x5678)});
        o.poke32(base + 0x60, 0x11223344);
        EXPECT_TRUE(tt::write_file(dir / "STAGEE/ST_TEST.DFS", tw::dfs({o.image})));
        assets = tarn_assets_open(dir.path.c_str());
        luaL_openlibs(L);
        luaL_dostring(L, serialiser);
        std::snprintf(stage.code, sizeof stage.code, "TEST");
    }
    ~overlay_world() {
        lua_close(L);
        tarn_assets_close(assets);
    }
    // The copy of the value the Lua text returns, serialised; "error: ..." when the text fails.
    std::string push(const std::string &text, const tarn_stage_def *def = nullptr) {
        if (luaL_dostring(L, ("return " + text).c_str()) != LUA_OK) return std::string("error: ") + lua_tostring(L, -1);
        int top = lua_gettop(L);
        tarn_disc_params_push(L, top, assets, "TEST", 0, def);
        EXPECT_EQ(lua_gettop(L), top + 1);
        lua_getglobal(L, "ser");
        lua_insert(L, -2);
        lua_pcall(L, 1, 1, 0);
        std::string out = lua_tostring(L, -1);
        lua_settop(L, top - 1);
        return out;
    }
};

std::string hexa(uint32_t offset) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%#x", base + offset);
    return buf;
}

TEST(DiscParams, Kinds) {
    content_state kept;
    overlay_world w;
    struct {
        std::string text, want, message;
    } cases[] = {
        {"{disc = 'u16', at = " + hexa(0x10) + "}", "48879", ""},
        {"{disc = 'u16', at = " + hexa(0x10) + ", n = 1}", "{1=48879}", ""},
        {"{disc = 's16', at = " + hexa(0x10) + "}", "-16657", ""},
        {"{disc = 's8', at = " + hexa(0x20) + ", n = 6, group = 3, keep = 2}", "{1={1=-16,2=-15},2={1=-13,2=-12}}", ""},
        {"{disc = 'u8', at = " + hexa(0x20) + ", n = 3, stride = 2}", "{1=240,2=242,3=244}", ""},
        {"{disc = 'u8', at = " + hexa(0x20) + ", n = 5, group = 2}", "{1={1=240,2=241},2={1=242,2=243},3={1=244}}", ""},
        {"{disc = 'u32', at = " + hexa(0x60) + "}", "287454020", ""},
        {"{disc = 'u32xxxxxx', at = " + hexa(0x60) + "}", "nil", "disc params: TEST: unknown kind u32xxxx"},
        {"{disc = 'seq', first = 0, to = 10, step = 3}", "{1=0,2=3,3=6,4=9}", ""},
        {"{disc = 'seq', first = 10, to = 0, step = -3}", "{1=10,2=7,3=4,4=1}", ""},
        {"{disc = 'seq', first = 0, to = 0}", "nil", "disc params: TEST: a bad sequence at 0"},
        {"{disc = 'seq', first = 0, n = 5000, at = 7}", "nil", "disc params: TEST: a bad sequence at 0x7"},
        {"{disc = 'seq', n = 3}", "nil", "a bad sequence"},
        {"{disc = 'seq', first = {disc = 'u8', at = " + hexa(0x20) + "}, n = {disc = 'shamt', at = " + hexa(0x4c) +
             "}, step = 2}",
         "{1=240,2=242,3=244,4=246,5=248,6=250,7=252}", ""},
        {"{disc = 'imm', at = " + hexa(0x40) + ", wide = true}", "2147549168", ""},
        {"{disc = 'imm', at = " + hexa(0x40) + "}", "-2147418112", ""},
        {"{disc = 'imm', at = " + hexa(0x50) + ", wide = true}", "305419896", ""},
        {"{disc = 'imm', at = " + hexa(0x44) + "}", "-16", ""},
        {"{disc = 'imm', at = " + hexa(0x48) + ", neg = true, shr = 4}", "-4", ""},
        {"{disc = 'imm', at = " + hexa(0x4c) + "}", "nil", "disc params: TEST: no immediate at " + hexa(0x4c) + ""},
        {"{disc = 'shamt', at = " + hexa(0x4c) + "}", "7", ""},
        {"{disc = 'shamt', at = " + hexa(0x44) + "}", "nil", "disc params: TEST: no shift at " + hexa(0x44) + ""},
        {"{disc = 'u16', at = " + hexa(0x1ff) + "}", "nil",
         "disc params: TEST: u16 at " + hexa(0x1ff) + " out of the overlay"},
        {"{disc = 'u8', at = " + hexa(0x1fe) + ", n = 4}", "nil", "u8 at " + hexa(0x200) + " out of the overlay"},
        {"{disc = 'u8', at = 0x80000000}", "nil", "u8 at 0x80000000 out of the overlay"},
        // Stride 0 repeats one value; a count past 65536 is refused before anything is read.
        {"{disc = 'u8', at = " + hexa(0x20) + ", n = 3, stride = 0}", "{1=240,2=240,3=240}", ""},
        {"{disc = 'u8', at = " + hexa(0x20) + ", n = 65537, stride = 0}", "nil",
         "disc params: TEST: u8 at " + hexa(0x20) + ": more than 65536 values"},
        // A descriptor that fails leaves its key out; the rest of the table is copied.
        {"{a = {disc = 'u8', at = " + hexa(0x20) + "}, b = 5, c = {disc = 'what'}, d = {1, {disc = 'u8', at = " +
             hexa(0x21) + "}}}",
         "{a=240,b=5,d={1=1,2=241}}", "unknown kind what"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t lines = tarn_log_count();
        EXPECT_EQ(w.push(c.text), c.want);
        if (!c.message.empty()) {
            EXPECT_TRUE(logged(c.message));
        } else {
            EXPECT_EQ(tarn_log_count(), lines);
        }
    }
}

TEST(DiscParams, DiscBytesBeforeTheOverlay) {
    content_state kept;
    overlay_world w;
    // The run holds other bytes than the overlay at 0x10..0x13, so the source shows.
    w.stage.disc_bytes[0] = 0x11;
    w.stage.disc_bytes[1] = 0x22;
    w.stage.disc_bytes[2] = 0x33;
    w.stage.disc_bytes[3] = 0x44;
    w.stage.disc_runs[0] = {0x10, 4, 0};
    w.stage.disc_run_count = 1;
    int opens = tarn_disc_params_overlay_opens();
    int mark = tarn_assets_mark(w.assets);
    EXPECT_EQ(w.push("{disc = 'u16', at = " + hexa(0x12) + "}", &w.stage), "17459");
    EXPECT_EQ(tarn_disc_params_overlay_opens(), opens);
    // Straddling the run's end: the overlay is read, opened once for the whole push.
    EXPECT_EQ(w.push("{{disc = 'u16', at = " + hexa(0x13) + "}, {disc = 'u8', at = " + hexa(0x20) + "}}", &w.stage),
              "{1=0,2=240}");
    EXPECT_EQ(tarn_disc_params_overlay_opens(), opens + 1);
    // Not held: the push closes what it opened.
    EXPECT_EQ(tarn_assets_mark(w.assets), mark);
    // Held: the overlay stays among the open archives for the caller to release.
    tarn_disc_params_hold(1);
    EXPECT_EQ(w.push("{disc = 'u8', at = " + hexa(0x20) + "}", &w.stage), "240");
    tarn_disc_params_hold(0);
    EXPECT_EQ(tarn_assets_mark(w.assets), mark + 1);
    tarn_assets_release_since(w.assets, mark);
    // A stage without an overlay: only its disc bytes answer.
    w.stage.file[0] = 0;
    std::snprintf(w.stage.file, sizeof w.stage.file, "STAGEE/ST_NONE.DFS");
    EXPECT_EQ(w.push("{{disc = 'u8', at = " + hexa(0x10) + "}, {disc = 'u8', at = " + hexa(0x20) + "}}", &w.stage),
              "{1=17}");
}

TEST(DiscParams, PlainValuesAreCopiedWithoutTheDisc) {
    content_state kept;
    overlay_world w;
    int opens = tarn_disc_params_overlay_opens();
    EXPECT_EQ(w.push("{1, 2, x = {y = 'z'}, [true] = false}"), "{1=1,2=2,true=false,x={y=z}}");
    EXPECT_EQ(w.push("7"), "7");
    EXPECT_EQ(tarn_disc_params_overlay_opens(), opens);
    // A new table, not the same one.
    luaL_dostring(w.L, "t = {1}");
    lua_getglobal(w.L, "t");
    tarn_disc_params_push(w.L, -1, w.assets, "TEST", 0, nullptr);
    EXPECT_TRUE(lua_istable(w.L, -1));
    EXPECT_FALSE(lua_rawequal(w.L, -1, -2));
    lua_settop(w.L, 0);
}

// A table that holds itself, and tables nested past 16 levels, end with a message; the rest of the
// value is still copied.
TEST(DiscParams, BoundedCopies) {
    content_state kept;
    overlay_world w;
    luaL_dostring(w.L, ("loop = {v = {disc = 'u8', at = " + hexa(0x20) + "}}; loop.self = loop").c_str());
    EXPECT_EQ(w.push("loop"), "{v=240}");
    EXPECT_TRUE(logged("disc params: TEST: a table that holds itself"));
    // A table met twice but not inside itself is copied both times.
    EXPECT_EQ(w.push("(function() local s = {1} return {a = s, b = s} end)()"), "{a={1=1},b={1=1}}");
    std::string deep = "{disc = 'u8', at = " + hexa(0x20) + "}";
    for (int i = 0; i < 16; i++) deep = "{" + deep + "}";
    EXPECT_EQ(w.push(deep).find("240"), std::string::npos);
    EXPECT_TRUE(logged("disc params: TEST: tables nested more than 16 deep"));
    std::string fits = "{disc = 'u8', at = " + hexa(0x20) + "}";
    for (int i = 0; i < 15; i++) fits = "{" + fits + "}";
    EXPECT_NE(w.push(fits).find("240"), std::string::npos);
}

TEST(DiscParams, StageOverlay) {
    content_state kept;
    overlay_world w;
    size_t size = 0;
    const uint8_t *body = tarn_disc_stage_overlay(w.assets, "TEST", &size);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(size, 0x200u);
    EXPECT_EQ(body[0x10], 0xef);
    EXPECT_EQ(tarn_disc_stage_overlay(w.assets, "NONE", &size), nullptr);
    EXPECT_EQ(size, 0u);
    // Entry 0 without the "DBI_" magic is no overlay.
    ASSERT_TRUE(tt::write_file(w.dir / "STAGEE/ST_BAD.DFS", tw::dfs({tw::bytes(64, 0)})));
    EXPECT_EQ(tarn_disc_stage_overlay(w.assets, "BAD", &size), nullptr);
}

// The content loader resolves the descriptors of a stage's module parameters from the stage's disc
// bytes.
TEST(DiscParams, ContentLoaderResolvesModuleParameters) {
    content_dirs d;
    // The synthetic stage file carries the run 0a 0b 0c at overlay offset 0x10.
    ASSERT_NE(d.tree.files["stages/sa.bdat"].find("0x10 \"0a0b0c\""), std::string::npos);
    d.engine_file("data/stages/sa.bdat", "[module]\nname = panorama\nsky = @u16(0x801e183d)\n"
                                         "row = @u8(0x801e183c,3)\n");
    ASSERT_EQ(d.load(), 1);
    EXPECT_EQ(tarn_stage_module_param("SA", 0, "sky", -1), 0x0c0b);
    int32_t out[4] = {};
    ASSERT_EQ(tarn_stage_module_params("SA", 0, "row", out, 4), 3);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[2], 12);
}

// What the extraction marks for the engine's descriptors reads back the same from the stage's disc
// bytes alone as from its overlay alone.
TEST(DiscParams, MarkedBytesReadBackAsTheOverlay) {
    content_state kept;
    tt::temp_dir root;
    std::string tree = root / "disc", engine = root / "engine", content = root / "content";
    ASSERT_TRUE(tw::synth_tree_write(tree));
    ASSERT_TRUE(tw::synth_write_engine_scripts(engine));
    tarn_content_set_engine_scripts(engine.c_str());
    tarn_assets *assets = tarn_assets_open(tree.c_str());
    ASSERT_EQ(tarn_content_extract_shared(assets, content.c_str()), 1);
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L, serialiser), LUA_OK);
    int compared = 0;
    for (const auto &[name, text] : tw::synth_engine_scripts()) {
        if (name.rfind("data/stages/", 0) != 0) continue;
        std::string lower = name.substr(name.rfind('/') + 1, name.size() - name.rfind('/') - 6);
        std::string code = lower;
        for (char &ch : code) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        SCOPED_TRACE(code);
        // The stage's disc bytes as the content file holds them.
        tarn_stage_def runs{};
        std::snprintf(runs.code, sizeof runs.code, "%s", code.c_str());
        char err[300] = "";
        tarn_bdat *stage = bdat_load((content + "/stages/" + lower + ".bdat").c_str(), err, sizeof err);
        ASSERT_NE(stage, nullptr) << err;
        int s = bdat_section(stage, "disc_bytes");
        int used = 0;
        for (int r = 0; s >= 0 && r < bdat_rows(stage, s); r++) {
            int64_t offset = 0;
            char hex[160];
            ASSERT_EQ(bdat_row_value(stage, s, r, 0, &offset, nullptr, 0), TARN_BDAT_INT);
            ASSERT_EQ(bdat_row_value(stage, s, r, 1, nullptr, hex, sizeof hex), TARN_BDAT_QUOTED);
            int length = int(std::strlen(hex) / 2);
            ASSERT_LT(runs.disc_run_count, 32);
            ASSERT_LE(used + length, 512);
            for (int i = 0; i < length; i++)
                runs.disc_bytes[used + i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
            runs.disc_runs[runs.disc_run_count++] = {int32_t(offset), uint16_t(length), uint16_t(used)};
            used += length;
        }
        bdat_free(stage);
        tarn_stage_def overlay_only{};
        std::snprintf(overlay_only.code, sizeof overlay_only.code, "%s", code.c_str());
        // The engine file's descriptors, section by section.
        tarn_bdat *f = bdat_parse(text.data(), text.size(), name.c_str(), err, sizeof err);
        ASSERT_NE(f, nullptr) << err;
        for (int k = 0; k < bdat_sections(f); k++) {
            ASSERT_EQ(bdat_push_section(L, f, k, err, sizeof err), 1) << err;
            int value = lua_gettop(L);
            std::string from[2];
            for (int way = 0; way < 2; way++) {
                tarn_disc_params_push(L, value, way ? assets : nullptr, code.c_str(), 0, way ? &overlay_only : &runs);
                lua_getglobal(L, "ser");
                lua_insert(L, -2);
                ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
                from[way] = lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            EXPECT_EQ(from[0], from[1]);
            compared += from[1].find_first_of("0123456789") != std::string::npos;
            lua_settop(L, value - 1);
        }
        bdat_free(f);
    }
    // Stage TOZA's values do read something.
    EXPECT_GE(compared, 1);
    lua_close(L);
    tarn_assets_close(assets);
}

}  // namespace
