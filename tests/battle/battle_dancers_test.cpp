// The battle's dancers and effects over the synthetic battle world: base places, the giant rule,
// Duriv Ivod placement, a clip's root motion carried through the round tick, and the effects'
// outputs, sounds and sliding between ticks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/battle_world.h"
#include "battle/hud_art.h"
#include "scene/scene.h"
#include "support/poly_dump.h"
#include "game/mods.h"
#include "script/content.h"
#include "writers/clip_mem.h"

namespace {

std::unique_ptr<tarn_battle> ladder(battle_world &w) {
    auto b = std::make_unique<tarn_battle>();
    tarn_battle_start(b.get(), nullptr, 7, 0, 1, -1);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    w.watched = b.get();
    return b;
}

// Changes the live content in place through a commit of an edited copy.
template <typename F>
void edit_content(F edit) {
    auto c = std::make_unique<tarn_content>(*tarn_content_get());
    edit(*c);
    tarn_content_commit(c.get());
}

}  // namespace

TEST(BattleDancers, SidesStandAtTheirBasePlaces) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    auto b = ladder(w);
    EXPECT_EQ(b->dancers[0].place.pos[0], -784);
    EXPECT_EQ(b->dancers[1].place.pos[0], 784);
    EXPECT_EQ(b->dancers[0].place.roam, 480);
    EXPECT_EQ(b->dancers[1].cpu, 1);
    EXPECT_EQ(b->dancers[0].cpu, 0);
    for (int i = 0; i < 300; i++) tarn_battle_tick(b.get());
    EXPECT_EQ(b->dancers[0].place.pos[0], -784);  // the clips have no root motion
    tarn_battle_free(b.get());

    // A dancer's own base x and y.
    edit_content([](tarn_content &c) {
        for (auto &d : c.characters) {
            d.stand_x = 500;
            d.stand_y = -20;
        }
    });
    b = ladder(w);
    EXPECT_EQ(b->dancers[0].place.pos[0], -500);
    EXPECT_EQ(b->dancers[1].place.pos[0], 500);
    EXPECT_EQ(b->dancers[1].place.pos[1], -20);
    tarn_battle_free(b.get());
}

// A walking clip moves the dancer through the round tick; the roam limit pulls it back.
TEST(BattleDancers, RootMotionThroughTheTick) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    std::vector<tw::clip_mem_spec> specs(84);
    for (auto &s : specs) {
        s.frames = 40;
        s.root[0] = tw::clip_mem_ramp(40, 0, 16);
    }
    tarn_anim_free(&w.sets[1]);
    tw::clip_mem(&w.sets[1], specs);
    edit_content([](tarn_content &c) {
        for (auto &d : c.characters) d.scale = 128;
    });
    auto b = ladder(w);
    EXPECT_EQ(b->dancers[1].place.scale, 128);
    int32_t far = 0;
    for (int i = 0; i < 3000; i++) {
        int32_t before = b->dancers[1].place.pos[0];
        tarn_battle_tick(b.get());
        const tarn_placement &p = b->dancers[1].place;
        if (p.step_tick == int32_t(b->beat.tick)) {
            EXPECT_EQ(p.prev[0], before);
        }
        far = p.pos[0] - p.base[0] > far ? p.pos[0] - p.base[0] : far;
    }
    EXPECT_GT(far, 480);
    EXPECT_LT(far, 1200);  // held near the limit by the pull back
    tarn_battle_free(b.get());
}

// With the giant modifier on a giant stage in versus, only the lead side plays giant, at its
// giant y and with its own clip for the giant's clip id.
TEST(BattleDancers, GiantRuleOnAGiantStage) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    edit_content([](tarn_content &c) {
        for (auto &s : c.stages) s.giant_stage = 1;
        for (int i = 0; i < 2; i++) {
            c.characters[i].has_special = 1;
            c.characters[i].special_raise = 90;
            c.characters[i].special_ready_anim = 5;
            c.characters[i].special_ready_clip = 33;
        }
    });
    tarn_mods mods{};
    mods.giant = 1;
    tarn_battle_set_mods(&mods);
    auto b = std::make_unique<tarn_battle>();
    tarn_battle_start_versus(b.get(), nullptr, 3, 0, 1, 0, 0, 0);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    for (int lead = 0; lead < 2; lead++) {
        SCOPED_TRACE(lead);
        tarn_battle_set_lead(b.get(), lead);
        EXPECT_EQ(tarn_battle_giant_rule(b.get(), lead), 1);
        EXPECT_EQ(tarn_battle_giant_rule(b.get(), 1 - lead), 0);
        EXPECT_EQ(b->dancers[lead].giant, 1);
        EXPECT_EQ(b->dancers[lead].wide, 1);
        EXPECT_EQ(b->dancers[1 - lead].wide, 0);
        EXPECT_EQ(b->dancers[lead].place.pos[1], 90);
        EXPECT_EQ(b->dancers[1 - lead].place.pos[1], 0);
    }
    tarn_battle_set_dancer(b.get(), 1, 5, 0, 0);  // the lead is side 1
    EXPECT_EQ(b->dancers[1].clip_index, 33);
    tarn_battle_set_dancer(b.get(), 0, 5, 0, 0);
    EXPECT_NE(b->dancers[0].clip_index, 33);
    tarn_battle_set_mods(nullptr);
    // Without the modifier a giant lead dancer plays giant alone.
    tarn_battle_set_lead(b.get(), 0);
    EXPECT_EQ(b->dancers[0].giant, 1);
    EXPECT_EQ(b->dancers[1].giant, 0);
    tarn_battle_free(b.get());
}

