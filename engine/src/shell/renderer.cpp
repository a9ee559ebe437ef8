// The window's presentation back ends, their fallbacks and the switch between them.
#include "shell/renderer.h"

#include "shell/app.h"
#include "round/attack_figures.h"
#include "round/battle_camera.h"
#include "round/battle_pose.h"
#include "shell/loop.h"
#include "format/file_out.h"
#include "render/renderer_bench.h"
#include "scene/scene.h"
#include "settings/settings.h"
#include "render/shaders.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "gfx/vk_backend.h"
#include "platform/platform.h"
#include "platform/present_gl.h"
#include "platform/present_vk.h"
#include "game/chart.h"
#include "game/roster.h"
#include "util/core.h"
#include "util/dirs.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Opens the game's window for Vulkan, OpenGL or software drawing, shows each finished frame
// through it and moves to another back end when one fails or the setting changes. renderer_prepare
// may start a Vulkan back end on a thread, renderer_boot then opens the window and attaches what
// works, and present_frame follows whatever is attached. renderer_switch and renderer_reorient
// both run renderer_close before renderer_open, since a back end is tied to the window it was made
// for. What is attached is read from the gfx object, not from the settings, which are told the
// result afterwards. renderer_benchmark times a staged battle to choose between the two GPU back
// ends.
constexpr const char *title = "Tarn a Wimble";

// The renderer setting as a forced run (TARN_RENDERER, --gl) left it at the start, -1 when the run
// is not forced: a setting still at that value was never the player's choice, and the forced back
// end stays over it; a change made while the game runs is followed.
int g_forced_setting = -1;

// An empty TARN_RENDERER counts as unset; any other text counts as forced, whichever back end it
// names.
bool renderer_forced(const tarn_app *a) {
    const char *by = getenv("TARN_RENDERER");
    return (by && *by) || a->renderer_forced;
}

// Only the first character is tested. The variable is read again on each call, so a later
// renderer_open follows it as the boot did.
bool present_through_gl() {
    const char *v = getenv("TARN_PRESENT_GL");
    return v && v[0] == '1';
}

// An OpenGL back end on the current context at w x h; null with the reason in `error`.
tarn_gl *make_gl(int32_t w, int32_t h, char *error, size_t size) {
    // Cleared first, so that text found after a failure is this call's reason and an empty one can
    // be given the general wording.
    error[0] = 0;
    tarn_gl *gl = tarn_gl_create(tarn_platform_gl_getproc, w, h, error, size);
    if (!gl && !error[0]) snprintf(error, size, "it could not be created");
    return gl;
}

// The present-through-GL context over the software frame; 0 with the reason logged.
bool make_present_gl(tarn_app *a) {
    char error[256];
    // The window must already be open for OpenGL. The result belongs to the application record
    // until renderer_close destroys it.
    a->present_gl = make_gl(tarn_gfx_pixel_width(a->gfx), tarn_gfx_pixel_height(a->gfx), error, sizeof error);
    if (!a->present_gl) tarn_log_at(TARN_LOG_ERROR, "the present through GL: %s\n", error);
    return a->present_gl != nullptr;
}

void print_renderer(tarn_app *a) {
    if (tarn_vk *vk = tarn_gfx_vk(a->gfx))
        printf("renderer: Vulkan, %s\n", tarn_vk_device_name(vk));
    else if (tarn_gl *gl = tarn_gfx_gl(a->gfx))
        printf("renderer: %s, %s\n", tarn_gl_name(gl), tarn_gl_driver(gl));
    else
        printf("renderer: software%s\n", a->present_gl ? " (presented through GL)" : "");
    // Standard output may be buffered when it goes to a file or a pipe; the flush puts the line
    // there at once.
    fflush(stdout);
}

