// Feeds arbitrary bytes, as files of a content tree, to the content's definition readers: a
// stage's file, a dancer's file, "moves.bdat" and "music.bdat".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "format/xa.h"
#include "script/content.h"
#include "script/content_load.h"
#include "script/dancers.h"
#include "script/rules.h"
#include "script/stages.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = [] {
        const std::string &d = fuzz_scratch();
        setenv("TARN_ENGINE_SCRIPTS", (d + "/no-scripts").c_str(), 1);
        setenv("TARN_MODS", (d + "/no-mods").c_str(), 1);
        const char list[] = "[dancers: id code]\n0 SA\n";
        fuzz_put(d + "/dancers/dancers.bdat", list, sizeof list - 1);
        fuzz_put(d + "/stages/.keep", "", 0);
        return d;
    }();
    // One record for the whole run, and only the parts the readers fill cleared for each input: a
    // fresh 2.3 MB record per input was mapped, faulted in and unmapped every time.
    static tarn_content *c = new tarn_content();
    memset(static_cast<void *>(&c->moves), 0, sizeof c->moves);
    memset(static_cast<void *>(&c->stages[0]), 0, sizeof c->stages[0]);
    memset(static_cast<void *>(&c->charts[0]), 0, sizeof c->charts[0]);
    memset(static_cast<void *>(&c->charts[12]), 0, sizeof c->charts[12]);
    memset(static_cast<void *>(&c->characters[0]), 0, 14 * sizeof c->characters[0]);
    std::string stage = dir + "/stages/sa.bdat";
    if (!fuzz_put(stage, data, size)) return 0;
    tarn_stage_layers ls;
    if (tarn_stage_layers_open(&ls, stage.c_str(), "SA", nullptr))
        tarn_stage_parse(&ls, &c->stages[0], &c->charts[0], &c->charts[12], 0, 0, 0, 49.75);
    tarn_stage_layers_close(&ls);

    if (!fuzz_put(dir + "/dancers/sa.bdat", data, size)) return 0;
    tarn_rules_begin();
    tarn_dancers_read_disc(c, dir.c_str());

    char err[300];
    tarn_content_read_moves(stage.c_str(), c, err, sizeof err);
    tarn_xa_song songs[TARN_XA_SONGS];
    tarn_content_read_music(stage.c_str(), songs);
    return 0;
}
