// The open-file dialog: runs the desktop's dialog program ("zenity", else "kdialog") as a child
// process with a fixed argument vector (no shell ever sees the title or the filter), reads the
// chosen path from its output and keeps the event queue served every 10 ms while it runs. A quit
// request meanwhile ends the dialog and counts as a cancel; without a dialog program every pick
// is cancelled.
#include "platform/platform.h"

#include "util/core.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// "iso;cue" -> "*.iso *.cue"
std::string glob_list(const char *pattern) {
    std::string out;
    const char *s = pattern ? pattern : "";
    while (*s) {
        const char *e = strchr(s, ';');
        size_t n = e ? (size_t)(e - s) : strlen(s);
        if (n > 0) {
            if (!out.empty()) out += ' ';
            out += (n == 1 && *s == '*') ? std::string("*") : "*." + std::string(s, n);
        }
        if (!e) break;
        s = e + 1;
    }
    return out.empty() ? std::string("*") : out;
}

std::vector<std::string> dialog_args(int which, const char *title, const char *name, const char *pattern) {
    std::string globs = glob_list(pattern);
    std::string label = name && *name ? name : "files";
    if (which == 0)
        return {"zenity", "--file-selection", std::string("--title=") + (title ? title : ""),
                "--file-filter=" + label + " | " + globs};
    return {"kdialog", "--title", title ? title : "", "--getopenfilename", ".", label + " (" + globs + ")"};
}

// Runs one dialog program; 1 chosen, 0 cancelled, -1 the program could not start.
int run_dialog(const std::vector<std::string> &args, std::string *chosen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    int status = 0, cancelled = 0;
    for (;;) {
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0 && out.size() < 65536) out.append(buf, (size_t)n);
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        SDL_Event e;
        while (SDL_WasInit(SDL_INIT_EVENTS) && SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) cancelled = 1;
        if (cancelled) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            break;
        }
        SDL_Delay(10);
    }
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 && out.size() < 65536) out.append(buf, (size_t)n);
    close(fds[0]);
    // A program that the child could not run ends with status 127.
    if (!cancelled && WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
    if (cancelled || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    size_t end = out.find('\n');
    if (end != std::string::npos) out.resize(end);
    if (out.empty()) return 0;
    *chosen = out;
    return 1;
}

}  // namespace

int tarn_platform_pick_file(const char *title, const char *filter_name, const char *filter_pattern, char *out,
                            size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    int video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    int answer = 0;
    for (int which = 0; which < 2; which++) {
        std::string chosen;
        int rc = run_dialog(dialog_args(which, title, filter_name, filter_pattern), &chosen);
        if (rc < 0) continue;
        if (rc == 1) {
            snprintf(out, size, "%s", chosen.c_str());
            answer = 1;
        }
        break;
    }
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return answer;
}
