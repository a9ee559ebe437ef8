// The cue sink, the player adapters and the round's music. Every player the application makes is
// set up the same way (the stage's master volume and the two adapters over the platform), so a
// cue sounds the same whichever player plays it. The music's base volume is kept within the
// mixer's 0..128 whatever the stage's volume fields say.
#include "shell/battle_sound.h"

#include "shell/app.h"
#include "round/round_loader.h"
#include "shell/round_services.h"
#include "format/assets.h"
#include "format/audio_file.h"
#include "format/music.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "ui/ui_sounds.h"
#include "format/xa.h"
#include "game/chart.h"
#include "game/chart_song.h"
#include "game/cues.h"
#include "game/edition.h"
#include "game/roster.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "script/content.h"
#include "script/custom_stages.h"
#include "script/stages.h"
#include "util/core.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shared by the cue sink, voice_ctl and load_fe_sounds. The battle member is only read in this
// code, while load_fe_sounds replaces front, so battle_cue looks both pointers up afresh at each
// cue.
tarn_cue_players g_players;
// The starting base of 96 equals what tarn_music_base gives with no stage volume and an alternate
// volume of 225.
tarn_round_music g_music = {96, 0.0, 0, 0};
tarn_sound_bank g_sel_bank;
bool g_sel_bank_loaded = false;
tarn_sfx *g_select = nullptr;

// Takes a long so that the scaled product is limited before it is narrowed to int.
int clamp_base(long v) { return v < 0 ? 0 : v > 128 ? 128 : static_cast<int>(v); }

// Keeps the recorded base and the mixer's volume in step; setting the platform's volume directly
// would leave song_base stale.
void set_base(tarn_platform *p, int base) {
    g_music.song_base = base;
    tarn_platform_set_music_volume(p, base);
}

}  // namespace

// Starts the track first and attaches it only on success, so a failure returns with the platform's
// music and the recorded base untouched.
int tarn_round_music_file(tarn_music *music, tarn_platform *p, int stage, const char *name) {
    int volume = 0, alt = 0;
    tarn_stage_volumes(stage, &volume, &alt);
    int ok = 0;
    if (strcmp(name, "@chart") == 0) {
        const tarn_stage_def *st = tarn_content_stage(stage);
        int song = st ? (tarn_battle_alt_song() ? st->alt_chart : st->chart) : -1;
        tarn_chart_header h{};
        uint32_t frames = 0;
        if (tarn_chart_header_get(song, &h)) {
            // The rate given here and to tarn_music_play_pcm must be the same, or the track's
            // pitch and length would change.
            int16_t *pcm = tarn_chart_song_make(&h, 37800, &frames, tarn_region_vblank_hz());
            ok = pcm && tarn_music_play_pcm(music, pcm, frames, 37800);
        }
    } else {
        // Only a regular file is opened: a name from mod data must not reach a device or a pipe.
        struct stat sb;
        // The order matters: sb is only read once stat has succeeded. stat follows links, so a
        // link is judged by its target.
        ok = stat(name, &sb) == 0 && S_ISREG(sb.st_mode) && tarn_music_play_file(music, name);
    }
    if (!ok) {
        tarn_log_at(TARN_LOG_ERROR, "cannot play %s\n", name);
        return 0;
    }
    tarn_platform_set_music(p, music);
    // 225 is unity, so only the stage volume counts: a volume of 100 gives 100 x 96 / 80 = 120.
    set_base(p, tarn_music_base(volume, 225));
    printf("music: %s (%.0f s)\n", name, tarn_music_duration(music));
    return 1;
}

tarn_cue_players *tarn_cue_players_get(void) { return &g_players; }

int tarn_timing_log_on(void) {
    static int on = -1;
    // -1 means not looked up yet. The answer is kept for the run, and any non-empty value turns
    // the log on, "0" included.
    if (on < 0) {
        const char *v = getenv("TARN_TIMING_LOG");
        on = v && *v ? 1 : 0;
    }
    return on;
}
tarn_round_music *tarn_round_music_get(void) { return &g_music; }

// The battle player wins when there is one, and the front end's takes the cue otherwise; with
// neither, the cue is dropped silently.
void battle_cue(void *user, const tarn_cue *cue) {
    auto *players = static_cast<tarn_cue_players *>(user);
    if (!players || !cue) return;
    tarn_sfx *player = players->battle ? players->battle : players->front;
    if (!player) return;
    // Both branches pass only the low 16 bits of the sound number, so 0x10005 plays sound 5.
    if (cue->extended)
        tarn_sfx_play_cue_ex(player, cue->sound & 0xffff, -1, cue->slot, cue->volume, cue->ext_value);
    else
        tarn_sfx_play_cue(player, cue->sound & 0xffff, -1, cue->slot, cue->volume);
}

