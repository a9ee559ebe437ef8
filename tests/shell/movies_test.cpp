// Movies and boot logos as blocking loops, on a headless window (the dummy video driver), a
// software front and an injected frame clock: a movie of the kit (tests/writers/str) plays with
// its soundtrack on slot 256 and prints its frame count, a press on its first picture skips it,
// a missing movie and a name too long for the movie's path return at once, each picture waits
// for its time, a background freeze moves the remaining pictures on by the time frozen; the
// logos run 151 ticks each at the vblank rate; the table of presses that skip.
#include "shell/movies.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "settings/input_map.h"
#include "settings/settings.h"
#include "format/assets.h"
#include "format/str.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "platform/platform.h"
#include "support/screen_art_env.h"
#include "support/window_app.h"
#include "support/test_support.h"
#include "writers/str.h"

namespace {

// The movie player's tests add the kit's movies to the disc tree.
struct Movies : window_app {
    // The movie file STR/<name>.STR of the kit's sample movie of `frames` pictures.
    std::vector<uint8_t> movie(const std::string &name, int frames) {
        std::vector<uint8_t> bytes = tw::str_sample_movie(frames, false);
        EXPECT_TRUE(tt::write_file(tree / ("STR/" + name + ".STR"), bytes));
        return bytes;
    }
    std::string play(const char *name, int *result) {
        testing::internal::CaptureStdout();
        *result = play_movie(app.get(), name);
        return testing::internal::GetCapturedStdout();
    }
    // The pictures' lag behind the mixed sound: the sound's lag less the video's latency, in
    // whole milliseconds, not below 0.
    uint64_t lag_us() const {
        const double ms = (tarn_platform_sound_lag(&app->platform) - tarn_platform_video_latency(&app->platform)) * 1e3;
        return ms > 0 ? uint64_t(std::llround(ms)) * 1000 : 0;
    }
    // The times of the movie's pictures in seconds, as the player hands them over.
    static std::vector<double> picture_times(const std::vector<uint8_t> &bytes) {
        std::vector<double> out;
        uint8_t *copy = static_cast<uint8_t *>(tarn_alloc(bytes.size()));
        memcpy(copy, bytes.data(), bytes.size());
        tarn_str *r = tarn_str_open_owned(copy, bytes.size());
        tarn_fmv_play_str(
            r,
            [](void *u, const uint32_t *, uint32_t, uint32_t, uint32_t, double t) {
                static_cast<std::vector<double> *>(u)->push_back(t);
                return 1;
            },
            &out, nullptr);
        tarn_str_close(r);
        return out;
    }
};

}  // namespace

// The whole movie: every picture shown in time, the soundtrack heard on slot 256 while it plays
// and stopped after, the frame count printed.
TEST_F(Movies, AMoviePlaysWithItsSoundtrackAndCountsItsFrames) {
    const std::vector<uint8_t> bytes = movie("OPENING", 9);
    open_assets();
    const std::vector<double> times = picture_times(bytes);
    ASSERT_EQ(times.size(), 9u);
    const uint64_t start = clock.now;
    int result = 0;
    const std::string out = play("OPENING", &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "movie OPENING: 9 frames\n");
    // The last picture waited for its time behind the sound's lag.
    const uint64_t last = uint64_t(std::llround(times.back() * 1e6)) + lag_us();
    EXPECT_GE(clock.now - start, last);
    EXPECT_LT(clock.now - start, last + 2000);
    EXPECT_GT(clock.slot_heard, 0);
    EXPECT_FALSE(tarn_platform_slot_playing(&app->platform, 256));
}

TEST_F(Movies, APressOnTheFirstPictureSkipsTheMovie) {
    movie("OPENING", 9);
    open_assets();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(app->platform.window);
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    int result = 0;
    EXPECT_EQ(play("OPENING", &result), "movie OPENING: 1 frames (skipped)\n");
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(tarn_platform_slot_playing(&app->platform, 256));
}

