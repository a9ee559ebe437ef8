// ctest-timeout: 120
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>

#include "frontend/save_record.h"
#include "settings/settings.h"
#include "frontend/slots.h"
#include "game/roster.h"
#include "support/test_support.h"
#include "writers/save_slot.h"

namespace {

struct store_ptr {
    tarn_slots *s = tarn_slots_create();
    ~store_ptr() { tarn_slots_destroy(s); }
    tarn_slots *operator->() const { return s; }
    operator tarn_slots *() const { return s; }
};

tw::save_fields progress(int played, int won, int best) {
    tw::save_fields f;
    f.played = played;
    f.won = won;
    f.best_score = best;
    f.total_score = best * 3;
    f.dancer_played[2] = (uint8_t)played;
    return f;
}

// Every file under dir (relative name -> bytes).
std::map<std::string, std::vector<uint8_t>> tree(const std::string &dir, const std::string &prefix = "") {
    std::map<std::string, std::vector<uint8_t>> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            auto sub = tree(path, prefix + name + "/");
            out.insert(sub.begin(), sub.end());
        } else {
            out[prefix + name] = tt::read_file(path);
        }
    }
    closedir(d);
    return out;
}

int ops = 0;
void count_op() { ops++; }

std::vector<uint8_t> packed(const tarn_slot *slot) {
    tarn_save r;
    tarn_slot_pack(slot, &r);
    return std::vector<uint8_t>(r.bytes, r.bytes + 256);
}

// The progress record followed by the key bindings: the unit a slot is saved as.
std::vector<uint8_t> packed_with_keys(const tarn_slot *slot) {
    std::vector<uint8_t> out = packed(slot);
    uint8_t keys[TARN_SLOT_KEY_BYTES];
    const size_t n = tarn_slot_key_bytes(slot, keys);
    out.insert(out.end(), keys, keys + n);
    return out;
}

}  // namespace

// A broken CRC with a good autosave copy: the copy is taken and written, the damaged file kept.
TEST(SlotStore, BrokenCrcIsRestoredFromItsCopyAndKept) {
    tt::temp_dir dir;
    tw::bytes good = tw::save_file(progress(10, 4, 500)), bad = good;
    tw::flip(bad, 200, 0x10);
    ASSERT_TRUE(tt::write_file(dir / "slot1.bin", bad));
    ASSERT_TRUE(tt::write_file(dir / "slot1.bin.autosave", good));
    // Each store is gone before the next loads: a store that finds another holding the folder
    // writes nothing.
    auto s = std::make_unique<store_ptr>();
    ASSERT_EQ(tarn_slots_load(*s, dir.path.c_str()), 1);
    EXPECT_TRUE((*s)->slots[1].used);
    EXPECT_EQ((*s)->slots[1].songs_played, 10);
    EXPECT_EQ((*s)->slots[1].best_score, 500);
    EXPECT_EQ((*s)->current, 1);
    EXPECT_TRUE(tt::log_has("slots: slot 2 was damaged or missing, restored from its autosave copy"));
    EXPECT_TRUE(tt::log_has("slot1.bin.damaged"));
    EXPECT_EQ(tarn_slots_damaged(*s, 1), 1);
    EXPECT_EQ(tarn_slots_damaged(*s, 0), 0);
    s.reset();
    EXPECT_EQ(tt::read_file(dir / "slot1.bin.damaged"), bad);
    EXPECT_EQ(tt::read_file(dir / "slot1.bin"), good);

    // Damaged again with no readable copy: the slot is empty, both damaged files are kept, and a
    // save over the slot replaces neither.
    tw::bytes worse = good;
    worse.resize(100);
    ASSERT_TRUE(tt::write_file(dir / "slot1.bin", worse));
    ASSERT_TRUE(tt::write_file(dir / "slot1.bin.autosave", std::string("junk")));
    auto again = std::make_unique<store_ptr>();
    ASSERT_EQ(tarn_slots_load(*again, dir.path.c_str()), 1);
    EXPECT_FALSE((*again)->slots[1].used);
    EXPECT_EQ(tarn_slots_damaged(*again, 1), 1);
    again.reset();
    EXPECT_EQ(tt::read_file(dir / "slot1.bin.damaged"), bad);
    EXPECT_EQ(tt::read_file(dir / "slot1.bin.damaged.2"), worse);
    EXPECT_EQ(tt::read_text(dir / "slot1.bin.autosave.damaged"), "junk");
    // Loading the same damaged file again keeps no second copy of it.
    store_ptr third;
    ASSERT_EQ(tarn_slots_load(third, dir.path.c_str()), 1);
    EXPECT_FALSE(tt::file_exists(dir / "slot1.bin.damaged.3"));
    ASSERT_EQ(tarn_slots_select(third, 1), 1);
    third->slots[1].songs_played = 1;
    ASSERT_EQ(tarn_slots_save(third, dir.path.c_str()), 1);
    EXPECT_EQ(tt::read_file(dir / "slot1.bin.damaged.2"), worse);
    EXPECT_EQ(tt::read_file(dir / "slot1.bin.damaged"), bad);
}

