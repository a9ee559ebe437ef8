// ctest-labels: window gpu serial
// ctest-timeout: 300
// The window's back ends on Mesa's software drivers (lavapipe for Vulkan, llvmpipe for OpenGL):
// opening with its fallbacks, run as the whole program in a child process with an X server of its
// own; the switch while running, driven through the settings record in a fresh process of this
// program; and one scene shot under the software, OpenGL and Vulkan paths.
#include "shell/app.h"
#include "shell/loop.h"
#include "shell/renderer.h"
#include "render/renderer_bench.h"
#include "settings/settings.h"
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
#include "support/tree_pack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

bool have_display() { return getenv("DISPLAY") || tt::have_tool("Xvfb"); }

// A synthetic game under root and the program run over it in an X server of its own (or the
// caller's display without Xvfb); `x` false runs it with no display at all.
struct game_run {
    tt::temp_dir root, home;
    std::string disc;
    game_run() {
        disc = root / "disc";
        EXPECT_TRUE(tw::synth_write_tree(tw::synth_game().files, disc));
        EXPECT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    }
    std::string settings_path() const { return home / "config/tarn_a_wimble/settings.txt"; }
    // `seconds` above 0 runs without an end of its own (--frames 0) until a terminate signal.
    tt::run_result run(std::vector<std::string> args, std::vector<std::string> env, bool x = true, int seconds = 0) {
        args.insert(args.begin(), {tt::program_path(), "--disc", disc, "--frames", seconds > 0 ? "0" : "3"});
        if (seconds > 0) args.insert(args.begin(), {"timeout", "--preserve-status", "-s", "TERM", std::to_string(seconds)});
        env.insert(env.begin(), {"SDL_AUDIODRIVER=dummy", "TARN_NO_PICKER=", "TARN_RENDERER_BENCH=0", "TARN_RENDERER"});
        if (!x) {
            env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});
            return tt::run_command(args[0], std::vector<std::string>(args.begin() + 1, args.end()), home.path, env);
        }
        if (!tt::have_tool("Xvfb"))
            return tt::run_command(args[0], std::vector<std::string>(args.begin() + 1, args.end()), home.path, env);
        return tt::run_in_x(args[0], std::vector<std::string>(args.begin() + 1, args.end()), home.path, env);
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

// A renderer forced by TARN_RENDERER or --gl stays for the whole run under every preset, though the
// preset's renderer setting names another back end; the setting is left as it was.
TEST(RendererOpen, AForcedRendererKeepsItsBackEndUnderEveryPreset) {
    if (!have_display()) GTEST_SKIP() << "no display";
    struct forced {
        std::vector<std::string> args, env;
        const char *printed;
    };
    const forced ways[] = {
        {{}, {"TARN_RENDERER=software"}, "renderer: software\n"},
        {{}, {"TARN_RENDERER=vk"}, "renderer: Vulkan, "},
        {{"--gl"}, {}, "renderer: OpenGL "},
    };
    game_run g;
    for (const char *preset : {"original", "enhanced", "performance"}) {
        for (const forced &f : ways) {
            SCOPED_TRACE(std::string(preset) + " " + f.printed);
            // The enhanced preset's back end is Vulkan here, so that each forced one differs from it.
            ASSERT_TRUE(tt::write_file(g.settings_path(), std::string("bg_active 1\npreset 2\nrenderer 3\n")));
            std::vector<std::string> args = f.args;
            args.insert(args.end(), {"--preset", preset, "--frames", "30"});
            tt::run_result r = g.run(args, f.env);
            ASSERT_EQ(r.status, 0) << r.err;
            size_t lines = 0;
            for (size_t at = r.out.find("renderer: "); at != std::string::npos; at = r.out.find("renderer: ", at + 1))
                lines++;
            EXPECT_EQ(lines, 1u) << r.out;
            EXPECT_TRUE(has(r.out, f.printed)) << r.out;
        }
    }
}

