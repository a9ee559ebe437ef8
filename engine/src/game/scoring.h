// Judgement and scoring: the two scorers that close a dancer's bar on the confirm tick (the move
// scorer for free sections and the other dancer's turn, the active-turn scorer for the dancer's
// own turn), the hand-over of sent attacks and the meter steal of a landed one. The round tick
// calls, in one tick: tarn_attack_promote, both turn updates (each ending in a scorer), then
// tarn_steal_transfer. Between confirms the scorers only keep the clip's weight cap current.
#pragma once

struct tarn_rules_ctx;

void tarn_score_move_result(tarn_rules_ctx *ctx, int p, int code);
void tarn_score_active_turn(tarn_rules_ctx *ctx, int p, int code);
void tarn_attack_promote(tarn_rules_ctx *ctx);
void tarn_steal_transfer(tarn_rules_ctx *ctx);
