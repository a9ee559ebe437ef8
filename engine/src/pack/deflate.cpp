// DEFLATE compression: every position's matches from a binary-tree match finder, then each block
// of 32 KiB parsed for its fewest bits by a cost model, twice: the second pass priced with the
// Huffman codes of the first. Each block is written as the cheapest of dynamic Huffman, fixed
// Huffman or stored. Every choice is a pure function of the input bytes, so the output is the same
// on every run, machine and thread count. Each call owns all of its state; parts of large inputs
// run on a worker pool.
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
constexpr int hash_bits = 16;
constexpr int max_depth = 12;        // tree nodes visited a position
constexpr size_t nice_len = 48;      // a match this long is taken whole and the bytes it covers not searched
constexpr size_t full_lengths = 16;  // the parse weighs every shorter length of a match up to this
constexpr int passes = 2;
constexpr size_t block_span = 32768;  // input bytes parsed at once
constexpr int block_symbols = 16384;  // a block is written once it holds this many symbols
constexpr uint64_t description_bits = 512;  // about what a dynamic block's codes take to describe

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

// Counts a parse's literal/length and distance symbols (with the end of block) into lf and df,
// and answers the extra bits its lengths and distances carry.
uint64_t count_symbols(const symbol *syms, int count, uint32_t lf[286], uint32_t df[30]) {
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
    return extra;
}

// Writes one block of symbols standing for `covered` input bytes at `raw`.
void write_block(out_buf &o, const symbol *syms, int count, const uint8_t *raw, size_t covered, bool final) {
    uint32_t lf[286] = {}, df[30] = {};
    uint64_t extra = count_symbols(syms, count, lf, df);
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

// A binary tree of the window's positions per 3-byte hash, ordered by the strings that start
// there: one descent from the root finds, at a position, every match longer than the ones found
// before it, and leaves the position as the new root.
struct match {
    uint16_t len;
    uint16_t dist;
};

inline uint32_t hash3(const uint8_t *p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - hash_bits);
}

struct matcher {
    const uint8_t *data;
    size_t n;
    int32_t head[1 << hash_bits];
    int32_t child[2 * window];  // each position's smaller and larger subtrees (-1 empty)

    static size_t extend(const uint8_t *a, const uint8_t *b, size_t l, size_t max) {
        while (l + 8 <= max) {
            uint64_t x, y;
            std::memcpy(&x, a + l, 8);
            std::memcpy(&y, b + l, 8);
            if (x != y) return l + size_t(__builtin_ctzll(x ^ y) >> 3);
            l += 8;
        }
        while (l < max && a[l] == b[l]) l++;
        return l;
    }
    // Puts position p (at least 3 bytes before the end) into the tree. With `out`, writes the
    // matches of at least 3 bytes met on the way, each longer than the one before, and returns how
    // many; at most max_depth + 1 are written. A match of nice_len bytes or more ends the descent.
    int advance(size_t p, match *out) {
        const uint8_t *cur = data + p;
        const size_t max = std::min<size_t>(258, n - p), nice = std::min<size_t>(nice_len, max);
        const uint32_t h = hash3(cur);
        int32_t node = head[h];
        head[h] = int32_t(p);
        int32_t *lt = &child[2 * (p & (window - 1))], *gt = lt + 1;
        const int32_t cutoff = int32_t(p) - int32_t(window) + 1;
        if (node < 0 || node < cutoff) {
            *lt = *gt = -1;
            return 0;
        }
        size_t best_lt = 0, best_gt = 0, len = 0, best = 2;
        int count = 0;
        for (int depth = max_depth;;) {
            const uint8_t *m = data + node;
            int32_t *kids = &child[2 * (uint32_t(node) & (window - 1))];
            if (m[len] == cur[len]) {
                len = extend(m, cur, len + 1, nice);
                if (len >= nice) {
                    // Only the match that ends the descent is followed past nice_len.
                    *lt = kids[0];
                    *gt = kids[1];
                    if (out) out[count++] = match{uint16_t(extend(m, cur, len, max)), uint16_t(p - size_t(node))};
                    return count;
                }
                if (out && len > best) {
                    best = len;
                    out[count++] = match{uint16_t(len), uint16_t(p - size_t(node))};
                }
            }
            if (m[len] < cur[len]) {
                *lt = node;
                lt = &kids[1];
                node = *lt;
                best_lt = len;
                if (best_gt < len) len = best_gt;
            } else {
                *gt = node;
                gt = &kids[0];
                node = *gt;
                best_gt = len;
                if (best_lt < len) len = best_lt;
            }
            if (node < 0 || node < cutoff || --depth == 0) {
                *lt = *gt = -1;
                return count;
            }
        }
    }
};

