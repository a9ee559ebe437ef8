// The battle frame driver. The frame clock's tick count is first bent toward the music the player
// hears (a game clock ahead of the heard song waits, one behind it by a tick or more catches up),
// then each tick runs the round with the settings of that moment and the round services; presses
// latched by the input mapping count in the first tick only. The console look leaves some frames
// undrawn as the console did, and the main loop then presents the previous picture again.
#include "shell/battle_frame.h"

#include "shell/app.h"
#include "round/battle_camera.h"
#include "shell/battle_picture.h"
#include "round/battle_pose.h"
#include "shell/battle_sound.h"
#include "shell/dview_shell.h"
#include "battle/practice.h"
#include "shell/round_services.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "shell/tutorial_shell.h"
#include "format/music.h"
#include "game/chart.h"
#include "game/edition.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "script/content.h"
#include "script/host.h"
#include "round/stage_behaviours.h"
#include "script/stages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

tarn_driver g_driver;
int (*g_heard_hook)(double *) = nullptr;

bool pause_open(const tarn_app *a) { return a->pause.open != 0; }
bool end_prompt_open(const tarn_app *a) { return a->end_prompt.open != 0; }

// Poses the dancers at the battle's state and hands each side's head point to its hit effects.
void pose(tarn_app *a) {
    if (!a->setup.battle) return;
    tarn_setup_pose_dancers(&a->setup, &a->fight);
    for (int s = 0; s < 2; s++) {
        tarn_fx &fx = a->fight.fx[s];
        int32_t x = 0, y = 0, z = 0;
        fx.head_flag = tarn_setup_head_point(&a->setup, s, &x, &y, &z) ? 1 : 0;
        if (fx.head_flag) {
            fx.head[0] = x;
            fx.head[1] = y;
            fx.head[2] = z;
        }
    }
}

// The staging's camera override: the free camera and the tutorial's explaining camera place the
// camera themselves.
void step_camera(tarn_app *a, int ticks) {
    if (!a->setup.battle) return;
    a->setup.cam_override = a->free_camera || tutorial_camera_applies(a) ||
                                    (a->view.active && tarn_dview_places_camera(&a->view))
                                ? 1
                                : 0;
    tarn_setup_step_camera(&a->setup, ticks);
}

// Opens a prompt window that ignores presses for its first 30 ticks.
void open_prompt(tarn_pause *w) {
    tarn_pause_open(w);
    w->open_ticks = 30;
}

bool heard(tarn_app *a, double *out) {
    if (g_heard_hook) return g_heard_hook(out) != 0;
    return tarn_platform_music_heard(&a->platform, out) != 0;
}

// The heard position stands still once the song has ended, failed or gone silent before the
// round's end; a clock held to it would stand still too. After a quarter of a second of game time
// without a move the nudge lets the clock run on its own, until the position moves again. The
// platform runs the position on from its last audio callback, so a stopped song still wobbles by
// up to a callback's length: only a step of more than 50 ms forward, or a jump back of more than
// the quarter second the platform runs on (the song started again), counts as a move.
bool heard_moving(tarn_driver &d, double h, int ticks, double rate) {
    if (h > d.heard_last + 0.05 || h < d.heard_last - 0.3) {
        d.heard_last = h;
        d.heard_still = 0;
        return true;
    }
    d.heard_still += ticks > 0 ? ticks : 0;
    return d.heard_still < static_cast<int>(rate / 4);
}

bool has_music(const tarn_app *a) { return a->music_player && a->music_player->song != -1; }

// The console looks: the original preset and ps1-custom.
bool console_look(const tarn_app *a) { return tarn_settings_ps1_look(a->settings) != 0; }

// The settings the round reads, copied before every tick in this order.
void copy_settings(tarn_app *a) {
    tarn_battle *b = &a->fight;
    const tarn_settings *s = a->settings;
    tarn_battle_set_intro_poses(tarn_settings_intro_poses(s));
    b->ctx.press_early = tarn_settings_press_early(s);
    b->dancer_roam = tarn_settings_dancer_roam(s);
    b->fever_skip = (uint8_t)tarn_settings_fever_skip(s);
    b->ask_on_loss = tarn_settings_loss_countdown(s) ? 0 : 1;
}

