// The chart-made song. Every voice of the track (count-in, drums, bass, pads, arpeggio) is set up
// first, in the order it is mixed, each with its own start of the one noise generator. The track
// is then made in blocks of frames: a block mixes, into interleaved float frames, every voice that
// sounds in it in that order, and is shaped into the output. A voice keeps its oscillators, decays
// and filter between blocks, so a sample is the same whatever block it falls in; a long track is
// cut into stretches made side by side on a pool's threads, each turning the voices it shares with
// the stretch before it from their start. Oscillators run as rotating phasors and decays as
// per-sample factors; ramps and fades are worked out only on the frames they cover (elsewhere
// their factor is exactly 1 and is left out).
#include "game/chart_song.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "game/chart.h"
#include "util/core.h"
#include "util/pool.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr int64_t BLOCK = 4096;

// Two doubles worked on at once, lane by lane: each lane has exactly the operations and roundings
// of the scalar code, so the samples do not change; two divisions cost one.
typedef double pair __attribute__((vector_size(16)));
typedef float stereo __attribute__((vector_size(8)));

// Adds a sample already scaled by the two channels' gains to an interleaved frame: each lane is
// rounded to float and added as a single float would be.
void add_frame(float *frame, pair sample) {
    stereo f = stereo{frame[0], frame[1]} + __builtin_convertvector(sample, stereo);
    frame[0] = f[0];
    frame[1] = f[1];
}

// The one noise generator every noise voice draws from.
uint32_t noise_step(uint32_t n) { return n * 1664525u + 1013904223u; }

// The generator's state `steps` draws on, by composing the step with itself (square and multiply).
uint32_t noise_skip(uint32_t n, uint64_t steps) {
    uint32_t mul = 1664525u, add = 1013904223u, acc_mul = 1, acc_add = 0;
    for (; steps; steps >>= 1) {
        if (steps & 1) {
            acc_mul *= mul;
            acc_add = acc_add * mul + add;
        }
        add *= mul + 1;
        mul *= mul;
    }
    return acc_mul * n + acc_add;
}

double noise_value(uint32_t n) { return (n >> 8) * (1.0 / 8388608.0) - 1.0; }

// A sine oscillator as a unit phasor rotated once a sample; starts at phase 0 at time t0.
struct phasor {
    double c, s, rc, rs;
    void start(double freq, double rate, double t0) {
        double w = TWO_PI * freq;
        c = std::cos(w * t0);
        s = std::sin(w * t0);
        rc = std::cos(w / rate);
        rs = std::sin(w / rate);
    }
    double next() {
        double v = s;
        double nc = c * rc - s * rs;
        s = s * rc + c * rs;
        c = nc;
        return v;
    }
};

// A decay exp(-t / tau) stepped once a sample.
struct decay {
    double v, k;
    void start(double tau, double rate, double t0) {
        v = std::exp(-t0 / tau);
        k = std::exp(-1.0 / (tau * rate));
    }
    double next() {
        double r = v;
        v *= k;
        return r;
    }
};

double midi(int note, int base) { return 440.0 * std::pow(2.0, (note - base) / 12.0); }

enum voice_kind { NOISE, PLUCK, PAD, KICK };

// One sound of the track. Frames are counted from the voice's first; `plain` .. `plain_end` are the
// frames where no ramp or fade applies.
struct voice {
    voice_kind kind;
    int64_t first, count;
    double t0;  // the time of the first frame from the sound's start
    double left, right, level;
    int64_t plain, plain_end;
    phasor p[6];   // pluck: partials 5, 3, 1; pad: two per note; kick: p[0] without rotation
    decay d[3];    // pluck: partials 5, 3, 1; noise: d[0]; kick: sweep, body
    double ramp;   // pluck's ramp, pad's length
    // Noise: filter state, generator, envelope times and the frames where pulses start again.
    double k, y, prev, tau, tail_tau;
    uint32_t noise;
    int64_t pulse, tail, next_pulse;
};

struct track {
    int64_t frames;
    double rate;
    uint32_t noise = 0x9E3779B9u;
    voice *voices = nullptr;  // in the order they are mixed; while mixing, those still to finish
    int count = 0, capacity = 0;
    bool failed = false;
};

