// The round services of a battle tick: the forced stage tier, the crowd's volume, the log of
// presses and judgements, and the round's end with its report, the slot's progress and the run
// tracker's 100-tick linger, over the application record with a battle of the synthetic content.
#include "shell/app.h"
#include "shell/round_services.h"
#include "frontend/slots.h"
#include "format/texture.h"
#include "gfx/gfx.h"
#include "model/stage_anim.h"
#include "script/stages.h"
#include "util/core.h"
#include "support/battle_world.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace {

// The application record with a started battle; put back whole afterwards.
struct services_env {
    battle_world world{TARN_REGION_PAL};
    tarn_app *a = tarn_app_get();
    tarn_slot slot{};
    services_env() {
        memset(static_cast<void *>(a), 0, sizeof *a);
        a->tier_override = -1;
        tarn_battle_start(&a->fight, nullptr, 3, 0, 1, 0);
        tarn_battle_bind_anims(&a->fight, &world.sets[0], &world.sets[1]);
        a->fight.running = 1;
        slot.last_dancer = 2;
        a->current_slot = &slot;
        tarn_run_start(&a->run, 0, 1, nullptr);
        tarn_round_services_get()->lingered = 0;
    }
    ~services_env() {
        tarn_battle_free(&a->fight);
        memset(static_cast<void *>(a), 0, sizeof *a);
    }
};

}  // namespace

TEST(RoundServices, ForcedTierTable) {
    const struct {
        const char *value;
        uint32_t tick;
        int tier;
    } cases[] = {
        {"2", 0, 2},
        {"2", 5000, 2},
        {"0,600:1,1200:2", 0, 0},
        {"0,600:1,1200:2", 599, 0},
        {"0,600:1,1200:2", 600, 1},
        {"0,600:1,1200:2", 1199, 1},
        {"0,600:1,1200:2", 1200, 2},
        {"1,300", 0, 1},
        {"1,300", 1000, 1},  // no colon: the tier stays
        {"", 10, -1},
        {nullptr, 10, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.value ? c.value : "(unset)") << " at " << c.tick);
        EXPECT_EQ(tarn_force_tier(c.value, c.tick), c.tier);
    }
}

// A level request of 127 gives the crowd the mixer's full 128; the request is taken.
TEST(RoundServices, CrowdVolume) {
    EXPECT_EQ(tarn_crowd_volume(127), 128);
    EXPECT_EQ(tarn_crowd_volume(63), 63);
    EXPECT_EQ(tarn_crowd_volume(0), 0);
    services_env env;
    ASSERT_TRUE(env.world.loaded);
    env.a->fight.ambience_level = 127;
    run_ambience(env.a);
    EXPECT_EQ(tarn_round_services_get()->amb_vol, 128);
    EXPECT_EQ(env.a->fight.ambience_level, -1);
}

// The input log's lines, the microsecond stamps left out.
TEST(RoundServices, InputLogLines) {
    tt::temp_dir dir;
    std::string path = dir / "input.log";
    setenv("TARN_INPUT_LOG", path.c_str(), 1);
    {
        services_env env;
        ASSERT_TRUE(env.world.loaded);
        tarn_app *a = env.a;
        tarn_battle *b = &a->fight;
        while (b->beat.tick < 300) tarn_battle_tick(b);
        // Up held, cross pressed and let go within the frame (latched only).
        b->pad = 0x10 | 0x100;
        a->latched[0] = 0x100;
        a->held[0] = 0x10;
        input_log(a);
        b->pad = 0x10;
        input_log(a);
        b->ctx.score[b->human_side & 1] += 7;
        b->ctx.players[b->human_side & 1].combo = 3;
        input_log(a);
        b->pad = 0x10 | 0x2;
        a->latched[0] = 0;
        input_log(a);
    }
    unsetenv("TARN_INPUT_LOG");
    std::string text = std::regex_replace(tt::read_text(path), std::regex("\tus=[0-9]+"), "\tus=T");
    EXPECT_EQ(text,
              "press\tus=T\ttick=300\tbeat=10\tonset=309\tprev=287\tmusic=-1.000\tpress=up,cross\tlatched=yes\twait_us=0\n"
              "judge\tus=T\ttick=300\tbeat=10\tonset=309\tprev=287\tcombo=0\tscore=0\ttiming_err=0\tenergy=2\tlevel=0\t"
              "flags=0x0000\tlast_move=0x0\n"
              "judge\tus=T\ttick=300\tbeat=10\tonset=309\tprev=287\tcombo=3\tscore=7\ttiming_err=0\tenergy=2\tlevel=0\t"
              "flags=0x0000\tlast_move=0x0\n"
              "press\tus=T\ttick=300\tbeat=10\tonset=309\tprev=287\tmusic=-1.000\tpress=circle\tlatched=no\twait_us=0\n");
}

