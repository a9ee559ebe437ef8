// The renderer benchmark's record: which of OpenGL and Vulkan drew a battle frame faster on this
// machine, for which display mode and build, kept in "renderer_bench.txt" so that the shell
// measures again only when the mode, the build or a renderer's device changes. This module owns
// the record, its file (read tolerantly, written atomically), the mode key and the choice rule;
// the measurement is the shell's.
#pragma once
#include <cstddef>
#include <cstdint>

struct tarn_bench {
    char opengl[256];  // the OpenGL device the timing was taken on; empty when none
    char vulkan[256];  // the Vulkan device
    char mode[160];    // the mode key
    int32_t renderer;  // 2 OpenGL, 3 Vulkan; -1 when none was read
    float opengl_ms;   // a battle frame under OpenGL
    float vulkan_ms;   // under Vulkan
};

// The program's build stamp, "Mmm dd yyyy hh:mm:ss".
const char *tarn_bench_build(void);
// Writes "%d x %d at %d Hz, build %s" (line breaks as spaces), cut to the buffer; the full length.
size_t tarn_bench_mode(char *buf, size_t size, int32_t width, int32_t height, int32_t hz);
// 1 when the file was read and holds a mode key and a renderer of 2 or 3.
int tarn_bench_load(const char *path, tarn_bench *bench);
// Replaces the file atomically; 1 when it was written.
int tarn_bench_save(const char *path, const tarn_bench *bench);
// 1 when the record was taken for this mode key on this device of the renderer (0 OpenGL, else Vulkan).
int tarn_bench_holds(const tarn_bench *bench, int vulkan, const char *device, const char *mode);
// 3 (Vulkan) when its time is above 0 and OpenGL's is not, or Vulkan's x 1.05 is below it; else 2.
int32_t tarn_bench_pick(float opengl_ms, float vulkan_ms);
// 1 when the benchmark runs without being asked for: under the enhanced preset (2) in a run with
// no end of its own (no shot, no frame count, no automation script), no renderer forced, and a
// video driver that shows a screen (SDL's "dummy" and "offscreen" drivers do not; null is the
// default driver).
int tarn_bench_by_itself(int preset, int shot, int frames, int forced, int automation, const char *video_driver);
