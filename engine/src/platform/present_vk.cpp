#include "platform/present_vk.h"

#include "gfx/vk_backend.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "util/core.h"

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
