// ctest-labels: gpu window
// ctest-timeout: 120
// The console drawn through the renderer's screen layer by the OpenGL back end on llvmpipe and
// presented into a framebuffer of the window's size,
// compared with a reference made from the software frame's drawing: the picture under it read
// back and darkened to a quarter with the blue tint, then the text of tarn_console_compose laid
// out for the frame divided by the pixel scale and enlarged by it. At 640 x 480 (scale 1) and
// at 1281 x 720 (scale 2, the band continued to the right edge); a new line redraws the text.
#include "devtools/console_edit.h"

#include "gfx/gfx.h"
#include "gfx/gl_backend.h"
#include "support/gl_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One frame presented into a target of the window's size and read back.
std::vector<uint32_t> frame(tarn_gfx *g, tarn_gl *gl, tt::gl_target *t, const tarn_console *c, int w, int h) {
    tarn_gfx_begin(g, 0);
    tarn_gfx_flat_begin(g);
    // Something under the console: four coloured bands across the drawing space.
    const uint32_t rgb[4] = {0xc04020, 0x20a060, 0x4060e0, 0xf0f0f0};
    for (int i = 0; i < 4; i++) tarn_gfx_draw_rect(g, 0, i * 60, 512, 60, rgb[i]);
    tarn_gfx_flat_end(g);
    if (c) {
        EXPECT_EQ(tarn_console_draw(c, g, w, h), 1);
    }
    tarn_gfx_end(g);
    tarn_gl_set_window_framebuffer(gl, t->fbo, 0);
    tarn_gl_present(gl, w, h, 0, 0, 0, w, h);
    return t->pixels();
}

// The software reference over the picture under the console.
std::vector<uint32_t> reference(const tarn_console *c, std::vector<uint32_t> under, int w, int h) {
    int e = h < 360 ? 1 : h / 360, lw = w / e, lh = h / e;
    for (size_t i = 0; i < size_t(w) * (h / 2); i++) under[i] = ((under[i] >> 2) & 0x3f3f3f) + 0x080810;
    std::vector<uint32_t> text(size_t(lw) * lh, 0);
    tarn_console_compose(c, text.data(), lw, lh);
    int s = std::max(lh, 256) / 256;
    for (int y = 0; y < lh; y++)
        for (int x = 0; x < lw; x++) {
            uint32_t p = text[size_t(y) * lw + x];
            if (p == 0 || (y < lh / 2 && p == 0x080810)) continue;
            for (int dy = 0; dy < e; dy++)
                for (int dx = 0; dx < e; dx++) under[size_t(y * e + dy) * w + x * e + dx] = p;
        }
    for (int x = lw * e; x < w; x++)
        for (int y = lh / 2 * e; y < (std::min(lh / 2 + s, lh)) * e; y++) under[size_t(y) * w + x] = 0xc08030;
    return under;
}

double share_near(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tol) {
    size_t near = 0;
    for (size_t i = 0; i < a.size(); i++) {
        bool ok = true;
        for (int sh = 0; sh < 24; sh += 8) {
            int d = int((a[i] >> sh) & 255) - int((b[i] >> sh) & 255);
            ok = ok && d <= tol && d >= -tol;
        }
        near += ok;
    }
    return double(near) / double(a.size());
}

void check(tarn_console *c, int w, int h, const char *name) {
    SCOPED_TRACE(name);
    tt::gl_window win(tt::gl_kinds[0].gles);
    ASSERT_TRUE(win.open);
    std::string error;
    tarn_gl *gl = tt::make_gl(w, h, &error);
    ASSERT_NE(gl, nullptr) << error;
    tarn_gfx *g = tarn_gfx_create(w, h);
    tarn_gfx_set_view(g, 512, 240);
    tarn_gfx_attach_gl(g, gl);
    tt::gl_target target(w, h);
    std::vector<uint32_t> under = frame(g, gl, &target, nullptr, w, h);
    std::vector<uint32_t> got = frame(g, gl, &target, c, w, h), want = reference(c, under, w, h);
    tt::write_png(std::string(name) + ".png", got, w, h);
    EXPECT_GE(share_near(got, want, 3), 0.999);
    // The text texture follows the console's text.
    tarn_console_log(c, "one more line");
    std::vector<uint32_t> again = frame(g, gl, &target, c, w, h);
    EXPECT_GE(share_near(again, reference(c, under, w, h), 3), 0.999);
    EXPECT_LT(share_near(again, got, 0), 1.0);
    tarn_gfx_attach_gl(g, nullptr);
    tarn_gfx_destroy(g);
    tarn_gl_destroy(gl);
}

}  // namespace

TEST(ConsoleDraw, ScreenLayerMatchesTheSoftwareFrame) {
    tarn_console c;
    tarn_console_init(&c);
    tarn_console_log(&c, "> battle p1 sa");
    tarn_console_log(&c, "battle: starting");
    tarn_console_log(&c, "net> state");
    tarn_console_log(&c, "a long line that wraps at the right edge of the console's columns, so that it takes "
                         "two rows of the scrollback and then some more words");
    tarn_console_type(&c, "speed 4");
    check(&c, 640, 480, "console_draw_640");
    check(&c, 1281, 720, "console_draw_1281");
}
