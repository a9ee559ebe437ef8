// Posing the dancers: the catch-up limit of the attack steps, the WAIT stand-in for a clip slot
// the actor lacks, the root carried onto the dancer's position, the companion's drift and shown
// position, the head point, the blink's frames and its sheet rewrite, the clip cues' chance rows
// (against a replay of the random stream) and the stage's cue remap, the point cache's extrapolation, the attack look-ahead
// with a real effect instance (the fixture effect) and a frame's posing without allocation.
#include "round/battle_pose.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "battle/battle.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "game/rand.h"
#include "format/sfx.h"
#include "format/sound.h"
#include "gfx/gfx.h"
#include "script/content.h"
#include "script/content_fixture.h"
#include "script/effect.h"
#include "util/core.h"
#include "writers/synth_dancer.h"
#include "support/pose_world.h"

#include "support/alloc_count.h"

namespace {

// A content record made with calloc: this program's operator new counts allocations.
void commit(void (*fill)(tarn_content *)) {
    auto *staged = static_cast<tarn_content *>(std::calloc(1, sizeof(tarn_content)));
    ASSERT_NE(staged, nullptr);
    if (fill) fill(staged);
    tarn_content_commit(staged);
    std::free(staged);
}

void commit_none() { commit(nullptr); }

TEST(BattlePose, CatchesUpAtMost64StepsAFrame) {
    pose_world w(1);
    // Each step draws the dancer's two blink chances: the random state counts the steps.
    auto after = [](uint32_t state, int draws) {
        for (int i = 0; i < draws; i++) tarn_rand(&state);
        return state;
    };
    w.at(200);
    tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    EXPECT_EQ(w.setup->posed_tick, 128);
    EXPECT_EQ(w.battle->ctx.random_state, after(12345, 2 * 64));
    tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    EXPECT_EQ(w.setup->posed_tick, 200);
    EXPECT_EQ(w.battle->ctx.random_state, after(12345, 2 * 100));
    EXPECT_EQ(w.setup->attack_tick, 200);

    // A clock that went back, or a frozen scene, steps nothing and starts over from its tick.
    uint32_t before = w.battle->ctx.random_state;
    w.at(101);
    tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    EXPECT_EQ(w.setup->posed_tick, 100);
    EXPECT_EQ(w.battle->ctx.random_state, before);
    w.scene->frozen = 1;
    w.at(140);
    tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    EXPECT_EQ(w.setup->posed_tick, 140);
    EXPECT_EQ(w.battle->ctx.random_state, before);
}

TEST(BattlePose, ClipSlotOutsideTheActorsSetStandsOnWait) {
    struct row {
        int32_t slot, shown;
    } rows[] = {{5, 5}, {69, 69}, {70, TARN_CLIP_FALLBACK}, {99, TARN_CLIP_FALLBACK}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.slot);
        pose_world w(2);
        tarn_dancer_start(&w.battle->dancers[1], &w.sets[1], 0, 0, r.slot, 0, 1, 0);
        w.at(10);
        tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
        EXPECT_EQ(w.scene->dancers[1].clip_now, r.shown);
        EXPECT_EQ(w.scene->dancers[0].clip_now, 5);
    }
}

TEST(BattlePose, RootLandsOnTheDancersPosition) {
    pose_world w(2);
    w.battle->dancers[0].place.pos[0] = 1500;
    w.battle->dancers[0].place.pos[2] = -700;
    w.setup->offset[0][0] = 100;
    w.at(30);
    tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    // The root node's world position, whatever root motion the clip carries, is the state's
    // position plus the staging offset.
    float root[3];
    ASSERT_TRUE(tarn_scene_node_point(w.scene.get(), 0, 0, root, 0, 0, 0));
    EXPECT_NEAR(root[0], 1600.0f, 0.01f);
    EXPECT_NEAR(root[1], 0.0f, 0.01f);
    EXPECT_NEAR(root[2], -700.0f, 0.01f);
}

