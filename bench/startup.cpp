// Start-up time: from starting the program to its first frame, over a synthetic pack (the test
// kit's disc exploded the way the import stores it, with the synthetic content and songs). The
// program is started as a child process with its own HOME; the time runs from the spawn until the
// child's log line for the first frame arrives on its standard error. Headless always, windowed
// when a display is there. The first run unpacks the content (cold); the figures are the median
// of the runs after it.
#include "bench_child.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "writers/synth_content.h"
#include "writers/synth_game.h"
#include "writers/synth_pack.h"

namespace {

// Milliseconds from the spawn to the first-frame line, or -1.
double run_once(const std::string &exe, const std::vector<std::string> &args, const std::vector<std::string> &extra,
                const std::string &home) {
    std::vector<std::string> env = bench_child_env(home);
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> a = args;
    a.insert(a.begin(), exe);
    std::vector<char *> envp = bench_cstrs(env), argv = bench_cstrs(a);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    int e = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (e != 0) {
        close(fds[0]);
        return -1;
    }
    double ms = -1;
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        text.append(buf, (size_t)n);
        if (ms < 0 && text.find("shell: the first frame") != std::string::npos) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            kill(pid, SIGTERM);
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (ms < 0) fprintf(stderr, "startup: no first frame:\n%s\n", text.c_str());
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench_startup_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl, pack = root + "/game.tarnpak";
    std::vector<tw::pack_item> items = tw::synth_pack_files(tw::synth_game().files);
    for (const auto &[path, text] : tw::synth_content(2, 2).files)
        items.push_back({"content/" + path, tw::bytes(text.begin(), text.end()), 3, 1});
    if (!tw::synth_write_pack(pack, items)) return 1;
    std::string exe = bench_program();
    struct mode {
        const char *name;
        std::vector<std::string> args, env;
    };
    std::vector<mode> modes = {{"startup_headless", {"--pack", pack, "--headless"}, {}}};
    if (getenv("DISPLAY")) {
        // The settings' own renderer first (Vulkan unless it cannot open), then each one forced.
        const std::vector<std::string> windowed = {"--pack", pack, "--frames", "1"};
        modes.push_back({"startup_windowed", windowed, {}});
        modes.push_back({"startup_windowed_software", windowed, {"TARN_RENDERER=software"}});
        modes.push_back({"startup_windowed_opengl", windowed, {"TARN_RENDERER=gl"}});
        modes.push_back({"startup_windowed_vulkan", windowed, {"TARN_RENDERER=vulkan"}});
    }
    for (const mode &m : modes) {
        std::string home = root + "/" + m.name;
        double cold = run_once(exe, m.args, m.env, home);
        std::vector<double> warm;
        for (int i = 0; i < 7; i++) warm.push_back(run_once(exe, m.args, m.env, home));
        printf("%s_cold: %.1f ms\n", m.name, cold);
        printf("%s: %.1f ms\n", m.name, median(warm));
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
