#include "battle/hit_effects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "game/rand.h"
#include "script/content.h"
#include "script/content_fixture.h"

namespace {

const int32_t at[3] = {100, 0, -50};

std::string sprite_line(const tarn_fx_sprite &s) {
    char b[160];
    snprintf(b, sizeof b, "  %d %d %d b%d s%d uv%d,%d %dx%d p%d a%d t%d,%d,%d e%d\n", s.x, s.y, s.z, s.brightness,
             s.size, s.u, s.v, s.w, s.h, s.palette, s.blend, s.trail[0], s.trail[1], s.trail[2], s.effect_page);
    return b;
}

// The sprites and ring of the chosen steps of one effect, as text.
std::string run_kind(int kind, int companion, int wide, std::initializer_list<int> steps) {
    tarn_fx fx{};
    uint32_t rng = 12345;
    tarn_fx_start(&fx, kind, at, 132, companion, wide, &rng);
    std::string out;
    int last = 0;
    for (int s : steps) last = s > last ? s : last;
    for (int step = 1; step <= last; step++) {
        tarn_fx_sprite sp[TARN_FX_SPRITES];
        int n = tarn_fx_frame(&fx, 2, &rng, sp);
        bool keep = false;
        for (int s : steps) keep = keep || s == step;
        if (!keep) continue;
        char h[96];
        snprintf(h, sizeof h, "kind %d step %d: %d sprites%s\n", kind, step, n, fx.kind ? "" : ", ended");
        out += h;
        for (int i = 0; i < n; i++) out += sprite_line(sp[i]);
        tarn_fx_ring r;
        if (tarn_fx_ring_get(&fx, &r)) {
            snprintf(h, sizeof h, "  ring %d %d %d r%d rgb %d %d %d\n", r.x, r.y, r.z, r.radius, r.red, r.green,
                     r.blue);
            out += h;
        }
    }
    return out;
}

int steps_until_end(int kind, int limit) {
    tarn_fx fx{};
    uint32_t rng = 99;
    tarn_fx_start(&fx, kind, at, 128, 0, 0, &rng);
    tarn_fx_sprite sp[TARN_FX_SPRITES];
    for (int i = 1; i <= limit; i++) {
        int n = tarn_fx_frame(&fx, 2, &rng, sp);
        EXPECT_LE(n, TARN_FX_SPRITES);
        if (!tarn_fx_active(&fx)) return i;
    }
    return -1;
}

}  // namespace

// A few steps of every kind against the golden lists. Their first entries were worked by hand:
// the flash's first step is 16 x 16 at the anchor, 120 big (20 + 50 x 2) and 223 bright (255 - 32);
// the orbit's first even puff has turned by 44 on a radius of 208 around the anchor raised by 696;
// the glow rings rise by 32, 24 and 24 a step; a companion on side 2 moves the ring 256 right.
TEST(HitEffects, StepsMatchTheGoldenSpriteLists) {
    std::string got = run_kind(1, 0, 0, {1, 13, 44}) + run_kind(2, 0, 0, {1, 4, 13, 20}) +
                      run_kind(102, 0, 0, {4, 14}) + run_kind(3, 0, 0, {1, 2, 8}) + run_kind(4, 0, 0, {1, 9}) +
                      run_kind(5, 2, 0, {1, 6}) + run_kind(6, 1, 1, {1, 5}) + run_kind(7, 0, 0, {1, 30}) +
                      run_kind(8, 0, 0, {1, 30, 45, 60});
    std::string path = std::string(TARN_TEST_DATA_DIR) + "/battle/hit_effects.txt";
    std::ifstream f(path);
    std::stringstream want;
    want << f.rdbuf();
    if (want.str() != got) {
        std::ofstream(std::string(TARN_TEST_BUILD_DIR) + "/hit_effects.actual.txt") << got;
        FAIL() << "differs from " << path << " (the actual list is hit_effects.actual.txt in the build)";
    }

    tarn_fx fx{};
    uint32_t rng = 1;
    tarn_fx_start(&fx, 3, at, 132, 0, 0, &rng);
    tarn_fx_sprite sp[TARN_FX_SPRITES];
    ASSERT_EQ(tarn_fx_frame(&fx, 2, &rng, sp), 1);
    EXPECT_EQ(sp[0].x, 100);
    EXPECT_EQ(sp[0].z, -50);
    EXPECT_EQ(sp[0].size, 120);
    EXPECT_EQ(sp[0].brightness, 223);
    EXPECT_EQ(sp[0].v, 72);
    EXPECT_EQ(sp[0].palette, 12);
    EXPECT_EQ(rng, 1u);  // a flash draws nothing
    tarn_fx_ring r;
    EXPECT_EQ(tarn_fx_ring_get(&fx, &r), 0);

    tarn_fx_start(&fx, 4, at, 132, 2, 0, &rng);
    tarn_fx_frame(&fx, 2, &rng, sp);
    ASSERT_EQ(tarn_fx_ring_get(&fx, &r), 1);
    EXPECT_EQ(r.x, 356);
    EXPECT_EQ(r.radius, 300 * 132);
    EXPECT_EQ(r.red, 64);
    EXPECT_EQ(r.green, 4);
}