// The benchmark's battle, staging and scene: static storage, alive only during a run.
struct bench_world {
    tarn_battle battle;
    tarn_setup setup;
    tarn_scene scene;
};
bench_world g_bench;
// While this is false bench_frame draws an empty frame. bench_measure raises it once the battle is
// staged and lowers it before freeing the battle, so a frame does not touch freed records.
bool g_bench_ready;

void bench_frame(tarn_gfx *gfx) {
    tarn_gfx_begin(gfx, 0);
    if (g_bench_ready) {
        tarn_scene_render(&g_bench.scene, gfx);
        tarn_setup_draw_attacks(&g_bench.setup, gfx, &g_bench.battle);
    }
    tarn_gfx_end(gfx);
}

// The device text the record keeps for the attached back end.
void device_text(tarn_gfx *gfx, char *out, size_t size) {
    // Stays empty for software drawing. The driver is part of the text, which renderer_benchmark
    // hands to tarn_bench_holds when it tests a kept result.
    out[0] = 0;
    if (tarn_vk *vk = tarn_gfx_vk(gfx))
        snprintf(out, size, "Vulkan, %s, driver %u", tarn_vk_device_name(vk), tarn_vk_driver_version(vk));
    else if (tarn_gl *gl = tarn_gfx_gl(gfx))
        snprintf(out, size, "%s, %s", tarn_gl_name(gl), tarn_gl_driver(gl));
}

// A battle frame's time on each GPU back end that can open beside the window, into `b`.
bool bench_measure(tarn_app *a, int32_t w, int32_t h, tarn_bench *b) {
    tarn_platform *p = &a->platform;
    // Opened only to learn whether it can be, and closed at once; the context for the timing is
    // opened again further down.
    bool gl_ok = tarn_platform_side_gl_open(p) != 0;
    tarn_platform_side_gl_close(p);
    void *loader = tarn_platform_side_vk_open();
    if (!gl_ok && !loader) return false;
    tarn_gfx *front = tarn_gfx_create(w, h);
    bench_world &wld = g_bench;
    // The storage is static, so whatever an earlier run left must be cleared before the init
    // calls.
    wld = bench_world{};
    tarn_scene_init(&wld.scene);
    bool ok = front != nullptr;
    if (ok) {
        apply_view(front, &wld.scene, 0, 1);
        wld.scene.enhanced_texturing = 1;
        wld.scene.use_gpu_meshes = 1;
        wld.scene.soft_light = 1;
        wld.scene.depth_cue = 0;
        tarn_gfx_set_depth_mode(front, 3);
        int dancer = tarn_roster_id("TOZA"), stage = tarn_chart_stage_of("TOZA");
        // A negative id from either lookup is replaced by 0, so the battle starts with an index
        // that is not negative.
        tarn_battle_start(&wld.battle, a->assets, 7, dancer < 0 ? 0 : dancer, 1, stage < 0 ? 0 : stage);
        tarn_setup_init(&wld.setup, a->assets, front, &wld.scene);
        // A round plays with what loaded, so the benchmark draws whatever staged.
        tarn_setup_load_round(&wld.setup, &wld.battle);
    }
    if (ok) {
        g_bench_ready = true;
        wld.battle.autoplay = 1;
        // The battle plays itself for 600 ticks before any timing. No tick runs after this loop,
        // so both back ends draw the same moment and their times can be compared.
        for (int i = 0; i < 600; i++) {
            tarn_battle_tick(&wld.battle);
            tarn_setup_pose_dancers(&wld.setup, &wld.battle);
            tarn_setup_step_camera(&wld.setup, 1);
        }
        char error[256];
        // The second opening can fail although the first worked. The OpenGL time then stays 0,
        // which renderer_benchmark takes as not measured.
        if (gl_ok && tarn_platform_side_gl_open(p)) {
            if (tarn_gl *gl = make_gl(w, h, error, sizeof error)) {
                tarn_gfx_attach_gl(front, gl);
                // Must come after the attach, because the text is read from the back end that the
                // gfx object holds.
                device_text(front, b->opengl, sizeof b->opengl);
                b->opengl_ms = (float)bench_time(front);
                // Detached before it is destroyed, so the gfx object does not keep a pointer to a
                // dead back end; the Vulkan half does the same.
                tarn_gfx_attach_gl(front, nullptr);
                tarn_gl_destroy(gl);
            }
            tarn_platform_side_gl_close(p);
        }
        if (loader) {
            // No window extensions are passed and no surface is set, so these frames are drawn
            // without being presented.
            if (tarn_vk *vk = tarn_vk_create(loader, nullptr, 0, w, h, error, sizeof error)) {
                tarn_gfx_attach_vk(front, vk);
                device_text(front, b->vulkan, sizeof b->vulkan);
                b->vulkan_ms = (float)bench_time(front);
                tarn_gfx_attach_vk(front, nullptr);
                tarn_vk_destroy(vk);
            }
        }
    }
    // The loader is closed only after the back end made from it has been destroyed.
    if (loader) tarn_platform_side_vk_close();
    g_bench_ready = false;
    tarn_setup_free(&wld.setup);
    tarn_battle_free(&wld.battle);
    tarn_scene_free(&wld.scene);
    tarn_gfx_destroy(front);
    // True even if neither back end could be made: both times are then 0 and the caller keeps the
    // attached one.
    return ok;
}

