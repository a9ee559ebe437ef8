// The settings record: every user setting and the display facts they are resolved against. One
// getter and one setter per setting; a setter checks its value, stores a change, counts a revision,
// raises the change bit the change needs and calls the one change handler, so that the main loop
// applies what changed once a turn. The record is plain memory, allocated zeroed and copied with
// memcpy, so that its whole image (padding included) can be hashed as a change detector; make
// records only with tarn_settings_create, _clone or _defaults. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"  // tarn_display_mode
#include "settings/input_map.h"

// Change bits: what the main loop must redo.
enum : uint32_t {
    TARN_CHANGE_WINDOW = 1,       // window, output and display
    TARN_CHANGE_PICTURE = 2,      // framebuffer size, filter, projection
    TARN_CHANGE_RENDERER = 4,
    TARN_CHANGE_ORIENTATION = 8,
};
typedef uint32_t tarn_settings_change;

// Shared numbering with the command line and the renderer.
enum { TARN_PRESET_ORIGINAL = 0, TARN_PRESET_CUSTOM = 1, TARN_PRESET_ENHANCED = 2, TARN_PRESET_PERFORMANCE = 3,
       TARN_PRESET_PS1_CUSTOM = 4 };
enum { TARN_RENDERER_SOFTWARE = 0, TARN_RENDERER_OPENGL = 2, TARN_RENDERER_VULKAN = 3 };

constexpr int TARN_DISPLAY_MODES = 64;
constexpr int TARN_PRESET_VALUES = 11;  // render_scale .. renderer, in the presets table's order
constexpr int TARN_ICON_LAYOUTS = 8;
constexpr int TARN_BRAND_CHARS = 23;

struct tarn_size {
    int32_t width, height;
};

struct tarn_icon_layout {
    char brand[TARN_BRAND_CHARS + 1];
    char layout[TARN_BRAND_CHARS + 1];
};

// A handler answering 0 clears the bit it was called with.
typedef int (*tarn_settings_handler)(void *user, uint32_t bit);

struct tarn_settings {
    int32_t fb_width, fb_height;  // derived (display choices), 512 x 256 before the first computation
    int32_t frame_limit;
    int32_t render_scale, match_times, orientation;
    float touch_blocks[2][4][3];  // per orientation and item: x, y, size as screen fractions
    int32_t window_type;
    int32_t window_width, window_height;
    int32_t output_width, output_height;
    int32_t type_size[3][2];      // the remembered window size of each window type
    int32_t display_aspect;
    tarn_display_mode modes[TARN_DISPLAY_MODES];
    int32_t mode_count;
    int32_t desktop_width, desktop_height;
    uint8_t has_touch, has_keyboard, has_pad;
    int32_t device;               // 0 desktop, 1 and 2 the touch-device platforms
    int32_t renderer_mobile;
    int32_t external_count;
    uint8_t tablet;
    int32_t active_renderer;
    int32_t present_mode;
    uint8_t present_explicit;
    char icon_brand[TARN_BRAND_CHARS + 1];
    char icon_brand_before[TARN_BRAND_CHARS + 1];
    tarn_icon_layout icon_layouts[TARN_ICON_LAYOUTS];
    int32_t icon_text, difficulty, mono, bt_delay, alt_song, music_volume, sfx_volume, show_fps, touch_buttons,
        bg_active, bg_mute, display_out, menu_lettering, menu_confirm, language, show_logos, show_intro, announce,
        show_score, show_hud, show_prompt, intro_poses, press_early, fever_skip, attack_button, entered_steps,
        loss_countdown, dancer_roam, debug_tools, error_line, versus_unlock, menu_help, vsync, filter, renderer,
        render_hz, lock_rate, ps1_colour, dither, aspect, projection, depth, lighting, fog, texturing, preset;
    tarn_input_map input_map;
    int32_t custom[TARN_PRESET_VALUES];
    int32_t custom_filled;
    int32_t preset_guard;
    int32_t ps1_custom[TARN_PRESET_VALUES];
    int32_t ps1_custom_filled;
    uint32_t changes;
    uint32_t revision;
    tarn_settings *held;
    tarn_settings_handler handler;
    void *handler_user;
    int32_t output_mode;  // 0 window, 1 the desktop, 2 a chosen output resolution (set by the shell)
};

