// The battle frame driver: the heard-music nudge and the console look's drawing decision as
// tables, then whole frames over the application record with a battle of the synthetic content,
// a PCM track in the music player and the heard position injected.
#include "shell/app.h"
#include "shell/battle_frame.h"
#include "shell/battle_sound.h"
#include "settings/settings.h"
#include "format/music.h"
#include "game/matcher.h"
#include "platform/audio.h"
#include "platform/frame_clock.h"
#include "support/battle_world.h"
#include "frontend/slots.h"
#include "battle/tutorial.h"
#include "shell/tutorial_shell.h"
#include "game/chart.h"
#include "script/host.h"
#include "util/dirs.h"
#include "script/layout.h"
#include "support/poly_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double pal_hz = 53203425.0 / (3406.0 * 314.0);

// The heard position the injected lookup answers; below 0 none.
double g_heard = -1;
int heard_hook(double *out) {
    if (g_heard < 0) return 0;
    *out = g_heard;
    return 1;
}

// The application record with a running battle of the synthetic content, a music player with a
// ten-second PCM track, the software look's settings and the heard position injected.
struct driver_env {
    battle_world world{TARN_REGION_PAL};
    tarn_app *a = tarn_app_get();
    tarn_music *music = nullptr;
    driver_env() {
        memset(static_cast<void *>(a), 0, sizeof *a);
        a->settings = tarn_settings_create();
        tarn_settings_set_preset(a->settings, 2);  // not the console look: every frame is drawn
        a->dev_console.speed = 1;
        a->fx = -1;
        a->tier_override = -1;
        tarn_battle_start(&a->fight, nullptr, 3, 0, 1, 0);
        tarn_battle_bind_anims(&a->fight, &world.sets[0], &world.sets[1]);
        a->fight.running = 1;
        a->fight.intro_fit = 0;
        music = tarn_music_create("/nonexistent");
        uint32_t frames = 10 * 37800;
        auto *pcm = static_cast<int16_t *>(calloc(frames * 2, sizeof(int16_t)));
        EXPECT_EQ(tarn_music_play_pcm(music, pcm, frames, 37800), 1);
        a->music_player = music;
        tarn_platform_set_music(&a->platform, music);
        g_heard = -1;
        *tarn_driver_get() = tarn_driver{};
        tarn_driver_heard_hook(heard_hook);
        while (a->fight.beat.tick < 100) tarn_battle_tick(&a->fight);
    }
    ~driver_env() {
        tarn_driver_heard_hook(nullptr);
        tarn_platform_set_music(&a->platform, nullptr);
        tarn_music_destroy(music);
        tarn_battle_free(&a->fight);
        tarn_settings_destroy(a->settings);
        memset(static_cast<void *>(a), 0, sizeof *a);
        *tarn_round_music_get() = tarn_round_music{96, 0.0, 0, 0};
    }
    // The heard position `ticks` game ticks into the song, as the platform reports it (the
    // driver takes the input latency off again).
    void hear(int ticks) { g_heard = (ticks + 0.5) / pal_hz + tarn_platform_input_latency(&a->platform); }
};

}  // namespace

