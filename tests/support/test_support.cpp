/*
 * Gives the tests scratch files, child processes, X servers, log searches and PNG pictures.
 * Programs are started through run_command, which builds the child's environment with make_env,
 * gathers its two output streams and then kills what is left of its process group; run_program,
 * run_in_x and rerun_alone all end there. run_in_x holds an x_server for the length of one run and
 * passes its display on in the environment. Scratch directories, the file size limit and the X
 * server are objects whose destructors undo what the constructors did. Linking this in also
 * registers the script installers before main starts.
 */
#include "support/test_support.h"

#include "pack/png.h"
#include "round/stage_api.h"
#include "script/content_load.h"
#include "ui/ui_api.h"
#include "util/sink.h"
#include "util/core.h"
#include "util/dirs.h"

#include <gtest/gtest.h>

#include "util/core.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

// POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace {

// Every test program loads content the way the program does, so it registers the same script
// installers the program registers at start (shell/shell.cpp).
[[maybe_unused]] const int g_installers =
    tarn_content_add_installer(tarn_stage_api_install) + tarn_content_add_installer(tarn_ui_api_install);

}  // namespace

namespace tt {

// An empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, hence the writable,
// null-terminated copy; when it fails, path stays empty.
temp_dir::temp_dir() {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarn_test_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path = buf.data();
}

// An empty path means that no directory was made. Errors go to ec, as a destructor must not throw.
temp_dir::~temp_dir() {
    if (!path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

// The limit raises SIGXFSZ besides failing the write; it is ignored so that only the write fails.
file_size_limit::file_size_limit(uint64_t bytes) {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    old_cur = r.rlim_cur;
    old_max = r.rlim_max;
    old_handler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, since a process without privileges could
    // not raise it again. The limit holds for the whole process and is inherited by the programs
    // it starts.
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
}

file_size_limit::~file_size_limit() {
    rlimit r{};
    r.rlim_cur = old_cur;
    r.rlim_max = old_max;
    // The limit goes back before the handler does; the other way round, a write in between could
    // end the process by the signal.
    setrlimit(RLIMIT_FSIZE, &r);
    signal(SIGXFSZ, old_handler);
}

// Missing parent directories are made first; if that fails, it shows as fopen failing. With size 0
// the data is not touched, so it may be null.
bool write_file(const std::string &path, const void *data, size_t size) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    // Buffered bytes may reach the disk only on closing, so a full disk or the size limit can
    // first show here. fclose stands on the left so that the file is closed even after a failed
    // write.
    ok = fclose(f) == 0 && ok;
    return ok;
}
bool write_file(const std::string &path, const std::string &text) {
    return write_file(path, text.data(), text.size());
}
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    return write_file(path, bytes.data(), bytes.size());
}

// A missing file and an empty one both give an empty vector; only ok tells them apart.
std::vector<uint8_t> read_file(const std::string &path, bool *ok) {
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        if (ok) *ok = false;
        return out;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    if (ok) *ok = true;
    return out;
}

std::string read_text(const std::string &path, bool *ok) {
    std::vector<uint8_t> b = read_file(path, ok);
    return std::string(b.begin(), b.end());
}

// Counts signed 16-bit little-endian samples beyond the level on either side; a lone last byte is
// ignored. Bytes 18 FC make 0xFC18, which is -1000: loud at level 999, but not at level 1000, as
// the bounds are exclusive.
size_t loud_samples(const std::vector<uint8_t> &raw, int level) {
    size_t loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        int v = (int16_t)(raw[i] | raw[i + 1] << 8);
        loud += v > level || v < -level;
    }
    return loud;
}

int log_lines(const std::string &needle) {
    char line[TARN_LOG_LINE_BYTES + 8];
    const uint32_t n = tarn_log_count();
    int found = 0;
    for (uint32_t i = n > TARN_LOG_RING_LINES ? n - TARN_LOG_RING_LINES : 0; i < n; i++)
        if (tarn_log_get(i, line, sizeof line, nullptr) && std::string(line).find(needle) != std::string::npos) found++;
    return found;
}

// Directories count too, and a symbolic link counts by its target.
bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Answers bare names, not paths: for "a/save" it lists entries of "a" that start with "save.tmp".
// A directory that cannot be opened gives an empty list.
std::vector<std::string> temporaries_of(const std::string &path) {
    std::filesystem::path p(path);
    std::string prefix = p.filename().string() + ".tmp";
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(p.has_parent_path() ? p.parent_path() : ".", ec)) {
        std::string name = e.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
    }
    return found;
}

