/*
 * Checks how an edition is recognised, which constants it carries and how PAL addresses are mapped
 * to it and back. Detection works on the text of the boot configuration or by probing for boot
 * file names, and tarn_region_set then selects the edition that the address calls use. The
 * selected edition, its tables, the stage and slot indexes and the installed path names persist
 * between calls. Tests that look up addresses therefore set the edition first, except for the PAL
 * ones, which need PAL to be current already. Unmapped addresses are observed through the log, by
 * counting lines from a remembered position.
 */
#include "game/edition.h"
#include "format/asset_lang.h"
#include "util/core.h"
#include "support/test_support.h"
#include "writers/psx_exe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

tarn_region cnf(const std::string &text) { return tarn_region_from_system_cnf(text.data(), text.size()); }

// Lines logged since `from` that report an unmapped address.
int unmapped_lines(uint32_t from) {
    int n = 0;
    for (uint32_t i = from; i < tarn_log_count(); i++) {
        char buf[256];
        // buf is not initialised, so it is searched only when tarn_log_get has filled it.
        if (tarn_log_get(i, buf, sizeof buf, nullptr) && strstr(buf, "region: the PAL address")) n++;
    }
    return n;
}

}  // namespace

TEST(Edition, SystemCnfParse) {
    // The wanted values are 0 PAL, 1 NTSC-U, 2 JA and 3 for no match. The first line whose key is
    // exactly BOOT decides, even if its value is unknown: nonsense followed by a good line gives
    // 3. Lines keyed boot or BOOT2 are passed over. Blanks around the equals sign, one backslash
    // and a missing last newline are accepted, but the value must end in the version ;1.
    struct {
        const char *text;
        tarn_region want;
    } cases[] = {
        {"  BOOT = cdrom:\\QRPU_582.16;1  \r\n", 1},
        {"BOOT=cdrom:QRPU_582.16;1", 1},
        {"BOOT\t=\tcdrom:\\QRPE_410.27;1\nTCB = 4\n", 0},
        {"BOOT = cdrom:\\QRPJ_736.48;1\n", 2},
        {"BOOT = cdrom0:\\QRPU_582.16;1\n", 3},
        {"BOOT = cdrom:\\QRPU_582.16\n", 3},
        {"BOOT = cdrom:\\QRPU_582.16;2\n", 3},
        {"BOOT = cdrom:\\\\QRPU_582.16;1\n", 3},
        {"BOOT = cdrom:\\XXXX_582.16;1\n", 3},
        {"BOOT = cdrom:\n", 3},
        {"BOOT = nonsense\nBOOT = cdrom:\\QRPE_410.27;1\n", 3},
        {"boot = cdrom:\\QRPE_410.27;1\nBOOT = cdrom:\\QRPJ_736.48;1\n", 2},
        {"BOOT2 = cdrom:\\QRPE_410.27;1\nBOOT = cdrom:QRPU_582.16;1", 1},
        {"BOOT x = cdrom:QRPU_582.16;1\n", 3},
        {"BOOT\nBOO\n\n", 3},
        {"", 3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cnf(c.text), c.want);
    }
    EXPECT_EQ(tarn_region_from_system_cnf(nullptr, 10), 3);
    // The test kit's file for each edition's boot file.
    for (int r = 0; r < 3; r++) EXPECT_EQ(cnf(tw::syscnf(tarn_region_exe_name(r))), r);
    // The length bounds the scan: the value is cut before its ";1".
    const char *text = "BOOT = cdrom:QRPU_582.16;1";
    EXPECT_EQ(tarn_region_from_system_cnf(text, strlen(text) - 2), 3);
}

