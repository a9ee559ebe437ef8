// ctest-labels: gpu window
// ctest-timeout: 300
// Shader effects on the OpenGL back end (3.3 core and ES 3.0 on llvmpipe): the shade stage inside
// the scene programs with its parameters and time, the post stage in place of the picture pass
// with fx_src and fx_scene on drawn and uploaded frames, the screen stage over the presented
// picture, and the setters' failures (ES 2.0, too many parameters, a text that does not compile).
#include "gfx/effects.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "gfx/gpu_frame.h"
#include "support/gl_window.h"
#include "writers/gfx_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t W = 64, H = 32;

// A frame of two quads: a scene one on the left (0x604020), a plain one on the right (0x2040a0),
// drawn without the console's colour steps so that channels come back exactly.
std::vector<uint32_t> draw_frame(tarn_gl *gl) {
    tarn_gfx *g = tarn_gfx_create(W, H);
    tarn_gfx_attach_gl(g, gl);
    tw::gfx_scene_and_plain(g);
    std::vector<uint32_t> out(tarn_gfx_pixels(g), tarn_gfx_pixels(g) + (size_t)W * H);
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    return out;
}

tarn_fx_glsl request(const char *shade, const char *post, const char *screen, int32_t params = 0) {
    tarn_fx_glsl r{};
    r.shade = shade;
    r.post = post;
    r.screen = screen;
    r.param_count = params;
    static const char *const ids[9] = {"gain", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (int i = 0; i < params && i < 8; i++) {
        r.param_ids[i] = ids[i];
        r.values[i] = 0.5f;
    }
    return r;
}

const char *const gain_shade =
    "vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) { return c * fx_gain + vec3(fx_time, 0.0, 0.0); }";
const char *const scene_only_post = "vec3 fx_post(vec2 uv) { return fx_src(uv) * fx_scene(uv); }";

TEST(GlEffects, ShadeStageRecoloursSceneFragmentsWithItsParametersAndTime) {
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(tt::gl_kinds[k].name);
        tt::gl_window win(tt::gl_kinds[k].gles);
        ASSERT_TRUE(win.open);
        tarn_gl *gl = tt::make_gl(W, H);
        ASSERT_NE(gl, nullptr);
        std::vector<uint32_t> before = draw_frame(gl);
        EXPECT_EQ(before[5] & 0xffffff, 0x604020u) << std::hex << before[5];
        EXPECT_EQ(before[40] & 0xffffff, 0x2040a0u) << std::hex << before[40];
        tarn_fx_glsl r = request(gain_shade, nullptr, nullptr, 1);
        char error[600] = "x";
        ASSERT_EQ(tarn_gl_set_effect(gl, &r, error, sizeof error), 1) << error;
        EXPECT_STREQ(error, "");
        EXPECT_EQ(tarn_gl_effect_on(gl), 1);
        EXPECT_EQ(tarn_gl_screen_effect_on(gl), 0);
        EXPECT_EQ(tarn_gl_mesh_capable(gl), 1);  // the shaded mesh programs were built too
        // Gain 0.5 halves the scene quad; the plain quad is left alone.
        std::vector<uint32_t> half = draw_frame(gl);
        EXPECT_EQ(half[5] & 0xffffff, 0x302010u) << std::hex << half[5];
        EXPECT_EQ(half[40] & 0xffffff, 0x2040a0u) << std::hex << half[40];
        // New values (more than the effect has: only its one is taken) and the time.
        const float values[2] = {0.25f, 4.0f};
        tarn_gl_set_effect_params(gl, values, 2);
        tarn_gl_set_time(gl, 16.0f);
        std::vector<uint32_t> quarter = draw_frame(gl);
        EXPECT_EQ(quarter[5] & 0xffffff, 0x281008u) << std::hex << quarter[5];
        // Off again: the plain programs draw as before.
        ASSERT_EQ(tarn_gl_set_effect(gl, nullptr, error, sizeof error), 1);
        EXPECT_EQ(tarn_gl_effect_on(gl), 0);
        EXPECT_EQ(draw_frame(gl), before);
        tarn_gl_destroy(gl);
    }
}

