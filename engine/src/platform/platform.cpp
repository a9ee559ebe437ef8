// The platform object's window and presentation half: opening and closing the three kinds of
// window, reopening with the same size, window and fullscreen settings, the software present path
// (a ring of streaming textures, an integer pre-scale under linear filtering), display modes, the
// window icon and the hidden side windows that probe OpenGL and Vulkan. Only video may fail an
// open: the gamepads start apart, and a machine without them still gets its window. The record is
// zeroed on every open and on close.
#include "platform/platform.h"

#include "platform/audio.h"
#include "platform/x_errors.h"
#include "util/core.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstdlib>
#include <cstring>

// Helpers of this file used before their definitions.
static void tarn_platform_gl_gpu_pick(void);

namespace {

enum { KIND_SOFTWARE, KIND_GL, KIND_VULKAN };

struct icon_copy {
    uint8_t *rgba;
    int w, h;
};

struct side_gl {
    SDL_Window *window;
    SDL_GLContext context;
    int video_held;  // the side window holds a reference on the video subsystem
};

// The icon outlives the platform record: closing or reopening leaves it here, so the next window
// made by make_window gets it without another call to tarn_platform_set_icon.
icon_copy g_icon;
// A null window means no side context is open; both the open and the close test that field first.
side_gl g_side;
// 1 while the Vulkan side instance holds its own reference on the video subsystem and a loaded
// library. shut_down clears it, because SDL_Quit has already taken both away and giving them back
// again would be one release too many.
int g_side_vk_video;
int g_gl_gpu_read;

// Does nothing without a window or a stored icon, so callers need not check. SDL keeps its own
// copy of the surface, which is why it can be freed straight away.
void apply_icon(SDL_Window *window) {
    if (!window || !g_icon.rgba) return;
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, g_icon.w, g_icon.h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s) return;
    // Rows are copied one by one because the surface's pitch may be wider than the w * 4 bytes of
    // a packed row.
    for (int y = 0; y < g_icon.h; y++)
        memcpy((uint8_t *)s->pixels + (size_t)y * s->pitch, g_icon.rgba + (size_t)y * g_icon.w * 4, (size_t)g_icon.w * 4);
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
}

// Wipes the record before anything else, so settings made before an open, such as vsync or the
// scale mode, are lost and must be made again afterwards. Answers 0 only when video or events
// cannot start.
int start(tarn_platform *p) {
    *p = tarn_platform{};
    static const char *const hints[][2] = {{"SDL_HIDAPI_LIBUSB", "0"},
                                           {"SDL_HIDAPI_UDEV", "1"},
                                           {"SDL_HIDAPI_ENUMERATE_ONLY_CONTROLLERS", "1"},
                                           {"SDL_JOYSTICK_HIDAPI_WII", "1"},
                                           {"SDL_JOYSTICK_HIDAPI_STEAM", "1"},
                                           // Face buttons by position (south, east, west, north),
                                           // as the pad bits and the face labelling read them,
                                           // not by the letters printed on them.
                                           {"SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0"}};
    // Default priority lets an environment variable or an earlier hint of the same name win. The
    // hints have to be in place before the gamepad subsystem starts below, since it reads them as
    // it starts.
    for (const auto &h : hints) SDL_SetHintWithPriority(h[0], h[1], SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        tarn_log_at(3, "SDL_Init: %s\n", SDL_GetError());
        return 0;
    }
    tarn_log_at(1, "video: %s\n", SDL_GetCurrentVideoDriver());
    tarn_x_errors_catch();
    // Gamepads start apart: a machine where they cannot start still opens its window.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        tarn_log_at(2, "SDL_Init (gamepads): %s\n", SDL_GetError());
    return 1;
}

// The requested size passes through tarn_window_size_fit first, so the window can differ from what
// was asked. On null nothing is left to undo and SDL_GetError still holds the reason for the
// caller's log.
SDL_Window *make_window(const char *title, int w, int h, uint32_t flags) {
    tarn_window_size_fit(&w, &h);
    SDL_Window *win = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!win) return nullptr;
    apply_icon(win);
    SDL_StartTextInput();
    return win;
}

