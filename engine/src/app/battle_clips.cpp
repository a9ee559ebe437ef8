// Clip timing and the clip map. Positions are 4.28 fixed-point frames; a tick advances a natural
// clip by 0x8000000 (0.5 frame) on the 60 Hz editions and 0x9999999 (0.6) on the 50 Hz one. A
// timed clip is cut into parts by its beat marks and each part spread over its share of the
// length, so the clip's beats land on the song's whatever the tempo.
#include "app/battle_clips.h"

#include <cmath>

#include "game/edition.h"
#include "script/content.h"

namespace {

constexpr int64_t one = int64_t(1) << 28;

// The 50 Hz step is 0.6 rounded down, so whole frames can arrive a tick late: five ticks add up to
// 3 units less than 3 << 28, which still truncates to frame 2.
int64_t per_tick() { return tarn_region_hz() == 50 ? 0x9999999 : 0x8000000; }
double per_tick_f() { return double(per_tick()) / double(one); }

const tarn_move_table *map() {
    const tarn_content *c = tarn_content_get();
    return c && c->moves.present ? &c->moves : nullptr;
}

// The table's bytes use 255 for no clip; callers see -1 instead.
int entry(uint8_t v) { return v == 255 ? -1 : v; }

// The 4.28 position of a timed clip e ticks in, before wrapping.
int64_t timed(const tarn_dancer_anim *d, const tarn_clip *clip, int32_t e) {
    int32_t frames = clip->frames, parts = clip->mark_count > 0 ? clip->mark_count : 1, length = d->length;
    // The walk keeps the tick where the current part starts (at), the clip frame there (from) and
    // the part's 4.28 advance per tick (step). With 21 frames, two parts, a first mark at 8 and
    // length 40, ticks 0 to 19 cover frames 0 to 8 and ticks 20 to 39 head for frame 20.
    int64_t at = 0, from = 0, step = 0;
    for (int h = 1; h <= parts; h++) {
        int64_t target;
        if (h < parts) {
            // A zero mark, or one beyond the array, ends no part: at and from stay put, so the
            // next usable target is spread over the ticks of both.
            if (h - 1 >= TARN_CLIP_MARKS || !clip->marks[h - 1]) continue;
            target = clip->marks[h - 1];
        } else {
            target = frames - 1;
        }
        // Each boundary is taken from the whole length, so rounding does not pile up: length 100
        // in 3 parts ends at 33, 66 and 100.
        int64_t boundary = int64_t(h) * length / parts;
        int64_t n = boundary - at;
        // When the length is shorter than the number of parts, a boundary can fall on the current
        // tick; one tick at least keeps the division below valid.
        if (n < 1) n = 1;
        step = ((target - from) * 4096 / n) * 65536;
        if (e < at + n) return (from << 28) + (e - at) * step;
        at += n;
        from = target;
    }
    return (from << 28) + (e - at) * step;
}

int64_t wrap_position(const tarn_clip *clip, int64_t p) {
    // Needs a clip with at least one frame, or the remainder below would divide by zero. A holding
    // clip stays at the start of its last frame, others begin again.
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
    // Only ids ending in 0, 1 or 2 are solos, three to each ten, packed into nine entries: id 61
    // reads entry 1 * 3 + 1 = 4.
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
    // A rule is the clip to replace, its replacement and two previous clips that trigger it. The
    // loop goes on after a match, so a later rule can replace the replacement again.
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

int32_t tarn_clip_ticks(const tarn_clip *clip) {
    if (!clip) return 1;
    int32_t f = clip->frames;
    // On 50 Hz this is frames / 0.6 rounded up: 10 frames take 52 / 3 = 17 ticks, against 20 on 60
    // Hz.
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
    d->clip_index = set && index >= 0 && index < set->clip_count ? index : TARN_CLIP_FALLBACK;
    d->start = tick;
    d->loop = uint8_t(loop != 0);
    d->ended = 0;
    // Zero ticks asks for the clip's own speed; a given count makes a timed clip, unless it loops.
    d->natural = uint8_t(ticks == 0);
    d->weight = d->restart_weight = soft ? 512 : 1024;
    d->step = soft ? 64 : 256;
    // Looks the clip up through clip_index, so that must be set first. The length is kept at 1 or
    // more because the position code divides it into parts and uses length - 1 as the last tick.
    int32_t n = ticks ? ticks : tarn_clip_ticks(tarn_dancer_clip(d, set));
    d->length = n > 0 ? n : 1;
}

int64_t tarn_dancer_position(const tarn_dancer_anim *d, const tarn_clip *clip, int32_t e) {
    if (!d || !clip || !clip->frames) return 0;
    // A looping clip runs at its natural speed even when a length was given; only the remaining
    // case follows the beat marks.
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
        // The second remainder brings ticks before the start into range: in a 10-frame clip, -1
        // becomes frame 9.
        return int(((p % clip->frames) + clip->frames) % clip->frames);
    }
    // Once the length has passed, the clip stays at its last tick's position.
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
    // A sub-tick outside 0 to 1 counts as none.
    double x = sub > 0.0f && sub < 1.0f ? sub : 0.0;
    double pos;
    if (d->loop) {
        pos = std::fmod((x + e) * per_tick_f(), double(frames));
        if (pos < 0) pos += frames;
    } else {
        if (e + 1 >= d->length) {
            // On the last tick the sub-tick is dropped too, so the pose never runs past the clip's
            // length.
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
                // A next position behind this one means the clip wrapped between the ticks;
                // blending would sweep backwards through it, so the current position is kept.
                if (next >= pos) pos += (next - pos) * x;
            }
        }
    }
    int32_t s = clip->rate ? clip->rate : 1;
    double held = std::fmin(pos, double(frames - 1));
    // Keys lie rate frames apart, and the last gap may be shorter. For 10 frames at rate 2,
    // position 8.5 gives a = 8 and b = 9, so keys 4 and 5 with fraction 0.5; rounding up in key_b
    // gives the short gap its own end key.
    int32_t a = int32_t(std::floor(held / s)) * s;
    int32_t b = a + s > frames - 1 ? frames - 1 : a + s;
    out->key_a = a / s;
    out->key_b = (b + s - 1) / s;
    float f = b == a ? 0.0f : float((pos - a) / double(b - a));
    if (f < 0.0f) f = 0.0f;
    // Keeps the fraction strictly below 1, also when a loop's position lies past its last frame.
    if (f >= 1.0f) f = std::nextafter(1.0f, 0.0f);
    out->fraction = f;
    return 1;
}

float tarn_dancer_clip_frame(const tarn_dancer_anim *d, const tarn_anim *set, int32_t tick, float *key_position,
                             int32_t *key_span) {
    tarn_dancer_pose p;
    // On failure the pose may be unfilled, so the outputs are zeroed and it is not read. Success
    // also proves the clip exists, which the lookup at the end relies on.
    if (!tarn_dancer_pose_at(d, set, tick, 0, 0.0f, &p)) {
        if (key_position) *key_position = 0;
        if (key_span) *key_span = 0;
        return 0;
    }
    float k = float(p.key_a) + float(p.key_b - p.key_a) * p.fraction;
    if (key_position) *key_position = k;
    if (key_span) *key_span = p.key_b - p.key_a;
    const tarn_clip *clip = tarn_dancer_clip(d, set);
    return float(clip->rate ? clip->rate : 1) * k;
}
