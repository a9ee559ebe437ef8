// The song codec's context model, its training and its range coder (a 32-bit coder that carries
// through a cached byte). Encoder, decoder and trainer walk the symbols of a payload through one
// template, so the three cannot disagree on the order of symbols or on the model's updates.
#include "format/xa_model.h"

#include "format/xa.h"
#include "util/core.h"

#include <cstring>

namespace {

// The tables lie in one array: sample_context answers 0..511, the 16 range tables stand at
// 512..527 and the 256 filter tables at 528..783, which fills TARN_XAC_TABLES.
constexpr int range_base = 512;
constexpr int filter_base = 528;
constexpr int32_t weight_limit = 1048576;
// The coder widens its range until it is at least this. With totals of at most 6000, range / total
// is then at least 16777216 / 6000 = 2796, so even a symbol of frequency 1 keeps a share of the
// range.
constexpr uint32_t top = 1u << 24;

void table_fresh(tarn_xac_table *t) {
    for (auto &f : t->freq) f = 2;
    t->total = 32;
}

}  // namespace

// The symbol must be 0..15. Encoder and decoder call this after coding a symbol, since the decoder
// can search the table just as it stood before that symbol.
void tarn_xac_freq_add(tarn_xac_table *t, int symbol) {
    t->freq[symbol] = uint16_t(t->freq[symbol] + 24);
    t->total = uint16_t(t->total + 24);
    if (t->total > 6000) {
        uint32_t sum = 0;
        for (auto &f : t->freq) {
            // Rounding up keeps a frequency of 1 at 1; a 0 would leave the coder no range for that
            // symbol.
            f = uint16_t((f + 1) / 2);
            sum += f;
        }
        t->total = uint16_t(sum);
    }
}