// Runs once the window stands, as the last step of a successful open. A reopen does not come here,
// so audio, gamepads and the fit mode carry over from the first open.
void finish(tarn_platform *p, int width, int height) {
    // The zeroed record would read as a heard position of 0, the very start of the music; -1
    // cannot be mistaken for a real position.
    p->music_heard_pos = -1;
    p->music_heard_stamp = 0;
    tarn_platform_audio_open(p);
    int n = tarn_pad_open(&p->pads);
    for (int i = 0; i < n; i++) {
        const tarn_pad &pad = p->pads.pads[i];
        tarn_log_at(1, "controller %d: %s (type %s, usb %04x:%04x)\n", i, pad.name, pad.type_word, pad.vendor,
                    pad.product);
    }
    p->frame_width = width;
    p->frame_height = height;
    // Repeats the doubling and fitting that open_kind and make_window applied, so the record holds
    // the size that was asked for: a 640 x 360 frame gives 1280 x 720 before fitting.
    int ww = 2 * width, wh = 2 * height;
    tarn_window_size_fit(&ww, &wh);
    p->window_width = ww;
    p->window_height = wh;
    p->fit_mode = 1;
    p->fullscreen = 0;
}

// Ends all of SDL, not just the subsystems started here, so windows, textures and contexts must be
// destroyed before this is called.
void shut_down(tarn_platform *p) {
    *p = tarn_platform{};
    SDL_Quit();
    // Quitting unloads the Vulkan library and the video subsystem the side instance held.
    g_side_vk_video = 0;
}

// ARGB8888 matches the 0xAARRGGBB words callers hand in, so uploads need no conversion. Streaming
// access suits a texture rewritten for every frame. Null on failure, with the reason in
// SDL_GetError.
SDL_Texture *make_stream_texture(SDL_Renderer *r, int w, int h, int scale_mode) {
    SDL_Texture *t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (t) SDL_SetTextureScaleMode(t, scale_mode ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    return t;
}

// Takes the first renderer SDL offers and falls back to the software one, both when creation fails
// and when the X server reports an error for it. Null means that the software renderer failed too.
SDL_Renderer *make_renderer(SDL_Window *window) {
    // Clears errors left from earlier, so that the check after creation speaks for this renderer
    // alone.
    tarn_x_errors_take(window);
    SDL_Renderer *r = SDL_CreateRenderer(window, -1, 0);
    // A renderer over a GL context the X server refused draws nothing: SDL's own software
    // renderer takes its place.
    if (r && tarn_x_errors_take(window)) {
        tarn_log_at(2, "SDL_CreateRenderer: the X server refused its context; presenting in software\n");
        SDL_DestroyRenderer(r);
        // Drops errors raised while the refused renderer was torn down, before the software one is
        // made.
        tarn_x_errors_take(window);
        r = nullptr;
    }
    if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return r;
}

// Makes the renderer and frame texture of a software window; logs under `what` on failure.
int software_parts(tarn_platform *p, const char *what) {
    p->renderer = make_renderer(p->window);
    if (!p->renderer) {
        tarn_log_at(3, "%s: %s\n", what, SDL_GetError());
        return 0;
    }
    p->frame_texture = make_stream_texture(p->renderer, p->frame_width, p->frame_height, p->scale_mode);
    if (!p->frame_texture) {
        tarn_log_at(3, "%s: %s\n", what, SDL_GetError());
        return 0;
    }
    return 1;
}

// Kind 0 asks for 3.3 core, 1 for ES 3.0 and 2 for ES 2.0. The attributes are global to SDL and
// read when a GL window and its context are made, so this has to run before each SDL_CreateWindow;
// the side window changes them too.
void set_gl_kind(int kind) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, kind == 0 ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kind == 2 ? 2 : 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kind == 0 ? 3 : 0);
}

// Tries the context kinds in order; the window and context go into the record.
int open_gl_window(tarn_platform *p, const char *title, int w, int h) {
    tarn_platform_gl_gpu_pick();
    int order[3];
    tarn_platform_gl_order(getenv("TARN_GLES"), order);
    for (int kind : order) {
        set_gl_kind(kind);
        SDL_Window *win = make_window(title, w, h, SDL_WINDOW_OPENGL);
        if (!win) {
            tarn_log_at(2, "SDL_CreateWindow (GL %s): %s\n", tarn_platform_gl_kind_name(kind), SDL_GetError());
            continue;
        }
        // Empties the error record so that a hit after SDL_GL_CreateContext belongs to this
        // context. The X server reports errors late, so a non-null context alone does not prove
        // success.
        tarn_x_errors_take(win);
        SDL_GLContext ctx = SDL_GL_CreateContext(win);
        if (ctx && tarn_x_errors_take(win)) {
            SDL_GL_DeleteContext(ctx);
            tarn_x_errors_take(win);
            ctx = nullptr;
            // Gives the log line below a reason, since SDL itself saw the creation succeed.
            SDL_SetError("the X server refused the context");
        }
        if (!ctx) {
            tarn_log_at(2, "SDL_GL_CreateContext (%s): %s\n", tarn_platform_gl_kind_name(kind), SDL_GetError());
            SDL_DestroyWindow(win);
            continue;
        }
        p->window = win;
        p->gl_context = ctx;
        // On a first open vsync is still 0 from the zeroed record, while a reopen brings back the
        // stored setting. The new context is current here, which the call needs.
        SDL_GL_SetSwapInterval(p->vsync ? 1 : 0);
        return 1;
    }
    return 0;
}

