// The camera director: its tables read from the executable by PAL address, and the console game's
// battle camera stepped in the console's integer arithmetic.
#include "game/camdir.h"

#include <cstdlib>
#include <cstring>

#include "game/edition.h"
#include "game/exe.h"
#include "script/content.h"
#include "util/gte_math.h"

// Helpers of this file used before their definitions.
static void tarn_camdir_follow_start(tarn_camdir *camdir, int32_t mode, int32_t side);
static void tarn_camdir_blend_start(tarn_camdir *camdir, int32_t length, const int32_t eye[3], const int32_t target[3]);
static void tarn_camdir_follow_update(tarn_camdir *camdir, const tarn_camdir_env *env);

namespace {

constexpr int32_t plain_eye[3] = {0, 752, 4000};
constexpr int32_t plain_target[3] = {0, 752, 0};

int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }
int32_t clampv(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int16_t rd16(const uint8_t *p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint16_t ru16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Angles count 4096 to the turn and the mask wraps them, so -1 reads entry 4095. Cosine reads the
// same table a quarter turn ahead, which is why the load fills 5120 entries: the highest index is
// 4095 + 1024 = 5119.
int32_t dsin(const tarn_camdir *c, int32_t a) { return c->path[a & 4095]; }
int32_t dcos(const tarn_camdir *c, int32_t a) { return c->path[(a & 4095) + 1024]; }

// Negative numbers become 0 because callers take the result modulo a count and add it to a cut
// number. Without a callback each pick is the first of its group.
int32_t rnd(const tarn_camdir_env *env) {
    if (!env->random) return 0;
    int32_t r = env->random(env->user);
    return r < 0 ? 0 : r;
}

const uint8_t *common_cut(const tarn_camdir_env *env, int n) { return env->cut ? env->cut(env->user, n) : nullptr; }
const uint8_t *stage_cut(const tarn_camdir_env *env, int n) {
    return env->stage_cut ? env->stage_cut(env->user, n) : nullptr;
}

// A dancer's position; a pair stands at the average of its two positions.
void where(const tarn_camdir_dancer &d, int32_t out[3]) {
    for (int i = 0; i < 3; i++) out[i] = d.pair ? (d.position[i] + d.position2[i]) >> 1 : d.position[i];
}

bool both_cb(const tarn_camdir_dancer &d) { return d.flag_c == 1 && d.flag_b == 1; }

// A dancer with flag C whose flag B asks for the stage's own camera work: the first by bit 0, the
// second by the value 1.
bool stage_work(const tarn_camdir_env *env) {
    return (env->dancer[0].flag_c == 1 && (env->dancer[0].flag_b & 1)) ||
           (env->dancer[1].flag_c == 1 && env->dancer[1].flag_b == 1);
}

// These phases hold back the turn, focus and timeline triggers of the frame step, while a path or
// blend already running still advances.
bool frozen(const tarn_camdir_env *env) { return env->phase == 3 || env->phase == 4; }

// Key k of a path record: eye, target (the record's fixed target when keys carry none) and roll.
void read_key(const uint8_t *p, int32_t k, int32_t eye[3], int32_t target[3], int32_t *roll) {
    // The top two flag bits choose the key layout: 0x4000 puts a target in each key and 0x8000
    // adds a roll as the last value. With both set a key has 7 values and keys start at byte 4, so
    // key 2 lies at 4 + 2 * 7 * 2 = 32, its target at 38 and its roll at 44. An empty record
    // leaves the outputs unwritten, so callers need values in them beforehand.
    uint16_t count = ru16(p), flags = ru16(p + 2);
    if (count == 0) return;
    if (k < 0) k = 0;
    if (k >= count) k = count - 1;
    int kind = flags >> 14;
    static constexpr int stride[4] = {3, 6, 4, 7};
    const uint8_t *keys = p + ((flags & 0x4000) ? 4 : 10);
    const uint8_t *key = keys + 2 * stride[kind] * k;
    for (int i = 0; i < 3; i++) eye[i] = rd16(key + 2 * i);
    if (flags & 0x4000)
        for (int i = 0; i < 3; i++) target[i] = rd16(key + 6 + 2 * i);
    else
        for (int i = 0; i < 3; i++) target[i] = rd16(p + 4 + 2 * i);
    *roll = (flags & 0x8000) ? rd16(key + 2 * (stride[kind] - 1)) : 0;
}

// Keys k and k + 1 blended by the fraction f (4.12), or key k alone at a whole key or the last key.
void sample(tarn_camdir *c, const uint8_t *p, int32_t k, int32_t f, int32_t eye[3], int32_t target[3], int32_t *roll) {
    int32_t count = ru16(p);
    if (f == 0 || k >= count - 1) {
        read_key(p, k, eye, target, roll);
        uint16_t speed = ru16(p + 2) & 0xfff;
        c->last_speed = speed ? speed : 384;
        return;
    }
    int32_t e0[3], t0[3], r0 = 0, e1[3], t1[3], r1 = 0;
    read_key(p, k, e0, t0, &r0);
    read_key(p, k + 1, e1, t1, &r1);
    for (int i = 0; i < 3; i++) {
        // Each product is shifted down on its own, so a unit can be lost: with both keys at 1 and
        // f at 2048 the result is 0, where shifting the sum would give 1. The roll below does sum
        // first. Merging the shifts would change the picture by such units.
        eye[i] = clamp16(((f * e1[i]) >> 12) + ((e0[i] * (4096 - f)) >> 12));
        target[i] = clamp16(((f * t1[i]) >> 12) + ((t0[i] * (4096 - f)) >> 12));
    }
    *roll = (f * r1 + (4096 - f) * r0) >> 12;
}

// A view is six integers, eye x, y, z and then target x, y, z. Roll is not part of it and has to
// be set separately.
void set_view(tarn_camdir *c, const int32_t view[6]) {
    memcpy(c->eye, view, sizeof c->eye);
    memcpy(c->target, view + 3, sizeof c->target);
}

void get_view(const tarn_camdir *c, int32_t view[6]) {
    memcpy(view, c->eye, sizeof c->eye);
    memcpy(view + 3, c->target, sizeof c->target);
}

// A length of zero or less carries a speed instead of a duration. For -2048 this gives 2048, half
// a key a tick, on NTSC and 2048 * 6 / 5 = 2457 on PAL, so a cut lasts about equally long at 60
// and 50 ticks a second.
int32_t fixed_speed(int32_t length) { return tarn_region_is_ntsc() ? -length : -length * 6 / 5; }

// The speed a focus or closing cut plays at: 2048 keys in 4.12 a tick, 6/5 of it on PAL.
constexpr int32_t focus_length = -2048;

void start_at(tarn_camdir *c, const uint8_t *path, int32_t length, const int32_t anchor[3], int32_t mode) {
    int32_t offset[4] = {anchor[0], anchor[1], anchor[2], mode};
    tarn_camdir_path_start(c, path, length, offset);
}

void anchor_of(const tarn_camdir_dancer &d, bool lift_to_height, int32_t anchor[3]) {
    where(d, anchor);
    if (lift_to_height) anchor[1] = d.height;
}

// Turn 0 returns to following, 1 and 2 start a cut on the first or second dancer, and 3 changes
// nothing. The second dancer gets mode 5, which is the anchored mode 1 plus the mirror bit 4, so
// one set of cuts serves both sides. The stage cuts for a dancer with both flags are played
// unmirrored.
void turn_change(tarn_camdir *c, const tarn_camdir_env *env, uint32_t turn) {
    if (turn == 0) {
        tarn_camdir_follow_start(c, 1, -1);
        return;
    }
    if (turn > 2) return;
    int lead = static_cast<int>(turn) - 1;
    const tarn_camdir_dancer &d = env->dancer[lead];
    int32_t anchor[3];
    // This reads the state before the new path replaces it: the dancer's height is used as anchor
    // only when the cut starts out of following.
    anchor_of(d, c->state == TARN_CAMDIR_FOLLOW && (!env->special || d.flag_b == 1), anchor);
    int32_t mode = lead == 0 ? 1 : 5;
    const uint8_t *path;
    if (!env->special) {
        path = common_cut(env, rnd(env) % 8 + 13);
    } else if (both_cb(d)) {
        path = stage_cut(env, rnd(env) % 5 + 2);
        mode = 1;
    } else {
        path = stage_cut(env, rnd(env) % 5 + 7);
    }
    if (!path) return;
    int32_t span = env->t16 - env->t0;
    int32_t offset[4] = {anchor[0], anchor[1], anchor[2], mode};
    tarn_camdir_path_start(c, path, span, offset);
}

void focus(tarn_camdir *c, const tarn_camdir_env *env) {
    // When both dancers carry the flag the first one wins. With neither, the side is -1, which
    // also keeps the timeline from starting cuts or dramatic views.
    int side = (env->state_flags[0] & 0x200) ? 0 : (env->state_flags[1] & 0x200) ? 1 : -1;
    c->focus_side = side;
    if (side < 0) {
        tarn_camdir_reset_default(c);
        return;
    }
    const tarn_camdir_dancer &d = env->dancer[side];
    const tarn_camdir_dancer &o = env->dancer[1 - side];
    int32_t anchor[3];
    if (d.flag_a == 1 && o.flag_a != 1) {
        anchor_of(o, !env->special || both_cb(o), anchor);
        start_at(c, common_cut(env, rnd(env) % 3 + 3), focus_length, anchor, 1);
        return;
    }
    anchor_of(d, !env->special || both_cb(d), anchor);
    // Mode 2 adds the lift to the target on each path update, so a value left from an earlier
    // focus would tilt this cut.
    c->lift = 0;
    int32_t pick = rnd(env) % 3;
    // A trait value of -1 can't pass this test, so dancers without a trait keep the plain pick
    // from cuts 0 to 2. A match narrows the choice to cuts 0 and 1 for kind 2, and to cuts 0 and 2
    // for the others.
    if (!env->special && d.trait_value >= 0 && d.trait_value == d.current) {
        int32_t r = rnd(env);
        bool move_anchor = false;
        if (d.trait_kind == 2) {
            pick = r & 1;
            move_anchor = true;
        } else {
            pick = (r & 1) * 2;
        }
        if (d.trait_kind == 1 || d.trait_kind == 2) {
            int32_t whole[3] = {0, 0, 0}, part[3] = {0, 0, 0};
            if (env->root) {
                env->root(env->user, side, 1, whole);
                env->root(env->user, side, 0, part);
            }
            c->lift = whole[1] - d.height;
            if (move_anchor) {
                anchor[0] = whole[0] + anchor[0] - part[0];
                anchor[2] = whole[2] + anchor[2] - part[2];
            }
        }
    }
    start_at(c, common_cut(env, pick), focus_length, anchor, 2);
}

void dramatic_view(tarn_camdir *c, const tarn_camdir_env *env) {
    const tarn_camdir_dancer &d = env->dancer[c->focus_side == 1 ? 1 : 0];
    c->state = TARN_CAMDIR_DEFAULT;
    c->play = nullptr;
    c->follow_mode = 0;
    c->script = -1;
    c->roll = 0;
    int32_t r1 = rnd(env), r2 = rnd(env), r3 = rnd(env);
    // The masks give distances of 500 to 1011 in the special case and 1000 to 5095 otherwise. The
    // pitch below stays within -512 to 511, about 45 degrees either way, while the heading is
    // unrestricted.
    int32_t dist = (r3 & (env->special ? 511 : 4095)) + (env->special ? 500 : 1000);
    int32_t pick = rnd(env) % 3;
    int32_t height = pick == 0 ? d.height + d.height_offset : d.dramatic_height[pick - 1];
    tarn_svec3 angles = {static_cast<int16_t>((r1 & 1023) - 512), static_cast<int16_t>(r2), 0};
    tarn_gte_matrix r{};
    tarn_rot_matrix_gte(&angles, &r);
    int32_t at[3];
    where(d, at);
    c->target[0] = at[0];
    c->target[1] = height;
    c->target[2] = at[2];
    // The matrix's third column is the direction from target to eye. An entry of 4096 stands for
    // one, so multiplying by 16 and shifting by 16 gives back exactly dist.
    for (int i = 0; i < 3; i++) c->eye[i] = c->target[i] + ((dist * 16 * r.m[3 * i + 2]) >> 16);
}

void timed_script(tarn_camdir *c, const tarn_camdir_env *env, int32_t value) {
    int side = c->focus_side == 1 ? 1 : 0;
    const tarn_camdir_dancer &d = env->dancer[side];
    bool first = c->last_pick < 0;
    int32_t anchor[3];
    anchor_of(d, first && !env->special, anchor);
    if (value > 128) {
        start_at(c, common_cut(env, 10), focus_length, anchor, 1);
        return;
    }
    // The cut lasts 32 timeline entries, until the next cut is due: value 33 takes entry 64 minus
    // entry 32. The caller passes 1, 33, 65, 97 or 129, and 129 has already returned above, so the
    // highest index read is 97 + 31 = 128.
    int32_t length = c->timeline[value + 31] - c->timeline[value - 1];
    int32_t pick;
    if (first) {
        pick = rnd(env) % (env->special ? 5 : 7);
    } else {
        // Drawing from one fewer and stepping past the last pick keeps the rest equally likely
        // without a second draw: after pick 3, a draw of 2 stays 2 and a draw of 3 becomes 4.
        pick = rnd(env) % (env->special ? 4 : 6);
        if (pick >= c->last_pick) pick++;  // never the same cut twice in a row
    }
    if (env->special)
        start_at(c, stage_cut(env, 12 + pick), length, anchor, c->focus_side != 0 ? 5 : 1);
    else
        start_at(c, common_cut(env, 6 + pick), length, anchor, 1);
    c->last_pick = static_cast<int8_t>(pick);
}

void timeline(tarn_camdir *c, const tarn_camdir_env *env) {
    // The frame step stores the flags after this call, so a missing 0x200 here means the timeline
    // has just begun. One run in four is then chosen for dramatic views.
    if (!(c->last_flags & 0x200)) {
        c->mark = 0;
        c->last_pick = -1;
        c->primed = 0;
        c->toggle = 0;
        c->dramatic = (rnd(env) & 3) == 0;
    }
    // Nothing counts until the time has been seen at 92 or below, so a time still high when the
    // timeline begins can't run through all the entries at once.
    if (!c->primed) {
        if (env->time <= 92) c->primed = 1;
        return;
    }
    int32_t old = c->mark, now = c->mark;
    bool scan = true;
    // Unless the first dancer has the focus, the mark leaves 0 one call later: the call that sees
    // time 93 only sets the toggle, and the next one moves to 1 and scans on from there.
    if (now == 0 && c->focus_side != 0) {
        if (!c->toggle) {
            if (env->time >= 93) c->toggle = 1;
            scan = false;
        } else {
            c->toggle = 0;
            now = 1;
        }
    } else if (c->toggle) {
        c->toggle = 0;
        now++;
    }
    // The mark is the index of the next entry not yet reached. From mark 5, a time past entries 5,
    // 6 and 7 but not 8 stops at j = 7 and gives 8. It ends at 129, which this test no longer
    // scans.
    if (scan && now <= 128 && env->time >= c->timeline[now]) {
        int32_t j = now;
        while (j < 128 && env->time >= c->timeline[j + 1]) j++;
        now = j + 1;
    }
    c->mark = static_cast<uint16_t>(now);
    bool changed = now != old;
    // From 113 each change of the mark draws a new random view, and from 125 to 128 each call
    // does. Cuts start at 1, 33, 65, 97 and 129, so none falls in this range and the closing cut
    // at 129 still plays.
    if (c->dramatic && c->focus_side >= 0 && ((now >= 125 && now <= 128) || (now >= 113 && now <= 128 && changed)))
        dramatic_view(c, env);
    else if (changed && (now & 31) == 1 && c->focus_side >= 0)
        timed_script(c, env, now);
}

void table_step(tarn_camdir *c, const tarn_camdir_env *env) {
    if (c->script < 0 || c->script >= c->cut_count || c->script >= 8) return;
    const uint8_t *row = c->cuts[c->script];
    // The row's count comes from the rules data; a row has room for 16 keys only.
    int32_t count = ru16(row);
    // A row is a 2-byte count followed by 12-byte keys, and 2 + 16 * 12 = 194 bytes is the full
    // row that the load copies.
    if (count > TARN_CAMDIR_SCRIPT_KEYS) count = TARN_CAMDIR_SCRIPT_KEYS;
    if (count <= 0) return;
    c->countdown -= env->tick_step;
    if (c->countdown <= 0) {
        c->key++;
        if (c->key < 0 || c->key >= count) c->key = 0;
        c->countdown = c->key_length = ru16(row + 12 * c->key + 2);
    }
    if (c->key < 0 || c->key >= count) c->key = 0;
    const uint8_t *key = row + 12 * c->key;
    int32_t kroll = ru16(key + 4);
    int32_t at[3] = {rd16(key + 6), rd16(key + 8), rd16(key + 10)};
    if (c->first_key) {
        c->first_key = 0;
        memcpy(c->eye, at, sizeof c->eye);
        c->roll = kroll;
    } else {
        // The eye is steered rather than placed: the velocity gains a small push towards the key,
        // and subtracting eight steps of the current velocity makes it brake before it arrives. A
        // normal component of 4096 adds 4096 >> 8 = 16.
        tarn_svec3 v = {static_cast<int16_t>(at[0] - c->eye[0] - 8 * c->velocity[0]),
                        static_cast<int16_t>(at[1] - c->eye[1] - 8 * c->velocity[1]),
                        static_cast<int16_t>(at[2] - c->eye[2] - 8 * c->velocity[2])};
        tarn_svec3 n{};
        tarn_vector_normal_s(&v, &n);
        c->velocity[0] += n.x >> 8;
        c->velocity[1] += n.y >> 8;
        c->velocity[2] += n.z >> 8;
        for (int i = 0; i < 3; i++) c->eye[i] += c->velocity[i];
        if (c->key_length >= 1) {
            // The mask and the exclusive or bring the difference into -2048 to 2047, so the roll
            // takes the short way round: from 4000 to 100 is +196, not -3900.
            int32_t turn = (((kroll - c->roll) & 4095) ^ 2048) - 2048;
            c->roll += (turn / 16 * (c->key_length - c->countdown)) / c->key_length;
        }
    }
    where(env->dancer[c->follow_side == 1 ? 1 : 0], c->target);
}

void blend_step(tarn_camdir *c, const tarn_camdir_env *env) {
    c->blend_position += env->tick_step;
    if (c->blend_position >= c->blend_length) {
        c->blend_position = c->blend_length;
        c->state = TARN_CAMDIR_DEFAULT;
    }
    // A length of zero gives full weight at once, which also avoids the division. At 15 of 30
    // ticks w is 2048, half of each view; at the end w is 4096 and the view equals blend_to
    // exactly.
    int32_t w = c->blend_length > 0 ? static_cast<int32_t>(int64_t{c->blend_position} * 4096 / c->blend_length) : 4096;
    int32_t view[6];
    for (int i = 0; i < 6; i++) {
        int32_t from = static_cast<int16_t>(c->blend_from[i]), to = static_cast<int16_t>(c->blend_to[i]);
        view[i] = clamp16(((from * (4096 - w)) >> 12) + ((to * w) >> 12));
    }
    set_view(c, view);
}

}  // namespace

// Clearing the whole record also wipes the running view and state, so loading has to come before
// tarn_camdir_start. After a return of 0 the cut count is 0 and table scripts do nothing.
int tarn_camdir_load(tarn_camdir *camdir, const tarn_exe *exe) {
    if (!camdir) return 0;
    memset(camdir, 0, sizeof *camdir);
    if (!exe || !tarn_exe_has(exe, 0x80051cc8, 10240)) return 0;
    for (uint32_t i = 0; i < 5120; i++) camdir->path[i] = static_cast<int16_t>(tarn_exe_s16(exe, 0x80051cc8 + 2 * i));
    for (uint32_t i = 0; i < 162; i++) camdir->timeline[i] = static_cast<uint16_t>(tarn_exe_u16(exe, 0x80051b00 + 2 * i));
    for (uint32_t r = 0; r < 7; r++)
        for (uint32_t b = 0; b < 194; b++) camdir->cuts[r][b] = static_cast<uint8_t>(tarn_exe_u8(exe, 0x80051590 + 194 * r + b));
    camdir->cut_count = 7;
    for (uint32_t i = 0; i < 3; i++) {
        camdir->neutral_eye[i] = static_cast<int32_t>(tarn_exe_u32(exe, 0x80051ae0 + 4 * i));
        camdir->neutral_target[i] = static_cast<int32_t>(tarn_exe_u32(exe, 0x80051af0 + 4 * i));
    }
    return 1;
}

void tarn_camdir_reset_default(tarn_camdir *c) {
    if (!c) return;
    c->state = TARN_CAMDIR_DEFAULT;
    c->play = nullptr;
    c->follow_mode = 0;
    c->script = -1;
    set_view(c, c->default_view);
    c->roll = 0;
}

void tarn_camdir_start(tarn_camdir *c, const tarn_camdir_env *env) {
    if (!c || !env) return;
    memcpy(c->default_view, plain_eye, sizeof plain_eye);
    memcpy(c->default_view + 3, plain_target, sizeof plain_target);
    tarn_camdir_reset_default(c);
    const tarn_camdir_dancer &d0 = env->dancer[0];
    // Mode 4 flips x without adding an anchor, as the opening path is given in stage coordinates.
    bool mirror = env->special && ((d0.flag_c == 1 && (d0.flag_b & 1)) || (frozen(env) && d0.id == -1));
    int32_t offset[4] = {0, 0, 0, mirror ? 4 : 0};
    if (const uint8_t *path = stage_cut(env, 0)) {
        // Over five seconds at the edition's rate.
        tarn_camdir_path_start(c, path, tarn_region_is_ntsc() ? 300 : 250, offset);
    }
    c->follow_slide = 0;
    c->follow_side = -1;
    c->shake = 0;
    c->boot = 0;
    // With no flags remembered, a turn, focus or timeline bit already set counts as new in the
    // first frame that isn't frozen.
    c->last_flags = 0;
}

void tarn_camdir_frame(tarn_camdir *c, const tarn_camdir_env *env) {
    if (!c || !env) return;
    // The opening runs in two steps, each waiting for the default state. Once the stage path has
    // ended, or at once without one, a blend of 30 ticks leads to the chosen view. When that ends,
    // its view becomes the default view and, unless frozen, the starting point for following.
    if (c->boot == 0 && c->state == TARN_CAMDIR_DEFAULT) {
        c->boot = 1;
        int32_t eye[3], target[3];
        const uint8_t *path = nullptr;
        if (env->override_on) {
            memcpy(eye, env->override_eye, sizeof eye);
            memcpy(target, env->override_target, sizeof target);
        } else if (env->special && stage_work(env) && (path = stage_cut(env, 1)) != nullptr) {
            int32_t roll = 0;
            read_key(path, ru16(path) / 2, eye, target, &roll);
            if (both_cb(env->dancer[0])) eye[0] = -eye[0], target[0] = -target[0];
        } else if (!frozen(env)) {
            memcpy(eye, c->neutral_eye, sizeof eye);
            memcpy(target, c->neutral_target, sizeof target);
        } else {
            // The versus intro's and the demonstrations' opening view.
            int32_t sx = env->side != 0 ? 1 : -1;
            eye[0] = 1876 * sx, eye[1] = 1495, eye[2] = -421;
            target[0] = 13 * sx, target[1] = -524, target[2] = -3453;
        }
        tarn_camdir_blend_start(c, 30, eye, target);
    } else if (c->boot == 1 && c->state == TARN_CAMDIR_DEFAULT) {
        c->boot = 2;
        get_view(c, c->default_view);
        if (!frozen(env)) {
            get_view(c, c->follow_view);
            tarn_camdir_follow_start(c, 1, -1);
        }
    }

    // Triggers run before the state step, so a cut begun here is shown in the same frame. Focus
    // comes before the timeline, which needs its side. The flags aren't stored while frozen, so a
    // change made meanwhile is noticed afterwards.
    if (!frozen(env)) {
        uint32_t turn = (env->flags >> 2) & 3, last_turn = (c->last_flags >> 2) & 3;
        if (turn != last_turn) turn_change(c, env, turn);
        if ((env->flags & 0x100) && !(c->last_flags & 0x100)) focus(c, env);
        if (env->flags & 0x200) timeline(c, env);
        c->last_flags = env->flags;
    }

    switch (c->state) {
    case TARN_CAMDIR_PATH: tarn_camdir_path_update(c, env->tick_step); break;
    case TARN_CAMDIR_FOLLOW: tarn_camdir_follow_update(c, env); break;
    case TARN_CAMDIR_TABLE: table_step(c, env); break;
    case TARN_CAMDIR_BLEND: blend_step(c, env); break;
    default: break;
    }
}

// Sets up a path whose bytes are only pointed to, so they must stay valid while it plays; a null
// path leaves the running state alone. A positive length spreads the keys over that many ticks: 60
// keys in 300 ticks give 60 * 4096 / 300 = 819 a tick. The fourth offset value is the mode.
void tarn_camdir_path_start(tarn_camdir *c, const uint8_t *path, int32_t length, const int32_t offset[4]) {
    if (!c || !path) return;
    c->state = TARN_CAMDIR_PATH;
    c->play = path;
    c->position = 0;
    int32_t count = ru16(path);
    c->speed = length > 0 ? count * 4096 / length : fixed_speed(length);
    for (int i = 0; i < 3; i++) c->offset[i] = offset ? offset[i] : 0;
    c->mode = offset ? offset[3] : 0;
}

void tarn_camdir_path_update(tarn_camdir *c, int32_t ticks) {
    if (!c || !c->play) return;
    int32_t count = ru16(c->play);
    if (count == 0) {
        c->state = TARN_CAMDIR_DEFAULT;
        c->play = nullptr;
        return;
    }
    int32_t k = static_cast<int32_t>(c->position >> 12), f = static_cast<int32_t>(c->position & 4095);
    sample(c, c->play, k, f, c->eye, c->target, &c->roll);
    c->position += static_cast<uint32_t>(c->speed * ticks);
    // The view is sampled before the position moves, so the first update shows key 0. The path
    // ends after count keys, not count - 1, which holds the last key for one key's time; the view
    // then stays where it was.
    if (static_cast<int64_t>(c->position >> 12) >= count) {
        c->state = TARN_CAMDIR_DEFAULT;
        c->play = nullptr;
    }
    // Mirroring comes before the anchor so that the path flips about the dancer: eye x 300 with
    // anchor 1000 gives 700, while the other order would give -1300. Sampling rewrites the view on
    // each update, so neither step builds up.
    if (c->mode & 4) {
        c->eye[0] = -c->eye[0];
        c->target[0] = -c->target[0];
    }
    int low = c->mode & 3;
    if (low == 1 || low == 2) {
        for (int i = 0; i < 3; i++) {
            c->eye[i] += c->offset[i];
            c->target[i] += c->offset[i];
        }
        if (low == 2) c->target[1] += c->lift;
    }
}

static void tarn_camdir_follow_start(tarn_camdir *c, int32_t mode, int32_t side) {
    if (!c) return;
    c->state = TARN_CAMDIR_FOLLOW;
    c->follow_mode = mode;
    c->follow_time = 0;
    c->follow_side = side;
    // Following resumes at the view it last aimed for, so the camera jumps there instead of easing
    // out of the cut's final view.
    if (mode == 1) set_view(c, c->follow_view);
}

static void tarn_camdir_blend_start(tarn_camdir *c, int32_t length, const int32_t eye[3], const int32_t target[3]) {
    if (!c || !eye || !target) return;
    c->state = TARN_CAMDIR_BLEND;
    c->blend_position = 0;
    c->blend_length = length;
    get_view(c, c->blend_from);
    memcpy(c->blend_to, eye, 3 * sizeof(int32_t));
    memcpy(c->blend_to + 3, target, 3 * sizeof(int32_t));
}

void tarn_camdir_table_start(tarn_camdir *c, int32_t script, int32_t side) {
    if (!c) return;
    c->state = TARN_CAMDIR_TABLE;
    // Scripts count from 1 here and from 0 in the table. Key -1 with no countdown makes the first
    // step choose key 0, and first_key puts the eye there without steering.
    c->script = script - 1;
    c->first_key = 1;
    c->key = -1;
    c->countdown = 0;
    c->key_length = 0;
    c->velocity[0] = c->velocity[1] = c->velocity[2] = 0;
    c->follow_side = side;
}

static void tarn_camdir_follow_update(tarn_camdir *c, const tarn_camdir_env *env) {
    if (!c || !env) return;
    if (int64_t{c->follow_time} + env->tick_step >= 0) c->follow_time += env->tick_step;
    if (c->follow_mode == 2) {
        int32_t at[3];
        where(env->dancer[c->follow_side == 1 ? 1 : 0], at);
        // The weight grows by 16 a tick and stops at 2048 of 4096, so after 128 ticks the eye
        // rests halfway to the dancer: base z 4000 and dancer z 0 give 2000.
        int32_t w = c->follow_time >= 128 ? 2048 : c->follow_time * 16;
        const int32_t base[3] = {c->follow_side != 0 ? 320 : -320, 752, 4000};
        for (int i = 0; i < 3; i++) c->eye[i] = clamp16(((base[i] * (4096 - w)) >> 12) + ((at[i] * w) >> 12));
        memcpy(c->target, at, sizeof at);
        return;
    }
    if (c->follow_mode != 1) return;
    int32_t d = env->meter[1] - env->meter[0];
    const uint8_t *path = nullptr;
    if (env->override_on) {
        // The largest gap, 12288, gives 12288 * 10923 >> 18 = 512, an eighth of a turn. The eye
        // swings by that angle around the override target.
        int32_t a = (std::abs(clampv(d, -12288, 12288)) * 10923) >> 18;
        int32_t dz = env->override_eye[2] - env->override_target[2];
        int32_t across = (dz * dsin(c, a)) >> 12;
        int32_t want[6] = {env->override_target[0] + (d < 0 ? -across : across), env->override_eye[1],
                           env->override_target[2] + ((dz * dcos(c, a)) >> 12), env->override_target[0],
                           env->override_target[1], env->override_target[2]};
        for (int i = 0; i < 3; i++) {
            c->eye[i] += (want[i] - c->eye[i]) >> 3;
            c->target[i] += (want[i + 3] - c->target[i]) >> 3;
        }
        c->roll = 0;
    } else if (env->special && stage_work(env) && (path = stage_cut(env, 1)) != nullptr) {
        c->follow_slide += (clampv(d, -4096, 4096) - c->follow_slide) / 8;
        int32_t m = c->follow_slide;
        if (env->dancer[0].flag_c == 1 && env->dancer[0].flag_b != 0) m = -m;
        int32_t count = ru16(path);
        // The slide chooses a place along the path: -4096 is the first key, 0 the middle and 4096
        // the last. With 9 keys and m = 512, p is 8 * 4608 = 36864, which is key 4 with fraction
        // 2048, halfway to key 5.
        int32_t p = (count - 1) * (m + 4096);
        int32_t roll = 0;
        sample(c, path, p >> 13, (p >> 1) & 4095, c->eye, c->target, &roll);
        c->roll = 0;
        if (both_cb(env->dancer[0])) {
            c->eye[0] = -c->eye[0];
            c->target[0] = -c->target[0];
        }
    } else {
        int32_t l = std::abs(clampv(d, -12288, 12288));
        int32_t want[6];
        // The three ranges join at their edges: with 4096 as one in the sine table, the eye is at
        // (-4564, 1456, 2492) for l = 4096 and at (-2620, 1896, 2492) for 8192. A constant changed
        // in one range needs its neighbour changed too.
        if (l <= 4096) {
            int32_t a = l / 5;
            want[0] = -4 * (dsin(c, a) * 1200 / 4096);
            want[1] = 4 * ((4096 - dcos(c, a)) / 16) + 752;
            want[2] = 4 * (dcos(c, l / 7) * 1000 / 4096);
            want[3] = 0, want[4] = 752, want[5] = 0;
        } else if (l <= 8192) {
            int32_t e = l - 4096;
            want[0] = 4 * (dsin(c, e / 5) / 8) - 4564;
            want[1] = 4 * (dsin(c, e / 6) / 32) + 1456;
            want[2] = 2492;
            want[3] = -(e >> 4), want[4] = 752, want[5] = 0;
        } else {
            int32_t e = l - 8192, s = dsin(c, e / 5);
            const tarn_camdir_dancer &behind = env->dancer[d < 1 ? 0 : 1];
            // The offset is negated for the second dancer because the mirroring below flips x
            // again when d is positive.
            int32_t h = behind.height, o = d < 1 ? behind.side_offset : -behind.side_offset;
            want[0] = 4 * (s / 12) - 2620;
            want[1] = 1896 - 4 * (s / 10);
            want[2] = 2492;
            // The target slides from x -256 and height 752 at e = 0 to the dancer's own offset and
            // height at e = 4096.
            want[3] = (o * e - (12288 - l) * 256) >> 12;
            want[4] = (((e >> 4) + 752) * (12288 - l) + h * e) >> 12;
            want[5] = 0;
        }
        if (d > 0) want[0] = -want[0], want[3] = -want[3];
        if ((env->state_flags[0] | env->state_flags[1]) & 0x88) {
            memcpy(want, plain_eye, sizeof plain_eye);
            memcpy(want + 3, plain_target, sizeof plain_target);
        }
        // The wanted view is kept, not the eased one, and after the flags above may have replaced
        // it, because tarn_camdir_follow_start jumps to it.
        memcpy(c->follow_view, want, sizeof want);
        for (int i = 0; i < 3; i++) {
            // Each call closes an eighth of the gap. The shift rounds down, so a gap of 7 from
            // below stays open while a gap of -1 still closes.
            c->eye[i] += (want[i] - c->eye[i]) >> 3;
            c->target[i] += (want[i + 3] - c->target[i]) >> 3;
        }
        c->roll = 0;
    }
    if (c->shake > 0) {
        // The remaining shake sets both the strength and the phase, so it fades as it counts down.
        // Eye and target move together, which shifts the picture without turning it.
        int32_t a = c->shake;
        int32_t sx = a * dsin(c, (481 * a) & 4095) / 3072;
        int32_t sy = a * dsin(c, (333 * a) & 4095) / 1536;
        int32_t sz = a * dsin(c, (249 * a) & 4095) / 3072;
        c->eye[0] += sx, c->target[0] += sx;
        c->eye[1] += sy, c->target[1] += sy;
        c->eye[2] += sz, c->target[2] += sz;
        c->shake -= env->tick_step;
    }
}

// Entry i lies at span / 4 + i * span / 64 ticks. For 368, which also replaces spans under 64,
// entry 0 is 92 and entry 128 is 828. Large values stop at 65535, since wrapping in 16 bits would
// break the rising order that the timeline scan relies on.
void tarn_camdir_beat_timeline(tarn_camdir *c, int32_t span) {
    if (!c) return;
    int64_t s = span < 64 ? 368 : span;
    auto mark = [](int64_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); };
    for (int64_t i = 0; i < 160; i++) c->timeline[i] = mark((4 * s + i * s / 4) >> 4);
    c->timeline[160] = mark((44 * s) >> 4);
    c->timeline[161] = mark((4 * s + 161 * s / 4) >> 4);
}

void tarn_camdir_dancer_traits(tarn_camdir_dancer *block) {
    if (!block) return;
    const tarn_character_def *ch = tarn_content_character_id(block->id);
    block->pair = ch ? ch->camera_pair : 0;
    block->flag_c = ch ? ch->camera_flag : 0;
    // An unknown dancer gets -1, which the trait test in the focus step rejects.
    block->trait_value = ch ? ch->camera_trait_value : -1;
    block->trait_kind = ch ? ch->camera_trait_kind : 0;
}
