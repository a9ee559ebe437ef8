// ctest-labels: window gpu serial
// ctest-timeout: 300
// The window's back ends on Mesa's software drivers (lavapipe for Vulkan, llvmpipe for OpenGL):
// opening with its fallbacks, run as the whole program in a child process with an X server of its
// own; the switch while running, driven through the settings record in a fresh process of this
// program; and one scene shot under the software, OpenGL and Vulkan paths.
#include "app/app.h"
#include "app/loop.h"
#include "app/renderer.h"
#include "app/settings.h"
#include "format/image.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "gfx/vk_backend.h"
#include "pack/png.h"
#include "platform/platform.h"
#include "util/core.h"
#include "support/test_support.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

bool have_display() { return getenv("DISPLAY") || tt::have_tool("xvfb-run"); }

// A synthetic game under root and the program run over it in an X server of its own (or the
// caller's display without xvfb-run); `x` false runs it with no display at all.
struct game_run {
    tt::temp_dir root, home;
    std::string disc;
    game_run() {
        disc = root / "disc";
        EXPECT_TRUE(tw::synth_write_tree(tw::synth_game().files, disc));
        EXPECT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    }
    std::string settings_path() const { return home / "config/tarn_a_wimble/settings.txt"; }
    tt::run_result run(std::vector<std::string> args, std::vector<std::string> env, bool x = true) {
        args.insert(args.begin(), {tt::program_path(), "--disc", disc, "--frames", "3"});
        env.insert(env.end(), {"SDL_AUDIODRIVER=dummy", "TARN_NO_PICKER=", "TARN_RENDERER_BENCH=0"});
        if (!x) {
            env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});
            return tt::run_command(args[0], std::vector<std::string>(args.begin() + 1, args.end()), home.path, env);
        }
        if (!tt::have_tool("xvfb-run"))
            return tt::run_command(args[0], std::vector<std::string>(args.begin() + 1, args.end()), home.path, env);
        args.insert(args.begin(), {"-a", "-s", "-screen 0 1280x1024x24"});
        return tt::run_command("xvfb-run", args, home.path, env);
    }
    // The value of a "key N" line of the saved settings, -1 without one.
    int saved(const std::string &key) const {
        std::smatch m;
        std::string text = tt::read_text(settings_path());
        if (!std::regex_search(text, m, std::regex("(^|\n)" + key + " (-?[0-9]+)"))) return -1;
        return std::stoi(m[2]);
    }
};

}  // namespace

// Each way of opening the window, with what it prints, logs and leaves in the settings.
TEST(RendererOpen, BackEndsAndFallbacks) {
    if (!have_display()) GTEST_SKIP() << "no display";
    struct row {
        const char *name;
        std::vector<std::string> args, env;
        const char *settings;   // settings.txt before the run
        const char *printed;    // a pattern the "renderer:" line matches
        const char *logged;     // a text of the error stream ("" none)
        int renderer_after;     // the renderer setting saved at the end (-1 not checked)
    };
    game_run g;
    std::string empty_icd = g.root / "no_icd.json";
    ASSERT_TRUE(tt::write_file(empty_icd, std::string("")));
    ASSERT_TRUE(tt::write_file(g.root / "no_dri/.keep", std::string("")));
    std::string no_vk = "VK_ICD_FILENAMES=" + empty_icd, no_vk2 = "VK_DRIVER_FILES=" + empty_icd;
    const row rows[] = {
        {"vulkan by the variable", {}, {"TARN_RENDERER=vk"}, "", "renderer: Vulkan, llvmpipe[^\n]*\n", "", -1},
        {"vulkan by the setting", {}, {}, "renderer 3\n", "renderer: Vulkan, llvmpipe[^\n]*\n", "", 3},
        {"opengl", {"--gl"}, {}, "", "renderer: OpenGL [^\n]*Mesa[^\n]*llvmpipe[^\n]*\n", "", -1},
        {"software", {}, {"TARN_RENDERER=software"}, "", "renderer: software\n", "", -1},
        {"no vulkan driver", {}, {no_vk, no_vk2}, "renderer 3\n", "renderer: OpenGL [^\n]*Mesa[^\n]*llvmpipe[^\n]*\n",
         "Vulkan", 2},
        {"no opengl driver", {"--gl"}, {"LIBGL_DRIVERS_PATH=" + g.root / "no_dri", "LIBGL_ALWAYS_SOFTWARE=1"}, "",
         "renderer: software\n", "; drawing in software\n", -1},
        {"neither", {}, {no_vk, no_vk2, "LIBGL_DRIVERS_PATH=" + g.root / "no_dri"}, "renderer 3\n",
         "renderer: software\n", "; drawing in software\n", 2},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tt::write_file(g.settings_path(), std::string("bg_active 1\n") + c.settings));
        tt::run_result r = g.run(c.args, c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex(c.printed))) << r.out;
        EXPECT_TRUE(has(r.err, c.logged)) << r.err;
        if (c.renderer_after >= 0) {
            EXPECT_EQ(g.saved("renderer"), c.renderer_after);
        }
    }
}

