// The loop's decision rules. Plain arithmetic; nothing here reads a clock or a device.
#include "shell/loop_rules.h"

#include "settings/settings.h"

#include <algorithm>
#include <cmath>

// A turn is skipped only when no game tick is due and none of the listed facts calls for one; null
// facts answer 0, so the turn runs.
int tarn_turn_skipped(const tarn_turn_facts *f) {
    return f && !f->headless && !f->shot && f->game_ticks == 0 && !f->frozen && !f->events && !f->automation &&
           !f->help_moving && !f->input_pending && !f->animates;
}

int tarn_interpolation_allowed(int console_look, int render_hz, int headless, int shot, int frozen, int step_pending,
                               int speed) {
    if (console_look && render_hz >= 55) return 0;
    return !headless && !shot && !frozen && !step_pending && speed == 1;
}

// A shot tied to a frame, or speed 0, gets exactly one tick whatever n is. Otherwise speeds above
// 1 multiply: n 2 at speed 3 gives 6.
int tarn_turn_ticks(int n, int shot_with_frame, int speed) {
    if (shot_with_frame || speed == 0) return 1;
    return speed < 2 ? n : n * speed;
}

// Pending steps come first and ignore both ticks and end_prompt. With step_count 1, this turn
// returns 1 and raises refreeze; the next returns 0, sets frozen and raises reset_clock for that
// turn alone.
int tarn_turn_game_ticks(tarn_step_state *s, int ticks, int end_prompt) {
    s->reset_clock = 0;
    if (s->step_count > 0) {
        s->step_count--;
        if (s->step_count == 0) s->refreeze = 1;
        return 1;
    }
    if (s->refreeze) {
        s->refreeze = 0;
        s->frozen = 1;
        s->reset_clock = 1;
        return 0;
    }
    return end_prompt ? 0 : ticks;
}

// An explicit shot frame wins, 0 included. Otherwise the front end takes the last turn counted
// from zero: frames 10 gives 9.
int tarn_shot_turn(int shot_frame, int front_end, int frames) {
    if (shot_frame >= 0) return shot_frame;
    if (!front_end) return 0;
    return frames < 2 ? 0 : frames - 1;
}

// Zero frames means no limit, while a negative count is done at once.
int tarn_frames_done(int turns, int frames) { return frames != 0 && (frames < 0 || turns >= frames); }

void tarn_fps_reset(tarn_fps_counter *fps) {
    fps->shown = -1;
    fps->count = 0;
    fps->start_ms = 0;
}

// Returns the last finished reading, which stays -1 after a reset until a window of at least 1000
// ms has closed.
int tarn_fps_frame(tarn_fps_counter *fps, uint64_t now_ms) {
    if (fps->count == 0) {
        fps->start_ms = now_ms;
        fps->count = 1;
        return fps->shown;
    }
    fps->count++;
    uint64_t elapsed = now_ms - fps->start_ms;
    if (elapsed >= 1000) {
        fps->shown = (int32_t)(((uint64_t)fps->count * 1000 + elapsed / 2) / elapsed);
        fps->count = 1;
        fps->start_ms = now_ms;
    }
    return fps->shown;
}

void tarn_flat_layer_size(int mode, int console_look, int rect_w, int rect_h, int frame_w, int frame_h,
                          int screen_layer, int32_t *out_w, int32_t *out_h) {
    *out_w = *out_h = 0;
    // Mode 0 follows the console look, 1 refuses the layer and 2 allows it even under the console
    // look. A refusal leaves the 0 by 0 size.
    if (mode == 1 || (mode == 0 && console_look)) return;
    if (rect_w < 1 || rect_h < 1) return;
    if (rect_w == frame_w && rect_h == frame_h) return;
    int w = rect_w, h = rect_h;
    if (h > 720 && !screen_layer) {
        // Rounding the divisor up keeps the height within 720: 1080 gives 2 and 540 lines, 1441
        // gives 3 and 480.
        int d = (h + 719) / 720;
        w /= d;
        h /= d;
    }
    *out_w = w;
    *out_h = h;
}

int tarn_flat_layer_mode(const char *value) {
    if (!value || !*value) return 0;
    return value[0] == '0' ? 1 : 2;
}

float tarn_help_slide_step(float p, int open, int key_changed, int elapsed_ms) {
    const float goal = open ? 1.0f : 0.0f;
    if (key_changed) return goal;
    // A full slide takes 200 ms, so 50 ms moves p by 0.25; the min and max below stop it
    // overshooting the goal.
    const float step = elapsed_ms > 0 ? float(elapsed_ms) / 200.0f : 0.0f;
    return p < goal ? std::min(goal, p + step) : std::max(goal, p - step);
}

int tarn_help_eased(int height, float p) {
    p = std::clamp(p, 0.0f, 1.0f);
    // Smoothstep, slow at both ends: height 100 at p 0.25 gives 15.6, rounded to 16.
    return int(std::lround(double(height) * p * p * (3.0 - 2.0 * p)));
}

int tarn_upright_changed(int *last, int known, int width, int height) {
    if (!last || !known || width < 1 || height < 1) return 0;
    const int upright = height > width;
    // A negative last means no reading yet, so the first one is stored without reporting a change.
    // A square counts as not upright.
    const int changed = *last >= 0 && *last != upright;
    *last = upright;
    return changed;
}

void tarn_display_modes_orient(tarn_display_mode *modes, int count, int *desktop_w, int *desktop_h, int screen_w,
                               int screen_h) {
    if (!desktop_w || !desktop_h || screen_w <= 0 || screen_h <= 0) return;
    // Modes are swapped only together with the desktop size, so a second call with the same screen
    // changes nothing.
    if ((screen_h > screen_w) == (*desktop_h > *desktop_w)) return;
    std::swap(*desktop_w, *desktop_h);
    for (int i = 0; modes && i < count; i++) std::swap(modes[i].width, modes[i].height);
}

int tarn_sound_lag_ticks(int headless, int shot, int bluetooth, double lag_seconds, double vblank_hz) {
    // Checking the product catches an infinite or NaN factor before lround, whose result would be
    // unspecified.
    if (headless || shot || !bluetooth || !std::isfinite(lag_seconds * vblank_hz)) return 0;
    return (int)std::lround(lag_seconds * vblank_hz);
}

int tarn_turn_mouse_look(int free_camera, int headless, int console_open, int focused) {
    return free_camera && !headless && !console_open && focused ? 1 : 0;
}

int tarn_turn_cursor(int pointer_screen, int pointer_idle, int mouse_look) {
    return pointer_screen && !pointer_idle && !mouse_look ? 1 : 0;
}
