// ctest-labels: tsan
// ctest-timeout: 300
// The pack beside the program (installed once, replaced when its size differs, "last_disc" only
// after a good copy) and the background import on its thread: the state sequences of a pack and
// of a disc image, a descriptor source closed at the end, the refusals with their keys, a second
// start refused while packing, a restart clearing the key, and the free-space checks through the
// seam.
#include "import/import.h"

#include "import/disc_import.h"
#include "import/disc_pack.h"
#include "extract/content.h"
#include "pack/pack_writer.h"
#include "support/test_support.h"
#include "util/dirs.h"
#include "util/sink.h"
#include "writers/iso9660.h"
#include "writers/synth_game.h"
#include "writers/synth_game_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

void write_pal_pack(const std::string &path, size_t padding) {
    tarn_pack_writer *w = tarn_pack_writer_create(path.c_str());
    ASSERT_NE(w, nullptr);
    std::string pad(padding, 'p');
    ASSERT_EQ(tarn_pack_writer_add(w, "file/QRPE_410.27", 3, "x", 1, 0), 1);
    ASSERT_EQ(tarn_pack_writer_add(w, "pad", 3, pad.data(), pad.size(), 0), 1);
    ASSERT_EQ(tarn_pack_writer_finish(w), 1);
}

// The data directory is computed once a process: it points into a folder of this test program's
// own, so parallel test processes never share "last_disc".
std::string last_disc_file() {
    static tt::temp_dir data;
    static bool set = (setenv("XDG_DATA_HOME", data.path.c_str(), 1), true);
    (void)set;
    return std::string(tarn_data_dir()) + "last_disc";
}

struct bundled_env {
    tt::temp_dir base, packs;
    bundled_env() {
        tarn_bundled_pack_set_base((base.path + "/").c_str());
        setenv("TARN_PACKS_DIR", packs.path.c_str(), 1);
        fs::remove(last_disc_file());
    }
    ~bundled_env() {
        tarn_bundled_pack_set_base(nullptr);
        unsetenv("TARN_PACKS_DIR");
        fs::remove(last_disc_file());
    }
    std::string target() const { return packs / (std::string(tw::synth_boot) + ".tarnpak"); }
};

TEST(BundledPack, InstallOnceReplaceOnOtherSize) {
    bundled_env env;
    std::string source = env.base / "game.tarnpak";
    write_pal_pack(source, 3 << 20);
    int64_t size = 0;
    char found[1200];
    ASSERT_EQ(tarn_bundled_pack_find(found, sizeof found, &size), 1);
    EXPECT_EQ(std::string(found), source);
    EXPECT_EQ(size, (int64_t)fs::file_size(source));

    EXPECT_EQ(tarn_bundled_pack_install_desktop(), 1);
    EXPECT_TRUE(tt::read_file(env.target()) == tt::read_file(source));
    EXPECT_EQ(tt::read_text(last_disc_file()), env.target() + "\n");
    EXPECT_FALSE(tt::file_exists(env.target() + ".part"));

    // Already there with the same size: nothing copied, nothing recorded.
    fs::remove(last_disc_file());
    EXPECT_EQ(tarn_bundled_pack_install_desktop(), 0);
    EXPECT_FALSE(tt::file_exists(last_disc_file()));

    // Another size: replaced.
    ASSERT_TRUE(tt::write_file(env.target(), "older"));
    EXPECT_EQ(tarn_bundled_pack_install_desktop(), 1);
    EXPECT_TRUE(tt::read_file(env.target()) == tt::read_file(source));

    // The copy reports MiB after each 1 MiB block.
    std::vector<std::pair<int, int>> seen;
    std::string copy = env.base / "copy.tarnpak";
    ASSERT_EQ(tarn_bundled_pack_copy(
                  source.c_str(), copy.c_str(),
                  [](void *user, int done, int total) {
                      static_cast<std::vector<std::pair<int, int>> *>(user)->push_back({done, total});
                  },
                  &seen),
              1);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.front(), std::make_pair(1, 3));
    EXPECT_EQ(seen.back(), std::make_pair(3, 3));
}