// Progress on both sides is a conflict: nothing is written until the player chooses.
TEST(SlotStore, ConflictWritesNothingUntilResolved) {
    for (int take_copy = 0; take_copy < 2; take_copy++) {
        SCOPED_TRACE(take_copy);
        tt::temp_dir dir;
        tw::save_fields mine = progress(20, 5, 300), theirs = progress(10, 5, 300);
        theirs.cleared[3] = 1;
        ASSERT_TRUE(tt::write_file(dir / "slot0.bin", tw::save_file(mine)));
        ASSERT_TRUE(tt::write_file(dir / "slot0.bin.autosave", tw::save_file(theirs)));
        auto before = tree(dir.path);
        store_ptr s;
        ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
        EXPECT_EQ(tarn_slots_conflict(s), 0);
        EXPECT_TRUE(tt::log_has("slots: slot 1 and its autosave copy each hold progress the other lacks: the player chooses"));
        EXPECT_EQ(tarn_slots_autosave(s), 0);
        EXPECT_EQ(tarn_slots_save(s, dir.path.c_str()), 0);
        EXPECT_EQ(tree(dir.path), before);

        ASSERT_EQ(tarn_slots_resolve(s, 0, take_copy), 1);
        EXPECT_EQ(tarn_slots_conflict(s), -1);
        tw::bytes winner = tw::save_file(take_copy ? theirs : mine);
        EXPECT_EQ(tt::read_file(dir / "slot0.bin"), winner);
        EXPECT_EQ(tt::read_file(dir / "slot0.bin.autosave"), winner);
        EXPECT_EQ(s->slots[0].songs_played, take_copy ? 10 : 20);
        EXPECT_TRUE(tt::log_has(take_copy ? "slots: slot 1 takes its autosave copy"
                                          : "slots: slot 1 kept, its autosave copy written again"));
        EXPECT_EQ(tarn_slots_resolve(s, 0, take_copy), 0);  // nothing left to settle
    }
}

