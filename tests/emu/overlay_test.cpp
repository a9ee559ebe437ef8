// The overlay runner: loads, budgets, served and interpreted calls into the executable, the
// primitive set-up emulation and the primitive walk, on synthetic overlays.
#include "emu/overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/edition.h"
#include "writers/dbi.h"
#include "writers/mips_asm.h"
#include "writers/psx_exe.h"

using namespace tw::mips;

namespace {

constexpr uint32_t OVL = tw::dbi_stage_base;
constexpr uint32_t PRIM = 0x80150000u;
constexpr uint32_t EXE_ROUTINE = 0x80020000u;

// Holds one machine with a synthetic executable and overlay loaded, plus the run configuration.
// Tests adjust cfg after construction, because call passes it afresh to each run.
struct runner {
    tarn_mips m;
    tarn_ovl_cfg cfg{};
    uint32_t length = 0;
    // The interpreted window runs from OVL up to OVL + length, with length filled in by the load.
    // The load is checked with EXPECT because gtest's ASSERT macros return from the function,
    // which a constructor cannot do.
    runner(const std::vector<uint32_t> &overlay_code, const std::vector<uint32_t> &exe_code = {}) {
        tarn_mips_init(&m, TARN_MIPS_CAPTURE);
        tw::psx_exe exe(0x20000);
        if (!exe_code.empty()) exe.code(EXE_ROUTINE, exe_code);
        tw::dbi ovl(tw::dbi_form::stage);
        ovl.code(OVL, overlay_code);
        EXPECT_EQ(tarn_ovl_load(&m, exe.image.data(), exe.image.size(), ovl.image.data(), ovl.image.size(), OVL, &length), 1);
        cfg.lo = OVL;
        cfg.hi = OVL + length;
        cfg.budget = 1000;
    }
    ~runner() { tarn_mips_free(&m); }
    // Enters at the overlay's first word with a0 in register 4. Null means the routine returned;
    // otherwise the result is the reason it stopped.
    const char *call(uint32_t a0 = 0) { return tarn_ovl_call(&m, &cfg, OVL, a0); }
};

// Turns the null of a normal return into a printable word, since building a std::string from null
// is undefined.
std::string text(const char *s) { return s ? s : "(returned)"; }

TEST(OverlayRunner, RefusesShortOrUnmarkedFiles) {
    tw::psx_exe exe(0x1000);
    exe.poke8(0x80010000, 0x5a);
    tw::dbi ovl(tw::dbi_form::stage, 16);
    ovl.poke8(OVL, 0xa5);
    tw::bytes unmarked = ovl.image;
    unmarked[3] = 'X';
    struct {
        const char *name;
        size_t exe_len, ovl_len;
        const uint8_t *ovl;
    } cases[] = {
        {"executable below 2048 bytes", 2047, ovl.image.size(), ovl.image.data()},
        {"overlay below 16 bytes", exe.image.size(), 15, ovl.image.data()},
        {"overlay not marked", exe.image.size(), unmarked.size(), unmarked.data()},
        {"no overlay", exe.image.size(), 0, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        tarn_mips m;
        tarn_mips_init(&m, TARN_MIPS_CAPTURE);
        // 77 is a sentinel: a refused load must leave the caller's length alone, just as it leaves
        // both marker bytes out of memory.
        uint32_t length = 77;
        EXPECT_EQ(tarn_ovl_load(&m, exe.image.data(), c.exe_len, c.ovl, c.ovl_len, OVL, &length), 0);
        EXPECT_EQ(length, 77u);
        EXPECT_EQ(tarn_mips_rb(&m, 0x80010000), 0);
        EXPECT_EQ(tarn_mips_rb(&m, OVL), 0);
        tarn_mips_free(&m);
    }
    // The same two images at their full lengths load, which shows that the refusals above come
    // from the altered arguments.
    tarn_mips m;
    tarn_mips_init(&m, TARN_MIPS_CAPTURE);
    uint32_t length = 0;
    EXPECT_EQ(tarn_ovl_load(&m, exe.image.data(), exe.image.size(), ovl.image.data(), ovl.image.size(), OVL, &length), 1);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(tarn_mips_rb(&m, 0x80010000), 0x5a);
    EXPECT_EQ(tarn_mips_rb(&m, OVL), 0xa5);
    tarn_mips_free(&m);
}

TEST(OverlayRunner, BudgetCountsStepsExactly) {
    {
        // A jump and its delay slot count as one step, so budget 1 is enough. With budget 0 the
        // step still runs first, which is why the message already shows the return marker as the
        // pc.
        runner r({jr(31), nop()});
        r.cfg.budget = 1;
        EXPECT_EQ(text(r.call(9)), "(returned)");
        EXPECT_EQ(r.m.r[4], 9u);
        EXPECT_EQ(r.m.r[29], 0x801ffc00u);
        r.cfg.budget = 0;
        EXPECT_EQ(text(r.call()), "instruction budget exceeded (entry 0x801e182c, pc 0xdeadbeec)");
    }
    // Five straight instructions and the return: six steps.
    std::vector<uint32_t> six = {addiu(8, 8, 1), addiu(8, 8, 1), addiu(8, 8, 1), addiu(8, 8, 1), addiu(8, 8, 1), jr(31), nop()};
    // With budget 5 the sixth step does reach the return marker, but the call still fails: the
    // count is tested before the arrival is accepted.
    for (uint32_t budget : {6u, 5u}) {
        runner r(six);
        r.cfg.budget = budget;
        const char *why = r.call();
        if (budget == 6) EXPECT_EQ(why, nullptr);
        else EXPECT_EQ(text(why), "instruction budget exceeded (entry 0x801e182c, pc 0xdeadbeec)");
    }
    // Branch offsets count from the delay slot, so -1 gives 0x801e1830 - 4 = 0x801e182c, the
    // branch itself. The loop never ends and only the budget stops it.
    runner r({beq(0, 0, -1), nop()});
    r.cfg.budget = 10;
    EXPECT_EQ(text(r.call()), "instruction budget exceeded (entry 0x801e182c, pc 0x801e182c)");
    EXPECT_EQ(tarn_ovl_call(&r.m, &r.cfg, TARN_OVL_RETURN, 0), nullptr);  // the marker as entry
}

// Record shared by the callbacks below through cfg.user. A nonzero redirect makes on_enter send
// calls to 0x80030000 there.
struct seen {
    std::vector<std::pair<uint32_t, uint8_t>> polys;
    std::vector<uint32_t> host_pcs;
    int enters = 0;
    uint32_t redirect = 0;
};

void on_poly(void *user, uint32_t prim, uint8_t code) { static_cast<seen *>(user)->polys.push_back({prim, code}); }
// The result becomes the routine's v0. Flipping the low bit of the pc makes it nonzero and
// different for each routine, so a test can tell which call produced it.
uint32_t on_host(void *user, uint32_t pc) {
    static_cast<seen *>(user)->host_pcs.push_back(pc);
    return pc ^ 1;
}
// Runs before a call into the executable is served, so changing the pc here decides where that
// call goes.
void on_enter(void *user, tarn_mips *m) {
    auto *s = static_cast<seen *>(user);
    s->enters++;
    if (s->redirect && m->pc == 0x80030000u) m->pc = s->redirect;
}

TEST(OverlayRunner, SetupCallsWriteOnlyTheTagLengthAndCode) {
    tw::mips_asm a(OVL);
    // Each jal overwrites register 31, so the return address is kept in register 20 for the final
    // jr. The 0x1234 in v0 must survive both set-up calls.
    a.op(addu(20, 31, 0)).li(2, 0x1234).li(4, PRIM).op(jal(0x8004fc60)).op(nop());
    a.li(4, PRIM + 40).op(jal(0x8004fd00)).op(nop()).op(jr(20)).op(nop());
    a.finish();
    runner r(a.words);
    // The fill exposes stray writes: only byte 3 (length) and byte 7 (code) of each primitive may
    // change. The first primitive covers 4 + 9 * 4 = 40 bytes, so the second starts at PRIM + 40.
    for (uint32_t i = 0; i < 64; i++) tarn_mips_wb(&r.m, PRIM + i, 0xaa);
    seen s;
    r.cfg.poly = on_poly, r.cfg.host = on_host, r.cfg.user = &s;
    ASSERT_EQ(text(r.call()), "(returned)");
    EXPECT_EQ(r.m.r[2], 0x1234u);
    EXPECT_TRUE(s.host_pcs.empty());
    ASSERT_EQ(s.polys.size(), 2u);
    EXPECT_EQ(s.polys[0], std::make_pair(PRIM, uint8_t(0x2c)));
    EXPECT_EQ(s.polys[1], std::make_pair(PRIM + 40, uint8_t(0x40)));
    for (uint32_t i = 0; i < 40; i++) {
        uint8_t want = i == 3 ? 9 : i == 7 ? 0x2c : 0xaa;
        EXPECT_EQ(tarn_mips_rb(&r.m, PRIM + i), want) << i;
    }
    EXPECT_EQ(tarn_mips_rb(&r.m, PRIM + 43), 3);
    EXPECT_EQ(tarn_mips_rb(&r.m, PRIM + 47), 0x40);
    EXPECT_EQ(tarn_mips_rb(&r.m, PRIM + 48), 0xaa);
}

TEST(OverlayRunner, SetupAddressesFollowTheEdition) {
    // A test map moving the set-up routines of the NTSC-U edition by 8 bytes.
    static const tarn_addr_range shift[] = {{0x8004f000, 0x80050000, 0x8004f008}};
    ASSERT_EQ(tarn_region_set_table(TARN_REGION_NTSC, TARN_MAP_EXE, shift, 1), 1);
    tarn_region_set(TARN_REGION_NTSC);
    tw::mips_asm a(OVL);
    // Under the map 0x8004fc60 becomes 0x8004fc68, so this call is emulated. The unshifted address
    // called next is an ordinary routine and goes to the host callback.
    a.op(addu(20, 31, 0)).li(4, PRIM).op(jal(0x8004fc68)).op(nop());
    a.li(4, PRIM + 64).op(jal(0x8004fc60)).op(nop()).op(jr(20)).op(nop());
    a.finish();
    runner r(a.words);
    seen s;
    r.cfg.host = on_host, r.cfg.user = &s;
    ASSERT_EQ(text(r.call()), "(returned)");
    EXPECT_EQ(tarn_mips_rb(&r.m, PRIM + 7), 0x2c);
    EXPECT_EQ(tarn_mips_rb(&r.m, PRIM + 64 + 7), 0);
    EXPECT_EQ(s.host_pcs, std::vector<uint32_t>{0x8004fc60});
    // The region is global state, so it is put back for the tests that follow.
    tarn_region_set(TARN_REGION_PAL);
}

TEST(OverlayRunner, CallsIntoTheExecutable) {
    tw::mips_asm a(OVL);
    a.op(addu(20, 31, 0)).op(jal(EXE_ROUTINE)).op(nop()).op(addu(16, 2, 0)).op(jal(0x80030000)).op(nop());
    a.op(addu(17, 2, 0)).op(jr(20)).op(nop());
    // The last addiu sits in the delay slot of jr and still executes, so the routine returns 6 in
    // v0.
    a.label("alt").op(addiu(3, 0, 5)).op(jr(31)).op(addiu(2, 0, 6));
    a.finish();
    {
        runner r(a.words);  // no callback: v0 = 0
        r.m.r[2] = 99;
        ASSERT_EQ(text(r.call()), "(returned)");
        EXPECT_EQ(r.m.r[16], 0u);
        EXPECT_EQ(r.m.r[17], 0u);
    }
    {
        runner r(a.words);
        seen s;
        // The redirected call is interpreted in the overlay and returns to its original caller, so
        // the host sees only the first call while the hook counts both.
        s.redirect = a.at("alt");
        r.cfg.host = on_host, r.cfg.enter = on_enter, r.cfg.user = &s;
        ASSERT_EQ(text(r.call()), "(returned)");
        EXPECT_EQ(r.m.r[16], EXE_ROUTINE ^ 1);
        EXPECT_EQ(s.host_pcs, std::vector<uint32_t>{EXE_ROUTINE});
        EXPECT_EQ(s.enters, 2);
        EXPECT_EQ(r.m.r[3], 5u);  // the hook sent the second call into the overlay
        EXPECT_EQ(r.m.r[17], 6u);
    }
    // A listed range is interpreted and its steps count against the budget.
    std::vector<uint32_t> exe_code = {addiu(2, 0, 77), addiu(2, 2, 1), jr(31), nop()};
    uint32_t range[2] = {EXE_ROUTINE, EXE_ROUTINE + 16};
    // The whole run takes nine steps, six in the overlay and three in the listed routine, so 10 is
    // enough. With 4, the two overlay steps and two additions use it up, and the routine's return
    // is one too many.
    for (uint32_t budget : {10u, 4u}) {
        runner r(a.words, exe_code);
        seen s;
        r.cfg.host = on_host, r.cfg.user = &s, r.cfg.ranges = range, r.cfg.range_count = 1, r.cfg.budget = budget;
        const char *why = r.call();
        if (budget == 10) {
            ASSERT_EQ(why, nullptr);
            EXPECT_EQ(r.m.r[16], 78u);
            EXPECT_EQ(s.host_pcs, std::vector<uint32_t>{0x80030000});
        } else {
            EXPECT_EQ(text(why), "instruction budget exceeded");
        }
    }
}

TEST(OverlayRunner, StopsWhenThePcLeaves) {
    // The last target lies 16 bytes below the starting stack pointer 0x801ffc00: being in RAM does
    // not make an address executable.
    struct {
        uint32_t target;
        const char *text;
    } cases[] = {
        {0x80300000, "pc left overlay: 0x80300000"},
        {0, "pc left overlay: 0x00000000"},
        {0x801ffbf0, "pc left overlay: 0x801ffbf0"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        tw::mips_asm a(OVL);
        a.li(8, c.target).op(jr(8)).op(nop());
        a.finish();
        runner r(a.words);
        EXPECT_EQ(text(r.call()), c.text);
    }
    // The top six bits of 0x40000000 are 0x10, the opcode reported. The instruction before it has
    // already taken effect.
    runner r({addiu(8, 0, 1), 0x40000000});
    EXPECT_EQ(text(r.call()), "op 0x10 @ 0x801e1830 word 0x40000000");
    EXPECT_EQ(r.m.r[8], 1u);
}

TEST(OverlayRunner, WalksPrimitivesUntilOneDoesNotFit) {
    tarn_mips m;
    tarn_mips_init(&m, TARN_MIPS_CAPTURE);
    // The length byte counts words after the tag, so a primitive takes 4 * (len + 1) bytes:
    // lengths 4, 9 and 3 give 20, 40 and 16, hence the offsets 20, 60 and 76.
    auto prim = [&](uint32_t at, uint8_t len, uint8_t code) {
        tarn_mips_wb(&m, at + 3, len);
        tarn_mips_wb(&m, at + 7, code);
    };
    prim(PRIM, 4, 0x20);
    prim(PRIM + 20, 9, 0x2e);
    prim(PRIM + 60, 3, 0x62);
    prim(PRIM + 76, 8, 0x2c);  // a textured quad needs 9 words
    tarn_ovl_prim out[8];
    ASSERT_EQ(tarn_ovl_prims(&m, PRIM, out, 8), 3);
    EXPECT_EQ(uint32_t(out[1].address), PRIM + 20);
    EXPECT_EQ(out[1].code, 0x2e);
    EXPECT_EQ(out[1].size, 40);
    EXPECT_EQ(out[2].size, 16);
    // A full output array also ends the walk, with the count capped at its capacity.
    EXPECT_EQ(tarn_ovl_prims(&m, PRIM, out, 2), 2);
    // Code 0x44 has no known size, so the walk ends there even though the length byte is
    // unchanged.
    prim(PRIM + 60, 3, 0x44);
    EXPECT_EQ(tarn_ovl_prims(&m, PRIM, out, 8), 2);
    tarn_mips_free(&m);
    // Sizes are in bytes and include the tag word; 0 marks a code the walk does not accept. The
    // rows sit at the edges of the code groups.
    struct {
        uint8_t code;
        int size;
    } sizes[] = {{0x1f, 0}, {0x20, 20}, {0x27, 32}, {0x2b, 24}, {0x2f, 40}, {0x33, 28}, {0x37, 40}, {0x3b, 36},
                 {0x3f, 52}, {0x43, 16}, {0x44, 0}, {0x5f, 0}, {0x60, 16}, {0x67, 20}, {0x68, 0}};
    for (auto &s : sizes) EXPECT_EQ(tarn_ovl_prim_size(s.code), s.size) << int(s.code);
}

}  // namespace
