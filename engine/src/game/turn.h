// The turn update of one side for one tick, by who plays it: a human from the pad history, the
// CPU dancer, the automatic player with a chosen move, or practice. On ordinary ticks an update
// keeps flags and level current and lets the scorer set the clip's cap; on the confirm tick it
// decides the bar's move code (the judged press and the step match, queued moves, dodges, landed
// attacks, the miss penalty) and hands it to the scorer.
#pragma once

struct tarn_rules_ctx;

void tarn_turn_human_update(tarn_rules_ctx *ctx, int p);
void tarn_turn_cpu_update(tarn_rules_ctx *ctx, int p);
void tarn_turn_scripted_update(tarn_rules_ctx *ctx, int p, int code);
void tarn_turn_practice_update(tarn_rules_ctx *ctx, int p);
