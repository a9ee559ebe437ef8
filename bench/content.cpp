// Load time of a full-size synthetic content tree: 12 disc stages and 9 custom ones (21), 14 disc
// dancers and 50 custom copies (64), with songs, moves, rules and a front end. Each run loads the
// whole tree into a new script state; prints the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_content.h"
#include "script/content.h"
#include "script/content_dir.h"
#include "script/content_load.h"
#include "script/script.h"
#include "util/dirs.h"
#include "writers/synth_content.h"

int main() {
    char tmpl[] = "/tmp/bench_content_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string root = tmpl, content = root + "/content", engine = root + "/engine";
    setenv("TARN_MODS", (root + "/no_mods").c_str(), 1);
    tw::synth_content_tree tree = tw::synth_content(12, 14);
    std::string roster = "[dancers: code base]\n";
    // Each custom dancer is based on a disc dancer in turn: C0 and C14 both use code 0. With the
    // 14 disc dancers, the 50 copies make 64.
    for (int i = 0; i < 50; i++) roster += "C" + std::to_string(i) + " " + tw::synth_content_code(i % 14) + "\n";
    tw::synth_content_tree engine_tree;
    engine_tree.files["data/roster.bdat"] = roster;
    if (!tw::synth_write_content(content, tree) || !tw::synth_write_content(engine, engine_tree)) return 1;
    tarn_content_set_engine_scripts(engine.c_str());
    if (!tarn_content_ensure(nullptr, engine.c_str(), content.c_str())) return 1;

    // Entries in package.loaded are what Lua's require returns without looking for a file, so this
    // stands in for a custom stage module. It defines Y1 to Y9 on bases SA to SI.
    std::string defs = "package.loaded.custom_stages = {}\nfor i = 1, 9 do package.loaded.custom_stages['Y' .. i] = "
                       "{ base = 'S' .. string.char(64 + i) } end\n";
    std::vector<double> ms;
    int stages = 0, dancers = 0;
    for (int run = 0; run < 9; run++) {
        const char *dirs[] = {engine.c_str(), content.c_str()};
        auto t0 = std::chrono::steady_clock::now();
        tarn_script *s = tarn_script_create(dirs, 2);
        // The definitions must run before the load, which would otherwise not find the nine custom
        // stages. Creating the state and running them are part of the measured time.
        if (!s || !tarn_script_run_string(s, defs.c_str(), "=defs") || !tarn_content_load(s)) return 1;
        auto t1 = std::chrono::steady_clock::now();
        // Destroyed after the second clock reading, so teardown is not counted.
        tarn_script_destroy(s);
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    stages = tarn_content_stage_count();
    // Counts the slots that have an id, so the printed number shows whether all 64 dancers were
    // really loaded.
    for (int i = 0; i < 64; i++) dancers += tarn_content_character_id(i) != nullptr;
    std::sort(ms.begin(), ms.end());
    printf("content_stages: %d slots\n", stages);
    printf("content_dancers: %d slots\n", dancers);
    printf("content_load: %.2f ms\n", ms[ms.size() / 2]);
    std::string rm = "rm -rf '" + root + "'";
    return system(rm.c_str()) == 0 ? 0 : 1;
}
