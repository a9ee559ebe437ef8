/*
 * Tests the XA song table and the CD-XA audio decoder, with sectors read from data files or built
 * by the `xaw` writer. Raw sectors of 2352 bytes mostly go through `decode_all`, which gathers
 * interleaved 16-bit stereo samples. A `tarn_xa_decoder` carries each channel's prediction history
 * from one sector to the next, so a result depends on the sectors decoded before it. Tests that
 * compare outputs therefore start from freshly initialised decoders and feed them sectors in a
 * matching order. The song table is shared by the whole program, so its test puts the built-in one
 * back at the end.
 */
#include "format/xa.h"
#include "support/test_support.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Steps through whole sectors and ignores a shorter tail. `d` is not reset here, so successive
// calls continue the same stream. Each frame is a left and right pair, hence 2 * n values.
std::vector<int16_t> decode_all(tarn_xa_decoder &d, const std::vector<uint8_t> &sectors) {
    std::vector<int16_t> pcm;
    for (size_t off = 0; off + 2352 <= sectors.size(); off += 2352) {
        int16_t buf[TARN_XA_SECTOR_FRAMES * 2];
        int n = tarn_xa_decode_sector(&d, sectors.data() + off, buf, TARN_XA_SECTOR_FRAMES);
        EXPECT_EQ(n, TARN_XA_SECTOR_FRAMES);
        pcm.insert(pcm.end(), buf, buf + 2 * n);
    }
    return pcm;
}

// Every sound parameter of the sector set to `p`.
void set_params(std::vector<uint8_t> &s, uint8_t p) {
    // The sound data starts at 24, after 12 sync, 4 header and 8 subheader bytes. It holds 18
    // groups of 128 bytes, and the first 16 of each are its parameters, so the last byte written
    // is 24 + 128 * 17 + 15 = 2215.
    for (int g = 0; g < 18; g++)
        for (int k = 0; k < 16; k++) s[24 + 128 * g + k] = p;
}

}  // namespace

TEST(XaSongs, BuiltInTableAndReplacement) {
    tarn_xa_set_songs(nullptr, 0);
    struct { int n; int file, channel, seconds; } cases[] = {
        {0, 0, 0, 134}, {7, 0, 7, 146}, {14, 1, 6, 32}, {23, 2, 7, 148}, {31, 3, 7, 124}, {39, 4, 7, 124},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        const tarn_xa_song *s = tarn_xa_song_of(c.n);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->file, c.file);
        EXPECT_EQ(s->channel, c.channel);
        EXPECT_EQ(s->seconds, c.seconds);
    }
    EXPECT_EQ(tarn_xa_song_of(40), nullptr);
    EXPECT_EQ(tarn_xa_song_of(-1), nullptr);

    std::vector<tarn_xa_song> many(50);
    // Seconds from 1000 up cannot be mistaken for built-in rows. Of the 50 rows only 0 to 39 can
    // be looked up.
    for (int i = 0; i < 50; i++) many[size_t(i)] = {uint8_t(i % 5), uint8_t(i % 8), uint16_t(1000 + i)};
    tarn_xa_set_songs(many.data(), 50);
    ASSERT_NE(tarn_xa_song_of(39), nullptr);
    EXPECT_EQ(tarn_xa_song_of(39)->seconds, 1039);
    EXPECT_EQ(tarn_xa_song_of(40), nullptr);

    // A zero count with a non-null pointer means an empty table, unlike the null pointer above,
    // which selects the built-in one.
    tarn_xa_set_songs(many.data(), 0);
    EXPECT_EQ(tarn_xa_song_of(0), nullptr);

    // A negative count restores the built-in table: song 14 lasts 32 seconds again, not 1014.
    tarn_xa_set_songs(many.data(), -1);
    ASSERT_NE(tarn_xa_song_of(14), nullptr);
    EXPECT_EQ(tarn_xa_song_of(14)->seconds, 32);
    EXPECT_STREQ(tarn_xa_file_path(4), "XA/VIVIDAV5.XA");
    EXPECT_EQ(tarn_xa_file_path(5), nullptr);
}

