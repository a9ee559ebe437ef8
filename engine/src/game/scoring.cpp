// The scorers, the attack hand-over and the meter steal.
#include "game/scoring.h"

#include "game/edition.h"
#include "game/rules.h"
#include "script/content.h"

namespace {

int table_id(int id) { return id >= 0 && id < TARN_DANCERS ? id : 0; }

int required(int code) { return tarn_move_level_info(code) & 0xff; }

void request(tarn_rules_ctx *ctx, int p, int clip, int cap, int ticks) {
    ctx->clips[p] = {1, 1, clip, cap, ticks};
}

// The cap between confirms: a request that starts a clip on this tick keeps its clip and only
// takes the cap.
void cap_only(tarn_rules_ctx *ctx, int p, int cap) {
    tarn_anim_request &r = ctx->clips[p];
    if (r.pending && r.start)
        r.weight_cap = cap;
    else
        r = {1, 0, 0, cap, 0};
}

void between(tarn_rules_ctx *ctx, int p) {
    cap_only(ctx, p, ctx->players[p].flags & TARN_PF_MISS_POSE ? 256 : 4096);
}

bool confirm_tick(const tarn_rules_ctx *ctx) { return ctx->tick_flags & TARN_TF_CONFIRM; }

// A special or an attack too close to the section's end. The Western editions also count the
// bar as pressed, so the refusal shows its own clip.
void refuse(tarn_rules_player &pl) {
    tarn_flags_on(pl, TARN_PF_REFUSED);
    if (tarn_edition_get()->attack_refusal_flag) tarn_flags_on(pl, TARN_PF_PRESSED);
}

void add_gain(tarn_rules_ctx *ctx, int p, int points, int enth, int m) {
    ctx->score[p] += points * m;
    ctx->meter[p] += 256 * (1 + m / 2) * enth;
}

// Scores a dance move, a special, with the signature call one time in ten.
void score_dance(tarn_rules_ctx *ctx, int p, int code) {
    tarn_rules_player &pl = ctx->players[p];
    int32_t r = tarn_rand(&ctx->random_state);
    const tarn_character_def *ch = tarn_content_character_id(ctx->dancer[p]);
    if (ch && r % 10 == 0 && ch->signature_row >= 0 && ch->signature_row < 5) {
        const uint8_t *row = ctx->data->signature[ch->signature_row];
        if (row[0] == code || row[1] == code || row[2] == code) tarn_ctx_event(ctx, TARN_EV_ANNOUNCER, p, 25);
    }
    tarn_flags_on(pl, TARN_PF_SCORED);
    int m = pl.combo > 1 ? pl.combo : 1;
    add_gain(ctx, p, ctx->data->moves[code].score, ctx->data->moves[code].enth, m);
}

// The no-move close of a confirmed bar: the chain ends and the bar shows the idle dance, a miss
// or the refusal.
void close_empty(tarn_rules_ctx *ctx, int p) {
    tarn_rules_player &pl = ctx->players[p];
    pl.combo = pl.move = pl.last_pick = 0;
    tarn_flags_off(pl, TARN_PF_SPECIAL | TARN_PF_ACTIVE | TARN_PF_HIT);
    tarn_flags_on(pl, TARN_PF_JUDGED);
    int ticks = tarn_ctx_ticks_to_beat(ctx, 3);
    if (!(pl.flags & TARN_PF_PRESSED)) {
        request(ctx, p, 0, 4096, ticks);
    } else if (!(pl.flags & TARN_PF_REFUSED)) {
        tarn_flags_on(pl, TARN_PF_MISS_POSE);
        int32_t r = tarn_rand(&ctx->random_state);
        request(ctx, p, ctx->data->idle_anim[table_id(ctx->dancer[p])][r & 7], 512, ticks);
    } else {
        request(ctx, p, 124, 4096, ticks);
    }
}

// The move scorer's decision: the code that survives, or -1 for no move.
int judge_move(tarn_rules_ctx *ctx, int p, int code) {
    tarn_rules_player &pl = ctx->players[p];
    if (code == -1 || (pl.flags & (TARN_PF_SPECIAL | TARN_PF_HIT))) return -1;
    if (code >= 110 && code <= 119) {
        int u = code - 110;
        if (pl.stock <= u) {
            pl.combo = 0;
            return -1;
        }
        if (ctx->beats_left <= 4) {
            refuse(pl);
            return -1;
        }
        pl.stock = static_cast<int16_t>(pl.stock - (u + 1));
        pl.hit_countdown = 3;
        pl.attacker = static_cast<int16_t>(ctx->dancer[p]);
        tarn_flags_on(pl, TARN_PF_SCORED | TARN_PF_ATTACK_SENT);
        return code;
    }
    if (code == 170) {
        tarn_flags_on(pl, TARN_PF_SCORED);
        return code;
    }
    if (code < 1 || code > 35 || pl.level < required(code)) {
        pl.combo = 0;
        return -1;
    }
    int s = tarn_move_row_index(pl.move);
    bool chained = code == s || (code < 29 && code == s + 1);
    if (!chained) {
        pl.combo = 0;
        if (code >= 29) return -1;
        score_dance(ctx, p, code);
        return code;
    }
    int c = ++pl.combo;
    if (code >= 29) {
        if (ctx->beats_left < 5) {
            refuse(pl);
            pl.combo = 0;
            return -1;
        }
        tarn_ctx_event(ctx, TARN_EV_VOICE, p, 0);
        tarn_flags_on(pl, TARN_PF_SPECIAL);
    }
    if (c > 2) tarn_ctx_event(ctx, TARN_EV_SPARKS, p, c + 1);
    if (c > 6) {
        tarn_ctx_event(ctx, TARN_EV_COMBO, p, 0);
        tarn_ctx_event(ctx, TARN_EV_ANNOUNCER, p, ctx->data->combo_effect[required(code) % 10]);
    }
    score_dance(ctx, p, code);
    return code;
}

// The clip of a dancer an attack lands on: the attacker's steal clip, else its attack clip with
// its sparks.
void attacked_clip(tarn_rules_ctx *ctx, int p) {
    tarn_rules_player &pl = ctx->players[p];
    const tarn_character_def *ch = tarn_content_character_id(pl.attacker);
    int clip;
    if (ch && ch->steal_clip >= 0) {
        clip = ch->steal_clip;
    } else {
        const uint8_t *a = ctx->data->attack_anim[table_id(pl.attacker)];
        clip = a[0];
        if (a[1] != 0xff) tarn_ctx_event(ctx, TARN_EV_SPARKS, p, a[1]);
    }
    request(ctx, p, clip, 4096, tarn_ctx_ticks_to_beat(ctx, 7));
    pl.move = static_cast<int16_t>(clip);
}

}  // namespace

