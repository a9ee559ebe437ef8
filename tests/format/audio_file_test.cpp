/*
 * Checks that WAVE and FLAC input decodes to interleaved 16-bit stereo, and that unsupported or
 * broken input is refused. Files come from three kinds of source: outside tools, chunks assembled
 * by hand and the FLAC writer, so the decoder is not tested only against the project's own
 * writers. The decode helpers copy the result into a vector and free the decoder's buffer, which
 * lets tests compare plain values. The last test carries a decoded file on into the music player,
 * where it is resampled.
 */
#include "format/audio_file.h"
#include "format/music.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/flac_writer.h"
#include "writers/wave_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A frame is a left and right pair, so frames holds twice count values, for mono input too.
struct decoded {
    int ok = 0;
    std::vector<int16_t> frames;
    uint32_t count = 0;
    int32_t rate = 0;
};

decoded decode(const std::vector<uint8_t> &b) {
    // Starts null because a refusal does not write it, and it is passed to tarn_free either way.
    decoded d;
    int16_t *frames = nullptr;
    d.ok = decode_audio(b.data(), b.size(), &frames, &d.count, &d.rate);
    if (d.ok && frames) d.frames.assign(frames, frames + 2 * d.count);
    tarn_free(frames);
    return d;
}

decoded decode_path(const std::string &path) {
    decoded d;
    int16_t *frames = nullptr;
    d.ok = tarn_audio_file_decode(path.c_str(), &frames, &d.count, &d.rate);
    if (d.ok && frames) d.frames.assign(frames, frames + 2 * d.count);
    tarn_free(frames);
    return d;
}

// Mono input is expected with each sample in both channels: {5, -5} becomes {5, 5, -5, -5}.
std::vector<int16_t> stereo_of_mono(const std::vector<int16_t> &m) {
    std::vector<int16_t> s;
    for (int16_t v : m) s.insert(s.end(), {v, v});
    return s;
}

// Copies the bytes as they are, which gives the right values on a little-endian host. A stray last
// byte is dropped.
std::vector<int16_t> le16(const std::vector<uint8_t> &raw) {
    std::vector<int16_t> s(raw.size() / 2);
    memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// Files written by Python's wave module: 16-bit mono and stereo decode to the samples written;
// 8-bit is refused.
TEST(AudioFile, PythonWaveFiles) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    tt::temp_dir dir;
    // The arguments are path, channels, sample width in bytes, rate and frames. The sample formula
    // stays within -30000 to 30000, so it fits 16 bits, and it has to match the one in expected
    // below.
    const char *script =
        "import sys, wave, struct\n"
        "path, ch, width, rate, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])\n"
        "w = wave.open(path, 'wb'); w.setnchannels(ch); w.setsampwidth(width); w.setframerate(rate)\n"
        "vals = [((i * 7919) % 60001) - 30000 for i in range(n * ch)]\n"
        "w.writeframes(struct.pack('<%dh' % len(vals), *vals) if width == 2 else bytes(v & 255 for v in vals))\n"
        "w.close()\n";
    // Repeats the script's formula: i = 0 gives -30000 and i = 1 gives -22081.
    auto expected = [](int ch, int n) {
        std::vector<int16_t> v;
        for (int i = 0; i < n * ch; i++) v.push_back(int16_t(((i * 7919) % 60001) - 30000));
        return ch == 1 ? stereo_of_mono(v) : v;
    };
    // The last row has no frames at all: an empty data chunk is accepted and gives a count of 0.
    struct row {
        int channels, width, rate, frames, ok;
    } rows[] = {{1, 2, 22050, 333, 1}, {2, 2, 44100, 1000, 1}, {1, 1, 8000, 100, 0}, {2, 2, 48000, 0, 1}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.channels * 10 + r.width);
        std::string path = dir / "w.wav";
        auto run = tt::run_command("python3", {"-c", script, path, std::to_string(r.channels), std::to_string(r.width),
                                               std::to_string(r.rate), std::to_string(r.frames)});
        ASSERT_EQ(run.status, 0) << run.err;
        decoded d = decode_path(path);
        ASSERT_EQ(d.ok, r.ok);
        if (!r.ok) continue;
        EXPECT_EQ(d.rate, r.rate);
        EXPECT_EQ(d.count, uint32_t(r.frames));
        EXPECT_EQ(d.frames, expected(r.channels, r.frames));
    }
}

