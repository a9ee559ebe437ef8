#include "game/camdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/edition.h"
#include "game/exe.h"
#include "writers/cam_path.h"
#include "writers/psx_exe.h"

namespace {

// An executable with the director's tables: the console's sine table over a turn and a quarter,
// marks 100 + 10 i, direction script rows of byte value r + 1 and a default view of its own.
tw::psx_exe director_exe() {
    tw::psx_exe exe;
    for (uint32_t i = 0; i < 5120; i++)
        exe.poke16(0x80051cc8 + 2 * i, uint16_t(int16_t(std::lround(std::sin(i * 2 * M_PI / 4096) * 4096))));
    for (uint32_t i = 0; i < 162; i++) exe.poke16(0x80051b00 + 2 * i, 100 + 10 * i);
    for (uint32_t r = 0; r < 7; r++)
        for (uint32_t b = 0; b < 194; b++) exe.poke8(0x80051590 + 194 * r + b, r + 1);
    const int32_t eye[3] = {100, -500, 3000}, target[3] = {10, -300, 0};
    for (uint32_t i = 0; i < 3; i++) {
        exe.poke32(0x80051ae0 + 4 * i, uint32_t(eye[i]));
        exe.poke32(0x80051af0 + 4 * i, uint32_t(target[i]));
    }
    return exe;
}

// A director loaded from that executable, on the PAL edition.
std::unique_ptr<tarn_camdir> loaded() {
    tarn_region_set(TARN_REGION_PAL);
    static tw::psx_exe exe = director_exe();
    tarn_exe view{};
    tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size());
    auto c = std::make_unique<tarn_camdir>();
    EXPECT_EQ(tarn_camdir_load(c.get(), &view), 1);
    return c;
}

// A path record as the director reads it (the blob record past its size word).
tw::bytes path_record(int keys, uint16_t flags = 0x4000) {
    tw::cam_record r;
    r.flags = flags;
    for (int k = 0; k < keys; k++) {
        tw::cam_key key;
        key.eye = {int16_t(10 * k), int16_t(-100 - k), int16_t(2000 + k)};
        key.target = {int16_t(k), int16_t(-50), int16_t(-k)};
        key.roll = int16_t(8 * k);
        r.keys.push_back(key);
    }
    tw::bytes b = tw::cam_record_bytes(r);
    return tw::bytes(b.begin() + 4, b.end());
}

// A scripted battle: random numbers from a fixed list (then a counter), the cut callbacks log the
// cut numbers asked for and answer one path for every number.
struct script {
    tarn_camdir_env env{};
    std::vector<int32_t> randoms;
    size_t next = 0;
    std::vector<int> cuts, stage_cuts;
    tw::bytes path = path_record(120);
    bool stage_has_cuts = true;

    script() {
        env.tick_step = 2;
        env.user = this;
        env.random = [](void *u) {
            auto *s = static_cast<script *>(u);
            return s->next < s->randoms.size() ? s->randoms[s->next++] : int32_t(s->next++ * 7);
        };
        env.cut = [](void *u, int n) -> const uint8_t * {
            auto *s = static_cast<script *>(u);
            s->cuts.push_back(n);
            return s->path.data();
        };
        env.stage_cut = [](void *u, int n) -> const uint8_t * {
            auto *s = static_cast<script *>(u);
            s->stage_cuts.push_back(n);
            return s->stage_has_cuts ? s->path.data() : nullptr;
        };
        for (int d = 0; d < 2; d++) {
            env.dancer[d].id = -1;
            env.dancer[d].position[0] = d ? 600 : -600;
            env.dancer[d].position[2] = 50;
            env.dancer[d].height = -700;
            env.dancer[d].trait_value = -1;
        }
    }
};

// Runs the opening blend and the first follow step: 15 steps of blend, then the follow starts.
void boot(tarn_camdir *c, script &s) {
    s.stage_has_cuts = false;
    tarn_camdir_start(c, &s.env);
    for (int i = 0; i < 16; i++) tarn_camdir_frame(c, &s.env);
    s.stage_has_cuts = true;
    s.cuts.clear();
    s.stage_cuts.clear();
}