// Shared by the three public opens. Sizes below 1 become 1, and the window is asked for at twice
// the frame size. After start has succeeded, every failure ends in shut_down, so the caller gets
// back an all-zero record and a stopped SDL.
int open_kind(tarn_platform *p, const char *title, int width, int height, int kind) {
    if (!p) return 0;
    if (!start(p)) return 0;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // Must be set before software_parts, which sizes the frame texture from the record.
    p->frame_width = width;
    p->frame_height = height;
    int ok = 0;
    if (kind == KIND_GL) {
        ok = open_gl_window(p, title, 2 * width, 2 * height);
    } else {
        p->window = make_window(title, 2 * width, 2 * height, kind == KIND_VULKAN ? SDL_WINDOW_VULKAN : 0);
        if (!p->window) tarn_log_at(3, "SDL_CreateWindow: %s\n", SDL_GetError());
        else ok = kind == KIND_VULKAN || software_parts(p, "SDL_CreateRenderer");
    }
    if (!ok) {
        // No GL context needs freeing here, because open_gl_window stores one only when it
        // succeeds.
        if (p->frame_texture) SDL_DestroyTexture(p->frame_texture);
        if (p->renderer) SDL_DestroyRenderer(p->renderer);
        if (p->window) SDL_DestroyWindow(p->window);
        shut_down(p);
        return 0;
    }
    finish(p, width, height);
    return 1;
}

// Order matters: the frame texture goes before its renderer, and renderer and context before the
// window they draw to. Null members are skipped, so it also cleans up a half-made window.
void destroy_video(tarn_platform *p) {
    // Textures belong to the renderer and go with it.
    if (p->frame_texture) SDL_DestroyTexture(p->frame_texture);
    if (p->renderer) SDL_DestroyRenderer(p->renderer);
    if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
    if (p->window) SDL_DestroyWindow(p->window);
    // Every handle is cleared, including those of textures that went with the renderer; a stale
    // one would be drawn or destroyed again after a reopen. ring_size stays, as it does not depend
    // on the window.
    p->frame_texture = nullptr;
    p->renderer = nullptr;
    p->gl_context = nullptr;
    p->window = nullptr;
    p->scaled_texture = p->sized_texture = nullptr;
    p->ring_textures[0] = p->ring_textures[1] = nullptr;
    p->scaled_width = p->scaled_height = p->sized_width = p->sized_height = 0;
    p->ring_widths[0] = p->ring_widths[1] = p->ring_heights[0] = p->ring_heights[1] = 0;
    p->ring_next = 0;
}

// Tears the window down for a reopen; answers the size to keep.
void tear_down(tarn_platform *p, int *w, int *h) {
    *w = p->window_width;
    *h = p->window_height;
    // A fullscreen window is not measured, since its size is the screen's; the recorded size
    // stands instead. If that is not positive either, 1024 x 768 is used.
    if (p->window && !(SDL_GetWindowFlags(p->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)))
        SDL_GetWindowSize(p->window, w, h);
    destroy_video(p);
    // The next window is created windowed, so the field has to say so until
    // tarn_platform_set_window changes it.
    p->fullscreen = 0;
    if (*w <= 0 || *h <= 0) {
        *w = 1024;
        *h = 768;
    }
}

// Flat forces nearest but leaves the request alone: with linear requested, setting flat gives
// scale_mode 0 and clearing it brings back 1. Existing textures are switched here; later ones take
// the mode from the record.
void apply_scale_mode(tarn_platform *p) {
    p->scale_mode = p->flat ? 0 : p->requested_scale_mode;
    SDL_ScaleMode m = p->scale_mode ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
    if (p->frame_texture) SDL_SetTextureScaleMode(p->frame_texture, m);
    for (SDL_Texture *t : p->ring_textures)
        if (t) SDL_SetTextureScaleMode(t, m);
}

void update_insets(tarn_platform *p) {
    // The event library reports no safe area on the desktop: the whole window is usable.
    p->inset_left = p->inset_top = p->inset_right = p->inset_bottom = 0;
}

