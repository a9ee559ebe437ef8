// ctest-labels: gpu
// ctest-timeout: 300
// The Vulkan build of shader effects: tools/vk_effect.py run as a child process on effect files
// written here. The engine's scan (which runs the files with the real Lua interpreter) is the
// reference for what the tool reads: a build it accepts carries the same parameter ids and text
// hashes. Files the tool does not read are refused without a build; the built stages run under
// Vulkan on lavapipe through the effect sync, the post and screen stages against the software
// picture, the shade stage against the OpenGL back end's pictures of the same scene.
#include "render/shaders.h"
#include "gfx/gfx.h"
#include "gfx/scene_programs.h"
#include "gfx/vk_backend.h"
#include "script/mods.h"
#include "support/effect_env.h"
#include "support/gl_window.h"
#include "support/test_support.h"
#include "support/vk_loader.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/gfx_scene.h"
#include "writers/twfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tt::effect_env;

std::string tool() { return std::string(tt::source_dir()) + "/tools/vk_effect.py"; }

tt::run_result build(const std::string &lua) { return tt::run_command("python3", {tool(), lua}); }

bool have_glslc() {
    static bool have = tt::have_tool("glslc");
    return have;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// The file read back on its own: parameter ids and (stage, hash, first word, word count).
struct read_build {
    std::vector<std::string> ids;
    struct stage {
        uint32_t stage, hash, first, words;
    };
    std::vector<stage> stages;
    bool whole = false;
};

read_build read_spv(const std::string &path) {
    read_build r;
    std::vector<uint8_t> b = tt::read_file(path);
    if (b.size() < 16 || memcmp(b.data(), "TWFX", 4) != 0 || le32(b, 4) != 2) return r;
    size_t at = 16;
    for (uint32_t i = 0; i < le32(b, 8); i++, at += 32) {
        if (at + 32 > b.size()) return r;
        r.ids.push_back(std::string((const char *)b.data() + at, strnlen((const char *)b.data() + at, 32)));
    }
    for (uint32_t i = 0; i < le32(b, 12); i++) {
        if (at + 12 > b.size()) return r;
        read_build::stage s{le32(b, at), le32(b, at + 4), 0, le32(b, at + 8)};
        if (at + 12 + 4 * (size_t)s.words > b.size() || s.words == 0) return r;
        s.first = le32(b, at + 12);
        r.stages.push_back(s);
        at += 12 + 4 * (size_t)s.words;
    }
    r.whole = at == b.size();
    return r;
}

const char *const shade_lf = "vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) {\n    return c * fx_gain;\n}\n";
const char *const post_text = "vec3 fx_post(vec2 uv) { return fx_src(uv) * fx_scene(uv) * fx_tie; }";

TEST(VkEffect, BuildIsTheOneTheEngineScanAccepts) {
    if (!have_glslc()) GTEST_SKIP() << "no glslc";
    effect_env env;
    // The shade text with CR LF ends of line; the post text from a stage file; the parameters
    // that the engine leaves out are left out of the build too.
    std::string lua = env.engine("warm.lua",
                              "-- warmer\n"
                              "return {\n"
                              "  name = 'WARM', description = \"warmer\",\n"
                              "  shade = 'vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) {\\r\\n    return c * fx_gain;\\r\\n}\\r\\n',\n"
                              "  post_file = 'warm_post.glsl',\n"
                              "  params = {\n"
                              "    { id = 'gain', label = 'GAIN', values = { 0, 0.5, 1 }, labels = { 'OFF' }, default = 0.7 },\n"
                              "    { id = 'bad id', values = { 1 } }, { id = 'novalues' }, { id = 'nonumbers', values = { '1' } },\n"
                              "    { id = 'tie', values = { 1, 2 } },\n"
                              "    'the end of the list', { id = 'after', values = { 1 } },\n"
                              "  },\n"
                              "}\n");
    env.engine("warm_post.glsl", post_text);
    tt::run_result r = build(lua);
    ASSERT_EQ(r.status, 0) << r.err;
    read_build b = read_spv(env.folder() + "/warm.spv");
    ASSERT_TRUE(b.whole);
    EXPECT_EQ(b.ids, (std::vector<std::string>{"gain", "tie"}));
    ASSERT_EQ(b.stages.size(), 2u);
    EXPECT_EQ(b.stages[0].stage, 0u);
    EXPECT_EQ(b.stages[0].hash, tw::twfx_hash(shade_lf));  // CR LF hashes as LF
    EXPECT_EQ(b.stages[1].stage, 1u);
    EXPECT_EQ(b.stages[1].hash, tw::twfx_hash(post_text));
    for (const auto &s : b.stages) EXPECT_EQ(s.first, 0x07230203u);

    uint32_t before = tarn_log_count();
    ASSERT_EQ(tarn_shaders_scan(), 1);
    const tarn_shader_def *d = tarn_shaders_get(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->shade_words, (int64_t)b.stages[0].words);
    EXPECT_EQ(d->post_words, (int64_t)b.stages[1].words);
    EXPECT_FALSE(tt::logged_since(before, "warm.spv"));

    // The text changed after the build: the build is stale and the engine says so.
    tt::write_file(env.folder() + "/warm_post.glsl", std::string(post_text) + " ");
    before = tarn_log_count();
    ASSERT_EQ(tarn_shaders_scan(), 1);
    EXPECT_EQ(tarn_shaders_get(0)->post_spv, nullptr);
    EXPECT_EQ(tarn_shaders_get(0)->shade_spv, nullptr);
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + env.folder() +
                                          "/warm.spv is not warm.lua's build: run tools/vk_effect.py on it")
                                             .c_str()));
}

