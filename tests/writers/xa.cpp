// Test kit: CD-XA sectors from a brute-force ADPCM quantiser. For each sound unit it simulates
// every filter 0..3 and range 0..12 against the target samples, picks the one with the smallest
// squared error, and carries that choice's decoder state on, so encoder and decoder never drift.
#include "writers/xa.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace xaw {
namespace {

constexpr size_t sector_frames = 18 * 112;

// Prediction weights in 64ths for the last sample (k0) and the one before it (k1): filter 2 takes
// 115/64 of the last less 52/64 of the earlier one.
constexpr int32_t k0[4] = {0, 60, 115, 98};
constexpr int32_t k1[4] = {0, 0, -52, -55};

int32_t clamp16(int64_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : int32_t(v); }

// Quantises 28 samples; returns the parameter byte, fills the nibbles and advances s1/s2.
uint8_t quantise_unit(const int16_t *target, int32_t &s1, int32_t &s2, uint8_t *nibbles) {
    // Negative means nothing has been tried yet. The first trial therefore runs through all 28
    // samples and is stored whatever its error.
    int64_t best_err = -1;
    uint8_t best_param = 0;
    int32_t best_s1 = 0, best_s2 = 0;
    uint8_t trial[28];
    for (int f = 0; f < 4; f++) {
        for (int r = 0; r <= 12; r++) {
            int32_t a = s1, b = s2;
            int64_t err = 0;
            // Gives up once the error reaches the best so far. The half-filled trial is then
            // dropped by the strict comparison below, which also lets the earlier choice win a
            // tie.
            for (int j = 0; j < 28 && (best_err < 0 || err < best_err); j++) {
                // Adding 32 rounds the division by 64 to nearest: filter 1 after a sample of 1000
                // gives (60000 + 32) >> 6 = 938.
                int32_t pred = (k1[f] * b + k0[f] * a + 32) >> 6;
                // The step of one nibble is 4096 >> r; round to the nearest nibble.
                double step = double(4096 >> r);
                long q = lround(double(target[j] - pred) / step);
                // A nibble is signed, -8 to 7, so a small step cannot reach a distant target; the
                // error then makes a coarser range win.
                if (q < -8) q = -8;
                if (q > 7) q = 7;
                // Rebuilds the sample from the nibble, as a decoder would: q = -3 at range 2 adds
                // -12288 >> 2 = -3072. This value, not the target, feeds the next prediction, so
                // quantising errors are counted as they spread.
                int32_t s = clamp16(int64_t(pred) + ((int32_t(q) * 4096) >> r));
                int64_t diff = int64_t(target[j]) - s;
                err += diff * diff;
                trial[j] = uint8_t(q & 15);
                b = a;
                a = s;
            }
            if (best_err < 0 || err < best_err) {
                best_err = err;
                // Range in the low nibble, filter in the high one: filter 2 with range 9 gives
                // 0x29.
                best_param = uint8_t(r | (f << 4));
                best_s1 = a;
                best_s2 = b;
                memcpy(nibbles, trial, 28);
            }
        }
    }
    // Written back only after the last trial, because each trial must start from the same incoming
    // state.
    s1 = best_s1;
    s2 = best_s2;
    return best_param;
}

// Two decimal digits, one per nibble: 59 becomes 0x59. The value must be below 100.
uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

// Each entry is the result of shifting one byte out low bit first, so the checksum below can
// advance a whole byte per step.
constexpr struct edc_table_t {
    uint32_t v[256];
    constexpr edc_table_t() : v() {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t x = i;
            for (int k = 0; k < 8; k++) x = (x >> 1) ^ ((x & 1) ? 0xD8018001u : 0);
            v[i] = x;
        }
    }
} edc_table;

// The Form 2 error-detection code: a reflected CRC from 0 without a final inversion.
uint32_t edc(const uint8_t *p, size_t n) {
    uint32_t c = 0;
    for (size_t i = 0; i < n; i++) c = (c >> 8) ^ edc_table.v[(c ^ p[i]) & 0xFF];
    return c;
}

uint32_t next_noise(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    // Drops the low eight bits, which repeat with short periods in a generator that wraps at a
    // power of two.
    return state >> 8;
}

// A sine from basic arithmetic only (a corrected parabola), so the same call gives the same
// samples with any maths library: x is the phase in turns.
double sine(double x) {
    // Folds the phase into one turn around zero: 0.75 becomes -0.25, where the result is -1.
    x -= std::floor(x + 0.5);  // -0.5 .. 0.5
    double y = 8.0 * x - 16.0 * x * std::fabs(x);
    return 0.225 * (y * std::fabs(y) - y) + y;
}

// Reads the signal time without advancing it, so the caller can take both sides of a frame at one
// instant. With noise on, each call also steps the shared generator, so the order of calls changes
// the samples.
int16_t sample_at(const signal &sig, encoder &enc, int side) {
    double f = side ? sig.freq_right : sig.freq_left;
    double v = sig.amplitude * sine(f * double(enc.t) / 37800.0);
    if (sig.noise > 0) v += sig.noise * (double(next_noise(enc.noise) & 0xFFFF) / 32768.0 - 1.0);
    return int16_t(clamp16(llround(v)));
}

}  // namespace