TEST(BattleFrame, HeardNudgeTable) {
    const struct {
        int ticks, ahead, want;
    } cases[] = {
        {2, 3, 0}, {1, 2, 0}, {3, 2, 2}, {4, 5, 0}, {1, -2, 2}, {1, -9, 2}, {1, -1, 1}, {1, 0, 1}, {2, 1, 2}, {0, -3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks, " << c.ahead << " ahead");
        uint32_t tick = 400, start = 20;
        int heard_ticks = (int)tick + c.ticks - (int)start - c.ahead;
        double latency = 1.0 / 120, shift = 0.25;
        double h = (heard_ticks + 0.5) / pal_hz + latency + shift;
        int ahead = 99;
        EXPECT_EQ(tarn_heard_nudge(c.ticks, tick, start, h, shift, latency, pal_hz, &ahead), c.want);
        EXPECT_EQ(ahead, c.ahead);
    }
}

// At 50 Hz a render rate of 45 or more draws every (rate + 15) / 30 frames; at 60 Hz a frame whose
// clock moved to an odd tick is left undrawn, which halves the picture rate as on the console.
TEST(BattleFrame, ConsoleLookFrameSkipping) {
    const struct {
        double hz;
        int rate;
        uint32_t frame;
        int moved;
        uint32_t tick;
        int drawn;
    } cases[] = {
        {pal_hz, 60, 0, 1, 5, 1},  {pal_hz, 60, 1, 1, 6, 0},  {pal_hz, 60, 2, 0, 6, 1}, {pal_hz, 75, 1, 1, 6, 0},
        {pal_hz, 75, 4, 1, 6, 0},  {pal_hz, 75, 6, 1, 6, 1},  {pal_hz, 44, 1, 1, 7, 1}, {pal_hz, 0, 1, 1, 7, 1},
        {59.8173, 60, 1, 1, 7, 0}, {59.8173, 60, 1, 1, 8, 1}, {59.8173, 60, 2, 0, 7, 1}, {59.8173, 30, 0, 1, 9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << ", frame " << c.frame << ", tick " << c.tick);
        EXPECT_EQ(tarn_console_look_draws(c.hz, c.rate, c.frame, c.moved, c.tick), c.drawn);
    }
}

// Heard music ahead of the game holds the clock back; behind it by 6 ticks or more the game
// catches up in one frame; a smaller lag only gets the nudge's one extra tick.
TEST(BattleFrame, FollowsTheHeardMusic) {
    const struct {
        int heard, clock, ran, ahead;  // heard: the heard position's ticks past the game's
    } cases[] = {
        {-1, 2, 0, 3}, {-1, 1, 0, 2}, {8, 1, 8, -7}, {5, 1, 2, -4}, {0, 1, 1, 1}, {2, 1, 1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "heard " << c.heard << ", clock " << c.clock);
        driver_env env;
        ASSERT_TRUE(env.world.loaded);
        uint32_t before = env.a->fight.beat.tick;
        env.hear((int)before + c.heard);
        EXPECT_EQ(battle_frame(c.clock), 1);
        EXPECT_EQ(env.a->fight.beat.tick - before, (uint32_t)c.ran);
        EXPECT_EQ(tarn_driver_get()->heard_ahead, c.ahead);
    }
}

// A song whose data ends before the round does stops being heard: the clock waits for it a
// quarter of a second of game time, then runs on its own, one tick for each tick the frame clock
// gives; once the heard position moves again the nudge follows it again.
TEST(BattleFrame, RunsOnWhenTheHeardMusicStops) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    uint32_t start = a->fight.beat.tick;
    // The platform runs a stopped song's position on from each audio callback: it wobbles by a
    // callback's length (here up to 30 ms) without getting anywhere.
    env.hear((int)start);
    const double stopped = g_heard;
    int ran = 0;
    for (int i = 0; i < 200; i++) {
        g_heard = stopped + (i % 3) * 0.015;
        uint32_t before = a->fight.beat.tick;
        battle_frame(1);
        ran += (int)(a->fight.beat.tick - before);
    }
    // Held a tick or two past the heard position for the quarter second, then free.
    EXPECT_GE(ran, 200 - (int)(pal_hz / 4) - 3);
    EXPECT_LE(ran, 200);
    for (int i = 0; i < 50; i++) {
        g_heard = stopped + (i % 3) * 0.015;
        uint32_t before = a->fight.beat.tick;
        battle_frame(1);
        EXPECT_EQ(a->fight.beat.tick - before, 1u);
    }
    // Heard again, well behind the clock: the nudge holds the clock back at once.
    uint32_t now = a->fight.beat.tick;
    env.hear((int)now - 20);
    battle_frame(1);
    EXPECT_EQ(a->fight.beat.tick, now);
}

// Under the pause window the clock stands, so that play resumes at the tick it stopped at; under
// the console's hold the stage goes on and the tick comes back when the hold ends.
TEST(BattleFrame, ThePauseKeepsTheClockStill) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->music_player = nullptr;
    uint32_t before = a->fight.beat.tick;
    a->pause.open = 1;
    for (int i = 0; i < 10; i++) battle_frame(2);
    EXPECT_EQ(a->fight.beat.tick, before);
    a->pause.open = 0;
    a->dev_console.hold = 1;
    battle_frame(3);
    EXPECT_EQ(a->fight.beat.tick, before + 3);
    a->dev_console.hold = 0;
    battle_frame(0);
    EXPECT_EQ(a->fight.beat.tick, before);
}

