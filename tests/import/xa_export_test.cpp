#include "import/xa_export.h"
#include "format/xa.h"
#include "support/test_support.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int16_t loud = 1024;  // comes back exactly from the quantiser

// Stereo frames of alternating stretches: (sound frames, silent frames), ...
std::vector<int16_t> stretches(const std::vector<std::pair<uint32_t, uint32_t>> &parts) {
    std::vector<int16_t> f;
    for (auto [on, off] : parts) {
        f.insert(f.end(), size_t(on) * 2, loud);
        f.insert(f.end(), size_t(off) * 2, 0);
    }
    return f;
}

struct track {
    std::string name;
    uint32_t frames;
    int16_t first;
    bool operator==(const track &o) const { return name == o.name && frames == o.frames && first == o.first; }
};

void collect(void *user, const char *name, const int16_t *samples, uint32_t frames, uint32_t rate) {
    EXPECT_EQ(rate, 37800u);
    static_cast<std::vector<track> *>(user)->push_back({name, frames, samples[0]});
}

// Song 0 on the first file's channel 1; the table is put back afterwards.
struct song_table {
    song_table() {
        tarn_xa_song s{0, 1, 10};
        tarn_xa_set_songs(&s, 1);
    }
    ~song_table() { tarn_xa_set_songs(nullptr, -1); }
};

struct xa_tree {
    tt::temp_dir dir;
    void put(int k, const std::vector<std::vector<int16_t>> &channels) {
        mkdir((dir.path + "/XA").c_str(), 0755);
        ASSERT_TRUE(tt::write_file(dir / ("XA/VIVIDAV" + std::to_string(k) + ".XA"), xaw::xa_file_pcm(channels)));
    }
};

// One file whose channels show each cutting rule.
std::vector<std::vector<int16_t>> cutting_channels() {
    return {
        stretches({{0, 200000}}),                               // 0: silent throughout
        stretches({{75600, 37800}, {75600, 40000}}),            // 1: a pause of exactly one second
        stretches({{75600, 37799}, {75600, 40000}}),            // 2: one frame shorter: no cut
        stretches({{75599, 40000}, {75600, 40000}}),            // 3: too short, then just long enough
        {}, {}, {}, {},
    };
}

TEST(XaExport, CutsChannelsAtSilences) {
    song_table songs;
    xa_tree t;
    t.put(1, cutting_channels());
    std::vector<track> got;
    EXPECT_EQ(tarn_audio_for_each_xa_track(t.dir.path.c_str(), collect, &got), 4);
    std::vector<track> want = {
        {"song00", 75600, loud},
        {"extra_xa1_ch1_t1", 75600, loud},
        {"extra_xa1_ch2_t0", 75600 + 37799 + 75600, loud},
        {"extra_xa1_ch3_t0", 75600, loud},
    };
    EXPECT_EQ(got, want);
}

TEST(XaExport, MissingFiles) {
    xa_tree t;
    std::vector<track> got;
    // No first file: nothing to export.
    EXPECT_EQ(tarn_audio_for_each_xa_track(t.dir.path.c_str(), collect, &got), -1);
    // A later file missing ends the run with what was found; the gap hides file 3.
    t.put(1, {stretches({{80000, 40000}})});
    t.put(3, {stretches({{80000, 40000}})});
    EXPECT_EQ(tarn_audio_for_each_xa_track(t.dir.path.c_str(), collect, &got), 1);
    // A file that is there but cannot be read whole.
    mkdir((t.dir.path + "/XA/VIVIDAV2.XA").c_str(), 0755);
    EXPECT_EQ(tarn_audio_for_each_xa_track(t.dir.path.c_str(), collect, &got), -1);
}

TEST(XaExport, WritesWavesAndManifest) {
    if (!tt::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    song_table songs;
    xa_tree t;
    t.put(1, cutting_channels());
    t.put(2, {{}, {}, stretches({{90000, 38000}})});
    tt::temp_dir out;
    ASSERT_EQ(tarn_audio_export_xa(t.dir.path.c_str(), out.path.c_str()), 5);
    std::string manifest = tt::read_text(out / "music/manifest.txt");
    EXPECT_EQ(manifest.rfind("# name, XA file, channel, track, start (s), length (s), song-table index or extra\n", 0), 0u);
    EXPECT_NE(manifest.find("# XA 1 channel 0: 6.1 s decoded, 0.0 s of sound, last sound at 0.0 s\n"), std::string::npos);
    EXPECT_NE(manifest.find("\nsong00, 1, 1, 0, 0.0, 2.0, song\n"), std::string::npos);
    EXPECT_NE(manifest.find("\nextra_xa1_ch1_t1, 1, 1, 1, 3.0, 2.0, extra\n"), std::string::npos);
    EXPECT_NE(manifest.find("\nextra_xa1_ch3_t0, 1, 3, 0, 3.1, 2.0, extra\n"), std::string::npos);
    EXPECT_NE(manifest.find("\nextra_xa2_ch2_t0, 2, 2, 0, 0.0, 2.4, extra\n"), std::string::npos);
    // Python's wave module is the independent reader: every track listed, 16-bit stereo at 37800 Hz,
    // the frames as cut, the first frame's samples as written.
    std::string script =
        "import wave, struct, sys\n"
        "want = {'song00': 75600, 'extra_xa1_ch1_t1': 75600, 'extra_xa1_ch2_t0': 188999,\n"
        "        'extra_xa1_ch3_t0': 75600, 'extra_xa2_ch2_t0': 90000}\n"
        "for name, frames in want.items():\n"
        "    w = wave.open(sys.argv[1] + '/music/' + name + '.wav', 'rb')\n"
        "    assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 37800), name\n"
        "    assert w.getnframes() == frames, (name, w.getnframes())\n"
        "    assert struct.unpack('<hh', w.readframes(1)) == (1024, 1024), name\n"
        "print('ok')\n";
    tt::run_result r = tt::run_command("python3", {"-c", script, out.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
}

TEST(XaExport, Failures) {
    xa_tree t;
    t.put(1, {stretches({{80000, 40000}})});
    tt::temp_dir out;
    // The music directory cannot be made under a file.
    ASSERT_TRUE(tt::write_file(out / "file", "x"));
    EXPECT_EQ(tarn_audio_export_xa(t.dir.path.c_str(), (out / "file").c_str()), -1);
    // The manifest cannot be opened: a directory stands in its place.
    ASSERT_EQ(mkdir((out / "m").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out / "m/music").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out / "m/music/manifest.txt").c_str(), 0755), 0);
    EXPECT_EQ(tarn_audio_export_xa(t.dir.path.c_str(), (out / "m").c_str()), -1);
    // A WAV that cannot be written still counts as a track.
    ASSERT_EQ(mkdir((out / "w").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out / "w/music").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((out / "w/music/extra_xa1_ch0_t0.wav").c_str(), 0755), 0);
    EXPECT_EQ(tarn_audio_export_xa(t.dir.path.c_str(), (out / "w").c_str()), 1);
    EXPECT_EQ(tarn_wav_write((out / "file/a.wav").c_str(), nullptr, 0, 37800), 0);
}

}  // namespace
