#include "script/profiler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "script/script.h"

namespace {

uint64_t now_us() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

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
    // Four calls of 2500 us and 250 bytes each, and one quicker pair.
    for (int i = 0; i < 4; i++) {
        tarn_script_prof_measure m = {1, now_us() - 2500, tarn_script_alloc_bytes() - 250};
        tarn_script_prof_end(m, "effects.spark", "frame");
    }
    tarn_script_prof_measure quick = {1, now_us(), tarn_script_alloc_bytes()};
    tarn_script_prof_end(quick, nullptr, "init");
    std::string r = report();
    char module[64], hook[32];
    unsigned long long calls, bytes;
    double ms, per;
    size_t nl = r.find('\n');
    ASSERT_EQ(r.substr(0, nl), "module                       hook             calls         ms   us/call bytes/call");
    ASSERT_EQ(sscanf(r.c_str() + nl + 1, "%63s %31s %llu %lf %lf %llu", module, hook, &calls, &ms, &per, &bytes), 6);
    EXPECT_STREQ(module, "effects.spark");
    EXPECT_STREQ(hook, "frame");
    EXPECT_EQ(calls, 4u);
    EXPECT_NEAR(ms, 10.0, 0.5);
    EXPECT_NEAR(per, 2500.0, 100.0);
    EXPECT_EQ(bytes, 250u);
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