// A round's result is reported at once, then held back from the run tracker for 100 ticks (the
// result poses); a continue restarts at once.
TEST(RoundServices, ResultLingersAHundredTicks) {
    services_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    tarn_battle *b = &a->fight;
    b->phase = TARN_PHASE_DONE;
    b->result = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(step_run(a, 0), 0);
        ASSERT_EQ(a->run.state, TARN_RUN_RUNNING) << "tick " << i;
    }
    EXPECT_EQ(step_run(a, 0), 0);
    EXPECT_EQ(a->run.state, TARN_RUN_ROUND_OVER);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "round lost: score 0 against 0, ladder cursor 0, next opponent -1, AI counter 20\n");
    EXPECT_EQ(env.slot.songs_played, 1);
    EXPECT_EQ(env.slot.songs_cleared, 0);
    EXPECT_EQ(env.slot.dancers[2].played, 1);

    // A frozen round, or one behind a prompt, is not ended.
    a->round_reported = 0;
    EXPECT_EQ(step_run(a, 1), 0);
    a->free_prompt = 1;
    EXPECT_EQ(step_run(a, 0), 0);
    EXPECT_EQ(a->round_reported, 0);
}

TEST(RoundServices, ContinueRestartsAtOnce) {
    services_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->fight.phase = TARN_PHASE_DONE;
    a->fight.result = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(step_run(a, 0), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(a->round_reported, 0);
    EXPECT_EQ(a->fight.phase, TARN_PHASE_PLAY);
}

// The stage tick sends the stage's palette cycler rows to the renderer, one row each frame of two
// ticks, until a stage script stops the cyclers (tarn.vram.clut_cyclers(false)); let run again,
// they go on.
TEST(RoundServices, TheStageTickSendsCyclerRowsUntilAScriptStopsThem) {
    services_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->gfx = tarn_gfx_create(64, 64);
    tarn_texture t{};
    t.width = t.height = 4;
    t.indices = static_cast<uint8_t *>(tarn_calloc(16, 1));
    t.palette_count = 1;
    t.palettes = static_cast<uint16_t *>(tarn_calloc(256, sizeof(uint16_t)));
    tarn_setup &setup = a->setup;
    setup.stage.image_count = 1;
    setup.stage.images[0].entry = 3;
    setup.stage.textures[0] = tarn_gfx_upload_texture(a->gfx, &t);
    ASSERT_NE(setup.stage.textures[0], 0u);
    setup.stage_loaded = 1;
    // One item of two frames a frame apart into row 0 of the image of entry 3.
    tarn_stage_cycler item{};
    item.dst[0] = 3;
    item.rows = 1;
    item.step = 1;
    item.source_count = 2;
    uint16_t rows[32];
    for (int i = 0; i < 32; i++) rows[i] = uint16_t(i < 16 ? 0x100 + i : 0x200 + i);
    tarn_stage_anim &anim = setup.stage_anim;
    anim.items = &item;
    anim.item_count = 1;
    anim.rows = rows;
    anim.slots[0][0] = 0;
    anim.slots[0][1] = 1;
    anim.start_frame = anim.last_frame = -1;
    // The palette sends of a run of ticks: each change of row 0's first colour.
    auto sends = [&](int ticks) {
        int n = 0;
        uint16_t last = tarn_gfx_texture(a->gfx, setup.stage.textures[0])->palettes[0];
        for (int i = 0; i < ticks; i++) {
            a->fight.beat.tick++;
            battle_game_frame(a);
            uint16_t now = tarn_gfx_texture(a->gfx, setup.stage.textures[0])->palettes[0];
            n += now != last;
            last = now;
        }
        return n;
    };
    // Twenty ticks are ten or eleven frames, as the run starts on an odd or even tick.
    int running = sends(20);
    EXPECT_GE(running, 10);
    EXPECT_LE(running, 11);
    setup.cyclers_stopped = 1;
    EXPECT_EQ(sends(20), 0);
    setup.cyclers_stopped = 0;
    EXPECT_GE(sends(20), 10);
    anim = tarn_stage_anim{};
    tarn_gfx_destroy(a->gfx);
}

// Story wins and story score count only live ladder rounds; every round counts in the totals.
TEST(RoundServices, SlotProgressByMode) {
    services_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_battle *b = &env.a->fight;
    int side = b->human_side & 1;
    b->ctx.score[side] = 500;
    b->ctx.players[side].combo = 4;
    const struct {
        const char *mode;
        uint8_t tarn_battle::*flag;
        int result, story;
    } cases[] = {
        {"ladder", nullptr, 1, 1}, {"ladder lost", nullptr, 0, 0}, {"free play", &tarn_battle::free_play, 1, 0},
        {"versus", &tarn_battle::versus, 2, 0}, {"practice", &tarn_battle::practice, 1, 0},
        {"demo", &tarn_battle::demo, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        tarn_slot slot{};
        slot.last_dancer = -1;
        b->result = c.result;
        if (c.flag) b->*c.flag = 1;
        tarn_slot_count_round(&slot, b);
        if (c.flag) b->*c.flag = 0;
        EXPECT_EQ(slot.songs_played, 1);
        EXPECT_EQ(slot.songs_cleared, c.result != 0 ? 1 : 0);
        EXPECT_EQ(slot.total_score, 500);
        EXPECT_EQ(slot.best_combo, 4);
        EXPECT_EQ(slot.story_wins, c.story);
        EXPECT_EQ(slot.story_score, 500 * c.story);
    }
}