// The Vulkan back end made ahead: the thread writes vk, the others read it after the join.
struct vk_ahead {
    pthread_t thread;
    // Set when the thread was created and cleared by the join in ahead_take, so it stays true
    // after the work itself has ended.
    bool running;
    // A copy of the path, so the thread does not read the platform's string.
    char library[512];
    int32_t width, height;
    tarn_vk *vk;
};
vk_ahead g_ahead;

void *ahead_work(void *) {
    char error[256];
    void *loader = tarn_vk_open_loader(g_ahead.library);
    // The reason for a failure is dropped with this buffer; vulkan_attach tries again and logs its
    // own.
    g_ahead.vk = loader ? tarn_vk_create_for_window(loader, g_ahead.width, g_ahead.height, error, sizeof error) : nullptr;
    return nullptr;
}

// The back end made ahead, or null (none made, or it failed: the attach then makes one as it always
// did, with the same messages). Attaching sizes it to the front, so a frame size changed since
// the preparation does not matter.
tarn_vk *ahead_take() {
    if (!g_ahead.running) return nullptr;
    // Blocks until the thread has ended. Only after the join may vk be read here, as the thread
    // writes it without a lock.
    pthread_join(g_ahead.thread, nullptr);
    g_ahead.running = false;
    tarn_vk *vk = g_ahead.vk;
    // Ownership passes to the caller, so the pointer is not kept here.
    g_ahead.vk = nullptr;
    return vk;
}

}  // namespace

void renderer_prepare(tarn_app *a) {
    // A second call while a thread is unjoined must stop here: the reset below would lose its
    // handle and overwrite fields it may be reading.
    if (a->headless || !a->use_vulkan || !a->gfx || g_ahead.running) return;
    g_ahead = vk_ahead{};
    snprintf(g_ahead.library, sizeof g_ahead.library, "%s", tarn_platform_vk_library());
    g_ahead.width = tarn_gfx_pixel_width(a->gfx);
    g_ahead.height = tarn_gfx_pixel_height(a->gfx);
    // The library and sizes are filled in before the thread starts. If it cannot start, running
    // stays false and vulkan_attach makes the back end itself.
    g_ahead.running = pthread_create(&g_ahead.thread, nullptr, ahead_work, nullptr) == 0;
}

// Waits for the thread if there is one, then destroys a back end that nobody took.
void renderer_prepare_drop(void) { tarn_vk_destroy(ahead_take()); }

