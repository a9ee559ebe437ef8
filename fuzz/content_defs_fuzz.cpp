// Feeds arbitrary bytes, as files of a content tree, to the content's definition readers: a
// stage's file, a dancer's file, "moves.bdat" and "music.bdat".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "format/xa.h"
#include "script/content.h"
#include "script/content_load.h"
#include "script/dancers.h"
#include "script/rules.h"
#include "script/stages.h"

namespace {

bool put(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = [] {
        char tmpl[] = "/tmp/content_defs_fuzz_XXXXXX";
        std::string d = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("TARN_ENGINE_SCRIPTS", (d + "/no-scripts").c_str(), 1);
        setenv("TARN_MODS", (d + "/no-mods").c_str(), 1);
        std::string mk = "mkdir -p '" + d + "/dancers' '" + d + "/stages'";
        if (system(mk.c_str()) != 0) abort();
        const char list[] = "[dancers: id code]\n0 SA\n";
        put(d + "/dancers/dancers.bdat", reinterpret_cast<const uint8_t *>(list), sizeof list - 1);
        return d;
    }();
    auto c = std::make_unique<tarn_content>();
    std::string stage = dir + "/stages/sa.bdat";
    if (!put(stage, data, size)) return 0;
    tarn_stage_layers ls;
    if (tarn_stage_layers_open(&ls, stage.c_str(), "SA", nullptr))
        tarn_stage_parse(&ls, &c->stages[0], &c->charts[0], &c->charts[12], 0, 0, 0, 49.75);
    tarn_stage_layers_close(&ls);

    if (!put(dir + "/dancers/sa.bdat", data, size)) return 0;
    tarn_rules_begin();
    tarn_dancers_read_disc(c.get(), dir.c_str());

    char err[300];
    tarn_content_read_moves(stage.c_str(), c.get(), err, sizeof err);
    tarn_xa_song songs[TARN_XA_SONGS];
    tarn_content_read_music(stage.c_str(), songs);
    return 0;
}
