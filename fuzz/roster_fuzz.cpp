// Feeds arbitrary bytes to the roster file reader: the text up to the first "--" line is the
// engine's "data/roster.bdat", the rest the custom dancer file "data/dancers/x.bdat". The custom
// dancers go into a staged record whose slots 0 and 1 hold the disc dancers SA and SB.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/content.h"
#include "script/dancers.h"
#include "scratch.h"
#include "util/dirs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string engine = [] {
        std::string e = fuzz_scratch() + "/engine";
        setenv("TARN_MODS", (fuzz_scratch() + "/no-mods").c_str(), 1);
        fuzz_put(e + "/data/.keep", "", 0);
        tarn_content_set_engine_scripts(e.c_str());
        return e;
    }();
    static tarn_content *c = new tarn_content();
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t cut = text.find("\n--\n");
    std::string roster = cut == std::string::npos ? text : text.substr(0, cut + 1);
    std::string dancer = cut == std::string::npos ? "" : text.substr(cut + 4);
    if (!fuzz_put(engine + "/data/roster.bdat", roster.data(), roster.size())) return 0;
    if (!fuzz_put(engine + "/data/dancers/x.bdat", dancer.data(), dancer.size())) return 0;
    memset(static_cast<void *>(c->characters), 0, sizeof c->characters);
    for (int i = 0; i < 2; i++) {
        tarn_dancer_defaults(&c->characters[i], i);
        snprintf(c->characters[i].code, sizeof c->characters[i].code, "%s", i ? "SB" : "SA");
    }
    tarn_dancers_read_custom(c);
    return 0;
}
