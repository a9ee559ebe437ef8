/*
 * Checks the accessors over the content record in two conditions: with nothing loaded, where each
 * answers a fallback, and after a small hand-built record has been committed. The fixture fills a
 * staged record in memory, commits it and lets the tests read it back through the global
 * accessors, so no files or scripts take part. The record and the roster are shared by the whole
 * process, so a test that changes them holds a content_state, which puts them back when it is
 * destroyed.
 */
#include "script/content.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "content_fixture.h"
#include "game/roster.h"

namespace {

// Every accessor answers its fallback before any load; the roster stands in for disc stage codes.
TEST(Content, FallbacksBeforeAnyLoad) {
    content_state kept;
    int32_t gen = tarn_content_generation();
    // The ten-letter code reads back as seven letters, both as the stage code and as the song
    // title, which falls back to the code.
    tarn_roster_set_code(3, "ABCDEFGHIJ");
    EXPECT_FALSE(tarn_content_get()->loaded);
    EXPECT_EQ(tarn_content_stage_count(), 0);
    EXPECT_EQ(tarn_content_stage(0), nullptr);
    EXPECT_STREQ(tarn_stage_code(3), "ABCDEFG");
    EXPECT_STREQ(tarn_content_song_title(3), "ABCDEFG");
    EXPECT_STREQ(tarn_stage_code(12), "");
    EXPECT_STREQ(tarn_stage_code(-1), "");
    EXPECT_EQ(tarn_stage_world_div(0), 1);
    // With no content a stage id below 12 is its own base; 12 is the first id past the end.
    EXPECT_EQ(tarn_stage_base(5), 5);
    EXPECT_EQ(tarn_stage_base(12), -1);
    EXPECT_EQ(tarn_stage_camera_special(0), 0);
    EXPECT_EQ(tarn_debug_stage_id(), -1);
    EXPECT_EQ(tarn_stage_dancer(4), 4);
    EXPECT_EQ(tarn_stage_dancer(12), -1);
    EXPECT_EQ(tarn_stage_has_module("ABCDEFG", 0), 0);
    int32_t out[3] = {7, 7, 7};
    EXPECT_EQ(tarn_stage_module_params("ABCDEFG", 0, "x", out, 3), 0);
    EXPECT_EQ(tarn_stage_module_param("ABCDEFG", 0, "x", -9), -9);
    // Starts at 5 so that the 0 read below proves a miss writes the count.
    int count = 5;
    EXPECT_EQ(tarn_content_table16("ABCDEFG", "t", &count), nullptr);
    EXPECT_EQ(count, 0);
    // An unrelated address used only as a marker: it is compared, never read through. A miss must
    // leave the caller's pointer as it was.
    const tarn_light_retarget *rows = reinterpret_cast<const tarn_light_retarget *>(&count);
    EXPECT_EQ(tarn_content_light_retargets("ABCDEFG", &rows), 0);
    EXPECT_EQ(rows, reinterpret_cast<const tarn_light_retarget *>(&count));
    EXPECT_EQ(tarn_content_character("ABCDEFG"), nullptr);
    EXPECT_EQ(tarn_content_character_id(0), nullptr);
    EXPECT_EQ(tarn_dancer_stage(11), 11);
    EXPECT_EQ(tarn_dancer_stage(12), -1);
    EXPECT_EQ(tarn_dancer_mirror_id(9), 9);
    EXPECT_EQ(tarn_content_generation(), gen);
}

// The member order matters: kept saves the process's state before SetUp commits, and restores it
// after the staged record is freed.
struct loaded : ::testing::Test {
    content_state kept;
    int32_t gen = tarn_content_generation();
    std::unique_ptr<tarn_content> c = std::make_unique<tarn_content>();
    // The base starts as the stage's own id; a caller overrides it through the returned reference.
    tarn_stage_def &stage(int id, const char *code) {
        tarn_stage_def &s = c->stages[id];
        s.id = id;
        s.base = id;
        snprintf(s.code, sizeof s.code, "%s", code);
        return s;
    }
    tarn_character_def &dancer(int id, const char *code, int home) {
        tarn_character_def &d = c->characters[id];
        d.id = id;
        snprintf(d.code, sizeof d.code, "%s", code);
        d.home_stage = home;
        return d;
    }
    // The count of 14 covers ids 0 to 13, gaps included. The commit comes last, since the tests
    // read the live record and not this one.
    void SetUp() override {
        c->stage_count = 14;
        tarn_stage_def &a = stage(0, "TOZA");
        a.world_div = 4;
        a.camera_special = 1;
        snprintf(a.song_title, sizeof a.song_title, "%s", "Tarn Song");
        // Binary 101: modules 0 and 2 are present, module 1 is not.
        a.module_bits = 0x5;
        // Each row gives module, value count, name and values. "many" appears under modules 1 and
        // 2, so a lookup has to match the module as well as the name.
        a.params[0] = {1, 0, "empty", {}};
        a.params[1] = {1, 12, "many", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
        a.params[2] = {2, 1, "many", {42}};
        a.param_count = 3;
        a.tables[0].count = 3;
        snprintf(a.tables[0].name, sizeof a.tables[0].name, "%s", "steps");
        a.tables[0].values16[0] = 0x1234;
        a.tables[0].values8[0] = 0x34;
        a.table_count = 1;
        a.retarget_count = 2;
        // A divisor of 0 reads back as 1.
        stage(1, "MUDS").world_div = 0;
        stage(2, "BOGS");  // no dancer of its code; dancer 7 calls it home
        // Slot 3 failed to load: zeroed, inside the count.
        stage(12, "CUST").base = 1;  // a custom stage on MUDS' base
        tarn_stage_def &dbg = stage(13, "DEBUG");
        dbg.debug = 1;
        dbg.base = 13;
        dancer(0, "TOZA", 0);
        dancer(1, "MUDS", 1);
        dancer(5, "TWIN", 4);
        dancer(6, "TWIN", 6);
        dancer(7, "HOME", 2);
        // The mirror is stored as a code and looked up when asked for: MUDS gives id 1, while
        // NOBODY matches no dancer, so id 9 answers itself.
        snprintf(dancer(8, "COPY", 8).mirror_as, 8, "%s", "MUDS");
        snprintf(dancer(9, "LOST", 9).mirror_as, 8, "%s", "NOBODY");
        tarn_content_commit(c.get());
    }
};

using ContentLoaded = loaded;

TEST_F(ContentLoaded, StageAccessors) {
    EXPECT_EQ(tarn_content_generation(), gen + 1);
    EXPECT_EQ(tarn_content_stage_count(), 14);
    EXPECT_STREQ(tarn_content_stage(0)->code, "TOZA");
    EXPECT_EQ(tarn_content_stage(3), nullptr);  // left out, yet counted
    EXPECT_STREQ(tarn_stage_code(3), "");
    EXPECT_EQ(tarn_content_stage(14), nullptr);
    EXPECT_STREQ(tarn_content_song_title(0), "Tarn Song");
    EXPECT_STREQ(tarn_content_song_title(1), "MUDS");
    EXPECT_EQ(tarn_stage_world_div(0), 4);
    EXPECT_EQ(tarn_stage_world_div(1), 1);
    EXPECT_EQ(tarn_stage_camera_special(0), 1);
    EXPECT_EQ(tarn_stage_base(12), 1);
    EXPECT_EQ(tarn_stage_base(14), -1);
    EXPECT_EQ(tarn_debug_stage_id(), 13);
    EXPECT_EQ(tarn_stage_has_module("TOZA", 2), 1);
    EXPECT_EQ(tarn_stage_has_module("TOZA", 1), 0);
    EXPECT_EQ(tarn_stage_has_module("TOZA", 32), 0);
    EXPECT_EQ(tarn_stage_has_module("toza", 0), 0);

    int32_t out[3] = {};
    // Twelve values are stored but the caller has room for three, so three are copied and 3 is
    // returned.
    EXPECT_EQ(tarn_stage_module_params("TOZA", 1, "many", out, 3), 3);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(tarn_stage_module_param("TOZA", 2, "many", -1), 42);
    // The row exists but holds no values, so the default is returned.
    EXPECT_EQ(tarn_stage_module_param("TOZA", 1, "empty", -7), -7);
    int count = 0;
    const uint16_t *t16 = tarn_content_table16("TOZA", "steps", &count);
    ASSERT_NE(t16, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(t16[0], 0x1234);
    EXPECT_EQ(tarn_content_table16("TOZA", "other", &count), nullptr);
    const tarn_light_retarget *rows = nullptr;
    EXPECT_EQ(tarn_content_light_retargets("TOZA", &rows), 2);
    EXPECT_EQ(rows, tarn_content_stage(0)->retargets);
    EXPECT_EQ(rows[1].stage_code, tarn_content_stage(0)->code);  // the live record's, not the staged one's
    EXPECT_EQ(tarn_roster_id("HOME"), 7);
    EXPECT_EQ(tarn_roster_id("TWIN"), 5);
    // The highest filled id, 9, plus one; only seven slots are filled.
    EXPECT_EQ(tarn_roster_codes_store()->count, 10);
}

TEST_F(ContentLoaded, DancerAccessors) {
    EXPECT_EQ(tarn_content_character("TWIN")->id, 5);  // the lower of two slots of one code
    // Empty slots have empty codes too, so an empty code must not match one of them.
    EXPECT_EQ(tarn_content_character(""), nullptr);
    EXPECT_EQ(tarn_content_character_id(64), nullptr);
    EXPECT_EQ(tarn_content_character_id(2), nullptr);
    EXPECT_EQ(tarn_dancer_stage(5), 4);
    EXPECT_EQ(tarn_dancer_stage(2), 2);   // empty slot below 12
    EXPECT_EQ(tarn_dancer_stage(20), -1);
    EXPECT_EQ(tarn_dancer_mirror_id(8), 1);
    EXPECT_EQ(tarn_dancer_mirror_id(9), 9);

    // The stage's own code, then its base's code, then the first dancer at home there.
    EXPECT_EQ(tarn_stage_dancer(0), 0);
    // No dancer is called CUST, so the base, stage 1, supplies the code MUDS and with it dancer 1.
    EXPECT_EQ(tarn_stage_dancer(12), 1);
    EXPECT_EQ(tarn_stage_dancer(2), 7);
    // The zeroed slot has base 0, yet it must not pick up TOZA's dancer.
    EXPECT_EQ(tarn_stage_dancer(3), -1);
    EXPECT_EQ(tarn_stage_dancer(13), -1);
    EXPECT_EQ(tarn_stage_dancer(-1), -1);
}

// These names are fixed tables that need no content, so the test holds no state. Trigger ids run
// from 0 to 6, and an id on either side gives null.
TEST(Content, NameTables) {
    EXPECT_STREQ(tarn_light_trigger_name(0), "tier1");
    EXPECT_STREQ(tarn_light_trigger_name(6), "prop");
    EXPECT_EQ(tarn_light_trigger_name(7), nullptr);
    EXPECT_EQ(tarn_light_trigger_name(-1), nullptr);
    EXPECT_STREQ(tarn_light_key_name(2), "light0");
    EXPECT_STREQ(tarn_view_label_key(8), "cross_label");
    EXPECT_STREQ(tarn_view_label_key(11), "back");
}

}  // namespace
