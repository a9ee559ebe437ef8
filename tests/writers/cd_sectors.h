// Test kit: raw 2352-byte Mode 2 sectors (sync, BCD address, mode, subheader twice, user data and
// error codes) of Form 1 and Form 2. The error codes are computed here from their definition, not
// with the engine's tables: the EDC bit by bit, the P and Q parity by solving the two check
// equations of each Reed-Solomon codeword in GF(2^8), so tests compare two independent routes.
#pragma once
#include <cstdint>
#include <vector>

namespace cdw {

constexpr uint32_t sector_bytes = 2352;

// The Form 1 EDC (bytes 16..2071) and P and Q parity (address bytes taken as zero) in place.
void form1_codes(uint8_t *s);
// The Form 2 EDC over bytes 16..2347, in place.
void form2_edc(uint8_t *s);
// Sectors are framed as xaw::frame_sector does (sync, BCD address of lba + 150, mode 2, the
// subheader twice).
// A Form 1 data sector of pseudo-random user data with correct error codes.
std::vector<uint8_t> form1_sector(uint32_t lba, uint32_t seed, uint8_t submode = 0x08);
// A Form 2 data sector of pseudo-random user data with its EDC.
std::vector<uint8_t> form2_sector(uint32_t lba, uint32_t seed, uint8_t submode = 0x28);
// True when every P and Q codeword of a Form 1 sector checks (both syndromes zero).
bool form1_parity_checks(const uint8_t *s);

}  // namespace cdw
