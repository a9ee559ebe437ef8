// ctest-labels: gpu window
// ctest-timeout: 300
// Vulkan presentation on lavapipe: what presentation would show read back for a 1920 x 1080
// window against the software picture scaled by nearest pixels, upright after quarter turns;
// then a real window under Xvfb presenting frames, and a surface of no size presenting nothing.
#include "gfx/effects.h"
#include "gfx/gfx.h"
#include "gfx/vk_backend.h"
#include "platform/platform.h"
#include "platform/present_vk.h"
#include "support/gl_window.h"
#include "support/vk_loader.h"
#include "util/core.h"
#include "writers/gfx_scene.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The grid drawn through the back end, left attached for presentation.
tarn_gfx *grid_on(tarn_vk *vk) {
    tarn_gfx *g = tarn_gfx_create(320, 240);
    tarn_gfx_attach_vk(g, vk);
    tw::gfx_grid_run(g, 1);
    return g;
}

TEST(VkPresent, ReadOfAWindowIsTheNearestScaledPictureWithBlackBordersAtEveryTurn) {
    tarn_vk *vk = tarn_vk_create((void *)tt::vk_loader(), nullptr, 0, 320, 240, nullptr, 0);
    ASSERT_NE(vk, nullptr);
    tarn_gfx *g = grid_on(vk);
    std::vector<uint32_t> soft = tw::gfx_grid_software();
    const int32_t W = 1920, H = 1080, X = 240, PW = 1440;
    // The texel under each pixel's centre; a centre on a texel edge takes the texel before in the
    // sampled pass. The blit that serves an unturned picture may take either texel there.
    std::vector<uint32_t> want((size_t)W * H, 0xFF000000u), after[3] = {want, want, want};
    for (int32_t i = 0; i < H; i++)
        for (int32_t j = X; j < X + PW; j++) {
            double cx = ((double)(j - X) + 0.5) * 320.0 / PW, cy = ((double)i + 0.5) * 240.0 / H;
            const double e = 1.0 / 2048;
            want[(size_t)i * W + j] = soft[(size_t)(int32_t)(cy - e) * 320 + (int32_t)(cx - e)];
            after[0][(size_t)i * W + j] = soft[(size_t)(int32_t)(cy + e) * 320 + (int32_t)(cx + e)];
            after[1][(size_t)i * W + j] = soft[(size_t)(int32_t)(cy - e) * 320 + (int32_t)(cx + e)];
            after[2][(size_t)i * W + j] = soft[(size_t)(int32_t)(cy + e) * 320 + (int32_t)(cx - e)];
        }
    for (int turns = 0; turns < 4; turns++) {
        SCOPED_TRACE(turns);
        std::vector<uint32_t> got((size_t)W * H, 0x12345678u);
        ASSERT_EQ(tarn_vk_present_read_turned(vk, turns, W, H, 0, X, 0, PW, H, got.data()), 1);
        size_t differ = 0, first = 0;
        for (size_t k = 0; k < got.size(); k++)
            if (got[k] != want[k] &&
                (turns || (got[k] != after[0][k] && got[k] != after[1][k] && got[k] != after[2][k])) && !differ++)
                first = k;
        EXPECT_EQ(differ, 0u) << "first at " << first % W << "," << first / W << std::hex << ": " << got[first]
                              << " against " << want[first];
        if (turns == 1) tt::write_png("vk_present_turned.png", got, W, H);
    }
    // The scene's flat and screen layers go over the picture at window resolution.
    EXPECT_EQ(tarn_vk_present_read(vk, 0, 0, 0, 0, 0, 0, 0, nullptr), 0);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

TEST(VkPresent, WindowPresentsAndReadsBack) {
    tt::vk_loader();  // pins lavapipe for SDL's loader too
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open_vulkan(&p, "vulkan present", 320, 240), 1);
    uint32_t n = 0;
    const char *const *exts = tarn_platform_vk_extensions(&n);
    ASSERT_NE(exts, nullptr);
    char error[256] = "";
    tarn_vk *vk = tarn_vk_create(tarn_platform_vk_getproc(), exts, n, 320, 240, error, sizeof error);
    ASSERT_NE(vk, nullptr) << error;
    uint64_t surface = tarn_platform_vk_surface(&p, tarn_vk_instance(vk));
    ASSERT_NE(surface, 0u);
    ASSERT_EQ(tarn_vk_set_surface(vk, surface, error, sizeof error), 1) << error;
    tarn_gfx *g = grid_on(vk);
    for (int k = 0; k < 4; k++) {
        if (k) {
            tarn_gfx_begin(g, 0x336699);
            tarn_gfx_end(g);
        }
        EXPECT_EQ(tarn_platform_present_vk(&p, vk), 0) << k;
    }
    int w = 0, h = 0;
    uint32_t *shown = tarn_platform_read_vk(&p, vk, &w, &h);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(w, p.drawable_width);
    EXPECT_EQ(h, p.drawable_height);
    // The last frame was cleared to one colour: the picture rectangle shows it.
    EXPECT_EQ(shown[(size_t)(p.picture_y + p.picture_h / 2) * w + p.picture_x + p.picture_w / 2], 0xFF336699u);
    tarn_free(shown);
    EXPECT_EQ(tarn_vk_lost(vk), 0);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);

    // A surface whose current extent is 0 x 0 (a minimised window) presents nothing and keeps
    // no swapchain; once it has a size again, presentation makes one.
    tt::vk_wrap &wr = tt::vk_wrap_reset();
    wr.zero_extent = true;
    vk = tarn_vk_create((void *)tt::vk_wrap_loader, exts, n, 320, 240, error, sizeof error);
    ASSERT_NE(vk, nullptr) << error;
    ASSERT_EQ(tarn_vk_set_surface(vk, tarn_platform_vk_surface(&p, tarn_vk_instance(vk)), error, sizeof error), 1);
    g = grid_on(vk);
    EXPECT_EQ(tarn_platform_present_vk(&p, vk), 0);
    EXPECT_EQ(wr.swapchains, 0);
    wr.zero_extent = false;
    EXPECT_EQ(tarn_platform_present_vk(&p, vk), 0);
    EXPECT_EQ(wr.swapchains, 1);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
    tt::vk_wrap_reset();
    tarn_platform_close(&p);
}

