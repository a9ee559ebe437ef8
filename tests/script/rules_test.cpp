/*
 * Checks how the rules get from an executable or from text files into the tables the game reads,
 * and which message a bad file gives. A reading is staged: tarn_rules_begin opens it, dancer files
 * and then the shared rules.bdat are loaded, and tarn_rules_commit puts the result in force.
 * tarn_rules_data and tarn_rules_camdir then give it back for comparison. The rules and the
 * arctangent table belong to the process and outlive a test, so tests begin a new reading and
 * compare tarn_ratan2 with its value from before. The text builders keep fixed line counts,
 * because the expected messages quote line numbers.
 */
#include "script/rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/camdir.h"
#include "game/exe.h"
#include "script/bdat.h"
#include "script/mods.h"
#include "support/test_support.h"
#include "util/gte_math.h"
#include "writers/rules_exe.h"

namespace {

// Filled by the engine_files constructor with "D00" to "D13", so a test that looks codes up needs
// an engine_files first.
char codes[14][8];

// The index of the code is its id, so "D05" gives 5. The -1 for an unknown code is what makes the
// ladder reader leave that entry out.
int code_to_id(const char *code, void *) {
    for (int i = 0; i < 14; i++)
        if (strcmp(codes[i], code) == 0) return i;
    return -1;
}

// An engine scripts tree and an empty mods root of the test's own, so that the engine files the
// rules read ("data/rules_default.bdat", "data/ladder.bdat") are the test's.
struct engine_files {
    // Declared as members so that both directories exist before the constructor body puts their
    // paths in the environment. The variables must be set before tarn_modfiles_reset, so that the
    // lookups after it start from these two roots. They are not put back afterwards, so a test
    // that reads engine files makes an engine_files of its own.
    tt::temp_dir scripts, mods_root;
    engine_files() {
        setenv("TARN_ENGINE_SCRIPTS", scripts.path.c_str(), 1);
        setenv("TARN_MODS", mods_root.path.c_str(), 1);
        tarn_modfiles_reset();
        for (int i = 0; i < 14; i++) snprintf(codes[i], sizeof codes[i], "D%02d", i);
    }
    // A failed ASSERT here leaves only put(), as it is a plain return. The calling test goes on
    // with the failure recorded.
    void put(const std::string &name, const std::string &text) { ASSERT_TRUE(tt::write_file(scripts / name, text)); }
};

// The caller owns the result and must release it with bdat_free. The text is read from memory, so
// path serves only to name the file in messages. A parse error is recorded but null is still
// returned.
tarn_bdat *parse(const std::string &text, const char *path) {
    char err[300] = "";
    tarn_bdat *f = bdat_parse(text.data(), text.size(), path, err, sizeof err);
    EXPECT_NE(f, nullptr) << err;
    return f;
}

// n and length are separate values and may differ, so both are compared. Length is asserted first
// because it bounds the memcmp; bytes past it are left out of the comparison.
void expect_steps(const tarn_steps &a, const tarn_steps &b) {
    EXPECT_EQ(a.n, b.n);
    ASSERT_EQ(a.length, b.length);
    EXPECT_EQ(memcmp(a.steps, b.steps, a.length), 0);
}

// The count is asserted before the entries are walked, since it bounds the index into both lists.
// The trace adds the slot number to a failure inside expect_steps.
void expect_sets(const tarn_match_set &a, const tarn_match_set &b) {
    for (int s = 0; s < TARN_MATCH_SLOTS; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(a.lists[s].used, b.lists[s].used);
        ASSERT_EQ(a.lists[s].count, b.lists[s].count);
        for (int e = 0; e < a.lists[s].count; e++) {
            EXPECT_EQ(a.lists[s].recs[e].code, b.lists[s].recs[e].code);
            expect_steps(a.lists[s].recs[e].steps, b.lists[s].recs[e].steps);
        }
    }
}

// The minimal shared rules text, with room for extra sections.
std::string shared(const std::string &more = "", const std::string &rules_more = "") {
    return "[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1 2 3 4 5 6 7 8 9 10\n"
           "combo_effect = 1 2 3 4 5 6 7 8 9 10\n" +
           rules_more + "[moves]\nmove[] = 1 10 20 2 3 1\nmove[] = 2 11 30 1 4\nmove[] = 3 12 40 0 5\n" + more;
}

std::string moveset() {
    std::string t = "[moveset]\n";
    // An entry is enth, score, n and the steps. Entry 0 reads "0 100 1 8" and entry 11 reads "11
    // 89 1 2", so scores fall as k rises, with six entries ending in step 8 and six in step 2. The
    // tests of the derived lists rely on both.
    for (int k = 0; k < 12; k++) t += "entry[] = " + std::to_string(k) + " " + std::to_string(100 - k) + " 1 " + std::to_string(k % 2 ? 2 : 8) + "\n";
    return t;
}

std::string dancer_rules(const std::string &lists = "") {
    return "[rules]\nidle_anim = 1 2 3 4 5 6 7 8\nattack_anim = 3 255\nwin_reaction = 0x10\nhud_name = \"A LONG HUD NAME HERE\"\n" +
           moveset() + lists;
}

TEST(Rules, RoundTripFromTheExecutable) {
    engine_files ef;
    tw::synth_rules values = tw::rules_values();
    tw::psx_exe exe = tw::rules_exe(values);
    // The camera tables are poked in by address: three 32-bit values each for the eye and the
    // target, 162 halfwords of timeline and 7 cuts of 194 bytes. The cuts take 1358 bytes and end
    // just short of the eye at 0x80051ae0, so no write spoils another. With the remainder by 251
    // the rows start at different values, so a reader with a wrong row length would be noticed.
    for (int i = 0; i < 3; i++) {
        exe.poke32(0x80051ae0 + 4 * i, 100 + i);
        exe.poke32(0x80051af0 + 4 * i, 200 + i);
    }
    for (int i = 0; i < 162; i++) exe.poke16(0x80051b00 + 2 * i, 0x1000 + i);
    for (int i = 0; i < 7 * 194; i++) exe.poke8(0x80051590 + i, i % 251);
    tarn_exe view{};
    ASSERT_TRUE(tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()));
    tarn_data source{};
    ASSERT_TRUE(tarn_data_load(&source, &view));