TEST(CamDir, LoadNeedsTheSineTable) {
    auto c = loaded();
    EXPECT_EQ(c->path[1024], 4096);
    EXPECT_EQ(c->timeline[161], 100 + 1610);
    EXPECT_EQ(c->cuts[6][193], 7);
    EXPECT_EQ(c->cut_count, 7);
    EXPECT_EQ(c->neutral_eye[1], -500);

    tw::psx_exe small(0x41000);  // ends before the sine table does
    tarn_exe view{};
    tarn_exe_from_bytes(&view, small.image.data(), small.image.size());
    tarn_camdir d{};
    d.cut_count = 3;
    EXPECT_EQ(tarn_camdir_load(&d, &view), 0);
    EXPECT_EQ(d.cut_count, 0);
}

TEST(CamDir, OpeningBlendTakesFifteenSteps) {
    auto c = loaded();
    script s;
    s.stage_has_cuts = false;
    tarn_camdir_start(c.get(), &s.env);
    EXPECT_EQ(c->eye[2], 4000);
    tarn_camdir_frame(c.get(), &s.env);
    // Two ticks of thirty from (0, 752, 4000) toward (100, -500, 3000).
    const int32_t w = 2 * 4096 / 30;
    EXPECT_EQ(c->eye[2], ((4000 * (4096 - w)) >> 12) + ((3000 * w) >> 12));
    EXPECT_EQ(c->eye[0], (100 * w) >> 12);
    for (int i = 2; i <= 14; i++) tarn_camdir_frame(c.get(), &s.env);
    EXPECT_EQ(c->state, TARN_CAMDIR_BLEND);
    tarn_camdir_frame(c.get(), &s.env);
    EXPECT_EQ(c->state, TARN_CAMDIR_DEFAULT);
    EXPECT_EQ(c->eye[0], 100);
    EXPECT_EQ(c->eye[1], -500);
    EXPECT_EQ(c->eye[2], 3000);
    EXPECT_EQ(c->target[1], -300);
    tarn_camdir_frame(c.get(), &s.env);
    EXPECT_EQ(c->state, TARN_CAMDIR_FOLLOW);
    EXPECT_EQ(c->follow_mode, 1);
    EXPECT_EQ(c->default_view[0], 100);
}

TEST(CamDir, TurnCutPlaysOverSixteenBeats) {
    auto c = loaded();
    script s;
    boot(c.get(), s);
    s.env.t0 = 100;
    s.env.t16 = 468;
    s.randoms = {5};
    s.env.flags = 1 << 2;  // the first dancer's turn
    tarn_camdir_frame(c.get(), &s.env);
    ASSERT_EQ(s.cuts.size(), 1u);
    EXPECT_EQ(s.cuts[0], 5 % 8 + 13);
    EXPECT_EQ(c->state, TARN_CAMDIR_PATH);
    EXPECT_EQ(c->speed, 1335);  // 120 x 4096 / 368
    EXPECT_EQ(c->mode, 1);
    // Anchored on the dancer, raised to its height because the follow was running.
    EXPECT_EQ(c->offset[0], -600);
    EXPECT_EQ(c->offset[1], -700);
    EXPECT_EQ(c->offset[2], 50);
    // The first key plus the anchor.
    EXPECT_EQ(c->eye[0], -600);
    EXPECT_EQ(c->eye[1], -100 - 700);
    EXPECT_EQ(c->eye[2], 2000 + 50);

    s.env.flags = 2 << 2;  // the second dancer's: mirrored
    tarn_camdir_frame(c.get(), &s.env);
    EXPECT_EQ(c->mode, 5);
    EXPECT_EQ(c->offset[0], 600);
    EXPECT_EQ(c->offset[1], 0);  // the state was a path: the dancer's own y

    // Without a span the path plays at the fixed speed of the length, 6/5 of it on PAL.
    s.env.t16 = s.env.t0 - 100;
    s.env.flags = 1 << 2;
    tarn_camdir_frame(c.get(), &s.env);
    EXPECT_EQ(c->speed, 120);
}

