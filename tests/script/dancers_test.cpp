/*
 * Edits the dancer files of a synthetic content, loads it, then checks the definitions found by
 * code and the lines that were logged. Edits go in before load(), since that call turns the files
 * into the definitions which the lookups return. Bad input is judged in two ways: a number out of
 * range is clamped, while a bad value or roster row costs only its own dancer or engine body, so
 * load() still gives 1.
 */
#include "script/dancers.h"

#include <gtest/gtest.h>

#include <string>

#include "script/content.h"
#include "script/rules.h"
#include "content_fixture.h"

namespace {

// Changes the first match only. Without a match the text comes back as it was, so `from` must fit
// the synthetic file's wording exactly.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(DancerDefs, FrameRandsAreClamped) {
    struct {
        const char *value;
        // The kept range is 0 to 8: 12 becomes 8, -3 becomes 0, and 5 passes unchanged.
        int stored;
    } cases[] = {{"12", 8}, {"-3", 0}, {"5", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        content_dirs d;
        // A reference into the tree, so assigning to it edits the file that load() uses.
        std::string &f = d.tree.files["dancers/sa.bdat"];
        f = replaced(f, "frame_rands = 3", std::string("frame_rands = ") + c.value);
        ASSERT_EQ(d.load(), 1);
        EXPECT_EQ(tarn_content_character("SA")->frame_rands, c.stored);
    }
}

// A bad value in a dancer file leaves that dancer out with the file's name and line.
TEST(DancerDefs, BadDancersAreLeftOut) {
    struct {
        const char *name;
        const char *from, *to, *message;
    } cases[] = {
        {"scale", "scale = 4096", "scale = 0", "scale is required"},
        {"costume", "B 2 ", "C 2 ", "costume A or B, player 1 or 2"},
        {"rig node", "1 -1 -1 0 0", "1 -1 -1 0 2", "the node's index, then node ids or -1"},
        {"node map", "head_nodes = 1 2", "head_nodes = 1 2 3", "head_nodes"},
        {"rules", "idle_anim = 1 2 3 4 5 6 7 8", "idle_anim = 1 2", "[rules] idle_anim: 8 clips"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        content_dirs d;
        std::string &f = d.tree.files["dancers/sa.bdat"];
        f = replaced(f, c.from, c.to);
        ASSERT_EQ(d.load(), 1);
        EXPECT_EQ(tarn_content_character("SA"), nullptr);
        // The untouched neighbour shows that the damage stays with SA.
        EXPECT_NE(tarn_content_character("SB"), nullptr);
        EXPECT_TRUE(logged("content: dancer SA is left out: ")) << c.message;
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
}

// Roster rows copy a disc dancer (its data and rules, not its names), or bring a glTF model; bad
// rows are left out with their reason.
TEST(DancerDefs, CustomDancers) {
    content_dirs d;
    // "-" means no base, so OWN fails for want of a model while GL brings one.
    d.engine_file("data/roster.bdat", "[dancers: code base]\nCA SA\nOWN -\nSB SA\nCX NOPE\nGL -\n");
    d.engine_file("data/dancers/ca.bdat", "[dancer]\nscale = 77\n");
    d.engine_file("data/dancers/gl.bdat",
                  "[dancer]\nmodel = \"gl.glb\"\nskinning = smooth\nunit = 2.5\n\n[clips: slot animation]\nclip3 \"Run\"\n"
                  "5 \"Walk\"\n\n[sounds: cue file volume]\n0x10 \"a.wav\" 90\n");
    d.engine_file("data/dancers/sb.bdat", "[dancer]\nmodel = \"b.glb\"\nskinning = soft\n");
    ASSERT_EQ(d.load(), 1);
    const tarn_character_def *ca = tarn_content_character("CA");
    ASSERT_NE(ca, nullptr);
    // Disc dancers hold ids 0 to 13, so the first accepted roster row gets 14.
    EXPECT_EQ(ca->id, 14);
    EXPECT_EQ(ca->scale, 77);
    EXPECT_STREQ(ca->base_code, "SA");
    EXPECT_STREQ(ca->costume_meshes[0][0], "m_saA1");
    EXPECT_STREQ(ca->name, "");
    EXPECT_STREQ(ca->mirror_as, "SA");
    EXPECT_EQ(tarn_dancer_mirror_id(14), 0);
    EXPECT_EQ(ca->home_stage, 0);
    EXPECT_TRUE(tarn_rules_dancer(14));
    EXPECT_TRUE(logged("custom dancer OWN is left out: base - needs a model in its file"));
    EXPECT_TRUE(logged("custom dancer SB is left out: the code is taken"));
    EXPECT_TRUE(logged("custom dancer CX is left out: its base is not a dancer of this content"));
    const tarn_character_def *gl = tarn_content_character("GL");
    ASSERT_NE(gl, nullptr);
    // gl.bdat gives no scale, so this value does not come from the file.
    EXPECT_EQ(gl->scale, 131);
    EXPECT_EQ(gl->smooth_skinning, 1);
    EXPECT_FLOAT_EQ(gl->unit, 2.5f);
    EXPECT_EQ(std::string(gl->model_path), d.engine + "/data/dancers/gl.glb");
    // One `model` key fills both paths.
    EXPECT_STREQ(gl->model_path, gl->model_b_path);
    EXPECT_STREQ(gl->clip_names[3], "Run");
    EXPECT_STREQ(gl->clip_names[5], "Walk");
    ASSERT_EQ(gl->sound_count, 1);
    EXPECT_EQ(gl->sound_volumes[0], 90);
    EXPECT_EQ(gl->home_stage, -1);
    EXPECT_TRUE(logged("content: dancer GL has no stage (GL is not a stage of this content): a round against it"));
    // A disc dancer whose engine body fails keeps the body it was read with.
    EXPECT_TRUE(logged("content: dancer SB keeps its disc body:"));
    EXPECT_TRUE(logged("skinning: rigid or smooth"));
    EXPECT_EQ(tarn_content_character("SB")->rig_count, 2);
    // The refused file's b.glb must not linger: an engine body is taken whole or not at all.
    EXPECT_STREQ(tarn_content_character("SB")->model_path, "");
}

}  // namespace