void encode_group(encoder &enc, const int16_t *left, const int16_t *right, bool stereo, uint8_t *group) {
    uint8_t params[8];
    // The nibbles are ORed in below, so the group must start out as zeros.
    memset(group, 0, 128);
    for (int u = 0; u < 8; u++) {
        int side = stereo ? (u & 1) : 0;
        // In stereo, even units are left and odd ones right, 28 frames per pair: unit 5 takes
        // right frames 56 to 83. In mono, unit 5 takes samples 140 to 167 and all units share side
        // 0's state, so they must be encoded in order.
        const int16_t *target = stereo ? (side ? right : left) + (u / 2) * 28 : left + u * 28;
        uint8_t nib[28];
        params[u] = quantise_unit(target, enc.s1[side], enc.s2[side], nib);
        // Samples are interleaved across units: sample 3 of unit 5 lands in byte 16 + 12 + 2 = 30,
        // in the high nibble.
        for (int j = 0; j < 28; j++) group[16 + 4 * j + u / 2] |= uint8_t(nib[j] << ((u & 1) ? 4 : 0));
    }
    // Each set of four parameters is stored twice, so bytes 4 to 11 hold all eight exactly once.
    memcpy(group + 0, params, 4);
    memcpy(group + 4, params, 4);
    memcpy(group + 8, params + 4, 4);
    memcpy(group + 12, params + 4, 4);
}

void frame_sector(uint8_t *s, uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding) {
    s[0] = 0;
    memset(s + 1, 0xFF, 10);
    s[11] = 0;
    // Sector addresses start two seconds in, at 75 sectors a second: lba 0 is written as 00:02:00.
    uint32_t a = lba + 150;
    s[12] = bcd(a / (75 * 60));
    s[13] = bcd((a / 75) % 60);
    s[14] = bcd(a % 75);
    s[15] = 2;
    uint8_t sub[4] = {file, channel, submode, coding};
    memcpy(s + 16, sub, 4);
    memcpy(s + 20, sub, 4);
    memset(s + 2328, 0, 20);
    // Covers the subheader, the sound data and the tail, but not the sync or address. It must come
    // last, and any later change to those bytes needs the sector framed again.
    uint32_t e = edc(s + 16, 2348 - 16);
    for (int i = 0; i < 4; i++) s[2348 + i] = uint8_t(e >> (8 * i));
}

std::vector<uint8_t> audio_sector(encoder &enc, const signal &sig, uint32_t lba, uint8_t channel, uint8_t coding) {
    std::vector<uint8_t> s(2352, 0);
    // Zero state means not seeded yet, so later sectors continue the same noise. A zero seed
    // becomes 1 to keep the two cases apart.
    if (enc.noise == 0) enc.noise = sig.seed ? sig.seed : 1;
    bool stereo = coding & 1;
    for (int g = 0; g < 18; g++) {
        // Sized for the larger use of each: mono fills all 224 of left and leaves right untouched,
        // and the encoder does not read it then.
        int16_t left[224], right[112];
        if (stereo) {
            for (int i = 0; i < 112; i++, enc.t++) {
                left[i] = sample_at(sig, enc, 0);
                right[i] = sample_at(sig, enc, 1);
            }
        } else {
            for (int i = 0; i < 224; i++, enc.t++) left[i] = sample_at(sig, enc, 0);
        }
        encode_group(enc, left, right, stereo, s.data() + 24 + 128 * g);
    }
    frame_sector(s.data(), lba, 1, channel, submode_audio, coding);
    return s;
}

std::vector<uint8_t> silent_sector(uint32_t lba, uint8_t channel, uint8_t coding) {
    std::vector<uint8_t> s(2352, 0);
    frame_sector(s.data(), lba, 1, channel, submode_audio, coding);
    return s;
}

std::vector<uint8_t> random_sector(uint32_t seed, uint32_t lba, uint8_t channel, uint8_t coding) {
    std::vector<uint8_t> s(2352, 0);
    uint32_t st = seed * 2654435761u + 1;
    for (int g = 0; g < 18; g++) {
        uint8_t *grp = s.data() + 24 + 128 * g;
        // Random parameters are still written in duplicate, keeping the layout of an encoded
        // group.
        for (int k = 0; k < 4; k++) grp[k] = grp[4 + k] = uint8_t(next_noise(st));
        for (int k = 8; k < 12; k++) grp[k] = grp[4 + k] = uint8_t(next_noise(st));
        for (int k = 16; k < 128; k++) grp[k] = uint8_t(next_noise(st));
    }
    frame_sector(s.data(), lba, 1, channel, submode_audio, coding);
    return s;
}