    tt::temp_dir content;
    ASSERT_TRUE(tarn_rules_extract(&view, &source, content.path.c_str(), codes, 14));
    std::string text = tt::read_text(content / "rules.bdat");
    // rfind with position 0 can match only at the start, so this asks that the file begins with
    // the header and goes straight on to [rules].
    EXPECT_EQ(text.rfind("# Generated from the disc's EXE by tarn_content_extract: game data, never commit.\n\n[rules]\n", 0), 0u);
    EXPECT_NE(text.find("\n[ratan: value]   # ratan2's arctangent of i / 1024, 4096 a turn (0x800608f8)\n"), std::string::npos);

    // Dancer files are loaded before the shared file, because free lists that a dancer file leaves
    // out are derived from the shared moves when that file is loaded. Until the commit, all of
    // this is only staged.
    tarn_rules_begin();
    for (int id = 0; id < 14; id++) {
        std::string path = content / ("d" + std::to_string(id) + ".bdat");
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        tarn_rules_extract_dancer(f, &source, id);
        // The file must be closed before bdat_load opens it by path, or text still in the stdio
        // buffer would be missing.
        fclose(f);
        char err[300] = "";
        tarn_bdat *b = bdat_load(path.c_str(), err, sizeof err);
        ASSERT_NE(b, nullptr) << err;
        EXPECT_TRUE(tarn_rules_load_dancer(b, id, err, sizeof err)) << err;
        bdat_free(b);
    }
    char err[300] = "";
    ASSERT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    tarn_rules_commit();
    EXPECT_TRUE(tarn_rules_present());
    EXPECT_FALSE(tarn_rules_defaults());
    EXPECT_TRUE(tarn_rules_dancer(13));
    // Only ids 0 to 13 were loaded, so 14 is the first without rules.
    EXPECT_FALSE(tarn_rules_dancer(14));

