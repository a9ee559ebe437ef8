/*
 * Checks the saved-game record from both ends: a slot packed into a record and turned into file
 * bytes, and file bytes read into a record and unpacked into a slot. Most cases start from a field
 * set that the test writer turns into a file image. That image is written to a temporary
 * directory, because the reader takes a path, and is altered first where a refusal is wanted.
 * Reading and unpacking are separate gates, so a file can pass the first with 1 and still get 0
 * from the second.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/save_record.h"
#include "frontend/slots.h"
#include "support/test_support.h"
#include "writers/damage.h"
#include "writers/save_slot.h"

namespace {

// The slot that tests/data/frontend/make_save_slot.py lays out byte by byte.
tarn_slot filled_slot() {
    tarn_slot s;
    tarn_slot_reset(&s);
    s.records.flags[0] = 1;
    s.records.flags[2] = 1;
    // Marks dancers 0, 3, 6, 9 and 12, a pattern that would show a shifted or reversed order in
    // the packed bytes.
    for (int d = 0; d < 14; d += 3) s.records.cleared[d] = 1;
    s.records.cleared[20] = 1;  // beyond the record: the roster file's
    s.difficulty = 2;
    s.mods.player_attacks = 1;
    s.mods.cpu_attacks = 2;
    s.mods.player_start = 1;
    s.mods.cpu_growth = 1;
    s.mods.limit = 4;
    s.mods.broken = 1;
    s.mods.self_attack = 1;
    s.mods.free_play_curve = 2;
    s.mods.stage_order = 1;
    s.mods.giant = 1;
    s.story_wins = 7;
    s.story_score = 123456;
    s.best_score = 98765;
    s.best_combo = 42;
    s.total_score = 1234567;
    s.last_dancer = 5;
    s.last_stage = 11;
    strcpy(s.name, "ANNA-7?");
    for (int d = 0; d < 14; d++) {
        s.dancers[d].best_score = 1000 + 111 * d;
        s.dancers[d].total_score = 50000 + 7777 * d;
        // Dancer 8 gets 240, which still fits a byte; dancer 9 gets 270 and is the first to hit
        // the cap.
        s.dancers[d].played = 30 * d;  // 270 and more are stored as 255
    }
    s.songs_played = 300;
    s.songs_cleared = 200;
    s.used = 1;
    return s;
}

// Only the version differs between calls, so differing results come from the version rules. The
// per-dancer values grow with the index, which ties each to its place: dancer 7 has best 70 and
// played 7.
tw::save_fields some_fields(int version) {
    tw::save_fields f;
    f.version = version;
    f.played = 12;
    f.won = 9;
    f.best_score = 4321;
    f.total_score = 99999;
    for (int d = 0; d < 14; d++) {
        f.dancer_best[d] = 10 * d;
        f.dancer_played[d] = (uint8_t)d;
    }
    return f;
}

// Returns the reader's own answer, 1 for accepted and 0 for refused, and leaves the record filled
// for the caller to inspect. The write is checked with EXPECT because gtest's ASSERT macros need a
// function returning void.
int read_bytes(tarn_save *record, const tw::bytes &file) {
    tt::temp_dir dir;
    EXPECT_TRUE(tt::write_file(dir / "slot.bin", file));
    return tarn_save_read(record, (dir / "slot.bin").c_str());
}

}  // namespace

// The file bytes of a filled slot (what the slot store writes) are the ones Python wrote from the
// layout (zlib's CRC-32).
TEST(SaveRecord, FilledSlotMatchesPythonGolden) {
    tt::temp_dir dir;
    tarn_slot slot = filled_slot();
    tarn_save record;
    tarn_slot_pack(&slot, &record);
    uint8_t file[TARN_SAVE_FILE_MAX];
    ASSERT_EQ(tarn_save_file_bytes(&record, file), 264u);
    std::vector<uint8_t> golden = tt::read_file(std::string(tt::data_dir()) + "/frontend/save_slot_filled.bin");
    // Must hold before the comparison below, which takes exactly 264 bytes from the buffer.
    ASSERT_EQ(golden.size(), 264u);
    EXPECT_EQ(std::vector<uint8_t>(file, file + 264), golden);
    EXPECT_EQ(tarn_save_crc(&record), 0x3eddf8c0u);  // printed by make_save_slot.py
    // The golden bytes are written here, not the packed ones, so the read-back below starts from
    // the Python file.
    ASSERT_TRUE(tt::write_file(dir / "slot0.bin", golden));

    // Read back: everything the record holds, the per-dancer counts capped at 255.
    tarn_save back;
    ASSERT_EQ(tarn_save_read(&back, (dir / "slot0.bin").c_str()), 1);
    tarn_slot got;
    ASSERT_EQ(tarn_slot_unpack(&got, &back), 1);
    EXPECT_EQ(got.difficulty, 2);
    EXPECT_STREQ(got.name, "ANNA-7?");
    EXPECT_EQ(got.mods.limit, 4);
    EXPECT_EQ(got.mods.giant, 1);
    EXPECT_EQ(got.mods.stage_order, 1);
    EXPECT_EQ(got.mods.free_play_curve, 2);
    EXPECT_EQ(got.dancers[5].played, 150);
    // 30 * 13 = 390 was set, above what the stored byte can hold.
    EXPECT_EQ(got.dancers[13].played, 255);
    EXPECT_EQ(got.dancers[13].total_score, 50000 + 7777 * 13);
    // Set to 1 in the filled slot, but it does not survive the trip through the record.
    EXPECT_EQ(got.records.cleared[20], 0);
    EXPECT_EQ(got.story_score, 123456);
    EXPECT_EQ(got.last_stage, 11);
}

// The version fixes the length; magic and XOR word are checked; nothing outside 260..264 bytes.
TEST(SaveRecord, RefusesLengthsThatDoNotMatchTheVersion) {
    tw::bytes v2 = tw::save_file(some_fields(2)), v3 = tw::save_file(some_fields(3));
    ASSERT_EQ(v2.size(), 260u);
    ASSERT_EQ(v3.size(), 264u);
    tw::bytes v2_long = v2, v3_short = v3, v3_longer = v3, bad_magic = v3, bad_xor = v2;
    // Four more bytes give version 2 the length of version 3; the resize below does the reverse.
    tw::put32le(v2_long, 0);
    v3_short.resize(260);
    v3_longer.push_back(0);
    bad_magic[0] ^= 0x20;
    // Damaged in a version 2 file, which has no CRC-32, so the refusal has to come from the XOR
    // word.
    bad_xor[256] ^= 1;
    tw::bytes v2_short = v2;
    v2_short.resize(259);
    const struct {
        const char *what;
        tw::bytes file;
        int ok;
    } cases[] = {
        {"version 2, 260 bytes", v2, 1},         {"version 3, 264 bytes", v3, 1},
        {"version 2, 264 bytes", v2_long, 0},    {"version 3, 260 bytes", v3_short, 0},
        {"version 3, 265 bytes", v3_longer, 0},  {"259 bytes", v2_short, 0},
        {"lower-case magic", bad_magic, 0},      {"wrong XOR word", bad_xor, 0},
        {"version 0", tw::save_file(some_fields(0)), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tarn_save record;
        EXPECT_EQ(read_bytes(&record, c.file), c.ok);
    }
}

// Bytes 124..254 lie outside the XOR word: only version 3's CRC-32 notices a change there.
TEST(SaveRecord, TailBytesAreCheckedOnlyInVersion3) {
    tw::bytes v2 = tw::save_file(some_fields(2)), v3 = tw::save_file(some_fields(3));
    tt::temp_dir dir;
    std::string path = dir / "slot.bin";
    for (size_t at = 124; at < 255; at++) {
        SCOPED_TRACE(at);
        tarn_save record;
        // Fresh copies each round keep the damage to a single byte; changes would otherwise pile
        // up.
        tw::bytes a = v2, b = v3;
        tw::flip(a, at, 0x41);
        tw::flip(b, at, 0x41);
        ASSERT_TRUE(tt::write_file(path, a));
        EXPECT_EQ(tarn_save_read(&record, path.c_str()), 1);
        // The reader hands the changed byte on as it stands, with no repair or reset.
        EXPECT_EQ(record.bytes[at], a[at]);
        ASSERT_TRUE(tt::write_file(path, b));
        EXPECT_EQ(tarn_save_read(&record, path.c_str()), 0);
    }
}

// Every cut and every single-byte change of a version-3 file is refused.
TEST(SaveRecord, EveryDamagedVersion3FileIsRefused) {
    tt::temp_dir dir;
    std::string path = dir / "slot.bin";
    int accepted = 0, tried = 0;
    tw::each_damaged(tw::save_file(some_fields(3)), [&](const tw::bytes &file) {
        tt::write_file(path, file);
        tarn_save record;
        // Adds the reader's 0 or 1, so the sum counts the damaged files that got through.
        accepted += tarn_save_read(&record, path.c_str());
        tried++;
    });
    // Guards the check below: with few or no files tried, zero accepted would prove nothing.
    EXPECT_GT(tried, 700);
    EXPECT_EQ(accepted, 0);
}

// Bad field values do not make a file invalid: it still reads and unpacks, and the field falls
// back. Difficulty 7 becomes 1, as does the difficulty of a null record.
TEST(SaveRecord, FieldRules) {
    tw::save_fields f = some_fields(3);
    f.difficulty = 7;
    f.name = "AB3-?";
    tarn_save record;
    ASSERT_EQ(read_bytes(&record, tw::save_file(f)), 1);
    EXPECT_EQ(tarn_save_difficulty(&record), 1);
    EXPECT_EQ(tarn_save_difficulty(nullptr), 1);
    tarn_slot slot;
    ASSERT_EQ(tarn_slot_unpack(&slot, &record), 1);
    EXPECT_EQ(slot.difficulty, 1);
    EXPECT_STREQ(slot.name, "AB3-?");

    // One lower-case letter empties the whole name instead of being dropped or raised to upper
    // case. The slot still holds the earlier name, so this also shows that unpacking overwrites
    // it.
    f.name = "Ab3";
    ASSERT_EQ(read_bytes(&record, tw::save_file(f)), 1);
    ASSERT_EQ(tarn_slot_unpack(&slot, &record), 1);
    EXPECT_STREQ(slot.name, "");

    // Version 0: rounds from the master word, per-dancer counts from 20..33, no other field.
    tw::save_fields old = some_fields(0);
    old.difficulty = 0;
    ASSERT_EQ(read_bytes(&record, tw::save_file(old)), 1);
    // Songs played sit in the low byte and songs won in the next: 12 + 9 * 256 = 2316.
    EXPECT_EQ(tarn_save_master(&record), 12 | 9 << 8);
    ASSERT_EQ(tarn_slot_unpack(&slot, &record), 1);
    EXPECT_EQ(slot.songs_played, 12);
    EXPECT_EQ(slot.songs_cleared, 9);
    EXPECT_EQ(slot.dancers[7].played, 7);
    EXPECT_EQ(slot.dancers[7].best_score, 70);
    EXPECT_EQ(slot.best_score, 4321);
    EXPECT_EQ(slot.total_score, 99999);
    EXPECT_EQ(slot.difficulty, 1);
    EXPECT_EQ(slot.records.cleared[7], 0);

    // Versions 1 and 4 are valid files that no slot takes.
    for (int v : {1, 4}) {
        // The read has to succeed first, so that the 0 below is the unpacking step's refusal of
        // the version and not a damaged file.
        ASSERT_EQ(read_bytes(&record, tw::save_file(some_fields(v))), 1);
        EXPECT_EQ(tarn_slot_unpack(&slot, &record), 0) << v;
    }
}

