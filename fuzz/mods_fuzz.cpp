// Feeds arbitrary bytes to the mods' readers: an odd first byte makes the rest a ".zip" mod
// (unpacked into the data directory as the engine does), an even one a folder mod's "mod.bdat".
// The mods root is scanned afresh, every mod's record read, the mods installed and an engine file
// looked for through them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "script/mods.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string root = [] {
        const std::string &r = fuzz_scratch();
        setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
        setenv("TARN_MODS", (r + "/mods").c_str(), 1);
        setenv("TARN_ENGINE_SCRIPTS", (r + "/engine").c_str(), 1);
        return r + "/mods";
    }();
    if (size < 1) return 0;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::remove_all(fuzz_scratch() + "/data", ec);
    bool zip = data[0] & 1;
    if (!fuzz_put(root + (zip ? "/m.zip" : "/m/mod.bdat"), data + 1, size - 1)) return 0;
    tarn_modfiles_reset();
    for (int i = 0; i < tarn_modfiles_count(); i++) {
        tarn_modfiles_name(i);
        tarn_modfiles_dir(i);
        tarn_modfiles_info(i);
    }
    tarn_modfiles_install();
    char path[1200];
    tarn_engine_file("data/menus/main.bdat", path, sizeof path);
    tarn_modfiles_reset();
    return 0;
}
