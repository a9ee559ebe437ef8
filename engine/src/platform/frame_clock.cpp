// The frame clock: paces the main loop to the render rate (or the game's tick rate) by sleeping to
// 200 us before each deadline and spinning the rest, and counts whole game ticks at the tick rate.
// The counted ticks advance `last_game` by whole ticks only, so the sum of ticks follows the tick
// rate exactly; one call reports at most one second's worth, so a stall is not caught up. The
// latency estimates line pictures and input up with the audio the listener hears.
#include "platform/frame_clock.h"
#include "platform/debugd.h"

#include "game/edition.h"
#include "platform/platform.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

struct clock_state {
    uint64_t next_us;   // the next frame's deadline, 0 none
    double last_game;   // the microsecond at which the counted ticks end, 0 or less none
    float game_frac;    // fraction of a tick after last_game at the last wait
    uint64_t (*now_us)(void *) = nullptr;
    void (*sleep_us)(void *, uint64_t) = nullptr;
    void *user = nullptr;
};
clock_state g_clock;

uint64_t system_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t now_us() { return g_clock.now_us ? g_clock.now_us(g_clock.user) : system_ns() / 1000; }

void yield() {
    if (g_clock.sleep_us) g_clock.sleep_us(g_clock.user, 0);
    else SDL_Delay(0);
}

