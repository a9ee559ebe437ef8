// The platform object: the engine's one contact with the window system. It owns the window in one
// of three kinds (a software window drawn through the event library's renderer, an OpenGL window,
// a Vulkan window), presents every finished frame into the picture rectangle it computes inside
// the window (aspect, integer scaling, safe area, a screen hinge), lists display modes, and carries
// the input state, frame clock fields, gamepad table and (later) the audio device. The record is
// all zero while closed; every call accepts a null platform and then does nothing and answers 0,
// -1 or null. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/mixer.h"
#include "platform/frame_clock.h"
#include "platform/gamepad.h"
#include "platform/input.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct tarn_gl;

struct tarn_rect {
    int32_t x, y, w, h;
};

// One display mode as the platform reports it (refresh in whole Hz, 0 unknown); the settings keep
// the list and the platform fills it.
struct tarn_display_mode {
    int32_t width, height, refresh;
};

struct tarn_platform {
    // Window and presentation.
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *frame_texture;
    int32_t frame_width, frame_height;
    int32_t window_width, window_height;
    int32_t fit_mode;    // 0 keep the aspect, 1 whole multiples of integer_unit, 2 stretch
    int32_t fullscreen;  // 0 windowed, 1 desktop fullscreen, 2 exclusive mode
    void *gl_context;
    int32_t scale_mode;  // 0 nearest, 1 linear
    int32_t requested_scale_mode;
    uint8_t flat;
    int32_t vsync;
    SDL_Texture *scaled_texture;
    int32_t scaled_width, scaled_height;
    int32_t integer_unit;
    SDL_Texture *sized_texture;
    int32_t sized_width, sized_height;
    SDL_Texture *ring_textures[2];
    int32_t ring_widths[2], ring_heights[2];
    int32_t ring_next, ring_size;
    float aspect;
    int32_t picture_x, picture_y, picture_w, picture_h;
    int32_t hinge_x, hinge_y, hinge_w, hinge_h;
    uint8_t hinge_across;
    int32_t inset_left, inset_top, inset_right, inset_bottom;
    int32_t drawable_width, drawable_height;
    float density_x, density_y;

    // Events and input.
    uint8_t quit;
    uint8_t keys_pressed[TARN_KEY_SET_BYTES];
    uint8_t keys_held[TARN_KEY_SET_BYTES];
    char text[TARN_TEXT_BYTES];
    uint8_t input_seen;
    uint8_t display_changed;
    uint8_t background;
    uint8_t edit_keys;
    uint8_t console_key;
    int32_t pointer_frame_x, pointer_frame_y;
    uint8_t pointer_in_picture;
    uint8_t pointer_moved;
    uint8_t mouse_look;
    float look_dx, look_dy;
    uint8_t await_mouse_move;
    float reopen_mouse_x, reopen_mouse_y;
    uint8_t unfocused;
    uint64_t focus_time_us;
    uint8_t pointer_idle;
    float idle_travel;
    uint32_t swallowed_buttons;
    uint32_t buttons_pressed, buttons_released;
    uint8_t back_pressed;
    char drop_path[TARN_DROP_PATH_BYTES];
    uint8_t fullscreen_toggle;
    uint32_t buttons_held;
    uint32_t injected_held;  // the buttons an injected press holds (the event library's state never sees them)
    int32_t wheel;
    tarn_finger fingers[TARN_FINGERS_MAX];
    int32_t finger_count;
    uint8_t finger_went_down;
    uint8_t pointer_is_touch;
    uint8_t has_touch;
    uint8_t touch_sim_active;
    uint8_t touch_sim;
    uint8_t sim_finger_down;

    // Frame clock and latencies.
    int32_t render_rate;
    int32_t lock_to_game_rate;
    uint8_t late;
    uint64_t upload_us, render_us, present_us;
    double music_heard_pos;
    uint64_t music_heard_stamp;
    int32_t bluetooth;
    double bluetooth_delay;

    // The audio device (platform/audio.h): audio_stream stays null while no device plays; every
    // latency and heard-music answer then reads "no audio".
    void *audio_stream;
    uint32_t audio_device;
    // The device's buffer as it was granted (frames and rate), 0 without a device.
    int32_t audio_buffer_frames, audio_rate;
    tarn_mixer mixer;

    // Gamepads.
    tarn_pads pads;
    uint32_t pad_held[TARN_PADS_MAX];
    uint32_t pad_prev[TARN_PADS_MAX];
    // Per-pump button bits of slots 0..3 gathered from button events.
    uint32_t pad_events[TARN_PADS_MAX];
};

// Opening and closing.
int tarn_platform_open(tarn_platform *platform, const char *title, int width, int height);
int tarn_platform_open_gl(tarn_platform *platform, const char *title, int width, int height);
int tarn_platform_open_vulkan(tarn_platform *platform, const char *title, int width, int height);
int tarn_platform_reopen_video(tarn_platform *platform, const char *title, int gl);
int tarn_platform_reopen_vulkan(tarn_platform *platform, const char *title);
void tarn_platform_close(tarn_platform *platform);

// Presenting; each first pumps the events. Pixels are 0xAARRGGBB words, rows of width words.
int tarn_platform_present(tarn_platform *platform, const uint32_t *pixels);
int tarn_platform_present_sized(tarn_platform *platform, const uint32_t *pixels, int width, int height);

