// The battle picture's pieces: the debug free camera (switching, its reach and pitch limits, moves
// against a hand-worked expectation, the turn sign), the practice level select's pacing in the
// console look, the polygon dump's path and the freeze buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "shell/battle_picture.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "ui/action_bar.h"
#include "shell/app.h"
#include "ui/help_box.h"
#include "settings/settings.h"
#include "game/pause.h"
#include "scene/camera.h"
#include "gfx/gfx.h"
#include "support/test_support.h"

namespace {

float dist(const float p[3]) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

TEST(BattlePicture, FreeCameraStartsAtTheEyeAlongTheViewAndRestoresTheCamera) {
    tarn_freecam fc{};
    tarn_camera_params p = {{100, -200, 300}, {100, -200 - 500, 300 + 500}, 12.5f};
    const tarn_camera_params before = p;
    EXPECT_EQ(tarn_freecam_apply(&fc, 0, &p), 0);  // no change
    ASSERT_EQ(tarn_freecam_apply(&fc, 1, &p), 1);
    EXPECT_EQ(tarn_freecam_apply(&fc, 1, &p), 0);
    EXPECT_FLOAT_EQ(fc.pos[0], 100);
    EXPECT_FLOAT_EQ(fc.pos[1], -200);
    EXPECT_FLOAT_EQ(fc.pos[2], 300);
    EXPECT_NEAR(fc.yaw, 0.0f, 1e-6f);                      // atan2(0, 500)
    EXPECT_NEAR(fc.pitch, -0.78539816f, 1e-5f);            // asin(-500 / 707.1)
    // A step without controls keeps the place and looks 1000 units along the same direction.
    tarn_freecam_input none{};
    EXPECT_EQ(tarn_freecam_move(&fc, &none, 0.1f, 1.0f, &p), 0);
    EXPECT_NEAR(p.eye[0], 100, 1e-3);
    EXPECT_NEAR(p.target[1], -200 - 1000 * std::sin(0.78539816f), 1e-2);
    EXPECT_NEAR(p.target[2], 300 + 1000 * std::cos(0.78539816f), 1e-2);
    EXPECT_EQ(p.roll, 0.0f);
    ASSERT_EQ(tarn_freecam_apply(&fc, 0, &p), 1);
    EXPECT_EQ(memcmp(&p, &before, sizeof p), 0);

    // A view shorter than a unit starts level, facing +z.
    tarn_freecam near{};
    tarn_camera_params q = {{5, 5, 5}, {5.5f, 5, 5}, 0};
    tarn_freecam_apply(&near, 1, &q);
    EXPECT_EQ(near.yaw, 0.0f);
    EXPECT_EQ(near.pitch, 0.0f);
}

TEST(BattlePicture, FreeCameraMovesAndTurnsAtItsRates) {
    tarn_freecam fc{};
    fc.on = 1;
    tarn_camera_params p{};
    struct {
        const char *what;
        tarn_freecam_input in;
        float dt;
        float x, y, z, yaw, pitch;
    } cases[] = {
        {"forward", {.forward = 1}, 0.5f, 0, 0, 750, 0, 0},
        {"back fast", {.back = 1, .fast = 1}, 0.25f, 0, 0, -1500, 0, 0},
        {"strafe right", {.right = 1}, 0.1f, 150, 0, 0, 0, 0},
        {"up is positive y", {.up = 1}, 0.2f, 0, 300, 0, 0, 0},
        {"turn right", {.turn_right = 1}, 0.2f, 0, 0, 0, 0.3f, 0},
        {"tilt up", {.tilt_up = 1}, 0.2f, 0, 0, 0, 0, 0.3f},
        {"mouse", {.mouse_look = 1, .mx = 40, .my = -20}, 0.0f, 0, 0, 0, 0.1f, 0.05f},
        {"mouse ignored without look", {.mx = 40, .my = -20}, 0.0f, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fc.pos[0] = fc.pos[1] = fc.pos[2] = 0;
        fc.yaw = fc.pitch = 0;
        int active = tarn_freecam_move(&fc, &c.in, c.dt, 1.0f, &p);
        EXPECT_NEAR(fc.pos[0], c.x, 1e-2);
        EXPECT_NEAR(fc.pos[1], c.y, 1e-2);
        EXPECT_NEAR(fc.pos[2], c.z, 1e-2);
        EXPECT_NEAR(fc.yaw, c.yaw, 1e-5);
        EXPECT_NEAR(fc.pitch, c.pitch, 1e-5);
        EXPECT_EQ(active, std::string(c.what) == "mouse ignored without look" ? 0 : 1);
    }
    // A mirrored view turns and strafes the other way.
    fc.pos[0] = fc.pos[1] = fc.pos[2] = 0;
    fc.yaw = 0;
    tarn_freecam_input right{.right = 1, .turn_right = 1};
    tarn_freecam_move(&fc, &right, 0.1f, -1.0f, &p);
    EXPECT_LT(fc.yaw, 0.0f);
}

TEST(BattlePicture, FreeCameraStaysWithinReachAndPitch) {
    tarn_freecam fc{};
    fc.on = 1;
    fc.pos[0] = 49990;
    fc.yaw = 1.5707963f;  // facing +x
    tarn_camera_params p{};
    tarn_freecam_input in{.forward = 1, .right = 1, .down = 1, .tilt_up = 1, .fast = 1};
    for (int i = 0; i < 200; i++) {
        tarn_freecam_move(&fc, &in, 0.2f, 1.0f, &p);
        ASSERT_LE(dist(fc.pos), 50000.5f) << i;
        ASSERT_LE(dist(p.eye), 50000.5f) << i;
        ASSERT_LE(std::fabs(fc.pitch), 1.5f) << i;
    }
    EXPECT_FLOAT_EQ(fc.pitch, 1.5f);
    tarn_freecam_input up{.tilt_up = 1, .mouse_look = 1, .my = -1e6f};
    tarn_freecam_move(&fc, &up, 0.2f, 1.0f, &p);
    EXPECT_FLOAT_EQ(fc.pitch, 1.5f);  // mouse up by a million units: still 1.5
    tarn_freecam_input look{.mouse_look = 1, .my = 1e6f};
    tarn_freecam_move(&fc, &look, 0.0f, 1.0f, &p);
    EXPECT_FLOAT_EQ(fc.pitch, -1.5f);
    // Non-finite input leaves a finite camera.
    tarn_freecam_input bad{.mouse_look = 1, .mx = NAN, .my = INFINITY};
    tarn_freecam_move(&fc, &bad, NAN, 1.0f, &p);
    for (float v : p.eye) EXPECT_TRUE(std::isfinite(v));
}

TEST(BattlePicture, TurnSignFollowsTheViewsRightAxis) {
    tarn_camera camera = tarn_camera_lookat();
    tarn_frame_view view{};
    tarn_camera_params p = {{0, 0, 0}, {0, 0, 1000}, 0};
    tarn_camera_build(&view, &camera, &p);
    float s = tarn_freecam_turn_sign(&view.matrix, 0.0f);
    // Facing +z, screen right is +x or -x by the camera's handedness; the sign must
    // make a positive turn move the view toward the screen's right.
    float right_x = view.matrix.m[0];
    EXPECT_EQ(s > 0, right_x > 0);
    tarn_frame_view mirrored = view;
    for (int i = 0; i < 4; i++) mirrored.matrix.m[i] = -mirrored.matrix.m[i];
    EXPECT_EQ(tarn_freecam_turn_sign(&mirrored.matrix, 0.0f), -s);
    EXPECT_EQ(tarn_freecam_turn_sign(nullptr, 0.0f), 1.0f);
}

TEST(BattlePicture, PracticeIdlePacingInTheConsoleLook) {
    // 60 Hz: while frames pass without ticks the first 4 still frames are drawn only on even step
    // counts, then every frame is drawn.
    tarn_idle_pace pace{};
    struct {
        int ticks;
        int skip;
    } sixty[] = {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 1}, {1, 0}, {0, 0}};
    int i = 0;
    for (const auto &c : sixty) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(tarn_idle_skip(&pace, c.ticks, 1, 59.8173, 60, 0), c.skip);
    }
    EXPECT_EQ(pace.steps, 6);
    // Outside the console look nothing is skipped, though the counts go on.
    tarn_idle_pace plain{};
    EXPECT_EQ(tarn_idle_skip(&plain, 1, 0, 59.8173, 60, 0), 0);
    EXPECT_EQ(plain.steps, 1);
    // 50 Hz at a render rate of 60: every (60 + 15) / 30 = 2nd frame; below 45 every frame.
    tarn_idle_pace pal{};
    for (uint32_t frame = 0; frame < 6; frame++) {
        EXPECT_EQ(tarn_idle_skip(&pal, 1, 1, 49.7468, 60, frame), int(frame % 2 != 0)) << frame;
        EXPECT_EQ(tarn_idle_skip(&pal, 1, 1, 49.7468, 30, frame), 0) << frame;
        EXPECT_EQ(tarn_idle_skip(&pal, 1, 1, 49.7468, 120, frame), int(frame % 4 != 0)) << frame;
    }
    // A negative tick count counts as a still frame without moving the steps.
    tarn_idle_pace neg{};
    tarn_idle_skip(&neg, -3, 1, 59.8173, 60, 0);
    EXPECT_EQ(neg.steps, 0);
    EXPECT_EQ(neg.still, 1);
}