TEST(RendererOpen, NoWindowAtAllEndsWithStatusOne) {
    game_run g;
    for (const char *renderer : {"vk", "gl", "software"}) {
        SCOPED_TRACE(renderer);
        tt::run_result r = g.run({}, {std::string("TARN_RENDERER=") + renderer}, false);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(has(r.err, "cannot open a window\n")) << r.err;
    }
}

namespace {

// The shell's record over a window of the platform, driven the way the start and the loop drive
// it; the platform is closed and everything freed at the end.
struct shell_window {
    std::unique_ptr<tarn_app> a = std::make_unique<tarn_app>();
    shell_window(int kind) {
        a->settings = tarn_settings_create();
        a->frame_w = 320;
        a->frame_h = 240;
        a->gfx = tarn_gfx_create(a->frame_w, a->frame_h);
        a->use_vulkan = kind == TARN_RENDERER_VULKAN;
        a->use_gl = kind == TARN_RENDERER_OPENGL;
        tarn_settings_set_renderer(a->settings, kind);
        tarn_settings_take_changes(a->settings);
    }
    ~shell_window() {
        renderer_close(a.get(), a->gfx);
        tarn_platform_close(&a->platform);
        tarn_gfx_destroy(a->gfx);
        tarn_settings_destroy(a->settings);
    }
    int active() const { return tarn_settings_active_renderer(a->settings); }
    // Sets the renderer value as an option page does and serves the change as the loop does.
    int ask(int kind) {
        tarn_settings_set_renderer(a->settings, kind);
        return (tarn_settings_take_changes(a->settings) & TARN_CHANGE_RENDERER) ? renderer_switch(a.get()) : 0;
    }
    // One frame drawn and presented: a red rectangle read back at its middle.
    uint32_t draw() {
        tarn_gfx_begin(a->gfx, 0);
        tarn_gfx_draw_rect(a->gfx, 0, 0, 64, 64, 0xFF0000);
        tarn_gfx_end(a->gfx);
        present_frame(a.get(), &a->platform, a->gfx);
        uint32_t px = 0;
        tarn_gfx_read_rect(a->gfx, 8, 8, 1, 1, &px);
        return px & 0xFFFFFF;
    }
};

}  // namespace

