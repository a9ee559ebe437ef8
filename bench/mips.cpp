// Interpreter speed: a mixed loop (loads, stores, ALU, a taken branch and one RTPT a pass) run by
// the interpreter with the budget the extraction uses, beside the same loop compiled natively;
// then the time of synthetic extraction steps. Prints the median of several rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "emu/mips.h"
#include "extract/dancer.h"
#include "extract/floor.h"
#include "extract/lights.h"
#include "writers/mips_asm.h"
#include "writers/synth_routines.h"

using namespace tw::mips;

namespace {

// The two addresses lie 0xF0000 bytes apart, so the loop's stores cannot overwrite its own code.
constexpr uint32_t BASE = 0x80010000u, DATA = 0x80100000u;

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// a0 counts passes down, a2 is the data base, t0 the running value.
std::vector<uint32_t> loop_words(uint32_t *per_pass) {
    tw::mips_asm a(BASE);
    a.label("loop");
    // The mask turns the pass counter into a byte offset from 0 to 504 in steps of 8, one pair of
    // words. With a0 = 1000000 (0xF4240) it gives 0x40, word 16; only the first 128 data words are
    // touched.
    a.op(andi(12, 4, 0x1f8)).op(addu(5, 6, 12));
    a.op(lw(9, 0, 5)).op(addu(8, 8, 9)).op(sll(10, 8, 3)).op(xor_(8, 10, 8)).op(sw(8, 4, 5));
    a.op(lhu(11, 2, 5)).op(sltu(13, 11, 8)).op(addu(8, 8, 13));
    a.op(mtc2(8, 0)).op(mtc2(9, 2)).op(mtc2(11, 4)).op(cop2(RTPT)).op(mfc2(14, 14)).op(addu(8, 8, 14));
    a.op(addiu(4, 4, -1));
    // The srl sits in the branch's delay slot, so it runs on each pass, the last included.
    a.branch(bne(4, 0, 0), "loop").op(srl(15, 8, 7));
    a.op(jr(31)).op(nop());
    // The count below covers andi through srl, 2 + 5 + 3 + 6 + 1 + 2 = 19; jr and its nop run once
    // a run and are left out. It must change with the loop, since main derives its rates from it.
    a.finish();
    *per_pass = 19;
    return a.words;
}

// Host counterpart of loop_words: the same masked offset, word pair and running value, so a change
// to one loop belongs in the other too.
uint32_t native(uint32_t passes, uint32_t *mem) {
    uint32_t t0 = 0;
    int32_t sz[3] = {0, 0, 0};
    for (uint32_t a0 = passes; a0 != 0; a0--) {
        uint32_t *p = mem + ((a0 & 0x1f8) >> 2);
        uint32_t t1 = p[0];
        t0 += t1;
        t0 ^= t0 << 3;
        p[1] = t0;
        // The upper half of the little-endian word, which the loop reads with lhu at offset 2.
        uint32_t t3 = p[0] >> 16 & 0xffff;
        t0 += t3 < t0;
        uint32_t v[3] = {t0, t1, t3};
        uint32_t sxy = 0;
        for (int i = 0; i < 3; i++) {  // a projection with identity rotation and H 384
            int32_t x = int16_t(v[i]), y = int16_t(v[i] >> 16);
            int32_t z = 0;
            sz[0] = sz[1], sz[1] = sz[2], sz[2] = z;
            int64_t q = 0x1ffff;
            // With z at 0 the test 192 < 0 fails, so q keeps 0x1ffff and the division by z is not
            // reached.
            if ((384 >> 1) < z) q = ((int64_t(384) << 17) / z + 1) >> 1;
            // 16.16 fixed point: x = 1 gives 257 after the shift, and x = 400 gives 1055, clamped
            // to 1023.
            int64_t sx = std::clamp<int64_t>((0x01000000 + q * x) >> 16, -0x400, 0x3ff);
            int64_t sy = std::clamp<int64_t>((0x00800000 + q * y) >> 16, -0x400, 0x3ff);
            sxy = uint32_t(sx & 0xffff) | uint32_t(sy) << 16;
        }
        t0 += sxy;
        // The empty asm claims to read and change t0, so the compiler cannot fold or merge passes.
        asm volatile("" : "+r"(t0));
    }
    return t0;
}

// The median of five runs of an extraction step, in milliseconds.
template <typename F>
double step_ms(F body) {
    std::vector<double> t;
    for (int i = 0; i < 5; i++) {
        auto t0 = std::chrono::steady_clock::now();
        // A failed step ends the measurement at once and is printed as -1.00 ms.
        if (!body()) return -1;
        t.push_back(seconds(t0) * 1000);
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

void extraction_steps() {
    // The largest floor the grid holds, drawn twice: 2048 quads, 8192 captured corners.
    tw::routines_image floor = tw::build_floor(tw::floor_grid(32, 32, -512, -512, 32));
    static tarn_floor_grid grid;
    char error[96];
    printf("extract_floor_32x32: %.2f ms\n", step_ms([&] {
               return tarn_extract_floor(floor.exe.image.data(), floor.exe.image.size(), floor.overlay.image.data(),
                                         floor.overlay.image.size(), 3, &grid, error, sizeof error) == 1;
           }));
    tw::light_routines l;
    l.alt.bk[0] = 1;
    tw::routines_image lights = tw::build_lights(l);
    tarn_stage_lights normal, alt;
    printf("extract_stage_lights: %.2f ms\n", step_ms([&] {
               return tarn_extract_stage_lights(lights.exe.image.data(), lights.exe.image.size(), lights.overlay.image.data(),
                                                lights.overlay.image.size(), l.stage, &normal, &alt) == 1;
           }));
    // A command routine that walks a 64-entry table before it stores one hand link.
    tw::mips_asm a(tw::dancer_command_at);
    // The pointer advances in the delay slot, so after 64 passes a0 is 256 bytes past its entry
    // value, and the store below lands 256 + 0xfc = 508 bytes past it.
    a.li(8, 64).label("walk").op(lw(9, 0, 4)).op(addiu(8, 8, -1)).branch(bne(8, 0, 0), "walk").op(addiu(4, 4, 4));
    a.li(9, 0x80100014 + 256 * 5).op(sw(9, 0x14 + 0xe8, 4)).op(jr(31)).op(nop());
    a.finish();
    tw::dancer_routines d;
    d.command = a.words;
    tw::dancer_image dancer = tw::build_dancer(d);
    tarn_hand_swap hands[32];
    printf("extract_hands_138_runs: %.2f ms\n", step_ms([&] {
               return tarn_extract_hands(dancer.exe.image.data(), dancer.exe.image.size(), dancer.tex.data(),
                                         dancer.tex.size(), d.id, hands, 32) > 0;
           }));
}

}  // namespace

int main() {
    uint32_t per_pass = 0;
    std::vector<uint32_t> words = loop_words(&per_pass);
    // A run takes 19 x 1000000 + 2 instructions, just inside the 20000000 budget given to
    // tarn_mips_run; more passes or a longer loop need a larger one.
    const uint32_t passes = 1000000;
    std::vector<double> interp, host;
    // Volatile, so the results count as used and the native loop cannot be dropped.
    volatile uint32_t sink = 0;
    for (int round = 0; round < 5; round++) {
        tarn_mips m;
        tarn_mips_init(&m, TARN_MIPS_GTE);
        // 0x1000 is 1.0 in the GTE's 4.12 format; these three control words hold the rotation's
        // diagonal in their low halves.
        m.gc[0] = 0x1000, m.gc[2] = 0x1000, m.gc[4] = 0x1000;
        tarn_mips_load(&m, BASE, words.data(), words.size() * 4);
        for (uint32_t i = 0; i < 1024; i++) tarn_mips_w(&m, DATA + i * 4, i * 2654435761u, 4);
        // The return address is a marker outside the loaded code; finding it in pc afterwards
        // shows that the loop reached its jr.
        m.r[4] = passes, m.r[6] = DATA, m.r[31] = 0xdeadbeec, m.pc = BASE;
        int ok = 0;
        auto t0 = std::chrono::steady_clock::now();
        tarn_mips_run(&m, BASE, BASE + uint32_t(words.size()) * 4, 20000000, &ok);
        interp.push_back(seconds(t0));
        if (!ok || m.pc != 0xdeadbeec) {
            fprintf(stderr, "mips: the loop did not return (%s)\n", m.error);
            return 1;
        }
        sink = sink + m.r[8];
        tarn_mips_free(&m);

        // Refilled each round with the interpreter's starting values, because the loop overwrites
        // part of them.
        std::vector<uint32_t> mem(1024);
        for (uint32_t i = 0; i < 1024; i++) mem[i] = i * 2654435761u;
        t0 = std::chrono::steady_clock::now();
        sink = sink + native(passes, mem.data());
        host.push_back(seconds(t0));
    }
    std::sort(interp.begin(), interp.end());
    std::sort(host.begin(), host.end());
    double instructions = double(passes) * per_pass;
    printf("mips_interpreted: %.1f Minstr/s\n", instructions / interp[2] / 1e6);
    // Counts the interpreted loop's instructions, not the host's, so the two rates compare
    // directly.
    printf("mips_native_equivalent: %.1f Minstr/s\n", instructions / host[2] / 1e6);
    // Scales the median to a full budget: 0.19 s for 19 million instructions becomes 0.2 s.
    printf("mips_budget_20M: %.3f s\n", interp[2] * 20000000.0 / instructions);
    extraction_steps();
    return 0;
}
