// Reads arbitrary bytes as a boot executable: the rules data and a few reads at every corner.
#include <cstddef>
#include <cstdint>

#include "game/data.h"
#include "game/exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_exe v;
    if (!tarn_exe_from_bytes(&v, data, size)) return 0;
    char text[32];
    tarn_exe_string(&v, 0x80010000, text, sizeof text);
    tarn_exe_u32(&v, 0x80010000 + (uint32_t)size - 0x800 - 2);
    tarn_data d;
    tarn_data_load(&d, &v);
    tarn_data_free(&d);
    return 0;
}
