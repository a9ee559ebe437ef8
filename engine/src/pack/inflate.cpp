// Raw DEFLATE and zlib decoding straight into the caller's buffer: no window of its own, no
// allocation. Back-references are copied within the output written so far, so a distance is valid
// only when it does not reach before the buffer's start. Codes decode through a 1024-entry table
// indexed by the next 10 bits; the rare longer codes fall back to a bit-by-bit canonical walk.
#include "pack/inflate.h"

#include "pack/crc32.h"
#include "pack/deflate_tables.h"

#include <cstring>

namespace {

constexpr int fast_bits = 10;

// A canonical Huffman code: count[l] codes of length l, symbols in code order, and the fast table
// whose entry is (length << 9) | symbol, or 0 when the code is longer than 10 bits or unused.
struct huff {
    uint16_t fast[1 << fast_bits];
    uint16_t count[16];
    uint16_t sym[288];
};

using namespace deflate_tables;

// What an incomplete code may be: the code-length code must be complete; the literal/length code
// may be a lone code; the distance code may be a lone code or empty (a block of literals only).
enum code_kind { code_lengths, code_literals, code_distances };

int build(huff *h, const uint8_t *lengths, int n, code_kind kind) {
    std::memset(h->count, 0, sizeof h->count);
    for (int i = 0; i < n; i++) h->count[lengths[i]]++;
    int used = n - h->count[0];
    int left = 1;
    for (int l = 1; l < 16; l++) {
        left = (left << 1) - h->count[l];
        if (left < 0) return 0;
    }
    if (left > 0) {
        if (kind == code_lengths) return 0;
        if (used > 1) return 0;
        if (used == 0 && kind == code_literals) return 0;
    }
    uint16_t offs[16];
    offs[1] = 0;
    for (int l = 1; l < 15; l++) offs[l + 1] = uint16_t(offs[l] + h->count[l]);
    for (int i = 0; i < n; i++)
        if (lengths[i]) h->sym[offs[lengths[i]]++] = uint16_t(i);
    std::memset(h->fast, 0, sizeof h->fast);
    uint32_t code = 0;
    int k = 0;
    for (int l = 1; l <= fast_bits; l++) {
        for (int c = 0; c < h->count[l]; c++, k++, code++) {
            uint32_t rev = 0;
            for (int b = 0; b < l; b++) rev |= ((code >> b) & 1) << (l - 1 - b);
            for (uint32_t i = rev; i < (1u << fast_bits); i += 1u << l) h->fast[i] = uint16_t(l << 9 | h->sym[k]);
        }
        code <<= 1;
    }
    return 1;
}

struct fixed_codes {
    huff lit, dist;
};

const fixed_codes &fixed() {
    static const fixed_codes *codes = [] {
        static fixed_codes f;
        uint8_t l[288];
        for (int i = 0; i < 288; i++) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        build(&f.lit, l, 288, code_literals);
        // 32 five-bit codes, of which 30 and 31 are refused when they occur.
        uint8_t d[32];
        std::memset(d, 5, sizeof d);
        build(&f.dist, d, 32, code_distances);
        return &f;
    }();
    return *codes;
}

struct bits {
    const uint8_t *src;
    size_t len, pos;
    uint64_t buf;
    unsigned cnt;