TEST(Edition, NamesRatesAndRecords) {
    EXPECT_STREQ(tarn_region_name(0), "PAL");
    EXPECT_STREQ(tarn_region_name(1), "NTSC-U");
    EXPECT_STREQ(tarn_region_name(2), "JA");
    // An edition number out of range gets PAL's values, here and for the boot name and the rate
    // below.
    EXPECT_STREQ(tarn_region_name(5), "PAL");
    EXPECT_STREQ(tarn_region_exe_name(0), "QRPE_410.27");
    EXPECT_STREQ(tarn_region_exe_name(1), "QRPU_582.16");
    EXPECT_STREQ(tarn_region_exe_name(2), "QRPJ_736.48");
    EXPECT_STREQ(tarn_region_exe_name(-1), "QRPE_410.27");
    // Lookup by name takes the edition's name or its boot file name and minds the case. Unlike the
    // number lookups it does not fall back to PAL: no match is 3.
    EXPECT_EQ(tarn_region_by_name("JA"), 2);
    EXPECT_EQ(tarn_region_by_name("QRPU_582.16"), 1);
    EXPECT_EQ(tarn_region_by_name("pal"), 3);
    EXPECT_EQ(tarn_region_by_name(nullptr), 3);

    EXPECT_EQ(tarn_region_vblank_hz_of(0), 49.746817156684905);
    EXPECT_EQ(tarn_region_vblank_hz_of(1), 59.81733341206013);
    EXPECT_EQ(tarn_region_vblank_hz_of(2), 59.81733341206013);
    EXPECT_EQ(tarn_region_vblank_hz_of(9), 49.746817156684905);
    // The period of a vertical blank in microseconds, derived from the rate: 1e6 / 49.7468 is
    // about 20101.79. The division rounds, so this allows a few units in the last place where the
    // rates above must match exactly.
    EXPECT_DOUBLE_EQ(1e6 / tarn_region_vblank_hz_of(0), 20101.788559665096);
    EXPECT_DOUBLE_EQ(1e6 / tarn_region_vblank_hz_of(1), 16717.56233450527);

    // Read before any tarn_region_set in this test: the edition in force at the start has to be
    // PAL.
    EXPECT_EQ(tarn_region_get(), 0);
    // This is the nominal whole rate; the measured one for PAL is the 49.7468 checked above.
    EXPECT_EQ(tarn_region_hz(), 50);
    EXPECT_EQ(tarn_region_is_ntsc(), 0);
    EXPECT_EQ(tarn_region_mode_overlay_base(), 0x8009cca8u);
    EXPECT_EQ(tarn_edition_get()->songs, 40);
    EXPECT_EQ(tarn_region_has_lang(3), 1);

    tarn_region_set(2);
    EXPECT_EQ(tarn_region_hz(), 60);
    EXPECT_EQ(tarn_region_is_ntsc(), 1);
    EXPECT_EQ(tarn_region_vblank_hz(), 59.81733341206013);
    EXPECT_EQ(tarn_region_mode_overlay_base(), 0x80098758u);
    const tarn_edition *ja = tarn_edition_get();
    EXPECT_EQ(ja->japanese, 1);
    EXPECT_EQ(ja->intl_tables, 0);
    EXPECT_EQ(ja->miss_x, 108);
    EXPECT_EQ(ja->logos, 4);
    EXPECT_EQ(ja->title_song, 28);
    EXPECT_EQ(ja->menu_song, 29);
    EXPECT_EQ(ja->confirm_circle, 1);
    EXPECT_EQ(ja->attack_refusal_flag, 0);
    EXPECT_EQ(ja->credits_speed, 2);
    EXPECT_EQ(ja->songs, 32);
    EXPECT_EQ(ja->path_rename_count, 7);
    EXPECT_EQ(tarn_region_has_lang(0), 1);
    EXPECT_EQ(tarn_region_has_lang(3), 0);
    EXPECT_EQ(tarn_region_has_lang(5), 0);

    // The Japanese disc's names are installed with the edition, and taken away with it.
    char buf[64];
    EXPECT_STREQ(tarn_lang_path(buf, sizeof buf, "DFS1/PRACTI_E.DFS"), "DFS1/PRACTICE.DFS");
    EXPECT_STREQ(tarn_lang_path(buf, sizeof buf, "PLAYER1E/P03.DFS"), "PLAYER1/P03.DFS");
    // 7 is no edition, so the call selects PAL, which also removes the renames that edition 2
    // installed.
    tarn_region_set(7);
    EXPECT_EQ(tarn_region_get(), 0);
    EXPECT_STREQ(tarn_lang_path(buf, sizeof buf, "DFS1/PRACTI_E.DFS"), "DFS1/PRACTI_E.DFS");
}