// Window and picture settings.
void tarn_platform_set_window(tarn_platform *platform, int frame_w, int frame_h, int fit, int fullscreen,
                              int window_w, int window_h);
void tarn_platform_set_frame_size(tarn_platform *platform, int w, int h);
void tarn_platform_set_scale_mode(tarn_platform *platform, int mode);
void tarn_platform_set_flat(tarn_platform *platform, int flat);
void tarn_platform_set_aspect(tarn_platform *platform, float aspect);
void tarn_platform_set_vsync(tarn_platform *platform, int on);
void tarn_platform_set_orientation(int portrait);
float tarn_platform_display_scale(const tarn_platform *platform);
int tarn_platform_display_modes(tarn_platform *platform, tarn_display_mode *modes, int max, int *out_desktop_w,
                                int *out_desktop_h);
int tarn_platform_mobile(void);
void tarn_platform_set_icon(tarn_platform *platform, const uint8_t *rgba, int w, int h);
int tarn_platform_pick_file(const char *title, const char *filter_name, const char *filter_pattern, char *out,
                            size_t size);
int tarn_platform_system_language(char *out);

// The picture rectangle for a drawable of W x H pixels: fills picture_*, hinge_* and density_*
// from the frame size, fit mode, aspect, insets and TARN_HINGE.
void tarn_platform_fit_picture(tarn_platform *platform, int W, int H);
int tarn_hinge_parse(const char *text, int W, int H, tarn_rect *out_rect, int *out_across);
void tarn_hinge_fit(tarn_rect rect, int across, int W, int H, int inset_top, int *out_x, int *out_y, int *out_w,
                    int *out_h, float aspect);
void tarn_window_size_fit(int *w, int *h);
// Adds a mode to a list of count modes (refresh rounded to whole Hz) unless an equal one is listed
// or the list holds max; answers the new count.
int tarn_display_mode_add(tarn_display_mode *modes, int count, int max, int width, int height, float refresh);
// The order in which the OpenGL window tries its context kinds for a TARN_GLES value (may be
// null): indexes into "3.3 core" (0), "ES 3.0" (1), "ES 2.0" (2).
void tarn_platform_gl_order(const char *gles, int order[3]);
const char *tarn_platform_gl_kind_name(int kind);
// The ring length that a TARN_PRESENT_TEXTURES value asks for (1..3, 3 when unset or empty).
int tarn_platform_ring_length(const char *text);

// OpenGL and Vulkan services for the renderer.
void *tarn_platform_gl_getproc(const char *name);
void *tarn_platform_vk_getproc(void);
const char *const *tarn_platform_vk_extensions(uint32_t *out_count);
// The Vulkan library the platform loads for its windows (the one SDL_VULKAN_LIBRARY names, else
// the system's loader); callable before the platform opens.
const char *tarn_platform_vk_library(void);
uint64_t tarn_platform_vk_surface(tarn_platform *platform, void *instance);
int tarn_platform_side_gl_open(tarn_platform *platform);
void tarn_platform_side_gl_close(tarn_platform *platform);
void *tarn_platform_side_vk_open(void);
void tarn_platform_side_vk_close(void);
int tarn_platform_gl_device(const char *name, int nvidia);

// Operations that serve touch-device builds; the desktop answers as noted.
void tarn_platform_name_keyboard(tarn_platform *platform, int on);
void tarn_platform_set_extend(tarn_platform *platform, int on);
void tarn_platform_set_gesture_exclusion(tarn_platform *platform, int x, int y, int w, int h);
void tarn_platform_send_to_back(void);
void tarn_platform_vk_probe_close(void);
int tarn_platform_name_keyboard_shown(const tarn_platform *platform);  // 0
int tarn_platform_screen_size(const tarn_platform *platform, int *first, int *second);     // 0
int tarn_platform_extended(const tarn_platform *platform);                                 // 0
int tarn_platform_output(const tarn_platform *platform);                                   // 0
int tarn_platform_external_modes(tarn_display_mode *modes, int max);                       // 0
int tarn_platform_present_gl_external(tarn_platform *platform, tarn_gl *gl);               // 0
int tarn_platform_vk_probe_open(void);                                                     // 0
void tarn_platform_host_path(char *path, size_t size);  // leaves the path unchanged

// The touch device's game-data services. The desktop has them only under the mobile simulation
// (TARN_MOBILE_SIM), where it stands in for the device; elsewhere each answers 0 and does nothing.
// Asking to pick game data hands over the file TARN_MOBILE_PICK names, or else the one the
// desktop's open-file dialog gives; 1 when asked.
int tarn_platform_pick_game_data(tarn_platform *platform);
// A pick that has ended: 1 with its read-only descriptor (-1 when nothing was picked; the caller
// then owns it) and the file's name (after its last "/"); 0 while none has ended.
int tarn_platform_take_picked(tarn_platform *platform, int *fd, char *name, size_t size);
// The places of a background import: the packs' directory (made, with its final "/") and the work
// directory, both in the data directory; 1 when the platform gives them.
int tarn_platform_import_paths(char *pack_dir, char *disc_dir, size_t size);
// Starts the program again once this run has ended: the main loop gets a quit, and the shell,
// after its shutdown, starts the program afresh (tarn_platform_restart_asked).
void tarn_platform_restart(void);
int tarn_platform_restart_asked(void);