// The time of a voice's frame i from the sound's start.
double frame_time(const voice &v, double rate, int64_t i) { return v.t0 + (double)i / rate; }

// The first frame from which `holds(time)` is true, for a condition that stays true once it is;
// `guess` is where it should be, checked and moved to the exact frame.
template <class F>
int64_t first_frame(const voice &v, double rate, int64_t guess, F holds) {
    int64_t i = guess < 0 ? 0 : guess > v.count ? v.count : guess;
    while (i > 0 && holds(frame_time(v, rate, i - 1))) i--;
    while (i < v.count && !holds(frame_time(v, rate, i))) i++;
    return i;
}

// A new voice for a sound starting at `at` seconds lasting `length` seconds, or null when none of
// it falls inside the track.
voice *add_voice(track &t, voice_kind kind, double at, double length) {
    int64_t a = (int64_t)std::ceil(at * t.rate);
    int64_t n = (int64_t)(length * t.rate);
    if (a < 0) {
        n += a;
        a = 0;
    }
    if (a >= t.frames || n <= 0) return nullptr;
    if (a + n > t.frames) n = t.frames - a;
    if (t.count == t.capacity) {
        int grown = t.capacity ? 2 * t.capacity : 64;
        auto *more = static_cast<voice *>(tarn_realloc(t.voices, (size_t)grown * sizeof(voice)));
        if (!more) {
            t.failed = true;
            return nullptr;
        }
        t.voices = more;
        t.capacity = grown;
    }
    voice &v = t.voices[t.count++];
    memset(&v, 0, sizeof v);
    v.kind = kind;
    v.first = a;
    v.count = n;
    v.t0 = (double)a / t.rate - at;
    v.plain = 0;
    v.plain_end = n;
    return &v;
}

// Filtered noise, y = (y + v - previous v) x k, under level x exp(-t / tau). With pulses, the first
// 0.03 s are three 10 ms pulses that each start again at full level (the snare's attack), and the
// decay after them runs with tail_tau from the end of the pulses.
void noise_hit(track &t, double at, double length, double k, double level, double tau, double left, double right,
               double tail_tau = 0) {
    voice *v = add_voice(t, NOISE, at, length);
    if (!v) return;
    v->k = k;
    v->level = level;
    v->tau = tau;
    v->tail_tau = tail_tau;
    v->left = left;
    v->right = right;
    v->d[0].start(tau, t.rate, tail_tau > 0 ? std::fmod(v->t0, 0.01) : v->t0);
    v->pulse = (int64_t)std::ceil(0.01 * t.rate);
    v->tail = (int64_t)std::ceil((0.03 - v->t0) * t.rate);
    v->next_pulse = tail_tau > 0 ? (int64_t)std::ceil((0.01 - std::fmod(v->t0, 0.01)) * t.rate) : -1;
    // The voice draws one noise value a frame: it takes the generator's next `count` values.
    v->noise = t.noise;
    t.noise = noise_skip(t.noise, (uint64_t)v->count);
}

// The bass voice (also the arpeggio's): partials 1, 3 and 5 with their own decays.
void pluck(track &t, double at, double length, double freq, const double taus[3], double level, double ramp,
           double left, double right) {
    voice *v = add_voice(t, PLUCK, at, length);
    if (!v) return;
    v->p[0].start(freq * 5, t.rate, v->t0);
    v->p[1].start(freq * 3, t.rate, v->t0);
    v->p[2].start(freq, t.rate, v->t0);
    for (int n = 0; n < 3; n++) v->d[n].start(taus[n], t.rate, v->t0);
    v->level = level;
    v->ramp = ramp;
    v->left = left;
    v->right = right;
    v->plain = first_frame(*v, t.rate, (int64_t)std::ceil((ramp - v->t0) * t.rate), [&](double time) {
        return !(time < ramp);
    });
}

void pad(track &t, double at, double length, const int notes[3], double level) {
    voice *v = add_voice(t, PAD, at, length);
    if (!v) return;
    for (int n = 0; n < 3; n++) {
        double f = midi(notes[n], 69);
        v->p[2 * n].start(f * 1.003, t.rate, v->t0);
        v->p[2 * n + 1].start(f * 0.997, t.rate, v->t0);
    }
    v->level = level;
    v->ramp = length;
    v->plain = first_frame(*v, t.rate, (int64_t)std::ceil((0.4 - v->t0) * t.rate), [](double time) {
        return !(time < 0.4);
    });
    v->plain_end = first_frame(*v, t.rate, (int64_t)std::ceil((length - 0.4 - v->t0) * t.rate), [&](double time) {
        return length - time < 0.4;
    });
}

