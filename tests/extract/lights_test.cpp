// Stage lights from synthetic set-up routines (the angle form with its alternative set, the
// matrix form with the executable's greys), and the retargets and tables read from overlay bytes.
#include "extract/lights.h"

#include <gtest/gtest.h>

#include <cstring>

#include "writers/synth_routines.h"

namespace {

// Known numbers are planted in synthetic routines or straight into overlay bytes, and the
// extractors must return them in the right light, field and order. tables() makes sets whose
// values differ by light and element, so a mix-up shows; its seed shifts the low colour byte, lcm
// and e0 but not e2. The first two tests run build_lights output through extract(), the last pokes
// an overlay directly. Throughout, output lights 0, 1, 2 come from source entries 1, 2, 0.
tw::light_tables tables(int seed) {
    tw::light_tables t{};
    for (int i = 0; i < 3; i++) {
        t.bk[i] = uint32_t(0x10 * (i + 1) + seed) | uint32_t(0x20 + i) << 8 | uint32_t(0x30 + i) << 16 | 0xff000000u;
        for (int k = 0; k < 9; k++) t.lcm[i][k] = int16_t(100 * i + k - 4000 + seed);
        for (int k = 0; k < 3; k++) t.e0[i][k] = int16_t(-10 * i - k - seed), t.e2[i][k] = int16_t(1000 + 10 * i + k);
    }
    return t;
}

// Both outputs belong to the caller and may hold an earlier result; the tests reuse them to check
// that old data does not survive.
int extract(const tw::light_routines &l, tarn_stage_lights *normal, tarn_stage_lights *alt) {
    tw::routines_image img = tw::build_lights(l);
    return tarn_extract_stage_lights(img.exe.image.data(), img.exe.image.size(), img.overlay.image.data(),
                                     img.overlay.image.size(), l.stage, normal, alt);
}

// Lights are stored 1, 2, 0; the tables are indexed 0, 1, 2.
void expect_angles(const tarn_stage_lights &s, const tw::light_tables &t) {
    static const int order[3] = {1, 2, 0};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const tarn_stage_light &l = s.lights[i];
        int h = order[i];
        EXPECT_EQ(l.has_dir, 0);
        // Colour bytes are taken from the low end of the word, and its top byte, 0xff, is not
        // compared. With seed 0, output light 0 reads table 1, 0xff312120, and expects 0x20, 0x21,
        // 0x31.
        for (int k = 0; k < 3; k++) EXPECT_EQ(l.bk[k], uint8_t(t.bk[h] >> (8 * k)));
        for (int k = 0; k < 9; k++) EXPECT_EQ(l.lcm[k], t.lcm[h][k]);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(l.e0[k], t.e0[h][k]);
            EXPECT_EQ(l.e2[k], t.e2[h][k]);
        }
    }
}

TEST(StageLights, AngleFormAndItsAlternative) {
    tw::light_routines l;
    l.normal = tables(0);
    l.alt = tables(3);
    tarn_stage_lights normal, alt;
    ASSERT_EQ(extract(l, &normal, &alt), 1);
    EXPECT_EQ(normal.present, 1);
    expect_angles(normal, l.normal);
    EXPECT_EQ(alt.present, 1);
    expect_angles(alt, l.alt);

    l.alt = l.normal;  // the same set either way: no alternative
    ASSERT_EQ(extract(l, &normal, &alt), 1);
    // alt still holds the set from the first call, where lcm[0] of light 0 was 100 - 4000 + 3 =
    // -3897. Reading 0 now shows that the call cleared it.
    EXPECT_EQ(alt.present, 0);
    EXPECT_EQ(alt.lights[0].lcm[0], 0);
}

