// Feeds arbitrary bytes to the camera director's table readers. An even first byte makes the rest
// a boot executable whose path words, timeline and cuts the director's record is loaded from; an
// odd one makes it the shared "rules.bdat" whose [camera] section, once committed, fills the
// record instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "game/camdir.h"
#include "game/exe.h"
#include "script/rules.h"
#include "scratch.h"

namespace {

int code_to_id(const char *code, void *) { return code[0] == 'D' ? atoi(code + 1) % 14 : -1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string dir = [] {
        setenv("TARN_ENGINE_SCRIPTS", (fuzz_scratch() + "/no-scripts").c_str(), 1);
        setenv("TARN_MODS", (fuzz_scratch() + "/no-mods").c_str(), 1);
        return fuzz_scratch();
    }();
    if (size < 1) return 0;
    static auto record = std::make_unique<tarn_camdir>();
    if (data[0] % 2 == 0) {
        tarn_exe v;
        if (tarn_exe_from_bytes(&v, data + 1, size - 1)) tarn_camdir_load(record.get(), &v);
        return 0;
    }
    if (!fuzz_put(dir + "/rules.bdat", data + 1, size - 1)) return 0;
    char err[300] = "";
    tarn_rules_begin();
    tarn_rules_load_shared(dir.c_str(), code_to_id, nullptr, err, sizeof err);
    tarn_rules_commit();
    tarn_rules_camdir(record.get());
    return 0;
}
