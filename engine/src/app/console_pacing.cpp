// The console's requests served between frames. The battle request starts its round at once
// through the staging's round load; the round loader's thread takes its place once the battle
// frame driver owns the round's start.
#include "app/console_pacing.h"

#include "app/app.h"
#include "app/console_edit.h"
#include "app/debug_layer.h"
#include "app/round_setup.h"
#include "app/settings.h"
#include "app/slots.h"
#include "game/ladder.h"
#include "game/roster.h"
#include "platform/audio.h"
#include "platform/debugd.h"
#include "platform/platform.h"
#include "script/chunk_run.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/host.h"
#include "script/mod_pack.h"
#include "script/mods.h"
#include "script/play_key.h"
#include "util/core.h"

#include <cstdio>
#include <cstring>

namespace {

// Carries out the requests that console commands leave in the console record, in the fixed order
// set by pace_console. The context is refreshed first, so a socket command reads this turn's
// state; then come freeze and step, battle start, mod install, content reload and forced end. The
// order matters because start_battle leaves the front end: a mod installed in the same turn waits
// for its reload.
const char *code_of(int id) {
    const tarn_roster *r = tarn_roster_codes_store();
    return id >= 0 && id < 64 && r ? r->codes[id] : "";
}

// Counts codes up to the first empty one, so the codes must stand without gaps; a missing store
// counts as 0.
int roster_count() {
    const tarn_roster *r = tarn_roster_codes_store();
    int n = 0;
    while (r && n < 64 && r->codes[n][0]) n++;
    return n;
}

// What the commands read of the game this turn.
void refresh_context(tarn_app *a) {
    tarn_console &c = a->dev_console;
    c.battle = &a->fight;
    c.in_battle = !a->front_end_on && a->fight.running;
    c.stage_tier = a->scene.tier;
    // Set again each turn because reload_content can point a->settings at another slot's settings.
    c.settings = a->settings;
    c.lua = tarn_host_state();
}

// The dancer at ladder place p (1-based) of the player's ladder, or of ladder 0 when the player's
// has no places; -1 when the ladder is shorter.
int ladder_place(const tarn_battle *b, int p) {
    const tarn_data &d = b->data;
    int order = b->ladder.order < 4 ? b->ladder.order : 0;
    // An empty ladder falls back to ladder 0 before the range check, so p is measured against the
    // ladder that is read.
    if (d.ladder_len[order] == 0) order = 0;
    if (p < 1 || p > d.ladder_len[order] || p > 12) return -1;
    return d.ladder_rows[order][p - 1];
}

void start_battle(tarn_app *a) {
    tarn_console &c = a->dev_console;
    c.battle_on = 0;
    // Clears freeze, steps and refreeze together, or the new round could inherit a halt from the
    // last one.
    a->steps.frozen = 0;
    a->steps.step_count = 0;
    a->steps.refreeze = 0;
    a->overlay_hidden = 0;
    c.open = 0;
    if (!a->headless) {
        tarn_platform_set_audio_paused(&a->platform, 0);
        tarn_platform_stop_voices(&a->platform);
    }
    int count = roster_count();
    // A negative request means the player's current dancer; an id outside the roster becomes 0 in
    // either case.
    int dancer = c.battle_p1;
    if (dancer >= 0)
        dancer = dancer < count ? dancer : 0;
    else
        dancer = a->p1_id >= 0 && a->p1_id < count ? a->p1_id : 0;
    int difficulty = a->settings ? tarn_settings_difficulty(a->settings) : 1;
    // The count rises before it is used, so each battle gets its own seed: a count of 0 gives 8,
    // then 9.
    uint32_t seed = ++a->battle_count + 7;
    tarn_battle *b = &a->fight;
    int stage = c.battle_stage_id, opponent = c.battle_p2;
    // Naming an opponent makes the battle a single one even without the single flag.
    int single = c.battle_single || opponent >= 0;
    // This start comes first because the ladder lookup and the opponent choice read b's data,
    // ladder and human side. Each branch below then starts the battle again with the same seed.
    tarn_battle_start(b, a->assets, seed, dancer, difficulty, -1);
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
        // The default tutorial partner is the next of ten dancers, wrapping round: dancer 9 meets
        // 0.
        int other = opponent >= 0 ? opponent : (dancer + 1) % 10;
        tarn_battle_start_tutorial(b, a->assets, seed, dancer, other);
    } else if (single) {
        // Reached only when neither the request nor a ladder place gave an opponent; the stage's
        // own dancer comes next, then the ladder's.
        if (opponent < 0) {
            int own = stage >= 0 ? tarn_stage_dancer(stage) : -1;
            opponent = own >= 0 ? own : b->ladder.dancers[1 - (b->human_side & 1)];
        }
        tarn_battle_start_free(b, a->assets, seed, dancer, opponent, difficulty);
        if (stage >= 0 && stage != b->stage) tarn_battle_set_stage(b, stage);
        // Must follow the stage change, since the level is looked up from b->stage.
        tarn_battle_set_ai_level(b, tarn_ladder_story_level(&b->data, difficulty, b->stage, 45000));
        suffix = " (single)";
    } else {
        tarn_battle_start(b, a->assets, seed, dancer, difficulty, stage);
        int other = b->ladder.dancers[1 - (b->human_side & 1)];
        if (b->loaded && tarn_ladder_seek(&b->ladder, &b->data, other, 45000) >= 0)
            tarn_battle_set_ai_level(b, b->ladder.cpu_level);
        tarn_battle_set_human_costume(b, 0);
    }
    int h = b->human_side & 1;
    printf("console: battle %s, %s vs %s%s\n", tarn_stage_code(b->stage), code_of(b->ladder.dancers[h]),
           code_of(b->ladder.dancers[1 - h]), suffix);
    // Flushed so that a program reading the output through a pipe gets the line at once.
    fflush(stdout);
    if (!tarn_setup_load_round(&a->setup, b))
        tarn_log_at(TARN_LOG_ERROR, "console: the round did not load: %s\n", a->setup.banner);
    a->p1_id = dancer;
    a->front_end_on = 0;
}

