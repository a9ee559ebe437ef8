// ctest-labels: tsan
#include "game/edition.h"
#include "util/core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

int unmapped_lines(uint32_t from, uint32_t address) {
    char want[80];
    // The whole address is part of the search text, so reports about other addresses do not count.
    snprintf(want, sizeof want, "region: the PAL address 0x%08x", address);
    int n = 0;
    for (uint32_t i = from; i < tarn_log_count(); i++) {
        char buf[256];
        if (tarn_log_get(i, buf, sizeof buf, nullptr) && strstr(buf, want)) n++;
    }
    return n;
}

}  // namespace

TEST(EditionThreads, ConcurrentFirstUseOfInverseTables) {
    static tarn_addr_range exe[512];
    // 512 runs of 0x80 bytes, 0x100 apart, with their targets in reverse order: run 0 goes to
    // 0x8002ff00 and run 511 to 0x80010000. The inverse therefore cannot rely on the order of the
    // rows; 0x80010010 must come back as 0x8002ff10.
    for (uint32_t i = 0; i < 512; i++) exe[i] = {0x80010000u + i * 0x100u, 0x80010000u + i * 0x100u + 0x80u, 0x80010000u + (511 - i) * 0x100u};
    ASSERT_EQ(tarn_region_set_table(1, TARN_MAP_EXE, exe, 512), 1);
    tarn_region_set(1);
    std::atomic<int> ready{0};
    uint32_t got[2][512];
    auto work = [&](int who) {
        ready.fetch_add(1);
        // Both threads wait here until the other has started, so their first inverse lookups fall
        // close together.
        while (ready.load() < 2) {
        }
        // Each thread writes its own row of got, and the rows are compared only after both joins.
        for (uint32_t i = 0; i < 512; i++) got[who][i] = tarn_ra_pal(0x80010000u + i * 0x100u + 0x10u);
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    for (uint32_t i = 0; i < 512; i++) {
        EXPECT_EQ(got[0][i], 0x80010000u + (511 - i) * 0x100u + 0x10u);
        EXPECT_EQ(got[1][i], got[0][i]);
    }
}

TEST(EditionThreads, IndexesAndReportsArePerThread) {
    static const tarn_addr_range stage0[] = {{0x801e1830u, 0x801e1900u, 0x801dd000u}};
    static const tarn_addr_range stage1[] = {{0x801e1830u, 0x801e1900u, 0x801de000u}};
    ASSERT_EQ(tarn_region_set_table(2, TARN_MAP_STAGE + 0, stage0, 1), 1);
    ASSERT_EQ(tarn_region_set_table(2, TARN_MAP_STAGE + 1, stage1, 1), 1);
    tarn_region_set(2);
    tarn_region_set_stage(1);
    uint32_t start = tarn_log_count();
    // other_stage starts at 9, so the 0 expected later must come from the new thread, which does
    // not inherit stage 1 from this one.
    uint32_t other = 0, other_stage = 9;
    std::thread t([&] {
        other_stage = (uint32_t)tarn_region_stage();
        other = tarn_ra(0x801e1840u);
        tarn_ra(0x80100000u);
        tarn_ra(0x80100000u);
    });
    t.join();
    EXPECT_EQ(other_stage, 0u);
    EXPECT_EQ(other, 0x801dd010u);
    EXPECT_EQ(tarn_ra(0x801e1840u), 0x801de010u);
    tarn_ra(0x80100000u);  // this thread has not reported it yet
    // The other thread asked twice and reported once; this thread adds its own single report.
    EXPECT_EQ(unmapped_lines(start, 0x80100000u), 2);
}
