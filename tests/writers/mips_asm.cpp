/*
 * Assembles MIPS words into a vector and patches label references afterwards. A branch, jump or
 * address load emits its word with an empty field and records the word's index, the label and the
 * kind of patch. finish() looks the labels up and fills those fields in, so to_bytes() belongs
 * after a finish() that returned true.
 */
#include "writers/mips_asm.h"

namespace tw {

mips_asm &mips_asm::label(const std::string &name) {
    labels[name] = here();
    return *this;
}

mips_asm &mips_asm::branch(uint32_t word, const std::string &name) {
    fixes.push_back({words.size(), name, 0});
    return op(word & 0xffff0000u);
}

mips_asm &mips_asm::j(const std::string &name) {
    fixes.push_back({words.size(), name, 1});
    return op(2u << 26);
}

mips_asm &mips_asm::jal(const std::string &name) {
    fixes.push_back({words.size(), name, 1});
    return op(3u << 26);
}

mips_asm &mips_asm::li(int rt, uint32_t value) {
    if (value <= 0xffff) return op(mips::ori(rt, 0, value));
    // addiu sign-extends its immediate, so values from 0xffff8000 up fit one instruction:
    // 0xfffffffe becomes addiu rt, 0, -2.
    if (value >= 0xffff8000u) return op(mips::addiu(rt, 0, int(int16_t(value & 0xffff))));
    op(mips::lui(rt, value >> 16));
    if (value & 0xffff) op(mips::ori(rt, rt, value & 0xffff));
    return *this;
}

mips_asm &mips_asm::la(int rt, const std::string &name) {
    fixes.push_back({words.size(), name, 2});
    op(mips::lui(rt, 0));
    return op(mips::ori(rt, rt, 0));
}

bool mips_asm::finish() {
    for (const fix &f : fixes) {
        auto it = labels.find(f.name);
        if (it == labels.end()) return false;
        uint32_t target = it->second, pc = base + uint32_t(f.index) * 4;
        uint32_t &w = words[f.index];
        if (f.kind == 0) {
            // Offsets count words from the delay slot: a branch at 0x100 to 0x110 stores (0x110 -
            // 0x104) >> 2 = 3.
            w = (w & 0xffff0000u) | (((target - (pc + 4)) >> 2) & 0xffff);
        } else if (f.kind == 1) {
            w = (w & 0xfc000000u) | ((target >> 2) & 0x3ffffff);
        } else {
            w = (w & 0xffff0000u) | (target >> 16);
            words[f.index + 1] = (words[f.index + 1] & 0xffff0000u) | (target & 0xffff);
        }
    }
    fixes.clear();
    return true;
}

bytes mips_asm::to_bytes() const {
    bytes b;
    for (uint32_t w : words) put32le(b, w);
    return b;
}

}  // namespace tw
