/*
 * Builds RIFF WAVE bytes from the inside out: a format body, chunks around bodies, then the file
 * around its chunks, so sizes are taken from bytes already built.
 */
#include "writers/wave_writer.h"

namespace tw {

bytes wave_fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    bytes b;
    put16le(b, tag);
    put16le(b, channels);
    put32le(b, rate);
    put32le(b, rate * channels * (bits / 8u));
    put16le(b, uint32_t(channels * (bits / 8u)));
    put16le(b, bits);
    return b;
}

bytes wave_chunk(const std::string &id, const bytes &body, int64_t declared) {
    bytes b;
    put_text(b, id);
    // A negative value selects the true size; a given one changes this field alone, not the body
    // or its padding.
    put32le(b, declared < 0 ? uint32_t(body.size()) : uint32_t(declared));
    put_bytes(b, body);
    if (body.size() & 1) put8(b, 0);
    return b;
}

bytes wave_file(const std::vector<bytes> &chunks) {
    bytes body;
    put_text(body, "WAVE");
    for (const bytes &c : chunks) put_bytes(body, c);
    bytes b;
    put_text(b, "RIFF");
    // Counts the WAVE tag and the chunks, but not the eight bytes before them.
    put32le(b, uint32_t(body.size()));
    put_bytes(b, body);
    return b;
}

bytes wave_pcm16(uint16_t channels, uint32_t rate, const std::vector<int16_t> &samples) {
    bytes data;
    for (int16_t s : samples) put16le(data, uint16_t(s));
    return wave_file({wave_chunk("fmt ", wave_fmt(1, channels, rate, 16)), wave_chunk("data", data)});
}

}  // namespace tw