// Nothing there, an empty file, a file that is no pack or holds no boot file, and failed copies:
// 0, and "last_disc" never written.
TEST(BundledPack, RefusalsAndFailedCopies) {
    {
        bundled_env env;
        EXPECT_EQ(tarn_bundled_pack_install_desktop(), 0);
        ASSERT_TRUE(tt::write_file(env.base / "game.tarnpak", ""));
        char found[1200];
        EXPECT_EQ(tarn_bundled_pack_find(found, sizeof found, nullptr), 0);
        uint32_t before = tarn_log_count();
        EXPECT_EQ(tarn_bundled_pack_install_desktop(), 0);
        EXPECT_EQ(tarn_log_count(), before);
        ASSERT_TRUE(tt::write_file(env.base / "game.tarnpak", "no pack at all"));
        EXPECT_EQ(tarn_bundled_pack_install_desktop(), 0);
        EXPECT_TRUE(tt::log_has("bundled pack " + env.base / "game.tarnpak" + ": not a pack"));
        tarn_pack_writer *w = tarn_pack_writer_create((env.base / "game.tarnpak").c_str());
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(tarn_pack_writer_add(w, "other", 3, "x", 1, 0), 1);
        ASSERT_EQ(tarn_pack_writer_finish(w), 1);
        EXPECT_EQ(tarn_bundled_pack_install_desktop(), 0);
        EXPECT_FALSE(tt::file_exists(last_disc_file()));
        EXPECT_TRUE(fs::is_empty(env.packs.path));
    }
    {
        // The write fails part-way: no ".part", the existing pack untouched.
        bundled_env env;
        write_pal_pack(env.base / "game.tarnpak", 2 << 20);
        ASSERT_TRUE(tt::write_file(env.target(), "older"));
        {
            tt::file_size_limit limit(1 << 20);
            EXPECT_EQ(tarn_bundled_pack_install_desktop(), 0);
        }
        EXPECT_TRUE(tt::log_has("cannot install the bundled pack into " + env.target()));
        EXPECT_EQ(tt::read_text(env.target()), "older");
        EXPECT_FALSE(tt::file_exists(env.target() + ".part"));
        EXPECT_FALSE(tt::file_exists(last_disc_file()));
    }
    {
        // The packs directory cannot be made under a file.
        bundled_env env;
        write_pal_pack(env.base / "game.tarnpak", 10);
        ASSERT_TRUE(tt::write_file(env.packs / "file", "x"));
        setenv("TARN_PACKS_DIR", (env.packs / "file/packs").c_str(), 1);
        EXPECT_EQ(tarn_bundled_pack_install_desktop(), 0);
        EXPECT_FALSE(tt::file_exists(last_disc_file()));
    }
}