// Every form of the Lua subset, each file's texts and parameters as Lua itself reads them: the
// scan accepts every build.
TEST(VkEffect, LuaFormsAreReadAsLuaReadsThem) {
    if (!have_glslc()) GTEST_SKIP() << "no glslc";
    effect_env env;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"escapes", "return { screen = \"vec3 fx_screen(vec2 uv) {\\treturn\\x20fx_src(uv);\\z\n"
                    "      } // \\u{7e}\\126\\65\\\n// \\\"\\'\\\\ end\" }"},
        {"single", "return { screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv) * 0.5; } // \"\\'' }"},
        {"long", "return { screen = [==[\nvec3 fx_screen(vec2 uv) { return fx_src(uv).bgr; } // ]] ]=]\r\n]==] }"},
        {"locals", "--[[ a block\ncomment ]] local text = [[vec3 fx_screen(vec2 uv) { return vec3(fx_k); }]]\n"
                   "local k, unused = { id = 'k', values = { 0x10, 1e1, .5, -2, 3.0, 0x1p4 }, default = -1 }\n"
                   "--[=[ ]] ]=] local t = { [\"screen\"] = text; params = { k; [2] = 'x' } }\n"
                   "return t;"},
        {"scene", "return { shade = [[vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) { return tex; }]], "
                  "post = 'vec3 fx_post(vec2 uv) { return vec3(fx_a + fx_b); }', name = nil, flag = true,\n"
                  "  params = { { id = 'a', values = { 1, 2 }, labels = { false, 'TWO' } }, { id = 'b', values = { 3 } } } }"},
    };
    for (const auto &[stem, text] : files) {
        tt::run_result r = build(env.engine(stem + ".lua", text));
        EXPECT_EQ(r.status, 0) << stem << ": " << r.err;
    }
    uint32_t before = tarn_log_count();
    ASSERT_EQ(tarn_shaders_scan(), (int)files.size());
    for (const auto &f : files) {
        const tarn_shader_def *d = tarn_shaders_get(tarn_shaders_find(f.first.c_str()));
        ASSERT_NE(d, nullptr) << f.first;
        EXPECT_GT(d->shade_words + d->post_words + d->screen_words, 0) << f.first;
        EXPECT_EQ(!d->shade, !d->shade_spv) << f.first;
        EXPECT_EQ(!d->post, !d->post_spv) << f.first;
        EXPECT_EQ(!d->screen, !d->screen_spv) << f.first;
    }
    EXPECT_FALSE(tt::logged_since(before, "'s build"));
    const tarn_shader_def *k = tarn_shaders_get(tarn_shaders_find("locals"));
    ASSERT_EQ(k->param_count, 1);
    EXPECT_EQ(k->params[0].count, 6);
    EXPECT_STREQ(k->screen, "vec3 fx_screen(vec2 uv) { return vec3(fx_k); }");
}

