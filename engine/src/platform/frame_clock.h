// The frame clock and the latency estimates: monotonic time sources, the wait that paces the main
// loop at the render rate (or the game rate) and answers the whole game ticks elapsed at the
// edition's vertical-blank rate, keeping the fraction of a tick for interpolation, and the audio,
// video and input latencies the battle uses to line pictures up with the music. The clock's
// cadence state is process-wide and belongs to the main thread.
#pragma once
#include <cstdint>

struct tarn_platform;

struct tarn_present_times {
    uint64_t upload_us, render_us, present_us;
};

uint64_t tarn_platform_ticks(void);
uint64_t tarn_platform_micros(void);
uint64_t tarn_platform_ticks_ns(void);
void tarn_platform_delay(uint32_t ms);
// Sleeps the given microseconds on the frame clock's sleep (a replaced one included).
void tarn_platform_sleep_us(uint64_t us);

void tarn_platform_set_render_rate(tarn_platform *platform, int hz);
int tarn_platform_render_rate(const tarn_platform *platform);
void tarn_platform_lock_to_game_rate(tarn_platform *platform, int on);
int tarn_platform_wait_frame(tarn_platform *platform);
float tarn_platform_game_fraction(void);
void tarn_platform_reset_clock(void);
void tarn_platform_present_times(tarn_platform *platform, tarn_present_times *out);

double tarn_platform_output_latency(const tarn_platform *platform);
double tarn_platform_video_latency(const tarn_platform *platform);
double tarn_platform_input_latency(const tarn_platform *platform);
double tarn_platform_sound_lag(const tarn_platform *platform);
int tarn_platform_music_heard(const tarn_platform *platform, double *out);
int tarn_platform_bluetooth(const tarn_platform *platform);
int tarn_platform_tells_bluetooth(void);
void tarn_platform_set_bluetooth_delay(tarn_platform *platform, int ms);

// Replaces the monotonic clock and the sleep (for tests and measurements): now answers monotonic
// microseconds, sleep waits the given microseconds (0 is a yield). Null functions restore the
// system's.
void tarn_platform_set_clock(uint64_t (*now_us)(void *user), void (*sleep_us)(void *user, uint64_t us),
                             void *user);
