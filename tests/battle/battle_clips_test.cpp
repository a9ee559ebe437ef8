#include "battle/battle_clips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "game/edition.h"
#include "script/content.h"
#include "script/content_fixture.h"
#include "writers/clip_mem.h"

namespace {

// A clip map: move 5 plays clip 7, which a rule turns into clip 9 after clip 3 or 4; move 6 names
// clip 100 (beyond a small set); state 106 plays clip 2; pair 200 plays clip 1, then clip 3.
void clip_map() {
    auto staged = std::make_unique<tarn_content>();
    memset(staged.get(), 0, sizeof(tarn_content));
    tarn_move_table &m = staged->moves;
    memset(&m, 255, sizeof m);
    m.present = 1;
    m.commands[0] = 0;
    m.commands[5] = 7;
    m.commands[6] = 100;
    m.alternates[4][0] = 7;
    m.alternates[4][1] = 9;
    m.alternates[4][2] = 3;
    m.alternates[4][3] = 4;
    m.solos[1 * 3 + 2] = 8;
    m.states[6] = 2;
    m.pairs_first[0] = 1;
    m.pairs_second[0] = 3;
    tarn_content_commit(staged.get());
}

struct clips_env {
    content_state kept;
    std::unique_ptr<tarn_anim> set{new tarn_anim()};
    tarn_dancer_anim d{};
    explicit clips_env(tarn_region region = TARN_REGION_NTSC) {
        tarn_region_set(region);
        clip_map();
        std::vector<tw::clip_mem_spec> clips(12);
        clips[1].frames = 30;
        clips[3].frames = 40;
        clips[5].frames = 60;
        for (auto &c : clips) c.frames = c.frames ? c.frames : 30;
        tw::clip_mem(set.get(), clips);
        d.clip_index = 0;
        d.pending_clip = -1;
        d.weight = 4096;
    }
    ~clips_env() { tarn_anim_free(set.get()); }
};

}  // namespace

