// FLAC frames written bit by bit, most significant bit first.
#include "writers/flac_writer.h"

namespace tw {
namespace {

// Gathers bits, highest first, in `acc`; `n` counts the pending ones and is back in 0..7 after
// each `put`. Bytes reach `out` only once full, so `out` may be read or appended to directly only
// while `n` is 0.
struct bitw {
    bytes out;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; i--) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back((uint8_t)acc);
                acc = 0;
                n = 0;
            }
        }
    }
    void align() {
        while (n) put(0, 1);
    }
};

// Polynomial 0x07 from a start value of 0, high bit first, with no final inversion.
uint8_t crc8(const bytes &b) {
    uint8_t c = 0;
    for (uint8_t x : b) {
        c ^= x;
        for (int i = 0; i < 8; i++) c = (uint8_t)((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
    }
    return c;
}

uint16_t crc16(const bytes &b) {
    uint16_t c = 0;
    for (uint8_t x : b) {
        c ^= (uint16_t)(x << 8);
        for (int i = 0; i < 8; i++) c = (uint16_t)((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
    }
    return c;
}

}  // namespace

bytes flac_header(uint32_t rate, int channels, int bits, uint32_t total) {
    bytes b;
    put_text(b, "fLaC");
    put8(b, 0x80);  // last block, STREAMINFO
    put8(b, 0);
    put16be(b, 34);
    bitw w;
    // The fields add up to 272 bits, the 34 bytes declared above. Zero frame sizes and a zero MD5
    // mean "unknown" in FLAC.
    w.put(16, 16);
    w.put(65535, 16);
    w.put(0, 24);
    w.put(0, 24);
    w.put(rate, 20);
    w.put((uint32_t)channels - 1, 3);
    w.put((uint32_t)bits - 1, 5);
    w.put(0, 4);
    w.put(total, 32);
    for (int i = 0; i < 16; i++) w.put(0, 8);
    put_bytes(b, w.out);
    return b;
}

bytes flac_frame_bytes(const flac_frame &frame, uint32_t number) {
    uint32_t block = frame.channels.empty() ? 0 : (uint32_t)frame.channels[0].size();
    bitw w;
    w.put(0xFFF8, 16);
    w.put(7, 4);  // block size in 16 bits after the number
    w.put(0, 4);  // rate from STREAMINFO
    w.put((uint32_t)frame.assignment, 4);
    w.put(0, 3);  // sample size from STREAMINFO
    w.put(0, 1);
    w.put(number & 0x7F, 8);
    w.put(block - 1, 16);
    // The header is 56 bits, so the writer stands on a byte boundary and the CRC covers seven
    // whole bytes.
    w.out.push_back(crc8(w.out));
    for (size_t c = 0; c < frame.channels.size(); c++) {
        int a = frame.assignment;
        // A side channel is the difference of two 16-bit channels and needs a 17th bit. It comes
        // second in assignments 8 and 10, first in 9.
        int width = ((a == 8 || a == 10) && c == 1) || (a == 9 && c == 0) ? 17 : 16;
        w.put(0, 1);
        w.put(1, 6);  // verbatim
        w.put(0, 1);
        for (int32_t v : frame.channels[c]) w.put((uint32_t)v & ((1u << width) - 1), width);
    }
    w.align();
    // Taken after the padding and before the CRC itself is appended, so it covers exactly the
    // bytes ahead of it.
    uint16_t crc = crc16(w.out);
    put16be(w.out, crc);
    return w.out;
}

bytes flac_pcm_file(uint32_t rate, int channels, const std::vector<int16_t> &samples, uint32_t block) {
    uint32_t frames = (uint32_t)(samples.size() / (size_t)channels);
    bytes b = flac_header(rate, channels, 16, frames);
    uint32_t number = 0;
    for (uint32_t at = 0; at < frames; at += block, number++) {
        // The last frame may be short: 10 samples in blocks of 4 give frames of 4, 4 and 2.
        uint32_t n = frames - at < block ? frames - at : block;
        flac_frame f;
        f.assignment = channels - 1;
        f.channels.assign((size_t)channels, {});
        for (uint32_t i = 0; i < n; i++)
            for (int c = 0; c < channels; c++) f.channels[(size_t)c].push_back(samples[(size_t)(at + i) * channels + c]);
        put_bytes(b, flac_frame_bytes(f, number));
    }
    return b;
}

}  // namespace tw
