// The software mixer: voices are resampled by linear interpolation between neighbouring source
// frames and summed into three buses (effects, movie, held) in integer arithmetic; the music
// source is pulled in blocks of 64 frames at its own rate and interpolated the same way. A buffer
// handed to the mixer is its own until the voice is reused (then it goes back to the caller) or
// the mixer is freed; mixing never allocates and never locks.
#include "format/mixer.h"

#include "format/music.h"
#include "util/core.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

void reset_music(tarn_mixer *m) {
    m->music_prev[0] = m->music_prev[1] = 0;
    m->music_next[0] = m->music_next[1] = 0;
    m->music_phase = 0;
    m->music_buffered = m->music_read_index = 0;
}

// Wrap-safe: a is older than b when the signed 32-bit difference is negative.
bool older(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)) < 0; }

// The oldest active voice passing the filter, lowest index among equal ages; -1 when none.
template <typename F>
int oldest(const tarn_mixer *m, F pass) {
    int best = -1;
    for (int i = 0; i < TARN_MIXER_VOICES; i++) {
        const tarn_mixer_voice &v = m->voices[i];
        if (!pass(v)) continue;
        if (best < 0 || older(v.age, m->voices[best].age)) best = i;
    }
    return best;
}

int choose_voice(const tarn_mixer *m, int slot) {
    if (slot >= 0)
        for (int i = 0; i < TARN_MIXER_VOICES; i++)
            if (m->voices[i].active && m->voices[i].slot == slot) return i;
    for (int i = 0; i < TARN_MIXER_VOICES; i++)
        if (!m->voices[i].active) return i;
    int i = oldest(m, [](const tarn_mixer_voice &v) { return v.slot < 0 && v.loop_start < 0; });
    if (i < 0) i = oldest(m, [](const tarn_mixer_voice &v) { return v.loop_start < 0; });
    if (i < 0) i = oldest(m, [](const tarn_mixer_voice &) { return true; });
    return i;
}

int32_t lerp(int32_t a, int32_t b, double f) { return a + int32_t(f * double(b - a)); }

// One output frame of a voice into a bus; advances the voice.
void mix_voice(tarn_mixer_voice &v, int64_t bus[2]) {
    uint32_t i = uint32_t(v.position);
    uint32_t j = i + 1;
    if (j >= v.frames) j = v.loop_start >= 0 ? uint32_t(v.loop_start) : i;
    double f = v.position - double(i);
    int32_t l, r;
    if (v.stereo) {
        l = lerp(v.samples[2 * i], v.samples[2 * j], f);
        r = lerp(v.samples[2 * i + 1], v.samples[2 * j + 1], f);
    } else {
        l = r = lerp(v.samples[i], v.samples[j], f);
    }
    bus[0] += int64_t(l) * v.left_volume / 128;
    bus[1] += int64_t(r) * v.right_volume / 128;
    v.position += v.step;
    if (v.position >= double(v.frames)) {
        if (v.loop_start < 0) {
            v.active = 0;
        } else {
            double span = double(v.frames - uint32_t(v.loop_start));
            // A step far longer than the loop (a hostile clip rate) would take many subtractions.
            if (v.position - double(v.frames) >= 4 * span)
                v.position = double(v.loop_start) + std::fmod(v.position - double(v.loop_start), span);
            while (v.position >= double(v.frames)) v.position -= span;
        }
    }
}

// The next music source frame into music_next, refilling the block when it has been used up.
void next_music_frame(tarn_mixer *m) {
    if (m->music_read_index == m->music_buffered) {
        int got = tarn_music_read(m->music, m->music_buffer, TARN_MIXER_MUSIC_BLOCK);
        m->music_buffered = got > 0 ? uint32_t(got) : 0;
        m->music_read_index = 0;
    }
    m->music_prev[0] = m->music_next[0];
    m->music_prev[1] = m->music_next[1];
    if (m->music_read_index < m->music_buffered) {
        m->music_next[0] = m->music_buffer[2 * m->music_read_index];
        m->music_next[1] = m->music_buffer[2 * m->music_read_index + 1];
        m->music_read_index++;
    } else {
        m->music_next[0] = m->music_next[1] = 0;
    }
}

