// The interpreter's memory, step loop and coprocessor. The step loop keeps the page of the last
// fetch, so straight-line code costs one compare and one load per instruction word.
#include "emu/mips.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Memory is a two-level table: the top 10 address bits pick a table, the next 10 a page and the
// low 12 the byte. 0x80012345 is table 512, page 18, offset 0x345. Null means that nothing has
// been written there.
inline uint8_t *page_of(const tarn_mips *m, uint32_t a) {
    uint8_t **t = m->dir[a >> 22];
    return t ? t[(a >> 12) & 1023] : nullptr;
}

// Makes the table and the page for an address if they are missing. Pages start zeroed, so making
// one does not change what reads of it return. Null means that memory ran out.
uint8_t *page_make(tarn_mips *m, uint32_t a) {
    uint8_t **&t = m->dir[a >> 22];
    if (!t) {
        t = static_cast<uint8_t **>(calloc(1024, sizeof(uint8_t *)));
        if (!t) return nullptr;
    }
    uint8_t *&p = t[(a >> 12) & 1023];
    if (!p) p = static_cast<uint8_t *>(calloc(1, 4096));
    return p;
}

// Reads n bytes, lowest address first, with no alignment demanded. Bytes on a page that does not
// exist read as 0.
inline uint32_t mem_r(const tarn_mips *m, uint32_t a, int n) {
    uint32_t off = a & 4095;
    if (off + uint32_t(n) <= 4096) {
        const uint8_t *p = page_of(m, a);
        if (!p) return 0;
        uint32_t v = 0;
        memcpy(&v, p + off, size_t(n));  // the host is little-endian, as the console is
        return v;
    }
    uint32_t v = 0;
    // The read crosses a page. Four bytes from offset 4094 take two from this page and two from
    // the start of the next, each looked up by itself.
    for (int i = 0; i < n; i++) {
        const uint8_t *p = page_of(m, a + uint32_t(i));
        if (p) v |= uint32_t(p[(a + uint32_t(i)) & 4095]) << (8 * i);
    }
    return v;
}

// The counterpart of mem_r: the first write to a page creates it, and a write across a page edge
// goes byte by byte. If no page can be made, the bytes are not stored.
inline void mem_w(tarn_mips *m, uint32_t a, uint32_t v, int n) {
    uint32_t off = a & 4095;
    if (off + uint32_t(n) <= 4096) {
        uint8_t *p = page_of(m, a);
        if (!p) p = page_make(m, a);
        if (p) memcpy(p + off, &v, size_t(n));
        return;
    }
    for (int i = 0; i < n; i++) {
        uint32_t b = a + uint32_t(i);
        uint8_t *p = page_of(m, b);
        if (!p) p = page_make(m, b);
        if (p) p[b & 4095] = uint8_t(v >> (8 * i));
    }
}

inline uint32_t fetch(tarn_mips *m, uint32_t pc) {
    if ((pc & 3) == 0) {
        // fetch_page holds the page number plus one, so the 0 of a fresh machine means "none",
        // even for code on page 0.
        if ((pc >> 12) + 1 == m->fetch_page) {
            uint32_t w;
            memcpy(&w, m->fetch_ptr + (pc & 4095), 4);
            return w;
        }
        const uint8_t *p = page_of(m, pc);
        // A missing page is not remembered, so code stored there later is found. Its words read as
        // 0, which runs as a shift of register 0 and does nothing.
        if (!p) return 0;
        m->fetch_page = (pc >> 12) + 1;
        m->fetch_ptr = p;
        uint32_t w;
        memcpy(&w, p + (pc & 4095), 4);
        return w;
    }
    return mem_r(m, pc, 4);
}

// ---- coprocessor 2 ----

inline int32_t lo16(uint32_t w) { return int16_t(w & 0xffff); }
// The cast to int16_t carries the sign: 0xffff0000 gives -1 here and 0 from lo16.
inline int32_t hi16(uint32_t w) { return int16_t(w >> 16); }

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Element (i, j) of the matrix whose five words begin at control register base.
inline int32_t mat(const tarn_mips *m, int base, int i, int j) {
    // Nine 16-bit elements in row order, two to a word with the low half first. Element (1, 1) has
    // k 4, the low half of the third word.
    int k = i * 3 + j;
    uint32_t w = m->gc[base + k / 2];
    return (k & 1) ? hi16(w) : lo16(w);
}

