// The disc tools of the command line, run as the whole program over synthetic discs: a movie's
// soundtrack and frame, and a song written as WAVE files that Python's wave module reads.
#include "format/image.h"
#include "format/xa.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/str.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Channels, sample width, rate and frame count of a WAVE file as Python's wave module reads it.
std::string python_wave(const std::string &path) {
    tt::run_result r = tt::run_command(
        "python3", {"-c", "import sys, wave\nw = wave.open(sys.argv[1], 'rb')\n"
                          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n",
                    path});
    return r.status == 0 ? r.out : "error: " + r.err;
}

}  // namespace

TEST(DiscTools, MovieSoundtrackAndFrame) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    tt::temp_dir disc, home, out;
    ASSERT_TRUE(tt::write_file(disc / "STR/MOV.STR", tw::str_sample_movie(9, false)));
    tt::run_result r = tt::run_program({"--disc", disc.path, "--fmv", "MOV", "--audio-wav", out / "a.wav"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned frames = 0, rate = 0;
    ASSERT_EQ(sscanf(r.out.c_str(), ("wrote " + out / "a.wav" + ": %u frames at %u Hz").c_str(), &frames, &rate), 2)
        << r.out;
    EXPECT_GT(frames, 0u);
    EXPECT_EQ(python_wave(out / "a.wav"), "2 2 " + std::to_string(rate) + " " + std::to_string(frames) + "\n");

    // Headless with --frames 2 and a shot: frame 1 is written and the movie stops there. A name
    // that already ends in ".STR" gets no second suffix.
    r = tt::run_program({"--disc", disc.path, "--fmv", "MOV.STR", "--headless", "--frames", "2", "--shot", out / "f.png"},
                        home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "wrote " + out / "f.png" + " (frame 1, ")) << r.out;
    std::vector<uint8_t> png = tt::read_file(out / "f.png");
    tarn_image image{};
    ASSERT_EQ(tarn_image_decode(png.data(), png.size(), &image), 1);
    EXPECT_EQ(image.width, 48u);
    EXPECT_EQ(image.height, 32u);
    tarn_free(image.pixels);

    r = tt::run_program({"--disc", disc.path, "--fmv", "NONE", "--audio-wav", out / "b.wav"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "no audio in " + disc / "STR/NONE.STR")) << r.err;
}

TEST(DiscTools, SongToWave) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    tt::temp_dir disc, home, out;
    const int sectors = 40;
    std::vector<xaw::channel> ch(1);
    ch[0].audible = sectors;
    ch[0].sig.noise = 200;
    std::vector<std::vector<uint8_t>> expected;
    ASSERT_TRUE(tt::write_file(disc / "XA/VIVIDAV1.XA", xaw::xa_file(ch, sectors, true, &expected)));
    // The song's frames as a straight decode of its sectors gives them.
    tarn_xa_decoder d;
    tarn_xa_decoder_init(&d);
    int16_t buf[TARN_XA_SECTOR_FRAMES * 2];
    unsigned want = 0;
    for (int i = 0; i < sectors; i++)
        want += (unsigned)tarn_xa_decode_sector(&d, expected[0].data() + size_t(i) * 2352, buf, TARN_XA_SECTOR_FRAMES);
    tt::run_result r = tt::run_program({"--disc", disc.path, "--music-wav", out / "s.wav"}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "wrote " + out / "s.wav" + ": song 0, " + std::to_string(want) + " frames")) << r.out;
    EXPECT_EQ(python_wave(out / "s.wav"), "2 2 37800 " + std::to_string(want) + "\n");

    // A song the disc lacks, and a target that cannot be written.
    r = tt::run_program({"--disc", disc.path, "--music-wav", out / "t.wav", "--music", "8"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "cannot play song 8 (are the RAW XA files in " + disc.path + "/XA?)")) << r.err;
    ASSERT_TRUE(tt::write_file(out / "file", std::string("x")));
    r = tt::run_program({"--disc", disc.path, "--music-wav", out / "file/s.wav"}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "cannot write " + out / "file/s.wav")) << r.err;
}

TEST(DiscTools, XaExport) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 missing";
    tt::temp_dir disc, home, out;
    // Song 0 of the built-in table is the first file's channel 0: its first piece takes the song's
    // name, a second piece after two seconds of silence is an extra.
    std::vector<int16_t> ch0(size_t(80000) * 2, 2048);
    ch0.resize(size_t(80000 + 75600) * 2, 0);
    ch0.resize(size_t(80000 + 75600 + 76000) * 2, -2048);
    ASSERT_TRUE(tt::write_file(disc / "XA/VIVIDAV1.XA", xaw::xa_file_pcm({ch0})));
    tt::run_result r = tt::run_program({"--disc", disc.path, "--xa-export", out.path}, home.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 2 tracks to " + out.path + "/music/\n");
    EXPECT_EQ(python_wave(out / "music/song00.wav"), "2 2 37800 80000\n");
    EXPECT_EQ(python_wave(out / "music/extra_xa1_ch0_t1.wav"), "2 2 37800 76000\n");

    r = tt::run_program({"--disc", home.path, "--xa-export", out.path}, home.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "cannot read " + home.path + "/XA (RAW sectors needed)")) << r.err;
}
