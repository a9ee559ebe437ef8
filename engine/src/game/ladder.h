// The single-player ladder: which opponent order a run plays, which round comes next, whom the
// human meets on which stage, and the CPU's AI level, which starts from the difficulty, grows with
// the human's scores and is nudged at fixed rounds. The same rules answer, without playing, the
// level at which a dancer will be met and a weighted random order of opponents and venues for a
// story run. The opponent orders come from the rules data; a short or empty order falls back to
// order 0, whose last opponent is the run's final one.
#pragma once
#include <cstdint>

#include "game/data.h"

struct tarn_ladder {
    uint8_t order;        // the order played (drawn 0..3; 0..6 accepted)
    uint8_t round;        // the round cursor 0..11
    uint8_t cpu_level;    // the AI level of the next CPU opponent
    uint8_t start_level;  // the level at the run's start or after a seek
    uint8_t difficulty;   // 0 easy, 1 normal, 2 hard
    int32_t stage;
    int32_t dancers[2];
    uint8_t mirror[2];    // that side wears the mirror costume
    int32_t human_side;
    uint8_t custom;       // the order was set from outside
    int8_t custom_opponents[12];
    int8_t custom_stages[12];  // -1: the opponent's home stage
    uint8_t rounds;            // rounds in this run; 0 counts as 12
};

void tarn_ladder_init(tarn_ladder *ladder, uint32_t *random_state, int difficulty, int human_side, int dancer);
int tarn_ladder_peek(const tarn_ladder *ladder, const tarn_data *data);
int tarn_ladder_opponent(tarn_ladder *ladder, const tarn_data *data);
int tarn_ladder_stage(const tarn_ladder *ladder, int opponent);
void tarn_ladder_clamp(tarn_ladder *ladder);
// 0 lost (nothing changes), 1 next round, 2 run complete.
int tarn_ladder_round_end(tarn_ladder *ladder, int won, int32_t score);
void tarn_ladder_set_order(tarn_ladder *ladder, const int32_t *opponents, const int32_t *stages, int count);
int tarn_ladder_seek(tarn_ladder *ladder, const tarn_data *data, int opponent, int32_t score);
int tarn_ladder_story_level(const tarn_data *data, int difficulty, int dancer, int32_t score);
// The opponents of orders 0..3 by rising weight values[id] plus a jitter drawn per dancer, at most
// 11, then the final opponent; out holds 12. Answers the count written.
int tarn_ladder_weighted_order(const tarn_data *data, const double *values, uint32_t *random_state, int32_t *out,
                               double jitter);
int tarn_ladder_story_level_weighted(const tarn_data *data, int difficulty, int dancer, int32_t score,
                                     const double *values, int samples, double jitter);
// Stages for the rounds of a drawn order (the final round left out); out holds 12, -1 where the
// opponent's home stage is played.
void tarn_ladder_weighted_venues(const int32_t *opponents, int count, const int32_t *stages, int stage_count,
                                 uint32_t *random_state, int32_t *out, double weight);