    tarn_data back{};
    ASSERT_TRUE(tarn_rules_data(&back));
    EXPECT_EQ(memcmp(back.level_thresh, source.level_thresh, sizeof back.level_thresh), 0);
    EXPECT_EQ(memcmp(back.slot_mask, source.slot_mask, sizeof back.slot_mask), 0);
    EXPECT_EQ(memcmp(back.combo_effect, source.combo_effect, sizeof back.combo_effect), 0);
    EXPECT_EQ(memcmp(back.signature, source.signature, sizeof back.signature), 0);
    expect_steps(back.dummy_steps, source.dummy_steps);
    EXPECT_EQ(back.ladder_count, source.ladder_count);
    for (int r = 0; r < source.ladder_count; r++) {
        // The length is asserted because the memcmp below it reads that many bytes from both rows.
        ASSERT_EQ(back.ladder_len[r], source.ladder_len[r]) << r;
        EXPECT_EQ(memcmp(back.ladder_rows[r], source.ladder_rows[r], source.ladder_len[r]), 0) << r;
    }
    for (int c = 0; c < TARN_PLAIN_MOVES; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(back.moves[c].enth, source.moves[c].enth);
        EXPECT_EQ(back.moves[c].score, source.moves[c].score);
        expect_steps(back.move_steps[c], source.move_steps[c]);
    }
    for (int id = 0; id < 14; id++) {
        SCOPED_TRACE(id);
        EXPECT_EQ(memcmp(back.idle_anim[id], source.idle_anim[id], 8), 0);
        EXPECT_EQ(memcmp(back.attack_anim[id], source.attack_anim[id], 2), 0);
        EXPECT_EQ(back.win_reaction[id], source.win_reaction[id]);
        EXPECT_STREQ(back.hud_name[id], source.hud_name[id]);
        EXPECT_EQ(back.name_x_p1[id], source.name_x_p1[id]);
        for (int k = 0; k < TARN_MOVESET; k++) {
            EXPECT_EQ(back.dancer_moves[id][k].enth, source.dancer_moves[id][k].enth);
            EXPECT_EQ(back.dancer_moves[id][k].score, source.dancer_moves[id][k].score);
            expect_steps(back.dancer_steps[id][k], source.dancer_steps[id][k]);
        }
        expect_sets(back.free_sets[id], source.free_sets[id]);
        expect_sets(back.turn_sets[id], source.turn_sets[id]);
    }
    EXPECT_NE(back.free_sets, source.free_sets);  // the copy owns its tables

    // The camera tables and the arctangent table came through as well.
    tarn_camdir cam{};
    EXPECT_TRUE(tarn_rules_camdir(&cam));
    EXPECT_EQ(cam.cut_count, 7);
    EXPECT_EQ(cam.neutral_eye[2], 102);
    EXPECT_EQ(cam.neutral_target[0], 200);
    EXPECT_EQ(cam.timeline[161], 0x1000 + 161);
    EXPECT_EQ(cam.cuts[6][193], (6 * 194 + 193) % 251);
    EXPECT_EQ(cam.rebuild_timeline, 0);
    int16_t ratan = values.ratan[1024];
    // A turn is 4096, so the answer is a quarter turn, 1024, less the table entry. A true
    // arctangent table holds 512 there, which gives 512, an eighth of a turn.
    EXPECT_EQ(tarn_ratan2(1, 1), 1024 - ratan);  // y == x reads entry 1024
    tarn_data_free(&back);
    tarn_data_free(&source);
}

// An executable without the arctangent table gives rules without a [ratan] section, and loading
// them leaves the engine's arctangent as it was.
TEST(Rules, NoArctangentTableWithoutOneInTheExecutable) {
    engine_files ef;
    tw::synth_rules values = tw::rules_values();
    values.with_ratan = false;
    tw::psx_exe exe = tw::rules_exe(values);
    tarn_exe view{};
    ASSERT_TRUE(tarn_exe_from_bytes(&view, exe.image.data(), exe.image.size()));
    // The table is 1025 entries of two bytes, index 0 to 1024, hence 2050 bytes.
    ASSERT_FALSE(tarn_exe_has(&view, 0x800608f8, 2050));
    tarn_data source{};
    ASSERT_TRUE(tarn_data_load(&source, &view)) << "the matcher lists stay in the image";
    EXPECT_EQ(source.free_sets[3].lists[2].count, 4);
    tt::temp_dir content;
    ASSERT_TRUE(tarn_rules_extract(&view, &source, content.path.c_str(), codes, 14));
    std::string text = tt::read_text(content / "rules.bdat");
    // The bracket is left open in the search, because the section header carries a column name, as
    // in "[ratan: value]".
    EXPECT_EQ(text.find("[ratan"), std::string::npos);
    // An earlier test may have installed a table of its own, so the value is taken now and not
    // assumed.
    int32_t before = tarn_ratan2(1, 1);
    tarn_rules_begin();
    char err[300] = "";
    ASSERT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    tarn_rules_commit();
    EXPECT_EQ(tarn_ratan2(1, 1), before);
    tarn_data_free(&source);
}

