// The beat clock: beat times at both built-in tempos, the confirm tick, looping, the span's end and
// charts without beats.
#include "game/beat.h"

#include <gtest/gtest.h>

#include "game/edition.h"
#include "writers/battle_rules.h"

namespace {

// A clock of 4 beats whose fourth beat (beat 3) falls on the given tick, beat 0 on tick 0.
tarn_beat clock_with_beat3(uint32_t t3) {
    tarn_beat b;
    tarn_beat_start(&b, 4);
    // time(3) = (3 x span + 2) / 4: pick the span that rounds to t3.
    for (uint32_t span = 1; span < 1000; span++)
        if ((3 * span + 2) / 4 == t3) {
            b.span_ticks = span;
            break;
        }
    return b;
}

// Ticks the clock until its first confirm; the tick of that confirm, 0 when none within limit.
uint32_t first_confirm(tarn_beat *b, uint32_t limit) {
    while (b->tick < limit) {
        tarn_beat_tick(b);
        if (tarn_beat_confirm(b)) return b->tick;
        if (b->beat < 4) {
            EXPECT_EQ(b->confirm, 0);
        }
    }
    return 0;
}

TEST(BeatClock, BuiltinTempoBeatTimes) {
    struct {
        tarn_region region;
        uint32_t times[5];
    } cases[] = {{TARN_REGION_PAL, {0, 21, 43, 64, 85}}, {TARN_REGION_NTSC, {0, 26, 51, 77, 102}},
                 {TARN_REGION_JA, {0, 26, 51, 77, 102}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.region);
        tarn_region_set(c.region);
        tarn_beat b;
        tarn_beat_start(&b, 0);  // 0 beats behaves as 4
        EXPECT_EQ(b.span_beats, 4u);
        EXPECT_EQ(b.next_confirm, 4u);
        for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(tarn_beat_time(&b, i), c.times[i]) << i;
        // A built-in start of 8 beats covers (8 x 64) / 3 or (8 x 128) / 5 ticks.
        tarn_beat_start(&b, 8);
        EXPECT_EQ(b.span_ticks, c.region == TARN_REGION_PAL ? 170u : 204u);
    }
    tarn_region_set(TARN_REGION_PAL);
    EXPECT_NEAR(tarn_beat_bar_seconds(), (256.0 / 3.0) / (53203425.0 / (3406.0 * 314.0)), 1e-12);
}

TEST(BeatClock, ConfirmFiresOnFirstEvenTickFiveAfterTheFourthBeat) {
    tarn_region_set(TARN_REGION_PAL);
    struct {
        uint32_t beat3, confirm;
    } cases[] = {{100, 106}, {101, 106}, {64, 70}, {99, 104}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.beat3);
        tarn_beat b = clock_with_beat3(c.beat3);
        ASSERT_EQ(tarn_beat_time(&b, 3), c.beat3);
        EXPECT_EQ(tarn_beat_next_confirm(&b), c.confirm);
        EXPECT_EQ(first_confirm(&b, 400), c.confirm);
        EXPECT_EQ(b.next_confirm, 8u);
        // The confirm lasts one tick.
        tarn_beat_tick(&b);
        EXPECT_EQ(tarn_beat_confirm(&b), 0);
    }
}

TEST(BeatClock, BeatsPassOnEvenTicksSeveralAtOnce) {
    tarn_region_set(TARN_REGION_PAL);
    tarn_beat b;
    tarn_beat_start(&b, 4);  // beats at 0, 21, 43, 64, 85
    int bars = 0;
    uint32_t passed_at[4] = {};
    for (int i = 0; i < 90; i++) {
        uint32_t before = b.beat;
        bars += tarn_beat_tick(&b);
        if (b.beat != before) {
            EXPECT_EQ(b.tick % 2, 0u) << "beats pass on even ticks only";
            for (uint32_t k = before; k < b.beat && k < 4; k++) passed_at[k] = b.tick;
        }
    }
    // Beat 1 (tick 21) is passed on tick 22; beat 3 at 64 on 64.
    EXPECT_EQ(passed_at[0], 2u);
    EXPECT_EQ(passed_at[1], 22u);
    EXPECT_EQ(passed_at[2], 44u);
    EXPECT_EQ(passed_at[3], 64u);
    EXPECT_EQ(bars, 1);  // beat 4 is never passed: the span ends at 4 beats
    EXPECT_EQ(b.beat, 4u);
    EXPECT_EQ(tarn_beat_bar(&b), 1u);
    EXPECT_EQ(tarn_beat_in_bar(&b), 0u);
    EXPECT_EQ(tarn_beat_sub_tick(&b), 90u - 64u);

    // Beats crowded into one tick pair: a span of 8 beats over 4 ticks puts beats 0 to 4 on ticks
    // 0, 1, 1, 2 and 2, so the call on tick 2 passes all five.
    tarn_beat_start(&b, 8);
    b.span_ticks = 4;
    tarn_beat_tick(&b);
    EXPECT_EQ(b.beat, 0u);
    tarn_beat_tick(&b);
    EXPECT_EQ(b.beat, 5u);
}

TEST(BeatClock, TimesPastTheSpanExtendTheFirstBeat) {
    tarn_region_set(TARN_REGION_PAL);
    tarn_beat b;
    tarn_beat_start(&b, 4);
    for (uint32_t k = 1; k <= 6; k++) EXPECT_EQ(tarn_beat_time(&b, 4 + k), 85 + 21 * k) << k;
    EXPECT_EQ(tarn_beat_time(&b, 11), 0u);
    // The sum keeps its low 16 bits.
    b.base_tick = 0xfff0;
    EXPECT_EQ(tarn_beat_time(&b, 5), (0xfff0u + 85 + 21) & 0xffff);
}

