// The game's overlays ("DBI_" files) for tests, in their three forms, addressed by PAL address:
// a stage overlay (16-byte header, body loaded at 0x801e182c), a dancer overlay (loaded whole,
// header included, at 0x801da7e4) and a front-end overlay of BIN1 (16-byte header, body at
// 0x8009cca8). The image grows to hold whatever is poked.
#pragma once
#include <cstdint>
#include <vector>

#include "writers/bytes_out.h"

namespace tw {

enum class dbi_form { stage, dancer, bin1 };

constexpr uint32_t dbi_stage_base = 0x801e182c;   // the body's first byte
constexpr uint32_t dbi_dancer_base = 0x801da7e4;  // the header's first byte
constexpr uint32_t dbi_bin1_base = 0x8009cca8;    // the body's first byte

struct dbi {
    dbi_form form;
    bytes image;  // "DBI_", the rest of the header, the body

    explicit dbi(dbi_form f, uint32_t body_bytes = 0);
    // The console address of the body's first byte.
    uint32_t body_address() const;
    // The offset into image of a PAL console address.
    size_t offset(uint32_t address) const;
    void poke8(uint32_t address, uint32_t v);
    void poke16(uint32_t address, uint32_t v);
    void poke32(uint32_t address, uint32_t v);
    void code(uint32_t address, const std::vector<uint32_t> &words);
};

}  // namespace tw
