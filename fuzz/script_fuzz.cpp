// Runs arbitrary text as a Lua chunk in a fresh sandboxed script state with a small instruction
// budget and memory cap: loading is text-only, and whatever the chunk does must end in a result or
// a logged script error within the budget.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    tarn_script *s = tarn_script_create(nullptr, 0);
    if (!s) return 0;
    tarn_script_limits(s, 2000000, 32u << 20);
    tarn_script_run_string(s, text.c_str(), "fuzz");
    tarn_script_destroy(s);
    return 0;
}
