// The movie frame codec. Encoding parses a frame bitstream, refuses anything it could not give
// back bit for bit, and codes its blocks with two-way decisions whose probabilities adapt as the
// frames go by; decoding runs the same model over the stream and writes the canonical bitstream.
// The stream is untrusted: reads past its end give zero bytes, every decoded value is range
// checked before it is stored, and a failed frame fails the rest of the stream.
#include "pack/mov.h"

#include "format/mdec.h"
#include "pack/cds.h"
#include "util/core.h"

#include <cstring>

namespace {

// Encoding and decoding both refuse a longer bitstream, through usable_length.
constexpr size_t max_frame_bytes = 16u << 20;
// After each normalise the range is at least this, so range >> 12 is at least 4096 and even the
// smallest probability gets a share that is not empty.
constexpr uint32_t top = 1u << 24;

// Slot bases of the model's decisions.
constexpr int slot_copy = 0;
// Each base is the one before it plus all the slots its contexts can reach, so adding a context
// class moves every later base. Here 3 planes, 3 gradient groups and 2 predictors make 18 slots,
// and 12 + 18 = 30.
constexpr int slot_dc_zero = 12;
constexpr int slot_dc_sign = 30;
constexpr int slot_dc_unary = 33;
// The unary slots before this are 3 planes x 6 gradient classes x 2 predictors x 20 steps = 720,
// and 33 + 720 = 753.
constexpr int slot_dc_length = 753;
// Each plane has 12 length slots although code_size uses 11 of them: 753 + 36 = 789.
constexpr int slot_more = 789;
constexpr int slot_zero = 1941;
// 2 plane kinds x 64 positions x 6 sum classes x 5 previous-frame classes x 3 count classes =
// 11520 slots lie before this base.
constexpr int slot_sign = 13461;
constexpr int slot_level_unary = 16917;
// The level slots before this are 2 x 64 x 6 x 5 x 14 steps = 53760.
constexpr int slot_level_length = 70677;

// Stands in for a missing left or above neighbour, so the context sums in code_block need no null
// checks.
const tarn_mdc_block zero_block = {};

// ---- range coder ----

bool grow_out(tarn_mdc *c) {
    // c->out and c->out_cap change only after the allocation succeeded, so tarn_mdc_free still
    // holds a valid pointer when it did not.
    size_t cap = c->out_cap ? c->out_cap * 2 : 65536;
    uint8_t *p = (uint8_t *)tarn_realloc(c->out, cap);
    if (!p) {
        c->failed = 1;
        return false;
    }
    c->out = p;
    c->out_cap = cap;
    return true;
}

// Once growing has failed every later byte is dropped, so callers test the failed flag at the end
// of a frame or stream and not after each byte.
void put_byte(tarn_mdc *c, uint8_t b) {
    if (c->failed) return;
    if (c->out_len == c->out_cap && !grow_out(c)) return;
    c->out[c->out_len++] = b;
}

// Takes the top byte off low. An addition to low can still carry into bytes already taken, so the
// last one waits in cache, and pending counts it together with the 0xFF bytes that follow it.
void shift_low(tarn_mdc *c) {
    // A 0xFF byte would hand a later carry on to the byte before it, so it can only be counted
    // until the carry is known.
    if ((c->low >> 24) == 0xFF) {
        c->pending++;
    } else {
        const uint8_t carry = (uint8_t)(c->low >> 32);
        // With cache 0x12 and pending 3, a carry writes 13 00 00 and no carry writes 12 FF FF.
        put_byte(c, (uint8_t)(c->cache + carry));
        for (; c->pending > 1; c->pending--) put_byte(c, (uint8_t)(0xFF + carry));
        c->cache = (uint8_t)(c->low >> 24);
        c->pending = 1;
    }
    // The carry has been added and the top byte is now held by cache or pending, so both are cut
    // from low; left in, they would count twice.
    c->low = (c->low << 8) & 0xFFFFFFFFu;
}

uint8_t next_in(tarn_mdc *c) { return c->in < c->in_end ? *c->in++ : 0; }

// Both directions test only range, which changes the same way in each, so the decoder takes in a
// byte exactly when the encoder shifts one out.
void normalise(tarn_mdc *c) {
    while (c->range < top) {
        c->range <<= 8;
        if (c->decoding) c->code = c->code << 8 | next_in(c);
        else shift_low(c);
    }
}

// A two-way decision: bit 0 is the first branch. Encoding codes `bit`; decoding ignores it.
// Either way the decision's value comes back.
// Splits the range at `bound`: the first branch (bit 0) keeps the lower part.
int split(tarn_mdc *c, uint32_t bound, int bit) {
    // code is the distance of the stream's value from the low end of the current range, so
    // comparing it with bound tells which part the encoder chose.
    if (c->decoding) bit = c->code >= bound;
    if (!bit) {
        c->range = bound;
    } else {
        if (c->decoding) c->code -= bound;
        else c->low += bound;
        c->range -= bound;
    }
    normalise(c);
    return bit;
}

int decide(tarn_mdc *c, uint16_t *p, int bit) {
    // *p is the chance of bit 0 in 4096ths.
    bit = split(c, (c->range >> 12) * *p, bit);
    // Moves the chance 1/32 of the way towards what was seen: from 2048 a 0 gives 2112 and a 1
    // gives 1984. The shifts round down, so the value stays within 31..4065 and neither branch can
    // end up with an empty range.
    if (!bit) *p = (uint16_t)(*p + ((4096 - *p) >> 5));
    else *p = (uint16_t)(*p - (*p >> 5));
    return bit;
}

// Codes a bit without a model, at the cost of one whole bit. An odd range loses one unit in the
// halving, the same in both directions.
int even_bit(tarn_mdc *c, int bit) {
    c->range >>= 1;
    if (c->decoding) {
        bit = c->code >= c->range;
        if (bit) c->code -= c->range;
    } else if (bit) {
        c->low += c->range;
    }
    normalise(c);
    return bit;
}

uint32_t even_bits(tarn_mdc *c, uint32_t value, int n) {
    uint32_t v = 0;
    // The highest bit goes first. While decoding, value is ignored and v gathers the bits read.
    for (int i = n - 1; i >= 0; i--) v = v << 1 | (uint32_t)even_bit(c, (int)(value >> i & 1));
    return v;
}

// A number v >= 0: k unary decisions, then for what is left its bit length in the 11 length
// slots and the bits below its top bit. -1 when a decoded length runs past the slots.
int32_t code_size(tarn_mdc *c, int32_t v, int unary, int k, int length) {
    // v is never below i here, so v != i means "larger": v = 2 is coded as 1, 1, 0.
    for (int i = 0; i < k; i++)
        if (!decide(c, &c->prob[unary + i], v != i)) return i;
    // Starts at 1 for v == k, so there is a top bit to measure. With k = 14 and v = 20, e is 7 and
    // n is 2: the length decisions are 1, 1, 0, the low bits are 11, and the result is (4 | 3) +
    // 14 - 1 = 20.
    const uint32_t e = c->decoding ? 0 : (uint32_t)(v - k + 1);
    int n = 0;
    if (!c->decoding)
        while ((e >> (n + 1)) != 0) n++;
    int len = 0;
    for (;; len++) {
        // Lengths 0 to 10 reach e = 2047. The largest DC residual the encoder can meet is 2046,
        // which arrives as v = 2045 with k = 20 and gives e = 2026, so only a damaged stream gets
        // here.
        if (len == 11) return -1;
        if (!decide(c, &c->prob[length + len], len < n)) break;
    }
    // Only the low len bits of e are sent; its top bit follows from the length and is put back
    // below.
    const uint32_t low_bits = even_bits(c, e, len);
    return (int32_t)(((1u << len) | low_bits) + (uint32_t)k - 1);
}

// ---- frame bitstreams ----

struct bit_in {
    const uint8_t *data;  // the coded part, after the 8-byte header
    uint64_t total;       // bits
    uint64_t pos;
    // The data is 16-bit little-endian words read from the top bit down: position 0 is bit 7 of
    // byte 1, position 8 is bit 7 of byte 0. Positions past the end read as 0, which lets peek(16)
    // look beyond a short tail.
    uint32_t bit(uint64_t at) const {
        if (at >= total) return 0;
        const uint64_t w = at >> 4;
        const int b = 15 - (int)(at & 15);
        return (data[w * 2 + (b >= 8 ? 1 : 0)] >> (b & 7)) & 1;
    }
    uint32_t peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) v = v << 1 | bit(pos + (uint64_t)i);
        return v;
    }
    // pos may pass total here; parse_block tests for that after reading.
    uint32_t get(int n) {
        uint32_t v = peek(n);
        pos += (uint64_t)n;
        return v;
    }
};

