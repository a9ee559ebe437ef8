// The CPU dancer: on each confirm tick its turn update asks it for the bar's move code. One
// number, the AI level of the rules context (0..99 as set, raised by each landed attack), sets
// its dodge chance, its attack style, how long it chains and how hard it plays against a score
// target of (level + 1) x 1000. Every choice draws from the round's one random state.
#pragma once

struct tarn_rules_ctx;

int tarn_ai_decide_move(tarn_rules_ctx *ctx, int p);
int tarn_ai_continue_move(tarn_rules_ctx *ctx, int p);
int tarn_ai_segment(int level);
int tarn_ai_pick_chain_move(tarn_rules_ctx *ctx, int p, int exact);
int tarn_ai_try_attack_easy(tarn_rules_ctx *ctx, int p);
int tarn_ai_try_attack_hard(tarn_rules_ctx *ctx, int p);
