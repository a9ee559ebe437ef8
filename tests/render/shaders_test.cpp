// ctest-labels: gpu window
// Shader effects: effect folders written by the test (the engine's and a mod's), their files'
// problems, the ".spv" builds, the choice file, the choice and parameter setters, the sync with
// the OpenGL back end on llvmpipe, and the Vulkan build running its tool without a shell.
#include "render/shaders.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "script/pages.h"
#include "script/mods.h"
#include "support/effect_env.h"
#include "support/gl_window.h"
#include "support/test_support.h"
#include "util/core.h"
#include "util/dirs.h"
#include "writers/gfx_scene.h"
#include "writers/twfx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The shade text multiplies the scene colour by fx_gain, the value of the parameter declared as
// gain in warm_lua. The scan test compares this text with what was loaded, and the OpenGL test
// reads its effect from a drawn pixel, so a change here has to be followed in both.
const char *const warm_shade = "vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) { return c * fx_gain; }";

// Builds a Lua definition with two usable parameters and three entries to be passed over: an id
// with a space, one without values and a plain string. Loaders are therefore expected to end up
// with param_count 2. The name is pasted between single quotes, so it must not hold one itself.
std::string warm_lua(const std::string &name) {
    return "return { name = '" + name +
           "', description = 'warmer', shade = [[" + warm_shade +
           "]],\n"
           "  params = { { id = 'gain', label = 'GAIN', values = { 0, 0.5, 1 }, labels = { 'OFF' }, default = 0.7 },\n"
           "             { id = 'tie', values = { 0, 0.5, 1 }, default = 0.75 },\n"
           "             { id = 'bad id', values = { 1 } }, { id = 'novalues' }, 'not a table' } }\n";
}

using tt::effect_env;

// Hashes a stage's text as a build file records it. The build test passes CR LF text here and
// expects a match with the same text under LF alone, so the hash has to come out equal for both.
uint32_t fnv_without_cr(const std::string &text) { return tw::twfx_hash(text); }

// A ".spv" build of an effect with the given parameter ids and (stage, text hash) entries of two
// words each.
std::string spv(const std::vector<std::string> &params, const std::vector<std::pair<uint32_t, uint32_t>> &stages) {
    // The first word is the SPIR-V magic number and the second the stage's own number, which is
    // why a loaded stage is expected to have two words and to begin with 0x07230203.
    std::vector<tw::twfx_stage> entries;
    for (auto [stage, hash] : stages) entries.push_back({stage, hash, {0x07230203u, stage}});
    tw::bytes b = tw::twfx_file(params, entries);
    return std::string(b.begin(), b.end());
}

