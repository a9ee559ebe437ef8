// The front end's music: which song starts when, the failed song not tried again, a finished one
// started again, a fade that settles, the names' blink to the beat; and the frame driver over a
// real music player with a song file named by "data/song_files.bdat".
#include "shell/app.h"
#include "ui/action_bar.h"
#include "shell/fe_music.h"
#include "format/music.h"
#include "game/fe.h"
#include "support/test_support.h"
#include "util/dirs.h"
#include "writers/wave_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(FeMusic, WhichSongStarts) {
    const struct {
        int song, settled, failed;
        int wanted, have_music, finished;
        int starts, song_after, settled_after;
    } cases[] = {
        {-2, -3, 0, 5, 1, 0, 1, 5, -3},   // back from a battle: the screen's song starts
        {5, -3, 0, 5, 1, 0, 0, 5, -3},    // playing on: nothing
        {5, -3, 0, 5, 1, 1, 1, 5, -3},    // finished: it starts again
        {5, -3, 1, 5, 1, 1, 0, 5, -3},    // it failed: not tried again while it stays wanted
        {5, -3, 1, 6, 1, 0, 1, 6, -3},    // another song is wanted: it is tried
        {5, -3, 0, -1, 1, 0, 1, -1, -3},  // none wanted: the music stops (the caller's part)
        {-1, -3, 0, -1, 1, 1, 0, -1, -3}, // none, still none: nothing
        {5, 5, 0, 5, 1, 1, 0, 5, 5},      // faded out and settled: silent while it stays wanted
        {5, 5, 0, 6, 1, 0, 1, 6, -3},     // a new song ends the settled state
        {-2, -3, 0, 5, 0, 0, 0, -2, -3},  // no music player: nothing
        {-2, 4, 0, -3, 1, 0, 0, -2, -3},  // -3 is never played
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "song " << c.song << " settled " << c.settled << " wanted " << c.wanted);
        tarn_fe_music m;
        tarn_fe_music_reset(&m);
        m.song = c.song;
        m.settled = c.settled;
        m.failed = (uint8_t)c.failed;
        m.beats_known = m.fading = 1;
        EXPECT_EQ(tarn_fe_music_wants(&m, c.wanted, c.have_music, c.finished), c.starts);
        EXPECT_EQ(m.song, c.song_after);
        EXPECT_EQ(m.settled, c.settled_after);
        if (c.starts) {
            EXPECT_EQ(m.failed + m.beats_known + m.fading, 0);
        }
    }
}

TEST(FeMusic, NamesBlinkToTheBeat) {
    tarn_fe_music m;
    tarn_fe_music_reset(&m);
    m.song = 3;
    m.beats_known = 1;
    m.beat_seconds = 0.5;  // 120 beats a minute
    m.beat_offset = 1.0;
    const struct {
        double p;
        int want;
    } beats[] = {{0.99, -1}, {1.0, 1}, {1.49, 1}, {1.5, 0}, {1.99, 0}, {2.0, 1}, {3.6, 0}};
    for (const auto &b : beats) EXPECT_EQ(tarn_fe_music_blink(&m, 1, 0, 1, b.p), b.want) << b.p;
    EXPECT_EQ(tarn_fe_music_blink(&m, 0, 0, 1, 2.0), -1);  // no music
    EXPECT_EQ(tarn_fe_music_blink(&m, 1, 1, 1, 2.0), -1);  // finished
    EXPECT_EQ(tarn_fe_music_blink(&m, 1, 0, 0, 2.0), -1);  // the heard position is not known
    m.failed = 1;
    EXPECT_EQ(tarn_fe_music_blink(&m, 1, 0, 1, 2.0), -1);
    m.failed = 0;
    m.beats_known = 0;
    EXPECT_EQ(tarn_fe_music_blink(&m, 1, 0, 1, 2.0), -1);
}

namespace {

// Reads the player to its end, as the audio device would.
void drain(tarn_music *music) {
    std::vector<int16_t> buf(2 * 4096);
    for (int i = 0; i < 1000 && tarn_music_read(music, buf.data(), 4096) > 0; i++) {
    }
}

}  // namespace

// The disc has no songs here: the menu's song comes from the file that "data/song_files.bdat"
// names, its beat from "data/song_beats.bdat"; it starts again when it ends, fades out and then
// stays silent; a song with no file fails once and is not tried again.
TEST(FeMusic, FrameDriverPlaysRestartsFadesAndGivesUp) {
    tt::temp_dir dir;
    std::vector<int16_t> samples(2 * 2205, 1000);
    ASSERT_TRUE(tt::write_file(dir / "data/menu.wav", tw::wave_pcm16(2, 22050, samples)));
    tarn_app *a = tarn_app_get();
    tarn_fe_init(&a->fe, nullptr, 1);
    a->fe.mode = 1;
    const int song = tarn_fe_song(&a->fe);
    ASSERT_GE(song, 0);
    ASSERT_TRUE(tt::write_file(dir / "data/song_files.bdat",
                               "[songs: song file]\n" + std::to_string(song) + " \"menu.wav\"\n"));
    ASSERT_TRUE(tt::write_file(dir / "data/song_beats.bdat",
                               "[beats: song bpm offset]\n" + std::to_string(song) + " 120 0.25\n"));
    tarn_content_set_engine_scripts(dir.path.c_str());
    a->music_player = tarn_music_create("/nonexistent");
    ASSERT_NE(a->music_player, nullptr);
    tarn_fe_music_reset(&a->fe_music);
    tarn_fe_music &m = a->fe_music;

    fe_music_frame(a, 1);
    EXPECT_EQ(m.song, song);
    EXPECT_EQ(m.failed, 0);
    EXPECT_EQ(m.beats_known, 1);
    EXPECT_DOUBLE_EQ(m.beat_seconds, 0.5);
    EXPECT_DOUBLE_EQ(m.beat_offset, 0.25);
    EXPECT_EQ(tarn_music_finished(a->music_player), 0);
    drain(a->music_player);
    ASSERT_EQ(tarn_music_finished(a->music_player), 1);
    fe_music_frame(a, 1);
    EXPECT_EQ(tarn_music_finished(a->music_player), 0) << "a finished song starts again";

    // A fade of 3 ticks: the volume falls, the music stops, the song settles and is not started
    // again though it has finished.
    a->fe.music_fade = 3;
    for (int i = 0; i < 3; i++) fe_music_frame(a, 2);
    EXPECT_EQ(m.fading, 0);
    EXPECT_EQ(m.settled, song);
    EXPECT_EQ(a->fe.music_fade, 0);
    fe_music_frame(a, 1);
    EXPECT_EQ(tarn_music_finished(a->music_player), 1) << "a settled song stays silent";

    // The select screen's song has no file: it fails and is not tried again.
    a->fe.mode = 2;
    const int other = tarn_fe_song(&a->fe);
    ASSERT_NE(other, song);
    fe_music_frame(a, 1);
    EXPECT_EQ(m.song, other);
    EXPECT_EQ(m.failed, 1);
    EXPECT_EQ(tarn_fe_name_blink(), -1);
    fe_music_frame(a, 1);
    EXPECT_EQ(m.failed, 1);

    tarn_music_destroy(a->music_player);
    a->music_player = nullptr;
    tarn_content_set_engine_scripts(nullptr);
}
