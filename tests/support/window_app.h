// The setting of the tests of the blocking screen loops (movies, logos, the ending): the
// application record on a headless window (the dummy video and audio drivers), a software front,
// the settings record, game data in a disc tree of the test's own, and the test's frame clock,
// whose sleep also notes when slot 256 plays and hands the window its focus back at a time.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "shell/app.h"
#include "settings/settings.h"
#include "format/assets.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "platform/platform.h"
#include "support/test_support.h"

struct window_clock {
    uint64_t now = 10000000;
    tarn_platform *platform = nullptr;
    uint64_t restore_at = 0;  // a focus event comes back once the clock reaches it (0 none)
    int slot_heard = 0;       // sleeps during which slot 256 was playing
};

inline void push_focus(tarn_platform *p, bool gained) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(p->window);
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}

inline uint64_t window_clock_now(void *u) { return static_cast<window_clock *>(u)->now; }
inline void window_clock_sleep(void *u, uint64_t us) {
    window_clock *c = static_cast<window_clock *>(u);
    c->now += us ? us : 20;
    if (c->platform && tarn_platform_slot_playing(c->platform, 256)) c->slot_heard++;
    if (c->restore_at && c->now >= c->restore_at) {
        c->restore_at = 0;
        push_focus(c->platform, true);
    }
}

struct window_app : testing::Test {
    tt::temp_dir tree;
    std::unique_ptr<tarn_app> app{new tarn_app{}};
    window_clock clock;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        tarn_region_set(TARN_REGION_PAL);
        tarn_platform_set_clock(window_clock_now, window_clock_sleep, &clock);
        ASSERT_EQ(tarn_platform_open(&app->platform, "screens", 320, 240), 1);
        clock.platform = &app->platform;
        app->gfx = tarn_gfx_create(512, 256);
        app->settings = tarn_settings_create();
        tarn_settings_set_bg_active(app->settings, 0);
        tarn_settings_set_bg_mute(app->settings, 1);
        push_focus(&app->platform, true);
        tarn_platform_poll_input(&app->platform);
    }
    void TearDown() override {
        tarn_assets_close(app->assets);
        tarn_settings_destroy(app->settings);
        tarn_gfx_destroy(app->gfx);
        tarn_platform_close(&app->platform);
        tarn_platform_set_clock(nullptr, nullptr, nullptr);
    }
    void open_assets() { app->assets = tarn_assets_open(tree.path.c_str()); }
};
