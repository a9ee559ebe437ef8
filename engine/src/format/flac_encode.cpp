// The FLAC encoder. Costs are estimated, never found by trial encoding: each fixed order's
// residual is computed once, each Rice partition's parameter comes from its mean and is checked
// against its neighbours, and the cheapest order and partitioning are written. A failed
// allocation marks the writer as failed; everything is freed and the result is null.
#include "format/flac_encode.h"

#include "format/flac.h"
#include "util/core.h"

#include <cstdlib>
#include <cstring>

namespace {

// The six work arrays are spaced by this count, and encode_frame gives a block of this length
// header code 12 (256 << 4 = 4096).
constexpr uint32_t block = 4096;

// A most-significant-bit-first writer over a buffer that doubles from 64 KiB.
struct writer {
    // There is no destructor: tarn_flac_encode either hands this buffer to its caller or frees it.
    uint8_t *data = nullptr;
    size_t size = 0, cap = 0;
    uint64_t acc = 0;  // pending bits, right-aligned
    // Below 8 between calls, so put adds at most 32 bits to 7 and stays well inside the 64-bit
    // accumulator.
    int pending = 0;
    bool failed = false;

    // Makes room for `more` bytes. Failure is sticky: after one failed allocation each later call
    // returns false, while the old buffer stays in data so it can still be freed.
    bool reserve(size_t more) {
        if (failed) return false;
        if (size + more <= cap) return true;
        size_t want = cap ? cap : 65536;
        while (want < size + more) want *= 2;
        auto *grown = static_cast<uint8_t *>(tarn_realloc(data, want));
        if (!grown) {
            failed = true;
            return false;
        }
        data = grown;
        cap = want;
        return true;
    }
    // Appends the low `bits` bits of value, 0 to 32. The mask lets signed samples be passed as
    // plain unsigned words: -1 with 16 bits writes 0xFFFF, without its upper ones spoiling the
    // bits before it.
    void put(uint32_t value, int bits) {
        if (bits == 0) return;
        acc = (acc << bits) | (uint64_t(value) & ((uint64_t(1) << bits) - 1));
        pending += bits;
        while (pending >= 8) {
            pending -= 8;
            // When reserve fails the byte is dropped but pending still falls, so the loop ends and
            // the caller finds out from `failed`.
            if (reserve(1)) data[size++] = uint8_t(acc >> pending);
        }
        acc &= (uint64_t(1) << pending) - 1;
    }
    // A run of zero bits (the unary part of a Rice code).
    void zeros(uint32_t n) {
        // Split because put takes at most 32 bits: a run of 70 goes out as 32, 32 and 6.
        while (n >= 32) {
            put(0, 32);
            n -= 32;
        }
        put(0, int(n));
    }
    // Flushes the bits still held in acc; the CRC-16 runs over data and would otherwise miss the
    // last partial byte.
    void align() {
        if (pending) put(0, 8 - pending);
    }
};

uint8_t crc8(const uint8_t *p, size_t n) {
    uint8_t c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int b = 0; b < 8; b++) c = uint8_t((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
    }
    return c;
}

// FLAC's UTF-8-like coding of a frame number.
void put_number(writer &w, uint32_t n) {
    // Below 0x80 one byte holds the number. Otherwise the lead byte tells how many six-bit bytes
    // follow: 300 gives 0xC0 | 4 = 0xC4, then 0x80 | 44 = 0xAC.
    if (n < 0x80) {
        w.put(n, 8);
        return;
    }
    int extra = n < 0x800 ? 1 : n < 0x10000 ? 2 : n < 0x200000 ? 3 : 4;
    static const uint32_t lead[5] = {0, 0xC0, 0xE0, 0xF0, 0xF8};
    w.put(lead[extra] | (n >> (6 * extra)), 8);
    for (int i = extra - 1; i >= 0; i--) w.put(0x80 | ((n >> (6 * i)) & 0x3F), 8);
}

// A parameter with the bits its codes take, not counting the four bits that store the parameter
// itself.
struct rice {
    int param;
    uint64_t cost;
};

// Each value costs z >> q zeros, a stop bit and q low bits: 9 with q = 2 takes 2 + 1 + 2 = 5 bits.
uint64_t rice_cost(const uint32_t *z, uint32_t c, int q) {
    uint64_t cost = uint64_t(q + 1) * c;
    for (uint32_t i = 0; i < c; i++) cost += z[i] >> q;
    return cost;
}

rice choose_rice(const uint32_t *z, uint32_t c) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < c; i++) sum += z[i];
    uint64_t mean = c ? sum / c : 0;
    // Starts near log2 of the mean: a mean of 10 stops at t = 3, since 16 > 11. The parameter
    // never exceeds 14, because 15 is the escape code in the four-bit parameter field.
    int t = 0;
    while (t < 14 && (uint64_t(1) << (t + 1)) <= mean + 1) t++;
    rice best = {t, rice_cost(z, c, t)};
    if (t > 0) {
        uint64_t lower = rice_cost(z, c, t - 1);
        if (lower < best.cost) best = {t - 1, lower};
    }
    if (t <= 13) {
        uint64_t upper = rice_cost(z, c, t + 1);
        if (upper < best.cost) best = {t + 1, upper};
    }
    return best;
}