// The console looks are the original preset and ps1-custom: both leave a frame of a 60 Hz render
// rate undrawn on the 50 Hz edition when it is not the second; the enhanced preset draws it.
TEST(BattleFrame, BothConsoleLooksSkipFrames) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->music_player = nullptr;
    const struct {
        int preset, drawn;
    } cases[] = {{TARN_PRESET_ORIGINAL, 0}, {TARN_PRESET_PS1_CUSTOM, 0}, {TARN_PRESET_ENHANCED, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.preset);
        tarn_settings_set_preset(a->settings, c.preset);
        tarn_settings_set_render_rate(a->settings, 60);
        a->picture_drawn = 1;
        a->frame_counter = 1;
        EXPECT_EQ(battle_frame(1), c.drawn);
    }
}

// The scripts' view of the round: the gate's code edge on the beat each chart section begins and
// on no other tick, and the costume of each side as the staging loaded it.
TEST(BattleFrame, TheRoundViewMarksSectionEdgesAndBothCostumes) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->setup.costume_b[0] = 0;
    a->setup.costume_b[1] = 1;
    tarn_host_round_view v{};
    tarn_round_view_read(&a->setup, &a->fight, &v);
    EXPECT_EQ(v.costume_b[0], 0);
    EXPECT_EQ(v.costume_b[1], 1);
    a->setup.costume_b[0] = 1;
    a->setup.costume_b[1] = 0;
    tarn_round_view_read(&a->setup, &a->fight, &v);
    EXPECT_EQ(v.costume_b[0], 1);
    EXPECT_EQ(v.costume_b[1], 0);
    // The worked chart's three sections (2, 3 and 4 counted from the intro's 1), each marked on
    // the one tick it begins.
    std::string edges;
    for (int i = 0; i < 4000 && !a->fight.stream.ended; i++) {
        tarn_battle_tick(&a->fight);
        tarn_round_view_read(&a->setup, &a->fight, &v);
        if ((v.gate & 32) && !(v.gate & 64)) {
            EXPECT_EQ(v.gate & 1, 1) << "on the beat";
            EXPECT_EQ(v.section_beat, 0);
            edges += std::to_string(v.section) + " ";
        }
    }
    EXPECT_EQ(edges, "2 3 4 ");
}

// The lessons that teach the beat show the practice's step bar (a grey tile as wide as the
// practice bar) while the HUD is on; the others do not.
TEST(BattleFrame, TheBeatLessonsDrawTheStepBar) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->tutorial.open = 1;
    a->fight.tutorial = 1;
    a->free_prompt = 1;
    a->fight.phase = TARN_PHASE_PLAY;
    a->fight.intro_state[0] = 2;
    ASSERT_EQ(tarn_battle_hud_on(&a->fight), 1);
    // The engine's own layout places the bar.
    const std::string scripts = tarn_content_engine_scripts();
    tarn_content_set_engine_scripts(TARN_SOURCE_SCRIPTS);
    tarn_lay_reset();
    const int width = tarn_layv("practice.bar")[3];
    EXPECT_GT(width, 0);
    for (int bits : {0, (int)TARN_TUT_HUD_BAR, (int)TARN_TUT_HUD_GAUGE, TARN_TUT_HUD_BAR | TARN_TUT_HUD_ATTACKS}) {
        SCOPED_TRACE(bits);
        a->fight.tut_hud_bits = (uint8_t)bits;
        int bars = 0;
        for (const tt::dumped_poly &p : tt::poly_dump_polys([&](tarn_gfx *gfx) { tutorial_picture(a, gfx); }))
            bars += p.rgb[0] == 0x808080 && (int)(p.x[1] - p.x[0]) == width;
        EXPECT_EQ(bars, bits & TARN_TUT_HUD_BAR ? 1 : 0);
    }
    a->tutorial.open = 0;
    tarn_content_set_engine_scripts(scripts.c_str());
    tarn_lay_reset();
}