TEST(CamDir, FollowWithEqualMetersGivesTheDefaultView) {
    auto c = loaded();
    script s;
    boot(c.get(), s);
    // The follow began from the executable's default view and moves 1/8 of the way each step.
    EXPECT_EQ(c->follow_view[0], 0);
    EXPECT_EQ(c->follow_view[1], 752);
    EXPECT_EQ(c->follow_view[2], 4000);
    EXPECT_EQ(c->follow_view[3], 0);
    EXPECT_EQ(c->follow_view[4], 752);
    EXPECT_EQ(c->follow_view[5], 0);
    EXPECT_EQ(c->eye[0], 100 + ((0 - 100) >> 3));
    EXPECT_EQ(c->eye[1], -500 + ((752 + 500) >> 3));
    EXPECT_EQ(c->target[0], 10 + ((0 - 10) >> 3));

    // A lead of 3000 for the second dancer swings the eye over to negative x (d > 0 negates x).
    s.env.meter[1] = 3000;
    tarn_camdir_frame(c.get(), &s.env);
    int32_t a = 3000 / 5;
    EXPECT_EQ(c->follow_view[0], 4 * (c->path[a] * 1200 / 4096));
    EXPECT_EQ(c->follow_view[2], 4 * (c->path[3000 / 7 + 1024] * 1000 / 4096));
    // A dancer holding the plain view keeps the default view whatever the meters.
    s.env.state_flags[0] = 0x08;
    tarn_camdir_frame(c.get(), &s.env);
    EXPECT_EQ(c->follow_view[0], 0);
    EXPECT_EQ(c->follow_view[2], 4000);
}

TEST(CamDir, FocusPlaysACloseCut) {
    auto c = loaded();
    script s;
    boot(c.get(), s);
    s.randoms = {4};
    s.env.state_flags[1] = 0x200;
    s.env.flags = 0x100;
    tarn_camdir_frame(c.get(), &s.env);
    EXPECT_EQ(c->focus_side, 1);
    ASSERT_EQ(s.cuts.size(), 1u);
    EXPECT_EQ(s.cuts[0], 4 % 3);
    EXPECT_EQ(c->mode, 2);
    EXPECT_EQ(c->speed, 2457);  // 2048 x 6 / 5 on PAL
    EXPECT_EQ(c->offset[0], 600);
    EXPECT_EQ(c->offset[1], -700);

    // A focus with nobody asking for it returns to the default view.
    s.env.flags = 0;
    tarn_camdir_frame(c.get(), &s.env);
    s.env.state_flags[1] = 0;
    s.env.flags = 0x100;
    tarn_camdir_frame(c.get(), &s.env);
    EXPECT_EQ(c->focus_side, -1);
    EXPECT_EQ(c->state, TARN_CAMDIR_DEFAULT);
    EXPECT_EQ(c->eye[2], 3000);
}

// Walks the song's time through every mark with timeline cuts on; answers the cuts asked for.
std::vector<int> run_timeline(tarn_camdir *c, script &s) {
    s.env.flags = 0x200;
    s.env.time = 0;
    tarn_camdir_frame(c, &s.env);  // the first step primes the timeline at time 0
    std::vector<int> marks_at_cut;
    for (int t = 2; t <= 100 + 10 * 161 + 40; t += 2) {
        s.env.time = t;
        size_t before = s.cuts.size();
        tarn_camdir_frame(c, &s.env);
        if (s.cuts.size() != before) marks_at_cut.push_back(c->mark);
    }
    return marks_at_cut;
}

TEST(CamDir, TimelineCutsOnQuarterBeatsAndCloses) {
    auto c = loaded();
    script s;
    boot(c.get(), s);
    s.randoms = {1};  // not dramatic
    std::vector<int> at = run_timeline(c.get(), s);
    ASSERT_EQ(at, (std::vector<int>{1, 33, 65, 97, 129}));
    ASSERT_EQ(s.cuts.size(), 5u);
    EXPECT_EQ(s.cuts[4], 10);  // mark 129: the closing cut
    EXPECT_EQ(c->speed, 2457);
    for (int i = 0; i < 4; i++) {
        EXPECT_GE(s.cuts[i], 6);
        EXPECT_LE(s.cuts[i], 12);
        if (i) {
            EXPECT_NE(s.cuts[i], s.cuts[i - 1]) << "cut " << i;
        }
    }
    // The timed script plays from mark n - 1 to mark n + 31.
    c = loaded();
    script fixed;
    boot(c.get(), fixed);
    fixed.randoms = {1, 0, 0, 0, 0, 0, 0};  // the same draw every time
    run_timeline(c.get(), fixed);
    EXPECT_EQ(fixed.cuts, (std::vector<int>{6, 7, 6, 7, 10}));
}

