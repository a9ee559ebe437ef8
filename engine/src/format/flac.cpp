// The FLAC decoder. The bit reader takes 64 bits at a time from the byte stream wherever eight
// bytes remain and falls back to bit-by-bit reads near the end, so the end of the data is never
// read past. Sample arithmetic runs in unsigned 32 bits (the format's wrapping arithmetic) so that
// damaged streams cannot overflow a signed value.
#include "format/flac.h"

#include <array>
#include <utility>
#include <cstring>

#include "format/bytes.h"
#include "util/core.h"

namespace {

constexpr int max_block = 65536;
constexpr uint32_t max_unary = 16777216;
constexpr uint64_t max_frames_before_doubling = 536870912;

constexpr std::array<uint8_t, 256> crc8_table = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint8_t c = (uint8_t)i;
        for (int b = 0; b < 8; b++) c = (uint8_t)((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
        t[i] = c;
    }
    return t;
}();

// CRC-16 tables for eight bytes at a time: table k is the register after a byte x followed by k
// zero bytes, so eight table reads replace eight dependent steps.
constexpr std::array<std::array<uint16_t, 256>, 8> crc16_tables = [] {
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (int i = 0; i < 256; i++) {
        uint16_t c = (uint16_t)(i << 8);
        for (int b = 0; b < 8; b++) c = (uint16_t)((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
        t[0][i] = c;
    }
    for (int k = 1; k < 8; k++)
        for (int i = 0; i < 256; i++) t[k][i] = (uint16_t)((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}();

uint8_t crc8(const uint8_t *p, size_t n) {
    uint8_t c = 0;
    for (size_t i = 0; i < n; i++) c = crc8_table[c ^ p[i]];
    return c;
}

inline uint64_t load_be64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

uint32_t rbits_slow(flac_reader *r, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        size_t byte = (size_t)(r->pos >> 3);
        uint32_t bit = 0;
        if (byte < r->size) {
            bit = (r->data[byte] >> (7 - (r->pos & 7))) & 1;
            r->pos++;
        } else {
            r->failed = 1;
        }
        v = (v << 1) | bit;
    }
    return v;
}

inline uint32_t rbits(flac_reader *r, int n) {
    if (n == 0) return 0;
    size_t byte = (size_t)(r->pos >> 3);
    if (r->size >= 8 && byte <= r->size - 8) {
        uint64_t w = load_be64(r->data + byte) << (r->pos & 7);
        r->pos += (unsigned)n;
        return (uint32_t)(w >> (64 - n));
    }
    return rbits_slow(r, n);
}

// Zeros up to the next one bit (which is consumed); more than max_unary fails.
inline uint32_t runary(flac_reader *r) {
    uint32_t zeros = 0;
    for (;;) {
        size_t byte = (size_t)(r->pos >> 3);
        if (r->size >= 8 && byte <= r->size - 8) {
            unsigned sh = (unsigned)(r->pos & 7);
            uint64_t w = load_be64(r->data + byte) << sh;
            if (w) {
                unsigned z = (unsigned)__builtin_clzll(w);
                zeros += z;
                r->pos += z + 1;
                if (zeros > max_unary) r->failed = 1;
                return zeros;
            }
            zeros += 64 - sh;
            r->pos += 64 - sh;
        } else {
            if (byte >= r->size) {
                r->failed = 1;
                return zeros;
            }
            uint32_t bit = rbits_slow(r, 1);
            if (bit) return zeros;
            zeros++;
        }
        if (zeros > max_unary) {
            r->failed = 1;
            return zeros;
        }
    }
}

void align(flac_reader *r) { r->pos = (r->pos + 7) & ~(uint64_t)7; }

inline int32_t unzigzag(uint32_t v) { return (int32_t)((v >> 1) ^ (0u - (v & 1))); }

// One Rice value the plain way: the unary quotient, then k bits.
inline int rice_slow(flac_reader *r, int k, int32_t *out) {
    uint32_t q = runary(r);
    uint32_t rem = rbits(r, k);
    if (r->failed) return 0;
    *out = unzigzag((q << k) | rem);
    return 1;
}

// Reads one partition of Rice-coded values with parameter k. While eight bytes remain ahead, the
// bits go through a 64-bit buffer refilled a few whole bytes at a time, so a value costs a count
// of leading zeros and two shifts; a value the buffer does not hold whole, and the values near
// the end of the data, go the plain way.
int rice_partition(flac_reader *r, int k, int32_t *out, int count) {
    int i = 0;
    const uint8_t *data = r->data;
    while (i < count) {
        size_t at = (size_t)(r->pos >> 3);
        if (r->size < 8 || at > r->size - 8) break;
        const size_t last_load = r->size - 8;
        // The buffer holds the stream's bits from bit at * 8 - avail on, most significant first;
        // the bits below the top `avail` are the stream's next bits or zeros.
        unsigned skip = (unsigned)(r->pos & 7);
        uint64_t buf = load_be64(data + at) << skip;
        unsigned avail = 64 - skip;
        at += 8;
        for (; i < count; i++) {
            if (avail < 32) {
                if (at > last_load) break;
                buf |= load_be64(data + at) >> avail;
                unsigned bytes = (64 - avail) >> 3;
                at += bytes;
                avail += 8 * bytes;
            }
            unsigned z = buf ? (unsigned)__builtin_clzll(buf) : 64;
            unsigned used = z + 1 + (unsigned)k;
            if (used > avail) break;
            uint64_t rest = buf << z << 1;
            uint32_t rem = k ? (uint32_t)(rest >> (64 - k)) : 0;
            out[i] = unzigzag(((uint32_t)z << k) | rem);
            buf = rest << k;
            avail -= used;
        }
        r->pos = (uint64_t)at * 8 - avail;
        if (i < count && !rice_slow(r, k, out + i++)) return 0;
    }
    for (; i < count; i++)
        if (!rice_slow(r, k, out + i)) return 0;
    return 1;
}

int fixed_predict(int32_t *s, int order, int n) {
    auto u = [&](int i) { return (uint32_t)s[i]; };
    for (int i = order; i < n; i++) {
        uint32_t p = 0;
        switch (order) {
        case 1: p = u(i - 1); break;
        case 2: p = 2 * u(i - 1) - u(i - 2); break;
        case 3: p = 3 * (u(i - 1) - u(i - 2)) + u(i - 3); break;
        case 4: p = 4 * (u(i - 1) + u(i - 3)) - 6 * u(i - 2) - u(i - 4); break;
        default: break;
        }
        s[i] = (int32_t)(u(i) + p);
    }
    return 1;
}

// The sum takes the oldest sample first and the newest, kept in a register, last: only that last
// product and the additions after it wait for the sample just made, the rest overlaps. Products
// of a 32-bit sample and a coefficient of at most 15 bits, 32 of them, cannot overflow 64 bits, so
// the order of the additions does not change the sum.
template <int Order>
void lpc_fixed_order(int32_t *s, const int32_t *coef, int shift, int n) {
    if (n <= Order) return;
    int32_t last = s[Order - 1];
    for (int i = Order; i < n; i++) {
        int64_t sum = 0;
        const int32_t *h = s + i - 1;
#pragma GCC unroll 32
        for (int j = Order - 1; j >= 1; j--) sum += (int64_t)coef[j] * h[-j];
        sum += (int64_t)coef[0] * last;
        last = (int32_t)((uint32_t)s[i] + (uint32_t)(int64_t)(sum >> shift));
        s[i] = last;
    }
}

// Every order gets its own loop, which the compiler unrolls.
template <size_t... Orders>
constexpr auto lpc_table(std::index_sequence<Orders...>) {
    return std::array<void (*)(int32_t *, const int32_t *, int, int), sizeof...(Orders)>{
        &lpc_fixed_order<(int)Orders + 1>...};
}
constexpr auto lpc_orders = lpc_table(std::make_index_sequence<32>{});

void lpc_predict(int32_t *s, const int32_t *coef, int order, int shift, int n) {
    lpc_orders[(size_t)order - 1](s, coef, shift, n);
}

int read_subframe(flac_reader *r, int width, int n, int32_t *s) {
    if (rbits(r, 1)) return 0;
    int type = (int)rbits(r, 6);
    int wasted = 0;
    if (rbits(r, 1)) {
        wasted = (int)runary(r) + 1;
        if (r->failed || wasted >= width) return 0;
        width -= wasted;
    }
    if (type == 0) {
        int32_t v = rsigned(r, width);
        for (int i = 0; i < n; i++) s[i] = v;
    } else if (type == 1) {
        for (int i = 0; i < n; i++) s[i] = rsigned(r, width);
    } else if (type >= 8 && type <= 12) {
        int order = type - 8;
        if (order > n) return 0;
        for (int i = 0; i < order; i++) s[i] = rsigned(r, width);
        if (!read_residual(r, order, n, s + order)) return 0;
        fixed_predict(s, order, n);
    } else if (type >= 32) {
        int order = type - 31;
        if (order > n) return 0;
        for (int i = 0; i < order; i++) s[i] = rsigned(r, width);
        int precision = (int)rbits(r, 4);
        if (precision == 15) return 0;
        precision += 1;
        int shift = rsigned(r, 5);
        if (shift < 0) return 0;
        int32_t coef[32];
        for (int j = 0; j < order; j++) coef[j] = rsigned(r, precision);
        if (!read_residual(r, order, n, s + order)) return 0;
        lpc_predict(s, coef, order, shift, n);
    } else {
        return 0;
    }
    if (r->failed) return 0;
    if (wasted)
        for (int i = 0; i < n; i++) s[i] = (int32_t)((uint32_t)s[i] << wasted);
    return 1;
}

// The frame number in FLAC's UTF-8-like coding: its length from the leading ones of the first byte.
int skip_coded_number(flac_reader *r) {
    uint32_t first = rbits(r, 8);
    int extra;
    if (first < 0x80) extra = 0;
    else if (first >= 0xC0 && first < 0xE0) extra = 1;
    else if (first >= 0xE0 && first < 0xF0) extra = 2;
    else if (first >= 0xF0 && first < 0xF8) extra = 3;
    else if (first >= 0xF8 && first < 0xFC) extra = 4;
    else if (first >= 0xFC && first < 0xFE) extra = 5;
    else if (first == 0xFE) extra = 6;
    else return 0;
    rbits(r, 8 * extra);
    return !r->failed;
}

struct output {
    int16_t *samples;
    uint64_t frames;
    uint64_t room;  // frames
    int channels;
};

int reserve(output *o, uint64_t need) {
    if (need <= o->room) return 1;
    uint64_t room = o->room;
    while (room < need) {
        if (room > max_frames_before_doubling) return 0;
        room *= 2;
    }
    auto *grown = static_cast<int16_t *>(tarn_realloc(o->samples, (size_t)(room * o->channels * sizeof(int16_t))));
    if (!grown) return 0;
    o->samples = grown;
    o->room = room;
    return 1;
}

// Decodes the frame at byte `at`; gives the byte after its CRC-16 in *next.
int decode_frame(const uint8_t *data, size_t size, size_t at, int channels, int32_t *ch[2], output *o, size_t *next) {
    if (size - at < 2 || data[at] != 0xFF || (data[at + 1] & 0xFE) != 0xF8) return 0;
    flac_reader r{data, size, (uint64_t)(at + 2) * 8, 0};
    int bs_code = (int)rbits(&r, 4);
    int rate_code = (int)rbits(&r, 4);
    int assign = (int)rbits(&r, 4);
    int size_code = (int)rbits(&r, 3);
    rbits(&r, 1);
    if (size_code != 0 && size_code != 4) return 0;
    if (!skip_coded_number(&r)) return 0;
    uint32_t block = 0;
    if (bs_code == 1) block = 192;
    else if (bs_code >= 2 && bs_code <= 5) block = 576u << (bs_code - 2);
    else if (bs_code == 6) block = rbits(&r, 8) + 1;
    else if (bs_code == 7) block = rbits(&r, 16) + 1;
    else if (bs_code >= 8) block = 256u << (bs_code - 8);
    if (rate_code == 12) rbits(&r, 8);
    else if (rate_code == 13 || rate_code == 14) rbits(&r, 16);
    if (r.failed) return 0;
    size_t header_end = (size_t)(r.pos >> 3);
    uint32_t crc = rbits(&r, 8);
    if (r.failed || crc != crc8(data + at, header_end - at)) return 0;
    if (block < 1 || block > 65535) return 0;
    int frame_channels = assign < 8 ? assign + 1 : 2;
    if (frame_channels != channels) return 0;
    for (int c = 0; c < channels; c++) {
        int width = 16;
        if ((assign == 8 && c == 1) || (assign == 10 && c == 1) || (assign == 9 && c == 0)) width = 17;
        if (!read_subframe(&r, width, (int)block, ch[c])) return 0;
    }
    align(&r);
    size_t end = (size_t)(r.pos >> 3);
    if (end > size || size - end < 2) return 0;
    if (crc16_update(data + at, end - at) != rd_u16be(data + end)) return 0;
    if (!reserve(o, o->frames + block)) return 0;
    int16_t *dst = o->samples + o->frames * (uint64_t)channels;
    const int32_t *a = ch[0], *b = ch[1];
    if (channels == 1) {
        for (uint32_t i = 0; i < block; i++) dst[i] = (int16_t)a[i];
    } else {
        for (uint32_t i = 0; i < block; i++) {
            int64_t left, right;
            if (assign == 8) {
                left = a[i];
                right = left - b[i];
            } else if (assign == 9) {
                right = b[i];
                left = (int64_t)a[i] + b[i];
            } else if (assign == 10) {
                int64_t side = b[i];
                int64_t mid = (int64_t)(((uint64_t)(int64_t)a[i] << 1) | (uint64_t)(side & 1));
                left = (mid + side) >> 1;
                right = (mid - side) >> 1;
            } else {
                left = a[i];
                right = b[i];
            }
            dst[2 * i] = (int16_t)(uint16_t)(uint64_t)left;
            dst[2 * i + 1] = (int16_t)(uint16_t)(uint64_t)right;
        }
    }
    o->frames += block;
    *next = end + 2;
    return 1;
}

}  // namespace

uint16_t crc16_update(const uint8_t *bytes, size_t length) {
    const auto &t = crc16_tables;
    uint16_t c = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint8_t *b = bytes + i;
        c = (uint16_t)(t[7][b[0] ^ (c >> 8)] ^ t[6][b[1] ^ (c & 0xFF)] ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^
                       t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }
    for (; i < length; i++) c = (uint16_t)((c << 8) ^ t[0][(c >> 8) ^ bytes[i]]);
    return c;
}

int32_t rsigned(flac_reader *reader, int bits) {
    if (bits <= 0) return 0;
    uint32_t v = rbits(reader, bits);
    if (bits < 32) {
        uint32_t sign = 1u << (bits - 1);
        v = (v ^ sign) - sign;
    }
    return (int32_t)v;
}

int read_residual(flac_reader *r, int order, int block_size, int32_t *out) {
    int method = (int)rbits(r, 2);
    if (method > 1) return 0;
    int param_bits = method == 0 ? 4 : 5;
    int escape = method == 0 ? 15 : 31;
    int porder = (int)rbits(r, 4);
    if (r->failed) return 0;
    if (block_size & ((1 << porder) - 1)) return 0;
    int part = block_size >> porder;
    if (part < order) return 0;
    for (int p = 0; p < (1 << porder); p++) {
        int count = p == 0 ? part - order : part;
        int k = (int)rbits(r, param_bits);
        if (r->failed) return 0;
        if (k == escape) {
            int b = (int)rbits(r, 5);
            for (int i = 0; i < count; i++) out[i] = rsigned(r, b);
            if (r->failed) return 0;
        } else if (!rice_partition(r, k, out, count)) {
            return 0;
        }
        out += count;
    }
    return !r->failed;
}

int tarn_flac_decode(const uint8_t *bytes, size_t length, tarn_flac_pcm *out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!bytes || length <= 41 || std::memcmp(bytes, "fLaC", 4) != 0) return 0;
    size_t at = 4;
    bool have_info = false, last = false;
    uint32_t rate = 0, total = 0;
    int channels = 0, bps = 0;
    while (!last) {
        if (length - at < 4) return 0;
        uint8_t head = bytes[at];
        uint32_t len = ((uint32_t)bytes[at + 1] << 16) | ((uint32_t)bytes[at + 2] << 8) | bytes[at + 3];
        at += 4;
        if (len > length - at) return 0;
        last = (head & 0x80) != 0;
        if ((head & 0x7F) == 0) {
            if (len != 34) return 0;
            const uint8_t *si = bytes + at;
            rate = ((uint32_t)si[10] << 12) | ((uint32_t)si[11] << 4) | (si[12] >> 4);
            channels = ((si[12] >> 1) & 7) + 1;
            bps = (((si[12] & 1) << 4) | (si[13] >> 4)) + 1;
            total = rd_u32be(si + 14);
            have_info = true;
        }
        at += len;
    }
    if (!have_info || bps != 16 || channels > 2) return 0;
    output o{nullptr, 0, total >= 1 && total <= 16777216 ? total : 1048576u, channels};
    o.samples = static_cast<int16_t *>(tarn_alloc((size_t)o.room * channels * sizeof(int16_t)));
    auto *work = static_cast<int32_t *>(tarn_alloc(sizeof(int32_t) * 2 * max_block));
    if (!o.samples || !work) {
        tarn_free(o.samples);
        tarn_free(work);
        return 0;
    }
    int32_t *ch[2] = {work, work + max_block};
    bool ok = true;
    if (length - at >= 7) {
        for (;;) {
            size_t next = 0;
            if (!decode_frame(bytes, length, at, channels, ch, &o, &next)) {
                ok = false;
                break;
            }
            at = next;
            if (length - at <= 8) break;
        }
    }
    tarn_free(work);
    if (!ok || (total != 0 && o.frames != total)) {
        tarn_free(o.samples);
        return 0;
    }
    out->samples = o.samples;
    out->frames = (uint32_t)o.frames;
    out->channels = channels;
    out->rate = rate;
    return 1;
}
