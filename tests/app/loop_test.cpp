#include "app/loop.h"

#include "app/app.h"
#include "app/settings.h"
#include "app/translate.h"
#include "app/view.h"
#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <cstring>

// The change handler resizes the frame to the settings on a window change and sets the view and
// the scene's projections for the new size; a picture change sets only the view.
TEST(Loop, ChangeHandlerFollowsTheSettings) {
    tarn_settings *s = tarn_settings_create();
    tarn_gfx *gfx = tarn_gfx_create(64, 32);
    tarn_scene scene;
    tarn_scene_init(&scene);
    tarn_change_context c{s, gfx, &scene, 0};
    EXPECT_EQ(apply_settings(nullptr, 1), 0);
    tarn_change_context none{nullptr, gfx, &scene, 0};
    EXPECT_EQ(apply_settings(&none, 1), 0);

    EXPECT_EQ(apply_settings(&c, TARN_CHANGE_PICTURE), 1);
    EXPECT_EQ(tarn_gfx_pixel_width(gfx), 64);  // a picture change keeps the frame
    int w = 0, h = 0;
    tarn_settings_resolution(s, &w, &h);
    ASSERT_TRUE(w != 64 || h != 32);
    EXPECT_EQ(apply_settings(&c, TARN_CHANGE_WINDOW), 1);
    EXPECT_EQ(tarn_gfx_pixel_width(gfx), w);
    EXPECT_EQ(tarn_gfx_pixel_height(gfx), h);
    tarn_view v;
    tarn_view_for(w, h, &v);
    EXPECT_EQ(tarn_gfx_width(gfx), v.width);
    EXPECT_EQ(tarn_gfx_height(gfx), v.height);
    EXPECT_EQ(scene.projection.kind, TARN_PROJ_ORIGINAL);
    EXPECT_EQ(scene.projection.x_shift, v.x_margin);
    EXPECT_EQ(scene.overlay.x_shift, v.x_margin);
    EXPECT_EQ(scene.console_projection, 1);

    apply_view(gfx, &scene, 0, 1);
    EXPECT_EQ(scene.projection.kind, TARN_PROJ_ENHANCED);
    EXPECT_EQ(scene.console_projection, 0);
    apply_view(gfx, &scene, 1, 0);
    EXPECT_EQ(scene.projection.kind, TARN_PROJ_OTHER);
    EXPECT_NE(scene.projection.destroy, nullptr);  // the perspective owns its allocation
    EXPECT_EQ(scene.console_overlay, 0);

    tarn_scene_free(&scene);
    tarn_gfx_destroy(gfx);
    tarn_settings_destroy(s);
}

TEST(Loop, DepthModeFromTheSettings) {
    const int want[3][2] = {{0, 0}, {1, 1}, {2, 3}};  // [depth][projection is enhanced]
    for (int d = 0; d < 3; d++)
        for (int p = 0; p < 2; p++) EXPECT_EQ(tarn_depth_mode_for(d, p), want[d][p]);
    EXPECT_EQ(tarn_depth_mode_for(2, 2), 2);
}

// The front end's refusals reach the player as a notice, once for each time they are raised.
TEST(Loop, FrontEndNoticesShowOnceWhenRaised) {
    tarn_app *a = tarn_app_get();
    a->data_problem_told = 1;
    const struct {
        uint8_t tarn_fe::*flag;
        const char *lines[3];
    } cases[] = {
        {&tarn_fe::refused, {"notice.versus_needs", "notice.versus_connect", "notice.versus_or_keyboard"}},
        {&tarn_fe::no_dancers,
         {"notice.no_characters", "notice.no_game_data_was_found", "notice.point_the_game_at_a_disc_dump_or_a_pack"}},
    };
    for (const auto &c : cases) {
        memset(a->notice, 0, sizeof a->notice);
        a->notice_deadline_us = 0;
        a->fe.*c.flag = 1;
        loop_notices(a);
        EXPECT_EQ(a->fe.*c.flag, 0);
        EXPECT_NE(a->notice_deadline_us, 0u);
        for (int i = 0; i < 3; i++) {
            EXPECT_STREQ(a->notice[i], tarn_tr_text(c.lines[i]));
            EXPECT_GT(strlen(a->notice[i]), 0u);
        }
        memset(a->notice, 0, sizeof a->notice);
        a->notice_deadline_us = 0;
        loop_notices(a);
        EXPECT_EQ(a->notice[0][0], 0) << "shown once";
        EXPECT_EQ(a->notice_deadline_us, 0u);
    }
}