// Returns the milliseconds of one frame: the average of each of three passes is taken and the
// lowest kept, so a disturbance during one pass does not count.
double bench_time(tarn_gfx *gfx) {
    constexpr uint64_t window_us = 200000;
    uint64_t start = tarn_platform_micros();
    uint32_t pixel = 0;
    // Warm-up of at least 4 and at most 30 frames, ending in between once 200 ms have gone by. At
    // 20 ms a frame it stops after about 10 frames, at 2 ms it runs all 30.
    for (int n = 0; n < 4 || (n < 30 && tarn_platform_micros() - start < window_us); n++) bench_frame(gfx);
    // The pixel's value is unused. Reading it back needs the drawn frames finished, which keeps
    // warm-up work out of the first pass.
    tarn_gfx_read_rect(gfx, 0, 0, 1, 1, &pixel);
    double best = 0;
    for (int pass = 0; pass < 3; pass++) {
        uint64_t t0 = tarn_platform_micros();
        int frames = 0;
        // With frames of 5 ms a pass ends after about 40 of them, and 200000 us / 1000 / 40 gives
        // 5.0 ms. Very fast frames stop at 100, very slow ones still run 4.
        while (frames < 4 || (frames < 100 && tarn_platform_micros() - t0 < window_us)) {
            bench_frame(gfx);
            frames++;
        }
        // Read back before the clock is read, so work still queued on the GPU is counted in this
        // pass.
        tarn_gfx_read_rect(gfx, 0, 0, 1, 1, &pixel);
        double ms = (tarn_platform_micros() - t0) / 1000.0 / frames;
        if (pass == 0 || ms < best) best = ms;
    }
    // Never returns 0, because renderer_benchmark reads a time of 0 as a back end that was not
    // measured.
    return best > 0 ? best : 0.001;
}

void renderer_benchmark(tarn_app *a) {
    const char *asked = getenv("TARN_RENDERER_BENCH");
    int attached = renderer_attached(a->gfx);
    // A value starting with 0 turns the benchmark off. With software attached there is no GPU back
    // end in use to compare.
    if (a->headless || (asked && asked[0] == '0') || attached == TARN_RENDERER_SOFTWARE) return;
    // Any other text that is not empty asks for a fresh measurement, even when a kept result would
    // still hold.
    bool asked_again = asked && *asked;
    bool forced = renderer_forced(a);
    tarn_settings *s = a->settings;
    // A forced run hands over no settings record, so its result is not written into the player's
    // settings.
    tarn_settings *apply_to = forced ? nullptr : s;
    int preset = tarn_settings_preset(s);
    char device[256];
    device_text(a->gfx, device, sizeof device);
    int32_t w = 0, h = 0;
    // The ENHANCED preset is measured at the size now being drawn, the others at the window size
    // from the settings.
    if (preset == TARN_PRESET_ENHANCED) {
        w = tarn_gfx_pixel_width(a->gfx);
        h = tarn_gfx_pixel_height(a->gfx);
    } else {
        tarn_settings_window_size(s, &w, &h);
    }
    char mode[160];
    tarn_bench_mode(mode, sizeof mode, w, h, tarn_settings_render_hz(s));
    size_t dir_len = strlen(a->slots_dir);
    char path[544];
    // The slash is added only when the directory does not end in one: "saves" and "saves/" give
    // the same path.
    snprintf(path, sizeof path, "%s%s%s", a->slots_dir, dir_len && a->slots_dir[dir_len - 1] == '/' ? "" : "/",
             "renderer_bench.txt");
    tarn_bench b{};
    // The load comes first because tarn_bench_holds reads what it filled in. A result that holds
    // is applied without drawing anything.
    if (tarn_bench_load(path, &b) && !asked_again &&
        tarn_bench_holds(&b, attached == TARN_RENDERER_VULKAN, device, mode)) {
        tarn_settings_set_enhanced_renderer(apply_to, b.renderer);
        return;
    }
    bool by_itself = tarn_bench_by_itself(preset, a->shot_path != nullptr, a->frames, forced,
                                          a->auto_path && *a->auto_path, getenv("SDL_VIDEODRIVER"));
    if (!(asked_again || by_itself) || w < 64 || h < 64) return;
    // A load may have filled the record with an older result, whose times would pass for new ones
    // if a back end cannot be made now.
    b = tarn_bench{};
    b.renderer = -1;
    snprintf(b.mode, sizeof b.mode, "%s", mode);
    uint64_t start = tarn_platform_ticks();
    if (!bench_measure(a, w, h, &b)) return;
    // The times are compared only when both exist. With OpenGL at 4.0 ms and Vulkan at 0, the
    // attached back end is kept.
    int32_t choice = b.opengl_ms > 0 && b.vulkan_ms > 0 ? tarn_bench_pick(b.opengl_ms, b.vulkan_ms) : attached;
    b.renderer = choice;
    tarn_log_at(TARN_LOG_INFO,
                "renderer benchmark: a battle frame at %d x %d takes %.3f ms under OpenGL and %.3f ms under Vulkan: "
                "ENHANCED draws with %s (measured in %u ms, kept in %s)\n",
                w, h, b.opengl_ms, b.vulkan_ms, choice == TARN_RENDERER_VULKAN ? "Vulkan" : "OpenGL",
                (unsigned)(tarn_platform_ticks() - start), path);
    // A first run has not saved its settings yet, so their directory may not exist.
    if (!tarn_make_dirs(a->slots_dir) || !tarn_bench_save(path, &b)) tarn_log_at(TARN_LOG_WARN, "renderer benchmark: %s could not be written\n", path);
    // Applied even when the file could not be written; the choice is then only missing for the
    // next start.
    tarn_settings_set_enhanced_renderer(apply_to, choice);
}