// The console's hold: the round stands while the stage goes on.
bool console_hold(tarn_app *a) {
    tarn_driver &d = g_driver;
    tarn_battle *b = &a->fight;
    bool want = a->dev_console.hold && b->running && !pause_open(a) && a->practice_state != 3;
    if (want && !d.held_was) {
        d.held_was = 1;
        d.held_tick = b->beat.tick;
        tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_CONSOLE, 2, 0);
    } else if (!want && d.held_was) {
        d.held_was = 0;
        b->beat.tick = d.held_tick;
        tarn_platform_reset_clock();
        tarn_audio_hold_want(&a->holds, &a->platform, TARN_HOLD_CONSOLE, 0, 0);
    }
    return d.held_was != 0;
}

// Detaches the music while the game runs at another speed; back at 1x it is skipped to the game's
// time first, so the song goes on where the battle is.
void music_speed(tarn_app *a) {
    tarn_round_music *m = tarn_round_music_get();
    tarn_battle *b = &a->fight;
    bool sped = has_music(a) && a->dev_console.speed != 1 && b->running && !m->held;
    if (sped == (m->sped != 0)) return;
    m->sped = sped ? 1 : 0;
    if (sped) {
        tarn_platform_set_music(&a->platform, nullptr);
        return;
    }
    if (!has_music(a)) return;
    if (b->running && b->phase == TARN_PHASE_PLAY)
        tarn_music_skip_to(a->music_player,
                           ((double)b->beat.tick - (double)b->intro_fit) / tarn_region_vblank_hz());
    tarn_platform_set_music(&a->platform, a->music_player);
}

void prompts(tarn_app *a, int ticks_not_run) {
    tarn_battle *b = &a->fight;
    bool done = b->phase == TARN_PHASE_DONE;
    if (a->versus_prompt == 1 && done) {
        a->versus_prompt = 2;
        a->p2_won = !(b->ctx.players[0].flags & 0x200) && (b->ctx.players[1].flags & 0x200);
        open_prompt(&a->versus_window);
    }
    b->prompt_shown = a->free_prompt == 2 || a->versus_prompt == 2;
    if (a->free_prompt == 1 && done) {
        a->free_prompt = 2;
        open_prompt(b->tutorial ? &a->tutorial_window : &a->free_window);
    }
    if (b->continue_state == 4) {
        if (!a->loss_window.open && a->run.state == TARN_RUN_RUNNING) tarn_pause_open(&a->loss_window);
    } else {
        a->loss_window.open = 0;
    }
    if (a->practice_state == 2 && done) {
        int total = tarn_practice_total(b);
        int id = tarn_practice_verdict(total);
        tarn_cue cue{23, id, -1, 0, 0, 0};
        tarn_cue_play(&cue);
        printf("practice: total %d, verdict 0x%04x\n", total, id);
        if (a->music_player) tarn_music_stop(a->music_player);
        a->flow.practice_choice = 0;
        a->practice_state = 3;
    }
    step_camera(a, ticks_not_run);
    tutorial_camera(a);
}

}  // namespace

tarn_driver *tarn_driver_get(void) { return &g_driver; }

void tarn_driver_heard_hook(int (*fn)(double *)) { g_heard_hook = fn; }

int tarn_heard_nudge(int ticks, uint32_t beat_tick, uint32_t music_start, double h, double shift, double latency,
                     double rate, int *ahead_out) {
    int heard_ticks = static_cast<int>(std::trunc((h - shift - latency) * rate));
    int ahead = static_cast<int>(beat_tick) + ticks - static_cast<int>(music_start) - heard_ticks;
    if (ahead_out) *ahead_out = ahead;
    if (ahead >= 2) return ticks - (ticks < ahead - 1 ? ticks : ahead - 1);
    if (ahead <= -2) return ticks + 1;
    return ticks;
}

void tarn_flash_decay(uint8_t flash[2], int ticks, int tutorial) {
    int fall = ticks > 0 ? ticks * 5 : 0;
    for (int s = 0; s < 2; s++) flash[s] = tutorial && flash[s] > fall ? (uint8_t)(flash[s] - fall) : 0;
}