// In Duriv Ivod without markers the dancers stand at minus and plus their offsets; with markers
// they stand at their markers, scaled down by the stage's world divisor.
TEST(BattleDancers, DurivIvodAndMarkers) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    edit_content([](tarn_content &c) {
        for (int i = 0; i < 64; i++) {
            c.characters[i].has_couple = 1;
            c.characters[i].couple_dance_view_x = 300 + 10 * i;
            c.characters[i].couple_marker_x = 5;
        }
        for (auto &s : c.stages) s.world_div = 3;
    });
    auto b = ladder(w);
    tarn_battle_set_dview(b.get());
    tarn_battle_dview_place(b.get());
    int other = 300 + 10 * b->ladder.dancers[1];
    EXPECT_EQ(b->ladder.dancers[0], 0);
    EXPECT_EQ(b->dancers[0].place.pos[0], -300);
    EXPECT_EQ(b->dancers[1].place.pos[0], other);
    EXPECT_EQ(b->dancers[1].place.base[0], other);

    const int32_t markers[2][3] = {{-100, 0, 40}, {100, 0, 40}};
    tarn_battle_set_markers(b.get(), markers);
    EXPECT_EQ(b->dancers[0].place.pos[0], -95);
    EXPECT_EQ(b->dancers[1].place.pos[2], 40);
    EXPECT_EQ(b->dancers[1].place.roam, 160);
    EXPECT_EQ(tarn_battle_dancer_div(b.get(), 1), 3);

    // The plain root of a dancer scaled down by markers is shifted by 1 + log2 of the divisor,
    // a divisor of 3 counting as 4: a root of 800 continues the dancer from 800 >> 3 = 100.
    std::vector<tw::clip_mem_spec> specs(84);
    for (auto &c : specs) c.root[0] = std::vector<int32_t>(30, 800);
    tarn_anim_free(&w.sets[1]);
    tw::clip_mem(&w.sets[1], specs);
    tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
    tarn_battle_set_markers(b.get(), markers);
    while (b->beat.tick & 1) tarn_battle_tick(b.get());
    b->dancers[1].place.wrap_set = 0;
    tarn_battle_step_placement(b.get(), 1);
    EXPECT_EQ(b->dancers[1].place.offset[0], 105 - 100);
    tarn_battle_free(b.get());
}

// A spark event starts the side's effect at its dancer; the orbit's sound leaves as a cue on the
// step that raises it, and a frame drawn between ticks slides the sprites toward the run-ahead.
TEST(BattleDancers, EffectsStepSoundAndSlide) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    auto b = ladder(w);
    while (b->beat.tick & 1) tarn_battle_tick(b.get());
    tarn_battle_fx_start(b.get(), 1, 1);
    EXPECT_EQ(b->fx[1].anchor[0], 784);
    EXPECT_EQ(b->fx[1].scale, b->dancers[1].place.scale);
    uint32_t rng = b->ctx.random_state;
    w.cues.clear();
    tarn_battle_fx_step(b.get());
    EXPECT_EQ(b->ctx.random_state, rng);  // the orbit draws nothing, the run-ahead its own copy
    ASSERT_EQ(b->sprite_count[1], 8);
    EXPECT_EQ(b->ahead_count[1], 8);
    ASSERT_EQ(w.cues.size(), 1u);
    EXPECT_NE(w.cues[0].find("cue -1 0xe"), std::string::npos) << w.cues[0];

    tarn_fx_sprite now = tarn_battle_fx_sprite_at(b.get(), 1, 0), ahead = b->ahead_sprites[1][0];
    EXPECT_EQ(now.x, b->sprites[1][0].x);  // drawn on the tick
    b->frame_fraction = 1.0f;               // half way to the next step
    tarn_fx_sprite mid = tarn_battle_fx_sprite_at(b.get(), 1, 0);
    EXPECT_EQ(mid.x, now.x + int32_t(0.5f * float(ahead.x - now.x)));
    EXPECT_EQ(mid.z, now.z + int32_t(0.5f * float(ahead.z - now.z)));
    EXPECT_EQ(tarn_battle_fx_sprite_at(b.get(), 1, 8).size, 0);

    tarn_fx_ring r;
    EXPECT_EQ(tarn_battle_fx_ring_at(b.get(), 1, &r), 0);  // an orbit has no ring
    b->frame_fraction = 0.0f;
    tarn_battle_fx_start(b.get(), 0, 4);
    tarn_battle_fx_step(b.get());
    ASSERT_EQ(tarn_battle_fx_ring_at(b.get(), 0, &r), 1);
    EXPECT_EQ(r.red, 64);
    b->frame_fraction = 1.0f;
    ASSERT_EQ(tarn_battle_fx_ring_at(b.get(), 0, &r), 1);
    EXPECT_EQ(r.red, 96);  // half way to 128
    // The ring drawer draws the slid ring: the view puts its centre 400 deep, where it shows.
    std::unique_ptr<tarn_scene> scene(new tarn_scene);
    tarn_scene_init(scene.get());
    float *m = scene->view.matrix.m;
    for (int i = 0; i < 16; i++) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    m[3] = -float(r.x);
    m[7] = -float(r.y);
    m[11] = 1600.0f - float(r.z);
    for (float fraction : {0.0f, 1.0f}) {
        SCOPED_TRACE(fraction);
        b->frame_fraction = fraction;
        ASSERT_EQ(tarn_battle_fx_ring_at(b.get(), 0, &r), 1);
        auto fan = tt::poly_dump_polys([&](tarn_gfx *g) { tarn_hud_art_draw_fx_rings(g, scene.get(), b.get()); });
        ASSERT_EQ(fan.size(), 16u);
        EXPECT_EQ(fan[0].rgb[0] >> 16, fraction > 0 ? 96u : 64u);
    }
    tarn_battle_free(b.get());
}