// The cheapest partition order for a residual of n - p zigzag values, and its cost in bits.
int best_partitions(const uint32_t *z, uint32_t n, uint32_t p, uint64_t *out_cost) {
    int best_k = -1;
    uint64_t best = 0;
    for (int k = 0; k <= 8; k++) {
        // The partitions must divide the block evenly, and the first, which is shorter by the p
        // warm-up samples, must keep a value. Once a k fails, larger ones fail too, hence break: n
        // = 100 allows k up to 2.
        if (n % (1u << k) != 0 || p >= (n >> k)) break;
        // Two bits of coding method and four of partition order; each partition adds four for its
        // parameter.
        uint64_t cost = 6;
        const uint32_t *at = z;
        for (uint32_t part = 0; part < (1u << k); part++) {
            uint32_t count = (n >> k) - (part == 0 ? p : 0);
            cost += 4 + choose_rice(at, count).cost;
            at += count;
        }
        if (best_k < 0 || cost < best) {
            best = cost;
            best_k = k;
        }
    }
    *out_cost = best;
    return best_k;
}

// Fills r with the order-p prediction errors and z with their zigzag form, both from index 0
// although the samples start at p. The formulas must match the decoder's fixed_predict exactly.
void residual(const int32_t *x, uint32_t n, uint32_t p, int32_t *r, uint32_t *z) {
    for (uint32_t i = p; i < n; i++) {
        // The predictors in wrapping 32-bit arithmetic.
        uint32_t pred = 0;
        switch (p) {
        case 1: pred = uint32_t(x[i - 1]); break;
        case 2: pred = 2u * uint32_t(x[i - 1]) - uint32_t(x[i - 2]); break;
        case 3: pred = 3u * uint32_t(x[i - 1]) - 3u * uint32_t(x[i - 2]) + uint32_t(x[i - 3]); break;
        case 4:
            pred = 4u * (uint32_t(x[i - 1]) + uint32_t(x[i - 3])) - 6u * uint32_t(x[i - 2]) - uint32_t(x[i - 4]);
            break;
        default: break;
        }
        int32_t v = int32_t(uint32_t(x[i]) - pred);
        r[i - p] = v;
        // Folds the sign into the low bit, so 0, -1, 1, -2 become 0, 1, 2, 3 and small errors of
        // either sign get short codes.
        z[i - p] = (uint32_t(v) << 1) ^ uint32_t(v >> 31);
    }
}

// Writes one channel in the cheapest of three forms: a constant, a fixed predictor with Rice
// codes, or raw samples. `bits` is 16, or 17 for a side channel; r and z are scratch space.
void write_subframe(writer &w, const int32_t *x, uint32_t n, int bits, int32_t *r, uint32_t *z) {
    bool constant = true;
    for (uint32_t i = 1; i < n && constant; i++) constant = x[i] == x[0];
    if (n < 2 || constant) {
        w.put(0x00, 8);
        w.put(uint32_t(x[0]), bits);
        return;
    }
    // The raw size is the price to beat; the subframe header is eight bits in each form and so is
    // left out of the comparison.
    uint64_t best = uint64_t(n) * uint64_t(bits);
    int best_p = -1, best_k = 0;
    uint32_t max_order = n < 5 ? n : 5;
    for (uint32_t p = 0; p < max_order; p++) {
        residual(x, n, p, r, z);
        uint64_t cost;
        int k = best_partitions(z, n, p, &cost);
        if (k < 0) continue;
        cost += uint64_t(p) * uint64_t(bits);
        if (cost < best) {
            best = cost;
            best_p = int(p);
            best_k = k;
        }
    }
    if (best_p < 0) {
        w.put(0x02, 8);
        for (uint32_t i = 0; i < n; i++) w.put(uint32_t(x[i]), bits);
        return;
    }
    uint32_t p = uint32_t(best_p);
    // The scratch arrays hold the last order tried, not the best one, so its residual is computed
    // again.
    residual(x, n, p, r, z);
    w.put((8 + p) << 1, 8);
    for (uint32_t i = 0; i < p; i++) w.put(uint32_t(x[i]), bits);
    w.put(0, 2);
    w.put(uint32_t(best_k), 4);
    const uint32_t *at = z;
    for (uint32_t part = 0; part < (1u << best_k); part++) {
        uint32_t count = (n >> best_k) - (part == 0 ? p : 0);
        // The same values go in as in best_partitions, so this gives the parameter whose cost was
        // counted there.
        int q = choose_rice(at, count).param;
        w.put(uint32_t(q), 4);
        for (uint32_t i = 0; i < count; i++) {
            w.zeros(at[i] >> q);
            w.put(1, 1);
            w.put(at[i] & ((1u << q) - 1), q);
        }
        at += count;
    }
}

