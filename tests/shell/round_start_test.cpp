// Round start: the battle's windows filled with their words, and the ladder's place values of the
// weighted story order.
#include "shell/app.h"
#include "shell/round_start.h"
#include "support/battle_world.h"
#include "battle/loading_page.h"
#include "game/data.h"
#include "game/pause.h"
#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <cstring>

// Without the game's executable every window takes its own defaults; the end prompt starts as the
// first end-of-round window and every window starts closed.
TEST(RoundStart, InitWordsFillsTheWindows) {
    tarn_app *a = tarn_app_get();
    memset(static_cast<void *>(a), 0, sizeof *a);
    a->pause.open = 1;
    init_words(a);
    EXPECT_EQ(a->pause.open, 0);
    EXPECT_NE(a->pause.first[0], 0);
    EXPECT_EQ(a->ask[0].ask, 1);
    EXPECT_EQ(a->end_window[0].end, 1);
    EXPECT_EQ(a->end_window[1].skip_allowed, 1);
    EXPECT_EQ(a->end_window[0].skip_allowed, 0);
    EXPECT_EQ(memcmp(&a->end_prompt, &a->end_window[0], sizeof a->end_prompt), 0);
    memset(static_cast<void *>(a), 0, sizeof *a);
}

TEST(RoundStart, StoryPlaces) {
    tarn_data data{};
    data.ladder_count = 2;
    data.ladder_len[0] = 5;
    data.ladder_len[1] = 6;
    const int8_t first[5] = {1, 2, 7, 3, 4}, second[6] = {2, 1, 3, 4, 7, 5};
    memcpy(data.ladder_rows[0], first, sizeof first);
    memcpy(data.ladder_rows[1], second, sizeof second);
    data.ladder_rows[1][7] = 9;  // past the list's length: not a place
    double values[64], spread = 0, weight = 0;
    int data_found = story_places(&data, values, &spread, &weight);
    EXPECT_DOUBLE_EQ(values[7], 4.0);  // places 3 and 5
    EXPECT_DOUBLE_EQ(values[1], 1.5);
    EXPECT_DOUBLE_EQ(values[9], 6.0);  // in no list
    EXPECT_DOUBLE_EQ(values[0], 6.0);
    // The engine's "story_order" data, when present, sets the two weights its own way.
    if (!data_found) {
        EXPECT_DOUBLE_EQ(spread, 3.0);
        EXPECT_DOUBLE_EQ(weight, 3.0);
    }
}

// A practice round that reuses the staged round restarts at once, without the loading page; one
// that does not shows the page while its round loads.
TEST(RoundStart, PracticeReusesTheStagedRound) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    tarn_app *a = tarn_app_get();
    memset(static_cast<void *>(a), 0, sizeof *a);
    a->music = -1;
    a->gfx = tarn_gfx_create(320, 240);
    practice_begin(a->gfx, nullptr, 5, 1, 2, 0, nullptr, -1, 1);
    EXPECT_EQ(a->fight.practice, 1);
    EXPECT_EQ(tarn_round_loading(), 0);
    practice_begin(a->gfx, nullptr, 5, 1, 2, 0, nullptr, -1, 0);
    EXPECT_EQ(tarn_round_loading(), 1);
    EXPECT_EQ(tarn_round_page()->open, 1);
    // The loading frame gives way once the page's hold has run out; the practice round has no
    // announcement.
    for (int i = 0; i < 400 && tarn_round_loading(); i++) loading_frame(a, 1);
    EXPECT_EQ(tarn_round_loading(), 0);
    tarn_battle_free(&a->fight);
    tarn_gfx_destroy(a->gfx);
    memset(static_cast<void *>(a), 0, sizeof *a);
}