// A mod named by path goes into the mods root; the content loads it back on the title or a menu.
void install_mod(tarn_app *a) {
    tarn_console &c = a->dev_console;
    char name[128] = "", error[400] = "";
    if (tarn_mod_install(c.mod_path, tarn_modfiles_root(), name, sizeof name, error, sizeof error)) {
        tarn_log_at(TARN_LOG_INFO, "mods: installed %s into %s\n", name, tarn_modfiles_root());
        c.mods_changed = 1;
        notice_set(a, "MOD INSTALLED", name, a->front_end_on ? "" : "IT LOADS AFTER THIS ROUND");
    } else {
        tarn_log_at(TARN_LOG_ERROR, "mods: %s\n", error);
        notice_set(a, "NOT INSTALLED", "THE FILE IS NOT A MOD", "(A FOLDER OR A .ZIP WITH A MOD.BDAT)");
    }
    // Cleared after a failure too, or pace_console would try the same path again every turn.
    c.mod_path[0] = 0;
}

void reload_content(tarn_app *a) {
    // Cleared before the load, so a failed reload is reported once and not repeated every turn.
    a->dev_console.mods_changed = 0;
    tarn_modfiles_reset();
    if (!tarn_content_reload(a->assets)) tarn_log_at(TARN_LOG_ERROR, "mods: the content did not load again\n");
    tarn_modfiles_install();
    uint64_t key = tarn_play_key();
    // With an unchanged play key the slots stay as they are; only different content moves on to
    // the switch below.
    if (!a->slots || key == a->slots->content_key) return;
    // Saves while the slots still belong to the old content; after tarn_slots_set_content it would
    // be too late.
    tarn_slots_autosave(a->slots);
    tarn_slots_set_content(a->slots, key);
    if (!tarn_slots_current(a->slots)) tarn_slots_select(a->slots, 0);
    // Both are read again after the switch, so the app doesn't keep the old content's slot and
    // settings.
    a->current_slot = tarn_slots_current(a->slots);
    a->settings = tarn_slots_settings(a->slots);
    tarn_log_at(TARN_LOG_INFO, "slots: the content's own (%s)\n", key ? "modded" : "the original");
}

}  // namespace

int console_cmd(void *user, const char *line, char *reply, size_t size) {
    tarn_app *a = static_cast<tarn_app *>(user);
    if (!a) return 0;
    tarn_console_remote(&a->dev_console, line, reply, size);
    return reply ? (int)strnlen(reply, size) : 0;
}

void pace_console(tarn_app *a) {
    if (!a) return;
    tarn_console &c = a->dev_console;
    refresh_context(a);
    tarn_debugd_poll(c.lua, tarn_lua_run_chunk_reply, console_cmd, a);
    // 0 unfreezes anywhere, 1 freezes only outside the front end, and -1 asks nothing. A freeze
    // asked for on the front end is dropped, not kept for later.
    if (c.pause_request == 0 || (c.pause_request == 1 && !a->front_end_on)) {
        a->steps.frozen = (uint8_t)c.pause_request;
        if (!a->headless && !a->in_background) tarn_platform_set_audio_paused(&a->platform, c.pause_request);
        if (c.pause_request == 0) a->steps.refreeze = 0, a->steps.step_count = 0;
    }
    c.pause_request = -1;
    if (c.step_request > 0 && !a->front_end_on) {
        a->steps.frozen = 0;
        a->steps.step_count = c.step_request;
    }
    c.step_request = 0;
    if (c.battle_on) start_battle(a);
    if (c.mod_path[0]) install_mod(a);
    // mods_changed stays set until the front end is in mode 0 or 1, so a reload asked for during a
    // round waits.
    if (c.mods_changed && a->front_end_on && (a->fe.mode == 0 || a->fe.mode == 1)) reload_content(a);
    if (c.end_request && !a->front_end_on && a->fight.running) {
        // Request 2 passes 0 and the others pass 1; request 3 also sets the human player's level
        // to 6 after the end is forced.
        tarn_battle_force_end(&a->fight, c.end_request != 2);
        if (c.end_request == 3) a->fight.ctx.players[a->fight.human_side & 1].level = 6;
    }
    c.end_request = 0;
}

void console_freeze_overlay(tarn_app *a, tarn_gfx *gfx) {
    if (!a || !a->steps.frozen || a->overlay_hidden) return;
    tarn_debug_layer_draw(gfx, &a->fight, &a->scene, !a->front_end_on && a->fight.running, a->fe.mode, a->turn);
}
