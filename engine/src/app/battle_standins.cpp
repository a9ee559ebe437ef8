// Stand-ins for the battle-level dancer clips, placement, hit effects and practice that the
// round tick steps, until their own modules exist: clips start through the clip map, ramp their
// weight and end after their length; dancers stand at their base places; effects start and
// step without the battle's sprite outputs; practice judges nothing.
#include "app/battle.h"

namespace {

int32_t now(const tarn_battle *b) { return static_cast<int32_t>(b->beat.tick); }

}  // namespace

void tarn_battle_set_dancer(tarn_battle *b, int side, int id, int ticks, int loop) {
    if (!b) return;
    side &= 1;
    tarn_dancer_anim &d = b->dancers[side];
    d.pending_clip = -1;
    d.pending_countdown = 0;
    if (id == 160 || id == 161) d.finale_clips++;
    bool soft = id == TARN_CLIP_READY || ((id == 0 || id == 1) && d.clip_index > 1);
    int index = tarn_anim_clip_in_context(id, d.clip_index);
    const tarn_anim *set = b->anims[side];
    if (!set || index < 0 || index >= set->clip_count) index = TARN_CLIP_FALLBACK;
    tarn_dancer_start(&d, set, now(b), id, index, ticks, loop, soft);
}

void tarn_battle_clip_transitions(tarn_battle *b) {
    if (!b || (b->beat.tick & 1)) return;
    for (int s = 0; s < 2; s++) {
        tarn_dancer_anim &d = b->dancers[s];
        d.weight = d.weight + d.step > 4096 ? 4096 : d.weight + d.step;
        if (d.ended || d.loop || d.pending_clip >= 0) continue;
        if (now(b) - d.start < d.length) continue;
        d.ended = 1;
        const tarn_clip *c = tarn_dancer_clip(&d, b->anims[s]);
        if (b->phase == TARN_PHASE_SONG_END) {
            tarn_battle_song_end_mark(b, s);
        } else if (b->phase == TARN_PHASE_PLAY || b->phase == TARN_PHASE_DONE) {
            bool mine = b->finale_state < 4 || s != (b->human_side & 1);
            if (mine && !(c && c->hold) && (d.natural || b->phase != TARN_PHASE_PLAY))
                tarn_battle_set_dancer(b, s, TARN_CLIP_READY, 0, 1);
        }
    }
}

void tarn_battle_place_dancer(tarn_battle *b, int side) {
    if (!b) return;
    tarn_placement &p = b->dancers[side & 1].place;
    p = tarn_placement{};
    p.base[0] = side ? 784 : -784;
    for (int i = 0; i < 3; i++) p.offset[i] = p.pos[i] = p.base[i];
    p.roam = p.roam_placed = 480;
    p.scale = 128;
}

void tarn_battle_step_placement(tarn_battle *, int) {}

void tarn_battle_fx_start(tarn_battle *b, int side, int kind) {
    if (!b) return;
    side &= 1;
    tarn_fx_start(&b->fx[side], kind, b->dancers[side].place.pos, 132, 0, 0, &b->ctx.random_state);
}

void tarn_battle_fx_step(tarn_battle *b) {
    if (!b) return;
    for (int s = 0; s < 2; s++) b->sprite_count[s] = tarn_fx_frame(&b->fx[s], 2, &b->ctx.random_state, b->sprites[s]);
    b->fx_tick = now(b);
}

void tarn_battle_practice_tick(tarn_battle *) {}
void tarn_battle_practice_bar_step(tarn_battle *) {}