TEST(BattleClips, ClipMapAndFallbacks) {
    clips_env env;
    EXPECT_EQ(tarn_anim_clip_for_move(5), 7);
    EXPECT_EQ(tarn_anim_clip_for_move(61 + 1), 8);  // pick group 1, step 2
    EXPECT_EQ(tarn_anim_clip_for_move(63), -1);     // a step above 2
    EXPECT_EQ(tarn_anim_clip_for_state(106), 2);
    EXPECT_EQ(tarn_anim_clip_for_id(106), 2);
    EXPECT_EQ(tarn_anim_clip_for_id(40), -1);
    EXPECT_EQ(tarn_anim_pair_first(200), 1);
    EXPECT_EQ(tarn_anim_pair_second(200), 3);
    EXPECT_EQ(tarn_anim_pair_second(208), -1);
    // The context rule only after one of its two clips.
    EXPECT_EQ(tarn_anim_clip_in_context(5, 3), 9);
    EXPECT_EQ(tarn_anim_clip_in_context(5, 4), 9);
    EXPECT_EQ(tarn_anim_clip_in_context(5, 2), 7);

    const struct {
        int id, index;
    } cases[] = {{5, 7}, {40, 60}, {150, 60}, {6, 60}, {106, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        tarn_dancer_set(&env.d, env.set.get(), 10, c.id, 0, 0, -1, -1);
        EXPECT_EQ(env.d.clip_index, c.index);
    }
    tarn_dancer_pose p;
    EXPECT_EQ(tarn_dancer_pose_at(&env.d, env.set.get(), 10, 0, 0, &p), 1);
    tarn_dancer_set(&env.d, env.set.get(), 10, 40, 0, 0, -1, -1);
    EXPECT_EQ(tarn_dancer_pose_at(&env.d, env.set.get(), 12, 0, 0, &p), 0);  // 60 lies outside the set
    // The giant swap plays its own index for its id.
    tarn_dancer_set(&env.d, env.set.get(), 10, 5, 0, 0, 5, 11);
    EXPECT_EQ(env.d.clip_index, 11);
}

// 106 over clip 0 starts soft (512 by 64 every two ticks), 5 over clip 0 from 1024 by 256.
TEST(BattleClips, BlendRamps) {
    const struct {
        int id, from, full_after;
    } cases[] = {{106, 512, 112}, {5, 1024, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        clips_env env;
        tarn_dancer_set(&env.d, env.set.get(), 0, 0, 0, 1, -1, -1);
        tarn_dancer_set(&env.d, env.set.get(), 100, c.id, 0, 1, -1, -1);
        EXPECT_EQ(env.d.weight, c.from);
        int full = -1;
        for (int t = 101; t <= 400 && full < 0; t++) {
            tarn_dancer_advance(&env.d, env.set.get(), t);
            if (env.d.weight == 4096) full = t - 100;
        }
        EXPECT_EQ(full, c.full_after);
    }
}

// A 60-frame clip played at its own speed lasts 120 ticks at 60 Hz and 100 at 50 Hz.
TEST(BattleClips, NaturalLength) {
    const struct {
        tarn_region region;
        int ticks;
    } cases[] = {{TARN_REGION_NTSC, 120}, {TARN_REGION_PAL, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ticks);
        clips_env env(c.region);
        tarn_dancer_start(&env.d, env.set.get(), 50, 5, 5, 0, 0, 0);
        EXPECT_EQ(env.d.length, c.ticks);
        int ended = -1;
        for (int t = 51; t < 400 && ended < 0; t++)
            if (tarn_dancer_advance(&env.d, env.set.get(), t)) ended = t - 50;
        EXPECT_EQ(ended, c.ticks);
        int32_t frames = 0;
        EXPECT_EQ(tarn_dancer_keyframe(&env.d, env.set.get(), 50 + c.ticks - 1, &frames), 59);
        EXPECT_EQ(frames, 60);
    }
}

// Four parts spread over 85 ticks: the marks are reached at ticks 21, 42 and 63, the last frame
// at 85; the hold flag keeps the clip there, without it the clip wraps.
TEST(BattleClips, TimedClipFollowsItsMarks) {
    clips_env env;
    std::vector<tw::clip_mem_spec> clips(2);
    clips[0].frames = 41;
    clips[0].marks = {10, 20, 30};
    clips[1] = clips[0];
    clips[1].hold = 1;
    tarn_anim_free(env.set.get());
    tw::clip_mem(env.set.get(), clips);
    for (int hold = 0; hold < 2; hold++) {
        SCOPED_TRACE(hold);
        tarn_dancer_start(&env.d, env.set.get(), 0, 0, hold, 85, 0, 0);
        const tarn_clip *c = &env.set->clips[hold];
        auto frame = [&](int e) { return int(tarn_dancer_position(&env.d, c, e) >> 28); };
        EXPECT_EQ(frame(0), 0);
        EXPECT_EQ(frame(20), 9);
        EXPECT_EQ(frame(21), 10);
        EXPECT_EQ(frame(41), 19);
        EXPECT_EQ(frame(42), 20);
        EXPECT_EQ(frame(63), 30);
        EXPECT_EQ(frame(84), 39);
        EXPECT_EQ(frame(85), 40);
        EXPECT_EQ(frame(95), hold ? 40 : 3);  // the last step stays: 40 + 10 x 10 / 22, wrapped
        EXPECT_EQ(tarn_dancer_keyframe(&env.d, env.set.get(), 200, nullptr), 39);  // length - 1 at most
    }
}

// A pair for 120 ticks whose second clip has 40 frames starts it after 40 ticks at 60 Hz, so
// that it ends with the length.
TEST(BattleClips, PairStartsItsSecondClipToEndWithTheLength) {
    clips_env env;
    tarn_dancer_set(&env.d, env.set.get(), 100, 200, 120, 0, -1, -1);
    EXPECT_EQ(env.d.clip_index, 1);
    EXPECT_EQ(env.d.pending_clip, 3);
    int second = -1, ended = -1;
    for (int t = 101; t < 400 && ended < 0; t++) {
        if (tarn_dancer_advance(&env.d, env.set.get(), t)) ended = t - 100;
        if (second < 0 && env.d.clip_index == 3) second = t - 100;
    }
    EXPECT_EQ(second, 40);
    EXPECT_EQ(ended, 120);
    EXPECT_EQ(env.d.weight, 4096);
}

namespace {

tarn_place_env plain_env() { return tarn_place_env{1, -1, 0, 0}; }

void place_at(tarn_dancer_anim &d, int32_t x, int32_t z) {
    d.place = tarn_placement{};
    d.place.offset[0] = d.place.pos[0] = d.place.base[0] = x;
    d.place.offset[2] = d.place.pos[2] = d.place.base[2] = z;
    d.place.roam = d.place.roam_placed = 480;
    d.place.scale = 128;
}

}  // namespace

// A clip that walks the dancer away: beyond 480 units of its base each step pulls the offset
// back by 1/32 of the distance; with dancer_roam 1 the limit is 240.
TEST(BattlePlacement, RoamPullsBack) {
    for (int shift : {0, 1}) {
        SCOPED_TRACE(shift);
        clips_env env;
        std::vector<tw::clip_mem_spec> clips(1);
        clips[0].frames = 200;
        clips[0].root[0] = tw::clip_mem_ramp(200, 0, 20);  // 10 units a frame once halved
        tarn_anim_free(env.set.get());
        tw::clip_mem(env.set.get(), clips);
        place_at(env.d, 784, 0);
        tarn_dancer_start(&env.d, env.set.get(), 0, 0, 0, 0, 0, 0);
        env.d.weight = 4096;
        tarn_place_env pe = plain_env();
        pe.roam_shift = shift;
        int32_t limit = shift ? 240 : 480;
        int pulled = 0;
        for (int t = 0; t < 300; t += 2) {
            int32_t dx = env.d.place.pos[0] - 784, before = env.d.place.offset[0];
            tarn_dancer_place_step(&env.d, env.set.get(), t, &pe);
            if (dx > limit) {
                EXPECT_EQ(env.d.place.offset[0], before - (dx >> 5)) << t;
                pulled++;
            } else {
                EXPECT_EQ(env.d.place.offset[0], before) << t;
            }
        }
        EXPECT_GT(pulled, 10);
    }
}

// A new clip continues from where the last one left the dancer.
TEST(BattlePlacement, NewClipDoesNotJump) {
    clips_env env;
    std::vector<tw::clip_mem_spec> clips(2);
    clips[0].frames = 40;
    clips[0].root[0] = tw::clip_mem_ramp(40, 0, 16);
    clips[0].root[2] = tw::clip_mem_ramp(40, 0, -8);
    clips[1].frames = 40;
    clips[1].root[0] = tw::clip_mem_ramp(40, 300, 6);  // starts far from 0
    clips[1].root[2] = tw::clip_mem_ramp(40, -500, 2);
    tarn_anim_free(env.set.get());
    tw::clip_mem(env.set.get(), clips);
    place_at(env.d, -784, 0);
    tarn_place_env pe = plain_env();
    tarn_dancer_start(&env.d, env.set.get(), 0, 0, 0, 0, 0, 0);
    for (int t = 0; t <= 40; t++) {
        tarn_dancer_advance(&env.d, env.set.get(), t);
        tarn_dancer_place_step(&env.d, env.set.get(), t, &pe);
    }
    int32_t x = env.d.place.pos[0], z = env.d.place.pos[2];
    EXPECT_NE(x, -784);
    tarn_dancer_start(&env.d, env.set.get(), 42, 1, 1, 0, 0, 0);
    tarn_dancer_place_step(&env.d, env.set.get(), 42, &pe);
    EXPECT_EQ(env.d.place.pos[0], x);
    EXPECT_EQ(env.d.place.pos[2], z);
    // ... and moves on from there with the new clip's root motion.
    for (int t = 43; t <= 60; t++) {
        tarn_dancer_advance(&env.d, env.set.get(), t);
        tarn_dancer_place_step(&env.d, env.set.get(), t, &pe);
    }
    EXPECT_GT(env.d.place.pos[0], x);
}

// With a lead of 90 ticks the scan looks 60 ticks ahead: the cue of frame 20 (tick 40) is found
// on the first scan, the one of frame 40 (tick 80) only once the clock has come within 60 ticks;
// a clip that wraps gives its cues again, and a lead of 0 ends the scanning.
TEST(EarlyCues, LooksSixtyTicksAheadAtMost) {
    clips_env env;
    std::vector<tw::clip_mem_spec> clips(1);
    clips[0].frames = 60;
    clips[0].cues = {{2, 20, 0x41}, {3, 21, 0x99}, {2, 40, 0x42}};
    tarn_anim_free(env.set.get());
    tw::clip_mem(env.set.get(), clips);
    tarn_dancer_start(&env.d, env.set.get(), 0, 0, 0, 0, 1, 0);
    tarn_early_cues st{};
    int32_t ids[8];
    int scanning = -1;
    EXPECT_EQ(tarn_early_cues_scan(&st, &env.d, env.set.get(), 0, 0, ids, 8, &scanning), 0);
    EXPECT_EQ(st.active, 0);
    EXPECT_EQ(tarn_early_cues_scan(&st, &env.d, env.set.get(), 0, 90, ids, 8, &scanning), 0);  // activates
    EXPECT_EQ(st.active, 1);
    EXPECT_EQ(scanning, 0);
    ASSERT_EQ(tarn_early_cues_scan(&st, &env.d, env.set.get(), 1, 90, ids, 8, &scanning), 1);
    EXPECT_EQ(scanning, 1);
    EXPECT_EQ(ids[0], 0x41);
    EXPECT_EQ(st.scanned, 61);
    EXPECT_EQ(tarn_early_cues_scan(&st, &env.d, env.set.get(), 10, 90, ids, 8, &scanning), 0);
    ASSERT_EQ(tarn_early_cues_scan(&st, &env.d, env.set.get(), 20, 90, ids, 8, &scanning), 1);
    EXPECT_EQ(ids[0], 0x42);
    // Past the wrap at tick 120 the clip's cues come round again.
    EXPECT_EQ(tarn_early_cues_scan(&st, &env.d, env.set.get(), 100, 90, ids, 8, &scanning), 1);
    EXPECT_EQ(ids[0], 0x41);
    EXPECT_EQ(tarn_early_cues_scan(&st, &env.d, env.set.get(), 100, 90, ids, 0, &scanning), 0);
    // A new clip with no lead ends the scanning.
    tarn_dancer_start(&env.d, env.set.get(), 101, 0, 0, 0, 1, 0);
    EXPECT_EQ(tarn_early_cues_scan(&st, &env.d, env.set.get(), 101, 0, ids, 8, &scanning), 0);
    EXPECT_EQ(st.active, 0);
}

// Keyframes stored every 3 frames: the pose gives the keys around the position and the fraction
// between them; past the last stored key the span ends at the last frame, and a fraction that
// would reach 1 is held just below it. The weight ahead grows by the step every two ticks.
TEST(BattleClips, PoseKeysAndFraction) {
    clips_env env;
    std::vector<tw::clip_mem_spec> clips(1);
    clips[0].frames = 11;
    clips[0].key_step = 3;
    tarn_anim_free(env.set.get());
    tw::clip_mem(env.set.get(), clips);
    tarn_dancer_start(&env.d, env.set.get(), 0, 0, 0, 0, 0, 0);
    const struct {
        int tick;
        int a, b;
        float f;
    } cases[] = {{5, 0, 1, 2.5f / 3}, {16, 2, 3, 2.0f / 3}, {19, 3, 4, 0.5f}, {21, 3, 4, 0.99999994f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tick);
        tarn_dancer_pose p;
        ASSERT_EQ(tarn_dancer_pose_at(&env.d, env.set.get(), c.tick, 0, 0, &p), 1);
        EXPECT_EQ(p.key_a, c.a);
        EXPECT_EQ(p.key_b, c.b);
        EXPECT_FLOAT_EQ(p.fraction, c.f);
        EXPECT_LT(p.fraction, 1.0f);
        EXPECT_EQ(p.weight, 1024);
    }
    // Half a tick later the position moves on by a quarter frame.
    tarn_dancer_pose p;
    tarn_dancer_pose_at(&env.d, env.set.get(), 5, 0, 0.5f, &p);
    EXPECT_FLOAT_EQ(p.fraction, 2.75f / 3);
    float key = 0;
    int32_t span = 0;
    EXPECT_FLOAT_EQ(tarn_dancer_clip_frame(&env.d, env.set.get(), 16, &key, &span), 8.0f);
    EXPECT_FLOAT_EQ(key, 2.0f + 2.0f / 3);
    EXPECT_EQ(span, 1);
    EXPECT_EQ(tarn_dancer_weight_ahead(&env.d, 6), 1024 + 3 * 256);
    env.d.weight_cap = 1500;
    EXPECT_EQ(tarn_dancer_weight_ahead(&env.d, 6), 1500);
}

// The root motion of the one clip a dancer turns is rotated in the ground plane: a quarter turn
// takes x to -z; other clips keep theirs. Blended roots are scaled by the dancer's scale.
TEST(BattlePlacement, RootTurnAndScale) {
    clips_env env;
    std::vector<tw::clip_mem_spec> clips(2);
    for (auto &c : clips) {
        c.frames = 10;
        c.root[0] = std::vector<int32_t>(10, 800);
    }
    tarn_anim_free(env.set.get());
    tw::clip_mem(env.set.get(), clips);
    place_at(env.d, 0, 0);
    tarn_place_env pe{1, 0, 1024, 0};
    int32_t r[3];
    for (int clip = 0; clip < 2; clip++) {
        SCOPED_TRACE(clip);
        tarn_dancer_start(&env.d, env.set.get(), 0, 0, clip, 0, 0, 0);
        ASSERT_EQ(tarn_dancer_root(&env.d, env.set.get(), 4, &pe, 0, r), 1);
        EXPECT_EQ(r[0], clip ? 400 : 0);
        EXPECT_EQ(r[2], clip ? 0 : -400);
    }
    pe.turn_clip = -1;
    env.d.place.scale = 64;
    env.d.place.z_scale = 0;
    ASSERT_EQ(tarn_dancer_root(&env.d, env.set.get(), 4, &pe, 1, r), 1);
    EXPECT_EQ(r[0], 200);  // half the root at half scale
}