// A press latched in a frame that runs three ticks reaches the first tick only; the held button
// stays in all three.
TEST(BattleFrame, LatchedPressCountsInTheFirstTickOnly) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->music_player = nullptr;
    const uint32_t up = 0x10, cross = 0x100;
    a->latched[0] = cross;
    a->held[0] = up;
    tarn_battle_set_pad(&a->fight, up | cross);
    tarn_pad_history &hist = a->fight.ctx.pads[a->fight.human_side & 1];
    tarn_pad_history_init(&hist);
    EXPECT_EQ(battle_frame(3), 1);
    EXPECT_EQ(a->latched[0], 0u);
    EXPECT_EQ(a->fight.pad, up);
    int with_cross = 0, with_up = 0;
    for (const tarn_pad_entry &e : hist.entries) {
        with_cross += (e.held & tarn_pad_to_psx(cross)) != 0;
        with_up += (e.held & tarn_pad_to_psx(up)) != 0;
    }
    EXPECT_EQ(with_cross, 1);
    EXPECT_EQ(with_up, 3);
    EXPECT_EQ(hist.entries[hist.head].held, tarn_pad_to_psx(up));
}

// At another speed than 1x the music leaves the mixer; back at 1x it is skipped to the game's
// time and attached again.
TEST(BattleFrame, SpeedDetachesAndReattachesTheMusic) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->dev_console.speed = 2;
    battle_frame(2);
    EXPECT_EQ(a->platform.mixer.music, nullptr);
    EXPECT_EQ(tarn_round_music_get()->sped, 1);
    battle_frame(2);
    EXPECT_EQ(a->platform.mixer.music, nullptr);
    a->dev_console.speed = 1;
    battle_frame(0);
    EXPECT_EQ(a->platform.mixer.music, env.music);
    EXPECT_EQ(tarn_round_music_get()->sped, 0);
    double want = (a->fight.beat.tick - a->fight.intro_fit) / pal_hz;
    EXPECT_GE(tarn_music_position(env.music), want);
    EXPECT_LT(tarn_music_position(env.music), want + 0.2);
}

// At the round's result a pending versus prompt opens, guarded for 30 ticks, and records whether
// player 2 won; a continue question opens the loss prompt while the run goes on.
TEST(BattleFrame, PromptsOpenAtTheResult) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    tarn_battle *b = &a->fight;
    b->phase = TARN_PHASE_DONE;
    b->ctx.players[1].flags |= 0x200;
    a->versus_prompt = 1;
    battle_frame(0);
    EXPECT_EQ(a->versus_prompt, 2);
    EXPECT_EQ(a->p2_won, 1);
    EXPECT_EQ(a->versus_window.open, 1);
    EXPECT_EQ(a->versus_window.open_ticks, 30u);
    EXPECT_EQ(b->prompt_shown, 1);

    a->versus_prompt = 0;
    b->continue_state = 4;
    battle_frame(0);
    EXPECT_EQ(a->loss_window.open, 1);
    b->continue_state = 3;
    battle_frame(0);
    EXPECT_EQ(a->loss_window.open, 0);
}

