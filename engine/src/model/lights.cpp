/*
 * Turns the light records of a stage into light sets, shades vertex colours with them and fades
 * them over time. A record is copied by light_set and becomes direction, colour and background
 * values in light_from_stage; tarn_light_node_matrix then brings the directions into a node's
 * space for the colour functions. For moving lights tarn_light_anim_init_alt comes first, since
 * the other animation calls return at once until it has set active. Each frame then picks new
 * targets from the content's trigger rows and steps nine separate fades, three for each of three
 * lights.
 */
#include "model/lights.h"

#include <cmath>
#include <cstring>

#include "script/content.h"
#include "util/gte_math.h"

// Helpers of this file used before their definitions.
static void tarn_light_anim_step(tarn_light_anim *anim, int ticks, tarn_light_set out_sets[2]);

namespace {

// These are compared with the trigger numbers in the content rows, so the order of the names is
// part of the data format.
enum { TRIG_TIER1, TRIG_TIER_NOT1, TRIG_TIER2_EARLY, TRIG_TIER2_LATE, TRIG_FLICKER_A, TRIG_FLICKER_B, TRIG_PROP };

// The stage's light record (alternative record when asked for and present), copied into a
// static table so that callers keep a stable pointer while the content is replaced.
const tarn_stage_lights *light_set(const char *code, int alt) {
    static tarn_stage_lights copies[21][2];
    if (!code) return nullptr;
    for (int i = 0; i < tarn_content_stage_count() && i < 21; i++) {
        const tarn_stage_def *s = tarn_content_stage(i);
        if (!s || !s->code[0] || strcmp(s->code, code) != 0 || !s->lights.present) continue;
        bool use_alt = alt && s->lights_alt.present;
        // Each call refreshes the copy, so a pointer handed out earlier for the same stage and
        // variant sees the new values as well.
        copies[i][use_alt] = use_alt ? s->lights_alt : s->lights;
        return &copies[i][use_alt];
    }
    return nullptr;
}

// Gives the content's own string, so the animation does not hold on to the caller's buffer; an
// unknown stage gives an empty string.
const char *stage_code_in_content(const char *code) {
    for (int i = 0; i < tarn_content_stage_count() && i < 21; i++) {
        const tarn_stage_def *s = tarn_content_stage(i);
        if (s && s->code[0] && strcmp(s->code, code) == 0) return s->code;
    }
    return "";
}

// Builds three light directions from two sets of angles: the first row of rotation a, its exact
// opposite, and the first row of rotation b. With all angles zero the rows are (4096, 0, 0),
// (-4096, 0, 0) and (4096, 0, 0).
void directions(const int16_t a[3], const int16_t b[3], int16_t dir[9]) {
    tarn_gte_matrix m;
    tarn_svec3 va = {a[0], a[1], a[2]}, vb = {b[0], b[1], b[2]};
    tarn_rot_matrix_gte(&va, &m);
    for (int i = 0; i < 3; i++) {
        dir[i] = m.m[i];
        dir[3 + i] = int16_t(-m.m[i]);
    }
    tarn_rot_matrix_gte(&vb, &m);
    for (int i = 0; i < 3; i++) dir[6 + i] = m.m[i];
}

tarn_light_set light_from_stage(const tarn_stage_light &l) {
    tarn_light_set s;
    memcpy(s.colour, l.lcm, sizeof s.colour);
    memcpy(s.back, l.bk, sizeof s.back);
    if (l.has_dir) memcpy(s.dir, l.dir, sizeof s.dir);
    else directions(l.e0, l.e2, s.dir);
    return s;
}

bool light0_lit(const tarn_stage_light &l) { return l.lcm[0] || l.lcm[1] || l.lcm[3]; }

// The three light intensities toward a normal: each row's 32-bit dot product, shifted.
void dots(const int16_t dir[9], int nx, int ny, int nz, int32_t d[3]) {
    for (int k = 0; k < 3; k++) {
        // Unsigned arithmetic lets an overflowing sum wrap instead of being undefined. The sum is
        // stored unshifted; the callers divide by 4096.
        uint32_t s = uint32_t(dir[3 * k]) * uint32_t(nx) + uint32_t(dir[3 * k + 1]) * uint32_t(ny) +
                     uint32_t(dir[3 * k + 2]) * uint32_t(nz);
        d[k] = int32_t(s);
    }
}

// Squares a value in which 4096 is 1.0: 2048 gives 1024, that is 0.5 becomes 0.25.
int32_t square(int32_t i) {
    int64_t v = (int64_t(i) * i) >> 12;
    return int32_t(v < 0x7fff ? v : 0x7fff);
}

// The colour step: each colour entry weighs light k by hi[k] when the entry is positive and by
// lo[k] otherwise (equal for the plain models).
void colour_out(const tarn_light_set *set, const int32_t hi[3], const int32_t lo[3], const uint8_t in[3],
                uint8_t out[3]) {
    for (int c = 0; c < 3; c++) {
        // The factor 65536 is 16 times the 4096 that is shifted out below. A background of 64
        // without light gives 1024, and an input of 200 then comes out as 1024 * 200 / 4096 = 50.
        int64_t sum = int64_t(set->back[c]) * 65536;
        for (int k = 0; k < 3; k++) {
            int16_t e = set->colour[3 * c + k];
            sum += int64_t(e) * (e > 0 ? hi[k] : lo[k]);
        }
        int64_t v = sum >> 12;
        // Negative colour entries can pull the sum below zero, so it is limited before it scales
        // the input. 4096 leaves the input unchanged and larger values brighten it up to 255.
        v = v < 0 ? 0 : v > 0x7fff ? 0x7fff : v;
        v = (v * in[c]) >> 12;
        out[c] = uint8_t(v < 255 ? v : 255);
    }
}

void plain_ncd(const int16_t dir[9], const tarn_light_set *set, int nx, int ny, int nz, int power, const uint8_t in[3],
               uint8_t out[3]) {
    int32_t d[3], i[3];
    dots(dir, nx, ny, nz, d);
    for (int k = 0; k < 3; k++) {
        // Lights behind the surface must become 0 before the squaring, which would turn a negative
        // value into light. With power 2, an intensity of 2048 becomes 1024 and then 256.
        i[k] = d[k] < 0 ? 0 : (d[k] >> 12) < 0x7fff ? d[k] >> 12 : 0x7fff;
        for (int p = 0; p < power; p++) i[k] = square(i[k]);
    }
    colour_out(set, i, i, in, out);
}

// The weight f runs from 0 to 4096: from 100 to 200 at f = 1024 gives 125.
int16_t lerp_back(int32_t cur, int32_t target, int32_t f) { return int16_t(((4096 - f) * cur + f * target) >> 12); }

// Wraps an angle difference into -2048..2047, the short way round a turn of 4096: 3800 becomes
// -296.
int16_t sext12(int32_t v) {
    v &= 0xfff;
    return int16_t(v >= 2048 ? v - 4096 : v);
}

bool has_trigger(const tarn_light_retarget *rows, int count, int trigger, int *first) {
    for (int i = 0; i < count; i++)
        if (rows[i].trigger == trigger) {
            if (first) *first = i;
            return true;
        }
    return false;
}

// Bits 1, 2 and 4 select background, colour and angles, each with its own clock that restarts
// here. Only the target changes; a duration of 0 stores it without starting a fade, so the current
// value stays.
void set_target(tarn_light_anim *a, int light, const tarn_light_key &t, uint32_t flags, int32_t duration) {
    tarn_light_state &g = a->target[light];
    if (flags & 1) {
        memcpy(g.back, t.bk, sizeof g.back);
        a->duration[TARN_FADE_BACK + light] = duration;
        a->elapsed[TARN_FADE_BACK + light] = 0;
    }
    if (flags & 2) {
        memcpy(g.colour, t.lcm, sizeof g.colour);
        a->duration[TARN_FADE_COLOUR + light] = duration;
        a->elapsed[TARN_FADE_COLOUR + light] = 0;
    }
    if (flags & 4) {
        memcpy(g.a, t.e0, sizeof g.a);
        memcpy(g.b, t.e2, sizeof g.b);
        a->duration[TARN_FADE_ANGLES + light] = duration;
        a->elapsed[TARN_FADE_ANGLES + light] = 0;
    }
}

// Rows of one trigger: target k (light1, light2, light0) applies while the row's light count
// passes k.
void apply_retarget(tarn_light_anim *a, const tarn_light_retarget *rows, int count, int trigger) {
    for (int i = 0; i < count; i++) {
        const tarn_light_retarget &r = rows[i];
        if (r.trigger != trigger) continue;
        for (int k = 0; k < 3 && k < r.light_count; k++) set_target(a, k, r.lights[k], r.blends, r.interval);
    }
}

// One fade's weight after stepping it; IDLE when it has no duration, ENDED when it has just
// reached its target (which then becomes current).
enum { IDLE = -2, ENDED = -1 };
// The weight runs from 0 up to just below 4096: 2 ticks into a duration of 8 gives 1024. Both
// special results are negative, so callers can test for a running fade with >= 0.
int32_t step_fade(tarn_light_anim *a, int index, int ticks) {
    if (!a->duration[index]) return IDLE;
    a->elapsed[index] += ticks;
    if (a->elapsed[index] < a->duration[index])
        return int32_t(int64_t(a->elapsed[index]) * 4096 / a->duration[index]);
    // Clearing the duration makes the next call answer IDLE, so ENDED is reported once for each
    // fade.
    a->duration[index] = 0;
    return ENDED;
}

}  // namespace