void kick(track &t, double at) {
    voice *v = add_voice(t, KICK, at, 0.32);
    if (!v) return;
    double t0 = v->t0;
    v->d[0].start(0.035, t.rate, t0);
    v->d[1].start(0.09, t.rate, t0);
    // The phase is the integral of the falling frequency from the kick's start; each sample turns
    // the phasor by that sample's angle (below 0.03 rad, where the series is exact to 1e-13).
    double phase = TWO_PI * (45.0 * t0 + 105.0 * 0.035 * (1.0 - std::exp(-t0 / 0.035)));
    v->p[0].c = std::cos(phase);
    v->p[0].s = std::sin(phase);
    v->plain = first_frame(*v, t.rate, (int64_t)std::ceil((0.002 - t0) * t.rate), [](double time) {
        return !(time < 0.002);
    });
}

// Frames from .. to of a voice, added to interleaved frames whose first is the voice's frame `from`.
void run_noise(voice &v, double rate, float *mix, int64_t from, int64_t to) {
    double y = v.y, prev = v.prev;
    uint32_t n = v.noise;
    decay env = v.d[0];
    const pair pan = {v.left, v.right};
    for (int64_t i = from; i < to; i++) {
        if (v.tail_tau > 0 && i == v.tail) {
            env.start(v.tail_tau, rate, frame_time(v, rate, i) - 0.03);
            v.next_pulse = -1;
        } else if (i == v.next_pulse) {
            env.start(v.tau, rate, 0);
            v.next_pulse += v.pulse;
        }
        n = noise_step(n);
        double value = noise_value(n);
        y = (y + value - prev) * v.k;
        prev = value;
        double sample = y * v.level * env.next();
        add_frame(mix + 2 * (i - from), pair{sample, sample} * pan);
    }
    v.y = y;
    v.prev = prev;
    v.noise = n;
    v.d[0] = env;
}

// Two phasors turned together.
struct phasor_pair {
    pair c, s, rc, rs;
    phasor_pair(const phasor &a, const phasor &b) : c{a.c, b.c}, s{a.s, b.s}, rc{a.rc, b.rc}, rs{a.rs, b.rs} {}
    pair next() {
        pair v = s;
        pair nc = c * rc - s * rs;
        s = s * rc + c * rs;
        c = nc;
        return v;
    }
    void store(phasor &a, phasor &b) const {
        a.c = c[0], a.s = s[0], b.c = c[1], b.s = s[1];
    }
};

// The partials 5 and 3 share a lane pair (their sines over 6 and 3, times their decays); the
// fundamental and the overall decay stay scalar.
void run_pluck(voice &v, double rate, float *mix, int64_t from, int64_t to) {
    phasor_pair p53(v.p[0], v.p[1]);
    phasor p1 = v.p[2];
    pair e53 = {v.d[0].v, v.d[1].v};
    const pair k53 = {v.d[0].k, v.d[1].k}, over = {6, 3}, pan = {v.left, v.right};
    decay d1 = v.d[2];
    for (int64_t i = from; i < to; i++) {
        pair upper = p53.next() / over * e53;
        e53 *= k53;
        double s = (upper[0] + upper[1] + p1.next()) * d1.next() * v.level;
        if (i < v.plain) {
            double time = frame_time(v, rate, i);
            s *= time < v.ramp ? time / v.ramp : 1.0;
        }
        add_frame(mix + 2 * (i - from), pair{s, s} * pan);
    }
    p53.store(v.p[0], v.p[1]);
    v.p[2] = p1;
    v.d[0].v = e53[0];
    v.d[1].v = e53[1];
    v.d[2] = d1;
}