// The vectors were decoded once by an independent CD-XA decoder (see make_vectors.py).
TEST(XaDecoder, MatchesReferenceDecoder) {
    bool ok1 = false, ok2 = false;
    std::vector<uint8_t> raw = tt::read_file(std::string(tt::data_dir()) + "/xa/sectors.raw", &ok1);
    std::vector<uint8_t> pcm = tt::read_file(std::string(tt::data_dir()) + "/xa/sectors.pcm", &ok2);
    ASSERT_TRUE(ok1 && ok2);
    ASSERT_EQ(pcm.size(), raw.size() / 2352 * TARN_XA_SECTOR_FRAMES * 4);
    tarn_xa_decoder d;
    tarn_xa_decoder_init(&d);
    std::vector<int16_t> got = decode_all(d, raw);
    ASSERT_EQ(got.size() * 2, pcm.size());
    for (size_t i = 0; i < got.size(); i++) {
        // The file stores samples low byte first: bytes 0x34, 0xF2 give 0xF234, which is -3532.
        int16_t want = int16_t(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        ASSERT_EQ(got[i], want) << "sample " << i;
    }
}

TEST(XaDecoder, ParameterBitsBeyondTheTable) {
    // A filter above 3 keeps its low two bits; ranges 13 to 15 shift by 9 like range 9.
    struct { uint8_t p, same_as; } cases[] = {
        {0x45, 0x05}, {0x72, 0x32}, {0xF8, 0x38}, {0x2D, 0x29}, {0x1E, 0x19}, {0x3F, 0x39},
    };
    std::vector<uint8_t> base = xaw::random_sector(7, 0, 0);
    for (auto &c : cases) {
        SCOPED_TRACE(int(c.p));
        std::vector<uint8_t> a = base, b = base;
        // The high nibble is the filter and the low one the range: 0x72 has filter 7, and 7 & 3 =
        // 3, so it must decode like 0x32.
        set_params(a, c.p);
        set_params(b, c.same_as);
        tarn_xa_decoder da, db;
        tarn_xa_decoder_init(&da);
        tarn_xa_decoder_init(&db);
        EXPECT_EQ(decode_all(da, a), decode_all(db, b));
    }
}

TEST(XaDecoder, ShortOutputStillAdvancesState) {
    std::vector<uint8_t> a = xaw::random_sector(1, 0, 2), b = xaw::random_sector(2, 1, 2);
    tarn_xa_decoder whole, cut;
    tarn_xa_decoder_init(&whole);
    tarn_xa_decoder_init(&cut);
    std::vector<int16_t> ref = decode_all(whole, a);
    std::vector<int16_t> out(TARN_XA_SECTOR_FRAMES * 2, 0x5A5A);
    EXPECT_EQ(tarn_xa_decode_sector(&cut, a.data(), out.data(), 100), 100);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 200, ref.begin()));
    // The 100 frames fill values 0 to 199, so the marker at 200 must survive.
    EXPECT_EQ(out[200], 0x5A5A);
    // The history must match that of a full decode, so the frames that did not fit were still
    // decoded.
    EXPECT_EQ(memcmp(&cut, &whole, sizeof cut), 0);
    EXPECT_EQ(decode_all(cut, b), decode_all(whole, b));
}

TEST(XaDecoder, ChannelsKeepTheirOwnState) {
    // Channel 1's sector between two of channel 0 does not disturb channel 0, and the channel
    // byte is taken modulo 8.
    std::vector<uint8_t> a0 = xaw::random_sector(3, 0, 0), a1 = xaw::random_sector(4, 1, 0);
    // Channel 9 modulo 8 is 1, so this sector uses the history of slot 1.
    std::vector<uint8_t> other = xaw::random_sector(5, 2, 9);
    tarn_xa_decoder alone, mixed;
    tarn_xa_decoder_init(&alone);
    tarn_xa_decoder_init(&mixed);
    // Both sectors are on channel 0, so `want1` depends on `a0` being decoded first.
    std::vector<int16_t> want0 = decode_all(alone, a0), want1 = decode_all(alone, a1);
    EXPECT_EQ(decode_all(mixed, a0), want0);
    int32_t keep[2][2] = {{mixed.s1[0][0], mixed.s1[0][1]}, {mixed.s2[0][0], mixed.s2[0][1]}};
    decode_all(mixed, other);
    // Shows that the sector really reached slot 1; otherwise the unchanged history of channel 0
    // would prove nothing.
    EXPECT_NE(mixed.s1[1][0] | mixed.s1[1][1], 0);
    EXPECT_EQ(keep[0][0], mixed.s1[0][0]);
    EXPECT_EQ(keep[0][1], mixed.s1[0][1]);
    EXPECT_EQ(keep[1][0], mixed.s2[0][0]);
    EXPECT_EQ(keep[1][1], mixed.s2[0][1]);
    EXPECT_EQ(decode_all(mixed, a1), want1);
}