// No movie, or a name whose path does not fit 63 characters: nothing plays, nothing is printed,
// no time passes. A name of 55 characters fits exactly; one that would be cut to its path is
// refused (cut, it would play the other movie).
TEST_F(Movies, AMissingMovieOrALongNameReturnsAtOnce) {
    const std::string fits(55, 'M');
    movie(fits, 4);
    open_assets();
    int result = 1;
    uint64_t before = clock.now;
    EXPECT_EQ(play("ENDING9", &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clock.now, before);
    EXPECT_EQ(play((fits + ".STRX").c_str(), &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clock.now, before);
    EXPECT_EQ(play(fits.c_str(), &result), "movie " + fits + ": 4 frames\n");
    EXPECT_EQ(result, 1);
    app->assets = nullptr;
    EXPECT_EQ(play("OPENING", &result), "");
    EXPECT_EQ(result, 0);
}

// Pictures due at the pacing base plus their time; a freeze of the window in the background
// before picture 3 holds it until the window comes back and moves every later picture on by the
// time frozen; the hush follows the background.
TEST_F(Movies, ABackgroundFreezeShiftsTheRemainingPictures) {
    std::vector<uint32_t> pixels(32 * 16, 0xFF336699u);
    tarn_movie_sink sink{&app->platform, app->gfx, clock.now / 1000, nullptr, 0, 0, app->settings, nullptr};
    const uint64_t base = clock.now;
    std::vector<uint64_t> shown;
    for (uint32_t i = 0; i < 6; i++) {
        if (i == 3) {
            push_focus(&app->platform, false);
            tarn_platform_poll_input(&app->platform);
            ASSERT_TRUE(app->platform.background);
            clock.restore_at = clock.now + 730000;
        }
        ASSERT_EQ(ending_sink(&sink, pixels.data(), 32, 16, i, 0.25 * i), 1);
        shown.push_back(clock.now - base);
    }
    EXPECT_FALSE(app->platform.background);
    // The freeze sleeps 50 ms at a time until the focus came back: 750 ms.
    const uint64_t frozen = 750000;
    for (uint32_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const uint64_t due = 250000 * i + (i >= 3 ? frozen : 0) + lag_us();
        EXPECT_GE(shown[i], due);
        EXPECT_LT(shown[i], due + 1000);
    }
    EXPECT_EQ(sink.base_ms, base / 1000 + frozen / 1000);
    EXPECT_FALSE(sink.skipped);
}

// The logos at the vblank rate: PAL 5 x 151 ticks at 49.7468 Hz, NTSC 5 x 181 at 59.8173 Hz,
// whatever the display's rate; a press ends them at once.
TEST_F(Movies, TheLogosArePacedAtTheVblankRate) {
    screen_art_env env;  // the kit's art with the logos
    tarn_fe_art_free(&env.art, env.g);
    app->fe_art.assets = env.assets;
    for (int32_t &w : app->fe_art.logo_w) w = 256;
    struct pace_case {
        tarn_region region;
        int ticks;
        double hz;
    } cases[] = {{TARN_REGION_PAL, 5 * 151, 49.7468}, {TARN_REGION_NTSC, 5 * 181, 59.8173}};
    for (const pace_case &k : cases) {
        SCOPED_TRACE(tarn_region_name(k.region));
        tarn_region_set(k.region);
        tarn_platform_set_render_rate(&app->platform, 144);
        const uint64_t start = clock.now;
        play_logos(app.get());
        const double want = k.ticks * 1e6 / tarn_region_vblank_hz();
        EXPECT_NEAR(tarn_region_vblank_hz(), k.hz, 1e-3);
        EXPECT_NEAR(double(clock.now - start), want, 1000.0);
    }
    tarn_region_set(TARN_REGION_PAL);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(app->platform.window);
    e.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
    SDL_PushEvent(&e);
    tarn_platform_poll_input(&app->platform);
    const uint64_t start = clock.now;
    play_logos(app.get());
    EXPECT_NEAR(double(clock.now - start), 1e6 / tarn_region_vblank_hz(), 1000.0);
    tarn_fe_art_free(&app->fe_art, app->gfx);
    // Without logos in the art nothing is shown and no time passes.
    app->fe_art = tarn_fe_art{};
    const uint64_t before = clock.now;
    play_logos(app.get());
    EXPECT_EQ(clock.now, before);
}

// What skips: START and cross on the menu keys or any gamepad, ESCAPE, the primary pointer, a
// touch, the back flag; not another key, another button or the right mouse button.
TEST(MovieSkip, ThePressesThatSkip) {
    tarn_input_map map;
    tarn_input_map_default(&map);
    struct skip_case {
        const char *name;
        int key;
        uint32_t pointer;
        uint32_t pad;
        uint8_t finger, back;
        int skips;
    } cases[] = {
        {"nothing", -1, 0, 0, 0, 0, 0},
        {"ESCAPE", 27, 0, 0, 0, 0, 1},
        {"the START key", tarn_input_map_key(&map, 2, 0), 0, 0, 0, 0, 1},
        {"the cross key", tarn_input_map_key(&map, 0, 0), 0, 0, 0, 0, 1},
        {"the back key", tarn_input_map_key(&map, 1, 0), 0, 0, 0, 0, 0},
        {"the left button", -1, 1, 0, 0, 0, 1},
        {"the right button", -1, 2, 0, 0, 0, 0},
        {"a gamepad's START", -1, 0, TARN_PAD_START, 0, 0, 1},
        {"a gamepad's cross", -1, 0, TARN_PAD_SOUTH, 0, 0, 1},
        {"a gamepad's circle", -1, 0, TARN_PAD_EAST, 0, 0, 0},
        {"a touch", -1, 0, 0, 1, 0, 1},
        {"the back flag", -1, 0, 0, 0, 1, 1},
    };
    for (const skip_case &k : cases) {
        SCOPED_TRACE(k.name);
        tarn_platform p{};
        if (k.key >= 0) p.keys_pressed[k.key / 8] |= uint8_t(1 << (k.key % 8));
        p.buttons_pressed = k.pointer;
        p.pad_held[1] = k.pad;
        p.finger_went_down = k.finger;
        p.back_pressed = k.back;
        EXPECT_EQ(tarn_movie_skip(&p, &map), k.skips);
    }
}

// The picture lag is logged when it moves by 20 ms or more from the value last logged, never
// for smaller moves; a Bluetooth output's delay is part of the sound's lag.
TEST_F(Movies, ThePictureLagIsLoggedWhenItMovesBy20Ms) {
    tarn_platform *p = &app->platform;
    p->bluetooth = 1;
    tarn_platform_set_bluetooth_delay(p, 0);
    tarn_movie_sink sink{p, nullptr, clock.now / 1000, nullptr, 0, 0, app->settings, nullptr};
    sink.lag_ms = int32_t(lag_us() / 1000);
    const int32_t start = sink.lag_ms;
    struct lag_case {
        int delay_ms;
        bool logged;
    } cases[] = {{10, false}, {19, false}, {25, true}, {30, false}, {44, false}, {45, true}, {26, false}, {5, true}};
    for (const lag_case &k : cases) {
        SCOPED_TRACE(k.delay_ms);
        tarn_platform_set_bluetooth_delay(p, k.delay_ms);
        const int before = tt::log_lines("(Bluetooth)");
        const int32_t last = sink.lag_ms;
        ASSERT_EQ(ending_sink(&sink, nullptr, 0, 0, 0, 0), 1);
        EXPECT_EQ(tt::log_lines("(Bluetooth)") - before, k.logged ? 1 : 0);
        EXPECT_EQ(sink.lag_ms, k.logged ? start + k.delay_ms : last);
    }
}