// Hands out the next texture to upload into, so a frame need not overwrite the one just presented.
// Member 0 is frame_texture and members 1 and 2 are ring_textures[0] and [1]. A length of 3 cycles
// 0, 1, 2, 0; a length of 1 stays on frame_texture.
SDL_Texture *ring_member(tarn_platform *p) {
    // Zero means not yet read: the environment is asked once per record. The length must not
    // exceed 3, as ring_textures has two slots.
    if (p->ring_size == 0) p->ring_size = tarn_platform_ring_length(getenv("TARN_PRESENT_TEXTURES"));
    int member = p->ring_next;
    p->ring_next = (p->ring_next + 1) % p->ring_size;
    if (member == 0) return p->frame_texture;
    int i = member - 1;
    // tarn_platform_set_frame_size replaces frame_texture alone, so a ring texture of the old size
    // is noticed and remade here when its turn comes.
    if (p->ring_textures[i] && (p->ring_widths[i] != p->frame_width || p->ring_heights[i] != p->frame_height)) {
        SDL_DestroyTexture(p->ring_textures[i]);
        p->ring_textures[i] = nullptr;
    }
    if (!p->ring_textures[i]) {
        p->ring_textures[i] = make_stream_texture(p->renderer, p->frame_width, p->frame_height, p->scale_mode);
        // Without memory for another texture the frame still gets shown, through frame_texture.
        if (!p->ring_textures[i]) return p->frame_texture;
        p->ring_widths[i] = p->frame_width;
        p->ring_heights[i] = p->frame_height;
    }
    return p->ring_textures[i];
}

// Draws `tex` into the picture: through an integer pre-scale when the filtering is linear and the
// picture is at least twice the frame, so pixels stay sharp and only the last step blends.
void draw_member(tarn_platform *p, SDL_Texture *tex) {
    SDL_Rect dst{p->picture_x, p->picture_y, p->picture_w, p->picture_h};
    int kx = p->frame_width > 0 ? p->picture_w / p->frame_width : 0;
    int ky = p->frame_height > 0 ? p->picture_h / p->frame_height : 0;
    // The smaller factor fits both ways. A 640 x 360 frame in a 1600 x 900 picture gives 2 and 2,
    // so it is enlarged to 1280 x 720 with sharp edges and then blended by 1.25 to fill the
    // picture.
    int k = kx < ky ? kx : ky;
    if (p->scale_mode == 1 && k >= 2) {
        int sw = k * p->frame_width, sh = k * p->frame_height;
        // The target is kept between frames and remade only when the enlarged size changes.
        if (p->scaled_texture && (p->scaled_width != sw || p->scaled_height != sh)) {
            SDL_DestroyTexture(p->scaled_texture);
            p->scaled_texture = nullptr;
        }
        if (!p->scaled_texture) {
            p->scaled_texture = SDL_CreateTexture(p->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            if (p->scaled_texture) {
                SDL_SetTextureScaleMode(p->scaled_texture, SDL_ScaleModeLinear);
                p->scaled_width = sw;
                p->scaled_height = sh;
            }
        }
        // If the target cannot be made or selected, the code falls through to the direct copy at
        // the end, which blends more but still shows the frame.
        if (p->scaled_texture && SDL_SetRenderTarget(p->renderer, p->scaled_texture) == 0) {
            SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
            SDL_RenderCopy(p->renderer, tex, nullptr, nullptr);
            // Leaving the target runs the queued copy; only then may the member turn linear again.
            SDL_SetRenderTarget(p->renderer, nullptr);
            SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
            SDL_RenderCopy(p->renderer, p->scaled_texture, nullptr, &dst);
            return;
        }
    }
    SDL_RenderCopy(p->renderer, tex, nullptr, &dst);
}

// Clearing to black paints the bars around the picture. The output size is asked for on every
// frame, in pixels rather than window units, so a resize is picked up at once; the insets must be
// set before the fit, which reads them.
void begin_draw(tarn_platform *p) {
    SDL_SetRenderDrawColor(p->renderer, 0, 0, 0, 255);
    SDL_RenderClear(p->renderer);
    int W = 0, H = 0;
    SDL_GetRendererOutputSize(p->renderer, &W, &H);
    p->drawable_width = W;
    p->drawable_height = H;
    update_insets(p);
    tarn_platform_fit_picture(p, W, H);
}

}  // namespace

int tarn_platform_open(tarn_platform *p, const char *title, int width, int height) {
    return open_kind(p, title, width, height, KIND_SOFTWARE);
}

int tarn_platform_open_gl(tarn_platform *p, const char *title, int width, int height) {
    return open_kind(p, title, width, height, KIND_GL);
}

int tarn_platform_open_vulkan(tarn_platform *p, const char *title, int width, int height) {
    return open_kind(p, title, width, height, KIND_VULKAN);
}