int tarn_light_for_stage_alt(const char *code, int alt, int which, tarn_light_set *out) {
    const tarn_stage_lights *r = light_set(code, alt);
    if (!r) return 0;
    // Only records 0 and 1 can be reached here; record 2 is served by tarn_stage_light0.
    if (out) *out = light_from_stage(r->lights[which & 1]);
    return 1;
}

int tarn_stage_light0(const char *code, tarn_light_set *out) {
    const tarn_stage_lights *r = light_set(code, 0);
    if (!r || !light0_lit(r->lights[2])) return 0;
    if (out) *out = light_from_stage(r->lights[2]);
    return 1;
}

// Multiplies the directions by the node's rotation, so the colour functions can take normals in
// the node's own space instead of rotating each normal.
void tarn_light_node_matrix(const tarn_light_set *lights, const float rotation[9], int16_t out[9]) {
    int32_t r[9];
    for (int i = 0; i < 9; i++) {
        double v = std::round(double(rotation[i]) * 4096.0);  // halves away from zero
        // NaN becomes 0 and huge values are limited, because casting them directly would be
        // undefined.
        r[i] = !(v == v) ? 0 : v > 2147483647.0 ? INT32_MAX : v < -2147483648.0 ? INT32_MIN : int32_t(v);
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            uint32_t s = 0;
            for (int k = 0; k < 3; k++) s += uint32_t(lights->dir[3 * i + k]) * uint32_t(r[3 * k + j]);
            int32_t sum = int32_t(s);
            // Back to 4096 as 1.0, held within 16 bits: the products of an identity rotation are
            // shifted down to the original directions.
            int32_t v = sum < -0x7fff000 ? -0x8000 : sum >> 12;
            out[3 * i + j] = int16_t(v < 0x7fff ? v : 0x7fff);
        }
}

