// The interpreter: small programs built with the test kit's encoder, run from a start state and
// checked against registers and memory worked out by hand; the coprocessor's commands against
// values worked from their fixed-point formulas; the encoder against the cross binutils.
#include "emu/mips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "writers/mips_asm.h"

using namespace tw::mips;

namespace {

// Code starts at BASE and data at DATA, 64 KiB further on, so that the short programs here never
// run into their own data.
constexpr uint32_t BASE = 0x80010000u;
constexpr uint32_t DATA = 0x80020000u;
// Numbers just past the 32 general registers, so that one list of pairs can check those as well as
// hi, lo and pc. They work in a prog's out list, which is read through reg(); the in list is
// written straight into m.r and must keep to 0 to 31.
enum { HI = 32, LO = 33, PC = 34 };

// Owns one interpreter for the length of a scope. Pass it by reference, since a copy would run
// tarn_mips_free on the same contents a second time.
struct machine {
    tarn_mips m;
    explicit machine(int mode = TARN_MIPS_GTE) { tarn_mips_init(&m, mode); }
    ~machine() { tarn_mips_free(&m); }
    // Writes the words through the host's store function and moves pc to the first one. Registers
    // and other memory stay as they are, so a test may set its inputs before or after this call,
    // apart from pc.
    void code(const std::vector<uint32_t> &words, uint32_t at = BASE) {
        for (size_t i = 0; i < words.size(); i++) tarn_mips_w(&m, at + uint32_t(i) * 4, words[i], 4);
        m.pc = at;
    }
    uint32_t reg(int n) const { return n == HI ? m.hi : n == LO ? m.lo : n == PC ? m.pc : m.r[n]; }
};

// One table row: a program, its start state, the number of steps and the expected end state. steps
// is both the limit given to the run and the count it must return; a taken branch or jump and its
// delay slot count as one step.
struct prog {
    const char *name;
    std::vector<uint32_t> words;
    std::vector<std::pair<int, uint32_t>> in;
    std::vector<std::pair<uint32_t, uint32_t>> mem_in;
    uint32_t steps;
    std::vector<std::pair<int, uint32_t>> out;
    std::vector<std::pair<uint32_t, uint32_t>> mem_out;
};

// Branch offsets count words from the delay slot: beq with 2 at BASE goes to BASE + 4 + 8 = BASE +
// 12, so the word at BASE + 8 is skipped, and the second step ends at BASE + 16. Links are the
// branch's own address plus 8, so the jal in a delay slot at BASE + 4 links BASE + 12. The shift
// by register 36 shifts by 36 & 31 = 4. In the divide by zero row, 0x10000 x 0x30000 = 0x300000000
// leaves hi 3 and lo 0, which both divides must keep.
const prog PROGRAMS[] = {
    {"shifts by amount", {sll(9, 8, 4), srl(10, 8, 4), sra(11, 8, 4)}, {{8, 0x80000001}}, {}, 3,
     {{9, 0x10}, {10, 0x08000000}, {11, 0xf8000000}, {PC, BASE + 12}}, {}},
    {"shifts by register take rs & 31", {sllv(9, 8, 12), srlv(10, 8, 12), srav(11, 8, 12)},
     {{8, 0x80000001}, {12, 36}}, {}, 3, {{9, 0x10}, {10, 0x08000000}, {11, 0xf8000000}}, {}},
    {"signed multiply", {mult(8, 9)}, {{8, uint32_t(-3)}, {9, 7}}, {}, 1, {{HI, 0xffffffff}, {LO, uint32_t(-21)}}, {}},
    {"unsigned multiply", {multu(8, 9)}, {{8, 0xffffffff}, {9, 2}}, {}, 1, {{HI, 1}, {LO, 0xfffffffe}}, {}},
    {"signed divide truncates toward zero", {div_(8, 9)}, {{8, uint32_t(-7)}, {9, 2}}, {}, 1,
     {{LO, uint32_t(-3)}, {HI, uint32_t(-1)}}, {}},
    {"unsigned divide", {divu(8, 9)}, {{8, 0xfffffff7}, {9, 2}}, {}, 1, {{LO, 0x7ffffffb}, {HI, 1}}, {}},
    {"0x80000000 / -1 without a trap", {div_(8, 9)}, {{8, 0x80000000}, {9, 0xffffffff}}, {}, 1,
     {{LO, 0x80000000}, {HI, 0}}, {}},
    {"divide by zero after a multiply keeps hi and lo", {mult(8, 9), div_(8, 0), divu(8, 0)},
     {{8, 0x10000}, {9, 0x30000}}, {}, 3, {{HI, 3}, {LO, 0}}, {}},
    {"hi and lo moves", {mthi(8), mtlo(9), mfhi(10), mflo(11)}, {{8, 5}, {9, 6}}, {}, 4, {{10, 5}, {11, 6}}, {}},
    {"add and sub wrap and never trap", {add(10, 8, 9), addu(11, 8, 9), sub(12, 0, 9), subu(13, 8, 9)},
     {{8, 0x7fffffff}, {9, 1}}, {}, 4, {{10, 0x80000000}, {11, 0x80000000}, {12, 0xffffffff}, {13, 0x7ffffffe}}, {}},
    {"logic", {and_(10, 8, 9), or_(11, 8, 9), xor_(12, 8, 9), nor(13, 8, 9)}, {{8, 0xff00ff00}, {9, 0x0ff00ff0}}, {}, 4,
     {{10, 0x0f000f00}, {11, 0xfff0fff0}, {12, 0xf0f0f0f0}, {13, 0x000f000f}}, {}},
    {"set less than", {slt(10, 8, 9), sltu(11, 8, 9), slt(12, 9, 8)}, {{8, 0xffffffff}, {9, 1}}, {}, 3,
     {{10, 1}, {11, 0}, {12, 0}}, {}},
    {"immediates", {addi(10, 8, 1), addiu(11, 0, -1), slti(12, 9, -4), sltiu(13, 9, -1), andi(14, 11, 0x8001),
                    ori(15, 0, 0x8000), xori(16, 11, 0xffff), lui(17, 0x8001)},
     {{8, 0x7fffffff}, {9, uint32_t(-5)}}, {}, 8,
     {{10, 0x80000000}, {11, 0xffffffff}, {12, 1}, {13, 1}, {14, 0x8001}, {15, 0x8000}, {16, 0xffff0000},
      {17, 0x80010000}}, {}},
    {"writes to r0 are undone", {addiu(0, 0, 5), addu(8, 0, 0)}, {{8, 7}}, {}, 2, {{0, 0}, {8, 0}}, {}},
    {"loads sign- and zero-extend", {lb(10, 0, 8), lb(11, 1, 8), lbu(12, 2, 8), lh(13, 2, 8), lhu(14, 2, 8), lw(15, 0, 8)},
     {{8, DATA}}, {{DATA, 0x8081fe7f}}, 6,
     {{10, 0x7f}, {11, 0xfffffffe}, {12, 0x81}, {13, 0xffff8081}, {14, 0x8081}, {15, 0x8081fe7f}}, {}},
    {"a load is seen by the next instruction", {lw(9, 0, 8), addu(10, 9, 9)}, {{8, DATA}}, {{DATA, 21}}, 2, {{10, 42}}, {}},
    {"unaligned word and halfword loads and stores", {sw(9, 1, 8), sh(9, 9, 8), sb(9, 12, 8), lw(10, 1, 8), lh(11, 9, 8)},
     {{8, DATA}, {9, 0xa1b2c3d4}}, {}, 5, {{10, 0xa1b2c3d4}, {11, 0xffffc3d4}},
     {{DATA, 0xb2c3d400}, {DATA + 4, 0x000000a1}, {DATA + 8, 0x00c3d400}, {DATA + 12, 0xd4}}},
    {"taken branch runs its delay slot in the same step",
     {beq(8, 9, 2), addiu(10, 0, 1), addiu(11, 0, 1), addiu(12, 0, 1)}, {{8, 3}, {9, 3}}, {}, 2,
     {{10, 1}, {11, 0}, {12, 1}, {PC, BASE + 16}}, {}},
    {"untaken branch runs its delay slot as the next step",
     {bne(8, 8, 2), addiu(10, 0, 1), addiu(11, 0, 1)}, {}, {}, 3, {{10, 1}, {11, 1}, {PC, BASE + 12}}, {}},
    {"blez and bgtz", {blez(8, 2), nop(), addiu(10, 0, 1), bgtz(9, 2), nop(), addiu(11, 0, 1)},
     {{8, 0}, {9, 0x7fffffff}}, {}, 2, {{10, 0}, {11, 0}, {PC, BASE + 24}}, {}},
    {"bltz and bgez", {bltz(8, 2), nop(), addiu(10, 0, 1), bgez(0, 2), nop(), addiu(11, 0, 1)},
     {{8, 0x80000000}}, {}, 2, {{10, 0}, {11, 0}, {PC, BASE + 24}}, {}},
    {"bltzal links even when not taken", {bltzal(8, 5), nop()}, {{8, 1}}, {}, 1, {{31, BASE + 8}, {PC, BASE + 4}}, {}},
    {"bgezal links and branches", {bgezal(8, 5), nop()}, {{8, 1}}, {}, 1, {{31, BASE + 8}, {PC, BASE + 24}}, {}},
    {"j and jal", {jal(BASE + 0x100)}, {}, {}, 1, {{31, BASE + 8}, {PC, BASE + 0x100}}, {}},
    {"jr reads rs before jalr links", {jalr(31, 31), nop()}, {{31, BASE + 0x40}}, {}, 1,
     {{31, BASE + 8}, {PC, BASE + 0x40}}, {}},
    {"a jump in a delay slot links but its target is dropped", {j(BASE + 0x20), jal(BASE + 0x40)}, {}, {}, 1,
     {{31, BASE + 12}, {PC, BASE + 0x20}}, {}},
};

TEST(Mips, ProgramsReachTheirRegistersAndMemory) {
    for (const prog &p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        machine x;
        x.code(p.words);
        // Register inputs go in after the code is placed and before the run; a register not listed
        // keeps its value from tarn_mips_init.
        for (auto [n, v] : p.in) x.m.r[n] = v;
        for (auto [a, v] : p.mem_in) tarn_mips_w(&x.m, a, v, 4);
        // Starts at 0, so the check below proves that the run set it.
        int ok = 0;
        // The returned count equals steps only when neither a fault nor a pc outside the range
        // ended the run early. The range is far wider than the programs, so that jump targets such
        // as BASE + 0x100 lie inside it.
        EXPECT_EQ(tarn_mips_run(&x.m, BASE, BASE + 0x1000, p.steps, &ok), p.steps);
        EXPECT_EQ(ok, 1);
        for (auto [n, v] : p.out) EXPECT_EQ(x.reg(n), v) << "register " << n;
        for (auto [a, v] : p.mem_out) EXPECT_EQ(tarn_mips_r(&x.m, a, 4), v) << std::hex << a;
    }
}

// LWL/LWR and SWL/SWR against their byte-wise meaning on a little-endian machine: LWL at a
// fills rt's top bytes with the bytes from the aligned word's start up to a, LWR fills its low
// bytes with the bytes from a up to the word's end; the stores write the same bytes back.
TEST(Mips, PartialWordAccessesAtEveryAlignment) {
    const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (uint32_t sh = 0; sh < 4; sh++) {
        SCOPED_TRACE(sh);
        machine x;
        tarn_mips_load(&x.m, DATA, bytes, 8);
        // The last two loads fill one register in halves, the word that starts at DATA + sh. The
        // second must merge with what the first has just loaded, so it also shows that a partial
        // load sees the result of the one before it.
        x.code({lwl(9, int(sh), 8), lwr(10, int(sh), 8), lwr(11, int(sh), 8), lwl(11, int(sh) + 3, 8)});
        // A pattern in the targets makes the bytes that a partial load must keep visible.
        x.m.r[8] = DATA, x.m.r[9] = x.m.r[10] = 0xa0b0c0d0;
        tarn_mips_run(&x.m, BASE, BASE + 16, 4, nullptr);
        uint32_t want_l = 0xa0b0c0d0, want_r = 0xa0b0c0d0;
        // With sh = 1 the bytes 0x11 and 0x22 go to byte 2 and byte 3 of the register, which gives
        // 0x2211c0d0.
        for (uint32_t i = 0; i <= sh; i++) {
            int at = int(3 - sh + i);  // byte index in rt
            want_l = (want_l & ~(0xffu << (8 * at))) | uint32_t(bytes[i]) << (8 * at);
        }
        // With sh = 1 the bytes 0x22, 0x33 and 0x44 go to the three low bytes, which gives
        // 0xa0443322.
        for (uint32_t i = sh; i < 4; i++)
            want_r = (want_r & ~(0xffu << (8 * (i - sh)))) | uint32_t(bytes[i]) << (8 * (i - sh));
        EXPECT_EQ(x.m.r[9], want_l);
        EXPECT_EQ(x.m.r[10], want_r);
        uint32_t whole;
        // The copy gives the expected word on a little-endian host: for sh = 1 it is 0x55443322.
        memcpy(&whole, bytes + sh, 4);
        EXPECT_EQ(x.m.r[11], whole);  // the unaligned load pair

        machine y;
        tarn_mips_load(&y.m, DATA, bytes, 8);
        // The two stores go to different words, so that neither hides what the other wrote or
        // wrongly touched.
        y.code({swl(9, int(sh), 8), swr(9, int(sh) + 4, 8)});
        y.m.r[8] = DATA, y.m.r[9] = 0xa4a3a2a1;
        tarn_mips_run(&y.m, BASE, BASE + 8, 2, nullptr);
        uint8_t want[8];
        memcpy(want, bytes, 8);
        // With sh = 1 the first word gets the register's top two bytes, 0xa3 and then 0xa4, and
        // the second word gets 0xa1, 0xa2 and 0xa3 from its byte 1 on. Every other byte must keep
        // its loaded value.
        for (uint32_t i = 0; i <= sh; i++) want[i] = uint8_t(0xa4a3a2a1u >> (8 * (3 - sh + i)));
        for (uint32_t i = sh; i < 4; i++) want[4 + i] = uint8_t(0xa4a3a2a1u >> (8 * (i - sh)));
        for (int i = 0; i < 8; i++) EXPECT_EQ(tarn_mips_rb(&y.m, DATA + uint32_t(i)), want[i]) << "byte " << i;
    }
}

TEST(Mips, MemoryAcrossPageEnds) {
    machine x;
    // Two bytes before the end of a 4096-byte page, so that a word read from here takes half its
    // bytes from the next page.
    const uint32_t end = DATA + 4096 - 2;
    tarn_mips_wb(&x.m, end, 0x11);
    tarn_mips_wb(&x.m, end + 1, 0x22);
    EXPECT_EQ(tarn_mips_r(&x.m, end, 4), 0x00002211u);  // the next page was never written
    // The same crossing through the guest's own loads: lw starts at the second last byte of the
    // page, and lh takes the last byte, 0x22, and a zero from the page after it.
    x.code({lw(9, 0, 8), lh(10, 1, 8)});
    x.m.r[8] = end;
    tarn_mips_run(&x.m, BASE, BASE + 8, 2, nullptr);
    EXPECT_EQ(x.m.r[9], 0x00002211u);
    EXPECT_EQ(x.m.r[10], 0x22u);
    tarn_mips_w(&x.m, end + 2, 0x4433, 2);
    EXPECT_EQ(tarn_mips_r(&x.m, end, 4), 0x44332211u);
    // The low bytes 0xaa and 0xbb fill the top two addresses, and 0xcc and 0xdd land at 0 and 1,
    // which read back as the halfword 0xddcc.
    tarn_mips_w(&x.m, 0xfffffffe, 0xddccbbaa, 4);  // wraps to address 0
    EXPECT_EQ(tarn_mips_rb(&x.m, 0xffffffff), 0xbb);
    EXPECT_EQ(tarn_mips_r(&x.m, 0, 2), 0xddccu);
    // The three segment views of one address are different places.
    tarn_mips_w(&x.m, 0x00020000, 5, 4);
    EXPECT_EQ(tarn_mips_r(&x.m, 0x80020000, 4), 0u);
    EXPECT_EQ(tarn_mips_r(&x.m, 0xa0020000, 4), 0u);
    // Loaded three bytes before a page end, the block covers 3 bytes there, a full page of 4096
    // and 1901 bytes of a third, so the copy has to be split twice.
    const uint8_t block[6000] = {1, 2, 3};
    tarn_mips_load(&x.m, 0x80400ffd, block, sizeof block);
    EXPECT_EQ(tarn_mips_r(&x.m, 0x80400ffd, 4), 0x00030201u);
    EXPECT_EQ(tarn_mips_rb(&x.m, 0x80400ffd + 5999), 0u);
}

TEST(Mips, RunBounds) {
    machine x;
    // The beq at BASE + 8 with -3 goes to BASE + 12 - 12 = BASE, so the program is a loop whose
    // delay slot counts in register 9.
    x.code({addiu(8, 8, 1), addiu(8, 8, 1), beq(0, 0, -3), addiu(9, 9, 1)});
    int ok = 0;
    // A pc outside the range ends the run before its first step, and pc must not move.
    EXPECT_EQ(tarn_mips_run(&x.m, BASE + 4, BASE + 16, 10, &ok), 0u);  // pc outside
    EXPECT_EQ(x.m.pc, BASE);
    EXPECT_EQ(tarn_mips_run(&x.m, BASE, BASE + 16, 0, &ok), 0u);
    EXPECT_EQ(x.m.r[8], 0u);
    // The taken branch is the last allowed step: its delay slot still runs.
    EXPECT_EQ(tarn_mips_run(&x.m, BASE, BASE + 16, 3, &ok), 3u);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(x.m.r[8], 2u);
    EXPECT_EQ(x.m.r[9], 1u);
    EXPECT_EQ(x.m.pc, BASE);
    // An unmapped fetch is a no-op.
    x.m.pc = 0x90000000;
    // Memory that was never written reads as zero, and the word 0 is a shift of register 0, so
    // five steps only move pc on by 20 bytes.
    EXPECT_EQ(tarn_mips_run(&x.m, 0x90000000, 0x90001000, 5, &ok), 5u);
    EXPECT_EQ(x.m.pc, 0x90000014u);
    EXPECT_EQ(ok, 1);
    x.m.pc = BASE;
    // A single step takes no range, so it runs at any pc.
    EXPECT_EQ(tarn_mips_step(&x.m), 1);
    EXPECT_EQ(x.m.pc, BASE + 4);
}

TEST(Mips, FaultsNameTheInstructionAndKeepThePc) {
    // The number after "op" is the top six bits of the word, for example 0xc4000000 >> 26 = 0x31.
    // When those bits are 0 the message gives the low six bits as "special fn" instead and leaves
    // out the word.
    struct {
        uint32_t word;
        const char *text;
    } cases[] = {
        {0x40000000, "op 0x10 @ 0x80010008 word 0x40000000"},
        {0x44000000, "op 0x11 @ 0x80010008 word 0x44000000"},
        {0x4c000000, "op 0x13 @ 0x80010008 word 0x4c000000"},
        {0xc4000000, "op 0x31 @ 0x80010008 word 0xc4000000"},
        {0xfc000000, "op 0x3f @ 0x80010008 word 0xfc000000"},
        {0x80000000 | (39u << 26), "op 0x27 @ 0x80010008 word 0x9c000000"},
        {syscall(), "special fn 0xc @ 0x80010008"},
        {brk(), "special fn 0xd @ 0x80010008"},
        {1, "special fn 0x1 @ 0x80010008"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        machine x;
        // Two good instructions come first, so that the stopping address, the step count and
        // register 8 can each show where the run ended; the one after the fault must not run.
        x.code({addiu(8, 8, 1), addiu(8, 8, 1), c.word, addiu(8, 8, 1)});
        int ok = 1;
        // The faulting instruction is not counted.
        EXPECT_EQ(tarn_mips_run(&x.m, BASE, BASE + 16, 10, &ok), 2u);
        EXPECT_EQ(ok, 0);
        EXPECT_STREQ(x.m.error, c.text);
        EXPECT_EQ(x.m.pc, BASE + 8);
        EXPECT_EQ(x.m.r[8], 2u);
        EXPECT_EQ(tarn_mips_step(&x.m), 0);  // it faults again from where it stopped
    }
    machine x;
    x.code({addiu(8, 8, 1), j(BASE + 0x40), syscall()});
    int ok = 1;
    // The message names the syscall's own address, while pc and the count stay at the jump: a
    // branch and its delay slot are one step, so the fault in the slot leaves the whole step
    // undone.
    EXPECT_EQ(tarn_mips_run(&x.m, BASE, BASE + 0x100, 10, &ok), 1u);
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(x.m.error, "special fn 0xc @ 0x80010008");
    EXPECT_EQ(x.m.pc, BASE + 4);  // the jump whose delay slot faulted
}

// What the store hook sees. It holds the machine because the hook is given only the address and
// the value, and has to read memory for itself.
struct store_log {
    tarn_mips *m;
    std::vector<std::vector<uint32_t>> calls;  // address, value, the word there before
};

void log_store(void *user, uint32_t address, uint32_t value) {
    auto *log = static_cast<store_log *>(user);
    // Reading the word here is what proves the order: it must still be the old one when the hook
    // is called.
    log->calls.push_back({address, value, tarn_mips_r(log->m, address, 4)});
}

TEST(Mips, StoreHookSeesWordStoresBeforeTheWrite) {
    machine x;
    store_log log{&x.m, {}};
    x.m.store_hook = log_store;
    x.m.store_user = &log;
    tarn_mips_w(&x.m, DATA, 0x11223344, 4);  // host writes are not reported
    // The byte and halfword stores and the move to the coprocessor are not expected in the log;
    // the word store, both partial stores and the coprocessor store are.
    x.code({sw(9, 0, 8), sb(9, 4, 8), sh(9, 6, 8), swl(9, 9, 8), swr(9, 13, 8), mtc2(9, 0), swc2(0, 16, 8)});
    x.m.r[8] = DATA, x.m.r[9] = 0xaabbccdd;
    tarn_mips_run(&x.m, BASE, BASE + 0x100, 7, nullptr);
    // A partial store is reported as the whole aligned word after the merge. swl at DATA + 9 puts
    // 0xbb and 0xaa into bytes 0 and 1, which gives 0x0000aabb at DATA + 8; swr at DATA + 13 puts
    // 0xdd, 0xcc and 0xbb into bytes 1 to 3, which gives 0xbbccdd00 at DATA + 12.
    std::vector<std::vector<uint32_t>> want = {
        {DATA, 0xaabbccdd, 0x11223344},
        {DATA + 8, 0x0000aabb, 0},
        {DATA + 12, 0xbbccdd00, 0},
        {DATA + 16, 0xaabbccdd, 0},
    };
    EXPECT_EQ(log.calls, want);
}

// ---- the coprocessor, GTE mode ----

void identity(tarn_mips *m) {
    // The matrix is packed row by row, two signed 16-bit elements to a register with the first in
    // the low half, so the diagonal sits in the low halves of registers 0, 2 and 4. 0x1000 is 1.0
    // with 12 fraction bits.
    m->gc[0] = 0x1000, m->gc[1] = 0, m->gc[2] = 0x1000, m->gc[3] = 0, m->gc[4] = 0x1000;
}
// Packs x into the low half and y into the high half. The mask matters for a negative x, whose
// sign bits would otherwise run into y: xy(-1, 2) is 0x0002ffff.
uint32_t xy(int x, int y) { return (uint32_t(x) & 0xffff) | uint32_t(y) << 16; }
// n is a data register and not the number of the vector: the three input vectors start at 0, 2 and
// 4.
void vec(tarn_mips *m, int n, int x, int y, int z) { m->gd[n] = xy(x, y), m->gd[n + 1] = uint32_t(z) & 0xffff; }
// Runs a single coprocessor command. Its registers are left alone between calls, so one command's
// results are the next one's inputs unless the test sets them again.
void command(machine &x, uint32_t word) {
    x.code({word});
    tarn_mips_step(&x.m);
}

TEST(Gte, InitPresetsTheProjection) {
    machine x;
    // The screen centre has 16 fraction bits, so these two are 256 and 128, the offsets that the
    // projection tests below add to x and y.
    EXPECT_EQ(x.m.gc[24], 0x01000000u);
    EXPECT_EQ(x.m.gc[25], 0x00800000u);
    EXPECT_EQ(x.m.gc[26], 384u);
    EXPECT_EQ(int32_t(x.m.gc[27]), -4194);
    EXPECT_EQ(x.m.gc[28], 0x01400000u);
    EXPECT_EQ(x.m.gc[29], 341u);
    EXPECT_EQ(x.m.gc[30], 256u);
    machine c(TARN_MIPS_CAPTURE);
    // Capture mode gets no preset projection.
    EXPECT_EQ(c.m.gc[26], 0u);
}

TEST(Gte, RtpsProjectsThroughIdentity) {
    machine x;
    identity(&x.m);
    // With z 0 and a depth translation of 1000, the depth equals the projection distance in
    // register 26, so the quotient is exactly 1.0 and x and y reach the screen unscaled.
    x.m.gc[7] = 1000, x.m.gc[26] = 1000, x.m.gc[27] = 16, x.m.gc[28] = 0;
    vec(&x.m, 0, 10, -20, 0);
    // An old depth in the last place, to show that the command pushes: the 7 must move down to
    // register 18.
    x.m.gd[19] = 7;
    command(x, cop2(RTPS, false, true));  // rtps ignores sf and lm
    EXPECT_EQ(x.m.gd[25], 10u);
    EXPECT_EQ(int32_t(x.m.gd[26]), -20);
    EXPECT_EQ(x.m.gd[27], 1000u);
    // Were lm obeyed, this negative value would be clamped to 0.
    EXPECT_EQ(int32_t(x.m.gd[10]), -20);
    EXPECT_EQ(x.m.gd[18], 7u);
    EXPECT_EQ(x.m.gd[19], 1000u);
    EXPECT_EQ(x.m.gd[14], xy(266, 108));  // q = 0x10000: SX = 256 + x, SY = 128 + y
    EXPECT_EQ(x.m.gd[24], 0x100000u);     // DQB + q * DQA
    // The depth cue is the sum above shifted down by 12 bits: 0x100000 >> 12 = 256.
    EXPECT_EQ(x.m.gd[8], 256u);
}

TEST(Gte, RtpsSaturates) {
    // The quotient reaches its ceiling once the distance is at least twice the depth, here 1000
    // against 0 and against 500. In the first case x and y then run far off the screen and are
    // clamped to 0x3ff and -0x400. In the last, the depth 0x20000 is clamped to 0xffff, and a
    // point on the axis stays at the centre.
    struct {
        int trz;
        int x, y;
        uint32_t sz3, sxy;
    } cases[] = {
        {-5, 1000, -1000, 0, xy(0x3ff, -0x400)},  // SZ3 = 0: q = 0x1ffff
        {500, 1, 1, 500, xy(257, 129)},          // H = 2 x SZ3: q = 0x1ffff, SX = (0x1000000 + 0x1ffff) >> 16
        {0x20000, 0, 0, 0xffff, xy(256, 128)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.trz);
        machine x;
        identity(&x.m);
        x.m.gc[7] = uint32_t(c.trz), x.m.gc[26] = 1000;
        vec(&x.m, 0, c.x, c.y, 0);
        command(x, cop2(RTPS));
        EXPECT_EQ(x.m.gd[19], c.sz3);
        EXPECT_EQ(x.m.gd[14], c.sxy);
    }
}

TEST(Gte, RtptFillsTheFifos) {
    machine x;
    identity(&x.m);
    x.m.gc[26] = 1000;
    vec(&x.m, 0, 1, 2, 1000);
    vec(&x.m, 2, 3, 4, 2000);
    vec(&x.m, 4, -5, -6, 4000);
    // Three depths are pushed by one command, so the old last entry moves all the way to the first
    // place.
    x.m.gd[19] = 9;
    command(x, cop2(RTPT));
    EXPECT_EQ(x.m.gd[16], 9u);
    EXPECT_EQ(x.m.gd[17], 1000u);
    EXPECT_EQ(x.m.gd[18], 2000u);
    EXPECT_EQ(x.m.gd[19], 4000u);
    // q = 0x10000, 0x8000 and 0x4000: SX = 256 + x / (z / 1000)
    EXPECT_EQ(x.m.gd[12], xy(257, 130));
    EXPECT_EQ(x.m.gd[13], xy(257, 130));
    // The shift rounds down: -5 / 4 = -1.25 gives 254.75 and so 254, and -6 / 4 = -1.5 gives 126.5
    // and so 126.
    EXPECT_EQ(x.m.gd[14], xy(254, 126));
    EXPECT_EQ(x.m.gd[27], 4000u);
}

TEST(Gte, ScreenAndDepthCommands) {
    machine x;
    // The sum is twice the triangle's signed area, 10 x 10 = 100; exchanging two corners below
    // turns its sign.
    x.m.gd[12] = xy(0, 0), x.m.gd[13] = xy(10, 0), x.m.gd[14] = xy(0, 10);
    command(x, cop2(NCLIP));
    EXPECT_EQ(x.m.gd[24], 100u);
    x.m.gd[12] = xy(0, 10), x.m.gd[14] = xy(0, 0);
    command(x, cop2(NCLIP));
    EXPECT_EQ(int32_t(x.m.gd[24]), -100);
    // The first depth, 400, belongs to the average of four only: AVSZ3 adds up 100 + 200 + 300.
    x.m.gd[16] = 400, x.m.gd[17] = 100, x.m.gd[18] = 200, x.m.gd[19] = 300;
    command(x, cop2(AVSZ3));
    EXPECT_EQ(x.m.gd[24], 204600u);  // 341 x 600
    // The average is the product shifted down by 12 bits with the rest dropped: 204600 / 4096 =
    // 49.95 gives 49, and for four depths 256 x 1000 / 4096 = 62.5 gives 62.
    EXPECT_EQ(x.m.gd[7], 49u);
    command(x, cop2(AVSZ4));
    EXPECT_EQ(x.m.gd[24], 256000u);
    EXPECT_EQ(x.m.gd[7], 62u);
    x.m.gc[29] = uint32_t(-341);
    command(x, cop2(AVSZ3));
    EXPECT_EQ(x.m.gd[7], 0u);  // clamped at 0
}

TEST(Gte, MvmvaSelectors) {
    // Each row selects a matrix, a vector and a translation, then gives the sums and their clamped
    // copies. The inputs set below tell the choices apart. Row two is twice (-10, -20, -30) plus
    // (10, 20, 30), which is (-10, -20, -30). Row three is half of 7 + 8 + 9, so 12 in each place,
    // with nothing added.
    struct {
        int mx, v, cv;
        bool sf, lm;
        int32_t mac[3];
        int32_t ir[3];
    } cases[] = {
        {0, 0, 0, true, false, {101, 202, 303}, {101, 202, 303}},
        {1, 1, 1, true, false, {-10, -20, -30}, {-10, -20, -30}},
        {2, 2, 2, true, false, {12, 12, 12}, {12, 12, 12}},
        {3, 3, 0, true, false, {1001, 2002, 3003}, {1001, 2002, 3003}},
        {0, 3, 3, true, false, {1000, 2000, 3000}, {1000, 2000, 3000}},
        {1, 0, 2, true, false, {200, 400, 600}, {200, 400, 600}},
        {0, 1, 2, true, true, {-10, -20, -30}, {0, 0, 0}},
        {0, 0, 0, false, false, {101 * 4096, 202 * 4096, 303 * 4096}, {0x7fff, 0x7fff, 0x7fff}},
        {0, 1, 2, false, false, {-40960, -81920, -122880}, {-0x8000, -0x8000, -0x8000}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mx << c.v << c.cv << c.sf << c.lm);
        machine x;
        identity(&x.m);
        for (int i = 0; i < 5; i++) x.m.gc[8 + i] = i % 2 ? 0 : 0x2000;     // twice the identity
        x.m.gc[12] = 0x2000;
        // Two elements of 0x800 in each register; the ninth stands alone in register 20.
        for (int i = 0; i < 5; i++) x.m.gc[16 + i] = 0x08000800;            // every element one half
        x.m.gc[20] = 0x800;
        x.m.gc[5] = 1, x.m.gc[6] = 2, x.m.gc[7] = 3;
        x.m.gc[13] = 10, x.m.gc[14] = 20, x.m.gc[15] = 30;
        vec(&x.m, 0, 100, 200, 300);
        vec(&x.m, 2, -10, -20, -30);
        vec(&x.m, 4, 7, 8, 9);
        // Vector choice 3 takes these registers as input. The command writes its clamped results
        // into the same three, so they must be loaded anew for every case.
        x.m.gd[9] = 1000, x.m.gd[10] = 2000, x.m.gd[11] = 3000;
        command(x, cop2(MVMVA, c.sf, c.lm, c.mx, c.v, c.cv));
        for (int i = 0; i < 3; i++) {
            // Without sf the sums keep their 12 fraction bits, so 101 becomes 413696 and its copy
            // clamps at 0x7fff. With lm the lower limit of the copy is 0 instead of -0x8000, while
            // the sum itself stays negative.
            EXPECT_EQ(int32_t(x.m.gd[25 + i]), c.mac[i]) << i;
            EXPECT_EQ(int32_t(x.m.gd[9 + i]), c.ir[i]) << i;
        }
    }
}

TEST(Gte, SquareOuterProductAndInterpolation) {
    machine x;
    x.m.gd[9] = 3, x.m.gd[10] = uint32_t(-4), x.m.gd[11] = 200;
    // Without the shift 200 x 200 = 40000 fits the sum but not the signed 16-bit copy, which stops
    // at 0x7fff.
    command(x, cop2(SQR, false));
    EXPECT_EQ(x.m.gd[25], 9u);
    EXPECT_EQ(x.m.gd[26], 16u);
    EXPECT_EQ(x.m.gd[27], 40000u);
    EXPECT_EQ(x.m.gd[11], 0x7fffu);
    // 1.0 squared with the shift is 1.0 again: 0x1000 x 0x1000 >> 12 = 0x1000.
    x.m.gd[9] = 0x1000;
    command(x, cop2(SQR, true));
    EXPECT_EQ(x.m.gd[9], 0x1000u);

    x.m.gc[0] = 0x1000, x.m.gc[2] = 0x2000, x.m.gc[4] = 0x3000;  // D1, D2, D3
    x.m.gd[9] = 300, x.m.gd[10] = 200, x.m.gd[11] = 100;
    // The cross product of the matrix diagonal (1, 2, 3) with (300, 200, 100): 2 x 100 - 3 x 200 =
    // -400, 3 x 300 - 1 x 100 = 800 and 1 x 200 - 2 x 300 = -400.
    command(x, cop2(OP));
    EXPECT_EQ(int32_t(x.m.gd[25]), -400);
    EXPECT_EQ(int32_t(x.m.gd[26]), 800);
    EXPECT_EQ(int32_t(x.m.gd[27]), -400);
    EXPECT_EQ(int32_t(x.m.gd[9]), -400);
    command(x, cop2(OP, true, true));
    EXPECT_EQ(x.m.gd[9], 0u);  // from IR = (-400, 800, -400): MAC1 = 2 x -400 - 3 x 800
    EXPECT_EQ(int32_t(x.m.gd[25]), -3200);

    // A factor of one half in 12-bit fixed point.
    x.m.gd[8] = 0x800;
    x.m.gd[9] = 100, x.m.gd[10] = uint32_t(-200), x.m.gd[11] = 300;
    // A mark in all three colour entries, so that a push would show.
    x.m.gd[20] = x.m.gd[21] = x.m.gd[22] = 0x55;
    command(x, cop2(GPF));
    EXPECT_EQ(int32_t(x.m.gd[25]), 50);
    EXPECT_EQ(int32_t(x.m.gd[26]), -100);
    EXPECT_EQ(int32_t(x.m.gd[27]), 150);
    x.m.gd[25] = 1, x.m.gd[26] = 2, x.m.gd[27] = 3;
    // GPF has overwritten these with its products, so they are loaded again before GPL. GPL adds
    // the same products to the 1, 2 and 3 set above: 50 + 1, -100 + 2 and 150 + 3.
    x.m.gd[9] = 100, x.m.gd[10] = uint32_t(-200), x.m.gd[11] = 300;
    command(x, cop2(GPL));
    EXPECT_EQ(int32_t(x.m.gd[25]), 51);
    EXPECT_EQ(int32_t(x.m.gd[26]), -98);
    EXPECT_EQ(int32_t(x.m.gd[27]), 153);
    EXPECT_EQ(int32_t(x.m.gd[10]), -98);
    EXPECT_EQ(x.m.gd[20], 0x55u);  // no colour FIFO push
    EXPECT_EQ(x.m.gd[22], 0x55u);

    // With no command hook set, NCDS must leave all 32 data registers as they were.
    uint32_t before[32];
    memcpy(before, x.m.gd, sizeof before);
    command(x, cop2(NCDS));
    EXPECT_EQ(memcmp(before, x.m.gd, sizeof before), 0);
}

TEST(Gte, MovesLeadingZerosAndTheScreenPush) {
    machine x;
    // Register 31 reads the number of leading bits equal to the top bit of what was put into
    // register 30, so all ones and all zeros both give 32, and 0x80000000 gives 1. The load from
    // memory at the end must feed the count as the move does: 0x00ffffff gives 8.
    x.code({mtc2(8, 30), mfc2(9, 31), mtc2(10, 30), mfc2(11, 31), mtc2(12, 30), mfc2(13, 31), mtc2(0, 30), mfc2(14, 31),
            ctc2(15, 3), cfc2(16, 3), lwc2(30, 0, 17), mfc2(18, 31)});
    x.m.r[8] = 0xffffffff, x.m.r[10] = 1, x.m.r[12] = 0x80000000, x.m.r[15] = 0xdeadbeef, x.m.r[17] = DATA;
    tarn_mips_w(&x.m, DATA, 0x00ffffff, 4);
    tarn_mips_run(&x.m, BASE, BASE + 0x100, 12, nullptr);
    EXPECT_EQ(x.m.r[9], 32u);
    EXPECT_EQ(x.m.r[11], 31u);
    EXPECT_EQ(x.m.r[13], 1u);
    EXPECT_EQ(x.m.r[14], 32u);
    EXPECT_EQ(x.m.r[16], 0xdeadbeefu);
    EXPECT_EQ(x.m.r[18], 8u);

    machine y;
    y.m.gd[12] = 1, y.m.gd[13] = 2, y.m.gd[14] = 3;
    // Register 15 is a push port on the screen entries: a write moves 12 to 14 down by one and
    // lands in 14, and a read gives the newest entry. Its own storage stays 0.
    y.code({mtc2(8, 15), mfc2(9, 15), mfc2(10, 12)});
    y.m.r[8] = 0x00050004;
    tarn_mips_run(&y.m, BASE, BASE + 0x100, 3, nullptr);
    EXPECT_EQ(y.m.gd[12], 2u);
    EXPECT_EQ(y.m.gd[13], 3u);
    EXPECT_EQ(y.m.gd[14], 0x00050004u);
    EXPECT_EQ(y.m.gd[15], 0u);
    EXPECT_EQ(y.m.r[9], 0x00050004u);
    EXPECT_EQ(y.m.r[10], 2u);
}

bool take_ncds(tarn_mips *m, uint32_t command, void *user) {
    *static_cast<uint32_t *>(user) = command;
    // The low six bits name the command; the rest are its options. Returning false hands the
    // command back to the interpreter, and the word has been stored by then, so a declined command
    // is seen too.
    if ((command & 0x3f) != NCDS) return false;
    m->gd[22] = 0x123456;
    return true;
}

TEST(Gte, CommandHookComesFirst) {
    for (int mode : {TARN_MIPS_GTE, TARN_MIPS_CAPTURE}) {
        machine x(mode);
        uint32_t seen = 0;
        x.m.cop2_hook = take_ncds;
        x.m.cop2_user = &seen;
        command(x, cop2(NCDS));
        // The hook gets only the low 25 bits, without the opcode bits that mark a coprocessor
        // command.
        EXPECT_EQ(seen, cop2(NCDS) & 0x1ffffff);
        EXPECT_EQ(x.m.gd[22], 0x123456u);
        vec(&x.m, 0, 1, 2, 3);
        command(x, cop2(RTPS));  // declined: runs as usual
        EXPECT_EQ(seen & 0x3f, uint32_t(RTPS));
        // The matrix was never set and is all zeros, so the point falls on the screen centre.
        if (mode == TARN_MIPS_GTE) EXPECT_EQ(x.m.gd[14], xy(256, 128));
        else EXPECT_EQ(x.m.held[2], 1);
    }
}

// ---- capture mode ----

TEST(Capture, ProjectionsRecordVerticesAndReadsTagThem) {
    machine x(TARN_MIPS_CAPTURE);
    // The run below both reads and writes this register from the guest; the 77 must survive the
    // write, and the read must give 0.
    x.m.gc[26] = 77;
    vec(&x.m, 0, 1, 2, 3);
    vec(&x.m, 2, 4, 5, 6);
    vec(&x.m, 4, 7, 8, 9);
    // The first read comes before any projection, and the later ones read the three screen entries
    // and then the first again. The rest read registers that have a fixed answer in this mode,
    // except 16 and 1, which return what is stored.
    x.code({mfc2(8, 12), cop2(RTPT), mfc2(9, 12), mfc2(10, 13), mfc2(11, 14), mfc2(12, 12), cfc2(13, 26), ctc2(14, 26),
            mfc2(15, 17), mfc2(16, 19), mfc2(17, 8), mfc2(18, 24), mfc2(19, 16), mfc2(20, 1)});
    x.m.r[14] = 5;
    x.m.gd[16] = 0x42;
    tarn_mips_run(&x.m, BASE, BASE + 0x100, 14, nullptr);
    EXPECT_EQ(x.m.r[8], TARN_MIPS_NO_TAG);  // nothing held yet
    // A tag has the capture index split over its halves, the low 7 bits in the low half and the
    // rest in the high half, with 0x40 added to each. Index 0 is thus 0x00400040.
    EXPECT_EQ(x.m.r[9], 0x00400040u);
    EXPECT_EQ(x.m.r[10], 0x00400041u);
    EXPECT_EQ(x.m.r[11], 0x00400042u);
    EXPECT_EQ(x.m.r[12], 0x00400043u);  // every read appends again
    EXPECT_EQ(x.m.cap_count, 4);
    EXPECT_EQ(x.m.r[13], 0u);
    EXPECT_EQ(x.m.gc[26], 77u);
    EXPECT_EQ(x.m.r[15], 0x800u);
    EXPECT_EQ(x.m.r[16], 0x800u);
    EXPECT_EQ(x.m.r[17], 0x80u);
    EXPECT_EQ(x.m.r[18], 1u);
    EXPECT_EQ(x.m.r[19], 0x42u);
    EXPECT_EQ(x.m.r[20], 3u);
    tarn_svec3 v{};
    ASSERT_EQ(tarn_mips_detag(&x.m, 0x00400042, &v), 1);
    // Index 2 came from reading register 14, which stands for the third vector, (7, 8, 9).
    EXPECT_EQ(v.x, 7);
    EXPECT_EQ(v.z, 9);
    ASSERT_EQ(tarn_mips_detag(&x.m, 0x00400043, &v), 1);
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(tarn_mips_detag(&x.m, 0x00400044, &v), 0);  // past the count
    EXPECT_EQ(tarn_mips_detag(&x.m, TARN_MIPS_NO_TAG, &v), 0);
    // Each half must lie from 0x40 to 0xbf; these four are one step outside, low and high in
    // either half.
    for (uint32_t bad : {0x003f0040u, 0x00c00040u, 0x0040003fu, 0x004000c0u}) EXPECT_EQ(tarn_mips_detag(&x.m, bad, &v), 0);

    // RTPS shifts the slots down.
    vec(&x.m, 0, -1, -2, -3);
    command(x, cop2(RTPS));
    // The slots held x 1, 4 and 7; the single projection drops the 1 and puts -1 last.
    EXPECT_EQ(x.m.slot[0].x, 4);
    EXPECT_EQ(x.m.slot[1].x, 7);
    EXPECT_EQ(x.m.slot[2].x, -1);
    EXPECT_EQ(x.m.held[2], 1);
}

TEST(Capture, TagsBreakOffAtTheNoTagIndex) {
    machine x(TARN_MIPS_CAPTURE);
    vec(&x.m, 0, 11, 12, 13);
    x.code({cop2(RTPT), mfc2(8, 12), beq(0, 0, -2), nop()});
    uint32_t tag200 = 0;
    // Runs ten rounds past the capacity. The pc is set by hand for each read, so the program's own
    // branch is never reached. In the first round the first read comes before a projection and
    // records nothing; then the projection runs and the read is repeated, so each round adds one
    // capture until the store is full.
    for (int i = 0; i < TARN_MIPS_CAPTURE_MAX + 10; i++) {
        x.m.pc = BASE + 4;
        tarn_mips_step(&x.m);
        if (i == 0) {
            x.m.pc = BASE;
            tarn_mips_step(&x.m);
            x.m.pc = BASE + 4;
            tarn_mips_step(&x.m);
        }
        if (x.m.cap_count == 201) tag200 = x.m.r[8];
    }
    // The 201st capture has index 200 = 1 x 128 + 72, so the halves are 0x40 + 1 = 0x41 and 0x40 +
    // 72 = 0x88.
    EXPECT_EQ(tag200, 0x00410088u);
    EXPECT_EQ(x.m.cap_count, TARN_MIPS_CAPTURE_MAX);
    EXPECT_EQ(x.m.r[8], TARN_MIPS_NO_TAG);
    tarn_svec3 v{};
    EXPECT_EQ(tarn_mips_detag(&x.m, TARN_MIPS_NO_TAG, &v), 0);
    // 8191 = 63 x 128 + 127: the highest value in both parts of the index still leads back to its
    // vertex.
    EXPECT_EQ(tarn_mips_detag(&x.m, 0x00400040u + 0x7f + (0x3fu << 16), &v), 1);  // index 8191
    EXPECT_EQ(v.y, 12);
}

// ---- the encoder against the cross binutils ----

TEST(MipsAsm, MatchesTheCrossDisassembler) {
    const char *tool = "mipsel-linux-gnu-objdump";
    // The tool is optional, so the test is skipped where the shell cannot find it and does not
    // fail.
    if (tt::run_command("sh", {"-c", std::string("command -v ") + tool}).status != 0)
        GTEST_SKIP() << tool << " is not installed (binutils-mipsel-linux-gnu): the encoder was not cross-checked";
    // Each word is disassembled alone at address 0, which fixes the targets: a branch by 3 goes to
    // 4 + 12 = 0x10 and one by -1 to 0. A jump keeps only the low 28 bits of its target, so
    // 0x80010040 shows as 0x10040.
    struct {
        uint32_t word;
        const char *text;
    } forms[] = {
        {sll(2, 3, 4), "sll $2,$3,0x4"}, {srl(2, 3, 4), "srl $2,$3,0x4"}, {sra(2, 3, 31), "sra $2,$3,0x1f"},
        {sllv(2, 3, 4), "sllv $2,$3,$4"}, {srlv(2, 3, 4), "srlv $2,$3,$4"}, {srav(2, 3, 4), "srav $2,$3,$4"},
        {jr(31), "jr $31"}, {jalr(31, 9), "jalr $9"}, {jalr(8, 9), "jalr $8,$9"},
        {mfhi(5), "mfhi $5"}, {mthi(5), "mthi $5"}, {mflo(5), "mflo $5"}, {mtlo(5), "mtlo $5"},
        {mult(4, 5), "mult $4,$5"}, {multu(4, 5), "multu $4,$5"}, {div_(4, 5), "div $0,$4,$5"},
        {divu(4, 5), "divu $0,$4,$5"}, {add(2, 4, 5), "add $2,$4,$5"}, {addu(2, 4, 5), "addu $2,$4,$5"},
        {sub(2, 4, 5), "sub $2,$4,$5"}, {subu(2, 4, 5), "subu $2,$4,$5"}, {and_(2, 4, 5), "and $2,$4,$5"},
        {or_(2, 4, 5), "or $2,$4,$5"}, {xor_(2, 4, 5), "xor $2,$4,$5"}, {nor(2, 4, 5), "nor $2,$4,$5"},
        {slt(2, 4, 5), "slt $2,$4,$5"}, {sltu(2, 4, 5), "sltu $2,$4,$5"},
        {bltz(4, 3), "bltz $4,0x10"}, {bgez(4, 3), "bgez $4,0x10"}, {bltzal(4, 3), "bltzal $4,0x10"},
        {bgezal(4, 3), "bgezal $4,0x10"}, {j(0x80010040), "j 0x10040"}, {jal(0x80010040), "jal 0x10040"},
        {beq(4, 5, 3), "beq $4,$5,0x10"}, {bne(4, 5, -1), "bne $4,$5,0x0"}, {blez(4, 3), "blez $4,0x10"},
        {bgtz(4, 3), "bgtz $4,0x10"}, {addi(2, 4, -1), "addi $2,$4,-1"}, {addiu(2, 4, 100), "addiu $2,$4,100"},
        {slti(2, 4, 5), "slti $2,$4,5"}, {sltiu(2, 4, -2), "sltiu $2,$4,-2"}, {andi(2, 4, 0xff), "andi $2,$4,0xff"},
        {ori(2, 4, 0x8000), "ori $2,$4,0x8000"}, {xori(2, 4, 1), "xori $2,$4,0x1"}, {lui(2, 0x8001), "lui $2,0x8001"},
        {lb(2, -4, 29), "lb $2,-4($29)"}, {lh(2, 2, 4), "lh $2,2($4)"}, {lwl(2, 3, 4), "lwl $2,3($4)"},
        {lw(2, 8, 4), "lw $2,8($4)"}, {lbu(2, 1, 4), "lbu $2,1($4)"}, {lhu(2, 2, 4), "lhu $2,2($4)"},
        {lwr(2, 0, 4), "lwr $2,0($4)"}, {sb(2, 1, 4), "sb $2,1($4)"}, {sh(2, 2, 4), "sh $2,2($4)"},
        {swl(2, 3, 4), "swl $2,3($4)"}, {sw(2, 16, 29), "sw $2,16($29)"}, {swr(2, 0, 4), "swr $2,0($4)"},
        {mfc2(2, 12), "mfc2 $2,$12"}, {cfc2(2, 26), "cfc2 $2,$26"}, {mtc2(2, 30), "mtc2 $2,$30"},
        {ctc2(2, 24), "ctc2 $2,$24"}, {lwc2(1, 4, 2), "lwc2 $1,4($2)"}, {swc2(14, 8, 2), "swc2 $14,8($2)"},
        {cop2(RTPS), "c2 0x80001"}, {cop2(RTPT), "c2 0x80030"}, {cop2(NCLIP, false), "c2 0x6"},
        {cop2(SQR, true, true), "c2 0x80428"}, {cop2(MVMVA, true, false, 1, 3, 2), "c2 0xbc012"},
        {syscall(), "syscall"}, {brk(), "break"},
    };
    tt::temp_dir dir;
    for (auto &f : forms) {
        SCOPED_TRACE(f.text);
        // The bytes are put in little-endian order by hand, so the file is the same on any host
        // and matches the -EL option.
        uint8_t b[4] = {uint8_t(f.word), uint8_t(f.word >> 8), uint8_t(f.word >> 16), uint8_t(f.word >> 24)};
        ASSERT_TRUE(tt::write_file(dir / "w.bin", b, 4));
        // A raw binary has no section marked as code, so -D is needed to have it disassembled.
        // Numeric names keep the registers in the form used by the table.
        tt::run_result r = tt::run_command(tool, {"-D", "-b", "binary", "-m", "mips:3000", "-EL", "-M",
                                                  "gpr-names=numeric", dir / "w.bin"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The last line: "   0:\t<hex> \t<mnemonic>\t<operands>".
        std::string line = r.out.substr(r.out.rfind("   0:"));
        // The text starts after the second tab; the address and the hex word come before it.
        size_t tab = line.find('\t', line.find('\t') + 1);
        std::string text = line.substr(tab + 1);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        for (char &c : text) if (c == '\t') c = ' ';
        EXPECT_EQ(text, f.text);
    }
}

TEST(MipsAsm, LabelsAndPseudoInstructions) {
    tw::mips_asm a(BASE);
    // The constants differ in kind: one with both halves in use, one that is a sign-extended
    // 16-bit value and one with an empty low half. "data" is a label defined only later, so its
    // address has to be filled in afterwards.
    a.li(8, 0x12345678).li(9, 0xffff8000).li(10, 0x30000).la(11, "data");
    // The 0 is a placeholder for the offset, which is worked out from the label.
    a.label("loop").op(addiu(12, 12, 1)).branch(bne(12, 13, 0), "loop").op(nop());
    a.jal("end").op(nop());
    a.label("end").op(nop());
    a.label("data");
    // A branch to a label that was never defined must make finish() fail.
    EXPECT_FALSE(tw::mips_asm(BASE).branch(beq(0, 0, 0), "nowhere").finish());
    // Has to come before the words are used, since it fills in the label references.
    ASSERT_TRUE(a.finish());
    machine x;
    x.code(a.words);
    // The loop adds 1 to register 12 until it equals register 13, so it runs three times.
    x.m.r[13] = 3;
    // The address of "end" is the end of the range, so the run stops there well before its 100
    // steps.
    tarn_mips_run(&x.m, BASE, a.at("end"), 100, nullptr);
    EXPECT_EQ(x.m.r[8], 0x12345678u);
    EXPECT_EQ(x.m.r[9], 0xffff8000u);
    EXPECT_EQ(x.m.r[10], 0x30000u);
    EXPECT_EQ(x.m.r[11], a.at("data"));
    EXPECT_EQ(x.m.r[12], 3u);
    EXPECT_EQ(x.m.pc, a.at("end"));
    // "end" comes straight after the delay slot of the jal, so the link address and the jump
    // target are the same.
    EXPECT_EQ(x.m.r[31], a.at("end"));
}

}  // namespace
