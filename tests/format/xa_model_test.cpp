/*
 * Checks the lossless coder for XA audio payloads and the adaptive model behind it. Payloads come
 * from the writers, a model is trained on them or left out for a fresh one, and encoding followed
 * by decoding with the same model must give the bytes back. The model tests look underneath: which
 * statistics a payload adds to, how parts combine into a model, how tables adapt, and which stored
 * models are accepted. The last test pins the exact bytes of a trained model and of a coded run.
 */
#include "format/xa_model.h"
#include "support/xac_train.h"
#include "util/sink.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A run of payloads laid end to end, with one stereo flag for each. The two vectors must grow
// together, since count() goes by the flags and the coder finds payload i at i * TARN_XAC_PAYLOAD.
struct payloads {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> stereo;
    int count() const { return int(stereo.size()); }
    void add(const std::vector<uint8_t> &p, bool st) {
        bytes.insert(bytes.end(), p.begin(), p.end());
        stereo.push_back(st ? 1 : 0);
    }
};

// Sound as the songs have it: quantised sines with some noise, stereo, continuous.
payloads realistic(int count, double noise = 200, uint8_t coding = xaw::coding_stereo) {
    payloads p;
    xaw::signal sig;
    sig.noise = noise;
    xaw::encoder enc;
    // One encoder makes all sectors, so its prediction history runs on across them as in a real
    // song. Bit 0 of the coding byte tells stereo from mono.
    for (int i = 0; i < count; i++) p.add(xaw::payload(xaw::audio_sector(enc, sig, uint32_t(i), 0, coding)), coding & 1);
    return p;
}

payloads random_payloads(int count, uint32_t seed) {
    payloads p;
    // Payloads 0, 3, 6 and so on are marked mono and the rest stereo, so a run switches between
    // both layouts.
    for (int i = 0; i < count; i++) p.add(xaw::payload(xaw::random_sector(seed + uint32_t(i), 0, 0)), (i % 3) != 0);
    return p;
}

std::unique_ptr<tarn_xac_model> trained(const payloads &p) {
    // Models, statistics and decoders are kept on the heap in these tests because their tables are
    // large: a model's 784 tables alone take some 25 KB.
    auto m = std::make_unique<tarn_xac_model>();
    EXPECT_EQ(tt::xac_train(p.bytes.data(), p.count(), p.stereo.data(), m.get()), 1);
    return m;
}

// A null model means coding from the fresh state. The result is copied into a vector so that the
// coder's buffer can be freed here.
std::vector<uint8_t> encode(const payloads &p, const tarn_xac_model *m) {
    size_t n = 0;
    uint8_t *out = tarn_xac_encode(p.bytes.data(), p.count(), p.stereo.data(), m, &n);
    EXPECT_NE(out, nullptr);
    std::vector<uint8_t> v(out, out + n);
    tarn_free(out);
    return v;
}

// The number of payloads and their stereo flags come from shape, because the decoder is told the
// layout for each sector. The sectors must be decoded in order, since the model adapts as it goes.
std::vector<uint8_t> decode(const std::vector<uint8_t> &coded, const payloads &shape, const tarn_xac_model *m) {
    auto d = std::make_unique<tarn_xac_decoder>();
    tarn_xac_decode_begin(d.get(), coded.data(), coded.size(), m);
    std::vector<uint8_t> out(shape.bytes.size());
    for (int i = 0; i < shape.count(); i++)
        EXPECT_EQ(tarn_xac_decode_sector(d.get(), shape.stereo[size_t(i)], out.data() + size_t(i) * TARN_XAC_PAYLOAD), 1);
    return out;
}

}  // namespace

