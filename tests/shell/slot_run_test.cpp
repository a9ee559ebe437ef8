// ctest-labels: slow
// The save slots as the whole program meets them, run as a child process with its own HOME over
// the kit's synthetic disc: the exit save that fails ends the run with a non-zero status, a stop
// signal quits through the shutdown (exit save, control socket removed), and a second copy on the
// same configuration folder saves nothing while the first runs.
#include "support/test_support.h"
#include "writers/synth_content.h"
#include "writers/synth_game.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string make_game(const tt::temp_dir &root) {
    EXPECT_TRUE(tw::synth_write_tree(tw::synth_game().files, root / "disc"));
    EXPECT_TRUE(tw::synth_write_content(root / "scripts", tw::synth_content(2, 2)));
    return root / "disc";
}

int entries(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
    closedir(d);
    return n;
}

// A headless run stopped by the signal after a few seconds (its frames would last for days).
tt::run_result stopped(const std::string &disc, const tt::temp_dir &home, const char *signal,
                       const std::vector<std::string> &extra = {}, const std::vector<std::string> &env = {}) {
    std::vector<std::string> args = {"--preserve-status", "-k", "20", "-s", signal, "4", tt::program_path(),
                                     "--disc", disc, "--headless", "--frames", "100000000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return tt::run_command("timeout", args, home.path, env);
}

}  // namespace

// The exit save cannot be written: the folder's name is taken by a file, or every write fails
// with EFBIG under a file-size limit of 0 (which also must not end the program at its first log
// line). The run says its progress is not saved and ends with status 1.
TEST(SlotRun, AnExitSaveThatFailsEndsNonZero) {
    tt::temp_dir root;
    const std::string disc = make_game(root);
    struct run_case {
        const char *name;
        bool file_in_the_way;
        bool no_file_size;
    } cases[] = {{"a file where the folder goes", true, false}, {"ulimit -f 0", false, true}};
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.name);
        tt::temp_dir home;
        if (c.file_in_the_way) {
            ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble", std::string("x")));
        }
        tt::run_result r;
        if (c.no_file_size)
            r = tt::run_command("sh", {"-c", "ulimit -f 0; exec \"$0\" \"$@\"", tt::program_path(), "--disc", disc,
                                       "--headless", "--frames", "2"},
                                home.path);
        else
            r = tt::run_program({"--disc", disc, "--headless", "--frames", "2"}, home.path);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.err, "this run's progress is not saved")) << r.err;
    }
    // The same run with a folder it can write ends with 0 and its slot.
    tt::temp_dir home;
    tt::run_result r = tt::run_program({"--disc", disc, "--headless", "--frames", "2"}, home.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tt::file_exists(home / "config/tarn_a_wimble/slot0.bin"));
}

// SIGINT and SIGTERM quit a headless run the way a quit does: status 0, the exit save written,
// and with the control socket its private folder removed.
TEST(SlotRun, AStopSignalQuitsThroughTheShutdown) {
    tt::temp_dir root;
    const std::string disc = make_game(root);
    for (const char *signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        tt::temp_dir home, tmp;
        tt::run_result r = stopped(disc, home, signal, {"--console"}, {"XDG_RUNTIME_DIR", "TMPDIR=" + tmp.path});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "slots: " + home / "config/tarn_a_wimble")) << r.out;
        EXPECT_TRUE(tt::file_exists(home / "config/tarn_a_wimble/slot0.bin"));
        EXPECT_EQ(entries(tmp.path), 0) << "the control socket's folder is left in " << tmp.path;
    }
}

// Two copies on one configuration folder: the second says that another copy uses the saves and
// writes nothing; the first saves as usual when it ends.
TEST(SlotRun, ASecondCopySavesNothingWhileTheFirstRuns) {
    tt::temp_dir root, home;
    const std::string disc = make_game(root);
    const std::string config = home / "config/tarn_a_wimble";
    ASSERT_EQ(mkdir((home / "config").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(config.c_str(), 0755), 0);
    tt::run_result first;
    std::thread running([&] { first = stopped(disc, home, "TERM"); });
    // The second copy is started until it finds the first holding the folder (the first needs a
    // moment to load the game).
    bool refused = false;
    tt::run_result second;
    for (int tries = 0; tries < 20 && !refused; tries++) {
        usleep(200 * 1000);
        second = tt::run_program({"--disc", disc, "--headless", "--frames", "2"}, home.path);
        refused = has(second.err, "another copy of the game is using " + config);
    }
    running.join();
    EXPECT_TRUE(refused) << second.err;
    EXPECT_EQ(second.status, 0) << "nothing failed: it was told and saved nothing";
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(has(first.out, "slots: " + config)) << first.out;
}