struct bit_out {
    uint8_t *data;
    uint64_t total;  // room in bits
    uint64_t pos;
    // Writes the whole value or nothing. It only sets one bits, so the buffer must be zeroed
    // beforehand.
    bool put(uint32_t v, int n) {
        if (pos + (uint64_t)n > total) return false;
        for (int i = n - 1; i >= 0; i--, pos++)
            if ((v >> i) & 1) {
                const int b = 15 - (int)(pos & 15);
                data[(pos >> 4) * 2 + (b >= 8 ? 1 : 0)] |= (uint8_t)(1u << (b & 7));
            }
        return true;
    }
};

// 0x1FF stays 511, 0x200 becomes -512 and 0x3FF becomes -1.
int sign_extend10(uint32_t v) { return (v & 0x200) ? (int)v - 0x400 : (int)v; }

// Parses one version-2 block; false for anything the codec does not take.
bool parse_block(bit_in *in, tarn_mdc_block *b) {
    memset(b->levels, 0, sizeof b->levels);
    // If these ten bits run off the end, the test at the top of the loop finds it.
    b->levels[0] = (int16_t)sign_extend10(in->get(10));
    b->last = 0;
    int index = 0;
    for (;;) {
        if (in->pos + 2 > in->total) return false;
        if (in->peek(2) == 2) {
            in->pos += 2;
            return true;
        }
        int run, level;
        // The escape: 000001, then a 6-bit run and a 10-bit signed level.
        if (in->peek(6) == 1) {
            in->pos += 6;
            run = (int)in->get(6);
            level = sign_extend10(in->get(10));
            // The grid marks an absent level by 0, so an explicit zero would be lost when the
            // block is written again.
            if (level == 0) return false;
        } else {
            const int len = tarn_mdec_ac_read(in->peek(16), &run, &level);
            if (len == 0) return false;
            in->pos += (uint64_t)len;
            // The table's length leaves out the sign bit that follows the code.
            if (in->get(1)) level = -level;
        }
        // Reads past the end are padded with zeros, so a code cut off by the end may still look
        // valid until this test.
        if (in->pos > in->total) return false;
        // run counts the zeros skipped, and index 0 is the DC value: a first run of 0 lands on
        // index 1.
        index += run + 1;
        if (index > 63) return false;
        b->levels[index] = (int16_t)level;
        b->last = (uint8_t)index;
    }
}