// n is the data register where the vertex starts (0, 2 or 4), not the vertex number. x and y share
// the first word; z is the low half of the second.
inline tarn_svec3 vertex_of(const tarn_mips *m, int n) {
    uint32_t a = m->gd[n], b = m->gd[n + 1];
    return {int16_t(a & 0xffff), int16_t(a >> 16), int16_t(b & 0xffff)};
}

// Spreads a capture number over a screen word: the low 7 bits go to x, the next 7 to y, each moved
// up by 0x40. 130 is 1 * 128 + 2 and gives 0x00410042. tarn_mips_detag undoes this, so the two
// must change together.
inline uint32_t tag_of(uint32_t n) { return (((n & 0x3f80u) << 9) | (n & 0x7fu)) + 0x00400040u; }

// Rotates, moves and projects the vertex that starts at data register vn. The results go into the
// registers, with depth and screen position pushed onto their queues.
void rtps(tarn_mips *m, int vn) {
    tarn_svec3 v = vertex_of(m, vn);
    int64_t mac[3];
    for (int i = 0; i < 3; i++) {
        // Matrix elements have 12 fraction bits (4096 is 1.0), so the translation is scaled by
        // 4096 to match and the sum is shifted back. 64 bits keep the sum from overflowing.
        int64_t sum = int64_t(int32_t(m->gc[5 + i])) * 4096 + int64_t(mat(m, 0, i, 0)) * v.x +
                      int64_t(mat(m, 0, i, 1)) * v.y + int64_t(mat(m, 0, i, 2)) * v.z;
        mac[i] = sum >> 12;
        m->gd[25 + i] = uint32_t(mac[i]);
        m->gd[9 + i] = uint32_t(int32_t(clamp64(mac[i], -0x8000, 0x7fff)));
    }
    // The depth queue moves up before the new depth goes in last. After three vertices registers
    // 17, 18 and 19 hold their depths in order.
    m->gd[16] = m->gd[17];
    m->gd[17] = m->gd[18];
    m->gd[18] = m->gd[19];
    uint32_t sz3 = uint32_t(clamp64(mac[2], 0, 0xffff));
    m->gd[19] = sz3;
    uint32_t h = m->gc[26] & 0xffff;
    // q is H over depth with 16 fraction bits, rounded. H 384 at depth 768 gives 65536 from the
    // division and q 32768, a half. When the depth is at most half of H, q stays at its limit, and
    // that also keeps a depth of 0 out of the division.
    int64_t q = 0x1ffff;
    if ((h >> 1) < sz3) {
        // A 32-bit division whenever the dividend fits, as it does for every usual H.
        uint32_t d = h < 0x8000 ? (h << 17) / sz3 : uint32_t((uint64_t(h) << 17) / sz3);
        q = (int64_t(d) + 1) >> 1;
        if (q > 0x1ffff) q = 0x1ffff;
    }
    // The screen offset has 16 fraction bits as well. With an offset of 256, q 32768 and x 100 the
    // result is 256 + 50 = 306, held within -1024 to 1023.
    int64_t sx = clamp64((int64_t(int32_t(m->gc[24])) + q * lo16(m->gd[9])) >> 16, -0x400, 0x3ff);
    int64_t sy = clamp64((int64_t(int32_t(m->gc[25])) + q * lo16(m->gd[10])) >> 16, -0x400, 0x3ff);
    m->gd[12] = m->gd[13];
    m->gd[13] = m->gd[14];
    m->gd[14] = (uint32_t(sx) & 0xffff) | (uint32_t(sy) << 16);
    // A linear function of q gives the depth factor, held within 0 to 4096. With the values from
    // tarn_mips_init and q 4096, (20971520 - 4194 * 4096) >> 12 is 926.
    int64_t mac0 = int64_t(int32_t(m->gc[28])) + q * lo16(m->gc[27]);
    m->gd[24] = uint32_t(mac0);
    m->gd[8] = uint32_t(clamp64(mac0 >> 12, 0, 0x1000));
}