uint64_t second_difference(const int32_t *x, uint32_t n) {
    uint64_t sum = 0;
    for (uint32_t i = 2; i < n; i++) sum += uint64_t(std::llabs(int64_t(x[i]) - 2 * int64_t(x[i - 1]) + x[i - 2]));
    return sum;
}

struct work {
    int32_t *left, *right, *side, *mid, *res;
    uint32_t *zig;
};

void encode_frame(writer &w, const int16_t *samples, uint32_t count, int channels, uint32_t number, work &b) {
    for (uint32_t i = 0; i < count; i++) {
        int32_t l = samples[uint64_t(i) * uint32_t(channels)];
        int32_t r = channels == 2 ? samples[uint64_t(i) * 2 + 1] : 0;
        b.left[i] = l;
        b.right[i] = r;
        // The side needs 17 bits (32767 - -32768 = 65535). The bit lost in mid is the side's low
        // bit, as sum and difference have the same parity: 5 and 2 give side 3, mid 3, and the
        // decoder rebuilds 7 from them.
        b.side[i] = l - r;
        b.mid[i] = (l + r) >> 1;
    }
    int assignment = 0;
    if (channels == 2) {
        assignment = 1;
        if (count >= 3) {
            uint64_t L = second_difference(b.left, count), R = second_difference(b.right, count);
            uint64_t M = second_difference(b.mid, count), S = second_difference(b.side, count);
            uint64_t best = L + R;
            if (L + S < best) best = L + S, assignment = 8;
            if (R + S < best) best = R + S, assignment = 9;
            if (M + S < best) best = M + S, assignment = 10;
        }
    }
    // An index, since growing may move the buffer. Frames start on whole bytes, and both checksums
    // run from here.
    size_t start = w.size;
    w.put(0xFFF8, 16);
    // Code 7 announces a 16-bit count, less one, after the frame number; it serves a short last
    // block.
    w.put(count == block ? 12 : 7, 4);
    w.put(0, 4);
    w.put(uint32_t(assignment), 4);
    w.put(4, 3);
    w.put(0, 1);
    put_number(w, number);
    if (count != block) w.put(count - 1, 16);
    // After a failure bytes are missing from data, so no checksum may be taken over it.
    if (w.failed) return;
    w.put(crc8(w.data + start, w.size - start), 8);
    switch (assignment) {
    case 0: write_subframe(w, b.left, count, 16, b.res, b.zig); break;
    case 1:
        write_subframe(w, b.left, count, 16, b.res, b.zig);
        write_subframe(w, b.right, count, 16, b.res, b.zig);
        break;
    case 8:
        write_subframe(w, b.left, count, 16, b.res, b.zig);
        write_subframe(w, b.side, count, 17, b.res, b.zig);
        break;
    case 9:
        write_subframe(w, b.side, count, 17, b.res, b.zig);
        write_subframe(w, b.right, count, 16, b.res, b.zig);
        break;
    default:
        write_subframe(w, b.mid, count, 16, b.res, b.zig);
        write_subframe(w, b.side, count, 17, b.res, b.zig);
        break;
    }
    w.align();
    if (w.failed) return;
    w.put(crc16_update(w.data + start, w.size - start), 16);
}

}  // namespace

uint8_t *tarn_flac_encode(const int16_t *samples, uint32_t frames, int channels, uint32_t rate, size_t *out_size) {
    if (out_size) *out_size = 0;
    if (!samples || frames == 0 || (channels != 1 && channels != 2)) return nullptr;
    int32_t *values = static_cast<int32_t *>(tarn_alloc(size_t(block) * 4 * 6));
    if (!values) return nullptr;
    work b = {values, values + block, values + 2 * block, values + 3 * block, values + 4 * block,
              reinterpret_cast<uint32_t *>(values + 5 * block)};
    writer w;
    w.reserve(65536);
    w.put(0x664C6143, 32);  // "fLaC"
    w.put(0x80, 8);
    w.put(34, 24);
    w.put(block, 16);
    w.put(block, 16);
    // Zero for the smallest and largest frame size means unknown in STREAMINFO.
    w.put(0, 24);
    w.put(0, 24);
    w.put(rate, 20);
    w.put(uint32_t(channels - 1), 3);
    w.put(15, 5);
    w.put(0, 4);  // the frame count's top bits: a u32 count fits in the low 32
    w.put(frames, 32);
    for (int i = 0; i < 16; i++) w.put(0, 8);
    for (uint32_t at = 0, number = 0; at < frames && !w.failed; at += block, number++) {
        uint32_t count = frames - at < block ? frames - at : block;
        encode_frame(w, samples + uint64_t(at) * uint32_t(channels), count, channels, number, b);
    }
    tarn_free(values);
    if (w.failed) {
        tarn_free(w.data);
        return nullptr;
    }
    if (out_size) *out_size = w.size;
    return w.data;
}