// The inverse of parse_block, with one fixed choice: the 22-bit escape is used only where the
// table has no code. An input that escapes a pair the table does have comes out different, and the
// encoder refuses that frame.
bool write_block(bit_out *out, const tarn_mdc_block *b) {
    if (!out->put((uint32_t)b->levels[0] & 0x3FF, 10)) return false;
    int prev = 0;
    for (int i = 1; i < 64; i++) {
        const int level = b->levels[i];
        if (level == 0) continue;
        const int run = i - prev - 1, mag = level < 0 ? -level : level;
        prev = i;
        uint32_t code;
        const int len = tarn_mdec_ac_code(run, mag, &code);
        bool ok = len ? out->put(code << 1 | (level < 0 ? 1u : 0u), len + 1)
                      : out->put(1, 6) && out->put((uint32_t)run, 6) && out->put((uint32_t)level & 0x3FF, 10);
        if (!ok) return false;
    }
    return out->put(2, 2);
}

// True when the bits from `pos` are the end code 0111111111 and then only zeros.
bool standard_tail(const bit_in &in, uint64_t pos) {
    if (pos + 10 > in.total) return false;
    bit_in t = in;
    t.pos = pos;
    if (t.get(10) != 0x1FF) return false;
    for (uint64_t at = t.pos; at < in.total; at++)
        if (in.bit(at)) return false;
    return true;
}

// ---- the model ----

int sum_class(int s) { return s <= 2 ? s : s <= 4 ? 3 : s <= 8 ? 4 : 5; }
// code_block also uses class 5 when a neighbour is missing. The DC unary slots have room for just
// these six classes.
int gradient_class(int d) { return d == 0 ? 0 : d <= 2 ? 1 : d <= 6 ? 2 : d <= 16 ? 3 : d <= 40 ? 4 : 5; }
int sign_class(int x) { return x == 0 ? 0 : x > 0 ? 1 : 2; }
int absi(int x) { return x < 0 ? -x : x; }
// 0 means there is no previous frame; 1 to 4 stand for a previous magnitude of 0, 1, 2, and 3 or
// more.
int prev_class(const tarn_mdc_block *p, int k) {
    if (!p) return 0;
    const int a = absi(p->levels[k]);
    return (a < 3 ? a : 3) + 1;
}

// Where block k of the bitstream lives in a grid, and its neighbours.
struct placed {
    size_t index;
    int m;  // 0 luma, 1 Cr, 2 Cb
    long left, above, above_left;  // -1 when missing
};

placed place(uint32_t cols, uint32_t rows, size_t k) {
    // Macroblocks run down each column, then on to the next column to the right. With 20 columns
    // and 15 rows, k = 100 is macroblock 16 at x = 1, y = 1 with c = 4: bx = 2, by = 3, and the
    // index is 3 * 40 + 2 = 122.
    const size_t mb = k / 6, x = mb / rows, y = mb % rows;
    const int c = (int)(k % 6);
    size_t base, pw, bx, by;
    placed p{};
    // The bitstream sends Cr, Cb and then four luma blocks, while the grid holds the luma plane
    // first and the two chroma planes behind it.
    if (c < 2) {
        pw = cols;
        base = (size_t)4 * cols * rows + (c == 0 ? 0 : (size_t)cols * rows);
        bx = x;
        by = y;
        p.m = c + 1;
    } else {
        pw = (size_t)2 * cols;
        base = 0;
        bx = 2 * x + (size_t)(c % 2);
        by = 2 * y + (size_t)((c - 2) / 2);
        p.m = 0;
    }
    p.index = base + by * pw + bx;
    // These three neighbours come earlier in coding order, so they already hold this frame's
    // values in both directions. A block above and to the right may not have been coded yet and
    // could not serve as context.
    p.left = bx > 0 ? (long)(p.index - 1) : -1;
    p.above = by > 0 ? (long)(p.index - pw) : -1;
    p.above_left = bx > 0 && by > 0 ? (long)(p.index - pw - 1) : -1;
    return p;
}

