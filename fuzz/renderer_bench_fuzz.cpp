// Feeds arbitrary bytes to the renderer benchmark's record reader as "renderer_bench.txt": a
// record that reads is asked whether it holds for a device and mode, saved, and must read back
// with the same devices, mode and renderer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/renderer_bench.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string file = fuzz_scratch() + "/renderer_bench.txt", again = fuzz_scratch() + "/again.txt";
    if (!fuzz_put(file, data, size)) return 0;
    tarn_bench b;
    std::memset(&b, 0x5a, sizeof b);
    if (!tarn_bench_load(file.c_str(), &b)) return 0;
    tarn_bench_holds(&b, 0, b.opengl, b.mode);
    tarn_bench_holds(&b, 1, b.vulkan, b.mode);
    tarn_bench_pick(b.opengl_ms, b.vulkan_ms);
    if (!tarn_bench_save(again.c_str(), &b)) return 0;
    tarn_bench r;
    if (!tarn_bench_load(again.c_str(), &r) || std::strcmp(r.mode, b.mode) != 0 || std::strcmp(r.opengl, b.opengl) != 0 ||
        std::strcmp(r.vulkan, b.vulkan) != 0 || r.renderer != b.renderer)
        std::abort();
    return 0;
}
