// The drawing view. A console-shaped (exactly 2:1) framebuffer is shown at 4:3, as the console's
// 512 x 256 picture was on a television; any other framebuffer is shown at its own shape.
#include "render/view.h"

#include <cmath>

int tarn_view_is_console_shape(int width, int height) { return width > 0 && height > 0 && width == 2 * height; }

void tarn_view_for(int fb_width, int fb_height, tarn_view *out) {
    if (!out) return;
    int w = fb_width < 1 ? 1 : fb_width;
    int h = fb_height < 1 ? 1 : fb_height;
    constexpr float RATIO = 2.0f / 3.0f;
    float aspect = (float)w / (float)h;
    if (tarn_view_is_console_shape(w, h)) aspect *= RATIO;
    out->fb_width = w;
    out->fb_height = h;
    out->ratio = RATIO;
    out->aspect = aspect;
    out->width = (int)fmaf(aspect, 384.0f, 0.5f);
    out->height = 256;
    out->x_margin = 0;
    out->y_margin = 0;
    if (out->width >= 512) {
        out->x_margin = (int)((unsigned)(out->width - 512) / 2u);
    } else {
        out->width = 512;
        out->height = (int)(341.33334f / aspect + 0.5f);
        out->y_margin = (out->height - 256) / 2;
    }
}