TEST(StageLights, MatrixFormWithGreys) {
    tw::light_routines l;
    l.angle_form = false;
    l.grey0 = 0x40, l.grey12 = 0x80;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 32; k++) l.defaults[i][k] = uint8_t(0x10 * i + k);
    // Each store names a record, a byte offset into its 64 bytes and a word. The last starts at 62
    // and would end at 66, so it has no counterpart in the expected bytes below.
    l.stores = {{1, 0, 0x0000f000, false}, {2, 32, 0x12345678, false}, {0, 4, 0xfedcba98, true}, {0, 62, 0xffffffff, true}};
    tarn_stage_lights normal, alt;
    ASSERT_EQ(extract(l, &normal, &alt), 1);
    EXPECT_EQ(alt.present, 0);
    // Every record: the dir half from 0x800593ec, the lcm half from 0x800593cc (light 0) or
    // 0x800593ac (lights 1, 2), then the routines' word stores (one past the record's end).
    uint8_t want[3][64];
    for (int i = 0; i < 3; i++) {
        memcpy(want[i], l.defaults[2], 32);
        memcpy(want[i] + 32, l.defaults[i == 0 ? 1 : 0], 32);
    }
    // The stores go in after the defaults, since they overwrite parts of them. Record 1 is output
    // light 0, so its dir[0] becomes 0xf000, which is -4096 as a signed 16-bit value, and dir[1]
    // becomes 0.
    uint32_t v = 0x0000f000;
    memcpy(want[1], &v, 4);
    v = 0x12345678;
    memcpy(want[2] + 32, &v, 4);
    v = 0xfedcba98;
    memcpy(want[0] + 4, &v, 4);
    static const int order[3] = {1, 2, 0};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const tarn_stage_light &s = normal.lights[i];
        EXPECT_EQ(s.has_dir, 1);
        // The greys are chosen by record, not by output position: record 0, which comes out last,
        // has 0x40 and the other two 0x80.
        uint8_t grey = order[i] == 0 ? 0x40 : 0x80;
        for (int k = 0; k < 3; k++) EXPECT_EQ(s.bk[k], grey);
        for (int k = 0; k < 9; k++) {
            int16_t d, c;
            // Nine 16-bit values take up 18 bytes of each 32-byte half; the rest of the half is
            // not compared.
            memcpy(&d, want[order[i]] + 2 * k, 2);
            memcpy(&c, want[order[i]] + 32 + 2 * k, 2);
            EXPECT_EQ(s.dir[k], d) << k;
            EXPECT_EQ(s.lcm[k], c) << k;
        }
    }

    // Without the greys' instructions there is no set at all.
    tw::routines_image img = tw::build_lights(l);
    img.exe.poke32(0x8003aa38, 0x24080100);  // ADDIU with n = 256
    EXPECT_EQ(tarn_extract_stage_lights(img.exe.image.data(), img.exe.image.size(), img.overlay.image.data(),
                                        img.overlay.image.size(), l.stage, &normal, &alt), 0);
    // normal was filled by the call before, so present has to be reset even when extraction gives
    // up.
    EXPECT_EQ(normal.present, 0);
}