TEST(Edition, DetectionProbesPlainNameThenVersioned) {
    struct disc {
        const char *has;
        std::string asked;
    };
    // Writes down each name it is asked for, so the test can check the order of the probes as well
    // as the answer.
    auto probe = [](void *user, const char *name) -> int {
        auto *d = (disc *)user;
        d->asked += std::string(name) + ",";
        return strcmp(name, d->has) == 0;
    };
    disc ja{"QRPJ_736.48;1", ""};
    // Only the sixth probe matches: three editions with two names each, and the search goes on
    // until a name is found.
    EXPECT_EQ(tarn_region_detect_with(probe, &ja), 2);
    EXPECT_EQ(tarn_region_detected(), 1);
    EXPECT_EQ(ja.asked, "QRPE_410.27,QRPE_410.27;1,QRPU_582.16,QRPU_582.16;1,QRPJ_736.48,QRPJ_736.48;1,");
    disc none{"OTHER", ""};
    EXPECT_EQ(tarn_region_detect_with(probe, &none), 0);
    // The result 0 can mean a PAL disc or no match; tarn_region_detected tells the two apart.
    EXPECT_EQ(tarn_region_detected(), 0);
    // With NTSC-U current, the 0 returned for a null probe cannot simply be the edition in use.
    tarn_region_set(1);
    EXPECT_EQ(tarn_region_detect_with(nullptr, nullptr), 0);
    EXPECT_EQ(tarn_region_detected(), 0);
}

TEST(Edition, PalMapsNothing) {
    // 0x9fffffff and 0xc0000000 lie just outside the block from 0xa0000000 to 0xbfffffff, where
    // tarn_ra takes the mark off; inside it even PAL changes the address, as the check after the
    // loop shows.
    for (uint32_t a : {0u, 0x80010000u, 0x801e1828u, 0x801de000u, 0x9fffffffu, 0xc0000000u, 0xffffffffu}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(tarn_ra(a), a);
        EXPECT_EQ(tarn_ra_ovl(2, a), a);
        EXPECT_EQ(tarn_ra_pal(a), a);
    }
    EXPECT_EQ(tarn_ra(0xa0123456u), 0x80123456u);
}

TEST(Edition, NtscBuiltInRowsAndAreas) {
    tarn_region_set(1);
    // Both directions are checked for each pair. The high areas move down by 0x78, for example
    // 0x801e1828 to 0x801e17b0, while the first three addresses map to themselves. 0x80012133 is
    // the last byte of a built-in row, whose end 0x80012134 is exclusive.
    struct {
        uint32_t pal, ntsc;
    } cases[] = {
        {0x80010000u, 0x80010000u},
        {0x80012133u, 0x80012133u},
        {0x8017d5c0u, 0x8017d5c0u},
        {0x801e1828u, 0x801e17b0u},
        {0x801e182cu, 0x801e17b4u},
        {0x801e2000u, 0x801e1f88u},
        {0x801da7e4u, 0x801da76cu},
        {0x801da7f0u, 0x801da778u},
        {0x801dc000u, 0x801dbf88u},
        {0x801de000u, 0x801ddf88u},  // second copy of the slot area
        {0x801e1820u, 0x801e17a8u},
        {0x80200000u, 0x80200000u},
        {0x8000fffbu, 0x8000fffbu},  // below the mapped window: as is
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.pal);
        EXPECT_EQ(tarn_ra(c.pal), c.ntsc);
        EXPECT_EQ(tarn_ra_pal(c.ntsc), c.pal);
    }
    EXPECT_EQ(tarn_ra_ovl(TARN_OVL_VIEW, 0x8009ff24u), 0x8009feacu);
    EXPECT_EQ(tarn_ra_ovl(TARN_OVL_VIEW, 0x801da7f0u), 0x801da778u);
    // Outside the overlay region an overlay address is an executable address.
    EXPECT_EQ(tarn_ra_ovl(TARN_OVL_ADVER, 0x80010004u), 0x80010004u);
    // 9 names no overlay, yet an address outside the overlay region still goes through the
    // executable's map.
    EXPECT_EQ(tarn_ra_ovl(9, 0x801e1828u), 0x801e17b0u);
}

