// The option pages in the running program (see option_flow.h). The page's requests are the screen
// flow's to serve: the page itself never reaches the sound, the music or another screen.
#include "shell/option_flow.h"
#include "shell/calibrate_flow.h"

#include "shell/app.h"
#include "shell/battle_sound.h"
#include "battle/calibrate.h"
#include "frontend/option_page.h"
#include "frontend/page_values.h"
#include "frontend/slots.h"
#include "settings/settings.h"
#include "format/music.h"
#include "format/sfx.h"
#include "game/cues.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "util/core.h"

#include <cstring>

namespace {

uint64_t g_clock_ms;  // the platform's milliseconds at the last clock step, 0 before the first

bool system_page(const char *name) { return strcmp(name, "system") == 0 || strcmp(name, "controls") == 0; }

// The round's sound player, else the front end's (the announcer bank): the two players of the cue
// sink.
tarn_sfx *sound_player() {
    tarn_cue_players *players = tarn_cue_players_get();
    return players->battle ? players->battle : players->front;
}

// The test song: the sound test's entry i plays the disc's song i, its alternative 16 songs on.
void play_test_song(tarn_app *a) {
    if (!a->music_player) return;
    int song = tarn_page_value_get(nullptr, "test_song", 0);
    if (tarn_settings_alt_song(a->settings)) song += 16;
    if (!tarn_music_play(a->music_player, song)) {
        tarn_log_at(TARN_LOG_WARN, "options: song %d does not play\n", song);
        return;
    }
    tarn_platform_set_music(&a->platform, a->music_player);
    a->round_song = song;
}

// The test sound through the cue sink; the page is told how long its clip lasts, so that a back
// press first stops it.
void play_test_sfx(tarn_app *a) {
    const int id = tarn_page_value_get(nullptr, "test_sfx", 0);
    tarn_cue cue{-1, id, -1, 0, 0, 0};
    tarn_cue_play(&cue);
    int32_t ms = 500;
    uint32_t frames = 0, rate = 0;
    int volume = 0;
    if (tarn_sfx *player = sound_player()) {
        int16_t *clip = tarn_sfx_cue_clip(player, id, &frames, &rate, &volume);
        if (clip && rate > 0) ms = (int32_t)((uint64_t)frames * 1000 / rate);
        tarn_free(clip);
    }
    a->page.sound_ms = ms;
}

}  // namespace

int page_open_app(tarn_app *a, const char *name) {
    if (!a || !name) return 0;
    tarn_mods *mods = nullptr;
    tarn_records *records = nullptr;
    if (!system_page(name)) {
        if (!a->current_slot && a->slots && tarn_slots_select(a->slots, 0)) {
            a->current_slot = tarn_slots_current(a->slots);
            if (a->current_slot) {
                a->current_slot->used = 1;
                tarn_battle_set_records(&a->current_slot->records);
                tarn_page_values_set_rebind(&a->current_slot->rebind);
                tarn_page_values_set_input(&a->current_slot->input_map);
            }
        }
        if (!a->current_slot) {
            tarn_log_at(TARN_LOG_WARN, "options: the page %s needs a save slot\n", name);
            return 0;
        }
    }
    if (a->current_slot) {
        mods = &a->current_slot->mods;
        records = &a->current_slot->records;
    }
    return tarn_option_page_open(&a->page, name, mods, records);
}

int page_turn(tarn_app *a) {
    if (!a || !a->page.open) return 0;
    tarn_option_page &page = a->page;
    page.sound = 0;
    if (tarn_option_page_input(&page, a->input.p1_pressed, a->platform.keys_pressed, TARN_KEY_COUNT))
        a->input.p1_pressed = a->input.p1_held = 0;
    const int cue = page.sound;
    page.sound = 0;
    const int request = page.request;
    page.request = TARN_PAGE_REQ_NONE;
    page_request(a, request);
    if (page.save_needed) {
        page.save_needed = 0;
        tarn_battle_set_mods(a->current_slot ? &a->current_slot->mods : nullptr);
        if (a->slots) tarn_slots_autosave(a->slots);
    }
    return cue;
}

void page_request(tarn_app *a, int request) {
    switch (request) {
    case TARN_PAGE_REQ_CALIBRATE: calibrate_open_app(a); break;
    case TARN_PAGE_REQ_PLAY_SONG: play_test_song(a); break;
    case TARN_PAGE_REQ_STOP_SONG:
        if (a->music_player) tarn_music_stop(a->music_player);
        a->round_song = -1;
        break;
    case TARN_PAGE_REQ_PLAY_SFX: play_test_sfx(a); break;
    case TARN_PAGE_REQ_STOP_ALL: tarn_platform_stop_voices(&a->platform); break;
    case TARN_PAGE_REQ_TOUCH_LAYOUT: a->touch_edit_request = 1; break;
    case TARN_PAGE_REQ_IMPORT: a->import_request = 1; break;
    case TARN_PAGE_REQ_CHANGE_DISC: a->dev_console.change_disc = 1; break;
    default: break;
    }
}

void page_clock(tarn_app *a) {
    const uint64_t now = tarn_platform_ticks();
    const uint64_t ms = g_clock_ms ? now - g_clock_ms : 0;
    g_clock_ms = now;
    if (a && a->page.open) tarn_option_page_tick(&a->page, ms > 100 ? 100 : (int)ms);
}

void page_draw_app(tarn_app *a) {
    if (!a || !a->page.open || a->calibrate.open) return;
    tarn_option_page_draw_art(&a->page, a->gfx, &a->fe_art, (int)a->ui_ticks);
    tarn_option_page_draw(&a->page, a->gfx);
}

void page_abandon_app(tarn_app *a) {
    if (a && a->page.open) tarn_option_page_abandon(&a->page);
}