// MACn and IRn from three 64-bit sums.
void set_mac_ir(tarn_mips *m, const int64_t *sum, int shift, int64_t lower) {
    // The clamp works on the value already cut to 32 bits, so IRn follows what MACn holds even
    // when the sum was larger.
    for (int i = 0; i < 3; i++) {
        int64_t v = sum[i] >> shift;
        m->gd[25 + i] = uint32_t(v);
        m->gd[9 + i] = uint32_t(int32_t(clamp64(int32_t(uint32_t(v)), lower, 0x7fff)));
    }
}

// Runs one command on the registers. Bit 19 of the command shifts results down by 12, and bit 10
// raises the lower limit of IRn from -0x8000 to 0.
void real_exec(tarn_mips *m, uint32_t cmd) {
    int shift = (cmd & (1u << 19)) ? 12 : 0;
    int64_t lower = (cmd & (1u << 10)) ? 0 : -0x8000;
    // Copied first, because set_mac_ir overwrites registers 9 to 11 while they are still operands.
    int64_t ir[3] = {lo16(m->gd[9]), lo16(m->gd[10]), lo16(m->gd[11])};
    int64_t s[3];
    switch (cmd & 0x3f) {
    case 0x01: rtps(m, 0); break;
    case 0x30: rtps(m, 0), rtps(m, 2), rtps(m, 4); break;
    case 0x06: {
        int64_t x0 = lo16(m->gd[12]), y0 = hi16(m->gd[12]), x1 = lo16(m->gd[13]), y1 = hi16(m->gd[13]);
        int64_t x2 = lo16(m->gd[14]), y2 = hi16(m->gd[14]);
        // Twice the signed area of the screen triangle; the sign tells its winding. (0,0), (10,0),
        // (0,10) gives 100, and swapping two corners gives -100.
        m->gd[24] = uint32_t(x0 * y1 + x1 * y2 + x2 * y0 - x0 * y2 - x1 * y0 - x2 * y1);
        break;
    }
    // The cross product of the matrix diagonal and the IR vector.
    case 0x0c: {
        int64_t d1 = mat(m, 0, 0, 0), d2 = mat(m, 0, 1, 1), d3 = mat(m, 0, 2, 2);
        s[0] = d2 * ir[2] - d3 * ir[1];
        s[1] = d3 * ir[0] - d1 * ir[2];
        s[2] = d1 * ir[1] - d2 * ir[0];
        set_mac_ir(m, s, shift, lower);
        break;
    }
    // Matrix times vector plus translation, each picked by a field of the command. Vector choice 3
    // takes the IR registers, and translation choices 2 and 3 add nothing.
    case 0x12: {
        static const int bases[4] = {0, 8, 16, 0};
        int base = bases[(cmd >> 17) & 3];
        int vsel = (cmd >> 15) & 3;
        int tsel = (cmd >> 13) & 3;
        int64_t v[3];
        if (vsel < 3) {
            tarn_svec3 sv = vertex_of(m, vsel * 2);
            v[0] = sv.x, v[1] = sv.y, v[2] = sv.z;
        } else {
            v[0] = ir[0], v[1] = ir[1], v[2] = ir[2];
        }
        for (int i = 0; i < 3; i++) {
            int64_t t = tsel == 0 ? int32_t(m->gc[5 + i]) : tsel == 1 ? int32_t(m->gc[13 + i]) : 0;
            s[i] = t * 4096 + mat(m, base, i, 0) * v[0] + mat(m, base, i, 1) * v[1] + mat(m, base, i, 2) * v[2];
        }
        set_mac_ir(m, s, shift, lower);
        break;
    }
    // Squares are not negative, so the upper limit alone is applied.
    case 0x28:
        for (int i = 0; i < 3; i++) {
            int64_t v = (ir[i] * ir[i]) >> shift;
            m->gd[25 + i] = uint32_t(v);
            m->gd[9 + i] = uint32_t(v > 0x7fff ? 0x7fff : v);
        }
        break;
    case 0x2d:
    case 0x2e: {
        // The scaled sum of three queued depths, or four for 0x2e. With the factor 341 from
        // tarn_mips_init, three depths of 1200 give 341 * 3600 >> 12 = 299, about a quarter of
        // their average.
        int64_t sum = int64_t(m->gd[17] & 0xffff) + (m->gd[18] & 0xffff) + (m->gd[19] & 0xffff);
        int64_t f = lo16(m->gc[29]);
        if ((cmd & 0x3f) == 0x2e) sum += m->gd[16] & 0xffff, f = lo16(m->gc[30]);
        int64_t mac0 = f * sum;
        m->gd[24] = uint32_t(mac0);
        m->gd[7] = uint32_t(clamp64(int32_t(uint32_t(mac0)) >> 12, 0, 0xffff));
        break;
    }
    case 0x3d:
    case 0x3e: {
        int64_t ir0 = lo16(m->gd[8]);
        // 0x3e adds to the earlier MAC values, scaled up first so that the shift in set_mac_ir
        // brings them back to size; 0x3d starts from 0.
        bool gpl = (cmd & 0x3f) == 0x3e;
        for (int i = 0; i < 3; i++)
            s[i] = (gpl ? int64_t(int32_t(m->gd[25 + i])) * (int64_t(1) << shift) : 0) + ir0 * ir[i];
        set_mac_ir(m, s, shift, lower);
        break;
    }
    default: break;  // the lighting and colour commands leave every register as it was
    }
}

