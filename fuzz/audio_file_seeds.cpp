// Writes seed files for the audio file fuzzer: WAVE files of the test kit (plain, padded odd
// chunks, an over-long data chunk) and the engine's own FLAC encoder output, mono and stereo.
#include "format/flac_encode.h"
#include "util/core.h"
#include "writers/seed_file.h"
#include "writers/wave_writer.h"

#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    std::vector<int16_t> s;
    for (int i = 0; i < 600; i++) s.push_back(int16_t((i * 977) % 20000 - 10000));
    tw::bytes plain = tw::wave_pcm16(2, 22050, s);
    tw::save_seed(dir, "plain", plain.data(), plain.size());
    tw::bytes data;
    for (int16_t v : s) tw::put16le(data, uint16_t(v));
    tw::bytes odd = tw::wave_file({tw::wave_chunk("LIST", {1, 2, 3}), tw::wave_chunk("fmt ", tw::wave_fmt(1, 1, 8000, 16)),
                                   tw::wave_chunk("data", data, 100000)});
    tw::save_seed(dir, "odd", odd.data(), odd.size());
    for (int ch : {1, 2}) {
        size_t n = 0;
        uint8_t *b = tarn_flac_encode(s.data(), uint32_t(s.size()) / uint32_t(ch), ch, 37800, &n);
        if (b) tw::save_seed(dir, "flac" + std::to_string(ch), b, n);
        tarn_free(b);
    }
    return 0;
}