// A span that ends inside a bar runs on to the bar's end, on the times past the span, so that the
// bar still gets its confirm; a span of whole bars stops at its end.
TEST(BeatClock, SpanEndingInsideABarRunsToTheBarsEnd) {
    tarn_region_set(TARN_REGION_PAL);
    for (uint32_t beats : {5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(beats);
        tarn_beat b;
        tarn_beat_start(&b, beats);
        uint32_t confirms = 0, last_confirm = 0;
        for (int i = 0; i < 600; i++) {
            tarn_beat_tick(&b);
            if (tarn_beat_confirm(&b)) confirms++, last_confirm = b.tick;
        }
        EXPECT_EQ(b.beat, 8u);
        EXPECT_EQ(confirms, 2u);
        uint32_t t = tarn_beat_time(&b, 7) + 5;
        EXPECT_EQ(last_confirm, t + (t & 1));
    }
}

TEST(BeatClock, LoopingRepeatsTheSpan) {
    tarn_region_set(TARN_REGION_PAL);
    tarn_beat b;
    tarn_beat_start(&b, 64);  // 64 x 64 / 3 = 1365 ticks
    tarn_beat_set_loop(&b, 1);
    EXPECT_EQ(b.loop_beats, 64u);
    EXPECT_EQ(tarn_beat_loop_ticks(&b), 1365u);
    EXPECT_EQ(tarn_beat_time(&b, 64), tarn_beat_loop_ticks(&b) + tarn_beat_time(&b, 0));
    EXPECT_EQ(tarn_beat_time(&b, 64 + 3), tarn_beat_loop_ticks(&b) + tarn_beat_time(&b, 3));
    int confirms = 0;
    for (int i = 0; i < 1365 * 2 + 100; i++) {
        tarn_beat_tick(&b);
        confirms += tarn_beat_confirm(&b);
    }
    EXPECT_GT(b.beat, 128u);
    EXPECT_EQ(confirms, 33);  // a confirm a bar: 16 in each span and the first of the third
    // Looping rounds the span down to whole bars.
    tarn_beat_start(&b, 10);
    tarn_beat_set_loop(&b, 1);
    EXPECT_EQ(b.loop_beats, 8u);
    tarn_beat_set_loop(&b, 0);
    EXPECT_EQ(tarn_beat_loop_ticks(&b), 0u);
}

TEST(BeatClock, LoopWithoutTicksStopsAfterItsSpan) {
    tarn_beat b;
    tarn_beat_start(&b, 8);
    b.span_ticks = 0;
    tarn_beat_set_loop(&b, 1);
    for (int i = 0; i < 10; i++) tarn_beat_tick(&b);
    EXPECT_EQ(b.beat, 8u);
}

TEST(BeatClock, StartsFromTheChartOrTheBuiltInTempo) {
    tarn_region_set(TARN_REGION_PAL);
    tw::chart_shape shape = tw::chart_worked();
    shape.start_tick = 30;
    tw::chart_shape none;  // a chart without beats
    tw::commit_content(0, [&](tarn_content &c) {
        c.charts[3] = tw::chart_record(shape);
        c.charts[4] = tw::chart_record(none);
    });
    tarn_beat b;
    tarn_beat_start_stage(&b, 3);
    EXPECT_EQ(b.base_tick, 30u);
    EXPECT_EQ(b.span_beats, 64u);
    EXPECT_EQ(b.span_ticks, 85u * 16);
    EXPECT_EQ(tarn_beat_time(&b, 4), 30u + 85);
    EXPECT_NEAR(tarn_beat_bar_seconds_of(&b), 85.0 / tarn_region_vblank_hz(), 1e-12);

    // No beats: never passes a beat, never confirms, and time answers the current tick.
    tarn_beat_start_stage(&b, 4);
    EXPECT_EQ(b.span_beats, 0u);
    for (int i = 0; i < 300; i++) {
        tarn_beat_tick(&b);
        EXPECT_EQ(b.confirm, 0);
    }
    EXPECT_EQ(b.beat, 0u);
    EXPECT_EQ(tarn_beat_time(&b, 7), b.tick);
    EXPECT_EQ(tarn_beat_bar_seconds_of(&b), tarn_beat_bar_seconds());

    // Slots outside 0..41, negative ones included, have no chart: the built-in tempo.
    for (int song : {-1, -42, 42, 1000}) {
        SCOPED_TRACE(song);
        tarn_beat_start_stage(&b, song);
        EXPECT_EQ(b.base_tick, 0u);
        EXPECT_EQ(b.span_beats, 4u);
        EXPECT_EQ(b.span_ticks, 85u);
    }
    tw::unload_content();
    tarn_beat_start_stage(&b, 3);
    EXPECT_EQ(b.span_ticks, 85u);
}

TEST(BeatClock, NullClockAnswersZero) {
    tarn_beat_start(nullptr, 4);
    tarn_beat_set_loop(nullptr, 1);
    EXPECT_EQ(tarn_beat_time(nullptr, 3), 0u);
    EXPECT_EQ(tarn_beat_tick(nullptr), 0);
    EXPECT_EQ(tarn_beat_confirm(nullptr), 0);
    EXPECT_EQ(tarn_beat_next_confirm(nullptr), 0u);
}

}  // namespace