// Replaces the window while audio, gamepads and settings carry on. On failure it answers 0 with no
// window in the record but SDL still running, so another reopen, perhaps of another kind, can be
// tried.
int tarn_platform_reopen_video(tarn_platform *p, const char *title, int gl) {
    if (!p || !SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    int w, h;
    tear_down(p, &w, &h);
    if (gl) {
        if (!open_gl_window(p, title, w, h)) {
            tarn_log_at(3, "reopen: %s\n", SDL_GetError());
            return 0;
        }
    } else {
        p->window = make_window(title, w, h, 0);
        if (!p->window || !software_parts(p, "reopen")) {
            // software_parts logs its own failures, so only a missing window is reported here.
            if (!p->window) tarn_log_at(3, "reopen: %s\n", SDL_GetError());
            destroy_video(p);
            return 0;
        }
    }
    // The window system may have granted another size than the one asked for, so the record takes
    // the real one.
    SDL_GetWindowSize(p->window, &p->window_width, &p->window_height);
    tarn_platform_input_reopened(p);
    return 1;
}

int tarn_platform_reopen_vulkan(tarn_platform *p, const char *title) {
    if (!p || !SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    int w, h;
    tear_down(p, &w, &h);
    p->window = make_window(title, w, h, SDL_WINDOW_VULKAN);
    if (!p->window) {
        tarn_log_at(3, "reopen (Vulkan): %s\n", SDL_GetError());
        return 0;
    }
    SDL_GetWindowSize(p->window, &p->window_width, &p->window_height);
    return 1;
}

// The side window closes first, as that hands the current context back to the main window, which
// must still exist. SDL stops last, after everything that relies on it.
void tarn_platform_close(tarn_platform *p) {
    if (!p) return;
    tarn_platform_audio_close(p);
    tarn_platform_side_gl_close(p);
    tarn_pad_close(&p->pads);
    destroy_video(p);
    shut_down(p);
}

int tarn_platform_present(tarn_platform *p, const uint32_t *pixels) {
    if (!p) return 0;
    // Events are pumped before the checks, so input still arrives when there is no renderer or no
    // pixels.
    tarn_platform_pump(p);
    if (!p->renderer || !p->frame_texture || !pixels) return 0;
    uint64_t t0 = tarn_platform_micros();
    SDL_Texture *tex = ring_member(p);
    // Rows are packed: the pitch is frame_width * 4 bytes, and pixels must hold frame_width *
    // frame_height words.
    SDL_UpdateTexture(tex, nullptr, pixels, p->frame_width * 4);
    uint64_t t1 = tarn_platform_micros();
    begin_draw(p);
    draw_member(p, tex);
    uint64_t t2 = tarn_platform_micros();
    SDL_RenderPresent(p->renderer);
    uint64_t t3 = tarn_platform_micros();
    // Times add up in microseconds across frames: upload, drawing, then the wait in
    // SDL_RenderPresent. The sums are not reset here.
    p->upload_us += t1 - t0;
    p->render_us += t2 - t1;
    p->present_us += t3 - t2;
    return 1;
}

// Shows an image of another size, such as one that is not the game frame, without changing the
// frame size. It is stretched over the picture computed for the frame, with nearest filtering
// whatever the scale mode, and is left out of the timing sums.
int tarn_platform_present_sized(tarn_platform *p, const uint32_t *pixels, int width, int height) {
    if (!p) return 0;
    if (width == p->frame_width && height == p->frame_height) return tarn_platform_present(p, pixels);
    tarn_platform_pump(p);
    if (!p->renderer || !pixels || width < 1 || height < 1) return 0;
    if (p->sized_texture && (p->sized_width != width || p->sized_height != height)) {
        SDL_DestroyTexture(p->sized_texture);
        p->sized_texture = nullptr;
    }
    if (!p->sized_texture) {
        p->sized_texture = make_stream_texture(p->renderer, width, height, 0);
        if (!p->sized_texture) return 0;
        p->sized_width = width;
        p->sized_height = height;
    }
    SDL_UpdateTexture(p->sized_texture, nullptr, pixels, width * 4);
    begin_draw(p);
    SDL_Rect dst{p->picture_x, p->picture_y, p->picture_w, p->picture_h};
    SDL_RenderCopy(p->renderer, p->sized_texture, nullptr, &dst);
    SDL_RenderPresent(p->renderer);
    return 1;
}

void tarn_platform_set_frame_size(tarn_platform *p, int w, int h) {
    if (!p || w < 1 || h < 1) return;
    if (w == p->frame_width && h == p->frame_height) return;
    if (p->renderer) {
        // The new texture is made before the old one goes, so a failure keeps the old texture and
        // the old size together; a mismatch would make the upload in tarn_platform_present read
        // with the wrong pitch.
        SDL_Texture *t = make_stream_texture(p->renderer, w, h, p->scale_mode);
        if (!t) {
            tarn_log_at(3, "SDL_CreateTexture: %s\n", SDL_GetError());
            return;
        }
        if (p->frame_texture) SDL_DestroyTexture(p->frame_texture);
        p->frame_texture = t;
    }
    p->frame_width = w;
    p->frame_height = h;
}

// Applies frame size, fit and window state in one call. A window size below 1 means the frame
// size. Without a window the fitted size is merely recorded, and tear_down uses it for the next
// reopen.
void tarn_platform_set_window(tarn_platform *p, int frame_w, int frame_h, int fit, int fullscreen, int window_w,
                              int window_h) {
    if (!p) return;
    tarn_platform_set_frame_size(p, frame_w, frame_h);
    p->integer_unit = frame_h;
    p->fit_mode = fit;
    if (window_w < 1 || window_h < 1) {
        window_w = frame_w;
        window_h = frame_h;
    }
    tarn_window_size_fit(&window_w, &window_h);
    if (p->window) {
        if (fullscreen == 1) {
            SDL_SetWindowFullscreen(p->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else if (fullscreen == 2) {
            int display = SDL_GetWindowDisplayIndex(p->window);
            SDL_DisplayMode want{0, window_w, window_h, 0, nullptr}, got{};
            // If no display mode is large enough, SDL finds none and the window goes fullscreen
            // with the mode it already had.
            if (display >= 0 && SDL_GetClosestDisplayMode(display, &want, &got)) SDL_SetWindowDisplayMode(p->window, &got);
            SDL_SetWindowFullscreen(p->window, SDL_WINDOW_FULLSCREEN);
        } else {
            // Fullscreen has to be left first, or the new size would not apply to the window on
            // screen.
            if (SDL_GetWindowFlags(p->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP))
                SDL_SetWindowFullscreen(p->window, 0);
            int display = SDL_GetWindowDisplayIndex(p->window);
            SDL_Rect usable{};
            if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0) {
                double sx = 0.95 * usable.w / window_w, sy = 0.95 * usable.h / window_h;
                double s = sx < sy ? sx : sy;
                // Shrinks, never enlarges, to 95% of the usable desktop with the shape kept. For
                // 1920 x 1080 on a usable 1920 x 1040, sx is 0.95 and sy about 0.915, so the
                // window becomes about 1756 x 988.
                if (s < 1) {
                    window_w = (int)(window_w * s);
                    window_h = (int)(window_h * s);
                    if (window_w < 1) window_w = 1;
                    if (window_h < 1) window_h = 1;
                }
            }
            SDL_SetWindowSize(p->window, window_w, window_h);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        // Gives the window system's answer a chance to come in before the size is read back.
        SDL_PumpEvents();
        SDL_GetWindowSize(p->window, &p->window_width, &p->window_height);
    } else {
        p->window_width = window_w;
        p->window_height = window_h;
    }
    p->fullscreen = fullscreen;
}

void tarn_platform_set_scale_mode(tarn_platform *p, int mode) {
    if (!p || (mode != 0 && mode != 1)) return;
    p->requested_scale_mode = mode;
    apply_scale_mode(p);
}

void tarn_platform_set_flat(tarn_platform *p, int flat) {
    if (!p) return;
    p->flat = flat != 0;
    apply_scale_mode(p);
}

void tarn_platform_set_aspect(tarn_platform *p, float aspect) {
    // Zero, a negative value and NaN all fail the test and store 0, meaning no set aspect.
    if (p) p->aspect = aspect > 0 ? aspect : 0;
}

void tarn_platform_set_vsync(tarn_platform *p, int on) {
    if (!p) return;
    p->vsync = on != 0;
    // The swap interval belongs to the current context. While the side context is current the
    // setting is just stored, and tarn_platform_side_gl_close applies it when the main context
    // returns.
    if (p->gl_context && p->window && SDL_GL_GetCurrentContext() == p->gl_context) SDL_GL_SetSwapInterval(p->vsync);
    if (p->renderer) SDL_RenderSetVSync(p->renderer, p->vsync);
}

void tarn_platform_set_orientation(int portrait) {
    const char *v = getenv("TARN_ORIENTATIONS");
    // A non-empty TARN_ORIENTATIONS wins over the argument.
    SDL_SetHint(SDL_HINT_ORIENTATIONS, v && *v ? v : portrait ? "Portrait" : "LandscapeLeft LandscapeRight");
}

// Drawable pixels per window unit: 3840 pixels across a window 1920 wide give 2. Answers 0 without
// a window and 1 when either width is unknown.
float tarn_platform_display_scale(const tarn_platform *p) {
    // The event library has no content scale on the desktop; the pixel density stands in for it.
    if (!p || !p->window) return 0;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    if (p->renderer) SDL_GetRendererOutputSize(p->renderer, &pw, &ph);
    else if (p->gl_context) SDL_GL_GetDrawableSize(p->window, &pw, &ph);
    else SDL_Vulkan_GetDrawableSize(p->window, &pw, &ph);
    return w > 0 && pw > 0 ? (float)pw / (float)w : 1.0f;
}

// The desktop size is written even when modes is null, so a caller can ask for that alone. Without
// a window the first display is used.
int tarn_platform_display_modes(tarn_platform *p, tarn_display_mode *modes, int max, int *out_w, int *out_h) {
    if (!p || !SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    int display = p->window ? SDL_GetWindowDisplayIndex(p->window) : 0;
    if (display < 0) display = 0;
    SDL_DisplayMode desk{};
    if (SDL_GetDesktopDisplayMode(display, &desk) != 0) return 0;
    if (out_w) *out_w = desk.w;
    if (out_h) *out_h = desk.h;
    // Display modes carry no pixel density here: TARN_MOBILE_SIM's scaling is by 1.
    int count = 0;
    int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n && modes; i++) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) == 0) count = tarn_display_mode_add(modes, count, max, m.w, m.h, (float)m.refresh_rate);
    }
    // When the display lists no usable mode, the desktop's own mode becomes the single entry, so a
    // list with room is not left empty.
    if (count == 0 && max > 0 && modes) count = tarn_display_mode_add(modes, 0, max, desk.w, desk.h, (float)desk.refresh_rate);
    return count;
}

void tarn_platform_set_icon(tarn_platform *p, const uint8_t *rgba, int w, int h) {
    // The 4096 limit bounds the copy at 64 MiB. The new copy is made before the old one is freed,
    // so a failed allocation keeps the former icon.
    if (!rgba || w < 1 || h < 1 || w > 4096 || h > 4096) return;
    size_t bytes = (size_t)w * h * 4;
    auto *copy = (uint8_t *)tarn_alloc(bytes);
    if (!copy) return;
    memcpy(copy, rgba, bytes);
    tarn_free(g_icon.rgba);
    g_icon = icon_copy{copy, w, h};
    if (p) apply_icon(p->window);
}

// Needs room for 3 bytes. Takes the first two letters of the most preferred locale, so "en" comes
// out with its terminator; with no usable locale out is an empty string and the answer 0.
int tarn_platform_system_language(char *out) {
    if (!out) return 0;
    out[0] = 0;
    SDL_Locale *locales = SDL_GetPreferredLocales();
    if (!locales) return 0;
    int ok = locales[0].language && strlen(locales[0].language) >= 2;
    if (ok) {
        out[0] = locales[0].language[0];
        out[1] = locales[0].language[1];
        out[2] = 0;
    }
    SDL_free(locales);
    return ok;
}

void *tarn_platform_gl_getproc(const char *name) { return name ? SDL_GL_GetProcAddress(name) : nullptr; }

// Null until SDL has loaded the Vulkan library, which a Vulkan window or
// tarn_platform_side_vk_open does.
void *tarn_platform_vk_getproc(void) { return SDL_Vulkan_GetVkGetInstanceProcAddr(); }

// The array is static: the caller must not free it, and the next call overwrites it. n goes in as
// the room for 16 names and comes back as the number filled.
const char *const *tarn_platform_vk_extensions(uint32_t *out_count) {
    static const char *names[16];
    unsigned n = 16;
    if (out_count) *out_count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(nullptr, &n, names)) return nullptr;
    if (out_count) *out_count = n;
    return names;
}

