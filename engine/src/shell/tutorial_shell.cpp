// The tutorial in the application shell. The lessons and pages (battle/tutorial.h) only know the
// battle; this file ties them to the frame driver, the mixer, the music and the camera: while a
// page is up the clock stands and the music goes on quieter (the lesson part) or pauses (the
// duel), and after a lesson page play resumes on a bar line of the music actually heard, the
// music then counted as shifted back by the bars it ran on alone.
#include "shell/tutorial_shell.h"

#include <cmath>

#include "shell/app.h"
#include "shell/battle_sound.h"
#include "battle/hud.h"
#include "battle/hud_art.h"
#include "battle/practice_screen.h"
#include "shell/round_start.h"
#include "settings/settings.h"
#include "battle/tutorial.h"
#include "format/music.h"
#include "game/edition.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "devtools/auto.h"
#include "ui/lay_frame.h"
#include "script/layout.h"

namespace {

uint8_t g_solo_request = 0;
uint8_t g_hold_was = 0;

// The explaining camera's eased start.
struct {
    uint8_t set, wide;
    tarn_camera_params start;
    int32_t distance;
    uint64_t start_us;
} g_cam;

bool has_music(const tarn_app *a) { return a->music_player && a->music_player->song != -1; }

bool heard(tarn_app *a, double *out) { return tarn_platform_music_heard(&a->platform, out) != 0; }

// A prompt or pause that stands over the round: the hold of a page gives way to it.
bool window_over(const tarn_app *a) {
    return a->ask[0].open || a->ask[1].open || a->end_prompt.open || a->view_pause.open || a->free_window.open ||
           a->versus_window.open || a->loss_window.open || a->tutorial_window.open || a->pause.open;
}

// Play resumes on the first bar line of the heard music at least a quarter bar ahead.
void bar_wait_begin(tarn_app *a) {
    tarn_tutorial &t = a->tutorial;
    const tarn_battle *b = &a->fight;
    double h = 0;
    if (b->tutorial != 1 || !has_music(a) || a->headless || !heard(a, &h)) return;
    double bar = tarn_beat_bar_seconds_of(&b->beat);
    if (!(bar > 0)) return;
    double t0 = tarn_platform_input_latency(&a->platform) + tarn_round_music_get()->shift +
                ((double)b->beat.tick - (double)b->intro_fit) / tarn_region_vblank_hz();
    int n = 0;
    while (t0 < h + bar / 4 && n < 100000) {
        t0 += bar;
        n++;
    }
    t.bar_wait = n > 0 ? 1 : 0;
    t.bar_target = t0;
    t.bar_shift = bar * n;
}

// The lessons are over: the song starts again for the duel.
void duel(tarn_app *a) {
    tarn_platform *p = &a->platform;
    tarn_platform_stop_voices(p);
    tarn_platform_stop_slot(p, 21);
    tarn_platform_stop_slot(p, 22);
    restart_tutorial_duel(a->music_player, a->music);
    tarn_tutorial_duel(&a->tutorial, &a->fight);
    a->scene.dancer_count = 2;
    a->scene.dancer_dim[0] = a->scene.dancer_dim[1] = 0;
    a->tutorial.bar_wait = 0;
    tarn_input_latch_all(&a->input, 0);
}

}  // namespace

int tutorial_running(const tarn_app *a) {
    return a && a->tutorial.open && a->fight.tutorial && a->free_prompt != 0 && !a->front_end_on ? 1 : 0;
}

int tutorial_wait(const tarn_app *a) { return tutorial_running(a) && tarn_tutorial_waiting(&a->tutorial); }

void tutorial_request_solo(int on) { g_solo_request = on ? 1 : 0; }

int tutorial_solo_requested(void) { return g_solo_request; }

void tutorial_solo(tarn_app *a) {
    if (!a) return;
    g_solo_request = 0;
    tarn_battle *b = &a->fight;
    tarn_tutorial_start(&a->tutorial, b, a->seed);
    a->tutorial.bar_wait = 0;
    a->scene.dancer_dim[0] = a->scene.dancer_dim[1] = 0;
    g_cam.set = 0;
    if (a->scene.dancer_count > 1) a->scene.dancer_count = 1;
    uint32_t loop = tarn_beat_loop_ticks(&b->beat);
    if (has_music(a) && loop > 0) {
        double rate = tarn_region_vblank_hz();
        double start = ((double)tarn_beat_time(&b->beat, 0) - (double)b->intro_fit) / rate;
        tarn_music_set_loop(a->music_player, start, start + loop / rate, 0.06);
    }
}

void tutorial_hold(tarn_app *a) {
    if (!a) return;
    tarn_tutorial &t = a->tutorial;
    bool running = tutorial_running(a) != 0;
    if (!running) {
        t.bar_wait = 0;
    } else if (t.bar_wait) {
        double h = 0;
        if (!heard(a, &h) || h >= t.bar_target) {
            t.bar_wait = 0;
            tarn_round_music_get()->shift += t.bar_shift;
        }
    }
    bool wanted = running && (t.page_shown || t.bar_wait);
    if (wanted && !window_over(a)) {
        // A stronger hold (the console's) wins while both stand.
        if (a->fight.tutorial == 1)
            tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_TUTORIAL, 1, 70);
        else
            tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_TUTORIAL, 2, 0);
        g_hold_was = 1;
    } else if (!wanted && g_hold_was) {
        g_hold_was = 0;
        tarn_platform_reset_clock();
        tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_TUTORIAL, 0, 0);
    }
}

int tutorial_camera_applies(const tarn_app *a) {
    if (!tutorial_running(a) || !a->tutorial.camera_on) return 0;
    const tarn_battle *b = &a->fight;
    bool giant = tarn_battle_giant_rule(b, b->human_side & 1) != 0;
    return !b->markers_set || (giant && !a->tutorial.wide_view) ? 1 : 0;
}

