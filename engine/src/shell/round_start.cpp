// The start of a round. round_load_begin opens the loading page and starts the round loader's
// thread; the loading frame polls the loader (never waits on it), joins it once it is done and
// builds the round on the main thread; only then does the round's music start, so the song and
// the battle clock begin together.
#include "shell/round_start.h"

#include "shell/app.h"
#include "shell/battle_sound.h"
#include "shell/front_end.h"
#include "shell/option_flow.h"
#include "battle/loading_page.h"
#include "battle/practice.h"
#include "shell/renderer.h"
#include "shell/round_services.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "shell/tutorial_shell.h"
#include "format/music.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "game/chart.h"
#include "game/exe.h"
#include "game/pause.h"
#include "game/ladder.h"
#include "game/roster.h"
#include "gfx/gfx.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "script/content.h"
#include "script/pages.h"
#include "util/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

uint8_t round_pending = 0;
int32_t round_actors = -1;
uint8_t round_dview = 0;
tarn_sfx *page_sfx = nullptr;
tarn_sound_bank page_voices[4];
int page_voice_count = 0;
tarn_loading_page loading_page;
tarn_round_loader round_loader;
uint8_t round_stood = 0;  // a round of the run has been built

const char *code_of(int id) {
    const tarn_roster *r = tarn_roster_codes_store();
    return id >= 0 && id < 64 ? r->codes[id] : "";
}

void free_page_sound() {
    if (page_sfx) tarn_sfx_destroy(page_sfx);
    page_sfx = nullptr;
    for (int i = 0; i < page_voice_count; i++) tarn_sound_bank_free(&page_voices[i]);
    page_voice_count = 0;
}

// The page's announcer and the two dancers' name voices: the announcer bank with id -1, up to two
// voice banks of each dancer with ids 0 and 1.
void make_page_sound(tarn_app *a, const char sheets[2][TARN_SETUP_FILE], const int32_t ids[2]) {
    tarn_sound_bank *banks[5];
    int32_t bank_ids[5];
    int n = 0;
    if (tarn_sound_bank *announcer = tarn_setup_load_announcer(&a->setup)) {
        banks[n] = announcer;
        bank_ids[n++] = -1;
    }
    for (int side = 0; side < 2; side++) {
        int got = tarn_setup_load_voices(&a->setup, ids[side], sheets[side], &page_voices[page_voice_count], 2);
        for (int i = 0; i < got; i++) {
            banks[n] = &page_voices[page_voice_count++];
            bank_ids[n++] = side;
        }
    }
    if (n == 0) return;
    page_sfx = tarn_sfx_create_banks(banks, bank_ids, n);
    tarn_player_setup(page_sfx, &a->platform, a->fight.stage);
}

// The round's sound player is the cue sink's battle player from the moment the round stands.
void wire_round_player(tarn_app *a) {
    tarn_cue_players *players = tarn_cue_players_get();
    players->battle = a->setup.sfx;
    tarn_player_setup(players->battle, &a->platform, a->fight.stage);
    a->setup.voice = voice_ctl;
    a->setup.voice_platform = &a->platform;
    a->setup.voice_user = &a->platform;
}

// The staging frees the round's sound player when it loads a round again, and the scripts' init
// hooks play cues while it loads: the cue sink must not hold the old player from then on (a cue
// goes to the front end's player until the new round stands).
void unwire_round_player() { tarn_cue_players_get()->battle = nullptr; }