// Duriv Ivod's own clock: a move from the base plays the clip once, its root motion carrying the
// dancer from the base; the clip ends after its length and the clock moves by the count given.
TEST(BattleDancers, DurivIvodStepsItsOwnClock) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    std::vector<tw::clip_mem_spec> specs(84);
    for (auto &c : specs) {
        c.frames = 20;
        c.root[0] = tw::clip_mem_ramp(20, 0, 8);
    }
    tarn_anim_free(&w.sets[0]);
    tw::clip_mem(&w.sets[0], specs);
    edit_content([](tarn_content &c) {
        for (auto &d : c.characters) d.scale = 128;
    });
    auto b = ladder(w);
    tarn_battle_set_dview(b.get());
    tarn_battle_dview_place(b.get());
    uint32_t t0 = b->beat.tick + (b->beat.tick & 1);
    b->beat.tick = t0 - 1;
    tarn_battle_dview_step(b.get(), 1);
    tarn_battle_dview_move(b.get(), 0, 5, 0, 1);
    EXPECT_EQ(b->dancers[0].place.use_base, 1);
    EXPECT_EQ(b->dancers[0].loop, 0);
    int32_t base = b->dancers[0].place.base[0];
    tarn_battle_dview_step(b.get(), 40);
    EXPECT_EQ(b->beat.tick, t0 + 40);
    EXPECT_EQ(b->dancers[0].ended, 1);
    EXPECT_GT(b->dancers[0].place.pos[0], base);  // walked right from the base
    tarn_battle_free(b.get());
}

// A new z scale asked for again on a tick whose step already ran redoes that step from the
// saved placement; otherwise it only takes the value.
TEST(BattleDancers, ZScaleRedoesTheStep) {
    battle_world w(TARN_REGION_NTSC);
    ASSERT_TRUE(w.loaded);
    std::vector<tw::clip_mem_spec> specs(84);
    for (auto &c : specs) {
        c.frames = 40;
        c.root[2] = tw::clip_mem_ramp(40, 0, 40);
    }
    tarn_anim_free(&w.sets[1]);
    tw::clip_mem(&w.sets[1], specs);
    edit_content([](tarn_content &c) {
        for (auto &d : c.characters) d.scale = 128;
    });
    auto b = ladder(w);
    for (int i = 0; i < 60; i++) tarn_battle_tick(b.get());
    while (b->beat.tick & 1) tarn_battle_tick(b.get());
    tarn_placement before = b->dancers[1].place;
    tarn_battle_tick(b.get());  // odd: no step
    tarn_battle_tick(b.get());  // even: a step
    tarn_placement once = b->dancers[1].place;
    EXPECT_EQ(b->saved_place[1].pos[2], before.pos[2]);
    tarn_battle_set_scale_z(b.get(), 1, 256, 1);
    const tarn_placement &redone = b->dancers[1].place;
    EXPECT_EQ(redone.z_scale, 256);
    EXPECT_EQ(redone.prev[2], before.pos[2]);
    EXPECT_NE(redone.pos[2], once.pos[2]);  // the root's z counts twice now
    tarn_battle_set_scale_z(b.get(), 0, 200, 0);
    EXPECT_EQ(b->dancers[0].place.z_scale, 200);
    tarn_battle_free(b.get());
}