TEST(BattlePose, CompanionSnapsFarAndHalvesNear) {
    tarn_setup_companion c{};
    const int32_t start[3] = {1000, 0, 1000};
    tarn_pose_companion_show(&c, start, 1);
    EXPECT_EQ(c.shown[0], 1000);
    // 100 units on: shown halfway, the interpolation starting from the last shown place.
    const int32_t near[3] = {1100, 0, 1000};
    tarn_pose_companion_show(&c, near, 0);
    EXPECT_EQ(c.shown[0], 1050);
    EXPECT_EQ(c.prev_shown[0], 1000);
    EXPECT_EQ(c.last_raw[0], 1100);
    // 2500 units from the last raw position: shown there at once.
    const int32_t far[3] = {1100, 0, 3500};
    tarn_pose_companion_show(&c, far, 0);
    EXPECT_EQ(c.shown[2], 3500);
    EXPECT_EQ(c.prev_shown[2], 3500);
    EXPECT_EQ(c.shown[0], 1100);
    // A restart snaps even when near.
    const int32_t again[3] = {1150, 0, 3500};
    tarn_pose_companion_show(&c, again, 1);
    EXPECT_EQ(c.shown[0], 1150);
}

// A character "CP" with an attack companion that follows it on the ground.
void companion_owner(tarn_content *staged) {
    tarn_character_def &c = staged->characters[0];
    strcpy(c.code, "CP");
    c.scale = 4096;
    c.companion.present = 1;
    c.head_nodes[0] = 3;
}

TEST(BattlePose, CompanionDriftsTowardItsBaseAndSlidesHalfway) {
    commit(companion_owner);
    for (int hold = 0; hold < 2; hold++) {
        SCOPED_TRACE(hold);
        pose_world w(1);
        strcpy(w.scene->dancers[0].code, "CP");
        tarn_actor &c = w.scene->companions[0];
        c.scale = 4096;
        c.last_clip = -1;
        ASSERT_TRUE(tarn_mesh_load(&c.mesh, w.mesh.data(), w.mesh.size()));
        ASSERT_TRUE(tarn_anim_load(&c.clips, w.actor_clips.data(), w.actor_clips.size()));
        c.node_map = w.map;
        c.node_map_count = 30;
        // The dancer stands 1000 units from the companion's staging base: beyond the 480 of a
        // stage without a world divisor, so the companion drifts back by 1000 / 32 a tick.
        tarn_placement &pl = w.battle->dancers[0].place;
        pl.base[0] = pl.pos[0] = 1000;
        pl.placements = 1;
        w.setup->drift_hold[0] = uint8_t(hold);
        const int32_t drift = hold ? 0 : 1000 >> 5;
        const int32_t scale = tarn_char_scale(c.code);
        auto root_x = [&](int32_t *key) {
            tarn_dancer_pose p{};
            EXPECT_TRUE(tarn_battle_dancer_pose(w.battle.get(), 0, &p));
            int32_t r[3];
            tarn_anim_root(&c.clips.clips[p.clip], p.key_a, r);
            if (key) *key = p.key_a;
            return int32_t(int64_t(r[0]) * scale / 256);
        };
        w.at(0);
        int32_t r0 = root_x(nullptr);
        tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
        // A fresh placement shows the anchor at once, less one drift.
        EXPECT_FLOAT_EQ(w.scene->companion_pos[0][0], float(1000 - drift));
        int32_t key = 0;
        w.at(4);
        int32_t r1 = root_x(&key);
        ASSERT_GT(key, 0);
        tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
        // The next placement lies within 2000 units: shown halfway from the last raw position.
        int32_t raw = 1000 - r0 - 2 * drift + r1;
        int32_t shown = (1000 - drift + raw) / 2;
        EXPECT_FLOAT_EQ(w.scene->companion_pos[0][0], float(shown));
        // A later frame of the same tick slides from the previous shown place by the fraction.
        w.scene->interpolate = 1;
        w.battle->frame_fraction = 0.5f;
        tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
        EXPECT_FLOAT_EQ(w.scene->companion_pos[0][0], float(1000 - drift) + float(shown - (1000 - drift)) * 0.5f);
        EXPECT_EQ(w.scene->companion_yaw[0], w.scene->dancer_yaw[0]);
        // The head point: (0, 8192, 0) on the definition's head node, rounded; none for a hidden
        // dancer or a side without one.
        int32_t x = 0, y = 0, z = 0;
        float head[3];
        ASSERT_TRUE(tarn_scene_node_point(w.scene.get(), 0, 3, head, 0, 8192, 0));
        ASSERT_EQ(tarn_setup_head_point(w.setup.get(), 0, &x, &y, &z), 1);
        EXPECT_EQ(x, std::lround(head[0]));
        EXPECT_EQ(y, std::lround(head[1]));
        EXPECT_EQ(z, std::lround(head[2]));
        EXPECT_EQ(tarn_setup_head_point(w.setup.get(), 1, &x, &y, &z), 0);
        w.scene->dancer_hidden[0] = 1;
        EXPECT_EQ(tarn_setup_head_point(w.setup.get(), 0, &x, &y, &z), 0);
        tarn_mesh_free(&c.mesh);
        tarn_anim_free(&c.clips);
    }
    commit_none();
}

