// Clip timing and the clip map. Positions are 4.28 fixed-point frames; a tick advances a natural
// clip by 0x8000000 (0.5 frame) on the 60 Hz editions and 0x9999999 (0.6) on the 50 Hz one. A
// timed clip is cut into parts by its beat marks and each part spread over its share of the
// length, so the clip's beats land on the song's whatever the tempo.
#include "battle/battle_clips.h"

#include <cmath>
#include <cstring>

#include "game/edition.h"
#include "script/content.h"
#include "util/gte_math.h"

namespace {

// One whole frame in 4.28. It is 64-bit because 8 frames shifted by 28 already pass the range of a
// signed 32-bit value.
constexpr int64_t one = int64_t(1) << 28;

// The 50 Hz step is 0.6 cut down to 28 bits, so whole frames arrive a hair late: five ticks give
// just under 3 frames and the keyframe is still 2. The double version below derives from the same
// integer, which keeps drawn poses on the same steps.
int64_t per_tick() { return tarn_region_hz() == 50 ? 0x9999999 : 0x8000000; }
double per_tick_f() { return double(per_tick()) / double(one); }

// Null when no content is loaded or it has no move table; the lookups below then answer -1.
const tarn_move_table *map() {
    const tarn_content *c = tarn_content_get();
    return c && c->moves.present ? &c->moves : nullptr;
}

int entry(uint8_t v) { return v == 255 ? -1 : v; }

// The 4.28 position of a timed clip e ticks in, before wrapping.
int64_t timed(const tarn_dancer_anim *d, const tarn_clip *clip, int32_t e) {
    int32_t frames = clip->frames, parts = clip->mark_count > 0 ? clip->mark_count : 1, length = d->length;
    int64_t at = 0, from = 0, step = 0;
    for (int h = 1; h <= parts; h++) {
        int64_t target;
        if (h < parts) {
            // A zero mark is skipped and its beats merge into the next part. With 41 frames, a
            // length of 80 and marks 10, 0, 20, ticks 0 to 19 cover frames 0 to 10 and ticks 20 to
            // 59 cover frames 10 to 20.
            if (h - 1 >= TARN_CLIP_MARKS || !clip->marks[h - 1]) continue;
            target = clip->marks[h - 1];
        } else {
            target = frames - 1;
        }
        // Each boundary is taken from the whole length, so rounding does not add up from part to
        // part. A length shorter than the part count can give an empty part; the minimum of one
        // tick below avoids a division by zero.
        int64_t boundary = int64_t(h) * length / parts;
        int64_t n = boundary - at;
        if (n < 1) n = 1;
        // The step is cut to 4096ths of a frame before it is widened to 4.28, so a part can end
        // slightly short: 10 frames over 24 ticks reach about 9.996. The next part restarts from
        // the exact mark, which drops the error.
        step = ((target - from) * 4096 / n) * 65536;
        if (e < at + n) return (from << 28) + (e - at) * step;
        at += n;
        from = target;
    }
    // Past the last boundary the position runs on at the last part's speed, and wrap_position
    // brings it back into the clip.
    return (from << 28) + (e - at) * step;
}

// The clip must have at least one frame, since the remainder divides by its length. A hold clip
// stops on its last frame; others start over.
int64_t wrap_position(const tarn_clip *clip, int64_t p) {
    int64_t end = int64_t(clip->frames) << 28;
    if (p < 0) p = 0;
    if (p >= end) p = clip->hold ? end - one : p % end;
    return p;
}

}  // namespace

int tarn_anim_clip_for_move(int id) {
    const tarn_move_table *m = map();
    if (!m) return -1;
    if (id >= 0 && id <= 35) return entry(m->commands[id]);
    // Solo ids come in tens of which the first three count, packed three to a row: id 62 reads
    // entry 5.
    if (id >= 50 && id <= 79 && (id - 50) % 10 <= 2) return entry(m->solos[(id - 50) / 10 * 3 + (id - 50) % 10]);
    return -1;
}

