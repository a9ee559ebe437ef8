// ctest-labels: slow tsan
// ctest-timeout: 90
// The control socket, driven through its own client: the socket is started once a process, so
// every test that starts it runs again alone in a fresh process.
#include "platform/debugd.h"
#include "support/ctl_client.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A stand-in main loop: polls the socket every millisecond and runs each line through a handler
// that records it and answers "ran: <line>". A line "wait" blocks until release is set.
struct fake_loop {
    std::atomic<bool> stop{false}, release{false};
    std::mutex lock;
    std::vector<std::string> ran;
    std::thread thread;
    std::atomic<void *> lua{nullptr};  // set by the test while the loop polls

    static int handle(void *user, const char *line, char *reply, size_t size) {
        auto *self = static_cast<fake_loop *>(user);
        {
            std::lock_guard<std::mutex> g(self->lock);
            self->ran.push_back(line);
        }
        if (std::string(line) == "wait")
            while (!self->release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (std::string(line) == "big") {
            std::string text(4000, 'x');
            snprintf(reply, size, "%s", text.c_str());
            return 1;
        }
        snprintf(reply, size, "ran: %s", line);
        return 1;
    }
    static void run_lua(void *, const char *chunk, char *reply, size_t size) { snprintf(reply, size, "lua: %s", chunk); }

    void start() {
        thread = std::thread([this] {
            while (!stop) {
                tarn_debugd_poll(lua.load(), run_lua, handle, this);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~fake_loop() {
        stop = true;
        release = true;
        if (thread.joinable()) thread.join();
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(lock);
        return ran;
    }
};

// A private runtime directory for the test, pointed at by XDG_RUNTIME_DIR.
struct runtime_dir {
    tt::temp_dir tmp;
    std::string path;
    explicit runtime_dir(const std::string &name = "run", mode_t mode = 0700) : path(tmp / name) {
        mkdir(path.c_str(), mode);
        chmod(path.c_str(), mode);
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
};

mode_t mode_of(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::string own_socket_path(const std::string &dir) {
    return dir + "/tarn_a_wimble-" + std::to_string(getpid()) + ".sock";
}

bool starts_with(const std::string &text, const std::string &head) { return text.rfind(head, 0) == 0; }

}  // namespace

TEST(Debugd, UnixSocketIsPrivateAndServesLinesInOrder) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    std::string path = tarn_debugd_socket_path();
    EXPECT_EQ(path, own_socket_path(run.path));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(run.path), 0700u);
    EXPECT_EQ(tarn_debugd_start_socket(0), 1);  // a second start changes nothing
    EXPECT_EQ(std::string(tarn_debugd_socket_path()), path);

    tt::ctl_client c;
    ASSERT_TRUE(c.connect_unix(path));
    // No main loop polls yet: "loop" is the socket thread's own answer.
    std::string loop = c.ask("loop");
    EXPECT_TRUE(starts_with(loop, "pid " + std::to_string(getpid()) + "\nloop iterations 0\n")) << loop;
    EXPECT_NE(loop.find("last iteration -1.000 s ago (phase start)"), std::string::npos) << loop;
    EXPECT_EQ(c.ask(""), "commands: loop, dump (debuggable build), lua <chunk>, help, and the console's");

    tarn_debugd_loop_mark("frame");
    tarn_debugd_wait_mark(1000, 17666, 16666);
    loop = c.ask("loop");
    EXPECT_NE(loop.find("loop iterations 1\n"), std::string::npos) << loop;
    EXPECT_NE(loop.find("(phase frame)"), std::string::npos) << loop;
    EXPECT_NE(loop.find("frame wait #1: now 1000 us, deadline 17666 us (+0.017 s), period 16666 us"), std::string::npos)
        << loop;

    fake_loop main;
    main.start();
    EXPECT_EQ(c.ask("speed 4"), "ran: speed 4");
    EXPECT_EQ(c.ask("lua return 1+1"), "no Lua state");
    main.lua = &main;  // any non-null state reaches the runner
    EXPECT_EQ(c.ask("lua return 1+1"), "lua: return 1+1");

    // Two lines in one packet, answered in order, each reply ending with its "." line.
    ASSERT_TRUE(c.send_text("first\r\nsecond\n"));
    std::string a, b;
    ASSERT_TRUE(c.read_reply(&a));
    ASSERT_TRUE(c.read_reply(&b));
    EXPECT_EQ(a, "ran: first");
    EXPECT_EQ(b, "ran: second");

    // A line longer than the buffer is dropped whole, its tail included.
    ASSERT_TRUE(c.send_text(std::string(5000, 'a') + "\nafter\n"));
    ASSERT_TRUE(c.read_reply(&a));
    EXPECT_EQ(a, "ran: after");
    for (const std::string &line : main.lines()) EXPECT_LT(line.size(), 100u) << "a piece of the long line ran";
}

TEST(Debugd, StalledLoopWithdrawsTheRequestAndDropsALateReply) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    tt::ctl_client c;
    ASSERT_TRUE(c.connect_unix(tarn_debugd_socket_path()));

    // Nobody polls: after 3 seconds the client hears so, and the request never runs later.
    std::string reply = c.ask("never");
    EXPECT_TRUE(starts_with(reply, "main loop not responding\npid ")) << reply;
    fake_loop main;
    main.start();
    EXPECT_EQ(c.ask("next"), "ran: next");
    EXPECT_EQ(main.lines(), std::vector<std::string>{"next"});
    EXPECT_TRUE(tt::log_has("withdrawn"));

    // A request taken but still running after 3 seconds: its late reply goes to nobody.
    reply = c.ask("wait");
    EXPECT_TRUE(starts_with(reply, "main loop not responding")) << reply;
    ASSERT_TRUE(c.send_text("later\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    main.release = true;
    ASSERT_TRUE(c.read_reply(&reply));
    EXPECT_EQ(reply, "ran: later");
}

TEST(Debugd, ClientLeavingMidReplyLeavesTheProgramRunning) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    fake_loop main;
    {
        tt::ctl_client c;
        ASSERT_TRUE(c.connect_unix(tarn_debugd_socket_path()));
        ASSERT_TRUE(c.send_text("wait\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        main.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.close_now();  // the reply will be written to a closed connection
        main.release = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tt::ctl_client again;
    ASSERT_TRUE(again.connect_unix(tarn_debugd_socket_path()));
    EXPECT_EQ(again.ask("still"), "ran: still");
    EXPECT_EQ(again.ask("big"), std::string(4000, 'x'));
}

// The uid check itself, shown a foreign uid; and, when the tests run as root, a real process of
// another user, which cannot even reach the socket.
long foreign_uid(int) { return 12345; }

TEST(Debugd, RefusesAnotherUser) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    std::string path = tarn_debugd_socket_path();
    tarn_debugd_set_peer_uid_probe(foreign_uid);
    {
        tt::ctl_client c;
        ASSERT_TRUE(c.connect_unix(path));
        c.send_text("loop\n");
        EXPECT_TRUE(c.closed_by_peer());
    }
    EXPECT_TRUE(tt::log_has("debugd: refused a client of uid 12345"));
    tarn_debugd_set_peer_uid_probe(nullptr);
    tt::ctl_client mine;
    ASSERT_TRUE(mine.connect_unix(path));
    EXPECT_TRUE(starts_with(mine.ask("loop"), "pid "));

    if (geteuid() != 0) return;
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        tt::ctl_client c;
        if (!c.connect_unix(path)) _exit(0);  // refused at the door
        _exit(c.ask("loop", 2000) == "<no reply>" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a process of another user got an answer (3: could not drop to nobody)";
}

// A free port of 127.0.0.1, found by binding port 0.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(Debugd, TcpAsksForTheTokenFirst) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    int port = free_port();
    ASSERT_GE(port, 1024);
    ASSERT_EQ(tarn_debugd_start_socket(port), 1);
    EXPECT_EQ(std::string(tarn_debugd_socket_path()), "");
    std::string token_path = tarn_debugd_token_path();
    EXPECT_EQ(token_path, run.path + "/tarn_a_wimble-" + std::to_string(getpid()) + ".token");
    EXPECT_EQ(mode_of(token_path), 0600u);
    std::string token = tt::read_text(token_path);
    ASSERT_EQ(token.size(), 33u);
    token.pop_back();
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

    for (const char *line : {"loop", "token", "token 0"}) {
        SCOPED_TRACE(line);
        tt::ctl_client c;
        ASSERT_TRUE(c.connect_tcp(port));
        EXPECT_EQ(c.ask(line), "token refused");
        EXPECT_TRUE(c.closed_by_peer());
    }
    {
        std::string flipped = token;
        flipped[31] = flipped[31] == '0' ? '1' : '0';
        tt::ctl_client c;
        ASSERT_TRUE(c.connect_tcp(port));
        EXPECT_EQ(c.ask("token " + flipped), "token refused");
        EXPECT_TRUE(c.closed_by_peer());
    }
    tt::ctl_client c;
    ASSERT_TRUE(c.connect_tcp(port));
    EXPECT_EQ(c.ask("token " + token), "ok");
    EXPECT_TRUE(starts_with(c.ask("loop"), "pid "));
}

TEST(Debugd, FallsBackToAPrivateDirectoryOfItsOwn) {
    if (tt::rerun_alone()) return;
    runtime_dir shared_dir("run", 0755);  // readable by others: not a place for the socket
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    std::string path = tarn_debugd_socket_path();
    std::string dir = path.substr(0, path.rfind('/'));
    EXPECT_NE(dir, shared_dir.path);
    EXPECT_NE(dir, "/tmp");
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    tarn_debugd_remove_files();
    EXPECT_FALSE(tt::file_exists(dir));
}

TEST(Debugd, IgnoresASymbolicLinkAsRuntimeDirectory) {
    if (tt::rerun_alone()) return;
    runtime_dir real;
    std::string link = real.tmp / "link";
    ASSERT_EQ(symlink(real.path.c_str(), link.c_str()), 0);
    setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    std::string path = tarn_debugd_socket_path();
    EXPECT_NE(path.rfind(link, 0), 0u) << path;
    EXPECT_NE(path.rfind(real.path, 0), 0u) << path;
}

// The socket path must fit sun_path's 103 characters: one more is refused, never cut.
void start_with_path_length(size_t length, int expect) {
    tt::temp_dir tmp;
    std::string tail = "/tarn_a_wimble-" + std::to_string(getpid()) + ".sock";
    ASSERT_LT(tmp.path.size() + 2 + tail.size(), length);
    std::string dir = tmp.path + "/" + std::string(length - tail.size() - tmp.path.size() - 1, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ASSERT_EQ((dir + tail).size(), length);
    EXPECT_EQ(tarn_debugd_start_socket(0), expect);
    EXPECT_EQ(tt::file_exists(dir + tail), expect == 1);
    if (!expect) {
        EXPECT_TRUE(tt::log_has("longer than 103 characters"));
    }
}

TEST(Debugd, Accepts103CharacterPath) {
    if (tt::rerun_alone()) return;
    start_with_path_length(103, 1);
}

TEST(Debugd, Refuses104CharacterPath) {
    if (tt::rerun_alone()) return;
    start_with_path_length(104, 0);
}

TEST(Debugd, KeepsAFileThatIsNotASocket) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    std::string path = own_socket_path(run.path);
    ASSERT_TRUE(tt::write_file(path, "keep me"));
    EXPECT_EQ(tarn_debugd_start_socket(0), 0);
    EXPECT_EQ(tt::read_text(path), "keep me");
}

TEST(Debugd, ReplacesItsOwnStaleSocket) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    std::string path = own_socket_path(run.path);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);  // the file stays: a socket nobody listens on
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    tt::ctl_client c;
    ASSERT_TRUE(c.connect_unix(path));
    EXPECT_TRUE(starts_with(c.ask("loop"), "pid "));
}

// The developer's client, tried once over each transport.
TEST(Debugd, TarnctlTalksOverBothTransports) {
    if (tt::rerun_alone()) return;
    if (!tt::have_tool("python3")) GTEST_SKIP() << "no python3";
    runtime_dir run;
    fake_loop main;
    main.start();
    std::string tool = std::string(tt::source_dir()) + "/tools/dev/tarnctl.py";
    int port = free_port();
    if (getenv("TARN_TEST_TCP")) {
        ASSERT_EQ(tarn_debugd_start_socket(port), 1);
        tt::run_result r = tt::run_command("python3", {tool, "--port", std::to_string(port), "--token-file",
                                                       tarn_debugd_token_path(), "hello", "loop"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(starts_with(r.out, "ran: hello\npid ")) << r.out;
        r = tt::run_command("python3", {tool, "--port", std::to_string(port), "hello"});
        EXPECT_EQ(r.status, 1);
        return;
    }
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    tt::run_result r = tt::run_command("python3", {tool, "hello", "", "loop"}, "", {"XDG_RUNTIME_DIR=" + run.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, "ran: hello\ncommands: loop, dump (debuggable build)")) << r.out;
    EXPECT_NE(r.out.find("\npid " + std::to_string(getpid()) + "\n"), std::string::npos) << r.out;
    // The same test again in a process of its own, over TCP.
    r = tt::run_command("/proc/self/exe", {"--gtest_filter=Debugd.TarnctlTalksOverBothTransports"}, "",
                        {"TARN_TEST_ALONE=1", "TARN_TEST_TCP=1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// Runs body in a child process and answers a wait for its exit status (-1 when it did not exit).
template <class F>
pid_t in_child(F body) {
    pid_t child = fork();
    if (child == 0) _exit(body());
    return child;
}

int status_of(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A local client that connects and sends nothing keeps nobody out: the owner is served at once,
// and the silent one is dropped once its time for the token is over. Wrong tokens by the hundred
// leave a few log lines, not one each.
TEST(Debugd, SilentAndWrongTokenClientsLockNobodyOut) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    int port = free_port();
    ASSERT_EQ(tarn_debugd_start_socket(port), 1);
    std::string token = tt::read_text(tarn_debugd_token_path());
    token.pop_back();
    fake_loop main;
    main.start();

    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    pid_t silent = in_child([&] {
        close(pipe_fd[0]);
        tt::ctl_client c;
        if (!c.connect_tcp(port)) return 2;
        char one = 1;
        if (write(pipe_fd[1], &one, 1) != 1) return 2;
        // Dropped after its two seconds, well before this gives up.
        return c.closed_by_peer(8000) ? 0 : 1;
    });
    close(pipe_fd[1]);
    char ready = 0;
    ASSERT_EQ(read(pipe_fd[0], &ready, 1), 1);
    close(pipe_fd[0]);
    {
        tt::ctl_client owner;
        ASSERT_TRUE(owner.connect_tcp(port));
        EXPECT_EQ(owner.ask("token " + token, 1000), "ok");
        EXPECT_EQ(owner.ask("hello", 1000), "ran: hello");
    }
    EXPECT_EQ(status_of(silent), 0) << "the silent client was not dropped";
    EXPECT_TRUE(tt::log_has("gave no token within 2000 ms"));

    const int lines_before = tt::log_lines("debugd: refused a TCP client without the token");
    pid_t guesser = in_child([&] {
        for (int i = 0; i < 500; i++) {
            tt::ctl_client c;
            if (!c.connect_tcp(port)) return 2;
            if (c.ask("token " + std::string(32, 'f')) != "token refused") return 1;
        }
        return 0;
    });
    EXPECT_EQ(status_of(guesser), 0);
    EXPECT_LE(tt::log_lines("debugd: refused a TCP client without the token") - lines_before, 2);
    tt::ctl_client owner;
    ASSERT_TRUE(owner.connect_tcp(port));
    EXPECT_EQ(owner.ask("token " + token, 1000), "ok");
    EXPECT_EQ(owner.ask("after", 1000), "ran: after");
}

// A client that sends requests and never reads its replies stops nothing: the others are served
// while it floods, and it is dropped once its unread replies pass the bound.
TEST(Debugd, ClientThatNeverReadsIsDropped) {
    if (tt::rerun_alone()) return;
    runtime_dir run;
    ASSERT_EQ(tarn_debugd_start_socket(0), 1);
    std::string path = tarn_debugd_socket_path();
    fake_loop main;
    main.start();
    pid_t flooder = in_child([&] {
        tt::ctl_client c;
        if (!c.connect_unix(path)) return 2;
        std::string lines;
        for (int i = 0; i < 400; i++) lines += "big\n";
        c.send_text(lines);
        sleep(20);  // reads nothing; ended by the test
        return 0;
    });
    tt::ctl_client other;
    ASSERT_TRUE(other.connect_unix(path));
    for (int i = 0; i < 20; i++) EXPECT_EQ(other.ask("still " + std::to_string(i), 2000), "ran: still " + std::to_string(i));
    for (int i = 0; i < 100 && !tt::log_has("dropped a client that does not read its replies"); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(tt::log_has("dropped a client that does not read its replies"));
    EXPECT_EQ(other.ask("last", 2000), "ran: last");
    kill(flooder, SIGKILL);
    waitpid(flooder, nullptr, 0);
}