int tarn_console_look_draws(double hz, int render_rate, uint32_t frame_counter, int clock_moved, uint32_t beat_tick) {
    if (hz < 55.0) {
        if (render_rate < 45) return 1;
        uint32_t every = (uint32_t)(render_rate + 15) / 30;
        return every == 0 || frame_counter % every == 0;
    }
    return !(clock_moved && (beat_tick & 1));
}

int battle_frame(int ticks) {
    tarn_app *a = tarn_app_get();
    tarn_driver &d = g_driver;
    tarn_battle *b = &a->fight;
    tarn_round_music *m = tarn_round_music_get();
    tarn_platform *p = &a->platform;
    int speed = a->dev_console.speed;
    bool shot = a->shot_path != nullptr;

    bool held = console_hold(a);
    if (dview_leaving(a)) {
        dview_leave(a);
        return 1;
    }
    bool viewing = a->view.active != 0;
    bool frozen = held || pause_open(a) || a->practice_state == 3;
    tutorial_frame_step(a, ticks);
    tarn_flash_decay(a->scene.dancer_dim, ticks, tutorial_running(a));
    tutorial_hold(a);
    bool waiting = tutorial_wait(a) != 0;
    // The scene stands without its dancers under the pause and the practice result; the slot's
    // broken modifier shows the dancers in their rest pose.
    a->scene.actors_off = !held && (pause_open(a) || a->practice_state == 3) ? 1 : 0;
    a->scene.rest_pose = a->current_slot && a->current_slot->mods.broken ? 1 : 0;

    bool steps = a->steps.step_count > 0, step_ending = a->steps.refreeze != 0;
    bool interpolate = tarn_interpolation_allowed(console_look(a), tarn_settings_render_hz(a->settings), a->headless,
                                                  shot, a->steps.frozen, steps, speed) != 0;
    a->scene.frozen = frozen ? 1 : 0;
    a->scene.interpolate = interpolate ? 1 : 0;
    if (!interpolate && !frozen) pose(a);
    music_speed(a);

    double rate = tarn_region_vblank_hz();
    double latency = tarn_platform_input_latency(p);
    double h = 0;
    bool h_known = heard(a, &h);
    bool live_play = b->running && b->phase == TARN_PHASE_PLAY;
    if (!steps && !step_ending && !m->sped && !waiting && !b->dview) {
        d.heard_ahead = 0;
        if (!a->headless && !frozen && !shot && has_music(a) && !m->held && !end_prompt_open(a) && live_play &&
            h_known && h > 0 && heard_moving(d, h, ticks, rate))
            ticks = tarn_heard_nudge(ticks, b->beat.tick, (uint32_t)b->intro_fit, h, m->shift, latency, rate,
                                     &d.heard_ahead);
    }
    if (!frozen && has_music(a) && !m->held && !m->sped && !steps && !step_ending && !waiting && !b->dview) {
        double position = !a->headless && !shot && h_known ? h - latency : tarn_music_position(a->music_player);
        int behind = tarn_battle_music_behind(b, position - m->shift);
        if (behind > ticks) ticks = behind;
    }

    uint32_t start_tick = b->beat.tick;
    int planned = ticks > 0 && !waiting ? ticks : 0;
    int ran = 0, ended = -1;
    for (int i = 0; i < planned; i++) {
        if (a->fx >= 0 && b->beat.tick == 500 && b->ctx.event_count < TARN_MAX_EVENTS)
            tarn_ctx_event(&b->ctx, 3, 0, a->fx);
        b->announcer_busy = (uint8_t)tarn_platform_slot_playing(p, 23);
        if (frozen) {
            // The stage goes on under the console's hold (which gives the tick back when it ends)
            // and the practice result; under the pause the clock stands, so that play resumes
            // where it stopped, with the music.
            if (!pause_open(a)) b->beat.tick++;
        } else if (viewing) {
            if (dview_tick(a)) break;
        } else {
            copy_settings(a);
            tarn_battle_tick(b);
            if (tutorial_running(a)) tarn_tutorial_tick(&a->tutorial, b);
            if (!a->front_end_on) input_log(a);
        }
        if (i == 0 && (a->latched[0] || a->latched[1])) {
            a->latched[0] = a->latched[1] = 0;
            tarn_battle_set_pad(b, a->held[0]);
            tarn_battle_set_pad2(b, a->held[1]);
        }
        ran = i + 1;
        battle_game_frame(a);
        run_ambience(a);
        music_requests(a);
        if (!frozen && step_run(a, frozen)) {
            ended = i;
            break;
        }
        b->frame_fraction = 0;
        if (!frozen && b->running) pose(a);
        step_camera(a, 1);
        tutorial_hold(a);
        if (tutorial_wait(a)) break;
    }
    d.ticks_run = ran;
    if (planned > 0) d.clock_moving = b->beat.tick != start_tick && !end_prompt_open(a);
    if (waiting || tutorial_wait(a)) d.clock_moving = 0;

    float fraction = interpolate && d.clock_moving ? tarn_platform_game_fraction() : 0.0f;
    b->frame_fraction = fraction;
    a->scene.frame_frac = fraction;
    if (!frozen && interpolate && b->running) pose(a);
    if (fraction > 0 && a->setup.battle) tarn_stage_world_at(&a->setup, b->beat.tick + (double)fraction);

    if (viewing && dview_leaving(a)) {
        dview_leave(a);
        return 1;
    }
    if (viewing)
        dview_place_camera(a);
    else if (!b->dview)
        prompts(a, ended >= 0 ? planned - ended : 0);
    b->autoplay = a->autoplay_on ? a->autoplay_level : 0;
    if (m->held && b->beat.tick >= (uint32_t)b->intro_fit) {
        tarn_platform_set_music(p, a->music_player);
        m->held = 0;
    }

    if (console_look(a) &&
        !tarn_console_look_draws(rate, tarn_settings_render_hz(a->settings), a->frame_counter, d.clock_moving,
                                 b->beat.tick) &&
        a->picture_drawn && !a->headless && !shot && !end_prompt_open(a))
        return 0;
    a->picture_drawn = 1;
    if (a->gfx) battle_picture(a, frozen, held);
    return 1;
}

