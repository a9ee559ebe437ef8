#include "model/camcuts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/cam_path.h"
#include "writers/cam_path.h"

namespace {

// Parses a blob, checks it against the path writer's own serialisation of what was parsed (size
// words, key layout, the closing zero word) and answers the set.
std::unique_ptr<tarn_cam_set> parsed(const uint8_t *blob, size_t size, int paths) {
    auto set = std::make_unique<tarn_cam_set>();
    EXPECT_EQ(tarn_cam_parse(set.get(), blob, size), paths);
    std::vector<tw::cam_record> records;
    for (int i = 0; i < set->path_count; i++) {
        const tarn_cam_path &p = set->paths[i];
        tw::cam_record r;
        r.flags = p.flags;
        for (int k = 0; k < p.key_count; k++) {
            tw::cam_key key;
            for (int c = 0; c < 3; c++) key.eye[c] = p.keys[k].eye[c], key.target[c] = p.keys[k].target[c];
            r.keys.push_back(key);
        }
        records.push_back(r);
    }
    tw::bytes again = tw::cam_path(records);
    EXPECT_EQ(again, tw::bytes(blob, blob + size));
    return set;
}

void expect_eye(const tarn_cam_key &k, int16_t x, int16_t y, int16_t z) {
    EXPECT_EQ(k.eye[0], x);
    EXPECT_EQ(k.eye[1], y);
    EXPECT_EQ(k.eye[2], z);
}

TEST(CamCuts, GenericCuts) {
    size_t size = 0;
    const uint8_t *blob = tarn_camcuts_generic(&size);
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(size, 35092u);
    auto set = parsed(blob, size, 21);
    int keys = 0;
    for (int i = 0; i < set->path_count; i++) {
        keys += set->paths[i].key_count;
        EXPECT_EQ(set->paths[i].flags, 0x4000);
    }
    EXPECT_EQ(keys, 2910);

    // Row 0 orbits from -384 to 384 at radius 3000: its last key mirrors the first in x.
    const tarn_cam_path &r0 = set->paths[0];
    ASSERT_EQ(r0.key_count, 120);
    expect_eye(r0.keys[0], -1667, 700, 2494);
    expect_eye(r0.keys[119], 1667, 700, 2494);
    expect_eye(r0.keys[60], 22, 700, 3000);  // just past the middle: the eased angle is 4.84

    // Row 16 moves straight along x at z 3200, eased at both ends.
    const tarn_cam_path &r16 = set->paths[16];
    ASSERT_EQ(r16.key_count, 180);
    expect_eye(r16.keys[0], -2400, 500, 3200);
    expect_eye(r16.keys[179], 2400, 500, 3200);
    for (int k = 1; k < 180; k++) {
        EXPECT_GE(r16.keys[k].eye[0], r16.keys[k - 1].eye[0]);
        EXPECT_EQ(r16.keys[k].eye[2], 3200);
    }
    EXPECT_LT(r16.keys[1].eye[0] - r16.keys[0].eye[0], r16.keys[90].eye[0] - r16.keys[89].eye[0]);

    // Every key looks at (0, the row's target height, 0) from above the floor: world y grows
    // upward in the battle's view, so a cut whose eye went below y = 0 would look up through it.
    const int16_t target_y[21] = {350, 400, 300, 450, 400, 400, 400, 400, 350, 300, 400,
                                  400, 400, 400, 350, 400, 400, 400, 200, 200, 450};
    for (int i = 0; i < 21; i++)
        for (int k = 0; k < set->paths[i].key_count; k++) {
            const tarn_cam_key &key = set->paths[i].keys[k];
            ASSERT_EQ(key.target[0], 0);
            ASSERT_EQ(key.target[1], target_y[i]) << i;
            ASSERT_EQ(key.target[2], 0);
            ASSERT_GT(key.eye[1], 0) << i;
        }

    // Made once: a second call answers the same buffer.
    size_t again = 0;
    EXPECT_EQ(tarn_camcuts_generic(&again), blob);
    EXPECT_EQ(again, size);
}

TEST(CamCuts, IntroCut) {
    size_t size = 0;
    const uint8_t *blob = tarn_camcuts_intro(&size);
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(size, 2172u);
    auto set = parsed(blob, size, 1);
    const tarn_cam_path &p = set->paths[0];
    ASSERT_EQ(p.key_count, 180);
    // From angle 1280 at radius 6500 and height 2600 to angle 0 at radius 3600 and height 900.
    expect_eye(p.keys[0], 6005, 2600, -2487);
    expect_eye(p.keys[179], 0, 900, 3600);
    EXPECT_EQ(p.keys[90].target[1], 400);
}

}  // namespace