// A round that cannot be built: every round and mode state goes, and the front end comes back
// with a notice naming what was missing.
void build_failed(tarn_app *a) {
    free_page_sound();
    tarn_loading_page_close(&loading_page, a->gfx);
    round_pending = 0;
    round_dview = 0;
    a->view.active = 0;
    tarn_round_services_get()->round_line = 0;
    a->attract_demo = 0;
    a->versus_prompt = a->free_prompt = 0;
    a->practice_state = 0;
    a->run.state = TARN_RUN_ROUND_OVER;
    a->scene.dancer_count = 0;
    if (a->music_player) tarn_music_stop(a->music_player);
    a->round_song = -1;
    tarn_platform_stop_voices(&a->platform);
    tarn_fe_init(&a->fe, a->current_slot ? &a->current_slot->records : nullptr, 1);
    tarn_fe_open_menu(&a->fe);
    char line1[160], line2[160];
    // The notice names the stage only when the stage is what is missing (the debug stage could not
    // stand in for it); a dancer that does not load gives the general notice.
    const char *stage = nullptr;
    if (!a->setup.stage_loaded) stage = a->setup.no_stage ? a->setup.banner : tarn_stage_code(a->setup.stage_index);
    tarn_loading_page_fail_notice(stage && stage[0] ? stage : nullptr, line1, line2, sizeof line1);
    notice_set_text(a, line1, line2, "");
    a->front_end_on = 1;
    // A --battle run is the battle it names: when that never stood, the run ends and fails.
    if (a->battle && !round_stood) {
        tarn_log_at(TARN_LOG_ERROR, "cannot load the first round: %s\n", a->setup.banner);
        a->battle_failed = 1;
        a->platform.quit = 1;
    }
}

void build_round(tarn_app *a) {
    tarn_round_loader_join(&round_loader);
    uint64_t t0 = tarn_platform_micros();
    unwire_round_player();
    if (!tarn_setup_load_round(&a->setup, &a->fight)) {
        tarn_log_at(TARN_LOG_ERROR, "cannot load the round: %s\n", a->setup.banner);
        build_failed(a);
        return;
    }
    wire_round_player(a);
    free_page_sound();
    if (a->battle && !round_stood) print_round(&a->fight);
    round_stood = 1;
    if (tarn_timing_log_on())
        tarn_log_at(TARN_LOG_INFO, "timing: the round's reads took %.1f ms (on the loader's thread), its build %.1f ms\n",
                    round_loader.elapsed_us / 1000.0, (tarn_platform_micros() - t0) / 1000.0);
    tarn_round_services &s = *tarn_round_services_get();
    const tarn_battle *b = &a->fight;
    if (s.round_line)
        printf("round %d: stage %s, %s vs %s%s\n", b->ladder.round + 1, tarn_stage_code(b->stage),
               code_of(b->ladder.dancers[0]), code_of(b->ladder.dancers[1]), a->setup.variant == 'B' ? " (costume B)" : "");
    if (round_actors >= 0 && round_actors < a->scene.dancer_count) a->scene.dancer_count = round_actors;
    if (round_dview) tarn_dview_start(&a->view, &a->fight, &a->setup);
    round_dview = 0;
    s.round_line = 0;
    round_pending = 0;
}

}  // namespace

tarn_loading_page *tarn_round_page(void) { return &loading_page; }

void print_round(const tarn_battle *b) {
    if (!b) return;
    printf("stage %s: id %d, tempo %.1f BPM, %d bars; %s vs %s\n", tarn_stage_code(b->stage), b->stage,
           tarn_chart_bpm(b->stage), tarn_chart_bars(b->stage), code_of(b->ladder.dancers[0]),
           code_of(b->ladder.dancers[1]));
    fflush(stdout);
}

int tarn_round_loading(void) { return loading_page.open || round_pending ? 1 : 0; }

