/*
 * Builds CD-ROM XA mode 2 sectors of repeatable pseudo-random data with their check codes.
 * data_sector frames the sector, fills the user bytes and then calls the code function of its
 * form, since the codes cover what was written before. Form 1 gets an EDC and P and Q parity, form
 * 2 an EDC only.
 */
#include "writers/cd_sectors.h"

#include "writers/xa.h"

#include <cstring>

namespace cdw {

namespace {

// A bitwise CRC, lowest bit first, starting from 0 with no final inversion.
uint32_t edc_bits(const uint8_t *p, size_t n) {
    uint32_t c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0);
    }
    return c;
}

uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        // Doubling that overflows the byte is reduced with 0x1D, so 0x80 times 2 is 0x1D.
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

uint8_t gf_pow2(int e) {
    uint8_t r = 1;
    for (int i = 0; i < e; i++) r = gf_mul(r, 2);
    return r;
}

uint8_t gf_inv(uint8_t a) {
    for (int x = 1; x < 256; x++)
        if (gf_mul(a, uint8_t(x)) == 1) return uint8_t(x);
    return 0;
}

// The positions (from byte 12) of codeword `i`: P columns have 26 bytes at a stride of 86; Q
// diagonals 45 bytes, 43 stepping by 88 through the 2236 bytes of data and P, then two Q bytes.
void positions(bool q, int i, int *pos, int *n) {
    if (!q) {
        *n = 26;
        for (int k = 0; k < 26; k++) pos[k] = i + 86 * k;
        return;
    }
    *n = 45;
    // Codeword 3 starts at 86 + 1 = 87 and goes on to 175, 263 and so on, wrapping at 2236.
    int at = (i >> 1) * 86 + (i & 1);
    for (int k = 0; k < 43; k++) {
        pos[k] = at;
        at = (at + 88) % 2236;
    }
    pos[43] = 2236 + i;
    pos[44] = 2236 + 52 + i;
}

// Parity bytes p0, p1 (positions n-2, n-1) such that sum(v) = 0 and sum(v_k * 2^(n-1-k)) = 0.
void solve(uint8_t *d, bool q, int i) {
    int pos[45], n;
    positions(q, i, pos, &n);
    uint8_t a = 0, b = 0;
    for (int k = 0; k < n - 2; k++) {
        a ^= d[pos[k]];
        // The weights fall to 2 for p0 and 1 for p1, so the two sums require p0 ^ p1 = a and 2 *
        // p0 ^ p1 = b.
        b ^= gf_mul(d[pos[k]], gf_pow2(n - 1 - k));
    }
    // p0 * (x + 1) = a + b, in GF(2^8) where adding is XOR: x + 1 is the element 3.
    uint8_t p0 = gf_mul(a ^ b, gf_inv(3));
    d[pos[n - 2]] = p0;
    d[pos[n - 1]] = a ^ p0;
}

bool checks(const uint8_t *d, bool q, int i) {
    int pos[45], n;
    positions(q, i, pos, &n);
    uint8_t a = 0, b = 0;
    for (int k = 0; k < n; k++) {
        a ^= d[pos[k]];
        b ^= gf_mul(d[pos[k]], gf_pow2(n - 1 - k));
    }
    return a == 0 && b == 0;
}

// Advances the caller's state and answers its top byte.
uint32_t next(uint32_t &x) { return (x = x * 1664525u + 1013904223u) >> 24; }

std::vector<uint8_t> data_sector(uint32_t lba, uint32_t seed, uint8_t submode, size_t user_bytes, void (*codes)(uint8_t *)) {
    std::vector<uint8_t> s(sector_bytes, 0);
    xaw::frame_sector(s.data(), lba, 1, 0, submode, 0);
    for (size_t i = 0; i < user_bytes; i++) s[24 + i] = uint8_t(next(seed));
    codes(s.data());
    return s;
}

}  // namespace

void form1_codes(uint8_t *s) {
    // Covers the 8 subheader bytes and 2048 data bytes, ending where the EDC itself is stored.
    uint32_t e = edc_bits(s + 16, 2056);
    for (int i = 0; i < 4; i++) s[2072 + i] = uint8_t(e >> (8 * i));
    uint8_t d[2340];
    std::memcpy(d, s + 12, 2340);
    // Parity is computed as if the four header bytes were zero. Only the copy is cleared, so the
    // sector keeps its address.
    std::memset(d, 0, 4);
    // P must be complete before Q, whose diagonals run through the P bytes too; the EDC must
    // already be in place for both.
    for (int i = 0; i < 86; i++) solve(d, false, i);
    for (int i = 0; i < 52; i++) solve(d, true, i);
    // Copies back 172 P bytes and 104 Q bytes.
    std::memcpy(s + 2076, d + 2064, 276);
}

void form2_edc(uint8_t *s) {
    // The 8 subheader bytes plus 2324 data bytes.
    uint32_t e = edc_bits(s + 16, 2332);
    for (int i = 0; i < 4; i++) s[2348 + i] = uint8_t(e >> (8 * i));
}

std::vector<uint8_t> form1_sector(uint32_t lba, uint32_t seed, uint8_t submode) {
    return data_sector(lba, seed, submode, 2048, form1_codes);
}

std::vector<uint8_t> form2_sector(uint32_t lba, uint32_t seed, uint8_t submode) {
    return data_sector(lba, seed, submode, 2324, form2_edc);
}

// Tests the parity alone, with the header zeroed as in form1_codes; the EDC is not recomputed.
bool form1_parity_checks(const uint8_t *s) {
    uint8_t d[2340];
    std::memcpy(d, s + 12, 2340);
    std::memset(d, 0, 4);
    for (int i = 0; i < 86; i++)
        if (!checks(d, false, i)) return false;
    for (int i = 0; i < 52; i++)
        if (!checks(d, true, i)) return false;
    return true;
}

}  // namespace cdw