TEST(XacCodec, RoundTripIsIdentity) {
    payloads real = realistic(12), noisy = realistic(6, 6000), mono = realistic(6, 100, xaw::coding_mono);
    payloads rnd = random_payloads(10, 100);
    // Trained on the realistic run only; the noisy and random runs use it as well, because a badly
    // fitting model may cost size but must never cost exactness.
    auto model = trained(real);
    struct { const char *name; const payloads *p; const tarn_xac_model *m; } cases[] = {
        {"realistic fresh", &real, nullptr}, {"realistic trained", &real, model.get()},
        {"noisy trained", &noisy, model.get()}, {"mono fresh", &mono, nullptr},
        {"random fresh", &rnd, nullptr}, {"random trained", &rnd, model.get()},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> coded = encode(*c.p, c.m);
        EXPECT_EQ(decode(coded, *c.p, c.m), c.p->bytes);
    }
    // Realistic sound codes below its size; the trained model does better than a fresh one.
    size_t fresh = encode(real, nullptr).size(), good = encode(real, model.get()).size();
    EXPECT_LT(good, fresh);
    // The trained model must save at least 15 percent of the size.
    EXPECT_LT(good, real.bytes.size() * 85 / 100);
}

TEST(XacCodec, EmptyRunIsFiveZeroBytes) {
    size_t n = 99;
    uint8_t *out = tarn_xac_encode(nullptr, 0, nullptr, nullptr, &n);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(5, 0));
    auto d = std::make_unique<tarn_xac_decoder>();
    tarn_xac_decode_begin(d.get(), out, n, nullptr);
    uint8_t p[TARN_XAC_PAYLOAD];
    EXPECT_EQ(tarn_xac_decode_sector(d.get(), 1, p), 1);  // any request still gets a payload
    tarn_free(out);

    // Here the input is empty, unlike the five bytes above, so no sector can be decoded. A decoder
    // that is all zeros and was never started gives the same answer.
    tarn_xac_decode_begin(d.get(), p, 0, nullptr);
    EXPECT_EQ(tarn_xac_decode_sector(d.get(), 1, p), 0);
    tarn_xac_decoder zeroed{};
    EXPECT_EQ(tarn_xac_decode_sector(&zeroed, 0, p), 0);
}