// Codes one block (encoding: `b` holds its parsed levels). False on a decoded value out of range.
bool code_block(tarn_mdc *c, tarn_mdc_block *b, const tarn_mdc_block *lp, const tarn_mdc_block *ap,
                const tarn_mdc_block *alp, const tarn_mdc_block *prev, int m) {
    const tarn_mdc_block &l = lp ? *lp : zero_block, &a = ap ? *ap : zero_block;
    const int ch = m != 0;
    // The entry may carry this flag from an older frame, and the blocks to the right and below use
    // it as context.
    b->copied = 0;
    if (prev) {
        const int slot = slot_copy + 6 * ch + 2 * (l.copied + a.copied) + prev->copied;
        const int same = c->decoding ? 0 : memcmp(b->levels, prev->levels, sizeof b->levels) == 0;
        // A copied block also takes over the old spatial and spatial_error without computing them
        // from this frame's neighbours. Both directions do so, which keeps later predictions
        // equal.
        if (decide(c, &c->prob[slot], same)) {
            *b = *prev;
            b->copied = 1;
            b->temporal_error = 0;
            return true;
        }
    }
    int spatial, g = 5;
    if (lp && ap) {
        // alp needs no test of its own: place gives above_left whenever left and above both exist.
        const int u = l.levels[0], v = a.levels[0], w = alp->levels[0];
        const int lo = u < v ? u : v, hi = u < v ? v : u;
        // The median of left, above and left + above - corner. With u = 100 and v = 120, a corner
        // of 110 predicts 110 and a corner of 130 predicts 100; the result never leaves the span
        // of u and v.
        spatial = w >= hi ? lo : w <= lo ? hi : u + v - w;
        g = gradient_class(absi(u - w) + absi(v - w));
    } else {
        spatial = lp ? l.levels[0] : ap ? a.levels[0] : 0;
    }
    int temporal = 0, prediction = spatial, temporal_pred = 0;
    if (prev) {
        // Corrects the spatial guess by what that guess missed in the previous frame. With spatial
        // 100, an old DC of 90 and an old guess of 84, this is 106.
        temporal_pred = spatial + prev->levels[0] - prev->spatial;
        // The choice is not sent: both directions derive it from the errors of blocks already
        // coded. A tie keeps the spatial prediction.
        if (l.temporal_error + a.temporal_error < l.spatial_error + a.spatial_error) {
            temporal = 1;
            prediction = temporal_pred;
        }
    }
    int residual = c->decoding ? 0 : b->levels[0] - prediction;
    const int g2 = g < 2 ? g : 2;
    if (decide(c, &c->prob[slot_dc_zero + temporal + 6 * m + 2 * g2], residual != 0)) {
        const int negative = decide(c, &c->prob[slot_dc_sign + m], residual < 0);
        // Zero is already ruled out, so the magnitude is sent less one.
        const int32_t mag = code_size(c, absi(residual) - 1, slot_dc_unary + 20 * temporal + 40 * g + 240 * m, 20,
                                      slot_dc_length + 12 * m);
        if (mag < 0) return false;
        residual = negative ? -(mag + 1) : mag + 1;
    } else {
        residual = 0;
    }
    const int dc = prediction + residual;
    // write_block keeps only 10 bits of the DC value, so anything outside the signed 10-bit range
    // would be cut to a different number.
    if (dc < -512 || dc > 511) return false;
    // The entry still holds a block from an older frame, and the loop below stores only non-zero
    // levels. When encoding, the levels are the parsed input and must stay.
    if (c->decoding) memset(b->levels, 0, sizeof b->levels);
    b->levels[0] = (int16_t)dc;
    b->spatial = (int16_t)spatial;
    // The two errors steer the choice of predictor in the blocks to the right and below.
    b->spatial_error = (int16_t)absi(dc - spatial);
    b->temporal_error = (int16_t)(prev ? absi(dc - temporal_pred) : 99);

    int p = 1, count = 0, last = 0;
    const int more_base = slot_more + 576 * ch, zero_base = slot_zero + 5760 * ch;
    for (;;) {
        // Counts the neighbours that still have levels at p or later: with l.last = 5 and a.last =
        // 2, p = 4 gives 1.
        const int near = (l.last >= p) + (a.last >= p);
        const int q = prev ? (prev->last < p ? 1 : 2) : 0;
        // A 1 here means that no level is left and ends the block.
        if (decide(c, &c->prob[more_base + 9 * p + 3 * near + q], c->decoding ? 0 : b->last < p)) break;
        const int r = count == 0 ? 0 : count <= 3 ? 1 : 2;
        int k = p;
        // The decision above promised a level at p or later. If every position up to 62 is zero it
        // must be at 63, so that position is never asked about.
        for (; k <= 62; k++) {
            const int sa = sum_class(absi(l.levels[k]) + absi(a.levels[k]));
            if (decide(c, &c->prob[zero_base + 90 * k + 15 * sa + 3 * prev_class(prev, k) + r],
                       c->decoding ? 0 : b->levels[k] != 0))
                break;
        }
        p = k;
        const int level = c->decoding ? 0 : b->levels[p];
        const int sign_slot = slot_sign + 1728 * ch + 27 * p + 9 * sign_class(l.levels[p]) +
                              3 * sign_class(a.levels[p]) + (prev ? sign_class(prev->levels[p]) : 0);
        const int negative = decide(c, &c->prob[sign_slot], level < 0);
        const int sa = sum_class(absi(l.levels[p]) + absi(a.levels[p]));
        const int32_t mag = code_size(c, absi(level) - 1,
                                      slot_level_unary + 26880 * ch + 420 * p + 70 * sa + 14 * prev_class(prev, p),
                                      14, slot_level_length + 12 * ch);
        // The limits are those of the 10-bit level field, -512 to 511.
        if (mag < 0 || mag + 1 > (negative ? 512 : 511)) return false;
        b->levels[p] = (int16_t)(negative ? -(mag + 1) : mag + 1);
        last = p;
        count++;
        // Nothing can follow position 63, and another round with p = 64 would use slots that
        // belong to the next group.
        if (p == 63) break;
        p++;
    }
    // Blocks coded later, and this place in the next frame, read last as context. When encoding,
    // this is the value parse_block already found.
    b->last = (uint8_t)last;
    return true;
}

// Codes a frame's header words and blocks and its tail decision (1 for the standard end).
// Encoding takes word0, q and `standard` as given.
bool frame_code(tarn_mdc *c, size_t blocks, uint32_t *word0, uint32_t *q, int *standard) {
    *word0 = even_bits(c, *word0, 16);
    *q = even_bits(c, *q, 16);
    for (size_t k = 0; k < blocks; k++) {
        const placed pl = place(c->cols, c->rows, k);
        tarn_mdc_block *g = c->grid;
        // Null for the first frame and after a change of grid size; every block of the frame then
        // goes without the copy decision and the temporal prediction.
        const tarn_mdc_block *prev = c->have_prev ? &c->prev_grid[pl.index] : nullptr;
        if (!code_block(c, &g[pl.index], pl.left >= 0 ? &g[pl.left] : nullptr, pl.above >= 0 ? &g[pl.above] : nullptr,
                        pl.above_left >= 0 ? &g[pl.above_left] : nullptr, prev, pl.m))
            return false;
    }
    *standard = !split(c, (c->range >> 1) & ~0x7FFu, !*standard);
    // While decoding the failed flag stands until the frame is done; only an encoder's output
    // can fail here.
    return c->decoding || !c->failed;
}

// Makes the grids fit the frame; the old ones are kept in *old until the frame is done.
struct grids_backup {
    tarn_mdc_block *grid, *prev_grid;
    uint32_t cols, rows;
    int have_prev;
    bool replaced;
};