// Whole records.
tarn_settings *tarn_settings_create(void);
void tarn_settings_destroy(tarn_settings *s);
tarn_settings *tarn_settings_clone(const tarn_settings *s);
tarn_settings *tarn_settings_defaults(const tarn_settings *s);
int tarn_settings_system_equal(const tarn_settings *a, const tarn_settings *b);
void tarn_settings_copy_graphics(tarn_settings *dst, const tarn_settings *src);
void tarn_settings_copy_system(tarn_settings *dst, const tarn_settings *src);
tarn_settings *tarn_settings_hold(tarn_settings *s);
int tarn_settings_held(const tarn_settings *s);
void tarn_settings_commit_held(tarn_settings *s);
void tarn_settings_revert_held(tarn_settings *s);
tarn_settings *tarn_settings_saved_view(const tarn_settings *s);
uint32_t tarn_settings_fold(const tarn_settings *s, uint32_t hash);

// A stored change: raises the bit (when not 0), adds 1 to the revision and calls the handler,
// whose answer 0 clears the bit again.
void tarn_settings_notice(tarn_settings *s, uint32_t bit);
void tarn_settings_set_change_handler(tarn_settings *s, tarn_settings_handler fn, void *user);
tarn_settings_change tarn_settings_take_changes(tarn_settings *s);
uint32_t tarn_settings_revision(const tarn_settings *s);

// Presets.
void tarn_settings_set_preset(tarn_settings *s, int preset);
int tarn_settings_preset(const tarn_settings *s);
tarn_settings *tarn_settings_choose_preset(tarn_settings *target, const tarn_settings *source, int preset);
void tarn_settings_set_enhanced_renderer(tarn_settings *s, int renderer);
int tarn_settings_enhanced_renderer(void);
int tarn_settings_ps1_look(const tarn_settings *s);

// Graphics.
int tarn_settings_render_scale(const tarn_settings *s);
void tarn_settings_set_render_scale(tarn_settings *s, int v);
int tarn_settings_match_times(const tarn_settings *s);
void tarn_settings_set_match_times(tarn_settings *s, int v);
int tarn_settings_orientation(const tarn_settings *s);
void tarn_settings_set_orientation(tarn_settings *s, int v);
int tarn_settings_display_aspect(const tarn_settings *s);
int tarn_settings_present_mode(const tarn_settings *s);
void tarn_settings_set_present_mode(tarn_settings *s, int v);
int tarn_settings_filter(const tarn_settings *s);
void tarn_settings_set_filter(tarn_settings *s, int v);
int tarn_settings_renderer(const tarn_settings *s);
void tarn_settings_set_renderer(tarn_settings *s, int v);
void tarn_settings_set_render_rate(tarn_settings *s, int v);
void tarn_settings_set_vsync(tarn_settings *s, int v);
void tarn_settings_set_lock_rate(tarn_settings *s, int v);
int tarn_settings_ps1_colour(const tarn_settings *s);
void tarn_settings_set_ps1_colour(tarn_settings *s, int v);
int tarn_settings_dither(const tarn_settings *s);
void tarn_settings_set_dither(tarn_settings *s, int v);
int tarn_settings_aspect(const tarn_settings *s);
void tarn_settings_set_aspect(tarn_settings *s, int v);
int tarn_settings_projection(const tarn_settings *s);
void tarn_settings_set_projection(tarn_settings *s, int v);
int tarn_settings_depth(const tarn_settings *s);
void tarn_settings_set_depth(tarn_settings *s, int v);
int tarn_settings_lighting(const tarn_settings *s);
void tarn_settings_set_lighting(tarn_settings *s, int v);
int tarn_settings_fog(const tarn_settings *s);
void tarn_settings_set_fog(tarn_settings *s, int v);
int tarn_settings_texturing(const tarn_settings *s);
void tarn_settings_set_texturing(tarn_settings *s, int v);
void tarn_settings_output_res(const tarn_settings *s, int *width, int *height);
void tarn_settings_set_output_res(tarn_settings *s, int width, int height);