TEST(VkEffect, RefusesWhatItDoesNotRead) {
    effect_env env;
    struct refusal {
        const char *lua, *message;
    } cases[] = {
        {"return { screen = 'a' .. 'b' }", "unexpected symbol '.'"},
        {"print('x') return { screen = 'x' }", "an effect file is locals and a return of its table"},
        {"return setmetatable({ screen = 'x' }, {})", "'setmetatable' is not a value an effect file may hold"},
        {"x = 1 return { screen = 'x' }", "an effect file is locals and a return of its table"},
        {"return { screen = 'open }", "line 1: unfinished string"},
        {"return { screen = [[open }", "unfinished long string or comment"},
        {"return { screen = 'x\\q' }", "invalid escape sequence"},
        {"return { screen = 'x' } return {}", "nothing may follow the return"},
        {"return { screen = 'x', [nil] = 1 }", "a table key is nil or NaN"},
        {"return { screen = 'x', n = 12abc }", "malformed number near '12abc'"},
        {"\n\nreturn { screen = 'x', 1 2 }", "line 3: '}' expected"},
        {"return 'text'", "does not return a table"},
        {"return {}", "no stage (shade, post or screen)"},
        {"return { post = 'x', screen = 'y' }", "a screen shader has the screen stage alone"},
        {"return { screen_file = '../x.glsl' }", "no stage (shade, post or screen)"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.lua);
        std::string lua = env.engine("bad.lua", c.lua);
        tt::run_result r = build(lua);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vk_effect: " + lua + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(tt::file_exists(env.folder() + "/bad.spv"));
    }
    if (!have_glslc()) return;
    // A stage that does not compile leaves the earlier build as it was and says why.
    std::string lua = env.engine("bad.lua", "return { screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv); }' }");
    ASSERT_EQ(build(lua).status, 0);
    std::vector<uint8_t> old = tt::read_file(env.folder() + "/bad.spv");
    env.engine("bad.lua", "return { screen = 'vec3 fx_screen(vec2 uv) { return nothing; }' }");
    tt::run_result r = build(lua);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the screen stage does not compile"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing"), std::string::npos) << r.err;
    EXPECT_EQ(tt::read_file(env.folder() + "/bad.spv"), old);
}