// Files written by sox: 16-bit PCM decodes to what sox itself reads out of it; floating point
// and 24-bit (an extensible header) are refused.
TEST(AudioFile, SoxWaveFiles) {
    if (!tt::have_tool("sox")) GTEST_SKIP() << "sox missing";
    tt::temp_dir dir;
    struct row {
        std::vector<std::string> format;
        int channels, ok;
    } rows[] = {
        {{"-e", "signed-integer", "-b", "16"}, 2, 1},
        {{"-e", "signed-integer", "-b", "16"}, 1, 1},
        {{"-e", "floating-point", "-b", "32"}, 2, 0},
        {{"-e", "signed-integer", "-b", "24"}, 2, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.format[1] + r.format[3]);
        std::string path = dir / "s.wav", raw = dir / "s.raw";
        std::vector<std::string> args = {"-n", "-r", "32000", "-c", std::to_string(r.channels)};
        args.insert(args.end(), r.format.begin(), r.format.end());
        // Each of the two stereo channels gets its own tone, so swapped channels would show. At
        // 32000 Hz, 0.05 seconds is 1600 frames.
        args.insert(args.end(), {path, "synth", "0.05", "sine", "440", "sine", "660", "vol", "0.7"});
        auto run = tt::run_command("sox", args);
        ASSERT_EQ(run.status, 0) << run.err;
        decoded d = decode_path(path);
        ASSERT_EQ(d.ok, r.ok);
        if (!r.ok) continue;
        // The expected samples are read back from the finished file, so rounding or dither applied
        // by sox while writing it cannot cause a difference.
        ASSERT_EQ(tt::run_command("sox", {path, "-t", "raw", "-e", "signed-integer", "-b", "16", raw}).status, 0);
        auto want = le16(tt::read_file(raw));
        EXPECT_EQ(d.rate, 32000);
        EXPECT_EQ(d.frames, r.channels == 1 ? stereo_of_mono(want) : want);
    }
}

// Each row is a hand-built file that tries one rule of walking the chunks. wave_fmt takes the
// format tag, channels, rate and bits, and a third argument to wave_chunk is the size the header
// claims instead of the true one.
TEST(AudioFile, ChunkWalk) {
    using namespace tw;
    bytes samples;
    // Six samples in 12 bytes: three stereo frames or six mono ones, depending on the fmt chunk.
    for (int v : {100, -100, 200, -200, 300, -300}) put16le(samples, uint16_t(v));
    // Three bytes need a pad byte after them; without skipping it, the walk would misread the next
    // chunk's header.
    bytes odd = {1, 2, 3};
    bytes half = samples;
    half.resize(7);  // three frames of mono and one stray byte
    struct row {
        const char *what;
        bytes file;
        int ok;
        std::vector<int16_t> frames;
    } rows[] = {
        {"odd chunk padded", wave_file({wave_chunk("LIST", odd), wave_chunk("fmt ", wave_fmt(1, 2, 8000, 16)),
                                        wave_chunk("data", samples)}),
         1, {100, -100, 200, -200, 300, -300}},
        {"data claims more than the file", wave_file({wave_chunk("fmt ", wave_fmt(1, 2, 8000, 16)),
                                                      wave_chunk("data", samples, 100000)}),
         1, {100, -100, 200, -200, 300, -300}},
        {"partial frame dropped", wave_file({wave_chunk("fmt ", wave_fmt(1, 1, 8000, 16)), wave_chunk("data", half)}),
         1, {100, 100, -100, -100, 200, 200}},
        {"later fmt replaces", wave_file({wave_chunk("fmt ", wave_fmt(1, 2, 8000, 8)), wave_chunk("data", samples),
                                          wave_chunk("fmt ", wave_fmt(1, 1, 8000, 16))}),
         1, {100, 100, -100, -100, 200, 200, -200, -200, 300, 300, -300, -300}},
        {"float refused at once", wave_file({wave_chunk("fmt ", wave_fmt(3, 2, 8000, 16)), wave_chunk("data", samples),
                                             wave_chunk("fmt ", wave_fmt(1, 2, 8000, 16))}),
         0, {}},
        {"extensible refused", wave_file({wave_chunk("fmt ", wave_fmt(0xFFFE, 2, 8000, 16)), wave_chunk("data", samples)}),
         0, {}},
        {"three channels", wave_file({wave_chunk("fmt ", wave_fmt(1, 3, 8000, 16)), wave_chunk("data", samples)}), 0, {}},
        {"rate 0", wave_file({wave_chunk("fmt ", wave_fmt(1, 2, 0, 16)), wave_chunk("data", samples)}), 0, {}},
        {"rate beyond the signed range",
         wave_file({wave_chunk("fmt ", wave_fmt(1, 2, 0x80000000u, 16)), wave_chunk("data", samples)}), 0, {}},
        {"no data", wave_file({wave_chunk("fmt ", wave_fmt(1, 2, 8000, 16))}), 0, {}},
        {"no fmt", wave_file({wave_chunk("data", samples)}), 0, {}},
        {"short fmt", wave_file({wave_chunk("fmt ", bytes(14, 0)), wave_chunk("data", samples)}), 0, {}},
        {"huge chunk size skips past the end", wave_file({wave_chunk("fmt ", wave_fmt(1, 2, 8000, 16)),
                                                          wave_chunk("JUNK", odd, 0xFFFFFFFFll),
                                                          wave_chunk("data", samples)}),
         0, {}},
        {"not RIFF", bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0, 0, 0, 0, 0}, 0, {}},
        {"too short", bytes{'R', 'I', 'F'}, 0, {}},
        {"RIFF only", bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0, {}},
        {"damaged FLAC is tried as WAVE", bytes{'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2}, 0, {}},
    };
    // An overlong data size is cut to the bytes present. Samples are converted only after the
    // walk, so a later fmt decides: in "later fmt replaces" the 8-bit stereo one gives way to
    // 16-bit mono, and six frames come out. A float fmt ends the walk at once, so the good fmt
    // after it does not help.
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        decoded d = decode(r.file);
        EXPECT_EQ(d.ok, r.ok);
        EXPECT_EQ(d.frames, r.frames);
        // After a refusal the rate keeps its initial 0, so it is checked only on success.
        if (r.ok) {
            EXPECT_EQ(d.rate, 8000);
        }
    }
    // A refusal leaves the outputs untouched.
    int16_t *frames = reinterpret_cast<int16_t *>(1);
    uint32_t count = 7;
    int32_t rate = 9;
    // Row 6 is "three channels", a well-formed file refused for its format. Adding rows above it
    // shifts this index.
    EXPECT_EQ(decode_audio(rows[6].file.data(), rows[6].file.size(), &frames, &count, &rate), 0);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(rate, 9);
    EXPECT_EQ(frames, reinterpret_cast<int16_t *>(1));
}

