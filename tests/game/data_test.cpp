/*
 * Builds synthetic executables from a set of rule values, loads them with tarn_data_load and
 * compares the resulting tables with the values they were written from. The failure tests change
 * one thing in the values or the image and expect the load to refuse it. The values must be
 * changed before a loaded is built, because its constructor writes the image and loads it at once.
 * The chosen language also steers the miss word and its position, and it stays set between calls.
 */
#include "game/data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "format/asset_lang.h"
#include "util/gte_math.h"
#include "writers/rules_exe.h"

namespace {

// Keeps the image, the view on it and the loaded tables together, so a test can read through the
// view again after the load. exe is declared first because the constructor body makes the view
// from its bytes. A failed load does not stop construction: ok holds the result and the destructor
// frees data either way.
struct loaded {
    tw::psx_exe exe;
    tarn_exe view{};
    tarn_data data{};
    int ok = 0;
    explicit loaded(const tw::synth_rules &r) : exe(tw::rules_exe(r)) {
        tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size());
        ok = tarn_data_load(&data, &view);
    }
    ~loaded() { tarn_data_free(&data); }
};

void expect_steps(const tarn_steps &got, const tw::rules_steps &want) {
    EXPECT_EQ(got.n, want.n);
    // A failed ASSERT leaves this helper only, not the test; it keeps the loop from comparing
    // steps beyond the loaded length.
    ASSERT_EQ(got.length, want.steps.size());
    for (size_t i = 0; i < want.steps.size(); i++) EXPECT_EQ(got.steps[i], want.steps[i]) << i;
}

// want points at ten slots. present and the entry count are checked apart, since a list can be
// used and still have no entries.
void expect_set(const tarn_match_set &got, const tw::rules_slot *want) {
    for (int s = 0; s < 10; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(got.lists[s].used, want[s].present ? 1 : 0);
        ASSERT_EQ(got.lists[s].count, (int)want[s].entries.size());
        for (size_t e = 0; e < want[s].entries.size(); e++) {
            EXPECT_EQ(got.lists[s].recs[e].code, (int32_t)want[s].entries[e].code);
            expect_steps(got.lists[s].recs[e].steps, want[s].entries[e].steps);
        }
    }
}

TEST(RulesData, LoadsEveryTableOfTheExecutable) {
    tw::synth_rules r = tw::rules_values();
    // The import loads the rules on a thread of its own: the engine's arctangent must not change
    // under it. Before any table is installed it is the rounded angle of atan2 (264 for (3, 7));
    // the synthetic executable's table would answer its entry 3 * 1024 / 7 = 438.
    ASSERT_EQ(tarn_ratan2(3, 7), int32_t(std::lround(std::atan2(3.0, 7.0) * 2048.0 / M_PI)));
    ASSERT_EQ(r.ratan[438], 438);
    std::unique_ptr<loaded> on_thread;
    // The join comes before on_thread is read, so the finished object is handed over without a
    // race.
    std::thread([&] { on_thread = std::make_unique<loaded>(r); }).join();
    const loaded &l = *on_thread;
    ASSERT_EQ(l.ok, 1);
    const tarn_data &d = l.data;
    EXPECT_EQ(0, std::memcmp(d.ladder_rows, r.ladder, sizeof r.ladder));
    EXPECT_EQ(d.ladder_count, 4);
    EXPECT_EQ(d.ladder_len[3], 12);
    EXPECT_EQ(0, std::memcmp(d.level_thresh, r.thresh, sizeof r.thresh));
    EXPECT_EQ(0, std::memcmp(d.slot_mask, r.slot_mask, sizeof r.slot_mask));
    EXPECT_EQ(0, std::memcmp(d.combo_effect, r.combo, sizeof r.combo));
    EXPECT_EQ(0, std::memcmp(d.signature, r.signature, sizeof r.signature));
    expect_steps(d.dummy_steps, r.dummy);
    for (int c = 0; c < 36; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(d.moves[c].enth, r.moves[c].enth);
        EXPECT_EQ(d.moves[c].score, r.moves[c].score);
        EXPECT_NE(d.moves[c].source, 0u);
        // Move 5 has no terminator and only loses its steps; the same fault in a free or turn list
        // fails the whole load.
        if (c == 5) {
            EXPECT_EQ(d.move_steps[c].length, 0);  // no terminator: kept as an empty sequence
        } else {
            expect_steps(d.move_steps[c], r.moves[c].steps);
        }
    }
    EXPECT_EQ(d.move_steps[24].length, 24);  // 24 steps with the 255 as the 25th byte
    for (int dn = 0; dn < 14; dn++) {
        SCOPED_TRACE(dn);
        for (int m = 0; m < 12; m++) {
            EXPECT_EQ(d.dancer_moves[dn][m].enth, r.dancer[dn][m].enth);
            EXPECT_EQ(d.dancer_moves[dn][m].score, r.dancer[dn][m].score);
            expect_steps(d.dancer_steps[dn][m], r.dancer[dn][m].steps);
        }
        EXPECT_EQ(0, std::memcmp(d.idle_anim[dn], r.idle[dn], 8));
        EXPECT_EQ(d.attack_anim[dn][0], r.attack[dn][0]);
        EXPECT_EQ(d.attack_anim[dn][1], r.attack[dn][1]);
        EXPECT_EQ(d.win_reaction[dn], r.win[dn]);
        EXPECT_EQ(d.name_x_p1[dn], r.name_x[dn]);
        EXPECT_EQ(std::string(d.hud_name[dn]), r.hud[dn].substr(0, 15));
        expect_set(d.free_sets[dn], r.free_sets[dn]);
        expect_set(d.turn_sets[dn], r.turn_sets[dn]);
    }
    EXPECT_EQ(d.free_sets[0].lists[1].used, 1);  // a 0 pointer: used, no entries
    // The loop above covers sets 0 to 13; this looks at the set after them, whose first list stays
    // unused.
    EXPECT_EQ(d.free_sets[14].lists[0].used, 0);
    EXPECT_EQ(d.miss_x, 100);
    EXPECT_STREQ(d.miss_word, "MISS");
    // Asked again after the load: 438 here would mean that the load had installed the executable's
    // table.
    EXPECT_EQ(tarn_ratan2(3, 7), 264);
}

