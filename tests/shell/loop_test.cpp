#include "shell/loop.h"

#include "shell/app.h"
#include "settings/settings.h"
#include "ui/translate.h"
#include "render/view.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/frame_clock.h"
#include "script/menus.h"
#include "support/poly_dump.h"
#include "support/test_support.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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

// A Bluetooth output (forced by TARN_BLUETOOTH, read once a process) delays what is heard by its
// delay: the battle gets it in game ticks, 0.2 s being 10 ticks at the PAL rate of 49.75 Hz and 12
// at the NTSC rate of 59.82 Hz. The menus learn the state on the first turn, and after that only
// when it changes.
TEST(Loop, SoundLagAndTheBluetoothState) {
    if (tt::rerun_alone()) return;
    setenv("TARN_BLUETOOTH", "1", 1);
    tarn_app *a = tarn_app_get();
    tarn_platform_set_bluetooth_delay(&a->platform, 200);  // no audio device: nothing else queued
    tarn_menu_set_bluetooth(0, 0);
    tarn_region_set(TARN_REGION_PAL);
    loop_sound(a);
    EXPECT_EQ(a->setup.sound_lag, 10);
    EXPECT_EQ(tarn_menu_bluetooth_state(), 3);  // tells and now
    tarn_region_set(TARN_REGION_NTSC);
    tarn_menu_set_bluetooth(0, 0);
    loop_sound(a);
    EXPECT_EQ(a->setup.sound_lag, 12);
    EXPECT_EQ(tarn_menu_bluetooth_state(), 0) << "no change, so the menus are not told again";
    // Without a window nothing is heard late; nor does a --shot run wait for its sound.
    a->headless = 1;
    loop_sound(a);
    EXPECT_EQ(a->setup.sound_lag, 0);
    a->headless = 0;
    const char *shot = "f.png";
    a->shot_path = shot;
    loop_sound(a);
    EXPECT_EQ(a->setup.sound_lag, 0);
    a->shot_path = nullptr;
    tarn_region_set(TARN_REGION_PAL);
}

// Without a Bluetooth output there is no lag to allow for, and the first turn still tells the
// menus (their state from before the run is not kept).
TEST(Loop, FirstTurnTellsTheMenusThereIsNoBluetooth) {
    if (tt::rerun_alone()) return;
    unsetenv("TARN_BLUETOOTH");
    tarn_app *a = tarn_app_get();
    tarn_platform_set_bluetooth_delay(&a->platform, 200);
    tarn_menu_set_bluetooth(1, 1);
    loop_sound(a);
    EXPECT_EQ(a->setup.sound_lag, 0);
    EXPECT_EQ(tarn_menu_bluetooth_state(), 0);
}

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The polygon lines of a dump file, parsed.
std::vector<tt::dumped_poly> dumped_polys(const std::string &path) {
    std::istringstream lines(tt::read_text(path));
    std::vector<tt::dumped_poly> out;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("P ", 0) == 0) out.push_back(tt::parse_dumped_poly(line.substr(2)));
    return out;
}

}  // namespace

// The front end's screenshot frame writes the polygon dump of TARN_POLY_DUMP: at --shot-frame,
// to the path given or, for "auto", beside the screenshot. A --shot without a frame of its own
// writes none, and a dump that cannot be made is logged while the screenshot is still written.
// The title's template backdrop shows in the dump as twelve 128 x 128 noise tiles whose texture
// follows the interface clock: two ticks a texture, and a --shot-frame run counts one tick a turn.
TEST(Loop, FrontEndShotWritesThePolygonDump) {
    tt::temp_dir root;
    ASSERT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "disc"));
    ASSERT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    const std::string shot = root / "f.png";
    auto run = [&](const std::string &dump, const std::vector<std::string> &extra) {
        tt::temp_dir home;
        std::vector<std::string> args = {"--disc", root / "disc", "--headless"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The backdrop alone: the text faces, whose words are textured quads too, stay unloaded.
        tt::run_result r = tt::run_program(args, home.path, {"TARN_POLY_DUMP=" + dump, "TARN_FONTS=" + home.path});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    // The backdrop's tiles of a dump, each checked for its size; their one texture.
    auto backdrop = [](const std::string &path, size_t *tiles) {
        std::vector<tt::dumped_poly> polys = dumped_polys(path);
        EXPECT_GT(polys.size(), 12u) << path;
        int tex = -1;
        *tiles = 0;
        for (const tt::dumped_poly &p : polys) {
            EXPECT_TRUE(p.n == 3 || p.n == 4);
            if (p.tex == 0) continue;
            ++*tiles;
            EXPECT_TRUE(tex < 0 || p.tex == tex) << "one noise texture a frame";
            tex = p.tex;
            EXPECT_EQ(p.x[1] - p.x[0], 128.0f);
            EXPECT_EQ(p.y[2] - p.y[1], 128.0f);
            EXPECT_EQ(p.u[1], 128.0f);
        }
        return tex;
    };
    int textures[3];
    for (int i = 0; i < 3; i++) {
        const int frame = 1 + 2 * i;  // interface ticks 2, 4, 6: textures 1, 2, 3
        SCOPED_TRACE(frame);
        const std::string dump = root / ("dump" + std::to_string(frame) + ".txt");
        tt::run_result r = run(dump, {"--frames", "8", "--shot", shot, "--shot-frame", std::to_string(frame)});
        EXPECT_TRUE(has(r.out, "wrote " + shot + "\n")) << r.out;
        size_t tiles = 0;
        textures[i] = backdrop(dump, &tiles);
        EXPECT_EQ(tiles, 12u);
    }
    EXPECT_EQ(textures[1], textures[0] + 1);
    EXPECT_EQ(textures[2], textures[0] + 2);

    // "auto" names the file beside the screenshot; the same frame gives the same lines.
    run("auto", {"--frames", "8", "--shot", shot, "--shot-frame", "1"});
    EXPECT_EQ(tt::read_text(shot + ".txt"), tt::read_text(root / "dump1.txt"));

    // --shot without --shot-frame writes its picture at the last frame, and no dump.
    run(root / "none.txt", {"--frames", "3", "--shot", root / "g.png"});
    EXPECT_TRUE(tt::file_exists(root / "g.png"));
    EXPECT_FALSE(tt::file_exists(root / "none.txt"));

    // A dump whose folder is a file.
    tt::run_result r = run(shot + "/dump.txt", {"--frames", "3", "--shot", root / "h.png", "--shot-frame", "1"});
    EXPECT_TRUE(has(r.err, "picture: cannot write the polygon dump " + shot + "/dump.txt\n")) << r.err;
    EXPECT_TRUE(has(r.out, "wrote " + root / "h.png" + "\n")) << r.out;
}