const char *tarn_platform_vk_library(void) {
    // The event library reads the name from its environment variable when it loads the library.
    const char *named = SDL_getenv("SDL_VULKAN_LIBRARY");
    return named && *named ? named : "libvulkan.so.1";
}

uint64_t tarn_platform_vk_surface(tarn_platform *p, void *instance) {
    if (!p || !p->window || !instance) return 0;
    VkSurfaceKHR surface{};
    if (!SDL_Vulkan_CreateSurface(p->window, (VkInstance)instance, &surface)) {
        tarn_log_at(3, "SDL_Vulkan_CreateSurface: %s\n", SDL_GetError());
        return 0;
    }
    return (uint64_t)surface;
}

int tarn_platform_side_gl_open(tarn_platform *p) {
    if (g_side.window) return 1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    tarn_x_errors_catch();
    int es_first = 0;
    const char *gles = getenv("TARN_GLES");
    if (gles && gles[0] && gles[0] != '0') es_first = 1;
    int kinds[2] = {es_first ? 1 : 0, es_first ? 0 : 1};
    for (int kind : kinds) {
        set_gl_kind(kind);
        SDL_Window *win = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                           SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!win) continue;
        tarn_x_errors_take(win);
        SDL_GLContext ctx = SDL_GL_CreateContext(win);
        if (ctx && tarn_x_errors_take(win)) {
            SDL_GL_DeleteContext(ctx);
            tarn_x_errors_take(win);
            ctx = nullptr;
        }
        if (!ctx) {
            SDL_DestroyWindow(win);
            continue;
        }
        SDL_GL_MakeCurrent(win, ctx);
        SDL_GL_SetSwapInterval(0);
        g_side = side_gl{win, ctx, 1};
        return 1;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // A failed try may have left another context current, or none, so the main window's is put
    // back.
    if (p && p->window && p->gl_context) SDL_GL_MakeCurrent(p->window, p->gl_context);
    return 0;
}

