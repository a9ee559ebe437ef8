// Test kit: CD-XA audio sectors and XA files. Sound groups are encoded from sines and noise by a
// small quantiser that tries every filter and range of each sound unit and keeps the closest, so
// the sectors decode to the signal they were made from. Deterministic: fixed seeds only.
#pragma once
#include <cstdint>
#include <vector>

namespace xaw {

// Coding bytes: bit 0 stereo, bit 2 half rate (18900 Hz), bit 4 eight-bit samples.
constexpr uint8_t coding_stereo = 0x01;
constexpr uint8_t coding_mono = 0x00;
constexpr uint8_t coding_stereo_half = 0x05;
constexpr uint8_t coding_eight_bit = 0x11;
// Submode of an audio sector: real-time, Form 2, audio.
constexpr uint8_t submode_audio = 0x64;
constexpr uint8_t submode_data = 0x08;

// A test signal: a sine per side plus uniform noise, in sample units.
struct signal {
    double freq_left = 440.0;   // Hz at 37800
    double freq_right = 660.0;
    double amplitude = 8000.0;
    double noise = 0.0;         // peak noise amplitude
    uint32_t seed = 1;
};

// The quantiser's prediction state per side, as the console's decoder keeps it.
struct encoder {
    int32_t s1[2] = {0, 0};
    int32_t s2[2] = {0, 0};
    uint64_t t = 0;         // next sample time of the signal
    uint32_t noise = 0;     // noise generator state (0: taken from the signal's seed)
};

// Encodes one 128-byte sound group from 112 frames (stereo) or 224 samples (mono) of `left` and
// `right` (right is ignored for mono).
void encode_group(encoder &enc, const int16_t *left, const int16_t *right, bool stereo, uint8_t *group);

// Fills bytes 0..2351 of a raw Mode 2 Form 2 sector around 18 sound groups: sync, the address of
// `lba` in BCD, mode 2, the subheader twice, 20 zero tail bytes and the Form 2 EDC.
void frame_sector(uint8_t *sector, uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding);

// A raw audio sector of the signal's next stretch (2016 frames stereo, 4032 samples mono).
std::vector<uint8_t> audio_sector(encoder &enc, const signal &sig, uint32_t lba, uint8_t channel,
                                  uint8_t coding = coding_stereo);
// A raw audio sector whose sound parameters and samples are all zero.
std::vector<uint8_t> silent_sector(uint32_t lba, uint8_t channel, uint8_t coding = coding_stereo);
// Random parameters (ranges 0..15, filters 0..15 as stored) and random samples.
std::vector<uint8_t> random_sector(uint32_t seed, uint32_t lba, uint8_t channel, uint8_t coding = coding_stereo);

// `count` consecutive audio sectors of one song (quantised sines with some noise, XA channel 0,
// stereo), raw or as 2048-byte user data, one after another.
std::vector<uint8_t> song_sectors(uint32_t count, bool raw, uint32_t seed = 1, double noise = 150);

// The 2160-byte sound payload of a raw audio sector as the sector packer takes it out: per group
// its parameter bytes 4..11 and its 112 sample bytes.
std::vector<uint8_t> payload(const std::vector<uint8_t> &raw_sector);

// The 2048 bytes a cooked read of a raw sector gives (bytes 24..2071).
std::vector<uint8_t> cooked(const std::vector<uint8_t> &raw_sector);

// One channel of an XA file.
struct channel {
    signal sig;
    int audible = 0;          // audible sectors, then silent ones to the file's length
    uint8_t coding = coding_stereo;
    int wrong_subheader = -1; // this sector (index within the channel) names another channel
};

// An XA file interleaving `channels.size()` channels (at most 8), one sector of each in turn;
// file sector i belongs to channel i mod 8. Every channel gets `per_channel` sectors; a channel
// missing from the list (index past its size) is filled with data sectors. `raw` false gives the
// 2048-byte cooked form. `expected`, when given, receives per channel its audible sectors in
// order, one after another, in the file's sector size: what a song stream of it must deliver.
std::vector<uint8_t> xa_file(const std::vector<channel> &channels, int per_channel, bool raw = true,
                             std::vector<std::vector<uint8_t>> *expected = nullptr);

// An XA file whose channel c carries the interleaved stereo frames pcm[c], quantised group by
// group (values that are multiples of 1024 within +-7168 come back exactly); every channel is
// padded with silent sectors to the longest one, and an empty channel gets data sectors.
std::vector<uint8_t> xa_file_pcm(const std::vector<std::vector<int16_t>> &pcm);

}  // namespace xaw