void run_pad(voice &v, double rate, float *mix, int64_t from, int64_t to) {
    phasor_pair p01(v.p[0], v.p[1]), p23(v.p[2], v.p[3]), p45(v.p[4], v.p[5]);
    double length = v.ramp;
    for (int64_t i = from; i < to; i++) {
        pair s01 = p01.next(), s23 = p23.next(), s45 = p45.next();
        double sum = 0;
        sum += s01[0];
        sum += s01[1];
        sum += s23[0];
        sum += s23[1];
        sum += s45[0];
        sum += s45[1];
        double s;
        if (i >= v.plain && i < v.plain_end) {
            s = sum / 6 * v.level;
        } else {
            double time = frame_time(v, rate, i);
            double in = time < 0.4 ? time / 0.4 : 1.0, out = length - time < 0.4 ? (length - time) / 0.4 : 1.0;
            double fade = in * out;
            s = sum / 6 * v.level * fade;
        }
        add_frame(mix + 2 * (i - from), pair{s, s});
    }
    p01.store(v.p[0], v.p[1]);
    p23.store(v.p[2], v.p[3]);
    p45.store(v.p[4], v.p[5]);
}

// The turn of each sample as cos and sin series of its angle, the two series in one lane pair:
// cos a = 1 - a^2/2 (1 - a^2/12 (1 - a^2/30)), sin a = a (1 - a^2/6 (1 - a^2/20 (1 - a^2/42))).
// a^2/12 and a^2/6 are a^2/3 times a power of two, which is exact, and so on: three divisions
// give all six quotients.
void run_kick(voice &v, double rate, float *mix, int64_t from, int64_t to) {
    double pc = v.p[0].c, ps = v.p[0].s;
    decay sweep = v.d[0], body = v.d[1];
    const pair one = {1, 1}, half = {0.5, 0.5}, quarter = {0.25, 0.25}, inner = {15, 21}, middle = {3, 5};
    for (int64_t i = from; i < to; i++) {
        double s = ps;
        if (i < v.plain) {
            double time = frame_time(v, rate, i);
            s *= time < 0.002 ? time / 0.002 : 1.0;
        }
        s = s * body.next() * 0.85;
        double a = TWO_PI * (45.0 + 105.0 * sweep.next()) / rate, a2 = a * a;
        pair a2s = {a2, a2};
        pair by30_42 = a2s / inner * half, by3_5 = a2s / middle;
        pair by2_6 = {a2 * 0.5, by3_5[0] * 0.5};
        pair series = one - by2_6 * (one - by3_5 * quarter * (one - by30_42));
        double rc = series[0], rs = a * series[1];
        double nc = pc * rc - ps * rs;
        ps = ps * rc + pc * rs;
        pc = nc;
        add_frame(mix + 2 * (i - from), pair{s, s});
    }
    v.p[0].c = pc;
    v.p[0].s = ps;
    v.d[0] = sweep;
    v.d[1] = body;
}

// Adds every voice's frames inside block_first .. block_first + n to the block's interleaved frames
// and lets go of the voices that end there, keeping the others in their order.
void mix_block(track &t, float *mix, int64_t block_first, int64_t n) {
    int kept = 0;
    for (int j = 0; j < t.count; j++) {
        voice &v = t.voices[j];
        int64_t from = block_first - v.first, to = block_first + n - v.first;
        if (from < 0) from = 0;
        if (to > v.count) to = v.count;
        if (from < to) {
            float *at = mix + 2 * (v.first + from - block_first);
            switch (v.kind) {
            case NOISE: run_noise(v, t.rate, at, from, to); break;
            case PLUCK: run_pluck(v, t.rate, at, from, to); break;
            case PAD: run_pad(v, t.rate, at, from, to); break;
            case KICK: run_kick(v, t.rate, at, from, to); break;
            }
        }
        if (v.first + v.count > block_first + n) t.voices[kept++] = v;
    }
    t.count = kept;
}

// round(tanh(x x 0.9) x 26000), tanh from one exponential, rounding half away from zero.
int16_t shaped_exact(double y) {
    if (y > 20) return 26000;
    if (y < -20) return -26000;
    double e = std::exp(2 * y);
    double v = (e - 1) / (e + 1) * 26000;
    return (int16_t)(v >= 0 ? (int)(v + 0.5) : -(int)(-v + 0.5));
}

