// A whole round of the rules, tick by tick: the beat clock and the chart stream drive the tick
// flags, the first dancer plays from scripted pad pushes, the second is the CPU at level 20, and
// each tick runs the attack hand-over, both turn updates and the meter steal in the round tick's
// order. After every confirm the scores, meters, levels, chains, flags and events must equal the
// golden table; its first bars were worked by hand (see the notes by the rows).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/beat.h"
#include "game/chart.h"
#include "game/rules_world.h"
#include "game/scoring.h"
#include "game/turn.h"

namespace {

constexpr int song = 5;

// Buttons of the scripted player (engine button bits).
constexpr uint32_t up = 0x10, down = 0x20, left = 0x40, right = 0x80, cross = 0x100, square = 0x1;

// What the first dancer does in bar b: the direction held from 12 to 6 ticks before the bar's
// fourth beat, then a second direction, and the face button pressed on that beat and held 3 ticks.
struct bar_plan {
    uint32_t first, second, face;
};

bar_plan plan_of(int bar) {
    switch (bar) {
    case 0: return {right, down, cross};  // free intro: right, down, cross = 3
    case 1: return {0, right, cross};     // own turn: pick 50 (right, cross)
    case 2: return {0, down, cross};      // pick 51
    case 3: return {0, left, cross};      // pick 52
    case 4: return {0, up, cross};        // pick 53
    case 5: return {0, 0, cross};         // the other's turn: nothing is judged
    case 10: return {0, up, square};      // free: up, square = attack 110, refused: 1 beat left
    case 13: return {0, up, square};      // the same after the chart's end: it lands next bar
    case 11: return {0, 0, 0};            // no press: 768 off the meter
    case 12: return {0, 0, cross};        // a press that matches nothing: a fifth off
    default: return {right, down, cross};
    }
}

uint32_t buttons_at(const tarn_beat &beat, uint32_t tick) {
    for (int bar = 0; bar < 18; bar++) {
        int32_t t3 = static_cast<int32_t>(tarn_beat_time(&beat, 4 * bar + 3));
        int32_t d = static_cast<int32_t>(tick) - t3;
        bar_plan p = plan_of(bar);
        if (d >= -12 && d < -6) return p.first;
        if (d >= -6 && d < 0) return p.second;
        if (d >= 0 && d < 3) return p.second | p.face;
    }
    return 0;
}

struct row {
    int bar;
    int32_t score[2], meter[2];
    int level[2], combo[2];
    unsigned flags[2];
    const char *events;
};

std::string events_of(const tarn_rules_ctx &c, const std::string &so_far) {
    std::string s = so_far;
    for (int i = 0; i < c.event_count; i++) {
        char b[40];
        snprintf(b, sizeof b, "%s%d:%d:%d", s.empty() ? "" : " ", c.events[i].kind, c.events[i].player,
                 c.events[i].value);
        s += b;
    }
    return s;
}

// Plays the round; one row per confirm with the events of the ticks since the previous confirm.
std::vector<row> play_round(std::vector<std::string> *texts) {
    tw::chart_shape shape = tw::chart_turns();
    tw::commit_content(2, [&](tarn_content &c) { c.charts[song] = tw::chart_record(shape); });
    rules_world w;
    tarn_beat_start_stage(&w.beat, song);
    w.ctx->look_back = tarn_ctx_match_param(&w.beat);
    w.ctx->ai_level = 20;
    w.ctx->human_side = 0;
    tarn_chart_stream stream;
    tarn_chart_stream_start(&stream, song);
    std::vector<row> rows;
    std::string pending;
    while (w.beat.tick < 18 * 85 + 40) {
        uint32_t before = w.beat.beat;
        tarn_beat_tick(&w.beat);
        uint32_t flags = 0;
        for (uint32_t b = before; b < w.beat.beat; b++) {
            flags |= TARN_TF_ADVANCED;
            if (tarn_chart_stream_advance(&stream, song)) flags |= TARN_TF_NEW_SECTION;
        }
        if (w.beat.confirm) {
            flags |= TARN_TF_CONFIRM;
            if (w.beat.beat >= w.beat.span_beats) flags |= TARN_TF_PAST_END;
        }
        flags |= static_cast<uint32_t>(stream.owner_copy & 3) << 2;
        tarn_rules_ctx &c = *w.ctx;
        c.tick_flags = flags;
        c.beat_index = static_cast<int32_t>(w.beat.beat);
        c.beats_left = stream.beats_left;
        c.tick = static_cast<int32_t>(w.beat.tick);
        c.event_count = 0;
        c.clips[0].pending = c.clips[1].pending = 0;
        tarn_pad_push(&c.pads[0], tarn_pad_to_psx(buttons_at(w.beat, w.beat.tick)));
        tarn_pad_push(&c.pads[1], 0);
        tarn_attack_promote(&c);
        tarn_turn_human_update(&c, 0);
        tarn_turn_cpu_update(&c, 1);
        tarn_steal_transfer(&c);
        for (int32_t &m : c.meter) m = m < 0 ? 0 : m > 25600 ? 25600 : m;
        pending = events_of(c, pending);
        if (!w.beat.confirm) continue;
        row r{static_cast<int>(rows.size()), {c.score[0], c.score[1]}, {c.meter[0], c.meter[1]},
              {c.players[0].level, c.players[1].level}, {c.players[0].combo, c.players[1].combo},
              {c.players[0].flags, c.players[1].flags}, nullptr};
        texts->push_back(pending);
        pending.clear();
        rows.push_back(r);
    }
    tw::unload_content();
    return rows;
}

// The golden table. Worked by hand from the rules:
// bar 0 (intro, free, beats left 1 at the confirm): the human enters right, down, cross = 3
//   (130 points, enth 1: meter 256); the CPU at level 20 draws for its easy attack (the human's
//   combo is 0: none), then for the score rule (q 0: no previous move opens with 1), then for the
//   signature: code 1 scores 110, enth 2: meter 512. Both flags: scored (4).
// bar 1 (the first dancer's turn of 16 beats, 13 left at the confirm): pick 50 opens the turn,
//   moveset entry 0 of dancer 0 (1000 points, enth 2, m 1: meter + 512); its clip fills four bars.
//   The CPU in the other's turn: no move, the idle dance; judged (2).
// bar 2: pick 51 chains: combo 1, entry 1 = 1100 points, m 1.
// bar 3: pick 52, combo 2: sparks 7 (3:0:7), m 2: 2 x 1200.
// bar 4: pick 53, combo 3: announcer combo_effect[8] = 48, sparks 8, the combo cue; m 3: 3 x 1300.
// Later bars, checked against the rules rather than worked digit by digit: the second dancer's
// turn (bars 5-9) runs the CPU's picks 60..63 and takes the lead; bar 10's attack is refused with
// one beat left (pressed, refused, judged: 0x902); bar 13's attack after the chart's end lands at
// bar 14: the CPU is hit (announcer 33, the attacker's sparks 4) and four fifths of its meter
// move to the first dancer; it stays stunned at bar 15.
const row golden[] = {
#include "battle_scenario_golden.inc"
};

TEST(BattleScenario, RoundMatchesTheGoldenTable) {
    std::vector<std::string> texts;
    std::vector<row> rows = play_round(&texts);
    ASSERT_EQ(rows.size(), std::size(golden));
    for (size_t i = 0; i < rows.size(); i++) {
        const row &a = rows[i], &g = golden[i];
        SCOPED_TRACE(testing::Message() << "bar " << i);
        bool same = a.score[0] == g.score[0] && a.score[1] == g.score[1] && a.meter[0] == g.meter[0] &&
                    a.meter[1] == g.meter[1] && a.level[0] == g.level[0] && a.level[1] == g.level[1] &&
                    a.combo[0] == g.combo[0] && a.combo[1] == g.combo[1] && a.flags[0] == g.flags[0] &&
                    a.flags[1] == g.flags[1] && texts[i] == g.events;
        EXPECT_TRUE(same) << "    {" << i << ", {" << a.score[0] << ", " << a.score[1] << "}, {" << a.meter[0] << ", "
                          << a.meter[1] << "}, {" << a.level[0] << ", " << a.level[1] << "}, {" << a.combo[0] << ", "
                          << a.combo[1] << "}, {0x" << std::hex << a.flags[0] << ", 0x" << a.flags[1] << std::dec
                          << "}, \"" << texts[i] << "\"},";
    }
}

}  // namespace
