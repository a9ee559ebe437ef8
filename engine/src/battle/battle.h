// The battle record: one dance battle from its start to the result of each round, advanced one
// game tick at a time with no window. It holds the rules data and rules context, the beat clock
// and chart stream, the ladder, both dancers' clip and placement state, the hit effects, the
// crowd ambience and the sub-states of the round's start and end. One instance lives in the
// application record; a start zeroes it whole. Everything runs on the main thread; the record
// borrows the content and the dancers' clip sets and owns only its rules data's set tables.
//
// The round-staging record that a battle plays on is round/round_setup.h, a room above.
#pragma once
#include <cstdint>

#include "battle/battle_clips.h"
#include "battle/hit_effects.h"
#include "game/beat.h"
#include "game/chart.h"
#include "game/cues.h"
#include "game/data.h"
#include "game/ladder.h"
#include "game/rules.h"
#include "model/anim.h"
#include "model/lights.h"
#include "model/pano.h"
#include "model/stage.h"

struct tarn_assets;
struct tarn_gfx;
struct tarn_mods;
struct tarn_records;
struct tarn_scene;
typedef int32_t tarn_texture_id;

// The round's phases.
enum {
    TARN_PHASE_PLAY = 0,      // the chart runs
    TARN_PHASE_SONG_END = 1,  // the chart has ended: last clips, scores compared
    TARN_PHASE_RESULT = 2,    // win and lose poses, continue countdown, finale
    TARN_PHASE_DONE = 3,      // the result is ready
};

// Clip ids of the battle's own vocabulary.
enum {
    TARN_CLIP_DANCE = 0,
    TARN_CLIP_INTRO = 105,
    TARN_CLIP_READY = 106,
    TARN_CLIP_WIN = 140,     // 140..142
    TARN_CLIP_LOSE = 150,    // 150..151
    TARN_CLIP_FINALE = 160,  // 160..161
};

constexpr int TARN_HUD_PROMPTS = 4;
constexpr int32_t TARN_NO_WORD = 0xFFFF;

// One step list the HUD shows: a move code and the steps that enter it.
struct tarn_hud_prompt {
    int32_t code;
    tarn_steps steps;
};

