// The battle record's starts and round tick over a synthetic content tree: whole rounds against
// golden lists of phase changes and cues, the per-tick trace, the starts' special cases, the
// intro fit and the tick's small rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/battle_world.h"
#include "game/beat.h"
#include "game/records.h"
#include "script/rules.h"
#include "support/test_support.h"
#include "util/sink.h"

namespace {

using battle_ptr = std::unique_ptr<tarn_battle, void (*)(tarn_battle *)>;

battle_ptr new_battle() {
    return battle_ptr(new tarn_battle{}, [](tarn_battle *b) {
        tarn_battle_free(b);
        delete b;
    });
}

// The record's bytes with its borrowed pointers cleared, so that two battles in different places
// hash alike when they hold the same state.
uint64_t record_hash(const tarn_battle *b) {
    auto copy = std::make_unique<tarn_battle>(*b);
    copy->data.free_sets = copy->data.turn_sets = nullptr;
    copy->ctx.data = nullptr;
    copy->ctx.beat = nullptr;
    copy->anims[0] = copy->anims[1] = nullptr;
    return tarn_fnv64(TARN_FNV64_BASIS, copy.get(), sizeof *copy);
}

// Scripted pads: a move of two directions and a face button laid on the bar's fourth beat.
uint32_t scripted_pad(const tarn_battle *b, uint32_t first, uint32_t second, uint32_t face) {
    int32_t t = static_cast<int32_t>(b->beat.tick) + 1;
    uint32_t beat = b->beat.beat | 3;
    int32_t t3 = static_cast<int32_t>(tarn_beat_time(&b->beat, beat));
    int32_t d = t - t3;
    if (d >= -12 && d < -6) return first;
    if (d >= -6 && d < 0) return second;
    if (d >= 0 && d < 3) return second | face;
    return 0;
}

// Ticks the battle to its result (at most `limit` ticks), noting each phase change and then
// every cue and the result.
std::string play(battle_world &w, tarn_battle *b, int limit, uint32_t (*pad)(const tarn_battle *) = nullptr,
                 uint32_t (*pad2)(const tarn_battle *) = nullptr) {
    std::string out;
    w.watched = b;
    w.cues.clear();
    int phase = b->phase;
    for (int i = 0; i < limit && b->phase != TARN_PHASE_DONE; i++) {
        if (pad) tarn_battle_set_pad(b, pad(b));
        if (pad2) tarn_battle_set_pad2(b, pad2(b));
        tarn_battle_tick(b);
        if (b->phase != phase) {
            phase = b->phase;
            out += std::to_string(b->beat.tick) + " phase " + std::to_string(phase) + "\n";
        }
    }
    for (const auto &c : w.cues) out += c + "\n";
    out += "result " + std::to_string(b->result) + " scores " + std::to_string(b->ctx.score[0]) + " " +
           std::to_string(b->ctx.score[1]) + "\n";
    return out;
}

// The golden text of one round out of tests/data/battle/battle_rounds.txt ("== name" headers, "#"
// comments). With TARN_BATTLE_GOLDEN naming a file, the round's own text is appended to it there,
// to make the file again after a deliberate change.
std::string golden(const std::string &name, const std::string &made) {
    if (const char *path = getenv("TARN_BATTLE_GOLDEN")) {
        std::ofstream(path, std::ios::app) << "== " << name << "\n" << made;
    }
    std::ifstream f(std::string(tt::data_dir()) + "/battle/battle_rounds.txt");
    std::string line, out;
    bool in = false;
    while (std::getline(f, line)) {
        if (line.rfind("== ", 0) == 0) {
            in = line.substr(3) == name;
            continue;
        }
        if (in && !line.empty() && line[0] != '#') out += line + "\n";
    }
    return out;
}

void ladder_start(battle_world &w, tarn_battle *b, uint32_t seed) {
    tarn_battle_start(b, nullptr, seed, 0, 1, -1);
    tarn_battle_bind_anims(b, &w.sets[0], &w.sets[1]);
    b->autoplay = 3;
}

TEST(Battle, LadderRoundAgainstTheAutomaticPlayer) {
    battle_world w(TARN_REGION_PAL, tw::chart_turns());
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    ladder_start(w, b.get(), 7);
    std::string out = play(w, b.get(), 5000);
    EXPECT_EQ(b->phase, TARN_PHASE_DONE);
    EXPECT_EQ(out, golden("ladder", out));
    // Every announcer word falls on the third beat of a bar.
    for (const auto &c : w.cues) {
        int tick = 0, slot = 0;
        sscanf(c.c_str(), "%d cue %d", &tick, &slot);
        if (slot != 23 || c.find("0x11") != std::string::npos || c.find("0x12") != std::string::npos) continue;
        // The beats passed by then: a bar begins when they reach a multiple of 4.
        uint32_t passed = 0;
        while (static_cast<int32_t>(tarn_beat_time(&b->beat, passed)) <= tick) passed++;
        EXPECT_EQ(passed % 4, 2u) << c;
    }
}

TEST(Battle, VersusRoundWithScriptedPads) {
    battle_world w(TARN_REGION_PAL, tw::chart_worked());
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    tarn_battle_start_versus(b.get(), nullptr, 5, 0, 1, 0, 0, 1);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    EXPECT_EQ(b->ladder.dancers[0], 0);
    EXPECT_EQ(b->ladder.dancers[1], 1);
    std::string out = play(
        w, b.get(), 5000, [](const tarn_battle *x) { return scripted_pad(x, 0x80, 0x20, 0x100); },
        [](const tarn_battle *x) { return (x->beat.beat / 4) % 2 ? scripted_pad(x, 0x80, 0x20, 0x100) : 0u; });
    EXPECT_EQ(b->phase, TARN_PHASE_DONE);
    EXPECT_EQ(out, golden("versus", out));
}

TEST(Battle, DemoRunsToItsResult) {
    battle_world w(TARN_REGION_NTSC, tw::chart_worked());
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    tarn_battle_start_demo(b.get(), nullptr, 3, 0);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    EXPECT_EQ(b->demo, 1);
    EXPECT_EQ(b->ctx.ai_level, 50);
    std::string out = play(w, b.get(), 5000);
    EXPECT_EQ(b->phase, TARN_PHASE_DONE);
    EXPECT_EQ(out, golden("demo", out));
}

TEST(Battle, SameSeedSameTraceAtBothRates) {
    for (tarn_region region : {TARN_REGION_PAL, TARN_REGION_NTSC}) {
        SCOPED_TRACE(region);
        battle_world w(region, tw::chart_turns());
        ASSERT_TRUE(w.loaded);
        std::vector<uint64_t> traces[2];
        for (auto &trace : traces) {
            auto b = new_battle();
            ladder_start(w, b.get(), 11);
            for (int i = 0; i < 4000 && b->phase != TARN_PHASE_DONE; i++) {
                tarn_battle_tick(b.get());
                trace.push_back(record_hash(b.get()));
            }
            EXPECT_EQ(b->phase, TARN_PHASE_DONE);
        }
        EXPECT_EQ(traces[0], traces[1]);
    }
}

TEST(Battle, StartWithoutRulesPutsTheStageNumberOpposite) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    tarn_rules_begin();
    tarn_rules_commit();
    uint32_t lines = tarn_log_count();
    auto b = new_battle();
    tarn_battle_start(b.get(), nullptr, 1, 1, 1, 2);
    EXPECT_EQ(b->loaded, 0);
    EXPECT_EQ(b->ladder.dancers[0], 1);
    EXPECT_EQ(b->ladder.dancers[1], 2);
    EXPECT_EQ(b->stage, 2);
    int said = 0;
    char line[TARN_LOG_LINE_BYTES + 8];
    for (uint32_t i = lines; i < tarn_log_count(); i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && strstr(line, "battle: the content has no rule tables"))
            said++;
    EXPECT_EQ(said, 1);
    // Without rules the round still runs: nothing is judged, the song ends, the scores tie.
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    play(w, b.get(), 5000);
    EXPECT_EQ(b->phase, TARN_PHASE_DONE);
}