// Combo chains give spark kinds of 9 and more: they end the side's running effect.
TEST(HitEffects, UnknownKindEndsTheRunningEffect) {
    for (int kind : {0, 9, 13, 101, -1}) {
        SCOPED_TRACE(kind);
        tarn_fx fx{};
        uint32_t rng = 7;
        tarn_fx_start(&fx, 6, at, 132, 0, 0, &rng);
        ASSERT_TRUE(tarn_fx_active(&fx));
        uint32_t before = rng;
        tarn_fx_start(&fx, kind, at, 132, 0, 0, &rng);
        EXPECT_FALSE(tarn_fx_active(&fx));
        EXPECT_EQ(rng, before);
        tarn_fx_sprite sp[TARN_FX_SPRITES];
        EXPECT_EQ(tarn_fx_frame(&fx, 2, &rng, sp), 0);
    }
}

// Kind 3 leaves the sparks' stage, shown count and timers as they were.
TEST(HitEffects, FlashKeepsTheSparkState) {
    tarn_fx fx{};
    uint32_t rng = 5;
    tarn_fx_start(&fx, 7, at, 132, 0, 0, &rng);
    tarn_fx_sprite sp[TARN_FX_SPRITES];
    for (int i = 0; i < 5; i++) tarn_fx_frame(&fx, 2, &rng, sp);
    tarn_fx keep = fx;
    tarn_fx_start(&fx, 3, at, 132, 0, 0, &rng);
    EXPECT_EQ(fx.stage, keep.stage);
    EXPECT_EQ(fx.shown, keep.shown);
    EXPECT_EQ(fx.appear_timer, keep.appear_timer);
    EXPECT_EQ(memcmp(fx.sparks, keep.sparks, sizeof fx.sparks), 0);
}

TEST(HitEffects, OrbitSoundEveryNineSteps) {
    tarn_fx fx{};
    uint32_t rng = 3;
    tarn_fx_start(&fx, 1, at, 132, 0, 0, &rng);
    tarn_fx_sprite sp[TARN_FX_SPRITES];
    std::string sounds;
    for (int step = 1; step <= 30 && tarn_fx_active(&fx); step++) {
        tarn_fx_frame(&fx, 2, &rng, sp);
        if (fx.pending_sound) sounds += std::to_string(step) + ":" + std::to_string(fx.pending_sound) + " ";
    }
    EXPECT_EQ(sounds, "1:14 10:14 19:14 28:14 ");
}