// Nine definition-like files go in and two definitions come out: warm, given by both folders,
// counts once, glow is good, and the others are dropped one by one without stopping the scan.
TEST(Shaders, ScanReadsEachFolderAndLogsEachFilesProblem) {
    effect_env env;
    env.engine("warm.lua", warm_lua("WARM"));
    // This definition takes its stage from a separate file in the same folder and gives no name,
    // so its id, the file name without the ending, is expected as the name.
    env.engine("glow.lua", "return { screen_file = 'glow.glsl', params = {} }");
    env.engine("glow.glsl", "vec3 fx_screen(vec2 uv) { return fx_src(uv); }");
    env.engine("broken.lua", "return {");
    env.engine("number.lua", "return 7");
    env.engine("both.lua", "return { shade = 'x', screen = 'y' }");
    // A path that climbs out with ".." is not followed, although the file it points at exists. The
    // definition is then left without any stage, and that is the problem logged.
    env.engine("dots.lua", "return { post_file = '../warm.lua' }");
    // The ending is not ".lua", so this file must not count as a definition.
    env.engine("short.lu", "return {}");
    env.mod("warm.lua", warm_lua("MOD WARM"));
    // Taken just before the scan, so that the checks below find only messages this scan has
    // logged.
    uint32_t before = tarn_log_count();
    ASSERT_EQ(tarn_shaders_scan(), 2);
    // Sorted: glow, warm; the mod's warm replaces the engine's in its place.
    EXPECT_EQ(tarn_shaders_find("glow"), 0);
    EXPECT_EQ(tarn_shaders_find("warm"), 1);
    EXPECT_EQ(tarn_shaders_find(nullptr), -1);
    const tarn_shader_def *warm = tarn_shaders_get(1);
    ASSERT_NE(warm, nullptr);
    EXPECT_STREQ(warm->name, "MOD WARM");
    EXPECT_STREQ(warm->description, "warmer");
    EXPECT_STREQ(warm->shade, warm_shade);
    EXPECT_EQ(warm->screen, nullptr);
    ASSERT_EQ(warm->param_count, 2);
    EXPECT_STREQ(warm->params[0].label, "GAIN");
    // For the values 0, 0.5 and 1, the default 0.7 is 0.2 away from 0.5 and 0.3 away from 1, which
    // gives index 1.
    EXPECT_EQ(warm->params[0].default_index, 1);  // 0.7 is nearest 0.5
    EXPECT_EQ(warm->params[1].default_index, 1);  // 0.75: the tie goes to the earlier
    EXPECT_STREQ(warm->params[0].value_labels[0], "OFF");
    // The labels list has one entry for three values; a value without a label shows its number
    // instead. In the same way a parameter without a label shows its id, as "tie" does below.
    EXPECT_STREQ(warm->params[0].value_labels[1], "0.5");
    EXPECT_STREQ(warm->params[1].label, "tie");
    const tarn_shader_def *glow = tarn_shaders_get(0);
    ASSERT_NE(glow, nullptr);
    EXPECT_STREQ(glow->name, "glow");
    EXPECT_STREQ(glow->screen, "vec3 fx_screen(vec2 uv) { return fx_src(uv); }");
    EXPECT_EQ(tarn_shaders_get(2), nullptr);
    std::string dir = env.scripts / "shaders", mdir = env.mods / "m/shaders";
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + dir + "/broken.lua: ").c_str()));
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + dir + "/number.lua: does not return a table").c_str()));
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + dir + "/both.lua: a screen shader has the screen stage alone").c_str()));
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + dir + "/dots.lua: no stage (shade, post or screen)").c_str()));
    // Parameters are numbered from 1 in the file's order, rejected ones included: gain is 1, tie
    // 2, 'bad id' 3 and 'novalues' 4.
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + mdir + "/warm.lua: parameter 3 needs an id").c_str()));
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + mdir + "/warm.lua: parameter 4 needs an id").c_str()));
}

TEST(Shaders, FolderListingIsSortedBeforeTheFirst48AreTaken) {
    effect_env env;
    // 48 files without a stage sort before the two good ones: none of those two loads.
    for (int i = 0; i < 48; i++) env.engine("a" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".lua", "return {}");
    env.engine("z1.lua", "return { screen = 'x' }");
    env.engine("z0.lua", "return { screen = 'x' }");
    // The limit applies to files and not to usable definitions. If the files without a stage were
    // left out of the count, z0 and z1 would both load and this would be 2.
    EXPECT_EQ(tarn_shaders_scan(), 0);
    // 30 good files: 24 definitions at most, the first 24 by name.
    effect_env many;
    for (int i = 0; i < 30; i++) many.engine("e" + std::to_string(100 + i) + ".lua", "return { screen = 'x' }");
    EXPECT_EQ(tarn_shaders_scan(), 24);
    // The ids run from e100 to e129, all of one length, so text order is number order. The first
    // 24 are e100 to e123, which puts e123 at index 23 and leaves e124 out.
    EXPECT_EQ(tarn_shaders_find("e123"), 23);
    EXPECT_EQ(tarn_shaders_find("e124"), -1);
}

