// Movies and boot logos: the blocking loops, their pacing, skipping and background freeze.
#include "shell/movies.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/action_bar.h"
#include "shell/app.h"
#include "ui/fe_art.h"
#include "frontend/fe_text.h"
#include "shell/front_end.h"
#include "frontend/logos.h"
#include "shell/renderer.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "ui/touch.h"
#include "ui/volume_bar.h"
#include "format/assets.h"
#include "format/str.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "util/core.h"

namespace {

constexpr int MOVIE_SLOT = 256;

uint64_t now_ms() { return tarn_platform_micros() / 1000; }

// Sleeps until the frame clock reads `due` microseconds.
void sleep_until_us(uint64_t due) {
    // A due time already past returns at once; without the test the unsigned difference would wrap
    // into an enormous sleep.
    const uint64_t now = tarn_platform_micros();
    if (due > now) tarn_platform_sleep_us(due - now);
}

// The finished frame onto the window.
void present(tarn_app *app, tarn_platform *p, tarn_gfx *gfx) {
    if (app) {
        present_frame(app, p, gfx);
        return;
    }
    int32_t w = 0, h = 0;
    const uint32_t *pixels = tarn_gfx_present_pixels(gfx, &w, &h);
    // With no pixels to present the input is still polled, so that the loops can notice a skip or
    // a quit.
    if (pixels) tarn_platform_present_sized(p, pixels, w, h);
    else tarn_platform_poll_input(p);
}

// What every frame of the loops draws last: the idle controller and the volume bar.
void frame_end(tarn_platform *p, tarn_gfx *gfx, const tarn_settings *s) {
    controller_under(p, gfx, s);
    tarn_volume_bar_draw(gfx, 0, 0);
    tarn_fe_frame_end(gfx);
    tarn_gfx_end(gfx);
}

}  // namespace

int tarn_movie_skip(const tarn_platform *p, const tarn_input_map *map) {
    if (!p) return 0;
    // Keys pass through the map and join the gamepads' buttons in one mask, so START or SOUTH from
    // either is enough. Escape is tested as a raw key and works whatever the map binds.
    const uint32_t keys = tarn_input_map_pad(map, p->keys_pressed, 1);
    const uint32_t pads = tarn_platform_controller_buttons(p);
    return ((keys | pads) & (TARN_PAD_START | TARN_PAD_SOUTH)) != 0 || tarn_key_in(p->keys_pressed, 27) ||
           (p->buttons_pressed & 1u) != 0 || p->finger_went_down || p->back_pressed;
}

uint32_t hold_in_background(tarn_platform *p, const tarn_settings *s) {
    if (!p || !s) return 0;
    uint32_t frozen = 0;
    if (p->background && !tarn_settings_bg_active(s)) {
        const uint64_t start = now_ms();
        tarn_platform_set_audio_paused(p, 1);
        while (p->background && !tarn_platform_quit(p)) {
            tarn_platform_sleep_us(50000);
            // The loop waits on flags that change as events are pumped, so it must poll after each
            // nap to learn that the window is back.
            tarn_platform_poll_input(p);
        }
        tarn_platform_set_audio_paused(p, 0);
        // Callers add this time to their own start: ending_sink to base_ms in milliseconds,
        // play_logos to start_us after multiplying by 1000.
        frozen = uint32_t(now_ms() - start);
        tarn_log_at(TARN_LOG_INFO, "background: frozen %u ms\n", frozen);
    }
    // This runs on every call, not just after a freeze, so a window that keeps playing in the
    // background can be hushed and is heard again once it returns.
    tarn_platform_set_hush(p, p->background && tarn_settings_bg_mute(s));
    return frozen;
}