// Every effect ends by its own rule; kind 5's ring pulses on until its fifth spark has faded.
TEST(HitEffects, EveryKindEnds) {
    for (int kind : {1, 2, 102, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(kind);
        EXPECT_GT(steps_until_end(kind, 2000), 0);
    }
    tarn_fx fx{};
    uint32_t rng = 11;
    tarn_fx_start(&fx, 5, at, 132, 0, 0, &rng);
    tarn_fx_sprite sp[TARN_FX_SPRITES];
    int fell = 0;
    while (tarn_fx_active(&fx)) {
        EXPECT_LE(fx.sparks[4].brightness, 128);
        int was_fading = fx.sparks[4].fading;
        tarn_fx_frame(&fx, 2, &rng, sp);
        fell = fell || fx.phase == 1;
        if (!tarn_fx_active(&fx)) {
            EXPECT_TRUE(was_fading);
        }
    }
    EXPECT_TRUE(fell);
    EXPECT_EQ(fx.sparks[4].fading, 1);
    EXPECT_EQ(fx.sparks[4].brightness, 0);
}

TEST(StageFx, TierThresholds) {
    const struct {
        int32_t score;
        int tier;
    } cases[] = {{0, 0}, {14999, 0}, {15000, 1}, {44999, 1}, {45000, 2}, {900000, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(tarn_stage_tier(c.score), c.tier) << c.score;
    }
}

namespace {

void param(tarn_stage_def &s, uint8_t module, const char *name, std::initializer_list<int32_t> values) {
    tarn_stage_param &p = s.params[s.param_count++];
    p.module = module;
    snprintf(p.name, sizeof p.name, "%s", name);
    for (int32_t v : values) p.values[p.count++] = v;
}

// Stage 0 clears through three colours (caps 4096 and 8192, step 16 by default); stage 1 has only
// the tier module, from tier 1 with its own colour.
void stage_content() {
    auto staged = std::make_unique<tarn_content>();
    memset(staged.get(), 0, sizeof(tarn_content));
    tarn_stage_def &a = staged->stages[0];
    strcpy(a.code, "CLR");
    a.module_bits = 1u << 1;
    tarn_stage_table &t = a.tables[a.table_count++];
    strcpy(t.name, "clear_colours");
    const uint16_t v[6] = {0x2030, 0x0010, 0x0000, 0x00ff, 0x8040, 0x0002};  // 0x102030, 0xff0000, 0x028040
    t.count = 6;
    memcpy(t.values16, v, sizeof v);
    tarn_stage_def &b = staged->stages[1];
    strcpy(b.code, "TIE");
    b.module_bits = 1u << 2;
    param(b, 2, "tier", {1});
    param(b, 2, "colour", {0x123456});
    staged->stage_count = 2;
    tarn_content_commit(staged.get());
}

}  // namespace

// Levels 0, 4096 and 8192 give the three colours exactly, channels reversed into the answer; the
// level climbs by its step to the tier's cap and never falls while the stage stays.
TEST(StageFx, ClearColoursFollowTheLevel) {
    content_state kept;
    stage_content();
    tarn_stage_fx fx;
    tarn_stage_fx_init(&fx, 3);
    EXPECT_EQ(fx.stage, -1);
    EXPECT_EQ(tarn_stage_fx_clear(&fx, 0, 0), 0x302010u);
    for (int i = 0; i < 300; i++) tarn_stage_fx_tick(&fx, 0, 1);
    EXPECT_EQ(fx.level, 4096u);
    EXPECT_EQ(tarn_stage_fx_clear(&fx, 0, 1), 0x0000ffu);
    tarn_stage_fx_tick(&fx, 0, 0);
    EXPECT_EQ(fx.level, 4096u);
    for (int i = 0; i < 128; i++) tarn_stage_fx_tick(&fx, 0, 2);
    EXPECT_EQ(fx.level, 6144u);
    // Halfway from colour 1 to colour 2: (0xff * 2048 + 0x02 * 2048) >> 12 red, and so on.
    EXPECT_EQ(tarn_stage_fx_clear(&fx, 0, 2), uint32_t(0x80 | 0x40 << 8 | 0x20 << 16));
    for (int i = 0; i < 300; i++) tarn_stage_fx_tick(&fx, 0, 2);
    EXPECT_EQ(fx.level, 8192u);
    EXPECT_EQ(tarn_stage_fx_clear(&fx, 0, 2), 0x408002u);

    // Another stage starts over: no clear colours, the tier module's colour from its tier on.
    EXPECT_EQ(tarn_stage_fx_clear(&fx, 1, 0), 0u);
    EXPECT_EQ(fx.level, 0u);
    EXPECT_EQ(tarn_stage_fx_clear(&fx, 1, 1), 0x123456u);
    EXPECT_EQ(tarn_stage_fx_clear(&fx, 5, 2), 0u);  // no such stage
}

// An attack record binds the dancer's attack-effect module, clears the step outputs before each
// step and steps the instance only for a step of at least one tick; a dancer without a module
// has no instance, and drawing needs the side's art and a projector.
TEST(AttackRecords, BindStepAndDraw) {
    content_dirs d;
    d.engine_file("fx_atk.lua",
                  "local M = {}\n"
                  "function M.init(self) self.alive = true end\n"
                  "function M.frame(self, ctx, t) tarn.sound.cue(100 + t, -1) end\n"
                  "function M.active(self) return self.alive end\n"
                  "return M\n");
    ASSERT_EQ(d.load(), 1);
    auto c = std::make_unique<tarn_content>(*tarn_content_get());
    ASSERT_TRUE(c->characters[0].code[0]);
    snprintf(c->characters[0].attack_effect, sizeof c->characters[0].attack_effect, "fx_atk");
    c->characters[1].attack_effect[0] = 0;
    tarn_content_commit(c.get());

    auto a = std::make_unique<tarn_attack>();
    tarn_attack_init(a.get(), 0, 1);
    EXPECT_EQ(a->effect.character, 0);
    EXPECT_EQ(a->effect.side, 1);
    ASSERT_EQ(a->effect.active, 1);
    EXPECT_EQ(tarn_attack_active(a.get()), 1);
    uint32_t rng = 1;
    a->reach = a->drift_hold = 1;
    tarn_attack_frame(a.get(), 2, &rng, 0, nullptr, nullptr);
    ASSERT_EQ(a->effect.cue_count, 1);
    EXPECT_EQ(a->effect.cues[0], 102);
    EXPECT_EQ(a->reach + a->drift_hold, 0);
    tarn_attack_frame(a.get(), 0, &rng, 0, nullptr, nullptr);
    EXPECT_EQ(a->effect.cue_count, 0);
    tarn_attack_quad q[4];
    tarn_attack_art art{};
    EXPECT_EQ(tarn_attack_draw(a.get(), nullptr, nullptr, nullptr, a.get(), q, 4), 0);
    EXPECT_EQ(tarn_attack_draw(a.get(), &art, nullptr, nullptr, a.get(), q, 4), 0);
    tarn_effect_free(&a->effect);

    tarn_attack_init(a.get(), 1, 0);
    EXPECT_EQ(a->effect.active, 0);
    EXPECT_EQ(tarn_attack_active(a.get()), 0);
    EXPECT_EQ(tarn_attack_active(nullptr), 0);
}