namespace {

inline int32_t clamp32(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : int32_t(v); }

// The predictor's inputs for one sample and what it predicts.
struct inputs {
    int32_t x[12];
    int n;
    int32_t p;  // the learned prediction
    int32_t t;  // the ADPCM filter's prediction
};

// Chooses the table for sample j of a unit of `side` and fills the predictor's inputs.
int sample_context(const tarn_xac_model *m, int side, int stereo, int j, int filter, int step, inputs *in) {
    const int32_t *h = m->history[side];
    for (int k = 0; k < 8; k++) in->x[k] = h[k];
    in->n = 8;
    if (stereo) {
        if (side == 1) {
            // The left unit of this pair is already coded: its samples j..j-3 (places below 4
            // reach the previous left unit's last samples).
            for (int k = 0; k < 4; k++) in->x[8 + k] = m->cross[4 + j - k];
        } else {
            // The left unit is coded before its right partner, so the right side's newest samples
            // still come from the previous pair, and they stay the same through the whole unit.
            for (int k = 0; k < 4; k++) in->x[8 + k] = m->history[1][k];
        }
        in->n = 12;
    }
    int64_t acc = 0;
    for (int k = 0; k < in->n; k++) acc += int64_t(m->weights[side][k]) * in->x[k];
    in->p = clamp32(acc >> 16, -32768, 32767);
    in->t = (tarn_xa_k0[filter] * h[0] + tarn_xa_k1[filter] * h[1] + 32) >> 6;
    int32_t diff = in->p - in->t;
    int32_t d;
    // The distance is counted in half nibble steps, a nibble step being 1 << step. With step 4 a
    // nibble step is 16, and a diff of 40 gives (40 + 4) >> 3 = 5, two and a half nibble steps.
    // Steps 0 and 1 stand apart because the shifts below would be negative or have nothing to
    // round.
    if (step == 0) d = diff * 2;
    else if (step == 1) d = diff;
    else d = (diff + (1 << (step - 2))) >> (step - 1);
    d = clamp32(d, -32, 31);
    static constexpr int32_t bounds[7] = {90, 128, 192, 256, 384, 640, 1024};
    int c = 0;
    // The level is in 1/256 of a sample and the bounds grow with the step, so the class tells the
    // error relative to a nibble step. With step 3 a level of 2048 (8 samples) reaches 256 << 3
    // but not 384 << 3, which gives class 4.
    int64_t level = m->level[side];
    while (c < 7 && level >= (int64_t(bounds[c]) << step)) c++;
    return (d + 32) * 8 + c;
}

// The model's step after sample nibble n, shared by training, encoding and decoding.
void update(tarn_xac_model *m, int side, int j, int shift, int n, const inputs &in) {
    // The nibble is a two's complement number: 13 becomes -3, which at shift 8 adds -12288 >> 8 =
    // -48 to the filter's prediction.
    int32_t signed_n = n >= 8 ? n - 16 : n;
    int32_t s = clamp32(int64_t(in.t) + ((signed_n * 4096) >> shift), -32768, 32767);
    int64_t e = int64_t(s) - in.p;
    // Starting at 1 keeps the division below defined when the inputs are all silent.
    int64_t energy = 1;
    for (int k = 0; k < in.n; k++) energy += int64_t(in.x[k]) * in.x[k];
    // A normalised least-mean-squares step. After the shifts by 28 and 16 the weights, in 1/65536,
    // move so that the same inputs would predict about 1/16 of the error better. Integer
    // arithmetic throughout lets the decoder repeat the encoder's weights exactly.
    int64_t gain = e * (int64_t(1) << 28) / energy;
    int32_t *w = m->weights[side];
    for (int k = 0; k < in.n; k++) w[k] = clamp32(int64_t(w[k]) + ((gain * in.x[k]) >> 16), -weight_limit, weight_limit);
    int64_t size = (e < 0 ? -e : e) * 256;
    // The mean moves 1/32 of the way: from level 256, an error of 9 samples (2304) gives 256 +
    // 2048 / 32 = 320.
    m->level[side] += int32_t((size - m->level[side]) >> 5);
    int32_t *h = m->history[side];
    memmove(h + 1, h, 7 * sizeof(int32_t));
    h[0] = s;
    // The right unit that follows reads these as its cross inputs; in mono they are stored but not
    // read.
    if (side == 0) m->cross[4 + j] = s;
}

// Walks every symbol of one payload in coding order. `op.code(table, index, symbol)` gives the
// symbol actually coded (the decoder ignores the one passed in); with Op::writes the symbols are
// stored into the payload, which the decoder hands in zeroed.
template <class Op>
void walk(tarn_xac_model *m, uint8_t *payload, int stereo, Op &op) {
    for (int g = 0; g < 18; g++) {
        uint8_t *grp = payload + 120 * g;
        for (int u = 0; u < 8; u++) {
            int side = stereo ? (u & 1) : 0;
            uint8_t last = m->last_param[side];
            int ri = range_base + (last & 0x0F);
            int r = op.code(&m->tables[ri], ri, grp[u] & 0x0F);
            // The filter's table depends on the previous filter nibble and on the range just
            // coded. After a parameter of 0x2A, a new range of 9 uses range table 522 and filter
            // table 528 + 0x29 = 569.
            int fi = filter_base + ((last & 0xF0) | r);
            int h = op.code(&m->tables[fi], fi, grp[u] >> 4);
            uint8_t p = uint8_t(r | (h << 4));
            if (Op::writes) grp[u] = p;
            m->last_param[side] = p;
            // Before a new left unit overwrites places 4..31, the last four samples of the old one
            // move to 0..3, where the right unit's first samples look back.
            if (side == 0) memcpy(m->cross, m->cross + 28, 4 * sizeof(int32_t));
            // Ranges 13..15 decode as 9, but the parameter byte keeps the nibble as coded, so the
            // payload comes back bit for bit.
            int shift = r > 12 ? 9 : r;
            int step = 12 - shift;
            int filter = h & 3;
            // Two units share a column of bytes, one column in every 4: units 2 and 3 both use
            // column 1, unit 2 the low nibbles and unit 3 the high ones.
            uint8_t *bytes = grp + 8 + u / 2;
            int nib = (u & 1) ? 4 : 0;
            for (int j = 0; j < 28; j++) {
                inputs in;
                int ti = sample_context(m, side, stereo, j, filter, step, &in);
                int n = op.code(&m->tables[ti], ti, (bytes[4 * j] >> nib) & 0x0F);
                if (Op::writes) bytes[4 * j] = uint8_t(bytes[4 * j] | (n << nib));
                update(m, side, j, shift, n, in);
            }
            op.unit_done(m, side);
        }
    }
}

inline uint32_t cum_below(const tarn_xac_table *t, int s) {
    uint32_t c = 0;
    for (int k = 0; k < s; k++) c += t->freq[k];
    return c;
}

struct encoder_op {
    static constexpr bool writes = false;
    uint8_t *out = nullptr;
    size_t size = 0, cap = 0;
    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    uint8_t cache = 0;
    // Counts the bytes held back: the cache and any run of 0xFF behind it. The initial 1 stands
    // for the empty cache, so the stream opens with a byte of 0.
    uint64_t pending = 1;
    bool failed = false;