void round_load_begin(tarn_assets *assets, tarn_gfx *gfx, tarn_music *music, int song, int round_cursor,
                      int announce) {
    tarn_app *a = tarn_app_get();
    // The front end's screen art makes room for the round; its first frame afterwards loads it
    // again.
    tarn_fe_art_release_screens(&a->fe_art, gfx);
    // Something shows at once while the loader starts.
    if (gfx) {
        tarn_gfx_begin(gfx, 0);
        end_frame(gfx);
        if (!a->headless) present_frame(a, &a->platform, gfx);
    }
    const tarn_battle *b = &a->fight;
    char files[TARN_LOADER_NAMES][TARN_SETUP_FILE] = {};
    char sheets[2][TARN_SETUP_FILE] = {};
    int32_t ids[2] = {b->ladder.dancers[0], b->ladder.dancers[1]};
    int count = tarn_setup_round_files(&a->setup, b, files, TARN_LOADER_NAMES, ids, sheets);
    free_page_sound();
    int art = tarn_loading_page_open(&loading_page, assets, gfx, sheets[0], sheets[1], (uint32_t)ids[0],
                                     (uint32_t)ids[1], round_cursor);
    if (announce) {
        if (!art) tarn_loading_page_template(&loading_page, 1);
        make_page_sound(a, sheets, ids);
    } else if (art) {
        tarn_loading_page_close(&loading_page, gfx);
        tarn_loading_page_open_plain(&loading_page);
    } else {
        tarn_loading_page_template(&loading_page, 0);
    }
    // A stage that plays a music file of its own has no disc song to prepare: its song channel names
    // a song the round never plays.
    if (song < 0 && tarn_stage_own_music(b->stage, nullptr))
        song = -1;
    else if (song < 0)
        song = tarn_chart_alt_music_channel(b->stage, tarn_battle_alt_song());
    const char *names[TARN_LOADER_NAMES];
    if (count < 0) count = 0;
    if (count > TARN_LOADER_NAMES) count = TARN_LOADER_NAMES;
    for (int i = 0; i < count; i++) names[i] = files[i];
    tarn_round_loader_start(&round_loader, assets, music, song >= 0 && song < 40 ? song : -1, names, count);
    tarn_gfx_load_begin(gfx);
    round_pending = 1;
    round_actors = -1;
    round_dview = 0;
}

int round_load_now(tarn_app *a) {
    // The Vulkan back end's pipelines are warmed before the round is built (nothing without it).
    tarn_gfx_load_begin(a->gfx);
    tarn_gfx_load_wait(a->gfx);
    unwire_round_player();
    if (!tarn_setup_load_round(&a->setup, &a->fight)) return 0;
    wire_round_player(a);
    round_stood = 1;
    round_pending = 0;
    return 1;
}

void round_load_dview(void) {
    round_dview = 1;
    round_actors = 1;
}

void practice_begin(tarn_gfx *gfx, tarn_assets *assets, uint32_t seed, int dancer, int level, int costume,
                    tarn_music *music, int song, int reuse) {
    tarn_app *a = tarn_app_get();
    tarn_platform_stop_voices(&a->platform);
    tarn_battle_free(&a->fight);
    tarn_battle_start_practice(&a->fight, assets, seed, dancer, level);
    tarn_battle_set_human_costume(&a->fight, costume);
    if (!reuse) {
        round_load_begin(assets, gfx, music, song, -1, 0);
        round_actors = 1;
        return;
    }
    unwire_round_player();
    tarn_setup_reset_round(&a->setup, &a->fight);
    wire_round_player(a);
    start_round_music(music, song, a->fight.stage, &a->round_song);
}

namespace {

// The staged round begins again with the battle's restart of the caller's choice.
void restart_with(tarn_music *music, int song, void (*restart)(tarn_battle *)) {
    tarn_app *a = tarn_app_get();
    tarn_platform *p = &a->platform;
    tarn_platform_stop_voices(p);
    tarn_platform_stop_slot(p, 21);
    tarn_platform_stop_slot(p, 22);
    uint64_t t0 = tarn_platform_micros();
    restart(&a->fight);
    unwire_round_player();
    tarn_setup_reset_round(&a->setup, &a->fight);
    if (tarn_timing_log_on())
        tarn_log_at(TARN_LOG_INFO, "timing: the round's reset took %.2f ms\n", (tarn_platform_micros() - t0) / 1000.0);
    wire_round_player(a);
    start_round_music(music, song, a->fight.stage, &a->round_song);
}

}  // namespace

void restart_round(tarn_music *music, int song) { restart_with(music, song, tarn_battle_restart); }

void restart_tutorial_duel(tarn_music *music, int song) { restart_with(music, song, tarn_battle_tutorial_duel); }

void start_tutorial(tarn_app *a) {
    if (!a) return;
    int dancer = tarn_fe_dancer(&a->fe), partner = a->fe.dancer1;
    a->seed += 7;
    tarn_battle *b = &a->fight;
    tarn_battle_free(b);
    tarn_battle_start_tutorial(b, a->assets, a->seed, dancer, partner);
    int costume = a->fe.costume;
    tarn_battle_set_human_costume(b, costume);
    printf("tutorial: stage %s, %s with %s\n", tarn_stage_code(b->stage), code_of(b->ladder.dancers[0]),
           code_of(b->ladder.dancers[1]));
    round_load_begin(a->assets, a->gfx, a->music_player, a->music, -1, 0);
    round_actors = 1;
    a->tutorial.open = 0;
    tutorial_request_solo(1);
    a->round_reported = 0;
    a->free_prompt = 1;
    a->front_end_on = 0;
}

