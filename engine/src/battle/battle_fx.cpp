// The battle's hit effects: a spark event starts a side's effect at its dancer; every second tick
// both effects step into the battle's sprite and ring outputs, and a copy is stepped once more
// from where the dancer is heading, on its own copy of the random state, so that a frame drawn
// between ticks can slide the sprites toward it. The effects' sounds leave as cues.
#include <cstring>

#include "battle/battle.h"
#include "script/content.h"

namespace {

int32_t now(const tarn_battle *b) { return static_cast<int32_t>(b->beat.tick); }

// How far between this effect step and the next the frame is drawn, 0..1.
float slide(const tarn_battle *b) {
    if (!(b->frame_fraction > 0.0f)) return 0.0f;
    float e = (b->frame_fraction + float(now(b) - b->fx_tick)) / 2.0f;
    return e > 1.0f ? 1.0f : e;
}

int32_t toward(int32_t v, int32_t to, float e) { return v + int32_t(e * float(to - v)); }

}  // namespace

void tarn_battle_fx_start(tarn_battle *b, int side, int kind) {
    if (!b) return;
    side &= 1;
    const tarn_dancer_anim &d = b->dancers[side];
    const tarn_character_def *c = tarn_content_character_id(b->ladder.dancers[side]);
    int companion = c && c->code[0] && c->companion.present ? side + 1 : 0;
    int wide = b->markers_set && !d.giant && tarn_stage_world_div(b->stage) > 1;
    int32_t scale = d.place.scale > 0 ? d.place.scale : 132;
    tarn_fx_start(&b->fx[side], kind, d.place.pos, scale, companion, wide, &b->ctx.random_state);
}

void tarn_battle_fx_step(tarn_battle *b) {
    if (!b) return;
    for (int s = 0; s < 2; s++) {
        tarn_fx &fx = b->fx[s];
        const tarn_placement &p = b->dancers[s].place;
        int n = 0;
        if (tarn_fx_active(&fx)) {
            memcpy(fx.anchor, p.pos, sizeof fx.anchor);
            n = tarn_fx_frame(&fx, 2, &b->ctx.random_state, b->sprites[s]);
        }
        b->sprite_count[s] = n;
        b->fx_tick = now(b);
        b->ring_valid[s][0] = uint8_t(tarn_fx_ring_get(&fx, &b->rings[s][0]));
        b->ahead_count[s] = 0;
        b->ring_valid[s][1] = 0;
        if (tarn_fx_active(&fx)) {
            tarn_fx ahead = fx;
            uint32_t rng = b->ctx.random_state;
            for (int i = 0; i < 3; i++) ahead.anchor[i] = 2 * p.pos[i] - p.prev[i];
            b->ahead_count[s] = tarn_fx_frame(&ahead, 2, &rng, b->ahead_sprites[s]);
            b->ring_valid[s][1] = uint8_t(tarn_fx_ring_get(&ahead, &b->rings[s][1]));
        }
        if (fx.pending_sound) {
            tarn_cue_send(-1, fx.pending_sound);
            fx.pending_sound = 0;
        }
    }
}

tarn_fx_sprite tarn_battle_fx_sprite_at(const tarn_battle *b, int side, int index) {
    tarn_fx_sprite out{};
    if (!b) return out;
    side &= 1;
    if (index < 0 || index >= b->sprite_count[side] || index >= TARN_FX_SPRITES) return out;
    out = b->sprites[side][index];
    float e = slide(b);
    const tarn_fx_sprite &a = b->ahead_sprites[side][index];
    if (e > 0.0f && b->ahead_count[side] == b->sprite_count[side] && a.u == out.u && a.v == out.v &&
        a.palette == out.palette && a.blend == out.blend) {
        out.x = toward(out.x, a.x, e);
        out.y = toward(out.y, a.y, e);
        out.z = toward(out.z, a.z, e);
        out.brightness = toward(out.brightness, a.brightness, e);
        out.size = toward(out.size, a.size, e);
    }
    return out;
}

int tarn_battle_fx_ring_at(const tarn_battle *b, int side, tarn_fx_ring *out) {
    if (!b || !out) return 0;
    side &= 1;
    if (!b->ring_valid[side][0]) return 0;
    *out = b->rings[side][0];
    float e = slide(b);
    tarn_fx_ring live;
    if (e > 0.0f && b->ring_valid[side][1] && tarn_fx_ring_get(&b->fx[side], &live) &&
        memcmp(&live, &b->rings[side][0], sizeof live) == 0) {
        const tarn_fx_ring &a = b->rings[side][1];
        int32_t *o = &out->x;
        const int32_t *t = &a.x;
        for (int i = 0; i < 7; i++) o[i] = toward(o[i], t[i], e);
    }
    return 1;
}
