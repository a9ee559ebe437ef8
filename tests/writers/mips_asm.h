// A MIPS I encoder for the interpreter's tests: one function per instruction (register numbers
// as plain integers), coprocessor 2 moves and command words, and a small assembler with labels,
// branch fix-ups and the li/la pseudo-instructions.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "writers/bytes_out.h"

namespace tw::mips {

constexpr uint32_t r_type(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs & 31) << 21 | (rt & 31) << 16 | (rd & 31) << 11 | (sa & 31) << 6 | (fn & 63);
}
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op & 63) << 26 | (rs & 31) << 21 | (rt & 31) << 16 | (imm & 0xffff);
}

constexpr uint32_t nop() { return 0; }
constexpr uint32_t sll(int rd, int rt, int sa) { return r_type(0, 0, rt, rd, sa); }
constexpr uint32_t srl(int rd, int rt, int sa) { return r_type(2, 0, rt, rd, sa); }
constexpr uint32_t sra(int rd, int rt, int sa) { return r_type(3, 0, rt, rd, sa); }
constexpr uint32_t sllv(int rd, int rt, int rs) { return r_type(4, rs, rt, rd); }
constexpr uint32_t srlv(int rd, int rt, int rs) { return r_type(6, rs, rt, rd); }
constexpr uint32_t srav(int rd, int rt, int rs) { return r_type(7, rs, rt, rd); }
constexpr uint32_t jr(int rs) { return r_type(8, rs, 0, 0); }
constexpr uint32_t jalr(int rd, int rs) { return r_type(9, rs, 0, rd); }
constexpr uint32_t syscall() { return 12; }
constexpr uint32_t brk() { return 13; }
constexpr uint32_t mfhi(int rd) { return r_type(16, 0, 0, rd); }
constexpr uint32_t mthi(int rs) { return r_type(17, rs, 0, 0); }
constexpr uint32_t mflo(int rd) { return r_type(18, 0, 0, rd); }
constexpr uint32_t mtlo(int rs) { return r_type(19, rs, 0, 0); }
constexpr uint32_t mult(int rs, int rt) { return r_type(24, rs, rt, 0); }
constexpr uint32_t multu(int rs, int rt) { return r_type(25, rs, rt, 0); }
constexpr uint32_t div_(int rs, int rt) { return r_type(26, rs, rt, 0); }
constexpr uint32_t divu(int rs, int rt) { return r_type(27, rs, rt, 0); }
constexpr uint32_t add(int rd, int rs, int rt) { return r_type(32, rs, rt, rd); }
constexpr uint32_t addu(int rd, int rs, int rt) { return r_type(33, rs, rt, rd); }
constexpr uint32_t sub(int rd, int rs, int rt) { return r_type(34, rs, rt, rd); }
constexpr uint32_t subu(int rd, int rs, int rt) { return r_type(35, rs, rt, rd); }
constexpr uint32_t and_(int rd, int rs, int rt) { return r_type(36, rs, rt, rd); }
constexpr uint32_t or_(int rd, int rs, int rt) { return r_type(37, rs, rt, rd); }
constexpr uint32_t xor_(int rd, int rs, int rt) { return r_type(38, rs, rt, rd); }
constexpr uint32_t nor(int rd, int rs, int rt) { return r_type(39, rs, rt, rd); }
constexpr uint32_t slt(int rd, int rs, int rt) { return r_type(42, rs, rt, rd); }
constexpr uint32_t sltu(int rd, int rs, int rt) { return r_type(43, rs, rt, rd); }

// Branch offsets are in instructions, counted from the delay slot.
constexpr uint32_t bltz(int rs, int off) { return i_type(1, rs, 0, uint32_t(off)); }
constexpr uint32_t bgez(int rs, int off) { return i_type(1, rs, 1, uint32_t(off)); }
constexpr uint32_t bltzal(int rs, int off) { return i_type(1, rs, 16, uint32_t(off)); }
constexpr uint32_t bgezal(int rs, int off) { return i_type(1, rs, 17, uint32_t(off)); }
constexpr uint32_t j(uint32_t target) { return 2u << 26 | ((target >> 2) & 0x3ffffff); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x3ffffff); }
constexpr uint32_t beq(int rs, int rt, int off) { return i_type(4, rs, rt, uint32_t(off)); }
constexpr uint32_t bne(int rs, int rt, int off) { return i_type(5, rs, rt, uint32_t(off)); }
constexpr uint32_t blez(int rs, int off) { return i_type(6, rs, 0, uint32_t(off)); }
constexpr uint32_t bgtz(int rs, int off) { return i_type(7, rs, 0, uint32_t(off)); }

constexpr uint32_t addi(int rt, int rs, int imm) { return i_type(8, rs, rt, uint32_t(imm)); }
constexpr uint32_t addiu(int rt, int rs, int imm) { return i_type(9, rs, rt, uint32_t(imm)); }
constexpr uint32_t slti(int rt, int rs, int imm) { return i_type(10, rs, rt, uint32_t(imm)); }
constexpr uint32_t sltiu(int rt, int rs, int imm) { return i_type(11, rs, rt, uint32_t(imm)); }
constexpr uint32_t andi(int rt, int rs, uint32_t imm) { return i_type(12, rs, rt, imm); }
constexpr uint32_t ori(int rt, int rs, uint32_t imm) { return i_type(13, rs, rt, imm); }
constexpr uint32_t xori(int rt, int rs, uint32_t imm) { return i_type(14, rs, rt, imm); }
constexpr uint32_t lui(int rt, uint32_t imm) { return i_type(15, 0, rt, imm); }