// With nothing attached the answer is software, which is also what a failed open leaves after
// renderer_close.
int renderer_attached(const tarn_gfx *gfx) {
    if (tarn_gfx_vk(gfx)) return TARN_RENDERER_VULKAN;
    if (tarn_gfx_gl(gfx)) return TARN_RENDERER_OPENGL;
    return TARN_RENDERER_SOFTWARE;
}

// The window must already be open for Vulkan, since the surface is made from it. On success the
// gfx object holds the back end until renderer_close destroys it; on failure the reason is logged,
// null is returned and the gfx object is left as it was.
tarn_vk *vulkan_attach(tarn_app *a, tarn_gfx *gfx) {
    char error[256] = "";
    tarn_vk *vk = ahead_take();
    if (!vk) {
        uint32_t count = 0;
        const char *const *extensions = tarn_platform_vk_extensions(&count);
        vk = tarn_vk_create(tarn_platform_vk_getproc(), extensions, count, tarn_gfx_pixel_width(gfx),
                            tarn_gfx_pixel_height(gfx), error, sizeof error);
    }
    if (!vk) {
        tarn_log_at(TARN_LOG_WARN, "Vulkan back end: %s\n", error[0] ? error : "it could not be created");
        return nullptr;
    }
    // Cleared so that a message from the creation above is not logged as the reason for a missing
    // surface.
    error[0] = 0;
    uint64_t surface = tarn_platform_vk_surface(&a->platform, tarn_vk_instance(vk));
    if (!surface || !tarn_vk_set_surface(vk, surface, error, sizeof error)) {
        tarn_log_at(TARN_LOG_WARN, "Vulkan: %s\n", error[0] ? error : "no surface on the window");
        tarn_vk_destroy(vk);
        return nullptr;
    }
    tarn_gfx_attach_vk(gfx, vk);
    return vk;
}