TEST(Rules, SharedRulesFaults) {
    struct bad {
        std::string text;
        const char *message;
    };
    std::string moves36 = shared("move[] = 36 1 1\n");
    // A fault in a line is reported with its number, a missing or incomplete section with the file
    // name alone. The cases sit just past each limit: 26 numbers for dummy_steps are n and 25
    // steps, one too many, and a step of 255 is over the highest, 254. In "4 1 1 300" the 300
    // stands in the place of n. The [camera] case has one timeline value where 162 are needed, and
    // no cut[] row.
    const bad cases[] = {
        {"[moves]\n", "rules.bdat: a [rules] section is required"},
        {"[rules]\nlevel_thresh = 1 2 3 4 5 6\n", "rules.bdat:2: level_thresh: 7 values"},
        {"[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1\n", "rules.bdat:3: slot_mask: 10 values"},
        {shared("", "dummy_steps = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26\n"),
         "rules.bdat:5: dummy_steps: n and the steps"},
        {shared("", "dummy_steps = 1 255\n"), "rules.bdat:5: dummy_steps: n and the steps"},
        {"[rules]\nlevel_thresh = 1 2 3 4 5 6 7\nslot_mask = 1 2 3 4 5 6 7 8 9 10\ncombo_effect = 1 2 3 4 5 6 7 8 9 10\n",
         "rules.bdat: a [moves] section is required"},
        {moves36, "rules.bdat:9: move[]: code 0 .. 35, enth, score, n and the steps"},
        {shared("move[] = 4 1\n"), "rules.bdat:9: move[]: code 0 .. 35, enth, score, n and the steps"},
        {shared("move[] = 4 1 1 300\n"), "rules.bdat:9: move[]: at most 24 steps 0 .. 254"},
        {shared("[camera]\nneutral_eye = 1 2 3\nneutral_target = 1 2 3\ntimeline = 1\n"),
         "rules.bdat: [camera]: neutral_eye, neutral_target, timeline (162) and cut[] rows"},
    };
    for (const bad &c : cases) {
        SCOPED_TRACE(c.message);
        engine_files ef;
        tt::temp_dir content;
        ASSERT_TRUE(tt::write_file(content / "rules.bdat", c.text));
        // Each case begins a new reading, so nothing staged by the case before can change which
        // check fails first.
        tarn_rules_begin();
        char err[300] = "";
        EXPECT_FALSE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err));
        std::string got = err;
        // The message starts with the path of the temporary directory, which differs from run to
        // run, so only the part from the file name on is compared.
        EXPECT_EQ(got.substr(got.find("rules.bdat")), c.message);
    }
}

std::string camera(int cuts) {
    std::string t = "[camera]\nneutral_eye = 1 2 3 9\nneutral_target = 4 5 6\ntimeline =";
    for (int i = 0; i < 162; i++) t += " " + std::to_string(i);
    t += "\n";
    for (int c = 0; c < cuts; c++) {
        // Row c starts with the value c, so cuts[7][0] must come back as 7 if the rows keep their
        // order.
        t += "cut[] =";
        for (int i = 0; i < 194; i++) t += " " + std::to_string((c + i) % 256);
        t += "\n";
    }
    return t;
}

TEST(Rules, CameraAndArctangentSections) {
    engine_files ef;
    tt::temp_dir content;
    char err[300] = "";
    ASSERT_TRUE(tt::write_file(content / "rules.bdat", shared(camera(9))));
    tarn_rules_begin();
    EXPECT_FALSE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err));
    EXPECT_NE(std::string(err).find("rules.bdat:21: cut[]: 194 bytes, at most 8 rows"), std::string::npos) << err;

    // Eight cut rows and a short arctangent table: the camera is taken, the table ignored.
    std::string ratan = "[ratan: value]\n";
    // One value fewer than the 1025 a table needs. A short table is no fault: the load succeeds
    // and the arctangent in force stays.
    for (int i = 0; i < 1024; i++) ratan += "7\n";
    ASSERT_TRUE(tt::write_file(content / "rules.bdat", shared(camera(8) + ratan)));
    int32_t before = tarn_ratan2(1, 1);
    tarn_rules_begin();
    // The failed load above left its message in err. It is cleared so that a failure here does not
    // print the old one.
    err[0] = 0;
    ASSERT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    tarn_rules_commit();
    EXPECT_EQ(tarn_ratan2(1, 1), before);
    tarn_camdir cam{};
    tarn_rules_camdir(&cam);
    EXPECT_EQ(cam.cut_count, 8);
    EXPECT_EQ(cam.neutral_eye[2], 3);
    EXPECT_EQ(cam.timeline[100], 100);
    EXPECT_EQ(cam.cuts[7][0], 7);
}