// The untyped pointer must be the tarn_platform that tarn_player_setup registered along with this
// adapter.
void sfx_play(void *platform, int slot, const int16_t *samples, uint32_t frames, uint32_t rate, int volume) {
    tarn_platform_play_slot(static_cast<tarn_platform *>(platform), slot, samples, frames, rate, volume);
}

void sfx_play_ex(void *platform, int slot, const int16_t *samples, uint32_t frames, uint32_t rate, int loop_start,
                 int left, int right) {
    tarn_platform_play_voice(static_cast<tarn_platform *>(platform), slot, samples, frames, rate, loop_start, left,
                             right);
}

void voice_ctl(void *user, int slot, int left, int right) {
    auto *p = static_cast<tarn_platform *>(user);
    // Only left is tested for the stop; right is then ignored.
    if (left < 0) {
        tarn_platform_stop_slot(p, slot);
        return;
    }
    // The gains come from the round's player in g_players, since user carries the platform. The
    // call works on this function's own copies of left and right, which the next line hands to the
    // mixer.
    tarn_sfx_slot_volume(g_players.battle, slot, &left, &right);
    tarn_platform_set_slot_volume(p, slot, left, right);
}

// Accepts a null player and does nothing, so callers can pass on the result of a failed creation
// unchecked.
void tarn_player_setup(tarn_sfx *sfx, tarn_platform *platform, int stage) {
    if (!sfx) return;
    int volume = 0, alt = 0;
    tarn_stage_volumes(stage, &volume, &alt);
    tarn_sfx_set_master(sfx, volume > 0 ? volume : 80, 80);
    tarn_sfx_set_player(sfx, sfx_play, platform);
    tarn_sfx_set_player_ex(sfx, sfx_play_ex, platform);
}

// Either output may be null. A negative stage skips the lookup and yields zeros, which the callers
// turn into their defaults.
void tarn_stage_volumes(int stage, int *volume, int *alt_volume) {
    const tarn_stage_def *st = stage >= 0 ? tarn_content_stage(stage) : nullptr;
    if (volume) *volume = st ? st->master : 0;
    if (alt_volume) *alt_volume = st ? st->alt_volume : 0;
}

int tarn_music_base(int volume, int alt_volume) {
    // Integer division drops the fraction: a volume of 88 gives 105, not 105.6.
    long vol = volume > 0 ? static_cast<long>(volume) * 96 / 80 : 96;
    long alt = alt_volume > 0 ? alt_volume : 225;
    // With volume 100 and alternate volume 180 this is 180 x 120 / 225 = 96; volume 120 with 225
    // gives 144, which is cut to 128.
    return clamp_base(alt * vol / 225);
}

int tarn_music_request_base(int volume, int alt_volume) {
    long vol = volume > 0 ? static_cast<long>(volume) * 96 / 80 : 96;
    long alt = alt_volume > 0 ? alt_volume : 225;
    // Evaluated left to right with a truncation at each division, so regrouping can change the
    // result. The defaults give 96 x 155 / 127 = 117; volume 100 gives 146, cut to 128.
    return clamp_base(vol * alt / 225 * 155 / 127);
}

// Can be called again: the old player goes before the bank it was made from, and both are marked
// absent before anything is loaded. A pointer returned by an earlier call is dead afterwards.
tarn_sfx *load_select_sounds(tarn_assets *assets, tarn_platform *platform) {
    if (g_select) tarn_sfx_destroy(g_select);
    g_select = nullptr;
    if (g_sel_bank_loaded) tarn_sound_bank_free(&g_sel_bank);
    g_sel_bank_loaded = false;
    if (assets) {
        // The mark is taken before the archive is opened, so the release covers it whether or not
        // its sounds could be read.
        int mark = tarn_assets_mark(assets);
        tarn_archive *a = tarn_assets_archive(assets, "DFS1/SELECT_E.BPE");
        g_sel_bank_loaded = a && tarn_archive_sounds(a, 0, &g_sel_bank);
        tarn_assets_release_since(assets, mark);
    }
    if (g_sel_bank_loaded) tarn_ui_sounds_take(nullptr);  // the disc's own bank: none is made
    // Reached with the flag still false when there are no assets, no archive or no sounds in it.
    if (!g_sel_bank_loaded) {
        g_sel_bank_loaded = tarn_ui_sounds_take(&g_sel_bank) != 0;
        if (g_sel_bank_loaded) printf("sound: the engine's front-end sounds (no select bank)\n");
    }
    if (g_sel_bank_loaded) g_select = tarn_sfx_create(&g_sel_bank);
    tarn_player_setup(g_select, platform, -1);
    return g_select;
}

tarn_sfx *select_sounds(void) { return g_select; }