// On failure c is left as it was.
bool fit_grids(tarn_mdc *c, uint32_t width, uint32_t height, grids_backup *old) {
    *old = {c->grid, c->prev_grid, c->cols, c->rows, c->have_prev, false};
    // Sizes round up to whole macroblocks: 320 x 240 gives 20 x 15 and 1800 blocks. Widths 305 to
    // 320 share one grid, so a change among them keeps the previous frame usable.
    const uint32_t cols = (width + 15) / 16, rows = (height + 15) / 16;
    if (c->grid && cols == c->cols && rows == c->rows) return true;
    const size_t n = (size_t)cols * rows * 6;
    tarn_mdc_block *a = (tarn_mdc_block *)tarn_calloc(n, sizeof(tarn_mdc_block));
    tarn_mdc_block *b = (tarn_mdc_block *)tarn_calloc(n, sizeof(tarn_mdc_block));
    if (!a || !b) {
        tarn_free(a);
        tarn_free(b);
        return false;
    }
    c->grid = a;
    c->prev_grid = b;
    c->cols = cols;
    c->rows = rows;
    // The new previous grid holds only zeros and no frame, so nothing may be predicted from it.
    c->have_prev = 0;
    old->replaced = true;
    return true;
}

void drop_grids(tarn_mdc *c, const grids_backup &old, bool success) {
    // Unchanged grids need nothing even after a failure: c->grid is scratch until swap_grids, and
    // prev_grid has not been written.
    if (!old.replaced) return;
    if (success) {
        tarn_free(old.grid);
        tarn_free(old.prev_grid);
        return;
    }
    // Puts back the old pair with its size and have_prev, so that the next frame can still be
    // predicted from the last one coded.
    tarn_free(c->grid);
    tarn_free(c->prev_grid);
    c->grid = old.grid;
    c->prev_grid = old.prev_grid;
    c->cols = old.cols;
    c->rows = old.rows;
    c->have_prev = old.have_prev;
}

// The finished frame becomes the reference, and the older grid is reused for the next frame. Its
// entries are stale until they are parsed or coded.
void swap_grids(tarn_mdc *c) {
    tarn_mdc_block *t = c->grid;
    c->grid = c->prev_grid;
    c->prev_grid = t;
    c->have_prev = 1;
}

// The length must be even because the bits are stored in 16-bit words.
bool usable_length(size_t length) { return length >= 8 && length <= max_frame_bytes && length % 2 == 0; }
bool usable_size(uint32_t w, uint32_t h) { return w >= 1 && w <= 4096 && h >= 1 && h <= 4096; }

uint32_t le16(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }

}  // namespace

tarn_mdc *tarn_mdc_new(void) {
    tarn_mdc *c = (tarn_mdc *)tarn_calloc(1, sizeof(tarn_mdc));
    if (!c) return nullptr;
    // 2048 of 4096 gives both branches even odds at the start.
    for (uint16_t &p : c->prob) p = 2048;
    c->range = 0xFFFFFFFFu;
    // pending counts the cache byte itself. The first shift_low therefore writes the initial zero
    // byte, which tarn_mdc_decode_begin skips.
    c->pending = 1;
    return c;
}

void tarn_mdc_free(tarn_mdc *c) {
    if (!c) return;
    tarn_free(c->grid);
    tarn_free(c->prev_grid);
    tarn_free(c->out);
    tarn_free(c);
}

// Every refusal of the input comes before frame_code, so a refused frame leaves the coder, the
// probabilities and the previous grid as they were and the caller may go on with the next frame.
// Running out of output memory is final, because failed stays set.
int tarn_mdc_encode_frame(tarn_mdc *c, const uint8_t *bits, size_t length, uint32_t width, uint32_t height) {
    if (!c || !bits || c->decoding || c->failed || c->finished || !usable_length(length)) return 0;
    if (le16(bits + 2) != 0x3800 || le16(bits + 6) != 2 || !usable_size(width, height)) return 0;
    grids_backup old;
    if (!fit_grids(c, width, height, &old)) return 0;
    const size_t blocks = (size_t)c->cols * c->rows * 6;
    bit_in in{bits + 8, (uint64_t)(length - 8) * 8, 0};
    bool ok = true;
    for (size_t k = 0; ok && k < blocks; k++) ok = parse_block(&in, &c->grid[place(c->cols, c->rows, k).index]);
    const uint64_t end = in.pos;
    // Only a frame whose canonical rewrite is the input itself can come back bit for bit.
    uint8_t *canon = ok ? (uint8_t *)tarn_calloc(length - 8 + 2, 1) : nullptr;
    if (ok && !canon) ok = false;
    if (ok) {
        bit_out out{canon, (uint64_t)(length - 8) * 8, 0};
        for (size_t k = 0; ok && k < blocks; k++) ok = write_block(&out, &c->grid[place(c->cols, c->rows, k).index]);
        ok = ok && out.pos == end;
        for (uint64_t at = 0; ok && at < end; at++) {
            const int b = 15 - (int)(at & 15);
            const uint32_t mine = (canon[(at >> 4) * 2 + (b >= 8 ? 1 : 0)] >> (b & 7)) & 1;
            ok = mine == in.bit(at);
        }
    }
    tarn_free(canon);
    if (!ok) {
        drop_grids(c, old, false);
        return 0;
    }
    // frame_code sends this as a decision with fixed even odds that never adapt; its bound equals
    // (range >> 12) * 2048.
    int standard = standard_tail(in, end);
    uint32_t word0 = le16(bits), q = le16(bits + 4);
    frame_code(c, blocks, &word0, &q, &standard);
    // Any other tail goes out bit by bit with no length of its own. The decoder reads until its
    // output is full, so it must be given the same frame length as was encoded.
    if (!standard)
        for (uint64_t at = end; at < in.total; at++) even_bit(c, (int)in.bit(at));
    drop_grids(c, old, true);
    swap_grids(c);
    return c->failed ? 0 : 1;
}

