// DEFLATE compression: hash-chain matching with one step of lazy evaluation, blocks of at most
// 16384 symbols each written as the cheapest of dynamic Huffman, fixed Huffman or stored. Every
// choice is a pure function of the input bytes, so the output is the same on every run, machine and
// thread count. Each call owns all of its state; parts of large inputs run on a worker pool.
#include "pack/deflate.h"

#include "pack/crc32.h"
#include "pack/deflate_tables.h"
#include "util/core.h"
#include "util/pool.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t split_size = 2097152;
constexpr size_t part_size = 1048576;
constexpr uint32_t window = 32768;
constexpr int max_chain = 96;
constexpr int good_enough = 256;
constexpr int take_at_once = 32;
constexpr int max_symbols = 16384;

using namespace deflate_tables;

// Length 0..258 to its length symbol less 257; distance to its code (1..256 direct, beyond by
// the distance less one shifted right by 7).
struct code_maps {
    std::array<uint8_t, 259> len_code;
    std::array<uint8_t, 256> dist_low;
    std::array<uint8_t, 256> dist_high;
};

constexpr code_maps make_maps() {
    code_maps m{};
    for (int c = 0; c < 29; c++)
        for (int l = len_base[c]; l < len_base[c] + (1 << len_extra[c]) && l <= 258; l++) m.len_code[size_t(l)] = uint8_t(c);
    m.len_code[258] = 28;
    for (int c = 0; c < 30; c++)
        for (int d = dist_base[c]; d < dist_base[c] + (1 << dist_extra[c]); d++) {
            if (d <= 256) m.dist_low[size_t(d - 1)] = uint8_t(c);
            else m.dist_high[size_t((d - 1) >> 7)] = uint8_t(c);
        }
    return m;
}

constexpr code_maps maps = make_maps();

inline int dist_code(uint32_t d) { return d <= 256 ? maps.dist_low[d - 1] : maps.dist_high[(d - 1) >> 7]; }

// The growing output with its bit accumulator; ok drops to 0 when memory runs out.
struct out_buf {
    uint8_t *data = nullptr;
    size_t len = 0, cap = 0;
    uint64_t bits = 0;
    unsigned nbits = 0;
    int ok = 1;

    bool room(size_t n) {
        if (!ok) return false;
        if (cap - len >= n) return true;
        size_t c = cap ? cap : 4096;
        while (c - len < n) c *= 2;
        auto *p = static_cast<uint8_t *>(tarn_realloc(data, c));
        if (!p) {
            ok = 0;
            return false;
        }
        data = p;
        cap = c;
        return true;
    }
    void put(uint32_t value, unsigned n) {
        bits |= uint64_t(value) << nbits;
        nbits += n;
        if (nbits >= 32) {
            if (room(4))
                for (int i = 0; i < 4; i++) data[len++] = uint8_t(bits >> (8 * i));
            bits >>= 32;
            nbits -= 32;
        }
    }
    // Pads the last partial byte with zero bits and writes every pending bit.
    void align() {
        while (nbits > 0) {
            if (room(1)) data[len++] = uint8_t(bits);
            bits >>= 8;
            nbits = nbits > 8 ? nbits - 8 : 0;
        }
        bits = 0;
    }
    void bytes(const uint8_t *p, size_t n) {
        if (n && room(n)) {
            std::memcpy(data + len, p, n);
            len += n;
        }
    }
};