TEST(Battle, SeedsBelowTwoAreOneAndSeedsReplay) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    auto a = new_battle(), b = new_battle(), c = new_battle();
    tarn_battle_start(a.get(), nullptr, 0, 0, 2, -1);
    tarn_battle_start(b.get(), nullptr, 1, 0, 2, -1);
    tarn_battle_start(c.get(), nullptr, 1, 0, 2, -1);
    EXPECT_EQ(record_hash(a.get()), record_hash(b.get()));
    EXPECT_EQ(record_hash(b.get()), record_hash(c.get()));
    uint32_t one = 1;
    tarn_ladder expect;
    tarn_ladder_init(&expect, &one, 2, 0, 0);
    EXPECT_EQ(a->ladder.order, expect.order);
}

TEST(Battle, DemoOpponents) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    tarn_records records;
    tarn_records_init(&records);
    tarn_battle_set_records(&records);
    auto b = new_battle();
    // Order 0 is SA, SB, SC: the stage dancer is SA, and of SB and SC only SB is open.
    tarn_content_get()->characters[2].needs_clear = 0;
    tarn_battle_start_demo(b.get(), nullptr, 9, 0);
    EXPECT_EQ(b->ladder.dancers[0], 1);
    EXPECT_EQ(b->ladder.dancers[1], 0);
    EXPECT_EQ(b->stage, 0);
    // With SB closed too, dancer 0 plays against the stage's own dancer.
    tarn_content_get()->characters[1].needs_clear = 0;
    tarn_battle_start_demo(b.get(), nullptr, 9, 0);
    EXPECT_EQ(b->ladder.dancers[0], 0);
    EXPECT_EQ(b->ladder.dancers[1], 0);
    tarn_battle_set_records(nullptr);
}

