// The round services the frame driver runs after each game tick: the stage score tier and the
// stage's per-tick effects, the crowd loops, the music fade and song requests, the round's end
// with its report, the slot's progress and the run tracker, and the log of presses and
// judgements. They serve the requests the round tick leaves in the battle record and clear each
// one they serve. The state is one record for the run. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "battle/hit_effects.h"
#include "game/cues.h"
#include "game/rules.h"

struct tarn_app;
struct tarn_battle;
struct tarn_slot;

struct tarn_round_services {
    uint8_t tier_looked;     // TARN_FORCE_TIER was looked up
    char force_tier[128];    // its value (empty: none)
    uint32_t stage_tier;     // the tier given to the stage effects this tick
    int32_t amb_vol;         // the crowd's volume, 7 at start
    int32_t amb_fade;        // crowd fade-out ticks left, -1 none
    tarn_music_fade fade;
    uint32_t lingered;       // ticks the result was held back from the run tracker (0..100)
    uint8_t round_line;      // these services began loading the next round
    int32_t log_on;          // -1 not looked up, 0 off, 1 writing
    FILE *log;
    uint32_t prev_pad;
    tarn_rules_player prev_ps;
    int32_t prev_score;
};

tarn_round_services *tarn_round_services_get(void);
// The stage effects start for a song: what starting the round's music does first.
void tarn_round_services_song_start(int song);

// The tier a TARN_FORCE_TIER value forces at a beat tick: the leading number, replaced by the
// number after the colon of each later ", tick : tier" pair whose tick has been reached; -1 for
// an empty or absent value.
int tarn_force_tier(const char *value, uint32_t tick);
// The crowd volume of an ambience level request 0..127 (127 gives 128).
int tarn_crowd_volume(int level);

// The steps of one tick, in the order the driver runs them.
void battle_game_frame(tarn_app *app);
void run_ambience(tarn_app *app);
void music_requests(tarn_app *app);
// The round's end; frozen is the driver's frozen state. 1 when the run went on with the next
// round or restarted this one (the driver ends its tick loop).
int step_run(tarn_app *app, int frozen);
void report_round(const tarn_battle *battle);
// The slot's progress after a reported round (no slot: nothing).
void tarn_slot_count_round(tarn_slot *slot, const tarn_battle *battle);
void input_log(tarn_app *app);
