// Feeds arbitrary bytes to the play key's file digests (as a dancer file, a stage file and a plain
// file) and, as a name, to the folding of paths named inside a mod, whose result must stay a
// relative path without "." or ".." parts.
#include "script/mods.h"
#include "script/play_key.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_play_key_bdat("data/dancers/fuzz.bdat", data, size);
    tarn_play_key_bdat("data/stages/fuzz.bdat", data, size);
    tarn_play_key_bdat("data/roster.bdat", data, size);
    std::string name(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    char out[400];
    if (tarn_mod_fold("data/dancers", name.c_str(), out, sizeof out)) {
        std::string folded = "/" + std::string(out) + "/";
        if (out[0] == '/' || folded.find("/../") != std::string::npos || folded.find("/./") != std::string::npos ||
            (out[0] && folded.find("//") != std::string::npos))
            abort();
    }
    return 0;
}