int tarn_anim_clip_for_state(int id) {
    const tarn_move_table *m = map();
    return m && id >= 100 && id <= 179 ? entry(m->states[id - 100]) : -1;
}

int tarn_anim_clip_for_id(int id) {
    int c = tarn_anim_clip_for_move(id);
    return c >= 0 ? c : tarn_anim_clip_for_state(id);
}

int tarn_anim_clip_in_context(int id, int previous) {
    int clip = tarn_anim_clip_for_id(id);
    const tarn_move_table *m = map();
    if (!m || clip < 0 || id < 0 || id > 35) return clip;
    // A rule holds a clip, its replacement and two previous clips that trigger it, as clip indices
    // rather than ids. The loop does not stop at a match, so a later rule can replace the result
    // of an earlier one.
    for (const uint8_t *rule : m->alternates)
        if (clip == rule[0] && (previous == rule[2] || previous == rule[3])) clip = entry(rule[1]);
    return clip;
}

int tarn_anim_pair_first(int id) {
    const tarn_move_table *m = map();
    return m && id >= 200 && id <= 207 ? entry(m->pairs_first[id - 200]) : -1;
}

int tarn_anim_pair_second(int id) {
    const tarn_move_table *m = map();
    return m && id >= 200 && id <= 207 ? entry(m->pairs_second[id - 200]) : -1;
}

// The clip's own length in ticks at the running edition's rate (2F at 60 Hz, F / 0.6 rounded up
// at 50 Hz), at least 1.
static int32_t tarn_clip_ticks(const tarn_clip *clip) {
    if (!clip) return 1;
    int32_t f = clip->frames;
    int32_t t = tarn_region_hz() == 50 ? (f * 5 + 2) / 3 : 2 * f;
    return t > 0 ? t : 1;
}

const tarn_clip *tarn_dancer_clip(const tarn_dancer_anim *d, const tarn_anim *set) {
    if (!d || !set || d->clip_index < 0 || d->clip_index >= set->clip_count) return nullptr;
    return &set->clips[d->clip_index];
}

void tarn_dancer_start(tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, int id, int index, int32_t ticks,
                       int loop, int soft) {
    if (!d) return;
    d->clip_id = id;
    // An index outside the set, or a missing set, becomes the fallback clip. tarn_dancer_clip
    // checks the range again, so a set too small for the fallback gives no clip.
    d->clip_index = set && index >= 0 && index < set->clip_count ? index : TARN_CLIP_FALLBACK;
    d->start = tick;
    d->loop = uint8_t(loop != 0);
    d->ended = 0;
    d->natural = uint8_t(ticks == 0);
    // Weights are in 4096ths and grow by one step on even ticks. A hard start reaches full weight
    // after 12 even ticks, (4096 - 1024) / 256, and a soft one after 56.
    d->weight = d->restart_weight = soft ? 512 : 1024;
    d->step = soft ? 64 : 256;
    int32_t n = ticks ? ticks : tarn_clip_ticks(tarn_dancer_clip(d, set));
    d->length = n > 0 ? n : 1;
}

int64_t tarn_dancer_position(const tarn_dancer_anim *d, const tarn_clip *clip, int32_t e) {
    if (!d || !clip || !clip->frames) return 0;
    // A loop runs at the natural rate even if it was given a length. A natural clip that does not
    // loop stops on its last frame, and only the remaining timed clips use the beat marks.
    if (d->loop || d->natural) {
        int64_t p = int64_t(e) * per_tick();
        if (!d->loop) {
            int64_t last = (int64_t(clip->frames) - 1) << 28;
            return p < 0 ? 0 : p < last ? p : last;
        }
        return wrap_position(clip, p);
    }
    return wrap_position(clip, timed(d, clip, e));
}