// A build is taken only when it agrees with its definition. A refused or absent build does not
// cost the effect itself, so all four definitions still load, three of them without SPIR-V words.
TEST(Shaders, SpirvBuildsAreCheckedAgainstTheirTexts) {
    effect_env env;
    const std::string crlf = "vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) {\r\n  return c;\r\n}\r\n";
    const std::string lf = "vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) {\n  return c;\n}\n";
    env.engine("good.lua", "return { shade = [[" + lf + "]], params = { { id = 'k', values = { 1 } } } }");
    // The hash comes from the CR LF text while the definition holds the LF one. The parameter id
    // "k" is listed in both files.
    env.engine("good.spv", spv({"k"}, {{0, fnv_without_cr(crlf)}}));
    env.engine("stale.lua", "return { shade = [[" + lf + "]] }");
    // One more than the right hash stands for a build made from another text.
    env.engine("stale.spv", spv({}, {{0, fnv_without_cr(lf) + 1}}));
    env.engine("short.lua", "return { shade = 'a', post = 'b' }");
    // The build's shade entry is right, yet the build is refused as a whole: below, shade_spv is
    // expected to be null for this effect too.
    env.engine("short.spv", spv({}, {{0, fnv_without_cr("a")}}));  // the post stage has no words
    env.engine("none.lua", "return { screen = 'x' }");
    uint32_t before = tarn_log_count();
    ASSERT_EQ(tarn_shaders_scan(), 4);
    const tarn_shader_def *good = tarn_shaders_get(tarn_shaders_find("good"));
    ASSERT_NE(good, nullptr);
    ASSERT_EQ(good->shade_words, 2);
    EXPECT_EQ(good->shade_spv[0], 0x07230203u);
    for (const char *id : {"stale", "short", "none"}) {
        const tarn_shader_def *d = tarn_shaders_get(tarn_shaders_find(id));
        ASSERT_NE(d, nullptr) << id;
        EXPECT_EQ(d->shade_spv, nullptr) << id;
        EXPECT_EQ(d->shade_words + d->post_words + d->screen_words, 0) << id;
    }
    std::string dir = env.scripts / "shaders";
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + dir + "/stale.spv is not stale.lua's build").c_str()));
    EXPECT_TRUE(tt::logged_since(before, ("shaders: " + dir + "/short.spv is not short.lua's build").c_str()));
    // Having no build is an ordinary state and logs nothing, unlike a build that does not match.
    EXPECT_FALSE(tt::logged_since(before, "none.spv"));
    EXPECT_FALSE(tt::logged_since(before, "good.spv"));
}