    void put(uint8_t b) {
        if (size == cap) {
            size_t ncap = cap ? cap * 2 : 4096;
            uint8_t *n = static_cast<uint8_t *>(tarn_realloc(out, ncap));
            if (!n) {
                // `out` is left as it was, so tarn_xac_encode still holds a pointer to free.
                failed = true;
                return;
            }
            out = n;
            cap = ncap;
        }
        out[size++] = b;
    }
    void shift_low() {
        // A top byte of 0xFF without a carry could still be raised by a later one, so it is just
        // counted. Once settled, a cache of 0x12 with two held 0xFF goes out as 12 FF FF, or as 13
        // 00 00 with a carry.
        if ((low >> 24) != 0xFF) {
            uint8_t carry = uint8_t(low >> 32);
            put(uint8_t(cache + carry));
            for (; pending > 1; pending--) put(uint8_t(0xFF + carry));
            cache = uint8_t(low >> 24);
            pending = 1;
        } else {
            pending++;
        }
        low = (low << 8) & 0xFFFFFFFFu;
    }
    int code(tarn_xac_table *t, int, int s) {
        uint32_t r = range / t->total;
        low += uint64_t(cum_below(t, s)) * r;
        range = r * t->freq[s];
        // A rare symbol can need two rounds: a range of 2796 becomes 715776 and then passes 1 <<
        // 24.
        while (range < top) {
            shift_low();
            range <<= 8;
        }
        tarn_xac_freq_add(t, s);
        return s;
    }
    void unit_done(tarn_xac_model *, int) {}
    void finish() {
        // Five shifts push out the cache and the four bytes of `low`, which the decoder needs to
        // settle the last symbols.
        for (int i = 0; i < 5; i++) shift_low();
    }
};

struct decoder_op {
    static constexpr bool writes = true;
    tarn_xac_decoder *d;

