/*
 * Writes small stage, dancer and roster files into a content tree, loads them, and checks the
 * records that come out through the content getters. Each test makes its own content_dirs, adds
 * its files and only then calls load, since load reads them and answers 1 or 0. The tests pin down
 * two ways of failing: a bad stage entry costs that stage its behaviours while the load goes on,
 * but a bad dancer value makes load answer 0 and leaves the content marked as not loaded.
 */
#include "script/modules.h"

#include <gtest/gtest.h>

#include <string>

#include "script/content.h"
#include "script/rules.h"
#include "content_fixture.h"

namespace {

// A stage's module list sets its bits, its parameters and its scripts.
TEST(ContentModules, StageBehaviours) {
    content_dirs d;
    d.engine_file("data/stages/sa.bdat", "[module]\nname = clear_fade\n\n[module]\nname = panorama\nsky = 3\n"
                                         "row = 1 2 3\nlit = true\n\n[behaviour]\nscript = \"sway\"\n");
    ASSERT_EQ(d.load(), 1);
    const tarn_stage_def *s = tarn_content_stage(0);
    ASSERT_NE(s, nullptr);
    // Two different modules set two different bits: 1 | 2 = 3.
    EXPECT_EQ(s->module_bits, 3u);
    EXPECT_EQ(tarn_stage_has_module("SA", 1), 1);
    // The last argument, -1, matches none of the expected values, so 3 and 1 can only come from
    // the file; lit = true is kept as the integer 1.
    EXPECT_EQ(tarn_stage_module_param("SA", 0, "sky", -1), 3);
    EXPECT_EQ(tarn_stage_module_param("SA", 0, "lit", -1), 1);
    int32_t out[3] = {};
    EXPECT_EQ(tarn_stage_module_params("SA", 0, "row", out, 3), 3);
    EXPECT_EQ(out[2], 3);
    ASSERT_EQ(s->script_count, 1);
    EXPECT_STREQ(s->scripts[0], "sway");
    // Two modules stand before the script in the file, and its index is 3, not 1: the position
    // counts modules and scripts together, starting at one.
    EXPECT_EQ(s->script_list_index[0], 3);
}

// A bad entry leaves that stage's behaviours out; the stage and the load stay.
TEST(ContentModules, BadStageBehavioursAreLeftOut) {
    // The first case lists 13 values against a limit of 12, one past the edge.
    struct {
        const char *text, *message;
    } cases[] = {
        {"[module]\nname = panorama\nrow = 1 2 3 4 5 6 7 8 9 10 11 12 13\n", "stage_modules.SA.panorama: at most 12 values"},
        {"[module]\nname = sparkle\n", "stage_modules.SA.sparkle: an unknown module"},
        {"[module]\nname = panorama\nsky = \"blue\"\n", "an integer, a boolean or a list of integers is required"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        content_dirs d;
        // A valid module goes first, so the zero bits and zero parameters below show that what
        // came before the bad entry is dropped with it.
        d.engine_file("data/stages/sa.bdat", std::string("[module]\nname = clear_tier\n\n") + c.text);
        ASSERT_EQ(d.load(), 1);
        EXPECT_TRUE(logged(c.message));
        EXPECT_TRUE(logged("content: stage SA: its behaviours are left out"));
        const tarn_stage_def *s = tarn_content_stage(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->module_bits, 0u);
        EXPECT_EQ(s->param_count, 0);
    }
}

// A dancer's module values land in its slot; its stage and rules codes give its home and rules.
TEST(ContentModules, CharacterModules) {
    content_dirs d;
    d.engine_file("data/dancers/sa.bdat",
                  "[dancer]\nstage = SB\nrules = SB\nselect_name = \"Ess\"\nauthor = \"A. Maker\"\nsignature_row = 2\n\n[dangle]\nkind = tail\n"
                  "tip = 5\nwind = true\n\n[spin: on off node rate]\n1 2 3 4\n\n[effect]\nscript = \"zap\"\n\n"
                  "[companion]\nmode = mirror\nhome = 10 20\n");
    d.engine_file("data/roster.bdat", "[dancers: code base]\nCA SA\nCB SA\n");
    d.engine_file("data/dancers/cb.bdat", "[dancer]\nmirror_as = SB\n");
    ASSERT_EQ(d.load(), 1);
    const tarn_character_def *sa = tarn_content_character("SA");
    ASSERT_NE(sa, nullptr);
    EXPECT_STREQ(sa->stage_code, "SB");
    EXPECT_EQ(sa->home_stage, 1);
    EXPECT_STREQ(sa->select_name, "Ess");
    EXPECT_STREQ(sa->author, "A. Maker");
    EXPECT_EQ(sa->signature_row, 2);
    EXPECT_EQ(sa->dangle.kind, 1);
    EXPECT_EQ(sa->dangle.tip, 5);
    // The file sets no chain, so 4 is a default; stand_x below comes from a default too.
    EXPECT_EQ(sa->dangle.chain, 4);
    EXPECT_EQ(sa->dangle.wind, 1);
    ASSERT_EQ(sa->spin_count, 1);
    EXPECT_EQ(sa->spin[0].rate, 4);
    EXPECT_STREQ(sa->attack_effect, "zap");
    EXPECT_EQ(sa->companion.mode, 1);
    EXPECT_EQ(sa->companion.home[1], 20);
    EXPECT_EQ(sa->stand_x, 784);
    EXPECT_TRUE(tarn_rules_dancer(0));
    // The copies take the base's module values but not its names; mirror_as defaults to the base.
    const tarn_character_def *ca = tarn_content_character("CA");
    ASSERT_NE(ca, nullptr);
    EXPECT_STREQ(ca->select_name, "");
    EXPECT_STREQ(ca->author, "");
    EXPECT_STREQ(ca->stage_code, "");
    EXPECT_EQ(ca->dangle.kind, 1);
    EXPECT_STREQ(ca->mirror_as, "SA");
    // CB's own file names SB, which wins over the base's code.
    EXPECT_STREQ(tarn_content_character("CB")->mirror_as, "SB");
}

// The first bad value of a character module fails the whole load.
TEST(ContentModules, BadCharacterModuleFailsTheLoad) {
    // LONGCODE has 8 characters, one over the limit of 7, and special_voice = 5 0 fails on its
    // count of zero.
    struct {
        const char *text, *message;
    } cases[] = {
        {"[dangle]\nkind = rope\n", "character_modules.SA.dangle.kind: \"pendulum\", \"tail\" or \"spring\" is required"},
        {"[dancer]\nsignature_row = \"two\"\n", "character_modules.SA.signature_row: an integer is required"},
        {"[dancer]\nstage = LONGCODE\n", "character_modules.SA.stage: at most 7 characters"},
        {"[effect]\nspeed = 1\n", "the effect's module name is required"},
        {"[result_shot]\nswap = near\n", "\"none\", \"far\" or \"both\" is required"},
        {"[dancer]\nspecial_voice = 5 0\n", "the first cue and the count are required"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        content_dirs d;
        d.engine_file("data/dancers/sa.bdat", c.text);
        EXPECT_EQ(d.load(), 0);
        EXPECT_TRUE(logged(c.message));
        EXPECT_FALSE(tarn_content_get()->loaded);
    }
}

}  // namespace