void controller_under(tarn_platform *p, tarn_gfx *gfx, const tarn_settings *s) {
    // Only a phone held upright shows the controller in the room below the picture.
    if (!p || !gfx || !s || !tarn_settings_phone(s)) return;
    const int ww = p->window_width, wh = p->window_height;
    // Landscape and square windows stop here, and the tests for 1 keep the divisions below from
    // dividing by zero.
    if (ww < 1 || ww >= wh || p->picture_h < 1) return;
    // The overlay works in a space 256 units wide with the window's proportions: a 1080 x 2400
    // window gives a height of 568.
    const int space_h = int(int64_t(wh) * 256 / ww);
    // The picture's bottom edge in the same units: an 810 pixel high picture at the top of that
    // window ends at 810 * 568 / 2400 = 191.
    tarn_touch_overlay_set_area(int(int64_t(p->picture_y + p->picture_h) * space_h / wh));
    const float scale = tarn_platform_display_scale(p);
    tarn_touch_overlay_set_density(scale > 0 ? scale * 256.0f / float(ww) : 0.0f);
    tarn_touch_overlay_set_controller(1, 1.0f);
    tarn_touch_block blocks[4];
    for (int i = 0; i < 4; i++) {
        float b[3];
        tarn_settings_touch_block(s, 0, i, b);
        blocks[i] = {b[0], b[1], b[2]};
    }
    tarn_touch_overlay_set_blocks(blocks);
    static tarn_touch_overlay overlay;
    tarn_touch_overlay_init(&overlay, 1);
    overlay.own_screen = 1;
    overlay.xs = 1;
    const int dw = tarn_gfx_width(gfx), dh = tarn_gfx_height(gfx);
    // Text is scaled across by the picture's vertical stretch over its horizontal one. A 256 x 240
    // frame shown at 1080 x 810 gives 0.8, which undoes the widening of its pixels; a 320 x 240
    // frame gives 1.
    overlay.text_xs = p->picture_w > 0 && dh > 0 ? float(p->picture_h) * float(dw) / (float(p->picture_w) * float(dh)) : 1;
    tarn_touch_overlay_update(&overlay, 1, nullptr, 0, 0, 0, 2, 1, 256, space_h);
    const tarn_app *a = tarn_app_get();
    tarn_touch_overlay_draw(&overlay, 1, gfx, a ? &a->fe_art.ascii : nullptr);
}

int ending_sink(void *user, const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t, double time) {
    tarn_movie_sink *s = static_cast<tarn_movie_sink *>(user);
    if (!s) return 0;
    tarn_platform *p = s->platform;
    // The freeze is added before the due time is worked out, so the movie resumes at the picture
    // it had reached instead of rushing through those it missed.
    s->base_ms += hold_in_background(p, s->settings);
    const double lag = (tarn_platform_sound_lag(p) - tarn_platform_video_latency(p)) * 1000.0;
    // A sound lag of 0.180 s and a video latency of 0.030 s delay the pictures by 150 ms. A
    // negative difference becomes 0, so pictures are not shown ahead of their time.
    const int lag_ms = lag > 0 ? int(std::lround(lag)) : 0;
    // The 20 ms step only keeps small wobbles out of the log; the wait below uses the fresh lag_ms
    // each time.
    if (std::abs(lag_ms - s->lag_ms) >= 20) {
        tarn_log_at(TARN_LOG_INFO, "movie: the pictures %d ms after the sound is mixed (%s)\n", lag_ms,
                    tarn_platform_bluetooth(p) ? "Bluetooth" : "not Bluetooth");
        s->lag_ms = lag_ms;
    }
    // With base_ms 5000, a lag of 150 and a time of 2.0 the picture is due at 7150000
    // microseconds. A late picture is not dropped but drawn without waiting.
    sleep_until_us((s->base_ms + uint64_t(lag_ms)) * 1000 + uint64_t(std::llround(time * 1e6)));
    if (s->gfx && pixels && width > 0 && height > 0) {
        const size_t count = size_t(width) * height;
        uint8_t *rgba = static_cast<uint8_t *>(tarn_alloc(count * 4));
        if (!rgba) return 0;
        for (size_t i = 0; i < count; i++) {
            // The channels are split into bytes in red, green, blue, alpha order: 0xFF102030
            // becomes 10 20 30 FF in hexadecimal.
            rgba[4 * i] = uint8_t(pixels[i] >> 16);
            rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
            rgba[4 * i + 2] = uint8_t(pixels[i]);
            rgba[4 * i + 3] = 255;
        }
        tarn_texture t{};
        t.width = width;
        t.height = height;
        t.kind = TARN_TEXTURE_RGBA;
        t.pixels = rgba;
        const tarn_texture_id id = tarn_gfx_upload_texture(s->gfx, &t);
        tarn_gfx_begin(s->gfx, 0);
        tarn_gfx_flat_begin(s->gfx);
        tarn_fe_draw_picture(s->gfx, id, 0, int(height));
        frame_end(p, s->gfx, s->settings);
        // The texture serves this one picture and is freed only after frame_end has closed the
        // frame that draws it.
        tarn_gfx_free_texture(s->gfx, id);
        present(s->app, p, s->gfx);
    } else {
        tarn_platform_poll_input(p);
    }
    if (tarn_movie_skip(p, s->map)) {
        s->skipped = 1;
        return 0;
    }
    return !tarn_platform_quit(p);
}

