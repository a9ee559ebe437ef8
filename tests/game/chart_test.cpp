// Chart queries and the chart stream over charts committed as the live content.
#include "game/chart.h"

#include <gtest/gtest.h>

#include <string>

#include "game/edition.h"
#include "game/roster.h"
#include "script/content_fixture.h"
#include "script/rules.h"
#include "writers/battle_rules.h"

namespace {

// Fills the song slots these tests share: 0 has beats left over after its sections, 1 has the same
// sections but no beats left, and 2 has sections with owners. Slot 41 is the last one the queries
// accept, since 42 is refused below.
void commit_two() {
    tw::chart_shape short_song = tw::chart_worked();
    short_song.beats = 48;  // the sections end the song: no rest
    tw::commit_content(0, [&](tarn_content &c) {
        c.charts[0] = tw::chart_record(tw::chart_worked());
        c.charts[1] = tw::chart_record(short_song);
        c.charts[2] = tw::chart_record(tw::chart_turns());
        c.charts[41] = tw::chart_record(tw::chart_worked());
    });
}

TEST(ChartQueries, SectionsOfTheWorkedChart) {
    tarn_region_set(TARN_REGION_PAL);
    commit_two();
    EXPECT_EQ(tarn_chart_section_count(0), 5);  // intro, three sections, the rest
    EXPECT_EQ(tarn_chart_section_count(1), 4);
    struct {
        int n, start, beats, turn;
        const char *name;
    } rows[] = {{0, 0, 8, 0, "intro"}, {1, 8, 16, 0, "one"},  {2, 24, 16, 0, "two"},
                {3, 40, 8, 0, "three"}, {4, 48, 16, 0, "rest"}, {5, 48, 0, 0, ""},
                {-1, 0, 0, 0, ""}};
    // The rest runs from beat 48 to the chart's end at 64, so it has 16 beats. Index 5 is one past
    // it and answers 48 as its start, with no beats and an empty name, while -1 answers a start of
    // 0.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(tarn_chart_section_start(0, r.n), r.start);
        EXPECT_EQ(tarn_chart_section_beats(0, r.n), r.beats);
        EXPECT_EQ(tarn_chart_section_turn(0, r.n), r.turn);
        EXPECT_STREQ(tarn_chart_section_name(0, r.n), r.name);
    }
    EXPECT_EQ(tarn_chart_section_beats(1, 4), 0);  // no rest in the 48-beat song
    // Four beats make a bar: 64 / 4 = 16.
    EXPECT_EQ(tarn_chart_bars(0), 16);
    double hz = tarn_region_vblank_hz();
    // The chart's 85 x 16 = 1360 ticks over 64 beats are 21.25 ticks a beat. Dividing by the
    // region's tick rate gives seconds a beat, so the result depends on the edition set at the
    // top. At 50 ticks a second, for example, a beat is 0.425 s, about 141 beats a minute.
    EXPECT_DOUBLE_EQ(tarn_chart_bpm(0), 60.0 / ((85.0 * 16 / 64) / hz));

    EXPECT_EQ(tarn_chart_section_turn(2, 1), 1);
    EXPECT_EQ(tarn_chart_section_turn(2, 2), 2);
    EXPECT_EQ(tarn_chart_section_beats(2, 2), 20);
    EXPECT_EQ(tarn_chart_section_beats(2, 4), 0);
    EXPECT_EQ(tarn_chart_section_turn(2, 5), 0);  // past the chart's four sections
    tarn_chart_header h;
    ASSERT_EQ(tarn_chart_header_get(2, &h), 1);
    EXPECT_EQ(h.base_tick, 10);
    EXPECT_EQ(h.intro_beats, 4);
    EXPECT_EQ(tarn_chart_header_get(2, nullptr), 0);
}

// A chart of 64 sections, the most a chart holds, with a rest after them: the rest is section 65
// and its name is its own, not the bytes of the chart after it.
TEST(ChartQueries, TheRestOfAFullChartHasItsOwnName) {
    tarn_region_set(TARN_REGION_PAL);
    tw::chart_shape full;
    full.total_ticks = 85 * 40;
    full.beats = 160;
    full.intro = 4;
    full.intro_name = "intro";
    // Sections 1 to 64 take the names s0 to s63 and two beats apiece, 128 in all. With the 4 intro
    // beats they end at beat 132, which leaves 28 of the 160 beats for the rest.
    for (int i = 0; i < 64; i++) full.sections.push_back({i % 3, 2, "s" + std::to_string(i)});
    full.rest_name = "coda";
    tw::chart_shape next = tw::chart_worked();
    next.start_tick = 0x00474942;  // "BIG" where a 65th name would end
    tw::commit_content(0, [&](tarn_content &c) {
        c.charts[0] = tw::chart_record(full);
        c.charts[1] = tw::chart_record(next);
    });
    // The intro, 64 sections and the rest make 66, so the last valid index is 65 and 66 must
    // answer an empty name.
    EXPECT_EQ(tarn_chart_section_count(0), 66);
    EXPECT_STREQ(tarn_chart_section_name(0, 64), "s63");
    EXPECT_STREQ(tarn_chart_section_name(0, 65), "coda");
    EXPECT_EQ(tarn_chart_section_start(0, 65), 4 + 128);
    EXPECT_EQ(tarn_chart_section_beats(0, 65), 160 - 4 - 128);
    EXPECT_STREQ(tarn_chart_section_name(0, 66), "");
}

