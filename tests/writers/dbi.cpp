/*
 * Builds an overlay image through console addresses: the wider pokes and code all come down to
 * poke8, which grows the image as needed, so values are little-endian at any alignment.
 */
#include "writers/dbi.h"

namespace tw {

dbi::dbi(dbi_form f, uint32_t body_bytes) : form(f) {
    put_text(image, "DBI_");
    put_zeros(image, 12 + body_bytes);
}

uint32_t dbi::body_address() const {
    switch (form) {
    case dbi_form::stage: return dbi_stage_base;
    case dbi_form::dancer: return dbi_dancer_base + 16;
    case dbi_form::bin1: return dbi_bin1_base;
    }
    return 0;
}

// The stage body's fifth byte, base + 4, is at offset 20. Addresses must not lie below the body,
// as the subtraction is unsigned.
size_t dbi::offset(uint32_t address) const { return size_t(address - body_address()) + 16; }

void dbi::poke8(uint32_t address, uint32_t v) {
    size_t at = offset(address);
    if (image.size() < at + 1) image.resize(at + 1);
    image[at] = uint8_t(v);
}

void dbi::poke16(uint32_t address, uint32_t v) {
    poke8(address, v);
    poke8(address + 1, v >> 8);
}

void dbi::poke32(uint32_t address, uint32_t v) {
    poke16(address, v);
    poke16(address + 2, v >> 16);
}

void dbi::code(uint32_t address, const std::vector<uint32_t> &words) {
    for (size_t i = 0; i < words.size(); i++) poke32(address + uint32_t(i) * 4, words[i]);
}

}  // namespace tw