constexpr uint32_t lb(int rt, int off, int base) { return i_type(32, base, rt, uint32_t(off)); }
constexpr uint32_t lh(int rt, int off, int base) { return i_type(33, base, rt, uint32_t(off)); }
constexpr uint32_t lwl(int rt, int off, int base) { return i_type(34, base, rt, uint32_t(off)); }
constexpr uint32_t lw(int rt, int off, int base) { return i_type(35, base, rt, uint32_t(off)); }
constexpr uint32_t lbu(int rt, int off, int base) { return i_type(36, base, rt, uint32_t(off)); }
constexpr uint32_t lhu(int rt, int off, int base) { return i_type(37, base, rt, uint32_t(off)); }
constexpr uint32_t lwr(int rt, int off, int base) { return i_type(38, base, rt, uint32_t(off)); }
constexpr uint32_t sb(int rt, int off, int base) { return i_type(40, base, rt, uint32_t(off)); }
constexpr uint32_t sh(int rt, int off, int base) { return i_type(41, base, rt, uint32_t(off)); }
constexpr uint32_t swl(int rt, int off, int base) { return i_type(42, base, rt, uint32_t(off)); }
constexpr uint32_t sw(int rt, int off, int base) { return i_type(43, base, rt, uint32_t(off)); }
constexpr uint32_t swr(int rt, int off, int base) { return i_type(46, base, rt, uint32_t(off)); }

// Coprocessor 2: moves of data (mfc2/mtc2) and control (cfc2/ctc2) registers, loads and stores
// of data registers, and command words.
constexpr uint32_t mfc2(int rt, int rd) { return 18u << 26 | 0u << 21 | uint32_t(rt & 31) << 16 | uint32_t(rd & 31) << 11; }
constexpr uint32_t cfc2(int rt, int rd) { return 18u << 26 | 2u << 21 | uint32_t(rt & 31) << 16 | uint32_t(rd & 31) << 11; }
constexpr uint32_t mtc2(int rt, int rd) { return 18u << 26 | 4u << 21 | uint32_t(rt & 31) << 16 | uint32_t(rd & 31) << 11; }
constexpr uint32_t ctc2(int rt, int rd) { return 18u << 26 | 6u << 21 | uint32_t(rt & 31) << 16 | uint32_t(rd & 31) << 11; }
constexpr uint32_t lwc2(int rt, int off, int base) { return i_type(50, base, rt, uint32_t(off)); }
constexpr uint32_t swc2(int rt, int off, int base) { return i_type(58, base, rt, uint32_t(off)); }

enum { RTPS = 0x01, NCLIP = 0x06, OP = 0x0c, NCDS = 0x13, MVMVA = 0x12, SQR = 0x28, AVSZ3 = 0x2d,
       AVSZ4 = 0x2e, RTPT = 0x30, GPF = 0x3d, GPL = 0x3e };
// A command word: function, the sf bit (shift by 12), the lm bit (clamp IR at 0) and, for MVMVA,
// the matrix, vector and translation selectors.
constexpr uint32_t cop2(uint32_t fn, bool sf = true, bool lm = false, int mx = 0, int v = 0, int cv = 0) {
    return 18u << 26 | 1u << 25 | (sf ? 1u << 19 : 0) | uint32_t(mx & 3) << 17 | uint32_t(v & 3) << 15 |
           uint32_t(cv & 3) << 13 | (lm ? 1u << 10 : 0) | (fn & 63);
}

}  // namespace tw::mips

namespace tw {

// Assembles words at a base address. Branches and jumps may name labels defined before or after
// them; finish() resolves them.
struct mips_asm {
    explicit mips_asm(uint32_t base_address) : base(base_address) {}
    uint32_t base;
    std::vector<uint32_t> words;

    uint32_t here() const { return base + uint32_t(words.size()) * 4; }
    mips_asm &op(uint32_t w) { words.push_back(w); return *this; }
    mips_asm &label(const std::string &name);
    // A conditional branch (any I-type branch word with a zero offset) to a label.
    mips_asm &branch(uint32_t word, const std::string &name);
    mips_asm &j(const std::string &name);
    mips_asm &jal(const std::string &name);
    // rt = any 32-bit value (lui/ori, or one instruction when it fits).
    mips_asm &li(int rt, uint32_t value);
    // rt = a label's address, always lui + ori.
    mips_asm &la(int rt, const std::string &name);
    // Resolves the fix-ups; false names an undefined label.
    bool finish();
    uint32_t at(const std::string &name) const { return labels.at(name); }
    bytes to_bytes() const;

  private:
    struct fix {
        size_t index;
        std::string name;
        int kind;  // 0 branch, 1 jump, 2 lui/ori pair
    };
    std::map<std::string, uint32_t> labels;
    std::vector<fix> fixes;
};

}  // namespace tw