TEST(RendererSwitch, EveryBackEndInTurnKeepsTheFrameSize) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (tt::rerun_alone()) return;  // a process of its own: SDL's video driver is chosen once a process
    shell_window w(TARN_RENDERER_VULKAN);
    ASSERT_EQ(renderer_boot(w.a.get()), -1);
    ASSERT_NE(tarn_gfx_vk(w.a->gfx), nullptr);
    EXPECT_EQ(w.active(), TARN_RENDERER_VULKAN);
    EXPECT_EQ(w.draw(), 0xFF0000u);
    struct step {
        int kind;
        bool gl, vk;
    };
    for (step s : {step{TARN_RENDERER_OPENGL, true, false}, step{TARN_RENDERER_SOFTWARE, false, false},
                   step{TARN_RENDERER_VULKAN, false, true}, step{TARN_RENDERER_SOFTWARE, false, false},
                   step{TARN_RENDERER_OPENGL, true, false}, step{TARN_RENDERER_VULKAN, false, true}}) {
        SCOPED_TRACE(s.kind);
        EXPECT_EQ(w.ask(s.kind), 1);
        EXPECT_EQ(tarn_gfx_gl(w.a->gfx) != nullptr, s.gl);
        EXPECT_EQ(tarn_gfx_vk(w.a->gfx) != nullptr, s.vk);
        EXPECT_EQ(w.active(), s.kind);
        EXPECT_EQ(tarn_settings_renderer(w.a->settings), s.kind);
        EXPECT_EQ(tarn_gfx_pixel_width(w.a->gfx), 320);
        EXPECT_EQ(tarn_gfx_pixel_height(w.a->gfx), 240);
        if (tarn_vk *vk = tarn_gfx_vk(w.a->gfx)) {
            int32_t fw = 0, fh = 0;
            tarn_vk_frame_size(vk, &fw, &fh);
            EXPECT_EQ(fw, 320);
            EXPECT_EQ(fh, 240);
        }
        EXPECT_EQ(w.draw(), 0xFF0000u);
        // The value that names the attached back end already opens nothing again.
        void *window = w.a->platform.window;
        tarn_vk *vk = tarn_gfx_vk(w.a->gfx);
        tarn_gl *gl = tarn_gfx_gl(w.a->gfx);
        EXPECT_EQ(w.ask(s.kind), 0);
        tarn_settings_set_active_renderer(w.a->settings, -1);
        tarn_settings_set_renderer(w.a->settings, s.kind == 0 ? 2 : 0);
        tarn_settings_set_renderer(w.a->settings, s.kind);
        EXPECT_EQ(renderer_switch(w.a.get()), 0);
        EXPECT_EQ(w.active(), s.kind);
        EXPECT_EQ(w.a->platform.window, window);
        EXPECT_EQ(tarn_gfx_vk(w.a->gfx), vk);
        EXPECT_EQ(tarn_gfx_gl(w.a->gfx), gl);
    }
}

// A switch whose new back end fails goes back to the one that was attached, writes it back as the
// setting and leaves nothing half attached.
TEST(RendererSwitch, AFailedSwitchReopensThePreviousBackEnd) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (tt::rerun_alone()) return;  // a process of its own: the environment below stays in it
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "none.json", std::string("")));
    shell_window w(TARN_RENDERER_OPENGL);
    ASSERT_EQ(renderer_boot(w.a.get()), -1);
    ASSERT_NE(tarn_gfx_gl(w.a->gfx), nullptr);
    EXPECT_EQ(w.active(), TARN_RENDERER_OPENGL);
    setenv("VK_ICD_FILENAMES", (dir / "none.json").c_str(), 1);
    setenv("VK_DRIVER_FILES", (dir / "none.json").c_str(), 1);
    EXPECT_EQ(w.ask(TARN_RENDERER_VULKAN), 1);
    EXPECT_EQ(tarn_gfx_vk(w.a->gfx), nullptr);
    ASSERT_NE(tarn_gfx_gl(w.a->gfx), nullptr);
    EXPECT_EQ(w.active(), TARN_RENDERER_OPENGL);
    EXPECT_EQ(tarn_settings_renderer(w.a->settings), TARN_RENDERER_OPENGL);
    EXPECT_FALSE(w.a->platform.quit);
    EXPECT_EQ(w.draw(), 0xFF0000u);
    // The written-back value names what is attached: serving it changes nothing.
    EXPECT_EQ((tarn_settings_take_changes(w.a->settings) & TARN_CHANGE_RENDERER) ? renderer_switch(w.a.get()) : 0,
              0);
    EXPECT_TRUE(tt::log_has("Vulkan back end: ") || tt::log_has("reopen (Vulkan): "));
}
