// Disc packing over a game-shaped synthetic disc tree: seconds per phase (archives with the BIN1
// files, movies, songs, then the boot file, content and finishing) and in all, at one thread and at
// all threads. `bench_pack [MB]` sizes the tree (default 650, about a real disc); the tree is
// written to a temporary directory once and removed afterwards.
#include "import/disc_pack.h"
#include "util/core.h"
#include "util/pool.h"

#include "bench_clock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if __has_include("writers/synth_game_tree.h")
#include "writers/synth_game_tree.h"
#define TARN_BENCH_GAME_TREE 1
#else
#include "writers/synth_game.h"
#endif

namespace {

struct phase_clock {
    double start;
    double first[4];  // the first report of each phase, or 0
};

void on_progress(void *user, int phase, int, int) {
    auto *c = static_cast<phase_clock *>(user);
    if (phase >= 0 && phase < 4 && c->first[phase] == 0) c->first[phase] = bench_now();
}

uint64_t tree_bytes(const std::string &dir) {
    std::string cmd = "du -sb '" + dir + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    unsigned long long n = 0;
    if (p) {
        if (std::fscanf(p, "%llu", &n) != 1) n = 0;
        pclose(p);
    }
    return n;
}

bool make_tree(const std::string &dir, uint64_t target) {
#ifdef TARN_BENCH_GAME_TREE
    tw::tree_spec spec = tw::tree_default();
    spec.target_bytes = target;
    return tw::synth_tree_write(dir, spec);
#else
    (void)target;
    std::fprintf(stderr, "bench_pack: no game-shaped tree writer in this build: the small synthetic disc\n");
    return tw::synth_write_tree(tw::synth_game().files, dir);
#endif
}

void run(const char *tree, const char *label) {
    std::string pack = std::string(tree) + ".tarnpak";
    phase_clock c{bench_now(), {}};
    int result = tarn_disc_pack(tree, pack.c_str(), 0, on_progress, &c);
    double end = bench_now();
    unlink(pack.c_str());
    // A phase runs from its first report to the next phase's; one without reports takes no time.
    const char *names[4] = {"archives", "movies", "songs", "content"};
    double bound[5];
    bound[0] = c.start;
    bound[4] = end;
    for (int p = 3; p >= 1; p--) bound[p] = c.first[p] != 0 ? c.first[p] : bound[p + 1];
    for (int p = 0; p < 4; p++) std::printf("pack_%s_%s: %.2f s\n", names[p], label, bound[p + 1] - bound[p]);
    std::printf("pack_total_%s: %.2f s\n", label, end - c.start);
    std::printf("pack_result_%s: %d\n", label, result);
}

}  // namespace

int main(int argc, char **argv) {
    long mb = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 650;
    if (mb < 1) mb = 1;
    char dir[] = "/tmp/tarn_bench_pack_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string tree = std::string(dir) + "/disc";
    double t0 = bench_now();
    if (!make_tree(tree, uint64_t(mb) << 20)) {
        std::fprintf(stderr, "bench_pack: cannot write the tree\n");
        return 1;
    }
    std::printf("tree_size: %.1f MB\n", double(tree_bytes(tree)) / 1048576.0);
    std::printf("tree_write: %.2f s\n", bench_now() - t0);
    tarn_pool_set_processors(1);
    run(tree.c_str(), "1_thread");
    tarn_pool_set_processors(0);
    std::printf("threads: %d\n", tarn_pool_processors());
    run(tree.c_str(), "all_threads");
    std::string cmd = std::string("rm -rf '") + dir + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
    return 0;
}