TEST(StageLights, RetargetsAndTablesFromOverlayBytes) {
    tw::dbi o(tw::dbi_form::stage);
    // MURL's first row: tier2_late with back colours, colour matrices, angles and a beat.
    for (uint32_t h = 0; h < 3; h++) {
        // The three tables lie back to back: three 4-byte colours end at 0x801e4524, where the
        // matrices start, and three 32-byte matrices end at 0x801e4584, where the angles start. In
        // each 24-byte angle row e0 is at 0 and e2 at 16.
        for (uint32_t i = 0; i < 3; i++) o.poke8(0x801e4518 + 4 * h + i, 0x40 + 4 * h + i);
        for (uint32_t i = 0; i < 9; i++) o.poke16(0x801e4524 + 32 * h + 2 * i, uint16_t(-100 - int(10 * h + i)));
        for (uint32_t i = 0; i < 3; i++) {
            o.poke16(0x801e4584 + 24 * h + 2 * i, 500 + 10 * h + i);
            o.poke16(0x801e4584 + 24 * h + 16 + 2 * i, 600 + 10 * h + i);
        }
    }
    // Read back as a signed 16-bit value, 0xfff0 is the beat of -16 expected below.
    o.poke16(0x801e2f88, 0xfff0);
    tarn_light_retarget rows[8];
    ASSERT_EQ(tarn_extract_light_retargets(o.image.data(), o.image.size(), "MURL", rows, 8), 2);
    EXPECT_EQ(rows[0].trigger, 3);
    // All three kinds of data are present in this row, giving 7; the WIXO row further down, with
    // matrices alone, gives 2.
    EXPECT_EQ(rows[0].blends, 7u);
    EXPECT_EQ(rows[0].interval, 60);
    EXPECT_EQ(rows[0].light_count, 3);
    EXPECT_EQ(rows[0].beat, -16);
    static const int order[3] = {1, 2, 0};
    for (int k = 0; k < 3; k++) {
        int h = order[k];
        EXPECT_EQ(rows[0].lights[k].bk[2], 0x40 + 4 * h + 2);
        // Output light 0 takes h = 1, so its last matrix value is -100 - 18 = -118.
        EXPECT_EQ(rows[0].lights[k].lcm[8], -100 - (10 * h + 8));
        EXPECT_EQ(rows[0].lights[k].e0[1], 500 + 10 * h + 1);
        EXPECT_EQ(rows[0].lights[k].e2[2], 600 + 10 * h + 2);
    }
    EXPECT_EQ(rows[1].trigger, 2);
    EXPECT_EQ(rows[1].lights[0].lcm[0], 0);  // its tables lie past the overlay's end
    // With room for one row the count returned is 1, the rows written and not the two available.
    EXPECT_EQ(tarn_extract_light_retargets(o.image.data(), o.image.size(), "MURL", rows, 1), 1);
    // WIXO: colour matrices only, interval 4.
    ASSERT_EQ(tarn_extract_light_retargets(o.image.data(), o.image.size(), "WIXO", rows, 8), 2);
    // The value 2 is the matrix bit on its own.
    EXPECT_EQ(rows[0].blends, 2u);
    EXPECT_EQ(rows[0].interval, 4);
    EXPECT_EQ(rows[1].trigger, 5);
    EXPECT_EQ(tarn_extract_light_retargets(o.image.data(), o.image.size(), "NONE", rows, 8), 0);
    // Names are matched by exact case, so the lower-case form finds nothing, just like an unknown
    // name.
    EXPECT_EQ(tarn_extract_light_retargets(o.image.data(), o.image.size(), "murl", rows, 8), 0);

    // CHUV's walker rows: one byte every 4 bytes.
    for (uint32_t k = 0; k < 12; k++) o.poke8(0x801e5b6c + 4 * k, 0x80 + k), o.poke8(0x801e5b6e + 4 * k, k);
    // The twelve 4-byte walker rows fill 0x30 bytes from 0x801e5b6c, so this table starts right
    // behind them. Each row carries two values, 0x80 + k at byte 0 and k at byte 2, which come
    // back as the separate tables 6 and 7.
    for (uint32_t k = 0; k < 64; k++) o.poke16(0x801e5b9c + 2 * k, 0x1200 + k);
    tarn_stage_table t[24];
    ASSERT_EQ(tarn_extract_stage_tables(o.image.data(), o.image.size(), "CHUV", t, 24), 12);
    EXPECT_STREQ(t[0].name, "pano_a_points");
    EXPECT_EQ(t[0].count, 52);
    // A table beyond the overlay keeps its name and count but reads as zeros, so a count of 52
    // does not prove that data was found.
    EXPECT_EQ(t[0].values16[0], 0);  // past the end
    EXPECT_STREQ(t[6].name, "walker_node");
    EXPECT_EQ(t[6].count, 12);
    EXPECT_EQ(t[6].values16[11], 0x8b);
    EXPECT_EQ(t[7].values8[5], 5);
    EXPECT_STREQ(t[8].name, "walker_smoke_cell");
    EXPECT_EQ(t[8].values16[63], 0x123f);
    // values8 holds the low byte of the same entry: 0x123f gives 0x3f.
    EXPECT_EQ(t[8].values8[63], 0x3f);
    // The result is capped by the room given, 3 of 12 here. An unknown name, a 15-byte overlay and
    // a capacity of 0 each give 0.
    EXPECT_EQ(tarn_extract_stage_tables(o.image.data(), o.image.size(), "CHUV", t, 3), 3);
    EXPECT_EQ(tarn_extract_stage_tables(o.image.data(), o.image.size(), "QUIB", t, 24), 0);
    EXPECT_EQ(tarn_extract_stage_tables(o.image.data(), 15, "CHUV", t, 24), 0);
    EXPECT_EQ(tarn_extract_stage_tables(o.image.data(), o.image.size(), "CHUV", t, 0), 0);
}

}  // namespace
