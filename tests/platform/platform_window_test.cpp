// ctest-labels: window gpu
// Real windows on a display (Xvfb in the test run) with Mesa's software OpenGL and Vulkan: what the
// software window shows on the screen, the OpenGL context kinds, the Vulkan surface, reopening.
#include "game/edition.h"
#include "platform/platform.h"
#include "util/core.h"
#include "util/sink.h"
#include "support/test_support.h"
#include "writers/frame_pattern.h"

// GoogleTest before the X11 headers, whose macros (None, Bool, Status) clash with its names.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the window's pixels from the X server, so the test sees what the screen shows. Empty, with
// `true_colour` false, when the display does not hold 8-bit red, green and blue.
std::vector<uint32_t> grab_window(SDL_Window *window, int w, int h, bool *true_colour = nullptr) {
    if (true_colour) *true_colour = true;
    std::vector<uint32_t> out;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return out;
    void *x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return out;
    auto get_image = (XImage * (*)(Display *, Drawable, int, int, unsigned, unsigned, unsigned long, int))
        dlsym(x11, "XGetImage");
    auto sync = (int (*)(Display *, Bool))dlsym(x11, "XSync");
    auto get_pixel = (unsigned long (*)(XImage *, int, int))dlsym(x11, "XGetPixel");
    auto destroy = (int (*)(void *))dlsym(x11, "XFree");
    if (get_image && sync && get_pixel && destroy) {
        sync(info.info.x11.display, False);
        XImage *img = get_image(info.info.x11.display, info.info.x11.window, 0, 0, (unsigned)w, (unsigned)h, AllPlanes,
                                ZPixmap);
        if (img && (img->depth != 24 || img->red_mask != 0xff0000 || img->blue_mask != 0xff)) {
            if (true_colour) *true_colour = false;
        } else if (img) {
            out.resize((size_t)w * h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) out[(size_t)y * w + x] = 0xFF000000u | (uint32_t)img->f.get_pixel(img, x, y);
        }
        if (img) {
            if (img->data) free(img->data);
            img->data = nullptr;
            destroy(img);
        }
    }
    dlclose(x11);
    return out;
}

std::string gl_string(unsigned name) {
    auto get = (const unsigned char *(*)(unsigned))tarn_platform_gl_getproc("glGetString");
    const unsigned char *s = get ? get(name) : nullptr;
    return s ? (const char *)s : "";
}

constexpr unsigned GL_RENDERER_NAME = 0x1F01, GL_VERSION_NAME = 0x1F02;

}  // namespace

TEST(PlatformWindow, SoftwareWindowShowsThePattern) {
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open(&p, "pattern", 320, 240), 1);
    std::vector<uint32_t> frame = tw::frame_pattern(320, 240);
    std::vector<uint32_t> want = tw::frame_pattern_scaled(frame, 320, 240, 2, 640, 480, 0, 0);
    std::vector<uint32_t> got;
    bool true_colour = true;
    // The first presents may land before the window is mapped, and windows of other tests on the
    // same display may cover it for a while (a loaded machine draws them slowly): raise it and
    // look again, for up to ten seconds.
    const uint64_t give_up = SDL_GetTicks64() + 10000;
    for (int i = 0; got != want && true_colour && (i < 10 || SDL_GetTicks64() < give_up); i++) {
        SDL_RaiseWindow(p.window);
        ASSERT_EQ(tarn_platform_present(&p, frame.data()), 1);
        SDL_Delay(i < 10 ? 20 : 50);
        got = grab_window(p.window, 640, 480, &true_colour);
    }
    if (!true_colour) {
        tarn_platform_close(&p);
        GTEST_SKIP() << "the display is not 24-bit colour (xvfb-run -s \"-screen 0 1280x1024x24\")";
    }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    if (const char *shot = getenv("TARN_TEST_SHOT")) tw::write_ppm(shot, got.data(), 640, 480);
    // The screenshot of this frame (a red ramp across, a green ramp down, a blue checkerboard, a
    // white border, at twice the frame's size) was looked at once; its hash pins it.
    EXPECT_EQ(tarn_fnv64(TARN_FNV64_BASIS, got.data(), got.size() * 4), 0x81e7c991aa3d7895ull);
    tarn_platform_close(&p);
}