TEST(ChartQueries, InvalidSlotsAndUnloadedContentAnswerNothing) {
    commit_two();
    // Values just outside both ends of the slots and well beyond them, so a check of only one
    // bound would fail here.
    for (int song : {-1, -40, 42, 99}) {
        SCOPED_TRACE(song);
        tarn_chart_header h;
        EXPECT_EQ(tarn_chart_header_get(song, &h), 0);
        EXPECT_EQ(tarn_chart_section_count(song), 0);
        EXPECT_EQ(tarn_chart_section_beats(song, 0), 0);
        EXPECT_EQ(tarn_chart_bars(song), 0);
        EXPECT_EQ(tarn_chart_bpm(song), 0.0);
        EXPECT_STREQ(tarn_chart_section_name(song, 0), "");
        EXPECT_EQ(tarn_chart_section_turn(song, 1), 0);
    }
    EXPECT_EQ(tarn_chart_section_count(41), 5);
    // With the content unloaded, slot 0 must answer like an invalid one, though it answered
    // before.
    tw::unload_content();
    EXPECT_EQ(tarn_chart_section_count(0), 0);
    EXPECT_STREQ(tarn_chart_section_name(0, 1), "");
    EXPECT_EQ(tarn_chart_alt_music_channel(0, 0), -1);
}

// Runs the stream over a song one advance per beat; the beats at which sections began.
std::string run_stream(int song, int beats, tarn_chart_stream *s) {
    // Starting resets the stream, so a caller can reuse one object for several songs. It is left
    // as the last advance put it, for the caller to inspect.
    tarn_chart_stream_start(s, song);
    std::string began;
    for (int b = 0; b < beats; b++)
        if (tarn_chart_stream_advance(s, song)) began += std::to_string(b) + ":" + std::to_string(s->owner) + " ";
    return began;
}

TEST(ChartStream, SectionsBeginWhereTheQueriesPutThem) {
    commit_two();
    tarn_chart_stream s;
    EXPECT_EQ(run_stream(0, 64, &s), "8:0 24:0 40:0 ");
    // The three starts match the "8 24 40" in the string above. Beat 48, where the rest starts,
    // adds no entry: the stream ends there and its owner goes back to -1.
    EXPECT_EQ(tarn_chart_section_start(0, 1), 8);
    EXPECT_EQ(s.ended, 1);
    EXPECT_EQ(s.owner, -1);
    EXPECT_EQ(s.owner_copy, 0);
    EXPECT_EQ(tarn_chart_stream_section(&s, 0), 4);  // count + 1 once ended

    // The turns chart: owners 1 and 2, and a length-0 section still lasts one beat.
    EXPECT_EQ(run_stream(2, 45, &s), "4:1 20:2 40:0 44:0 ");
    EXPECT_EQ(s.section, 4);
    EXPECT_EQ(s.ended, 0);
    // The length-0 section began at beat 44 and held it, so the end falls on 45. Ending sets the
    // changed flag, yet the advance answers 0 because no section begins.
    EXPECT_EQ(tarn_chart_stream_advance(&s, 2), 0);  // beat 45: the chart ends
    EXPECT_EQ(s.ended, 1);
    EXPECT_EQ(s.changed, 1);
    // Beats 0 to 45 took 46 advances, and the count now runs down to the end of the 72-beat chart.
    EXPECT_EQ(s.beats_left, 72 - 46);
}

TEST(ChartStream, SectionBeatCountsIntoTheCurrentSection) {
    commit_two();
    tarn_chart_stream s;
    tarn_chart_stream_start(&s, 0);
    // The intro's 8 beats plus one: the first advance lands on beat 0, so the ninth is the one
    // that reaches beat 8, where section one begins.
    EXPECT_EQ(s.beats_left, 9);
    EXPECT_EQ(s.owner, -1);
    for (int b = 0; b <= 10; b++) tarn_chart_stream_advance(&s, 0);  // beats 0..10
    EXPECT_EQ(tarn_chart_stream_section(&s, 0), 1);
    // Eleven advances have reached beat 10. The section began at beat 8, which counts as 0, so
    // this is 2.
    EXPECT_EQ(tarn_chart_stream_section_beat(&s, 0), 11 - 8 - 1);
    EXPECT_EQ(s.changed, 0);
    EXPECT_EQ(tarn_chart_stream_section(nullptr, 0), 0);
    tarn_chart_stream_start(&s, 42);  // an invalid song has nothing to count down
    EXPECT_EQ(s.beats_left, 0);
    EXPECT_EQ(tarn_chart_stream_advance(&s, 42), 0);
    EXPECT_EQ(s.ended, 1);
}

