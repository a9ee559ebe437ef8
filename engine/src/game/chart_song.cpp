// The chart-made song. Every voice is mixed into two float channels; oscillators run as rotating
// phasors and decays as per-sample factors, so a three-minute track costs a few multiplies per
// voice and sample instead of a sine and an exponential each.
#include "game/chart_song.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "game/chart.h"
#include "util/core.h"

namespace {

constexpr double TWO_PI = 6.283185307179586;

struct track {
    float *left, *right;
    int64_t frames;
    double rate;
    uint32_t noise = 0x9E3779B9u;
};

double noise_value(track &t) {
    t.noise = t.noise * 1664525u + 1013904223u;
    return (t.noise >> 8) * (1.0 / 8388608.0) - 1.0;
}

// The sample range of a sound starting at `at` seconds lasting `length` seconds.
bool span(const track &t, double at, double length, int64_t *first, int64_t *count) {
    int64_t a = (int64_t)std::ceil(at * t.rate);
    int64_t n = (int64_t)(length * t.rate);
    if (a < 0) {
        n += a;
        a = 0;
    }
    if (a >= t.frames || n <= 0) return false;
    if (a + n > t.frames) n = t.frames - a;
    *first = a;
    *count = n;
    return true;
}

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

// Filtered noise, y = (y + v - previous v) x k, under level x exp(-t / tau). With pulses, the first
// 0.03 s are three 10 ms pulses that each start again at full level (the snare's attack), and the
// decay after them runs with tail_tau from the end of the pulses.
void noise_hit(track &t, double at, double length, double k, double level, double tau, double left, double right,
               double tail_tau = 0) {
    int64_t first, count;
    if (!span(t, at, length, &first, &count)) return;
    double t0 = (double)first / t.rate - at;
    double y = 0, prev = 0;
    decay env;
    env.start(tau, t.rate, tail_tau > 0 ? std::fmod(t0, 0.01) : t0);
    int64_t pulse = (int64_t)std::ceil(0.01 * t.rate), tail = (int64_t)std::ceil((0.03 - t0) * t.rate);
    int64_t next_pulse = tail_tau > 0 ? (int64_t)std::ceil((0.01 - std::fmod(t0, 0.01)) * t.rate) : -1;
    for (int64_t i = 0; i < count; i++) {
        if (tail_tau > 0 && i == tail) {
            env.start(tail_tau, t.rate, t0 + (double)i / t.rate - 0.03);
            next_pulse = -1;
        } else if (i == next_pulse) {
            env.start(tau, t.rate, 0);
            next_pulse += pulse;
        }
        double v = noise_value(t);
        y = (y + v - prev) * k;
        prev = v;
        double sample = y * level * env.next();
        t.left[first + i] += (float)(sample * left);
        t.right[first + i] += (float)(sample * right);
    }
}

// The bass voice (also the arpeggio's): partials 1, 3 and 5 with their own decays.
void pluck(track &t, double at, double length, double freq, const double taus[3], double level, double ramp,
           double left, double right) {
    int64_t first, count;
    if (!span(t, at, length, &first, &count)) return;
    double t0 = (double)first / t.rate - at;
    phasor p1, p3, p5;
    p1.start(freq, t.rate, t0);
    p3.start(freq * 3, t.rate, t0);
    p5.start(freq * 5, t.rate, t0);
    decay d5, d3, d1;
    d5.start(taus[0], t.rate, t0);
    d3.start(taus[1], t.rate, t0);
    d1.start(taus[2], t.rate, t0);
    for (int64_t i = 0; i < count; i++) {
        double time = t0 + (double)i / t.rate;
        double r = time < ramp ? time / ramp : 1.0;
        double s = (p5.next() / 6 * d5.next() + p3.next() / 3 * d3.next() + p1.next()) * d1.next() * level * r;
        t.left[first + i] += (float)(s * left);
        t.right[first + i] += (float)(s * right);
    }
}

void pad(track &t, double at, double length, const int notes[3], double level) {
    int64_t first, count;
    if (!span(t, at, length, &first, &count)) return;
    double t0 = (double)first / t.rate - at;
    phasor p[6];
    for (int n = 0; n < 3; n++) {
        double f = midi(notes[n], 69);
        p[2 * n].start(f * 1.003, t.rate, t0);
        p[2 * n + 1].start(f * 0.997, t.rate, t0);
    }
    for (int64_t i = 0; i < count; i++) {
        double time = t0 + (double)i / t.rate;
        double sum = 0;
        for (auto &o : p) sum += o.next();
        double in = time < 0.4 ? time / 0.4 : 1.0, out = length - time < 0.4 ? (length - time) / 0.4 : 1.0;
        double fade = in * out;
        float s = (float)(sum / 6 * level * fade);
        t.left[first + i] += s;
        t.right[first + i] += s;
    }
}

void kick(track &t, double at) {
    int64_t first, count;
    if (!span(t, at, 0.32, &first, &count)) return;
    double t0 = (double)first / t.rate - at;
    decay sweep, body;
    sweep.start(0.035, t.rate, t0);
    body.start(0.09, t.rate, t0);
    // The phase is the integral of the falling frequency from the kick's start; each sample turns
    // the phasor by that sample's angle (below 0.03 rad, where the series is exact to 1e-13).
    double phase = TWO_PI * (45.0 * t0 + 105.0 * 0.035 * (1.0 - std::exp(-t0 / 0.035)));
    double pc = std::cos(phase), ps = std::sin(phase);
    for (int64_t i = 0; i < count; i++) {
        double time = t0 + (double)i / t.rate;
        double r = time < 0.002 ? time / 0.002 : 1.0;
        double s = ps * r * body.next() * 0.85;
        double a = TWO_PI * (45.0 + 105.0 * sweep.next()) / t.rate, a2 = a * a;
        double rc = 1 - a2 / 2 * (1 - a2 / 12 * (1 - a2 / 30)), rs = a * (1 - a2 / 6 * (1 - a2 / 20 * (1 - a2 / 42)));
        double nc = pc * rc - ps * rs;
        ps = ps * rc + pc * rs;
        pc = nc;
        t.left[first + i] += (float)s;
        t.right[first + i] += (float)s;
    }
}

// round(tanh(x x 0.9) x 26000), tanh from one exponential, rounding half away from zero.
int16_t shaped_exact(double y) {
    if (y > 20) return 26000;
    if (y < -20) return -26000;
    double e = std::exp(2 * y);
    double v = (e - 1) / (e + 1) * 26000;
    return (int16_t)(v >= 0 ? (int)(v + 0.5) : -(int)(-v + 0.5));
}

// The same through a table of 26000 x tanh at steps of 1/512 with linear steps between: that is
// within 0.01 of the exact value, so only values near a rounding edge need the exponential.
constexpr int SHAPE_STEPS = 512, SHAPE_RANGE = 6;
struct shape_table {
    double v[2 * SHAPE_RANGE * SHAPE_STEPS + 2];
    shape_table() {
        for (int i = 0; i < 2 * SHAPE_RANGE * SHAPE_STEPS + 2; i++)
            v[i] = std::tanh((double)i / SHAPE_STEPS - SHAPE_RANGE) * 26000;
    }
};

int16_t shaped(const shape_table &table, float x) {
    double y = x * 0.9;
    double at = (y + SHAPE_RANGE) * SHAPE_STEPS;
    if (!(at >= 0 && at < 2 * SHAPE_RANGE * SHAPE_STEPS)) return shaped_exact(y);
    int i = (int)at;
    double v = table.v[i] + (table.v[i + 1] - table.v[i]) * (at - i);
    double r = (v >= 0 ? v : -v) + 0.5;
    int n = (int)r;
    double frac = r - n;
    if (frac < 0.02 || frac > 0.98) return shaped_exact(y);
    return (int16_t)(v >= 0 ? n : -n);
}

constexpr int CHORDS[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
constexpr int ROOTS[4] = {45, 41, 48, 43};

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
    t.left = static_cast<float *>(tarn_calloc((size_t)frames, sizeof(float)));
    t.right = static_cast<float *>(tarn_calloc((size_t)frames, sizeof(float)));
    int16_t *out = static_cast<int16_t *>(tarn_alloc((size_t)frames * 2 * sizeof(int16_t)));
    if (!t.left || !t.right || !out) {
        tarn_free(t.left);
        tarn_free(t.right);
        tarn_free(out);
        return nullptr;
    }
    for (int b = 4; b >= 1; b--) {
        double at = s0 - b * c;
        if (at < 0) continue;
        noise_hit(t, at, 0.05, 0.35, 0.35, 0.012, 1, 1);
    }
    if (s0 > 0.5) pad(t, 0, std::fmin(s0, 8.0), CHORDS[0], 0.1);
    const double bass_taus[3] = {0.055, 0.11, 0.22}, half_taus[3] = {0.025, 0.05, 0.1},
                 arp_taus[3] = {0.015, 0.03, 0.06};
    for (int j = 0; j < h->beats; j++) {
        double o = s0 + j * c;
        double d = std::fmin(2.0 * j / h->beats, 1.0);
        int e = (j / 4) % 4;
        kick(t, o);
        if (j & 1) noise_hit(t, o, 0.25, 0.6, 0.3, 0.003, 0.9, 1.1, 0.08);
        noise_hit(t, o + c / 2, 0.06, 0.9, 0.16, 0.018, 1.3, 0.7);
        if (d > 0.4)
            for (double at : {o + c / 4, o + 3 * c / 4}) noise_hit(t, at, 0.04, 0.95, 0.07, 0.012, 0.7, 1.3);
        pluck(t, o, 0.9 * c, midi(ROOTS[e], 81), bass_taus, 0.3, 0.004, 1, 1);
        pluck(t, o + c / 2, 0.45 * c, midi(ROOTS[e], 69), half_taus, 0.18, 0.004, 1, 1);
        if (j % 4 == 0) pad(t, o, 4 * c, CHORDS[e], 0.08 + 0.04 * d);
        if (d >= 1) {
            constexpr int ORDER[4] = {0, 1, 2, 0};
            for (int m = 0; m < 4; m++) {
                double left = m % 2 == 0 ? 1.4 : 0.6;
                pluck(t, o + m * c / 4, c / 4, midi(CHORDS[e][ORDER[m]], 57), arp_taus, 0.07, 0.004, left,
                      2.0 - left);
            }
        }
    }
    static const shape_table table;
    for (int64_t i = 0; i < frames; i++) {
        out[2 * i] = shaped(table, t.left[i]);
        out[2 * i + 1] = shaped(table, t.right[i]);
    }
    tarn_free(t.left);
    tarn_free(t.right);
    *frames_out = (uint32_t)frames;
    return out;
}