// Which of slot and copy wins when they differ.
TEST(SlotStore, SlotAndCopyReconcile) {
    tw::save_fields base = progress(8, 3, 200), named = base, ahead = progress(9, 3, 250);
    named.name = "NEW";
    const struct {
        const char *what;
        tw::save_fields slot, copy;
        const tw::save_fields *winner;
        const char *log;
    } cases[] = {
        {"only the name differs: the copy follows the slot", named, base, &named, nullptr},
        {"the copy is ahead", base, ahead, &ahead, "slots: slot 1 was behind its autosave copy, the copy taken"},
        {"the slot is ahead", ahead, base, &ahead, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tt::temp_dir dir;
        ASSERT_TRUE(tt::write_file(dir / "slot0.bin", tw::save_file(c.slot)));
        ASSERT_TRUE(tt::write_file(dir / "slot0.bin.autosave", tw::save_file(c.copy)));
        store_ptr s;
        ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
        EXPECT_EQ(tarn_slots_conflict(s), -1);
        EXPECT_EQ(tt::read_file(dir / "slot0.bin"), tw::save_file(*c.winner));
        EXPECT_EQ(tt::read_file(dir / "slot0.bin.autosave"), tw::save_file(*c.winner));
        if (c.log) {
            EXPECT_TRUE(tt::log_has(c.log));
        }
    }
}

TEST(SlotStore, LastChoosesAUsedSlot) {
    const struct {
        const char *last;
        int current;
    } cases[] = {{"3\n", 3}, {"4\n", 1}, {"9\n", 1}, {"-2\n", 1}, {"x", 1}, {"", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.last);
        tt::temp_dir dir;
        tw::save_fields f = progress(1, 1, 1);
        f.difficulty = 2;
        ASSERT_TRUE(tt::write_file(dir / "slot1.bin", tw::save_file(progress(1, 0, 1))));
        ASSERT_TRUE(tt::write_file(dir / "slot3.bin", tw::save_file(f)));
        ASSERT_TRUE(tt::write_file(dir / "last", std::string(c.last)));
        store_ptr s;
        ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
        EXPECT_EQ(s->current, c.current);
        EXPECT_EQ(tarn_settings_difficulty(s->settings), c.current == 3 ? 2 : 1);
    }
    tt::temp_dir empty;
    store_ptr s;
    ASSERT_EQ(tarn_slots_load(s, empty.path.c_str()), 1);
    EXPECT_EQ(s->current, -1);
    EXPECT_EQ(tarn_slots_current(s), nullptr);
    EXPECT_EQ(tarn_slots_autosave(s), 0);
}

TEST(SlotStore, KeyFiles) {
    std::vector<std::pair<int32_t, int32_t>> fifteen;
    for (int a = 0; a < 15; a++) fifteen.push_back({a == 2 ? 27 : 40 + a, -1});
    std::vector<std::pair<int32_t, int32_t>> twenty_two = fifteen;
    for (int a = 15; a < 22; a++) twenty_two.push_back({100 + a, -1});
    const std::vector<std::pair<int32_t, int32_t>> rebind = {{'a', 0x400}, {'s', 0x200}, {'d', 0x800}};
    const std::vector<std::pair<int32_t, int32_t>> clash = {{'a', 0x400}, {'a', 0x200}, {'d', 0x800}};

    tarn_slot slot;
    tarn_slot_reset(&slot);
    tw::bytes f15 = tw::act1_keys(15, fifteen, rebind);
    tarn_slot_keys_parse(&slot, f15.data(), f15.size());
    for (int a = 0; a < 4; a++) {
        EXPECT_EQ(slot.input_map.keys[16 + a][0], slot.input_map.keys[3 + a][0]) << a;
        EXPECT_EQ(slot.input_map.keys[16 + a][1], slot.input_map.keys[3 + a][1]) << a;
    }
    EXPECT_EQ(slot.input_map.keys[TARN_ACTION_ESCAPE][0], 27);
    EXPECT_EQ(slot.input_map.keys[TARN_ACTION_ESCAPE][1], -1);
    EXPECT_EQ(tarn_input_map_holder(&slot.input_map, 0, 27), -1);
    EXPECT_NE(slot.input_map.keys[2][0], 27);  // escape bound alone
    EXPECT_EQ(slot.input_map.keys[0][0], 40);
    EXPECT_EQ(slot.rebind.keys[1], 's');

    // Pairs past the twentieth action are skipped; the rebinding after them still counts.
    tarn_slot_reset(&slot);
    tw::bytes f22 = tw::act1_keys(22, twenty_two, rebind);
    tarn_slot_keys_parse(&slot, f22.data(), f22.size());
    EXPECT_EQ(slot.input_map.keys[19][0], 119);
    EXPECT_EQ(slot.rebind.keys[2], 'd');

    // More than 64 actions, a cut file, a clashing rebinding: defaults stay.
    tarn_input_map defaults;
    tarn_input_map_default(&defaults);
    tarn_rebind rb_default;
    tarn_rebind_default(&rb_default);
    tw::bytes many = tw::act1_keys(65, fifteen, rebind), clashing = tw::act1_keys(15, fifteen, clash);
    tw::bytes cut = f15;
    cut.resize(cut.size() - 4);
    for (const tw::bytes *b : {&many, &clashing, &cut}) {
        tarn_slot_reset(&slot);
        tarn_slot_keys_parse(&slot, b->data(), b->size());
        EXPECT_EQ(memcmp(&slot.rebind, &rb_default, sizeof rb_default), 0);
    }
    tarn_slot_reset(&slot);
    tarn_slot_keys_parse(&slot, many.data(), many.size());
    EXPECT_EQ(memcmp(&slot.input_map, &defaults, sizeof defaults), 0);

    // The older form: keys outside 0..263 are skipped, not stored out of bounds.
    tw::bytes legacy = tw::legacy_keys({{'q', 16}, {5000, 1}, {-7, 2}, {'w', 32}}, rebind);
    tarn_slot_reset(&slot);
    tarn_slot_keys_parse(&slot, legacy.data(), legacy.size());
    EXPECT_TRUE(tarn_input_map_has(&slot.input_map, 3, 'q'));
    EXPECT_TRUE(tarn_input_map_has(&slot.input_map, 4, 'w'));
    EXPECT_EQ(slot.rebind.keys[0], 'a');

    // Through the store: a slot's key file is read with it and written back in the "ACT1" form.
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "slot0.bin", tw::save_file(progress(1, 1, 1))));
    ASSERT_TRUE(tt::write_file(dir / "slot0.bin.keys", f15));
    store_ptr s;
    ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
    EXPECT_EQ(s->slots[0].input_map.keys[0][0], 40);
    // Written with the mark of the progress file it goes with.
    std::vector<uint8_t> written = tt::read_file(dir / "slot0.bin.autosave.keys");
    ASSERT_EQ(written.size(), (size_t)TARN_SLOT_KEY_BYTES + 12);
    EXPECT_EQ(memcmp(written.data(), "ACT1\x14\0\0\0", 8), 0);
    EXPECT_EQ(memcmp(written.data() + TARN_SLOT_KEY_BYTES, "PAIR", 4), 0);
}