TEST(Edition, UnmappedAddressesRoundTripAndReportOncePerAddress) {
    tarn_region set_to = 1;
    tarn_region_set(set_to);
    uint32_t start = tarn_log_count();
    EXPECT_EQ(tarn_ra(0x80100000u), 0x80100000u);
    EXPECT_EQ(tarn_ra(0x80100000u), 0x80100000u);
    EXPECT_EQ(unmapped_lines(start), 1);
    char buf[256];
    ASSERT_TRUE(tarn_log_get(start, buf, sizeof buf, nullptr));
    EXPECT_STREQ(buf, "region: the PAL address 0x80100000 has no NTSC-U equivalent in the map; used as is");
    // Adds 32 new addresses to the one already reported, hence 33 lines. The list remembers 32 in
    // all, so the last of them, at 4 * 32, is reported but not remembered.
    for (uint32_t i = 1; i < 33; i++) tarn_ra(0x80100000u + 4 * i);
    EXPECT_EQ(unmapped_lines(start), 33);
    tarn_ra(0x80100000u + 4 * 32);  // the 33rd did not fit the list: it logs every time
    tarn_ra(0x80100000u + 4 * 5);   // remembered: silent
    EXPECT_EQ(unmapped_lines(start), 34);
    // Overlay addresses inside the overlay region are reported too.
    tarn_ra_ovl(TARN_OVL_ADVER, 0x8009cca8u);
    EXPECT_EQ(unmapped_lines(start), 35);

    // The inverse marks what it cannot map; the forward map takes the mark off again.
    uint32_t marked = tarn_ra_pal(0x80050000u);
    // The mark is the bit 0x20000000: 0x80050000 becomes 0xa0050000. It lets an address with no
    // PAL counterpart survive the trip there and back unchanged.
    EXPECT_EQ(marked, 0xa0050000u);
    EXPECT_EQ(tarn_ra(marked), 0x80050000u);
    // 0x80012134 is the first address past a built-in row, so no row covers it and the round trip
    // rests on the mark.
    EXPECT_EQ(tarn_ra(tarn_ra_pal(0x80012134u)), 0x80012134u);
}