TEST(Shaders, ChoiceFileAndSetters) {
    effect_env env;
    env.engine("warm.lua", warm_lua("WARM"));
    env.engine("glow.lua", "return { screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv); }' }");
    // A param line before its effect's counts for nothing; "screen" naming a scene effect
    // chooses it as the scene effect.
    ASSERT_TRUE(tt::write_file(tarn_config_path("shaders.txt"),
                               "param warm gain 0\nscreen warm\nparam warm tie 1\nscreen glow\neffect nobody\n"));
    ASSERT_EQ(tarn_shaders_scan(), 2);
    int warm = tarn_shaders_find("warm"), glow = tarn_shaders_find("glow");
    EXPECT_EQ(tarn_shaders_current_of(0), warm);
    EXPECT_EQ(tarn_shaders_current_of(1), glow);
    EXPECT_EQ(tarn_shaders_current_of(2), -1);
    // The file's gain line comes before warm is chosen and is dropped, so index 1 (0.5) remains
    // instead of index 0.
    EXPECT_EQ(tarn_shaders_param_of(0, 0), 1);  // the default
    // The file stores values, not indices: "tie 1" means the value 1, which is index 2 of 0, 0.5
    // and 1. The last line, "effect nobody", names no known effect and leaves warm chosen.
    EXPECT_EQ(tarn_shaders_param_of(0, 1), 2);  // from the file
    // Value indices wrap with the sign of the dividend made positive.
    const struct {
        int given, stored;
    } wraps[] = {{-1, 2}, {3, 0}, {7, 1}};
    for (auto w : wraps) {
        // With three values, -1 % 3 is -1 in C++ and adding 3 gives 2; 3 wraps to 0 and 7 to 1.
        // The last case has to leave index 1 stored, because the fold check below starts from it.
        tarn_shaders_set_param_of(0, 0, w.given);
        EXPECT_EQ(tarn_shaders_param_of(0, 0), w.stored) << w.given;
    }
    // The fold stands for the current choice and parameter values: it must stay equal when a
    // setter changes nothing and differ once a value really changes.
    uint32_t fold = tarn_shaders_fold(1);
    tarn_shaders_set_param_of(0, 0, 4);  // 1 again: no change
    EXPECT_EQ(tarn_shaders_fold(1), fold);
    tarn_shaders_set_param_of(0, 1, 0);
    EXPECT_NE(tarn_shaders_fold(1), fold);
    // The setters have already rewritten the file without a separate save. Indices go out as their
    // values, gain 1 as 0.5, and the ignored lines of the earlier file are gone.
    EXPECT_EQ(tt::read_text(tarn_config_path("shaders.txt")),
              "# shader effects (EXTRA > SHADERS): the scene shader, the screen shader\n"
              "effect warm\nparam warm gain 0.5\nparam warm tie 0\nscreen glow\n");
    // Choosing nothing turns the scene effect off and leaves the screen effect.
    tarn_shaders_choose(-1);
    EXPECT_EQ(tarn_shaders_current_of(0), -1);
    EXPECT_EQ(tarn_shaders_param_of(0, 1), 0);
    EXPECT_EQ(tarn_shaders_current_of(1), glow);
    tarn_shaders_choose_off(1);
    EXPECT_EQ(tarn_shaders_current_of(1), -1);
    EXPECT_EQ(tt::read_text(tarn_config_path("shaders.txt")),
              "# shader effects (EXTRA > SHADERS): the scene shader, the screen shader\n");
    // A file that cannot be replaced (a folder in its place) is logged; the choice holds.
    remove(tarn_config_path("shaders.txt"));
    // Makes a folder at the file's own path, so that putting a finished file in its place fails.
    ASSERT_TRUE(tarn_make_dirs(tarn_config_path("shaders.txt")));
    uint32_t before = tarn_log_count();
    tarn_shaders_choose(warm);
    EXPECT_EQ(tarn_shaders_current_of(0), warm);
    EXPECT_TRUE(tt::logged_since(before, "shaders.txt could not be written"));
    // The failed write must clean up after itself as well as report the problem.
    EXPECT_TRUE(tt::temporaries_of(tarn_config_path("shaders.txt")).empty());
    rmdir(tarn_config_path("shaders.txt"));
}

// The colour of a scene quad of 0x604020 drawn through the back end without the console's steps.
uint32_t scene_colour(tarn_gl *gl) {
    tarn_gfx *g = tarn_gfx_create(16, 16);
    tarn_gfx_attach_gl(g, gl);
    tarn_gfx_set_view(g, 16, 16);
    // With the console's colour steps off, the pixel can be compared exactly with the quad's
    // colour times the gain.
    tarn_gfx_set_ps1_colour(g, 0);
    tarn_gfx_begin(g, 0);
    tarn_gfx_set_scene(g, 1);
    tarn_poly p = tw::gfx_quad(0, 0, 16, 16, 0x604020, 10);
    tarn_gfx_submit(g, &p);
    tarn_gfx_end(g);
    // Reads row 8, column 8, the middle of the 16 by 16 picture and well inside the quad, and
    // masks off the top byte so that only the colour is compared.
    uint32_t c = tarn_gfx_pixels(g)[8 * 16 + 8] & 0xffffff;
    // The back end belongs to the caller, who goes on using it, so it is detached before the
    // drawing object is destroyed.
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    return c;
}

