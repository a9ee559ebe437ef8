// The desktop import of a game-shaped synthetic disc given as a raw image with its cue sheet:
// seconds for the extraction into the temporary tree, for the packing (content extraction
// included) and in all, at all threads. `bench_import [MB]` sizes the disc (default 650, about a
// real disc, songs and movies kept); the image and the packs directory live in a temporary
// directory removed afterwards.
#include "import/disc_import.h"
#include "util/pool.h"

#include "bench_clock.h"
#include "writers/iso9660.h"
#include "writers/synth_game_tree.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The packing's phases as the import reports them.
const char *const PHASES[4] = {"Packing the graphics and sounds", "Packing the movies", "Packing the songs",
                               "Finishing the pack"};
const char *const PHASE_NAMES[4] = {"archives", "movies", "songs", "content"};

struct import_clock {
    double first[4];  // the first report of each packing phase, or 0
};

void on_progress(void *user, const char *text, int, int) {
    auto *c = static_cast<import_clock *>(user);
    for (int p = 0; p < 4; p++)
        if (text && std::strcmp(text, PHASES[p]) == 0 && c->first[p] == 0) c->first[p] = bench_now();
}

bool write_bytes(const std::string &path, const tw::bytes &b) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

}  // namespace

int main(int argc, char **argv) {
    long mb = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 650;
    if (mb < 1) mb = 1;
    char dir[] = "/tmp/tarn_bench_import_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string root = dir, image = root + "/game.bin", cue = root + "/game.cue", packs = root + "/packs/";
    double t0 = bench_now();
    {
        tw::tree_spec spec = tw::tree_default();
        spec.target_bytes = uint64_t(mb) << 20;
        tw::bytes raw = tw::iso_raw(tw::synth_tree(spec));
        std::string sheet = tw::cue_sheet("game.bin");
        if (!write_bytes(image, raw) || !write_bytes(cue, tw::bytes(sheet.begin(), sheet.end()))) return 1;
        std::printf("image_size: %.1f MB\n", double(raw.size()) / 1048576.0);
    }
    std::printf("image_write: %.2f s\n", bench_now() - t0);
    setenv("TARN_PACKS_DIR", packs.c_str(), 1);
    tarn_pool_set_processors(0);
    std::printf("threads: %d\n", tarn_pool_processors());
    import_clock c{};
    tarn_import_hooks hooks{nullptr, on_progress, &c};
    char pack[1100] = "", error[256] = "";
    double start = bench_now();
    int result = tarn_disc_import(cue.c_str(), &hooks, pack, sizeof pack, error, sizeof error);
    double end = bench_now();
    // A phase runs from its first report to the next phase's; one without reports takes no time.
    double bound[5];
    bound[4] = end;
    for (int p = 3; p >= 0; p--) bound[p] = c.first[p] != 0 ? c.first[p] : bound[p + 1];
    std::printf("import_extraction: %.2f s\n", bound[0] - start);
    for (int p = 0; p < 4; p++) std::printf("import_pack_%s: %.2f s\n", PHASE_NAMES[p], bound[p + 1] - bound[p]);
    std::printf("import_packing: %.2f s\n", end - bound[0]);
    std::printf("import_total: %.2f s\n", end - start);
    struct stat st {};
    std::printf("pack_size: %.1f MB\n", stat(pack, &st) == 0 ? double(st.st_size) / 1048576.0 : 0.0);
    std::printf("import_result: %d%s%s\n", result, error[0] ? " " : "", error);
    std::string cmd = "rm -rf '" + root + "'";
    return std::system(cmd.c_str()) == 0 && result == 0 ? 0 : 1;
}