// The copied presentation against the presentation's own read-back (drawn into an image made
// for it): the same pixels, in rows of a wider pitch whose tail is left alone, at one size and
// then another, where the kept image and buffer must be made again.
TEST(VkPresent, CopyIsWhatPresentationReadsIntoRowsOfAnyPitch) {
    tarn_vk *vk = tarn_vk_create((void *)tt::vk_loader(), nullptr, 0, 320, 240, nullptr, 0);
    ASSERT_NE(vk, nullptr);
    EXPECT_EQ(tarn_vk_processor_device(vk), 1);
    tarn_gfx *g = grid_on(vk);
    struct size_case {
        int32_t w, h, x, y, pw, ph, pitch;
        int smooth;
    };
    const size_case cases[] = {{640, 360, 80, 0, 480, 360, 700, 0},
                               {500, 300, 10, 20, 400, 260, 500, 1},
                               {640, 360, 80, 0, 480, 360, 640, 0}};
    for (const size_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " pitch " << c.pitch);
        std::vector<uint32_t> want((size_t)c.w * c.h, 0);
        ASSERT_EQ(tarn_vk_present_read(vk, c.w, c.h, c.smooth, c.x, c.y, c.pw, c.ph, want.data()), 1);
        std::vector<uint32_t> rows((size_t)c.pitch * c.h, 0x12345678u);
        ASSERT_EQ(tarn_vk_present_copy(vk, c.w, c.h, c.smooth, c.x, c.y, c.pw, c.ph, rows.data(), c.pitch), 1);
        size_t differ = 0, padding = 0;
        for (int32_t i = 0; i < c.h; i++) {
            for (int32_t j = 0; j < c.w; j++) differ += rows[(size_t)i * c.pitch + j] != want[(size_t)i * c.w + j];
            for (int32_t j = c.w; j < c.pitch; j++) padding += rows[(size_t)i * c.pitch + j] != 0x12345678u;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(padding, 0u);
        // The grid's colours are there, not one flat colour.
        EXPECT_NE(want[(size_t)(c.y + c.ph / 2) * c.w + c.x + c.pw / 2], want[(size_t)(c.y + 3) * c.w + c.x + 3]);
    }
    uint32_t one = 0;
    EXPECT_EQ(tarn_vk_present_copy(vk, 640, 360, 0, 0, 0, 0, 0, &one, 639), 0);
    EXPECT_EQ(tarn_vk_present_copy(vk, 640, 360, 0, 0, 0, 0, 0, nullptr, 640), 0);
    EXPECT_EQ(tarn_vk_present_copy(nullptr, 640, 360, 0, 0, 0, 0, 0, &one, 640), 0);
    EXPECT_EQ(tarn_vk_lost(vk), 0);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
}

