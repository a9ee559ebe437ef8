// The calibration screen's record, input and click schedule. Click n is due at
//   video latency + start + (n + 0.75) x 1.5 - output latency - delay / 1000
// seconds: three quarters into each sweep, moved earlier by the audio path's delay and the delay
// being tried, later by the picture's. A click is handed to the mixer up to 60 ms before it is
// due, behind as much silence as it is early, so a frame's jitter does not move it; one that a
// late frame finds more than 20 ms past is dropped rather than played out of time.
#include "battle/calibrate.h"

#include "settings/settings.h"
#include "format/sfx.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "util/core.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double period = 1.5;
constexpr double early = 0.06;  // how long before its time a click is handed to the mixer
constexpr double late = 0.02;   // how late a click may still play

enum : uint32_t {
    CIRCLE = 0x2, TRIANGLE = 0x4, START = 0x8, UP = 0x10, DOWN = 0x20, LEFT = 0x40, RIGHT = 0x80, CROSS = 0x100,
};

// The first click from count on that is neither waiting nor skipped: 1 with its index and time.
int next_click(const tarn_calibrate *c, double now, double out_lat, double video_lat, long *index, double *at) {
    long n = c->clicks;
    for (;;) {
        double t = tarn_calibrate_click_time(c, n, out_lat, video_lat);
        if (now < t - early) {
            *index = n;
            return 0;
        }
        n++;
        if (now - t > late) continue;
        *index = n;
        *at = t;
        return 1;
    }
}

}  // namespace

int tarn_calibrate_open(tarn_calibrate *c, tarn_settings *settings, tarn_sfx *player, double now) {
    if (!c) return 0;
    tarn_calibrate_close(c);
    memset(c, 0, sizeof *c);
    uint32_t frames = 0, rate = 0;
    int volume = 0;
    c->click = tarn_sfx_cue_clip(player, TARN_CALIBRATE_CUE, &frames, &rate, &volume);
    if (c->click) {
        c->click_frames = int32_t(frames);
        c->click_rate = int32_t(rate);
        c->click_volume = volume;
    }
    c->settings = settings;
    c->delay = std::clamp(tarn_settings_bt_delay(settings), int(TARN_CALIBRATE_MIN), int(TARN_CALIBRATE_MAX));
    c->start = now + 0.5;
    c->open = 1;
    return 1;
}

void tarn_calibrate_close(tarn_calibrate *c) {
    if (!c) return;
    tarn_free(c->click);
    c->click = nullptr;
    c->click_frames = c->click_rate = c->click_volume = 0;
    c->open = 0;
}

int tarn_calibrate_input(tarn_calibrate *c, uint32_t b) {
    if (!c) return 0;
    c->answer = 0;
    if (!c->open) return 0;
    if (b & (CIRCLE | TRIANGLE)) {
        tarn_calibrate_close(c);
        c->answer = 31;
        return 1;
    }
    if (b & (UP | DOWN)) {
        c->focus = (c->focus + (b & UP ? 2 : 1)) % 3;
        c->answer = 257;
        return 1;
    }
    if ((b & (LEFT | RIGHT)) && c->focus == TARN_CALIBRATE_SLIDER) {
        c->delay = std::clamp(c->delay + (b & RIGHT ? 5 : -5), int(TARN_CALIBRATE_MIN), int(TARN_CALIBRATE_MAX));
        return 1;
    }
    if (b & (CROSS | START)) {
        if (c->focus == TARN_CALIBRATE_SLIDER) return 1;
        if (c->focus == TARN_CALIBRATE_APPLY) tarn_settings_set_bt_delay(c->settings, c->delay);
        tarn_calibrate_close(c);
        c->answer = 256;
        return 1;
    }
    return 0;
}

int tarn_calibrate_point(tarn_calibrate *c, int row) {
    if (!c || !c->open || row < 0 || row > 2) return 0;
    c->focus = row;
    return 1;
}

void tarn_calibrate_slide(tarn_calibrate *c, int position) {
    if (!c) return;
    int b = (std::clamp(position, 0, 1000) * 700 / 1000 + 2) / 5;
    c->delay = b < 140 ? b * 5 - 200 : TARN_CALIBRATE_MAX;
    c->focus = TARN_CALIBRATE_SLIDER;
}

int tarn_calibrate_permille(int delay) { return (delay * 1000 + 200000) / 700; }

double tarn_calibrate_click_time(const tarn_calibrate *c, long n, double out_lat, double video_lat) {
    if (!c) return 0;
    return video_lat + c->start + (double(n) + 0.75) * period - out_lat - c->delay / 1000.0;
}

void tarn_calibrate_tick(tarn_calibrate *c, tarn_platform *platform, double now) {
    if (!c || !c->open) return;
    const double out_lat = tarn_platform_output_latency(platform), video_lat = tarn_platform_video_latency(platform);
    long n = 0;
    double t = 0;
    int found = next_click(c, now, out_lat, video_lat, &n, &t);
    c->clicks = n;
    if (!found || !c->click || c->click_rate <= 0) return;
    const double lead = std::max(0.0, t - now);
    const uint32_t silence = uint32_t(lead * c->click_rate);
    const uint32_t frames = silence + uint32_t(c->click_frames);
    auto *buffer = static_cast<int16_t *>(tarn_calloc(frames, sizeof(int16_t)));
    if (!buffer) return;
    memcpy(buffer + silence, c->click, size_t(c->click_frames) * sizeof(int16_t));
    tarn_platform_play(platform, buffer, frames, uint32_t(c->click_rate), c->click_volume);
    tarn_free(buffer);
}

double tarn_calibrate_line(const tarn_calibrate *c, double now) {
    if (!c || now < c->start) return 0;
    double phase = (now - c->start) / period;
    return phase - double(long(phase));
}
