// Counts every allocation made through operator new in the program that includes it, so a test
// or benchmark can show that a step allocates nothing. Include it in one source file of a program
// only: it replaces the program's global operator new and delete.
#pragma once
#include <atomic>
#include <cstdlib>
#include <new>

static std::atomic<long> allocations{0};
void *operator new(size_t n) {
    allocations++;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Kept out of line: inlined, GCC sees a pointer from operator new reach free() and warns of a
// mismatched pair.
[[gnu::noinline]] void operator delete(void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void *p, size_t) noexcept { std::free(p); }
