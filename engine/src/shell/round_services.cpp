// The round services of each battle tick. The environment variables are read once a run; the
// input log is opened on the first tick that needs it and flushed after every tick it writes.
#include "shell/round_services.h"

#include "shell/app.h"
#include "shell/battle_sound.h"
#include "shell/round_start.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "format/music.h"
#include "format/sfx.h"
#include "game/ladder.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "model/stage_anim.h"
#include "round/stage_behaviours.h"
#include "util/core.h"

#include <cstdlib>
#include <cstring>

namespace {

// Everything not set here starts at zero. The two -1 values mean "no fade running" and "log
// variable not looked up yet", states that zero could not express because zero is a state of its
// own in both fields.
tarn_round_services g_services = [] {
    tarn_round_services s{};
    s.amb_vol = 7;
    s.amb_fade = -1;
    s.log_on = -1;
    return s;
}();

// Slot 21 carries the crowd on the first channel and slot 22 on the second. The pair goes to
// tarn_sfx_slot_volume by address and may come back changed, so both values are set afresh before
// the second slot.
void crowd_volume(tarn_platform *p, int vol) {
    int l = vol, r = 0;
    tarn_sfx_slot_volume(tarn_cue_players_get()->battle, 21, &l, &r);
    tarn_platform_set_slot_volume(p, 21, l, r);
    l = 0;
    r = vol;
    tarn_sfx_slot_volume(tarn_cue_players_get()->battle, 22, &l, &r);
    tarn_platform_set_slot_volume(p, 22, l, r);
}

void crowd_stop(tarn_platform *p) {
    tarn_platform_stop_slot(p, 21);
    tarn_platform_stop_slot(p, 22);
}

// Indexed by the battle's result, 0 to 3; step_run restarts the same round on 3.
constexpr const char *verdicts[4] = {"lost", "won", "won the last round: the run is cleared",
                                     "lost, retried (Start in the countdown)"};

constexpr const char *button_names[10] = {"up", "down", "left", "right", "cross",
                                          "circle", "square", "triangle", "start", "select"};
// Runs parallel to button_names: entry i is the pad bit of name i, so the two arrays must be
// reordered together.
constexpr uint32_t button_bits[10] = {0x10, 0x20, 0x40, 0x80, 0x100, 0x2, 0x1, 0x4, 0x8, 0x1000};

// A negative beat gives 0 instead of being cast to a huge unsigned index.
uint32_t beat_onset(const tarn_battle *b, int beat) { return beat < 0 ? 0 : tarn_beat_time(&b->beat, (uint32_t)beat); }

bool live_ladder(const tarn_battle *b) { return b->running && !b->versus && !b->free_play && !b->practice && !b->demo; }

}  // namespace

tarn_round_services *tarn_round_services_get(void) { return &g_services; }

void tarn_round_services_song_start(int song) {
    tarn_stage_fx_init(&tarn_app_get()->stage_fx, song);
    g_services.stage_tier = 0;
}

// With "1,600:2,1200:4" at tick 700 the leading 1 is replaced by 2, and the 1200 pair is not
// reached yet. Pairs apply in text order, so the last reached one in the string wins even when its
// tick is the smaller. A negative tier counts as no force in battle_game_frame.
int tarn_force_tier(const char *v, uint32_t tick) {
    if (!v || !*v) return -1;
    int tier = atoi(v);
    for (const char *c = strchr(v, ','); c; c = strchr(c + 1, ',')) {
        long at = strtol(c + 1, nullptr, 10);
        const char *colon = strchr(c + 1, ':');
        if (at >= 0 && tick >= (uint32_t)at && colon) {
            // The colon that belongs to this pair lies before the next comma.
            const char *next = strchr(c + 1, ',');
            // In "1,600,1200:4" the search from 600 finds the colon of 1200, which lies past the
            // next comma, so the 600 entry changes nothing.
            if (!next || colon < next) tier = atoi(colon + 1);
        }
    }
    return tier;
}

// The multiplication comes first, so integer division leaves levels 0 to 126 unchanged and lifts
// just 127, to 128.
int tarn_crowd_volume(int level) { return level * 128 / 127; }