int tarn_dancer_keyframe(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, int32_t *frames) {
    const tarn_clip *clip = tarn_dancer_clip(d, set);
    if (frames) *frames = clip ? clip->frames : 0;
    if (!clip || !clip->frames) return 0;
    int32_t e = tick - d->start;
    if (d->loop) {
        int64_t p = (int64_t(e) * per_tick()) >> 28;
        // The second remainder handles a tick before the clip's start: at 60 Hz, one tick early in
        // a 20-frame loop gives frame 19.
        return int(((p % clip->frames) + clip->frames) % clip->frames);
    }
    // Stopping at the last tick of the length keeps a finished timed clip from wrapping back to
    // its beginning.
    if (e > d->length - 1) e = d->length - 1;
    return int(tarn_dancer_position(d, clip, e) >> 28);
}

int tarn_dancer_pose_at(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, int32_t ahead, float sub,
                        tarn_dancer_pose *out) {
    const tarn_clip *clip = tarn_dancer_clip(d, set);
    if (!clip || !clip->frames || !out) return 0;
    int32_t frames = clip->frames;
    out->clip = d->clip_index;
    out->weight = d->weight_cap > 0 && d->weight > d->weight_cap ? d->weight_cap : d->weight;
    int32_t e = tick - d->start + ahead;
    // A part of a tick outside 0 to 1, both ends excluded, counts as none.
    double x = sub > 0.0f && sub < 1.0f ? sub : 0.0;
    double pos;
    if (d->loop) {
        pos = std::fmod((x + e) * per_tick_f(), double(frames));
        if (pos < 0) pos += frames;
    } else {
        if (e + 1 >= d->length) {
            e = d->length - 1;
            x = 0;
        }
        if (d->natural) {
            pos = std::fmin((x + e) * per_tick_f(), double(frames - 1));
            if (pos < 0) pos = 0;
        } else {
            pos = double(tarn_dancer_position(d, clip, e)) / double(one);
            if (x > 0) {
                double next = double(tarn_dancer_position(d, clip, e + 1)) / double(one);
                // A later position that is smaller means the clip wrapped between the two ticks;
                // blending toward it would play the motion backwards.
                if (next >= pos) pos += (next - pos) * x;
            }
        }
    }
    int32_t s = clip->rate ? clip->rate : 1;
    double held = std::fmin(pos, double(frames - 1));
    // Keys stand every s frames, with the last interval cut at the final frame. With 11 frames and
    // a rate of 4, position 9 lies between frames 8 and 10, so the keys are 2 and 3 and the
    // fraction is 0.5.
    int32_t a = int32_t(std::floor(held / s)) * s;
    int32_t b = a + s > frames - 1 ? frames - 1 : a + s;
    out->key_a = a / s;
    out->key_b = (b + s - 1) / s;
    float f = b == a ? 0.0f : float((pos - a) / double(b - a));
    if (f < 0.0f) f = 0.0f;
    // A looping position can lie past the last frame, so the fraction is held just below 1.
    if (f >= 1.0f) f = std::nextafter(1.0f, 0.0f);
    out->fraction = f;
    return 1;
}

float tarn_dancer_clip_frame(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, float *key_position,
                             int32_t *key_span) {
    tarn_dancer_pose p;
    if (!tarn_dancer_pose_at(d, set, tick, 0, 0.0f, &p)) {
        if (key_position) *key_position = 0;
        if (key_span) *key_span = 0;
        return 0;
    }
    // The pose is turned into one number in keys, then scaled by the rate to frames, the unit in
    // which the early cue scan compares cues. Without a clip, all results are zero.
    float k = float(p.key_a) + float(p.key_b - p.key_a) * p.fraction;
    if (key_position) *key_position = k;
    if (key_span) *key_span = p.key_b - p.key_a;
    const tarn_clip *clip = tarn_dancer_clip(d, set);
    return float(clip->rate ? clip->rate : 1) * k;
}