TEST(GlEffects, PostAndScreenStagesRunAtPresentation) {
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(tt::gl_kinds[k].name);
        tt::gl_window win(tt::gl_kinds[k].gles);
        ASSERT_TRUE(win.open);
        tt::gl_target window(128, 64);
        tarn_gl *gl = tt::make_gl(W, H);
        ASSERT_NE(gl, nullptr);
        tarn_gl_set_window_framebuffer(gl, window.fbo, 0);
        char error[600] = "";
        // The window shows the 64 x 32 frame at 2 x 2 a pixel. Scene pixels at (10, 10), others
        // at (100, 10).
        struct post_case {
            const char *what;
            tarn_fx_glsl r;
            uint32_t scene, plain;
        } cases[] = {
            {"no effect", request(nullptr, nullptr, nullptr), 0x604020, 0x2040a0},
            // Without a shade stage every fragment counts as scene.
            {"post alone", request(nullptr, scene_only_post, nullptr), 0x604020, 0x2040a0},
            {"shade and post", request("vec3 fx_shade(vec3 c, vec3 sh, vec3 tex) { return c; }", scene_only_post,
                                       nullptr),
             0x604020, 0x000000},
            {"post of the time and a parameter",
             request(nullptr, "vec3 fx_post(vec2 uv) { return vec3(fx_gain, fx_time / 64.0, 0.0); }", nullptr, 1),
             0x804000, 0x804000},
        };
        tarn_gl_set_time(gl, 16.0f);
        for (post_case &c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(tarn_gl_set_effect(gl, &c.r, error, sizeof error), 1) << error;
            draw_frame(gl);
            tarn_gl_present(gl, 128, 64, 0, 0, 0, 128, 64);
            EXPECT_EQ(window.at(10, 10) & 0xf0f0f0, c.scene & 0xf0f0f0) << std::hex << window.at(10, 10);
            EXPECT_EQ(window.at(100, 10) & 0xf0f0f0, c.plain & 0xf0f0f0) << std::hex << window.at(100, 10);
        }
        // An uploaded still: fx_scene is 1 and fx_src gives its true colours, upright.
        std::vector<uint32_t> still((size_t)W * H);
        for (int32_t y = 0; y < H; y++)
            for (int32_t x = 0; x < W; x++) still[(size_t)y * W + x] = y < H / 2 ? 0xffff0000u : 0xff0000ffu;
        tarn_fx_glsl post = request(nullptr, scene_only_post, nullptr);
        ASSERT_EQ(tarn_gl_set_effect(gl, &post, error, sizeof error), 1) << error;
        tarn_gl_upload_frame(gl, still.data(), W, H);
        tarn_gl_present(gl, 128, 64, 0, 0, 0, 128, 64);
        EXPECT_EQ(window.at(10, 5), 0xff0000u);
        EXPECT_EQ(window.at(10, 60), 0x0000ffu);
        ASSERT_EQ(tarn_gl_set_effect(gl, nullptr, error, sizeof error), 1);
        // The screen stage sees the presented picture upright (uv from the top left) and its
        // output lands in the picture rectangle: red and blue exchanged, green from uv.y.
        tarn_fx_glsl screen =
            request(nullptr, nullptr, "vec3 fx_screen(vec2 uv) { vec3 c = fx_src(uv); return vec3(c.b, uv.y, c.r); }");
        ASSERT_EQ(tarn_gl_set_screen_effect(gl, &screen, error, sizeof error), 1) << error;
        EXPECT_EQ(tarn_gl_screen_effect_on(gl), 1);
        tarn_gl_upload_frame(gl, still.data(), W, H);
        tarn_gl_present(gl, 128, 64, 0, 0, 32, 128, 32);
        EXPECT_EQ(window.at(10, 10), 0u);  // outside the picture rectangle
        EXPECT_EQ(window.at(10, 33) & 0xf0f0f0, 0x0000f0u) << std::hex << window.at(10, 33);
        EXPECT_EQ(window.at(10, 62) & 0xf000f0, 0xf00000u) << std::hex << window.at(10, 62);
        EXPECT_GE((window.at(10, 62) >> 8) & 255, 0xf0u);
        ASSERT_EQ(tarn_gl_set_screen_effect(gl, nullptr, error, sizeof error), 1);
        EXPECT_EQ(tarn_gl_screen_effect_on(gl), 0);
        tarn_gl_destroy(gl);
    }
}

