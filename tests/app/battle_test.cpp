// The battle record's starts and round tick over a synthetic content tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/battle_world.h"

namespace {

// Ticks the battle until it is done or the limit is spent, and returns a log: a line per phase
// change, then the cues, then result and scores. Setting watched first lets the cue sink stamp
// each cue with the battle's tick instead of -1.
std::string play(battle_world &w, tarn_battle *b, int limit) {
    std::string out;
    w.watched = b;
    int phase = b->phase;
    for (int i = 0; i < limit && b->phase != TARN_PHASE_DONE; i++) {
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

TEST(Battle, LadderRoundRunsToDone) {
    battle_world w(TARN_REGION_PAL, tw::chart_turns());
    ASSERT_TRUE(w.loaded);
    auto b = std::make_unique<tarn_battle>();
    tarn_battle_start(b.get(), nullptr, 7, 0, 1, -1);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    b->autoplay = 3;
    std::string out = play(w, b.get(), 20000);
    // A battle still running after 20000 ticks leaves play through the limit and fails here.
    EXPECT_EQ(b->phase, TARN_PHASE_DONE);
    tarn_battle_free(b.get());
}

}  // namespace
