// Duriv Ivod's state machine over the synthetic battle world: the menu's rows and their wraps, the
// key repeat, the routine player, the presets (from the formula worked by hand), moves the
// content's view table lacks, START, the environment and the orbit camera against a float
// reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "support/battle_world.h"
#include "round/dview.h"
#include "round/round_setup.h"
#include "scene/scene.h"
#include "script/content.h"

namespace {

constexpr uint32_t UP = 0x10, DOWN = 0x20, LEFT = 0x40, RIGHT = 0x80, CROSS = 0x100, START = 0x8, TRIANGLE = 0x4;

template <typename F>
void edit_content(F edit) {
    auto c = std::make_unique<tarn_content>(*tarn_content_get());
    edit(*c);
    tarn_content_commit(c.get());
}

// The built-in preset bases and a view table of 12 rows with bases past its end.
void builtin_bases(tarn_content &c) {
    const uint8_t bases[8] = {1, 2, 4, 7, 11, 16, 22, 29};
    memcpy(c.frontend.view_presets, bases, 8);
}
void short_table(tarn_content &c) {
    c.frontend.view_move_count = 12;
    c.frontend.view_presets[7] = 250;
}

struct view_world {
    battle_world w{TARN_REGION_NTSC};
    std::unique_ptr<tarn_battle> b = std::make_unique<tarn_battle>();
    tarn_dview d{};
    explicit view_world(void (*edit)(tarn_content &) = nullptr) {
        if (edit) edit_content(edit);
        tarn_battle_start(b.get(), nullptr, 7, 0, 1, -1);
        tarn_battle_bind_anims(b.get(), &w.sets[0], &w.sets[1]);
        tarn_battle_set_dview(b.get());
        tarn_dview_start(&d, b.get(), nullptr);
    }
    ~view_world() { tarn_battle_free(b.get()); }
    // Menu steps with these buttons held: the menu steps on even ticks with what the two ticks
    // gathered, so each is two ticks, the buttons given on the first.
    void steps(uint32_t buttons, int n = 1) {
        for (int i = 0; i < n; i++) {
            if (b->beat.tick & 1u) tarn_dview_step(&d, 0, b.get(), nullptr);
            tarn_dview_step(&d, buttons, b.get(), nullptr);
            tarn_dview_step(&d, 0, b.get(), nullptr);
        }
    }
    void tap(uint32_t button) {
        steps(button);
        steps(0);
    }
};

struct env_guard {
    const char *name;
    env_guard(const char *n, const char *v) : name(n) { setenv(n, v, 1); }
    ~env_guard() { unsetenv(name); }
};

}  // namespace

TEST(Dview, StartsWithTheMenuOnTheFirstSlot) {
    view_world v;
    ASSERT_TRUE(v.w.loaded);
    EXPECT_EQ(v.d.active, 1);
    EXPECT_EQ(v.d.menu, 1);
    EXPECT_EQ(v.d.speed, 30);
    EXPECT_EQ(v.d.cursor, 0);
    EXPECT_EQ(v.d.distance, 3500);
    EXPECT_EQ(v.d.own_shots, 1);  // no staging, so no director
    for (int16_t s : v.d.steps) EXPECT_EQ(s, -1);
}

// Holding Right: one step on the press, then nothing until the count passes 20 (ten steps of two
// ticks), then one a step; 60 wraps to 4.
TEST(Dview, HeldRightOnTheSpeedRowRepeatsAndWraps) {
    view_world v;
    ASSERT_TRUE(v.w.loaded);
    v.d.cursor = TARN_DVIEW_ROW_SPEED;
    int seen[40];
    for (int &s : seen) {
        v.steps(RIGHT);
        s = v.d.speed;
    }
    EXPECT_EQ(seen[0], 31);
    for (int i = 1; i < 10; i++) EXPECT_EQ(seen[i], 31) << i;
    EXPECT_EQ(seen[10], 32);
    EXPECT_EQ(seen[11], 33);
    // One a step from the eleventh: 60 at the 39th, then 4.
    EXPECT_EQ(seen[38], 60);
    EXPECT_EQ(seen[39], 4);
    v.steps(0);
    EXPECT_EQ(v.d.held[3], 0);
    // Lowering: 4 wraps to 60, 5 goes to 4.
    v.tap(LEFT);
    EXPECT_EQ(v.d.speed, 60);
    v.d.speed = 5;
    v.tap(LEFT);
    EXPECT_EQ(v.d.speed, 4);
    // Up and Down together move the cursor back and forth; Up from 0 wraps to the back row.
    v.d.cursor = 0;
    v.tap(UP);
    EXPECT_EQ(v.d.cursor, TARN_DVIEW_ROW_BACK);
    v.tap(DOWN);
    EXPECT_EQ(v.d.cursor, 0);
}