TEST(SlotStore, RosterFileKeepsUnknownCodes) {
    tarn_roster_set_code(0, "ZERO");
    tarn_roster_set_code(14, "FOURT");
    tarn_roster_set_code(20, "TWENTY");
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "slot0.bin", tw::save_file(progress(1, 1, 1))));
    std::string roster = tw::roster_file({{"FOURT", 1, 6, 700, 2000},
                                          {"ALIEN", 1, 2, 3, 4},
                                          {"ZERO", 1, 99, 99, 99},
                                          {"TWENTY", 0, 3, 99999999999LL, -99999999999LL}});
    roster += "ODD line with words\n";
    roster += std::string(200, 'L') + "\n";
    ASSERT_TRUE(tt::write_file(dir / "slot0.bin.roster", roster));
    store_ptr s;
    ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
    const tarn_slot &slot = s->slots[0];
    EXPECT_EQ(slot.records.cleared[14], 1);
    EXPECT_EQ(slot.dancers[14].played, 6);
    EXPECT_EQ(slot.dancers[14].best_score, 700);
    EXPECT_EQ(slot.dancers[0].played, 0);  // disc dancers live in the record
    EXPECT_EQ(slot.dancers[20].best_score, INT32_MAX);
    EXPECT_EQ(slot.dancers[20].total_score, INT32_MIN);

    s->slots[0].dancers[14].played = 7;
    ASSERT_EQ(tarn_slots_autosave(s), 1);
    EXPECT_EQ(tt::read_text(dir / "slot0.bin.roster"),
              "FOURT 1 7 700 2000\nTWENTY 0 3 2147483647 -2147483648\nALIEN 1 2 3 4\nODD line with words\n");
    EXPECT_TRUE(tt::temporaries_of(dir / "slot0.bin.roster").empty());
    for (int i : {0, 14, 20}) tarn_roster_set_code(i, nullptr);
}