// Bit costs of one block's symbols in sixteenths of a bit, the length and distance costs with
// their extra bits.
struct cost_model {
    uint32_t lit[256];
    uint32_t len[259];
    uint32_t dist[30];
};

constexpr uint32_t bit = 16;

// Costs from code lengths; a symbol without a code is priced as a long one it would get.
void costs_from_lengths(cost_model &cm, const uint8_t *ll, const uint8_t *dl) {
    for (int i = 0; i < 256; i++) cm.lit[i] = (ll[i] ? ll[i] : 13) * bit;
    for (int l = 3; l <= 258; l++) {
        int c = maps.len_code[l];
        cm.len[l] = ((ll[257 + c] ? ll[257 + c] : 13) + len_extra[c]) * bit;
    }
    for (int d = 0; d < 30; d++) cm.dist[d] = ((dl[d] ? dl[d] : 10) + dist_extra[d]) * bit;
}

// The starting costs of a part's first block: literals from the block's own byte counts, a
// length symbol and a distance code at 6 and 5 bits before their extra bits.
void default_costs(cost_model &cm, const uint8_t *raw, size_t n) {
    uint32_t lf[286] = {};
    for (size_t i = 0; i < n; i++) lf[raw[i]]++;
    uint8_t ll[286];
    build_lengths(lf, 256, 15, ll);
    for (int i = 0; i < 256; i++) cm.lit[i] = (ll[i] ? ll[i] : 13) * bit;
    for (int l = 3; l <= 258; l++) cm.len[l] = (6 + len_extra[maps.len_code[l]]) * bit;
    for (int d = 0; d < 30; d++) cm.dist[d] = (5 + dist_extra[d]) * bit;
}

// The symbol counts of a parse, and its size in bits under its own Huffman codes (the trees'
// own description left out), which also sets the costs for the next pass.
uint64_t measure(const symbol *syms, int count, cost_model &next) {
    uint32_t lf[286] = {}, df[30] = {};
    uint64_t bits = count_symbols(syms, count, lf, df);
    uint8_t ll[286], dl[30];
    build_lengths(lf, 286, 15, ll);
    build_lengths(df, 30, 15, dl);
    for (int i = 0; i < 286; i++) bits += uint64_t(lf[i]) * ll[i];
    for (int i = 0; i < 30; i++) bits += uint64_t(df[i]) * dl[i];
    costs_from_lengths(next, ll, dl);
    return bits;
}

// The working memory of one part: the tree, the matches of the block being parsed (first[i] the
// first of position i's), the costs to the block's end and the chosen step at each position, and
// two symbol lists (the best parse so far and the one being tried).
struct parse_state {
    matcher tree;
    uint32_t first[block_span + 1];
    uint32_t cost[block_span + 1];
    match step[block_span];
    symbol syms[2][block_span];
    symbol pending[block_symbols + block_span];  // the block being gathered
    match *found = nullptr;
    size_t found_cap = 0;
};

// The cheapest parse of the block's `span` bytes at `raw` under the costs, found from the end
// back; returns the symbol count.
int parse_block(parse_state &st, const uint8_t *raw, size_t span, const cost_model &cm, symbol *out) {
    st.cost[span] = 0;
    for (size_t i = span; i-- > 0;) {
        uint32_t best = cm.lit[raw[i]] + st.cost[i + 1];
        match choice{1, 0};
        const size_t limit = span - i;
        size_t done = 2;
        for (uint32_t k = st.first[i]; k < st.first[i + 1] && done < limit; k++) {
            const match m = st.found[k];
            const size_t top = std::min<size_t>(m.len, limit);
            const uint32_t dc = cm.dist[dist_code(m.dist)];
            // Every length up to full_lengths, past it only the match's whole length.
            const size_t full = std::min<size_t>(top, full_lengths);
            for (size_t l = done + 1; l <= full; l++) {
                uint32_t c = cm.len[l] + dc + st.cost[i + l];
                if (c < best) {
                    best = c;
                    choice = match{uint16_t(l), m.dist};
                }
            }
            if (top > full) {
                uint32_t c = cm.len[top] + dc + st.cost[i + top];
                if (c < best) {
                    best = c;
                    choice = match{uint16_t(top), m.dist};
                }
            }
            done = top;
        }
        st.cost[i] = best;
        st.step[i] = choice;
    }
    int count = 0;
    for (size_t i = 0; i < span;) {
        const match m = st.step[i];
        if (m.dist) {
            out[count++] = symbol{m.len, m.dist};
            i += m.len;
        } else {
            out[count++] = symbol{raw[i], 0};
            i++;
        }
    }
    return count;
}