TEST(Rules, ArctangentIsInstalledOnTheMainThreadOnly) {
    engine_files ef;
    tt::temp_dir content;
    std::string ratan = "[ratan: value]\n";
    for (int i = 0; i < 1025; i++) ratan += "77\n";
    ASSERT_TRUE(tt::write_file(content / "rules.bdat", shared(ratan)));
    int32_t before = tarn_ratan2(1, 1);
    // The check after the commit means something only if the new table would change the answer,
    // here to 1024 - 77 = 947.
    ASSERT_NE(before, 1024 - 77);
    std::thread loader([&] {
        tarn_rules_begin();
        char err[300] = "";
        EXPECT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
        tarn_rules_commit();
    });
    // Joining first ensures that the commit is complete, so an unchanged arctangent below shows
    // that the table was held back and not that the thread was late.
    loader.join();
    EXPECT_EQ(tarn_ratan2(1, 1), before);
    EXPECT_TRUE(tarn_rules_present());  // the main thread's next reading installs it
    EXPECT_EQ(tarn_ratan2(1, 1), 1024 - 77);
}

TEST(Rules, DefaultsAndMissingFiles) {
    engine_files ef;
    tt::temp_dir content;
    char err[300] = "";
    // Neither file: the load succeeds with no rules.
    tarn_rules_begin();
    // Missing files are not an error, but the commit of an empty reading leaves no rules:
    // tarn_rules_data then returns false and the tables stay null.
    EXPECT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    tarn_rules_commit();
    EXPECT_FALSE(tarn_rules_present());
    tarn_data d{};
    EXPECT_FALSE(tarn_rules_data(&d));
    EXPECT_EQ(d.free_sets, nullptr);
    tarn_camdir cam{};
    // The camera has built-in values even without rules. No cuts are there, and rebuild_timeline
    // is 1 where a loaded timeline leaves it 0. The path entries checked are those of a sine with
    // 4096 steps a turn and 4096 for one, and the table runs a quarter turn further, so entry 5119
    // repeats 1023.
    EXPECT_TRUE(tarn_rules_camdir(&cam));
    EXPECT_EQ(cam.neutral_eye[1], 752);
    EXPECT_EQ(cam.neutral_eye[2], 4000);
    EXPECT_EQ(cam.neutral_target[1], 752);
    EXPECT_EQ(cam.neutral_target[2], 0);
    EXPECT_EQ(cam.cut_count, 0);
    EXPECT_EQ(cam.rebuild_timeline, 1);
    EXPECT_EQ(cam.path[1024], 4096);
    EXPECT_EQ(cam.path[2048], 0);
    EXPECT_EQ(cam.path[3072], -4096);
    EXPECT_EQ(cam.path[5119], cam.path[1023]);

    // Only the defaults file: it is read as the rules file, and its dancer fills unstaged slots.
    ef.put("data/rules_default.bdat", shared(moveset() + "[dancer]\nidle_anim = 8 7 6 5 4 3 2 1\nattack_anim = 9 9\n"));
    tarn_rules_begin();
    ASSERT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    EXPECT_FALSE(tarn_rules_staged_dancer(20));
    // This has to follow tarn_rules_load_shared, which reads the [dancer] and [moveset] sections
    // it copies from. Before the call slot 20 has nothing staged.
    tarn_rules_default_dancer(20);
    EXPECT_TRUE(tarn_rules_staged_dancer(20));
    const int32_t ids[] = {4, 5, 6};
    tarn_rules_default_ladder(ids, 3);
    tarn_rules_set_name(20, "");
    // Slot 21 has no staged dancer, so the name is dropped and its hud_name is still empty after
    // the commit.
    tarn_rules_set_name(21, "NOT STAGED");
    tarn_rules_commit();
    EXPECT_TRUE(tarn_rules_defaults());
    ASSERT_TRUE(tarn_rules_data(&d));
    EXPECT_EQ(d.idle_anim[20][0], 8);
    EXPECT_EQ(d.attack_anim[20][1], 9);
    // Entry 11 of the moveset has the score 100 - 11 = 89.
    EXPECT_EQ(d.dancer_moves[20][11].score, 89);
    EXPECT_STREQ(d.hud_name[20], "");
    EXPECT_STREQ(d.hud_name[21], "");
    EXPECT_EQ(d.ladder_count, 1);
    EXPECT_EQ(d.ladder_len[0], 3);
    EXPECT_EQ(d.ladder_rows[0][2], 6);
    // Derived lists: the moveset's last steps 8 and 2 go to slots 8 and 9, each under its decoy.
    EXPECT_EQ(d.turn_sets[20].lists[8].recs[0].code, -1);
    // Six of the twelve entries end in step 8 and six in step 2, and the decoy makes seven in each
    // slot.
    EXPECT_EQ(d.turn_sets[20].lists[8].count, 7);
    EXPECT_EQ(d.turn_sets[20].lists[9].count, 7);
    EXPECT_EQ(d.free_sets[20].lists[7].recs[0].steps.length, 4);  // decoy of last step 1: four steps
    tarn_data_free(&d);
}