// The tool is shipped without the engine's sources, so it carries its own copy of the scene
// fragment text that it wraps the shade stage in: the copy must be the engine's text.
TEST(VkEffect, ToolsSceneTextIsTheEngines) {
    std::string script = tt::read_text(tool());
    const std::string open = "SCENE_FRAG = r\"\"\"";
    size_t at = script.find(open);
    ASSERT_NE(at, std::string::npos);
    at += open.size();
    size_t end = script.find("\"\"\"", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(script.substr(at, end - at), tarn_scene_frag_330);
}

int channel(uint32_t p, int shift) { return (int)(p >> shift) & 0xff; }

// The built post and screen stages under Vulkan, chosen and fed through the effect sync: the
// picture against the software picture, the parameters and the time; a build whose stage is
// four words long is refused by the back end with the sync's message.
TEST(VkEffect, BuiltStagesRunUnderVulkan) {
    if (!have_glslc()) GTEST_SKIP() << "no glslc";
    effect_env env;
    ASSERT_EQ(build(env.engine("same.lua", "return { post = 'vec3 fx_post(vec2 uv) { return fx_src(uv); }' }"))
                  .status,
              0);
    ASSERT_EQ(build(env.engine("swap.lua", "return { screen = [[vec3 fx_screen(vec2 uv) { vec3 c = fx_src(uv); "
                                        "return vec3(c.b, uv.y, c.r); }]] }"))
                  .status,
              0);
    ASSERT_EQ(build(env.engine("flat.lua", "return { post = 'vec3 fx_post(vec2 uv) { return vec3(fx_gain, fx_time / "
                                        "64.0, fx_src_size.x / 1280.0); }',\n"
                                        "  params = { { id = 'gain', values = { 0.25, 0.5 }, default = 0.5 } } }"))
                  .status,
              0);
    const std::string four_text = "vec3 fx_post(vec2 uv) { return vec3(1.0); }";
    env.engine("four.lua", "return { post = '" + four_text + "' }");
    tw::bytes four = tw::twfx_file({}, {{1, tw::twfx_hash(four_text), {0x07230203u, 0x00010600u, 0, 0}}});
    ASSERT_TRUE(tt::write_file(env.folder() + "/four.spv", four));
    ASSERT_EQ(tarn_shaders_scan(), 4);

    tarn_vk *vk = tarn_vk_create((void *)tt::vk_loader(), nullptr, 0, 320, 240, nullptr, 0);
    ASSERT_NE(vk, nullptr);
    tarn_gfx *g = tarn_gfx_create(320, 240);
    tarn_gfx_attach_vk(g, vk);
    tw::gfx_grid_run(g, 1);
    std::vector<uint32_t> soft = tw::gfx_grid_software(), got(320 * 240);
    auto shown = [&](double seconds) {
        tarn_shaders_sync(nullptr, vk, seconds);
        return tarn_vk_present_read(vk, 320, 240, 0, 0, 0, 320, 240, got.data()) == 1;
    };

    // The frame's own colours, upright.
    tarn_shaders_choose(tarn_shaders_find("same"));
    ASSERT_TRUE(shown(0));
    EXPECT_EQ(tarn_vk_effect_on(vk), 1);
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); i++) {
        bool off = (got[i] & 0xffffff) != (soft[i] & 0xffffff);
        if (off && differ < 5) ADD_FAILURE() << i % 320 << "," << i / 320 << ": " << std::hex << got[i] << " from " << soft[i];
        differ += off;
    }
    EXPECT_EQ(differ, 0u);

    // Parameter and time: gain 0.5 by default, then 0.25; the frame's width in the blue.
    tarn_shaders_choose(tarn_shaders_find("flat"));
    ASSERT_TRUE(shown(32.0));
    EXPECT_NEAR(channel(got[1000], 16), 128, 1);
    EXPECT_NEAR(channel(got[1000], 8), 128, 1);
    EXPECT_NEAR(channel(got[1000], 0), 64, 1);
    tarn_shaders_set_param_of(0, 0, 0);
    ASSERT_TRUE(shown(16.0));
    EXPECT_NEAR(channel(got[1000], 16), 64, 1);
    EXPECT_NEAR(channel(got[1000], 8), 64, 1);
    tarn_shaders_choose_off(0);

    // The screen stage: red and blue exchanged, uv.y running down the picture.
    tarn_shaders_choose(tarn_shaders_find("swap"));
    ASSERT_TRUE(shown(0));
    EXPECT_EQ(tarn_vk_screen_effect_on(vk), 1);
    differ = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            uint32_t s = soft[(size_t)y * 320 + x], p = got[(size_t)y * 320 + x];
            int green = (int)std::lround((y + 0.5) / 240.0 * 255.0);
            bool off = channel(p, 16) != channel(s, 0) || channel(p, 0) != channel(s, 16) ||
                       std::abs(channel(p, 8) - green) > 1;
            if (off && differ < 5) ADD_FAILURE() << x << "," << y << ": " << std::hex << p << " from " << s;
            differ += off;
        }
    EXPECT_EQ(differ, 0u);
    tarn_shaders_choose_off(1);

    uint32_t before = tarn_log_count();
    tarn_shaders_choose(tarn_shaders_find("four"));
    ASSERT_TRUE(shown(0));
    EXPECT_TRUE(tt::logged_since(before, "shaders: four: the post stage is not SPIR-V"));
    EXPECT_EQ(tarn_shaders_current_of(0), -1);
    EXPECT_EQ(tarn_vk_effect_on(vk), 0);

    tarn_shaders_forget_backend();
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