void loading_frame(tarn_app *a, int ticks) {
    tarn_gfx_begin(a->gfx, 0);
    tarn_gfx_flat_begin(a->gfx);
    tarn_loading_page_draw(&loading_page, a->gfx, nullptr);
    end_frame(a->gfx);
    tarn_loading_page_draw_text(&loading_page, a->gfx);
    tarn_sfx *player = page_sfx ? page_sfx : tarn_cue_players_get()->battle;
    tarn_loading_page_step(&loading_page, ticks > 0 ? ticks : 0, player,
                           tarn_platform_slot_playing(&a->platform, TARN_LOADING_SLOT));
    bool done = tarn_loading_page_done(&loading_page) != 0;
    if (done && round_pending && tarn_round_loader_done(&round_loader) && tarn_gfx_load_done(a->gfx)) {
        build_round(a);
        if (a->front_end_on) return;
    }
    if (done && !round_pending) {
        tarn_loading_page_close(&loading_page, a->gfx);
        start_round_music(a->music_player, a->music, a->fight.stage, &a->round_song);
        if (tutorial_solo_requested()) tutorial_solo(a);
    }
}

void init_words(tarn_app *a) {
    tarn_exe exe{};
    const tarn_exe *view = a->assets && tarn_exe_open(&exe, a->assets) ? &exe : nullptr;
    tarn_pause_init(&a->pause, view);
    tarn_pause_init_view(&a->view_pause, view);
    tarn_pause_init_prompt(&a->free_window, view);
    tarn_pause_init_tutorial(&a->tutorial_window, view);
    tarn_pause_init_versus(&a->versus_window, view);
    tarn_pause_init_loss(&a->loss_window, view);
    tarn_pause_init_ask(&a->ask[0], view);
    tarn_pause_init_ask(&a->ask[1], view);
    tarn_pause_init_end(&a->end_window[0], view, 0);
    tarn_pause_init_end(&a->end_window[1], view, 1);
    a->end_prompt = a->end_window[0];
    tarn_practice_screen_init(&a->practice_screen, view);
}

int story_places(const tarn_data *data, double values[64], double *spread, double *custom_weight) {
    for (int id = 0; id < 64; id++) {
        int count = 0, sum = 0;
        for (int l = 0; data && l < 4; l++)
            for (int i = 0; i < data->ladder_len[l] && i < 12; i++)
                if (data->ladder_rows[l][i] == id) {
                    count++;
                    sum += i + 1;
                }
        values[id] = count ? (double)sum / count : 6.0;
    }
    *spread = 3;
    *custom_weight = 3;
    return tarn_script_story_order(values, spread, custom_weight);
}

namespace {

// The dancer at place p (1-based) of the player's ladder, or of ladder 0 when the player's has no
// places; -1 when that ladder is shorter.
int ladder_place(const tarn_battle *b, int p) {
    const tarn_data &d = b->data;
    int order = b->ladder.order < 4 ? b->ladder.order : 0;
    if (d.ladder_len[order] == 0) order = 0;
    if (p < 1 || p > 12 || p > d.ladder_len[order]) return -1;
    return d.ladder_rows[order][p - 1];
}

}  // namespace