TEST(BattlePose, BlinkTakesTenCalls) {
    tarn_setup_blink b{};
    int32_t f = -1;
    EXPECT_EQ(tarn_pose_blink_step(&b, 0, 0, &f), 0);  // no request, no blink
    const int32_t frames[10] = {1, 1, 1, 2, 2, 2, 1, 1, 1, 0};
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        // The first call starts it; a second request while it runs changes nothing.
        ASSERT_EQ(tarn_pose_blink_step(&b, 0, i == 0 || i == 4, &f), 1);
        EXPECT_EQ(f, frames[i]);
    }
    EXPECT_EQ(tarn_pose_blink_step(&b, 0, 0, &f), 0);
    EXPECT_EQ(b.active[1], 0);
}

// A character "BL" whose blink rows copy a 4 x 4 block of sheet 0 to (16, 16): the open eye from
// (0, 0), the half-closed one from (4, 0), the closed one from (8, 0).
void blinker(tarn_content *staged) {
    tarn_character_def &c = staged->characters[0];
    strcpy(c.code, "BL");
    c.scale = 4096;
    for (int f = 0; f < 3; f++) c.blinks[f] = {uint16_t(101 + f), 0, 0, int16_t(4 * f), 0, 4, 4, 16, 16};
    c.blink_count = 3;
}

TEST(BattlePose, BlinkRewritesTheSheetHalfClosedHalfOpen) {
    commit(blinker);
    pose_world w(1);
    strcpy(w.scene->dancers[0].code, "BL");
    tarn_gfx *gfx = tarn_gfx_create(64, 64);
    ASSERT_NE(gfx, nullptr);
    tarn_texture t{};
    t.width = t.height = 32;
    t.kind = TARN_TEXTURE_INDEXED;
    t.indices = static_cast<uint8_t *>(tarn_calloc(32 * 32, 1));
    t.palette_count = 1;
    t.palettes = static_cast<uint16_t *>(tarn_calloc(256, 2));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 12; x++) t.indices[y * 32 + x] = uint8_t(1 + x / 4);
    tarn_texture_id id = tarn_gfx_upload_texture(gfx, &t);
    ASSERT_NE(id, 0);
    w.scene->dancers[0].textures[0] = id;
    w.setup->gfx = gfx;
    // The eye as each step leaves it, repeats collapsed, until the blink is over.
    int seen[8] = {0}, count = 1;
    for (uint32_t tick = 2; tick < 4000 && count < 5; tick += 2) {
        w.at(tick);
        tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
        const tarn_texture *live = tarn_gfx_texture(gfx, id);
        ASSERT_NE(live, nullptr);
        int v = live->indices[16 * 32 + 16];
        // The whole block always shows one of the three source blocks.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) ASSERT_EQ(live->indices[(16 + y) * 32 + 16 + x], v);
        if (v != seen[count - 1]) seen[count++] = v;
    }
    ASSERT_EQ(count, 5);
    const int expected[5] = {0, 2, 3, 2, 1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(seen[i], expected[i]);
    w.scene->dancers[0].textures[0] = 0;
    w.setup->gfx = nullptr;
    tarn_gfx_destroy(gfx);
    commit_none();
}

// A character "CH" with chance rows: cue 0x31 one time in 3, cue 0x32 one in 3 and one in 2.
void chancer(tarn_content *staged) {
    tarn_character_def &c = staged->characters[0];
    strcpy(c.code, "CH");
    c.scale = 4096;
    c.cue_chance[0] = {0x31, 3};
    c.cue_chance[1] = {0x32, 3};
    c.cue_chance[2] = {0x32, 2};
    c.cue_chance_count = 3;
}

// Counts plays per clip: clip i's samples all hold i + 1.
int g_plays[3];
void count_play(void *, int, const int16_t *samples, uint32_t, uint32_t, int) {
    if (samples && samples[0] >= 1 && samples[0] <= 3) g_plays[samples[0] - 1]++;
}