void tarn_round_view_read(const tarn_setup *setup, const tarn_battle *b, tarn_host_round_view *v) {
    if (!v) return;
    const tarn_app *a = tarn_app_get();
    v->stage_tier = (int32_t)tarn_round_services_get()->stage_tier;
    if (setup) {
        memcpy(v->camera, setup->cam_placed, sizeof v->camera);
        memcpy(v->dancers, a->scene.dancer_pos, sizeof v->dancers);
        const tarn_stage_def *st = b && b->stage >= 0 ? tarn_content_stage(b->stage) : nullptr;
        v->small = st && st->world_div > 1;
    }
    if (!b) return;
    for (int s = 0; s < 2; s++) {
        v->roster[s] = b->ladder.dancers[s];
        v->ids[s] = b->ladder.dancers[s];
        v->scores[s] = b->ctx.score[s];
    }
    // Each side's costume as the staging loaded it (the costume override or the battle's own).
    for (int s = 0; s < 2; s++) v->costume_b[s] = setup && setup->costume_b[s] ? 1 : 0;
    v->tick = (int32_t)b->beat.tick;
    v->beat = (int32_t)b->beat.beat;
    bool on_beat = tarn_beat_sub_tick(&b->beat) == 0;
    v->gate = (on_beat ? 1 : 0) | (b->beat.confirm ? 2 : 0) | ((b->stream.owner_copy & 3) << 2) |
              (on_beat && tarn_beat_in_bar(&b->beat) == 0 ? 16 : 0) | (on_beat && b->stream.changed ? 32 : 0) |
              (b->stream.ended ? 64 : 0);
    v->human = b->human_side & 1;
    v->practice = b->practice;
    v->section = tarn_chart_stream_section(&b->stream, b->song) + 1;
    const char *name = tarn_chart_section_name(b->song, v->section - 1);
    snprintf(v->section_name, sizeof v->section_name, "%s", name ? name : "");
    v->section_beat = tarn_chart_stream_section_beat(&b->stream, b->song);
}