TEST(Rules, DancerFiles) {
    engine_files ef;
    tt::temp_dir content;
    ASSERT_TRUE(tt::write_file(content / "rules.bdat", shared()));
    struct bad {
        std::string text;
        const char *message;
    };
    std::string thirteen = dancer_rules() + "entry[] = 1 1 1 1\n";
    // The list sections come as a pair: a file with only one is refused, while a file with neither
    // has its lists derived. In "2 5 1 1" slot 2 is refused because slots names only 1, and in "1
    // 5 256" the 256 is read as n. Lines that come after [moveset] count from 19.
    const bad cases[] = {
        {"[rules]\nidle_anim = 1 2\n", "d.bdat:2: [rules] idle_anim: 8 clips"},
        {"[rules]\nidle_anim = 1 2 3 4 5 6 7 8\n", "d.bdat: [rules] attack_anim: a clip and an effect"},
        {"[rules]\nidle_anim = 1 2 3 4 5 6 7 8\nattack_anim = 1 2\n", "d.bdat: [moveset] is required with [rules]"},
        {"[rules]\nidle_anim = 1 2 3 4 5 6 7 8\nattack_anim = 1 2\n[moveset]\nother = 1\n",
         "d.bdat: [moveset]: 12 entries are required"},
        {thirteen, "d.bdat:19: [moveset] entry[]: 12 of enth score n steps..."},
        {"[rules]\nidle_anim = 1 2 3 4 5 6 7 8\nattack_anim = 1 2\n[moveset]\nentry[] = 1 2 3 255\n",
         "d.bdat:5: [moveset] entry[]: 12 of enth score n steps..."},
        {dancer_rules("[free_lists]\nslots =\n"), "d.bdat: [free_lists] and [turn_lists] are required with [rules]"},
        {dancer_rules("[free_lists]\nslots = 10\n[turn_lists]\n"), "d.bdat:20: slots: 0 .. 9"},
        {dancer_rules("[free_lists]\nslots = 1\nrec[] = 2 5 1 1\n[turn_lists]\n"),
         "d.bdat:21: rec[]: a listed slot, a code and the steps"},
        {dancer_rules("[free_lists]\nslots = 1\nrec[] = 1 5 256\n[turn_lists]\n"),
         "d.bdat:21: rec[]: n and at most 24 steps 0 .. 254"},
    };
    for (const bad &c : cases) {
        SCOPED_TRACE(c.message);
        tarn_rules_begin();
        tarn_bdat *f = parse(c.text, "d.bdat");
        char err[300] = "";
        EXPECT_FALSE(tarn_rules_load_dancer(f, 3, err, sizeof err));
        EXPECT_STREQ(err, c.message);
        // A refused file leaves the slot empty, without the parts that were read before the fault.
        EXPECT_FALSE(tarn_rules_staged_dancer(3));
        bdat_free(f);
    }

    // A slot takes at most 32 entries.
    std::string many = "[free_lists]\nslots = 1\n";
    for (int i = 0; i < 33; i++) many += "rec[] = 1 " + std::to_string(i) + " 1 1\n";
    tarn_rules_begin();
    tarn_bdat *f = parse(dancer_rules(many + "[turn_lists]\n"), "d.bdat");
    char err[300] = "";
    EXPECT_FALSE(tarn_rules_load_dancer(f, 3, err, sizeof err));
    EXPECT_STREQ(err, "d.bdat:53: rec[]: too many in the slot");
    bdat_free(f);

    // No list sections: turn lists at once, free lists from the shared moves at the end; a file
    // without [rules] stages nothing and succeeds; a shared dancer keeps its own HUD name.
    tarn_rules_begin();
    f = parse(dancer_rules(), "d.bdat");
    EXPECT_TRUE(tarn_rules_load_dancer(f, 3, err, sizeof err)) << err;
    // Freed before the commit and long before the rules are read back, so what is staged must not
    // point into the parsed file.
    bdat_free(f);
    f = parse("[other]\nx = 1\n", "e.bdat");
    EXPECT_TRUE(tarn_rules_load_dancer(f, 4, err, sizeof err));
    EXPECT_FALSE(tarn_rules_staged_dancer(4));
    bdat_free(f);
    // Slot 30 takes over dancer 3 as staged at this moment. It comes before the new name, so 30
    // keeps the one from the file, and before the shared file, so 30 has no derived free lists.
    tarn_rules_share(30, 3);
    // Sixteen characters, one more than fits beside the closing NUL, so the last X is lost.
    tarn_rules_set_name(3, "SIXTEEN CHARS XX");
    ASSERT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    tarn_rules_commit();
    tarn_data d{};
    ASSERT_TRUE(tarn_rules_data(&d));
    EXPECT_STREQ(d.hud_name[3], "SIXTEEN CHARS X");
    EXPECT_STREQ(d.hud_name[30], "A LONG HUD NAME");
    EXPECT_EQ(d.win_reaction[3], 0x10);
    const tarn_match_list &turn8 = d.turn_sets[3].lists[8];
    ASSERT_EQ(turn8.count, 7);
    EXPECT_EQ(turn8.recs[0].code, -1);
    // This is entry 0 of the moveset, which appears in the turn list as code 50.
    EXPECT_EQ(turn8.recs[1].code, 50);  // score 100, the highest of equal lengths
    // The plain moves end in 1 (slot 7), 4 (slot 6) and 5 (none): each used slot begins with a decoy.
    const tarn_match_set &free3 = d.free_sets[3];
    EXPECT_EQ(free3.lists[7].recs[0].code, -1);
    EXPECT_EQ(free3.lists[6].count, 2);
    // Move 2 has the single step 4, which belongs to slot 6, where it stands alone below the
    // decoy.
    EXPECT_EQ(free3.lists[6].recs[1].code, 2);
    EXPECT_EQ(free3.lists[8].recs[1].code, 170);  // the dodge
    EXPECT_EQ(free3.lists[5].used, 0);
    EXPECT_EQ(d.free_sets[30].lists[7].count, 0);  // shared before the free lists were derived
    tarn_data_free(&d);
}