// A window under Xvfb on lavapipe: the copied road is the one wanted, shows each frame without
// making a swapchain, and what the window then shows (read back) is the last frame.
TEST(VkPresent, WindowShowsCopiedFramesWithoutASwapchain) {
    tt::vk_loader();
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open_vulkan(&p, "vulkan copied", 320, 240), 1);
    uint32_t n = 0;
    const char *const *exts = tarn_platform_vk_extensions(&n);
    ASSERT_NE(exts, nullptr);
    tt::vk_wrap &wr = tt::vk_wrap_reset();
    char error[256] = "";
    tarn_vk *vk = tarn_vk_create((void *)tt::vk_wrap_loader, exts, n, 320, 240, error, sizeof error);
    ASSERT_NE(vk, nullptr) << error;
    ASSERT_EQ(tarn_vk_set_surface(vk, tarn_platform_vk_surface(&p, tarn_vk_instance(vk)), error, sizeof error), 1);
    if (!getenv("TARN_VK_COPY_PRESENT")) {
        EXPECT_EQ(tarn_platform_vk_copy_wanted(vk), 1);
    }
    tarn_gfx *g = grid_on(vk);
    const uint32_t colours[] = {0x336699, 0x996633};
    for (uint32_t c : colours) {
        tarn_gfx_begin(g, c);
        tarn_gfx_end(g);
        ASSERT_EQ(tarn_platform_present_vk_copied(&p, vk), 1);
    }
    EXPECT_EQ(wr.swapchains, 0);
    // The window's framebuffer holds the last frame where the picture sits, black beside it.
    SDL_Surface *fb = SDL_GetWindowSurface(p.window);
    ASSERT_NE(fb, nullptr);
    ASSERT_EQ(fb->w, p.drawable_width);
    const uint32_t *px = (const uint32_t *)fb->pixels;
    int32_t row = fb->pitch / 4;
    EXPECT_EQ(px[(size_t)(p.picture_y + p.picture_h / 2) * row + p.picture_x + p.picture_w / 2] & 0xFFFFFFu, 0x996633u);
    if (p.picture_x > 0) {
        EXPECT_EQ(px[(size_t)(p.picture_y + p.picture_h / 2) * row] & 0xFFFFFFu, 0u);
    }
    int w = 0, h = 0;
    uint32_t *shown = tarn_platform_read_vk(&p, vk, &w, &h);
    ASSERT_NE(shown, nullptr);
    size_t differ = 0;
    for (int32_t i = 0; i < h; i++)
        for (int32_t j = 0; j < w; j++)
            differ += ((shown[(size_t)i * w + j] ^ px[(size_t)i * row + j]) & 0xFFFFFFu) != 0;
    EXPECT_EQ(differ, 0u);
    tarn_free(shown);
    EXPECT_EQ(tarn_vk_lost(vk), 0);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
    tt::vk_wrap_reset();
    tarn_platform_close(&p);
}

TEST(VkPresent, CopiedPresentationPassesUnderTheValidationLayers) {
    tt::vk_expect_validated("VkPresent.CopyIs*:VkPresent.WindowShowsCopied*");
}

TEST(VkPresent, PictureReadPassesUnderTheValidationLayers) {
    tt::vk_expect_validated("VkPresent.ReadOf*:VkPresent.PostAndScreen*:VkPresent.TurnedPresentation*");
}

// A post or screen stage built by glslc here: one minus the picture times parameter 0.
const char *const POST_STAGE = R"(#version 450
layout(push_constant) uniform DrawConstants { vec2 size; int dither; int pass; float time; float params[8]; } pc;
layout(set = 0, binding = 2) uniform sampler2D uPicture;
layout(location = 0) in vec2 vUV;
layout(location = 0) out vec4 oColour;
void main() { oColour = vec4(vec3(1.0) - texture(uPicture, vUV).rgb * pc.params[0], 1.0); }
)";

