// The script profiler: per module and hook, the calls, wall-clock microseconds and script
// allocator bytes of the script host's hook calls, reported as a table sorted by time. Off until
// switched on; rows accumulate until reset. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// Taken by the caller before a hook call and handed back after it.
struct tarn_script_prof_measure {
    uint8_t on;  // the profiler was on when the measure began
    uint64_t start_us;
    int64_t start_bytes;
};

enum { TARN_SCRIPT_PROF_ROWS = 128 };

void tarn_script_prof_set(int on);
int tarn_script_prof_on(void);
void tarn_script_prof_reset(void);
tarn_script_prof_measure tarn_script_prof_begin(void);
void tarn_script_prof_end(tarn_script_prof_measure measure, const char *module, const char *hook);
// Writes the report into buffer; answers the characters written (never above size - 1).
size_t tarn_script_prof_report(char *buffer, size_t size);