TEST(XaDecoder, RefusesWhatItCannotDecode) {
    std::vector<uint8_t> s = xaw::random_sector(1, 0, 0);
    int16_t out[TARN_XA_SECTOR_FRAMES * 2];
    tarn_xa_decoder d;
    tarn_xa_decoder_init(&d);
    EXPECT_EQ(tarn_xa_decode_sector(nullptr, s.data(), out, 10), 0);
    EXPECT_EQ(tarn_xa_decode_sector(&d, nullptr, out, 10), 0);
    EXPECT_EQ(tarn_xa_decode_sector(&d, s.data(), nullptr, 10), 0);
    // In turn: no audio bit (0x04), no form 2 bit (0x20), then 8-bit samples (0x10) in stereo and
    // in mono.
    struct { uint8_t submode, coding; } bad[] = {{0x60, 0x01}, {0x44, 0x01}, {0x64, 0x11}, {0x64, 0x10}};
    for (auto &c : bad) {
        SCOPED_TRACE(int(c.submode));
        std::vector<uint8_t> t = s;
        // Only the first copy of the subheader, at 16 to 19, is changed, so the decoder must go by
        // that one.
        t[18] = c.submode;
        t[19] = c.coding;
        EXPECT_EQ(tarn_xa_decode_sector(&d, t.data(), out, TARN_XA_SECTOR_FRAMES), 0);
    }
    // A refused sector must leave the history as initialised.
    EXPECT_EQ(d.s1[0][0] | d.s1[0][1] | d.s2[0][0] | d.s2[0][1], 0);
}

TEST(XaDecoder, UserDataRestartsFromSilence) {
    std::vector<uint8_t> raw = xaw::random_sector(11, 0, 5);
    std::vector<uint8_t> user = xaw::cooked(raw);
    tarn_xa_decoder fresh;
    tarn_xa_decoder_init(&fresh);
    std::vector<int16_t> ref = decode_all(fresh, raw);

    tarn_xa_decoder d;
    tarn_xa_decoder_init(&d);
    decode_all(d, xaw::random_sector(12, 0, 5));  // leaves channel 5 with some state
    std::vector<int16_t> out(TARN_XA_LOGICAL_FRAMES * 2);
    // 13 modulo 8 is 5, the channel given some state above, yet the output must equal that of a
    // fresh decoder.
    ASSERT_EQ(tarn_xa_decode_logical(&d, 13, user.data(), out.data(), TARN_XA_LOGICAL_FRAMES),
              TARN_XA_LOGICAL_FRAMES);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), ref.begin()));
}

TEST(XaDecoder, WriterSectorsDecodeToTheirSignal) {
    xaw::signal sig;
    sig.noise = 300;
    // One encoder serves all four sectors, so its history runs on just as the decoder's does.
    xaw::encoder enc;
    std::vector<uint8_t> sectors;
    for (uint32_t i = 0; i < 4; i++) {
        std::vector<uint8_t> s = xaw::audio_sector(enc, sig, i, 0);
        sectors.insert(sectors.end(), s.begin(), s.end());
    }
    tarn_xa_decoder d;
    tarn_xa_decoder_init(&d);
    std::vector<int16_t> pcm = decode_all(d, sectors);
    double sig_energy = 0, err_energy = 0;
    for (size_t i = 0; i < pcm.size() / 2; i++) {
        double t = double(i) / 37800.0;
        // The clean tones, 440 Hz left and 660 Hz right, are the reference, so any added noise
        // counts as error along with the coding loss.
        double l = 8000 * sin(2 * M_PI * 440 * t), r = 8000 * sin(2 * M_PI * 660 * t);
        sig_energy += l * l + r * r;
        err_energy += (pcm[2 * i] - l) * (pcm[2 * i] - l) + (pcm[2 * i + 1] - r) * (pcm[2 * i + 1] - r);
    }
    // 20 dB means the error energy stays below a hundredth of the signal's: for tones of amplitude
    // 8000 (RMS about 5657), an RMS error below about 566.
    EXPECT_GT(10 * log10(sig_energy / err_energy), 20.0);
}
