/*
 * Appends integers, text and byte runs to a buffer, or changes bytes already in it. The 32-bit
 * forms are built from two 16-bit ones, which alone decide the byte order: 0x12345678 goes out as
 * 78 56 34 12 little-endian. Puts grow the buffer; the set functions and flip never do, and throw
 * when a position lies outside it.
 */
#include "writers/bytes_out.h"

namespace tw {

void put8(bytes &b, uint32_t v) { b.push_back((uint8_t)v); }
void put16le(bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void put32le(bytes &b, uint32_t v) {
    put16le(b, v & 0xFFFF);
    put16le(b, v >> 16);
}
void put16be(bytes &b, uint32_t v) {
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}
void put32be(bytes &b, uint32_t v) {
    put16be(b, v >> 16);
    put16be(b, v & 0xFFFF);
}
void put_text(bytes &b, const std::string &s) {
    for (char c : s) b.push_back((uint8_t)c);
}
void put_bytes(bytes &b, const bytes &more) {
    size_t at = b.size();
    b.resize(at + more.size());
    for (size_t i = 0; i < more.size(); i++) b[at + i] = more[i];
}
void put_zeros(bytes &b, size_t n) { b.resize(b.size() + n, 0); }
void set16le(bytes &b, size_t at, uint32_t v) {
    b.at(at) = (uint8_t)v;
    b.at(at + 1) = (uint8_t)(v >> 8);
}
void set32le(bytes &b, size_t at, uint32_t v) {
    set16le(b, at, v & 0xFFFF);
    set16le(b, at + 2, v >> 16);
}
// The same mask applied twice restores the byte.
void flip(bytes &b, size_t at, uint8_t mask) { b.at(at) ^= mask; }

}  // namespace tw