std::vector<uint8_t> song_sectors(uint32_t count, bool raw, uint32_t seed, double noise) {
    signal sig;
    sig.noise = noise;
    sig.seed = seed;
    encoder enc;
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; i++) {
        // One encoder serves the whole song, so sine, noise and prediction run on across sector
        // edges. Addresses step by eight, like one channel of an eight-way interleave.
        std::vector<uint8_t> s = audio_sector(enc, sig, i * 8, 0);
        if (!raw) s = cooked(s);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

std::vector<uint8_t> payload(const std::vector<uint8_t> &raw_sector) {
    std::vector<uint8_t> p(2160);
    // Each group keeps its eight distinct parameter bytes (4..11) and its 112 sample bytes.
    for (int g = 0; g < 18; g++) {
        const uint8_t *group = raw_sector.data() + 24 + 128 * g;
        memcpy(p.data() + 120 * g, group + 4, 8);
        memcpy(p.data() + 120 * g + 8, group + 16, 112);
    }
    return p;
}

std::vector<uint8_t> cooked(const std::vector<uint8_t> &raw_sector) {
    // Skips sync, address and subheaders. 2048 bytes hold 16 of the 18 sound groups, so the last
    // two are lost.
    return std::vector<uint8_t>(raw_sector.begin() + 24, raw_sector.begin() + 24 + 2048);
}

std::vector<uint8_t> xa_file(const std::vector<channel> &channels, int per_channel, bool raw,
                             std::vector<std::vector<uint8_t>> *expected) {
    size_t size = raw ? 2352 : 2048;
    std::vector<uint8_t> out;
    out.reserve(size_t(per_channel) * 8 * size);
    // One state per channel, because a channel's next sector comes eight sectors later and must
    // continue where it stopped.
    std::vector<encoder> enc(8);
    if (expected) expected->assign(8, {});
    for (int k = 0; k < per_channel; k++) {
        for (int ch = 0; ch < 8; ch++) {
            uint32_t lba = uint32_t(k * 8 + ch);
            std::vector<uint8_t> s;
            bool audible = false;
            if (size_t(ch) < channels.size()) {
                const channel &c = channels[size_t(ch)];
                audible = k < c.audible;
                s = audible ? audio_sector(enc[size_t(ch)], c.sig, lba, uint8_t(ch), c.coding)
                            : silent_sector(lba, uint8_t(ch), c.coding);
                if (k == c.wrong_subheader) {
                    s[17] = s[21] = uint8_t((ch + 3) % 8);
                    // The checksum covers the subheader, so the renamed sector is framed again:
                    // channel 6 now claims to be 1, with a matching code.
                    frame_sector(s.data(), lba, s[16], s[17], s[18], s[19]);
                }
            } else {
                s.assign(2352, 0);
                frame_sector(s.data(), lba, 1, uint8_t(ch), submode_data, 0);
            }
            if (!raw) s = cooked(s);
            // Runs after cooking, so the bytes match the file's sector size. An audible sector
            // with the wrong channel number is included too.
            if (audible && expected) (*expected)[size_t(ch)].insert((*expected)[size_t(ch)].end(), s.begin(), s.end());
            out.insert(out.end(), s.begin(), s.end());
        }
    }
    return out;
}

std::vector<uint8_t> xa_file_pcm(const std::vector<std::vector<int16_t>> &pcm) {
    size_t longest = 0;
    for (const auto &c : pcm) longest = std::max(longest, c.size() / 2);
    // Rounds up: 2017 frames need two sectors. With no samples at all the file is empty.
    size_t per_channel = (longest + sector_frames - 1) / sector_frames;
    std::vector<uint8_t> out;
    out.reserve(per_channel * 8 * 2352);
    std::vector<encoder> enc(8);
    for (size_t k = 0; k < per_channel; k++) {
        for (size_t ch = 0; ch < 8; ch++) {
            std::vector<uint8_t> s(2352, 0);
            uint32_t lba = uint32_t(k * 8 + ch);
            if (ch >= pcm.size() || pcm[ch].empty()) {
                frame_sector(s.data(), lba, 1, uint8_t(ch), submode_data, 0);
            } else {
                const std::vector<int16_t> &c = pcm[ch];
                for (size_t g = 0; g < 18; g++) {
                    int16_t left[112], right[112];
                    for (size_t i = 0; i < 112; i++) {
                        size_t f = k * sector_frames + g * 112 + i;
                        // Past a channel's end zeros are encoded through the carried prediction
                        // state, so padding is quantised like any other input.
                        left[i] = f * 2 < c.size() ? c[f * 2] : 0;
                        right[i] = f * 2 < c.size() ? c[f * 2 + 1] : 0;
                    }
                    encode_group(enc[ch], left, right, true, s.data() + 24 + 128 * g);
                }
                frame_sector(s.data(), lba, 1, uint8_t(ch), submode_audio, coding_stereo);
            }
            out.insert(out.end(), s.begin(), s.end());
        }
    }
    return out;
}

}  // namespace xaw