// Capture mode projects nothing. It keeps the untransformed vertices in three slots that move as
// the screen queue would, and held marks the slots that have been filled.
void capture_exec(tarn_mips *m, uint32_t cmd) {
    switch (cmd & 0x3f) {
    case 0x01:
        m->slot[0] = m->slot[1], m->held[0] = m->held[1];
        m->slot[1] = m->slot[2], m->held[1] = m->held[2];
        m->slot[2] = vertex_of(m, 0), m->held[2] = 1;
        break;
    case 0x30:
        for (int i = 0; i < 3; i++) m->slot[i] = vertex_of(m, 2 * i), m->held[i] = 1;
        break;
    default: break;
    }
}

// Records the slot's vertex and returns a tag that leads back to it. Each read takes a new number,
// so reading one slot twice gives two tags. An empty slot, a full capture or a failed allocation
// gives TARN_MIPS_NO_TAG.
uint32_t capture_read(tarn_mips *m, int slot) {
    if (!m->held[slot] || m->cap_count >= TARN_MIPS_CAPTURE_MAX) return TARN_MIPS_NO_TAG;
    if (m->cap_count == m->cap_capacity) {
        int32_t cap = m->cap_capacity ? m->cap_capacity * 2 : 256;
        void *grown = realloc(m->cap, size_t(cap) * sizeof(tarn_svec3));
        // On failure realloc leaves the old array valid, so the vertices captured so far are kept.
        if (!grown) return TARN_MIPS_NO_TAG;
        m->cap = static_cast<tarn_svec3 *>(grown);
        m->cap_capacity = cap;
    }
    uint32_t n = uint32_t(m->cap_count++);
    m->cap[n] = m->slot[slot];
    return tag_of(n);
}

uint32_t c2_read(tarn_mips *m, uint32_t reg) {
    // Register 15 reads as the newest screen position, register 14.
    if (m->mode == TARN_MIPS_GTE) return reg == 15 ? m->gd[14] : m->gd[reg];
    switch (reg) {
    case 12:
    case 13:
    case 14: return capture_read(m, int(reg - 12));
    // Nothing was computed in this mode, so the depths, the depth factor and MAC0 read as fixed
    // positive values, while the screen registers above give tags.
    case 17:
    case 18:
    case 19: return 0x800;
    case 8: return 0x80;
    case 24: return 1;
    default: return m->gd[reg];
    }
}