// An unchanged slot is not written again; a write that failed is tried again.
TEST(SlotStore, AutosaveWritesOnlyChanges) {
    tt::temp_dir dir;
    store_ptr s;
    ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
    ASSERT_EQ(tarn_slots_select(s, 2), 1);
    s->slots[2].songs_played = 3;
    ASSERT_EQ(tarn_slots_autosave(s), 1);
    EXPECT_EQ(tt::read_text(dir / "last"), "2\n");
    EXPECT_TRUE(tt::file_exists(dir / "settings.txt"));
    auto before = tree(dir.path);
    ops = 0;
    tarn_slots_file_hook = count_op;
    EXPECT_EQ(tarn_slots_changed(s), 0);
    EXPECT_EQ(tarn_slots_autosave(s), 1);
    EXPECT_EQ(tarn_slots_save(s, dir.path.c_str()), 1);
    tarn_slots_file_hook = nullptr;
    EXPECT_EQ(ops, 0);
    EXPECT_EQ(tree(dir.path), before);

    // The autosave copy cannot be written (a directory holds its name): the autosave fails and
    // is not remembered as done.
    ASSERT_EQ(unlink((dir / "slot2.bin.autosave").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "slot2.bin.autosave").c_str(), 0755), 0);
    tarn_settings_set_difficulty(s->settings, 2);
    EXPECT_EQ(tarn_slots_changed(s), 1);
    const uint32_t failures = s->failures;
    EXPECT_EQ(tarn_slots_autosave(s), 0);
    EXPECT_TRUE(tt::log_has("autosave: could not write " + dir / "slot2.bin.autosave"));
    EXPECT_EQ(s->failures, failures + 1) << "counted for the player's notice";
    EXPECT_EQ(tarn_slots_changed(s), 1);
    ASSERT_EQ(rmdir((dir / "slot2.bin.autosave").c_str()), 0);
    EXPECT_EQ(tarn_slots_autosave(s), 1);
    EXPECT_EQ(tarn_slots_changed(s), 0);
    store_ptr back;
    ASSERT_EQ(tarn_slots_load(back, dir.path.c_str()), 1);
    EXPECT_EQ(back->current, 2);
    EXPECT_EQ(back->slots[2].difficulty, 2);
    EXPECT_EQ(back->slots[2].songs_played, 3);
}

// Modded content keeps slots of its own under its play key; switching back finds the old ones.
// The start-up's never-saved slot stays untouched until the slot or the settings change or it is
// written; a slot that was saved before is never the untouched one.
TEST(SlotStore, TheStartsFreshSlotIsUntouchedUntilItChanges) {
    tt::temp_dir dir;
    tarn_slots *s = tarn_slots_create();
    ASSERT_TRUE(tarn_slots_load(s, dir.path.c_str()));
    EXPECT_EQ(tarn_slots_untouched(s), 0);  // nothing marked
    ASSERT_TRUE(tarn_slots_select(s, 0));
    tarn_slots_mark_start(s);
    EXPECT_EQ(tarn_slots_untouched(s), 1);
    EXPECT_EQ(tarn_slots_changed(s), 1);  // still written at the next autosave or the exit
    tarn_settings_set_music_volume(s->settings, tarn_settings_music_volume(s->settings) / 2);
    EXPECT_EQ(tarn_slots_untouched(s), 0);
    tarn_slots_mark_start(s);
    tarn_slots_current(s)->songs_played = 1;
    EXPECT_EQ(tarn_slots_untouched(s), 0);
    tarn_slots_current(s)->songs_played = 0;
    EXPECT_EQ(tarn_slots_untouched(s), 1);
    ASSERT_EQ(tarn_slots_autosave(s), 1);
    EXPECT_EQ(tarn_slots_untouched(s), 0);
    tarn_slots_destroy(s);
    // Started again on the saved slot: nothing is marked.
    s = tarn_slots_create();
    ASSERT_TRUE(tarn_slots_load(s, dir.path.c_str()));
    ASSERT_TRUE(tarn_slots_current(s));
    tarn_slots_mark_start(s);
    EXPECT_EQ(tarn_slots_untouched(s), 0);
    tarn_slots_destroy(s);
}