// POST_STAGE's SPIR-V words; empty when glslc fails.
std::vector<uint32_t> post_stage_words() {
    tt::temp_dir dir;
    EXPECT_TRUE(tt::write_file(dir / "stage.frag", POST_STAGE));
    tt::run_result built = tt::run_command(
        "glslc", {"--target-env=vulkan1.3", "-fshader-stage=frag", dir / "stage.frag", "-o", dir / "stage.spv"});
    EXPECT_EQ(built.status, 0) << built.err;
    std::vector<uint8_t> bytes = tt::read_file(dir / "stage.spv");
    if (built.status != 0 || bytes.size() % 4) return {};
    std::vector<uint32_t> words(bytes.size() / 4);
    memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// The stage in `words` loaded as the post stage of a scene effect or as a screen effect.
bool stage_on(tarn_vk *vk, std::vector<uint32_t> &words, bool screen) {
    tarn_fx_spirv fx{nullptr, nullptr, nullptr, 0, 0, 0, 1, {1.0f}};
    (screen ? fx.screen : fx.post) = words.data();
    (screen ? fx.screen_words : fx.post_words) = (int64_t)words.size();
    char error[256] = "x";
    auto set = screen ? tarn_vk_set_screen_effect : tarn_vk_set_effect;
    int ok = set(vk, &fx, error, sizeof error);
    EXPECT_EQ(ok, 1) << error;
    return ok == 1;
}

// The grid on a back end of its own with the stage on; `on` when all of it was made.
struct staged_grid {
    tarn_vk *vk = nullptr;
    tarn_gfx *g = nullptr;
    bool on = false;
    staged_grid(std::vector<uint32_t> &words, bool screen) {
        vk = tarn_vk_create((void *)tt::vk_loader(), nullptr, 0, 320, 240, nullptr, 0);
        if (!vk) return;
        g = grid_on(vk);
        on = stage_on(vk, words, screen);
    }
    ~staged_grid() {
        if (g) tarn_gfx_attach_vk(g, nullptr);
        tarn_gfx_destroy(g);
        tarn_vk_destroy(vk);
    }
};

TEST(VkPresent, PostAndScreenStagesRunOverThePicture) {
    std::vector<uint32_t> words = post_stage_words();
    ASSERT_FALSE(words.empty());
    std::vector<uint32_t> soft = tw::gfx_grid_software();
    for (bool screen : {false, true}) {
        SCOPED_TRACE(screen ? "screen stage" : "post stage");
        staged_grid sg(words, screen);
        ASSERT_TRUE(sg.on);
        tarn_vk *vk = sg.vk;
        char error[256] = "x";
        auto set = screen ? tarn_vk_set_screen_effect : tarn_vk_set_effect;
        std::vector<uint32_t> got(320 * 240, 0);
        ASSERT_EQ(tarn_vk_present_read(vk, 320, 240, 0, 0, 0, 320, 240, got.data()), 1);
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); i++) differ += got[i] != (0xFF000000u | ~soft[i]);
        EXPECT_EQ(differ, 0u) << std::hex << got[0] << " against " << soft[0];
        // Parameter 0 at 0 leaves white; switching the effect off shows the picture.
        float zero = 0;
        (screen ? tarn_vk_set_screen_effect_params : tarn_vk_set_effect_params)(vk, &zero, 1);
        ASSERT_EQ(tarn_vk_present_read(vk, 320, 240, 0, 0, 0, 320, 240, got.data()), 1);
        EXPECT_EQ(got[100], 0xFFFFFFFFu);
        ASSERT_EQ(set(vk, nullptr, error, sizeof error), 1);
        ASSERT_EQ(tarn_vk_present_read(vk, 320, 240, 0, 0, 0, 320, 240, got.data()), 1);
        EXPECT_EQ(got, soft);
    }
}