void c2_write(tarn_mips *m, uint32_t reg, uint32_t v) {
    if (m->mode == TARN_MIPS_GTE) {
        // Writing register 15 pushes the screen queue instead of storing.
        if (reg == 15) {
            m->gd[12] = m->gd[13], m->gd[13] = m->gd[14], m->gd[14] = v;
            return;
        }
        if (reg == 30) {
            // Register 31 gets the count of leading bits equal to the sign: 0x00ffffff gives 8,
            // and 0 or 0xffffffff gives 32. Zero is handled apart because __builtin_clz is
            // undefined for it.
            uint32_t x = (v & 0x80000000u) ? ~v : v;
            m->gd[31] = x ? uint32_t(__builtin_clz(x)) : 32;
        }
    }
    m->gd[reg] = v;
}

// Moves between the register sets are done at once; other values of rs are taken as commands. In
// capture mode the control registers read as 0 and writes to them are dropped.
void cop2(tarn_mips *m, uint32_t w, uint32_t pc) {
    uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    switch (rs) {
    case 0: m->r[rt] = c2_read(m, rd); return;
    case 2: m->r[rt] = m->mode == TARN_MIPS_GTE ? m->gc[rd] : 0; return;
    case 4: c2_write(m, rd, m->r[rt]); return;
    case 6:
        if (m->mode == TARN_MIPS_GTE) m->gc[rd] = m->r[rt];
        return;
    default: break;
    }
    uint32_t cmd = w & 0x1ffffff;
    // tarn_mips_run keeps its pc in a local, so the machine's copy is brought up to date for the
    // hook. A nonzero return means that the hook has done the command. A pc set by the hook is
    // lost when the run ends.
    m->pc = pc;
    if (m->cop2_hook && m->cop2_hook(m, cmd, m->cop2_user)) return;
    if (m->mode == TARN_MIPS_GTE)
        real_exec(m, cmd);
    else
        capture_exec(m, cmd);
}

// The hook runs before memory changes, so it can still read the old word. Byte and halfword stores
// go straight to mem_w and do not reach it.
inline void store_word(tarn_mips *m, uint32_t a, uint32_t v) {
    if (m->store_hook) m->store_hook(m->store_user, a, v);
    mem_w(m, a, v, 4);
}

// What exec tells the step loop: go on to the next word, run the delay slot and then jump, or stop
// with m->error filled in.
enum { NEXT = 0, TAKEN = 1, FAULT = -1 };

