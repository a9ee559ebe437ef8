// Song file figures on a synthetic song (quantised sines with noise, the test kit's XA writer):
// "XAC3" decoding speed as a multiple of real time (a song plays 18.75 sectors a second), the
// writer's speed, and the stored size of each song file version against the raw sectors. When the
// `flac` program is on PATH, the decoded PCM is also compressed with it for comparison.
#include "format/song_file.h"
#include "format/xa.h"
#include "util/core.h"
#include "writers/xa.h"

#include "bench_clock.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program; run() passes it on so that the child
// gets this process's environment.
extern char **environ;

namespace {

constexpr double sectors_per_second = 18.75;

// Returns the entry as a vector and frees the library's buffer itself, so callers own nothing
// else. An empty vector means the writer failed. secs may be null; when given, it is set even on
// failure.
std::vector<uint8_t> write_entry(const std::vector<uint8_t> &sectors, uint32_t count, bool raw, bool train, double *secs) {
    double t0 = bench_now();
    size_t n = 0;
    uint8_t *f = tarn_music_song_entry(sectors.data(), count, raw, train, &n);
    // The clock stops before the copy into the vector, so only the writer is timed.
    if (secs) *secs = bench_now() - t0;
    if (!f) return {};
    std::vector<uint8_t> v(f, f + n);
    tarn_free(f);
    return v;
}

// Decodes every chunk of a song file once; the seconds it took, or a negative value on failure.
double decode_all(const std::vector<uint8_t> &file, std::vector<uint8_t> *out) {
    tarn_song_file f;
    if (!tarn_song_file_open_bytes(&f, file.data(), file.size())) return -1;
    tarn_song_work w;
    tarn_song_work_init(&w, &f);
    // One buffer of a full chunk's size serves all chunks; the append below takes only as many
    // sectors as tarn_song_chunk_sectors gives for chunk k.
    std::vector<uint8_t> chunk(size_t(f.chunk_sectors) * f.sector_size);
    if (out) out->clear();
    // Opening the file and allocating the buffer stay outside the timing, but the appends to out
    // fall inside it, which is why the timed runs in main pass null.
    double t0 = bench_now();
    bool ok = true;
    for (uint32_t k = 0; k < f.chunks && ok; k++) {
        const tarn_song_chunk &c = f.table[k];
        ok = tarn_song_chunk_decode(&f, &w, k, file.data() + c.offset, c.size, chunk.data()) == 1;
        // A chunk that fails to decode is appended too, but the result is then -1, so out only
        // counts when the result is not negative.
        if (out) out->insert(out->end(), chunk.begin(), chunk.begin() + long(tarn_song_chunk_sectors(&f, k) * f.sector_size));
    }
    double secs = bench_now() - t0;
    tarn_song_work_free(&w);
    tarn_song_file_free(&f);
    return ok ? secs : -1;
}

// Tries the tool under each PATH entry in order: with "/usr/bin:/bin" and "flac" it tests
// /usr/bin/flac, then /bin/flac, and stops at the first one this process may execute. An unset
// PATH gives false.
bool on_path(const char *tool) {
    const char *path = getenv("PATH");
    if (!path) return false;
    std::string all = path;
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find(':', at);
        // The last entry has no colon after it, so it runs to the end of the string. For
        // "/usr/bin:/bin" (13 characters) at goes 0, 9, 14, and 14 ends the loop.
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(at, end - at) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Runs a program without a shell, so the arguments need no quoting, and waits for it. The result
// is its exit status, or -1 when it could not be started or waited for, or when a signal ended it.
int run(std::vector<std::string> args) {
    std::vector<char *> argv;
    // The loop must go by reference: argv holds pointers into the strings of args, which live
    // until the function returns. A copy's pointer would dangle after its turn.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The size `flac -8` gives the song's decoded PCM, or 0 when it cannot be had.
long flac_size(const std::vector<uint8_t> &sectors, uint32_t count) {
    if (!on_path("flac")) return 0;
    // Two interleaved 16-bit samples for each frame, left and right, as the --channels=2 and
    // --bps=16 options below expect.
    std::vector<int16_t> pcm(size_t(count) * TARN_XA_SECTOR_FRAMES * 2);
    tarn_xa_decoder d;
    tarn_xa_decoder_init(&d);
    // One decoder goes through the sectors in order, because XA's ADPCM predicts each sample from
    // those before it. The step of 2352 bytes means that sectors must hold raw sectors, not the
    // 2048-byte ones.
    for (uint32_t i = 0; i < count; i++)
        tarn_xa_decode_sector(&d, sectors.data() + size_t(i) * 2352, pcm.data() + size_t(i) * TARN_XA_SECTOR_FRAMES * 2,
                              TARN_XA_SECTOR_FRAMES);
    // mkdtemp writes the directory's name over the X's, so this has to be a writable array and not
    // a pointer to a literal.
    char dir[] = "/tmp/bench_songs_XXXXXX";
    if (!mkdtemp(dir)) return 0;
    std::string raw = std::string(dir) + "/song.pcm", out = std::string(dir) + "/song.flac";
    FILE *f = fopen(raw.c_str(), "wb");
    long size = 0;
    if (f) {
        fwrite(pcm.data(), 2, pcm.size(), f);
        fclose(f);
        // The PCM file has no header, so its whole format has to be given as options. The samples
        // are written straight from memory, which --endian=little fits on a little-endian host.
        if (run({"flac", "-s", "-8", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=2",
                 "--bps=16", "--sample-rate=37800", "-o", out, raw}) == 0) {
            FILE *g = fopen(out.c_str(), "rb");
            if (g) {
                fseek(g, 0, SEEK_END);
                size = ftell(g);
                fclose(g);
            }
        }
    }
    // rmdir takes only an empty directory, so both files go first. When flac made no output, the
    // second remove just fails and its result is ignored.
    remove(raw.c_str());
    remove(out.c_str());
    rmdir(dir);
    return size;
}

}  // namespace

int main() {
    const uint32_t count = 1125;  // one minute of a song
    // The same song in two sector forms: the raw one feeds XAC3 and XAC2, the cooked one XAC1. The
    // raw flag given to write_entry follows the form of the sectors.
    std::vector<uint8_t> raw = xaw::song_sectors(count, true, 7, 300);
    std::vector<uint8_t> cooked = xaw::song_sectors(count, false, 7, 300);
    double raw_bytes = double(raw.size());

    std::vector<double> write_secs;
    std::vector<uint8_t> xac3;
    for (int run_no = 0; run_no < 3; run_no++) {
        double s = 0;
        xac3 = write_entry(raw, count, true, true, &s);
        write_secs.push_back(s);
    }
    std::vector<uint8_t> xac2 = write_entry(raw, count, true, false, nullptr);
    std::vector<uint8_t> xac1 = write_entry(cooked, count, false, false, nullptr);
    if (xac3.empty() || xac2.empty() || xac1.empty()) {
        fprintf(stderr, "songs: a song file could not be written\n");
        return 1;
    }

    // The decoded bytes must equal the input before speed is measured, since the figures below
    // would mean nothing for a wrong decode.
    std::vector<uint8_t> back;
    if (decode_all(xac3, &back) < 0 || back != raw) {
        fprintf(stderr, "songs: XAC3 did not decode to its input\n");
        return 1;
    }
    std::vector<double> secs;
    for (int run_no = 0; run_no < 7; run_no++) secs.push_back(decode_all(xac3, nullptr));
    // 1125 / 18.75 = 60 seconds of song, so a median decode of 0.06 s would print as 1000.0 x real
    // time.
    double song_secs = count / sectors_per_second;
    printf("xac3_decode: %.1f x real time\n", song_secs / bench_median(secs));
    printf("xac3_decode_sectors: %.0f sectors/s\n", count / bench_median(secs));
    printf("xac3_write: %.0f sectors/s\n", count / bench_median(write_secs));
    printf("xac3_size: %.2f %% of raw sectors\n", 100.0 * double(xac3.size()) / raw_bytes);
    printf("xac2_size: %.2f %% of raw sectors\n", 100.0 * double(xac2.size()) / raw_bytes);
    // XAC1 was written from the cooked sectors, so its share is taken of their size; the two above
    // are shares of the raw size.
    printf("xac1_size: %.2f %% of 2048-byte sectors\n", 100.0 * double(xac1.size()) / double(cooked.size()));
    long flac = flac_size(raw, count);
    if (flac > 0) printf("xac3_vs_flac_program: %.2f x the size of flac -8 of the decoded PCM\n", double(xac3.size()) / double(flac));
    else printf("xac3_vs_flac_program: 0 (the flac program is not on PATH)\n");
    return 0;
}