    // Past the end the input reads as zeros, so a short stream decodes to some payload without an
    // error.
    uint8_t next() { return d->pos < d->end ? *d->pos++ : 0; }
    int code(tarn_xac_table *t, int, int) { return rc_decode(t); }
    int rc_decode(tarn_xac_table *t) {
        uint32_t r = d->range / t->total;
        uint32_t v = d->code / r;
        // Bytes that did not come from the encoder can lead past the total; the clamp keeps the
        // search on a symbol of the table.
        if (v > uint32_t(t->total - 1)) v = t->total - 1;
        int s = 0;
        uint32_t c = 0;
        while (s < 15 && c + t->freq[s] <= v) c += t->freq[s++];
        // `code` is kept relative to the encoder's `low`, so the decoder subtracts here what the
        // encoder added.
        d->code -= c * r;
        d->range = r * t->freq[s];
        while (d->range < top) {
            d->range <<= 8;
            d->code = (d->code << 8) | next();
        }
        tarn_xac_freq_add(t, s);
        return s;
    }
    void unit_done(tarn_xac_model *, int) {}
};

struct train_op {
    static constexpr bool writes = false;
    tarn_xac_stats *st;
    // Training leaves the tables alone and counts instead. The contexts do not depend on the
    // frequencies, so the walk still picks the same tables as a coder with the same weights and
    // levels.
    int code(tarn_xac_table *, int index, int s) {
        st->counts[index][s]++;
        return s;
    }
    void unit_done(tarn_xac_model *m, int side) {
        for (int k = 0; k < 12; k++) st->weight_sum[side][k] += m->weights[side][k];
        st->level_sum[side] += m->level[side];
        st->units[side]++;
    }
};

// A coding start: the model's tables, weights and levels with its running state cleared.
void start_from(tarn_xac_model *dst, const tarn_xac_model *src) {
    if (!src) {
        tarn_xac_model_fresh(dst);
        return;
    }
    memcpy(dst, src, sizeof *dst);
    memset(dst->history, 0, sizeof dst->history);
    memset(dst->cross, 0, sizeof dst->cross);
    memset(dst->last_param, 0, sizeof dst->last_param);
}

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void tarn_xac_model_fresh(tarn_xac_model *model) {
    memset(model, 0, sizeof *model);
    // A zeroed table would have a total of 0, by which the coder divides.
    for (auto &t : model->tables) table_fresh(&t);
    model->level[0] = model->level[1] = 256;
}

// One model runs on through the payloads of a part, so they should be in playing order. No
// payloads count as success with zeroed stats; 0 means null stats or a failed allocation.
int tarn_xac_train_part(const uint8_t *payloads, int count, const uint8_t *stereo_flags, tarn_xac_stats *stats) {
    if (!stats) return 0;
    memset(stats, 0, sizeof *stats);
    if (!payloads || count <= 0) return 1;
    tarn_xac_model *m = static_cast<tarn_xac_model *>(tarn_alloc(sizeof *m));
    if (!m) return 0;
    tarn_xac_model_fresh(m);
    train_op op{stats};
    for (int i = 0; i < count; i++) {
        // The trainer never writes, so the payload is only read.
        uint8_t *p = const_cast<uint8_t *>(payloads + size_t(i) * TARN_XAC_PAYLOAD);
        walk(m, p, stereo_flags ? stereo_flags[i] : 0, op);
    }
    tarn_free(m);
    return 1;
}

void tarn_xac_train_finish(const tarn_xac_stats *stats, int parts, tarn_xac_model *model) {
    tarn_xac_model_fresh(model);
    if (!stats || parts <= 0) return;
    for (int t = 0; t < TARN_XAC_TABLES; t++) {
        uint64_t count[16] = {}, z = 0;
        for (int p = 0; p < parts; p++)
            for (int s = 0; s < 16; s++) count[s] += stats[p].counts[t][s];
        for (int s = 0; s < 16; s++) z += count[s];
        if (z == 0) continue;
        uint32_t total = 0;
        for (int s = 0; s < 16; s++) {
            // Counts are scaled to a sum of at most 1600, and the + 1 keeps unseen symbols
            // codable, so a total is at most 1616. With 3200 symbols seen, a count of 1000 gives
            // 501.
            uint64_t f = (z < 1601 ? count[s] : count[s] * 1600 / z) + 1;
            model->tables[t].freq[s] = uint16_t(f);
            total += uint32_t(f);
        }
        model->tables[t].total = uint16_t(total);
    }
    for (int side = 0; side < 2; side++) {
        int64_t units = 0, level = 0, w[12] = {};
        for (int p = 0; p < parts; p++) {
            units += stats[p].units[side];
            level += stats[p].level_sum[side];
            for (int k = 0; k < 12; k++) w[k] += stats[p].weight_sum[side][k];
        }
        // A side that was not coded, such as the right one of a mono song, keeps its fresh weights
        // and level.
        if (units <= 0) continue;
        for (int k = 0; k < 12; k++) model->weights[side][k] = int32_t(w[k] / units);
        model->level[side] = int32_t(level / units);
    }
}

// `out` needs 784 x 32 + 2 x 52 = 25192 bytes. The totals are not stored, as the reader sums them
// again.
void tarn_xac_model_write(const tarn_xac_model *model, uint8_t *out) {
    uint8_t *p = out;
    for (const auto &t : model->tables)
        for (uint16_t f : t.freq) {
            *p++ = uint8_t(f);
            *p++ = uint8_t(f >> 8);
        }
    for (int side = 0; side < 2; side++) {
        for (int k = 0; k < 12; k++, p += 4) put32(p, uint32_t(model->weights[side][k]));
        put32(p, uint32_t(model->level[side]));
        p += 4;
    }
}

// On a 0 the model may be partly filled and must not be used. The checks hold the coder's rules:
// no zero frequency and no total above 6000.
int tarn_xac_model_read(tarn_xac_model *model, const uint8_t *bytes) {
    if (!model) return 0;
    memset(model, 0, sizeof *model);
    if (!bytes) return 0;
    const uint8_t *p = bytes;
    for (auto &t : model->tables) {
        uint32_t sum = 0;
        for (auto &f : t.freq) {
            f = uint16_t(p[0] | p[1] << 8);
            p += 2;
            if (f == 0) return 0;
            sum += f;
        }
        if (sum > 6000) return 0;
        t.total = uint16_t(sum);
    }
    for (int side = 0; side < 2; side++) {
        for (int k = 0; k < 12; k++, p += 4) {
            int32_t w = int32_t(get32(p));
            if (w < -weight_limit || w > weight_limit) return 0;
            model->weights[side][k] = w;
        }
        uint32_t level = get32(p);
        p += 4;
        // An error is at most 65535 samples, or 16776960 in 1/256, so no level that update() makes
        // exceeds this.
        if (level > 16777216u) return 0;
        model->level[side] = int32_t(level);
    }
    return 1;
}

// The caller owns the buffer and frees it with tarn_free. Without payloads the result is still a
// buffer, of the five flushed bytes.
uint8_t *tarn_xac_encode(const uint8_t *payloads, int count, const uint8_t *stereo_flags,
                         const tarn_xac_model *model, size_t *out_size) {
    if (count > 0 && !payloads) return nullptr;
    tarn_xac_model *m = static_cast<tarn_xac_model *>(tarn_alloc(sizeof *m));
    if (!m) return nullptr;
    start_from(m, model);
    encoder_op op;
    for (int i = 0; i < count && !op.failed; i++) {
        uint8_t *p = const_cast<uint8_t *>(payloads + size_t(i) * TARN_XAC_PAYLOAD);
        walk(m, p, stereo_flags ? stereo_flags[i] : 0, op);
    }
    op.finish();
    tarn_free(m);
    if (op.failed) {
        tarn_free(op.out);
        return nullptr;
    }
    if (out_size) *out_size = op.size;
    return op.out;
}

void tarn_xac_decode_begin(tarn_xac_decoder *decoder, const uint8_t *bytes, size_t length,
                           const tarn_xac_model *model) {
    if (!decoder) return;
    start_from(&decoder->model, model);
    // The decoder keeps pointers into `bytes`, so the buffer must outlive the decoding.
    decoder->pos = bytes;
    decoder->end = bytes ? bytes + length : bytes;
    decoder->code = 0;
    // A range of 0 marks a decoder without input.
    decoder->range = 0;
    if (!bytes || length == 0) return;
    decoder->range = 0xFFFFFFFFu;
    decoder_op op{decoder};
    op.next();  // the encoder's first byte is always its initial cache
    for (int i = 0; i < 4; i++) decoder->code = (decoder->code << 8) | op.next();
}

// Sectors come in the order they were encoded and need the same stereo flags, since the model
// carries on from one call to the next.
int tarn_xac_decode_sector(tarn_xac_decoder *decoder, int stereo, uint8_t *out) {
    if (!decoder || !out || decoder->range == 0) return 0;
    // The walk ORs each nibble into its byte, so old contents would mix with the sound.
    memset(out, 0, TARN_XAC_PAYLOAD);
    decoder_op op{decoder};
    walk(&decoder->model, out, stereo ? 1 : 0, op);
    return 1;
}
