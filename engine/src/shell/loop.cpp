// The window, the main loop and the shutdown. A turn: bring the platform in line with the
// settings, wait for the frame and count the game ticks, skip the turn when nothing needs doing,
// apply the settings, let exactly one owner draw, count the frame rate, take the screenshot and
// hand over to the input turn, which presents. The software path presents the rasteriser's frame
// through the platform's renderer; the GPU back ends attach and present through shell/renderer.
#include "shell/loop.h"
#include "shell/manual_flow.h"
#include "shell/calibrate_flow.h"
#include "ui/translate.h"

#include "shell/app.h"
#include "ui/help_box.h"
#include "shell/end_frame.h"
#include "ui/action_bar.h"
#include "shell/bar_frame.h"
#include "ui/button_glyphs.h"
#include "shell/dview_shell.h"
#include "shell/ending.h"
#include "shell/movies.h"
#include "shell/battle_frame.h"
#include "shell/battle_picture.h"
#include "battle/calibrate.h"
#include "frontend/fe_disc.h"
#include "shell/fe_music.h"
#include "shell/lang_reload.h"
#include "frontend/manual.h"
#include "shell/mesh_check.h"
#include "shell/option_flow.h"
#include "ui/fe_template.h"
#include "frontend/fe_text.h"
#include "ui/font_text.h"
#include "shell/battle_sound.h"
#include "shell/round_start.h"
#include "devtools/frame_trace.h"
#include "shell/frozen_turn.h"
#include "shell/front_end.h"
#include "battle/hud.h"
#include "shell/import_pass.h"
#include "shell/outputs.h"
#include "format/file_out.h"
#include "shell/renderer.h"
#include "render/shaders.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "ui/lay_frame.h"
#include "ui/touch.h"
#include "ui/ui_font.h"
#include "render/view.h"
#include "format/assets.h"
#include "format/music.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "gfx/vk_backend.h"
#include "shell/console_pacing.h"
#include "platform/audio.h"
#include "platform/debugd.h"
#include "platform/frame_clock.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "devtools/auto.h"
#include "script/data_problems.h"
#include "script/host.h"
#include "script/layout.h"
#include "script/menus.h"
#include "game/cues.h"
#include "util/core.h"
#include "util/dirs.h"
#include "devtools/console_edit.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// SIGINT or SIGTERM: a quit, served by the loop like the window's close, so that the exit save and
// the shutdown run in every mode. Before the loop runs there is nothing to save: the control
// socket's files are removed and the signal ends the program as it would have.
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_loop_running = 0;

void on_stop_signal(int sig) {
    if (g_loop_running) {
        g_stop_signal = sig;
        return;
    }
    tarn_debugd_remove_files();
    signal(sig, SIG_DFL);
    raise(sig);
}

// What the player was last told about the slots: the store's failed writes, whether another copy
// holds the saves, and the conflicts found while playing.
uint32_t g_told_failures = 0;
int g_told_read_only = 0, g_told_conflict = -1;

bool env_on(const char *name) {
    const char *v = getenv(name);
    return v && *v && v[0] != '0';
}

void window_from_settings(tarn_app *a) {
    int ww = 0, wh = 0;
    tarn_settings_window_size(a->settings, &ww, &wh);
    tarn_platform_set_window(&a->platform, a->frame_w, a->frame_h, tarn_settings_present_mode(a->settings),
                             tarn_settings_window_type(a->settings), ww, wh);
}

void read_frame_size(tarn_app *a) { tarn_settings_resolution(a->settings, &a->frame_w, &a->frame_h); }

int screenshot(tarn_app *a, const char *path) {
    const uint32_t *pixels = tarn_gfx_pixels(a->gfx);
    if (write_png(path, pixels, tarn_gfx_pixel_width(a->gfx), tarn_gfx_pixel_height(a->gfx))) {
        printf("wrote %s\n", path);
        return 1;
    }
    tarn_log_at(TARN_LOG_ERROR, "cannot write %s\n", path);
    return 0;
}

// The help box of the screen in focus. Before the front end draws, the box slides toward open
// (the menu-help setting on and a help key) or closed, held closed while the menu's intro plays,
// and the list gets its room; after, the help text is drawn in the bar or in the sliding box.
struct help_slide {
    float position;     // 0 closed, 1 open
    char key[48];       // the help key of the last frame
    uint64_t ms;        // the last frame's time, 0 none
    uint8_t moving;
    int32_t eased;
    const char *target; // this frame's help key, or null
    char text[128];
};
help_slide g_help;

void help_before(tarn_app *a) {
    help_slide &h = g_help;
    const tarn_pause *window = a->ask[0].open ? &a->ask[0] : nullptr;
    // The manual and the calibration cover the menus: their rows are not in focus.
    const tarn_fe *menus = a->manual.open || a->calibrate.open ? nullptr : &a->fe;
    h.target = help_target(&a->page, &a->saves, window, menus, h.text, sizeof h.text);
    const int on = tarn_settings_menu_help(a->settings);
    const bool wanted = h.target && on;
    const bool held = a->fe.mode == 1 && a->fe.menu_intro.state != 4 && a->fe.menu_intro.state != 5;
    const uint64_t now = tarn_platform_ticks();
    const int elapsed = h.ms && now > h.ms ? int(std::min<uint64_t>(now - h.ms, 1000)) : 0;
    h.ms = now;
    const bool changed = strcmp(h.target ? h.target : "", h.key) != 0;
    snprintf(h.key, sizeof h.key, "%s", h.target ? h.target : "");
    h.position = tarn_help_slide_step(h.position, wanted && !held, changed, elapsed);
    h.moving = h.position > 0.0f && h.position < 1.0f;
    const int x = tarn_fe_help_box_height() + 3;
    h.eased = tarn_help_eased(x, h.position);
    tarn_fe_set_help_reserve(wanted && held ? x : h.eased);
    tarn_fe_set_help_slide(x - h.eased);
}