void tarn_light_ncd(const int16_t dir[9], const tarn_light_set *set, int nx, int ny, int nz, const uint8_t colour_in[3],
                    uint8_t out[3]) {
    plain_ncd(dir, set, nx, ny, nz, 0, colour_in, out);
}

void tarn_light_ncd_sqr(const int16_t dir[9], const tarn_light_set *set, int nx, int ny, int nz, int power,
                        const uint8_t colour_in[3], uint8_t out[3]) {
    plain_ncd(dir, set, nx, ny, nz, power, colour_in, out);
}

void tarn_light_ncd_soft(const int16_t dir[9], const tarn_light_set *set, int nx, int ny, int nz, int power,
                         const uint8_t colour_in[3], uint8_t out[3]) {
    int32_t d[3], p[3], s[3];
    dots(dir, nx, ny, nz, d);
    for (int k = 0; k < 3; k++) {
        int32_t dk = d[k] >> 12;
        // Without this lower limit h would turn negative for strong opposite light, and its square
        // would brighten the surface.
        dk = dk > -4096 ? dk : -4096;
        int32_t top = dk < 0x7fff ? dk : 0x7fff;
        p[k] = top > 0 ? top : 0;
        // Maps -4096..4096 onto 0..4096 before squaring, so light wraps round the edge. At a right
        // angle dk is 0, h is 2048 and soft is 1024, a quarter of full light, while the plain
        // value p is 0. For dk above 4096 the plain value takes over.
        int32_t h = ((dk < 4096 ? dk : 4096) + 4096) >> 1;
        int32_t soft = (h * h) >> 12;
        s[k] = soft > top ? soft : top;
        for (int q = 0; q < power; q++) {
            p[k] = square(p[k]);
            s[k] = square(s[k]);
        }
    }
    // Positive colour entries use the soft intensity and the others the plain one, so light is
    // spread but subtraction is not.
    colour_out(set, s, p, colour_in, out);
}