TEST(Edition, InjectedTablesAndJapaneseOverlayIndexes) {
    // A row is the start, the exclusive end and the target of the start. The tables are static
    // because tarn_region_set_table keeps the pointer and does not copy the rows, as the last
    // check of this test shows.
    static const tarn_addr_range exe[] = {
        {0x80010000u, 0x80020000u, 0x80010010u},
        {0x80020000u, 0x80030000u, 0x8001fff0u},
    };
    static const tarn_addr_range stage3[] = {{0x801e1830u, 0x801e1900u, 0x801dce00u}};
    static const tarn_addr_range slot2[] = {{0x801da800u, 0x801da900u, 0x801d5900u}};
    static const tarn_addr_range select[] = {{0x8009cca8u, 0x800a0000u, 0x80098758u}};
    static const tarn_addr_range unsorted[] = {{0x80020000u, 0x80030000u, 0}, {0x80010000u, 0x80020000u, 0}};
    // The first run ends one byte after the second begins. In the accepted table above, the first
    // run ends exactly where the second begins, which is allowed.
    static const tarn_addr_range overlapping[] = {{0x80010000u, 0x80020001u, 0}, {0x80020000u, 0x80030000u, 0}};
    static const tarn_addr_range empty_run[] = {{0x80010000u, 0x80010000u, 0}};
    EXPECT_EQ(tarn_region_set_table(2, TARN_MAP_EXE, unsorted, 2), 0);
    EXPECT_EQ(tarn_region_set_table(2, TARN_MAP_EXE, overlapping, 2), 0);
    EXPECT_EQ(tarn_region_set_table(2, TARN_MAP_EXE, empty_run, 1), 0);
    // PAL takes no table, since its addresses are the ones being mapped from.
    EXPECT_EQ(tarn_region_set_table(0, TARN_MAP_EXE, exe, 2), 0);
    EXPECT_EQ(tarn_region_set_table(1, TARN_MAP_STAGE, stage3, 1), 0);  // stage tables are Japanese only
    ASSERT_EQ(tarn_region_set_table(2, TARN_MAP_EXE, exe, 2), 1);
    ASSERT_EQ(tarn_region_set_table(2, TARN_MAP_STAGE + 3, stage3, 1), 1);
    ASSERT_EQ(tarn_region_set_table(2, TARN_MAP_SLOT + 2, slot2, 1), 1);
    ASSERT_EQ(tarn_region_set_table(2, TARN_MAP_OVERLAY + TARN_OVL_SELECT, select, 1), 1);
    tarn_region_set(2);

    EXPECT_EQ(tarn_ra(0x80010000u), 0x80010010u);
    EXPECT_EQ(tarn_ra(0x80020004u), 0x8001fff4u);
    EXPECT_EQ(tarn_ra_pal(0x80010010u), 0x80010000u);
    // 0x80020000 lies in the target spans of both runs: the answer must map forward to it.
    uint32_t pal = tarn_ra_pal(0x80020000u);
    // The first run would give 0x8001fff0 (target 0x10 higher) and the second 0x80020010 (target
    // 0x10 lower). Both map forward to 0x80020000, so the test accepts either.
    EXPECT_EQ(tarn_ra(pal), 0x80020000u);
    // The offset into the run carries over: 0x8009cd00 - 0x8009cca8 is 0x58.
    EXPECT_EQ(tarn_ra_ovl(TARN_OVL_SELECT, 0x8009cd00u), 0x80098758u + 0x58u);

    // Fixed addresses of the high areas keep their deltas whatever the indexes.
    EXPECT_EQ(tarn_ra(0x801e1828u), 0x801dcdf8u);
    EXPECT_EQ(tarn_ra(0x801da7f0u), 0x801d5888u);

    // The indexes choose which stage and slot tables answer for the high areas. Slot 2 shifts by
    // 0x4F00, unlike the 0x4F68 just seen at 0x801da7f0, so 0x801da810 giving 0x801d5910 shows
    // that the table was used.
    tarn_region_set_stage(3);
    tarn_region_set_slot(2);
    EXPECT_EQ(tarn_ra(0x801e1840u), 0x801dce10u);
    EXPECT_EQ(tarn_ra_pal(0x801dce10u), 0x801e1840u);
    EXPECT_EQ(tarn_ra(0x801da810u), 0x801d5910u);
    EXPECT_EQ(tarn_ra_pal(0x801d5910u), 0x801da810u);
    // A miss in the index's table is reported and falls back to the delta; its inverse is marked.
    uint32_t start = tarn_log_count();
    // 0x801e2000 lies past the end of stage 3's run at 0x801e1900. The delta 18992 is 0x4A30, so
    // the result is 0x801dd5d0.
    EXPECT_EQ(tarn_ra(0x801e2000u), 0x801e2000u - 18992u);
    EXPECT_EQ(unmapped_lines(start), 1);
    EXPECT_EQ(tarn_ra_pal(0x801e2000u - 18992u), (0x801e2000u - 18992u) | 0xa0000000u);

    // An index outside its range uses the delta alone, silently.
    tarn_region_set_stage(12);
    EXPECT_EQ(tarn_region_stage(), 12);
    // Taken afresh, so the miss reported for stage 3 is not counted again.
    start = tarn_log_count();
    EXPECT_EQ(tarn_ra(0x801e1840u), 0x801e1840u - 18992u);
    // With no stage table in play the delta is the whole map, so its inverse is a plain address
    // and not a marked one.
    EXPECT_EQ(tarn_ra_pal(0x801e1840u - 18992u), 0x801e1840u);
    EXPECT_EQ(unmapped_lines(start), 0);

    // Replacing a table drops its inverse.
    static const tarn_addr_range exe2[] = {{0x80010000u, 0x80020000u, 0x80010020u}};
    ASSERT_EQ(tarn_region_set_table(2, TARN_MAP_EXE, exe2, 1), 1);
    // The earlier inverse lookups used the old table, which would turn 0x80010020 into 0x80010010.
    // Getting 0x80010000 shows that the inverse follows the new one.
    EXPECT_EQ(tarn_ra_pal(0x80010020u), 0x80010000u);
    size_t count = 9;
    EXPECT_EQ(tarn_region_table(2, TARN_MAP_EXE, &count), exe2);
    EXPECT_EQ(count, 1u);
}