TEST(PlatformWindow, OpenGlContextKindsInTheirOrder) {
    // Each order's first kind opens on llvmpipe: 3.3 core, ES 3.0, ES 2.0.
    struct gl_case {
        const char *gles;
        bool es;
        int major, minor;
    } cases[] = {{nullptr, false, 3, 3}, {"0", false, 3, 3}, {"1", true, 3, 0}, {"2", true, 2, 0}};
    for (const gl_case &c : cases) {
        SCOPED_TRACE(c.gles ? c.gles : "unset");
        if (c.gles) setenv("TARN_GLES", c.gles, 1);
        else unsetenv("TARN_GLES");
        tarn_platform p{};
        ASSERT_EQ(tarn_platform_open_gl(&p, "gl", 160, 120), 1);
        ASSERT_NE(p.gl_context, nullptr);
        std::string version = gl_string(GL_VERSION_NAME);
        EXPECT_EQ(version.rfind("OpenGL ES", 0) == 0, c.es) << version;
        int profile = 0, major = 0, minor = 0;
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
        EXPECT_EQ(profile, c.es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_NE(gl_string(GL_RENDERER_NAME).find("llvmpipe"), std::string::npos) << gl_string(GL_RENDERER_NAME);
        tarn_platform_set_vsync(&p, 1);
        EXPECT_EQ(p.vsync, 1);
        SDL_GL_SwapWindow(p.window);
        tarn_platform_close(&p);
    }
    unsetenv("TARN_GLES");
}

TEST(PlatformWindow, OpenGlFallsBackToTheNextKind) {
    // Mesa limited to OpenGL 2.1 cannot make a 3.3 core context; ES 3.0 comes next.
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    unsetenv("TARN_GLES");
    tarn_platform p{};
    uint32_t before = tarn_log_count();
    ASSERT_EQ(tarn_platform_open_gl(&p, "fallback", 160, 120), 1);
    EXPECT_EQ(gl_string(GL_VERSION_NAME).rfind("OpenGL ES", 0), 0u) << gl_string(GL_VERSION_NAME);
    bool logged = false;
    for (uint32_t i = before; i < tarn_log_count(); i++) {
        char line[256] = "";
        tarn_log_get(i, line, sizeof line, nullptr);
        logged |= std::string(line).rfind("SDL_GL_CreateContext (3.3 core): ", 0) == 0;
    }
    EXPECT_TRUE(logged);
    tarn_platform_close(&p);
    unsetenv("MESA_GL_VERSION_OVERRIDE");
}

TEST(PlatformWindow, SideOpenGlWindowRestoresTheMainContext) {
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open_gl(&p, "main", 160, 120), 1);
    ASSERT_EQ(tarn_platform_side_gl_open(&p), 1);
    EXPECT_NE(SDL_GL_GetCurrentContext(), p.gl_context);
    EXPECT_EQ(tarn_platform_side_gl_open(&p), 1);
    tarn_platform_side_gl_close(&p);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), p.gl_context);
    tarn_platform_close(&p);
}

