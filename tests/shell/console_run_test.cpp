// ctest-labels: window serial slow
// ctest-timeout: 240
// The whole program with its control socket: `tarn_a_wimble --console` over the test kit's disc
// tree with the battle content (the stages' and dancers' archives a round loads) under an X server
// of its own, driven by the tests' socket client (and once by tools/dev/tarnctl.py). Replies end
// with "."; "loop" answers while the main loop is held; Lua chunks; refusals; a battle started from
// the socket; pause, step and resume seen in the battle's tick; two lines in one packet; a stalled
// loop answered "main loop not responding" and the next request given its own reply; the system
// page's rows changed and reverted.
#include "support/ctl_client.h"
#include "support/battle_game.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The program running in the background in an X server of its own, its output in files of home.
struct running {
    tt::x_server x;
    pid_t child = -1;
    std::string home, run_dir;
    running(const std::string &home_dir, const std::vector<std::string> &args, const std::vector<std::string> &env)
        : home(home_dir), run_dir(home_dir + "/run") {
        mkdir(run_dir.c_str(), 0700);
        chmod(run_dir.c_str(), 0700);
        std::vector<std::string> argv = {tt::program_path()};
        argv.insert(argv.end(), args.begin(), args.end());
        child = fork();
        if (child != 0) return;
        setpgid(0, 0);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
        setenv("DISPLAY", x.display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XAUTHORITY");
        for (const std::string &e : env) putenv(strdup(e.c_str()));
        int out = open((home + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((home + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char *> v;
        for (std::string &a : argv) v.push_back(a.data());
        v.push_back(nullptr);
        execvp(v[0], v.data());
        _exit(127);
    }
    // The socket the program made in the runtime directory, waiting up to 30 s; its pid in *pid.
    std::string socket_path(pid_t *pid) {
        for (int i = 0; i < 300; i++) {
            if (DIR *d = opendir(run_dir.c_str())) {
                while (dirent *e = readdir(d)) {
                    int n = 0;
                    if (sscanf(e->d_name, "tarn_a_wimble-%d.sock", &n) == 1) {
                        closedir(d);
                        *pid = n;
                        return run_dir + "/" + e->d_name;
                    }
                }
                closedir(d);
            }
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }
    // Ends the program (SDL turns the terminate signal into a quit); the X server goes with the object.
    int stop(pid_t program) {
        if (child < 0) return -1;
        if (program > 0) kill(program, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; i++) {
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
        child = -1;
        return -1;
    }
    ~running() { stop(-1); }
};

std::string ask(tt::ctl_client &c, const std::string &line, int timeout_ms = 10000) {
    std::string reply;
    if (!c.send_text(line + "\n") || !c.read_reply(&reply, timeout_ms)) return "(no reply)";
    return reply;
}

// The battle's tick from the "state" reply.
long tick_of(const std::string &state) {
    size_t at = state.find("  tick ");
    return at == std::string::npos ? -1 : strtol(state.c_str() + at + 7, nullptr, 10);
}

}  // namespace

TEST(ConsoleRun, DrivesTheRunningProgramOverItsSocket) {
    if (!tt::have_tool("Xvfb")) GTEST_SKIP() << "no Xvfb";
    battle_game game(false);
    const tt::temp_dir &home = game.home;
    ASSERT_TRUE(tt::write_file(home / "config/tarn_a_wimble/settings.txt", std::string("bg_active 1\n")));
    const std::string hold = home / "hold";
    running prog(home.path, {"--console", "--disc", game.disc, "--preset", "original"},
                 {"SDL_AUDIODRIVER=dummy", "TARN_TEST_HOLD=" + hold});
    pid_t pid = -1;
    std::string path = prog.socket_path(&pid);
    ASSERT_FALSE(path.empty()) << tt::read_text(home / "err.txt");
    tt::ctl_client c;
    ASSERT_TRUE(c.connect_unix(path));

    std::string loop = ask(c, "loop");
    EXPECT_TRUE(has(loop, "pid " + std::to_string(pid) + "\nloop iterations ")) << loop;
    EXPECT_EQ(ask(c, "lua return 1+1"), "2");
    EXPECT_EQ(ask(c, "lua return nil"), "nil");
    EXPECT_EQ(ask(c, "speed 17"), "speed: 1..16 or max");
    EXPECT_EQ(ask(c, "state"), "state: only in a battle (help battle)");
    EXPECT_EQ(ask(c, ""), "commands: loop, dump (debuggable build), lua <chunk>, help, and the console's");

    // A battle from the front end; the round runs.
    // The synthetic content's dancers are SA, SB, ...; codes may be typed in lower case.
    EXPECT_EQ(ask(c, "battle p1 sa p2 sb single"), "battle: starting");
    std::string state;
    // The loading page holds the screen while the round loads behind it.
    for (int i = 0; i < 300 && tick_of(state) < 10; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = ask(c, "state");
    }
    ASSERT_GE(tick_of(state), 10) << state << "\n" << tt::read_text(home / "err.txt");
    EXPECT_TRUE(has(state, "\nP1 SA (0)")) << state;
    EXPECT_TRUE(has(state, "\nP2 SB (1)")) << state;

    // Pause stands the tick; three steps move it by three; resume lets it run.
    EXPECT_EQ(ask(c, "pause"), "paused");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long frozen = tick_of(ask(c, "state"));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(tick_of(ask(c, "state")), frozen);
    EXPECT_EQ(ask(c, "step 3"), "stepping 3 frames");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(tick_of(ask(c, "state")), frozen + 3);
    EXPECT_EQ(ask(c, "resume"), "resumed");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GT(tick_of(ask(c, "state")), frozen + 10);

    // The system page's rows, held for the run and put back.
    EXPECT_EQ(ask(c, "system vsync"), "vsync On");
    EXPECT_EQ(ask(c, "system vs OFF"), "vsync Off");
    EXPECT_EQ(ask(c, "system vsync on"), "vsync On");
    EXPECT_EQ(ask(c, "system vsync off"), "vsync Off");
    EXPECT_EQ(ask(c, "system changes"), "system changes: for this run (apply or revert)");
    EXPECT_EQ(ask(c, "system changes revert"), "system changes: reverted to the saved settings");
    EXPECT_EQ(ask(c, "system vsync"), "vsync On");
    EXPECT_EQ(ask(c, "system changes revert"), "system changes: none to revert");

    // Two lines in one packet are answered in order.
    ASSERT_TRUE(c.send_text("speed 2\nspeed\n"));
    std::string first, second;
    ASSERT_TRUE(c.read_reply(&first));
    ASSERT_TRUE(c.read_reply(&second));
    EXPECT_EQ(first, "speed 2");
    EXPECT_EQ(second, "speed 2");
    EXPECT_EQ(ask(c, "speed 1"), "speed 1");

    // The main loop held: "loop" still answers at once, a command is told the loop does not
    // respond after 3 s and is withdrawn; once the loop runs again the next request gets its own
    // reply.
    ASSERT_TRUE(tt::write_file(hold, std::string("x")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = std::chrono::steady_clock::now();
    loop = ask(c, "loop");
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_TRUE(has(loop, "loop iterations ")) << loop;
    EXPECT_LT(ms, 1000.0);
    std::string stalled = ask(c, "speed 5", 8000);
    EXPECT_EQ(stalled.rfind("main loop not responding\npid ", 0), 0u) << stalled;
    remove(hold.c_str());
    EXPECT_EQ(ask(c, "speed"), "speed 1");

    // A forced end takes the round out of play.
    EXPECT_EQ(ask(c, "end win"), "ending the battle: win");
    for (int i = 0; i < 50 && has(state, "  phase 0  "); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = ask(c, "state");
    }
    EXPECT_FALSE(has(state, "  phase 0  ")) << state;

    // The Python client, once (the socket serves one client at a time).
    c.close_now();
    tt::run_result py = tt::run_command("python3", {std::string(tt::source_dir()) + "/tools/dev/tarnctl.py", "--socket",
                                                    path, "lua return 40+2"});
    EXPECT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out, "42\n");

    EXPECT_EQ(prog.stop(pid), 0) << tt::read_text(home / "err.txt");
    std::string out = tt::read_text(home / "out.txt");
    EXPECT_TRUE(has(out, "console: battle ")) << out;
    EXPECT_FALSE(tt::file_exists(path));
}