// Tries Vulkan, then OpenGL, then software, starting at the one asked for. Returns -1 when the
// game can go on, headless runs included, and 1 when no window opens or the present through GL
// cannot be made.
int renderer_boot(tarn_app *a) {
    tarn_settings *s = a->settings;
    tarn_platform *p = &a->platform;
    a->renderer_failed = -1;
    if (a->headless) {
        tarn_settings_set_active_renderer(s, TARN_RENDERER_SOFTWARE);
        return -1;
    }
    if (a->use_vulkan) {
        if (tarn_platform_open_vulkan(p, title, a->frame_w, a->frame_h)) {
            if (vulkan_attach(a, a->gfx)) {
                print_renderer(a);
                give_display_modes(a, s);
                tarn_settings_set_active_renderer(s, TARN_RENDERER_VULKAN);
                tarn_settings_resolution(s, &a->frame_w, &a->frame_h);
                g_forced_setting = renderer_forced(a) ? tarn_settings_renderer(s) : -1;
                return -1;
            }
            // The window was opened for Vulkan, so it is closed before the OpenGL path below opens
            // its own.
            tarn_platform_close(p);
        }
        // If the window failed to open, vulkan_attach never ran and the thread's back end is still
        // waiting. If it did run, the back end is already taken and nothing is left to drop.
        renderer_prepare_drop();
        // Any failure goes on to OpenGL; a Vulkan setting becomes OpenGL, so it is not tried again
        // on the next start.
        a->renderer_failed = TARN_RENDERER_VULKAN;
        a->use_vulkan = 0;
        a->use_gl = 1;
        if (tarn_settings_renderer(s) == TARN_RENDERER_VULKAN) tarn_settings_set_renderer(s, TARN_RENDERER_OPENGL);
    }
    bool through_gl = present_through_gl();
    char error[256] = "";
    bool opened = (a->use_gl || through_gl) ? tarn_platform_open_gl(p, title, a->frame_w, a->frame_h)
                                            : tarn_platform_open(p, title, a->frame_w, a->frame_h);
    // With OpenGL wanted a failed window is not the end yet: the block below still tries software
    // drawing.
    if (!opened && !a->use_gl) {
        tarn_log_at(TARN_LOG_ERROR, "cannot open a window\n");
        return 1;
    }
    if (a->use_gl) {
        // An OpenGL window that cannot open is an OpenGL failure like a back end that cannot be
        // made: both draw in software.
        tarn_gl *gl = opened ? make_gl(tarn_gfx_pixel_width(a->gfx), tarn_gfx_pixel_height(a->gfx), error, sizeof error)
                             : nullptr;
        if (!opened) snprintf(error, sizeof error, "no OpenGL window");
        if (gl) {
            tarn_gfx_attach_gl(a->gfx, gl);
        } else {
            tarn_log_at(TARN_LOG_WARN, "OpenGL back end: %s; drawing in software\n", error);
            a->renderer_failed = TARN_RENDERER_OPENGL;
            // Closed only if it was opened; the software path then opens a window of its own kind.
            if (opened) tarn_platform_close(p);
            a->use_gl = 0;
            if (!(through_gl ? tarn_platform_open_gl(p, title, a->frame_w, a->frame_h)
                             : tarn_platform_open(p, title, a->frame_w, a->frame_h))) {
                tarn_log_at(TARN_LOG_ERROR, "cannot open a window\n");
                return 1;
            }
        }
    }
    // Here a missing context ends the start, whereas renderer_open goes on without it.
    if (!a->use_gl && through_gl && !make_present_gl(a)) {
        tarn_platform_close(p);
        return 1;
    }
    print_renderer(a);
    give_display_modes(a, s);
    tarn_settings_set_active_renderer(s, renderer_attached(a->gfx));
    tarn_settings_resolution(s, &a->frame_w, &a->frame_h);
    // Read last, since the Vulkan fallback above may have changed the setting; renderer_switch
    // must compare with the value as it was left.
    g_forced_setting = renderer_forced(a) ? tarn_settings_renderer(s) : -1;
    return -1;
}