TEST(SlotStore, PlayKeySwitch) {
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "slot0.bin", tw::save_file(progress(4, 2, 40))));
    store_ptr s;
    ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
    ASSERT_EQ(s->current, 0);
    EXPECT_EQ(tarn_slots_set_content(s, 0x1234abcdull), 1);
    EXPECT_EQ(tarn_slots_set_content(s, 0x1234abcdull), 0);
    EXPECT_EQ(s->current, -1);
    EXPECT_FALSE(s->slots[0].used);
    ASSERT_EQ(tarn_slots_select(s, 3), 1);
    s->slots[3].songs_played = 9;
    ASSERT_EQ(tarn_slots_autosave(s), 1);
    std::string modded = dir / "content/000000001234abcd";
    EXPECT_TRUE(tt::file_exists(modded + "/slot3.bin"));
    EXPECT_EQ(tt::read_text(modded + "/last"), "3\n");
    EXPECT_FALSE(tt::file_exists(dir / "slot3.bin"));
    EXPECT_TRUE(tt::file_exists(dir / "settings.txt"));

    EXPECT_EQ(tarn_slots_set_content(s, 0), 1);
    EXPECT_EQ(s->current, 0);
    EXPECT_EQ(s->slots[0].songs_played, 4);
    EXPECT_FALSE(s->slots[3].used);
    EXPECT_EQ(tarn_slots_set_content(s, 0x1234abcdull), 1);
    EXPECT_EQ(s->current, 3);
    EXPECT_EQ(s->slots[3].songs_played, 9);

    // Without a base directory a switch only resets the slots.
    store_ptr bare;
    EXPECT_EQ(tarn_slots_set_content(bare, 5), 1);
    EXPECT_EQ(bare->current, -1);
}

// A base directory too long for the slot paths is refused: the store runs without files.
TEST(SlotStore, RefusesADirectoryTooLong) {
    tt::temp_dir dir;
    std::string longer = dir.path + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                         std::string(100, 'c');
    store_ptr s;
    ASSERT_EQ(tarn_slots_set_content(s, 7), 1);
    ASSERT_EQ(tarn_slots_load(s, longer.c_str()), 1);
    EXPECT_TRUE(tt::log_has("slots: the directory " + dir.path + "/aaaa"));
    EXPECT_EQ(s->dir[0], 0);
    ASSERT_EQ(tarn_slots_select(s, 0), 1);
    EXPECT_EQ(tarn_slots_autosave(s), 0);
    EXPECT_TRUE(tree(dir.path).empty());
}

TEST(SlotStore, DeleteNamesAndSaveElsewhere) {
    tt::temp_dir dir;
    for (int i : {1, 2, 4}) ASSERT_TRUE(tt::write_file(dir / ("slot" + std::to_string(i) + ".bin"), tw::save_file(progress(i, 0, i))));
    ASSERT_TRUE(tt::write_file(dir / "last", std::string("2\n")));
    store_ptr s;
    ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
    ASSERT_EQ(s->current, 2);
    ASSERT_EQ(tarn_slots_delete(s, 2), 1);
    EXPECT_EQ(s->current, 1);
    for (const char *suffix : {"", ".keys", ".autosave", ".autosave.keys"})
        EXPECT_FALSE(tt::file_exists(dir / (std::string("slot2.bin") + suffix))) << suffix;

    tarn_slots_set_name(s, 1, " ab!c  x?y%z long");
    EXPECT_STREQ(s->slots[1].name, "AB!C  X?YZ");
    tarn_slots_set_name(s, 1, "   ");
    EXPECT_STREQ(s->slots[1].name, "");
    tarn_slots_set_name(s, 1, "hi  ");
    char name[32];
    tarn_slots_slot_name(s, 1, name, sizeof name);
    EXPECT_STREQ(name, "HI");
    tarn_slots_slot_name(s, 4, name, sizeof name);
    EXPECT_STREQ(name, "slots.slot 5");
    EXPECT_EQ(tarn_slot_name_char('%'), 0);
    EXPECT_EQ(tarn_slot_name_char('q'), 'Q');

    // Saving into another directory writes every used slot there, with its settings and "last".
    tt::temp_dir other;
    ASSERT_EQ(tarn_slots_save(s, other.path.c_str()), 1);
    EXPECT_TRUE(tt::file_exists(other / "slot1.bin"));
    EXPECT_TRUE(tt::file_exists(other / "slot4.bin.autosave"));
    EXPECT_FALSE(tt::file_exists(other / "slot2.bin"));
    EXPECT_EQ(tt::read_text(other / "last"), "1\n");
    store_ptr back;
    ASSERT_EQ(tarn_slots_load(back, other.path.c_str()), 1);
    EXPECT_STREQ(back->slots[1].name, "HI");
}

