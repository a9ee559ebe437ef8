/*
 * Checks the profiler's begin and end pairs and the text table made from them. A begin hands back
 * a start mark, the matching end books the call under a module and hook, and report() renders the
 * rows as text. The rows and the on switch outlast a test, so each test resets the rows and sets
 * the switch itself before it measures.
 */
#include "script/profiler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/frame_clock.h"
#include "script/script.h"

namespace {

// A clock the test moves by hand.
uint64_t fake_now;
uint64_t fake_clock(void *) { return fake_now; }

std::string report() {
    static char buf[16384];
    size_t n = tarn_script_prof_report(buf, sizeof buf);
    return std::string(buf, n);
}

TEST(ScriptProfiler, MeasuresTakenWhileOffLeaveNoRow) {
    tarn_script_prof_set(0);
    tarn_script_prof_measure m = tarn_script_prof_begin();
    tarn_script_prof_reset();
    tarn_script_prof_set(1);
    tarn_script_prof_end(m, "stage", "tick");
    EXPECT_EQ(report().find("stage"), std::string::npos);
    EXPECT_EQ(tarn_script_prof_on(), 1);
}

TEST(ScriptProfiler, RowsAveragePerCallAndSortByTime) {
    tarn_script_prof_reset();
    tarn_script_prof_set(1);
    tarn_platform_set_clock(fake_clock, nullptr, nullptr);
    // Four calls of 2500 us and 250 bytes each, and one quicker pair.
    fake_now = 1000000;
    for (int i = 0; i < 4; i++) {
        tarn_script_prof_measure m = tarn_script_prof_begin();
        // Moving the start mark back 250 bytes makes the call look as if it had allocated them.
        // Four calls give 4 * 2500 us = 10.00 ms in all and 1000 / 4 = 250 bytes a call.
        m.start_bytes -= 250;
        fake_now += 2500;
        tarn_script_prof_end(m, "effects.spark", "frame");
    }
    // The clock stands still here, so this row has no time and sorts last. Its null module prints
    // as "?".
    tarn_script_prof_end(tarn_script_prof_begin(), nullptr, "init");
    tarn_platform_set_clock(nullptr, nullptr, nullptr);
    std::string r = report();
    size_t nl = r.find('\n');
    ASSERT_EQ(r.substr(0, nl), "module                       hook             calls         ms   us/call bytes/call");
    EXPECT_EQ(r.substr(nl + 1, r.find('\n', nl + 1) - nl - 1),
              "effects.spark                frame                4      10.00   2500.00        250");
    EXPECT_NE(r.find("\n?                            init "), std::string::npos) << r;
    EXPECT_EQ(tarn_script_prof_report(nullptr, 0), 0u);
}

TEST(ScriptProfiler, TableIsCappedAndReportsAreCut) {
    tarn_script_prof_reset();
    tarn_script_prof_set(1);
    for (int i = 0; i < 130; i++) {
        char name[32];
        snprintf(name, sizeof name, "m%d", i);
        tarn_script_prof_end(tarn_script_prof_begin(), name, "tick");
    }
    // The table is full with m0 to m127 by now, and this call falls on a row it already has.
    tarn_script_prof_end(tarn_script_prof_begin(), "m0", "tick");
    std::string r = report();
    EXPECT_NE(r.find("\nm127 "), std::string::npos);
    EXPECT_EQ(r.find("\nm128 "), std::string::npos);
    char small[40];
    EXPECT_EQ(tarn_script_prof_report(small, sizeof small), 39u);
    EXPECT_EQ(strlen(small), 39u);
    tarn_script_prof_reset();
    EXPECT_EQ(report().find('\n'), std::string::npos);
}

}  // namespace