    // Tops the buffer up to at least 56 bits while input remains, whole bytes at a time.
    void refill() {
        if (cnt > 56) return;
        if (len - pos >= 8) {
            uint64_t w;
            std::memcpy(&w, src + pos, 8);
            buf |= w << cnt;
            pos += (63 - cnt) >> 3;
            cnt |= 56;
            return;
        }
        while (cnt <= 56 && pos < len) {
            buf |= uint64_t(src[pos++]) << cnt;
            cnt += 8;
        }
    }
    // The next n bits (n <= 32), or -1 when the input holds fewer.
    int64_t take(unsigned n) {
        if (cnt < n) {
            refill();
            if (cnt < n) return -1;
        }
        uint64_t v = buf & ((uint64_t(1) << n) - 1);
        buf >>= n;
        cnt -= n;
        return int64_t(v);
    }
};

// The next symbol of code h, or -1 on damage or running out of input.
inline int decode(bits &b, const huff &h) {
    if (b.cnt < 15) b.refill();
    uint32_t e = h.fast[b.buf & ((1u << fast_bits) - 1)];
    if (e) {
        unsigned l = e >> 9;
        if (l > b.cnt) return -1;
        b.buf >>= l;
        b.cnt -= l;
        return int(e & 511);
    }
    int code = 0, first = 0, index = 0;
    for (unsigned l = 1; l < 16; l++) {
        if (l > b.cnt) return -1;
        code |= int((b.buf >> (l - 1)) & 1);
        int count = h.count[l];
        if (code - first < count) {
            b.buf >>= l;
            b.cnt -= l;
            return h.sym[index + code - first];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Reads a dynamic block's two codes; 1 when they are well formed.
int read_dynamic(bits &b, huff *lit, huff *dist) {
    int64_t hlit = b.take(5), hdist = b.take(5), hclen = b.take(4);
    if (hlit < 0 || hdist < 0 || hclen < 0 || hlit > 29 || hdist > 29) return 0;
    int nlit = int(hlit) + 257, ndist = int(hdist) + 1;
    uint8_t cl[19] = {};
    for (int i = 0; i < hclen + 4; i++) {
        int64_t v = b.take(3);
        if (v < 0) return 0;
        cl[clen_order[i]] = uint8_t(v);
    }
    huff clh;
    if (!build(&clh, cl, 19, code_lengths)) return 0;
    uint8_t lengths[286 + 30];
    int total = nlit + ndist;
    for (int i = 0; i < total;) {
        int s = decode(b, clh);
        if (s < 0) return 0;
        if (s < 16) {
            lengths[i++] = uint8_t(s);
            continue;
        }
        int value = 0, run;
        if (s == 16) {
            if (i == 0) return 0;
            value = lengths[i - 1];
            int64_t r = b.take(2);
            if (r < 0) return 0;
            run = 3 + int(r);
        } else if (s == 17) {
            int64_t r = b.take(3);
            if (r < 0) return 0;
            run = 3 + int(r);
        } else {
            int64_t r = b.take(7);
            if (r < 0) return 0;
            run = 11 + int(r);
        }
        if (i + run > total) return 0;
        std::memset(lengths + i, value, size_t(run));
        i += run;
    }
    if (lengths[256] == 0) return 0;
    return build(lit, lengths, nlit, code_literals) && build(dist, lengths + nlit, ndist, code_distances);
}

// Copies a back-reference of length len from dist bytes back; the caller checked both bounds.
inline void copy_match(uint8_t *out, size_t at, size_t dist, size_t len, size_t cap) {
    uint8_t *d = out + at;
    const uint8_t *s = d - dist;
    if (dist >= 8 && at + len + 8 <= cap) {
        // Eight bytes a step; each step reads only bytes already written, and the overshoot
        // past the match stays inside the buffer and is overwritten by what follows.
        for (size_t i = 0; i < len; i += 8) std::memcpy(d + i, s + i, 8);
    } else if (dist == 1) {
        std::memset(d, *s, len);
    } else {
        for (size_t i = 0; i < len; i++) d[i] = s[i];
    }
}

int inflate_codes(bits &b, const huff &lit, const huff &dist, uint8_t *out, size_t cap, size_t &at) {
    for (;;) {
        int s = decode(b, lit);
        if (s < 0) return 0;
        if (s < 256) {
            if (at >= cap) return 0;
            out[at++] = uint8_t(s);
            continue;
        }
        if (s == 256) return 1;
        s -= 257;
        if (s >= 29) return 0;
        size_t len = len_base[s];
        if (len_extra[s]) {
            int64_t e = b.take(len_extra[s]);
            if (e < 0) return 0;
            len += size_t(e);
        }
        int ds = decode(b, dist);
        if (ds < 0 || ds >= 30) return 0;
        size_t d = dist_base[ds];
        if (dist_extra[ds]) {
            int64_t e = b.take(dist_extra[ds]);
            if (e < 0) return 0;
            d += size_t(e);
        }
        if (d > at || len > cap - at) return 0;
        copy_match(out, at, d, len, cap);
        at += len;
    }
}

}  // namespace

int tarn_inflate(const void *src, size_t src_length, void *dst, size_t dst_capacity, size_t *out_length,
                 size_t *out_consumed) {
    if (!src && src_length) return 0;
    bits b{static_cast<const uint8_t *>(src), src_length, 0, 0, 0};
    auto *out = static_cast<uint8_t *>(dst);
    if (!out) dst_capacity = 0;
    size_t at = 0;
    huff *dyn = nullptr;
    huff dyn_codes[2];
    for (;;) {
        int64_t final_bit = b.take(1), type = b.take(2);
        if (final_bit < 0 || type < 0) return 0;
        if (type == 0) {
            b.take(b.cnt & 7);
            // Back to byte reading: the whole bytes still in the bit buffer are unread input.
            b.pos -= b.cnt >> 3;
            b.buf = 0;
            b.cnt = 0;
            if (b.len - b.pos < 4) return 0;
            const uint8_t *p = b.src + b.pos;
            unsigned len = unsigned(p[0] | p[1] << 8), nlen = unsigned(p[2] | p[3] << 8);
            if ((len ^ 0xFFFF) != nlen) return 0;
            b.pos += 4;
            if (b.len - b.pos < len || dst_capacity - at < len) return 0;
            if (len) std::memcpy(out + at, b.src + b.pos, len);
            b.pos += len;
            at += len;
        } else if (type == 1) {
            const fixed_codes &f = fixed();
            if (!inflate_codes(b, f.lit, f.dist, out, dst_capacity, at)) return 0;
        } else if (type == 2) {
            dyn = dyn_codes;
            if (!read_dynamic(b, &dyn[0], &dyn[1])) return 0;
            if (!inflate_codes(b, dyn[0], dyn[1], out, dst_capacity, at)) return 0;
        } else {
            return 0;
        }
        if (final_bit) break;
    }
    if (out_length) *out_length = at;
    if (out_consumed) *out_consumed = b.pos - (b.cnt >> 3);
    return 1;
}

int tarn_zlib_decompress(const void *src, size_t src_length, void *dst, size_t dst_capacity, size_t *out_length) {
    if (!src || src_length <= 5) return 0;
    const auto *p = static_cast<const uint8_t *>(src);
    if ((p[0] & 0x0F) != 8 || (p[1] & 0x20) || ((p[0] << 8) | p[1]) % 31 != 0) return 0;
    size_t n = 0, used = 0;
    if (!tarn_inflate(p + 2, src_length - 2, dst, dst_capacity, &n, &used)) return 0;
    size_t at = 2 + used;
    if (src_length - at < 4) return 0;
    uint32_t want = uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    if (tarn_adler32(1, dst, n) != want) return 0;
    if (out_length) *out_length = n;
    return 1;
}