void tarn_light_anim_init_alt(tarn_light_anim *a, const char *code, int alt) {
    if (!a) return;
    // Both values survive the reset and are read before it, so the structure must hold defined
    // values even on the first call.
    uint8_t prop = a->last_prop, flicker = a->flicker;
    memset(a, 0, sizeof *a);
    a->last_prop = prop;
    a->flicker = flicker;
    a->code = "";
    const tarn_stage_lights *r = light_set(code, alt);
    if (!r) return;
    if (light0_lit(r->lights[2])) {
        a->light0 = light_from_stage(r->lights[2]);
        a->light0_present = 1;
    }
    // A stage whose dancer lights are given as matrices has static lights.
    if (r->lights[0].has_dir || r->lights[1].has_dir) return;
    for (int k = 0; k < 3; k++) {
        const tarn_stage_light &l = r->lights[k];
        tarn_light_state &c = a->current[k];
        memcpy(c.back, l.bk, sizeof c.back);
        memcpy(c.colour, l.lcm, sizeof c.colour);
        memcpy(c.a, l.e0, sizeof c.a);
        memcpy(c.b, l.e2, sizeof c.b);
        // Current and target start equal and the cleared durations mean no fade runs until a
        // target is set.
        a->target[k] = c;
    }
    a->light0 = light_from_stage(r->lights[2]);
    a->light0_present = 1;
    a->active = 1;
    a->code = stage_code_in_content(code);
}

// Targets are chosen before the step, so a fade started here already advances in the same frame.
void tarn_light_anim_frame(tarn_light_anim *a, int tier, int beat, int ticks, tarn_light_set out_sets[2]) {
    if (!a || !a->active) return;
    const tarn_light_retarget *rows = nullptr;
    int count = tarn_content_light_retargets(a->code, &rows);
    if (count < 0 || !rows) count = 0;
    // A new flicker round begins only when the colour fade of light 0 has no duration left.
    if (has_trigger(rows, count, TRIG_FLICKER_A, nullptr) && !a->duration[TARN_FADE_COLOUR + 0]) {
        static constexpr int order[3] = {2, 0, 1};
        for (int e : order) {
            // The counter moves on three times a round, so the triggers alternate between lights
            // and also between rounds: starting from 0, lights 2, 0 and 1 take B, A, B, and next
            // time A, B, A.
            int c = a->flicker++;
            int trigger = c % 2 == 0 ? TRIG_FLICKER_B : TRIG_FLICKER_A;
            for (int i = 0; i < count; i++)
                if (rows[i].trigger == trigger && rows[i].light_count > e)
                    set_target(a, e, rows[i].lights[e], rows[i].blends, rows[i].interval);
        }
    }
    if (tier != a->last_tier) {
        int first = -1;
        // A stage with early rows reacts only on entering tier 2, and the beat of its first early
        // row divides early from late. Other stages react to every change of tier.
        if (has_trigger(rows, count, TRIG_TIER2_EARLY, &first)) {
            if (tier == 2) apply_retarget(a, rows, count, beat < rows[first].beat ? TRIG_TIER2_EARLY : TRIG_TIER2_LATE);
        } else {
            apply_retarget(a, rows, count, tier == 1 ? TRIG_TIER1 : TRIG_TIER_NOT1);
        }
        a->last_tier = tier;
    }
    tarn_light_anim_step(a, ticks, out_sets);
}