// A cue player over cues 0x30, 0x31 and 0x32 on clips 0, 1 and 2, counting plays.
struct test_bank {
    int16_t pcm[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
    tarn_sound_clip clips[3] = {};
    tarn_sound_cue cues[3] = {};
    tarn_sound_bank bank{};
    tarn_sfx *sfx = nullptr;
    test_bank() {
        for (int i = 0; i < 3; i++) {
            clips[i].samples = pcm[i];
            clips[i].frames = 4;
            clips[i].rate = 11025;
            clips[i].loop_start = -1;
            cues[i].id = uint16_t(0x30 + i);
            cues[i].clip = i;
            cues[i].pan = cues[i].program_pan = 64;
            cues[i].gain = TARN_SOUND_FULL_GAIN;
            cues[i].level = 100;
        }
        bank = {clips, 3, cues, 3};
        sfx = tarn_sfx_create(&bank);
        EXPECT_NE(sfx, nullptr);
        tarn_sfx_set_player(sfx, count_play, nullptr);
    }
    ~test_bank() { tarn_sfx_destroy(sfx); }
};

TEST(BattlePose, ClipCuesPassEveryChanceRow) {
    commit(chancer);
    pose_world w(1);
    strcpy(w.scene->dancers[0].code, "CH");
    test_bank bank;
    w.setup->sfx = bank.sfx;
    memset(g_plays, 0, sizeof g_plays);
    // The reference: one draw per chance row of the cue, in row order, every one a multiple.
    uint32_t rng = 4242;
    w.battle->ctx.random_state = rng;
    int expected[3] = {0, 0, 0};
    w.at(0);  // no step: only the cues draw
    for (int frame = 0; frame < 600; frame++) {
        tarn_actor &a = w.scene->dancers[0];
        a.sound_cues[0] = 0x30;
        a.sound_cues[1] = 0x31;
        a.sound_cues[2] = 0x32;
        a.sound_count = 3;
        tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
        expected[0]++;
        if (tarn_rand(&rng) % 3 == 0) expected[1]++;
        bool third = tarn_rand(&rng) % 3 == 0;
        if (tarn_rand(&rng) % 2 == 0 && third) expected[2]++;
    }
    EXPECT_EQ(g_plays[0], 600);
    EXPECT_EQ(g_plays[1], expected[1]);
    EXPECT_EQ(g_plays[2], expected[2]);
    EXPECT_NEAR(g_plays[1], 200, 45);
    EXPECT_NEAR(g_plays[2], 100, 35);
    EXPECT_EQ(w.battle->ctx.random_state, rng);
    w.setup->sfx = nullptr;
    commit_none();
}

// Stage 0 "ST" remaps cue 0x30 to 0x32.
void remapper(tarn_content *staged) {
    strcpy(staged->characters[0].code, "CH");
    staged->characters[0].scale = 4096;
    strcpy(staged->stages[0].code, "ST");
    staged->stages[0].cue_remap[0][0] = 0x31;
    staged->stages[0].cue_remap[0][1] = 0x30;
    staged->stages[0].cue_remap[1][0] = 0x30;
    staged->stages[0].cue_remap[1][1] = 0x32;
    staged->stages[0].cue_remap_count = 2;
    staged->stage_count = 1;
}

TEST(BattlePose, StageRemapsClipCues) {
    commit(remapper);
    pose_world w(1);
    strcpy(w.scene->dancers[0].code, "CH");
    test_bank bank;
    w.setup->sfx = bank.sfx;
    w.setup->stage_index = 0;
    memset(g_plays, 0, sizeof g_plays);
    w.at(0);
    tarn_actor &a = w.scene->dancers[0];
    a.sound_cues[0] = 0x30;
    a.sound_cues[1] = 0x32;
    a.sound_count = 2;
    tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    EXPECT_EQ(g_plays[0], 0);
    EXPECT_EQ(g_plays[1], 0);
    EXPECT_EQ(g_plays[2], 2);
    w.setup->sfx = nullptr;
    commit_none();
}

TEST(BattlePose, LookAheadPointsExtrapolateConsecutiveFrames) {
    pose_world w(2);
    w.at(2);
    tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    const int16_t local[3] = {0, 0, 0};
    tarn_body_ref now{w.setup.get(), 0, 0, 0, 0, 7};
    int32_t p[3];
    ASSERT_TRUE(attack_body_point(&now, 0, local, p));
    const float base = float(p[0]);
    const float placed = w.scene->dancer_pos[0][0];
    w.scene->dancer_pos[0][0] = placed + 40;
    now.frame = 8;
    ASSERT_TRUE(attack_body_point(&now, 0, local, p));
    tarn_body_ref ahead{w.setup.get(), 0, 0, 1, 0, 8};
    ASSERT_TRUE(attack_body_point(&ahead, 0, local, p));
    EXPECT_EQ(p[0], int32_t(std::lround(base + 80)));
    // A look-ahead of a body posed ahead already, or for another frame, is the plain point.
    ahead.no_extrapolate = 1;
    ASSERT_TRUE(attack_body_point(&ahead, 0, local, p));
    EXPECT_EQ(p[0], int32_t(std::lround(base + 40)));
    ahead.no_extrapolate = 0;
    ahead.frame = 9;
    ASSERT_TRUE(attack_body_point(&ahead, 0, local, p));
    EXPECT_EQ(p[0], int32_t(std::lround(base + 40)));
    // A frame skipped breaks the run.
    now.frame = 10;
    ASSERT_TRUE(attack_body_point(&now, 0, local, p));
    ahead.frame = 10;
    ASSERT_TRUE(attack_body_point(&ahead, 0, local, p));
    EXPECT_EQ(p[0], int32_t(std::lround(base + 40)));
    // The ahead request left the cache alone; a node the mesh lacks has no point.
    EXPECT_FALSE(attack_body_point(&now, 99, local, p));
}


TEST(BattlePose, LookAheadRunsTheAttackAndPutsTheDancersBack) {
    content_dirs d;
    d.engine_file("fx_fixed.lua", tarn_test_attack_fixture());
    ASSERT_EQ(d.load(), 1);
    float plain[2][3];
    for (int attack = 0; attack < 2; attack++) {
        SCOPED_TRACE(attack);
        pose_world w(2);
        w.scene->interpolate = 1;
        tarn_setup *s = w.setup.get();
        if (attack) {
            ASSERT_EQ(tarn_effect_make(&s->attack[0].effect, "fx_fixed", "ZAP"), 1);
        }
        w.at(1);
        tarn_setup_pose_dancers(s, w.battle.get());
        w.at(4);
        tarn_setup_pose_dancers(s, w.battle.get());
        if (!attack) {
            memcpy(plain, w.scene->dancer_pos, sizeof plain);
            continue;
        }
        // Posing ahead for the look-ahead leaves the frame's own placement as it was.
        for (int side = 0; side < 2; side++)
            for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(w.scene->dancer_pos[side][k], plain[side][k]);
        // Without a fraction the look-ahead runs one tick ahead and there is no one-tick record.
        auto t = [](const tarn_attack &a) { return tarn_effect_eval(&a.effect, "self.t", -1); };
        EXPECT_EQ(s->attack_was_active[0], 1);
        EXPECT_EQ(s->attack_was_active[1], 0);
        EXPECT_EQ(s->attack_steps, 1);
        EXPECT_EQ(s->attack_tick, 4);
        EXPECT_EQ(t(s->attack[0]), 4);
        EXPECT_EQ(t(s->ahead[0]), 5);
        EXPECT_EQ(s->ahead_valid[0], 0);
        // With a fraction: two ticks ahead, and the one-tick record between.
        w.battle->frame_fraction = 0.5f;
        w.at(6);
        tarn_setup_pose_dancers(s, w.battle.get());
        EXPECT_EQ(s->attack_steps, 2);
        EXPECT_EQ(t(s->attack[0]), 6);
        EXPECT_EQ(t(s->ahead1[0]), 7);
        EXPECT_EQ(t(s->ahead[0]), 8);
        EXPECT_EQ(s->ahead_valid[0], 1);
    }
}

TEST(BattlePose, FramesBetweenTicksAllocateNothing) {
    pose_world w(2);
    w.scene->interpolate = 1;
    w.at(1);
    tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    long before = allocations;
    for (int i = 0; i < 40; i++) {
        w.at(2 + uint32_t(i / 4));
        w.battle->frame_fraction = float(i % 4) / 4.0f;
        tarn_setup_pose_dancers(w.setup.get(), w.battle.get());
    }
    EXPECT_EQ(allocations - before, 0);
    EXPECT_EQ(w.setup->posed_tick, 10);
}

}  // namespace
