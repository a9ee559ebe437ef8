// The rules context: the whole rules state of one round (both dancers' scores, meters, levels,
// chains and flags, the pad histories, the random state, the clip requests handed to the dancers
// and the tick's event queue), the vocabulary of move codes and the small pure functions over it.
// It lives inside the battle record and is initialised at each round start; it borrows the
// battle's rules data and beat clock and owns nothing.
#pragma once
#include <cstdint>

#include "game/beat.h"
#include "game/data.h"
#include "game/matcher.h"
#include "game/rand.h"

// Player flags.
enum : uint16_t {
    TARN_PF_SPECIAL = 0x0001,      // a special scored; the next confirm judges nothing
    TARN_PF_JUDGED = 0x0002,       // this confirm closed the bar without a move
    TARN_PF_SCORED = 0x0004,
    TARN_PF_ATTACK_SENT = 0x0008,
    TARN_PF_ATTACKED = 0x0010,
    TARN_PF_ACTIVE = 0x0020,       // an active-turn chain runs
    TARN_PF_MISS_POSE = 0x0040,
    TARN_PF_HIT = 0x0080,          // stunned by a landed attack
    TARN_PF_REFUSED = 0x0100,
    TARN_PF_WON = 0x0200,
    TARN_PF_PRESSED = 0x0800,      // a face button was pressed in the judging window
};

// Tick flags, written by the round tick.
enum : uint32_t {
    TARN_TF_ADVANCED = 0x01,
    TARN_TF_CONFIRM = 0x02,
    TARN_TF_OWNER = 0x0c,  // the section's turn byte << 2
    TARN_TF_NEW_SECTION = 0x20,
    TARN_TF_PAST_END = 0x40,
};

// Battle event kinds.
enum {
    TARN_EV_ANNOUNCER = 1,
    TARN_EV_LEAD = 2,
    TARN_EV_SPARKS = 3,
    TARN_EV_COMBO = 4,
    TARN_EV_VOICE = 5,
    TARN_EV_SECTION = 6,
};

constexpr int TARN_MAX_EVENTS = 32;

struct tarn_rules_player {
    int16_t move;          // the last scored move code, the chain's previous link (0 none)
    int16_t combo;
    uint16_t flags;
    int16_t last_pick;     // the last active-turn pick (50..79), 0 none
    int16_t hit_countdown; // bars of stun left
    int16_t timing_error;  // 0..5
    int16_t stock;         // attacks in stock
    int16_t level;         // 0..6
    int16_t attacker;      // roster id of the dancer whose attack lands on this one
};

struct tarn_anim_request {
    uint8_t pending;  // written on this tick
    int32_t start;    // 1 start `clip`, 0 only set the cap
    int32_t clip;
    int32_t weight_cap;
    int32_t ticks;
};

struct tarn_battle_event {
    int32_t kind;
    int32_t player;
    int32_t value;
};

struct tarn_rules_ctx {
    const tarn_data *data;
    const tarn_beat *beat;
    tarn_rules_player players[2];
    int32_t score[2];
    int32_t meter[2];  // 256 a unit; the round tick clamps it to 0..25600
    int32_t dancer[2];
    int32_t human_side;
    uint32_t tick_flags;
    int32_t beat_index;
    int32_t beats_left;
    int32_t tick;
    uint8_t ai_level;
    uint32_t easy_attack_used[2];
    int32_t window;
    int32_t press_early;
    int32_t look_back;
    tarn_pad_history pads[2];
    uint8_t self_attack;
    uint8_t queued[2];
    int32_t queued_move[2];
    uint32_t random_state;
    tarn_anim_request clips[2];
    tarn_battle_event events[TARN_MAX_EVENTS];
    int32_t event_count;
};

// Player flag bits raised and lowered (the flags word is 16 bits wide).
inline void tarn_flags_on(tarn_rules_player &pl, unsigned bits) { pl.flags = static_cast<uint16_t>(pl.flags | bits); }
inline void tarn_flags_off(tarn_rules_player &pl, unsigned bits) { pl.flags = static_cast<uint16_t>(pl.flags & ~bits); }

void tarn_ctx_init(tarn_rules_ctx *ctx, const tarn_data *data, const tarn_beat *beat);
// Three and a half beats in ticks: the look-back of the step search.
int32_t tarn_ctx_match_param(const tarn_beat *beat);
int32_t tarn_ctx_ticks_to_beat(const tarn_rules_ctx *ctx, int n);
// Appends an event; once 32 are queued further events of the tick are dropped.
void tarn_ctx_event(tarn_rules_ctx *ctx, int kind, int player, int value);
void tarn_player_reset(tarn_rules_ctx *ctx, int p);
void tarn_beat_housekeeping(tarn_rules_ctx *ctx, int p);
void tarn_refresh_level(tarn_rules_ctx *ctx, int p);
// The chain's successor in the same column for dance moves 1..28, -10 for any other code.
int tarn_move_row_index(int code);
// (band - 1) x 256 + the level the move needs, -1 outside 1..36.
int tarn_move_level_info(int code);