void help_after(tarn_app *a) {
    const help_slide &h = g_help;
    bar_help_area(a, h.target, h.text, h.eased);
    tarn_fe_set_help_slide(0);
}

// The frame the front end owns: its picture, then the frame's last overlays.
void front_end_frame(tarn_app *a, int game_ticks) {
    fe_music_frame(a, game_ticks);
    tarn_gfx_begin(a->gfx, 0);
    tarn_gfx_flat_begin(a->gfx);
    // The polygon dump goes with a screenshot: a pending automation shot, or --shot at its frame.
    if (a->auto_shot_path[0])
        tarn_poly_dump_open(a->auto_shot_path);
    else if (a->shot_path && a->turn == a->shot_frame)
        tarn_poly_dump_open(a->shot_path);
    help_before(a);
    bar_frame(a, g_help.target != nullptr);
    // The disc-art look, then the text look for what the art look leaves; neither under the saves
    // screen (its plain look fills the view too) nor under the manual and the pages, which cover
    // the frame when the disc's font draws them.
    tarn_fe_art_frame(&a->fe_art, a->gfx);
    if (!a->saves.open &&
        (!(a->manual.open || a->page.open) || !tarn_ascifont_ready(&a->fe_art.ascii))) {
        tarn_fe_draw(&a->fe, &a->fe_art, a->gfx);
        tarn_fe_draw_text(&a->fe, a->gfx, tarn_fe_art_drawn(&a->fe, &a->fe_art));
    }
    // The "not available yet" mark of a choice that leads nowhere yet, while its turns count down
    // (front_end.cpp counts them); no mark over a question window.
    if (a->flow.unavailable > 0 && !a->ask[0].open && !a->ask[1].open) {
        const tarn_lay_frame frame = tarn_lay_frame_of(a->gfx);
        const char *mark = tarn_tr_text("notice.not_available_yet");
        tarn_hud_text(a->gfx, tarn_lay_x("notice.unavailable", 0, &frame) - 3 * int(strlen(mark)),
                      tarn_lay_y("notice.unavailable", 1, &frame), mark, 0x00A0FF);
    }
    // The saves screen in the disc's art (its list or its name-entry grid, with their pointer
    // regions), else in its plain look.
    if (a->saves.open) {
        tarn_slot_screen_draw_art(&a->saves, a->gfx, &a->fe_art, int(a->ui_ticks));
        tarn_slot_screen_draw(&a->saves, a->gfx);
    }
    manual_draw_app(a);
    tarn_calibrate_draw_art(&a->calibrate, a->gfx, &a->fe_art, int(a->ui_ticks), calibrate_now());
    page_draw_app(a);
    help_after(a);
    end_frame(a->gfx);
    tarn_poly_dump_close();
}

// The turn's audio levels: silence while hushed in the background, the console's mutes.
void audio_levels(tarn_app *a) {
    tarn_platform *p = &a->platform;
    int hush = !a->headless && p->background && tarn_settings_bg_mute(a->settings);
    int fade = a->fight.running ? 255 - tarn_battle_skip_fade(&a->fight) : 255;
    // The calibration's clicks are heard alone.
    int music = a->dev_console.mute_music || a->calibrate.open ? 0 : fade * tarn_settings_music_volume(a->settings) / 255;
    int effects = a->dev_console.mute_effects ? 0 : fade * tarn_settings_sfx_volume(a->settings) / 255;
    tarn_platform_set_gains(p, music, effects);
    tarn_platform_set_hush(p, hush);
    tarn_platform_set_bluetooth_delay(p, tarn_settings_bt_delay(a->settings));
}

// What the turn compares with the last turn: the touch screen's uprightness, the external
// display's extension and the Bluetooth output (-1 before the first turn).
struct turn_watch {
    int upright = -1, extended = -1, bluetooth = -1;
};
turn_watch g_watch;

// A touch screen turned between upright and not: the display modes are given again.
void touch_upright(tarn_app *a) {
    int w = 0, h = 0;
    const int known = tarn_platform_screen_size(&a->platform, &w, &h);
    if (tarn_upright_changed(&g_watch.upright, known, w, h)) a->platform.display_changed = 1;
}

// The picture extended to an external display (only under OpenGL): the touch controls then fill
// the device's own screen, scaled to it.
void touch_extend(tarn_app *a) {
    tarn_platform *p = &a->platform;
    const bool gl = tarn_gfx_gl(a->gfx) != nullptr;
    tarn_platform_set_extend(p, gl && tarn_settings_extend(a->settings));
    const int extended = gl ? tarn_platform_extended(p) : 0;
    if (extended == g_watch.extended) return;
    g_watch.extended = extended;
    tarn_touch_overlay_set_controller(extended, tarn_touch_screen_scale(p));
}