// Executes one instruction word at pc; a taken branch or jump sets *target. Inlined into the
// step loop; delay slots go through the out-of-line copy below.
__attribute__((always_inline)) inline int exec(tarn_mips *m, uint32_t w, uint32_t pc, uint32_t *target) {
    uint32_t *r = m->r;
    uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    uint32_t simm = uint32_t(int32_t(int16_t(w & 0xffff))), uimm = w & 0xffff;
    switch (op) {
    case 0: {
        uint32_t sa = (w >> 6) & 31;
        switch (w & 63) {
        case 0: r[rd] = r[rt] << sa; return NEXT;
        case 2: r[rd] = r[rt] >> sa; return NEXT;
        case 3: r[rd] = uint32_t(int32_t(r[rt]) >> sa); return NEXT;
        case 4: r[rd] = r[rt] << (r[rs] & 31); return NEXT;
        case 6: r[rd] = r[rt] >> (r[rs] & 31); return NEXT;
        case 7: r[rd] = uint32_t(int32_t(r[rt]) >> (r[rs] & 31)); return NEXT;
        case 8: *target = r[rs]; return TAKEN;
        // The target is read before the link is written, so the two may be the same register. The
        // link is pc + 8, past the delay slot.
        case 9: *target = r[rs], r[rd] = pc + 8; return TAKEN;
        case 16: r[rd] = m->hi; return NEXT;
        case 17: m->hi = r[rs]; return NEXT;
        case 18: r[rd] = m->lo; return NEXT;
        case 19: m->lo = r[rs]; return NEXT;
        case 24: {
            uint64_t p = uint64_t(int64_t(int32_t(r[rs])) * int32_t(r[rt]));
            m->hi = uint32_t(p >> 32), m->lo = uint32_t(p);
            return NEXT;
        }
        case 25: {
            uint64_t p = uint64_t(r[rs]) * r[rt];
            m->hi = uint32_t(p >> 32), m->lo = uint32_t(p);
            return NEXT;
        }
        case 26: {
            uint32_t a = r[rs], b = r[rt];
            // Dividing by zero leaves hi and lo as they were.
            if (b == 0) return NEXT;
            // Divides the magnitudes and sets the sign afterwards, because 0x80000000 / -1 would
            // overflow a signed division; here it gives lo 0x80000000 and hi 0. -7 / 2 gives lo -3
            // and hi -1.
            uint32_t ma = int32_t(a) < 0 ? 0u - a : a, mb = int32_t(b) < 0 ? 0u - b : b;
            uint32_t q = ma / mb;
            if ((a ^ b) & 0x80000000u) q = 0u - q;
            m->lo = q, m->hi = a - q * b;
            return NEXT;
        }
        case 27:
            if (r[rt] != 0) m->lo = r[rs] / r[rt], m->hi = r[rs] % r[rt];
            return NEXT;
        // The pairs 32 and 33, 34 and 35 act alike: sums wrap and raise no overflow trap.
        case 32:
        case 33: r[rd] = r[rs] + r[rt]; return NEXT;
        case 34:
        case 35: r[rd] = r[rs] - r[rt]; return NEXT;
        case 36: r[rd] = r[rs] & r[rt]; return NEXT;
        case 37: r[rd] = r[rs] | r[rt]; return NEXT;
        case 38: r[rd] = r[rs] ^ r[rt]; return NEXT;
        case 39: r[rd] = ~(r[rs] | r[rt]); return NEXT;
        case 42: r[rd] = int32_t(r[rs]) < int32_t(r[rt]); return NEXT;
        case 43: r[rd] = r[rs] < r[rt]; return NEXT;
        default:
            snprintf(m->error, sizeof m->error, "special fn 0x%x @ 0x%08x", w & 63, pc);
            return FAULT;
        }
    }
    case 1: {
        // The condition is read before register 31 is written, since rs may be register 31. The
        // link is written even when the branch is not taken.
        bool ge = int32_t(r[rs]) >= 0;
        bool take = (rt & 1) ? ge : !ge;
        if (rt & 0x10) r[31] = pc + 8;
        *target = pc + 4 + (simm << 2);
        return take ? TAKEN : NEXT;
    }
    case 2: *target = (pc & 0xf0000000u) + ((w & 0x3ffffff) << 2); return TAKEN;
    case 3: *target = (pc & 0xf0000000u) + ((w & 0x3ffffff) << 2), r[31] = pc + 8; return TAKEN;
    case 4: *target = pc + 4 + (simm << 2); return r[rs] == r[rt] ? TAKEN : NEXT;
    case 5: *target = pc + 4 + (simm << 2); return r[rs] != r[rt] ? TAKEN : NEXT;
    case 6: *target = pc + 4 + (simm << 2); return int32_t(r[rs]) <= 0 ? TAKEN : NEXT;
    case 7: *target = pc + 4 + (simm << 2); return int32_t(r[rs]) > 0 ? TAKEN : NEXT;
    case 8:
    case 9: r[rt] = r[rs] + simm; return NEXT;
    case 10: r[rt] = int32_t(r[rs]) < int32_t(simm); return NEXT;
    // The immediate is sign-extended first and then compared unsigned, so -1 stands for
    // 0xffffffff.
    case 11: r[rt] = r[rs] < simm; return NEXT;
    case 12: r[rt] = r[rs] & uimm; return NEXT;
    case 13: r[rt] = r[rs] | uimm; return NEXT;
    case 14: r[rt] = r[rs] ^ uimm; return NEXT;
    case 15: r[rt] = uimm << 16; return NEXT;
    case 18: cop2(m, w, pc); return NEXT;
    // Loads write their register at once, so the very next instruction already sees the new value.
    case 32: r[rt] = uint32_t(int32_t(int8_t(mem_r(m, r[rs] + simm, 1)))); return NEXT;
    case 33: r[rt] = uint32_t(int32_t(int16_t(mem_r(m, r[rs] + simm, 2)))); return NEXT;
    case 34: {
        // Fills the upper part of the register from the bytes up to the address. At a & 3 = 1, sh
        // is 8: the low 16 bits stay and two bytes come in above them. Together with op 38 this
        // reads a word at any address.
        uint32_t a = r[rs] + simm, sh = (a & 3) * 8, v = mem_r(m, a & ~3u, 4);
        r[rt] = (r[rt] & (0x00ffffffu >> sh)) | (v << (24 - sh));
        return NEXT;
    }
    case 35: r[rt] = mem_r(m, r[rs] + simm, 4); return NEXT;
    case 36: r[rt] = mem_r(m, r[rs] + simm, 1); return NEXT;
    case 37: r[rt] = mem_r(m, r[rs] + simm, 2); return NEXT;
    case 38: {
        uint32_t a = r[rs] + simm, sh = (a & 3) * 8, v = mem_r(m, a & ~3u, 4);
        // sh 0 is handled apart because a shift by 32 is undefined. At a & 3 = 1 the top byte
        // stays and the word's upper three bytes fill the rest.
        r[rt] = (sh ? r[rt] & (0xffffffffu << (32 - sh)) : 0) | (v >> sh);
        return NEXT;
    }
    case 40: mem_w(m, r[rs] + simm, r[rt], 1); return NEXT;
    case 41: mem_w(m, r[rs] + simm, r[rt], 2); return NEXT;
    case 42: {
        uint32_t a = r[rs] + simm, sh = (a & 3) * 8, al = a & ~3u, v = mem_r(m, al, 4);
        // Partial stores are merged into a whole aligned word, so the store hook sees an aligned
        // address and the final word.
        store_word(m, al, (sh == 24 ? 0 : v & (0xffffff00u << sh)) | (r[rt] >> (24 - sh)));
        return NEXT;
    }
    case 43: store_word(m, r[rs] + simm, r[rt]); return NEXT;
    case 46: {
        uint32_t a = r[rs] + simm, sh = (a & 3) * 8, al = a & ~3u, v = mem_r(m, al, 4);
        store_word(m, al, (v & (0x00ffffffu >> (24 - sh))) | (r[rt] << sh));
        return NEXT;
    }
    case 50: c2_write(m, rt, mem_r(m, r[rs] + simm, 4)); return NEXT;
    case 58: {
        uint32_t a = r[rs] + simm;
        // In capture mode this puts a vertex tag into memory when the register is 12, 13 or 14.
        store_word(m, a, c2_read(m, rt));
        return NEXT;
    }
    default:
        snprintf(m->error, sizeof m->error, "op 0x%x @ 0x%08x word 0x%08x", op, pc, w);
        return FAULT;
    }
}