// Huffman code lengths of at most `limit` bits for n symbols of the given frequencies.
void build_lengths(const uint32_t *freq, int n, int limit, uint8_t *lengths) {
    std::memset(lengths, 0, size_t(n));
    int sym[286], m = 0;
    for (int i = 0; i < n; i++)
        if (freq[i]) sym[m++] = i;
    if (m == 0) return;
    if (m == 1) {
        lengths[sym[0]] = 1;
        return;
    }
    // Leaves are numbered 0..m-1 in symbol order and merged nodes m.. in order of making, so the
    // lightest-first merge with ties to the lower number is a merge of two queues: the leaves
    // sorted by (weight, number) and the merged nodes, whose weights never decrease.
    int order[286];
    for (int i = 0; i < m; i++) order[i] = i;
    std::stable_sort(order, order + m, [&](int a, int b) { return freq[sym[a]] < freq[sym[b]]; });
    uint64_t weight[571];
    int parent[571];
    for (int i = 0; i < m; i++) weight[i] = freq[sym[i]];
    int leaf = 0, made = m, next_merged = m;
    auto lightest = [&]() {
        if (leaf < m && (next_merged >= made || weight[order[leaf]] <= weight[next_merged])) return order[leaf++];
        return next_merged++;
    };
    while (made < 2 * m - 1) {
        int a = lightest(), b = lightest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        made++;
    }
    int depth[571];
    depth[2 * m - 2] = 0;
    for (int i = 2 * m - 3; i >= 0; i--) depth[i] = depth[parent[i]] + 1;
    bool cut = false;
    for (int i = 0; i < m; i++) {
        int d = depth[i];
        if (d > limit) {
            d = limit;
            cut = true;
        }
        lengths[sym[i]] = uint8_t(d);
    }
    if (!cut) return;
    const uint64_t full = uint64_t(1) << limit;
    uint64_t sum = 0;
    for (int i = 0; i < m; i++) sum += uint64_t(1) << (limit - lengths[sym[i]]);
    while (sum > full) {
        int best = -1;
        for (int i = 0; i < m; i++) {
            int s = sym[i];
            if (lengths[s] >= limit) continue;
            if (best < 0 || lengths[s] > lengths[best] || (lengths[s] == lengths[best] && freq[s] < freq[best])) best = s;
        }
        if (best < 0) break;
        sum -= uint64_t(1) << (limit - lengths[best] - 1);
        lengths[best]++;
    }
    while (sum < full) {
        int best = -1;
        for (int i = 0; i < m; i++) {
            int s = sym[i];
            if (lengths[s] <= 1 || sum + (uint64_t(1) << (limit - lengths[s])) > full) continue;
            if (best < 0 || freq[s] > freq[best] || (freq[s] == freq[best] && lengths[s] > lengths[best])) best = s;
        }
        if (best < 0) break;
        sum += uint64_t(1) << (limit - lengths[best]);
        lengths[best]--;
    }
}

// Canonical codes for the lengths, bit-reversed for writing least significant bit first.
void make_codes(const uint8_t *lengths, int n, uint16_t *codes) {
    uint16_t count[16] = {}, next[16] = {};
    for (int i = 0; i < n; i++) count[lengths[i]]++;
    count[0] = 0;
    uint16_t code = 0;
    for (int l = 1; l < 16; l++) {
        code = uint16_t((code + count[l - 1]) << 1);
        next[l] = code;
    }
    for (int i = 0; i < n; i++) {
        int l = lengths[i];
        if (!l) {
            codes[i] = 0;
            continue;
        }
        uint16_t c = next[l]++, r = 0;
        for (int b = 0; b < l; b++) r = uint16_t(r | ((c >> b) & 1) << (l - 1 - b));
        codes[i] = r;
    }
}

struct fixed_code {
    uint8_t lit_len[288], dist_len[30];
    uint16_t lit[288], dist[30];
};