// Controller icons.
const char *tarn_settings_icon_brand(const tarn_settings *s);
void tarn_settings_set_icon_brand(tarn_settings *s, const char *brand);
const char *tarn_settings_icon_layout(const tarn_settings *s, const char *brand);
void tarn_settings_set_icon_layout(tarn_settings *s, const char *brand, const char *layout);
// The icon-layout pair rule without a notice (for the file reader): 1 when a pair changed.
int tarn_settings_put_icon_layout(tarn_settings *s, const char *brand, const char *layout);
int tarn_settings_icon_text(const tarn_settings *s);
void tarn_settings_set_icon_text(tarn_settings *s, int v);

// Sound, menus, HUD and game options.
int tarn_settings_difficulty(const tarn_settings *s);
void tarn_settings_set_difficulty(tarn_settings *s, int v);
int tarn_settings_mono(const tarn_settings *s);
void tarn_settings_set_mono(tarn_settings *s, int v);
int tarn_settings_bt_delay(const tarn_settings *s);
void tarn_settings_set_bt_delay(tarn_settings *s, int v);
int tarn_settings_alt_song(const tarn_settings *s);
void tarn_settings_set_alt_song(tarn_settings *s, int v);
int tarn_settings_music_volume(const tarn_settings *s);
void tarn_settings_set_music_volume(tarn_settings *s, int v);
int tarn_settings_sfx_volume(const tarn_settings *s);
void tarn_settings_set_sfx_volume(tarn_settings *s, int v);
int tarn_settings_show_fps(const tarn_settings *s);
void tarn_settings_set_show_fps(tarn_settings *s, int v);
int tarn_settings_touch_buttons(const tarn_settings *s);
void tarn_settings_set_touch_buttons(tarn_settings *s, int v);
int tarn_settings_bg_active(const tarn_settings *s);
void tarn_settings_set_bg_active(tarn_settings *s, int v);
int tarn_settings_bg_mute(const tarn_settings *s);
void tarn_settings_set_bg_mute(tarn_settings *s, int v);
int tarn_settings_display_out(const tarn_settings *s);
void tarn_settings_set_display_out(tarn_settings *s, int v);
int tarn_settings_menu_lettering(const tarn_settings *s);
void tarn_settings_set_menu_lettering(tarn_settings *s, int v);
int tarn_settings_menu_confirm(const tarn_settings *s);
void tarn_settings_set_menu_confirm(tarn_settings *s, int v);
uint32_t tarn_settings_menu_buttons(const tarn_settings *s, uint32_t buttons);
int tarn_settings_language(const tarn_settings *s);
void tarn_settings_set_language(tarn_settings *s, int v);
int tarn_settings_show_logos(const tarn_settings *s);
void tarn_settings_set_show_logos(tarn_settings *s, int v);
int tarn_settings_show_intro(const tarn_settings *s);
void tarn_settings_set_show_intro(tarn_settings *s, int v);
int tarn_settings_announce(const tarn_settings *s);
void tarn_settings_set_announce(tarn_settings *s, int v);
int tarn_settings_show_score(const tarn_settings *s);
void tarn_settings_set_show_score(tarn_settings *s, int v);
int tarn_settings_show_hud(const tarn_settings *s);
void tarn_settings_set_show_hud(tarn_settings *s, int v);
int tarn_settings_show_prompt(const tarn_settings *s);
void tarn_settings_set_show_prompt(tarn_settings *s, int v);
int tarn_settings_intro_poses(const tarn_settings *s);
int tarn_settings_intro_poses_choice(const tarn_settings *s);
void tarn_settings_set_intro_poses(tarn_settings *s, int v);
int tarn_settings_press_early(const tarn_settings *s);
void tarn_settings_set_press_early(tarn_settings *s, int v);
int tarn_settings_fever_skip(const tarn_settings *s);
void tarn_settings_set_fever_skip(tarn_settings *s, int v);
int tarn_settings_attack_button(const tarn_settings *s);
void tarn_settings_set_attack_button(tarn_settings *s, int v);
int tarn_settings_entered_steps(const tarn_settings *s);
void tarn_settings_set_entered_steps(tarn_settings *s, int v);
int tarn_settings_loss_countdown(const tarn_settings *s);
void tarn_settings_set_loss_countdown(tarn_settings *s, int v);
int tarn_settings_dancer_roam(const tarn_settings *s);
void tarn_settings_set_dancer_roam(tarn_settings *s, int v);
// Setters only: the program reads these three through tarn_debug_tools_on, tarn_error_line_on
// and tarn_versus_unlocked.
void tarn_settings_set_debug_tools(tarn_settings *s, int v);
void tarn_settings_set_error_line(tarn_settings *s, int v);
void tarn_settings_set_versus_unlock(tarn_settings *s, int v);
int tarn_versus_unlocked(const tarn_settings *s);
int tarn_settings_menu_help(const tarn_settings *s);
void tarn_settings_set_menu_help(tarn_settings *s, int v);

