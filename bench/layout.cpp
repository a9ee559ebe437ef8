// Layout lookups as drawers make them: 140 different names a frame (some with anchors, a few
// missing), read once from a layout file of the engine scripts tree and then from the cache.
// Prints the median cost of a frame's 140 lookups and of one lookup after warm-up, and the heap
// growth over the timed frames (the lookups allocate nothing).
#include "ui/lay_frame.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "script/menus.h"
#include "script/mods.h"
#include "util/core.h"

int main() {
    char root[] = "/tmp/tarn_bench_layout_XXXXXX";
    if (!mkdtemp(root)) return 1;
    std::string scripts = std::string(root) + "/scripts", mods = std::string(root) + "/mods";
    std::string dir = scripts + "/data/layout";
    if (system(("mkdir -p '" + dir + "' '" + mods + "'").c_str()) != 0) return 1;

    std::string text;
    std::vector<std::string> names;
    for (int s = 0; s < 14; s++) {
        text += "[sect" + std::to_string(s) + "]\n";
        for (int k = 0; k < 10; k++) {
            std::string key = "key_" + std::to_string(k);
            text += key + " = " + (k % 3 == 0 ? "r " : "") + std::to_string(s * 10 + k) + " 12 0x20\n";
            // Every tenth name is looked up but missing, as a drawer's misspelt key would be.
            names.push_back("sect" + std::to_string(s) + "." + (k == 9 ? "absent" : key));
        }
    }
    FILE *f = fopen((dir + "/intl.bdat").c_str(), "w");
    if (!f || fputs(text.c_str(), f) < 0 || fclose(f) != 0) return 1;
    setenv("TARN_MODS", mods.c_str(), 1);
    setenv("TARN_ENGINE_SCRIPTS", scripts.c_str(), 1);
    tarn_modfiles_reset();

    tarn_lay_frame frame = tarn_lay_frame_make(854, 0, 256);
    volatile int sink = 0;
    auto one_frame = [&] {
        int sum = 0;
        for (const std::string &n : names) sum += tarn_lay_x(n.c_str(), 0, &frame);
        sink = sink + sum;
    };
    for (const std::string &n : names) tarn_lay_quiet(n.c_str(), nullptr);  // warm-up: the first reads
    one_frame();

    constexpr int frames = 20000;
    std::vector<double> rounds;
    rounds.reserve(9);
    size_t heap_before = mallinfo2().uordblks;
    for (int r = 0; r < 9; r++) {
        double t0 = bench_now();
        for (int i = 0; i < frames; i++) one_frame();
        rounds.push_back((bench_now() - t0) / frames);
    }
    size_t heap_after = mallinfo2().uordblks;
    double per_frame = bench_median(rounds);
    printf("layout_frame_140: %.2f us\n", per_frame * 1e6);
    printf("layout_lookup: %.1f ns\n", per_frame * 1e9 / (double)names.size());
    printf("layout_heap_growth: %lld bytes\n", (long long)heap_after - (long long)heap_before);

    tarn_menu_files_reset();
    return system(("rm -rf '" + std::string(root) + "'").c_str()) == 0 ? 0 : 1;
}