TEST(Dview, RowsWrapAtTheirEnds) {
    view_world v;
    ASSERT_TRUE(v.w.loaded);
    struct row_case {
        int row, from;
        uint32_t key;
        int to;
    };
    const row_case cases[] = {
        {0, 65, RIGHT, -1},  {0, -1, LEFT, 65},  {0, -1, RIGHT, 0},   {0, 200, RIGHT, -1}, {0, 200, LEFT, 65},
        {TARN_DVIEW_ROW_PRESET, 64, RIGHT, 0},   {TARN_DVIEW_ROW_PRESET, 0, LEFT, 64},
        {TARN_DVIEW_ROW_CAMERA, 10, RIGHT, 0},   {TARN_DVIEW_ROW_CAMERA, 0, LEFT, 10},
        {TARN_DVIEW_ROW_SPEED, 2, RIGHT, 4},     {TARN_DVIEW_ROW_SPEED, 62, LEFT, 60},
    };
    for (const row_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " from " << c.from);
        v.d.cursor = c.row;
        int *value = c.row == TARN_DVIEW_ROW_PRESET ? &v.d.preset
                     : c.row == TARN_DVIEW_ROW_CAMERA ? &v.d.camera
                     : c.row == TARN_DVIEW_ROW_SPEED  ? &v.d.speed
                                                      : nullptr;
        if (value)
            *value = c.from;
        else
            v.d.steps[c.row] = int16_t(c.from);
        v.tap(c.key);
        EXPECT_EQ(value ? *value : v.d.steps[c.row], c.to);
    }
    // The wheel's notches act on the focused row one by one.
    v.d.cursor = TARN_DVIEW_ROW_SPEED;
    v.d.speed = 30;
    tarn_dview_wheel(&v.d, -3);
    v.steps(0);
    EXPECT_EQ(v.d.speed, 27);
}

// The routine: the idle clip first, then slot 7 again and again; an empty routine idles.
TEST(Dview, SlotSevenAloneLoopsAndAnEmptyRoutineIdles) {
    view_world v;
    ASSERT_TRUE(v.w.loaded);
    v.d.steps[7] = 3;
    const int32_t clip = tarn_content_get()->frontend.view_move_numbers[3];
    const int32_t beats = tarn_content_get()->frontend.view_move_beats[3];
    ASSERT_GT(beats, 0);
    int starts_of_move = 0, idles = 0, last_start = -1;
    for (int t = 0; t < 3000; t++) {
        tarn_dview_step(&v.d, 0, v.b.get(), nullptr);
        const tarn_dancer_anim &a = v.b->dancers[0];
        if (a.start != last_start) {
            last_start = a.start;
            if (a.clip_id == clip) starts_of_move++;
            if (a.clip_id == TARN_DVIEW_IDLE) idles++;
            if (starts_of_move == 0) {
                EXPECT_EQ(a.clip_id, TARN_DVIEW_IDLE);
            } else {
                EXPECT_EQ(a.clip_id, clip);
                EXPECT_EQ(v.d.playing, 7);
                // At speed 30 a beat is 30 x 5 / 6 = 25 ticks.
                EXPECT_EQ(a.length, beats * 25);
            }
        }
    }
    EXPECT_EQ(idles, 1);
    EXPECT_GE(starts_of_move, 5);

    view_world e;
    int restarts = 0;
    last_start = -1;
    for (int t = 0; t < 3000; t++) {
        tarn_dview_step(&e.d, 0, e.b.get(), nullptr);
        const tarn_dancer_anim &a = e.b->dancers[0];
        if (a.start != last_start) {
            last_start = a.start;
            restarts++;
            EXPECT_EQ(a.clip_id, TARN_DVIEW_IDLE);
            EXPECT_EQ(a.place.use_base, 1);
        }
    }
    EXPECT_GE(restarts, 2);
    EXPECT_EQ(e.d.playing, -1);
}