// The pointer after the frame wait: mouse look for the free camera, and the system cursor over
// the screens that take the pointer (nothing to do without a window).
void pointer_turn(tarn_app *a) {
    if (a->headless) return;
    tarn_platform *p = &a->platform;
    tarn_platform_set_mouse_look(
        p, tarn_turn_mouse_look(a->free_camera, a->headless, a->dev_console.open, !p->unfocused));
    const int screen = a->front_end_on || a->flow.credits_on || menus_up(a) || a->view.active || p->touch_sim;
    tarn_platform_show_cursor(p, tarn_turn_cursor(screen, p->pointer_idle, p->mouse_look));
}

// A turn in the background: the audio pauses once, pointer motion is dropped and the console is
// served; 1 when the turn ends here.
bool background_turn(tarn_app *a) {
    tarn_platform *p = &a->platform;
    bool away = !a->headless && p->background && !tarn_settings_bg_active(a->settings) && !a->shot_path &&
                !tarn_platform_input_pending();
    if (away) {
        if (!a->in_background) tarn_platform_set_audio_paused(p, 1);
        a->in_background = 1;
        tarn_platform_drop_motion();
        pace_console(a);
        tarn_platform_delay(50);
        tarn_platform_poll_input(p);
        return true;
    }
    if (a->in_background) {
        a->in_background = 0;
        if (!a->steps.frozen) tarn_platform_set_audio_paused(p, 0);
        tarn_platform_reset_clock();
    }
    return false;
}

// Whether the screen changes by itself between game ticks (an interpolated picture).
bool animates(tarn_app *a) {
    int console_look = tarn_settings_ps1_look(a->settings);
    if (!tarn_interpolation_allowed(console_look, tarn_settings_render_hz(a->settings), a->headless,
                                    a->shot_path != nullptr, a->steps.frozen, a->steps.step_count > 0,
                                    a->dev_console.speed))
        return false;
    return a->front_end_on || a->flow.credits_on || (a->fight.running && !a->language_pending);
}

// TARN_TEST_HOLD names a file: while it exists the main loop stands (in 10 ms naps, at most 10 s
// a hold), so that the tests can show what the control socket does with a stuck loop.
void test_hold() {
    static const char *path = getenv("TARN_TEST_HOLD");
    if (!path || !*path) return;
    for (int i = 0; i < 1000 && access(path, F_OK) == 0; i++) tarn_platform_delay(10);
}

// A normal turn after the ticks are known. Answers true when the loop ends with it.
bool normal_turn(tarn_app *a, int game_ticks) {
    if (a->dev_console.change_disc && loop_change_disc(a)) return true;
    loop_settings(a, game_ticks);
    tarn_shaders_sync(a->present_gl ? a->present_gl : tarn_gfx_gl(a->gfx), tarn_gfx_vk(a->gfx),
                      (tarn_platform_micros() - a->start_us) / 1e6);
    // While an import runs its screen is the frame.
    const bool importing = import_pass(a) != 0;
    a->frame_held = 0;
    g_trace_setup = !a->front_end_on && a->setup.battle ? &a->setup : nullptr;
    a->frame_counter = (uint32_t)a->turn;
    if (!importing) manual_portraits_turn(a);
    if (importing) {
        a->picture_drawn = 0;
    } else if (a->language_pending) {
        a->picture_drawn = 0;
        language_wait_frame(a);
    } else if (a->front_end_on) {
        a->picture_drawn = 0;
        front_end_frame(a, game_ticks);
    } else if (a->flow.credits_on) {
        tarn_fe_music_reset(&a->fe_music);
        a->picture_drawn = 0;
        tarn_credits_frame(a, animates(a) ? tarn_platform_game_fraction() : 0.0f);
    } else if (tarn_round_loading()) {
        tarn_fe_music_reset(&a->fe_music);
        a->picture_drawn = 0;
        loading_frame(a, game_ticks);
    } else {
        // A battle owns the screen: the front end starts its song afresh when it is back.
        tarn_fe_music_reset(&a->fe_music);
        if (a->practice_state == 1 ? !draw_practice_idle(a, game_ticks) : !battle_frame(game_ticks)) a->frame_held = 1;
    }
    if (!importing && !a->frame_held && a->settings && tarn_settings_show_fps(a->settings)) {
        int rate = tarn_fps_frame(&a->fps, tarn_platform_ticks());
        if (rate >= 0) tarn_hud_fps(a->gfx, rate);
    } else if (!tarn_settings_show_fps(a->settings)) {
        tarn_fps_reset(&a->fps);
    }
    loop_notices(a);
    // TARN_MEM_LOG=N: the Vulkan back end's memory, once, when a round's clock reaches N.
    static long mem_at = -2;
    if (mem_at == -2) {
        const char *v = getenv("TARN_MEM_LOG");
        mem_at = v && *v ? strtol(v, nullptr, 10) : -1;
    }
    if (mem_at >= 0 && !a->front_end_on && a->fight.running && (long)a->fight.beat.tick >= mem_at) {
        tarn_vk_memory_report(tarn_gfx_vk(a->gfx));
        mem_at = -1;
    }
    if (a->auto_shot_path[0]) {
        // A script's picture that cannot be written fails the script's run.
        if (!screenshot(a, a->auto_shot_path)) tarn_auto_fail();
        a->auto_shot_path[0] = 0;
    }
    if (a->shot_path && a->turn == tarn_shot_turn(a->shot_frame, a->front_end_on, a->frames)) {
        screenshot(a, a->shot_path);
        // What the window shows: the composed picture, or the Vulkan swap chain's.
        const char *shown = getenv("TARN_SHOT_SHOWN");
        if (shown && *shown && !a->headless) renderer_write_shown(a, shown);
        if (a->shot_frame >= 0) return true;
    }
    mesh_check_turn(a);
    g_trace_held = a->frame_held;
    g_trace_r = a->gfx;
    g_trace_fb[0] = tarn_gfx_pixel_width(a->gfx);
    g_trace_fb[1] = tarn_gfx_pixel_height(a->gfx);
    bool quit = loop_input(a, game_ticks) != 0;
    if (a->turn == 0)
        tarn_log_at(TARN_LOG_INFO, "shell: the first frame %s %.1f ms after the start\n",
                    a->headless ? "was drawn" : "was presented", (tarn_platform_micros() - a->start_us) / 1000.0);
    if (quit) return true;
    a->turn++;
    return tarn_frames_done(a->turn, a->frames) != 0;
}

}  // namespace