void sleep_for(uint64_t us) {
    if (g_clock.sleep_us) {
        g_clock.sleep_us(g_clock.user, us);
        return;
    }
    timespec ts{(time_t)(us / 1000000), (long)(us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int forced_bluetooth() {
    static int cached = -1;
    if (cached < 0) {
        const char *v = getenv("TARN_BLUETOOTH");
        cached = v && *v && !(v[0] == '0' && v[1] == 0);
    }
    return cached;
}

}  // namespace

uint64_t tarn_platform_ticks(void) { return SDL_GetTicks64(); }
uint64_t tarn_platform_ticks_ns(void) { return g_clock.now_us ? now_us() * 1000 : system_ns(); }
uint64_t tarn_platform_micros(void) { return now_us(); }
void tarn_platform_delay(uint32_t ms) { SDL_Delay(ms); }
void tarn_platform_sleep_us(uint64_t us) { sleep_for(us); }

void tarn_platform_set_clock(uint64_t (*now)(void *), void (*sleep)(void *, uint64_t), void *user) {
    g_clock.now_us = now;
    g_clock.sleep_us = sleep;
    g_clock.user = user;
}

void tarn_platform_set_render_rate(tarn_platform *p, int hz) {
    if (p) p->render_rate = hz < 0 ? 0 : hz;
}

int tarn_platform_render_rate(const tarn_platform *p) { return p ? p->render_rate : tarn_region_hz(); }

void tarn_platform_lock_to_game_rate(tarn_platform *p, int on) {
    if (p) p->lock_to_game_rate = on != 0;
}

int tarn_platform_wait_frame(tarn_platform *p) {
    if (!p) return 1;
    double P = 1000000.0 / tarn_region_vblank_hz();
    uint64_t C = (uint64_t)std::llround(P);
    uint64_t D = p->lock_to_game_rate ? C : p->render_rate > 0 ? 1000000u / (uint32_t)p->render_rate : 0;
    if (D == 0) {
        yield();
        g_clock.next_us = 0;
        p->late = 0;
    } else {
        uint64_t N = now_us();
        uint64_t deadline;
        if (g_clock.next_us == 0) deadline = N + D;
        else if (g_clock.next_us <= N + D) deadline = g_clock.next_us + D;
        else deadline = N + D;
        if (deadline + D < N) deadline = N;
        g_clock.next_us = deadline;
        p->late = deadline <= N;
        tarn_debugd_wait_mark(N, deadline, D);
        uint64_t t = now_us();
        if (deadline > t + 200) sleep_for(deadline - 200 - t);
        while (now_us() < deadline) yield();
    }

    double T = (double)now_us();
    int cap = (int)(1000000.0 / P);
    if (g_clock.last_game <= 0) {
        g_clock.last_game = T;
        g_clock.game_frac = 0;
        return 0;
    }
    int64_t X = 0;
    if (g_clock.last_game < T) {
        X = (int64_t)((T - g_clock.last_game) / P);
        g_clock.last_game += (double)X * P;
        if (g_clock.last_game > T) {
            g_clock.last_game = T;
            g_clock.game_frac = 0;
            return (int)(X < cap ? X : cap);
        }
    }
    if (T > g_clock.last_game) {
        double f = (T - g_clock.last_game) / P;
        g_clock.game_frac = (float)(f > 1 ? 1 : f);
    } else {
        g_clock.game_frac = 0;
    }
    return (int)(X < cap ? X : cap);
}

float tarn_platform_game_fraction(void) { return g_clock.game_frac; }

void tarn_platform_reset_clock(void) {
    g_clock.next_us = 0;
    g_clock.last_game = 0;
    g_clock.game_frac = 0;
}

void tarn_platform_present_times(tarn_platform *p, tarn_present_times *out) {
    if (!p) return;
    if (out) *out = tarn_present_times{p->upload_us, p->render_us, p->present_us};
    p->upload_us = p->render_us = p->present_us = 0;
}

double tarn_platform_output_latency(const tarn_platform *p) {
    if (!p || !p->audio_stream) return 0;
    // A callback device queues nothing of its own; what lies between the mixer and the listener
    // is the device's double buffer.
    double latency = 0;
    uint32_t queued = p->audio_device ? SDL_GetQueuedAudioSize(p->audio_device) : 0;
    if (queued > 0) latency += queued / 176400.0;
    if (p->audio_buffer_frames > 0 && p->audio_rate > 0) latency += 2.0 * p->audio_buffer_frames / p->audio_rate;
    return latency;
}

double tarn_platform_video_latency(const tarn_platform *p) {
    int hz = p && p->render_rate >= 1 ? p->render_rate : 60;
    return 1.5 / hz;
}

double tarn_platform_input_latency(const tarn_platform *p) {
    if (!p) return 0.5 / 60;
    int hz = p->render_rate > 0 ? p->render_rate : 60;
    return (p->touch_sim_active ? 1.5 : 0.5) / hz;
}

int tarn_platform_bluetooth(const tarn_platform *p) {
    if (forced_bluetooth()) return 1;
    return p ? p->bluetooth != 0 : 0;
}

int tarn_platform_tells_bluetooth(void) { return forced_bluetooth(); }

double tarn_platform_sound_lag(const tarn_platform *p) {
    if (!p) return 0;
    double lag = tarn_platform_output_latency(p);
    if (forced_bluetooth() || p->bluetooth == 1) lag += p->bluetooth_delay;
    return lag;
}

void tarn_platform_set_bluetooth_delay(tarn_platform *p, int ms) {
    if (p) p->bluetooth_delay = ms / 1000.0;
}

int tarn_platform_music_heard(const tarn_platform *p, double *out) {
    // The heard position needs the audio callback's stamps of an attached music source.
    if (!p || !p->audio_stream || !p->mixer.music || !out) return 0;
    // Under the device lock the two stamps come from the same callback.
    if (p->audio_device) SDL_LockAudioDevice(p->audio_device);
    tarn_platform *w = const_cast<tarn_platform *>(p);
    double pos = std::atomic_ref<double>(w->music_heard_pos).load(std::memory_order_relaxed);
    uint64_t stamp = std::atomic_ref<uint64_t>(w->music_heard_stamp).load(std::memory_order_relaxed);
    if (p->audio_device) SDL_UnlockAudioDevice(p->audio_device);
    if (pos < 0 || stamp == 0) return 0;
    double since = (double)((int64_t)tarn_platform_ticks_ns() - (int64_t)stamp) / 1e9;
    if (since < 0) since = 0;
    *out = pos + (since < 0.25 ? since : 0.25) - tarn_platform_sound_lag(p);
    return 1;
}
