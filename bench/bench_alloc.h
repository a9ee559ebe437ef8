// Allocation counting for the benchmarks: the C allocator's entry points wrapped so that every
// malloc, calloc and realloc of the program adds one to bench_allocations. Include it in exactly
// one source file of a benchmark program.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

inline uint64_t bench_allocations;

extern "C" void *malloc(size_t n) {
    bench_allocations++;
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t s) {
    bench_allocations++;
    return __libc_calloc(n, s);
}
extern "C" void *realloc(void *p, size_t n) {
    bench_allocations++;
    return __libc_realloc(p, n);
}
