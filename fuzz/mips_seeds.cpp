// Seeds for the interpreter fuzzer: small loops over the instruction groups, in both modes.
#include "writers/mips_asm.h"
#include "writers/seeds.h"

using namespace tw::mips;

static tw::bytes seed(int mode, const std::vector<uint32_t> &words) {
    tw::bytes b;
    tw::put8(b, uint32_t(mode));
    // Sixteen little-endian words make up the 64 register bytes the fuzzer expects, so the program
    // starts at byte 65.
    for (int i = 0; i < 16; i++) tw::put32le(b, uint32_t(i * 0x1111));
    for (uint32_t w : words) tw::put32le(b, w);
    return b;
}

int main(int argc, char **argv) {
    // Branch offsets count from the delay slot: the branch is word 6, so -7 leads from word 7 back
    // to word 0. The jal target is the address where the fuzzer loads the program.
    return tw::write_seeds(
        argc, argv,
        {seed(1, {addiu(8, 8, 1), lw(9, 0, 16), sw(9, 4, 17), mult(8, 9), mflo(10), div_(10, 8), bne(8, 0, -7), nop()}),
         seed(0, {mtc2(8, 0), mtc2(9, 1), cop2(RTPT), mfc2(10, 12), swc2(13, 0, 18), cop2(RTPS), beq(0, 0, -7), nop()}),
         seed(1, {lwl(8, 3, 16), lwr(8, 0, 16), swl(8, 7, 17), swr(8, 4, 17), cop2(MVMVA, true, false, 1, 3, 0),
                  cop2(NCLIP), cop2(AVSZ4), jal(0x80010000), nop()})});
}
