// The rules context and the move vocabulary.
#include "game/rules.h"

#include <cstring>

namespace {

// The band 1..7 of a dance move 1..28: band k holds k codes ending at k(k+1)/2.
int band_of(int code) {
    // For code 5 the band ends 1 and 3 fall short and 6 does not, so k stops at 3.
    int k = 1;
    while (k * (k + 1) / 2 < code) k++;
    return k;
}

}  // namespace

void tarn_ctx_init(tarn_rules_ctx *ctx, const tarn_data *data, const tarn_beat *beat) {
    if (!ctx) return;
    memset(ctx, 0, sizeof *ctx);
    ctx->data = data;
    ctx->beat = beat;
    ctx->window = 10;
    // Without a beat clock the look-back keeps the 0 from the memset.
    if (beat) ctx->look_back = tarn_ctx_match_param(beat);
    ctx->random_state = 1;
    tarn_pad_history_init(&ctx->pads[0]);
    tarn_pad_history_init(&ctx->pads[1]);
    ctx->players[0].stock = ctx->players[1].stock = 2;
}

int32_t tarn_ctx_match_param(const tarn_beat *beat) {
    int32_t t0 = static_cast<int32_t>(tarn_beat_time(beat, 0));
    int32_t t3 = static_cast<int32_t>(tarn_beat_time(beat, 3));
    int32_t t4 = static_cast<int32_t>(tarn_beat_time(beat, 4));
    // The point halfway between beats 3 and 4, measured from beat 0: times 0, 90 and 120 give 105.
    return t3 + (t4 - t3) / 2 - t0;
}

int32_t tarn_ctx_ticks_to_beat(const tarn_rules_ctx *ctx, int n) {
    uint32_t t = tarn_beat_time(ctx->beat, static_cast<uint32_t>(ctx->beat_index + n));
    // With the beat at 300 and the tick at 280 this answers 25; a beat far enough past gives a
    // negative count.
    return static_cast<int32_t>(t) - ctx->tick + 5;
}

void tarn_ctx_event(tarn_rules_ctx *ctx, int kind, int player, int value) {
    if (!ctx || ctx->event_count < 0 || ctx->event_count >= TARN_MAX_EVENTS) return;
    ctx->events[ctx->event_count++] = {kind, player, value};
}

void tarn_player_reset(tarn_rules_ctx *ctx, int p) {
    tarn_rules_player &pl = ctx->players[p];
    pl.combo = pl.move = pl.last_pick = 0;
    // Only the chain state goes: the pressed, hit and attacked flags survive, because judge_bar
    // and the scorer still read them after this call.
    tarn_flags_off(pl, TARN_PF_ACTIVE);
    tarn_flags_on(pl, TARN_PF_JUDGED);
}

void tarn_beat_housekeeping(tarn_rules_ctx *ctx, int p) {
    tarn_rules_player &pl = ctx->players[p];
    tarn_flags_off(pl, TARN_PF_REFUSED | TARN_PF_SCORED | TARN_PF_JUDGED);
    if (ctx->tick_flags & TARN_TF_NEW_SECTION) {
        pl.combo = pl.last_pick = 0;
        tarn_flags_off(pl, TARN_PF_ACTIVE);
    }
}

void tarn_refresh_level(tarn_rules_ctx *ctx, int p) {
    if (!ctx->data) return;
    // Searches from the top, so the highest threshold met wins. A meter below all of them leaves
    // the level as it was.
    int32_t m = ctx->meter[p];
    for (int l = 6; l >= 0; l--)
        if (m >= ctx->data->level_thresh[l]) {
            ctx->players[p].level = static_cast<int16_t>(l);
            return;
        }
}

// Code 5 is second in band 3 (4..6) and answers 8, second in band 4 (7..10). Band 7 (22..28) leads
// on to 29..35.
int tarn_move_row_index(int code) { return code >= 1 && code <= 28 ? code + band_of(code) : -10; }

int tarn_move_level_info(int code) {
    if (code >= 1 && code <= 28) {
        int k = band_of(code);
        // Code 5 gives 2 * 256 + 1, so it needs level 1; the last code of a band needs level 0.
        return (k - 1) * 256 + (k * (k + 1) / 2 - code);
    }
    // Code 29 gives 0x706, level 6, and code 35 gives 0x700, level 0.
    if (code >= 29 && code <= 36) return 0x723 - code;
    return -1;
}