void tarn_dancer_set(tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, int id, int32_t ticks, int loop,
                     int giant_id, int giant_index) {
    if (!d) return;
    d->pending_clip = -1;
    d->pending_countdown = 0;
    if (id == 160 || id == 161) d->finale_clips++;
    // Read before tarn_dancer_start overwrites it: both the soft start and the alternate clips
    // depend on the clip being left.
    int previous = d->clip_index;
    int soft = id == 106 || ((id == 0 || id == 1) && previous > 1);
    if (id >= 200 && id <= 299) {
        int first = tarn_anim_pair_first(id), second = tarn_anim_pair_second(id);
        tarn_dancer_start(d, set, tick, id, first, 0, 0, 0);
        if (set && second >= 0 && second < set->clip_count) {
            int32_t f = set->clips[second].frames;
            // The first clip of a pair starts now at its own length and the second is timed to end
            // with the requested ticks. At 60 Hz, 120 ticks and a 40-frame second clip give a
            // countdown of 40. The minimum of 1 starts the second on the next even tick when there
            // is no room.
            int32_t own = tarn_region_hz() == 50 ? f * 10 / 6 : 2 * f;
            d->pending_clip = second;
            d->pending_countdown = ticks - own > 1 ? ticks - own : 1;
        }
        return;
    }
    int index = tarn_anim_clip_in_context(id, previous);
    // The caller's clip replaces the mapped one for this one id only.
    if (giant_index >= 0 && id == giant_id) index = giant_index;
    tarn_dancer_start(d, set, tick, id, index, ticks > 0 ? ticks : 0, loop, soft);
}

int tarn_dancer_advance(tarn_dancer_anim *d, const tarn_anim *set, int32_t tick) {
    if (!d) return 0;
    bool even = !(tick & 1);
    // The swap to a pair's second clip comes first, so the weight and end tests below already see
    // the new clip. The countdown drops by 2 because it runs on even ticks only, and the clip id
    // stays that of the pair.
    if (d->pending_clip >= 0 && even && tick != d->start) {
        int32_t was = d->pending_countdown;
        d->pending_countdown -= 2;
        if (was <= 2) {
            int id = d->clip_id;
            tarn_dancer_start(d, set, tick, id, d->pending_clip, 0, 0, 0);
            d->pending_clip = -1;
            d->pending_countdown = 0;
        }
    }
    const tarn_clip *clip = tarn_dancer_clip(d, set);
    tarn_placement &p = d->place;
    // The key was stored by tarn_dancer_place_step; matching start ticks prove that it belongs to
    // this run of the clip. A wrap drops the weight so that the jump to the clip's beginning is
    // blended.
    if (clip && p.wrap_set && p.wrap_tick == d->start &&
        tarn_clip_wrapped(clip, p.wrap_key, tarn_dancer_keyframe(d, set, tick, nullptr)))
        d->weight = d->restart_weight;
    if (even) d->weight = d->weight + d->step < 4096 ? d->weight + d->step : 4096;
    // The end is reported once, on an even tick. Loops do not end, and a pair's first clip stays
    // silent while the second is pending.
    if (!even || d->ended || d->loop || d->pending_clip >= 0) return 0;
    int32_t e = tick - d->start;
    bool ended;
    if (d->natural && clip && clip->frames) {
        int64_t lead = tarn_region_hz() == 50 ? 0x1CCCCCCC : 0x18000000;  // 1.8 and 1.5 frames
        // At 60 Hz a 20-frame clip ends once 39 ticks have passed, which on even ticks means 39 or
        // 40 depending on the parity of its start.
        int64_t f = ((e - 2 > 0 ? e - 2 : 0) * per_tick() + lead) >> 28;
        ended = f >= clip->frames;
    } else {
        ended = e >= d->length;
    }
    if (ended) d->ended = 1;
    return ended;
}

int32_t tarn_dancer_weight_ahead(const tarn_dancer_anim *d, int32_t ahead) {
    if (!d) return 0;
    // Two ticks make one weight step, so 3 ticks ahead add a single step. A wrap on the way is not
    // foreseen.
    int32_t w = d->weight + (ahead / 2) * d->step;
    if (w > 4096) w = 4096;
    return d->weight_cap > 0 && w > d->weight_cap ? d->weight_cap : w;
}