int16_t clamp16(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

void tarn_mixer_init(tarn_mixer *m, uint32_t rate) {
    if (!m) return;
    m->output_rate = rate ? rate : 44100;
    memset(static_cast<void *>(m->voices), 0, sizeof m->voices);
    for (tarn_mixer_voice &v : m->voices) v.slot = -1;
    m->age_counter = 0;
    m->music = nullptr;
    m->music_volume = 128;
    m->music_level = 100;
    m->effects_level = 100;
    m->hush = 0;
    m->mono = 0;
    m->hold_mode = 0;
    m->hold_level = 0;
    memset(m->music_buffer, 0, sizeof m->music_buffer);
    reset_music(m);
}

void tarn_mixer_free(tarn_mixer *m) {
    if (!m) return;
    for (tarn_mixer_voice &v : m->voices) {
        tarn_free(v.samples);
        v.samples = nullptr;
        v.active = 0;
    }
}

int16_t *tarn_mixer_play(tarn_mixer *m, int slot, int16_t *samples, uint32_t frames, uint32_t rate, int stereo,
                         int loop_start, int left, int right) {
    if (!m || !samples || frames == 0) return samples;
    tarn_mixer_voice &v = m->voices[choose_voice(m, slot)];
    int16_t *old = v.samples;
    v.age = m->age_counter;
    m->age_counter = int32_t(uint32_t(m->age_counter) + 1);
    v.samples = samples;
    v.frames = frames;
    v.rate = rate ? rate : m->output_rate;
    v.position = 0;
    v.step = double(v.rate) / double(m->output_rate);
    v.left_volume = left;
    v.right_volume = right;
    v.loop_start = loop_start >= 0 && uint32_t(loop_start) < frames ? loop_start : -1;
    v.slot = slot;
    v.held = 0;
    v.stereo = stereo ? 1 : 0;
    v.active = 1;
    return old;
}

void tarn_mixer_set_slot_volume(tarn_mixer *m, int slot, int left, int right) {
    if (!m) return;
    for (tarn_mixer_voice &v : m->voices)
        if (v.active && v.slot == slot) {
            v.left_volume = left;
            v.right_volume = right;
        }
}

void tarn_mixer_stop_slot(tarn_mixer *m, int slot) {
    if (!m) return;
    for (tarn_mixer_voice &v : m->voices)
        if (v.active && v.slot == slot) v.active = 0;
}

void tarn_mixer_stop_voices(tarn_mixer *m) {
    if (!m) return;
    for (tarn_mixer_voice &v : m->voices)
        if (v.active && v.slot != TARN_MIXER_MOVIE_SLOT) v.active = 0;
}

int tarn_mixer_active(const tarn_mixer *m, int slot) {
    if (!m) return 0;
    int n = 0;
    for (const tarn_mixer_voice &v : m->voices)
        if (v.active && (slot == -2 || v.slot == slot)) n++;
    return n;
}

void tarn_mixer_set_music(tarn_mixer *m, tarn_music *music) {
    if (!m) return;
    m->music = music;
    reset_music(m);
}

void tarn_mixer_set_hold(tarn_mixer *m, int mode, int level) {
    if (!m) return;
    if (mode == 0) {
        for (tarn_mixer_voice &v : m->voices) v.held = 0;
    } else if (m->hold_mode == 0) {
        for (tarn_mixer_voice &v : m->voices) v.held = v.active;
    }
    m->hold_mode = mode;
    m->hold_level = level < 0 ? 0 : level > 100 ? 100 : level;
}

void tarn_mixer_mix(tarn_mixer *m, int16_t *out, uint32_t frames) {
    if (!m || !out) return;
    // The values the main thread may change without the lock are read once per call.
    const int64_t E = std::atomic_ref<int32_t>(m->effects_level).load(std::memory_order_relaxed);
    const int64_t volume = std::atomic_ref<int32_t>(m->music_volume).load(std::memory_order_relaxed);
    const int64_t level = std::atomic_ref<int32_t>(m->music_level).load(std::memory_order_relaxed);
    const bool hush = std::atomic_ref<uint8_t>(m->hush).load(std::memory_order_relaxed) != 0;
    const bool mono = std::atomic_ref<uint8_t>(m->mono).load(std::memory_order_relaxed) != 0;
    const int64_t H = m->hold_level;
    const double music_step = double(tarn_music_rate()) / double(m->output_rate);
    const bool music_on = m->music && m->hold_mode != 2;
    const int64_t G = m->hold_mode == 1 ? H : 100;

    for (uint32_t n = 0; n < frames; n++) {
        int64_t effects[2] = {0, 0}, movie[2] = {0, 0}, held[2] = {0, 0};
        for (tarn_mixer_voice &v : m->voices) {
            if (!v.active || !v.samples) continue;
            if (v.held && m->hold_mode == 2) continue;
            int64_t *bus = v.held && m->hold_mode == 1 ? held : v.slot == TARN_MIXER_MOVIE_SLOT ? movie : effects;
            mix_voice(v, bus);
        }
        int64_t ch[2];
        for (int c = 0; c < 2; c++) ch[c] = effects[c] * E / 100 + movie[c] + held[c] * E / 100 * H / 100;
        if (music_on) {
            for (int c = 0; c < 2; c++) {
                int64_t s = lerp(m->music_prev[c], m->music_next[c], m->music_phase);
                s = s * volume / 128;
                s = s * level / 100;
                s = s * G / 100;
                ch[c] += s;
            }
            m->music_phase += music_step;
            while (m->music_phase >= 1.0) {
                m->music_phase -= 1.0;
                next_music_frame(m);
            }
        }
        if (hush) ch[0] = ch[1] = 0;
        if (mono) ch[0] = ch[1] = (ch[0] + ch[1]) / 2;
        out[2 * n] = clamp16(ch[0]);
        out[2 * n + 1] = clamp16(ch[1]);
    }
}