uint8_t *tarn_mdc_encode_end(tarn_mdc *c, size_t *length) {
    if (length) *length = 0;
    if (!c || c->decoding || c->failed || c->finished) return nullptr;
    // One step for the cached byte and four for the bytes of low. low is 0 after the fourth, so
    // the fifth also releases any 0xFF bytes still pending.
    for (int i = 0; i < 5; i++) shift_low(c);
    c->finished = 1;
    if (c->failed) return nullptr;
    uint8_t *out = c->out;
    size_t n = c->out_len;
    if (!out) {
        out = (uint8_t *)tarn_alloc(1);
        if (!out) return nullptr;
    }
    // The caller owns the buffer from here on; clearing the pointer keeps tarn_mdc_free from
    // releasing it.
    c->out = nullptr;
    c->out_len = c->out_cap = 0;
    if (length) *length = n;
    return out;
}

// Expects a coder fresh from tarn_mdc_new, since the probabilities are not reset here. The stream
// is not copied and must stay in place until the last frame is decoded.
void tarn_mdc_decode_begin(tarn_mdc *c, const uint8_t *stream, size_t length) {
    if (!c) return;
    c->decoding = 1;
    c->range = 0xFFFFFFFFu;
    c->in = stream;
    c->in_end = stream ? stream + length : stream;
    // Drops the zero byte that the encoder's first shift_low writes; the next four bytes fill code
    // to the width of range.
    next_in(c);
    c->code = 0;
    for (int i = 0; i < 4; i++) c->code = c->code << 8 | next_in(c);
}

int tarn_mdc_decode_frame(tarn_mdc *c, uint32_t width, uint32_t height, uint8_t *out, size_t length) {
    if (!c || !out || !c->decoding || c->failed || !usable_length(length) || !usable_size(width, height)) return 0;
    grids_backup old;
    if (!fit_grids(c, width, height, &old)) return 0;
    drop_grids(c, old, true);  // a decoder never goes back to the old grids
    // Set in advance so that every early return below leaves the stream failed: by then the
    // probabilities and the read position have moved and cannot be taken back.
    c->failed = 1;
    const size_t blocks = (size_t)c->cols * c->rows * 6;
    uint32_t word0 = 0, q = 0;
    int standard = 0;
    if (!frame_code(c, blocks, &word0, &q, &standard)) return 0;
    // bit_out::put only sets ones, and the zeros after a standard end code come from here as well.
    memset(out, 0, length);
    // The second and fourth words are not in the stream, because the encoder accepts only these
    // values.
    const uint32_t head[4] = {word0, 0x3800, q, 2};
    for (int i = 0; i < 4; i++) {
        out[i * 2] = (uint8_t)head[i];
        out[i * 2 + 1] = (uint8_t)(head[i] >> 8);
    }
    bit_out bo{out + 8, (uint64_t)(length - 8) * 8, 0};
    for (size_t k = 0; k < blocks; k++)
        if (!write_block(&bo, &c->grid[place(c->cols, c->rows, k).index])) return 0;
    if (standard) {
        if (!bo.put(0x1FF, 10)) return 0;
    } else {
        while (bo.pos < bo.total) bo.put((uint32_t)even_bit(c, 0), 1);
    }
    swap_grids(c);
    c->failed = 0;
    return 1;
}

// ---- the MOV1 container ----

struct tarn_movie_fill {
    tarn_mdc *decoder;
    // One byte per sector, 1 where a video piece was left out of the sector data.
    uint8_t *marks;
    uint8_t *frame;
    uint32_t count;
    // The sector from which tarn_movie_fill_next goes on looking for a frame.
    uint32_t next;
    int failed;
};

namespace {

// read_header allows at most 64 pieces and a length that fits them, so any accepted frame fits a
// buffer of this size.
constexpr size_t frame_room = (size_t)64 * TARN_MOVIE_PIECE;

uint32_t le32(const uint8_t *p) { return le16(p) | le16(p + 2) << 16; }
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// The movie header of a video sector as 32 bytes from user-data offset 0.
struct movie_header {
    uint32_t index, pieces, number, length, width, height;
};

bool is_video_header(const uint8_t *h) { return le16(h) == 0x0160 && le16(h + 2) == 0x8001; }

// A header the codec's frames may have: 1..64 pieces, index below the count, and a bitstream
// that fits them.
bool read_header(const uint8_t *h, movie_header *out) {
    if (!is_video_header(h)) return false;
    *out = {le16(h + 4), le16(h + 6), le32(h + 8), le32(h + 12), le16(h + 16), le16(h + 18)};
    return out->pieces >= 1 && out->pieces <= 64 && out->index < out->pieces &&
           out->length <= out->pieces * (uint32_t)TARN_MOVIE_PIECE;
}

// The index is left out because it differs from piece to piece.
bool same_frame(const movie_header &a, const movie_header &b) {
    return a.pieces == b.pieces && a.number == b.number && a.length == b.length && a.width == b.width &&
           a.height == b.height;
}

// Finds frame starting at sector `first`, fills its pieces into buf and their sectors into
// `where`; true when every piece was found.
bool collect(const uint8_t *sectors, uint32_t count, uint32_t first, const movie_header &head, uint8_t *buf,
             uint32_t *where) {
    uint32_t found = 0;
    // Sectors of other kinds between the pieces are passed over. A video sector with the wrong
    // index or another frame's fields ends the search.
    for (uint32_t i = first; i < count && found < head.pieces; i++) {
        const uint8_t *s = sectors + (size_t)i * TARN_CDS_SECTOR;
        if (!tarn_cds_form1(s) || !is_video_header(s + 24)) continue;
        movie_header h;
        if (!read_header(s + 24, &h) || h.index != found || !same_frame(h, head)) break;
        // The user data starts at 24 and the 32-byte header comes first, so the piece starts at
        // 56.
        memcpy(buf + (size_t)found * TARN_MOVIE_PIECE, s + 56, TARN_MOVIE_PIECE);
        where[found++] = i;
    }
    return found == head.pieces;
}

bool zero_after(const uint8_t *buf, size_t from, size_t to) {
    for (size_t i = from; i < to; i++)
        if (buf[i]) return false;
    return true;
}

bool is_mov1(const uint8_t *bytes, size_t length) {
    return bytes && length > 11 && memcmp(bytes, "MOV1", 4) == 0;
}

// The two parts of a container whose lengths add up exactly.
bool split_container(const uint8_t *bytes, size_t length, const uint8_t **cds, size_t *l1, const uint8_t **stream, size_t *l2) {
    if (!is_mov1(bytes, length)) return false;
    *l1 = le32(bytes + 4);
    *l2 = le32(bytes + 8);
    // The sum is made in 64 bits so that two large lengths cannot wrap round to the right total.
    if ((uint64_t)*l1 + *l2 + 12 != length) return false;
    *cds = bytes + 12;
    *stream = bytes + 12 + *l1;
    return true;
}

}  // namespace

