// ctest-labels: tsan
// The round loader's thread and the run tracker: a loader start copies at most 12 names, is done
// before any start and after a join, and runs its work at once when no thread can be made; a run
// follows a custom ladder of three opponents round by round, replays a round after a continue and
// records the clear of a completed run.
#include "round/round_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/battle_world.h"
#include "game/records.h"

namespace {

TEST(RoundLoader, CopiesAtMostTwelveNames) {
    auto l = std::make_unique<tarn_round_loader>();
    EXPECT_EQ(tarn_round_loader_done(l.get()), 1);  // before any start
    std::string names[15];
    const char *list[15];
    for (int i = 0; i < 15; i++) {
        names[i] = "file" + std::to_string(i);
        list[i] = names[i].c_str();
    }
    tarn_round_loader_start(l.get(), nullptr, nullptr, 3, list, 15);
    EXPECT_EQ(l->song, -1);  // no music player: no song to prepare
    tarn_round_loader_join(l.get());
    EXPECT_EQ(l->count, 12);
    EXPECT_STREQ(l->names[11], "file11");
    EXPECT_EQ(l->running, 0);
    EXPECT_EQ(tarn_round_loader_done(l.get()), 1);  // after the join
    EXPECT_EQ(l->done.load(), 1);
    // A second start waits for nothing and runs again.
    tarn_round_loader_start(l.get(), nullptr, nullptr, -1, list, 2);
    while (!tarn_round_loader_done(l.get())) {
    }
    tarn_round_loader_join(l.get());
    EXPECT_EQ(l->count, 2);
}

TEST(RoundLoader, FailedThreadRunsTheWorkAtOnce) {
    auto l = std::make_unique<tarn_round_loader>();
    const char *list[] = {"a", "b"};
    tarn_round_loader_fail_threads(1);
    tarn_round_loader_start(l.get(), nullptr, nullptr, -1, list, 2);
    tarn_round_loader_fail_threads(0);
    EXPECT_EQ(l->done.load(), 1);
    EXPECT_EQ(l->running, 0);
    EXPECT_EQ(tarn_round_loader_done(l.get()), 1);
}

struct run_world {
    battle_world w{TARN_REGION_PAL, tw::chart_turns()};
    std::unique_ptr<tarn_battle> b = std::make_unique<tarn_battle>();
    tarn_records records;
    tarn_run run;
    int hooked = 0;

    run_world() { tarn_records_init(&records); }
    ~run_world() { tarn_battle_free(b.get()); }

    // Ticks the round to its end, forced after two bars, answering the continue question, and
    // updates the run: the run's answer.
    int round(bool win, bool go_on = false) {
        int answer = 0;
        for (int i = 0; i < 6000 && answer == 0; i++) {
            if (b->phase == TARN_PHASE_PLAY && b->beat.beat >= 8) tarn_battle_force_end(b.get(), win ? 1 : 0);
            if (b->continue_state == 4) tarn_battle_loss_answer(b.get(), go_on ? 1 : 0);
            tarn_battle_tick(b.get());
            answer = tarn_run_update(&run, b.get());
        }
        return answer;
    }
};

TEST(RunTracker, CustomLadderOfThree) {
    run_world r;
    ASSERT_TRUE(r.w.loaded);
    tarn_battle_start(r.b.get(), nullptr, 5, 0, 1, -1);
    tarn_battle_bind_anims(r.b.get(), &r.w.sets[0], &r.w.sets[1]);
    const int32_t opponents[] = {2, 1, 2}, stages[] = {1, -1, 0};
    tarn_battle_set_order(r.b.get(), opponents, stages, 3);
    EXPECT_EQ(r.b->ladder.dancers[1], 2);
    EXPECT_EQ(r.b->stage, 1);
    tarn_run_start(&r.run, 0, 1, &r.records);
    tarn_run_set_hook(&r.run, [](void *user, tarn_run *) { ++*static_cast<int *>(user); }, &r.hooked);
    EXPECT_EQ(tarn_run_update(&r.run, r.b.get()), 0);

    EXPECT_EQ(r.round(true), 1);
    EXPECT_EQ(r.run.round, 1);
    EXPECT_EQ(r.b->ladder.dancers[1], 1);
    EXPECT_EQ(r.b->stage, 1);  // the opponent's home stage
    EXPECT_EQ(r.round(true), 1);
    EXPECT_EQ(r.b->ladder.dancers[1], 2);
    EXPECT_EQ(r.b->stage, 0);
    EXPECT_EQ(r.round(true), 2);
    EXPECT_EQ(r.run.state, TARN_RUN_ENDED);
    EXPECT_EQ(r.run.scene, 27);
    EXPECT_EQ(r.run.total_score, 3 * 999999);
    EXPECT_EQ(r.run.first_clear, 1);
    EXPECT_EQ(r.records.cleared[0], 1);
    EXPECT_EQ(r.hooked, 1);
    EXPECT_EQ(tarn_run_update(&r.run, r.b.get()), 2);  // after the end, always 2
    EXPECT_EQ(r.hooked, 1);
}

TEST(RunTracker, ContinueReplaysTheRound) {
    run_world r;
    ASSERT_TRUE(r.w.loaded);
    tarn_battle_start(r.b.get(), nullptr, 5, 0, 2, -1);
    tarn_battle_bind_anims(r.b.get(), &r.w.sets[0], &r.w.sets[1]);
    tarn_run_start(&r.run, 0, 2, &r.records);
    r.b->ladder.round = 4;  // round 5 of a hard run
    r.b->ask_on_loss = 1;
    int opponent = r.b->ladder.dancers[1];
    EXPECT_EQ(r.round(false, true), 1);
    EXPECT_EQ(r.b->phase, TARN_PHASE_PLAY);
    EXPECT_EQ(r.b->ladder.round, 4);
    EXPECT_EQ(r.b->ladder.dancers[1], opponent);
    EXPECT_EQ(r.run.total_score, 0);
    for (int i = 0; i < 4; i++) tarn_battle_tick(r.b.get());
    EXPECT_EQ(r.b->ladder.cpu_level, 50);  // the hard difficulty's lowest level
    EXPECT_EQ(r.b->ctx.ai_level, 50);
    // A lost round ends the run.
    EXPECT_EQ(r.round(false), 2);
    EXPECT_EQ(r.run.state, TARN_RUN_ROUND_OVER);
    EXPECT_EQ(r.run.scene, 5);
    EXPECT_EQ(r.records.cleared[0], 0);
}

}  // namespace
