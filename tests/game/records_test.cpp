// The records and the roster: clears and unlocks, which dancers are open, the save form, the
// roster count and the archive names.
#include "game/records.h"

#include <gtest/gtest.h>

#include "game/roster.h"
#include "writers/battle_rules.h"

namespace {

// Dancers 0..5: 2 needs the first clear, 3 the second, 4 unlock flag 2, 5 unlock flag 3; dancer 1
// earns unlock flag 3 (group 1), dancer 0 unlock flag 2.
void commit_rules() {
    // These indices count from 0, and 0 is a real requirement: needs_clear 0 waits for flags[0],
    // while needs_unlock 0 waits for flags[2], as the unlock flags follow the two clear flags.
    tw::commit_content(6, [](tarn_content &c) {
        c.characters[0].sets_unlock = 0;
        c.characters[1].sets_unlock = 1;
        c.characters[2].needs_clear = 0;
        c.characters[3].needs_clear = 1;
        c.characters[4].needs_unlock = 0;
        c.characters[5].needs_unlock = 1;
        snprintf(c.characters[3].costume_textures[1][1], 32, "sheet_b2");
        snprintf(c.characters[3].costume_meshes[0][0], 32, "body_a1");
    });
}

TEST(Records, ClearsAndUnlocks) {
    commit_rules();
    tarn_records r;
    tarn_records_init(&r);
    tarn_records_mark_clear(&r, 0, 0);  // lowest difficulty: cleared, no clear flag
    EXPECT_EQ(r.cleared[0], 1);
    EXPECT_EQ(r.flags[0], 0);
    // Dancer 0 belongs to unlock group 0, but flags[1] is still 0 at this point, so the clear does
    // not earn flags[2].
    tarn_records_mark_clear(&r, 0, 1);
    EXPECT_EQ(r.flags[0], 1);
    EXPECT_EQ(r.flags[1], 0);
    tarn_records_mark_clear(&r, 2, 2);
    EXPECT_EQ(r.flags[1], 1);
    EXPECT_EQ(r.flags[2] | r.flags[3], 0);
    // Both clears set: a clear earns its unlock group's flag, even on the lowest difficulty.
    tarn_records_mark_clear(&r, 1, 0);
    EXPECT_EQ(r.flags[3], 1);
    EXPECT_EQ(r.flags[2], 0);
    tarn_records_mark_clear(&r, 70, 2);  // a slot past the roster changes nothing more
    EXPECT_EQ(r.flags[2], 0);

    // Each locked dancer looks at one flag only: dancer 4 stays shut with {1, 1, 0, 1}, because
    // neither the clears nor the other group's flag stand in for flags[2]. Slot 40 has no
    // requirement and counts as open.
    struct {
        int dancer;
        uint8_t flags[4];
        int open;
    } cases[] = {{2, {0, 0, 0, 0}, 0}, {2, {1, 0, 0, 0}, 1}, {3, {1, 0, 0, 0}, 0}, {3, {0, 1, 0, 0}, 1},
                 {4, {1, 1, 0, 1}, 0}, {4, {0, 0, 1, 0}, 1}, {5, {0, 0, 1, 0}, 0}, {5, {0, 0, 0, 1}, 1},
                 {0, {0, 0, 0, 0}, 1}, {40, {0, 0, 0, 0}, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dancer);
        tarn_records t;
        tarn_records_init(&t);
        // Writing the flags directly tests each lock apart from the way clears earn them.
        memcpy(t.flags, c.flags, 4);
        EXPECT_EQ(tarn_records_dancer_open(&t, c.dancer), c.open);
    }
    EXPECT_EQ(tarn_records_dancer_unlocked(&r, 5), 1);
    EXPECT_EQ(tarn_records_dancer_unlocked(&r, 4), 0);
    EXPECT_EQ(tarn_records_dancer_unlocked(&r, 64), 0);
    EXPECT_EQ(tarn_records_dancer_unlocked(nullptr, 4), 0);
    EXPECT_EQ(tarn_records_dancer_open(nullptr, 2), 0);
    EXPECT_EQ(tarn_records_clear_met(nullptr, 0), 0);
    // Index 7 names no clear, so it counts as met even without records, whereas the real index 0
    // does not.
    EXPECT_EQ(tarn_records_clear_met(nullptr, 7), 1);
    EXPECT_EQ(tarn_records_clear_met(&r, 1), 1);

    EXPECT_EQ(tarn_records_all_cleared(&r), 0);
    // The lowest difficulty is enough here, and all six dancers of the roster have to be cleared.
    for (int i = 0; i < 6; i++) tarn_records_mark_clear(&r, i, 0);
    EXPECT_EQ(tarn_records_all_cleared(&r), 1);
}

TEST(Records, SaveForm) {
    tarn_records r;
    tarn_records_init(&r);
    r.flags[1] = 1;
    r.flags[3] = 5;
    r.cleared[0] = 1;
    r.cleared[13] = 9;
    r.cleared[14] = 1;  // past the form
    uint8_t progress[256];
    // The fill shows the edges of the form: flags take bytes 16 to 19 and clears bytes 20 to 33,
    // so bytes 15 and 34 must keep 0xee. cleared[14] would have fallen on byte 34.
    memset(progress, 0xee, sizeof progress);
    tarn_records_pack(&r, progress);
    EXPECT_EQ(progress[15], 0xee);
    EXPECT_EQ(progress[34], 0xee);
    EXPECT_EQ(progress[16 + 3], 5);
    EXPECT_EQ(progress[20 + 13], 9);
    tarn_records back;
    tarn_records_unpack(&back, progress);
    // Packing keeps the raw 5 and 9, but unpacking turns any non-zero byte tested here into 1.
    const uint8_t flags[4] = {0, 1, 0, 1};
    EXPECT_EQ(memcmp(back.flags, flags, 4), 0);
    EXPECT_EQ(back.cleared[0], 1);
    EXPECT_EQ(back.cleared[13], 1);
    EXPECT_EQ(back.cleared[14], 0);
}

TEST(Roster, CountCodesAndPaths) {
    commit_rules();
    EXPECT_EQ(tarn_roster_count(), 6);
    tarn_roster_set_code(63, "LAST");
    // The count is the highest used slot plus one, not the number of dancers, so gaps are
    // included. Code that walks the roster has to ask tarn_roster_has for each slot, as slot 8
    // shows below.
    EXPECT_EQ(tarn_roster_count(), 64);
    EXPECT_EQ(tarn_roster_id("LAST"), 63);
    tarn_roster_set_code(63, nullptr);
    EXPECT_EQ(tarn_roster_count(), 6);
    EXPECT_EQ(tarn_roster_id("LAST"), -1);
    tarn_roster_set_code(9, "LONGCODE1");
    // A code keeps seven characters, so the nine given here are cut to "LONGCOD".
    EXPECT_STREQ(tarn_roster_codes_store()->codes[9], "LONGCOD");
    EXPECT_EQ(tarn_roster_count(), 10);
    EXPECT_EQ(tarn_roster_has(9), 1);
    EXPECT_EQ(tarn_roster_has(8), 0);
    EXPECT_EQ(tarn_roster_has(64), 0);
    EXPECT_EQ(tarn_roster_id("D3"), 3);
    EXPECT_EQ(tarn_roster_id(""), -1);
    EXPECT_EQ(tarn_roster_id(nullptr), -1);
    tarn_roster_set_code(9, "");

    char buf[40];
    EXPECT_EQ(tarn_roster_path(buf, sizeof buf, 3, 1, 1, 1), 1);
    EXPECT_STREQ(buf, "sheet_b2");
    EXPECT_EQ(tarn_roster_path(buf, sizeof buf, 3, 0, 0, 0), 1);
    EXPECT_STREQ(buf, "body_a1");
    // Five bytes hold four characters and the terminator. The cut name still returns 1, so the
    // result does not tell a caller that the buffer was too small.
    EXPECT_EQ(tarn_roster_path(buf, 5, 3, 0, 0, 0), 1);
    EXPECT_STREQ(buf, "body");
    EXPECT_EQ(tarn_roster_path(buf, sizeof buf, 3, 1, 0, 1), 0);
    EXPECT_EQ(tarn_roster_path(buf, sizeof buf, 64, 0, 0, 0), 0);
    EXPECT_EQ(tarn_roster_path(buf, sizeof buf, 30, 0, 0, 0), 0);
    tw::unload_content();
    // The same call succeeded above: the names are looked up in the committed content and are gone
    // once it is unloaded.
    EXPECT_EQ(tarn_roster_path(buf, sizeof buf, 3, 1, 1, 1), 0);
}

}  // namespace