__attribute__((noinline)) int exec_slot(tarn_mips *m, uint32_t w, uint32_t pc) {
    // A branch in a delay slot has its target thrown away; its other effects, such as the link,
    // remain.
    uint32_t ignored;
    return exec(m, w, pc, &ignored);
}

}  // namespace

int tarn_mips_init(tarn_mips *m, int mode) {
    // Clears the struct without freeing anything, so a machine in use must go through
    // tarn_mips_free first.
    memset(m, 0, sizeof *m);
    m->mode = mode;
    if (mode == TARN_MIPS_GTE) {
        // Starting values for the projection: screen offsets of 256 and 128 with 16 fraction bits,
        // then H, the two depth factor terms and the two depth averaging factors.
        m->gc[24] = 0x01000000u;
        m->gc[25] = 0x00800000u;
        m->gc[26] = 384;
        m->gc[27] = uint32_t(-4194);
        m->gc[28] = 0x01400000u;
        m->gc[29] = 341;
        m->gc[30] = 256;
    }
    return 1;
}

void tarn_mips_free(tarn_mips *m) {
    for (uint8_t **t : m->dir) {
        if (!t) continue;
        for (int i = 0; i < 1024; i++) free(t[i]);
        free(t);
    }
    free(m->cap);
    // Clears the page pointers, the fetch page and the capture, so freeing the machine a second
    // time finds nothing to free.
    memset(m, 0, sizeof *m);
}

uint8_t tarn_mips_rb(const tarn_mips *m, uint32_t address) {
    const uint8_t *p = page_of(m, address);
    return p ? p[address & 4095] : 0;
}

void tarn_mips_wb(tarn_mips *m, uint32_t address, uint8_t value) { mem_w(m, address, value, 1); }

