// Frame pacing: a windowed battle at speed 1 on each renderer, over the game-shaped synthetic disc
// (written as a raw image with its cue sheet and imported by the engine's own import), on the
// tree's first stage with player 1 playing itself. The program runs as a child process with its own HOME and writes the frame trace (one stamped line
// a main-loop turn); the figures are the gaps between the stamps of the battle's turns after a
// short settling time: median, p95, p99 and the worst, and how many turns went over 20 and 33 ms.
// Needs a display (run it under xvfb-run -a). `bench_frame_pacing [TURNS] [RENDERER...]`: 1200
// turns by default, the renderers software, gl and vulkan.
#include "bench_child.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "import/disc_import.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

namespace {

// The turns skipped after the battle's first one: the round's staging and the first uploads.
constexpr int settle_turns = 60;

// Runs the program to its end with the trace on; 1 when it exited by itself.
int run(const std::string &exe, const std::vector<std::string> &args, const std::vector<std::string> &extra,
        const std::string &home) {
    std::vector<std::string> env = bench_child_env(home);
    if (!getenv("SDL_AUDIODRIVER")) env.push_back("SDL_AUDIODRIVER=dummy");
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> a = args;
    a.insert(a.begin(), exe);
    std::vector<char *> envp = bench_cstrs(env), argv = bench_cstrs(a);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::string log = home + "/log.txt";
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int e = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The stamps (microseconds) of the trace's battle turns, in order.
std::vector<double> battle_stamps(const std::string &path) {
    std::vector<double> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\tstage=") == std::string::npos) continue;
        size_t at = line.find("\tus=");
        if (at == std::string::npos) continue;
        out.push_back(strtod(line.c_str() + at + 4, nullptr));
    }
    return out;
}

double at_rank(const std::vector<double> &sorted, double q) {
    if (sorted.empty()) return -1;
    size_t i = (size_t)(q * (double)(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

double load_average() {
    double l = -1;
    if (FILE *f = fopen("/proc/loadavg", "r")) {
        if (fscanf(f, "%lf", &l) != 1) l = -1;
        fclose(f);
    }
    return l;
}

}  // namespace

int main(int argc, char **argv) {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "frame_pacing: needs a display (xvfb-run -a)\n");
        return 1;
    }
    int turns = argc > 1 ? atoi(argv[1]) : 1200;
    if (turns < 10) turns = 10;
    std::vector<std::string> renderers;
    for (int i = 2; i < argc; i++) renderers.push_back(argv[i]);
    if (renderers.empty()) renderers = {"software", "gl", "vulkan"};

    char tmpl[] = "/tmp/bench_frame_pacing_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl;
    {
        std::ofstream bin(root + "/game.bin", std::ios::binary), cue(root + "/game.cue");
        tw::bytes raw = tw::iso_raw(tw::synth_tree(tw::tree_default()));
        std::string sheet = tw::cue_sheet("game.bin");
        bin.write((const char *)raw.data(), (std::streamsize)raw.size());
        cue << sheet;
        if (!bin || !cue) return 1;
    }
    setenv("TARN_PACKS_DIR", (root + "/packs").c_str(), 1);
    char pack[1100] = "", error[512] = "";
    if (tarn_disc_import((root + "/game.cue").c_str(), nullptr, pack, sizeof pack, error, sizeof error) != 0) {
        fprintf(stderr, "frame_pacing: the import failed: %s\n", error);
        return 1;
    }
    unsetenv("TARN_PACKS_DIR");
    std::string exe = bench_program();
    printf("frame_pacing_load: %.1f of %ld processors\n", load_average(), sysconf(_SC_NPROCESSORS_ONLN));
    int status = 0;
    for (const std::string &r : renderers) {
        std::string home = root + "/" + r, trace = home + "/trace.tsv";
        std::filesystem::create_directories(home);
        // The front end's start, the round's staging and the settling turns come before the
        // measured ones; the frame count covers them with room to spare.
        std::vector<std::string> args = {"--pack", pack, "--battle", "--stage", tw::tree_stage_code(0),
                                         "--autoplay", "best", "--speed", "1", "--frames",
                                         std::to_string(turns + settle_turns + 600)};
        if (!run(exe, args, {"TARN_RENDERER=" + r, "TARN_TRACE=" + trace}, home)) {
            fprintf(stderr, "frame_pacing: %s: the program failed (log in %s)\n", r.c_str(), home.c_str());
            status = 1;
            continue;
        }
        std::vector<double> stamps = battle_stamps(trace);
        std::vector<double> gaps;
        for (size_t i = settle_turns + 1; i < stamps.size() && gaps.size() < (size_t)turns; i++)
            gaps.push_back((stamps[i] - stamps[i - 1]) / 1000.0);
        if (gaps.size() < (size_t)turns) {
            fprintf(stderr, "frame_pacing: %s: %zu battle turns, wanted %d\n", r.c_str(), gaps.size(), turns);
            status = 1;
            if (gaps.empty()) continue;
        }
        int over20 = 0, over33 = 0;
        for (double g : gaps) {
            over20 += g > 20.0;
            over33 += g > 33.0;
        }
        std::sort(gaps.begin(), gaps.end());
        const char *n = r.c_str();
        printf("frame_pacing_%s_turns: %zu turns\n", n, gaps.size());
        printf("frame_pacing_%s_median: %.2f ms\n", n, at_rank(gaps, 0.5));
        printf("frame_pacing_%s_p95: %.2f ms\n", n, at_rank(gaps, 0.95));
        printf("frame_pacing_%s_p99: %.2f ms\n", n, at_rank(gaps, 0.99));
        printf("frame_pacing_%s_worst: %.2f ms\n", n, gaps.back());
        printf("frame_pacing_%s_over_20ms: %d turns\n", n, over20);
        printf("frame_pacing_%s_over_33ms: %d turns\n", n, over33);
        fflush(stdout);
    }
    printf("frame_pacing_load_after: %.1f\n", load_average());
    std::error_code ec;
    if (!status) std::filesystem::remove_all(root, ec);
    return status;
}
