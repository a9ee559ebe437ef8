#include "platform/present_vk.h"

#include "gfx/vk_backend.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "util/core.h"

#include <cstdlib>
#include <cstring>

#include <SDL.h>
#include <SDL_vulkan.h>

// The drawable's size, with the picture rectangle fitted into it; false without a window or size.
static bool fit(tarn_platform *p, int *w, int *h) {
    if (!p->window) return false;
    SDL_Vulkan_GetDrawableSize(p->window, w, h);
    if (*w < 1 || *h < 1) return false;
    p->drawable_width = *w;
    p->drawable_height = *h;
    tarn_platform_fit_picture(p, *w, *h);
    return true;
}

// Whether a frame is shown through the window's own framebuffer instead of the swapchain. The X
// window system's swapchain of a processor's device sends each image through the X socket and
// asks the server for the window's size before every acquisition, which waits until the server
// has taken the whole last picture; SDL's framebuffer hands the server shared memory instead.
// TARN_VK_COPY_PRESENT decides (1 always, 0 never).
int tarn_platform_vk_copy_wanted(tarn_vk *vk) {
    static int forced = -2;
    if (forced == -2) {
        const char *v = getenv("TARN_VK_COPY_PRESENT");
        forced = v && *v ? v[0] != '0' : -1;
    }
    if (forced >= 0) return forced;
    const char *driver = SDL_GetCurrentVideoDriver();
    return tarn_vk_processor_device(vk) && driver && strcmp(driver, "x11") == 0 ? 1 : 0;
}

int tarn_platform_present_vk_copied(tarn_platform *p, tarn_vk *vk) {
    if (!p) return 0;
    tarn_platform_pump(p);
    int W = 0, H = 0;
    if (!vk || !fit(p, &W, &H)) return 0;
    static bool logged = false, hinted = false;
    // A framebuffer of SDL's own drawn by a renderer would need a context of its own on the
    // window: the window system's shared image is what this path is for.
    if (!hinted) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        hinted = true;
    }
    SDL_Surface *s = SDL_GetWindowSurface(p->window);
    if (!s || s->w != W || s->h != H || !s->format || s->format->BytesPerPixel != 4 || (s->pitch & 3) ||
        (s->format->format != SDL_PIXELFORMAT_RGB888 && s->format->format != SDL_PIXELFORMAT_ARGB8888))
        return 0;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return 0;
    int ok = tarn_vk_present_copy(vk, W, H, p->scale_mode == 1 ? 1 : 0, p->picture_x, p->picture_y, p->picture_w,
                                  p->picture_h, (uint32_t *)s->pixels, s->pitch / 4);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (!ok || SDL_UpdateWindowSurface(p->window) != 0) return 0;
    if (!logged) {
        logged = true;
        tarn_log_at(TARN_LOG_INFO, "vulkan: frames shown through the window's shared framebuffer, %d x %d\n", W, H);
    }
    return 1;
}

int tarn_platform_present_vk(tarn_platform *p, tarn_vk *vk) {
    if (!p) return 0;
    tarn_platform_pump(p);
    int W = 0, H = 0;
    if (!vk || !fit(p, &W, &H)) return 0;
    return tarn_vk_present(vk, W, H, p->scale_mode == 1 ? 1 : 0, p->vsync ? 1 : 0, p->picture_x, p->picture_y,
                           p->picture_w, p->picture_h);
}

uint32_t *tarn_platform_read_vk(tarn_platform *p, tarn_vk *vk, int *out_width, int *out_height) {
    if (out_width) *out_width = 0;
    if (out_height) *out_height = 0;
    int W = 0, H = 0;
    if (!p || !vk || !fit(p, &W, &H)) return nullptr;
    uint32_t *pixels = (uint32_t *)tarn_alloc((size_t)W * (size_t)H * 4);
    if (!pixels) return nullptr;
    if (!tarn_vk_present_read(vk, W, H, p->scale_mode == 1 ? 1 : 0, p->picture_x, p->picture_y, p->picture_w,
                              p->picture_h, pixels)) {
        tarn_free(pixels);
        return nullptr;
    }
    if (out_width) *out_width = W;
    if (out_height) *out_height = H;
    return pixels;
}
