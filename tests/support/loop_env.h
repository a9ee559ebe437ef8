// The input turn under test: the global application record with a battle in play, on a
// headless platform (the dummy video driver) whose gamepads are SDL virtual joysticks, so that the
// turn reads real plugging, unplugging and button events. Nothing is presented.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/app.h"
#include "shell/front_end.h"
#include "settings/settings.h"
#include "game/pause.h"
#include "gfx/gfx.h"
#include "platform/platform.h"
#include "support/test_support.h"

// A battle in play in the application record, on a headless platform with virtual gamepads.
struct LoopEnv : testing::Test {
    tarn_app *a = tarn_app_get();
    void SetUp() override {
        // The per-user directories lie in a folder of the test program's own (they are looked up
        // once a process).
        static tt::temp_dir home;
        setenv("HOME", home.path.c_str(), 1);
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) unsetenv(v);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        memset(static_cast<void *>(a), 0, sizeof *a);
        ASSERT_EQ(tarn_platform_open(&a->platform, "prompts", 64, 64), 1);
        a->settings = tarn_settings_create();
        a->gfx = tarn_gfx_create(512, 256);
        a->frame_held = 1;  // nothing is presented: the turn only pumps the events
        tarn_battle_start(&a->fight, nullptr, 3, 0, 1, 0);
        a->fight.running = 1;
        a->flow.story_run = 1;
        a->run.state = TARN_RUN_RUNNING;
        tarn_pause_init(&a->pause, nullptr);
        // Placed inside the frame (the test has no layout), so that its owner label shows.
        a->pause.x = 200;
        a->pause.y = 100;
        a->pause.width = 112;
    }
    void TearDown() override {
        for (int32_t id : plugged) unplug(id);
        tarn_platform_close(&a->platform);
        tarn_gfx_destroy(a->gfx);
        tarn_settings_destroy(a->settings);
        memset(static_cast<void *>(a), 0, sizeof *a);
    }
    std::vector<int32_t> plugged;
    int32_t plug(uint16_t product) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 15;
        d.vendor_id = 0x1234;
        d.product_id = product;
        d.button_mask = 0x7fff;
        d.axis_mask = 0x3f;
        d.name = "Pad";
        int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        int32_t id = SDL_JoystickGetDeviceInstanceID(index);
        plugged.push_back(id);
        tarn_platform_poll_input(&a->platform);
        return id;
    }
    void unplug(int32_t id) {
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        plugged.erase(std::remove(plugged.begin(), plugged.end(), id), plugged.end());
    }
    void button(int32_t id, int which, int down) {
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(id), which, (Uint8)down);
    }
    void turns(int n) {
        for (int i = 0; i < n; i++) {
            a->turn++;
            ASSERT_EQ(loop_input(a, 1), 0);
        }
    }
    // One press of a gamepad button: down for a turn, then up.
    void tap(int32_t id, int which) {
        button(id, which, 1);
        turns(1);
        button(id, which, 0);
        turns(1);
    }
};