void tarn_platform_side_gl_close(tarn_platform *p) {
    if (!g_side.window) return;
    SDL_GL_DeleteContext(g_side.context);
    SDL_DestroyWindow(g_side.window);
    // Gives back the reference taken on opening; the subsystem keeps running if the platform still
    // holds its own.
    if (g_side.video_held) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_side = side_gl{};
    if (p && p->window && p->gl_context) {
        SDL_GL_MakeCurrent(p->window, p->gl_context);
        SDL_GL_SetSwapInterval(p->vsync ? 1 : 0);
    }
}

void *tarn_platform_side_vk_open(void) {
    if (!g_side_vk_video) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
        g_side_vk_video = 1;
    }
    void *entry = nullptr;
    if (SDL_Vulkan_LoadLibrary(nullptr) == 0) {
        entry = SDL_Vulkan_GetVkGetInstanceProcAddr();
        if (!entry) SDL_Vulkan_UnloadLibrary();
    }
    // On failure the video reference is returned and the flag cleared, so a later close does
    // nothing and another open starts afresh.
    if (!entry) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_side_vk_video = 0;
    }
    return entry;
}

void tarn_platform_side_vk_close(void) {
    if (!g_side_vk_video) return;
    SDL_Vulkan_UnloadLibrary();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_side_vk_video = 0;
}