TEST(Battle, SongSlots) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    tarn_battle_start(b.get(), nullptr, 3, 0, 1, 1);
    EXPECT_EQ(b->stage, 1);
    EXPECT_EQ(b->song, tarn_content_stage(1)->chart);
    tarn_battle_set_alt_song(1);
    tarn_battle_set_stage(b.get(), 1);
    EXPECT_EQ(b->song, tarn_content_stage(1)->alt_chart);
    // A disc stage without a content record: its id, plus 12 for the alternate song.
    tarn_battle_set_stage(b.get(), 3);
    EXPECT_EQ(b->song, 15);
    tarn_battle_set_alt_song(0);
    tarn_battle_set_stage(b.get(), 3);
    EXPECT_EQ(b->song, 3);
    // A negative stage keeps its number as the slot and runs at the built-in tempo.
    tarn_battle_set_stage(b.get(), -2);
    EXPECT_EQ(b->song, -2);
    tarn_beat builtin;
    tarn_beat_start(&builtin, 4);
    EXPECT_EQ(b->beat.span_ticks, builtin.span_ticks);
    EXPECT_EQ(b->beat.span_beats, builtin.span_beats);
    EXPECT_EQ(b->beat.base_tick, builtin.base_tick + static_cast<uint32_t>(b->intro_fit));
}

TEST(Battle, IntroFitMovesTheFirstBeat) {
    tw::chart_shape chart = tw::chart_worked();
    chart.start_tick = 51;
    battle_world w(TARN_REGION_NTSC, chart);
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    tarn_battle_start(b.get(), nullptr, 3, 0, 1, 0);
    tarn_beat fresh;
    tarn_beat_start_stage(&fresh, b->song);
    int32_t lead = 2 * static_cast<int32_t>(tarn_beat_time(&fresh, 0)) - static_cast<int32_t>(tarn_beat_time(&fresh, 1));
    ASSERT_EQ(lead, 30);
    struct {
        uint16_t frames;
        int32_t fit;
    } cases[] = {
        {65, 102},    // 130 ticks, 100 longer than the lead: 101, rounded up to even
        {14, 0},      // a clip that fits in front of the first beat waits for nothing
        {4000, 1794}, // at most 30 seconds
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        // Clip 106, the ready pose, is clip 6 of the map; the longer of the two dancers' counts.
        w.sets[0].clips[6].frames = c.frames;
        w.sets[1].clips[6].frames = c.frames;
        tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
        EXPECT_EQ(b->intro_fit, c.fit);
        EXPECT_EQ(b->beat.base_tick, fresh.base_tick + static_cast<uint32_t>(c.fit));
        EXPECT_EQ(tarn_beat_time(&b->beat, 8), tarn_beat_time(&fresh, 8) + static_cast<uint32_t>(c.fit));
    }
    EXPECT_TRUE(tt::log_has("battle: the first beat waits 102 ticks for a ready clip of 130"));
}