TEST(BattleFrame, FlashBytesFallFiveATickInTheTutorialOnly) {
    struct row {
        uint8_t before[2];
        int ticks, tutorial;
        uint8_t after[2];
    } rows[] = {
        {{128, 0}, 1, 1, {123, 0}},  {{128, 7}, 3, 1, {113, 0}}, {{4, 5}, 1, 1, {0, 0}},
        {{128, 60}, 0, 1, {128, 60}}, {{128, 60}, -4, 1, {128, 60}}, {{128, 60}, 1, 0, {0, 0}},
        {{128, 128}, 30, 1, {0, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "ticks " << r.ticks << " tutorial " << r.tutorial);
        uint8_t flash[2] = {r.before[0], r.before[1]};
        tarn_flash_decay(flash, r.ticks, r.tutorial);
        EXPECT_EQ(flash[0], r.after[0]);
        EXPECT_EQ(flash[1], r.after[1]);
    }
}

// The scene stands without its dancers under the pause and the practice result, not under the
// console's hold; the slot's broken modifier draws them in their rest pose; outside the tutorial
// the flash bytes are dropped.
TEST(BattleFrame, SceneSwitchesFollowThePauseThePracticeResultAndTheSlot) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    tarn_slot slot{};
    struct row {
        const char *name;
        int pause, practice_state, hold, broken;
        uint8_t actors_off, rest_pose;
    } rows[] = {
        {"play", 0, 0, 0, 0, 0, 0},          {"pause", 1, 0, 0, 0, 1, 0},
        {"practice result", 0, 3, 0, 0, 1, 0}, {"held by the console", 0, 0, 1, 0, 0, 0},
        {"broken", 0, 0, 0, 1, 0, 1},        {"broken and paused", 1, 0, 0, 1, 1, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        a->pause.open = (uint8_t)r.pause;
        a->practice_state = r.practice_state;
        a->dev_console.hold = (uint8_t)r.hold;
        slot.mods.broken = (uint8_t)r.broken;
        a->current_slot = &slot;
        a->scene.dancer_dim[0] = a->scene.dancer_dim[1] = 90;
        battle_frame(1);
        EXPECT_EQ(a->scene.actors_off, r.actors_off);
        EXPECT_EQ(a->scene.rest_pose, r.rest_pose);
        EXPECT_EQ(a->scene.dancer_dim[0], 0);
        EXPECT_EQ(a->scene.dancer_dim[1], 0);
    }
    a->dev_console.hold = 0;
    a->pause.open = 0;
    a->practice_state = 0;
    a->current_slot = nullptr;
    battle_frame(1);
    EXPECT_EQ(a->scene.rest_pose, 0);
}

// The tutorial's opponent comes in black on the side the human does not dance, then lights up 5
// a tick as the tutorial's frames run.
TEST(BattleFrame, TheTutorialsOpponentStepsInBlackAndLightsUp) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    for (int human = 0; human < 2; human++) {
        SCOPED_TRACE(human);
        a->fight.human_side = human;
        a->scene.dancer_count = 1;
        a->scene.dancer_dim[0] = a->scene.dancer_dim[1] = 0;
        tutorial_answer(a, TARN_TUT_OPPONENT);
        EXPECT_EQ(a->scene.dancer_count, 2);
        EXPECT_EQ(a->scene.dancer_dim[human ^ 1], 128);
        EXPECT_EQ(a->scene.dancer_dim[human], 0);
        tarn_flash_decay(a->scene.dancer_dim, 2, 1);
        EXPECT_EQ(a->scene.dancer_dim[human ^ 1], 118);
    }
}

// The console's hold (pause) and a tutorial page's duck stand together: the pause wins while both
// are held, and ending one hands the mixer to the other without passing through no hold, so a
// voice started during the hold is not taken for one held from before.
TEST(BattleFrame, TheConsolesHoldAndATutorialPageTakeTurnsOnTheMixer) {
    driver_env env;
    ASSERT_TRUE(env.world.loaded);
    tarn_app *a = env.a;
    a->tutorial.open = 1;
    a->fight.tutorial = 1;
    a->free_prompt = 1;
    tarn_mixer &m = a->platform.mixer;
    m.voices[0].active = 1;  // playing before any hold
    struct row {
        const char *name;
        uint8_t console, page;
        int mode, level;
    } rows[] = {
        {"page", 0, 1, 1, 70},        {"page and console", 1, 1, 2, 0}, {"console, page gone", 1, 0, 2, 0},
        {"page again", 1, 1, 2, 0},   {"console gone", 0, 1, 1, 70},    {"neither", 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        a->dev_console.hold = r.console;
        a->tutorial.page_shown = r.page;
        battle_frame(0);
        EXPECT_EQ(m.hold_mode, r.mode);
        EXPECT_EQ(m.hold_level, r.level);
        if (r.console && r.page) m.voices[1].active = 1;  // started while held
        if (r.mode) {
            EXPECT_EQ(m.voices[0].held, 1);
            EXPECT_EQ(m.voices[1].held, 0);
        }
    }
    a->tutorial.open = 0;
}