const fixed_code &fixed() {
    static const fixed_code f = [] {
        fixed_code c{};
        for (int i = 0; i < 288; i++) c.lit_len[i] = uint8_t(i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
        std::memset(c.dist_len, 5, sizeof c.dist_len);
        make_codes(c.lit_len, 288, c.lit);
        make_codes(c.dist_len, 30, c.dist);
        return c;
    }();
    return f;
}

// One symbol: a literal (dist 0) or a match of `len` bytes `dist` back.
struct symbol {
    uint16_t len;
    uint16_t dist;
};

void put_symbols(out_buf &o, const symbol *syms, int count, const uint8_t *ll, const uint16_t *lc, const uint8_t *dl,
                 const uint16_t *dc) {
    for (int i = 0; i < count; i++) {
        const symbol &s = syms[i];
        if (!s.dist) {
            o.put(lc[s.len], ll[s.len]);
            continue;
        }
        int c = maps.len_code[s.len];
        o.put(lc[257 + c], ll[257 + c]);
        if (len_extra[c]) o.put(s.len - len_base[c], len_extra[c]);
        int d = dist_code(s.dist);
        o.put(dc[d], dl[d]);
        if (dist_extra[d]) o.put(s.dist - dist_base[d], dist_extra[d]);
    }
    o.put(lc[256], ll[256]);
}

// Writes one block of symbols standing for `covered` input bytes at `raw`.
void write_block(out_buf &o, const symbol *syms, int count, const uint8_t *raw, size_t covered, bool final) {
    uint32_t lf[286] = {}, df[30] = {};
    uint64_t extra = 0;
    for (int i = 0; i < count; i++) {
        if (!syms[i].dist) {
            lf[syms[i].len]++;
            continue;
        }
        int c = maps.len_code[syms[i].len], d = dist_code(syms[i].dist);
        lf[257 + c]++;
        df[d]++;
        extra += len_extra[c] + dist_extra[d];
    }
    lf[256] = 1;
    uint8_t ll[286], dl[30];
    build_lengths(lf, 286, 15, ll);
    build_lengths(df, 30, 15, dl);
    int dist_used = 0, used_code = 0;
    for (int i = 0; i < 30; i++)
        if (dl[i]) dist_used++, used_code = i;
    if (dist_used == 0) dl[0] = 1;
    else if (dist_used == 1) dl[used_code == 0 ? 1 : 0] = 1;
    int hlit = 286, hdist = 30;
    while (hlit > 257 && !ll[hlit - 1]) hlit--;
    while (hdist > 1 && !dl[hdist - 1]) hdist--;

    // Run-length code the lengths: items are (code-length symbol, extra value).
    uint8_t all[316];
    std::memcpy(all, ll, size_t(hlit));
    std::memcpy(all + hlit, dl, size_t(hdist));
    int total = hlit + hdist;
    uint8_t rle_sym[316], rle_val[316];
    int nrle = 0;
    uint32_t cf[19] = {};
    auto item = [&](int s, int v) {
        rle_sym[nrle] = uint8_t(s);
        rle_val[nrle++] = uint8_t(v);
        cf[s]++;
    };
    for (int i = 0; i < total;) {
        int v = all[i], run = 1;
        while (i + run < total && all[i + run] == v) run++;
        i += run;
        if (v == 0) {
            while (run >= 3) {
                if (run <= 10) {
                    item(17, run - 3);
                    run = 0;
                } else {
                    int r = std::min(run, 138);
                    item(18, r - 11);
                    run -= r;
                }
            }
            while (run-- > 0) item(0, 0);
        } else if (run >= 4) {
            item(v, 0);
            run--;
            while (run >= 3) {
                int r = std::min(run, 6);
                item(16, r - 3);
                run -= r;
            }
            while (run-- > 0) item(v, 0);
        } else {
            while (run-- > 0) item(v, 0);
        }
    }
    uint8_t cl[19];
    build_lengths(cf, 19, 7, cl);
    int hclen = 19;
    while (hclen > 4 && !cl[clen_order[hclen - 1]]) hclen--;

    uint64_t dyn = 17 + 3 * uint64_t(hclen) + extra, fix = 3 + extra;
    for (int i = 0; i < nrle; i++) dyn += cl[rle_sym[i]] + (rle_sym[i] == 16 ? 2 : rle_sym[i] == 17 ? 3 : rle_sym[i] == 18 ? 7 : 0);
    const fixed_code &f = fixed();
    for (int i = 0; i < 286; i++) {
        dyn += uint64_t(lf[i]) * ll[i];
        fix += uint64_t(lf[i]) * f.lit_len[i];
    }
    for (int i = 0; i < 30; i++) {
        dyn += uint64_t(df[i]) * dl[i];
        fix += uint64_t(df[i]) * 5;
    }
    uint64_t stored = 8 * uint64_t(covered) + 42;

    if (dyn < stored || fix < stored || covered > 65535) {
        if (dyn < fix) {
            uint16_t lc[286], dc[30], cc[19];
            make_codes(ll, 286, lc);
            make_codes(dl, 30, dc);
            make_codes(cl, 19, cc);
            o.put(final ? 1 : 0, 1);
            o.put(2, 2);
            o.put(uint32_t(hlit - 257), 5);
            o.put(uint32_t(hdist - 1), 5);
            o.put(uint32_t(hclen - 4), 4);
            for (int i = 0; i < hclen; i++) o.put(cl[clen_order[i]], 3);
            for (int i = 0; i < nrle; i++) {
                int s = rle_sym[i];
                o.put(cc[s], cl[s]);
                if (s >= 16) o.put(rle_val[i], s == 16 ? 2 : s == 17 ? 3 : 7);
            }
            put_symbols(o, syms, count, ll, lc, dl, dc);
        } else {
            o.put(final ? 1 : 0, 1);
            o.put(1, 2);
            put_symbols(o, syms, count, f.lit_len, f.lit, f.dist_len, f.dist);
        }
        return;
    }
    o.put(final ? 1 : 0, 1);
    o.put(0, 2);
    o.align();
    uint8_t head[4] = {uint8_t(covered), uint8_t(covered >> 8), uint8_t(~covered), uint8_t(~covered >> 8)};
    o.bytes(head, 4);
    o.bytes(raw, covered);
}

inline uint32_t hash3(const uint8_t *p) { return ((uint32_t(p[0]) & 31) << 10) ^ (uint32_t(p[1]) << 5) ^ p[2]; }

// The matcher of one part: head and chain tables of positions within the part (-1 empty).
struct matcher {
    const uint8_t *data;
    size_t n;
    int32_t head[window];
    int32_t prev[window];

    void insert(size_t p) {
        uint32_t h = hash3(data + p);
        prev[p & (window - 1)] = head[h];
        head[h] = int32_t(p);
    }
    size_t match_len(size_t a, size_t b, size_t max) const {
        size_t l = 0;
        while (l + 8 <= max) {
            uint64_t x, y;
            std::memcpy(&x, data + a + l, 8);
            std::memcpy(&y, data + b + l, 8);
            if (x != y) return l + size_t(__builtin_ctzll(x ^ y) >> 3);
            l += 8;
        }
        while (l < max && data[a + l] == data[b + l]) l++;
        return l;
    }
    // Whether candidate c can beat a best match of `best` bytes at p: it must agree at the byte just
    // past the best length. Past 3 bytes it must also agree on its first four and on the four
    // ending there, a cheaper test that never turns away a longer match.
    bool agrees(size_t c, size_t p, size_t best) const {
        if (data[c + best] != data[p + best]) return false;
        if (best < 3) return true;
        uint32_t x, y, u, v;
        std::memcpy(&x, data + c + best - 3, 4);
        std::memcpy(&y, data + p + best - 3, 4);
        std::memcpy(&u, data + c, 4);
        std::memcpy(&v, data + p, 4);
        return x == y && u == v;
    }
    // The longest match for position p (0 when none of at least 3 bytes) and its distance.
    size_t find(size_t p, uint32_t *dist) const {
        size_t max = std::min<size_t>(258, n - p), best = 0;
        int32_t cand = head[hash3(data + p)];
        for (int chain = 0; cand >= 0 && chain < max_chain; chain++) {
            size_t c = size_t(cand);
            if (p - c > window) break;
            if (agrees(c, p, best)) {
                size_t l = match_len(c, p, max);
                if (l > best) {
                    best = l;
                    *dist = uint32_t(p - c);
                    if (best >= size_t(good_enough) || best == max) break;
                }
            }
            cand = prev[c & (window - 1)];
        }
        return best >= 3 ? best : 0;
    }
};

struct part_job {
    const uint8_t *data;
    size_t length;
    uint32_t parts;
    out_buf *outs;
};

// Compresses one part into its own output; a non-final part ends on a byte boundary after an
// empty stored block so that parts join by plain concatenation.
void compress_part(const uint8_t *data, size_t n, bool final, out_buf &o) {
    auto *m = static_cast<matcher *>(tarn_alloc(sizeof(matcher)));
    auto *syms = static_cast<symbol *>(tarn_alloc(sizeof(symbol) * max_symbols));
    if (!m || !syms) {
        tarn_free(m);
        tarn_free(syms);
        o.ok = 0;
        return;
    }
    m->data = data;
    m->n = n;
    std::memset(m->head, 0xFF, sizeof m->head);
    int count = 0;
    size_t block_start = 0, covered = 0;
    auto emit = [&](uint32_t len, uint32_t dist) {
        syms[count++] = symbol{uint16_t(len), uint16_t(dist)};
        covered += dist ? len : 1;
        if (count == max_symbols) {
            write_block(o, syms, count, data + block_start, covered - block_start, false);
            block_start = covered;
            count = 0;
        }
    };
    auto insert_covered = [&](size_t from, size_t to) {
        for (size_t q = from; q < to && n - q >= 3; q++) m->insert(q);
    };
    size_t p = 0;
    while (n - p >= 3) {
        uint32_t d = 0;
        size_t l = m->find(p, &d);
        m->insert(p);
        if (!l) {
            emit(data[p], 0);
            p++;
            continue;
        }
        if (l < size_t(take_at_once) && n - p >= 4) {
            uint32_t d2 = 0;
            size_t l2 = m->find(p + 1, &d2);
            if (l2 > l) {
                emit(data[p], 0);
                m->insert(p + 1);
                emit(uint32_t(l2), d2);
                insert_covered(p + 2, p + 1 + l2);
                p += 1 + l2;
                continue;
            }
        }
        emit(uint32_t(l), d);
        insert_covered(p + 1, p + l);
        p += l;
    }
    for (; p < n; p++) emit(data[p], 0);
    write_block(o, syms, count, data + block_start, covered - block_start, final);
    if (!final) {
        o.put(0, 3);
        o.align();
        const uint8_t empty[4] = {0x00, 0x00, 0xFF, 0xFF};
        o.bytes(empty, 4);
    } else {
        o.align();
    }
    tarn_free(m);
    tarn_free(syms);
}

void part_run(void *user, int i) {
    auto *job = static_cast<part_job *>(user);
    size_t at = size_t(i) * part_size;
    size_t len = std::min(part_size, job->length - at);
    compress_part(job->data + at, len, uint32_t(i) + 1 == job->parts, job->outs[i]);
}

}  // namespace