TEST(RulesData, MatcherListsHoldAtMost32Entries) {
    tw::synth_rules r = tw::rules_values();
    // slot refers into r, so the entry pushed later changes the image that the second loaded is
    // built from.
    tw::rules_slot &slot = r.turn_sets[3][0];
    slot.entries.assign(32, {{1, {2, 3}, true}, 60});
    {
        loaded l(r);
        EXPECT_EQ(l.ok, 1);
        EXPECT_EQ(l.data.turn_sets[3].lists[0].count, 32);
    }
    slot.entries.push_back({{1, {2}, true}, 61});
    loaded l(r);
    EXPECT_EQ(l.ok, 0);
    // One list with 33 entries in the turn sets is enough to leave both kinds of set null, not
    // just the faulty one.
    EXPECT_EQ(l.data.free_sets, nullptr);
    EXPECT_EQ(l.data.turn_sets, nullptr);
}

TEST(RulesData, AListStepWithoutTerminatorFailsTheLoad) {
    tw::synth_rules r = tw::rules_values();
    // 24 steps is a length that move 24 loads with its terminator, so the missing terminator is
    // what fails here.
    r.free_sets[2][0].entries[0].steps.steps.assign(24, 1);
    r.free_sets[2][0].entries[0].steps.terminated = false;
    loaded l(r);
    EXPECT_EQ(l.ok, 0);
}

TEST(RulesData, MissWordFollowsTheLanguageAndIsCut) {
    tw::synth_rules r = tw::rules_values();
    loaded l(r);
    ASSERT_EQ(l.ok, 1);
    tarn_lang_set(2);
    tarn_data_load_lang(&l.data, &l.view);
    EXPECT_EQ(l.data.miss_x, 104);
    EXPECT_STREQ(l.data.miss_word, "FEHLER");
    tarn_lang_set(4);
    tarn_data_load_lang(&l.data, &l.view);
    EXPECT_EQ(std::string(l.data.miss_word), r.miss_word[4].substr(0, 15));
    // Without a view the word falls back to MISS, but the position still follows language 4.
    tarn_data_load_lang(&l.data, nullptr);
    EXPECT_EQ(l.data.miss_x, 108);
    EXPECT_STREQ(l.data.miss_word, "MISS");
    // Puts language 0 back, which the table test counts on when it expects a miss position of 100.
    tarn_lang_set(0);
}

TEST(RulesData, RefusesAnExecutableWithoutItsTables) {
    tw::psx_exe small(0x100);
    tarn_exe v{};
    ASSERT_EQ(tarn_exe_from_bytes(&v, small.image.data(), small.image.size()), 1);
    // Nothing sets d before the load, so a failed load must still leave it fit for tarn_data_free.
    tarn_data d;
    EXPECT_EQ(tarn_data_load(&d, &v), 0);
    EXPECT_EQ(tarn_data_load(&d, nullptr), 0);
    tarn_data_free(&d);
    tarn_data_free(nullptr);
    // A moveset pointer outside the image fails the load.
    tw::synth_rules r = tw::rules_values();
    tw::psx_exe e = tw::rules_exe(r);
    e.poke32(0x80056d64 + 4 * 7, 0x80700000);
    ASSERT_EQ(tarn_exe_from_bytes(&v, e.image.data(), e.image.size()), 1);
    EXPECT_EQ(tarn_data_load(&d, &v), 0);
    tarn_data_free(&d);
}

TEST(RulesData, StepsReadStopsAtTheImageEnd) {
    // The image covers 0x80010000 to 0x8001000F. A read at 0x8001000E gets n = 3 and one step
    // before the end; at 0x8001000F there is no room for a step, so n is 0 and not the stored 1.
    tw::psx_exe e(0x10);
    e.poke8(0x8001000E, 3);
    e.poke8(0x8001000F, 1);  // no terminator before the end
    tarn_exe v{};
    ASSERT_EQ(tarn_exe_from_bytes(&v, e.image.data(), e.image.size()), 1);
    tarn_steps s;
    EXPECT_EQ(tarn_steps_read(&v, 0x8001000E, &s), 0);
    EXPECT_EQ(s.n, 3);
    EXPECT_EQ(tarn_steps_read(&v, 0x8001000F, &s), 0);  // fewer than two bytes
    EXPECT_EQ(s.n, 0);
}

}  // namespace