void battle_game_frame(tarn_app *a) {
    tarn_round_services &s = g_services;
    tarn_battle *b = &a->fight;
    // The value is copied once into a fixed buffer, cut at 127 characters; an unset variable
    // becomes an empty string, which tarn_force_tier answers with -1.
    if (!s.tier_looked) {
        s.tier_looked = 1;
        const char *v = getenv("TARN_FORCE_TIER");
        snprintf(s.force_tier, sizeof s.force_tier, "%s", v ? v : "");
    }
    int tier = tarn_stage_tier(b->ctx.score[b->human_side & 1]);
    // Three sources in rising priority: the human side's score, the environment variable, then the
    // app's tier_override. A negative value in either of the last two leaves the tier as it stood.
    int forced = tarn_force_tier(s.force_tier, b->beat.tick);
    if (forced >= 0) tier = forced;
    if (a->tier_override >= 0) tier = a->tier_override;
    s.stage_tier = (uint32_t)tier;
    tarn_stage_fx_tick(&a->stage_fx, b->stage, tier);
    a->scene.latest_tick = (int32_t)b->beat.tick;
    a->scene.tier = tier;
    // A stage script's tarn.vram.clut_cyclers(false) leaves the palette rows to the script.
    tarn_stage_anim &anim = a->setup.stage_anim;
    // Just bit 0 is rewritten from cyclers_stopped each tick; the other bits of stopped are kept.
    anim.stopped = (uint8_t)((anim.stopped & ~1) | (a->setup.cyclers_stopped ? 1 : 0));
    // The animation runs on half the beat tick, so ticks 10 and 11 both pass 5.
    if (a->setup.stage_loaded)
        tarn_stage_anim_frame(&a->setup.stage_anim, &a->setup.stage, a->gfx, (int32_t)(b->beat.tick / 2), tier);
    if (a->setup.battle) tarn_stage_behaviours_tick(&a->setup, b, a->gfx, tier);
}

void run_ambience(tarn_app *a) {
    tarn_round_services &s = g_services;
    tarn_battle *b = &a->fight;
    tarn_platform *p = &a->platform;
    tarn_sfx *player = tarn_cue_players_get()->battle;
    // A start request resets the volume and re-arms the fade even when the conditions below keep
    // the crowd silent, and stops both slots first so that old loops do not linger.
    if (b->crowd_start) {
        b->crowd_start = 0;
        s.amb_vol = 7;
        s.amb_fade = -1;
        crowd_stop(p);
        if (player && b->running && !b->dview && !b->practice && !b->tutorial) {
            tarn_sfx_play_cue_ex(player, 12, -1, 21, 7, 0);
            tarn_sfx_play_cue_ex(player, 13, -1, 22, 0, 7);
        }
    }
    // Zero is a valid level, so -1 marks "no request"; writing it back applies each request once.
    if (b->ambience_level >= 0) {
        s.amb_vol = tarn_crowd_volume(b->ambience_level);
        crowd_volume(p, s.amb_vol);
        b->ambience_level = -1;
    }
    if (b->phase == TARN_PHASE_DONE) {
        // With fever_skip the fade is set to 25 and lowered within the same tick, so a volume of
        // 128 first drops to 128 * 24 / 25 = 122. The slots stop on the 25th tick, and amb_fade
        // then rests at 0 until the next crowd_start, which keeps this branch from running again.
        if (b->fever_skip) {
            if (s.amb_fade < 0) s.amb_fade = 25;
            if (s.amb_fade > 0) {
                s.amb_fade--;
                crowd_volume(p, s.amb_vol * s.amb_fade / 25);
                if (s.amb_fade == 0) crowd_stop(p);
            }
        } else if (s.amb_fade != 0) {
            // Reached from -1 or from a fade still running; storing 0 makes the stop happen once
            // rather than on each tick of the finished phase.
            s.amb_fade = 0;
            crowd_stop(p);
        }
    }
}