TEST(Battle, TickRules) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    tarn_battle_start(b.get(), nullptr, 3, 0, 1, 0);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    w.watched = b.get();

    // Not running: not even the clock moves.
    b->running = 0;
    uint64_t before = record_hash(b.get());
    tarn_battle_tick(b.get());
    EXPECT_EQ(record_hash(b.get()), before);
    b->running = 1;

    // Music heard 0.1 s ahead of tick 0 at 60 Hz is 5 ticks: below 6, so no lag.
    b->intro_fit = 0;
    EXPECT_EQ(tarn_battle_music_behind(b.get(), 0.1), 0);
    EXPECT_EQ(tarn_battle_music_behind(b.get(), 0.2), 11);

    // A word queued on the first beat of a bar is spoken on its third; a later one replaces it.
    while (b->beat.beat < 8) tarn_battle_tick(b.get());
    w.cues.clear();
    tarn_ctx_event(&b->ctx, TARN_EV_ANNOUNCER, 0, 0x51);
    tarn_battle_tick(b.get());
    tarn_ctx_event(&b->ctx, TARN_EV_ANNOUNCER, 0, 0x52);
    tarn_battle_tick(b.get());
    EXPECT_TRUE(w.cues.empty());
    while (b->beat.beat < 10) tarn_battle_tick(b.get());
    tarn_battle_tick(b.get());
    ASSERT_EQ(w.cues.size(), 1u);
    EXPECT_NE(w.cues[0].find("cue 23 0x52"), std::string::npos);

    // A meter driven below 0 reads 0 after the tick.
    b->ctx.meter[1] = -900;
    tarn_battle_tick(b.get());
    EXPECT_EQ(b->ctx.meter[1], 0);
}

TEST(Battle, AutomaticPlayerChoosesByLevel) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    tarn_battle_start(b.get(), nullptr, 3, 0, 1, 0);
    // Pick groups 0, 1 and 2 of dancer 0 score 300, 100 and 200 over the two steps that fit
    // in 8..11 beats.
    const int16_t group_scores[3] = {150, 50, 100};
    for (int g = 0; g < 3; g++)
        for (int k = 0; k < 4; k++) b->data.dancer_moves[0][g * 4 + k].score = group_scores[g];
    b->ctx.dancer[0] = 0;
    b->ctx.beats_left = 10;
    b->ctx.tick_flags = 1u << 2;  // the first dancer's own turn
    struct {
        int autoplay;
        int pick;
    } cases[] = {{1, 60}, {2, 70}, {3, 50}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.autoplay);
        b->autoplay = c.autoplay;
        EXPECT_EQ(tarn_battle_autoplay_move(b.get(), 0), c.pick);
    }
    EXPECT_EQ(tarn_battle_autoplay_move(b.get(), 1), -1);  // the other's turn
    b->ctx.players[0].flags = TARN_PF_ATTACKED;
    EXPECT_EQ(tarn_battle_autoplay_move(b.get(), 0), 170);
    b->ctx.players[0].flags = 0;
    b->ctx.dancer[0] = 64;
    EXPECT_EQ(tarn_battle_autoplay_move(b.get(), 0), 70);
}

