// The program a benchmark runs as a child, and the child's environment: the parent's, without its
// home, XDG and TARN_ variables, with a home of its own and no mods.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

extern char **environ;

// bin/tarn_a_wimble beside the benchmark's own folder, or "" when the benchmark's path is unknown.
inline std::string bench_program() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir = self;
    return dir.substr(0, dir.rfind('/')) + "/../bin/tarn_a_wimble";
}

inline std::vector<std::string> bench_child_env(const std::string &home) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "HOME=", 5) && strncmp(*e, "XDG_", 4) && strncmp(*e, "TARN_", 5)) env.push_back(*e);
    env.push_back("HOME=" + home);
    env.push_back("TARN_MODS=" + home + "/no_mods");
    return env;
}

// The null-ended pointer array a spawn takes, over strings the caller keeps alive.
inline std::vector<char *> bench_cstrs(std::vector<std::string> &v) {
    std::vector<char *> out;
    for (std::string &e : v) out.push_back(e.data());
    out.push_back(nullptr);
    return out;
}