int tarn_dancer_root(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, const tarn_place_env *env,
                     int blended, int32_t out[3]) {
    const tarn_clip *clip = tarn_dancer_clip(d, set);
    out[0] = out[1] = out[2] = 0;
    if (!clip || !clip->frames) return 0;
    int32_t r[3];
    if (blended) {
        tarn_dancer_pose p;
        if (!tarn_dancer_pose_at(d, set, tick, 0, 0.0f, &p)) return 0;
        int32_t ra[3], rb[3];
        tarn_anim_root(clip, p.key_a, ra);
        tarn_anim_root(clip, p.key_b, rb);
        int64_t e = int64_t(p.fraction * 4096.0f);
        int32_t scale = d->place.scale;
        // A zero z scale means that z uses the common scale. A scale of 128 leaves the half root
        // as it is, which matches the plain path's default shift of 1.
        int32_t scales[3] = {scale, scale, d->place.z_scale ? d->place.z_scale : scale};
        for (int i = 0; i < 3; i++) {
            // The console keeps whole 4096ths of the weighted half root of the later key.
            int64_t hi = (int64_t(rb[i] / 2) * e) & ~int64_t(4095);
            int64_t v = (hi + int64_t(ra[i] / 2) * (4096 - e)) / 4096;
            r[i] = int32_t(v * scales[i] / 128);
        }
    } else {
        int32_t s = clip->rate ? clip->rate : 1;
        int32_t frame = tarn_dancer_keyframe(d, set, tick, nullptr);
        // The plain root is not blended: it takes the first key at or after the current frame.
        tarn_anim_root(clip, (frame + s - 1) / s, r);
        int shift = env ? env->plain_shift : 1;
        for (int i = 0; i < 3; i++) r[i] >>= shift;
    }
    if (env && env->turn_clip >= 0 && env->turn_clip == d->clip_index) {
        int32_t sn, cs;
        tarn_lib_sincos(env->turn_angle, &sn, &cs);
        // Copies, because r[0] is overwritten before the z line needs the old x.
        double x = r[0], z = r[2];
        r[0] = int32_t(std::lround((cs * x + sn * z) / 4096.0));
        r[2] = int32_t(std::lround((cs * z - sn * x) / 4096.0));
    }
    memcpy(out, r, sizeof r);
    return 1;
}