TEST(Shaders, SyncAppliesTheChoiceToTheOpenGlBackEnd) {
    effect_env env;
    env.engine("warm.lua", warm_lua("WARM"));
    // The Lua is valid and the scan accepts it. The error is an undeclared name in the GLSL, which
    // shows up only when the sync compiles the shader.
    env.engine("bad.lua", "return { screen = 'vec3 fx_screen(vec2 uv) { return nothing; }' }");
    ASSERT_EQ(tarn_shaders_scan(), 2);
    {
        tt::gl_window win(nullptr);
        ASSERT_TRUE(win.open);
        tarn_gl *gl = tt::make_gl(64, 64);
        ASSERT_NE(gl, nullptr);
        tarn_shaders_forget_backend();
        tarn_shaders_sync(gl, nullptr, 1.0);
        EXPECT_EQ(tarn_shaders_available(), 1);
        EXPECT_EQ(tarn_gl_effect_on(gl), 0);
        tarn_shaders_choose(tarn_shaders_find("warm"));
        // The two effects are of different kinds, so this choice fills the screen slot and leaves
        // warm in the scene slot.
        tarn_shaders_choose(tarn_shaders_find("bad"));
        // The "on" message is looked for on standard output and the compile failure in the log, so
        // both are collected around this one sync.
        testing::internal::CaptureStdout();
        uint32_t before = tarn_log_count();
        tarn_shaders_sync(gl, nullptr, 2.0);
        std::string out = testing::internal::GetCapturedStdout();
        // The screen effect's failure turns its row off and leaves the scene effect running.
        EXPECT_EQ(tarn_gl_effect_on(gl), 1);
        EXPECT_EQ(tarn_gl_screen_effect_on(gl), 0);
        EXPECT_NE(out.find("shaders: warm on (scene shader)"), std::string::npos) << out;
        EXPECT_TRUE(tt::logged_since(before, "shaders: bad: shader compile: "));
        EXPECT_EQ(tarn_shaders_current_of(1), -1);
        EXPECT_EQ(tarn_shaders_runs(tarn_shaders_find("warm")), 1);
        // The picture follows the effect's gain: its default 0.5, then 1 through the sync.
        EXPECT_EQ(scene_colour(gl), 0x302010u);
        // Index 2 is the value 1, which leaves 0x604020 as it is. At 0.5 the channels 0x60, 0x40
        // and 0x20 halved exactly to 0x30, 0x20 and 0x10. The new value is expected in the picture
        // after the next sync.
        tarn_shaders_set_param_of(0, 0, 2);
        tarn_shaders_sync(gl, nullptr, 4.0);
        EXPECT_EQ(tarn_gl_effect_on(gl), 1);
        EXPECT_EQ(scene_colour(gl), 0x604020u);
        tarn_shaders_choose_off(0);
        tarn_shaders_sync(gl, nullptr, 3.0);
        EXPECT_EQ(tarn_gl_effect_on(gl), 0);
        // Destroyed inside the block, while the window and its context still exist; the window
        // goes at the closing brace, before the ES 2.0 one opens.
        tarn_gl_destroy(gl);
    }
    // On ES 2.0 nothing is available and nothing is applied.
    tt::gl_window win("2");
    ASSERT_TRUE(win.open);
    tarn_gl *gl = tt::make_gl(64, 64);
    ASSERT_NE(gl, nullptr);
    // An effect can still be chosen where it cannot run; it just does not count as running.
    tarn_shaders_choose(tarn_shaders_find("warm"));
    tarn_shaders_sync(gl, nullptr, 1.0);
    EXPECT_EQ(tarn_shaders_available(), 0);
    EXPECT_EQ(tarn_shaders_runs(tarn_shaders_find("warm")), 0);
    EXPECT_EQ(tarn_gl_effect_on(gl), 0);
    tarn_gl_destroy(gl);
    tarn_shaders_sync(nullptr, nullptr, 1.0);
    EXPECT_EQ(tarn_shaders_available(), 0);
}