tarn_sfx *load_fe_sounds(tarn_setup *setup, tarn_platform *platform) {
    // The pointer is cleared before the announcer is loaded, so the early return below leaves
    // battle_cue no destroyed player to use.
    if (g_players.front) tarn_sfx_destroy(g_players.front);
    g_players.front = nullptr;
    tarn_sound_bank *announcer = tarn_setup_load_announcer(setup);
    if (!announcer) return nullptr;
    g_players.front = tarn_sfx_create(announcer);
    tarn_player_setup(g_players.front, platform, -1);
    return g_players.front;
}

int tarn_stage_own_music(int stage, tarn_custom_stage *def) {
    tarn_custom_stage local{};
    // The lookup needs a record to fill even when the caller only wants the yes or no.
    tarn_custom_stage *d = def ? def : &local;
    const char *code = stage >= 0 ? tarn_stage_code(stage) : nullptr;
    const tarn_stage_def *st = stage >= 0 ? tarn_content_stage(stage) : nullptr;
    // Short-circuit order matters: the music name is read only after the definition was found. An
    // empty name counts as no music of its own.
    return code && *code && st && st->custom && tarn_custom_stage_get(code, d) && d->music[0] ? 1 : 0;
}

// A negative song asks for the stage's own music, then for the song of its channel; a song number
// given by the caller bypasses a custom stage's file.
int start_round_music(tarn_music *music, int song, int stage, int *out) {
    tarn_app *a = tarn_app_get();
    tarn_platform *p = &a->platform;
    tarn_round_services_song_start(song);
    int playing = 0;
    bool custom = false;
    if (music) {
        tarn_music_fade_reset(&tarn_round_services_get()->fade);
        tarn_custom_stage def{};
        if (song < 0 && tarn_stage_own_music(stage, &def)) {
            // Set even if the file then fails to play, so such a stage stays without music instead
            // of falling back to a disc song.
            custom = true;
            if (out) *out = -1;
            playing = tarn_round_music_file(music, p, stage, def.music);
        }
        if (!custom) {
            if (song < 0) song = tarn_chart_alt_music_channel(stage, tarn_battle_alt_song());
            // Written before the range check, so the caller gets the chosen number even when it is
            // outside 0..39 and nothing is started.
            if (out) *out = song;
            if (song >= 0 && song < 40) {
                uint64_t t0 = tarn_platform_micros();
                int ok = tarn_music_play(music, song);
                if (tarn_timing_log_on())
                    tarn_log_at(TARN_LOG_INFO, "timing: the song's start took %.1f ms\n",
                                (tarn_platform_micros() - t0) / 1000.0);
                if (ok) {
                    tarn_platform_set_music(p, music);
                    int volume = 0, alt = 0;
                    tarn_stage_volumes(stage, &volume, &alt);
                    // The alternate volume applies only while the alternate song is chosen: volume
                    // 80 with alternate volume 180 gives 180 x 96 / 225 = 76.
                    set_base(p, tarn_music_base(volume, tarn_battle_alt_song() ? alt : 225));
                    const tarn_xa_song *x = tarn_xa_song_of(song);
                    printf("music: song %d (file %d, channel %d, %.0f s)\n", song, x ? x->file : 0, x ? x->channel : 0,
                           tarn_music_duration(music));
                    playing = 1;
                } else {
                    tarn_log_at(TARN_LOG_ERROR, "cannot play the music\n");
                }
            }
        }
    } else if (out) {
        *out = song;
    }
    // Cleared on every call, even without music, so no hold or shift from the previous round
    // carries over.
    g_music.shift = 0;
    g_music.held = 0;
    g_music.sped = 0;
    // The song is started above and only detached here, so the function can still return 1 while
    // held. intro_fit is tested above zero before the cast, because a negative value would turn
    // into a huge unsigned tick.
    const tarn_battle *b = &a->fight;
    if (song != 15 && music && stage == b->stage && b->intro_fit > 0 &&
        b->beat.tick < static_cast<uint32_t>(b->intro_fit)) {
        tarn_platform_set_music(p, nullptr);
        g_music.held = 1;
    }
    // Comes after the song's start and runs whether or not anything plays.
    tarn_platform_reset_clock();
    return playing;
}

void run_ended(void *, tarn_run *run) {
    if (!run) return;
    const tarn_roster *r = tarn_roster_codes_store();
    // A dancer outside 0..63 prints an empty code instead of reading past the table.
    const char *code = run->dancer >= 0 && run->dancer < 64 ? r->codes[run->dancer] : "";
    // Any state other than TARN_RUN_ENDED is reported as lost; the last three fields are empty
    // strings unless their flag is set.
    printf("run %s: dancer %s, %d rounds won, score %d, scene kind 0x%x%s%s%s\n",
           run->state == TARN_RUN_ENDED ? "cleared" : "lost", code, run->round, run->total_score, run->scene,
           run->first_clear ? ", first clear of this dancer" : "", run->unlock_notes[0] ? ", unlock flag 2 set" : "",
           run->unlock_notes[1] ? ", unlock flag 3 set" : "");
}
