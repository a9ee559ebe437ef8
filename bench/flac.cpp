// FLAC decoding speed: a FLAC file (the first argument), or a generated minute of CD-quality
// stereo music-like signal encoded by the `flac` program at levels 5 and 8, decoded from memory
// several times by the engine and, in the same process and interleaved run by run, by libFLAC
// when the benchmark was built with it (its samples are checked against the engine's first).
// Prints the median rates in MB of PCM output a second and their ratio, and beside them the
// `flac` program decoding the same file to /dev/null.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "format/flac.h"
#include "util/core.h"

#ifdef TARN_BENCH_LIBFLAC
#include <FLAC/stream_decoder.h>
#endif

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Writes a minute of stereo 44.1 kHz signal and encodes it at the given level.
bool make_input(const std::string &raw, const std::string &flac, int level) {
    FILE *f = std::fopen(raw.c_str(), "wb");
    if (!f) return false;
    uint32_t seed = 1;
    for (int i = 0; i < 44100 * 60; i++) {
        seed = seed * 1664525 + 1013904223;
        double t = i / 44100.0;
        double v = 8000 * std::sin(t * 440 * 6.283) + 3000 * std::sin(t * 660.5 * 6.283) + (double)(seed >> 20) - 2048;
        int16_t s[2] = {(int16_t)v, (int16_t)(v * 0.7)};
        std::fwrite(s, 2, 2, f);
    }
    std::fclose(f);
    std::string cmd = "flac -s -f -" + std::to_string(level) +
                      " --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
                      "--sample-rate=44100 -o '" + flac + "' '" + raw + "'";
    return std::system(cmd.c_str()) == 0;
}

#ifdef TARN_BENCH_LIBFLAC
// libFLAC reading the file from memory into interleaved 16-bit samples, as the engine gives them.
struct peer {
    const uint8_t *data;
    size_t size, at;
    std::vector<int16_t> samples;
};

FLAC__StreamDecoderReadStatus peer_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *user) {
    peer *p = static_cast<peer *>(user);
    size_t n = std::min(*bytes, p->size - p->at);
    std::memcpy(buffer, p->data + p->at, n);
    p->at += n;
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus peer_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const buffer[], void *user) {
    peer *p = static_cast<peer *>(user);
    unsigned n = frame->header.blocksize, ch = frame->header.channels;
    size_t base = p->samples.size();
    p->samples.resize(base + (size_t)n * ch);
    int16_t *dst = p->samples.data() + base;
    for (unsigned i = 0; i < n; i++)
        for (unsigned c = 0; c < ch; c++) dst[i * ch + c] = (int16_t)buffer[c][i];
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void peer_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {}

bool peer_decode(const uint8_t *data, size_t size, size_t frames_hint, std::vector<int16_t> *out) {
    peer p{data, size, 0, {}};
    p.samples.reserve(frames_hint);
    FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
    if (!d) return false;
    bool ok = FLAC__stream_decoder_init_stream(d, peer_read, nullptr, nullptr, nullptr, nullptr, peer_write, nullptr,
                                               peer_error, &p) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
              FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_finish(d);
    FLAC__stream_decoder_delete(d);
    if (ok) *out = std::move(p.samples);
    return ok;
}
#endif

// The figures of one file; the name goes into each figure's label.
bool bench_file(const std::string &path, const std::string &label) {
    tarn_blob file{};
    if (!blob_read_file(&file, path.c_str())) {
        std::fprintf(stderr, "bench_flac: cannot read %s\n", path.c_str());
        return false;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(file.data);
    const size_t size = (size_t)file.length;
    std::vector<double> rates, peer_rates;
    double pcm_mb = 0;
    bool ok = true;
    for (int run = 0; run < 9 && ok; run++) {
        tarn_flac_pcm pcm;
        auto t = std::chrono::steady_clock::now();
        int decoded = tarn_flac_decode(bytes, size, &pcm);
        double s = seconds_since(t);
        if (!decoded) {
            std::fprintf(stderr, "bench_flac: %s does not decode\n", path.c_str());
            ok = false;
            break;
        }
        size_t count = (size_t)pcm.frames * pcm.channels;
        pcm_mb = (double)count * 2 / 1e6;
        rates.push_back(pcm_mb / s);
#ifdef TARN_BENCH_LIBFLAC
        std::vector<int16_t> theirs;
        t = std::chrono::steady_clock::now();
        if (peer_decode(bytes, size, count, &theirs)) {
            peer_rates.push_back(pcm_mb / seconds_since(t));
            if (run == 0 && (theirs.size() != count || std::memcmp(theirs.data(), pcm.samples, count * 2) != 0)) {
                std::fprintf(stderr, "bench_flac: the engine's samples differ from libFLAC's\n");
                ok = false;
            }
        }
#endif
        tarn_free(pcm.samples);
    }
    if (ok) {
        std::printf("flac_decode%s: %.1f MB/s\n", label.c_str(), median(rates));
        if (!peer_rates.empty()) {
            std::printf("libflac_decode%s: %.1f MB/s\n", label.c_str(), median(peer_rates));
            std::printf("flac_decode_vs_libflac%s: %.2f x\n", label.c_str(), median(rates) / median(peer_rates));
        }
        std::vector<double> tool;
        std::string cmd = "flac -s -d -c --force-raw-format --endian=little --sign=signed '" + path + "' > /dev/null 2>&1";
        for (int run = 0; run < 5; run++) {
            auto t = std::chrono::steady_clock::now();
            if (std::system(cmd.c_str()) != 0) break;
            tool.push_back(pcm_mb / seconds_since(t));
        }
        if (!tool.empty()) std::printf("flac_tool_decode%s: %.1f MB/s\n", label.c_str(), median(tool));
    }
    std::fflush(stdout);
    blob_free(&file);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) return bench_file(argv[1], "") ? 0 : 1;
    std::string raw = "/tmp/bench_flac." + std::to_string((long)getpid()) + ".raw";
    bool ok = true;
    for (int level : {5, 8}) {
        std::string path = raw + "." + std::to_string(level) + ".flac";
        if (!make_input(raw, path, level)) {
            std::fprintf(stderr, "bench_flac: give a FLAC file (the flac program is needed to make one)\n");
            std::remove(raw.c_str());
            return 1;
        }
        ok = bench_file(path, "_level" + std::to_string(level)) && ok;
        std::remove(path.c_str());
    }
    std::remove(raw.c_str());
    return ok ? 0 : 1;
}