// The "shaders" page: a note while effects cannot run, then per kind a heading, the off choice and
// the effects, the chosen one marked, then the chosen scene effect's parameters.
TEST(Shaders, PageRowsListTheEffectsAndTheChosenParameters) {
    effect_env env;
    env.engine("warm.lua", warm_lua("WARM"));
    env.engine("edge.lua", "return { name = 'EDGE', screen = 'vec3 fx_screen(vec2 uv) { return vec3(uv, 0.0); }' }");
    ASSERT_EQ(tarn_shaders_scan(), 2);
    int warm = tarn_shaders_find("warm"), edge = tarn_shaders_find("edge");
    static tarn_page_row rows[TARN_PAGE_ROWS];
    char title[16] = "";
    tarn_shaders_sync(nullptr, nullptr, 1.0);
    int n = tarn_shaders_page_rows(rows, TARN_PAGE_ROWS, title, sizeof title);
    EXPECT_STREQ(title, "SHADERS");
    // The note is one row, SCENE with OFF and WARM makes three, and SCREEN with OFF and EDGE three
    // more. No scene effect is chosen, so no parameter rows follow.
    ASSERT_EQ(n, 7);
    EXPECT_EQ(rows[0].kind, TARN_PAGE_HEADING);
    EXPECT_STREQ(rows[0].label, "NEEDS THE OPENGL OR VULKAN RENDERER");
    {
        tt::gl_window win(nullptr);
        ASSERT_TRUE(win.open);
        tarn_gl *gl = tt::make_gl(64, 64);
        ASSERT_NE(gl, nullptr);
        tarn_shaders_forget_backend();
        tarn_shaders_choose(warm);
        tarn_shaders_sync(gl, nullptr, 1.0);
        ASSERT_EQ(tarn_shaders_available(), 1);
        n = tarn_shaders_page_rows(rows, TARN_PAGE_ROWS, title, sizeof title);
        const tarn_shader_def *d = tarn_shaders_get(warm);
        ASSERT_GT(d->param_count, 0);
        // The note is gone but the chosen effect's heading has come in, so the fixed part is again
        // 7 rows: 3 + 3 + 1. Warm's two usable parameters bring it to 9.
        ASSERT_EQ(n, 7 + d->param_count);
        struct shown {
            int kind;
            const char *label, *action;
            int marked;
        };
        // The action carries the definition's index. Sorted by id, edge is 0 and warm is 1, so the
        // rows are expected to hold "shader_0" and "shader_1".
        const std::string warm_action = "shader_" + std::to_string(warm), edge_action = "shader_" + std::to_string(edge);
        const shown want[] = {{TARN_PAGE_HEADING, "SCENE", "", 0},        {TARN_PAGE_ACTION, "OFF", "shader_off", 0},
                              {TARN_PAGE_ACTION, "WARM", warm_action.c_str(), 1}, {TARN_PAGE_HEADING, "SCREEN", "", 0},
                              {TARN_PAGE_ACTION, "OFF", "shader_soff", 1},  {TARN_PAGE_ACTION, "EDGE", edge_action.c_str(), 0},
                              {TARN_PAGE_HEADING, "WARM", "", 0}};
        for (int i = 0; i < 7; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows[i].kind, want[i].kind);
            EXPECT_STREQ(rows[i].label, want[i].label);
            EXPECT_STREQ(rows[i].action, want[i].action);
            EXPECT_EQ(rows[i].marked, want[i].marked);
            EXPECT_EQ(rows[i].radio, rows[i].kind == TARN_PAGE_ACTION);
            EXPECT_EQ(rows[i].option_index, -1);
        }
        // Both off rows have the label "OFF"; their text is what tells the two kinds apart.
        EXPECT_STREQ(rows[1].text, "SCENE OFF");
        EXPECT_STREQ(rows[4].text, "SCREEN OFF");
        for (int p = 0; p < d->param_count; p++) {
            const tarn_page_row &r = rows[7 + p];
            SCOPED_TRACE(p);
            EXPECT_EQ(r.kind, TARN_PAGE_OPTION);
            EXPECT_STREQ(r.label, d->params[p].label);
            // The option's number is the parameter's place in the chosen effect, not an index over
            // all effects.
            EXPECT_EQ(std::string(r.option), "shader_p" + std::to_string(p));
            ASSERT_EQ(r.choice_count, d->params[p].count);
            for (int k = 0; k < r.choice_count; k++) EXPECT_STREQ(r.choices[k], d->params[p].value_labels[k]);
        }
        EXPECT_EQ(tarn_shaders_page_rows(rows, 3, nullptr, 0), 3);  // cut at the capacity
        tarn_gl_destroy(gl);
    }
    // The note on OpenGL ES 2.0 fits the row's label.
    tt::gl_window win("2");
    ASSERT_TRUE(win.open);
    tarn_gl *gl = tt::make_gl(64, 64);
    ASSERT_NE(gl, nullptr);
    tarn_shaders_sync(gl, nullptr, 1.0);
    tarn_shaders_page_rows(rows, TARN_PAGE_ROWS, title, sizeof title);
    EXPECT_STREQ(rows[0].label, "NEEDS OPENGL 3.3, ES 3.0 OR VULKAN");
    tarn_gl_destroy(gl);
    // The choice and the back end's state outlive a test's objects, so both are reset here for
    // whatever runs next in this process.
    tarn_shaders_sync(nullptr, nullptr, 1.0);
    tarn_shaders_choose_off(0);
}