uint32_t tarn_mips_r(const tarn_mips *m, uint32_t address, int n) {
    // Reads take 3 bytes as well, while tarn_mips_w accepts 1, 2 or 4 and ignores other sizes.
    if (n < 1 || n > 4) return 0;
    return mem_r(m, address, n);
}

void tarn_mips_w(tarn_mips *m, uint32_t address, uint32_t value, int n) {
    if (n == 1 || n == 2 || n == 4) mem_w(m, address, value, n);
}

void tarn_mips_load(tarn_mips *m, uint32_t address, const void *data, size_t length) {
    const uint8_t *src = static_cast<const uint8_t *>(data);
    while (length > 0) {
        uint32_t off = address & 4095;
        // Copies up to the page's end at most: 32 bytes at 0xff0 go in as 16 and 16.
        size_t n = 4096 - off;
        if (n > length) n = length;
        uint8_t *p = page_of(m, address);
        if (!p) p = page_make(m, address);
        if (p) memcpy(p + off, src, n);
        src += n, length -= n, address += uint32_t(n);
    }
}

tarn_svec3 tarn_mips_vertex(const tarn_mips *m, int n) {
    // Makes any n a valid start register: 3 becomes 2, and 5, 6 and 7 become 4.
    n &= 6;
    return vertex_of(m, n > 4 ? 4 : n);
}

int tarn_mips_detag(const tarn_mips *m, uint32_t xy, tarn_svec3 *out) {
    // Both halves must lie in 0x40 to 0xbf, the range tag_of produces. 0x00410042 gives 2 + 1 *
    // 128 = 130, which must also be below the number captured so far. An ordinary screen position
    // in that range passes too. out may be null.
    if (xy < 0x00400000u || xy > 0x00bfffffu) return 0;
    uint32_t x = xy & 0xffff;
    if (x < 0x40 || x >= 0xc0) return 0;
    uint32_t n = (x - 0x40) + ((xy >> 16) - 0x40) * 128;
    if (n >= uint32_t(m->cap_count)) return 0;
    if (out) *out = m->cap[n];
    return 1;
}

uint32_t tarn_mips_run(tarn_mips *m, uint32_t lo, uint32_t hi, uint32_t max_steps, int *ok) {
    uint32_t pc = m->pc, span = hi - lo, steps = 0;
    int fine = 1;
    // The fetch page is kept in locals: stores through the machine would otherwise make the
    // compiler reload it for every instruction. Pages live until the machine is freed.
    uint32_t page = m->fetch_page;
    const uint8_t *words = m->fetch_ptr;
    // One unsigned compare covers both ends of the range: a pc below lo wraps to a large number
    // and stops the loop.
    while (steps < max_steps && pc - lo < span) {
        uint32_t target = 0, w;
        if ((pc & 3) == 0 && (pc >> 12) + 1 == page) {
            memcpy(&w, words + (pc & 4095), 4);
        } else {
            w = fetch(m, pc);
            page = m->fetch_page, words = m->fetch_ptr;
        }
        int k = exec(m, w, pc, &target);
        // Instructions may write register 0 like any other, so it is set back to 0 before the next
        // one or the delay slot reads it.
        m->r[0] = 0;
        if (k == NEXT) {
            pc += 4;
        } else if (k == TAKEN) {
            // The slot runs before the jump, but the target is already worked out, so a slot that
            // changes the jump's register does not move it. Branch and slot count as one step.
            int k2 = exec_slot(m, fetch(m, pc + 4), pc + 4);
            m->r[0] = 0;
            // pc stays on the branch while m->error names the slot's address. A step that faults
            // is not counted.
            if (k2 == FAULT) {
                fine = 0;
                break;
            }
            pc = target;
        } else {
            fine = 0;
            break;
        }
        steps++;
    }
    m->pc = pc;
    if (ok) *ok = fine;
    return steps;
}

int tarn_mips_step(tarn_mips *m) {
    int ok = 1;
    // The range holds just the current word and the limit is one step, so a branch runs together
    // with its delay slot. Returns 0 on a fault.
    tarn_mips_run(m, m->pc, m->pc + 4, 1, &ok);
    return ok;
}