TEST(Battle, IntroTimeline) {
    // The first beat at tick 600: the lead (one beat before it) is tick 579, far enough for the
    // whole intro of 475 ticks before it.
    tw::chart_shape chart = tw::chart_worked();
    chart.start_tick = 600;
    battle_world w(TARN_REGION_PAL, chart);
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    tarn_battle_start(b.get(), nullptr, 3, 0, 1, 0);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    ASSERT_EQ(b->intro_fit, 0);
    ASSERT_EQ(tarn_battle_intro_pre(b.get()), 579);
    w.watched = b.get();
    w.cues.clear();
    std::string seen;
    int banner = 0, clip = b->dancers[0].clip_id;
    while (b->beat.tick < 610) {
        tarn_battle_tick(b.get());
        int now_banner = tarn_battle_intro_banner(b.get(), 0);
        if (now_banner != banner) seen += std::to_string(b->beat.tick) + " banner " + std::to_string(now_banner) + "\n";
        if (b->dancers[0].clip_id != clip && b->dancers[0].clip_id != TARN_CLIP_READY)
            seen += std::to_string(b->beat.tick) + " clip " + std::to_string(b->dancers[0].clip_id) + " for " +
                    std::to_string(b->dancers[0].length) + "\n";
        banner = now_banner;
        clip = b->dancers[0].clip_id;
    }
    // The intro clip (105: 40 frames, 67 ticks) starts 475 ticks before the lead with the intro
    // cue and plays at its own speed (the ready pose follows it); five ticks after the lead the
    // dance runs for one bar (85 ticks). The banner shows the names until 235 ticks before the
    // lead, then the ready call, then the go from the lead + 5 until the first beat.
    EXPECT_EQ(seen,
              "104 banner 1\n"
              "104 clip 105 for 67\n"
              "344 banner 3\n"
              "584 banner 4\n"
              "584 clip 0 for 85\n"
              "600 banner 0\n");
    ASSERT_FALSE(w.cues.empty());
    EXPECT_EQ(w.cues[0], "104 cue -1 0x3000");
}

TEST(Battle, ModesOfTheStarts) {
    battle_world w(TARN_REGION_PAL);
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    // Versus with the same dancer on both sides: the second wears the mirror costume unless the
    // first chose it.
    tarn_battle_start_versus(b.get(), nullptr, 3, 1, 1, 0, 0, 2);
    EXPECT_EQ(b->versus, 1);
    EXPECT_EQ(b->stage, 2);
    EXPECT_EQ(b->ladder.mirror[0], 0);
    EXPECT_EQ(b->ladder.mirror[1], 1);
    tarn_battle_start_versus(b.get(), nullptr, 3, 1, 1, 1, 0, 2);
    EXPECT_EQ(b->ladder.mirror[0], 1);
    EXPECT_EQ(b->ladder.mirror[1], 0);
    // Free play on the second dancer's home stage.
    tarn_battle_start_free(b.get(), nullptr, 3, 0, 2, 1);
    EXPECT_EQ(b->free_play, 1);
    EXPECT_EQ(b->stage, 2);
    EXPECT_EQ(b->ladder.dancers[1], 2);
    // The tutorial: solo first with looping beats and the CPU at level 0, then the duel, then a
    // restart back to the solo start.
    tarn_battle_start_tutorial(b.get(), nullptr, 3, 0, 1);
    EXPECT_EQ(b->tutorial, 1);
    EXPECT_EQ(b->tut_meter_cap, 1);
    EXPECT_EQ(b->tut_no_attack[0] + b->tut_no_attack[1], 2);
    EXPECT_NE(b->beat.loop_beats, 0u);
    EXPECT_EQ(b->ctx.ai_level, 0);
    tarn_battle_tutorial_duel(b.get());
    EXPECT_EQ(b->tutorial, 2);
    EXPECT_EQ(b->tut_meter_cap, 0);
    EXPECT_EQ(b->beat.loop_beats, 0u);
    tarn_battle_restart(b.get());
    EXPECT_EQ(b->tutorial, 1);
    EXPECT_EQ(b->tut_meter_cap, 1);
    EXPECT_NE(b->beat.loop_beats, 0u);
    EXPECT_EQ(b->ladder.cpu_level, 0);
    // Only a tutorial has a duel.
    tarn_battle_start(b.get(), nullptr, 3, 0, 1, 0);
    tarn_battle_tutorial_duel(b.get());
    EXPECT_EQ(b->tutorial, 0);
}