void tarn_score_move_result(tarn_rules_ctx *ctx, int p, int code) {
    if (!ctx || !ctx->data || p < 0 || p > 1) return;
    tarn_rules_player &pl = ctx->players[p];
    int kept = judge_move(ctx, p, code);
    if (!confirm_tick(ctx)) {
        between(ctx, p);
    } else if (pl.flags & TARN_PF_ATTACKED) {
        attacked_clip(ctx, p);
    } else if (kept != -1) {
        request(ctx, p, kept, 4096, tarn_ctx_ticks_to_beat(ctx, pl.flags & TARN_PF_SPECIAL ? 7 : 3));
        if (kept != 110 && kept != 170) pl.move = static_cast<int16_t>(kept);
    } else if (pl.flags & TARN_PF_SPECIAL) {
        tarn_flags_off(pl, TARN_PF_SPECIAL | TARN_PF_ATTACKED);
        between(ctx, p);
    } else if (pl.flags & TARN_PF_HIT) {
        between(ctx, p);
    } else {
        close_empty(ctx, p);
    }
}

void tarn_score_active_turn(tarn_rules_ctx *ctx, int p, int code) {
    if (!ctx || !ctx->data || p < 0 || p > 1) return;
    tarn_rules_player &pl = ctx->players[p];
    int g = code / 10 - 5, step = code % 10;
    bool scored = false;
    int m = 1, entry = 0;
    if (!(pl.flags & TARN_PF_ACTIVE)) {
        if (code == 50 || code == 60 || code == 70) {
            tarn_flags_on(pl, TARN_PF_ACTIVE | TARN_PF_SCORED);
            pl.last_pick = static_cast<int16_t>(code);
            m = pl.combo >= 2 ? pl.combo : 1;
            entry = g * 4;
            scored = true;
        }
    } else if (code >= 50 && code <= 79 && code == pl.last_pick + 1 && step <= 3) {
        tarn_flags_on(pl, TARN_PF_SCORED);
        pl.last_pick = static_cast<int16_t>(code);
        int c = ++pl.combo;
        if (c == 2) tarn_ctx_event(ctx, TARN_EV_SPARKS, p, 7);
        // The three cues of a long chain go together or not at all.
        if (c >= 3 && ctx->event_count + 3 <= TARN_MAX_EVENTS) {
            tarn_ctx_event(ctx, TARN_EV_ANNOUNCER, p, ctx->data->combo_effect[8 - 2 * g]);
            tarn_ctx_event(ctx, TARN_EV_SPARKS, p, c + 5);
            tarn_ctx_event(ctx, TARN_EV_COMBO, p, 0);
        }
        m = c > 1 ? c : 1;
        entry = g * 4 + step;
        scored = true;
    }
    if (scored) {
        const tarn_move_rec &mv = ctx->data->dancer_moves[table_id(ctx->dancer[p])][entry];
        int32_t gain = mv.score * m, other = ctx->score[1 - p];
        if (ctx->score[p] < other && ctx->score[p] + gain > other) tarn_ctx_event(ctx, TARN_EV_LEAD, p, 0);
        add_gain(ctx, p, mv.score, mv.enth, m);
    }
    if (!confirm_tick(ctx)) {
        between(ctx, p);
    } else if (pl.flags & TARN_PF_HIT) {
        cap_only(ctx, p, 4096);
    } else if (!scored) {
        close_empty(ctx, p);
    } else if (step == 0) {
        int left = ctx->beats_left, clip = code, beat = 3;
        if (left >= 13) {
            clip = code + 2;
            beat = 15;
        } else if (left >= 5 && left <= 8) {
            clip = code + 1;
            beat = 7;
        }
        pl.move = static_cast<int16_t>(clip);
        request(ctx, p, clip, 4096, tarn_ctx_ticks_to_beat(ctx, beat));
    } else if (step == 1 && pl.move % 10 == 0) {
        pl.move = static_cast<int16_t>(code);
        request(ctx, p, code, 4096, tarn_ctx_ticks_to_beat(ctx, 7));
    } else {
        cap_only(ctx, p, 4096);
    }
}

