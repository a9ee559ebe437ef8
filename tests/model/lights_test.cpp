#include "model/lights.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/content.h"
#include "script/content_fixture.h"
#include "util/gte_math.h"

namespace {

void replace(std::string &text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Stage SA keeps the kit's tier2_early row; SB has a tier1 row of duration 8 fading colours and
// angles, light1's first angle going from 4000 to 100; SC gives light1 as a matrix.
struct light_content : content_dirs {
    light_content() : content_dirs(4, 1) {
        std::string &sb = tree.files["stages/sb.bdat"];
        replace(sb, "trigger = tier2_early\ninterval = 30\nblends = colour matrix\nbeat = 4",
                "trigger = tier1\ninterval = 8\nblends = colour matrix euler");
        replace(sb, "light1_e0 = 0 1024 0", "light1_e0 = 4000 1024 0");
        replace(sb, "light1_e0 = 4 5 6", "light1_e0 = 100 1024 0");
        std::string &sc = tree.files["stages/sc.bdat"];
        replace(sc, "light1_e0 = 0 1024 0\nlight1_e2 = 0 -1024 0", "light1_dir = 4096 0 0 0 4096 0 0 0 4096");
        // SD: flicker rows for three lights and a prop row that snaps.
        std::string rows;
        for (auto [trigger, base] : {std::pair{"flicker_a", 100}, std::pair{"flicker_b", 200}}) {
            rows += std::string("[retarget]\ntrigger = ") + trigger + "\ninterval = 4\nblends = colour\n";
            for (int l = 0; l < 3; l++) {
                const char *nm[] = {"light1", "light2", "light0"};
                std::string b = std::to_string(base + l);
                rows += std::string(nm[l]) + "_bk = " + b + " " + b + " " + b + "\n";
                rows += std::string(nm[l]) + "_lcm = 0 0 0 0 0 0 0 0 0\n" + nm[l] + "_e0 = 0 0 0\n" + nm[l] +
                        "_e2 = 0 0 0\n";
            }
            rows += "\n";
        }
        rows += "[retarget]\ntrigger = prop\ninterval = -1\nblends = colour\n";
        for (const char *nm : {"light1", "light2"})
            rows += std::string(nm) + "_bk = 77 77 77\n" + nm + "_lcm = 0 0 0 0 0 0 0 0 0\n" + nm + "_e0 = 0 0 0\n" +
                    nm + "_e2 = 0 0 0\n";
        rows += "\n";
        replace(tree.files["stages/sd.bdat"], "[retarget]", rows + "[retarget]");
    }
};

TEST(Lights, NcdOfTheSyntheticStage) {
    light_content c;
    ASSERT_EQ(c.load(), 1);
    tarn_light_set set;
    ASSERT_EQ(tarn_light_for_stage_alt("SA", 0, 0, &set), 1);
    // Angle form: row 0 from angles (0, 1024, 0) points along z, row 1 is its negation, row 2
    // from (0, -1024, 0) points the other way.
    EXPECT_EQ(std::vector<int>(set.dir, set.dir + 9), (std::vector<int>{0, 0, 4096, 0, 0, -4096, 0, 0, -4096}));
    EXPECT_EQ(set.back[0], 16);
    uint8_t in[3] = {128, 128, 128}, out[3], sq[3];
    // A normal no light reaches: only the back colour, 16 x 65536 >> 12 = 256, x 128 >> 12 = 8.
    tarn_light_ncd(set.dir, &set, 4096, 0, 0, in, out);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 16);
    EXPECT_EQ(out[2], 24);
    for (int nz : {4096, -4096, 1000}) {
        tarn_light_ncd(set.dir, &set, 0, 0, nz, in, out);
        tarn_light_ncd_sqr(set.dir, &set, 0, 0, nz, 0, in, sq);
        EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(sq, sq + 3)) << nz;
    }
    EXPECT_EQ(tarn_light_for_stage_alt("ZZ", 0, 0, &set), 0);
    tarn_light_set l0;
    EXPECT_EQ(tarn_stage_light0("SA", &l0), 1);  // light0's colour entries are not all zero
    EXPECT_EQ(l0.dir[0], 100);                   // light0 is given as a matrix
}