void music_requests(tarn_app *a) {
    tarn_round_services &s = g_services;
    tarn_battle *b = &a->fight;
    tarn_platform *p = &a->platform;
    tarn_round_music *m = tarn_round_music_get();
    if (b->fade_request > 0) {
        tarn_music_fade_start(&s.fade, b->fade_request & 255);
        b->fade_request = 0;
    }
    if (b->finale_song >= 0) {
        // The finale song is started against a local variable, so a->round_song is not handed over
        // as it is for a round's own song.
        int scratch = -1;
        start_round_music(a->music_player, b->finale_song, b->stage, &scratch);
        int volume = 0, alt = 0;
        tarn_stage_volumes(b->stage, &volume, &alt);
        // The new base is stored before the fade step below, which scales from it and returns to
        // it.
        m->song_base = tarn_music_request_base(volume, tarn_battle_alt_song() ? alt : 0);
        tarn_platform_set_music_volume(p, m->song_base);
        b->finale_song = -1;
    }
    if (a->music_player) {
        int out = 0;
        int r = tarn_music_fade_tick(&s.fade, m->song_base, &out);
        if (r == 1) {
            tarn_platform_set_music_volume(p, out);
        } else if (r == 2) {
            // The fade has ended: the music stops before the volume goes back to the base, so the
            // restored level is not heard on the old song, and the next song does not start
            // silent.
            tarn_music_stop(a->music_player);
            b->music_faded = 1;
            tarn_platform_set_music_volume(p, m->song_base);
        }
    }
}

void report_round(const tarn_battle *b) {
    int side = b->human_side & 1;
    // The ladder is only peeked at after a plain win of a running ladder; otherwise -1 is printed.
    int next = b->result == 1 && b->running ? tarn_ladder_peek(&b->ladder, &b->data) : -1;
    printf("round %s: score %d against %d, ladder cursor %d, next opponent %d, AI counter %d\n",
           verdicts[b->result >= 0 && b->result < 4 ? b->result : 0], b->ctx.score[side], b->ctx.score[side ^ 1],
           b->ladder.round, next, b->ladder.cpu_level);
}

// Adds to running totals, so it must run once per round; step_run ensures that with
// round_reported. A retried round (result 3) still counts as played, but not as cleared.
void tarn_slot_count_round(tarn_slot *slot, const tarn_battle *b) {
    if (!slot || !b) return;
    int side = b->human_side & 1;
    int32_t score = b->ctx.score[side];
    int32_t combo = b->ctx.players[side].combo;
    bool won = b->result != 0 && b->result != 3;
    slot->songs_played++;
    if (won) slot->songs_cleared++;
    if (score > slot->best_score) slot->best_score = score;
    slot->total_score += score;
    // Story totals need an explicit 1 or 2 on a live ladder, which is narrower than won: versus,
    // free, practice and demo battles leave them alone.
    if ((b->result == 1 || b->result == 2) && live_ladder(b)) {
        slot->story_wins++;
        slot->story_score += score;
    }
    if (combo > slot->best_combo) slot->best_combo = combo;
    // last_dancer indexes the array, so an unset or out-of-range value skips the per-dancer
    // figures while the slot totals above still count.
    if (slot->last_dancer >= 0 && slot->last_dancer < TARN_SLOT_DANCERS) {
        tarn_slot_dancer &d = slot->dancers[slot->last_dancer];
        d.played++;
        if (won) d.won++;
        if (score > d.best_score) d.best_score = score;
        if (combo > d.best_combo) d.best_combo = combo;
        d.total_score += score;
    }
}