int loop_change_disc(tarn_app *a) {
    a->dev_console.change_disc = 0;
    if (!tarn_slots_save(a->slots, a->slots_dir))
        tarn_log_at(TARN_LOG_ERROR, "could not write the slots in %s\n", a->slots_dir);
    if (!relaunch(a->argv0, "--choose-disc")) return 0;
    a->relaunching = 1;
    return 1;
}

void loop_catch_stop_signals(void) {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int loop_stop_signalled(void) { return g_stop_signal; }

void loop_slot_notices(tarn_app *a) {
    const tarn_slots *slots = a->slots;
    if (!slots) return;
    if (slots->failures != g_told_failures) {
        g_told_failures = slots->failures;
        notice_set(a, "notice.progress_not_saved", "notice.save_folder_cannot_be_written", "notice.read_only_or_full");
    }
    if (slots->read_only != g_told_read_only) {
        g_told_read_only = slots->read_only;
        if (slots->read_only)
            notice_set(a, "notice.another_copy_uses_the_saves", "notice.this_copy_saves_nothing", nullptr);
    }
    const int conflict = tarn_slots_conflict(slots);
    if (conflict != g_told_conflict) {
        // Found at start, the restore question asks at once; found while playing (another copy
        // saved that slot), the player is told where to choose.
        if (conflict >= 0 && a->turn > 0)
            notice_set(a, "notice.slot_saved_by_another_copy", "notice.choose_in_saves", nullptr);
        g_told_conflict = conflict;
    }
}

void loop_notices(tarn_app *a) {
    loop_slot_notices(a);
    if (!a->data_problem_told && tarn_content_data_problems() > 0) {
        a->data_problem_told = 1;
        notice_set(a, "notice.game_data_problem", "notice.made_for_another_version_or_not_whole",
                   "notice.pack_or_import_the_game_data_again");
    }
    // A stage or effect hook switched off for the round on its frame budget.
    static int switched_told;
    if (tarn_host_switched_off() != switched_told) {
        switched_told = tarn_host_switched_off();
        notice_set(a, "notice.a_script_ran_too_long", "notice.it_is_off_for_this_round", nullptr);
    }
    // What the front end asked the player to know: versus needs a second pad, no dancers loaded.
    if (a->fe.refused) {
        a->fe.refused = 0;
        notice_set(a, "notice.versus_needs", "notice.versus_connect", "notice.versus_or_keyboard");
    }
    if (a->fe.no_dancers) {
        a->fe.no_dancers = 0;
        notice_set(a, "notice.no_characters", "notice.no_game_data_was_found",
                   "notice.point_the_game_at_a_disc_dump_or_a_pack");
    }
}

void loop_sound(tarn_app *a) {
    tarn_platform *p = &a->platform;
    const int bluetooth = tarn_platform_bluetooth(p);
    a->setup.sound_lag = tarn_sound_lag_ticks(a->headless, a->shot_path != nullptr, bluetooth,
                                              tarn_platform_sound_lag(p), tarn_region_vblank_hz());
    if (bluetooth == g_watch.bluetooth) return;
    g_watch.bluetooth = bluetooth;
    tarn_menu_set_bluetooth(tarn_platform_tells_bluetooth(), bluetooth);
    tarn_option_page_refresh(&a->page);
}

int tarn_depth_mode_for(int depth, int projection) {
    return depth == 1 ? 1 : depth == 2 ? (projection == 1 ? 3 : 2) : 0;
}

void apply_view(tarn_gfx *gfx, tarn_scene *scene, int perspective, int enhanced) {
    tarn_view v;
    tarn_view_for(tarn_gfx_pixel_width(gfx), tarn_gfx_pixel_height(gfx), &v);
    tarn_gfx_set_view(gfx, v.width, v.height);
    tarn_gfx_set_view_y0(gfx, -v.y_margin);
    if (!scene) return;
    tarn_projection_destroy(&scene->overlay);
    scene->overlay = enhanced ? tarn_projection_enhanced_overlay() : tarn_projection_overlay();
    scene->overlay.x_shift = v.x_margin;
    tarn_projection_destroy(&scene->projection);
    if (perspective) {
        scene->projection = tarn_projection_perspective_view(v.width, 256, 0.9f, 1.0f, v.aspect);
    } else {
        scene->projection = enhanced ? tarn_projection_enhanced() : tarn_projection_original();
        scene->projection.x_shift = v.x_margin;
    }
    scene->console_projection = scene->console_overlay = !perspective && !enhanced;
}

int apply_settings(void *context, uint32_t bits) {
    tarn_change_context *c = static_cast<tarn_change_context *>(context);
    if (!c || !c->settings) return 0;
    int w = 0, h = 0;
    tarn_settings_resolution(c->settings, &w, &h);
    if (bits & TARN_CHANGE_WINDOW) tarn_gfx_resize(c->gfx, w, h);
    if (bits & (TARN_CHANGE_WINDOW | TARN_CHANGE_PICTURE))
        apply_view(c->gfx, c->scene, c->perspective, tarn_settings_projection(c->settings) == 1);
    return 1;
}

void give_display_modes(tarn_app *a, tarn_settings *s) {
    tarn_display_mode modes[64];
    int dw = 0, dh = 0;
    tarn_settings_set_external(s, tarn_platform_external_modes(modes, 32));
    tarn_settings_set_output(s, tarn_platform_output(&a->platform));
    int count = tarn_platform_display_modes(&a->platform, modes, 64, &dw, &dh);
    if (count < 0) count = 0;
    // A touch screen held the other way round than the desktop size says reports its modes turned.
    int sw = 0, sh = 0;
    if (tarn_platform_mobile() && tarn_platform_screen_size(&a->platform, &sw, &sh))
        tarn_display_modes_orient(modes, count, &dw, &dh, sw, sh);
    tarn_settings_set_display_modes(s, modes, count, dw, dh);
    int32_t rates[16];
    int n = tarn_settings_rate_choices(s, rates, 16);
    char text[128] = "";
    size_t used = 0;
    for (int i = 0; i < n && used < 120; i++) used += (size_t)snprintf(text + used, sizeof text - used, " %d", rates[i]);
    int ww = 0, wh = 0;
    tarn_settings_window_size(s, &ww, &wh);
    tarn_log_at(TARN_LOG_INFO, "display: output %d, %d modes, desktop %dx%d, window %dx%d (type %d), rates%s (drawn at %d)\n",
                tarn_platform_output(&a->platform), count, dw, dh, ww, wh, tarn_settings_window_type(s), text,
                tarn_settings_render_hz(s));
}

int boot_window(tarn_app *a) {
    g_watch = turn_watch{};
    if (tarn_platform_mobile()) tarn_platform_set_orientation(tarn_settings_orientation(a->settings) == 1);
    if (int status = renderer_boot(a); status >= 0) return status;
    if (!a->headless) {
        window_from_settings(a);
        tarn_platform_set_scale_mode(&a->platform, tarn_settings_filter(a->settings));
        tarn_platform_set_vsync(&a->platform, tarn_settings_vsync(a->settings));
        tarn_platform_set_render_rate(&a->platform, tarn_settings_render_hz(a->settings));
        tarn_platform_lock_to_game_rate(&a->platform, tarn_settings_lock_rate(a->settings));
        renderer_benchmark(a);
        if (tarn_platform_open_controllers(&a->platform) > 0) {
            const char *name = tarn_platform_controller_name(&a->platform);
            printf("controller: %s\n", name && *name ? name : "unknown");
        }
    }
    if (a->ending >= 0) {
        const int played = !a->headless && tarn_ending_movie(a, a->ending);
        if (!played) tarn_log_at(TARN_LOG_ERROR, "ending: dancer %d has no ending movie\n", a->ending);
        close_window(a);
        return played ? 0 : 1;
    }
    if (a->front_end_on && !a->headless) {
        if (tarn_settings_show_logos(a->settings)) {
            if (tarn_region_is_ntsc()) play_movie(a, "KESTRAMO");
            play_logos(a);
        }
        if (tarn_settings_show_intro(a->settings)) play_movie(a, "OPENING");
    }
    const char *disc = a->disc_path ? a->disc_path : "";
    a->music_player = a->pack_path && tarn_assets_pack(a->assets) ? tarn_music_create_assets_disc(a->assets, disc)
                                                         : tarn_music_create(disc);
    a->round_song = -1;
    tarn_cue_set_sink(battle_cue, tarn_cue_players_get());
    tarn_host_set_round_reader(tarn_round_view_read);
    tarn_dview_load(&a->view, a->assets, a->gfx);
    init_words(a);
    // The front end's cues play over the announcer bank, the select screen's over its own; without a
    // window nothing is heard.
    if (!a->headless) {
        load_fe_sounds(&a->setup, &a->platform);
        load_select_sounds(a->assets, &a->platform);
    }
    tarn_fe_music_reset(&a->fe_music);
    a->turn = 0;
    tarn_debug_init(&a->debug_keys);
    a->steps = tarn_step_state{};
    a->autoplay_level = 3;
    tarn_console_init(&a->dev_console);
    a->dev_console.slot_mods = a->current_slot ? &a->current_slot->mods : nullptr;
    a->dev_console.settings = a->settings;
    if (a->speed >= 0) a->dev_console.speed = a->speed;
    // --autoplay starts player 1 playing itself at the level it names.
    a->autoplay_on = a->autoplay > 0;
    if (a->autoplay > 0) a->autoplay_level = a->autoplay;
    a->tier_override = -1;
    a->dev_console.tier_override = &a->tier_override;
    a->dev_console.autoplay = &a->autoplay_on;
    a->dev_console.autoplay_level = &a->autoplay_level;
    a->dev_console.free_camera = &a->free_camera;
    const char *auto_env = getenv("TARN_AUTO");
    a->dev_console.interactive = !(a->auto_path && *a->auto_path) && !(auto_env && *auto_env) && !a->headless &&
                             !a->shot_path;
    // The typed lines are kept across runs for an interactive console.
    if (a->dev_console.interactive && tarn_make_dirs(tarn_state_dir())) {
        char history[600];
        snprintf(history, sizeof history, "%sconsole_history", tarn_state_dir());
        tarn_console_history_file(&a->dev_console, history);
    }
    tarn_fps_reset(&a->fps);
    a->applied_revision = -1;
    a->applied_language = -1;
    if (a->credits) tarn_credits_open(a, 600, 0);
    if (a->dview >= 0) dview_from_command_line(a, a->dview);
    return -1;
}

void loop_settings(tarn_app *a, int game_ticks) {
    static int timing = -1;
    static uint64_t report_ms = 0;
    static uint32_t frames = 0, draws = 0;
    if (timing < 0) {
        const char *v = getenv("TARN_TIMING_LOG");
        timing = v && *v ? 1 : 0;
    }
    if (timing) {
        frames += (uint32_t)(game_ticks > 0 ? game_ticks : 0);
        if (!a->frame_held) draws++;
        if (game_ticks > 2)
            tarn_log_at(TARN_LOG_WARN, "timing: a stall of %d game frames (battle tick %u, music %.2f s)\n", game_ticks,
                        a->fight.beat.tick, a->music_player ? tarn_music_position(a->music_player) : -1.0);
        uint64_t now = tarn_platform_ticks();
        if (report_ms == 0) report_ms = now;
        if (now - report_ms >= 1000) {
            tarn_log_at(TARN_LOG_INFO,
                        "timing: %u ms, %u game frames, %u draws, battle tick %u, music %.2f s, %.1f frames a second\n",
                        (unsigned)(now - report_ms), frames, draws, a->fight.beat.tick,
                        a->music_player ? tarn_music_position(a->music_player) : -1.0,
                        draws * 1000.0 / (double)(now - report_ms));
            if (!a->front_end_on && a->fight.running)
                tarn_log_at(TARN_LOG_INFO,
                            "timing: heard clock: output %.1f ms, input %.1f ms, picture %.1f ms; the clock %d ticks past it\n",
                            tarn_platform_output_latency(&a->platform) * 1000.0,
                            tarn_platform_input_latency(&a->platform) * 1000.0,
                            tarn_platform_video_latency(&a->platform) * 1000.0, (int)tarn_driver_get()->heard_ahead);
            uint32_t turns = draws ? draws : 1;
            tarn_log_at(TARN_LOG_INFO, "timing: busy avg %.2f max %.2f ms, present avg %.2f max %.2f ms\n",
                        a->busy_us / 1000.0 / turns, a->busy_max_us / 1000.0, a->present_us / 1000.0 / turns,
                        a->present_max_us / 1000.0);
            uint32_t calls = 0, vertices = 0;
            if (tarn_vk *vk = tarn_gfx_vk(a->gfx)) {
                tarn_vk_take_stats(vk, &calls, &vertices);
                tarn_log_at(TARN_LOG_INFO, "timing: Vulkan %.1f draw calls and %.0f vertices a frame, frame %d x %d\n",
                            (double)calls / turns, (double)vertices / turns, a->frame_w, a->frame_h);
            } else if (tarn_gl *gl = tarn_gfx_gl(a->gfx)) {
                tarn_gl_take_stats(gl, &calls, &vertices);
                tarn_log_at(TARN_LOG_INFO, "timing: GL %.1f draw calls and %.0f vertices a frame, frame %d x %d\n",
                            (double)calls / turns, (double)vertices / turns, a->frame_w, a->frame_h);
            } else {
                tarn_present_times t{};
                tarn_platform_present_times(&a->platform, &t);
                tarn_log_at(TARN_LOG_INFO, "timing: present split: upload %.2f, copy %.2f, flip %.2f ms\n",
                            t.upload_us / 1000.0 / turns, t.render_us / 1000.0 / turns, t.present_us / 1000.0 / turns);
            }
            if (uint32_t faces = tarn_gfx_mesh_drawn(a->gfx))
                tarn_log_at(TARN_LOG_INFO, "timing: %u mesh faces on the GPU in the last frame\n", faces);
            a->busy_us = a->busy_max_us = a->present_us = a->present_max_us = 0;
            report_ms = now;
            frames = draws = 0;
        }
    }
    language_step(a);
    tarn_settings *s = a->settings;
    tarn_gfx_set_ps1_colour(a->gfx, tarn_settings_ps1_colour(s));
    tarn_gfx_set_dither(a->gfx, tarn_settings_dither(s));
    tarn_scene *scene = &a->scene;
    scene->enhanced_texturing = tarn_settings_texturing(s) == 1 && tarn_settings_projection(s) == 1;
    scene->lights = tarn_settings_lighting(s) != 1 && !a->dev_console.lights_off;
    scene->soft_light = tarn_settings_lighting(s) == 2;
    scene->depth_cue = tarn_settings_fog(s) == 0 && !a->dev_console.fog_off;
    tarn_settings_set_frame_limit(s, tarn_gfx_max_frame(a->gfx));
    static int gpu_mesh = -2;  // -1 automatic, else the variable's choice
    if (gpu_mesh == -2) {
        const char *v = getenv("TARN_GPU_MESH");
        gpu_mesh = v && *v ? v[0] != '0' : -1;
    }
    scene->use_gpu_meshes = gpu_mesh >= 0 ? gpu_mesh : !tarn_settings_ps1_look(s);
    static int trace = -1;
    if (trace < 0) trace = env_on("TARN_TRACE_DRAW");
    g_trace_draw = trace;
    scene->measure_meshes = trace || tarn_auto_active();
    const tarn_console &c = a->dev_console;
    const uint8_t switches[6] = {c.hide_p1, c.hide_p2, c.hud_off, c.lights_off, c.shadows_off, c.fog_off};
    memcpy(scene->view_switches, switches, sizeof switches);
    tarn_gfx_set_depth_mode(a->gfx, tarn_depth_mode_for(tarn_settings_depth(s), tarn_settings_projection(s)));
    tarn_platform_set_aspect(&a->platform, tarn_settings_aspect(s) == 1 ? 4.0f / 3.0f : 0.0f);
    tarn_platform_set_scale_mode(&a->platform, tarn_settings_filter(s));
    uint32_t bits = tarn_settings_take_changes(s);
    // A new orientation on a touch device waits until no finger or pointer is down.
    static bool turn_waits = false;
    if ((bits & TARN_CHANGE_ORIENTATION || turn_waits) && !a->headless && tarn_platform_mobile()) {
        turn_waits = a->platform.finger_count > 0 || a->platform.buttons_held != 0;
        if (!turn_waits) {
            renderer_reorient(a);
            bits |= TARN_CHANGE_WINDOW;
        }
    }
    if (bits & TARN_CHANGE_RENDERER && !a->headless && renderer_switch(a)) bits |= TARN_CHANGE_WINDOW;
    uint32_t revision = tarn_settings_revision(s);
    if ((int32_t)revision != a->applied_revision) {
        a->applied_revision = (int32_t)revision;
        if (a->steps.frozen) a->settings_dirty = 1;
    }
    if (bits & (TARN_CHANGE_WINDOW | TARN_CHANGE_PICTURE)) {
        a->settings_dirty = 1;
        read_frame_size(a);
        if (!a->headless) window_from_settings(a);
    }
    // The flat frame: the front end's screens are presented flat, at the flat view's size.
    int flat = a->front_end_on || a->flow.credits_on;
    if (!a->headless) tarn_platform_set_flat(&a->platform, flat);
    int pw = a->frame_w, ph = a->frame_h;
    if (pw != tarn_gfx_pixel_width(a->gfx) || ph != tarn_gfx_pixel_height(a->gfx)) {
        tarn_gfx_resize(a->gfx, pw, ph);
        apply_view(a->gfx, &a->scene, a->perspective, tarn_settings_projection(s) == 1);
    }
    tarn_platform_set_frame_size(&a->platform, pw, ph);
    static int flat_mode = -1;
    static int32_t flat_w = -1, flat_h = -1;
    if (flat_mode < 0) flat_mode = tarn_flat_layer_mode(getenv("TARN_FLAT_LAYER"));
    int console_look = tarn_settings_ps1_look(s) || tarn_settings_ps1_colour(s);
    int32_t lw = 0, lh = 0;
    if (!a->headless)
        tarn_flat_layer_size(flat_mode, console_look, a->platform.picture_w, a->platform.picture_h, pw, ph,
                             tarn_gfx_screen_layer(a->gfx), &lw, &lh);
    if (lw != flat_w || lh != flat_h) {
        if (lw > 0)
            tarn_log_at(TARN_LOG_INFO, "flat layer: the HUD and the menus at %d x %d over a %d x %d frame\n", lw, lh, pw,
                        ph);
        else if (flat_w > 0)
            tarn_log_at(TARN_LOG_INFO, "flat layer: off\n");
        flat_w = lw;
        flat_h = lh;
    }
    tarn_gfx_set_flat_layer(a->gfx, lw, lh);
    tarn_fe_set_icon_pictures(
        tarn_icon_pictures_on(lh > 0 ? lh : ph, tarn_lay_i("bar.icon_h", 0), tarn_gfx_height(a->gfx)));
    page_clock(a);
}

void run_loop(tarn_app *a) {
    tarn_platform *p = &a->platform;
    g_loop_running = 1;
    for (;;) {
        if (g_stop_signal) {
            tarn_log_at(TARN_LOG_INFO, "shell: signal %d: quitting\n", (int)g_stop_signal);
            break;
        }
        tarn_battle_set_alt_song(tarn_settings_alt_song(a->settings));
        tarn_platform_set_mono(p, tarn_settings_mono(a->settings));
        if (background_turn(a)) {
            if (tarn_platform_quit(p)) break;
            continue;
        }
        const bool touch = !a->headless && tarn_platform_mobile();
        if (touch) touch_upright(a);
        if (!a->headless && p->display_changed) {
            p->display_changed = 0;
            give_display_modes(a, a->settings);
            window_from_settings(a);
        }
        if (touch) touch_extend(a);
        audio_levels(a);
        loop_sound(a);
        // At the console's "max" speed the loop runs as many turns as it can, a tick each: the
        // frame clock waits for no frame and the presentation for no vertical blank.
        const bool flat_out = a->dev_console.speed == 0;
        const int vsync = flat_out ? 0 : tarn_settings_vsync(a->settings);
        if (p->vsync != vsync) tarn_platform_set_vsync(p, vsync);
        const int render_hz = flat_out ? 0 : tarn_settings_render_hz(a->settings);
        if (tarn_platform_render_rate(p) != render_hz) tarn_platform_set_render_rate(p, render_hz);
        tarn_platform_lock_to_game_rate(p, flat_out ? 0 : tarn_settings_lock_rate(a->settings));
        test_hold();
        tarn_debugd_loop_mark("turn");
        pace_console(a);
        if (a->loop_start_us) {
            uint64_t busy = tarn_platform_micros() - a->loop_start_us;
            a->busy_us += busy;
            if (busy > a->busy_max_us) a->busy_max_us = busy;
        }
        int n = tarn_platform_wait_frame(p);
        if (tarn_vk *vk = tarn_gfx_vk(a->gfx)) tarn_vk_set_late(vk, p->late);
        pointer_turn(a);
        a->loop_start_us = tarn_platform_micros();
        int ticks = tarn_turn_ticks(n, a->shot_path && a->shot_frame >= 0, a->dev_console.speed);
        if (ticks >= 0) a->ui_ticks += (uint32_t)ticks;
        tarn_tpl_set_clock(a->ui_ticks);
        // Frozen, the game stands: no ticks until a step or an unfreeze.
        int game_ticks = a->steps.frozen ? 0 : tarn_turn_game_ticks(&a->steps, ticks, 0);
        if (a->steps.reset_clock) tarn_platform_reset_clock();
        tarn_turn_facts facts{};
        facts.headless = a->headless != 0;
        facts.shot = a->shot_path != nullptr;
        facts.frozen = a->steps.frozen;
        facts.events = p->input_seen;
        facts.automation = tarn_auto_active() != 0;
        facts.input_pending = !a->headless && tarn_platform_input_pending();
        facts.help_moving = a->front_end_on && g_help.moving;
        facts.animates = animates(a);
        facts.game_ticks = game_ticks;
        if (tarn_turn_skipped(&facts)) {
            tarn_platform_poll_input(p);
            if (tarn_platform_quit(p)) break;
            continue;
        }
        if (int frozen = frozen_turn(a)) {
            if (frozen == 2) break;
            continue;
        }
        if (normal_turn(a, game_ticks)) break;
    }
}

void close_window(tarn_app *a) {
    if (a->headless) return;
    renderer_close(a, a->gfx);
    tarn_platform_close_controllers(&a->platform);
    tarn_platform_close(&a->platform);
}

int app_close(tarn_app *a) {
    page_abandon_app(a);
    g_loop_running = 0;
    bool unsaved = false;
    if (a->slots) {
        // Only a write that failed counts: a slot waiting for the player's choice, or saves that
        // another copy of the game holds, were told on screen and lose nothing.
        const uint32_t failures = a->slots->failures;
        if (tarn_slots_save(a->slots, a->slots_dir)) {
            printf("slots: %s\n", a->slots_dir);
        } else if (a->slots->failures == failures) {
            tarn_log_at(TARN_LOG_WARN, "slots: not all written in %s (%s)\n", a->slots_dir,
                        tarn_slots_read_only(a->slots) ? "another copy of the game uses them"
                                                       : "a slot waits for the player's choice");
        } else {
            tarn_log_at(TARN_LOG_ERROR, "could not write the slots in %s: this run's progress is not saved\n",
                        a->slots_dir);
            unsaved = true;
        }
        tarn_slots_destroy(a->slots);
        a->slots = nullptr;
        a->settings = nullptr;
    }
    if (a->tr_dump_path && !tarn_tr_dump(a->tr_dump_path))
        tarn_log_at(TARN_LOG_ERROR, "cannot write %s\n", a->tr_dump_path);
    tarn_tr_free();
    trace_loop_close();
    if (a->music_player) tarn_music_destroy(a->music_player);
    a->music_player = nullptr;
    tarn_cue_set_sink(nullptr, nullptr);  // the players go with the staging's banks
    tarn_setup_free(&a->setup);
    tarn_battle_free(&a->fight);
    tarn_scene_free(&a->scene);
    tarn_hud_set_art(nullptr);
    tarn_hud_art_free(&a->hud_art, a->gfx);
    tarn_tpl_release(a->gfx);
    tarn_font_text_release(a->gfx);
    tarn_gfx_destroy(a->gfx);
    a->gfx = nullptr;
    tarn_assets_close(a->assets);
    a->assets = nullptr;
    return tarn_auto_failures() > 0 || a->battle_failed || unsaved ? 1 : 0;
}