TEST(ChartQueries, StagesAndChannels) {
    tw::commit_content(0, [](tarn_content &c) {
        c.stage_count = 2;
        snprintf(c.stages[0].code, sizeof c.stages[0].code, "AB");
        snprintf(c.stages[1].code, sizeof c.stages[1].code, "CD");
        c.stages[1].chart = 1;
        c.stages[1].alt_chart = 13;
    });
    EXPECT_EQ(tarn_chart_stage_of("CD"), 1);
    EXPECT_EQ(tarn_chart_stage_of("EF"), -1);
    EXPECT_EQ(tarn_chart_stage_of(nullptr), -1);
    // The second argument picks between the stage's chart number (0) and its alternative (1).
    // Stage 2 is past the committed count and answers -1, as a negative stage does.
    EXPECT_EQ(tarn_chart_alt_music_channel(1, 0), 1);
    EXPECT_EQ(tarn_chart_alt_music_channel(1, 1), 13);
    EXPECT_EQ(tarn_chart_alt_music_channel(2, 0), -1);
    EXPECT_EQ(tarn_chart_alt_music_channel(-1, 0), -1);
    // Without stages the 12 built-in stage codes are searched.
    tw::commit_content(12, nullptr);
    EXPECT_EQ(tarn_chart_stage_of("D11"), 11);
    EXPECT_EQ(tarn_chart_stage_of("D12"), -1);
}

// The test kit's chart and step lists, written as content text, load through the content loader
// into the same records the kit builds in memory.
TEST(ChartQueries, KitTextLoadsAsItsRecords) {
    content_dirs d(2, 2);
    std::string &stage = d.tree.files["stages/sa.bdat"];
    // The opening bracket keeps this search from matching inside "[alt_chart]". The text between
    // the two headings is swapped for the kit's chart, and both must be found before the replace
    // can use their positions.
    size_t from = stage.find("[chart]"), to = stage.find("[alt_chart]");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    stage.replace(from, to - from, tw::chart_text(tw::chart_turns()) + "\n");
    d.tree.files["dancers/sa.bdat"] +=
        "\n" + tw::step_text(tw::steps_free(), "free_lists") + "\n" + tw::step_text(tw::steps_turn(), "turn_lists");
    // The tree's files must be edited before this call, which reads them into the live content.
    ASSERT_EQ(d.load(), 1);

    // The chart is reached through the stage's own index, so the test doesn't depend on which slot
    // the loader chose.
    const tarn_chart_def &got = tarn_content_get()->charts[tarn_content_stage(0)->chart];
    tarn_chart_def want = tw::chart_record(tw::chart_turns());
    EXPECT_EQ(got.start_tick, want.start_tick);
    EXPECT_EQ(got.total_ticks, want.total_ticks);
    EXPECT_EQ(got.beats, want.beats);
    EXPECT_EQ(got.lead_in, want.lead_in);
    ASSERT_EQ(got.code_count, want.code_count);
    for (uint32_t i = 0; i < want.code_count; i++) EXPECT_EQ(got.codes[i], want.codes[i]) << i;

    tarn_data data;
    ASSERT_TRUE(tarn_rules_data(&data));
    const tw::step_set sets[2] = {tw::steps_free(), tw::steps_turn()};
    const tarn_match_set *loaded[2] = {&data.free_sets[0], &data.turn_sets[0]};
    for (int k = 0; k < 2; k++) {
        tarn_match_set want_set = tw::step_record(sets[k]);
        for (int s = 0; s < TARN_MATCH_SLOTS; s++) {
            SCOPED_TRACE(testing::Message() << "set " << k << " slot " << s);
            const tarn_match_list &a = loaded[k]->lists[s], &b = want_set.lists[s];
            EXPECT_EQ(a.used, b.used);
            // The counts must agree before the records are compared, since the loop below is
            // bounded by the expected list alone. The step lengths are asserted for the same
            // reason.
            ASSERT_EQ(a.count, b.count);
            for (int r = 0; r < b.count; r++) {
                EXPECT_EQ(a.recs[r].code, b.recs[r].code);
                EXPECT_EQ(a.recs[r].steps.n, b.recs[r].steps.n);
                ASSERT_EQ(a.recs[r].steps.length, b.recs[r].steps.length);
                for (int i = 0; i < b.recs[r].steps.length; i++) EXPECT_EQ(a.recs[r].steps.steps[i], b.recs[r].steps.steps[i]);
            }
        }
    }
    tarn_data_free(&data);
}

}  // namespace