// The same from a table of 26000 x tanh and its slope at steps of 1/2048, taken at the nearest
// step: a straight line within half a step is off by at most (step / 2)^2 / 2 x max |26000 tanh''|
// = 6e-4, so a value more than 0.002 from a rounding edge rounds as the exact one does; only the
// others (and values outside the table) need the exponential. Rounding to a whole number is done
// by adding 1.5 x 2^52, after which the low bits of the double are the number.
constexpr int SHAPE_STEPS = 2048, SHAPE_RANGE = 6, SHAPE_END = 2 * SHAPE_RANGE * SHAPE_STEPS;
constexpr double SHAPE_MARGIN = 0.002, WHOLE = 6755399441055744.0;
struct shape_table {
    struct {
        double value, slope;
    } at[SHAPE_END + 1];
    shape_table() {
        for (int i = 0; i <= SHAPE_END; i++) {
            double th = std::tanh((double)i / SHAPE_STEPS - SHAPE_RANGE);
            at[i].value = th * 26000;
            at[i].slope = (1 - th * th) * 26000 / SHAPE_STEPS;
        }
    }
};

int32_t low_bits(double x) {
    int64_t b;
    memcpy(&b, &x, sizeof b);
    return (int32_t)b;
}

// Shapes n samples. The table's answer is written for every sample without branches; the samples
// it cannot settle are listed and done exactly afterwards.
void shape(const shape_table &table, const float *in, int16_t *out, int64_t n) {
    int32_t redo[2 * BLOCK];
    int64_t redos = 0;
    for (int64_t j = 0; j < n; j++) {
        double at = in[j] * 0.9 * SHAPE_STEPS + SHAPE_RANGE * SHAPE_STEPS;
        bool inside = at >= 0 && at <= SHAPE_END;
        if (!inside) at = 0;
        double step = at + WHOLE;
        const auto &e = table.at[low_bits(step)];
        double v = e.value + e.slope * (at - (step - WHOLE));
        double mag = std::fabs(v), whole = mag + WHOLE;
        int32_t rounded = low_bits(whole);
        out[j] = (int16_t)(v >= 0 ? rounded : -rounded);
        redo[redos] = (int32_t)j;
        redos += !inside | (std::fabs(mag - (whole - WHOLE)) > 0.5 - SHAPE_MARGIN);
    }
    for (int64_t k = 0; k < redos; k++) out[redo[k]] = shaped_exact(in[redo[k]] * 0.9);
}

constexpr int CHORDS[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
constexpr int ROOTS[4] = {45, 41, 48, 43};

// The sounds of beat j at o seconds, in the order they are mixed.
void add_beat(track &t, const tarn_chart_header *h, int j, double o, double c) {
    double d = std::fmin(2.0 * j / h->beats, 1.0);
    int e = (j / 4) % 4;
    kick(t, o);
    if (j & 1) noise_hit(t, o, 0.25, 0.6, 0.3, 0.003, 0.9, 1.1, 0.08);
    noise_hit(t, o + c / 2, 0.06, 0.9, 0.16, 0.018, 1.3, 0.7);
    if (d > 0.4)
        for (double at : {o + c / 4, o + 3 * c / 4}) noise_hit(t, at, 0.04, 0.95, 0.07, 0.012, 0.7, 1.3);
    static const double bass_taus[3] = {0.055, 0.11, 0.22}, half_taus[3] = {0.025, 0.05, 0.1},
                        arp_taus[3] = {0.015, 0.03, 0.06};
    pluck(t, o, 0.9 * c, midi(ROOTS[e], 81), bass_taus, 0.3, 0.004, 1, 1);
    pluck(t, o + c / 2, 0.45 * c, midi(ROOTS[e], 69), half_taus, 0.18, 0.004, 1, 1);
    if (j % 4 == 0) pad(t, o, 4 * c, CHORDS[e], 0.08 + 0.04 * d);
    if (d >= 1) {
        constexpr int ORDER[4] = {0, 1, 2, 0};
        for (int m = 0; m < 4; m++) {
            double left = m % 2 == 0 ? 1.4 : 0.6;
            pluck(t, o + m * c / 4, c / 4, midi(CHORDS[e][ORDER[m]], 57), arp_taus, 0.07, 0.004, left, 2.0 - left);
        }
    }
}

// A stretch of the track made on its own: it takes copies of the voices that sound in it and, from
// the block where the earliest of them starts, turns them as the whole track would (mixing the
// frames before the stretch into a scratch block), so its samples are the ones made in one pass.
struct stretch_job {
    const track *whole;
    int16_t *out;
    int64_t blocks;
    int stretches;
    std::atomic<bool> failed{false};
};

constexpr int64_t STRETCH_BLOCKS = 32;  // the least worth a thread of its own

void make_stretch(void *user, int index) {
    auto *job = static_cast<stretch_job *>(user);
    const track &whole = *job->whole;
    int64_t first = index * job->blocks / job->stretches * BLOCK;
    int64_t end = (index + 1) * job->blocks / job->stretches * BLOCK;
    if (end > whole.frames) end = whole.frames;
    track t;
    t.frames = whole.frames;
    t.rate = whole.rate;
    int64_t start = first;
    for (int j = 0; j < whole.count; j++) {
        const voice &v = whole.voices[j];
        if (v.first < end && v.first + v.count > first) {
            t.count++;
            if (v.first < start) start = v.first;
        }
    }
    t.voices = static_cast<voice *>(tarn_alloc((size_t)(t.count ? t.count : 1) * sizeof(voice)));
    if (!t.voices) {
        job->failed = true;
        return;
    }
    t.count = 0;
    for (int j = 0; j < whole.count; j++) {
        const voice &v = whole.voices[j];
        if (v.first < end && v.first + v.count > first) t.voices[t.count++] = v;
    }
    static const shape_table table;
    float mix[2 * BLOCK];
    for (int64_t block_first = start / BLOCK * BLOCK; block_first < end; block_first += BLOCK) {
        int64_t n = end - block_first < BLOCK ? end - block_first : BLOCK;
        memset(mix, 0, sizeof mix);
        mix_block(t, mix, block_first, n);
        if (block_first >= first) shape(table, mix, job->out + 2 * block_first, 2 * n);
    }
    tarn_free(t.voices);
}

}  // namespace