struct part_job {
    const uint8_t *data;
    size_t length;
    uint32_t parts;
    out_buf *outs;
};

// Compresses one part into its own output; a non-final part ends on a byte boundary after an
// empty stored block so that parts join by plain concatenation. The part is cut into blocks of
// spans of block_span bytes; each span's matches are found once, then parsed `passes` times,
// each pass priced with the Huffman codes of the one before (the first with the previous span's),
// and the smallest parse goes into the block being gathered.
void compress_part(const uint8_t *data, size_t n, bool final, out_buf &o) {
    auto *st = static_cast<parse_state *>(tarn_alloc(sizeof(parse_state)));
    if (!st) {
        o.ok = 0;
        return;
    }
    new (st) parse_state;
    matcher &m = st->tree;
    m.data = data;
    m.n = n;
    std::memset(m.head, 0xFF, sizeof m.head);
    cost_model cm;
    bool have_costs = false;
    size_t s = 0, pending_start = 0;
    int pending = 0;
    uint64_t pending_bits = 0;
    do {
        const size_t span = std::min(block_span, n - s);
        uint32_t used = 0;
        size_t skip_to = 0;
        for (size_t i = 0; i < span; i++) {
            st->first[i] = used;
            const size_t p = s + i;
            if (n - p < 3) continue;
            if (p < skip_to) {
                m.advance(p, nullptr);
                continue;
            }
            if (st->found_cap - used < size_t(max_depth) + 1) {
                size_t cap = st->found_cap ? st->found_cap * 2 : 65536;
                auto *grown = static_cast<match *>(tarn_realloc(st->found, cap * sizeof(match)));
                if (!grown) {
                    o.ok = 0;
                    break;
                }
                st->found = grown;
                st->found_cap = cap;
            }
            int c = m.advance(p, st->found + used);
            used += uint32_t(c);
            if (c && st->found[used - 1].len >= nice_len) skip_to = p + st->found[used - 1].len;
        }
        st->first[span] = used;
        if (!o.ok) break;
        if (!have_costs) default_costs(cm, data + s, span);
        int best = 0, best_count = 0;
        uint64_t best_bits = UINT64_MAX;
        for (int pass = 0; pass < passes; pass++) {
            int slot = pass == 0 ? 0 : 1 - best;
            int count = parse_block(*st, data + s, span, cm, st->syms[slot]);
            uint64_t bits = measure(st->syms[slot], count, cm);
            if (bits < best_bits) {
                best_bits = bits;
                best = slot;
                best_count = count;
            }
        }
        have_costs = true;
        s += span;
        // The span joins the block being gathered when one block of both costs no more than two
        // with a code description each, so that runs and repeats do not pay one every 32 KiB.
        std::memcpy(st->pending + pending, st->syms[best], size_t(best_count) * sizeof(symbol));
        if (pending > 0) {
            cost_model scratch;
            uint64_t joined = measure(st->pending, pending + best_count, scratch);
            if (joined <= pending_bits + best_bits + description_bits) {
                pending_bits = joined;
            } else {
                write_block(o, st->pending, pending, data + pending_start, s - span - pending_start, false);
                std::memmove(st->pending, st->pending + pending, size_t(best_count) * sizeof(symbol));
                pending = 0;
                pending_start = s - span;
                pending_bits = best_bits;
            }
        } else {
            pending_bits = best_bits;
        }
        pending += best_count;
        if (pending >= block_symbols || s == n) {
            write_block(o, st->pending, pending, data + pending_start, s - pending_start, final && s == n);
            pending = 0;
            pending_start = s;
        }
    } while (s < n);
    if (!final) {
        o.put(0, 3);
        o.align();
        const uint8_t empty[4] = {0x00, 0x00, 0xFF, 0xFF};
        o.bytes(empty, 4);
    } else {
        o.align();
    }
    tarn_free(st->found);
    tarn_free(st);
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