TEST(PlatformWindow, VulkanWindowGivesInstanceAndSurface) {
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open_vulkan(&p, "vulkan", 160, 120), 1);
    uint32_t count = 0;
    const char *const *names = tarn_platform_vk_extensions(&count);
    ASSERT_NE(names, nullptr);
    ASSERT_GE(count, 2u);
    bool surface_ext = false;
    for (uint32_t i = 0; i < count; i++) surface_ext |= !strcmp(names[i], "VK_KHR_surface");
    EXPECT_TRUE(surface_ext);
    auto gipa = (PFN_vkGetInstanceProcAddr)tarn_platform_vk_getproc();
    ASSERT_NE(gipa, nullptr);
    auto create = (PFN_vkCreateInstance)gipa(nullptr, "vkCreateInstance");
    ASSERT_NE(create, nullptr);
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = count;
    ci.ppEnabledExtensionNames = names;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(create(&ci, nullptr, &instance), VK_SUCCESS);
    uint64_t surface = tarn_platform_vk_surface(&p, instance);
    EXPECT_NE(surface, 0u);

    // The surface is presentable from lavapipe.
    auto enumerate = (PFN_vkEnumeratePhysicalDevices)gipa(instance, "vkEnumeratePhysicalDevices");
    auto props = (PFN_vkGetPhysicalDeviceProperties)gipa(instance, "vkGetPhysicalDeviceProperties");
    auto supports = (PFN_vkGetPhysicalDeviceSurfaceSupportKHR)gipa(instance, "vkGetPhysicalDeviceSurfaceSupportKHR");
    uint32_t n = 0;
    enumerate(instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    enumerate(instance, &n, devices.data());
    bool lavapipe = false;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties pr{};
        props(d, &pr);
        VkBool32 ok = VK_FALSE;
        supports(d, 0, (VkSurfaceKHR)surface, &ok);
        if (strstr(pr.deviceName, "llvmpipe") && ok) lavapipe = true;
    }
    EXPECT_TRUE(lavapipe);
    auto destroy_surface = (PFN_vkDestroySurfaceKHR)gipa(instance, "vkDestroySurfaceKHR");
    auto destroy = (PFN_vkDestroyInstance)gipa(instance, "vkDestroyInstance");
    destroy_surface(instance, (VkSurfaceKHR)surface, nullptr);
    destroy(instance, nullptr);
    EXPECT_EQ(tarn_platform_vk_surface(&p, nullptr), 0u);
    tarn_platform_close(&p);
}

TEST(PlatformWindow, SideVulkanLoaderBeforeAnyWindow) {
    // "Before any window" is a fresh process's state: the windows and Vulkan loads of earlier tests
    // in this process must not stand before it.
    if (tt::rerun_alone()) return;
    auto gipa = (PFN_vkGetInstanceProcAddr)tarn_platform_side_vk_open();
    ASSERT_NE(gipa, nullptr);
    EXPECT_NE(gipa(nullptr, "vkCreateInstance"), nullptr);
    uint32_t count = 0;
    EXPECT_NE(tarn_platform_vk_extensions(&count), nullptr);
    EXPECT_GE(count, 2u);
    tarn_platform_side_vk_close();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(PlatformWindow, ReopeningKeepsTheSize) {
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open(&p, "reopen", 320, 240), 1);
    tarn_platform_set_window(&p, 320, 240, 1, 0, 800, 600);
    ASSERT_EQ(p.window_width, 800);
    ASSERT_EQ(p.window_height, 600);
    ASSERT_EQ(tarn_platform_reopen_video(&p, "reopen gl", 1), 1);
    EXPECT_NE(p.gl_context, nullptr);
    EXPECT_EQ(p.renderer, nullptr);
    EXPECT_EQ(p.window_width, 800);
    EXPECT_EQ(p.window_height, 600);
    ASSERT_EQ(tarn_platform_reopen_vulkan(&p, "reopen vulkan"), 1);
    EXPECT_EQ(p.gl_context, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(p.window) & SDL_WINDOW_VULKAN);
    EXPECT_EQ(p.window_width, 800);
    ASSERT_EQ(tarn_platform_reopen_video(&p, "reopen software", 0), 1);
    EXPECT_EQ(p.window_width, 800);
    EXPECT_EQ(p.window_height, 600);
    std::vector<uint32_t> frame = tw::frame_pattern(320, 240);
    EXPECT_EQ(tarn_platform_present(&p, frame.data()), 1);
    EXPECT_EQ(p.drawable_width, 800);
    tarn_platform_close(&p);
}