// The shade stage under Vulkan recolours the scene's fragments alone, with the parameters and
// the time, and marks them for the post stage's fx_scene: the OpenGL back end's pictures.
TEST(VkEffect, ShadeStageRecoloursTheSceneUnderVulkan) {
    if (!have_glslc()) GTEST_SKIP() << "no glslc";
    effect_env env;
    ASSERT_EQ(build(env.engine("gain.lua", "return { shade = 'vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) { return c * "
                                           "fx_gain + vec3(fx_time, 0.0, 0.0); }',\n"
                                           "  params = { { id = 'gain', values = { 0.5, 0.25 } } } }"))
                  .status,
              0);
    ASSERT_EQ(build(env.engine("marked.lua", "return { shade = 'vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) { return c; }',"
                                             " post = 'vec3 fx_post(vec2 uv) { return fx_src(uv) * fx_scene(uv); }' }"))
                  .status,
              0);
    ASSERT_EQ(tarn_shaders_scan(), 2);
    tarn_vk *vk = tarn_vk_create((void *)tt::vk_loader(), nullptr, 0, 64, 32, nullptr, 0);
    ASSERT_NE(vk, nullptr);
    tarn_gfx *g = tarn_gfx_create(64, 32);
    tarn_gfx_attach_vk(g, vk);
    std::vector<uint32_t> got(64 * 32);
    auto shown = [&](double seconds) {
        tarn_shaders_sync(nullptr, vk, seconds);
        tw::gfx_scene_and_plain(g);
        return tarn_vk_present_read(vk, 64, 32, 0, 0, 0, 64, 32, got.data()) == 1;
    };
    ASSERT_TRUE(shown(0));
    EXPECT_EQ(got[5] & 0xffffff, 0x604020u) << std::hex << got[5];
    EXPECT_EQ(got[40] & 0xffffff, 0x2040a0u) << std::hex << got[40];
    tarn_shaders_choose(tarn_shaders_find("gain"));
    ASSERT_TRUE(shown(0));
    EXPECT_EQ(tarn_vk_effect_on(vk), 1);
    EXPECT_EQ(got[5] & 0xffffff, 0x302010u) << std::hex << got[5];
    EXPECT_EQ(got[40] & 0xffffff, 0x2040a0u) << std::hex << got[40];
    tarn_shaders_set_param_of(0, 0, 1);
    ASSERT_TRUE(shown(16.0));
    EXPECT_EQ(got[5] & 0xffffff, 0x281008u) << std::hex << got[5];
    EXPECT_EQ(got[40] & 0xffffff, 0x2040a0u) << std::hex << got[40];
    // With a shade stage only the scene counts as scene for the post stage.
    tarn_shaders_choose(tarn_shaders_find("marked"));
    ASSERT_TRUE(shown(0));
    EXPECT_EQ(got[5] & 0xffffff, 0x604020u) << std::hex << got[5];
    EXPECT_EQ(got[40] & 0xffffff, 0u) << std::hex << got[40];
    // Off again: the built-in stages draw as before.
    tarn_shaders_choose_off(0);
    ASSERT_TRUE(shown(0));
    EXPECT_EQ(tarn_vk_effect_on(vk), 0);
    EXPECT_EQ(got[5] & 0xffffff, 0x604020u) << std::hex << got[5];
    EXPECT_EQ(got[40] & 0xffffff, 0x2040a0u) << std::hex << got[40];
    tarn_shaders_forget_backend();
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

TEST(VkEffect, StagesPassUnderTheValidationLayers) {
    if (!have_glslc()) GTEST_SKIP() << "no glslc";
    tt::vk_expect_validated("VkEffect.BuiltStages*:VkEffect.ShadeStage*");
}

}  // namespace