// Builds the environment in a map so that a later setting replaces an earlier one: first the test
// program's own, then the home directories, then extra. In extra, "NAME=value" sets a variable and
// a bare "NAME" removes it.
static std::vector<std::string> make_env(const std::string &home, const std::vector<std::string> &extra) {
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; e++) {
        const char *eq = strchr(*e, '=');
        if (eq) vars[std::string(*e, eq - *e)] = eq + 1;
    }
    if (!home.empty()) {
        vars["HOME"] = home;
        vars["XDG_CONFIG_HOME"] = home + "/config";
        vars["XDG_DATA_HOME"] = home + "/data";
        vars["XDG_STATE_HOME"] = home + "/state";
        vars["XDG_RUNTIME_DIR"] = home + "/run";
        // The runtime directory must be open to its owner only, hence mode 0700.
        mkdir((home + "/run").c_str(), 0700);
    }
    for (const std::string &e : extra) {
        // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
        size_t eq = e.find('=');
        if (eq == std::string::npos) vars.erase(e);
        else vars[e.substr(0, eq)] = e.substr(eq + 1);
    }
    std::vector<std::string> out;
    for (auto &[k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

// The monotonic clock keeps the deadlines right when the system time is changed.
static int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

run_result run_command(const std::string &program, const std::vector<std::string> &args,
                       const std::string &home, const std::vector<std::string> &env) {
    run_result r;
    std::vector<std::string> envs = make_env(home, env);
    // These pointers reach into program, args and envs, which must stay unchanged until the spawn
    // is done.
    std::vector<char *> argv, envp;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string &e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    int outp[2], errp[2];
    if (pipe(outp) != 0) return r;
    if (pipe(errp) != 0) {
        close(outp[0]);
        close(outp[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // A program that reads its input meets the end of file instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
    posix_spawn_file_actions_addclose(&fa, outp[0]);
    posix_spawn_file_actions_addclose(&fa, errp[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group numbered by its pid. The kill at the end
    // can then reach its descendants without hitting the test program.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data())
                 : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    // While this process held the write ends, the pipes would never report their end.
    close(outp[1]);
    close(errp[1]);
    if (rc != 0) {
        close(outp[0]);
        close(errp[0]);
        return r;
    }
    // Both pipes are watched together: reading one to its end first could hang, with the child
    // blocked on the other, full one.
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open_fds = 2, st = 0;
    bool ended = false;
    char buf[65536];
    // Until the program has ended, read as it writes; after, give what it left behind a second.
    for (int64_t deadline = 0; open_fds > 0;) {
        if (!ended) {
            // Does not block. The 100 ms limit on poll below brings the loop back here even when
            // the child is silent, and a descendant holding the pipes open cannot stretch the run
            // past the deadline set now.
            pid_t w = waitpid(pid, &st, WNOHANG);
            if (w == pid) ended = true, deadline = now_ms() + 1000;
        } else if (now_ms() >= deadline) {
            break;
        }
        int n_ready = poll(fds, 2, 100);
        if (n_ready < 0 && errno != EINTR) break;
        if (n_ready <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) (i == 0 ? r.out : r.err).append(buf, n);
            else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe stays in the array without
                // being reported again.
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0) close(f.fd);
    kill(-pid, SIGKILL);  // whatever of its group is left (a server it started and did not stop)
    // Both pipes can close before the loop has seen the child end; it is then still to be
    // collected.
    while (!ended && waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives -1, which no exit status can be.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// On failure display stays empty, which is what callers test. pid is set as soon as the spawn
// works, so the destructor also stops a server that never reported its number.
x_server::x_server(const std::string &screen, const std::vector<std::string> &env) {
    int p[2];
    // Close-on-exec keeps the pipe's own descriptors out of the server; the copy made as
    // descriptor 3 lacks the flag and survives.
    if (pipe2(p, O_CLOEXEC) != 0) return;
    // The server writes its display number to this descriptor once it accepts connections.
    const int fd = 3;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, p[1], fd);
    std::string fd_text = std::to_string(fd);
    // With -displayfd the server picks a free display itself, so test programs running side by
    // side do not collide.
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs = make_env("", env);
    std::vector<char *> envp;
    for (std::string &e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    int rc = posix_spawnp(&child, "Xvfb", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // With this end closed, a server that dies early shows as end of file instead of using up the
    // 30 seconds.
    close(p[1]);
    if (rc != 0) {
        close(p[0]);
        return;
    }
    pid = child;
    std::string number;
    for (int64_t deadline = now_ms() + 30000; now_ms() < deadline;) {
        pollfd f = {p[0], POLLIN, 0};
        if (poll(&f, 1, 200) <= 0) continue;
        char c;
        ssize_t n = read(p[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(p[0]);
    // Only a plain number is accepted: "12" becomes ":12".
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) display = ":" + number;
}

// SIGTERM lets the server remove its lock and socket. After 50 waits of 0.1 s, about 5 seconds, it
// is killed, and collected in either case.
x_server::~x_server() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int st = 0;
    for (int i = 0; i < 50; i++) {
        if (waitpid(pid, &st, WNOHANG) == pid) return;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
}

run_result run_in_x(const std::string &program, const std::vector<std::string> &args, const std::string &home,
                    const std::vector<std::string> &env, const std::string &screen) {
    x_server x(screen, env);
    if (x.display.empty()) {
        run_result r;
        r.err = "test: the X server of the run did not start\n";
        return r;
    }
    std::vector<std::string> all = env;
    // Added after the caller's settings, so this display wins over one given in env. The two bare
    // names below remove variables, so that the program neither finds a Wayland session nor uses
    // the authority file of another X session.
    all.push_back("DISPLAY=" + x.display);
    all.push_back("WAYLAND_DISPLAY");
    all.push_back("XAUTHORITY");
    return run_command(program, args, home, all);
}

run_result run_program(const std::vector<std::string> &args, const std::string &home,
                       const std::vector<std::string> &env) {
    return run_command(program_path(), args, home, env);
}

// True tells the calling test to return, as its body has run in a fresh process, or could not be
// run. The variable set for that process makes the same call answer false there, so the body runs
// once and does not start processes without end.
bool rerun_alone() {
    if (getenv("TARN_TEST_ALONE")) return false;
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (!info || n <= 0) {
        ADD_FAILURE() << "cannot run the test again alone";
        return true;
    }
    // readlink adds no terminator, which is why one byte of the buffer was kept back.
    self[n] = 0;
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    run_result r = run_command(self, {filter, "--gtest_brief=1"}, "", {"TARN_TEST_ALONE=1"});
    EXPECT_EQ(r.status, 0) << "the test alone in a fresh process:\n" << r.out << r.err;
    return true;
}

// Searches from the newest line backwards and stops after one ring's worth, as older lines are
// overwritten.
bool log_has(const std::string &text) {
    char line[TARN_LOG_LINE_BYTES];
    for (uint32_t i = 0; i < tarn_log_count() && i < TARN_LOG_RING_LINES; i++) {
        int level = 0;
        if (tarn_log_get(tarn_log_count() - 1 - i, line, sizeof line, &level) && strstr(line, text.c_str())) return true;
    }
    return false;
}

// "command" is built into the shell, so it needs system(). The name stands in single quotes and
// must not contain one.
bool have_tool(const std::string &name) {
    std::string cmd = "command -v '" + name + "' >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

const char *program_path() { return TARN_TEST_PROGRAM; }
const char *source_dir() { return TARN_TEST_SOURCE_DIR; }
const char *data_dir() { return TARN_TEST_DATA_DIR; }
const char *build_dir() { return TARN_TEST_BUILD_DIR; }

// Hashes the decoded pixels, so files packed differently but showing the same picture agree. The
// size is not part of the hash: 2 x 3 and 3 x 2 pictures with equal bytes give the same value. A
// picture that does not decode gives 0.
uint64_t png_pixels_hash(const std::string &path) {
    std::vector<uint8_t> png = read_file(path);
    tarn_image image{};
    if (tarn_png_decode(png.data(), png.size(), &image) != 1) return 0;
    uint64_t h = tarn_fnv64(TARN_FNV64_BASIS, image.pixels, (size_t)image.width * image.height * image.channels);
    tarn_free(image.pixels);
    return h;
}

bool write_rgb_png(const std::string &path, const uint32_t *pixels, int width, int height) {
    if (!pixels || width < 1 || height < 1) return false;
    std::vector<uint8_t> rgb;
    rgb.reserve((size_t)width * (size_t)height * 3);
    for (size_t i = 0; i < (size_t)width * (size_t)height; i++) {
        // Takes the bytes from the top down and leaves out the highest: 0xFF102030 is stored as 10
        // 20 30.
        rgb.push_back((uint8_t)(pixels[i] >> 16));
        rgb.push_back((uint8_t)(pixels[i] >> 8));
        rgb.push_back((uint8_t)pixels[i]);
    }
    size_t len = 0;
    uint8_t *png = tarn_png_encode(rgb.data(), (uint32_t)width, (uint32_t)height, 3, &len);
    bool ok = png && write_file(path, png, len);
    tarn_free(png);
    return ok;
}

// Does nothing unless the variable is set, so ordinary runs write no pictures.
void look_png(const char *env_var, const std::string &name, const uint32_t *pixels, int width, int height) {
    const char *dir = getenv(env_var);
    if (dir) write_rgb_png(std::string(dir) + "/" + name, pixels, width, height);
}

std::string config_dir() {
    static temp_dir dir;
    // A static initialiser, so the variable is set once, on the first call. The folder lasts until
    // the program exits.
    static bool set = (setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1), true);
    (void)set;
    return tarn_config_dir();
}

}  // namespace tt
