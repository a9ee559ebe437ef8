// The hashing sink and the slow-storage simulation. The simulation's block table is shared by
// every thread that reads files and is guarded by a one-byte spin lock; the sleep happens after
// the lock is released. The setting is read on the first call.
#include "util/sink.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

uint64_t tarn_fnv64(uint64_t hash, const void *bytes, size_t len) {
    if (!bytes) return hash;
    const unsigned char *p = (const unsigned char *)bytes;
    for (size_t i = 0; i < len; i++) hash = (hash ^ p[i]) * TARN_FNV64_PRIME;
    return hash;
}

void tarn_sink_init(tarn_sink *s, FILE *stream) {
    if (!s) return;
    s->stream = stream;
    s->hash = TARN_FNV64_BASIS;
    s->ok = 1;
}

int tarn_sink_printf(tarn_sink *s, const char *fmt, ...) {
    if (!s) return 0;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) {
        s->ok = 0;
        return n;
    }
    size_t len = (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1;
    s->hash = tarn_fnv64(s->hash, buf, len);
    if (!s->stream) return n;
    size_t wrote = fwrite(buf, 1, len, s->stream);
    if (wrote != len) s->ok = 0;
    return (int)wrote;
}

namespace {

enum { SLOW_UNREAD = 0, SLOW_OFF = 1, SLOW_ON = 2 };
constexpr size_t SLOW_SLOTS = 65536;

std::atomic<int> g_mode{SLOW_UNREAD};
double g_rate = 0;        // bytes a microsecond (numerically MB/s)
double g_request_us = 0;  // cost of a request in microseconds
uint64_t g_slots[SLOW_SLOTS];
std::atomic<unsigned char> g_lock{0};

void read_setting() {
    const char *v = getenv("TARN_SLOW_IO");
    int mode = SLOW_OFF;
    if (v) {
        char *end = nullptr;
        double rate = strtod(v, &end);
        if (rate < 0) rate = 0;
        double ms = 0;
        const char *comma = strchr(v, ',');
        if (comma) ms = strtod(comma + 1, nullptr);
        if (!(ms >= 0)) ms = 0;  // negative or not a number
        if (rate > 0) {
            g_rate = rate;
            g_request_us = ms * 1000.0;
            mode = SLOW_ON;
            tarn_log_at(1, "slow io: %.1f MB/s, %.1f ms a request\n", rate, ms);
        }
    }
    g_mode.store(mode, std::memory_order_release);
}

}  // namespace

double tarn_slow_io_cost(const char *path, uint64_t offset, uint64_t count, double rate, double request_us) {
    if (!path || count == 0 || rate <= 0) return 0;
    uint64_t h = tarn_fnv64(0x14650fb0739d0383ull, path, strlen(path));
    uint64_t cost = 0;
    while (g_lock.exchange(1, std::memory_order_acquire) != 0) {
    }
    for (uint64_t k = offset >> 20; k <= (offset + count - 1) >> 20; k++) {
        uint64_t key = (k * 0x9e3779b97f4a7c15ull) ^ h;
        if (key == 0 || key == 1) key = 1;
        bool seen = false, stored = false;
        for (size_t i = 0; i < SLOW_SLOTS; i++) {
            uint64_t &slot = g_slots[(key + i) % SLOW_SLOTS];
            if (slot == key) {
                seen = true;
                break;
            }
            if (slot == 0) {
                slot = key;
                stored = true;
                break;
            }
        }
        (void)stored;
        if (!seen) cost += 1u << 20;
    }
    g_lock.store(0, std::memory_order_release);
    if (cost == 0) return 0;
    uint64_t bytes = cost < count ? cost : count;
    return request_us + (double)bytes / rate;
}

uint64_t tarn_slow_io_wait_us(double delay) {
    // Any rate, however small or large, gives a delay that converts: not-a-number and negatives
    // wait nothing, anything past the cap waits the cap.
    if (!(delay > 0)) return 0;
    if (delay >= (double)TARN_SLOW_IO_MAX_WAIT_US) return TARN_SLOW_IO_MAX_WAIT_US;
    return (uint64_t)delay;
}

void tarn_slow_io(const char *path, uint64_t offset, uint64_t count) {
    int mode = g_mode.load(std::memory_order_acquire);
    if (mode == SLOW_UNREAD) {
        // The first callers race here; the lock makes one of them read the setting.
        while (g_lock.exchange(1, std::memory_order_acquire) != 0) {
        }
        if (g_mode.load(std::memory_order_acquire) == SLOW_UNREAD) read_setting();
        g_lock.store(0, std::memory_order_release);
        mode = g_mode.load(std::memory_order_acquire);
    }
    if (mode != SLOW_ON) return;
    double delay = tarn_slow_io_cost(path, offset, count, g_rate, g_request_us);
    uint64_t us = tarn_slow_io_wait_us(delay);
    if (us == 0) return;
    timespec ts;
    ts.tv_sec = (time_t)(us / 1000000);
    ts.tv_nsec = (long)((us % 1000000) * 1000);
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void tarn_slow_io_reset(void) {
    while (g_lock.exchange(1, std::memory_order_acquire) != 0) {
    }
    memset(g_slots, 0, sizeof g_slots);
    g_lock.store(0, std::memory_order_release);
    g_mode.store(SLOW_UNREAD);
}