// A child saves and autosaves and is ended at its k-th file operation, for every k: a fresh
// store then finds every slot with its old or its new progress and the key bindings saved with
// that progress, never damaged, never lost.
TEST(SlotStoreKill, EveryKillLeavesOldOrNewProgress) {
    auto fixture = [](const std::string &dir) {
        for (int i : {0, 2, 4}) {
            tw::bytes f = tw::save_file(progress(10 + i, i, 100 * i));
            tt::write_file(dir + "/slot" + std::to_string(i) + ".bin", f);
            tt::write_file(dir + "/slot" + std::to_string(i) + ".bin.autosave", f);
        }
        tt::write_file(dir + "/last", std::string("2\n"));
    };
    // The changes the child makes: progress on the current slot, another slot and a new one.
    auto change = [](tarn_slots *s) {
        tarn_input_map_set(&s->slots[2].input_map, 3, 77, -1);
        tarn_input_map_set(&s->slots[4].input_map, 5, 88, 89);
        s->slots[2].songs_played += 5;
        s->slots[2].best_score += 50;
        s->slots[2].records.cleared[1] = 1;
        s->slots[4].songs_cleared += 2;
        tarn_slots_set_name(s, 4, "NEW");
        s->slots[5].used = 1;
        s->slots[5].songs_played = 1;
    };
    std::vector<uint8_t> before[TARN_SLOTS], after[TARN_SLOTS];
    {
        tt::temp_dir dir;
        fixture(dir.path);
        store_ptr s;
        ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
        for (int i = 0; i < TARN_SLOTS; i++)
            before[i] = s->slots[i].used ? packed_with_keys(&s->slots[i]) : std::vector<uint8_t>();
        change(s);
        for (int i = 0; i < TARN_SLOTS; i++)
            after[i] = s->slots[i].used ? packed_with_keys(&s->slots[i]) : std::vector<uint8_t>();
    }
    int k = 1;
    for (; k < 500; k++) {
        SCOPED_TRACE(k);
        tt::temp_dir dir;
        fixture(dir.path);
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            static int left;
            left = k;
            tarn_slots *s = tarn_slots_create();
            if (!s || !tarn_slots_load(s, dir.path.c_str())) _exit(2);
            tarn_slots_file_hook = [] {
                if (--left == 0) _exit(3);
            };
            change(s);
            int ok = tarn_slots_autosave(s) && tarn_slots_save(s, dir.path.c_str());
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == 3) << code;
        std::vector<uint8_t> first[TARN_SLOTS];
        for (int round = 0; round < 2; round++) {
            store_ptr s;
            ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
            EXPECT_EQ(tarn_slots_conflict(s), -1);
            for (int i = 0; i < TARN_SLOTS; i++) {
                SCOPED_TRACE(i);
                EXPECT_EQ(tarn_slots_damaged(s, i), 0);
                // Progress and key bindings come from the same save: never new progress with old keys.
                std::vector<uint8_t> got = s->slots[i].used ? packed_with_keys(&s->slots[i]) : std::vector<uint8_t>();
                EXPECT_TRUE(got == before[i] || got == after[i]);
                if (code == 0) {
                    EXPECT_EQ(got, after[i]);
                }
                if (round == 0)
                    first[i] = got;
                else
                    EXPECT_EQ(got, first[i]);  // the repairs of the first load hold
            }
        }
        if (code == 0) break;
    }
    EXPECT_GT(k, 20);  // the run was ended at many places before it got through
    EXPECT_LT(k, 500);
}