int16_t *tarn_chart_song_make(const tarn_chart_header *h, int rate, uint32_t *frames_out, double tps) {
    if (frames_out) *frames_out = 0;
    if (!h || h->beats <= 0 || !(tps > 0) || h->total_ticks < 1 || rate <= 0) return nullptr;
    double c = (double)h->total_ticks / h->beats / tps;
    double s0 = h->base_tick / tps;
    double seconds = h->beats * c + s0 + 3;
    // A chart from a custom stage can ask for any length: refuse what the player would cut,
    // before anything is allocated.
    if (!(seconds > 0) || seconds > TARN_CHART_SONG_MAX_SECONDS) return nullptr;
    int64_t frames = (int64_t)(seconds * rate);
    if (frames < 1) return nullptr;
    track t;
    t.frames = frames;
    t.rate = rate;
    for (int b = 4; b >= 1; b--) {
        double at = s0 - b * c;
        if (at < 0) continue;
        noise_hit(t, at, 0.05, 0.35, 0.35, 0.012, 1, 1);
    }
    if (s0 > 0.5) pad(t, 0, std::fmin(s0, 8.0), CHORDS[0], 0.1);
    for (int j = 0; j < h->beats && !t.failed; j++) add_beat(t, h, j, s0 + j * c, c);
    int16_t *out = t.failed ? nullptr : static_cast<int16_t *>(tarn_alloc((size_t)frames * 2 * sizeof(int16_t)));
    if (!out) {
        tarn_free(t.voices);
        return nullptr;
    }
    // The stretches of a long track are made side by side on a pool's threads.
    stretch_job job;
    job.whole = &t;
    job.out = out;
    job.blocks = (frames + BLOCK - 1) / BLOCK;
    tarn_pool *pool = job.blocks >= 2 * STRETCH_BLOCKS ? tarn_pool_create(0) : nullptr;
    int most = (int)(job.blocks / STRETCH_BLOCKS);
    job.stretches = tarn_pool_threads(pool) < most ? tarn_pool_threads(pool) : most < 1 ? 1 : most;
    tarn_pool_run(pool, make_stretch, &job, job.stretches);
    tarn_pool_destroy(pool);
    tarn_free(t.voices);
    if (job.failed) {
        tarn_free(out);
        return nullptr;
    }
    if (frames_out) *frames_out = (uint32_t)frames;
    return out;
}