TEST(BattlePicture, PolygonDumpPath) {
    char buf[64];
    EXPECT_STREQ(tarn_poly_dump_path("auto", "shots/f.png", buf, sizeof buf), "shots/f.png.txt");
    EXPECT_STREQ(tarn_poly_dump_path("dump.txt", "shots/f.png", buf, sizeof buf), "dump.txt");
    EXPECT_STREQ(tarn_poly_dump_path("dump.txt", nullptr, buf, sizeof buf), "dump.txt");
    EXPECT_EQ(tarn_poly_dump_path("auto", nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(tarn_poly_dump_path("", "f.png", buf, sizeof buf), nullptr);
    EXPECT_EQ(tarn_poly_dump_path(nullptr, "f.png", buf, sizeof buf), nullptr);
    // A path that does not fit is refused rather than cut.
    std::string longer(70, 'x');
    EXPECT_EQ(tarn_poly_dump_path("auto", longer.c_str(), buf, sizeof buf), nullptr);
    EXPECT_EQ(tarn_poly_dump_path(longer.c_str(), nullptr, buf, sizeof buf), nullptr);
}

TEST(BattlePicture, FreezeBuffersFollowTheCount) {
    ASSERT_EQ(dbg_pictures(100), 1);
    uint32_t *first = dbg_picture(0);
    ASSERT_NE(first, nullptr);
    first[99] = 0x12345678;
    EXPECT_EQ(dbg_pictures(100), 1);
    EXPECT_EQ(dbg_picture(0), first);  // the same count keeps the buffers
    EXPECT_EQ(dbg_picture(0)[99], 0x12345678u);
    EXPECT_EQ(dbg_pictures(0), 0);
    EXPECT_EQ(dbg_picture(1), nullptr);
    EXPECT_EQ(dbg_picture(3), nullptr);
    ASSERT_EQ(dbg_pictures(16), 1);
    EXPECT_EQ(dbg_picture(2)[15], 0u);
    dbg_pictures(0);
}

// An application record with a software frame and an empty scene, for whole battle pictures.
struct picture_app {
    std::unique_ptr<tarn_app> app = std::make_unique<tarn_app>();
    picture_app() {
        app->gfx = tarn_gfx_create(512, 240);
        tarn_scene_init(&app->scene);
        app->scene.camera = tarn_camera_lookat();
        tarn_setup_init(&app->setup, nullptr, app->gfx, &app->scene);
        app->shot_frame = -1;
    }
    ~picture_app() {
        app->setup.stage_loaded = 0;
        tarn_scene_free(&app->scene);
        tarn_gfx_destroy(app->gfx);
    }
};

TEST(BattlePicture, AutoDumpWritesOnlyTheShotFramesDumpBesideTheShot) {
    tt::temp_dir dir;
    picture_app p;
    tarn_app *a = p.app.get();
    ASSERT_NE(a->gfx, nullptr);
    std::string shot = dir / "f.png";
    a->shot_path = shot.c_str();
    a->shot_frame = 10;
    a->frames = 12;
    // The stage's two textures as registered.
    a->setup.stage_loaded = 1;
    a->setup.stage.image_count = 2;
    a->setup.stage.textures[0] = 5;
    a->setup.stage.textures[1] = 9;
    setenv("TARN_POLY_DUMP", "auto", 1);
    tarn_poly_dump_forget();
    std::string dump = shot + ".txt";
    std::string written;
    for (int turn = 0; turn <= 12; turn++) {
        a->turn = turn;
        battle_picture(a, 0, 0);
        EXPECT_EQ(tarn_gfx_poly_dump, nullptr);  // closed with the frame
        EXPECT_EQ(tt::file_exists(dump), turn >= 10) << turn;
        if (turn == 10) {
            written = tt::read_text(dump);
            tt::write_file(dump, std::string("kept"));
        }
    }
    unsetenv("TARN_POLY_DUMP");
    tarn_poly_dump_forget();
    EXPECT_EQ(tt::read_text(dump), "kept");  // frames 11 and 12 wrote nothing
    EXPECT_FALSE(tt::file_exists(dir / "f.png"));  // the picture itself is the main loop's
    // The stage's textures, then the scene's end and the overlay's end in that order.
    std::vector<std::string> marks;
    std::istringstream in(written);
    for (std::string line; std::getline(in, line);)
        if (line[0] == 'T' || line == "H" || line == "O") marks.push_back(line);
    EXPECT_EQ(marks, (std::vector<std::string>{"T 0 5", "T 1 9", "H", "O"}));
}

TEST(BattlePicture, DumpOfAPendingScreenshotAndOfANamedPath) {
    tt::temp_dir dir;
    picture_app p;
    tarn_app *a = p.app.get();
    std::string pending = dir / "pending.png", named = dir / "named.txt";
    snprintf(a->auto_shot_path, sizeof a->auto_shot_path, "%s", pending.c_str());
    setenv("TARN_POLY_DUMP", "auto", 1);
    tarn_poly_dump_forget();
    battle_picture(a, 0, 0);
    EXPECT_TRUE(tt::file_exists(pending + ".txt"));
    setenv("TARN_POLY_DUMP", named.c_str(), 1);
    tarn_poly_dump_forget();
    a->auto_shot_path[0] = 0;
    battle_picture(a, 0, 0);
    EXPECT_FALSE(tt::file_exists(named));  // no screenshot this frame
    snprintf(a->auto_shot_path, sizeof a->auto_shot_path, "%s", pending.c_str());
    battle_picture(a, 0, 0);
    EXPECT_TRUE(tt::file_exists(named));
    // A dump that cannot be opened (its parent is a file) leaves the picture drawn.
    setenv("TARN_POLY_DUMP", (dir / "named.txt/x").c_str(), 1);
    tarn_poly_dump_forget();
    battle_picture(a, 0, 0);
    EXPECT_TRUE(tarn_gfx_ended(a->gfx));
    unsetenv("TARN_POLY_DUMP");
    tarn_poly_dump_forget();
}

// A battle frame sets its own help button and help room: the front end's last values do not
// carry over, and the pause's help shows by the menu-help setting alone.
TEST(BattlePicture, HelpButtonAndRoomAreTheBattles) {
    picture_app p;
    tarn_app *a = p.app.get();
    a->settings = tarn_settings_create();
    tarn_pause_init(&a->pause, nullptr);
    const int box = tarn_fe_help_box_height() + 3;
    struct {
        const char *what;
        int pause, menu_help, button, reserve;
    } cases[] = {
        {"no window", 0, 1, -1, 0},
        {"the pause, help on", 1, 1, 1, box},
        {"the pause, help off", 1, 0, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_fe_set_help_button(0);  // as a front-end frame with help off leaves it
        tarn_fe_set_help_reserve(40);
        a->pause.open = uint8_t(c.pause);
        tarn_settings_set_menu_help(a->settings, c.menu_help);
        battle_picture(a, 0, 0);
        EXPECT_TRUE(tarn_gfx_ended(a->gfx));
        EXPECT_EQ(tarn_fe_help_button(), c.button);
        EXPECT_EQ(tarn_fe_help_reserve(), c.reserve);
    }
    // The manual over the paused battle takes the help away.
    a->pause.open = 1;
    a->manual.open = 1;
    tarn_settings_set_menu_help(a->settings, 1);
    battle_picture(a, 0, 0);
    EXPECT_EQ(tarn_fe_help_button(), -1);
    EXPECT_EQ(tarn_fe_help_reserve(), 0);
    a->manual.open = 0;
    tarn_fe_set_help_button(-1);
    tarn_settings_destroy(a->settings);
    a->settings = nullptr;
}

}  // namespace
