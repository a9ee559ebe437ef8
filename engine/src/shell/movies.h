// The disc's movies and the boot logos as blocking loops on the main thread: each draws and
// presents its own frames until its sequence ends or the player skips it, then resets the frame
// clock so that the game does not try to catch up. A movie plays "STR/<name>.STR" with its
// soundtrack on mixer slot 256, each picture due at the start time plus its time in the movie
// plus the picture lag behind the mixed sound; the logos are paced at the edition's vblank rate.
// A window in the background freezes either loop (and moves its pacing on by the time frozen).
// Time is the frame clock's (a test may replace it). Main thread.
#pragma once
#include <cstdint>

struct tarn_app;
struct tarn_gfx;
struct tarn_input_map;
struct tarn_platform;
struct tarn_settings;

// The movie's frame callback's record, on play_movie's stack.
struct tarn_movie_sink {
    tarn_platform *platform;
    tarn_gfx *gfx;
    uint64_t base_ms;  // the start time plus every background freeze, in frame-clock milliseconds
    const tarn_input_map *map;
    uint8_t skipped;
    int32_t lag_ms;  // the last reported picture lag
    tarn_settings *settings;  // null: no background freeze
    tarn_app *app;            // presents through the application's presenter (null: the software frame)
};

// The longest movie name that fits the movie's path "STR/%s.STR" of 63 characters.
constexpr int TARN_MOVIE_NAME_MAX = 63 - 8;

// Plays "STR/<name>.STR" of the app's game data; 1 when it played (also when skipped), 0 at once
// when there is no such movie or the name is too long for its path. Prints
// "movie <name>: <n> frames" with " (skipped)" when the player skipped it.
int play_movie(tarn_app *app, const char *name);
// One decoded picture (0xFFRRGGBB pixels) at its time in seconds: waits until it is due, draws
// and presents it; 0 stops the movie (skipped, a quit, no memory).
int ending_sink(void *sink, const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t index, double time);
// The boot logos (when the art has them), until done, skipped or a quit.
void play_logos(tarn_app *app);
// With the window in the background and the active_in_background setting off: audio paused, 50 ms
// naps pumping the events until the window comes back or a quit; the milliseconds frozen (0 when
// not). Then the hush follows the background and the mute_in_background setting.
uint32_t hold_in_background(tarn_platform *platform, const tarn_settings *settings);
// The idle touch controller under the picture on a portrait phone layout; otherwise nothing.
void controller_under(tarn_platform *platform, tarn_gfx *gfx, const tarn_settings *settings);
// The presses that skip a movie or the logos this frame: START or cross of the map's menu keys or
// of any gamepad, ESCAPE, a primary pointer press or a touch, the platform's back flag.
int tarn_movie_skip(const tarn_platform *platform, const tarn_input_map *map);