TEST(Dview, StartLeavesAtOnceOnEveryRow) {
    for (int row = 0; row <= TARN_DVIEW_ROW_BACK; row++) {
        SCOPED_TRACE(row);
        view_world v;
        ASSERT_TRUE(v.w.loaded);
        v.d.cursor = row;
        uint32_t tick = v.b->beat.tick;
        // The step that sees START answers 1 and leaves the battle's clock alone.
        v.b->beat.tick &= ~1u;
        tick = v.b->beat.tick;
        EXPECT_EQ(tarn_dview_step(&v.d, START | RIGHT, v.b.get(), nullptr), 1);
        EXPECT_EQ(v.d.active, 0);
        EXPECT_EQ(v.b->beat.tick, tick);
        EXPECT_EQ(v.d.cursor, row);
    }
    // Gathered on an odd tick, it acts on the next even one.
    view_world v;
    v.b->beat.tick |= 1u;
    EXPECT_EQ(tarn_dview_step(&v.d, START, v.b.get(), nullptr), 0);
    EXPECT_EQ(tarn_dview_step(&v.d, 0, v.b.get(), nullptr), 1);
}

// Preset p fills slot i from base i plus the set bits among the lowest i bits of p - 1, slot 7
// from the end value plus all six; the built-in bases are 1 2 4 7 11 16 22 29.
TEST(Dview, PresetsFromTheEnvironmentAndTheMenu) {
    struct preset_case {
        const char *env;
        int preset;
        int16_t slots[8];
    };
    const preset_case cases[] = {
        {"65", 64, {1, 3, 6, 10, 15, 21, 28, 35}},  // bit 0x40: the last preset, p - 1 = 0b111111
        {"1", 1, {1, 2, 4, 7, 11, 16, 22, 29}},
        {"2", 2, {1, 3, 5, 8, 12, 17, 23, 30}},    // p - 1 = 1
        {"6", 6, {1, 3, 5, 9, 13, 18, 24, 31}},    // p - 1 = 0b101
        {"0", 0, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"127", 64, {1, 3, 6, 10, 15, 21, 28, 35}},
    };
    for (const preset_case &c : cases) {
        SCOPED_TRACE(c.env);
        env_guard g("TARN_DVIEW_PRESET", c.env);
        view_world v(builtin_bases);
        ASSERT_TRUE(v.w.loaded);
        EXPECT_EQ(v.d.preset, c.preset);
        for (int i = 0; i < 8; i++) EXPECT_EQ(v.d.steps[i], c.slots[i]) << i;
        for (int i = 8; i < TARN_DVIEW_SLOTS; i++) EXPECT_EQ(v.d.steps[i], -1);
    }
    // Raising the preset row refills the slots.
    view_world v(builtin_bases);
    v.d.cursor = TARN_DVIEW_ROW_PRESET;
    v.tap(RIGHT);
    EXPECT_EQ(v.d.preset, 1);
    EXPECT_EQ(v.d.steps[7], 29);
}

// A move the content's view table lacks plays the idle clip: a shorter table, or preset bases
// that run past its end. Its slot is drawn by number.
TEST(Dview, AnIndexPastTheTablePlaysTheIdleClip) {
    env_guard g("TARN_DVIEW_PRESET", "64");
    view_world v(short_table);
    ASSERT_TRUE(v.w.loaded);
    int32_t ticks = -1;
    EXPECT_EQ(tarn_dview_move_clip(11, 30, &ticks), tarn_content_get()->frontend.view_move_numbers[11]);
    EXPECT_EQ(tarn_dview_move_clip(12, 30, &ticks), TARN_DVIEW_IDLE);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(tarn_dview_move_clip(-1, 30, &ticks), TARN_DVIEW_IDLE);
    EXPECT_EQ(tarn_dview_move_clip(65, 30, &ticks), TARN_DVIEW_IDLE);
    {
        EXPECT_EQ(v.d.steps[7], 256);
        for (int i = 0; i < 7; i++) v.d.steps[i] = -1;
        v.d.steps[3] = 40;  // within 0..65, past the 12 rows
        bool moved = false;
        for (int t = 0; t < 2000; t++) {
            tarn_dview_step(&v.d, 0, v.b.get(), nullptr);
            if (v.d.playing >= 0) {
                moved = true;
                EXPECT_EQ(v.b->dancers[0].clip_id, TARN_DVIEW_IDLE) << v.d.playing;
            }
        }
        EXPECT_TRUE(moved);
    }
}