// An effect stage draws the picture upright only: a turned presentation records it into the
// upright picture and turns that whole, so what is read back upright after 1 to 3 turns is the
// unturned presentation, pixel for pixel. The picture sits off-centre in a wider window, so a
// turn the wrong way or a stretched rectangle shows.
TEST(VkPresent, TurnedPresentationWithAnEffectReadsBackUpright) {
    std::vector<uint32_t> words = post_stage_words();
    ASSERT_FALSE(words.empty());
    std::vector<uint32_t> soft = tw::gfx_grid_software();
    const int32_t W = 480, H = 270, X = 100, Y = 20;
    for (bool screen : {false, true}) {
        SCOPED_TRACE(screen ? "screen stage" : "post stage");
        staged_grid sg(words, screen);
        ASSERT_TRUE(sg.on);
        tarn_vk *vk = sg.vk;
        std::vector<uint32_t> upright((size_t)W * H, 0);
        ASSERT_EQ(tarn_vk_present_read_turned(vk, 0, W, H, 0, X, Y, 320, 240, upright.data()), 1);
        // The unturned presentation: the stage's colours in the rectangle, black around it.
        size_t off = 0;
        for (int32_t i = 0; i < H; i++)
            for (int32_t j = 0; j < W; j++) {
                bool in = j >= X && j < X + 320 && i >= Y && i < Y + 240;
                uint32_t want = in ? 0xFF000000u | ~soft[(size_t)(i - Y) * 320 + (j - X)] : 0xFF000000u;
                off += upright[(size_t)i * W + j] != want;
            }
        EXPECT_EQ(off, 0u);
        for (int turns = 1; turns < 4; turns++) {
            SCOPED_TRACE(turns);
            std::vector<uint32_t> got((size_t)W * H, 0x12345678u);
            ASSERT_EQ(tarn_vk_present_read_turned(vk, turns, W, H, 0, X, Y, 320, 240, got.data()), 1);
            size_t differ = 0, first = 0;
            for (size_t k = 0; k < got.size(); k++)
                if (got[k] != upright[k] && !differ++) first = k;
            EXPECT_EQ(differ, 0u) << "first at " << first % W << "," << first / W << std::hex << ": " << got[first]
                                  << " against " << upright[first];
            if (turns == 1) tt::write_png(screen ? "vk_turned_screen.png" : "vk_turned_post.png", got, W, H);
        }
    }
}

// A surface the window system turns by a quarter (reported through the wrapping loader): the
// swapchain's images are the window's height x width, and with the screen effect on each
// present goes through the upright picture of the window's size.
TEST(VkPresent, TurnedSurfacePresentsThroughTheUprightPicture) {
    std::vector<uint32_t> words = post_stage_words();
    ASSERT_FALSE(words.empty());
    tt::vk_loader();
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open_vulkan(&p, "vulkan turned", 320, 240), 1);
    uint32_t n = 0;
    const char *const *exts = tarn_platform_vk_extensions(&n);
    ASSERT_NE(exts, nullptr);
    tt::vk_wrap &wr = tt::vk_wrap_reset();
    wr.transform = VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
    char error[256] = "";
    tarn_vk *vk = tarn_vk_create((void *)tt::vk_wrap_loader, exts, n, 320, 240, error, sizeof error);
    ASSERT_NE(vk, nullptr) << error;
    ASSERT_EQ(tarn_vk_set_surface(vk, tarn_platform_vk_surface(&p, tarn_vk_instance(vk)), error, sizeof error), 1)
        << error;
    tarn_gfx *g = grid_on(vk);
    ASSERT_TRUE(stage_on(vk, words, true));
    uint32_t before = tarn_log_count();
    for (int k = 0; k < 3; k++) EXPECT_EQ(tarn_platform_present_vk(&p, vk), 0) << k;
    const int32_t W = p.drawable_width, H = p.drawable_height;
    std::string turned = "1 quarter turns, images " + std::to_string(H) + " x " + std::to_string(W);
    EXPECT_TRUE(tt::logged_since(before, turned.c_str())) << turned;
    before = tarn_log_count();
    tarn_vk_memory_report(vk);
    std::string upright;
    for (uint32_t i = before; i < tarn_log_count(); i++) {
        char line[256] = "";
        tarn_log_get(i, line, sizeof line, nullptr);
        if (strstr(line, "upright picture")) upright = line;
    }
    EXPECT_NE(upright.find(std::to_string(W) + " x " + std::to_string(H)), std::string::npos) << upright;
    EXPECT_EQ(tarn_vk_lost(vk), 0);
    tarn_gfx_attach_vk(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_vk_destroy(vk);
    tt::vk_wrap_reset();
    tarn_platform_close(&p);
}

}  // namespace