uint8_t *tarn_movie_pack(const uint8_t *sectors, uint32_t count, size_t *out_length) {
    if (out_length) *out_length = 0;
    if (!sectors && count) return nullptr;
    uint8_t *mask = (uint8_t *)tarn_calloc(count ? count : 1, 1);
    uint8_t *buf = (uint8_t *)tarn_alloc(frame_room);
    tarn_mdc *enc = tarn_mdc_new();
    uint8_t *result = nullptr;
    size_t result_len = 0;
    if (mask && buf && enc) {
        uint32_t coded = 0, where[64];
        for (uint32_t i = 0; i < count;) {
            const uint8_t *s = sectors + (size_t)i * TARN_CDS_SECTOR;
            movie_header h;
            // The order matters: encoding comes last because its success moves the model on and
            // commits the frame. The bytes after h.length must be zero because unpacking fills
            // them with zeros.
            if (!tarn_cds_form1(s) || !read_header(s + 24, &h) || h.index != 0 ||
                !collect(sectors, count, i, h, buf, where) ||
                !zero_after(buf, h.length, (size_t)h.pieces * TARN_MOVIE_PIECE) ||
                !tarn_mdc_encode_frame(enc, buf, h.length, h.width, h.height)) {
                // The sector stays unmasked and is kept whole in the sector part; the search goes
                // on with the next one.
                i++;
                continue;
            }
            for (uint32_t k = 0; k < h.pieces; k++) mask[where[k]] = 1;
            coded++;
            // collect found no video sector among those skipped here, so none of them could start
            // a frame.
            i = where[h.pieces - 1] + 1;
        }
        size_t l1 = 0, l2 = 0;
        uint8_t *stream = nullptr, *cds = nullptr;
        // Without a coded frame the plain sector container is written and no MOV1 header is
        // needed.
        bool plain = coded == 0;
        if (!plain) {
            stream = tarn_mdc_encode_end(enc, &l2);
            if (stream) cds = tarn_cds_pack_apart(sectors, count, &l1, nullptr, nullptr, nullptr, mask);
            // Both header fields hold 32 bits, so longer parts fall back to the plain container.
            if (stream && cds && (l1 > 0xFFFFFFFFu || l2 > 0xFFFFFFFFu)) plain = true;
            else if (!stream || !cds) {
                tarn_free(stream);
                tarn_free(cds);
                stream = cds = nullptr;
            }
        }
        if (plain) {
            tarn_free(stream);
            tarn_free(cds);
            result = tarn_cds_pack(sectors, count, &result_len);
        } else if (stream && cds) {
            result = (uint8_t *)tarn_alloc(12 + l1 + l2);
            if (result) {
                memcpy(result, "MOV1", 4);
                put32(result + 4, (uint32_t)l1);
                put32(result + 8, (uint32_t)l2);
                memcpy(result + 12, cds, l1);
                memcpy(result + 12 + l1, stream, l2);
                result_len = 12 + l1 + l2;
            }
            tarn_free(stream);
            tarn_free(cds);
        }
    }
    tarn_free(mask);
    tarn_free(buf);
    tarn_mdc_free(enc);
    if (result && out_length) *out_length = result_len;
    return result;
}

