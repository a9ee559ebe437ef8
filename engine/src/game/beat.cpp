// The beat clock.
#include "game/beat.h"

#include <cstring>

#include "game/chart.h"
#include "game/edition.h"

namespace {

// Ticks of a span of n beats at the built-in tempo: 64/3 ticks a beat at 50 Hz, 128/5 at 60 Hz.
uint32_t builtin_ticks(uint32_t n) { return tarn_region_is_ntsc() ? n * 128 / 5 : n * 64 / 3; }

uint32_t loop_len(const tarn_beat *b) {
    if (!b->loop_beats || !b->span_beats) return 0;
    uint64_t v = (uint64_t{b->loop_beats} * b->span_ticks + b->span_beats / 2) / b->span_beats;
    return static_cast<uint32_t>(v);
}

uint32_t in_span(const tarn_beat *b, uint32_t i) {
    return b->base_tick +
           static_cast<uint32_t>((uint64_t{i} * b->span_ticks + b->span_beats / 2) / b->span_beats);
}

uint32_t time_of(const tarn_beat *b, uint32_t i) {
    if (!b->span_beats) return b->tick;
    if (b->loop_beats && i >= b->loop_beats) {
        uint32_t l = b->loop_beats;
        return (i / l) * loop_len(b) + time_of(b, i % l);
    }
    if (i <= b->span_beats) return in_span(b, i);
    uint32_t past = i - b->span_beats;
    if (past <= 6) return (in_span(b, b->span_beats) + past * (in_span(b, 1) - in_span(b, 0))) & 0xffff;
    return 0;
}

}  // namespace

void tarn_beat_start(tarn_beat *beat, uint32_t beats) {
    if (!beat) return;
    memset(beat, 0, sizeof *beat);
    beat->span_beats = beats ? beats : 4;
    beat->span_ticks = builtin_ticks(beat->span_beats);
    beat->next_confirm = 4;
}

void tarn_beat_start_stage(tarn_beat *beat, int song) {
    if (!beat) return;
    tarn_beat_start(beat, 4);
    tarn_chart_header h;
    if (!tarn_chart_header_get(song, &h)) return;
    beat->base_tick = static_cast<uint32_t>(h.base_tick);
    beat->span_ticks = static_cast<uint32_t>(h.total_ticks);
    beat->span_beats = static_cast<uint32_t>(h.beats);
}

uint32_t tarn_beat_time(const tarn_beat *beat, uint32_t i) { return beat ? time_of(beat, i) : 0; }

int tarn_beat_tick(tarn_beat *beat) {
    if (!beat) return 0;
    uint32_t old = beat->tick;
    beat->tick = old + 1;
    beat->confirm = 0;
    if ((old & 1) == 0) return 0;
    uint32_t from = beat->beat;
    // A looping chart whose span has no ticks would put every later beat on the same tick: it
    // passes no beat beyond its first span rather than pass beats for ever.
    bool stuck = beat->loop_beats && loop_len(beat) == 0;
    // Without a loop beats pass to the end of the bar that holds the span's last beat: a chart
    // whose beats are not whole bars would otherwise stop short of the bar's confirm, and the
    // round that waits for it would never end. Those few beats take the times past the span.
    uint64_t last = (uint64_t{beat->span_beats} + 3) & ~uint64_t{3};
    while ((beat->loop_beats || beat->beat < last) && time_of(beat, beat->beat) <= beat->tick) {
        if (stuck && beat->beat >= beat->loop_beats) break;
        beat->beat++;
    }
    uint32_t h = beat->beat;
    if (h % 4 == 0 && h >= beat->next_confirm) {
        int64_t e = h ? int64_t{beat->tick} - time_of(beat, h - 1) : int64_t{beat->tick};
        if (e >= 5) {
            beat->confirm = 1;
            beat->next_confirm = h + 4;
        }
    }
    return (from >> 2) != (h >> 2);
}

uint32_t tarn_beat_sub_tick(const tarn_beat *beat) {
    if (!beat) return 0;
    return beat->beat ? beat->tick - time_of(beat, beat->beat - 1) : beat->tick;
}

uint32_t tarn_beat_bar(const tarn_beat *beat) { return beat ? beat->beat / 4 : 0; }
uint32_t tarn_beat_in_bar(const tarn_beat *beat) { return beat ? beat->beat % 4 : 0; }
int tarn_beat_confirm(const tarn_beat *beat) { return beat ? beat->confirm : 0; }

uint32_t tarn_beat_next_confirm(const tarn_beat *beat) {
    if (!beat || !beat->next_confirm) return 0;
    uint32_t t = time_of(beat, beat->next_confirm - 1) + 5;
    return t + (t & 1);
}

void tarn_beat_set_loop(tarn_beat *beat, int on) {
    if (beat) beat->loop_beats = on ? beat->span_beats & ~3u : 0;
}

uint32_t tarn_beat_loop_ticks(const tarn_beat *beat) { return beat ? loop_len(beat) : 0; }

double tarn_beat_bar_seconds(void) {
    double ticks = tarn_region_is_ntsc() ? 512.0 / 5.0 : 256.0 / 3.0;
    return ticks / tarn_region_vblank_hz();
}

double tarn_beat_bar_seconds_of(const tarn_beat *beat) {
    if (!beat || !beat->span_beats) return tarn_beat_bar_seconds();
    return double(beat->span_ticks) * 4.0 / double(beat->span_beats) / tarn_region_vblank_hz();
}