TEST(GlEffects, SettersFailCleanly) {
    {
        tt::gl_window win(nullptr);
        ASSERT_TRUE(win.open);
        tarn_gl *gl = tt::make_gl(W, H);
        ASSERT_NE(gl, nullptr);
        char error[600] = "";
        tarn_fx_glsl good = request(gain_shade, nullptr, nullptr, 1);
        ASSERT_EQ(tarn_gl_set_effect(gl, &good, error, sizeof error), 1) << error;
        // Nine parameters: refused, and the effect that was on is gone.
        tarn_fx_glsl nine = request(gain_shade, nullptr, nullptr, 9);
        EXPECT_EQ(tarn_gl_set_effect(gl, &nine, error, sizeof error), 0);
        EXPECT_STREQ(error, "too many parameters");
        EXPECT_EQ(tarn_gl_effect_on(gl), 0);
        EXPECT_EQ(tarn_gl_base(gl)->effect_on, 0);
        // Texts that do not compile give the compiler's message.
        tarn_fx_glsl broken = request("vec3 fx_shade(vec3 c) { return oops; }", nullptr, nullptr);
        EXPECT_EQ(tarn_gl_set_effect(gl, &broken, error, sizeof error), 0);
        EXPECT_EQ(std::string(error).rfind("shader compile: ", 0), 0u) << error;
        EXPECT_EQ(tarn_gl_effect_on(gl), 0);
        tarn_fx_glsl broken_post = request(gain_shade, "vec3 fx_post(vec2 uv) { return 1; }", nullptr, 1);
        EXPECT_EQ(tarn_gl_set_effect(gl, &broken_post, error, sizeof error), 0);
        EXPECT_EQ(tarn_gl_effect_on(gl), 0);
        EXPECT_EQ(tarn_gl_base(gl)->effect_on, 0);
        tarn_fx_glsl broken_screen = request(nullptr, nullptr, "vec3 fx_screen(vec2 uv) { return uv; }");
        EXPECT_EQ(tarn_gl_set_screen_effect(gl, &broken_screen, error, sizeof error), 0);
        EXPECT_EQ(std::string(error).rfind("shader compile: ", 0), 0u) << error;
        EXPECT_EQ(tarn_gl_screen_effect_on(gl), 0);
        // A request with no stage of the kind succeeds with no effect; without an error buffer
        // the setters still work.
        tarn_fx_glsl none = request(nullptr, nullptr, nullptr);
        EXPECT_EQ(tarn_gl_set_effect(gl, &none, nullptr, 0), 1);
        EXPECT_EQ(tarn_gl_set_screen_effect(gl, &good, nullptr, 0), 1);
        EXPECT_EQ(tarn_gl_screen_effect_on(gl), 0);
        tarn_gl_destroy(gl);
    }
    tt::gl_window win("2");
    ASSERT_TRUE(win.open);
    tarn_gl *gl = tt::make_gl(W, H);
    ASSERT_NE(gl, nullptr);
    char error[600] = "";
    tarn_fx_glsl r = request(gain_shade, scene_only_post, "vec3 fx_screen(vec2 uv) { return fx_src(uv); }", 1);
    const char *es2 = "shader effects need OpenGL 3.3 or OpenGL ES 3.0 (this is OpenGL ES 2.0)";
    EXPECT_EQ(tarn_gl_set_effect(gl, &r, error, sizeof error), 0);
    EXPECT_STREQ(error, es2);
    EXPECT_EQ(tarn_gl_set_screen_effect(gl, &r, error, sizeof error), 0);
    EXPECT_STREQ(error, es2);
    EXPECT_EQ(tarn_gl_set_effect(gl, nullptr, error, sizeof error), 1);
    EXPECT_EQ(tarn_gl_set_screen_effect(gl, nullptr, error, sizeof error), 1);
    tarn_gl_destroy(gl);
}

}  // namespace
