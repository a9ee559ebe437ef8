// ctest-labels: tsan
#include "format/music.h"
#include "format/xa.h"
#include "support/test_support.h"
#include "util/core.h"
#include "writers/xa.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The hook as the platform binds it: one recursive lock shared with the reading thread.
struct audio_lock {
    std::recursive_mutex mutex;
    static void hook(void *user, tarn_music *, int op) {
        auto *l = static_cast<audio_lock *>(user);
        if (op == 0) l->mutex.lock();
        if (op == 1) l->mutex.unlock();
    }
};

// A round loader prepares songs while the audio thread reads and the main thread plays, stops
// and queries; the prepared stream is handed over under the lock.
TEST(MusicThreads, PrepareWhileTheAudioThreadReads) {
    tt::temp_dir dir;
    std::vector<xaw::channel> ch(2);
    ch[0].audible = 12;
    ch[1].audible = 12;
    auto file = xaw::xa_file(ch, 12, true);
    mkdir((dir.path + "/XA").c_str(), 0755);
    ASSERT_TRUE(tt::write_file(dir / "XA/VIVIDAV1.XA", file));

    tarn_music *m = tarn_music_create(dir.path.c_str());
    audio_lock lock;
    tarn_music_set_hook(m, audio_lock::hook, &lock);
    ASSERT_EQ(tarn_music_play(m, 0), 1);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int16_t buf[64 * 2];
        while (!stop.load()) {
            std::lock_guard<std::recursive_mutex> held(lock.mutex);
            tarn_music_read(m, buf, 64);
            tarn_music_position(m);
        }
    });
    std::thread loader([&] {
        for (int i = 0; i < 20; i++) tarn_music_prepare(m, i % 2);
    });
    for (int i = 0; i < 20; i++) {
        tarn_music_play(m, i % 2);
        tarn_music_finished(m);
        if (i % 5 == 0) tarn_music_stop(m);
    }
    loader.join();
    stop = true;
    audio.join();
    EXPECT_EQ(tarn_music_prepare(m, 1), 1);
    EXPECT_EQ(tarn_music_play(m, 1), 1);
    EXPECT_EQ(m->current_song, 1);
    tarn_music_destroy(m);
}

}  // namespace
