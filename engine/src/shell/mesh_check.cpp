// The CPU and GPU mesh pictures compared on the running renderer.
#include "shell/mesh_check.h"

#include "shell/app.h"
#include "round/attack_figures.h"
#include "format/file_out.h"
#include "scene/scene_render.h"
#include "gfx/gfx.h"
#include "util/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Each pixel is judged by its worst channel and the thresholds nest: channel differences of 3, 20
// and 0 give most = 20, which raises out[0] and out[1] but not out[2]. The counts are cleared
// before the null test, so a null picture reports no differences. Both buffers must hold at least
// count pixels.
void tarn_mesh_diff(const uint32_t *picture, const uint32_t *reference, size_t count, uint32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!picture || !reference) return;
    for (size_t i = 0; i < count; i++) {
        int most = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            int d = int((picture[i] >> shift) & 255) - int((reference[i] >> shift) & 255);
            if (d < 0) d = -d;
            if (d > most) most = d;
        }
        out[0] += most > 1;
        out[1] += most > 12;
        out[2] += most > 48;
    }
}

namespace {

// The variable's value when it asks for the check, else null.
const char *check_value() {
    // The environment is read on the first call only and the answer, null included, is kept for
    // the run.
    static int read = 0;
    static const char *value = nullptr;
    if (!read) {
        read = 1;
        const char *v = getenv("TARN_GPU_MESH_CHECK");
        // Any value beginning with 0 counts as off, so "0" and "0abc" both give null.
        value = v && *v && v[0] != '0' ? v : nullptr;
    }
    return value;
}

// The scene and the attacks alone, read back whole (from the GPU under a GPU back end).
bool draw_and_read(tarn_app *a, std::vector<uint32_t> &out) {
    tarn_gfx *gfx = a->gfx;
    tarn_gfx_begin(gfx, 0);
    tarn_scene_render(&a->scene, gfx);
    tarn_setup_draw_attacks(&a->setup, gfx, &a->fight);
    tarn_gfx_end(gfx);
    const int32_t w = tarn_gfx_pixel_width(gfx), h = tarn_gfx_pixel_height(gfx);
    const uint32_t *pixels = tarn_gfx_pixels(gfx);
    if (!pixels || w < 1 || h < 1) return false;
    // The pixels are copied out because the caller draws again with the same renderer before it
    // compares.
    out.assign(pixels, pixels + size_t(w) * size_t(h));
    return true;
}

}  // namespace

void mesh_check_turn(tarn_app *a) {
    const char *value = check_value();
    if (!value || a->front_end_on || !a->fight.running || !a->gfx) return;
    static uint32_t next_tick = 0;
    static bool told_none = false, written = false;
    const uint32_t tick = a->fight.beat.tick;
    if (tick < next_tick) return;
    // The next multiple of 250 above the tick: 0 gives 250 and 612 gives 750, so marks passed in
    // between are not made up.
    next_tick = (tick / 250 + 1) * 250;
    if (!tarn_gfx_mesh_capable(a->gfx)) {
        if (!told_none) tarn_log_at(TARN_LOG_INFO, "mesh check: this renderer has no GPU meshes\n");
        told_none = true;
        return;
    }
    // Both switches are saved here and put back before the size test below can return, so a failed
    // draw also leaves the scene as it was.
    const uint8_t had = a->scene.use_gpu_meshes, measured = a->scene.measure_meshes;
    a->scene.measure_meshes = 0;
    std::vector<uint32_t> cpu, gpu;
    a->scene.use_gpu_meshes = 0;
    // The first CPU picture warms the caches; the second is the reference.
    bool ok = draw_and_read(a, cpu) && draw_and_read(a, cpu);
    a->scene.use_gpu_meshes = 1;
    ok = ok && draw_and_read(a, gpu);
    const uint32_t faces = tarn_gfx_mesh_drawn(a->gfx);
    a->scene.use_gpu_meshes = had;
    a->scene.measure_meshes = measured;
    // tarn_mesh_diff walks both pictures by one count, so they must be equally large.
    if (!ok || cpu.size() != gpu.size()) return;
    uint32_t n[3];
    tarn_mesh_diff(gpu.data(), cpu.data(), gpu.size(), n);
    tarn_log_at(TARN_LOG_INFO,
                "mesh check: tick %u, %u faces on the GPU: %u of %zu pixels differ from the CPU's mesh pass by more "
                "than 1, %u by more than 12, %u by more than 48\n",
                tick, faces, n[0], gpu.size(), n[1], n[2]);
    // The limit is strict: of 76800 pixels, 76 differing ones give 76000 and write nothing, while
    // 77 give 77000 and do.
    if (written || strlen(value) < 2 || uint64_t(n[0]) * 1000 <= gpu.size()) return;
    // Set before the files are written, so a failed write is not tried again at a later mark.
    written = true;
    const int32_t w = tarn_gfx_pixel_width(a->gfx), h = tarn_gfx_pixel_height(a->gfx);
    char path[600];
    snprintf(path, sizeof path, "%s_cpu.png", value);
    if (write_png(path, cpu.data(), w, h)) printf("wrote %s\n", path);
    snprintf(path, sizeof path, "%s_gpu.png", value);
    if (write_png(path, gpu.data(), w, h)) printf("wrote %s\n", path);
}