int serve_battle_request(tarn_app *a) {
    tarn_console &c = a->dev_console;
    if (!c.battle_on) return 0;
    c.battle_on = 0;
    // Whatever stands in the way goes: the freeze and its overlay, the console, the prompts.
    a->steps.frozen = a->steps.refreeze = 0;
    a->steps.step_count = 0;
    a->overlay_hidden = 0;
    c.open = 0;
    tarn_platform_set_audio_paused(&a->platform, 0);
    // Every window and screen over the game closes, so that none of them hides under the round
    // and takes its presses.
    a->pause.open = a->ask[0].open = a->ask[1].open = a->end_prompt.open = 0;
    a->view_pause.open = a->loss_window.open = 0;
    a->free_window.open = a->tutorial_window.open = a->versus_window.open = 0;
    if (a->saves.open) {
        a->saves.open = 0;
        tarn_slots_autosave(a->slots);
        take_current_slot(a);
    }
    a->manual.open = 0;
    page_abandon_app(a);
    tarn_calibrate_close(&a->calibrate);
    a->view.active = 0;
    a->setup.dview = a->fight.dview = 0;
    a->flow.credits_on = 0;
    a->versus_prompt = a->free_prompt = a->practice_state = 0;
    a->attract_demo = a->flow.attract_on = 0;
    tarn_platform_stop_voices(&a->platform);
    int count = tarn_roster_codes_store()->count;
    int dancer = c.battle_p1 >= 0 ? (c.battle_p1 < count ? c.battle_p1 : 0)
                                  : (a->p1_id >= 0 && a->p1_id < count ? a->p1_id : 0);
    a->p1_id = dancer;
    int difficulty = tarn_settings_difficulty(a->settings);
    a->seed += 7;
    tarn_battle *b = &a->fight;
    int stage = c.battle_stage_id, opponent = c.battle_p2;
    bool single = c.battle_single || opponent >= 0;
    // A first start loads the rules, whose ladder names the dancer at a place of the run: that
    // dancer's stage, and the opponent of a single battle that names none.
    tarn_battle_start(b, a->assets, a->seed, dancer, difficulty, -1);
    if (c.battle_stage_index > 0 && b->loaded) {
        int place = ladder_place(b, c.battle_stage_index);
        if (place >= 0) {
            b->ladder.dancers[1 - (b->human_side & 1)] = place;
            if (stage < 0) stage = tarn_dancer_stage(place);
            if (single && opponent < 0) opponent = place;
        }
    }
    const char *suffix = "";
    if (c.battle_tutorial) {
        int other = opponent >= 0 ? opponent : (dancer + 1) % 10;
        tarn_battle_start_tutorial(b, a->assets, a->seed, dancer, other);
        tarn_battle_set_human_costume(b, 0);
        a->free_prompt = 1;
        a->tutorial.open = 0;
        tutorial_request_solo(1);
    } else if (single) {
        if (opponent < 0) opponent = stage >= 0 && tarn_stage_dancer(stage) >= 0 ? tarn_stage_dancer(stage)
                                                                             : b->ladder.dancers[1];
        tarn_battle_start_free(b, a->assets, a->seed, dancer, opponent, difficulty);
        if (stage >= 0 && stage != b->stage) tarn_battle_set_stage(b, stage);
        tarn_battle_set_ai_level(b, tarn_ladder_story_level(&b->data, difficulty, b->stage, 45000));
        a->free_prompt = 1;
        suffix = " (single)";
    } else {
        tarn_battle_start(b, a->assets, a->seed, dancer, difficulty, stage);
        int other = b->ladder.dancers[1 - (b->human_side & 1)];
        if (b->loaded && tarn_ladder_seek(&b->ladder, &b->data, other, 45000) >= 0)
            tarn_battle_set_ai_level(b, b->ladder.cpu_level);
        tarn_battle_set_human_costume(b, 0);
        tarn_run_start(&a->run, dancer, difficulty, a->current_slot ? &a->current_slot->records : nullptr);
        tarn_run_set_hook(&a->run, run_ended, nullptr);
    }
    printf("console: battle %s, %s vs %s%s\n", tarn_stage_code(b->stage), code_of(b->ladder.dancers[0]),
           code_of(b->ladder.dancers[1]), suffix);
    int announce = c.battle_announcer >= 0 ? c.battle_announcer : tarn_settings_announce(a->settings);
    round_load_begin(a->assets, a->gfx, a->music_player, a->music, *suffix ? -1 : b->ladder.round, announce);
    if (c.battle_tutorial) round_actors = 1;
    a->round_reported = 0;
    if (a->current_slot) {
        a->current_slot->last_dancer = dancer;
        a->current_slot->last_stage = b->stage;
    }
    a->front_end_on = 0;
    return 1;
}
