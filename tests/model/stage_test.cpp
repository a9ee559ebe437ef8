/*
 * Builds camera path blobs and whole stage archives in memory with the writers, runs them through
 * the parser and loader, and compares the results with values worked out by hand. The camera tests
 * parse a blob on construction of a small holder, then read keys, sample positions or step a
 * playhead from the same set. The stage tests write a disc tree to a temporary directory, open it
 * as assets, take the archive from it and load the stage. Teardown runs the other way: the stage
 * is freed before the assets are closed.
 */
#include "model/stage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "format/assets.h"
#include "model/cam_path.h"
#include "support/test_support.h"
#include "writers/damage.h"
#include "writers/cam_path.h"
#include "writers/console_formats.h"
#include "writers/disc_mesh.h"
#include "writers/synth_game.h"

namespace {

// The set is value-initialised, so its path count can be read even after the parser has turned a
// blob down. The count keeps the parser's return value, which is 0 for a refused blob.
struct parsed {
    std::unique_ptr<tarn_cam_set> set{new tarn_cam_set()};
    int count = 0;
    explicit parsed(const tw::bytes &b) { count = tarn_cam_parse(set.get(), b.data(), b.size()); }
};

// Keys are linear in their index, so a sample between two of them can be worked out by hand: key 2
// with base 5 has eye x 205 and roll 80. The fixed point 7, 8, 9 is what the tests expect as the
// target when flag 0x4000 is clear.
tw::cam_record record(uint16_t flags, int keys, int16_t base = 0) {
    tw::cam_record r;
    r.flags = flags;
    r.fixed = {7, 8, 9};
    for (int i = 0; i < keys; i++) {
        tw::cam_key k;
        k.eye = {int16_t(base + 100 * i), int16_t(-i), int16_t(2 * i)};
        k.target = {int16_t(10 * i), 0, int16_t(-10 * i)};
        k.roll = int16_t(40 * i);
        r.keys.push_back(k);
    }
    return r;
}

TEST(CamPath, RecordSizesAndAlignment) {
    EXPECT_EQ(tw::cam_record_bytes(record(0x4000, 2)).size(), 4u + 28);
    tw::bytes first = tw::cam_record_bytes(record(0, 2));
    // The size word counts the bytes after itself and leaves out the padding, so it holds 22
    // although the record takes 28 bytes.
    EXPECT_EQ(first[0], 22);
    EXPECT_EQ(first.size(), 28u);  // 4 + 22, then two bytes to the next word
    parsed p(tw::cam_path({record(0, 2), record(0x4000, 2, 5)}, false));
    ASSERT_EQ(p.count, 2);
    // The second record starts at byte 28. Its key 1 reads 5 + 100 = 105 only if the parser steps
    // over the two padding bytes of the first.
    EXPECT_EQ(p.set->paths[1].keys[1].eye[0], 105);
    EXPECT_EQ(p.set->paths[1].keys[1].target[0], 10);
}

TEST(CamPath, EveryStrideReadsItsKeys) {
    // Flag 0x4000 gives each key its own target and 0x8000 its own roll, so the four combinations
    // have four key layouts. Checking key 2, not key 0, makes a wrong stride show, since an error
    // of one field adds up over the keys before it.
    for (uint16_t flags : {0x0000, 0x4000, 0x8000, 0xc000}) {
        SCOPED_TRACE(flags);
        parsed p(tw::cam_path({record(flags, 3)}));
        ASSERT_EQ(p.count, 1);
        const tarn_cam_path &path = p.set->paths[0];
        EXPECT_EQ(path.key_count, 3);
        const tarn_cam_key &k = path.keys[2];
        EXPECT_EQ(k.eye[0], 200);
        EXPECT_EQ(k.eye[1], -2);
        EXPECT_EQ(k.target[0], flags & 0x4000 ? 20 : 7);
        EXPECT_EQ(k.target[2], flags & 0x4000 ? -20 : 9);
        EXPECT_EQ(k.roll, flags & 0x8000 ? 80 : 0);
        EXPECT_EQ(k.has_roll, flags & 0x8000 ? 1 : 0);
    }
}

TEST(CamPath, ClosingWordAndBadRecords) {
    tw::bytes good = tw::cam_path({record(0, 2)});
    tw::bytes extra = good;
    tw::put32le(extra, 0);
    tw::bytes small = tw::cam_path({record(0, 2)});
    // Offset 0 is the size word of the first record, so this changes the claimed size and leaves
    // the bytes behind it as they were.
    tw::set32le(small, 0, 6);
    tw::bytes mismatch = tw::cam_path({record(0, 2)});
    // 24 is the padded length where 22 is the real one: still inside the data, but not a size that
    // two keys give.
    tw::set32le(mismatch, 0, 24);
    tw::bytes cut = tw::cam_path({record(0, 2)}, false);
    // The record takes 28 bytes with padding and 26 without. Cutting three leaves 25, so a byte of
    // the record proper is lost; cutting two would have removed padding alone.
    cut.resize(cut.size() - 3);
    // The set holds up to 24 paths. One more refuses the whole blob, unlike surplus keys in a
    // record, which are dropped.
    std::vector<tw::cam_record> many(25, record(0, 1));
    struct {
        const char *what;
        tw::bytes b;
        int count;
    } cases[] = {
        {"one record and the zero word", good, 1},
        {"no zero word", tw::cam_path({record(0, 2)}, false), 1},
        {"four bytes after the zero word", extra, 0},
        {"size word below 8", small, 0},
        {"size not matching the keys", mismatch, 0},
        {"record past the data", cut, 0},
        {"24 records", tw::cam_path(std::vector<tw::cam_record>(24, record(0, 1))), 24},
        {"25 records", tw::cam_path(many), 0},
        {"only the zero word", tw::cam_path({}), 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        parsed p(c.b);
        EXPECT_EQ(p.count, c.count);
    }
}

TEST(CamPath, LongRecordsKeepTheirFirstKeys) {
    parsed p(tw::cam_path({record(0x4000, 600)}));
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.set->paths[0].key_count, 512);
    float eye[3], target[3];
    ASSERT_EQ(tarn_cam_sample(p.set.get(), 0, 1.0f, eye, target, nullptr), 1);
    // Time 1 lands on the last kept key, index 511. Its eye x of 51100 does not fit 16 bits and
    // wraps to -14436 in the writer, so the expected value is wrapped too; the target, 5110, fits.
    EXPECT_FLOAT_EQ(eye[0], float(int16_t(100 * 511)));
    EXPECT_FLOAT_EQ(target[0], 10.0f * 511);
}

TEST(CamPath, SamplingIsLinearBetweenKeys) {
    parsed p(tw::cam_path({record(0xc000, 3), record(0, 1, 50)}));
    ASSERT_EQ(p.count, 2);
    struct {
        float t;
        float eye_x, roll;
    } cases[] = {{0, 0, 0}, {0.25f, 50, 20}, {0.5f, 100, 40}, {1, 200, 80}, {1.5f, 300, 120}, {-0.5f, -100, -40}};
    for (auto &c : cases) {
        float eye[3], target[3], roll = -1;
        ASSERT_EQ(tarn_cam_sample(p.set.get(), 0, c.t, eye, target, &roll), 1);
        EXPECT_FLOAT_EQ(eye[0], c.eye_x) << c.t;
        EXPECT_FLOAT_EQ(roll, c.roll) << c.t;
    }
    // Roll starts at -1, so the 0 expected below shows that the sampler writes it even for a path
    // without roll.
    float eye[3], target[3], roll = -1;
    ASSERT_EQ(tarn_cam_sample(p.set.get(), 1, 0.7f, eye, target, &roll), 1);  // one key
    EXPECT_FLOAT_EQ(eye[0], 50);
    EXPECT_FLOAT_EQ(target[1], 8);
    EXPECT_FLOAT_EQ(roll, 0);
    // Index 2 is one past the last path and -1 is before the first; both are refused with 0.
    EXPECT_EQ(tarn_cam_sample(p.set.get(), 2, 0, eye, target, &roll), 0);
    EXPECT_EQ(tarn_cam_sample(p.set.get(), -1, 0, eye, target, &roll), 0);
}

TEST(CamPath, PlayheadSteps) {
    tw::cam_record fast = record(0, 2);
    // The value here sets how far one advance moves the playhead: 2048 for this path, against 384
    // for the first, whose flags are 0.
    fast.flags = 2048;
    parsed p(tw::cam_path({record(0, 3), fast}));
    ASSERT_EQ(p.count, 2);
    tarn_cam_playhead h;
    tarn_cam_playhead_start(&h, 0);
    int steps = 0;
    // An advance returns 1 when it runs off the end of a path, so the loop counts the calls before
    // that one. The limit of 100 turns a playhead that never finishes into a failure instead of a
    // hang.
    while (!tarn_cam_playhead_advance(&h, p.set.get())) {
        steps++;
        ASSERT_LT(steps, 100);
    }
    EXPECT_EQ(steps + 1, 22);  // 8192 / 384 rounded up
    EXPECT_EQ(h.path, 1);
    // One key interval is 4096, so three keys make a path of 8192. The overshoot, 8448 - 8192 =
    // 256, carries over into the next path instead of being dropped.
    EXPECT_EQ(h.position, 22u * 384 - 8192);
    float eye[3], target[3];
    ASSERT_EQ(tarn_cam_playhead_sample(&h, p.set.get(), eye, target, nullptr), 1);
    // 256 / 4096 of the way between eye x 0 and 100 is 6.25.
    EXPECT_NEAR(eye[0], 100.0f * (22 * 384 - 8192) / 4096.0f, 1e-3);
    EXPECT_EQ(tarn_cam_playhead_advance(&h, p.set.get()), 0);  // 256 + 2048
    EXPECT_EQ(tarn_cam_playhead_advance(&h, p.set.get()), 1);  // past 4096: back to path 0
    EXPECT_EQ(h.path, 0);
    // A path index outside the set makes the advance return 0.
    h.path = 5;
    EXPECT_EQ(tarn_cam_playhead_advance(&h, p.set.get()), 0);
}

TEST(CamPath, EveryPrefixAndByteCorruptionParsesOrFailsCleanly) {
    tw::bytes base = tw::cam_path({record(0xc000, 3), record(0, 2), record(0x4000, 1)});
    // Nothing is asserted about the values: the test is that parsing and sampling finish on
    // damaged input. The loop goes by the set's own path count, so whatever a failed parse leaves
    // there must still be fit to sample.
    auto exercise = [](const tw::bytes &b) {
        parsed p(b);
        float eye[3], target[3], roll;
        for (int i = 0; i < p.set->path_count; i++) tarn_cam_sample(p.set.get(), i, 0.6f, eye, target, &roll);
    };
    tw::each_damaged(base, exercise);
}

// A stage archive written as a DFS file of a disc tree.
struct stage_fixture {
    tt::temp_dir tmp;
    tarn_assets *assets = nullptr;
    tarn_archive *archive = nullptr;
    std::unique_ptr<tarn_stage> stage{new tarn_stage()};
    int ok = -1;
    explicit stage_fixture(const std::vector<tw::bytes> &entries) {
        tw::synth_write_tree({tw::iso_file("DFS1/ST_T.DFS", tw::dfs(entries))}, tmp / "tree");
        assets = tarn_assets_open((tmp / "tree").c_str());
        // When the tree does not open, the archive stays null and the loader is still called; it
        // answers a null archive with 0.
        archive = assets ? tarn_assets_archive(assets, "DFS1/ST_T.DFS") : nullptr;
        ok = tarn_stage_load(stage.get(), archive);
    }
    // This body runs before the members are destroyed, so the stage and the assets are released
    // while the temporary directory object still exists.
    ~stage_fixture() {
        tarn_stage_free(stage.get());
        tarn_assets_close(assets);
    }
};

// Gives an entry whose first word looks like a header with nothing but zeros behind it.
tw::bytes raw_word(uint32_t first, size_t size) {
    tw::bytes b(size, 0);
    tw::set32le(b, 0, first);
    return b;
}

TEST(StageArchive, SortsImagesMeshAndCameraPaths) {
    std::vector<uint16_t> clut16(16, 0x1234), clut256(256, 0x4321);
    tw::bytes tim4 = tw::tim(0, 2, 2, tw::bytes(8, 0x11), 16, clut16, 70, 300);
    tw::bytes tim8 = tw::tim(1, 2, 2, tw::bytes(8, 0x22), 256, clut256, 129, 17);
    tw::bytes tim16 = tw::tim(2, 2, 2, tw::bytes(8, 0x33), 0, {}, 65, 511);
    // A TIM whose pixels are cut short is a raw entry of first word 16: still an image.
    tw::bytes raw_tim = tw::tim(2, 4, 4, tw::bytes(32, 0x44), 0, {}, 3, 2);
    raw_tim.resize(raw_tim.size() - 8);
    tw::bytes mesh = tw::disc_mesh_sample();
    tw::bytes cams = tw::cam_path({record(0x4000, 2)});
    stage_fixture f({tim4, raw_word(65, 4096), raw_tim, mesh, tim8, cams, tw::cam_path({record(0, 4)}), tim16,
                     tw::disc_mesh_sample()});
    ASSERT_NE(f.archive, nullptr);
    ASSERT_EQ(f.ok, 1);
    const tarn_stage &s = *f.stage;
    ASSERT_EQ(s.image_count, 4);
    struct {
        int entry, texels, u, v;
    } images[] = {{0, 4, (70 & 63) << 2, 300 & 255}, {2, 0, 3, 2}, {4, 2, 1 << 1, 17}, {7, 1, 1, 255}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.images[i].entry, images[i].entry);
        EXPECT_EQ(s.images[i].texels_per_unit, images[i].texels);
        EXPECT_EQ(s.place[i][0], images[i].u);
        EXPECT_EQ(s.place[i][1], images[i].v);
    }
    // The word 65 entry is no mesh and no camera blob; the first real mesh wins.
    EXPECT_EQ(s.mesh_size, mesh.size());
    EXPECT_EQ(s.mesh.node_count, 6);
    ASSERT_EQ(s.cam_found, 1);
    EXPECT_EQ(s.cam_size, cams.size());
    EXPECT_EQ(s.cams.path_count, 1);
    // Two entries are camera blobs, with flags 0x4000 and 0. Finding 0x4000 shows that the earlier
    // one was kept.
    EXPECT_EQ(s.cams.paths[0].flags, 0x4000);
    tarn_mesh_tex tex;
    tarn_stage_face_texmap(&s, &tex);
    EXPECT_EQ(tex.flags, 1);
    EXPECT_EQ(tex.count, 4);
    // These compare pointers: the map refers to the stage's own arrays, so the stage must outlive
    // it.
    EXPECT_EQ(tex.place, s.place);
    EXPECT_EQ(tex.ids, s.textures);
}

TEST(StageArchive, WithoutAMeshTheLoadFails) {
    std::vector<uint16_t> clut16(16, 0);
    stage_fixture none({tw::tim(0, 2, 2, tw::bytes(8, 0), 16, clut16), tw::cam_path({record(0, 2)})});
    EXPECT_EQ(none.ok, 0);
    // A failed load still leaves the images and camera paths it found in the stage, which is why
    // the fixture frees the stage whatever the result.
    EXPECT_EQ(none.stage->image_count, 1);
    EXPECT_EQ(none.stage->cam_found, 1);
    // The mesh entry is chosen by its header alone, so a broken mesh fails the stage.
    tw::bytes broken = tw::disc_mesh_sample();
    broken.resize(broken.size() - 1);
    stage_fixture bad({broken});
    EXPECT_EQ(bad.ok, 0);
    auto s = std::make_unique<tarn_stage>();
    EXPECT_EQ(tarn_stage_load(s.get(), nullptr), 0);
    // Freeing is accepted after a failed load and for a null stage.
    tarn_stage_free(s.get());
    tarn_stage_free(nullptr);
}

}  // namespace