// Lines of the greatest length each reader takes: 24 steps after the counts.
TEST(Rules, LongestLinesLoad) {
    engine_files ef;
    // The leading 24 is n, followed by 24 steps that run 1 to 8 three times, so the last is 8. The
    // same text serves the three readers behind different leading values: none for dummy_steps,
    // slot and code for rec[], and code, enth and score for move[].
    std::string steps24 = " 24";
    for (int i = 0; i < 24; i++) steps24 += " " + std::to_string(i % 8 + 1);
    tt::temp_dir content;
    ASSERT_TRUE(tt::write_file(content / "rules.bdat", shared("move[] = 9 1 2" + steps24 + "\n", "dummy_steps =" + steps24 + "\n")));
    std::string lists = "[free_lists]\nslots = 4\nrec[] = 4 7" + steps24 + "\n[turn_lists]\n";
    tarn_rules_begin();
    tarn_bdat *f = parse(dancer_rules(lists), "d.bdat");
    char err[300] = "";
    EXPECT_TRUE(tarn_rules_load_dancer(f, 2, err, sizeof err)) << err;
    bdat_free(f);
    ASSERT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    tarn_rules_commit();
    tarn_data d{};
    ASSERT_TRUE(tarn_rules_data(&d));
    EXPECT_EQ(d.move_steps[9].length, 24);
    EXPECT_EQ(d.move_steps[9].steps[23], 8);
    EXPECT_EQ(d.dummy_steps.length, 24);
    EXPECT_EQ(d.free_sets[2].lists[4].recs[0].steps.length, 24);
    tarn_data_free(&d);
}

