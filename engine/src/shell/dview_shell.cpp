// Duriv Ivod inside the application. The input mapping leaves the frame's held buttons; here they
// become Duriv Ivod's button word (without START, SELECT and the shoulders; the MODE keys and the
// pad's r1 and r2 give the zoom bits, and the menu keys move its menu), also gathered so that a
// press shorter than a tick still reaches the next step. START opens Duriv Ivod's window, whose
// quit row asks to leave; leaving goes back to the Duriv Ivod dancer select on the next battle
// frame.
#include "shell/dview_shell.h"

#include "shell/app.h"
#include "round/battle_camera.h"
#include "shell/battle_sound.h"
#include "round/dview.h"
#include "shell/end_frame.h"
#include "shell/front_end.h"
#include "frontend/input_frame.h"
#include "shell/round_start.h"
#include "settings/settings.h"
#include "format/music.h"
#include "game/cues.h"
#include "game/fe.h"
#include "game/fe_select.h"

namespace {

constexpr uint32_t START = 0x8;

// The view's exit request and the word the ticks read, kept between frames.
struct view_input {
    uint32_t held, gathered;
    uint8_t exit_request;
};
view_input g_in;

}  // namespace

void dview_input(tarn_app *a) {
    if (!a || !a->view.active || a->front_end_on) return;
    tarn_frame_input &in = a->input;
    tarn_pause &w = a->view_pause;
    // The window opens here; from the next frame the prompts give it the presses and take its
    // answer (dview_request_exit).
    if (!w.open && !g_in.exit_request && (in.p1_pressed & START)) {
        tarn_pause_open(&w);
        in.p1_pressed &= ~START;
        tarn_cue cue{-1, w.cue, -1, 0, 0, 0};
        tarn_cue_play(&cue);
        w.cue = 0;
    }
    if (w.open) end_frame_window(&w, TARN_WINDOW_OTHER, 0);
    uint32_t word = 0;
    if (!w.open && !g_in.exit_request) {
        // A screen that consumed p1 held this frame consumed both of its sources.
        word = tarn_input_dview_word(frame_bindings(a), a->platform.keys_held, a->settings, in.p1_pad_held & in.p1_held,
                                     in.p1_key_held & in.p1_held, a->view.menu);
    }
    g_in.held = word;
    g_in.gathered |= word;
    in.p1_pressed = in.p1_held = 0;
}

int dview_tick(tarn_app *a) {
    tarn_battle *b = &a->fight;
    b->dancer_roam = tarn_settings_dancer_roam(a->settings);
    int leave = tarn_dview_step(&a->view, g_in.held | g_in.gathered, b, &a->setup);
    g_in.gathered = 0;
    if (leave) g_in.exit_request = 1;
    if (!leave && a->music_player && tarn_music_finished(a->music_player))
        start_round_music(a->music_player, a->music, b->stage, &a->round_song);
    return leave;
}

void dview_place_camera(tarn_app *a) {
    if (!a->view.active) return;
    a->setup.cam_override = a->free_camera || tarn_dview_places_camera(&a->view) ? 1 : 0;
    tarn_setup_step_camera(&a->setup, 0);
    if (tarn_dview_places_camera(&a->view) && !a->free_camera) tarn_dview_camera(&a->view, &a->setup);
}

void dview_request_exit(tarn_app *a) {
    if (a && a->view.active) g_in.exit_request = 1;
}

int dview_leaving(const tarn_app *a) { return a && a->view.active && g_in.exit_request; }

uint32_t dview_word(void) { return g_in.held; }

void dview_leave(tarn_app *a) {
    g_in = view_input{};
    a->view_pause.open = 0;
    a->view.active = 0;
    a->setup.dview = 0;
    a->fight.dview = 0;
    if (a->music_player) tarn_music_stop(a->music_player);
    a->round_song = -1;
    a->scene.dancer_count = 2;
    tarn_fe_init(&a->fe, a->current_slot ? &a->current_slot->records : nullptr, 1);
    tarn_fe_open_dance_view(&a->fe);
    a->front_end_on = 1;
}

int dview_from_command_line(tarn_app *a, int dancer) {
    if (!a || dancer < 0 || dancer > 63) return 0;
    a->p1_id = dancer;
    tarn_battle *b = &a->fight;
    tarn_battle_free(b);
    tarn_battle_start(b, a->assets, a->seed, dancer, a->difficulty_now, tarn_battle_vs_stage(dancer));
    tarn_battle_set_dview(b);
    a->setup.dview = 1;
    round_load_begin(a->assets, a->gfx, a->music_player, a->music, -1, 0);
    round_load_dview();
    a->front_end_on = 0;
    return 1;
}