// Two stores on one directory, as two copies of the program: the second reads the slots but
// writes nothing while the first holds them, and once the first is gone it never replaces the
// first's newer progress: the slot becomes the player's choice, with the second's progress kept
// as the autosave copy.
TEST(SlotStoreShared, SecondCopyNeverOverwritesNewerProgress) {
    tt::temp_dir dir;
    for (const char *name : {"/slot0.bin", "/slot0.bin.autosave"})
        tt::write_file(dir.path + name, tw::save_file(progress(10, 5, 500)));
    tarn_slots *first = tarn_slots_create();
    store_ptr second;
    ASSERT_EQ(tarn_slots_load(first, dir.path.c_str()), 1);
    ASSERT_EQ(tarn_slots_load(second, dir.path.c_str()), 1);
    EXPECT_EQ(tarn_slots_read_only(first), 0);
    ASSERT_EQ(second->current, 0);

    // The first copy plays on; the second's own round cannot be saved while the first runs.
    first->slots[0].songs_played = 98;
    ASSERT_EQ(tarn_slots_autosave(first), 1);
    auto files = tree(dir.path);
    second->slots[0].songs_played = 11;
    second->slots[0].records.cleared[3] = 1;
    const uint32_t failures = second->failures;
    EXPECT_EQ(tarn_slots_autosave(second), 0);
    EXPECT_EQ(tarn_slots_read_only(second), 1);
    EXPECT_EQ(second->failures, failures) << "refused, not failed";
    EXPECT_EQ(tarn_slots_select(second, 3), 1);
    EXPECT_EQ(tarn_slots_select(second, 0), 1);
    EXPECT_EQ(tree(dir.path), files) << "nothing written, not even \"last\"";

    // The first copy ends; the second takes the lock but finds newer progress in the slot file.
    tarn_slots_destroy(first);
    EXPECT_EQ(tarn_slots_autosave(second), 0);
    EXPECT_EQ(tarn_slots_read_only(second), 0);
    EXPECT_EQ(tarn_slots_conflict(second), 0);
    EXPECT_EQ(second->slots[0].songs_played, 98) << "the slot shows what the file holds";
    {
        store_ptr later;
        ASSERT_EQ(tarn_slots_load(later, dir.path.c_str()), 0 + 1);
        EXPECT_EQ(tarn_slots_conflict(later), 0) << "each file holds progress the other lacks";
        EXPECT_EQ(later->slots[0].songs_played, 98);
    }
    // Taking the copy brings back the second copy's round and clear.
    ASSERT_EQ(tarn_slots_resolve(second, 0, 1), 1);
    EXPECT_EQ(second->slots[0].songs_played, 11);
    EXPECT_EQ(second->slots[0].records.cleared[3], 1);

    // Progress on disk that this store's slot holds all of is replaced as usual.
    second->slots[0].songs_played = 120;
    ASSERT_EQ(tarn_slots_autosave(second), 1);
    store_ptr back;
    ASSERT_EQ(tarn_slots_load(back, dir.path.c_str()), 1);
    EXPECT_EQ(back->slots[0].songs_played, 120);
    EXPECT_EQ(tarn_slots_conflict(back), -1);
}

// A progress file whose key file was written for other progress (a kill between the two) is read
// from its autosave copy, keys and all; with no copy the progress is kept with the default keys.
TEST(SlotStore, TornPairReadsTheOtherCopy) {
    tt::temp_dir dir;
    {
        store_ptr s;
        ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
        ASSERT_EQ(tarn_slots_select(s, 1), 1);
        s->slots[1].songs_played = 4;
        tarn_input_map_set(&s->slots[1].input_map, 2, 70, -1);
        ASSERT_EQ(tarn_slots_autosave(s), 1);
    }
    // New keys beside the old progress: the key file of another save of the slot.
    const std::vector<uint8_t> old_keys = tt::read_file(dir / "slot1.bin.keys");
    {
        store_ptr s;
        ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
        s->slots[1].songs_played = 9;
        tarn_input_map_set(&s->slots[1].input_map, 2, 71, -1);
        ASSERT_EQ(tarn_slots_autosave(s), 1);
    }
    tt::write_file(dir / "slot1.bin.keys", old_keys);
    {
        store_ptr s;
        ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
        EXPECT_EQ(s->slots[1].songs_played, 9);
        EXPECT_EQ(s->slots[1].input_map.keys[2][0], 71) << "the copy's keys with the copy's progress";
        EXPECT_EQ(tarn_slots_damaged(s, 1), 0) << "a torn pair is not a damaged file";
    }
    tt::write_file(dir / "slot1.bin.keys", old_keys);
    ASSERT_EQ(unlink((dir / "slot1.bin.autosave").c_str()), 0);
    store_ptr s;
    ASSERT_EQ(tarn_slots_load(s, dir.path.c_str()), 1);
    EXPECT_EQ(s->slots[1].songs_played, 9);
    tarn_input_map defaults;
    tarn_input_map_default(&defaults);
    EXPECT_EQ(s->slots[1].input_map.keys[2][0], defaults.keys[2][0]);
}