int play_movie(tarn_app *a, const char *name) {
    if (!a || !name) return 0;
    // A name cut to fit the path would name another movie: such a name plays nothing.
    char path[64];
    const int n = snprintf(path, sizeof path, "STR/%s.STR", name);
    // snprintf answers the length the whole path would have had, so 64 or more means it was cut.
    if (n < 0 || n >= int(sizeof path)) {
        tarn_log_at(TARN_LOG_WARN, "movie: the name \"%.80s\" is too long for a movie's path\n", name);
        return 0;
    }
    size_t size = 0;
    int packed = 0;
    uint8_t *bytes = tarn_assets_read_movie(a->assets, path, &size, &packed);
    if (!bytes) return 0;
    tarn_str *reader = packed ? tarn_str_open_entry(bytes, size) : tarn_str_open_owned(bytes, size);
    if (!reader) return 0;
    tarn_platform *p = &a->platform;
    if (a->settings) tarn_platform_set_bluetooth_delay(p, tarn_settings_bt_delay(a->settings));
    uint32_t frames = 0, rate = 0;
    // A movie without a soundtrack still plays, silently, since its pictures are timed by the
    // frame clock and not by the sound.
    if (int16_t *pcm = tarn_fmv_audio_str(reader, &frames, &rate)) {
        tarn_platform_play_stereo(p, MOVIE_SLOT, pcm, frames, rate, 128);
        tarn_free(pcm);
    }
    // The start time is read after the soundtrack has been decoded and started, so that work does
    // not count as movie time and make the first pictures late.
    tarn_movie_sink sink{p, a->gfx, now_ms(), frame_bindings(a), 0, 0, a->settings, a};
    tarn_fmv_stats stats{};
    tarn_fmv_play_str(reader, ending_sink, &sink, &stats);
    // A skipped movie ends before its soundtrack does, so the slot is stopped explicitly.
    tarn_platform_stop_slot(p, MOVIE_SLOT);
    tarn_str_close(reader);
    tarn_platform_reset_clock();
    printf("movie %s: %u frames%s\n", name, stats.frames, sink.skipped ? " (skipped)" : "");
    fflush(stdout);
    return 1;
}

void play_logos(tarn_app *a) {
    if (!a) return;
    tarn_fe_art *art = &a->fe_art;
    tarn_fe_art_ensure_screens(art, a->gfx);
    bool any = false;
    for (tarn_texture_id id : art->logos) any = any || id != 0;
    // Art without a single logo texture returns before any frame is drawn or the clock is reset.
    if (!any) return;
    tarn_platform *p = &a->platform;
    const tarn_input_map *map = frame_bindings(a);
    const double tick_us = 1e6 / tarn_region_vblank_hz();
    tarn_logos logos;
    tarn_logos_init(&logos);
    uint64_t start_us = tarn_platform_micros();
    for (uint64_t n = 1; !tarn_logos_done(&logos); n++) {
        if (tarn_platform_quit(p)) break;
        // The presses seen here were polled while the previous frame was presented; the first pass
        // sees the input as it stood before the loop.
        tarn_logos_tick(&logos, tarn_movie_skip(p, map));
        if (a->gfx) {
            tarn_gfx_begin(a->gfx, 0);
            tarn_gfx_flat_begin(a->gfx);
            // The tick above may have ended the sequence, in which case this last frame is
            // presented without a logo.
            if (!tarn_logos_done(&logos)) tarn_fe_draw_logo(art, a->gfx, logos.index, tarn_logos_fade(&logos));
            frame_end(p, a->gfx, a->settings);
            present(a, p, a->gfx);
        } else {
            tarn_platform_poll_input(p);
        }
        start_us += uint64_t(hold_in_background(p, a->settings)) * 1000;
        // Each frame is due at a multiple of the tick from the start, so rounding does not add up:
        // at 60 Hz frame 60 falls on 1000000 microseconds, where adding a rounded 16667 each time
        // would reach 1000020.
        sleep_until_us(start_us + uint64_t(std::llround(double(n) * tick_us)));
    }
    tarn_platform_reset_clock();
}
