/*
 * Runs one overlay routine to its end on the interpreter and reads back the drawing primitives it
 * leaves in memory. Loading has to come first, since a call only sets registers and the pc. From
 * there a loop looks at the pc on each turn and either interprets the code there or does the work
 * itself and jumps to the return address, until the pc reaches the sentinel. The machine carries
 * all state between turns, including the error text. The primitive walk accepts a packet only when
 * its length byte agrees with the size table.
 */
#include "emu/overlay.h"

#include <cstdio>
#include <cstring>

#include "game/edition.h"

namespace {

struct setpoly {
    uint32_t address;  // PAL
    uint8_t length;    // words after the tag
    uint8_t code;
};

// The console library's primitive set-up routines: each writes a primitive's tag length and its
// command code, nothing else.
constexpr setpoly SETPOLY[] = {
    {0x8004fbc0, 4, 0x20}, {0x8004fbe0, 7, 0x24}, {0x8004fc00, 6, 0x30}, {0x8004fc20, 9, 0x34},
    {0x8004fc40, 5, 0x28}, {0x8004fc60, 9, 0x2c}, {0x8004fc80, 8, 0x38}, {0x8004fca0, 12, 0x3c},
    {0x8004fcc0, 4, 0x64}, {0x8004fce0, 3, 0x60}, {0x8004fd00, 3, 0x40},
};

const char *budget_spent(tarn_mips *m, uint32_t entry) {
    snprintf(m->error, sizeof m->error, "instruction budget exceeded (entry 0x%08x, pc 0x%08x)", entry, m->pc);
    return m->error;
}

}  // namespace

// The low two bits of the code don't change the size, so 0x2e counts as 0x2c: 40 bytes, the
// four-byte tag and nine words. Each size equals the set-up table's word count times four, plus
// four.
int tarn_ovl_prim_size(uint8_t code) {
    if (code < 0x20 || code > 0x67 || (code >= 0x44 && code <= 0x5f)) return 0;
    switch (code & 0xfc) {
    case 0x20: return 20;
    case 0x24: return 32;
    case 0x28: return 24;
    case 0x2c: return 40;
    case 0x30: return 28;
    case 0x34: return 40;
    case 0x38: return 36;
    case 0x3c: return 52;
    case 0x40: return 16;
    case 0x60: return 16;
    case 0x64: return 20;
    default: return 0;
    }
}

int tarn_ovl_load(tarn_mips *m, const uint8_t *exe, size_t exe_length, const uint8_t *overlay,
                  size_t overlay_length, uint32_t base, uint32_t *loaded_length) {
    if (!exe || exe_length < 2048 || !overlay || overlay_length < 16 || memcmp(overlay, "DBI_", 4) != 0) return 0;
    tarn_mips_load(m, TARN_OVL_EXE_START, exe + 2048, exe_length - 2048);
    tarn_mips_load(m, base, overlay + 16, overlay_length - 16);
    if (loaded_length) *loaded_length = uint32_t(overlay_length - 16);
    return 1;
}

const char *tarn_ovl_call(tarn_mips *m, const tarn_ovl_cfg *cfg, uint32_t entry, uint32_t a0) {
    m->pc = entry;
    m->r[4] = a0;
    m->r[29] = 0x801ffc00u;
    m->r[31] = TARN_OVL_RETURN;
    uint32_t exe_end = cfg->exe_end ? cfg->exe_end : cfg->lo;
    uint64_t used = 0;
    auto in_exe = [&](uint32_t pc) { return pc >= TARN_OVL_EXE_START && pc < exe_end; };
    while (m->pc != TARN_OVL_RETURN) {
        uint32_t pc = m->pc;
        // Unsigned subtraction tests both ends at once: a pc below lo wraps to a huge value and
        // fails.
        if (pc - cfg->lo < cfg->hi - cfg->lo) {
            int ok = 1;
            // One step beyond what is left is allowed, so that running over shows as used > budget
            // while spending it exactly does not. With a budget of 100 and 40 used, the limit is
            // 61.
            uint64_t left = cfg->budget >= used ? cfg->budget - used : 0;
            uint32_t limit = left + 1 > 0xffffffffu ? 0xffffffffu : uint32_t(left + 1);
            used += tarn_mips_run(m, cfg->lo, cfg->hi, limit, &ok);
            if (!ok) return m->error;
            if (used > cfg->budget) return budget_spent(m, entry);
            continue;
        }
        const uint32_t *range = nullptr;
        for (int32_t i = 0; i < cfg->range_count; i++) {
            if (cfg->ranges[2 * i] <= pc && pc < cfg->ranges[2 * i + 1]) {
                range = cfg->ranges + 2 * i;
                break;
            }
        }
        if (range) {
            if (!tarn_mips_step(m)) return m->error;
            if (++used > cfg->budget) {
                snprintf(m->error, sizeof m->error, "instruction budget exceeded");
                return m->error;
            }
            continue;
        }
        // The hook may change the pc, so it is read again before anything is served.
        if (cfg->enter && in_exe(pc)) {
            cfg->enter(cfg->user, m);
            pc = m->pc;
        }
        const setpoly *row = nullptr;
        for (const setpoly &s : SETPOLY) {
            if (pc == tarn_ra(s.address)) {
                row = &s;
                break;
            }
        }
        if (row) {
            // The primitive's address is the routine's first argument. The callback runs before
            // the two bytes are written, and the call costs no budget.
            uint32_t prim = m->r[4];
            if (cfg->poly) cfg->poly(cfg->user, prim, row->code);
            tarn_mips_wb(m, prim + 3, row->length);
            tarn_mips_wb(m, prim + 7, row->code);
            m->pc = m->r[31];
            continue;
        }
        if (in_exe(pc)) {
            m->r[2] = cfg->host ? cfg->host(cfg->user, pc) : 0;
            m->pc = m->r[31];
            continue;
        }
        if (pc - cfg->lo >= cfg->hi - cfg->lo) {
            snprintf(m->error, sizeof m->error, "pc left overlay: 0x%08x", pc);
            return m->error;
        }
        // The enter hook moved the pc into the overlay.
        if (!tarn_mips_step(m)) return m->error;
        if (++used > cfg->budget) return budget_spent(m, entry);
    }
    return nullptr;
}

int tarn_ovl_prims(const tarn_mips *m, uint32_t address, tarn_ovl_prim *out, int max) {
    int n = 0;
    while (n < max) {
        // Zero-filled memory gives code 0, whose size is 0, so the walk ends there.
        uint8_t code = tarn_mips_rb(m, address + 7);
        int size = tarn_ovl_prim_size(code);
        if (size == 0 || tarn_mips_rb(m, address + 3) * 4 + 4 != size) break;
        out[n++] = {int32_t(address), code, uint8_t(size)};
        address += uint32_t(size);
    }
    return n;
}