// Damaged input decodes to payloads without reading past its end: the decoder's position stays
// inside the bytes given, what lies after them does not change the output, and a sector coded
// wholly before the damage still decodes exactly.
TEST(XacCodec, DamagedInputStaysInBounds) {
    payloads real = realistic(4);
    std::vector<uint8_t> coded = encode(real, nullptr);
    // A third of the data holds more than the first of the four sectors, so that one must still
    // come out whole; the flipped bit in the middle also lies after it.
    std::vector<uint8_t> cut(coded.begin(), coded.begin() + long(coded.size() / 3));
    std::vector<uint8_t> flipped = coded;
    flipped[coded.size() / 2] ^= 0x10;
    std::vector<uint8_t> junk(64, 0xFF);
    struct { const char *name; const std::vector<uint8_t> *in; bool first_whole; } cases[] = {
        {"cut", &cut, true}, {"flipped", &flipped, true}, {"junk", &junk, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> outs[2];
        // Decodes the same input twice with different bytes behind it. If the decoder used
        // anything past the end, the two outputs could differ.
        for (uint8_t fill : {0x00, 0xA5}) {
            // The input lies at the front of a larger buffer whose tail the decoder must not see.
            std::vector<uint8_t> room(c.in->size() + 4096, fill);
            std::copy(c.in->begin(), c.in->end(), room.begin());
            auto d = std::make_unique<tarn_xac_decoder>();
            tarn_xac_decode_begin(d.get(), room.data(), c.in->size(), nullptr);
            std::vector<uint8_t> out(real.bytes.size());
            for (int i = 0; i < real.count(); i++) {
                EXPECT_EQ(tarn_xac_decode_sector(d.get(), real.stereo[size_t(i)], out.data() + size_t(i) * TARN_XAC_PAYLOAD), 1);
                // The position may reach the end of the input but not go beyond it.
                EXPECT_LE(d->pos, room.data() + c.in->size());
                EXPECT_GE(d->pos, room.data());
            }
            outs[fill ? 1 : 0] = out;
        }
        EXPECT_EQ(outs[0], outs[1]);
        // Damage is not reported: each call above returned 1, and only the content differs from
        // the original.
        EXPECT_NE(outs[0], real.bytes);
        bool first = std::equal(real.bytes.begin(), real.bytes.begin() + TARN_XAC_PAYLOAD, outs[0].begin());
        EXPECT_EQ(first, c.first_whole);
    }
}

// The first sample of a unit with range 0 under a fresh model: P = T = 0 gives d = 0, and a level
// of 256 lies below 90 << 12, so class 0: table (0 + 32) * 8 + 0.
TEST(XacModel, FirstSampleTableUnderFreshModel) {
    std::vector<uint8_t> p(TARN_XAC_PAYLOAD, 0);
    // Each 120-byte group starts with 8 parameter bytes, one for each unit. The low nibble of the
    // byte after them is unit 0's first sample, here 5.
    p[8] = 0x05;  // unit 0, sample 0
    auto st = std::make_unique<tarn_xac_stats>();
    ASSERT_EQ(tarn_xac_train_part(p.data(), 1, nullptr, st.get()), 1);
    EXPECT_EQ(st->counts[256][5], 1u);
    // A payload has 18 groups of 8 units, so 144 parameters are counted. Tables from 512 on are
    // for ranges, those below for samples.
    EXPECT_EQ(st->counts[512][0], 18u * 8);  // every range coded after a parameter of 0
    // With no stereo flags given, all 144 units count for side 0 and none for side 1.
    EXPECT_EQ(st->units[0], 18 * 8);
    EXPECT_EQ(st->units[1], 0);
}

TEST(XacModel, HighRangesReconstructWithShiftNine) {
    // Ranges 13..15 predict and reconstruct exactly as range 9 (shift 9, step 3): the sample
    // tables seen and the predictor's path are the same; only the range tables differ.
    payloads base = random_payloads(2, 40);
    auto with_range = [&](int r) {
        payloads p = base;
        for (size_t i = 0; i < p.bytes.size(); i += 120)
            for (int u = 0; u < 8; u++) p.bytes[i + size_t(u)] = uint8_t((p.bytes[i + size_t(u)] & 0xF0) | r);
        auto st = std::make_unique<tarn_xac_stats>();
        EXPECT_EQ(tarn_xac_train_part(p.bytes.data(), p.count(), p.stereo.data(), st.get()), 1);
        return st;
    };
    auto ref = with_range(9);
    for (int r : {13, 14, 15}) {
        SCOPED_TRACE(r);
        auto st = with_range(r);
        // Compares only the first 512 tables of 16 counts, the sample tables. The range tables
        // after them have to differ, because the ranges themselves do.
        EXPECT_EQ(memcmp(st->counts, ref->counts, sizeof(uint32_t) * 16 * 512), 0);
        EXPECT_EQ(memcmp(st->weight_sum, ref->weight_sum, sizeof st->weight_sum), 0);
        EXPECT_EQ(memcmp(st->level_sum, ref->level_sum, sizeof st->level_sum), 0);
    }
}

TEST(XacModel, TableAdaptsAndHalves) {
    tarn_xac_table t;
    for (auto &f : t.freq) f = 1;
    t.freq[3] = 5970;
    t.total = 5985;
    // Each use adds 24. Halving rounds up, so 25 becomes 13, the ones stay 1 and no frequency
    // drops to 0, which could no longer be coded.
    tarn_xac_freq_add(&t, 0);  // 25, 1 x 14, 5970: total 6009 > 6000, halved
    EXPECT_EQ(t.freq[0], 13);
    EXPECT_EQ(t.freq[1], 1);
    EXPECT_EQ(t.freq[3], 2985);
    EXPECT_EQ(t.total, 13 + 14 + 2985);
    // 1 + 24 = 25, and the total of 3036 is far below 6000, so nothing is halved this time.
    tarn_xac_freq_add(&t, 1);
    EXPECT_EQ(t.freq[1], 25);
    EXPECT_EQ(t.total, 13 + 14 + 2985 + 24);
}

TEST(XacModel, FinishAveragesParts) {
    auto st = std::make_unique<tarn_xac_stats[]>(2);
    // The parts are summed, so all counts not set below must start at zero.
    memset(st.get(), 0, 2 * sizeof(tarn_xac_stats));
    st[0].counts[7][3] = 10;
    st[1].counts[7][3] = 5;
    st[1].counts[7][9] = 1;
    st[0].counts[600][0] = 2000;  // Z = 3200 over both parts: scaled to 1600
    st[1].counts[600][0] = 1000;
    st[1].counts[600][15] = 200;
    st[0].weight_sum[1][4] = -700;
    st[1].weight_sum[1][4] = -200;
    st[0].level_sum[1] = 1000;
    st[1].level_sum[1] = 2000;
    st[0].units[1] = 2;
    st[1].units[1] = 2;
    auto m = std::make_unique<tarn_xac_model>();
    tarn_xac_train_finish(st.get(), 2, m.get());
    // 10 + 5 counts plus 1 give 16, and the single count of symbol 9 gives 2. The added 1 keeps
    // the 14 unseen symbols codable, so the total is 32.
    EXPECT_EQ(m->tables[7].freq[3], 16);
    EXPECT_EQ(m->tables[7].freq[9], 2);
    EXPECT_EQ(m->tables[7].freq[0], 1);
    EXPECT_EQ(m->tables[7].total, 16 + 2 + 14);
    // 3000 * 1600 / 3200 + 1 = 1501, and for symbol 15 it is 100 + 1 = 101. Scaling keeps the
    // proportions while leaving the table room to adapt before its total passes 6000.
    EXPECT_EQ(m->tables[600].freq[0], 3000 * 1600 / 3200 + 1);
    EXPECT_EQ(m->tables[600].freq[15], 200 * 1600 / 3200 + 1);
    EXPECT_EQ(m->tables[8].freq[0], 2);  // never seen: fresh
    EXPECT_EQ(m->tables[8].total, 32);
    // Sums are divided by the units of both parts: -900 / 4 = -225 for the weight and 3000 / 4 =
    // 750 for the level. A side with no units keeps the fresh values instead of dividing by zero.
    EXPECT_EQ(m->weights[1][4], -225);
    EXPECT_EQ(m->level[1], 750);
    EXPECT_EQ(m->weights[0][0], 0);  // a side without units
    EXPECT_EQ(m->level[0], 256);
}

TEST(XacModel, TrainingLooksAtFirstQuarterOfEachBlock) {
    // 400 payloads reach into a second block of 256, of which training uses payloads 0 to 63 and
    // 256 to 319.
    payloads a = realistic(400);
    payloads b = a;
    // Payloads 64..255 and 320.. are not looked at.
    std::vector<uint8_t> other = xaw::payload(xaw::random_sector(5, 0, 0));
    // The indices touch both edges of the unused stretches, 64 and 255, as well as 320 and the
    // last payload. The comparison below also needs training to give the same bytes for the same
    // input.
    for (int i : {64, 100, 255, 320, 399}) memcpy(b.bytes.data() + size_t(i) * TARN_XAC_PAYLOAD, other.data(), TARN_XAC_PAYLOAD);
    auto ma = trained(a), mb = trained(b);
    EXPECT_EQ(memcmp(ma.get(), mb.get(), sizeof(tarn_xac_model)), 0);
    // Payload 256 is the first of the second block and is used, so the model must change now. This
    // shows that the equality above was not due to training ignoring its input.
    memcpy(b.bytes.data() + size_t(256) * TARN_XAC_PAYLOAD, other.data(), TARN_XAC_PAYLOAD);
    auto mc = trained(b);
    EXPECT_NE(memcmp(ma.get(), mc.get(), sizeof(tarn_xac_model)), 0);
}

TEST(XacModel, StoredFormRoundTrip) {
    auto m = trained(realistic(8));
    // History, cross values and last parameters are running state and are not part of the stored
    // form. They are set to nonzero values here so that the zeros after reading prove something.
    m->history[0][0] = 5;
    m->cross[3] = 9;
    m->last_param[1] = 0x33;
    std::vector<uint8_t> bytes(TARN_XAC_MODEL_BYTES);
    tarn_xac_model_write(m.get(), bytes.data());
    auto back = std::make_unique<tarn_xac_model>();
    ASSERT_EQ(tarn_xac_model_read(back.get(), bytes.data()), 1);
    EXPECT_EQ(memcmp(back->tables, m->tables, sizeof m->tables), 0);
    EXPECT_EQ(memcmp(back->weights, m->weights, sizeof m->weights), 0);
    EXPECT_EQ(memcmp(back->level, m->level, sizeof m->level), 0);
    EXPECT_EQ(back->history[0][0], 0);
    EXPECT_EQ(back->cross[3], 0);
    EXPECT_EQ(back->last_param[1], 0);
}

TEST(XacModel, ReadRefusesOutOfRangeFields) {
    auto fresh = std::make_unique<tarn_xac_model>();
    tarn_xac_model_fresh(fresh.get());
    std::vector<uint8_t> good(TARN_XAC_MODEL_BYTES);
    tarn_xac_model_write(fresh.get(), good.data());
    // The stored fields are little-endian, lowest byte first.
    auto put16 = [](std::vector<uint8_t> &b, size_t at, uint16_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); };
    auto put32 = [](std::vector<uint8_t> &b, size_t at, uint32_t v) { for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i)); };
    // The stored form is 784 tables of 16 two-byte frequencies, 784 * 32 = 25088 bytes, then for
    // each side 12 four-byte weights and a level: levels lie at 25136 and 25188. A fresh table is
    // sixteen twos, so setting one entry to 6001 - 30 makes the sum 6001. Each limit is tried at
    // its last good value and one past it. The edits are plain function pointers and cannot
    // capture, so the two writers are passed in.
    struct { const char *name; int ok; void (*edit)(std::vector<uint8_t> &, decltype(put16), decltype(put32)); } cases[] = {
        {"zero frequency", 0, [](auto &b, auto p16, auto) { p16(b, 32 * 100 + 6, 0); }},
        {"sum 6001", 0, [](auto &b, auto p16, auto) { p16(b, 32 * 783, 6001 - 30); }},
        {"sum 6000", 1, [](auto &b, auto p16, auto) { p16(b, 32 * 783, 6000 - 30); }},
        {"weight above", 0, [](auto &b, auto, auto p32) { p32(b, 25088 + 4 * 11, 1048577); }},
        {"weight below", 0, [](auto &b, auto, auto p32) { p32(b, 25140, uint32_t(-1048577)); }},
        {"weight limits", 1, [](auto &b, auto, auto p32) { p32(b, 25088, 1048576); p32(b, 25140, uint32_t(-1048576)); }},
        {"level above", 0, [](auto &b, auto, auto p32) { p32(b, 25136, 16777217); }},
        {"level negative", 0, [](auto &b, auto, auto p32) { p32(b, 25188, uint32_t(-1)); }},
        {"level limit", 1, [](auto &b, auto, auto p32) { p32(b, 25188, 16777216); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = good;
        c.edit(b, put16, put32);
        auto m = std::make_unique<tarn_xac_model>();
        EXPECT_EQ(tarn_xac_model_read(m.get(), b.data()), c.ok);
    }
}

// Freezes the format: a change in the model, the contexts or the coder changes these bytes.
TEST(XacCodec, GoldenEncoding) {
    // Realistic and random payloads together exercise both well and badly predicted sound. Both
    // vectors are extended alike, so flags and payloads stay matched.
    payloads p = realistic(6, 300);
    payloads r = random_payloads(2, 900);
    p.bytes.insert(p.bytes.end(), r.bytes.begin(), r.bytes.end());
    p.stereo.insert(p.stereo.end(), r.stereo.begin(), r.stereo.end());
    auto m = trained(p);
    std::vector<uint8_t> model_bytes(TARN_XAC_MODEL_BYTES);
    tarn_xac_model_write(m.get(), model_bytes.data());
    std::vector<uint8_t> coded = encode(p, m.get());
    // The model is hashed separately: if this value holds and the later ones change, the
    // difference lies in the coding and not in the training. The inputs come from the writers, so
    // a change to their signal or random sectors alters these values too.
    EXPECT_EQ(tarn_fnv64(TARN_FNV64_BASIS, model_bytes.data(), model_bytes.size()), 4562769686494248763ull);
    EXPECT_EQ(coded.size(), 14276u);
    EXPECT_EQ(tarn_fnv64(TARN_FNV64_BASIS, coded.data(), coded.size()), 13802180393331448579ull);
}
