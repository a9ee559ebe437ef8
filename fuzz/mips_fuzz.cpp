// Runs arbitrary words as code: the first byte picks the coprocessor mode, the next 64 bytes seed
// the registers, the rest is the program. Every run must end by a fault, its step limit or its
// bounds, and leave the machine consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "emu/mips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 + 64 + 4) return 0;
    tarn_mips m;
    tarn_mips_init(&m, data[0] & 1);
    memcpy(m.r, data + 1, 64);
    // Base registers point near the program so loads and stores reach it and its neighbours.
    const uint32_t base = 0x80010000u;
    for (int i = 16; i < 24; i++) m.r[i] = base + (m.r[i] & 0xffff);
    size_t code = size - 65;
    tarn_mips_load(&m, base, data + 65, code);
    m.pc = base;
    const uint32_t limit = 4096;
    const uint32_t hi = base + uint32_t(code < 0x100000 ? code : 0x100000);
    int ok = -1;
    uint32_t steps = tarn_mips_run(&m, base, hi, limit, &ok);
    if (ok != 0 && ok != 1) abort();
    if (steps > limit) abort();
    if (ok == 1 && steps < limit && m.pc - base < hi - base) abort();  // stopped inside bounds
    if (ok == 0 && (m.error[0] == 0 || memchr(m.error, 0, sizeof m.error) == nullptr)) abort();
    if (m.r[0] != 0) abort();
    if (m.cap_count > TARN_MIPS_CAPTURE_MAX) abort();
    for (int i = 0; i < m.cap_count; i++) {
        tarn_svec3 v;
        uint32_t n = uint32_t(i);
        uint32_t tag = (((n & 0x3f80u) << 9) | (n & 0x7fu)) + 0x00400040u;
        if (!tarn_mips_detag(&m, tag, &v)) abort();
    }
    tarn_mips_free(&m);
    return 0;
}