// Reports a finished round once, holds its result back, then lets tarn_run_update decide. Only an
// answer of 1 moves on, by restarting this round or loading the next.
int step_run(tarn_app *a, int frozen) {
    tarn_round_services &s = g_services;
    tarn_battle *b = &a->fight;
    if (frozen || a->practice_state || a->versus_prompt || a->free_prompt || a->attract_demo || b->dview) return 0;
    bool done = b->phase == TARN_PHASE_DONE;
    // The flag stays set through the wait below, so the round is counted once; the count precedes
    // the autosave so that the save includes it.
    if (done && !a->round_reported) {
        a->round_reported = 1;
        report_round(b);
        tarn_slot_count_round(a->current_slot, b);
        if (a->autosave_slots) tarn_slots_autosave(a->autosave_slots);
    }
    // The first 100 finished ticks return early and the 101st reaches the run tracker. Result 3
    // and a skipped finale go through without the wait.
    if (done && b->result != 3 && !b->finale_skipped) {
        if (s.lingered < 100) {
            s.lingered++;
            return 0;
        }
    } else if (!done) {
        s.lingered = 0;
    }
    if (tarn_run_update(&a->run, b) != 1) return 0;
    a->round_reported = 0;
    s.lingered = 0;
    if (done && b->result == 3) {
        restart_round(a->music_player, a->music);
    } else {
        if (a->music_player) tarn_music_stop(a->music_player);
        a->round_song = -1;
        // build_round prints the round's line when it finds this set, then clears it.
        s.round_line = 1;
        round_load_begin(a->assets, a->gfx, a->music_player, a->music, b->ladder.round,
                         tarn_settings_announce(a->settings));
    }
    return 1;
}

void input_log(tarn_app *a) {
    tarn_round_services &s = g_services;
    if (s.log_on < 0) {
        // Set before the lookup, so a missing variable or a file that cannot be opened turns the
        // log off for the run instead of being tried again each tick.
        s.log_on = 0;
        const char *path = getenv("TARN_INPUT_LOG");
        if (path && *path) {
            s.log = fopen(path, "w");
            if (s.log) {
                s.log_on = 1;
                tarn_log_at(TARN_LOG_INFO, "input log: %s\n", path);
            }
        }
    }
    if (s.log_on != 1) return;
    const tarn_battle *b = &a->fight;
    uint64_t now = tarn_platform_micros();
    int beat = b->ctx.beat_index;
    unsigned onset = beat_onset(b, beat), prev = beat > 0 ? beat_onset(b, beat - 1) : 0;
    bool wrote = false;
    // Keeps newly pressed bits: 0x110 after 0x10 gives 0x100, logged as cross. A held button is
    // therefore logged once.
    uint32_t pad = b->pad, fresh = pad & ~s.prev_pad;
    s.prev_pad = pad;
    if (fresh) {
        double music = a->music_player ? tarn_music_position(a->music_player) : -1.0;
        fprintf(s.log, "press\tus=%llu\ttick=%u\tbeat=%d\tonset=%u\tprev=%u\tmusic=%.3f\tpress=",
                (unsigned long long)now, b->beat.tick, beat, onset, prev, music);
        bool first = true;
        for (int i = 0; i < 10; i++)
            if (fresh & button_bits[i]) {
                fprintf(s.log, "%s%s", first ? "" : ",", button_names[i]);
                first = false;
            }
        // Says yes when a fresh button is in latched[0] but absent from held[0].
        bool latched = (fresh & a->latched[0] & ~a->held[0]) != 0;
        // The comparison with now keeps the unsigned subtraction from wrapping; without a usable
        // latch time the wait is 0.
        unsigned long long wait = a->latch_us && a->latched[0] && now > a->latch_us ? now - a->latch_us : 0;
        fprintf(s.log, "\tlatched=%s\twait_us=%llu\n", latched ? "yes" : "no", wait);
        wrote = true;
    }
    int side = b->human_side & 1;
    const tarn_rules_player &ps = b->ctx.players[side];
    // The whole player record is compared, so a change in a field that is not printed also writes
    // a line.
    if (memcmp(&ps, &s.prev_ps, sizeof ps) != 0 || b->ctx.score[side] != s.prev_score) {
        s.prev_ps = ps;
        s.prev_score = b->ctx.score[side];
        fprintf(s.log,
                "judge\tus=%llu\ttick=%u\tbeat=%d\tonset=%u\tprev=%u\tcombo=%d\tscore=%d\ttiming_err=%u\tenergy=%d\t"
                "level=%d\tflags=0x%04x\tlast_move=0x%x\n",
                (unsigned long long)now, b->beat.tick, beat, onset, prev, ps.combo, b->ctx.score[side],
                (unsigned)(uint16_t)ps.timing_error, ps.stock, ps.level, (unsigned)ps.flags,
                (unsigned)(uint16_t)ps.move);
        wrote = true;
    }
    if (wrote) fflush(s.log);
}
