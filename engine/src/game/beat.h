// The beat clock of a round: game ticks since the round began turned into beats and bars of the
// song's chart. Beat times are computed from the span (ticks and beats of the chart), never
// stored. Beats pass and the once-a-bar confirm rises only on even ticks, as on the console. A
// clock is a plain record inside the battle; every operation accepts a null clock.
#pragma once
#include <cstdint>

struct tarn_beat {
    uint32_t tick;          // ticks counted since the round began
    uint32_t beat;          // the next beat not yet passed (so the beats passed)
    uint32_t base_tick;     // tick of beat 0
    uint32_t span_ticks;    // ticks covered by the span
    uint32_t span_beats;    // beats in the span (4 without a chart)
    uint32_t next_confirm;  // the beat index from which the next confirm may fire
    uint8_t confirm;        // 1 on the confirm tick
    uint32_t loop_beats;    // 0, or the beats after which beat times repeat
};

// A clock at the built-in tempo (about 140 beats a minute) with `beats` beats (0 counts as 4).
void tarn_beat_start(tarn_beat *beat, uint32_t beats);
// A clock from the chart header of song slot `song`; the built-in tempo when it has none.
void tarn_beat_start_stage(tarn_beat *beat, int song);
uint32_t tarn_beat_time(const tarn_beat *beat, uint32_t i);
// One game tick; 1 when the clock entered a new bar.
int tarn_beat_tick(tarn_beat *beat);
uint32_t tarn_beat_sub_tick(const tarn_beat *beat);
uint32_t tarn_beat_bar(const tarn_beat *beat);
uint32_t tarn_beat_in_bar(const tarn_beat *beat);
int tarn_beat_confirm(const tarn_beat *beat);
uint32_t tarn_beat_next_confirm(const tarn_beat *beat);
void tarn_beat_set_loop(tarn_beat *beat, int on);
uint32_t tarn_beat_loop_ticks(const tarn_beat *beat);
double tarn_beat_bar_seconds(void);
double tarn_beat_bar_seconds_of(const tarn_beat *beat);