TEST(Lights, ColourModels) {
    tarn_light_set s = {};
    s.dir[0] = 4096;        // light 0 along x
    s.colour[0] = 4096;     // red from light 0
    s.colour[3] = -4096;    // green darkened by light 0
    uint8_t in[3] = {128, 128, 128}, out[3];
    struct {
        const char *what;
        int model, power, nx;
        int red, green;
    } cases[] = {
        {"ncd facing", 0, 0, 4096, 128, 0},
        {"ncd half", 0, 0, 2048, 64, 0},
        {"square half", 1, 1, 2048, 32, 0},
        {"square twice", 1, 2, 2048, 8, 0},
        {"soft facing", 2, 0, 4096, 128, 0},
        {"soft side", 2, 0, 0, 32, 0},       // ((0 + 4096) >> 1)^2 >> 12 = 1024
        {"soft away", 2, 0, -4096, 0, 0},
        {"soft half", 2, 1, 2048, 40, 0},    // 3072^2 >> 12 = 2304, squared once 1296
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.model == 0) tarn_light_ncd(s.dir, &s, c.nx, 0, 0, in, out);
        else if (c.model == 1) tarn_light_ncd_sqr(s.dir, &s, c.nx, 0, 0, c.power, in, out);
        else tarn_light_ncd_soft(s.dir, &s, c.nx, 0, 0, c.power, in, out);
        EXPECT_EQ(out[0], c.red);
        EXPECT_EQ(out[1], c.green);
    }
    s.back[2] = 255;
    tarn_light_ncd(s.dir, &s, 0, 0, 0, in, out);
    EXPECT_EQ(out[2], 127);  // 255 x 16 = 4080 in 4.12; x 128 >> 12 = 127
}

TEST(Lights, NodeMatrixRoundsAndClamps) {
    tarn_light_set s = {};
    s.dir[0] = -32768;
    s.dir[4] = 32767;
    s.dir[8] = 4096;
    float rot[9] = {1, 0, 0, 0, 2, 0, 0, 0, 1.0f / 8192};
    int16_t out[9];
    tarn_light_node_matrix(&s, rot, out);
    EXPECT_EQ(out[0], -0x8000);  // -32768 x 4096 lies below -0x7fff000
    EXPECT_EQ(out[4], 0x7fff);   // 32767 x 8192 >> 12 is above 0x7fff
    EXPECT_EQ(out[8], 1);        // 0.5 rounds away from zero to 1: 4096 x 1 >> 12
    EXPECT_EQ(out[1], 0);
}

TEST(Lights, FadesStepByTheirWeights) {
    light_content c;
    ASSERT_EQ(c.load(), 1);
    tarn_light_anim a = {};
    tarn_light_anim_init_alt(&a, "SB", 0);
    ASSERT_EQ(a.active, 1);
    EXPECT_STREQ(a.code, "SB");
    tarn_light_set out[2];
    // Back colour 16 toward 1 with weights 1024, 2048, 3072, then the target.
    int expect_back[4] = {12, 8, 4, 1};
    // Light1's first angle: 4000 toward 100 is +196 through the turn, following the colour weight.
    int expect_angle[4] = {4000 + 49, 4000 + 98, 4000 + 147, 100};
    for (int frame = 0; frame < 4; frame++) {
        SCOPED_TRACE(frame);
        tarn_light_anim_frame(&a, 1, 0, 2, out);
        EXPECT_EQ(out[0].back[0], expect_back[frame]);
        tarn_gte_matrix m;
        tarn_svec3 ang = {int16_t(expect_angle[frame]), 1024, 0};
        tarn_rot_matrix_gte(&ang, &m);
        EXPECT_EQ(std::vector<int>(out[0].dir, out[0].dir + 3), std::vector<int>(m.m, m.m + 3));
    }
    EXPECT_EQ(a.duration[TARN_FADE_BACK], 0);
    EXPECT_EQ(a.duration[TARN_FADE_ANGLES], 0);
    EXPECT_EQ(a.current[0].a[0], 100);
    EXPECT_EQ(a.current[0].colour[8], 16);
    // Light0 is outside the row's two targets and stays as it was.
    EXPECT_EQ(a.current[2].back[0], 16);
    // The same tier fires nothing again.
    tarn_light_anim_frame(&a, 1, 0, 2, out);
    EXPECT_EQ(a.duration[TARN_FADE_COLOUR], 0);
}

