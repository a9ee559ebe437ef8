// The mesh check's pixel count: the largest of the three channel differences, the top byte not
// read, counted against the thresholds 1, 12 and 48.
#include "shell/mesh_check.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MeshCheck, PixelsCountedByTheirLargestChannelDifference) {
    const struct {
        uint32_t picture, reference;
        uint32_t want[3];
    } cases[] = {
        {0x00102030, 0x00102030, {0, 0, 0}},
        {0xFF102030, 0x00102030, {0, 0, 0}},  // the top byte is not a channel
        {0x00102031, 0x00102030, {0, 0, 0}},  // 1 is not above 1
        {0x00102032, 0x00102030, {1, 0, 0}},
        {0x00102030, 0x000E2030, {1, 0, 0}},  // either way
        {0x001D2030, 0x00102030, {1, 1, 0}},  // 13 in red
        {0x00102030, 0x00104030, {1, 1, 0}},  // 32 in green
        {0x00102030, 0x00102061, {1, 1, 1}},  // 49 in blue
        {0x00102030, 0x00102060, {1, 1, 0}},  // 48 is not above 48
        {0x00FFFFFF, 0x00000000, {1, 1, 1}},
    };
    std::vector<uint32_t> pictures, references;
    uint32_t total[3] = {};
    for (const auto &c : cases) {
        uint32_t n[3];
        tarn_mesh_diff(&c.picture, &c.reference, 1, n);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(n[k], c.want[k]) << std::hex << c.picture << " against " << c.reference << ", threshold " << k;
            total[k] += c.want[k];
        }
        pictures.push_back(c.picture);
        references.push_back(c.reference);
    }
    uint32_t n[3];
    tarn_mesh_diff(pictures.data(), references.data(), pictures.size(), n);
    for (int k = 0; k < 3; k++) EXPECT_EQ(n[k], total[k]);
    tarn_mesh_diff(nullptr, references.data(), references.size(), n);
    EXPECT_EQ(n[0] + n[1] + n[2], 0u);
}
