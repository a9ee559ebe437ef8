#include "frontend/staging.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct record_deleter {
    void operator()(tarn_settings *s) const { tarn_settings_destroy(s); }
};
using record = std::unique_ptr<tarn_settings, record_deleter>;

struct staging_guard {
    tarn_staging st{};
    ~staging_guard() { tarn_staging_release(&st); }
};

}  // namespace

TEST(Staging, OpenApplyWithoutEdits) {
    record live(tarn_settings_create());
    staging_guard g;
    tarn_settings *staged = tarn_staging_open(&g.st, live.get());
    ASSERT_NE(staged, nullptr);
    EXPECT_EQ(tarn_staging_pending(&g.st), 0);
    EXPECT_EQ(tarn_staging_apply(&g.st), 0);
    // A setting outside the system group is no pending change.
    tarn_settings_set_music_volume(staged, 10);
    EXPECT_EQ(tarn_staging_pending(&g.st), 0);
    tarn_settings_set_show_fps(staged, 1);
    EXPECT_EQ(tarn_staging_pending(&g.st), 1);
    EXPECT_EQ(tarn_staging_apply(&g.st), 0);
    EXPECT_EQ(live->show_fps, 1);
    EXPECT_EQ(live->music_volume, 80);
    EXPECT_EQ(tarn_staging_pending(&g.st), 0);  // saved caught up
    // Reopening releases the earlier clones.
    EXPECT_NE(tarn_staging_open(&g.st, live.get()), nullptr);
    EXPECT_EQ(tarn_staging_apply(nullptr), 0);
}

TEST(Staging, DisplayChangesAskToKeepOrRevert) {
    record live(tarn_settings_create());
    staging_guard g;
    tarn_settings *staged = tarn_staging_open(&g.st, live.get());
    // Windowed size change: applied at once.
    tarn_settings_set_window_size(staged, 1600, 900);
    EXPECT_EQ(tarn_staging_apply(&g.st), 0);
    EXPECT_EQ(live->window_width, 1600);
    EXPECT_EQ(g.st.before, nullptr);

    // Into fullscreen: asks.
    tarn_settings_set_window_type(staged, 2);
    EXPECT_EQ(tarn_staging_apply(&g.st), 1);
    EXPECT_EQ(live->window_type, 2);
    tarn_staging_keep(&g.st);
    EXPECT_EQ(g.st.before, nullptr);
    EXPECT_EQ(tarn_staging_pending(&g.st), 0);

    // A size change in fullscreen asks; revert puts the old size back in both copies.
    tarn_settings_set_window_size(staged, 2560, 1440);
    EXPECT_EQ(tarn_staging_apply(&g.st), 1);
    EXPECT_EQ(live->window_width, 2560);
    tarn_staging_revert(&g.st);
    EXPECT_EQ(live->window_width, 1600);
    EXPECT_EQ(staged->window_width, 1600);
    EXPECT_EQ(g.st.before, nullptr);

    // The renderer: asks.
    tarn_settings_set_renderer(staged, 2);
    EXPECT_EQ(tarn_staging_apply(&g.st), 1);
    EXPECT_EQ(live->renderer, 2);

    // Leaving the page without applying puts the saved settings back.
    tarn_staging_keep(&g.st);
    tarn_settings_set_show_hud(staged, 0);
    tarn_settings_copy_system(live.get(), staged);
    EXPECT_EQ(live->show_hud, 0);
    tarn_staging_discard(&g.st);
    EXPECT_EQ(live->show_hud, 1);
}

TEST(Staging, ApplyCommitsTheHeldCopy) {
    record live(tarn_settings_create());
    tarn_settings_hold(live.get());
    staging_guard g;
    tarn_settings *staged = tarn_staging_open(&g.st, live.get());
    tarn_settings_set_dither(staged, 1);
    EXPECT_EQ(tarn_staging_apply(&g.st), 0);
    EXPECT_FALSE(tarn_settings_held(live.get()));
}