void tarn_attack_promote(tarn_rules_ctx *ctx) {
    if (!ctx) return;
    int16_t countdown[2] = {ctx->players[0].hit_countdown, ctx->players[1].hit_countdown};
    int16_t attacker[2] = {ctx->players[0].attacker, ctx->players[1].attacker};
    // A sent attack reaches its target at the next confirm, where the target may still dodge it.
    for (int p = 0; p < 2 && (ctx->tick_flags & TARN_TF_CONFIRM); p++) {
        tarn_rules_player &from = ctx->players[p];
        if (!(from.flags & TARN_PF_ATTACK_SENT)) continue;
        tarn_flags_off(from, TARN_PF_ATTACK_SENT);
        tarn_rules_player &to = ctx->players[ctx->self_attack ? p : 1 - p];
        tarn_flags_on(to, TARN_PF_ATTACKED);
        // Player 0's hand-over may already have changed player 1's fields: player 1 sends what it
        // held at the start, so two attacks in one bar cross cleanly.
        to.hit_countdown = countdown[p];
        to.attacker = attacker[p];
    }
    if (ctx->tick_flags & TARN_TF_NEW_SECTION) {
        int owner = static_cast<int>((ctx->tick_flags & TARN_TF_OWNER) >> 2);
        int value = 0;
        if (owner == 1 || owner == 2) value = ctx->score[owner - 1] > ctx->score[2 - owner];
        tarn_ctx_event(ctx, TARN_EV_SECTION, owner, value);
    }
}

void tarn_steal_transfer(tarn_rules_ctx *ctx) {
    if (!ctx) return;
    int32_t s[2] = {0, 0};
    for (int p = 0; p < 2; p++) {
        tarn_rules_player &pl = ctx->players[p];
        if (!(pl.flags & TARN_PF_ATTACKED)) continue;
        tarn_flags_off(pl, TARN_PF_ATTACKED);
        s[p] = static_cast<int32_t>(int64_t{ctx->meter[p]} * 4 / 5);
    }
    for (int p = 0; p < 2; p++)
        if (s[p] > 0) {
            ctx->meter[p] -= s[p];
            ctx->meter[1 - p] += s[p];
        }
}