// --gl on an X server whose GLX works, with a client GL driver that cannot load: libGL asks the
// server for an indirect context, which it refuses with an X error that reaches the program only
// later. The program draws in software instead of ending on that error.
TEST(RendererOpen, OpenGlWithoutAClientDriverDrawsInSoftware) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    game_run g;
    ASSERT_TRUE(tt::write_file(g.root / "no_dri/.keep", std::string("")));
    tt::x_server x;
    ASSERT_FALSE(x.display.empty());
    tt::run_result r = tt::run_command(
        tt::program_path(), {"--disc", g.disc, "--frames", "3", "--gl"}, g.home.path,
        {"SDL_AUDIODRIVER=dummy", "TARN_NO_PICKER=", "TARN_RENDERER_BENCH=0", "TARN_RENDERER", "DISPLAY=" + x.display,
         "WAYLAND_DISPLAY", "XAUTHORITY", "LIBGL_DRIVERS_PATH=" + g.root / "no_dri", "LIBGL_ALWAYS_SOFTWARE=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "renderer: software\n")) << r.out;
    EXPECT_TRUE(has(r.err, "; drawing in software\n")) << r.err;
    EXPECT_FALSE(has(r.err, "X Error")) << r.err;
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

// The Vulkan back end made ahead on its thread is the one the boot attaches, sized to the front
// even when the front's frame changed since; a drop with nothing taken frees what was made, and
// the boot then makes its own.
TEST(RendererOpen, VulkanMadeAheadFitsTheFront) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (tt::rerun_alone()) return;  // a process of its own: SDL's video driver is chosen once a process
    for (int32_t width : {320, 400}) {
        SCOPED_TRACE(width);
        shell_window w(TARN_RENDERER_VULKAN);
        renderer_prepare(w.a.get());
        if (width != 320) tarn_gfx_resize(w.a->gfx, width, 300);
        ASSERT_EQ(renderer_boot(w.a.get()), -1);
        tarn_vk *vk = tarn_gfx_vk(w.a->gfx);
        ASSERT_NE(vk, nullptr);
        EXPECT_EQ(w.active(), TARN_RENDERER_VULKAN);
        int32_t fw = 0, fh = 0;
        tarn_vk_frame_size(vk, &fw, &fh);
        EXPECT_EQ(fw, width);
        EXPECT_EQ(fh, width == 320 ? 240 : 300);
        EXPECT_EQ(w.draw(), 0xFF0000u);
    }
    shell_window w(TARN_RENDERER_VULKAN);
    renderer_prepare(w.a.get());
    renderer_prepare_drop();
    ASSERT_EQ(renderer_boot(w.a.get()), -1);
    EXPECT_NE(tarn_gfx_vk(w.a->gfx), nullptr);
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

namespace {

// The benchmark's line of a run: its two times, or false without one.
bool bench_line(const std::string &err, float *gl_ms, float *vk_ms) {
    size_t at = err.find("renderer benchmark: a battle frame at ");
    if (at == std::string::npos) return false;
    int w = 0, h = 0;
    return sscanf(err.c_str() + at, "renderer benchmark: a battle frame at %d x %d takes %f ms under OpenGL and %f ms",
                  &w, &h, gl_ms, vk_ms) == 4;
}

}  // namespace

// A measured result is kept and applied; a stored one that holds is used without measuring; a
// forced renderer never writes the choice into the settings; a new mode measures again by itself.
TEST(RendererBenchmark, MeasuresKeepsAndAppliesTheChoice) {
    if (!have_display()) GTEST_SKIP() << "no display";
    game_run g;
    std::string file = g.home / "config/tarn_a_wimble/renderer_bench.txt";
    // The "enhanced" preset with every value of its row, or the reader makes it "custom".
    const std::string enhanced =
        "bg_active 1\nrender_scale 0\nps1_colour 0\naspect 0\nprojection 1\ndepth 2\ntexturing 1\nfog 1\n"
        "lighting 2\npresent_mode 0\nrenderer 3\npreset 2\n";
    ASSERT_TRUE(tt::write_file(g.settings_path(), enhanced + "render_hz 60\n"));
    // Asked for: both back ends measured, the record written whole and its choice applied.
    tt::run_result r = g.run({}, {"TARN_RENDERER_BENCH=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    float gl_ms = 0, vk_ms = 0;
    ASSERT_TRUE(bench_line(r.err, &gl_ms, &vk_ms)) << r.err;
    EXPECT_GT(gl_ms, 0);
    EXPECT_GT(vk_ms, 0);
    tarn_bench b{};
    ASSERT_EQ(tarn_bench_load(file.c_str(), &b), 1);
    EXPECT_TRUE(tt::temporaries_of(file).empty());
    EXPECT_TRUE(std::regex_search(std::string(b.vulkan), std::regex("^Vulkan, llvmpipe.*, driver [0-9]+$"))) << b.vulkan;
    EXPECT_TRUE(std::regex_search(std::string(b.opengl), std::regex("Mesa.*llvmpipe"))) << b.opengl;
    EXPECT_EQ(b.renderer, tarn_bench_pick(b.opengl_ms, b.vulkan_ms));
    EXPECT_NEAR(b.vulkan_ms, vk_ms, 0.001);
    EXPECT_EQ(g.saved("renderer"), b.renderer);
    // A stored result for this device and mode is used as it stands: here the other renderer.
    int other = 5 - b.renderer;
    b.renderer = other;
    ASSERT_EQ(tarn_bench_save(file.c_str(), &b), 1);
    r = g.run({}, {"TARN_RENDERER_BENCH"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(bench_line(r.err, &gl_ms, &vk_ms)) << r.err;
    EXPECT_EQ(g.saved("renderer"), other);
    // A forced renderer reads the stored result but leaves the setting alone, and measures only
    // when asked; what it measures is kept all the same.
    b.renderer = 5 - other;
    ASSERT_EQ(tarn_bench_save(file.c_str(), &b), 1);
    for (const char *bench : {"TARN_RENDERER_BENCH", "TARN_RENDERER_BENCH=1"}) {
        SCOPED_TRACE(bench);
        ASSERT_TRUE(tt::write_file(file + ".was", tt::read_text(file)));
        r = g.run({}, {"TARN_RENDERER=vk", bench});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bench_line(r.err, &gl_ms, &vk_ms), strchr(bench, '=') != nullptr) << r.err;
        EXPECT_EQ(g.saved("renderer"), other);
        EXPECT_EQ(tt::read_text(file) != tt::read_text(file + ".was"), strchr(bench, '=') != nullptr);
    }
    // A new render rate is a new mode: the enhanced preset measures again by itself, but not
    // for a run with an end of its own, and never with TARN_RENDERER_BENCH at "0".
    ASSERT_TRUE(tt::write_file(g.settings_path(), enhanced + "render_hz 30\n"));
    r = g.run({}, {"TARN_RENDERER_BENCH"});
    EXPECT_FALSE(bench_line(r.err, &gl_ms, &vk_ms)) << r.err;
    r = g.run({}, {}, true, 6);
    EXPECT_FALSE(bench_line(r.err, &gl_ms, &vk_ms)) << r.err;
    r = g.run({}, {"TARN_RENDERER_BENCH"}, true, 6);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(bench_line(r.err, &gl_ms, &vk_ms)) << r.err;
    ASSERT_EQ(tarn_bench_load(file.c_str(), &b), 1);
    EXPECT_NE(std::string(b.mode).find(" at 30 Hz, build "), std::string::npos) << b.mode;
}

// Asked for, the benchmark measures on a video driver with no screen of its own (SDL's offscreen
// driver, which still gives OpenGL) and keeps its result.
TEST(RendererBenchmark, MeasuresOnAHeadlessVideoDriverWhenAsked) {
    game_run g;
    std::string file = g.home / "config/tarn_a_wimble/renderer_bench.txt";
    float gl_ms = 0, vk_ms = 0;
    tt::run_result r = g.run({}, {"SDL_VIDEODRIVER=offscreen", "TARN_RENDERER_BENCH=1"}, true, 4);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(has(r.err, "gl: ") && has(r.err, "llvmpipe")) << r.err;
    EXPECT_TRUE(bench_line(r.err, &gl_ms, &vk_ms)) << r.err;
    EXPECT_GT(gl_ms, 0);
    tarn_bench b{};
    EXPECT_EQ(tarn_bench_load(file.c_str(), &b), 1) << r.err;
}

namespace {

// A written PNG as 0xRRGGBB pixels; empty when it does not decode.
std::vector<uint32_t> png_pixels(const std::string &path, uint32_t *w, uint32_t *h) {
    std::vector<uint8_t> bytes = tt::read_file(path);
    tarn_image image{};
    std::vector<uint32_t> out;
    *w = *h = 0;
    if (bytes.empty() || !tarn_png_decode(bytes.data(), bytes.size(), &image)) return out;
    *w = image.width;
    *h = image.height;
    out.resize((size_t)image.width * image.height);
    for (size_t i = 0; i < out.size(); i++) {
        const uint8_t *px = image.pixels + i * image.channels;
        out[i] = image.channels >= 3 ? (uint32_t)px[0] << 16 | px[1] << 8 | px[2] : px[0] * 0x010101u;
    }
    tarn_free(image.pixels);
    return out;
}

// The share of pixels whose channels all lie within `tol` of the reference's.
double share_within(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tol) {
    if (a.size() != b.size() || a.empty()) return 0;
    size_t near = 0;
    for (size_t i = 0; i < a.size(); i++) {
        bool ok = true;
        for (int shift : {0, 8, 16}) ok = ok && abs((int)(a[i] >> shift & 255) - (int)(b[i] >> shift & 255)) <= tol;
        near += ok;
    }
    return (double)near / a.size();
}

}  // namespace

// One frame shot under each path: the GPU pictures agree with the software one within the back
// ends' bound (8 a channel, one 15-bit step, on 98% of the pixels), both what the renderer drew
// and what the window shows.
TEST(RendererShot, SoftwareOpenGLAndVulkanAgree) {
    if (!have_display()) GTEST_SKIP() << "no display";
    game_run g;
    ASSERT_TRUE(tt::write_file(g.settings_path(), std::string("bg_active 1\n")));
    struct path {
        const char *renderer;
        bool shown;  // TARN_SHOT_SHOWN writes what the window shows
    };
    std::vector<uint32_t> drawn[3], shown[3];
    uint32_t w[3] = {}, h[3] = {}, sw[3] = {}, sh[3] = {};
    const path paths[3] = {{"software", true}, {"gl", false}, {"vk", true}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(paths[i].renderer);
        std::string shot = g.root / (std::string("shot_") + paths[i].renderer + ".png");
        std::string seen = g.root / (std::string("shown_") + paths[i].renderer + ".png");
        tt::run_result r = g.run({"--shot", shot, "--shot-frame", "2"},
                                 {std::string("TARN_RENDERER=") + paths[i].renderer, "TARN_SHOT_SHOWN=" + seen});
        ASSERT_EQ(r.status, 0) << r.err;
        drawn[i] = png_pixels(shot, &w[i], &h[i]);
        ASSERT_FALSE(drawn[i].empty()) << r.out;
        if (paths[i].shown) {
            shown[i] = png_pixels(seen, &sw[i], &sh[i]);
            EXPECT_TRUE(has(r.out, "wrote " + seen + " (")) << r.out;
        }
    }
    for (int i = 1; i < 3; i++) {
        SCOPED_TRACE(paths[i].renderer);
        EXPECT_EQ(w[i], w[0]);
        EXPECT_EQ(h[i], h[0]);
        EXPECT_GE(share_within(drawn[i], drawn[0], 8), 0.98);
    }
    // The window's picture: the frame scaled into the picture rectangle, under Vulkan read back
    // from the swap chain.
    EXPECT_EQ(sw[2], sw[0]);
    EXPECT_EQ(sh[2], sh[0]);
    EXPECT_GT(sw[0], w[0]);
    EXPECT_GE(share_within(shown[2], shown[0], 8), 0.98);
}

// The timing report names the attached back end's draw statistics, or the software present split.
TEST(RendererOpen, TimingReportFollowsTheBackEnd) {
    if (!have_display()) GTEST_SKIP() << "no display";
    game_run g;
    ASSERT_TRUE(tt::write_file(g.settings_path(), std::string("bg_active 1\n")));
    const std::pair<const char *, const char *> rows[] = {
        {"vk", "timing: Vulkan "}, {"gl", "timing: GL "}, {"software", "timing: present split: "}};
    for (const auto &[renderer, line] : rows) {
        SCOPED_TRACE(renderer);
        tt::run_result r = g.run({}, {std::string("TARN_RENDERER=") + renderer, "TARN_TIMING_LOG=1"}, true, 3);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(std::string(line) + "[^\n]*\n"))) << r.err;
        for (const auto &[other, other_line] : rows) {
            if (strcmp(other, renderer) != 0) {
                EXPECT_FALSE(has(r.err, other_line)) << r.err;
            }
        }
    }
}

// The console look on a frame whose width is not a whole multiple of the drawing space's (910
// pixels for 683 units): the template backdrop's noise tiles and the 5x7 glyphs' one-unit columns
// land on fractional pixel edges, which every back end rounds on the rasteriser's 1/16-pixel
// grid, and the backdrop's pixel centres fall exactly on texel edges, which every back end takes
// as the rasteriser does. The title (the backdrop under the engine's name) agrees pixel for pixel;
// a battle frame (the HUD's art and 5x7 words over the stage) agrees but for a few of the floor's
// texels seen in perspective (before, 0.65% and 0.2% of the pixels differed).
TEST(RendererShot, TheConsoleLookAgreesOnEveryBackEnd) {
    if (!have_display()) GTEST_SKIP() << "no display";
    game_run g;
    ASSERT_TRUE(tt::write_file(g.settings_path(), std::string("bg_active 1\npreset 4\nrender_scale 2\naspect 0\n")));
    const std::string pack = tt::tree_pack(g.root);
    const char *renderers[3] = {"software", "gl", "vk"};
    struct frame {
        const char *name;
        double most_differing;  // share of pixels
    };
    for (const frame &f : {frame{"title", 0.0}, frame{"battle", 0.0002}}) {
        SCOPED_TRACE(f.name);
        std::vector<uint32_t> drawn[3];
        uint32_t w[3] = {}, h[3] = {};
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(renderers[i]);
            const std::string shot = g.root / (std::string(f.name) + "_" + renderers[i] + ".png");
            tt::run_result r;
            if (f.most_differing > 0)
                r = tt::run_in_x(tt::program_path(),
                                 {"--pack", pack, "--battle", "--autoplay", "best", "--frames", "305", "--shot", shot,
                                  "--shot-frame", "300"},
                                 g.home.path,
                                 {"SDL_AUDIODRIVER=dummy", "TARN_NO_PICKER=", "TARN_RENDERER_BENCH=0",
                                  std::string("TARN_RENDERER=") + renderers[i]});
            else
                r = g.run({"--shot", shot, "--shot-frame", "2"}, {std::string("TARN_RENDERER=") + renderers[i]});
            ASSERT_EQ(r.status, 0) << r.err;
            drawn[i] = png_pixels(shot, &w[i], &h[i]);
            ASSERT_FALSE(drawn[i].empty()) << r.out;
            if (const char *dir = getenv("TARN_TEST_PNG"))
                tt::write_file(std::string(dir) + "/console_" + f.name + "_" + renderers[i] + ".png", tt::read_file(shot));
        }
        EXPECT_EQ(w[0], 910u);
        EXPECT_EQ(h[0], 512u);
        for (int i = 1; i < 3; i++) {
            SCOPED_TRACE(renderers[i]);
            ASSERT_EQ(drawn[i].size(), drawn[0].size());
            size_t differ = 0;
            for (size_t k = 0; k < drawn[0].size(); k++) differ += drawn[i][k] != drawn[0][k];
            EXPECT_LE((double)differ / (double)drawn[0].size(), f.most_differing) << differ << " pixels differ";
        }
    }
}