TEST(CamDir, DirectionScriptsWalkAtMostSixteenKeys) {
    auto c = loaded();
    script s;
    uint8_t *row = c->cuts[1];
    row[0] = 200;  // the rules data asks for 200 keys; the row holds 16
    row[1] = 0;
    for (int k = 0; k < 16; k++) {
        row[12 * k + 2] = 2;  // two ticks a key
        row[12 * k + 3] = 0;
        row[12 * k + 6] = uint8_t(k);
        row[12 * k + 7] = 0;
    }
    tarn_camdir_table_start(c.get(), 2, 1);
    int max_key = 0, wraps = 0, last = -1;
    for (int i = 0; i < 40; i++) {
        tarn_camdir_frame(c.get(), &s.env);
        if (i == 0) {
            EXPECT_EQ(c->eye[0], 0);  // the first step puts the eye on key 0
        }
        max_key = std::max(max_key, c->key);
        if (c->key < last) wraps++;
        last = c->key;
    }
    EXPECT_EQ(max_key, 15);
    EXPECT_EQ(wraps, 2);
    EXPECT_EQ(c->target[0], 600);  // the follow side's dancer
}

TEST(CamDir, PathStepBlendsMirrorsAndOffsets) {
    auto c = loaded();
    tw::bytes p = path_record(2, 0xc000);
    const int32_t offset[4] = {1000, 0, 0, 5};
    tarn_camdir_path_start(c.get(), p.data(), 4, offset);  // two keys over four ticks
    EXPECT_EQ(c->speed, 2048);
    tarn_camdir_path_update(c.get(), 1);
    EXPECT_EQ(c->eye[0], 1000);  // key 0: x 0, mirrored, then offset
    tarn_camdir_path_update(c.get(), 1);
    // Half way: eye x (0 + 10) / 2 = 5, mirrored to -5, plus 1000; roll (0 + 8) / 2.
    EXPECT_EQ(c->eye[0], 995);
    EXPECT_EQ(c->eye[1], ((-101 * 2048) >> 12) + ((-100 * 2048) >> 12));
    EXPECT_EQ(c->roll, 4);
    EXPECT_EQ(c->state, TARN_CAMDIR_PATH);
    tarn_camdir_path_update(c.get(), 2);  // the last key; the path ends there
    EXPECT_EQ(c->state, TARN_CAMDIR_DEFAULT);
    EXPECT_EQ(c->eye[0], 990);
    EXPECT_EQ(c->last_speed, 384);

    // A fixed target comes with keys that carry none.
    tw::bytes q = path_record(3, 0x0000);
    tarn_camdir_path_start(c.get(), q.data(), 3, nullptr);  // a key a tick, no offset
    for (int t = 0; t < 3; t++) tarn_camdir_path_update(c.get(), 1);
    EXPECT_EQ(c->eye[0], 20);
    EXPECT_EQ(c->target[0], 0);
    EXPECT_EQ(c->roll, 0);
}

TEST(CamDir, BeatTimelineMarksQuarterBeats) {
    auto c = loaded();
    struct {
        int32_t span;
        int index;
        uint16_t mark;
    } cases[] = {
        {368, 0, 92},  {368, 4, 115},  {368, 159, 1006}, {368, 160, 1012},
        {10, 0, 92},   {368, 161, 1017}, {40000, 159, 65535}, {40000, 0, 10000},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.span * 1000 + k.index);
        tarn_camdir_beat_timeline(c.get(), k.span);
        EXPECT_EQ(c->timeline[k.index], k.mark);
    }
}

TEST(CamDir, TraitsOfAnAbsentDancerAreNone) {
    tarn_camdir_dancer d{};
    d.id = 70;
    d.pair = d.flag_c = 1;
    d.trait_value = 5;
    tarn_camdir_dancer_traits(&d);
    EXPECT_EQ(d.pair, 0);
    EXPECT_EQ(d.flag_c, 0);
    EXPECT_EQ(d.trait_value, -1);
    EXPECT_EQ(d.trait_kind, 0);
}

}  // namespace