uint8_t *tarn_movie_unpack(const uint8_t *bytes, size_t length, int rebuild, size_t *out_length) {
    if (out_length) *out_length = 0;
    if (tarn_cds_is(bytes, length)) return tarn_cds_unpack(bytes, length, rebuild, out_length);
    const uint8_t *cds, *stream;
    size_t l1, l2;
    tarn_cds rd;
    if (!split_container(bytes, length, &cds, &l1, &stream, &l2) || !tarn_cds_read_begin(&rd, cds, l1, rebuild)) return nullptr;
    const uint32_t count = rd.count;
    uint8_t *sectors = (uint8_t *)tarn_alloc((size_t)count * TARN_CDS_SECTOR + 1);
    uint8_t *buf = (uint8_t *)tarn_alloc(frame_room);
    tarn_mdc *dec = tarn_mdc_new();
    bool ok = sectors && buf && dec;
    if (ok) tarn_mdc_decode_begin(dec, stream, l2);
    bool under_way = false;
    movie_header frame{};
    for (uint32_t i = 0; ok && i < count; i++) {
        // Gives the movie header when the sector's video piece was left out, and null otherwise.
        // It comes before tarn_cds_read_sector, which needs the decoded piece.
        const uint8_t *head = tarn_cds_read_video(&rd);
        const uint8_t *kept = nullptr;
        if (head) {
            movie_header h;
            ok = read_header(head, &h);
            if (ok && !under_way) {
                ok = h.index == 0;
                if (ok) {
                    memset(buf, 0, (size_t)h.pieces * TARN_MOVIE_PIECE);
                    // The whole frame is decoded at its first piece; the later pieces are only
                    // handed out of buf as their sectors come up.
                    ok = tarn_mdc_decode_frame(dec, h.width, h.height, buf, h.length);
                    frame = h;
                    under_way = true;
                }
            } else if (ok) {
                // The pieces must come in order with an unchanged count, which keeps the offset
                // into buf within the frame.
                ok = h.index == frame.index + 1 && h.pieces == frame.pieces;
                frame.index = h.index;
            }
            if (ok) {
                kept = buf + (size_t)h.index * TARN_MOVIE_PIECE;
                if (h.index + 1 == h.pieces) under_way = false;
            }
        }
        ok = ok && tarn_cds_read_sector(&rd, kept, sectors + (size_t)i * TARN_CDS_SECTOR);
    }
    tarn_free(buf);
    tarn_mdc_free(dec);
    if (!ok) {
        tarn_free(sectors);
        return nullptr;
    }
    if (out_length) *out_length = (size_t)count * TARN_CDS_SECTOR;
    return sectors;
}

// Gives all sectors at once, with zeros where video pieces belong; each tarn_movie_fill_next then
// puts in one frame. A plain container is complete straight away and leaves *fill null. The
// decoder reads directly from bytes, so that buffer must outlive the fill.
uint8_t *tarn_movie_unpack_begin(const uint8_t *bytes, size_t length, size_t *out_length, tarn_movie_fill **fill) {
    if (out_length) *out_length = 0;
    if (fill) *fill = nullptr;
    if (tarn_cds_is(bytes, length)) return tarn_cds_unpack(bytes, length, 0, out_length);
    const uint8_t *cds, *stream;
    size_t l1, l2;
    tarn_cds rd;
    if (!fill || !split_container(bytes, length, &cds, &l1, &stream, &l2) || !tarn_cds_read_begin(&rd, cds, l1, 0)) return nullptr;
    const uint32_t count = rd.count;
    uint8_t *sectors = (uint8_t *)tarn_alloc((size_t)count * TARN_CDS_SECTOR + 1);
    tarn_movie_fill *f = (tarn_movie_fill *)tarn_calloc(1, sizeof(tarn_movie_fill));
    static const uint8_t zeros[TARN_MOVIE_PIECE] = {};
    bool ok = sectors && f;
    if (ok) {
        f->marks = (uint8_t *)tarn_calloc(count ? count : 1, 1);
        f->frame = (uint8_t *)tarn_alloc(frame_room);
        f->decoder = tarn_mdc_new();
        f->count = count;
        ok = f->marks && f->frame && f->decoder;
    }
    for (uint32_t i = 0; ok && i < count; i++) {
        const bool masked = tarn_cds_read_video(&rd) != nullptr;
        f->marks[i] = masked;
        ok = tarn_cds_read_sector(&rd, masked ? zeros : nullptr, sectors + (size_t)i * TARN_CDS_SECTOR);
    }
    if (!ok) {
        tarn_free(sectors);
        // The struct was zeroed when allocated, so members not reached yet are null.
        tarn_movie_fill_end(f);
        return nullptr;
    }
    tarn_mdc_decode_begin(f->decoder, stream, l2);
    *fill = f;
    if (out_length) *out_length = (size_t)count * TARN_CDS_SECTOR;
    return sectors;
}

// Decodes one frame into its sectors. It gives 0 with *ready at the full count both when no marked
// sector is left and when a frame fails.
int tarn_movie_fill_next(tarn_movie_fill *f, uint8_t *sectors, uint32_t *ready) {
    if (ready) *ready = f ? f->count : 0;
    if (!f || !sectors || f->failed) return 0;
    uint32_t i = f->next;
    while (i < f->count && !f->marks[i]) i++;
    if (i >= f->count) return 0;
    // Stands until the frame is complete, so a failure on the way stops every later call.
    f->failed = 1;
    movie_header h;
    const uint8_t *s = sectors + (size_t)i * TARN_CDS_SECTOR;
    // The frame's size is read back from the sector itself, so the caller must pass the same
    // buffer with its headers unchanged.
    if (!read_header(s + 24, &h) || h.index != 0) return 0;
    memset(f->frame, 0, (size_t)h.pieces * TARN_MOVIE_PIECE);
    if (!tarn_mdc_decode_frame(f->decoder, h.width, h.height, f->frame, h.length)) return 0;
    for (uint32_t piece = 0; piece < h.pieces; piece++, i++) {
        while (i < f->count && !f->marks[i]) i++;
        if (i >= f->count) return 0;
        uint8_t *p = sectors + (size_t)i * TARN_CDS_SECTOR;
        movie_header ph;
        if (!read_header(p + 24, &ph) || ph.pieces != h.pieces || ph.index != piece) return 0;
        memcpy(p + 56, f->frame + (size_t)piece * TARN_MOVIE_PIECE, TARN_MOVIE_PIECE);
    }
    f->failed = 0;
    // Every sector before i is now final: those without a mark were complete from the start.
    f->next = i;
    if (ready) *ready = i;
    return 1;
}

// Does not touch the sector buffer, which belongs to the caller.
void tarn_movie_fill_end(tarn_movie_fill *f) {
    if (!f) return;
    tarn_mdc_free(f->decoder);
    tarn_free(f->marks);
    tarn_free(f->frame);
    tarn_free(f);
}