void tutorial_camera(tarn_app *a) {
    if (!a) return;
    if (!tutorial_camera_applies(a) || a->free_camera) {
        g_cam.set = 0;
        return;
    }
    const tarn_battle *b = &a->fight;
    const tarn_placement &home = b->dancers[b->human_side & 1].place;
    bool wide = a->tutorial.wide_view != 0;
    float x = wide ? 0.0f : (float)home.base[0], y = (float)home.base[1];
    float eye[3] = {x, y + 752.0f, wide ? 4000.0f : 3400.0f}, target[3] = {x, y + 752.0f, 0.0f};
    tarn_camera_params &params = a->setup.cam_params;
    if (!g_cam.set || g_cam.wide != (wide ? 1 : 0)) {
        g_cam.set = 1;
        g_cam.wide = wide ? 1 : 0;
        g_cam.start = params;
        g_cam.distance = a->scene.projection.h;
        g_cam.start_us = a->headless ? 0 : tarn_platform_micros();
    }
    double s = 1.0;
    if (g_cam.start_us) {
        s = (double)(tarn_platform_micros() - g_cam.start_us) / 900000.0;
        if (s > 1.0) s = 1.0;
        if (s < 0.0) s = 0.0;
    }
    float e = (float)(s * s * (3.0 - 2.0 * s));
    for (int i = 0; i < 3; i++) {
        params.eye[i] = g_cam.start.eye[i] + (eye[i] - g_cam.start.eye[i]) * e;
        params.target[i] = g_cam.start.target[i] + (target[i] - g_cam.start.target[i]) * e;
    }
    params.roll = g_cam.start.roll * (1.0f - e);
    tarn_camera_params built = params;
    tarn_camera_build(&a->scene.view, &a->scene.camera, &built);
    int32_t d = (int32_t)std::lround(g_cam.distance + (384.0 - g_cam.distance) * e);
    a->scene.projection.h = d;
    a->scene.overlay.h = d;
}

void tutorial_frame_step(tarn_app *a, int ticks) {
    if (!tutorial_running(a)) return;
    tarn_tutorial &t = a->tutorial;
    int answer = tarn_tutorial_frame(&t, &a->fight, a->pause.open ? 0 : ticks, t.presses, t.confirm);
    t.presses = 0;
    t.confirm = 0;
    tutorial_answer(a, answer);
}

void tutorial_answer(tarn_app *a, int answer) {
    switch (answer) {
    case TARN_TUT_RESUME: bar_wait_begin(a); break;
    case TARN_TUT_GONE: tarn_input_latch_all(&a->input, 0); break;
    case TARN_TUT_OPPONENT:
        // The opponent steps in dark and lights up over the next ticks (the flash's decay).
        a->scene.dancer_count = 2;
        a->scene.dancer_dim[(a->fight.human_side & 1) ^ 1] = 128;
        break;
    case TARN_TUT_DUEL: duel(a); break;
    default: break;
    }
}

int tutorial_take_presses(tarn_app *a, int confirm_key) {
    if (!tutorial_running(a) || !a->tutorial.page_shown) return 0;
    tarn_tutorial &t = a->tutorial;
    uint32_t pressed = a->input.p1_pressed;
    t.presses |= pressed;
    if ((pressed & 0x100) || confirm_key) t.confirm = 1;
    a->input.battle_presses = a->input.battle_presses2 = 0;
    a->latched[0] = a->latched[1] = 0;
    tarn_battle_set_pad(&a->fight, 0);
    tarn_battle_set_pad2(&a->fight, 0);
    return 1;
}

void tutorial_picture(tarn_app *a, tarn_gfx *gfx) {
    if (!tutorial_running(a) || !gfx) return;
    const tarn_tutorial &t = a->tutorial;
    const tarn_hud_art *art = tarn_hud_art_in_use();
    // The lessons that teach the beat show the practice's step bar, under the HUD's prompt row.
    if ((a->fight.tut_hud_bits & TARN_TUT_HUD_BAR) && tarn_battle_hud_on(&a->fight) &&
        tarn_settings_show_hud(a->settings))
        tarn_practice_screen_draw_bar(gfx, &a->fight, tarn_lay_i("hud.prompt", 1) - tarn_lay_i("hud.prompt", 0));
    tarn_tutorial_draw(gfx, &t, &a->fight, art);
    double h = 0;
    if (!t.bar_wait || !heard(a, &h)) return;
    double quarter = tarn_beat_bar_seconds_of(&a->fight.beat) / 4;
    int n = t.bar_target > h && quarter > 0 ? (int)std::floor((t.bar_target - h) / quarter) + 1 : 0;
    if (n < 1 || n > 3 || t.page_shown || a->fight.beat.tick < tarn_beat_time(&a->fight.beat, 0)) return;
    if (tarn_hud_art_draw_count(art, gfx, n)) return;
    char digit[2] = {(char)('0' + n), 0};
    tarn_lay_frame f = tarn_lay_frame_of(gfx);
    tarn_hud_text(gfx, tarn_gfx_width(gfx) / 2 - 3, tarn_lay_y("hud.banner_y", 0, &f), digit, 0xffffff);
}

int tutorial_auto_view(const tarn_app *a, tarn_auto_tutorial *out) {
    if (!out || !tutorial_running(a)) return 0;
    const tarn_tutorial &t = a->tutorial;
    out->page = t.page_shown ? t.page : -1;
    out->need = t.page_shown ? t.press_kind : -1;
    out->fade = t.age;
    out->part = t.state;
    out->hud = a->fight.tut_hud_bits;
    out->frozen = tarn_tutorial_waiting(&t);
    return 1;
}