TEST(Lights, TierTwoRowsFireOnlyOnTierTwo) {
    light_content c;
    ASSERT_EQ(c.load(), 1);
    tarn_light_anim a = {};
    tarn_light_anim_init_alt(&a, "SA", 0);
    ASSERT_EQ(a.active, 1);
    tarn_light_set out[2];
    tarn_light_anim_frame(&a, 2, 10, 2, out);  // beat 10 is past the row's 4: tier2_late, none here
    tarn_light_anim_frame(&a, 1, 0, 2, out);   // tier 1 on a stage with tier2 rows: nothing
    for (int i = 0; i < 9; i++) EXPECT_EQ(a.duration[i], 0) << i;
    tarn_light_anim_frame(&a, 2, 0, 2, out);   // tier 2 before beat 4: tier2_early
    EXPECT_EQ(a.duration[TARN_FADE_BACK + 0], 30);
    EXPECT_EQ(a.duration[TARN_FADE_COLOUR + 1], 30);
    EXPECT_EQ(a.duration[TARN_FADE_ANGLES + 0], 0);  // the row has no angle table
    EXPECT_EQ(a.elapsed[TARN_FADE_BACK + 0], 2);
}

TEST(Lights, FlickerTakesLightsInTurnAndPropRowsSnap) {
    light_content c;
    ASSERT_EQ(c.load(), 1);
    tarn_light_anim a = {};
    tarn_light_anim_init_alt(&a, "SD", 0);
    ASSERT_EQ(a.active, 1);
    tarn_light_set out[2];
    tarn_light_anim_frame(&a, 0, 0, 2, out);
    // Light0 takes the even turn (flicker_b), light1 the odd one (flicker_a), light2 the next even.
    EXPECT_EQ(a.target[2].back[0], 202);
    EXPECT_EQ(a.target[0].back[0], 100);
    EXPECT_EQ(a.target[1].back[0], 201);
    EXPECT_EQ(a.flicker, 3);
    EXPECT_EQ(a.duration[TARN_FADE_BACK + 2], 4);
    tarn_light_anim_frame(&a, 0, 0, 2, out);
    EXPECT_EQ(a.target[2].back[0], 102);  // the counter goes on: light0 now takes flicker_a
    EXPECT_EQ(a.flicker, 6);
    tarn_light_anim_prop(&a, 1);
    EXPECT_EQ(a.target[0].back[0], 77);
    tarn_light_anim_prop(&a, 1);  // the same value again applies nothing
    a.target[0].back[0] = 5;
    tarn_light_anim_prop(&a, 1);
    EXPECT_EQ(a.target[0].back[0], 5);
}

TEST(Lights, MatrixStagesStayStill) {
    light_content c;
    ASSERT_EQ(c.load(), 1);
    tarn_light_anim a = {};
    a.last_prop = 9;
    tarn_light_anim_init_alt(&a, "SC", 0);
    EXPECT_EQ(a.active, 0);
    EXPECT_EQ(a.last_prop, 9);  // kept across the reset
    EXPECT_EQ(a.light0_present, 1);
    tarn_light_set out[2];
    memset(out, 0x5a, sizeof out);
    tarn_light_anim_frame(&a, 1, 0, 2, out);
    EXPECT_EQ(out[0].back[0], 0x5a);
    tarn_light_set set;
    ASSERT_EQ(tarn_light_for_stage_alt("SC", 0, 0, &set), 1);
    EXPECT_EQ(set.dir[4], 4096);
    tarn_light_anim none = {};
    tarn_light_anim_init_alt(&none, "ZZ", 0);
    EXPECT_EQ(none.active, 0);
    EXPECT_STREQ(none.code, "");
}

}  // namespace