struct tarn_battle {
    // rules
    uint8_t loaded;  // the rules data was filled
    tarn_data data;
    tarn_rules_ctx ctx;
    // clock
    tarn_beat beat;
    tarn_chart_stream stream;
    // run
    tarn_ladder ladder;  // both dancers' roster ids, mirror flags, the ladder's stage, the CPU level
    int32_t human_side;
    int32_t stage;         // -1 none
    int32_t chart_cursor;  // beat indices already fed to the chart stream
    uint32_t pad;          // the first player's buttons for the next tick
    // state
    int32_t phase;
    int32_t result;
    // dancers
    tarn_dancer_anim dancers[2];
    tarn_placement saved_place[2];
    int32_t place_tick[2];        // the tick of each side's last placement step
    const tarn_anim *anims[2];    // the dancers' clip sets, borrowed
    // beat
    int32_t bar;
    uint8_t running;       // a round runs: the tick does nothing otherwise
    float frame_fraction;  // the part of a tick the frame driver draws ahead
    // prompts
    tarn_hud_prompt prompts[2][TARN_HUD_PROMPTS];
    int32_t prompt_count[2];
    // announcer
    int32_t announcer_word;  // pending word, 0xFFFF none
    // modes
    uint8_t mods_applied;
    int32_t round;  // counted by tarn_battle_next_round
    uint8_t practice, practice_select, practice_chosen;
    uint8_t versus;
    uint8_t free_play;
    uint8_t tutorial;  // 0 none, 1 solo, 2 duel
    uint8_t tut_meter_cap, tut_hold, tut_no_attack[2], tut_release;
    int32_t tut_meter_floor;
    uint8_t tut_bytes[8];  // the tutorial's own switches
    // What the HUD shows in a tutorial, set by the tutorial flow: bits 2 plates, 4 stock and the
    // attack button, 8 the opponent's side; the highlight levels 0..128 of the human side's
    // plates, its stock and the opponent's elements; a stock override per side (negative: two,
    // dimmed); a tutorial page is up.
    uint8_t tut_hud_bits, tut_highlight[3];
    uint8_t tut_stock_set[2];
    int8_t tut_stock[2];
    uint8_t tut_page_up;
    int32_t autoplay;      // 0 off, 1 low, 2 good, 3 best
    uint8_t markers_set;
    uint8_t dview;
    int32_t markers[2][3];
    int32_t lead_side;
    uint8_t demo;
    uint32_t pad2;  // the second player's buttons for the next tick
    // practice
    int32_t practice_points, practice_good, practice_specials, practice_bars;
    int32_t levelup_countdown;  // -1 off
    uint8_t levelup_shown;
    int32_t practice_bar_beat;  // the beat at which the shown bar ends
    int16_t press_playhead;     // 0..170
    int32_t mark;               // -1 none, 0 no press, 1 scored, 2 pressed but missed
    int32_t mark_countdown;
    int32_t mark_shown;
    uint32_t practice_prev_pad;
    // miss marks
    uint8_t miss_on[2], miss_shown[2];
    int32_t miss_countdown[2];
    // song
    int32_t song;
    // end
    uint8_t tie;
    uint8_t decided[2], announced[2];
    uint8_t posed;
    uint8_t announcer_busy;  // written each frame by the frame driver
    int32_t announce_tick;
    int32_t song_end_tick;
    int32_t fade_request;    // ticks; taken and cleared by the frame driver
    int32_t continue_state;  // 0 none, 1 counting down, 2 game over, 3 decided, 4 asking
    int32_t continue_countdown;
    uint32_t continue_prev_pad;
    uint32_t continue_new;
    uint8_t continue_chosen;
    // HUD switches
    uint8_t prompt_shown;
    uint8_t result_banner;
    uint8_t always_prompt;
    // effects
    tarn_fx fx[2];
    tarn_fx_sprite sprites[2][TARN_FX_SPRITES];
    int32_t sprite_count[2];
    tarn_fx_sprite ahead_sprites[2][TARN_FX_SPRITES];
    int32_t ahead_count[2];
    uint8_t ring_valid[2][2];  // current, run-ahead
    tarn_fx_ring rings[2][2];
    int32_t fx_tick;           // the tick of the last effect step
    // crowd
    tarn_ambience ambience;
    int32_t ambience_level;  // published level, -1 none; taken by the frame driver
    uint8_t crowd_start;     // the frame driver starts the crowd loops and clears it
    // finale
    int32_t finale_state;  // 0 none, 1 starting, 2 lead-in, 3 waiting, 4 dancing, 5 fading, 6 done, 7 skipped
    int32_t finale_counter;
    uint8_t finale_offered, finale_skipped;
    int32_t finale_ticks;
    uint8_t finale_clip;
    int32_t finale_song;  // song slot request, -1 none; taken by the frame driver
    uint8_t music_faded;  // set by the frame driver when a requested fade ends
    // intro
    int32_t intro_state[2];  // 0..5
    uint8_t intro_cue;
    int32_t intro_fit;       // ticks the first beat waits for the ready clips
    // settings, copied by the frame driver before every tick
    uint8_t ask_on_loss;  // the loss_countdown setting is off
    uint8_t fever_skip;
    int32_t dancer_roam;
    // What the stage scripts read of each dancer until the round's posing fills them: a special
    // running, the special pose's slot flag (flag 5) and the placement block's x, z and height.
    uint8_t special[2], flag5[2];
    int32_t place_x[2], place_z[2], place_height[2];
};