// Destroys whatever is attached and leaves the gfx object drawing in software. It can run twice in
// a row: callers use it again after a failed renderer_open to clear what that left.
void renderer_close(tarn_app *a, tarn_gfx *gfx) {
    // Both pointers are fetched before the detach, which would otherwise lose them and leave
    // nothing to destroy.
    tarn_gl *gl = tarn_gfx_gl(gfx);
    tarn_vk *vk = tarn_gfx_vk(gfx);
    tarn_gfx_attach_gl(gfx, nullptr);
    tarn_gfx_attach_vk(gfx, nullptr);
    tarn_gl_destroy(gl);
    tarn_vk_destroy(vk);
    tarn_gl_destroy(a->present_gl);
    a->present_gl = nullptr;
    tarn_shaders_forget_backend();
}

// Expects renderer_close to have run. Returns 0 on failure, possibly with the window open and
// nothing attached, so the caller must clean up.
int renderer_open(tarn_app *a, tarn_gfx *gfx, int kind) {
    tarn_platform *p = &a->platform;
    if (kind == TARN_RENDERER_OPENGL) {
        if (!tarn_platform_reopen_video(p, title, 1)) return 0;
        char error[256];
        tarn_gl *gl = make_gl(tarn_gfx_pixel_width(gfx), tarn_gfx_pixel_height(gfx), error, sizeof error);
        if (!gl) {
            tarn_log_at(TARN_LOG_ERROR, "OpenGL back end: %s\n", error);
            return 0;
        }
        tarn_gfx_attach_gl(gfx, gl);
        return 1;
    }
    if (kind == TARN_RENDERER_VULKAN) {
        if (!tarn_platform_reopen_vulkan(p, title)) return 0;
        return vulkan_attach(a, gfx) != nullptr;
    }
    bool through_gl = present_through_gl();
    if (!tarn_platform_reopen_video(p, title, through_gl)) return 0;
    // Without its context the frame is presented through the platform's renderer.
    if (through_gl) make_present_gl(a);
    return 1;
}

// Returns 1 whenever the window was reopened or that was tried, even if the old back end came
// back, and 0 when nothing was touched.
int renderer_switch(tarn_app *a) {
    tarn_settings *s = a->settings;
    int wanted = tarn_settings_renderer(s);
    int attached = renderer_attached(a->gfx);
    // Example: a run forced to OpenGL over a Vulkan setting has wanted Vulkan, equal to the forced
    // value, so OpenGL stays.
    if (wanted == attached || (g_forced_setting >= 0 && wanted == g_forced_setting)) {
        tarn_settings_set_active_renderer(s, attached);
        return 0;
    }
    // From here the setting counts as the player's choice, and going back to the earlier value
    // later is followed too.
    g_forced_setting = -1;
    // A back end that failed at the start is not tried again until the setting changes.
    if (wanted == a->renderer_failed) return 0;
    a->renderer_failed = -1;
    renderer_close(a, a->gfx);
    if (!renderer_open(a, a->gfx, wanted)) {
        renderer_close(a, a->gfx);
        if (renderer_open(a, a->gfx, attached)) {
            // The setting goes back to the old back end; otherwise the next call would find a
            // difference again and repeat the failed switch.
            tarn_settings_set_renderer(s, attached);
        } else {
            renderer_close(a, a->gfx);
            tarn_log_at(TARN_LOG_ERROR, "cannot reopen the window\n");
            a->platform.quit = 1;
        }
    }
    // Taken from the gfx object, because the attached back end may be the old one or none.
    tarn_settings_set_active_renderer(s, renderer_attached(a->gfx));
    print_renderer(a);
    // The window was reopened, so the filter and vsync settings are applied to it again.
    tarn_platform_set_scale_mode(&a->platform, tarn_settings_filter(s));
    tarn_platform_set_vsync(&a->platform, tarn_settings_vsync(s));
    return 1;
}