uint8_t *tarn_deflate(const void *bytes, size_t length, size_t *out_length) {
    const auto *data = static_cast<const uint8_t *>(bytes);
    if (!data) length = 0;
    if (length < split_size) {
        out_buf o;
        compress_part(data, length, true, o);
        if (!o.ok) {
            tarn_free(o.data);
            return nullptr;
        }
        if (out_length) *out_length = o.len;
        return o.data;
    }
    uint32_t parts = uint32_t((length + part_size - 1) / part_size);
    auto *outs = static_cast<out_buf *>(tarn_calloc(parts, sizeof(out_buf)));
    if (!outs) return nullptr;
    for (uint32_t i = 0; i < parts; i++) new (&outs[i]) out_buf();
    part_job job{data, length, parts, outs};
    tarn_pool *pool = tarn_pool_create(0);
    tarn_pool_run(pool, part_run, &job, int(parts));
    tarn_pool_destroy(pool);
    size_t total = 0;
    int ok = 1;
    for (uint32_t i = 0; i < parts; i++) {
        total += outs[i].len;
        ok &= outs[i].ok;
    }
    uint8_t *result = ok ? static_cast<uint8_t *>(tarn_alloc(total ? total : 1)) : nullptr;
    size_t at = 0;
    for (uint32_t i = 0; i < parts; i++) {
        if (result && outs[i].len) std::memcpy(result + at, outs[i].data, outs[i].len);
        at += outs[i].len;
        tarn_free(outs[i].data);
    }
    tarn_free(outs);
    if (result && out_length) *out_length = total;
    return result;
}

uint8_t *tarn_zlib_compress(const void *bytes, size_t length, size_t *out_length) {
    size_t n = 0;
    uint8_t *raw = tarn_deflate(bytes, length, &n);
    if (!raw) return nullptr;
    auto *z = static_cast<uint8_t *>(tarn_alloc(n + 6));
    if (!z) {
        tarn_free(raw);
        return nullptr;
    }
    z[0] = 0x78;
    z[1] = 0xDA;
    std::memcpy(z + 2, raw, n);
    tarn_free(raw);
    uint32_t a = tarn_adler32(1, bytes, bytes ? length : 0);
    for (int i = 0; i < 4; i++) z[2 + n + size_t(i)] = uint8_t(a >> (24 - 8 * i));
    if (out_length) *out_length = n + 6;
    return z;
}