// Starts (the round tick, starts and rounds).
void tarn_battle_start(tarn_battle *battle, tarn_assets *disc, uint32_t seed, int dancer, int difficulty, int stage);
void tarn_battle_start_versus(tarn_battle *battle, tarn_assets *disc, uint32_t seed, int first, int second,
                              int first_costume, int second_costume, int stage);
void tarn_battle_start_free(tarn_battle *battle, tarn_assets *disc, uint32_t seed, int first, int second,
                            int difficulty);
void tarn_battle_start_tutorial(tarn_battle *battle, tarn_assets *disc, uint32_t seed, int first, int second);
void tarn_battle_tutorial_duel(tarn_battle *battle);
void tarn_battle_start_demo(tarn_battle *battle, tarn_assets *disc, uint32_t seed, int order);
void tarn_battle_free(tarn_battle *battle);

void tarn_battle_set_order(tarn_battle *battle, const int32_t *opponents, const int32_t *stages, int count);
void tarn_battle_set_stage(tarn_battle *battle, int stage);
int tarn_battle_vs_stage(int dancer);
void tarn_battle_set_human_costume(tarn_battle *battle, int costume);
void tarn_battle_set_ai_level(tarn_battle *battle, int level);
void tarn_battle_set_pad(tarn_battle *battle, uint32_t buttons);
void tarn_battle_set_pad2(tarn_battle *battle, uint32_t buttons);
void tarn_battle_bind_anims(tarn_battle *battle, const tarn_anim *first, const tarn_anim *second);
void tarn_battle_fit_intro(tarn_battle *battle);

// Battle-wide options.
void tarn_battle_set_mods(const tarn_mods *mods);
// The battle-wide modifiers in use (all zero when none were set).
const tarn_mods *tarn_battle_mods(void);
void tarn_battle_set_records(tarn_records *records);
void tarn_battle_set_alt_song(int on);
int tarn_battle_alt_song(void);
void tarn_battle_set_intro_poses(int value);
int tarn_battle_intro_pre(const tarn_battle *battle);
int tarn_battle_intro_banner(const tarn_battle *battle, int alone);

// The round tick and its queries.
void tarn_battle_tick(tarn_battle *battle);
int tarn_battle_music_behind(const tarn_battle *battle, double heard_seconds);
int tarn_battle_hud_on(const tarn_battle *battle);
int tarn_battle_autoplay_move(const tarn_battle *battle, int side);
// Rebuilds the side's HUD prompts as the round tick does.
void tarn_battle_refresh_hud(tarn_battle *battle, int side);

// Round end, result and finale.
void tarn_battle_loss_answer(tarn_battle *battle, int yes);
int tarn_battle_in_finale(const tarn_battle *battle);
void tarn_battle_skip_finale(tarn_battle *battle);
// The alpha 0..255 of the finale skip's fade to black.
int tarn_battle_skip_fade(const tarn_battle *battle);
void tarn_battle_force_end(tarn_battle *battle, int win);
int tarn_battle_next_round(tarn_battle *battle);
void tarn_battle_restart(tarn_battle *battle);
// The song end, result, continue and finale steps of the round tick, in every phase.
void tarn_battle_round_end_step(tarn_battle *battle);
// A dancer's clip ended during the song end: marks the winner in versus, practice and the demo.
void tarn_battle_song_end_mark(tarn_battle *battle, int side);

// Dancer clips, the clip map, placement, hit effects and practice, stepped by the round tick
// (each in its own module).
void tarn_battle_set_dancer(tarn_battle *battle, int side, int id, int ticks, int loop);
void tarn_battle_clip_transitions(tarn_battle *battle);
void tarn_battle_place_dancer(tarn_battle *battle, int side);
void tarn_battle_step_placement(tarn_battle *battle, int side);
void tarn_battle_fx_start(tarn_battle *battle, int side, int kind);
void tarn_battle_fx_step(tarn_battle *battle);
void tarn_battle_practice_tick(tarn_battle *battle);
void tarn_battle_practice_bar_step(tarn_battle *battle);

