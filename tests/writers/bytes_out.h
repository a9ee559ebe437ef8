// A growing byte buffer with little- and big-endian puts, shared by the writers of the test kit.
// The puts live in the source file: inlined vector inserts trip a false stringop warning of g++ 12.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tw {

using bytes = std::vector<uint8_t>;

void put8(bytes &b, uint32_t v);
void put16le(bytes &b, uint32_t v);
void put32le(bytes &b, uint32_t v);
void put16be(bytes &b, uint32_t v);
void put32be(bytes &b, uint32_t v);
void put_text(bytes &b, const std::string &s);
void put_bytes(bytes &b, const bytes &more);
void put_zeros(bytes &b, size_t n);
void set16le(bytes &b, size_t at, uint32_t v);
void set32le(bytes &b, size_t at, uint32_t v);
// XORs one byte in place (tests damage inputs with it).
void flip(bytes &b, size_t at, uint8_t mask);

}  // namespace tw
