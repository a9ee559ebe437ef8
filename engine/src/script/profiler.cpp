// The script profiler. Rows are kept in order of first appearance in a fixed table; a pair beyond
// the table's capacity is not recorded, so the existing rows keep counting.
#include "script/profiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/frame_clock.h"
#include "script/script.h"

namespace {

// Keeps one row of running totals for each module and hook pair. A caller takes a measure before a
// hook call and hands it back afterwards; the end step finds or adds the row and adds the
// differences to it. The report sorts a copy, so the table keeps its order.
struct row {
    char module[48];
    char hook[16];
    uint64_t calls;
    uint64_t micros;
    uint64_t bytes;
};

bool on_flag;
row rows[TARN_SCRIPT_PROF_ROWS];
int row_count;

}  // namespace

void tarn_script_prof_set(int on) { on_flag = on != 0; }

int tarn_script_prof_on(void) { return on_flag; }

// Old contents stay in the table, because a row is cleared when it is taken again.
void tarn_script_prof_reset(void) { row_count = 0; }

// While the profiler is off the measure is all zero, and the end step ignores it. A call that
// began while it was on is still counted if it is switched off meanwhile.
tarn_script_prof_measure tarn_script_prof_begin(void) {
    if (!on_flag) return {};
    return {1, tarn_platform_micros(), tarn_script_alloc_bytes()};
}

void tarn_script_prof_end(tarn_script_prof_measure measure, const char *module, const char *hook) {
    if (!measure.on) return;
    // Both readings come before the row search, so the search is not charged to the hook.
    uint64_t now = tarn_platform_micros();
    int64_t bytes = tarn_script_alloc_bytes();
    if (!module) module = "?";
    if (!hook) hook = "";
    row *r = nullptr;
    for (int i = 0; i < row_count && !r; i++)
        if (strcmp(rows[i].module, module) == 0 && strcmp(rows[i].hook, hook) == 0) r = &rows[i];
    if (!r) {
        if (row_count >= TARN_SCRIPT_PROF_ROWS) return;
        r = &rows[row_count++];
        *r = {};
        snprintf(r->module, sizeof r->module, "%s", module);
        snprintf(r->hook, sizeof r->hook, "%s", hook);
    }
    r->calls++;
    // A clock reading at or below the start adds 0, since the unsigned difference would wrap.
    r->micros += now > measure.start_us ? now - measure.start_us : 0;
    // The allocator's count may have fallen during the call; that adds 0 bytes.
    r->bytes += bytes > measure.start_bytes ? static_cast<uint64_t>(bytes - measure.start_bytes) : 0;
}

size_t tarn_script_prof_report(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    row sorted[TARN_SCRIPT_PROF_ROWS];
    std::copy(rows, rows + row_count, sorted);
    std::sort(sorted, sorted + row_count, [](const row &a, const row &b) { return a.micros > b.micros; });
    size_t used = 0;
    // snprintf answers the length it wanted, not what fitted. With size 100, 80 used and a line of
    // 84, used becomes 164 and is cut to 99, which ends the loop.
    auto put = [&](int n) {
        if (n > 0) used += static_cast<size_t>(n);
        if (used > size - 1) used = size - 1;
    };
    put(snprintf(buffer, size, "%-28s %-13s %8s %10s %9s %10s", "module", "hook", "calls", "ms", "us/call", "bytes/call"));
    for (int i = 0; i < row_count && used < size - 1; i++) {
        const row &r = sorted[i];
        double per_call = r.calls ? static_cast<double>(r.micros) / static_cast<double>(r.calls) : 0.0;
        unsigned long long bytes_per_call = r.calls ? r.bytes / r.calls : 0;
        put(snprintf(buffer + used, size - used, "\n%-28s %-13s %8llu %10.2f %9.2f %10llu", r.module, r.hook,
                     static_cast<unsigned long long>(r.calls), static_cast<double>(r.micros) / 1000.0, per_call,
                     bytes_per_call));
    }
    return used;
}