void tarn_dancer_place_step(tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, const tarn_place_env *env) {
    if (!d) return;
    tarn_placement &p = d->place;
    // Once placed, a dancer moves on even ticks only; the first placement runs on either.
    if ((tick & 1) && p.wrap_set) return;
    memcpy(p.prev, p.pos, sizeof p.pos);
    p.step_tick = tick;
    int32_t r0[3], r1[3];
    tarn_dancer_root(d, set, tick, env, 1, r0);
    tarn_dancer_root(d, set, tick, env, 0, r1);
    int32_t key = tarn_dancer_keyframe(d, set, tick, nullptr);
    const tarn_clip *clip = tarn_dancer_clip(d, set);
    bool was_set = p.wrap_set != 0;
    bool fresh = !p.wrap_set || p.wrap_tick != d->start || (clip && tarn_clip_wrapped(clip, p.wrap_key, key));
    if (fresh) {
        // A new or wrapped clip is anchored so that its current root falls on the dancer's
        // position, or on the base if that is asked for. At x 300 with a root of 40 the offset
        // becomes 260, so the motion goes on without a jump. The height offset is left alone.
        const int32_t *from = p.use_base ? p.base : p.pos;
        p.offset[0] = from[0] - r1[0];
        int32_t rz = r1[2];
        // The plain root carries no separate z scale, so it is stretched here to match the blended
        // root added below.
        if (p.z_scale && p.z_scale != p.scale && p.scale) rz = int32_t(int64_t(rz) * p.z_scale / p.scale);
        p.offset[2] = from[2] - rz;
    }
    // Stored after the test above has used the old values; the next step and the wrap test in
    // tarn_dancer_advance compare against them.
    p.wrap_set = 1;
    p.wrap_tick = d->start;
    p.wrap_key = key;

    int32_t limit = p.roam;
    if (limit == p.roam_placed && env && env->roam_shift > 0) limit >>= env->roam_shift;
    int64_t dx = p.pos[0] - p.base[0], dz = p.pos[2] - p.base[2];
    int64_t sq = dx * dx + dz * dz;
    if (tarn_square_root0(int32_t(sq > 0x7fffffff ? 0x7fffffff : sq)) > limit) {
        // Outside the roaming radius, the offset gives back a 32nd of the distance per step: 640
        // units away moves it by 20. The dancer drifts home instead of snapping.
        p.offset[0] -= int32_t(dx) >> 5;
        p.offset[2] -= int32_t(dz) >> 5;
    }

    int32_t e = d->weight_cap > 0 && d->weight > d->weight_cap ? d->weight_cap : d->weight;
    for (int i = 0; i < 3; i++) {
        int64_t target = int64_t(p.offset[i]) + r0[i];
        int64_t v = target;
        // The first placement takes the target at once. Later ones move by the clip's weight: at
        // 1024, from 0 toward 400, the step lands on 100.
        if (was_set && e < 4096) v = (((target * e) & ~int64_t(4095)) + int64_t(4096 - e) * p.pos[i]) / 4096;
        p.pos[i] = int32_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
}

namespace {

// Writes the sound ids of the clip's sound cues whose frame lies in (above, upto].
void collect(const tarn_clip *clip, float above, float upto, int32_t *ids, int capacity, int &n) {
    for (int i = 0; i < clip->cue_count; i++) {
        const tarn_clip_cue &c = clip->cues[i];
        // The lower bound is excluded, so ranges laid end to end do not report a cue twice.
        if (c.kind != 2 || float(c.frame) <= above || float(c.frame) > upto) continue;
        if (n < capacity && ids) ids[n] = c.value;
        // Cues beyond the capacity are dropped, while a null list still counts up to it.
        if (n < capacity) n++;
    }
}

}  // namespace

int tarn_early_cues_scan(tarn_early_cues *state, const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick,
                         int32_t lead, int32_t *ids, int capacity, int *scanning) {
    if (scanning) *scanning = 0;
    if (!state) return 0;
    const tarn_clip *clip = tarn_dancer_clip(d, set);
    if (!clip) {
        state->active = 0;
        return 0;
    }
    if (!state->active) {
        if (lead <= 0) return 0;
        state->active = 1;
        state->clip_index = d->clip_index;
        state->start = d->start;
        state->scanned = tick;
        // Switching on in the middle of a clip only notes the present frame, so cues already
        // passed are not reported again.
        state->last_frame = tarn_dancer_clip_frame(d, set, tick, nullptr, nullptr);
        return 0;
    }
    // Scanning reaches at most 60 ticks ahead, so a mark more than 120 ahead means that the tick
    // count went back.
    if (d->clip_index != state->clip_index || d->start != state->start || state->scanned > tick + 120) {
        // A lead that falls to zero lets the current clip be scanned to its end; scanning switches
        // off here, at the next clip.
        if (lead <= 0) {
            state->active = 0;
            return 0;
        }
        state->clip_index = d->clip_index;
        state->start = d->start;
        // Starting one tick before the clip covers it from its first tick, even if the change is
        // noticed late.
        state->scanned = d->start - 1;
        state->last_frame = 0;
    }
    if (scanning) *scanning = 1;
    int32_t ahead = lead < 0 ? 0 : lead > 60 ? 60 : lead;
    int n = 0;
    // Resuming after the last scanned tick visits each tick once. If the lead shrinks, the loop
    // does nothing until the tick catches up.
    for (int32_t t = state->scanned + 1; t <= tick + ahead; t++) {
        float f = tarn_dancer_clip_frame(d, set, t, nullptr, nullptr);
        bool ended = !d->loop && t == d->start + d->length;
        bool wrapped = f < state->last_frame;
        // At an end or a wrap, the one frame after the last position is collected first, so a cue
        // on the clip's tail is not lost. A wrapped clip then goes on from frame 0.
        if (ended || wrapped) collect(clip, state->last_frame, state->last_frame + 1, ids, capacity, n);
        if (!ended) collect(clip, wrapped ? 0.0f : state->last_frame, f, ids, capacity, n);
        state->last_frame = f;
        state->scanned = t;
    }
    return n;
}