TEST(PlatformWindow, FullscreenAndBackKeepsTheWindowedSize) {
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open(&p, "fullscreen", 320, 240), 1);
    tarn_platform_set_window(&p, 320, 240, 1, 0, 700, 500);
    ASSERT_EQ(p.window_width, 700);
    tarn_platform_set_window(&p, 320, 240, 1, 1, 700, 500);
    EXPECT_EQ(p.fullscreen, 1);
    EXPECT_TRUE(SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    // A reopen from fullscreen keeps the stored size (read back from the fullscreen window) and
    // comes back windowed; leaving fullscreen by the settings gives the asked size again.
    int stored_w = p.window_width, stored_h = p.window_height;
    ASSERT_EQ(tarn_platform_reopen_video(&p, "windowed", 0), 1);
    EXPECT_EQ(p.fullscreen, 0);
    EXPECT_FALSE(SDL_GetWindowFlags(p.window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
    EXPECT_EQ(p.window_width, stored_w);
    EXPECT_EQ(p.window_height, stored_h);
    tarn_platform_set_window(&p, 320, 240, 1, 1, 700, 500);
    tarn_platform_set_window(&p, 320, 240, 1, 0, 700, 500);
    EXPECT_FALSE(SDL_GetWindowFlags(p.window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(p.window_width, 700);
    EXPECT_EQ(p.window_height, 500);
    tarn_platform_close(&p);
}

TEST(PlatformWindow, PointerWaitsForARealMoveAfterReopen) {
    // SDL's mouse state is the process's: after the fullscreen windows of earlier tests in the same
    // process, global pointer warps are sometimes not seen for seconds. The check runs in a fresh
    // process of its own.
    if (tt::rerun_alone()) return;
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open(&p, "pointer", 320, 240), 1);
    SDL_WarpMouseGlobal(100, 100);
    SDL_Delay(50);
    ASSERT_EQ(tarn_platform_reopen_video(&p, "pointer", 0), 1);
    ASSERT_EQ(p.await_mouse_move, 1);
    // Other tests' windows may take the focus meanwhile; the motion must reach a focused window.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = SDL_GetWindowID(p.window);
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(p.window);
    e.motion.x = 10;
    e.motion.y = 10;
    tarn_platform_poll_input(&p);
    SDL_PushEvent(&focus);
    SDL_PushEvent(&e);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.pointer_moved, 0);
    // Another test's fullscreen window may hold the pointer for a moment: move it until it moves.
    bool moved = false;
    for (int i = 0; i < 100 && !moved; i++) {
        SDL_WarpMouseGlobal(300 + i, 200);
        SDL_Delay(20);
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        moved = (float)x != p.reopen_mouse_x || (float)y != p.reopen_mouse_y;
    }
    ASSERT_TRUE(moved);
    tarn_platform_poll_input(&p);
    SDL_PushEvent(&focus);
    SDL_PushEvent(&e);
    tarn_platform_poll_input(&p);
    EXPECT_EQ(p.await_mouse_move, 0);
    EXPECT_EQ(p.pointer_moved, 1);
    tarn_platform_close(&p);
}

// A moving pattern paced at the PAL rate for three seconds: every present is one frame wait, the
// pattern moves by the game ticks reported, and the ticks of each second are logged. The ticks
// follow the vertical-blank rate whatever the load, since the remainder of a tick is never lost.
TEST(PlatformWindow, DemoPacesAMovingPatternAtThePalRate) {
    tarn_region_set(TARN_REGION_PAL);
    tarn_platform p{};
    ASSERT_EQ(tarn_platform_open(&p, "demo", 320, 240), 1);
    tarn_platform_lock_to_game_rate(&p, 1);
    tarn_platform_reset_clock();
    tarn_platform_wait_frame(&p);
    // The clock is read as each wait returns, where its ticks are counted: the present and the
    // pattern after it may take long under load, and that time belongs to the next wait's ticks.
    uint64_t start = tarn_platform_micros(), second = start, counted = start;
    int total = 0, this_second = 0, phase = 0;
    while (counted - start < 3000000) {
        int ticks = tarn_platform_wait_frame(&p);
        counted = tarn_platform_micros();
        total += ticks;
        this_second += ticks;
        phase += ticks * 2;
        std::vector<uint32_t> frame = tw::frame_pattern(320, 240, phase);
        ASSERT_EQ(tarn_platform_present(&p, frame.data()), 1);
        if (counted - second >= 1000000) {
            tarn_log_at(1, "demo: %d ticks in %.3f s\n", this_second, (counted - second) / 1e6);
            second = counted;
            this_second = 0;
        }
    }
    double seconds = (counted - start) / 1e6;
    tarn_log_at(1, "demo: %d ticks in %.3f s, %.3f ticks a second\n", total, seconds, total / seconds);
    EXPECT_NEAR(total, seconds * 49.746817156684905, 2.0);
    if (const char *shot = getenv("TARN_TEST_DEMO_SHOT")) {
        std::vector<uint32_t> got = grab_window(p.window, 640, 480);
        if (!got.empty()) tw::write_ppm(shot, got.data(), 640, 480);
    }
    tarn_platform_close(&p);
}
