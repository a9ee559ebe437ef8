/*
 * Shows one frame in an SDL OpenGL window: events are pumped first, even when there is no window
 * to draw into, and the drawable is measured afresh before the picture is fitted, drawn and
 * swapped.
 */
#include "platform/present_gl.h"

#include "gfx/gl_backend.h"
#include "platform/input.h"
#include "platform/platform.h"

#include <SDL.h>

int tarn_platform_present_gl(tarn_platform *p, tarn_gl *gl) {
    if (!p) return 0;
    tarn_platform_pump(p);
    if (!p->window || !p->gl_context || !gl) return 0;
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(p->window, &W, &H);
    if (W < 1 || H < 1) return 0;
    p->drawable_width = W;
    p->drawable_height = H;
    tarn_platform_fit_picture(p, W, H);
    tarn_gl_present(gl, W, H, p->scale_mode == 1 ? 1 : 0, p->picture_x, p->picture_y, p->picture_w, p->picture_h);
    SDL_GL_SwapWindow(p->window);
    return 1;
}