TEST(Edition, MapsFileAddsRowsAndRefusesOverlaps) {
    tt::temp_dir dir;
    std::string path = dir / "maps.txt";
    ASSERT_TRUE(tt::write_file(path,
                               "# rows\n"
                               "ntsc_exe 0x80020000 0x80020100 0x80020004   # a moved run\r\n"
                               "ja_slot13 0x801da7f0 0x801da900 0x801d5888\n"
                               "ntsc_exe 0x80010000 0x80012134 0x80010000\n"  // repeats a built-in row
                               "ntsc_stage1 1 2 3\n"
                               "ntsc_exe 0x80030000 0x80020000 0\n"
                               "ntsc_exe 0x80030000 0x80030010\n"
                               "ntsc_exe 0x80030000 0x80030010 0 9\n"
                               "ntsc_exe -1 0x80030010 0\n"
                               "ja_slot14 1 2 3\n"
                               "ntsc_view 0x8009ff30 0x8009ff40 0x8009ff30\n"  // overlaps the built-in row
                               "bogus\n"));
    // A refused line does not fail the file: the call still returns 1 and the good rows are added.
    // Comments after a row and a carriage return at the line end are accepted.
    EXPECT_EQ(tarn_region_load_maps(path.c_str()), 1);
    size_t count = 0;
    const tarn_addr_range *exe = tarn_region_table(1, TARN_MAP_EXE, &count);
    // The moved run joins four rows already there and is put in order by its start, at index 3.
    // The repeated row is not added a second time.
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(exe[3].start, 0x80020000u);
    EXPECT_EQ(exe[3].target, 0x80020004u);
    tarn_region_table(1, TARN_MAP_OVERLAY + TARN_OVL_VIEW, &count);
    // Still one row: a run that overlaps an existing one is left out and the existing one stays.
    EXPECT_EQ(count, 1u);
    tarn_region_table(2, TARN_MAP_SLOT + 13, &count);
    EXPECT_EQ(count, 1u);
    tarn_region_set(1);
    EXPECT_EQ(tarn_ra(0x80020010u), 0x80020014u);
    EXPECT_EQ(tarn_region_load_maps((dir / "missing.txt").c_str()), 0);
    EXPECT_EQ(tarn_region_load_maps(nullptr), 0);
    // The shipped file parses and adds nothing wrong.
    std::string shipped = std::string(tt::source_dir()) + "/engine/scripts/data/edition_maps.txt";
    EXPECT_EQ(tarn_region_load_maps(shipped.c_str()), 1);
    tarn_region_table(1, TARN_MAP_EXE, &count);
    // Rows from the first file are still in the table after this load, so an unchanged count means
    // that the shipped file put no further row in it.
    EXPECT_EQ(count, 5u);
}

TEST(Edition, SettingAnEditionReadsTheScriptsMapsOnce) {
    if (tt::rerun_alone()) return;  // the value is read once a process
    tt::temp_dir dir;
    ASSERT_TRUE(tt::write_file(dir / "data/edition_maps.txt", "ja_exe 0x80010000 0x80010100 0x80010008\n"));
    setenv("TARN_ENGINE_SCRIPTS", dir.path.c_str(), 1);
    // Selecting PAL does not bring in the file's row: the Japanese table is still empty
    // afterwards. The count starts at 9 so that the 0 must come from the call.
    tarn_region_set(0);
    size_t count = 9;
    tarn_region_table(2, TARN_MAP_EXE, &count);
    EXPECT_EQ(count, 0u);
    tarn_region_set(2);
    EXPECT_EQ(tarn_ra(0x80010010u), 0x80010018u);
    // This run does not overlap the first, so a second reading of the file would add it and make
    // the count 2.
    ASSERT_TRUE(tt::write_file(dir / "data/edition_maps.txt", "ja_exe 0x80020000 0x80020100 0x80020008\n"));
    tarn_region_set(1);
    tarn_region_set(2);
    tarn_region_table(2, TARN_MAP_EXE, &count);
    EXPECT_EQ(count, 1u);
    unsetenv("TARN_ENGINE_SCRIPTS");
}