TEST(Rules, Ladder) {
    engine_files ef;
    tt::temp_dir content;
    // Unknown codes are skipped: "D03 Z D01" gives the ids 3 and 1, and "X Y" gives nothing, so
    // the row is dropped. A plain "row" key is read like "row[]", which makes two rows out of
    // three lines.
    ASSERT_TRUE(tt::write_file(content / "rules.bdat", shared("[ladder]\nrow[] = X Y\nrow[] = D03 Z D01\nrow = D05\n")));
    char err[300] = "";
    tarn_rules_begin();
    ASSERT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    tarn_rules_commit();
    tarn_data d{};
    ASSERT_TRUE(tarn_rules_data(&d));
    EXPECT_EQ(d.ladder_count, 2);
    EXPECT_EQ(d.ladder_len[0], 2);
    EXPECT_EQ(d.ladder_rows[0][1], 1);
    EXPECT_EQ(d.ladder_rows[1][0], 5);
    tarn_data_free(&d);

    // The engine's ladder file wins when it yields a row; the default ladder then stays away.
    ef.put("data/ladder.bdat", "[ladder]\nrow[] = D09\n");
    // rules.bdat still holds its own ladder, so a count of 1 with id 9 shows that the engine's
    // file replaces those rows and is not added to them.
    tarn_rules_begin();
    ASSERT_TRUE(tarn_rules_load_shared(content.path.c_str(), code_to_id, nullptr, err, sizeof err)) << err;
    const int32_t ids[] = {1, 2};
    tarn_rules_default_ladder(ids, 2);
    tarn_rules_commit();
    ASSERT_TRUE(tarn_rules_data(&d));
    EXPECT_EQ(d.ladder_count, 1);
    EXPECT_EQ(d.ladder_rows[0][0], 9);
    tarn_data_free(&d);
}

TEST(Rules, DerivationSlotsAndOrder) {
    tarn_data d{};
    // The derivation is called directly on tables filled by hand, with nothing staged. Both n and
    // length are set to the number of steps; the last step then chooses the slot.
    auto steps = [](std::vector<uint8_t> s) {
        tarn_steps t{};
        t.n = static_cast<uint8_t>(s.size());
        t.length = static_cast<uint8_t>(s.size());
        for (size_t i = 0; i < s.size(); i++) t.steps[i] = s[i];
        return t;
    };
    const uint8_t unlisted[] = {3, 5, 6, 7};
    // Codes 1 to 4 end in the steps 3, 5, 6 and 7, which have no slot, so they must not turn up in
    // any list.
    for (int c = 1; c <= 4; c++) d.move_steps[c] = steps({unlisted[c - 1]});
    d.move_steps[5] = steps({2, 2});
    d.moves[5].score = 1;
    d.move_steps[6] = steps({1, 2});
    d.moves[6].score = 9;
    d.move_steps[7] = steps({2});
    d.moves[7].score = 50;
    d.move_steps[8] = steps({3, 2});
    d.moves[8].score = 9;
    tarn_match_set set;
    tarn_rules_derive_free(&d, &set);
    for (int s : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(set.lists[s].used, 0) << s;
    const tarn_match_list &l = set.lists[9];
    // Codes 5 to 8 all end in step 2 and share slot 9 with the decoy, five in all. Code 7 has the
    // highest score, 50, but only one step, so it comes last. Codes 6 and 8 tie on length and
    // score, and the lower code goes first.
    ASSERT_EQ(l.count, 5);
    EXPECT_EQ(l.recs[0].code, -1);
    EXPECT_EQ(l.recs[0].steps.length, 3);
    // Longer first, then the higher score, then the lower code.
    EXPECT_EQ(l.recs[1].code, 6);
    EXPECT_EQ(l.recs[2].code, 8);
    EXPECT_EQ(l.recs[3].code, 5);
    EXPECT_EQ(l.recs[4].code, 7);

    // A slot reaching 32 entries, the decoy included, takes no more.
    tarn_data full{};
    // Thirty-five moves of equal length and score compete for slot 6. The decoy and codes 1 to 31
    // fill it, and codes 32 to 35 are left out.
    for (int c = 1; c < 36; c++) full.move_steps[c] = steps({4});
    tarn_rules_derive_free(&full, &set);
    EXPECT_EQ(set.lists[6].count, 32);
    EXPECT_EQ(set.lists[6].recs[31].code, 31);

    // set still holds the full slot 6 from the call above, so this also shows that the derivation
    // clears old lists when it has nothing to put in.
    tarn_rules_derive_turn(&d, 64, &set);
    for (const tarn_match_list &x : set.lists) EXPECT_EQ(x.used, 0);
}

}  // namespace
