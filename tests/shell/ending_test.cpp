// The end of a completed run on a headless window, the kit's ending overlay and movie in a disc
// tree of the test's own and an injected clock: the roll opens from the overlay at a scroll tick
// (nothing changes when it cannot load), takes cross or START on its first tick of a frame as the
// skip, spends the frame's presses, and without a song ends when it runs out; the dancer's
// ending movie plays when the dancer's record names one.
#include "shell/ending.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "shell/app.h"
#include "frontend/credits.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/frame_clock.h"
#include "platform/platform.h"
#include "script/content.h"
#include "support/test_support.h"
#include "writers/str.h"
#include "writers/synth_game_tree.h"
#include "support/window_app.h"

namespace {

// The ending's tests: the kit's ending overlay and an ending movie in the disc tree.
struct Ending : window_app {
    void SetUp() override {
        window_app::SetUp();
        app->front_end_on = 1;
        tw::synth_tree_files(tw::tree_default(), [&](tw::iso_file &&f) {
            if (f.path == "BIN1/ENDING.DBI") tt::write_file(tree / f.path, f.data);
            return true;
        });
        tt::write_file(tree / "STR/ENDING.STR", tw::str_sample_movie(5, false));
    }
    void TearDown() override {
        tarn_content_get()->loaded = 0;
        memset(&tarn_content_get()->characters[3], 0, sizeof(tarn_character_def));
        window_app::TearDown();
    }
};

}  // namespace

TEST_F(Ending, TheRollOpensFromTheEndingOverlay) {
    // No game data: nothing changes.
    EXPECT_EQ(tarn_credits_open(app.get(), 600, 0), 0);
    EXPECT_EQ(app->flow.credits_on, 0);
    EXPECT_EQ(app->front_end_on, 1);
    open_assets();
    ASSERT_EQ(tarn_credits_open(app.get(), 600, 0), 1);
    EXPECT_EQ(app->flow.credits_on, 1);
    EXPECT_EQ(app->front_end_on, 0);
    EXPECT_EQ(app->credit_roll.scroll, 600);
    EXPECT_EQ(app->credit_roll.count, int(tw::tree_credits().size()));
}

// Cross or START skips on the frame's first tick; other buttons do not; presses are spent.
TEST_F(Ending, APressSkipsTheRollAndItsEndComesWithoutASong) {
    open_assets();
    struct press_case {
        const char *name;
        uint32_t pressed;
        int ends;
    } cases[] = {{"cross", 0x100, 1}, {"START", 0x8, 1}, {"circle", 0x2000, 0}, {"nothing", 0, 0}};
    for (const press_case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(tarn_credits_open(app.get(), 0, 0), 1);
        app->input.p1_pressed = k.pressed;
        app->input.p2_pressed = 0x100;
        EXPECT_EQ(tarn_credits_turn(app.get(), 3), k.ends);
        EXPECT_EQ(app->input.p1_pressed, 0u);
        EXPECT_EQ(app->input.p2_pressed, 0u);
        EXPECT_EQ(app->flow.credits_on, !k.ends);
        EXPECT_EQ(app->credit_roll.scroll, k.ends ? 1 : 3);
    }
    // Without a music player the roll lasts until its end: past tick 6252.
    ASSERT_EQ(tarn_credits_open(app.get(), 0, 1), 1);
    EXPECT_EQ(tarn_credits_turn(app.get(), 6252), 0);
    EXPECT_EQ(tarn_credits_turn(app.get(), 0), 0);
    EXPECT_EQ(tarn_credits_turn(app.get(), 1), 1);
    EXPECT_EQ(app->flow.credits_on, 0);
    EXPECT_EQ(tarn_credits_turn(app.get(), 1), 0);
}

// A dancer whose record names an ending movie plays it before the roll; without one the roll
// opens alone; a run's end without the overlay opens nothing.
TEST_F(Ending, TheDancersEndingMovieThenTheRoll) {
    open_assets();
    tarn_content *c = tarn_content_get();
    c->loaded = 1;
    strcpy(c->characters[3].code, "ABCD");
    app->flow.chosen_dancer = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarn_ending_start(app.get()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(app->flow.credits_on, 1);
    app->flow.credits_on = 0;
    strcpy(c->characters[3].ending_movie, "ENDING");
    app->input.p1_pressed = 0x100;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarn_ending_start(app.get()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "movie ENDING: 5 frames\n");
    EXPECT_EQ(app->input.p1_pressed, 0u);
    EXPECT_EQ(app->flow.credits_on, 1);
    EXPECT_EQ(tarn_ending_movie(app.get(), 3), 1);
    EXPECT_EQ(tarn_ending_movie(app.get(), 4), 0);
    tarn_assets_close(app->assets);
    app->assets = tarn_assets_open((tree / "none").c_str());
    app->flow.credits_on = 0;
    app->front_end_on = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarn_ending_start(app.get()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->flow.credits_on, 0);
    EXPECT_EQ(app->front_end_on, 1);
}