TEST(AudioFile, FlacFiles) {
    std::vector<int16_t> mono = {5, -5, 7};
    decoded d = decode(tw::flac_pcm_file(22050, 1, mono));
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.rate, 22050);
    EXPECT_EQ(d.frames, stereo_of_mono(mono));
    std::vector<int16_t> stereo = {1, 2, 3, 4};
    d = decode(tw::flac_pcm_file(44100, 2, stereo));
    EXPECT_EQ(d.frames, stereo);
    // A header with a length of 0 and no audio after it counts as a valid empty file, not as
    // damage.
    d = decode(tw::flac_header(44100, 2, 16, 0));
    EXPECT_EQ(d.ok, 1);
    EXPECT_EQ(d.count, 0u);
    EXPECT_TRUE(d.frames.empty());
}

TEST(AudioFile, PlaysAsMusicResampled) {
    tt::temp_dir dir;
    // A constant level stays the same under resampling, so the output can be checked exactly.
    std::vector<int16_t> mono(2205, 1000);
    ASSERT_TRUE(tt::write_file(dir / "m.wav", tw::wave_pcm16(1, 22050, mono)));
    // The 12-byte header is right, but the 4 bytes after it are too few for a chunk header.
    ASSERT_TRUE(tt::write_file(dir / "bad.wav", std::string("RIFF....WAVEjunk")));
    tarn_music *m = tarn_music_create("");
    ASSERT_EQ(tarn_music_play_file(m, (dir / "m.wav").c_str()), 1);
    EXPECT_EQ(m->song, -2);
    // The player's rate is 37800 Hz: 2205 frames at 22050 Hz last 0.1 seconds, which makes 3780
    // frames.
    EXPECT_EQ(m->pcm_frames, 3780u);
    // Two stereo frames need four values.
    int16_t out[4];
    ASSERT_EQ(tarn_music_read(m, out, 2), 2);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[1], 1000);
    struct row {
        std::string path, message;
    } rows[] = {{dir / "none.wav", "music: cannot read " + (dir / "none.wav")},
                {dir / "bad.wav", "music: " + (dir / "bad.wav") + " is neither a 16-bit FLAC nor a 16-bit PCM WAVE"}};
    for (const row &r : rows) {
        EXPECT_EQ(tarn_music_play_file(m, r.path.c_str()), 0);
        char line[TARN_LOG_LINE_BYTES];
        // The newest log line belongs to the call just made, so nothing that logs may come between
        // them.
        tarn_log_get(tarn_log_count() - 1, line, sizeof line, nullptr);
        EXPECT_NE(strstr(line, r.message.c_str()), nullptr) << line;
    }
    EXPECT_EQ(m->song, -2);  // a refused file leaves the track playing
    EXPECT_EQ(tarn_music_play_file(nullptr, "x"), 0);
    tarn_music_destroy(m);
    // These may stay unset because a null path is refused and only the return value is looked at.
    int16_t *frames;
    uint32_t count;
    int32_t rate;
    EXPECT_EQ(tarn_audio_file_decode(nullptr, &frames, &count, &rate), 0);
}

}  // namespace