static void tarn_light_anim_step(tarn_light_anim *a, int ticks, tarn_light_set out_sets[2]) {
    if (!a || !a->active) return;
    for (int k = 0; k < 3; k++) {
        tarn_light_state &cur = a->current[k];
        const tarn_light_state &tg = a->target[k];
        // The blended values live in now; current changes only when a fade ends, so each step
        // blends from the same start and rounding does not add up.
        tarn_light_state now = cur;
        int32_t f = step_fade(a, TARN_FADE_BACK + k, ticks);
        if (f >= 0) {
            for (int c = 0; c < 3; c++) now.back[c] = uint8_t(lerp_back(cur.back[c], tg.back[c], f));
        } else if (f == ENDED) {
            memcpy(cur.back, tg.back, sizeof cur.back);
            memcpy(now.back, tg.back, sizeof now.back);
        }
        int32_t fc = step_fade(a, TARN_FADE_COLOUR + k, ticks);
        if (fc >= 0) {
            for (int i = 0; i < 9; i++) {
                // Dropping the low 12 bits rounds the two products down separately, unlike
                // lerp_back: with both values 1 and fc = 1 the result is 0, not 1.
                uint32_t keep = uint32_t(int32_t(cur.colour[i]) * (4096 - fc)) & ~0xfffu;
                now.colour[i] = int16_t(int32_t(keep + uint32_t(int32_t(tg.colour[i]) * fc)) >> 12);
            }
        } else if (fc == ENDED) {
            memcpy(cur.colour, tg.colour, sizeof cur.colour);
            memcpy(now.colour, tg.colour, sizeof now.colour);
        }
        int32_t fa = step_fade(a, TARN_FADE_ANGLES + k, ticks);
        if (fa >= 0) {
            // The angles follow a running colour fade, or jump to their target at once.
            int32_t w = fc >= 0 ? fc : 4096;
            for (int i = 0; i < 3; i++) {
                // From 4000 to 100 the short way is +196, so half weight gives 4098; the result is
                // not wrapped back below 4096.
                now.a[i] = int16_t(cur.a[i] + ((sext12(tg.a[i] - cur.a[i]) * w) >> 12));
                now.b[i] = int16_t(cur.b[i] + ((sext12(tg.b[i] - cur.b[i]) * w) >> 12));
            }
        } else if (fa == ENDED) {
            memcpy(cur.a, tg.a, sizeof cur.a);
            memcpy(cur.b, tg.b, sizeof cur.b);
            memcpy(now.a, tg.a, sizeof now.a);
            memcpy(now.b, tg.b, sizeof now.b);
        }
        tarn_light_set s;
        memcpy(s.back, now.back, sizeof s.back);
        memcpy(s.colour, now.colour, sizeof s.colour);
        directions(now.a, now.b, s.dir);
        // The first two lights go to the caller, the third stays in the animation as light0.
        if (k < 2) {
            if (out_sets) out_sets[k] = s;
        } else {
            a->light0 = s;
        }
    }
}

// Acts only when the low byte of value changes; the value itself does not select rows, it only
// marks a change. It is remembered even if the stage has no rows for it.
void tarn_light_anim_prop(tarn_light_anim *a, int value) {
    if (!a || !a->active || uint8_t(value) == a->last_prop) return;
    const tarn_light_retarget *rows = nullptr;
    int count = tarn_content_light_retargets(a->code, &rows);
    if (count > 0 && rows) apply_retarget(a, rows, count, TRIG_PROP);
    a->last_prop = uint8_t(value);
}

void tarn_light_anim_retarget(tarn_light_anim *a, int light, const tarn_light_key *target, uint32_t flags,
                              int32_t duration) {
    // Lights 0 to 2 and the same flag bits as in set_target apply; any other light is ignored.
    if (!a || !a->active || !target || light < 0 || light > 2) return;
    set_target(a, light, *target, flags, duration);
}