// The background import: waits for an end state, noting every state seen on the way.
struct import_run {
    std::vector<int> states;
    int done = 0, total = 0;
    const char *key = nullptr;
    int wait(int seconds = 120) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            int s = tarn_import_status(&done, &total, &key);
            if (states.empty() || states.back() != s) states.push_back(s);
            if (s == TARN_IMPORT_DONE || s == TARN_IMPORT_FAILED || s == TARN_IMPORT_IDLE) return s;
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

// True when seen follows the order of want (states may be missed between two polls).
bool in_order(const std::vector<int> &seen, const std::vector<int> &want) {
    size_t at = 0;
    for (int s : seen) {
        while (at < want.size() && want[at] != s) at++;
        if (at == want.size()) return false;
    }
    return true;
}

int64_t g_free = -1;
int64_t fake_free(const char *) { return g_free; }

struct import_env {
    tt::temp_dir root;
    std::string target = root / "out.tarnpak", work = root / "work";
    import_env() {
        tarn_disc_pack_set_extract([](tarn_assets *assets, const char *dir) {
            return tarn_content_extract_shared(assets, dir);
        });
    }
    ~import_env() {
        tarn_import_reset();
        tarn_import_set_free_space(nullptr);
        tarn_disc_pack_set_extract(nullptr);
    }
    int start(const std::string &source, const char *name, int fd = -1) {
        return tarn_import_start(source.c_str(), fd, name, target.c_str(), work.c_str());
    }
    void expect_clean() const {
        EXPECT_FALSE(tt::file_exists(target + ".part"));
        EXPECT_FALSE(tt::file_exists(work));
    }
};

struct game_images {
    tt::temp_dir dir;
    game_images() {
        std::vector<tw::iso_file> files = tw::synth_tree();
        EXPECT_TRUE(tt::write_file(dir / "game.bin", tw::iso_raw(files)));
        EXPECT_TRUE(tt::write_file(dir / "game.cue", tw::cue_sheet("game.bin")));
    }
};

TEST(BackgroundImport, PackAndImageSequences) {
    import_env env;
    EXPECT_EQ(tarn_import_status(nullptr, nullptr, nullptr), TARN_IMPORT_IDLE);
    std::string pack = env.root / "picked.tarnpak";
    write_pal_pack(pack, 3 << 20);
    ASSERT_EQ(env.start(pack, "picked.tarnpak"), 1);
    import_run run;
    ASSERT_EQ(run.wait(), TARN_IMPORT_DONE);
    EXPECT_TRUE(in_order(run.states, {1, 2, 5})) << ::testing::PrintToString(run.states);
    EXPECT_EQ(run.done, 3);
    EXPECT_EQ(run.total, 3);
    EXPECT_EQ(run.key, nullptr);
    EXPECT_TRUE(tt::read_file(env.target) == tt::read_file(pack));
    env.expect_clean();

    // A raw image handed over as a descriptor: packed, the descriptor closed at the end.
    game_images images;
    fs::remove(env.target);
    int fd = open((images.dir / "game.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(env.start("fd:" + std::to_string(fd), "game.bin", fd), 1);
    import_run image;
    ASSERT_EQ(image.wait(), TARN_IMPORT_DONE) << (image.key ? image.key : "");
    EXPECT_TRUE(in_order(image.states, {1, 3, 4, 5})) << ::testing::PrintToString(image.states);
    EXPECT_EQ(image.done, 1000);
    EXPECT_EQ(image.total, 1000);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    tarn_pack_info info;
    ASSERT_EQ(tarn_pack_info_read(env.target.c_str(), &info), 1);
    EXPECT_EQ(info.edition, 0);
    EXPECT_EQ(info.current, 1);
    env.expect_clean();
    EXPECT_FALSE(tt::file_exists(env.work + "/import.tree"));

    tarn_import_reset();
    EXPECT_EQ(tarn_import_status(nullptr, nullptr, nullptr), TARN_IMPORT_IDLE);
    EXPECT_EQ(tarn_import_close_fd(-1), -1);
}

// Each refusal ends in state 6 with its one key and leaves nothing behind.
TEST(BackgroundImport, RefusalsAndTheirKeys) {
    tt::temp_dir files;
    ASSERT_TRUE(tt::write_file(files / "foreign.iso",
                               tw::iso_cooked({{"SYSTEM.CNF", tw::bytes{'B', 'O', 'O', 'T'}}, {"A.BIN", tw::bytes(10, 1)}})));
    std::string cnf = "BOOT = cdrom:\\QRPE_410.27;1\r\n";
    ASSERT_TRUE(tt::write_file(files / "tiny.iso", tw::iso_cooked({{"SYSTEM.CNF", tw::bytes(cnf.begin(), cnf.end())},
                                                                   {"QRPE_410.27", tw::bytes(100, 7)}})));
    ASSERT_TRUE(tt::write_file(files / "x.cue", "FILE \"x.bin\" BINARY\n"));
    ASSERT_TRUE(tt::write_file(files / "plain", "x"));
    struct {
        std::string source;
        const char *name;
        std::string target;  // empty: the usual one
        const char *key;
    } cases[] = {
        {files / "x.cue", "x.cue", "", "import.pick_bin"},
        {files / "x.cue", "DISC.CUE", "", "import.pick_bin"},
        {files / "x.cue", "Disc.Cue", "", "import.pick_bin"},
        {files / "missing.bin", "missing.bin", "", "import.cannot_read"},
        {"fd:987", "x.bin", "", "import.cannot_read"},
        {files / "foreign.iso", "foreign.iso", "", "import.not_a_disc"},
        // The content does not extract from this tiny disc: the disc is read, the pack not made.
        {files / "tiny.iso", "tiny.iso", "", "import.cannot_read"},
        // The pack cannot be written under a file.
        {files / "tiny.iso", "tiny.iso", files / "plain/out.tarnpak", "import.cannot_write"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        import_env env;
        if (!c.target.empty()) env.target = c.target;
        ASSERT_EQ(env.start(c.source, c.name), 1);
        import_run run;
        ASSERT_EQ(run.wait(), TARN_IMPORT_FAILED);
        ASSERT_NE(run.key, nullptr);
        EXPECT_STREQ(run.key, c.key);
        env.expect_clean();
        EXPECT_FALSE(tt::file_exists(env.target));
    }
}

// A start after a failure clears the key; a second start while packing is refused.
TEST(BackgroundImport, RestartAndRefusedSecondStart) {
    game_images images;
    import_env env;
    ASSERT_EQ(env.start(images.dir / "game.cue", "game.cue"), 1);
    import_run failed;
    ASSERT_EQ(failed.wait(), TARN_IMPORT_FAILED);

    // Slow storage holds the packing long enough to try a second start.
    setenv("TARN_SLOW_IO", "1", 1);
    tarn_slow_io_reset();
    ASSERT_EQ(env.start(images.dir / "game.bin", "game.bin"), 1);
    const char *key = "unset";
    int state = tarn_import_status(nullptr, nullptr, &key);
    EXPECT_EQ(key, nullptr);
    for (int i = 0; i < 20000 && state != TARN_IMPORT_PACKING && state < TARN_IMPORT_DONE; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state = tarn_import_status(nullptr, nullptr, &key);
    }
    ASSERT_EQ(state, TARN_IMPORT_PACKING);
    tt::temp_dir other;
    EXPECT_EQ(tarn_import_start((images.dir / "game.bin").c_str(), -1, "game.bin", (other / "o.tarnpak").c_str(),
                                (other / "w").c_str()),
              0);
    EXPECT_EQ(tarn_import_status(nullptr, nullptr, nullptr), TARN_IMPORT_PACKING);
    unsetenv("TARN_SLOW_IO");
    tarn_slow_io_reset();
    import_run run;
    EXPECT_EQ(run.wait(), TARN_IMPORT_DONE);
    EXPECT_FALSE(tt::file_exists(other / "o.tarnpak"));
    EXPECT_FALSE(tt::file_exists(other / "w"));
}

// Free space through the seam: a pack needs its size and 64 MiB, an image its size and 400 MiB.
TEST(BackgroundImport, FreeSpace) {
    tt::temp_dir files;
    std::string pack = files / "p.tarnpak";
    write_pal_pack(pack, 1000);
    int64_t size = (int64_t)fs::file_size(pack);
    const int64_t mib = 1 << 20;
    struct {
        int64_t free;
        int state;
    } cases[] = {{size + 63 * mib, TARN_IMPORT_FAILED}, {size + 64 * mib, TARN_IMPORT_DONE}, {-1, TARN_IMPORT_DONE}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.free);
        import_env env;
        g_free = c.free;
        tarn_import_set_free_space(fake_free);
        ASSERT_EQ(env.start(pack, "p.tarnpak"), 1);
        import_run run;
        EXPECT_EQ(run.wait(), c.state);
        if (c.state == TARN_IMPORT_FAILED) {
            EXPECT_STREQ(run.key, "import.no_space");
            EXPECT_FALSE(tt::file_exists(env.target));
        }
    }
    {
        // An image with 399 MiB beside its size.
        std::string cnf = "BOOT = cdrom:\\QRPE_410.27;1\r\n";
        ASSERT_TRUE(tt::write_file(files / "d.iso", tw::iso_cooked({{"SYSTEM.CNF", tw::bytes(cnf.begin(), cnf.end())},
                                                                    {"QRPE_410.27", tw::bytes(100, 7)}})));
        import_env env;
        g_free = (int64_t)fs::file_size(files / "d.iso") + 399 * mib;
        tarn_import_set_free_space(fake_free);
        ASSERT_EQ(env.start(files / "d.iso", "d.iso"), 1);
        import_run run;
        EXPECT_EQ(run.wait(), TARN_IMPORT_FAILED);
        EXPECT_STREQ(run.key, "import.no_space");
        env.expect_clean();
    }
}

// "bundled:" copies the pack beside the program with progress in MiB.
TEST(BackgroundImport, BundledSource) {
    bundled_env bundled;
    write_pal_pack(bundled.base / "game.tarnpak", 2 << 20);
    import_env env;
    ASSERT_EQ(env.start("bundled:", "game.tarnpak"), 1);
    import_run run;
    ASSERT_EQ(run.wait(), TARN_IMPORT_DONE);
    EXPECT_TRUE(in_order(run.states, {1, 2, 5}));
    EXPECT_EQ(run.total, 2);
    EXPECT_TRUE(tt::read_file(env.target) == tt::read_file(bundled.base / "game.tarnpak"));
    tarn_bundled_pack_set_base((bundled.base / "none/").c_str());
    fs::remove(env.target);
    ASSERT_EQ(env.start("bundled:", nullptr), 1);
    import_run none;
    ASSERT_EQ(none.wait(), TARN_IMPORT_FAILED);
    EXPECT_STREQ(none.key, "import.cannot_read");
}

}  // namespace
