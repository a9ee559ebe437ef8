// ctest-labels: slow
// ctest-timeout: 300
#include "pack/zip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Offsets are 32 bits: the entry that would end past 4 GiB is refused and fails the archive
// instead of wrapping. Written to /dev/null so no disk space is needed.
TEST(Zip, WriterFailsPastFourGibibytes) {
    std::vector<uint8_t> block(268435456);
    uint32_t seed = 99;
    for (auto &b : block) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    tarn_zip *z = tarn_zip_create("/dev/null");
    ASSERT_NE(z, nullptr);
    int added = 0;
    std::string name = "f00";
    while (added < 20 && tarn_zip_add(z, (name + std::to_string(added)).c_str(), block.data(), block.size())) added++;
    EXPECT_EQ(added, 15) << "16 entries of 256 MiB and their headers pass 4 GiB";
    EXPECT_EQ(tarn_zip_finish(z), 0);
}
