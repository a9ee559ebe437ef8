// The CPU dancer's choices.
#include "game/cpu.h"

#include "game/rules.h"

namespace {

// The level a move needs; -1 (never a high one) for codes outside 1..36.
int required(int code) { return code >= 1 && code <= 36 ? tarn_move_level_info(code) & 0xff : -1; }

int next_of(const tarn_rules_ctx *ctx, int p) { return tarn_move_row_index(ctx->players[p].move); }

const tarn_rules_player &human(const tarn_rules_ctx *ctx) { return ctx->players[ctx->human_side & 1]; }

// The score against the target in 4096ths: (level + 1) x 1000 points is 4096. The product is
// formed in 64 bits, so a large score cannot overflow.
int64_t target_share(const tarn_rules_ctx *ctx, int p) {
    return int64_t{ctx->score[p]} * 4096 / (int64_t{ctx->ai_level} * 1000 + 1000);
}

int draw(tarn_rules_ctx *ctx) { return tarn_rand(&ctx->random_state); }

int easy_attack(tarn_rules_ctx *ctx, int p) {
    const tarn_rules_player &h = human(ctx);
    int r = draw(ctx);
    if (r % 2 == 0 && h.combo > 3 && required(h.move) > 1) {
        ctx->easy_attack_used[p] |= 1;
        return 110;
    }
    return -1;
}

int hard_attack(tarn_rules_ctx *ctx, int p) {
    int r = draw(ctx);
    if (r % 2 == 0 && required(human(ctx).move) > 2 && ctx->score[p] < ctx->score[ctx->human_side & 1]) return 110;
    return -1;
}

}  // namespace

int tarn_ai_segment(int level) { return level < 30 ? 0 : level < 50 ? 1 : level < 80 ? 2 : 3; }

int tarn_ai_pick_chain_move(tarn_rules_ctx *ctx, int p, int exact) {
    if (!ctx || p < 0 || p > 1) return 1;
    int next = next_of(ctx, p);
    if (next < 0) return 1;
    if (exact == 1 && ctx->players[p].level >= required(next)) return next;
    return next + 1;
}

int tarn_ai_try_attack_easy(tarn_rules_ctx *ctx, int p) {
    if (!ctx || p < 0 || p > 1 || (ctx->easy_attack_used[p] & 1) || ctx->players[p].stock <= 0) return -1;
    return easy_attack(ctx, p);
}

int tarn_ai_try_attack_hard(tarn_rules_ctx *ctx, int p) {
    if (!ctx || p < 0 || p > 1 || ctx->players[p].stock <= 0) return -1;
    return hard_attack(ctx, p);
}

int tarn_ai_decide_move(tarn_rules_ctx *ctx, int p) {
    if (!ctx || p < 0 || p > 1) return -1;
    tarn_rules_player &pl = ctx->players[p];
    if (pl.flags & TARN_PF_ATTACKED) {
        static constexpr int chance[4] = {10, 25, 35, 0};
        if (pl.combo < 5 && draw(ctx) % 100 < chance[tarn_ai_segment(ctx->ai_level)]) return 170;
        // Each landed attack makes the CPU a little stronger for the rest of the round.
        ctx->ai_level = static_cast<uint8_t>(ctx->ai_level + 1);
    }
    if (pl.stock > 0) {
        int a = ctx->ai_level < 50 ? tarn_ai_try_attack_easy(ctx, p) : tarn_ai_try_attack_hard(ctx, p);
        if (a != -1) return a;
    }
    if (ctx->ai_level / 10 < pl.combo) {
        if (draw(ctx) % 3 == 0) return draw(ctx) % 3 + 1;
        tarn_flags_on(pl, TARN_PF_PRESSED);
        return -1;
    }
    int64_t q = target_share(ctx, p);
    int r = draw(ctx);
    if (q >= 4096) {
        if (r % 10 == 0) return -1;
        return tarn_ai_pick_chain_move(ctx, p, 0);
    }
    // Behind the target the CPU keeps a move it can play; near it, only on an odd draw.
    return tarn_ai_pick_chain_move(ctx, p, q < 3072 || r % 2 == 1 ? 1 : 0);
}

int tarn_ai_continue_move(tarn_rules_ctx *ctx, int p) {
    if (!ctx || p < 0 || p > 1) return -1;
    tarn_rules_player &pl = ctx->players[p];
    int pick = draw(ctx) % 20 == 0 ? 50 : target_share(ctx, p) < 2048 ? 60 : 70;
    if (pl.flags & TARN_PF_ACTIVE) pick = pl.last_pick + 1;
    if (ctx->ai_level <= 50 && draw(ctx) % 20 == 0) return -1;
    return pick;
}
