/*
 * Checks how a framebuffer size becomes a 512 by 256 drawing space, widened or heightened to fit
 * its aspect, and which sizes count as console shaped.
 */
#include "render/view.h"

#include <gtest/gtest.h>

TEST(View, DrawingSpaceForFramebuffers) {
    struct {
        int w, h;
        int view_w, view_h, x_margin, y_margin, fb_w, fb_h;
        // 1280x720 gives a width of 256 * 1.5 * 1.778 = 683, rounded, and a margin of (683 - 512)
        // / 2 = 85, truncated. Exactly 2:1 takes 4:3 as its aspect.
        float aspect;
    } cases[] = {
        {512, 256, 512, 256, 0, 0, 512, 256, 4.0f / 3.0f},
        {1280, 720, 683, 256, 85, 0, 1280, 720, 1280.0f / 720.0f},
        {1024, 1024, 512, 341, 0, 42, 1024, 1024, 1.0f},
        {0, 0, 512, 341, 0, 42, 1, 1, 1.0f},
        {1025, 512, 769, 256, 128, 0, 1025, 512, 1025.0f / 512.0f},
        {1024, 512, 512, 256, 0, 0, 1024, 512, 4.0f / 3.0f},
        {640, 480, 512, 256, 0, 0, 640, 480, 4.0f / 3.0f},
        {100, 2000, 512, 6827, 0, 3285, 100, 2000, 0.05f},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        tarn_view v;
        tarn_view_for(c.w, c.h, &v);
        EXPECT_EQ(v.width, c.view_w);
        EXPECT_EQ(v.height, c.view_h);
        EXPECT_EQ(v.x_margin, c.x_margin);
        EXPECT_EQ(v.y_margin, c.y_margin);
        EXPECT_EQ(v.fb_width, c.fb_w);
        EXPECT_EQ(v.fb_height, c.fb_h);
        EXPECT_FLOAT_EQ(v.aspect, c.aspect);
        // The same for every size: 4:3 divided by 512/256.
        EXPECT_FLOAT_EQ(v.ratio, 2.0f / 3.0f);
    }
    tarn_view_for(1, 1, nullptr);
}

TEST(View, ConsoleShape) {
    EXPECT_EQ(tarn_view_is_console_shape(1024, 512), 1);
    EXPECT_EQ(tarn_view_is_console_shape(1025, 512), 0);
    EXPECT_EQ(tarn_view_is_console_shape(0, 0), 0);
    // The quotient is 2 here as well, so the signs must count.
    EXPECT_EQ(tarn_view_is_console_shape(-2, -1), 0);
}