TEST(Dview, FormatsOnlyTheNumber) {
    struct format_case {
        const char *format, *out;
    };
    const format_case cases[] = {
        {"NO.%2d", "NO. 7"}, {"%d%%", "7%"}, {"%s %n %x", "%s %n %x"}, {"%5d|", "    7|"}, {"", ""}, {"%", "%"},
        {"CAM %d %d", "CAM 7 7"},
    };
    for (const format_case &c : cases) {
        char out[32];
        tarn_dview_format(out, sizeof out, c.format, 7);
        EXPECT_STREQ(out, c.out) << c.format;
    }
    char small[4];
    tarn_dview_format(small, sizeof small, "NO.%2d", 64);
    EXPECT_STREQ(small, "NO.");
}

// The orbit and the fixed shots against the Part's formula in floating point.
TEST(Dview, CameraOrbitsTheStageCentre) {
    env_guard g("TARN_DVIEW_CAM", "6");
    view_world v;
    ASSERT_TRUE(v.w.loaded);
    EXPECT_EQ(v.d.camera, 6);
    EXPECT_EQ(v.d.fixed_shot, 5);
    EXPECT_EQ(tarn_dview_places_camera(&v.d), 1);
    const tarn_dview_shot *s = tarn_dview_own_shot(5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pitch, -768);
    // A choice past the row's range is the random one.
    {
        env_guard big("TARN_DVIEW_CAM", "99");
        view_world r;
        EXPECT_EQ(r.d.camera, 10);
        EXPECT_GE(r.d.fixed_shot, 0);
        EXPECT_LE(r.d.fixed_shot, 8);
    }
    // Free camera: the D-pad turns the orbit, R1 zooms out, pitch and distance are bounded.
    v.d.free = 1;
    v.steps(RIGHT | UP | 0x10000, 10);
    EXPECT_EQ(v.d.yaw, 240);
    EXPECT_EQ(v.d.pitch, -160);
    EXPECT_EQ(v.d.distance, 4780);
    v.steps(UP | 0x10000, 100);
    EXPECT_EQ(v.d.pitch, -896);
    EXPECT_EQ(v.d.distance, 6000);
    v.steps(LEFT | RIGHT, 5);  // opposite keys cancel
    EXPECT_EQ(v.d.yaw, 240);
    tarn_dview_wheel(&v.d, 100);
    EXPECT_EQ(v.d.distance, 2000);
    // Triangle hides the menu; Cross with the menu shown leaves the free camera.
    v.tap(TRIANGLE);
    EXPECT_EQ(v.d.menu, 0);
    v.tap(CROSS);
    EXPECT_EQ(v.d.free, 1);
    v.tap(TRIANGLE);
    v.tap(CROSS);
    EXPECT_EQ(v.d.free, 0);
    // The back row's Cross starts it again.
    v.d.cursor = TARN_DVIEW_ROW_BACK;
    v.tap(CROSS);
    EXPECT_EQ(v.d.free, 1);
}

TEST(Dview, CameraEyeFollowsTheFormula) {
    view_world v;
    ASSERT_TRUE(v.w.loaded);
    auto scene = std::make_unique<tarn_scene>();
    tarn_scene_init(scene.get());
    auto owned = std::make_unique<tarn_setup>();
    tarn_setup &setup = *owned;
    setup.scene = scene.get();
    struct eye_case {
        int16_t yaw, pitch;
        int32_t distance;
    };
    const eye_case cases[] = {{0, 0, 3500}, {1024, -128, 2000}, {-700, 500, 6000}, {2048, 896, 4000}};
    for (const eye_case &c : cases) {
        v.d.free = 1;
        v.d.yaw = c.yaw;
        v.d.pitch = c.pitch;
        v.d.distance = c.distance;
        tarn_dview_camera(&v.d, &setup);
        double y = c.yaw * 2 * M_PI / 4096, p = c.pitch * 2 * M_PI / 4096, d = c.distance;
        const float *eye = setup.cam_params.eye;
        EXPECT_NEAR(eye[0], d * cos(p) * sin(y), 3.0);
        EXPECT_NEAR(eye[1], 752 - d * sin(p), 3.0);
        EXPECT_NEAR(eye[2], d * cos(p) * cos(y), 3.0);
        EXPECT_EQ(setup.cam_params.target[1], 752.0f);
        EXPECT_EQ(setup.override_params.eye[0], eye[0]);
    }
    tarn_scene_free(scene.get());
}