TEST(Battle, TwoBeatsInOneTickAdvanceTheStreamTwice) {
    // 64 beats over 64 ticks: beats pass on even ticks, two at a time.
    tw::chart_shape chart;
    chart.start_tick = 200;
    chart.total_ticks = 64;
    chart.beats = 64;
    chart.intro = 3;
    chart.sections = {{0, 1, "a"}, {1, 2, "b"}, {0, 3, "c"}, {2, 4, "d"}, {0, 5, "e"}};
    battle_world w(TARN_REGION_PAL, chart);
    ASSERT_TRUE(w.loaded);
    auto b = new_battle();
    tarn_battle_start(b.get(), nullptr, 3, 0, 1, 0);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    ASSERT_EQ(b->intro_fit, 0);
    // The reference: the same chart's stream advanced once a beat.
    tarn_chart_stream ref;
    tarn_chart_stream_start(&ref, b->song);
    uint32_t passed = 0;
    int doubles = 0, sections = 0;  // ticks that passed two beats; ticks that began sections
    while (b->phase == TARN_PHASE_PLAY && b->beat.tick < 300) {
        tarn_battle_tick(b.get());
        bool began = false;
        doubles += b->beat.beat - passed >= 2;
        for (; passed < b->beat.beat; passed++) began = tarn_chart_stream_advance(&ref, b->song) || began;
        uint32_t f = b->ctx.tick_flags;
        SCOPED_TRACE(b->beat.tick);
        EXPECT_EQ(b->chart_cursor, static_cast<int32_t>(passed));
        EXPECT_EQ((f & TARN_TF_NEW_SECTION) != 0, began);
        EXPECT_EQ(b->stream.beats_elapsed, ref.beats_elapsed);
        EXPECT_EQ(static_cast<int>((f & TARN_TF_OWNER) >> 2), ref.owner_copy & 3);
        EXPECT_EQ(b->ctx.beats_left, ref.beats_left);
        sections += began;
    }
    EXPECT_GT(doubles, 10);
    // Five sections begin, at beats 3, 4, 6, 9 and 13; the first two in one tick.
    EXPECT_EQ(sections, 4);
}

}  // namespace

// A chart whose beats do not fill whole bars (its sections end at beat 64, its song a beat or more
// later) still ends: the clock runs on to the end of the bar that holds the last beat, and the
// confirm after that bar's fourth beat enters the song's end.
TEST(Battle, ChartOfPartBarsReachesItsResult) {
    for (int32_t beats : {64, 65, 66, 67, 69}) {
        SCOPED_TRACE(beats);
        tw::chart_shape chart;
        chart.start_tick = 127;
        chart.total_ticks = 3000 + 50 * static_cast<uint32_t>(beats - 64);
        chart.beats = beats;
        chart.intro = 8;
        chart.sections = {{0, 5, "a"}, {1, 6, "b"}, {2, 7, "c"}, {0, 8, "d"}, {1, 9, "e"}, {2, 10, "f"}, {0, 11, "g"}};
        battle_world w(TARN_REGION_PAL, chart);
        ASSERT_TRUE(w.loaded);
        auto b = new_battle();
        ladder_start(w, b.get(), 7);
        uint32_t end_tick = 0;
        for (int i = 0; i < 8000 && b->phase != TARN_PHASE_DONE; i++) {
            tarn_battle_tick(b.get());
            if (!end_tick && b->phase != TARN_PHASE_PLAY) end_tick = b->beat.tick;
        }
        EXPECT_EQ(b->phase, TARN_PHASE_DONE);
        // The first even tick at least 5 ticks after the fourth beat of the last bar.
        uint32_t last = static_cast<uint32_t>((beats + 3) / 4 * 4 - 1);
        uint32_t t = tarn_beat_time(&b->beat, last) + 5;
        EXPECT_EQ(end_tick, t + (t & 1));
        EXPECT_GT(b->ctx.score[0] + b->ctx.score[1], 0);
    }
}