// Debug switches: the release carries no debug tools; only the command line's error-line choice
// (-1 none, 0 off, 1 on) is kept, process-wide.
int tarn_debug_tools_on(const tarn_settings *s);
void tarn_debug_override(int debug_tools, int error_line);
int tarn_error_line_on(const tarn_settings *s);

// Facts the platform and the shell report.
int tarn_settings_has_touch(const tarn_settings *s);
int tarn_settings_has_keyboard(const tarn_settings *s);
int tarn_settings_has_pad(const tarn_settings *s);
void tarn_settings_set_has_touch(tarn_settings *s, int flag);
void tarn_settings_set_has_input(tarn_settings *s, int keyboard, int pad);
int tarn_settings_external_count(const tarn_settings *s);
int tarn_settings_extend(const tarn_settings *s);
void tarn_settings_set_external(tarn_settings *s, int count);
int tarn_settings_active_renderer(const tarn_settings *s);
void tarn_settings_set_active_renderer(tarn_settings *s, int renderer);
int tarn_settings_mobile(const tarn_settings *s);
int tarn_settings_mobile_os(const tarn_settings *s);
int tarn_settings_phone(const tarn_settings *s);
void tarn_settings_set_device(tarn_settings *s, int kind, int tablet);
int tarn_settings_frame_limit(const tarn_settings *s);
void tarn_settings_set_frame_limit(tarn_settings *s, int limit);
void tarn_settings_touch_block(const tarn_settings *s, int orientation, int item, float out[3]);
void tarn_settings_set_touch_block(tarn_settings *s, int orientation, int item, float x, float y, float size);
tarn_input_map *tarn_settings_input_map(tarn_settings *s);
void tarn_settings_set_input_map(tarn_settings *s, const tarn_input_map *map);

// Display, window, framebuffer and frame-rate choices (settings_display.cpp).
extern const char *const tarn_display_aspect_names[5];
int tarn_display_aspect_of(int width, int height);
int tarn_settings_output(const tarn_settings *s);
void tarn_settings_set_output(tarn_settings *s, int mode);
int tarn_settings_window_type(const tarn_settings *s);
void tarn_settings_set_window_type(tarn_settings *s, int type);
void tarn_settings_window_size(const tarn_settings *s, int *width, int *height);
void tarn_settings_set_window_size(tarn_settings *s, int width, int height);
void tarn_settings_set_display_aspect(tarn_settings *s, int aspect);
void tarn_settings_set_display_modes(tarn_settings *s, const tarn_display_mode *modes, int count, int desktop_width,
                                     int desktop_height);
int tarn_settings_resolution(const tarn_settings *s, int *width, int *height);
int tarn_settings_drawn_render_scale(const tarn_settings *s);
int tarn_settings_match_lines(int height, int match_times);
int tarn_settings_drawn_match_times(const tarn_settings *s);
int tarn_settings_window_choices(const tarn_settings *s, tarn_size *out, int capacity);
int tarn_settings_rate_choices(const tarn_settings *s, int32_t *out, int capacity);
int tarn_settings_render_hz(const tarn_settings *s);
int tarn_settings_render_rate(const tarn_settings *s);
int tarn_settings_vsync(const tarn_settings *s);
int tarn_settings_lock_rate(const tarn_settings *s);
// Computes the framebuffer size from the record again; a changed size gives the notice with bits
// 1 and 2. Every setter whose value feeds it calls it.
void tarn_settings_recompute_framebuffer(tarn_settings *s);