// Picks the GPU through environment variables, which the driver reads as it loads, so this belongs
// before the first GL context. A choice already in the environment is respected and answers 0; for
// that reason a second call after a successful one also answers 0.
int tarn_platform_gl_device(const char *name, int nvidia) {
    if (getenv("DRI_PRIME") || getenv("__NV_PRIME_RENDER_OFFLOAD") || getenv("__GLX_VENDOR_LIBRARY_NAME")) return 0;
    if (nvidia) {
        setenv("__NV_PRIME_RENDER_OFFLOAD", "1", 1);
        setenv("__GLX_VENDOR_LIBRARY_NAME", "nvidia", 1);
        return 1;
    }
    if (name && *name) {
        setenv("DRI_PRIME", name, 1);
        return 1;
    }
    return 0;
}

static void tarn_platform_gl_gpu_pick(void) {
    if (g_gl_gpu_read) return;
    g_gl_gpu_read = 1;
    // Read once; the desktop program does not hand the choice to the graphics driver.
    (void)getenv("TARN_GL_GPU");
}

// These ignore their arguments. Output parameters, as in tarn_platform_screen_size, stay
// unwritten, so callers must look at the 0 answer before reading them.
void tarn_platform_name_keyboard(tarn_platform *, int) {}
void tarn_platform_set_extend(tarn_platform *, int) {}
void tarn_platform_set_gesture_exclusion(tarn_platform *, int, int, int, int) {}
void tarn_platform_send_to_back(void) {}
void tarn_platform_vk_probe_close(void) {}
int tarn_platform_name_keyboard_shown(const tarn_platform *) { return 0; }
int tarn_platform_screen_size(const tarn_platform *, int *, int *) { return 0; }
int tarn_platform_extended(const tarn_platform *) { return 0; }
int tarn_platform_output(const tarn_platform *) { return 0; }
int tarn_platform_external_modes(tarn_display_mode *, int) { return 0; }
int tarn_platform_present_gl_external(tarn_platform *, tarn_gl *) { return 0; }
int tarn_platform_vk_probe_open(void) { return 0; }
void tarn_platform_host_path(char *, size_t) {}
