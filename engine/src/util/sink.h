// The hashing output sink (an output stream that folds every byte written into a 64-bit FNV-1a,
// so one writer yields a file and its fingerprint) and the simulated slow storage that makes the
// first read of each 1 MiB block of a file cost time when TARN_SLOW_IO asks for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "util/core.h"

constexpr uint64_t TARN_FNV64_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t TARN_FNV64_PRIME = 0x100000001b3ull;

struct tarn_sink {
    FILE *stream;   // may be null: the sink only hashes
    uint64_t hash;  // FNV-1a 64 of every byte written
    int ok;         // 0 once a write fell short
};

void tarn_sink_init(tarn_sink *s, FILE *stream);
int tarn_sink_printf(tarn_sink *s, const char *fmt, ...) TARN_PRINTF(2, 3);

// 64-bit FNV-1a continuing from `hash`.
uint64_t tarn_fnv64(uint64_t hash, const void *bytes, size_t len);

void tarn_slow_io(const char *path, uint64_t offset, uint64_t count);

// The delay in microseconds that a read would cost, recording its blocks as read; the sleep is
// done apart so that tests can check the figure without a clock. `rate` in bytes a microsecond.
double tarn_slow_io_cost(const char *path, uint64_t offset, uint64_t count, double rate, double request_us);
// Forgets every block read and the setting, so the next call reads TARN_SLOW_IO again (tests).
void tarn_slow_io_reset(void);
// The wait for a computed delay in microseconds, saturated: 0 for none (or not a number), at most
// one minute for a single read.
constexpr uint64_t TARN_SLOW_IO_MAX_WAIT_US = 60000000;
uint64_t tarn_slow_io_wait_us(double delay);
