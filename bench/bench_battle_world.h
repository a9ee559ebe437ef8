// The battle benchmarks' world: the test kit's battle content (the chart with turns, the step
// lists and their slot masks) written to a temporary folder and loaded through the content
// loader, the PAL edition, and the calling thread's processor clock.
#pragma once
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>

#include "bench_content.h"
#include "game/edition.h"
#include "script/content_dir.h"
#include "shell/app.h"
#include "util/dirs.h"
#include "writers/battle_content.h"
#include "writers/synth_content.h"

// The calling thread's processor time in seconds: a step's own cost, without the time the thread
// spent waiting for a processor.
inline double bench_cpu_now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Writes and loads the content under root (an existing folder); false with a message when it did
// not load.
inline bool bench_battle_content(const std::string &root, const char *name) {
    std::string content = root + "/content", engine = root + "/engine";
    tw::synth_content_tree engine_tree;
    engine_tree.files["data/.keep"] = "";
    setenv("TARN_MODS", (root + "/no_mods").c_str(), 1);
    setenv("TARN_SCRIPTS", content.c_str(), 1);
    if (!tw::synth_write_content(content, tw::battle_content(3, 3, tw::chart_turns())) ||
        !tw::synth_write_content(engine, engine_tree))
        return false;
    tarn_content_set_engine_scripts(engine.c_str());
    if (!tarn_content_ensure(nullptr, engine.c_str(), content.c_str())) {
        fprintf(stderr, "%s: the synthetic content did not load\n", name);
        return false;
    }
    tarn_region_set(TARN_REGION_PAL);
    return true;
}

// The program state of a headless round played by autoplay at its best, at speed 1, with no
// effect or tier forced. A pending free-play prompt keeps the round's end from loading the next
// round, so each benchmark starts its rounds itself.
inline void bench_autoplay_app(tarn_app *a) {
    a->dev_console.speed = 1;
    a->fx = -1;
    a->tier_override = -1;
    a->headless = 1;
    a->autoplay_on = 1;
    a->autoplay_level = 3;
    a->free_prompt = 1;
}