// Reopens the window with the same kind of back end. Unlike renderer_switch it has no other to
// return to, so a failure ends the game.
void renderer_reorient(tarn_app *a) {
    tarn_settings *s = a->settings;
    tarn_platform *p = &a->platform;
    // Set before the window is reopened, so that the new one is made with the orientation already
    // chosen.
    tarn_platform_set_orientation(tarn_settings_orientation(s) == 1);
    int kind = renderer_attached(a->gfx);
    renderer_close(a, a->gfx);
    if (!renderer_open(a, a->gfx, kind)) {
        renderer_close(a, a->gfx);
        tarn_log_at(TARN_LOG_ERROR, "cannot reopen the window\n");
        p->quit = 1;
    }
    tarn_settings_set_active_renderer(s, renderer_attached(a->gfx));
    tarn_platform_set_scale_mode(p, tarn_settings_filter(s));
    tarn_platform_set_vsync(p, tarn_settings_vsync(s));
    p->display_changed = 1;
    // Touches recorded on the closed window are dropped, so none is carried over to the new one.
    p->finger_count = 0;
}

// Returns the time at which presenting ended. The time taken is added to the record's total and
// can raise its maximum, even when there were no pixels to show.
uint64_t present_frame(tarn_app *a, tarn_platform *platform, tarn_gfx *gfx) {
    uint64_t start = tarn_platform_micros();
    if (tarn_vk *vk = tarn_gfx_vk(gfx)) {
        // The copying path is tried only when wanted; if it reports failure, the same frame is
        // presented the ordinary way.
        if (!tarn_platform_vk_copy_wanted(vk) || !tarn_platform_present_vk_copied(platform, vk))
            tarn_platform_present_vk(platform, vk);
    } else if (tarn_gl *gl = tarn_gfx_gl(gfx)) {
        if (tarn_platform_present_gl_external(platform, gl)) {
            // Switched on just for this present and off straight after, so later drawing does not
            // run with it still on.
            tarn_gl_use_aux(gl, 1);
            tarn_platform_present_gl(platform, gl);
            tarn_gl_use_aux(gl, 0);
        } else {
            tarn_platform_present_gl(platform, gl);
        }
    } else {
        int32_t w = 0, h = 0;
        const uint32_t *pixels = tarn_gfx_present_pixels(gfx, &w, &h);
        // The software frame goes through OpenGL when that context exists, otherwise through the
        // platform's own presentation.
        if (pixels && a->present_gl) {
            tarn_gl_upload_frame(a->present_gl, pixels, w, h);
            tarn_platform_present_gl(platform, a->present_gl);
        } else if (pixels) {
            tarn_platform_present_sized(platform, pixels, w, h);
        }
    }
    uint64_t end = tarn_platform_micros();
    uint64_t took = end - start;
    a->present_us += took;
    if (took > a->present_max_us) a->present_max_us = took;
    return end;
}

// Returns 0 with no file written when the pixels cannot be had, and also when a back end other
// than Vulkan has a screen layer, since neither branch then applies.
int renderer_write_shown(tarn_app *a, const char *path) {
    int written = 0, w = 0, h = 0;
    if (tarn_vk *vk = tarn_gfx_vk(a->gfx)) {
        uint32_t *pixels = tarn_platform_read_vk(&a->platform, vk, &w, &h);
        written = pixels && write_png(path, pixels, w, h);
        // The Vulkan read hands over a buffer that must be freed here; the pixels in the other
        // branch stay with the gfx object.
        tarn_free(pixels);
    } else if (!tarn_gfx_screen_layer(a->gfx)) {
        int32_t pw = 0, ph = 0;
        const uint32_t *pixels = tarn_gfx_present_pixels(a->gfx, &pw, &ph);
        written = pixels && write_png(path, pixels, pw, ph);
        w = pw;
        h = ph;
    }
    if (written) printf("wrote %s (%d x %d)\n", path, w, h);
    return written;
}