// The report callback: user has to point to a vector of strings. The text is copied, so it need
// only last for the call.
void collect(void *user, int, const char *text) { ((std::vector<std::string> *)user)->push_back(text); }

TEST(Shaders, VulkanBuildRunsTheToolWithoutAShell) {
    // A folder whose path holds a quote, a dollar sign and a backquote: no shell reads it.
    tt::temp_dir root;
    std::string folder = root / "a \"b\" $HOME `x`";
    ASSERT_TRUE(tt::write_file(folder + "/shaders/fine.lua", "return { screen = 'x' }"));
    ASSERT_TRUE(tt::write_file(folder + "/shaders/fails.lua", "return { screen = 'x' }"));
    std::string tool = root / "tool.py";
    ASSERT_TRUE(tt::write_file(tool, "import sys\nopen(sys.argv[1] + '.seen', 'w').write(sys.argv[1])\n"
                                     "sys.exit(1 if sys.argv[1].endswith('fails.lua') else 0)\n"));
    std::vector<std::string> reports;
    // Returns how many effects were built: fine.lua counts, fails.lua does not and is reported
    // instead, without ending the run.
    EXPECT_EQ(tarn_shaders_build_vulkan(tool.c_str(), folder.c_str(), collect, &reports), 1);
    EXPECT_EQ(tt::read_text(folder + "/shaders/fine.lua.seen"), folder + "/shaders/fine.lua");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "shaders/fails.lua is not built for Vulkan (OpenGL alone): the tool failed (it needs python3 "
                          "and glslc)");
    reports.clear();
    // Without a tool the result is -1 and there is one report for the whole run, not one for each
    // effect.
    EXPECT_EQ(tarn_shaders_build_vulkan(nullptr, folder.c_str(), collect, &reports), -1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "the effects are not built for Vulkan (OpenGL alone): tools/vk_effect.py is not there");
    // The shaders folder lies one level further down, so the root itself has none; that is 0, not
    // the -1 of a missing tool.
    EXPECT_EQ(tarn_shaders_build_vulkan(tool.c_str(), root.path.c_str(), collect, &reports), 0);  // nothing to build
}

}  // namespace
